/*
 * Answers each request with a null pointer and calls neither of the two callbacks.
 */
#include "gui/start_tabs_window.h"

#include <QWidget>

namespace qv::gui {

QWidget* open_start_tabs_window(QWidget*, const QString&, std::function<void(const logic::StartPayload&)>,
                                std::function<void()>) {
    return nullptr;
}

}  // namespace qv::gui
