/*
 * Exercises the display and editing of item specifics for two kinds of target, folder mappings and
 * profiles, both kept as JSON in one settings record. The tests parse a small record, call the
 * functions directly and compare the text, the rows or the changed record. Display runs from a
 * target through its links to an effective mapping, and from there to table rows, cell text and
 * tooltips. Edits run the other way: a change is made on the stored record, and a profile may also
 * carry a copy per site that has to keep in step. Bulk edits depend on a cache of aspect names per
 * site and category, so the fixture must be filled before they are called.
 */
#include <gtest/gtest.h>

#include "specifics/specifics_editing.h"
#include "support/fixtures.h"
#include "support/print_qt.h"
#include "support/record_text.h"

using qv::Record;
using namespace qv::specifics;

namespace {

// Sets just the name and the allowed values. An empty list means there is no restriction: the
// cases below accept "Own brand" for Brand, made without values, but reject "Bad" for Style, made
// with "Good" alone.
Aspect aspect(const char* name, QStringList values = {}) {
    Aspect a;
    a.name = name;
    a.values = std::move(values);
    return a;
}

// A cache of its own over a throw-away settings folder.
class CacheTest : public ::testing::Test {
protected:
    // Declared before the cache on purpose: members are built in order and destroyed in reverse,
    // so the temporary settings exist for the whole life of the cache.
    qv::test::TempSettings settings;
    AspectsCache cache;
    // Stores the names in raw form, an array of objects with a localizedAspectName field, without
    // tidying them. A test can therefore pass " Brand " and check that the lookup copes with the
    // spaces.
    void cached(const char* site, const char* category, std::initializer_list<const char*> names) {
        Record raw = Record::array();
        for (const char* n : names) raw.push_back({{"localizedAspectName", n}});
        cache.set(site, category, raw);
    }
};

// The result points into the caller's vector, so keep the rows in a named variable while using it.
// Names are compared exactly, the first match wins, and null means there is no such row.
const AspectRow* row_named(const std::vector<AspectRow>& rows, const QString& name) {
    for (const auto& r : rows) {
        if (r.aspect == name) return &r;
    }
    return nullptr;
}

}  // namespace

// ---- the tree ------------------------------------------------------------------------

