// Every control of the listings manager that writes a setting, with a save
// the store refuses (a folder in place of the lock file, a full disk): each
// change is told, with why and what to do; the file stays as it was; the
// control, and what the window derives from it (the bucket's category, the
// site's category), shows what the file holds again, never the refused
// choice. Once the obstacle is gone the next change lands.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <vector>

#include "gui/ai/bulk_review.h"
#include "gui/manager/ai_part.h"
#include "gui/manager/bucket_panel.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/draft_category.h"
#include "gui/manager/local_tab.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/online_tab.h"
#include "gui/manager/profiles_part.h"
#include "opened_window.h"
#include "settings/config.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "support/print_qt.h"
#include "support/settings_obstacles.h"
#include "titlecodes/code_rules.h"

using namespace qv;
using namespace qv::gui;

namespace manager_refused_saves {

// Starting point for each control. Only "jassen" has a category, and only for NL, so leaving that
// site or that profile must also change the derived category: from 100101 to empty. That makes a
// category left behind by a refused save visible.
const char* const kSettings = R"({
    "site": "NL", "title_coding_enabled": false, "varistack_show_item_specifics": false,
    "last_source_site": "NL", "last_profile_id": "jassen", "_active_category_id": "",
    "profiles": [
        {"id": "jassen", "name": "Jassen", "site": "NL", "condition_code": "1000", "condition_label": "New",
         "category_ids": {"NL": {"id": "100101", "name": "Jassen", "path": "Kleding > Jassen"}}},
        {"id": "broeken", "name": "Broeken", "site": "NL"}]
})";

QString on_off(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }

// Category id the settings hold for one profile on one site. With kSettings, "jassen" on NL gives
// 100101, while "jassen" on DE and "broeken" on NL give an empty string. The first profile with a
// matching id decides.
QString profile_category(const Record& cfg, const QString& pid, const QString& site) {
    for (const Record& p : cfg.value("profiles", Record::array()))
        if (text_at(p, "id") == pid) return text_at(object_at(object_at(p, "category_ids"), to_std(site).c_str()), "id");
    return {};
}

// The category picker the window opened: its first answer for the search
// other than `shown`, chosen.
QString pick_other_category(const QString& shown) {
    QWidget* picker = nullptr;
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // The null check below does the leaving.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* tl : QApplication::topLevelWidgets())
                if (tl->isVisible() && tl->windowTitle() == "Search eBay categories") picker = tl;
            return picker != nullptr;
        },
        10000));
    if (!picker) return {};
    // Becomes null when the picker is destroyed, which is how the end of this function knows that
    // the choice was taken and the window closed.
    QPointer<QWidget> guard(picker);
    auto* table = picker->findChild<QTreeWidget*>("qvSearchTable");
    // The answers arrive after the picker is shown, so an empty table at first is normal. An empty
    // return makes the caller's expectation fail.
    if (!table || !QTest::qWaitFor([&] { return table->topLevelItemCount() > 0; }, 20000)) return {};
    QTreeWidgetItem* row = nullptr;
    // Stops at the first row whose id in column 0 differs from `shown`. Choosing the category
    // already shown would change nothing, and the test would wait for a save that has no reason to
    // happen.
    for (int i = 0; i < table->topLevelItemCount() && !row; ++i)
        if (table->topLevelItem(i)->text(0) != shown) row = table->topLevelItem(i);
    if (!row) return {};
    table->clearSelection();
    row->setSelected(true);
    table->setCurrentItem(row);
    // Copied before Return is pressed: closing the picker destroys the table, and `row` with it.
    const QString id = row->text(0);
    QTest::keyClick(table, Qt::Key_Return);
    return QTest::qWaitFor([&] { return guard.isNull(); }, 20000) ? id : QString();
}

QComboBox* profile_combo(ManageListingsWindow& w) { return w.findChild<QComboBox*>("qvProfileCombo"); }
QComboBox* condition_combo(ManageListingsWindow& w) { return w.findChild<QComboBox*>("qvConditionCombo"); }

// The seller picks `text` in a read-only combobox of the window.
void choose(QComboBox* box, const QString& text) {
    // A failed ASSERT here leaves `choose` only. The calling lambda and the test loop go on, and
    // the missing save is then reported as well.
    ASSERT_TRUE(box);
    // A read-only combobox ignores a text it doesn't hold, so without this check an absent choice
    // would look like a change that was made.
    ASSERT_GE(box->findText(text), 0) << text.toStdString();
    // Setting the text from code doesn't emit textActivated, which Qt keeps for the user's own
    // choice. It is therefore emitted by hand after the box shows the new text.
    box->setCurrentText(text);
    emit box->textActivated(text);
}

