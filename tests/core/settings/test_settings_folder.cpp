// The settings folder as another user of the computer could leave it: open to
// them, theirs, a link of theirs, or holding their files. Nothing they could
// have put there is used: the start sets it aside and says what it found and
// where it went, a folder of theirs is not used at all, and every reader of a
// file of the settings folder refuses what is not the seller's alone. The
// other user is played by "nobody" in a child process where the tests run as
// root; elsewhere those cases skip.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "accounts/accounts.h"
#include "ai/category_tree.h"
#include "base/local_file.h"
#include "manager/image_log.h"
#include "server/server_client.h"
#include "settings/config.h"
#include "settings/settings_folder.h"
#include "start/first_batch.h"
#include "settings_start.h"
#include "support/fixtures.h"

using qv::Record;
namespace settings = qv::settings;
namespace utils = qv::utils;

namespace folder_tests {

using namespace settings_start;

// What another user's settings would send the seller's requests to, and under which token.
const char* const kTheirServer = "http://127.0.0.1:9/theirs";
const std::string kTheirToken = "a77ac0de" + std::string(56, 'e');

// Made before any child is: a child of this program does raw calls only.
const std::string& their_settings() {
    static const std::string text =
        Record{{"server", {{"base_url", kTheirServer}, {"timeout_seconds", 5}}}, {"location", "Theirs"}}.dump();
    return text;
}

}  // namespace folder_tests

using namespace folder_tests;

// The seller's settings folder, open to another user as it was found (to
// everyone, or to a group they are in), holds the settings and the client
// token that user put there. The start says what it found and where it went;
// neither is used: requests go to no server of theirs and under no token of
// theirs, and the settings start afresh. Their files are kept as they were.
TEST(SettingsFolder, WhatAnotherUserPutInTheOpenFolderIsSetAsideAndNotUsed) {
    if (!qv::test::can_play_another_user()) GTEST_SKIP() << "needs a second user: run as root to play both";
    struct Opening {
        const char* name;
        mode_t mode;
        gid_t group;  // the folder's group; the other user is in it
    };
    const Opening openings[] = {{"open to everyone", 0777, 0}, {"open to a group the other user is in", 0770, kNobody}};
    const std::string& theirs = their_settings();
    for (const Opening& o : openings) {
        SCOPED_TRACE(o.name);
        qv::test::TempSettings temp;
        const QString dir = temp.config_dir();
        ASSERT_TRUE(QDir().mkpath(dir));
        // The root of the test's folders lets the other user through to it.
        ASSERT_EQ(::chmod(QFile::encodeName(temp.root()).constData(), 0755), 0);
        ASSERT_EQ(::chown(QFile::encodeName(dir).constData(), ::geteuid(), o.group), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), o.mode), 0);
        const std::string config = native(temp.config_file()), token = native(dir + "/client_token");
        ASSERT_TRUE(as_another_user([&] {
            return put_file(config, theirs, 0644) && put_file(token, kTheirToken, 0644);
        }));

        const Start s = start();
        EXPECT_EQ(mode_of(dir), 0700u) << "made the seller's alone";
        const QString kept_config = kept_aside(dir, "config.json"), kept_token = kept_aside(dir, "client_token");
        ASSERT_FALSE(kept_config.isEmpty());
        ASSERT_FALSE(kept_token.isEmpty());
        EXPECT_EQ(owner_of(kept_config), kNobody);
        EXPECT_EQ(text_of(kept_config).toStdString(), their_settings()) << "kept as it was";
        ASSERT_EQ(s.told.size(), 1);
        const QString& told = s.told[0];
        for (const QString& part :
             {QString("Other users could write in your settings folder"), QString("(its permissions were 0%1)").arg(o.mode, 0, 8),
              dir, "config.json (a file of another user), kept as:\n" + kept_config,
              "client_token (a file of another user), kept as:\n" + kept_token, QString("Your settings start afresh.")})
            EXPECT_TRUE(told.contains(part)) << part.toStdString() << "\n---\n" << told.toStdString();
        EXPECT_EQ(s.report.notice(), told);

        EXPECT_TRUE(settings::load().empty());
        // What would go to the server: not theirs.
        EXPECT_NE(qv::api::ServerConfig::from_config().base_url, kTheirServer);
        EXPECT_NE(qv::api::client_token(), kTheirToken);
        EXPECT_EQ(qv::api::client_token().size(), 64u);
        EXPECT_TRUE(start().told.isEmpty()) << "told once";
    }
}

