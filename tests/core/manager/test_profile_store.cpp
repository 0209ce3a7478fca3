// The manager's view of the profile store: labels, categories of draft items,
// new profiles, folder bindings and the profile in force when a window opens.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "manager/profile_store.h"
#include "publish/listing_rows.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::manager;

TEST(ManagerProfiles, LookupsAndLabels) {
    // Profiles may be stored as an object keyed by id as well as a list. p1 has no id of its own
    // and takes its key, while p2's own id beats the key it is stored under.
    const Record cfg = Record::parse(R"({
        "profiles": {"p1": {"name": " Vases "}, "p2": {"id": "own", "name": "Mugs"}},
        "listing_settings_profiles": [{"id": "s1", "name": " Fast "}, {"id": "s2", "name": " "}]
    })");
    const auto profiles = _profiles_from_cfg(cfg);
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0]["id"], "p1");
    EXPECT_EQ(profiles[1]["id"], "own");
    // The id asked for is trimmed, the stored record is not: the name comes back with its blanks,
    // so trimming is left to whoever shows it.
    EXPECT_EQ(_get_profile_by_id(cfg, " p1 ")["name"], " Vases ");
    EXPECT_TRUE(_get_profile_by_id(cfg, "").empty());
    EXPECT_TRUE(_get_profile_by_id(cfg, "gone").empty());
    // A value of the wrong type reads as no profiles instead of failing.
    EXPECT_TRUE(_profiles_from_cfg(Record::parse(R"({"profiles": "x"})")).empty());

    EXPECT_EQ(_listing_settings_profile_label(cfg, "s1"), "Fast");
    // A blank name and an unknown id both fall back to the id, so the label is not empty as long
    // as an id was given.
    EXPECT_EQ(_listing_settings_profile_label(cfg, "s2"), "s2");
    EXPECT_EQ(_listing_settings_profile_label(cfg, "gone"), "gone");
    EXPECT_EQ(_listing_settings_profile_label(cfg, " "), "");

    // Two profiles of one name tell apart by their combobox labels.
    const Record label_to_id = {{"No profile (manual per row)", ""}, {"Vases", "p1"}, {"Vases [2]", "p3"}};
    // p3 and p1 share a name, so the label must come from label_to_id, searched by its value. p4
    // is not in that map and gets its trimmed name, and p9 is in neither and shows its id.
    const Record id_to_obj = {{"p1", {{"name", "Vases"}}}, {"p3", {{"name", "Vases"}}}, {"p4", {{"name", " Jugs "}}}};
    EXPECT_EQ(_profile_label_for_id("p3", label_to_id, id_to_obj), "Vases [2]");
    EXPECT_EQ(_profile_label_for_id("p4", label_to_id, id_to_obj), "Jugs");
    EXPECT_EQ(_profile_label_for_id("p9", label_to_id, id_to_obj), "p9");
    // The empty id is stored in label_to_id under "No profile", yet the answer is empty: an empty
    // id must be caught before the search.
    EXPECT_EQ(_profile_label_for_id("", label_to_id, id_to_obj), "");

    Record out = Record::object();
    // The profiles were read from an object and are written back as a list, so saving settles the
    // older form into one shape.
    _write_profiles_to_cfg(out, profiles);
    EXPECT_TRUE(out["profiles"].is_array());
}

