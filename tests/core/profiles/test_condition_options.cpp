// Condition options: what an answer stands for (known, none, unknown), the
// cache key, and turning a condition id or label into one of the options.

#include <gtest/gtest.h>

#include "profiles/condition_options.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::logic;

// Three results must stay apart: a list of options, an empty list when the category has none, and
// no value when the answer can't be used. Treating the last as empty would turn a passing server
// error into a category without conditions.
TEST(ConditionOptions, AnswersKnownNoneAndUnknown) {
    auto response = [](long status, std::string body) {
        api::HttpResponse r;
        r.status = status;
        r.body = std::move(body);
        return r;
    };
    // The entry "junk" is not an object and is skipped, which leaves two of the three. Ids may be
    // numbers or strings, and the first one stays the number 1000.
    const auto known = condition_options_from_response(response(
        200, R"({"conditions": [{"id": 1000, "label": " 1000 -  New ", "allow_description": false}, "junk",
                                {"id": "3000", "label": "Used"}]})"));
    ASSERT_TRUE(known);
    ASSERT_EQ(known->size(), 2u);
    EXPECT_EQ((*known)[0], (Record{{"id", 1000}, {"label", "New"}, {"allow_description", false}}))
        << "every key kept, the label cleaned";
    EXPECT_EQ((*known)[1]["label"], "Used");

    const auto none = condition_options_from_response(response(404, R"({"detail": "no data"})"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty()) << "a 404 says the category has none";

    struct Unknown {
        const char* what;
        long status;
        const char* body;
    };
    const Unknown unknown[] = {
        {"server error", 500, "Internal Server Error"},
        {"refused", 403, R"({"detail": "nope"})"},
        {"not JSON", 200, "<html>"},
        {"not an object", 200, "[1, 2]"},
        {"no answer", 0, ""},
    };
    for (const auto& c : unknown) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(condition_options_from_response(response(c.status, c.body)));
    }
    // A failure to send is unknown too, and so is a request without a category.
    const SendRequest failing = [](api::HttpRequest) -> api::HttpResponse { throw api::TransportError(7, "refused"); };
    // The exception thrown by the sender must not leave the fetch; it ends as no value, like a
    // 500.
    EXPECT_FALSE(fetch_condition_option_records(failing, "http://x", "NL", "5"));
    // The count shows that the blank category is turned down before sending: of the two calls that
    // use this sender, only the one with " 5 " reaches it.
    int sent = 0;
    const SendRequest counting = [&](api::HttpRequest req) {
        ++sent;
        EXPECT_EQ(req.url, "http://x/web/conditions");
        EXPECT_EQ(req.query, (api::Params{{"category_id", "5"}, {"site", "UK"}, {"site_id", "UK"}}));
        EXPECT_EQ(req.timeout_ms, 15000);
        return response(200, R"({"conditions": []})");
    };
    EXPECT_FALSE(fetch_condition_option_records(counting, "http://x", "NL", " "));
    // An empty conditions list in a 200 is a real answer, so the result holds an empty array. The
    // site "gb" is sent as "UK" and the category is trimmed to "5".
    EXPECT_EQ(fetch_condition_option_records(counting, "http://x", "gb", " 5 "), Record::array());
    EXPECT_EQ(sent, 1);
}

TEST(ConditionOptions, CacheKeys) {
    // Site and category are normalized before they are joined, so different spellings share one
    // cache entry: "gb" becomes UK, " de " becomes DE and a blank site becomes NL.
    EXPECT_EQ(condition_options_key("gb", " 5 "), "v2|UK|5");
    EXPECT_EQ(condition_options_key("", "5"), "v2|NL|5");
    EXPECT_EQ(condition_options_key(" de ", "7"), "v2|DE|7");
}

TEST(ConditionOptions, Resolution) {
    // Options as a cache may hold them: labels cleaned or as the server sent them.
    const std::vector<ConditionOption> options{
        {"1000", "1000 - New"}, {"3000-USED", "Used"}, {"4000", "Very good"}, {"4000", "Like new"}};
    struct Case {
        const char* what;
        QStringList ids;
        QStringList labels;
        ConditionChoice want;
    };
    // Ids are tried in order before any label. With {" ", "9999", "3000"} the blank and the
    // unknown id are passed over, 3000 matches the option "3000-USED", and the label "New" is not
    // used. The two options with id 4000 show that a lookup by id gives the later one, while a
    // label still finds its own option.
    const Case cases[] = {
        {"plain id", {"1000"}, {}, {"1000", "New"}},
        {"id with a tail", {"1000-x"}, {}, {"1000", "New"}},
        {"id written with its label", {"1000 - New"}, {}, {"1000", "New"}},
        {"label", {}, {"New"}, {"1000", "New"}},
        {"label with its number", {}, {"3000: used"}, {"3000", "Used"}},
        {"an option's id in another form", {"3000"}, {}, {"3000", "Used"}},
        {"a later option of the same id wins", {"4000"}, {}, {"4000", "Like new"}},
        {"the earlier label still finds it", {}, {"very good"}, {"4000", "Very good"}},
        {"ids before labels", {" ", "9999", "3000"}, {"New"}, {"3000", "Used"}},
        {"an unknown id falls to the label", {"9999"}, {"new"}, {"1000", "New"}},
        {"nothing matches", {"9999"}, {"Broken"}, {"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The options go in by pointer so that null can stand for unknown; both null and an empty
        // list resolve to a blank choice.
        EXPECT_EQ(resolve_condition(&options, c.ids, c.labels), c.want);
    }
    const std::vector<ConditionOption> none;
    EXPECT_EQ(resolve_condition(&none, {"1000"}, {"New"}), (ConditionChoice{"", ""})) << "a category without conditions";
    EXPECT_EQ(resolve_condition(nullptr, {"1000"}, {"New"}), (ConditionChoice{"", ""})) << "options unknown";

    // For matching, a leading number with its dash or colon is dropped, inner spaces are collapsed
    // and case is ignored, so "3000:Used" compares equal to "used".
    EXPECT_EQ(_normalize_condition_label_for_match("  1000 -  New  Other "), "new other");
    EXPECT_EQ(_normalize_condition_label_for_match("3000:Used"), "used");
    EXPECT_EQ(clean_condition_label("  2500   Refurbished "), "2500 Refurbished") << "no dash: the number is the label's";
    // Digits win when the text has them; without digits the trimmed text itself is the key, so an
    // id such as "used" can still be compared.
    EXPECT_EQ(condition_digits(" USED-3000 "), "3000");
    EXPECT_EQ(condition_digits(" used "), "used");
}
