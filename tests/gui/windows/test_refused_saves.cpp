// Every window that writes settings, with each thing that can stand in the
// way of a save: a folder or a FIFO in place of the lock file, a full or
// read-only disk, another account's settings live (switched in another
// running copy). Each change the store refuses is told, every time, with
// why and what to do; the file stays as it was; the window keeps what the
// seller typed and says it is not saved, or shows what the file holds, and
// never shows the change as made; once the obstacle is gone the next change
// lands. A window whose account is no longer the live one says so before
// the seller types, and never shows the other account's values as its own.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTreeWidget>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include "base/async.h"
#include "gui/classic/cat_bundle_window.h"
#include "gui/classic/start_tabs_window.h"
#include "gui/classic/template_editor.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/profiles/category_mapping.h"
#include "gui/profiles/listing_settings_profile_editor.h"
#include "gui/profiles/template_editor_profiles.h"
#include "gui/profiles/title_coding_settings.h"
#include "gui/specifics/item_specifics.h"
#include "gui/specifics/specifics_widgets.h"
#include "gui/start/start_window.h"
#include "classic/batch_settings.h"
#include "classic/bundle_folder.h"
#include "settings/config.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "support/other_copy.h"
#include "support/print_qt.h"
#include "support/settings_obstacles.h"
#include "support/settings_windows.h"

using namespace qv;
using namespace qv::gui;

