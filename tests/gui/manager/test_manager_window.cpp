// The listings manager window: its three modes, start-up, closing back to the
// opener, the header and layout, the first-batch guide, the shared services
// (server base, HTTP session, loading banner, bulk progress) and the seams
// that are built already (AI switch, schedule, revise banner, descriptions).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWheelEvent>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/async.h"
#include "gui/base/dialog_compact.h"
#include "gui/base/screen_fit.h"
#include "gui/manager/ai_part.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/builder_panel.h"
#include "gui/manager/bulk_progress.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/imports_part.h"
#include "gui/manager/local_tab.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/online_tab.h"
#include "gui/manager/preview_card.h"
#include "gui/manager/profiles_part.h"
#include "gui/manager/publish_part.h"
#include "gui/start/first_batch_guide.h"
#include "manager/draft_items.h"
#include "server/http_pool.h"
#include "support/bucket_write.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "support/print_qt.h"
#include "opened_window.h"

using namespace qv;
using namespace qv::gui;
using qv::test::BoxAnswerer;
using qv::test::Opened;
using qv::test::settle;

namespace {

// The primary screen without the room that taskbars and docks take. Window sizes are checked
// against this, not against the full screen.
QSize available() { return QGuiApplication::primaryScreen()->availableGeometry().size(); }


}  // namespace

// Each row of the table drives one window through its whole life: built hidden, first load, shown,
// closed. The window is new in each round, but the settings file is shared, so the last_mode check
// waits for this row's value to replace the one before it.
TEST(ManagerWindow, EachModeOpensAndClosesBackToTheOpener) {
    test::TempSettings settings;
    struct Case {
        const char* mode;
        const char* title;
        const char* label;
        const char* last_mode;
        const char* status;
        bool guide;
        const char* create;
    };
    // The padded, capitalised " Single " must be trimmed and lower-cased before it picks a mode,
    // as the expected "single" in last_mode shows. "listings" is stored as "beginner", so the
    // saved word is not always the mode string passed in.
    const Case cases[] = {
        {" Single ", "Quorvex - Single items", "Single items", "single", "Unsold", true, "Review batch"},
        {"listings", "Quorvex - Collections", "Collections", "beginner", "Unsold", false, "Review batch"},
        {"varistack", "Quorvex - Multi-variations", "Multi-variations", "varistack", "All", false, "Create draft"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        QWidget opener;
        opener.show();
        // Set before the window is built, because the check after closing expects it cleared
        // again. Without this line that check would pass on a flag that had never been raised.
        set_no_restore(&opener, true);
        // A QPointer, since the window is gone after it closes and a plain pointer would dangle.
        // The last argument defers showing, so titles, sizes and the empty tables can be checked
        // before anything is on screen.
        QPointer<ManageListingsWindow> w = new ManageListingsWindow(&opener, c.mode, "", true);
        EXPECT_FALSE(w->isVisible()) << "created hidden with defer_show";
        EXPECT_EQ(w->windowTitle(), c.title);
        EXPECT_EQ(w->st.var_status.get(), c.status);
        EXPECT_EQ(w->_mode_label->text(), c.label);
        EXPECT_EQ(w->batch_guide() != nullptr, c.guide);
        EXPECT_EQ(w->bucket().create_button->text(), c.create);
        // Never larger than the screen leaves beside the frame (fits 1366 x 768),
        // never smaller than the form needs where it fits.
        EXPECT_EQ(w->minimumWidth(), std::min(1120, available_room(w).width()));
        // The smaller of the two numbers wins. On a screen 768 high the wanted 820 cannot fit, so
        // the minimum height becomes the room that is left; on a much taller screen it is 820.
        EXPECT_EQ(w->minimumHeight(), std::min(820, available_room(w).height()));
        EXPECT_LE(w->width(), available().width());
        EXPECT_LT(w->minimumHeight(), available().height());
        // The header, the badge and both tabs are there, the tabs empty.
        EXPECT_EQ(w->_lbl_site_badge->text(), "eBay  NL");
        ASSERT_EQ(w->nb->count(), 2);
        EXPECT_EQ(w->nb->tabText(0), "From eBay");
        EXPECT_EQ(w->nb->tabText(1), "From folder");
        EXPECT_EQ(w->online().tree_ebay->topLevelItemCount(), 0);
        EXPECT_EQ(w->local().tree_local->topLevelItemCount(), 0);
        EXPECT_EQ(w->bucket().model()->rowCount(), 0);

        // Without a start folder the first load of the online listings starts shortly.
        EXPECT_FALSE(w->st._initial_load_done);
        // The load starts from the event loop, so the test has to keep that loop running. qWaitFor
        // does so and returns as soon as the condition holds; the 20 seconds are only the limit
        // for a slow machine.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->st._initial_load_done; }, 20000));
        EXPECT_TRUE(w->st._auto_server_load_requested);
        EXPECT_EQ(w->nb->currentIndex(), 0);

        w->_show_now();
        EXPECT_TRUE(w->isVisible());
        // Saved right after the window's first frame.
        EXPECT_TRUE(QTest::qWaitFor([&] { return settings.read_config()["last_mode"] == c.last_mode; }, 20000));
        // The opener is hidden first, so that finding it visible at the end proves that closing
        // the manager brought it back. Left showing, it would pass without that.
        opener.hide();
        w->close();
        settle();
        EXPECT_TRUE(w.isNull());
        EXPECT_FALSE(no_restore(&opener));
        EXPECT_TRUE(opener.isVisible());
    }
}

TEST(ManagerWindow, HeaderTextsAndSiteBadge) {
    test::TempSettings settings;
    // The blanks and lower case are deliberate: " uk " has to come out as "UK" both in the
    // window's state and on the badge.
    settings.write_config({{"site", " uk "}});
    Opened c("listings");
    EXPECT_EQ(c->_subtitle_label->text(), "Load a folder, pick a profile + category, then build single-listing drafts.");
    EXPECT_EQ(c->_mode_label->property("qvStyle").toString(), "ModeRed.TLabel");
    EXPECT_EQ(c->st._site_code, "UK");
    EXPECT_EQ(c->_lbl_site_badge->text(), "eBay  UK");
    EXPECT_EQ(c->batch_guide(), nullptr);
    // The header pictures arrive right after the first frame.
    c->_show_now();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->_logo_img.isNull(); }, 20000));
    EXPECT_LE(c->_logo_img.width(), 210);
    EXPECT_LE(c->_brand_icon_img.height(), 34);
    // An empty site code must still give a readable badge. It falls back to NL, even though this
    // window opened with UK.
    c->st._site_code.clear();
    c->_update_site_badge();
    EXPECT_EQ(c->_lbl_site_badge->text(), "eBay  NL");
    // A click on the badge offers the site menu: the sites, the current one ticked.
    QStringList entries;
    // Armed before the click, because a menu that runs its own event loop would hold mouseClick
    // until it closes. The timer fires inside that loop, copies the entries and closes the menu,
    // which lets the click return.
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions()) entries << a->text();
        menu->close();
    });
    QTest::mouseClick(c->_lbl_site_badge, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !entries.isEmpty(); }, 20000));
    // NL carries the tick because the site code was cleared above, so the menu follows the same
    // fallback as the badge. The first three entries are compared as a block, which fixes their
    // order as well.
    EXPECT_EQ(entries.mid(0, 3), (QStringList{QString::fromUtf8("✓  NL"), "    DE", "    UK"}));
    EXPECT_EQ(entries.last(), QString::fromUtf8("Open eBay website…"));
}

