// The Profiles window and its editors while other windows save the settings
// file: the window lists what was saved (keeping the seller's selection), and
// an editor saves only the fields it changed, never the rest of the copy it
// opened.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <random>
#include <vector>

#include "gui/profiles/category_mapping.h"
#include "gui/profiles/listing_settings_profile_editor.h"
#include "gui/profiles/profile_editor.h"
#include "gui/profiles/title_coding_settings.h"
#include "settings/config.h"
#include "titlecodes/title_code_list.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "support/other_copy.h"
#include "support/print_qt.h"

using qv::Record;
using namespace qv::gui;

namespace {

const char* const kStored = R"({
    "site": "NL",
    "store_category_objects": [{"id": "11", "name": "Vintage"}, {"id": "12", "name": "Modern"}],
    "listing_settings_profiles": [{"id": "ls1", "name": "Shop", "location": "Delft", "vat_percent": 21},
                                  {"id": "ls2", "name": "Market", "location": "Leiden", "vat_percent": 9}],
    "profiles": [{"id": "p1", "name": "Vases", "site": "NL", "condition_code": "1000", "condition_label": "New",
                  "store_category_id": "11", "store_category_name": "Vintage", "listing_settings_profile_id": "ls1",
                  "description_enabled": false, "description_html": "<p>Old</p>"},
                 {"id": "p2", "name": "Bowls"}]
})";

class ProfilesFollow : public qv::test::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        Record cfg = Record::parse(kStored);
        cfg["server"] = {{"base_url", server().base_url()}, {"timeout_seconds", 10}};
        settings.write_config(cfg);
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isWindow()) w->deleteLater();
        QTest::qWait(20);
    }
    // Another window's change, through the one read-modify-write.
    static void elsewhere(const std::function<void(Record&)>& change) { ASSERT_TRUE(qv::settings::update(change)); }
    static Record stored_profile(const char* id) {
        const Record cfg = qv::settings::load();
        for (const Record& p : cfg["profiles"])
            if (p.value("id", "") == id) return p;
        return Record::object();
    }
};

QStringList texts(QTreeWidget* tree) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) out << tree->topLevelItem(i)->text(0);
    return out;
}

QStringList selected(QTreeWidget* tree) {
    QStringList out;
    for (const QTreeWidgetItem* item : tree->selectedItems()) out << item->text(0);
    return out;
}

}  // namespace

TEST_F(ProfilesFollow, TheWindowListsWhatOtherWindowsSaveAndKeepsTheSelection) {
    auto* w = new CategoryMapperWindow(nullptr);
    w->show();
    auto* profiles = w->findChild<QTreeWidget*>("qvProfilesTree");
    auto* listing = w->findChild<QTreeWidget*>("qvListingList");
    ASSERT_TRUE(profiles && listing);
    for (int i = 0; i < profiles->topLevelItemCount(); ++i)
        if (profiles->topLevelItem(i)->text(0) == "Vases") profiles->topLevelItem(i)->setSelected(true);
    ASSERT_EQ(selected(profiles), QStringList{"Vases"});

    // The listings manager names a profile and makes another; the batch
    // settings window's neighbour adds listing settings; the start window
    // changes the site.
    elsewhere([](Record& cfg) {
        cfg["profiles"][1]["name"] = "Bowls NL";
        cfg["profiles"].push_back({{"id", "p3"}, {"name", "Apples"}});
        cfg["listing_settings_profiles"].push_back({{"id", "ls3"}, {"name", "Fair"}});
        cfg["site"] = "DE";
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return texts(profiles).contains("Apples"); }, 5000));
    EXPECT_EQ(texts(profiles), (QStringList{"Vases", "Bowls NL", "Apples"}));
    EXPECT_EQ(selected(profiles), QStringList{"Vases"}) << "the seller's selection stays";
    EXPECT_TRUE(texts(listing).join("|").contains("Fair")) << texts(listing).join("|").toStdString();
    EXPECT_EQ(w->_site, "DE") << "editors opened from now on work on the site saved";

    // A save that changes nothing the window lists leaves the trees alone.
    QTreeWidgetItem* before = profiles->topLevelItem(0);
    elsewhere([](Record& cfg) { cfg["last_profile_id"] = "p1"; });
    qv::test::settle(50);
    EXPECT_EQ(profiles->topLevelItem(0), before);
}

