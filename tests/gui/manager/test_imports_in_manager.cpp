// Imports in the listings manager against the stand-in server: an online
// variation listing taken in for revision (and taken in again, asking about
// the first temporary profile), "Revise this listing" and its refusal of a
// listing already in the bucket, the failures of the details request, a
// listing's category and specifics taken into a profile, draft files saved
// and loaded (round trip, another site, files that are not drafts, a full
// bucket), CSV exports in both modes with their waiting window, and naming
// an imported profile.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "gui/manager/bucket_table.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/imports_part.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/online_tab.h"
#include "gui/manager/profiles_part.h"
#include "gui/manager/settings_follower.h"
#include "imports/draft_file.h"
#include "manager/draft_items.h"
#include "manager/profile_store.h"
#include "support/bucket_write.h"
#include "support/details_shapes.h"
#include "opened_window.h"
#include "publish/listing_rows.h"
#include "settings/config.h"
#include "settings/settings_notice.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::gui;
using qv::test::BoxAnswerer;
using qv::test::Opened;

namespace {

class ImportsInManager : public test::ServerTest {
protected:
    void SetUp() override {
        test::ServerTest::SetUp();
        server().sign_in("seller_one");
    }
    static void select_online_row(ManageListingsWindow& w, const Record& row) { test::select_online_row(w, row); }
    static void fill_bucket(ManageListingsWindow& w, std::initializer_list<Record> items, const QString& main_key = {}) {
        manager::DraftItems list;
        for (const Record& r : items) list.push_back(manager::make_draft_item(r));
        w.bucket()._replace_draft_items(manager::DraftList(list), main_key);
        w.bucket()._refresh_draft_tree();
    }
    // Runs an import action and waits until its own answer is handled (the
    // boxes it raised answered). The loading banner is no sign of that:
    // other parts of the window clear it too.
    static void run(ManageListingsWindow& w, void (ImportsPart::*action)()) {
        (w.imports().*action)();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.imports().fetching_listing(); }, 60000));
        test::settle(80);
    }
    // The bucket's keys in bucket order (the table may show them sorted).
    static QStringList bucket_keys(const ManageListingsWindow& w) { return manager::snapshot_keys(w.st._draft_items); }
    Record stored_profile(const QString& id) { return manager::_get_profile_by_id(settings.read_config(), id); }
    static QStringList titles(const BoxAnswerer& boxes) {
        QStringList out;
        for (const auto& s : boxes.seen) out << s.title;
        return out;
    }
    static QString write_file(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
};

// Chooses `file` in a file dialog and accepts it: the folder, then the name
// typed into the dialog's name field, accepted in the same turn.
void choose_file(QFileDialog* files, const QString& file) {
    const QFileInfo info(file);
    files->setDirectory(info.absolutePath());
    auto* name = files->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(name);
    name->setText(info.fileName());
    QMetaObject::invokeMethod(files, "accept", Qt::DirectConnection);
}

const Record kTruiRow = {{"item_id", "110000000003"}, {"site", "NL"}, {"title", "Gebreide trui wol dames"}};

TEST_F(ImportsInManager, VariationListingFillsTheBucketInReviseModeAndAsksAboutItsProfileNextTime) {
    Opened c("varistack");
    ManageListingsWindow& w = *c.w;
    BoxAnswerer boxes;
    boxes.answer_for_title["Save imported profile?"] = QMessageBox::No;
    test::settle();
    select_online_row(w, kTruiRow);
    // The item-specifics request never fails an import.
    server().fault("/web/item_specifics", "500");
    run(w, &ImportsPart::_import_selected_multilisting);

    EXPECT_EQ(bucket_keys(w), QStringList({"110000000003-MAIN", "TRUI-S", "TRUI-M", "TRUI-L"}));
    EXPECT_EQ(w.st._draft_main_key, "110000000003-MAIN");
    EXPECT_EQ(w.st.var_attr1_name.get(), "Maat");
    EXPECT_FALSE(w.st.var_use_attr2.get());
    EXPECT_EQ(w.st.draft_category_id.get(), "100203");
    EXPECT_EQ(w.st.draft_title.get(), "Gebreide trui wol dames");
    // Neither the details nor the item-specifics answer hold specifics: the
    // pairs every variation shares, without the variation attribute.
    EXPECT_EQ(w.st._parent_specifics, Record({{"C:Merk", "Zeeman"}, {"C:Materiaal", "Wol"}}));
    EXPECT_TRUE(w.st._parent_specifics_from_import);
    EXPECT_TRUE(w.st._parent_specifics_dirty);
    EXPECT_TRUE(w.st._show_ml_specs.get());
    QLabel* banner = w.bucket()._revise_mode_lbl;
    test::shoot(&w, "variation_import");
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->text(), QStringLiteral("REVISE MODE — variation listing to revise"));
    for (const manager::ItemView& item : w.st._draft_items) EXPECT_TRUE(is_truthy(item->value("_revise_marked", Record())));

    const QString first = w.st._temp_profile_id;
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(w.st._selected_profile_id, first);
    const Record profile = stored_profile(first);
    EXPECT_EQ(text_at(profile, "name"), "[Imported] Gebreide trui wol dames");
    EXPECT_TRUE(is_truthy(profile.value("_temp", Record())));
    EXPECT_EQ(profile["map_aspect_values"], Record({{"Merk", "Zeeman"}, {"Materiaal", "Wol"}}));
    const Record asked = server().journal_for("/web/listing_details");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["query"], Record({{"item_id", "110000000003"}, {"site", "NL"}}));
    EXPECT_TRUE(boxes.seen.empty()) << titles(boxes).join(", ").toStdString();

    // Declining to replace the bucket changes nothing, the profile included.
    boxes.answer_for_title["MultiListing"] = QMessageBox::No;
    select_online_row(w, kTruiRow);  // the import redraws the online table
    run(w, &ImportsPart::_import_selected_multilisting);
    EXPECT_EQ(titles(boxes), QStringList({"MultiListing"}));
    EXPECT_EQ(w.bucket().shown_keys().size(), 4);
    EXPECT_EQ(w.st._temp_profile_id, first);
    EXPECT_FALSE(stored_profile(first).empty());

    // Again, replacing: the first temporary profile is asked about; No removes it.
    boxes.seen.clear();
    boxes.answer_for_title["MultiListing"] = QMessageBox::Yes;
    select_online_row(w, kTruiRow);
    run(w, &ImportsPart::_import_selected_multilisting);
    ASSERT_EQ(titles(boxes), QStringList({"MultiListing", "Save imported profile?"}));
    EXPECT_EQ(boxes.seen[1].text,
              "The temporary profile \"[Imported] Gebreide trui wol dames\" was created from the imported listing.\n\n"
              "Do you want to save it for future use?\n\nYes = keep it (you can rename it via Edit profile...)\n"
              "No  = discard it");
    EXPECT_TRUE(stored_profile(first).empty());
    EXPECT_NE(w.st._temp_profile_id, first);
    EXPECT_EQ(w.st._selected_profile_id, w.st._temp_profile_id);
    EXPECT_FALSE(stored_profile(w.st._temp_profile_id).empty());
    EXPECT_EQ(w.bucket().shown_keys().size(), 4);
}