// The Bulk Review Assistant the window handed its writer to.
BulkReviewAssistant* bulk_review(ManageListingsWindow&) {
    // The assistant is searched among the application's top-level widgets, not among the window's
    // children, so one left open by an earlier control would be found too. Hidden ones are
    // skipped.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<BulkReviewAssistant*>(top); p && p->isVisible()) return p;
    return nullptr;
}
// Pairs the checked radio button with the style in the assistant's own settings, so that a button
// put back without its setting, or the reverse, shows up as a mismatch such as "seo|factual". "no
// window" can't equal any stored pair.
QString bulk_style_shown(BulkReviewAssistant* p) {
    if (!p) return "no window";
    const QString checked = p->style_factual->isChecked() ? "factual" : p->style_raw->isChecked() ? "raw" : "seo";
    return checked + "|" + p->settings.desc_style;
}

// One control: the seller changes it to a value other than the one it
// shows; what it (and what the window took from it) shows; and what it
// shows for the settings `cfg`.
struct Control {
    const char* name;
    // Called three times on one window: two refusals, then the change that lands. It has to work
    // out its new value from what is shown at that moment.
    std::function<void(ManageListingsWindow&)> change;
    // `shown` and `stored` are compared as plain strings, so both must join the same parts in the
    // same order with "|".
    std::function<QString(ManageListingsWindow&)> shown;
    std::function<QString(ManageListingsWindow&, const Record& cfg)> stored;
    // Run once the window is open: the control is there and shows its value.
    std::function<void(ManageListingsWindow&)> ready = nullptr;
};

