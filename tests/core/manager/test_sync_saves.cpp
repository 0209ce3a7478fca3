// Runs as the "From eBay" tab runs them (the plan for what the cache holds,
// the pages and the end saved through RunSaves into the cache files), over
// accounts of the test's own without a socket, in every page shape: what the
// cache file and the file beside a whole list hold after each way a run
// ends, and what the next run does with them. The tab's own tests keep one
// shape of each, with what the seller sees.

#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "manager/listings_cache.h"
#include "manager/listings_sync.h"
#include "manager/sync_state.h"
#include "support/details_shapes.h"
#include "support/fixtures.h"
#include "support/listings_model.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::manager;
using qv::test::ListingsModel;

namespace {

using TabShape = test::ListingsPageShape;
const std::vector<TabShape> kTabShapes = test::listings_page_shapes();

Record shaped(const TabShape& shape, int count) {
    Record sw = shape.switches;
    sw["count"] = count;
    return sw;
}

std::vector<std::string> stored_ids(const Listings& items) {
    std::vector<std::string> out;
    for (const Listing& r : items) out.push_back(to_std_text(r->value("item_id", Record())));
    return out;
}

QByteArray bytes_of(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<int> in_order(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The account's cache for "Listings from: All".
const QString kAccount = "seller_one";
QString tab_cache() { return listings_cache_path(kAccount, "ALL"); }

struct TabRun {
    SyncOutcome outcome;
    std::optional<ListingsSyncError> error;
    bool kept_old = false;
};

// One run as the refresh button starts it for what the cache holds: from
// page 1, resuming a stopped run from its file, or beside a whole list.
// `after_page` is told each page handed on (it may stop the run).
TabRun tab_run(ListingsModel& model, std::atomic<bool>* cancel = nullptr,
               const std::function<void(const SyncPage&)>& after_page = {}) {
    CacheWriter& writer = CacheWriter::shared();
    const QString path = tab_cache();
    const std::optional<LoadedCache> loaded = _load_listings_cache(path);
    CacheInfo info = loaded ? loaded->info() : CacheInfo{};
    if (holds_whole_list(info)) info.pending = test::pending_beside(path);
    const RunPlan plan = plan_run(info, refresh_start(info), no_listings());
    const std::uint64_t run = writer.begin_run(path, resume_cache_path(path));
    SyncSetup setup;
    setup.start_page = plan.start.start_page;
    setup.cancel = cancel;
    if (plan.beside && loaded) {
        setup.whole = loaded->items;
        setup.kept_before = plan.kept_before;
    }
    RunSaves saves(writer, run, path, _listings_cache_key(kAccount, "ALL"), plan.beside, plan.keep_listings, cancel);
    if (plan.start.from_file) resume_from_file(setup, saves.pages_path());
    TabRun r;
    try {
        r.outcome = test::sync_over(model, setup, [&](const SyncPage& p) {
            saves.page(p);
            if (after_page) after_page(p);
        });
        if (!r.outcome.cancelled) r.kept_old = saves.end(r.outcome);
    } catch (const ListingsSyncError& e) {
        r.error = e;
        saves.failed(e, setup);
    }
    writer.flush_all();
    writer.wait_idle();
    return r;
}

CacheInfo cache_now() {
    const std::optional<LoadedCache> file = _load_listings_cache(tab_cache());
    return file ? file->info() : CacheInfo{};
}

std::vector<std::string> cached_ids() {
    const std::optional<LoadedCache> file = _load_listings_cache(tab_cache());
    return file ? stored_ids(*file->items) : std::vector<std::string>{};
}

}  // namespace

// A whole list is refreshed while the account moves in ways that leave its
// count as it was (listing 250 ends once page 2 went out and a listing comes
// at place 900, a new one or one held a second time there), and after
// listings ended before the refresh (three, or forty: each asked for, each
// shown ended). The refresh never
// replaces the whole list by one that lacks a listing the server still
// holds: it stores what the server holds, in its order. In every shape.
TEST(ListingsSyncAsTheTabRunsIt, ARefreshNeverDropsAListingTheServerStillHolds) {
    struct Case {
        const char* name;
        Record change;  // switches for the refresh
        bool during;    // the account moves while the refresh reads it
        int asked;      // listing details asked for (-1: any)
        int readings;   // of the account (-1: any)
    };
    const Case cases[] = {
        {"listing 250 ends and a new listing comes at place 900",
         {{"ends", {{"listing", 250}, {"after_page", 2}}}, {"inserts", {{"at", 900}, {"after_page", 2}}}}, true, -1, -1},
        {"listing 250 ends and listing 700 stands a second time at place 900",
         {{"ends", {{"listing", 250}, {"after_page", 2}}}, {"twice", {{"listing", 700}, {"at", 900}, {"after_page", 2}}}},
         true, -1, -1},
        {"three listings ended before the refresh", {{"ends", test::ListingsModel::ends_every_third(300, 3)}}, false, 3, 1},
        {"forty listings ended before the refresh", {{"ends", test::ListingsModel::ends_every_third(100, 40)}}, false, 40, 1},
    };
    for (const TabShape& shape : kTabShapes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + "; " + shape.name);
            test::TempSettings settings;
            const auto first = ListingsModel::from_switches(shaped(shape, 1091));
            tab_run(*first);
            ASSERT_EQ(cache_now().state, CacheState::Complete);
            ASSERT_EQ(cache_now().count, 1091);
            // The refresh's own account, as the first sync left it, then moving.
            Record sw = c.change;
            sw.update(shaped(shape, 1091));
            // The pages of the first reading answered in page order, so the
            // move lands between page 2 and the pages after it.
            if (c.during)
                sw["answer_order"] = shape.switches.contains("pages_only") ? Record::array({1, 6, 1, 2, 3, 4, 5, 6})
                                                                           : Record::array({1, 2, 3, 4, 5, 6});
            const auto model = ListingsModel::from_switches(sw);
            const TabRun r = tab_run(*model);
            EXPECT_FALSE(r.error.has_value()) << (r.error ? r.error->what() : "");
            const std::vector<std::string> held = model->ids();
            EXPECT_EQ(cache_now().state, CacheState::Complete);
            EXPECT_EQ(cached_ids(), held) << "what the server holds, in its order";
            if (c.during) {
                EXPECT_EQ(std::count(held.begin(), held.end(), ListingsModel::id_of(250)), 0);
                EXPECT_EQ(std::count(held.begin(), held.end(), ListingsModel::id_of(400)), 1);
            }
            if (c.asked >= 0) EXPECT_EQ(model->details_asked(), c.asked);
            if (c.readings >= 0) {
                const std::vector<int> pages = model->pages_asked();
                EXPECT_EQ(std::count(pages.begin(), pages.end(), 2), c.readings) << "page 2 once a reading";
            }
            EXPECT_FALSE(QFile::exists(resume_cache_path(tab_cache())));
        }
    }
}