TEST_F(ImportsInManager, ReviseThisListingAddsOneReviseItemOnce) {
    Opened c("listings");
    ManageListingsWindow& w = *c.w;
    BoxAnswerer boxes;
    test::settle();
    fill_bucket(w, {{{"key", "Vase blau"}, {"clean_title", "Vase blau"}}});
    select_online_row(w, {{"item_id", "110000000002"}, {"site", "GB"}});
    run(w, &ImportsPart::_revise_selected_listing);

    ASSERT_EQ(titles(boxes), QStringList({"Revise"}));
    EXPECT_TRUE(boxes.seen[0].text.startsWith(
        "Added to bucket in REVISE MODE.\n\nItem: Vintage brass table lamp with green glass shade\nItem ID: 110000000002\n\n"));
    EXPECT_EQ(bucket_keys(w), QStringList({"Vase blau", "REVISE-110000000002"}));
    const manager::ItemView item = w.st._draft_items.find("REVISE-110000000002");
    ASSERT_TRUE(item);
    EXPECT_EQ(text_at(*item, "item_id"), "110000000002");
    EXPECT_EQ((*item)["price"], 45.0);
    EXPECT_EQ((*item)["qty"], 1);  // the listing's quantity is blank
    EXPECT_EQ(text_at(*item, "sku"), "LAMP-07");
    EXPECT_EQ(w.bucket()._revise_mode_lbl->text(), QStringLiteral("REVISE MODE — 1 listing(s) to revise"));
    EXPECT_EQ(server().journal_for("/web/listing_details").at(0)["query"]["site"], "UK");

    boxes.seen.clear();
    select_online_row(w, {{"item_id", "110000000002"}, {"site", "GB"}});  // the table was redrawn
    run(w, &ImportsPart::_revise_selected_listing);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0], (BoxAnswerer::Seen{"Revise", "This listing is already in the bucket (revise marked)."}));
    EXPECT_EQ(w.bucket().shown_keys().size(), 2);

    // The banner follows the bucket: gone with the last marked row.
    w.bucket().select_row("REVISE-110000000002");
    w.bucket()._remove_selected_from_draft();
    test::settle();
    EXPECT_TRUE(w.bucket()._revise_mode_lbl->isHidden());
}

// Single items: taking the same listing's category and specifics into a
// profile sets that profile on its revise row, which keeps what the listing says.
TEST_F(ImportsInManager, AReviseRowKeepsTheListingsValuesWhenItsListingBecomesItsProfile) {
    Opened c("single");
    ManageListingsWindow& w = *c.w;
    BoxAnswerer boxes;
    test::settle();
    const Record bike{{"item_id", "110000000004"}, {"site", "NL"}};
    select_online_row(w, bike);
    run(w, &ImportsPart::_revise_selected_listing);
    const manager::ItemView item = w.st._draft_items.find("REVISE-110000000004");
    ASSERT_TRUE(item);
    const Record before = *item;
    select_online_row(w, bike);
    run(w, &ImportsPart::_import_selected_single_listing);
    EXPECT_EQ(text_at(*item, "profile_id"), w.st._temp_profile_id) << "the row took the new profile";
    for (const char* key : {"clean_title", "condition_id", "condition_label", "specifics", "category_id", "price", "qty"})
        EXPECT_EQ(item->value(key, Record()), before.value(key, Record())) << key;
}

TEST_F(ImportsInManager, FailedOrUnfitListingsChangeNothing) {
    struct Case {
        const char* mode;
        void (ImportsPart::*action)();
        Record row;  // null: no row selected
        BoxAnswerer::Seen box;
    };
    const Case cases[] = {
        {"varistack", &ImportsPart::_import_selected_multilisting, Record(), {"MultiListing", "Select an online listing first."}},
        {"listings", &ImportsPart::_revise_selected_listing, Record({{"title", "x"}}), {"Revise", "Selected row has no item_id."}},
        {"varistack", &ImportsPart::_import_selected_multilisting, Record({{"item_id", "110000000090"}}),
         {"MultiListing", "Failed to load listing details.\n\nThe server has no such listing: it may have ended."}},
        {"listings", &ImportsPart::_revise_selected_listing, Record({{"item_id", "110000000091"}}),
         {"Revise", "The marketplace did not answer the listing request (GetItem timed out)."}},
        {"listings", &ImportsPart::_import_selected_single_listing, Record({{"item_id", "110000000092"}}),
         {"Import", "item_id 110000000092 does not belong to the signed-in account"}},
        {"varistack", &ImportsPart::_import_selected_multilisting, Record({{"item_id", "110000000002"}, {"site", "GB"}}),
         {"MultiListing", "This listing has no variations (not a MultiListing)."}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.box.text.toStdString());
        Opened c(k.mode);
        ManageListingsWindow& w = *c.w;
        BoxAnswerer boxes;
        test::settle();
        fill_bucket(w, {{{"key", "A"}, {"clean_title", "A"}}}, "A");
        if (k.row.is_null()) w.online().tree_ebay->clear();
        else select_online_row(w, k.row);
        run(w, k.action);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0], k.box);
        EXPECT_EQ(bucket_keys(w), QStringList({"A"}));
        EXPECT_TRUE(w.st._temp_profile_id.isEmpty());
    }
}

// Every shape of the listing details answer, for each of the three actions:
// only a found listing lets an action go on. Anything else is one box under
// the action's title, with its reason or the server's words, and the bucket
// and the profile in force stay as they were: no revise row built from
// nothing, no profile made of a listing the server has not.
TEST_F(ImportsInManager, EveryShapeOfTheDetailsAnswerLetsOnlyAFoundListingGoOn) {
    const std::string id = "110000000005";
    const std::string other = "170000000900";
    struct Action {
        const char* mode;
        void (ImportsPart::*action)();
        const char* title;
    };
    const Action actions[] = {
        {"listings", &ImportsPart::_revise_selected_listing, "Revise"},
        {"listings", &ImportsPart::_import_selected_single_listing, "Import"},
        {"varistack", &ImportsPart::_import_selected_multilisting, "MultiListing"},
    };
    for (const Action& a : actions) {
        Opened c(a.mode);
        ManageListingsWindow& w = *c.w;
        BoxAnswerer boxes({{"Save imported profile?", QMessageBox::No}});
        test::settle();
        for (const test::DetailsShape& shape : test::details_shapes()) {
            SCOPED_TRACE(std::string(a.title) + " / " + shape.name);
            server().reset();
            server().sign_in("seller_one");
            if (shape.status == 0) server().fault("/web/listing_details", "close", -1);
            else
                server().fault("/web/listing_details", "status", 1,
                               {{"status", shape.status}, {"body", test::details_body(shape, id, other)}});
            fill_bucket(w, {{{"key", "A"}, {"clean_title", "A"}}}, "A");
            const QString profile_before = w.st._temp_profile_id;
            boxes.seen.clear();
            select_online_row(w, {{"item_id", id}, {"site", "NL"}, {"title", "Lamp"}});
            run(w, a.action);
            std::vector<BoxAnswerer::Seen> told;
            for (const auto& b : boxes.seen)
                if (b.title == a.title) told.push_back(b);
            if (shape.kind == manager::DetailsAnswer::Kind::Found) {
                if (a.action == &ImportsPart::_revise_selected_listing) {
                    EXPECT_EQ(bucket_keys(w), QStringList({"A", QString::fromStdString("REVISE-" + id)}));
                    ASSERT_EQ(told.size(), 1u);
                    EXPECT_TRUE(told[0].text.startsWith("Added to bucket in REVISE MODE.\n\nItem: Lamp\n"));
                } else if (a.action == &ImportsPart::_import_selected_single_listing) {
                    EXPECT_TRUE(told.empty());
                    EXPECT_FALSE(w.st._temp_profile_id.isEmpty());
                    EXPECT_NE(w.st._temp_profile_id, profile_before);
                } else {
                    // Found, it goes on to ask whether the listing has variations.
                    ASSERT_EQ(told.size(), 1u);
                    EXPECT_EQ(told[0].text, "This listing has no variations (not a MultiListing).");
                }
                continue;
            }
            ASSERT_EQ(told.size(), 1u);
            EXPECT_TRUE(told[0].text.contains(test::details_told(shape, id, other))) << told[0].text.toStdString();
            EXPECT_FALSE(told[0].text.startsWith("Added")) << told[0].text.toStdString();
            EXPECT_EQ(bucket_keys(w), QStringList({"A"}));
            EXPECT_EQ(w.st._temp_profile_id, profile_before);
        }
    }
}

