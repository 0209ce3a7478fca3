// Another running copy of the program switches the account while windows of
// this one are open. A window that holds what the seller is editing writes
// it into the account it opened on or not at all: it never lands in the
// other seller's live settings, the account's own parked settings stay as
// they were, and the window says why. Windows that show the live account
// whole (the start window, the profiles window) follow the switch and write
// into the account they show then.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThreadPool>
#include <QTreeWidget>
#include <functional>
#include <vector>

#include "base/async.h"
#include "gui/classic/cat_bundle_window.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/classic/start_tabs_window.h"
#include "gui/classic/template_editor.h"
#include "gui/profiles/category_mapping.h"
#include "gui/profiles/template_editor_profiles.h"
#include "gui/profiles/title_coding_settings.h"
#include "gui/specifics/item_specifics.h"
#include "gui/specifics/specifics_widgets.h"
#include "gui/start/start_window.h"
#include "classic/bundle_folder.h"
#include "manager/settings_snapshot.h"
#include "settings/account_writer.h"
#include "settings/config.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "support/other_copy.h"
#include "support/print_qt.h"
#include "support/settings_windows.h"

using namespace qv;
using namespace qv::gui;

namespace {

using test::button_named;
using test::commit_aspect_value;
using test::from_profiles_window;
using test::named_child;
using test::tab_through;
using test::window_as;



// The settings as the program reads them: the server record completes a
// file with the store's defaults whichever account is live, which is no
// change of anyone's.
Record as_read(const Record& stored) { return utils::overlay(utils::DEFAULTS(), stored); }

QWidget* profile_editor_on_p1(QWidget* parent) {
    return from_profiles_window(parent, [](CategoryMapperWindow& pw) {
        return pw._edit_profile_dialog(*pw._profile_by_id("p1"));
    });
}

// The item-specifics editor on seller_one's "Vases", its aspects shown.
QWidget* specifics_editor_on_p1(QWidget* parent) {
    ItemSpecificsPreselect pre;
    pre.preselect_folder = QString("PROFILE:p1");
    auto* w = new ItemSpecificsWindow(parent, pre);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->preselected() && !w->waiting_for_aspects(); }, 20000));
    return w;
}

struct Editing {
    const char* name;
    std::function<QWidget*(QWidget* parent)> open;
    std::function<void(QWidget*)> seller_saves;  // the seller's change and what writes it
};

const std::vector<Editing>& editing_windows() {
    static const std::vector<Editing> all = {
        {"profile editor, Save",
         profile_editor_on_p1,
         [](QWidget* w) {
             named_child<QLineEdit>(w, "qvProfileName")->setText("Vases renamed");
             named_child<QPushButton>(w, "qvProfileSave")->click();
         }},
        {"profile editor, Save as new profile",
         profile_editor_on_p1,
         [](QWidget* w) {
             named_child<QLineEdit>(w, "qvProfileName")->setText("Vases copy");
             button_named(w, "Save as new profile")->click();
         }},
        {"listing-settings profile editor, Save",
         [](QWidget* parent) {
             return from_profiles_window(parent, [](CategoryMapperWindow& pw) {
                 return pw._open_listing_settings_profile_dialog(*pw._listing_settings_profile_by_id("s1"));
             });
         },
         [](QWidget* w) {
             named_child<QLineEdit>(w, "qvLsLocation")->setText("Leiden");
             named_child<QPushButton>(w, "qvLsSave")->click();
         }},
        {"profile description template, Save as template",
         [](QWidget* parent) { return show_profile_template_editor(parent, "<p>Mine</p>", [](std::optional<QString>) {}); },
         [](QWidget* w) {
             test::answer_modal([](QWidget* d) {
                 d->findChild<QLineEdit*>("qvAskEntry")->setText("Mine");
                 d->findChild<QPushButton*>("qvAskOk")->click();
             });
             button_named(w, "Save as template...")->click();
         }},
        {"title coding settings, Add",
         [](QWidget* parent) { return open_title_coding_settings(parent); },
         [](QWidget* w) {
             named_child<QLineEdit>(w, "qvCode")->setText("FR");
             named_child<QLineEdit>(w, "qvText")->setText("French");
             named_child<QPushButton>(w, "qvAddUpdate")->click();
         }},
        {"batch settings, location", [](QWidget* parent) -> QWidget* { return new StartTabsWindow(parent, "/tmp"); },
         [](QWidget* w) { tab_through(window_as<StartTabsWindow>(w)->loc_entry, "Haarlem"); }},
        {"batch settings, Go!", [](QWidget* parent) -> QWidget* { return new StartTabsWindow(parent, "/tmp"); },
         [](QWidget* w) { window_as<StartTabsWindow>(w)->go_button->click(); }},
        {"batch description template", [](QWidget* parent) -> QWidget* { return open_start_template_editor(parent); },
         [](QWidget* w) {
             auto* ed = window_as<StartTemplateEditor>(w);
             ed->editor()->setPlainText("<p>Mine</p>");
             ed->update_template();
         }},
        {"item-specifics editor, a profile's value", specifics_editor_on_p1,
         [](QWidget* w) { commit_aspect_value(w, "Kleur", "Rood"); }},
        {"workflow choice, title-code switch",
         [](QWidget* parent) {
             const auto known = logic::_collect_known_category_rels(settings::load());
             return open_workflow_choice(parent, known.head, known.mapped, known.folders, {});
         },
         [](QWidget* w) {
             window_as<CatBundleWin>(w)->coding_check->click();
             test::settle(200);  // the switch is saved a moment after the click
         }},
        {"workflow choice, mode",
         [](QWidget* parent) {
             const auto known = logic::_collect_known_category_rels(settings::load());
             return open_workflow_choice(parent, known.head, known.mapped, known.folders, {});
         },
         [](QWidget* w) { window_as<CatBundleWin>(w)->radio_beginner->click(); }},
    };
    return all;
}