// A refresh of a whole list after three of its listings ended, while the
// listing details say nothing: the three are kept where they stood, and the
// list is stored with them, not as complete; the line says how many could
// not be checked and what to do. Nothing waits to be resumed. A refresh
// while the details still say nothing keeps them again; once they show the
// three ended, the next refresh completes with what the server holds.
TEST(ListingsSyncAsTheTabRunsIt, ARefreshKeepsWhatItCouldNotCheck) {
    for (const TabShape& shape : kTabShapes) {
        SCOPED_TRACE(shape.name);
        test::TempSettings settings;
        const auto first = ListingsModel::from_switches(shaped(shape, 1091));
        tab_run(*first);
        ASSERT_EQ(cache_now().state, CacheState::Complete);
        const std::vector<std::string> whole = cached_ids();
        Record sw = shaped(shape, 1091);
        sw["ends"] = test::ListingsModel::ends_every_third(300, 3);
        const auto model = ListingsModel::from_switches(sw);
        model->details_answer(ListingsModel::Details::Nothing);
        for (int press = 1; press <= 2; ++press) {
            SCOPED_TRACE(press);
            const TabRun r = tab_run(*model);
            EXPECT_FALSE(r.error.has_value()) << (r.error ? r.error->what() : "");
            EXPECT_EQ(r.outcome.unchecked, 3u);
            const CacheInfo info = cache_now();
            EXPECT_EQ(info.state, CacheState::Unchecked);
            EXPECT_EQ(info.unchecked, 3u);
            EXPECT_EQ(cached_ids(), whole);
            EXPECT_TRUE(holds_whole_list(info));
            EXPECT_FALSE(QFile::exists(resume_cache_path(tab_cache())));
            const RefreshLabel label = refresh_label(info, "Unsold", now_seconds());
            EXPECT_EQ(label.caption, "Refresh Unsold");
            EXPECT_TRUE(label.text.startsWith(
                QString::fromUtf8("1091 listings cached — 3 could not be checked: upstream; refresh later — last synced")))
                << label.text.toStdString();
        }
        model->details_answer(ListingsModel::Details::Account);
        const TabRun r = tab_run(*model);
        EXPECT_FALSE(r.error.has_value());
        EXPECT_EQ(cache_now().state, CacheState::Complete);
        EXPECT_EQ(cached_ids(), model->ids());
    }
}