TEST_F(ImportsInManager, ListingCategoryAndSpecificsGoIntoANewSelectedProfile) {
    Opened c("listings");
    ManageListingsWindow& w = *c.w;
    BoxAnswerer boxes;
    test::settle();
    select_online_row(w, {{"item_id", "110000000004"}, {"site", "NL"}});
    run(w, &ImportsPart::_import_selected_single_listing);
    EXPECT_TRUE(boxes.seen.empty()) << titles(boxes).join(", ").toStdString();
    EXPECT_EQ(w.st.draft_title.get(), "Gazelle damesfiets 28 inch zwart");
    EXPECT_TRUE(w.st._draft_title_user_set);
    EXPECT_EQ(w.st.draft_category_id.get(), "400000");
    EXPECT_FALSE(w.st._parent_specifics.empty());
    EXPECT_TRUE(w.st._parent_specifics_from_import);
    const Record profile = stored_profile(w.st._selected_profile_id);
    EXPECT_EQ(text_at(profile, "name"), "[Imported] Gazelle damesfiets 28 inch zwart");
    EXPECT_EQ(profile["category_ids"]["NL"]["id"], "400000");
    EXPECT_EQ(w.st._temp_profile_id, w.st._selected_profile_id);
}

// A second manager opening never takes the first one's imported profile:
// the profile, the seller's edit to it and the first manager's category
// stay; once the first manager has closed, the next opening drops it.
TEST_F(ImportsInManager, ASecondManagerLeavesTheFirstOnesImportedProfile) {
    auto first = std::make_unique<Opened>("listings");
    ManageListingsWindow& w = *first->w;
    BoxAnswerer boxes;
    test::settle();
    select_online_row(w, {{"item_id", "110000000004"}, {"site", "NL"}});
    run(w, &ImportsPart::_import_selected_single_listing);
    const QString id = w.st._temp_profile_id;
    ASSERT_FALSE(id.isEmpty());
    // The seller gives the imported profile a title text in the Profiles window.
    ASSERT_TRUE(settings::update([&](Record& cfg) {
        for (Record& p : cfg["profiles"])
            if (p["id"] == id.toStdString()) p["title_text"] = "Retro";
    }));
    test::settle(100);

    for (const char* mode : {"single", "listings", "varistack"}) {
        SCOPED_TRACE(mode);
        Opened second(mode);
        test::settle(100);
        const Record profile = stored_profile(id);
        ASSERT_FALSE(profile.empty()) << "the first manager's imported profile was removed";
        EXPECT_EQ(profile["title_text"], "Retro") << "the seller's edit stays";
        EXPECT_EQ(w.st.draft_category_id.get(), "400000");
        EXPECT_EQ(w.st._selected_profile_id, id);
    }
    first.reset();
    Opened after("single");
    test::settle(100);
    EXPECT_TRUE(stored_profile(id).empty()) << "no manager uses it any more";
}

TEST_F(ImportsInManager, ImportedProfileIsNamedAndKept) {
    Opened c("varistack");
    ManageListingsWindow& w = *c.w;
    BoxAnswerer boxes;
    test::settle();
    select_online_row(w, kTruiRow);
    run(w, &ImportsPart::_import_selected_multilisting);
    const QString id = w.st._temp_profile_id;
    ASSERT_FALSE(id.isEmpty());
    QString offered;
    test::answer_modal([&](QWidget* dlg) {
        auto* entry = dlg->findChild<QLineEdit*>();
        offered = entry->text();
        entry->setText("  Truien wol  ");
        dlg->findChild<QPushButton*>("qvAskOk")->click();
    });
    w.profiles()._save_imported_profile_as();
    EXPECT_EQ(offered, "Gebreide trui wol dames");
    const Record profile = stored_profile(id);
    EXPECT_EQ(text_at(profile, "name"), "Truien wol");
    EXPECT_FALSE(is_truthy(profile.value("_temp", Record())));
    EXPECT_TRUE(w.st._temp_profile_id.isEmpty());
    EXPECT_EQ(w.st._selected_profile_id, id);
}

// ---- draft files ----------------------------------------------------------------------------------

// Rows as the bucket keeps them: the seller's own values are overrides over
// what the profile gives, so loading (which applies the profile again) keeps them.
const Record kShirt = Record::parse(R"({"key": "Shirt [R]1295", "clean_title": "Shirt rot", "qty": 2, "price": 12.95,
    "a1": "Rot", "a2": "", "images": [], "_specifics_overrides": {"C:Farbe": "Rot", "C:Größe": "M"},
    "_title_locked": true})");
const Record kShirtBlue = Record::parse(R"({"key": "Shirt [B]1295", "clean_title": "Shirt blau", "qty": 1,
    "price": 12.95, "a1": "Blau", "a2": "", "images": [], "_specifics_overrides": {"C:Farbe": "Blau"},
    "_title_locked": true})");

TEST_F(ImportsInManager, DraftSavedThroughItsDialogLoadsBackTheSameBucket) {
    QTemporaryDir dir;
    const QString path = dir.filePath("hemden.json");
    Record saved_items;
    {
        Opened c("varistack");
        ManageListingsWindow& w = *c.w;
        BoxAnswerer boxes;
        test::settle();
        fill_bucket(w, {kShirt, kShirtBlue}, "Shirt [B]1295");
        w.st.draft_title.set("Hemden Baumwolle");
        w.st.var_attr1_name.set("Farbe");
        w.st.var_use_attr2.set(true);
        w.st.var_attr2_name.set("Größe");
        w.st._parent_specifics = Record({{"C:Marke", "Hugo"}, {"C:Material", "Baumwolle"}, {"C:Abteilung", "Herren"}});
        w.profiles()._apply_profile_to_draft_items(test::saved_elsewhere(w.cells().door()));
        ASSERT_EQ((*w.st._draft_items[0])["specifics"], Record({{"C:Farbe", "Rot"}, {"C:Größe", "M"}}));
        saved_items = manager::draft_items_as_records(w.st._draft_items);
        test::answer_modal([&](QWidget* dlg) {
            auto* files = qobject_cast<QFileDialog*>(dlg);
            ASSERT_TRUE(files);
            EXPECT_EQ(files->windowTitle(), "Save draft");
            choose_file(files, dir.filePath("hemden"));  // the extension is added
        }, "QFileDialog");
        w.imports()._save_draft();
        EXPECT_EQ(boxes.seen, (std::vector<BoxAnswerer::Seen>{{"Draft", "Saved."}}));
    }
    // Restarted: a fresh window loads the file.
    Opened c("varistack");
    ManageListingsWindow& w = *c.w;
    BoxAnswerer boxes;
    test::settle();
    test::answer_modal([&](QWidget* dlg) {
        auto* files = qobject_cast<QFileDialog*>(dlg);
        ASSERT_TRUE(files);
        choose_file(files, path);
    }, "QFileDialog");
    w.imports()._load_draft();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0], (BoxAnswerer::Seen{"Load draft", "Loaded 2 item(s)."}));
    EXPECT_EQ(manager::draft_items_as_records(w.st._draft_items).dump(), saved_items.dump());
    EXPECT_EQ(w.st._draft_main_key, "Shirt [B]1295");
    EXPECT_EQ(w.st.draft_title.get(), "Hemden Baumwolle");
    EXPECT_EQ(w.st.var_attr1_name.get(), "Farbe");
    EXPECT_TRUE(w.st.var_use_attr2.get());
    EXPECT_EQ(w.st.var_attr2_name.get(), "Größe");
    EXPECT_EQ(w.st._parent_specifics.dump(),
              Record({{"C:Marke", "Hugo"}, {"C:Material", "Baumwolle"}, {"C:Abteilung", "Herren"}}).dump());
    EXPECT_EQ(w.bucket().shown_keys().size(), 2);
}

