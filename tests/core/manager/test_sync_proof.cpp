// What a listings sync proves, without a socket: the proof fed answers of
// its own (what each page showed at each reading, the details, the list
// stored before) with the step it takes next, and whole runs over accounts
// of the test's own (support/listings_model.h) that live on while they are
// read, in both page shapes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "manager/listings_sync.h"
#include "manager/online_rows.h"
#include "manager/sync_ledger.h"
#include "manager/sync_proof.h"
#include "manager/sync_state.h"
#include "support/details_shapes.h"
#include "support/listings_model.h"
#include "support/print_qt.h"
#include "server/http_pool.h"

using namespace qv;
using namespace qv::manager;
using qv::test::ListingsModel;

namespace {

std::vector<std::string> ids_of(const Listings& items) {
    std::vector<std::string> out;
    for (const Listing& r : items) out.push_back(to_std_text(r->value("item_id", r->value("ItemID", Record()))));
    return out;
}

std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int k = from; k < to; ++k) out.push_back(k);
    return out;
}

std::vector<int> without(std::vector<int> list, std::initializer_list<int> gone) {
    for (int k : gone) std::erase(list, k);
    return list;
}

std::string id(int k) { return ListingsModel::id_of(k); }

// ---- the proof fed answers of its own -------------------------------------------------------------------

// What each page answers as the account stands when it answers: the
// account is the first of `accounts`, and the next one once the page named
// in `after_page` was answered (the first time), and so on. Pages in
// `stale` are served by a cache in front of the server from an account of
// their own.
struct Script {
    bool with_total = true;
    std::vector<std::vector<int>> accounts;
    std::vector<int> after_page;
    std::map<int, std::vector<int>> stale;
    std::map<std::string, Presence> details;            // others: Unknown
    std::map<int, int> said_total;                      // page -> the total it states (a server's slip)
    std::map<int, int> said_pages;                      // page -> the page count it states
    std::map<int, int> said_per_page;                   // page -> the page size it states
};

PageAnswer cut(const Script& s, const std::vector<int>& account, int page) {
    std::vector<int> shown;
    const size_t from = static_cast<size_t>(page - 1) * 200;
    for (size_t i = from; i < std::min(account.size(), from + 200); ++i) shown.push_back(account[i]);
    const int total = static_cast<int>(account.size());
    int pages = std::max(1, (total + 199) / 200);
    if (auto p = s.said_pages.find(page); p != s.said_pages.end()) pages = p->second;
    if (!s.with_total) return page_of(*ListingsModel::records(shown), pages);
    long long stated = total;
    if (auto t = s.said_total.find(page); t != s.said_total.end()) stated = t->second;
    int per_page = 200;
    if (auto p = s.said_per_page.find(page); p != s.said_per_page.end()) per_page = p->second;
    return page_of(*ListingsModel::records(shown), pages, stated, per_page);
}

// What the proof did with the script: how the run ended, the details it
// asked (each time), and how often it read the account from page 1.
struct Verdict {
    // Kept: stored, not as complete, with listings that could not be checked.
    enum class Kind { Complete, Kept, Changed, Failed } kind = Kind::Failed;
    std::vector<std::string> list;
    size_t unchecked = 0;
    std::vector<std::vector<std::string>> asked;
    std::vector<SyncPage> handed;
    int readings = 0;
    std::string why;
};

// The script's answers, as the proof asks them.
class ScriptAnswers : public SyncAnswers {
public:
    ScriptAnswers(const Script& s, Verdict& v) : m_s(s), m_v(v) {}
    std::optional<PageAnswer> next_page(int page, int, bool) override {
        if (page == 1) ++m_v.readings;
        return answer(page);
    }
    std::optional<std::map<int, PageAnswer>> pages(const std::vector<int>& pages) override {
        std::map<int, PageAnswer> answers;
        for (int p : pages) answers.emplace(p, answer(p));
        return answers;
    }
    std::optional<std::vector<DetailsSaid>> details(const std::vector<Listing>& listings) override {
        std::vector<std::string> asked;
        std::vector<DetailsSaid> answers;
        for (const Listing& r : listings) {
            asked.push_back(r->value("item_id", std::string()));
            const auto said = m_s.details.find(asked.back());
            answers.push_back(said == m_s.details.end() ? Presence::Unknown : said->second);
        }
        m_v.asked.push_back(asked);
        return answers;
    }
    void hand_on(const SyncPage& p) override { m_v.handed.push_back(p); }

private:
    PageAnswer answer(int page) {
        PageAnswer a = cut(m_s, m_s.stale.count(page) ? m_s.stale.at(page) : m_s.accounts[m_moment], page);
        if (m_moment < m_s.after_page.size() && m_s.after_page[m_moment] == page && m_moment + 1 < m_s.accounts.size())
            ++m_moment;
        return a;
    }
    const Script& m_s;
    Verdict& m_v;
    size_t m_moment = 0;
};

Verdict judge(const Script& s, SyncSetup setup = {}) {
    if (setup.details_url.empty()) setup.details_url = "script:details";
    if (setup.details_url == "none") setup.details_url.clear();
    SyncProof proof(setup);
    Verdict v;
    ScriptAnswers answers(s, v);
    const SyncResult r = proof.run(answers);
    if (r.error) {
        v.kind = r.error->kind == ListingsSyncError::Kind::Changed ? Verdict::Kind::Changed : Verdict::Kind::Failed;
        v.why = r.error->what();
        return v;
    }
    v.kind = r.outcome.unchecked > 0 ? Verdict::Kind::Kept : Verdict::Kind::Complete;
    v.list = ids_of(*r.outcome.items);
    v.unchecked = r.outcome.unchecked;
    return v;
}

std::vector<std::string> ids(const std::vector<int>& list) { return ListingsModel::ids_of(list); }

}  // namespace

// What the run saw last of one listing the list lacks, event by event, and
// what the verdict does with it: a listing leaves the list only on an answer
// that showed it ended; the details that said nothing prove nothing, and keep
// it in a list stored not as complete.
TEST(SyncVerdict, EachSightingDecidesByTheRule) {
    using K = SyncVerdict::Kind;
    const std::string x = id(7);
    const Listing record = ListingsModel::records({7})->front();
    enum class Event { Whole, Page, Held, Ended, Unknown, WholeAccountWithout };
    struct Case {
        const char* name;
        std::vector<Event> events;
        Sighting seen;
        K with_details;     // a details route to ask, a reading left
        K last_reading;     // a details route, no reading left
        K without_details;  // no details route, a reading left
    };
    using E = Event;
    const Case cases[] = {
        {"in the list replaced, not asked", {E::Whole}, Sighting::InWholeList, K::Ask, K::Ask, K::Keep},
        {"in the list replaced, the details say ended", {E::Whole, E::Ended}, Sighting::Ended, K::Store, K::Store, K::Store},
        {"in the list replaced, the details say nothing", {E::Whole, E::Unknown}, Sighting::NoAnswer, K::Keep, K::Keep,
         K::Keep},
        {"in the list replaced, the details call it live", {E::Whole, E::Held}, Sighting::LiveByDetails, K::ReadAgain,
         K::Changed, K::ReadAgain},
        {"shown on a page, not asked", {E::Page}, Sighting::OnPage, K::Ask, K::Ask, K::ReadAgain},
        {"shown on a page, then ended", {E::Page, E::Ended}, Sighting::Ended, K::Store, K::Store, K::Store},
        {"ended, then shown on a page again", {E::Page, E::Ended, E::Page}, Sighting::OnPage, K::Ask, K::Ask,
         K::ReadAgain},
        {"shown on a page, the details say nothing", {E::Page, E::Unknown}, Sighting::NoAnswer, K::Keep, K::Keep, K::Keep},
        {"the details said nothing, then a page showed it", {E::Page, E::Unknown, E::Page}, Sighting::OnPage, K::Ask,
         K::Ask, K::ReadAgain},
        {"ended, then a request that said nothing", {E::Page, E::Ended, E::Unknown}, Sighting::Ended, K::Store, K::Store,
         K::Store},
        {"shown on a page, then an answer that is the whole account without it", {E::Page, E::WholeAccountWithout},
         Sighting::Ended, K::Store, K::Store, K::Store},
        {"in the list replaced, an answer that is the whole account without it", {E::Whole, E::WholeAccountWithout},
         Sighting::Ended, K::Store, K::Store, K::Store},
        {"shown on a page, the details call it live", {E::Page, E::Held}, Sighting::LiveByDetails, K::ReadAgain,
         K::Changed, K::ReadAgain},
        {"called live, then ended", {E::Page, E::Held, E::Ended}, Sighting::Ended, K::Store, K::Store, K::Store},
        {"ended, then called live", {E::Page, E::Ended, E::Held}, Sighting::LiveByDetails, K::ReadAgain, K::Changed,
         K::ReadAgain},
    };
    const auto lacks = [](const std::string&) { return false; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncLedger ledger;
        for (Event e : c.events) {
            switch (e) {
                case E::Whole:
                    ledger.replaces(std::make_shared<const Listings>(Listings{record}));
                    break;
                case E::Page:
                    ledger.shown_live(x, record, nullptr);
                    break;
                case E::Held:
                    ledger.details(x, record, Presence::Held);
                    break;
                case E::Ended:
                    ledger.details(x, record, Presence::Ended);
                    break;
                case E::Unknown:
                    ledger.details(x, record, Presence::Unknown);
                    break;
                case E::WholeAccountWithout:
                    ledger.whole_account(lacks);
                    break;
            }
        }
        EXPECT_EQ(ledger.sighting(x), c.seen);
        for (const auto& [rules, kind] : {std::make_pair(VerdictRules{true, true, 8}, c.with_details),
                                          std::make_pair(VerdictRules{true, false, 8}, c.last_reading),
                                          std::make_pair(VerdictRules{false, true, 8}, c.without_details)}) {
            SCOPED_TRACE(std::string(rules.can_ask ? "details" : "no details") + (rules.readings_left ? "" : ", last reading"));
            const SyncVerdict v = verdict(ledger, lacks, rules);
            EXPECT_EQ(v.kind, kind);
            if (kind == K::Ask) EXPECT_EQ(v.ask.size(), 1u);
            if (kind == K::Keep) EXPECT_EQ(v.kept, std::vector<std::string>{x});
        }
        // A listing the list holds is never asked, kept or a reason to read again.
        EXPECT_EQ(verdict(ledger, [](const std::string&) { return true; }, {}).kind, K::Store);
    }
    // Listings a page showed and the list lacks, more than reading the
    // account again costs: read again while a reading is left, else asked.
    SyncLedger many;
    const ListingsPtr nine = ListingsModel::records(range(0, 9));
    for (const Listing& r : *nine) many.shown_live(r->value("item_id", std::string()), r, nullptr);
    EXPECT_EQ(verdict(many, lacks, {true, true, 8}).kind, K::ReadAgain);
    EXPECT_EQ(verdict(many, lacks, {true, false, 8}).kind, K::Ask);
    EXPECT_EQ(verdict(many, lacks, {true, true, 9}).kind, K::Ask);
}