TEST(ManagerProfiles, ItemCategoryParts) {
    // The GB entry has a name but no path and the DE entry has a path, to tell apart which of the
    // texts ends up in the display.
    const Record profile = Record::parse(R"({
        "site": "NL", "ebay_category_id": "100", "ebay_category_path": "Home > Vases",
        "category_ids": {"GB": {"id": "200", "name": "Vases UK"}, "DE": {"id": "300", "path": "Haus > Vasen"}}
    })");
    // Site in lower case and the oldest id field, the form that older settings may still hold.
    const Record old_style = Record::parse(R"({"site": "nl", "category_id": "77", "ebay_category_name": "Old"})");
    struct Case {
        const char* name;
        Record item;
        Record profile;
        CategoryContext ctx;
        CategoryParts want;
    };
    // The context reads as site, single mode, and the draft's category id and display. For UK the
    // GB entry supplies the id 200, but its name "Vases UK" loses to the profile's own path,
    // giving "200 - Home > Vases". In single mode the row's profile_id decides: with p1 and no
    // category for FR the result stays empty, and the header's 9 does not step in. Without a
    // profile_id the header's category counts, even though a profile is passed in.
    const std::vector<Case> cases = {
        {"own category", {{"category_id", " 5 "}, {"category_display", ""}}, profile, {"NL", false, "", ""}, {"5", "5"}},
        {"own display", {{"category_id", "5"}, {"category_display", "Five"}}, profile, {"NL", false, "", ""}, {"5", "Five"}},
        // From the profile in the form of a row's own pick: "{id} - {path}".
        {"profile, own site", Record::object(), profile, {"NL", false, "", ""}, {"100", "100 - Home > Vases"}},
        {"profile, empty site reads NL", Record::object(), profile, {"", false, "", ""}, {"100", "100 - Home > Vases"}},
        {"UK finds the GB entry", Record::object(), profile, {"UK", false, "", ""}, {"200", "200 - Home > Vases"}},
        {"entry path first", Record::object(), profile, {"DE", false, "", ""}, {"300", "300 - Haus > Vasen"}},
        {"older single category", Record::object(), old_style, {"NL", false, "", ""}, {"77", "77 - Old"}},
        {"single row with a profile, none for the site", {{"profile_id", "p1"}}, profile, {"FR", true, "9", "Nine"},
         {"", ""}},
        {"single row without a profile", Record::object(), profile, {"FR", true, "9", "Nine"}, {"9", "Nine"}},
        {"draft category", Record::object(), Record::object(), {"NL", false, "9", ""}, {"9", "9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_item_category_parts(c.item, c.profile, c.ctx), c.want);
    }
    // The per-site entry is found for GB by name; the two lines after it show the older field. A
    // profile without a site counts as one of NL, and UK and GB are one site in either direction.
    EXPECT_EQ(_get_category_for_site(profile, "GB"), "200");
    EXPECT_EQ(_get_category_for_site(Record::parse(R"({"ebay_category_id": "1"})"), "NL"), "1");
    EXPECT_EQ(_get_category_for_site(Record::parse(R"({"site": "GB", "ebay_category_id": "1"})"), "UK"), "1");
    // The same older field gives nothing here, because it belongs to DE and the question is about
    // NL.
    EXPECT_EQ(_get_category_for_site(Record::parse(R"({"site": "DE", "ebay_category_id": "1"})"), "NL"), "");
}

// One rule for a profile's category on a site, read alike by the category
// row, the rows and publishing: the per-site entry anywhere, the older single
// fields only on the profile's own site. A profile of NL with only an older
// field has no category on DE, so nothing of NL's is posted there.
TEST(ManagerProfiles, ProfileCategoryOnItsOwnSiteAndAnother) {
    struct Case {
        const char* name;
        const char* profile;
        const char* site;
        CategoryParts want;
    };
    // The cases cross own site and other site with entry, older field, oldest field and nothing.
    // The last one has a path that already starts with its id: it must stay "14 - Vazen" and not
    // become "14 - 14 - Vazen".
    const Case cases[] = {
        {"own site, per-site entry", R"({"site": "NL", "category_ids": {"NL": {"id": "11", "path": "Huis > Vazen"}}})",
         "NL", {"11", "11 - Huis > Vazen"}},
        {"own site, older field", R"({"site": "NL", "ebay_category_id": "12", "ebay_category_name": "Vazen"})", "NL",
         {"12", "12 - Vazen"}},
        {"own site, oldest field", R"({"site": "NL", "category_id": "13"})", "NL", {"13", "13"}},
        {"own site, none", R"({"site": "NL", "name": "Vazen"})", "NL", {"", ""}},
        {"other site, per-site entry", R"({"site": "NL", "category_ids": {"DE": {"id": "21", "name": "Vasen"}}})", "DE",
         {"21", "21 - Vasen"}},
        {"other site, older field only", R"({"site": "NL", "ebay_category_id": "12", "ebay_category_path": "Vazen"})",
         "DE", {"", ""}},
        {"other site, oldest field only", R"({"site": "NL", "category_id": "13"})", "DE", {"", ""}},
        {"other site, none", R"({"site": "NL"})", "DE", {"", ""}},
        {"a path that already names its id", R"({"site": "NL", "category_ids": {"NL": {"id": "14", "path": "14 - Vazen"}}})",
         "NL", {"14", "14 - Vazen"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Record profile = Record::parse(c.profile);
        // Three readers get the same profile and must agree. The item is empty and the draft
        // category blank, so that nothing but the profile can supply an answer; publishing returns
        // the id alone.
        EXPECT_EQ(profile_category_parts(profile, c.site), c.want);
        EXPECT_EQ(_item_category_parts(Record::object(), profile, {c.site, false, "", ""}), c.want);
        EXPECT_EQ(publish::row_category({Record::object(), profile, Record::object()}, c.site, "", false), c.want.id);
    }
}

TEST(ManagerProfiles, NewProfileNamesAndKeys) {
    // The names taken are compared without regard to case: "New profile" and "new profile 2" are
    // both in use, so the next one is number 3.
    Record cfg = Record::parse(R"({"profiles": [{"id": "a", "name": "New profile"}, {"id": "b", "name": "new profile 2"}]})");
    const QString id = _create_profile_in_cfg(cfg, "de");
    // An assertion, because the lookups below mean nothing without a proper id.
    ASSERT_EQ(id.size(), 10);
    const Record made = _get_profile_by_id(cfg, id);
    EXPECT_EQ(made["name"], "New profile 3");
    EXPECT_EQ(made["site"], "DE");
    QStringList keys;
    for (auto it = made.begin(); it != made.end(); ++it) keys << QString::fromStdString(it.key());
    // The comparison covers the order of the keys as well as their names, so a new field has to be
    // added here in the place where it is created.
    EXPECT_EQ(keys, (QStringList{"id", "name", "site", "ebay_category_id", "store_category_id",
                                 "listing_settings_profile_id", "title_text", "description_html", "position",
                                 "map_aspect_values", "map_value_codes", "map_value_codes_by_aspect",
                                 "description_enabled"}));
}

namespace {

// A category head folder with two folders below it.
class FolderBindings : public ::testing::Test {
protected:
    // The folders are really made on disk, because the lookups ignore a folder that does not
    // exist. An assertion that fails here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(QDir(dir.path()).mkpath("Vases/Blue"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("Mugs"));
        head = dir.path();
        blue = head + "/Vases/Blue";
    }
    Record cfg_with(const char* mappings) const {
        // A is listed first and so is the one taken when nothing else decides; a result of A can
        // therefore mean "fallback" as well as "bound", and the tests use B or C where the
        // difference matters.
        Record cfg = Record::parse(R"({"profiles": [{"id": "A", "name": "A"}, {"id": "B", "name": "B"},
                                                   {"id": "C", "name": "C"}]})");
        cfg["category_head_folder"] = head.toStdString();
        cfg["folder_category_mappings"] = Record::parse(mappings);
        return cfg;
    }
    // Removes the folders when the fixture goes, and each test gets a fixture of its own.
    QTemporaryDir dir;
    QString head;
    QString blue;
};

}  // namespace

