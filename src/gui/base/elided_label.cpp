/*
 * Fits a status text into one or two lines at paint time, leaving text() whole. shown_lines picks
 * the break and the ending from the present contents rectangle; paintEvent draws those lines and
 * shown_text joins them, so both agree. The size hints reserve two lines of height whatever the
 * text.
 */
#include "gui/base/elided_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <algorithm>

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

int ElidedLabel::two_lines_height() const {
    const QMargins m = contentsMargins();
    return 2 * fontMetrics().lineSpacing() + m.top() + m.bottom();
}

QSize ElidedLabel::sizeHint() const { return {QLabel::sizeHint().width(), two_lines_height()}; }

// Zero width lets a layout squeeze the label to less than its text needs.
QSize ElidedLabel::minimumSizeHint() const { return {0, two_lines_height()}; }

QStringList ElidedLabel::shown_lines() const {
    const QFontMetrics metrics = fontMetrics();
    const int room = std::max(0, contentsRect().width());
    const auto width = [&metrics](const QString& t) { return metrics.horizontalAdvance(t); };
    const QString text = this->text();
    if (width(text) <= room) return {text};
    const QStringList one = {manager::elide_at_words(text, room, width)};
    // With less than two lines of height, the single elided line is all there is room for.
    if (contentsRect().height() < 2 * metrics.lineSpacing()) return one;
    // Two lines, the first ending after a whole word: after the last " — "
    // that fits, or after the last word that does, whichever leaves more of
    // the text shown (the first where both show as much).
    const auto split = [&](qsizetype cut) -> QStringList {
        return {text.left(cut), manager::elide_at_words(text.mid(cut).trimmed(), room, width)};
    };
    // Counts the characters of the text still visible; a line ending in "…" loses two, for the
    // mark and the space before it.
    const auto shows = [](const QStringList& lines) {
        qsizetype n = 0;
        for (const QString& l : lines) n += l.size() - (l.endsWith(QChar(0x2026)) ? 2 : 0);
        return n;
    };
    const QString dash = QString::fromUtf8(" — ");
    qsizetype after_dash = -1, after_word = -1;
    // The cut falls just past the dash: in "Synced — 450 cached" the match starts at 6, so the cut
    // is 8 and the first line reads "Synced —". Longer prefixes are wider, so the first that does
    // not fit ends the search.
    for (qsizetype at = text.indexOf(dash); at > 0; at = text.indexOf(dash, at + 1)) {
        if (width(text.left(at + dash.size() - 1)) > room) break;
        after_dash = at + dash.size() - 1;
    }
    for (qsizetype at = text.indexOf(QChar(' ')); at > 0; at = text.indexOf(QChar(' '), at + 1)) {
        if (width(text.left(at)) > room) break;
        after_word = at;
    }
    QStringList best = one;
    // The strict comparison keeps the earlier candidate on a tie: one line before two, the dash
    // before the word.
    for (const qsizetype cut : {after_dash, after_word})
        if (cut > 0 && shows(split(cut)) > shows(best)) best = split(cut);
    return best;
}

QString ElidedLabel::shown_text() const { return shown_lines().join(QChar('\n')); }

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QStringList lines = shown_lines();
    const QRect area = contentsRect();
    const int line = fontMetrics().lineSpacing();
    // The lines stand together, placed in the label as one line would be.
    QRect rect = area;
    // Two 15 px lines centred in a 40 px area start 5 px down. Aligned to the bottom they start 10
    // px down; the + 1 is needed because QRect::bottom() is the last row inside.
    const int height = line * static_cast<int>(lines.size());
    if (alignment() & Qt::AlignTop) rect.setHeight(height);
    else if (alignment() & Qt::AlignBottom) rect.setTop(area.bottom() - height + 1);
    else rect = QRect(area.left(), area.top() + (area.height() - height) / 2, area.width(), height);
    const Qt::Alignment across = alignment() & Qt::AlignHorizontal_Mask;
    for (const QString& text : lines) {
        style()->drawItemText(&painter, QRect(rect.left(), rect.top(), rect.width(), line),
                              int(across | Qt::AlignVCenter), palette(), isEnabled(), text, foregroundRole());
        rect.translate(0, line);
    }
}

}  // namespace qv::gui
