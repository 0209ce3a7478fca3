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
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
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

struct Holder {
    const char* name;
    std::function<QWidget*(QWidget* parent)> open;
    QStringList change;                        // what the other copy saves
    std::function<bool(QWidget*)> shows;       // the window shows it
    std::function<void(QWidget*)> leave;       // the seller leaves the window without changing anything
};

void close_it(QWidget* w) { w->close(); }

template <class T>
T* as(QWidget* w) {
    return dynamic_cast<T*>(w);
}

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
             const auto known = logic::_collect_known_category_rels(settings::load());
             return open_workflow_choice(parent, known.head, known.mapped, known.folders, {});
         },
         {"set", "/title_coding_enabled", "true"},
         [](QWidget* w) { return as<CatBundleWin>(w)->coding_check->isChecked(); }, close_it},
        {"batch settings", [](QWidget* parent) -> QWidget* { return new StartTabsWindow(parent, "/tmp"); },
         {"set", "/location", R"("Leiden")"},
         [](QWidget* w) { return as<StartTabsWindow>(w)->loc_entry->text() == "Leiden"; },
         [](QWidget* w) {
             // Into the location field and out again, as a seller tabs through.
             QLineEdit* loc = as<StartTabsWindow>(w)->loc_entry;
             QFocusEvent in(QEvent::FocusIn);
             QFocusEvent out(QEvent::FocusOut);
             QApplication::sendEvent(loc, &in);
             QApplication::sendEvent(loc, &out);
             w->close();
         }},
        {"batch description template", [](QWidget* parent) -> QWidget* { return open_start_template_editor(parent); },
         {"set", "/description_html", R"("<p>Other copy</p>")"},
         [](QWidget* w) { return as<StartTemplateEditor>(w)->text() == "<p>Other copy</p>"; },
         [](QWidget* w) { as<StartTemplateEditor>(w)->close_editor(); }},
        {"profiles window", [](QWidget* parent) { return open_category_mapping_window(parent); },
         {"set", "/profiles/-", R"({"id": "p2", "name": "Bowls"})"},
         [](QWidget* w) {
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
        settings.write_config(copies_settings(server().base_url()));
        QWidget parent;
        QPointer<QWidget> w = h.open(&parent);
        ASSERT_TRUE(w);
        w->show();
        test::settle(300);  // whatever the window writes as it opens is written

        ASSERT_TRUE(test::other_copy(h.change));
        const Record saved = settings.read_config();
        EXPECT_TRUE(QTest::qWaitFor([&] { return w && h.shows(w); }, 5000));
        if (w) h.leave(w);
        test::settle(300);  // past the watch's pause: nothing more is written
        EXPECT_EQ(settings.read_config(), saved);
        delete w.data();
        test::settle();
    }
}
