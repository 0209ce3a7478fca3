/*
 * Drives the real start window against a stub server, with a fake browser that completes sign-ins
 * from its own threads and message boxes that are answered automatically. The tests act through
 * buttons or the window's own methods, let the Qt event loop run until a condition holds, then
 * compare widgets, saved settings and the server's request journal. Settings, sign-in timings, the
 * browser opener and the file operations are shared by the whole process, so what a test replaces
 * has to be put back before the next one. A second group drives the guide panel alone, without a
 * server. The last group opens listings managers with unsaved buckets and follows how the program
 * asks about them before it ends.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <thread>

#include "server/http_client.h"
#include "server/server_client.h"
#include "gui/classic/cat_bundle_window.h"
#include "gui/classic/start_tabs_window.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/imports_part.h"
#include "gui/base/dialog_compact.h"
#include "gui/start/first_batch_guide.h"
#include "gui/titlecodes/help_guide.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/start/start_window.h"
#include "gui/start/usage_strips.h"
#include "accounts/accounts.h"
#include "start/first_batch.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "settings/config.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::gui;

namespace {

// Stands in for the browser: a moment after the sign-in page opens, the seller
// picks `user` there (empty: walks away). Every address opened is kept.
struct Browser {
    // Read at the moment a page is opened, so a test can set it after the window is up, as long as
    // that comes before the sign-in starts.
    std::string user;
    std::vector<std::string> opened;
    std::vector<std::thread> clicks;
    Browser() {
        // The opener captures this object, so it must be unset before the object goes; the
        // destructor does that.
        api::set_browser_opener([this](const std::string& url) {
            opened.push_back(url);
            if (user.empty() || url.find("/signin?") == std::string::npos) return true;
            // The address and the name are copied into the thread, because it outlives this call
            // and the test may change `user` meanwhile.
            clicks.emplace_back([url, who = user] {
                // The pause lets the opener return to the program first, so the sign-in completes
                // while the program is already waiting for it, as with a person at the page.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                const QUrl u(QString::fromStdString(url));
                api::HttpClient http;
                api::HttpRequest req;
                req.method = "POST";
                // The form is posted to the page's own address without its query, and the state
                // moves into the body. A page opened as /signin?state=abc for seller_one is
                // answered by a POST to /signin with the body state=abc&user=seller_one.
                req.url = u.adjusted(QUrl::RemoveQuery).toString().toStdString();
                req.body = "state=" + QUrlQuery(u).queryItemValue("state").toStdString() + "&user=" +
                           QUrl::toPercentEncoding(QString::fromStdString(who)).toStdString();
                req.content_type = "application/x-www-form-urlencoded";
                req.timeout_ms = 5000;
                http.send(req);
            });
            return true;
        });
    }
    ~Browser() {
        // The opener goes first, so no further thread can be added while the list is being joined.
        // The joins are required: destroying a std::thread that is still joinable ends the
        // process.
        api::set_browser_opener(nullptr);
        for (auto& t : clicks) t.join();
    }
};

using qv::test::BoxAnswerer;
using qv::test::settle;

// Base for the window tests: a stub server, short sign-in timings, one start window at a time and
// the fake browser. A test prepares the server and the settings first and then calls open(), since
// the window reads them as it comes up.
class StartWindow : public qv::test::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        logic::SigninTimings t;
        // Both values stay well under the 20 s that the waits in these tests allow, so a sign-in
        // that nobody completes ends by itself within a test.
        t.flow_timeout_s = 8;
        t.status_poll_s = 2;
        logic::set_signin_timings(t);
    }
    void TearDown() override {
        // Deleting through the QPointer is fine for a window that is already gone, as the pointer
        // is null then. The window goes before the members are destroyed, so the fake browser is
        // still there while the window shuts down.
        delete app.data();
        // Gives the event loop a moment for whatever the window left queued, before the next
        // fixture sets up.
        QTest::qWait(20);
        // The timings are set for the whole process, so the defaults are put back for tests that
        // use no fixture of this kind.
        logic::set_signin_timings(logic::SigninTimings{});
    }

    // Writes what a completed sign-in leaves in the settings, without running one. It does not
    // touch the server, so a test can make the settings and the server's session agree or
    // disagree.
    void sign_in_settings(const std::string& user, const std::string& site = "NL") {
        Record cfg = settings.read_config();
        cfg["login_connected"] = true;
        cfg["server"]["ebay_user"] = user;
        cfg["_active_username"] = logic::_sanitize_username(QString::fromStdString(user)).toStdString();
        cfg["site"] = site;
        settings.write_config(cfg);
    }

    // Does not delete a window opened before; a test that opens several in a loop has to delete
    // the old one first, or it would live on with nothing pointing to it.
    App* open() {
        app = new App();
        app->show();
        return app.data();
    }

    // The first status refresh has come back.
    void wait_for_refresh() {
        // The window may have asked for its status before this line is reached. A journal that
        // already holds a status request therefore satisfies the wait at once; with none yet, the
        // first one to arrive ends it.
        const int before = static_cast<int>(server().journal_for("/oauth/status").size());
        ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<int>(server().journal_for("/oauth/status").size()) > before || before > 0; }, 20000));
        // The journal shows that the request reached the server, not that the window has handled
        // the answer. This pause leaves time for that.
        QTest::qWait(150);
    }

    // Saves a picture of the window when QV_SHOT_DIR names a folder, and does nothing otherwise.
    // No expectation depends on it.
    void shot(const char* name) {
        const QByteArray dir = qgetenv("QV_SHOT_DIR");
        if (dir.isEmpty() || !app) return;
        QTest::qWait(50);  // let the layout catch up with the newest texts
        app->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString(name) + ".png"));
    }

    // A QPointer, because the window can be deleted outside the fixture's control; it then reads
    // as null instead of dangling.
    QPointer<App> app;
    Browser browser;
};

}  // namespace

TEST_F(StartWindow, SignedOut) {
    logic::set_guidance_enabled(true);
    server().sign_out();
    App* w = open();
    EXPECT_EQ(w->windowTitle(), "Quorvex v3.0.34 - eBay");
    EXPECT_EQ(w->width(), 520);
    wait_for_refresh();

    EXPECT_EQ(w->status_var(), "Logged off");
    EXPECT_EQ(w->dot->color(), QColor(RED_OFF));
    EXPECT_FALSE(w->_site_cb->isVisible());
    EXPECT_EQ(w->btn_start->text(), "Connect eBay");
    EXPECT_TRUE(w->btn_start->isEnabled());
    EXPECT_EQ(w->btn_other->text(), "Other workflows: Collections, Variations, Classic...");
    // The account button changes its type with the state: a plain push button while signed out, a
    // tool button with a menu once an account is known. The cast therefore checks the state as
    // well as giving access to the text.
    auto* acct = qobject_cast<QPushButton*>(w->_acct_btn);
    ASSERT_NE(acct, nullptr);
    EXPECT_EQ(acct->text(), "Sign in to eBay...");

    // The AI strip carries its symbols once the window is up, before any count came.
    auto strip_has = [&](const QString& text) {
        for (const QLabel* l : w->_ai_strip->findChildren<QLabel*>()) {
            if (l->text() == text) return true;
        }
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip_has(QString::fromUtf8("\U0001F916 AI credits:")); }, 20000));
    // The counts may arrive before this line runs, so the dashes are checked only while the total
    // is still empty.
    if (w->_ai_strip->_ai_total_lbl->text().isEmpty()) {
        EXPECT_EQ(w->_ai_strip->_ai_img_lbl->text(), QString::fromUtf8("\U0001F5BC \u2014"));
        EXPECT_EQ(w->_ai_strip->_ai_voice_lbl->text(), QString::fromUtf8("\U0001F399 \u2014"));
    }

    // The guide asks to connect first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->guide->tip_visible(); }, 20000));
    EXPECT_EQ(w->guide->heading_label()->text(), "Start with your eBay account");
    EXPECT_EQ(w->guide->action_button()->text(), "Connect eBay...");

    // The status text blinks muted and accent: it turns to the other colour
    // and back (waited for, not timed: a busy machine delays the blink).
    const QColor muted(MUTED), accent(ACCENT);
    // The blink can be in either phase when the test gets here, so the current colour is taken as
    // the start and the test follows it to the other one and back.
    const QColor a = w->status_color();
    EXPECT_TRUE(a == muted || a == accent);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->status_color() != a; }, 10000));
    const QColor b = w->status_color();
    EXPECT_TRUE(b == muted || b == accent);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->status_color() == a; }, 10000));

    // Strips: no usage while signed out, and the strip says it does not know.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server().journal_for("/api/web/eps_limits").size() >= 1; }, 20000));
    // The request in the journal only shows that the strip asked. The dash is waited for
    // separately, as the answer still has to reach the label.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->_eps_strip->_eps_text->text() == QString::fromUtf8("\u2014"); }, 20000))
        << w->_eps_strip->_eps_text->text().toStdString();
    EXPECT_EQ(w->_hero_state, "ok");
    shot("start_signed_out");
}

// Runs the same window twice, once with a live server and once with none. The settings name a dead
// address both times, so a strip that took its address from there would show the dash in the first
// case as well.
TEST_F(StartWindow, UploadStripAsksTheServerOfEveryRequestOrSaysItDoesNotKnow) {
    server().sign_in("seller_one");
    // With 120 uploads used of 500, the strip has to show 380 left.
    server().control("POST", "/__stub/quota", {{"user", "seller_one"}, {"used", 120}});
    sign_in_settings("seller_one");
    // The settings name a server that is gone; TAVR_SERVER_URL (or .env) the live one.
    Record cfg = settings.read_config();
    cfg["server"]["base_url"] = "http://127.0.0.1:1";
    settings.write_config(cfg);
    struct Case { const char* name; std::string server_url; const char* counts; };
    const Case cases[] = {
        {"the server of every request", server().base_url(), "380 / 500 left"},
        {"no server answers", "http://127.0.0.1:1", "\u2014"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds for one round of the loop. The window is deleted at the end of the round, before
        // this variable goes out of scope, so it never sees the address change under it.
        test::ScopedEnv env("TAVR_SERVER_URL", c.server_url);
        // The journal keeps growing during the test, so the number of earlier requests is noted to
        // tell this window's request from older ones.
        const size_t asked = server().journal_for("/api/web/eps_limits").size();
        App* w = open();
        // No event loop has run since the window was created, so an answer from the server cannot
        // have been shown yet.
        EXPECT_EQ(w->_eps_strip->_eps_text->text(), QString::fromUtf8("\u2014")) << "nothing known yet";
        if (c.server_url == server().base_url()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return w->_eps_strip->_eps_text->text() == c.counts; }, 20000));
            EXPECT_GT(server().journal_for("/api/web/eps_limits").size(), asked);
        } else {
            // The first refresh has come back once the next one waits its 90 s.
            ASSERT_TRUE(QTest::qWaitFor([&] { return w->_eps_after_id->remainingTime() > 10000; }, 20000));
            EXPECT_EQ(w->_eps_strip->_eps_text->text(), QString::fromUtf8(c.counts));
            EXPECT_EQ(w->_hero_state, "ok") << "not the flat mascot of an empty month";
        }
        // The window is removed here, not left to TearDown, because the next round opens its own.
        delete app.data();
    }
}

TEST_F(StartWindow, SignedIn) {
    logic::set_guidance_enabled(true);
    server().sign_in("seller_one");
    // These numbers come back further down: 500 - 120 leaves 380 uploads, and 30 image analyses
    // plus 20 voice uses make 50 of 200 AI credits, with 150 left.
    server().control("POST", "/__stub/quota",
                     {{"user", "seller_one"}, {"used", 120}, {"images_used", 30}, {"voice_used", 20}});
    sign_in_settings("seller_one");
    // Two accounts are remembered on this computer. The signed-in one becomes the heading of the
    // switcher and the other gets a submenu of its own.
    logic::_remember_account_in_index("seller_one", "NL", "PROD");
    logic::_remember_account_in_index("Seller.Two", "UK", "PROD");
    App* w = open();
    wait_for_refresh();

    EXPECT_EQ(w->status_var(), "Logged in - seller_one");
    EXPECT_EQ(w->dot->color(), QColor(GREEN_ON));
    EXPECT_TRUE(w->_site_cb->isVisible());
    EXPECT_EQ(w->_site_cb->currentText(), "NL");
    EXPECT_EQ(w->_site_cb->count(), 14);
    EXPECT_EQ(w->btn_start->text(), "New batch");
    EXPECT_FALSE(w->_signin_glow_running);
    EXPECT_EQ(w->status_color(), QColor(TEXT));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->guide->tip_visible(); }, 20000));
    EXPECT_EQ(w->guide->heading_label()->text(), "Your first batch, step by step");

    // The account switcher: a menu of the other saved accounts.
    auto* acct = qobject_cast<QToolButton*>(w->_acct_btn);
    ASSERT_NE(acct, nullptr);
    EXPECT_EQ(acct->text(), "seller_one");
    ASSERT_NE(w->_acct_menu, nullptr);
    QStringList entries;
    // Separators carry no text, so they are written as "-" to keep their position in the
    // comparison.
    for (QAction* a : w->_acct_menu->actions()) entries << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(entries, (QStringList{"Signed in as seller_one", "Seller.Two", "-", "Add account..."}));
    // The first entry only states who is signed in, so it must not be clickable.
    EXPECT_FALSE(w->_acct_menu->actions().front()->isEnabled());
    QMenu* sub = w->_acct_menu->actions()[1]->menu();
    ASSERT_NE(sub, nullptr);
    QStringList sub_entries;
    for (QAction* a : sub->actions()) sub_entries << a->text();
    EXPECT_EQ(sub_entries, (QStringList{"Switch to this account", "Remove this account..."}));

    // Both strips fill in from the server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_eps_strip->_eps_text->text() == "380 / 500 left"; }, 20000));
    // The bar shows the share that is left, not the share used: 380 / 500 = 0.76.
    EXPECT_NEAR(w->_eps_strip->_eps_canvas->fraction(), 0.76, 1e-9);
    EXPECT_EQ(w->_hero_state, "ok");
    EXPECT_TRUE(w->_eps_strip->_eps_reset_label->text().endsWith("until reset"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->_ai_strip->_ai_total_lbl->text().isEmpty(); }, 20000));
    EXPECT_EQ(w->_ai_strip->_ai_total_lbl->text(), "Totaal: 50 / 200  (150 over)");
    EXPECT_EQ(w->_ai_strip->_ai_img_lbl->text(), QString::fromUtf8("\U0001F5BC 30 analyses"));
    EXPECT_TRUE(w->_ai_strip->_ai_reset_lbl->text().startsWith("reset over "));
    shot("start_signed_in");

    // Choosing DE stores it and keeps the account in the status text.
    w->_site_cb->setCurrentText("DE");
    // QComboBox emits textActivated for a choice made by the user, not for setCurrentText. The
    // signal is sent by hand so that the window reacts as it would to a click in the list.
    emit w->_site_cb->textActivated("DE");
    EXPECT_EQ(settings.read_config()["site"], "DE");
    EXPECT_EQ(w->status_var(), "Logged in - seller_one");
    EXPECT_EQ(w->_site_cb->currentText(), "DE");

    // A sign-in failure reported by an upload thread turns the status off.
    std::thread([] { schedule_signed_out_status(); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->status_var() == "Logged off"; }, 20000));
    EXPECT_FALSE(w->_site_cb->isVisible());
}

TEST_F(StartWindow, ServerSessionWithoutStoredAccountShowsTheAccountInTheSwitcher) {
    // Signed in on the server while this computer knows no account (the program
    // ended before a sign-in was written down): status and switcher agree.
    server().sign_in("Seller.Two");
    App* w = open();
    // The button turning into a tool button is the sign that the window has taken over the
    // server's account; checking earlier would meet the signed-out state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<QToolButton*>(w->_acct_btn) != nullptr; }, 20000));
    EXPECT_EQ(w->status_var(), "Logged in - Seller.Two");
    auto* acct = qobject_cast<QToolButton*>(w->_acct_btn);
    EXPECT_EQ(acct->text(), "Seller.Two");
    EXPECT_TRUE(acct->isEnabled());
    EXPECT_EQ(w->_acct_var, "Seller.Two");
    EXPECT_EQ(w->_site_cb->currentText(), "UK");
    // Long enough for a blink to show itself if one had been started, so the two checks below do
    // not pass merely by being early.
    QTest::qWait(300);
    EXPECT_FALSE(w->_signin_glow_running) << "a signed-in status never blinks";
    EXPECT_EQ(w->status_color(), QColor(TEXT));
    const Record cfg = settings.read_config();
    // The window also writes the account it found into the settings, so the next start knows it
    // without asking.
    EXPECT_EQ(cfg["server"]["ebay_user"], "Seller.Two");
    EXPECT_EQ(cfg["login_connected"], true);
}

TEST_F(StartWindow, OtherWorkflowsClickedTwiceOpensOneChoiceWindow) {
    server().sign_in("seller_one");
    sign_in_settings("seller_one");
    App* w = open();
    wait_for_refresh();
    w->btn_other->click();
    // No events are processed between the two clicks, so the second one arrives while the first is
    // still waiting for its status refresh.
    w->btn_other->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->findChildren<CatBundleWin*>().isEmpty(); }, 20000));
    // A second choice window would open a little after the first. The pause gives it time to
    // appear before the windows are counted.
    QTest::qWait(500);
    EXPECT_EQ(w->findChildren<CatBundleWin*>().size(), 1);
    EXPECT_FALSE(w->isVisible());
    // The choice windows are children of the start window and are found that way. Closing them
    // without choosing brings the start window back.
    for (auto* c : w->findChildren<CatBundleWin*>()) c->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->isVisible(); }, 20000));
}

// The start window steps aside at the click, before its status refresh, and
// comes back at once when that refresh says the seller is signed out.
TEST_F(StartWindow, OtherWorkflowsHidesTheWindowBeforeItsStatusRefresh) {
    // Both rounds share one settings file, so in the second one the settings still name seller_one
    // while the server has no session. The server's answer decides what happens after the click.
    for (const bool signed_in : {true, false}) {
        SCOPED_TRACE(signed_in ? "signed in" : "signed out");
        if (signed_in) {
            server().sign_in("seller_one");
            sign_in_settings("seller_one");
        } else {
            server().sign_out();
        }
        App* w = open();
        wait_for_refresh();
        // Set in both rounds but used only in the signed-out one, where the click ends in a
        // sign-in that this user completes.
        browser.user = "seller_one";
        // The refresh answers through the event loop, which has not run yet.
        w->btn_other->click();
        EXPECT_FALSE(w->isVisible());
        if (signed_in) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !w->findChildren<CatBundleWin*>().isEmpty(); }, 20000));
            EXPECT_FALSE(w->isVisible());
            for (auto* c : w->findChildren<CatBundleWin*>()) c->close();
            ASSERT_TRUE(QTest::qWaitFor([&] { return w->isVisible(); }, 20000));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return w->isVisible(); }, 20000));
            EXPECT_TRUE(w->signin_in_progress()) << "the gate starts the sign-in instead";
            ASSERT_TRUE(QTest::qWaitFor([&] { return !w->signin_in_progress(); }, 20000));
            // The click led to a sign-in, and completing it does not carry on to the workflow
            // choice; the seller has to click again.
            EXPECT_TRUE(w->findChildren<CatBundleWin*>().isEmpty());
            EXPECT_TRUE(w->isVisible());
        }
        delete app.data();
        QTest::qWait(20);
    }
}

TEST_F(StartWindow, StripRefreshAskedWhileOneRunsFollowsAtOnce) {
    server().sign_in("seller_one");
    sign_in_settings("seller_one");
    App* w = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_eps_strip->_eps_text->text().endsWith(" / 500 left"); }, 20000));
    const auto before = server().journal_for("/api/web/eps_limits").size();
    // Holds the next answer back by 400 ms, so that the second call below falls while the first
    // request is still running.
    server().fault("/api/web/eps_limits", "delay", 1, {{"delay_ms", 400}});
    w->_update_eps_battery();
    w->_update_eps_battery();  // as a sign-in ending meanwhile asks
    // Two more requests must arrive: the delayed one and the one asked for meanwhile. The regular
    // refresh comes only every 90 s, so within 20 s the second can only be the request that was
    // remembered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server().journal_for("/api/web/eps_limits").size() >= before + 2; },
                                20000));
}

TEST_F(StartWindow, NewBatchOpensOneListingsManager) {
    server().sign_in("seller_one");
    sign_in_settings("seller_one");
    App* w = open();
    wait_for_refresh();

    w->btn_start->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->_first_batch_window.isNull(); }, 20000));
    // Watches the window itself: it turns null when the manager is deleted, which is how the test
    // sees that closing also destroys it.
    QPointer<QWidget> first = w->_first_batch_window;
    auto* mgr = qobject_cast<ManageListingsWindow*>(first.data());
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(mgr->windowTitle(), "Quorvex - Single items");
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings.read_config()["last_mode"] == "single"; }, 20000));
    EXPECT_TRUE(w->isVisible()) << "the start window stays beside it";
    ASSERT_NE(mgr->batch_guide(), nullptr);

    w->btn_start->click();
    // Time for a second manager to appear, in case the press had opened one.
    QTest::qWait(400);
    EXPECT_EQ(w->_first_batch_window, first) << "the second press raises the same window";
    EXPECT_EQ(w->findChildren<ManageListingsWindow*>().size(), 1);

    mgr->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 20000));
    EXPECT_TRUE(w->isVisible());
    // With the first manager gone the same button must open a new one; a stale pointer in the
    // start window would make it try to raise a window that no longer exists.
    w->btn_start->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->_first_batch_window.isNull(); }, 20000));
}

TEST_F(StartWindow, ConnectSignsInAndOpensNothing) {
    server().sign_out();
    App* w = open();
    wait_for_refresh();
    browser.user = "seller_one";

    w->btn_start->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->signin_in_progress(); }, 20000));
    // The account button is locked while a sign-in runs, so no second one can be started from it.
    EXPECT_FALSE(w->_acct_btn->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->signin_in_progress(); }, 20000));
    EXPECT_TRUE(w->_first_batch_window.isNull()) << "connecting opens nothing";
    EXPECT_EQ(w->btn_start->text(), "New batch");
    EXPECT_EQ(w->status_var(), "Logged in - seller_one");
    // Read again after the sign-in, because the window has replaced the push button by a tool
    // button. A pointer kept from before would be of the wrong kind.
    auto* acct = qobject_cast<QToolButton*>(w->_acct_btn);
    ASSERT_NE(acct, nullptr);
    EXPECT_EQ(acct->text(), "seller_one");
    EXPECT_TRUE(acct->isEnabled());
    EXPECT_EQ(browser.opened.size(), 1u);

    // The button that connected the account now starts a batch, so the same click has a different
    // effect after the sign-in.
    w->btn_start->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->_first_batch_window.isNull(); }, 20000));
}

TEST_F(StartWindow, OnlyOneSignInRuns) {
    server().sign_out();
    App* w = open();
    wait_for_refresh();
    browser.user = "seller_one";
    // Three attempts follow each other without the event loop running, so the second and third
    // meet a sign-in that has begun but has not been answered.
    w->_act_switch_ebay();
    w->_act_switch_ebay();
    w->btn_start->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->signin_in_progress(); }, 20000));
    // Leaves time for a late second start to reach the server before the journal is counted.
    QTest::qWait(300);
    EXPECT_EQ(server().journal_for("/oauth/start").size(), 1u);
}

TEST_F(StartWindow, AbandonedSignInWarns) {
    // Replaces the fixture's 8 s limit by 1 s. Nobody is set as the browser's user, so the page
    // opens, no one signs in and the limit is what ends the attempt.
    logic::SigninTimings t;
    t.flow_timeout_s = 1.0;
    t.status_poll_s = 0.4;
    logic::set_signin_timings(t);
    server().sign_out();
    App* w = open();
    wait_for_refresh();
    BoxAnswerer boxes;
    w->_act_switch_ebay();
    // The waiting text is set within the call itself; no events have been processed yet.
    EXPECT_EQ(w->status_var(), "Waiting for eBay login...");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000));
    EXPECT_EQ(boxes.seen[0].title, "Login");
    EXPECT_EQ(boxes.seen[0].text, "Login was not completed.");
    EXPECT_EQ(w->status_var(), "Logged off");
    EXPECT_TRUE(w->_acct_btn->isEnabled());
}

// Switching to an account whose own settings file cannot be read: the window
// never shows the switch as done without saying that the account starts
// without its settings, and where the file was kept.
TEST_F(StartWindow, SwitchingToAnAccountWhoseSettingsCannotBeReadSaysSo) {
    // seller_one was signed in here; Seller.Two signs in on the page.
    server().sign_out();
    // The settings say that seller_one is signed in although the server has no session, so the
    // sign-in as Seller.Two counts as a switch between accounts.
    sign_in_settings("seller_one");
    QDir().mkpath(settings.config_dir());
    {
        // Left by an older version: larger than the settings reader takes.
        QFile f(logic::account_config_path("Seller.Two"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Setting the length is enough to pass the limit by one byte; the test has no content to
        // write. The enclosing block closes the file before the window gets to read it.
        ASSERT_TRUE(f.resize(utils::kMaxSettingsBytes + 1));
    }
    App* w = open();
    wait_for_refresh();
    BoxAnswerer boxes;
    browser.user = "Seller.Two";
    w->_act_switch_ebay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000));
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Switch account");
    // The unreadable file is renamed, not deleted: its name gains ".broken-" and a suffix that the
    // test cannot predict, hence the pattern. The message must give the exact name found on disk.
    const QStringList kept = QDir(settings.config_dir()).entryList({"config_Seller.Two.json.broken-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(boxes.seen[0].text.contains(kept[0])) << boxes.seen[0].text.toStdString();
    EXPECT_TRUE(boxes.seen[0].text.contains("Seller.Two")) << boxes.seen[0].text.toStdString();
    EXPECT_TRUE(boxes.seen[0].text.contains("larger than 64 MB")) << boxes.seen[0].text.toStdString();
    EXPECT_EQ(w->status_var(), "Logged in - Seller.Two");
}

TEST_F(StartWindow, FailedSignInStartReportsIt) {
    server().sign_out();
    App* w = open();
    wait_for_refresh();
    server().fault("/oauth/start", "500", 2);
    BoxAnswerer boxes;
    w->_act_switch_ebay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000));
    EXPECT_EQ(boxes.seen[0].title, "eBay login");
    // Only the start is compared, as the rest carries the error text of the failed request.
    EXPECT_TRUE(boxes.seen[0].text.startsWith("Login failed:\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_acct_btn->isEnabled(); }, 20000));
    EXPECT_FALSE(w->signin_in_progress());
}

TEST_F(StartWindow, RemoveAccountFromTheMenu) {
    server().sign_in("seller_one");
    sign_in_settings("seller_one");
    // Seller.Two gets an index entry and a settings file of its own. Removing the account has to
    // take away both, so both are checked at the end.
    logic::_remember_account_in_index("Seller.Two", "UK", "PROD");
    logic::_remember_account_in_index("seller_one", "NL", "PROD");
    QDir().mkpath(settings.config_dir());
    ASSERT_TRUE(logic::_write_json_file(logic::account_config_path("Seller.Two"),
                                        {{"server", {{"ebay_user", "Seller.Two"}}}}));
    App* w = open();
    wait_for_refresh();

    BoxAnswerer boxes;
    boxes.answer = QMessageBox::No;
    w->_on_delete_account("Seller.Two");
    // The box is answered inside the call, so the result can be read right after it. "No" leaves
    // one box and both accounts.
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Remove account");
    EXPECT_EQ(boxes.seen[0].text,
              "Do you really want to remove the saved account 'Seller.Two'?\n\nThis will also delete its local "
              "configuration file on this computer.");
    EXPECT_EQ(logic::_load_accounts_index().size(), 2u);

    boxes.answer = QMessageBox::Yes;
    w->_on_delete_account("Seller.Two");
    // One question from the first round, then a question and a confirmation from this one: 1 + 2 =
    // 3. The confirmation is therefore at index 2.
    ASSERT_EQ(boxes.seen.size(), 3u);
    EXPECT_EQ(boxes.seen[2].title, "Account removed");
    EXPECT_EQ(boxes.seen[2].text, "The account 'Seller.Two' and its local config have been removed.");
    EXPECT_EQ(logic::_load_accounts_index().size(), 1u);
    EXPECT_FALSE(QFile::exists(logic::account_config_path("Seller.Two")));
    // The menu is built anew after the removal. With no other account left, the separator goes
    // along with the entry.
    QStringList entries;
    for (QAction* a : w->_acct_menu->actions()) entries << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(entries, (QStringList{"Signed in as seller_one", "Add account..."}));
}

TEST_F(StartWindow, DrawerTogglesEndSettled) {
    App* w = open();
    struct Case { int clicks; bool open; };
    // The cases build on each other in one window. The drawer starts closed: two toggles leave it
    // closed, three more open it, and one more closes it. Reordering the list would change the
    // expected results.
    for (const Case c : {Case{2, false}, Case{3, true}, Case{1, false}}) {
        SCOPED_TRACE(c.clicks);
        for (int i = 0; i < c.clicks; ++i) {
            w->_toggle_drawer();
            // The next toggle comes after 15 ms without waiting for the animation to finish, so
            // toggles can arrive while the drawer is still moving.
            QTest::qWait(15);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->drawer_animating(); }, 20000));
        EXPECT_EQ(w->_drawer_open, c.open);
        EXPECT_EQ(w->_drawer->isVisible(), c.open);
        EXPECT_EQ(w->_drawer_height, c.open ? 60 : 0);
        if (c.open) {
            // QRect::bottom() is the last row inside the rectangle, so one is added to get the
            // edge. An open drawer must end exactly where the menu bar begins, with no gap and no
            // overlap.
            EXPECT_EQ(w->_drawer->geometry().bottom() + 1, w->_menu_bar->geometry().top());
            EXPECT_EQ(w->_drawer->width(), w->_menu_bar->width());
        }
    }
}

TEST_F(StartWindow, HowToOpensTheGuideAndComesBack) {
    App* w = open();
    QPushButton* howto = nullptr;
    // The drawer is closed here, but its buttons exist all the same; they are found by their text
    // and can be clicked while hidden.
    for (auto* b : w->_drawer->findChildren<QPushButton*>()) {
        if (b->text() == "How to...") howto = b;
    }
    ASSERT_NE(howto, nullptr);
    howto->click();
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_EQ(browser.opened[0], server().base_url() + "/docs/#title-codes-overview");

    // The base address is given with a slash at its end, and the result must still contain just
    // one before "docs". Once set, it takes the place of the server's own address.
    qv::settings::update([](Record& c) { c["docs_base_url"] = "https://docs.example/"; });
    EXPECT_EQ(user_guide_url(), "https://docs.example/docs/#title-codes-overview");
}

TEST_F(StartWindow, ClassicWithoutHeadFolderWarnsAndComesBack) {
    App* w = open();
    // The step after the category choice is reached with the start window hidden, so it is hidden
    // here too. Otherwise the last check would hold without the window having come back.
    w->hide();
    BoxAnswerer boxes;
    w->after_categories({"Shoes"});
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Root folder");
    EXPECT_EQ(boxes.seen[0].text, "Please set a valid 'category_head_folder' in your profile.");
    EXPECT_TRUE(w->isVisible());
}

TEST_F(StartWindow, GrowsToFitButNeverShrinks) {
    App* w = open();
    // Squeezed below what the content needs, so that growing has a visible effect.
    w->resize(520, 200);
    QTest::qWait(50);
    const int before = w->height();
    logic::set_guidance_enabled(true);
    w->guide->refresh();
    QTest::qWait(50);
    w->_grow_to_fit_content();
    const int screen_h = w->screen()->geometry().height();
    EXPECT_GT(w->height(), before);
    // The height is limited to the screen less 80, but the limit itself does not go under 300. A
    // screen 1080 high allows 1000; one 360 high allows 300, not 280.
    EXPECT_LE(w->height(), std::max(300, screen_h - 80));

    const int grown = w->height();
    logic::set_guidance_enabled(false);
    w->guide->refresh();
    QTest::qWait(50);
    // The content is smaller now that the tips are off, yet the height must stay: the method only
    // adds height.
    w->_grow_to_fit_content();
    EXPECT_EQ(w->height(), grown);
}

TEST_F(StartWindow, GetFolderSettingsEndsWithoutPayloadOnClose) {
    // Must be set up first, because get_folder_settings() runs its own event loop and does not
    // return until the window is done. The timer fires inside that loop and closes the window from
    // there.
    QTimer::singleShot(300, [] {
        if (QWidget* s = start_window()) s->close();
    });
    const auto payload = get_folder_settings();
    // Closing the window gives an empty result, which callers have to tell apart from a chosen
    // batch.
    EXPECT_FALSE(payload.has_value());
    EXPECT_EQ(start_window(), nullptr);
}

TEST(FirstBatchGuidePanel, SwitchAndActions) {
    test::TempSettings settings;
    int layouts = 0;
    int actions = 0;
    logic::GuideStep step{"a", "Title A", "Body A", "Do A", ""};
    // The panel asks for its step through a function that captures `step` by reference, so
    // changing the variable changes what the next refresh finds. The last function counts how
    // often the panel asks for a new layout.
    FirstBatchGuide g(
        nullptr, [&] { return step; }, [&](const logic::GuideStep& s) {
            ++actions;
            EXPECT_EQ(s.key, step.key);
        },
        850, [&] { ++layouts; });
    EXPECT_FALSE(g.enabled());
    EXPECT_FALSE(g.tip_visible());

    // The click does two things at once: it saves the switch and shows the tip. Drawing the first
    // tip costs one layout.
    g.check_button()->click();
    EXPECT_TRUE(logic::guidance_enabled());
    EXPECT_TRUE(g.tip_visible());
    EXPECT_EQ(g.heading_label()->text(), "Title A");
    EXPECT_EQ(layouts, 1);

    step = {"b", "Title B", "Body B", "Do B", "k"};
    // A refresh with a changed step redraws and asks for a layout; the repeated refresh below
    // finds the same step and must leave the count at 2. Without that comparison each refresh
    // would lay out the window again.
    g.refresh();
    EXPECT_EQ(g.action_button()->text(), "Do B");
    EXPECT_EQ(layouts, 2);
    g.refresh();
    EXPECT_EQ(layouts, 2) << "the same step draws nothing new";

    g.action_button()->click();
    EXPECT_EQ(actions, 1);
    // The panel is free again once the action has returned, so the button can be used a second
    // time.
    EXPECT_TRUE(g.action_button()->isEnabled());
    EXPECT_FALSE(g.busy());

    // The file decides for every panel within a refresh.
    logic::set_guidance_enabled(false);
    g.refresh();
    EXPECT_FALSE(g.tip_visible());
    EXPECT_FALSE(g.check_button()->isChecked());
}

TEST(FirstBatchGuidePanel, ScreenReaderToggleSwitchesTheTips) {
    test::TempSettings settings;
    FirstBatchGuide g(nullptr, [] { return logic::first_batch_home_step(false); }, {});
    // The panel starts switched off, so the first toggle turns it on and the second off. Button,
    // saved switch and tip have to agree after each of them.
    for (bool on : {true, false}) {
        test::screen_reader_toggle(g.check_button());
        EXPECT_EQ(g.check_button()->isChecked(), on);
        EXPECT_EQ(logic::guidance_enabled(), on);
        EXPECT_EQ(g.tip_visible(), on);
    }
}

TEST(FirstBatchGuidePanel, FailedSaveKeepsThePanelsOwnValue) {
    test::TempSettings settings;
    QDir().mkpath(settings.config_dir());
    // The disk refuses the new switch file.
    utils::FileOps ops = utils::default_file_ops();
    // Every write fails as on a full disk, while the other file operations keep working.
    ops.write = [](const std::string&, const std::string&) { return std::make_error_code(std::errc::no_space_on_device); };
    utils::set_file_ops(ops);
    FirstBatchGuide g(nullptr, [] { return logic::first_batch_home_step(false); }, {});
    BoxAnswerer boxes;
    g.toggle(true);
    // Put back directly after the one call that needs it and before the first ASSERT, because a
    // failing ASSERT leaves the test and the broken write would stay in place for those that
    // follow.
    utils::reset_file_ops();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Guided tips");
    EXPECT_EQ(boxes.seen[0].text,
              "Could not save your preference. It will apply to this window only.\n\nThe disk is full.\n\n"
              "Free some disk space, then make the change again.");
    EXPECT_TRUE(g.enabled());
    // A refresh normally takes over what the file says, and here the file still says off. The
    // panel has to remember that its own value could not be saved.
    g.refresh();
    EXPECT_TRUE(g.tip_visible()) << "the file is not followed while the panel keeps its own value";
    EXPECT_EQ(g.heading_label()->text(), "Start with your eBay account");
}

TEST(FirstBatchGuidePanel, ASwitchFileThatCannotBeReadIsKeptAsideAndSaidOnce) {
    test::TempSettings settings;
    QDir().mkpath(settings.config_dir());
    // A folder where the switch file goes.
    QDir().mkpath(logic::guidance_path() + "/x");
    FirstBatchGuide g(nullptr, [] { return logic::first_batch_home_step(false); }, {});
    BoxAnswerer boxes;
    g.toggle(true);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Guided tips");
    // What blocked the path was a folder, so the search is for folders. It was moved aside whole,
    // under a name with ".broken-" in it.
    const QStringList kept = QDir(settings.config_dir()).entryList({"guidance.json.broken-*"}, QDir::Dirs);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(boxes.seen[0].text.contains(kept[0])) << boxes.seen[0].text.toStdString();
    EXPECT_TRUE(logic::guidance_enabled()) << "saved in its place";
    g.refresh();
    EXPECT_TRUE(g.tip_visible());
    // This save finds a proper file in place, so there is nothing to report and the number of
    // boxes stays at one.
    g.toggle(false);
    EXPECT_EQ(boxes.seen.size(), 1u) << "said once";
}


// ---- every way out asks about an unsaved bucket ---------------------------------------------------

namespace {

using Answer = QMessageBox::StandardButton;

// Two items in the bucket, added as the seller adds them.
void fill_bucket(ManageListingsWindow* m) {
    // The items go through the bucket's own method for adding rows, so the bucket counts as
    // changed and the manager has something to ask about. The two keys are looked for later in the
    // saved file.
    m->bucket()._add_rows_to_draft({Record{{"source", "local"}, {"key", "Vase"}, {"clean_title", "Vase"}},
                                    Record{{"source", "local"}, {"key", "Bowl"}, {"clean_title", "Bowl"}}});
}

// A quit request that went through tells every event loop of the thread to
// stop, the next ones too: an application loop run and left clears that.
void clear_quit_request() {
    // The exit is queued so that it runs once exec() has started; called before that, it would
    // have no loop to end.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// The seller's answers to the question: what each saves, and whether the way out goes on.
struct Reply {
    Answer answer;
    bool saves;
    bool goes;
};
// The three answers with their consequences. Cancel is the only one that stops the way out, and
// Save the only one that writes a file.
const Reply kReplies[] = {{QMessageBox::Cancel, false, false},
                          {QMessageBox::Discard, false, true},
                          {QMessageBox::Save, true, true}};

// The session manager of a desktop, as far as the program asks it.
struct FakeSession {
    // The answer to the program's request to be allowed to ask the user something while the
    // session ends.
    bool interaction = true;
    int asked = 0, cancelled = 0, released = 0;
    SessionEnding ending() {
        // The three functions capture this object, so it has to live at least as long as the
        // SessionEnding made from it. The tests keep it in the block that makes the call.
        return {[this] {
                    ++asked;
                    return interaction;
                },
                [this] { ++cancelled; }, [this] { ++released; }};
    }
};

// Adds to the start window fixture a signed-in seller, a folder for Classic, and ways to reach the
// windows from which the program can be left. SetUp opens no window: a test calls start_afresh(),
// or open() if it does not follow the end. The helpers return null when a window did not come, so
// their results need checking.
class StartWindowWaysOut : public StartWindow {
protected:
    void SetUp() override {
        StartWindow::SetUp();
        server().sign_in("seller_one");
        sign_in_settings("seller_one");
        // A head folder with one folder mapped to a category, for Classic.
        ASSERT_TRUE(QDir(head.path()).mkpath("Shoes"));
        // Read again after sign_in_settings(), since write_config() takes the whole record; an
        // older copy would undo the sign-in keys.
        Record cfg = settings.read_config();
        cfg["category_head_folder"] = head.path().toStdString();
        cfg["folder_category_mappings"] = Record::array({Record{{"folder", "Shoes"}, {"ebay_category_id", "63889"}}});
        settings.write_config(cfg);
    }

    // "New batch": the manager beside the start window.
    ManageListingsWindow* new_batch() {
        app->btn_start->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !app->_first_batch_window.isNull(); }, 20000));
        auto* m = qobject_cast<ManageListingsWindow*>(app->_first_batch_window.data());
        settle();
        return m;
    }

    // "Other workflows..." with `mode` chosen: the start window steps aside.
    CatBundleWin* workflow_choice(const char* mode) {
        app->_on_start_clicked();
        CatBundleWin* choice = nullptr;
        // The search stores its result in the condition itself, so the pointer is set as soon as
        // the wait succeeds and stays null if it does not.
        EXPECT_TRUE(QTest::qWaitFor([&] { return (choice = app->findChild<CatBundleWin*>()) != nullptr; }, 20000));
        if (choice) choice->set_mode(mode);
        return choice;
    }

    // A listings manager opened through the workflow choice: the start
    // window stays hidden behind it.
    ManageListingsWindow* manager_from_workflow_choice() {
        // Guarded, because the choice window is deleted once its manager has taken over.
        QPointer<CatBundleWin> choice = workflow_choice("beginner");
        if (!choice) return nullptr;
        choice->_on_next();
        QPointer<ManageListingsWindow> m;
        // The manager can be read only while the choice window exists, so it is copied on each
        // poll. When the choice is finally gone, `m` still holds the manager seen last; reading it
        // after the wait would be too late.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            if (choice) m = choice->manager;
            return choice.isNull();
        }, 20000));
        settle();
        return m.data();
    }

    // Classic up to its batch settings window, ticking "Shoes".
    StartTabsWindow* classic_batch_settings() {
        QPointer<CatBundleWin> choice = workflow_choice("classic");
        if (!choice) return nullptr;
        // Ticks every folder of the list, which holds "Shoes" as the single folder under the head
        // folder.
        choice->check_all(true);
        choice->_on_next();
        StartTabsWindow* batch = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (batch = app->findChild<StartTabsWindow*>()) != nullptr; }, 20000));
        settle();
        return batch;
    }

    // The window is gone the way the main loop ends it once it is done.
    bool ended_and_gone() {
        // The window only announces that it is done; deleting it is up to whoever runs it, and
        // this helper does that. If the end was not announced, nothing is deleted and the result
        // is false while the window still exists.
        settle();
        if (ended && app) delete app.data();
        settle();
        return app.isNull();
    }

    // A new start window, its end followed as the main loop follows it.
    void start_afresh() {
        // Reset for each window, as the tests open several in a loop and an end noted for the last
        // one would count for the new one.
        ended = false;
        open();
        wait_for_refresh();
        // The window is also the context of the connection, so the connection disappears together
        // with it.
        QObject::connect(app, &App::ended, app, [this] { ended = true; });
    }

    QTemporaryDir head;
    QTemporaryDir drafts;
    bool ended = false;
};

}  // namespace

// Runs 6 ways out with 3 answers each, 18 rounds in all, each with a new start window and a new
// manager. Whatever the way, the question must come once, and the answer alone decides whether a
// file is written and whether the program ends.
TEST_F(StartWindowWaysOut, EveryWayOutOfTheProgramAsksAboutAnUnsavedBucket) {
    struct Way {
        const char* name;
        bool hidden_behind_manager;  // opened through the workflow choice, else "New batch"
        std::function<void(App*, FakeSession&)> take;
    };
    const Way ways[] = {
        {"the start window's close button beside a New batch manager", false,
         [](App* a, FakeSession&) { a->close(); }},
        {"the start window closed while hidden behind a manager", true,
         [](App* a, FakeSession&) { a->close(); }},
        {"the desktop session ending", false,
         [](App* a, FakeSession& session) { a->_on_session_end(session.ending()); }},
        {"the desktop session ending with the start window hidden", true,
         [](App* a, FakeSession& session) { a->_on_session_end(session.ending()); }},
        {"a quit request (the windows are closed one by one)", false,
         [](App*, FakeSession&) {
             // sendEvent() delivers directly, so the windows have been asked and the boxes
             // answered by the time it returns.
             QEvent quit(QEvent::Quit);
             QCoreApplication::sendEvent(qApp, &quit);
         }},
        {"a quit request with the start window hidden", true,
         [](App*, FakeSession&) {
             QEvent quit(QEvent::Quit);
             QCoreApplication::sendEvent(qApp, &quit);
         }},
    };
    int n = 0;
    for (const Way& way : ways) {
        for (const Reply& reply : kReplies) {
            SCOPED_TRACE(QString("%1, answered %2").arg(way.name).arg(reply.answer).toStdString());
            start_afresh();
            // The two routes differ in what is visible: "New batch" leaves the start window beside
            // the manager, the workflow choice keeps it hidden. The question must come in both
            // situations.
            QPointer<ManageListingsWindow> m = way.hidden_behind_manager ? manager_from_workflow_choice() : new_batch();
            ASSERT_FALSE(m.isNull());
            ASSERT_TRUE(m->isVisible());
            EXPECT_EQ(app->isVisible(), !way.hidden_behind_manager);
            fill_bucket(m);

            // Each round has a file name of its own, so a file saved in an earlier round cannot be
            // mistaken for this one's.
            const QString path = drafts.filePath(QString("bucket%1.json").arg(n++));
            BoxAnswerer boxes;
            boxes.answer_for_title["Unsaved bucket"] = reply.answer;
            // The file dialog blocks while it is open, so its answer must be prepared before the
            // way out is taken. It is prepared only for "Save", the answer that opens one.
            if (reply.saves) test::answer_file_dialog(path);
            FakeSession session;
            way.take(app.data(), session);
            settle();
            if (reply.goes) clear_quit_request();

            int asked = 0;
            // The comparison adds 0 or 1, so the loop counts the boxes with this title and leaves
            // others out.
            for (const auto& seen : boxes.seen) asked += seen.title == "Unsaved bucket";
            EXPECT_EQ(asked, 1) << "asked once, whichever window closes first";
            EXPECT_EQ(QFileInfo::exists(path), reply.saves);
            if (reply.saves) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                const QByteArray text = f.readAll();
                EXPECT_TRUE(text.contains("Vase") && text.contains("Bowl")) << text.constData();
            }
            // The session is cancelled once when the seller refuses a session end, and not at all
            // on the other ways. The way's name decides which applies, so the word "session" has
            // to stay in those two names and out of the rest.
            EXPECT_EQ(session.cancelled, std::string(way.name).find("session") != std::string::npos && !reply.goes);
            if (reply.goes) {
                EXPECT_TRUE(ended_and_gone());
                EXPECT_TRUE(m.isNull()) << "the manager ends with the program";
                continue;
            }
            // "Cancel" keeps everything as it was, the start window too.
            ASSERT_FALSE(ended);
            ASSERT_FALSE(app.isNull());
            ASSERT_FALSE(m.isNull());
            EXPECT_TRUE(m->isVisible());
            EXPECT_EQ(app->isVisible(), !way.hidden_behind_manager);
            EXPECT_EQ(m->st._draft_items.size(), 2u);
            // The bucket saved, nothing is asked and the window may go.
            ASSERT_TRUE(m->imports().save_draft_to(path));
            const size_t before = boxes.seen.size();
            // close() returns false when a window refuses, so the result itself shows that nothing
            // held the window back.
            EXPECT_TRUE(app->close());
            EXPECT_TRUE(ended_and_gone());
            EXPECT_EQ(boxes.seen.size(), before) << "a saved bucket is not asked about";
        }
    }
}

TEST_F(StartWindowWaysOut, GoOfAClassicBatchAsksAboutAManagerItWouldEnd) {
    int n = 0;
    for (const Reply& reply : kReplies) {
        SCOPED_TRACE(reply.answer);
        // The manager comes from "New batch" and would end with the start window. Starting a
        // Classic batch ends the start window too, so "Go!" has to ask about that bucket first.
        start_afresh();
        // A New batch manager is open beside the start window while the
        // seller goes on to a Classic batch.
        QPointer<ManageListingsWindow> m = new_batch();
        ASSERT_FALSE(m.isNull());
        fill_bucket(m);
        QPointer<StartTabsWindow> batch = classic_batch_settings();
        ASSERT_FALSE(batch.isNull());

        const QString path = drafts.filePath(QString("go%1.json").arg(n++));
        BoxAnswerer boxes;
        boxes.answer_for_title["Unsaved bucket"] = reply.answer;
        if (reply.saves) test::answer_file_dialog(path);
        // The box and any file dialog are answered inside this click; settle() then lets the
        // windows react.
        batch->go_button->click();
        settle();
        ASSERT_FALSE(boxes.seen.empty());
        EXPECT_EQ(boxes.seen[0].title, "Unsaved bucket");
        EXPECT_EQ(QFileInfo::exists(path), reply.saves);
        EXPECT_EQ(ended, reply.goes);
        if (reply.goes) {
            // The start window has announced its end but still exists, so its payload can be read
            // here. ended_and_gone() deletes it, which is why the order of these checks matters.
            ASSERT_FALSE(app.isNull());
            EXPECT_TRUE(app->_payload.has_value()) << "the batch goes on";
            EXPECT_TRUE(ended_and_gone());
            EXPECT_TRUE(m.isNull());
            continue;
        }
        // "Cancel": no batch, the batch settings window and the manager stay.
        ASSERT_FALSE(batch.isNull());
        EXPECT_TRUE(batch->isVisible());
        // The payload must stay empty after "Cancel"; a value left over would describe a batch the
        // seller has called off.
        EXPECT_FALSE(app->_payload.has_value());
        ASSERT_FALSE(m.isNull());
        EXPECT_EQ(m->st._draft_items.size(), 2u);
        // A bucket saved meanwhile lets "Go!" go without a word.
        ASSERT_TRUE(m->imports().save_draft_to(path));
        const size_t before = boxes.seen.size();
        batch->go_button->click();
        settle();
        EXPECT_EQ(boxes.seen.size(), before);
        EXPECT_TRUE(ended);
        EXPECT_TRUE(ended_and_gone());
    }
}

TEST_F(StartWindowWaysOut, EveryManagerIsAskedInTurnAndCancelKeepsThemAll) {
    start_afresh();
    QPointer<ManageListingsWindow> first = new_batch();
    ASSERT_FALSE(first.isNull());
    fill_bucket(first);
    // Two managers are now open, one from each route. The start window belongs to both, so closing
    // it has to ask about two buckets.
    QPointer<ManageListingsWindow> second = manager_from_workflow_choice();
    ASSERT_FALSE(second.isNull());
    fill_bucket(second);
    ASSERT_FALSE(app->isVisible()) << "hidden behind the second manager";

    BoxAnswerer boxes;
    // The first bucket is let go, the second kept: nothing closes.
    boxes.answers_in_turn = {QMessageBox::Discard, QMessageBox::Cancel};
    EXPECT_FALSE(app->close());
    settle();
    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[0].title, "Unsaved bucket");
    EXPECT_EQ(boxes.seen[1].title, "Unsaved bucket");
    EXPECT_FALSE(ended);
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(app->isVisible()) << "still behind the second manager";
    EXPECT_EQ(first->st._draft_items.size(), 2u);
    EXPECT_EQ(second->st._draft_items.size(), 2u);

    // Asked again, both are let go, each once, and the program ends.
    boxes.answers_in_turn = {QMessageBox::Discard, QMessageBox::Discard};
    EXPECT_TRUE(app->close());
    EXPECT_EQ(boxes.seen.size(), 4u);
    EXPECT_TRUE(ended_and_gone());
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
}

TEST_F(StartWindowWaysOut, TheSessionEndingHoldsNothingUpWhenNothingWouldBeLost) {
    // One window and one manager serve the three blocks below, which change the bucket from empty
    // to unsaved to saved. None of them ends the program, so their order has to stay as it is.
    start_afresh();
    QPointer<ManageListingsWindow> m = new_batch();
    ASSERT_FALSE(m.isNull());
    BoxAnswerer boxes;
    {
        SCOPED_TRACE("an empty bucket");
        FakeSession session;
        app->_on_session_end(session.ending());
        EXPECT_EQ(session.asked, 0) << "no leave to ask is sought";
        EXPECT_EQ(session.cancelled, 0);
        EXPECT_FALSE(ended);
    }
    fill_bucket(m);
    {
        SCOPED_TRACE("no leave to ask");
        FakeSession session;
        // The session manager refuses to let the program ask. The program then makes one request,
        // shows no box and does not cancel the session.
        session.interaction = false;
        app->_on_session_end(session.ending());
        EXPECT_EQ(session.asked, 1);
        EXPECT_EQ(session.cancelled, 0);
        EXPECT_TRUE(boxes.seen.empty());
        EXPECT_FALSE(ended) << "the windows ask as the session closes them";
        EXPECT_FALSE(m.isNull());
    }
    {
        SCOPED_TRACE("the bucket saved");
        ASSERT_TRUE(m->imports().save_draft_to(drafts.filePath("saved.json")));
        // Counted relative to the boxes so far, so the check does not depend on what the earlier
        // blocks showed.
        const size_t before = boxes.seen.size();
        FakeSession session;
        app->_on_session_end(session.ending());
        EXPECT_EQ(session.asked, 0);
        EXPECT_EQ(boxes.seen.size(), before);
    }
}

TEST_F(StartWindowWaysOut, AnAccountSwitchKeepsEveryManagerAndItsBucket) {
    // Opened without following its end, since nothing here is meant to end the window.
    open();
    wait_for_refresh();
    QPointer<ManageListingsWindow> m = new_batch();
    ASSERT_FALSE(m.isNull());
    fill_bucket(m);
    BoxAnswerer boxes;
    browser.user = "seller_two";
    app->_act_switch_ebay();
    // The start of the sign-in is waited for first; otherwise the wait for its end could succeed
    // before it had begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->signin_in_progress(); }, 20000));
    server().sign_in("seller_two");  // the stand-in's sessions follow the browser's sign-in
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->signin_in_progress(); }, 20000));
    settle();
    EXPECT_EQ(app->status_var(), "Logged in - seller_two");
    // Other boxes may appear during a switch, so only the title of the bucket question is ruled
    // out.
    for (const auto& seen : boxes.seen) EXPECT_NE(seen.title, "Unsaved bucket");
    ASSERT_FALSE(m.isNull()) << "switching closes no window";
    EXPECT_TRUE(m->isVisible());
    EXPECT_EQ(m->st._draft_items.size(), 2u);
    // The bucket must still count as unsaved, or a later way out would drop it without asking.
    EXPECT_TRUE(m->imports().bucket_unsaved());
}

// Another window changes the site or the live account while the start
// window is open (the manager's target site, an account switch): the start
// window shows the site and the account saved.
TEST_F(StartWindow, ShowsTheSiteAndAccountOtherWindowsSave) {
    server().sign_in("seller_one");
    sign_in_settings("seller_one");
    App* w = open();
    wait_for_refresh();
    ASSERT_EQ(w->_site_cb->currentText(), "NL");

    // Only the settings are changed, as another window would do it, and nothing is called on the
    // start window. It has to notice the change by itself.
    settings::update([](Record& cfg) { cfg["site"] = "DE"; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->_site_cb->currentText() == "DE"; }, 5000));

    // As a sign-in takes the account over: its own settings, then the sign-in keys.
    ASSERT_EQ(logic::_switch_config_for_username("seller_two").outcome, logic::SwitchOutcome::Switched);
    // The switch brings in the settings of the account, and this second step writes the sign-in
    // keys into them. Doing it the other way round would lose the keys to the switch.
    settings::update([](Record& cfg) {
        cfg["server"]["ebay_user"] = "seller_two";
        cfg["login_connected"] = true;
    });
    // The button is fetched on each call, since the window may replace it when the account
    // changes. An empty text stands for a button that is not the switcher.
    auto shown = [&] {
        auto* acct = qobject_cast<QToolButton*>(w->_acct_btn);
        return acct ? acct->text() : QString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == "seller_two"; }, 5000)) << shown().toStdString();
    EXPECT_EQ(w->status_var(), "Logged in - seller_two");
}

// A sign-in whose settings cannot be written never looks done: the seller is
// told each time what stood in the way and what to do, whether the settings
// of the account signed in before could not be put aside (the switch does not
// happen) or the live settings could not be made to name the new account (the
// sign-in holds on the server, but would be forgotten at the next start).
TEST_F(StartWindow, ASignInWhoseSettingsCannotBeWrittenSaysWhyAndWhatToDo) {
    // The two cases differ in which write fails, and so in how far the switch gets. In the first
    // one it stops before it happens; in the second the server has the new account and only the
    // settings lag behind.
    struct Case {
        const char* name;
        // The write that fails, by where it goes and what it holds.
        std::function<bool(const std::string& path, const Record& written)> refused;
        const char* told;
        const char* status_after;  // nullptr: as before the sign-in
    };
    const Case cases[] = {
        {"seller_one's settings cannot be put aside",
         [](const std::string& path, const Record&) {
             // Searching backwards from position 0 tests whether the path begins with that name,
             // so a file beside it with a longer name, such as one with a suffix added, is refused
             // as well.
             return path.rfind(logic::account_config_path("seller_one").toStdString(), 0) == 0;
         },
         "The settings of the account that was signed in could not be saved", nullptr},
        {"the live settings cannot name Seller.Two",
         [](const std::string&, const Record& r) {
             // Looks at the content instead of the path: any write that would name Seller.Two as
             // the server's user fails. Content that is not an object, or has no "server" object,
             // is let through.
             const Record* s = r.is_object() ? qv::find(r, "server") : nullptr;
             return s && s->is_object() && s->value("ebay_user", "") == "Seller.Two";
         },
         "You are signed in as 'Seller.Two', but the sign-in could not be written", "Logged in - Seller.Two"},
    };
    const Record first = settings.read_config();
    // The files that exist before the first case. Whatever else is found at the start of a case
    // was made by the one before and is removed.
    const QStringList files = QDir(settings.config_dir()).entryList(QDir::Files);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server().sign_out();
        // Each case starts from the same settings, without the accounts the one before made.
        for (const QString& f : QDir(settings.config_dir()).entryList(QDir::Files)) {
            if (!files.contains(f)) QFile::remove(QDir(settings.config_dir()).filePath(f));
        }
        settings.write_config(first);
        sign_in_settings("seller_one");
        App* w = open();
        wait_for_refresh();
        BoxAnswerer boxes;
        utils::FileOps ops = utils::default_file_ops();
        // The real function is copied into the lambda before ops.write is replaced, so allowed
        // writes reach the disk and do not call the lambda itself again.
        ops.write = [real = ops.write, refused = c.refused](const std::string& path, const std::string& bytes) {
            // Parsed without exceptions, because files that are not JSON may pass through here
            // too. They give a value that is not an object, which the tests for refusal have to
            // accept.
            if (refused(path, Record::parse(bytes, nullptr, false))) return std::make_error_code(std::errc::no_space_on_device);
            return real(path, bytes);
        };
        // Pauses requested through the file operations take no time, so a write that is tried
        // again does not slow the test down.
        ops.sleep = [](double) {};
        utils::set_file_ops(ops);
        browser.user = "Seller.Two";
        w->_act_switch_ebay();
        // The result is kept and checked only after the file operations are restored. An ASSERT
        // placed here could leave the test with the failing write still installed.
        const bool told = QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000);
        utils::reset_file_ops();
        ASSERT_TRUE(told);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].title, "Switch account");
        const QString text = boxes.seen[0].text;
        EXPECT_TRUE(text.startsWith(c.told)) << text.toStdString();
        EXPECT_TRUE(text.contains("The disk is full.")) << text.toStdString();
        EXPECT_TRUE(text.contains("Free some disk space, then make the change again.")) << text.toStdString();
        // The status line follows once the status refresh after the switch has answered.
        if (c.status_after)
            EXPECT_TRUE(QTest::qWaitFor([&] { return w->status_var() == c.status_after; }, 20000))
                << w->status_var().toStdString();
        // Each case opens its own window, and the next one rewrites the settings; the old window
        // has to be gone by then so that it cannot react to them.
        delete app.data();
        QTest::qWait(20);
    }
}
