#pragma once
// A listings manager window over a stand-in opener, deleted with the test.

#include <QPointer>
#include <QString>
#include <QWidget>

#include "gui/manager/manage_listings_window.h"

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

}  // namespace qv::test
