// Profiles inside the listings manager against the stand-in server: a chosen
// profile filling the bucket rows (titles, specifics, columns, conditions),
// the condition options asked once and a failure never kept, an online
// listing's Dutch specifics in an English category, folder bindings with
// their questions, and the listing specifics of a variation listing.

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include "support/bucket_write.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/online_tab.h"
#include "gui/manager/profiles_part.h"
#include "manager/aspects_cache.h"
#include "manager/bucket_door.h"
#include "manager/draft_items.h"
#include "opened_window.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::gui;
using qv::test::BoxAnswerer;
using qv::test::Opened;

namespace {

// Fixture for tests that look at profiles from the side of the rows. Tests that do not call
// write_settings run on the settings the base fixture provides. The server's journal is used to
// count requests, which is how the tests tell a cached answer from a new one.
class ProfilesInManager : public test::ServerTest {
protected:
    // The stand-in's settings with these keys laid over them.
    void write_settings(const char* json) { test::write_settings_over(settings, Record::parse(json)); }
    static void fill_bucket(ManageListingsWindow& w, std::initializer_list<Record> items) {
        test::fill_bucket(w, items);
    }
    size_t requests(const char* path) { return server().journal_for(path).size(); }
    // Gives a copy of the row, or an empty record if there is no such key. A wait condition can
    // therefore ask for a field again and again without checking first that the row exists.
    static Record item(ManageListingsWindow& w, const char* key) {
        const manager::ItemView found = w.st._draft_items.find(key);
        return found ? *found : Record();
    }
    // The part's background loads are over once the banner it set is empty again.
    static bool idle(ManageListingsWindow& w) { return w.online().lbl_loading->text().isEmpty(); }
};

// Merk and Stijl are fixed values for each row, while Kleur depends on a code in the row's name:
// "[E]" gives blauw. Stijl is deliberately no aspect of category 100101, and the second profile
// has no category at all.
const char* const kJassen = R"({
    "title_coding_enabled": true, "site": "NL",
    "profiles": [
        {"id": "jassen", "name": "Jassen", "site": "NL", "title_text": "Vintage", "position": "before",
         "category_ids": {"NL": {"id": "100101", "name": "Jassen", "path": "Kleding en schoenen > Heren > Jassen"}},
         "condition_code": "1000",
         "map_aspect_values": {"Merk": "Nike", "Stijl": "Parka"},
         "map_value_codes": {"Kleur": {"E": "blauw"}}},
        {"id": "other", "name": "Other"}]
})";

}  // namespace

