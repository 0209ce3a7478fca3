// The listings manager open beside the Profiles window (and the other
// windows that save settings): what another window saves reaches the
// manager's rows and controls before the next publish, and what the stand-in
// receives is what the manager shows, in every mode.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSignalBlocker>
#include <QThreadPool>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>

#include "accounts/accounts.h"
#include "base/url_cache.h"
#include "classic/batch_settings.h"
#include "classic/rows_builder.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/draft_category.h"
#include "gui/manager/imports_part.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/preview_card.h"
#include "gui/manager/preview_pane.h"
#include "gui/manager/profiles_part.h"
#include "gui/manager/publish_part.h"
#include "gui/profiles/category_mapping.h"
#include "manager/cell_edits.h"
#include "manager/draft_items.h"
#include "manager/settings_snapshot.h"
#include "publish_helpers.h"
#include "server/server_client.h"
#include "settings/config.h"
#include "support/bucket_write.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "support/other_copy.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::gui;
using qv::test::BoxAnswerer;
using qv::test::Started;
using qv::test::answer_batch_settings;

namespace {

// Two profiles and two listing settings, on two categories of the stand-in.
const char* const kTwoProfiles = R"({
    "site": "NL", "shipping_profile": "S-top", "location": "Top", "vat_percent": 0,
    "listing_settings_profiles": [
        {"id": "ls1", "name": "Shop", "shipping_profile": "S-1", "location": "Delft", "vat_percent": 21},
        {"id": "ls2", "name": "Market", "shipping_profile": "S-2", "location": "Leiden", "vat_percent": 9}],
    "profiles": [
        {"id": "vases", "name": "Vases", "site": "NL", "title_text": "Vintage", "position": "before",
         "category_ids": {"NL": {"id": "100101", "name": "Jassen", "path": "Heren > Jassen"}},
         "condition_code": "1000", "condition_label": "New", "map_aspect_values": {"Merk": "Acme"},
         "listing_settings_profile_id": "ls1"},
        {"id": "bowls", "name": "Bowls", "site": "NL", "title_text": "Old", "position": "before",
         "category_ids": {"NL": {"id": "100201", "name": "Jassen", "path": "Dames > Jassen"}},
         "condition_code": "3000", "condition_label": "Used", "map_aspect_values": {"Merk": "Zara"},
         "listing_settings_profile_id": "ls2"}]
})";

// What a row of the bucket shows.
struct Shown {
    // The values stay `Record`s and are not turned into strings, so a field the item lacks
    // compares as an empty `Record()` and is not mistaken for an empty text.
    Record title, condition_id, specifics;
    bool operator==(const Shown&) const = default;
    // GoogleTest finds this function by its name and argument type and uses it for failed
    // comparisons and for `testing::PrintToString`.
    friend void PrintTo(const Shown& v, std::ostream* os) {
        *os << v.title.dump() << " / " << v.condition_id.dump() << " / " << v.specifics.dump();
    }
};

// An unknown key gives an empty `Shown`. A polling condition can therefore run before the row
// exists and simply not match yet.
Shown shown(const ManageListingsWindow& w, const char* key) {
    const manager::ItemView item = w.st._draft_items.find(key);
    if (!item) return {};
    return {item->value("clean_title", Record()), item->value("condition_id", Record()),
            item->value("specifics", Record())};
}

// The tests here share one course: open a manager, change the settings from somewhere else, wait
// until the rows follow, publish, and compare the batch the server received with what the window
// shows.
class FollowInManager : public test::PublishFromManager {
protected:
    void SetUp() override {
        test::PublishFromManager::SetUp();
        // The two profiles are laid over the settings before a window opens, so the manager starts
        // with them and does not have to notice them as a change.
        test::write_settings_over(settings, Record::parse(kTwoProfiles));
    }
    // A window of the mode with the Vases profile in force.
    std::unique_ptr<Started> open_on_vases(const char* mode) {
        auto c = std::make_unique<Started>(mode);
        // The profile is set in the window's state first, and the refresh of the combo then brings
        // the control and the rows into line with it. `settle` lets the work this queues finish
        // before the test goes on.
        c->w->st._selected_profile_id = "vases";
        c->w->profiles()._refresh_profile_combo(test::saved_elsewhere(c->w->cells().door()), "vases");
        test::settle();
        return c;
    }
    // The Profiles window, opened beside the manager as the start window's menu opens it.
    CategoryMapperWindow* profiles_window(QWidget& opener) {
        // The opener returns a general window pointer, and the cast reaches the saving methods the
        // tests call directly. The tests delete this window themselves when they have finished
        // with it.
        auto* win = dynamic_cast<CategoryMapperWindow*>(open_category_mapping_window(&opener));
        EXPECT_NE(win, nullptr);
        return win;
    }
    // The row posted for `key` against what the window shows for it.
    static void expect_row_as_shown(const ManageListingsWindow& w, const Record& row, const char* key) {
        SCOPED_TRACE(key);
        const Shown s = shown(w, key);
        // The category is compared with the one the window holds for the whole bucket, not with a
        // field of the row. This helper therefore suits Collections; Single items keep a category
        // per row and are compared field by field in their own test.
        EXPECT_EQ(row["category_id"], to_std(w.st.draft_category_id.get())) << "the category the window shows";
        EXPECT_EQ(row["title"], s.title);
        EXPECT_EQ(row["condition_id"], s.condition_id);
        EXPECT_EQ(row["aspects"], s.specifics);
    }
};

}  // namespace

