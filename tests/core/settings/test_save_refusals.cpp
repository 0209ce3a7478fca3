// A change the store does not save says why, in the seller's words, and what
// the seller can do about it, whatever stood in the way; the same obstacle
// gone, the next change lands. A lock file that cannot be used is told at
// the start, before any change is refused; one of the seller's own with a
// second name, in the seller's own settings folder, locks as well as any.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "settings/account_writer.h"
#include "settings/config.h"
#include "specifics/specifics_store.h"
#include "support/fixtures.h"
#include "support/settings_obstacles.h"

using qv::Record;
namespace settings = qv::settings;
namespace utils = qv::utils;

namespace save_refusals {

const Record kSellerOne = Record::parse(R"({"_active_username": "seller_one", "site": "NL",
                                            "server": {"ebay_user": "seller_one"}})");

void write_file(const QString& path, const char* text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

struct Obstacle {
    const char* name;
    settings::Refusal kind;
    const char* why;   // the reason, as the message says it
    const char* todo;  // what to do, as the message says it
    std::function<void(qv::test::TempSettings&)> put;
    std::function<void(qv::test::TempSettings&)> remove;
    bool needs_root = false;
};



const std::vector<Obstacle>& obstacles() {
    static const std::vector<Obstacle> all = {
        {"a folder in place of the lock file", settings::Refusal::LockFile, "it is a folder", "Remove ",
         [](auto& s) {
             QFile::remove(qv::test::settings_lock_path(s));
             ASSERT_TRUE(QDir().mkpath(qv::test::settings_lock_path(s) + "/inside"));
         },
         [](auto& s) { ASSERT_TRUE(QDir(qv::test::settings_lock_path(s)).removeRecursively()); }},
        {"a FIFO in place of the lock file", settings::Refusal::LockFile, "it is no regular file", "Remove ",
         [](auto& s) {
             QFile::remove(qv::test::settings_lock_path(s));
             ASSERT_EQ(::mkfifo(QFile::encodeName(qv::test::settings_lock_path(s)).constData(), 0600), 0);
         },
         [](auto& s) { ASSERT_TRUE(QFile::remove(qv::test::settings_lock_path(s))); }},
        {"a link in place of the lock file", settings::Refusal::LockFile, "it is a link", "Remove ",
         [](auto& s) {
             QFile::remove(qv::test::settings_lock_path(s));
             write_file(s.root() + "/elsewhere", "");
             ASSERT_TRUE(QFile::link(s.root() + "/elsewhere", qv::test::settings_lock_path(s)));
         },
         [](auto& s) { ASSERT_TRUE(QFile::remove(qv::test::settings_lock_path(s))); }},
        {"a lock file of another user", settings::Refusal::LockFile, "it belongs to another user", "Remove ",
         [](auto& s) {
             write_file(qv::test::settings_lock_path(s), "");
             ASSERT_EQ(::chown(QFile::encodeName(qv::test::settings_lock_path(s)).constData(), 65534, 65534), 0);
         },
         [](auto& s) { ASSERT_TRUE(QFile::remove(qv::test::settings_lock_path(s))); }, true},
        {"a full disk", settings::Refusal::DiskFull, "the disk is full", "Free some disk space",
         [](auto&) { utils::set_file_ops(qv::test::failing_writes(std::errc::no_space_on_device)); },
         [](auto&) { utils::reset_file_ops(); }},
        {"a read-only disk", settings::Refusal::ReadOnly, "the disk is read-only", "writable again",
         [](auto&) { utils::set_file_ops(qv::test::failing_writes(std::errc::read_only_file_system)); },
         [](auto&) { utils::reset_file_ops(); }},
        {"no permission", settings::Refusal::NoPermission, "no permission to write there", "Make sure you may write in",
         [](auto&) { utils::set_file_ops(qv::test::failing_writes(std::errc::permission_denied)); },
         [](auto&) { utils::reset_file_ops(); }},
        {"a settings file that holds no settings", settings::Refusal::NotSettings, "could not be read",
         "start it again",
         [](auto& s) { s.write_config_text("{ not json"); },
         [](auto& s) { s.write_config(kSellerOne); }},
        {"the settings of another account live", settings::Refusal::OtherAccount, "'seller_two'",
         "Close this window and open it again",
         [](auto& s) {
             s.write_config(Record::parse(R"({"_active_username": "seller_two", "server": {"ebay_user": "seller_two"}})"));
         },
         [](auto& s) { s.write_config(kSellerOne); }},
    };
    return all;
}

}  // namespace save_refusals

