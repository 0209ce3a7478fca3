// The bucket keeps nothing beside its history: each case below is a way in
// which state kept outside the steps once brought back what the seller took
// back, or posted what the rows did not show. Each runs as the seller takes
// it (site switches, pickers, another running copy saving, Ctrl+Z and
// Ctrl+Y, imports and late answers) and checks what the rows show against
// what the stand-in receives when they are published.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QTimer>
#include <functional>
#include <string>

#include "every_step.h"
#include "gui/ai/item_assistant.h"
#include "gui/manager/ai_part.h"
#include "gui/manager/draft_category.h"
#include "gui/manager/preview_pane.h"
#include "gui/manager/settings_follower.h"
#include "support/other_copy.h"

using namespace qv;
using namespace qv::gui;
using qv::test::BoxAnswerer;

namespace every_step_undoes {

namespace {

// Two profiles with a category on NL and on DE each; listing settings
// without a store category, so a row's store category is the seller's.
constexpr const char* kSites = R"({
    "site": "NL", "item_assistant_ai_enabled": false,
    "listing_settings_profiles": [
        {"id": "ls1", "name": "Shop", "shipping_profile": "S-1", "location": "Delft", "vat_percent": 21}],
    "profiles": [
        {"id": "jassen", "name": "Jassen", "site": "NL", "title_text": "", "position": "before",
         "category_ids": {"NL": {"id": "100101", "name": "Jassen", "path": "Heren > Jassen"},
                          "DE": {"id": "710101", "name": "Jacken", "path": "Herren > Jacken & Mäntel"}},
         "condition_code": "3000", "condition_label": "Used", "map_aspect_values": {},
         "listing_settings_profile_id": "ls1"},
        {"id": "truien", "name": "Truien", "site": "NL", "title_text": "", "position": "before",
         "category_ids": {"NL": {"id": "100102", "name": "Truien", "path": "Heren > Truien en vesten"},
                          "DE": {"id": "710201", "name": "Kleider", "path": "Damen > Kleider"}},
         "condition_code": "1000", "condition_label": "New", "map_aspect_values": {},
         "listing_settings_profile_id": "ls1"}]
})";

// A field of the row posted for `title` ("" when none was posted for it).
std::string posted(const Record& rows, const char* title, const char* field) {
    // Rows are matched on the posted title, not on the key, so a case that renames a row or lets a
    // title be filled in must pass the title as it then stands. With two rows of one title the
    // first wins.
    for (const Record& r : rows)
        if (text_at(r, "title") == title) return text_at(r, field).toStdString();
    return {};
}

std::string shown(const ManageListingsWindow& w, const char* key, const char* field) {
    // A lost row reads "(gone)" and not "", so a case that expects an empty field fails when the
    // row itself has disappeared.
    const manager::ItemView it = w.st._draft_items.find(key);
    return it ? text_at(*it, field).toStdString() : std::string("(gone)");
}

}  // namespace

