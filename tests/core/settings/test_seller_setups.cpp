// The seller's own everyday setups, as a seller who is not root meets them:
// umask 022 or 002 with a private group, a group shared with another
// account, a home owned by root, links in the settings folder to folders of
// theirs elsewhere or through a folder anyone can write in, and root itself.
// Each start either uses the settings folder as the seller's own or refuses
// it with the folder that is open and the one command that closes it (which,
// run, makes the next start use it), or the folder that cannot be made and
// why; nothing outside the program's own folders changes, modes and names
// compared before and after. The seller and the other user are played by
// accounts of the tests' own (support/test_accounts.h) in a copy of this
// program, where the tests run as root; elsewhere these cases skip.

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/own_place.h"
#include "settings/config.h"
#include "settings/settings_folder.h"
#include "settings_start.h"
#include "support/fixtures.h"
#include "support/other_copy.h"
#include "support/print_qt.h"
#include "support/test_accounts.h"

using qv::Record;
namespace settings = qv::settings;
namespace utils = qv::utils;

namespace setups_tests {

using namespace settings_start;

// Set in the copy of this test program that plays the seller: what to do, as JSON.
constexpr const char* kAsSeller = "QV_TEST_AS_SELLER";
// The line of the copy's output that holds its report.
constexpr const char* kReport = "QV_REPORT ";

// ---- the copy that plays the seller ------------------------------------------------------------

// Becomes the seller of the spec (unless it names root), takes its umask,
// home and temporary folder, runs the commands it gives (the fixes the
// seller was told), starts as the program does, saves a change and asks for
// the cache folder, and writes what it found and was told.
void play_seller_if_asked() {
    const char* text = std::getenv(kAsSeller);
    if (!text || !*text) return;
    const Record spec = Record::parse(text);
    if (spec.value("as", "") == "seller") {
        std::vector<gid_t> groups;
        for (const auto& g : spec["groups"]) groups.push_back(g.get<gid_t>());
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(spec["gid"].get<gid_t>()) != 0 ||
            ::setuid(spec["uid"].get<uid_t>()) != 0)
            std::_Exit(99);
    }
    ::umask(spec["umask"].get<mode_t>());
    const std::string home = spec["home"].get<std::string>();
    ::setenv("HOME", home.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) ::unsetenv(name);
    if (spec.contains("tmpdir")) ::setenv("TMPDIR", spec["tmpdir"].get<std::string>().c_str(), 1);
    // No older settings of the working folder: the home's.
    if (::chdir(home.c_str()) != 0 && ::chdir("/") != 0) std::_Exit(98);
    Record out = Record::object();
    out["ran"] = Record::array();
    for (const auto& command : spec["run"]) out["ran"].push_back(std::system(command.get<std::string>().c_str()) == 0);
    Record found = Record::array();
    qv::set_finding_teller([&found](const QString&, const QString& t) { found.push_back(t.toStdString()); });
    Record told = Record::array();
    utils::prepare_settings_folder({}, [&told](const QString& notice) { told.push_back(notice.toStdString()); });
    out["told"] = told;
    out["in_use"] = utils::user_config_dir().toStdString();
    out["location"] = settings::load().value("location", "");
    out["saved"] = settings::update([](Record& cfg) { cfg["site"] = "DE"; });
    out["not_saved"] = settings::not_saved_message(settings::last_save_refusal()).toStdString();
    out["cache"] = qv::private_cache_dir("listings").toStdString();
    out["temp"] = qv::own_temp_folder().toStdString();
    out["found"] = found;
    Record verdicts = Record::array();
    for (const auto& g : spec.value("gids", Record::array())) verdicts.push_back(qv::group_holds_others(g.get<gid_t>()));
    out["holds_others"] = verdicts;
    const std::string line = kReport + out.dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    std::_Exit(0);
}
const bool kSellerPlayed = (play_seller_if_asked(), true);

// What the copy said; null when it said nothing readable.
Record played(const Record& spec) {
    const std::string said = qv::test::output_of_other_copy(std::string(kAsSeller) + "=" + spec.dump());
    const std::size_t at = said.rfind(kReport);
    if (at == std::string::npos) return Record();
    const std::size_t end = said.find('\n', at);
    return Record::parse(said.substr(at + std::strlen(kReport), end - at - std::strlen(kReport)), nullptr, false);
}

// ---- the seller's folders ----------------------------------------------------------------------

struct Who {
    uid_t uid;
    gid_t gid;
};

