// No wait on the settings lock is endless: another program that holds the
// lock file for good (a copy that hangs, or another user who planted it)
// stops neither the start nor a save for longer than a short bound; the save
// is refused and told, the start goes on and says so. A lock file another
// user could have given a second name is judged by the folder as it was
// found. And what the seller is told to do follows what stands in the way:
// a read-only or full disk, or a folder without write permission, is no lock
// file to remove.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "base/local_file.h"
#include "settings/account_writer.h"
#include "settings/config.h"
#include "settings_start.h"
#include "support/fixtures.h"
#include "support/other_copy.h"
#include "support/settings_obstacles.h"

using qv::Record;
namespace settings = qv::settings;
namespace utils = qv::utils;

namespace lock_tests {

using namespace settings_start;

// A hang guard only: a step that never ends fails the test here instead of
// holding ctest until its own limit.
constexpr auto kHangGuard = std::chrono::seconds(120);

const Record kSeller = Record::parse(R"({"_active_username": "seller_one", "location": "Delft",
                                            "server": {"ebay_user": "seller_one"}})");

// Another program holding a lock on a file for as long as it runs: a child
// process (another user's when `as_nobody`) that first does `prepare`, then
// opens `lock` and holds an exclusive flock on it.
class Holder {
public:
    Holder(const std::string& lock, bool as_nobody, const std::function<bool()>& prepare = {}) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (as_nobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(99);
            ::umask(0);
            if (prepare && !prepare()) ::_exit(98);
            const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(97);
            char c = 'h';
            (void)!::write(ready[1], &c, 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char c = 0;
        m_holding = m_pid > 0 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~Holder() { let_go(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    bool holding() const { return m_holding; }
    // The program ends: the kernel lets go of its lock.
    void let_go() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
    bool m_holding = false;
};

// Runs `step` and waits for it; when it has not ended within the guard,
// `unblock` is called (the holder lets go) so the test ends, failing.
template <class Step>
auto ends(Step step, const std::function<void()>& unblock) -> decltype(step()) {
    auto done = std::async(std::launch::async, step);
    if (done.wait_for(kHangGuard) != std::future_status::ready) {
        ADD_FAILURE() << "the step did not end while another program held the lock";
        unblock();
    }
    return done.get();
}

// A shorter bound for the waits of this file; the usual one again afterwards.
struct ShortLockWait {
    ShortLockWait() { utils::set_settings_lock_wait_for_tests(1.0); }
    ~ShortLockWait() { utils::set_settings_lock_wait_for_tests(0); }
};

QString first_upper(QString s) {
    if (!s.isEmpty()) s[0] = s[0].toUpper();
    return s;
}

}  // namespace lock_tests

using namespace lock_tests;

// Another user, while the seller's settings folder was open to everyone,
// linked a file of the seller's that everyone may write as config.json.lock
// and holds a lock on it. The start neither hangs nor takes that file for a
// lock: it sets it aside with what else the folder held, says so, and every
// save lands under a lock file of the seller's own.
TEST(SettingsLock, ALockAnotherUserPlantedInTheOpenFolderStopsNothing) {
    if (!qv::test::can_play_another_user()) GTEST_SKIP() << "needs a second user: run as root to play both";
    qv::test::TempSettings temp;
    QTemporaryDir outside;
    temp.write_config(kSeller);
    const QString dir = temp.config_dir();
    ASSERT_EQ(::chmod(QFile::encodeName(temp.root()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(temp.config_file()).constData(), 0600), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(outside.path()).constData(), 0755), 0);
    const std::string notes = native(outside.filePath("notes.txt"));
    qv::test::write_bytes(outside.filePath("notes.txt"), "the seller's notes");
    ASSERT_EQ(::chmod(notes.c_str(), 0666), 0);
    const std::string lock = native(qv::test::settings_lock_path(temp));
    Holder theirs(lock, true, [&] { return ::link(notes.c_str(), lock.c_str()) == 0; });
    ASSERT_TRUE(theirs.holding());

    const Start s = ends(start, [&] { theirs.let_go(); });
    ASSERT_EQ(s.told.size(), 1) << s.told.join("|").toStdString();
    EXPECT_TRUE(s.told[0].contains("Other users could write in your settings folder")) << s.told[0].toStdString();
    EXPECT_TRUE(s.told[0].contains("config.json.lock (other users could write in it), kept as:")) << s.told[0].toStdString();
    EXPECT_TRUE(s.report.lock_refusal.isEmpty());
    EXPECT_TRUE(ends([] { return settings::update([](Record& cfg) { cfg["location"] = "Gouda"; }); },
                     [&] { theirs.let_go(); }));
    EXPECT_EQ(temp.read_config()["location"], "Gouda");
    EXPECT_EQ(qv::test::kind_at(qv::test::settings_lock_path(temp)), 'f');
    EXPECT_EQ(QDir(dir).entryList({"config.json.lock.untrusted-*"}, QDir::Files).size(), 1);
}

// The seller's own lock file held for good by another program: the start
// goes on past a short wait and says so, with what to do; every save is
// refused and told (the reason and what to do), nothing is written, and the
// settings still read. Once that program ends, the next save lands.
TEST(SettingsLock, ALockHeldForGoodRefusesTheSaveAfterAShortWaitAndTheStartGoesOn) {
    ShortLockWait short_wait;
    qv::test::TempSettings temp;
    temp.write_config(kSeller);
    ASSERT_TRUE(settings::update([](Record& cfg) { cfg["site"] = "NL"; }));
    const QString lock = qv::test::settings_lock_path(temp);
    ASSERT_EQ(qv::test::kind_at(lock), 'f');
    Holder other(native(lock), false);
    ASSERT_TRUE(other.holding());
    const std::string before = temp.read_config_text();
    const QString shown_lock = QDir::toNativeSeparators(lock);
    const QString why = "another program holds the settings lock " + shown_lock;

    const Start s = ends(start, [&] { other.let_go(); });
    ASSERT_EQ(s.told.size(), 1) << s.told.join("|").toStdString();
    EXPECT_EQ(s.report.lock_kind, settings::Refusal::LockHeld);
    for (const QString& part : {first_upper(why) + ".", QString("While it does, Quorvex cannot save any change"),
                                "If another copy of Quorvex is running, close it; if none is, remove " + shown_lock})
        EXPECT_TRUE(s.told[0].contains(part)) << part.toStdString() << "\n---\n" << s.told[0].toStdString();
    EXPECT_FALSE(s.told[0].contains("Until it is removed"));

    settings::AccountWriter writer(kSeller);
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        const settings::Written w =
            ends([&] { return writer.update([n](Record& cfg) { cfg["location"] = "Typed " + std::to_string(n); }); },
                 [&] { other.let_go(); });
        EXPECT_FALSE(settings::written_ok(w));
        EXPECT_EQ(writer.refusal().kind, settings::Refusal::LockHeld);
        const QString text = writer.not_saved_text();
        EXPECT_TRUE(text.contains(first_upper(why) + ".")) << text.toStdString();
        EXPECT_TRUE(text.contains("remove " + shown_lock + " (Quorvex makes a new lock file itself). Then make the change again."))
            << text.toStdString();
        EXPECT_EQ(temp.read_config_text(), before);
    }
    EXPECT_THROW(ends([] { utils::update_merged([](Record& cfg) { cfg["site"] = "DE"; }); }, [&] { other.let_go(); }),
                 std::system_error);
    EXPECT_FALSE(ends([] { return settings::save(Record{{"site", "DE"}}); }, [&] { other.let_go(); }));
    EXPECT_EQ(temp.read_config_text(), before);
    // Readers go on without the lock.
    EXPECT_EQ(ends([] { return settings::load(); }, [&] { other.let_go(); })["location"], "Delft");

    other.let_go();
    bool landed = false;
    for (const auto guard = std::chrono::steady_clock::now() + kHangGuard; !landed && std::chrono::steady_clock::now() < guard;) {
        landed = writer.update([](Record& cfg) { cfg["location"] = "Typed 3"; }) == settings::Written::Saved;
        if (!landed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(landed);
    EXPECT_EQ(temp.read_config()["location"], "Typed 3");
}

// What the seller is told to do follows the reason the lock file could not
// be used, in a save's message and at the start: only a lock file that
// itself is in the way is to be removed.
TEST(SettingsLock, WhatToDoFollowsWhatStandsInTheWayOfTheLockFile) {
    struct Case {
        const char* name;
        std::error_code ec;
        bool lock_there;
        settings::Refusal kind;
        const char* todo;  // in the save's message and at the start
    };
    const Case cases[] = {
        {"a read-only disk, lock file there", std::make_error_code(std::errc::read_only_file_system), true,
         settings::Refusal::ReadOnly, "writable again"},
        {"a read-only disk, no lock file yet", std::make_error_code(std::errc::read_only_file_system), false,
         settings::Refusal::ReadOnly, "writable again"},
        {"no room for a file (inodes used up)", std::make_error_code(std::errc::no_space_on_device), false,
         settings::Refusal::DiskFull, "Free some disk space"},
        {"the seller's share of the disk used up", {EDQUOT, std::generic_category()}, false, settings::Refusal::DiskFull,
         "Free some disk space"},
        {"no write permission, no lock file yet", std::make_error_code(std::errc::permission_denied), false,
         settings::Refusal::NoPermission, "Make sure you may write in"},
        {"no access to the lock file there", std::make_error_code(std::errc::permission_denied), true,
         settings::Refusal::LockFile, "Remove "},
        {"a folder in its place", std::make_error_code(std::errc::is_a_directory), true, settings::Refusal::LockFile,
         "Remove "},
        {"a link in its place", std::make_error_code(std::errc::too_many_symbolic_link_levels), true,
         settings::Refusal::LockFile, "Remove "},
        {"another user's file in its place", qv::FileRefusal::not_own, true, settings::Refusal::LockFile, "Remove "},
        {"held by another program", std::make_error_code(std::errc::operation_would_block), true,
         settings::Refusal::LockHeld, "If another copy of Quorvex is running"},
        {"too many files open", std::make_error_code(std::errc::too_many_files_open), false, settings::Refusal::Other,
         "check the disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::test::TempSettings temp;
        const QString lock = qv::test::settings_lock_path(temp);
        ASSERT_TRUE(QDir().mkpath(temp.config_dir()));
        if (c.lock_there) qv::test::write_bytes(lock, "");
        EXPECT_EQ(utils::settings_lock_refusal_kind(c.ec), c.kind);
        const settings::SaveRefusal refusal{c.kind, utils::settings_lock_refusal_text(c.ec)};
        const QString message = settings::not_saved_message(refusal);
        EXPECT_TRUE(message.contains(c.todo)) << message.toStdString();
        const bool about_the_file = c.kind == settings::Refusal::LockFile || c.kind == settings::Refusal::LockHeld;
        EXPECT_EQ(message.contains("Quorvex makes a new lock file itself"), about_the_file) << message.toStdString();
        utils::StartupReport report;
        report.lock_refusal = refusal.why;
        report.lock_kind = c.kind;
        const QString at_start = report.lock_notice();
        EXPECT_TRUE(at_start.contains(c.todo)) << at_start.toStdString();
        EXPECT_TRUE(at_start.contains("cannot save any change")) << at_start.toStdString();
        EXPECT_EQ(at_start.contains("Until it is removed"), c.kind == settings::Refusal::LockFile) << at_start.toStdString();
        EXPECT_EQ(at_start.contains("Quorvex makes a new lock file itself"), about_the_file) << at_start.toStdString();
    }
}

// The same on real disks: read-only with the lock file there or not yet, and
// one with no room for another file. Saves and the start say what the disk
// does, never to remove a lock file.
TEST(SettingsLock, OnADiskThatRefusesTheLockFileTheSellerIsToldWhatTheDiskDoes) {
    struct Case {
        const char* name;
        bool lock_there;
        std::function<void(const qv::test::SmallDisk&)> refuse;
        settings::Refusal kind;
        const char* why;
    };
    const Case cases[] = {
        {"read-only, lock file there", true, [](const qv::test::SmallDisk& d) { d.make_read_only(); },
         settings::Refusal::ReadOnly, "the disk is read-only"},
        {"read-only, no lock file yet", false, [](const qv::test::SmallDisk& d) { d.make_read_only(); },
         settings::Refusal::ReadOnly, "the disk is read-only"},
        {"no room for another file", false, [](const qv::test::SmallDisk& d) { d.use_up_inodes(); },
         settings::Refusal::DiskFull, "the disk is full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::test::SmallDisk disk(256 * 1024, 64);
        if (!disk.mounted()) GTEST_SKIP() << "no disk of its own can be mounted here (needs root)";
        qv::test::TempSettings temp;
        qv::test::ScopedEnv xdg("XDG_CONFIG_HOME", disk.path().toStdString());
        ASSERT_TRUE(settings::update([](Record& cfg) { cfg["location"] = "Delft"; }));
        const QString lock = disk.path() + "/tavrenor/config.json.lock";
        if (!c.lock_there) {
            ASSERT_TRUE(QFile::remove(lock));
        }
        c.refuse(disk);

        const Start s = start();
        ASSERT_EQ(s.told.size(), 1) << s.told.join("|").toStdString();
        EXPECT_EQ(s.report.lock_kind, c.kind);
        EXPECT_TRUE(s.told[0].contains(c.why)) << s.told[0].toStdString();
        EXPECT_FALSE(s.told[0].contains("Remove")) << s.told[0].toStdString();
        EXPECT_FALSE(s.told[0].contains("Until it is removed")) << s.told[0].toStdString();

        EXPECT_FALSE(settings::update([](Record& cfg) { cfg["location"] = "Gouda"; }));
        EXPECT_EQ(settings::last_save_refusal().kind, c.kind);
        const QString message = settings::not_saved_message(settings::last_save_refusal());
        EXPECT_TRUE(message.contains(c.why)) << message.toStdString();
        EXPECT_FALSE(message.contains("Remove")) << message.toStdString();
        EXPECT_EQ(settings::load()["location"], "Delft");
    }
}

namespace lock_tests {

constexpr const char* kWithoutPermissionVar = "QV_TEST_SELLER_WITHOUT_WRITE_PERMISSION_IN";

// What a seller who may not write in the settings folder is told, where no
// lock file is yet: a save's refusal ("kind=<n>" and the message) and the
// start's notice, separated by a line "---".
std::string told_without_write_permission() {
    settings::AccountWriter writer(kSeller);
    const settings::Written w = writer.update([](Record& cfg) { cfg["location"] = "Gouda"; });
    std::string out = "kind=" + std::to_string(int(writer.refusal().kind)) + " written=" + std::to_string(int(w)) + "\n";
    out += writer.not_saved_text().toStdString() + "\n---\n";
    out += start().report.notice().toStdString();
    return out;
}

// This test program started again as a seller who is not root: it becomes
// "nobody", says what it is told and ends.
void seller_without_permission_if_asked() {
    const char* root = std::getenv(kWithoutPermissionVar);
    if (!root || !*root) return;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) std::_Exit(99);
    ::setenv("XDG_CONFIG_HOME", root, 1);
    const std::string out = told_without_write_permission();
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    std::_Exit(0);
}
const bool kWithoutPermissionChecked = (seller_without_permission_if_asked(), true);

}  // namespace lock_tests

// A seller without write permission in the settings folder, where no lock
// file is yet, is told to make sure they may write there, at a save and at
// the start, never to remove a lock file that is not there. Root may write
// anywhere: there the seller is played by "nobody" in a copy of this program.
TEST(SettingsLock, WithoutWritePermissionAndNoLockFileTheSellerIsToldToMakeSureTheyMayWrite) {
    ASSERT_TRUE(kWithoutPermissionChecked);
    QTemporaryDir root;
    const QString dir = root.path() + "/tavrenor";
    ASSERT_TRUE(QDir().mkpath(dir));
    qv::test::write_bytes(dir + "/config.json", QByteArray::fromStdString(kSeller.dump()));
    ASSERT_EQ(::chmod(QFile::encodeName(dir + "/config.json").constData(), 0600), 0);
    std::string said;
    if (::geteuid() == 0) {
        if (!qv::test::can_play_another_user()) GTEST_SKIP() << "needs a second user: run as root to play both";
        ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
        ASSERT_EQ(::chown(QFile::encodeName(dir).constData(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(QFile::encodeName(dir + "/config.json").constData(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0500), 0);
        said = qv::test::output_of_other_copy(std::string(kWithoutPermissionVar) + "=" + root.path().toStdString());
    } else {
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0500), 0);
        qv::test::ScopedEnv xdg("XDG_CONFIG_HOME", root.path().toStdString());
        said = told_without_write_permission();
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0700), 0);
    }
    const QString text = QString::fromStdString(said);
    const QString shown_dir = QDir::toNativeSeparators(dir);
    EXPECT_TRUE(text.startsWith(QString("kind=%1 written=%2\n").arg(int(settings::Refusal::NoPermission)).arg(int(settings::Written::Failed))))
        << said;
    const QStringList parts = text.split("\n---\n");
    ASSERT_EQ(parts.size(), 2) << said;
    EXPECT_TRUE(parts[0].contains("no permission to write there")) << said;
    EXPECT_TRUE(parts[0].contains("Make sure you may write in " + shown_dir + ", then make the change again.")) << said;
    EXPECT_TRUE(parts[1].contains("Make sure you may write in " + shown_dir + ".")) << said;
    for (const QString& part : parts) {
        EXPECT_FALSE(part.contains("Remove")) << said;
        EXPECT_FALSE(part.contains("Until it is removed")) << said;
    }
}

// The settings file that could not be read, or a write the file system
// refuses for its size: what to do follows the reason there too.
TEST(SettingsLock, WhatToDoFollowsTheReasonASettingsFileCouldNotBeReadOrWritten) {
    struct Case {
        const char* name;
        std::function<void(const QString& config)> put;
        settings::Refusal kind;
        const char* todo;
        const char* not_told;
    };
    const Case cases[] = {
        {"no access to the settings file",
         [](const QString& config) { qv::set_read_failure_for_tests(config, EACCES); }, settings::Refusal::Unreadable,
         "Make sure you may read", "Try again"},
        {"too many files open", [](const QString& config) { qv::set_read_failure_for_tests(config, EMFILE); },
         settings::Refusal::Other, "Try again in a moment", "Make sure you may read"},
        {"a disk error", [](const QString& config) { qv::set_read_failure_for_tests(config, EIO); },
         settings::Refusal::Other, "Try again in a moment", "Make sure you may read"},
        {"larger than a file may be",
         [](const QString&) { utils::set_file_ops(qv::test::failing_writes(std::errc::file_too_large)); },
         settings::Refusal::TooLarge, "Remove settings you no longer use", "Free some disk space"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::test::TempSettings temp;
        temp.write_config(kSeller);
        c.put(temp.config_file());
        settings::AccountWriter writer(kSeller);
        EXPECT_FALSE(settings::written_ok(writer.update([](Record& cfg) { cfg["location"] = "Gouda"; })));
        qv::set_read_failure_for_tests({}, 0);
        utils::reset_file_ops();
        EXPECT_EQ(writer.refusal().kind, c.kind);
        const QString text = writer.not_saved_text();
        EXPECT_TRUE(text.contains(c.todo)) << text.toStdString();
        EXPECT_FALSE(text.contains(c.not_told)) << text.toStdString();
    }
}
