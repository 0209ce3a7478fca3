#pragma once
// The listings sync: every listing of the account, page by page, from the
// server's listings endpoint. Runs on a background thread; each page is
// handed to a callback as the whole list so far (shared, never copied
// record by record), and a run can be told to stop. What a run proves and
// does next is decided in sync_proof.h; here its requests are sent.

#include <QString>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "manager/listings_cache.h"
#include "manager/sync_proof.h"
#include "manager/sync_state.h"

namespace qv::api {
class HttpPool;
}

namespace qv::manager {

// Where a run sends its requests: the server through HTTP, or in tests an
// account of their own.
class SyncRequests {
public:
    virtual ~SyncRequests() = default;
    // Starts the request for a page; its answer comes when asked for.
    virtual std::future<PageAnswer> page(int page) = 0;
    // The details of these listings, one answer each, in their order.
    virtual std::vector<DetailsSaid> details(const std::vector<Listing>& listings) = 0;
};

// One run over `requests`: pages are asked for a few at once, handed in to
// the proof in page order, and the steps it asks for are taken; the pages it
// hands on go to `on_page`. A run whose cancel is set ends as cancelled, its
// requests on their way too. `trace`, when given, gets what the run saw;
// `on_asking` is told how many listings' details the run asks before it asks
// them (the window says what it waits for). Throws ListingsSyncError.
SyncOutcome sync_listings(SyncRequests& requests, const SyncSetup& setup,
                          const std::function<void(const SyncPage&)>& on_page, SyncTrace* trace = nullptr,
                          const std::function<void(std::size_t)>& on_asking = {});

// The requests of a run to the server, through the window's pooled
// connection. Each page waits at most 5 s to connect and setup.timeout_ms of
// silence; every request of the run ends once its cancel is set or the
// program ends. The listing details of the whole run share one time,
// setup.details_ms from the first one asked (past it none is asked and each
// says nothing), eight at a time, each answer read up to
// kMaxDetailsAnswerBytes. A route that never answered with an `ok` and says
// it is not there (404, 405 or 501 without `ok`), also for a listing the
// pages showed a moment ago, is not asked again for an hour, by any run: its
// listings say nothing meanwhile, which proves none ended (each says so, and
// when the route is asked again). Every answer is read by the one details
// reader (details_answer.h), only the members that judge it.
class HttpSyncRequests : public SyncRequests {
public:
    HttpSyncRequests(api::HttpPool& http, const SyncSetup& setup) : m_http(http), m_setup(setup) {}
    std::future<PageAnswer> page(int page) override;
    std::vector<DetailsSaid> details(const std::vector<Listing>& listings) override;

private:
    api::HttpPool& m_http;
    const SyncSetup& m_setup;
    std::optional<std::chrono::steady_clock::time_point> m_details_until;
    std::mutex m_probe_mu;
    std::optional<Listing> m_probe;  // a listing a page showed: asked to tell a missing route from a missing listing
};

// One run against the server (HttpSyncRequests), from setup.start_page on.
// A record's id is the one the table reads (item_id, else ItemID, else id);
// a record whose id the list holds already is skipped wherever it stands on a
// page, also among the seed's; records without an id are all kept. The first
// page answered as a bare list is taken whole as the only page. The page
// count, the total and the page size are the ones the server stated (a page
// that states none leaves them as they were; with a total but no count, the
// count is what the total fills; without a stated page size, the one asked
// for, or page 1's when it brought more). Once the count is known a few
// pages are fetched at once; they are handed on in page order, and a failed
// page fails the run after the pages before it. What a run stores as whole
// and when it reads again is the proof's (sync_proof.h).
SyncOutcome _fetch_all_listings(api::HttpPool& http, const SyncSetup& setup,
                                const std::function<void(const SyncPage&)>& on_page,
                                const std::function<void(std::size_t)>& on_asking = {});

// A resume of the stopped run a file holds (the cache, or the file beside a
// whole list), read on the run's own thread: after its last page, with its
// listings and what the server stated then. A file that holds no stopped run
// (none, unreadable, complete, capped, marked changed) sets a run from page 1.
void resume_from_file(SyncSetup& setup, const QString& path);

// Where one run's pages and its end are saved, through the cache writer. A
// run beside a whole list keeps the pages to resume from in the file beside
// the cache (resume_cache_path) and writes the cache itself only with the
// list that completes it; any other run writes its pages into the cache. The
// end replaces the pages of a refresh that stopped before. A cache with
// listings is never replaced by an empty list, and a stopped run (its cancel
// set) saves nothing more. Every page, save and removal is told to the
// cache's state (`state`, when there is one), which so holds what the cache
// holds. Called on the run's own thread.
class RunSaves {
public:
    RunSaves(CacheWriter& writer, std::uint64_t run, QString path, QString key, bool beside, bool keep_listings,
             const std::atomic<bool>* cancel, std::shared_ptr<CacheSync> state = nullptr);
    // Where the pages go.
    const QString& pages_path() const { return m_beside ? m_beside_path : m_path; }
    // A page as the sync hands it on.
    void page(const SyncPage& p);
    // A run that ended (not cancelled): true when the server had no listings
    // and the cached ones are kept (with nothing of a refresh beside them).
    bool end(const SyncOutcome& o);
    // A run that failed; `setup` as it ran. Listings that moved under it
    // leave its pages no ground to resume from: beside a whole list they go,
    // in the cache they stay to be shown, marked so that the next sync starts
    // over. Otherwise they wait to be resumed, written now.
    void failed(const ListingsSyncError& e, const SyncSetup& setup);

private:
    CacheSave save(ListingsPtr items, const QString& path) const;
    void submit(CacheSave s, bool now);
    void remove(const QString& path);

    CacheWriter& m_writer;
    std::uint64_t m_run;
    QString m_path;
    QString m_beside_path;
    QString m_key;
    bool m_beside;
    bool m_keep_listings;
    const std::atomic<bool>* m_cancel;
    std::shared_ptr<CacheSync> m_state;
    double m_begun_at;                     // when the run began, for the pages it keeps beside a whole list
    std::optional<CacheSave> m_last_page;  // the run's newest page as saved
};

}  // namespace qv::manager
