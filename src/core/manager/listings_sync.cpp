#include "manager/listings_sync.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <deque>
#include <future>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "base/json_file.h"
#include "base/json_reader.h"
#include "manager/online_rows.h"
#include "server/http_client.h"
#include "server/http_pool.h"
#include "server/server_client.h"

namespace qv::manager {

const char* const kNotAuthorizedText =
    "The server did not authorize this request.\n\nPlease sign in to your eBay account again.";

QString sync_failure_message(const ListingsSyncError& e) {
    switch (e.kind) {
        case ListingsSyncError::Kind::Connect:
            return QStringLiteral("Cannot connect to the server.\n\nMake sure the server is running and you are logged in.");
        case ListingsSyncError::Kind::AnswerLimit:
            return QStringLiteral("The listings could not be loaded.\n\n") + QString::fromStdString(e.what());
        case ListingsSyncError::Kind::Auth:
            return QString::fromUtf8(kNotAuthorizedText);
        case ListingsSyncError::Kind::Rejected:
            return QStringLiteral("The server rejected the request. Please try again or contact support.");
        case ListingsSyncError::Kind::Unreadable:
            return QString::fromUtf8(kUnreadableAnswer);
        case ListingsSyncError::Kind::Changed:
            return QString::fromStdString(e.what());
        case ListingsSyncError::Kind::Other:
            break;
    }
    return QStringLiteral("Something went wrong while loading listings:\n") + QString::fromStdString(e.what());
}

namespace {

// Counts the listings while the answer is read: past the limit the reading
// stops, so a page of millions of tiny records never exists in memory, and a
// page within it costs no more than a plain read.
struct ListingCounter {
    size_t limit;
    size_t seen = 0;
    bool too_many = false;
    bool root_list = false;   // the answer is a bare list
    bool in_items = false;    // the member being read is the answer's "items"
    JsonTake on_key(int depth, const std::string& key) {
        if (depth == 1) in_items = key == "items";
        return JsonTake::Keep;
    }
    JsonTake on_entry(int depth) {
        if (depth == 1) root_list = true;
        const bool listing = root_list ? depth == 1 : depth == 2 && in_items;
        if (listing && ++seen > limit) {
            too_many = true;
            return JsonTake::Stop;
        }
        return JsonTake::Keep;
    }
};

}  // namespace

PageBody read_page_body(const std::string& body, int max_per_page) {
    PageBody out;
    ListingCounter counter{static_cast<size_t>(std::max(0, max_per_page))};
    JsonRefusal refusal;
    out.doc = parse_outside_json_with(body, kMaxAnswerDepth, counter, &refusal);
    if (counter.too_many) {
        out.too_many = true;
        return out;
    }
    if (refusal.too_deep) std::fprintf(stderr, "[listings] a page was refused: %s\n", refusal.why.c_str());
    if (out.doc.is_object()) {
        const Record* items = find(out.doc, "items");
        // An object without a list of listings is no page of them (an error
        // page, a proxy's notice): it is not read as an empty one.
        out.shape = items && items->is_array() ? PageBody::Shape::Object : PageBody::Shape::Unreadable;
    } else if (out.doc.is_array()) {
        out.shape = PageBody::Shape::List;
    }
    return out;
}

namespace {

// A whole number the server stated for `key`, read without trusting its size
// (a count beyond any account is held at a billion); nothing when the field
// is missing, null, not a number or below `least`.
std::optional<long long> stated_count(const Record& doc, const char* key, double least) {
    const std::optional<double> v = number(doc, key);
    if (!v || !std::isfinite(*v) || *v < least) return std::nullopt;
    return static_cast<long long>(std::min(*v, 1e9));
}

// A listing as the sync keeps it.
struct TakenEntry {
    std::string id;  // as the table reads it; empty without one
    Listing record;
};

// A record takes at most this many times the bytes it came in once written
// to the cache file: writing drops blanks and shortens escapes, and only a
// number in exponent form grows ("9e15" is written "9000000000000000.0").
constexpr qint64 kWrittenPerReadByte = 5;

// One page as it came: its records already read and wrapped, so pages are
// read on the threads that fetched them, several at a time.
struct FetchedPage {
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

std::string entry_id(const Record& entry) { return listing_item_id(entry).toStdString(); }

// What an answer's `error` member says, empty when it says nothing (missing,
// null, false, blank): a server that could not read the listings may still
// answer 200, with or without an empty list beside it.
std::string error_member(const Record& doc) {
    const Record* e = find(doc, "error");
    if (!e || e->is_null() || (e->is_boolean() && !e->get<bool>()) || is_blank(*e)) return {};
    QString text = e->is_string() ? to_text(*e).trimmed() : QString();
    if (text.isEmpty() && e->is_object()) text = first_text(*e, {"message", "detail", "error", "msg"});
    if (text.isEmpty()) text = QString::fromStdString(e->dump(-1, ' ', false, Record::error_handler_t::replace));
    constexpr int kMost = 300;
    if (text.size() > kMost) text = text.left(kMost - 1) + QChar(0x2026);
    return text.toStdString();
}

FetchedPage fetch_page(api::HttpPool& http, const SyncSetup& setup, int page) {
    api::HttpRequest req = api::HttpRequest::get(setup.url,
                                                 {{"status", "All"},
                                                  {"site", setup.site},
                                                  {"sort", "newest"},
                                                  {"per_page", std::to_string(kListingsPerPage)},
                                                  {"q", ""},
                                                  {"page", std::to_string(page)}},
                                                 setup.timeout_ms);
    req.connect_timeout_ms = 5000;
    api::add_client_identity(req);
    api::HttpResponse r;
    try {
        r = http.send(req);
    } catch (const api::TransportError& e) {
        // A server that answered too much, too slowly, not at all or half once
        // connected is running: the seller is told what broke off.
        throw ListingsSyncError(
            e.server_reached() ? ListingsSyncError::Kind::AnswerLimit : ListingsSyncError::Kind::Connect, 0, e.what());
    }
    FetchedPage out;
    out.status = r.status;
    if (r.status >= 400) {
        out.error_body = std::move(r.body);
        return out;
    }
    PageBody body = read_page_body(r.body, setup.max_per_page);
    out.body_bytes = static_cast<qint64>(r.body.size());
    r.body.clear();
    out.shape = body.shape;
    out.too_many = body.too_many;
    Record* list = nullptr;
    if (body.shape == PageBody::Shape::Object) {
        out.stated_pages = static_cast<int>(stated_count(body.doc, "total_pages", 1).value_or(0));
        out.stated_total = stated_count(body.doc, "total_entries", 0).value_or(-1);
        out.stated_per_page = static_cast<int>(stated_count(body.doc, "per_page", 1).value_or(0));
        out.error = error_member(body.doc);
        list = &body.doc["items"];
    } else if (body.shape == PageBody::Shape::List) {
        list = &body.doc;
    }
    if (list && !out.too_many) {
        out.brought = static_cast<qsizetype>(list->size());
        for (const Record& entry : *list) {
            if (!entry.is_object()) {
                out.not_records = true;
                return out;
            }
        }
        out.entries.reserve(list->size());
        for (Record& entry : *list) {
            TakenEntry e;
            e.id = entry_id(entry);
            e.record = std::make_shared<const Record>(std::move(entry));
            out.entries.push_back(std::move(e));
        }
    }
    return out;
}

// What the server says of one listing a refresh would drop.
enum class Presence { Held, Ended, Unknown };

// Asks the listing details of one listing: `ok` false is the server's word
// that it holds no such listing; `ok` true that it does. Anything else (a
// failed request, an error status, an answer without `ok`) says neither.
Presence listing_presence(api::HttpPool& http, const SyncSetup& setup, const Record& listing) {
    QString site = first_text(listing, {"site", "Site"});
    if (site.isEmpty()) site = QString::fromStdString(setup.site);
    api::HttpRequest req = api::HttpRequest::get(
        setup.details_url, {{"item_id", entry_id(listing)}, {"site", site.toStdString()}}, setup.timeout_ms);
    req.connect_timeout_ms = 5000;
    api::add_client_identity(req);
    api::HttpResponse r;
    try {
        r = http.send(req);
    } catch (const api::TransportError&) {
        return Presence::Unknown;
    }
    if (r.status >= 400) return Presence::Unknown;
    const Record doc = parse_outside_json(r.body, kMaxAnswerDepth);
    const Record* ok = doc.is_object() ? find(doc, "ok") : nullptr;
    if (!ok || !ok->is_boolean()) return Presence::Unknown;
    return ok->get<bool>() ? Presence::Held : Presence::Ended;
}

// The ids of a list, in its order.
std::vector<std::string> ids_in(const Listings& items) {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const Listing& r : items) out.push_back(entry_id(*r));
    return out;
}

// Whether a reading gives the list a reading before it gave: the same
// listings in the same order, below any that came on top since.
bool same_list(const std::vector<std::string>& before, const Listings& now) {
    const std::unordered_set<std::string> had(before.begin(), before.end());
    size_t top = 0;
    while (top < now.size()) {
        const std::string id = entry_id(*now[top]);
        if (id.empty() || had.count(id)) break;
        ++top;
    }
    if (now.size() - top != before.size()) return false;
    for (size_t i = 0; i < before.size(); ++i)
        if (entry_id(*now[top + i]) != before[i]) return false;
    return true;
}

// A resumed run's pages contradict its seed: the run starts again from page 1.
struct SeedOutdated {};

// The account moved under a run from page 1 in a way that a read of every
// page again may no longer meet: a listing ended, more came on top than the
// proof can take in, a listing moved. The run reads the account once more.
struct ListMoved {
    std::string why;
};

// What a resumed run knows of the run it resumes (nothing for a run from page 1).
struct Known {
    int pages = 0;
    long long total = -1;
    int per_page = 0;
};

// How one page of a run came out, for the proof at the run's end.
struct PageTally {
    int page = 0;
    size_t entries = 0;
    size_t overlap = 0;        // leading entries that were the page before's last ones
    size_t repeats = 0;        // entries of listings the list held already (the overlap among them)
    bool follows = false;      // the page before was read by this run (its overlap is measured)
    long long stated_total = -1;
    std::vector<std::string> lead;  // the ids of that overlap
    std::vector<std::string> own;   // the ids past it
};

// A listing a page showed again away from its start, while another page
// showed it first: the server's list holding it twice, or a listing that
// moved between the two reads. Both pages read again tell which.
struct SeenTwice {
    std::string id;
    int first = 0;
    int again = 0;
};

// What the server counts: its total, or in the shape without one its page
// count and the entries of its last page (the pages before it full).
struct ServerCount {
    long long total = -1;
    int pages = 0;
    long long last = 0;
    long long value(int per_page) const {
        return total >= 0 ? total : static_cast<long long>(pages - 1) * per_page + last;
    }
};

// One run of the sync over its pages, with the list it builds.
//
// What a run stores as whole is proved at its end (see the header). The
// listings were read over a while, each page at its own moment, so pages
// alone cannot show that no listing slipped between two of them: the proof
// compares what the server counted when the run began with what it counts at
// its end and with the listings new on top, and what the run holds with what
// the server counts, leaving out what a page showed twice:
//   - the leading entries of a page that were the last ones of the page
//     before (pages that overlap by design, and a listing new on top pushing
//     a listing read onto the next page),
//   - entries beyond the page size (a listing shown once more on top of a
//     full page), and
//   - a listing the server's list holds twice, which takes a place in its
//     count (confirmed by reading both pages that showed it again).
// The count is the stated total, or, in the shape without one, the page
// count and the last page's length: then the last page is read once right
// after page 1, before any other, and again at the end.
class PageRun {
public:
    PageRun(api::HttpPool& http, const SyncSetup& setup, const std::function<void(const SyncPage&)>& on_page)
        : m_http(http), m_setup(setup), m_on_page(on_page) {}

