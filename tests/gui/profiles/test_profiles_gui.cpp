// The profiles window and its editors, offscreen against the devserver.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTemporaryDir>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <vector>

#include "gui/profiles/category_mapping.h"
#include "gui/profiles/category_pickers.h"
#include "gui/profiles/folders_pane.h"
#include "gui/specifics/item_specifics.h"
#include "gui/profiles/listing_settings_profile_editor.h"
#include "gui/profiles/profile_editor.h"
#include "gui/profiles/template_editor_profiles.h"
#include "gui/profiles/title_coding_settings.h"
#include "profiles/category_search.h"
#include "support/gui_helpers.h"
#include "support/fixtures.h"
#include "support/settings_obstacles.h"
#include "settings/config.h"
#include "specifics/aspects_cache.h"

using qv::Record;
using namespace qv::gui;
using qv::test::BoxAnswerer;
using qv::test::shoot;

namespace {

// Reads only the top-level rows, in shown order, so children never appear in the result. A row
// without text in that column gives an empty string and keeps its place, which is how the blank
// row between MAPPED and UNMAPPED can be compared.
QStringList top_texts(QTreeWidget* tree, int column = 0) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) out << tree->topLevelItem(i)->text(column);
    return out;
}

// The journal grows for as long as the server runs, so a test that loops over cases on one server
// has to compare with a count taken earlier, not with a fixed number.
Record policy_requests(qv::test::DevServer& s) { return s.journal_for("/web/policies"); }

// Each test writes its settings first, then opens a window on them, waits for the server's answers
// in the event loop and checks the widgets, the settings read back and the server's journal.
class ProfilesGui : public qv::test::ServerTest {
protected:
    // The search cache is reached through shared() and so outlives a single test. Rows left from
    // an earlier search would make the category picker start with cached results instead of a
    // first load.
    void SetUp() override {
        ServerTest::SetUp();
        qv::logic::CategorySearchCache::shared().clear();
    }
    // The tests create their windows with new and no parent, and mostly leave them to this method.
    // Later tests look through the application's top-level widgets, so nothing may stay behind.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // A dialog with a parent is in this list too, and deleting the parent at once would
            // leave a dangling pointer further on. deleteLater puts the deletion off until the
            // loop is done.
            if (w->isWindow()) w->deleteLater();
        }
        // deleteLater only posts an event, so the event loop has to run for the windows to be
        // really gone.
        QTest::qWait(20);
    }
    // The server entry is set after parsing and replaces one given in the JSON, so a test cannot
    // point the windows elsewhere by accident. The 10 second timeout is shorter than the tests' 20
    // second waits, so a request that hangs ends before the wait does.
    void write(const char* json) {
        Record cfg = Record::parse(json);
        cfg["server"] = {{"base_url", server().base_url()}, {"timeout_seconds", 10}};
        settings.write_config(cfg);
    }
};

}  // namespace

// The settings hold a lower-case site, two profiles with the id p1, one mapping bound to a
// profile, one with only a category and one with neither, so that a single window shows how each
// is treated.
TEST_F(ProfilesGui, TheWindowShowsItsThreePanes) {
    write(R"({
        "site": "nl", "listing_type": "auction", "vat_percent": 21,
        "profiles": [{"id": "p1", "name": "Vases"}, {"id": "p1", "name": "Clash"}, {"id": "p2", "name": "Jackets"}],
        "category_head_folder": "/tmp/head",
        "folder_category_mappings": [{"folder": "Clubs/Ajax", "profile_ref": "PROFILE:p1"},
                                     {"folder": "Clubs/PSV", "ebay_category_id": "5", "ebay_category_name": "Voetbal"},
                                     {"folder": "A/B/C"}]
    })");
    auto* w = dynamic_cast<CategoryMapperWindow*>(open_category_mapping_window(nullptr));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Profiles / Folder Settings - Tavrenor");
    EXPECT_EQ(w->_site, "NL");

    // Opening made the first listing profile from the older keys and linked the profiles.
    const Record cfg = settings.read_config();
    // The settings are read after the window was opened, because constructing it is what adds the
    // listing profile. The JSON above has no listing_settings_profiles at all.
    ASSERT_EQ(cfg["listing_settings_profiles"].size(), 1u);
    const std::string ls = cfg["listing_settings_profiles"][0]["id"];
    // Index 2 is Jackets: the second record with the id p1 stays in the settings, even though the
    // tree leaves it out.
    EXPECT_EQ(cfg["profiles"][2]["listing_settings_profile_id"], ls);
    // The absolute path is the head folder joined with the mapping's relative one: /tmp/head and
    // Clubs/Ajax give /tmp/head/Clubs/Ajax.
    EXPECT_EQ(cfg["folder_category_mappings"][0]["folder_abs"], "/tmp/head/Clubs/Ajax");

    auto* ls_list = w->findChild<QTreeWidget*>("qvListingList");
    ASSERT_TRUE(ls_list);
    EXPECT_EQ(top_texts(ls_list), QStringList{"  Default listing settings"});
    // The type comes from the older listing_type key. The settings above name no duration, yet the
    // row shows 7d.
    EXPECT_EQ(top_texts(ls_list, 1), QStringList{"- . Auction . 7d"});

    auto* profiles = w->findChild<QTreeWidget*>("qvProfilesTree");
    ASSERT_TRUE(profiles);
    EXPECT_EQ(top_texts(profiles), (QStringList{"Vases", "Jackets"}));  // the clash is skipped, the rest shown
    EXPECT_EQ(top_texts(profiles, 1), (QStringList{"Edit...", "Edit..."}));

    auto* folders = w->findChild<QTreeWidget*>("qvFoldersTree");
    ASSERT_TRUE(folders);
    // Clubs/Ajax and Clubs/PSV share the one row Clubs. The single mapping A/B/C gives an A under
    // both headings. Headings and the blank row are top-level items too, so they count in the
    // indexes used below: Clubs is item 2.
    EXPECT_EQ(top_texts(folders), (QStringList{"MAPPED", "A", "Clubs", "", "UNMAPPED", "A"}));
    QTreeWidgetItem* clubs = folders->topLevelItem(2);
    ASSERT_EQ(clubs->childCount(), 2);
    EXPECT_EQ(clubs->child(0)->text(1), "Bound to profile: Vases");
    EXPECT_EQ(clubs->child(1)->text(1), "Legacy - category: Voetbal  (double-click to bind to a profile)");

    // Selecting a listing profile fills Details.
    ls_list->topLevelItem(0)->setSelected(true);
    // The labels are collected after the selection and without a wait, so Details has to be filled
    // while setSelected is still running its signals.
    auto labels = w->findChild<QWidget*>("qvListingDetails")->findChildren<QLabel*>();
    QStringList texts;
    for (auto* l : labels) texts << l->text();
    EXPECT_TRUE(texts.contains("21%")) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains("Auction"));

    w->resize(1440, 860);
    shoot(w, "profiles_window");
}