namespace refused_saves {

using test::aspect_row;
using test::button_named;
using test::commit_aspect_value;
using test::failing_writes;
using test::from_profiles_window;
using test::named_child;
using test::tab_through;
using test::window_as;



// The window's status line, as the seller (or a screen reader) reads it.
QLabel* status_of(QWidget* w) { return named_child<QLabel>(w, "qvSettingsStatus"); }
bool status_says(QWidget* w, const char* words) {
    QLabel* line = status_of(w);
    if (!line || !line->isVisible() || !line->text().contains(words)) return false;
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(line);
    return read && read->text(QAccessible::Name).contains(words);
}
bool says_unsaved(QWidget* w) { return status_says(w, "is not saved"); }
bool says_other_account(QWidget* w) { return status_says(w, "are in use now. Changes made here are not saved"); }

Record profile_named(const Record& cfg, const char* id) {
    for (const Record& p : cfg.value("profiles", Record::array()))
        if (p.value("id", "") == id) return p;
    return Record();
}

// One window that writes settings, and the seller's n-th change in it.
struct Writer {
    const char* name;
    std::function<QWidget*(QWidget* parent)> open;
    std::function<void(QWidget*, int n)> change;
    // The window does not show the n-th change as saved: it shows what the
    // settings of its account (`own`) hold, or keeps the change and says it
    // is not saved.
    std::function<bool(QWidget*, const Record& own, int n)> honest;
    // The settings hold the n-th change.
    std::function<bool(const Record& cfg, int n)> landed;
    bool follows_account = false;  // shows whichever account is live (no other-account case)
};

QString nth(const char* form, int n) { return QString::fromUtf8(form).arg(n); }

// The batch settings window on the seller's store categories (kept in the
// settings from an earlier fetch), once its policy lists were refreshed.
QWidget* open_batch_settings(QWidget* parent) {
    EXPECT_TRUE(settings::update([](Record& cfg) {
        cfg["store_category_objects"] = Record::parse(
            R"([{"id": "11", "name": "Vases"}, {"id": "12", "name": "Bowls"}, {"id": "13", "name": "Jugs"}])");
    }));
    auto* w = new StartTabsWindow(parent, "/tmp");
    QSignalSpy refreshed(w, &StartTabsWindow::policies_refreshed);
    EXPECT_TRUE(refreshed.wait(20000));
    return w;
}

// The store category list of the batch settings window as `cfg` fills it.
logic::PolicyList store_list(const Record& cfg) {
    return logic::build_policy_list(logic::cached_policy_lists(cfg).of(logic::PolicyKind::Store));
}
// The n-th change picks another store category than the change before.
int nth_store(int n) { return 1 + n % 2; }

// The workflow choice's n-th change picks another mode than the one before.
const char* nth_mode(int n) { return n % 2 ? "beginner" : "varistack"; }

const std::vector<Writer>& writers() {
    static const std::vector<Writer> all = {
        {"batch description template",
         [](QWidget* parent) -> QWidget* { return open_start_template_editor(parent); },
         [](QWidget* w, int n) {
             auto* ed = window_as<StartTemplateEditor>(w);
             ed->editor()->setPlainText(nth("<p>Mine %1</p>", n));
             ed->update_template();
         },
         [](QWidget* w, const Record& own, int n) {
             const QString shown = window_as<StartTemplateEditor>(w)->text();
             return (shown == nth("<p>Mine %1</p>", n) && says_unsaved(w)) ||
                    shown.toStdString() == own.value("description_html", "");
         },
         [](const Record& cfg, int n) { return cfg.value("description_html", "") == nth("<p>Mine %1</p>", n).toStdString(); }},
        {"batch settings, location",
         [](QWidget* parent) -> QWidget* { return new StartTabsWindow(parent, "/tmp"); },
         [](QWidget* w, int n) { tab_through(window_as<StartTabsWindow>(w)->loc_entry, nth("Typed %1", n)); },
         [](QWidget* w, const Record& own, int n) {
             const QString shown = window_as<StartTabsWindow>(w)->loc_entry->text();
             return (shown == nth("Typed %1", n) && says_unsaved(w)) || shown.toStdString() == own.value("location", "");
         },
         [](const Record& cfg, int n) { return cfg.value("location", "") == nth("Typed %1", n).toStdString(); }},
        {"workflow choice, title-code switch",
         [](QWidget* parent) {
             const auto known = logic::_collect_known_category_rels(settings::load());
             return open_workflow_choice(parent, known.head, known.mapped, known.folders, {});
         },
         [](QWidget* w, int) {
             QCheckBox* box = window_as<CatBundleWin>(w)->coding_check;
             box->setChecked(true);
             // Saved a moment after the click.
             EXPECT_TRUE(QTest::qWaitFor([&] { return !box->isChecked() || settings::load().value("title_coding_enabled", false); }, 5000));
         },
         [](QWidget* w, const Record& own, int) {
             return window_as<CatBundleWin>(w)->coding_check->isChecked() == own.value("title_coding_enabled", false);
         },
         [](const Record& cfg, int) { return cfg.value("title_coding_enabled", false); }},
        {"batch settings, Go!", open_batch_settings,
         [](QWidget* w, int n) {
             auto* b = window_as<StartTabsWindow>(w);
             b->loc_entry->setText(nth("Go %1", n));
             b->go_button->click();
         },
         [](QWidget* w, const Record&, int n) {
             // The batch did not start: the window stays with the location
             // the seller typed, said to be unsaved.
             return w && w->isVisible() && window_as<StartTabsWindow>(w)->loc_entry->text() == nth("Go %1", n) &&
                    says_unsaved(w);
         },
         [](const Record& cfg, int n) { return cfg.value("location", "") == nth("Go %1", n).toStdString(); }},
        {"batch settings, a store category", open_batch_settings,
         [](QWidget* w, int n) {
             QComboBox* box = window_as<StartTabsWindow>(w)->store_cb;
             ASSERT_EQ(box->count(), 3);
             box->setCurrentIndex(nth_store(n));
             emit box->activated(nth_store(n));
         },
         [](QWidget* w, const Record& own, int) {
             const int stored = store_list(own).index_of_saved(logic::saved_policy_choice(own, logic::PolicyKind::Store));
             return window_as<StartTabsWindow>(w)->store_cb->currentIndex() == stored;
         },
         [](const Record& cfg, int n) {
             const logic::PolicyList list = store_list(cfg);
             return int(list.entries.size()) > nth_store(n) &&
                    logic::saved_policy_choice(cfg, logic::PolicyKind::Store) == list.entries[nth_store(n)].id;
         }},
        {"batch settings, Save as preset", open_batch_settings,
         [](QWidget* w, int n) {
             test::answer_modal([n](QWidget* ask) {
                 ask->findChild<QLineEdit*>("qvAskEntry")->setText(nth("Mine %1", n));
                 ask->findChild<QPushButton*>("qvAskOk")->click();
             });
             window_as<StartTabsWindow>(w)->_save_preset();
         },
         [](QWidget* w, const Record& own, int) {
             QComboBox* box = window_as<StartTabsWindow>(w)->preset_cb;
             QStringList shown;
             for (int i = 1; i < box->count(); ++i) shown << box->itemText(i);
             return shown == logic::preset_names(own);
         },
         [](const Record& cfg, int n) { return logic::preset_names(cfg).contains(nth("Mine %1", n)); }},
        {"workflow choice, mode",
         [](QWidget* parent) {
             const auto known = logic::_collect_known_category_rels(settings::load());
             return open_workflow_choice(parent, known.head, known.mapped, known.folders, {});
         },
         [](QWidget* w, int n) {
             named_child<QRadioButton>(w, (std::string("qvMode_") + nth_mode(n)).c_str())->click();
         },
         [](QWidget* w, const Record& own, int) {
             auto* win = window_as<CatBundleWin>(w);
             const std::string stored = own.value("last_mode", "");
             return win->mode().toStdString() == stored &&
                    named_child<QRadioButton>(w, ("qvMode_" + stored).c_str())->isChecked();
         },
         [](const Record& cfg, int n) { return cfg.value("last_mode", "") == nth_mode(n); }},
        {"title coding settings, Add",
         [](QWidget* parent) { return open_title_coding_settings(parent); },
         [](QWidget* w, int n) {
             named_child<QLineEdit>(w, "qvCode")->setText(nth("W%1", n));
             named_child<QLineEdit>(w, "qvText")->setText("mine");
             named_child<QPushButton>(w, "qvAddUpdate")->click();
         },
         [](QWidget* w, const Record& own, int) {
             auto* list = named_child<QListWidget>(w, "qvCodeList");
             return says_unsaved(w) || (list && list->count() == int(own.value("code_mappings", Record::array()).size()));
         },
         [](const Record& cfg, int n) { return cfg.dump().find(nth("\"W%1\"", n).toStdString()) != std::string::npos; }},
        {"item-specifics editor, a profile's value",
         [](QWidget* parent) -> QWidget* {
             ItemSpecificsPreselect pre;
             pre.preselect_folder = QString("PROFILE:p1");
             auto* w = new ItemSpecificsWindow(parent, pre);
             EXPECT_TRUE(QTest::qWaitFor([&] { return w->preselected() && !w->waiting_for_aspects(); }, 20000));
             return w;
         },
         [](QWidget* w, int n) { commit_aspect_value(w, "Kleur", nth("Rood %1", n)); },
         [](QWidget* w, const Record&, int n) {
             QTreeWidgetItem* row = aspect_row(w, "Kleur");
             return row && !row->text(1).contains(nth("Rood %1", n));
         },
         [](const Record& cfg, int n) {
             return profile_named(cfg, "p1").dump().find(nth("Rood %1", n).toStdString()) != std::string::npos;
         }},
        {"profile editor, Save",
         [](QWidget* parent) {
             return from_profiles_window(
                 parent, [](CategoryMapperWindow& pw) { return pw._edit_profile_dialog(*pw._profile_by_id("p1")); });
         },
         [](QWidget* w, int n) {
             named_child<QLineEdit>(w, "qvProfileName")->setText(nth("Vases %1", n));
             named_child<QPushButton>(w, "qvProfileSave")->click();
         },
         [](QWidget* w, const Record&, int n) {
             return w && w->isVisible() && named_child<QLineEdit>(w, "qvProfileName")->text() == nth("Vases %1", n) &&
                    says_unsaved(w);
         },
         [](const Record& cfg, int n) { return profile_named(cfg, "p1").value("name", "") == nth("Vases %1", n).toStdString(); }},
        {"listing-settings profile editor, Save",
         [](QWidget* parent) -> QWidget* {
             QWidget* w = from_profiles_window(parent, [](CategoryMapperWindow& pw) {
                 return pw._open_listing_settings_profile_dialog(*pw._listing_settings_profile_by_id("s1"));
             });
             // Its policy lists are fetched and stored a moment after it opens.
             test::settle(500);
             EXPECT_TRUE(QTest::qWaitFor([&] { return !window_as<ListingSettingsProfileEditor>(w)->loading(); }, 20000));
             return w;
         },
         [](QWidget* w, int n) {
             named_child<QLineEdit>(w, "qvLsLocation")->setText(nth("Leiden %1", n));
             named_child<QPushButton>(w, "qvLsSave")->click();
         },
         [](QWidget* w, const Record&, int n) {
             return w && w->isVisible() && named_child<QLineEdit>(w, "qvLsLocation")->text() == nth("Leiden %1", n) &&
                    says_unsaved(w);
         },
         [](const Record& cfg, int n) {
             return cfg["listing_settings_profiles"][0].value("location", "") == nth("Leiden %1", n).toStdString();
         }},
        {"profiles window, + New profile", [](QWidget* parent) { return open_category_mapping_window(parent); },
         [](QWidget* w, int) { button_named(w, "+ New profile")->click(); },
         [](QWidget* w, const Record& own, int) {
             auto* tree = w->findChild<QTreeWidget*>("qvProfilesTree");
             return tree && tree->topLevelItemCount() == int(own.value("profiles", Record::array()).size());
         },
         [](const Record& cfg, int) { return cfg.value("profiles", Record::array()).size() == 2; }, true},
        {"start window, site", [](QWidget*) -> QWidget* { return new App(); },
         [](QWidget* w, int n) {
             QComboBox* box = window_as<App>(w)->_site_cb;
             const QString site = n % 2 ? "FR" : "IT";
             box->setCurrentText(site);
             emit box->textActivated(site);
         },
         [](QWidget* w, const Record& own, int) {
             return window_as<App>(w)->_site_cb->currentText().toStdString() == own.value("site", "NL");
         },
         [](const Record& cfg, int n) { return cfg.value("site", "") == (n % 2 ? "FR" : "IT"); }, true},
    };
    return all;
}

struct Obstacle {
    const char* name;
    const char* why;   // in each message
    const char* todo;  // in each message
    std::function<void(test::TempSettings&)> put;
    std::function<void(test::TempSettings&)> remove;
    bool other_account = false;
};



const std::vector<Obstacle>& obstacles() {
    static const std::vector<Obstacle> all = {
        {"a folder in place of config.json.lock", "it is a folder", "Remove ",
         [](auto& s) {
             QFile::remove(test::settings_lock_path(s));
             ASSERT_TRUE(QDir().mkpath(test::settings_lock_path(s)));
         },
         [](auto& s) { ASSERT_TRUE(QDir(test::settings_lock_path(s)).removeRecursively()); }},
        {"a FIFO in place of config.json.lock", "it is no regular file", "Remove ",
         [](auto& s) {
             QFile::remove(test::settings_lock_path(s));
             ASSERT_EQ(::mkfifo(QFile::encodeName(test::settings_lock_path(s)).constData(), 0600), 0);
         },
         [](auto& s) { ASSERT_TRUE(QFile::remove(test::settings_lock_path(s))); }},
        {"a full disk", "The disk is full", "Free some disk space",
         [](auto&) { utils::set_file_ops(failing_writes(std::errc::no_space_on_device)); },
         [](auto&) { utils::reset_file_ops(); }},
        {"a read-only disk", "The disk is read-only", "writable again",
         [](auto&) { utils::set_file_ops(failing_writes(std::errc::read_only_file_system)); },
         [](auto&) { utils::reset_file_ops(); }},
        {"another account switched to in another copy", "'seller_two'", "Close this window and open it again",
         [](auto&) { ASSERT_TRUE(test::other_copy({"switch", "seller_two"})); },
         [](auto&) { ASSERT_TRUE(test::other_copy({"switch", "seller_one"})); }, true},
    };
    return all;
}

class RefusedSaves : public test::ServerTest {
protected:
    void TearDown() override {
        utils::reset_file_ops();
        test::ServerTest::TearDown();
    }
    QString parked(const char* account) const { return settings.config_dir() + "/config_" + account + ".json"; }
    Record read_parked(const char* account) const {
        QFile f(parked(account));
        if (!f.open(QIODevice::ReadOnly)) return Record();
        return Record::parse(f.readAll().toStdString(), nullptr, false);
    }
    void start_as_seller_one(bool with_account = true) {
        QFile::remove(parked("seller_one"));
        settings.write_config(test::seller_one_settings(server().base_url(), with_account));
        test::write_bytes(parked("seller_two"), QByteArray::fromStdString(test::seller_two_settings().dump()));
    }
    static std::vector<test::BoxAnswerer::Seen> not_saved(const test::BoxAnswerer& boxes) {
        std::vector<test::BoxAnswerer::Seen> out;
        for (const auto& s : boxes.seen)
            if (s.title == "Settings not saved") out.push_back(s);
        return out;
    }
    static void close_all(QWidget& parent, QPointer<QWidget>& w) {
        delete w.data();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != &parent && top->parentWidget() == &parent) delete top;
        network_pool()->waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        test::settle();
    }