TEST_F(FolderBindings, StartProfileOfCollections) {
    // An automatic binding listed before a permanent one: the permanent wins.
    Record cfg = cfg_with(R"([{"folder": "Vases/Blue", "profile_ref": "PROFILE:A", "auto_mapped": true},
                              {"folder": "Vases/Blue", "profile_ref": "profile: B "}])");
    // The reference is read loosely here: lower case and blanks around the id still lead to B. The
    // question asked before publishing is stricter about the prefix.
    EXPECT_EQ(start_profile(cfg, "listings", false, blue, "").id, "B");
    cfg = cfg_with(R"([{"folder": "Vases/Blue", "profile_ref": "PROFILE:A", "auto_mapped": true}])");
    EXPECT_EQ(start_profile(cfg, "listings", false, blue, "").id, "A");
    // A current profile that is still stored is kept; the binding is not asked again.
    EXPECT_EQ(start_profile(cfg, "listings", false, blue, "C").id, "C");

    cfg = cfg_with("[]");
    // With no binding the last used profile is next, and after it the first one stored. "gone" is
    // no stored profile, so the choice moves on to A.
    cfg["last_profile_id"] = "gone";
    EXPECT_EQ(start_profile(cfg, "listings", false, blue, "").id, "A") << "a deleted last profile is ignored";
    cfg["last_profile_id"] = "B";
    EXPECT_EQ(start_profile(cfg, "listings", false, blue, "").id, "B");
    // A start folder that does not exist is not matched.
    cfg = cfg_with(R"([{"folder": "Gone", "profile_ref": "PROFILE:C"}])");
    // The binding names C and its folder matches by name, so A shows that the missing folder was
    // skipped and the first profile taken.
    EXPECT_EQ(start_profile(cfg, "listings", false, head + "/Gone", "").id, "A");

    const StartProfile none = start_profile(Record::object(), "listings", false, blue, "");
    // Without profiles there is no id to give; the flag asks the caller to make the first one.
    EXPECT_TRUE(none.create_first);
    EXPECT_TRUE(none.id.isEmpty());
}