// A refresh after three listings of a whole list ended, their details
// answered in each shape the answer comes in, refreshed three times: a bare
// "not found" leaves them out at once; the server's words of a listing it has
// not keep them the first time (each named as such in the file, the line
// quoting the words) and leave them out at the next refresh, which completes
// and says so; every other answer keeps them at every refresh, the line
// saying why; an answer that calls them live fails the refresh as changed,
// the list stored staying. No refresh stores a list without a listing the
// server holds.
TEST(ListingsSyncAsTheTabRunsIt, EveryShapeOfTheDetailsAnswerEndsOnlyWhatItShowsEnded) {
    using K = DetailsAnswer::Kind;
    for (const TabShape& shape : kTabShapes) {
        for (const test::DetailsShape& said : test::details_shapes()) {
            // Every shape of the answer in one page shape; the ends in every one.
            if (&shape != &kTabShapes.front() && said.kind != K::NotFound) continue;
            SCOPED_TRACE(std::string(shape.name) + "; " + said.name);
            test::TempSettings settings;
            tab_run(*ListingsModel::from_switches(shaped(shape, 450)));
            ASSERT_EQ(cache_now().state, CacheState::Complete);
            const std::vector<std::string> whole = cached_ids();
            Record sw = shaped(shape, 450);
            sw["ends"] = test::ListingsModel::ends_every_third(300, 3);
            const auto model = ListingsModel::from_switches(sw);
            std::set<std::string> ended;
            model->details_text([&](const std::string& id, bool held) -> std::optional<std::pair<long, std::string>> {
                if (held) return std::nullopt;
                ended.insert(id);
                return std::make_pair(said.status, test::details_body(said, id, whole.front()));
            });
            for (int press = 1; press <= 3; ++press) {
                SCOPED_TRACE(press);
                const TabRun r = tab_run(*model);
                const CacheInfo info = cache_now();
                const RefreshLabel label = refresh_label(info, "Unsold", now_seconds());
                ASSERT_EQ(ended.size(), 3u);
                const bool ends_now = said.kind == K::NotFound && (said.confirmed || press >= 2);
                if (said.kind == K::Found) {
                    // The details call the listings live that the pages no longer list.
                    ASSERT_TRUE(r.error.has_value());
                    EXPECT_EQ(r.error->kind, ListingsSyncError::Kind::Changed);
                    EXPECT_EQ(cached_ids(), whole);
                    continue;
                }
                EXPECT_FALSE(r.error.has_value()) << (r.error ? r.error->what() : "");
                if (ends_now) {
                    EXPECT_EQ(info.state, CacheState::Complete);
                    EXPECT_EQ(cached_ids(), model->ids());
                    // Left out on the server's words: told once, by the refresh that did it.
                    const bool told = !said.confirmed && press == 2;
                    EXPECT_EQ(info.left_out->size(), told ? 3u : 0u);
                    if (told) {
                        EXPECT_TRUE(label.text.startsWith(QString::fromUtf8(
                            "447 listings cached locally — 3 left out: the server calls them not found (“Listing ")))
                            << label.text.toStdString();
                    }
                    continue;
                }
                // Kept where they stood, each named with what its details said.
                EXPECT_EQ(info.state, CacheState::Unchecked);
                EXPECT_EQ(cached_ids(), whole);
                ASSERT_EQ(info.not_checked->size(), 3u);
                std::set<std::string> named;
                for (const NotChecked& n : *info.not_checked) {
                    named.insert(n.id);
                    EXPECT_EQ(n.why, said.kind == K::NotFound ? NotChecked::Why::NotFound : NotChecked::Why::Failed);
                    EXPECT_TRUE(QString::fromStdString(n.text).contains(test::details_told(said, n.id, whole.front())))
                        << n.text;
                }
                EXPECT_EQ(named, ended);
                EXPECT_TRUE(label.text.startsWith(QString::fromUtf8("450 listings cached — 3 could not be checked: ")))
                    << label.text.toStdString();
                if (said.kind == K::NotFound) {
                    EXPECT_TRUE(label.text.contains(QString::fromUtf8("the server calls them not found (“Listing ")))
                        << label.text.toStdString();
                } else {
                    EXPECT_TRUE(label.text.contains("refresh later")) << label.text.toStdString();
                }
            }
        }
    }
}

