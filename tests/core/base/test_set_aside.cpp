#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

#include "base/json_file.h"
#include "base/local_file.h"
#include "support/fixtures.h"
#include "support/print_qt.h"

using namespace qv;

namespace {

using test::kind_at;

void put_bytes(const QString& path, const QByteArray& bytes) { test::write_bytes(path, bytes); }

QByteArray bytes_of(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Every way a file the program reads and later writes may fail to read.
struct Unreadable {
    const char* name;
    std::function<void(const QString&)> make;
    JsonShape shape;
    const char* why;
    char kind;  // what stands there, and is kept
};

const qint64 kLimit = 1024 * 1024;

const Unreadable kUnreadable[] = {
    {"half a JSON text", [](const QString& p) { put_bytes(p, R"({"site": "NL", "profiles": [)"); }, JsonShape::Object,
     "not valid JSON", 'f'},
    {"a stray byte that is no UTF-8", [](const QString& p) { put_bytes(p, "{\"title\": \"caf\xE9\"}"); },
     JsonShape::Object, "not valid JSON", 'f'},
    {"UTF-16 with its mark", [](const QString& p) { put_bytes(p, QByteArray("\xFF\xFE{\0}\0", 6)); },
     JsonShape::Object, "not valid JSON", 'f'},
    {"a list where an object belongs", [](const QString& p) { put_bytes(p, R"(["not", "settings"])"); },
     JsonShape::Object, "not a JSON object", 'f'},
    {"an object where a list belongs", [](const QString& p) { put_bytes(p, R"({"username": "a"})"); },
     JsonShape::List, "not a JSON list", 'f'},
    {"nested 100,000 deep",
     [](const QString& p) { put_bytes(p, QByteArray(100000, '[') + QByteArray(100000, ']')); }, JsonShape::Any,
     "nested deeper than 256 levels", 'f'},
    {"over the reader's limit",
     [](const QString& p) {
         QFile f(p);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         ASSERT_TRUE(f.resize(kLimit + 1));  // sparse
     },
     JsonShape::Any, "larger than 1 MB", 'f'},
    {"a folder", [](const QString& p) { ASSERT_TRUE(QDir().mkdir(p)); }, JsonShape::Any, "not a regular file", 'd'},
    {"a FIFO", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
     JsonShape::Any, "not a regular file", 'p'},
    {"a link to /dev/zero", [](const QString& p) { ASSERT_TRUE(QFile::link("/dev/zero", p)); }, JsonShape::Any,
     "not a regular file", 'l'},
    {"a link to itself", [](const QString& p) { ASSERT_TRUE(QFile::link(p, p)); }, JsonShape::Any,
     "Too many levels of symbolic links", 'l'},
};

}  // namespace

TEST(SetAside, AFileThatCannotBeReadIsKeptUnderANewNameBeforeAnythingTakesItsPlace) {
    for (const Unreadable& c : kUnreadable) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("accounts_index.json");
        c.make(path);
        const QByteArray before = c.kind == 'f' ? bytes_of(path) : QByteArray();

        const KeptRead r = read_json_kept(path, kLimit, c.shape, "test");
        EXPECT_FALSE(r.read());
        EXPECT_FALSE(r.missing);
        EXPECT_FALSE(r.stuck());
        EXPECT_EQ(r.aside.path, path);
        EXPECT_EQ(r.aside.why, c.why);
        ASSERT_TRUE(r.set_aside());
        EXPECT_TRUE(QFileInfo(r.aside.kept_as).fileName().startsWith("accounts_index.json.broken-"))
            << r.aside.kept_as.toStdString();
        EXPECT_EQ(kind_at(path), '-') << "the place is free for the next write";
        EXPECT_EQ(kind_at(r.aside.kept_as), c.kind);
        if (c.kind == 'f') EXPECT_EQ(bytes_of(r.aside.kept_as), before);

        // The writer's own check, before it replaces a file it did not read.
        c.make(path);
        bool stuck = true;
        const std::optional<SetAside> again =
            set_aside_unless_readable(path, kLimit, json_text_check(c.shape), "test", &stuck);
        EXPECT_FALSE(stuck);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->why, c.why);
        EXPECT_NE(again->kept_as, r.aside.kept_as) << "a second one keeps a name of its own";
        EXPECT_EQ(kind_at(path), '-');
        EXPECT_EQ(kind_at(again->kept_as), c.kind);
    }
}