    size_t handed() const { return m_handed; }
    // The last reading ended whole at its last page, which waits to be handed
    // on until it is known whether the list it holds is stored as complete.
    bool waiting() const { return m_waiting; }
    // That reading showed by itself that its list is the server's list; else
    // only a reading again that gives the same list shows it.
    bool sure() const { return m_sure; }
    // That reading, a refresh, keeps what the server holds of the whole list
    // it replaces (see keeps_whole_list).
    bool keeps_what_the_server_holds() { return keeps_whole_list(); }
    // Hands on that last page.
    void hand_on_last(bool complete) {
        m_waiting = false;
        hand_on(m_last_page, m_last_count, complete, false);
    }

    // The pages from `first` on, after `seed`; throws SeedOutdated for a
    // resumed run whose pages contradict the seed, ListMoved for a run from
    // page 1 that could not prove its list whole.
    SyncOutcome run(int first, const Listings& seed, const Known& known) {
        start(seed, known);
        m_resumed = first > 1 && !seed.empty();
        SyncOutcome out;
        if (first > kMaxListingPages) {
            // Stopped at the page limit by an earlier run: nothing is left to read.
            out.page = first - 1;
            out.total_pages = std::max(known.pages, first);
            out.capped = true;
            out.items = m_items;
            return out;
        }
        m_next = first;
        if (first == 1 && m_first_page) {
            // Page 1 as a read a moment ago left it (a resume's check, or the
            // proof of the run before): read again, it would say the same.
            std::promise<FetchedPage> ready;
            ready.set_value(std::move(*m_first_page));
            m_ahead.push_back(ready.get_future());
            m_next = 2;
        }
        m_first_page.reset();
        try {
            if (m_resumed) check_seed(first);
            for (int page = first; page <= kMaxListingPages; ++page) {
                if (stopped()) {
                    out.cancelled = true;
                    break;
                }
                fetch_ahead(page);
                FetchedPage f = m_ahead.front().get();
                m_ahead.pop_front();
                check_answer(f, page);
                out.page = page;
                if (f.shape == PageBody::Shape::List) {
                    // A bare list is the whole account, taken as it came.
                    const bool whole = take(f.entries, false, f.body_bytes * kWrittenPerReadByte).second;
                    out.total_pages = page;
                    out.capped = !whole;
                    hand_on(page, page, whole, !whole);
                    break;
                }
                note_statements(f, page, first);
                if (page == 1 && first == 1) count_at_start(f);
                const int count = page_count();
                out.total_pages = count;
                // A page past the last one the server now counts: listings ended meanwhile.
                if (page > count)
                    moved(page, "the server now counts " + std::to_string(count) + " pages, this is page " +
                                    std::to_string(page));
                const bool last = page >= count;
                if (!f.error.empty()) page_error(f, page, count);
                // Every page up to the count is promised; only an account
                // without listings answers its one page empty.
                const bool promised = page > 1 || count > 1 || m_total > 0;
                if (f.brought == 0 && promised)
                    throw ListingsSyncError(ListingsSyncError::Kind::Other, f.status,
                                            "Page " + std::to_string(page) + " of " + std::to_string(count) +
                                                " came back without listings.");
                // A page that is not the last is full: one cut short by the
                // server or a proxy would leave its listings out for good.
                // (A page size taken from page 1 counts listings it showed
                // beyond its size too: a later page that holds what was
                // asked for and fewer than that, or just what was asked for
                // past the listings it shares with the page before, shows
                // the size.)
                const size_t overlap = overlap_with_page_before(f);
                const long long own = f.brought - static_cast<long long>(overlap);
                const bool asked_size =
                    (f.brought >= kListingsPerPage && f.brought < m_per_page) || own == kListingsPerPage;
                if (!last && asked_size && m_per_page_stated == 0 && page > 1 && m_per_page > kListingsPerPage)
                    m_per_page = kListingsPerPage;
                if (!last && f.brought < m_per_page) unreadable(page, "it is short of the page size");
                if (!last) fetch_ahead(std::min(count, kMaxListingPages));
                std::vector<std::string> ids;
                ids.reserve(f.entries.size());
                for (const TakenEntry& e : f.entries) ids.push_back(e.id);
                const auto [added, whole] = take(f.entries, true, f.body_bytes * kWrittenPerReadByte, page);
                // Listings the list holds already, and nothing else: while the
                // server's count moved, listings new on top pushed what was
                // read past this page, and the account is read again;
                // otherwise a server (or a cache in front of it) that answers
                // another page than the one asked for.
                if (whole && f.brought > 0 && added == 0) {
                    if (m_resumed) throw SeedOutdated{};
                    if (m_moved) moved(page, "it holds no listing not read before, and the server's count moved");
                    unreadable(page, "it holds no listing not read before");
                }
                // A listing read before is skipped wherever it stands. A page
                // that brings more new listings than a page holds (a server
                // that cut its pages anew, or one that lost its overlap with
                // the page before) is left to the proof: the listings the
                // run holds must fill the server's count.
                if (whole) tally(page, ids, overlap, static_cast<size_t>(f.brought) - added, f.stated_total);
                m_page_before = std::move(ids);
                out.capped = !whole || (!last && page == kMaxListingPages);
                if (last && !out.capped) {
                    // Handed on once it is known whether it completes the run.
                    m_sure = prove(page, count, first);
                    m_last_page = page;
                    m_last_count = count;
                    m_waiting = true;
                    break;
                }
                hand_on(page, count, false, out.capped);
                if (out.capped) break;
            }
        } catch (...) {
            drop_ahead();
            throw;
        }
        drop_ahead();
        out.items = m_items;
        return out;
    }

private:
    // The list starts as the seed, each id once.
    void start(const Listings& seed, const Known& known) {
        m_items = std::make_shared<Listings>();
        m_items->reserve(seed.size());
        m_seen.clear();
        m_page_of.clear();
        m_bytes = 0;
        m_bytes_exact = true;
        m_pages = known.pages;
        m_total = known.total;
        m_per_page_stated = known.per_page;
        m_per_page = known.per_page > 0 ? std::min(known.per_page, m_setup.max_per_page) : kListingsPerPage;
        for (const Listing& r : seed) {
            if (!r) continue;
            const std::string id = entry_id(*r);
            if (!id.empty() && !m_seen.insert(id).second) continue;
            if (!id.empty()) m_page_of[id] = static_cast<int>(m_items->size() / static_cast<size_t>(m_per_page)) + 1;
            m_items->push_back(r);
            m_bytes += cached_record_bytes(*r);
        }
        m_seed_count = m_items->size();
        m_handed = m_items->size();
        m_page_before.clear();
        m_tallies.clear();
        m_twice.clear();
        m_count_at_start.reset();
        m_with_total = false;
        m_moved = false;
        m_waiting = false;
        m_sure = true;
    }