// A refresh of a whole list that does not complete never takes listings
// away: the list stays stored as it was, and the pages the refresh read wait
// beside it, to resume from; after the listings moved under it, nothing
// waits and the next refresh reads every page. The next run completes, and
// only then the list is replaced. Every way such a run ends, in every shape.
TEST(ListingsSyncAsTheTabRunsIt, ARefreshThatDoesNotCompleteKeepsTheWholeList) {
    struct Case {
        const char* name;
        std::function<void(ListingsModel&)> fault;
        bool stops;    // the run is stopped (the window closes) once page 1 is in
        bool changed;  // the listings move under the run
        ListingsSyncError::Kind kind;
    };
    const Case cases[] = {
        {"page 2 answered 500", [](ListingsModel& m) { m.answer_page(2, 500, "Internal Server Error"); }, false, false,
         ListingsSyncError::Kind::Other},
        {"page 2 cut off", [](ListingsModel& m) { m.answer_page(2, 200, R"({"items": [{"item_id": "1100)"); }, false,
         false, ListingsSyncError::Kind::Unreadable},
        {"the run is stopped", [](ListingsModel&) {}, true, false, ListingsSyncError::Kind::Other},
        {"the listings keep changing under it", [](ListingsModel& m) { m.changes("leave_read", 1, 3); }, false, true,
         ListingsSyncError::Kind::Changed},
    };
    for (const TabShape& shape : kTabShapes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(shape.name) + "; " + c.name);
            test::TempSettings settings;
            const auto model = ListingsModel::from_switches(shaped(shape, 450));
            tab_run(*model);
            const QByteArray whole = bytes_of(tab_cache());
            ASSERT_EQ(cache_now().state, CacheState::Complete);

            c.fault(*model);
            std::atomic<bool> stop{false};
            const TabRun r = tab_run(*model, &stop, [&](const SyncPage& p) {
                if (c.stops && p.page == 1) stop = true;
            });
            if (c.stops) {
                EXPECT_TRUE(r.outcome.cancelled);
            } else {
                ASSERT_TRUE(r.error.has_value());
                EXPECT_EQ(r.error->kind, c.kind) << r.error->what();
            }
            EXPECT_EQ(bytes_of(tab_cache()), whole) << "the whole list stays stored";
            const std::optional<ResumePoint> pending = test::pending_beside(tab_cache());
            if (c.changed) {
                EXPECT_FALSE(pending.has_value()) << "pages read while the listings moved are no ground to resume from";
            } else {
                ASSERT_TRUE(pending.has_value());
                EXPECT_EQ(pending->page, 1);
            }

            // The next run completes, and only then the list is replaced.
            // From now on one listing stays gone where they kept changing.
            model->answer_page(2, 0, "");
            model->no_more_changes();
            if (c.changed) {
                model->list() = ListingsModel::from_switches(shaped(shape, 450))->list();
                model->change("leave_read");
            }
            model->forget();
            const std::vector<std::string> held = model->ids();
            const TabRun next = tab_run(*model);
            EXPECT_FALSE(next.error.has_value()) << (next.error ? next.error->what() : "");
            EXPECT_EQ(cache_now().state, CacheState::Complete);
            EXPECT_EQ(cached_ids(), held);
            EXPECT_EQ(held.size(), c.changed ? 449u : 450u);
            EXPECT_FALSE(QFile::exists(resume_cache_path(tab_cache())));
            // A resume reads page 1 again and the pages it lacks, a run after
            // a change every page; both page 1 once more at the end. Without
            // a total the last page counts the listings: read right after
            // page 1 and at the end (and a run from page 1 reads page 1 once
            // more after that first count).
            const bool counts_by_last_page = shape.switches.contains("pages_only");
            std::vector<int> asked = {1, 1, 2, 3};
            if (counts_by_last_page) asked = c.changed ? std::vector<int>{1, 1, 1, 2, 3, 3, 3} : std::vector<int>{1, 1, 2, 3, 3, 3};
            EXPECT_EQ(in_order(model->pages_asked()), asked);
        }
    }
}

