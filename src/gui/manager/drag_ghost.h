#pragma once
// The small label that follows the pointer while the seller drags rows or a
// thumbnail and says what a drop would do. It is a child of the manager
// window drawn above everything in it, never a window of its own, so it works
// under every window system (Wayland lets no program place its own windows
// on the screen); the pointer never leaves the window while it counts.

#include <QPoint>
#include <QPointer>
#include <QString>

class QLabel;
class QWidget;

namespace qv::gui {

// Shows the ghost with `text` ("Drag" when blank) 14 pixels right of and
// below the screen point; created in `window` on first use.
void show_drag_ghost(QPointer<QWidget>& ghost, QWidget* window, const QString& text, const QPoint& global);
// Ends the ghost.
void hide_drag_ghost(QPointer<QWidget>& ghost);
// Its text (empty when none is shown).
QString drag_ghost_text(const QPointer<QWidget>& ghost);

}  // namespace qv::gui