// Collections: each kind of change of the profile in force, saved by the
// Profiles window while the manager is open, reaches the rows (a title the
// seller typed stays), and the posted rows are the rows the window shows.
TEST_F(FollowInManager, CollectionsRowsTakeWhatTheProfilesWindowSavesAndPostWhatTheyShow) {
    struct Case {
        const char* name;
        Record keys;  // the profile's fields as the profile editor saves them
        const char* category;
        Shown blue;   // the row the profile alone makes
    };
    // Each case changes one thing and expects the rest as it was. With the title text "Modern"
    // placed before the name, "Blue vase" becomes "Modern Blue vase", while condition 1000, brand
    // Acme and category 100101 stay.
    const std::vector<Case> cases = {
        {"category",
         {{"category_ids", {{"NL", {{"id", "100201"}, {"name", "Jassen"}, {"path", "Dames > Jassen"}}}}}},
         "100201",
         {"Vintage Blue vase", "1000", {{"C:Merk", "Acme"}}}},
        {"title text", {{"title_text", "Modern"}}, "100101", {"Modern Blue vase", "1000", {{"C:Merk", "Acme"}}}},
        {"condition", {{"condition_code", "3000"}, {"condition_label", "Used"}}, "100101",
         {"Vintage Blue vase", "3000", {{"C:Merk", "Acme"}}}},
        {"specifics", {{"map_aspect_values", {{"Merk", "Zara"}}}}, "100101",
         {"Vintage Blue vase", "1000", {{"C:Merk", "Zara"}}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The previous case left its own change in the file, so the starting profiles are written
        // again before the next window opens.
        test::write_settings_over(settings, Record::parse(kTwoProfiles));
        // The batch count runs on over the cases, so the check after publishing is for one more
        // than this number and not for a fixed total.
        const size_t before = batches();
        const auto c = open_on_vases("listings");
        ManageListingsWindow& w = *c->w;
        add_photo(w, "Blue vase", 1);
        add_photo(w, "Red vase", 2);
        // The seller types a title of their own on one row.
        w.cells().edits().commit("Red vase", "title", "My red vase", {});
        // The row must show the old profile first; otherwise the wait below could be met without
        // any change having arrived.
        ASSERT_EQ(shown(w, "Blue vase"), (Shown{"Vintage Blue vase", "1000", {{"C:Merk", "Acme"}}}));

        CategoryMapperWindow* pw = profiles_window(c->opener);
        ASSERT_TRUE(pw->_update_profile_in_cfg("vases", k.keys, Record::object()));
        // In the category case the row looks the same before and after, so the row alone would
        // satisfy the wait at once. The bucket's category, going from 100101 to 100201, is what
        // shows that the save has arrived.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return shown(w, "Blue vase") == k.blue && w.st.draft_category_id.get() == k.category; }, 30000))
            << testing::PrintToString(shown(w, "Blue vase")) << " in " << w.st.draft_category_id.get().toStdString();
        EXPECT_EQ(shown(w, "Red vase").title, "My red vase") << "the seller's own title stays";
        delete pw;

        // The answers are prepared ahead because the boxes and the batch settings window come up
        // while `publish_and_wait` is running.
        BoxAnswerer boxes;
        answer_batch_settings(true);
        publish_and_wait(w);
        // If no batch came, the text of the last message box is printed, since it usually holds
        // the reason publishing stopped.
        ASSERT_EQ(batches(), before + 1) << (boxes.seen.empty() ? "" : boxes.seen.back().text.toStdString());
        const Record rows = last_batch()["rows"];
        ASSERT_EQ(rows.size(), 2u);
        // The batch keeps the order in which the rows were added, so index 0 is "Blue vase" and
        // index 1 is "Red vase".
        EXPECT_EQ(rows[0]["category_id"], k.category);
        expect_row_as_shown(w, rows[0], "Blue vase");
        expect_row_as_shown(w, rows[1], "Red vase");
    }
}

// Multi-variations and Collections: the listing settings the profile links
// now (changed in the Profiles window) are what the card names and what the
// rows post; in Multi-variations the listing also takes the profile's new
// category and specifics.
TEST_F(FollowInManager, ListingSettingsAndTheListingsCategoryPostAsTheWindowShows) {
    // `change` does the saving, and the other fields are what must follow from it. The defaults
    // for `category` and `merk` are the values of the Vases profile, so a case names them just
    // when it changes them.
    struct Case {
        const char* name;
        std::function<void(CategoryMapperWindow&)> change;
        const char* label;
        const char* shipping;
        const char* location;
        double vat;
        const char* category = "100101";
        const char* merk = "Acme";
    };
    const std::vector<Case> cases = {
        {"the profile linked to other listing settings",
         [](CategoryMapperWindow& pw) {
             // Vases moves from ls1 to ls2, so the label turns from "Shop" into "Market" and the
             // row takes S-2, Leiden and 9 without any edit to the listing settings themselves.
             ASSERT_TRUE(pw._update_profile_in_cfg("vases", {{"listing_settings_profile_id", "ls2"}}, Record::object()));
         },
         "Market", "S-2", "Leiden", 9},
        {"the linked listing settings edited",
         [](CategoryMapperWindow& pw) {
             // Entry 0 is ls1, the one Vases links to. The profile itself is not touched here, so
             // the manager has to follow the link to notice the change. The list is read whole and
             // written back whole, which keeps ls2.
             std::vector<Record> list = pw._read_listing_settings_profiles_from_cfg(settings::load());
             list[0]["name"] = "Shop NL";
             list[0]["shipping_profile"] = "S-9";
             list[0]["location"] = "Gouda";
             list[0]["vat_percent"] = 6;
             ASSERT_TRUE(pw._write_listing_settings_profiles_to_cfg(list));
         },
         "Shop NL", "S-9", "Gouda", 6},
        {"the profile's category and specifics",
         [](CategoryMapperWindow& pw) {
             // The link to ls1 stays, so the shipping, location and VAT expected here are still
             // those of "Shop".
             ASSERT_TRUE(pw._update_profile_in_cfg(
                 "vases",
                 {{"category_ids", {{"NL", {{"id", "100201"}, {"name", "Jassen"}, {"path", "Dames > Jassen"}}}}},
                  {"map_aspect_values", {{"Merk", "Zara"}}}},
                 Record::object()));
         },
         "Shop", "S-1", "Delft", 21, "100201", "Zara"},
    };
    for (const char* mode : {"varistack", "listings"}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << mode << ": " << k.name);
            test::write_settings_over(settings, Record::parse(kTwoProfiles));
            const size_t before = batches();
            const auto c = open_on_vases(mode);
            ManageListingsWindow& w = *c->w;
            // The two modes differ in how the bucket is filled, in the dialogs that publishing
            // brings, and in where the brand is found afterwards; this flag chooses between them.
            const bool variations = QString(mode) == "varistack";
            if (variations) {
                // Two variants of one listing that differ in `a1`, the colour. The listing as a
                // whole still needs a main row, a title and a name for that attribute, which are
                // set right after.
                test::fill_bucket(w, {{{"key", "m"}, {"clean_title", "Jas"}, {"a1", "Rood"}, {"price", 12}, {"qty", 1},
                                       {"images_url", {"https://i.ebayimg.test/m.jpg"}}, {"condition_id", "1000"}},
                                      {{"key", "b"}, {"clean_title", "Jas"}, {"a1", "Blauw"}, {"price", 14}, {"qty", 2},
                                       {"images_url", {"https://i.ebayimg.test/b.jpg"}}}});
                w.st._draft_main_key = "m";
                w.st.draft_title.set("Winterjas");
                w.st.var_attr1_name.set("Kleur");
            } else {
                add_photo(w, "Blue vase", 1);
            }
            const QString key = variations ? "m" : "Blue vase";

            CategoryMapperWindow* pw = profiles_window(c->opener);
            k.change(*pw);
            delete pw;
            // Two of the three cases leave the category at 100101, so for them this wait ends at
            // once. The settling after it is what gives the listing settings time to arrive.
            EXPECT_TRUE(QTest::qWaitFor([&] { return w.st.draft_category_id.get() == k.category; }, 10000));
            test::settle(100);
            // The card describes the selected row, so the row is selected and the preview
            // refreshed before its label is read.
            w.bucket().select_keys({key});
            w.preview()._refresh_preview();
            EXPECT_EQ(w.card()._preview_settings_value_lbl->text(), k.label) << "the listing settings the card names";

            BoxAnswerer boxes;
            if (!variations) answer_batch_settings(true);
            publish_and_wait(w);
            // A multi-variation publish ends in a message box here, so the test waits for one
            // before it counts the batches.
            if (variations) ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 30000));
            ASSERT_EQ(batches(), before + 1) << (boxes.seen.empty() ? "" : boxes.seen.back().text.toStdString());
            const Record row = last_batch()["rows"][0];
            EXPECT_EQ(row["shipping_profile"], k.shipping);
            EXPECT_EQ(row["location"], k.location);
            EXPECT_EQ(row["vat_percent"], k.vat);
            EXPECT_EQ(row["category_id"], k.category);
            EXPECT_EQ(row["category_id"], to_std(w.st.draft_category_id.get()));
            // In Multi-variations the brand belongs to the listing and sits in the window's parent
            // specifics. In Collections it is on the row, where the posted aspects can be compared
            // with it.
            if (variations) {
                EXPECT_EQ(w.st._parent_specifics.value("C:Merk", Record()), k.merk) << w.st._parent_specifics.dump();
            } else {
                expect_row_as_shown(w, row, "Blue vase");
                EXPECT_EQ(row["aspects"].value("C:Merk", Record()), k.merk);
            }
        }
    }
}

