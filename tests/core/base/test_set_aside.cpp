#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>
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

// Writes `text` under a temporary name beside `path`, as a writer does first.
QString written_beside(const QString& path, const QByteArray& text) {
    const QString tmp = temp_name_beside(path);
    put_bytes(tmp, text);
    return tmp;
}

TEST(SetAside, AFileItsReaderRefusesIsKeptUnderANewNameByTheStepThatReplacesIt) {
    for (const Unreadable& c : kUnreadable) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("accounts_index.json");
        c.make(path);
        const QByteArray before = c.kind == 'f' ? bytes_of(path) : QByteArray();

        // Reading moves nothing: the file stays until a write takes its place.
        KeptRead r = read_json_kept(path, kLimit, c.shape, "test");
        EXPECT_FALSE(r.read());
        EXPECT_FALSE(r.missing);
        EXPECT_TRUE(r.unread.isEmpty());
        ASSERT_TRUE(r.refused());
        EXPECT_EQ(r.aside.path, path);
        EXPECT_EQ(r.aside.why, c.why);
        EXPECT_EQ(r.aside.link_to.isEmpty(), c.kind != 'l');
        EXPECT_EQ(kind_at(path), c.kind);

        const QString tmp = written_beside(path, "[]");
        ASSERT_FALSE(put_in_place(tmp, path, &r.aside, "test"));
        EXPECT_TRUE(QFileInfo(r.aside.kept_as).fileName().startsWith("accounts_index.json.broken-"))
            << r.aside.kept_as.toStdString();
        EXPECT_EQ(kind_at(path), 'f');
        EXPECT_EQ(bytes_of(path), "[]");
        EXPECT_EQ(kind_at(tmp), '-');
        EXPECT_EQ(kind_at(r.aside.kept_as), c.kind);
        if (c.kind == 'f') EXPECT_EQ(bytes_of(r.aside.kept_as), before);
        EXPECT_TRUE(replaced_text(r.aside).contains(r.aside.kept_as));

        // The writer's own look, before it replaces a file it did not read.
        QFile::remove(path);
        c.make(path);
        KeptRead again = read_before_replacing(path, kLimit, json_text_check(c.shape), "test");
        ASSERT_TRUE(again.refused());
        EXPECT_EQ(again.aside.why, c.why);
        EXPECT_EQ(kind_at(path), c.kind);
        ASSERT_FALSE(put_in_place(written_beside(path, "[]"), path, &again.aside, "test"));
        EXPECT_NE(again.aside.kept_as, r.aside.kept_as) << "a second one keeps a name of its own";
        EXPECT_EQ(kind_at(again.aside.kept_as), c.kind);
        EXPECT_EQ(bytes_of(path), "[]");
    }
}

// Out of file descriptors, without permission, an I/O error: the read could
// not be made, and the file may be perfectly good.
TEST(SetAside, AReadThatCouldNotBeMadeLeavesTheFileWhereItIs) {
    for (const int error : {EMFILE, ENFILE, EACCES, EIO, EISDIR, ENOMEM}) {
        SCOPED_TRACE(std::strerror(error));
        QTemporaryDir dir;
        const QString path = dir.filePath("guidance.json");
        put_bytes(path, R"({"enabled": true})");
        set_read_failure_for_tests(path, error);
        const KeptRead r = read_json_kept(path, kLimit, JsonShape::Object, "test");
        const KeptRead before = read_before_replacing(path, kLimit, json_text_check(JsonShape::Object), "test");
        set_read_failure_for_tests({}, 0);
        for (const KeptRead* k : {&r, &before}) {
            EXPECT_FALSE(k->read());
            EXPECT_FALSE(k->missing);
            EXPECT_FALSE(k->refused());
            EXPECT_EQ(k->unread, QString::fromLocal8Bit(std::strerror(error)));
        }
        EXPECT_FALSE(file_refused({error, std::generic_category()}));
        EXPECT_EQ(bytes_of(path), R"({"enabled": true})");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                  QStringList{"guidance.json"});
    }
}