TEST_F(ProfilesInManager, ChoosingAProfileInCollectionsFillsTheBucketRows) {
    write_settings(kJassen);
    QTemporaryDir folder;
    Opened c("listings", folder.path());
    ManageListingsWindow& w = *c.w;
    test::settle();
    // One name with a code and one without. "Jas [E]1995" loses the code and what follows it and
    // becomes "Vintage Jas"; "Jas groen" has nothing to cut and becomes "Vintage Jas groen".
    fill_bucket(w, {{{"key", "Jas [E]1995"}}, {{"key", "Jas groen"}}});
    // The preview is connected by hand: the window writes into this widget, for the row named by
    // the key. It can then be checked without opening the real preview.
    QPlainTextEdit preview;
    w.st._spec_preview_text = &preview;
    w.st._preview_key = "Jas [E]1995";

    // What choosing the profile in the combobox does.
    const Record cfg = settings.read_config();
    w.st._selected_profile_id = "jassen";
    ASSERT_TRUE(w.profiles()._ensure_folder_mapping_profile_ref(folder.path(), "jassen"));
    w.profiles()._sync_category_ui_from_profile(test::saved_elsewhere(w.cells().door()), w.profiles()._get_selected_profile(cfg));

    // The checks from here to the wait need no server. Category, titles and specifics come from
    // the profile alone and must be in place as soon as the call returns.
    EXPECT_EQ(w.st.draft_category_id.get(), "100101");
    EXPECT_EQ(w.st.draft_category_display.get(), "100101 - Kleding en schoenen > Heren > Jassen");
    EXPECT_EQ(item(w, "Jas [E]1995")["clean_title"], "Vintage Jas");
    EXPECT_EQ(item(w, "Jas groen")["clean_title"], "Vintage Jas groen");
    EXPECT_EQ(item(w, "Jas [E]1995")["specifics"],
              (Record{{"C:Merk", "Nike"}, {"C:Stijl", "Parka"}, {"C:Kleur", "blauw"}}));
    EXPECT_EQ(item(w, "Jas groen")["specifics"], (Record{{"C:Merk", "Nike"}, {"C:Stijl", "Parka"}}));

    // Conditions and columns follow once the category's data arrived.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return item(w, "Jas groen")["condition_id"] == "1000" && !w.st._spec_col_id_to_key.empty() && idle(w); },
        20000));
    for (const char* key : {"Jas [E]1995", "Jas groen"}) EXPECT_EQ(item(w, key)["condition_label"], "New") << key;
    QStringList columns;
    for (auto it = w.st._spec_col_id_to_key.begin(); it != w.st._spec_col_id_to_key.end(); ++it)
        columns << qs(it.key()) + "=" + to_text(it.value());
    // The column ids are numbered from sp0 in the order of display. Maat and Afdeling get a column
    // although no row has a value for them, because the columns follow the category and not the
    // rows.
    EXPECT_EQ(columns, (QStringList{"sp0=C:Afdeling", "sp1=C:Maat", "sp2=C:Merk", "sp3=C:Kleur"}))
        << "required aspects first; Stijl is no aspect of the category";
    EXPECT_EQ(w.st._spec_required_keys, (QStringList{"C:Afdeling", "C:Maat", "C:Merk"}));
    EXPECT_EQ(w.st._spec_options_by_key["C:Kleur"], Record::parse(R"(["Black & White", "Blauw", "Zwart"])"));
    // Stijl is in the row's specifics but is left out here, as the category does not have it.
    EXPECT_EQ(preview.toPlainText(), "Kleur: blauw\nMerk: Nike") << "the preview shows the category's aspects";
    // Two rows and several users of the data, but one request for each kind: what has been loaded
    // for a category is shared.
    EXPECT_EQ(requests("/web/aspects"), 1u);
    EXPECT_EQ(requests("/web/conditions"), 1u);

    // Choosing it again asks the server nothing more.
    w.profiles()._sync_category_ui_from_profile(test::saved_elsewhere(w.cells().door()), w.profiles()._get_selected_profile(cfg));
    // Gives a wrongly sent request time to arrive, so that the unchanged counts mean something.
    test::settle(100);
    EXPECT_EQ(requests("/web/aspects"), 1u);
    EXPECT_EQ(requests("/web/conditions"), 1u);
    // The title text must not be put in front twice. The title is still "Vintage Jas groen" after
    // the second run, not "Vintage Vintage Jas groen".
    EXPECT_EQ(item(w, "Jas groen")["clean_title"], "Vintage Jas groen");

    // The start folder is bound to the chosen profile, automatically.
    const Record mappings = settings.read_config()["folder_category_mappings"];
    ASSERT_EQ(mappings.size(), 1u);
    EXPECT_EQ(mappings[0]["folder_abs"], QDir::cleanPath(folder.path()).toStdString());
    EXPECT_EQ(mappings[0]["profile_ref"], "PROFILE:jassen");
    EXPECT_EQ(mappings[0]["auto_mapped"], true);
    test::shoot(&w, "manager_profile_chosen");
}