// Each field of the profile editor, changed by another window while the editor
// is open on the profile and left alone in it: the editor's Save (of another
// field) keeps what the other window saved.
TEST_F(ProfilesFollow, TheProfileEditorSavesOnlyTheFieldsItChanged) {
    struct Case {
        const char* name;
        std::function<void(Record&)> change;  // on the stored profile p1
        const char* key;
        Record want;
    };
    const std::vector<Case> cases = {
        {"condition", [](Record& p) { p["condition_code"] = "3000"; p["condition_label"] = "Used"; }, "condition_code", "3000"},
        {"store category", [](Record& p) { p["store_category_id"] = "12"; p["store_category_name"] = "Modern"; },
         "store_category_id", "12"},
        {"listing settings", [](Record& p) { p["listing_settings_profile_id"] = "ls2"; }, "listing_settings_profile_id", "ls2"},
        {"description", [](Record& p) { p["description_html"] = "<p>New</p>"; }, "description_html", "<p>New</p>"},
        {"description switch", [](Record& p) { p["description_enabled"] = true; }, "description_enabled", true},
        {"title text", [](Record& p) { p["title_text"] = "Vintage"; }, "title_text", "Vintage"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Record cfg = Record::parse(kStored);
        cfg["server"] = {{"base_url", server().base_url()}, {"timeout_seconds", 10}};
        settings.write_config(cfg);
        auto* w = new CategoryMapperWindow(nullptr);
        auto* dlg = dynamic_cast<ProfileEditorDialog*>(w->_edit_profile_dialog(*w->_profile_by_id("p1")));
        ASSERT_TRUE(dlg);
        qv::test::settle(50);
        elsewhere([&](Record& c) { k.change(c["profiles"][0]); });
        dlg->findChild<QLineEdit*>("qvProfileName")->setText("Vases and jugs");
        ASSERT_TRUE(dlg->save());
        const Record p = stored_profile("p1");
        EXPECT_EQ(p["name"], "Vases and jugs") << "the field the seller changed";
        EXPECT_EQ(p[k.key], k.want) << p.dump();
        delete w;
    }
}

TEST_F(ProfilesFollow, TheListingSettingsEditorSavesOnlyTheFieldsItChanged) {
    auto* w = new CategoryMapperWindow(nullptr);
    auto* dlg = dynamic_cast<ListingSettingsProfileEditor*>(
        w->_open_listing_settings_profile_dialog(*w->_listing_settings_profile_by_id("ls1")));
    ASSERT_TRUE(dlg);
    qv::test::settle(50);
    // Another editor saves a new location and postal code of the same record.
    elsewhere([](Record& cfg) {
        cfg["listing_settings_profiles"][0]["location"] = "Gouda";
        cfg["listing_settings_profiles"][0]["postal_code"] = "2801";
    });
    dlg->findChild<QLineEdit*>("qvLsVat")->setText("6");
    ASSERT_TRUE(dlg->save(false));
    const Record rec = qv::settings::load()["listing_settings_profiles"][0];
    EXPECT_EQ(rec["vat_percent"], 6.0) << rec.dump();
    EXPECT_EQ(rec["location"], "Gouda");
    EXPECT_EQ(rec["postal_code"], "2801");
    EXPECT_EQ(rec["name"], "Shop");
}

// Two title-coding settings windows: what one saves, the other lists, and
// closing the other writes that list, not the one it opened with.
TEST_F(ProfilesFollow, TitleCodingSettingsFollowAnotherCopyOfTheWindow) {
    Record cfg = Record::parse(kStored);
    cfg["code_mappings"] = Record::parse(R"([{"code": "E", "text": "Extra"}])");
    settings.write_config(cfg);
    QPointer<QWidget> first = open_title_coding_settings(nullptr);
    QPointer<QWidget> second = open_title_coding_settings(nullptr);
    second->findChild<QLineEdit*>("qvCode")->setText("V");
    second->findChild<QLineEdit*>("qvText")->setText("Vintage");
    second->findChild<QPushButton*>("qvAddUpdate")->click();
    auto* list = first->findChild<QListWidget*>("qvCodeList");
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->count() == 2; }, 5000));
    first->close();
    EXPECT_EQ(qv::settings::load()["code_mappings"].size(), 2u) << qv::settings::load()["code_mappings"].dump();
    second->close();
}

// ---- another running copy of the program and the title coding window ---------------------------