TEST(SetAside, WhatReadsOrIsMissingIsSimplyReplacedAndAKeepThatCannotBeMadeWritesNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath("fine.json");
    put_bytes(path, R"({"enabled": false})");
    KeptRead r = read_json_kept(path, kLimit, JsonShape::Object, "test");
    ASSERT_TRUE(r.read());
    EXPECT_EQ(r.value, Record::parse(R"({"enabled": false})"));
    EXPECT_FALSE(r.refused());
    EXPECT_TRUE(read_before_replacing(path, kLimit, json_text_check(JsonShape::Object), "test").read());
    ASSERT_FALSE(put_in_place(written_beside(path, "{}"), path, &r.aside, "test"));
    EXPECT_TRUE(r.aside.kept_as.isEmpty());
    EXPECT_EQ(bytes_of(path), "{}");

    r = read_json_kept(dir.filePath("missing.json"), kLimit, JsonShape::Object, "test");
    EXPECT_TRUE(r.missing);
    EXPECT_FALSE(r.refused());
    EXPECT_TRUE(r.unread.isEmpty());

    // A rename refused (an injected one: the superuser renames anywhere): the
    // new file does not take the place, and the old one has no second name.
    const QString inside = dir.filePath("index.json");
    put_bytes(inside, "[1, ");
    r = read_json_kept(inside, kLimit, JsonShape::List, "test");
    ASSERT_TRUE(r.refused());
    const QString tmp = written_beside(inside, "[]");
    const RenameFn refuse = [](const std::string&, const std::string&) {
        return std::make_error_code(std::errc::permission_denied);
    };
    EXPECT_EQ(put_in_place(tmp, inside, &r.aside, "test", refuse), std::errc::permission_denied);
    EXPECT_EQ(bytes_of(inside), "[1, ");
    EXPECT_TRUE(r.aside.kept_as.isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList({"index.json.broken-*"}, QDir::AllEntries | QDir::System).isEmpty());
}

// Two writers keeping a file in the same second pick the same aside name:
// the one that comes second passes it over for the next, and what the first
// one kept there stays whole. Both ways of keeping: the old file linked to
// its aside name, and (a folder cannot be linked) the new file moved there
// before the two change places; and a file set aside at the start.
TEST(SetAside, AnAsideNameTakenMeanwhileIsPassedOverAndNeverReplaced) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        char kind;
    };
    const Case cases[] = {
        {"a file its reader refuses (linked)", [](const QString& p) { put_bytes(p, "[1, "); }, 'f'},
        {"a folder (moved)", [](const QString& p) { ASSERT_TRUE(QDir().mkdir(p)); }, 'd'},
    };
    const QByteArray theirs = "kept by another writer";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int named = 0;
        // The clock may turn to the next second between the writer's pick and
        // the look below: then nothing was taken from it (the checks hold
        // all the same), and it runs again.
        for (int run = 0; run < 3 && named < 2; ++run) {
            QTemporaryDir dir;
            const QString path = dir.filePath("accounts_index.json");
            c.make(path);
            KeptRead r = read_json_kept(path, kLimit, JsonShape::List, "test");
            ASSERT_TRUE(r.refused());
            named = 0;
            QString taken;
            set_replace_step_hook_for_tests([&](const char* step) {
                if (std::strcmp(step, "named") != 0 || ++named != 1) return;
                taken = aside_name(path);  // the name just picked, while it is free
                put_bytes(taken, theirs);
            });
            const std::error_code ec = put_in_place(written_beside(path, "[]"), path, &r.aside, "test");
            set_replace_step_hook_for_tests({});
            ASSERT_FALSE(ec) << ec.message();
            EXPECT_EQ(bytes_of(taken), theirs) << "what the other writer kept is untouched";
            EXPECT_NE(r.aside.kept_as, taken);
            EXPECT_EQ(kind_at(r.aside.kept_as), c.kind) << "the old file is kept under a name of its own";
            EXPECT_EQ(bytes_of(path), "[]");
            EXPECT_TRUE(replaced_text(r.aside).contains(r.aside.kept_as));
            const QStringList kept = QDir(dir.path()).entryList({"accounts_index.json.broken-*"},
                                                                QDir::AllEntries | QDir::System | QDir::Hidden);
            EXPECT_EQ(kept.size(), 2) << kept.join(", ").toStdString();
        }
        EXPECT_GE(named, 2) << "the name picked was taken before the writer could take it";
    }

    // Set aside at the start under a name picked earlier, which another copy
    // of the program took meanwhile.
    QTemporaryDir dir;
    const QString path = dir.filePath("config.json");
    put_bytes(path, "{");
    const QString planned = aside_name(path);
    set_replace_step_hook_for_tests([&](const char* step) {
        if (std::strcmp(step, "named") == 0 && !anything_at(planned)) put_bytes(planned, theirs);
    });
    const QString kept = set_file_aside(path, "not valid JSON", "test", planned);
    set_replace_step_hook_for_tests({});
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_NE(kept, planned);
    EXPECT_EQ(bytes_of(planned), theirs);
    EXPECT_EQ(bytes_of(kept), "{");
    EXPECT_EQ(kind_at(path), '-');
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

    const int removed = remove_unheld_folders(tmp.path(), prefix);
    EXPECT_EQ(removed, 3);
    for (const char* gone : {"killed", "killed.lock", "old", "link", "gone.lock"})
        EXPECT_EQ(kind_at(folder(gone)), '-') << gone;
    EXPECT_EQ(bytes_of(photos.filePath("keep.jpg")), "photo");
    EXPECT_EQ(kind_at(folder("mine")), 'd');
    EXPECT_EQ(kind_at(folder("mine") + ".lock"), 'f');
    EXPECT_EQ(kind_at(tmp.filePath("other_folder")), 'd');
}