// Covers the whole life of a policy choice: the load at opening, the stored choice picked from the
// loaded lists, a quick double change of site, and what a save keeps after it.
TEST_F(ProfilesGui, TwoSiteChangesWithin300msGiveOnePolicyRequestForTheSecondSite) {
    server().sign_in("seller_one");
    write(R"({"listing_settings_profiles": [{"id": "ls1", "name": "Main", "site": "NL",
              "listing_type": "fixedprice", "shipping_profile": "6100003"}]})");
    BoxAnswerer boxes;
    auto* w = new CategoryMapperWindow(nullptr);
    // The lookup's result is dereferenced without a check, so the id has to be among the profiles
    // written above. The cast is needed to reach loading() and save().
    auto* dlg = dynamic_cast<ListingSettingsProfileEditor*>(
        w->_open_listing_settings_profile_dialog(*w->_listing_settings_profile_by_id("ls1")));
    ASSERT_TRUE(dlg);
    auto* shipping = dlg->findChild<QComboBox*>("qvLsShipping");
    EXPECT_FALSE(shipping->isEnabled());  // no lists of its own yet: nothing to choose

    // Both conditions are needed: the server can note the request before the editor has handled
    // the answer, and before the request goes out loading() alone could already be false.
    ASSERT_TRUE(QTest::qWaitFor([&] { return policy_requests(server()).size() == 1 && !dlg->loading(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shipping->isEnabled(); }, 20000));
    // Two policies share a name; the stored one is chosen by its id.
    EXPECT_EQ(shipping->currentData().toString(), "6100003");
    EXPECT_EQ(shipping->currentText(), "Pakket 4,95");
    shoot(dlg, "listing_settings_editor");

    auto* site = dlg->findChild<QComboBox*>("qvLsSite");
    site->setCurrentText("DE");
    // One pass of the event loop lets the change to DE take effect in the editor, but takes far
    // less time than the delay named in the test. The change to UK therefore meets a load that is
    // still waiting and has to replace it.
    QCoreApplication::processEvents();
    site->setCurrentText("UK");
    // Waiting for two or more, and asserting exactly two afterwards, lets a surplus request for DE
    // fail with the journal printed instead of running into the timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return policy_requests(server()).size() >= 2 && !dlg->loading(); }, 20000));
    const Record requests = policy_requests(server());
    // One request is from the opening on NL and one from the change to UK.
    ASSERT_EQ(requests.size(), 2u) << requests.dump();
    EXPECT_EQ(requests[1]["query"]["site"], "UK");
    EXPECT_EQ(requests[1]["query"]["prefer_store"], "rest");
    // Loaded lists are stored per site in the settings. An entry for DE would mean its load had
    // run after all.
    EXPECT_TRUE(settings.read_config()["policies_by_site"].contains("UK"));
    EXPECT_FALSE(settings.read_config()["policies_by_site"].contains("DE"));
    EXPECT_TRUE(boxes.seen.empty());

    // Save on another site drops the NL policy and stores the editor's choices.
    ASSERT_TRUE(dlg->save(false));
    const Record saved = settings.read_config()["listing_settings_profiles"][0];
    EXPECT_EQ(saved["site"], "UK");
    // The profile written above has no duration. Saved as a fixed-price listing, it gets GTC.
    EXPECT_EQ(saved["duration"], "GTC");
    EXPECT_EQ(saved["shipping_profile"], "");
}

