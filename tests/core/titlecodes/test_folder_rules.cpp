// Folder rules: matchers, profile links, rule resolution, known codes, title
// composition and item specifics.

#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/print_qt.h"
#include "titlecodes/folder_rules.h"

using namespace qv;
using namespace qv::logic;

namespace {

const QString kPhotos = QStringLiteral("C:\\Photos\\Nederlands\\Sports\\Voetbal");

// The extra fields are copied after folder is set, so an extra holding its own folder key would
// replace the first argument.
Record mapping(const char* folder, Record extra = Record::object()) {
    Record m = {{"folder", folder}};
    for (auto it = extra.begin(); it != extra.end(); ++it) m[it.key()] = it.value();
    return m;
}

// Gives the smallest settings record the matchers and profile links need: the mapping list and the
// profile list, the latter empty unless a test passes one.
Record settings_with(Record mappings, Record profiles = Record::array()) {
    return {{"folder_category_mappings", std::move(mappings)}, {"profiles", std::move(profiles)}};
}

// A missing key reads as <missing>, so a test can tell a field that is absent from one that is
// present but empty.
std::string text(const Record& r, const char* key) { return r.contains(key) ? to_std_text(r[key]) : "<missing>"; }

}  // namespace

TEST(Paths, Normalisers) {
    struct Case {
        const char* in;
        const char* norm;
        const char* tail2;
        const char* norm_path;
    };
    // The three forms differ on purpose. _norm turns backslashes into slashes and drops slashes at
    // both ends, but keeps case and an inner double slash. _tail2 keeps the last two segments in
    // lower case, or the single one there is. _norm_path lower-cases, merges double slashes and
    // keeps the leading one, so /home/u//Foto's/Vaas/ becomes /home/u/foto's/vaas. A path of
    // slashes alone is empty in all three.
    const Case cases[] = {
        {"C:\\Photos\\Sports\\Voetbal\\", "C:/Photos/Sports/Voetbal", "sports/voetbal", "c:/photos/sports/voetbal"},
        {"/home/u//Foto's/Vaas/", "home/u//Foto's/Vaas", "foto's/vaas", "/home/u/foto's/vaas"},
        {"Voetbal", "Voetbal", "voetbal", "voetbal"},
        {"", "", "", ""},
        {"///", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(_norm(QString::fromUtf8(c.in)), QString::fromUtf8(c.norm));
        EXPECT_EQ(_tail2(QString::fromUtf8(c.in)), QString::fromUtf8(c.tail2));
        EXPECT_EQ(_norm_path(QString::fromUtf8(c.in)), QString::fromUtf8(c.norm_path));
    }
}

TEST(Paths, WildcardsAreNotPathAware) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // A pattern has to cover the whole text, which is why plain voetbal fails on a full path. Star
    // accepts nothing at all, a question mark needs exactly one character, and a "]" directly
    // after "[" is a member of the set, so []] accepts "]". In a*b*c the last star must still
    // leave a c to end on: aXXbYYc passes and aXXbYY does not.
    const Case cases[] = {
        {"*/voetbal", "c:/photos/sports/voetbal", true},  // "*" crosses "/"
        {"c:/*/voetbal", "c:/photos/sports/voetbal", true},
        {"*sport?/*", "c:/photos/sports/voetbal", true},
        {"*/[vw]oetbal", "c:/photos/sports/voetbal", true},
        {"*/[!v]oetbal", "c:/photos/sports/voetbal", false},
        {"*/[a-w]oetbal", "c:/photos/sports/voetbal", true},
        {"*/[]]x", "a/]x", true},
        {"*[vo", "a[vo", true},  // an unclosed "[" is a plain character
        {"voetbal", "c:/photos/sports/voetbal", false},  // the whole text
        {"*", "", true},
        {"?", "", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"*.jpg", "\xF0\x9F\x8F\xBA.jpg", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        EXPECT_EQ(wildcard_match(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text)), c.match);
    }
}

