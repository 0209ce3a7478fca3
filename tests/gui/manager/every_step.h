#pragma once
// What the cases of the bucket's steps under undo share: a shot of the
// bucket and the window's part of it, the answers to the windows a step
// opens, and the steps themselves as the seller takes them.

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

namespace every_step_undoes {

using namespace qv;
using namespace qv::gui;
using qv::test::BoxAnswerer;

const Record kBike{{"item_id", "110000000004"}, {"site", "NL"}, {"title", "Gazelle damesfiets 28 inch zwart"}};

// The bucket and the window's part of it, as the seller can tell them apart.
struct Shot {
    Record items = Record::array();  // every item whole, in bucket order
    Record window = Record::object();
    bool operator==(const Shot&) const = default;
    Record whole() const { return Record{{"items", items}, {"window", window}}; }
};

// Where two shots differ, one line per field ("" when they do not).
inline std::string differences(const Shot& now, const Shot& wanted) {
    std::string out;
    const Record patch = Record::diff(wanted.whole(), now.whole());
    for (const Record& op : patch)
        out += text_at(op, "op").toStdString() + " " + text_at(op, "path").toStdString() + " " +
               op.value("value", Record()).dump() + "\n";
    return out;
}

inline Shot shot(const ManageListingsWindow& w) {
    Shot s;
    for (const auto& item : w.st._draft_items) s.items.push_back(*item);
    s.window = {{"profile", w.st._selected_profile_id.toStdString()},
                {"category_id", w.st.draft_category_id.get().toStdString()},
                {"category_display", w.st.draft_category_display.get().toStdString()},
                {"parent_specifics", w.st._parent_specifics},
                {"main_key", w.st._draft_main_key.toStdString()},
                {"title", w.st.draft_title.get().toStdString()},
                {"parent_only", w.st._ml_main_parent_only.get()},
                {"site", w.st._site_code.toStdString()}};
    return s;
}

inline QWidget* shown_window(const char* title) {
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
    // How many requests the stand-in holds back now (none unless a case
    // says): a settle waits for every other request.
    static inline std::function<int()> held_back;
    static void settle(ManageListingsWindow&) {
        if (held_back)
            EXPECT_TRUE(QTest::qWaitFor([] { return network_pool()->activeThreadCount() <= held_back(); }, test::kWait));
        else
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
    // The store-category picker on `key`, its first entry picked; `meanwhile`
    // runs while the picker is up, before the pick.
    static void store_picker(ManageListingsWindow& w, const char* key, const std::function<void()>& meanwhile = {}) {
        w.bucket().select_row(key);
        w.profiles()._pick_store_category_for_single_item(item(w, key));
        QPointer<QWidget> picker = shown_window("Pick store category (Tree)");
        ASSERT_TRUE(picker);
        auto* tree = picker->findChild<QTreeWidget*>("qvStoreTree");
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->topLevelItemCount() > 0; }, test::kWait));
        if (meanwhile) meanwhile();
        ASSERT_TRUE(picker) << "the picker is still up";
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
        // Whatever category the row holds now (a pick may have given it another).
        if (const QString cid = trimmed_text_at(*item(w, key), "category_id"); !cid.isEmpty())
            w.category_data().store_aspects(w.st._site_code, cid, Record::parse(R"({"aspects": [
                {"name": "Kleur", "values": ["Blue", "Red"]}, {"name": "Merk", "values": []}],
                "_meta_complete": true})"));
        const std::string b = brand;
        OnModal answer([b](QWidget* modal) {
            auto* dlg = dynamic_cast<SingleSpecificsDialog*>(modal);
            if (!dlg || dlg->built() != 2) return false;
            auto* merk = qobject_cast<QLineEdit*>(dlg->editor(1));
            EXPECT_NE(merk, nullptr) << "the form's second editor is Merk's entry";
            if (!merk) {
                dlg->reject();
                return true;
            }
            merk->setText(QString::fromStdString(b));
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

// The window's three modes.
inline const char* const kModes[] = {"single", "listings", "varistack"};

// Cases whose answers the stand-in holds back until the case lets them go:
// a settle waits for every other request.
class HeldAnswers : public EveryStepUndoes {
protected:
    void SetUp() override {
        EveryStepUndoes::SetUp();
        held_back = [this] { return server().held(); };
    }
    void TearDown() override {
        server().release_held();
        held_back = nullptr;
        EveryStepUndoes::TearDown();
    }
};

}  // namespace every_step_undoes