TEST(SpecificsTree, WhichMappingsTheTreeShows) {
    struct Case {
        const char* mapping;
        QStringList parts;  // empty: not shown
    };
    // A mapping is shown when it has a folder that is not blank plus either a category id of its
    // own or a profile link. Ids given just per site, as in the third case, do not count. The last
    // case has a numeric id, which is accepted, and "/a//b/" loses its empty parts to become "a"
    // and "b".
    const Case cases[] = {
        {R"({"folder": "Men\\Shoes", "ebay_category_id": "5"})", {"Men", "Shoes"}},
        {R"({"folder": "Vases", "profile_ref": "PROFILE:p1"})", {"Vases"}},
        {R"({"folder": "Vases", "category_ids": {"NL": {"id": "5"}}})", {}},
        {R"({"folder": "  ", "ebay_category_id": "5"})", {}},
        {R"({"folder": "Vases", "ebay_category_id": "  "})", {}},
        {R"({"folder": "/a//b/", "ebay_category_id": 5})", {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mapping);
        const auto parts = tree_parts(J(c.mapping));
        // A mapping that is not shown yields no value, which value_or turns into the empty list
        // used in the table.
        EXPECT_EQ(parts.value_or(QStringList{}), c.parts);
    }
    // The text comes from profile_name when there is no name, and a blank name falls through to
    // the id passed as second argument.
    EXPECT_EQ(profile_node_text(J(R"({"profile_name": "Old"})"), "p1"), "Old");
    EXPECT_EQ(profile_node_text(J(R"({"name": "  "})"), "p1"), "p1");
}

TEST(SpecificsTree, PreselectionMatchesWholePathParts) {
    // The order matters, since the expected results are indexes into this list. "Men/Snowshoes"
    // stands before "Women/Shoes" so that a plain substring search for "shoes" would stop at 0
    // instead of 2.
    const std::vector<Record> targets = {
        J(R"({"folder": "Men/Snowshoes", "ebay_category_id": "5"})"),
        J(R"({"folder": "Clubs\\Ajax", "ebay_category_id": "5"})"),
        J(R"({"folder": "Women/Shoes", "ebay_category_id": "7"})"),
        _wrap_profile_for_ui(J(R"({"name": "Vases", "ebay_category_id": "9"})"), "p1"),
        _wrap_profile_for_ui(J(R"({})"), "p2"),
    };
    struct Case {
        std::optional<QString> folder;
        std::optional<QString> category;
        int index;
    };
    // The folder is tried first, either as a full path or as its last part, ignoring case, slash
    // direction and outer spaces. The category is used when the folder gives no match: "nowhere"
    // with " 9 " ends at 3. "hoes" is no whole part of a path, so it gives the same index as
    // asking for nothing, which is 4, the last of these five.
    const Case cases[] = {
        {QString("shoes"), std::nullopt, 2},  // not the Snowshoes that comes first
        {QString("clubs/AJAX "), std::nullopt, 1},
        {QString("AJAX"), std::nullopt, 1},
        {QString("PROFILE:p1"), std::nullopt, 3},
        {QString("profile:P1"), std::nullopt, 3},
        {QString("nowhere"), QString(" 9 "), 3},
        {std::nullopt, QString("5"), 0},
        {std::nullopt, std::nullopt, 4},
        {QString("  "), QString("7"), 2},  // an empty folder asks for no folder
        {QString("hoes"), std::nullopt, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.value_or("-").toStdString());
        EXPECT_EQ(preselected_index(targets, c.folder, c.category), c.index);
    }
    // With no targets there is nothing to fall back on, and -1 says so.
    EXPECT_EQ(preselected_index({}, std::nullopt, std::nullopt), -1);
}

TEST(SpecificsTree, SignatureFollowsKeysCategoriesAndSitesOnly) {
    // The second profile has no id and so yields no entry, which is why two entries are expected
    // from three records.
    const Record cfg = J(R"({"folder_category_mappings": [{"folder": "A\\B", "ebay_category_id": "5", "site": "nl"}],
                             "profiles": [{"id": "P1", "name": "Vases", "category_id": "9"}, {"name": "no id"}]})");
    const QStringList sig = _calc_mappings_sig(cfg);
    ASSERT_EQ(sig.size(), 2);
    // An entry joins key, category and site with the control character 0x1f, which keeps the
    // fields apart even if a folder name contains ordinary punctuation. Folder "A\B" with site
    // "nl" becomes a/b, 5 and NL.
    EXPECT_EQ(sig[0], QString("a/b") + QChar(0x1f) + "5" + QChar(0x1f) + "NL");
    // This profile has no site, yet the separator after the category stays, so an entry has three
    // fields whether or not the last is empty.
    EXPECT_EQ(sig[1], QString("profile:p1") + QChar(0x1f) + "9" + QChar(0x1f));

    // A new name, a link or a changed value must leave the signature equal, so comparing
    // signatures does not report a difference after an ordinary edit of values.
    Record renamed = cfg;
    renamed["profiles"][0]["name"] = "Jars";
    renamed["folder_category_mappings"][0]["profile_ref"] = "PROFILE:P1";
    renamed["folder_category_mappings"][0]["map_aspect_values"] = {{"Brand", "x"}};
    EXPECT_EQ(_calc_mappings_sig(renamed), sig);
    Record moved = cfg;
    moved["folder_category_mappings"][0]["site"] = "DE";
    EXPECT_NE(_calc_mappings_sig(moved), sig);
    // In the keyed container the key stands in for a missing id.
    EXPECT_TRUE(_calc_mappings_sig(J(R"({"profiles": {"k": {}}})"))[0].startsWith("profile:k"));
}

// ---- the aspects table --------------------------------------------------------------------