    // Every writer with one obstacle: two changes, two messages that say why
    // and what to do, the file as it was, the window honest about it; the
    // obstacle gone, the next change lands and nothing more is told.
    void every_writer_with(const Obstacle& o) {
        for (const Writer& wr : writers()) {
            if (o.other_account && wr.follows_account) continue;
            SCOPED_TRACE(testing::Message() << wr.name << " / " << o.name);
            start_as_seller_one();
            test::BoxAnswerer boxes;
            QWidget parent;
            QPointer<QWidget> w = wr.open(&parent);
            ASSERT_TRUE(w);
            w->show();
            test::settle(300);  // whatever the window writes as it opens is written
            const Record own = settings.read_config();
            const size_t told_before = not_saved(boxes).size();

            o.put(settings);
            const std::string before = settings.read_config_text();
            const Record parked_before = read_parked("seller_one");
            if (o.other_account) {
                // Before the seller types anything, the window says whose settings it shows.
                EXPECT_TRUE(QTest::qWaitFor([&] { return w && says_other_account(w); }, 5000));
            }
            for (int n = 1; n <= 2; ++n) {
                wr.change(w, n);
                EXPECT_TRUE(QTest::qWaitFor([&] { return not_saved(boxes).size() >= told_before + size_t(n); }, 10000))
                    << "refusal " << n << " was not told";
                ASSERT_TRUE(w);
                EXPECT_TRUE(wr.honest(w, own, n)) << "after refusal " << n;
            }
            test::settle(200);
            const auto told = not_saved(boxes);
            EXPECT_EQ(told.size(), told_before + 2);
            for (size_t i = told_before; i < told.size(); ++i) {
                EXPECT_TRUE(told[i].text.contains(o.why)) << told[i].text.toStdString();
                EXPECT_TRUE(told[i].text.contains(o.todo)) << told[i].text.toStdString();
            }
            EXPECT_EQ(settings.read_config_text(), before);
            EXPECT_EQ(read_parked("seller_one"), parked_before);

            o.remove(settings);
            if (o.other_account) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return w && !says_other_account(w); }, 5000));
            }
            wr.change(w, 3);
            test::settle(300);
            EXPECT_TRUE(wr.landed(settings.read_config(), 3)) << settings.read_config().dump();
            EXPECT_EQ(not_saved(boxes).size(), told_before + 2);
            close_all(parent, w);
        }
    }
};

}  // namespace refused_saves

