// The places the program reads or writes as the seller's outside its own
// settings folder, and the way to that folder itself, as another user of the
// computer could leave them: a .env or older settings in the working folder,
// the cache folders, the temporary folder, a folder on the way others may
// write in. What another user could have written or swapped in is not used,
// and the seller is told what was found and where; what passes is used as
// before. The other user is played by "nobody" in a child process where the
// tests run as root; elsewhere those cases skip.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/own_place.h"
#include "manager/listings_cache.h"
#include "server/server_client.h"
#include "settings/config.h"
#include "settings/dotenv.h"
#include "settings/settings_folder.h"
#include "settings_start.h"
#include "support/fixtures.h"
#include "support/test_accounts.h"

using qv::Record;
namespace settings = qv::settings;
namespace utils = qv::utils;

namespace outside_tests {

using namespace settings_start;

const char* const kOtherServer = "http://127.0.0.1:9/other";

std::string other_settings() {
    return Record{{"server", {{"base_url", kOtherServer}}}, {"location", "Elsewhere"}}.dump();
}

// What the program told the seller while it lived.
class Told {
public:
    Told() {
        qv::set_finding_teller([this](const QString& title, const QString& text) {
            std::lock_guard lock(m_mu);
            m_all.push_back({title, text});
        });
    }
    ~Told() { qv::set_finding_teller({}); }
    std::vector<std::pair<QString, QString>> all() const {
        std::lock_guard lock(m_mu);
        return m_all;
    }
    QString joined() const {
        QStringList texts;
        for (const auto& [title, text] : all()) texts << title + ": " + text;
        return texts.join("\n---\n");
    }

private:
    mutable std::mutex m_mu;
    std::vector<std::pair<QString, QString>> m_all;
};

// The working folder for one scope.
class InFolder {
public:
    explicit InFolder(const QString& dir) : m_old(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~InFolder() { QDir::setCurrent(m_old); }

private:
    QString m_old;
};

// `why` with "%1" (where it has one) replaced by `folder`.
QString said(const char* why, const QString& folder) {
    const QString text = QString::fromUtf8(why);
    return text.contains("%1") ? text.arg(folder) : text;
}

bool set_mode(const QString& path, mode_t mode) { return ::chmod(QFile::encodeName(path).constData(), mode) == 0; }

// A place for a file or link a test plants: `folder` (made with `folder_mode`)
// and what stands at `name` in it.
struct Planting {
    const char* name;
    mode_t folder_mode;
    // Makes the entry at `path`; `own` is a file of the seller's elsewhere
    // holding the same text, for links.
    std::function<bool(const std::string& path, const std::string& text, const std::string& own)> make;
    const char* why;  // what the seller is told, after the path ("%1": the folder); empty: it is used
    bool needs_other = false;
    // The folder's group, where the folder is open to its group; played by
    // the tests' own groups (support/test_accounts.h).
    gid_t (*group)() = nullptr;
    const char* fix = "";  // the command the seller is told to run ("%1": the folder)
};

bool seller_file(const std::string& path, const std::string& text, const std::string&) {
    return put_file(path, text, 0600);
}

// Files in a working folder as another user could leave them, or as the
// seller's own; shared by the .env and the older settings file.
std::vector<Planting> plantings() {
    return {
        {"another user's file in a shared folder (sticky, as the temporary folder is)", 01777,
         [](const std::string& path, const std::string& text, const std::string&) {
             return as_another_user([&] { return put_file(path, text, 0644); });
         },
         "is a file of another user", true},
        {"a link another user made, to a file of the seller's", 01777,
         [](const std::string& path, const std::string&, const std::string& own) {
             return as_another_user([&] { return ::symlink(own.c_str(), path.c_str()) == 0; });
         },
         "is a link another user made", true},
        {"the seller's own file in a shared folder others can write in (not sticky)", 0777, seller_file,
         "is reached through\n%1\nwhich lets other users replace what is in it"},
        {"the seller's own file that others can write in", 0755,
         [](const std::string& path, const std::string& text, const std::string&) {
             return put_file(path, text, 0666);
         },
         "can be changed by other users"},
        {"the seller's own file in a sticky shared folder", 01777, seller_file, ""},
        {"another user's FIFO in a shared folder (sticky)", 01777,
         [](const std::string& path, const std::string&, const std::string&) {
             return as_another_user([&] { return ::mkfifo(path.c_str(), 0644) == 0; });
         },
         "is a FIFO of another user", true},
        {"the seller's own file in a folder open to a group of no other account", 0775, seller_file, "", false,
         [] { return qv::test::test_accounts().empty; }},
        {"the seller's own file in a folder open to a group shared with another account", 0775, seller_file,
         "is reached through\n%1\nwhich lets other users replace what is in it", false,
         [] { return qv::test::test_accounts().shop; }, "To make\n%1\nyours alone, run:\nchmod g-w,o-w '%1'\n"},
        {"the seller's own file in a folder of the seller's", 0755, seller_file, ""},
        {"the seller's own link to a file of the seller's", 0755,
         [](const std::string& path, const std::string&, const std::string& own) {
             return ::symlink(own.c_str(), path.c_str()) == 0;
         },
         ""},
    };
}

// Makes `p` in a new folder; returns the folder, or nothing when the case needs a second user.
std::optional<QString> plant(const Planting& p, const QTemporaryDir& place, const QTemporaryDir& own_place,
                             const QString& name, const std::string& text) {
    if (p.needs_other && !qv::test::can_play_another_user()) return std::nullopt;
    if (p.group && !qv::test::test_accounts().available) return std::nullopt;
    const QString dir = place.path();
    if (p.group) {
        EXPECT_EQ(::chown(QFile::encodeName(dir).constData(), ::geteuid(), p.group()), 0);
    }
    EXPECT_TRUE(set_mode(dir, p.folder_mode));
    const std::string own = native(own_place.filePath(name));
    EXPECT_TRUE(put_file(own, text, 0600));
    EXPECT_TRUE(p.make(native(dir + "/" + name), text, own));
    return dir;
}

}  // namespace outside_tests

using namespace outside_tests;

// A .env in the folder the program starts in chooses the server and can make
// it load a library of another user's as a plugin: it is read only when the
// seller alone can have written it, and the seller hears where one lies that
// was not read.
TEST(OutsidePlaces, ADotenvAnotherUserCouldHaveWrittenSetsNothing) {
    const std::string text = "QV_TEST_DOTENV_OWNER=read\nQT_PLUGIN_PATH=/tmp/their-plugins\n";
    for (const Planting& p : plantings()) {
        SCOPED_TRACE(p.name);
        QTemporaryDir place, own_place;
        const std::optional<QString> dir = plant(p, place, own_place, ".env", text);
        if (!dir) continue;  // needs a second user: run as root to play both
        qv::test::ScopedEnv owner("QV_TEST_DOTENV_OWNER", std::nullopt), plugins("QT_PLUGIN_PATH", std::nullopt);
        const QString path = *dir + "/.env";
        const utils::DotenvRead read = utils::load_dotenv(path);
        if (!*p.why) {
            EXPECT_EQ(read.set, 2);
            EXPECT_TRUE(read.not_read.isEmpty()) << read.not_read.toStdString();
            EXPECT_EQ(qEnvironmentVariable("QV_TEST_DOTENV_OWNER"), "read");
            continue;
        }
        EXPECT_EQ(read.set, 0);
        EXPECT_FALSE(qEnvironmentVariableIsSet("QV_TEST_DOTENV_OWNER"));
        EXPECT_FALSE(qEnvironmentVariableIsSet("QT_PLUGIN_PATH")) << "no library of theirs is loaded";
        const QString told = "The .env file\n" + path + "\n" + said(p.why, *dir) + ", so Quorvex does not read it";
        EXPECT_TRUE(read.not_read.startsWith(told)) << read.not_read.toStdString();
        EXPECT_TRUE(read.not_read.contains(said(p.fix, *dir))) << read.not_read.toStdString();
    }
}

// With no settings file of the seller's, an older config.json in the
// working folder becomes the seller's settings (and is saved as theirs):
// only when the seller alone can have written it. One another user could
// have written is never read, never saved, and the seller is told, once.
TEST(OutsidePlaces, OlderSettingsAnotherUserCouldHaveWrittenAreNeverTakenForTheSellers) {
    for (const Planting& p : plantings()) {
        SCOPED_TRACE(p.name);
        QTemporaryDir place, own_place;
        const std::optional<QString> dir = plant(p, place, own_place, "config.json", other_settings());
        if (!dir) continue;  // needs a second user: run as root to play both
        qv::test::TempSettings temp;
        const InFolder in(*dir);
        const Told told;
        const Record got = settings::load();
        const Record stored = temp.read_config();
        if (!*p.why) {
            EXPECT_EQ(got["location"], "Elsewhere");
            EXPECT_EQ(stored["location"], "Elsewhere") << "copied into the settings folder, as before";
            EXPECT_TRUE(told.all().empty()) << told.joined().toStdString();
            continue;
        }
        EXPECT_TRUE(got.empty()) << got.dump();
        EXPECT_TRUE(stored.is_null()) << "nothing saved as the seller's";
        EXPECT_NE(qv::api::ServerConfig::from_config().base_url, kOtherServer);
        EXPECT_NE(settings::load(settings::Pair::CategoryMapping).value("location", ""), "Elsewhere")
            << "the profiles window reads it neither";
        ASSERT_EQ(told.all().size(), 1u) << "told once: " << told.joined().toStdString();
        const QString path = *dir + "/config.json";
        EXPECT_EQ(told.all()[0].first, "Settings");
        EXPECT_TRUE(told.all()[0].second.startsWith("The older settings file\n" + path + "\n" +
                                                    said(p.why, *dir) +
                                                    ", so Quorvex does not take it as your settings"))
            << told.joined().toStdString();
        EXPECT_TRUE(told.all()[0].second.contains(said(p.fix, *dir))) << told.joined().toStdString();
    }
}

// Where a folder above the working folder is open to others (to everyone,
// or to a group shared with another account), a .env or an older settings
// file that is not there is nothing to tell: the start says nothing of
// either, and reads nothing.
TEST(OutsidePlaces, NoDotenvOrOlderSettingsBehindAnOpenFolderIsNoFinding) {
    struct Above {
        const char* name;
        mode_t mode;
        bool shared_group;
    };
    const Above aboves[] = {{"open to everyone", 0777, false}, {"open to a group shared with another account", 0775, true}};
    for (const Above& a : aboves) {
        SCOPED_TRACE(a.name);
        if (a.shared_group && !qv::test::test_accounts().available) continue;  // needs groups of the tests' own
        QTemporaryDir above;
        if (a.shared_group) {
            ASSERT_EQ(::chown(QFile::encodeName(above.path()).constData(), ::geteuid(), qv::test::test_accounts().shop), 0);
        }
        ASSERT_TRUE(set_mode(above.path(), a.mode));
        ASSERT_TRUE(QDir().mkpath(above.path() + "/work"));
        qv::test::TempSettings temp;
        const InFolder in(above.path() + "/work");
        const Told told;
        const utils::DotenvRead read = utils::load_dotenv(QDir::currentPath() + "/.env");
        EXPECT_EQ(read.set, 0);
        EXPECT_TRUE(read.not_read.isEmpty()) << read.not_read.toStdString();
        EXPECT_TRUE(settings::load().empty());
        EXPECT_TRUE(told.all().empty()) << told.joined().toStdString();
        // Once one is there, it is told.
        ASSERT_TRUE(put_file(native(above.path() + "/work/.env"), "A=1\n", 0600));
        EXPECT_TRUE(utils::load_dotenv(QDir::currentPath() + "/.env").not_read.contains("is reached through\n" + above.path()));
    }
}

// Right after the start set another user's settings aside and said the
// settings start afresh, the working folder's (also theirs) does not take
// their place: the settings are the defaults, and the seller hears of both.
TEST(OutsidePlaces, AfterTheStartSetTheirSettingsAsideTheWorkingFoldersAreNotTakenEither) {
    if (!qv::test::can_play_another_user()) GTEST_SKIP() << "needs a second user: run as root to play both";
    qv::test::TempSettings temp;
    QTemporaryDir working;
    const QString dir = temp.config_dir();
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(set_mode(temp.root(), 0755));
    ASSERT_TRUE(set_mode(dir, 0777));
    ASSERT_TRUE(set_mode(working.path(), 01777));
    const std::string text = other_settings();
    ASSERT_TRUE(as_another_user([&] {
        return put_file(native(temp.config_file()), text, 0644) &&
               put_file(native(working.filePath("config.json")), text, 0644);
    }));
    const InFolder in(working.path());
    const Told told;
    const Start s = start();
    ASSERT_EQ(s.told.size(), 1);
    EXPECT_TRUE(s.told[0].contains("Your settings start afresh.")) << s.told[0].toStdString();
    EXPECT_TRUE(settings::load().empty());
    EXPECT_NE(qv::api::ServerConfig::from_config().base_url, kOtherServer);
    EXPECT_TRUE(told.joined().contains("The older settings file\n" + working.filePath("config.json") +
                                       "\nis a file of another user"))
        << told.joined().toStdString();
}

// The cache folder decides which listings the manager shows as the seller's
// whole list and which aspects a category offers. One another user made
// first, or one whose way another user can change, is not used: the cache
// goes to the next place of the seller's own, and the seller hears where
// and why. A cache folder of the seller's that was left open is made theirs
// alone, and what another user could have put in it is set aside and told.
TEST(CacheFolder, OneAnotherUserCouldHaveMadeOrSwappedIsNotUsedAndTheSellerIsTold) {
    struct Layout {
        const char* name;
        // Makes the layout in `cache` (XDG_CACHE_HOME, sticky and shared
        // unless the layout changes it) and `home` (HOME).
        std::function<void(const QString& cache, const QString& home)> make;
        const char* used;  // where the listings end up: "cache" or "home"
        // What the seller is told about the cache home ("%1": the shared
        // folder), or how it starts when the list was set aside; empty: nothing.
        const char* why;
        bool needs_other = false;
    };
    const QString key_file = "listings_" + qv::manager::_listings_cache_key("seller_one", "DE") + ".json";
    const std::string their_list = R"({"items": [{"itemId": "theirs"}], "complete": true, "page": 1, "total_pages": 1})";
    const Layout layouts[] = {
        {"another user made the cache folder first, in a shared cache home",
         [&](const QString& cache, const QString&) {
             ASSERT_TRUE(as_another_user([&] {
                 const std::string q = native(cache + "/quorvex"), l = q + "/listings";
                 return ::mkdir(q.c_str(), 0777) == 0 && ::mkdir(l.c_str(), 0777) == 0 &&
                        put_file(l + "/" + native(key_file), their_list, 0666);
             }));
         },
         "home", "belongs to another user", true},
        {"a cache home left open to other users",
         [](const QString& cache, const QString&) { ASSERT_TRUE(set_mode(cache, 0777)); }, "home",
         "is reached through\n%1\nwhich lets other users replace what is in it"},
        {"a link another user made at the cache folder's name, to a folder of the seller's",
         [](const QString& cache, const QString& home) {
             ASSERT_TRUE(QDir().mkpath(home + "/elsewhere"));
             ASSERT_TRUE(as_another_user([&] {
                 return ::symlink(native(home + "/elsewhere").c_str(), native(cache + "/quorvex").c_str()) == 0;
             }));
         },
         "home", "is a link another user made", true},
        {"the seller's cache folder left open, holding another user's list",
         [&](const QString& cache, const QString&) {
             ASSERT_TRUE(QDir().mkpath(cache + "/quorvex/listings"));
             ASSERT_TRUE(set_mode(cache + "/quorvex", 0777));
             ASSERT_TRUE(set_mode(cache + "/quorvex/listings", 0777));
             ASSERT_TRUE(as_another_user(
                 [&] { return put_file(native(cache + "/quorvex/listings/" + key_file), their_list, 0666); }));
         },
         "cache", "Other users could write in the cache folder when Quorvex found it (its permissions were 0777):\n%1/quorvex\n",
         true},
        {"the seller's cache folder left open, holding a list others can change",
         [&](const QString& cache, const QString&) {
             ASSERT_TRUE(QDir().mkpath(cache + "/quorvex/listings"));
             ASSERT_TRUE(set_mode(cache + "/quorvex/listings", 0777));
             ASSERT_TRUE(put_file(native(cache + "/quorvex/listings/" + key_file), their_list, 0666));
         },
         "cache", "The cache folder\n%1/quorvex\nheld what you cannot have written"},
        {"a cache home of the seller's own", [](const QString&, const QString&) {}, "cache", ""},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        if (l.needs_other && !qv::test::can_play_another_user()) continue;  // needs a second user
        qv::test::TempSettings temp;
        QTemporaryDir shared, home;
        ASSERT_TRUE(set_mode(shared.path(), 01777));
        qv::test::ScopedEnv cache_env("XDG_CACHE_HOME", shared.path().toStdString()),
            home_env("HOME", home.path().toStdString());
        l.make(shared.path(), home.path());
        const QString cache_folder = shared.path() + "/quorvex/listings";
        const QString home_folder = home.path() + "/.quorvex/cache/listings";
        const Told told;

        const QString path = qv::manager::listings_cache_path("seller_one", "DE");
        const QString expected = (QString(l.used) == "home" ? home_folder : cache_folder) + "/" + key_file;
        EXPECT_EQ(path, expected);
        EXPECT_FALSE(qv::manager::_load_listings_cache(path)) << "no list of theirs is the seller's";
        EXPECT_EQ(mode_of(QFileInfo(path).path()), 0700u);
        const QString all = told.joined();
        if (QString(l.used) == "home") {
            const QString about = "The cache folder\n" + shared.path() + "/quorvex\n" + said(l.why, shared.path());
            EXPECT_TRUE(all.contains(about)) << all.toStdString();
            EXPECT_TRUE(all.contains("It keeps its cache in\n" + home_folder + "\ninstead.")) << all.toStdString();
            continue;
        }
        const QString kept = kept_aside(cache_folder, key_file);
        if (*l.why) {
            ASSERT_FALSE(kept.isEmpty());
            EXPECT_TRUE(all.contains(said(l.why, shared.path()))) << all.toStdString();
            EXPECT_TRUE(all.contains("listings/" + key_file + " (")) << all.toStdString();
            EXPECT_TRUE(all.contains("kept as:\n" + kept)) << all.toStdString();
        } else {
            EXPECT_TRUE(kept.isEmpty());
            EXPECT_TRUE(told.all().empty()) << all.toStdString();
        }
    }
}

// Without any cache folder of the seller's own, nothing is read from or
// written to a file: not in the working folder, not in theirs. The seller
// hears that their listings are not kept.
TEST(CacheFolder, WithoutAFolderOfTheSellersOwnNothingIsCached) {
    qv::test::TempSettings temp;
    QTemporaryDir shared, home, working;
    ASSERT_TRUE(set_mode(shared.path(), 0777));
    ASSERT_TRUE(set_mode(home.path(), 0777));
    qv::test::ScopedEnv cache_env("XDG_CACHE_HOME", shared.path().toStdString()),
        home_env("HOME", home.path().toStdString());
    const InFolder in(working.path());
    const Told told;
    EXPECT_TRUE(qv::manager::_listings_cache_dir().isEmpty());
    const QString path = qv::manager::listings_cache_path("seller_one", "DE");
    EXPECT_NE(path, qv::manager::listings_cache_path("seller_two", "DE")) << "one account's list is never another's";
    qv::manager::CacheSave save;
    save.path = path;
    save.key = "k";
    save.items = qv::manager::listings_from(Record::array({Record{{"itemId", "1"}}}));
    save.complete = true;
    EXPECT_FALSE(qv::manager::_save_listings_cache(save, 1.0));
    EXPECT_FALSE(qv::manager::_load_listings_cache(path));
    EXPECT_TRUE(entries(working.path()).isEmpty()) << entries(working.path()).join(",").toStdString();
    EXPECT_TRUE(entries(shared.path()).isEmpty()) << entries(shared.path()).join(",").toStdString();
    EXPECT_TRUE(told.joined().contains("are not kept from one start to the next")) << told.joined().toStdString();
}

// A settings folder whose way another user can change (a folder on it they
// may write in, not sticky, or one of theirs; a link of theirs) is not used:
// they could swap in a folder of theirs while the program runs, and later
// saves would land there. The start says so, the run keeps its settings in
// a new folder of the seller's own, and a link swapped in meanwhile changes
// nothing. Under a sticky shared folder the settings folder is used.
TEST(SettingsFolder, AFolderWhoseWayOthersCanChangeIsNotUsedAndASwapChangesNothing) {
    struct Way {
        const char* name;
        // Makes the way: XDG_CONFIG_HOME is `parent/config`, the settings
        // folder `parent/config/tavrenor` (made by the start).
        std::function<void(const QString& parent)> make;
        const char* why;  // what the seller is told ("%1": the parent); empty: it is used
        bool needs_other = false;
        // What makes it the seller's again ("%1": the parent): the command
        // for a folder of theirs, else a folder of their own for the settings.
        const char* fix = "set XDG_CONFIG_HOME to a folder of your own";
    };
    const Way ways[] = {
        {"a folder on the way that others can write in",
         [](const QString& parent) {
             ASSERT_TRUE(QDir().mkpath(parent + "/config/tavrenor"));
             ASSERT_TRUE(set_mode(parent + "/config/tavrenor", 0700));
             ASSERT_TRUE(set_mode(parent + "/config", 0777));
         },
         "is reached through\n%1/config\nwhich lets other users replace what is in it", false,
         "from one start to the next, run:\nchmod g-w,o-w '%1/config'\nthen start Quorvex again."},
        {"a folder on the way of another user",
         [](const QString& parent) {
             ASSERT_TRUE(QDir().mkpath(parent + "/config/tavrenor"));
             ASSERT_EQ(::chown(QFile::encodeName(parent + "/config").constData(), kNobody, kNobody), 0);
         },
         "is reached through\n%1/config\nwhich belongs to another user", true},
        {"a link another user made on the way",
         [](const QString& parent) {
             ASSERT_TRUE(QDir().mkpath(parent + "/real"));
             ASSERT_TRUE(set_mode(parent, 01777));
             ASSERT_TRUE(as_another_user(
                 [&] { return ::symlink(native(parent + "/real").c_str(), native(parent + "/config").c_str()) == 0; }));
         },
         "is reached through\n%1/config\nwhich is a link another user made", true},
        {"a sticky shared folder on the way",
         [](const QString& parent) {
             ASSERT_TRUE(QDir().mkpath(parent + "/config"));
             ASSERT_TRUE(set_mode(parent + "/config", 01777));
         },
         ""},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        if (w.needs_other && !qv::test::can_play_another_user()) continue;  // needs a second user
        qv::test::TempSettings temp;
        QTemporaryDir parent, theirs;
        ASSERT_TRUE(set_mode(parent.path(), 0755));
        w.make(parent.path());
        qv::test::ScopedEnv xdg("XDG_CONFIG_HOME", (parent.path() + "/config").toStdString());
        const QString named = parent.path() + "/config/tavrenor";
        const Start s = start();
        ASSERT_TRUE(settings::update([](Record& cfg) { cfg["location"] = "Delft"; }));
        if (!*w.why) {
            EXPECT_TRUE(s.told.isEmpty()) << s.told.join("|").toStdString();
            EXPECT_EQ(utils::user_config_dir(), named);
            EXPECT_TRUE(text_of(named + "/config.json").contains("Delft"));
            continue;
        }
        ASSERT_EQ(s.told.size(), 1);
        const QString in_use = utils::user_config_dir();
        EXPECT_NE(in_use, named);
        EXPECT_TRUE(s.told[0].startsWith("Your settings folder\n" + named + "\n" + said(w.why, parent.path()) +
                                         ", so Quorvex does not use it"))
            << s.told[0].toStdString();
        EXPECT_TRUE(s.told[0].contains("a new folder of your own:\n" + in_use)) << s.told[0].toStdString();
        EXPECT_EQ(owner_of(in_use), ::geteuid());
        EXPECT_EQ(mode_of(in_use), 0700u);
        EXPECT_TRUE(text_of(in_use + "/config.json").contains("Delft"));
        EXPECT_FALSE(QFileInfo::exists(named + "/config.json")) << "nothing written where it was not told";
        EXPECT_TRUE(s.told[0].contains(said(w.fix, parent.path()))) << s.told[0].toStdString();
        EXPECT_FALSE(s.told[0].contains("removed")) << "never advice to remove the seller's settings";
        if (QString(w.name).contains("others can write in") && qv::test::can_play_another_user()) {
            // Another user swaps a link to a folder of theirs in while the program runs.
            ASSERT_TRUE(set_mode(theirs.path(), 0777));
            ASSERT_TRUE(as_another_user([&] {
                return ::rename(native(named).c_str(), native(named + ".old").c_str()) == 0 &&
                       ::symlink(native(theirs.path()).c_str(), native(named).c_str()) == 0;
            }));
            ASSERT_TRUE(settings::update([](Record& cfg) { cfg["location"] = "Utrecht"; }));
            EXPECT_TRUE(text_of(in_use + "/config.json").contains("Utrecht"));
            EXPECT_TRUE(entries(theirs.path()).isEmpty()) << entries(theirs.path()).join(",").toStdString();
        }
        QDir(in_use).removeRecursively();
    }
}

// Another user who can write in the settings folder's parent swaps a link to
// another folder of the seller's in and out while the program starts, again
// and again: the start never acts on that folder (narrows it, renames a
// file in it, writes settings into it).
TEST(SettingsFolder, AStartRacingAnotherUsersSwapsNeverTouchesAnotherFolderOfTheSellers) {
    if (!qv::test::can_play_another_user()) GTEST_SKIP() << "needs a second user: run as root to play both";
    qv::test::TempSettings temp;
    QTemporaryDir parent, documents;
    ASSERT_TRUE(set_mode(parent.path(), 0777));
    ASSERT_TRUE(set_mode(documents.path(), 0755));
    ASSERT_TRUE(put_file(native(documents.filePath("letter.txt")), "the seller's", 0644));
    ASSERT_TRUE(put_file(native(documents.filePath("open.txt")), "open", 0666));
    qv::test::ScopedEnv xdg("XDG_CONFIG_HOME", parent.path().toStdString());
    const std::string named = native(parent.path() + "/tavrenor"), target = native(documents.path());
    const pid_t swapper = ::fork();
    if (swapper == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(99);
        const std::string moved = named + ".moved";
        for (;;) {
            // Whatever the seller's start made at the name goes; their link comes.
            (void)::rename(named.c_str(), moved.c_str());
            (void)::symlink(target.c_str(), named.c_str());
            ::usleep(300);
            (void)::unlink(named.c_str());
        }
    }
    ASSERT_GT(swapper, 0);
    for (int i = 0; i < 60; ++i) {
        const Start s = start();
        (void)settings::update([i](Record& cfg) { cfg["n"] = i; });
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    EXPECT_EQ(entries(documents.path()), QStringList({"letter.txt", "open.txt"}));
    EXPECT_EQ(mode_of(documents.path()), 0755u);
    EXPECT_EQ(mode_of(documents.filePath("open.txt")), 0666u);
    QDir(utils::user_config_dir()).removeRecursively();
}

// A settings folder that was the seller's alone at the start and is open to
// others later in the run is looked at again before the next save, and what
// was found is told, not silently left or taken.
TEST(SettingsFolder, AFolderOpenedDuringTheRunIsLookedAtAgainAndTold) {
    qv::test::TempSettings temp;
    const Start s = start();
    ASSERT_TRUE(s.told.isEmpty());
    ASSERT_TRUE(settings::update([](Record& cfg) { cfg["location"] = "Delft"; }));
    const QString dir = temp.config_dir();
    ASSERT_TRUE(set_mode(dir, 0777));
    ASSERT_TRUE(put_file(native(dir + "/guidance.json"), R"({"enabled": true})", 0666));
    const Told told;
    ASSERT_TRUE(settings::update([](Record& cfg) { cfg["site"] = "DE"; }));
    EXPECT_EQ(mode_of(dir), 0700u);
    const QString kept = kept_aside(dir, "guidance.json");
    ASSERT_FALSE(kept.isEmpty());
    ASSERT_EQ(told.all().size(), 1u) << told.joined().toStdString();
    EXPECT_TRUE(told.all()[0].second.contains("Other users could write in your settings folder")) << told.joined().toStdString();
    EXPECT_TRUE(told.all()[0].second.contains("guidance.json (other users could write in it), kept as:\n" + kept));
    EXPECT_EQ(settings::load(), (Record{{"location", "Delft"}, {"site", "DE"}}));
}

// The folder of a run whose settings folder is not used is made only where
// no one else can move it away and put one of theirs in its place: never at
// a fixed name, and not in a $TMPDIR others can change or the seller cannot
// write in. The start says where it is; a $TMPDIR passed over is told.
TEST(SettingsStandIn, IsMadeOnlyWhereNoOneElseCanMoveIt) {
    struct Temp {
        const char* name;
        std::function<QString(const QTemporaryDir& dir)> make;  // the TMPDIR
        const char* why;  // said of it; empty: it is used
    };
    qv::test::SmallDisk disk(64 * 1024);
    const Temp temps[] = {
        {"a temporary folder others can write in (not sticky)",
         [](const QTemporaryDir& d) {
             EXPECT_TRUE(set_mode(d.path(), 0777));
             return d.path();
         },
         "lets other users replace what is in it"},
        {"a temporary folder that does not exist", [](const QTemporaryDir& d) { return d.path() + "/gone"; },
         "does not exist"},
        {"a temporary folder on a read-only disk",
         [&disk](const QTemporaryDir&) {
             if (!disk.mounted()) return QString();
             disk.make_read_only();
             return disk.path();
         },
         ""},
        {"a sticky temporary folder",
         [](const QTemporaryDir& d) {
             EXPECT_TRUE(set_mode(d.path(), 01777));
             return d.path();
         },
         ""},
    };
    for (const Temp& t : temps) {
        SCOPED_TRACE(t.name);
        qv::test::TempSettings temp;
        QTemporaryDir parent, tmp;
        const QString tmpdir = t.make(tmp);
        if (tmpdir.isEmpty()) continue;  // no disk of its own can be mounted here
        ASSERT_TRUE(set_mode(parent.path(), 0777));  // the settings folder's way: not used
        qv::test::ScopedEnv xdg("XDG_CONFIG_HOME", parent.path().toStdString()),
            tmp_env("TMPDIR", tmpdir.toStdString());
        const Told told;
        const Start s = start();
        const QString in_use = utils::user_config_dir();
        ASSERT_EQ(s.told.size(), 1);
        EXPECT_TRUE(s.told[0].contains("a new folder of your own:\n" + in_use)) << s.told[0].toStdString();
        EXPECT_EQ(owner_of(in_use), ::geteuid());
        EXPECT_EQ(mode_of(in_use), 0700u);
        EXPECT_FALSE(in_use.endsWith("unavailable"));
        const bool in_tmpdir = in_use.startsWith(tmpdir + "/tavrenor-");
        EXPECT_TRUE(in_tmpdir || in_use.startsWith("/tmp/tavrenor-")) << in_use.toStdString();
        if (*t.why) {
            EXPECT_FALSE(in_tmpdir);
            EXPECT_TRUE(told.joined().contains("The temporary folder\n" + tmpdir + "\n" + t.why)) << told.joined().toStdString();
            EXPECT_EQ(qv::own_temp_folder(), "/tmp");
        }
        ASSERT_TRUE(settings::update([](Record& cfg) { cfg["location"] = "Delft"; }));
        EXPECT_TRUE(text_of(in_use + "/config.json").contains("Delft"));
        QDir(in_use).removeRecursively();
    }
}

namespace outside_tests {

// Set in the copy of this test program that runs with a /tmp of its own.
constexpr const char* kWithoutTemp = "QV_TEST_WITHOUT_OWN_TEMP";

}  // namespace outside_tests

// With no folder of the seller's own for this run's settings anywhere (the
// named one is not used, and the temporary folder is open to everyone), the
// start says so and every save is refused with that reason and what to do,
// never "try again in a moment", and nothing is written at any fixed name.
// Played in a copy of this program with a /tmp of its own (a mount
// namespace), so it needs root and unshare.
TEST(SettingsStandIn, WithNoFolderOfTheSellersOwnEverySaveIsRefusedAndToldWhy) {
    if (qEnvironmentVariableIsSet(kWithoutTemp)) {
        qv::test::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt), tmp_env("TMPDIR", std::nullopt);
        qv::test::ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/config");
        ASSERT_TRUE(QDir().mkpath("/tmp/config"));
        const Start s = start();
        ASSERT_EQ(s.told.size(), 1);
        EXPECT_TRUE(s.told[0].contains("No folder of your own could be made for this run's settings either"))
            << s.told[0].toStdString();
        EXPECT_TRUE(utils::settings_folder_unavailable());
        EXPECT_TRUE(settings::load().empty());
        EXPECT_FALSE(settings::update([](Record& cfg) { cfg["location"] = "Delft"; }));
        const settings::SaveRefusal refusal = settings::last_save_refusal();
        EXPECT_EQ(refusal.kind, settings::Refusal::NoFolder);
        EXPECT_TRUE(refusal.why.contains("no folder of your own could be made")) << refusal.why.toStdString();
        const QString message = settings::not_saved_message(refusal);
        EXPECT_FALSE(message.contains("Try again in a moment")) << message.toStdString();
        EXPECT_TRUE(message.contains("Set TMPDIR or XDG_CONFIG_HOME to a folder of your own")) << message.toStdString();
        EXPECT_THROW(utils::update_merged([](Record& cfg) { cfg["site"] = "DE"; }), std::system_error);
        EXPECT_EQ(entries("/tmp"), QStringList({"config"}));
        EXPECT_TRUE(entries("/tmp/config").isEmpty());
        return;
    }
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (::geteuid() != 0 || unshare.isEmpty() || std::system((unshare + " --mount true 2>/dev/null").toLocal8Bit()) != 0)
        GTEST_SKIP() << "needs root and unshare for a /tmp of its own";
    // The program runs again from the descriptor opened before /tmp is
    // covered: a build under /tmp would be hidden by the mount.
    const std::string self = QFile::symLinkTarget("/proc/self/exe").toStdString();
    const std::string command =
        unshare.toStdString() +
        " --mount sh -c 'exec 3<\"$0\" || exit 1; mount -t tmpfs -o mode=0777 none /tmp || exit 77; exec /proc/self/fd/3 "
        "--gtest_filter=SettingsStandIn.WithNoFolderOfTheSellersOwnEverySaveIsRefusedAndToldWhy' '" +
        self + "' 2>&1";
    qv::test::ScopedEnv marker(kWithoutTemp, "1");
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buf[4096];
    while (const size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
    const int status = ::pclose(pipe);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no /tmp of its own can be mounted here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
}
