#pragma once
// What a listings sync proves, apart from how it asks: the answers a run got
// (each page read, in page order, with what it states; the pages read again;
// the listing details asked; what was stored before) go in, and out comes
// what the run does next: hand in the next page, read some pages again, ask
// the details of some listings, read the account again, or end (the list is
// whole; the listings changed; a page failed the run). No request is sent
// here: the run (listings_sync.h) sends them and hands the answers in, and
// tests hand in answers of their own.

#include <QString>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/record.h"
#include "manager/listings_cache.h"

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
    const std::atomic<bool>* cancel = nullptr;  // set: the run stops, and every request it has on its way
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
    // A refresh: the whole list it would replace (empty for a first sync).
    ListingsPtr whole = no_listings();
    // Where the server tells of one listing (server base +
    // "/web/listing_details"; empty: it is not asked). Every details request
    // of a run shares one time, details_ms from the first one.
    std::string details_url;
    long details_ms = 30000;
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
// The authorization failure's box: its title and text.
inline constexpr const char* kNotAuthorizedTitle = "Not authorized";
extern const char* const kNotAuthorizedText;

// One page's answer as the sync reads it. Every listings answer is read here
// and nowhere else, so what counts as unreadable is decided in one place.
struct PageBody {
    enum class Shape { Object, List, Unreadable };
    Shape shape = Shape::Unreadable;
    Record doc;             // the whole answer (its listings under "items" for an object)
    bool too_many = false;  // more than max_per_page listings: those past it were not kept
};
PageBody read_page_body(const std::string& body, int max_per_page);

// A listing as a page brought it.
struct TakenEntry {
    std::string id;  // as the table reads it (item_id, else ItemID, else id); empty without one
    Listing record;
};

// One answer to a page request, read: what it states and the listings it
// brought, in its order.
struct PageAnswer {
    long status = 0;
    std::string error_body;  // for a status of 400 or above
    PageBody::Shape shape = PageBody::Shape::Unreadable;
    bool too_many = false;
    bool not_records = false;  // an entry that is no record (a number, a text, null)
    int stated_pages = 0;      // what the page says, 0 when it says nothing
    long long stated_total = -1;
    int stated_per_page = 0;
    std::string error;         // the page's own `error` member, when it says one
    qint64 body_bytes = 0;
    qsizetype brought = 0;
    std::vector<TakenEntry> entries;
};
// The answer with that status and body (the body is let go of once read).
PageAnswer read_page_answer(long status, std::string body, int max_per_page);
// A page of listings as a server would send it, read (tests, and answers
// made up of records already held).
PageAnswer page_of(const Listings& records, int total_pages = 0, long long total = -1, int per_page = 0);

// What the listing details say of one listing: `ok` true that the server
// holds it, `ok` false that it holds no such listing (it ended); anything
// else (a failed request, an error status, an answer without `ok`) neither.
enum class Presence { Held, Ended, Unknown };
Presence read_details_answer(long status, const std::string& body);
// The largest details answer read: a listing's record with its description
// (at most 500,000 characters), item specifics, variations and picture
// addresses. Only its `ok` is kept.
inline constexpr std::size_t kMaxDetailsAnswerBytes = std::size_t(4) << 20;
// Whether an answer says the server has no listing details route at all (a
// 404, 405 or 501 without `ok`), rather than something of one listing.
bool details_route_missing(long status, const std::string& body);

// What a run saw of each listing: every listing an answer showed (a page,
// read in the run or again, or the details), and those the details showed
// ended after it was last shown.
struct SyncTrace {
    std::unordered_set<std::string> live;
    std::unordered_set<std::string> ended;
};

// What the run does next.
struct SyncStep {
    enum class Kind {
        Page,  // hand in `page`, the next page in order
        Read,  // read `pages` (again), at once, and hand them in together
        Ask,   // ask the details of `ask`, and hand the answers in, in that order
        Done,  // the run ends with `outcome`
        Failed,  // the run fails with `error`
    };
    Kind kind = Kind::Page;
    int page = 0;
    int ahead = 0;        // Page: the pages up to this one may be asked for already
    bool afresh = false;  // Page: the account is read again from page 1; pages asked for ahead are dropped
    std::vector<int> pages;
    std::vector<Listing> ask;
    // Pages to hand on (to the cache and the table) before the step is taken.
    std::vector<SyncPage> hand;
    SyncOutcome outcome;
    std::optional<ListingsSyncError> error;
};

// The deciding of one run (see the .cpp for what it proves). Answers go in
// as the last step asked for them; every call returns the next step.
class SyncProof {
public:
    // `setup` stays alive and unchanged while the proof lives.
    explicit SyncProof(const SyncSetup& setup);
    ~SyncProof();
    SyncProof(const SyncProof&) = delete;
    SyncProof& operator=(const SyncProof&) = delete;

    SyncStep start();
    SyncStep page(PageAnswer answer);
    SyncStep read(std::map<int, PageAnswer> answers);
    SyncStep details(const std::vector<Presence>& answers);

    // The list as it stands (for a run that stops), the last page handed in
    // and the page count then.
    ListingsPtr list() const;
    int last_page() const;
    int total_pages() const;
    SyncTrace trace() const;

    struct State;

private:
    std::unique_ptr<State> m;
};

}  // namespace qv::manager