using namespace save_refusals;

// A window's writer (for the account whose settings it opened on) refused
// twice: both times the message has the reason and what to do, the file is
// as it was; the obstacle removed, the next change lands. The item-specifics
// editor's store, a writer of its own over the store, says the same.
TEST(SaveRefusals, EveryRefusalSaysWhyAndWhatToDoAndTheNextChangeLandsOnceItIsGone) {
    for (const Obstacle& o : obstacles()) {
        SCOPED_TRACE(o.name);
        if (o.needs_root && ::geteuid() != 0) continue;
        qv::test::TempSettings temp;
        temp.write_config(kSellerOne);
        settings::AccountWriter writer(kSellerOne);
        o.put(temp);
        const std::string before = temp.read_config_text();
        for (int n = 1; n <= 2; ++n) {
            const settings::Written written = writer.update([n](Record& cfg) { cfg["location"] = "Typed " + std::to_string(n); });
            EXPECT_FALSE(settings::written_ok(written));
            EXPECT_EQ(writer.refusal().kind, o.kind);
            const QString text = writer.not_saved_text();
            EXPECT_TRUE(text.contains(o.why, Qt::CaseInsensitive)) << text.toStdString();
            EXPECT_TRUE(text.contains(o.todo)) << text.toStdString();
            // The window's line says the same reason, as a thing of the past for another account.
            const QString line = writer.unsaved_line(writer.refusal());
            if (o.kind == settings::Refusal::OtherAccount)
                EXPECT_TRUE(line.contains("'seller_two' were in use when you made it")) << line.toStdString();
            else
                EXPECT_TRUE(line.contains(o.why, Qt::CaseInsensitive)) << line.toStdString();
            EXPECT_TRUE(line.endsWith("It stays here for another try.")) << line.toStdString();
            EXPECT_EQ(temp.read_config_text(), before);
        }
        if (o.kind == settings::Refusal::LockFile)
            EXPECT_TRUE(writer.not_saved_text().contains(QDir::toNativeSeparators(qv::test::settings_lock_path(temp))));

        const QString account = "seller_one";
        const qv::specifics::Updated up = qv::specifics::update_config(
            [](Record& cfg) {
                cfg["location"] = "Typed by the editor";
                return true;
            },
            &account);
        EXPECT_FALSE(up.ok());
        EXPECT_EQ(settings::last_save_refusal().kind, o.kind);
        EXPECT_TRUE(settings::not_saved_message(settings::last_save_refusal()).contains(o.kind == settings::Refusal::OtherAccount ? "seller_two" : o.why, Qt::CaseInsensitive));

        o.remove(temp);
        EXPECT_EQ(writer.update([](Record& cfg) { cfg["location"] = "Typed 3"; }), settings::Written::Saved);
        EXPECT_EQ(temp.read_config()["location"], "Typed 3");
        EXPECT_FALSE(writer.refusal().refused());
        EXPECT_TRUE(writer.unsaved_line(writer.refusal()).isEmpty());
    }
}

