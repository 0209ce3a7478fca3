#include "gui/base/elided_label.h"

#include <QPainter>
#include <QStyle>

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
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, std::max(0, contentsRect().width()));
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shown_text(),
                          foregroundRole());
}

}  // namespace qv::gui