// The load at opening is the window's own: its failure is said in the
// window, and only a load the seller asked for answers with a box.
TEST_F(ProfilesGui, PolicyLoadFailureIsReportedAndTheButtonComesBack) {
    struct Case {
        const char* what;
        bool signed_in;
        bool write_fails;
        const char* error_part;
    };
    // The signed-out case has to come first: nothing in the loop signs the server out again, so
    // after the second case the policies would no longer be refused.
    const Case cases[] = {
        {"the server refuses the policies", false, false, ""},
        {"the loaded lists cannot be stored", true, true, "could not be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.signed_in) server().sign_in("seller_one");
        write(R"({"listing_settings_profiles": [{"id": "ls1", "name": "Main", "site": "DE"}]})");
        BoxAnswerer boxes;
        auto* w = new CategoryMapperWindow(nullptr);
        auto* dlg = dynamic_cast<ListingSettingsProfileEditor*>(
            w->_open_listing_settings_profile_dialog(*w->_listing_settings_profile_by_id("ls1")));
        // The journal is carried over from one case to the next, so the expected request is
        // counted from here. The dialog is already open, but its load must not have been sent yet,
        // or the wait for one more would never end.
        const size_t asked_before = policy_requests(server()).size();
        // A failed ASSERT leaves the test at once. The destructor then still puts the real file
        // operations back, which later tests in this process need.
        struct WritesBack {
            ~WritesBack() { qv::utils::reset_file_ops(); }
        } writes_back;
        // The writes start to fail only after the settings are written and the editor is open, so
        // the first thing they hit is the storing of the loaded lists.
        if (c.write_fails) {
            auto ops = qv::utils::default_file_ops();
            // Only write is replaced. The other operations stay the default ones, so the settings
            // can still be read.
            ops.write = [](const std::string&, const std::string&) { return std::make_error_code(std::errc::io_error); };
            qv::utils::set_file_ops(ops);
        }
        auto* note = dlg->findChild<QLabel*>("qvLsPolicyNote");
        auto* refresh = dlg->findChild<QPushButton*>("qvLsRefresh");
        ASSERT_TRUE(note && refresh);
        const bool told =
            QTest::qWaitFor([&] { return policy_requests(server()).size() == asked_before + 1 && !dlg->loading(); }, 20000);
        ASSERT_TRUE(told);
        EXPECT_TRUE(note->isVisible());
        EXPECT_TRUE(note->text().startsWith("Could not fetch policies for DE: ")) << note->text().toStdString();
        EXPECT_TRUE(note->text().contains(c.error_part)) << note->text().toStdString();
        EXPECT_TRUE(note->text().endsWith("Press \"Refresh policies...\" to try again.")) << note->text().toStdString();
        EXPECT_TRUE(refresh->isEnabled());
        EXPECT_EQ(refresh->text(), "Refresh policies...");
        EXPECT_FALSE(dlg->findChild<QComboBox*>("qvLsShipping")->isEnabled());
        // Gives a box that comes late the time to show, so that the empty list below means
        // something.
        qv::test::settle();
        EXPECT_TRUE(boxes.seen.empty());

        // Asked by the seller: the box, with the site and the reason.
        refresh->click();
        // The result is kept and asserted only after the real file operations are back.
        const bool shown = QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000);
        qv::utils::reset_file_ops();
        ASSERT_TRUE(shown);
        EXPECT_EQ(boxes.seen[0].title, "Policy refresh failed");
        const QString text = boxes.seen[0].text;
        // The box breaks the line after the colon, where the note in the window goes on with a
        // space, so the two texts are checked separately.
        EXPECT_TRUE(text.startsWith("Could not fetch policies for DE:\n")) << text.toStdString();
        EXPECT_TRUE(text.contains(c.error_part)) << text.toStdString();
        EXPECT_TRUE(refresh->isEnabled());
        EXPECT_EQ(refresh->text(), "Refresh policies...");
        w->close();
        // Lets the events of closing run while this case's BoxAnswerer still exists, before the
        // next case opens its own window.
        QTest::qWait(20);
    }
}

// Opened without a site (a new seller's first listing settings), the editor
// asks for one only when the seller acts: not while it fills itself in.
TEST_F(ProfilesGui, SiteRequiredComesOnlyWhenTheSellerAsksForPolicies) {
    server().sign_in("seller_one");
    // The settings have a site of their own, but the profile has none. The editor has to show the
    // profile's missing site and not fall back to NL.
    write(R"({"site": "NL", "listing_settings_profiles": [{"id": "ls1", "name": "Main"}]})");
    BoxAnswerer boxes;
    auto* w = new CategoryMapperWindow(nullptr);
    auto* dlg = dynamic_cast<ListingSettingsProfileEditor*>(
        w->_open_listing_settings_profile_dialog(*w->_listing_settings_profile_by_id("ls1")));
    ASSERT_TRUE(dlg);
    auto* site = dlg->findChild<QComboBox*>("qvLsSite");
    auto* shipping = dlg->findChild<QComboBox*>("qvLsShipping");
    EXPECT_EQ(site->currentText(), "");
    // Nothing is scheduled: the choices say so at once, and no box follows.
    EXPECT_EQ(shipping->currentText(), "(no policies loaded for this site)");
    // A load that is put off would show here as a running timer, so this rules one out at once.
    // The wait below then covers what was posted without a timer.
    for (QTimer* t : dlg->findChildren<QTimer*>()) EXPECT_FALSE(t->isActive());
    qv::test::settle(100);
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_TRUE(policy_requests(server()).empty());

    // The seller's press asks.
    dlg->findChild<QPushButton*>("qvLsRefresh")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000));
    EXPECT_EQ(boxes.seen[0], (BoxAnswerer::Seen{"Site required", "Select a site first."}));

    // The seller's choice of a site loads its lists; back to the empty entry, it asks again.
    boxes.seen.clear();
    site->setCurrentText("DE");
    // The count is for the whole test: one request here also shows that the press without a site
    // sent nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return policy_requests(server()).size() == 1 && !dlg->loading(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shipping->isEnabled(); }, 20000));
    EXPECT_TRUE(boxes.seen.empty());
    site->setCurrentText("");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000));
    EXPECT_EQ(boxes.seen[0].title, "Site required");
    w->close();
}

