// A second running copy of the program saves the settings while the windows
// of this one are open: every window that holds settings shows what the
// other copy saved, as it shows a save of its own process, and a window
// left unchanged writes nothing over it when the seller leaves it.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "classic/bundle_folder.h"
#include "gui/classic/cat_bundle_window.h"
#include "gui/classic/start_tabs_window.h"
#include "gui/classic/template_editor.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/profiles/category_mapping.h"
#include "gui/profiles/title_coding_settings.h"
#include "gui/start/start_window.h"
#include "gui/titlecodes/title_coding_guide.h"
#include "manager/sites.h"
#include "settings/config.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "support/other_copy.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::gui;

namespace {

// The values every scenario starts from. They differ from what the tables below save, so a window
// that has not picked up the change cannot pass by chance: location starts as Delft and is saved
// as Leiden, and there is one profile and one code mapping, so a second list entry has to come
// from the other copy.
Record copies_settings(const std::string& base_url) {
    Record cfg = Record::parse(R"({
        "site": "NL", "location": "Delft", "title_coding_enabled": false, "last_mode": "single",
        "description_html": "<p>{{title}}</p>",
        "code_mappings": [{"code": "UK", "text": "British", "position": "after"}],
        "profiles": [{"id": "p1", "name": "Vases", "category_ids": {"NL": {"id": "100101", "name": "Vazen"}}}],
        "listing_settings_profiles": [{"id": "s1", "name": "Shop default", "site": "NL"}],
        "folder_category_mappings": [{"folder": "Home/Vases", "ebay_category_id": "100101"}]
    })");
    cfg["server"] = {{"base_url", base_url}, {"timeout_seconds", 10}};
    return cfg;
}

// One row per window for the first test, which runs the members in order: open, change, shows,
// leave. A new window is covered by adding a row to holders().
struct Holder {
    const char* name;
    std::function<QWidget*(QWidget* parent)> open;
    // Command words passed on to test::other_copy, and one list may hold several commands in a
    // row. A "set" takes a path and a value written as JSON, so strings carry their own quotes,
    // and a path ending in "/-" appends to an array.
    QStringList change;                        // what the other copy saves
    // Polled until it turns true, so it is also called while the window still shows the old value
    // and has to answer false then.
    std::function<bool(QWidget*)> shows;       // the window shows it
    std::function<void(QWidget*)> leave;       // the seller leaves the window without changing anything
};

void close_it(QWidget* w) { w->close(); }

// Into a field and out again, as a seller tabs through it, typing `text` on the way.
void tab_through(QLineEdit* field, const std::optional<QString>& text = std::nullopt) {
    // The events are sent straight to the field, so its focus handlers run at once and do not
    // depend on the window being active. The field does not become the application's focus widget
    // this way. Without `text` the content stays as it was, which is the "visited but unchanged"
    // case.
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(field, &in);
    if (text) field->setText(*text);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(field, &out);
}

// Yields null when the widget is of another class. The callers dereference the result directly, so
// a row must pair each window with the class its `open` really creates.
template <class T>
T* as(QWidget* w) {
    return dynamic_cast<T*>(w);
}

// Closing alone would not run the location field's focus-out handling. Passing through the field
// first covers that path too: leaving it unedited must not put its text back into the settings.
void leave_batch_settings(QWidget* w) {
    tab_through(as<StartTabsWindow>(w)->loc_entry);
    w->close();
}