TEST_F(ProfilesInManager, ConditionOptionsAreAskedOnceAndAFailureIsNotKept) {
    Opened c("listings");
    ManageListingsWindow& w = *c.w;
    test::settle();  // the start-up has shown the profile's (empty) category
    fill_bucket(w, {{{"key", "a"}, {"condition_id", "3000"}, {"condition_label", "Used"}}});
    // This view is kept for the whole test and shows the row's present state, so the checks
    // further down see changes made in the background through the same view.
    const manager::ItemView a = w.st._draft_items.find("a");
    ProfilesPart& p = w.profiles();
    manager::CategoryDataService& data = w.category_data();

    w.st.draft_category_id.set("100101");
    EXPECT_FALSE(data._get_active_condition_options(a)) << "not known yet: asked in the background";
    // The wait calls the same look-up many times while the first request is still running. The
    // count of one further down therefore also shows that a running request is not sent again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return data._get_active_condition_options(a).has_value(); }, 20000));
    const Record options = *data._get_active_condition_options(a);
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0]["label"], "New") << "the cleaned label is kept";
    EXPECT_EQ(options[0]["allow_description"], false);
    EXPECT_EQ(requests("/web/conditions"), 1u) << "the second look-up reaches no server";
    // The text holds code and label together. It is matched against the category's options and
    // comes back split into the code 1000 and the label New.
    const auto found = data._resolve_valid_condition_for_item(a, {}, {"1000 - New"});
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (logic::ConditionChoice{"1000", "New"}));

    // A 500 is not kept and clears nothing.
    w.st.draft_category_id.set("400200");
    // The profile asks for condition 1000, but whether this category allows it is not known. The
    // row keeps 3000 until there is an answer, and a server error is not an answer.
    p._apply_profile_to_item(test::saved_elsewhere(w.cells().door()), a, settings.read_config(), Record{{"condition_code", "1000"}});
    EXPECT_EQ((*a)["condition_id"], "3000");
    // The second request in all: one for 100101 before and one for this category. The empty banner
    // shows that its failure has been dealt with, so the checks after it look at the final state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests("/web/conditions") == 2 && idle(w); }, 20000));
    test::settle();
    EXPECT_EQ((*a)["condition_id"], "3000");
    EXPECT_EQ((*a)["condition_label"], "Used");
    EXPECT_FALSE(data.condition_options("NL", "400200").has_value());
    // This look-up is not just a check: finding nothing kept, it starts the third request, which
    // the next line waits for.
    EXPECT_FALSE(data._get_active_condition_options(a));
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests("/web/conditions") == 3 && idle(w); }, 20000))
        << "the next use asks again";

    // A lost connection neither.
    server().fault("/web/conditions", "close");
    w.st.draft_category_id.set("100102");
    EXPECT_FALSE(data._get_active_condition_options(a));
    // The banner may not have been set yet right after the look-up, so the pause keeps the wait
    // for idle from ending too early.
    test::settle(300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(w); }, 20000));
    EXPECT_FALSE(data.condition_options("NL", "100102").has_value());

    // A 404 says the category has none: the profile's condition cannot be had.
    w.st.draft_category_id.set("300102");
    p._apply_profile_to_item(test::saved_elsewhere(w.cells().door()), a, settings.read_config(), Record{{"condition_code", "1000"}});
    // Unlike the error and the lost connection before, this is a definite answer: the category has
    // no conditions. So the row's 3000 is cleared, and the empty list is kept as the category's
    // options.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (*a)["condition_id"] == ""; }, 20000));
    EXPECT_EQ(data.condition_options("NL", "300102"), Record::array());
}

TEST_F(ProfilesInManager, RevalidatingARowsConditionWaitsForTheOptions) {
    Opened c("single");
    ManageListingsWindow& w = *c.w;
    // Two rows with opposite fates in the new category. 1500 is not among its options, while
    // "3000-USED" is an option written with a suffix, and its label "x" has to be corrected.
    fill_bucket(w, {{{"key", "a"}, {"category_id", "100101"}, {"condition_id", "1500"}, {"condition_label", "New other"},
                     {"_condition_locked", true}},
                    {{"key", "b"}, {"category_id", "100101"}, {"condition_id", "3000-USED"}, {"condition_label", "x"}}});
    // The rows' category picked: their conditions are checked against its options once they come.
    manager::BucketDoor& door = w.cells().door();
    // Puts category 200101 on both rows in a single change through the door. The check of their
    // conditions is a consequence of that change and is not called by the test.
    door.take(door.opening(manager::PressedRows::of({{"a", w.st._draft_items.find("a")}, {"b", w.st._draft_items.find("b")}})),
              manager::RowChanges::category("200101", "Dames"));
    EXPECT_EQ(item(w, "a")["condition_id"], "1500") << "left alone while the options are unknown";
    // Only the server's options can show that 1500 is not allowed. Both the condition and its
    // label are then emptied, so no label is left standing without a code.
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(w, "a")["condition_id"] == ""; }, 20000));
    EXPECT_EQ(item(w, "a")["condition_label"], "");
    EXPECT_FALSE(item(w, "a").contains("_condition_locked")) << "a condition the category refuses goes with its lock";
    // The code is reduced from "3000-USED" to 3000, and the label is replaced by the one the
    // category's options give.
    EXPECT_EQ(item(w, "b")["condition_id"], "3000");
    EXPECT_EQ(item(w, "b")["condition_label"], "Used");
    size_t asked = 0;
    // Counts just the entries for 200101, since the rows' first category may have caused requests
    // of its own.
    for (const Record& e : server().journal_for("/web/conditions")) asked += e["query"].value("category_id", "") == "200101";
    EXPECT_EQ(asked, 1u) << "one request for both rows";
}