// XDG_CONFIG_HOME in a shared folder, where another user got to the name of
// the settings folder first: their own folder, open to everyone; a link of
// theirs to a folder of the seller's; the seller's own link to a folder of
// theirs. None is used: nothing in it is read, nothing is written there (nor
// is the seller's folder made 0700 through their link), and the settings of
// this run live in a new folder of the seller's own, as the start says. The
// seller's own link to a folder of the seller's stays the settings folder,
// used as it stands: what the link leads to is not narrowed.
TEST(SettingsFolder, ASettingsFolderOfAnotherUserOrTheirLinkIsNotUsed) {
    if (!qv::test::can_play_another_user()) GTEST_SKIP() << "needs a second user: run as root to play both";
    struct Case {
        const char* name;
        // Makes the folder's name in `shared`; `documents` is a folder of the
        // seller's, `theirs` one of the other user's, open to everyone.
        std::function<bool(const std::string& shared, const std::string& documents, const std::string& theirs)> make;
        const char* why;  // empty: it is used
    };
    (void)their_settings();
    const Case cases[] = {
        {"a folder of another user, open to everyone",
         [](const std::string& shared, const std::string&, const std::string&) {
             return as_another_user([&] {
                 const std::string dir = shared + "/tavrenor";
                 return ::mkdir(dir.c_str(), 0777) == 0 && ::chmod(dir.c_str(), 0777) == 0 &&
                        put_file(dir + "/config.json", their_settings(), 0666);
             });
         },
         "belongs to another user"},
        {"a link another user made to a folder of the seller's",
         [](const std::string& shared, const std::string& documents, const std::string&) {
             return as_another_user([&] { return ::symlink(documents.c_str(), (shared + "/tavrenor").c_str()) == 0; });
         },
         "is a link another user made"},
        {"the seller's own link to a folder of another user",
         [](const std::string& shared, const std::string&, const std::string& theirs) {
             return ::symlink(theirs.c_str(), (shared + "/tavrenor").c_str()) == 0;
         },
         "is a link to a folder of another user"},
        {"the seller's own link to a folder of the seller's",
         [](const std::string& shared, const std::string& documents, const std::string&) {
             return ::symlink(documents.c_str(), (shared + "/tavrenor").c_str()) == 0;
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir shared, documents, their_parent;
        ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(documents.path()).constData(), 0755), 0);
        ASSERT_TRUE(put_file(native(documents.filePath("letter.txt")), "the seller's", 0644));
        ASSERT_EQ(::chmod(QFile::encodeName(their_parent.path()).constData(), 0777), 0);
        const std::string theirs = native(their_parent.filePath("theirs"));
        ASSERT_TRUE(as_another_user([&] {
            return ::mkdir(theirs.c_str(), 0777) == 0 && put_file(theirs + "/config.json", their_settings(), 0666);
        }));
        qv::test::TempSettings temp;  // the rest of the environment
        qv::test::ScopedEnv xdg("XDG_CONFIG_HOME", shared.path().toStdString());
        const QString named = shared.path() + "/tavrenor";
        ASSERT_TRUE(c.make(native(shared.path()), native(documents.path()), theirs));
        const QStringList documents_before = entries(documents.path());
        const QStringList theirs_before = entries(QFile::decodeName(theirs.c_str()));

        const Start s = start();
        ASSERT_TRUE(settings::update([](Record& cfg) { cfg["location"] = "Delft"; }));
        if (!*c.why) {
            EXPECT_TRUE(s.told.isEmpty()) << s.told.join("|").toStdString();
            EXPECT_EQ(utils::user_config_dir(), named);
            EXPECT_EQ(text_of(documents.filePath("config.json")).contains("Delft"), true);
            EXPECT_EQ(mode_of(documents.path()), 0755u) << "what the seller's link leads to is never changed";
            continue;
        }
        ASSERT_EQ(s.told.size(), 1);
        const QString in_use = utils::user_config_dir();
        EXPECT_NE(in_use, named);
        for (const QString& part : {"Your settings folder\n" + named + "\n" + c.why,
                                    QString("so Quorvex does not use it"), "a new folder of your own:\n" + in_use,
                                    QString("XDG_CONFIG_HOME")})
            EXPECT_TRUE(s.told[0].contains(part)) << part.toStdString() << "\n---\n" << s.told[0].toStdString();
        // The settings of this run are the seller's alone, and fresh.
        EXPECT_EQ(owner_of(in_use), ::geteuid());
        EXPECT_EQ(mode_of(in_use), 0700u);
        EXPECT_EQ(settings::load(), (Record{{"location", "Delft"}}));
        EXPECT_TRUE(text_of(in_use + "/config.json").contains("Delft"));
        EXPECT_NE(qv::api::ServerConfig::from_config().base_url, kTheirServer);
        // Nothing of theirs or of the seller's elsewhere changed.
        EXPECT_EQ(entries(documents.path()), documents_before);
        EXPECT_EQ(mode_of(documents.path()), 0755u) << "not made 0700 through their link";
        EXPECT_EQ(entries(QFile::decodeName(theirs.c_str())), theirs_before);
        EXPECT_EQ(mode_of(QFile::decodeName(theirs.c_str())), 0777u);
        EXPECT_EQ(text_of(QFile::decodeName(theirs.c_str()) + "/config.json").toStdString(), their_settings());
        // Each start says it again, and goes on in the same folder of the seller's own.
        const Start again = start();
        EXPECT_EQ(again.told.size(), 1u);
        EXPECT_EQ(utils::user_config_dir(), in_use);
        QDir(in_use).removeRecursively();
    }
}

