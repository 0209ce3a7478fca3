// The profile controls in a running manager window: the site switch from
// the badge, the Single items profile popup and its undo, the category
// picker over several selected rows, and the one-item specifics editor.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "gui/manager/bucket_table.h"
#include "gui/manager/ai_part.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/draft_category.h"
#include "gui/manager/imports_part.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/online_tab.h"
#include "gui/manager/profiles_part.h"
#include "gui/manager/quick_choice_dialog.h"
#include "gui/manager/single_specifics_dialog.h"
#include "manager/aspect_schema.h"
#include "manager/draft_items.h"
#include "support/bucket_write.h"
#include "opened_window.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::gui;
using qv::test::Opened;

namespace {

// Fixture for the profile control tests. The tests lay their settings down first and then
// construct Opened, so the window starts from those keys. After that they call the parts' methods
// directly and compare three places: the row in the bucket, the window's state in st, and the
// settings file read back from disk.
class ProfileControls : public test::ServerTest {
protected:
    void write_settings(const Record& over) { test::write_settings_over(settings, over); }
    static void fill_bucket(ManageListingsWindow& w, std::initializer_list<Record> items) {
        test::fill_bucket(w, items);
    }
    // Looks the row up by its key at each call. The tests dereference the result without checking
    // it, so the key has to be one that was put into the bucket before.
    static manager::ItemView item(ManageListingsWindow& w, const char* key) {
        return w.st._draft_items.find(key);
    }
    // Collects the open windows of one type by going through Qt's top-level widgets. Hidden ones
    // are left out, so a dialog that was closed but is not yet deleted does not count as open.
    template <class T>
    static std::vector<T*> windows() {
        std::vector<T*> out;
        for (QWidget* tl : QApplication::topLevelWidgets())
            if (auto* t = dynamic_cast<T*>(tl); t && t->isVisible()) out.push_back(t);
        return out;
    }
};

// Builds n profiles that share the NL category 100101, so that choosing one of them also gives a
// row a category. The ids count up from 1 in hexadecimal: Profile 3 is 0000000003 and Profile 12
// is 000000000c.
Record profiles(int n) {
    Record list = Record::array();
    for (int i = 0; i < n; ++i) {
        // Ten hexadecimal digits and the closing zero byte. A wider format would be cut off by
        // snprintf, and the ids would no longer match those the tests spell out.
        char id[11];
        std::snprintf(id, sizeof id, "%010x", i + 1);
        list.push_back(Record{{"id", id}, {"name", "Profile " + std::to_string(i + 1)}, {"site", "NL"},
                              {"category_ids", {{"NL", {{"id", "100101"}, {"path", "Jassen"}}}}}});
    }
    return list;
}

}  // namespace