    // A resume keeps its seed only where it still stands (see the header):
    // the stored pages are whole, and page 1 and the last page stored, read
    // again, hold what they held. The count the proof starts from is read
    // first (the stated total of page 1, or the last page), the last page
    // stored after it, so a listing that ends in between shows on that page.
    // Throws SeedOutdated where they do not stand.
    void check_seed(int first) {
        const int kept = first - 1;
        if (m_items->size() != static_cast<size_t>(kept) * static_cast<size_t>(m_per_page))
            outdated(kept, "the stored " + std::to_string(m_items->size()) + " listings are not " +
                               std::to_string(kept) + " pages of " + std::to_string(m_per_page));
        auto fetch = [this](int page) {
            return std::async(std::launch::async, [this, page] { return fetch_page(m_http, m_setup, page); });
        };
        m_first_page = fetch(1).get();
        if (const std::string why = kept_page_differs(*m_first_page, 1); !why.empty()) outdated(1, why);
        m_with_total = m_first_page->stated_total >= 0;
        const int count = page_count();
        // Without a total the last page counts the listings.
        if (m_with_total) m_count_at_start = ServerCount{m_first_page->stated_total};
        else if (count > 1) m_count_at_start = last_page_count(fetch(count).get(), count);
        if (kept > 1) {
            FetchedPage f = fetch(kept).get();
            if (const std::string why = kept_page_differs(f, kept); !why.empty()) outdated(kept, why);
            m_page_before = ids_of(f);
        } else {
            m_page_before = ids_of(*m_first_page);
        }
        m_first_page.reset();
    }

    static std::vector<std::string> ids_of(const FetchedPage& f) {
        std::vector<std::string> out;
        out.reserve(f.entries.size());
        for (const TakenEntry& e : f.entries) out.push_back(e.id);
        return out;
    }

    // What the last page `count` says of the account's size in the shape
    // without a total: the pages before it full, and its own entries.
    // Nothing when it is not the last page any more or cannot be read.
    static std::optional<ServerCount> last_page_count(const FetchedPage& f, int count) {
        if (f.status >= 400 || f.shape != PageBody::Shape::Object || f.too_many || f.not_records || !f.error.empty())
            return std::nullopt;
        if (std::max(1, f.stated_pages) != count || f.brought == 0) return std::nullopt;
        return ServerCount{-1, count, static_cast<long long>(f.brought)};
    }

    // Page 1 of a run from page 1 was read: what the server counts now. In
    // the shape without a total the last page tells, read before any other
    // page, so that no page the run reads is older than that count, and page
    // 1 once more after it: the count stands for page 1 as read only while
    // page 1 still holds the same listings (none came on top in between).
    // With two pages the last page is the run's own page 2.
    // Where page 1 changed in between, page 1 as it is then starts the run,
    // and the count is read again (a few times at most).
    void count_at_start(FetchedPage& f) {
        m_with_total = f.stated_total >= 0;
        if (m_with_total) {
            m_count_at_start = ServerCount{f.stated_total};
            return;
        }
        for (int tries = 0; tries < 3; ++tries) {
            const int count = page_count();
            if (count <= 1) return;  // one page: the proof has nothing to add
            FetchedPage last = fetch_page(m_http, m_setup, count);
            FetchedPage again = fetch_page(m_http, m_setup, 1);
            if (ids_of(again) == ids_of(f)) {
                m_count_at_start = last_page_count(last, count);
                if (count == 2 && m_next == 2) {
                    std::promise<FetchedPage> ready;
                    ready.set_value(std::move(last));
                    m_ahead.push_back(ready.get_future());
                    m_next = 3;
                }
                return;
            }
            if (again.status >= 400 || again.shape != PageBody::Shape::Object || again.too_many || again.not_records ||
                !again.error.empty() || again.brought == 0)
                return;
            f = std::move(again);
            if (f.stated_pages > 0) m_pages = f.stated_pages;
            if (m_per_page_stated == 0) page_size_from_first(f);
        }
    }

    // How many leading entries of a page are the last entries of the page
    // before, in the same order (0 for the run's first page).
    size_t overlap_with_page_before(const FetchedPage& f) const {
        const std::vector<std::string>& before = m_page_before;
        const size_t most = std::min(before.size(), f.entries.size());
        for (size_t m = most; m > 0; --m) {
            bool same = true;
            for (size_t j = 0; j < m && same; ++j) {
                const std::string& id = f.entries[j].id;
                same = !id.empty() && id == before[before.size() - m + j];
            }
            if (same) return m;
        }
        return 0;
    }

    // Notes how a page came out; a listing it shows again away from its
    // start, first shown by another page, waits for the proof to tell a list
    // that holds it twice from one that moved.
    void tally(int page, const std::vector<std::string>& ids, size_t overlap, size_t repeats, long long stated_total) {
        PageTally t;
        t.page = page;
        t.entries = ids.size();
        t.overlap = overlap;
        t.repeats = repeats;
        t.follows = !m_page_before.empty();
        t.stated_total = stated_total;
        t.lead.assign(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(overlap));
        t.own.assign(ids.begin() + static_cast<std::ptrdiff_t>(overlap), ids.end());
        m_tallies.push_back(t);
        std::unordered_set<std::string> on_page;
        for (size_t j = 0; j < ids.size(); ++j) {
            const std::string& id = ids[j];
            if (id.empty() || !on_page.insert(id).second || j < overlap) continue;
            const auto it = m_page_of.find(id);
            if (it != m_page_of.end() && it->second != page) m_twice.push_back({id, it->second, page});
        }
    }