// Everything in a settings folder of the seller's own is looked at at the
// start, down into its folders: what another user owns, a link another user
// made, a file other users can write in, and the seller's own link to what
// another user owns or others can write in are set aside and named; the
// seller's own files and links stay, and a folder of the seller's that others
// could write in is made the seller's alone.
TEST(SettingsFolder, EveryEntryTheSellerCannotHaveWrittenIsSetAsideAtTheStart) {
    const bool other = qv::test::can_play_another_user();
    qv::test::TempSettings temp;
    QTemporaryDir outside;
    const QString dir = temp.config_dir();
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0700), 0);
    struct Entry {
        const char* name;
        std::function<void(const QString& path)> make;
        const char* why;  // empty: it stays
        bool needs_other = false;
    };
    const auto theirs = [](const QString& path) { ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), kNobody, kNobody), 0); };
    const QString own_target = outside.filePath("own.json"), their_target = outside.filePath("their.json");
    ASSERT_TRUE(put_file(native(own_target), "{\"enabled\": true}", 0600));
    ASSERT_TRUE(put_file(native(their_target), "{\"enabled\": true}", 0644));
    if (other) theirs(their_target);
    const Entry table[] = {
        {"config.json",
         [&](const QString& p) {
             ASSERT_TRUE(put_file(native(p), their_settings(), 0644));
             theirs(p);
         },
         "a file of another user", true},
        {"accounts_index.json",
         [&](const QString& p) {
             ASSERT_TRUE(QFile::link(own_target, p));
             theirs(p);
         },
         "a link another user made", true},
        {"config_seller_two.json", [](const QString& p) { ASSERT_TRUE(put_file(native(p), "{}", 0666)); },
         "other users could write in it"},
        {"guidance.json", [&](const QString& p) { ASSERT_TRUE(QFile::link(their_target, p)); },
         "a link to a file of another user", true},
        {"category_tree_DE.json",
         [&](const QString& p) {
             const QString open_target = outside.filePath("open.json");
             ASSERT_TRUE(put_file(native(open_target), "[]", 0666));
             ASSERT_TRUE(QFile::link(open_target, p));
         },
         "a link to a file other users can write in"},
        {"category_tree_NL.json", [&](const QString& p) { ASSERT_TRUE(QFile::link(own_target, p)); }, ""},
        {"client_token", [](const QString& p) { ASSERT_TRUE(put_file(native(p), std::string(64, 'b'), 0644)); }, ""},
        {"varistack_cache",
         [&](const QString& p) {
             ASSERT_TRUE(QDir().mkpath(p));
             ASSERT_TRUE(put_file(native(p + "/img_0.jpg"), "picture", 0644));
             theirs(p + "/img_0.jpg");
             theirs(p);
         },
         "a folder of another user", true},
        {"logs",
         [&](const QString& p) {
             ASSERT_TRUE(QDir().mkpath(p));
             ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), 0777), 0);
             ASSERT_TRUE(put_file(native(p + "/image_download.log"), "line\n", 0666));
             ASSERT_TRUE(put_file(native(p + "/image_download.log.1"), "line\n", 0600));
         },
         ""},
    };
    QStringList aside_names;
    for (const Entry& e : table) {
        if (e.needs_other && !other) continue;
        e.make(dir + "/" + e.name);
        if (*e.why) aside_names << e.name;
    }
    aside_names << "logs/image_download.log";

    const Start s = start();
    ASSERT_EQ(s.told.size(), 1);
    const QString& told = s.told[0];
    EXPECT_FALSE(told.contains("Other users could write in your settings folder")) << "it was the seller's alone";
    for (const Entry& e : table) {
        SCOPED_TRACE(e.name);
        if (e.needs_other && !other) continue;
        const QString path = dir + "/" + e.name;
        const QString kept = kept_aside(dir, e.name);
        if (!*e.why) {
            EXPECT_TRUE(kept.isEmpty());
            EXPECT_NE(qv::test::kind_at(path), '-') << "the seller's own stays";
            EXPECT_FALSE(told.contains(QString(e.name) + " (")) << told.toStdString();
            continue;
        }
        ASSERT_FALSE(kept.isEmpty());
        EXPECT_EQ(qv::test::kind_at(path), '-');
        EXPECT_TRUE(told.contains(QString("%1 (%2), kept as:\n%3").arg(e.name, e.why, kept))) << told.toStdString();
    }
    EXPECT_EQ(mode_of(dir + "/logs"), 0700u) << "the seller's own folder, made theirs alone";
    const QString kept_log = kept_aside(dir + "/logs", "image_download.log");
    ASSERT_FALSE(kept_log.isEmpty());
    EXPECT_TRUE(told.contains("logs/image_download.log (other users could write in it), kept as:\n" + kept_log));
    EXPECT_EQ(qv::test::kind_at(dir + "/logs/image_download.log.1"), 'f');
    EXPECT_EQ(told.contains("Your settings start afresh."), other);
    EXPECT_TRUE(start().told.isEmpty()) << "told once: what was set aside is not looked at again";
}