TEST_F(ProfileControls, SiteSwitchFromTheBadge) {
    // The one profile has a category for DE and none for UK. That gap is what the later switch to
    // UK has to report by the profile's name.
    write_settings(Record{{"site", "NL"},
                          {"profiles", Record::parse(R"([{"id": "de0000000a", "name": "Mugs", "site": "DE",
                               "ebay_category_id": "5", "category_ids": {"DE": {"id": "5"}}}])")}});
    Opened c("single");
    ManageListingsWindow& w = *c.w;
    test::settle();
    // Row a has no profile and carries its category itself, with a store category beside it; row b
    // has its category through a profile. Both ways of having a category must come out as missing
    // after the switch.
    fill_bucket(w, {{{"key", "a"}, {"profile_id", ""}, {"category_id", "100101"}, {"store_category_id", "3"}},
                    {{"key", "b"}, {"profile_id", "de0000000a"}, {"category_id", "5"}}});
    // The current site: nothing happens, nothing is written.
    const std::string before = settings.read_config_text();
    // The code is compared after trimming and without regard to case, so " nl " is the NL already
    // in force. The whole text of the file is compared, which would also show a rewrite that
    // changes nothing but the layout.
    w.profiles()._set_target_site(" nl ");
    EXPECT_EQ(settings.read_config_text(), before);
    EXPECT_EQ(text_at(*item(w, "a"), "category_id"), "100101");

    // GB is taken as another spelling of UK. The state, the badge and the settings file all get
    // the one form UK, so later comparisons with the site code need to know no second spelling.
    w.profiles()._set_target_site("GB");
    EXPECT_EQ(w.st._site_code, "UK");
    EXPECT_EQ(w._lbl_site_badge->text(), "eBay  UK");
    EXPECT_EQ(settings.read_config()["site"], "UK");
    EXPECT_EQ(text_at(*item(w, "a"), "category_display"), "MISSING category for UK");
    // A store category goes with the switch too: the "3" that row a had is emptied, not carried
    // over to the new site.
    EXPECT_EQ(text_at(*item(w, "a"), "store_category_id"), "");
    EXPECT_EQ(text_at(*item(w, "b"), "category_display"), "MISSING category for UK");
    EXPECT_EQ(w.online().lbl_loading->text(), "No UK category in profile(s): Mugs") << "the notice stands for a while";
    EXPECT_EQ(w.st.draft_category_display.get(), "No category selected.");

    // The window stands on UK here, so ending on NL shows that the unknown code falls back to NL
    // and does not just leave the present site alone.
    w.profiles()._set_target_site("XX");
    EXPECT_EQ(w.st._site_code, "NL") << "an unknown code means NL";
}

TEST_F(ProfileControls, NineteenOptionsOpenTheQuickChoiceAndAPopupChoiceIsOneUndoStep) {
    write_settings(Record{{"site", "NL"}, {"profiles", profiles(18)}});
    Opened c("single");
    ManageListingsWindow& w = *c.w;
    test::settle();
    w.profiles()._refresh_profile_combo(test::saved_elsewhere(w.cells().door()));
    // The label map counts one more than the profiles, because this mode also offers a label for
    // no profile. The test rests on this number, since it is what makes the popup a searchable
    // dialog.
    ASSERT_EQ(w.st._profile_label_to_id.size(), 19u) << "18 profiles and the no-profile label";
    fill_bucket(w, {{{"key", "r1"}, {"profile_id", ""}}, {{"key", "r2"}, {"profile_id", ""}},
                    {{"key", "r3"}, {"profile_id", ""}}, {{"key", "r4"}, {"profile_id", ""}}});

    QString title;
    size_t entries = 0;
    // The popup call further down blocks in the dialog's own event loop, so whatever works the
    // dialog has to be scheduled before it. The timer fires inside that loop. If the dialog is not
    // the active modal widget by then, title and entries stay empty and the checks after the call
    // fail.
    QTimer::singleShot(50, [&] {
        auto* dlg = dynamic_cast<QuickChoiceDialog*>(QApplication::activeModalWidget());
        if (!dlg) return;
        title = dlg->windowTitle();
        entries = dlg->shown().size();
        test::shoot(dlg, "quick_choice");
        // A filter that matches nothing leaves Select without effect.
        dlg->filter()->setText("zzz");
        dlg->choose();
        EXPECT_TRUE(dlg->isVisible());
        // The filter ignores case and matches part of a name. Among Profile 1 to Profile 18 this
        // text leaves just Profile 12, so choose() has one possible result, the id 000000000c.
        dlg->filter()->setText("profile 12");
        dlg->choose();
    });
    w.profiles()._show_profile_popup("r4", item(w, "r4"));
    EXPECT_EQ(title, "Select profile");
    EXPECT_EQ(entries, 18u) << "the dialog offers no entry that clears the profile";
    EXPECT_EQ(text_at(*item(w, "r4"), "profile_label"), "Profile 12");
    // Counted after the choice for r4, so that the difference below comes from the three-row
    // choice alone.
    const size_t undo_before = w.st.steps.undo().size();

    // Three selected rows, one choice, one undo batch.
    w.bucket().select_keys({"r1", "r2", "r3"});
    // The popup belongs to r2, but r2 is part of the selection, so the choice goes to the three
    // selected rows. r4 lies outside the selection and keeps Profile 12.
    w.profiles()._apply_profile_from_popup("r2", item(w, "r2"), "0000000003", "Profile 3");
    ASSERT_EQ(w.st.steps.undo().size(), undo_before + 1);
    // One batch with an entry for each row: three rows, three entries. This is what lets a single
    // undo take back the whole choice.
    EXPECT_EQ(w.st.steps.undo().back().size(), 3u);
    for (const char* k : {"r1", "r2", "r3"}) {
        EXPECT_EQ(text_at(*item(w, k), "profile_id"), "0000000003") << k;
        // The category was not chosen by hand. It comes with the profile, from its entry for the
        // current site NL.
        EXPECT_EQ(text_at(*item(w, k), "category_id"), "100101") << k;
    }
    EXPECT_EQ(text_at(*item(w, "r4"), "profile_id"), "000000000c");
    EXPECT_EQ(w.online().lbl_loading->text(), "Profile: Profile 3 (3 items)");
    // The same choice again changes no label: no batch.
    w.profiles()._apply_profile_from_popup("r2", item(w, "r2"), "0000000003", "Profile 3");
    EXPECT_EQ(w.st.steps.undo().size(), undo_before + 1);

    // One call must empty the profile of all three rows. Had each row its own batch, two of them
    // would still show Profile 3 here.
    w.cells()._undo_cell_edit();
    for (const char* k : {"r1", "r2", "r3"}) EXPECT_EQ(text_at(*item(w, k), "profile_id"), "") << k;
}

TEST_F(ProfileControls, CategoryPickerSetsEverySelectedRow) {
    // The picker's search and the later load of the category's data go to the test server, so the
    // sign-in comes before the window opens.
    server().sign_in("seller_one");
    write_settings(Record{{"site", "NL"}});
    Opened c("single");
    ManageListingsWindow& w = *c.w;
    test::settle();
    fill_bucket(w, {{{"key", "j1"}, {"clean_title", "jas"}, {"profile_id", ""}},
                    {{"key", "j2"}, {"clean_title", "jas"}, {"profile_id", ""}},
                    {{"key", "j3"}, {"clean_title", "other"}, {"profile_id", ""}}});
    w.bucket().select_keys({"j1", "j2"});
    // The picker does not block: the call returns while the window is still open. The busy flag
    // therefore marks the time in between, and it is what the second call below runs into.
    w.profiles()._pick_category_for_single_item(item(w, "j1"));
    EXPECT_TRUE(w.st._single_item_category_busy);
    QWidget* picker = nullptr;
    for (QWidget* tl : QApplication::topLevelWidgets())
        if (tl->isVisible() && tl->windowTitle() == "Search eBay categories") picker = tl;
    ASSERT_TRUE(picker);
    // The picker deletes itself when it is done, which turns this guarded pointer to null. Waiting
    // for that is how the test knows the choice is finished; the plain pointer must not be used
    // after it.
    QPointer<QWidget> guard(picker);
    w.profiles()._pick_category_for_single_item(item(w, "j2"));  // a second picker is not opened
    int pickers = 0;
    for (QWidget* tl : QApplication::topLevelWidgets())
        if (tl->isVisible() && tl->windowTitle() == "Search eBay categories") ++pickers;
    EXPECT_EQ(pickers, 1);
    auto* table = picker->findChild<QTreeWidget*>("qvSearchTable");
    // Nothing is typed here. The results come from the search the picker starts by itself, and
    // they arrive later, so the table is empty at first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->topLevelItemCount() > 0; }, 20000));
    table->topLevelItem(0)->setSelected(true);
    // Column 0 holds the category id. It is read before Return is pressed, because Return closes
    // the picker and the table goes away with it.
    const QString id = table->topLevelItem(0)->text(0);
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 20000));
    test::settle();
    EXPECT_FALSE(w.st._single_item_category_busy);
    for (const char* k : {"j1", "j2"}) {
        // The picker was opened for j1, yet j2 must have the same id, since both were selected. j3
        // was not selected and stays without a category.
        EXPECT_EQ(text_at(*item(w, k), "category_id"), id) << k;
        EXPECT_TRUE(text_at(*item(w, k), "category_display").startsWith(id + " - ")) << k;
        // The site is stored beside the id, as a category id has a meaning only within its site.
        EXPECT_EQ(text_at(*item(w, k), "category_site"), "NL") << k;
    }
    EXPECT_EQ(text_at(*item(w, "j3"), "category_id"), "");
    // The category's data arrives in the background.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.category_data().condition_options("NL", id).has_value(); }, 20000));
}

