// From the profiles window's "Item specifics..." to the draft rows of the next
// Classic batch: a value set in the editor is what the batch sends.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "classic/batch_driver.h"
#include "classic/rows_builder.h"
#include "gui/classic/batch_pipeline.h"
#include "gui/profiles/category_mapping.h"
#include "gui/specifics/item_specifics.h"
#include "gui/specifics/specifics_widgets.h"
#include "server/server_client.h"
#include "specifics/aspects_cache.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "support/pipeline_fixtures.h"

using qv::Record;
using namespace qv::gui;

namespace {

// The taxonomy cache, the aspect cache and the record of the last web editor opening are reached
// through free functions, so they outlive a single test. They are emptied here so that aspects
// loaded by an earlier test cannot stand in for those this one has to fetch.
class SpecificsRoad : public qv::test::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        qv::specifics::taxonomy_cache().reset();
        qv::logic::ASPECT_CACHE().clear();
        qv::logic::LAST_WEB_EDITOR_OPEN() = {};
        // Reports success without opening anything, so no real browser appears while the test
        // runs.
        qv::api::set_browser_opener([](const std::string&) { return true; });
    }
    void TearDown() override {
        qv::api::set_browser_opener(nullptr);
        qv::specifics::taxonomy_cache().reset();
    }
};

}  // namespace

TEST_F(SpecificsRoad, AValueSetInTheEditorReachesTheNextBatch) {
    server().sign_in("seller_one");
    qv::test::PhotoTree photos;
    photos.picture("head/Coats/Wool coat 4995.jpg", 800, 600);
    const QString head = photos.path("head");
    Record cfg = settings.read_config();
    cfg["site"] = "NL";
    cfg["category_head_folder"] = head.toStdString();
    cfg["profiles"] = Record::parse(R"([{"id": "a1b2c3d4e5", "name": "Coats", "site": "NL",
        "ebay_category_id": "300101", "category_ids": {"NL": {"id": "300101", "name": "Herenjassen"}}}])");
    // The mapping names the profile as "PROFILE:" plus its id, not by its name. The editor shows
    // the same string as its selected folder below, and the batch needs the mapping to get from
    // the folder "Coats" to the profile.
    cfg["folder_category_mappings"] = Record::parse(R"([{"folder": "Coats", "profile_ref": "PROFILE:a1b2c3d4e5"}])");
    settings.write_config(cfg);
    qv::test::BoxAnswerer boxes;

    // "Item specifics..." of the profile editor's NL row.
    CategoryMapperWindow mapper(nullptr);
    mapper._open_aspects(cfg["profiles"][0], &mapper, "NL");
    auto* w = mapper.findChild<ItemSpecificsWindow*>();
    ASSERT_TRUE(w);
    // The table can be read once the window has preselected its folder and the aspects have
    // arrived. With either one still pending, row 0 might be absent or belong to something else.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->preselected() && !w->waiting_for_aspects(); }, 20000));
    EXPECT_EQ(w->selected_folder(), "PROFILE:a1b2c3d4e5");
    EXPECT_EQ(w->shown_site(), "NL");
    QTreeWidget* table = w->aspects_table();
    ASSERT_GT(table->topLevelItemCount(), 0);
    ASSERT_EQ(table->topLevelItem(0)->text(0), "Merk");
    // The typed value goes to the selected rows, so any selection the window made itself is
    // dropped before row 0 is picked.
    table->clearSelection();
    table->topLevelItem(0)->setSelected(true);
    w->value_box()->lineEdit()->setText("Barbour");
    QTest::keyClick(w->value_box()->lineEdit(), Qt::Key_Return);
    const Record saved = settings.read_config();
    // One Return key stores the value twice: flat on the profile, and under the site it was edited
    // for. Both places are checked.
    EXPECT_EQ(saved["profiles"][0]["map_aspect_values"]["Merk"], "Barbour");
    EXPECT_EQ(saved["profiles"][0]["item_specifics_by_site"]["NL"]["map_aspect_values"]["Merk"], "Barbour");
    w->close();

    qv::logic::StartPayload payload;
    payload.folder = head + "/Coats";
    payload.include_subs = true;
    run_batch_pass(payload);
    const Record drafts = server().drafts();
    ASSERT_EQ(drafts.size(), 1u);
    // The row is searched as dumped text, so the needle follows the compact form, with no space
    // after the colon. The aspect "Merk" travels under the key "C:Merk".
    const std::string row = drafts[0]["body"]["rows"][0].dump();
    EXPECT_NE(row.find("\"C:Merk\":\"Barbour\""), std::string::npos) << row;
    // The streamed message is evaluated only when the expectation fails, so seen[0] is not touched
    // on an empty list.
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen[0].title.toStdString();
}