namespace {

// The title codes the file should hold, kept by the rules the seller knows:
// a code added again is updated where it stands, a deleted code is gone.
struct CodesModel {
    Record list = Record::array();
    void put(const QString& code, const QString& text, const QString& position) {
        (void)qv::logic::add_or_update_code_mapping(list, code, text, position);
    }
    void drop(const QString& code) {
        if (const int at = qv::logic::code_mapping_index(list, code); at >= 0) list.erase(list.begin() + at);
    }
    QStringList rows() const {
        QStringList out;
        for (const Record& e : list) out << qv::logic::code_mapping_row_text(e);
        return out;
    }
};

QStringList rows_of(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

}  // namespace

// Random sequences of "another copy adds, changes or deletes a code", "the
// window adds, changes or deletes a code" (heard of first, or not yet) and
// "the window is closed unchanged and opened again": after every step the
// file holds the model's codes, and once the window has heard the last save
// it shows them.
TEST_F(ProfilesFollow, TitleCodesOfTwoRunningCopiesModelCheck) {
    const QStringList codes = {"A", "b", "C", "D"};
    for (unsigned seed : {3u, 11u, 29u, 47u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
        CodesModel model;
        model.put("E", "Extra", "before");
        Record cfg = Record::parse(kStored);
        cfg["code_mappings"] = model.list;
        settings.write_config(cfg);
        QPointer<QWidget> w = open_title_coding_settings(nullptr);
        qv::test::settle(150);
        for (int step = 0; step < 14; ++step) {
            auto* list = w->findChild<QListWidget*>("qvCodeList");
            const QString code = codes[pick(codes.size())];
            const QString text = QStringLiteral("t%1").arg(step);
            const QString position = pick(2) ? "after" : "before";
            std::string did;
            switch (pick(5)) {
                case 0: {  // the other copy adds or changes a code
                    did = "the other copy puts " + code.toStdString();
                    Record stored = qv::settings::load()["code_mappings"];
                    (void)qv::logic::add_or_update_code_mapping(stored, code, text, position);
                    ASSERT_TRUE(qv::test::other_copy_sets("/code_mappings", stored));
                    model.put(code, text, position);
                    break;
                }
                case 1: {  // the other copy deletes a code
                    did = "the other copy deletes " + code.toStdString();
                    const int at = qv::logic::code_mapping_index(qv::settings::load()["code_mappings"], code);
                    if (at >= 0) ASSERT_TRUE(qv::test::other_copy({"erase", QStringLiteral("/code_mappings/%1").arg(at)}));
                    model.drop(code);
                    break;
                }
                case 2: {  // the window adds or changes a code
                    did = "the window puts " + code.toStdString();
                    w->findChild<QLineEdit*>("qvCode")->setText(code);
                    w->findChild<QLineEdit*>("qvText")->setText(text);
                    w->findChild<QRadioButton*>()->setChecked(true);  // "Before title"
                    w->findChild<QPushButton*>("qvAddUpdate")->click();
                    model.put(code, text, "before");
                    break;
                }
                case 3: {  // the window deletes a code it shows
                    if (list->count() == 0) continue;
                    const int row = pick(list->count());
                    const QString shown = list->item(row)->text().section(' ', 0, 0);
                    did = "the window deletes " + shown.toStdString();
                    list->setCurrentRow(row);
                    list->item(row)->setSelected(true);
                    w->findChild<QPushButton*>("qvDelete")->click();
                    model.drop(shown);
                    break;
                }
                default:  // closed unchanged, opened again
                    did = "the window is closed and opened again";
                    w->close();
                    qv::test::settle();
                    ASSERT_TRUE(w.isNull());
                    w = open_title_coding_settings(nullptr);
                    break;
            }
            SCOPED_TRACE(did);
            EXPECT_EQ(qv::settings::load()["code_mappings"], model.list) << "step " << step;
            // Half the time the window goes on before it has heard the other copy.
            if (pick(2)) {
                list = w->findChild<QListWidget*>("qvCodeList");
                EXPECT_TRUE(QTest::qWaitFor([&] { return rows_of(list) == model.rows(); }, 5000))
                    << "step " << step << ": " << rows_of(list).join(" | ").toStdString();
            }
        }
        w->close();
        qv::test::settle(200);
        EXPECT_EQ(qv::settings::load()["code_mappings"], model.list);
    }
}
