/*
 * Answers a request for the workflow choice window with a null pointer, whatever the arguments.
 */
#include "gui/cat_bundle_window.h"

#include <QWidget>

namespace qv::gui {

QWidget* open_workflow_choice(QWidget*, const QString&, const QStringList&, const QStringList&,
                              std::function<void(const QStringList&)>) {
    return nullptr;
}

}  // namespace qv::gui