    // The overlap pages have by design: what a full page after the first
    // holds beyond the page size (a listing new on top pushes one read onto
    // the next page, but its places stay a page size), the least of them;
    // with no such page, the least a page showed of the page before.
    size_t design_overlap(int count) const {
        if (const std::optional<size_t> least = least_past_page_size(count)) return *least;
        std::optional<size_t> least;
        for (const PageTally& t : m_tallies)
            if (t.follows) least = std::min(least.value_or(t.overlap), t.overlap);
        return least.value_or(0);
    }

    // The least a full page after the first that is not the last holds past
    // the page size; nothing without such a page.
    std::optional<size_t> least_past_page_size(int count) const {
        std::optional<size_t> least;
        for (const PageTally& t : m_tallies)
            if (t.follows && t.page < count && t.entries >= static_cast<size_t>(m_per_page))
                least = std::min(least.value_or(t.entries - static_cast<size_t>(m_per_page)), t.entries - static_cast<size_t>(m_per_page));
        return least;
    }

    // The overlap pages have by design, for the proof of a run from page 1
    // during which listings came on top. A full page after the first that
    // is not the last holds a page size past the overlap, and on top of it
    // any listing it shows beyond its size: the least length past the page
    // size is the overlap or more. (The least a page starts with of the page
    // before tells nothing then: listings new on top between two pages read
    // out of order make the later one start with less.) Taken too large,
    // the overlap counts a listing shown beyond a page's size as one held
    // twice, which hides a listing pushed past a page read; so it stands
    // only where a page of that length shows no listing beyond its size:
    // each listing it holds past its start and before the listings the next
    // page starts with is shown once in the run, and those two stretches
    // hold no listing shown a third time (one beyond a page's size also
    // stands at its own place). Nothing when no page shows that.
    std::optional<size_t> overlap_after_pushes(int count) const {
        const std::optional<size_t> least = least_past_page_size(count);
        if (!least) return design_overlap(count);
        std::unordered_map<std::string, int> shown;
        for (const PageTally& t : m_tallies)
            for (const auto* part : {&t.lead, &t.own})
                for (const std::string& id : *part)
                    if (!id.empty()) ++shown[id];
        for (size_t j = 0; j < m_tallies.size(); ++j) {
            const PageTally& t = m_tallies[j];
            if (!t.follows || t.page >= count || t.entries != static_cast<size_t>(m_per_page) + *least) continue;
            const bool next_read = j + 1 < m_tallies.size() && m_tallies[j + 1].page == t.page + 1;
            const size_t tail = std::min(next_read ? m_tallies[j + 1].overlap : 0, std::min(*least, t.own.size()));
            bool plain = !std::any_of(t.lead.begin(), t.lead.end(), [&](const std::string& id) { return id.empty() || shown[id] > 2; });
            for (size_t i = 0; i < t.own.size() && plain; ++i) {
                const std::string& id = t.own[i];
                plain = !id.empty() && shown[id] <= (i + tail >= t.own.size() ? 2 : 1);
            }
            if (plain) return *least;
        }
        return std::nullopt;
    }

    // Entries that are a listing the server's list holds at a place of its
    // own a second time: the repeats of each page beyond its overlap and
    // beyond the entries past its size. `last_total` is what the last page
    // stated (-1: nothing, then its entries are its places).
    // (A listing shown beyond a page's size is shown again at its own place,
    // on that page or another, or was shown there before: each such entry
    // stands for one repeat, wherever it is.)
    long long listings_held_twice(size_t overlap, int count) const {
        long long repeats = 0;
        long long beyond = 0;
        for (const PageTally& t : m_tallies) {
            repeats += static_cast<long long>(t.repeats) - static_cast<long long>(t.overlap);
            beyond += beyond_places(t, overlap, count);
        }
        return std::max<long long>(0, repeats - beyond);
    }

    // The entries a page showed beyond its places: past the overlap by
    // design, a page holds a page size of places; the last one what the
    // server's total leaves it (without a total: every entry it holds).
    long long beyond_places(const PageTally& t, size_t overlap, int count) const {
        const long long design = t.follows ? static_cast<long long>(overlap) : 0;
        long long places = m_per_page;
        if (t.page >= count)
            places = t.stated_total >= 0 ? t.stated_total - static_cast<long long>(t.page - 1) * m_per_page
                                         : static_cast<long long>(t.entries) - design;
        return std::max<long long>(0, static_cast<long long>(t.entries) - design - places);
    }

    // Listings new on top during the run push every listing down. A page
    // answered before such a listing came, while the page before it was
    // answered after, misses what was pushed over that page's edge (pages
    // are read several at a time, and the server may answer them in any
    // order). Such a pair lies within the pages read at once after a page
    // that starts with more of the page before than by design: those pages
    // are read again, and a listing on them the run does not hold (and not
    // one new on top) is taken in before the listing it stands before.
    // Returns how many were taken in.
    long long mend_pages_after_pushes(size_t overlap, int count, const std::unordered_set<std::string>& on_top,
                                      std::map<int, FetchedPage>& read) {
        std::set<int> again;
        for (const PageTally& t : m_tallies) {
            if (!t.follows || t.overlap <= overlap) continue;
            for (int p = t.page + 1; p <= std::min(count, t.page + kPagesAhead); ++p) again.insert(p);
        }
        std::set<int> unread;
        for (int p : again)
            if (!read.count(p)) unread.insert(p);
        read_pages(unread, read);
        std::unordered_map<std::string, std::vector<Listing>> before;  // taken in before the listing of this id
        std::unordered_map<std::string, std::vector<Listing>> after;   // ... or after it, at a page's end
        long long taken = 0;
        std::unordered_set<std::string> mended;
        for (int p : again) {
            FetchedPage& f = read[p];
            if (f.status >= 400 || f.shape != PageBody::Shape::Object || f.not_records) continue;
            std::vector<Listing> waiting;
            std::string held_before;
            for (TakenEntry& e : f.entries) {
                if (e.id.empty() || mended.count(e.id)) continue;
                if (m_seen.count(e.id)) {
                    if (!waiting.empty()) {
                        auto& to = before[e.id];
                        to.insert(to.end(), waiting.begin(), waiting.end());
                        waiting.clear();
                    }
                    held_before = e.id;
                    continue;
                }
                if (on_top.count(e.id)) continue;
                mended.insert(e.id);
                waiting.push_back(e.record);
            }
            if (!waiting.empty() && !held_before.empty()) {
                auto& to = after[held_before];
                to.insert(to.end(), waiting.begin(), waiting.end());
            } else {
                for (const Listing& r : waiting) mended.erase(entry_id(*r));  // nowhere to stand: not taken
            }
        }
        for (const std::string& id : mended) {
            m_seen.insert(id);
            ++taken;
        }
        if (taken == 0) return 0;
        auto with = std::make_shared<Listings>();
        with->reserve(m_items->size() + static_cast<size_t>(taken));
        for (const Listing& r : *m_items) {
            const std::string id = entry_id(*r);
            if (auto it = before.find(id); it != before.end()) with->insert(with->end(), it->second.begin(), it->second.end());
            with->push_back(r);
            if (auto it = after.find(id); it != after.end()) with->insert(with->end(), it->second.begin(), it->second.end());
        }
        m_items = std::move(with);
        std::fprintf(stderr, "[listings] %lld listings pushed past a page read were taken in\n", taken);
        return taken;
    }