using refused_saves::RefusedSaves;

TEST_F(RefusedSaves, ALockFolderIsToldEachTimeByEveryWriter) { every_writer_with(refused_saves::obstacles()[0]); }
TEST_F(RefusedSaves, ALockFifoIsToldEachTimeByEveryWriter) { every_writer_with(refused_saves::obstacles()[1]); }
TEST_F(RefusedSaves, AFullDiskIsToldEachTimeByEveryWriter) { every_writer_with(refused_saves::obstacles()[2]); }
TEST_F(RefusedSaves, AReadOnlyDiskIsToldEachTimeByEveryWriter) { every_writer_with(refused_saves::obstacles()[3]); }
TEST_F(RefusedSaves, AnotherAccountIsToldEachTimeByEveryWriterThatKeepsItsOwn) {
    every_writer_with(refused_saves::obstacles()[4]);
}

namespace refused_saves {

// The five windows of a seller that opened them before the program's first
// sign-in: another copy's sign-in takes their settings over, and each then
// says so before the seller types, and tells every change it cannot save.
const std::vector<const Writer*> before_first_sign_in() {
    std::vector<const Writer*> out;
    for (const Writer& w : writers()) {
        const std::string name = w.name;
        if (name == "title coding settings, Add" || name == "batch settings, location" ||
            name == "batch description template" || name == "item-specifics editor, a profile's value" ||
            name == "profile editor, Save")
            out.push_back(&w);
    }
    return out;
}

}  // namespace refused_saves