// The seller's own links in the settings folder to folders elsewhere (the
// picture cache moved to a larger disk): one to a folder of the seller's
// alone is used as it stands, never narrowed nor looked into, whatever it
// holds; one to a folder others may write in, or to another user's, is
// set aside (the link, never what it leads to) with the command that makes
// the folder the seller's alone where it is theirs. What the links lead to
// is as it was.
TEST(SettingsFolder, TheSellersOwnLinksInTheFolderAreUsedAsTheyStandOrSetAsideNeverFollowedToChange) {
    struct Link {
        const char* name;
        mode_t mode;     // of the folder it leads to
        bool theirs;     // another user's folder
        const char* why;  // empty: it stays
        bool fix;         // the command is told
    };
    const Link links[] = {
        {"a folder of the seller's alone, holding what others could write in", 0755, false, "", false},
        {"a folder of the seller's that others may write in", 0777, false, "a link to a folder other users can write in",
         true},
        {"a folder of another user", 0755, true, "a link to a folder of another user", false},
    };
    for (const Link& l : links) {
        SCOPED_TRACE(l.name);
        if (l.theirs && !qv::test::can_play_another_user()) continue;  // needs a second user
        qv::test::TempSettings temp;
        QTemporaryDir disk;
        const QString dir = temp.config_dir(), target = disk.filePath("pictures");
        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_TRUE(QDir().mkpath(target + "/deeper"));
        ASSERT_TRUE(put_file(native(target + "/img_1.jpg"), "picture", 0666));
        ASSERT_EQ(::chmod(QFile::encodeName(target + "/deeper").constData(), 0777), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), l.mode), 0);
        if (l.theirs) {
            ASSERT_EQ(::chown(QFile::encodeName(target).constData(), kNobody, kNobody), 0);
        }
        ASSERT_TRUE(QFile::link(target, dir + "/varistack_cache"));

        const Start s = start();
        EXPECT_EQ(mode_of(target), l.mode);
        EXPECT_EQ(mode_of(target + "/deeper"), 0777u);
        EXPECT_EQ(entries(target), QStringList({"deeper", "img_1.jpg"}));
        const QString kept = kept_aside(dir, "varistack_cache");
        if (!*l.why) {
            EXPECT_TRUE(s.told.isEmpty()) << s.told.join("|").toStdString();
            EXPECT_EQ(qv::test::kind_at(dir + "/varistack_cache"), 'l');
            continue;
        }
        ASSERT_FALSE(kept.isEmpty());
        ASSERT_EQ(s.told.size(), 1);
        EXPECT_TRUE(s.told[0].contains(QString("varistack_cache (%1), kept as:\n%2").arg(l.why, kept)))
            << s.told[0].toStdString();
        EXPECT_EQ(s.told[0].contains("To use it again, run:\nchmod g-w,o-w '" + target + "'\nthen give the link its name back."),
                  l.fix)
            << s.told[0].toStdString();
    }
}