class AccountSwitch : public test::ServerTest {
protected:
    QString parked(const char* account) const { return settings.config_dir() + "/config_" + account + ".json"; }
    Record read_parked(const char* account) const {
        QFile f(parked(account));
        if (!f.open(QIODevice::ReadOnly)) return Record();
        return Record::parse(f.readAll().toStdString(), nullptr, false);
    }
    void start_as_seller_one() {
        QFile::remove(parked("seller_one"));
        settings.write_config(test::seller_one_settings(server().base_url()));
        test::write_bytes(parked("seller_two"), QByteArray::fromStdString(test::seller_two_settings().dump()));
    }
    static std::vector<test::BoxAnswerer::Seen> not_saved(const test::BoxAnswerer& boxes) {
        std::vector<test::BoxAnswerer::Seen> out;
        for (const auto& s : boxes.seen)
            if (s.title == settings::OTHER_ACCOUNT_TITLE) out.push_back(s);
        return out;
    }
};

}  // namespace

// The case as a seller met it: the Profiles window follows the other copy to
// seller_two's profiles, and Save in the editor still open on seller_one's
// "Vases" writes nothing anywhere and says why.
TEST_F(AccountSwitch, AProfileEditorOpenOnOneAccountNeverSavesIntoAnother) {
    start_as_seller_one();
    test::BoxAnswerer boxes;
    QWidget parent;
    auto* pw = window_as<CategoryMapperWindow>(open_category_mapping_window(&parent));
    ASSERT_TRUE(pw);
    QPointer<QWidget> editor = pw->_edit_profile_dialog(*pw->_profile_by_id("p1"));
    named_child<QLineEdit>(editor, "qvProfileName")->setText("Vases renamed");
    test::settle(300);

    ASSERT_TRUE(test::other_copy({"switch", "seller_two"}));
    auto* tree = pw->findChild<QTreeWidget*>("qvProfilesTree");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return tree->topLevelItemCount() == 1 && tree->topLevelItem(0)->text(0) == "Bowls"; }, 5000));
    const Record live = settings.read_config();
    const Record one = read_parked("seller_one");
    ASSERT_EQ(one["profiles"][0]["name"], "Vases");

    named_child<QPushButton>(editor, "qvProfileSave")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !not_saved(boxes).empty(); }, 5000));
    test::settle(300);
    EXPECT_EQ(as_read(settings.read_config()), as_read(live)) << "nothing of seller_one's profile in seller_two's settings";
    EXPECT_EQ(read_parked("seller_one"), one);
    ASSERT_EQ(not_saved(boxes).size(), 1u);
    EXPECT_TRUE(not_saved(boxes)[0].text.contains("'seller_one'")) << not_saved(boxes)[0].text.toStdString();
    EXPECT_TRUE(not_saved(boxes)[0].text.contains("'seller_two'"));
    EXPECT_TRUE(editor) << "the seller's edit stays open";
}

// Every window that holds what the seller edits, the seller saving before and
// after the window heard of the switch: nothing is written into seller_two's
// live settings nor into seller_one's parked ones, and the seller is told
// each time, also when they go on changing things there.
TEST_F(AccountSwitch, EveryEditingWindowWritesNothingIntoAnotherAccount) {
    for (const Editing& e : editing_windows()) {
        for (const bool heard : {false, true}) {
            SCOPED_TRACE(testing::Message() << e.name << (heard ? ", after the window heard" : ", at once"));
            start_as_seller_one();
            test::BoxAnswerer boxes;  // a window may tell of a policy list it could not fetch
            QWidget parent;
            QPointer<QWidget> w = e.open(&parent);
            ASSERT_TRUE(w);
            w->show();
            test::settle(300);  // whatever the window writes as it opens is written

            ASSERT_TRUE(test::other_copy({"switch", "seller_two"}));
            const Record live = settings.read_config();
            const Record one = read_parked("seller_one");
            ASSERT_EQ(live.value("_active_username", ""), "seller_two");
            if (heard) test::settle(300);

            e.seller_saves(w);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !not_saved(boxes).empty(); }, 5000));
            if (w) e.seller_saves(w);
            EXPECT_TRUE(QTest::qWaitFor([&] { return not_saved(boxes).size() >= 2; }, 5000));
            test::settle(300);
            EXPECT_EQ(as_read(settings.read_config()), as_read(live));
            EXPECT_EQ(read_parked("seller_one"), one);
            EXPECT_EQ(not_saved(boxes).size(), 2u);
            delete w.data();
            test::settle();
        }
    }
}