// The window has followed every save of the settings so far and the answers
// about the draft's category (its condition options, its specifics) have
// reached the rows: one still to come would change the draft after the test
// saved it (during the "Saved." box, on a busy machine).
void settle_draft(ManageListingsWindow& w) {
    using manager::CategoryDataService;
    const QString site = w.st._site_code, category = w.st.draft_category_id.get();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const std::uint64_t before = settings::saved_count();
        w.follower().follow_now();
        return settings::saved_count() == before &&
               !w.st.steps.late_answers().waits(CategoryDataService::options_key(site, category)) &&
               !w.st.steps.late_answers().waits(CategoryDataService::aspects_key(site, category)) &&
               w.online().lbl_loading->text().isEmpty();
    }, 20000));
}

// Unsaved work is whatever a draft save would write that differs from the
// draft last saved or loaded: each field of the draft file, changed alone
// after a save, makes closing ask; changed back, or saved, or the draft
// loaded again, it does not. Every mode, every field of the file.
TEST_F(ImportsInManager, EveryFieldOfTheDraftFileIsUnsavedWorkInEveryMode) {
    QTemporaryDir dir;
    const QString path = dir.filePath("draft.json");
    test::write_settings_over(settings, Record::parse(R"({"site": "NL", "profiles": [
        {"id": "vases", "name": "Vases", "site": "NL", "description_enabled": true,
         "description_html": "<p>Vases</p>"},
        {"id": "bowls", "name": "Bowls", "site": "NL"}]})"));
    struct Field {
        const char* key;  // the draft file's key it is written to
        std::function<void(ManageListingsWindow&)> change;
        std::function<void(ManageListingsWindow&)> back;
    };
    QString kept_text;
    const std::vector<Field> fields = {
        {"site", [](auto& w) { w.st._site_code = "DE"; }, [](auto& w) { w.st._site_code = "NL"; }},
        {"title", [](auto& w) { w.st.draft_title.set("Jassen winter"); },
         [](auto& w) { w.st.draft_title.set("Jassen"); }},
        {"category_id", [](auto& w) { w.st.draft_category_id.set("100102"); },
         [](auto& w) { w.st.draft_category_id.set("100101"); }},
        {"category_display", [](auto& w) { w.st.draft_category_display.set("100101 - Dames > Jassen"); },
         [](auto& w) { w.st.draft_category_display.set("100101 - Heren > Jassen"); }},
        {"profile_id", [](auto& w) { w.st._selected_profile_id = "bowls"; },
         [](auto& w) { w.st._selected_profile_id = "vases"; }},
        {"attr1", [](auto& w) { w.st.var_attr1_name.set("Maat"); }, [](auto& w) { w.st.var_attr1_name.set("Kleur"); }},
        {"attr2_enabled", [](auto& w) { w.st.var_use_attr2.set(false); }, [](auto& w) { w.st.var_use_attr2.set(true); }},
        {"attr2", [](auto& w) { w.st.var_attr2_name.set("Lengte"); }, [](auto& w) { w.st.var_attr2_name.set("Maat"); }},
        {"main_key", [](auto& w) { w.st._draft_main_key = "b"; }, [](auto& w) { w.st._draft_main_key = "m"; }},
        // An item's price typed in its cell, and undone.
        {"items", [](auto& w) { w.cells().edits().commit("b", "price", "19.95", {}); },
         [](auto& w) { w.cells()._undo_cell_edit(); }},
        {"parent_specifics", [](auto& w) { w.st._parent_specifics["C:Merk"] = "Zara"; },
         [](auto& w) { w.st._parent_specifics["C:Merk"] = "Acme"; }},
        // The profile's description, which the draft carries for its main
        // item, saved elsewhere (and followed by the window).
        {"description_template",
         [](auto& w) {
             settings::update([](Record& cfg) { cfg["profiles"][0]["description_html"] = "<p>Other vases</p>"; });
             settle_draft(w);
         },
         [](auto& w) {
             settings::update([](Record& cfg) { cfg["profiles"][0]["description_html"] = "<p>Vases</p>"; });
             settle_draft(w);
         }},
    };
    for (const char* mode : {"single", "listings", "varistack"}) {
        SCOPED_TRACE(mode);
        Opened c(mode);
        ManageListingsWindow& w = *c.w;
        BoxAnswerer boxes;
        test::settle();
        fill_bucket(w,
                    {{{"key", "m"}, {"clean_title", "Jas"}, {"a1", "Rood"}, {"a2", "M"}, {"price", 12}, {"qty", 1}},
                     {{"key", "b"}, {"clean_title", "Jas"}, {"a1", "Blauw"}, {"a2", "L"}, {"price", 14}, {"qty", 2}}},
                    "m");
        w.st._site_code = "NL";
        w.st._selected_profile_id = "vases";
        w.st.draft_title.set("Jassen");
        w.st.draft_category_id.set("100101");
        w.st.draft_category_display.set("100101 - Heren > Jassen");
        w.st.var_attr1_name.set("Kleur");
        w.st.var_use_attr2.set(true);
        w.st.var_attr2_name.set("Maat");
        // The listing's specifics as the seller typed them on the main row.
        w.st._parent_specifics = Record({{"C:Merk", "Acme"}});
        w.st._parent_specifics_dirty = true;
        // The rows as the profile in force gives them (and the window's
        // first save of the settings followed), as rows added from a tab are.
        w.profiles()._apply_profile_to_draft_items(test::saved_elsewhere(w.cells().door()));
        settle_draft(w);
        EXPECT_TRUE(w.imports().bucket_unsaved()) << "never saved";
        ASSERT_TRUE(w.imports().save_draft_to(path));
        ASSERT_FALSE(w.imports().bucket_unsaved()) << "as saved";

        std::vector<std::string> walked;
        for (const Field& f : fields) {
            SCOPED_TRACE(f.key);
            walked.push_back(f.key);
            f.change(w);
            EXPECT_TRUE(w.imports().bucket_unsaved()) << f.key << " changed after the save: closing must ask";
            f.back(w);
            EXPECT_FALSE(w.imports().bucket_unsaved()) << f.key << " back as saved";
            // Changed, then saved: nothing to lose; then back to the file on disk.
            f.change(w);
            ASSERT_TRUE(w.imports().save_draft_to(path));
            EXPECT_FALSE(w.imports().bucket_unsaved());
            f.back(w);
            EXPECT_TRUE(w.imports().bucket_unsaved());
            ASSERT_TRUE(w.imports().save_draft_to(path));
        }
        // The table walks every key the file holds.
        std::vector<std::string> keys;
        const Record file = imports::draft_file_json(w.imports().draft_file_from_window());
        for (auto it = file.begin(); it != file.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(walked, keys);

        // A draft loaded counts as saved as the window shows it, also once
        // what the load started in the background has arrived.
        w.imports().load_draft_from(path);
        test::settle(300);
        QThreadPool::globalInstance()->waitForDone();
        test::settle(300);
        EXPECT_FALSE(w.imports().bucket_unsaved()) << "as loaded";
        w.st.draft_title.set("Jassen en mantels");
        EXPECT_TRUE(w.imports().bucket_unsaved()) << "the title changed after the load";
    }
}

