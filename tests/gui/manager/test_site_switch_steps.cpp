// The target site switch and the window's category row are steps of the
// bucket like any other: one step of undo each, which Ctrl+Z takes back
// whole and Ctrl+Y gives again, in every mode. No step of one site is ever
// written into rows shown on another, and what a switch cannot carry to the
// other site is kept for the way back.

#include <gtest/gtest.h>

#include <QMenu>
#include <QTimer>
#include <string>
#include <vector>

#include "every_step.h"
#include "gui/manager/draft_category.h"
#include "gui/manager/profiles_part.h"

using namespace qv;
using namespace qv::gui;
using qv::test::BoxAnswerer;

namespace every_step_undoes {

namespace {


// The row's category as the rows posted for the window say it ("" when none was posted for it).
std::string posted_category(const Record& rows, const char* title) {
    for (const Record& r : rows)
        if (text_at(r, "title") == title) return text_at(r, "category_id").toStdString();
    return {};
}

}  // namespace

class SiteSwitchSteps : public EveryStepUndoes {
protected:
    static void switch_site(ManageListingsWindow& w, const char* site) {
        BoxAnswerer boxes;
        w.profiles()._set_target_site(site);
        settle(w);
    }
    std::string stored_site() { return text_at(settings.read_config(), "site").toStdString(); }
};

// Rows a, b and c on NL, the price 20 typed on b and (Single items) the
// category 100202 picked for b, or (every mode) row a removed; then the
// switch to DE. The undo history grows by one; Ctrl+Z gives back the
// bucket, the window and the stored site exactly as they were on NL, and
// what is then published is NL's; Ctrl+Y gives DE again, and the next Ctrl+Z
// after it takes back the step before the switch, on NL.
TEST_F(SiteSwitchSteps, ASiteSwitchIsOneStepThatCtrlZTakesBackWhole) {
    for (const char* mode : kModes) {
        for (const bool removed : {false, true}) {
            SCOPED_TRACE(testing::Message() << mode << (removed ? ", row a removed" : ", b's price and category"));
            test::write_settings_over(settings, Record::parse(test::kProfiles));
            BoxAnswerer boxes;
            const auto opened = window_with(mode, {"a", "b", "c"});
            ManageListingsWindow& w = *opened->w;
            w.cells().clear_edit_history();
            const Shot untouched = shot(w);
            if (removed) {
                w.bucket().select_keys({"a"});
                w.bucket()._remove_selected_from_draft();
            } else {
                ASSERT_TRUE(w.cells().edits().commit("b", "price", "20", {}));
                if (std::string(mode) == "single") category_picker(w, "b", "jurken");
            }
            settle(w);
            const size_t steps_before = w.st.steps.undo().size();
            const Shot on_nl = shot(w);
            switch_site(w, "DE");
            ASSERT_EQ(w.st._site_code, "DE");
            EXPECT_EQ(w.st.steps.undo().size(), steps_before + 1) << "the switch is one step";
            const Shot on_de = shot(w);
            EXPECT_NE(differences(on_de, on_nl), "");
            if (std::string(mode) == "single" && !removed)
                EXPECT_EQ(text_at(*item(w, "b"), "category_display"), "MISSING category for DE");

            ctrl(w, Qt::Key_Z);
            EXPECT_EQ(differences(shot(w), on_nl), "") << "Ctrl+Z gives back everything as it was on NL";
            EXPECT_EQ(stored_site(), "NL") << "and the window opens on NL again";
            EXPECT_EQ(w._lbl_site_badge->text(), "eBay  NL");
            if (std::string(mode) == "single") {
                const Record rows = publish(w);
                EXPECT_EQ(text_at(server().drafts().back()["body"], "site"), "NL");
                EXPECT_EQ(posted_category(rows, "b"), removed ? "100101" : "100202");
                EXPECT_EQ(differences(shot(w), on_nl), "") << "publishing changes nothing";
            }
            ctrl(w, Qt::Key_Y);
            EXPECT_EQ(differences(shot(w), on_de), "") << "Ctrl+Y gives DE again";
            EXPECT_EQ(stored_site(), "DE");
            // Back past the switch: each step before it is taken back on NL.
            while (!w.st.steps.undo().empty()) ctrl(w, Qt::Key_Z);
            EXPECT_EQ(differences(shot(w), untouched), "");
        }
    }
}

// The site switched back by the seller gives every row what it held there:
// b's own store category, its condition and the specifics saved in the
// one-item form survive NL -> DE -> NL, and are what is posted.
TEST_F(SiteSwitchSteps, TheWayBackGivesEachRowWhatItHeldOnThatSite) {
    BoxAnswerer boxes;
    const auto opened = window_with("single", {"a", "b", "c"});
    ManageListingsWindow& w = *opened->w;
    store_picker(w, "b");
    ASSERT_FALSE(text_at(*item(w, "b"), "store_category_id").isEmpty());
    ASSERT_TRUE(w.cells().edits().commit("b", "condition", "New", {}));
    specifics_form(w, "b", "Acme");
    settle(w);
    const Shot on_nl = shot(w);
    switch_site(w, "DE");
    EXPECT_EQ(text_at(*item(w, "b"), "store_category_id"), "");
    switch_site(w, "NL");
    // (The window's own default profile for new rows starts over with each switch.)
    EXPECT_EQ(shot(w).items, on_nl.items) << differences(shot(w), on_nl) << "every row as it was on NL";
    const Record rows = publish(w);
    for (const Record& r : rows)
        if (text_at(r, "title") == "b")
            EXPECT_EQ(text_at(r, "store_category_id"), text_at(on_nl.items[1], "store_category_id"));
    // Two steps, each taken back whole.
    ctrl(w, Qt::Key_Z);
    EXPECT_EQ(w.st._site_code, "DE");
    ctrl(w, Qt::Key_Z);
    EXPECT_EQ(differences(shot(w), on_nl), "");
}

// A site switch saved in another window is followed here as a step too: one
// Ctrl+Z takes this window back to the site it was on, and no earlier step
// is taken back on the other site.
TEST_F(SiteSwitchSteps, ASwitchSavedElsewhereIsAStepHereToo) {
    BoxAnswerer boxes;
    const auto opened = window_with("single", {"a", "b", "c"});
    ManageListingsWindow& w = *opened->w;
    category_picker(w, "b", "jurken");
    const Shot on_nl = shot(w);
    Record cfg = settings.read_config();
    cfg["site"] = "DE";
    settings.write_config(cfg);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.st._site_code == "DE"; }, test::kWait));
    settle(w);
    ctrl(w, Qt::Key_Z);
    EXPECT_EQ(differences(shot(w), on_nl), "");
    EXPECT_EQ(stored_site(), "NL");
}