// Found during a run (a file the start could not move, or one put there
// since by someone who may), a file of the settings folder that is not the
// seller's alone is never read: every reader of the folder's files takes it
// for no file of theirs, as it takes a file it cannot read. The seller's own
// file is read by each.
TEST(SettingsFolder, EveryReaderOfTheFolderTakesOnlyTheSellersPrivateFiles) {
    struct Reader {
        const char* file;
        std::string text;  // what the file holds: something the reader would use
        std::function<bool()> used;
    };
    const std::string token(64, 'c');
    const Reader readers[] = {
        {"config.json", their_settings(), [] { return settings::load().contains("location"); }},
        {"config.json", their_settings(),
         [] { return qv::api::ServerConfig::from_config().base_url == kTheirServer; }},
        {"accounts_index.json", R"([{"username": "theirs", "site": "NL"}])",
         [] { return !qv::logic::_load_accounts_index().empty(); }},
        {"config_theirs.json", R"({"server": {"ebay_user": "theirs"}})",
         [] { return !qv::logic::_read_json_file(qv::logic::account_config_path("theirs")).empty(); }},
        {"guidance.json", R"({"enabled": true})", [] { return qv::logic::guidance_enabled(); }},
        {"category_tree_NL.json", R"([{"id": "1", "name": "Theirs", "path": "Theirs"}])",
         [] { return qv::ai::load_local_tree("NL").has_value(); }},
        {"client_token", token, [token] { return qv::api::client_token() == token; }},
    };
    struct Variant {
        const char* name;
        std::function<void(const QString& path, const std::string& text, const QString& elsewhere)> make;
        bool used;
        bool needs_other = false;
    };
    const Variant variants[] = {
        {"the seller's own file",
         [](const QString& p, const std::string& t, const QString&) { ASSERT_TRUE(put_file(native(p), t, 0600)); }, true},
        {"the seller's own link to the seller's own file",
         [](const QString& p, const std::string& t, const QString& elsewhere) {
             ASSERT_TRUE(put_file(native(elsewhere), t, 0600));
             ASSERT_TRUE(QFile::link(elsewhere, p));
         },
         true},
        {"a file other users can write in",
         [](const QString& p, const std::string& t, const QString&) { ASSERT_TRUE(put_file(native(p), t, 0666)); }, false},
        {"a file of another user",
         [](const QString& p, const std::string& t, const QString&) {
             ASSERT_TRUE(put_file(native(p), t, 0600));
             ASSERT_EQ(::chown(QFile::encodeName(p).constData(), kNobody, kNobody), 0);
         },
         false, true},
        {"a link another user made",
         [](const QString& p, const std::string& t, const QString& elsewhere) {
             ASSERT_TRUE(put_file(native(elsewhere), t, 0600));
             ASSERT_TRUE(QFile::link(elsewhere, p));
             ASSERT_EQ(::lchown(QFile::encodeName(p).constData(), kNobody, kNobody), 0);
         },
         false, true},
    };
    for (const Variant& v : variants) {
        if (v.needs_other && !qv::test::can_play_another_user()) continue;  // needs a second user
        for (const Reader& r : readers) {
            SCOPED_TRACE(std::string(v.name) + ": " + r.file);
            qv::test::TempSettings temp;
            QTemporaryDir elsewhere;
            const QString dir = utils::ensure_user_config_dir();
            ASSERT_EQ(dir, temp.config_dir());
            v.make(dir + "/" + r.file, r.text, elsewhere.filePath(r.file));
            EXPECT_EQ(r.used(), v.used);
        }
    }
}

