// The start's clean-up of the temporary folder, where other users of the
// computer make folders too: whatever another user puts there, or swaps in
// and out while the clean-up runs, the seller's own files stay.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "base/local_file.h"
#include "classic/bundle_folder.h"
#include "publish/staging.h"
#include "support/fixtures.h"
#include "support/print_qt.h"

using namespace qv;

namespace {

using test::kind_at;

constexpr uid_t kNobody = 65534;
constexpr int kPhotos = 20;

// The seller's photo folder, which the other user can name but not write.
struct Photos {
    QTemporaryDir dir;
    Photos() {
        for (int i = 0; i < kPhotos; ++i) test::write_bytes(path(i), "photo " + QByteArray::number(i));
    }
    QString path(int i) const { return dir.filePath(QStringLiteral("IMG_%1.jpg").arg(i)); }
    int left() const {
        int n = 0;
        for (int i = 0; i < kPhotos; ++i) n += kind_at(path(i)) == 'f';
        return n;
    }
};

// The clean-ups the start runs, each over the folders of its own name.
struct CleanUp {
    const char* name;
    const char* prefix;
    std::function<int(const QString& dir)> run;
};
const CleanUp kCleanUps[] = {
    {"staging folders", publish::STAGE_FOLDER_PREFIX,
     [](const QString& dir) { return publish::remove_stale_stage_folders(dir); }},
    {"bundle folders", "tavri_bundle_", [](const QString& dir) { return logic::remove_stale_bundles(dir); }},
};

// Another user of the computer, running until the test is done with it:
// in `dir` it keeps swapping an entry of each of `folders` between a folder
// and a link to `target`. The first of them is its own (made by it, open to
// everyone); the others it works in while they are there.
class OtherUser {
public:
    OtherUser(const QString& dir, const QStringList& folders, const QString& target) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(99);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::umask(0);
            char c = 1;
            (void)!::write(ready[1], &c, 1);
            ::close(ready[1]);
            const QByteArray to = QFile::encodeName(target);
            for (;;) {
                for (const QString& f : folders) {
                    const QByteArray folder = QFile::encodeName(dir + u'/' + f);
                    if (f == folders.first()) (void)::mkdir(folder.constData(), 0777);
                    const QByteArray a = folder + "/x", b = folder + "/y";
                    (void)::mkdir(a.constData(), 0777);
                    (void)::symlink(to.constData(), b.constData());
                    (void)::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE);
                }
            }
        }
        ::close(ready[1]);
        char c = 0;
        m_started = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~OtherUser() {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;
    bool started() const { return m_started; }

private:
    pid_t m_pid = 0;
    bool m_started = false;
};

}  // namespace

// Another user makes a folder of the clean-up's name in the shared temporary
// folder and swaps an entry in it between a folder and a link to the seller's
// photos, as the seller's own leftover folder (open to everyone, as an older
// version left it) gets the same treatment: start after start, no photo goes,
// and the other user's folder is not the clean-up's to take.
TEST(StartCleanUp, AnotherUsersLinkSwappedInAndOutNeverCostsAPhoto) {
    if (!test::can_play_another_user()) GTEST_SKIP() << "needs a second user: run as root to play both";
    for (const CleanUp& c : kCleanUps) {
        SCOPED_TRACE(c.name);
        QTemporaryDir shared;
        ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
        Photos photos;
        const QString theirs = QString::fromLatin1(c.prefix) + "0th3r0wn";
        const QString mine = QString::fromLatin1(c.prefix) + "5e11e70d";
        OtherUser other(shared.path(), {theirs, mine}, photos.dir.path());
        ASSERT_TRUE(other.started());
        for (int start = 0; start < 150 && photos.left() == kPhotos; ++start) {
            const QString own = shared.filePath(mine);
            QDir().mkpath(own);
            ::chmod(QFile::encodeName(own).constData(), 0777);
            c.run(shared.path());
        }
        EXPECT_EQ(photos.left(), kPhotos);
        EXPECT_EQ(kind_at(shared.filePath(theirs)), 'd') << "another user's folder is left alone";
    }
}

