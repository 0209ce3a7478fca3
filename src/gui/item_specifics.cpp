/*
 * Returns null without building a window, whatever arguments it is given.
 */
#include "gui/item_specifics.h"

#include <QWidget>

namespace qv::gui {

QWidget* open_item_specifics_window(QWidget*, const ItemSpecificsPreselect&) { return nullptr; }

}  // namespace qv::gui