// The draft a save would write is taken from what the window holds: a
// settings file another program left unreadable a moment is no change of the
// seller's, and the draft saved then still carries the profile's description.
TEST_F(ImportsInManager, ASettingsFileThatCannotBeReadChangesNoDraft) {
    QTemporaryDir dir;
    const QString path = dir.filePath("draft.json");
    test::write_settings_over(settings, Record::parse(R"({"site": "NL", "profiles": [
        {"id": "vases", "name": "Vases", "site": "NL", "description_enabled": true,
         "description_html": "<p>Vases</p>"}]})"));
    Opened c("varistack");
    ManageListingsWindow& w = *c.w;
    BoxAnswerer boxes;
    test::settle();
    fill_bucket(w, {{{"key", "m"}, {"clean_title", "Vaas"}, {"price", 12}}, {{"key", "b"}, {"clean_title", "Vaas"}}},
                "m");
    w.st._selected_profile_id = "vases";
    ASSERT_TRUE(w.imports().save_draft_to(path));
    ASSERT_FALSE(w.imports().bucket_unsaved());

    settings.write_config_text("{\"site\": \"NL\", \"profiles\": [");
    test::settle(100);
    EXPECT_FALSE(w.imports().bucket_unsaved()) << "nothing of the seller's changed";
    ASSERT_TRUE(w.imports().save_draft_to(path));
    EXPECT_EQ(w.imports().draft_file_from_window().description_template.toStdString(), "<p>Vases</p>");
}

TEST_F(ImportsInManager, DraftWithCategoryRoundTripsAndMakesATemporaryProfile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("d.json");
    {
        Opened c("varistack");
        ManageListingsWindow& w = *c.w;
        BoxAnswerer boxes;
        test::settle();
        fill_bucket(w, {kShirt}, "Shirt [R]1295");
        w.st.draft_category_id.set("11450");
        w.st.draft_category_display.set("11450 - Kleidung");
        w.st._parent_specifics = Record({{"C:Marke", "Hugo"}});
        ASSERT_TRUE(w.imports().save_draft_to(path));
    }
    Opened c("varistack");
    ManageListingsWindow& w = *c.w;
    BoxAnswerer boxes;
    test::settle();
    w.imports().load_draft_from(path);
    EXPECT_EQ(w.st.draft_category_id.get(), "11450");
    EXPECT_EQ(w.st.draft_category_display.get(), "11450 - Kleidung");
    EXPECT_EQ(w.st._parent_specifics, Record({{"C:Marke", "Hugo"}}));
    EXPECT_TRUE(w.st._parent_specifics_from_import);
    EXPECT_TRUE(w.st._show_ml_specs.get());
    const Record profile = stored_profile(w.st._temp_profile_id);
    EXPECT_TRUE(is_truthy(profile.value("_temp", Record())));
    EXPECT_EQ(w.st._selected_profile_id, w.st._temp_profile_id);
    EXPECT_EQ(profile["map_aspect_values"], Record({{"Marke", "Hugo"}}));
}

namespace {

// Two profiles of one category that give their rows other titles and specifics.
const char* const kVasesAndBowls = R"({"site": "NL", "profiles": [
    {"id": "vases", "name": "Vases", "site": "NL", "title_text": "Vintage", "position": "before",
     "category_ids": {"NL": {"id": "100101", "name": "Jassen", "path": "Kleding > Jassen"}},
     "map_aspect_values": {"Merk": "Acme"}},
    {"id": "bowls", "name": "Bowls", "site": "NL", "title_text": "Antique", "position": "before",
     "category_ids": {"NL": {"id": "100101", "name": "Jassen", "path": "Kleding > Jassen"}},
     "map_aspect_values": {"Merk": "Bolt", "Kleur": "Blauw"}}]})";

// What a profile can change on a row, and what keeps it from doing so.
Record profile_fields(const ManageListingsWindow& w) {
    Record out = Record::object();
    for (const manager::ItemView& it : w.st._draft_items) {
        Record r = Record::object();
        for (const char* k : {"clean_title", "specifics", "_title_locked", "_condition_locked", "_specifics_overrides"})
            if (it->contains(k)) r[k] = (*it)[k];
        out[manager::draft_key(*it).toStdString()] = r;
    }
    return out;
}

void choose_profile_and_apply(ManageListingsWindow& w, const char* id) {
    w.st._selected_profile_id = id;
    w.profiles()._apply_profile_to_draft_items(test::saved_elsewhere(w.cells().door()));
    w.bucket()._refresh_draft_tree();
}

}  // namespace

// A row comes back from a draft with its own locks and overrides, as saved:
// a profile chosen after loading does to the rows what it does to the bucket
// that was saved, and saving again adds no lock.
TEST_F(ImportsInManager, ALoadedDraftTakesALaterProfileAsTheSavedBucketWould) {
    QTemporaryDir dir;
    const QString path = dir.filePath("vazen.json");
    test::write_settings_over(settings, Record::parse(kVasesAndBowls));
    Record saved, chosen_later;
    {
        Opened c("listings");
        ManageListingsWindow& w = *c.w;
        BoxAnswerer boxes;
        test::settle();
        w.st._selected_profile_id = "vases";
        for (const char* key : {"Blue vase", "Red vase", "Green vase"})
            w.bucket()._add_rows_to_draft({{{"key", key}, {"source", "local"}}});
        // The seller's own title for one row and own colour for another.
        w.cells().edits().commit("Red vase", "title", "My red vase", {});
        (*test::writable(w.st._draft_items.find("Green vase")))["_specifics_overrides"] = {{"C:Kleur", "Groen"}};
        w.profiles()._apply_profile_to_draft_items(test::saved_elsewhere(w.cells().door()));
        saved = profile_fields(w);
        ASSERT_EQ(saved["Blue vase"]["clean_title"], "Vintage Blue vase");
        ASSERT_TRUE(w.imports().save_draft_to(path));
        choose_profile_and_apply(w, "bowls");
        chosen_later = profile_fields(w);
        ASSERT_EQ(chosen_later["Blue vase"]["clean_title"], "Antique Blue vase");
    }
    Opened c("listings");
    ManageListingsWindow& w = *c.w;
    BoxAnswerer boxes;
    test::settle();
    w.imports().load_draft_from(path);
    test::settle(200);
    EXPECT_EQ(profile_fields(w), saved) << "loaded as saved";
    choose_profile_and_apply(w, "bowls");
    EXPECT_EQ(profile_fields(w), chosen_later);

    ASSERT_TRUE(w.imports().save_draft_to(path));
    w.imports().load_draft_from(path);
    test::settle(200);
    EXPECT_EQ(profile_fields(w), chosen_later) << "saving again adds no lock";
}