// Single items: the rows that use a profile changed in the Profiles window
// take its category, title, condition, specifics and listing settings; a row of the
// other profile and a row without one are left alone; the posted rows are
// the rows the window shows.
TEST_F(FollowInManager, SingleItemsRowsOfAChangedProfileFollowItAndPostWhatTheyShow) {
    // The window is opened without a profile in force, because in this mode a row carries its own.
    const auto c = std::make_unique<Started>("single");
    ManageListingsWindow& w = *c->w;
    test::settle();
    // The rows start with an empty `profile_id`, so whatever profile values they hold later come
    // from the assignments below.
    for (const auto& [key, shade] : {std::pair{"Blue vase", 1}, {"Red vase", 2}, {"Green bowl", 3}}) {
        w.bucket()._add_rows_to_draft({{{"key", key}, {"source", "local"}, {"price", 15}, {"profile_id", ""},
                                        {"images", {photo(QString::fromUtf8(key) + ".jpg", shade)}}}});
    }
    w.profiles()._set_single_item_profile(w.st._draft_items.find("Blue vase"), "vases");
    w.profiles()._set_single_item_profile(w.st._draft_items.find("Green bowl"), "bowls");
    // The profile values may reach the rows later than the call that sets them. The condition
    // tells the two apart, 1000 for Vases and 3000 for Bowls, so the waits end when the right
    // profile has been applied.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(w, "Blue vase").condition_id == "1000"; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(w, "Green bowl").condition_id == "3000"; }, 30000));
    // The Red vase row is the seller's own: a category picked for it, no profile.
    (*test::writable(w.st._draft_items.find("Red vase")))["category_id"] = "100101";
    (*test::writable(w.st._draft_items.find("Red vase")))["category_site"] = "NL";
    // Both rows are recorded after the setup is complete and before the save, so the later
    // comparison shows whether the change to Vases has spilled over onto them.
    const Shown bowl = shown(w, "Green bowl");
    const Shown red = shown(w, "Red vase");

    CategoryMapperWindow* pw = profiles_window(c->opener);
    // One save changes five fields together, so the row must end with the whole new profile and
    // not a mixture of old and new.
    ASSERT_TRUE(pw->_update_profile_in_cfg(
        "vases",
        {{"title_text", "Modern"},
         {"category_ids", {{"NL", {{"id", "100201"}, {"name", "Jassen"}, {"path", "Dames > Jassen"}}}}},
         {"condition_code", "3000"},
         {"map_aspect_values", {{"Merk", "Zara"}}},
         {"listing_settings_profile_id", "ls2"}},
        Record::object()));
    delete pw;
    const manager::ItemView blue = w.st._draft_items.find("Blue vase");
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(w, "Blue vase") == Shown{"Modern Blue vase", "3000", {{"C:Merk", "Zara"}}}; },
                                30000))
        << testing::PrintToString(shown(w, "Blue vase"));
    // These three fields are not part of `Shown`, so they are read from the item itself once the
    // wait has seen the visible ones change.
    EXPECT_EQ(text_at(*blue, "category_id"), "100201");
    EXPECT_EQ(text_at(*blue, "listing_settings_profile_id"), "ls2");
    EXPECT_EQ(text_at(*blue, "listing_settings_profile_label"), "Market");
    EXPECT_EQ(shown(w, "Green bowl"), bowl);
    EXPECT_EQ(shown(w, "Red vase"), red);

    BoxAnswerer boxes;
    const size_t before = batches();
    publish_and_wait(w);
    ASSERT_EQ(batches(), before + 1) << (boxes.seen.empty() ? "" : boxes.seen.back().text.toStdString());
    const Record rows = last_batch()["rows"];
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) {
        // The keys follow the order in which the loop above added the rows; the posted rows are
        // matched to the items by position.
        const std::string key = i == 0 ? "Blue vase" : i == 1 ? "Red vase" : "Green bowl";
        SCOPED_TRACE(key);
        const manager::ItemView item = w.st._draft_items.find(QString::fromStdString(key));
        EXPECT_EQ(rows[i]["category_id"], item->value("category_id", Record()));
        EXPECT_EQ(rows[i]["title"], item->value("clean_title", Record()));
        EXPECT_EQ(rows[i]["condition_id"], item->value("condition_id", Record()));
        EXPECT_EQ(rows[i]["aspects"], item->value("specifics", Record()));
    }
    // Rows 0 and 2 both end on S-2: Bowls linked ls2 from the start, and Vases links it since the
    // save. Row 1 has no profile and falls back to the location "Top" from the top level of the
    // settings.
    EXPECT_EQ(rows[0]["shipping_profile"], "S-2");
    EXPECT_EQ(rows[0]["location"], "Leiden");
    EXPECT_EQ(rows[2]["shipping_profile"], "S-2") << "the bowls' own listing settings";
    EXPECT_EQ(rows[1]["location"], "Top") << "a row without a profile takes the batch settings";
}

