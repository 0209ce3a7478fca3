#pragma once
// The hover tooltip of the older dialog module.

#include <QString>

class QWidget;

namespace qv::gui {

// Attaches a hover tooltip (shown 600 ms after the pointer enters); failures are ignored.
void add_tip(QWidget* widget, const QString& text);

}  // namespace qv::gui