TEST(AspectsTable, SourcesOfEveryRow) {
    // Linked takes values from profile p1, Based takes them from the folder Plain, and Plain has
    // no link. Brand and Size occur in both Linked and the profile, to show which side wins, while
    // Colour and Fit come from the profile alone.
    const Record cfg = J(R"({
        "folder_category_mappings": [
            {"folder": "Linked", "profile_ref": "PROFILE:p1",
             "map_aspect_values": {"Brand": "Own brand", "Material": "Wol"},
             "map_value_codes": {"Size": {"S": "Small"}}},
            {"folder": "Based", "profile_ref": "FOLDER:Plain"},
            {"folder": "Plain", "ebay_category_id": "5", "map_aspect_values": {"Colour": "Blue", "Style": "Bad"},
             "map_value_codes": {"Pattern": "Striped"}}
        ],
        "profiles": [{"id": "p1", "name": "Vases", "map_aspect_values": {"Brand": "Nike", "Colour": "Red", "Extra": "x"},
                      "map_value_codes": {"Size": {"M": "Medium"}, "Fit": {"R": "Regular"}}}]
    })");
    // Material and Style have allowed values that exclude what the settings hold, "Wol" and "Bad".
    // Extra is left out of this list so that it turns up as an imported row.
    const std::vector<Aspect> aspects = {aspect("Brand"), aspect("Colour"), aspect("Size"), aspect("Fit"),
                                         aspect("Material", {"Leer"}), aspect("Pattern"), aspect("Style", {"Good"}),
                                         aspect("Empty")};
    struct Case {
        int target;  // index of the mapping, -1 for the profile
        const char* aspect;
        const char* value;
        const char* source;
        RowTag tag;
    };
    // The source text depends on the target: a linked mapping tells Folder from Profile or Base
    // folder, while an unlinked one says Global or Title codes. For target 0, Size shows "[S]"
    // without the profile's M, because the folder's codes replace the inherited ones for that
    // aspect. Pattern is stored as plain text and so appears as a default. A rejected value leaves
    // the source empty on the unlinked Plain, unlike on Linked.
    const Case cases[] = {
        {0, "Brand", "Own brand", "Folder", RowTag::None},
        {0, "Colour", "Red", "Profile", RowTag::None},
        {0, "Size", "[S]", "Codes (Folder)", RowTag::TitleCoded},
        {0, "Fit", "[R]", "Codes (Profile)", RowTag::TitleCoded},
        {0, "Material", "", "Folder", RowTag::None},  // not allowed: empty value, the source still says where
        {0, "Empty", "", "", RowTag::None},
        {0, "Extra", "x", "Global (imported)", RowTag::ImportedExtra},
        {1, "Colour", "Blue", "Base folder", RowTag::None},
        {1, "Pattern", "default=Striped", "Codes (Base folder)", RowTag::TitleCoded},
        {2, "Colour", "Blue", "Global", RowTag::None},
        {2, "Style", "", "", RowTag::None},
        {2, "Pattern", "default=Striped", "Title codes", RowTag::TitleCoded},
        {-1, "Brand", "Nike", "Profile", RowTag::None},
        {-1, "Size", "[M]", "Title codes", RowTag::TitleCoded},
        {-1, "Extra", "x", "Profile (imported)", RowTag::ImportedExtra},
        {-1, "Empty", "", "", RowTag::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.target) + " " + c.aspect);
        // The mapping index goes straight into the list, but a profile has to be wrapped first,
        // which gives it the folder key that marks it as a profile.
        const Record target = c.target >= 0 ? cfg["folder_category_mappings"][c.target]
                                            : _wrap_profile_for_ui(cfg["profiles"][0], "p1");
        const auto rows = aspect_rows(aspects, _effective_mapping_for_display(target, cfg));
        const AspectRow* row = row_named(rows, c.aspect);
        // Stops the test here, since the checks below dereference the pointer.
        ASSERT_TRUE(row);
        EXPECT_EQ(row->value, c.value);
        EXPECT_EQ(row->source, c.source);
        EXPECT_EQ(row->tag, c.tag);
    }
    // Extra rows come after all aspects.
    const auto rows = aspect_rows(aspects, _effective_mapping_for_display(cfg["folder_category_mappings"][0], cfg));
    // Eight aspects plus one: of the names in the merged values, Extra is the one that the aspect
    // list lacks.
    ASSERT_EQ(rows.size(), aspects.size() + 1);
    EXPECT_EQ(rows.back().aspect, "Extra");
}

TEST(AspectsTable, CodedCellTextAndTooltip) {
    // The codes are stored as b, A and * to show that the cell does not follow stored order:
    // letters are sorted ignoring case, then comes the default, then the fixed value.
    const Record plain = J(R"({"folder": "P", "map_value_codes": {"Colour": {"b": "Blue", "A": "Red", "*": "Any"}},
                               "map_aspect_values": {"Colour": "Grey"}})");
    EXPECT_EQ(_format_titlecoded_value("Colour", plain), QString("[A] or [b] \u00b7 default=Any \u00b7 value=Grey"));
    // A bare text instead of a code map is trimmed and counts as the default, with no letters to
    // list.
    EXPECT_EQ(_format_titlecoded_value("Colour", J(R"({"map_value_codes": {"Colour": " Red "}})")), "default=Red");

    // The mapping can also serve as the settings record here, because it has no link to look up.
    const auto eff = _effective_mapping_for_display(plain, plain);
    // The tooltip lists the default among the codes, as stored.
    EXPECT_EQ(tooltip_text("Colour", eff), "Title code: [*] or [A] or [b]");

    // Size and Brand come from the profile and should be marked as inherited, while Own belongs to
    // the folder and should not. The text "S|M, L" splits into three codes, which the tooltip then
    // sorts to L, M, S.
    const Record cfg = J(R"({"folder_category_mappings": [
            {"folder": "L", "profile_ref": "PROFILE:p1", "map_aspect_values": {"Own": " mine "}}],
        "profiles": [{"id": "p1", "map_aspect_values": {"Brand": "Nike"}, "map_value_codes": {"Size": "S|M, L"}}]})");
    const auto linked = _effective_mapping_for_display(cfg["folder_category_mappings"][0], cfg);
    EXPECT_EQ(tooltip_text("Size", linked), "Title code: [L] or [M] or [S] (inherited)");
    EXPECT_EQ(tooltip_text("Brand", linked), "Value: Nike (inherited)");
    EXPECT_EQ(tooltip_text("Own", linked), "Value: mine");
    // An aspect with neither codes nor a value gets no tooltip at all.
    EXPECT_EQ(tooltip_text("None", linked), "");
}

