#pragma once
// A listings manager window over a stand-in opener, deleted with the test.

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QString>
#include <QThreadPool>
#include <QTreeWidget>
#include <QWidget>
#include <vector>

#include "gui/manager/bucket_table.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/online_tab.h"
#include "support/gui_helpers.h"
#include "manager/draft_items.h"
#include "support/fixtures.h"

namespace qv::test {

struct Opened {
    QWidget opener;
    QPointer<gui::ManageListingsWindow> w;
    explicit Opened(const QString& mode, const QString& folder = {}, bool defer = true) {
        opener.show();
        w = new gui::ManageListingsWindow(&opener, mode, folder, defer);
    }
    ~Opened() { delete w.data(); }
    gui::ManageListingsWindow* operator->() const { return w.data(); }
};

// The same, shown at a size where the bucket has room, with the profile
// warning already given (profiles are not what these tests look at).
struct Shown : Opened {
    explicit Shown(const QString& mode) : Opened(mode) {
        w->resize(1300, 800);
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        w->st._profile_apply_warned = true;
        settle();
    }
};
// The stand-in signs `user` in and the settings name that account, whose
// listings the online tab keeps in a cache of their own.
inline void sign_in_account(DevServer& server, const TempSettings& settings, const char* user) {
    server.sign_in(user);
    Record cfg = settings.read_config();
    cfg["server"]["ebay_user"] = user;
    settings.write_config(cfg);
}

// The test's settings with these keys laid over them.
inline void write_settings_over(const TempSettings& settings, const Record& over) {
    Record cfg = settings.read_config();
    if (!cfg.is_object()) cfg = Record::object();
    for (auto it = over.begin(); it != over.end(); ++it) cfg[it.key()] = it.value();
    settings.write_config(cfg);
}

// One online row in the online table, selected, as the import actions read it.
inline void select_online_row(gui::ManageListingsWindow& w, const Record& row) {
    // The tab's own first look at its cache redraws the table: let it end first.
    QThreadPool::globalInstance()->waitForDone();
    settle();
    QTreeWidget* tree = w.online().tree_ebay;
    tree->clear();
    auto* it = new QTreeWidgetItem(tree, QStringList{text_at(row, "title")});
    it->setData(0, Qt::UserRole, QStringLiteral("r1"));
    w.st._ebay_row = Record::object();
    w.st._ebay_row["r1"] = row;
    it->setSelected(true);
}

// Puts the items into the bucket as the bucket's own add leaves them.
inline void fill_bucket(gui::ManageListingsWindow& w, const std::vector<Record>& items) {
    manager::DraftItems made;
    for (const Record& r : items) made.push_back(manager::make_draft_item(r));
    w.bucket()._replace_draft_items(manager::DraftList(made), QString());
    w.bucket()._refresh_draft_tree();
}

}  // namespace qv::test