// A draft saved before a photo could stand in one listing only holds one in
// two items: loading asks as adding rows does.
TEST_F(ImportsInManager, ADraftWithAPhotoInTwoItemsAsksBeforeLoading) {
    QTemporaryDir dir;
    const auto photo = [&](const char* name) {
        const QString p = dir.filePath(QString::fromUtf8(name));
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        img.save(p, "JPG");
        return p.toStdString();
    };
    const std::string p1 = photo("p1.jpg"), p2 = photo("p2.jpg"), p3 = photo("p3.jpg");
    const QString path = write_file(dir, "old.json", QByteArray::fromStdString(Record{{"site", "NL"}, {"items", {
        {{"key", "A"}, {"clean_title", "Vase"}, {"images", {p1, p2}}},
        {{"key", "B"}, {"clean_title", "Bowl"}, {"images", {p2}}},
        {{"key", "C"}, {"clean_title", "Cup"}, {"images", {p3, p1}}},
        {{"key", "D"}, {"clean_title", "Jug"}, {"images", {p3}}}}}}.dump()));
    struct Case {
        const char* name;
        QMessageBox::StandardButton answer;
        std::map<std::string, Record> images;  // per key left in the bucket
    };
    const Case cases[] = {
        {"move photos: a later row takes them", QMessageBox::Yes,
         {{"A", Record::array()}, {"B", {p2}}, {"C", Record::array({p1})}, {"D", {p3}}}},
        // Jug's photo is held only by a row that stays out: Jug comes in.
        {"leave rows out", QMessageBox::No, {{"A", {p1, p2}}, {"D", {p3}}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Opened c("listings");
        ManageListingsWindow& w = *c.w;
        test::settle();
        BoxAnswerer boxes;
        boxes.answer_for_title["Photos in another item"] = k.answer;
        w.imports().load_draft_from(path);
        ASSERT_EQ(boxes.seen.size(), 2u);
        EXPECT_EQ(boxes.seen[0],
                  (BoxAnswerer::Seen{"Photos in another item",
                                     "Photos in more than one item of this draft:\n\"p2.jpg\" is in \"Vase\"\n"
                                     "\"p1.jpg\" is in \"Vase\"\n\"p3.jpg\" is in \"Cup\"\n\nA photo goes out in one "
                                     "listing only. Move these photos to the later rows, or leave those rows out?"}));
        EXPECT_TRUE(boxes.seen[1].text.startsWith(QString("Loaded %1 item(s).").arg(k.images.size())))
            << boxes.seen[1].text.toStdString();
        std::map<std::string, Record> got;
        for (const manager::ItemView& it : w.st._draft_items) got[manager::draft_key(*it).toStdString()] = (*it)["images"];
        EXPECT_EQ(got, k.images);
    }
}

TEST_F(ImportsInManager, DraftOfAnotherSiteAsksAndLeavesItsCategoryBehind) {
    QTemporaryDir dir;
    const QString path = write_file(dir, "de.json", R"({"site": "DE", "title": "Hemden", "category_id": "11450",
        "category_display": "11450 - Kleidung", "main_key": "A",
        "items": [{"key": "A", "clean_title": "Hemd", "category_id": "11450"}]})");
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        Opened c("varistack");
        ManageListingsWindow& w = *c.w;
        ASSERT_EQ(w.st._site_code, "NL");
        BoxAnswerer boxes;
        boxes.answer = yes ? QMessageBox::Yes : QMessageBox::No;
        test::settle();
        w.imports().load_draft_from(path);
        ASSERT_FALSE(boxes.seen.empty());
        EXPECT_EQ(boxes.seen[0], (BoxAnswerer::Seen{"Load draft", "This draft was made for eBay DE, but you are currently set "
                                                                  "to eBay NL.\n\nLoad anyway?"}));
        if (!yes) {
            EXPECT_EQ(boxes.seen.size(), 1u);
            EXPECT_TRUE(w.st._draft_items.empty());
            continue;
        }
        ASSERT_EQ(w.st._draft_items.size(), 1u);
        EXPECT_EQ(text_at(*w.st._draft_items[0], "category_id"), "11450");
        EXPECT_EQ(w.st.draft_category_id.get(), "");
        EXPECT_EQ(w.st.draft_category_display.get(), "No category selected.");
        EXPECT_TRUE(w.st._temp_profile_id.isEmpty());
    }
}

TEST_F(ImportsInManager, FilesThatAreNotDraftsAndDeclinedReplacementsLeaveTheBucket) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        BoxAnswerer::Seen box;  // the first box; its text is matched at the start
    };
    const Case cases[] = {
        {"list.json", "[{\"key\": \"X\"}]", {"Load draft", "Could not read file:\n"}},
        {"items.json", R"({"items": {"key": "X"}})", {"Load draft", "Could not read file:\n"}},
        {"broken.json", "{\"items\": [", {"Load draft", "Could not read file:\n"}},
        {"empty.json", R"({"items": []})", {"Load draft", "No items found in this draft file."}},
        {"fine.json", R"({"items": [{"key": "X"}]})", {"Load draft", "The bucket holds 2 item(s)."}},
        {"notitle.csv", "Name,SKU\nA,1\n", {"Import CSV", "No usable rows found in this CSV file."}},
        // The seller reads why: the separator found and the columns it names.
        {"naam.csv", "Naam;SKU;Prijs\nA;1;\"12,50\"\n",
         {"Import CSV", "No usable rows found in this CSV file.\n\nIts first line names no \"Title\" column. Read with "
                        "semicolons between the columns, it names \"Naam\", \"SKU\", \"Prijs\"."}},
        {"fine.csv", "Title,SKU\nVase,V1\n", {"Load draft", "The bucket holds 2 item(s)."}},
        {"semicolons.csv", "Title;SKU;Price\nVase;V1;\"12,50\"\n", {"Load draft", "The bucket holds 2 item(s)."}},
        {"utf16.csv", QByteArray("\xFF\xFET\0i\0t\0l\0e\0\n\0V\0a\0s\0e\0\n\0", 22),
         {"Load draft", "The bucket holds 2 item(s)."}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Opened c("listings");
        ManageListingsWindow& w = *c.w;
        BoxAnswerer boxes;
        boxes.answer = QMessageBox::No;
        test::settle();
        fill_bucket(w, {kShirt, kShirtBlue});
        w.imports().load_draft_from(write_file(dir, k.name, k.bytes));
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].title, k.box.title);
        EXPECT_TRUE(boxes.seen[0].text.startsWith(k.box.text)) << boxes.seen[0].text.toStdString();
        EXPECT_EQ(bucket_keys(w), QStringList({"Shirt [R]1295", "Shirt [B]1295"}));
        EXPECT_EQ(w.imports().csv_import_modal(), nullptr);
    }
    Opened c("listings");
    BoxAnswerer boxes;
    c->imports().load_draft_from(dir.filePath("missing.csv"));
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Import CSV");
    EXPECT_TRUE(boxes.seen[0].text.startsWith("Could not read CSV:\n"));
}

TEST_F(ImportsInManager, ANewBucketStartsWithoutTheLastBucketsFeedback) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        QMessageBox::StandardButton replace;  // the answer to "replace the bucket?"
        bool replaced;
    };
    const Case cases[] = {
        {"draft.json", R"({"items": [{"key": "X", "clean_title": "Vase"}]})", QMessageBox::Yes, true},
        {"export.csv", "Title,SKU\nVase,V1\nBowl,B1\n", QMessageBox::Yes, true},
        // Nothing replaced: what the line says still holds.
        {"declined.json", R"({"items": [{"key": "X"}]})", QMessageBox::No, false},
        {"broken.json", "{\"items\": [", QMessageBox::Yes, false},
    };
    const QString published = QString::fromUtf8(publish::BATCH_OPENED_BANNER);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Opened c("listings");
        ManageListingsWindow& w = *c.w;
        test::settle();
        fill_bucket(w, {kShirt, kShirtBlue});
        // The last publish's outcome, under the full bar of an earlier scan.
        w.bucket().show_status(published);
        QProgressBar* bar = w.bucket()._bulk_img_progress;
        bar->setRange(0, 2);
        bar->setValue(2);
        bar->show();
        BoxAnswerer boxes;
        boxes.answer = k.replace;
        w.imports().load_draft_from(write_file(dir, k.name, k.bytes));
        ASSERT_FALSE(boxes.seen.empty());
        EXPECT_EQ(bucket_keys(w).contains("Shirt [R]1295"), !k.replaced);
        EXPECT_EQ(w.bucket()._bulk_img_lbl->text(), k.replaced ? QString() : published);
        EXPECT_EQ(bar->isHidden(), k.replaced);
    }
}