TEST(AspectsTable, CodeTokensOfEveryStoredForm) {
    struct Case {
        const char* raw;
        QStringList tokens;
    };
    // Text is split at bars, commas, semicolons, slashes and spaces, but "||" leaves no parts and
    // is returned whole. An object with a usable "code" or "name" field gives that value;
    // otherwise its keys that are not blank are the tokens. In the list case "value" is blank, so
    // that object contributes its keys "value" and "Q", the number 7 becomes text and null is
    // dropped.
    const Case cases[] = {
        {R"(null)", {}},
        {R"("A|B , C;D/E  F")", {"A", "B", "C", "D", "E", "F"}},
        {R"("  ")", {}},
        {R"("||")", {"||"}},
        {R"({"code": " X "})", {"X"}},
        {R"({"A": "Red", " ": "x", "__DEFAULT__": "y"})", {"A", "__DEFAULT__"}},
        {R"(["A", {"name": "B"}, {"value": " ", "Q": 1}, 7, null])", {"A", "B", "value", "Q", "7"}},
        {R"(12)", {"12"}},
    };
    for (const auto& c : cases) EXPECT_EQ(_code_tokens_from_raw(J(c.raw)), c.tokens) << c.raw;
}

TEST(AspectsTable, ValueBoxShowsOnlyTheTargetsOwnAllowedValue) {
    const Aspect sizes = aspect("Size", {"S", "M"});
    // The allowed values are matched ignoring case, but the box shows the stored spelling, "m",
    // not the "M" of the list.
    EXPECT_EQ(editor_text("Size", J(R"({"map_aspect_values": {"Size": "m"}})"), &sizes), "m");
    EXPECT_EQ(editor_text("Size", J(R"({"map_aspect_values": {"Size": "XL"}})"), &sizes), "");
    // The mere presence of a code entry for the aspect, even an empty one, keeps the fixed value
    // out of the box although "M" is allowed.
    EXPECT_EQ(editor_text("Size", J(R"({"map_aspect_values": {"Size": "M"}, "map_value_codes": {"Size": {}}})"), &sizes),
              "");
    // Without an aspect there is no list of allowed values to check against, so the stored value
    // is shown as it is.
    EXPECT_EQ(editor_text("Extra", J(R"({"map_aspect_values": {"Extra": "x"}})"), nullptr), "x");
}

// ---- edits ------------------------------------------------------------------------

TEST_F(CacheTest, BulkSetReachesOnlyTargetsThatHaveTheAspect) {
    // Only category 30 on NL is known to have Brand. Any other target must already hold the aspect
    // itself to qualify.
    cached("NL", "30", {"Brand"});
    // HasValue qualifies by its own Brand although category 10 is not cached, and Cached qualifies
    // through the cache. NoCategory fails despite its Brand, NeverLoaded has neither a value nor a
    // cached list, and NotSelected would qualify but is missing from the selection. The profile
    // gets category 30 from its NL entry.
    Record cfg = J(R"({"site": "NL", "folder_category_mappings": [
            {"folder": "HasValue", "ebay_category_id": "10", "map_aspect_values": {"Brand": "Old"}},
            {"folder": "Cached", "ebay_category_id": "30"},
            {"folder": "NoCategory", "map_aspect_values": {"Brand": "Old"}},
            {"folder": "NeverLoaded", "ebay_category_id": "40"},
            {"folder": "NotSelected", "ebay_category_id": "30"}],
        "profiles": [{"id": "p1", "category_ids": {"NL": {"id": "30"}},
                      "item_specifics_by_site": {"NL": {"map_aspect_values": {"Brand": "Stale"}}, "DE": {"x": 1}}}]})");
    // The selection holds normalised keys, in lower case, with "profile:" before a profile id.
    const QSet<QString> bulk{"hasvalue", "cached", "nocategory", "neverloaded", "profile:p1"};
    // The site is given as "nl" on purpose: it has to reach both the NL cache entry and the NL
    // snapshot.
    ASSERT_TRUE(apply_value_to_targets(cfg, bulk, "Brand", "Nike", false, QString("nl"), cache));
    const auto& maps = cfg["folder_category_mappings"];
    EXPECT_EQ(maps[0]["map_aspect_values"]["Brand"], "Nike");
    EXPECT_EQ(maps[1]["map_aspect_values"]["Brand"], "Nike");
    EXPECT_EQ(maps[2]["map_aspect_values"]["Brand"], "Old");
    EXPECT_FALSE(maps[3].contains("map_aspect_values"));
    EXPECT_FALSE(maps[4].contains("map_aspect_values"));
    // The manager reads the active site's snapshot over the profile's own maps.
    const Record& p = cfg["profiles"][0];
    EXPECT_EQ(p["map_aspect_values"]["Brand"], "Nike");
    EXPECT_EQ(p["item_specifics_by_site"]["NL"]["map_aspect_values"]["Brand"], "Nike");
    // The snapshot of a site that is not active must come through the bulk edit unchanged.
    EXPECT_EQ(p["item_specifics_by_site"]["DE"], J(R"({"x": 1})"));

    // The same call with the flag set removes the aspect. Brand was the only value in the NL
    // snapshot, so its value map goes too instead of staying behind empty.
    ASSERT_TRUE(apply_value_to_targets(cfg, bulk, "Brand", "", true, QString("NL"), cache));
    EXPECT_FALSE(cfg["folder_category_mappings"][0]["map_aspect_values"].contains("Brand"));
    EXPECT_FALSE(cfg["profiles"][0]["item_specifics_by_site"]["NL"].contains("map_aspect_values"));
    EXPECT_FALSE(apply_value_to_targets(cfg, bulk, "Brand", "", true, QString("NL"), cache));  // nothing left
    // An empty selection or an empty aspect name changes nothing, and the result reports that.
    EXPECT_FALSE(apply_value_to_targets(cfg, {}, "Brand", "X", false, std::nullopt, cache));
    EXPECT_FALSE(apply_value_to_targets(cfg, bulk, "", "X", false, std::nullopt, cache));
}