TEST(ManagerWindow, StartFolderLoadsFirstAndTheOnlineListingsWait) {
    test::TempSettings settings;
    QTemporaryDir folder;
    // With a start folder, the folder load is the one that sets _initial_load_done, and the window
    // opens on the second tab. The online load stays unrequested until the first tab is chosen.
    Opened c("single", folder.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->st._initial_load_done; }, 20000))
        << "the loaded folder is what the opener waits for";
    EXPECT_EQ(c->nb->currentIndex(), 1);
    // A check that something did not happen needs time in which it could have. Without this pause
    // an online load that starts late would go unnoticed.
    settle(200);
    EXPECT_FALSE(c->st._auto_server_load_requested) << "no online load until From eBay is opened";
    c->nb->setCurrentIndex(0);
    // Read straight after the tab change with no wait, so the request has to be made within the
    // tab-change handling itself and not by a later timer.
    EXPECT_TRUE(c->st._auto_server_load_requested);

    // A start folder that does not exist counts as none.
    Opened gone("single", folder.path() + "/gone");
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone->st._initial_load_done; }, 20000));
    EXPECT_EQ(gone->nb->currentIndex(), 0);
    EXPECT_TRUE(gone->st._auto_server_load_requested);
}

// Profile choice at start-up differs by mode: Collections takes the last used one, Single items
// none, and Multi-variations here takes the first in the list.
TEST(ManagerWindow, StartUpDropsTemporaryProfilesAndPicksTheWorkingOne) {
    test::TempSettings settings;
    settings.write_config(Record::parse(R"({"last_profile_id": "b", "profiles": [
        {"id": "a", "name": "A"}, {"id": "t", "name": "[Imported] X", "_temp": true}, {"id": "b", "name": "B"}]})"));
    {
        // Its own scope, so this window is gone before the next two open on the same settings. Of
        // the three profiles the one marked _temp is dropped, which leaves a and b and puts b at
        // index 1.
        Opened c("listings");
        EXPECT_EQ(c->st._selected_profile_id, "b");
        ASSERT_TRUE(QTest::qWaitFor([&] { return settings.read_config()["profiles"].size() == 2; }, 20000));
        EXPECT_EQ(settings.read_config()["profiles"][1]["id"], "b");
    }
    Opened single("single");
    EXPECT_EQ(single->st._selected_profile_id, "");
    Opened variation("varistack");
    // "a" is the first profile left in the list. The "b" that the settings named as last used is
    // not what this mode picks.
    EXPECT_EQ(variation->st._selected_profile_id, "a");

    // Collections without any profile makes one and binds the start folder to it.
    test::TempSettings empty;
    QTemporaryDir folder;
    Opened first("listings", folder.path());
    // Read without a wait, so the new profile and the folder's mapping must already be in the
    // settings once the window has been opened.
    const Record cfg = empty.read_config();
    ASSERT_EQ(cfg["profiles"].size(), 1u);
    EXPECT_EQ(cfg["profiles"][0]["name"], "New profile");
    EXPECT_EQ(first->st._selected_profile_id, qs(cfg["profiles"][0]["id"].get<std::string>()));
    ASSERT_EQ(cfg["folder_category_mappings"].size(), 1u);
    EXPECT_EQ(cfg["folder_category_mappings"][0]["auto_mapped"], true);
    EXPECT_EQ(first->profiles()._get_selected_profile(cfg)["name"], "New profile");
}

