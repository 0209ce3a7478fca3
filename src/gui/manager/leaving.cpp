#include "gui/manager/leaving.h"

#include <QPointer>

#include "gui/manager/imports_part.h"
#include "gui/manager/manage_listings_window.h"

namespace qv::gui {

namespace {

// The managers that end with `going`, in the order they were opened; none
// that is already on its way out.
QList<QPointer<ManageListingsWindow>> managers_going_with(const QWidget* going) {
    QList<ManageListingsWindow*> found;
    if (auto* m = qobject_cast<ManageListingsWindow*>(const_cast<QWidget*>(going))) found << m;
    found << going->findChildren<ManageListingsWindow*>();
    QList<QPointer<ManageListingsWindow>> out;
    for (ManageListingsWindow* m : found)
        if (!m->leaving()) out << m;
    return out;
}

}  // namespace

bool holds_unsaved_bucket(const QWidget* going) {
    for (const QPointer<ManageListingsWindow>& m : managers_going_with(going))
        if (m && m->imports().bucket_unsaved()) return true;
    return false;
}

bool ask_before_leaving(QWidget* going) {
    const QList<QPointer<ManageListingsWindow>> managers = managers_going_with(going);
    for (const QPointer<ManageListingsWindow>& m : managers)
        if (m && !m->confirm_close_with_bucket()) return false;
    // Decided once: as they close, they do not ask again.
    for (const QPointer<ManageListingsWindow>& m : managers) {
        if (!m) continue;
        m->m_leaving = true;
        m->m_opener_leaving = going != m.data();
    }
    return true;
}

}  // namespace qv::gui
