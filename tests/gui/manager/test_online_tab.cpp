// The "From eBay" tab against the stand-in: the cache-first opening, the
// refresh button and its runs (resume, supersede, the empty answer, the page
// limit, failures), the table with its pager, filters, sort and menu,
// thumbnails that come back without a request, the item-specifics fetch; and
// the stacked group thumbnail.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include <QAccessible>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>
#include <QTreeWidget>
#include <map>
#include <set>

#include "accounts/accounts.h"
#include "base/async.h"
#include "manager/listings_sync.h"
#include "server/http_pool.h"

#include "gui/base/elided_label.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/online_tab.h"
#include "manager/listings_cache.h"
#include "manager/online_rows.h"
#include "manager/thumbs.h"
#include "server/server_client.h"
#include "settings/config.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "support/listings_model.h"
#include "support/print_qt.h"
#include "support/scripted_server.h"
#include "opened_window.h"

using namespace qv;
using namespace qv::gui;
using namespace qv::manager;
using qv::test::BoxAnswerer;
using qv::test::settle;

namespace {

const char* const kUser = "seller_one";

// The menu's entries as a screen reader reads them ("-" for a separator):
// an entry whose "&" Qt takes for the mark of an Alt-key letter reads
// without it, as it shows.
QStringList texts_of(QMenu* menu) {
    QStringList out;
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(menu);
    const QList<QAction*> actions = menu->actions();
    for (int i = 0; i < actions.size(); ++i) {
        QAccessibleInterface* entry = read ? read->child(i) : nullptr;
        out << (actions[i]->isSeparator() ? QStringLiteral("-")
                : entry                   ? entry->text(QAccessible::Name)
                                          : QStringLiteral("<not read>"));
    }
    return out;
}

class OnlineTabTest : public test::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        test::sign_in_account(server(), settings, kUser);
    }
    void TearDown() override {
        delete w.data();
        settle();
        CacheWriter::shared().wait_idle();
    }
    void switches(const Record& s) { server().control("POST", "/__stub/listings", s); }
    // "Listings from:" as the next window starts with it.
    void source_site(const std::string& site) {
        Record cfg = settings.read_config();
        cfg["last_source_site"] = site;
        settings.write_config(cfg);
    }

    // The account named as signing in names it, for the account switch; "NL" listings.
    void account_named_as_signing_in_leaves_it() {
        Record cfg = settings.read_config();
        cfg["last_source_site"] = "NL";
        cfg["_active_username"] = kUser;
        settings.write_config(cfg);
    }

    // The cache file of the account for a "Listings from:" site.
    static QString cache_path(const QString& site = "NL") {
        return listings_cache_path(kUser, site);
    }
    static void write_cache(const ListingsPtr& items, std::optional<int> page, std::optional<int> total, bool complete,
                            const QString& site = "NL") {
        ASSERT_TRUE(_save_listings_cache({cache_path(site), _listings_cache_key(kUser, site), items, page, total, complete},
                                         now_seconds() - 120));
    }
    // Records of seller_one's own listings (their pictures and specifics
    // are on the stand-in), as many as asked.
    ListingsPtr own_records(int n, bool with_pictures = true) {
        Record list = Record::array();
        for (int i = 0; i < n; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "11%010d", i);
            Record r = {{"item_id", id},
                        {"title", "Listing " + std::to_string(i)},
                        {"status", i % 2 ? "Active" : "Unsold"},
                        {"price", std::to_string(10 + i) + ".00"},
                        {"end_time", "2026-01-01T00:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i % 60)},
                        {"site", i % 5 == 0 ? "DE" : "NL"}};
            if (with_pictures)
                r["thumb_url"] = server().pictures_base_url() + "/images/g/" + id + "-0/s-l225.jpg";
            list.push_back(r);
        }
        return listings_from(list);
    }

    ManageListingsWindow* open(const QString& mode = "single") {
        w = new ManageListingsWindow(&opener, mode, "", true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->st._initial_load_done; }, 20000));
        return w.data();
    }
    OnlineTab& tab() { return w->online(); }
    bool wait_runs_done(int ms = 30000) {
        const bool done = QTest::qWaitFor([&] { return !tab().sync_running(); }, ms);
        CacheWriter::shared().wait_idle();
        settle();
        return done;
    }
    std::vector<int> pages_asked() {
        std::vector<int> out;
        for (const auto& e : server().journal_for("/web/listings")) out.push_back(std::stoi(e["query"].value("page", "0")));
        // A few pages are fetched at once, so they may arrive in any order.
        std::sort(out.begin(), out.end());
        return out;
    }
    // The ids of every listing the server holds now for "Listings from: All", in its order.
    std::vector<QString> server_ids() {
        const Record answer = server().control("GET", "/__stub/listings/ids");
        std::vector<QString> out;
        QSet<QString> seen;
        for (const Record& id : answer["ids"]) {
            const QString text = QString::fromStdString(id.get<std::string>());
            if (!seen.contains(text)) out.push_back(text);
            seen.insert(text);
        }
        return out;
    }
    static std::vector<QString> ids(const ListingsPtr& items) {
        std::vector<QString> out;
        for (const Listing& r : *items) out.push_back(listing_item_id(*r));
        return out;
    }
    static QByteArray file_bytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The answer shapes and page shapes every sync must get through.
    struct Shape {
        const char* name;
        Record switches;
    };
    // The shape the window tries the runs whose every shape and case runs in
    // the core, as the tab runs them (ListingsSyncAsTheTabRunsIt).
    static std::vector<Shape> one_shape() { return {{"with a total", Record::object()}}; }
    static std::vector<Shape> shapes() {
        return {{"with a total", Record::object()},
                {"items and total_pages only", {{"pages_only", true}}},
                {"pages that start with the last listing of the page before", {{"duplicate_ids", 1}}},
                {"pages that overlap, items and total_pages only", {{"duplicate_ids", 1}, {"pages_only", true}}}};
    }
    // A window of its own on a fresh stand-in and no cache.
    void start_afresh(const Record& sw) {
        if (w) delete w.data();
        settle();
        CacheWriter::shared().wait_idle();
        QFile::remove(cache_path("ALL"));
        QFile::remove(resume_cache_path(cache_path("ALL")));
        server().reset();
        test::sign_in_account(server(), settings, kUser);
        source_site("All");
        switches(sw);
    }
    // A window on a fresh stand-in of `count` listings whose first sync for
    // "Listings from: All" made a whole list; the file it wrote (empty when none).
    QByteArray whole_list_synced(int count) {
        start_afresh({{"count", count}});
        open("single");
        tab().btn_refresh->click();
        if (!wait_runs_done()) return {};
        return file_bytes(cache_path("ALL"));
    }
    size_t picture_requests() {
        size_t n = 0;
        for (const auto& e : server().journal())
            if (e.value("path", "").rfind("/images/g/", 0) == 0) ++n;
        return n;
    }
    int rows_with_icon() {
        int n = 0;
        for (int i = 0; i < tab().tree_ebay->topLevelItemCount(); ++i)
            if (!tab().tree_ebay->topLevelItem(i)->icon(0).isNull()) ++n;
        return n;
    }

    QWidget opener;
    QPointer<ManageListingsWindow> w;
};

}  // namespace

TEST_F(OnlineTabTest, FirstOpeningWithoutACacheAsksNothing) {
    source_site("All");
    open();
    settle(300);
    EXPECT_TRUE(server().journal_for("/web/listings").empty());
    EXPECT_EQ(tab().btn_refresh->text(), "Load all listings (first sync)");
    EXPECT_EQ(tab().lbl_last_sync->text(), "") << "the banner is cleared after the label is set";
    EXPECT_EQ(tab().tree_ebay->topLevelItemCount(), 0);
    EXPECT_EQ(tab().lbl_page_info->text(), "");
    EXPECT_FALSE(tab().btn_prev_page->isEnabled());
    EXPECT_FALSE(tab().btn_next_page->isEnabled());

    // The first sync: the button waits while it runs, then the list is there.
    switches({{"count", 1400}});
    tab().btn_refresh->click();
    EXPECT_FALSE(tab().btn_refresh->isEnabled());
    EXPECT_FALSE(tab().pb_loading->isHidden());
    ASSERT_TRUE(wait_runs_done());
    EXPECT_TRUE(tab().btn_refresh->isEnabled());
    EXPECT_TRUE(tab().pb_loading->isHidden());
    EXPECT_EQ(pages_asked(), (std::vector<int>{1, 1, 2, 3, 4, 5, 6, 7})) << "and page 1 once more at the end";
    const std::optional<LoadedCache> file = _load_listings_cache(cache_path("ALL"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->info().state, CacheState::Complete);
    EXPECT_EQ(file->items->size(), 1400u);
    EXPECT_EQ(w->st._all_ebay_items->size(), 1400u);
    EXPECT_EQ(tab().btn_refresh->text(), "Refresh Unsold");
}

TEST_F(OnlineTabTest, AnIncompleteCacheResumesInTheBackground) {
    switches({{"count", 1400}});
    // The first three pages, as a broken sync left them.
    ListingsPtr first;
    int pages = 0;
    {
        api::HttpPool http(2);
        SyncSetup s;
        s.url = server().base_url() + "/web/listings";
        s.site = "NL";
        std::atomic<bool> stop{false};
        s.cancel = &stop;
        _fetch_all_listings(http, s, [&](const SyncPage& p) {
            if (p.page == 3) {
                first = p.items;
                pages = p.total_pages;
                stop = true;
            }
        });
    }
    ASSERT_TRUE(first);
    const size_t nl_total = [&] {
        api::HttpPool http(2);
        SyncSetup s;
        s.url = server().base_url() + "/web/listings";
        s.site = "NL";
        return _fetch_all_listings(http, s, {}).items->size();
    }();
    ASSERT_GT(pages, 4);
    write_cache(first, 3, pages, false);
    server().control("DELETE", "/__stub/journal");
    // Slow pages, so the resume is seen at work.
    server().fault("/web/listings", "delay", -1, {{"delay_ms", 400}});

    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab().sync_running(); }, 20000)) << "resumed by itself";
    EXPECT_EQ(tab().btn_refresh->text(), QString("Resume sync (3/%1 pages)").arg(pages));
    EXPECT_TRUE(tab().btn_refresh->isEnabled()) << "a background run leaves the button alone";
    EXPECT_EQ(w->st._all_ebay_items->size(), first->size()) << "the cached list at once";
    ASSERT_TRUE(wait_runs_done());
    // Pages 1 and 3 read again to see that the stored pages stand, then
    // from page 4 on, and page 1 once more at the end.
    std::vector<int> asked = {1, 1, 3};
    for (int p = 4; p <= pages; ++p) asked.push_back(p);
    EXPECT_EQ(pages_asked(), asked);
    const std::optional<LoadedCache> file = _load_listings_cache(cache_path());
    EXPECT_EQ(file->info().state, CacheState::Complete);
    EXPECT_EQ(file->items->size(), nl_total);
}

TEST_F(OnlineTabTest, AForegroundRunTakesOverFromABackgroundOne) {
    switches({{"count", 1400}});
    write_cache(own_records(400, false), 2, 7, false);
    server().fault("/web/listings", "delay", -1, {{"delay_ms", 250}});
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab().sync_running(); }, 20000));
    // The seller asks for a resume of their own while the background one runs.
    tab()._on_refresh_clicked();
    EXPECT_FALSE(tab().btn_refresh->isEnabled());
    ASSERT_TRUE(wait_runs_done());
    EXPECT_TRUE(tab().btn_refresh->isEnabled());
    settle(600);  // a late page of the background run would land now
    CacheWriter::shared().wait_idle();
    const std::optional<LoadedCache> file = _load_listings_cache(cache_path());
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->info().state, CacheState::Complete) << "never back to a partial cache";
    std::set<std::string> ids;
    for (const Listing& r : *file->items) {
        const std::string id = to_std_text(r->value("item_id", Record()));
        if (!id.empty()) EXPECT_TRUE(ids.insert(id).second) << id;  // records named the marketplace's way have none
    }
}