TEST_F(ProfilesInManager, AnOnlineDutchListingGetsTheEnglishCategorysSpecifics) {
    write_settings(R"({"site": "UK", "profiles": [{"id": "coats", "name": "Coats", "site": "UK",
        "category_ids": {"UK": {"id": "610101", "name": "Coats & Jackets"}}, "map_aspect_values": {"Brand": "Nike"}}]})");
    Opened c("listings");
    ManageListingsWindow& w = *c.w;
    // The seller's values are Dutch and belong to a listing that is already online. They have to
    // be matched to the English aspects: Land van herkomst becomes Country of Origin, and its
    // value Duitsland becomes Germany.
    fill_bucket(w, {{{"key", "110000000002"}, {"source", "ebay"}, {"clean_title", "Blue coat"},
                     {"item_specifics", {{"Land van herkomst", "Duitsland"}, {"Kleur", "blue"}, {"Materiaal", "Wol"},
                                         {"Merk", "Zara"}}}}});
    w.st._selected_profile_id = "coats";
    w.profiles()._sync_category_ui_from_profile(test::saved_elsewhere(w.cells().door()), w.profiles()._get_selected_profile(settings.read_config()));
    // The profile's own Brand makes one entry and needs no server. More than one entry means that
    // the translated values have been added, which has to wait for the category's aspects.
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(w, "110000000002")["specifics"].size() > 1 && idle(w); }, 20000));
    // Brand is Nike although the listing says Zara: a fixed value of the profile goes before the
    // listing's own. "blue" takes the spelling of the option "Blue", and "Wol" stays as it is
    // because Material is free text.
    EXPECT_EQ(item(w, "110000000002")["specifics"],
              (Record{{"C:Brand", "Nike"}, {"C:Country of Origin", "Germany"}, {"C:Colour", "Blue"},
                      {"C:Material", "Wol"}}))
        << "a selection-only aspect takes its option, a free-text one the seller's value";
    // This profile has no title text, so the listing's title must come through unchanged.
    EXPECT_EQ(item(w, "110000000002")["clean_title"], "Blue coat");
    EXPECT_EQ(requests("/web/aspects"), 1u) << "the columns and the translation share one request";
}

TEST_F(ProfilesInManager, RememberingTheFolderAndTheBindingQuestion) {
    QTemporaryDir folder;
    Opened c("listings", folder.path());
    ManageListingsWindow& w = *c.w;
    ProfilesPart& p = w.profiles();
    // Opening the folder has already made a profile and bound the folder to it. That automatic
    // binding is the starting point for the questions below.
    const QString first = w.st._selected_profile_id;
    ASSERT_FALSE(first.isEmpty()) << "a first profile made for the folder";
    auto mapping = [&] { return settings.read_config()["folder_category_mappings"]; };
    ASSERT_EQ(mapping().size(), 1u);
    EXPECT_EQ(mapping()[0]["auto_mapped"], true);

    {
        // Each block has its own answerer, so seen starts empty and counts the boxes of that one
        // call. Here there are two, the question and then the confirmation.
        BoxAnswerer boxes;
        boxes.answer = QMessageBox::Yes;
        p._remember_folder_profile();
        ASSERT_EQ(boxes.seen.size(), 2u);
        EXPECT_EQ(boxes.seen[0].title, "Remember this folder");
        EXPECT_TRUE(boxes.seen[0].text.startsWith("Always use 'New profile' when opening '"));
        EXPECT_EQ(boxes.seen[1].title, "Folder remembered - Collections mode activated");
    }
    ASSERT_EQ(mapping().size(), 1u) << "the automatic binding became the permanent one";
    // A permanent binding is recognised by the missing mark, not by a mark set to false.
    EXPECT_FALSE(mapping()[0].contains("auto_mapped"));
    {
        BoxAnswerer boxes;
        p._remember_folder_profile();
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].title, "Already remembered");
    }

    // Publishing with another profile asks whether the binding follows.
    Record cfg = settings.read_config();
    // The new profile also goes into the settings, but the folder stays bound to the first one.
    // Selecting it directly creates the difference between saved and current profile that the
    // question is about.
    const QString second = p._create_profile_in_cfg(cfg, "Mugs");
    ASSERT_FALSE(second.isEmpty());
    w.st._selected_profile_id = second;
    {
        BoxAnswerer boxes;
        boxes.answer = QMessageBox::No;
        p._maybe_prompt_binding_update();
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].title, "Changed settings for a bound folder");
        EXPECT_TRUE(boxes.seen[0].text.contains("  Saved profile:   New profile\n  Current profile: Mugs"));
    }
    EXPECT_EQ(to_text(mapping()[0]["profile_ref"]), "PROFILE:" + first) << "No keeps the binding";
    {
        BoxAnswerer boxes;
        // The same question once more, as No has left the difference in place. Yes writes the
        // current profile into the existing binding.
        boxes.answer = QMessageBox::Yes;
        p._maybe_prompt_binding_update();
    }
    EXPECT_EQ(to_text(mapping()[0]["profile_ref"]), "PROFILE:" + second);
    {
        BoxAnswerer boxes;
        p._maybe_prompt_binding_update();
        EXPECT_TRUE(boxes.seen.empty()) << "nothing to ask once they agree";
    }
}

