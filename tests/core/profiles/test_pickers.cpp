/*
 * Checks the logic behind two category pickers: searching a site's categories by text, and loading
 * a store's own category tree. A search session gives a token with a request it starts, and an
 * answer or flag is taken only with the newest token; accepted answers go into a cache that
 * sessions share, keyed by site and text. Store categories are asked per site candidate, read into
 * nodes with paths and then ordered into rows with a depth. Hand-made rows, parsed answers and
 * lambdas stand in for the server.
 */
#include <gtest/gtest.h>

#include "support/print_qt.h"

#include <stdexcept>

#include "profiles/category_search.h"
#include "base/site_code.h"
#include "profiles/store_tree.h"

using qv::Record;
using qv::site_or_nl;
using namespace qv::logic;

namespace {

// The flag "..." is what a row carries until its variations flag is known.
CategorySearchRows rows(std::initializer_list<const char*> ids) {
    CategorySearchRows out;
    for (const char* id : ids) out.push_back({id, QString("Name %1").arg(id), "Path", "..."});
    return out;
}

}  // namespace

TEST(CategorySearch, ShortTextGivesTheHintAndNoRequest) {
    CategorySearchCache cache;
    CategorySearchSession s("NL", cache);
    // The minimum is two characters after trimming, so "  b  " counts as one. The accented letter
    // is one character but two bytes in UTF-8, which would pass if bytes were counted.
    for (const char* text : {"", " ", "a", "  b  ", "\u00e9"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(s.start(text).has_value());
        EXPECT_EQ(s.status(), SEARCH_HINT);
        EXPECT_TRUE(s.rows().empty());
    }
    // Texts that are too short use up no token, so the counter has not moved.
    EXPECT_EQ(s.token_counter()->load(), 0);
    auto req = s.start(" ab ");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->query, "ab");
    EXPECT_EQ(req->site, "NL");
    EXPECT_EQ(s.status(), SEARCH_BUSY);
}

TEST(CategorySearch, CaseAndBlankVariantsShareTheCachedAnswer) {
    CategorySearchCache cache;
    CategorySearchSession s("nl", cache);
    auto first = s.start("Vase");
    ASSERT_TRUE(s.finish(first->token, rows({"1", "2"})));
    EXPECT_EQ(s.status(), "2 categories");

    for (const char* again : {"  vase ", "VASE"}) {
        SCOPED_TRACE(again);
        CategorySearchSession other(" NL ", cache);
        // A cached answer does not save the request: start still returns one, and the old rows
        // show while it runs.
        ASSERT_TRUE(other.start(again));
        EXPECT_EQ(other.status(), "Showing cached results (2), refreshing...");
        EXPECT_EQ(other.rows().size(), 2u);
    }
    // Another site is another key; an empty answer counts as not cached.
    CategorySearchSession de("DE", cache);
    de.start("vase");
    EXPECT_EQ(de.status(), SEARCH_BUSY);
    // The counter holds the token of the latest start, so reading it serves as well as keeping the
    // request.
    ASSERT_TRUE(de.finish(de.token_counter()->load(), CategorySearchRows{}));
    EXPECT_EQ(de.status(), "0 categories");
    // The empty answer is stored all the same; it is start that treats it as nothing to show,
    // hence the busy status below.
    EXPECT_TRUE(cache.contains(category_search_key("DE", "vase")));
    de.start("vase");
    EXPECT_EQ(de.status(), SEARCH_BUSY);
}

// The cache holds 40 searches and drops the one stored first. Storing query 0 again does not make
// it newer, so query 40 pushes out query 0 and leaves query 1.
TEST(CategorySearch, FortyOneSearchesEvictTheFirstAndRepeatsKeepTheirPlace) {
    CategorySearchCache cache;
    auto key = [](int i) { return category_search_key("NL", QString("query %1").arg(i)); };
    for (int i = 0; i < 40; ++i) cache.store(key(i), rows({"1"}));
    cache.store(key(0), rows({"1", "2"}));  // stored again: same place in the order
    EXPECT_EQ(cache.size(), 40);
    cache.store(key(40), rows({"1"}));
    EXPECT_EQ(cache.size(), 40);
    EXPECT_FALSE(cache.contains(key(0)));
    EXPECT_TRUE(cache.contains(key(1)));
    EXPECT_TRUE(cache.contains(key(40)));
}

TEST(CategorySearch, StaleAnswersAndFlagsAreDropped) {
    CategorySearchCache cache;
    CategorySearchSession s("NL", cache);
    auto older = s.start("jas");
    auto newer = s.start("jurk");
    ASSERT_TRUE(older && newer);

    // The second start made this token stale, so its answer must touch neither the cache nor the
    // rows, or "jas" results would appear under "jurk".
    EXPECT_FALSE(s.finish(older->token, rows({"old"})));
    EXPECT_FALSE(cache.contains(category_search_key("NL", "jas")));
    EXPECT_TRUE(s.rows().empty());

    ASSERT_TRUE(s.finish(newer->token, rows({"7", "8"})));
    EXPECT_FALSE(s.set_flag(older->token, "7", "Yes"));
    EXPECT_TRUE(s.set_flag(newer->token, "7", "Yes"));
    EXPECT_EQ(s.rows()[0].flag, "Yes");
    EXPECT_EQ(s.rows()[1].flag, "...");

    // A failure keeps the rows shown from the cache.
    auto again = s.start("JURK");
    EXPECT_EQ(s.rows().size(), 2u);
    // nullopt stands for a failed request. The token is current, so finish still returns true and
    // sets the status.
    ASSERT_TRUE(s.finish(again->token, std::nullopt));
    EXPECT_EQ(s.status(), SEARCH_FAILED);
    EXPECT_EQ(s.rows().size(), 2u);

    // Flags are also kept by category id apart from the rows, so freshly built rows can take over
    // what is already known.
    s.flags()->set("8", "No");
    EXPECT_EQ(s.with_known_flags(rows({"8", "9"}))[0].flag, "No");
}