TEST_F(OnlineTabTest, AnEmptyAnswerKeepsTheCachedList) {
    write_cache(own_records(250, false), std::nullopt, std::nullopt, true);
    const QByteArray before = [&] {
        QFile f(cache_path());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->st._all_ebay_items->size() == 250; }, 20000));
    EXPECT_EQ(tab().btn_refresh->text(), "Refresh Unsold") << "a complete cache is trusted";
    EXPECT_TRUE(server().journal_for("/web/listings").empty());

    // The account has no listings any more: its only page is empty.
    switches({{"count", 0}});
    tab().btn_refresh->click();
    ASSERT_TRUE(wait_runs_done());
    EXPECT_EQ(pages_asked(), std::vector<int>{1});
    QFile f(cache_path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before) << "the old file stays";
    EXPECT_EQ(w->st._all_ebay_items->size(), 250u);
    EXPECT_EQ(tab().lbl_last_sync->text(), "The server returned no listings; the listings cached before are kept.");
}

// A refresh of a whole list stopped at page 2; the account has no listings
// any more when the seller resumes it. The whole list stays, and so does
// nothing of the stopped refresh: the button refreshes, also at the next opening.
TEST_F(OnlineTabTest, AnEmptyAnswerEndsARefreshThatStoppedBefore) {
    BoxAnswerer boxes;
    const QByteArray whole = whole_list_synced(450);
    ASSERT_FALSE(whole.isEmpty());
    switches({{"page_answer", {{"page", 2}, {"status", 500}, {"body", "Internal Server Error"}}}});
    tab().btn_refresh->click();
    ASSERT_TRUE(wait_runs_done());
    ASSERT_EQ(tab().btn_refresh->text(), "Resume sync (1/3 pages)");
    ASSERT_TRUE(QFile::exists(resume_cache_path(cache_path("ALL"))));

    switches({{"page_answer", nullptr}, {"count", 0}});
    tab().btn_refresh->click();
    ASSERT_TRUE(wait_runs_done());
    EXPECT_EQ(file_bytes(cache_path("ALL")), whole) << "the whole list stays stored";
    EXPECT_EQ(w->st._all_ebay_items->size(), 450u) << "and shown";
    EXPECT_FALSE(QFile::exists(resume_cache_path(cache_path("ALL"))));
    EXPECT_EQ(tab().btn_refresh->text(), "Refresh Unsold");
    EXPECT_EQ(tab().lbl_last_sync->text(), "The server returned no listings; the listings cached before are kept.");

    delete w.data();
    settle();
    open("single");
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->st._all_ebay_items->size() == 450; }, 20000));
    EXPECT_EQ(tab().btn_refresh->text(), "Refresh Unsold");
    EXPECT_EQ(boxes.seen.size(), 1u) << "the stopped refresh's box only";
}

TEST_F(OnlineTabTest, AnAnswerThatCannotBeReadLeavesTheCacheToResume) {
    // 1,091 listings in six pages; the stand-in cuts one answer after the
    // first few (pages are fetched a few at a time, so which one varies).
    switches({{"count", 1091}});
    source_site("All");
    open();
    server().fault("/web/listings", "malformed_json", 1, {{"after", 2}});
    BoxAnswerer boxes;
    tab()._on_refresh_clicked();
    ASSERT_TRUE(wait_runs_done());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000));
    EXPECT_EQ(boxes.seen[0].title, "Listings");
    EXPECT_EQ(boxes.seen[0].text, "The server's answer could not be read");
    const std::optional<LoadedCache> partial = _load_listings_cache(cache_path("ALL"));
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->info().state, CacheState::Incomplete) << "never stored as complete";
    EXPECT_LT(partial->items->size(), 1091u);
    EXPECT_TRUE(tab().btn_refresh->text().startsWith("Resume sync (")) << qPrintable(tab().btn_refresh->text());

    // The next opening resumes by itself and ends with every listing.
    delete w.data();
    settle();
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab().sync_running(); }, 20000));
    ASSERT_TRUE(wait_runs_done());
    const std::optional<LoadedCache> whole = _load_listings_cache(cache_path("ALL"));
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->info().state, CacheState::Complete);
    EXPECT_EQ(whole->items->size(), 1091u);
    EXPECT_EQ(boxes.seen.size(), 1u);
}

// A listing new at the top while the pages are read: the run is not stored
// as complete, the window says why without a box, and the next click reads
// the account again from page 1 and ends with every listing.
TEST_F(OnlineTabTest, ListingsThatChangeDuringTheSyncAreSaidAndSyncedAgain) {
    // A listing of page 1 ends after every third page answered: every
    // reading of the account sees one end, however often it reads it.
    switches({{"count", 1091}, {"change", "leave_read"}, {"change_every", 3}});
    source_site("All");
    open();
    BoxAnswerer boxes;
    tab()._on_refresh_clicked();
    ASSERT_TRUE(wait_runs_done());
    EXPECT_TRUE(boxes.seen.empty()) << qPrintable(boxes.seen.empty() ? QString() : boxes.seen[0].text);
    const std::optional<LoadedCache> partial = _load_listings_cache(cache_path("ALL"));
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->info().state, CacheState::Outdated) << "never stored as complete, nor resumed";
    EXPECT_EQ(tab().lbl_last_sync->text(), QString::fromUtf8("Listings changed during the sync — %1 read; sync again")
                                               .arg(partial->items->size()));
    EXPECT_GT(partial->items->size(), 0u);
    EXPECT_EQ(tab().btn_refresh->text(), "Load all listings (first sync)");
    EXPECT_TRUE(tab().btn_refresh->isEnabled());
    EXPECT_EQ(w->st._all_ebay_items->size(), partial->items->size()) << "what was read stays shown";

    // The account holds still now, one listing gone: the next click reads every page again.
    switches({{"change_every", nullptr}, {"change_after", 0}});
    server().control("DELETE", "/__stub/journal");
    tab()._on_refresh_clicked();
    ASSERT_TRUE(wait_runs_done());
    EXPECT_TRUE(boxes.seen.empty());
    const std::optional<LoadedCache> whole = _load_listings_cache(cache_path("ALL"));
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->info().state, CacheState::Complete);
    EXPECT_EQ(ids(whole->items), server_ids());
    EXPECT_EQ(whole->items->size(), 1090u);
    EXPECT_EQ(w->st._all_ebay_items->size(), 1090u);
    EXPECT_FALSE(tab().lbl_last_sync->text().contains("changed")) << qPrintable(tab().lbl_last_sync->text());
    EXPECT_EQ(tab().btn_refresh->text(), "Refresh Unsold");
    EXPECT_EQ(pages_asked().front(), 1);
}

TEST_F(OnlineTabTest, APageCutShortIsNeverStoredAsComplete) {
    // 1,091 listings in six pages; the server sends page 3 with one listing.
    switches({{"count", 1091}});
    source_site("All");
    open();
    const Record cut = {{"items", Record::array({{{"item_id", "110000000401"}, {"title", "Cut"}}})},
                        {"page", 3},
                        {"total_pages", 6}};
    switches({{"page_answer", {{"page", 3}, {"body", cut}}}});
    BoxAnswerer boxes;
    tab()._on_refresh_clicked();
    ASSERT_TRUE(wait_runs_done());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000));
    EXPECT_EQ(boxes.seen[0], BoxAnswerer::Seen(QString("Listings"), QString("The server's answer could not be read")));
    const std::optional<LoadedCache> partial = _load_listings_cache(cache_path("ALL"));
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->info().state, CacheState::Incomplete);
    EXPECT_EQ(partial->page, 2);
    EXPECT_EQ(partial->items->size(), 400u);
    EXPECT_EQ(tab().btn_refresh->text(), "Resume sync (2/6 pages)");

    // Once the server sends the whole page, the resume ends with every listing.
    switches({{"page_answer", nullptr}});
    server().control("DELETE", "/__stub/journal");
    tab()._on_refresh_clicked();
    ASSERT_TRUE(wait_runs_done());
    EXPECT_EQ(pages_asked(), (std::vector<int>{1, 1, 2, 3, 4, 5, 6})) << "pages 1 and 2 stand, so they stay";
    const std::optional<LoadedCache> whole = _load_listings_cache(cache_path("ALL"));
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->info().state, CacheState::Complete);
    EXPECT_EQ(whole->items->size(), 1091u);
    EXPECT_EQ(w->st._all_ebay_items->size(), 1091u);
    EXPECT_EQ(boxes.seen.size(), 1u);
}

// A server that starts each page after the first with the last listing of
// the page before: the first sync of a new batch ends with every listing,
// and so does a refresh of it, in every answer and page shape.
TEST_F(OnlineTabTest, PagesThatRepeatAListingSyncWhole) {
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        Record sw = shape.switches;
        sw["count"] = 450;
        start_afresh(sw);
        BoxAnswerer boxes;
        open("single");
        ASSERT_TRUE(QTest::qWaitFor([&] { return tab().btn_refresh->text() == "Load all listings (first sync)"; }, 20000));
        tab().btn_refresh->click();
        ASSERT_TRUE(wait_runs_done());
        for (int refresh = 0; refresh < 2; ++refresh) {
            SCOPED_TRACE(refresh ? "the refresh" : "the first sync");
            const std::optional<LoadedCache> file = _load_listings_cache(cache_path("ALL"));
            ASSERT_TRUE(file.has_value());
            EXPECT_EQ(file->info().state, CacheState::Complete);
            EXPECT_EQ(ids(file->items), server_ids());
            EXPECT_EQ(file->items->size(), 450u);
            EXPECT_EQ(w->st._all_ebay_items->size(), 450u);
            EXPECT_EQ(tab().btn_refresh->text(), "Refresh Unsold");
            EXPECT_TRUE(tab().lbl_last_sync->text().startsWith(QString::fromUtf8("450 listings cached locally — ")))
                << qPrintable(tab().lbl_last_sync->text());
            if (refresh == 0) {
                tab().btn_refresh->click();
                ASSERT_TRUE(wait_runs_done());
            }
        }
        EXPECT_TRUE(boxes.seen.empty());
    }
}

// A whole list is refreshed while the account moves in ways that leave its
// count as it was: listing 250 (page 2) ends once page 2 went out and a
// listing comes at place 900 (page 5), not on top (a new one, or one held a
// second time there), so the listing that moved onto page 2 after it was
// read is missed by that reading. The refresh never replaces the whole list
// by one that lacks a listing of it the server still holds: the listings it
// would drop are asked for (one request each) or the account is read again,
// and it stores what the server holds. Listings that ended before the
// refresh are shown ended by the one request each. The window tries one
// shape and two of the cases; every shape, and the listing held a second
// time and forty ended, run in the core as the tab runs them
// (ListingsSyncAsTheTabRunsIt.ARefreshNeverDropsAListingTheServerStillHolds).
TEST_F(OnlineTabTest, ARefreshNeverDropsAListingTheServerStillHolds) {
    struct Case {
        const char* name;
        Record change;       // the listings switches for the refresh
        bool during;         // the account moves while the refresh reads it
        int asked;           // listing details asked for (-1: any)
        int readings;        // of the account (-1: any)
    };
    const Case cases[] = {
        {"listing 250 ends and a new listing comes at place 900",
         {{"ends", {{"listing", 250}, {"after_page", 2}}}, {"inserts", {{"at", 900}, {"after_page", 2}}}}, true, -1, -1},
        {"three listings ended before the refresh", {{"ends", test::ListingsModel::ends_every_third(300, 3)}}, false, 3, 1},
    };
    for (const Shape& shape : one_shape()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + "; " + shape.name);
            const bool pages_only = shape.switches.contains("pages_only");
            Record sw = shape.switches;
            sw["count"] = 1091;
            start_afresh(sw);
            BoxAnswerer boxes;
            open("single");
            tab().btn_refresh->click();
            ASSERT_TRUE(wait_runs_done());
            ASSERT_EQ(w->st._all_ebay_items->size(), 1091u);
            Record change = c.change;
            // The pages of the first reading answered in page order, so the
            // move lands between page 2 and the pages after it.
            if (c.during) change["answer_order"] = pages_only ? Record::array({1, 6, 1, 2, 3, 4, 5, 6}) : Record::array({1, 2, 3, 4, 5, 6});
            switches(change);
            server().control("DELETE", "/__stub/journal");
            tab().btn_refresh->click();
            ASSERT_TRUE(wait_runs_done());
            const std::vector<QString> held = server_ids();
            const std::optional<LoadedCache> file = _load_listings_cache(cache_path("ALL"));
            ASSERT_TRUE(file.has_value());
            EXPECT_EQ(file->info().state, CacheState::Complete);
            EXPECT_EQ(ids(file->items), held) << "what the server holds, in its order";
            EXPECT_EQ(ids(w->st._all_ebay_items), held);
            if (c.during) {
                EXPECT_EQ(std::count(held.begin(), held.end(), "110000000250"), 0);
                EXPECT_EQ(std::count(held.begin(), held.end(), "110000000400"), 1);
            }
            const size_t asked = server().journal_for("/web/listing_details").size();
            if (c.asked >= 0) EXPECT_EQ(asked, static_cast<size_t>(c.asked));
            if (c.readings >= 0) {
                const std::vector<int> pages = pages_asked();
                EXPECT_EQ(std::count(pages.begin(), pages.end(), 2), c.readings) << "page 2 once a reading";
            }
            EXPECT_TRUE(boxes.seen.empty());
        }
    }
}