TEST_F(FolderBindings, StartProfileOfTheOtherModes) {
    const Record cfg = cfg_with("[]");
    // The third argument switches to single items, and there even a valid current profile B is not
    // taken over.
    EXPECT_EQ(start_profile(cfg, "listings", true, blue, "B").id, "") << "Single items starts without a profile";
    // This mode has no folder to look up, so it keeps a stored current profile, else takes the
    // first one. With no profiles at all it does not ask for one to be created, unlike the
    // collections.
    EXPECT_EQ(start_profile(cfg, "varistack", false, "", "B").id, "B");
    EXPECT_EQ(start_profile(cfg, "varistack", false, "", "gone").id, "A");
    EXPECT_FALSE(start_profile(Record::object(), "varistack", false, "", "").create_first);
}

TEST_F(FolderBindings, AutomaticBindingFollowsTheProfile) {
    Record cfg = cfg_with("[]");
    // True means that cfg was changed. The folder has to exist and the id must not be blank, as
    // the refusals at the end show.
    ASSERT_TRUE(_ensure_folder_mapping_profile_ref(cfg, blue, "A"));
    ASSERT_EQ(cfg["folder_category_mappings"].size(), 1u);
    const Record m = cfg["folder_category_mappings"][0];
    // The folder is stored relative to the head folder with forward slashes, and next to it as a
    // full clean path.
    EXPECT_EQ(m["folder"], "Vases/Blue");
    EXPECT_EQ(m["folder_abs"], QDir::cleanPath(blue).toStdString());
    EXPECT_EQ(m["profile_ref"], "PROFILE:A");
    EXPECT_EQ(m["auto_mapped"], true);
    // A second opening finds the profile through that binding.
    EXPECT_EQ(start_profile(cfg, "listings", false, blue, "").id, "A");

    // Another profile rewrites the automatic entry in place; appending instead would leave two
    // bindings for one folder.
    ASSERT_TRUE(_ensure_folder_mapping_profile_ref(cfg, blue, "B"));
    EXPECT_EQ(cfg["folder_category_mappings"].size(), 1u);
    EXPECT_EQ(cfg["folder_category_mappings"][0]["profile_ref"], "PROFILE:B");

    // A permanent binding is the seller's: left alone.
    cfg = cfg_with(R"([{"folder": "Vases\\Blue", "profile_ref": "PROFILE:C"}])");
    // The stored folder uses a backslash and must still be recognised as Vases/Blue. If it were
    // not, the call would add a second, automatic entry beside the seller's.
    EXPECT_FALSE(_ensure_folder_mapping_profile_ref(cfg, blue, "A"));
    EXPECT_EQ(cfg["folder_category_mappings"][0]["profile_ref"], "PROFILE:C");
    // Nothing for a missing folder or an empty id.
    EXPECT_FALSE(_ensure_folder_mapping_profile_ref(cfg, head + "/Gone", "A"));
    EXPECT_FALSE(_ensure_folder_mapping_profile_ref(cfg, blue, " "));
    // A folder outside the head folder is named by its own name.
    EXPECT_EQ(relative_folder_path(cfg, QDir::tempPath() + "/Elsewhere"), "Elsewhere");
}