TEST_F(ProfilesGui, CategoryPickerSearchesAndHandsBackThePick) {
    // Empty until the callback has run, so it tells a pick that never came from one with empty
    // fields.
    std::optional<qv::logic::CategoryPick> picked;
    // The seed text starts the search without a key press. The QPointer turns null once the picker
    // is deleted, which is what the last wait of this test looks for.
    QPointer<QWidget> picker =
        _popup_category_picker(nullptr, "NL", [&](const qv::logic::CategoryPick& p) { picked = p; }, QString("jas"));
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->windowTitle(), "Search eBay categories");
    auto* table = picker->findChild<QTreeWidget*>("qvSearchTable");
    auto* status = picker->findChild<QLabel*>("qvSearchStatus");
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text() == "3 categories"; }, 20000)) << status->text().toStdString();
    // The rows come first, with "..." in column 3. Each is filled in when the answer for its
    // category arrives, so the cells can be checked only when no placeholder is left.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int i = 0; i < table->topLevelItemCount(); ++i) {
                if (table->topLevelItem(i)->text(3) == "...") return false;
            }
            return true;
        },
        20000));
    EXPECT_EQ(table->topLevelItem(0)->text(3), "Yes");
    // One request for each of the three rows found.
    EXPECT_EQ(server().journal_for("/web/category/variations_enabled").size(), 3u);
    shoot(picker, "category_picker");

    // A search of the same words in other case shows the cached rows first.
    auto* entry = picker->findChild<QLineEdit*>("qvSearchEntry");
    // The spaces and capitals must not matter: "  JAS " has to find the rows cached for "jas".
    entry->setText("  JAS ");
    QTest::keyClick(entry, Qt::Key_Return);
    // Read straight after the key press, with no wait in between: once the event loop runs, the
    // refresh can replace this text with the final count.
    EXPECT_EQ(status->text(), "Showing cached results (3), refreshing...");
    // The refresh has to be over before a row is picked, since it may rebuild the rows and with
    // them the items used below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text() == "3 categories"; }, 20000));

    table->topLevelItem(1)->setSelected(true);
    // The id is copied before Return is pressed, because the pick closes the picker and its table.
    const QString id = table->topLevelItem(1)->text(0);
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->id, id);
    EXPECT_FALSE(picked->path.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker.isNull(); }, 20000));
}

TEST_F(ProfilesGui, CategoryPickerOneCharacterSeedShowsTheHint) {
    QPointer<QWidget> picker = _popup_category_picker(nullptr, "NL", [](const qv::logic::CategoryPick&) {}, QString("j"));
    auto* status = picker->findChild<QLabel*>("qvSearchStatus");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !status->text().isEmpty(); }, 20000));
    EXPECT_EQ(status->text(), "Type at least 2 characters to search categories.");
    // Leaves time for a search that should not happen. The journal below is then empty because
    // none was sent, not because it was read too soon.
    QTest::qWait(100);
    EXPECT_EQ(server().journal_for("/taxonomy/search").size(), 0u);
}

TEST_F(ProfilesGui, StorePickerShowsTheTreeOfTheBritishSite) {
    server().sign_in("seller_one");
    std::optional<qv::logic::CategoryPick> picked;
    QPointer<QWidget> picker = _popup_store_picker(nullptr, "uk", [&](const qv::logic::CategoryPick& p) { picked = p; });
    // "uk" is shown in capitals, while the request uses GB. The status text and the marketplace in
    // the query have to agree with that.
    EXPECT_EQ(picker->findChild<QLabel*>("qvStoreSite")->text(), "Site: UK (query: GB)");
    auto* status = picker->findChild<QLabel*>("qvStoreStatus");
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text().contains("loaded"); }, 20000)) << status->text().toStdString();
    EXPECT_TRUE(status->text().endsWith("(GB)")) << status->text().toStdString();
    const Record req = server().journal_for("/stores/categories");
    ASSERT_GE(req.size(), 1u);
    EXPECT_EQ(req[0]["query"]["marketplace"], "GB");
    auto* tree = picker->findChild<QTreeWidget*>("qvStoreTree");
    ASSERT_GT(tree->topLevelItemCount(), 0);
    shoot(picker, "store_picker");
    tree->topLevelItem(0)->setSelected(true);
    // The name is copied before the double click, after which the picker and its items may be
    // gone.
    const QString name = tree->topLevelItem(0)->text(0);
    // The signal is emitted directly, so the test doesn't depend on where the row is drawn in an
    // offscreen window.
    emit tree->itemDoubleClicked(tree->topLevelItem(0), 0);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->name, name);
}