void make_dir(const QString& path, Who who, mode_t mode) {
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
    ASSERT_EQ(::chown(native(path).c_str(), who.uid, who.gid), 0);
    ASSERT_EQ(::chmod(native(path).c_str(), mode), 0);
}

void make_file(const QString& path, const std::string& text, Who who, mode_t mode) {
    ASSERT_TRUE(put_file(native(path), text, mode)) << path.toStdString();
    ASSERT_EQ(::chown(native(path).c_str(), who.uid, who.gid), 0);
}

void make_link(const QString& to, const QString& path, Who who) {
    ASSERT_EQ(::symlink(native(to).c_str(), native(path).c_str()), 0) << path.toStdString();
    ASSERT_EQ(::lchown(native(path).c_str(), who.uid, who.gid), 0);
}

// Every name under `top` with its kind, permissions, owner, group and
// where a link leads, never followed; the program's own folders (`own`)
// and what is in them left out.
QStringList snapshot(const QString& top, const QStringList& own) {
    QStringList lines;
    std::function<void(const QString&)> walk = [&](const QString& dir) {
        for (const QString& name : entries(dir)) {
            const QString path = dir + "/" + name;
            if (own.contains(path)) continue;
            struct stat st {};
            if (::lstat(native(path).c_str(), &st) != 0) continue;
            lines << QString("%1 %2 %3 %4:%5 %6")
                         .arg(path, QChar(qv::test::kind_at(path)))
                         .arg(st.st_mode & 07777, 4, 8, QChar('0'))
                         .arg(st.st_uid)
                         .arg(st.st_gid)
                         .arg(QFile::symLinkTarget(path));
            if (S_ISDIR(st.st_mode)) walk(path);
        }
    };
    walk(top);
    return lines;
}

// The commands a notice gives to run, one a line.
QStringList commands_in(const QString& text) {
    QStringList out;
    for (const QString& line : text.split('\n'))
        if (line.startsWith("chmod ")) out << line;
    return out;
}

// One of the seller's setups under `top`, with `home` the seller's home.
struct Layout {
    QString top, home;
    Who seller, other, root{0, 0};
    gid_t shop = 0;
    QString named() const { return home + "/.config/tavrenor"; }
    QString settings_text = R"({"location": "Delft"})";
};

struct SellerSetup {
    const char* name;
    bool as_root;
    mode_t umask;
    std::function<void(Layout&)> make;
    bool used;                 // the named settings folder is used at the first start
    QStringList told;          // parts of the start's notice ("%h" the home, "%t" the top); empty: nothing told
    QStringList found;         // parts of what else is told (cache, temporary folder); empty: nothing
    const char* cache;         // where the listings cache lives; empty: nowhere
    bool settings_kept = false;  // the stored settings are the seller's
    bool has_tmp = false;      // TMPDIR is the home's tmp folder, which is used
    // Run as told: the next start uses the settings folder, nothing told.
    bool fixed_by_command = false;
};

QString placed(QString text, const Layout& l) { return text.replace("%h", l.home).replace("%t", l.top); }