// Another running copy of the program changes the profile the rows use and
// the seller publishes at once, before the watch has told this copy: the
// stand-in receives the profile as the other copy saved it, and the rows
// show what was posted. Then the other copy changes it again and this copy
// only waits: the rows follow it.
TEST_F(FollowInManager, APublishPostsTheProfileAsAnotherRunningCopySavedIt) {
    for (const char* mode : {"single", "listings"}) {
        SCOPED_TRACE(mode);
        // The first round ends with the title text "Antique" in the file, so the second mode needs
        // the starting profiles back.
        test::write_settings_over(settings, Record::parse(kTwoProfiles));
        const auto c = open_on_vases(mode);
        ManageListingsWindow& w = *c->w;
        const bool single = QString(mode) == "single";
        if (single) {
            w.bucket()._add_rows_to_draft({{{"key", "Blue vase"}, {"source", "local"}, {"price", 15}, {"profile_id", ""},
                                            {"images", {photo("Blue vase.jpg", 1)}}}});
            w.profiles()._set_single_item_profile(w.st._draft_items.find("Blue vase"), "vases");
            ASSERT_TRUE(QTest::qWaitFor([&] { return shown(w, "Blue vase").condition_id == "1000"; }, 30000));
        } else {
            add_photo(w, "Blue vase", 1);
        }
        ASSERT_EQ(shown(w, "Blue vase").title, "Vintage Blue vase");

        // The arguments come in threes: "set", a path into the settings, and the value as JSON,
        // which is why the texts carry their own quotes. Index 0 in the paths is the Vases
        // profile.
        ASSERT_TRUE(test::other_copy({"set", "/profiles/0/title_text", R"("Modern")", "set",
                                      "/profiles/0/condition_code", R"("3000")", "set", "/profiles/0/condition_label",
                                      R"("Used")", "set", "/profiles/0/listing_settings_profile_id", R"("ls2")"}));
        BoxAnswerer boxes;
        const size_t before = batches();
        if (!single) answer_batch_settings(true);
        // There is deliberately no wait between the other copy's save and this call. A `settle`
        // here would let the file watch deliver the change first, and the test would no longer
        // show that publishing itself reads the newest settings.
        publish_and_wait(w);
        ASSERT_EQ(batches(), before + 1) << (boxes.seen.empty() ? "" : boxes.seen.back().text.toStdString());
        const Record row = last_batch()["rows"][0];
        EXPECT_EQ(row["title"], "Modern Blue vase");
        EXPECT_EQ(row["condition_id"], "3000");
        // Only Single items are checked for the linked listing settings here; in the other mode
        // the batch settings window is answered on the way.
        if (single) {
            EXPECT_EQ(row["shipping_profile"], "S-2") << "the listing settings the profile links now";
            EXPECT_EQ(row["location"], "Leiden");
        }
        // Publishing must also bring the rows up to date, so that the window does not go on
        // showing the old title beside a batch that carried the new one.
        EXPECT_EQ(shown(w, "Blue vase").title, "Modern Blue vase");
        EXPECT_EQ(shown(w, "Blue vase").condition_id, "3000");

        // This time nothing is pressed. The title can turn into "Antique Blue vase" just by this
        // copy noticing the changed file while the wait runs the event loop.
        ASSERT_TRUE(test::other_copy_sets("/profiles/0/title_text", "Antique"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown(w, "Blue vase").title == "Antique Blue vase"; }, 5000))
            << testing::PrintToString(shown(w, "Blue vase"));
    }
}