// After a run found the listings moved under it, the next sync starts over
// and stores what the server holds: the listing that ended is gone and the
// one it pushed onto a page already read is there. From no cache and from a
// whole one, in every shape.
TEST(ListingsSyncAsTheTabRunsIt, AfterTheListingsChangedTheNextSyncStartsOver) {
    for (const TabShape& shape : kTabShapes) {
        for (const bool had_whole_list : {false, true}) {
            SCOPED_TRACE(std::string(shape.name) + (had_whole_list ? "; a whole list before" : "; no cache before"));
            test::TempSettings settings;
            const auto model = ListingsModel::from_switches(shaped(shape, 1091));
            if (had_whole_list) tab_run(*model);
            // A listing of page 1 ends after every third page answered: no
            // reading of the account can show it whole.
            model->changes("leave_read", 1, 3);
            const TabRun changed = tab_run(*model);
            ASSERT_TRUE(changed.error.has_value());
            EXPECT_EQ(changed.error->kind, ListingsSyncError::Kind::Changed);
            const CacheInfo after = cache_now();
            EXPECT_EQ(after.state, had_whole_list ? CacheState::Complete : CacheState::Outdated);
            if (had_whole_list) EXPECT_EQ(after.count, 1091);
            if (!had_whole_list)
                EXPECT_EQ(QString::fromStdString(changed.error->what()),
                          QString::fromUtf8("Listings changed during the sync — %1 read; sync again").arg(after.count));
            // From now on one listing stays gone; the next run reads every page.
            model->no_more_changes();
            model->list() = ListingsModel::from_switches(shaped(shape, 1091))->list();
            model->change("leave_read");
            model->forget();
            EXPECT_EQ(refresh_start(after).start_page, 1);
            const TabRun next = tab_run(*model);
            EXPECT_FALSE(next.error.has_value()) << (next.error ? next.error->what() : "");
            // Every page, page 1 again at the end (and without a total the
            // last page right after page 1, page 1 after it, and the last page
            // again at the end).
            const std::vector<int> every = shape.switches.contains("pages_only")
                                               ? std::vector<int>{1, 1, 1, 2, 3, 4, 5, 6, 6, 6}
                                               : std::vector<int>{1, 1, 2, 3, 4, 5, 6};
            EXPECT_EQ(in_order(model->pages_asked()), every);
            EXPECT_EQ(cache_now().state, CacheState::Complete);
            EXPECT_EQ(cached_ids(), model->ids());
            EXPECT_EQ(cache_now().count, 1090);
        }
    }
}