TEST_F(RefusedSaves, WindowsOpenedBeforeTheFirstSignInSaySoAndTellEveryRefusal) {
    const auto five = refused_saves::before_first_sign_in();
    ASSERT_EQ(five.size(), 5u);
    for (const refused_saves::Writer* wr : five) {
        SCOPED_TRACE(wr->name);
        start_as_seller_one(false);
        QFile::remove(parked("seller_two"));  // a first sign-in: the account has no settings of its own yet
        test::BoxAnswerer boxes;
        QWidget parent;
        QPointer<QWidget> w = wr->open(&parent);
        ASSERT_TRUE(w);
        w->show();
        test::settle(300);
        EXPECT_FALSE(refused_saves::says_other_account(w));

        ASSERT_TRUE(test::other_copy({"switch", "seller_two"}));
        EXPECT_EQ(settings.read_config().value("_active_username", ""), "seller_two");
        EXPECT_TRUE(QTest::qWaitFor([&] { return w && refused_saves::says_other_account(w); }, 5000));
        const std::string before = settings.read_config_text();
        for (int n = 1; n <= 2; ++n) {
            wr->change(w, n);
            EXPECT_TRUE(QTest::qWaitFor([&] { return not_saved(boxes).size() >= size_t(n); }, 10000)) << n;
        }
        test::settle(200);
        ASSERT_EQ(not_saved(boxes).size(), 2u);
        for (const auto& told : not_saved(boxes)) {
            EXPECT_TRUE(told.text.contains("'seller_two'")) << told.text.toStdString();
            EXPECT_TRUE(told.text.contains("Close this window and open it again"));
        }
        EXPECT_EQ(settings.read_config_text(), before);
        close_all(parent, w);
    }
}

