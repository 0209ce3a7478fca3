#pragma once
// Window sizes that fit the seller's screen. Every window asks for its size
// and minimum size through clamp_to_screen, so a 1280 x 800 or 1366 x 768
// laptop never cuts a window off or pushes its buttons below the task bar.

#include <QSize>

class QLabel;
class QWidget;

namespace qv::gui {

// The room a top-level window may take on the screen it is on (or will open
// on): the screen's available area, less the title bar and borders the window
// manager adds (measured once the window is shown, else a typical frame).
QSize available_room(const QWidget* window);

// Sets the window's minimum size to `minimum` and its size to `wanted`, each
// held to available_room(); the size is never below the minimum.
void clamp_to_screen(QWidget* window, QSize wanted, QSize minimum);

// Makes `picture` (a header's logo) smaller, keeping its shape, by as much as
// the window's content is taller than the window, but not below `smallest`
// pixels high: on a short screen the logo gives way before any field does.
// Call it once the window is built and sized.
void shrink_picture_to_fit(QWidget* window, QLabel* picture, int smallest = 48);

}  // namespace qv::gui
