// Syncs end to end over HTTP, in each answer shape, against an account of the
// test's own whose answers it shapes (a page a cache keeps stale, a steady
// server's slips, listing details that never answer, answer slowly, answer
// too much or are missing): what each stores, and how the requests for the
// listing details end with the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "manager/listings_sync.h"
#include "server/http_pool.h"
#include "support/local_http_server.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::manager;

namespace {

std::string id_of(int k) {
    char id[16];
    std::snprintf(id, sizeof id, "11%010d", k);
    return id;
}

Record record_of(int k) { return {{"item_id", id_of(k)}, {"title", "Listing " + std::to_string(k)}, {"price", "9.95"}}; }

ListingsPtr records_of(const std::vector<int>& list) {
    Record a = Record::array();
    for (int k : list) a.push_back(record_of(k));
    return listings_from(a);
}

std::vector<std::string> listed_ids(const Listings& items) {
    std::vector<std::string> out;
    for (const Listing& r : items) out.push_back(to_std_text(r->value("item_id", Record())));
    return out;
}

std::vector<int> numbers(int from, int to) {
    std::vector<int> out;
    for (int k = from; k < to; ++k) out.push_back(k);
    return out;
}

// An account served as the listings endpoint and the listing details route
// answer it, 200 listings a page, with or without the total. A test may
// change it once a page was answered, keep a page stale (a cache in front of
// the server serves it as it was), make a page state what its listings do
// not keep to, and choose how the details answer.
class AccountServer {
public:
    // How the details route answers: from the account (`ok` true or false),
    // never, a byte at a time, 31 MB with a length, 5 MB without one, 404
    // without `ok` (no such route), 500, `ok` false with an error text, or
    // from the account for a listing it holds and 404 for one it does not.
    enum class Details { FromAccount, Never, Trickle, Huge, HugeUnsized, Missing, Error500, OkFalseWithError, EndedAs404 };

