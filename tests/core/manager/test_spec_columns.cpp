// The bucket's item-specific columns, the specifics preview and the parent
// specifics of a variation listing.

#include <gtest/gtest.h>

#include "manager/spec_columns.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::manager;

namespace {

// The list is built to separate the rules: Size comes before Brand, so the order of required
// columns can't be the record's own. Colour holds a case duplicate, a blank and unsorted values.
// Material is neither required, mapped nor carried by an item, so it needs show_all to appear.
const Record kAspects = Record::parse(R"([
    {"name": "Size", "required": true, "values": ["S", "M"]},
    {"name": "Colour", "values": ["red", "Blue", "blue", " ", "apple"]},
    {"name": "Brand", "required": true},
    {"name": "era", "values": ["1970s"]},
    {"name": "Material"}
])");

QStringList columns(const SpecColumns& c) {
    QStringList keys;
    // A column's place is in its id (sp0, sp1, and so on), so the order is read by counting ids
    // up, not from how the map happens to store its keys.
    for (int i = 0; i < int(c.col_id_to_key.size()); ++i)
        keys << to_text(c.col_id_to_key[("sp" + std::to_string(i)).c_str()]);
    return keys;
}

}  // namespace

TEST(SpecColumns, WhichAspectsAndInWhichOrder) {
    // The second item's specifics are text instead of an object and the third item is null; both
    // must be passed over. The first brings in era through "c:ERA", matched ignoring case and
    // shown as the aspect spells it, while C:Foo is no aspect and gets no column.
    const ItemViews items{make_draft_item({{"specifics", {{"c:ERA", "1970s"}, {"C:Foo", "x"}}}}),
                           make_draft_item({{"specifics", "none"}}), nullptr};
    struct Case {
        const char* what;
        std::optional<Record> aspects;
        bool show_all;
        QStringList want;
    };
    // Required aspects lead, sorted among themselves, then the others. The sort ignores case:
    // comparing by character code would put Material before era in the show_all case.
    const Case cases[] = {
        {"profile keys that are aspects, required ones, and what items carry", kAspects, false,
         {"C:Brand", "C:Size", "C:Colour", "C:era"}},
        {"show all", kAspects, true, {"C:Brand", "C:Size", "C:Colour", "C:era", "C:Material"}},
        {"no aspects: no columns, show all or not", Record::array(), true, {}},
        {"aspects not cached", std::nullopt, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpecColumnInputs in;
        // Colour is given in two spellings and must become one column; Pattern is not among the
        // aspects, so mapping it in the profile adds nothing.
        in.profile_keys = {"C:Colour", "Pattern", "c:colour"};
        in.aspects = c.aspects;
        in.items = &items;
        in.show_all = c.show_all;
        const SpecColumns cols = compute_spec_columns(in);
        EXPECT_EQ(columns(cols), c.want);
        if (!c.want.isEmpty()) EXPECT_EQ(cols.required, (QStringList{"C:Brand", "C:Size"}));
    }
    SpecColumnInputs in;
    in.aspects = kAspects;
    const SpecColumns cols = compute_spec_columns(in);
    // From "red", "Blue", "blue", " ", "apple" the blank is dropped and the first spelling, Blue,
    // stands for both blues.
    EXPECT_EQ(cols.options_by_key["C:Colour"], Record::parse(R"(["apple", "Blue", "red"])"))
        << "each option once, sorted ignoring case";
    EXPECT_FALSE(cols.options_by_key.contains("C:Brand")) << "an aspect without values offers none";
}

TEST(SpecColumns, VariationListings) {
    SpecColumnInputs in;
    in.variation_mode = true;
    in.parent_from_import = true;
    in.parent_specifics = Record::parse(R"({"C:Foo": "x", "Bar": "y", "C:Blank": " "})");
    // The empty aspect list, which gives no columns in the test above, shows that these columns
    // come from the parent alone. Bar gains the missing prefix, and C:Blank gets no column because
    // its value is blank.
    in.aspects = Record::array();
    EXPECT_EQ(columns(compute_spec_columns(in)), (QStringList{"C:Bar", "C:Foo"}))
        << "an imported listing's specifics are columns without the category's aspects";
    // The same input is reused, so Foo and Bar are still in parent_specifics, but without the
    // import flag they give no columns as they are not aspects. show_ml_specs brings in even
    // Material, though show_all was not set.
    in.parent_from_import = false;
    in.show_ml_specs = true;
    in.aspects = kAspects;
    EXPECT_EQ(columns(compute_spec_columns(in)), (QStringList{"C:Brand", "C:Size", "C:Colour", "C:era", "C:Material"}));
}

TEST(SpecColumns, KeysAProfileMaps) {
    // A value code entry names its aspect in one of two ways: E carries it in "specific" (Colour),
    // while Size is itself the aspect, with codes inside. The blank key in map_aspect_values must
    // yield nothing.
    const Record profile = Record::parse(R"({
        "map_aspect_values": {"Brand": "Acme", " ": "x"},
        "map_value_codes": {"E": {"specific": "Colour", "value": "Blue"}, "Size": {"S": "Small"}},
        "map_value_codes_by_aspect": {"c:Era": {"V": "1970s"}},
        "item_specifics_by_site": {"NL": {"map_value_codes": {"Q": {"specific": "Pattern", "value": "Dots"}}}}
    })");
    // DE has no entry of its own, so the profile's own maps are used. Bare names get the "C:"
    // prefix, but "c:Era" already has one and keeps its spelling.
    EXPECT_EQ(_profile_specific_keys(profile, "DE"), (QStringList{"C:Brand", "C:Colour", "C:Size", "c:Era"}));
    // Colour and Size disappear because NL has its own map_value_codes. Brand and c:Era remain,
    // since NL's entry has neither of the maps they come from.
    EXPECT_EQ(_profile_specific_keys(profile, "NL"), (QStringList{"C:Brand", "C:Pattern", "c:Era"}))
        << "the site's snapshot replaces the code maps whole here";
    // Without map_aspect_values, the names are taken from aspect_values.
    EXPECT_EQ(_profile_specific_keys(Record::parse(R"({"aspect_values": {"Old": "1"}})"), "NL"), QStringList{"C:Old"});
}

