// The manager's view of the profile store: labels, categories of draft items,
// new profiles, folder bindings and the profile in force when a window opens.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "manager/profile_store.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::manager;

TEST(ManagerProfiles, LookupsAndLabels) {
    const Record cfg = Record::parse(R"({
        "profiles": {"p1": {"name": " Vases "}, "p2": {"id": "own", "name": "Mugs"}},
        "listing_settings_profiles": [{"id": "s1", "name": " Fast "}, {"id": "s2", "name": " "}]
    })");
    const auto profiles = _profiles_from_cfg(cfg);
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0]["id"], "p1");
    EXPECT_EQ(profiles[1]["id"], "own");
    EXPECT_EQ(_get_profile_by_id(cfg, " p1 ")["name"], " Vases ");
    EXPECT_TRUE(_get_profile_by_id(cfg, "").empty());
    EXPECT_TRUE(_get_profile_by_id(cfg, "gone").empty());
    EXPECT_TRUE(_profiles_from_cfg(Record::parse(R"({"profiles": "x"})")).empty());

    EXPECT_EQ(_listing_settings_profile_label(cfg, "s1"), "Fast");
    EXPECT_EQ(_listing_settings_profile_label(cfg, "s2"), "s2");
    EXPECT_EQ(_listing_settings_profile_label(cfg, "gone"), "gone");
    EXPECT_EQ(_listing_settings_profile_label(cfg, " "), "");

    // Two profiles of one name tell apart by their combobox labels.
    const Record label_to_id = {{"No profile (manual per row)", ""}, {"Vases", "p1"}, {"Vases [2]", "p3"}};
    const Record id_to_obj = {{"p1", {{"name", "Vases"}}}, {"p3", {{"name", "Vases"}}}, {"p4", {{"name", " Jugs "}}}};
    EXPECT_EQ(_profile_label_for_id("p3", label_to_id, id_to_obj), "Vases [2]");
    EXPECT_EQ(_profile_label_for_id("p4", label_to_id, id_to_obj), "Jugs");
    EXPECT_EQ(_profile_label_for_id("p9", label_to_id, id_to_obj), "p9");
    EXPECT_EQ(_profile_label_for_id("", label_to_id, id_to_obj), "");

    Record out = Record::object();
    _write_profiles_to_cfg(out, profiles);
    EXPECT_TRUE(out["profiles"].is_array());
}

TEST(ManagerProfiles, ItemCategoryParts) {
    const Record profile = Record::parse(R"({
        "site": "NL", "ebay_category_id": "100", "ebay_category_path": "Home > Vases",
        "category_ids": {"GB": {"id": "200", "name": "Vases UK"}, "DE": {"id": "300", "path": "Haus > Vasen"}}
    })");
    const Record old_style = Record::parse(R"({"site": "nl", "category_id": "77", "ebay_category_name": "Old"})");
    struct Case {
        const char* name;
        Record item;
        Record profile;
        CategoryContext ctx;
        CategoryParts want;
    };
    const std::vector<Case> cases = {
        {"own category", {{"category_id", " 5 "}, {"category_display", ""}}, profile, {"NL", false, "", ""}, {"5", "5"}},
        {"own display", {{"category_id", "5"}, {"category_display", "Five"}}, profile, {"NL", false, "", ""}, {"5", "Five"}},
        {"profile, own site", Record::object(), profile, {"NL", false, "", ""}, {"100", "Home > Vases"}},
        {"profile, empty site reads NL", Record::object(), profile, {"", false, "", ""}, {"100", "Home > Vases"}},
        {"UK finds the GB entry", Record::object(), profile, {"UK", false, "", ""}, {"200", "Home > Vases"}},
        {"entry path first", Record::object(), profile, {"DE", false, "", ""}, {"300", "Haus > Vasen"}},
        {"older single category", Record::object(), old_style, {"NL", false, "", ""}, {"77", "Old"}},
        {"single row with a profile, none for the site", {{"profile_id", "p1"}}, profile, {"FR", true, "9", "Nine"},
         {"", ""}},
        {"single row without a profile", Record::object(), profile, {"FR", true, "9", "Nine"}, {"9", "Nine"}},
        {"draft category", Record::object(), Record::object(), {"NL", false, "9", ""}, {"9", "9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_item_category_parts(c.item, c.profile, c.ctx), c.want);
    }
    EXPECT_EQ(_get_category_for_site(profile, "GB"), "200");
    EXPECT_EQ(_get_category_for_site(Record::parse(R"({"ebay_category_id": "1"})"), "NL"), "1");
    EXPECT_EQ(_get_category_for_site(Record::parse(R"({"site": "GB", "ebay_category_id": "1"})"), "UK"), "1");
    EXPECT_EQ(_get_category_for_site(Record::parse(R"({"site": "DE", "ebay_category_id": "1"})"), "NL"), "");
}

TEST(ManagerProfiles, NewProfileNamesAndKeys) {
    Record cfg = Record::parse(R"({"profiles": [{"id": "a", "name": "New profile"}, {"id": "b", "name": "new profile 2"}]})");
    const QString id = _create_profile_in_cfg(cfg, "de");
    ASSERT_EQ(id.size(), 10);
    const Record made = _get_profile_by_id(cfg, id);
    EXPECT_EQ(made["name"], "New profile 3");
    EXPECT_EQ(made["site"], "DE");
    QStringList keys;
    for (auto it = made.begin(); it != made.end(); ++it) keys << QString::fromStdString(it.key());
    EXPECT_EQ(keys, (QStringList{"id", "name", "site", "ebay_category_id", "store_category_id",
                                 "listing_settings_profile_id", "title_text", "description_html", "position",
                                 "map_aspect_values", "map_value_codes", "map_value_codes_by_aspect",
                                 "description_enabled"}));
}

namespace {

// A category head folder with two folders below it.
class FolderBindings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(dir.path()).mkpath("Vases/Blue"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("Mugs"));
        head = dir.path();
        blue = head + "/Vases/Blue";
    }
    Record cfg_with(const char* mappings) const {
        Record cfg = Record::parse(R"({"profiles": [{"id": "A", "name": "A"}, {"id": "B", "name": "B"},
                                                   {"id": "C", "name": "C"}]})");
        cfg["category_head_folder"] = head.toStdString();
        cfg["folder_category_mappings"] = Record::parse(mappings);
        return cfg;
    }
    QTemporaryDir dir;
    QString head;
    QString blue;
};

}  // namespace