// Undo of a switch whose site cannot be saved moves nothing, and says why.
TEST_F(SiteSwitchSteps, AnUndoWhoseSiteCannotBeSavedMovesNothing) {
    BoxAnswerer boxes;
    const auto opened = window_with("single", {"a", "b", "c"});
    ManageListingsWindow& w = *opened->w;
    switch_site(w, "DE");
    const Shot on_de = shot(w);
    utils::set_file_ops(test::failing_writes(std::errc::no_space_on_device));
    ctrl(w, Qt::Key_Z);
    utils::reset_file_ops();
    EXPECT_EQ(differences(shot(w), on_de), "");
    EXPECT_EQ(w.bucket()._bulk_img_lbl->text(), "Nothing was undone: the window could not be switched to eBay NL.");
    bool told = false;
    for (const auto& b : boxes.seen) told = told || b.title == "Settings not saved";
    EXPECT_TRUE(told);
    ctrl(w, Qt::Key_Z);
    EXPECT_EQ(w.st._site_code, "NL") << "once it can be saved, Ctrl+Z goes back";
}

// Collections and Multi-variations: a category picked in the window's
// category row is one step. The price typed before it stays when Ctrl+Z
// takes the pick back (with what it gave the rows), and goes with the next.
TEST_F(SiteSwitchSteps, TheWindowsCategoryRowIsOneStep) {
    for (const char* mode : {"listings", "varistack"}) {
        SCOPED_TRACE(mode);
        test::write_settings_over(settings, Record::parse(test::kProfiles));
        BoxAnswerer boxes;
        const auto opened = window_with(mode, {"a", "b", "c"});
        ManageListingsWindow& w = *opened->w;
        w.cells().clear_edit_history();
        const Shot untyped = shot(w);
        ASSERT_TRUE(w.cells().edits().commit("b", "price", "20", {}));
        settle(w);
        const size_t steps_before = w.st.steps.undo().size();
        const Shot typed = shot(w);
        QTimer::singleShot(0, [] { pick_category("jurken"); });
        if (std::string(mode) == "listings") w.profiles()._pick_category_for_profile();
        else w.category()._pick_category_for_draft();
        ASSERT_TRUE(QTest::qWaitFor([] { return !shown_window("Search eBay categories"); }, test::kWait));
        settle(w);
        ASSERT_EQ(w.st.draft_category_id.get(), "100202");
        EXPECT_EQ(w.st.steps.undo().size(), steps_before + 1) << "the pick is one step";
        const Shot picked = shot(w);
        ctrl(w, Qt::Key_Z);
        EXPECT_EQ(differences(shot(w), typed), "") << "Ctrl+Z takes back the pick, the price stays";
        ctrl(w, Qt::Key_Y);
        EXPECT_EQ(differences(shot(w), picked), "");
        ctrl(w, Qt::Key_Z);
        ctrl(w, Qt::Key_Z);
        EXPECT_EQ(differences(shot(w), untyped), "");
    }
}

}  // namespace every_step_undoes