// A refresh after three listings of the whole list ended, while the listing
// details fail (500 for every listing; `ok` false with an error text, the
// server's words of listings it has not, which prove nothing the first time;
// 404 for one listing while the route answers for the others; no answer in
// the run's time): each listing whose details said nothing is kept, the list
// is stored not as complete, and the line beside the button says how many
// could not be checked, what their details said and what to do. While the details are asked the line
// says what the run waits for. Once the details answer, the next refresh
// completes with what the server holds.
TEST_F(OnlineTabTest, ARefreshWhoseDetailsFailKeepsWhatItCouldNotCheckAndSaysSo) {
    struct Case {
        const char* name;
        const char* kind;
        Record extra;
        size_t kept;
        bool hangs;
        const char* said;  // what the line says their details said
    };
    const Case cases[] = {
        {"500", "500", Record::object(), 3, false, "Internal Server Error; refresh later"},
        {"ok false with an error text", "status",
         {{"status", 200}, {"body", {{"ok", false}, {"error", "The marketplace did not answer in time."}}}}, 3, false,
         "the server calls them not found (“The marketplace did not answer in time”); refresh to confirm"},
        {"404 for one of them", "404", {{"query", {{"item_id", "110000000700"}}}}, 1, false, "Not Found; refresh later"},
        {"no answer in the run's time", "hold", {{"hold_ms", 60000}}, 3, true, "; refresh later"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray whole = whole_list_synced(1091);
        ASSERT_FALSE(whole.isEmpty());
        const std::vector<QString> before = ids(_load_listings_cache(cache_path("ALL"))->items);
        BoxAnswerer boxes;
        switches({{"ends", Record::array({{{"listing", 300}}, {{"listing", 700}}, {{"listing", 900}}})}});
        server().fault("/web/listing_details", c.kind, -1, c.extra);
        if (c.hangs) tab().sync_details_ms = 1500;
        w->show();
        w->resize(1366, 740);
        tab().btn_refresh->click();
        if (c.hangs) {
            // What the run waits for, while it waits.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return tab().lbl_loading->text().startsWith(
                        QString::fromUtf8("Asking the server whether 3 listings ended…  ("));
                },
                20000))
                << qPrintable(tab().lbl_loading->text());
            EXPECT_FALSE(tab().btn_refresh->isEnabled());
        }
        ASSERT_TRUE(wait_runs_done());
        server().control("POST", "/__stub/release");
        const std::optional<LoadedCache> file = _load_listings_cache(cache_path("ALL"));
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->info().state, CacheState::Unchecked);
        EXPECT_FALSE(file->complete);
        EXPECT_EQ(file->unchecked, c.kept);
        const std::vector<QString> stored = ids(file->items);
        EXPECT_EQ(stored.size(), 1088u + c.kept);
        EXPECT_EQ(std::count(stored.begin(), stored.end(), "110000000700"), 1) << "kept where it stood";
        EXPECT_EQ(ids(w->st._all_ebay_items), stored);
        const QString line = tab().lbl_last_sync->text();
        const QString told =
            QString::fromUtf8("%1 listings cached — %2 could not be checked: ").arg(stored.size()).arg(c.kept);
        EXPECT_TRUE(line.startsWith(told)) << qPrintable(line);
        EXPECT_TRUE(line.contains(QString::fromUtf8(c.said))) << qPrintable(line);
        EXPECT_TRUE(tab().lbl_last_sync->shown_text().replace(QChar('\n'), QChar(' ')).startsWith(told))
            << qPrintable(tab().lbl_last_sync->shown_text());
        EXPECT_TRUE(tab().btn_refresh->isEnabled());
        EXPECT_TRUE(boxes.seen.empty());
        EXPECT_FALSE(QFile::exists(resume_cache_path(cache_path("ALL"))));
        if (c.hangs) test::shoot(w, "online_unchecked_line");
        // The kept listings show as not checked: never under "Active" (nor
        // as what their records said), found by the search as not checked.
        QString kept_title;
        for (const Listing& r : *file->items)
            if (listing_item_id(*r) == "110000000700") kept_title = listing_title(*r);
        ASSERT_FALSE(kept_title.isEmpty());
        const auto shown_700 = [&]() -> std::optional<QString> {
            for (int i = 0; i < tab().tree_ebay->topLevelItemCount(); ++i) {
                QTreeWidgetItem* row = tab().tree_ebay->topLevelItem(i);
                const Record online = object_at(w->st._ebay_row, row->data(0, Qt::UserRole).toString().toStdString().c_str());
                if (trimmed_text_at(online, "item_id") == "110000000700") return row->text(4);
            }
            return std::nullopt;
        };
        tab().ent_query->setText(kept_title);
        QTest::keyClick(tab().ent_query, Qt::Key_Return);
        for (const char* status : {"Active", "All"}) {
            SCOPED_TRACE(status);
            w->st.var_status.set(status);
            const std::optional<QString> shown = shown_700();
            if (QString(status) == "Active") EXPECT_FALSE(shown.has_value()) << qPrintable(*shown);
            else EXPECT_EQ(shown.value_or("none"), QString::fromLatin1(kNotCheckedStatus));
        }
        tab().ent_query->clear();
        w->st.var_status.set("All");
        // The details answer again: the next refresh shows the three ended.
        server().control("DELETE", "/__stub/faults");
        tab().sync_details_ms = 30000;
        tab().btn_refresh->click();
        ASSERT_TRUE(wait_runs_done());
        const std::optional<LoadedCache> after = _load_listings_cache(cache_path("ALL"));
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->info().state, CacheState::Complete);
        EXPECT_EQ(ids(after->items), server_ids());
        EXPECT_TRUE(tab().lbl_last_sync->text().startsWith(QString::fromUtf8("1088 listings cached locally — last synced")));
    }
}

// Three listings of a whole list end, and the server calls each not found in
// words of its own ("Listing … was not found for this account."). The first
// refresh keeps them, shown as not checked, the line quoting the server; the
// second hears the same and completes with the server's list, the line
// saying which were left out and why; another running copy opening the
// cache in between sees the same. In both page shapes.
TEST_F(OnlineTabTest, AListTheServerKeepsCallingNotFoundCompletesAtTheSecondRefresh) {
    for (const Shape& shape : {Shape{"with a total", Record::object()}, Shape{"items and total_pages only", {{"pages_only", true}}}}) {
        SCOPED_TRACE(shape.name);
        ASSERT_FALSE(whole_list_synced(1091).isEmpty());
        BoxAnswerer boxes;
        Record sw = shape.switches;
        sw["ends"] = Record::array({{{"listing", 300}}, {{"listing", 700}}, {{"listing", 900}}});
        sw["ended_details"] = {{"ok", false}, {"error", "Listing {id} was not found for this account."}};
        switches(sw);
        w->show();
        w->resize(1366, 740);
        tab().btn_refresh->click();
        ASSERT_TRUE(wait_runs_done());
        const std::optional<LoadedCache> kept = _load_listings_cache(cache_path("ALL"));
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->info().state, CacheState::Unchecked);
        EXPECT_EQ(kept->items->size(), 1091u);
        ASSERT_EQ(kept->not_checked->size(), 3u);
        const QString first = tab().lbl_last_sync->text();
        EXPECT_TRUE(first.startsWith(QString::fromUtf8(
            "1091 listings cached — 3 could not be checked: the server calls them not found (“Listing 1100000")))
            << qPrintable(first);
        EXPECT_TRUE(first.contains(QString::fromUtf8("was not found for this account”); refresh to confirm — last synced")))
            << qPrintable(first);
        w->st.var_status.set("Active");
        for (int i = 0; i < tab().tree_ebay->topLevelItemCount(); ++i)
            EXPECT_NE(tab().tree_ebay->topLevelItem(i)->text(4), QString::fromLatin1(kNotCheckedStatus));
        // What another running copy opening this cache is told.
        EXPECT_EQ(refresh_label(kept->info(), "Unsold", now_seconds()).text.section(QString::fromUtf8(" — last"), 0, 0),
                  first.section(QString::fromUtf8(" — last"), 0, 0));

        tab().btn_refresh->click();
        ASSERT_TRUE(wait_runs_done());
        const std::optional<LoadedCache> after = _load_listings_cache(cache_path("ALL"));
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->info().state, CacheState::Complete);
        EXPECT_EQ(ids(after->items), server_ids());
        EXPECT_EQ(ids(w->st._all_ebay_items), server_ids());
        const QString second = tab().lbl_last_sync->text();
        EXPECT_TRUE(second.startsWith(QString::fromUtf8(
            "1088 listings cached locally — 3 left out: the server calls them not found (“Listing 1100000")))
            << qPrintable(second);
        EXPECT_TRUE(boxes.seen.empty());
        w->st.var_status.set("All");
    }
}

// A server that holds still while it shows a listing beyond a page's size
// (the next page's first after its own): the first sync and every refresh
// store what it holds; the line says so. Every shape runs in the core
// (ListingsSyncAsTheTabRunsIt.PagesThatRepeatOrShowAListingBeyondTheirSizeSyncWhole).
TEST_F(OnlineTabTest, AServerShowingAListingBeyondAPagesSizeSyncsWhole) {
    for (const Shape& shape : one_shape()) {
        SCOPED_TRACE(shape.name);
        Record sw = shape.switches;
        sw["count"] = 1091;
        sw["beyond"] = {{"listing", "next"}};
        start_afresh(sw);
        BoxAnswerer boxes;
        open("single");
        for (int press = 1; press <= 2; ++press) {
            SCOPED_TRACE(press);
            tab().btn_refresh->click();
            ASSERT_TRUE(wait_runs_done());
            const std::optional<LoadedCache> file = _load_listings_cache(cache_path("ALL"));
            ASSERT_TRUE(file.has_value());
            EXPECT_EQ(file->info().state, CacheState::Complete);
            EXPECT_EQ(ids(file->items), server_ids());
            EXPECT_TRUE(tab().lbl_last_sync->text().startsWith(QString::fromUtf8("1091 listings cached locally — ")))
                << qPrintable(tab().lbl_last_sync->text());
            EXPECT_EQ(tab().btn_refresh->text(), "Refresh Unsold");
        }
        EXPECT_TRUE(boxes.seen.empty());
    }
}

// More listings new on top than a page holds, once page 2 went out: no box
// saying the answer could not be read and no resume of pages that no longer
// stand. The account is read again and stored whole; while it keeps moving
// the line says the listings changed and the button reads every page again.
TEST_F(OnlineTabTest, MoreThanAPageNewOnTopIsSaidAsWhatHappened) {
    Record many = Record::array();
    for (int i = 0; i < 250; ++i) many.push_back("insert_top");
    for (const bool keeps_moving : {false, true}) {
        SCOPED_TRACE(keeps_moving ? "it keeps moving" : "once");
        Record sw = {{"count", 1091}, {"change", many}, {"change_after", 2}, {"answer_order", {1, 2, 3}}};
        if (keeps_moving) sw["change_every"] = 3;
        start_afresh(sw);
        BoxAnswerer boxes;
        open("single");
        tab().btn_refresh->click();
        ASSERT_TRUE(wait_runs_done());
        EXPECT_TRUE(boxes.seen.empty()) << qPrintable(boxes.seen.empty() ? QString() : boxes.seen[0].text);
        const std::optional<LoadedCache> file = _load_listings_cache(cache_path("ALL"));
        ASSERT_TRUE(file.has_value());
        if (keeps_moving) {
            EXPECT_EQ(file->info().state, CacheState::Outdated);
            EXPECT_EQ(tab().lbl_last_sync->text(),
                      QString::fromUtf8("Listings changed during the sync — %1 read; sync again").arg(file->items->size()));
            EXPECT_EQ(tab().btn_refresh->text(), "Load all listings (first sync)");
        } else {
            EXPECT_EQ(file->info().state, CacheState::Complete);
            EXPECT_EQ(ids(file->items), server_ids());
            EXPECT_EQ(file->items->size(), 1341u);
            EXPECT_EQ(tab().btn_refresh->text(), "Refresh Unsold");
        }
    }
}