    AccountServer(int count, bool with_total) : m_list(numbers(0, count)), m_with_total(with_total) {
        m_server.http().new_task_queue = [] { return new httplib::ThreadPool(16); };
        m_server.http().Get("/web/listings", [this](const httplib::Request& req, httplib::Response& res) {
            const int page = std::max(1, std::atoi(req.get_param_value("page").c_str()));
            std::lock_guard<std::mutex> lock(m_mu);
            // What happens before this page's answer of this number.
            if (auto it = m_before.find({page, ++m_answers[page]}); it != m_before.end()) {
                auto change = std::move(it->second);
                m_before.erase(it);
                change(m_list);
            }
            const std::vector<int>& account = m_stale.count(page) ? m_stale[page] : m_list;
            Record items = Record::array();
            for (size_t i = static_cast<size_t>(page - 1) * 200; i < std::min(account.size(), static_cast<size_t>(page) * 200); ++i)
                items.push_back(record_of(account[i]));
            const int pages = std::max(1, static_cast<int>((account.size() + 199) / 200));
            Record answer = {{"items", items}, {"total_pages", pages}};
            if (m_with_total) {
                answer["page"] = page;
                answer["per_page"] = m_per_page_said.count(page) ? m_per_page_said[page] : 200;
                answer["total_entries"] = m_total_said.count(page) ? m_total_said[page] : static_cast<long long>(account.size());
            }
            res.set_content(answer.dump(), test::kJsonAsItIs);
        });
        m_server.http().Get("/web/listing_details", [this](const httplib::Request& req, httplib::Response& res) {
            Details how;
            std::optional<bool> held;
            {
                std::lock_guard<std::mutex> lock(m_mu);
                ++m_details_asked;
                m_details_encodings.insert(req.get_header_value("Accept-Encoding"));
                how = m_details;
                const std::string id = req.get_param_value("item_id");
                held = std::any_of(m_list.begin(), m_list.end(), [&](int k) { return id_of(k) == id; });
                if (auto said = m_said.find(id); said != m_said.end()) held = said->second;
            }
            m_asked_cv.notify_all();
            switch (how) {
                case Details::FromAccount:
                    res.set_content(Record{{"ok", *held}}.dump(), test::kJsonAsItIs);
                    return;
                case Details::Missing:
                    res.status = 404;
                    res.set_content(R"({"detail": "Not Found"})", test::kJsonAsItIs);
                    return;
                case Details::Never: {
                    std::unique_lock<std::mutex> lock(m_mu);
                    m_release_cv.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
                    res.set_content(R"({"ok": true})", test::kJsonAsItIs);
                    return;
                }
                case Details::Trickle:
                    // A byte every 100 ms, for as long as the client listens (30 s at most).
                    res.set_chunked_content_provider(test::kJsonAsItIs, [](size_t offset, httplib::DataSink& sink) {
                        if (offset >= 300) return false;
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        return sink.write(" ", 1);
                    });
                    return;
                case Details::Huge: {
                    // A listing record of 31 MB, then its `ok`.
                    const std::string body = R"({"description": ")" + std::string(31u << 20, 'x') + R"(", "ok": true})";
                    res.set_content(body, test::kJsonAsItIs);
                    return;
                }
                case Details::HugeUnsized:
                    // 5 MB of a listing's description (text that does not pack
                    // to nothing) sent in pieces without a length, as fast as
                    // the server can, packed as the client allows.
                    res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
                        static const std::string piece = [] {
                            std::string text;
                            std::mt19937 words(7);
                            while (text.size() < (64u << 10)) text += "abcdefghijklmnopqrstuvwxyz "[words() % 27];
                            return text;
                        }();
                        if (offset == 0) return sink.write(R"({"description": ")", 17);
                        if (offset > (5u << 20)) {
                            sink.write(R"(", "ok": true})", 13);
                            sink.done();
                            return true;
                        }
                        return sink.write(piece.data(), piece.size());
                    });
                    return;
                case Details::Error500:
                    res.status = 500;
                    res.set_content("Internal Server Error", "text/plain");
                    return;
                case Details::OkFalseWithError:
                    res.set_content(R"({"ok": false, "error": "The marketplace did not answer in time."})",
                                    test::kJsonAsItIs);
                    return;
                case Details::EndedAs404:
                    if (!*held) {
                        res.status = 404;
                        res.set_content(R"({"detail": "Not Found"})", test::kJsonAsItIs);
                    } else {
                        res.set_content(R"({"ok": true})", test::kJsonAsItIs);
                    }
                    return;
            }
        });
        m_server.start();
    }
    ~AccountServer() {
        {
            std::lock_guard<std::mutex> lock(m_mu);
            m_released = true;
        }
        m_release_cv.notify_all();
        m_server.stop();
    }

    SyncSetup setup() const {
        SyncSetup s;
        s.url = m_server.url("/web/listings");
        s.details_url = m_server.url("/web/listing_details");
        s.timeout_ms = 60000;
        return s;
    }
    // Changes to the account (before a run), and once a page was answered.
    void change(const std::function<void(std::vector<int>&)>& f) {
        std::lock_guard<std::mutex> lock(m_mu);
        f(m_list);
    }
    void before_answer(int page, int nth, std::function<void(std::vector<int>&)> f) {
        std::lock_guard<std::mutex> lock(m_mu);
        m_before[{page, nth}] = std::move(f);
    }
    // A cache in front of the server serves `page` as it is now, from now on.
    void keep_stale(int page) {
        std::lock_guard<std::mutex> lock(m_mu);
        m_stale[page] = m_list;
    }
    void say_total(int page, long long total) {
        std::lock_guard<std::mutex> lock(m_mu);
        m_total_said[page] = total;
    }
    void say_per_page(int page, int per_page) {
        std::lock_guard<std::mutex> lock(m_mu);
        m_per_page_said[page] = per_page;
    }
    void details(Details how) {
        std::lock_guard<std::mutex> lock(m_mu);
        m_details = how;
    }
    void details_say(int k, bool held) {
        std::lock_guard<std::mutex> lock(m_mu);
        m_said[id_of(k)] = held;
    }
    int details_asked() {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_details_asked;
    }
    // The Accept-Encoding headers the details requests came with.
    std::set<std::string> details_encodings() {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_details_encodings;
    }
    // Waits until the details route was asked at least once.
    bool wait_asked() {
        std::unique_lock<std::mutex> lock(m_mu);
        return m_asked_cv.wait_for(lock, std::chrono::seconds(60), [this] { return m_details_asked > 0; });
    }
    std::vector<std::string> ids() {
        std::lock_guard<std::mutex> lock(m_mu);
        std::vector<std::string> out;
        std::set<int> seen;
        for (int k : m_list)
            if (seen.insert(k).second) out.push_back(id_of(k));
        return out;
    }
    std::vector<int> list() {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_list;
    }

