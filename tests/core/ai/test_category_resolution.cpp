/*
 * Tests how a free-text category guess becomes a category id and display text. The lower steps
 * come first: gathering terms from an item, turning a title into search queries, scoring the rows
 * found and judging whether the best one is clear enough to use. The resolver tests then run the
 * whole path against a table-driven search or a test server, including its cache and the local
 * category list that serves when searches fail. The fake search is reached through a plain
 * pointer, so it has to outlive the resolvers and workers that use it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <thread>

#include "ai/bulk_review_jobs.h"
#include "ai/category_resolution.h"
#include "base/async.h"
#include "server/http_client.h"
#include "support/fixtures.h"

using namespace qv::ai;
using qv::Record;

namespace {

// Uses the "categoryId" key; other rows in these tests use "id", and the ranking accepts both.
Record row(const std::string& id, const std::string& name, const std::string& path = "") {
    return {{"categoryId", id}, {"name", name}, {"path", path}};
}

// A search that answers from a table of query -> rows and notes every query.
struct FakeSearch {
    std::map<QString, Record> answers;
    // Like the answers table, this is read without the lock, so tests change it only while no
    // other thread is resolving.
    bool down = false;
    mutable std::mutex mu;
    mutable QStringList asked;

    // The returned functions keep a pointer to this object, not a copy, so answers and the down
    // flag can still be changed after a resolver has been built.
    SearchFactory factory() {
        return [this]() -> TaxonomySearch {
            return [this](const QString& q, const QString&) -> Record {
                {
                    // The query is noted before the down check, so a search that throws still
                    // counts in count(). The lock is needed because the concurrency test searches
                    // from eight threads.
                    std::lock_guard<std::mutex> lock(mu);
                    asked << q;
                }
                if (down) throw qv::api::TransportError(7, "Couldn't connect to server");
                auto it = answers.find(q);
                // An unknown query gives an empty array: the server answered but found nothing.
                // That is a different case from down, where the search throws.
                return it == answers.end() ? Record::array() : it->second;
            };
        };
    }
    int count() const {
        std::lock_guard<std::mutex> lock(mu);
        return static_cast<int>(asked.size());
    }
};

}  // namespace

TEST(SignalTerms, FromPredictionCandidatesAndResult) {
    const Record item = {{"_predicted_category", "Herenjassen"},
                         {"_predicted_category_search_terms", {"herenjassen", "jas -", "x"}}};
    // "herenjassen" is dropped because it repeats the first term apart from case, "jas -" loses
    // its trailing dash, and the single letter "x" is left out.
    EXPECT_EQ(_collect_category_signal_terms(item), (QStringList{"Herenjassen", "jas"}));

    const Record full = {{"_predicted_category", "Jassen"},
                         {"_predicted_category_candidates", Record::array({{{"label", "Winterjassen"}, {"confidence", 80},
                                                                            {"search_terms", {"winterjas"}}}})},
                         {"ai_result", {{"category_candidates", Record::array({{{"label", "Parka"}}})},
                                        {"search_terms", {"warme jas"}}}}};
    // The order is part of the result: the predicted category, then each candidate's label and
    // search terms, then the labels and terms inside ai_result.
    EXPECT_EQ(_collect_category_signal_terms(full),
              (QStringList{"Jassen", "Winterjassen", "winterjas", "Parka", "warme jas"}));
    EXPECT_TRUE(_collect_category_signal_terms("nope").isEmpty());
}

TEST(Queries, ExpansionGenderAndVariants) {
    // A gender word gains its singular beside it, while "jassen" keeps its plural. The next two
    // cases show compounds being split: "spijkerjas" becomes "spijker jas".
    EXPECT_EQ(_expand_category_search_text("Dames leren jassen"), "dames dame leren jassen");
    EXPECT_EQ(_expand_category_search_text("Heren spijkerjas"), "heren spijker jas");
    EXPECT_EQ(_expand_category_search_text("Winterjacket"), "winter jacket");
    EXPECT_EQ(_singularize_category_token("badges"), "badge");

    EXPECT_EQ(_detect_category_gender_signal({"Heren spijkerjas"}), "male");
    // "women" contains "men", so a plain look for the male word would give the wrong answer here.
    EXPECT_EQ(_detect_category_gender_signal({"Department: Women"}), "female") << "women before men";
    EXPECT_EQ(_detect_category_gender_signal({"vaas", ""}), "");

    // The order matters because the ranking searches just the first six. Those run from the title
    // as typed, through its split form and the core words with and without "heren", down to the
    // bare "jas". Reversed word order and synonyms such as "denim" for "spijker" come after that.
    EXPECT_EQ(_category_query_variants("Heren spijkerjas", "heren"),
              (QStringList{"Heren spijkerjas", "heren spijker jas", "spijker jas heren", "spijker jas", "jas heren",
                           "jas", "jas spijker heren", "jas spijker", "jacket spijker jas heren", "jacket spijker jas",
                           "jack spijker jas heren", "jack spijker jas", "denim jas heren", "denim jas",
                           "jeans jas heren", "jeans jas"}));
    // Without a gender word no suffixed forms appear. "speldje ford" is not listed again, since it
    // differs from the title only in case.
    EXPECT_EQ(_category_query_variants("Speldje Ford"),
              (QStringList{"Speldje Ford", "ford", "ford speldje", "badge ford", "pin ford"}));
    // The singular "dame" is no gender word: it stays a core token.
    EXPECT_TRUE(_category_query_variants("Dames leren jassen", "dames").contains("dame leren jassen dames"));
}

TEST(Ranking, BonusesPerQueryAndRow) {
    FakeSearch fake;
    const QStringList queries = _category_query_variants("Heren spijkerjas", "heren");
    // All sixteen variants get 30 rows, more queries and more rows than the ranking uses, so both
    // cut-offs show: 6 queries times 25 rows is 150. Each id is unique, so no rows merge.
    for (int q = 0; q < queries.size(); ++q) {
        Record rows = Record::array();
        for (int r = 0; r < 30; ++r) rows.push_back(row("q" + std::to_string(q) + "r" + std::to_string(r), "Item"));
        fake.answers[queries[q]] = rows;
    }
    const Ranking ranking = taxonomy_ranking(fake.factory()(), "Heren spijkerjas", "NL", Record::object(), "", {}, 500);
    EXPECT_EQ(fake.count(), 6) << "only the first six queries are searched";
    EXPECT_FALSE(ranking.unreachable);
    ASSERT_EQ(ranking.ranked.size(), 150u) << "25 rows of each";
    std::map<std::string, int> total;
    for (const auto& rc : ranking.ranked) total[rc.category.value("id", "")] = rc.score;
    // The name "Item" shares no word with the title, so these scores come purely from the position
    // of the query and the row. Even the last row used, q5r24, still earns 1.
    EXPECT_EQ(total["q0r0"], 133);
    EXPECT_EQ(total["q1r0"], 115);
    EXPECT_EQ(total["q2r0"], 62);
    EXPECT_EQ(total["q5r24"], 1);
    EXPECT_EQ(ranking.ranked[0].category["id"], "q0r0");
    EXPECT_EQ(ranking.ranked[0].category["full_path"], "");
}

TEST(Ranking, RepeatsKeepTheBestBonusAndFirstPlace) {
    FakeSearch fake;
    fake.answers["Heren spijkerjas"] = Record::array({row("2", "Item"), row("1", "Item")});
    fake.answers["heren spijker jas"] = Record::array({row("1", "Item", "Kleding > Jassen"), row("3", "Item")});
    // This is the fourth query, index 3. The third, "spijker jas heren", has no rows but still
    // takes up its index. The string "junk" and the row with an empty id are skipped, leaving four
    // categories.
    fake.answers["spijker jas"] = Record::array({{{"id", "4"}, {"name", "Item"}}, "junk", row("", "no id")});
    const Ranking r = taxonomy_ranking(fake.factory()(), "Heren spijkerjas", "NL", Record::object(), "", {}, 8);
    std::vector<std::pair<std::string, int>> got;
    for (const auto& x : r.ranked) got.emplace_back(x.category.value("id", ""), x.score);
    // 1: q0 r1 = 124, q1 r0 = 115 -> 124; 2: q0 r0 = 133; 3: q1 r1 = 106; 4: q3 r0 = 8 + 36.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"2", 133}, {"1", 124}, {"3", 106}, {"4", 44}}));
    EXPECT_EQ(r.ranked[1].category["path"], "Kleding > Jassen") << "a later row fills in the path";

    // A failing search skips its query; the next keeps its own index.
    FakeSearch failing;
    failing.down = true;
    const Ranking none = taxonomy_ranking(failing.factory()(), "Heren spijkerjas", "NL", Record::object());
    EXPECT_TRUE(none.ranked.empty());
    // Every query threw, so the empty ranking is marked unreachable; the resolver has to tell this
    // from a search that found nothing.
    EXPECT_TRUE(none.unreachable);
    // A search with no function in it also counts as unreachable. On the next line the search
    // works but the title is blank, so the ranking is merely empty.
    EXPECT_TRUE(taxonomy_ranking(TaxonomySearch(), "x y", "NL", Record::object()).unreachable);
    EXPECT_TRUE(taxonomy_ranking(fake.factory()(), "   ", "NL", Record::object()).ranked.empty());
}

TEST(Ranking, ConfidentPick) {
    // Builds candidates from a score alone, and the pick is then judged on that score. The untidy
    // path is there for the display check below.
    auto ranked = [](std::initializer_list<int> scores) {
        std::vector<RankedCategory> out;
        for (int s : scores) out.push_back({{{"id", "1"}, {"path", " A  > B "}}, s});
        return out;
    };
    struct Case { std::vector<RankedCategory> r; bool confident; };
    // The cases sit on either side of the limits. 18 is enough even with 17 behind it. 12 needs a
    // lead of 4, so 8 behind passes and 9 does not. 9 passes when alone but fails beside a
    // runner-up of 1, despite the larger lead.
    const Case cases[] = {
        {ranked({18}), true},      {ranked({18, 17}), true}, {ranked({17, 14}), false}, {ranked({12, 8}), true},
        {ranked({12, 9}), false},  {ranked({9}), true},      {ranked({9, 1}), false},   {ranked({}), false},
    };
    for (const auto& c : cases) {
        // An empty list has no first score to read, so -1 labels that case.
        SCOPED_TRACE(c.r.empty() ? -1 : c.r[0].score);
        EXPECT_EQ(_pick_category_candidate(c.r).confident, c.confident);
    }
    const Pick p = _pick_category_candidate(ranked({20}));
    EXPECT_EQ(p.id, "1");
    // The display is the path with its spacing tidied. The row below has neither path nor name, so
    // its id is shown instead.
    EXPECT_EQ(p.display, "A > B");
    const Pick bare = _pick_category_candidate({{{{"categoryId", "7"}}, 3}});
    EXPECT_EQ(bare.display, "7");
}

TEST(Ranking, TheSearchOrderOrdersButOnlyTheMatchDecides) {
    FakeSearch fake;
    // The first hit of the first query earns the largest bonus whatever it is.
    fake.answers["Jassen hanger hout"] = Record::array({row("9", "Onderdelen", "Auto > Onderdelen")});
    const Ranking weak = taxonomy_ranking(fake.factory()(), "Jassen hanger hout", "NL", Record::object());
    ASSERT_EQ(weak.ranked.size(), 1u);
    // The row shares no word with the title, so the whole 133 is position bonus, the same figure
    // as q0r0 above. Being the sole candidate does not help when the text match is 0.
    EXPECT_EQ(weak.ranked[0].score, 133);
    EXPECT_EQ(weak.ranked[0].text_match(), 0);
    EXPECT_FALSE(_pick_category_candidate(weak.ranked).confident);
    // The Bulk Review offers it as a suggestion, never applies it.
    const PredictResult predicted = prediction_from_ranking(weak.ranked);
    EXPECT_FALSE(predicted.ok);
    EXPECT_TRUE(predicted.cid.isEmpty());
    ASSERT_EQ(predicted.suggestions.size(), 1u);

    fake.answers["Heren spijkerjas"] = Record::array({row("5", "Spijker jas heren", "Kleding > Heren")});
    const Ranking strong = taxonomy_ranking(fake.factory()(), "Heren spijkerjas", "NL", Record::object());
    ASSERT_FALSE(strong.ranked.empty());
    EXPECT_GE(strong.ranked[0].text_match(), 12);
    EXPECT_TRUE(_pick_category_candidate(strong.ranked).confident);
    EXPECT_EQ(prediction_from_ranking(strong.ranked).cid, "5");

    // A runner-up that matches better makes the first unsure, whatever their order.
    std::vector<RankedCategory> crossed{{{{"id", "1"}}, 140, 12}, {{{"id", "2"}}, 30, 14}};
    EXPECT_FALSE(_pick_category_candidate(crossed).confident);
}

// Each test gets a fresh fixture, so saved lists and noted queries do not carry over. Resolvers
// are locals of the test body and are destroyed before the fake search they point to.
class Resolve : public ::testing::Test {
protected:
    qv::test::TempSettings settings;
    FakeSearch fake;
};

TEST_F(Resolve, GuessesWithAnIdInFront) {
    CategoryResolver resolver(fake.factory());
    fake.answers["Herenjassen"] = Record::array({row("12345", "Herenjassen")});
    // The search for the words returns a row with the same id, which confirms it. The lower-case
    // country code is accepted too.
    EXPECT_EQ(resolver._resolve_ai_category_guess("12345 - Herenjassen", "nl", nullptr), (Resolution{"12345", "Herenjassen"}));

    // A bare id is checked against the local list first: no search then.
    ASSERT_TRUE(save_local_tree("NL", Record::array({{{"id", "67890"}, {"name", "Vazen"}}})));
    const int before = fake.count();
    // With no words after the id, the id itself becomes the display text, even though the list
    // knows the name "Vazen".
    EXPECT_EQ(resolver._resolve_ai_category_guess("67890", "NL", nullptr), (Resolution{"67890", "67890"}));
    EXPECT_EQ(fake.count(), before);

    // "1950s" is no id: the guess is searched as words.
    fake.answers["1950s jurk"] = Record::array({row("200", "1950s jurk", "Vintage > 1950s jurk")});
    EXPECT_EQ(resolver._resolve_ai_category_guess("1950s jurk", "NL", nullptr), (Resolution{"200", "Vintage > 1950s jurk"}));

    // An id that neither the list nor a search knows is dropped; its words are resolved.
    fake.answers["Vazen"] = Record::array({row("300", "Vazen", "Huis > Vazen")});
    // The saved list holds 67890 and the search returns 300, so nothing confirms 99999. The result
    // is then the searched category with its path.
    EXPECT_EQ(resolver._resolve_ai_category_guess("99999: Vazen", "NL", nullptr), (Resolution{"300", "Huis > Vazen"}));
}

TEST_F(Resolve, TheWindowsSharedListServesWithoutReadingTheFile) {
    CategoryResolver resolver(fake.factory());
    auto list = std::make_shared<const Record>(Record::array({{{"id", "67890"}, {"name", "Vazen"}}}));
    // No file on disk: the id is known from the list the caller shares.
    EXPECT_EQ(resolver._resolve_ai_category_guess("67890 - Vazen", "NL", nullptr, list), (Resolution{"67890", "Vazen"}));
    EXPECT_EQ(fake.count(), 0);
}

TEST_F(Resolve, CleanedGuessesAndTheCache) {
    CategoryResolver resolver(fake.factory());
    fake.answers["Herenjassen"] = Record::array({row("1", "Herenjassen", "Vintage > Herenjassen")});
    // The three spellings are searched as the same cleaned text, but each has its own cache entry.
    // The second and third therefore search again, which is why front() has something to read
    // after the clear.
    for (const char* guess : {"Herenjassen (85%)", "? Herenjassen", " Herenjassen ( 85 % ) "}) {
        SCOPED_TRACE(guess);
        EXPECT_EQ(resolver._resolve_ai_category_guess(guess, "NL", nullptr).id, "1");
        EXPECT_EQ(fake.asked.front(), "Herenjassen");
        fake.asked.clear();
    }

    // Not confident: an empty id with the best display, and the same answer
    // from the cache afterwards without a search.
    fake.answers["Lampen"] = Record::array();
    const Resolution r = resolver._resolve_ai_category_guess("Lampen", "NL", nullptr);
    EXPECT_EQ(r, (Resolution{"", "Lampen"}));
    const int searched = fake.count();
    EXPECT_GT(searched, 0);
    // The key ignores case in both guess and country. The cached answer keeps the first spelling,
    // "Lampen". An answer without an id is stored as well, because the server did reply.
    EXPECT_EQ(resolver._resolve_ai_category_guess("lampen", "nl", nullptr), r);
    EXPECT_EQ(fake.count(), searched);

    // Another title is another key.
    const Record item = {{"clean_title", "Tafellamp"}};
    resolver._resolve_ai_category_guess("Lampen", "NL", &item);
    EXPECT_GT(fake.count(), searched);
    EXPECT_EQ(resolver._resolve_ai_category_guess("", "NL", nullptr), Resolution{});
}

TEST_F(Resolve, ServerDownFallsBackToTheLocalListAndIsNotRemembered) {
    fake.down = true;
    CategoryResolver resolver(fake.factory());
    // No local list is saved yet, so there is nothing to fall back on: the id stays empty and the
    // display is the guess without its percentage.
    EXPECT_EQ(resolver._resolve_ai_category_guess("Herenjassen (70%)", "NL", nullptr), (Resolution{"", "Herenjassen"}));
    EXPECT_EQ(resolver.cache_size(), 0u);

    ASSERT_TRUE(save_local_tree("NL", Record::array({{{"id", "555"}, {"name", "Jassen"}, {"full_path", "Heren > Jassen"}},
                                                     {{"id", "556"}, {"name", "Vazen"}, {"full_path", "Huis > Vazen"}}})));
    const Record item = {{"clean_title", "Herenjas"},
                         {"image_facts", Record::array({{{"key", "Type"}, {"value", "Jassen"}, {"accuracy", 90}}})}};
    const int before = fake.count();
    EXPECT_EQ(resolver._resolve_ai_category_guess("Herenjassen", "NL", &item), (Resolution{"555", "Heren > Jassen"}));
    EXPECT_EQ(resolver.cache_size(), 0u) << "a resolution without the server is tried again next time";
    resolver._resolve_ai_category_guess("Herenjassen", "NL", &item);
    // The count was taken before both calls and includes failed queries. It shows that searches
    // are tried again even though the local list gave an answer.
    EXPECT_GT(fake.count(), before + 6);

    // Once the server is back, the answer is remembered.
    fake.down = false;
    // No rows are set for this guess, so what gets remembered is an empty search result. Being
    // reachable is what allows caching, not finding a category.
    resolver._resolve_ai_category_guess("Herenjassen", "NL", &item);
    EXPECT_EQ(resolver.cache_size(), 1u);
}

TEST_F(Resolve, ConcurrentResolutionsShareOneCache) {
    ASSERT_TRUE(save_local_tree("NL", Record::array({{{"id", "555"}, {"name", "Jassen"}, {"full_path", "Heren > Jassen"}}})));
    fake.answers["Herenjassen"] = Record::array({row("1", "Herenjassen", "Vintage > Herenjassen")});
    fake.answers["Vazen"] = Record::array({row("2", "Vazen", "Huis > Vazen")});
    auto resolver = std::make_shared<CategoryResolver>(fake.factory());
    const char* guesses[] = {"Herenjassen", "Vazen", "12 lampen", "Herenjassen (90%)", "? Vazen", "Lampen"};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Each thread starts at a different guess, so the same keys are requested at about the
        // same time. For example, t = 0 and i = 7 gives "Vazen" with the title "Item 1". The
        // captured locals stay valid because the threads are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                const char* guess = guesses[(t + i) % 6];
                const Record item = {{"clean_title", "Item " + std::to_string(i % 3)}};
                const Resolution r = resolver->_resolve_ai_category_guess(guess, "NL", &item);
                const QString g = QString::fromUtf8(guess);
                const QString want = g.contains("Heren") ? "1" : g.contains("Vazen") ? "2" : "";
                if (r.id != want) ++wrong;
                // One thread rewrites the list file four times, at i = 0, 10, 20 and 30, so
                // lookups may run while it is being replaced.
                if (t == 0 && i % 10 == 0) save_local_tree("NL", Record::array({{{"id", "555"}, {"name", "Jassen"}}}));
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    // The cache key holds the guess as written, percentage and question mark included, so 6
    // guesses times 3 titles gives 18. More would mean duplicate entries, fewer would mean lost
    // ones.
    EXPECT_EQ(resolver->cache_size(), 18u) << "six guesses (four spellings) times three titles";
}

class ResolveWithServer : public qv::test::ServerTest {};

TEST_F(ResolveWithServer, ASecondResolutionMakesNoSearch) {
    CategoryResolver resolver;
    EXPECT_EQ(resolver._resolve_ai_category_guess("Herenjassen", "NL", nullptr),
              (Resolution{"300101", "Vintage > Kleding > Herenjassen"}));
    const size_t searches = server().journal_for("/taxonomy/search").size();
    EXPECT_GE(searches, 1u);
    // The leading space and the lower case do not change the cache key, so the journal must not
    // grow.
    EXPECT_EQ(resolver._resolve_ai_category_guess(" herenjassen", "nl", nullptr).id, "300101");
    EXPECT_EQ(server().journal_for("/taxonomy/search").size(), searches);

    // The id in front is checked with a search of its words.
    EXPECT_EQ(resolver._resolve_ai_category_guess("300101 - Herenjassen", "NL", nullptr),
              (Resolution{"300101", "Herenjassen"}));
}

TEST_F(ResolveWithServer, ServerDownUsesTheFetchedTree) {
    // The tree is fetched from the running server first. After that the settings point to an
    // address where nothing answers, and the resolver is built afterwards, so its searches fail
    // and it has to use the saved tree.
    ASSERT_TRUE(fetch_and_cache_tree(server().base_url(), "NL"));
    Record cfg = settings.read_config();
    cfg["server"]["base_url"] = "http://127.0.0.1:1";
    settings.write_config(cfg);
    CategoryResolver resolver;
    const Record item = {{"clean_title", "Heren jas spijker"},
                         {"image_facts", Record::array({{{"key", "Type"}, {"value", "Jassen"}, {"accuracy", 90}}})}};
    const Resolution r = resolver._resolve_ai_category_guess("Herenjassen", "NL", &item);
    EXPECT_EQ(r.display, "Kleding en schoenen > Heren > Jassen") << "the local list's best category";
    EXPECT_EQ(resolver.cache_size(), 0u);
}

TEST_F(Resolve, ResolutionOnAWorkerReachesOnlyALiveWindow) {
    // QCoreApplication keeps a reference to argc and the argv pointer for its whole life, so these
    // are static and not locals of the test.
    static int argc = 1;
    static char name[] = "test_core_ai";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);  // lives to the end of the program

    fake.answers["Vazen"] = Record::array({row("2", "Vazen", "Huis > Vazen")});
    auto resolver = std::make_shared<CategoryResolver>(fake.factory());
    QObject window;
    std::optional<Resolution> got;
    QEventLoop loop;
    resolve_ai_category_guess_async(&window, resolver, "Vazen", "NL", Record{{"clean_title", "Vaas"}},
                                    [&](Resolution r) {
                                        got = r;
                                        loop.quit();
                                    });
    // Ends the wait after ten seconds if no answer comes, so the test fails on the missing result
    // instead of hanging.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->id, "2");

    // A window closed before the answer comes gets nothing; the resolver,
    // shared with the worker, outlives it.
    bool called = false;
    auto closed = std::make_unique<QObject>();
    resolve_ai_category_guess_async(closed.get(), resolver, "Lampen", "NL", Record(), [&](Resolution) { called = true; });
    // The window goes away while the work may still be queued or running. Dropping the test's own
    // resolver reference next leaves the worker's share to keep it alive.
    closed.reset();
    resolver.reset();
    QThreadPool* pool = qv::network_pool();
    // The check means something only after the worker has finished and pending events have been
    // handled; before that, a callback could still be on its way. The wait also keeps the fake
    // search alive while the worker uses it.
    pool->waitForDone(10000);
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}
