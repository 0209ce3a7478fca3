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
#include "support/print_qt.h"
#include "support/test_accounts.h"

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

// Write for a folder's or a file's group counts only where the group holds
// an account other than the seller's (here root, who runs the tests): on its
// member list, or as that account's own group. A group the database does not
// know is shared. What is open names the one command that closes it; what is
// judged is never changed. The groups are the tests' own.
TEST(OwnPlace, GroupWriteCountsOnlyWhereTheGroupHoldsAnotherAccount) {
    const qv::test::TestAccounts& a = qv::test::test_accounts();
    if (!a.available) GTEST_SKIP() << a.why;
    struct Opening {
        const char* name;
        gid_t group;
        mode_t mode;
        bool open;
    };
    const Opening openings[] = {
        {"group write, a group with no one in it", a.empty, 0775, false},
        {"no group write, a shared group", a.shop, 0755, false},
        {"group write, a group shared with other accounts", a.shop, 0775, true},
        {"group write, another account's own group", a.other_group, 0775, true},
        {"group write, a group that lists another account alone", a.listed, 0775, true},
        {"group write, a group the database does not know", a.unknown, 0775, true},
        {"write for everyone, a group with no one in it", a.empty, 0757, true},
    };
    QTemporaryDir root;  // the seller's alone
    for (const Opening& o : openings) {
        SCOPED_TRACE(o.name);
        const QString n = QString::number(&o - openings);
        // A folder on the way, with a file of the seller's in it; and a file
        // itself, in a folder of the seller's alone.
        const QString folder = root.path() + "/folder" + n, on_the_way = folder + "/.env";
        const QString file = root.path() + "/file" + n;
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(make_file(on_the_way, "A=1", 0600));
        ASSERT_TRUE(make_file(file, "A=1", (o.mode & 0666)));
        for (const QString& p : {folder, file}) ASSERT_EQ(::chown(native_of(p).c_str(), 0, o.group), 0);
        ASSERT_EQ(::chmod(native_of(folder).c_str(), o.mode), 0);
        struct stat st {};
        ASSERT_EQ(::stat(native_of(folder).c_str(), &st), 0);
        EXPECT_EQ(qv::open_to_others(st), o.open);

        QByteArray bytes;
        qv::Foreign way_found, file_found;
        const std::error_code way = qv::read_own_file(on_the_way, 1024, bytes, &way_found);
        const std::error_code itself = qv::read_own_file(file, 1024, bytes, &file_found);
        if (!o.open) {
            EXPECT_FALSE(way) << way.message();
            EXPECT_FALSE(itself) << itself.message();
        } else {
            EXPECT_EQ(way, qv::FileRefusal::others_way);
            EXPECT_EQ(way_found.where, folder);
            EXPECT_EQ(way_found.fix, "chmod g-w,o-w '" + folder + "'");
            EXPECT_EQ(itself, qv::FileRefusal::open_to_others);
            EXPECT_EQ(file_found.fix, "chmod g-w,o-w '" + file + "'");
        }
        ASSERT_EQ(::stat(native_of(folder).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, o.mode) << "judging changes nothing";
    }
    // A quote in a name is kept whole by the command.
    EXPECT_EQ(qv::make_own_command("/home/o'neil/.config"), "chmod g-w,o-w '/home/o'\\''neil/.config'");
}