TEST(SpecColumns, PreviewText) {
    const Record item = Record::parse(R"({"specifics": {"C:Material": "Glass", "C:brand": " ", "C:Foo": "x"}})");
    const Record aspects = Record::parse(R"([{"name": "Brand"}, {"name": "Material"}])");
    // A blank value still gets its line, ending at the colon. brand matches the aspect Brand
    // ignoring case but keeps the item's spelling, and Foo is left out as no aspect.
    EXPECT_EQ(specifics_preview_text(item, aspects), "brand:\nMaterial: Glass");
    // With the aspects unknown nothing is filtered, so Foo appears, between brand and Material
    // because the sort ignores case.
    EXPECT_EQ(specifics_preview_text(item, std::nullopt), "brand:\nFoo: x\nMaterial: Glass");
    EXPECT_EQ(specifics_preview_text(Record::object(), aspects), NO_SPECIFICS_PREVIEW);
}

// What a variation listing is published with (the window's _get_validated_parent_specifics).
TEST(SpecColumns, ParentSpecificsOfAVariationListing) {
    const Record parent = Record::parse(
        R"({"C:Colour": " blue ", "C:Foo": "x", "C:Size": " ", "C:Gone": null, "C:brand": " Acme ", "C:Extra": "y"})");
    // Foo lists "y" but is not selection-only, so the parent's "x" is kept as free text.
    const Record aspects = Record::parse(R"([{"name": "Colour", "mode": "selection_only", "values": ["Blue", "Red"]},
        {"name": "Foo", "values": ["y"]}, {"name": "Brand"}])");
    EXPECT_EQ(validated_parent_specifics(parent, false, aspects),
              (Record{{"C:Colour", "Blue"}, {"C:Foo", "x"}, {"C:Brand", "Acme"}}))
        << "only the category's aspects, spelled as it spells them, with a selection-only value matched";
    // Even without filtering, values are trimmed and blank or null ones dropped: " blue " becomes
    // "blue", not the aspect's "Blue", and C:Size and C:Gone vanish.
    const Record unfiltered = Record{{"C:Colour", "blue"}, {"C:Foo", "x"}, {"C:brand", "Acme"}, {"C:Extra", "y"}};
    EXPECT_EQ(validated_parent_specifics(parent, true, aspects), unfiltered)
        << "an imported listing's specifics are kept as they are";
    EXPECT_EQ(validated_parent_specifics(parent, false, std::nullopt), unfiltered) << "aspects unknown";
    EXPECT_EQ(validated_parent_specifics(parent, false, Record::array()), unfiltered) << "no aspect records";
}