// Built once and shared, but the rows hold only functions: a window comes into being when `open`
// is called, after the test has written the settings for that row.
const std::vector<Holder>& holders() {
    static const std::vector<Holder> all = {
        {"start window", [](QWidget*) -> QWidget* { return new App(); }, {"set", "/site", R"("DE")"},
         [](QWidget* w) { return as<App>(w)->_site_cb->currentText() == "DE"; }, [](QWidget*) {}},
        {"start window, an account signed in in the other copy", [](QWidget*) -> QWidget* { return new App(); },
         {"switch", "seller_two", "set", "/server/ebay_user", R"("seller_two")", "set", "/login_connected", "true"},
         [](QWidget* w) {
             auto* acct = qobject_cast<QToolButton*>(as<App>(w)->_acct_btn);
             return acct && acct->text() == "seller_two";
         },
         [](QWidget*) {}},
        {"workflow choice",
         [](QWidget* parent) {
             // Loaded inside the lambda so that the categories come from the settings file as it
             // is when the window opens, not as it was when the table was built.
             const auto known = logic::_collect_known_category_rels(settings::load());
             return open_workflow_choice(parent, known.head, known.mapped, known.folders, {});
         },
         {"set", "/title_coding_enabled", "true"},
         [](QWidget* w) { return as<CatBundleWin>(w)->coding_check->isChecked(); }, close_it},
        {"batch settings", [](QWidget* parent) -> QWidget* { return new StartTabsWindow(parent, "/tmp"); },
         {"set", "/location", R"("Leiden")"},
         [](QWidget* w) { return as<StartTabsWindow>(w)->loc_entry->text() == "Leiden"; },
         leave_batch_settings},
        {"batch description template", [](QWidget* parent) -> QWidget* { return open_start_template_editor(parent); },
         {"set", "/description_html", R"("<p>Other copy</p>")"},
         [](QWidget* w) { return as<StartTemplateEditor>(w)->text() == "<p>Other copy</p>"; },
         [](QWidget* w) { as<StartTemplateEditor>(w)->close_editor(); }},
        {"profiles window", [](QWidget* parent) { return open_category_mapping_window(parent); },
         {"set", "/profiles/-", R"({"id": "p2", "name": "Bowls"})"},
         [](QWidget* w) {
             // Vases from the starting settings stays at index 0 and the appended Bowls lands at
             // index 1, so this also fails if the saved profile replaced the first one.
             auto* tree = w->findChild<QTreeWidget*>("qvProfilesTree");
             return tree && tree->topLevelItemCount() == 2 && tree->topLevelItem(1)->text(0) == "Bowls";
         },
         close_it},
        {"title coding settings", [](QWidget* parent) { return open_title_coding_settings(parent); },
         {"set", "/code_mappings/-", R"({"code": "NL", "text": "Dutch", "position": "after"})"},
         [](QWidget* w) {
             auto* list = w->findChild<QListWidget*>("qvCodeList");
             return list && list->count() == 2 && list->item(1)->text().startsWith("NL");
         },
         close_it},
        {"title coding guide",
         [](QWidget* parent) -> QWidget* {
             // The title is typed while only UK has a mapping. Once the other copy adds NL as
             // Dutch, the title shown must become "Mug Dutch" without another keystroke, so the
             // guide has to work out its result again from the text already typed.
             TitleCodingGuide* g = open_title_coding_guide(parent, "live");
             QTest::keyClicks(g->_b_title, "Mug [NL]");
             return g;
         },
         {"set", "/code_mappings/-", R"({"code": "NL", "text": "Dutch", "position": "after"})"},
         [](QWidget* w) { return as<TitleCodingGuide>(w)->_b_vars.title->text() == "Mug Dutch"; }, close_it},
        {"listings manager", [](QWidget* parent) -> QWidget* { return new ManageListingsWindow(parent, "listings"); },
         {"set", "/site", R"("DE")"},
         [](QWidget* w) { return manager::site_or_nl(as<ManageListingsWindow>(w)->st._site_code) == "DE"; },
         close_it},
    };
    return all;
}

class OtherCopies : public test::ServerTest {};

}  // namespace

TEST_F(OtherCopies, EveryWindowShowsWhatAnotherCopySavedAndLeavingItUnchangedWritesNothing) {
    for (const Holder& h : holders()) {
        SCOPED_TRACE(h.name);
        // Rewritten for each row, so nothing an earlier row saved carries over into the next
        // window.
        settings.write_config(copies_settings(server().base_url()));
        QWidget parent;
        // A QPointer turns null when the window is destroyed, for instance by its own close. The
        // later checks of `w` and the delete rely on this, as deleting null does nothing.
        QPointer<QWidget> w = h.open(&parent);
        ASSERT_TRUE(w);
        w->show();
        test::settle(300);  // whatever the window writes as it opens is written

        ASSERT_TRUE(test::other_copy(h.change));
        // Read before the window gets its time to react, so a write it makes while taking over the
        // change counts as a difference below, just like one made on leaving.
        const Record saved = settings.read_config();
        // Waiting runs the event loop, which the window needs to hear of the change. A failure is
        // recorded without ending the test, so the window is still left and deleted.
        EXPECT_TRUE(QTest::qWaitFor([&] { return w && h.shows(w); }, 5000));
        if (w) h.leave(w);
        test::settle(300);  // past the watch's pause: nothing more is written
        // Compares the whole settings record, so an unrelated key written by the window fails the
        // test as well.
        EXPECT_EQ(settings.read_config(), saved);
        delete w.data();
        test::settle();
    }
}

