/*
 * Checks the rules under the specifics editor, from reading stored data to resolving links, on
 * records parsed from JSON text. Code maps, folder paths and profile containers may be stored in
 * several forms, and the tests fix the one form that the readers turn them into. On top of that, a
 * target can link to a folder or a profile, and its effective mapping is built by merging what it
 * links to underneath it. Site and category are then picked by a fixed order of fallbacks. Inputs
 * that are malformed or no longer exist should give an empty or unchanged result.
 */
#include <gtest/gtest.h>

#include "specifics/specifics_model.h"
#include "support/print_qt.h"
#include "support/record_text.h"

using qv::Record;
using namespace qv::specifics;

namespace {


}  // namespace

// ---- code maps ------------------------------------------------------------------------

TEST(CodeMaps, EveryStoredFormHasOneNormalForm) {
    struct Case {
        const char* stored;
        const char* normal;
    };
    // A text becomes the default, and a list gives its first text that is not blank: "Wool" from
    // the first list, and "Leather" from the second, where the number 1 is passed over. Values are
    // trimmed, numbers turn into text, and entries with a blank or null value are dropped. When
    // "default" and "DEFAULT" are both present, the value of "DEFAULT" is kept.
    const Case cases[] = {
        {R"(null)", R"({})"},
        {R"("  Nike ")", R"({"__DEFAULT__": "Nike"})"},
        {R"("   ")", R"({})"},
        {R"({"*": "Any", "A": "  Red "})", R"({"__DEFAULT__": "Any", "A": "Red"})"},
        {R"(["", "Wool", "Silk"])", R"({"__DEFAULT__": "Wool"})"},
        {R"([1, " Leather "])", R"({"__DEFAULT__": "Leather"})"},
        {R"(42)", R"({"__DEFAULT__": "42"})"},
        {R"({"A": "   "})", R"({})"},
        {R"({"A": null})", R"({})"},
        {R"({"Default": "x"})", R"({"Default": "x"})"},  // only the listed spellings are the default
        {R"({"default": "a", "DEFAULT": "b"})", R"({"__DEFAULT__": "b"})"},
        {R"({"__default__": "a", "b ": "v"})", R"({"__DEFAULT__": "a", "b ": "v"})"},  // other keys stay as stored
        {R"({"A": 5})", R"({"A": "5"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(_normalize_codes_map(J(c.stored)), J(c.normal));
    }
    // The way back keeps the "__DEFAULT__" key and does not return to "*" or a bare text.
    EXPECT_EQ(_denormalize_codes_map(J(R"({"__DEFAULT__": "x", "A": "y"})")), J(R"({"__DEFAULT__": "x", "A": "y"})"));
    EXPECT_EQ(codes_of(J(R"({"map_value_codes": {"Colour": "Red"}})"), "Colour"), J(R"({"__DEFAULT__": "Red"})"));
    // If the container itself is a text, there is no entry to look up and the result is an empty
    // map.
    EXPECT_EQ(codes_of(J(R"({"map_value_codes": "broken"})"), "Colour"), Record::object());
}

// ---- keys and labels -------------------------------------------------------------------

TEST(TargetKeys, FoldersProfilesAndLabels) {
    // Outer spaces go, backslashes become slashes and letters lower case, so that one folder
    // compares equal in different spellings.
    EXPECT_EQ(_norm_path(" Men\\Shoes "), "men/shoes");
    EXPECT_TRUE(_is_profile_key(" profile:p1"));
    EXPECT_FALSE(_is_profile_key("profiles/p1"));
    // Only the first colon separates prefix from id, so an id may contain colons itself.
    EXPECT_EQ(_profile_id_from_key("PROFILE: ab:c "), "ab:c");
    EXPECT_EQ(_profile_id_from_key("Men/Shoes"), "");
    EXPECT_EQ(_profile_folder_key(" p1 "), "PROFILE:p1");
    // A blank id gives no key at all rather than a bare prefix.
    EXPECT_EQ(_profile_folder_key("  "), "");

    struct Case {
        const char* folder;
        const char* label;
    };
    // The label is made of the last two parts that are not empty. "//" has no such part and is
    // shown as it stands.
    const Case labels[] = {
        {"", "(unknown)"},  {"Vases", "Vases"},     {"Men/Shoes/Boots/", "Shoes/Boots"},
        {"a\\b\\c", "b/c"}, {"//", "//"},           {"Men//Shoes", "Men/Shoes"},
    };
    for (const auto& c : labels) EXPECT_EQ(two_deep_folder_label(c.folder), c.label) << c.folder;
}

// ---- profiles ------------------------------------------------------------------------

TEST(Profiles, BothContainerFormsAreReadAndKept) {
    // The two containers hold the same first profile, along with an entry that is no object; the
    // list also has a profile without an id.
    const Record keyed = J(R"({"profiles": {"p1": {"name": "Vases"}, "p2": "junk", "p3": {"id": "p3"}}})");
    const Record listed = J(R"({"profiles": [{"id": " p1 ", "name": "Vases"}, "junk", {"name": "no id"}]})");

    auto as_list = _profiles_as_list(keyed["profiles"]);
    ASSERT_EQ(as_list.size(), 2u);
    // The keyed form has no id inside p1, so it is filled in from the key.
    EXPECT_EQ(as_list[0]["id"], "p1");
    // Only "junk" is dropped. The entry without an id stays in the list, although it cannot be
    // found by id.
    EXPECT_EQ(_profiles_as_list(listed["profiles"]).size(), 2u);
    EXPECT_TRUE(_profiles_as_list(J("7")).empty());

    EXPECT_EQ((*_get_profile_from_cfg(keyed, " p1 "))["name"], "Vases");
    EXPECT_EQ((*_get_profile_from_cfg(listed, "p1"))["name"], "Vases");
    // An entry that is not an object counts as no profile, even though its key exists.
    EXPECT_FALSE(_get_profile_from_cfg(keyed, "p2"));
    EXPECT_FALSE(_get_profile_from_cfg(listed, ""));

    // The edits work on copies, one for each container form and one without profiles.
    Record k = keyed, l = listed, none = J(R"({"site": "NL"})");
    _upsert_profile_in_cfg(k, "p9", J(R"({"id": "p9"})"));
    _upsert_profile_in_cfg(l, "p1", J(R"({"id": "p1", "name": "New"})"));
    _upsert_profile_in_cfg(l, "p9", J(R"({"id": "p9"})"));
    _upsert_profile_in_cfg(none, "p1", J(R"({"id": "p1"})"));
    // A blank id must be ignored, or it would add a second entry to the list created just before.
    _upsert_profile_in_cfg(none, " ", J(R"({"id": "x"})"));
    EXPECT_TRUE(k["profiles"].is_object());
    EXPECT_EQ(k["profiles"]["p9"]["id"], "p9");
    ASSERT_TRUE(l["profiles"].is_array());
    EXPECT_EQ(l["profiles"][0]["name"], "New");
    // Three entries at first, p1 replaced in its place although its id is stored as " p1 ", and p9
    // appended: 3 + 1 = 4. The entry that is no object is kept.
    EXPECT_EQ(l["profiles"].size(), 4u);
    EXPECT_EQ(none["profiles"], J(R"([{"id": "p1"}])"));
}

TEST(Profiles, WrappedAndStoredForms) {
    // Wrapping fills in the fields that the display reads: name from profile_name, or from the id
    // if there is none, and either category field from the other.
    const Record w = _wrap_profile_for_ui(J(R"({"profile_name": "Old", "category_id": "9", "_x": 1})"), "p1");
    EXPECT_EQ(w["id"], "p1");
    EXPECT_EQ(w["name"], "Old");
    EXPECT_EQ(w["ebay_category_id"], "9");
    EXPECT_EQ(w["folder"], "PROFILE:p1");
    EXPECT_EQ(w["_target_kind"], "profile");
    EXPECT_EQ(_wrap_profile_for_ui(J(R"({"ebay_category_id": "5"})"), "p2")["category_id"], "5");
    EXPECT_EQ(_wrap_profile_for_ui(J(R"({})"), "p3")["name"], "p3");

    // The key "PROFILE:p1" and the fields starting with an underscore go, but the name and
    // category that wrapping filled in remain. Saving a wrapped profile therefore stores them too.
    EXPECT_EQ(_strip_ui_meta(w), J(R"({"profile_name": "Old", "category_id": "9", "id": "p1", "name": "Old",
                                       "ebay_category_id": "9"})"));
    // On a folder mapping the folder is real data and stays; only its label and the underscore
    // field are removed.
    EXPECT_EQ(_strip_ui_meta(J(R"({"folder": "A/B", "folder_label": "B", "_sel": true, "site": "NL"})")),
              J(R"({"folder": "A/B", "site": "NL"})"));
    EXPECT_EQ(_strip_ui_meta(J("[1]")), Record::object());
}

// ---- links ------------------------------------------------------------------------

TEST(Links, GrammarOfTheProfileRef) {
    struct Case {
        const char* text;
        const char* kind;
        const char* key;
    };
    // The prefix is read in any case and the key is trimmed, but the key keeps its own case and
    // slashes. A missing prefix, an unknown one or a blank key leaves both kind and key empty.
    const Case cases[] = {
        {"PROFILE:p1", "profile", "p1"},   {"profile:p1", "profile", "p1"},
        {" Profile: p1 ", "profile", "p1"}, {"FOLDER:Men\\Shoes", "folder", "Men\\Shoes"},
        {"folder: men/shoes", "folder", "men/shoes"},
        {"p1", "", ""},                     {"PROFILE:", "", ""},
        {"PROFILE:   ", "", ""},            {"mapping:x", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto ref = _parse_profile_ref(c.text);
        EXPECT_EQ(ref.kind, c.kind);
        EXPECT_EQ(ref.key, c.key);
    }
}

TEST(Links, EffectiveMappingFollowsChainsAndStopsAtLoops) {
    // Self links to itself, A and B to each other, and C reaches p1 through d/e. Lost and Gone
    // point to targets that do not exist. Two links differ from the folder they name in case or
    // slash, so lookups must normalise paths.
    const Record cfg = J(R"({
        "folder_category_mappings": [
            {"folder": "Self", "profile_ref": "FOLDER:self", "site": "DE"},
            {"folder": "A", "profile_ref": "FOLDER:b", "map_aspect_values": {"Own": "a"}},
            {"folder": "B", "profile_ref": "FOLDER:A", "map_aspect_values": {"Own": "b", "Only": "b"}},
            {"folder": "C", "profile_ref": "folder:D\\E", "map_aspect_values": {"Own": "c"}},
            {"folder": "d/e", "profile_ref": "PROFILE:p1", "map_aspect_values": {"Mid": "d"}},
            {"folder": "Lost", "profile_ref": "FOLDER:Nowhere/Else/Here"},
            {"folder": "Gone", "profile_ref": "PROFILE:p404"},
            {"folder": "Lower", "profile_ref": "profile: p1"}
        ],
        "profiles": [{"id": "p1", "name": "Vases", "profile_ref": "FOLDER:A",
                      "map_aspect_values": {"Deep": "p", "Mid": "p"}}]
    })");
    const auto& maps = cfg["folder_category_mappings"];

    // A mapping cannot inherit from itself: nothing is merged, and the link is still reported with
    // its loop flag set.
    const auto self = _effective_mapping_for_display(maps[0], cfg);
    EXPECT_EQ(self.base, Record::object());
    EXPECT_EQ(self.effective, maps[0]);
    EXPECT_EQ(self.link.kind, "folder");
    EXPECT_TRUE(self.link.loop);

    // A -> B -> A: B is merged under A, and B's own link closes the cycle.
    const auto ab = _effective_mapping_for_display(maps[1], cfg);
    EXPECT_EQ(ab.effective["map_aspect_values"], J(R"({"Own": "a", "Only": "b"})"));
    EXPECT_EQ(ab.link.key, "b");
    // The flag stays false here, because A's own link led to a usable base even though the chain
    // closes further on.
    EXPECT_FALSE(ab.link.loop);

    // C -> d/e -> profile: the profile and d/e merged under C; the profile's own link is not followed.
    const auto chain = _effective_mapping_for_display(maps[3], cfg);
    // Nearer targets win: p1 gives Deep and Mid, d/e overrides Mid with "d", and C adds Own. The
    // link reported is the profile at the end, not C's own link to the folder.
    EXPECT_EQ(chain.effective["map_aspect_values"], J(R"({"Deep": "p", "Mid": "d", "Own": "c"})"));
    EXPECT_EQ(chain.link.kind, "profile");
    EXPECT_EQ(chain.link.label, "Vases");
    EXPECT_EQ(chain.effective["folder"], "C");

    // A link to a missing folder merges nothing but is still described, so the display can name
    // what it pointed to.
    const auto lost = _effective_mapping_for_display(maps[5], cfg);
    EXPECT_EQ(lost.effective, maps[5]);
    EXPECT_EQ(lost.link.kind, "folder");
    EXPECT_EQ(lost.link.label, "Else/Here");
    EXPECT_FALSE(lost.link.loop);

    const auto gone = _effective_mapping_for_display(maps[6], cfg);
    EXPECT_EQ(gone.link.kind, "profile");
    // The profile cannot be found, so its id is the only label available.
    EXPECT_EQ(gone.link.label, "p404");
    EXPECT_EQ(gone.base, Record::object());

    EXPECT_EQ(_effective_mapping_for_display(maps[7], cfg).link.label, "Vases");
    // A profile is its own effective mapping, whatever link it carries.
    const Record wrapped = _wrap_profile_for_ui(cfg["profiles"][0], "p1");
    EXPECT_FALSE(_effective_mapping_for_display(wrapped, cfg).link.has_link());
}

TEST(Links, MergeIsOneLevelDeep) {
    const Record base = J(R"({"folder": "Base", "title_text": "Base text", "site": "NL",
        "map_value_codes": {"Colour": {"A": "Red", "B": "Blue"}, "Size": {"S": "Small"}},
        "map_aspect_values": {"Brand": "Nike"}})");
    const Record over = J(R"({"folder": "", "title_text": "  ", "site": null, "position": "after",
        "map_value_codes": {"Colour": {"C": "Green"}, "Size": {}}, "map_aspect_values": {"Brand": ""}})");
    const Record merged = _merge_mapping_data(base, over);
    // The maps are merged by aspect and not by code: Colour from the override replaces A and B
    // completely, and an empty Size hides the inherited S.
    EXPECT_EQ(merged["map_value_codes"], J(R"({"Colour": {"C": "Green"}, "Size": {}})"));
    // Inside a map an empty value overrides too, unlike the blank title_text and the null site
    // below, which leave the base value in place.
    EXPECT_EQ(merged["map_aspect_values"], J(R"({"Brand": ""})"));
    // Neither input has this map, yet the result contains it as an empty object.
    EXPECT_EQ(merged["map_value_codes_by_aspect"], Record::object());
    EXPECT_EQ(merged["title_text"], "Base text");
    EXPECT_EQ(merged["site"], "NL");
    EXPECT_EQ(merged["position"], "after");
    EXPECT_EQ(merged["folder"], "");  // the override's folder always wins
    EXPECT_EQ(base["map_value_codes"]["Colour"].size(), 2u);  // inputs unchanged
}

