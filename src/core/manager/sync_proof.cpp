#include "manager/sync_proof.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <tuple>
#include <utility>

#include "base/json_file.h"
#include "base/json_reader.h"
#include "manager/online_rows.h"

namespace qv::manager {

const char* const kNotAuthorizedText =
    "The server did not authorize this request.\n\nPlease sign in to your eBay account again.";

QString sync_failure_message(const ListingsSyncError& e) {
    switch (e.kind) {
        case ListingsSyncError::Kind::Connect:
            return QStringLiteral("Cannot connect to the server.\n\nMake sure the server is running and you are logged in.");
        case ListingsSyncError::Kind::AnswerLimit:
        case ListingsSyncError::Kind::Contradicts:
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

// ---- reading answers ----------------------------------------------------------------------------------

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

// A whole number the server stated for `key`, read without trusting its size
// (a count beyond any account is held at a billion); nothing when the field
// is missing, null, not a number or below `least`.
std::optional<long long> stated_count(const Record& doc, const char* key, double least) {
    const std::optional<double> v = number(doc, key);
    if (!v || !std::isfinite(*v) || *v < least) return std::nullopt;
    return static_cast<long long>(std::min(*v, 1e9));
}

std::string entry_id(const Record& entry) { return listing_item_id_text(entry); }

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

PageAnswer read_page_answer(long status, std::string body, int max_per_page) {
    PageAnswer out;
    out.status = status;
    if (status >= 400) {
        out.error_body = std::move(body);
        return out;
    }
    PageBody page = read_page_body(body, max_per_page);
    out.body_bytes = static_cast<qint64>(body.size());
    body.clear();
    body.shrink_to_fit();
    out.shape = page.shape;
    out.too_many = page.too_many;
    Record* list = nullptr;
    if (page.shape == PageBody::Shape::Object) {
        out.stated_pages = static_cast<int>(stated_count(page.doc, "total_pages", 1).value_or(0));
        out.stated_total = stated_count(page.doc, "total_entries", 0).value_or(-1);
        out.stated_per_page = static_cast<int>(stated_count(page.doc, "per_page", 1).value_or(0));
        out.error = error_member(page.doc);
        list = &page.doc["items"];
    } else if (page.shape == PageBody::Shape::List) {
        list = &page.doc;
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

PageAnswer page_of(const Listings& records, int total_pages, long long total, int per_page) {
    PageAnswer out;
    out.status = 200;
    out.shape = PageBody::Shape::Object;
    out.stated_pages = total_pages;
    out.stated_total = total;
    out.stated_per_page = per_page;
    out.brought = static_cast<qsizetype>(records.size());
    out.entries.reserve(records.size());
    for (const Listing& r : records) {
        out.entries.push_back({entry_id(*r), r});
        out.body_bytes += cached_record_bytes(*r);
    }
    return out;
}

bool details_route_missing(long status, const DetailsAnswer& answer) {
    return (status == 404 || status == 405 || status == 501) && !answer.ok.has_value();
}

// ---- the proof ----------------------------------------------------------------------------------------

namespace {

// Why a reading stops before its list is judged: the run fails or was
// stopped; or the account is read again from page 1, because it moved under
// the reading in a way a read of every page again may no longer meet (a
// listing ended, more came on top than the proof takes in, a listing moved),
// because a resumed run's stored pages no longer stand, or because the
// reading held together but proved nothing by itself.
struct Halt {
    enum class Kind { Failed, Stopped, Moved, Outdated, Unproved };
    Kind kind = Kind::Failed;
    std::optional<ListingsSyncError> error;
    static Halt failed(ListingsSyncError e) { return {Kind::Failed, std::move(e)}; }
    static Halt of(Kind kind) { return {kind, std::nullopt}; }
};
// A step that went on (nothing), or why the reading stops.
using Halted = std::optional<Halt>;

// A value, or why the reading stops.
template <class T>
struct Or {
    std::optional<T> value;
    std::optional<Halt> halt;
    Or(T v) : value(std::move(v)) {}
    Or(Halt h) : halt(std::move(h)) {}
};

// What a resumed run knows of the run it resumes (nothing for a run from page 1).
struct Known {
    int pages = 0;
    long long total = -1;
    int per_page = 0;
};

// How one page of a reading came out, for the proof at its end.
struct PageTally {
    int page = 0;
    size_t entries = 0;
    size_t overlap = 0;        // leading entries that were the page before's last ones
    size_t repeats = 0;        // entries of listings the list held already (the overlap among them)
    bool follows = false;      // the page before was read by this reading (its overlap is measured)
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

// What a page stated: its page count, total and page size.
using Said = std::tuple<int, int, long long, int>;

// A record takes at most this many times the bytes it came in once written
// to the cache file: writing drops blanks and shortens escapes, and only a
// number in exponent form grows ("9e15" is written "9000000000000000.0").
constexpr qint64 kWrittenPerReadByte = 5;

std::vector<std::string> ids_of(const PageAnswer& f) {
    std::vector<std::string> out;
    out.reserve(f.entries.size());
    for (const TakenEntry& e : f.entries) out.push_back(e.id);
    return out;
}

std::vector<std::string> ids_in(const Listings& items) {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const Listing& r : items) out.push_back(entry_id(*r));
    return out;
}

// Whether a reading gives the list a reading before it gave: the same
// listings in the same order, below any that came on top since.
bool same_list(const std::vector<std::string>& before, const std::vector<std::string>& now) {
    const std::unordered_set<std::string> had(before.begin(), before.end());
    size_t top = 0;
    while (top < now.size() && !now[top].empty() && !had.count(now[top])) ++top;
    return now.size() - top == before.size() && std::equal(before.begin(), before.end(), now.begin() + static_cast<std::ptrdiff_t>(top));
}

bool usable(const PageAnswer& f) {
    return !f.failure && f.status < 400 && f.shape == PageBody::Shape::Object && !f.too_many && !f.not_records &&
           f.error.empty();
}

}  // namespace

// The deciding of one run. A run reads the account page by page (a few pages
// fetched at once, handed in in page order); the listings live on while it
// reads, so what it stores as whole is proved at the end of each reading.
//
// A reading ends well only when every page was read whole and it has shown
// that its list is the server's list as the run ends. A page fails the run
// (the pages before it stay, to resume from) when its answer cannot be read,
// when it is a bare list after the first page, when it holds more than
// max_per_page listings or an entry that is no record, when it carries an
// `error`, when it holds no listings though promised (every page but the one
// page of an account without listings), when it holds fewer entries than the
// page size while pages follow, and when it brings entries but none the list
// did not hold while the server's count stands.
//
// What a reading of more than one page holds is proved at its end:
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
// A reading that cannot show this reads the account again from page 1, at
// most kSyncReadings times in all, and then the run fails as
// Kind::Changed; so does a reading whose listings do not add up to the
// server's count while nothing moved. A page that brings only listings read
// before, while the server's count moved, is listings new on top that pushed
// the rest past it: the account is read again too.
//
// Some readings show by themselves nothing of where each listing stands,
// and are stored only once a reading again gives the same list (listings
// new on top since above it): a page shows a listing beyond its size, a
// later page is longer than a page size while listings came on top,
// listings pushed past a page read were taken in from pages read again, or
// the pages disagree in what they state of the account (a total or page
// count no change of it explains, another page size) — then the reading
// again must state the same on every page too, and the list must fit a
// count one of its pages stated.
//
// A listing new since the whole list a refresh replaces (setup.whole),
// standing below one of it, shows a server that does not keep its list
// newest first: such a reading is stored only once a reading again gives the
// same list.
//
// What a proved reading's list may leave out is the ledger's verdict
// (sync_ledger.h): a listing any answer of the run showed (a page of any
// reading, a page read again, the details) and a listing of the whole list a
// refresh replaces leave it only where an answer showed them ended after
// they were last shown live (the details answer `ok` false, or an answer
// that is the whole account lacks them). The details are asked one request
// each, eight at a time; where listings a page showed are gone by more than
// the pages of the account and two (eight at least), the account is read
// again first. A listing the details call live makes the run read the
// account again, and fail as changed once the readings are spent. Listings
// whose details said nothing (a failure, a time-out, an error, a 404, a
// route marked missing) are kept in the list, which is then stored, but not
// as complete: the seller is told how many could not be checked.
//
// A resumed run starts from what its stopped run knew (the seed, its page
// count, total and page size) and proves the seed still stands before it
// keeps it: the seed is as many whole pages as were read, page 1 and the
// last page read hold the same listings as then, and nothing the server
// states differs from then. Where any of this fails, and where the account
// moves under the resumed run, it reads the account again from page 1
// without the seed (started_over). At max_listings or max_bytes the run
// stops as capped, as it does at the page limit, also before its first page.
struct SyncProof::State {
    explicit State(const SyncSetup& setup) : m_setup(setup) {}

    // What a reading that held together without proving itself gave: a
    // reading that gives it again proves both.
    struct Unproved {
        std::vector<std::string> ids;
        std::vector<Said> said;
        bool disagreed = false;
    };

    // What the proof of a reading left: its list (the listings new on top,
    // and any pushed past a page read, taken in) and whether it showed by
    // itself that the list is the server's.
    struct Proved {
        bool sure = true;
        std::shared_ptr<Listings> items;
        std::vector<std::string> taken;
    };

    // What a page leaves the reading to do: read the next page (pages up to
    // `ahead` may be asked for already), prove the list at its end, or end
    // the run with the list as it stands (`capped`: with more on the server).
    struct Turn {
        enum class Kind { Next, Last, Done } kind = Kind::Next;
        int page = 0;
        int ahead = 0;
        bool capped = false;
    };

    // The pages read at a reading's end, kept while its proof looks at them.
    struct EndReads {
        std::list<std::map<int, PageAnswer>> groups;
        std::map<int, const PageAnswer*> at;
    };

    // ---- the run -------------------------------------------------------------------------------------

    SyncResult run(SyncAnswers& io) {
        m_io = &io;
        m_first = std::max(1, m_setup.start_page);
        if (m_setup.whole && !m_setup.whole->empty()) m_ledger.replaces(m_setup.whole);
        if (m_setup.kept_before) m_ledger.heard_before(*m_setup.kept_before);
        const Listings& seed = m_setup.seed ? *m_setup.seed : *no_listings();
        Or<SyncOutcome> r =
            reading(m_first, seed, {m_setup.total_pages, m_setup.total_entries, m_setup.per_page}, false);
        for (;;) {
            if (r.value) return {std::move(*r.value), std::nullopt};
            const Halt h = std::move(*r.halt);
            if (h.kind == Halt::Kind::Failed) return {list_so_far(false), h.error};
            if (h.kind == Halt::Kind::Stopped) return {list_so_far(true), std::nullopt};
            if (h.kind == Halt::Kind::Outdated)
                std::fprintf(stderr, "[listings] the stored pages no longer match the server's list: read again from page 1\n");
            if (std::optional<ListingsSyncError> spent = next_reading(h.kind)) return {list_so_far(false), spent};
            const Listings& again = m_first > 1 || !m_setup.seed ? *no_listings() : *m_setup.seed;
            r = reading(1, again, {}, true);
        }
    }

    // The list as it stands, for a run that stops or fails.
    SyncOutcome list_so_far(bool cancelled) const {
        SyncOutcome o;
        o.cancelled = cancelled;
        o.items = m_items ? std::make_shared<const Listings>(*m_items) : no_listings();
        o.page = m_out_page;
        o.total_pages = m_out_pages;
        return o;
    }

    // The account is read (again) from page 1 as it stands then, a few times
    // at most while it keeps moving under the reads: the error once they are
    // spent. A resume whose seed no longer stands does so once without
    // counting.
    std::optional<ListingsSyncError> next_reading(Halt::Kind why) {
        if (m_in_first_reading) {
            m_in_first_reading = false;
            if (why == Halt::Kind::Outdated || (why == Halt::Kind::Unproved && m_first > 1)) m_started_over = true;
            else m_readings = 1;
        } else {
            ++m_readings;
            // A reading that moved is no list to agree with.
            if (why == Halt::Kind::Moved) m_unproved.reset();
        }
        if (m_readings >= kSyncReadings) return changed_error();
        if (m_readings > 0)
            std::fprintf(stderr, "[listings] reading the listings again from page 1 (%d of %d)\n", m_readings + 1,
                         kSyncReadings);
        return std::nullopt;
    }
    // Whether a reading is left after this one.
    bool readings_left() const { return m_in_first_reading || m_readings + 1 < kSyncReadings; }

    ListingsSyncError changed_error() const {
        return ListingsSyncError(ListingsSyncError::Kind::Changed, 200, listings_changed_text(m_handed));
    }

    // ---- one reading ---------------------------------------------------------------------------------

    // A reading from `first` on, after `seed`, to the run's end or a halt.
    Or<SyncOutcome> reading(int first, const Listings& seed, const Known& known, bool afresh) {
        start(seed, known);
        m_reading_first = first;
        m_resumed = first > 1 && !seed.empty();
        m_afresh = afresh;
        if (first > kMaxListingPages) {
            // Stopped at the page limit by an earlier run: nothing is left to read.
            m_out_page = first - 1;
            m_out_pages = std::max(known.pages, first);
            return done(true);
        }
        if (m_resumed)
            if (Halted h = check_seed()) return *h;
        std::optional<PageAnswer> f;
        if (first == 1 && m_first_page) {
            // Page 1 as a read a moment ago left it (a resume's check): read
            // again, it would say the same.
            f = std::move(m_first_page);
            m_first_page.reset();
        } else {
            m_first_page.reset();
            f = next_page(first, first);
            if (!f) return Halt::of(Halt::Kind::Stopped);
        }
        int page = first;
        for (;;) {
            Or<Turn> turn = take_page(std::move(*f), page);
            if (turn.halt) return *turn.halt;
            switch (turn.value->kind) {
                case Turn::Kind::Done:
                    return done(turn.value->capped);
                case Turn::Kind::Last:
                    return reading_end();
                case Turn::Kind::Next:
                    page = turn.value->page;
                    f = next_page(page, turn.value->ahead);
                    if (!f) return Halt::of(Halt::Kind::Stopped);
                    break;
            }
        }
    }

    // The next page of the reading: one read for the count is taken as it
    // is; any other is asked for, with the pages up to `ahead`.
    std::optional<PageAnswer> next_page(int page, int ahead) {
        if (auto held = m_held.find(page); held != m_held.end()) {
            PageAnswer f = std::move(held->second);
            m_held.erase(held);
            return f;
        }
        std::optional<PageAnswer> f = m_io->next_page(page, std::max(page, ahead), std::exchange(m_afresh, false));
        if (f) note(*f, page);
        return f;
    }

    // Pages read (again) at once; a request that failed fails the run.
    Or<std::map<int, PageAnswer>> read_pages(const std::set<int>& pages) {
        std::optional<std::map<int, PageAnswer>> got = m_io->pages(std::vector<int>(pages.begin(), pages.end()));
        if (!got) return Halt::of(Halt::Kind::Stopped);
        for (const auto& [p, f] : *got) {
            if (f.failure) return Halt::failed(*f.failure);
            note(f, p);
        }
        for (int p : pages)
            if (!got->count(p)) return Halt::failed({ListingsSyncError::Kind::Other, 0, "the listings sync lost a page"});
        return std::move(*got);
    }
    Halted read_into(EndReads& r, const std::set<int>& pages) {
        Or<std::map<int, PageAnswer>> got = read_pages(pages);
        if (got.halt) return got.halt;
        r.groups.push_back(std::move(*got.value));
        for (const auto& [p, f] : r.groups.back()) r.at[p] = &f;
        return std::nullopt;
    }
    Or<PageAnswer> read_one(int page) {
        Or<std::map<int, PageAnswer>> got = read_pages({page});
        if (got.halt) return *got.halt;
        return std::move(got.value->at(page));
    }

    // ---- one page ----

    Or<Turn> take_page(PageAnswer f, int page) {
        if (Halted h = check_answer(f, page)) return *h;
        m_out_page = page;
        if (f.shape == PageBody::Shape::List) {
            // A bare list is the whole account, taken as it came.
            const bool whole = take(f.entries, false, f.body_bytes * kWrittenPerReadByte).second;
            m_out_pages = page;
            hand_on(page, page, whole, !whole);
            return Turn{Turn::Kind::Done, page, page, !whole};
        }
        if (Halted h = note_statements(f, page, m_reading_first)) return *h;
        m_said.emplace_back(page, f.stated_pages, f.stated_total, f.stated_per_page);
        if (page == 1 && m_reading_first == 1) {
            m_pages_at_start = f.stated_pages;
            m_with_total = f.stated_total >= 0;
            if (m_with_total) {
                m_count_at_start = ServerCount{f.stated_total};
            } else {
                // Without a total the last page counts the listings: read
                // before any other page.
                Or<PageAnswer> first = count_at_start(std::move(f));
                if (first.halt) return *first.halt;
                return rest_of_page(std::move(*first.value), 1);
            }
        }
        return rest_of_page(std::move(f), page);
    }

    Or<Turn> rest_of_page(PageAnswer f, int page) {
        const int count = page_count();
        m_out_pages = count;
        // A page past the last one the server now counts: listings ended meanwhile.
        if (page > count)
            return moved(page, "the server now counts " + std::to_string(count) + " pages, this is page " +
                                   std::to_string(page));
        const bool last = page >= count;
        if (!f.error.empty()) return page_error(f, page, count);
        // Every page up to the count is promised; only an account without
        // listings answers its one page empty.
        const bool promised = page > 1 || count > 1 || m_total > 0;
        if (f.brought == 0 && promised)
            return Halt::failed({ListingsSyncError::Kind::Other, f.status,
                                 "Page " + std::to_string(page) + " of " + std::to_string(count) +
                                     " came back without listings."});
        // A page that is not the last is full: one cut short by the server
        // or a proxy would leave its listings out for good. (A page size
        // taken from page 1 counts listings it showed beyond its size too: a
        // later page that holds what was asked for and fewer than that, or
        // just what was asked for past the listings it shares with the page
        // before, shows the size.)
        const size_t overlap = overlap_with_page_before(f);
        const long long own = f.brought - static_cast<long long>(overlap);
        const bool asked_size =
            (f.brought >= kListingsPerPage && f.brought < m_per_page) || own == kListingsPerPage;
        if (!last && asked_size && m_per_page_stated == 0 && page > 1 && m_per_page > kListingsPerPage)
            m_per_page = kListingsPerPage;
        if (!last && f.brought < m_per_page) {
            // Pages stated to be of another size than they were cut by.
            if (m_disagrees) return moved(page, "it is short of the page size, and the pages state other sizes");
            return unreadable(page, "it is short of the page size");
        }
        std::vector<std::string> ids = ids_of(f);
        const auto [added, whole] = take(f.entries, true, f.body_bytes * kWrittenPerReadByte, page);
        // Listings the list holds already, and nothing else: while the
        // server's count moved, listings new on top pushed what was read past
        // this page, and the account is read again; otherwise a server (or a
        // cache in front of it) that answers another page than the one asked
        // for.
        if (whole && f.brought > 0 && added == 0) {
            if (m_resumed) return Halt::of(Halt::Kind::Outdated);
            if (m_moved || m_disagrees)
                return moved(page, "it holds no listing not read before, and the server's count moved");
            return unreadable(page, "it holds no listing not read before");
        }
        // A listing read before is skipped wherever it stands. A page that
        // brings more new listings than a page holds (a server that cut its
        // pages anew, or one that lost its overlap with the page before) is
        // left to the proof: the listings the run holds must fill the
        // server's count.
        if (whole) tally(page, ids, overlap, static_cast<size_t>(f.brought) - added, f.stated_total);
        m_page_before = std::move(ids);
        const bool capped = !whole || (!last && page == kMaxListingPages);
        if (last && !capped) {
            // Handed on once it is known whether it completes the run.
            m_last_page = page;
            m_last_count = count;
            return Turn{Turn::Kind::Last, page, page, false};
        }
        hand_on(page, count, false, capped);
        if (capped) return Turn{Turn::Kind::Done, page, page, true};
        return Turn{Turn::Kind::Next, page + 1, std::min(count, kMaxListingPages), false};
    }

    // ---- the seed of a resume ----

    // A resume keeps its seed only where it still stands (see the class):
    // the stored pages are whole, and page 1 and the last page stored, read
    // again, hold what they held. The count the proof starts from is read
    // first (the stated total of page 1, or the last page), the last page
    // stored after it, so a listing that ends in between shows on that page.
    Halted check_seed() {
        const int kept = m_reading_first - 1;
        if (m_items->size() != static_cast<size_t>(kept) * static_cast<size_t>(m_per_page))
            return outdated(kept, "the stored " + std::to_string(m_items->size()) + " listings are not " +
                                      std::to_string(kept) + " pages of " + std::to_string(m_per_page));
        Or<PageAnswer> first = read_one(1);
        if (first.halt) return first.halt;
        // Page 1 as read here starts the reading from page 1 where the seed no longer stands.
        m_first_page = *first.value;
        Or<std::string> differs = kept_page_differs(*first.value, 1);
        if (differs.halt) return differs.halt;
        if (!differs.value->empty()) return outdated(1, *differs.value);
        m_with_total = first.value->stated_total >= 0;
        m_pages_at_start = first.value->stated_pages;
        const int count = page_count();
        // Without a total the last page counts the listings.
        if (m_with_total) {
            m_count_at_start = ServerCount{first.value->stated_total};
        } else if (count > 1) {
            Or<PageAnswer> last = read_one(count);
            if (last.halt) return last.halt;
            m_count_at_start = last_page_count(*last.value, count);
        }
        if (kept > 1) {
            Or<PageAnswer> f = read_one(kept);
            if (f.halt) return f.halt;
            Or<std::string> why = kept_page_differs(*f.value, kept);
            if (why.halt) return why.halt;
            if (!why.value->empty()) return outdated(kept, *why.value);
            m_page_before = ids_of(*f.value);
        } else {
            m_page_before = ids_of(*first.value);
        }
        m_first_page.reset();
        return std::nullopt;
    }

    // What the last page `count` says of the account's size in the shape
    // without a total: the pages before it full, and its own entries.
    // Nothing when it is not the last page any more or cannot be read.
    static std::optional<ServerCount> last_page_count(const PageAnswer& f, int count) {
        if (!usable(f)) return std::nullopt;
        if (std::max(1, f.stated_pages) != count || f.brought == 0) return std::nullopt;
        return ServerCount{-1, count, static_cast<long long>(f.brought)};
    }

    // One page read before, read again (page 1, or the last page a stopped
    // run stored): why it no longer holds what the list took from it, empty
    // when it does. It must hold the same listings as the slice of the list
    // it gave, and among the others only ones the list holds before that
    // slice, as a page that overlaps the one before carries them.
    Or<std::string> kept_page_differs(const PageAnswer& f, int page) {
        if (Halted h = check_answer(f, page)) return *h;
        if (f.shape != PageBody::Shape::Object) return std::string("the server now answers its listings as one list");
        if (Halted h = note_statements(f, page, 0)) return *h;
        if (!f.error.empty()) return page_error(f, page, page_count());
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
            else if (!(list_ends_here && m_page_of.count(e.id)))
                return std::string("it holds a listing it did not hold before");
        }
        if (found.size() != slice.size() || without_id != slice_without_id)
            return "it lacks " + std::to_string(slice.size() - found.size()) + " listings it held before";
        return std::string();
    }

    // ---- the count as a reading begins ----

    // Page 1 of a reading from page 1 was read: what the server counts now.
    // In the shape without a total the last page tells, read before any other
    // page, so that no page the reading takes is older than that count, and
    // page 1 once more after it: the count stands for page 1 as read only
    // while page 1 still holds the same listings (none came on top in
    // between). With two pages the last page is the reading's own page 2.
    // Where page 1 changed in between, page 1 as it is then starts the
    // reading, and the count is read again (a few times at most). Returns
    // the page 1 the reading goes on with.
    Or<PageAnswer> count_at_start(PageAnswer first) {
        for (int tries = 0; tries < 3; ++tries) {
            const int count = page_count();
            if (count <= 1) break;  // one page: the proof has nothing to add
            Or<PageAnswer> last = read_one(count);
            if (last.halt) return *last.halt;
            Or<PageAnswer> again = read_one(1);
            if (again.halt) return *again.halt;
            if (ids_of(*again.value) == ids_of(first)) {
                m_count_at_start = last_page_count(*last.value, count);
                if (count == 2) m_held[2] = std::move(*last.value);
                break;
            }
            if (!usable(*again.value) || again.value->brought == 0) break;
            first = std::move(*again.value);
            m_pages_at_start = first.stated_pages;
            if (first.stated_pages > 0) m_pages = first.stated_pages;
            if (m_per_page_stated == 0) page_size_from_first(first);
        }
        return first;
    }

    // ---- what pages show ----

    // How many leading entries of a page are the last entries of the page
    // before, in the same order (0 for the reading's first page).
    size_t overlap_with_page_before(const PageAnswer& f) const {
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
        m_tallies.push_back(std::move(t));
        // (A listing is taken once for each page that shows it: only its first
        // place on the page counts.)
        for (size_t j = overlap; j < ids.size(); ++j) {
            const std::string& id = ids[j];
            if (id.empty()) continue;
            const auto it = m_page_of.find(id);
            if (it == m_page_of.end() || it->second == page) continue;
            if (std::find(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(j), id) != ids.begin() + static_cast<std::ptrdiff_t>(j))
                continue;
            m_twice.push_back({id, it->second, page});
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
        const size_t size = static_cast<size_t>(m_per_page);
        for (const PageTally& t : m_tallies)
            if (t.follows && t.page < count && t.entries >= size)
                least = std::min(least.value_or(t.entries - size), t.entries - size);
        return least;
    }

    // The overlap pages have by design, for the proof of a reading during
    // which listings came on top. A full page after the first that is not
    // the last holds a page size past the overlap, and on top of it any
    // listing it shows beyond its size: the least length past the page size
    // is the overlap or more. (The least a page starts with of the page
    // before tells nothing then: listings new on top between two pages read
    // out of order make the later one start with less.) Taken too large,
    // the overlap counts a listing shown beyond a page's size as one held
    // twice, which hides a listing pushed past a page read; so it stands
    // only where a page of that length shows no listing beyond its size:
    // each listing it holds past its start and before the listings the next
    // page starts with is shown once in the reading, and those two stretches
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
            bool plain = !std::any_of(t.lead.begin(), t.lead.end(),
                                      [&](const std::string& id) { return id.empty() || shown[id] > 2; });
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
    // beyond the entries past its size. (A listing shown beyond a page's
    // size is shown again at its own place, on that page or another, or was
    // shown there before: each such entry stands for one repeat, wherever it
    // is.)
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


    // Listings new on top during the reading push every listing down. A page
    // answered before such a listing came, while the page before it was
    // answered after, misses what was pushed over that page's edge (pages
    // are read several at a time, and the server may answer them in any
    // order). Such a pair lies within the pages read at once after a page
    // that starts with more of the page before than by design: those pages
    // are read again, and a listing on them the reading does not hold (and
    // not one new on top) is taken in before the listing it stands before.
    // Returns the list with them, and their ids (none: the list stays).
    using Mended = std::pair<std::shared_ptr<Listings>, std::vector<std::string>>;
    Or<Mended> mend_pages_after_pushes(const std::shared_ptr<Listings>& items, size_t overlap, int count,
                                       const std::unordered_set<std::string>& on_top, EndReads& read) {
        std::set<int> again;
        for (const PageTally& t : m_tallies) {
            if (!t.follows || t.overlap <= overlap) continue;
            for (int p = t.page + 1; p <= std::min(count, t.page + kPagesAhead); ++p) again.insert(p);
        }
        std::set<int> unread;
        for (int p : again)
            if (!read.at.count(p)) unread.insert(p);
        if (!unread.empty())
            if (Halted h = read_into(read, unread)) return *h;
        std::unordered_map<std::string, std::vector<Listing>> before;  // taken in before the listing of this id
        std::unordered_map<std::string, std::vector<Listing>> after;   // ... or after it, at a page's end
        std::unordered_set<std::string> mended;
        for (int p : again) {
            const PageAnswer& f = *read.at.at(p);
            if (f.status >= 400 || f.shape != PageBody::Shape::Object || f.not_records) continue;
            std::vector<Listing> waiting;
            std::string held_before;
            for (const TakenEntry& e : f.entries) {
                if (e.id.empty() || mended.count(e.id)) continue;
                if (m_page_of.count(e.id)) {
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
        if (mended.empty()) return Mended{items, {}};
        auto with = std::make_shared<Listings>();
        with->reserve(items->size() + mended.size());
        for (const Listing& r : *items) {
            const std::string id = entry_id(*r);
            if (auto it = before.find(id); it != before.end()) with->insert(with->end(), it->second.begin(), it->second.end());
            with->push_back(r);
            if (auto it = after.find(id); it != after.end()) with->insert(with->end(), it->second.begin(), it->second.end());
        }
        return Mended{with, std::vector<std::string>(mended.begin(), mended.end())};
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
    Halted fits_count(int page, int first, long long held, long long places, long long fresh, size_t last_overlap) {
        std::string why;
        if (held > places) {
            why = "the run holds " + std::to_string(held) + " listings, the server counts " + std::to_string(places);
        } else if (fresh == 0 && (!m_moved || m_disagrees)) {
            // (Pages that state what no change explains must show every place.)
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
        if (!why.empty()) return moved(page, why);
        return std::nullopt;
    }

    // The listings new on top, from page 1 read again, go on top, as the
    // server lists them.
    Or<std::shared_ptr<Listings>> with_on_top(const std::shared_ptr<Listings>& items, const PageAnswer& top,
                                              size_t fresh, std::vector<std::string>& taken) {
        if (fresh == 0) return items;
        if (m_resumed) return Halt::of(Halt::Kind::Outdated);
        auto with_new = std::make_shared<Listings>();
        with_new->reserve(items->size() + fresh);
        std::unordered_set<std::string> now;
        for (size_t j = 0; j < fresh; ++j) {
            const TakenEntry& e = top.entries[j];
            if (m_page_of.count(e.id) || !now.insert(e.id).second) continue;
            with_new->push_back(e.record);
            taken.push_back(e.id);
        }
        with_new->insert(with_new->end(), items->begin(), items->end());
        std::fprintf(stderr, "[listings] %zu listings new on top during the sync were taken in\n", fresh);
        return with_new;
    }


    // ---- the proof at a reading's end ----

    // The reading's last page was read: the list it holds is the server's
    // list now, or the reading does not end well (see the class). False in
    // `sure` when the reading holds together but does not show by itself that
    // its list is the server's. Nothing is changed here: the list with the
    // listings taken in is returned.
    Or<Proved> prove(int page, int count, int first) {
        Proved out;
        out.items = m_items;
        const long long counted = static_cast<long long>(m_items->size() - (first > 1 ? 0 : m_seed_count));
        // One page is one answer: its listings only have to add up to its total.
        if (page == 1 || (first == 1 && m_seed_count > 0)) {
            if (m_total >= 0 && counted != m_total - listings_held_twice(design_overlap(count), count)) {
                // Nothing moves within one answer: the account's one page
                // counting other listings than it holds says two things, and
                // reading it again says them again.
                if (page == 1 && m_seed_count == 0) return contradicts(page, counted);
                return changed(page, "the server counts " + std::to_string(m_total) + " listings, its pages held " +
                                         std::to_string(counted));
            }
            return out;
        }
        // The pages that showed a listing twice are read again first, at
        // once; then the count: without a total the last page, and page 1
        // last of all. So every page the reading reads at its end is older
        // than the count: a listing that ends while they are read shows in
        // it, and one that ends after it ends after the run. (A listing new
        // on top after the last page was read shows on page 1 and not in the
        // count.)
        std::set<int> wanted;
        for (const SeenTwice& s : m_twice) {
            wanted.insert(s.first);
            wanted.insert(s.again);
        }
        EndReads read;
        if (!wanted.empty())
            if (Halted h = read_into(read, wanted)) return *h;
        if (!m_with_total)
            if (Halted h = read_into(read, {count})) return *h;
        if (Halted h = read_into(read, {1})) return *h;
        const PageAnswer& top = *read.at[1];
        if (Halted h = check_answer(top, 1)) return *h;
        if (top.shape != PageBody::Shape::Object) return moved(page, "page 1 read again answers its listings as one list");
        if (!top.error.empty()) return page_error(top, 1, count);
        m_said.emplace_back(1, top.stated_pages, top.stated_total, top.stated_per_page);
        if (top.stated_per_page > 0 && m_per_page_stated > 0 && top.stated_per_page != m_per_page_stated)
            disagree(page, "page 1 read again states another page size");

        // The listings new on top: a leading run of listings the reading
        // does not hold. After them page 1 holds the reading's first
        // listings, in their order, each once.
        size_t fresh = 0;
        while (fresh < top.entries.size() && !top.entries[fresh].id.empty() && !m_page_of.count(top.entries[fresh].id))
            ++fresh;
        std::vector<std::string> rest;
        std::unordered_set<std::string> in_rest;
        for (size_t j = fresh; j < top.entries.size(); ++j) {
            const std::string& id = top.entries[j].id;
            if (!id.empty() && !in_rest.insert(id).second) continue;
            rest.push_back(id);
        }
        if (rest.empty())
            return moved(page, "page 1 read again holds " + std::to_string(fresh) + " listings new on top and none read");
        const size_t head = first > 1 ? 0 : m_seed_count;
        for (size_t j = 0; j < rest.size(); ++j) {
            if (head + j >= m_items->size() || rest[j] != entry_id(*(*m_items)[head + j]))
                return moved(page, "page 1 read again holds other listings than it did");
        }

        // What the server counts now.
        std::optional<ServerCount> now_count;
        if (m_with_total) {
            if (top.stated_total >= 0) now_count = ServerCount{top.stated_total};
        } else {
            const int pages_now = std::max(1, top.stated_pages);
            if (pages_now == 1) {
                now_count = ServerCount{-1, 1, static_cast<long long>(top.brought)};
            } else if (read.at.count(pages_now)) {
                now_count = last_page_count(*read.at[pages_now], pages_now);
            }
        }
        const long long fresh_count = static_cast<long long>(fresh);
        if (!m_count_at_start || !now_count)
            return moved(page, "the server's count at the start or at the end could not be read");
        const long long now = now_count->value(m_per_page);
        const long long at_start = m_count_at_start->value(m_per_page);
        // Only listings new on top may have changed the count: one that
        // ended (or came elsewhere) may have moved a listing past the run.
        if (now != at_start + fresh_count)
            return moved(page, "the server counted " + std::to_string(at_start) + " listings, now " + std::to_string(now) +
                            ", with " + std::to_string(fresh) + " new on top");
        // Nor in between: every count a page stated lies from the first to
        // the last. Where one does not, listings moved, or the server states
        // counts its pages do not keep to: the pages tell (a reading again
        // gives another list, or the same with the same statements).
        std::set<long long> stated_counts = {now};
        for (const PageTally& t : m_tallies) {
            if (t.stated_total < 0) continue;
            stated_counts.insert(t.stated_total);
            if (t.stated_total < at_start || t.stated_total > now)
                disagree(page, "page " + std::to_string(t.page) + " counted " + std::to_string(t.stated_total) +
                                   " listings, between " + std::to_string(at_start) + " and " + std::to_string(now));
        }
        // The same for the page counts stated, from page 1's at the start
        // to page 1's now.
        if (m_pages_at_start > 0) {
            const int pages_now = std::max(1, top.stated_pages);
            const int least = std::min(m_pages_at_start, pages_now);
            const int most = std::max(m_pages_at_start, pages_now);
            for (const Said& s : m_said)
                if (std::get<1>(s) > 0 && (std::get<1>(s) < least || std::get<1>(s) > most))
                    disagree(page, "page " + std::to_string(std::get<0>(s)) + " counted " +
                                       std::to_string(std::get<1>(s)) + " pages, between " + std::to_string(least) +
                                       " and " + std::to_string(most));
        }
        // A server that shows listings beyond a page's size: the count tells
        // what fits, a reading again where each stands.
        if (shows_beyond_places(count, fresh)) {
            const size_t last_overlap = !m_tallies.empty() && m_tallies.back().follows ? m_tallies.back().overlap : 0;
            if (Halted h = fits_count(page, first, counted + fresh_count, now, fresh_count, last_overlap)) return *h;
            std::fprintf(stderr, "[listings] pages show listings beyond their size: the account is read again to agree\n");
            Or<std::shared_ptr<Listings>> with = with_on_top(m_items, top, fresh, out.taken);
            if (with.halt) return *with.halt;
            out.items = std::move(*with.value);
            out.sure = false;
            return out;
        }
        const std::optional<size_t> design = fresh > 0 ? overlap_after_pushes(count) : design_overlap(count);
        if (!design) return moved(page, "listings came on top and the pages' lengths leave open how far they overlap");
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
                return moved(page, "page " + std::to_string(t.page) + " starts with " + std::to_string(t.overlap) +
                                " listings of the page before, pages overlap by " + std::to_string(overlap));
        }
        // Nothing came on top while the pages were read, so nothing pushed a
        // listing read onto the next page: a page that starts with more of
        // the page before than by design shows a listing the list holds
        // twice, where one page ends and the next begins. (A page before that
        // showed entries beyond its places may have shown the next page's
        // first listing among them.)
        std::vector<SeenTwice> held_twice = m_twice;
        long long also_twice = 0;
        bool edge_repeat = false;
        if (fresh == 0 && !m_moved) {
            for (size_t j = 1; j < m_tallies.size(); ++j) {
                const PageTally& t = m_tallies[j];
                if (!t.follows || t.overlap <= overlap || beyond_places(m_tallies[j - 1], overlap, count) > 0) continue;
                also_twice += static_cast<long long>(t.overlap - overlap);
                // A page served stale, or pages from copies of the account
                // apart, show the same: a reading again must agree.
                edge_repeat = true;
                for (const std::string& id : t.lead)
                    if (!id.empty()) held_twice.push_back({id, t.page - 1, t.page});
            }
        }
        // Listings new on top while the pages were read in parallel may have
        // pushed a listing over the edge of a page read after the next one:
        // it stands on that next page now, and is taken in there. Listings
        // taken in from pages read again are answers that disagreed: the
        // reading is no proof by itself.
        auto places_of = [&](long long total) { return m_with_total ? total : total - static_cast<long long>(overlap); };
        long long counted_now = counted;
        out.sure = fresh == 0 || !longer_than_a_page();
        if (fresh > 0 && counted + fresh_count < places_of(now) - twice - also_twice) {
            std::unordered_set<std::string> on_top;
            for (size_t j = 0; j < fresh; ++j) on_top.insert(top.entries[j].id);
            Or<Mended> m = mend_pages_after_pushes(out.items, overlap, count, on_top, read);
            if (m.halt) return *m.halt;
            auto& [mended, ids] = *m.value;
            counted_now += static_cast<long long>(ids.size());
            out.sure = out.sure && ids.empty();
            if (!ids.empty())
                std::fprintf(stderr, "[listings] %zu listings pushed past a page read were taken in\n", ids.size());
            out.items = std::move(mended);
            out.taken = std::move(ids);
        }
        auto fits = [&](long long total) { return counted_now + fresh_count == places_of(total) - twice - also_twice; };
        if (!fits(now)) {
            // Where the pages disagree in what they state, the list must fit
            // what one of them stated, and every page the server counts now
            // must have been read.
            const long long pages_now =
                m_with_total ? (now + m_per_page - 1) / m_per_page : static_cast<long long>(now_count->pages);
            const bool fits_another = m_disagrees && page >= pages_now &&
                                      std::any_of(stated_counts.begin(), stated_counts.end(), fits);
            const std::string why = "the server counts " + std::to_string(places_of(now)) + " places, " +
                                    std::to_string(twice + also_twice) + " of them a listing held twice; the run holds " +
                                    std::to_string(counted_now) + " and " + std::to_string(fresh) + " new on top";
            if (!fits_another) {
                // Nothing moved while the pages were read: the pages do not add up.
                if (fresh == 0 && !m_moved && !m_disagrees) return changed(page, why);
                return moved(page, why);
            }
        }
        // A listing shown twice is the server's list holding it twice only
        // while both pages still show it.
        std::set<int> more;
        for (const SeenTwice& s : held_twice)
            for (int p : {s.first, s.again})
                if (!read.at.count(p)) more.insert(p);
        if (!more.empty())
            if (Halted h = read_into(read, more)) return *h;
        for (const SeenTwice& s : held_twice) {
            for (int p : {s.first, s.again}) {
                const PageAnswer& f = *read.at.at(p);
                const bool holds = std::any_of(f.entries.begin(), f.entries.end(),
                                               [&](const TakenEntry& e) { return e.id == s.id; });
                if (!holds)
                    return moved(page, "listing " + s.id + " was shown on pages " + std::to_string(s.first) + " and " +
                                    std::to_string(s.again) + ", page " + std::to_string(p) + " no longer holds it");
            }
        }
        Or<std::shared_ptr<Listings>> with = with_on_top(out.items, top, fresh, out.taken);
        if (with.halt) return *with.halt;
        out.items = std::move(*with.value);
        if (edge_repeat) out.sure = false;
        return out;
    }

    // The reading's end: proved, then held against the reading before, the
    // whole list it would replace and every listing the run saw.

    // ---- a reading's end ----

    // The reading's last page was read: its list proved, held against the
    // reading before, and judged by the ledger (what the run saw of every
    // listing it lacks), asking the details it needs.
    Or<SyncOutcome> reading_end() {
        Or<Proved> proved = prove(m_last_page, m_last_count, m_reading_first);
        if (proved.halt) return *proved.halt;
        Proved& p = *proved.value;
        std::optional<std::vector<std::string>> ids;
        auto list_ids = [&]() -> const std::vector<std::string>& {
            if (!ids) ids = ids_in(*p.items);
            return *ids;
        };
        const bool agrees = m_unproved && same_list(m_unproved->ids, list_ids()) &&
                            (!(m_disagrees || m_unproved->disagreed) || m_unproved->said == m_said);
        if (!agrees && (!p.sure || m_disagrees || new_below_whole_list(p))) return not_proved(list_ids());
        const std::unordered_set<std::string> taken(p.taken.begin(), p.taken.end());
        const auto listed = [&](const std::string& id) { return m_page_of.count(id) > 0 || taken.count(id) > 0; };
        VerdictRules rules;
        rules.can_ask = !m_setup.details_url.empty();
        rules.readings_left = readings_left();
        rules.most_to_ask = std::max<size_t>(static_cast<size_t>(m_last_count) + 2, kPagesAhead);
        for (;;) {
            SyncVerdict v = verdict(m_ledger, listed, rules);
            switch (v.kind) {
                case SyncVerdict::Kind::Store:
                    return accept(p, {}, list_ids);
                case SyncVerdict::Kind::Keep:
                    std::fprintf(stderr, "[listings] %zu listings no longer listed could not be checked: kept\n",
                                 v.kept.size());
                    return accept(p, v.kept, list_ids);
                case SyncVerdict::Kind::ReadAgain:
                    std::fprintf(stderr, "[listings] listings the list lacks are not shown ended: read again\n");
                    return not_proved(list_ids());
                case SyncVerdict::Kind::Changed:
                    std::fprintf(stderr, "[listings] the details call a listing the pages no longer list live\n");
                    return Halt::failed(changed_error());
                case SyncVerdict::Kind::Ask: {
                    std::optional<std::vector<DetailsSaid>> said = m_io->details(v.ask);
                    if (!said) return Halt::of(Halt::Kind::Stopped);
                    for (size_t i = 0; i < v.ask.size(); ++i)
                        m_ledger.details(entry_id(*v.ask[i]), v.ask[i], i < said->size() ? (*said)[i] : DetailsSaid());
                    break;
                }
            }
        }
    }

    // The whole list a refresh replaces holds a listing that the reading's
    // list has below one new since: a server that does not keep its list
    // newest first (one reading alone proves nothing then).
    bool new_below_whole_list(const Proved& p) const {
        if (m_setup.whole->empty() || m_last_page == 1) return false;
        bool under_old = false;
        for (const Listing& r : *p.items) {
            const std::string id = entry_id(*r);
            if (id.empty()) continue;
            if (m_ledger.in_whole_list(id)) {
                under_old = true;
            } else if (under_old) {
                std::fprintf(stderr, "[listings] listing %s is new below listings synced before: read again\n",
                             id.c_str());
                return true;
            }
        }
        return false;
    }

    // The reading's list is stored: whole, or with `kept` taken in (not whole).
    template <class Ids>
    Or<SyncOutcome> accept(Proved& p, const std::vector<std::string>& kept, Ids& list_ids) {
        m_kept = kept;
        if (kept.empty()) {
            m_items = std::move(p.items);
        } else {
            m_items = std::make_shared<Listings>(m_ledger.with_kept(*p.items, list_ids(), kept));
        }
        for (std::string& id : p.taken) m_page_of.try_emplace(std::move(id), m_last_page);
        m_out_page = m_last_page;
        m_out_pages = m_last_count;
        // Which listings are kept, and why: what their details said, or that
        // they were not asked.
        NotCheckedPtr not_checked = none_unchecked();
        if (!kept.empty()) {
            auto which = std::make_shared<NotCheckedList>();
            which->reserve(kept.size());
            for (const std::string& id : kept) {
                NotChecked n = m_ledger.why_kept(id);
                if (n.why == NotChecked::Why::NotAsked && n.text.empty())
                    n.text = m_setup.details_url.empty() ? "the listing details were not asked"
                                                         : "their details were not asked in time";
                which->push_back(std::move(n));
            }
            not_checked = std::move(which);
        }
        // Left out on the server's words heard again: only those the list lacks.
        NotCheckedPtr left_out = none_unchecked();
        if (!m_ledger.left_out().empty()) {
            auto gone = std::make_shared<NotCheckedList>();
            for (const NotChecked& n : m_ledger.left_out())
                if (!m_page_of.count(n.id)) gone->push_back(n);
            if (!gone->empty()) left_out = std::move(gone);
        }
        hand_on(m_last_page, m_last_count, kept.empty(), false, not_checked, left_out);
        Or<SyncOutcome> o = done(false);
        o.value->unchecked = kept.size();
        o.value->not_checked = std::move(not_checked);
        o.value->left_out = std::move(left_out);
        return o;
    }

    // Its pages were read whole but prove nothing by themselves.
    Halt not_proved(const std::vector<std::string>& ids) {
        m_unproved = Unproved{ids, m_said, m_disagrees};
        return Halt::of(Halt::Kind::Unproved);
    }

    Or<SyncOutcome> done(bool capped) {
        SyncOutcome o;
        o.items = m_items;
        o.page = m_out_page;
        o.total_pages = m_out_pages;
        o.capped = capped;
        o.started_over = m_started_over;
        return o;
    }

    // ---- one reading's state ----

    // The list starts as the seed, each id once.
    void start(const Listings& seed, const Known& known) {
        m_items = std::make_shared<Listings>();
        m_items->reserve(seed.size());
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
            if (!id.empty() &&
                !m_page_of.try_emplace(id, static_cast<int>(m_items->size() / static_cast<size_t>(m_per_page)) + 1).second)
                continue;
            m_items->push_back(r);
            m_bytes += cached_record_bytes(*r);
        }
        m_seed_count = m_items->size();
        m_handed = m_items->size();
        m_page_before.clear();
        m_tallies.clear();
        m_twice.clear();
        m_said.clear();
        m_held.clear();
        m_count_at_start.reset();
        m_pages_at_start = 0;
        m_with_total = false;
        m_moved = false;
        m_disagrees = false;
        m_out_page = 0;
        m_out_pages = 0;
        m_noted_page = 0;
        m_noted_last = nullptr;
    }

    // Takes what a page states of the account (`first`: the reading's first
    // page, 0 for a page read again). A page that states nothing leaves what
    // an earlier one stated. Another page count or total says the account
    // moved: a reading from page 1 goes on to the page count stated last and
    // leaves the count to its proof; for a resumed run, which holds pages
    // read long before, what its stopped run knew counts too and any change
    // is one. Another page size than the one stated first is the server
    // stating what its pages do not keep to, or pages cut anew: the pages
    // read tell which; the reading holds them to the first.
    Halted note_statements(const PageAnswer& f, int page, int first) {
        if (f.stated_pages > 0) {
            if (m_pages > 0 && f.stated_pages != m_pages) {
                if (m_resumed) return Halt::of(Halt::Kind::Outdated);
                m_moved = true;
            }
            m_pages = f.stated_pages;
        }
        if (f.stated_total >= 0) {
            if (m_total >= 0 && f.stated_total != m_total) {
                if (m_resumed) return Halt::of(Halt::Kind::Outdated);
                m_moved = true;
            }
            m_total = f.stated_total;
        }
        if (f.stated_per_page > 0) {
            if (m_per_page_stated > 0 && f.stated_per_page != m_per_page_stated) {
                if (m_resumed) return Halt::of(Halt::Kind::Outdated);
                disagree(page, "the page size went from " + std::to_string(m_per_page_stated) + " to " +
                                   std::to_string(f.stated_per_page));
            } else if (m_per_page_stated == 0) {
                m_per_page_stated = f.stated_per_page;
                m_per_page = std::min(f.stated_per_page, m_setup.max_per_page);
            }
        } else if (page == 1 && first == 1 && m_per_page_stated == 0) {
            page_size_from_first(f);
        }
        return std::nullopt;
    }

    // A server that sends larger pages than asked for without saying so: its
    // first page shows its page size, in distinct listings.
    void page_size_from_first(const PageAnswer& f) {
        std::unordered_set<std::string> ids;
        qsizetype distinct = 0;
        for (const TakenEntry& e : f.entries)
            if (e.id.empty() || ids.insert(e.id).second) ++distinct;
        m_per_page = static_cast<int>(
            std::max<qsizetype>(kListingsPerPage, std::min<qsizetype>(distinct, m_setup.max_per_page)));
    }

    // The pages disagree in what they state: the reading proves nothing by itself.
    void disagree(int page, const std::string& why) {
        if (!m_disagrees)
            std::fprintf(stderr, "[listings] the pages disagree at page %d: %s; a reading again must agree\n", page,
                         why.c_str());
        m_disagrees = true;
    }

    // The pages contradict each other as no change of the account would: a
    // resumed run reads the account again from page 1 instead; a run from
    // page 1 ends, with the pages before this one kept to resume from.
    Halt changed(int page, const std::string& why) const {
        std::fprintf(stderr, "[listings] the listings changed during the sync at page %d: %s\n", page, why.c_str());
        if (m_resumed) return Halt::of(Halt::Kind::Outdated);
        return Halt::failed(changed_error());
    }

    // The account's one page states a count its listings do not meet.
    Halt contradicts(int page, long long held) const {
        std::fprintf(stderr, "[listings] page %d contradicts itself: %d pages, %lld listings, %lld on it\n", page, m_pages,
                     m_total, held);
        return Halt::failed(
            {ListingsSyncError::Kind::Contradicts, 200,
             "The server's page " + std::to_string(page) + " says the account has " + std::to_string(m_total) +
                 " listings on " + std::to_string(std::max(1, m_pages)) + (m_pages > 1 ? " pages" : " page") +
                 ", but holds " + std::to_string(held) +
                 ". Another sync does not help while the server answers so."});
    }

    // The account moved under the reading: a resumed run reads it again
    // from page 1; a reading from page 1 is read again.
    Halt moved(int page, const std::string& why) const {
        std::fprintf(stderr, "[listings] the listings moved during the sync at page %d: %s\n", page, why.c_str());
        return Halt::of(m_resumed ? Halt::Kind::Outdated : Halt::Kind::Moved);
    }

    static Halt outdated(int page, const std::string& why) {
        std::fprintf(stderr, "[listings] the stored pages no longer stand at page %d: %s\n", page, why.c_str());
        return Halt::of(Halt::Kind::Outdated);
    }

    static Halt page_error(const PageAnswer& f, int page, int count) {
        return Halt::failed({ListingsSyncError::Kind::Other, f.status,
                             "Page " + std::to_string(page) + " of " + std::to_string(count) +
                                 " came back with an error: " + f.error});
    }

    int page_count() const {
        if (m_pages > 0) return m_pages;
        if (m_total > 0) return static_cast<int>(std::min<long long>((m_total + m_per_page - 1) / m_per_page, 1000000000));
        return 1;
    }

    static Halt unreadable(int page, const char* why) {
        std::fprintf(stderr, "[listings] page %d was not taken: %s\n", page, why);
        return Halt::failed({ListingsSyncError::Kind::Unreadable, 200, kUnreadableAnswer});
    }

    Halted check_answer(const PageAnswer& f, int page) const {
        if (f.failure) return Halt::failed(*f.failure);
        if (f.status == 401 || f.status == 403) return Halt::failed({ListingsSyncError::Kind::Auth, f.status, f.error_body});
        if (f.status == 400 || f.status == 422)
            return Halt::failed({ListingsSyncError::Kind::Rejected, f.status, f.error_body});
        if (f.status >= 400) return Halt::failed({ListingsSyncError::Kind::Other, f.status, f.error_body});
        if (f.too_many)
            return Halt::failed({ListingsSyncError::Kind::Other, f.status,
                                 "The server sent more than " + std::to_string(m_setup.max_per_page) +
                                     " listings on page " + std::to_string(page) + " (the program asks for " +
                                     std::to_string(kListingsPerPage) + ")."});
        // A bare list is the whole answer only to the first page; later
        // it is as unreadable as a cut body.
        if (f.shape == PageBody::Shape::Unreadable || (f.shape == PageBody::Shape::List && page != 1))
            return unreadable(page, "the answer is not a page of listings");
        if (f.not_records) return unreadable(page, "an entry is no listing record");
        return std::nullopt;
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
            // One look-up a listing: it is noted as held as it is looked for,
            // and let go again where a limit leaves it out.
            std::optional<decltype(m_page_of)::iterator> noted;
            if (!e.id.empty()) {
                auto [it, fresh] = m_page_of.try_emplace(e.id, page);
                if (!fresh && skip_seen) continue;
                if (fresh) noted = it;
            }
            const auto refuse = [&] {
                if (noted) m_page_of.erase(*noted);
                return std::pair<size_t, bool>{added, false};
            };
            if (m_items->size() >= m_setup.max_listings) return refuse();
            if (!within) {
                const qint64 bytes = cached_record_bytes(*e.record);
                if (m_bytes + bytes > m_setup.max_bytes) return refuse();
                m_bytes += bytes;
            }
            m_items->push_back(std::move(e.record));
            ++added;
        }
        return {added, true};
    }

    void hand_on(int page, int total, bool complete, bool capped, NotCheckedPtr not_checked = none_unchecked(),
                 NotCheckedPtr left_out = none_unchecked()) {
        m_handed = m_items->size();
        SyncPage p;
        p.items = std::make_shared<const Listings>(*m_items);
        p.page = page;
        p.total_pages = total;
        p.total_entries = m_total;
        p.per_page = m_per_page;
        p.complete = complete;
        p.capped = capped;
        p.unchecked = not_checked->size();
        p.not_checked = std::move(not_checked);
        p.left_out = std::move(left_out);
        m_io->hand_on(p);
    }

    // ---- what the run saw ----

    // Notes the listings an answer showed, each after the one before it on
    // the page (the first after the last of the page before, read by this
    // reading). An answer that is the whole account (its one page, or a bare
    // list) shows every listing seen before that it lacks ended.
    void note(const PageAnswer& f, int page) {
        const std::string* before = page == m_noted_page + 1 ? m_noted_last : nullptr;
        for (const TakenEntry& e : f.entries) before = m_ledger.shown_live(e.id, e.record, before);
        m_noted_page = page;
        m_noted_last = before;
        const bool readable = !f.failure && f.status < 400 && !f.too_many && !f.not_records && f.error.empty();
        const bool whole_account =
            readable && (f.shape == PageBody::Shape::List ||
                         (f.shape == PageBody::Shape::Object && page == 1 && std::max(1, f.stated_pages) == 1 &&
                          (f.stated_total < 0 || f.stated_total <= f.brought)));
        if (!whole_account) return;
        std::unordered_set<std::string> on_it;
        for (const TakenEntry& e : f.entries) on_it.insert(e.id);
        m_ledger.whole_account([&on_it](const std::string& id) { return on_it.count(id) > 0; });
    }

    SyncTrace trace() const {
        SyncTrace t;
        m_ledger.each([&t, this](const std::string& id, Sighting seen, const Listing&) {
            if (m_ledger.shown_live_ever(id)) t.live.insert(id);
            if (seen == Sighting::Ended) t.ended.insert(id);
        });
        t.kept.insert(m_kept.begin(), m_kept.end());
        return t;
    }

    const SyncSetup& m_setup;
    SyncAnswers* m_io = nullptr;
    SyncLedger m_ledger;
    // The run.
    int m_first = 1;
    int m_readings = 0;  // of the account from page 1 that could not prove it whole
    bool m_in_first_reading = true;
    bool m_started_over = false;
    std::optional<Unproved> m_unproved;
    std::vector<std::string> m_kept;  // the listings the stored list keeps without proof
    std::optional<PageAnswer> m_first_page;  // page 1 as read a moment ago, to start the next reading from
    size_t m_handed = 0;  // the listings of the list last handed on (the seed before any)
    int m_noted_page = 0;                      // the page noted last, and the id it ended with
    const std::string* m_noted_last = nullptr;
    // The reading.
    int m_reading_first = 1;
    bool m_afresh = false;  // its first page is yet to be asked for
    bool m_resumed = false;
    std::shared_ptr<Listings> m_items = std::make_shared<Listings>();
    // The listings the list holds, each with the page it was first shown on.
    std::unordered_map<std::string, int> m_page_of;
    size_t m_seed_count = 0;
    qint64 m_bytes = 0;  // what the list takes in the cache file, or a bound of it
    bool m_bytes_exact = true;
    int m_pages = 0;         // the page count last stated (0: none)
    long long m_total = -1;  // the listings last stated (-1: none)
    int m_per_page = kListingsPerPage;  // as stated first, else as asked for (or as page 1 showed)
    int m_per_page_stated = 0;           // the page size a page stated first (0: none)
    std::vector<std::string> m_page_before;          // the ids of the page taken last, as it came
    std::vector<PageTally> m_tallies;
    std::vector<SeenTwice> m_twice;
    std::vector<Said> m_said;  // what each page taken stated, and page 1 read again
    std::map<int, PageAnswer> m_held;  // pages read for the count that the reading takes as they are
    std::optional<ServerCount> m_count_at_start;  // what the server counted as the reading began
    bool m_with_total = false;  // the reading's pages state a total
    int m_pages_at_start = 0;   // the page count page 1 stated as the reading began
    bool m_moved = false;       // a page stated another count than the one before
    bool m_disagrees = false;   // the pages state what no change of the account explains
    int m_last_page = 0;
    int m_last_count = 0;
    int m_out_page = 0;   // the last page taken
    int m_out_pages = 0;  // the page count then
};

SyncProof::SyncProof(const SyncSetup& setup) : m(std::make_unique<State>(setup)) {}
SyncProof::~SyncProof() = default;

SyncResult SyncProof::run(SyncAnswers& answers) { return m->run(answers); }
const SyncLedger& SyncProof::ledger() const { return m->m_ledger; }
SyncTrace SyncProof::trace() const { return m->trace(); }

}  // namespace qv::manager