    // Whether a page of the reading shows a listing beyond its places. Page
    // 1 shares nothing with a page before: more than a page size is such a
    // listing (and more than asked for while no page size is stated: larger
    // pages than asked for look the same). While nothing came on top, a
    // later page holds its places past what it shares with the page before
    // by design, the least any of them shares (a listing shown beyond a
    // page's size at its end makes the next page share one more), and the
    // last page's places are what the server's total leaves it (without a
    // total, what it shows). Listings new on top push listings read onto the
    // next page: then only page 1 tells.
    bool shows_beyond_places(int count, size_t fresh) const {
        std::optional<size_t> shared;
        for (const PageTally& t : m_tallies)
            if (t.follows) shared = std::min(shared.value_or(t.overlap), t.overlap);
        for (const PageTally& t : m_tallies) {
            if (!t.follows) {
                if (t.page == 1 && (t.entries > static_cast<size_t>(m_per_page) ||
                                    (m_per_page_stated == 0 && t.entries > static_cast<size_t>(kListingsPerPage))))
                    return true;
                continue;
            }
            if (fresh > 0) continue;
            long long places = m_per_page;
            if (t.page >= count) {
                if (t.stated_total < 0) continue;
                places = t.stated_total - static_cast<long long>(t.page - 1) * m_per_page;
            }
            if (static_cast<long long>(t.entries) - static_cast<long long>(shared.value_or(0)) > places) return true;
        }
        return false;
    }

    // While listings came on top, a later page longer than a page size is
    // pages that overlap by design or a listing shown beyond its size, which
    // the reading alone cannot tell apart.
    bool longer_than_a_page() const {
        return std::any_of(m_tallies.begin(), m_tallies.end(), [this](const PageTally& t) {
            return t.follows && t.entries > static_cast<size_t>(m_per_page);
        });
    }

    // A reading whose pages show listings beyond their places is no proof of
    // where each listing stands, but what it holds must still fit what the
    // server counts: each listing has a place (`places`: the total, or the
    // page count and the last page's length), and while nothing came on top
    // every place was shown on a page (what the pages showed past what each
    // shares with the page before, and past the overlap the last page has).
    void fits_count(int page, int first, long long held, long long places, long long fresh, size_t last_overlap) {
        std::string why;
        if (held > places) {
            why = "the run holds " + std::to_string(held) + " listings, the server counts " + std::to_string(places);
        } else if (fresh == 0 && !m_moved) {
            long long shown = first > 1 ? static_cast<long long>(m_seed_count) : 0;
            for (const PageTally& t : m_tallies)
                shown += static_cast<long long>(t.entries) - static_cast<long long>(t.follows ? t.overlap : 0);
            const long long counted_places = m_with_total ? places : places - static_cast<long long>(last_overlap);
            if (shown < counted_places)
                why = "the pages showed " + std::to_string(shown) + " listings, the server counts " +
                      std::to_string(counted_places);
        }
        // Such a reading cannot tell a listing that moved from pages that do
        // not add up: the account is read again, and a server whose pages
        // never add up fails as changed once the readings are spent.
        if (!why.empty()) moved(page, why);
    }

    // The listings new on top, from page 1 read again, go on top, as the
    // server lists them.
    void take_in_on_top(FetchedPage& top, size_t fresh) {
        if (fresh == 0) return;
        if (m_resumed) throw SeedOutdated{};
        auto with_new = std::make_shared<Listings>();
        with_new->reserve(m_items->size() + fresh);
        for (size_t j = 0; j < fresh; ++j) {
            TakenEntry& e = top.entries[j];
            if (!m_seen.insert(e.id).second) continue;
            with_new->push_back(std::move(e.record));
        }
        with_new->insert(with_new->end(), m_items->begin(), m_items->end());
        m_items = std::move(with_new);
        std::fprintf(stderr, "[listings] %zu listings new on top during the sync were taken in\n", fresh);
    }

    // A refresh keeps what the server holds of the whole list it replaces
    // (see the header): true when the reading's list drops none of it the
    // server still holds, as far as can be shown, and takes in no listing
    // new since below one of it. One answer is the server's list as it
    // stands.
    bool keeps_whole_list() {
        const int count = m_last_count;
        const Listings& whole = *m_setup.whole;
        if (whole.empty() || m_last_page == 1) return true;
        std::unordered_set<std::string> before;
        for (const Listing& r : whole)
            if (std::string id = entry_id(*r); !id.empty()) before.insert(std::move(id));
        bool under_old = false;
        for (const Listing& r : *m_items) {
            const std::string id = entry_id(*r);
            if (id.empty()) continue;
            if (before.count(id)) {
                under_old = true;
            } else if (under_old) {
                std::fprintf(stderr, "[listings] listing %s is new below listings synced before: read again\n",
                             id.c_str());
                return false;
            }
        }
        std::vector<Listing> dropped;
        for (const Listing& r : whole) {
            const std::string id = entry_id(*r);
            if (!id.empty() && !m_seen.count(id)) dropped.push_back(r);
        }
        if (dropped.empty()) return true;
        // Asking costs a request a listing; reading the account again, a
        // request a page.
        if (m_setup.details_url.empty() || dropped.size() > static_cast<size_t>(count) + 2) {
            std::fprintf(stderr, "[listings] %zu listings synced before are no longer listed: read again\n",
                         dropped.size());
            return false;
        }
        std::vector<std::future<Presence>> asked;
        size_t next = 0;
        auto ask = [&] {
            const Listing r = dropped[next++];
            asked.push_back(std::async(std::launch::async,
                                       [this, r] { return listing_presence(m_http, m_setup, *r); }));
        };
        while (next < dropped.size() && next < static_cast<size_t>(kPagesAhead)) ask();
        size_t ended = 0;
        for (size_t i = 0; i < asked.size(); ++i) {
            if (asked[i].get() == Presence::Ended) ++ended;
            if (next < dropped.size()) ask();
        }
        if (ended == dropped.size()) {
            std::fprintf(stderr, "[listings] %zu listings synced before have ended\n", ended);
            return true;
        }
        std::fprintf(stderr, "[listings] %zu of %zu listings no longer listed are not shown ended: read again\n",
                     dropped.size() - ended, dropped.size());
        return false;
    }