// Steps shared by the cases. Those that change the window end in settle(), so what a case reads
// next is the state after the change and its follow-up work, not a moment halfway.
class BucketDocumentCases : public HeldAnswers {
protected:
    static void switch_site(ManageListingsWindow& w, const char* site) {
        // Lives until the function returns, so it covers boxes raised by the switch itself and by
        // the settling after it.
        BoxAnswerer boxes;
        w.profiles()._set_target_site(site);
        settle(w);
    }
    // Another running copy saves `value` at `pointer` of the settings; the window follows it.
    static void other_copy_saves(ManageListingsWindow& w, const char* pointer, const Record& value) {
        // A failed ASSERT leaves only this helper, not the case that called it. The case runs on,
        // and the loop in the test body stops at HasFatalFailure() afterwards.
        ASSERT_TRUE(test::other_copy_sets(pointer, value));
        // The window hears of it from the file's watch, or reads it at its next use.
        w.follower().follow_now();
        settle(w);
    }
    // Hands back a window with rows a, b and c under the given profile, on NL. The caller must
    // hold on to the result for as long as it uses the window.
    std::unique_ptr<test::Started> open(const char* mode, const char* profile = "jassen") {
        // Written before the window is made, so it starts from these profiles and from NL,
        // whatever an earlier case saved.
        test::write_settings_over(settings, Record::parse(kSites));
        auto opened = window_with(mode, {"a", "b", "c"});
        if (std::string(profile) != "jassen") choose_profile(*opened->w, profile);
        // Opening and choosing a profile may leave steps of their own. With the history emptied
        // here, each Ctrl+Z of a case takes back something that case did, which the cases that
        // count their undos rely on.
        opened->w->cells().clear_edit_history();
        settle(*opened->w);
        return opened;
    }
    // The category picker opened on `key`; `meanwhile` runs while it is up, then `query`'s first answer is picked.
    static void category_picker_across(ManageListingsWindow& w, const char* key, const QString& query,
                                       const std::function<void()>& meanwhile) {
        w.bucket().select_row(key);
        // The call returns with the picker still to come up, hence the wait below. Only once it is
        // visible does `meanwhile` run, so the change truly falls between opening the picker and
        // picking in it.
        w.profiles()._pick_category_for_single_item(item(w, key));
        ASSERT_TRUE(QTest::qWaitFor([] { return shown_window("Search eBay categories") != nullptr; }, test::kWait));
        meanwhile();
        pick_category(query);
        settle(w);
    }
    QString status(ManageListingsWindow& w) { return w.bucket()._bulk_img_lbl->text(); }
    static std::string profile_box(ManageListingsWindow& w) {
        // Reads the text the seller sees in the box, not the profile id in the state, so a box
        // left behind by its state shows up as a difference.
        return w.findChild<QComboBox*>("qvProfileCombo")->currentText().toStdString();
    }
    // The Item Assistant's "Generate listing" on `key`, its window closed
    // while the answer is on its way; `meanwhile` runs before it arrives.
    void late_ai_answer(ManageListingsWindow& w, const char* key, const std::function<void()>& meanwhile) {
        // The assistant's AI is off in kSites, so it is switched on through the settings for this
        // one question.
        Record cfg = settings.read_config();
        cfg["item_assistant_ai_enabled"] = true;
        settings.write_config(cfg);
        settle(w);
        // Set before the question is asked, otherwise the answer could arrive at once and nothing
        // would be late.
        server().fault("/web/ai/analyze_description", "hold");
        w.ai()._open_desc_popup(item(w, key));
        // A QPointer turns null when the window is deleted, which is how the wait after close()
        // knows that it is really gone.
        QPointer<ItemAssistant> popup = qobject_cast<ItemAssistant*>(w.ai().item_assistant());
        ASSERT_TRUE(popup);
        settle(w);
        popup->note_box()->setPlainText("Wollen herenjas, maat L");
        popup->_run_ai();
        ASSERT_TRUE(QTest::qWaitFor([&] { return server().held() == 1; }, test::kWait));
        popup->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, test::kWait));
        // Off again while the answer is still held: the answer must find its row without the
        // assistant's window and with the setting off, as the cases that expect "ai_result" show.
        w.ai()._set_item_assistant_ai_enabled(false);
        meanwhile();
        // Only now does the answer travel on, so it meets the row as `meanwhile` left it.
        server().release_held();
        settle(w);
    }
    QString write_csv(const char* name, const QByteArray& text) {
        const QString path = drafts.filePath(name);
        QFile f(path);
        // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot stand
        // in a function that returns a QString.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        // The QFile closes as it leaves scope, so the text is written out in full before the
        // caller imports the path.
        return path;
    }
};