TEST_F(ProfileControls, OneItemEditorOpensOnceAndSaves) {
    write_settings(Record{{"site", "NL"}});
    Opened c("single");
    ManageListingsWindow& w = *c.w;
    test::settle();
    // The schema is put into the cache before the editor opens, so the form can be built without
    // asking the server. Kleur has a list of values and Merk has none, which gives the two fields
    // different kinds of editor.
    w.category_data().store_aspects("NL", "100101", Record::parse(R"({"aspects": [
        {"name": "Kleur", "values": ["Blue", "Red"], "required": true},
        {"name": "Merk", "values": []}], "_meta_complete": true})"));
    // The value is stored as "blue" while the schema lists "Blue". The editor has to find the
    // listed spelling regardless of case, and saving must then write that spelling to the row.
    fill_bucket(w, {{{"key", "s1"}, {"profile_id", ""}, {"category_id", "100101"}, {"clean_title", "Jas"},
                     {"specifics", {{"C:Kleur", "blue"}}}}});
    int opened = 0;
    QStringList shown;
    // Set up before the blocking call, as the editor is modal and this code runs within its event
    // loop.
    QTimer::singleShot(50, [&] {
        auto* dlg = dynamic_cast<SingleSpecificsDialog*>(QApplication::activeModalWidget());
        if (!dlg) return;
        // The fields are built some time after the dialog appears. Reading values() or asking for
        // editor(1) earlier would meet a form without its two fields.
        if (!QTest::qWaitFor([&] { return dlg->built() == 2; }, 20000)) return;
        // A second request made while the first editor is open. The busy flag turns it away at
        // once, so the call returns and one visible editor is counted.
        w.profiles()._open_single_item_specifics(item(w, "s1"));
        opened = static_cast<int>(windows<SingleSpecificsDialog>().size());
        shown = dlg->values();
        test::shoot(dlg, "one_item_specifics");
        // Field 1 is Merk, as the fields follow the order of the schema. It has no listed values,
        // so its editor is a plain line edit, and the cast relies on that.
        qobject_cast<QLineEdit*>(dlg->editor(1))->setText("Acme");
        dlg->save();
    });
    // Returns when save() has closed the dialog; the variables filled by the timer are ready from
    // here on.
    w.profiles()._open_single_item_specifics(item(w, "s1"));
    EXPECT_EQ(opened, 1) << "a second editor is not opened";
    EXPECT_EQ(shown, (QStringList{"Blue", ""}));
    EXPECT_EQ((*item(w, "s1"))["specifics"], Record::parse(R"({"C:Kleur": "Blue", "C:Merk": "Acme"})"));
    // Both fields are kept as overrides, also Kleur, which was not edited by hand. The form is
    // stored as a whole, under keys with the prefix "C:".
    EXPECT_EQ((*item(w, "s1"))["_specifics_overrides"], Record::parse(R"({"C:Kleur": "Blue", "C:Merk": "Acme"})"));
    EXPECT_FALSE(w.st._single_item_specifics_busy);

    // An item without a category gets a warning and no editor.
    test::BoxAnswerer boxes;
    fill_bucket(w, {{{"key", "s2"}, {"profile_id", ""}}});
    w.profiles()._open_single_item_specifics(item(w, "s2"));
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, "Select a category for this item first.");
}

