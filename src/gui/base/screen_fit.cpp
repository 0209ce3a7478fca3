/*
 * Bounds window sizes by the free screen area less the window frame, and shrinks a header picture
 * when the content is still too tall. clamp_to_screen relies on available_room;
 * shrink_picture_to_fit compares against the height the window has by then.
 */
#include "gui/base/screen_fit.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace qv::gui {

namespace {

// Title bar and borders of a window not shown yet: what common desktops add.
const QSize kTypicalFrame(16, 40);

}  // namespace

QSize available_room(const QWidget* window) {
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    // Without a screen nothing is bounded.
    if (!screen) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    QSize frame = kTypicalFrame;
    if (window && window->isVisible()) frame = window->frameGeometry().size() - window->geometry().size();
    const QSize room = screen->availableGeometry().size() - frame;
    return room.expandedTo(QSize(1, 1));
}

void clamp_to_screen(QWidget* window, QSize wanted, QSize minimum) {
    if (!window) return;
    const QSize room = available_room(window);
    // The minimum is bounded first, so raising the size to it below cannot exceed the room: with
    // 688 px of height free, a wanted 760 becomes 688.
    const QSize min = minimum.boundedTo(room);
    window->setMinimumSize(min);
    window->resize(wanted.boundedTo(room).expandedTo(min));
}

void shrink_picture_to_fit(QWidget* window, QLabel* picture, int smallest) {
    if (!window || !picture) return;
    const QPixmap pm = picture->pixmap();
    if (pm.isNull()) return;
    window->ensurePolished();  // the style sheet's fonts decide the heights
    // Brings the layout up to date before its minimum height is read.
    if (window->layout()) window->layout()->activate();
    const int excess = window->minimumSizeHint().height() - window->height();
    if (excess <= 0) return;
    // With 40 px too much, a 96 px picture becomes 56 px high.
    const int side = std::max(smallest, pm.height() - excess);
    if (side >= pm.height()) return;
    picture->setPixmap(pm.scaledToHeight(side, Qt::SmoothTransformation));
}

}  // namespace qv::gui