// Each case: the mode, what the seller does, and what must hold of what
// the rows show and what is posted for them.
struct DocumentCase {
    // Name and mode together identify a failure, since one name can run in both modes, as the CSV
    // case does.
    const char* name;
    const char* mode;
    // `told`: the boxes the case's window showed.
    std::function<void(ManageListingsWindow&, BoxAnswerer& told)> run;
};

// Runs the table below, each case in a window of its own. Most compare three things: what the row
// shows, what is posted for it, and the literal value both should have, as two equal but wrong
// values would pass the first comparison alone.
TEST_F(BucketDocumentCases, NothingKeptBesideTheHistoryComesBackOrIsPosted) {
    // A CSV row without a condition, imported under Truien (New, 1000).
    const auto csv_row = [this](ManageListingsWindow& w, BoxAnswerer&) {
        // Chosen before the import, so the row comes in under Truien. Its New (1000) differs from
        // the Used (3000) of Jassen, which open() leaves chosen, so a condition taken from the
        // wrong profile is noticed.
        choose_profile(w, "Truien");
        w.imports().load_draft_from(write_csv("in.csv", "Title,SKU,Quantity,Price\nTrui blauw,T1,1,20\n"));
        settle(w);
        ASSERT_EQ(w.st._draft_items.size(), 1u);
        // The import gives the row its key, so it is read back from the only row there is.
        const std::string key = manager::draft_key(*w.st._draft_items.front()).toStdString();
        const std::string condition = shown(w, key.c_str(), "condition_id");
        EXPECT_EQ(posted(publish(w), "Trui blauw", "condition_id"), condition);
        EXPECT_EQ(condition, "1000");
        EXPECT_EQ(shown(w, key.c_str(), "condition_label"), "New");
    };
    const DocumentCase cases[] = {
        {"a store category undone does not come back on the way back to a site", "single",
         [this](ManageListingsWindow& w, BoxAnswerer&) {
             switch_site(w, "DE");
             switch_site(w, "NL");
             store_picker(w, "b");
             ASSERT_NE(shown(w, "b", "store_category_id"), "");
             switch_site(w, "DE");
             // The history holds four steps: to DE, to NL, the store category, to DE. Three undos
             // take back the last switch (NL), the pick (none) and the way back (DE), so the
             // window stands on DE with the pick undone.
             for (int i = 0; i < 3; ++i) ctrl(w, Qt::Key_Z);
             ASSERT_EQ(w.st._site_code, "DE");
             // A new switch, not Ctrl+Y: the row must be built from what the history now says, and
             // a store category remembered per site would wrongly return here.
             switch_site(w, "NL");
             EXPECT_EQ(shown(w, "b", "store_category_id"), "");
             EXPECT_EQ(posted(publish(w), "b", "store_category_id"), "");
         }},
        {"back on a site, rows take the profile's category as saved elsewhere meanwhile", "single",
         [this](ManageListingsWindow& w, BoxAnswerer&) {
             switch_site(w, "DE");
             Record cfg = settings.read_config();
             // Jassen's NL category goes from 100101 to 100103 while the rows stand on DE. Coming
             // back must read the saved profile, not the 100101 the rows had when they left.
             cfg["profiles"][0]["category_ids"]["NL"] = {{"id", "100103"}, {"name", "Overhemden"}, {"path", "Heren > Overhemden"}};
             settings.write_config(cfg);
             settle(w);
             switch_site(w, "NL");
             for (const char* key : {"a", "b", "c"}) EXPECT_EQ(shown(w, key, "category_id"), "100103") << key;
             EXPECT_EQ(posted(publish(w), "b", "category_id"), "100103");
         }},
        {"back on a site, rows take the profile's category another running copy saved", "single",
         [this](ManageListingsWindow& w, BoxAnswerer&) {
             switch_site(w, "DE");
             // Here the change comes from outside the window and touches the id alone, so the
             // window has to have followed the other copy's save before the switch back.
             other_copy_saves(w, "/profiles/0/category_ids/NL/id", "100103");
             switch_site(w, "NL");
             for (const char* key : {"a", "b", "c"}) EXPECT_EQ(shown(w, key, "category_id"), "100103") << key;
             EXPECT_EQ(posted(publish(w), "a", "category_id"), "100103");
         }},
        {"the same save made on the site moves the rows too", "single",
         [this](ManageListingsWindow& w, BoxAnswerer&) {
             // No switch takes place, so following the save must by itself move the rows that
             // stand on the changed category.
             other_copy_saves(w, "/profiles/0/category_ids/NL/id", "100103");
             for (const char* key : {"a", "b", "c"}) EXPECT_EQ(shown(w, key, "category_id"), "100103") << key;
         }},
        {"a store category picked in a picker opened on another site is refused and told", "single",
         [this](ManageListingsWindow& w, BoxAnswerer&) {
             // The callback runs while the picker is open: it was opened on NL, and by the time a
             // store category is picked the window has followed the other copy to DE.
             store_picker(w, "b", [&] {
                 other_copy_saves(w, "/site", "DE");
                 ASSERT_TRUE(QTest::qWaitFor([&] { return w.st._site_code == "DE"; }, test::kWait));
             });
             EXPECT_EQ(shown(w, "b", "store_category_id"), "");
             EXPECT_EQ(status(w),
                       "The store category was not applied: it was chosen for eBay NL, and the window is on eBay DE now.");
             EXPECT_EQ(posted(publish(w), "b", "store_category_id"), "");
         }},
        {"a category picked in a picker opened on another site is refused and told", "single",
         [this](ManageListingsWindow& w, BoxAnswerer&) {
             category_picker_across(w, "b", "jurken", [&] {
                 other_copy_saves(w, "/site", "DE");
                 ASSERT_TRUE(QTest::qWaitFor([&] { return w.st._site_code == "DE"; }, test::kWait));
             });
             // 710101 is Jassen's own category on DE: the row moved along with the site and took
             // nothing from the picker that was opened on NL.
             EXPECT_EQ(shown(w, "b", "category_id"), "710101");
             EXPECT_EQ(status(w),
                       "The category was not applied: it was chosen for eBay NL, and the window is on eBay DE now.");
             EXPECT_EQ(posted(publish(w), "b", "category_id"), "710101");
         }},
        {"a CSV row shows the condition it is posted with", "single", csv_row},
        {"a CSV row shows the condition it is posted with", "listings", csv_row},
        {"a draft row without a condition shows the condition it is posted with (Collections)", "listings",
         [this](ManageListingsWindow& w, BoxAnswerer&) {
             choose_profile(w, "Truien");
             // The item names neither a condition nor a profile, so 1000 can only come from
             // Truien, chosen just before. The key "t1" is given in the file, so the row can be
             // looked up directly.
             w.imports().load_draft_from(draft_file("d.json", Record::parse(R"({"site": "NL", "items": [
                 {"key": "t1", "source": "local", "clean_title": "Trui blauw", "qty": 1, "price": 20}]})")));
             settle(w);
             ASSERT_EQ(w.st._draft_items.size(), 1u);
             const std::string condition = shown(w, "t1", "condition_id");
             EXPECT_EQ(posted(publish(w), "Trui blauw", "condition_id"), condition);
             EXPECT_EQ(condition, "1000");
         }},
        {"a check of the condition waits again when a later pick is taken back", "single",
         [this](ManageListingsWindow& w, BoxAnswerer&) {
             ASSERT_TRUE(w.cells().edits().commit("b", "condition", "Used", {}));
             // From here on the answers about conditions are held, so both picks below leave the
             // row's "Used" unchecked against its new category.
             server().fault("/web/conditions", "hold", -1);
             category_picker(w, "b", "romans", false);
             ASSERT_EQ(shown(w, "b", "category_id"), "500100");
             category_picker(w, "b", "jurken", false);
             // Takes back only the second pick. The row is on Romans (500100) again while the
             // answer for Romans is still on its way, so the check has to be pending once more.
             ctrl(w, Qt::Key_Z);
             ASSERT_EQ(shown(w, "b", "category_id"), "500100");
             EXPECT_EQ(shown(w, "b", "condition_label"), "Used") << "unchecked while the options are on their way";
             // The hold is lifted before the release, so a question asked as a result of the
             // released answers is not held in its turn.
             server().control("DELETE", "/__stub/faults");
             server().release_held();
             settle(w);
             EXPECT_EQ(shown(w, "b", "condition_id"), "") << "Romans takes no condition";
             EXPECT_EQ(posted(publish(w), "b", "condition_id"), shown(w, "b", "condition_id"));
         }},
        {"a check whose answer came before the later pick was taken back takes it then", "single",
         [this](ManageListingsWindow& w, BoxAnswerer&) {
             ASSERT_TRUE(w.cells().edits().commit("b", "condition", "Used", {}));
             server().fault("/web/conditions", "hold", -1);
             category_picker(w, "b", "romans", false);
             category_picker(w, "b", "jurken", false);
             server().control("DELETE", "/__stub/faults");
             // The answer for Romans arrives while the row stands on the later category, where it
             // may not change the row's condition.
             server().release_held();
             settle(w);
             // Back on Romans no new answer needs to come: the one already received has to be
             // applied now, which empties the condition.
             ctrl(w, Qt::Key_Z);
             ASSERT_EQ(shown(w, "b", "category_id"), "500100");
             EXPECT_EQ(shown(w, "b", "condition_id"), "");
             EXPECT_EQ(posted(publish(w), "b", "condition_id"), shown(w, "b", "condition_id"));
             // Ctrl+Y must still lead to the later pick (100202), so applying the check after the
             // undo may not cost the seller the redo.
             ctrl(w, Qt::Key_Y);
             EXPECT_EQ(shown(w, "b", "category_id"), "100202");
         }},
        {"an answer that landed after Ctrl+Z of a switch goes with the site on Ctrl+Y", "listings",
         [this](ManageListingsWindow& w, BoxAnswerer&) {
             switch_site(w, "DE");
             ctrl(w, Qt::Key_Z);
             ASSERT_EQ(w.st._site_code, "NL");
             // The answer lands while the switch to DE is still waiting to be redone. Landing must
             // not throw that redo away, or the Ctrl+Y below would leave the window on NL.
             late_ai_answer(w, "b", [] {});
             ASSERT_TRUE(item(w, "b")->contains("ai_result")) << "asked and landed on NL";
             ctrl(w, Qt::Key_Y);
             ASSERT_EQ(w.st._site_code, "DE");
             EXPECT_FALSE(item(w, "b")->contains("ai_result")) << "on DE the row shows another category";
             ctrl(w, Qt::Key_Z);
             EXPECT_TRUE(item(w, "b")->contains("ai_result")) << "back on NL it holds the answer again";
         }},
        {"an answer that landed after Ctrl+Z of a switch goes with the category on Ctrl+Y", "single",
         [this](ManageListingsWindow& w, BoxAnswerer&) {
             switch_site(w, "DE");
             ctrl(w, Qt::Key_Z);
             late_ai_answer(w, "b", [] {});
             ASSERT_TRUE(item(w, "b")->contains("ai_result"));
             // As in the case before, but in the "single" mode: the answer was given for the NL
             // category and may not stay on the row once the redo gives it the DE one.
             ctrl(w, Qt::Key_Y);
             EXPECT_FALSE(item(w, "b")->contains("ai_result"));
         }},
        {"a switch there and back gives the window back its default profile for new photos", "single",
         [this](ManageListingsWindow& w, BoxAnswerer&) {
             ASSERT_EQ(profile_box(w), "Jassen");
             switch_site(w, "DE");
             // Jassen does have a category on DE, so the empty choice comes from the switch and
             // not from a profile that cannot serve the site.
             EXPECT_EQ(profile_box(w), "No profile (manual per row)") << "on a site of its own the window starts over";
             switch_site(w, "NL");
             EXPECT_EQ(profile_box(w), "Jassen");
             EXPECT_EQ(w.st.draft_category_id.get(), "100101");
             // "d" is not among the rows the window opened with, so it shows what a new photo is
             // given: profile and category must both come from the restored default.
             add_photo(w, "d", 4);
             settle(w);
             EXPECT_EQ(shown(w, "d", "profile_id"), "jassen");
             EXPECT_EQ(shown(w, "d", "category_id"), "100101");
             EXPECT_EQ(posted(publish(w), "d", "category_id"), "100101");
         }},
        {"after a switch, Ctrl+Z and Ctrl+Y the profile box reads as after the switch", "single",
         [this](ManageListingsWindow& w, BoxAnswerer&) {
             switch_site(w, "DE");
             const std::string after_switch = profile_box(w);
             EXPECT_EQ(after_switch, "No profile (manual per row)");
             ctrl(w, Qt::Key_Z);
             EXPECT_EQ(profile_box(w), "Jassen");
             ctrl(w, Qt::Key_Y);
             EXPECT_EQ(profile_box(w), after_switch);
             // Undoes to NL and then switches anew, so the last two steps are to DE and back to
             // NL. The Ctrl+Z after them lands on DE, with no profile, and the Ctrl+Y on NL, with
             // Jassen.
             ctrl(w, Qt::Key_Z);
             switch_site(w, "DE");
             switch_site(w, "NL");
             ctrl(w, Qt::Key_Z);
             EXPECT_EQ(profile_box(w), after_switch) << "Ctrl+Z of the way back";
             ctrl(w, Qt::Key_Y);
             EXPECT_EQ(profile_box(w), "Jassen") << "Ctrl+Y of the way back";
         }},
        {"an answer that did not land names the row as the list shows it now", "single",
         [this](ManageListingsWindow& w, BoxAnswerer&) {
             late_ai_answer(w, "b", [&] {
                 // The row is renamed after the question was asked, so the message tells whether
                 // the name was looked up on arrival or kept from the asking.
                 ASSERT_TRUE(w.cells().edits().rename(item(w, "b"), "Jas rood 1500"));
                 w.bucket().select_row("b");
                 w.preview()._refresh_preview();
                 w.preview()._select_preview_index(0);
                 // Removes whichever image the preview has current, so the row is selected, the
                 // preview refreshed and index 0 chosen first. The lost photo is what makes the
                 // answer stale; the rename is not among the reasons the message gives.
                 w.preview()._remove_current_image_from_item(item(w, "b"));
                 settle(w);
             });
             EXPECT_FALSE(item(w, "b")->contains("ai_result"));
             EXPECT_EQ(status(w), "The AI answer was not applied to \"Jas rood 1500\": its photos, description or "
                                  "category changed meanwhile.");
         }},
        {"the Item Assistant says a category is chosen, not set, until Apply & close", "single",
         [this](ManageListingsWindow& w, BoxAnswerer&) {
             w.ai()._open_desc_popup(item(w, "b"));
             QPointer<ItemAssistant> popup = qobject_cast<ItemAssistant*>(w.ai().item_assistant());
             ASSERT_TRUE(popup);
             popup->_apply_category_choice("100202", "Kleding en schoenen > Dames > Jurken");
             const QString said = popup->cat_found()->text();
             // QString::contains is case-sensitive by default, so this looks for "Set" with a
             // capital and passes over "set" inside another word.
             EXPECT_FALSE(said.contains("Set")) << said.toStdString();
             EXPECT_TRUE(said.contains("Apply & close")) << said.toStdString();
             popup->close();
             ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, test::kWait));
             settle(w);
             EXPECT_EQ(shown(w, "b", "category_id"), "100101") << "closed without Apply & close";
             EXPECT_TRUE(status(w).contains("was not applied")) << status(w).toStdString();
         }},
        {"the Item Assistant's Apply on another site than it was opened on is refused and told", "single",
         [this](ManageListingsWindow& w, BoxAnswerer& told) {
             w.ai()._open_desc_popup(item(w, "b"));
             QPointer<ItemAssistant> popup = qobject_cast<ItemAssistant*>(w.ai().item_assistant());
             ASSERT_TRUE(popup);
             popup->_apply_category_choice("100202", "Kleding en schoenen > Dames > Jurken");
             other_copy_saves(w, "/site", "DE");
             ASSERT_TRUE(QTest::qWaitFor([&] { return w.st._site_code == "DE"; }, test::kWait));
             // Boxes shown so far are forgotten, so the last one read below must come from
             // _apply().
             told.seen.clear();
             popup->_apply();
             settle(w);
             EXPECT_EQ(shown(w, "b", "category_id"), "710101");
             ASSERT_FALSE(told.seen.empty());
             EXPECT_EQ(told.seen.back().text.toStdString(),
                       "Apply & close was not applied: it was chosen for eBay NL, and the window is on eBay DE now.");
             // A refused Apply may leave the assistant open. It is closed and waited for here, so
             // that it is gone before the case's window is.
             if (popup) popup->close();
             ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, test::kWait));
         }},
        {"Bulk Review offers the answer's condition beside the row's own, never the profile's", "single",
         [this](ManageListingsWindow& w, BoxAnswerer&) {
             Record cfg = settings.read_config();
             cfg["item_assistant_ai_enabled"] = true;
             settings.write_config(cfg);
             settle(w);
             w.ai()._open_desc_popup(item(w, "b"));
             QPointer<ItemAssistant> popup = qobject_cast<ItemAssistant*>(w.ai().item_assistant());
             ASSERT_TRUE(popup);
             settle(w);
             popup->note_box()->setPlainText("Jas, nieuw, prijs 30");
             // The note is put in by code, so the facts are rebuilt explicitly before Apply reads
             // them; the row should then come out as "New".
             popup->_rebuild_facts_blocks();
             popup->_apply();
             ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, test::kWait));
             settle(w);
             ASSERT_EQ(shown(w, "b", "condition_label"), "New") << "the seller's note over the profile's Used";
             // Stays empty when the review has no condition line for "b", and the comparison with
             // "New" below then fails, so a missing line does not pass unnoticed.
             Record offered;
             bulk_review_apply(w, [&](BulkReviewAssistant& p) {
                 for (const ai::BulkRow& r : p.rows)
                     if (r.key == "b")
                         for (const Record& f : r.prep_rows)
                             if (text_at(f, "ftype") == "condition") offered = f;
             });
             EXPECT_EQ(text_at(offered, "current"), "New") << "the row's own value, not the profile's";
             // What it suggests is the review's answer, as the answer gives it.
             EXPECT_EQ(text_at(offered, "source"), "ai");
             EXPECT_EQ(text_at(offered, "suggested"),
                       text_at(item(w, "b")->value("ai_result", Record::object()), "condition_suggestion"));
             // Read after the review, which may have given the row another title; posted() finds
             // the row only by the title it is published under.
             const std::string title = shown(w, "b", "clean_title");
             EXPECT_EQ(posted(publish(w), title.c_str(), "condition_id"), shown(w, "b", "condition_id"));
         }},
    };
    for (const DocumentCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " (" << c.mode << ")");
        // Declared before the window and therefore destroyed after it, so it is there for boxes
        // that come up while the window opens, runs or closes.
        BoxAnswerer boxes;
        const auto opened = open(c.mode);
        c.run(*opened->w, boxes);
        // A fatal failure ends the whole table here, since the ASSERT that raised it left only the
        // case's own function. After a mere EXPECT failure the remaining cases still run.
        if (HasFatalFailure()) return;
    }
}

}  // namespace every_step_undoes
