/*
 * Keeps one label per caller-held pointer: showing creates it or reuses it, then updates its text
 * and position, and hiding disposes of it.
 */
#include "gui/manager/drag_ghost.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QWidget>

namespace qv::gui {

void show_drag_ghost(QPointer<QWidget>& ghost, QWidget* window, const QString& text, const QPoint& global) {
    if (!window) return;
    auto* label = qobject_cast<QLabel*>(ghost.data());
    if (!label) {
        label = new QLabel(window);
        label->setObjectName("qvDragGhost");
        // Without this the label could take the mouse events meant for the widgets below it.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setStyleSheet(
            "QLabel#qvDragGhost { background: #2C8CA7; color: #FFFFFF; border: 1px solid #FFFFFF;"
            " padding: 4px 8px; font-family: \"Segoe UI\"; font-size: 9pt; font-weight: bold; }");
        auto* fade = new QGraphicsOpacityEffect(label);
        fade->setOpacity(0.92);
        label->setGraphicsEffect(fade);
        ghost = label;
    }
    const QString shown = text.trimmed().isEmpty() ? QStringLiteral("Drag") : text.trimmed();
    // Skipped while the text is unchanged, so following the pointer costs only a move.
    if (label->text() != shown) {
        label->setText(shown);
        label->adjustSize();
    }
    // The label is a child, so it needs window coordinates: with the window's origin at (100, 50),
    // the point (500, 300) gives (414, 264).
    label->move(window->mapFromGlobal(global + QPoint(14, 14)));
    label->show();
    label->raise();
}

void hide_drag_ghost(QPointer<QWidget>& ghost) {
    if (ghost) {
        ghost->hide();
        ghost->deleteLater();
    }
    // deleteLater leaves the label alive until the event loop runs; clearing the pointer now makes
    // a new drag build its own label.
    ghost = nullptr;
}

QString drag_ghost_text(const QPointer<QWidget>& ghost) {
    auto* label = qobject_cast<QLabel*>(ghost.data());
    return label ? label->text() : QString();
}

}  // namespace qv::gui
