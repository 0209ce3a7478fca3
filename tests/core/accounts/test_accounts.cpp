/*
 * Tests sign-in, account switching, removal and the accounts index on settings files, with a stub
 * server behind the Accounts fixture. A sign-in opens a page through the hooked browser opener, a
 * delayed POST picks the seller, and the outcome lands in the live settings and the index.
 * Switching parks the live settings in a file of the account being left and brings back those of
 * the account being entered. Sign-in timings, file operations and the browser opener are set
 * through global functions, so a test that replaces one has to restore it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <functional>
#include <thread>

#include "server/http_client.h"
#include "server/server_client.h"
#include "accounts/accounts.h"
#include "specifics/aspects_cache.h"
#include "support/fixtures.h"
#include "settings/config.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::logic;

namespace {

// Parsing runs with exceptions off, so bad text comes back as a discarded value. That is turned
// into the same empty Record as a file that cannot be opened, and a later comparison of a key then
// fails as an ordinary check instead of throwing.
Record read_json(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return Record();
    Record j = Record::parse(f.readAll().toStdString(), nullptr, false);
    return j.is_discarded() ? Record() : j;
}

// Stands in for the browser: a moment after the page opens, the seller picks
// `user` on the server's sign-in page, as a click on its button would post it.
struct BrowserSignIn {
    // Read at the moment the page opens, so it has to be set before the sign-in starts.
    std::string user;
    std::vector<std::string> opened;
    // Kept so that the destructor can join them: destroying a std::thread that is still joinable
    // ends the program.
    std::vector<std::thread> clicks;
    BrowserSignIn() {
        api::set_browser_opener([this](const std::string& url) {
            opened.push_back(url);
            if (user.empty()) return true;  // the seller walks away
            // The name is copied into the thread as who, because user may already hold another
            // name by the time the thread runs. The opener itself returns without waiting for the
            // click.
            clicks.emplace_back([url, who = user] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                const QUrl u(QString::fromStdString(url));
                const QString state = QUrlQuery(u).queryItemValue("state");
                api::HttpClient http;
                api::HttpRequest req;
                req.method = "POST";
                // The state moves from the query to the form body. A page address ending in
                // ?state=abc, with the user john doe/shop, is posted to the address without its
                // query, with the body state=abc&user=john%20doe%2Fshop. Without the encoding, a &
                // or = in a name would break the form apart.
                req.url = u.adjusted(QUrl::RemoveQuery).toString().toStdString();
                req.body = "state=" + state.toStdString() + "&user=" +
                           QUrl::toPercentEncoding(QString::fromStdString(who)).toStdString();
                req.content_type = "application/x-www-form-urlencoded";
                req.timeout_ms = 5000;
                http.send(req);
            });
            return true;
        });
    }
    ~BrowserSignIn() {
        // The opener holds a pointer to this object, so it is taken out first; after that no new
        // click can be added while the threads are joined.
        api::set_browser_opener(nullptr);
        for (auto& t : clicks) t.join();
    }
};

// Fixture for tests that need the server as well as settings. It shortens the sign-in waits, so
// that a sign-in that never completes ends after seconds, and routes page openings to the
// simulated seller.
class Accounts : public qv::test::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        SigninTimings t;
        t.flow_timeout_s = 8;
        t.status_poll_s = 2;
        set_signin_timings(t);
    }
    // The timings live outside the fixture, so the defaults are put back for whichever test runs
    // next.
    void TearDown() override { set_signin_timings(SigninTimings{}); }

    // Signs in with the first argument true, which makes the server's earlier sign-in be cleared
    // first, and passes the account that is live now as the old one. On a first sign-in the
    // settings have no _active_username, so the old name is empty. An empty user plays a seller
    // who never clicks.
    SigninResult sign_in_as(const std::string& user) {
        browser.user = user;
        const Record cfg = settings.read_config();
        QString old = QString::fromStdString(cfg.value("_active_username", ""));
        return do_login_and_refresh(true, old);
    }
    QString file(const QString& name) { return account_config_path(name); }

    // A member of the derived class is destroyed before the ServerTest base, so clicks still under
    // way are joined while that base exists.
    BrowserSignIn browser;
};

}  // namespace

TEST(AccountNames, Sanitised) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"john doe/shop", "john_doe_shop"}, {"  seller_one ", "seller_one"}, {"Seller.Two", "Seller.Two"},
        {"a  &&  b", "a_b"}, {"ünï", "_n_"}, {"x-y.z_1", "x-y.z_1"}, {"   ", ""}, {"", ""}, {"/lead", "_lead"},
    };
    // The cases fix these rules: outer blanks are trimmed, letters, digits, dot, dash and
    // underscore stay, and a run of other characters becomes one underscore. In "a  &&  b" the six
    // characters between the letters give a_b. The non-ASCII letters of "ünï" are replaced one on
    // each side of the n, giving _n_. A name of blanks only comes out empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(_sanitize_username(QString::fromUtf8(c.in)), c.out);
    }
}

TEST(AccountsIndex, OneEntryPerNameNewestFirst) {
    test::TempSettings settings;
    // Gives the index something to fall back on: an entry remembered with an empty site or
    // environment takes these values, in capitals.
    settings.write_config({{"site", "de"}, {"ebay_env", "sandbox"}});
    const QDateTime t1(QDate(2026, 1, 1), QTime(9, 0, 0));
    const QDateTime t2(QDate(2026, 2, 2), QTime(10, 30, 5));
    _remember_account_in_index("Seller.Two", "uk", "prod", t1);
    _remember_account_in_index("seller_one", "", "", t1);
    _remember_account_in_index(" SELLER.two ", "nl", "", t2);
    _remember_account_in_index("   ", "nl", "", t2);

    const Record idx = _load_accounts_index();
    // Four calls leave two entries: the third call finds Seller.Two again despite its blanks and
    // capitals, and the name made of blanks adds nothing.
    ASSERT_EQ(idx.size(), 2u);
    EXPECT_EQ(idx[0], (Record{{"username", "seller_one"}, {"site", "DE"}, {"env", "SANDBOX"},
                              {"last_used", "2026-01-01 09:00:00"}}));
    // The entry keeps the spelling it was first stored with, while site, environment and time come
    // from the later call. The empty environment replaces PROD with the configured SANDBOX instead
    // of keeping the old value. The account used last stands at the end of the array.
    EXPECT_EQ(idx[1], (Record{{"username", "Seller.Two"}, {"site", "NL"}, {"env", "SANDBOX"},
                              {"last_used", "2026-02-02 10:30:05"}}));

    // Not an array, or not JSON: an empty list.
    QFile f(_accounts_index_path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{\"username\": \"x\"}");
    f.close();
    EXPECT_EQ(_load_accounts_index(), Record::array());
}

TEST(AccountsIndex, WrittenLikeEveryOtherFile) {
    test::TempSettings settings;
    ASSERT_TRUE(_remember_account_in_index("seller_one", "NL", "PROD"));
    struct stat st {};
    ASSERT_EQ(::stat(_accounts_index_path().toStdString().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const Record before = _load_accounts_index();

    // A refused write is reported and leaves the index it had, with no temporary file.
    utils::FileOps ops = utils::default_file_ops();
    // Only the replace operation fails; the others stay real. A temporary file may therefore have
    // been written by the time the error comes, which is why the folder is searched for leftovers
    // below.
    ops.replace = [](const std::string&, const std::string&) { return std::make_error_code(std::errc::no_space_on_device); };
    utils::set_file_ops(ops);
    // Checks made while the replaced operations are installed use EXPECT: an ASSERT would leave
    // the test before reset_file_ops and pass the simulated failure on to later tests.
    EXPECT_FALSE(_remember_account_in_index("Seller.Two", "UK", "PROD"));
    EXPECT_FALSE(_save_accounts_index(Record::array()));
    utils::reset_file_ops();
    EXPECT_EQ(_load_accounts_index(), before);
    EXPECT_TRUE(QDir(settings.config_dir()).entryList({"*.tmp*"}, QDir::Files).isEmpty());
}

TEST(AccountSwitch, SettingsThatCannotBeReadAreNeitherParkedNorReplaced) {
    test::TempSettings settings;
    settings.write_config({{"_active_username", "seller_one"}, {"server", {{"ebay_user", "seller_one"}}}});
    // The account being entered has a good file of its own, so the refusal below can only come
    // from the live settings.
    ASSERT_TRUE(_write_json_file(account_config_path("Seller.Two"),
                                 {{"site", "UK"}, {"server", {{"ebay_user", "Seller.Two"}}}}));
    const std::string live_text = settings.read_config_text();
    utils::FileOps ops = utils::default_file_ops();
    auto real_read = ops.read;
    const std::string live = settings.config_file().toStdString();
    ops.read = [=](const std::string& path, std::string& bytes) {
        // Just the live settings file fails to read; other paths go to the real operation. The
        // file itself stays intact on disk, so its text can be compared afterwards.
        if (path == live) return std::make_error_code(std::errc::io_error);
        return real_read(path, bytes);
    };
    // Any wait asked for through the file operations returns at once, so repeated attempts do not
    // slow the test down.
    ops.sleep = [](double) {};
    utils::set_file_ops(ops);
    // Settings that cannot be read cannot be parked either. Going on would replace seller_one's
    // only copy, so the switch has to stop before it writes anything.
    EXPECT_EQ(_switch_config_for_username("Seller.Two").outcome, SwitchOutcome::ParkFailed);
    utils::reset_file_ops();
    EXPECT_EQ(settings.read_config_text(), live_text);
    EXPECT_FALSE(QFile::exists(account_config_path("seller_one"))) << "nothing parked from a failed read";
}

TEST(ServerSettings, BaseUrlAndTimeout) {
    struct Case { Record cfg; const char* base; int timeout; };
    const Case cases[] = {
        {{{"base_url", "http://a/"}, {"server", {{"base_url", "http://b"}}}}, "http://a", 60},
        {{{"server", {{"base_url", "http://b//"}, {"timeout_seconds", 12.7}}}}, "http://b", 12},
        {{{"server", {{"timeout_seconds", 0}}}, {"TAVR_TIMEOUT", "9"}}, utils::PRODUCTION_SERVER_BASE, 9},
        {{{"server", "not an object"}, {"server_base_url", "http://old"}}, utils::PRODUCTION_SERVER_BASE, 60},
        {{{"server", {{"timeout_seconds", "abc"}}}}, utils::PRODUCTION_SERVER_BASE, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cfg.dump());
        // Made anew for each case, so no key of the case before can decide the result.
        test::TempSettings settings;
        // The environment never counts here.
        test::ScopedEnv env("TAVR_SERVER_URL", "http://env");
        settings.write_config(c.cfg);
        const ScConfig sc = _sc_config();
        EXPECT_EQ(sc.base_url, c.base);
        EXPECT_EQ(sc.timeout, c.timeout);
    }
}

TEST_F(Accounts, FirstSignInKeepsExistingSettingsThroughTheSignInPage) {
    // Adds to the settings the fixture already holds instead of replacing them, because they carry
    // the address of the test server.
    Record cfg = settings.read_config();
    cfg["location"] = "Amsterdam";
    cfg["category_head_folder"] = "/photos";
    settings.write_config(cfg);

    const SigninResult r = sign_in_as("seller_one");
    EXPECT_TRUE(r.connected);
    EXPECT_EQ(r.username, "seller_one");
    EXPECT_EQ(r.site, "NL");
    EXPECT_FALSE(r.park_failed);
    ASSERT_EQ(browser.opened.size(), 1u);

    // No account was live before, so the settings found on the computer go to the first account
    // that signs in. Only the account, state, environment and site keys are filled in around them.
    const Record after = settings.read_config();
    EXPECT_EQ(after["location"], "Amsterdam");
    EXPECT_EQ(after["category_head_folder"], "/photos");
    EXPECT_EQ(after["server"]["base_url"], server().base_url());
    EXPECT_EQ(after["_active_username"], "seller_one");
    EXPECT_EQ(after["server"]["ebay_user"], "seller_one");
    EXPECT_EQ(after["login_connected"], true);
    EXPECT_EQ(after["ebay_env"], "PROD");
    EXPECT_EQ(after["site"], "NL");
    EXPECT_FALSE(QFile::exists(file("seller_one"))) << "nothing to park on a first sign-in";
    const Record idx = _load_accounts_index();
    ASSERT_EQ(idx.size(), 1u);
    EXPECT_EQ(idx[0]["username"], "seller_one");

    // The forced sign-in cleared the server's sign-in before starting a new one.
    const Record journal = server().journal();
    std::vector<std::string> paths;
    for (const auto& e : journal) paths.push_back(e.value("path", ""));
    // Gives the position of the first request for a path, or the length of the list if there was
    // none. A missing /oauth/clear therefore counts as later than any request and fails the
    // comparison.
    auto at = [&](const std::string& p) { return std::find(paths.begin(), paths.end(), p) - paths.begin(); };
    EXPECT_LT(at("/oauth/clear"), at("/oauth/start"));

    // The same account again with the same site writes no per-account file.
    const SigninResult again = sign_in_as("seller_one");
    // Signing in again as the live account is no switch, so there is nothing to park and the live
    // file stays the only copy of its settings.
    EXPECT_TRUE(again.connected);
    EXPECT_FALSE(QFile::exists(file("seller_one")));
}

TEST_F(Accounts, SwitchingParksAndRestoresEachAccountsSettings) {
    ASSERT_TRUE(sign_in_as("seller_one").connected);
    // Marks the live settings with a location that belongs to seller_one and an address that is to
    // be carried along, so that the two kinds of key can be told apart after the switch.
    Record cfg = settings.read_config();
    cfg["location"] = "A-town";
    cfg["server_base_url"] = "http://legacy";
    settings.write_config(cfg);

    // A -> B: A parked whole, B starts with the carried server values only.
    const SigninResult b = sign_in_as("Seller.Two");
    EXPECT_EQ(b.username, "Seller.Two");
    EXPECT_EQ(b.site, "UK") << "from registrationMarketplaceId in small letters";
    // The parked copy still names its account and its signed-in state. It is the complete set of
    // settings, so it can become the live file again as it stands.
    const Record parked = read_json(file("seller_one"));
    EXPECT_EQ(parked["location"], "A-town");
    EXPECT_EQ(parked["_active_username"], "seller_one");
    EXPECT_EQ(parked["server"]["ebay_user"], "seller_one");
    EXPECT_EQ(parked["login_connected"], true);

    Record live = settings.read_config();
    EXPECT_FALSE(live.contains("location"));
    EXPECT_FALSE(live.contains("category_head_folder"));
    EXPECT_EQ(live["server_base_url"], "http://legacy");
    // This is not the default of 60, so the value can only have come over with the server block of
    // the account before.
    EXPECT_EQ(live["server"]["timeout_seconds"], 10);
    EXPECT_EQ(live["server"]["base_url"], server().base_url());
    EXPECT_EQ(live["site"], "UK");
    EXPECT_EQ(live["_active_username"], "Seller.Two");
    EXPECT_EQ(live["server"]["ebay_user"], "Seller.Two");
    EXPECT_EQ(live["login_connected"], true);

    // Gives the second account a value of its own; the way back then shows both that it is parked
    // and that it does not leak into seller_one.
    live["location"] = "B-city";
    settings.write_config(live);

    // Back to A: B parked, A live again.
    const SigninResult a = sign_in_as("seller_one");
    EXPECT_EQ(a.username, "seller_one");
    live = settings.read_config();
    EXPECT_EQ(live["location"], "A-town");
    EXPECT_EQ(live["_active_username"], "seller_one");
    EXPECT_EQ(live["site"], "NL");
    EXPECT_EQ(read_json(file("Seller.Two"))["location"], "B-city");

    // Three sign-ins leave two entries. Signing in again moved seller_one behind Seller.Two, since
    // the latest account goes to the end.
    const Record idx = _load_accounts_index();
    ASSERT_EQ(idx.size(), 2u);
    EXPECT_EQ(idx[0]["username"], "Seller.Two");
    EXPECT_EQ(idx[1]["username"], "seller_one");
}

TEST_F(Accounts, OddNameKeepsItsTextAndGetsASafeFileName) {
    ASSERT_TRUE(sign_in_as("seller_one").connected);
    const SigninResult r = sign_in_as("john doe/shop");
    EXPECT_EQ(r.username, "john doe/shop");
    const Record live = settings.read_config();
    EXPECT_EQ(live["server"]["ebay_user"], "john doe/shop");
    // Two forms of one name are stored. server.ebay_user holds the seller's name as the server
    // gave it, while _active_username holds the form fit for a file name, in which the blank and
    // the slash have become underscores.
    EXPECT_EQ(live["_active_username"], "john_doe_shop");
    EXPECT_EQ(live["site"], "DE");
    // The file for john_doe_shop appears only now, because an account is written to its own file
    // when another one takes its place.
    ASSERT_TRUE(sign_in_as("seller_one").connected);
    EXPECT_TRUE(QFile::exists(file("john_doe_shop")));
    EXPECT_EQ(read_json(file("john_doe_shop"))["server"]["ebay_user"], "john doe/shop");
}

TEST_F(Accounts, AbandonedSignInIsNotConnected) {
    // Shorter still than the fixture's timings, because this test has to sit through the whole
    // time limit. TearDown restores the defaults.
    SigninTimings t;
    t.flow_timeout_s = 1.2;
    t.status_poll_s = 0.5;
    set_signin_timings(t);
    Record cfg = settings.read_config();
    cfg["login_connected"] = true;  // stale from an earlier run
    settings.write_config(cfg);

    // The opener reports success but posts nothing, so the sign-in can end only by running out of
    // time.
    const SigninResult r = sign_in_as("");
    EXPECT_FALSE(r.connected);
    EXPECT_TRUE(r.username.isEmpty());
    const Record after = settings.read_config();
    // The old true has to be overwritten: a sign-in that came to nothing must not leave the
    // settings claiming a connection. No account name and no index entry may appear either.
    EXPECT_EQ(after["login_connected"], false);
    EXPECT_FALSE(after.contains("_active_username"));
    EXPECT_EQ(_load_accounts_index(), Record::array());
}

TEST_F(Accounts, SignInThatCannotStartThrows) {
    server().fault("/oauth/start", "500", 2);
    browser.user = "seller_one";
    // A start that the server refuses reaches the caller as an exception, unlike a sign-in the
    // seller abandons, which returns a result that is not connected. Without a successful start
    // there is no page to show, so the browser stays closed.
    EXPECT_THROW(do_login_and_refresh(true, ""), api::ServerError);
    EXPECT_TRUE(browser.opened.empty());
}

TEST_F(Accounts, StatusRefreshSavesOnlyWhatTheServerSaid) {
    server().sign_in("seller_one");
    StatusResult s = refresh_status();
    EXPECT_TRUE(s.answered);
    EXPECT_TRUE(s.connected);
    EXPECT_EQ(settings.read_config()["login_connected"], true);

    // An answer saying signed out is still an answer, so it is saved. The failing server further
    // down gives no answer, and then the stored state has to survive.
    server().sign_out();
    s = refresh_status();
    EXPECT_FALSE(s.connected);
    EXPECT_EQ(settings.read_config()["login_connected"], false);

    Record cfg = settings.read_config();
    cfg["login_connected"] = true;
    // Environment and site are stored in small letters on purpose: the result shows them in
    // capitals, while the file has to keep them as written.
    cfg["ebay_env"] = "sandbox";
    cfg["server"]["ebay_user"] = "seller_one";
    cfg["site"] = "de";
    settings.write_config(cfg);
    // The raw text is compared rather than the parsed values, so even a rewrite with the same
    // content but another layout would be noticed.
    const std::string before = settings.read_config_text();
    server().fault("/oauth/status", "500", 4);
    s = refresh_status();
    EXPECT_FALSE(s.answered);
    EXPECT_TRUE(s.connected) << "the stored state is shown";
    EXPECT_EQ(s.env, "SANDBOX");
    EXPECT_EQ(s.site, "DE");
    EXPECT_EQ(s.extra, "seller_one");
    EXPECT_EQ(settings.read_config_text(), before) << "nothing saved without an answer";
}

// A status answer asked for before a sign-in (or while one runs) tells the
// state the sign-in replaces: it saves nothing and says it was overtaken,
// whichever of the two came first.
TEST_F(Accounts, AStatusAnswerOvertakenByASignInSavesNothing) {
    for (const bool signin_first : {false, true}) {
        SCOPED_TRACE(signin_first ? "the sign-in began first" : "the status was asked first");
        // Server and settings disagree from the start: the server says signed out, the settings
        // say connected. If the held answer were saved, login_connected would turn false.
        server().sign_out();
        Record cfg = settings.read_config();
        cfg["login_connected"] = true;
        cfg["server"]["ebay_user"] = "seller_one";
        settings.write_config(cfg);
        server().fault("/oauth/status", "hold");
        if (signin_first) ASSERT_TRUE(try_begin_signin());
        StatusResult s;
        // The refresh runs on its own thread because it blocks until the server lets the held
        // request go, and this thread has to begin and end a sign-in in the meantime.
        std::thread asking([&] { s = refresh_status(); });
        // Waits up to 2000 times 5 ms, about 10 seconds, for the request to arrive at the server.
        // Only then is it certain that the status was asked before the sign-in that begins below.
        const bool held = [&] {
            for (int i = 0; i < 2000 && server().held() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return server().held() > 0;
        }();
        // A failure is only noted here, because the request still has to be released and the
        // thread joined.
        EXPECT_TRUE(held);
        if (!signin_first) ASSERT_TRUE(try_begin_signin());
        // The sign-in is over before the answer is let go. Checking whether one is running when
        // the answer arrives would therefore not be enough; one that began and ended in between
        // counts too.
        end_signin();
        server().release_held();
        asking.join();
        EXPECT_TRUE(s.answered);
        EXPECT_TRUE(s.overtaken);
        const Record after = settings.read_config();
        EXPECT_EQ(after["login_connected"], true) << "the older answer wrote nothing";
        // The settings never had this key, so finding it would mean that part of the answer had
        // been saved.
        EXPECT_FALSE(after.contains("ebay_env"));
    }
    // Without a sign-in meanwhile the answer is saved as before.
    const StatusResult s = refresh_status();
    EXPECT_FALSE(s.overtaken);
    // The server is still signed out, and with no sign-in in the way its answer now replaces the
    // stored true.
    EXPECT_EQ(settings.read_config()["login_connected"], false);
}

// What the status line shows after a save: only a change of the stored sign-in
// state moves it; a save of anything else leaves what the server's last answer
// set (a sign-in the settings could not be made to name).
TEST(FollowStoredSignin, OnlyAChangeOfTheStoredStateMovesTheLine) {
    // The fields are the connected state, the site and the account name. The line shows Seller.Two
    // although the settings still name seller_one, so comparing the line with the settings would
    // report a change where nothing was saved.
    const StoredSignin answered{true, "NL", "Seller.Two"};  // shown from the sign-in's answer
    const StoredSignin stale{false, "NL", "seller_one"};    // what the settings still hold
    struct Case {
        const char* name;
        StoredSignin stored;
        StoredSignin expected;
    };
    const Case cases[] = {
        {"a save of other settings", stale, answered},
        {"the site changed elsewhere", {false, "DE", "seller_one"}, {true, "DE", "Seller.Two"}},
        {"signed out elsewhere", {false, "NL", ""}, {false, "NL", ""}},
        {"another account taken over", {true, "NL", "seller_three"}, {true, "NL", "seller_three"}},
        {"signed in again as the same account", {true, "NL", "seller_one"}, {true, "NL", "seller_one"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The new stored state is compared with the stored state before it, not with the line. If
        // nothing differs, the line stays. If only the site differs, NL to DE, just the site moves
        // and Seller.Two stays connected. If the connected state or the account differs, the whole
        // stored state is taken over, even when it names seller_one as before.
        EXPECT_EQ(follow_stored_signin(answered, stale, c.stored), c.expected);
    }
}

TEST_F(Accounts, NamesThatSanitiseAlikeNeverShareAFile) {
    // Sets up john_doe as the live account directly, with no sign-in, so that only the switching
    // itself is tested.
    settings.write_config({{"server", {{"base_url", server().base_url()}, {"ebay_user", "john_doe"}}},
                           {"_active_username", "john_doe"},
                           {"location", "first"}});
    SwitchResult r = _switch_config_for_username("john doe", "NL");
    EXPECT_EQ(r.outcome, SwitchOutcome::Switched);
    // Both names sanitise to john_doe. That form belongs to another account here, so the newcomer
    // gets the next free one with a number added.
    EXPECT_EQ(r.name, "john_doe_2");
    EXPECT_EQ(read_json(file("john_doe"))["location"], "first");
    // Stores the name with its blank, as a sign-in does. This text is what tells the account apart
    // from john_doe, whose file form looks alike. The new location marks the settings as belonging
    // to the second account.
    qv::settings::update([](Record& c) {
        c["server"]["ebay_user"] = "john doe";
        c["location"] = "second";
    });

    r = _switch_config_for_username("john_doe");
    // The plain name leads back to the first account and not to the numbered one. Leaving john doe
    // parks its settings under john_doe_2, so neither file overwrites the other.
    EXPECT_EQ(r.name, "john_doe");
    EXPECT_EQ(settings.read_config()["location"], "first");
    EXPECT_EQ(read_json(file("john_doe_2"))["location"], "second");

    // Letter case names the same account and its own file.
    r = _switch_config_for_username("JOHN DOE");
    // JOHN DOE sanitises to JOHN_DOE, which looks closer to john_doe. The blank decides: apart
    // from letter case the name equals the stored john doe, so its numbered file is used.
    EXPECT_EQ(r.name, "john_doe_2");
    EXPECT_EQ(settings.read_config()["location"], "second");
}

TEST_F(Accounts, FailedParkLeavesLiveSettingsAlone) {
    ASSERT_TRUE(sign_in_as("seller_one").connected);
    // seller_one's parked file cannot be written (a full disk).
    utils::FileOps ops = utils::default_file_ops();
    const auto real_write = ops.write;
    const std::string parked = file("seller_one").toStdString();
    ops.write = [=](const std::string& path, const std::string& bytes) {
        // Tests whether the path starts with the parked file's name, so a temporary file named
        // after it with something added is refused as well. Writes to the live settings still
        // succeed; if the switch tried one, the comparison below would show it.
        if (path.rfind(parked, 0) == 0) return std::make_error_code(std::errc::no_space_on_device);
        return real_write(path, bytes);
    };
    utils::set_file_ops(ops);
    const std::string before = settings.read_config_text();

    EXPECT_EQ(_switch_config_for_username("Seller.Two").outcome, SwitchOutcome::ParkFailed);
    EXPECT_EQ(settings.read_config_text(), before);

    // The seller picks Seller.Two on the server, but the settings cannot follow. The result then
    // reports the failed parking and names seller_one, the account the settings still belong to.
    const SigninResult r = sign_in_as("Seller.Two");
    utils::reset_file_ops();
    EXPECT_TRUE(r.park_failed);
    EXPECT_EQ(r.username, "seller_one");
    const Record live = settings.read_config();
    EXPECT_EQ(live["_active_username"], "seller_one");
    EXPECT_EQ(live["server"]["ebay_user"], "seller_one");
}

TEST_F(Accounts, RemoveAccount) {
    // The order matters: signing in as seller_one second parks Seller.Two, which gives one saved
    // account with a file and one live account.
    ASSERT_TRUE(sign_in_as("Seller.Two").connected);
    ASSERT_TRUE(sign_in_as("seller_one").connected);
    ASSERT_TRUE(QFile::exists(file("Seller.Two")));
    const std::string live_before = settings.read_config_text();

    // Small letters on purpose: the account is found regardless of case, and the file removed is
    // the one spelled Seller.Two.
    remove_account("seller.two");
    EXPECT_FALSE(QFile::exists(file("Seller.Two")));
    Record idx = _load_accounts_index();
    ASSERT_EQ(idx.size(), 1u);
    EXPECT_EQ(idx[0]["username"], "seller_one");
    EXPECT_EQ(settings.read_config_text(), live_before) << "a saved account that is not live";

    // The live account under another spelling: signed out, settings kept.
    remove_account("SELLER_ONE");
    const Record live = settings.read_config();
    EXPECT_FALSE(live.contains("_active_username"));
    EXPECT_FALSE(live["server"].contains("ebay_user"));
    EXPECT_EQ(live["login_connected"], false);
    // The server block stays and loses only the account name, so the address for the next sign-in
    // is still there.
    EXPECT_EQ(live["server"]["base_url"], server().base_url());
    EXPECT_EQ(_load_accounts_index(), Record::array());
}

TEST_F(Accounts, StatusRefreshTakesOverTheServersAccountOnlyWhenNoneIsStored) {
    const Record base = settings.read_config();
    struct Case {
        const char* name;
        const char* server_user;  // "" = signed out on the server
        const char* stored_user;  // "" = no account on this computer
        bool whoami_fails;
        bool adopted;
        const char* extra;
        bool asked_whoami;
    };
    const Case cases[] = {
        {"server session nobody stored", "Seller.Two", "", false, true, "Seller.Two", true},
        {"stored account stays", "Seller.Two", "seller_one", false, false, "seller_one", false},
        {"signed out on the server", "", "", false, false, "", false},
        {"server cannot name the account", "seller_one", "", true, false, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the settings before the loop, and the index is deleted
        // below, since an earlier case may have taken over an account and stored it.
        Record cfg = base;
        cfg["location"] = "Amsterdam";
        if (*c.stored_user) {
            cfg["server"]["ebay_user"] = c.stored_user;
            cfg["_active_username"] = c.stored_user;
        }
        settings.write_config(cfg);
        QFile::remove(_accounts_index_path());
        if (*c.server_user) server().sign_in(c.server_user);
        else server().sign_out();
        if (c.whoami_fails) {
            // Both requests that could name the seller are made to fail; with only whoami failing,
            // the account site could still supply the name.
            server().fault("/account/whoami", "500", 1);
            server().fault("/account/site", "500", 1);
        }
        // Clears the record of requests once the setup is done, so that the whoami check below
        // sees only what refresh_status itself sent.
        server().control("DELETE", "/__stub/journal");

        const StatusResult s = refresh_status();
        EXPECT_TRUE(s.answered);
        // Connected follows the server alone. In the last case the result is connected without a
        // name, and nothing is taken over.
        EXPECT_EQ(s.connected, *c.server_user != '\0');
        EXPECT_EQ(s.adopted, c.adopted);
        EXPECT_EQ(s.extra, c.extra);
        // The name is asked for only when the server is signed in and no account is stored. With
        // seller_one stored the request is skipped, so Seller.Two on the server cannot replace it.
        EXPECT_EQ(server().journal_for("/account/whoami").size() > 0, c.asked_whoami);

        const Record after = settings.read_config();
        EXPECT_EQ(after["location"], "Amsterdam") << "the settings set up before stay";
        EXPECT_EQ(after["login_connected"], s.connected);
        if (c.adopted) {
            EXPECT_EQ(s.site, "UK");
            EXPECT_EQ(after["server"]["ebay_user"], c.extra);
            EXPECT_EQ(after["_active_username"], c.extra);
            EXPECT_EQ(after["site"], "UK");
            const Record idx = _load_accounts_index();
            ASSERT_EQ(idx.size(), 1u);
            EXPECT_EQ(idx[0]["username"], c.extra);
        } else {
            // Without a takeover the stored account is as before, whether that is seller_one or
            // none, and the index that was deleted above does not come back.
            EXPECT_EQ(current_account_name(after), c.stored_user);
            EXPECT_EQ(_load_accounts_index(), Record::array());
        }
    }
}

TEST_F(Accounts, WhoamiNamingOnlyTheMarketplaceStillNamesTheSeller) {
    SigninTimings t;
    t.flow_timeout_s = 1.5;
    t.status_poll_s = 1;
    set_signin_timings(t);
    // whoami tells the marketplace only; the account site names the seller.
    server().fault("/account/whoami", "drop_keys", -1, {{"keys", {"username", "userId", "site_code"}}});
    const SigninResult r = sign_in_as("seller_one");
    EXPECT_TRUE(r.connected);
    EXPECT_EQ(r.username, "seller_one");
    EXPECT_EQ(r.site, "NL");
    const Record live = settings.read_config();
    // The name found by the second route is stored like one from whoami, so the settings and the
    // index do not depend on which of the two answered.
    EXPECT_EQ(live["server"]["ebay_user"], "seller_one");
    EXPECT_EQ(live["_active_username"], "seller_one");
    EXPECT_EQ(_load_accounts_index().size(), 1u);
}

TEST(AccountSwitch, UnreadableFilesAreKeptAsideNotWrittenOver) {
    // live is the text of the live settings and own that of the account's own file, where nullptr
    // means there is no such file. One of the two is cut off in the middle in each case.
    struct Case { const char* name; const char* live; const char* own; };
    const Case cases[] = {
        {"live settings broken", "{\"location\": \"Amsterdam\",", nullptr},
        {"own file broken", "{\"_active_username\": \"seller_one\", \"server\": {\"ebay_user\": \"seller_one\"}}",
         "{\"server\": {\"ebay_user\": \"Seller.Two\"}, \"location\": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempSettings settings;
        QDir().mkpath(settings.config_dir());
        // An ASSERT needs a function that returns nothing and leaves only that function. A failure
        // in here is therefore recorded, but the test goes on after the call.
        auto write = [](const QString& path, const char* text) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
        };
        write(utils::config_path(), c.live);
        if (c.own) write(account_config_path("Seller.Two"), c.own);

        // A broken file does not block the switch, unlike one that gives a read error: it is moved
        // out of the way, and the account starts without its contents.
        const SwitchResult r = _switch_config_for_username("Seller.Two", "UK");
        EXPECT_EQ(r.outcome, SwitchOutcome::Switched);
        EXPECT_EQ(settings.read_config()["_active_username"], "Seller.Two");
        const QString broken = c.own ? account_config_path("Seller.Two") : utils::config_path();
        const QStringList aside =
            QDir(settings.config_dir()).entryList({QFileInfo(broken).fileName() + ".broken-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        // The seller hears of it, with where it was kept.
        ASSERT_EQ(r.notices.size(), 1);
        EXPECT_TRUE(r.notices[0].contains(aside[0])) << r.notices[0].toStdString();
        QFile kept(QDir(settings.config_dir()).filePath(aside[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The text has to be the same byte for byte, so that whatever is left of the settings can
        // still be recovered by hand.
        EXPECT_EQ(kept.readAll().toStdString(), c.own ? c.own : c.live);
    }
}

namespace {

using test::kind_at;
using test::write_bytes;

// Every way an account's own settings file or the accounts index may fail to read.
struct BadFile {
    const char* name;
    // Creates the bad entry at the given path. The path has to be free, because making a FIFO or a
    // link fails when something is already there.
    std::function<void(const QString&)> make;
    // A part of the reason that the notice to the seller has to contain.
    const char* why;
    // The type letter kind_at gives for the entry: f for a regular file, d for a folder, p for a
    // FIFO, l for a link. Compared after the move, it shows that the entry itself was kept and not
    // a copy or a replacement.
    char kind;
};
// Besides broken text, the table holds entries that are no regular files. A FIFO without a writer
// would block a plain open for reading, so its type has to be known before that. The link to
// itself fails while the path is being resolved.
const BadFile kBadFiles[] = {
    {"half a JSON text", [](const QString& p) { write_bytes(p, R"({"server": {"ebay_user": "Seller.Two"}, "pro)"); },
     "not valid JSON", 'f'},
    {"a byte that is no UTF-8", [](const QString& p) { write_bytes(p, "{\"location\": \"K\xF6ln\"}"); },
     "not valid JSON", 'f'},
    // Left by an older version: larger than the reader takes, and no JSON either.
    {"over 64 MB",
     [](const QString& p) {
         QFile f(p);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         // One byte above the limit is the smallest size that is refused.
         ASSERT_TRUE(f.resize(utils::kMaxSettingsBytes + 1));  // sparse
     },
     "larger than 64 MB", 'f'},
    {"a folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p + "/x")); }, "not a regular file", 'd'},
    {"a FIFO", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
     "not a regular file", 'p'},
    {"a link to itself", [](const QString& p) { ASSERT_TRUE(QFile::link(p, p)); },
     "Too many levels of symbolic links", 'l'},
};

// The System filter is needed as well: without it QDir leaves out FIFOs and links that lead
// nowhere, and those cases would seem to have lost their entry.
QStringList kept_beside(const QString& path) {
    return QDir(QFileInfo(path).path())
        .entryList({QFileInfo(path).fileName() + ".broken-*"}, QDir::AllEntries | QDir::System);
}

}  // namespace

// Switching to an account whose own settings cannot be read never says it
// switched with nothing to show for it, and switching back never parks the
// live settings over what is left of them.
TEST(AccountSwitch, AnOwnFileThatCannotBeReadIsKeptAsideAndTheSellerToldBeforeItsPlaceIsTaken) {
    for (const BadFile& c : kBadFiles) {
        SCOPED_TRACE(c.name);
        test::TempSettings settings;
        settings.write_config({{"_active_username", "seller_one"},
                               {"server", {{"ebay_user", "seller_one"}}},
                               {"location", "A-town"}});
        const QString own = account_config_path("Seller.Two");
        c.make(own);
        // Taken before the switch moves the entry away. It is compared only for regular files,
        // where a changed size would mean lost content.
        const qint64 size = QFileInfo(own).size();

        SwitchResult r = _switch_config_for_username("Seller.Two");
        EXPECT_EQ(r.outcome, SwitchOutcome::Switched);
        const QStringList kept = kept_beside(own);
        ASSERT_EQ(kept.size(), 1);
        const QString kept_path = QFileInfo(own).path() + "/" + kept[0];
        EXPECT_EQ(kind_at(kept_path), c.kind);
        if (c.kind == 'f') EXPECT_EQ(QFileInfo(kept_path).size(), size);
        ASSERT_EQ(r.notices.size(), 1);
        // The notice has to name the account, the reason and the full path of what was kept, so
        // that the seller can find it.
        EXPECT_TRUE(r.notices[0].contains("Seller.Two")) << r.notices[0].toStdString();
        EXPECT_TRUE(r.notices[0].contains(c.why)) << r.notices[0].toStdString();
        EXPECT_TRUE(r.notices[0].contains(kept_path)) << r.notices[0].toStdString();
        Record live = settings.read_config();
        EXPECT_EQ(live["_active_username"], "Seller.Two");
        // The new account starts without seller_one's location: a file that cannot be read must
        // not lead to the settings of the account before being passed on.
        EXPECT_FALSE(live.contains("location"));
        EXPECT_EQ(read_json(account_config_path("seller_one"))["location"], "A-town");

        // Back: Seller.Two's new settings are parked in the place now free.
        live["location"] = "B-city";
        settings.write_config(live);
        r = _switch_config_for_username("seller_one");
        EXPECT_EQ(r.outcome, SwitchOutcome::Switched);
        // seller_one's own file is sound, so this switch has nothing to report, and the earlier
        // notice is not repeated.
        EXPECT_TRUE(r.notices.isEmpty());
        EXPECT_EQ(settings.read_config()["location"], "A-town");
        EXPECT_EQ(read_json(own)["location"], "B-city");
        // The second parking wrote to the original path only. The list of kept entries is the same
        // as before, so the damaged one was neither replaced nor joined by another.
        EXPECT_EQ(kept_beside(own), kept) << "what was kept stays as it was";
        EXPECT_EQ(kind_at(kept_path), c.kind);
        if (c.kind == 'f') EXPECT_EQ(QFileInfo(kept_path).size(), size);
    }
}

// An older version kept the aspects cache in the settings: a parked file grew
// past what the reader takes.
TEST(AccountSwitch, AnOlderOwnFileTooLargeToReadGivesUpItsSettings) {
    test::TempSettings settings;
    settings.write_config({{"_active_username", "seller_one"}, {"server", {{"ebay_user", "seller_one"}}}});
    const QString own = account_config_path("Seller.Two");
    {
        QFile f(own);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"server": {"ebay_user": "Seller.Two"}, "location": "B-city", "taxonomy_cache": {)");
        // Two values of 33 MiB make 66 MiB, just above the limit of 64, while a single entry would
        // stay below it.
        const std::string values(33 * 1024 * 1024, 'v');
        for (int i = 0; i < 2; ++i) {
            // Builds the keys NL:1 and NL:2 with a comma before the second only, so the finished
            // file is valid JSON and fails for its size alone.
            const std::string entry = std::string(i ? ", " : "") + "\"NL:" + std::to_string(i + 1) +
                                      "\": [{\"name\": \"Maat\", \"values\": [\"" + values + "\"]}]";
            f.write(entry.data(), qint64(entry.size()));
        }
        // The profiles come after the large cache, so they can be recovered only by reading past
        // it to the end of the file.
        f.write(R"(}, "profiles": [{"id": "p2"}]})");
    }
    const qint64 size = QFileInfo(own).size();
    ASSERT_GT(size, utils::kMaxSettingsBytes);

    // Empties the shared cache first, so that the aspect found below has to come from this file
    // and not from an earlier test.
    specifics::taxonomy_cache().reset();
    const SwitchResult r = _switch_config_for_username("Seller.Two");
    EXPECT_EQ(r.outcome, SwitchOutcome::Switched);
    const Record live = settings.read_config();
    EXPECT_EQ(live["location"], "B-city");
    EXPECT_EQ(live["profiles"], Record::parse(R"([{"id": "p2"}])"));
    // The cache has to be dropped from the settings; kept in, it would make the live file too
    // large to read as well.
    EXPECT_FALSE(live.contains("taxonomy_cache"));
    const QStringList kept = kept_beside(own);
    ASSERT_EQ(kept.size(), 1);
    // Even though its settings were recovered, the old file is kept aside at full size and not
    // deleted.
    EXPECT_EQ(QFileInfo(QFileInfo(own).path() + "/" + kept[0]).size(), size);
    ASSERT_EQ(r.notices.size(), 1);
    EXPECT_TRUE(r.notices[0].contains(kept[0])) << r.notices[0].toStdString();
    // Its aspects went to their folder.
    EXPECT_TRUE(specifics::AspectsCache().names_aspect("NL", "2", "Maat"));
    specifics::taxonomy_cache().reset();
}

TEST(AccountsIndex, AnIndexThatCannotBeReadIsKeptAsideBeforeAChangeReplacesIt) {
    for (const BadFile& c : kBadFiles) {
        SCOPED_TRACE(c.name);
        test::TempSettings settings;
        QDir().mkpath(settings.config_dir());
        const QString index = _accounts_index_path();
        c.make(index);
        // Looking is not changing: the menu leaves it where it is.
        EXPECT_EQ(_load_accounts_index(), Record::array());
        // A dash would mean there is nothing at the path, so this shows that reading the index did
        // not move it away.
        EXPECT_NE(kind_at(index), '-');

        QStringList notices;
        EXPECT_TRUE(_remember_account_in_index("seller_one", "NL", "PROD", std::nullopt, &notices));
        QStringList kept = kept_beside(index);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(kind_at(QFileInfo(index).path() + "/" + kept[0]), c.kind);
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices[0].contains(c.why)) << notices[0].toStdString();
        EXPECT_TRUE(notices[0].contains(kept[0])) << notices[0].toStdString();
        ASSERT_EQ(_load_accounts_index().size(), 1u);

        // Remove account does the same.
        QFile::remove(index);
        // The index is a regular file by now, which the line before deletes; this one covers a
        // folder. The path has to be empty before the bad entry can be made again.
        QDir(index).removeRecursively();
        c.make(index);
        notices = remove_account("seller_one");
        ASSERT_EQ(notices.size(), 1);
        // The entry kept the first time is still there, so the second one needed a name of its
        // own.
        EXPECT_EQ(kept_beside(index).size(), 2);
        EXPECT_EQ(_load_accounts_index(), Record::array());
    }
}

TEST(AccountSwitch, SettingsOfNoAccountAreKeptAsideWhenTheAccountHasItsOwn) {
    test::TempSettings settings;
    QDir().mkpath(settings.config_dir());
    // An own file makes the difference here: on a first sign-in without one, the settings found on
    // the computer simply become the account's.
    ASSERT_TRUE(_write_json_file(account_config_path("seller_one"),
                                 {{"server", {{"ebay_user", "seller_one"}}}, {"location", "own"}}));
    // Twice in a row: each set of settings that belonged to no account keeps its own file.
    for (const char* loose : {"first", "second"}) {
        SCOPED_TRACE(loose);
        // These settings name no account, so there is no account file to park them in, and
        // seller_one's own settings are about to take their place.
        settings.write_config({{"location", loose}});
        EXPECT_EQ(_switch_config_for_username("seller_one").outcome, SwitchOutcome::Switched);
        EXPECT_EQ(settings.read_config()["location"], "own");
        EXPECT_EQ(settings.read_config()["_active_username"], "seller_one");
    }
    QStringList kept;
    const QDir dir(settings.config_dir());
    for (const QString& f : dir.entryList({"unassigned_config_*.json"}, QDir::Files)) {
        kept << QString::fromStdString(read_json(dir.filePath(f)).value("location", ""));
    }
    // Sorted because the file names do not promise the order in which the two were written.
    kept.sort();
    EXPECT_EQ(kept, (QStringList{"first", "second"}));
}

TEST(Signin, OnlyOneAtATime) {
    ASSERT_TRUE(try_begin_signin());
    EXPECT_TRUE(signin_running());
    // The second attempt is refused at once instead of waiting, and it takes nothing: the single
    // end_signin that follows is enough to free the place.
    EXPECT_FALSE(try_begin_signin());
    end_signin();
    EXPECT_FALSE(signin_running());
    EXPECT_TRUE(try_begin_signin());
    // The mark is shared by the whole process, so leaving it set would block the sign-ins of later
    // tests.
    end_signin();
}

TEST(Signin, MarketplaceIds) {
    struct Case { const char* id; const char* site; };
    const Case cases[] = {{"EBAY_GB", "UK"}, {"ebay_gb", "UK"}, {" EBAY_DE ", "DE"}, {"EBAY_MOTORS", ""}, {"", ""}};
    // Blanks around the id and letter case do not count, so " EBAY_DE " gives DE. GB becomes UK,
    // the name the settings use. An id that stands for no site, such as EBAY_MOTORS, gives an
    // empty text rather than a guess.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(site_for_marketplace_id(c.id), c.site);
    }
}