namespace {

// Someone who keeps putting a FIFO at a folder's lock file's name (a lock
// file is all a running copy leaves there): in a process of another user, or
// on a thread of this one (with the user's own files, as quickly).
struct LockSwapper {
    const char* name;
    bool other_user;
};
const LockSwapper kLockSwappers[] = {{"another user", true}, {"the user's own files", false}};

// A lock file long left (an hour old) stands at `lock`; the moment it is
// removed a FIFO takes its name, and a moment later a lock file long left
// takes the FIFO's place again. The FIFOs wait in `spare` between turns and
// are kept open for writing until `stop`: a read of one waits for data that
// never comes, and ends when they close.
void swap_lock_until(const QString& lock, const QString& spare, const std::function<bool()>& stop) {
    const QByteArray at = QFile::encodeName(lock);
    const QByteArray fifo = QFile::encodeName(spare + "/fifo"), file = QFile::encodeName(spare + "/file");
    std::vector<int> open_fifos;
    const auto old_file_in_place = [&] {
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) return;
        const timespec hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ::futimens(fd, hour_ago);
        ::close(fd);
        (void)::rename(file.constData(), at.constData());
    };
    old_file_in_place();
    while (!stop()) {
        struct stat st {};
        if (::lstat(at.constData(), &st) == 0) continue;
        if (::lstat(fifo.constData(), &st) != 0) {
            if (::mkfifo(fifo.constData(), 0666) != 0) continue;
            open_fifos.push_back(::open(fifo.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        }
        if (::renameat2(AT_FDCWD, fifo.constData(), AT_FDCWD, at.constData(), RENAME_NOREPLACE) != 0) continue;
        ::usleep(2000);
        if (::lstat(at.constData(), &st) == 0 && S_ISFIFO(st.st_mode))
            (void)::renameat2(AT_FDCWD, at.constData(), AT_FDCWD, fifo.constData(), RENAME_NOREPLACE);
        old_file_in_place();
    }
    for (int fd : open_fifos) ::close(fd);
}

}  // namespace

// The lock of a copy that is gone, as an older version's lock class left
// it ("<pid>\n<program>\n<host>\n"), with a FIFO where that class looked for
// a second lock file while it judged the first.
void plant_lock_with_fifo_beside(const QString& lock, const std::function<bool()>&) {
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const QByteArray text = QByteArray::number(gone) + "\nquorvex\n" + QSysInfo::machineHostName().toUtf8() + "\n";
    const int fd = ::open(QFile::encodeName(lock).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) {
        (void)!::write(fd, text.constData(), size_t(text.size()));
        ::close(fd);
    }
    ::mkfifo(QFile::encodeName(lock + ".rmlock").constData(), 0666);
}

// What stands at or beside a lock file's name, and what the start meets.
struct LockTrap {
    const char* name;
    std::function<void(const QString& lock, const std::function<bool()>& stop)> lay;
    bool lasts;  // laid once; else kept up until stopped
};
const LockTrap kLockTraps[] = {
    {"a FIFO beside it", plant_lock_with_fifo_beside, false},
    {"a FIFO in its place the moment it goes",
     [](const QString& lock, const std::function<bool()>& stop) {
         swap_lock_until(lock, QFileInfo(lock).path() + "/spare", stop);
     },
     true},
};

// A lock file that is no file, or becomes a FIFO after the clean-up looked at
// it, never holds the start: a lock file is opened without waiting, taken
// only when the descriptor shows a regular file, and never read by its name.
TEST(StartCleanUp, ALockFileThatIsAFifoNeverHoldsTheStart) {
    for (const LockTrap& trap : kLockTraps) {
        for (const LockSwapper& s : kLockSwappers) {
            SCOPED_TRACE(std::string(trap.name) + ", by " + s.name);
            if (s.other_user && !test::can_play_another_user()) continue;  // needs a second user
            QTemporaryDir shared;
            ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
            const QString spare = shared.filePath("spare");
            ASSERT_TRUE(QDir().mkpath(spare));
            ASSERT_EQ(::chmod(QFile::encodeName(spare).constData(), 0777), 0);
            const QString folder = shared.filePath(QString(publish::STAGE_FOLDER_PREFIX) + "f1f0f1f0");
            const QString lock = folder + ".lock";
            std::atomic<bool> stop{false};
            std::thread own;
            pid_t other = -1;
            if (s.other_user) {
                int ready[2];
                ASSERT_EQ(::pipe(ready), 0);
                other = ::fork();
                if (other == 0) {
                    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(99);
                    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                    ::umask(0);
                    trap.lay(lock, [&] {
                        static bool told = false;
                        if (!told) told = ::write(ready[1], "1", 1) == 1;
                        return false;
                    });
                    (void)!::write(ready[1], "1", 1);
                    for (;;) ::pause();
                }
                char c = 0;
                ASSERT_EQ(::read(ready[0], &c, 1), 1);
                ::close(ready[0]);
                ::close(ready[1]);
            } else if (trap.lasts) {
                own = std::thread([&] { trap.lay(lock, [&] { return stop.load(); }); });
            } else {
                trap.lay(lock, [] { return true; });
            }
            std::promise<void> ended;
            std::future<void> done = ended.get_future();
            std::thread starts([&] {
                for (int start = 0; start < 150; ++start) {
                    QDir().mkpath(folder);
                    publish::remove_stale_stage_folders(shared.path());
                }
                ended.set_value();
            });
            EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "a start waited on a FIFO";
            // A start that waits goes on once the FIFOs have had a writer, or
            // their makers closed them.
            stop = true;
            if (own.joinable()) own.join();
            if (other > 0) {
                ::kill(other, SIGKILL);
                ::waitpid(other, nullptr, 0);
            }
            while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
                const int fd = ::open(QFile::encodeName(lock + ".rmlock").constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
            }
            starts.join();
        }
    }
}

namespace {

// What stands at a name in a tree when it is looked at, and what takes its
// place between the look and the removal: a link to the seller's photos.
struct Swap {
    const char* name;
    const char* at;  // in the tree, "" for the tree's own folder
    char was;        // 'd' a folder, 'f' a file, 'l' a link to a folder of the tree's
};
const Swap kSwaps[] = {
    {"the tree's own folder", "", 'd'},
    {"a folder at depth 1", "a", 'd'},
    {"a folder at depth 2", "a/b", 'd'},
    {"a folder at depth 3", "a/b/c", 'd'},
    {"a file at depth 1", "f", 'f'},
    {"a file at depth 3", "a/b/c/f", 'f'},
    {"a link at depth 2", "a/l", 'l'},
};

// Removals of a tree: the start's clean-up of a folder of the user's, and
// the removal of one folder (a publish's staging folder when it is done).
struct Removal {
    const char* name;
    std::function<void(const QString& dir, const QString& tree)> run;
};
const Removal kRemovals[] = {
    {"the start's clean-up",
     [](const QString& dir, const QString&) { remove_unheld_folders(dir, QStringLiteral("tavri_seam_")); }},
    {"one folder", [](const QString&, const QString& tree) { EXPECT_TRUE(remove_tree_no_follow(tree)); }},
};

}  // namespace

// Between the look at an entry and its removal, a link to the seller's photos
// takes its place (at every depth, and the tree's own folder): the link is
// removed itself, the photos stay, and nothing of the tree is left.
TEST(StartCleanUp, ALinkSwappedInBetweenTheLookAndTheRemovalIsRemovedItself) {
    for (const Removal& r : kRemovals) {
        for (const Swap& s : kSwaps) {
            SCOPED_TRACE(std::string(r.name) + ": " + s.name);
            QTemporaryDir dir;
            QTemporaryDir elsewhere;
            Photos photos;
            const QString tree = dir.filePath("tavri_seam_0a0b0c0d");
            ASSERT_TRUE(QDir().mkpath(tree + "/a/b/c"));
            for (const char* f : {"f", "a/f", "a/b/f", "a/b/c/f"}) test::write_bytes(tree + '/' + f, "staged");
            ASSERT_TRUE(QFile::link(tree + "/a/b", tree + "/a/l"));
            const QString target = s.at[0] ? tree + '/' + s.at : tree;
            ASSERT_EQ(kind_at(target), s.was);
            bool swapped = false;
            set_removal_step_hook_for_tests([&](const QString& path) {
                if (path != target || swapped) return;
                swapped = true;
                ASSERT_TRUE(QFile::rename(path, elsewhere.filePath("moved")));
                ASSERT_TRUE(QFile::link(photos.dir.path(), path));
            });
            r.run(dir.path(), tree);
            set_removal_step_hook_for_tests({});
            EXPECT_TRUE(swapped) << "the removal looked at it";
            EXPECT_EQ(photos.left(), kPhotos);
            EXPECT_EQ(kind_at(tree), '-');
        }
    }
}

// A folder of the clean-up's name that another user owns is not the
// clean-up's to take, nor is its lock file; the user's own beside it goes,
// also one whose lock's name another user took (no copy of the user's can
// hold a folder by another user's file).
TEST(StartCleanUp, FoldersOfAnotherUserAreLeftAlone) {
    if (!test::can_play_another_user()) GTEST_SKIP() << "needs a second user: run as root to play both";
    QTemporaryDir shared;
    const QString prefix = QStringLiteral("tavri_owner_");
    const auto path = [&](const char* name) { return shared.filePath(prefix + name); };
    for (const char* f : {"theirs/inside", "mine/inside", "their_lock/inside"}) ASSERT_TRUE(QDir().mkpath(path(f)));
    test::write_bytes(path("their_lock.lock"), "");
    test::write_bytes(path("their_lone.lock"), "");
    for (const char* f : {"theirs", "theirs/inside", "their_lock.lock", "their_lone.lock"})
        ASSERT_EQ(::lchown(QFile::encodeName(path(f)).constData(), kNobody, kNobody), 0);
    EXPECT_EQ(remove_unheld_folders(shared.path(), prefix), 2);
    EXPECT_EQ(kind_at(path("mine")), '-');
    EXPECT_EQ(kind_at(path("theirs/inside")), 'd');
    EXPECT_EQ(kind_at(path("their_lock")), '-') << "a folder whose lock another user holds the name of";
    EXPECT_EQ(kind_at(path("their_lock.lock")), 'f');
    EXPECT_EQ(kind_at(path("their_lone.lock")), 'f');
}
