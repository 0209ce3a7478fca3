// From the start window's menu entry to the draft rows of a Classic batch:
// a profile with a category from the picker, a folder bound to it, title
// codes and item specifics, and the batch that carries them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "server/server_client.h"
#include "gui/classic/batch_pipeline.h"
#include "gui/profiles/category_mapping.h"
#include "gui/base/dialog_compact.h"
#include "gui/profiles/folders_pane.h"
#include "gui/profiles/profile_editor.h"
#include "gui/profiles/title_coding_settings.h"
#include "classic/batch_driver.h"
#include "profiles/category_search.h"
#include "classic/rows_builder.h"
#include "support/gui_helpers.h"
#include "support/fixtures.h"

using qv::Record;
using namespace qv::gui;

namespace {

QPushButton* button_with_text(QWidget* in, const QString& text) {
    for (auto* b : in->findChildren<QPushButton*>()) {
        if (b->text() == text) return b;
    }
    return nullptr;
}

void picture(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage img(800, 600, QImage::Format_RGB32);
    img.fill(QColor(40, 120, 160));
    img.save(path, "JPG");
}

}  // namespace

class WholeRoad : public qv::test::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        qv::logic::CategorySearchCache::shared().clear();
        qv::logic::ASPECT_CACHE().clear();
        qv::logic::LAST_WEB_EDITOR_OPEN() = {};
        qv::api::set_browser_opener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override { qv::api::set_browser_opener(nullptr); }
    std::vector<std::string> opened;
};

TEST_F(WholeRoad, ProfileBoundFolderCarriesItsCategoryTitleTextsAndSpecificsIntoTheDraftRows) {
    server().sign_in("seller_one");
    QTemporaryDir photos;
    const QString head = photos.path() + "/head";
    picture(head + "/Clubs/Ajax/Shirt [VE3] 1995.jpg");
    picture(head + "/Clubs/Ajax/Shirt [VE3] 1995a.jpg");
    Record cfg = settings.read_config();
    cfg["site"] = "NL";
    cfg["title_coding_enabled"] = true;
    settings.write_config(cfg);
    qv::test::BoxAnswerer boxes;

    // The start window's menu entry: the window opens inside the hide-main handshake.
    QWidget start;
    start.show();
    _open_child_and_iconify(&start, [&] { open_category_mapping_window(&start); });
    auto* w = start.findChild<CategoryMapperWindow*>();
    ASSERT_TRUE(w);
    EXPECT_FALSE(start.isVisible());

    // "+ New profile", then "Change..." on the NL row and a pick from the taxonomy.
    button_with_text(w, "+ New profile")->click();
    auto* editor = w->findChild<ProfileEditorDialog*>();
    ASSERT_TRUE(editor);
    editor->findChild<QPushButton*>("qvChange_NL")->click();
    QWidget* picker = editor->findChild<QWidget*>("qvCategorySearchPicker");
    ASSERT_TRUE(picker);
    auto* entry = picker->findChild<QLineEdit*>("qvSearchEntry");
    auto* status = picker->findChild<QLabel*>("qvSearchStatus");
    // The profile's name is searched first (the seed); then the seller's own words.
    EXPECT_EQ(entry->text(), "New profile");
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text().endsWith(" categories"); }, 20000));
    entry->setText("herenjassen");
    QTest::keyClick(entry, Qt::Key_Return);
    auto* table = picker->findChild<QTreeWidget*>("qvSearchTable");
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->topLevelItemCount() == 1 && table->topLevelItem(0)->text(0) == "300101"; }, 20000));
    table->topLevelItem(0)->setSelected(true);
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_EQ(editor->findChild<QLabel*>("qvCategory_NL")->text(), "Herenjassen");
    editor->findChild<QLineEdit*>("qvProfileName")->setText("Club shirts");

    // Title codes in their own window; item specifics as the item-specifics editor writes them.
    QWidget* codes = open_title_coding_settings(w);
    codes->findChild<QLineEdit*>("qvCode")->setText("VE3");
    codes->findChild<QLineEdit*>("qvText")->setText("Vintage");
    codes->findChild<QPushButton*>("qvAddUpdate")->click();
    codes->close();
    cfg = settings.read_config();
    const std::string pid = cfg["profiles"][0]["id"];
    cfg["profiles"][0]["title_text"] = "Ajax";
    cfg["profiles"][0]["position"] = "after";
    cfg["profiles"][0]["map_aspect_values"] = {{"Merk", "Adidas"}};
    cfg["profiles"][0]["map_value_codes_by_aspect"] = {{"Maat", {{"VE3", "L"}}}};
    settings.write_config(cfg);
    ASSERT_TRUE(editor->save());

    // "Add folders..." on the head folder, then the bind dialog for Clubs/Ajax.
    w->folders_pane()->_scan_and_add(head);
    QTimer::singleShot(50, [] {
        for (QWidget* t : QApplication::topLevelWidgets()) {
            if (t->objectName() == "qvBindDialog" && t->isVisible()) static_cast<QDialog*>(t)->accept();
        }
    });
    w->folders_pane()->_bind_folder_to_profile({"Clubs/Ajax"});
    cfg = settings.read_config();
    EXPECT_EQ(cfg["profiles"][0]["name"], "Club shirts");
    EXPECT_EQ(cfg["profiles"][0]["ebay_category_id"], "300101");
    EXPECT_EQ(cfg["profiles"][0]["map_aspect_values"]["Merk"], "Adidas");
    bool bound = false;
    for (const auto& m : cfg["folder_category_mappings"]) {
        if (m["folder"] == "Clubs/Ajax") bound = m.value("profile_ref", "") == "PROFILE:" + pid;
    }
    EXPECT_TRUE(bound) << cfg["folder_category_mappings"].dump();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Folders added");

    // Closing the window brings the start window back.
    w->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return start.isVisible(); }, 20000));

    // The folder's next Classic batch.
    qv::logic::StartPayload payload;
    payload.folder = head + "/Clubs/Ajax";
    payload.include_subs = true;
    run_batch_pass(payload);
    const Record drafts = server().drafts();
    ASSERT_EQ(drafts.size(), 1u);
    const Record& row = drafts[0]["body"]["rows"][0];
    EXPECT_EQ(row["categoryId"], "300101");
    EXPECT_EQ(row["title"], "Vintage Shirt Ajax");
    const std::string dump = row.dump();
    EXPECT_NE(dump.find("\"C:Merk\":\"Adidas\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"C:Maat\":\"L\""), std::string::npos) << dump;
    EXPECT_EQ(opened.size(), 1u);
}
