// Every step the seller takes in the bucket is one step of undo, in every
// mode it exists in: Ctrl+Z gives back exactly the bucket and the window as
// they stood before it (category, store category, profile, condition,
// specifics and their locks, absence included) and Ctrl+Y the step again;
// what an assistant chooses is written with its Apply, and closing it
// without Apply leaves everything as it was. A late answer lands only on a
// row that still holds what it was asked for, and a step whose settings
// write is refused leaves the window and the rows as they were and says so.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/bucket_write.h"
#include "every_step.h"

using namespace qv;
using namespace qv::gui;
using qv::test::BoxAnswerer;

namespace every_step_undoes {

struct Step {
    const char* name;
    std::set<std::string> modes;
    std::function<void(ManageListingsWindow&)> before;  // what the seller did before it (nothing undone yet)
    std::function<void(ManageListingsWindow&)> act;
    bool changes = true;
};

// Rows a, b and c, the price 42 typed on row b, then the step: the undo
// history grows by one, Ctrl+Z gives back exactly what stood before it (the
// price stays 42), Ctrl+Y the step, and the next Ctrl+Z after that takes
// the price back. A step that writes nothing leaves everything alone.
TEST_F(EveryStepUndoes, EachStepIsOneStepOfUndoInEveryMode) {
    using W = ManageListingsWindow;
    const std::vector<Step> steps = {
        {"the row's category picker", {"single"}, {},
         [](W& w) { category_picker(w, "b", "trui"); }},
        {"the row's category picker after another profile was chosen", {"single"},
         [](W& w) {
             w.bucket().select_row("b");
             w.profiles()._apply_profile_from_popup("b", item(w, "b"), "truien", "Truien");
             settle(w);
         },
         [](W& w) { category_picker(w, "b", "jassen"); }},
        {"the row's category picker over specifics saved in the one-item form", {"single"},
         [](W& w) { specifics_form(w, "b", "Acme"); },
         [](W& w) { category_picker(w, "b", "trui"); }},
        {"the store-category picker", {"single"}, {}, [](W& w) { store_picker(w, "b"); }},
        {"Save in the one-item specifics form", {"single"}, {}, [](W& w) { specifics_form(w, "b", "Acme"); }},
        {"\"Use category & specifics in profile\"", {"single", "listings"},
         [](W& w) { w.bucket().select_row("b"); },
         [](W& w) { use_bike_in_profile(w); }},
        {"the Item Assistant's category choice with Apply & close", {"single", "listings", "varistack"}, {},
         [](W& w) { assistant(w, "b", "100102", "Kleding en schoenen > Heren > Truien en vesten", true); }},
        {"the Item Assistant's category choice, then closed", {"single", "listings", "varistack"}, {},
         [](W& w) { assistant(w, "b", "100102", "Kleding en schoenen > Heren > Truien en vesten", false); },
         false},
        {"the profile choice", {"listings", "varistack"}, {}, [](W& w) { choose_profile(w, "Truien"); }},
        {"\"Set as main item\"", {"varistack"}, {},
         [](W& w) {
             w.bucket().set_as_main(manager::PressedRows::of({{"c", item(w, "c")}}));
             settle(w);
         }},
        {"\"Revise this listing\"", {"single", "listings"}, {},
         [](W& w) {
             BoxAnswerer boxes;
             test::select_online_row(w, kBike);
             w.imports()._revise_selected_listing();
             ASSERT_TRUE(QTest::qWaitFor([&] { return !w.imports().fetching_listing(); }, test::kWait));
             settle(w);
         }},
        {"the profile column's popup after \"Use category & specifics in profile\"", {"single"},
         [](W& w) {
             w.bucket().select_row("b");
             use_bike_in_profile(w);
         },
         [](W& w) {
             w.bucket().select_row("b");
             w.profiles()._apply_profile_from_popup("b", item(w, "b"), "truien", "Truien");
             settle(w);
         }},
        {"the listing-settings popup \"none\" on a row whose profile links its settings", {"single"}, {},
         [](W& w) {
             w.bucket().select_row("b");
             w.profiles()._apply_settings_from_popup("b", item(w, "b"), "", "");
             settle(w);
         },
         false},
        {"the card's profile menu", {"single"}, {},
         [](W& w) {
             OnPopup answer([](QMenu* m) {
                 for (QAction* a : m->actions())
                     if (a->text().contains("Truien")) a->trigger();
                 m->close();
             });
             w.profiles()._open_single_item_profile_picker(item(w, "b"), 10, 10);
             settle(w);
         }},
    };
    for (const Step& s : steps) {
        for (const char* mode : {"single", "listings", "varistack"}) {
            if (!s.modes.count(mode)) continue;
            SCOPED_TRACE(testing::Message() << s.name << " in " << mode);
            test::write_settings_over(settings, Record::parse(test::kProfiles));
            BoxAnswerer boxes;
            const auto opened = window_with(mode, {"a", "b", "c"});
            W& w = *opened->w;
            const Shot untyped = shot(w);
            ASSERT_TRUE(w.cells().edits().commit("b", "price", "42", {}));
            settle(w);
            if (s.before) s.before(w);
            const size_t undo_before = w.st.steps.undo().size();
            const Shot before = shot(w);
            s.act(w);
            if (HasFatalFailure()) return;
            const Shot after = shot(w);
            if (!s.changes) {
                EXPECT_EQ(w.st.steps.undo().size(), undo_before) << "no step";
                EXPECT_EQ(differences(after, before), "");
                continue;
            }
            EXPECT_NE(differences(after, before), "") << "the step changed nothing";
            EXPECT_EQ(w.st.steps.undo().size(), undo_before + 1) << "one step";
            ctrl(w, Qt::Key_Z);
            EXPECT_EQ(differences(shot(w), before), "") << "Ctrl+Z gives back what stood before the step";
            ctrl(w, Qt::Key_Y);
            EXPECT_EQ(differences(shot(w), after), "") << "Ctrl+Y gives the step again";
            ctrl(w, Qt::Key_Z);
            EXPECT_EQ(differences(shot(w), before), "");
            if (!s.before) {
                ctrl(w, Qt::Key_Z);
                EXPECT_EQ(differences(shot(w), untyped), "") << "the next Ctrl+Z takes the typed price back";
            }
        }
    }
}

// Multi-variations: the listing's Merk typed, then the profile chosen, which
// keeps the typed Merk in the profile. Ctrl+Z twice gives back the rows and
// the listing as they were before the Merk was typed: the profile's new
// value is no reason to write the rows again.
TEST_F(EveryStepUndoes, UndoPastAProfileChoiceThatKeptTheListingsSpecificsGivesBackTheRows) {
    BoxAnswerer boxes;
    const auto opened = window_with("varistack", {"a", "b", "c"});
    ManageListingsWindow& w = *opened->w;
    const Shot untyped = shot(w);
    ASSERT_TRUE(w.cells().edits().commit(w.st._draft_main_key, "C:Merk", "Adidas", {}));
    settle(w);
    const Shot typed = shot(w);
    const Record cfg_before = settings.read_config();
    choose_profile(w, "Jassen");
    ASSERT_NE(settings.read_config(), cfg_before) << "the choice kept the listing's specifics in the profile";
    ctrl(w, Qt::Key_Z);
    EXPECT_EQ(differences(shot(w), typed), "");
    ctrl(w, Qt::Key_Z);
    EXPECT_EQ(differences(shot(w), untyped), "") << "the rows as they were before the Merk was typed";
}

// Single items, row b (profile Jassen, "Used"): category 500100 chosen while
// its condition options are on their way, then category 100102 and "New"
// set on the row. When 500100's options land they find a row that no longer
// holds that category: the row keeps "New" with its lock, and "New" is posted.
TEST_F(EveryStepUndoes, ALateConditionAnswerLandsOnlyWhereTheRowStillHoldsItsCategory) {
    for (const bool at_once : {false, true}) {
        SCOPED_TRACE(at_once ? "answered at once" : "answered late");
        BoxAnswerer boxes;
        const auto opened = window_with("single", {"a", "b", "c"});
        ManageListingsWindow& w = *opened->w;
        // The options of 100102 are known; those of 500100 wait at the stand-in.
        bool known = false;
        w.category_data().load_condition_options("NL", "100102", [&](const auto&) { known = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return known; }, test::kWait));
        if (!at_once) server().fault("/web/conditions", "hold");
        category_picker(w, "b", "romans", at_once);
        ASSERT_EQ(text_at(*item(w, "b"), "category_id"), "500100");
        if (!at_once) ASSERT_TRUE(QTest::qWaitFor([&] { return server().held() == 1; }, test::kWait));
        category_picker(w, "b", "truien", at_once);
        ASSERT_EQ(text_at(*item(w, "b"), "category_id"), "100102");
        ASSERT_TRUE(w.cells().edits().commit("b", "condition", "New", {}));
        if (!at_once) server().release_held();
        settle(w);
        w.profiles()._apply_profile_to_draft_items(test::saved_elsewhere(w.cells().door()));
        settle(w);
        EXPECT_EQ(text_at(*item(w, "b"), "condition_label"), "New");
        EXPECT_EQ(text_at(*item(w, "b"), "condition_id"), "1000");
        EXPECT_TRUE(is_truthy(item(w, "b")->value("_condition_locked", Record())));
        const Record rows = publish(w);
        bool posted = false;
        for (const Record& r : rows)
            if (text_at(r, "title") == "b") {
                posted = true;
                EXPECT_EQ(text_at(r, "condition_id"), "1000");
            }
        EXPECT_TRUE(posted);
    }
}