// The profile links to listing settings with the id "gone", which no record has. The test also
// changes the profile behind the open editor to see what a save leaves alone.
TEST_F(ProfilesGui, ProfileEditorLoadsConditionsAndKeepsOtherWindowsKeys) {
    write(R"({"site": "NL",
        "listing_settings_profiles": [{"id": "ls1", "name": "Main"}],
        "store_category_objects": [{"id": "11", "name": "Vintage"}],
        "profiles": [{"id": "p1", "name": "Jackets", "site": "NL", "ebay_category_id": "100101",
                      "ebay_category_name": "Jassen", "condition_code": "3000", "condition_label": "Used",
                      "store_category_id": "11", "listing_settings_profile_id": "gone"}]})");
    auto* w = new CategoryMapperWindow(nullptr);
    auto* dlg = dynamic_cast<ProfileEditorDialog*>(w->_edit_profile_dialog(*w->_profile_by_id("p1")));
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->windowTitle(), "Edit Profile - Jackets");
    EXPECT_EQ(dlg->findChild<QLabel*>("qvCategory_NL")->text(), "Jassen");
    auto* condition = dlg->findChild<QComboBox*>("qvProfileCondition");
    // The conditions come from the server after the dialog has opened. Checked earlier, the combo
    // would hold only what the editor can put in by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return condition->count() > 2; }, 20000));
    EXPECT_EQ(condition->itemText(1), "New");  // "1000 - New" without its number
    EXPECT_EQ(condition->currentText(), "Used");
    // The combo shows the label and keeps the code as data. The code is what a save stores, and it
    // has to survive the arrival of the loaded list.
    EXPECT_EQ(condition->currentData().toString(), "3000");
    const Record req = server().journal_for("/web/conditions")[0]["query"];
    EXPECT_EQ(req["category_id"], "100101");
    EXPECT_EQ(req["site_id"], "NL");
    EXPECT_EQ(dlg->findChild<QComboBox*>("qvProfileStoreCategory")->currentText(), "Vintage");
    // An id without a record is shown as it is while the editor is open. Only the save below
    // clears it.
    EXPECT_EQ(dlg->findChild<QComboBox*>("qvProfileListingSettings")->currentText(), "gone");
    shoot(dlg, "profile_editor");

    // The item-specifics editor writes the profile meanwhile.
    Record cfg = settings.read_config();
    // The editor took its profile before this key existed. Its save has to read the settings again
    // and change only its own fields, or Blue would be lost.
    cfg["profiles"][0]["map_aspect_values"] = {{"Colour", "Blue"}};
    settings.write_config(cfg);

    // A name of spaces only counts as no name, so the save stores "Unnamed".
    dlg->findChild<QLineEdit*>("qvProfileName")->setText("  ");
    ASSERT_TRUE(dlg->save());
    const Record p = settings.read_config()["profiles"][0];
    EXPECT_EQ(p["name"], "Unnamed");
    EXPECT_EQ(p["map_aspect_values"]["Colour"], "Blue");
    EXPECT_EQ(p["condition_code"], "3000");
    EXPECT_EQ(p["store_category_id"], "11");
    EXPECT_EQ(p["listing_settings_profile_id"], "");  // a link to a deleted record is cleared
}

// Here the link is good when the editor opens and breaks only later, so the save has to check it
// against the settings as they are then, not against the list the combo was filled from.
TEST_F(ProfilesGui, ProfileEditorDropsALinkToListingSettingsDeletedMeanwhile) {
    write(R"({"listing_settings_profiles": [{"id": "ls1", "name": "Main"}, {"id": "ls2", "name": "Other"}],
              "profiles": [{"id": "p1", "name": "Vases", "listing_settings_profile_id": "ls1"}]})");
    auto* w = new CategoryMapperWindow(nullptr);
    auto* dlg = dynamic_cast<ProfileEditorDialog*>(w->_edit_profile_dialog(*w->_profile_by_id("p1")));
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->findChild<QComboBox*>("qvProfileListingSettings")->currentText(), "Main");

    // The Listing Profiles pane deletes "Main" while the editor is open.
    Record cfg = settings.read_config();
    cfg["listing_settings_profiles"].erase(0);
    settings.write_config(cfg);
    ASSERT_TRUE(dlg->save());
    EXPECT_EQ(settings.read_config()["profiles"][0]["listing_settings_profile_id"], "");
}

TEST_F(ProfilesGui, NewProfileBindAndDeleteFolder) {
    write(R"({"profiles": [], "folder_category_mappings": [{"folder": "Clubs", "ebay_category_id": "7"}],
              "taxonomy_cache": {"NL:7": []}})");
    // The category's aspects are cached (older settings' cache moved into the cache folder).
    qv::specifics::taxonomy_cache().reset();
    ASSERT_TRUE(qv::specifics::AspectsCache().contains("NL", "7"));
    BoxAnswerer boxes;
    auto* w = new CategoryMapperWindow(nullptr);
    // The button is found by its place: it has to stay the first one created in the pane.
    w->findChild<QWidget*>("qvProfilesPane")->findChildren<QPushButton*>().front()->click();  // "+ New profile"
    Record cfg = settings.read_config();
    ASSERT_EQ(cfg["profiles"].size(), 1u);
    EXPECT_EQ(cfg["profiles"][0]["name"], "New profile");
    // The id is made by the window, so it is copied here for the comparison after the bind; cfg
    // itself is read anew by then.
    const std::string pid = cfg["profiles"][0]["id"];
    // Creating a profile also opens its editor, as a child of the window. It is closed so that it
    // doesn't stand in the way of the bind dialog.
    auto* editor = w->findChild<ProfileEditorDialog*>();
    ASSERT_TRUE(editor);
    editor->close();

    // The bind dialog is modal: answer it once it shows.
    QTimer::singleShot(50, [] {
        for (QWidget* t : QApplication::topLevelWidgets()) {
            // A dialog can exist without being shown, so visibility is checked as well before it
            // is accepted.
            if (t->objectName() == "qvBindDialog" && t->isVisible()) {
                shoot(t, "bind_dialog");
                static_cast<QDialog*>(t)->accept();
            }
        }
    });
    // This call returns only when the dialog is closed, so the timer above had to be set first.
    // The folder is given with a backslash and still ends up as the child Sub of the row Clubs.
    w->folders_pane()->_bind_folder_to_profile({"Clubs\\Sub"});
    cfg = settings.read_config();
    // The new mapping is added behind the one for Clubs, and the profile is stored as its id with
    // the prefix PROFILE:.
    EXPECT_EQ(cfg["folder_category_mappings"][1]["profile_ref"], "PROFILE:" + pid);
    auto* folders = w->findChild<QTreeWidget*>("qvFoldersTree");
    EXPECT_EQ(folders->topLevelItem(1)->child(0)->text(1), "Bound to profile: New profile");

    // Item 0 is the heading MAPPED, so item 1 is Clubs. Deleting it removes the mapping with
    // category 7 and leaves the one for the folder below it.
    folders->topLevelItem(1)->setSelected(true);
    w->folders_pane()->_delete_selected();
    cfg = settings.read_config();
    ASSERT_EQ(cfg["folder_category_mappings"].size(), 1u);
    EXPECT_FALSE(cfg.contains("taxonomy_cache"));
    // The aspects cached for category 7 go together with the mapping that used it.
    EXPECT_FALSE(qv::specifics::AspectsCache().contains("NL", "7"));
    EXPECT_TRUE(boxes.seen.empty());
}