// A first sync during which every listing of the account ends, once page 2
// went out: the run reads the account again and finds it empty. The table
// shows what the cache holds (nothing), not the ended listings it read,
// beside the line that says the cache is empty.
TEST_F(OnlineTabTest, AnAccountThatEmptiesDuringTheFirstSyncShowsWhatTheCacheHolds) {
    Record all_end = Record::array();
    for (int k = 0; k < 450; ++k) all_end.push_back({{"listing", k}, {"after_page", 2}});
    start_afresh({{"count", 450}, {"ends", all_end}, {"answer_order", {1, 2, 3}}});
    BoxAnswerer boxes;
    open("single");
    tab().btn_refresh->click();
    ASSERT_TRUE(wait_runs_done());
    const std::optional<LoadedCache> file = _load_listings_cache(cache_path("ALL"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->info().state, CacheState::Empty);
    EXPECT_EQ(tab().lbl_last_sync->text(), QString::fromUtf8("Cache empty — first sync will fetch all listings to local"));
    EXPECT_TRUE(w->st._all_ebay_items->empty()) << w->st._all_ebay_items->size() << " ended listings shown";
    EXPECT_EQ(tab().tree_ebay->topLevelItemCount(), 0);
    EXPECT_TRUE(boxes.seen.empty());
}

// A refresh of a whole list that does not complete never takes listings
// away: the list stays shown and stored as it was, and the pages the refresh
// read wait beside it, to resume from. Every way such a run ends, with what
// the seller reads; in every shape in the core
// (ListingsSyncAsTheTabRunsIt.ARefreshThatDoesNotCompleteKeepsTheWholeList).
TEST_F(OnlineTabTest, ARefreshThatDoesNotCompleteKeepsTheWholeList) {
    struct Case {
        const char* name;
        Record fault;        // listings switches once the whole list is there
        bool closes;         // the window closes while the run is on its way
        bool changed;        // the listings move under the run
        const char* box;     // the box the seller reads, if any
    };
    const Case cases[] = {
        {"page 2 answered 500", {{"page_answer", {{"page", 2}, {"status", 500}, {"body", "Internal Server Error"}}}},
         false, false, "Something went wrong while loading listings:\nInternal Server Error"},
        {"page 2 cut off", {{"page_answer", {{"page", 2}, {"body", R"({"items": [{"item_id": "1100)"}}}}, false, false,
         "The server's answer could not be read"},
        {"the window closes", Record::object(), true, false, nullptr},
        {"the listings keep changing under it", {{"change", "leave_read"}, {"change_after", 1}, {"change_every", 3}},
         false, true, nullptr},
    };
    for (const Shape& shape : one_shape()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(shape.name) + "; " + c.name);
            Record sw = shape.switches;
            sw["count"] = 450;
            start_afresh(sw);
            BoxAnswerer boxes;
            open("single");
            tab().btn_refresh->click();
            ASSERT_TRUE(wait_runs_done());
            const QByteArray whole = file_bytes(cache_path("ALL"));
            ASSERT_EQ(_load_listings_cache(cache_path("ALL"))->info().state, CacheState::Complete);

            switches(c.fault);
            if (c.closes) server().fault("/web/listings", "delay", -1, {{"delay_ms", 1500}, {"after", 1}});
            tab().btn_refresh->click();
            if (c.closes) {
                // Page 1 is in; the window closes while page 2 is on its way.
                ASSERT_TRUE(QTest::qWaitFor([&] { return tab().btn_refresh->text() == "Resume sync (1/3 pages)"; }, 20000));
                delete w.data();
                settle();
                CacheWriter::shared().wait_idle();
                // The pages on their way when it closed are answered still
                // (pages 2 and 3 twice by now, with the first sync's; without
                // a total each run also read the last page and page 1 once
                // more first, and the first sync the last page at its end).
                const std::vector<int> both = shape.switches.contains("pages_only")
                                                  ? std::vector<int>{1, 1, 1, 1, 1, 2, 2, 3, 3, 3, 3, 3}
                                                  : std::vector<int>{1, 1, 1, 2, 2, 3, 3};
                ASSERT_TRUE(QTest::qWaitFor([&] { return pages_asked() == both; }, 20000))
                    << ::testing::PrintToString(pages_asked());
                server().control("DELETE", "/__stub/faults");
                server().control("DELETE", "/__stub/journal");
                open("single");
                ASSERT_TRUE(QTest::qWaitFor([&] { return w->st._all_ebay_items->size() == 450; }, 20000));
                settle(300);
                EXPECT_TRUE(server().journal_for("/web/listings").empty()) << "a whole list is trusted";
            } else {
                ASSERT_TRUE(wait_runs_done());
            }
            if (c.box) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000));
                EXPECT_EQ(boxes.seen[0], BoxAnswerer::Seen(QString("Listings"), QString::fromUtf8(c.box)));
            } else {
                EXPECT_TRUE(boxes.seen.empty());
            }
            EXPECT_EQ(file_bytes(cache_path("ALL")), whole) << "the whole list stays stored";
            EXPECT_EQ(w->st._all_ebay_items->size(), 450u) << "and shown";
            const std::optional<ResumePoint> pending = test::pending_beside(cache_path("ALL"));
            if (c.changed) {
                EXPECT_FALSE(pending.has_value()) << "pages read while the listings moved are no ground to resume from";
                EXPECT_EQ(tab().btn_refresh->text(), "Refresh Unsold");
                EXPECT_TRUE(tab().lbl_last_sync->text().startsWith(QString::fromUtf8("Listings changed during the sync — ")))
                    << qPrintable(tab().lbl_last_sync->text());
            } else {
                ASSERT_TRUE(pending.has_value());
                EXPECT_EQ(pending->page, 1);
                EXPECT_EQ(tab().btn_refresh->text(), "Resume sync (1/3 pages)");
                EXPECT_TRUE(tab().lbl_last_sync->text().startsWith(QString::fromUtf8("450 listings cached locally — ")))
                    << qPrintable(tab().lbl_last_sync->text());
            }

            // The next click completes, and only then the list is replaced.
            switches({{"page_answer", nullptr}, {"change_after", 0}, {"change_every", nullptr}});
            const std::vector<QString> held = server_ids();
            server().control("DELETE", "/__stub/journal");
            tab().btn_refresh->click();
            ASSERT_TRUE(wait_runs_done());
            const std::optional<LoadedCache> file = _load_listings_cache(cache_path("ALL"));
            ASSERT_TRUE(file.has_value());
            EXPECT_EQ(file->info().state, CacheState::Complete);
            EXPECT_EQ(ids(file->items), held);
            EXPECT_EQ(w->st._all_ebay_items->size(), c.changed ? 449u : 450u);
            EXPECT_FALSE(QFile::exists(resume_cache_path(cache_path("ALL"))));
            EXPECT_EQ(tab().btn_refresh->text(), "Refresh Unsold");
            // A resume reads page 1 again and the pages it lacks, a run after
            // a change every page; both page 1 once more at the end. Without
            // a total the last page counts the listings: read right after
            // page 1 and at the end (and a run from page 1 reads page 1 once
            // more after that first count).
            const bool counts_by_last_page = shape.switches.contains("pages_only");
            std::vector<int> asked = {1, 1, 2, 3};
            if (counts_by_last_page) asked = c.changed ? std::vector<int>{1, 1, 1, 2, 3, 3, 3} : std::vector<int>{1, 1, 2, 3, 3, 3};
            EXPECT_EQ(pages_asked(), asked);
        }
    }
}

namespace {

// Every thread of the global pool held, so work started meanwhile (the
// opening's read of a cache file) waits until the test lets it go.
class HeldPool {
public:
    HeldPool() : m_held(QThreadPool::globalInstance()->maxThreadCount()) {
        for (int i = 0; i < m_held; ++i)
            start_on(QThreadPool::globalInstance(), [gate = m_gate] {
                std::unique_lock<std::mutex> lock(gate->mu);
                gate->cv.wait(lock, [&] { return gate->open; });
                ++gate->left;
            });
    }
    ~HeldPool() { release(); }
    void release() {
        {
            std::lock_guard<std::mutex> lock(m_gate->mu);
            m_gate->open = true;
        }
        m_gate->cv.notify_all();
        QTest::qWaitFor(
            [&] {
                std::lock_guard<std::mutex> lock(m_gate->mu);
                return m_gate->left == m_held;
            },
            20000);
        // And what waited behind them is taken in.
        QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 20000);
        settle(300);
    }

private:
    struct Gate {
        std::mutex mu;
        std::condition_variable cv;
        bool open = false;
        int left = 0;
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    int m_held;
};

}  // namespace

// The cache is read again (the site chosen again, or chosen back) while a
// refresh runs beside the whole list, and the refresh ends before that read
// is taken in: what the run's end showed and said stands, whatever the file
// held when it was read.
TEST_F(OnlineTabTest, ACacheReadDuringARefreshThatEndsFirstShowsWhatTheRunLeft) {
    struct Case {
        const char* name;
        Record then;       // listings switches for the refresh
        bool other_site;   // another site is shown while the run goes
        size_t shown;      // listings shown at the end
        const char* caption;
    };
    const Case cases[] = {
        {"the refresh completes", {{"count", 452}}, false, 452, "Refresh Unsold"},
        {"the refresh fails while another site is shown",
         {{"page_answer", {{"page", 2}, {"status", 500}, {"body", "Internal Server Error"}}}}, true, 450,
         "Resume sync (1/3 pages)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxAnswerer boxes;
        const QByteArray whole = whole_list_synced(450);
        ASSERT_FALSE(whole.isEmpty());
        switches(c.then);
        server().fault("/web/listings", "delay", -1, {{"delay_ms", 1500}, {"after", 1}});
        tab().btn_refresh->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::pending_beside(cache_path("ALL")).has_value(); }, 20000));
        const QByteArray stopped = file_bytes(resume_cache_path(cache_path("ALL")));
        if (c.other_site) {
            tab().cmb_source_site->setCurrentText("NL");
            emit tab().cmb_source_site->activated(tab().cmb_source_site->currentIndex());
            ASSERT_TRUE(QTest::qWaitFor([&] { return w->st._all_ebay_items->empty(); }, 20000));
        }
        {
            HeldPool held;
            tab().cmb_source_site->setCurrentText("All");
            emit tab().cmb_source_site->activated(tab().cmb_source_site->currentIndex());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !tab().sync_running(); }, 30000));
            CacheWriter::shared().wait_idle();
            // The files as the read found them before the run ended.
            test::write_bytes(cache_path("ALL"), whole);
            test::write_bytes(resume_cache_path(cache_path("ALL")), stopped);
        }
        EXPECT_EQ(w->st._all_ebay_items->size(), c.shown);
        EXPECT_EQ(tab().btn_refresh->text(), c.caption);
        EXPECT_TRUE(tab().lbl_last_sync->text().startsWith(QString::fromUtf8("%1 listings cached locally — ").arg(c.shown)))
            << qPrintable(tab().lbl_last_sync->text());
        server().control("DELETE", "/__stub/faults");
    }
}