// "Use category & specifics in profile" with the settings save refused (a
// folder where the lock file goes, a full disk): the window keeps its
// profile and category, no row changes, there is no step to take back, and
// the seller reads what was not done besides why the settings were not saved.
TEST_F(EveryStepUndoes, AnImportWhoseProfileCannotBeSavedLeavesEverythingAsItWas) {
    struct Obstacle {
        const char* name;
        std::function<void(test::TempSettings&)> put, remove;
    };
    const Obstacle obstacles[] = {
        {"a folder in place of config.json.lock",
         [](auto& s) {
             QFile::remove(test::settings_lock_path(s));
             ASSERT_TRUE(QDir().mkpath(test::settings_lock_path(s)));
         },
         [](auto& s) { ASSERT_TRUE(QDir(test::settings_lock_path(s)).removeRecursively()); }},
        {"a full disk", [](auto&) { utils::set_file_ops(test::failing_writes(std::errc::no_space_on_device)); },
         [](auto&) { utils::reset_file_ops(); }},
    };
    for (const Obstacle& o : obstacles) {
        for (const char* mode : {"single", "listings"}) {
            SCOPED_TRACE(testing::Message() << o.name << " in " << mode);
            BoxAnswerer boxes;
            const auto opened = window_with(mode, {"a", "b", "c"});
            ManageListingsWindow& w = *opened->w;
            w.bucket().select_row("b");
            const size_t undo_before = w.st.steps.undo().size();
            const Shot before = shot(w);
            const QString label = w.st.var_profile_choice.get();
            o.put(settings);
            use_bike_in_profile(w);
            o.remove(settings);
            EXPECT_EQ(differences(shot(w), before), "");
            EXPECT_EQ(w.st.var_profile_choice.get(), label);
            EXPECT_EQ(w.st.steps.undo().size(), undo_before);
            bool told = false, why = false;
            for (const auto& b : boxes.seen) {
                told = told || (b.title == "Import" && b.text.contains("not"));
                why = why || b.title == "Settings not saved";
            }
            EXPECT_TRUE(told) << "what was not done";
            EXPECT_TRUE(why) << "why";
            // Once the obstacle is gone the import lands.
            use_bike_in_profile(w);
            if (std::string(mode) == "single") EXPECT_EQ(text_at(*item(w, "b"), "category_id"), "400000");
            else EXPECT_EQ(w.st.draft_category_id.get(), "400000");
        }
    }
}