// The windows that show the live account whole follow the switch and write
// into the account they show: the other seller's settings, never the parked
// ones of the account before.
TEST_F(AccountSwitch, WindowsThatFollowTheAccountWriteIntoTheOneTheyShow) {
    struct Following {
        const char* name;
        std::function<QWidget*(QWidget* parent)> open;
        std::function<bool(QWidget*)> shows_seller_two;
        std::function<void(QWidget*)> seller_changes;
        std::function<bool(const Record& live)> saved;
    };
    const std::vector<Following> all = {
        {"start window, site", [](QWidget*) -> QWidget* { return new App(); },
         [](QWidget* w) { return window_as<App>(w)->_site_cb->currentText() == "DE"; },
         [](QWidget* w) {
             QComboBox* box = window_as<App>(w)->_site_cb;
             box->setCurrentText("FR");
             emit box->textActivated("FR");
         },
         [](const Record& live) { return live.value("site", "") == "FR"; }},
        {"profiles window, new profile", [](QWidget* parent) { return open_category_mapping_window(parent); },
         [](QWidget* w) {
             auto* tree = w->findChild<QTreeWidget*>("qvProfilesTree");
             return tree && tree->topLevelItemCount() == 1 && tree->topLevelItem(0)->text(0) == "Bowls";
         },
         [](QWidget* w) { button_named(w, "+ New profile")->click(); },
         [](const Record& live) { return live["profiles"].size() == 2 && live["profiles"][0]["name"] == "Bowls"; }},
    };
    for (const Following& f : all) {
        SCOPED_TRACE(f.name);
        start_as_seller_one();
        test::BoxAnswerer boxes;
        QWidget parent;
        QPointer<QWidget> w = f.open(&parent);
        w->show();
        test::settle(300);
        ASSERT_TRUE(test::other_copy({"switch", "seller_two"}));
        const Record one = read_parked("seller_one");
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.shows_seller_two(w); }, 5000));

        f.seller_changes(w);
        test::settle(300);
        const Record live = settings.read_config();
        EXPECT_EQ(live.value("_active_username", ""), "seller_two");
        EXPECT_TRUE(f.saved(live)) << live.dump();
        EXPECT_EQ(read_parked("seller_one"), one);
        for (const auto& s : boxes.seen) EXPECT_NE(s.title, settings::OTHER_ACCOUNT_TITLE) << s.text.toStdString();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != &parent && top->isWindow() && top->parent() == &parent) top->close();
        delete w.data();
        test::settle();
    }
}

// The listings manager follows the switch and writes into the account it
// shows then; a writer it handed to a dialog before the switch (the Item
// Assistant's, Bulk Review's) stays with the account the dialog opened on
// and writes nothing into the other one, telling the seller each time.
TEST_F(AccountSwitch, TheManagerFollowsTheAccountAndItsDialogsKeepTheirs) {
    start_as_seller_one();
    test::BoxAnswerer boxes;
    QWidget opener;
    QPointer<ManageListingsWindow> w = new ManageListingsWindow(&opener, "single", {}, true);
    w->st._profile_apply_warned = true;
    w->show();
    test::settle(300);
    const manager::SettingsWriter dialog = w->settings_writer();

    ASSERT_TRUE(test::other_copy({"switch", "seller_two"}));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return settings::account_of(*w->st._cfg.get()) == "seller_two"; }, 5000));
    const Record live = settings.read_config();
    const Record one = read_parked("seller_one");

    // The seller changes a setting there, reads the box, and changes another.
    EXPECT_FALSE(dialog([](Record& c) { c["item_assistant_min_accuracy"] = 55; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return not_saved(boxes).size() == 1; }, 5000));
    EXPECT_FALSE(dialog([](Record& c) { c["item_assistant_min_accuracy"] = 56; }));
    EXPECT_EQ(as_read(settings.read_config()), as_read(live));
    EXPECT_TRUE(QTest::qWaitFor([&] { return not_saved(boxes).size() >= 2; }, 5000));

    EXPECT_TRUE(w->write_settings([](Record& c) { c["last_profile_id"] = "q1"; }));
    EXPECT_EQ(settings.read_config().value("last_profile_id", ""), "q1");
    EXPECT_EQ(settings.read_config().value("_active_username", ""), "seller_two");
    EXPECT_EQ(read_parked("seller_one"), one);
    test::settle(100);
    EXPECT_EQ(not_saved(boxes).size(), 2u);

    delete w.data();
    network_pool()->waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    test::settle();
}