// Another copy switches seller_one -> seller_two -> seller_one -> seller_two
// while the batch settings window stays open on seller_one: it never shows
// seller_two's location, says so while seller_two's settings are live, tells
// both refusals there, and back on seller_one shows seller_one's stored
// location or keeps the typed one as not saved.
TEST_F(RefusedSaves, TheBatchSettingsWindowKeepsToItsAccountAcrossSwitches) {
    start_as_seller_one();
    test::BoxAnswerer boxes;
    QWidget parent;
    QPointer<StartTabsWindow> w = new StartTabsWindow(&parent, "/tmp");
    w->show();
    test::settle(300);
    QLineEdit* loc = w->loc_entry;
    ASSERT_EQ(loc->text(), "Delft");

    const auto switch_to = [&](const char* account) {
        ASSERT_TRUE(test::other_copy({"switch", account}));
        test::settle(300);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return refused_saves::says_other_account(w) == (std::string(account) != "seller_one"); }, 5000));
    };
    switch_to("seller_two");
    EXPECT_EQ(loc->text(), "Delft") << "seller_two's location shown as seller_one's";
    refused_saves::tab_through(loc, "Haarlem");
    EXPECT_TRUE(QTest::qWaitFor([&] { return not_saved(boxes).size() == 1; }, 10000));
    EXPECT_TRUE(refused_saves::says_unsaved(w));

    // Meanwhile seller_one's own settings get another location (in another copy).
    switch_to("seller_one");
    ASSERT_TRUE(test::other_copy_sets("/location", "Utrecht"));
    test::settle(300);
    EXPECT_TRUE(loc->text() == "Utrecht" || (loc->text() == "Haarlem" && refused_saves::says_unsaved(w)))
        << loc->text().toStdString();

    switch_to("seller_two");
    EXPECT_NE(loc->text(), "Berlin");
    refused_saves::tab_through(loc, "Zwolle");
    EXPECT_TRUE(QTest::qWaitFor([&] { return not_saved(boxes).size() == 2; }, 10000)) << "the second refusal was silent";
    EXPECT_EQ(loc->text(), "Zwolle");
    EXPECT_TRUE(refused_saves::says_unsaved(w));
    EXPECT_EQ(settings.read_config().value("location", ""), "Berlin");
    EXPECT_EQ(read_parked("seller_one").value("location", ""), "Utrecht");
    QPointer<QWidget> any = w.data();
    close_all(parent, any);
}

namespace refused_saves {

// The windows that keep a refused change for another try, and each way the
// seller can close them.
struct Closing {
    const char* writer;
    const char* way;
    std::function<void(QWidget*)> close;
};

const std::vector<Closing>& closings() {
    static const std::vector<Closing> all = {
        {"batch description template", "the window's close button", [](QWidget* w) { w->close(); }},
        {"batch description template", "Close", [](QWidget* w) { named_child<QPushButton>(w, "qvCloseEditor")->click(); }},
        {"batch description template", "Escape", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }},
        {"title coding settings, Add", "the window's close button", [](QWidget* w) { w->close(); }},
        {"batch settings, location", "the window's close button", [](QWidget* w) { w->close(); }},
        {"batch settings, Go!", "the window's close button", [](QWidget* w) { w->close(); }},
    };
    return all;
}

const Writer& writer_named(const std::string& name) {
    for (const Writer& w : writers())
        if (w.name == name) return w;
    throw std::logic_error("no writer " + name);
}

}  // namespace refused_saves

// Closing a window whose change the store refused: the seller is asked
// before the change is lost. "Keep editing" keeps the window and the change;
// once the obstacle is gone, closing saves it; "Close anyway" closes with the
// file as it was.
TEST_F(RefusedSaves, ClosingWithARefusedChangeAsksBeforeItIsLost) {
    for (const refused_saves::Closing& c : refused_saves::closings()) {
        const refused_saves::Writer& wr = refused_saves::writer_named(c.writer);
        for (const bool keep : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.writer << " / " << c.way << (keep ? " / keep editing" : " / close anyway"));
            start_as_seller_one();
            test::BoxAnswerer boxes;
            QWidget parent;
            QPointer<QWidget> w = wr.open(&parent);
            ASSERT_TRUE(w);
            w->show();
            test::settle(300);
            const refused_saves::Obstacle& lock = refused_saves::obstacles()[0];
            lock.put(settings);
            const std::string before = settings.read_config_text();
            wr.change(w, 1);
            EXPECT_TRUE(QTest::qWaitFor([&] { return not_saved(boxes).size() == 1; }, 10000));

            boxes.answers_in_turn = {keep ? QMessageBox::Cancel : QMessageBox::Discard};
            c.close(w);
            EXPECT_TRUE(QTest::qWaitFor([&] { return not_saved(boxes).size() == 2; }, 10000));
            test::settle(100);
            const auto told = not_saved(boxes);
            ASSERT_EQ(told.size(), 2u);
            EXPECT_TRUE(told[1].text.contains(lock.why)) << told[1].text.toStdString();
            EXPECT_TRUE(told[1].text.contains("Close the window anyway?")) << told[1].text.toStdString();
            EXPECT_EQ(settings.read_config_text(), before);
            if (!keep) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return !w || !w->isVisible(); }, 5000)) << "closed anyway";
                lock.remove(settings);
                close_all(parent, w);
                continue;
            }
            ASSERT_TRUE(w);
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(wr.honest(w, settings.read_config(), 1));
            lock.remove(settings);
            c.close(w);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !w || !w->isVisible(); }, 5000));
            EXPECT_TRUE(wr.landed(settings.read_config(), 1)) << settings.read_config().dump();
            EXPECT_EQ(not_saved(boxes).size(), 2u);
            close_all(parent, w);
        }
    }
}