// Kept listings stand where they stood: after the listing they were last
// shown after that the list holds, at the top when none is.
TEST(SyncVerdict, KeptListingsStandWhereTheyStood) {
    SyncLedger ledger;
    ledger.replaces(ListingsModel::records({1, 2, 3, 4, 5, 6}));
    const ListingsPtr now = ListingsModel::records({9, 2, 4, 6});
    const std::vector<std::string> now_ids = ids({9, 2, 4, 6});
    EXPECT_EQ(ids_of(ledger.with_kept(*now, now_ids, {id(1), id(3), id(5)})), ids({1, 9, 2, 3, 4, 5, 6}));
    // 4 and 5 both kept: 5 follows 4, which follows 3's place.
    const ListingsPtr fewer = ListingsModel::records({2, 6});
    EXPECT_EQ(ids_of(ledger.with_kept(*fewer, ids({2, 6}), {id(5), id(4)})), ids({2, 4, 5, 6}));
}

// Each rule of the proof as a case: the answers a run got, and what it does.
// Every case in both answer shapes (with a total; items and total_pages
// alone).
TEST(SyncVerdict, WhatEachRunProves) {
    const std::vector<int> account = range(0, 1091);
    // One listing new on top (5000) and listing 900 ended: the count stays.
    std::vector<int> changed = without(account, {900});
    changed.insert(changed.begin(), 5000);
    std::vector<int> with_new = account;
    with_new.insert(with_new.begin(), 5000);
    struct Case {
        const char* name;
        Script script;
        ListingsPtr whole;  // the list a refresh replaces (none: a first sync)
        Verdict::Kind kind;
        std::vector<std::string> list;  // the list a complete or kept run stores
        int readings;
        std::set<std::string> asked;  // every listing asked, over the run
        size_t unchecked = 0;         // listings kept unchecked
    };
    auto script = [](std::vector<std::vector<int>> accounts) {
        Script s;
        s.accounts = std::move(accounts);
        return s;
    };
    std::vector<Case> cases;
    cases.push_back({"an account that holds still completes at once", script({account}), nullptr,
                     Verdict::Kind::Complete, ids(account), 1, {}});
    {
        // A cache in front of the server serves page 3 as it was before; the
        // details say listing 399 (which the stale page hides) is live.
        Script s = script({changed});
        s.stale = {{3, account}};
        s.details = {{id(399), Presence::Held}, {id(900), Presence::Ended}};
        cases.push_back({"a refresh over a cache that keeps page 3 stale: the details show 399 live", s,
                         ListingsModel::records(account), Verdict::Kind::Changed, {}, 3, {id(399), id(900)}});
        // Nothing the run saw shows 399 ended: it is kept (with 900, whose
        // details say nothing either), where it stood, and the list is not
        // stored as complete; however often the readings agree.
        Script no_details = s;
        no_details.details.clear();
        // (The stale page starts with the last listing of page 2 as it is
        // now: one reading shows nothing of where each listing stands, two
        // that agree do.)
        cases.push_back({"the same with details that say nothing: both kept", no_details, ListingsModel::records(account),
                         Verdict::Kind::Kept, ids(with_new), 2, {id(399), id(900)}, 2});
        Script only_900 = s;
        only_900.details = {{id(900), Presence::Ended}};
        cases.push_back({"the same with details that show 900 ended and say nothing of 399", only_900,
                         ListingsModel::records(account), Verdict::Kind::Kept, ids(without(with_new, {900})), 2,
                         {id(399), id(900)}, 1});
        Script no_route = s;
        no_route.details.clear();
        cases.push_back({"the same without a details route to ask", no_route, ListingsModel::records(account),
                         Verdict::Kind::Kept, ids(with_new), 2, {}, 2});
    }
    {
        // Listing 250 is shown on page 2 of the first reading, then ends:
        // the readings after it agree without it; only the details tell.
        std::vector<int> later = without(account, {250});
        Script s = script({account, later});
        s.after_page = {2};
        for (const auto& [says, kind, list] :
             {std::make_tuple(Presence::Ended, Verdict::Kind::Complete, ids(later)),
              std::make_tuple(Presence::Held, Verdict::Kind::Changed, std::vector<std::string>{}),
              std::make_tuple(Presence::Unknown, Verdict::Kind::Kept, ids(account))}) {
            Script t = s;
            t.details = {{id(250), says}};
            cases.push_back({says == Presence::Ended   ? "a listing seen live ends during the run: shown ended"
                             : says == Presence::Held  ? "a listing seen live is missing from two readings that agree"
                                                       : "a listing seen live is missing, and the details say nothing: kept",
                             t, nullptr, kind, list, says == Presence::Held ? 3 : 2, {id(250)},
                             says == Presence::Unknown ? 1u : 0u});
        }
    }
    {
        // A steady server that states something its pages do not keep to:
        // a reading again that agrees, page by page, completes.
        Script total = script({account});
        total.said_total = {{3, 1092}};
        cases.push_back({"a wrong total on page 3, every time", total, nullptr, Verdict::Kind::Complete, ids(account), 2, {}});
        Script first = script({account});
        first.said_total = {{1, 1095}};
        cases.push_back({"a wrong total on page 1, every time", first, nullptr, Verdict::Kind::Complete, ids(account), 2, {}});
        Script last = script({account});
        last.said_total = {{6, 1090}};
        cases.push_back({"a wrong total on the last page, every time", last, nullptr, Verdict::Kind::Complete, ids(account),
                         2, {}});
        Script size = script({account});
        for (int p = 4; p <= 6; ++p) size.said_per_page[p] = 250;
        cases.push_back({"another page size stated from page 4 on, every time", size, nullptr, Verdict::Kind::Complete,
                         ids(account), 2, {}});
        Script own = script({account});
        own.said_per_page = {{6, 91}};
        cases.push_back({"the last page states its own length as the page size", own, nullptr, Verdict::Kind::Complete,
                         ids(account), 2, {}});
        Script count = script({account});
        count.said_pages = {{3, 7}};
        cases.push_back({"another page count on page 3, every time", count, nullptr, Verdict::Kind::Complete,
                         ids(account), 2, {}});
    }
    {
        // A refresh: listings of the whole list that ended before it.
        std::vector<int> now = without(account, {300, 700});
        Script s = script({now});
        s.details = {{id(300), Presence::Ended}, {id(700), Presence::Ended}};
        cases.push_back({"a refresh after two listings ended: shown ended", s, ListingsModel::records(account),
                         Verdict::Kind::Complete, ids(now), 1, {id(300), id(700)}});
        Script silent = script({now});
        cases.push_back({"a refresh after two listings ended, the details saying nothing: both kept", silent,
                         ListingsModel::records(account), Verdict::Kind::Kept, ids(account), 1, {id(300), id(700)}, 2});
        std::vector<int> many = account;
        std::set<std::string> twenty;
        Script all_ended = script({many});
        for (int k = 500; k < 520; ++k) {
            std::erase(many, k);
            twenty.insert(id(k));
            all_ended.details[id(k)] = Presence::Ended;
        }
        all_ended.accounts = {many};
        cases.push_back({"twenty ended, each shown ended", all_ended, ListingsModel::records(account),
                         Verdict::Kind::Complete, ids(many), 1, twenty});
        cases.push_back({"twenty ended, the details saying nothing: all kept", script({many}),
                         ListingsModel::records(account), Verdict::Kind::Kept, ids(account), 1, twenty, 20});
        std::vector<int> below = account;
        below.insert(below.begin() + 900, 5001);
        cases.push_back({"a listing new below listings of the whole list: a reading again", script({below}),
                         ListingsModel::records(account), Verdict::Kind::Complete, ids(below), 2, {}});
    }
    {
        // The account empties once page 2 was read: its one page, read
        // again, shows every listing read before ended.
        Script s = script({account, {}});
        s.after_page = {2};
        cases.push_back({"an account that empties during the run", s, nullptr, Verdict::Kind::Complete, {}, 2, {}});
    }
    for (const bool with_total : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (with_total ? "; with a total" : "; items and total_pages only"));
            Script s = c.script;
            s.with_total = with_total;
            if (!with_total && (!s.said_total.empty() || !s.said_per_page.empty())) continue;  // nothing to state
            SyncSetup setup;
            if (c.whole) setup.whole = c.whole;
            if (std::string(c.name).find("without a details route") != std::string::npos) setup.details_url = "none";
            const Verdict v = judge(s, setup);
            EXPECT_EQ(v.kind, c.kind) << v.why;
            if (c.kind == Verdict::Kind::Complete || c.kind == Verdict::Kind::Kept) EXPECT_EQ(v.list, c.list);
            EXPECT_EQ(v.unchecked, c.unchecked);
            EXPECT_EQ(v.readings, c.readings);
            std::set<std::string> asked;
            for (const auto& a : v.asked) asked.insert(a.begin(), a.end());
            EXPECT_EQ(asked, c.asked);
            // Only a complete run hands on a list as complete; a kept one hands
            // on its list with the count of what it could not check.
            for (const SyncPage& p : v.handed) EXPECT_EQ(p.complete, &p == &v.handed.back() && c.kind == Verdict::Kind::Complete);
            if (c.kind == Verdict::Kind::Kept && !v.handed.empty()) EXPECT_EQ(v.handed.back().unchecked, c.unchecked);
        }
    }
}

// ---- whole runs over accounts of the test's own -----------------------------------------------------------

namespace {

// The shapes every run below is tried in.
using PageShape = test::ListingsPageShape;
const std::vector<PageShape> kPageShapes = test::listings_page_shapes();

Record with(Record sw, const Record& more) {
    sw.update(more);
    return sw;
}

// The pages the last reading of the account handed on: a run that reads
// the account again hands its pages on from page 1 again.
std::vector<SyncPage> last_reading(const std::vector<SyncPage>& handed) {
    auto from = handed.begin();
    for (auto it = handed.begin(); it != handed.end(); ++it)
        if (it->page == 1) from = it;
    return {from, handed.end()};
}

std::vector<int> sorted(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The stored list and the model's: the same listings in the same order, but
// that a listing shown beyond a page's size (one of `beyond`) may stand
// where a page first showed it.
void expect_same_listings(const std::vector<std::string>& stored, const std::vector<std::string>& held,
                          const std::set<std::string>& beyond) {
    EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), std::set<std::string>(held.begin(), held.end()));
    EXPECT_EQ(stored.size(), held.size());
    std::vector<std::string> a, b;
    for (const std::string& id : stored)
        if (!beyond.count(id)) a.push_back(id);
    for (const std::string& id : held)
        if (!beyond.count(id)) b.push_back(id);
    EXPECT_EQ(a, b);
}

}  // namespace