TEST_F(ProfilesGui, TemplateEditorInsertsAndReturnsTheText) {
    // The outer optional tells whether the callback has run, the inner one is the editor's answer,
    // which can be no text at all.
    std::optional<std::optional<QString>> result;
    QPointer<QWidget> ed = show_profile_template_editor(nullptr, "", [&](std::optional<QString> r) { result = r; });
    auto* image = ed->findChild<QPushButton*>("qvTplImage");
    for (int i = 0; i < 2; ++i) image->click();
    ed->findChild<QPushButton*>("qvTplBold")->click();
    auto* text = ed->findChild<QPlainTextEdit*>("qvTplEditor");
    // Pressing the image button twice gives image1 and then image2, so the number goes up with
    // each insert. Every insert follows the one before.
    EXPECT_EQ(text->toPlainText(), "{{image1}}{{image2}}<strong></strong>");
    auto* choice = ed->findChild<QComboBox*>("qvTplChoice");
    EXPECT_EQ(choice->currentIndex(), -1);
    EXPECT_EQ(choice->count(), 3);
    text->setPlainText("{{title}} {{image1}}");
    shoot(ed, "template_editor");
    // What comes back is the text in the editor at this moment, not a collection of what the
    // buttons inserted.
    ed->findChild<QPushButton*>("qvTplUse")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
    EXPECT_EQ(*result, QString("{{title}} {{image1}}"));
}

// A pasted address is the seller's text inside an attribute: only web
// addresses go in, escaped, as in the batch settings' template editor.
TEST_F(ProfilesGui, TemplateEditorLogoRefusesAndEscapesTheAddress) {
    struct Case {
        const char* answer;
        const char* inserted;  // nothing inserted when empty
        bool warned;
    };
    // The first answer has a quote that would end the src attribute, the second is not a web
    // address; both are refused with a box. Blanks count as no answer and bring no box. The last
    // one is trimmed, and its ampersand is written as an entity.
    const Case cases[] = {
        {"x\" onerror=\"alert(1)", "", true},
        {"javascript:alert(1)", "", true},
        {"   ", "", false},
        {" https://shop.example/a.png?x=1&y=2 ",
         "<img src=\"https://shop.example/a.png?x=1&amp;y=2\" alt=\"Logo\" "
         "style=\"max-width:300px;display:block;margin:0 auto 12px;\" />",
         false},
    };
    QPointer<QWidget> ed = show_profile_template_editor(nullptr, "", [](std::optional<QString>) {});
    auto* text = ed->findChild<QPlainTextEdit*>("qvTplEditor");
    auto* logo = ed->findChild<QPushButton*>("qvTplLogo");
    ASSERT_TRUE(text && logo);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        text->clear();
        BoxAnswerer boxes;
        // The answer has to be arranged before the click, because the click opens a modal dialog
        // and doesn't return until that is closed.
        qv::test::answer_modal([&](QWidget* d) {
            d->findChild<QLineEdit*>("qvAskEntry")->setText(QString::fromUtf8(c.answer));
            d->findChild<QPushButton*>("qvAskOk")->click();
        });
        logo->click();
        qv::test::settle();
        EXPECT_EQ(text->toPlainText(), QString::fromUtf8(c.inserted));
        EXPECT_EQ(boxes.seen.size(), c.warned ? 1u : 0u);
    }
}

TEST_F(ProfilesGui, TitleCodingSettingsSavesEveryChange) {
    write(R"({"code_mappings": [{"code": "E", "text": "Extra"}]})");
    BoxAnswerer boxes;
    QPointer<QWidget> win = open_title_coding_settings(nullptr);
    EXPECT_EQ(win->windowTitle(), "Title coding settings");
    auto* list = win->findChild<QListWidget*>("qvCodeList");
    ASSERT_EQ(list->count(), 1);
    // The stored mapping has no position, and the list shows it as "before".
    EXPECT_EQ(list->item(0)->text(), "E -> \"Extra\" (before)");
    // Codes are compared without regard to case: "e" replaces the mapping of "E" and takes over
    // its new spelling, so one entry remains and not two.
    win->findChild<QLineEdit*>("qvCode")->setText("e");
    win->findChild<QLineEdit*>("qvText")->setText("More");
    win->findChild<QPushButton*>("qvAddUpdate")->click();
    // The change is in the settings right after the click, with no separate save. The position
    // that was missing before is now written out.
    EXPECT_EQ(settings.read_config()["code_mappings"],
              Record::parse(R"([{"code":"e","text":"More","position":"before"}])"));
    EXPECT_EQ(win->findChild<QLabel*>("qvResult")->text(), "Resulting Title: More Sample Title");
    shoot(win, "title_coding_settings");

    win->findChild<QLineEdit*>("qvCode")->setText(" ");
    win->findChild<QPushButton*>("qvAddUpdate")->click();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0], qv::test::BoxAnswerer::Seen(QString("Missing"), QString("Fill both Code and Text.")));

    // Delete works on the current row, so one has to be chosen first.
    list->setCurrentRow(0);
    win->findChild<QPushButton*>("qvDelete")->click();
    EXPECT_EQ(list->count(), 0);
    // Deleting the last mapping leaves an empty array in the settings and doesn't remove the key.
    EXPECT_EQ(settings.read_config()["code_mappings"], Record::array());
    win->close();
}