const std::vector<SellerSetup>& setups() {
    static const std::vector<SellerSetup> all = {
        {"umask 022, a home and folders of the seller's own", false, 022,
         [](Layout& l) {
             make_dir(l.home, l.seller, 0755);
             make_dir(l.home + "/.config", l.seller, 0755);
             make_dir(l.home + "/.cache", l.seller, 0755);
         },
         true, {}, {}, "%h/.cache/quorvex/listings"},
        {"umask 002 with a private group", false, 002,
         [](Layout& l) {
             make_dir(l.home, l.seller, 0775);
             make_dir(l.home + "/.config", l.seller, 0775);
             make_dir(l.home + "/.cache", l.seller, 0775);
             make_dir(l.home + "/tmp", l.seller, 0775);
             make_dir(l.named(), l.seller, 0775);
             make_file(l.named() + "/config.json", l.settings_text.toStdString(), l.seller, 0664);
             make_file(l.named() + "/guidance.json", R"({"enabled": false})", l.seller, 0664);
             make_dir(l.named() + "/logs", l.seller, 0775);
             make_file(l.named() + "/logs/image_download.log", "line\n", l.seller, 0664);
         },
         true, {}, {}, "%h/.cache/quorvex/listings", true, true},
        {"~/.config and ~/.cache in a group shared with another account", false, 002,
         [](Layout& l) {
             make_dir(l.home, l.seller, 0755);
             make_dir(l.home + "/.config", {l.seller.uid, l.shop}, 0775);
             make_dir(l.home + "/.cache", {l.seller.uid, l.shop}, 0775);
             make_dir(l.named(), l.seller, 0700);
             make_file(l.named() + "/config.json", l.settings_text.toStdString(), l.seller, 0600);
         },
         false,
         {"Your settings folder\n%h/.config/tavrenor\nis reached through\n%h/.config\nwhich lets other users replace "
          "what is in it, so Quorvex does not use it",
          "from one start to the next, run:\nchmod g-w,o-w '%h/.config'\nthen start Quorvex again."},
         {"The cache folder\n%h/.cache/quorvex\nis reached through\n%h/.cache\nwhich lets other users replace what is "
          "in it",
          "It keeps its cache in\n%h/.quorvex/cache/listings\ninstead.",
          "To have it kept where it was, run:\nchmod g-w,o-w '%h/.cache'\nthen start Quorvex again."},
         "%h/.quorvex/cache/listings", false, false, true},
        {"a home owned by root, with the seller's ~/.config", false, 022,
         [](Layout& l) {
             make_dir(l.home, l.root, 0755);
             make_dir(l.home + "/.config", l.seller, 0755);
             make_dir(l.home + "/.cache", l.seller, 0755);
         },
         true, {}, {}, "%h/.cache/quorvex/listings"},
        {"a home owned by root, without ~/.config", false, 022, [](Layout& l) { make_dir(l.home, l.root, 0755); },
         false,
         {"Your settings folder\n%h/.config/tavrenor\ncannot be made, as its folder\n%h/.config\ncannot be made: you "
          "may not write in\n%h\nwhich belongs to root.\n\n",
          "set XDG_CONFIG_HOME to a folder of your own, then start Quorvex again."},
         {"The cache folder\n%h/.cache/quorvex\ncannot be made, as its folder\n%h/.cache\ncannot be made: you may not "
          "write in\n%h\nwhich belongs to root.",
          "The cache folder\n%h/.quorvex/cache\ncannot be made, as its folder\n%h/.quorvex\ncannot be made: you may "
          "not write in\n%h\nwhich belongs to root.",
          "are not kept from one start to the next. To keep them, set XDG_CACHE_HOME to a folder of your own"},
         ""},
        {"links in the settings folder to folders of the seller's own elsewhere", false, 002,
         [](Layout& l) {
             make_dir(l.home, l.seller, 0775);
             make_dir(l.home + "/.config", l.seller, 0775);
             make_dir(l.home + "/.cache", l.seller, 0775);
             make_dir(l.named(), l.seller, 0700);
             make_file(l.named() + "/config.json", l.settings_text.toStdString(), l.seller, 0600);
             // The picture cache and the logs moved to a larger disk.
             make_dir(l.top + "/big", l.seller, 0755);
             make_dir(l.top + "/big/pictures/sub", l.seller, 0775);
             make_dir(l.top + "/big/pictures", l.seller, 0775);
             make_file(l.top + "/big/pictures/img_1.jpg", "picture", l.seller, 0664);
             make_file(l.top + "/big/pictures/sub/img_2.jpg", "picture", l.seller, 0664);
             make_dir(l.top + "/big/logs", l.seller, 0755);
             make_file(l.top + "/big/logs/image_download.log", "line\n", l.seller, 0644);
             make_link(l.top + "/big/pictures", l.named() + "/varistack_cache", l.seller);
             make_link(l.top + "/big/logs", l.named() + "/logs", l.seller);
         },
         true, {}, {}, "%h/.cache/quorvex/listings", true},
        {"a link in the settings folder through a folder anyone can write in", false, 022,
         [](Layout& l) {
             make_dir(l.home, l.seller, 0755);
             make_dir(l.home + "/.config", l.seller, 0755);
             make_dir(l.home + "/.cache", l.seller, 0755);
             make_dir(l.named(), l.seller, 0700);
             make_file(l.named() + "/config.json", l.settings_text.toStdString(), l.seller, 0600);
             make_dir(l.top + "/open", l.seller, 0777);
             make_dir(l.top + "/open/pictures", l.seller, 0755);
             make_file(l.top + "/open/pictures/img_1.jpg", "picture", l.seller, 0644);
             make_link(l.top + "/open/pictures", l.named() + "/varistack_cache", l.seller);
         },
         true,
         {"varistack_cache (a link through %t/open, which lets other users replace what is in it), kept as:\n",
          "To use it again, run:\nchmod g-w,o-w '%t/open'\nthen give the link its name back."},
         {}, "%h/.cache/quorvex/listings", true, false, true},
        {"that link, where another user swapped in a link to the seller's public_html", false, 022,
         [](Layout& l) {
             make_dir(l.home, l.seller, 0755);
             make_dir(l.home + "/.config", l.seller, 0755);
             make_dir(l.home + "/.cache", l.seller, 0755);
             make_dir(l.home + "/public_html", l.seller, 0755);
             make_file(l.home + "/public_html/index.html", "<html>", l.seller, 0644);
             make_dir(l.named(), l.seller, 0700);
             make_file(l.named() + "/config.json", l.settings_text.toStdString(), l.seller, 0600);
             make_dir(l.top + "/open", l.root, 0777);
             make_link(l.home + "/public_html", l.top + "/open/pictures", l.other);
             make_link(l.top + "/open/pictures", l.named() + "/varistack_cache", l.seller);
         },
         true, {"varistack_cache (a link through %t/open/pictures, which is a link another user made), kept as:\n"}, {},
         "%h/.cache/quorvex/listings", true},
        {"running as root", true, 022,
         [](Layout& l) {
             make_dir(l.home, l.root, 0700);
             make_dir(l.home + "/.config", l.root, 0755);
             make_dir(l.home + "/.cache", l.root, 0755);
         },
         true, {}, {}, "%h/.cache/quorvex/listings"},
        {"running as root, ~/.config in a group shared with other accounts", true, 002,
         [](Layout& l) {
             make_dir(l.home, l.root, 0700);
             make_dir(l.home + "/.config", {0, l.shop}, 0775);
             make_dir(l.home + "/.cache", l.root, 0755);
         },
         false,
         {"Your settings folder\n%h/.config/tavrenor\nis reached through\n%h/.config\nwhich lets other users replace "
          "what is in it",
          "chmod g-w,o-w '%h/.config'"},
         {}, "%h/.cache/quorvex/listings", false, false, true},
    };
    return all;
}