// ---- several windows of this copy open beside another copy ----------------------------------------

namespace {

// One window of this copy that holds one value of the settings file, and
// what the seller does in it.
struct Held {
    const char* name;
    // A top-level key of the settings. It also indexes the model and, with a slash in front, forms
    // the path the other copy saves to.
    const char* key;
    std::function<QWidget*()> open;
    // Must have the same form as the model's value, since the two are compared directly: for
    // code_mappings that is an array of codes, not the full entries.
    std::function<Record(QWidget*)> shown;                     // the value as the window shows it
    // `step` makes the typed values distinct from one step to the next. For code_mappings the
    // result is only the added code, which the test appends to the model; for the other keys it is
    // the whole new value.
    std::function<Record(QWidget*, int step)> seller_changes;  // the seller changes it there: the value saved
    std::function<void(QWidget*)> leave;
};

// Takes the part of each row before the first space as the code. If the list widget is not found
// the result is an empty array.
Record codes_shown(QWidget* w) {
    Record out = Record::array();
    auto* list = w->findChild<QListWidget*>("qvCodeList");
    for (int i = 0; list && i < list->count(); ++i) out.push_back(list->item(i)->text().section(' ', 0, 0).toStdString());
    return out;
}

// Reduces stored mappings to their codes in stored order, the form codes_shown gives, so text and
// position are not compared.
Record codes_of(const Record& stored) {
    Record out = Record::array();
    for (const Record& e : stored) out.push_back(e.value("code", ""));
    return out;
}

// The order matters: the model check keeps its open windows in a vector with the same indexes.
// These windows get no parent, so the test deletes them itself.
const std::vector<Held>& held_values() {
    static const std::vector<Held> all = {
        {"batch settings", "location", [] { return new StartTabsWindow(nullptr, "/tmp"); },
         [](QWidget* w) { return Record(as<StartTabsWindow>(w)->loc_entry->text().toStdString()); },
         [](QWidget* w, int step) {
             QLineEdit* loc = as<StartTabsWindow>(w)->loc_entry;
             tab_through(loc, QStringLiteral("Typed %1").arg(step));
             return Record(loc->text().toStdString());
         },
         leave_batch_settings},
        {"batch description template", "description_html", [] { return open_start_template_editor(nullptr); },
         [](QWidget* w) { return Record(as<StartTemplateEditor>(w)->text().toStdString()); },
         [](QWidget* w, int step) {
             auto* ed = as<StartTemplateEditor>(w);
             ed->editor()->setPlainText(QStringLiteral("<p>Typed %1</p>").arg(step));
             ed->update_template();
             return Record(ed->text().toStdString());
         },
         [](QWidget* w) { as<StartTemplateEditor>(w)->close_editor(); }},
        {"workflow choice", "title_coding_enabled",
         [] {
             const auto known = logic::_collect_known_category_rels(settings::load());
             return open_workflow_choice(nullptr, known.head, known.mapped, known.folders, {});
         },
         [](QWidget* w) { return Record(as<CatBundleWin>(w)->coding_check->isChecked()); },
         [](QWidget* w, int) {
             // A click flips what the box shows, which may lag behind the file. The result is
             // therefore read from the box afterwards and not worked out from the model.
             QCheckBox* box = as<CatBundleWin>(w)->coding_check;
             box->click();
             test::settle(200);  // the switch is saved a moment after the click
             return Record(box->isChecked());
         },
         close_it},
        {"title coding settings", "code_mappings", [] { return open_title_coding_settings(nullptr); }, codes_shown,
         [](QWidget* w, int step) {
             // W marks the seller's codes and O the other copy's, so with the step number no code
             // repeats and each one is a new entry: step 3 gives W3 or O3.
             const QString code = QStringLiteral("W%1").arg(step);
             w->findChild<QLineEdit*>("qvCode")->setText(code);
             w->findChild<QLineEdit*>("qvText")->setText("mine");
             w->findChild<QPushButton*>("qvAddUpdate")->click();
             return Record(code.toStdString());  // added at the end
         },
         close_it},
    };
    return all;
}

}  // namespace