// After a run found the listings moved under it, the next sync starts over
// (also after the program started again) and stores what the server holds:
// the listing that ended is gone and the one it pushed onto a page already
// read is there. From no cache and from a whole one; in every shape in the
// core (ListingsSyncAsTheTabRunsIt.AfterTheListingsChangedTheNextSyncStartsOver).
TEST_F(OnlineTabTest, AfterTheListingsChangedTheNextSyncStartsOver) {
    for (const Shape& shape : one_shape()) {
        for (const bool had_whole_list : {false, true}) {
            SCOPED_TRACE(std::string(shape.name) + (had_whole_list ? "; a whole list before" : "; no cache before"));
            Record sw = shape.switches;
            sw["count"] = 1091;
            start_afresh(sw);
            BoxAnswerer boxes;
            open("single");
            if (had_whole_list) {
                tab().btn_refresh->click();
                ASSERT_TRUE(wait_runs_done());
            }
            // A listing of page 1 ends after every third page answered: no
            // reading of the account can show it whole.
            switches({{"change", "leave_read"}, {"change_after", 1}, {"change_every", 3}});
            tab().btn_refresh->click();
            ASSERT_TRUE(wait_runs_done());
            const std::optional<LoadedCache> after = _load_listings_cache(cache_path("ALL"));
            ASSERT_TRUE(after.has_value());
            const size_t read = had_whole_list ? 0 : after->items->size();
            const QString said = QString::fromUtf8("Listings changed during the sync — ");
            EXPECT_TRUE(tab().lbl_last_sync->text().startsWith(said)) << qPrintable(tab().lbl_last_sync->text());
            if (!had_whole_list) EXPECT_TRUE(tab().lbl_last_sync->text().contains(QStringLiteral(" %1 read").arg(read)));
            EXPECT_TRUE(boxes.seen.empty());
            EXPECT_EQ(after->info().state, had_whole_list ? CacheState::Complete : CacheState::Outdated);
            if (had_whole_list) EXPECT_EQ(after->items->size(), 1091u);
            const QString said_then = tab().lbl_last_sync->text();
            // From now on one listing stays gone.
            switches({{"change_every", nullptr}, {"change_after", 0}});

            // The program starts again: nothing resumes by itself, and the button reads every page.
            delete w.data();
            settle();
            CacheWriter::shared().wait_idle();
            server().control("DELETE", "/__stub/journal");
            open("single");
            ASSERT_TRUE(QTest::qWaitFor([&] { return w->st._all_ebay_items->size() == after->items->size(); }, 20000));
            settle(300);
            EXPECT_TRUE(server().journal_for("/web/listings").empty());
            EXPECT_EQ(tab().btn_refresh->text(), had_whole_list ? "Refresh Unsold" : "Load all listings (first sync)");
            if (!had_whole_list) EXPECT_EQ(tab().lbl_last_sync->text(), said_then) << "the cache says what it holds";
            tab().btn_refresh->click();
            ASSERT_TRUE(wait_runs_done());
            // Every page, page 1 again at the end (and without a total the
            // last page right after page 1, page 1 after it, and the last page
            // again at the end).
            const std::vector<int> every = shape.switches.contains("pages_only")
                                               ? std::vector<int>{1, 1, 1, 2, 3, 4, 5, 6, 6, 6}
                                               : std::vector<int>{1, 1, 2, 3, 4, 5, 6};
            EXPECT_EQ(pages_asked(), every);
            const std::vector<QString> held = server_ids();
            const std::optional<LoadedCache> file = _load_listings_cache(cache_path("ALL"));
            ASSERT_TRUE(file.has_value());
            EXPECT_EQ(file->info().state, CacheState::Complete);
            EXPECT_EQ(ids(file->items), held);
            EXPECT_EQ(file->items->size(), 1090u);
            EXPECT_EQ(std::count(held.begin(), held.end(), "110000000005"), 0) << "the ended listing is gone";
            EXPECT_TRUE(boxes.seen.empty());
        }
    }
}

// A first sync stopped by a page answered 500; meanwhile listings on the
// pages it read changed. The resume (the seller's, or the next opening's in
// the background) stores exactly what the server holds. Every change, in
// every shape, runs in the core
// (ListingsSyncAsTheTabRunsIt.AResumeAfterTheListingsChangedStoresWhatTheServerHolds).
TEST_F(OnlineTabTest, AResumeAfterTheListingsChangedStoresWhatTheServerHolds) {
    struct Change {
        const char* name;
        Record steps;
    };
    const Change changes[] = {
        {"one ended and one new on top", Record::array({"leave_read", "insert_top"})},
    };
    for (const Shape& shape : one_shape()) {
        for (const Change& c : changes) {
            for (const bool restart : {false, true}) {
                SCOPED_TRACE(std::string(shape.name) + "; " + c.name + (restart ? "; resumed at the next opening" : ""));
                Record sw = shape.switches;
                sw["count"] = 1091;
                sw["page_answer"] = {{"page", 3}, {"status", 500}, {"body", "Internal Server Error"}};
                start_afresh(sw);
                BoxAnswerer boxes;
                open("single");
                tab().btn_refresh->click();
                ASSERT_TRUE(wait_runs_done());
                ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000));
                EXPECT_EQ(tab().btn_refresh->text(), "Resume sync (2/6 pages)");

                switches({{"page_answer", nullptr}, {"change", c.steps}, {"change_after", 0}});
                const std::vector<QString> held = server_ids();
                if (restart) {
                    delete w.data();
                    settle();
                    CacheWriter::shared().wait_idle();
                    const size_t asked_before = pages_asked().size();
                    open("single");
                    // The resume may be over before the first look: a page it asked shows it ran.
                    ASSERT_TRUE(QTest::qWaitFor([&] { return tab().sync_running() || pages_asked().size() > asked_before; }, 20000))
                        << "resumed by itself";
                } else {
                    tab().btn_refresh->click();
                }
                ASSERT_TRUE(wait_runs_done());
                const std::optional<LoadedCache> file = _load_listings_cache(cache_path("ALL"));
                ASSERT_TRUE(file.has_value());
                EXPECT_EQ(file->info().state, CacheState::Complete);
                EXPECT_EQ(ids(file->items), held) << "none missing, none ended kept";
                EXPECT_EQ(ids(w->st._all_ebay_items), held);
                EXPECT_TRUE(tab().lbl_last_sync->text().startsWith(
                    QString::fromUtf8("%1 listings cached locally — ").arg(held.size())))
                    << qPrintable(tab().lbl_last_sync->text());
                EXPECT_EQ(boxes.seen.size(), 1u);
            }
        }
    }
}

TEST_F(OnlineTabTest, ACacheThatCannotBeReadIsSaidSo) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        const char* text;
    };
    const Case cases[] = {
        {"over the reader's size",
         [](const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             ASSERT_TRUE(f.resize(kMaxListingsCacheBytes + 1));  // sparse
         },
         "Cache could not be read (larger than 256 MB; kept as %1) — first sync will fetch all listings to local"},
        {"a link to a device", [](const QString& path) { ASSERT_TRUE(QFile::link("/dev/zero", path)); },
         "Cache could not be read (not a regular file; kept as %1) — first sync will fetch all listings to local"},
    };
    const QDir folder = QFileInfo(cache_path()).dir();
    const QString kept_pattern = QFileInfo(cache_path()).fileName() + ".broken-*";
    QStringList kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(cache_path());
        _listings_cache_dir();
        c.make(cache_path());
        open();
        settle(200);
        EXPECT_EQ(tab().btn_refresh->text(), "Load all listings (first sync)");
        // Set aside, so the first sync does not write over it, and said where.
        const QStringList now = folder.entryList({kept_pattern}, QDir::AllEntries | QDir::System);
        ASSERT_EQ(now.size(), kept.size() + 1);
        QString added;
        for (const QString& f : now)
            if (!kept.contains(f)) added = f;
        kept = now;
        EXPECT_EQ(tab().lbl_last_sync->text(), QString::fromUtf8(c.text).arg(added)) << "said, not blanked";
        EXPECT_TRUE(server().journal_for("/web/listings").empty());
        delete w.data();
        settle();
    }
    // The first sync takes its place; what was kept stays.
    switches({{"count", 30}});
    open();
    tab().btn_refresh->click();
    ASSERT_TRUE(wait_runs_done());
    EXPECT_EQ(_load_listings_cache(cache_path())->info().state, CacheState::Complete);
    EXPECT_EQ(tab().btn_refresh->text(), "Refresh Unsold");
    EXPECT_EQ(folder.entryList({kept_pattern}, QDir::AllEntries | QDir::System), kept);
}

TEST_F(OnlineTabTest, FiltersFindWhatTheTableShows) {
    // The stand-in names some of seller_one's fields the marketplace's way
    // (Title, Status): the filters must find those rows by what they show.
    switches({{"count", 1200}});
    source_site("All");
    open();
    tab()._on_refresh_clicked();
    ASSERT_TRUE(wait_runs_done());
    const Listings& all = *w->st._all_ebay_items;
    ASSERT_EQ(all.size(), 1200u);
    int aliased = 0;
    std::map<QString, int> by_status;
    for (const Listing& r : all) {
        if (r->contains("Status")) ++aliased;
        ++by_status[listing_status(*r).toLower()];
    }
    ASSERT_GT(aliased, 0) << "the sample has records named the marketplace's way";
    for (const char* status : {"Active", "Unsold", "Ended"}) {
        SCOPED_TRACE(status);
        w->st.var_status.set(status);
        const int want = QString(status) == "Ended" ? by_status["sold"] + by_status["unsold"] : by_status[QString(status).toLower()];
        EXPECT_EQ(w->st._listings_total_entries, want);
    }
    // A search finds a row by the title its cell shows.
    w->st.var_status.set("All");
    QString title;
    for (const Listing& r : all)
        if (r->contains("Title")) title = listing_title(*r);
    ASSERT_FALSE(title.isEmpty());
    tab().ent_query->setText(title.toUpper());
    QTest::keyClick(tab().ent_query, Qt::Key_Return);
    ASSERT_GE(tab().tree_ebay->topLevelItemCount(), 1);
    EXPECT_EQ(tab().tree_ebay->topLevelItem(0)->text(1), title);
}

// The line of the cache keeps whole words, and on the laptops sellers have
// (1366 x 768, 1280 x 800) shows each of its texts whole, over two lines
// where one is too short: the cache's line, the listings that changed during
// a sync, the listings a refresh could not check with what their details
// said (the server's words of listings it calls not found, a failure, a
// server without the details route), the listings a refresh left out, and
// what a run waits for while it asks the details.
TEST_F(OnlineTabTest, TheStatusLineIsNeverCut) {
    write_cache(own_records(450, false), std::nullopt, std::nullopt, true);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->st._all_ebay_items->size() == 450; }, 20000));
    w->st.var_status.set("All");
    ElidedLabel* label = tab().lbl_last_sync;
    const QString cache_line = label->text();
    ASSERT_TRUE(cache_line.startsWith(QString::fromUtf8("450 listings cached locally — last synced"))) << qPrintable(cache_line);
    EXPECT_EQ(label->toolTip(), cache_line);
    // Each text, and what of it the line shows whole: all of it, what stands
    // in the way of a whole list and the time it was saved too.
    const auto synced = [](const QString& line) { return line + QString::fromUtf8(" — last synced 59m ago"); };
    const NotCheckedList not_found = {{"110000000900", NotChecked::Why::NotFound, "Listing 110000000900 was not found for this account."},
                                      {"110000000901", NotChecked::Why::NotFound, "Listing 110000000901 was not found for this account."},
                                      {"110000000902", NotChecked::Why::NotFound, "Listing 110000000902 was not found for this account."}};
    const NotCheckedList no_route = {{"110000000900", NotChecked::Why::NotAsked,
                                      "the server has no listing details route; it is asked again after 14:05"}};
    const NotCheckedList failed = {{"110000000900", NotChecked::Why::Failed, "Service Unavailable"}};
    const QString texts[] = {
        cache_line,
        QString::fromStdString(listings_changed_text(20000)),
        synced(unchecked_text(20000, 12)),
        synced(unchecked_text(20000, 3, not_found)),
        synced(unchecked_text(20000, 1, no_route)),
        synced(unchecked_text(20000, 1, failed)),
        synced(QString::fromUtf8("19997 listings cached locally — ") + left_out_text(not_found)),
        checking_banner(12, 19800),
    };
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    for (const QSize size : {QSize(1366, 740), QSize(1280, 772)}) {
        w->resize(size);
        settle(200);
        const int bar_before = tab().btn_refresh->parentWidget()->height();
        for (const QString& text : texts) {
            SCOPED_TRACE(qPrintable(QStringLiteral("%1 x %2: %3").arg(size.width()).arg(size.height()).arg(text)));
            label->set_status(text);
            settle(50);
            const QString shown = label->shown_text();
            const QString joined = QString(shown).replace(QChar('\n'), QChar(' '));
            EXPECT_EQ(joined, text) << qPrintable(shown);
            for (const QString& line : shown.split(QChar('\n')))
                EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->contentsRect().width()) << qPrintable(line);
            EXPECT_LE(label->fontMetrics().lineSpacing() * static_cast<int>(shown.count(QChar('\n')) + 1),
                      label->contentsRect().height());
            // The bar does not grow for a longer text.
            EXPECT_EQ(tab().btn_refresh->parentWidget()->height(), bar_before);
        }
        label->set_status(texts[3]);
        settle(50);
        test::shoot(w, size.width() == 1366 ? "online_status_line" : "online_status_line_1280");
    }
    // Too narrow for two lines of it: whole words, and the count, stay.
    w->resize(900, 700);
    label->set_status(cache_line);
    settle(200);
    const QString joined = label->shown_text().replace(QChar('\n'), QChar(' '));
    EXPECT_TRUE(joined.startsWith("450 listings ")) << qPrintable(joined);
    if (joined != cache_line) {
        ASSERT_TRUE(joined.endsWith(QString::fromUtf8(" …"))) << qPrintable(joined);
        const QString kept = joined.chopped(2);
        EXPECT_TRUE(cache_line.startsWith(kept) && cache_line.at(kept.size()) == QChar(' ')) << qPrintable(joined);
    }
}