TEST_F(ProfileControls, PrefetchAsksOnlyForWhatIsMissingAndKeepsOnlyAnswers) {
    server().sign_in("seller_one");
    // The settings hold the aspects under "site:category", here as a bare list. The prefetch has
    // to bring them into the form the aspects cache uses, without a request.
    Record tax = Record::object();
    tax["NL:100101"] = Record::parse(R"([{"name": "Kleur", "values": ["Blue"], "required": true}])");
    write_settings(Record{{"site", "NL"}, {"taxonomy_cache", tax}});
    Opened c("single");
    ManageListingsWindow& w = *c.w;
    test::settle();
    manager::CategoryDataService& data = w.category_data();
    const auto requests = [&](const char* path) { return server().journal_for(path).size(); };
    // The loads write to this banner while they run and empty it at the end, so an empty text
    // stands for "no load is running".
    const auto idle = [&] { return w.online().lbl_loading->text().isEmpty(); };

    // Aspects from the settings' taxonomy cache and options already cached: nothing is sent.
    data.store_condition_options("NL", "100101", Record::array());
    data._prefetch_single_item_category_data("100101", settings.read_config());
    // A request sent by mistake would go out in the background. The pause gives it time to reach
    // the server's journal before the count of zero is checked.
    test::settle(100);
    EXPECT_EQ(requests("/web/aspects"), 0u);
    EXPECT_EQ(requests("/web/conditions"), 0u);
    EXPECT_TRUE(data.aspects_blob("NL", "100101").has_value());

    // A 404 is an answer: the category has no conditions, and that is kept.
    data._prefetch_single_item_category_data("300102", Record::object());
    ASSERT_TRUE(QTest::qWaitFor([&] { return data.condition_options("NL", "300102").has_value(); }, 20000));
    EXPECT_EQ(*data.condition_options("NL", "300102"), Record::array());
    // Waiting for the empty banner as well ends this load completely. Otherwise the idle check of
    // the next step could be looking at the remains of this one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return data.aspects_blob("NL", "300102").has_value() && idle(); }, 20000));

    // A lost connection says nothing: nothing kept, the next prefetch asks again.
    server().fault("/web/conditions", "close");
    data._prefetch_single_item_category_data("100102", Record::object());
    // The pause comes before the wait for idle because the banner may not be set yet. Without it
    // the wait could end before the load has begun.
    test::settle(100);
    ASSERT_TRUE(QTest::qWaitFor(idle, 20000));
    EXPECT_FALSE(data.condition_options("NL", "100102").has_value());
    // The fault is not lifted by the test, and still this request gets its answer: the fault was
    // used up by the one request before it.
    data._prefetch_single_item_category_data("100102", Record::object());
    ASSERT_TRUE(QTest::qWaitFor([&] { return data.condition_options("NL", "100102").has_value(); }, 20000));
}