// The batch settings window closed while the seller is still in the location
// field: the close writes it, and when the store refuses it the seller is
// asked once; the box taking the focus from the field saves and tells nothing
// more.
TEST_F(RefusedSaves, TheBatchSettingsWindowAsksOnceWhenClosedFromTheLocationField) {
    start_as_seller_one();
    test::BoxAnswerer boxes;
    QWidget parent;
    parent.show();
    QPointer<StartTabsWindow> w = new StartTabsWindow(&parent, "/tmp");
    test::settle(300);
    w->activateWindow();
    w->show_pane(1);
    w->loc_entry->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->loc_entry->hasFocus(); }, 5000));
    const refused_saves::Obstacle& lock = refused_saves::obstacles()[0];
    lock.put(settings);
    const std::string before = settings.read_config_text();
    w->loc_entry->setText("Typed at once");

    boxes.answers_in_turn = {QMessageBox::Cancel};
    w->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return not_saved(boxes).size() == 1; }, 10000));
    test::settle(300);
    ASSERT_EQ(not_saved(boxes).size(), 1u);
    EXPECT_TRUE(not_saved(boxes)[0].text.contains("Close the window anyway?"));
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->loc_entry->text(), "Typed at once");
    EXPECT_TRUE(refused_saves::says_unsaved(w));
    EXPECT_EQ(settings.read_config_text(), before);

    lock.remove(settings);
    w->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w; }, 5000));
    EXPECT_EQ(settings.read_config().value("location", ""), "Typed at once");
    EXPECT_EQ(not_saved(boxes).size(), 1u);
    QPointer<QWidget> any = w.data();
    close_all(parent, any);
}

namespace refused_saves {

// One window of the model check: what it shows, and the seller's change.
struct Shown {
    const char* name;
    const char* key;
    std::function<QWidget*()> open;
    std::function<Record(QWidget*)> value;
    // The seller's change: the value typed or chosen.
    std::function<Record(QWidget*, int step)> change;
    bool keeps_refused;  // a refused change stays in the window (else it shows the stored value again)
};

const std::vector<Shown>& shown_windows() {
    static const std::vector<Shown> all = {
        {"batch settings", "location", [] { return new StartTabsWindow(nullptr, "/tmp"); },
         [](QWidget* w) { return Record(window_as<StartTabsWindow>(w)->loc_entry->text().toStdString()); },
         [](QWidget* w, int step) {
             tab_through(window_as<StartTabsWindow>(w)->loc_entry, nth("Typed %1", step));
             return Record(nth("Typed %1", step).toStdString());
         },
         true},
        {"batch description template", "description_html", [] { return open_start_template_editor(nullptr); },
         [](QWidget* w) { return Record(window_as<StartTemplateEditor>(w)->text().toStdString()); },
         [](QWidget* w, int step) {
             auto* ed = window_as<StartTemplateEditor>(w);
             ed->editor()->setPlainText(nth("<p>Typed %1</p>", step));
             ed->update_template();
             return Record(nth("<p>Typed %1</p>", step).toStdString());
         },
         true},
        {"workflow choice", "title_coding_enabled",
         [] {
             const auto known = logic::_collect_known_category_rels(settings::load());
             return open_workflow_choice(nullptr, known.head, known.mapped, known.folders, {});
         },
         [](QWidget* w) { return Record(window_as<CatBundleWin>(w)->coding_check->isChecked()); },
         [](QWidget* w, int) {
             QCheckBox* box = window_as<CatBundleWin>(w)->coding_check;
             const bool want = !box->isChecked();
             box->click();
             // Saved a moment after the click, or refused and shown as stored again.
             EXPECT_TRUE(QTest::qWaitFor(
                 [&] { return box->isChecked() != want || settings::load().value("title_coding_enabled", false) == want; },
                 5000));
             return Record(want);
         },
         false},
    };
    return all;
}

}  // namespace refused_saves