TEST_F(CacheTest, BulkSetWithoutActiveSiteLeavesSnapshotsAlone) {
    cached("NL", "30", {"Brand"});
    // Neither the call, the profile nor the settings name a site, yet the aspect is found under
    // NL, the final default of target_site. That default serves to find the aspect but does not
    // make the NL snapshot active, so "Stale" has to survive.
    Record cfg = J(R"({"profiles": {"p1": {"ebay_category_id": "30",
                      "item_specifics_by_site": {"NL": {"map_aspect_values": {"Brand": "Stale"}}}}}})");
    ASSERT_TRUE(apply_value_to_targets(cfg, {"profile:p1"}, "Brand", "Nike", false, std::nullopt, cache));
    EXPECT_EQ(cfg["profiles"]["p1"]["map_aspect_values"]["Brand"], "Nike");
    EXPECT_EQ(cfg["profiles"]["p1"]["item_specifics_by_site"]["NL"]["map_aspect_values"]["Brand"], "Stale");
}

TEST_F(CacheTest, BulkEditTestNeedsACategoryAndTheAspect) {
    cached("NL", "30", {" Brand "});
    // Base holds Colour with an empty value, to show that the key alone passes the aspect on to a
    // linked mapping.
    const Record cfg = J(R"({"folder_category_mappings": [{"folder": "Base", "map_aspect_values": {"Colour": ""}}]})");
    struct Case {
        const char* target;
        const char* aspect;
        bool passes;
    };
    // Two things are needed: a category, and the aspect either in the effective mapping or in the
    // cached list for the site. Category 40 is not cached, so the first case passes by its own
    // empty Colour and the linked one by Base's. Site "nl" finds the NL entry, while "DE" has none
    // for category 30. An empty aspect name fails even where the category is cached.
    const Case cases[] = {
        {R"({"folder": "A", "ebay_category_id": "40", "map_aspect_values": {"Colour": ""}})", "Colour", true},
        {R"({"folder": "A", "map_aspect_values": {"Colour": "Red"}})", "Colour", false},
        {R"({"folder": "A", "ebay_category_id": "30"})", "Brand", true},
        {R"({"folder": "A", "ebay_category_id": "30", "site": "nl"})", "Brand", true},
        {R"({"folder": "A", "ebay_category_id": "30", "site": "DE"})", "Brand", false},
        {R"({"folder": "A", "ebay_category_id": "40", "profile_ref": "FOLDER:Base"})", "Colour", true},
        {R"({"folder": "A", "ebay_category_id": "30"})", "", false},
        {R"({})", "Brand", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(_mapping_has_aspect(J(c.target), c.aspect, cfg, std::nullopt, cache), c.passes);
    }
}

TEST_F(CacheTest, CodesAreCopiedToTheOtherSelectedTargetsButNeverTakenBack) {
    cached("NL", "30", {"Size"});
    // Other already has codes, to tell replacing from merging, and category 99 is not cached, so
    // Unknown must be skipped. The profile's snapshot is there to show that it stays untouched
    // when no site is active.
    Record cfg = J(R"({"folder_category_mappings": [
            {"folder": "Edited", "ebay_category_id": "30", "map_value_codes": {"Size": {"S": "Small"}}},
            {"folder": "Other", "ebay_category_id": "30", "map_value_codes": {"Size": {"X": "Old"}}},
            {"folder": "Unknown", "ebay_category_id": "99"}],
        "profiles": [{"id": "p1", "ebay_category_id": "30", "item_specifics_by_site": {"NL": {"a": 1}}}]})");
    const QSet<QString> bulk{"edited", "other", "unknown", "profile:p1"};
    // The source, "edited", is itself part of the selection, as it would be when a code is edited
    // while several targets are selected.
    ASSERT_TRUE(copy_codes_to_targets(cfg, "edited", bulk, "Size", std::nullopt, cache));
    // The whole code map for Size is replaced: X is gone, not kept beside S.
    EXPECT_EQ(cfg["folder_category_mappings"][1]["map_value_codes"]["Size"], J(R"({"S": "Small"})"));
    EXPECT_FALSE(cfg["folder_category_mappings"][2].contains("map_value_codes"));
    EXPECT_EQ(cfg["profiles"][0]["map_value_codes"]["Size"], J(R"({"S": "Small"})"));
    EXPECT_EQ(cfg["profiles"][0]["item_specifics_by_site"], J(R"({"NL": {"a": 1}})"));

    // The last code deleted: the others keep what was copied to them.
    Record& edited = cfg["folder_category_mappings"][0];
    ASSERT_TRUE(delete_code(edited, "Size", "S"));
    // With S deleted the source has no codes left for Size. Copying that state would wipe the
    // codes of the others, so the call does nothing and returns false.
    EXPECT_FALSE(copy_codes_to_targets(cfg, "edited", bulk, "Size", std::nullopt, cache));
    EXPECT_EQ(cfg["folder_category_mappings"][1]["map_value_codes"]["Size"], J(R"({"S": "Small"})"));
}