// Walks the guide through market, photos, details and review. The step is asked for again after
// each change, so it has to follow from the window's present state: the site, the bucket and the
// confirmations given so far.
TEST(ManagerWindow, FirstBatchGuideGlue) {
    test::TempSettings settings;
    Opened single("single");
    ManageListingsWindow& w = *single.w;
    EXPECT_EQ(w._batch_guide_step().key, "market");
    // Acting on the market step confirms the current site by storing it in _guide_market. That
    // stored value is compared with the site again later in the test.
    w._batch_guide_action(w._batch_guide_step());
    EXPECT_EQ(w.st._guide_market, "NL");
    EXPECT_EQ(w._batch_guide_step().key, "photos");

    // Confirmations hold for the site and the items they were given for.
    w.bucket()._replace_draft_items(
        manager::DraftList(manager::DraftItems{manager::make_draft_item(
            {{"key", "1"}, {"clean_title", "Vase"}, {"category_id", "5"}, {"price", 3}, {"images", {"a.jpg"}}})}),
        QString());
    w.bucket()._refresh_draft_tree();
    EXPECT_EQ(w._batch_guide_step().key, "details");
    w._batch_guide_action(w._batch_guide_step());
    EXPECT_EQ(w._batch_guide_step().key, "review");
    (*test::writable(w.st._draft_items[0]))["price"] = 4;
    // The details confirmation belongs to the items as they were. Raising the price from 3 to 4
    // makes it stale, so review gives way to details until it is confirmed again.
    EXPECT_EQ(w._batch_guide_step().key, "details") << "a changed batch is checked again";
    w._batch_guide_action(w._batch_guide_step());
    w.st._site_code = "DE";
    // The stored confirmation says NL and the site is now DE. The market step comes before the
    // others, so it is shown even though the details were confirmed a moment ago.
    EXPECT_EQ(w._batch_guide_step().key, "market") << "another site is confirmed again";
}

TEST(ManagerWindow, LoadingBannerSharesTheLastSyncLabel) {
    test::TempSettings settings;
    Opened c("varistack");
    c->online().lbl_last_sync->setText("120 listings cached locally");
    c->_set_loading("Loading item specifics...");
    EXPECT_EQ(c->online().lbl_loading->text(), "Loading item specifics...");
    // isHidden() reads the bar's own flag. isVisible() would also be false whenever the window
    // itself is not on screen, and so could not tell the two states apart.
    EXPECT_FALSE(c->online().pb_loading->isHidden());
    // An empty text ends the loading state. The last-sync text set above does not come back by
    // itself, so whoever ends a load has to write that label again.
    c->_set_loading("");
    EXPECT_EQ(c->online().lbl_last_sync->text(), "") << "the banner blanks the last-sync text";
    EXPECT_TRUE(c->online().pb_loading->isHidden());
}

TEST(ManagerWindow, ServerBaseAndOneHttpSession) {
    test::TempSettings settings;
    settings.write_config({{"server", {{"base_url", "http://127.0.0.1:9/api//"}}}});
    Opened c("varistack");
    // Both trailing slashes go and the path stays, so a request path can be appended without
    // doubling the slash.
    EXPECT_EQ(c->_get_server_base(), "http://127.0.0.1:9/api");
    // The window's server is read once: its sync, look-ups and requests never
    // read the settings file for it again. The next window reads it anew.
    settings.write_config({{"server", {{"base_url", "http://127.0.0.1:8/"}}}, {"site", "DE"}});
    EXPECT_EQ(c->_get_server_base(), "http://127.0.0.1:9/api");
    EXPECT_EQ(c->server_record().base_url, "http://127.0.0.1:9/api");
    {
        // A second window opened while the first still lives reads the new address. The cached
        // value therefore belongs to a window and is not shared by the whole program.
        Opened next("varistack");
        EXPECT_EQ(next->_get_server_base(), "http://127.0.0.1:8");
        EXPECT_EQ((*next->st._cfg.get())["site"], "DE");
    }

    std::shared_ptr<api::HttpPool> a, b;
    // Two threads ask for the session at once, and the first use is what creates it. Creation must
    // be guarded, or each thread could end up with a pool of its own and the comparison below
    // would fail.
    std::thread t1([&] { a = c->_get_http_session(); });
    std::thread t2([&] { b = c->_get_http_session(); });
    // Both threads are joined before a and b are read, so the comparison itself does not race with
    // the assignments.
    t1.join();
    t2.join();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c->_get_http_session());
}

TEST(ManagerWindow, ResultForAClosedWindowIsDropped) {
    test::TempSettings settings;
    QWidget opener;
    QPointer<ManageListingsWindow> w = new ManageListingsWindow(&opener, "single", "", true);
    // Holds the worker back until the window is gone, which makes the order certain: job started,
    // window closed, result produced. It is atomic because the test thread writes it while the
    // worker reads it.
    std::atomic<bool> release{false};
    bool delivered = false;
    // The window is passed as the receiver of the result. Once it has been deleted, the third
    // argument, the callback, must not run, as it could otherwise touch a window that no longer
    // exists.
    run_async(w.data(), [&release] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return 42;
    }, [&delivered](int) { delivered = true; });
    w->close();
    settle();
    ASSERT_TRUE(w.isNull());
    release = true;
    QThreadPool* pool = network_pool();
    // The worker reads a local of this test by reference, so it has to finish before the test
    // returns. The short settle that follows gives a result still queued for this thread the
    // chance to arrive, and so to be caught.
    pool->waitForDone(5000);
    settle(50);
    EXPECT_FALSE(delivered);
}