// Random sequences of another copy's switches between seller_one and
// seller_two, its saves, and the seller's changes in three windows, some
// opened again on the account live then. After every step, once the windows
// heard: each window shows its own account's stored value, or keeps the
// seller's refused change and says it is not saved; it says another account
// is live exactly when one is; and every refused change was told.
TEST_F(RefusedSaves, WindowsBesideAnotherCopysSwitchesModelCheck) {
    using refused_saves::shown_windows;
    for (unsigned seed : {3u, 11u, 29u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
        start_as_seller_one();
        test::BoxAnswerer boxes;
        // The model: each account's stored values, the live account, each
        // window's account and the change it keeps unsaved.
        std::string live = "seller_one";
        struct Open {
            QPointer<QWidget> w;
            std::string account;
            std::optional<Record> pending;
        };
        std::vector<Open> open;
        for (const auto& s : shown_windows()) open.push_back({s.open(), live, std::nullopt});
        for (auto& o : open) o.w->show();
        test::settle(300);
        std::map<std::string, Record> stored = {{"seller_one", settings.read_config()}, {"seller_two", test::seller_two_settings()}};
        size_t refusals = 0;

        for (int step = 0; step < 14; ++step) {
            std::string did;
            const int what = pick(5);
            if (what == 0) {
                const std::string to = live == "seller_one" ? "seller_two" : "seller_one";
                did = "the other copy switches to " + to;
                stored[live] = settings.read_config();
                ASSERT_TRUE(test::other_copy({"switch", QString::fromStdString(to)}));
                live = to;
                stored[live] = settings.read_config();
            } else if (what == 1) {
                const size_t at = size_t(pick(int(open.size())));
                const auto& s = shown_windows()[at];
                did = std::string("the other copy saves ") + s.key;
                Record value = std::string(s.key) == "title_coding_enabled"
                                   ? Record(!stored[live].value(s.key, false))
                                   : Record((std::string(s.key) == "location" ? "Other " : "<p>Other ") + std::to_string(step) +
                                            (std::string(s.key) == "location" ? "" : "</p>"));
                ASSERT_TRUE(test::other_copy_sets((std::string("/") + s.key).c_str(), value));
                stored[live] = settings.read_config();
            } else if (what == 4) {
                const size_t at = size_t(pick(int(open.size())));
                did = std::string("opened again: ") + shown_windows()[at].name;
                delete open[at].w.data();
                open[at] = {shown_windows()[at].open(), live, std::nullopt};
                open[at].w->show();
            } else {
                const size_t at = size_t(pick(int(open.size())));
                const auto& s = shown_windows()[at];
                did = std::string("the seller changes ") + s.key + " (opened for " + open[at].account + ")";
                const Record value = s.change(open[at].w, step);
                if (open[at].account == live) {
                    stored[live][s.key] = value;
                    open[at].pending.reset();
                } else {
                    ++refusals;
                    if (s.keeps_refused) open[at].pending = value;
                }
            }
            SCOPED_TRACE(testing::Message() << "step " << step << ": " << did);
            EXPECT_EQ(settings.read_config().value("_active_username", ""), live);
            for (const auto& [account, cfg] : stored) {
                const Record on_disk = account == live ? settings.read_config() : read_parked(account.c_str());
                for (const auto& s : shown_windows())
                    EXPECT_EQ(on_disk.value(s.key, Record()), cfg.value(s.key, Record())) << account << " " << s.key;
            }
            EXPECT_TRUE(QTest::qWaitFor([&] { return not_saved(boxes).size() == refusals; }, 10000))
                << not_saved(boxes).size() << " told of " << refusals;
            for (size_t i = 0; i < open.size(); ++i) {
                const auto& s = shown_windows()[i];
                const Open& o = open[i];
                const Record expected = o.pending ? *o.pending : stored[o.account].value(s.key, Record());
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] {
                        return o.w && s.value(o.w) == expected && refused_saves::says_other_account(o.w) == (o.account != live) &&
                               refused_saves::says_unsaved(o.w) == o.pending.has_value();
                    },
                    5000))
                    << s.name << " opened for " << o.account << ": shows " << s.value(o.w).dump() << ", expected "
                    << expected.dump() << (refused_saves::says_other_account(o.w) ? ", says another account is live" : "")
                    << (refused_saves::says_unsaved(o.w) ? ", says not saved" : "");
            }
        }
        EXPECT_EQ(not_saved(boxes).size(), refusals);
        for (auto& o : open) delete o.w.data();
        network_pool()->waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        test::settle();
    }
}
