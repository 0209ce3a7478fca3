// The manager's aspects cache: aspect records from either answer form, the
// blob's completeness flag, the cache keys and what a look-up finds.

#include <gtest/gtest.h>

#include "manager/aspects_cache.h"
#include "specifics/aspects_cache.h"
#include "support/fixtures.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::manager;

// Plain names, the simple form and the nested form can be mixed in one list. Six entries give four
// rows: the second "colour" is dropped together with its value "Green", and the blank name is
// skipped.
TEST(AspectsCache, RecordsFromEitherForm) {
    const Record rows = _normalize_aspect_rows(Record::parse(R"([
        {"name": "Colour", "values": ["Blue", "blue", " Red "]},
        "Brand",
        {"localizedAspectName": "colour", "aspectValues": [{"localizedValue": "Green"}]},
        {"localizedAspectName": "Size", "aspectConstraint": {"aspectMode": "SELECTION_ONLY", "aspectRequired": true},
         "aspectValues": [{"value": "S"}, {"localizedValue": "M"}]},
        {"name": " "}, 7
    ])"));
    ASSERT_EQ(rows.size(), 4u) << "a name is taken once; blank names go";
    EXPECT_EQ(rows[0], Record::parse(R"({"name": "Colour", "required": false, "values": ["Blue", "Red"], "mode": "",
                                        "selection_only": false})"));
    EXPECT_EQ(rows[1], Record::parse(R"({"name": "Brand", "required": false, "values": [], "mode": "",
                                        "selection_only": false})"));
    EXPECT_EQ(rows[2], Record::parse(R"({"name": "Size", "required": true, "values": ["S", "M"],
                                        "mode": "selection_only", "selection_only": true})"));
    EXPECT_EQ(rows[3]["name"], "7") << "a bare value is a name";

    // The simple form's own keys come first.
    const Record simple = _normalize_aspect_rows(Record::parse(
        R"([{"name": "Era", "mode": "FREE_TEXT", "required": "yes", "selection_only": false, "values": ["1970s"]}])"));
    // The mode is lower-cased and the text "yes" is read as true.
    EXPECT_EQ(simple[0]["mode"], "free_text");
    EXPECT_EQ(simple[0]["required"], true);
    EXPECT_EQ(simple[0]["selection_only"], false);
}

TEST(AspectsCache, BlobsKeysAndLookups) {
    const Record names_only = _normalize_aspects_blob(Record::parse(R"(["Brand", {"name": "Colour"}])"));
    EXPECT_EQ(names_only["_meta_complete"], false);
    EXPECT_EQ(_normalize_aspects_blob(names_only)["_meta_complete"], true) << "a stored blob stored again is complete";
    // A constraint counts as detail once it holds something, even a key without a meaning here.
    EXPECT_EQ(_normalize_aspects_blob(Record::parse(R"({"aspects": [{"name": "A", "aspectConstraint": {"x": 1}}]})"))
                  ["_meta_complete"],
              true);
    EXPECT_EQ(_normalize_aspects_blob(Record::parse(R"({"detail": "x"})"))["aspects"], Record::array());

    EXPECT_EQ(aspects_cache_key("gb", " 5 "), "UK:5");
    EXPECT_EQ(aspects_cache_key("", "5"), "NL:5");

    AspectsCache cache;
    // The look-up tells "not cached" from "cached and empty": the first has no value, the second
    // is an empty list. Mixing them up would fetch a category without aspects over and over.
    EXPECT_FALSE(cached_aspects(cache, "NL:5")) << "nothing cached";
    _store_aspects_cache(cache, "NL:5", Record::parse(R"({"aspects": []})"));
    EXPECT_EQ(cached_aspects(cache, "NL:5"), Record::array()) << "a category known to have none";
    _store_aspects_cache(cache, "NL:6", Record::parse(R"([{"name": "Kleur", "values": ["Blauw"]}])"));
    EXPECT_EQ((*cached_aspects(cache, "NL:6"))[0]["values"], Record::array({"Blauw"}));
    // Takes the category before the site, the reverse of `aspects_cache_key`. Both are text, so
    // swapped arguments would compile and simply find nothing.
    EXPECT_EQ(_category_aspects_from_cache(cache, "6", "nl")[0]["name"], "Kleur");
    EXPECT_EQ(_category_aspects_from_cache(cache, " ", "NL"), Record::array());
}

// When the window's cache has no entry, the look-up goes to the editor's stored taxonomy, turns
// its nested form into the usual rows and copies them over. A category absent from both gives an
// empty list.
TEST(AspectsCache, FallsBackToTheEditorsCache) {
    test::TempSettings settings;
    settings.write_config(Record::parse(R"({"taxonomy_cache": {"UK:9": [
        {"localizedAspectName": "Brand", "aspectConstraint": {"aspectRequired": true, "aspectMode": "FREE_TEXT"}}]}})"));
    // The editor's cache outlives a single test, so its content is dropped for the look-up to see
    // the settings written above. The reset at the end keeps these records from the tests that
    // follow.
    specifics::taxonomy_cache().reset();
    AspectsCache cache;
    const Record found = _category_aspects_from_cache(cache, "9", "UK");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["name"], "Brand");
    EXPECT_EQ(found[0]["required"], true);
    EXPECT_TRUE(cache.contains("UK:9")) << "kept in the window's cache from then on";
    EXPECT_EQ(_category_aspects_from_cache(cache, "10", "UK"), Record::array());
    specifics::taxonomy_cache().reset();
}