TEST(ManagerWindow, BulkProgressPaintsAboutFiftyTimes) {
    test::TempSettings settings;
    Opened c("listings");
    {
        auto bp = c->_open_bulk_progress("Apply profile", "Applying the profile to 1000 items...", 1000);
        ASSERT_NE(bp->window(), nullptr);
        EXPECT_EQ(bp->window()->windowTitle(), "Apply profile");
        EXPECT_EQ(bp->window()->windowModality(), Qt::ApplicationModal);
        EXPECT_GE(bp->window()->width(), 412);
        EXPECT_EQ(bp->bar()->maximum(), 1000);
        // Opening the dialog may paint as well, so the count starts from here and covers the steps
        // alone.
        const int opened = bp->paints();
        for (long done = 1; done <= 1000; ++done) bp->step(done, QString("%1 / 1000").arg(done));
        // 1000 items over about fifty paints gives one paint every 20 items: 1 + 20 * 49 = 981
        // makes fifty, and the last item is painted as well so that the bar ends full. That is 51
        // in all.
        EXPECT_EQ(bp->paints() - opened, 51);  // 1, 21, ... 981 and 1000
        EXPECT_EQ(bp->status_label()->text(), "1000 / 1000");
        bp->step(5000);
        // A count beyond the total is held at the maximum: 5000 of 1000 shows as 1000.
        EXPECT_EQ(bp->bar()->value(), 1000);
        bp->close();
        // After close() the window pointer is null, so a late step from a loop still running has
        // to return without using the label or the bar.
        EXPECT_EQ(bp->window(), nullptr);
        bp->step(3, "after close");  // does nothing
    }
    auto open = c->_open_bulk_progress("Working", "Please wait...");
    // A maximum of 0 is how Qt's progress bar shows work of unknown length.
    EXPECT_EQ(open->bar()->maximum(), 0) << "no total: the bar just runs";
    const int before = open->paints();
    open->step(0, "first");
    open->step(7);
    // Thinning out needs a total to work from. Without one, both steps paint, even though 0 and 7
    // lie close together.
    EXPECT_EQ(open->paints() - before, 2);
    // The second step passed no text, which leaves the earlier one standing instead of blanking
    // it.
    EXPECT_EQ(open->status_label()->text(), "first");
}

