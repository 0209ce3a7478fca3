// Every step the seller takes in the bucket is one step of undo, in every
// mode it exists in: Ctrl+Z gives back exactly the bucket and the window as
// they stood before it (category, store category, profile, condition,
// specifics and their locks, absence included) and Ctrl+Y the step again;
// what an assistant chooses is written with its Apply, and closing it
// without Apply leaves everything as it was. A late answer lands only on a
// row that still holds what it was asked for, and a step whose settings
// write is refused leaves the window and the rows as they were and says so.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "gui/ai/item_assistant.h"
#include "gui/manager/ai_part.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/imports_part.h"
#include "gui/manager/online_tab.h"
#include "gui/manager/profiles_part.h"
#include "gui/manager/single_specifics_dialog.h"
#include "manager/category_data.h"
#include "manager/draft_items.h"
#include "manager/pressed_rows.h"
#include "posted_as_shown.h"
#include "support/print_qt.h"
#include "support/settings_obstacles.h"

using namespace qv;
using namespace qv::gui;
using qv::test::BoxAnswerer;

namespace every_step_undoes {

const Record kBike{{"item_id", "110000000004"}, {"site", "NL"}, {"title", "Gazelle damesfiets 28 inch zwart"}};

// The bucket and the window's part of it, as the seller can tell them apart.
struct Shot {
    Record items = Record::array();  // every item whole, in bucket order
    Record window = Record::object();
    bool operator==(const Shot&) const = default;
    Record whole() const { return Record{{"items", items}, {"window", window}}; }
};

// Where two shots differ, one line per field ("" when they do not).
std::string differences(const Shot& now, const Shot& wanted) {
    std::string out;
    const Record patch = Record::diff(wanted.whole(), now.whole());
    for (const Record& op : patch)
        out += text_at(op, "op").toStdString() + " " + text_at(op, "path").toStdString() + " " +
               op.value("value", Record()).dump() + "\n";
    return out;
}

Shot shot(const ManageListingsWindow& w) {
    Shot s;
    for (const auto& item : w.st._draft_items) s.items.push_back(*item);
    s.window = {{"profile", w.st._selected_profile_id.toStdString()},
                {"category_id", w.st.draft_category_id.get().toStdString()},
                {"category_display", w.st.draft_category_display.get().toStdString()},
                {"parent_specifics", w.st._parent_specifics},
                {"main_key", w.st._draft_main_key.toStdString()},
                {"title", w.st.draft_title.get().toStdString()},
                {"parent_only", w.st._ml_main_parent_only.get()}};
    return s;
}

QWidget* shown_window(const char* title) {
    for (QWidget* tl : QApplication::topLevelWidgets())
        if (tl->isVisible() && tl->windowTitle() == QString::fromUtf8(title)) return tl;
    return nullptr;
}

// Answers the next modal window once it is up; the watch ends with its
// answer or with the case.
class OnModal {
public:
    explicit OnModal(std::function<bool(QWidget*)> answer) : m_timer(new QTimer()) {
        m_timer->setInterval(10);
        QPointer<QTimer> self = m_timer;
        QObject::connect(m_timer, &QTimer::timeout, [self, answer] {
            if (!self) return;
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && answer(modal)) self->stop();
        });
        m_timer->start();
    }
    ~OnModal() { delete m_timer.data(); }

private:
    QPointer<QTimer> m_timer;
};

// Answers the next popup menu once it is up.
class OnPopup {
public:
    explicit OnPopup(std::function<void(QMenu*)> answer) : m_timer(new QTimer()) {
        m_timer->setInterval(10);
        QPointer<QTimer> self = m_timer;
        QObject::connect(m_timer, &QTimer::timeout, [self, answer] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!self || !menu) return;
            self->stop();
            answer(menu);
        });
        m_timer->start();
    }
    ~OnPopup() { delete m_timer.data(); }

private:
    QPointer<QTimer> m_timer;
};