TEST_F(ProfilesInManager, VariationListingSpecificsFromAndIntoTheProfile) {
    // Three cases for one listing: Merk and Stijl are aspects of the category, Bogus is not, and
    // Kleur comes from the code "[E]" in the main item's name.
    write_settings(R"({"title_coding_enabled": true, "profiles": [{"id": "p", "name": "Truien",
        "map_aspect_values": {"Merk": "Zara", "Stijl": "Vest", "Bogus": "x"}, "map_value_codes": {"Kleur": {"E": "grijs"}}}]})");
    Opened c("varistack");
    ManageListingsWindow& w = *c.w;
    ProfilesPart& p = w.profiles();
    ASSERT_EQ(w.st._selected_profile_id, "p");
    // The aspects are put into the cache first, since the specifics are checked against them.
    // Kleur allows listed values only, so the code's "grijs" has to become the listed "Grijs".
    w.category_data().store_aspects("NL", "100102", Record::parse(R"({"aspects": [
        {"name": "Merk", "required": true}, {"name": "Kleur", "mode": "selection_only", "values": ["Blauw", "Grijs"]},
        {"name": "Stijl", "values": ["Trui", "Vest"]}]})"));
    w.st.draft_category_id.set("100102");
    fill_bucket(w, {{{"key", "Trui [E]"}}});
    w.st._draft_main_key = "Trui [E]";
    // Set beforehand so that the check below shows that applying the profile clears the mark:
    // values just taken from the profile are not a change by the seller.
    w.st._parent_specifics_dirty = true;

    p._apply_profile_to_ml_specifics();
    EXPECT_EQ(w.st._parent_specifics, (Record{{"C:Merk", "Zara"}, {"C:Stijl", "Vest"}, {"C:Kleur", "Grijs"}}))
        << "fixed values and the main item's codes, checked against the category";
    EXPECT_FALSE(w.st._parent_specifics_dirty);
    // Checking the values again changes nothing, because the profile's values were already fitted
    // to the category when they were applied.
    EXPECT_EQ(p._get_validated_parent_specifics(), w.st._parent_specifics);

    // Stands for an edit by the seller. The mark has to be set along with the value, as the test
    // writes to the state directly.
    w.st._parent_specifics["C:Merk"] = "Mango";
    w.st._parent_specifics_dirty = true;
    ASSERT_TRUE(p._save_specifics_to_profile());
    EXPECT_FALSE(w.st._parent_specifics_dirty);
    // Only the seller's change goes over the profile: its value that is no
    // aspect of the category stays, and the colour its code gave stays a code's.
    EXPECT_EQ(settings.read_config()["profiles"][0]["map_aspect_values"],
              (Record{{"Merk", "Mango"}, {"Stijl", "Vest"}, {"Bogus", "x"}}));
}

TEST_F(ProfilesInManager, AFailedSaveIsShownAndLeavesTheChangePending) {
    write_settings(R"({"profiles": [{"id": "p", "name": "P"}]})");
    Opened c("varistack");
    ManageListingsWindow& w = *c.w;
    w.st._parent_specifics = Record{{"C:Merk", "Zara"}};
    w.st._parent_specifics_dirty = true;
    // A settings file that cannot be read is never written over.
    ASSERT_TRUE(QFile::remove(settings.config_file()));
    ASSERT_TRUE(QDir().mkpath(settings.config_file()));
    BoxAnswerer boxes;
    EXPECT_FALSE(w.profiles()._save_specifics_to_profile());
    // The message may come after the call has returned, so it is waited for. The short pause after
    // it would let a second box appear, which is what makes the count of one meaningful.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 5000));
    QTest::qWait(50);
    ASSERT_EQ(boxes.seen.size(), 1u) << testing::PrintToString(boxes.seen);
    EXPECT_EQ(boxes.seen[0].title, "Settings not saved");
    // The mark stays set after the failed save, so the seller's change still counts as unsaved and
    // can be saved later.
    EXPECT_TRUE(w.st._parent_specifics_dirty);
    Record cfg = Record::object();
    // Making a profile fails in the same way: it returns an empty id and leaves the record that
    // was passed in as it was, with no half-made profile in it.
    EXPECT_EQ(w.profiles()._create_profile_in_cfg(cfg), "");
    EXPECT_TRUE(cfg.empty());
}