// Every window and routine that saves the settings file leaves the open
// manager's snapshot equal to the file as saved, so the next decision that
// reads the snapshot reads what the seller saved last.
TEST_F(FollowInManager, EverySettingsWriterLeavesTheManagersSnapshotAsTheFile) {
    const auto c = std::make_unique<Started>("listings");
    ManageListingsWindow& w = *c->w;
    test::settle();
    // Opened once and kept until the end, since the first two writers save through it.
    CategoryMapperWindow* pw = profiles_window(c->opener);
    struct Writer {
        const char* name;
        std::function<void()> write;
    };
    // The writers run in this order on one window and one settings file, so a later one works on
    // what the earlier ones left behind.
    const std::vector<Writer> writers = {
        {"the Profiles window's new listing settings", [&] {
             // The write takes a complete list, so the new entry is appended to the ones just
             // read; writing it alone would drop ls1 and ls2.
             std::vector<Record> list = pw->_read_listing_settings_profiles_from_cfg(settings::load());
             list.push_back(pw->_default_listing_settings_profile("Fair"));
             pw->_write_listing_settings_profiles_to_cfg(list);
         }},
        {"the Profiles window's default listing settings", [&] { pw->_set_default_listing_settings_id("ls2"); }},
        {"the batch settings window's Go!", [&] {
             logic::GoInputs in;
             in.folder = QDir::tempPath();
             in.listing_type = "FixedPrice";
             in.location = "Haarlem";
             in.vat = "19";
             (void)logic::submit_batch_settings(in);
         }},
        {"a publish preset", [] { settings::update([](Record& cfg) { logic::put_preset(cfg, {{"name", "Fair"}}); }); }},
        {"the start window's site", [] { settings::update([](Record& cfg) { cfg["site"] = "DE"; }); }},
        {"the title-coding settings", [] {
             settings::update([](Record& cfg) { cfg["code_mappings"] = Record::array({{{"code", "V"}}}); },
                              settings::Pair::TitleCoding);
         }},
        {"a server record on a worker", [] {
             // The timeout is removed first, so the server record is built from settings that lack
             // a field. Building it on a pool thread covers saving away from the GUI thread, and
             // `waitForDone` makes sure the thread has finished before the snapshot is compared.
             settings::update([](Record& cfg) { cfg["server"].erase("timeout_seconds"); });
             QThreadPool::globalInstance()->start([] { (void)api::ServerConfig::from_config(); });
             QThreadPool::globalInstance()->waitForDone();
         }},
        {"the account switch", [] { (void)logic::_switch_config_for_username("seller_two"); }},
    };
    for (const Writer& k : writers) {
        SCOPED_TRACE(k.name);
        k.write();
        // The snapshot in memory is compared with a fresh load of the file in full, not just in
        // the field that was written. It is polled because news of a save can arrive through the
        // event loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return *w.st._cfg.get() == manager::load_snapshot_settings(); }, 10000))
            << w.st._cfg.get()->dump();
    }
    // The site saved in the start window is the one the manager posts to now.
    EXPECT_EQ(w.st._site_code, "DE");
    delete pw;
}