class EveryStepUndoes : public test::PostedAsShown {
protected:
    static manager::ItemView item(const ManageListingsWindow& w, const QString& key) {
        return w.st._draft_items.find(key);
    }
    static void settle(ManageListingsWindow&) {
        network_pool()->waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        test::settle(80);
    }
    static void ctrl(ManageListingsWindow& w, Qt::Key key) {
        QTest::keyClick(w.bucket().tree_draft, key, Qt::ControlModifier);
        settle(w);
    }
    // The category picker the window opened: the first answer for `query`.
    static QString pick_category(const QString& query) {
        QPointer<QWidget> picker;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (picker = shown_window("Search eBay categories")) != nullptr; },
                                    test::kWait));
        if (!picker) return {};
        auto* entry = picker->findChild<QLineEdit*>("qvSearchEntry");
        auto* table = picker->findChild<QTreeWidget*>("qvSearchTable");
        entry->setText(query);
        picker->findChild<QPushButton*>("qvSearchButton")->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return table->topLevelItemCount() > 0; }, test::kWait));
        if (table->topLevelItemCount() == 0) return {};
        table->topLevelItem(0)->setSelected(true);
        const QString picked = table->topLevelItem(0)->text(0);
        QTest::keyClick(table, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return picker.isNull(); }, test::kWait));
        return picked;
    }
    // `wait`: until what the pick asked the server is answered (not while
    // the stand-in holds an answer back).
    static void category_picker(ManageListingsWindow& w, const char* key, const QString& query, bool wait = true) {
        w.bucket().select_row(key);
        QTimer::singleShot(0, [query] { pick_category(query); });
        w.profiles()._pick_category_for_single_item(item(w, key));
        EXPECT_TRUE(QTest::qWaitFor([] { return !shown_window("Search eBay categories"); }, test::kWait));
        if (wait) settle(w);
        else test::settle(80);
    }
    static void store_picker(ManageListingsWindow& w, const char* key) {
        w.bucket().select_row(key);
        w.profiles()._pick_store_category_for_single_item(item(w, key));
        QPointer<QWidget> picker = shown_window("Pick store category (Tree)");
        ASSERT_TRUE(picker);
        auto* tree = picker->findChild<QTreeWidget*>("qvStoreTree");
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->topLevelItemCount() > 0; }, test::kWait));
        tree->topLevelItem(0)->setSelected(true);
        for (QPushButton* b : picker->findChildren<QPushButton*>())
            if (b->text() == "Pick") b->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return picker.isNull(); }, test::kWait));
        settle(w);
    }
    static void specifics_form(ManageListingsWindow& w, const char* key, const char* brand) {
        w.category_data().store_aspects("NL", "100101", Record::parse(R"({"aspects": [
            {"name": "Kleur", "values": ["Blue", "Red"]}, {"name": "Merk", "values": []}],
            "_meta_complete": true})"));
        w.category_data().store_aspects("NL", "100102", Record::parse(R"({"aspects": [
            {"name": "Kleur", "values": ["Blue", "Red"]}, {"name": "Merk", "values": []}],
            "_meta_complete": true})"));
        const std::string b = brand;
        OnModal answer([b](QWidget* modal) {
            auto* dlg = dynamic_cast<SingleSpecificsDialog*>(modal);
            if (!dlg || dlg->built() != 2) return false;
            qobject_cast<QLineEdit*>(dlg->editor(1))->setText(QString::fromStdString(b));
            dlg->save();
            return true;
        });
        w.profiles()._open_single_item_specifics(item(w, key));
        settle(w);
    }
    static void use_bike_in_profile(ManageListingsWindow& w) {
        test::select_online_row(w, kBike);
        w.imports()._import_selected_single_listing();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.imports().fetching_listing(); }, test::kWait));
        settle(w);
    }
    // The Item Assistant on `key`: the category chosen, and with `apply` a
    // price typed in the note and "Apply & close" pressed; else closed.
    static void assistant(ManageListingsWindow& w, const char* key, const QString& category, const QString& display,
                          bool apply) {
        w.ai()._open_desc_popup(item(w, key));
        QPointer<ItemAssistant> popup = qobject_cast<ItemAssistant*>(w.ai().item_assistant());
        ASSERT_TRUE(popup);
        popup->_apply_category_choice(category, display);
        settle(w);
        if (!apply) {
            popup->close();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, test::kWait));
            settle(w);
            return;
        }
        // The note's price is what the seller takes: the row's price changes with the category.
        popup->note_box()->setPlainText(QStringLiteral("Wollen jas. Prijs € 77"));
        popup->_rebuild_facts_blocks();
        popup->_apply();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, test::kWait));
        settle(w);
    }
    static void choose_profile(ManageListingsWindow& w, const char* label) {
        auto* box = w.findChild<QComboBox*>("qvProfileCombo");
        ASSERT_TRUE(box);
        ASSERT_GE(box->findText(label), 0) << label;
        box->setCurrentText(label);
        w.profiles()._on_profile_combo_change();
        settle(w);
    }
};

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
            const size_t undo_before = w.st._edit_undo_stack.size();
            const Shot before = shot(w);
            s.act(w);
            if (HasFatalFailure()) return;
            const Shot after = shot(w);
            if (!s.changes) {
                EXPECT_EQ(w.st._edit_undo_stack.size(), undo_before) << "no step";
                EXPECT_EQ(differences(after, before), "");
                continue;
            }
            EXPECT_NE(differences(after, before), "") << "the step changed nothing";
            EXPECT_EQ(w.st._edit_undo_stack.size(), undo_before + 1) << "one step";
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
        w.profiles()._apply_profile_to_draft_items();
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
            const size_t undo_before = w.st._edit_undo_stack.size();
            const Shot before = shot(w);
            const QString label = w.st.var_profile_choice.get();
            o.put(settings);
            use_bike_in_profile(w);
            o.remove(settings);
            EXPECT_EQ(differences(shot(w), before), "");
            EXPECT_EQ(w.st.var_profile_choice.get(), label);
            EXPECT_EQ(w.st._edit_undo_stack.size(), undo_before);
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