// A first sync stopped by a page answered 500; meanwhile listings on the
// pages it read changed. The resume (the seller's, or the next opening's
// from the file) stores exactly what the server holds, in every shape.
TEST(ListingsSyncAsTheTabRunsIt, AResumeAfterTheListingsChangedStoresWhatTheServerHolds) {
    struct Change {
        const char* name;
        Record steps;
    };
    const Change changes[] = {
        {"one ended", "leave_read"},
        {"five ended", Record::array({"leave_read", "leave_read", "leave_read", "leave_read", "leave_read"})},
        {"one ended and one new on top", Record::array({"leave_read", "insert_top"})},
        {"one ended on the last page read", "leave_page_2"},
    };
    for (const TabShape& shape : kTabShapes) {
        for (const Change& c : changes) {
            SCOPED_TRACE(std::string(shape.name) + "; " + c.name);
            test::TempSettings settings;
            const auto model = ListingsModel::from_switches(shaped(shape, 1091));
            model->answer_page(3, 500, "Internal Server Error");
            const TabRun failed = tab_run(*model);
            ASSERT_TRUE(failed.error.has_value());
            const CacheInfo stopped = cache_now();
            ASSERT_EQ(stopped.state, CacheState::Incomplete);
            EXPECT_EQ(stopped.page, 2);
            EXPECT_EQ(stopped.total_pages, 6);
            EXPECT_TRUE(opening_resumes(stopped, false));

            model->answer_page(3, 0, "");
            model->change(c.steps);
            const std::vector<std::string> held = model->ids();
            const TabRun resumed = tab_run(*model);
            EXPECT_FALSE(resumed.error.has_value()) << (resumed.error ? resumed.error->what() : "");
            EXPECT_EQ(cache_now().state, CacheState::Complete);
            EXPECT_EQ(cached_ids(), held) << "none missing, none ended kept";
        }
    }
}

// The first sync of a new batch and its refresh end with every listing, on
// servers that start each page after the first with the last listing of the
// page before, or show a listing beyond a page's size (the next page's first
// after its own), in every shape; every press does.
TEST(ListingsSyncAsTheTabRunsIt, PagesThatRepeatOrShowAListingBeyondTheirSizeSyncWhole) {
    struct Case {
        const char* name;
        int count;
        Record switches;
    };
    const Case cases[] = {
        {"pages of a new batch", 450, Record::object()},
        {"the next page's first after every page", 1091, {{"beyond", {{"listing", "next"}}}}},
    };
    for (const TabShape& shape : kTabShapes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + "; " + shape.name);
            test::TempSettings settings;
            Record sw = c.switches;
            sw.update(shaped(shape, c.count));
            const auto model = ListingsModel::from_switches(sw);
            for (int press = 1; press <= 2; ++press) {
                SCOPED_TRACE(press);
                const TabRun r = tab_run(*model);
                EXPECT_FALSE(r.error.has_value()) << (r.error ? r.error->what() : "");
                EXPECT_EQ(cache_now().state, CacheState::Complete);
                EXPECT_EQ(cached_ids(), model->ids());
                EXPECT_EQ(cache_now().count, c.count);
            }
        }
    }
}