TEST_F(OnlineTabTest, TheHundredthPageEndsTheSyncAndTheSellerIsTold) {
    switches({{"pages", 103}});
    source_site("All");
    open();
    tab()._on_refresh_clicked();
    ASSERT_TRUE(wait_runs_done(60000));
    const std::optional<LoadedCache> file = _load_listings_cache(cache_path("ALL"));
    ASSERT_TRUE(file.has_value());
    EXPECT_FALSE(file->complete);
    EXPECT_TRUE(file->capped);
    EXPECT_EQ(file->page, 100);
    EXPECT_EQ(file->info().state, CacheState::Capped);
    EXPECT_TRUE(tab().lbl_last_sync->text().startsWith(
        QString::fromUtf8("Only the first %1 listings were loaded (the account has more) — last synced")
            .arg(file->items->size())))
        << qPrintable(tab().lbl_last_sync->text());

    // Opening again neither resumes nor fetches, also when the file was
    // written before it said it was capped.
    for (const bool flag : {true, false}) {
        SCOPED_TRACE(flag ? "capped" : "written without the flag");
        delete w.data();
        settle();
        if (!flag)
            ASSERT_TRUE(_save_listings_cache({cache_path("ALL"), _listings_cache_key(kUser, "ALL"), file->items, 100, 103, false},
                                             now_seconds() - 60));
        server().control("DELETE", "/__stub/journal");
        open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tab().btn_refresh->text() == "Refresh Unsold"; }, 20000));
        settle(200);
        EXPECT_FALSE(tab().sync_running());
        EXPECT_TRUE(server().journal_for("/web/listings").empty());
        EXPECT_TRUE(tab().lbl_last_sync->text().startsWith("Only the first 20000 listings were loaded"))
            << qPrintable(tab().lbl_last_sync->text());
    }
}

TEST_F(OnlineTabTest, FailuresOfARun) {
    write_cache(own_records(20, false), std::nullopt, std::nullopt, true);
    open();
    struct Case {
        const char* name;
        const char* kind;
        Record extra;
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        {"401", "401", Record::object(), "Not authorized",
         "The server did not authorize this request.\n\nPlease sign in to your eBay account again."},
        {"a 500 holding 400", "status", {{"status", 500}, {"body", "upstream answered 400"}}, "Listings",
         "Something went wrong while loading listings:\nupstream answered 400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server().fault("/web/listings", c.kind, 1, c.extra);
        BoxAnswerer boxes;
        tab()._on_refresh_clicked();
        ASSERT_TRUE(wait_runs_done());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000));
        EXPECT_EQ(boxes.seen[0].title, c.title);
        EXPECT_EQ(boxes.seen[0].text, c.text);
        EXPECT_EQ(w->st._all_ebay_items->size(), 20u) << "the list stays as it was";
        EXPECT_TRUE(tab().btn_refresh->isEnabled());
    }

    // A background resume that fails says nothing.
    delete w.data();
    settle();
    write_cache(own_records(20, false), 1, 3, false);
    server().fault("/web/listings", "500", -1);
    BoxAnswerer boxes;
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server().journal_for("/web/listings").empty(); }, 20000));
    ASSERT_TRUE(wait_runs_done());
    settle(200);
    EXPECT_TRUE(boxes.seen.empty());
}

TEST_F(OnlineTabTest, ASyncThroughAServerThatTricklesItsHeadersEndsWithAMessage) {
    // A server that sends a header line every 0.2 s for as long as the window
    // listens: the run ends once the headers are past their time (the page's
    // time-out, shortened to 1 s, and 5 s to connect), with the seller told why.
    write_cache(own_records(20, false), std::nullopt, std::nullopt, true);
    test::ScriptedServer trickle;
    trickle.on("/web/listings",
               {test::ScriptedServer::trickled_headers("HTTP/1.1 200 OK", 2000, 200, false), true});
    test::write_settings_over(settings, {{"server", {{"base_url", trickle.url("")},
                                                     {"timeout_seconds", 10},
                                                     {"ebay_user", kUser}}}});
    open();
    tab().sync_page_timeout_ms = 1000;
    BoxAnswerer boxes;
    const auto started = std::chrono::steady_clock::now();
    tab()._on_refresh_clicked();
    EXPECT_TRUE(tab().lbl_last_sync->text().startsWith(QString::fromUtf8("Fetching")))
        << qPrintable(tab().lbl_last_sync->text());
    ASSERT_TRUE(wait_runs_done(30000)) << "still: " << qPrintable(tab().lbl_last_sync->text());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 5000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("  the sync ended after %.2f s\n", seconds);
    EXPECT_LT(seconds, 20) << "long before the server's 400 s";
    EXPECT_EQ(boxes.seen[0].title, "Listings");
    EXPECT_EQ(boxes.seen[0].text, "The listings could not be loaded.\n\nThe answer's headers from " +
                                      QString::fromStdString(trickle.url("/web/listings")) +
                                      " came too slowly: not whole within 6 s; it was stopped.");
    EXPECT_FALSE(tab().lbl_last_sync->text().startsWith(QString::fromUtf8("Fetching")));
    EXPECT_TRUE(tab().btn_refresh->isEnabled());
    EXPECT_EQ(w->st._all_ebay_items->size(), 20u) << "the list stays as it was";
    EXPECT_GE(trickle.requests("/web/listings"), 1);
}

TEST_F(OnlineTabTest, ASyncThroughEndlessInterimAnswersOrASlowRedirectBodyEndsWithAMessage) {
    // A "102 Processing" every 10 ms and never a final answer, or a redirect
    // whose body comes a byte every 0.3 s: each run ends once the headers of
    // the whole exchange are past their time (6 s, as above), and says where.
    write_cache(own_records(20, false), std::nullopt, std::nullopt, true);
    using test::ScriptedServer;
    std::vector<ScriptedServer::Step> interims, drip;
    drip.push_back({0, "HTTP/1.1 301 Moved\r\nLocation: /elsewhere\r\nContent-Length: 102400\r\n\r\n"});
    for (int i = 0; i < 6000; ++i) interims.push_back({10, "HTTP/1.1 102 Processing\r\n\r\n"});
    for (int i = 0; i < 200; ++i) drip.push_back({300, "r"});
    struct Case {
        const char* what;
        ScriptedServer::Script script;
        const char* told;  // after "not whole within 6 s"
    };
    const Case cases[] = {
        {"interim answers", {interims, true},
         " interim answers, the last \"102 Processing\", no final answer); it was stopped."},
        {"a redirect's slow body", {drip, true}, " (1 redirect, the body of a redirect still coming); it was stopped."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server;
        server.on("/web/listings", c.script);
        test::write_settings_over(settings, {{"server", {{"base_url", server.url("")},
                                                         {"timeout_seconds", 10},
                                                         {"ebay_user", kUser}}}});
        if (w) delete w.data();  // the window takes its server when it opens
        settle();
        open();
        tab().sync_page_timeout_ms = 1000;
        BoxAnswerer boxes;
        const auto started = std::chrono::steady_clock::now();
        tab()._on_refresh_clicked();
        EXPECT_TRUE(tab().lbl_last_sync->text().startsWith(QString::fromUtf8("Fetching")));
        ASSERT_TRUE(wait_runs_done(30000)) << "still: " << qPrintable(tab().lbl_last_sync->text());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 5000));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("  %s: the sync ended after %.2f s\n", c.what, seconds);
        EXPECT_LT(seconds, 20) << "long before the server's minute";
        EXPECT_EQ(boxes.seen[0].title, "Listings");
        const QString lead = "The listings could not be loaded.\n\nThe answer's headers from " +
                             QString::fromStdString(server.url("/web/listings")) +
                             " came too slowly: not whole within 6 s";
        EXPECT_TRUE(boxes.seen[0].text.startsWith(lead)) << qPrintable(boxes.seen[0].text);
        EXPECT_TRUE(boxes.seen[0].text.endsWith(QString::fromUtf8(c.told))) << qPrintable(boxes.seen[0].text);
        EXPECT_FALSE(tab().lbl_last_sync->text().startsWith(QString::fromUtf8("Fetching")));
        EXPECT_TRUE(tab().btn_refresh->isEnabled());
        EXPECT_EQ(w->st._all_ebay_items->size(), 20u) << "the list stays as it was";
        EXPECT_GE(server.requests("/web/listings"), 1);
    }
}

namespace {

// The line under the filters without the time since the cache was saved (a
// second may pass meanwhile).
QString line_without_time(const QString& text) {
    const qsizetype at = text.indexOf(QStringLiteral("last synced"));
    return at < 0 ? text : text.left(at);
}

}  // namespace

TEST_F(OnlineTabTest, TheLineSaysWhatTheCacheHoldsAsSoonAsARunEnds) {
    struct Case {
        const char* name;
        std::function<void()> before;  // the cache and the stand-in before the window opens
        std::function<void()> run;     // nothing: the opening's own background resume
        bool fails;
        const char* line;  // nothing: "<n> listings cached locally — last synced …" with every listing synced
    };
    const Case cases[] = {
        {"the first sync", [&] { switches({{"count", 450}}); }, [&] { tab().btn_refresh->click(); }, false, nullptr},
        {"a refresh of a complete cache",
         [&] {
             write_cache(own_records(20, false), std::nullopt, std::nullopt, true);
             switches({{"count", 30}});
         },
         [&] { tab().btn_refresh->click(); }, false, nullptr},
        {"a resume in the background",
         [&] {
             switches({{"count", 450}});
             write_cache(own_records(200, false), 1, 3, false);
         },
         nullptr, false, nullptr},
        {"a resume the seller asked for, taking over from the background one",
         [&] {
             switches({{"count", 450}});
             write_cache(own_records(200, false), 1, 3, false);
             server().fault("/web/listings", "delay", 2, {{"delay_ms", 400}});
         },
         [&] {
             ASSERT_TRUE(QTest::qWaitFor([&] { return tab().sync_running(); }, 20000));
             tab()._on_refresh_clicked();  // the background run is cancelled
         },
         false, nullptr},
        {"a failed first sync",
         [&] {
             switches({{"count", 450}});
             server().fault("/web/listings", "500", -1);
         },
         [&] { tab().btn_refresh->click(); }, true, "Cache empty — first sync will fetch all listings to local"},
        {"a failed resume in the background",
         [&] {
             write_cache(own_records(200, false), 1, 3, false);
             server().fault("/web/listings", "500", -1);
         },
         nullptr, true, "Sync incomplete — 200 listings local so far"},
        // The whole list is what the cache holds; the button resumes the refresh.
        {"a failed refresh of a complete cache",
         [&] {
             write_cache(own_records(20, false), std::nullopt, std::nullopt, true);
             switches({{"count", 450}});
             server().fault("/web/listings", "500", -1, {{"after", 1}});
         },
         [&] { tab().btn_refresh->click(); }, true, nullptr},
    };
    const auto cached_count = [&] {
        const std::optional<LoadedCache> file = _load_listings_cache(cache_path());
        EXPECT_TRUE(file && file->complete);
        return file ? file->items->size() : 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(cache_path());
        QFile::remove(resume_cache_path(cache_path()));
        server().reset();
        test::sign_in_account(server(), settings, kUser);
        c.before();
        BoxAnswerer boxes;
        open();
        if (c.run) c.run();
        else ASSERT_TRUE(QTest::qWaitFor([&] { return tab().sync_running(); }, 20000));
        ASSERT_TRUE(wait_runs_done());
        settle(100);
        EXPECT_TRUE(tab().pb_loading->isHidden());
        const QString line = tab().lbl_last_sync->text();
        const QString want = c.line ? QString::fromUtf8(c.line)
                                    : QString::fromUtf8("%1 listings cached locally — last synced")
                                          .arg(cached_count());
        EXPECT_TRUE(line.startsWith(want)) << qPrintable(line);
        // The line the status filter would show: nothing waits for it.
        w->st.var_status.set("Active");
        EXPECT_EQ(line_without_time(line), line_without_time(tab().lbl_last_sync->text()));
        if (c.fails && c.run) EXPECT_FALSE(boxes.seen.empty()) << "the seller's own run says it failed";
        delete w.data();
        settle();
        CacheWriter::shared().wait_idle();
    }
}