// Random sequences over four windows open at once, each holding one value:
// "the other copy saves a value", "the seller changes a value in its window"
// (whether or not the window has heard the other copy yet) and "a window is
// left unchanged and opened again". After every step the file holds the
// model's values, and once the windows have heard the last save they show them.
TEST_F(OtherCopies, SeveralWindowsBesideAnotherCopyModelCheck) {
    // Fixed seeds make a failure repeatable, and each seed starts again from fresh settings, a
    // fresh model and newly opened windows.
    for (unsigned seed : {5u, 17u, 23u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // Gives 0 to n - 1, both included.
        auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
        const Record start = copies_settings(server().base_url());
        settings.write_config(start);
        std::map<std::string, Record> model;  // code_mappings as its codes
        for (const Held& h : held_values())
            model[h.key] = std::string(h.key) == "code_mappings" ? codes_of(start[h.key]) : start[h.key];
        std::vector<QPointer<QWidget>> open;
        for (const Held& h : held_values()) open.emplace_back(h.open());
        test::settle(300);

        // Loads the settings on each call, so the comparison is with what is stored now and not
        // with what a window holds.
        auto file_value = [](const Held& h) {
            const Record cfg = settings::load();
            return std::string(h.key) == "code_mappings" ? codes_of(cfg[h.key]) : cfg.value(h.key, Record());
        };
        for (int step = 0; step < 16; ++step) {
            const size_t at = size_t(pick(int(open.size())));
            const Held& h = held_values()[at];
            std::string did;
            switch (pick(3)) {
                case 0: {
                    did = std::string("the other copy saves ") + h.key;
                    Record value;
                    if (std::string(h.key) == "code_mappings") {
                        // Both sides append, so the model's list follows the order of the saves,
                        // for example UK, O0, W1.
                        const std::string code = "O" + std::to_string(step);
                        ASSERT_TRUE(test::other_copy_sets("/code_mappings/-", {{"code", code}, {"text", "theirs"}}));
                        model[h.key].push_back(code);
                        break;
                    }
                    // Negating the model's value makes the save a real change each time, whatever
                    // the earlier steps left there.
                    if (std::string(h.key) == "title_coding_enabled") value = !model[h.key].get<bool>();
                    else value = std::string(h.key) == "location" ? "Other " + std::to_string(step)
                                                                  : "<p>Other " + std::to_string(step) + "</p>";
                    ASSERT_TRUE(test::other_copy_sets((std::string("/") + h.key).c_str(), value));
                    model[h.key] = value;
                    break;
                }
                case 1: {
                    did = std::string("the seller changes ") + h.key;
                    // The window may not have heard the other copy yet, and its change must still
                    // keep what that copy saved. If O3 was added in step 3 and the seller adds W4
                    // in step 4, the file must hold UK, O3, W4.
                    const Record saved = h.seller_changes(open[at], step);
                    if (std::string(h.key) == "code_mappings") model[h.key].push_back(saved);
                    else model[h.key] = saved;
                    break;
                }
                default:
                    did = std::string("left unchanged and opened again: ") + h.name;
                    // The model stays untouched here, so anything a stale window writes as it is
                    // left shows up in the check after the switch.
                    h.leave(open[at]);
                    test::settle();
                    delete open[at].data();
                    open[at] = h.open();
                    break;
            }
            SCOPED_TRACE(did);
            // All four values are checked although a step changes at most one, which catches a
            // window that writes back old copies of settings it does not edit.
            for (const Held& each : held_values()) EXPECT_EQ(file_value(each), model[each.key]) << each.key << ", step " << step;
            // Half the time the seller goes on before the windows have heard the other copy.
            if (pick(2)) {
                // Skipping this wait leaves windows behind the file for the next step, which is
                // how the overlapping cases come about.
                for (size_t i = 0; i < open.size(); ++i) {
                    const Held& each = held_values()[i];
                    EXPECT_TRUE(QTest::qWaitFor([&] { return each.shown(open[i]) == model[each.key]; }, 5000))
                        << each.name << ", step " << step << ": " << each.shown(open[i]).dump();
                }
            }
        }
        // Windows that have not caught up with the last save may be closed here. Leaving them must
        // not write either, so the file is compared with the model once more after a pause for
        // delayed saves.
        for (size_t i = 0; i < open.size(); ++i) {
            held_values()[i].leave(open[i]);
            test::settle();
            delete open[i].data();
        }
        test::settle(300);
        for (const Held& each : held_values()) EXPECT_EQ(file_value(each), model[each.key]) << each.key;
    }
}
