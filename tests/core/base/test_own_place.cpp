// The walk that judges every place the program takes for the seller's: each
// form a path can take (relative, "..", ".", links of the seller's own on
// the way and at the end, a folder others may write in) reaches what the
// kernel would open, or says what on the way another user could change.
// Folders are made only where no one else can move them.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <string>

#include "base/local_file.h"
#include "base/own_place.h"
#include "support/fixtures.h"

namespace own_place_tests {

std::string native_of(const QString& path) { return QFile::encodeName(path).toStdString(); }

bool make_file(const QString& path, const char* text, mode_t mode) {
    const int fd = ::open(native_of(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text, std::strlen(text)) == static_cast<ssize_t>(std::strlen(text));
    return ::fchmod(fd, mode) == 0 && ::close(fd) == 0 && ok;
}

bool same_place(const struct stat& st, const QString& path) {
    struct stat there {};
    return ::stat(native_of(path).c_str(), &there) == 0 && there.st_dev == st.st_dev && there.st_ino == st.st_ino;
}

}  // namespace own_place_tests

using namespace own_place_tests;

// In a folder of the seller's: every form of a path reaches the place the
// kernel opens for it, and a file passes and is read through the walk.
TEST(OwnPlace, EveryFormOfAPathReachesWhatTheKernelOpens) {
    QTemporaryDir root;
    const QString r = root.path();
    ASSERT_TRUE(QDir().mkpath(r + "/a/b"));
    ASSERT_TRUE(make_file(r + "/a/b/file", "text", 0600));
    ASSERT_EQ(::symlink("b/file", native_of(r + "/a/to_file").c_str()), 0);
    ASSERT_EQ(::symlink(native_of(r + "/a/to_file").c_str(), native_of(r + "/chain").c_str()), 0);
    ASSERT_EQ(::symlink("..", native_of(r + "/a/b/up").c_str()), 0);
    ASSERT_EQ(::symlink(native_of(r + "/a/b").c_str(), native_of(r + "/to_b").c_str()), 0);
    struct Form {
        const char* name;
        QString path;
        qv::PlaceKind kind;
        QString is;  // what the kernel opens for it
    };
    const Form forms[] = {
        {"plain", r + "/a/b/file", qv::PlaceKind::File, r + "/a/b/file"},
        {"relative, from the working folder", "a/b/file", qv::PlaceKind::File, r + "/a/b/file"},
        {"with .. and .", r + "/a/./b/../b/file", qv::PlaceKind::File, r + "/a/b/file"},
        {"a link at its end", r + "/a/to_file", qv::PlaceKind::File, r + "/a/b/file"},
        {"a chain of links", r + "/chain", qv::PlaceKind::File, r + "/a/b/file"},
        {"a link to .. on the way", r + "/a/b/up/b/file", qv::PlaceKind::File, r + "/a/b/file"},
        {"a link on the way, then ..", r + "/to_b/../b/file", qv::PlaceKind::File, r + "/a/b/file"},
        {"a folder ending in /.", r + "/a/b/.", qv::PlaceKind::Folder, r + "/a/b"},
        {"a folder through a link to ..", r + "/a/b/up", qv::PlaceKind::Folder, r + "/a"},
    };
    const QString old_cwd = QDir::currentPath();
    QDir::setCurrent(r);
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        const qv::Reached got = qv::reach(f.path, f.kind);
        EXPECT_TRUE(got.ok()) << got.error.message();
        EXPECT_FALSE(got.foreign.found()) << got.foreign.where.toStdString() << " " << got.foreign.why.toStdString();
        EXPECT_TRUE(same_place(got.st, f.is));
        if (f.kind == qv::PlaceKind::File) {
            QByteArray bytes;
            EXPECT_FALSE(qv::read_own_file(f.path, 1024, bytes));
            EXPECT_EQ(bytes, "text");
        }
    }
    QDir::setCurrent(old_cwd);
    const qv::Reached wrong = qv::reach(r + "/a/b/file", qv::PlaceKind::Folder);
    EXPECT_FALSE(wrong.ok());
    EXPECT_TRUE(wrong.found) << "something stands there";
    EXPECT_EQ(wrong.error, std::errc::not_a_directory);
    const qv::Reached missing = qv::reach(r + "/a/none", qv::PlaceKind::File);
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.error, std::errc::no_such_file_or_directory);
    QByteArray bytes;
    EXPECT_EQ(qv::read_own_file(r + "/a/b/file", 2, bytes), qv::FileRefusal::too_large);
    EXPECT_EQ(qv::read_own_file(r + "/a/b", 1024, bytes), qv::FileRefusal::not_a_file);
}

// A folder on the way that others may write in (not sticky) lets them swap
// what comes after it, whatever that looks like: the walk names it, also
// when a link of the seller's leads through it. A sticky one does not,
// for the seller's own entries. Missing folders are made the seller's alone
// (0700), and never in a folder where someone else could move them away.
TEST(OwnPlace, AFolderOthersMayWriteInIsNamedAndNothingIsMadeInIt) {
    QTemporaryDir root;
    const QString r = root.path();
    ASSERT_TRUE(QDir().mkpath(r + "/open/inside"));
    ASSERT_TRUE(QDir().mkpath(r + "/sticky/inside"));
    ASSERT_EQ(::chmod(native_of(r + "/open").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(native_of(r + "/sticky").c_str(), 01777), 0);
    ASSERT_EQ(::symlink(native_of(r + "/open/inside").c_str(), native_of(r + "/through").c_str()), 0);
    struct Way {
        const char* name;
        QString path;
        bool make;
        QString foreign;  // the folder named; empty: it passes
        QString made;     // a folder the walk made
    };
    const Way ways[] = {
        {"a folder in an open folder", r + "/open/inside", false, r + "/open", {}},
        {"a link of the seller's through an open folder", r + "/through", false, r + "/open", {}},
        {"a folder to make in an open folder", r + "/open/new", true, r + "/open", {}},
        {"a folder in a sticky folder", r + "/sticky/inside", false, {}, {}},
        {"a folder to make in a sticky folder", r + "/sticky/new/deeper", true, {}, r + "/sticky/new/deeper"},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        const qv::Reached got = qv::reach(w.path, qv::PlaceKind::Folder, w.make);
        if (!w.foreign.isEmpty()) {
            EXPECT_FALSE(got.ok());
            EXPECT_EQ(got.foreign.where, w.foreign);
            EXPECT_EQ(got.foreign.why, "lets other users replace what is in it");
            EXPECT_EQ(got.foreign.phrase(w.path),
                      "is reached through\n" + w.foreign + "\nwhich lets other users replace what is in it");
            EXPECT_NE(qv::test::kind_at(r + "/open/new"), 'd') << "nothing made where it could be moved away";
            continue;
        }
        EXPECT_TRUE(got.ok()) << got.error.message();
        if (!w.made.isEmpty()) {
            struct stat st {};
            ASSERT_EQ(::stat(native_of(w.made).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            EXPECT_EQ(::stat(native_of(r + "/sticky/new").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0700u);
        }
    }
    QByteArray bytes;
    qv::Foreign found;
    ASSERT_TRUE(make_file(r + "/open/inside/.env", "A=1", 0600));
    EXPECT_EQ(qv::read_own_file(r + "/open/inside/.env", 1024, bytes, &found), qv::FileRefusal::others_way);
    EXPECT_EQ(found.where, r + "/open");
    EXPECT_TRUE(bytes.isEmpty());
}