TEST(SetAside, AFileWithoutReadPermissionIsKeptToo) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
    QTemporaryDir dir;
    const QString path = dir.filePath("guidance.json");
    put_bytes(path, R"({"enabled": true})");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
    const KeptRead r = read_json_kept(path, kLimit, JsonShape::Object, "test");
    EXPECT_EQ(r.aside.why, "Permission denied");
    EXPECT_TRUE(r.set_aside());
    EXPECT_EQ(kind_at(path), '-');
}

TEST(SetAside, WhatReadsOrIsMissingStaysAndWhatCannotMoveIsStuck) {
    QTemporaryDir dir;
    const QString path = dir.filePath("fine.json");
    put_bytes(path, R"({"enabled": false})");
    KeptRead r = read_json_kept(path, kLimit, JsonShape::Object, "test");
    ASSERT_TRUE(r.read());
    EXPECT_EQ(r.value, Record::parse(R"({"enabled": false})"));
    EXPECT_FALSE(r.set_aside());
    EXPECT_FALSE(set_aside_unless_readable(path, kLimit, json_text_check(JsonShape::Object), "test").has_value());
    EXPECT_EQ(kind_at(path), 'f');

    r = read_json_kept(dir.filePath("missing.json"), kLimit, JsonShape::Object, "test");
    EXPECT_TRUE(r.missing);
    EXPECT_FALSE(r.stuck());
    EXPECT_FALSE(r.set_aside());

    // A folder that refuses renames: the file can be neither read nor moved.
    const QString locked = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    const QString inside = locked + "/index.json";
    put_bytes(inside, "[1, ");
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0500), 0);
    if (::geteuid() != 0) {
        r = read_json_kept(inside, kLimit, JsonShape::List, "test");
        EXPECT_TRUE(r.stuck());
        bool stuck = false;
        EXPECT_FALSE(set_aside_unless_readable(inside, kLimit, json_text_check(JsonShape::List), "test", &stuck));
        EXPECT_TRUE(stuck);
        EXPECT_EQ(bytes_of(inside), "[1, ");
    }
    ::chmod(QFile::encodeName(locked).constData(), 0700);
}

// ---- folders held while in use ---------------------------------------------------

namespace {

// Runs `work` in a child process, which then ends without letting go of
// anything: as a copy of the program that was killed.
void in_killed_copy(const std::function<void()>& work) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        work();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
}

}  // namespace

TEST(HeldFolders, OnlyFoldersNoRunningCopyHoldsAreRemovedAndLinksAreNeverFollowed) {
    QTemporaryDir tmp;
    QTemporaryDir photos;
    put_bytes(photos.filePath("keep.jpg"), "photo");
    const QString prefix = "tavri_test_";
    auto folder = [&](const char* name) { return tmp.filePath(prefix + name); };

    // Left by a copy that was killed: its lock file names a process that is gone.
    in_killed_copy([&] {
        auto* hold = new HeldFolder(folder("killed"));  // never let go
        if (hold->held()) QDir().mkdir(folder("killed"));
    });
    ASSERT_EQ(kind_at(folder("killed") + ".lock"), 'f');
    // Left by an older version, without a lock; one with a link to the seller's photos.
    ASSERT_TRUE(QDir().mkpath(folder("old") + "/sub"));
    ASSERT_TRUE(QFile::link(photos.path(), folder("old") + "/sub/photos"));
    // A "folder" that is itself a link to the photos.
    ASSERT_TRUE(QFile::link(photos.path(), folder("link")));
    // A lock whose folder is already gone.
    in_killed_copy([&] { new HeldFolder(folder("gone")); });
    // This process's own, in use.
    HeldFolder mine(folder("mine"));
    ASSERT_TRUE(mine.held());
    ASSERT_TRUE(QDir().mkdir(folder("mine")));
    EXPECT_FALSE(HeldFolder(folder("mine")).held()) << "a second hold on it is refused while it is held";
    // Something else entirely.
    ASSERT_TRUE(QDir().mkdir(tmp.filePath("other_folder")));

    const int removed = remove_unheld_folders(tmp.path(), prefix, remove_tree_no_follow);
    EXPECT_EQ(removed, 3);
    for (const char* gone : {"killed", "killed.lock", "old", "link", "gone.lock"})
        EXPECT_EQ(kind_at(folder(gone)), '-') << gone;
    EXPECT_EQ(bytes_of(photos.filePath("keep.jpg")), "photo");
    EXPECT_EQ(kind_at(folder("mine")), 'd');
    EXPECT_EQ(kind_at(folder("mine") + ".lock"), 'f');
    EXPECT_EQ(kind_at(tmp.filePath("other_folder")), 'd');
}