TEST_F(ProfilesGui, ItemSpecificsWindowPreselectsTheProfile) {
    write(R"({"folder_category_mappings": [{"folder": "Clubs/Ajax"}],
              "profiles": [{"id": "p1", "name": "Vases"}, {"id": "p2", "name": "Jackets"}]})");
    ItemSpecificsPreselect pre;
    // A profile is passed in the folder field, told apart from a real folder by the prefix
    // PROFILE:.
    pre.preselect_folder = "PROFILE:p1";
    pre.active_site = "uk";
    auto* w = dynamic_cast<ItemSpecificsWindow*>(open_item_specifics_window(nullptr, pre));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Item specifics");
    // The window makes its selection after opening, from the event loop, so the folder and the
    // site can be read only once preselected() says so.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->preselected(); }, 20000));
    EXPECT_EQ(w->selected_folder(), "PROFILE:p1");
    EXPECT_EQ(w->shown_site(), "UK");
}

TEST_F(ProfilesGui, ASaveWhoseWriteFailedSaysSoAndKeepsTheEditorOpen) {
    write(R"({"site": "NL", "listing_settings_profiles": [{"id": "ls1", "name": "Main", "site": ""}],
              "profiles": [{"id": "p1", "name": "Vases"}]})");
    BoxAnswerer boxes;
    auto* w = new CategoryMapperWindow(nullptr);
    // The callback makes the test fail if it is called: a save that was not written must not be
    // reported as saved. The QPointer tells later whether the editor was deleted.
    QPointer<QWidget> ls = w->_open_listing_settings_profile_dialog(*w->_listing_settings_profile_by_id("ls1"),
                                                                    [](const Record&) { ADD_FAILURE() << "on_saved"; });
    QPointer<QWidget> prof = w->_edit_profile_dialog(*w->_profile_by_id("p1"));
    // A change to write: a save that changes nothing writes nothing, and cannot fail.
    prof->findChild<QLineEdit*>("qvProfileName")->setText("Vases renamed");

    auto ops = qv::utils::default_file_ops();
    ops.write = [](const std::string&, const std::string&) { return std::make_error_code(std::errc::io_error); };
    // The failing write covers just the two saves. Both results are kept, and the real file
    // operations are back before the first check.
    qv::utils::set_file_ops(ops);
    const bool ls_saved = dynamic_cast<ListingSettingsProfileEditor*>(ls.data())->save(false);
    const bool prof_saved = dynamic_cast<ProfileEditorDialog*>(prof.data())->save();
    qv::utils::reset_file_ops();

    EXPECT_FALSE(ls_saved);
    EXPECT_FALSE(prof_saved);
    // Lets a close or a deletion that was merely posted take place, so that the visibility checks
    // below would notice it.
    QTest::qWait(50);
    // One box for each failed save.
    ASSERT_EQ(boxes.seen.size(), 2u);
    for (const auto& [title, text] : boxes.seen) {
        EXPECT_EQ(title, "Settings not saved");
        EXPECT_TRUE(text.startsWith("Your change could not be written")) << text.toStdString();
    }
    EXPECT_TRUE(ls && ls->isVisible());
    EXPECT_TRUE(prof && prof->isVisible());
    EXPECT_EQ(settings.read_config()["listing_settings_profiles"][0]["name"], "Main");
}

TEST_F(ProfilesGui, AddFoldersSetupAsksForAnExistingRootAndAddsItsFolders) {
    QTemporaryDir root;
    for (const char* d : {"Clubs/Ajax", "Clubs/PSV", "National/Germany", "National/Online"}) QDir().mkpath(root.path() + "/" + d);
    BoxAnswerer boxes;
    auto* w = new CategoryMapperWindow(nullptr);
    w->show();
    // Opens the setup dialog and returns with it still open. The profiles window is hidden
    // meanwhile and comes back after a valid root.
    w->folders_pane()->_add_categories_flow();
    auto* setup = w->findChild<QDialog*>("qvAddFoldersSetup");
    ASSERT_TRUE(setup);
    EXPECT_FALSE(w->isVisible());
    shoot(setup, "add_folders_setup");
    auto* entry = setup->findChild<QLineEdit*>("qvRootEntry");
    // A root that doesn't exist is refused with a box and nothing is stored. The same dialog stays
    // open and is used again below.
    entry->setText(root.path() + "/missing");
    setup->findChild<QPushButton*>("qvSetupGo")->click();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0], qv::test::BoxAnswerer::Seen(QString("Root"), QString("Please choose a valid directory.")));
    EXPECT_FALSE(settings.read_config().contains("category_head_folder"));

    entry->setText(root.path());
    setup->findChild<QPushButton*>("qvSetupGo")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->isVisible(); }, 20000));
    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[1].text, "5 folder(s) added.\nDouble-click a folder to bind it to a profile.");
    // over_visible is read with the same index as seen, so this belongs to the second box, the
    // report of the scan.
    EXPECT_TRUE(boxes.over_visible[1]);  // the profiles window is back before the scan reports
    const Record cfg = settings.read_config();
    EXPECT_EQ(cfg["category_head_folder"], qv::to_std(root.path()));
    // The stored mappings have to match the number in the message. It is neither the four paths
    // nor the six folders made above.
    EXPECT_EQ(cfg["folder_category_mappings"].size(), 5u);
    auto* folders = w->findChild<QTreeWidget*>("qvFoldersTree");
    EXPECT_EQ(top_texts(folders), (QStringList{"MAPPED", "Clubs", "National", "", "UNMAPPED"}));
    EXPECT_EQ(folders->topLevelItem(1)->child(0)->text(1), "- not bound -");
    shoot(w, "profiles_window_folders");
}