// After the import the row shows its category with its path, and takes
// the listing's condition, which is what is posted.
TEST_F(EveryStepUndoes, TheImportedCategoryShowsItsPathAndTheListingsCondition) {
    for (const char* mode : {"single", "listings"}) {
        SCOPED_TRACE(mode);
        BoxAnswerer boxes;
        const auto opened = window_with(mode, {"a", "b", "c"});
        ManageListingsWindow& w = *opened->w;
        bool read = false;
        w.category_data().load_category_list("NL", true, [&](auto) { read = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return read; }, test::kWait));
        w.bucket().select_row("b");
        use_bike_in_profile(w);
        w.bucket()._refresh_draft_tree();
        const QString shown = w.bucket().cell_text("b", std::string(mode) == "single" ? "category" : "title");
        if (std::string(mode) == "single") EXPECT_EQ(shown.toStdString(), "400000 - Huis en inrichting");
        else EXPECT_EQ(w.st.draft_category_display.get().toStdString(), "400000 - Huis en inrichting");
        EXPECT_EQ(text_at(*item(w, "b"), "condition_id"), "3000");
        const Record rows = publish(w);
        for (const Record& r : rows)
            if (text_at(r, "title") == "b") EXPECT_EQ(text_at(r, "condition_id"), "3000");
    }
}

