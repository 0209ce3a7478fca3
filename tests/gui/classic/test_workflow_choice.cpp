/*
 * Drives the window where the seller picks a workflow, through its real widgets, and reads the
 * outcome back from those widgets and from the settings. Each case writes a configuration, opens
 * the window on it, then ticks, clicks or presses keys. Leaving through "Next" either hands target
 * folders to a continuation or opens the listings manager, and the window then deletes itself;
 * guarded pointers let the cases watch that happen. Saving and handing on can finish after the
 * click, so those checks wait on the event loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "gui/classic/cat_bundle_window.h"
#include "gui/base/dialog_compact.h"
#include "gui/manager/manage_listings_window.h"
#include "classic/bundle_folder.h"
#include "support/fixtures.h"
#include "settings/config.h"
#include "support/gui_helpers.h"

using namespace qv;
using namespace qv::gui;
using qv::test::answer_modal;
using qv::test::settle;

namespace {

// Presses OK on the next message box and hands back its title and text.
void expect_box(QString* title, QString* text) {
    // Must be arranged before the click that opens the box, because the click doesn't return until
    // the box is answered. Both strings have to outlive that answer.
    answer_modal([title, text](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return;
        *title = box->windowTitle();
        *text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
}

// A null category or profile leaves its key out instead of storing an empty value, which is how a
// folder comes to have a profile but no category.
Record mapping(const char* folder, const char* category, const char* profile = nullptr) {
    Record m{{"folder", folder}};
    if (category) m["ebay_category_id"] = category;
    if (profile) m["profile_ref"] = profile;
    return m;
}

class WorkflowChoice : public ::testing::Test {
protected:
    test::TempSettings settings;
    // Declared after the settings and so destroyed before them: whatever goes down with this
    // widget still finds the temporary settings in place.
    QWidget start;  // stands in for the start window

    // The configuration is written before opening because the window takes last_mode and the saved
    // ticks from the settings; only the folder lists are passed as arguments.
    QPointer<CatBundleWin> open(const Record& cfg, std::function<void(const QStringList&)> done = {}) {
        settings.write_config(cfg);
        const auto known = logic::_collect_known_category_rels(cfg);
        return static_cast<CatBundleWin*>(open_workflow_choice(&start, known.head, known.mapped, known.folders,
                                                               std::move(done)));
    }

    Record shop(const char* last_mode = nullptr) const {
        Record cfg = shop_folders();
        if (last_mode) cfg["last_mode"] = last_mode;
        return cfg;
    }

    // Five folders, three of them with a category: Toys/Cars, Toys/Cars/Red and Books. Toys and
    // Loose have only a profile, so they can be ticked but are no targets themselves.
    Record shop_folders() const {
        return Record{{"category_head_folder", "/photos"},
                      {"profiles", Record::array({Record{{"id", "p1"}}})},
                      {"folder_category_mappings",
                       Record::array({mapping("Toys", nullptr, "PROFILE:p1"), mapping("Toys/Cars", "111"),
                                      mapping("Toys/Cars/Red", "112"), mapping("Books", "200"),
                                      mapping("Loose", nullptr, "PROFILE:p1")})}};
    }
};

}  // namespace

TEST_F(WorkflowChoice, ClassicIsDisabledWithoutMappedFolders) {
    // Without folder mappings the saved classic mode can't be honoured, so the window falls back
    // to single.
    QPointer<CatBundleWin> w = open(Record{{"last_mode", " Classic "}});
    EXPECT_FALSE(w->radio_classic->isEnabled());
    EXPECT_EQ(w->mode(), "single");
    EXPECT_TRUE(w->radio_single->isChecked());
    EXPECT_EQ(settings.read_config()["last_mode"], "single");  // written as soon as it opens
    EXPECT_EQ(w->panel_label->text(),
              "This will open Manage listings (Single items). New items use the selected Profile as a default, then "
              "you can adjust each item separately.");
    EXPECT_EQ(w->windowTitle(), "Choose mode - Quorvex v3.0.34");
    delete w;

    // The saved mode is matched regardless of case.
    w = open(Record{{"last_mode", "VARISTACK"}});
    EXPECT_TRUE(w->radio_varistack->isChecked());
    delete w;

    w = open(shop("classic"));
    EXPECT_TRUE(w->radio_classic->isEnabled());
    EXPECT_EQ(w->mode(), "classic");
    delete w;
}

TEST_F(WorkflowChoice, TicksFollowTheSubtreeAndLastTimesChoice) {
    Record cfg = shop("classic");
    // One saved path yields two ticks, since restoring Toys/Cars brings Red below it along.
    cfg["_last_checked_categories"] = Record::array({"Toys/Cars"});
    QPointer<CatBundleWin> w = open(cfg);
    settle(100);
    if (const QString out = qEnvironmentVariable("QV_SCREENSHOT_DIR"); !out.isEmpty())
        w->grab().save(out + "/workflow_choice.png");
    EXPECT_EQ(w->ticked_paths(), (QStringList{"Toys/Cars", "Toys/Cars/Red"}));
    QTreeWidgetItem* toys = w->tree->topLevelItem(2);
    ASSERT_EQ(toys->text(0), "Toys");  // by depth, then case-blind name: Books, Loose, Toys
    EXPECT_EQ(toys->text(1), "[ ]");
    EXPECT_EQ(toys->child(0)->text(1), "[x]");

    w->toggle("Toys");
    EXPECT_EQ(w->ticked_paths(), (QStringList{"Toys", "Toys/Cars", "Toys/Cars/Red"}));
    w->toggle("Toys/Cars/Red");  // unticking a child leaves its parents ticked
    EXPECT_EQ(w->ticked_paths(), (QStringList{"Toys", "Toys/Cars"}));
    w->check_all(false);
    EXPECT_TRUE(w->ticked_paths().isEmpty());
    w->check_all(true);
    EXPECT_EQ(w->ticked_paths().size(), 5);

    // Without a mouse: Space ticks and unticks the current folder.
    w->check_all(false);
    w->show();
    w->tree->setFocus();
    w->tree->setCurrentItem(toys);
    QTest::keyClick(w->tree, Qt::Key_Space);
    EXPECT_EQ(w->ticked_paths(), (QStringList{"Toys", "Toys/Cars", "Toys/Cars/Red"}));
    // Unticking a parent clears its whole subtree, so this one key press removes all three ticks.
    QTest::keyClick(w->tree, Qt::Key_Space);
    EXPECT_TRUE(w->ticked_paths().isEmpty());
    delete w;
}

TEST_F(WorkflowChoice, ClassicWarnsWhenNothingBecomesATarget) {
    QPointer<CatBundleWin> w = open(shop("classic"));
    bool called = false;
    struct Case { QStringList tick; const char* text; };
    const Case cases[] = {
        {{}, "Please select at least one category."},
        {{"Loose"}, "None of the selected folders are mapped to an eBay category."},
    };
    for (const auto& c : cases) {
        // The same window serves both cases, so ticks left by the previous one have to go first.
        w->check_all(false);
        for (const QString& p : c.tick) w->toggle(p);
        QString title, text;
        expect_box(&title, &text);
        w->next_button->click();
        EXPECT_EQ(title, "Select categories");
        EXPECT_EQ(text, c.text);
        EXPECT_FALSE(called);
        EXPECT_FALSE(w.isNull());
        // A refused "Next" must not record its ticks as last time's choice.
        EXPECT_FALSE(settings.read_config().contains("_last_checked_categories"));
    }
    delete w;
}

TEST_F(WorkflowChoice, ClassicHandsTheTargetsOnAndCloses) {
    QStringList got;
    QPointer<QWidget> busy_during_continuation;
    // Declared ahead of the call so that the continuation can capture it; by the time that runs,
    // the pointer has been assigned.
    QPointer<CatBundleWin> w;
    w = open(shop("classic"), [&](const QStringList& targets) {
        got = targets;
        busy_during_continuation = w ? w->busy_window.data() : nullptr;
    });
    start.show();
    w->toggle("Toys");       // not category-mapped itself: the folders below it are the targets
    w->toggle("Books");
    w->next_button->click();
    EXPECT_TRUE(start.isHidden());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !got.isEmpty(); }, 20000));
    settle();
    // Both mapped folders below Toys are targets; the bundle finds Red already
    // inside the link of Cars.
    EXPECT_EQ(got, (QStringList{"Books", "Toys/Cars", "Toys/Cars/Red"}));
    EXPECT_TRUE(w.isNull());
    EXPECT_TRUE(busy_during_continuation.isNull());  // closed after the continuation
    // The ticks are saved as the seller made them, not as targets: four paths including Toys,
    // against the three handed on.
    EXPECT_EQ(settings.read_config()["_last_checked_categories"],
              Record::array({"Books", "Toys", "Toys/Cars", "Toys/Cars/Red"}));
}

TEST_F(WorkflowChoice, ClassicTargetsWithAMappedTopFolder) {
    QStringList got;
    int calls = 0;
    QPointer<CatBundleWin> w =
        open(shop("classic"), [&](const QStringList& t) {
            got = t;
            ++calls;
        });
    // This ticks Red as well, yet only Toys/Cars is handed on: a ticked folder with its own
    // category covers those below it. Toys in the previous case has none, so both folders under it
    // were targets.
    w->toggle("Toys/Cars");
    w->toggle("Books");
    // A double click on "Next" hands the folders on once and leaves no busy window behind.
    w->next_button->click();
    w->next_button->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !got.isEmpty(); }, 20000));
    // Leaves time for a second hand-over to arrive before the calls are counted.
    settle(120);
    EXPECT_EQ(got, (QStringList{"Books", "Toys/Cars"}));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(start.findChildren<QWidget*>("qvBusyWindow").isEmpty());
}

TEST_F(WorkflowChoice, ListingsManagerModesWaitForTheManager) {
    QPointer<CatBundleWin> w = open(shop("beginner"));
    start.show();
    w->next_button->click();
    EXPECT_TRUE(no_restore(&start));
    EXPECT_TRUE(w->isHidden());
    ASSERT_FALSE(w->busy_window.isNull());
    EXPECT_EQ(w->busy_window->windowTitle(), "Opening Manage listings...");
    QPointer<ManageListingsWindow> manager;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // Copied on every poll, because once the choice window has deleted itself it can no longer
        // be asked for its manager.
        if (w) manager = w->manager;
        return w.isNull();
    }, 20000));
    settle();
    ASSERT_FALSE(manager.isNull());
    EXPECT_EQ(manager->mode(), "listings");
    EXPECT_TRUE(manager->isVisible());
    EXPECT_TRUE(no_restore(&start));  // the start window stays hidden until the manager closes
    delete manager;
}

TEST_F(WorkflowChoice, CodingSwitchIsSavedOnceAfterTheClicksSettle) {
    QPointer<CatBundleWin> w = open(shop());
    // Starting from off, three clicks end on. Nothing may be written yet; the wait below then sees
    // the final state.
    w->coding_check->click();
    w->coding_check->click();
    w->coding_check->click();
    EXPECT_FALSE(settings.read_config().contains("title_coding_enabled"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings.read_config()["title_coding_enabled"] == true; }, 20000));

    // A click right before the window goes away is saved all the same.
    w->coding_check->click();
    // Deleting the window has to write the pending click at once, as the next line reads the
    // settings without waiting.
    delete w;
    EXPECT_EQ(settings.read_config()["title_coding_enabled"], false);
}

TEST_F(WorkflowChoice, TicksWithoutAClickAreFollowed) {
    // A screen reader's toggle action and the keyboard tick a box without a
    // click; the window must react exactly as to the mouse.
    auto space_key = [](QAbstractButton* b) { QTest::keyClick(b, Qt::Key_Space); };
    const std::pair<const char*, std::function<void(QAbstractButton*)>> ways[] = {
        {"screen reader", test::screen_reader_toggle}, {"space key", space_key}};
    for (const auto& [way, tick] : ways) {
        SCOPED_TRACE(way);
        // A fresh window per way, starting in single mode, makes the first tick a real change;
        // rewriting the settings also drops the coding value saved by the previous pass.
        QPointer<CatBundleWin> w = open(shop("single"));
        tick(w->radio_classic);
        EXPECT_EQ(w->mode(), "classic");
        // Asks whether the tree would show within the window, so the answer doesn't depend on the
        // window being on screen.
        EXPECT_TRUE(w->tree->isVisibleTo(w));
        EXPECT_EQ(settings.read_config()["last_mode"], "classic");
        tick(w->radio_varistack);
        EXPECT_EQ(w->mode(), "varistack");
        EXPECT_FALSE(w->tree->isVisibleTo(w));
        EXPECT_EQ(settings.read_config()["last_mode"], "varistack");

        tick(w->coding_check);
        EXPECT_TRUE(w->coding_check->isChecked());
        EXPECT_TRUE(QTest::qWaitFor([&] { return settings.read_config()["title_coding_enabled"] == true; }, 20000));
        delete w;
    }
}

// The listings manager switches title coding while this window is open: the
// box shows it, and closing the window writes nothing back over it. A click of
// the seller's own is still what is saved.
TEST_F(WorkflowChoice, TheCodingSwitchFollowsWhatTheManagerSaves) {
    Record cfg = shop();
    cfg["title_coding_enabled"] = false;
    QPointer<CatBundleWin> w = open(cfg);
    ASSERT_TRUE(w);
    ASSERT_FALSE(w->coding_check->isChecked());
    settings::update([](Record& c) { c["title_coding_enabled"] = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->coding_check->isChecked(); }, 5000));
    // No click was made here, so closing has nothing to save. Writing back the value from opening
    // would turn the setting off again.
    delete w.data();
    test::settle(200);
    EXPECT_EQ(settings.read_config()["title_coding_enabled"], true);

    QPointer<CatBundleWin> again = open(settings.read_config());
    again->coding_check->click();  // off, by the seller
    // Changes another key while the click may still be unsaved. Following that change must not put
    // the box back to the stored on, nor lose the seller's off.
    settings::update([](Record& c) { c["last_mode"] = "single"; });
    test::settle(300);
    EXPECT_EQ(settings.read_config()["title_coding_enabled"], false);
    EXPECT_FALSE(again->coding_check->isChecked());
    delete again.data();
}