// "Save item specifics?": only what the seller changed on the main row goes
// over the profile as stored, so what another running copy saved meanwhile
// and the profile's values that are no aspects of the listing's category stay.
TEST(SpecColumns, TheSellersChangesOfTheListingsSpecificsGoOverTheStoredProfile) {
    // This is the baseline the seller's later values are compared with. Its keys carry the "C:"
    // prefix, while the changes are keyed by bare name.
    const Record taken = Record::parse(R"({"C:Merk": "Acme", "C:Maat": "M", "C:Kleur": "Blauw"})");
    struct Case {
        const char* name;
        const char* now;      // the parent specifics when the seller answers Yes
        const char* stored;   // the profile's fixed values in the file then
        // A null here marks a value taken away, so removal can be told from a name that simply did
        // not change.
        const char* changes;  // what the seller changed
        const char* written;  // the profile's fixed values afterwards
    };
    // Stored values may differ from the baseline: Kleur is "Rood" in the file but "Blauw" in both
    // listing states, so it counts as unchanged and "Rood" survives. A changed value goes under
    // the spelling already stored, as with "merk".
    const Case cases[] = {
        {"nothing changed", R"({"C:Merk": "Acme", "C:Maat": "M", "C:Kleur": "Blauw"})",
         R"({"Merk": "Acme", "Framemaat": "54", "Kleur": "Rood"})", "{}",
         R"({"Merk": "Acme", "Framemaat": "54", "Kleur": "Rood"})"},
        {"a value changed, another copy's and a non-aspect's stay",
         R"({"C:Merk": "Zara", "C:Maat": "M", "C:Kleur": "Blauw"})",
         R"({"merk": "Acme", "Framemaat": "54", "Kleur": "Rood"})", R"({"Merk": "Zara"})",
         R"({"merk": "Zara", "Framemaat": "54", "Kleur": "Rood"})"},
        {"a value added", R"({"C:Merk": "Acme", "C:Maat": "M", "C:Kleur": "Blauw", "C:Stijl": "Vest"})",
         R"({"Merk": "Acme"})", R"({"Stijl": "Vest"})", R"({"Merk": "Acme", "Stijl": "Vest"})"},
        {"a value taken away, every spelling of it", R"({"C:Maat": "M", "C:Kleur": "Blauw"})",
         R"({"Merk": "Acme", "C:merk": "Acme", "Framemaat": "54"})", R"({"Merk": null})", R"({"Framemaat": "54"})"},
        {"two spellings become one", R"({"C:Merk": "Nike", "C:Maat": "M", "C:Kleur": "Blauw"})",
         R"({"Merk": "Acme", "c:MERK": "Acme"})", R"({"Merk": "Nike"})", R"({"Merk": "Nike"})"},
        {"a case change of the value counts", R"({"C:Merk": "acme", "C:Maat": "M", "C:Kleur": "Blauw"})",
         R"({})", R"({"Merk": "acme"})", R"({"Merk": "acme"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison never sees the stored values; they come in when the changes are laid over
        // the profile below.
        const Record changes = parent_specifics_changes(taken, Record::parse(c.now));
        EXPECT_EQ(changes, Record::parse(c.changes));
        Record profile = Record::parse(R"({"id": "p1", "item_specifics_by_site": {"NL": {"map_aspect_values": {"Merk": "x"}}}})");
        profile["map_aspect_values"] = Record::parse(c.stored);
        lay_over_fixed_values(profile, changes);
        EXPECT_EQ(profile["map_aspect_values"], Record::parse(c.written));
        EXPECT_EQ(profile["item_specifics_by_site"]["NL"]["map_aspect_values"], (Record{{"Merk", "x"}}))
            << "the site's own fixed values are the site's";
    }
    // Specifics from a draft or an import were taken from no profile: all of them are the seller's.
    EXPECT_EQ(parent_specifics_changes(Record::object(), Record{{"C:Merk", "Zara"}}), (Record{{"Merk", "Zara"}}));
}