// The seller's own lock file with a second name (a backup tool that links
// the files it keeps) in the seller's own settings folder, which no one else
// can write in: saves land, and the lock still holds another writer off.
// In a folder of another user the same file is refused, as before.
TEST(SaveRefusals, ALockFileWithASecondNameInTheSellersOwnFolderLocksAsAny) {
    qv::test::TempSettings temp;
    temp.write_config(kSellerOne);
    const QString lock = qv::test::settings_lock_path(temp);
    write_file(lock, "");
    ASSERT_EQ(::link(QFile::encodeName(lock).constData(), QFile::encodeName(temp.root() + "/backup.lock").constData()), 0);

    EXPECT_TRUE(settings::update([](Record& cfg) { cfg["location"] = "Delft"; }));
    EXPECT_EQ(temp.read_config()["location"], "Delft");

    // Held by a writer, the lock is that very file: another copy opening it
    // under either name has to wait.
    {
        std::lock_guard hold(utils::settings_mutex());
        EXPECT_FALSE(utils::settings_mutex().file_lock_refusal());
        const int other = ::open(QFile::encodeName(temp.root() + "/backup.lock").constData(), O_RDWR);
        ASSERT_GE(other, 0);
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the writer did not hold the lock file";
        ::close(other);
    }

    // In a settings folder other users could write in when this run found
    // it, the second name may be theirs: the same file is refused.
    qv::test::TempSettings open_folder;
    open_folder.write_config(kSellerOne);
    ASSERT_EQ(::chmod(QFile::encodeName(open_folder.config_dir()).constData(), 0777), 0);
    (void)utils::prepare_settings_folder();
    const QString open_lock = qv::test::settings_lock_path(open_folder);
    write_file(open_lock, "");
    ASSERT_EQ(::link(QFile::encodeName(open_lock).constData(), QFile::encodeName(open_folder.root() + "/backup.lock").constData()),
              0);
    const std::string before = open_folder.read_config_text();
    EXPECT_FALSE(settings::update([](Record& cfg) { cfg["location"] = "Gouda"; }));
    EXPECT_EQ(settings::last_save_refusal().kind, settings::Refusal::LockFile);
    EXPECT_TRUE(settings::last_save_failure().contains("other names")) << settings::last_save_failure().toStdString();
    EXPECT_TRUE(settings::not_saved_message(settings::last_save_refusal()).contains("Remove "));
    EXPECT_EQ(open_folder.read_config_text(), before);
}

// At the start, a lock file that cannot be used is told at once, with what
// stands there and what to do: every save would be refused until it is gone.
// Told once, the notice names it; one that can be used says nothing.
TEST(SaveRefusals, AtTheStartALockFileThatCannotBeUsedIsToldWithWhatToDo) {
    struct Case {
        const char* name;
        std::function<void(const QString& lock)> make;
        const char* why;  // empty: nothing told
    };
    const Case cases[] = {
        {"a folder", [](const QString& lock) { ASSERT_TRUE(QDir().mkpath(lock)); }, "it is a folder"},
        {"a FIFO", [](const QString& lock) { ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0); },
         "it is no regular file"},
        {"a file of the seller's own with a second name",
         [](const QString& lock) {
             write_file(lock, "");
             ASSERT_EQ(::link(QFile::encodeName(lock).constData(), QFile::encodeName(lock + ".kept").constData()), 0);
         },
         ""},
        {"a plain lock file", [](const QString& lock) { write_file(lock, ""); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::test::TempSettings temp;
        temp.write_config(kSellerOne);
        c.make(qv::test::settings_lock_path(temp));
        QStringList told;
        const utils::StartupReport report =
            utils::prepare_settings_folder({}, [&](const QString& notice) { told << notice; });
        if (!*c.why) {
            EXPECT_TRUE(told.isEmpty()) << told.join("|").toStdString();
            EXPECT_TRUE(report.notice().isEmpty());
            continue;
        }
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].contains(QDir::toNativeSeparators(qv::test::settings_lock_path(temp)))) << told[0].toStdString();
        EXPECT_TRUE(told[0].contains(c.why)) << told[0].toStdString();
        EXPECT_TRUE(told[0].contains("Remove it")) << told[0].toStdString();
        EXPECT_TRUE(told[0].contains("cannot save any change")) << told[0].toStdString();
        EXPECT_EQ(report.notice(), told[0]);
    }
}
