#pragma once
// The listings sync: every listing of the account, page by page, from the
// server's listings endpoint. Runs on a background thread; each page is
// handed to a callback as the whole list so far (shared, never copied
// record by record), and a run can be told to stop between pages.

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "manager/listings_cache.h"
#include "manager/sync_state.h"

namespace qv::api {
class HttpPool;
}

namespace qv::manager {

inline constexpr int kListingsPerPage = 200;
// A page is asked for 200 listings; one holding more than this is refused
// unread, so a server that ignores the page size cannot fill the memory.
inline constexpr int kMaxListingsPerPage = 5000;
// The most listings a sync keeps for one account; the rest is left on the
// server, and the cache says the list is not whole.
inline constexpr size_t kMaxListingsPerAccount = 500000;
// Pages fetched at once, ahead of the one being handed on: as many as the
// window's connection pool keeps per host, so every one reuses a connection.
// Reading a page costs about as much as fetching it, so fewer leave the
// sync waiting on the readers when the machine is busy.
inline constexpr int kPagesAhead = 8;
// A run reads the account from page 1 at most this many times while the
// listings keep moving in ways its proof cannot take in (listings ending).
inline constexpr int kSyncReadings = 3;

// What a run needs, taken on the UI thread when it starts.
struct SyncSetup {
    std::string url;        // server base + "/web/listings"
    std::string site;       // "" for every site; "UK" for the British one
    int start_page = 1;
    ListingsPtr seed = no_listings();  // the records of the stopped run being resumed
    const std::atomic<bool>* cancel = nullptr;  // set: stop before the next page
    // What the stopped run being resumed knew the server to state: its page
    // count, total and page size (0, -1 and 0: none).
    int total_pages = 0;
    long long total_entries = -1;
    int per_page = 0;
    int max_per_page = kMaxListingsPerPage;
    size_t max_listings = kMaxListingsPerAccount;
    // What the kept records may take in the cache file (cached_record_bytes
    // each), so the file a capped run writes is one its reader takes.
    qint64 max_bytes = kMaxListingsCacheItemBytes;
    long timeout_ms = 60000;  // each page's time-out (silence once connected)
    // A refresh: the whole list it would replace (empty for a first sync),
    // and where the server tells of one listing (server base +
    // "/web/listing_details"; empty: it is not asked).
    ListingsPtr whole = no_listings();
    std::string details_url;
};

struct SyncPage {
    ListingsPtr items;
    int page = 0;
    int total_pages = 0;
    long long total_entries = -1;  // as the server stated it (-1: it states none)
    int per_page = 0;              // the page size the run holds the pages to
    bool complete = false;  // the last page, every page read whole, the server's total met
    bool capped = false;    // the last page read, with more on the server (page or listing limit)
};

struct SyncOutcome {
    ListingsPtr items = no_listings();
    int page = 0;         // the last page read
    int total_pages = 0;
    bool capped = false;
    bool cancelled = false;
    bool started_over = false;  // a resume whose stored pages no longer stood read every page again
};

// A run that failed; the kind comes from how the request failed (the HTTP
// status, or no answer at all), never from digits in the answer's text.
class ListingsSyncError : public std::runtime_error {
public:
    // AnswerLimit: connected, but the answer broke a limit of the request
    // (size, silence, speed); the text names it. Changed: the listings moved
    // on the server while they were read (listings_changed_text).
    enum class Kind { Connect, AnswerLimit, Auth, Rejected, Unreadable, Changed, Other };
    ListingsSyncError(Kind kind, long status, const std::string& text)
        : std::runtime_error(text), kind(kind), status(status) {}
    Kind kind;
    long status;  // 0 without an answer
};

// The message the seller reads for a failed run.
QString sync_failure_message(const ListingsSyncError& e);
inline constexpr const char* kUnreadableAnswer = "The server's answer could not be read";

// One page's answer as the sync reads it. Every listings answer is read here
// and nowhere else, so what counts as unreadable is decided in one place.
struct PageBody {
    enum class Shape { Object, List, Unreadable };
    Shape shape = Shape::Unreadable;
    Record doc;             // the whole answer (its listings under "items" for an object)
    bool too_many = false;  // more than max_per_page listings: those past it were not kept
};
PageBody read_page_body(const std::string& body, int max_per_page);
// The authorization failure's box: its title and text.
inline constexpr const char* kNotAuthorizedTitle = "Not authorized";
extern const char* const kNotAuthorizedText;

// Fetches pages from setup.start_page on. A record's id is the one the
// table reads (item_id, else ItemID, else id); a record whose id the list
// holds already is skipped wherever it stands on a page, also among the
// seed's; records without an id are all kept. The first page answered as a
// bare list is taken whole as the only page. The page count, the total and
// the page size are the ones the server stated (a page that states none
// leaves them as they were; with a total but no count, the count is what
// the total fills; without a stated page size, the one asked for, or page
// 1's when it brought more). Once the count is known a few pages are
// fetched at once; they are handed on in page order, and a failed page
// fails the run after the pages before it.
//
// A run ends well only when every page was read whole and it has shown that
// its list is the server's list as the run ends. A page fails the run (the
// pages before it stay, to resume from) when its answer cannot be read, when
// it is a bare list after the first page, when it holds more than
// max_per_page listings or an entry that is no record, when it carries an
// `error`, when it holds no listings though promised (every page but the one
// page of an account without listings), when it holds fewer entries than the
// page size while pages follow, and when it brings entries but none the list
// did not hold while the server's count stands (see below). The page size is
// the one stated, else the one asked for, or the distinct listings of page 1
// when it brought more.
//
// The pages are read one after another while the seller's account lives on:
// listings come on top, listings end, and a server may list one listing
// twice. What the run holds is proved at its end, for any run of more than
// one page:
//   - page 1 is read again: listings on it the run does not hold, above all
//     it does hold, are new on top and are taken in (up to a page less one,
//     199 listings); below them it holds the run's first listings in order;
//   - what the server counts now (its total, or in the shape without one its
//     page count and last page, read again at the end and once right after
//     page 1 before any other page) is what it counted as the run began plus
//     the listings new on top: a listing that ended, or one that came
//     elsewhere than on top, may have moved another past the pages read;
//   - the listings held, with the new ones, fill every place the server
//     counts but those of a listing it holds twice. A page's places are the
//     page size; what it shows beyond them, and its leading entries that the
//     page before ended with (pages that overlap by design, or a listing new
//     on top that pushed one read onto it), take no place. A listing shown
//     again elsewhere takes one when both pages, read again, still show it.
// A run that cannot show this reads the account again from page 1, at most
// kSyncReadings times in all, and then fails as Kind::Changed; so does a page
// that states another page size than before, a page that brings more
// listings not read before than a page holds, and listings that do not add
// up to the server's count while nothing moved (all in page order: the pages
// before stay). A page that brings only listings read before, while the
// server's count moved, is listings new on top that pushed the rest past it:
// the account is read again too.
//
// Some readings show that the server does not keep to its pages, and then
// the count proves nothing about which listing stands where: a page shows a
// listing beyond its size (the next page's first, a listing of another page
// again, a listing pinned on top of every page; page 1 holding more than
// asked for without a page size stated is one too), a later page is longer
// than a page size while listings came on top (pages that overlap by design
// look the same then), or listings pushed past a page read were taken in
// from pages read again. Such a reading is stored only once the account,
// read again, gives the same list (listings new on top since the reading
// before above it); its listings must still each have a place the server
// counts, and, while nothing came on top, every place must be shown on a
// page, else the account is read again. A listing shown beyond a page's
// size is skipped where it repeats and taken where it is new.
//
// A refresh (setup.whole) never replaces the whole list by one that lacks a
// listing of it the server still holds: each listing it would drop must be
// shown ended (the listing details answer `ok` false), asked one request
// each while they are no more than the pages of the account and two; and a
// listing new since that list standing below one of it shows a server that
// does not keep its list newest first. Otherwise, too, the reading is stored
// only once a reading again gives the same list.
//
// A resumed run starts from what its stopped run knew (the seed, its page
// count, total and page size) and proves the seed still stands before it
// keeps it: the seed is as many whole pages as were read, page 1 and the
// last page read hold the same listings as then (a listing new on top shows
// on page 1; one gone from the pages read pulls an unread one onto the last
// of them), and nothing the server states differs from then. Where any of
// this fails, and where the account moves under the resumed run (its proof
// takes in no new listing), it reads the account again from page 1 without
// the seed (started_over). At max_listings or max_bytes the run stops as
// capped, as it does at the page limit, also before its first page. Throws
// ListingsSyncError.
SyncOutcome _fetch_all_listings(api::HttpPool& http, const SyncSetup& setup,
                                const std::function<void(const SyncPage&)>& on_page);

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
    std::optional<CacheSave> m_last_page;  // the run's newest page as saved
};

}  // namespace qv::manager