TEST_F(ProfileControls, ComboboxChoiceInCollectionsAndTheDefaultCondition) {
    server().sign_in("seller_one");
    // Plain has a title text and no category, Jassen has a category and a condition code. Choosing
    // them one after the other covers the rows' titles and the condition choice separately.
    write_settings(Record::parse(R"({"site": "NL", "profiles": [
        {"id": "plain00001", "name": "Plain", "title_text": "Vintage", "position": "before"},
        {"id": "jassen0001", "name": "Jassen", "site": "NL", "condition_code": "1000",
         "category_ids": {"NL": {"id": "100101", "path": "Kleding > Jassen"}}}]})"));
    QTemporaryDir folder;
    Opened c("listings", folder.path());
    ManageListingsWindow& w = *c.w;
    test::settle();
    fill_bucket(w, {{{"key", "Vase"}, {"clean_title", "Vase"}}});
    QStringList labels;
    for (auto it = w.st._profile_label_to_id.begin(); it != w.st._profile_label_to_id.end(); ++it) labels << qs(it.key());
    // In this mode the map holds the two profiles and no label for "no profile", unlike the single
    // items mode. The labels come out sorted by name, not in the order of the settings.
    EXPECT_EQ(labels, (QStringList{"Jassen", "Plain"}));

    // A profile without a category still gives the rows its title.
    w.st.var_profile_choice.set("Plain");
    w.profiles()._on_profile_combo_change();
    EXPECT_EQ(w.st._selected_profile_id, "plain00001");
    EXPECT_EQ(settings.read_config()["last_profile_id"], "plain00001");
    EXPECT_EQ(text_at(*item(w, "Vase"), "clean_title"), "Vintage Vase");
    EXPECT_EQ(w.st.draft_category_display.get(), "No category selected.");

    // A text that is no label changes nothing.
    w.st.var_profile_choice.set("Gone");
    w.profiles()._on_profile_combo_change();
    EXPECT_EQ(w.st._selected_profile_id, "plain00001");

    // The category's options fill the condition choice; a choice is stored in the profile.
    w.st.var_profile_choice.set("Jassen");
    w.profiles()._on_profile_combo_change();
    EXPECT_EQ(w.st.draft_category_id.get(), "100101");
    // The choice is filled once the options have come from the server. The profile stores just the
    // code 1000, and the text "New" is the label those options give it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.st.var_profile_condition.get() == "New"; }, 20000));
    w.st.var_profile_condition.set("Used");
    w.profiles()._on_profile_condition_change();
    // Read back from the file, not from the window. The handler got the text "Used" and must have
    // stored the matching code 3000 beside the label.
    const Record saved = manager::_get_profile_by_id(settings.read_config(), "jassen0001");
    EXPECT_EQ(saved["condition_label"], "Used");
    EXPECT_EQ(saved["condition_code"], "3000");
    // An empty text is a valid choice, not an unknown label: it clears the stored code, so the
    // profile no longer sets a condition.
    w.st.var_profile_condition.set("");
    w.profiles()._on_profile_condition_change();
    EXPECT_EQ(manager::_get_profile_by_id(settings.read_config(), "jassen0001")["condition_code"], "");
}

