// One multi-variation listing from the bucket: the header checks, the
// entries handed to the variation row builder, their checks, and the
// settings the row is built with.

#include <gtest/gtest.h>

#include "publish/variation_publish.h"
#include "server/server_client.h"

namespace qv::publish {
namespace {

// Checks the path a multi-variation draft takes from bucket items to a request body. Header fields
// are checked first, then items become sorted entries with parsed prices and merged pictures, and
// those entries are checked for count, price, quantity and repeated values. Separately, settings
// are resolved from a settings file, an optional profile and marked items, then turned into
// builder options and a batch body. The last test maps exceptions to the title and text the seller
// sees. The two helpers supply a header and entries that pass the checks, so each test spoils just
// the part it is about.
VariationHeader header(bool use_attr2 = false, const char* attr2 = "Size") {
    VariationHeader h;
    h.draft_title = "Summer dress";
    h.draft_category_id = "11450";
    h.attr1_name = "Colour";
    h.use_attr2 = use_attr2;
    h.attr2_name = attr2;
    return h;
}

// The key doubles as `clean_title`, and neither `title` nor `qty` is set. Warnings therefore name
// such an entry by its key, and the missing quantity raises no warning of its own.
Record variation(const std::string& key, const Record& price, const char* a1 = "", const char* a2 = "") {
    return Record{{"key", key}, {"clean_title", key}, {"price", price}, {"a1", a1}, {"a2", a2}};
}

TEST(VariationDraft, HeaderChecksInOrder) {
    const Record one = Record::array({variation("A", 5)});
    struct Case {
        Record items;
        void (*change)(VariationHeader&);
        const char* warning;
    };
    // The second case blanks both category and title and expects the category warning, which pins
    // the order of those two checks. Values of spaces alone count as empty.
    const Case cases[] = {
        {Record::array(), [](VariationHeader&) {}, NO_ITEMS_IN_MULTILISTING},
        {one, [](VariationHeader& h) { h.draft_category_id = "  "; h.draft_title = ""; }, SELECT_CATEGORY_FIRST},
        {one, [](VariationHeader& h) { h.draft_title = " "; }, ENTER_DRAFT_TITLE_FIRST},
        {one, [](VariationHeader& h) { h.attr1_name = ""; }, ATTR1_NAME_EMPTY},
        {one, [](VariationHeader&) {}, ""},
    };
    for (const auto& c : cases) {
        // A fresh header for each case, because `change` edits it in place and one case's blank
        // field would otherwise carry over into the next.
        VariationHeader h = header();
        c.change(h);
        EXPECT_EQ(header_warning(c.items, h), QString::fromUtf8(c.warning));
    }
}

TEST(VariationDraft, EntriesMainFirstThenByCharacterCodes) {
    VariationHeader h = header();
    h.main_key = "M";
    h.main_parent_only = true;
    // Each item bends one input: stored text against numbers, `quantity` in place of `qty`, an
    // unreadable or null price, a picture field that is no list, and a blank `clean_title`. The
    // main item sits second here, so finding it first in the result shows that it was moved.
    const Record items = Record::array({
        // The seller's photo added to a listing whose pictures have not downloaded yet: both go.
        {{"key", "b1"}, {"clean_title", "beta"}, {"qty", "2"}, {"price", "€ 12,50"}, {"images", {"/p/b.jpg"}},
         {"images_url", {"https://i/b1"}}},
        {{"key", "M"}, {"clean_title", "Main  item"}, {"qty", 0}, {"price", 0}},
        {{"key", "B2"}, {"clean_title", "Beta"}, {"quantity", 3}, {"price", "none"}, {"images_url", {"https://i/x"}}},
        {{"key", "b3"}, {"clean_title", "beta"}, {"price", 7}, {"a1", "Red"}, {"images", "not a list"}},
        {{"key", "c"}, {"title", " Gamma "}, {"clean_title", ""}, {"price", Record()}},
    });
    const Record e = variation_entries(items, h);
    // Stops the test on a wrong count, since the checks below index up to `e[4]`.
    ASSERT_EQ(e.size(), 5u);
    std::vector<std::string> keys;
    for (const Record& x : e) keys.push_back(x["key"]);
    // "" < "Beta" < "beta" by character codes; the two "beta" keep their bucket order.
    EXPECT_EQ(keys, (std::vector<std::string>{"M", "c", "B2", "b1", "b3"}));
    EXPECT_EQ(e[0]["parent_only"], true);
    EXPECT_EQ(e[0]["title"], "Main item");
    for (size_t i = 1; i < e.size(); ++i) EXPECT_FALSE(e[i].contains("parent_only"));
    // Item "c" sorts on its empty `clean_title`, hence its place right after the main item, yet it
    // shows the trimmed `title` instead.
    EXPECT_EQ(e[1]["title"], "Gamma");
    EXPECT_EQ(e[1]["price"], 0.0);
    EXPECT_EQ(e[1]["qty"], 0);
    EXPECT_EQ(e[2]["qty"], 3);
    EXPECT_EQ(e[2]["price"], 0.0);
    EXPECT_EQ(e[2]["images"], Record::array({"https://i/x"}));
    EXPECT_EQ(e[3]["qty"], "2");  // passed as stored; the builder reads it
    EXPECT_EQ(e[3]["price"], 12.5);
    // The local file comes before the web address, and neither replaces the other.
    EXPECT_EQ(e[3]["images"], Record::array({"/p/b.jpg", "https://i/b1"}));
    EXPECT_EQ(e[4]["a1"], "Red");
    EXPECT_EQ(e[4]["images"], Record::array());

    // `main_key` stays set, so this shows that the flag, not being the main item, is what adds
    // `parent_only`.
    h.main_parent_only = false;
    EXPECT_FALSE(variation_entries(items, h)[0].contains("parent_only"));
}

TEST(VariationDraft, PricesAsTheSellerWroteThem) {
    struct Case {
        Record value;
        double price;
    };
    // With both separators present, the last one is the decimal mark: "$ 1,234.50" gives 1234.5
    // and "1.234,56" gives 1234.56. A lone comma before two digits is a decimal mark too. Text
    // without a number gives 0.0 instead of throwing.
    const Case cases[] = {{Record(), 0.0}, {"", 0.0}, {0, 0.0}, {12, 12.0}, {"€ 12,50", 12.5}, {"£9.99", 9.99},
                          {"$ 1,234.50", 1234.5}, {"1.234,56", 1234.56}, {"twelve", 0.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(entry_price(c.value), c.price) << c.value.dump();
}

TEST(VariationDraft, HowManyVariations) {
    // Both sides of the limit. With the parent-only item added the arrays hold 251 and 252
    // entries, so counting that item would already make the first case fail.
    for (int n : {250, 251}) {
        Record entries = Record::array();
        // Each entry gets its own attribute 1 value; equal ones would bring up the repeated-value
        // warning at n = 250, where none is expected.
        for (int i = 0; i < n; ++i) entries.push_back(variation("V" + std::to_string(i), 5, std::to_string(i).c_str()));
        // A parent-only main item is no variation and does not count.
        entries.push_back({{"key", "M"}, {"price", 0.0}, {"qty", 0}, {"parent_only", true}});
        const QString w = entries_warning(entries, header());
        if (n == 250) EXPECT_EQ(w, "");
        else EXPECT_EQ(w, "eBay allows at most 250 variations per listing, this draft has 251.\n\n"
                          "Remove items or split into multiple listings first.");
    }
}

TEST(VariationDraft, VariationsWithoutPrice) {
    Record entries = Record::array();
    // All 18 entries share the value "x", which is also a repeat. The expected text speaks of
    // prices alone, so the price check has to win over the repeat check.
    for (int i = 1; i <= 18; ++i) entries.push_back(variation("Item " + std::to_string(i), 0.0, "x"));
    // With title and key both empty the entry is listed as "(untitled)", although its
    // `clean_title` still reads "Item 1".
    entries[0]["title"] = "";
    entries[0]["key"] = "";
    const QString w = entries_warning(entries, header());
    QString expected = "18 variation(s) have no price:\n\n- (untitled)\n";
    // The list stops at 15 names: the untitled one and Items 2 to 15, which leaves 18 - 15 = 3 for
    // the closing line.
    for (int i = 2; i <= 15; ++i) expected += QStringLiteral("- Item %1\n").arg(i);
    expected += "... and 3 more\n\nSet a price for every variation before pushing.";
    EXPECT_EQ(w, expected);
}

TEST(VariationDraft, VariationsWithAQuantityNoListingTakes) {
    // 2, "0" and null pass; -3, "x" and true are refused. A boolean is not read as 1, while digits
    // stored as text are accepted.
    const Record quantities[] = {Record(2), Record(-3), Record("x"), Record(true), Record("0"), Record()};
    Record entries = Record::array();
    for (const Record& qty : quantities) {
        // Taken before the push, so it equals the entry's index. It also serves as attribute 1,
        // which keeps the values distinct.
        const std::string n = std::to_string(entries.size());
        Record e = variation("V" + n, 5, n.c_str());
        e["qty"] = qty;
        entries.push_back(std::move(e));
    }
    EXPECT_EQ(entries_warning(entries, header()),
              "3 variation(s) have a quantity that is not a whole number of 0 or more:\n\n- V1: -3\n- V2: x\n"
              "- V3: true\n\nCorrect their quantity before pushing.");
}

TEST(VariationDraft, RepeatedValuePairs) {
    struct Case {
        bool use_attr2;
        const char* attr2_name;
        std::vector<std::pair<const char*, const char*>> values;
        const char* warning;
    };
    // Values are compared without regard to case or outer spaces, so "red " repeats "Red". Each
    // repeat is reported against the first holder of the value: in the last case V2 points to V0,
    // not to V1.
    const Case cases[] = {
        {true, "Size", {{"Red", "Small"}, {"red ", "small"}},
         "1 variation(s) share the same Colour / Size value as another one:\n\n- V1 (same as V0)\n\n"
         "eBay requires a unique combination per variation."},
        {true, "Size", {{"Red", "Small"}, {"Red", "Large"}}, ""},
        {false, "Size", {{"Red", "Small"}, {"Red", "Large"}},
         "1 variation(s) share the same Colour value as another one:\n\n- V1 (same as V0)\n\n"
         "eBay requires a unique combination per variation."},
        // The switch on with a blank name: attribute 2 is not in use.
        {true, "  ", {{"Red", "Small"}, {"Red", "Large"}, {"RED", "x"}},
         "2 variation(s) share the same Colour value as another one:\n\n- V1 (same as V0)\n- V2 (same as V0)\n\n"
         "eBay requires a unique combination per variation."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        Record entries = Record::array();
        int i = 0;
        for (const auto& [a1, a2] : c.values) entries.push_back(variation("V" + std::to_string(i++), 5, a1, a2));
        EXPECT_EQ(entries_warning(entries, header(c.use_attr2, c.attr2_name)), QString::fromUtf8(c.warning));
    }
}

TEST(VariationDraft, SettingsOfTheRow) {
    // The padded texts, the number stored as text and the empty currency are deliberate: the
    // condition comes out as "3000" without its suffix, VAT as 21.0, and the currency from the
    // site.
    const Record cfg = Record{{"condition_code", " 3000-USED "}, {"condition_description", " Worn "},
                              {"shipping_profile", "S-cfg"}, {"return_profile", "R-cfg"}, {"payment_profile", "P-cfg"},
                              {"vat_percent", "21"}, {"store_category_id", "9"}, {"location", "Gouda"},
                              {"currency", ""}};
    const Record items = Record::array({{{"key", "A"}}});

    // Without a listing-settings profile everything comes from the settings file.
    VariationSettings s = resolve_variation_settings(cfg, "", items, std::nullopt);
    EXPECT_EQ(s.site, "NL");
    EXPECT_EQ(s.currency, "EUR");
    EXPECT_FALSE(s.revising);
    EXPECT_EQ(s.condition_id, "3000");
    EXPECT_EQ(s.condition_description, "Worn");
    EXPECT_EQ(s.policies.shipping, "S-cfg");
    EXPECT_DOUBLE_EQ(s.vat_percent, 21.0);
    EXPECT_EQ(s.location, "Gouda");

    // A profile's values first, gaps from the settings file; its VAT alone.
    const Record profile = Record{{"shipping_profile", "S-p"}, {"return_profile", ""}, {"location", "Delft"}};
    // The lower-case site still selects GBP. The empty `return_profile` counts as a gap and takes
    // "R-cfg", but the profile's missing VAT gives 0.0, not the 21 from the settings file.
    s = resolve_variation_settings(cfg, "uk", items, profile);
    EXPECT_EQ(s.currency, "GBP");
    EXPECT_EQ(s.policies.shipping, "S-p");
    EXPECT_EQ(s.policies.returns, "R-cfg");
    EXPECT_EQ(s.location, "Delft");
    EXPECT_EQ(s.store_category_id, "9");
    EXPECT_DOUBLE_EQ(s.vat_percent, 0.0);

    // A revision: the first marked item with an id, empty policies from the imported listing.
    const Record marked = Record::array({{{"key", "A"}, {"_revise_marked", true}},
                                         {{"key", "B"}, {"_revise_marked", true}, {"item_id", " 1122 "}},
                                         {{"key", "C"}, {"_revise_marked", true}, {"item_id", "3344"}}});
    // Either reason is enough by itself: marked items, or the second argument being true with
    // nothing marked.
    EXPECT_TRUE(skips_batch_settings(marked, false));
    EXPECT_TRUE(skips_batch_settings(items, true));
    EXPECT_FALSE(skips_batch_settings(items, false));
    // Item A is marked but has no id, so it is passed over; B's id is used, trimmed, and C's is
    // ignored.
    s = resolve_variation_settings(Record::object(), "DE", marked, std::nullopt, {"S-imp", "R-imp", ""});
    EXPECT_TRUE(s.revising);
    EXPECT_EQ(s.item_id, "1122");
    EXPECT_EQ(s.policies.shipping, "S-imp");
    EXPECT_EQ(s.policies.returns, "R-imp");
    EXPECT_EQ(s.policies.payment, "");

    // The builder's options: a revision takes the main item's condition alone.
    const Record main_item = Record{{"condition_id", ""}, {"condition_description", "Like new"},
                                    {"description_override", " <p>{{title}}</p> "}};
    // `s` still holds the revision from above. The main item's blank condition stays blank here,
    // and the override loses its outer spaces but keeps its placeholder.
    logic::MultilistingOptions o = variation_options(s, main_item, Record{{"C:Brand", "Acme"}});
    EXPECT_EQ(o.item_id, "1122");
    EXPECT_EQ(o.condition_id, "");
    EXPECT_EQ(o.condition_description, "Like new");
    EXPECT_EQ(o.schedule_time, "");
    EXPECT_EQ(o.description_override, "<p>{{title}}</p>");
    // `s.item_id` is still "1122", yet the options carry no id once `revising` is off. The main
    // item's blank condition now falls back to the one in the settings.
    s.revising = false;
    s.condition_id = "1000";
    o = variation_options(s, main_item, Record::object());
    EXPECT_EQ(o.item_id, "");
    EXPECT_EQ(o.condition_id, "1000");
    EXPECT_EQ(o.condition_description, "Like new");

    const Record body = variation_batch(s, Record{{"title", "x"}});
    // Compares the whole body, so an extra key would fail as well. The single row is wrapped in a
    // list.
    EXPECT_EQ(body, (Record{{"site", "DE"}, {"currency", "EUR"}, {"rows", {{{"title", "x"}}}}}));
}

TEST(VariationDraft, FailureMessages) {
    // Taking the argument by value as `auto` keeps its concrete class inside the exception
    // pointer; a base-class parameter would slice it and lose what tells the failures apart.
    auto message = [](auto e) { return variation_failure_message(std::make_exception_ptr(e)); };
    // The `true` flag selects the image-limit title and leaves the text without a prefix; the same
    // class without it, below, is reported as an ordinary build failure.
    Message m = message(logic::MultilistingError("EPS image upload limit reached: 5 / 5 this month.", true));
    EXPECT_EQ(m.title, IMAGE_LIMIT_TITLE);
    EXPECT_EQ(m.text, "EPS image upload limit reached: 5 / 5 this month.");
    m = message(logic::MultilistingError("Upload cancelled"));
    EXPECT_EQ(m.title, "Draft");
    EXPECT_EQ(m.text, "Failed to build MultiListing row:\nUpload cancelled");
    // The quota error's numbers are doubles, but the message shows them as whole numbers, "10 /
    // 10".
    m = message(api::RateLimitError("eps_quota", 10.0, 10.0, std::nullopt, std::nullopt, "rate_limited"));
    EXPECT_EQ(m.title, IMAGE_LIMIT_TITLE);
    EXPECT_EQ(m.text, "EPS image upload limit reached: 10 / 10 this month.");
    m = message(std::runtime_error("HTTP 500"));
    EXPECT_EQ(m.text, "Failed to build MultiListing row:\nHTTP 500");
}

}  // namespace
}  // namespace qv::publish