    // The run's last page was read: the list it holds is the server's list
    // now, or the run does not end well (see the class). Takes the listings
    // new on top in. False when the reading holds together but does not show
    // by itself that its list is the server's.
    bool prove(int page, int count, int first) {
        const long long counted = static_cast<long long>(m_items->size() - (first > 1 ? 0 : m_seed_count));
        // One page is one answer: its listings only have to add up to its total.
        if (page == 1 || (first == 1 && m_seed_count > 0)) {
            if (m_total >= 0 && counted != m_total - listings_held_twice(design_overlap(count), count))
                changed(page, "the server counts " + std::to_string(m_total) + " listings, its pages held " +
                                  std::to_string(counted));
            return true;
        }
        // The pages that showed a listing twice are read again first, at
        // once; then the count: without a total the last page, and page 1
        // last of all. So every page the run reads at its end is older than
        // the count: a listing that ends while they are read shows in it,
        // and one that ends after it ends after the run. (A listing new on
        // top after the last page was read shows on page 1 and not in the
        // count.)
        std::set<int> wanted;
        for (const SeenTwice& s : m_twice) {
            wanted.insert(s.first);
            wanted.insert(s.again);
        }
        std::map<int, FetchedPage> read;
        read_pages(wanted, read);
        if (!m_with_total) read[count] = fetch_page(m_http, m_setup, count);
        read[1] = fetch_page(m_http, m_setup, 1);
        FetchedPage& top = read[1];
        check_answer(top, 1);
        if (top.shape != PageBody::Shape::Object) moved(page, "page 1 read again answers its listings as one list");
        if (!top.error.empty()) page_error(top, 1, count);
        if (top.stated_per_page > 0 && m_per_page_stated > 0 && top.stated_per_page != m_per_page_stated)
            changed(page, "page 1 read again states another page size");

        // The listings new on top: a leading run of listings the run does
        // not hold. After them page 1 holds the run's first listings, in
        // their order, each once.
        size_t fresh = 0;
        while (fresh < top.entries.size() && !top.entries[fresh].id.empty() && !m_seen.count(top.entries[fresh].id))
            ++fresh;
        std::vector<std::string> rest;
        std::unordered_set<std::string> in_rest;
        for (size_t j = fresh; j < top.entries.size(); ++j) {
            const std::string& id = top.entries[j].id;
            if (!id.empty() && !in_rest.insert(id).second) continue;
            rest.push_back(id);
        }
        if (rest.empty())
            moved(page, "page 1 read again holds " + std::to_string(fresh) + " listings new on top and none read");
        const size_t head = first > 1 ? 0 : m_seed_count;
        for (size_t j = 0; j < rest.size(); ++j) {
            if (head + j >= m_items->size() || rest[j] != entry_id(*(*m_items)[head + j]))
                moved(page, "page 1 read again holds other listings than it did");
        }

        // What the server counts now.
        std::optional<ServerCount> now_count;
        if (m_with_total) {
            if (top.stated_total >= 0) now_count = ServerCount{top.stated_total};
        } else {
            const int pages_now = std::max(1, top.stated_pages);
            if (pages_now == 1) {
                now_count = ServerCount{-1, 1, static_cast<long long>(top.brought)};
            } else if (read.count(pages_now)) {
                now_count = last_page_count(read[pages_now], pages_now);
            }
        }
        const long long fresh_count = static_cast<long long>(fresh);
        if (!m_count_at_start || !now_count)
            moved(page, "the server's count at the start or at the end could not be read");
        const long long now = now_count->value(m_per_page);
        const long long at_start = m_count_at_start->value(m_per_page);
        // Only listings new on top may have changed the count: one that
        // ended (or came elsewhere) may have moved a listing past the run.
        if (now != at_start + fresh_count)
            moved(page, "the server counted " + std::to_string(at_start) + " listings, now " + std::to_string(now) +
                            ", with " + std::to_string(fresh) + " new on top");
        // Nor in between: every count a page stated lies from the first to
        // the last (a listing that ended and another that came elsewhere
        // would leave the two alike).
        for (const PageTally& t : m_tallies)
            if (t.stated_total >= 0 && (t.stated_total < at_start || t.stated_total > now))
                moved(page, "page " + std::to_string(t.page) + " counted " + std::to_string(t.stated_total) +
                                " listings, between " + std::to_string(at_start) + " and " + std::to_string(now));
        // A server that shows listings beyond a page's size: the count tells
        // what fits, a reading again where each stands.
        if (shows_beyond_places(count, fresh)) {
            const size_t last_overlap = !m_tallies.empty() && m_tallies.back().follows ? m_tallies.back().overlap : 0;
            fits_count(page, first, counted + fresh_count, now, fresh_count, last_overlap);
            std::fprintf(stderr, "[listings] pages show listings beyond their size: the account is read again to agree\n");
            take_in_on_top(top, fresh);
            return false;
        }
        const std::optional<size_t> design = fresh > 0 ? overlap_after_pushes(count) : design_overlap(count);
        if (!design)
            moved(page, "listings came on top and the pages' lengths leave open how far they overlap");
        const size_t overlap = *design;
        const long long twice = listings_held_twice(overlap, count);
        // A page that starts with less of the page before than by design:
        // listings above it ended after the page before was read. (A listing
        // new on top only pushes pages read after it down; a page read before
        // the page above it shows less only while a page just before shows
        // more, among the pages read at once.)
        for (size_t j = 0; j < m_tallies.size(); ++j) {
            const PageTally& t = m_tallies[j];
            if (!t.follows || t.overlap >= overlap) continue;
            bool pushed = false;
            for (size_t b = j; b-- > 0 && !pushed && m_tallies[b].page + kPagesAhead > t.page;)
                pushed = m_tallies[b].follows && m_tallies[b].overlap > overlap;
            if (fresh == 0 || !pushed)
                moved(page, "page " + std::to_string(t.page) + " starts with " + std::to_string(t.overlap) +
                                " listings of the page before, pages overlap by " + std::to_string(overlap));
        }
        // Nothing came on top while the pages were read, so nothing pushed a
        // listing read onto the next page: a page that starts with more of
        // the page before than by design shows a listing the list holds
        // twice, where one page ends and the next begins.
        // (A page before that showed entries beyond its places may have
        // shown the next page's first listing among them.)
        std::vector<SeenTwice> held_twice = m_twice;
        long long also_twice = 0;
        if (fresh == 0 && !m_moved) {
            for (size_t j = 1; j < m_tallies.size(); ++j) {
                const PageTally& t = m_tallies[j];
                if (!t.follows || t.overlap <= overlap || beyond_places(m_tallies[j - 1], overlap, count) > 0) continue;
                also_twice += static_cast<long long>(t.overlap - overlap);
                for (const std::string& id : t.lead)
                    if (!id.empty()) held_twice.push_back({id, t.page - 1, t.page});
            }
        }
        const long long places = m_with_total ? now : now - static_cast<long long>(overlap);
        // Listings new on top while the pages were read in parallel may have
        // pushed a listing over the edge of a page read after the next one:
        // it stands on that next page now, and is taken in there.
        long long counted_now = counted;
        // Listings taken in from pages read again are answers that disagreed:
        // the reading is no proof by itself.
        bool sure = fresh == 0 || !longer_than_a_page();
        if (fresh > 0 && counted + fresh_count < places - twice - also_twice) {
            std::unordered_set<std::string> on_top;
            for (size_t j = 0; j < fresh; ++j) on_top.insert(top.entries[j].id);
            const long long taken = mend_pages_after_pushes(overlap, count, on_top, read);
            counted_now += taken;
            sure = sure && taken == 0;
        }
        if (counted_now + fresh_count != places - twice - also_twice) {
            const std::string why = "the server counts " + std::to_string(places) + " places, " +
                                    std::to_string(twice + also_twice) + " of them a listing held twice; the run holds " +
                                    std::to_string(counted_now) + " and " + std::to_string(fresh) + " new on top";
            // Nothing moved while the pages were read: the pages do not add up.
            if (fresh == 0 && !m_moved) changed(page, why);
            moved(page, why);
        }
        // A listing shown twice is the server's list holding it twice only
        // while both pages still show it.
        std::set<int> more;
        for (const SeenTwice& s : held_twice)
            for (int p : {s.first, s.again})
                if (!read.count(p)) more.insert(p);
        read_pages(more, read);
        for (const SeenTwice& s : held_twice) {
            for (int p : {s.first, s.again}) {
                const FetchedPage& f = read[p];
                const bool holds = std::any_of(f.entries.begin(), f.entries.end(),
                                               [&](const TakenEntry& e) { return e.id == s.id; });
                if (!holds)
                    moved(page, "listing " + s.id + " was shown on pages " + std::to_string(s.first) + " and " +
                                    std::to_string(s.again) + ", page " + std::to_string(p) + " no longer holds it");
            }
        }
        take_in_on_top(top, fresh);
        return sure;
    }

    // Reads the pages at once, into `read`.
    void read_pages(const std::set<int>& pages, std::map<int, FetchedPage>& read) {
        std::map<int, std::future<FetchedPage>> reading;
        for (int p : pages)
            reading[p] = std::async(std::launch::async, [this, p] { return fetch_page(m_http, m_setup, p); });
        for (auto& [p, f] : reading) read[p] = f.get();
    }

    [[noreturn]] static void outdated(int page, const std::string& why) {
        std::fprintf(stderr, "[listings] the stored pages no longer stand at page %d: %s\n", page, why.c_str());
        throw SeedOutdated{};
    }

    [[noreturn]] static void page_error(const FetchedPage& f, int page, int count) {
        throw ListingsSyncError(ListingsSyncError::Kind::Other, f.status,
                                "Page " + std::to_string(page) + " of " + std::to_string(count) +
                                    " came back with an error: " + f.error);
    }

