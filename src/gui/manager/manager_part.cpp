/*
 * Gives a manager part its references to the window and the shared state, and a modal message for
 * unavailable features.
 */
#include "gui/manager/manager_part.h"

#include <QMessageBox>

#include "gui/manager/manage_listings_window.h"

namespace qv::gui {

ManagerPart::ManagerPart(ManageListingsWindow& window) : w(window), st(window.st) {}

void ManagerPart::not_available_yet(const QString& title, const QString& what) const {
    QMessageBox::information(&w, title, what + QStringLiteral(" is not available yet."));
}

}  // namespace qv::gui