// Every answer shape the listings endpoint may give, in both the stand-in's
// own fields (a total, the page size, the page number) and the documented
// shape with items and total_pages alone, and every way the account may
// change while it is read. A run ends as complete only when its listings
// account for what the server says there are and no promised page came
// back empty; otherwise it fails at the page that shows it, the pages before
// it handed on as incomplete, to resume from.
TEST(ListingsSyncCases, CompleteOnlyWhenTheListingsReadAccountForTheServersStatement) {
    using Kind = ListingsSyncError::Kind;
    struct Outcome {
        int bad_page;       // 0: the run ends complete
        Kind kind;
        const char* message;
        size_t listings;    // what it ends with, or what the pages before the bad one held
    };
    const Outcome whole{0, Kind::Other, nullptr, 1091};
    auto done = [](size_t listings) { return Outcome{0, Kind::Other, nullptr, listings}; };
    auto changed = [](int page, size_t read) { return Outcome{page, Kind::Changed, nullptr, read}; };
    const char* const unreadable = "The server's answer could not be read";
    struct Case {
        const char* name;
        Record switches;  // besides the count and the shape
        int count;
        Outcome stated;   // with a total, the page size and the page number
        Outcome pages_only;
    };
    const Case cases[] = {
        {"every listing in place", Record::object(), 1091, whole, whole},
        {"an account without listings", Record::object(), 0, {0, Kind::Other, nullptr, 0}, {0, Kind::Other, nullptr, 0}},
        {"larger pages than asked for, from the first", {{"page_size", 250}}, 1091, whole, whole},
        {"smaller pages than asked for", {{"page_size", 100}}, 1091, whole, {1, Kind::Unreadable, unreadable, 0}},
        // Pages promised that come back empty, with or without a word why.
        {"an empty last page", {{"empty_page", 6}}, 1091,
         {6, Kind::Other, "Something went wrong while loading listings:\nPage 6 of 6 came back without listings.", 1000},
         {6, Kind::Other, "Something went wrong while loading listings:\nPage 6 of 6 came back without listings.", 1000}},
        {"an empty last page with an error", {{"page_error", {{"page", 6}, {"error", "upstream timed out"}}}}, 1091,
         {6, Kind::Other, "Something went wrong while loading listings:\nPage 6 of 6 came back with an error: upstream timed out", 1000},
         {6, Kind::Other, "Something went wrong while loading listings:\nPage 6 of 6 came back with an error: upstream timed out", 1000}},
        {"page 1 empty with an error", {{"page_error", {{"page", 1}, {"error", {{"message", "token expired"}, {"code", 7}}}}}},
         1091, {1, Kind::Other, "Something went wrong while loading listings:\nPage 1 of 1 came back with an error: token expired", 0},
         {1, Kind::Other, "Something went wrong while loading listings:\nPage 1 of 1 came back with an error: token expired", 0}},
        {"an empty page before the last", {{"empty_page", 3}}, 1091,
         {3, Kind::Other, "Something went wrong while loading listings:\nPage 3 of 6 came back without listings.", 400},
         {3, Kind::Other, "Something went wrong while loading listings:\nPage 3 of 6 came back without listings.", 400}},
        // Pages counted from 0: the first 200 are never asked for, and the last page asked for is empty.
        {"pages counted from 0", {{"first_page", 0}}, 1200,
         {6, Kind::Other, "Something went wrong while loading listings:\nPage 6 of 6 came back without listings.", 1000},
         {6, Kind::Other, "Something went wrong while loading listings:\nPage 6 of 6 came back without listings.", 1000}},
        // The server cuts its pages anew after page 1: listings between the
        // old and the new cut are passed over (250: 50 of them). The pages
        // show it (the count never adds up however often the account is
        // read), whatever page size they state.
        {"larger pages after page 1", {{"later_page_size", 250}}, 1091, changed(5, 950), changed(5, 950)},
        {"slightly larger pages after page 1, the page count the same", {{"later_page_size", 210}}, 1091,
         changed(6, 1040), changed(6, 1040)},
        {"smaller pages after page 1, the page count the same", {{"later_page_size", 190}}, 1091, changed(2, 200),
         {2, Kind::Unreadable, unreadable, 200}},
        // The account changes once page 1 was read. A listing new at the
        // top pushes one read onto page 2, where it is skipped; page 1 read
        // again at the end brings the new one.
        {"a listing new at the top", {{"change", "insert_top"}}, 1091, done(1092), done(1092)},
        // The 206th, on page 2, now stands 6th, where page 1 was read: page
        // 1 read again shows it, and the run reads the account once more.
        {"two listings swap places", {{"change", "swap"}}, 1091, whole, whole},
        // The 201st moves onto page 1 after it was read; the server's count
        // at the end tells, and the run reads the account once more.
        {"a listing leaves a page read", {{"change", "leave_read"}}, 1001, done(1000), done(1000)},
        // Pages that overlap: a listing read before is skipped, and each page
        // still brings a page's worth of new ones.
        {"pages that start with the last listing of the page before", {{"duplicate_ids", 1}}, 1091, whole, whole},
        {"pages that start with the last 3 listings of the page before", {{"duplicate_ids", true}}, 1091, whole, whole},
        {"pages that overlap, an account of 450", {{"duplicate_ids", 1}}, 450, done(450), done(450)},
        {"pages that overlap, one page", {{"duplicate_ids", 1}}, 200, done(200), done(200)},
        // ...and listings new at the top while they are read: page 2 then
        // starts with more of page 1's listings than by design.
        {"pages that overlap, a listing new at the top", {{"duplicate_ids", 1}, {"change", "insert_top"}}, 1091,
         done(1092), done(1092)},
        {"pages that overlap, five new at the top",
         {{"duplicate_ids", 3}, {"change", Record::array({"insert_top", "insert_top", "insert_top", "insert_top", "insert_top"})}},
         1091, done(1096), done(1096)},
        // One gone from page 1 and one new at the top once page 1 was read:
        // the total, the page count and every later page stay as they were;
        // page 1, read once more at the end, holds the new one and lacks
        // one it held, and the run reads the account once more.
        {"one gone from page 1 and one new at the top", {{"change", Record::array({"leave_read", "insert_top"})}}, 1091,
         whole, whole},
    };
    for (const bool pages_only : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (pages_only ? ", items and total_pages only" : ", the stand-in's fields"));
            const Outcome& want = pages_only ? c.pages_only : c.stated;
            Record sw = c.switches;
            sw["count"] = c.count;
            if (pages_only) sw["pages_only"] = true;
            const auto model = ListingsModel::from_switches(sw);
            std::vector<SyncPage> handed;
            try {
                const SyncOutcome out = test::sync_over(*model, {}, test::into(handed));
                EXPECT_EQ(want.bad_page, 0) << "stored as complete";
                EXPECT_EQ(out.items->size(), want.listings);
                // What the server holds as the run ends, in its order.
                if (c.count > 0) EXPECT_EQ(ids_of(*out.items), model->ids());
                ASSERT_FALSE(handed.empty());
                EXPECT_TRUE(handed.back().complete);
            } catch (const ListingsSyncError& e) {
                ASSERT_NE(want.bad_page, 0) << e.what();
                EXPECT_EQ(e.kind, want.kind) << e.what();
                const std::string message = sync_failure_message(e).toStdString();
                if (want.kind == Kind::Changed)
                    EXPECT_EQ(message, "Listings changed during the sync — " + std::to_string(want.listings) +
                                           " read; sync again");
                else EXPECT_EQ(message, want.message);
                const std::vector<SyncPage> pages = last_reading(handed);
                ASSERT_EQ(static_cast<int>(pages.size()), want.bad_page - 1);
                for (const SyncPage& p : handed) EXPECT_FALSE(p.complete);
                if (!pages.empty()) EXPECT_EQ(pages.back().items->size(), want.listings);
            }
        }
    }
}

// The account's one page that counts other listings than it holds (a page
// count of 1 beside a total past the page, or below what it holds) says two
// things in one answer: nothing moved, and another sync gets the same. The
// run fails telling so, in a box, never "sync again"; nothing is stored.
TEST(ListingsSyncCases, APageOneThatContradictsItselfIsToldForWhatItIs) {
    struct Case {
        const char* name;
        Record switches;
        long long total;  // stated on the page instead of the true one (-1: the true one)
        const char* told;
    };
    const Case cases[] = {
        {"one page of 1091 listings on a page of 200", {{"count", 1091}, {"total_pages", 1}}, -1,
         "The server's page 1 says the account has 1091 listings on 1 page, but holds 200."},
        {"a total below what the one page holds", {{"count", 150}}, 120,
         "The server's page 1 says the account has 120 listings on 1 page, but holds 150."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = ListingsModel::from_switches(c.switches);
        if (c.total >= 0)
            model->spoil([total = c.total](int, Record& answer) -> std::optional<std::pair<long, std::string>> {
                answer["total_entries"] = total;
                return std::nullopt;
            });
        for (int press = 1; press <= 2; ++press) {
            std::vector<SyncPage> handed;
            try {
                test::sync_over(*model, {}, test::into(handed));
                ADD_FAILURE() << "stored";
            } catch (const ListingsSyncError& e) {
                EXPECT_EQ(e.kind, ListingsSyncError::Kind::Contradicts);
                const FailureNotice told = failure_notice(e, false);
                EXPECT_EQ(told.way, FailureNotice::Way::Box);
                EXPECT_EQ(told.title, "Listings");
                EXPECT_EQ(told.text, QStringLiteral("The listings could not be loaded.\n\n") + QString::fromUtf8(c.told) +
                                         " Another sync does not help while the server answers so.");
                EXPECT_EQ(failure_notice(e, true).way, FailureNotice::Way::Nothing);
            }
            EXPECT_TRUE(handed.empty());
        }
    }
}

// A stopped run resumed after the listings moved reads the account again
// from page 1, in either shape, and ends with every listing.
TEST(ListingsSyncCases, AResumeAfterTheListingsMovedStartsOverInEitherShape) {
    for (const bool pages_only : {false, true}) {
        SCOPED_TRACE(pages_only ? "items and total_pages only" : "the stand-in's fields");
        Record sw = {{"count", 1091}};
        if (pages_only) sw["pages_only"] = true;
        const auto model = ListingsModel::from_switches(sw);
        SyncPage second;
        std::atomic<bool> stop{false};
        SyncSetup first;
        first.cancel = &stop;
        test::sync_over(*model, first, [&](const SyncPage& p) {
            if (p.page == 2) {
                second = p;
                stop = true;
            }
        });
        ASSERT_EQ(second.items->size(), 400u);
        // Since then a listing was listed, at the top.
        model->list().insert(model->list().begin(), model->fresh());
        model->forget();
        SyncSetup resumed;
        resumed.start_page = 3;
        resumed.seed = second.items;
        resumed.total_pages = second.total_pages;
        std::vector<SyncPage> after;
        const SyncOutcome out = test::sync_over(*model, resumed, test::into(after));
        EXPECT_EQ(out.items->size(), 1092u);
        EXPECT_TRUE(after.back().complete);
        EXPECT_EQ(ids_of(*out.items).front(), id(1091)) << "the new listing is in";
        EXPECT_EQ(sorted(model->pages_asked()).front(), 1) << "read again from page 1";
    }
}

// A stopped run resumed after the listings moved on the server: the resume
// proves the pages it stored before it keeps them, so what it stores as
// complete is exactly what the server holds now, never one missing or one
// ended kept. Every way it may have stopped, in either answer shape (with a
// total, or items and total_pages only) and either page shape (plain pages,
// or pages that start with the last listing of the page before).
TEST(ListingsSyncCases, AResumeStoresExactlyWhatTheServerHoldsNow) {
    const Record five_new = Record::array({"insert_top", "insert_top", "insert_top", "insert_top", "insert_top"});
    const Record five_gone = Record::array({"leave_read", "leave_read", "leave_read", "leave_read", "leave_read"});
    struct Change {
        const char* name;
        Record steps;  // the stand-in's `change`; null: nothing changes
        int on_page;   // the page the change is on
        bool total_moves;
    };
    const Change changes[] = {
        {"nothing changed", nullptr, 0, false},
        {"one ended on page 1", "leave_read", 1, true},
        {"five ended on page 1", five_gone, 1, true},
        {"one ended on page 1 and one new at the top", Record::array({"leave_read", "insert_top"}), 1, false},
        {"one new at the top", "insert_top", 1, true},
        {"five new at the top", five_new, 1, true},
        {"one ended on page 2", "leave_page_2", 2, true},
        {"two listings swap places across pages 1 and 2", "swap", 1, false},
    };
    struct Stop {
        const char* name;
        int kept;         // the pages stored when it stopped
        bool page_fails;  // the next page answered 500; else the seller stopped it
    };
    const Stop stops[] = {{"page 3 answered 500", 2, true}, {"stopped after page 1", 1, false}};
    for (const bool pages_only : {false, true}) {
        for (const bool overlap : {false, true}) {
            for (const Change& c : changes) {
                for (const Stop& stop : stops) {
                    SCOPED_TRACE(std::string(c.name) + "; " + stop.name + (pages_only ? "; items and total_pages only" : "; with a total") +
                                 (overlap ? "; pages that overlap" : ""));
                    Record sw = {{"count", 1091}};
                    if (pages_only) sw["pages_only"] = true;
                    if (overlap) sw["duplicate_ids"] = 1;
                    if (stop.page_fails)
                        sw["page_answer"] = {{"page", stop.kept + 1}, {"status", 500}, {"body", {{"detail", "upstream"}}}};
                    const auto model = ListingsModel::from_switches(sw);
                    SyncPage last;
                    std::atomic<bool> halt{false};
                    SyncSetup first;
                    first.cancel = &halt;
                    try {
                        test::sync_over(*model, first, [&](const SyncPage& p) {
                            last = p;
                            if (!stop.page_fails && p.page == stop.kept) halt = true;
                        });
                    } catch (const ListingsSyncError& e) {
                        EXPECT_TRUE(stop.page_fails) << e.what();
                    }
                    ASSERT_EQ(last.page, stop.kept);
                    ASSERT_FALSE(last.complete);

                    // Meanwhile the listings moved; the page answers again.
                    model->spoil({});
                    model->change(c.steps);
                    const std::vector<std::string> held = model->ids();
                    SyncSetup resumed;
                    resumed.start_page = last.page + 1;
                    resumed.seed = last.items;
                    resumed.total_pages = last.total_pages;
                    resumed.total_entries = last.total_entries;
                    resumed.per_page = last.per_page;
                    SyncPage end;
                    const SyncOutcome out = test::sync_over(*model, resumed, [&](const SyncPage& p) { end = p; });
                    EXPECT_TRUE(end.complete);
                    EXPECT_EQ(ids_of(*out.items), held) << "what the server holds now, in its order";
                    // Kept pages that moved are never kept; a total that moved
                    // since the stop (it was stored) is a start over too.
                    const bool must = !c.steps.is_null() && (c.on_page <= stop.kept || (!pages_only && c.total_moves));
                    if (c.steps.is_null() || must) EXPECT_EQ(out.started_over, must);
                }
            }
        }
    }
}

// Listings that end while a run reads the pages: a listing read ends and
// pulls an unread one up onto a page already read. The run never stores a
// list as whole that misses that one or keeps the ended one: it stores
// exactly what the server holds as it ends, in its order.
TEST(ListingsSyncCases, AListingThatEndsDuringARunIsNeitherKeptNorLeavesAnotherOut) {
    auto ends = [](std::initializer_list<std::pair<int, int>> steps) {
        Record list = Record::array();
        for (const auto& [listing, after_page] : steps) list.push_back({{"listing", listing}, {"after_page", after_page}});
        return list;
    };
    struct Case {
        const char* name;
        Record switches;
    };
    const Case cases[] = {
        {"listing 250 (on page 2) ends once page 2 was read", {{"ends", ends({{250, 2}})}}},
        {"two listings of page 2 end once page 2 was read", {{"ends", ends({{250, 2}, {300, 2}})}}},
        {"a listing of page 1 ends once page 4 was read", {{"ends", ends({{10, 4}})}}},
        {"the first listing of page 3 ends once page 2 was read", {{"ends", ends({{400, 2}})}}},
        {"a listing on a page not read yet ends", {{"ends", ends({{900, 2}})}}},
        {"the last listing ends once the last page was read", {{"ends", ends({{1090, 6}})}}},
        {"one ends on a page read and one comes on top",
         {{"ends", ends({{250, 2}})}, {"change", "insert_top"}, {"change_after", 4}}},
    };
    for (const PageShape& shape : kPageShapes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + "; " + shape.name);
            const auto model = ListingsModel::from_switches(with(with(c.switches, shape.switches), {{"count", 1091}}));
            std::vector<SyncPage> handed;
            try {
                const SyncOutcome out = test::sync_over(*model, {}, test::into(handed));
                ASSERT_FALSE(handed.empty());
                EXPECT_TRUE(handed.back().complete);
                EXPECT_EQ(ids_of(*out.items), model->ids());
            } catch (const ListingsSyncError& e) {
                ADD_FAILURE() << "not read whole: " << e.what();
            }
        }
    }
}