TEST_F(FolderBindings, StartProfileOfCollections) {
    // An automatic binding listed before a permanent one: the permanent wins.
    Record cfg = cfg_with(R"([{"folder": "Vases/Blue", "profile_ref": "PROFILE:A", "auto_mapped": true},
                              {"folder": "Vases/Blue", "profile_ref": "profile: B "}])");
    EXPECT_EQ(start_profile(cfg, "listings", false, blue, "").id, "B");
    cfg = cfg_with(R"([{"folder": "Vases/Blue", "profile_ref": "PROFILE:A", "auto_mapped": true}])");
    EXPECT_EQ(start_profile(cfg, "listings", false, blue, "").id, "A");
    // A current profile that is still stored is kept; the binding is not asked again.
    EXPECT_EQ(start_profile(cfg, "listings", false, blue, "C").id, "C");

    cfg = cfg_with("[]");
    cfg["last_profile_id"] = "gone";
    EXPECT_EQ(start_profile(cfg, "listings", false, blue, "").id, "A") << "a deleted last profile is ignored";
    cfg["last_profile_id"] = "B";
    EXPECT_EQ(start_profile(cfg, "listings", false, blue, "").id, "B");
    // A start folder that does not exist is not matched.
    cfg = cfg_with(R"([{"folder": "Gone", "profile_ref": "PROFILE:C"}])");
    EXPECT_EQ(start_profile(cfg, "listings", false, head + "/Gone", "").id, "A");

    const StartProfile none = start_profile(Record::object(), "listings", false, blue, "");
    EXPECT_TRUE(none.create_first);
    EXPECT_TRUE(none.id.isEmpty());
}

TEST_F(FolderBindings, StartProfileOfTheOtherModes) {
    const Record cfg = cfg_with("[]");
    EXPECT_EQ(start_profile(cfg, "listings", true, blue, "B").id, "") << "Single items starts without a profile";
    EXPECT_EQ(start_profile(cfg, "varistack", false, "", "B").id, "B");
    EXPECT_EQ(start_profile(cfg, "varistack", false, "", "gone").id, "A");
    EXPECT_FALSE(start_profile(Record::object(), "varistack", false, "", "").create_first);
}

TEST_F(FolderBindings, AutomaticBindingFollowsTheProfile) {
    Record cfg = cfg_with("[]");
    ASSERT_TRUE(_ensure_folder_mapping_profile_ref(cfg, blue, "A"));
    ASSERT_EQ(cfg["folder_category_mappings"].size(), 1u);
    const Record m = cfg["folder_category_mappings"][0];
    EXPECT_EQ(m["folder"], "Vases/Blue");
    EXPECT_EQ(m["folder_abs"], QDir::cleanPath(blue).toStdString());
    EXPECT_EQ(m["profile_ref"], "PROFILE:A");
    EXPECT_EQ(m["auto_mapped"], true);
    // A second opening finds the profile through that binding.
    EXPECT_EQ(start_profile(cfg, "listings", false, blue, "").id, "A");

    ASSERT_TRUE(_ensure_folder_mapping_profile_ref(cfg, blue, "B"));
    EXPECT_EQ(cfg["folder_category_mappings"].size(), 1u);
    EXPECT_EQ(cfg["folder_category_mappings"][0]["profile_ref"], "PROFILE:B");

    // A permanent binding is the seller's: left alone.
    cfg = cfg_with(R"([{"folder": "Vases\\Blue", "profile_ref": "PROFILE:C"}])");
    EXPECT_FALSE(_ensure_folder_mapping_profile_ref(cfg, blue, "A"));
    EXPECT_EQ(cfg["folder_category_mappings"][0]["profile_ref"], "PROFILE:C");
    // Nothing for a missing folder or an empty id.
    EXPECT_FALSE(_ensure_folder_mapping_profile_ref(cfg, head + "/Gone", "A"));
    EXPECT_FALSE(_ensure_folder_mapping_profile_ref(cfg, blue, " "));
    // A folder outside the head folder is named by its own name.
    EXPECT_EQ(relative_folder_path(cfg, QDir::tempPath() + "/Elsewhere"), "Elsewhere");
}