TEST_F(ImportsInManager, DraftIsReadOnAWorkerBehindTheBanner) {
    QTemporaryDir dir;
    QByteArray text = "{\"items\": [";
    for (int i = 0; i < 2000; ++i) text += (i ? ",{\"key\": \"K" : "{\"key\": \"K") + QByteArray::number(i) + "\"}";
    const QString path = write_file(dir, "big.json", text + "]}");
    Opened c("listings");
    ManageListingsWindow& w = *c.w;
    BoxAnswerer boxes;
    test::settle();
    // The window keeps handling events while the file is read.
    QString banner;
    QTimer::singleShot(0, [&] { banner = w.online().lbl_loading->text(); });
    w.imports().load_draft_from(path);
    EXPECT_EQ(banner, QString::fromUtf8("Reading the draft file…"));
    EXPECT_TRUE(w.online().lbl_loading->text().isEmpty());
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0], (BoxAnswerer::Seen{"Load draft", "Loaded 2000 item(s)."}));
    EXPECT_EQ(w.st._draft_items.size(), 2000u);

    // A FIFO in place of a draft: a plain open waits for a writer forever.
    const QString fifo = dir.filePath("fifo.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    boxes.seen.clear();
    w.imports().load_draft_from(fifo);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0], (BoxAnswerer::Seen{"Load draft", "Could not read file:\nfifo.json is not a regular file."}));
    EXPECT_EQ(w.st._draft_items.size(), 2000u);
    EXPECT_TRUE(w.online().lbl_loading->text().isEmpty());
}

// A large import is put in place in steps: the window runs its timers (and
// paints) between them, before the report; in Single items every row still
// gets its defaults as the table's refresh gives them.
TEST_F(ImportsInManager, AnImportIsPutInPlaceInStepsTheWindowRunningBetweenThem) {
    QTemporaryDir dir;
    constexpr int kItems = 300;
    QByteArray draft_text = R"({"site": "NL", "items": [)";
    QByteArray csv_text = "Title,SKU,Category ID\n";
    for (int i = 0; i < kItems; ++i) {
        draft_text += (i ? "," : "") + QByteArray(R"({"key": "K)") + QByteArray::number(i) +
                      R"(", "clean_title": "Vaas )" + QByteArray::number(i) + R"(", "category_id": "11450"})";
        csv_text += "Vaas " + QByteArray::number(i) + ",K" + QByteArray::number(i) + ",11450\n";
    }
    const QString draft = write_file(dir, "large.json", draft_text + "]}");
    const QString csv = write_file(dir, "large.csv", csv_text);
    for (const char* mode : {"listings", "single"}) {
        for (const QString& path : {draft, csv}) {
            SCOPED_TRACE(std::string(mode) + " " + QFileInfo(path).fileName().toStdString());
            Opened c(mode);
            ManageListingsWindow& w = *c.w;
            BoxAnswerer boxes;
            test::settle();
            // A turn of the event loop with the items in the bucket, before the
            // table shows them and before the report (the CSV's waiting window may be up).
            bool ran_while_placing = false;
            QTimer tick;
            tick.setInterval(0);  // due at every turn of the event loop
            QObject::connect(&tick, &QTimer::timeout, [&] {
                if (w.st._draft_items.size() == kItems && w.bucket().shown_keys().isEmpty() &&
                    !qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                    ran_while_placing = true;
            });
            tick.start();
            w.imports().load_draft_from(path);
            tick.stop();
            EXPECT_TRUE(ran_while_placing);
            ASSERT_EQ(boxes.seen.size(), 1u);
            EXPECT_TRUE(boxes.seen[0].text.startsWith(QStringLiteral("Loaded %1 item(s).").arg(kItems)))
                << boxes.seen[0].text.toStdString();
            EXPECT_EQ(w.bucket().shown_keys().size(), kItems);
            if (w.st._single_mode) {
                int filled = 0;
                for (const manager::ItemView& item : w.st._draft_items) filled += item->contains("store_category_id");
                EXPECT_EQ(filled, kItems);
            }
        }
    }
}

// The rows a load reads in turns before its one refresh are what a refresh
// of the same bucket shows: the same rows in the same order under the same
// ids (repeated and missing keys, titles that differ in case or blanks, no
// title), the same REVISE MODE banner and, in Single items, the same filter.
TEST_F(ImportsInManager, ALoadedBucketShowsWhatARefreshOfItShows) {
    QTemporaryDir dir;
    const QString path = write_file(dir, "mixed.json", R"({"site": "NL", "main_key": "K6", "items": [
        {"key": "K1", "clean_title": "vaas  blauw", "category_id": "11450", "category_display": "Vazen"},
        {"key": "K2", "clean_title": "Vaas Blauw", "category_id": "11451", "category_display": "Kommen"},
        {"key": "", "clean_title": "Bord", "category_id": "11450", "category_display": "Vazen"},
        {"key": "", "clean_title": "bord", "_revise_marked": true, "item_id": "110001"},
        {"key": "", "clean_title": "", "category_id": "11451", "category_display": "kommen"},
        {"key": "K6", "clean_title": "Aardewerk", "_revise_marked": true, "item_id": "110002"},
        {"key": "K7", "clean_title": " Aardewerk "}
    ]})");
    struct Case {
        const char* mode;
        const char* filter;  // the Single items filter in force before the load
        int shown;
    };
    const Case cases[] = {
        {"listings", "", 7},
        {"single", "All categories", 7},
        {"single", "vazen", 2},          // kept: its spelling as listed
        {"single", "Lampen", 7},         // no item of it: all categories again
        {"varistack", "", 7},            // the main row K6 first
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::string(t.mode) + " / " + t.filter);
        Opened c(t.mode);
        ManageListingsWindow& w = *c.w;
        BoxAnswerer boxes;
        test::settle();
        if (*t.filter) w.st.var_single_category_filter.set(QString::fromUtf8(t.filter));
        w.imports().load_draft_from(path);
        ASSERT_EQ(w.st._draft_items.size(), 7u);
        const QStringList loaded = w.bucket().shown_keys();
        QStringList titles_loaded;
        for (int r = 0; r < w.bucket().model()->rowCount(); ++r) titles_loaded << w.bucket().model()->cell_text(r, 0);
        const QString banner = w.bucket()._revise_mode_lbl ? w.bucket()._revise_mode_lbl->text() : QString();
        const QString filter = w.st.var_single_category_filter.get();
        EXPECT_EQ(loaded.size(), t.shown);
        if (std::string(t.mode) == "varistack") EXPECT_EQ(loaded.value(0), QStringLiteral("K6"));

        w.bucket()._refresh_draft_tree();
        EXPECT_EQ(w.bucket().shown_keys(), loaded);
        QStringList titles_again;
        for (int r = 0; r < w.bucket().model()->rowCount(); ++r) titles_again << w.bucket().model()->cell_text(r, 0);
        EXPECT_EQ(titles_again, titles_loaded);
        if (w.bucket()._revise_mode_lbl) EXPECT_EQ(w.bucket()._revise_mode_lbl->text(), banner);
        EXPECT_EQ(w.st.var_single_category_filter.get(), filter);
        if (w.st._single_mode) {
            EXPECT_NE(filter, QStringLiteral("Lampen"));
            int filled = 0;
            for (const manager::ItemView& item : w.st._draft_items) filled += item->contains("store_category_id");
            EXPECT_EQ(filled, t.shown) << "every shown row got its defaults";
        }
    }
}

// Rows read beforehand are not taken once the bucket changed after they were
// read: the refresh reads the bucket as it is.
TEST_F(ImportsInManager, RowsReadBeforeTheBucketChangedAreNotShown) {
    Opened c("listings");
    ManageListingsWindow& w = *c.w;
    test::settle();
    fill_bucket(w, {Record{{"key", "A"}, {"clean_title", "Alpha"}}, Record{{"key", "B"}, {"clean_title", "Beta"}}});
    BucketTable& bucket = w.bucket();
    BucketTable::ReadRows read = bucket.start_reading_rows();
    for (const manager::ItemView& item : w.st._draft_items) bucket.read_row(item, read);
    w.cells().door().replace(
        manager::DraftList(manager::DraftItems{manager::make_draft_item(Record{{"key", "C"}, {"clean_title", "Gamma"}})}), {});
    bucket.take_read_rows(std::move(read));
    bucket._refresh_draft_tree();
    EXPECT_EQ(bucket.shown_keys(), QStringList{"C"});
    // Taken once: a later refresh reads the bucket too.
    fill_bucket(w, {Record{{"key", "D"}, {"clean_title", "Delta"}}});
    EXPECT_EQ(bucket.shown_keys(), QStringList{"D"});
}