TEST(Matchers, FolderKeysInBothMatchers) {
    struct Case {
        const char* name;
        Record mappings;
        const char* folder;
        const char* lenient;  // the matched mapping's id, "" for none
        const char* strict;
    };
    // The lenient matcher ignores case and segment borders, so ball is found in football. The
    // strict matcher wants whole segments in the same case, and failing that compares the last two
    // segments without case. In both the longest key wins, and among equal lengths the first. For
    // /p/sports/voetbal the keys Sports/Voetbal and sports/voetbal are equally long: lenient
    // returns a, the first, while strict returns b, since its exact match outranks the last-two
    // match of a.
    const Case cases[] = {
        {"relative key at the end", {mapping("Sports/Voetbal", {{"id", "a"}})}, "C:\\Photos\\Nederlands\\Sports\\Voetbal",
         "a", "a"},
        {"last two segments only through the strict matcher", {mapping("Nederlands/Sports/Voetbal", {{"id", "a"}})},
         "C:\\Photos\\Other\\Sports\\Voetbal", "", "a"},
        {"ball catches football in the lenient matcher only", {mapping("ball", {{"id", "a"}})}, "/p/Sports/football",
         "a", ""},
        {"a longer key beats ball", {mapping("ball", {{"id", "a"}}), mapping("football", {{"id", "b"}})},
         "/p/Sports/football", "b", "b"},
        {"the lenient matcher ignores case", {mapping("sports/VOETBAL", {{"id", "a"}})}, "/p/Sports/Voetbal", "a", "a"},
        {"the strict matcher's last-two rule ignores case, its key match does not",
         {mapping("x/sports/VOETBAL", {{"id", "a"}}), mapping("Sports/VOETBAL", {{"id", "b"}})}, "/p/Sports/Voetbal", "b",
         "a"},
        {"longest key wins in both", {mapping("Voetbal", {{"id", "a"}}), mapping("Sports/Voetbal", {{"id", "b"}})},
         "/p/Sports/Voetbal", "b", "b"},
        {"first among equal lengths", {mapping("Sports/Voetbal", {{"id", "a"}}), mapping("sports/voetbal", {{"id", "b"}})},
         "/p/sports/voetbal", "a", "b"},
        {"an exact match beats an earlier last-two match",
         {mapping("Q/Sports/Voetbal", {{"id", "a"}}), mapping("Photos/Sports/Voetbal", {{"id", "b"}})},
         "/Photos/Sports/Voetbal", "b", "b"},
        {"the first last-two match stays", {mapping("Q/Sports/Voetbal", {{"id", "a"}}), mapping("R/Sports/Voetbal", {{"id", "b"}})},
         "/Photos/Sports/Voetbal", "", "a"},
        {"empty keys never match", {mapping("", {{"id", "a"}}), mapping("/", {{"id", "b"}})}, "/p/x", "", ""},
        {"entries that are not objects are skipped", {"Voetbal", 5, mapping("Voetbal", {{"id", "a"}})}, "/p/Voetbal", "a",
         "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Record cfg = settings_with(c.mappings);
        // The two matchers report a miss differently: this one returns an empty optional, the
        // strict one an empty record. Both are mapped to "" so that one table can hold the
        // expectations.
        const auto lenient = _match_folder_mapping(QString::fromUtf8(c.folder), cfg);
        EXPECT_EQ(lenient ? text(*lenient, "id") : "", c.lenient);
        const Record strict = _mapping_from_config_for_folder(QString::fromUtf8(c.folder), cfg);
        EXPECT_EQ(strict.empty() ? "" : text(strict, "id"), c.strict);
    }
}

TEST(Matchers, FolderKeyLookupForLinks) {
    // Each stored folder is looked up three ways in this test: by the identical key, by a key that
    // is only its end, and by a longer path that ends in it.
    const Record cfg = settings_with({mapping("Nederlands/Sports/Voetbal", {{"id", "a"}}), mapping("Huis/Vazen", {{"id", "b"}})});
    EXPECT_EQ(text(_find_folder_mapping_by_key("Nederlands/Sports/Voetbal", cfg), "id"), "a");
    // The key may also be the end of a mapping's folder.
    EXPECT_EQ(text(_find_folder_mapping_by_key("Vazen", cfg), "id"), "b");
    // The reverse direction: the key is a full Windows path and the mapping's folder is its tail,
    // so separators have to be made equal before comparing.
    EXPECT_EQ(text(_find_folder_mapping_by_key("C:\\x\\Huis\\Vazen", cfg), "id"), "b");
    // A key that fits no mapping gives an empty record, so callers can merge or test the result
    // without a null check.
    EXPECT_TRUE(_find_folder_mapping_by_key("Elders", cfg).empty());
}

TEST(Matchers, CategoryRules) {
    const Record cfg = {{"category_rules",
                         {{{"trigger", "sports"}, {"category_id", "1"}},
                          {{"trigger", "*/sports/voet*"}, {"category_id", "2"}},
                          {{"trigger", "  SPORTS\\VOETBAL  "}, {"category_id", "3"}},
                          {{"trigger", ""}, {"category_id", "4"}},
                          "not a rule"}}};
    struct Case {
        const char* folder;
        const char* category;
    };
    // A trigger without wildcards may sit anywhere in the path, even inside a segment:
    // sports-voetbal has no sports/voetbal in it, but it does contain sports and so gets category
    // 1.
    const Case cases[] = {
        {"C:\\Photos\\Sports\\Voetbal", "2"},  // the longest trigger that matches
        {"/p/Sports/Voetballen", "2"},
        {"/p/Sports/Tennis", "1"},
        {"/p/sports-voetbal", "1"},
        {"/p/Huis", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const auto rule = _match_category_for_path(QString::fromUtf8(c.folder), cfg);
        EXPECT_EQ(rule ? text(*rule, "category_id") : "", c.category);
    }
}

TEST(ProfileLinks, EffectiveMapping) {
    // The list holds the ways a profile can be identified, by id, by profile_id or by name, plus
    // two entries sharing the id dup to show which one is used.
    const Record profiles = {
        {{"id", "abc"}, {"name", "Vases"}, {"ebay_category_id", "111"}, {"title_text", "Delft"}, {"position", "after"},
         {"store_category_id", "s1"}, {"map_aspect_values", {{"Colour", "Blue"}, {"Brand", "Royal"}}}},
        {{"profile_id", "old"}, {"ebay_category_id", "old-cat"}},
        {{"name", "by-name"}, {"ebay_category_id", "named-cat"}},
        {{"id", "dup"}, {"ebay_category_id", "first"}},
        {{"id", "dup"}, {"ebay_category_id", "second"}},
    };
    struct Case {
        const char* name;
        Record mapping;
        const char* field;
        const char* want;
    };
    // A link is a kind and an id around a colon; the kind ignores case, may be shortened to p, and
    // blanks around either part are dropped. Values of the mapping lie over those of the profile,
    // except that null or blank text does not count as a value. A link with an unknown kind is
    // looked up as the whole string X:abc, which no profile has, so the category is missing.
    const Case cases[] = {
        {"PROFILE: link", mapping("V", {{"profile_ref", "PROFILE:abc"}}), "ebay_category_id", "111"},
        {"lower-case kind", mapping("V", {{"profile_ref", "profile:abc"}}), "ebay_category_id", "111"},
        {"short kind and blanks", mapping("V", {{"profile_ref", " p : abc "}}), "ebay_category_id", "111"},
        {"bare id in profile", mapping("V", {{"profile", "abc"}}), "ebay_category_id", "111"},
        {"profile_id as id", mapping("V", {{"profile_ref", "PROFILE:old"}}), "ebay_category_id", "old-cat"},
        {"name as id in a list", mapping("V", {{"profile_ref", "PROFILE:by-name"}}), "ebay_category_id", "named-cat"},
        {"a later profile with the same id wins", mapping("V", {{"profile_ref", "PROFILE:dup"}}), "ebay_category_id",
         "second"},
        {"missing profile keeps the mapping's values", mapping("V", {{"profile_ref", "PROFILE:nope"}, {"title_text", "Own"}}),
         "title_text", "Own"},
        {"blank mapping value keeps the profile's", mapping("V", {{"profile_ref", "PROFILE:abc"}, {"title_text", "  "}}),
         "title_text", "Delft"},
        {"null mapping value keeps the profile's", mapping("V", {{"profile_ref", "PROFILE:abc"}, {"title_text", nullptr}}),
         "title_text", "Delft"},
        {"a mapping value replaces the profile's", mapping("V", {{"profile_ref", "PROFILE:abc"}, {"title_text", "Own"}}),
         "title_text", "Own"},
        {"unknown kind tried whole as an id", mapping("V", {{"profile_ref", "X:abc"}}), "ebay_category_id", "<missing>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The set records links already followed and is changed by the call, so each case needs an
        // empty one; a set kept across cases would carry the earlier visits to abc into the later
        // ones.
        QSet<QString> visited;
        const Record eff = _effective_mapping(c.mapping, settings_with(Record::array(), profiles), visited);
        EXPECT_EQ(text(eff, c.field), c.want);
    }
}

TEST(ProfileLinks, AspectValuesAndCodeMapsMergeDeep) {
    // The profile side. It uses the name map_aspect_values, while the overriding side uses
    // aspect_values, to show that both names feed one merged map.
    const Record base = {{"map_aspect_values", {{"Colour", "Blue"}, {"Brand", "Royal"}}},
                         {"map_value_codes", {{"Colour", {{"B", "Black"}}}}},
                         {"title_text", "Delft"}};
    // An empty string means two things here. Inside the aspect values it is a real choice and
    // replaces Blue, but as title_text it counts as not filled in and leaves Delft standing.
    const Record over = {{"aspect_values", {{"Colour", ""}}},
                         {"map_value_codes", {{"Colour", {{"R", "Red"}}}}},
                         {"title_text", ""}};
    const Record merged = _merge_profile_mapping(base, over);
    const Record aspects = {{"Colour", ""}, {"Brand", "Royal"}};
    // The merged aspect values are written under both names, so a reader of either one sees the
    // same map.
    EXPECT_EQ(merged["map_aspect_values"], aspects);
    EXPECT_EQ(merged["aspect_values"], aspects);
    // Code maps merge down to the single code: Colour keeps B from the profile and gains R, where
    // a shallow merge would lose Black.
    const Record codes = {{"Colour", {{"B", "Black"}, {"R", "Red"}}}};
    EXPECT_EQ(merged["map_value_codes"], codes);
    EXPECT_EQ(merged["title_text"], "Delft");
    // A map that neither side holds is not created, so its absence stays visible after the merge.
    EXPECT_FALSE(merged.contains("map_value_codes_by_aspect"));

    // The general merge joins objects key by key and otherwise lets the second side replace the
    // first, empty text included. b changes from a number to an object because there is nothing to
    // merge into.
    EXPECT_EQ(_deep_merge_dict({{"a", {{"x", 1}, {"y", 2}}}, {"b", 1}}, {{"a", {{"y", ""}}}, {"b", {{"z", 1}}}}),
              (Record{{"a", {{"x", 1}, {"y", ""}}}, {"b", {{"z", 1}}}}));
}

TEST(ProfileLinks, LoopsStop) {
    // Two folders linking each other, and a profile linking itself.
    const Record cfg = settings_with(
        {mapping("A", {{"profile_ref", "FOLDER:B"}, {"title_text", "from A"}, {"store_category_id", "sa"}}),
         mapping("B", {{"profile_ref", "FOLDER:A"}, {"ebay_category_id", "cat-b"}})},
        {{{"id", "self"}, {"profile_ref", "PROFILE:self"}, {"ebay_category_id", "9"}}});
    // Starting at A, the link leads to B and from there back to A, where the set stops it. The
    // result still has to hold fields from both: title and store category of A, and cat-b, which
    // only B has.
    QSet<QString> visited;
    const Record eff = _effective_mapping(cfg["folder_category_mappings"][0], cfg, visited);
    EXPECT_EQ(text(eff, "title_text"), "from A");
    EXPECT_EQ(text(eff, "ebay_category_id"), "cat-b");
    EXPECT_EQ(text(eff, "store_category_id"), "sa");

    // A second set, because the first already holds links from the A and B walk. The linked
    // profile points at itself, and its category must still come through once.
    QSet<QString> again;
    const Record self = _effective_mapping(mapping("S", {{"profile_ref", "PROFILE:self"}}), cfg, again);
    EXPECT_EQ(text(self, "ebay_category_id"), "9");
}

TEST(ResolveRule, FromMappingsProfilesAndCategoryRules) {
    const Record profiles = {{{"id", "abc"},
                              {"ebay_category_id", "111"},
                              {"store_category_id", "s1"},
                              {"title_text", "Delft"},
                              {"position", "After"},
                              {"description_enabled", true},
                              {"description_html", "<p>Old Delft</p>"},
                              {"map_aspect_values", {{"Colour", "Blue"}}}}};
    // The mappings spell the same fields in different ways: categoryId beside ebay_category_id and
    // category_id, padded values such as " 200 ", and an empty title_text that must not hide the
    // title of the profile. The rule that comes out has one fixed set of names with trimmed
    // values.
    const Record cfg = {
        {"folder_category_mappings",
         {mapping("Sports/Voetbal", {{"ebay_category_id", " 200 "}, {"title_text", " Football "}}),
          mapping("Nederlands/Huis/Vazen", {{"profile_ref", "PROFILE:abc"}, {"title_text", ""}}),
          mapping("Oud/Klokken", {{"categoryId", "300"}, {"storeCategoryId", "s3"}, {"position", "disable"},
                                  {"title_text", "Antique"}, {"description_enabled", "yes"}, {"description_html", "<p>x</p>"}}),
          mapping("Elders/Boeken", {{"category_id", "400"}, {"title_text", "Book"}, {"position", "after"},
                                    {"description_enabled", false}, {"map_value_codes", {{"PB", {{"specific", "Format"}, {"value", "Paperback"}}}}}}),
          mapping("Elders/Platen", {{"category_id", "500"}, {"title_text", "Record"}})}},
        {"profiles", profiles},
        {"category_rules",
         {{{"trigger", "*/speelgoed/*"}, {"category_id", "600"}, {"store_category_id", "s6"}, {"title_text", "Toy"},
           {"title_position", "End"}, {"aspect_values", {{"Type", "Toy"}}}},
          {{"trigger", "treinen"}, {"category_id", "700"}}}},
    };
    struct Case {
        const char* name;
        const char* folder;
        const char* category;
        const char* store;
        const char* title;
        const char* position;
        bool description_enabled;
        const char* description;
    };
    // Position words are lower-cased but not translated: After becomes after, End becomes end, and
    // disable stays as it is for the title step to interpret. Where no position is given the rule
    // says before, even when no mapping or category rule matched.
    const Case cases[] = {
        {"plain mapping", "C:\\Photos\\Nederlands\\Sports\\Voetbal", "200", "", "Football", "before", false, ""},
        {"mapping through a profile", "/x/Nederlands/Huis/Vazen", "111", "s1", "Delft", "after", true, "<p>Old Delft</p>"},
        {"own position word kept", "/x/Oud/Klokken", "300", "s3", "Antique", "disable", true, "<p>x</p>"},
        // Only the strict matcher's last-two rule finds these: the mapping's
        // category, store category, title text and description fill the rule.
        {"last two segments, own position", "/x/Other/Elders/Boeken", "400", "", "Book", "after", false, ""},
        {"last two segments, no position", "/x/Other/Elders/Platen", "500", "", "Record", "before", false, ""},
        {"category rule", "/x/Speelgoed/Auto", "600", "s6", "Toy", "end", false, ""},
        {"category rule without a position", "/x/treinen", "700", "", "", "before", false, ""},
        {"nothing at all", "/x/Leeg", "", "", "", "before", false, ""},
    };
    // With a RuleContext both matchers work on cfg, so the test does not depend on a settings
    // file. One context serves every case, which also shows that resolving one folder leaves
    // nothing behind for the next.
    const RuleContext ctx(cfg);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Record rule = _resolve_rule(QString::fromUtf8(c.folder), ctx);
        EXPECT_EQ(text(rule, "category_id"), c.category);
        EXPECT_EQ(text(rule, "store_category_id"), c.store);
        EXPECT_EQ(text(rule, "title_text"), c.title);
        EXPECT_EQ(text(rule, "title_position"), c.position);
        // Compared as a value, not as text: the rule must hold a real boolean, so the "yes" in the
        // Oud/Klokken mapping has to come out as true.
        EXPECT_EQ(rule["description_enabled"], c.description_enabled);
        EXPECT_EQ(text(rule, "description_html"), c.description);
    }
    // The maps of a rule are checked for three origins: through the linked profile here, from the
    // mapping that only the strict matcher finds, and from a category rule, whose aspect_values
    // appear under the name map_aspect_values.
    const Record vases = _resolve_rule("/x/Nederlands/Huis/Vazen", ctx);
    EXPECT_EQ(vases["map_aspect_values"], (Record{{"Colour", "Blue"}}));
    const Record books = _resolve_rule("/x/Other/Elders/Boeken", ctx);
    EXPECT_EQ(books["map_value_codes"]["PB"]["value"], "Paperback");
    const Record toys = _resolve_rule("/x/Speelgoed/Auto", ctx);
    EXPECT_EQ(toys["map_aspect_values"], (Record{{"Type", "Toy"}}));
}

// "ball" finds the folder only in the lenient matcher, the three-segment
// mapping only through the strict matcher's last-two rule: the strict one's
// code maps come in as a set, and only when the first gave no map at all.
TEST(ResolveRule, StrictMappingsCodeMapsOnlyWhenTheFirstGaveNone) {
    // All three maps are filled with values that differ from those of the lenient mapping, so any
    // leak from the strict mapping shows up in the comparison.
    const Record strict_maps = {{"map_aspect_values", {{"Colour", "Red"}}},
                                {"map_value_codes", {{"VE", {{"specific", "Brand"}, {"value", "Delft"}}}}},
                                {"map_value_codes_by_aspect", {{"Size", {{"L", "Large"}}}}}};
    struct Case {
        const char* name;
        Record lenient_maps;
        Record expected;
    };
    // In the first row the lenient mapping supplies Colour Blue only. The strict mapping has code
    // maps to offer, yet both stay empty, because mixing maps of two mappings would apply codes
    // meant for another folder. Maps without content are expected as empty objects, not as missing
    // keys.
    const Case cases[] = {
        {"the first gave aspect values only", {{"map_aspect_values", {{"Colour", "Blue"}}}},
         {{"map_aspect_values", {{"Colour", "Blue"}}},
          {"map_value_codes", Record::object()},
          {"map_value_codes_by_aspect", Record::object()}}},
        {"the first gave a code map only", {{"map_value_codes_by_aspect", {{"Size", {{"S", "Small"}}}}}},
         {{"map_aspect_values", Record::object()},
          {"map_value_codes", Record::object()},
          {"map_value_codes_by_aspect", {{"Size", {{"S", "Small"}}}}}}},
        {"the first gave none", Record::object(), strict_maps},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record strict = strict_maps;
        // For /x/Sports/football this key is not part of the path, so the lenient matcher passes
        // over it, but its last two segments agree and the strict matcher takes it.
        strict["folder"] = "Nederlands/Sports/football";
        const Record cfg = settings_with({mapping("ball", c.lenient_maps), strict});
        const Record rule = _resolve_rule("/x/Sports/football", RuleContext(cfg));
        for (const char* key : {"map_aspect_values", "map_value_codes", "map_value_codes_by_aspect"})
            EXPECT_EQ(rule[key], c.expected[key]) << key;
    }
}

TEST(ResolveRule, LenientPartReadsTheSettingsFileFresh) {
    // Puts the settings in a temporary place for this test, so the calls that read the file see
    // what is written next. It has to exist before write_config and stay alive until the last
    // call.
    test::TempSettings tmp;
    // The file knows a mapping the caller's copy does not (edited meanwhile).
    tmp.write_config(settings_with({mapping("Vazen", {{"ebay_category_id", "fresh"}, {"title_text", "Vase"}})}));
    // The caller's copy has no mapping for /x/Vazen, so the category fresh can only have come from
    // the file.
    const Record stale = settings_with({mapping("Other", {{"ebay_category_id", "stale"}})});
    const Record rule = _resolve_rule("/x/Vazen", stale);
    EXPECT_EQ(text(rule, "category_id"), "fresh");
    EXPECT_EQ(text(rule, "title_text"), "Vase");
    // The forms without a settings argument read the file as well, so they have to agree with the
    // call above.
    EXPECT_EQ(text(*_match_folder_mapping("/x/Vazen"), "ebay_category_id"), "fresh");
    EXPECT_EQ(text(_resolve_rule_for_folder("/x/Vazen"), "category_id"), "fresh");
}

TEST(KnownCodes, CollectedFromEverySource) {
    // Each source carries its own code, so a code missing from the result names the source that
    // was skipped. map_value_codes mixes two shapes: CF is itself a code with a specific and a
    // value, whereas under Colour the inner keys af1 and af2 are the codes. Blank codes, the loose
    // string and the entry that is no object give nothing.
    const Record cfg = {
        {"code_mappings", {{{"code", "ve3"}, {"text", "Delft"}}, {{"code", " "}}, "junk"}},
        {"global_value_codes", {{"b", {{"specific", "Colour"}, {"value", "Blue"}}}, {"skip", "not an object"}}},
        {"item_specific_rules", {{{"code", "Ir"}, {"specific", "Brand"}, {"value", "X"}}}},
        {"map_value_codes", {{"CF", {{"specific", "Size"}, {"value", "L"}}}, {"Colour", {{"af1", "Red"}, {"af2", "Green"}}}}},
        {"map_value_codes_by_aspect", {{"Material", {{"ba", "Wood"}}}}},
        {"folder_category_mappings",
         {mapping("Huis/Vazen", {{"profile_ref", "PROFILE:p"}, {"map_value_codes_by_aspect", {{"Size", {{"m1", "S"}}}}}})}},
        {"profiles", {{{"id", "p"}, {"map_value_codes", {{"P1", {{"specific", "Style"}, {"value", "Art"}}}}}}}},
        {"category_rules", {{{"trigger", "vazen"}, {"map_value_codes", {{"CR", {{"specific", "x"}, {"value", "y"}}}}}}}},
    };
    // Codes are gathered in upper case, so ve3 becomes VE3. M1 comes from the folder's mapping and
    // P1 from the profile it links to. CR is not in the set although its trigger fits this folder,
    // which also has a mapping of its own.
    QSet<QString> want{"VE3", "B", "IR", "CF", "AF1", "AF2", "BA", "M1", "P1"};
    EXPECT_EQ(_collect_known_codes_for_tokens(cfg, "/x/Huis/Vazen"), want);
    // Another folder: the folder's own maps are not there.
    want.remove("M1");
    want.remove("P1");
    // No mapping fits this folder, so just the codes from the general settings remain. This call
    // also covers the form that takes a RuleContext.
    EXPECT_EQ(_collect_known_codes_for_tokens(RuleContext(cfg), "/x/Elders"), want);
}

TEST(ComposeTitle, PositionsAndSwitch) {
    // The entries cover a position in capitals, a text with blanks around it, an entry without a
    // position, which counts as before, and a blank text that must add neither a word nor a double
    // space.
    const Record codes = {{"code_mappings",
                           {{{"code", "VE3"}, {"text", "Delft"}, {"position", "before"}},
                            {{"code", "nl"}, {"text", " Holland "}, {"position", "AFTER"}},
                            {{"code", "UK"}, {"text", "British"}},
                            {{"code", "XX"}, {"text", "  "}}}}};
    // Copies the shared codes and sets the switch on the copy, so the cases cannot influence each
    // other.
    auto cfg_with = [&](bool coding) {
        Record c = codes;
        c["title_coding_enabled"] = coding;
        return c;
    };
    struct Case {
        const char* name;
        const char* clean;
        QStringList tokens;
        Record rule;
        bool coding;
        const char* want;
    };
    // The order is folder text before, code texts before, cleaned title, folder text after, code
    // texts after; the first row gives Vintage Delft Vase Holland. The bare number 995 is dropped
    // as a price when coding is on and a code was found; without codes it stays, since it might
    // belong to the title. The last row enters with 81 characters and leaves with 89, so any
    // length limit must be applied elsewhere.
    const Case cases[] = {
        {"folder text, code before and after", "Vase", list_of({"VE3", "NL"}),
         {{"title_text", "Vintage"}, {"title_position", "before"}}, true, "Vintage Delft Vase Holland"},
        {"coding off: no code texts, price stays, folder text added", "Vase 995", list_of({"VE3", "NL"}),
         {{"title_text", "Vintage"}, {"title_position", "before"}}, false, "Vintage Vase 995"},
        {"coding on strips the price", "Vase 995", list_of({"VE3"}), Record::object(), true, "Delft Vase"},
        {"without codes the n is needed", "Vase 995", QStringList(), Record::object(), true, "Vase 995"},
        {"code compared without case, no position is before", "Vase", list_of({"uk", "xx"}), Record::object(), true,
         "British Vase"},
        {"folder text after stands before code texts after", "Vase", list_of({"NL"}),
         {{"title_text", "Antique"}, {"title_position", "suffix"}}, true, "Vase Antique Holland"},
        {"title_mode beats title_position", "Vase", QStringList(),
         {{"title_mode", "end"}, {"title_position", "before"}, {"title_text", "X"}}, true, "Vase X"},
        {"a profile's position and text", "Vase", QStringList(), {{"position", "FRONT"}, {"text", "P"}}, false, "P Vase"},
        {"title_tag as text", "Vase", QStringList(), {{"title_position", "pre"}, {"title_tag", "T"}}, false, "T Vase"},
        {"an unknown position adds nothing", "Vase", QStringList(), {{"title_position", "disable"}, {"title_text", "X"}},
         false, "Vase"},
        {"no position adds nothing", "Vase", QStringList(), {{"title_text", "X"}}, false, "Vase"},
        {"empty clean title", "", list_of({"VE3"}), {{"title_text", "Vintage"}, {"title_position", "start"}}, true,
         "Vintage Delft"},
        {"never shortened", "A title that is well over eighty characters long, as sellers sometimes write them", QStringList(),
         {{"title_text", "Vintage"}, {"title_position", "back"}}, false,
         "A title that is well over eighty characters long, as sellers sometimes write them Vintage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_compose_title(QString::fromUtf8(c.clean), c.tokens, c.rule, cfg_with(c.coding)), QString::fromUtf8(c.want));
    }
}

TEST(ItemSpecifics, Precedence) {
    struct Case {
        const char* name;
        Record rule;
        Record cfg;
        QStringList codes;
        Record want;
    };
    // Shared by the first rows: code B means Colour Red for every folder. It shows whether a
    // global code is held back by something the folder's rule already says.
    const Record global_b = {{"global_value_codes", {{"B", {{"specific", "Colour"}, {"value", "Red"}}}}}};
    // Together the rows fix the order from strongest to weakest: by-aspect map, aspect form of
    // map_value_codes, code form, fixed value, global code, item-specific rule. An empty fixed
    // value still counts as set and blocks the last two, while an empty value in a code map is
    // passed over. With codes G, R and a map listing R before G the result is Red, so the first
    // code handed in does not decide.
    const Case cases[] = {
        {"aspect-form map beats the fixed value",
         {{"map_aspect_values", {{"Colour", "Blue"}}}, {"map_value_codes", {{"Colour", {{"B", "Green"}}}}}}, global_b,
         list_of({"B"}), {{"C:Colour", "Green"}}},
        {"without the map the fixed value stays", {{"map_aspect_values", {{"Colour", "Blue"}}}}, global_b, list_of({"B"}),
         {{"C:Colour", "Blue"}}},
        {"global code when nothing is fixed", Record::object(), global_b, list_of({"b"}), {{"C:Colour", "Red"}}},
        {"code not found", Record::object(), global_b, list_of({"X"}), Record::object()},
        {"global code before item-specific rule",
         Record::object(),
         {{"global_value_codes", {{"B", {{"aspect", "Colour"}, {"value", "Red"}}}}},
          {"item_specific_rules", {{{"code", "B"}, {"specific", "Colour"}, {"value", "Pink"}},
                                   {{"code", "B"}, {"specific", "Brand"}, {"value", "Acme"}}}}},
         list_of({"B"}),
         {{"C:Colour", "Red"}, {"C:Brand", "Acme"}}},
        {"empty fixed value blocks global codes and rules",
         {{"aspect_values", {{"Colour", ""}}}},
         {{"global_value_codes", {{"B", {{"specific", "Colour"}, {"value", "Red"}}}}},
          {"item_specific_rules", {{{"code", "B"}, {"specific", "Colour"}, {"value", "Pink"}}}}},
         list_of({"B"}),
         {{"C:Colour", ""}}},
        {"code-form map replaces a fixed value",
         {{"map_aspect_values", {{"Size", "M"}}}, {"map_value_codes", {{"L", {{"specific", "Size"}, {"value", "Large"}}}}}},
         Record::object(), list_of({"L"}), {{"C:Size", "Large"}}},
        {"aspect form beats code form",
         {{"map_value_codes", {{"Size", {{"L", "XL"}}}, {"L", {{"specific", "Size"}, {"value", "Large"}}}}}},
         Record::object(), list_of({"L"}), {{"C:Size", "XL"}}},
        {"by-aspect map beats both",
         {{"map_value_codes", {{"Size", {{"L", "XL"}}}}}, {"map_value_codes_by_aspect", {{"Size", {{"l", "XXL"}}}}}},
         Record::object(), list_of({"L"}), {{"C:Size", "XXL"}}},
        {"first found code of an aspect form",
         {{"map_value_codes_by_aspect", {{"Colour", {{"R", "Red"}, {"G", "Green"}}}}}}, Record::object(),
         list_of({"G", "R"}), {{"C:Colour", "Red"}}},
        {"empty code-map value skipped",
         {{"map_value_codes_by_aspect", {{"Colour", {{"R", ""}, {"G", "Green"}}}}}}, Record::object(),
         list_of({"G", "R"}), {{"C:Colour", "Green"}}},
        {"an editor's default entry never applies",
         {{"map_value_codes", {{"Colour", {{"", "Default"}}}}}}, Record::object(), list_of({"R"}), Record::object()},
        {"prefixed names and number values",
         {{"map_aspect_values", {{"C:Colour", "Blue"}, {"Width", 12}, {"Skip", nullptr}, {"", "x"}}}}, Record::object(),
         QStringList(), {{"C:Colour", "Blue"}, {"C:Width", "12"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole record is compared, so an extra entry fails as much as a wrong one. Names must
        // carry the prefix C: exactly once, codes match without case, and a number such as 12
        // arrives as text.
        EXPECT_EQ(derive_item_specifics(c.rule, c.codes, c.cfg), c.want);
    }
}

TEST(ItemSpecifics, CompletedAndTrimmedToTheCategory) {
    // Holds one aspect the category knows, one it does not, and one whose lower-case prefix is not
    // recognised as a prefix.
    const Record rule = {{"category_id", "123"},
                         {"map_aspect_values", {{"Colour", "Blue"}, {"Material", "Wood"}, {"c:brand", "Acme"}}}};
    const QStringList aspects = list_of({"Colour", "Brand"});
    const Record got = derive_item_specifics(rule, {}, Record::object(), aspects);
    // Material is outside the category; "c:brand" becomes "C:c:brand", which
    // names no aspect either; Brand is added empty.
    EXPECT_EQ(got, (Record{{"C:Colour", "Blue"}, {"C:Brand", ""}}));

    // Without a category, or without aspect names, nothing is added or removed.
    Record no_category = rule;
    // Emptied, not removed: an empty category id has to count as no category.
    no_category["category_id"] = "";
    // Material surviving is the sign that trimming was skipped. It needs both a category and
    // aspect names, because an empty name list, as in the next check, would otherwise wipe every
    // entry.
    EXPECT_TRUE(derive_item_specifics(no_category, {}, Record::object(), aspects).contains("C:Material"));
    EXPECT_TRUE(derive_item_specifics(rule, {}, Record::object(), {}).contains("C:Material"));
}

// One aspect gives one entry, however the seller spelled its name in the maps;
// against a category the entry takes the category's spelling.
TEST(ItemSpecifics, OneEntryPerAspectWhateverItsSpelling) {
    struct Case {
        const char* name;
        Record rule;
        QStringList codes;
        QStringList aspects;  // the category's; none: no category
        Record want;
    };
    // Names are compared without case and outer blanks. With a category the entry takes that
    // spelling, so type becomes C:Type and the unused Colour is added empty. Without one, the
    // value from " colour " replaces Blue under the existing name C:Colour instead of adding a
    // second entry.
    const Case cases[] = {
        {"a trailing blank in a code map's aspect", {{"map_value_codes", {{"Type ", {{"T", "Vase"}}}}}}, list_of({"T"}),
         list_of({"Type"}), {{"C:Type", "Vase"}}},
        {"a prefixed name with a trailing blank", {{"map_aspect_values", {{"C:Type ", "Bowl"}}}}, {}, list_of({"Type"}),
         {{"C:Type", "Bowl"}}},
        {"another case than the category", {{"map_aspect_values", {{"type", "Bowl"}}}}, {}, list_of({"Type", "Colour"}),
         {{"C:Type", "Bowl"}, {"C:Colour", ""}}},
        {"precedence holds across spellings",
         {{"map_aspect_values", {{"Colour", "Blue"}}}, {"map_value_codes_by_aspect", {{" colour ", {{"B", "Green"}}}}}},
         list_of({"B"}), {}, {{"C:Colour", "Green"}}},
        {"a fixed value is not replaced by a lower step in another spelling",
         {{"map_aspect_values", {{"Colour ", "Blue"}}}}, list_of({"B"}), {}, {{"C:Colour", "Blue"}}},
    };
    // Given to every case, though it matters just where code B is passed: there COLOUR must be
    // recognised as the Colour already filled, or Red would appear as a further entry.
    const Record globals = {{"global_value_codes", {{"B", {{"specific", "COLOUR"}, {"value", "Red"}}}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record rule = c.rule;
        // A category is set only for rows that list aspects, so the other rows keep their entries
        // without being completed or trimmed.
        if (!c.aspects.isEmpty()) rule["category_id"] = "123";
        EXPECT_EQ(derive_item_specifics(rule, c.codes, globals, c.aspects), c.want);
    }
}