private:
    std::mutex m_mu;
    std::condition_variable m_release_cv;
    std::condition_variable m_asked_cv;
    bool m_released = false;
    std::vector<int> m_list;
    bool m_with_total;
    std::map<int, std::vector<int>> m_stale;
    std::map<std::pair<int, int>, std::function<void(std::vector<int>&)>> m_before;
    std::map<int, int> m_answers;
    std::map<int, long long> m_total_said;
    std::map<int, int> m_per_page_said;
    std::map<std::string, bool> m_said;
    Details m_details = Details::FromAccount;
    int m_details_asked = 0;
    std::set<std::string> m_details_encodings;
    test::LocalHttpServer m_server;
};

struct Shape {
    const char* name;
    bool with_total;
};
const Shape kShapes[] = {{"with a total", true}, {"items and total_pages only", false}};

}  // namespace

// A steady server that states something its pages do not keep to, on every
// reading: a wrong total on one page, another page size from page 4 on. What
// its pages hold adds up, and a reading again agrees page by page: the first
// press completes, and so does every press.
TEST(ListingsSyncOverHttp, ASteadyServerThatMisstatesOnePageCompletes) {
    struct Case {
        const char* name;
        std::function<void(AccountServer&)> slip;
    };
    const Case cases[] = {
        {"a total one too many on page 3", [](AccountServer& s) { s.say_total(3, 1092); }},
        {"a total far off on page 2", [](AccountServer& s) { s.say_total(2, 20000); }},
        {"the page size 250 from page 4 on",
         [](AccountServer& s) {
             for (int p = 4; p <= 6; ++p) s.say_per_page(p, 250);
         }},
        {"the last page states its own length as the page size", [](AccountServer& s) { s.say_per_page(6, 91); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountServer server(1091, true);
        c.slip(server);
        api::HttpPool http{8};
        for (int press = 1; press <= 2; ++press) {
            SCOPED_TRACE(press);
            SyncPage last;
            try {
                const SyncOutcome out = _fetch_all_listings(http, server.setup(), [&](const SyncPage& p) { last = p; });
                EXPECT_TRUE(last.complete);
                EXPECT_EQ(listed_ids(*out.items), server.ids());
            } catch (const ListingsSyncError& e) {
                ADD_FAILURE() << "not read whole: " << e.what();
            }
        }
    }
}

// A listing that ends after its page was read while a new one comes below
// the pages read, once every page was read (right before the run's last read
// of page 1): no answer of the run shows either, and the counts hold, so the
// refresh stores the list it read (see the README). The next refresh holds
// that list against the server's: the new listing below listings it holds
// makes it read the account again, and the details show the ended one ended.
TEST(ListingsSyncOverHttp, WhatARefreshCannotSeeTheNextOneCatches) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        AccountServer server(1091, shape.with_total);
        api::HttpPool http{8};
        SyncSetup refresh = server.setup();
        refresh.whole = records_of(numbers(0, 1091));
        // Before the run's last read of page 1 (without a total, page 1 is
        // read once more for the count at the start).
        server.before_answer(1, shape.with_total ? 2 : 3, [](std::vector<int>& list) {
            std::erase(list, 250);
            list.insert(list.begin() + 900, 5000);
        });
        const SyncOutcome first = _fetch_all_listings(http, refresh, {});
        const std::vector<std::string> stored = listed_ids(*first.items);
        // What this run could see: the list as it read it.
        EXPECT_EQ(stored, listed_ids(*records_of(numbers(0, 1091))));
        refresh.whole = first.items;
        SyncPage last;
        const SyncOutcome next = _fetch_all_listings(http, refresh, [&](const SyncPage& p) { last = p; });
        EXPECT_TRUE(last.complete);
        EXPECT_EQ(listed_ids(*next.items), server.ids());
    }
}