    // One page read before, read again (page 1, or the last page a stopped
    // run stored): why it no longer holds what the list took from it, empty
    // when it does. It must hold the same listings as the slice of the list
    // it gave, and among the others only ones the list holds before that
    // slice, as a page that overlaps the one before carries them.
    std::string kept_page_differs(const FetchedPage& f, int page) {
        check_answer(f, page);
        if (f.shape != PageBody::Shape::Object) return "the server now answers its listings as one list";
        note_statements(f, page, 0);
        if (!f.error.empty()) page_error(f, page, page_count());
        const size_t from = static_cast<size_t>(page - 1) * static_cast<size_t>(m_per_page);
        const size_t to = std::min(from + static_cast<size_t>(m_per_page), m_items->size());
        std::unordered_set<std::string> slice;
        size_t slice_without_id = 0;
        for (size_t i = from; i < to; ++i) {
            const std::string id = entry_id(*(*m_items)[i]);
            if (id.empty()) ++slice_without_id;
            else slice.insert(id);
        }
        // Only page 1 and the last page stored are read again: before page 1
        // lies nothing, and all the list lies before the last one's end.
        const bool list_ends_here = to == m_items->size();
        std::unordered_set<std::string> found;
        size_t without_id = 0;
        for (const TakenEntry& e : f.entries) {
            if (e.id.empty()) {
                ++without_id;
                continue;
            }
            if (slice.count(e.id)) found.insert(e.id);
            else if (!(list_ends_here && m_seen.count(e.id))) return "it holds a listing it did not hold before";
        }
        if (found.size() != slice.size() || without_id != slice_without_id)
            return "it lacks " + std::to_string(slice.size() - found.size()) + " listings it held before";
        return {};
    }

    // Takes what a page states of the account (`first`: the run's first
    // page, 0 for a page read again). A page that states nothing leaves what
    // an earlier one stated. Another page size than before says the server
    // cut its pages anew. Another page count or total says the account moved:
    // a run from page 1 goes on to the page count stated last and leaves the
    // count to its proof; for a resumed run, which holds pages read long
    // before, what its stopped run knew counts too and any change is one.
    void note_statements(const FetchedPage& f, int page, int first) {
        if (f.stated_pages > 0) {
            if (m_pages > 0 && f.stated_pages != m_pages) {
                if (m_resumed) throw SeedOutdated{};
                m_moved = true;
            }
            m_pages = f.stated_pages;
        }
        if (f.stated_total >= 0) {
            if (m_total >= 0 && f.stated_total != m_total) {
                if (m_resumed) throw SeedOutdated{};
                m_moved = true;
            }
            m_total = f.stated_total;
        }
        if (f.stated_per_page > 0) {
            if (m_per_page_stated > 0 && f.stated_per_page != m_per_page_stated)
                changed(page, "the page size went from " + std::to_string(m_per_page_stated) + " to " +
                                  std::to_string(f.stated_per_page));
            m_per_page_stated = f.stated_per_page;
            m_per_page = std::min(f.stated_per_page, m_setup.max_per_page);
        } else if (page == 1 && first == 1 && m_per_page_stated == 0) {
            page_size_from_first(f);
        }
    }

    // A server that sends larger pages than asked for without saying so: its
    // first page shows its page size, in distinct listings.
    void page_size_from_first(const FetchedPage& f) {
        std::unordered_set<std::string> ids;
        qsizetype distinct = 0;
        for (const TakenEntry& e : f.entries)
            if (e.id.empty() || ids.insert(e.id).second) ++distinct;
        m_per_page = static_cast<int>(std::max<qsizetype>(kListingsPerPage, std::min<qsizetype>(distinct, m_setup.max_per_page)));
    }

    // The pages contradict each other as no change of the account would: a
    // resumed run reads the account again from page 1 instead; a run from
    // page 1 ends, with the pages before this one kept to resume from.
    [[noreturn]] void changed(int page, const std::string& why) {
        std::fprintf(stderr, "[listings] the listings changed during the sync at page %d: %s\n", page, why.c_str());
        if (m_resumed) throw SeedOutdated{};
        throw ListingsSyncError(ListingsSyncError::Kind::Changed, 200, listings_changed_text(m_handed));
    }

    // The account moved under the run: a resumed run reads it again from
    // page 1; a run from page 1 hands the choice to its caller.
    [[noreturn]] void moved(int page, const std::string& why) {
        std::fprintf(stderr, "[listings] the listings moved during the sync at page %d: %s\n", page, why.c_str());
        if (m_resumed) throw SeedOutdated{};
        throw ListMoved{why};
    }

    int page_count() const {
        if (m_pages > 0) return m_pages;
        if (m_total > 0) return static_cast<int>(std::min<long long>((m_total + m_per_page - 1) / m_per_page, 1000000000));
        return 1;
    }

    [[noreturn]] static void unreadable(int page, const char* why) {
        std::fprintf(stderr, "[listings] page %d was not taken: %s\n", page, why);
        throw ListingsSyncError(ListingsSyncError::Kind::Unreadable, 200, kUnreadableAnswer);
    }

    void check_answer(const FetchedPage& f, int page) const {
        if (f.status == 401 || f.status == 403)
            throw ListingsSyncError(ListingsSyncError::Kind::Auth, f.status, f.error_body);
        if (f.status == 400 || f.status == 422)
            throw ListingsSyncError(ListingsSyncError::Kind::Rejected, f.status, f.error_body);
        if (f.status >= 400) throw ListingsSyncError(ListingsSyncError::Kind::Other, f.status, f.error_body);
        if (f.too_many)
            throw ListingsSyncError(ListingsSyncError::Kind::Other, f.status,
                                    "The server sent more than " + std::to_string(m_setup.max_per_page) +
                                        " listings on page " + std::to_string(page) + " (the program asks for " +
                                        std::to_string(kListingsPerPage) + ").");
        // A bare list is the whole answer only to the first page; later
        // it is as unreadable as a cut body.
        if (f.shape == PageBody::Shape::Unreadable || (f.shape == PageBody::Shape::List && page != 1))
            unreadable(page, "the answer is not a page of listings");
        if (f.not_records) unreadable(page, "an entry is no listing record");
    }

    // Appends a page's records up to the account's limits: how many were
    // added, and false when a limit was reached. `most_bytes` bounds what the
    // page's records take in the cache file: while the bound keeps the list
    // within its limit nothing is written out to be measured (an account of
    // tens of thousands of listings never is); near it every record is.
    std::pair<size_t, bool> take(std::vector<TakenEntry>& entries, bool skip_seen, qint64 most_bytes, int page = 1) {
        const bool within = m_bytes + most_bytes <= m_setup.max_bytes;
        if (within) {
            m_bytes += most_bytes;
            m_bytes_exact = false;
        } else if (!m_bytes_exact) {
            m_bytes = 0;
            for (const Listing& r : *m_items) m_bytes += cached_record_bytes(*r);
            m_bytes_exact = true;
        }
        size_t added = 0;
        for (TakenEntry& e : entries) {
            if (skip_seen && !e.id.empty() && m_seen.count(e.id)) continue;
            if (m_items->size() >= m_setup.max_listings) return {added, false};
            if (!within) {
                const qint64 bytes = cached_record_bytes(*e.record);
                if (m_bytes + bytes > m_setup.max_bytes) return {added, false};
                m_bytes += bytes;
            }
            if (!e.id.empty() && m_seen.insert(e.id).second) m_page_of[e.id] = page;
            m_items->push_back(std::move(e.record));
            ++added;
        }
        return {added, true};
    }
    void hand_on(int page, int total, bool complete, bool capped) {
        m_handed = m_items->size();
        SyncPage p;
        p.items = std::make_shared<const Listings>(*m_items);
        p.page = page;
        p.total_pages = total;
        p.total_entries = m_total;
        p.per_page = m_per_page;
        p.complete = complete;
        p.capped = capped;
        if (!m_on_page) return;
        try {
            m_on_page(p);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[listings] a page could not be shown: %s\n", e.what());
        }
    }

    bool stopped() const { return m_setup.cancel && m_setup.cancel->load(); }

    // Once the page count is known, the next few pages are fetched and read
    // on their own threads while this one is handed on; they are still
    // taken in page order. Pages fetched ahead of a run's end are dropped.
    void fetch_ahead(int upto) {
        while (static_cast<int>(m_ahead.size()) < kPagesAhead && m_next <= upto && !stopped()) {
            m_ahead.push_back(std::async(std::launch::async, [this, page = m_next] {
                return fetch_page(m_http, m_setup, page);
            }));
            ++m_next;
        }
    }
    void drop_ahead() {
        for (auto& f : m_ahead) {
            try {
                f.get();
            } catch (const std::exception&) {
            }
        }
        m_ahead.clear();
    }

