/*
 * Plays an account whose listings are plain numbers in a list, and answers page and details
 * requests from it while the account changes, overlaps, goes stale or fails. from_switches turns a
 * test's switches into a Shape and hooks. For each page, account_for runs the hooks, picks the
 * list to show, has cut() choose the numbers and notes what was shown; answer() or answer_text()
 * builds the result. page() delays that work until its future is read, and collect() picks the
 * order; ModelServer reaches the same model over HTTP. The draws share m_rng, so seed and call
 * order decide them.
 */
#include "support/listings_model.h"

#include "support/local_http_server.h"

#include <algorithm>
#include <cstdio>

namespace qv::test {

using namespace qv::manager;

namespace {

// Lets a switch hold one step or a list of them. A missing key, a value of another type and list
// entries that are no objects all yield no step.
std::vector<Record> steps_of(const Record& sw, const char* key) {
    std::vector<Record> out;
    if (!sw.contains(key)) return out;
    const Record& v = sw[key];
    if (v.is_object()) out.push_back(v);
    if (v.is_array())
        for (const Record& e : v)
            if (e.is_object()) out.push_back(e);
    return out;
}

// A value of the wrong type counts as missing: "count": "5" or 5.5 gives the fallback, not an
// error.
int int_of(const Record& sw, const char* key, int fallback) {
    return sw.contains(key) && sw[key].is_number_integer() ? sw[key].get<int>() : fallback;
}

// Once a step's condition holds (`after` answers, `after_page` answered), it
// is taken, once.
bool reached(const ListingsModel& m, const Record& step) {
    // Both conditions must hold. A step with neither key is due before the very first answer,
    // since both default to 0.
    if (m.answers() < step.value("after", 0)) return false;
    const int page = step.value("after_page", 0);
    return page <= 0 || m.answered(page);
}

// One step of the stand-in's `change`: a listing new at the top, the sixth
// and the 206th swapped, the sixth gone, or the 206th gone.
void change_step(ListingsModel& m, const std::string& step) {
    // A reference to the model's own list, so the edits show in the next page cut from it. Indexes
    // count from 0 (5 is the sixth); a list too short for a step, or an unknown step name, leaves
    // the account as it was.
    std::vector<int>& all = m.list();
    if (step == "insert_top") all.insert(all.begin(), m.fresh());
    else if (step == "swap" && all.size() > 205) std::swap(all[5], all[205]);
    else if (step == "leave_read" && all.size() > 5) all.erase(all.begin() + 5);
    else if (step == "leave_page_2" && all.size() > 205) all.erase(all.begin() + 205);
}

}  // namespace

ListingsModel::ListingsModel(int count, Shape shape, unsigned seed) : m_shape(std::move(shape)), m_rng(seed) {
    for (int k = 0; k < count; ++k) m_list.push_back(k);
    // The list holds 0 to count - 1, so this is the first number not yet taken.
    m_next = count;
}

// Absent switches keep the defaults given here. The hooks outlive this call, so they copy what
// they need from `sw` instead of referring to it.
std::unique_ptr<ListingsModel> ListingsModel::from_switches(const Record& sw, unsigned seed) {
    Shape shape;
    shape.with_total = !sw.value("pages_only", false);
    // true means an overlap of 3 listings, false none, and a number is taken as the overlap
    // itself.
    if (sw.contains("duplicate_ids"))
        shape.overlap = sw["duplicate_ids"].is_boolean() ? (sw["duplicate_ids"].get<bool>() ? 3 : 0)
                                                         : int_of(sw, "duplicate_ids", 0);
    shape.page_size = int_of(sw, "page_size", 200);
    shape.later_page_size = int_of(sw, "later_page_size", 0);
    // Pages count from 0 only when the switch is exactly 0; any other value counts from 1.
    shape.first_page = int_of(sw, "first_page", 1) == 0 ? 0 : 1;
    shape.bare_list = sw.value("bare_list", false);
    if (sw.contains("total_pages")) shape.total_pages = sw["total_pages"];
    // `pages` always means 200 listings each, whatever page_size says: 2 gives 400 listings, which
    // at a page_size of 100 fill four pages.
    const int count = sw.contains("pages") ? int_of(sw, "pages", 1) * 200 : int_of(sw, "count", 1091);
    auto m = std::make_unique<ListingsModel>(count, shape, seed);

    // The account changes once `change_after` answers were given, and with
    // `change_every` M again after every M answers more.
    if (sw.contains("change") && !sw["change"].is_null()) {
        const Record change = sw["change"];
        const int after = int_of(sw, "change_after", 1);
        const int every = int_of(sw, "change_every", 0);
        m->before_each([change, after, every](ListingsModel& model, int nth, int) {
            // nth is the number of answers already given, so 0 stands for the first. With after 1
            // and every 0 the change comes once, before the second answer; with every 3 it comes
            // at nth 1, 4, 7 and so on.
            if (nth < after || (every <= 0 && nth != after) || (every > 0 && (nth - after) % every != 0)) return;
            model.change(change);
        });
    }
    // Listings that end, listings new below the top, listings held twice,
    // once their step is reached.
    auto once = [&m](Record step, std::function<void(ListingsModel&, const Record&)> act) {
        // The flag is shared because the hook is kept in a copyable function: each copy must see
        // that the step was taken. The outer lambda may hold `m` by reference as it is called only
        // inside this function.
        auto done = std::make_shared<bool>(false);
        m->before_each([step, act, done](ListingsModel& model, int, int) {
            if (*done || !reached(model, step)) return;
            *done = true;
            // The hook runs before the page is cut, so the very answer that makes the step due
            // already shows its effect.
            act(model, step);
        });
    };
    // Removes every copy of the number. Without "listing" it looks for -1, which the numbering
    // from 0 does not contain.
    for (const Record& e : steps_of(sw, "ends"))
        once(e, [](ListingsModel& model, const Record& s) { std::erase(model.list(), s.value("listing", -1)); });
    for (const Record& e : steps_of(sw, "inserts"))
        once(e, [](ListingsModel& model, const Record& s) {
            std::vector<int>& all = model.list();
            // A position past the end appends and a negative one goes to the top, so a step stays
            // usable after the list has shrunk.
            const int at = std::clamp(s.value("at", 0), 0, static_cast<int>(all.size()));
            all.insert(all.begin() + at, model.fresh());
        });
    for (const Record& e : steps_of(sw, "twice"))
        once(e, [](ListingsModel& model, const Record& s) {
            std::vector<int>& all = model.list();
            const int at = std::clamp(s.value("at", 0), 0, static_cast<int>(all.size()));
            // Without `extra` the number goes into the list itself, so it counts in the total and
            // pushes the listings after it one place down.
            if (s.value("extra", false)) model.show_extra(s.value("listing", 0), at);
            else all.insert(all.begin() + at, s.value("listing", 0));
        });
    if (const int every = int_of(sw, "grow_every_later_page", 0); every > 0)
        m->before_each([every](ListingsModel& model, int, int page) {
            // The + 1 counts the answer now being made, because account_for raises its count of
            // later pages only after the hooks. With every 2, the second and fourth later answers
            // are preceded by a new listing at the top.
            if (page > 1 && (model.later_answers() + 1) % every == 0) model.list().insert(model.list().begin(), model.fresh());
        });
    if (sw.contains("beyond") && sw["beyond"].is_object()) {
        const Record& b = sw["beyond"];
        Beyond beyond;
        if (b.contains("listing") && b["listing"].is_number_integer()) beyond.listing = b["listing"].get<int>();
        // Anything but "top", also a missing "at", puts the listing at the end of the page.
        beyond.top = b.value("at", "end") == "top";
        if (b.contains("pages"))
            for (const Record& p : b["pages"]) beyond.pages.insert(p.get<int>());
        m->show_beyond(beyond);
    }
    if (sw.contains("answer_order"))
        m->answer_order(sw["answer_order"].get<std::vector<int>>());
    // Pages that come back empty, with an error, or with a body of the test's own.
    const int empty_page = int_of(sw, "empty_page", 0);
    const bool empty_first = sw.value("empty_first_page", false);
    const Record page_error = sw.value("page_error", Record());
    const Record page_answer = sw.value("page_answer", Record());
    // Set only when a switch asks for it: a spoil hook makes answer() write the page as text and
    // parse it again instead of taking its direct way.
    if (empty_page || empty_first || page_error.is_object() || page_answer.is_object())
        m->spoil([=](int page, Record& answer) -> std::optional<std::pair<long, std::string>> {
            // Checked first, so a body of the test's own wins over page_error and the empty pages.
            // A string is sent as it stands, which allows text that is not JSON; any other value
            // is dumped.
            if (page_answer.is_object() && page_answer.value("page", 0) == page && page_answer.contains("body")) {
                const Record& body = page_answer["body"];
                const long status = page_answer.value("status", 200);
                return std::make_pair(status, body.is_string() ? body.get<std::string>() : body.dump());
            }
            if (page_error.is_object() && page_error.value("page", 0) == page) {
                // The changed body with no pair returned goes out under status 200, so the error
                // stands in the body only.
                answer = {{"items", Record::array()}, {"error", page_error.value("error", Record("internal error"))}};
                return std::nullopt;
            }
            if ((empty_first && page == 1) || (empty_page == page)) {
                if (answer.is_array()) answer = Record::array();
                else answer["items"] = Record::array();
            }
            return std::nullopt;
        });
    return m;
}

void ListingsModel::changes(const Record& steps, int after, int every) {
    // Counts from now, not from the model's start: with answers() at 5, after 2 and every 3, the
    // change comes at nth 7, 10, 13.
    const int from = answers() + after;
    before_each([steps, from, every](ListingsModel& model, int nth, int) {
        if (nth < from || (every <= 0 && nth != from) || (every > 0 && (nth - from) % every != 0)) return;
        model.change(steps);
    });
}

void ListingsModel::answer_page(int page, long status, std::string body) {
    // Status 0 takes the shaping away again: with an empty hook the pages go out as they are cut.
    if (status == 0) {
        spoil({});
        return;
    }
    spoil([page, status, body](int p, Record&) -> std::optional<std::pair<long, std::string>> {
        // Nothing returned leaves every other page as it was built.
        if (p != page) return std::nullopt;
        return std::make_pair(status, body);
    });
}

// Takes one step name or a list of them, applied in order, each seeing the list the one before
// left. Other types change nothing.
void ListingsModel::change(const Record& steps) {
    if (steps.is_array())
        for (const Record& s : steps) change_step(*this, s.get<std::string>());
    else if (steps.is_string())
        change_step(*this, steps.get<std::string>());
}

// Builds steps in the form the "ends" switch takes: from 10 and n 3 give listings 10, 13 and 16.
// They have no "after", so they are due at once.
Record ListingsModel::ends_every_third(int from, int n) {
    Record list = Record::array();
    for (int k = 0; k < n; ++k) list.push_back({{"listing", from + 3 * k}});
    return list;
}

std::string ListingsModel::id_of(int k) {
    // Numbers from 0 up give 12 characters, as an int has at most 10 digits: 42 becomes
    // "110000000042". With the closing zero that takes 13 of the 16 bytes.
    char id[16];
    std::snprintf(id, sizeof id, "11%010d", k);
    return id;
}

Record ListingsModel::record(int k) {
    return {{"item_id", id_of(k)}, {"title", "Listing " + std::to_string(k)}, {"price", "9.95"}};
}

ListingsPtr ListingsModel::records(const std::vector<int>& numbers) {
    auto out = std::make_shared<Listings>();
    for (int k : numbers) out->push_back(std::make_shared<const Record>(record(k)));
    return out;
}

// Keeps the first place of each number and drops repeats: 3, 1, 3 gives the ids of 3 and 1. This
// is how an account holding a listing twice compares with a result holding it once.
std::vector<std::string> ListingsModel::ids_of(const std::vector<int>& list) {
    std::vector<std::string> out;
    std::set<int> seen;
    for (int k : list)
        if (seen.insert(k).second) out.push_back(id_of(k));
    return out;
}

// Grows over the model's whole life: cut() adds both the listings shown beyond a page and the
// extras.
std::set<std::string> ListingsModel::shown_beyond() const { return m_ever_beyond; }

// Freezes a copy of the account as it is now. Later changes to the list do not reach this page,
// while the other pages keep following it.
void ListingsModel::keep_stale(int page) { m_stale[page] = m_list; }

std::set<std::string> ListingsModel::stale_shown() {
    std::set<std::string> out;
    int pages = 0;
    // Cuts each frozen page anew with today's shape. cut() also notes extras and beyond listings,
    // so calling this can add to shown_beyond().
    for (const auto& [page, account] : m_stale)
        for (int k : cut(account, page, pages)) out.insert(id_of(k));
    return out;
}

// In the order of asking, which may differ from the order of answering, and with pages whose
// future was dropped unread.
std::vector<int> ListingsModel::pages_asked() const {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_asked;
}

std::future<PageAnswer> ListingsModel::page(int page) {
    auto ticket = std::make_shared<Ticket>();
    ticket->page = page;
    {
        std::lock_guard<std::mutex> lock(m_mu);
        m_asked.push_back(page);
        // Queued at once, so that reading another page's future can answer this one first. The
        // queue holds it weakly; the future's function owns it, so dropping the future takes the
        // page out of the running.
        m_waiting.push_back(ticket);
    }
    // Made when the run takes it; a page dropped unread is never answered.
    return std::async(std::launch::deferred, [this, ticket] { return collect(ticket); });
}

// Runs in the thread that reads the future and answers waiting pages, maybe others first, until
// its own has an answer. With the order 2, 1 and both waiting, reading page 1 answers page 2,
// keeps that for its reader, then answers page 1.
PageAnswer ListingsModel::collect(const std::shared_ptr<Ticket>& ticket) {
    std::unique_lock<std::mutex> lock(m_mu);
    while (!ticket->answer) {
        // The pages still waiting for their answer (those dropped unread go).
        std::vector<std::shared_ptr<Ticket>> waiting;
        for (const auto& w : m_waiting)
            if (auto t = w.lock(); t && !t->answer) waiting.push_back(t);
        m_waiting.assign(waiting.begin(), waiting.end());
        std::shared_ptr<Ticket> next = ticket;
        // When the page whose turn it is has not been asked for yet, the reader's own page is
        // answered instead and the turn stays open. Waiting for it here would never end.
        if (m_order_at < m_order.size()) {
            const int turn = m_order[m_order_at];
            const auto it = std::find_if(waiting.begin(), waiting.end(), [&](const auto& t) { return t->page == turn; });
            if (it != waiting.end()) {
                next = *it;
                ++m_order_at;
            }
        } else if (m_shuffle && !waiting.empty()) {
            // The reader's own page is among those drawn from, as it is queued and unanswered;
            // each round answers one page, so the loop ends.
            next = waiting[std::uniform_int_distribution<size_t>(0, waiting.size() - 1)(m_rng)];
        }
        const int page = next->page;
        // account_for locks m_mu itself, and a std::mutex locked twice by one thread would hang.
        // `next` keeps its ticket alive meanwhile.
        lock.unlock();
        PageAnswer a = answer(page);
        lock.lock();
        next->answer = std::move(a);
    }
    return std::move(*ticket->answer);
}

const std::pair<Listing, qint64>& ListingsModel::listing(int k) {
    // A record depends on its number alone, so it is built and measured once and then shared by
    // every page that shows it.
    auto it = m_records.find(k);
    if (it == m_records.end()) {
        auto r = std::make_shared<const Record>(record(k));
        const qint64 bytes = static_cast<qint64>(r->dump().size()) + 2;
        it = m_records.emplace(k, std::make_pair(std::move(r), bytes)).first;
    }
    return it->second;
}

PageAnswer ListingsModel::answer(int page) {
    // A plain page goes out as the program reads it, without writing it out
    // and reading it back; anything a test shapes goes the whole way.
    if (m_spoil || m_shape.total_pages || m_shape.bare_list) {
        auto [status, body] = answer_text(page);
        return read_page_answer(status, std::move(body), kMaxListingsPerPage);
    }
    std::vector<int> shown;
    int total_pages = 0;
    const std::vector<int>* account = account_for(page, shown, total_pages);
    PageAnswer a;
    a.status = 200;
    a.shape = PageBody::Shape::Object;
    a.stated_pages = total_pages;
    // Without a total these fields keep their defaults, matching the text answer, which leaves the
    // keys out.
    if (m_shape.with_total) {
        a.stated_total = static_cast<long long>(account->size());
        // The same choice of page size stands in answer_text() and cut(); the three must agree, or
        // the stated size would not match the listings shown.
        a.stated_per_page = m_shape.later_page_size > 0 && page > m_shape.first_page ? m_shape.later_page_size
                                                                                      : m_shape.page_size;
    }
    // Counts every entry shown, repeats and extras included, so it can exceed the stated page
    // size.
    a.brought = static_cast<qsizetype>(shown.size());
    a.entries.reserve(shown.size());
    for (int k : shown) {
        const auto& [r, bytes] = listing(k);
        a.entries.push_back({id_of(k), r});
        a.body_bytes += bytes;
    }
    return a;
}

// Does the part both kinds of answer share, and must run once per answer, since it moves the
// counts the hooks go by. The pointer returned leads into the model's own lists, so use it before
// they change.
const std::vector<int>* ListingsModel::account_for(int page, std::vector<int>& shown, int& total_pages) {
    const int nth = static_cast<int>(m_seen.size());
    // Hooks come before the list is chosen and cut, so a change is already visible in this answer.
    for (const Before& f : m_before) f(*this, nth, page);
    const std::vector<int>* account = &m_list;
    bool behind = false;
    // A frozen page wins over the lagging account and takes no random draw; otherwise, with
    // m_behind set, each answer has an even chance of coming from it.
    if (auto stale = m_stale.find(page); stale != m_stale.end()) {
        account = &stale->second;
    } else if (m_behind && std::uniform_int_distribution<int>(0, 1)(m_rng)) {
        account = &*m_behind;
        behind = true;
    }
    shown = cut(*account, page, total_pages);
    std::lock_guard<std::mutex> lock(m_mu);
    m_answered.insert(page);
    if (page > 1) ++m_later;
    // Stores a copy of the account as this answer saw it, because later hooks change the list in
    // place. It follows cut(), so the ids noted include this page's own.
    m_seen.push_back({page, *account, m_ever_beyond, behind});
    return account;
}

std::pair<long, std::string> ListingsModel::answer_text(int page) {
    std::vector<int> shown;
    int total_pages = 0;
    const std::vector<int>* account = account_for(page, shown, total_pages);
    Record items = Record::array();
    for (int k : shown) items.push_back(record(k));
    Record body = items;
    if (!m_shape.bare_list) {
        // A total_pages set by the test is sent with whatever type it has, which is why answer()
        // takes the text way for it.
        const Record stated_pages = m_shape.total_pages ? *m_shape.total_pages : Record(total_pages);
        const int first = m_shape.first_page;
        const int per_page = m_shape.later_page_size > 0 && page > first ? m_shape.later_page_size : m_shape.page_size;
        if (!m_shape.with_total) body = {{"items", items}, {"total_pages", stated_pages}};
        else
            body = {{"items", items},
                    {"page", std::max(first, page)},
                    {"per_page", per_page},
                    {"total_pages", stated_pages},
                    {"total_entries", account->size()}};
    }
    // The hook may edit `body` in place and return nothing, or return a status and text that
    // replace the whole answer.
    if (m_spoil)
        if (std::optional<std::pair<long, std::string>> own = m_spoil(page, body)) return *own;
    return {200, body.dump()};
}

std::vector<int> ListingsModel::cut(const std::vector<int>& account, int asked, int& total_pages) {
    const int first = m_shape.first_page;
    // A page below the first is read as the first: with first_page 1, asking for 0 shows page 1.
    const int page = std::max(first, asked);
    const int total = static_cast<int>(account.size());
    const int per_page = m_shape.later_page_size > 0 && page > first ? m_shape.later_page_size : m_shape.page_size;
    // Rounds up and never goes below 1: 1091 listings at 200 a page make (1091 + 199) / 200 = 6
    // pages, and an empty account still has one.
    total_pages = std::max(1, (total + per_page - 1) / per_page);
    const int start = (page - first) * per_page;
    std::vector<int> shown;
    auto add = [&](int from, int to) {
        // Both ends are held to the account, so a page past the last shows nothing and the last
        // one may be short.
        for (int k = std::max(0, from); k < std::min(total, to); ++k) {
            shown.push_back(account[k]);
            // Extras follow the listing at their position without being in the account, so they
            // lengthen the page but change neither the total nor the page borders.
            for (const auto& [listing, after] : m_extras) {
                if (after != k) continue;
                shown.push_back(listing);
                m_ever_beyond.insert(id_of(listing));
            }
        }
    };
    // Repeats the end of the page before: with overlap 3 and 200 a page, page 2 shows positions
    // 197 to 199 and then 200 to 399.
    if (m_shape.overlap > 0 && page > first) add(start - m_shape.overlap, start);
    std::optional<int> beyond;
    if (m_beyond) {
        // With no pages named, all but the last get one: of six pages counted from 1, those below
        // 6.
        const bool here = m_beyond->every_page || (m_beyond->pages.empty() ? page < first + total_pages - 1
                                                                           : m_beyond->pages.count(page) > 0);
        // Without a listing of its own it shows the one that starts the next page, position 200 on
        // page 1 at 200 a page; where nothing follows, none is added.
        if (here && !m_beyond->listing && start + per_page < total) beyond = account[start + per_page];
        if (here && m_beyond->listing) beyond = *m_beyond->listing;
        if (beyond) m_ever_beyond.insert(id_of(*beyond));
    }
    // "Top" means ahead of the page's own listings but after any overlap, which is already in
    // `shown`.
    if (beyond && m_beyond->top) shown.push_back(*beyond);
    add(start, start + per_page);
    if (beyond && !m_beyond->top) shown.push_back(*beyond);
    return shown;
}

std::pair<long, std::string> ListingsModel::details_of(const std::string& id) {
    // Counts every request, also those that end in a failure.
    ++m_details_asked;
    const std::pair<long, std::string> failure{500, "{\"detail\": \"upstream\"}"};
    if (m_details != Details::Account) return failure;
    std::optional<bool> held;
    // An answer set for this id comes first, then m_details_text, then m_details_from, and last
    // what the account holds.
    if (auto said = m_details_say.find(id); said != m_details_say.end()) {
        held = said->second;
    } else {
        // Drawn anew for each request, so with m_behind set the same listing may be held in one
        // answer and gone in the next.
        const std::vector<int>& account = m_behind && std::uniform_int_distribution<int>(0, 1)(m_rng) ? *m_behind : m_list;
        const bool truth = std::any_of(account.begin(), account.end(), [&](int k) { return id_of(k) == id; });
        if (m_details_text)
            if (std::optional<std::pair<long, std::string>> text = m_details_text(id, truth)) return *text;
        held = m_details_from ? m_details_from(id, truth) : std::optional<bool>(truth);
    }
    // An empty answer from m_details_from means the request failed, which differs from saying the
    // listing is not held: that goes out as "ok": false under status 200.
    if (!held) return failure;
    return {200, *held ? Record{{"ok", true}, {"item_id", id}}.dump() : Record{{"ok", false}}.dump()};
}

// Asks the model directly, without a server, and gives one result per listing in the order given.
// Status 0 stands for no answer at all.
std::vector<DetailsSaid> ListingsModel::details(const std::vector<Listing>& listings) {
    std::vector<DetailsSaid> out;
    for (const Listing& r : listings) {
        const std::string id = r->value("item_id", std::string());
        const auto [status, body] = details_of(id);
        // The model's account is on NL, as its listings say where they name a site.
        QString site = first_text(*r, {"site", "Site"});
        if (site.isEmpty()) site = QStringLiteral("NL");
        out.push_back(said_of(status == 0 ? details_not_answered(QStringLiteral("no answer"))
                                          : read_listing_details({QString::fromStdString(id), site, {}}, status, body, false)));
    }
    return out;
}

// The handlers keep `this` and a reference to the model, so the model must outlive the server.
ModelServer::ModelServer(ListingsModel& model) : m_model(model), m_server(std::make_unique<LocalHttpServer>()) {
    m_server->http().Get("/web/listings", [this](const httplib::Request& req, httplib::Response& res) {
        // A missing or unreadable page parameter becomes 0 in atoi and so asks for page 1, the
        // lowest page served here.
        const int page = std::max(1, std::atoi(req.get_param_value("page").c_str()));
        std::pair<long, std::string> answer;
        {
            // httplib answers requests on several threads, while the model's lists, hooks and
            // random draws are not locked themselves; this lock, shared by both routes, lets one
            // request in at a time.
            std::lock_guard<std::mutex> lock(m_mu);
            answer = m_model.answer_text(page);
        }
        res.status = static_cast<int>(answer.first);
        res.set_content(answer.second, kJsonAsItIs);
    });
    m_server->http().Get("/web/listing_details", [this](const httplib::Request& req, httplib::Response& res) {
        std::pair<long, std::string> answer;
        {
            std::lock_guard<std::mutex> lock(m_mu);
            answer = m_model.details_of(req.get_param_value("item_id"));
        }
        // No answer at all stands as a gateway's empty one.
        res.status = answer.first == 0 ? 502 : static_cast<int>(answer.first);
        res.set_content(answer.second, kJsonAsItIs);
    });
    // Started last, so both routes are in place before the first request can come.
    m_server->start();
}

// Defined here, where LocalHttpServer is a complete type that the unique_ptr can delete.
ModelServer::~ModelServer() = default;

std::string ModelServer::url() const { return m_server->url("/web/listings"); }
std::string ModelServer::details_url() const { return m_server->url("/web/listing_details"); }

SyncSetup ModelServer::setup() const {
    SyncSetup s;
    s.url = url();
    s.details_url = details_url();
    return s;
}

// Each entry pairs a label with switches for from_switches; together they cover pages with and
// without a total, each with and without an overlap of one listing.
std::vector<ListingsPageShape> listings_page_shapes() {
    return {{"with a total", Record::object()},
            {"items and total_pages only", {{"pages_only", true}}},
            {"pages that overlap, with a total", {{"duplicate_ids", 1}}},
            {"pages that overlap, items and total_pages only", {{"duplicate_ids", 1}, {"pages_only", true}}}};
}

std::optional<ResumePoint> pending_beside(const QString& cache_path) {
    const std::optional<LoadedCache> whole = _load_listings_cache(cache_path);
    // When no whole cache can be loaded, 0 is passed as its saved time.
    return pending_refresh(cache_path, whole ? whole->saved_at : 0);
}

SyncOutcome sync_over(ListingsModel& model, SyncSetup setup, const std::function<void(const SyncPage&)>& on_page,
                      SyncTrace* trace) {
    // This order matters: an empty address is filled in first, then "none" is turned into an empty
    // one, which is how a test runs without a details address. `setup` is a copy, so the caller's
    // stays as it was.
    if (setup.details_url.empty()) setup.details_url = "model:/web/listing_details";
    if (setup.details_url == "none") setup.details_url.clear();
    return sync_listings(model, setup, on_page, trace);
}

}  // namespace qv::test