// A list that holds a listing twice: the repeat is skipped wherever it
// stands and the run goes on; the page size is what a page holds of
// distinct listings.
TEST(ListingsSyncCases, AListHoldingAListingTwiceSyncsWhole) {
    struct Case {
        const char* name;
        Record twice;
    };
    const Case cases[] = {
        {"listing 250 again at a place on page 2", {{"listing", 250}, {"at", 300}}},
        {"listing 10 again on page 3", {{"listing", 10}, {"at", 450}}},
        {"the last listing of page 2 again where page 3 begins", {{"listing", 399}, {"at", 400}}},
        {"a listing again on the last page", {{"listing", 700}, {"at", 1050}}},
        {"page 1 shows one listing twice, beyond its size", {{"listing", 10}, {"at", 150}, {"extra", true}}},
        {"page 3 shows a listing of page 1 beyond its size", {{"listing", 10}, {"at", 450}, {"extra", true}}},
        {"two listings each twice",
         Record::array({{{"listing", 250}, {"at", 300}}, {{"listing", 5}, {"at", 900}}})},
    };
    for (const PageShape& shape : kPageShapes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + "; " + shape.name);
            const auto model = ListingsModel::from_switches(with(shape.switches, {{"count", 1091}, {"twice", c.twice}}));
            SyncPage last;
            try {
                const SyncOutcome out = test::sync_over(*model, {}, [&](const SyncPage& p) { last = p; });
                EXPECT_TRUE(last.complete);
                EXPECT_EQ(out.items->size(), 1091u);
                EXPECT_EQ(ids_of(*out.items), model->ids());
                EXPECT_FALSE(out.started_over);
            } catch (const ListingsSyncError& e) {
                ADD_FAILURE() << "not read whole: " << e.what();
            }
        }
    }
}

// An account that grows on top while it is read: every run stores a
// complete list, the listings that came on top during it included; what
// the server holds later is that list with newer listings above it.
TEST(ListingsSyncCases, ABusyAccountThatGrowsOnTopCompletesEveryRun) {
    for (const PageShape& shape : kPageShapes) {
        SCOPED_TRACE(shape.name);
        // About four new listings a reading, at the run's pace.
        const auto model = ListingsModel::from_switches(with(shape.switches, {{"count", 4000}, {"grow_every_later_page", 5}}));
        size_t taken_in = 0;
        for (int run = 0; run < 5; ++run) {
            SCOPED_TRACE(run);
            SyncPage last;
            SyncOutcome out;
            try {
                out = test::sync_over(*model, {}, [&](const SyncPage& p) { last = p; });
            } catch (const ListingsSyncError& e) {
                ADD_FAILURE() << "not read whole: " << e.what();
                continue;
            }
            EXPECT_TRUE(last.complete);
            const std::vector<std::string> stored = ids_of(*out.items);
            const std::vector<std::string> now = model->ids();
            ASSERT_GE(now.size(), stored.size());
            // The newest listings since the run ended sit above the stored list, and only they.
            const size_t newer = now.size() - stored.size();
            EXPECT_TRUE(std::equal(stored.begin(), stored.end(), now.begin() + static_cast<std::ptrdiff_t>(newer)));
            for (size_t i = 0; i < newer; ++i) EXPECT_GE(now[i], id(4000)) << now[i];
            for (const std::string& s : stored) taken_in += s >= id(4000) ? 1 : 0;
        }
        EXPECT_GT(taken_in, 0u) << "the runs took in listings that came on top while they ran";
    }
}

// A server that holds still while it shows one listing beyond a page's
// size: on every page but the last (the next page's first, a listing of
// page 1 again, a listing pinned on top of every page), or on page 2 alone
// of three. A listing shown beyond a page's size is skipped where it
// repeats and taken where it is new; every press stores the server's list.
TEST(ListingsSyncCases, AServerThatHoldsStillCompletesWhateverItShowsBeyondAPagesSize) {
    const Record every_page = Record::array({1, 2, 3, 4, 5, 6});
    struct Case {
        const char* name;
        int count;
        Record beyond;
        std::vector<int> shown;  // the places of the listings shown beyond a page's size
    };
    const std::vector<int> next_firsts = {200, 400, 600, 800, 1000};
    const Case cases[] = {
        {"the next page's first after every page but the last", 1091, {{"listing", "next"}}, next_firsts},
        {"the next page's first on top of every page but the last", 1091, {{"listing", "next"}, {"at", "top"}},
         next_firsts},
        {"a listing of page 1 again after every page but the last", 1091, {{"listing", 10}}, {10}},
        {"a listing of page 3 pinned on top of every page", 1091,
         {{"listing", 500}, {"at", "top"}, {"pages", every_page}}, {500}},
        {"the first listing pinned on top of every page", 1091, {{"listing", 0}, {"at", "top"}, {"pages", every_page}},
         {0}},
        {"the last listing after every page", 1091, {{"listing", 1090}, {"pages", every_page}}, {1090}},
        {"three pages, page 3's first after page 2", 425, {{"listing", "next"}, {"pages", {2}}}, {400}},
        {"three pages, a listing of page 1 again after page 2", 425, {{"listing", 10}, {"pages", {2}}}, {10}},
        {"three pages, a listing of page 3 on top of page 2", 600, {{"listing", 450}, {"at", "top"}, {"pages", {2}}},
         {450}},
    };
    for (const PageShape& shape : kPageShapes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + "; " + shape.name);
            const auto model = ListingsModel::from_switches(with(shape.switches, {{"count", c.count}, {"beyond", c.beyond}}));
            const std::vector<std::string> held = model->ids();
            std::set<std::string> beyond;
            for (int place : c.shown) beyond.insert(held.at(static_cast<size_t>(place)));
            for (int press = 1; press <= 2; ++press) {
                SCOPED_TRACE(press);
                SyncPage last;
                try {
                    const SyncOutcome out = test::sync_over(*model, {}, [&](const SyncPage& p) { last = p; });
                    EXPECT_TRUE(last.complete);
                    expect_same_listings(ids_of(*out.items), held, beyond);
                } catch (const ListingsSyncError& e) {
                    ADD_FAILURE() << "not read whole: " << e.what();
                }
            }
        }
    }
}

