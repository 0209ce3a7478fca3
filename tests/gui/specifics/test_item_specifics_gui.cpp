/*
 * Drives the item specifics window, its "Set value" and "Edit codes" dialogs and its small widgets
 * against a real settings file and a test server. A test puts folder mappings and profiles into
 * the settings, opens the window, selects targets in the tree and an aspect in the table, makes an
 * edit, and then reads the settings file back next to what the window shows. Aspects come from the
 * taxonomy cache or, when it lacks the category, from the server, whose journal gives the number
 * of requests. That cache and the file operations are shared by the whole process, so the fixture
 * resets both around the tests. Many tests change the settings file behind the open window to
 * check that a save works on the current file.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <functional>

#include "gui/specifics/code_map_dialog.h"
#include "gui/specifics/item_specifics.h"
#include "gui/titlecodes/title_coding_guide.h"
#include "gui/specifics/specifics_widgets.h"
#include "settings/config.h"
#include "specifics/aspects_cache.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "support/print_qt.h"
#include "manager/profile_engine.h"
#include "titlecodes/folder_rules.h"

using qv::Record;
using namespace qv::gui;
using qv::test::BoxAnswerer;

namespace {

Record J(const char* text) { return Record::parse(text); }

// Sample categories of the stand-in server: NL 100101 has Merk, Maat (S..XL),
// Afdeling, Kleur, Materiaal, Land van herkomst; 100102 has Merk, Maat, Kleur, Stijl.
class SpecificsGui : public qv::test::ServerTest {
protected:
    void SetUp() override {
        // The base fixture goes first: it provides the server and the settings that the tests
        // build on. The taxonomy cache outlives a single test, and an entry left in it would make
        // a test that counts requests see none.
        ServerTest::SetUp();
        qv::specifics::taxonomy_cache().reset();
    }
    void TearDown() override {
        // Some tests install a failing writer. If one of them stops early at an ASSERT, this is
        // what puts the normal file operations back.
        qv::utils::reset_file_ops();
        // Deleting a window deletes its own top-level children too.
        QList<QPointer<ItemSpecificsWindow>> windows;
        // The windows are collected before the first delete, because deleting widgets while
        // walking the list could leave it with dangling pointers. The QPointers turn null when a
        // window goes along with its parent, and deleting null does nothing.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* win = qobject_cast<ItemSpecificsWindow*>(w)) windows << win;
        }
        for (const auto& w : windows) delete w.data();
        qv::test::settle();
        qv::specifics::taxonomy_cache().reset();
    }
    // The settings file: the server record of the fixture plus `json`.
    void write(const char* json) {
        // Merges by top-level key: a key in `json` replaces the stored value whole, and the other
        // keys stay. So a second write() holding just "taxonomy_cache" adds to the first one,
        // while a new "profiles" list drops the old profiles.
        Record cfg = settings.read_config();
        const Record more = J(json);
        for (auto it = more.begin(); it != more.end(); ++it) cfg[it.key()] = it.value();
        settings.write_config(cfg);
    }
    ItemSpecificsWindow* open(ItemSpecificsPreselect pre = {}) {
        auto* w = new ItemSpecificsWindow(nullptr, pre);
        // Returns once the window has chosen its first target, which can be before the aspects
        // have arrived; tests that need them call settled() next. The check is an EXPECT because
        // an ASSERT cannot be used in a function that returns a value. The caller need not delete
        // the window, as TearDown does so for those still open.
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->preselected(); }, 20000));
        return w;
    }
    static bool settled(ItemSpecificsWindow* w) {
        // False means the window was still waiting after 20 seconds, so callers that depend on the
        // table assert the result.
        return QTest::qWaitFor([&] { return !w->waiting_for_aspects(); }, 20000);
    }
    static QTreeWidgetItem* node(ItemSpecificsWindow* w, const QString& text) {
        // Compares the text of the single node and not the whole path, so "Women/Shoes" is found
        // as "Shoes". Parents come before their children, and the first match wins when two nodes
        // carry the same text.
        for (QTreeWidgetItemIterator it(w->target_tree()); *it; ++it) {
            if ((*it)->text(0) == text) return *it;
        }
        return nullptr;
    }
    static QTreeWidgetItem* row(ItemSpecificsWindow* w, const QString& aspect) {
        auto* t = w->aspects_table();
        // Gives null for an aspect the shown target lacks. Tests look the row up again after a
        // change and do not keep the item, since a refill of the table may replace it.
        for (int i = 0; i < t->topLevelItemCount(); ++i) {
            if (t->topLevelItem(i)->text(0) == aspect) return t->topLevelItem(i);
        }
        return nullptr;
    }
    // Selects the nodes as one change, as a seller's shift-click does.
    static void select_only(ItemSpecificsWindow* w, std::initializer_list<const char*> texts) {
        {
            // While signals are blocked, neither the clearing nor the single selections reach the
            // window, which would otherwise react to half-made selections and could start loading
            // for them. The block ends with the inner scope, and the handler is then called once
            // by hand on the finished selection.
            QSignalBlocker block(w->target_tree());
            w->target_tree()->clearSelection();
            for (const char* t : texts) {
                if (QTreeWidgetItem* n = node(w, t)) n->setSelected(true);
                else ADD_FAILURE() << "no node " << t;
            }
        }
        w->_on_select_map();
    }
    static void select_row(ItemSpecificsWindow* w, const QString& aspect) {
        // The aspect must be in the table. Clearing first leaves one row selected, so the edit
        // that follows has a single aspect to work on.
        w->aspects_table()->clearSelection();
        row(w, aspect)->setSelected(true);
    }
    static void commit_value(ItemSpecificsWindow* w, const QString& text) {
        QLineEdit* edit = w->value_box()->lineEdit();
        // Setting the text alone stores nothing; the Return key is what commits it, as when the
        // seller types a value and presses Enter.
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Counts the requests that reached the server, including those whose answer was rejected or
    // dropped. A target served from the cache leaves the number as it was.
    int aspect_requests() { return int(server().journal_for("/taxonomy/aspects").size()); }
};

// Holds the forms a target can take: a path with slashes, one with a backslash (JSON's double
// backslash stands for one, and the window shows "Women/Shoes"), a mapping with a category per
// site, and a profile without a category.
const char* const kTwoFolders = R"({"site": "NL", "folder_category_mappings": [
    {"folder": "Men/Snowshoes", "ebay_category_id": "100101"},
    {"folder": "Women\\Shoes", "ebay_category_id": "100102"},
    {"folder": "Loose", "category_ids": {"NL": {"id": "100101"}}}],
    "profiles": [{"id": "p1", "name": "Vases", "category_ids": {"NL": {"id": "100101"}}},
                 {"id": "p2", "name": "Jackets"}]})";

}  // namespace

// ---- opening ---------------------------------------------------------------------------

TEST_F(SpecificsGui, OpensOnTheRightTargetAndFitsTheScreen) {
    write(kTwoFolders);
    struct Case {
        std::optional<QString> folder;
        std::optional<QString> category;
        const char* selected;
    };
    // The folder hint is matched on the last part of the path without regard to case, so "shoes"
    // finds "Women\Shoes" and passes over "Snowshoes", which merely ends in it. The category hint
    // 100102 fits one mapping. Without hints the last target is taken, here the profile p2, even
    // though it has no category.
    const Case cases[] = {
        {QString("shoes"), std::nullopt, "Women/Shoes"},  // not Men/Snowshoes, which comes first
        {QString("PROFILE:p1"), std::nullopt, "PROFILE:p1"},
        {std::nullopt, QString("100102"), "Women/Shoes"},
        {std::nullopt, std::nullopt, "PROFILE:p2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        ItemSpecificsPreselect pre;
        pre.preselect_folder = c.folder;
        pre.preselect_category_id = c.category;
        // A QPointer, so that the test can see the window go: it turns null once the closed window
        // has been destroyed, and a plain pointer would dangle.
        QPointer<ItemSpecificsWindow> w = open(pre);
        EXPECT_EQ(w->selected_folder(), c.selected);
        EXPECT_FALSE(w->isModal());
        // The limits are the minimum sizes, because a window whose minimum is larger than the free
        // screen area could not be made to fit by resizing it.
        const QRect avail = w->screen()->availableGeometry();
        EXPECT_LE(w->minimumHeight(), avail.height());
        EXPECT_LE(w->minimumWidth(), avail.width());
        w->close();
        qv::test::settle();
        EXPECT_TRUE(w.isNull());  // closing destroys it
    }
}

TEST_F(SpecificsGui, LivePreviewOpensOneGuideOnTheShownTarget) {
    write(kTwoFolders);
    ItemSpecificsPreselect pre;
    pre.preselect_folder = QString("PROFILE:p1");
    QPointer<ItemSpecificsWindow> w = open(pre);
    auto* live = w->findChild<QPushButton*>("qvLivePreview");
    ASSERT_NE(live, nullptr);
    live->click();
    live->click();  // the second click raises the same guide
    qv::test::settle();
    TitleCodingGuide* guide = _title_help_win(w);
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(w->findChildren<TitleCodingGuide*>().size(), 1);
    // The guide opens on the target the window shows, so the preselected profile has to be passed
    // on and not just the site's first one.
    EXPECT_EQ(guide->_sel_folder, "PROFILE:p1");
    w->close();
    qv::test::settle();
}

TEST_F(SpecificsGui, TreeShowsMappingsWithACategoryOrLinkAndAllProfiles) {
    write(R"({"folder_category_mappings": [
        {"folder": "Shoes/Men", "ebay_category_id": "1"}, {"folder": "shoes/Women", "ebay_category_id": "2"},
        {"folder": "Linked", "profile_ref": "PROFILE:p1"}, {"folder": "PerSite", "category_ids": {"NL": {"id": "1"}}}]})");
    auto* w = open();
    auto* tree = w->target_tree();
    QStringList top;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) top << tree->topLevelItem(i)->text(0);
    // The first path part is grouped by exact case, so "Shoes" and "shoes" are two nodes. "Linked"
    // is listed for its profile_ref alone, although no such profile exists, while "PerSite", with
    // a category under category_ids alone, gets no node. "Profiles" is there even when empty.
    EXPECT_EQ(top, (QStringList{"Shoes", "shoes", "Linked", "Profiles"}));
    EXPECT_EQ(tree->topLevelItem(3)->childCount(), 0);
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
    EXPECT_EQ(w->selected_folder(), "Linked");  // the last target without profiles
}

// ---- aspects from the server ----------------------------------------------------------------

TEST_F(SpecificsGui, UncachedAspectsAreFetchedOnceAndCached) {
    write(kTwoFolders);
    ItemSpecificsPreselect pre;
    pre.preselect_folder = "Men/Snowshoes";
    auto* w = open(pre);
    // open() returns while the request is still running, which is why the loading text can be seen
    // here and is gone after settled().
    EXPECT_EQ(w->band_status(), QString("Loading aspects\u2026"));
    ASSERT_TRUE(settled(w));
    EXPECT_EQ(w->band_status(), "");
    EXPECT_EQ(w->band_title(), QString("Men/Snowshoes  \u00b7  eBay: 100101"));  // no name stored: the id
    ASSERT_TRUE(row(w, "Maat"));
    EXPECT_EQ(aspect_requests(), 1);
    // Kept in the cache folder, where another copy of the program finds it; not in the settings.
    EXPECT_TRUE(qv::specifics::AspectsCache().contains("NL", "100101"));
    EXPECT_FALSE(settings.read_config().contains("taxonomy_cache"));

    // The profile has the same category: no second request; then back again.
    select_only(w, {"Vases"});
    // The row is there without a wait, because "Vases" uses category 100101 as well and its
    // aspects are now in the cache.
    EXPECT_TRUE(row(w, "Maat"));
    select_only(w, {"Snowshoes"});
    EXPECT_EQ(aspect_requests(), 1);
}

TEST_F(SpecificsGui, AnAnswerForATargetLeftMeanwhileIsDropped) {
    write(kTwoFolders);
    // Adds a cached list of one aspect for category 100102. That single "Stijl" row tells the two
    // answers apart: had the late answer for 100101 been shown, the table would hold that
    // category's longer list.
    write(R"({"taxonomy_cache": {"NL:100102": [{"localizedAspectName": "Stijl"}]}})");
    // Delays one request by 600 ms, long enough for the other target to be selected while the
    // first answer is still on its way.
    server().fault("/taxonomy/aspects", "delay", 1, Record{{"delay_ms", 600}});
    ItemSpecificsPreselect pre;
    pre.preselect_folder = "Men/Snowshoes";
    auto* w = open(pre);
    ASSERT_TRUE(w->waiting_for_aspects());
    select_only(w, {"Shoes"});  // Women/Shoes, cached
    EXPECT_FALSE(w->waiting_for_aspects());
    // The late answer arrives and is handed to the window, which drops it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return aspect_requests() == 1; }, 20000));
    qv::test::settle(100);
    ASSERT_EQ(w->aspects_table()->topLevelItemCount(), 1);
    EXPECT_EQ(w->aspects_table()->topLevelItem(0)->text(0), "Stijl");
    // A dropped answer is not cached either, so going back to "Snowshoes" costs a second request,
    // the one counted below.
    EXPECT_FALSE(qv::specifics::AspectsCache().contains("NL", "100101"));

    select_only(w, {"Snowshoes"});  // asked again
    ASSERT_TRUE(settled(w));
    EXPECT_EQ(aspect_requests(), 2);
}

// Chosen by the window as it fills itself in, a rejected category is said
// in the window, no box coming up unasked; chosen by the seller, in a box
// too. Nothing is cached either way.
TEST_F(SpecificsGui, ARejectedCategorySaysSoAndCachesNothing) {
    write(R"({"site": "NL", "folder_category_mappings": [{"folder": "Odd", "ebay_category_id": "999999"}]})");
    const QString why("Category 999999 is not valid for eBay NL.\nPlease choose a valid category for this site.");
    BoxAnswerer boxes;
    auto* w = open();
    ASSERT_TRUE(settled(w));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->band_status().isEmpty(); }, 20000));
    // The band has a single line, so the line break of the message becomes a space there; the box
    // further down keeps it.
    EXPECT_EQ(w->band_status(), QString(why).replace('\n', ' '));
    // Gives a box that should not come some time to appear; without the pause the check for an
    // empty list could pass too early.
    qv::test::settle(50);
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_FALSE(qv::specifics::AspectsCache().contains("NL", "999999"));

    // The same node is already selected, but select_only() calls the selection handler again, and
    // that counts as the seller's own choice: the category is asked for once more and the refusal
    // now also comes up in a box.
    select_only(w, {"Odd"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000));
    EXPECT_EQ(boxes.seen[0], qv::test::BoxAnswerer::Seen(QString("Aspects"), why));
    EXPECT_EQ(w->band_status(), QString(why).replace('\n', ' '));
    EXPECT_FALSE(qv::specifics::AspectsCache().contains("NL", "999999"));
}

TEST_F(SpecificsGui, AnAnswerNeverReachesAClosedWindow) {
    write(kTwoFolders);
    // The 300 ms delay leaves the request open while the window is closed, so the answer arrives
    // when its receiver is already gone.
    server().fault("/taxonomy/aspects", "delay", 1, Record{{"delay_ms", 300}});
    ItemSpecificsPreselect pre;
    pre.preselect_folder = "Men/Snowshoes";
    QPointer<ItemSpecificsWindow> w = open(pre);
    ASSERT_TRUE(w->waiting_for_aspects());
    w->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return aspect_requests() == 1; }, 20000));
    qv::test::settle(100);
    EXPECT_TRUE(w.isNull());
    EXPECT_FALSE(qv::specifics::AspectsCache().contains("NL", "100101"));
}

// ---- editing -------------------------------------------------------------------------

TEST_F(SpecificsGui, ValueBoxSetsTheValueOnEverySelectedTargetThatHasTheAspect) {
    // Four targets differ in what they can take. A and B share the cached category that has
    // "Merk"; C has category 555, for which no aspects are cached, so it must stay untouched; the
    // profile has an older value in its entry for the site, which the new one has to replace.
    write(R"({"site": "NL", "folder_category_mappings": [
        {"folder": "A", "ebay_category_id": "100101"}, {"folder": "B", "ebay_category_id": "100101"},
        {"folder": "C", "ebay_category_id": "555"}],
        "profiles": [{"id": "p1", "name": "Vases", "ebay_category_id": "100101",
                      "item_specifics_by_site": {"NL": {"map_aspect_values": {"Merk": "Stale"}}}}],
        "taxonomy_cache": {"NL:100101": [{"localizedAspectName": "Merk"}, {"localizedAspectName": "Maat",
                           "aspectValues": [{"localizedValue": "S"}, {"localizedValue": "M"}]}]}})");
    ItemSpecificsPreselect pre;
    pre.preselect_folder = "A";
    // Given in lower case, yet the value ends up under "NL" below: the site code is brought to
    // upper case before it is used as a key.
    pre.active_site = "nl";
    auto* w = open(pre);
    select_only(w, {"A", "B", "C", "Vases"});
    EXPECT_EQ(w->selected_folder(), "PROFILE:p1");  // the lowest target shows
    select_row(w, "Merk");
    // The spaces around the text are cut off before saving, so "Zara" is what each target stores.
    commit_value(w, "  Zara ");

    const Record cfg = settings.read_config();
    EXPECT_EQ(cfg["folder_category_mappings"][0]["map_aspect_values"]["Merk"], "Zara");
    EXPECT_EQ(cfg["folder_category_mappings"][1]["map_aspect_values"]["Merk"], "Zara");
    EXPECT_FALSE(cfg["folder_category_mappings"][2].contains("map_aspect_values"));  // never loaded
    EXPECT_EQ(cfg["profiles"][0]["item_specifics_by_site"]["NL"]["map_aspect_values"]["Merk"], "Zara");
    EXPECT_EQ(row(w, "Merk")->text(1), "Zara");
    EXPECT_EQ(row(w, "Merk")->text(2), "Profile");
    EXPECT_TRUE(row(w, "Merk")->isSelected());
    qv::test::shoot(w, "item_specifics");

    // The next Classic batch of folder A takes the value.
    const Record rule = qv::logic::_resolve_rule("/photos/A", cfg);
    EXPECT_EQ(qv::logic::derive_item_specifics(rule, {}, cfg)["C:Merk"], "Zara");

    // Only a parent node selected: nothing to set.
    write(R"({"folder_category_mappings": [{"folder": "X/Y", "ebay_category_id": "100101"}]})");
    // The window still holds the old mappings, so it has to take in the new file before the node
    // "X" exists. "X" is just a part of the path "X/Y" and has no mapping of its own, hence the
    // empty list of targets.
    w->_reload_if_changed();
    select_only(w, {"X"});
    EXPECT_TRUE(w->_bulk_targets_from_left_selection().isEmpty());
}

TEST_F(SpecificsGui, RightClickSelectsTheRowItOpensTheMenuFor) {
    write(R"({"site": "NL", "folder_category_mappings": [{"folder": "A", "ebay_category_id": "100101",
              "map_aspect_values": {"Maat": "M"}}],
        "taxonomy_cache": {"NL:100101": [{"localizedAspectName": "Merk"}, {"localizedAspectName": "Maat",
                           "aspectValues": ["S", "M"]}]}})");
    auto* w = open();
    ASSERT_EQ(w->_current_aspect_name(), "Merk");  // the first row after loading
    auto* table = w->aspects_table();
    const QPoint at = table->visualItemRect(row(w, "Maat")).center();
    // The row's rectangle is in viewport coordinates, so the event goes to the viewport and not to
    // the table; sent to the table, the point would be off by the header's height and could hit
    // another row.
    QContextMenuEvent ev(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
    QApplication::sendEvent(table->viewport(), &ev);
    EXPECT_EQ(w->_current_aspect_name(), "Maat");
    EXPECT_TRUE(row(w, "Maat")->isSelected());
    EXPECT_FALSE(row(w, "Merk")->isSelected());
    EXPECT_EQ(w->value_box()->currentText(), "M");
    // The menu is found while it is up, so opening it must not block: a menu that waited for a
    // choice would hold up sendEvent() above.
    auto* menu = w->findChild<QMenu*>("qvAspectsMenu");
    ASSERT_TRUE(menu);
    QStringList entries;
    for (auto* a : menu->actions()) entries << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(entries, (QStringList{"Set value...", "-", "Clear", "-", "Edit title codes..."}));
    menu->close();
}

TEST_F(SpecificsGui, SetValueDialogSetsTheValueOnTheSelectedTargets) {
    write(R"({"site": "NL", "folder_category_mappings": [
        {"folder": "A", "ebay_category_id": "100101"},
        {"folder": "B", "ebay_category_id": "100101", "map_aspect_values": {"Maat": "m"}}],
        "taxonomy_cache": {"NL:100101": [{"localizedAspectName": "Merk"},
                           {"localizedAspectName": "Maat", "aspectValues": ["S", "M"]}]}})");
    auto* w = open();
    select_only(w, {"A", "B"});
    ASSERT_EQ(w->selected_folder(), "B");
    auto* table = w->aspects_table();

    // Allowed values: a pick from the list, starting at the target's own value.
    qv::test::answer_modal([](QWidget* dlg) {
        auto* box = dlg->findChild<AutoCompleteCombobox*>("qvSetValueBox");
        EXPECT_EQ(dlg->windowTitle(), QString("Set value \u2014 Maat"));
        EXPECT_FALSE(box->isEditable());
        // B stores "m", and the box shows the allowed value "M": the stored text is matched to the
        // list without regard to case. The list cannot be typed into, because "Maat" has allowed
        // values.
        EXPECT_EQ(box->currentText(), "M");
        box->setCurrentIndex(box->findText("S"));
        dlg->findChild<QPushButton*>("qvSetValueSet")->click();
    });
    select_row(w, "Maat");
    // The signal is sent directly, standing in for a double-click with the mouse; the dialog runs
    // inside this call, so both targets are already saved when it returns.
    emit table->itemDoubleClicked(row(w, "Maat"), 0);
    Record cfg = settings.read_config();
    EXPECT_EQ(cfg["folder_category_mappings"][0]["map_aspect_values"]["Maat"], "S");
    EXPECT_EQ(cfg["folder_category_mappings"][1]["map_aspect_values"]["Maat"], "S");

    // Free text: Enter in the box sets it, trimmed.
    select_row(w, "Merk");
    qv::test::answer_modal([](QWidget* dlg) {
        auto* box = dlg->findChild<AutoCompleteCombobox*>("qvSetValueBox");
        EXPECT_TRUE(box->isEditable());
        box->lineEdit()->setText("  Zara ");
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    });
    w->_open_set_value_dialog();
    EXPECT_EQ(settings.read_config()["folder_category_mappings"][0]["map_aspect_values"]["Merk"], "Zara");

    BoxAnswerer boxes;
    // With no row selected there is no aspect to set, so the call ends with a message and no
    // dialog opens; no handler is armed for one.
    table->clearSelection();
    w->_open_set_value_dialog();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0], qv::test::BoxAnswerer::Seen(QString("Set value"), QString("Kies eerst een aspect in de lijst.")));
}

// "Set value..." lands on the targets selected when its dialog opened, as
// "Edit title codes..." does: another selection while it is up takes
// nothing, and a chosen target deleted meanwhile (elsewhere, the tree then
// reloaded) is skipped, not brought back, and named.
TEST_F(SpecificsGui, SetValueLandsOnTheTargetsChosenWhenItsDialogOpened) {
    struct Case {
        // The name shown when a case fails. `elsewhere` edits a fresh copy of the settings as
        // another window would, and `told` stays empty when no message is due.
        const char* name;
        std::function<void(Record&)> elsewhere;
        QStringList set;  // the targets holding the value afterwards
        QString told;
    };
    // B is mapping 1 and the profile is entry 0, hence the erase positions. One lost target is
    // named in a sentence of its own, while two give a count followed by the names.
    const Case cases[] = {
        {"another target selected", [](Record&) {}, {"A", "B", "Vases"}, ""},
        {"B deleted elsewhere", [](Record& cfg) { cfg["folder_category_mappings"].erase(1); }, {"A", "Vases"},
         "The value was not applied to \"B\": it was deleted meanwhile."},
        {"B and the profile deleted elsewhere",
         [](Record& cfg) {
             cfg["folder_category_mappings"].erase(1);
             cfg["profiles"].erase(0);
         },
         {"A"}, "The value was not applied to 2 targets deleted meanwhile: \"B\", \"Vases\"."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Both lists are replaced whole, which brings back the targets the case before deleted and
        // drops the values it set.
        write(R"({"site": "NL", "folder_category_mappings": [
            {"folder": "A", "ebay_category_id": "100101"}, {"folder": "B", "ebay_category_id": "100101"},
            {"folder": "C", "ebay_category_id": "100101"}],
            "profiles": [{"id": "p1", "name": "Vases", "ebay_category_id": "100101"}],
            "taxonomy_cache": {"NL:100101": [{"localizedAspectName": "Merk"}]}})");
        QPointer<ItemSpecificsWindow> w = open();
        select_only(w, {"A", "B", "Vases"});
        select_row(w, "Merk");
        BoxAnswerer boxes;
        // The order matters: the selection moves to C, then the file changes, then the window
        // takes the change in, and the value is set last. By then neither the tree's selection nor
        // the old positions in the lists can lead to the right targets; the window has to use what
        // it noted when the dialog opened.
        qv::test::answer_modal([&](QWidget* dlg) {
            select_only(w, {"C"});
            Record cfg = settings.read_config();
            k.elsewhere(cfg);
            settings.write_config(cfg);
            w->_reload_if_changed();
            dlg->findChild<AutoCompleteCombobox*>("qvSetValueBox")->lineEdit()->setText("Zara");
            dlg->findChild<QPushButton*>("qvSetValueSet")->click();
        });
        w->_open_set_value_dialog();
        qv::test::settle();

        // The targets with a value are collected from the file itself, folders first and then
        // profiles, which is the order the expected lists use.
        const Record cfg = settings.read_config();
        QStringList set;
        for (const Record& m : cfg["folder_category_mappings"])
            if (m.contains("map_aspect_values")) set << QString::fromStdString(m["folder"].get<std::string>());
        for (const Record& p : cfg["profiles"])
            if (p.contains("map_aspect_values")) set << QString::fromStdString(p["name"].get<std::string>());
        EXPECT_EQ(set, k.set) << "C, selected while the dialog was up, takes nothing";
        for (const Record& m : cfg["folder_category_mappings"])
            if (m.contains("map_aspect_values")) EXPECT_EQ(m["map_aspect_values"]["Merk"], "Zara");
        if (k.told.isEmpty()) {
            EXPECT_TRUE(boxes.seen.empty());
        } else {
            ASSERT_EQ(boxes.seen.size(), 1u);
            EXPECT_EQ(boxes.seen[0], BoxAnswerer::Seen(QString("Item specifics"), k.told));
            EXPECT_FALSE(node(w, "B")) << "the tree stops offering what is gone";
        }
        // Ends this case's window before the next one rewrites the settings, so that two windows
        // do not work on the same file.
        delete w.data();
    }
}

TEST_F(SpecificsGui, AFailedSaveShowsOneMessageAndKeepsTheWindowsCopy) {
    write(R"({"site": "NL", "folder_category_mappings": [
        {"folder": "A", "ebay_category_id": "100101"}, {"folder": "B", "ebay_category_id": "100101"}],
        "taxonomy_cache": {"NL:100101": [{"localizedAspectName": "Merk"}]}})");
    auto* w = open();
    select_only(w, {"A", "B"});
    select_row(w, "Merk");
    const std::string before = settings.read_config_text();
    BoxAnswerer boxes;
    auto ops = qv::utils::default_file_ops();
    ops.write = [](const std::string&, const std::string&) { return std::make_error_code(std::errc::permission_denied); };
    // Takes the time out of any pause between attempts at writing, so the failing save does not
    // slow the test down.
    ops.sleep = [](double) {};
    qv::utils::set_file_ops(ops);
    commit_value(w, "Zara");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000));
    // Two targets were selected, so a message for each would be the likely slip. The extra 100 ms
    // gives a second box time to show up before they are counted.
    QTest::qWait(100);
    qv::utils::reset_file_ops();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Settings not saved");
    EXPECT_EQ(settings.read_config_text(), before);
    // The refused value must not linger on screen or in the window's copy; otherwise a later
    // successful save could write it after all.
    EXPECT_EQ(row(w, "Merk")->text(1), "");
    EXPECT_FALSE(w->shown_target()->contains("map_aspect_values"));
}

TEST_F(SpecificsGui, AChangeToAFolderMappingDeletedElsewhereWarnsAndRefreshesTheTree) {
    write(R"({"site": "NL", "folder_category_mappings": [
        {"folder": "A", "ebay_category_id": "100101", "map_aspect_values": {"Merk": "Zara"}},
        {"folder": "B", "ebay_category_id": "100101"}],
        "taxonomy_cache": {"NL:100101": [{"localizedAspectName": "Merk"}]}})");
    ItemSpecificsPreselect pre;
    pre.preselect_folder = "A";
    auto* w = open(pre);
    select_row(w, "Merk");
    // The mapping goes from the file while the window still shows it, and no reload is asked for.
    // "Clear" therefore has to find out by itself that its target is gone.
    Record cfg = settings.read_config();
    cfg["folder_category_mappings"].erase(0);
    settings.write_config(cfg);

    BoxAnswerer boxes;
    w->findChild<QPushButton*>("qvClear")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000));
    EXPECT_EQ(boxes.seen[0].text, "This folder mapping no longer exists");
    EXPECT_EQ(settings.read_config()["folder_category_mappings"].size(), 1u);
    EXPECT_FALSE(node(w, "A"));
    // The window does not move on to B: it shows no target and an empty table until the seller
    // chooses, so a next click cannot change a folder nobody picked.
    EXPECT_EQ(w->selected_folder(), "");
    EXPECT_EQ(w->aspects_table()->topLevelItemCount(), 0);
}

TEST_F(SpecificsGui, CodesAreEditedSavedAndCopiedToTheOtherSelectedTargets) {
    write(R"({"site": "NL", "folder_category_mappings": [
        {"folder": "A", "ebay_category_id": "100101"}, {"folder": "B", "ebay_category_id": "100101"}],
        "taxonomy_cache": {"NL:100101": [{"localizedAspectName": "Maat", "aspectValues": ["Small", "Medium"]}]}})");
    ItemSpecificsPreselect pre;
    pre.preselect_folder = "A";
    auto* w = open(pre);
    // The texts are given as B, A, yet the order plays no part: of several selected targets the
    // lowest in the tree is shown.
    select_only(w, {"B", "A"});
    ASSERT_EQ(w->selected_folder(), "B");  // the lower one shows and gets edited
    select_row(w, "Maat");
    w->findChild<QPushButton*>("qvEditCodes")->click();
    auto* dlg = w->findChild<CodeMapDialog*>();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->windowTitle(), QString("Edit codes \u2013 Maat"));
    // Opening stores the edited target's codes in their normal form at once.
    EXPECT_EQ(settings.read_config()["folder_category_mappings"][1]["map_value_codes"]["Maat"], Record::object());

    BoxAnswerer boxes;
    struct Case {
        const char* code;
        const char* value;
        const char* warning;  // nullptr: saved
    };
    // The code is checked before the value. " s " is trimmed and stored as "S", and "é" becomes
    // "É". A refused line leaves the stored codes as they were, so at the end just the last two
    // cases are in the map.
    const Case cases[] = {
        {"ABC", "Small", "Code must be 1\u20132 letters (A\u2013Z)."},
        {"1", "Small", "Code must be 1\u20132 letters (A\u2013Z)."},
        {"", "Small", "Code must be 1\u20132 letters (A\u2013Z)."},
        {"s", "  ", "Please choose or type a value."},
        {" s ", "Small", nullptr},
        {"é", "Odd one", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        boxes.seen.clear();
        dlg->code_field()->setText(QString::fromUtf8(c.code));
        dlg->value_box()->setEditText(QString::fromUtf8(c.value));
        QTest::keyClick(dlg->code_field(), Qt::Key_Return);
        if (c.warning) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000));
            EXPECT_EQ(boxes.seen[0], qv::test::BoxAnswerer::Seen(QString("Codes"), QString::fromUtf8(c.warning)));
        }
    }
    QTest::qWait(50);
    const Record stored = settings.read_config();
    const Record want = J(R"({"S": "Small", "É": "Odd one"})");
    EXPECT_EQ(stored["folder_category_mappings"][1]["map_value_codes"]["Maat"], want);
    EXPECT_EQ(stored["folder_category_mappings"][0]["map_value_codes"]["Maat"], want);  // copied
    EXPECT_EQ(row(w, "Maat")->text(1), QString("[S] or [\u00c9]"));
    EXPECT_EQ(row(w, "Maat")->text(2), "Title codes");
    qv::test::shoot(dlg, "edit_codes");
    qv::test::shoot(w, "item_specifics_coded");

    // Deleting every code: the copy step hands on what is left after each
    // delete, and nothing once the map is empty.
    for (int i = 0; i < 2; ++i) {
        // Row 0 both times, since the table moves up after each delete.
        dlg->table()->topLevelItem(0)->setSelected(true);
        dlg->findChild<QPushButton*>("qvCodesDelete")->click();
    }
    const Record after = settings.read_config();
    EXPECT_EQ(after["folder_category_mappings"][1]["map_value_codes"]["Maat"], Record::object());
    // Traced through: deleting "S" leaves {"É"} on B, which is copied to A. Deleting "É" leaves B
    // empty, and an empty map is not copied, so A keeps "É" from the first copy.
    EXPECT_EQ(after["folder_category_mappings"][0]["map_value_codes"]["Maat"], J(R"({"É": "Odd one"})"));
    EXPECT_TRUE(boxes.seen.empty());
}

// Opens "Edit codes" for an aspect of the shown target and gives its dialog.
static CodeMapDialog* open_codes(ItemSpecificsWindow* w, const QString& aspect) {
    // Code windows stay open side by side, so the ones already there are noted first and the new
    // one is told apart by its absence from that list.
    const auto before = w->findChildren<CodeMapDialog*>();
    w->aspects_table()->clearSelection();
    // Walks the table itself, because the fixture's row() is protected and this is a free
    // function.
    for (int i = 0; i < w->aspects_table()->topLevelItemCount(); ++i) {
        if (w->aspects_table()->topLevelItem(i)->text(0) == aspect) w->aspects_table()->topLevelItem(i)->setSelected(true);
    }
    w->findChild<QPushButton*>("qvEditCodes")->click();
    for (CodeMapDialog* d : w->findChildren<CodeMapDialog*>()) {
        if (!before.contains(d)) return d;
    }
    ADD_FAILURE() << "no code window for " << aspect.toStdString();
    return nullptr;
}

// Fills both fields and presses Return in the code field, which saves at once. The value may be
// one that is not in the aspect's list.
static void add_code(CodeMapDialog* dlg, const char* code, const char* value) {
    dlg->code_field()->setText(code);
    dlg->value_box()->setEditText(value);
    QTest::keyClick(dlg->code_field(), Qt::Key_Return);
}

// The codes window copies to the targets selected when it opened; one of
// them deleted elsewhere meanwhile is not brought back, and the seller is
// told which, while the others still take the codes.
TEST_F(SpecificsGui, CodesAreNotCopiedToATargetDeletedMeanwhileAndItIsNamed) {
    write(R"({"site": "NL", "folder_category_mappings": [
        {"folder": "A", "ebay_category_id": "100101"}, {"folder": "B", "ebay_category_id": "100101"},
        {"folder": "C", "ebay_category_id": "100101"}],
        "taxonomy_cache": {"NL:100101": [{"localizedAspectName": "Maat", "aspectValues": ["Small", "Medium"]}]}})");
    auto* w = open();
    select_only(w, {"A", "B", "C"});
    ASSERT_EQ(w->selected_folder(), "C");
    select_row(w, "Maat");
    w->findChild<QPushButton*>("qvEditCodes")->click();
    auto* dlg = w->findChild<CodeMapDialog*>();
    ASSERT_TRUE(dlg);
    Record cfg = settings.read_config();
    // With B gone, C moves from position 1 + 1 to position 1 in the file. The code window opened
    // on C must therefore find its target again by what it is and not by its old position.
    cfg["folder_category_mappings"].erase(1);  // B
    settings.write_config(cfg);

    BoxAnswerer boxes;
    dlg->code_field()->setText("S");
    dlg->value_box()->setEditText("Small");
    QTest::keyClick(dlg->code_field(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000));
    EXPECT_EQ(boxes.seen[0], BoxAnswerer::Seen(QString("Item specifics"),
                                               QString("Copying the codes was not applied to \"B\": it was deleted meanwhile.")));
    const Record stored = settings.read_config();
    ASSERT_EQ(stored["folder_category_mappings"].size(), 2u) << "B is not brought back";
    EXPECT_EQ(stored["folder_category_mappings"][0]["map_value_codes"]["Maat"], J(R"({"S": "Small"})")) << "A is copied to";
    // This is C, at its new position: its own codes are saved even though one of the copies
    // failed.
    EXPECT_EQ(stored["folder_category_mappings"][1]["map_value_codes"]["Maat"], J(R"({"S": "Small"})"));
    EXPECT_FALSE(node(w, "B"));
}

TEST_F(SpecificsGui, ACodeWindowChangesOnlyItsOwnCodesOnTheCurrentFile) {
    write(R"({"site": "NL", "folder_category_mappings": [{"folder": "A", "ebay_category_id": "100101"}],
        "profiles": [{"id": "p1", "name": "Vases", "category_ids": {"NL": {"id": "100101"}}}],
        "taxonomy_cache": {"NL:100101": [{"localizedAspectName": "Merk"}, {"localizedAspectName": "Materiaal"},
                                         {"localizedAspectName": "Kleur"}]}})");
    struct Case {
        const char* folder;  // the target the editor shows
        const char* path;    // where it is stored
    };
    // The same steps run for a profile and for a folder mapping, because they are stored in
    // different places. The letter after the slash in the path, 'p' for "/profiles/0", picks the
    // extra checks on the per-site entry that profiles have.
    for (const Case& c : {Case{"PROFILE:p1", "/profiles/0"}, Case{"A", "/folder_category_mappings/0"}}) {
        SCOPED_TRACE(c.folder);
        ItemSpecificsPreselect pre;
        pre.preselect_folder = c.folder;
        pre.active_site = "NL";
        auto* w = open(pre);
        ASSERT_EQ(w->selected_folder(), c.folder);
        CodeMapDialog* material = open_codes(w, "Materiaal");
        ASSERT_TRUE(material);
        // A value set in the editor while the code window is open stays
        // when a code is added there.
        select_row(w, "Merk");
        // The code window was opened before this value was set, so its own copy of the target does
        // not have it. Writing that copy back whole would lose "Zara"; the code has to be added to
        // the target as it is in the file now.
        commit_value(w, "Zara");
        add_code(material, "S", "Silver");
        Record stored = settings.read_config().at(Record::json_pointer(c.path));
        EXPECT_EQ(stored["map_aspect_values"], J(R"({"Merk": "Zara"})")) << "the value set meanwhile stays";
        if (c.path[1] == 'p')
            EXPECT_EQ(stored["item_specifics_by_site"]["NL"]["map_aspect_values"], J(R"({"Merk": "Zara"})"));

        // A second code window on another aspect, both adding codes.
        CodeMapDialog* colour = open_codes(w, "Kleur");
        ASSERT_TRUE(colour);
        // The two windows save in turn, and each holds a copy from a different moment. All three
        // codes must be in the file afterwards, which works if a save replaces just the codes of
        // its own aspect.
        add_code(material, "M", "Messing");
        add_code(colour, "R", "Rood");
        stored = settings.read_config().at(Record::json_pointer(c.path));
        EXPECT_EQ(stored["map_aspect_values"], J(R"({"Merk": "Zara"})"));
        EXPECT_EQ(stored["map_value_codes"], J(R"({"Materiaal": {"S": "Silver", "M": "Messing"}, "Kleur": {"R": "Rood"}})"));
        // The window on "Kleur" saved last, so its copy matches the whole file, including the
        // codes that the other window added.
        EXPECT_EQ(colour->mapping()["map_value_codes"], stored["map_value_codes"])
            << "a code window holds the target as it saved it last";
        if (c.path[1] == 'p') {
            // What the listings manager fills from the profile on the active site.
            EXPECT_EQ(stored["item_specifics_by_site"]["NL"]["map_aspect_values"], J(R"({"Merk": "Zara"})"));
            // "S" is looked up under "Materiaal" and gives "Silver", "R" under "Kleur" gives
            // "Rood", and "Merk" comes from the fixed value. "M" is not among the codes passed in,
            // so "Messing" does not appear.
            const Record filled = qv::manager::_specifics_from_profile({"S", "R"}, stored, settings.read_config(), "NL");
            EXPECT_EQ(filled, J(R"({"C:Merk": "Zara", "C:Materiaal": "Silver", "C:Kleur": "Rood"})"));
        }
        // Deleting the window takes its two code windows along. The write() after it sets both
        // lists back to targets without values or codes, so the second case does not start from
        // the results of the first; the site and the cached aspects stay.
        delete w;
        write(R"({"folder_category_mappings": [{"folder": "A", "ebay_category_id": "100101"}],
            "profiles": [{"id": "p1", "name": "Vases", "category_ids": {"NL": {"id": "100101"}}}]})");
    }
}

TEST_F(SpecificsGui, ACodeWindowOfAProfileDeletedMeanwhileWarnsAndLeavesItDeleted) {
    write(R"({"site": "NL", "profiles": [
        {"id": "p1", "name": "Vases", "category_ids": {"NL": {"id": "100101"}}, "map_aspect_values": {"Merk": "Zara"},
         "item_specifics_by_site": {"NL": {"map_aspect_values": {"Merk": "Zara"}}}},
        {"id": "p2", "name": "Jackets", "category_ids": {"NL": {"id": "100101"}}}],
        "taxonomy_cache": {"NL:100101": [{"localizedAspectName": "Merk"}, {"localizedAspectName": "Materiaal"}]}})");
    ItemSpecificsPreselect pre;
    pre.preselect_folder = "PROFILE:p1";
    pre.active_site = "NL";
    auto* w = open(pre);
    ASSERT_EQ(w->selected_folder(), "PROFILE:p1");
    CodeMapDialog* codes = open_codes(w, "Materiaal");
    ASSERT_TRUE(codes);
    // The seller deletes the profile in the profiles window meanwhile.
    Record cfg = settings.read_config();
    // The other profile, p2, moves to position 0, where p1 was. A save that relied on the old
    // position would put the codes on the wrong profile.
    cfg["profiles"].erase(0);
    settings.write_config(cfg);

    BoxAnswerer boxes;
    add_code(codes, "S", "Silver");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000));
    EXPECT_EQ(boxes.seen[0], qv::test::BoxAnswerer::Seen(QString("Item specifics"),
                                                         QString("This profile was deleted; the codes were not saved.")));
    const Record after = settings.read_config();
    // One profile is left, so the save neither put p1 back nor added a new entry for it.
    ASSERT_EQ(after["profiles"].size(), 1u) << after["profiles"].dump();
    EXPECT_EQ(after["profiles"][0]["id"], "p2");
    EXPECT_FALSE(node(w, "Vases")) << "the tree no longer offers it";
    EXPECT_TRUE(node(w, "Jackets"));
}

TEST_F(SpecificsGui, ClearingTheLastValueClearsTheSitesSnapshot) {
    write(R"({"site": "NL", "profiles": [{"id": "p1", "name": "Vases", "category_ids": {"NL": {"id": "100101"}},
        "map_aspect_values": {"Merk": "Zara"},
        "item_specifics_by_site": {"NL": {"map_aspect_values": {"Merk": "Zara"}}}}],
        "taxonomy_cache": {"NL:100101": [{"localizedAspectName": "Merk"}]}})");
    ItemSpecificsPreselect pre;
    pre.preselect_folder = "PROFILE:p1";
    pre.active_site = "NL";
    auto* w = open(pre);
    select_row(w, "Merk");
    w->findChild<QPushButton*>("qvClear")->click();
    const Record cfg = settings.read_config();
    const Record& p = cfg["profiles"][0];
    // The two places end differently: the profile's own map stays as an empty object, while the
    // entry for the site is removed altogether. A leftover entry would go on filling "Merk" in the
    // listings manager.
    EXPECT_EQ(p["map_aspect_values"], Record::object());
    EXPECT_FALSE(p["item_specifics_by_site"].contains("NL"));
    EXPECT_EQ(qv::manager::_specifics_from_profile({}, p, cfg, "NL"), Record::object())
        << "the manager fills nothing the profile no longer has";
    EXPECT_EQ(row(w, "Merk")->text(1), "");
}

TEST_F(SpecificsGui, TooltipUsesTheWindowsCopyOfTheSettings) {
    write(R"({"site": "NL", "folder_category_mappings": [{"folder": "A", "ebay_category_id": "100101",
              "map_value_codes": {"Maat": {"m": "Medium", "*": "Any"}}}],
        "taxonomy_cache": {"NL:100101": [{"localizedAspectName": "Maat"}]}})");
    auto* w = open();
    auto* table = w->aspects_table();
    // The row and the tip treat "*" differently: the row gives its value as the default after the
    // codes, while the tip lists it first among the codes that can stand in a title.
    EXPECT_EQ(row(w, "Maat")->text(1), QString("[m] \u00b7 default=Any"));
    const QPoint at = table->visualItemRect(row(w, "Maat")).center();
    // The handler gets the position twice, in viewport coordinates to find the row and in screen
    // coordinates to place the tip.
    w->_on_tv_motion(at, table->viewport()->mapToGlobal(at));
    ASSERT_TRUE(w->tooltip()->tip());
    EXPECT_EQ(w->tooltip()->tip()->text(), "Title code: [*] or [m]");

    // A settings file caught half-written: the tip still comes from the window's copy.
    settings.write_config_text("{\"site\": ");
    w->_on_tv_motion(at, table->viewport()->mapToGlobal(at));
    EXPECT_EQ(w->tooltip()->tip()->text(), "Title code: [*] or [m]");
    w->_on_tv_motion(at, table->viewport()->mapToGlobal(at));  // not read again for the same file
    // An empty text is how a tip is taken away: no new one is made, and tip() gives null
    // afterwards.
    w->tooltip()->show("", 0, 0);
    EXPECT_FALSE(w->tooltip()->tip());
}

TEST_F(SpecificsGui, OutsideChangesAreTakenInOnFocus) {
    write(R"({"site": "NL", "folder_category_mappings": [{"folder": "A", "ebay_category_id": "100101"},
                                                       {"folder": "B", "ebay_category_id": "100101"}],
              "profiles": [{"id": "p1", "name": "Vases", "ebay_category_id": "100101",
                            "map_aspect_values": {"Merk": "Old"}}]})");
    // Put straight into the cache, so the window has its aspects from the start and no request
    // runs while the settings change.
    ASSERT_TRUE(qv::specifics::taxonomy_cache().set("NL", "100101", J(R"([{"localizedAspectName": "Merk"}])")));
    auto* w = open();
    ASSERT_EQ(w->selected_folder(), "PROFILE:p1");
    QTest::qWait(20);  // a new modification time
    Record cfg = settings.read_config();
    cfg["profiles"][0]["name"] = "Jars";
    cfg["profiles"][0]["map_aspect_values"]["Merk"] = "New";
    settings.write_config(cfg);
    w->_reload_if_changed();  // the first change seen rebuilds the tree
    EXPECT_TRUE(node(w, "Jars"));
    EXPECT_EQ(row(w, "Merk")->text(1), "New");

    QTest::qWait(20);
    cfg["profiles"][0]["name"] = "Pots";
    cfg["profiles"][0]["map_aspect_values"]["Merk"] = "Newer";
    settings.write_config(cfg);
    w->_reload_if_changed();  // no target moved: the node keeps its text, the row does not
    // The file now says "Pots", but the tree is left alone when the targets are the same as
    // before, so the old name stays. The row is filled from the new settings in any case.
    EXPECT_TRUE(node(w, "Jars"));
    EXPECT_EQ(row(w, "Merk")->text(1), "Newer");

    QTest::qWait(20);
    cfg["profiles"] = Record::array();
    settings.write_config(cfg);
    w->_reload_if_changed();
    // A and B are still there, but the shown profile is gone, and the window chooses no
    // replacement: the selection and the table are both empty.
    EXPECT_EQ(w->selected_folder(), "");
    EXPECT_EQ(w->aspects_table()->topLevelItemCount(), 0);
}

// ---- the widgets ------------------------------------------------------------------------

TEST_F(SpecificsGui, PrefixFilterNarrowsTheListButNeverTheText) {
    AutoCompleteCombobox box(nullptr, {"Zwart", "zilver", "Blauw", "ZEE"});
    box.show();
    QLineEdit* edit = box.lineEdit();
    QTest::keyClicks(edit, "z");
    EXPECT_EQ(box.shown_values(), (QStringList{"Zwart", "zilver", "ZEE"}));
    EXPECT_EQ(edit->text(), "z");
    // Upper and lower case count as equal in the filter: "zI" keeps "zilver" and drops "Zwart" and
    // "ZEE". The text itself stays as typed, with the cursor at its end, so the list does not
    // complete it under the seller's hands.
    QTest::keyClicks(edit, "I");
    EXPECT_EQ(box.shown_values(), (QStringList{"zilver"}));
    EXPECT_EQ(edit->text(), "zI");
    EXPECT_EQ(edit->cursorPosition(), 2);
    QTest::keyClick(edit, Qt::Key_Left);  // keys that change no text filter too
    EXPECT_EQ(box.shown_values(), (QStringList{"zilver"}));
    edit->clear();
    // clear() changes the text without a key press, and it is the key that runs the filter.
    // Backspace in the empty field changes nothing but brings the full list back.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(box.shown_values(), (QStringList{"Zwart", "zilver", "Blauw", "ZEE"}));
    EXPECT_EQ(box.all_values().size(), 4);
    box.set_all_values({"S", "M"});
    EXPECT_EQ(box.shown_values(), (QStringList{"S", "M"}));

    int commits = 0;
    box.set_on_commit([&] { ++commits; });
    // The field was empty, so the text is "xl", which fits neither "S" nor "M". The list runs
    // empty, yet Enter still commits: the box accepts a value that is not in its list.
    QTest::keyClicks(edit, "xl");
    QTest::keyClick(edit, Qt::Key_Enter);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(box.shown_values(), QStringList{});

    // The last argument makes a box that takes picks and no typing. set_text() matches without
    // regard to case and takes the first full match, so "small" shows as "Small" and not as
    // "smaller".
    AutoCompleteCombobox pick(nullptr, {"Small", "Medium", "smaller"}, false);
    pick.show();
    pick.set_text("small");
    EXPECT_EQ(pick.currentText(), "Small");
    // Even a key without text runs the filter. It goes by the current "Small", so "Medium" drops
    // out while the pick itself stays.
    QTest::keyClick(&pick, Qt::Key_Shift);
    EXPECT_EQ(pick.shown_values(), (QStringList{"Small", "smaller"}));
    EXPECT_EQ(pick.currentText(), "Small");
}

TEST_F(SpecificsGui, OneTooltipAtATime) {
    QWidget host;
    SpecTooltip tip(&host);
    tip.show("one", 100, 100);
    QPointer<QLabel> first = tip.tip();
    tip.show("two", 120, 100);
    ASSERT_TRUE(tip.tip());
    EXPECT_EQ(tip.tip()->text(), "two");
    // The tip sits 12 pixels right of and below the given point: 120 + 12 = 132 and 100 + 12 =
    // 112. The offset keeps it from lying under the mouse pointer.
    EXPECT_EQ(tip.tip()->pos(), QPoint(132, 112));
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) windows += w->objectName() == "qvSpecTooltip" && w->isVisible();
    EXPECT_EQ(windows, 1);
    // The second show() reuses the first label. Had it been replaced and deleted, the QPointer
    // would be null here and differ from tip().
    EXPECT_EQ(first, tip.tip());
}