// Listing details that never answer, while the seller stops the refresh:
// the run ends at once, its details requests with it, and says it was
// stopped; nothing waits for a details request's time-out.
TEST(ListingsSyncOverHttp, ARefreshStoppedWhileTheDetailsHangEndsAtOnce) {
    using Clock = std::chrono::steady_clock;
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        AccountServer server(1091, shape.with_total);
        server.details(AccountServer::Details::Never);
        server.change([](std::vector<int>& list) {
            for (int k : {100, 300, 500, 700, 900, 1000, 1050, 1080}) std::erase(list, k);
        });
        api::HttpPool http{8};
        std::atomic<bool> stop{false};
        SyncSetup refresh = server.setup();
        refresh.whole = records_of(numbers(0, 1091));
        refresh.cancel = &stop;
        std::optional<SyncOutcome> out;
        std::optional<Clock::time_point> ended;
        std::thread run([&] {
            try {
                out = _fetch_all_listings(http, refresh, {});
            } catch (const ListingsSyncError& e) {
                ADD_FAILURE() << e.what();
            }
            ended = Clock::now();
        });
        ASSERT_TRUE(server.wait_asked());
        const Clock::time_point stopped = Clock::now();
        stop = true;
        run.join();
        ASSERT_TRUE(out.has_value());
        EXPECT_TRUE(out->cancelled);
        // A hang guard, far under the minute each request may wait.
        EXPECT_LT(*ended - stopped, std::chrono::seconds(15));
    }
}

// A server without the listing details route: a refresh after listings
// ended asks it for one of them, and for a listing its pages showed a moment
// ago, finds it missing, and keeps the three listings it cannot check: the
// list is stored, not as complete. The next refresh within the hour sends no
// details request at all, and keeps them too. The line says what stands in
// the way, and when the route is asked again: not to refresh later.
TEST(ListingsSyncOverHttp, AServerWithoutTheDetailsRouteKeepsWhatItCannotCheck) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        AccountServer server(1091, shape.with_total);
        server.details(AccountServer::Details::Missing);
        server.change([](std::vector<int>& list) {
            for (int k : {300, 700, 900}) std::erase(list, k);
        });
        api::HttpPool http{8};
        SyncSetup refresh = server.setup();
        refresh.whole = records_of(numbers(0, 1091));
        for (int press = 1; press <= 2; ++press) {
            SCOPED_TRACE(press);
            SyncPage last;
            try {
                const SyncOutcome out = _fetch_all_listings(http, refresh, [&](const SyncPage& p) { last = p; });
                EXPECT_FALSE(last.complete);
                EXPECT_EQ(out.unchecked, 3u);
                EXPECT_EQ(last.unchecked, 3u);
                EXPECT_EQ(listed_ids(*out.items), listed_ids(*refresh.whole));
                ASSERT_EQ(out.not_checked->size(), 3u);
                for (const NotChecked& n : *out.not_checked) EXPECT_EQ(n.why, NotChecked::Why::NotAsked) << n.id;
                const QString line = unchecked_text(1091, out.unchecked, *out.not_checked);
                EXPECT_TRUE(line.startsWith(QString::fromUtf8(
                    "1091 listings cached — 3 could not be checked: the server has no listing details route; it is asked "
                    "again after ")))
                    << line.toStdString();
                EXPECT_FALSE(line.contains("refresh later")) << line.toStdString();
            } catch (const ListingsSyncError& e) {
                ADD_FAILURE() << "not read whole: " << e.what();
            }
        }
        EXPECT_EQ(server.details_asked(), 2);
    }
}