    api::HttpPool& m_http;
    const SyncSetup& m_setup;
    const std::function<void(const SyncPage&)>& m_on_page;
    std::shared_ptr<Listings> m_items;
    std::unordered_set<std::string> m_seen;
    size_t m_seed_count = 0;
    size_t m_handed = 0;  // the listings of the list last handed on (the seed before any)
    bool m_resumed = false;
    qint64 m_bytes = 0;  // what the list takes in the cache file, or a bound of it
    bool m_bytes_exact = true;
    int m_pages = 0;         // the page count last stated (0: none)
    long long m_total = -1;  // the listings last stated (-1: none)
    int m_per_page = kListingsPerPage;  // as stated, else as asked for (or as page 1 showed)
    int m_per_page_stated = 0;           // the page size a page stated (0: none)
    std::deque<std::future<FetchedPage>> m_ahead;
    int m_next = 1;
    std::optional<FetchedPage> m_first_page;  // page 1 as read a moment ago, to start the next run from
    std::unordered_map<std::string, int> m_page_of;  // the page each listing held was first shown on
    std::vector<std::string> m_page_before;          // the ids of the page taken last, as it came
    std::vector<PageTally> m_tallies;
    std::vector<SeenTwice> m_twice;
    std::optional<ServerCount> m_count_at_start;  // what the server counted as the run began
    bool m_with_total = false;  // the run's pages state a total
    bool m_moved = false;       // a page stated another count than the one before
    bool m_waiting = false;     // the reading's last page waits to be handed on
    bool m_sure = true;         // the reading showed its list to be the server's by itself
    int m_last_page = 0;
    int m_last_count = 0;
};

}  // namespace

SyncOutcome _fetch_all_listings(api::HttpPool& http, const SyncSetup& setup,
                                const std::function<void(const SyncPage&)>& on_page) {
    PageRun run(http, setup, on_page);
    const Listings& seed = setup.seed ? *setup.seed : *no_listings();
    const int first = std::max(1, setup.start_page);
    bool started_over = false;
    int readings = 0;  // of the account from page 1 that could not prove it whole
    // The list of the last reading that held together without proving
    // itself: a reading that gives it again proves both.
    std::optional<std::vector<std::string>> unproved;
    // One reading: its outcome once it stands (the run's end), nothing when
    // the account is to be read again.
    auto reading = [&](int from, const Listings& with, const Known& known) -> std::optional<SyncOutcome> {
        SyncOutcome out = run.run(from, with, known);
        if (!run.waiting()) return out;
        if ((unproved && same_list(*unproved, *out.items)) || (run.sure() && run.keeps_what_the_server_holds())) {
            run.hand_on_last(true);
            return out;
        }
        unproved = ids_in(*out.items);
        return std::nullopt;
    };
    try {
        if (std::optional<SyncOutcome> out = reading(first, seed, {setup.total_pages, setup.total_entries, setup.per_page}))
            return *out;
        // Its pages were read whole but prove nothing by themselves.
        if (first > 1) started_over = true;
        else readings = 1;
    } catch (const SeedOutdated&) {
        std::fprintf(stderr, "[listings] the stored pages no longer match the server's list: read again from page 1\n");
        started_over = true;
    } catch (const ListMoved&) {
        readings = 1;
    }
    // The account is read (again) from page 1 as it stands then, a few times
    // at most while it keeps moving under the reads.
    const Listings& fresh_seed = first > 1 ? *no_listings() : seed;
    for (;;) {
        if (readings >= kSyncReadings)
            throw ListingsSyncError(ListingsSyncError::Kind::Changed, 200, listings_changed_text(run.handed()));
        try {
            if (std::optional<SyncOutcome> out = reading(1, fresh_seed, {})) {
                out->started_over = started_over;
                return *out;
            }
            ++readings;
        } catch (const ListMoved&) {
            ++readings;
            // A reading that moved is no list to agree with.
            unproved.reset();
        }
        if (readings < kSyncReadings)
            std::fprintf(stderr, "[listings] reading the listings again from page 1 (%d of %d)\n", readings + 1,
                         kSyncReadings);
    }
}

void resume_from_file(SyncSetup& setup, const QString& path) {
    const std::optional<LoadedCache> stopped = _load_listings_cache(path);
    const std::optional<ResumePoint> from =
        stopped && stopped->info().state == CacheState::Incomplete ? std::optional(stopped->info().resume_point())
                                                                   : std::nullopt;
    setup.start_page = from ? from->page + 1 : 1;
    setup.seed = from ? stopped->items : no_listings();
    setup.total_pages = from ? from->total_pages : 0;
    setup.total_entries = from ? from->total_entries : -1;
    setup.per_page = from ? from->per_page : 0;
}

RunSaves::RunSaves(CacheWriter& writer, std::uint64_t run, QString path, QString key, bool beside,
                   bool keep_listings, const std::atomic<bool>* cancel, std::shared_ptr<CacheSync> state)
    : m_writer(writer),
      m_run(run),
      m_path(std::move(path)),
      m_beside_path(resume_cache_path(m_path)),
      m_key(std::move(key)),
      m_beside(beside),
      m_keep_listings(keep_listings),
      m_cancel(cancel),
      m_state(std::move(state)) {}

CacheSave RunSaves::save(ListingsPtr items, const QString& path) const {
    CacheSave s;
    s.path = path;
    s.key = m_key;
    s.items = std::move(items);
    return s;
}

void RunSaves::submit(CacheSave s, bool now) {
    if ((s.items->empty() && m_keep_listings) || (m_cancel && m_cancel->load())) return;
    if (m_state) m_state->saved(m_run, s);
    m_writer.submit(std::move(s), m_run, now);
}

void RunSaves::remove(const QString& path) {
    if (m_cancel && m_cancel->load()) return;
    if (m_state) m_state->removed(m_run, path);
    m_writer.remove(path, m_run);
}

void RunSaves::page(const SyncPage& p) {
    if (m_state && !(m_cancel && m_cancel->load())) m_state->page(m_run, p);
    // Beside a whole list only pages to resume from are kept: the run's end
    // writes the list that completes it in its place.
    if (m_beside && (p.complete || p.capped)) return;
    CacheSave s = save(p.items, pages_path());
    s.page = p.page;
    s.total_pages = p.total_pages;
    s.complete = p.complete;
    s.capped = p.capped;
    if (p.total_entries >= 0) s.total_entries = p.total_entries;
    if (p.per_page > 0) s.per_page = p.per_page;
    m_last_page = s;
    submit(std::move(s), false);
}

bool RunSaves::end(const SyncOutcome& o) {
    if (o.items->empty() && m_keep_listings) {
        // The server has no listings: the cached ones stay, and the pages of
        // a refresh that stopped before are no ground to resume from.
        remove(m_beside_path);
        return true;
    }
    // The final save: complete without page numbers, or, stopped by the page
    // limit, the first pages only and never "complete". Either replaces the
    // pages of a refresh that stopped before.
    CacheSave s = save(o.items, m_path);
    if (o.capped) {
        s.page = o.page;
        s.total_pages = o.total_pages;
        s.complete = false;
        s.capped = true;
    }
    s.drop = m_beside_path;
    submit(std::move(s), true);
    return false;
}

void RunSaves::failed(const ListingsSyncError& e, const SyncSetup& setup) {
    if (e.kind == ListingsSyncError::Kind::Changed && !(m_cancel && m_cancel->load())) {
        if (m_beside) {
            remove(m_beside_path);
        } else {
            if (!m_last_page && !setup.seed->empty()) {
                m_last_page = save(setup.seed, m_path);
                m_last_page->page = setup.start_page - 1;
                m_last_page->total_pages = setup.total_pages;
                m_last_page->complete = false;
            }
            if (m_last_page) {
                m_last_page->changed = true;
                submit(std::move(*m_last_page), true);
                m_last_page.reset();
            }
        }
    }
    m_writer.flush_all();  // the pages received so far, for the next resume
}

}  // namespace qv::manager