// An account switch swaps the whole settings file under the open manager:
// the other account's profile of the same id is what the rows show and post.
TEST_F(FollowInManager, AnAccountSwitchBringsTheOtherAccountsProfileOntoTheRows) {
    // These keys are laid over the settings from `SetUp`. The profiles stay in place, as the title
    // "Vintage Blue vase" checked below shows.
    test::write_settings_over(settings, {{"_active_username", "seller_one"},
                                         {"server", {{"base_url", server().base_url()}, {"timeout_seconds", 10},
                                                     {"ebay_user", "seller_one"}}}});
    // The other account has a profile with the same id, "vases", but another title text and
    // category. A manager that compared nothing but ids would see no change and keep the old
    // values.
    Record other = Record::parse(kTwoProfiles);
    other["profiles"][0]["title_text"] = "Other";
    other["profiles"][0]["category_ids"]["NL"] = {{"id", "100201"}, {"name", "Jassen"}, {"path", "Dames > Jassen"}};
    other["server"] = {{"ebay_user", "seller_two"}};
    // The settings of an account that is not active wait in a file named after its user; the
    // switch finds them by that name.
    QFile parked(settings.config_dir() + "/config_seller_two.json");
    ASSERT_TRUE(parked.open(QIODevice::WriteOnly));
    parked.write(QByteArray::fromStdString(other.dump()));
    // Closing writes out what `QFile` still buffers, so the switch finds the complete file.
    parked.close();

    const auto c = open_on_vases("listings");
    ManageListingsWindow& w = *c->w;
    add_photo(w, "Blue vase", 1);
    ASSERT_EQ(shown(w, "Blue vase").title, "Vintage Blue vase");

    ASSERT_EQ(logic::_switch_config_for_username("seller_two").outcome, logic::SwitchOutcome::Switched);
    // Title and category are awaited together, because either one alone could be seen while the
    // rest of the switch is still on its way.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shown(w, "Blue vase").title == "Other Blue vase" && w.st.draft_category_id.get() == "100201"; },
        30000));

    BoxAnswerer boxes;
    const size_t before = batches();
    answer_batch_settings(true);
    publish_and_wait(w);
    ASSERT_EQ(batches(), before + 1) << (boxes.seen.empty() ? "" : boxes.seen.back().text.toStdString());
    const Record row = last_batch()["rows"][0];
    EXPECT_EQ(row["category_id"], "100201");
    expect_row_as_shown(w, row, "Blue vase");
}

// ---- a model check: settings changed elsewhere among the seller's own steps -----------------------

namespace {

// What the model says the two profiles hold and the rows show.
struct ModelProfile {
    std::string title_text;
    std::string condition;
    std::string merk;
    std::string category;
};

// Without `locked_title` the title follows the profile in force. With it, the typed title stays,
// whichever profile is chosen or changed.
struct ModelRow {
    std::string key;
    std::optional<std::string> locked_title;
};

// One entry for something the seller can undo. `Lock` uses `row` and `lock_before`, and `Choose`
// uses `profile_before`. Changes made elsewhere get no entry, because undo must not take them
// back.
struct ModelStep {
    enum Kind { Lock, Choose } kind;
    size_t row = 0;
    std::optional<std::string> lock_before;
    std::string profile_before;
};

}  // namespace