Record spec_for(const SellerSetup& s, const Layout& l, const QStringList& run) {
    const qv::test::TestAccounts& a = qv::test::test_accounts();
    Record spec{{"as", s.as_root ? "root" : "seller"},
                {"uid", a.seller},
                {"gid", a.seller_group},
                {"groups", {a.seller_group, a.shop, a.listed}},
                {"umask", s.umask},
                {"home", l.home.toStdString()},
                {"run", Record::array()}};
    for (const QString& command : run) spec["run"].push_back(command.toStdString());
    if (s.has_tmp) spec["tmpdir"] = (l.home + "/tmp").toStdString();
    return spec;
}

QString joined(const Record& list) {
    QStringList texts;
    for (const auto& t : list) texts << QString::fromStdString(t.get<std::string>());
    return texts.join("\n---\n");
}

}  // namespace setups_tests

using namespace setups_tests;

TEST(SellerSetups, EachEverydaySetupIsUsedAsTheSellersOwnOrRefusedWithTheCommandThatFixesIt) {
    ASSERT_TRUE(kSellerPlayed);
    const qv::test::TestAccounts& a = qv::test::test_accounts();
    if (!a.available) GTEST_SKIP() << a.why;
    for (const SellerSetup& s : setups()) {
        SCOPED_TRACE(s.name);
        QTemporaryDir top;
        ASSERT_EQ(::chmod(native(top.path()).c_str(), 0755), 0);
        Layout l;
        l.top = top.path();
        l.home = top.path() + "/home";
        l.seller = s.as_root ? Who{0, 0} : Who{a.seller, a.seller_group};
        l.other = {a.other, a.other_group};
        l.shop = a.shop;
        s.make(l);
        if (::testing::Test::HasFatalFailure()) return;
        const QString named = l.named();
        // The program's own: the settings folder it uses, and its cache folders.
        QStringList own{l.home + "/.cache/quorvex", l.home + "/.quorvex"};
        if (s.used) own << named;
        const QStringList before = snapshot(l.top, own);

        const Record got = played(spec_for(s, l, {}));
        ASSERT_TRUE(got.is_object()) << "the copy playing the seller said nothing";
        const QString told = joined(got["told"]), found = joined(got["found"]);
        const QString in_use = QString::fromStdString(got["in_use"].get<std::string>());
        EXPECT_EQ(snapshot(l.top, own), before) << "nothing outside the program's own folders changed";
        EXPECT_TRUE(got["saved"].get<bool>()) << got["not_saved"].get<std::string>();
        EXPECT_EQ(QString::fromStdString(got["cache"].get<std::string>()), placed(s.cache, l)) << found.toStdString();
        for (const QString& text : {told, found}) {
            EXPECT_FALSE(text.contains("removed")) << "never advice to remove the seller's data: " << text.toStdString();
            EXPECT_FALSE(text.contains("Try again")) << text.toStdString();
        }
        if (s.used) {
            EXPECT_EQ(in_use, named);
            EXPECT_TRUE(text_of(named + "/config.json").contains("\"site\": \"DE\""));
        } else {
            EXPECT_NE(in_use, named);
            EXPECT_FALSE(text_of(named + "/config.json").contains("\"site\"")) << "nothing written where it was not used";
        }
        EXPECT_EQ(got["location"] == "Delft", s.settings_kept);
        EXPECT_EQ(told.isEmpty(), s.told.isEmpty()) << told.toStdString();
        for (const QString& part : s.told)
            EXPECT_TRUE(told.contains(placed(part, l))) << placed(part, l).toStdString() << "\n---\n" << told.toStdString();
        EXPECT_EQ(found.isEmpty(), s.found.isEmpty()) << found.toStdString();
        for (const QString& part : s.found)
            EXPECT_TRUE(found.contains(placed(part, l))) << placed(part, l).toStdString() << "\n---\n" << found.toStdString();
        if (s.has_tmp) {
            EXPECT_EQ(QString::fromStdString(got["temp"].get<std::string>()), l.home + "/tmp");
        }
        if (s.used && s.told.isEmpty()) {
            EXPECT_TRUE(QDir(named).entryList({"*.untrusted-*"}, QDir::AllEntries | QDir::System).isEmpty());
        }

        if (s.fixed_by_command) {
            // The seller runs what they were told; a link set aside gets its name back.
            QStringList run = commands_in(told + "\n" + found);
            EXPECT_FALSE(run.isEmpty());
            const QString kept = kept_aside(named, "varistack_cache");
            const bool stored = text_of(named + "/config.json").contains("Delft");
            if (!kept.isEmpty()) run << QString("mv '%1' '%2'").arg(kept, named + "/varistack_cache");
            const Record again = played(spec_for(s, l, run));
            ASSERT_TRUE(again.is_object());
            for (const auto& ran : again["ran"]) EXPECT_TRUE(ran.get<bool>()) << "run as the seller";
            EXPECT_TRUE(again["told"].empty()) << joined(again["told"]).toStdString();
            EXPECT_TRUE(again["found"].empty()) << joined(again["found"]).toStdString();
            EXPECT_EQ(QString::fromStdString(again["in_use"].get<std::string>()), named);
            EXPECT_EQ(QString::fromStdString(again["cache"].get<std::string>()), l.home + "/.cache/quorvex/listings");
            EXPECT_EQ(again["location"] == "Delft", stored) << "the settings kept there are the seller's again";
            if (!kept.isEmpty()) {
                EXPECT_EQ(qv::test::kind_at(named + "/varistack_cache"), 'l');
            }
        }
        if (!s.used) QDir(in_use).removeRecursively();
    }
}