// A refresh holds its reading against the whole list it replaces: each
// listing it would drop is asked for (one request each) and must be shown
// ended. Where the details say nothing of one (they cannot be read), it is
// kept where it stood and the list is stored, but not as complete. Where
// the details say a listing the pages no longer list is live, nothing
// stores a list without it: the run reads the account again and says the
// listings changed. The listing that ends during the reading and the one
// that comes below the top at once, which the reading alone cannot see, so
// never cost a listing of the whole list. In both answer shapes.
TEST(ListingsSyncCases, ARefreshShowsEachListingItDropsEnded) {
    auto ended = [](std::initializer_list<int> places) {
        Record list = Record::array();
        for (int p : places) list.push_back({{"listing", p}});
        return list;
    };
    Record many = Record::array();
    for (int k = 0; k < 20; ++k) many.push_back({{"listing", 500 + k}});
    enum class End { Complete, Kept, Changed };
    struct Case {
        const char* name;
        Record switches;        // besides the count and the shape
        bool details_fail;      // the details answer nothing
        bool three_found;       // the details say listing 3 is live, whatever the pages list
        End end;
        int asked;              // listing details asked for (-1: any)
        int readings;           // of the account (-1: any)
    };
    const Case cases[] = {
        {"nothing ended", Record::object(), false, false, End::Complete, 0, 1},
        {"two listings ended before the refresh", {{"ends", ended({300, 700})}}, false, false, End::Complete, 2, 1},
        // However often a reading agrees, listing 300 is kept.
        {"the details cannot be read", {{"ends", ended({300})}}, true, false, End::Kept, 1, 1},
        // The server says listing 3 is there while its pages no longer list
        // it: the account is read again, and the run never stores a list
        // without it.
        {"the details find a listing the pages no longer list", {{"ends", ended({3})}}, false, true, End::Changed, 1, 3},
        {"twenty ended", {{"ends", many}}, false, false, End::Complete, 20, 1},
        {"listing 250 ends once page 2 was read and a new listing comes at place 900",
         {{"ends", {{"listing", 250}, {"after_page", 2}}}, {"inserts", {{"at", 900}, {"after_page", 2}}}}, false, false,
         End::Complete, -1, -1},
        {"listing 250 ends once page 2 was read and listing 700 stands again at place 900",
         {{"ends", {{"listing", 250}, {"after_page", 2}}}, {"twice", {{"listing", 700}, {"at", 900}, {"after_page", 2}}}},
         false, false, End::Complete, -1, -1},
    };
    for (const bool pages_only : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (pages_only ? "; items and total_pages only" : "; with a total"));
            const ListingsPtr whole = ListingsModel::records(range(0, 1091));
            Record sw = c.switches;
            sw["count"] = 1091;
            if (pages_only) sw["pages_only"] = true;
            // The first reading's pages in page order, so what happens once
            // page 2 was read lands before page 3 is.
            sw["answer_order"] = pages_only ? Record::array({1, 6, 1, 2, 3, 4, 5, 6}) : Record::array({1, 2, 3, 4, 5, 6});
            // Listings that end without a page named are gone from the start.
            const auto model = ListingsModel::from_switches(sw);
            if (c.details_fail) model->details_answer(ListingsModel::Details::Nothing);
            if (c.three_found) model->details_say(id(3), true);
            SyncSetup refresh;
            refresh.whole = whole;
            SyncPage last;
            try {
                const SyncOutcome out = test::sync_over(*model, refresh, [&](const SyncPage& p) { last = p; });
                EXPECT_NE(c.end, End::Changed) << "stored";
                EXPECT_EQ(last.complete, c.end == End::Complete);
                if (c.end == End::Complete) EXPECT_EQ(ids_of(*out.items), model->ids()) << "what the server holds, in its order";
                // Kept: the whole list as it was, listing 300 where it stood.
                if (c.end == End::Kept) EXPECT_EQ(ids_of(*out.items), ids_of(*whole));
                EXPECT_EQ(out.unchecked, c.end == End::Kept ? 1u : 0u);
                EXPECT_EQ(last.unchecked, out.unchecked);
            } catch (const ListingsSyncError& e) {
                EXPECT_EQ(c.end, End::Changed) << "not read whole: " << e.what();
                EXPECT_EQ(e.kind, ListingsSyncError::Kind::Changed);
            }
            if (c.asked >= 0) EXPECT_EQ(model->details_asked(), c.asked);
            if (c.readings >= 0) {
                const std::vector<int> pages = model->pages_asked();
                EXPECT_EQ(std::count(pages.begin(), pages.end(), 2), c.readings) << "page 2 once a reading";
            }
        }
    }
}