// A cache in front of the server keeps page 3 stale, hiding live listing
// 399, while listing 900 ended and one came on top: the count stays. A
// refresh asks the details of the listings it would drop and never stores a
// list without 399, at any press. Details that show 399 live (answering from
// the account, or 404 for the ended listing and `ok` true for the live one)
// make it say the listings changed, the whole list kept. Details that fail
// in each way a request can (an error status, no answer in the run's time,
// `ok` false with an error text, 404 without `ok`, a route marked missing by
// the press before) prove nothing: it keeps what it could not check and says
// how many. In both answer shapes.
TEST(ListingsSyncOverHttp, ARefreshOverAStalePageNeverDropsAListingTheServerHolds) {
    struct Case {
        const char* name;
        AccountServer::Details how;
        bool changed;  // every press says the listings changed; else each keeps 399 and 900
    };
    const Case cases[] = {
        {"from the account", AccountServer::Details::FromAccount, true},
        {"500", AccountServer::Details::Error500, false},
        {"never answering", AccountServer::Details::Never, false},
        {"ok false with an error text", AccountServer::Details::OkFalseWithError, false},
        {"404 without ok, then not asked", AccountServer::Details::Missing, false},
        {"404 for the ended listing, ok true for the live one", AccountServer::Details::EndedAs404, true},
    };
    for (const Shape& shape : kShapes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(shape.name) + "; " + c.name);
            AccountServer server(1091, shape.with_total);
            const ListingsPtr whole = records_of(numbers(0, 1091));
            server.keep_stale(3);
            server.change([](std::vector<int>& list) {
                std::erase(list, 900);
                list.insert(list.begin(), 5000);
            });
            server.details(c.how);
            api::HttpPool http{8};
            for (int press = 1; press <= 2; ++press) {
                SCOPED_TRACE(press);
                SyncSetup refresh = server.setup();
                refresh.whole = whole;
                // Details that never answer end with the run's details time.
                if (c.how == AccountServer::Details::Never) refresh.details_ms = 500;
                std::vector<SyncPage> handed;
                try {
                    const SyncOutcome out = _fetch_all_listings(http, refresh, [&](const SyncPage& p) { handed.push_back(p); });
                    EXPECT_FALSE(c.changed) << "stored";
                    const std::vector<std::string> stored = listed_ids(*out.items);
                    EXPECT_EQ(std::count(stored.begin(), stored.end(), id_of(399)), 1);
                    EXPECT_EQ(out.unchecked, 2u);
                    ASSERT_FALSE(handed.empty());
                    EXPECT_EQ(handed.back().unchecked, 2u);
                } catch (const ListingsSyncError& e) {
                    EXPECT_TRUE(c.changed) << e.what();
                    EXPECT_EQ(e.kind, ListingsSyncError::Kind::Changed) << e.what();
                    EXPECT_TRUE(sync_failure_message(e).startsWith(QString::fromUtf8("Listings changed during the sync — ")));
                }
                for (const SyncPage& p : handed) EXPECT_FALSE(p.complete);
            }
            EXPECT_GT(server.details_asked(), 0);
        }
    }
}

// The listing details a run asks share one time, from its first request,
// however many listings it asks: past it no request is sent, and a request on
// its way ends with it. Answers that never come, or trickle on, end so; an
// answer larger than a details answer can be is not read; a server without
// the route is asked once, and not again by the next run.
TEST(ListingsSyncDetails, EveryRequestOfARunEndsWithinOneTime) {
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* name;
        AccountServer::Details how;
        int listings;    // asked
        int most_asked;  // requests the server may see
        int least_asked = 0;
        long details_ms = 1500;
    };
    const Case cases[] = {
        {"details that never answer", AccountServer::Details::Never, 100, 1 + kPagesAhead},
        {"details that trickle a byte at a time", AccountServer::Details::Trickle, 100, 1 + kPagesAhead},
        {"details answers of 31 MB", AccountServer::Details::Huge, 10, 10, 0, 20000},
        // Each is refused as soon as it passes the limit, so every one is
        // asked well within the run's time.
        {"details answers of 5 MB without a length", AccountServer::Details::HugeUnsized, 24, 24, 24, 20000},
        {"no details route", AccountServer::Details::Missing, 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> many = numbers(0, c.listings);
        AccountServer server(0, true);
        server.details(c.how);
        api::HttpPool http{8};
        SyncSetup setup = server.setup();
        setup.details_ms = c.details_ms;
        HttpSyncRequests requests(http, setup);
        const Clock::time_point asked = Clock::now();
        const std::vector<DetailsSaid> answers = requests.details(*records_of(many));
        // A hang guard, far under the minute each request may wait.
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(30));
        ASSERT_EQ(answers.size(), many.size());
        for (const DetailsSaid& p : answers) EXPECT_EQ(p.presence, Presence::Unknown);
        EXPECT_LE(server.details_asked(), c.most_asked);
        EXPECT_GE(server.details_asked(), c.least_asked);
        // Unpacked: a server packing megabytes at its slowest setting would
        // take seconds before an answer too large could be refused.
        EXPECT_EQ(server.details_encodings(), std::set<std::string>{"identity"});
        // Past the run's time it asks nothing more, and the next run does
        // not ask a server without the route again.
        const int before = server.details_asked();
        if (c.how == AccountServer::Details::Never || c.how == AccountServer::Details::Trickle) {
            EXPECT_EQ(requests.details(*records_of({1})).front().presence, Presence::Unknown);
            EXPECT_EQ(server.details_asked(), before) << "past the run's time";
        }
        if (c.how == AccountServer::Details::Missing) {
            HttpSyncRequests next(http, setup);
            next.details(*records_of(many));
            EXPECT_EQ(server.details_asked(), before) << "a missing route is not asked again";
        }
    }
}
