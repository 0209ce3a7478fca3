#pragma once
// What a listings sync proves, apart from how it asks: the proof asks its
// answers of a source (each page of a reading in page order, pages read
// again, the listing details) and ends the run: the list is whole, some
// listings could not be checked and are kept, the listings changed, a page
// failed the run, or the run was stopped. Every answer goes into the run's
// ledger (sync_ledger.h), whose verdict decides what a reading's list may
// leave out. No request is sent here: the run (listings_sync.h) sends them,
// and tests answer from accounts of their own.

#include <QString>
#include <atomic>
#include <cstddef>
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
#include "manager/sync_ledger.h"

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
    // A refresh: the whole list it would replace (empty for a first sync),
    // and the listings that list kept unchecked, as it names them (a listing
    // the server called not found in its own words then is left out when
    // this run hears the same).
    ListingsPtr whole = no_listings();
    NotCheckedPtr kept_before = none_unchecked();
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
    // The run's list, every page read whole, holding this many listings no
    // answer showed ended though the server no longer lists them (their
    // details could not be asked or said nothing): stored, not as complete.
    std::size_t unchecked = 0;
    NotCheckedPtr not_checked = none_unchecked();  // which they are, and why
    // The listings the run left out on the server's words heard again.
    NotCheckedPtr left_out = none_unchecked();
};

struct SyncOutcome {
    ListingsPtr items = no_listings();
    int page = 0;         // the last page read
    int total_pages = 0;
    bool capped = false;
    bool cancelled = false;
    bool started_over = false;  // a resume whose stored pages no longer stood read every page again
    std::size_t unchecked = 0;  // listings kept that no answer showed ended (see SyncPage)
    NotCheckedPtr not_checked = none_unchecked();
    NotCheckedPtr left_out = none_unchecked();
};

// A run that failed; the kind comes from how the request failed (the HTTP
// status, or no answer at all), never from digits in the answer's text.
class ListingsSyncError : public std::runtime_error {
public:
    // AnswerLimit: connected, but the answer broke a limit of the request
    // (size, silence, speed); the text names it. Changed: the listings moved
    // on the server while they were read (listings_changed_text).
    // Contradicts: one answer says two things that cannot both hold (the
    // one page of an account counting more listings than it holds), which
    // no sync again mends; the text says what.
    enum class Kind { Connect, AnswerLimit, Auth, Rejected, Unreadable, Changed, Contradicts, Other };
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
    // The request failed without an answer to read (it did not connect, or
    // broke a limit): the run fails so.
    std::optional<ListingsSyncError> failure;
};
// The answer with that status and body (the body is let go of once read).
PageAnswer read_page_answer(long status, std::string body, int max_per_page);
// A page of listings as a server would send it, read (tests, and answers
// made up of records already held).
PageAnswer page_of(const Listings& records, int total_pages = 0, long long total = -1, int per_page = 0);

// The largest details answer read: a listing's record with its description
// (at most 500,000 characters), item specifics, variations and picture
// addresses. A sync reads only the members that judge it
// (read_listing_details, details_answer.h).
inline constexpr std::size_t kMaxDetailsAnswerBytes = std::size_t(4) << 20;
// Whether an answer (its status, and what the reader made of it) says the
// server has no listing details route at all (a 404, 405 or 501 without
// `ok`), rather than something of one listing.
bool details_route_missing(long status, const DetailsAnswer& answer);

// What a run saw of each listing: every listing an answer showed live (a
// page, read in the run or again, or the details), those an answer showed
// ended after they were last shown live, and those the run kept in its list
// without proof.
struct SyncTrace {
    std::unordered_set<std::string> live;
    std::unordered_set<std::string> ended;
    std::unordered_set<std::string> kept;
};

// Where the proof gets its answers: the run asks the server, tests answer
// from accounts of their own. Each call returns once its answers are in;
// nothing once the run is stopped.
class SyncAnswers {
public:
    virtual ~SyncAnswers() = default;
    // The next page of a reading, in page order; the pages after it up to
    // `ahead` may be asked for already. `afresh`: the account is read again
    // from page 1, and pages asked for ahead before are not used.
    virtual std::optional<PageAnswer> next_page(int page, int ahead, bool afresh) = 0;
    // These pages (again), asked for at once.
    virtual std::optional<std::map<int, PageAnswer>> pages(const std::vector<int>& pages) = 0;
    // The details of these listings, one answer each, in their order.
    virtual std::optional<std::vector<DetailsSaid>> details(const std::vector<Listing>& listings) = 0;
    // The list so far, to the cache and the table: after each page, and the
    // list the run ends with.
    virtual void hand_on(const SyncPage& page) = 0;
};

// How a run ended: its outcome (cancelled for a stopped run), or the error
// it failed with.
struct SyncResult {
    SyncOutcome outcome;
    std::optional<ListingsSyncError> error;
};

// One run's proof (see the .cpp for what it proves).
class SyncProof {
public:
    // `setup` stays alive and unchanged while the proof lives.
    explicit SyncProof(const SyncSetup& setup);
    ~SyncProof();
    SyncProof(const SyncProof&) = delete;
    SyncProof& operator=(const SyncProof&) = delete;

    // The run, from its first page to its end.
    SyncResult run(SyncAnswers& answers);
    // What the run saw.
    const SyncLedger& ledger() const;
    SyncTrace trace() const;

    struct State;

private:
    std::unique_ptr<State> m;
};

}  // namespace qv::manager