TEST(ManagerWindow, WheelScrollsTheSelectedItemSide) {
    test::TempSettings settings;
    Opened c("varistack", "", false);
    // Content well taller than the side, so it can scroll.
    auto* tall = new QWidget(c->_right_inner);
    tall->setMinimumHeight(3000);
    c->_right_inner->layout()->addWidget(tall);
    // The scroll range is worked out only when the layout has run. Until then the maximum is 0 and
    // no wheel event could move the bar.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->_right_canvas->verticalScrollBar()->maximum() > 0; }, 20000));
    EXPECT_EQ(c->_right_canvas->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QScrollBar* bar = c->_right_canvas->verticalScrollBar();

    // Builds a wheel event by hand and sends it straight to the target, so no real pointer
    // position matters. A negative delta scrolls down, and 120 is one notch of an ordinary mouse
    // wheel.
    auto wheel = [](QWidget* target, int delta) {
        QWheelEvent ev(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &ev);
    };
    wheel(c->card()._preview_title_lbl, -240);
    // -240 is two notches down, and each notch moves the bar by one single step, so it stands at
    // two.
    EXPECT_EQ(bar->value(), 2 * bar->singleStep());
    wheel(c->card()._preview_title_lbl, 60);
    EXPECT_EQ(bar->value(), 2 * bar->singleStep()) << "less than one notch scrolls nothing";
    wheel(c->card()._preview_title_lbl, 120);
    EXPECT_EQ(bar->value(), bar->singleStep());

    // Over the online listings the wheel stays theirs, unless the focus is in the side.
    wheel(c->online().tree_ebay, -120);
    EXPECT_EQ(bar->value(), bar->singleStep());
    c->card()._btn_item_ai_toggle->setFocus();  // the item buttons wait for an item
    // Focus is granted by way of the event loop and needs an active window, so it is waited for.
    // The next wheel event would otherwise still belong to the online list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == c->card()._btn_item_ai_toggle; }, 20000));
    wheel(c->online().tree_ebay, -120);
    // The same event on the same list as before now moves the side from one step to two. Only the
    // focus has changed.
    EXPECT_EQ(bar->value(), 2 * bar->singleStep());
}

// The side's scroll bar comes and goes with the height of the side, and its
// coming (a narrower side, re-wrapped texts) never sends it away again: at
// every height it settles at once, shown exactly when the content is taller.
TEST(ManagerWindow, TheSelectedItemSidesBarSettlesAtEveryHeight) {
    test::TempSettings settings;
    test::Shown c("single");
    // The long title is there to wrap. A scroll bar that appears takes width from the side, which
    // can add a line to the text and change the very height that decides about the bar.
    test::fill_bucket(*c.w, {{{"key", "1"},
                              {"clean_title", "Blue glass vase, hand blown, 1970s, 24 cm high, with its box"},
                              {"category_id", "11"},
                              {"category_display", "Home & Garden > Decor > Vases"}}});
    QScrollArea* side = c->_right_canvas;
    QSplitter* paned = c->_paned_vertical;
    QSplitter* across = c->_paned_horizontal;
    // Both splitters keep their overall size: each placement gives one pane its share and the
    // other the rest, so nothing has to be scaled to fit.
    const int total = paned->sizes()[0] + paned->sizes()[1];
    const int wide = across->sizes()[0] + across->sizes()[1];
    for (int left = wide / 2 - 60; left <= wide / 2 + 60; left += 20) {
        // Each sash is moved as the seller drags it: the window's own placement
        // of its sashes, due a moment after it opened, leaves it there.
        across->setSizes({left, wide - left});
        // setSizes() does not send splitterMoved, so the signal is emitted by hand. It is what
        // tells the window that a sash was moved by the user.
        emit across->splitterMoved(left, 1);
        // Heights go up in steps of 5, fine enough to meet the few pixels around the point where
        // the bar appears. The second limit keeps more than 150 for the lower pane: with a total
        // of 700 the last height tried is 545.
        for (int upper = 250; upper <= 600 && upper < total - 150; upper += 5) {
            SCOPED_TRACE(QString("%1 over, %2 across").arg(upper).arg(left).toStdString());
            paned->setSizes({upper, total - upper});
            emit paned->splitterMoved(upper, 1);
            settle(0);
            // The bar is read after one round of events and again after a second. A layout that
            // switches between showing and hiding it would give two different answers.
            const bool shown = side->verticalScrollBar()->isVisible();
            settle(0);
            EXPECT_EQ(side->verticalScrollBar()->isVisible(), shown) << "settled";
            // Two pixels of play are allowed: with no bar and a viewport 300 high, the content may
            // be up to 302.
            if (!shown) EXPECT_LE(c->_right_inner->height(), side->viewport()->height() + 2) << "nothing below the side";
        }
    }
}

TEST(ManagerWindow, CtrlMBelongsToTheNewestWindowAndEndsWithIt) {
    test::TempSettings settings;
    Opened first("single");
    // Held in a QPointer so that the test can see whether the shortcut is deleted together with
    // its window.
    QPointer<QShortcut> older = first->_ctrl_m;
    EXPECT_EQ(older->context(), Qt::ApplicationShortcut);
    EXPECT_TRUE(older->isEnabled());
    {
        Opened second("single");
        EXPECT_TRUE(second->_ctrl_m->isEnabled());
        // Both shortcuts are valid across the whole application. If two with the same key were
        // enabled, Qt would treat the key as ambiguous and neither would act normally, so one has
        // to step back.
        EXPECT_FALSE(older->isEnabled()) << "the newest window takes the key over";
    }
    EXPECT_TRUE(older->isEnabled()) << "and gives it back when it closes";
    QPointer<QShortcut> gone = first->_ctrl_m;
    // Deletes the window directly, without closing it. The shortcut must go with it, or an
    // application-wide key would outlive the window it works on.
    delete first.w.data();
    EXPECT_TRUE(gone.isNull());
}

TEST(ManagerWindow, AiSwitchPaintsEveryToggle) {
    test::TempSettings settings;
    Opened c("single");
    QPushButton* toggle = c->card()._btn_item_ai_toggle;
    EXPECT_EQ(toggle->text(), "AI ON") << "missing setting means on";
    // Lives on the stack and is destroyed before the window, so the list of toggles must cope with
    // a button that disappears without signing off.
    QPushButton other;
    c->ai()._register_item_assistant_ai_toggle(&other);
    c->ai()._register_item_assistant_ai_toggle(&other);
    // The card's own toggle and this one. Registering the same button twice must not list it
    // twice.
    EXPECT_EQ(c->st._item_ai_toggle_widgets.size(), 2);
    toggle->click();
    EXPECT_EQ(settings.read_config()["item_assistant_ai_enabled"], false);
    EXPECT_EQ(toggle->text(), "AI OFF");
    EXPECT_EQ(other.text(), "AI OFF");
    // Returns the new state, so true here means that the switch went from off to on.
    EXPECT_TRUE(c->ai()._toggle_item_assistant_ai(c.w));
    EXPECT_EQ(other.text(), "AI ON");
    {
        QPushButton gone;
        c->ai()._register_item_assistant_ai_toggle(&gone);
    }
    // The button above was destroyed while registered. The refresh has to pass over it and take it
    // off the list, which brings the count back to two.
    c->ai()._refresh_item_assistant_ai_toggles();
    EXPECT_EQ(c->st._item_ai_toggle_widgets.size(), 2) << "a closed button drops out";

    // Off, an AI action asks first; no keeps it off.
    c->ai()._set_item_assistant_ai_enabled(false);
    BoxAnswerer boxes;
    boxes.answer = QMessageBox::No;
    EXPECT_FALSE(c->ai()._ensure_item_assistant_ai_enabled(c.w, "Analyze images"));
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Item Assistant disabled");
    EXPECT_EQ(boxes.seen[0].text,
              "Item Assistant AI is currently turned off.\n\nAnalyze images uses AI. Do you want to turn it on now?");
    boxes.answer = QMessageBox::Yes;
    // Yes does more than let this one action run: it turns the switch on, which is why the card's
    // toggle reads "AI ON" again.
    EXPECT_TRUE(c->ai()._ensure_item_assistant_ai_enabled(c.w, "Analyze images"));
    EXPECT_EQ(toggle->text(), "AI ON");
}

TEST(ManagerWindow, ScheduleControlsOfSingleItems) {
    test::TempSettings settings;
    settings.write_config(Record::parse(
        R"({"schedule": {"start_datetime": "2001-01-01 10:00:00", "interval_minutes": 5}})"));
    Opened single("single");
    // The whole record is compared: the start is emptied, while the interval of 5 minutes is kept
    // for the next schedule.
    EXPECT_EQ(settings.read_config()["schedule"], Record::parse(R"({"start_datetime": "", "interval_minutes": 5})"))
        << "a start that has passed is forgotten when the panel is built";
    EXPECT_EQ(single->bucket()._schedule_state_lbl->text(), "Publish immediately");
    EXPECT_EQ(single->bucket()._schedule_button->text(), QString::fromUtf8("Set a schedule…"));

    settings.write_config(Record::parse(R"({"schedule": {"start_datetime": "2999-05-02T09:30", "interval_minutes": 15}})"));
    // The settings were changed behind the window's back, so the panel shows the new schedule only
    // after this call. The T between date and time is accepted and shown as a blank.
    single->publish()._refresh_schedule_ui();
    EXPECT_EQ(single->bucket()._schedule_state_lbl->text(), QString::fromUtf8("Starts 2999-05-02 09:30 · every 15 min"));
    EXPECT_EQ(single->bucket()._schedule_button->text(), QString::fromUtf8("Change schedule…"));
    // False means that nothing was dropped. The year 2999 keeps the start in the future whenever
    // the test is run.
    EXPECT_FALSE(single->publish()._drop_expired_schedule());

    Opened collections("listings");
    EXPECT_EQ(collections->bucket()._schedule_button, nullptr);
    collections->publish()._refresh_schedule_ui();  // nothing to refresh outside Single items
}

TEST(ManagerWindow, ReviseBannerAndDescriptions) {
    test::TempSettings settings;
    Opened c("listings");
    QLabel* banner = c->bucket()._revise_mode_lbl;
    EXPECT_TRUE(banner->isHidden());
    // Kept as a pointer that the bucket shares, so the checks below see on this same object what
    // clearing, undo and redo do to it.
    auto item = manager::make_draft_item({{"key", "7"}, {"item_id", "7"}, {"_revise_marked", true},
                                          {"description_override", "<p>x</p>"}, {"description_source", "ai"}});
    c->bucket()._replace_draft_items(
        manager::DraftList(manager::DraftItems{item, manager::make_draft_item({{"key", "8"}, {"_revise_marked", true}})}),
        QString());
    c->bucket()._refresh_draft_tree();
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->text(), QString::fromUtf8("REVISE MODE — 2 listing(s) to revise"));

    EXPECT_EQ(c->ai()._desc_status_for(*item), "AI draft");
    // A copy of the values, not a second pointer. It has to stay as it is while the item changes,
    // or the comparison after the undo would compare the item with itself.
    const Record described = *item;
    c->ai()._clear_item_desc(item);
    EXPECT_EQ((*item)["description_override"], "");
    // The text is emptied, but the source is removed altogether. Left in place, it would still
    // name an origin for a description that is gone.
    EXPECT_FALSE(item->contains("description_source"));
    EXPECT_EQ(c->ai()._desc_status_for(*item), "No desc");
    // Clearing is a step of its own: Ctrl+Z gives the description back.
    c->cells()._undo_cell_edit();
    // The whole record is compared, so undo must bring back the removed source along with the
    // text.
    EXPECT_EQ(*item, described);
    c->cells()._redo_cell_edit();
    EXPECT_EQ(c->ai()._desc_status_for(*item), "No desc");

    c->bucket()._replace_draft_items(manager::DraftList(), QString());
    c->bucket()._refresh_draft_tree();
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(banner->text(), "");

    Opened v("varistack");
    v->bucket()._replace_draft_items(
        manager::DraftList(manager::DraftItems{manager::make_draft_item({{"key", "1"}, {"_revise_marked", true}})}),
        QString());
    v->bucket()._refresh_draft_tree();
    // No count here: in this mode the whole bucket makes up one listing with variations.
    EXPECT_EQ(v->bucket()._revise_mode_lbl->text(), QString::fromUtf8("REVISE MODE — variation listing to revise"));
}