// Pages read at once come back in any order. Page 3 is answered before
// page 2, listings come on top between the two answers, and page 2 shows
// page 3's first listing beyond its size: what was page 3's first when page
// 3 was read has moved onto page 2, and page 2 shows the listing after it
// twice. Such a run stores the server's list only once its pages, read
// again, agree; in both answer shapes.
TEST(ListingsSyncCases, AListingBeyondAPagesSizeAmidPagesAnsweredOutOfOrderIsNoProof) {
    struct Case {
        const char* name;
        Record switches;
    };
    const Record two_on_top = Record::array({"insert_top", "insert_top"});
    const Case cases[] = {
        // Page 1, then pages 2 and 3 at once: page 3 answered first.
        {"with a total", {{"answer_order", {1, 3, 2}}, {"change_after", 2}}},
        // Page 1, the last page and page 1 again for the count, then pages 2
        // and 3 at once: page 3 answered first.
        {"items and total_pages only", {{"pages_only", true}, {"answer_order", {1, 3, 1, 3, 2}}, {"change_after", 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = ListingsModel::from_switches(
            with(c.switches, {{"count", 425}, {"beyond", {{"listing", "next"}, {"pages", {2}}}}, {"change", two_on_top}}));
        SyncPage last;
        try {
            const SyncOutcome out = test::sync_over(*model, {}, [&](const SyncPage& p) { last = p; });
            EXPECT_TRUE(last.complete);
            const std::vector<std::string> held = model->ids();
            EXPECT_EQ(ids_of(*out.items), held);
            EXPECT_EQ(std::count(held.begin(), held.end(), id(399)), 1);
        } catch (const ListingsSyncError& e) {
            ADD_FAILURE() << "not read whole: " << e.what();
        }
    }
}

// More listings new on top than a page holds, once page 2 was read: page 3
// then holds only listings read before. That is no answer that could not be
// read: the account moved, so it is read again, and stored whole when it
// holds still; while it keeps moving the run says the listings changed.
TEST(ListingsSyncCases, MoreThanAPageNewOnTopIsReadAgainNotCalledUnreadable) {
    Record many = Record::array();
    for (int i = 0; i < 250; ++i) many.push_back("insert_top");
    for (const bool pages_only : {false, true}) {
        for (const bool keeps_moving : {false, true}) {
            SCOPED_TRACE(std::string(pages_only ? "items and total_pages only" : "with a total") +
                         (keeps_moving ? "; it keeps moving" : "; once"));
            Record sw = {{"count", 1091}, {"change", many}};
            if (pages_only) {
                sw["pages_only"] = true;
                sw["answer_order"] = {1, 6, 1, 2, 3};
                sw["change_after"] = 4;
            } else {
                sw["answer_order"] = {1, 2, 3};
                sw["change_after"] = 2;
            }
            if (keeps_moving) sw["change_every"] = 3;
            const auto model = ListingsModel::from_switches(sw);
            std::vector<SyncPage> handed;
            try {
                const SyncOutcome out = test::sync_over(*model, {}, test::into(handed));
                EXPECT_FALSE(keeps_moving) << "stored whole while the account kept moving";
                ASSERT_FALSE(handed.empty());
                EXPECT_TRUE(handed.back().complete);
                EXPECT_EQ(ids_of(*out.items), model->ids());
            } catch (const ListingsSyncError& e) {
                EXPECT_TRUE(keeps_moving) << e.what();
                EXPECT_EQ(e.kind, ListingsSyncError::Kind::Changed) << e.what();
                EXPECT_TRUE(sync_failure_message(e).startsWith(QString::fromUtf8("Listings changed during the sync — ")))
                    << sync_failure_message(e).toStdString();
                for (const SyncPage& p : handed) EXPECT_FALSE(p.complete);
            }
        }
    }
}

TEST(ListingsSyncCases, ARunIsWholeOnlyWhenEveryPageWasRead) {
    // 1,091 listings: six pages, the last of 91. Each answer below spoils
    // one page; the run must fail on it, after handing on the pages before
    // it as incomplete, so the cache resumes there.
    struct Case {
        const char* name;
        Record switches;  // listings switches besides the count
        int bad_page;
        ListingsSyncError::Kind kind;
        const char* message;
    };
    auto answer = [](int page, const Record& body) { return Record{{"page_answer", {{"page", page}, {"body", body}}}}; };
    const char* const unreadable = "The server's answer could not be read";
    const Case cases[] = {
        {"a cut body on page 3", answer(3, R"({"items": [{"item_id": "110000000401", "title": "Spel)"), 3,
         ListingsSyncError::Kind::Unreadable, unreadable},
        {"a proxy's page on page 2", answer(2, "<html><body>502 Bad Gateway</body></html>"), 2,
         ListingsSyncError::Kind::Unreadable, unreadable},
        {"an object without listings on page 4", answer(4, {{"detail", "maintenance"}, {"total_pages", 6}}), 4,
         ListingsSyncError::Kind::Unreadable, unreadable},
        {"a bare list after the first page", answer(3, Record::array({{{"item_id", "x"}}})), 3,
         ListingsSyncError::Kind::Unreadable, unreadable},
        {"an empty page before the last", {{"empty_page", 4}}, 4, ListingsSyncError::Kind::Other,
         "Something went wrong while loading listings:\nPage 4 of 6 came back without listings."},
        {"an empty first page with more to come", {{"empty_first_page", true}}, 1, ListingsSyncError::Kind::Other,
         "Something went wrong while loading listings:\nPage 1 of 6 came back without listings."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = ListingsModel::from_switches(with(c.switches, {{"count", 1091}}));
        std::vector<SyncPage> handed;
        try {
            test::sync_over(*model, {}, test::into(handed));
            ADD_FAILURE() << "the run ended as if every page was read";
        } catch (const ListingsSyncError& e) {
            EXPECT_EQ(e.kind, c.kind);
            EXPECT_EQ(sync_failure_message(e), c.message);
        }
        ASSERT_EQ(static_cast<int>(handed.size()), c.bad_page - 1);
        for (const SyncPage& p : handed) {
            EXPECT_FALSE(p.complete);
            EXPECT_EQ(p.total_pages, 6);
        }
        if (!handed.empty()) EXPECT_EQ(handed.back().items->size(), static_cast<size_t>(200 * (c.bad_page - 1)));
    }
}

namespace {

// A page of an account of `count` listings, as the stand-in's fields give it.
Record page_answer(int count, int page) {
    Record items = Record::array();
    for (int k = (page - 1) * 200; k < std::min(count, page * 200); ++k) items.push_back(ListingsModel::record(k));
    return {{"items", items},
            {"page", page},
            {"per_page", 200},
            {"total_pages", std::max(1, (count + 199) / 200)},
            {"total_entries", count}};
}

// A model whose pages a function changes before they go out.
std::unique_ptr<ListingsModel> spoiled(int count, std::function<void(int page, Record&)> change) {
    auto model = std::make_unique<ListingsModel>(count);
    model->spoil([change](int page, Record& answer) -> std::optional<std::pair<long, std::string>> {
        change(page, answer);
        return std::nullopt;
    });
    return model;
}

}  // namespace

// What "complete" means: a run ends well only when every page was read
// whole and the list holds as many listings as the server counts. 1,091
// listings in six pages (the last of 91); each case changes the answers.
TEST(ListingsSyncCases, AListingMissedIsNeverStoredAsComplete) {
    const char* const unreadable = "The server's answer could not be read";
    auto drop = [](const char* key) { return [key](Record& a) { a.erase(key); }; };
    auto set = [](const char* key, Record v) { return [key, v](Record& a) { a[key] = v; }; };
    struct Case {
        const char* name;
        int page;                             // the page whose answer changes (0: every page)
        std::function<void(Record&)> change;  // how
        int bad_page;                         // 0: the run ends well
        size_t listings;                      // what it ends with, or what the pages before the bad one held
        const char* message;
    };
    const Case cases[] = {
        // The page count page 1 stated stands when a later page states none.
        {"page 3 without total_pages", 3, drop("total_pages"), 0, 1091, nullptr},
        {"page 3 with total_pages 0", 3, set("total_pages", 0), 0, 1091, nullptr},
        {"page 3 with total_pages null", 3, set("total_pages", nullptr), 0, 1091, nullptr},
        {"page 3 with total_pages as empty text", 3, set("total_pages", ""), 0, 1091, nullptr},
        {"no page states a count, page 1 states the total", 0, drop("total_pages"), 0, 1091, nullptr},
        {"no page states a count nor a total", 0, [](Record& a) { a.erase("total_pages"); a.erase("total_entries"); }, 0,
         200, nullptr},
        // A later page that states other counts: the account changed under the run.
        {"the account shrank to 600 while page 3 was asked for", 3,
         [](Record& a) { a["total_pages"] = 3; a["total_entries"] = 600; }, 3, 400,
         "Listings changed during the sync — 400 read; sync again"},
        // Pages that leave listings out.
        {"page 3 is an empty object", 3, [](Record& a) { a = {{"items", Record::array()}}; }, 3, 400,
         "Something went wrong while loading listings:\nPage 3 of 6 came back without listings."},
        {"page 3 cut to one listing", 3, [](Record& a) { a["items"] = Record::array({a["items"][0]}); }, 3, 400,
         unreadable},
        {"page 3 cut to 199 listings, without a count", 3,
         [](Record& a) { a["items"].erase(a["items"].size() - 1); a.erase("total_pages"); }, 3, 400, unreadable},
        {"page 3 says it is the last", 3, set("total_pages", 3), 3, 400,
         "Listings changed during the sync — 400 read; sync again"},
        {"the last page cut to 50", 6, [](Record& a) { a["items"].erase(a["items"].begin() + 50, a["items"].end()); }, 6,
         1000, "Listings changed during the sync — 1000 read; sync again"},
        // Entries that are no records.
        {"page 2 of 1, \"x\" and null", 2, [](Record& a) { a["items"] = Record::array({1, "x", nullptr}); }, 2, 200,
         unreadable},
        {"page 2 with one number among its records", 2, [](Record& a) { a["items"][17] = 5; }, 2, 200, unreadable},
        // Answers to another page than the one asked for.
        {"a server that answers page 1 every time", 0, [](Record& a) { a = page_answer(1091, 1); }, 2, 200, unreadable},
        {"a proxy that answers page 4 with page 3", 4, [](Record& a) { a = page_answer(1091, 3); }, 4, 600, unreadable},
        // Listings read before, anywhere on a page, are skipped; what counts
        // is that each page but the last brings a page's worth of new ones.
        {"page 3 carries a listing of page 1 amid its own", 3,
         [](Record& a) { a["items"].insert(a["items"].begin() + 100, ListingsModel::record(17)); }, 0, 1091, nullptr},
        {"page 3 carries one of its listings twice", 3, [](Record& a) { a["items"].push_back(a["items"][42]); }, 0, 1091,
         nullptr},
        // A listing of page 2 in place of one of page 3's, on every read: the
        // server's list holds it twice, and the one it replaced is not there.
        {"page 3 holds a listing of page 2 in place of one of its own", 3,
         [](Record& a) { a["items"][150] = ListingsModel::record(399); }, 0, 1090, nullptr},
        // Beyond its size, so it takes no place: page 4 shows it again at its own.
        {"page 3 also holds the first listing of page 4", 3,
         [](Record& a) { a["items"].push_back(ListingsModel::record(600)); }, 0, 1091, nullptr},
        // In place of its last: as if the list held it twice where the pages
        // meet (both pages read again still show it), and never held 599.
        {"page 3 holds the first listing of page 4 in place of its last", 3,
         [](Record& a) { a["items"][199] = ListingsModel::record(600); }, 0, 1090, nullptr},
        // A total on one page that no change explains, the same at every
        // reading: a steady server's slip, stored once a reading again
        // agrees page by page.
        {"the total grows by one at page 3", 3, set("total_entries", 1092), 0, 1091, nullptr},
        {"the last page holds a listing more than the total", 6,
         [](Record& a) { a["items"].push_back(ListingsModel::record(5000)); }, 6, 1000,
         "Listings changed during the sync — 1000 read; sync again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = spoiled(1091, [&c](int page, Record& answer) {
            if (c.page == 0 || c.page == page) c.change(answer);
        });
        std::vector<SyncPage> handed;
        try {
            const SyncOutcome out = test::sync_over(*model, {}, test::into(handed));
            EXPECT_EQ(c.bad_page, 0) << "the run ended as if every page was read";
            EXPECT_EQ(out.items->size(), c.listings);
            ASSERT_FALSE(handed.empty());
            EXPECT_TRUE(handed.back().complete);
            const std::vector<std::string> read = ids_of(*out.items);
            const std::set<std::string> unique(read.begin(), read.end());
            EXPECT_EQ(unique.size(), out.items->size()) << "each listing once";
        } catch (const ListingsSyncError& e) {
            ASSERT_NE(c.bad_page, 0) << e.what();
            EXPECT_EQ(sync_failure_message(e).toStdString(), c.message);
            // The pages before the bad one stay, to resume from, and none says complete.
            const std::vector<SyncPage> pages = last_reading(handed);
            ASSERT_EQ(static_cast<int>(pages.size()), c.bad_page - 1);
            for (const SyncPage& p : handed) EXPECT_FALSE(p.complete);
            if (!pages.empty()) EXPECT_EQ(pages.back().items->size(), c.listings);
        }
    }
}

// Ids are read as the table reads them (item_id, else ItemID, else id), so
// pages that overlap list every listing once however it names its id, and
// the list then holds as many as the server counts.
TEST(ListingsSyncCases, ListingsAreOnceByTheIdTheTableReads) {
    auto named = [](int k) {
        Record r = ListingsModel::record(k);
        const Record id = r["item_id"];
        r.erase("item_id");
        r[k % 3 == 0 ? "ItemID" : k % 3 == 1 ? "id" : "item_id"] = id;
        return r;
    };
    const auto model = spoiled(1091, [&named](int page, Record& answer) {
        // Every page after the first starts again with the last 3 of the page
        // before; every listing names its id one of three ways.
        Record items = Record::array();
        if (page > 1)
            for (int k = (page - 1) * 200 - 3; k < (page - 1) * 200; ++k) items.push_back(named(k));
        for (int k = (page - 1) * 200; k < std::min(1091, page * 200); ++k) items.push_back(named(k));
        answer["items"] = items;
    });
    const SyncOutcome out = test::sync_over(*model);
    ASSERT_EQ(out.items->size(), 1091u);
    std::set<QString> seen;
    for (const Listing& r : *out.items) EXPECT_TRUE(seen.insert(listing_item_id(*r)).second) << listing_item_id(*r).toStdString();

    // A seed from an older run that kept such records twice holds them once.
    Record twice = Record::array();
    for (int k = 0; k < 200; ++k) twice.push_back(named(k));
    for (int k = 197; k < 200; ++k) twice.push_back(named(k));
    for (int k = 200; k < 400; ++k) twice.push_back(named(k));
    model->forget();
    SyncSetup resumed;
    resumed.start_page = 3;
    resumed.seed = listings_from(twice);
    resumed.total_pages = 6;
    const SyncOutcome again = test::sync_over(*model, resumed);
    EXPECT_EQ(again.items->size(), 1091u);
    EXPECT_EQ(sorted(model->pages_asked()), (std::vector<int>{1, 1, 2, 3, 4, 5, 6})) << "the stored pages stand, overlap and all";
}

// A resumed run whose pages disagree with its seed (the listings moved on
// the server since the run stopped) reads the account again from page 1.
TEST(ListingsSyncCases, AResumeThatNoLongerFitsItsSeedStartsOver) {
    // The stopped run read pages 1 and 2 of 1,091; since then 5 listings
    // were listed, and sort first: page 3 now starts with what was the end
    // of page 2, and the 5 new ones are on page 1.
    ListingsModel grown(1096);
    std::vector<SyncPage> handed;
    SyncSetup resume;
    resume.start_page = 3;
    resume.seed = ListingsModel::records(range(5, 405));
    const SyncOutcome out = test::sync_over(grown, resume, test::into(handed));
    EXPECT_EQ(out.items->size(), 1096u);
    EXPECT_FALSE(out.capped);
    ASSERT_FALSE(handed.empty());
    EXPECT_TRUE(handed.back().complete);
    EXPECT_EQ(ids_of(*out.items).front(), id(0)) << "the new listings are in";
    // Page 1 is read again first; it no longer holds what it held, and the
    // run reads from page 1 on (page 1 as it was just read), and page 1 once
    // more at the end.
    EXPECT_EQ(sorted(grown.pages_asked()), (std::vector<int>{1, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(out.started_over);

    // A server that answers page 1 to every page: the resume finds nothing
    // new, the run from page 1 neither, and the run fails as unreadable.
    const auto stuck = spoiled(1091, [](int, Record& answer) { answer = page_answer(1091, 1); });
    resume.seed = ListingsModel::records(range(0, 400));
    try {
        test::sync_over(*stuck, resume);
        ADD_FAILURE() << "a server that answers one page was read as whole";
    } catch (const ListingsSyncError& e) {
        EXPECT_EQ(e.kind, ListingsSyncError::Kind::Unreadable);
    }
}

// A run stopped at the page limit is never resumed past it, also when its
// file was written before the capped flag was.
TEST(ListingsSyncCases, NothingIsResumedPastThePageLimit) {
    ListingsModel model(20600);
    SyncSetup s;
    s.start_page = kMaxListingPages + 1;
    s.seed = ListingsModel::records(range(0, 300));
    s.total_pages = 103;
    int handed = 0;
    const SyncOutcome out = test::sync_over(model, s, [&](const SyncPage&) { ++handed; });
    EXPECT_TRUE(out.capped) << "never complete";
    EXPECT_EQ(out.page, kMaxListingPages);
    EXPECT_EQ(out.total_pages, 103);
    EXPECT_EQ(out.items->size(), 300u);
    EXPECT_EQ(handed, 0);
    EXPECT_TRUE(model.pages_asked().empty());
}

TEST(ListingsSyncCases, APageCountIsReadWithoutTrustingItsSize) {
    struct Case {
        Record total;
        size_t listings;  // what a run over 450 listings keeps before it ends or fails
        bool fails;
    };
    const Case cases[] = {
        {"3", 450, false},      // a count as text
        {-4, 450, false},       // no usable count: the one the stated total fills
        {"many", 450, false},
        {1e300, 400, true},     // the third page is short of the page size before the "last"
        {2.5e9, 400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total.dump());
        const auto model = ListingsModel::from_switches({{"count", 450}, {"total_pages", c.total}});
        SyncPage last;
        try {
            const SyncOutcome out = test::sync_over(*model, {}, [&](const SyncPage& p) { last = p; });
            EXPECT_FALSE(c.fails);
            EXPECT_EQ(out.items->size(), c.listings);
            EXPECT_TRUE(last.complete);
        } catch (const ListingsSyncError& e) {
            EXPECT_TRUE(c.fails) << e.what();
            EXPECT_EQ(last.items->size(), c.listings);
            EXPECT_FALSE(last.complete);
            EXPECT_GT(last.total_pages, 3);
        }
    }
}

TEST(ListingsSyncCases, StopsAtTheHundredthPageAndSaysSo) {
    const auto model = ListingsModel::from_switches({{"pages", 103}});
    int seen = 0;
    SyncPage last;
    const SyncOutcome out = test::sync_over(*model, {}, [&](const SyncPage& p) {
        ++seen;
        last = p;
    });
    EXPECT_EQ(seen, 100);
    EXPECT_EQ(out.items->size(), 20000u);
    EXPECT_TRUE(out.capped);
    EXPECT_TRUE(last.capped);
    EXPECT_FALSE(last.complete);
    EXPECT_EQ(last.total_pages, 103);
    EXPECT_EQ(sorted(model->pages_asked()).back(), 100) << "no page past the hundredth is asked for";
}

// ---- random accounts that live on while they are read -------------------------------------------------------

namespace {

// How a random account behaves while a run reads it.
struct Living {
    bool with_total = true;  // the stand-in's fields, else items and total_pages alone
    int overlap = 0;         // pages after the first start with the last listings of the page before
    double change = 0.15;    // the chance that the account changes before an answer
    // The pages in the order they are answered (see ListingsModel::answer_order).
    std::vector<int> order = {};
    // Every page but the last shows a listing beyond its size: the next
    // page's first after its own, or one listing pinned on top of every
    // page (picked at random).
    bool beyond = false;
    // Pages asked for at once come back in any order.
    bool shuffle = false;
    // The account does not keep its list newest first: a change puts a new
    // listing at a place below the top, or on top; no listing ends while
    // the pages are read (a listing that ends and one that comes below it at
    // once are what no reading can see, see the README).
    bool below = false;
    // The run is a refresh of the whole list the account held before a few
    // of its listings ended; the listing details tell which.
    bool refresh = false;
    // A cache in front of the server serves one page as it was before the
    // account changed once, from the start of the run.
    bool stale = false;
    // The server answers each request from one of two copies of the
    // account, one a change behind the other.
    bool copies = false;
    // The run goes over HTTP, its pages asked for and answered at once.
    bool http = false;
    // The listing details: each answer says nothing with this chance (in
    // any shape that tells no end: a failure, a time-out, an error, one about
    // another listing or site, the server's words of a listing it has not),
    // calls an ended listing live with this one, and the route is gone (says
    // nothing) after this many answers (-1: never).
    double details_fail = 0;
    double details_lie = 0;
    int details_gone_after = -1;
    // A refresh: the list it replaces kept this share of its listings on the
    // server's words that it has not them (they end where it says so again).
    double heard_before = 0;
};

struct LivingRun {
    bool whole = false;
    bool kept = false;  // stored with listings it could not check, not as complete
    int changes = 0;
    bool short_of_hidden = false;  // a first sync over a stale page stored what the pages show
};

std::string story_of(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "; ";
    return out;
}

// One run over a random account of `seed`'s size and changes: a run that
// stores its list as whole stores the server's list as its final reads saw
// it (each listing once, in the server's order; one shown beyond a page's
// size may stand where a page showed it), and every listing an answer of the
// run showed that the details did not show ended after; a run that cannot
// show that hands on no page as whole, and fails only as "changed", only
// when the account did change.
LivingRun run_living(unsigned seed, const Living& o) {
    LivingRun result;
    const int count = std::uniform_int_distribution<int>(150, 1100)(*std::make_unique<std::mt19937>(seed * 7919u));
    std::mt19937 rng(seed);
    auto pick = [&rng](int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); };
    test::ListingsShape shape;
    shape.with_total = o.with_total;
    shape.overlap = o.overlap;
    ListingsModel model(count, shape, seed);
    std::vector<std::string> story;
    auto place = [&](size_t size) { return std::uniform_int_distribution<size_t>(0, size - 1)(rng); };
    std::vector<int>& list = model.list();
    // A few listings held twice, at places of their own or shown once more beyond a page's size.
    for (int n = pick(0, 2); n > 0; --n) {
        const size_t at = place(list.size() + 1);
        const int k = list[place(list.size())];
        story.push_back("listing " + std::to_string(k) + " again at " + std::to_string(at));
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), k);
    }
    for (int n = pick(0, 2); n > 0; --n) {
        const int k = list[place(list.size())];
        const int after = static_cast<int>(place(list.size()));
        story.push_back("listing " + std::to_string(k) + " shown again after " + std::to_string(after));
        model.show_extra(k, after);
    }
    if (o.beyond) {
        ListingsModel::Beyond b;
        if (pick(0, 1)) {
            b.listing = list[place(list.size())];
            b.top = true;
            b.every_page = true;
            story.push_back("listing " + std::to_string(*b.listing) + " pinned on top of every page");
        } else {
            story.push_back("the next page's first after every page");
        }
        model.show_beyond(b);
    }
    const ListingsPtr before = ListingsModel::records(list);
    if (o.refresh) {
        // Listings that ended since the whole list was synced.
        for (int n = pick(0, 3); n > 0; --n) {
            const size_t at = place(list.size());
            story.push_back("listing " + std::to_string(list[at]) + " ended before the refresh");
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    // One change that a stale page or a copy a change behind does not show:
    // an end; an end and one on top; an end and a new listing below the top.
    auto one_change = [&] {
        const int kind = pick(0, 2);
        const size_t at = place(list.size());
        story.push_back("listing " + std::to_string(list[at]) + " at " + std::to_string(at) + " ends");
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
        if (kind == 1) {
            story.push_back("one on top");
            list.insert(list.begin(), model.fresh());
        } else if (kind == 2) {
            const size_t below = 1 + place(list.size());
            story.push_back("a new listing at " + std::to_string(below));
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(below), model.fresh());
        }
    };
    int stale_page = 0;
    if (o.stale) {
        const int pages = std::max(1, (static_cast<int>(list.size()) + 199) / 200);
        stale_page = pick(1, pages);
        model.keep_stale(stale_page);
        story.push_back("page " + std::to_string(stale_page) + " kept stale");
        one_change();
    }
    if (o.copies) {
        model.copy_behind();
        one_change();
        story.push_back("(a copy a change behind)");
    }
    int changes = o.stale || o.copies ? 1 : 0;
    model.before_each([&](ListingsModel& m, int nth, int) {
        if (list.empty() || std::uniform_real_distribution<double>(0, 1)(rng) >= o.change) return;
        ++changes;
        std::string what = "before answer " + std::to_string(nth) + ": ";
        if (o.below) {
            const size_t at = pick(0, 2) ? 1 + place(list.size()) : 0;
            story.push_back(what + "a new listing at " + std::to_string(at));
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), m.fresh());
            return;
        }
        switch (pick(0, 3)) {
            case 0:
            case 1: {
                const size_t at = place(list.size());
                story.push_back(what + "listing " + std::to_string(list[at]) + " at " + std::to_string(at) + " ends");
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            }
            case 2: {
                const int n = pick(1, 3);
                story.push_back(what + std::to_string(n) + " on top");
                for (int k = 0; k < n; ++k) list.insert(list.begin(), m.fresh());
                break;
            }
            case 3: {
                story.push_back(what + "a repeat goes");
                std::set<int> held;
                for (size_t i = 0; i < list.size(); ++i)
                    if (!held.insert(list[i]).second) {
                        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                        break;
                    }
                m.drop_extra();
                break;
            }
        }
    });
    model.answer_order(o.order);
    model.shuffle(o.shuffle);
    if (o.details_fail > 0 || o.details_lie > 0 || o.details_gone_after >= 0) {
        auto details_rng = std::make_shared<std::mt19937>(seed * 31u + 7u);
        auto answered = std::make_shared<int>(0);
        // The answers that tell no end, in every shape they come in.
        auto silent = std::make_shared<std::vector<test::DetailsShape>>();
        for (const test::DetailsShape& s : test::details_shapes())
            if (s.kind == DetailsAnswer::Kind::Failed || (s.kind == DetailsAnswer::Kind::NotFound && !s.confirmed))
                silent->push_back(s);
        model.details_text([o, details_rng, answered, silent](const std::string& id, bool held)
                               -> std::optional<std::pair<long, std::string>> {
            const double roll = std::uniform_real_distribution<double>(0, 1)(*details_rng);
            const bool gone = o.details_gone_after >= 0 && (*answered)++ >= o.details_gone_after;
            if (gone || roll < o.details_fail) {
                const test::DetailsShape& s =
                    (*silent)[std::uniform_int_distribution<size_t>(0, silent->size() - 1)(*details_rng)];
                return std::make_pair(s.status, test::details_body(s, id, ListingsModel::id_of(999999)));
            }
            if (!held && roll < o.details_fail + o.details_lie)
                return std::make_pair(200L, Record{{"ok", true}, {"item_id", id}}.dump());
            return std::nullopt;
        });
    }
    SyncSetup setup;
    if (o.refresh) setup.whole = before;
    if (o.refresh && o.heard_before > 0) {
        auto heard = std::make_shared<NotCheckedList>();
        for (const Listing& r : *before)
            if (std::uniform_real_distribution<double>(0, 1)(rng) < o.heard_before)
                heard->push_back({to_std_text(r->value("item_id", Record())), NotChecked::Why::NotFound, "not found"});
        setup.kept_before = heard;
    }
    std::vector<SyncPage> handed;
    SyncTrace trace;
    try {
        std::optional<test::ModelServer> server;
        std::optional<api::HttpPool> http;
        if (o.http) {
            server.emplace(model);
            http.emplace(4);
            setup.url = server->url();
            setup.details_url = server->details_url();
        }
        const SyncOutcome out = o.http ? _fetch_all_listings(*http, setup, test::into(handed))
                                       : test::sync_over(model, setup, test::into(handed), &trace);
        // A run that stores its list whole hands it on as complete; one
        // that keeps listings it could not check hands it on with their count.
        result.kept = out.unchecked > 0;
        if (handed.empty() || (!handed.back().complete && !result.kept)) {
            ADD_FAILURE() << "a run that ended well handed on no whole list";
            return result;
        }
        if (result.kept) {
            EXPECT_FALSE(handed.back().complete);
            EXPECT_EQ(handed.back().unchecked, out.unchecked);
        }
        for (size_t i = 0; i + 1 < handed.size(); ++i) EXPECT_FALSE(handed[i].complete);
        result.whole = !result.kept;
        const std::vector<std::string> stored = ids_of(*out.items);
        const std::set<std::string> in_stored(stored.begin(), stored.end());
        // Every listing an answer showed and no answer showed ended is in;
        // in a refresh every listing of the list it replaces too.
        for (const std::string& live : trace.live) {
            if (trace.ended.count(live)) continue;
            EXPECT_TRUE(in_stored.count(live)) << "listing " << live << " seen live is missing; " << story_of(story);
        }
        const std::vector<std::string> before_ids = ids_of(*before);
        if (o.refresh && !o.http)
            for (const std::string& had : before_ids)
                EXPECT_TRUE(in_stored.count(had) || trace.ended.count(had))
                    << "listing " << had << " of the list replaced is missing, never shown ended; " << story_of(story);
        // What it kept, it saw and no answer showed ended.
        if (!o.http) EXPECT_EQ(trace.kept.size(), out.unchecked);
        const std::set<std::string> had_set(before_ids.begin(), before_ids.end());
        for (const std::string& k : trace.kept) {
            EXPECT_TRUE(in_stored.count(k));
            EXPECT_TRUE(trace.live.count(k) || (o.refresh && had_set.count(k))) << "kept " << k << " never seen";
            EXPECT_FALSE(trace.ended.count(k)) << "kept " << k << " shown ended";
        }
        // Past what it kept, the list as one of the run's final reads saw
        // it: the pages it reads again at the end are read at once, each
        // once, so the answers after the last page of its pages.
        std::vector<std::string> core;
        for (const std::string& id : stored)
            if (!trace.kept.count(id)) core.push_back(id);
        const std::set<std::string> in_core(core.begin(), core.end());
        const std::vector<ListingsModel::Seen>& seen = model.seen();
        std::set<int> final_pages;
        size_t last_top = seen.size();
        while (last_top > 0 && final_pages.insert(seen[last_top - 1].page).second) --last_top;
        auto same = [&](const std::vector<std::string>& ids, const std::set<std::string>& beyond) {
            if (in_core != std::set<std::string>(ids.begin(), ids.end()) || core.size() != ids.size()) return false;
            std::vector<std::string> a, b;
            for (const std::string& s : core)
                if (!beyond.count(s)) a.push_back(s);
            for (const std::string& s : ids)
                if (!beyond.count(s)) b.push_back(s);
            return a == b;
        };
        bool matches = false;
        for (size_t i = last_top; i < seen.size() && !matches; ++i) matches = same(seen[i].ids(), seen[i].beyond);
        // Answered from copies a change apart: either copy's list is the server's.
        if (o.copies && !matches)
            for (size_t i = 0; i < seen.size() && !matches; ++i) matches = same(seen[i].ids(), seen[i].beyond);
        if (!matches && (o.stale || o.copies)) {
            // A run cannot tell a page a cache keeps stale, or one a copy a
            // change behind answers, from the server's own (see the README):
            // it may store what the pages show. Listings only such a page
            // shows (no answer showed them ended) may be in; listings it
            // hides may be missing, where no answer of the run showed them
            // and the list a refresh replaces did not hold them. Nothing else.
            const std::vector<std::string> now_ids = ListingsModel::ids_of(list);
            std::set<std::string> now(now_ids.begin(), now_ids.end());
            if (o.copies)
                for (const std::string& s : ListingsModel::ids_of(*model.behind())) now.insert(s);
            const std::set<std::string> stale = o.stale ? model.stale_shown() : std::set<std::string>();
            const std::set<std::string> had =
                o.refresh ? std::set<std::string>(before_ids.begin(), before_ids.end()) : std::set<std::string>();
            bool pages_show = true;
            for (const std::string& s : stored) pages_show = pages_show && (now.count(s) || stale.count(s) || trace.live.count(s) || had.count(s));
            for (const std::string& s : now_ids)
                pages_show = pages_show && (in_stored.count(s) || ((!trace.live.count(s) || trace.ended.count(s)) && !had.count(s)));
            matches = result.short_of_hidden = pages_show;
        }
        const std::vector<std::string> end = seen.back().ids();
        size_t differ = 0;
        while (differ < core.size() && differ < end.size() && core[differ] == end[differ]) ++differ;
        EXPECT_TRUE(matches) << "stored " << core.size() << " listings (and " << trace.kept.size()
                             << " kept), the server held " << end.size() << " at the end, the first difference at "
                             << differ << " (" << (differ < core.size() ? core[differ] : "-") << " stored, "
                             << (differ < end.size() ? end[differ] : "-") << " held); " << story_of(story);
    } catch (const ListingsSyncError& e) {
        EXPECT_EQ(e.kind, ListingsSyncError::Kind::Changed) << e.what() << "; " << story_of(story);
        EXPECT_GT(changes, 0) << "a run over an account that did not change failed: " << e.what() << "; "
                              << story_of(story);
        for (const SyncPage& p : handed) EXPECT_FALSE(p.complete);
    }
    result.changes = changes;
    return result;
}

struct LivingShape {
    const char* name;
    Living options;
};
std::vector<LivingShape> living_shapes(double change) {
    Living total{true, 0, change};
    Living pages{false, 0, change};
    Living overlap_total{true, 1, change};
    Living overlap_pages{false, 3, change};
    return {{"with a total", total},
            {"items and total_pages only", pages},
            {"pages that overlap, with a total", overlap_total},
            {"pages that overlap, items and total_pages only", overlap_pages}};
}

}  // namespace

// Runs over an account that changes at random while it is read, in both
// answer shapes, with plain and overlapping pages: a run that stores its
// list as whole stores the server's list as its final reads saw it (each
// listing once, in the server's order); a run that cannot show that hands
// on no page as whole; a run during which nothing changed always ends whole.
TEST(ListingsSyncModel, RandomChangesDuringRunsNeverStoreAnotherListThanTheServers) {
    for (const LivingShape& shape : living_shapes(0.15)) {
        int whole = 0, quiet = 0, runs = 0;
        for (unsigned seed = 1; seed <= 50; ++seed) {
            SCOPED_TRACE(std::string(shape.name) + ", seed " + std::to_string(seed));
            const LivingRun run = run_living(seed, shape.options);
            ++runs;
            if (run.whole) ++whole;
            if (run.changes == 0) ++quiet;
        }
        std::printf("%s: %d of %d runs whole, %d without a change\n", shape.name, whole, runs, quiet);
        EXPECT_GE(whole, runs / 2) << shape.name;
    }
}

// Servers that do not keep to their pages: every page but the last shows a
// listing beyond its size (the next page's first, or one pinned on top of
// every page), answers come back in any order, and the account changes
// while it is read: listings end and come on top; or, on a server that does
// not keep its list newest first, new listings come below the top during a
// refresh of a whole list some of whose listings ended before. In both
// answer shapes, with plain and overlapping pages: a run that stores its
// list as whole stores the server's list as its final reads saw it; a run
// during which nothing changed always ends whole.
TEST(ListingsSyncModel, ServersThatDoNotKeepToTheirPagesNeverStoreAnotherListThanTheirs) {
    for (const LivingShape& shape : living_shapes(0.08)) {
        for (const bool below : {false, true}) {
            Living options = shape.options;
            options.beyond = true;
            options.shuffle = true;
            options.below = below;
            options.refresh = below;
            const std::string name =
                std::string(shape.name) + (below ? ", new listings below the top, a refresh" : ", a first sync");
            int whole = 0, quiet = 0, runs = 0;
            for (unsigned seed = 1; seed <= 12; ++seed) {
                SCOPED_TRACE(name + ", seed " + std::to_string(seed));
                const LivingRun run = run_living(seed, options);
                ++runs;
                if (run.whole) ++whole;
                if (run.changes == 0) ++quiet;
            }
            std::printf("%s: %d of %d runs whole, %d without a change\n", name.c_str(), whole, runs, quiet);
            EXPECT_GE(whole, quiet) << name;
        }
    }
}

// Pages read at once may be answered in any order, and the account may
// change between any two answers: runs whose answers came in an order that
// once let a list short of a listing pass as whole, each replayed.
TEST(ListingsSyncModel, PagesAnsweredInAnyOrderAmidChangesStoreTheServersList) {
    struct Case {
        const char* name;
        unsigned seed;
        Living options;
    };
    const Case cases[] = {
        {"overlapping pages with a total, page 3 answered before page 2 after listings came on top",
         4,
         {true, 1, 0.15, {1, 2, 3, 1, 2, 3, 1, 1, 3, 2, 2, 3, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_living(c.seed, c.options);
    }
}

// A cache in front of the server keeps serving one page as it was before the
// account changed (an end; an end and one on top; an end and a new listing
// below the top), and the account may change again while it is read, its
// pages answered in any order: a refresh never stores a list without a
// listing an answer showed live, nor one the server does not hold; a first
// sync stores the server's list, or what the pages show (see the README).
// In both answer shapes, with plain and overlapping pages.
TEST(ListingsSyncModel, AStalePageNeverLeavesOutAListingTheRunSawLive) {
    for (const LivingShape& shape : living_shapes(0.05)) {
        for (const bool refresh : {true, false}) {
            Living options = shape.options;
            options.stale = true;
            options.shuffle = true;
            options.refresh = refresh;
            const std::string name = std::string(shape.name) + (refresh ? ", a refresh" : ", a first sync");
            int whole = 0, short_of_hidden = 0, runs = 0;
            for (unsigned seed = 1; seed <= 25; ++seed) {
                SCOPED_TRACE(name + ", seed " + std::to_string(seed));
                const LivingRun run = run_living(seed, options);
                ++runs;
                whole += run.whole;
                short_of_hidden += run.short_of_hidden;
            }
            std::printf("%s over a stale page: %d of %d runs whole, %d of them what the pages show\n", name.c_str(), whole,
                        runs, short_of_hidden);
        }
    }
}

// The listing details route fails at random (a failure, a time-out, an
// error: nothing said), calls a listing that ended live, or is gone for the
// rest of the run, while the account changes under the runs (listings end,
// come on top) and, in a refresh, some listings of the list it replaces
// ended before. A run stores its list whole only as the server's list at its
// end; where the details said nothing of a listing it would leave out, it
// keeps that listing and stores the list not as complete; no run ever leaves
// out a listing no answer showed ended. In both answer shapes, with plain
// and overlapping pages, first syncs and refreshes.
TEST(ListingsSyncModel, DetailsThatFailLieOrDisappearNeverCostAListing) {
    for (const LivingShape& shape : living_shapes(0.12)) {
        for (const bool refresh : {false, true}) {
            const std::string name = std::string(shape.name) + (refresh ? ", a refresh" : ", a first sync");
            int whole = 0, kept = 0, runs = 0;
            for (unsigned seed = 1; seed <= 30; ++seed) {
                SCOPED_TRACE(name + ", seed " + std::to_string(seed));
                Living options = shape.options;
                options.refresh = refresh;
                options.details_fail = 0.3;
                options.details_lie = 0.1;
                options.details_gone_after = seed % 3 == 0 ? static_cast<int>(seed % 7) : -1;
                options.heard_before = 0.02;
                const LivingRun run = run_living(seed, options);
                ++runs;
                whole += run.whole;
                kept += run.kept;
            }
            std::printf("%s over details that fail: %d of %d runs whole, %d kept what they could not check\n",
                        name.c_str(), whole, runs, kept);
        }
    }
}

// A server that answers each request (pages and details) from one of two
// copies of the account, one a change behind the other, while the account
// may change again: a run stores one copy's list or none, and never leaves
// out a listing an answer showed live. In both answer shapes, first syncs
// and refreshes.
TEST(ListingsSyncModel, CopiesAChangeBehindNeverStoreAListThatIsNeitherCopys) {
    for (const LivingShape& shape : living_shapes(0.03)) {
        for (const bool refresh : {false, true}) {
            Living options = shape.options;
            options.copies = true;
            options.shuffle = true;
            options.refresh = refresh;
            const std::string name = std::string(shape.name) + (refresh ? ", a refresh" : ", a first sync");
            int whole = 0, pages_show = 0, runs = 0;
            for (unsigned seed = 1; seed <= 25; ++seed) {
                SCOPED_TRACE(name + ", seed " + std::to_string(seed));
                const LivingRun run = run_living(seed, options);
                whole += run.whole;
                pages_show += run.short_of_hidden;
                ++runs;
            }
            std::printf("%s from copies a change behind: %d of %d runs whole, %d of them what the pages show\n",
                        name.c_str(), whole, runs, pages_show);
        }
    }
}