// Built once and shared by both tests. The lambdas keep no window of their own; they get the
// current one at each call.
const std::vector<Control>& controls() {
    static const std::vector<Control> all = {
        {"title-coding switch", [](ManageListingsWindow& w) { w.local().chk_title_coding->click(); },
         [](ManageListingsWindow& w) {
             // The checkbox and the variable behind it are read separately, since a refused save
             // has to put back both.
             return on_off(w.local().chk_title_coding->isChecked()) + "|" + on_off(w.st._title_coding_enabled_var.get());
         },
         [](ManageListingsWindow&, const Record& cfg) {
             return on_off(utils::title_coding_enabled(cfg)) + "|" + on_off(utils::title_coding_enabled(cfg));
         }},
        {"show item specifics switch", [](ManageListingsWindow& w) { w.bucket_panel().chk_ml_specs->click(); },
         [](ManageListingsWindow& w) {
             return on_off(w.bucket_panel().chk_ml_specs->isChecked()) + "|" + on_off(w.st._show_ml_specs.get());
         },
         [](ManageListingsWindow&, const Record& cfg) {
             const bool on = cfg.value("varistack_show_item_specifics", false);
             return on_off(on) + "|" + on_off(on);
         }},
        {"source site",
         [](ManageListingsWindow& w) {
             QComboBox* box = w.online().cmb_source_site;
             // From NL this asks for DE. After a refusal the box should be back on NL, so the
             // second change asks for DE again. The `activated` signal is emitted by hand because
             // setCurrentText doesn't send it.
             box->setCurrentText(box->currentText() == "DE" ? "FR" : "DE");
             emit box->activated(box->currentIndex());
         },
         [](ManageListingsWindow& w) { return w.online().cmb_source_site->currentText() + "|" + w.st.var_source_site.get(); },
         [](ManageListingsWindow&, const Record& cfg) {
             const QString site = text_at(cfg, "last_source_site");
             return site + "|" + site;
         }},
        {"site, with the profile's category",
         [](ManageListingsWindow& w) { w.profiles()._set_target_site(w.st._site_code == "DE" ? "FR" : "DE"); },
         [](ManageListingsWindow& w) { return w.st._site_code + "|" + w.st.draft_category_id.get(); },
         [](ManageListingsWindow&, const Record& cfg) {
             // Starts as "NL|100101". Once the change to DE lands it is "DE|", because "jassen"
             // has no category there. The profile is fixed, as this control doesn't touch the
             // profile choice.
             const QString site = text_at(cfg, "site");
             return site + "|" + profile_category(cfg, "jassen", site);
         }},
        {"profile choice",
         [](ManageListingsWindow& w) {
             // The combobox lists labels while the window keeps ids, so the id of the other
             // profile is turned into its label first.
             choose(profile_combo(w),
                    w.profiles()._profile_label_for_id(w.st._selected_profile_id == "broeken" ? "jassen" : "broeken"));
         },
         [](ManageListingsWindow& w) {
             return profile_combo(w)->currentText() + "|" + w.st._selected_profile_id + "|" + w.st.draft_category_id.get();
         },
         [](ManageListingsWindow& w, const Record& cfg) {
             const QString pid = text_at(cfg, "last_profile_id");
             return w.profiles()._profile_label_for_id(pid) + "|" + pid + "|" +
                    profile_category(cfg, pid, text_at(cfg, "site"));
         }},
        {"category",
         [](ManageListingsWindow& w) {
             w.st.draft_title.set("jas");  // what the picker searches for first
             w.category()._pick_category_for_draft();
             // The picker is answered after the call that opens it has returned, so that call must
             // not block until the picker closes.
             EXPECT_FALSE(pick_other_category(w.st.draft_category_id.get()).isEmpty());
         },
         [](ManageListingsWindow& w) { return w.st.draft_category_id.get(); },
         [](ManageListingsWindow& w, const Record& cfg) {
             // Before any pick the window shows the profile's category.
             const QString active = text_at(cfg, "_active_category_id");
             // kSettings leaves the active category empty, so the first comparison expects 100101
             // from the profile. After a pick has been saved, the active id takes precedence.
             return active.isEmpty() ? profile_category(cfg, w.st._selected_profile_id, "NL") : active;
         }},
        {"profile's condition",
         [](ManageListingsWindow& w) {
             choose(condition_combo(w), condition_combo(w)->currentText() == "Used" ? "New" : "Used");
         },
         [](ManageListingsWindow& w) { return condition_combo(w)->currentText() + "|" + w.st.var_profile_condition.get(); },
         [](ManageListingsWindow&, const Record& cfg) {
             QString label;
             for (const Record& p : cfg.value("profiles", Record::array()))
                 if (text_at(p, "id") == "jassen") label = text_at(p, "condition_label");
             return label + "|" + label;
         },
         [](ManageListingsWindow& w) {
             // The category's condition options come from the server.
             EXPECT_TRUE(QTest::qWaitFor([&] { return condition_combo(w)->findText("Used") >= 0; }, 20000));
         }},
        {"Bulk Review Assistant, description style",
         [](ManageListingsWindow& w) {
             BulkReviewAssistant* p = bulk_review(w);
             ASSERT_TRUE(p);
             (p->style_factual->isChecked() ? p->style_raw : p->style_factual)->click();
         },
         [](ManageListingsWindow& w) { return bulk_style_shown(bulk_review(w)); },
         [](ManageListingsWindow&, const Record& cfg) {
             QString style = text_at(object_at(cfg, "manage_listings"), "bulk_desc_style");
             // kSettings holds no bulk style, and the assistant is expected to show "seo" in that
             // case.
             if (style.isEmpty()) style = "seo";
             return style + "|" + style;
         },
         [](ManageListingsWindow& w) {
             // The bucket is filled before the assistant opens, because the assistant is given the
             // draft items as they are at that call.
             test::fill_bucket(w, {Record{{"key", "a"}, {"clean_title", "Jas a"}, {"category_id", "100101"},
                                          {"category_display", "Jassen"}}});
             w.ai()._open_bulk_apply_popup(w.st._draft_items);
             EXPECT_TRUE(QTest::qWaitFor([&] { return bulk_review(w) && bulk_review(w)->isVisible(); }, 10000));
         }},
    };
    return all;
}

struct Obstacle {
    const char* name;
    const char* why;   // in each message
    const char* todo;  // in each message
    std::function<void(test::TempSettings&)> put;
    // Has to undo `put` completely: the change that must land, and the settings written for the
    // next control, both come after it.
    std::function<void(test::TempSettings&)> remove;
};

const std::vector<Obstacle>& obstacles() {
    // The tests at the end pick their obstacle by position, so a new one belongs after these two.
    static const std::vector<Obstacle> all = {
        {"a folder in place of config.json.lock", "it is a folder", "Remove ",
         [](auto& s) {
             // A folder can't be made where a file of that name exists, and an earlier save may
             // have left the lock file. The result is ignored, as the file may also be absent.
             QFile::remove(test::settings_lock_path(s));
             ASSERT_TRUE(QDir().mkpath(test::settings_lock_path(s)));
         },
         [](auto& s) { ASSERT_TRUE(QDir(test::settings_lock_path(s)).removeRecursively()); }},
        {"a full disk", "The disk is full", "Free some disk space",
         [](auto&) { utils::set_file_ops(test::failing_writes(std::errc::no_space_on_device)); },
         [](auto&) { utils::reset_file_ops(); }},
    };
    return all;
}

