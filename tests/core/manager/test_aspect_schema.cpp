// Item specifics against a category's aspects: options, canonical values
// and the normalised map.

#include <gtest/gtest.h>

#include <atomic>

#include "manager/aspect_schema.h"
#include "server/http_pool.h"
#include "support/fixtures.h"
#include "support/print_qt.h"

namespace qv::manager {
namespace {

// Options are read from bare values and from objects with "value" or "localizedValue", in input
// order. " blue " trims to a repeat of "Blue" ignoring case, so the first spelling stays; the
// blank text and the null leave nothing, and the number 12 becomes "12".
TEST(AspectSchema, OptionsOfAnAspect) {
    const Record values = Record::array({"Blue", " blue ", {{"value", "Red"}}, {{"localizedValue", "Green"}},
                                         {{"text", " "}}, 12, Record()});
    EXPECT_EQ(_extract_aspect_options(values), (QStringList{"Blue", "Red", "Green", "12"}));
    // Text in place of an array gives no options; it is not read as a list of one.
    EXPECT_TRUE(_extract_aspect_options("Blue").isEmpty());
}

TEST(AspectSchema, CanonicalValue) {
    const Record suggestions = Record{{"name", "Colour"}, {"values", {"Black & White", "Blue"}}};
    // Both variants are copies, so `suggestions` itself stays without a restriction. They spell
    // the same rule in the two ways an aspect can carry it: a mode text, or a boolean flag.
    Record strict = suggestions;
    strict["mode"] = "SELECTION_ONLY";
    Record flagged = suggestions;
    flagged["selection_only"] = true;
    struct Case {
        Record value;
        // Points at one of the local records, which therefore have to outlive the loop over the
        // table.
        const Record* aspect;
        // UTF-8, because some expected sizes hold a fraction sign. An empty text means that the
        // value is not accepted or was blank to begin with.
        const char* canonical;
    };
    const Record free = Record{{"name", "Brand"}};
    const Record sizes = Record{{"name", "EU Shoe Size"}, {"values", {"38", "40 2/3", "42\u00BD"}}, {"mode", "SELECTION_ONLY"}};
    // A match returns the aspect's own spelling, not the seller's: "40⅔" finds "40 2/3", and "42
    // 1/2" finds "42½", so fractions compare equal in both notations. "40" finds nothing, since
    // the whole number alone is another size. Case, outer spaces and "and" for "&" do not prevent
    // a match either.
    const Case cases[] = {
        // A fraction is part of a size: "38½" is no size 38.
        {"38\u00BD", &sizes, ""},
        {"40\u2154", &sizes, "40 2/3"},
        {"40", &sizes, ""},
        {"42 1/2", &sizes, "42\u00BD"},
        {"38", &sizes, "38"},
        {"black and white", &suggestions, "Black & White"},
        {"BLUE", &suggestions, "Blue"},
        {" blue ", &strict, "Blue"},
        {"Navy", &strict, ""},
        {"Navy", &flagged, ""},
        // Suggested values only: the seller's own value stays.
        {"Navy", &suggestions, "Navy"},
        {"navy ", &free, "navy"},
        {"  ", &suggestions, ""},
        {Record(), &free, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump() + " " + c.aspect->dump());
        EXPECT_EQ(_canonicalize_specific_value(c.value, *c.aspect), QString::fromUtf8(c.canonical));
    }
}

// Keys are matched to aspect names without case and without the "C:" prefix, and the result is
// written as "C:" plus the aspect's name. So "c:colour" with "blue" ends as "C:Colour" with
// "Blue", while the blank Size is dropped whatever the flags say.
TEST(AspectSchema, NormalisingAMap) {
    const Record specifics = Record{{"Brand", "Nike"}, {"c:colour", "blue"}, {"Size", "  "}, {"C:Foo", "bar"}};
    const Record aspects = Record::array({{{"name", "Brand"}},
                                          {{"name", "Colour"}, {"values", {"Blue", "Red"}}, {"mode", "selection_only"}}});
    EXPECT_EQ(_normalize_specifics_against_aspects(specifics, aspects),
              (Record{{"C:Brand", "Nike"}, {"C:Colour", "Blue"}}));
    // The third argument keeps entries that no aspect covers: "C:Foo" survives under its own key.
    EXPECT_EQ(_normalize_specifics_against_aspects(specifics, aspects, true),
              (Record{{"C:Brand", "Nike"}, {"C:Colour", "Blue"}, {"C:Foo", "bar"}}));
    // Without aspects nothing can match, so the result is an empty object unless the fourth
    // argument asks for the entries to be kept.
    EXPECT_EQ(_normalize_specifics_against_aspects(specifics, Record::array()), Record::object());
    // With no aspect to take a name from, a kept entry holds on to its own key and value:
    // "c:colour" and "blue" stay lower case. A bare key still gains the prefix, so "Brand" becomes
    // "C:Brand".
    EXPECT_EQ(_normalize_specifics_against_aspects(specifics, Record::array(), false, true),
              (Record{{"C:Brand", "Nike"}, {"c:colour", "blue"}, {"C:Foo", "bar"}}));
    // A value outside a selection-only aspect drops its entry.
    EXPECT_EQ(_normalize_specifics_against_aspects(Record{{"Colour", "Navy"}}, aspects), Record::object());
    // Specifics that are not an object give an empty object, so callers can go on reading the
    // result as a map.
    EXPECT_EQ(_normalize_specifics_against_aspects("Brand", aspects), Record::object());
}


// Eight entries give five rows. The second "colour" repeats the first name ignoring case and is
// dropped along with its value "X"; the blank name and the null go too. Rows keep the order in
// which their names first appear.
TEST(AspectRecords, BothServerFormsBecomeOneRecordEach) {
    const Record raw = Record::array({{{"name", "Colour"}, {"values", {"Blue", "blue", " Red "}}},
                                      "Brand",
                                      {{"localizedAspectName", "colour"}, {"aspectValues", {{{"localizedValue", "X"}}}}},
                                      {{"localizedAspectName", "Size"},
                                       {"aspectConstraint", {{"aspectMode", "SELECTION_ONLY"}, {"aspectRequired", true}}},
                                       {"aspectValues", {{{"localizedValue", "M"}}, {{"value", "L"}}}}},
                                      {{"name", "Fit"}, {"values", Record()}, {"aspectValues", {"Slim"}}},
                                      {{"name", " "}},
                                      Record(),
                                      {{"name", "Style"}, {"selectionOnly", true}}});
    const Record rows = _normalize_aspect_rows(raw);
    // Stops the test on a wrong count, because the checks below index up to the fifth row.
    ASSERT_EQ(rows.size(), 5u) << rows.dump();
    // A row carries the same five keys even when the input had just a name and values, so readers
    // need no check for absent ones.
    EXPECT_EQ(rows[0], (Record{{"name", "Colour"}, {"required", false}, {"values", {"Blue", "Red"}}, {"mode", ""},
                               {"selection_only", false}}));
    EXPECT_EQ(rows[1], (Record{{"name", "Brand"}, {"required", false}, {"values", Record::array()}, {"mode", ""},
                               {"selection_only", false}}));
    // The nested form is flattened: the aspect mode is lower-cased into `mode`, and
    // `selection_only` follows from it although the input has no such flag.
    EXPECT_EQ(rows[2], (Record{{"name", "Size"}, {"required", true}, {"values", {"M", "L"}},
                               {"mode", "selection_only"}, {"selection_only", true}}));
    EXPECT_EQ(rows[3]["values"], Record::array({"Slim"})) << "a null `values` falls back to aspectValues";
    // The camel-case flag alone is enough; this entry has no mode text.
    EXPECT_EQ(rows[4]["selection_only"], true);
    EXPECT_EQ(_normalize_aspect_rows("Brand"), Record::array());
}

// Completeness depends on whether a record has a detail key, not on that key's value: an empty
// `values` list or `aspectRequired` set to false counts, whereas an empty `aspectConstraint` tells
// nothing. A flag of false marks a schema that may be just a list of names.
TEST(AspectRecords, BlobsAndTheirCompleteness) {
    struct Case {
        const char* reply;
        bool complete;
        size_t count;
    };
    const Case cases[] = {
        {R"(["Brand", "Colour"])", false, 2},
        {R"({"aspects": ["Brand"]})", false, 1},
        {R"({"aspects": [{"name": "Brand"}]})", false, 1},
        {R"({"aspects": [{"name": "Brand", "values": []}]})", true, 1},
        {R"({"aspects": [{"localizedAspectName": "Brand", "aspectConstraint": {"aspectRequired": false}}]})", true, 1},
        {R"({"aspects": [{"localizedAspectName": "Brand", "aspectConstraint": {}}]})", false, 1},
        {R"({"category_id": "1"})", false, 0},
        {R"(12)", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // Normalising gives both keys for whatever was parsed, so a reply of 12 or an object
        // without aspects reads as an incomplete blob with no records.
        const Record blob = _normalize_aspects_blob(Record::parse(c.reply));
        EXPECT_EQ(blob["_meta_complete"], c.complete);
        EXPECT_EQ(blob["aspects"].size(), c.count);
    }

    // Names only: incomplete; the stored blob stored again is complete.
    AspectsCache cache;
    const Record first = _store_aspects_cache(cache, "NL:1", Record::parse(R"(["Brand", "Colour"])"));
    EXPECT_EQ(first["_meta_complete"], false);
    EXPECT_TRUE(_aspect_schema_needs_refresh(first["aspects"], first["_meta_complete"].get<bool>()));
    // Stored rows already went through normalising and so have `values`, if only an empty list.
    // That key counts as detail, which is why the second pass sets the flag although the aspects
    // are the same.
    const Record again = _store_aspects_cache(cache, "NL:1", *cache.get("NL:1"));
    EXPECT_EQ(again["_meta_complete"], true);
    EXPECT_EQ(again["aspects"], first["aspects"]);
}

// A refresh is due when there are records, the flag is not true, and no record has values, a mode
// or a selection-only mark. `required` on its own is not enough detail, as the fourth case shows,
// and neither is a blank mode.
TEST(AspectRecords, WhenASchemaNeedsFetchingAgain) {
    struct Case {
        const char* records;
        // Without a value the flag is unknown and the records alone decide.
        std::optional<bool> complete;
        bool refresh;
    };
    const Case cases[] = {
        {"[]", std::nullopt, false},
        {"[]", false, false},
        {R"([{"name": "Brand"}])", true, false},
        {R"([{"name": "Brand", "required": true}])", false, true},
        {R"([{"name": "Brand"}, {"name": "Colour"}])", std::nullopt, true},
        {R"([{"name": "Brand"}, {"name": "Colour", "values": ["Red"]}])", std::nullopt, false},
        {R"([{"name": "Brand", "mode": " "}, {"name": "Size", "mode": "free_text"}])", std::nullopt, false},
        {R"([{"name": "Brand", "selection_only": true}])", std::nullopt, false},
        {R"(["Brand", {"name": "Size", "required": true}])", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        EXPECT_EQ(_aspect_schema_needs_refresh(Record::parse(c.records), c.complete), c.refresh);
    }
}

// With a cached schema, a filled specific counts when its name is among the aspects: "C:Brand" and
// "colour" make 2, and "C:Size" is left out. Without one, as for "DE" or a missing category,
// filled specifics count whatever their name, so Brand and Size make 2.
TEST(AspectRecords, SpecificsCountAgainstTheCachedCategory) {
    AspectsCache cache;
    // One aspect name carries the "C:" prefix and the item's key does not, so the comparison has
    // to ignore it on both sides.
    _store_aspects_cache(cache, "NL:1", Record::parse(R"([{"name": "Brand"}, {"name": "C:Colour"}])"));
    struct Case {
        const char* item;
        const char* site;
        int count;
    };
    const Case cases[] = {
        {R"({"specifics": {"C:Brand": "Nike", "colour": "Red", "C:Size": "M", "C:Empty": " "}, "category_id": "1"})",
         "nl", 2},
        {R"({"specifics": {"C:Brand": "Nike", "C:Size": "M", "C:Empty": ""}, "category_id": "1"})", "DE", 2},
        {R"({"specifics": {"C:Brand": "Nike", "C:Size": "M"}})", "NL", 2},
        {R"({"specifics": "Brand"})", "NL", 0},
        {R"({})", "NL", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(_single_item_specifics_count(Record::parse(c.item), cache, c.site), c.count);
    }
}

TEST(DraftCategory, SummaryLineSeedAndDisplay) {
    Record twelve = Record::array();
    // Two names more than the summary line shows, so that the cut after ten and the trailing dots
    // are seen.
    for (int i = 1; i <= 12; ++i) twelve.push_back({{"name", "A" + std::to_string(i)}, {"required", true}});
    EXPECT_EQ(aspects_summary_text(twelve),
              "Required item specifics: A1, A2, A3, A4, A5, A6, A7, A8, A9, A10 ...");
    // When no aspect is required, the line names those available under another heading instead of
    // staying empty.
    EXPECT_EQ(aspects_summary_text(Record::parse(R"([{"name": "Brand"}, {"name": "Size", "required": false}])")),
              "Item specifics available: Brand, Size");
    EXPECT_EQ(aspects_summary_text(Record::array()), "No item specifics found for this category.");

    // The seed is the first argument that is not blank, with its spaces collapsed and cut after
    // seven words; "eight nine" is lost here. The later arguments are used just when those before
    // them are blank.
    EXPECT_EQ(category_search_seed("  one two three four five six seven eight nine ", "x", "p"),
              "one two three four five six seven");
    EXPECT_EQ(category_search_seed(" ", "Blue   shirt", "p"), "Blue shirt");
    EXPECT_EQ(category_search_seed("", "", " Shirts "), "Shirts");

    EXPECT_EQ(draft_category_display("11450", "Clothing > Shirts", "Shirts"), "11450 - Clothing > Shirts");
    EXPECT_EQ(draft_category_display("11450", "", "Shirts"), "11450 - Shirts");
    // The key is the trimmed, upper-cased site and the trimmed id, with "GB" stored as "UK" and an
    // empty site as "NL". Looking up with another spelling therefore reaches the same entry.
    EXPECT_EQ(aspects_cache_key(" gb ", " 9 "), "UK:9");
    EXPECT_EQ(aspects_cache_key("", "9"), "NL:9");
}

// The category picked beside "Select category" reads as the rows read a
// category (category_text): the id alone when the pick has no text, and a
// text that already names its id is not given it twice.
TEST(DraftCategory, APickedCategoryReadsAsEveryRow) {
    struct Case {
        const char *id, *path, *name, *want;
    };
    // A blank path gives way to the name, but a path equal to the id does not: the result is then
    // the id alone, without "Shirts".
    const Case cases[] = {
        {"11450", "", "", "11450"},
        {"11450", " ", "Shirts", "11450 - Shirts"},
        {"11450", "11450 - Clothing > Shirts", "", "11450 - Clothing > Shirts"},
        {"11450", "11450", "Shirts", "11450"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(draft_category_display(c.id, c.path, c.name).toStdString(), c.want);
    }
}

TEST(DraftCategory, VariationsCheckAnswers) {
    struct Case {
        // 0 goes with a filled `failure`: the request brought no answer at all.
        long status;
        const char* body;
        const char* failure;
        // `refused` means that the server answered no, `stop` that the seller cannot go on. The
        // missing endpoint sets just the second; other errors set neither and leave a warning.
        bool refused;
        bool stop;
        // Compared as a beginning, since the longer warnings go on with advice. Empty means that
        // there must be no warning.
        const char* warning_starts;
    };
    // The warning text comes from the reply's `detail` if there is one, else from the plain body,
    // else from a general sentence, as 500, 502 and 503 show in turn. A 200 that is not JSON is
    // reported like a connection problem and does not count as a refusal.
    const Case cases[] = {
        {200, R"({"variations_enabled": true})", "", false, false, ""},
        {200, R"({"variations_enabled": false})", "", true, true, ""},
        {200, "", "", true, true, ""},
        {404, R"({"detail": "Not Found"})", "", false, true,
         "Could not check if variations are allowed for this category.\nServer endpoint missing: "
         "/web/category/variations_enabled.\nUpdate the server app and restart the API."},
        {500, R"({"detail": "upstream down"})", "", false, false, "upstream down\n\nYou can continue -- "},
        {503, "  ", "", false, false, "Couldn't confirm whether this category supports variations right now.\n\n"},
        {502, "gateway", "", false, false, "gateway\n\n"},
        {0, "", "timed out", false, false,
         "Couldn't confirm whether this category supports variations (connection problem: timed out).\n\nYou can "
         "continue -- if posting later fails with a 'variations not supported' error, try again in a few minutes."},
        {200, "{not json", "", false, false, "Couldn't confirm whether this category supports variations (connection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        const VariationsCheck got = read_variations_answer(c.status, c.body, QString::fromUtf8(c.failure));
        EXPECT_EQ(got.refused, c.refused);
        EXPECT_EQ(got.stop, c.stop);
        // An empty expectation needs a check of its own, because each text starts with the empty
        // text and the comparison below would pass whatever the warning said.
        if (std::string(c.warning_starts).empty()) EXPECT_TRUE(got.warning.isEmpty()) << got.warning.toStdString();
        else EXPECT_TRUE(got.warning.startsWith(QString::fromUtf8(c.warning_starts))) << got.warning.toStdString();
    }
}

class AspectsFetch : public test::ServerTest {};

// Fetching normalises the key, asks the server, stores a usable answer and returns its records. On
// failure the caller gets an empty list and the cache stays without the key, so a later fetch
// tries again.
TEST_F(AspectsFetch, AnAnswerIsStoredAndAFailureIsNot) {
    api::HttpPool http;
    AspectsCache cache;
    const Record records = _fetch_category_aspects_sync(http, server().base_url(), cache, " 300101 ", "nl");
    ASSERT_EQ(records.size(), cache.get("NL:300101")->at("aspects").size());
    EXPECT_GT(records.size(), 10u);
    EXPECT_EQ(cache.get("NL:300101")->at("_meta_complete"), true);
    // The journal shows what was really sent: one request, with the site "nl" in upper case.
    Record journal = server().journal_for("/web/aspects");
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0]["query"]["site"], "NL");

    // An unknown category (400) and a broken connection store nothing.
    EXPECT_EQ(_fetch_category_aspects_sync(http, server().base_url(), cache, "999999", "NL"), Record::array());
    EXPECT_FALSE(cache.contains("NL:999999"));
    // The fault is used up by the next request; the last fetch of this test asks for the same
    // category and succeeds.
    server().fault("/web/aspects", "500");
    EXPECT_EQ(_fetch_category_aspects_sync(http, server().base_url(), cache, "200104", "NL"), Record::array());
    EXPECT_FALSE(cache.contains("NL:200104"));
    const size_t sent = server().journal_for("/web/aspects").size();
    EXPECT_EQ(_fetch_category_aspects_sync(http, server().base_url(), cache, "", "NL"), Record::array());
    EXPECT_EQ(server().journal_for("/web/aspects").size(), sent) << "an empty category sends nothing";

    // The empty list of a category without aspects is stored: it is known.
    const Record none = _fetch_category_aspects_sync(http, server().base_url(), cache, "200104", "NL");
    // Has to stop the test on failure, because the next line dereferences the cache entry.
    ASSERT_TRUE(cache.contains("NL:200104"));
    EXPECT_EQ(none.size(), cache.get("NL:200104")->at("aspects").size());
}

}  // namespace
}  // namespace qv::manager