TEST(SpecificsEdits, ClearAndCodeNormalisationTouchOnlyTheTarget) {
    Record t = J(R"({"folder": "A", "map_aspect_values": {"Brand": "x", "Colour": "y"},
                     "map_value_codes": {"Size": " M "}})");
    // Names that are not present are skipped. The result is true if at least one value was
    // removed, so Brand alone decides it here and the second call returns false.
    EXPECT_TRUE(clear_own_values(t, {"Brand", "Nope"}));
    EXPECT_FALSE(clear_own_values(t, {"Brand"}));
    EXPECT_EQ(t["map_aspect_values"], J(R"({"Colour": "y"})"));

    // Size is stored as text and becomes a default entry, trimmed. Colour has no codes yet and
    // gets an empty map, so this call can add an entry that was not there before.
    normalize_codes_in_place(t, "Size");
    normalize_codes_in_place(t, "Colour");
    EXPECT_EQ(t["map_value_codes"], J(R"({"Size": {"__DEFAULT__": "M"}, "Colour": {}})"));
    // An empty code map is no code: the fixed value still shows, the value box stays empty.
    const auto rows = aspect_rows({aspect("Colour")}, _effective_mapping_for_display(t, t));
    EXPECT_EQ(rows[0].value, "y");
    EXPECT_EQ(rows[0].tag, RowTag::None);
    // No aspect is passed, so no list of allowed values can reject "y"; the box is empty because
    // of the empty code map alone.
    EXPECT_EQ(editor_text("Colour", t, nullptr), "");
}

