#include "manager/listings_sync.h"

#include <cmath>
#include <cstdio>
#include <deque>
#include <future>
#include <unordered_set>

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

// A resumed run's pages contradict its seed: the run starts again from page 1.
struct SeedOutdated {};

// What a resumed run knows of the run it resumes (nothing for a run from page 1).
struct Known {
    int pages = 0;
    long long total = -1;
    int per_page = 0;
};

// One run of the sync over its pages, with the list it builds.
class PageRun {
public:
    PageRun(api::HttpPool& http, const SyncSetup& setup, const std::function<void(const SyncPage&)>& on_page)
        : m_http(http), m_setup(setup), m_on_page(on_page) {}

    // The pages from `first` on, after `seed`; throws SeedOutdated for a
    // resumed run whose pages contradict the seed.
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
            // Page 1 as the check of a resume that did not stand read it a moment ago.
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
                const int count = page_count();
                out.total_pages = count;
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
                if (!last && f.brought < m_per_page) unreadable(page, "it is short of the page size");
                if (!last) fetch_ahead(std::min(count, kMaxListingPages));
                const auto [added, whole] = take(f.entries, true, f.body_bytes * kWrittenPerReadByte);
                // Listings the list holds already, and nothing else: a server
                // (or a cache in front of it) that answers another page than
                // the one asked for.
                if (whole && f.brought > 0 && added == 0) {
                    if (m_resumed) throw SeedOutdated{};
                    unreadable(page, "it holds no listing not read before");
                }
                // A listing read before is skipped wherever it stands (a
                // server that starts each page with the last listing of the
                // one before, or any other overlap); what tells a list that
                // moved is what is new. Every page but the last brings a
                // page's worth of listings not read before, the last no more:
                // one new at the top pushes a listing read onto the next
                // page, which then brings one new fewer, two that swap bring
                // one twice and the other never, and pages cut anew bring
                // more than a page's worth.
                const qsizetype fresh = static_cast<qsizetype>(added);
                if (whole && (last ? fresh > m_per_page : fresh != m_per_page))
                    changed(page, "it brings " + std::to_string(fresh) + " listings not read before, a page holds " +
                                      std::to_string(m_per_page));
                out.capped = !whole || (!last && page == kMaxListingPages);
                // A resumed run's seed stands for the pages before it; a run
                // from page 1 counts only what it added to a seed given to it.
                const long long counted =
                    static_cast<long long>(m_items->size() - (first > 1 ? 0 : m_seed_count));
                if (last && !out.capped) {
                    check_account(page, count, counted);
                    if (page > 1 && (first > 1 || m_seed_count == 0)) check_newest(page);
                }
                hand_on(page, count, last && !out.capped, out.capped);
                if (last || out.capped) break;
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
        m_bytes = 0;
        m_bytes_exact = true;
        for (const Listing& r : seed) {
            if (!r) continue;
            const std::string id = entry_id(*r);
            if (!id.empty() && !m_seen.insert(id).second) continue;
            m_items->push_back(r);
            m_bytes += cached_record_bytes(*r);
        }
        m_seed_count = m_items->size();
        m_handed = m_items->size();
        m_pages = known.pages;
        m_total = known.total;
        m_per_page_stated = known.per_page;
        m_per_page = known.per_page > 0 ? std::min(known.per_page, m_setup.max_per_page) : kListingsPerPage;
    }

    // A resume keeps its seed only where it still stands (see the header):
    // the stored pages are whole, and page 1 and the last page stored, read
    // again beside the first new page, hold what they held. Throws
    // SeedOutdated where they do not.
    void check_seed(int first) {
        const int kept = first - 1;
        if (m_items->size() != static_cast<size_t>(kept) * static_cast<size_t>(m_per_page))
            outdated(kept, "the stored " + std::to_string(m_items->size()) + " listings are not " +
                               std::to_string(kept) + " pages of " + std::to_string(m_per_page));
        auto fetch = [this](int page) {
            return std::async(std::launch::async, [this, page] { return fetch_page(m_http, m_setup, page); });
        };
        std::future<FetchedPage> one = fetch(1);
        std::future<FetchedPage> boundary = kept > 1 ? fetch(kept) : std::future<FetchedPage>();
        fetch_ahead(first);
        // Kept for a read from page 1, should this one not stand.
        m_first_page = one.get();
        if (const std::string why = kept_page_differs(*m_first_page, 1); !why.empty()) outdated(1, why);
        if (boundary.valid()) {
            const FetchedPage f = boundary.get();
            if (const std::string why = kept_page_differs(f, kept); !why.empty()) outdated(kept, why);
        }
        m_first_page.reset();
    }

    // At the end of a run of more than one page, page 1 is read once more: a
    // listing new at the top while the pages were read stands there, also
    // where one gone from a page read evens out the total and the pages after.
    void check_newest(int page) {
        const FetchedPage f = fetch_page(m_http, m_setup, 1);
        if (const std::string why = kept_page_differs(f, 1); !why.empty()) changed(page, "page 1 read again: " + why);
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

    [[noreturn]] static void outdated(int page, const std::string& why) {
        std::fprintf(stderr, "[listings] the stored pages no longer stand at page %d: %s\n", page, why.c_str());
        throw SeedOutdated{};
    }

    [[noreturn]] static void page_error(const FetchedPage& f, int page, int count) {
        throw ListingsSyncError(ListingsSyncError::Kind::Other, f.status,
                                "Page " + std::to_string(page) + " of " + std::to_string(count) +
                                    " came back with an error: " + f.error);
    }

    // Takes what a page states of the account (`first`: the run's first
    // page, 0 for a page read again). A page that states nothing leaves what
    // an earlier one stated; one that states another page count, total or
    // page size than before says the account changed under the run (for a
    // resumed run, what its stopped run knew counts too).
    void note_statements(const FetchedPage& f, int page, int first) {
        if (f.stated_pages > 0) {
            if (m_pages > 0 && f.stated_pages != m_pages)
                changed(page, "the page count went from " + std::to_string(m_pages) + " to " +
                                  std::to_string(f.stated_pages));
            m_pages = f.stated_pages;
        }
        if (f.stated_total >= 0) {
            if (m_total >= 0 && f.stated_total != m_total)
                changed(page, "the total went from " + std::to_string(m_total) + " to " +
                                  std::to_string(f.stated_total));
            m_total = f.stated_total;
        }
        if (f.stated_per_page > 0) {
            if (m_per_page_stated > 0 && f.stated_per_page != m_per_page_stated)
                changed(page, "the page size went from " + std::to_string(m_per_page_stated) + " to " +
                                  std::to_string(f.stated_per_page));
            m_per_page_stated = f.stated_per_page;
            m_per_page = std::min(f.stated_per_page, m_setup.max_per_page);
        } else if (page == 1 && first == 1 && m_per_page_stated == 0 && f.brought > m_per_page) {
            // A server that sends larger pages than asked for without saying
            // so: its first page shows its page size.
            m_per_page = static_cast<int>(f.brought);
        }
    }

    // At the last page: the listings read account for what the server says
    // there are, its total where it states one, else its page count times
    // its page size (more than all pages but the last hold, at most all).
    void check_account(int page, int count, long long counted) {
        if (m_total >= 0) {
            if (counted != m_total)
                changed(page, "the server counts " + std::to_string(m_total) + " listings, its pages held " +
                                  std::to_string(counted));
            return;
        }
        if (counted == 0 && count <= 1) return;  // an account without listings
        const long long most = static_cast<long long>(count) * m_per_page;
        const long long least = most - m_per_page + 1;
        if (counted < least || counted > most)
            changed(page, std::to_string(count) + " pages of " + std::to_string(m_per_page) + " hold " +
                              std::to_string(least) + " to " + std::to_string(most) + " listings, the run read " +
                              std::to_string(counted));
    }

    // The account changed under the run: what was read cannot be stored as
    // whole. A resumed run reads the account again from page 1 instead; a
    // run from page 1 ends, with the pages before this one kept to resume from.
    [[noreturn]] void changed(int page, const std::string& why) {
        std::fprintf(stderr, "[listings] the listings changed during the sync at page %d: %s\n", page, why.c_str());
        if (m_resumed) throw SeedOutdated{};
        throw ListingsSyncError(ListingsSyncError::Kind::Changed, 200, listings_changed_text(m_handed));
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
    std::pair<size_t, bool> take(std::vector<TakenEntry>& entries, bool skip_seen, qint64 most_bytes) {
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
            if (!e.id.empty()) m_seen.insert(e.id);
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
    std::optional<FetchedPage> m_first_page;  // page 1 as a resume's check read it
};

}  // namespace

SyncOutcome _fetch_all_listings(api::HttpPool& http, const SyncSetup& setup,
                                const std::function<void(const SyncPage&)>& on_page) {
    PageRun run(http, setup, on_page);
    const Listings& seed = setup.seed ? *setup.seed : *no_listings();
    try {
        return run.run(std::max(1, setup.start_page), seed, {setup.total_pages, setup.total_entries, setup.per_page});
    } catch (const SeedOutdated&) {
        std::fprintf(stderr, "[listings] the stored pages no longer match the server's list: read again from page 1\n");
    }
    SyncOutcome out = run.run(1, *no_listings(), {});
    out.started_over = true;
    return out;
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
                   bool keep_listings, const std::atomic<bool>* cancel)
    : m_writer(writer),
      m_run(run),
      m_path(std::move(path)),
      m_beside_path(resume_cache_path(m_path)),
      m_key(std::move(key)),
      m_beside(beside),
      m_keep_listings(keep_listings),
      m_cancel(cancel) {}

CacheSave RunSaves::save(ListingsPtr items, const QString& path) const {
    CacheSave s;
    s.path = path;
    s.key = m_key;
    s.items = std::move(items);
    return s;
}

void RunSaves::submit(CacheSave s, bool now) {
    if ((s.items->empty() && m_keep_listings) || (m_cancel && m_cancel->load())) return;
    m_writer.submit(std::move(s), m_run, now);
}

void RunSaves::page(const SyncPage& p) {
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
        if (!(m_cancel && m_cancel->load())) m_writer.remove(m_beside_path, m_run);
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
            m_writer.remove(m_beside_path, m_run);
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