TEST_F(ProfileControls, OneItemEditorFallbackStaysOutOfTheCacheAndASelectionOnlyValueIsAskedAbout) {
    write_settings(Record{{"site", "NL"}});
    Opened c("single");
    ManageListingsWindow& w = *c.w;
    test::settle();
    // Brand stands among the specifics and Colour among the overrides. The form takes its names
    // from both, which gives two fields. Colour's "Red" is not among the specifics, so its field
    // opens empty.
    fill_bucket(w, {{{"key", "f1"}, {"profile_id", ""}, {"category_id", "999"},
                     {"specifics", {{"C:Brand", "Acme"}}}, {"_specifics_overrides", {{"C:Colour", "Red"}}}}});
    // No schema anywhere: the item's own names make the form, for this form only.
    QStringList shown;
    QTimer::singleShot(50, [&] {
        auto* dlg = dynamic_cast<SingleSpecificsDialog*>(QApplication::activeModalWidget());
        if (!dlg || !QTest::qWaitFor([&] { return dlg->built() == 2; }, 20000)) return;
        shown = dlg->values();
        dlg->reject();
    });
    w.profiles()._open_single_item_specifics(item(w, "f1"));
    EXPECT_EQ(shown, (QStringList{"Acme", ""}));
    EXPECT_FALSE(w.category_data().aspects_blob("NL", "999").has_value()) << "the stand-in names are no schema for other items";
    EXPECT_EQ((*item(w, "f1"))["specifics"], Record::parse(R"({"C:Brand": "Acme"})")) << "Cancel changes nothing";

    // A value a selection-only aspect does not list: the seller is asked first.
    w.category_data().store_aspects("NL", "999", Record::parse(R"({"aspects": [
        {"name": "Colour", "values": ["Blue", "Red"], "selection_only": true}], "_meta_complete": true})"));
    (*test::writable(item(w, "f1")))["specifics"] = Record::parse(R"({"C:Colour": "Navy"})");
    test::BoxAnswerer boxes;
    boxes.answer = QMessageBox::No;
    bool still_open = false;
    QTimer::singleShot(50, [&] {
        auto* dlg = dynamic_cast<SingleSpecificsDialog*>(QApplication::activeModalWidget());
        if (!dlg || !QTest::qWaitFor([&] { return dlg->built() == 1; }, 20000)) return;
        // The question comes up inside this call and is answered with No by the box answerer.
        // save() then returns with the dialog still open, and its visibility has to be read before
        // reject() closes it.
        dlg->save();
        still_open = dlg->isVisible();
        dlg->reject();
    });
    w.profiles()._open_single_item_specifics(item(w, "f1"));
    EXPECT_TRUE(still_open) << "No keeps the editor open";
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_TRUE(boxes.seen[0].text.contains("Colour")) << boxes.seen[0].text.toStdString();
    EXPECT_EQ((*item(w, "f1"))["specifics"], Record::parse(R"({"C:Colour": "Navy"})"));
}