TEST(SpecificsEdits, WritingTargetsBack) {
    Record cfg = J(R"({"folder_category_mappings": [{"folder": "Men\\Shoes", "site": "NL"}],
                       "profiles": {"p1": {"name": "Vases", "item_specifics_by_site": {"DE": {"k": 1}, "NL": {"old": 1}}}}})");
    // Builds the change function that persist_target calls with the stored record. Returning true
    // means the record was changed and is to be stored, while false leads to Unchanged.
    auto set_site = [](const char* site) {
        return [site](Record& t) {
            t["site"] = site;
            return true;
        };
    };
    // Stands for the copy that a window holds: another spelling of the path, an outdated site and
    // fields used for display only. It serves to find the stored record, and none of its own
    // values, such as "FR", may end up there.
    const Record mapping = J(R"({"folder": "men/shoes", "site": "FR", "_x": 1, "folder_label": "Shoes"})");
    EXPECT_EQ(persist_target(cfg, mapping, std::nullopt, set_site("DE")), PersistResult::Stored);
    EXPECT_EQ(cfg["folder_category_mappings"][0], J(R"({"folder": "Men\\Shoes", "site": "DE"})"))
        << "only what the change changes, on the stored record";
    EXPECT_EQ(persist_target(cfg, mapping, std::nullopt, [](Record&) { return false; }), PersistResult::Unchanged);

    // A mapping that is no longer stored must not be added again, so the size checked below stays
    // 1.
    EXPECT_EQ(persist_target(cfg, J(R"({"folder": "Gone", "site": "DE"})"), std::nullopt, set_site("DE")),
              PersistResult::FolderGone);
    EXPECT_EQ(cfg["folder_category_mappings"].size(), 1u);
    // The prefix makes this a profile target, but only a space follows it, so there is no id to
    // look up.
    EXPECT_EQ(persist_target(cfg, J(R"({"folder": "PROFILE: "})"), QString("NL"), set_site("DE")),
              PersistResult::NoProfileId);

    const Record profile = _wrap_profile_for_ui(cfg["profiles"]["p1"], "p1");
    // Site "uk" ends up as the snapshot key "UK". The change edits the profile's own maps, and the
    // snapshot for that site is then filled from them.
    EXPECT_EQ(persist_target(cfg, profile, QString("uk"),
                             [](Record& t) {
                                 t["map_aspect_values"] = {{"Brand", "Nike"}};
                                 // An empty code map for an aspect is kept in the snapshot too,
                                 // because it has a meaning of its own: it keeps the value box
                                 // empty.
                                 t["map_value_codes"] = {{"Size", Record::object()}};
                                 return true;
                             }),
              PersistResult::Stored);
    const Record& stored = cfg["profiles"]["p1"];
    // The folder key exists only on the wrapped form and must be stripped before storing.
    EXPECT_FALSE(stored.contains("folder"));
    EXPECT_EQ(stored["name"], "Vases");
    EXPECT_EQ(stored["item_specifics_by_site"]["UK"],
              J(R"({"map_aspect_values": {"Brand": "Nike"}, "map_value_codes": {"Size": {}}})"));
    EXPECT_EQ(stored["item_specifics_by_site"]["NL"], J(R"({"old": 1})"));

}

TEST(SpecificsEdits, AProfileDeletedMeanwhileIsNotBroughtBack) {
    // The window's copy of a deleted profile holds all its old values and
    // its site snapshot: writing it back would undo the deletion.
    const Record shown = _wrap_profile_for_ui(
        J(R"({"name": "Vases", "map_aspect_values": {"Merk": "Zara"}, "item_specifics_by_site": {"NL": {"old": 1}}})"),
        "p1");
    // The profile can be missing in four ways: from a keyed container, from a list, from an empty
    // container, or because there is no container. The last one matters because
    // _upsert_profile_in_cfg would create a list there.
    const char* const files[] = {
        R"({"profiles": {"p2": {"name": "Other"}}})",
        R"({"profiles": [{"id": "p2", "name": "Other"}]})",
        R"({"profiles": {}})",
        R"({"site": "NL"})",
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        Record cfg = J(file);
        const Record before = cfg;
        bool changed = false;
        // The flag records whether the change function ran at all. With no stored profile to hand
        // over, it must not be called.
        const PersistResult result = persist_target(cfg, shown, QString("NL"), [&](Record& t) {
            set_code(t, "Maat", "S", "Small");
            return changed = true;
        });
        EXPECT_EQ(result, PersistResult::ProfileGone);
        EXPECT_FALSE(changed) << "nothing to change";
        EXPECT_EQ(cfg, before);
    }
}

// Targets chosen for a change are named as the tree showed them; those the
// file no longer holds when the change lands are the ones told, in the order
// chosen, whatever form the profiles container has.
TEST(SpecificsEdits, ChosenTargetsGoneMeanwhileAreNamed) {
    // Key and display name are taken at the moment of choosing, because a deleted target can no
    // longer be asked for its name.
    const std::vector<ChosenTarget> chosen = {
        chosen_target(J(R"({"folder": "Men\\Snowshoes", "ebay_category_id": "1"})")),
        chosen_target(_wrap_profile_for_ui(J(R"({"name": "Vases"})"), "p1")),
        chosen_target(_wrap_profile_for_ui(J(R"({})"), "p2")),
        chosen_target(J(R"({"folder": "Loose"})")),
    };
    EXPECT_EQ(chosen[0].name, "Men\\Snowshoes");
    EXPECT_EQ(chosen[1].name, "Vases");
    EXPECT_EQ(chosen[2].name, "p2") << "a profile without a name shows its id";
    struct Case {
        const char* file;
        QStringList gone;
    };
    // In the first case "men/snowshoes" still counts as "Men\Snowshoes", and the profiles are
    // found by key. In the second the list holds just p2, so the first two chosen are gone. In the
    // third the profiles are a text and there are no mappings, so none of the four is found.
    const Case cases[] = {
        {R"({"folder_category_mappings": [{"folder": "men/snowshoes"}, {"folder": "Loose"}],
             "profiles": {"p1": {}, "p2": {}}})",
         {}},
        {R"({"folder_category_mappings": [{"folder": "Loose"}], "profiles": [{"id": "p2"}]})",
         {"Men\\Snowshoes", "Vases"}},
        {R"({"profiles": "broken"})", {"Men\\Snowshoes", "Vases", "p2", "Loose"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(chosen_targets_gone(J(c.file), chosen), c.gone);
    }
    EXPECT_EQ(gone_targets_notice("The value", {}), "");
    EXPECT_EQ(gone_targets_notice("The value", {"Loose"}), "The value was not applied to \"Loose\": it was deleted meanwhile.");
    // At most three names are written out and the rest is counted: five targets give A, B and C,
    // and 5 - 3 = 2 more.
    EXPECT_EQ(gone_targets_notice("Copying the codes", {"A", "B", "C", "D", "E"}),
              "Copying the codes was not applied to 5 targets deleted meanwhile: \"A\", \"B\", \"C\" and 2 more.");
}

