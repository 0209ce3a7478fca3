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
};

struct SyncPage {
    ListingsPtr items;
    int page = 0;
    int total_pages = 0;
    bool complete = false;  // page >= total_pages
    bool capped = false;    // the last page read, with more on the server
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
    enum class Kind { Connect, Auth, Rejected, Other };
    ListingsSyncError(Kind kind, long status, const std::string& text)
        : std::runtime_error(text), kind(kind), status(status) {}
    Kind kind;
    long status;  // 0 without an answer
};

// The message the seller reads for a failed run.
QString sync_failure_message(const ListingsSyncError& e);
// The authorization failure's box: its title and text.
inline constexpr const char* kNotAuthorizedTitle = "Not authorized";
extern const char* const kNotAuthorizedText;

// Fetches pages from setup.start_page on: a page of a resumed run skips
// records whose item_id the list holds already; a page answered as a bare
// list is taken whole as the only page. Once the page count is known a few
// pages are fetched at once; they are handed on in page order, and a failed
// page fails the run after the pages before it. Throws ListingsSyncError.
SyncOutcome _fetch_all_listings(api::HttpPool& http, const SyncSetup& setup,
                                const std::function<void(const SyncPage&)>& on_page);

}  // namespace qv::manager