// Rows put in draw order beforehand under one main row are not taken when
// the bucket's main row changed before the refresh: it reads the bucket.
TEST_F(ImportsInManager, RowsOrderedUnderAnotherMainRowAreNotShown) {
    Opened c("varistack");
    ManageListingsWindow& w = *c.w;
    test::settle();
    fill_bucket(w, {Record{{"key", "A"}, {"clean_title", "Alpha"}}, Record{{"key", "B"}, {"clean_title", "Beta"}},
                    Record{{"key", "C"}, {"clean_title", "Gamma"}}});
    BucketTable& bucket = w.bucket();
    w.cells().door().set_main(manager::PressedRows::of({{"A", w.st._draft_items.find("A")}}));
    BucketTable::ReadRows read = bucket.start_reading_rows();
    for (const manager::ItemView& item : w.st._draft_items) bucket.read_row(item, read);
    bucket.order_read_rows(read);
    ASSERT_EQ(read.rows.front().id, QStringLiteral("A"));
    w.cells().door().set_main(manager::PressedRows::of({{"C", w.st._draft_items.find("C")}}));
    bucket.take_read_rows(std::move(read));
    bucket._refresh_draft_tree();
    EXPECT_EQ(bucket.shown_keys(), (QStringList{"C", "A", "B"}));
}

TEST_F(ImportsInManager, ACsvSpecificsCellLeftOutForItsNestingIsToldInTheReport) {
    QTemporaryDir dir;
    const QByteArray deep = QByteArray(70, '[') + QByteArray(70, ']');
    const QString path = write_file(dir, "deep.csv", "Title,SKU,Specifics JSON\nVase,V1,\"{\"\"Kleur\"\": " + deep +
                                                         "}\"\nBowl,B1,\"{\"\"Kleur\"\": \"\"Blauw\"\"}\"\n");
    Opened c("listings");
    BoxAnswerer boxes;
    test::settle();
    c->imports().load_draft_from(path);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Load draft");
    EXPECT_TRUE(boxes.seen[0].text.contains(
        "\nLeft out 1 \"Specifics JSON\" cell(s) nested deeper than 64 levels: the item specifics in them were not read."))
        << boxes.seen[0].text.toStdString();
    EXPECT_EQ(c->st._draft_items.size(), 2u);
}

TEST_F(ImportsInManager, DraftThatCannotBeWrittenSaysWhy) {
    QTemporaryDir dir;
    Opened c("listings");
    BoxAnswerer boxes;
    test::settle();
    fill_bucket(*c.w, {kShirt});
    // A folder stands where the file should go.
    EXPECT_FALSE(c->imports().save_draft_to(dir.path()));
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Draft");
    EXPECT_FALSE(boxes.seen[0].text.isEmpty());
    EXPECT_EQ(c->st._draft_items.size(), 1u);
}

// ---- CSV exports ------------------------------------------------------------------------------------

TEST_F(ImportsInManager, BulkExportImportsInEachModeWithItsReport) {
    const QString path = test::source_path("tests/fixtures/bulk_export_300.csv");
    ASSERT_TRUE(QFile::exists(path));
    struct Case {
        const char* mode;
        int items;
        const char* report_start;
        const char* note;
    };
    const Case cases[] = {
        {"listings", 297, "Loaded 297 item(s).", "Detected variation cluster(s) in this CSV:\n"},
        {"varistack", 6, "Loaded 6 item(s).", "This MultiListing was built from a variation cluster of 6 rows.\n"
                                              "291 other row(s) in the CSV were not part of this cluster"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        Opened c(k.mode);
        ManageListingsWindow& w = *c.w;
        BoxAnswerer boxes;
        test::settle();
        // The waiting window is up before the parse can end, and closing it does nothing.
        bool seen_modal = false, stayed = false;
        QTimer::singleShot(0, [&] {
            QWidget* modal = w.imports().csv_import_modal();
            seen_modal = modal && modal->isVisible() && modal->windowTitle() == "Importing CSV";
            test::shoot(modal, "importing_csv");
            if (modal) {
                modal->close();
                stayed = modal->isVisible();
            }
        });
        w.imports().load_draft_from(path);
        EXPECT_TRUE(seen_modal);
        EXPECT_TRUE(stayed);
        EXPECT_EQ(w.imports().csv_import_modal(), nullptr);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].title, "Load draft");
        EXPECT_TRUE(boxes.seen[0].text.startsWith(k.report_start)) << boxes.seen[0].text.toStdString();
        EXPECT_TRUE(boxes.seen[0].text.contains(k.note)) << boxes.seen[0].text.toStdString();
        EXPECT_EQ(static_cast<int>(w.st._draft_items.size()), k.items);
        EXPECT_EQ(w.bucket().shown_keys().size(), k.items);
        const QStringList shown = w.bucket().shown_keys();
        EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), k.items);  // repeated SKUs were made unique

        // A JSON draft loaded after it reports no CSV note.
        boxes.seen.clear();
        boxes.answer = QMessageBox::Yes;
        QTemporaryDir dir;
        w.imports().load_draft_from(write_file(dir, "d.json", R"({"items": [{"key": "X"}]})"));
        ASSERT_EQ(boxes.seen.size(), 2u);  // the replace question, then the report
        EXPECT_EQ(boxes.seen[1], (BoxAnswerer::Seen{"Load draft", "Loaded 1 item(s)."}));
    }
}

TEST_F(ImportsInManager, ACsvWithAnUnclosedQuoteAsksBeforeLoadingWhatCameBeforeIt) {
    QTemporaryDir dir;
    const QString path = write_file(dir, "cut.csv", "Title,SKU,Description\nVase,V1,blue\nBowl,B1,\"starts here\nJug,J1,x\n");
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        Opened c("listings");
        ManageListingsWindow& w = *c.w;
        BoxAnswerer boxes;
        boxes.answer = yes ? QMessageBox::Yes : QMessageBox::No;
        test::settle();
        fill_bucket(w, {kShirt});
        boxes.answer_for_title["Load draft"] = QMessageBox::Yes;  // the bucket may be replaced
        w.imports().load_draft_from(path);
        ASSERT_GE(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0], (BoxAnswerer::Seen{"Import CSV",
                                                    "This CSV file has a quote that is never closed, at line 3: "
                                                    "everything after it would be read as one field.\n\n1 row(s) were "
                                                    "read before that line.\n\nLoad those rows and leave the rest of "
                                                    "the file out?"}));
        EXPECT_EQ(w.imports().csv_import_modal(), nullptr);
        if (!yes) {
            EXPECT_EQ(boxes.seen.size(), 1u);
            EXPECT_EQ(bucket_keys(w), QStringList({"Shirt [R]1295"}));
            continue;
        }
        EXPECT_EQ(bucket_keys(w), QStringList({"V1"}));
        EXPECT_TRUE(boxes.seen.back().text.startsWith(
            "Loaded 1 item(s).\nThe file was read up to line 3, where a quote is never closed; the rest was left out."))
            << boxes.seen.back().text.toStdString();
    }
    // Nothing before the quote: nothing to ask about.
    Opened c("listings");
    BoxAnswerer boxes;
    test::settle();
    c->imports().load_draft_from(write_file(dir, "header.csv", "\"Title,SKU\nVase,V1\n"));
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Import CSV");
    EXPECT_TRUE(boxes.seen[0].text.startsWith("This CSV file has a quote that is never closed, at line 1, and no row"))
        << boxes.seen[0].text.toStdString();
    EXPECT_TRUE(c->st._draft_items.empty());
}

}  // namespace
