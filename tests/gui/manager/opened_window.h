#pragma once
// A listings manager window over a stand-in opener, deleted with the test.

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QString>
#include <QWidget>

#include "gui/manager/manage_listings_window.h"
#include "support/gui_helpers.h"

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

}  // namespace qv::test