TEST(ManagerProfiles, ListingSettingsOfAnItem) {
    // The top-level fields are the batch settings, which fill the gaps in the named ones. The
    // named settings are keyed by id here, without an id of their own.
    const Record cfg = Record::parse(R"({
        "listing_type": "auction", "auction_duration": "7", "vat_percent": 21, "location": " Utrecht ",
        "shipping_profile": "top-ship", "store_category_id": "top-store",
        "listing_settings_profiles": {
            "zero": {"name": " Zero VAT ", "site": "de", "vat_percent": 0, "shipping_profile": " s1 "},
            "bare": {"name": "Bare", "duration": "", "listing_type": " "}}
    })");
    struct Case {
        const char* what;
        Record item;
        Record profile;
        Record want;  // the fields checked
    };
    // A gap is a missing or blank text, not a zero: VAT 0 stays 0 although the batch settings say
    // 21. The store category is an exception to the filling: "zero" has none and the answer is
    // empty, not "top-store". "bare" has a blank duration and type, so it takes "7" from
    // auction_duration and "auction". An unknown id is reported back as given, with an empty name
    // and the batch values.
    const Case cases[] = {
        {"the item's own settings, VAT 0 kept", {{"listing_settings_profile_id", "zero"}}, Record::object(),
         {{"id", "zero"}, {"name", "Zero VAT"}, {"site", "DE"}, {"vat_percent", 0}, {"shipping_profile", "s1"},
          {"location", "Utrecht"}, {"listing_type", "auction"}, {"duration", "7"}, {"store_category_id", ""}}},
        {"the profile's settings", Record::object(), {{"listing_settings_profile_id", "bare"}},
         {{"id", "bare"}, {"vat_percent", 21}, {"listing_type", "auction"}, {"duration", "7"},
          {"shipping_profile", "top-ship"}}},
        {"an unknown id falls back whole", {{"listing_settings_profile_id", "gone"}}, Record::object(),
         {{"id", "gone"}, {"name", ""}, {"site", ""}, {"vat_percent", 21}, {"payment_profile", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Record got = _resolve_listing_settings_for_item(c.item, cfg, c.profile);
        // Just the listed fields are compared, so a case names what it is about; the key is
        // printed on a mismatch.
        for (auto it = c.want.begin(); it != c.want.end(); ++it) EXPECT_EQ(got[it.key()], it.value()) << it.key();
    }
    // With no settings anywhere the built-in defaults remain: a fixed price, the duration GTC and
    // VAT 0 as a number.
    const Record defaults = _resolve_listing_settings_for_item(Record::object(), Record::object(), Record::object());
    EXPECT_EQ(defaults["listing_type"], "fixedprice");
    EXPECT_EQ(defaults["duration"], "GTC");
    EXPECT_EQ(defaults["vat_percent"], 0);
    // The lookup trims the id but returns the stored record untouched, blanks in the name
    // included; the trimming seen above happens when the settings are resolved.
    EXPECT_EQ(_listing_settings_profile_by_id(cfg, " zero ")["name"], " Zero VAT ");
    EXPECT_TRUE(_listing_settings_profile_by_id(cfg, "").empty());
}

TEST(ManagerProfiles, StoreCategoryOfAnItem) {
    // Store categories come in different shapes: id with name, category_id with label, and a bare
    // id. The settings "any" have neither a site nor a store category, which is what lets the
    // batch value 9 through.
    const Record cfg = Record::parse(R"({
        "store_category_id": "9",
        "store_category_objects": [{"id": "1", "name": "Vases"}, {"category_id": "9", "label": "Misc"}, {"id": "5"}],
        "listing_settings_profiles": [{"id": "de", "site": "DE", "store_category_id": "1"},
                                      {"id": "any", "site": "", "store_category_id": ""},
                                      {"id": "nl", "site": "nl", "store_category_id": "5"}]
    })");
    const StoreCategoryMaps maps = _store_category_maps(cfg);
    EXPECT_EQ(maps.id_to_name.value("5"), "5") << "an entry without a name maps its id to itself";
    // The second entry has neither an id nor a name field, so this also proves that category_id
    // and label are read in their place.
    EXPECT_EQ(maps.name_to_id.value("Misc"), "9");

    struct Case {
        const char* what;
        Record item;
        Record profile;
        bool single;
        StoreCategory want;
    };
    // The item comes first, then its profile, then the listing settings, then the batch. A name
    // given by the item beats the looked-up "Vases", and the unknown 7 serves as its own name.
    // Settings made for DE end the search on NL with nothing: falling on to the batch's 9 would
    // put the item in a category its settings did not choose. The settings' site "nl" matches NL,
    // and single items stop before the batch value.
    const Case cases[] = {
        {"the item's own, name looked up", {{"store_category_id", "1"}}, Record::object(), false, {"1", "Vases"}},
        {"the item's own name kept", {{"store_category_id", "1"}, {"store_category_name", "Mine"}}, Record::object(),
         false, {"1", "Mine"}},
        {"the profile's", Record::object(), {{"store_category_id", "7"}}, false, {"7", "7"}},
        {"settings of another site give none", {{"listing_settings_profile_id", "de"}}, Record::object(), false,
         {"", ""}},
        {"settings of the site", {{"listing_settings_profile_id", "nl"}}, Record::object(), true, {"5", "5"}},
        {"settings without a site: the batch settings' one", {{"listing_settings_profile_id", "any"}},
         Record::object(), false, {"9", "Misc"}},
        {"Single items take no batch setting", {{"listing_settings_profile_id", "any"}}, Record::object(), true,
         {"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(_resolve_store_category_for_item(c.item, cfg, c.profile, "NL", c.single), c.want);
    }
}

TEST(ManagerProfiles, LegacyListingSettingsHaveNoSiteOrDuration) {
    // Settings from before named listing settings existed: one set at the top level, and a profile
    // p that refers to none yet. q refers to "x", which is not stored.
    Record cfg = Record::parse(R"({"listing_type": "", "vat_percent": "21", "location": " Delft ",
                                   "profiles": [{"id": "p", "listing_settings_profile_id": ""},
                                                {"id": "q", "listing_settings_profile_id": "x"}]})");
    bool changed = false;
    // Copies the top-level values into a named record, gives its id to the profiles without one,
    // and reports through changed whether cfg has to be saved.
    const QString id = _ensure_legacy_listing_settings_profile(cfg, &changed);
    EXPECT_TRUE(changed);
    const Record rec = _listing_settings_profile_by_id(cfg, id);
    QStringList keys;
    for (auto it = rec.begin(); it != rec.end(); ++it) keys << qs(it.key());
    // Site and duration are missing from the list, which also fixes the key order. Without a site
    // the settings are not tied to one marketplace.
    EXPECT_EQ(keys, (QStringList{"id", "name", "listing_type", "payment_profile", "shipping_profile", "return_profile",
                                 "store_category_id", "description_html", "location", "postal_code", "vat_percent"}));
    EXPECT_EQ(rec["name"], "Default listing settings");
    // The blank listing type is filled with the default, while the VAT keeps its type: the text
    // "21" is not turned into a number. The location is trimmed.
    EXPECT_EQ(rec["listing_type"], "fixedprice");
    EXPECT_EQ(rec["vat_percent"], "21");
    EXPECT_EQ(rec["location"], "Delft");
    EXPECT_EQ(cfg["profiles"][0]["listing_settings_profile_id"], id.toStdString());
    // Only a blank reference is filled in. "x" stays even though no such settings are stored.
    EXPECT_EQ(cfg["profiles"][1]["listing_settings_profile_id"], "x");
    // Its duration falls back to the batch settings'.
    EXPECT_EQ(_resolve_listing_settings_for_item({{"listing_settings_profile_id", id.toStdString()}}, cfg,
                                                 Record::object())["duration"],
              "GTC");
    // changed is still true from the first call, so this shows that the function sets it to false
    // itself. The same id means that no second record was made.
    EXPECT_EQ(_ensure_legacy_listing_settings_profile(cfg, &changed), id);
    EXPECT_FALSE(changed);
}

TEST(ManagerProfiles, SingleRowIdentity) {
    // p has listing settings and a category for NL; q has neither, to show what a row is left
    // without.
    const Record cfg = Record::parse(R"({
        "profiles": [{"id": "p", "name": "Vases", "listing_settings_profile_id": "s",
                      "category_ids": {"NL": {"id": "100", "path": "Home > Vases"}}},
                     {"id": "q", "name": "Mugs"}],
        "listing_settings_profiles": [{"id": "s", "name": "Fast"}]})");
    SingleRowContext ctx;
    ctx.selected_profile_id = "p";
    // The header's category 9 is for rows without a profile. The two label functions below add
    // their own prefix, so a label shows that it came from the context and not from the stored
    // name.
    ctx.category = {"NL", true, "9", "Nine"};
    ctx.profile_label = [](const QString& id) { return "label " + id; };
    ctx.settings_label = [](const QString& id) { return "settings " + id; };

    Record fresh = Record::object();
    // The last argument allows the default, which is used when the row has no profile_id key at
    // all. The returned record is the profile in force.
    EXPECT_EQ(fill_single_row_identity(fresh, cfg, ctx, true)["name"], "Vases") << "a row without the key takes the default";
    EXPECT_EQ(fresh["profile_id"], "p");
    EXPECT_EQ(fresh["profile_label"], "label p");
    // The profile's category for NL wins over the header's 9, and its site is noted with it.
    EXPECT_EQ(fresh["category_id"], "100");
    EXPECT_EQ(fresh["category_display"], "100 - Home > Vases");
    EXPECT_EQ(fresh["category_site"], "NL");
    EXPECT_EQ(fresh["listing_settings_profile_label"], "settings s");

    // The key is present but empty, which is a choice and not a gap. Treating both alike would
    // give this row the profile p, although the default is allowed here too.
    Record manual{{"profile_id", ""}};
    EXPECT_TRUE(fill_single_row_identity(manual, cfg, ctx, true).empty()) << "a row set to no profile stays so";
    EXPECT_EQ(manual["profile_id"], "");
    EXPECT_EQ(manual["category_id"], "9") << "the header's category";
    // The header's category comes without a site mark; the mark goes with a category taken from a
    // profile.
    EXPECT_FALSE(manual.contains("category_site"));

    Record mug{{"profile_id", "q"}};
    // The row has a profile, so the header's 9 is not used as a stopgap. Missing values leave the
    // keys out rather than writing them empty.
    fill_single_row_identity(mug, cfg, ctx, false);
    EXPECT_FALSE(mug.contains("category_id")) << "a profile without a category for the site gives none";
    EXPECT_FALSE(mug.contains("listing_settings_profile_id"));
}

TEST_F(FolderBindings, RememberingAFolder) {
    Record cfg = cfg_with("[]");
    cfg["folder_category_mappings"] = Record::array(
        {{{"folder", "Vases/Blue"}, {"folder_abs", blue.toStdString()}, {"profile_ref", "PROFILE:A"}, {"auto_mapped", true}}});
    // The state has to be read before the change and passed on: it tells remember_folder_profile
    // whether there is an automatic entry to take over.
    RememberState state = remember_folder_state(cfg, blue);
    EXPECT_FALSE(state.permanent);
    ASSERT_TRUE(state.automatic);
    remember_folder_profile(cfg, blue, "B", state);
    ASSERT_EQ(cfg["folder_category_mappings"].size(), 1u) << "the automatic mapping turns permanent";
    EXPECT_EQ(cfg["folder_category_mappings"][0]["profile_ref"], "PROFILE:B");
    // The mark is removed, not set to false, and from then on the entry counts as the seller's
    // own. Automatic binding leaves such an entry alone.
    EXPECT_FALSE(cfg["folder_category_mappings"][0].contains("auto_mapped"));
    EXPECT_TRUE(remember_folder_state(cfg, blue).permanent) << "the next time it is already remembered";

    Record other = cfg_with("[]");
    // No entry exists for Mugs, so one is added with just these fields and without an automatic
    // mark.
    remember_folder_profile(other, head + "/Mugs", "C", remember_folder_state(other, head + "/Mugs"));
    EXPECT_EQ(other["folder_category_mappings"][0],
              (Record{{"folder", "Mugs"}, {"folder_abs", QDir::cleanPath(head + "/Mugs").toStdString()},
                      {"profile_ref", "PROFILE:C"}}));
    // A trailing slash must not make the name empty.
    EXPECT_EQ(folder_display_name(blue + "/"), "Blue");
}

TEST_F(FolderBindings, TheBindingQuestionBeforePublishing) {
    // Builds settings with one binding for the blue folder. The mark is left out for a permanent
    // binding, in the same form as a remembered one.
    auto cfg_for = [&](const std::string& ref, bool automatic) {
        Record m{{"folder", "Vases/Blue"}, {"folder_abs", blue.toStdString()}, {"profile_ref", ref}};
        if (automatic) m["auto_mapped"] = true;
        Record cfg = cfg_with("[]");
        cfg["folder_category_mappings"] = Record::array({m});
        return cfg;
    };
    const auto q = binding_question(cfg_for("PROFILE:A", false), blue, "B", "B label");
    // An assertion, because the lines below read through q.
    ASSERT_TRUE(q);
    EXPECT_EQ(q->saved_name, "A");
    // B is stored, so its name is used and the label passed in is ignored; the label steps in
    // further down, where the id "gone" is not stored.
    EXPECT_EQ(q->current_name, "B");
    // The whole text is compared, line breaks and column spacing included, because the seller
    // reads it as it stands.
    EXPECT_EQ(binding_question_text(*q),
              "You've changed settings of a bound folder: 'Blue'\n  Saved profile:   A\n  Current profile: B\n\n"
              "Keep the change permanently (update saved binding)?\n\n  Yes - update saved binding to 'B'\n"
              "  No  - use 'B' for this run only");
    // The question is asked when a permanent binding and the selected profile differ. Each of
    // these four lacks one part of that.
    EXPECT_FALSE(binding_question(cfg_for("PROFILE:B", false), blue, "B", "")) << "same profile";
    EXPECT_FALSE(binding_question(cfg_for("PROFILE:A", true), blue, "B", "")) << "an automatic binding";
    EXPECT_FALSE(binding_question(cfg_for("PROFILE:A", false), blue, "", "")) << "no profile selected";
    EXPECT_FALSE(binding_question(cfg_with("[]"), blue, "B", "")) << "no binding";
    // The prefix is in lower case here, which start_profile accepts but this check does not. The
    // binding still counts as permanent, so the question comes up with "?" as the saved name.
    const auto odd = binding_question(cfg_for("profile:A", false), blue, "gone", "Gone label");
    ASSERT_TRUE(odd) << "a reference without the exact prefix binds no profile";
    EXPECT_EQ(odd->saved_name, "?");
    EXPECT_EQ(odd->current_name, "Gone label");

    Record cfg = cfg_for("PROFILE:A", false);
    // Yes to the question leads here: the entry is changed in place, and true reports that a
    // binding was found and updated.
    EXPECT_TRUE(update_bound_folder_profile(cfg, blue, "C"));
    EXPECT_EQ(cfg["folder_category_mappings"][0]["profile_ref"], "PROFILE:C");
}