TEST(Links, LatestTargetIsReadAgainFromTheSettings) {
    // The stored copy is found by normalised path or by profile id, and its contents replace the
    // older copy passed in.
    const Record cfg = J(R"({"folder_category_mappings": [{"folder": "Men/Shoes", "site": "DE"}],
                             "profiles": {"p1": {"name": "Renamed"}}})");
    EXPECT_EQ(_latest_selected_mapping(J(R"({"folder": "men\\shoes "})"), cfg)["site"], "DE");
    EXPECT_EQ(_latest_selected_mapping(J(R"({"folder": "PROFILE:p1", "name": "Old"})"), cfg)["name"], "Renamed");
    // When the target is no longer stored, the copy passed in is returned unchanged rather than an
    // empty record.
    const Record gone = J(R"({"folder": "PROFILE:p2", "name": "Old"})");
    EXPECT_EQ(_latest_selected_mapping(gone, cfg), gone);
    EXPECT_EQ(_latest_selected_mapping(J(R"({"site": "x"})"), cfg)["site"], "x");
}

// ---- site and category ------------------------------------------------------------

TEST(SiteAndCategory, ActiveSiteFirstAndUkStandsForGb) {
    const Record cfg = J(R"({"site": "de"})");
    const Record gb_only = J(R"({"site": "fr", "category_ids": {"GB": {"id": " 77 ", "name": "Vases"}},
                                 "ebay_category_id": "5", "ebay_category_name": "Old"})");
    // The order is active site, then the target's site, then that of the settings, then NL. An
    // active site is trimmed and put in upper case, while "fr" and "de" come back as stored. An
    // empty active site counts as none.
    EXPECT_EQ(target_site(QString(" uk "), gb_only, cfg), "UK");
    EXPECT_EQ(target_site(std::nullopt, gb_only, cfg), "fr");
    EXPECT_EQ(target_site(QString(""), J("{}"), cfg), "de");
    EXPECT_EQ(target_site(std::nullopt, J("{}"), J("{}")), "NL");

    // UK finds the entry stored under GB, with its id trimmed. NL has no entry of its own, so the
    // general id 5 and its name are used.
    EXPECT_EQ(target_category(gb_only, "UK").id, "77");
    EXPECT_EQ(target_category(gb_only, "uk").name, "Vases");
    EXPECT_EQ(target_category(gb_only, "NL").id, "5");
    EXPECT_EQ(target_category(gb_only, "NL").name, "Old");
    // Without a category name the id is shown in its place.
    EXPECT_EQ(target_category(J(R"({"category_id": "3"})"), "NL").name, "3");
    // The pairing works in the other direction as well: GB finds an entry stored under UK.
    EXPECT_EQ(target_category(J(R"({"category_ids": {"UK": {"id": "8"}}})"), "GB").id, "8");
}