// Random sequences of: a profile changed in the Profiles window (told at once,
// or only when the manager next looks), a title typed on a row, another
// profile chosen, undo, and publish. After every step the window shows what
// the model says; every publish posts what the window shows.
TEST_F(FollowInManager, ChangesElsewhereAmongTheSellersStepsModelCheck) {
    // The two arrays go together by index: the id is what the settings and the model use, the
    // label is what the combo shows.
    const char* const ids[] = {"vases", "bowls"};
    const char* const labels[] = {"Vases", "Bowls"};
    // Fixed seeds make a failing sequence repeatable, and the trace names the seed to run again.
    for (const unsigned seed : {7u, 19u, 42u, 2024u, 5u, 77u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        // The remainder is taken by hand because the standard fixes the output of `mt19937` but
        // not that of its distributions; this way a seed gives the same steps with every standard
        // library.
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        test::write_settings_over(settings, Record::parse(kTwoProfiles));
        // These values must agree with the two profiles in `kTwoProfiles`; the model starts from
        // them and is changed in step with the file.
        std::map<std::string, ModelProfile> model{{"vases", {"Vintage", "1000", "Acme", "100101"}},
                                                  {"bowls", {"Old", "3000", "Zara", "100201"}}};
        std::string selected = "vases";
        std::vector<ModelRow> rows{{"Blue vase", {}}, {"Red vase", {}}};
        std::vector<ModelStep> steps;
        int typed = 0;

        const auto c = open_on_vases("listings");
        ManageListingsWindow& w = *c->w;
        add_photo(w, "Blue vase", 1);
        add_photo(w, "Red vase", 2);
        CategoryMapperWindow* pw = profiles_window(c->opener);

        // For an untouched "Blue vase" under Vases this gives "Vintage Blue vase", 1000 and Acme.
        // A typed title replaces just the first of the three; condition and brand still come from
        // the profile.
        auto want = [&](const ModelRow& r) {
            const ModelProfile& p = model[selected];
            return Shown{r.locked_title ? *r.locked_title : p.title_text + " " + r.key, p.condition,
                         Record{{"C:Merk", p.merk}}};
        };
        // The selected profile and the bucket's category are compared first, then the rows. It
        // runs repeatedly inside the wait, so a state that is not ready yet just returns false.
        auto matches = [&] {
            if (w.st._selected_profile_id.toStdString() != selected) return false;
            if (w.st.draft_category_id.get().toStdString() != model[selected].category) return false;
            for (const ModelRow& r : rows)
                if (!(shown(w, r.key.c_str()) == want(r))) return false;
            return true;
        };
        auto check = [&](const std::string& after) {
            EXPECT_TRUE(QTest::qWaitFor(matches, 20000))
                << "after " << after << ": " << testing::PrintToString(shown(w, "Blue vase")) << " / "
                << testing::PrintToString(shown(w, "Red vase")) << " in " << w.st.draft_category_id.get().toStdString()
                << " under " << w.st._selected_profile_id.toStdString();
        };

        // Undo comes often enough to take back steps taken before a change elsewhere.
        auto next_op = [&] {
            // Of the 20 equally likely draws, 0 to 4 change a profile, 5 to 8 type a title, 9 to
            // 12 choose a profile, 13 to 17 undo and 18 to 19 publish, which makes weights of 5,
            // 4, 4, 5 and 2.
            const int r = pick(20);
            return r < 5 ? 0 : r < 9 ? 1 : r < 13 ? 2 : r < 18 ? 3 : 4;
        };
        for (int op = 0; op < 20; ++op) {
            switch (next_op()) {
            case 0: {  // a profile changed elsewhere
                // This may be the profile that is not in force. The rows must then stay as they
                // are, and the change shows once that profile is chosen.
                const std::string id = ids[pick(2)];
                ModelProfile& p = model[id];
                Record keys;
                switch (pick(4)) {
                // The step number makes the title text new each time, and the other fields switch
                // between two values, so the save always changes something.
                case 0: p.title_text = "T" + std::to_string(op); keys = {{"title_text", p.title_text}}; break;
                case 1: p.condition = p.condition == "1000" ? "3000" : "1000"; keys = {{"condition_code", p.condition}}; break;
                case 2:
                    p.merk = p.merk == "Acme" ? "Zara" : "Acme";
                    keys = {{"map_aspect_values", {{"Merk", p.merk}}}};
                    break;
                default:
                    p.category = p.category == "100101" ? "100201" : "100101";
                    keys = {{"category_ids", {{"NL", {{"id", p.category}, {"name", "Jassen"}, {"path", "Jassen"}}}}}};
                }
                ASSERT_TRUE(pw->_update_profile_in_cfg(QString::fromStdString(id), keys, Record::object()));
                // Half the time the seller's next step comes before the notice.
                if (pick(2) == 0) continue;
                check("a change elsewhere");
                break;
            }
            case 1: {  // a title typed on a row
                const size_t r = static_cast<size_t>(pick(2));
                const std::string title = "Typed " + std::to_string(++typed);
                // The title lock is recorded before it is overwritten, so undoing "Typed 2" can
                // give back "Typed 1", and undoing the first one gives the title back to the
                // profile.
                steps.push_back({ModelStep::Lock, r, rows[r].locked_title, {}});
                rows[r].locked_title = title;
                w.cells().edits().commit(QString::fromStdString(rows[r].key), "title", QString::fromStdString(title), {});
                check("a typed title");
                break;
            }
            case 2: {  // the other profile chosen
                const int other = selected == "vases" ? 1 : 0;
                steps.push_back({ModelStep::Choose, 0, {}, selected});
                selected = ids[other];
                QComboBox* box = w.findChild<QComboBox*>("qvProfileCombo");
                ASSERT_NE(box, nullptr);
                {
                    // The signals are blocked while the index moves, so the handler is run by the
                    // direct call below and the choice makes one undo step, matching the one entry
                    // in the model.
                    const QSignalBlocker block(box);
                    box->setCurrentIndex(box->findText(labels[other]));
                }
                w.profiles()._on_profile_combo_change();
                check("a profile chosen");
                break;
            }
            case 3: {  // undo
                // With nothing recorded, the window is not asked to undo either, which keeps its
                // history and the model's at the same place.
                if (steps.empty()) break;
                const ModelStep s = steps.back();
                steps.pop_back();
                // Undoing a choice brings back the profile's id, not its old values. `want` then
                // reads the profile as last saved, including changes made elsewhere in the
                // meantime.
                if (s.kind == ModelStep::Lock) rows[s.row].locked_title = s.lock_before;
                else selected = s.profile_before;
                w.cells()._undo_cell_edit();
                check("undo");
                break;
            }
            default: {  // publish
                BoxAnswerer boxes;
                const size_t before = batches();
                answer_batch_settings(true);
                publish_and_wait(w);
                ASSERT_EQ(batches(), before + 1) << (boxes.seen.empty() ? "" : boxes.seen.back().text.toStdString());
                // A change from an earlier round may have gone unchecked until now. Publishing has
                // to take it in, so the window must match the model before the posted rows are
                // compared.
                check("publishing");
                const Record posted = last_batch()["rows"];
                ASSERT_EQ(posted.size(), rows.size());
                for (size_t i = 0; i < rows.size(); ++i) {
                    expect_row_as_shown(w, posted[i], rows[i].key.c_str());
                    // Comparing with the window alone would miss an error that the window and the
                    // batch have in common, so title and category are also held against the model.
                    EXPECT_EQ(posted[i]["title"], want(rows[i]).title);
                    EXPECT_EQ(posted[i]["category_id"], model[selected].category);
                }
            }
            }
        }
        delete pw;
    }
}

// One category per bucket state in Collections: every way the bucket's
// category is set (the profile, the Item Assistant's choice, a save
// elsewhere of another field of the profile, the seller's own profile edit,
// a save of the profile's category, a draft without a category) leaves the
// window showing one category, and that is the one the stand-in receives.
TEST_F(FollowInManager, TheCategoryShownIsTheCategoryPostedAfterEveryWayOfSettingIt) {
    QTemporaryDir drafts;
    const auto c = open_on_vases("listings");
    ManageListingsWindow& w = *c->w;
    add_photo(w, "Blue vase", 1);
    ASSERT_EQ(w.st.draft_category_id.get(), "100101");
    CategoryMapperWindow* pw = profiles_window(c->opener);
    struct Step {
        const char* name;
        std::function<void()> take;
        const char* shown;  // the category the window then shows and must post
    };
    // The steps run in this order in one window, and each starts from the category the one before
    // left. The assistant's 100102 must outlast the three steps that leave the category alone,
    // although the profile still says 100101, and yields when 100201 is saved for the profile.
    const std::vector<Step> steps = {
        {"the Item Assistant chooses another category",
         [&] { w.category()._take_category_choice("100102", "100102 - Heren > Jassen > Winter"); }, "100102"},
        {"the profile's title text saved in the Profiles window",
         [&] { ASSERT_TRUE(pw->_update_profile_in_cfg("vases", {{"title_text", "Retro"}}, Record::object())); },
         "100102"},
        {"the profile's condition saved elsewhere",
         [&] {
             settings::update([](Record& cfg) { cfg["profiles"][0]["condition_label"] = "Used"; });
         },
         "100102"},
        {"the seller's own profile edit, closed without a category change",
         [&] { w.profiles()._refresh_profile_combo(test::saved_elsewhere(w.cells().door()), w.st._selected_profile_id); }, "100102"},
        {"the profile's category saved in the Profiles window",
         [&] {
             ASSERT_TRUE(pw->_update_profile_in_cfg(
                 "vases", {{"category_ids", {{"NL", {{"id", "100201"}, {"name", "Jassen"}, {"path", "Dames > Jassen"}}}}}},
                 Record::object()));
         },
         "100201"},
        {"a draft without a category loaded",
         [&] {
             // The draft names no category, neither for the bucket nor for its item, so 100201 has
             // to be kept from the state before loading. Its picture is the file `add_photo` made
             // for "Blue vase".
             const QString path = drafts.filePath("plain.json");
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(R"({"site": "NL", "items": [{"key": "Blue vase", "clean_title": "Blue vase", "source": "local", "price": 15, "images": [)" +
                     QByteArray("\"") + photos.filePath("Blue vase.jpg").toUtf8() + "\"]}]}");
             // The file is closed before loading, because the text may still sit in the buffer of
             // `QFile` until then.
             f.close();
             w.imports().load_draft_from(path);
         },
         "100201"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        BoxAnswerer boxes;
        const size_t before = batches();
        s.take();
        // Where the category is meant to stay, the wait below would be met at once. Settling first
        // gives a wrong change the time to show itself.
        test::settle(100);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.st.draft_category_id.get() == s.shown; }, 10000))
            << "shown: " << w.st.draft_category_id.get().toStdString();
        answer_batch_settings(true);
        publish_and_wait(w);
        ASSERT_EQ(batches(), before + 1) << (boxes.seen.empty() ? "" : boxes.seen.back().text.toStdString());
        const Record row = last_batch()["rows"][0];
        // The posted category is held against the expected value and then against the window, so a
        // failure shows whether the batch or the display went astray.
        EXPECT_EQ(row["category_id"], s.shown) << "posted";
        EXPECT_EQ(row["category_id"], to_std(w.st.draft_category_id.get())) << "what the window shows";
    }
    delete pw;
}