// Adding folders the store refuses is told with why and what to do, never as
// "Nothing new": a head folder that was not kept stops there (its folders
// would meet the same obstacle), and folders found but not written say so.
// Only folders that are all known already are "Nothing new", whatever stands
// in the way of a write, since nothing is written then.
TEST_F(ProfilesGui, AddingFoldersTheStoreRefusesSaysWhyNeverNothingNew) {
    QTemporaryDir root;
    for (const char* d : {"Clubs/Ajax", "National/Germany"}) QDir().mkpath(root.path() + "/" + d);
    const QString lock = qv::test::settings_lock_path(settings);
    struct Case {
        const char* name;
        // Block puts the obstacle in the way and unblock takes it out. They are called around the
        // tested action alone, so preparing and checking work with a settings store that can be
        // written.
        std::function<void()> block, unblock;
        bool through_setup;    // Go! in the setup dialog, or the scan alone
        bool known_already;    // every folder was added before
        const char* title;
        const char* contains;
    };
    // A file with that name has to go first, since mkpath cannot make a folder where a file
    // stands. While the folder is there, the lock file cannot be created.
    const auto lock_folder = [&] { QFile::remove(lock); QDir().mkpath(lock); };
    const auto no_lock_folder = [&] { QDir(lock).removeRecursively(); };
    const auto full_disk = [] { qv::utils::set_file_ops(qv::test::failing_writes(std::errc::no_space_on_device)); };
    const auto free_disk = [] { qv::utils::reset_file_ops(); };
    const Case cases[] = {
        {"a folder at the lock's name, Go!", lock_folder, no_lock_folder, true, false, "Settings not saved", "it is a folder"},
        {"a full disk, Go!", full_disk, free_disk, true, false, "Settings not saved", "The disk is full."},
        {"a folder at the lock's name, the scan", lock_folder, no_lock_folder, false, false, "Settings not saved",
         "it is a folder"},
        {"a full disk, the scan", full_disk, free_disk, false, false, "Settings not saved", "The disk is full."},
        {"a full disk, every folder known", full_disk, free_disk, false, true, "Nothing new", "No new folders found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The earlier case may have left a head folder or mappings. Without them every folder
        // under the root is new again, which the cases expecting "Settings not saved" need.
        Record cfg = settings.read_config();
        cfg.erase("category_head_folder");
        cfg.erase("folder_category_mappings");
        settings.write_config(cfg);
        auto* w = new CategoryMapperWindow(nullptr);
        w->show();
        if (c.known_already) {
            // This answerer lives only inside the block, so the "Folders added" box of the
            // preparation isn't counted among the boxes of the tested scan.
            BoxAnswerer first;
            w->folders_pane()->_scan_and_add(root.path());
            ASSERT_EQ(first.seen.size(), 1u);
            ASSERT_EQ(first.seen[0].title, "Folders added");
        }
        // Taken after the preparing scan and before the obstacle, so the comparison at the end
        // shows that the tested action changed nothing in the stored text.
        const std::string before = settings.read_config_text();
        BoxAnswerer boxes;
        c.block();
        // Go! has to store the head folder before it scans, while the scan alone goes straight to
        // the folders, so the two ways meet the obstacle at different writes.
        if (c.through_setup) {
            w->folders_pane()->_add_categories_flow();
            auto* setup = w->findChild<QDialog*>("qvAddFoldersSetup");
            ASSERT_TRUE(setup);
            setup->findChild<QLineEdit*>("qvRootEntry")->setText(root.path());
            setup->findChild<QPushButton*>("qvSetupGo")->click();
        } else {
            w->folders_pane()->_scan_and_add(root.path());
        }
        const bool told = QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000);
        QTest::qWait(50);  // a second box would come now
        // The obstacle is removed before any ASSERT can leave the test, or later tests would meet
        // it as well.
        c.unblock();
        ASSERT_TRUE(told);
        // Exactly one box: a refused head folder must not be followed by a second message about
        // the folders below it.
        ASSERT_EQ(boxes.seen.size(), 1u) << boxes.seen.back().title.toStdString();
        EXPECT_EQ(boxes.seen[0].title, c.title);
        EXPECT_TRUE(boxes.seen[0].text.contains(c.contains)) << boxes.seen[0].text.toStdString();
        EXPECT_EQ(settings.read_config_text(), before);
        // Deleted at once and not left to TearDown, so that no window of this case is open when
        // the next one rewrites the settings.
        delete w;
    }
}