TEST(ManagerWindow, FeaturesOfLaterVersionsSaySoPlainly) {
    test::TempSettings settings;
    Opened c("single");
    BoxAnswerer boxes;
    // Publishing is built: an empty bucket is all it says about.
    c->bucket().create_button->click();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Draft");
    EXPECT_EQ(boxes.seen[0].text, "No items in bucket.");
    EXPECT_TRUE(settings.read_config()["schedule"].is_null()) << "nothing was written";

    // Ctrl+M without a selection does nothing at all.
    c->ai()._describe_quick_start();
    // The list of boxes grows over the whole test, so an unchanged size means that this call put
    // up no box.
    EXPECT_EQ(boxes.seen.size(), 1u);
    // "Open Item Assistant" without a selection asks for one.
    c->ai()._describe_selected_item();
    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[1].text, "Select an item in the bucket first.");
}

// ---- closing with a bucket -----------------------------------------------------------------------

namespace {

// A window shown over its opener with two items in the bucket, added as the seller adds them.
struct UnsavedBucketWindow {
    QWidget opener;
    QPointer<ManageListingsWindow> w;
    explicit UnsavedBucketWindow(const char* mode = "listings") {
        opener.show();
        w = new ManageListingsWindow(&opener, mode, "", true);
        w->_show_now();
        settle();
        w->bucket()._add_rows_to_draft({Record{{"source", "local"}, {"key", "Vase"}, {"clean_title", "Vase"}},
                                        Record{{"source", "local"}, {"key", "Bowl"}, {"clean_title", "Bowl"}}});
    }
    // Also covers a window whose close was refused and which is therefore still there. After a
    // successful close the pointer is null and the delete does nothing. Either way the window goes
    // before its opener.
    ~UnsavedBucketWindow() { delete w.data(); }
    // Closes the window as its frame's button does; true when it went.
    bool close() {
        // The result is read only after events have been handled, because the deletion may come
        // later than the call to close().
        if (w) w->close();
        settle();
        return w.isNull();
    }
};

}  // namespace