// The settings folder that is not there yet is made the seller's alone, and
// one of the seller's that only others could read is tightened without a
// word: nothing in it can have come from them.
TEST(SettingsFolder, AFolderNoOneElseCouldWriteInIsUsedWithoutAWord) {
    qv::test::TempSettings temp;
    Start s = start();
    EXPECT_TRUE(s.told.isEmpty());
    EXPECT_EQ(mode_of(temp.config_dir()), 0700u);
    ASSERT_TRUE(settings::update([](Record& cfg) { cfg["location"] = "Delft"; }));
    ASSERT_EQ(::chmod(QFile::encodeName(temp.config_dir()).constData(), 0755), 0);
    ASSERT_TRUE(put_file(native(temp.config_dir() + "/guidance.json"), R"({"enabled": true})", 0644));
    s = start();
    EXPECT_TRUE(s.told.isEmpty()) << s.told.join("|").toStdString();
    EXPECT_EQ(mode_of(temp.config_dir()), 0700u);
    EXPECT_EQ(settings::load()["location"], "Delft");
    EXPECT_TRUE(qv::logic::guidance_enabled());
}

// The picture-download log of the settings folder is the seller's alone: made
// readable by the seller only, and one that is another user's, or that other
// users can write in, is replaced by a new log, never appended to (what was
// written into it would be theirs to read or change).
TEST(SettingsFolder, TheLogIsMadeTheSellersAloneAndNeverAppendedToAnotherUsersFile) {
    struct Found {
        const char* name;
        std::function<void(const QString& path)> make;  // empty: no log yet
        bool needs_other = false;
    };
    const Found found[] = {
        {"no log yet", {}},
        {"a log other users can write in",
         [](const QString& p) { ASSERT_TRUE(put_file(native(p), "their line\n", 0666)); }},
        {"a log of another user",
         [](const QString& p) {
             ASSERT_TRUE(put_file(native(p), "their line\n", 0644));
             ASSERT_EQ(::chown(QFile::encodeName(p).constData(), kNobody, kNobody), 0);
         },
         true},
    };
    for (const Found& f : found) {
        SCOPED_TRACE(f.name);
        if (f.needs_other && !qv::test::can_play_another_user()) continue;  // needs a second user
        qv::test::TempSettings temp;
        const QString path = qv::manager::ImageLog::path();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        if (f.make) f.make(path);
        qv::manager::_setup_image_logger().warning("download failed");
        EXPECT_EQ(owner_of(path), ::geteuid());
        EXPECT_EQ(mode_of(path), 0600u);
        const QString text = text_of(path);
        EXPECT_TRUE(text.contains("download failed")) << text.toStdString();
        EXPECT_FALSE(text.contains("their line")) << text.toStdString();
    }
}