// ---- the window's settings snapshot ------------------------------------------------------------

namespace {

// Picks the first category the open "Search eBay categories" picker finds; its id.
QString pick_first_category() {
    // An empty string stands for a failure at any step: no visible picker, no table, no result
    // within the time limit, or a picker that does not close. The caller can thus check one value
    // for the whole choice.
    QWidget* picker = nullptr;
    for (QWidget* tl : QApplication::topLevelWidgets())
        if (tl->isVisible() && tl->windowTitle() == "Search eBay categories") picker = tl;
    if (!picker) return {};
    QPointer<QWidget> guard(picker);
    auto* table = picker->findChild<QTreeWidget*>("qvSearchTable");
    if (!table || !QTest::qWaitFor([&] { return table->topLevelItemCount() > 0; }, 20000)) return {};
    table->topLevelItem(0)->setSelected(true);
    // The id has to be copied out before Return, because the table is deleted together with the
    // picker.
    const QString id = table->topLevelItem(0)->text(0);
    QTest::keyClick(table, Qt::Key_Return);
    return QTest::qWaitFor([&] { return guard.isNull(); }, 20000) ? id : QString();
}

}  // namespace

// Single items: "New profile...", rows added with it, then "Select category" for
// it: the rows take the category, and so does a saved draft.
TEST_F(ProfileControls, ACategoryChosenForANewProfileReachesItsRows) {
    server().sign_in("seller_one");
    write_settings(Record{{"site", "NL"}});
    Opened c("single");
    ManageListingsWindow& w = *c.w;
    test::settle();
    w.profiles()._create_and_select_new_profile();
    const QString pid = w.st._selected_profile_id;
    ASSERT_FALSE(pid.isEmpty());
    // New rows take the profile selected at that moment. The profile has just been made and has no
    // category yet, so the rows start with an empty one, and the later choice has to reach them
    // through the profile.
    w.bucket()._add_rows_to_draft({Record{{"source", "local"}, {"key", "Jas rood"}, {"clean_title", "Jas rood"}},
                                   Record{{"source", "local"}, {"key", "Jas blauw"}, {"clean_title", "Jas blauw"}}});
    ASSERT_EQ(text_at(*item(w, "Jas rood"), "profile_id"), pid);
    ASSERT_EQ(text_at(*item(w, "Jas rood"), "category_id"), "");

    w.st.draft_title.set("jas");  // what the picker searches for first
    w.category()._pick_category_for_draft();
    const QString id = pick_first_category();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return text_at(*item(w, "Jas rood"), "category_id") == id; }, 20000))
        << text_at(*item(w, "Jas rood"), "category_display").toStdString();
    EXPECT_EQ(text_at(*item(w, "Jas blauw"), "category_id"), id);
    // This is the text the table shows, not the stored value. A row without a category shows a
    // notice such as "MISSING category for UK", so the search for that word ignores case.
    const QString shown = w.bucket().cell_text("Jas blauw", "category");
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_FALSE(shown.contains("missing", Qt::CaseInsensitive)) << shown.toStdString();

    QTemporaryDir dir;
    const QString path = dir.filePath("jassen.json");
    test::BoxAnswerer boxes;
    // The saved draft must carry the category on the rows themselves. It is read back as plain
    // JSON, independent of the window's state.
    ASSERT_TRUE(w.imports().save_draft_to(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Record saved = Record::parse(file.readAll().toStdString());
    for (const Record& it : saved["items"]) EXPECT_EQ(text_at(it, "category_id"), id) << it.dump();
}

// Every write of the window leaves the snapshot as the file was saved, and
// no read brings back what the snapshot leaves out (the aspects cache).
TEST_F(ProfileControls, EveryWriteOfTheWindowKeepsItsSnapshotAsTheFile) {
    // The file starts with an aspects cache, so each step can show two things: that the cache
    // stays out of the snapshot and that writing from the snapshot does not remove it from the
    // file.
    write_settings(Record{{"site", "NL"}, {"taxonomy_cache", {{"NL:1", {{"aspects", Record::array()}}}}}});
    Opened c("listings");
    ManageListingsWindow& w = *c.w;
    test::settle();
    // Reads the file anew at each call, so a step is compared with what is on disk after that step
    // and not with an earlier state.
    const auto file_without_cache = [&] {
        Record f = settings.read_config();
        f.erase("taxonomy_cache");
        return f;
    };
    // One action of the window and the settings key it must leave in the snapshot. A null key
    // means that the step only reads and has no key to look for.
    struct Step {
        const char* name;
        std::function<void()> run;
        const char* key;
    };
    // The order matters: the steps share one window and build on each other. The AI switch is set
    // to off and then toggled, which is why the check after the loop expects it to be on.
    const std::vector<Step> steps = {
        {"the AI switch read", [&] { w.ai()._item_assistant_ai_enabled(); }, nullptr},
        {"the AI switch", [&] { w.ai()._set_item_assistant_ai_enabled(false); }, "item_assistant_ai_enabled"},
        {"the AI toggle", [&] { w.ai()._toggle_item_assistant_ai(&w); }, "item_assistant_ai_enabled"},
        {"the target site", [&] { w.profiles()._set_target_site("DE"); }, "site"},
        {"the title coding switch", [&] { w.st._title_coding_enabled_var.set(true); }, "title_coding_enabled"},
        {"a new profile", [&] { w.profiles()._create_and_select_new_profile(); }, "profiles"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.run();
        test::settle();
        // Taken again after each step, once pending events have run, since a write may put a new
        // snapshot in place of the old one.
        const auto snapshot = w.st._cfg.get();
        EXPECT_FALSE(snapshot->contains("taxonomy_cache")) << "the aspects cache stays out of the snapshot";
        // The whole content is compared, so a key that was written to the file but not taken over
        // into the snapshot is found too, whatever the step was about.
        EXPECT_EQ(*snapshot, file_without_cache());
        if (s.key) EXPECT_TRUE(snapshot->contains(s.key));
        EXPECT_TRUE(settings.read_config().contains("taxonomy_cache")) << "the file keeps it";
    }
    EXPECT_TRUE(w.ai()._item_assistant_ai_enabled()) << "switched off, then toggled on";
}
