// Folders held by a lock file while a copy of the program uses them: every
// state the start may find a lock file in, fresh and long left.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <thread>

#include "base/local_file.h"
#include "support/fixtures.h"
#include "support/print_qt.h"

using namespace qv;

namespace {

using test::kind_at;

const char* const kPrefix = "tavri_held_";

// Sets the times of what stands at `path` back by `seconds`, never following a link.
void make_older(const QString& path, int seconds) {
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    const timespec times[2] = {{st.st_mtime - seconds, 0}, {st.st_mtime - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A process that lives until the test is done with it: a copy of the
// program that ran `work` (and holds what it took), or another program.
class Child {
public:
    explicit Child(const std::function<void()>& work) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            work();
            char c = 1;
            (void)!::write(ready[1], &c, 1);
            for (;;) ::pause();
        }
        char c = 0;
        EXPECT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
    }
    // `program` with `arg`, running once its process shows that program.
    Child(const char* program, const char* arg) {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execl(program, program, arg, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const QString exe = QStringLiteral("/proc/%1/exe").arg(m_pid);
        const QString target = QFileInfo(QString::fromUtf8(program)).canonicalFilePath();
        for (int i = 0; i < 500 && QFile::symLinkTarget(exe) != target; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Child() {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = 0;
};

// The lock file a copy of the program writes, as a copy killed while it held
// its folder leaves it.
QByteArray lock_of_killed_copy(const QString& folder) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        new HeldFolder(folder);  // never let go
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    QFile f(folder + ".lock");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The same lock naming another process.
QByteArray with_pid(const QByteArray& lock, qint64 pid) {
    return QByteArray::number(pid) + lock.mid(lock.indexOf('\n'));
}

struct LockState {
    const char* name;
    // Makes the lock (or what stands in its place) of `folder`; `keep` holds
    // any process it needs until the sweep is over.
    std::function<void(const QString& folder, std::vector<std::unique_ptr<Child>>& keep)> make;
    bool cleared_fresh;
    bool cleared_old;
    bool as_another_user = false;  // run the sweep as a user who cannot read the lock
};

void put(const QString& path, const QByteArray& bytes) { test::write_bytes(path, bytes); }

// A lock file of the user's that no process locks is free at once, whatever
// it holds: a copy takes its lock before it writes a byte, and looks again
// that the name still stands for the file it locked.
const LockState kStates[] = {
    {"empty (a copy killed before it wrote it)", [](const QString& f, auto&) { put(f + ".lock", ""); }, true, true},
    {"garbage text", [](const QString& f, auto&) { put(f + ".lock", "not a lock\n"); }, true, true},
    {"garbage bytes", [](const QString& f, auto&) { put(f + ".lock", QByteArray("\xFF\x00\x17\x80", 4)); }, true,
     true},
    {"a process id alone, of a process that is gone",
     [](const QString& f, auto&) { put(f + ".lock", lock_of_killed_copy(f).split('\n').value(0) + '\n'); }, true,
     true},
    {"a copy of the program that was killed", [](const QString& f, auto&) { lock_of_killed_copy(f); }, true, true},
    {"a running copy that holds it",
     [](const QString& f, auto& keep) {
         keep.push_back(std::make_unique<Child>([f] {
             new HeldFolder(f);  // held until the child ends
         }));
     },
     false, false},
    {"the id of a process of another program now",
     [](const QString& f, auto& keep) {
         const QByteArray lock = lock_of_killed_copy(f);
         keep.push_back(std::make_unique<Child>("/bin/sleep", "60"));
         put(f + ".lock", with_pid(lock, keep.back()->pid()));
     },
     true, true},
    {"the id of a process of this program now, which does not hold it",
     [](const QString& f, auto&) { put(f + ".lock", with_pid(lock_of_killed_copy(f), ::getpid())); }, true, true},
    {"a lock file that cannot be read",
     [](const QString& f, auto&) {
         put(f + ".lock", "");
         ::chmod(QFile::encodeName(f + ".lock").constData(), 0);
     },
     false, true, true},
    {"a folder in its place", [](const QString& f, auto&) { QDir().mkpath(f + ".lock/inside"); }, false, true},
    {"a FIFO in its place",
     [](const QString& f, auto&) { ::mkfifo(QFile::encodeName(f + ".lock").constData(), 0600); }, false, true},
    {"a link to nothing", [](const QString& f, auto&) { QFile::link(f + "_nothing", f + ".lock"); }, false, true},
    {"a link to the lock of a running copy",
     [](const QString& f, auto& keep) {
         keep.push_back(std::make_unique<Child>([f] { new HeldFolder(f + "_other"); }));
         QFile::link(f + "_other.lock", f + ".lock");
     },
     false, true},
};

// Runs the start's sweep of `dir`, as a user who is not the owner of the
// files when `as_another_user` (root reads every file).
int sweep(const QString& dir, bool as_another_user) {
    if (!as_another_user || ::geteuid() != 0) return remove_unheld_folders(dir, kPrefix);
    constexpr uid_t kNobody = 65534;
    const auto own = [&](const QString& path) {
        return ::lchown(QFile::encodeName(path).constData(), kNobody, kNobody) == 0;
    };
    own(dir);
    for (const QString& name : QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        own(dir + '/' + name);
        for (const QString& inner : QDir(dir + '/' + name).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            own(dir + '/' + name + '/' + inner);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(99);
        ::_exit(remove_unheld_folders(dir, kPrefix));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// A lock no copy holds goes with its folder: a lock file at once, whatever
// it says; what no copy can lock (a folder, a FIFO, a link, a file without
// access) by its age. A running copy's lock stays however old. The sweep
// never waits on what stands there.
TEST(HeldFolders, EveryStateOfALockFileIsJudgedByWhoHoldsItOrElseItsAge) {
    for (const LockState& s : kStates) {
        for (const bool old : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (old ? ", an hour old" : ", just made"));
            QTemporaryDir tmp;
            const QString folder = tmp.filePath(QString(kPrefix) + "folder");
            std::vector<std::unique_ptr<Child>> keep;
            s.make(folder, keep);
            ASSERT_TRUE(QDir().mkpath(folder + "/photos"));
            put(folder + "/photos/a.jpg", "photo");
            if (old) make_older(folder + ".lock", 3600);
            const char before = kind_at(folder + ".lock");
            ASSERT_NE(before, '-');

            int removed = -1;
            EXPECT_TRUE(test::ends_without_a_writer(folder + ".lock", [&] { removed = sweep(tmp.path(), s.as_another_user); }));
            const bool cleared = old ? s.cleared_old : s.cleared_fresh;
            EXPECT_EQ(removed, cleared ? 1 : 0);
            EXPECT_EQ(kind_at(folder), cleared ? '-' : 'd');
            EXPECT_EQ(kind_at(folder + ".lock"), cleared ? '-' : before);
            // What a link pointed to is never touched.
            for (const char* other : {"_other.lock", "_nothing"}) {
                if (kind_at(folder + other) != '-') EXPECT_EQ(kind_at(folder + other), 'f');
            }
            if (cleared) {
                HeldFolder again(folder);
                EXPECT_TRUE(again.held()) << "the folder's lock can be taken again";
            }
        }
    }
}
