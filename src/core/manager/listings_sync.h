#pragma once
// The listings sync: every listing of the account, page by page, from the
// server's listings endpoint. Runs on a background thread; each page is
// handed to a callback as the whole list so far (shared, never copied
// record by record), and a run can be told to stop between pages.

#include <QString>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>

#include "manager/listings_cache.h"

namespace qv::api {
class HttpPool;
}

namespace qv::manager {

inline constexpr int kListingsPerPage = 200;
// The sync reads at most this many pages (20,000 listings).
inline constexpr int kMaxListingPages = 100;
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

// What a run needs, taken on the UI thread when it starts.
struct SyncSetup {
    std::string url;        // server base + "/web/listings"
    std::string site;       // "" for every site; "UK" for the British one
    int start_page = 1;
    ListingsPtr seed = no_listings();  // the records of the stopped run being resumed
    const std::atomic<bool>* cancel = nullptr;  // set: stop before the next page
    int max_per_page = kMaxListingsPerPage;
    size_t max_listings = kMaxListingsPerAccount;
    long timeout_ms = 60000;  // each page's time-out (silence once connected)
};

struct SyncPage {
    ListingsPtr items;
    int page = 0;
    int total_pages = 0;
    bool complete = false;  // page >= total_pages, and nothing left out
    bool capped = false;    // the last page read, with more on the server (page or listing limit)
};

struct SyncOutcome {
    ListingsPtr items = no_listings();
    int page = 0;         // the last page read
    int total_pages = 0;
    bool capped = false;
    bool cancelled = false;
};

// A run that failed; the kind comes from how the request failed (the HTTP
// status, or no answer at all), never from digits in the answer's text.
class ListingsSyncError : public std::runtime_error {
public:
    // AnswerLimit: connected, but the answer broke a limit of the request
    // (size, silence, speed); the text names it.
    enum class Kind { Connect, AnswerLimit, Auth, Rejected, Unreadable, Other };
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

// Fetches pages from setup.start_page on: a page of a resumed run skips
// records whose item_id the list holds already; the first page answered as a
// bare list is taken whole as the only page. Once the page count is known a
// few pages are fetched at once; they are handed on in page order, and a
// failed page fails the run after the pages before it. A page is failed too
// when its answer cannot be read, when it is a bare list after the first
// page, when it holds more than max_per_page listings, and when it is empty
// while the page count says more pages follow: a run ends well only when
// every page was read. At max_listings the run stops as capped. Throws
// ListingsSyncError.
SyncOutcome _fetch_all_listings(api::HttpPool& http, const SyncSetup& setup,
                                const std::function<void(const SyncPage&)>& on_page);

}  // namespace qv::manager
