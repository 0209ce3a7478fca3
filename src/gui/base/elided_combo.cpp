/*
 * Paints a read-only combobox so that a choice too wide for its field ends in "…", and leaves an
 * editable one to QComboBox. paintEvent takes the cut text from shown_text, compares it with the
 * whole text to decide the tooltip, and draws the label from the same style option.
 */
#include "gui/base/elided_combo.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace qv::gui {

QString ElidedComboBox::shown_text() const {
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    if (isEditable()) return opt.currentText;
    QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    // The label is drawn a pixel in from either side, after its icon.
    int room = field.width() - 2;
    // With a 16 px icon in a 100 px field, 78 px are left for the text.
    if (!opt.currentIcon.isNull()) room -= opt.iconSize.width() + 4;
    return fontMetrics().elidedText(opt.currentText, Qt::ElideRight, std::max(0, room));
}

void ElidedComboBox::paintEvent(QPaintEvent* event) {
    if (isEditable()) {
        QComboBox::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        opt.palette.setBrush(QPalette::ButtonText, opt.palette.placeholderText());
        opt.currentText = placeholderText();
    }
    const QString whole = opt.currentText;
    opt.currentText = shown_text();
    // shown_text works from the current choice, so with none made the placeholder is put back,
    // uncut.
    if (currentIndex() < 0 && !placeholderText().isEmpty()) opt.currentText = whole;
    // A tip of the box's own stays; otherwise a cut choice is its tip.
    if (toolTip().isEmpty() || m_tip_is_choice) {
        // Remembered so that a later paint may replace or clear this tip.
        m_tip_is_choice = opt.currentText != whole;
        setToolTip(m_tip_is_choice ? whole : QString());
    }
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

}  // namespace qv::gui