TEST(ManagerWindow, ClosingWithAnUnsavedBucketAsksFirst) {
    test::TempSettings settings;
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QMessageBox::StandardButton answer;
        bool save_in_dialog;
        bool closes;
    };
    const Case cases[] = {
        {"Cancel keeps the window and its bucket", QMessageBox::Cancel, false, false},
        {"Discard closes", QMessageBox::Discard, false, true},
        {"Save draft... writes the draft, then closes", QMessageBox::Save, true, true},
        {"Save draft... with the save dialog cancelled keeps the window", QMessageBox::Save, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnsavedBucketWindow win;
        ASSERT_EQ(win.w->st._draft_items.size(), 2u);
        // The index of the case goes into the name, giving bucket0.json to bucket3.json. A file
        // written for one case can then not satisfy the check of another.
        const QString path = dir.filePath(QString("bucket%1.json").arg(int(&c - cases)));
        BoxAnswerer boxes;
        boxes.answer_for_title["Unsaved bucket"] = c.answer;
        // Has to be arranged before the close, since the dialog opens in the middle of it. An
        // empty path stands for a dialog that was cancelled, and then the window must stay because
        // nothing was saved.
        if (c.answer == QMessageBox::Save) test::answer_file_dialog(c.save_in_dialog ? path : QString());
        EXPECT_EQ(win.close(), c.closes);
        ASSERT_FALSE(boxes.seen.empty());
        // Only the first box is compared, because saving puts up a box of its own afterwards.
        EXPECT_EQ(boxes.seen[0], (BoxAnswerer::Seen{"Unsaved bucket",
                                                   "The bucket holds 2 item(s) that are not saved in a draft file. "
                                                   "Closing the manager discards them.\n\nSave them as a draft first?"}));
        EXPECT_EQ(QFileInfo::exists(path), c.save_in_dialog);
        if (!c.closes) {
            EXPECT_EQ(win.w->st._draft_items.size(), 2u);
            EXPECT_TRUE(win.w->isVisible());
        }
    }
}

TEST(ManagerWindow, EscapeClosesNothing) {
    // The manager has no close key of its own: Esc in it (an open cell editor
    // aside) is no way out, so it neither asks nor closes.
    test::TempSettings settings;
    UnsavedBucketWindow win;
    BoxAnswerer boxes;
    QTest::keyClick(win.w, Qt::Key_Escape);
    // Sent to the bucket's table as well, since a key goes to the focused widget first and the
    // table could handle it differently from the window.
    QTest::keyClick(win.w->bucket().tree_draft, Qt::Key_Escape);
    settle();
    ASSERT_FALSE(win.w.isNull());
    EXPECT_TRUE(win.w->isVisible());
    EXPECT_TRUE(boxes.seen.empty());
}

TEST(ManagerWindow, ClosingAsksOnlyAboutABucketChangedSinceItWasSavedOrLoaded) {
    test::TempSettings settings;
    QTemporaryDir dir;
    // Single items fills each loaded row's defaults as it puts the rows in
    // place: the bucket as loaded is the one with them.
    for (const char* mode : {"listings", "single"}) {
        SCOPED_TRACE(mode);
        // One file per mode. The first block writes it and the second loads it, so their order
        // matters.
        const QString path = dir.filePath(QString("bucket_%1.json").arg(mode));
        {
            UnsavedBucketWindow win(mode);
            BoxAnswerer boxes;
            ASSERT_TRUE(win.w->imports().save_draft_to(path));
            EXPECT_TRUE(win.close()) << "saved as it is";
            EXPECT_EQ(boxes.seen.size(), 1u) << "only the save's own word";
        }
        {
            // This window starts with two unsaved rows, so loading over them brings up a question
            // before the confirmation. Both are counted in the variable asked, which leaves only
            // the closing question to be counted later.
            UnsavedBucketWindow win(mode);
            BoxAnswerer boxes;
            win.w->imports().load_draft_from(path);  // asked to replace the bucket, then told it loaded
            const size_t asked = boxes.seen.size();
            // The seller renames a loaded row: that change is not saved.
            win.w->cells().edits().commit("Vase", "title", "Blue vase", {});
            boxes.answer_for_title["Unsaved bucket"] = QMessageBox::Cancel;
            EXPECT_FALSE(win.close());
            ASSERT_EQ(boxes.seen.size(), asked + 1);
            // A different wording from the one for a bucket that was never saved: here a draft
            // exists, and only the changes made since then would be lost.
            EXPECT_EQ(boxes.seen.back().text, "The bucket of 2 item(s) has changed since it was last saved or loaded. Closing "
                                          "the manager discards those changes.\n\nSave the bucket as a draft first?");
            // Undone, the bucket is the file again.
            win.w->cells()._undo_cell_edit();
            // Undo takes the bucket back to what was loaded, so no question is due. A mark that is
            // set by an edit and stays set would still ask here.
            EXPECT_TRUE(win.close());
            EXPECT_EQ(boxes.seen.size(), asked + 1);
        }
    }
    {
        UnsavedBucketWindow win;
        BoxAnswerer boxes;
        // Emptying is also a change that was not saved, but with no items left there is nothing to
        // lose, so the question is skipped.
        win.w->bucket()._replace_draft_items({}, QString());
        EXPECT_TRUE(win.close()) << "an empty bucket loses nothing";
        EXPECT_TRUE(boxes.seen.empty());
    }
}