TEST(CategorySearch, AnswerRowsAndVariationsFlags) {
    const Record answer = Record::parse(R"([
        {"categoryId": "11", "id": "x", "name": "Jassen", "path": "Kleding > Jassen"},
        {"id": 12, "name": "Only id"},
        {"name": "No id at all"},
        "junk"
    ])");
    // categoryId wins over id, and a numeric id becomes text. The entry without an id and the bare
    // string are skipped, so four entries give two rows.
    const auto r = rows_from_search_answer(answer);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], (CategorySearchRow{"11", "Jassen", "Kleding > Jassen", "..."}));
    EXPECT_EQ(r[1].id, "12");
    EXPECT_EQ(r[1].path, "");
    EXPECT_THROW(rows_from_search_answer(Record::object()), std::runtime_error);

    // "No" needs a 200 with readable JSON; a missing field then counts as false. Any other status
    // gives "?" even when the body says true.
    const std::tuple<long, const char*, const char*> flags[] = {
        {200, R"({"variations_enabled": true})", "Yes"},
        {200, R"({"variations_enabled": false})", "No"},
        {200, R"({})", "No"},
        {200, "not json", "?"},
        {404, R"({"variations_enabled": true})", "?"},
        {500, "", "?"},
    };
    for (const auto& [status, body, flag] : flags) EXPECT_EQ(variations_flag_from_answer(status, body), flag) << body;
}

TEST(StoreTree, OrderLoopsAndPaths) {
    const Record answer = Record::parse(R"([
        {"id": "12", "parentId": "11", "name": "badges"},
        {"id": "11", "parentId": "", "name": "Vintage"},
        {"id": "13", "parent_id": "11", "label": "Pins", "path": ["Vintage", "", "Pins"]},
        {"id": "14", "parentCategoryId": "11", "name": "Buttons"},
        {"id": "30", "parentId": "99", "name": "Loose"},
        {"id": "40", "parentId": "41", "name": "Loop A"},
        {"id": "41", "parentId": "40", "name": "Loop B"},
        {"id": "42", "parentId": "40", "name": "Under loop"},
        {"id": "", "name": "No id"},
        {"id": "11", "parentId": "", "name": "Vintage"}
    ])");
    // The parent id is read under three key names. Nothing is dropped at this stage: the node
    // without an id and the repeated 11 are still among the ten.
    const auto nodes = store_nodes_from_answer(answer);
    ASSERT_EQ(nodes.size(), 10u);
    EXPECT_EQ(nodes[0].path, "Vintage / badges");
    EXPECT_EQ(nodes[2].path, "Vintage / Pins");
    EXPECT_EQ(nodes[5].path, "Loop B / Loop A");  // the walk stops where it began

    const StoreTree tree = build_store_tree(nodes);
    // Ten nodes less the one without an id and the second 11 leave eight; the loop members are
    // indexed although they never show.
    EXPECT_EQ(tree.indexed, 8);
    QStringList shown;
    // Dashes give the depth. "Loose" names parent 99, which is not in the answer, so it stands at
    // the top level.
    for (const auto& r : tree.rows) shown << QString(r.depth, '-') + r.node.name;
    // Capitals before small letters; a loop and what hangs below it never show.
    EXPECT_EQ(shown, (QStringList{"Loose", "Vintage", "-Buttons", "-Pins", "-badges"}));
    EXPECT_TRUE(tree.rows[1].has_children);
    EXPECT_FALSE(tree.rows[0].has_children);
}

TEST(StoreTree, BritishSiteIsAskedAsGbThenUk) {
    EXPECT_EQ(site_or_nl(" uk "), "UK");
    EXPECT_EQ(site_or_nl(""), "NL");
    EXPECT_EQ(store_site_candidates("UK"), (QStringList{"GB", "UK"}));
    EXPECT_EQ(store_site_candidates("GB"), (QStringList{"GB", "UK"}));
    EXPECT_EQ(store_site_candidates("DE"), QStringList{"DE"});
    // The query part appears only when the first candidate differs from the site itself.
    EXPECT_EQ(store_site_label("UK"), "Site: UK (query: GB)");
    EXPECT_EQ(store_site_label("GB"), "Site: GB");

    // An empty list or a failure moves on to the next candidate, and site_used ends on the last
    // one tried. Empty answers are no error, a later success clears an earlier failure, and when
    // both fail the last message is kept.
    struct Case {
        const char* what;
        std::function<Record(const QString&)> fetch;
        const char* used;
        size_t nodes;
        std::optional<QString> error;
    };
    const Record one = Record::parse(R"([{"id":"1","name":"Other"}])");
    const Case cases[] = {
        {"first fails, second answers", [&](const QString& s) -> Record {
             if (s == "GB") throw std::runtime_error("refused");
             return one;
         }, "UK", 1, std::nullopt},
        {"first answers", [&](const QString&) { return one; }, "GB", 1, std::nullopt},
        {"both empty", [](const QString&) { return Record::array(); }, "UK", 0, std::nullopt},
        {"both fail", [](const QString& s) -> Record { throw std::runtime_error(qv::to_std("down " + s)); },
         "UK", 0, QString("down UK")},
        {"not a list", [](const QString&) { return Record::object(); }, "UK", 0,
         QString("the server did not answer with a list of store categories")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StoreLoad load = load_store_categories("UK", c.fetch);
        EXPECT_EQ(load.site_used, c.used);
        EXPECT_EQ(load.nodes.size(), c.nodes);
        EXPECT_EQ(load.error, c.error);
    }
}
