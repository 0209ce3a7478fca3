#include "gui/base/elided_label.h"

#include <QPainter>
#include <QStyle>

#include "manager/item_texts.h"

namespace qv::gui {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    // It takes the width the layout has left, and never asks for more.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(0);
    setWordWrap(false);
}

void ElidedLabel::set_status(const QString& text) {
    setText(text);
    setToolTip(text);
}

QString ElidedLabel::shown_text() const {
    const QFontMetrics metrics = fontMetrics();
    return manager::elide_at_words(text(), std::max(0, contentsRect().width()),
                                   [&metrics](const QString& t) { return metrics.horizontalAdvance(t); });
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shown_text(),
                          foregroundRole());
}

}  // namespace qv::gui