TEST(SpecificsEdits, TheSiteSnapshotFollowsTheProfileToEmpty) {
    // The manager reads the active site's snapshot over the profile's own
    // maps: a value cleared from the profile must leave the snapshot too.
    Record cfg = J(R"({"profiles": [{"id": "p1", "map_aspect_values": {"Merk": "Zara"},
                       "item_specifics_by_site": {"NL": {"map_aspect_values": {"Merk": "Zara"}}, "DE": {"k": 1}}}]})");
    const Record shown = _wrap_profile_for_ui(cfg["profiles"][0], "p1");
    ASSERT_EQ(persist_target(cfg, shown, QString("NL"), [](Record& t) { return clear_own_values(t, {"Merk"}); }),
              PersistResult::Stored);
    const Record& p = cfg["profiles"][0];
    // The two places end differently: the profile keeps an empty value map, while the NL snapshot
    // has nothing left to hold and is removed as a whole.
    EXPECT_EQ(p["map_aspect_values"], Record::object());
    EXPECT_FALSE(p["item_specifics_by_site"].contains("NL"));
    EXPECT_EQ(p["item_specifics_by_site"]["DE"], J(R"({"k": 1})"));
}

// ---- the code map dialog ---------------------------------------------------------------

TEST(CodeMapDialogRules, CodesAreOneOrTwoLettersOfAnyAlphabet) {
    struct Case {
        const char* typed;
        std::optional<QString> code;
    };
    // Input is trimmed and changed to upper case before it is accepted. Length counts characters,
    // not bytes: "жк" is two letters but four bytes in UTF-8. A single digit or sign refuses the
    // whole input, as "a1" and "A-" show, and blank input gives no code.
    const Case cases[] = {
        {" ab ", QString("AB")}, {"x", QString("X")},  {"é", QString("É")}, {"жк", QString("ЖК")},
        {"ABC", std::nullopt},   {"1", std::nullopt},  {"", std::nullopt}, {"  ", std::nullopt},
        {"A-", std::nullopt},    {"a1", std::nullopt}, {"_", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(validate_code(QString::fromUtf8(c.typed)), c.code) << c.typed;
}

TEST(CodeMapDialogRules, RowsAddUpdateAndDelete) {
    // The default is stored first and b before A, so the expected row order can only come from
    // sorting.
    Record t = J(R"({"folder": "A", "map_value_codes": {"Colour": {"__DEFAULT__": "Any", "b": "Blue", "A": "Red"}}})");
    auto rows = code_rows(t, "Colour");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].first, "A");
    EXPECT_EQ(rows[1].first, "b");
    EXPECT_EQ(rows[2].first, "__DEFAULT__");  // the default comes after every letter code

    // The same call replaces the value of a code that exists and creates the aspect's map when
    // there is none, as for Size.
    set_code(t, "Colour", "A", "Rood");
    set_code(t, "Size", "S", "Small");
    EXPECT_EQ(t["map_value_codes"]["Colour"]["A"], "Rood");
    EXPECT_EQ(t["map_value_codes"]["Size"], J(R"({"S": "Small"})"));
    // A text is turned into a map before the code is added. Otherwise "Slim" would be lost as soon
    // as the first letter code is set.
    Record text_form = J(R"({"map_value_codes": {"Fit": " Slim "}})");
    set_code(text_form, "Fit", "R", "Regular");
    EXPECT_EQ(text_form["map_value_codes"]["Fit"], J(R"({"__DEFAULT__": "Slim", "R": "Regular"})"));

    // The default can be deleted like any letter code. The result tells whether something was
    // removed, so a repeat and an unknown aspect both give false.
    EXPECT_TRUE(delete_code(t, "Colour", "__DEFAULT__"));
    EXPECT_FALSE(delete_code(t, "Colour", "__DEFAULT__"));
    EXPECT_FALSE(delete_code(t, "Nope", "A"));
    // Three rows less the default leaves A and b. The code added for Size belongs to another
    // aspect and does not count.
    EXPECT_EQ(code_rows(t, "Colour").size(), 2u);
}
