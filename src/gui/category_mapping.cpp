/*
 * Answers a request for the folder settings window with a null pointer.
 */
#include "gui/category_mapping.h"

#include <QWidget>

namespace qv::gui {

QWidget* open_category_mapping_window(QWidget*) { return nullptr; }

}  // namespace qv::gui