// In Single items, Ctrl+Z of an assistant's Apply gives back the row's
// status too: what the assistant's analysis found is written with the Apply.
TEST_F(EveryStepUndoes, UndoOfAnAssistantsApplyGivesBackTheRowsStatus) {
    BoxAnswerer boxes;
    Record cfg = settings.read_config();
    cfg["item_assistant_ai_enabled"] = true;
    settings.write_config(cfg);
    const auto opened = window_with("single", {"a", "b", "c"});
    ManageListingsWindow& w = *opened->w;
    w.bucket()._refresh_draft_tree();
    const QString status_before = w.bucket().cell_text("b", "status");
    const Shot before = shot(w);
    w.ai()._open_desc_popup(item(w, "b"));
    QPointer<ItemAssistant> popup = qobject_cast<ItemAssistant*>(w.ai().item_assistant());
    ASSERT_TRUE(popup);
    popup->note_box()->setPlainText("Wollen herenjas, maat L");
    popup->_run_ai();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup && popup->ai_status()->text().startsWith("Ready"); }, test::kWait));
    popup->_apply();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, test::kWait));
    settle(w);
    w.bucket()._refresh_draft_tree();
    EXPECT_NE(w.bucket().cell_text("b", "status"), status_before);
    ctrl(w, Qt::Key_Z);
    EXPECT_EQ(differences(shot(w), before), "");
    EXPECT_EQ(w.bucket().cell_text("b", "status"), status_before);
}

}  // namespace every_step_undoes

namespace every_step_undoes {

// Collections: "Revise this listing" brings the listing's specifics as
// columns; Ctrl+Z takes the row back and its columns with it, Ctrl+Y gives
// both again.
TEST_F(EveryStepUndoes, ARevisedRowTakenBackTakesItsColumnsWithIt) {
    BoxAnswerer boxes;
    const auto opened = window_with("listings", {"a", "b", "c"});
    ManageListingsWindow& w = *opened->w;
    const QStringList before = w.bucket().column_ids();
    const Record keys_before = w.st._spec_col_id_to_key;
    // A listing whose specifics name aspects of the window's category (Kleur, Materiaal, Land van herkomst).
    test::select_online_row(w, {{"item_id", "110000000006"}, {"site", "NL"}, {"title", "Vaas"}});
    w.imports()._revise_selected_listing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.imports().fetching_listing(); }, test::kWait));
    settle(w);
    const QStringList revised = w.bucket().column_ids();
    const Record keys_revised = w.st._spec_col_id_to_key;
    ASSERT_NE(keys_revised, keys_before) << "the listing brings columns of its own";
    ctrl(w, Qt::Key_Z);
    EXPECT_EQ(w.st._spec_col_id_to_key, keys_before);
    EXPECT_EQ(w.bucket().column_ids(), before);
    ctrl(w, Qt::Key_Y);
    EXPECT_EQ(w.st._spec_col_id_to_key, keys_revised);
    EXPECT_EQ(w.bucket().column_ids(), revised);
}

// A category set in the Item Assistant is written with Apply & close only:
// closed without it, the row and the window stay as they were and the
// seller reads that the category was not applied.
TEST_F(EveryStepUndoes, ACategorySetInTheItemAssistantAndClosedIsToldNotApplied) {
    for (const char* mode : {"single", "listings", "varistack"}) {
        SCOPED_TRACE(mode);
        BoxAnswerer boxes;
        const auto opened = window_with(mode, {"a", "b", "c"});
        ManageListingsWindow& w = *opened->w;
        const Shot before = shot(w);
        assistant(w, "b", "100102", "Kleding en schoenen > Heren > Truien en vesten", false);
        EXPECT_EQ(differences(shot(w), before), "");
        EXPECT_EQ(w.bucket()._bulk_img_lbl->text(),
                  "The category \"100102 - Kleding en schoenen > Heren > Truien en vesten\" was not applied: the Item "
                  "Assistant was closed without Apply & close.");
    }
}

}  // namespace every_step_undoes