class ManagerRefusedSaves : public test::ServerTest {
protected:
    void TearDown() override {
        // Repeated here because a failed ASSERT in the loop leaves before the obstacle is removed,
        // and the failing writes would then last into the next test.
        utils::reset_file_ops();
        test::ServerTest::TearDown();
    }
    static size_t not_saved(const test::BoxAnswerer& boxes) {
        size_t n = 0;
        for (const auto& s : boxes.seen) n += s.title == "Settings not saved";
        return n;
    }

    // Takes each control through the same course with fresh settings and a new window: check the
    // start, refuse twice, remove the obstacle, change once more. A failed ASSERT in this body
    // ends the whole run, while a failed EXPECT lets the remaining controls be tried.
    void every_control_with(const Obstacle& o) {
        for (const Control& c : controls()) {
            SCOPED_TRACE(testing::Message() << c.name << " / " << o.name);
            test::write_settings_over(settings, Record::parse(kSettings));
            // Declared before the window, so it is there for boxes shown during opening and is
            // destroyed after the window.
            test::BoxAnswerer boxes;
            test::Shown shown("varistack");
            ManageListingsWindow& w = *shown.w;
            test::settle(300);  // whatever the window writes as it opens is written
            // Must come before the first comparison: the condition options and the Bulk Review
            // Assistant don't exist until this has run.
            if (c.ready) c.ready(w);
            ASSERT_EQ(c.shown(w), c.stored(w, settings.read_config())) << "before any change";

            // Put in place only now, so that the saves made while the window opens aren't refused
            // and counted.
            o.put(settings);
            const std::string before = settings.read_config_text();
            const size_t told_before = not_saved(boxes);
            // The second round shows that a refusal is told again, not just the first time, and
            // that the control still works after being put back.
            for (int n = 1; n <= 2; ++n) {
                c.change(w);
                EXPECT_TRUE(QTest::qWaitFor([&] { return not_saved(boxes) >= told_before + size_t(n); }, 10000))
                    << "refusal " << n << " was not told";
                // The message may be seen before the window has finished putting its values back,
                // so the comparison waits a little longer.
                test::settle(100);
                EXPECT_EQ(c.shown(w), c.stored(w, settings.read_config())) << "after refusal " << n;
            }
            test::settle(200);
            // An exact count, after time for late boxes: one message for each change, even where
            // the change also moves a derived value such as the category.
            EXPECT_EQ(not_saved(boxes), told_before + 2);
            for (size_t i = 0; i < boxes.seen.size(); ++i) {
                if (boxes.seen[i].title != "Settings not saved") continue;
                EXPECT_TRUE(boxes.seen[i].text.contains(o.why)) << boxes.seen[i].text.toStdString();
                EXPECT_TRUE(boxes.seen[i].text.contains(o.todo)) << boxes.seen[i].text.toStdString();
            }
            // Compared as text, so a rewrite that keeps the same values but alters the layout
            // fails too.
            EXPECT_EQ(settings.read_config_text(), before);

            o.remove(settings);
            // Starts from the restored value, so it asks for something the file doesn't hold yet
            // and the text must differ afterwards.
            c.change(w);
            test::settle(300);
            EXPECT_NE(settings.read_config_text(), before) << "the change after the obstacle did not land";
            EXPECT_EQ(c.shown(w), c.stored(w, settings.read_config())) << "after the change landed";
            EXPECT_EQ(not_saved(boxes), told_before + 2);
            // The assistant is a top-level window of its own and is closed here before the next
            // control. For the other controls the pointer is null and this is skipped. Waiting for
            // `p` to become null confirms that it was destroyed, not merely hidden.
            if (QPointer<BulkReviewAssistant> p = bulk_review(w)) {
                QTest::mouseClick(p->cancel_btn, Qt::LeftButton);
                EXPECT_TRUE(QTest::qWaitFor([&] { return !p; }, 10000));
            }
        }
    }
};

}  // namespace manager_refused_saves

using manager_refused_saves::ManagerRefusedSaves;

TEST_F(ManagerRefusedSaves, ALockFolderIsToldAndEveryControlShowsTheStoredValue) {
    every_control_with(manager_refused_saves::obstacles()[0]);
}
TEST_F(ManagerRefusedSaves, AFullDiskIsToldAndEveryControlShowsTheStoredValue) {
    every_control_with(manager_refused_saves::obstacles()[1]);
}