// Whose a group is, as the seller sees it: write for the group counts only
// where the group holds an account other than the seller's, on its member
// list or as its own group; a group the database does not know is shared.
TEST(SellerSetups, AGroupIsTheSellersOwnOnlyWhereItHoldsNoOtherAccount) {
    ASSERT_TRUE(kSellerPlayed);
    const qv::test::TestAccounts& a = qv::test::test_accounts();
    if (!a.available) GTEST_SKIP() << a.why;
    struct Group {
        const char* name;
        gid_t gid;
        bool holds_others;
    };
    const Group groups[] = {
        {"the seller's private group", a.seller_group, false},
        {"a group that lists the seller alone", a.listed, false},
        {"a group with no one in it", a.empty, false},
        {"a group that lists the seller and another account", a.shop, true},
        {"another account's own group", a.other_group, true},
        {"a group the database does not know", a.unknown, true},
    };
    QTemporaryDir top;
    ASSERT_EQ(::chmod(native(top.path()).c_str(), 0755), 0);
    Layout l;
    l.home = top.path() + "/home";
    make_dir(l.home, {a.seller, a.seller_group}, 0755);
    Record spec = spec_for(setups()[0], l, {});
    spec["gids"] = Record::array();
    for (const Group& g : groups) spec["gids"].push_back(g.gid);
    const Record got = played(spec);
    ASSERT_TRUE(got.is_object());
    ASSERT_EQ(got["holds_others"].size(), std::size(groups));
    for (std::size_t i = 0; i < std::size(groups); ++i) {
        SCOPED_TRACE(groups[i].name);
        EXPECT_EQ(got["holds_others"][i].get<bool>(), groups[i].holds_others);
    }
    QDir(QString::fromStdString(got["in_use"].get<std::string>())).removeRecursively();
}