// The opening reads the cache file on a worker; on a busy machine that read
// may be taken in only after a run the seller started meanwhile has ended.
// What the run's end said stands: the late read blanks neither the line
// nor the button (it read the file before the run wrote it, or found it
// missing as the run left it).
TEST_F(OnlineTabTest, AReadOfTheCacheTakenInAfterARunEndedChangesNothing) {
    struct Case {
        const char* name;
        Record switches;
        bool fails;
        const char* line;
        const char* caption;
    };
    const Case cases[] = {
        {"a failed first sync", {{"count", 450}}, true, "Cache empty — first sync will fetch all listings to local",
         "Load all listings (first sync)"},
        {"a first sync", {{"count", 450}}, false, "450 listings cached locally — ", "Refresh Unsold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_afresh(c.switches);
        if (c.fails) server().fault("/web/listings", "500", -1);
        BoxAnswerer boxes;
        {
            HeldPool held;  // the opening's read of the cache file waits
            open("single");
            tab().btn_refresh->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !tab().sync_running(); }, 30000));
            CacheWriter::shared().wait_idle();
            if (c.fails) EXPECT_FALSE(boxes.seen.empty());
        }
        settle(100);
        EXPECT_TRUE(tab().lbl_last_sync->text().startsWith(QString::fromUtf8(c.line)))
            << qPrintable(tab().lbl_last_sync->text());
        EXPECT_EQ(tab().btn_refresh->text(), c.caption);
        EXPECT_TRUE(tab().pb_loading->isHidden());
        server().control("DELETE", "/__stub/faults");
    }
}

TEST_F(OnlineTabTest, ABannerOfAnotherPartGivesTheLineBackWhenItEnds) {
    // Publishing, pictures loading, a profile notice: each shows its own text
    // in the line for a while.
    write_cache(own_records(40, false), std::nullopt, std::nullopt, true);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->st._all_ebay_items->size() == 40; }, 20000));
    const QString line = tab().lbl_last_sync->text();
    ASSERT_TRUE(line.startsWith(QString::fromUtf8("40 listings cached locally — last synced"))) << qPrintable(line);
    w->_set_loading(QString::fromUtf8("Loading 3 images…"));
    EXPECT_EQ(tab().lbl_last_sync->text(), QString::fromUtf8("Loading 3 images…"));
    w->_set_loading(QString());
    EXPECT_EQ(line_without_time(tab().lbl_last_sync->text()), line_without_time(line));
    EXPECT_TRUE(tab().pb_loading->isHidden());
}

TEST_F(OnlineTabTest, ASiteWithoutACacheShowsNothingOfAnother) {
    write_cache(own_records(30, false), std::nullopt, std::nullopt, true);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab().tree_ebay->topLevelItemCount() > 0; }, 20000));
    tab().cmb_source_site->setCurrentText("DE");
    emit tab().cmb_source_site->activated(tab().cmb_source_site->currentIndex());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab().tree_ebay->topLevelItemCount() == 0; }, 20000));
    EXPECT_EQ(tab().btn_refresh->text(), "Load all listings (first sync)");
    EXPECT_EQ(settings.read_config()["last_source_site"], "DE");
    EXPECT_TRUE(server().journal_for("/web/listings").empty());
    // "All" sends an empty site and has its own file.
    tab().cmb_source_site->setCurrentText("All");
    emit tab().cmb_source_site->activated(tab().cmb_source_site->currentIndex());
    settle(200);
    EXPECT_TRUE(tab()._listings_cache_path().endsWith("listings_seller_one-23a3837cb0__all__any__any.json"))
        << qPrintable(tab()._listings_cache_path());
    switches({{"count", 30}});
    tab()._on_refresh_clicked();
    ASSERT_TRUE(wait_runs_done());
    EXPECT_EQ(server().journal_for("/web/listings")[0]["query"]["site"], "");
}

// An account switched to elsewhere (the start window) while the manager is
// open: the online tab shows that account's listings, or none, never the
// listings of the account signed out of.
TEST_F(OnlineTabTest, AnAccountSwitchShowsThatAccountsListings) {
    write_cache(own_records(30, false), std::nullopt, std::nullopt, true);
    Record others = Record::array();
    for (int i = 0; i < 7; ++i)
        others.push_back({{"item_id", "22000000000" + std::to_string(i)}, {"title", "Other " + std::to_string(i)},
                          {"status", "Unsold"}, {"price", "5.00"}, {"site", "NL"}});
    ASSERT_TRUE(_save_listings_cache({listings_cache_path("seller_two", "NL"), _listings_cache_key("seller_two", "NL"),
                                      listings_from(others), std::nullopt, std::nullopt, true},
                                     now_seconds() - 120));
    account_named_as_signing_in_leaves_it();
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab().tree_ebay->topLevelItemCount() > 0; }, 20000));
    const int own_rows = tab().tree_ebay->topLevelItemCount();  // as the filters show them
    const auto first_title_starts = [&](const QString& start) {
        QTreeWidgetItem* row = tab().tree_ebay->topLevelItem(0);
        for (int c = 0; row && c < row->columnCount(); ++c)
            if (row->text(c).startsWith(start)) return true;
        return false;
    };
    struct Step {
        const char* account;
        int rows;
        const char* title;
    };
    const Step steps[] = {
        {"seller_two", 7, "Other "},
        {"seller_three", 0, ""},  // never synced: nothing of another account
        {kUser, own_rows, "Listing "},
        {"seller_two", 7, "Other "},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.account);
        ASSERT_NE(logic::_switch_config_for_username(s.account).outcome, logic::SwitchOutcome::ParkFailed);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return tab().tree_ebay->topLevelItemCount() == s.rows && (s.rows == 0 || first_title_starts(s.title));
            },
            20000))
            << tab().tree_ebay->topLevelItemCount() << " rows; "
            << (tab().tree_ebay->topLevelItemCount() ? tab().tree_ebay->topLevelItem(0)->text(1).toStdString() : "")
            << " from " << tab()._listings_cache_path().toStdString();
        if (s.rows == 0) EXPECT_EQ(tab().btn_refresh->text(), "Load all listings (first sync)");
    }
    EXPECT_TRUE(server().journal_for("/web/listings").empty()) << "whole caches need no sync";
}

// A sync of the account signed out of stops: the server answers for the
// other account now, so nothing it sends after the switch is saved as the
// first account's, whose cache stays resumable from the pages before.
// A refresh waits for the listing details of listings that ended before it,
// and the server holds those requests for a minute: closing the window ends
// the run and its details requests with it, nothing waits for them.
TEST_F(OnlineTabTest, ClosingTheWindowEndsTheListingDetailsARefreshWaitsFor) {
    const QByteArray whole = whole_list_synced(1091);
    ASSERT_FALSE(whole.isEmpty());
    switches({{"ends", Record::array({{{"listing", 300}}, {{"listing", 700}}})}});
    server().fault("/web/listing_details", "hold", -1, {{"hold_ms", 60000}});
    tab().btn_refresh->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server().control("GET", "/__stub/holds").value("waiting", 0) > 0; }, 20000));
    delete w.data();
    // The run and its requests end at once (a hang guard, far under the minute held).
    EXPECT_TRUE(QTest::qWaitFor([] { return network_pool()->activeThreadCount() == 0; }, 20000));
    CacheWriter::shared().wait_idle();
    EXPECT_EQ(file_bytes(cache_path("ALL")), whole) << "the whole list stays stored";
    server().control("POST", "/__stub/release");
}

TEST_F(OnlineTabTest, AnAccountSwitchStopsTheSyncOfTheAccountSignedOutOf) {
    account_named_as_signing_in_leaves_it();
    switches({{"count", 8000}});  // 40 pages
    server().fault("/web/listings", "delay", -1, {{"delay_ms", 500}});
    open();
    tab()._on_refresh_clicked();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server().journal_for("/web/listings").size() >= 3; }, 20000));
    ASSERT_EQ(logic::_switch_config_for_username("seller_two").outcome, logic::SwitchOutcome::Switched);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return tab().btn_refresh->isEnabled() && tab().btn_refresh->text() == "Load all listings (first sync)";
        },
        20000))
        << "the other account has no cache: " << tab().btn_refresh->text().toStdString();
    EXPECT_EQ(tab().tree_ebay->topLevelItemCount(), 0);
    settle(1200);  // pages still on their way would land now
    CacheWriter::shared().wait_idle();
    const size_t asked = server().journal_for("/web/listings").size();
    settle(1000);
    EXPECT_EQ(server().journal_for("/web/listings").size(), asked) << "no page asked for after the stop";
    EXPECT_LT(asked, 40u);
    const std::optional<LoadedCache> first = _load_listings_cache(cache_path());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->info().state, CacheState::Incomplete);
    EXPECT_LE(static_cast<int>(first->items->size()), first->page * 200);
    EXPECT_LT(first->items->size(), 8000u);
    EXPECT_FALSE(QFileInfo::exists(listings_cache_path("seller_two", "NL")));
}

TEST_F(OnlineTabTest, PagerFiltersAndSort) {
    write_cache(own_records(250, false), std::nullopt, std::nullopt, true);
    open("varistack");  // status "All"
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab().tree_ebay->topLevelItemCount() == 100; }, 20000));
    EXPECT_EQ(tab().lbl_page_info->text(), "Page 1/3  (250 listings)");
    EXPECT_FALSE(tab().btn_prev_page->isEnabled());
    tab().btn_next_page->click();
    tab().btn_next_page->click();
    EXPECT_EQ(tab().lbl_page_info->text(), "Page 3/3  (250 listings)");
    EXPECT_EQ(tab().tree_ebay->topLevelItemCount(), 50);
    EXPECT_FALSE(tab().btn_next_page->isEnabled());

    // A sort keeps the page; a new search goes back to page 1.
    QHeaderView* header = tab().tree_ebay->header();
    EXPECT_EQ(tab().tree_ebay->headerItem()->text(7), QString::fromUtf8("End ▼"));
    emit header->sectionClicked(7);  // End: sorted already, so the first click turns it ascending
    EXPECT_EQ(tab().tree_ebay->headerItem()->text(7), QString::fromUtf8("End ▲"));
    EXPECT_EQ(w->st._listings_page, 3);
    emit header->sectionClicked(6);  // Price: ascending first
    EXPECT_EQ(tab().tree_ebay->headerItem()->text(6), QString::fromUtf8("Price ▲"));
    EXPECT_EQ(tab().tree_ebay->headerItem()->text(7), "End");
    tab().btn_prev_page->click();
    tab().btn_prev_page->click();
    EXPECT_EQ(tab().tree_ebay->topLevelItem(0)->text(6), "10.00");
    EXPECT_EQ(tab().tree_ebay->topLevelItem(1)->text(6), "11.00");

    tab().ent_query->setText("LISTING 24");
    EXPECT_EQ(tab().tree_ebay->topLevelItemCount(), 100) << "typing alone filters nothing";
    QTest::keyClick(tab().ent_query, Qt::Key_Return);
    EXPECT_EQ(tab().lbl_page_info->text(), "Page 1/1  (11 listings)");  // 24, 240 to 249
    w->st.var_status.set("Active");
    EXPECT_EQ(tab().lbl_page_info->text(), "Page 1/1  (5 listings)");
    EXPECT_EQ(tab().btn_refresh->text(), "Refresh Active");
    EXPECT_EQ(tab().cmb_status->currentText(), "Active");
    w->st.var_status.set("Ended");
    EXPECT_EQ(tab().lbl_page_info->text(), "Page 1/1  (6 listings)") << "unsold counts as ended";
    tab().ent_query->clear();
    tab().btn_search->click();
    EXPECT_EQ(tab().lbl_page_info->text(), "Page 1/2  (125 listings)");
    // Nothing matches: an empty table, no page text, both buttons off.
    tab().ent_query->setText("no such listing");
    QTest::keyClick(tab().ent_query, Qt::Key_Return);
    EXPECT_EQ(tab().tree_ebay->topLevelItemCount(), 0);
    EXPECT_EQ(tab().lbl_page_info->text(), "");
    EXPECT_FALSE(tab().btn_prev_page->isEnabled());
    EXPECT_FALSE(tab().btn_next_page->isEnabled());
}