// ---- captions ---------------------------------------------------------------------------------------------

namespace {

// Separators are left out because they would add empty captions and shift the first and last
// entries, which the caption test picks by position.
QStringList captions_of(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) out << a->text();
    return out;
}

}  // namespace

TEST(ManagerWindow, EveryActionHasOneCaptionInEveryMode) {
    test::TempSettings settings;
    for (const char* mode : {"single", "listings", "varistack"}) {
        SCOPED_TRACE(mode);
        Opened c(mode);
        ManageListingsWindow& w = *c.w;
        const bool single = w.st._single_mode;
        test::fill_bucket(w, {Record{{"source", "local"}, {"key", "Vase"}, {"clean_title", "Vase"}}});
        // value(0) gives an empty string when the table shows no rows, so the check that follows
        // fails cleanly where an index would run past the end.
        const QString row = w.bucket().shown_keys().value(0);
        ASSERT_FALSE(row.isEmpty());
        // The menus are handed over as plain pointers and never shown here, so the test takes
        // ownership to delete them at the end of each round.
        std::unique_ptr<QMenu> online_menu(w.online()._ebay_row_menu(QString()));
        std::unique_ptr<QMenu> bucket_menu(w.cells().build_row_menu(row, "title"));
        const QString add = w.online().btn_add->text();
        const QString remove = w.bucket().remove_button->text();

        // Buttons and menu entries that run one action, by what they are wired to.
        struct Same {
            const char* action;
            QString one, other;
        };
        // Menu entries are found by place: the add action comes first in the online menu and the
        // remove action last in the row menu. An entry added before or after them breaks the
        // comparison.
        std::vector<Same> same = {
            {"the selected rows into the bucket: the two tabs' buttons", add, w.local().btn_add->text()},
            {"the selected rows into the bucket: the From eBay menu", add, captions_of(online_menu.get()).value(0)},
            {"the selected rows out of the bucket: the row menu", remove, captions_of(bucket_menu.get()).last()},
        };
        if (!single) {
            // The card's rows run the builder's profile actions.
            same.push_back({"the category picker", w.card()._preview_category_btn->text(),
                            w.builder().btn_select_category->text()});
            same.push_back({"the profiles window", w.card()._preview_profile_btn->text(),
                            w.builder().btn_edit_profile->text()});
            same.push_back({"the listing-settings editor", w.card()._preview_settings_btn->text(),
                            w.builder().btn_edit_listing_settings->text()});
            same.push_back({"the profile's specifics editor", w.card()._preview_specifics_btn->text(),
                            w.builder().btn_profile_specifics->text()});
        }
        for (const Same& s : same) {
            SCOPED_TRACE(s.action);
            // Two empty captions would be equal, so each one must hold text before the pair is
            // compared.
            EXPECT_FALSE(s.one.isEmpty());
            EXPECT_EQ(s.one, s.other);
        }
    }
}

TEST(ManagerWindow, TheEmptySpecificsBoxNamesAButtonThatIsThere) {
    test::TempSettings settings;
    test::Shown c("listings");
    ManageListingsWindow& w = *c.w;
    ASSERT_NE(w.st._spec_preview_text, nullptr);
    // A row without specifics in focus.
    test::fill_bucket(w, {Record{{"source", "local"}, {"key", "Vase"}, {"clean_title", "Vase"}}});
    w.bucket().select_row("Vase");
    settle();
    const QString hint = w.st._spec_preview_text->toPlainText();
    ASSERT_TRUE(hint.startsWith("(No item specifics yet")) << qPrintable(hint);
    // Collects the captions of the window's buttons that occur in the hint. Empty captions are
    // skipped because every text contains the empty string, which would make the list non-empty
    // without proof.
    QStringList named;
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (!b->text().isEmpty() && hint.contains(b->text())) named << b->text();
    EXPECT_FALSE(named.isEmpty()) << qPrintable(hint);
    // A short caption can turn up in the hint by chance, so it is not enough that some button
    // matches. The button for the profile's specifics has to be among them, with its caption as it
    // reads now.
    EXPECT_TRUE(named.contains(w.builder().btn_profile_specifics->text())) << qPrintable(named.join(", "));
}