TEST_F(OnlineTabTest, RowMenuPerModeAndPostingOnTheWindowsSite) {
    write_cache(own_records(12, false), std::nullopt, std::nullopt, true);
    std::vector<std::string> opened;
    api::set_browser_opener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    for (const char* mode : {"varistack", "single"}) {
        SCOPED_TRACE(mode);
        delete w.data();
        settle();
        open(mode);
        w->st.var_status.set("All");
        ASSERT_TRUE(QTest::qWaitFor([&] { return tab().tree_ebay->topLevelItemCount() == 12; }, 20000));
        const QStringList ids = tab().row_ids();
        // Rows are newest first: 11 (NL) ... 0 (DE); listing 10 and 5 are on DE.
        const QString nl = ids[0], de = ids[1];
        ASSERT_EQ(tab().tree_ebay->topLevelItem(1)->text(2), "DE");
        tab().select_rows({nl});
        QMenu* menu = tab()._ebay_row_menu(nl);
        // The add entry reads as the tab's add button does.
        QStringList expected = {"Open on eBay", "-", QString(mode) == "varistack" ? "Add to MultiListing" : "Add to bucket"};
        expected << (QString(mode) == "varistack" ? QStringList{"Revise existing variation listing"}
                                                  : QStringList{"Revise this listing", "-", "Use category & specifics in profile"});
        EXPECT_EQ(texts_of(menu), expected);
        menu->actions()[0]->trigger();
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened.back(), "https://www.ebay.nl/itm/110000000011");
        delete menu;

        tab().select_rows({nl, de});
        menu = tab()._ebay_row_menu(de);
        EXPECT_EQ(texts_of(menu).mid(0, 4), (QStringList{"Open on eBay", "-", "Post on eBay NL", "-"}));
        delete menu;
        tab().select_rows(ids);
        menu = tab()._ebay_row_menu(nl);
        EXPECT_EQ(texts_of(menu)[2], "Post 3 items on eBay NL");
        // Without a category for NL nothing is added.
        BoxAnswerer boxes;
        menu->actions()[2]->trigger();
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].title, "No category for eBay NL");
        EXPECT_EQ(boxes.seen[0].text,
                  "No category is set for eBay NL in the current profile.\n\nSet a category via Profiles / Folder Settings first.");
        delete menu;
    }
    api::set_browser_opener(nullptr);
}

TEST_F(OnlineTabTest, AListingOnGbIsOnTheUkSite) {
    Record cfg = settings.read_config();
    cfg["site"] = "UK";
    settings.write_config(cfg);
    source_site("UK");
    Record list = Record::array();
    for (const char* site : {"GB", "UK", "DE"})
        list.push_back({{"item_id", std::string("1100000000") + (site[0] == 'G' ? "01" : site[0] == 'U' ? "02" : "03")},
                        {"title", std::string("On ") + site},
                        {"status", "Active"},
                        {"site", site}});
    write_cache(listings_from(list), std::nullopt, std::nullopt, true, "UK");
    open();
    w->st.var_status.set("All");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab().tree_ebay->topLevelItemCount() == 3; }, 20000));
    QStringList gb_uk, de;
    for (const QString& rid : tab().row_ids())
        (w->st._ebay_row[rid.toStdString()]["site"] == "DE" ? de : gb_uk) << rid;
    ASSERT_EQ(gb_uk.size(), 2);
    tab().select_rows(gb_uk);
    QMenu* menu = tab()._ebay_row_menu(gb_uk[0]);
    EXPECT_FALSE(texts_of(menu).join("|").contains("Post")) << qPrintable(texts_of(menu).join("|"));
    delete menu;
    tab().select_rows(gb_uk + de);
    menu = tab()._ebay_row_menu(de[0]);
    EXPECT_TRUE(texts_of(menu).contains("Post on eBay UK")) << qPrintable(texts_of(menu).join("|"));
    delete menu;
}

// The online rows reach the bucket as online draft items: the button, a
// double click, and posting on the window's site, which also fetches the
// rows' item specifics and hands them to the draft items.
TEST_F(OnlineTabTest, RowsGoToTheBucket) {
    write_cache(own_records(6, false), std::nullopt, std::nullopt, true);
    open();
    w->st.var_status.set("All");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab().tree_ebay->topLevelItemCount() == 6; }, 20000));
    const QStringList ids = tab().row_ids();  // listings 5 (DE) ... 0 (DE), newest first
    auto item_ids_in_bucket = [&] {
        std::set<std::string> out;
        for (const auto& item : w->st._draft_items) out.insert(item->value("item_id", ""));
        return out;
    };

    tab().select_rows({ids[1], ids[2]});
    tab().btn_add->click();
    EXPECT_EQ(item_ids_in_bucket(), (std::set<std::string>{"110000000004", "110000000003"}));
    for (const auto& item : w->st._draft_items) EXPECT_EQ(item->value("source", ""), "ebay");

    tab().select_rows({});
    QTreeWidgetItem* row = tab().row_item(ids[3]);
    ASSERT_NE(row, nullptr);
    tab().select_rows({ids[3]});
    emit tab().tree_ebay->itemDoubleClicked(row, 1);
    EXPECT_EQ(item_ids_in_bucket().count("110000000002"), 1u);
    test::shoot(w, "online_rows_in_bucket");

    // Listing 0 is on DE: with a draft category it is posted on NL, and its
    // specifics come after it into the bucket.
    w->st.draft_category_id.set("11450");
    tab()._post_listings_to_site({ids[5]});
    EXPECT_EQ(item_ids_in_bucket().count("110000000000"), 1u);
    auto specifics_of = [&](const std::string& id) {
        for (const auto& item : w->st._draft_items)
            if (item->value("item_id", "") == id) return item->value("item_specifics", Record::object());
        return Record::object();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !specifics_of("110000000000").empty(); }, 20000));
    EXPECT_EQ(specifics_of("110000000000")["Brand"], "Unbranded");
    EXPECT_EQ(server().journal_for("/web/item_specifics")[0]["query"]["site"], "DE");
}

TEST_F(OnlineTabTest, ItemSpecificsComeWithTheApiKey) {
    Record cfg = settings.read_config();
    cfg["api_key"] = "k-123";
    settings.write_config(cfg);
    write_cache(own_records(3, false), std::nullopt, std::nullopt, true);
    open();
    w->st.var_status.set("All");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab().tree_ebay->topLevelItemCount() == 3; }, 20000));
    const QString rid = tab().row_ids()[0];  // listing 2
    tab()._fetch_item_specifics_async({rid});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !w->st._ebay_row[rid.toStdString()]["item_specifics"].empty(); }, 20000));
    EXPECT_EQ(w->st._ebay_row[rid.toStdString()]["item_specifics"]["Brand"], "Quorvex Home");
    const Record asked = server().journal_for("/web/item_specifics");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["headers"]["X-Api-Key"], "***") << "sent, and never written out";
    EXPECT_EQ(asked[0]["query"]["item_id"], "110000000002");
    EXPECT_EQ(asked[0]["query"]["site"], "NL");
}

TEST_F(OnlineTabTest, ThumbnailsArriveAndComeBackWithoutARequest) {
    write_cache(own_records(150), std::nullopt, std::nullopt, true);
    open("varistack");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab().tree_ebay->topLevelItemCount() == 100; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows_with_icon() == 100; }, 20000));
    EXPECT_EQ(picture_requests(), 100u);
    EXPECT_EQ(w->st._ebay_thumb_refs.size(), 100);
    const QSize icon = tab().tree_ebay->topLevelItem(0)->icon(0).availableSizes().value(0);
    EXPECT_LE(std::max(icon.width(), icon.height()), 60);
    w->resize(1366, 740);
    settle(200);
    test::shoot(w, "online_tab_thumbnails");
    test::shoot(tab().cmb_status->parentWidget(), "online_filter_bar");

    tab().btn_next_page->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows_with_icon() == 50; }, 20000));
    server().control("DELETE", "/__stub/journal");
    tab().btn_prev_page->click();
    EXPECT_EQ(rows_with_icon(), 100) << "attached at once";
    settle(300);
    EXPECT_EQ(picture_requests(), 0u);

    // Rows without a gallery picture have theirs looked up by item id.
    delete w.data();
    settle();
    write_cache(own_records(8, false), std::nullopt, std::nullopt, true);
    open("varistack");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows_with_icon() == 8; }, 20000));
    const Record lookups = server().journal_for("/web/listing_images");
    EXPECT_EQ(lookups.size(), 8u);
    EXPECT_EQ(lookups[0]["query"]["site"], "NL");
}

// The settings file may be large (the item-specifics editor's aspects cache):
// a sync with its thumbnails, looked up by item id, must not read it again and
// again, neither on the UI thread (the cache key of every page shown) nor on
// the look-up workers (the server record of every look-up).
TEST_F(OnlineTabTest, ASyncWithItsThumbnailsReadsNoSettingsFile) {
    switches({{"count", 1400}});
    source_site("All");
    open("varistack");
    std::atomic<int> reads{0};
    const std::string config = QFile::encodeName(settings.config_file()).toStdString();
    utils::FileOps ops = utils::default_file_ops();
    const auto read = ops.read;
    ops.read = [&reads, read, config](const std::string& path, std::string& bytes) {
        if (path == config) ++reads;
        return read(path, bytes);
    };
    utils::set_file_ops(ops);
    tab()._on_refresh_clicked();
    ASSERT_TRUE(wait_runs_done());
    // Some of the sample's listings have no gallery picture: theirs are looked up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows_with_icon() == tab().tree_ebay->topLevelItemCount(); }, 30000));
    utils::reset_file_ops();
    EXPECT_GT(server().journal_for("/web/listing_images").size(), 0u);
    EXPECT_EQ(w->st._all_ebay_items->size(), 1400u);
    EXPECT_EQ(reads.load(), 0);
}

TEST(GroupThumbnail, OnePhotoPlainManyStacked) {
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    QImage photo(100, 80, QImage::Format_RGB32);
    photo.fill(QColor(200, 30, 30));
    ASSERT_TRUE(photo.save(path, "JPG"));

    const QImage one = _make_local_group_thumb(path, 1);
    EXPECT_EQ(one.size(), QSize(60, 48));
    EXPECT_EQ(one, _make_pil_thumb(path, QSize(60, 60)));

    const QImage many = _make_local_group_thumb(path, 150);
    ASSERT_EQ(many.size(), QSize(60, 60));
    EXPECT_EQ(qAlpha(many.pixel(0, 0)), 0) << "transparent where nothing is drawn";
    // The photo (54 x 43) sits bottom left; two cards stick out 3 and 6 pixels up and right.
    EXPECT_EQ(QColor(many.pixel(59, 11)), QColor("#22323B")) << "the far card's corner";
    EXPECT_EQ(QColor(many.pixel(58, 12)), QColor("#F7F6F2")) << "its face";
    EXPECT_EQ(QColor(many.pixel(55, 15)), QColor("#F7F6F2")) << "the near card's face";
    EXPECT_EQ(QColor(many.pixel(0, 17)), QColor("#22323B")) << "the photo's outline";
    const QColor inside(many.pixel(10, 30));
    EXPECT_GT(inside.red(), 150);
    EXPECT_LT(inside.green(), 80);
    // The badge in the photo's bottom right corner, with white "99" on it.
    EXPECT_EQ(QColor(many.pixel(53, 59)), QColor("#22323B"));
    EXPECT_EQ(QColor(many.pixel(52, 58)), QColor("#0F5D70"));
    int white = 0;
    for (int y = 40; y < 60; ++y)
        for (int x = 25; x < 54; ++x)
            if (QColor(many.pixel(x, y)).lightness() > 200) ++white;
    EXPECT_GT(white, 8);
    EXPECT_TRUE(_make_local_group_thumb(dir.filePath("missing.jpg"), 3).isNull());

    // A large photo is shrunk from a reduced decode, with its proportions.
    const QString big = dir.filePath("big.jpg");
    QImage large(4000, 3000, QImage::Format_RGB32);
    large.fill(Qt::darkGreen);
    ASSERT_TRUE(large.save(big, "JPG"));
    EXPECT_EQ(_make_pil_thumb(big, QSize(60, 60)).size(), QSize(60, 45));
}
