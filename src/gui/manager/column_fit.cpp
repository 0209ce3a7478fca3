/*
 * Feeds the stored columns and the viewport's width to manager::fit_columns and applies the
 * resulting widths to the header. New columns, a changed whole width and a viewport resize each
 * end in fit(), while a drag only records its width for the next fit.
 */
#include "gui/manager/column_fit.h"

#include <QEvent>
#include <QHeaderView>
#include <QStyle>
#include <QTreeView>

namespace qv::gui {

ColumnFit::ColumnFit(QTreeView* view) : QObject(view), m_view(view) {
    view->viewport()->installEventFilter(this);
    QObject::connect(view->header(), &QHeaderView::sectionResized, this, [this](int index, int, int size) {
        // Only the seller's own drags: they become the column's width.
        if (m_fitting || index < 0 || index >= static_cast<int>(m_columns.size())) return;
        if (m_view->header()->sectionResizeMode(index) == QHeaderView::Interactive) m_columns[index].width = size;
    });
}

void ColumnFit::set_columns(std::vector<manager::FitColumn> columns, int in_view) {
    m_columns = std::move(columns);
    m_in_view = in_view;
    fit();
}

void ColumnFit::set_whole(int column, int pixels) {
    if (column < 0 || column >= static_cast<int>(m_columns.size()) || m_columns[column].whole == pixels) return;
    m_columns[column].whole = pixels;
    fit();
}

int ColumnFit::cell_width(const QString& text) const {
    // The view draws a cell's text this far in from either side.
    const int margin = m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1;
    // With a style margin of 2, margin is 3, so a 40 pixel text gives 40 + 6 + 2 = 48.
    return m_view->fontMetrics().horizontalAdvance(text) + 2 * margin + 2;
}

void ColumnFit::fit() {
    if (m_columns.empty()) return;
    const std::vector<int> widths = manager::fit_columns(m_columns, m_view->viewport()->width(), m_in_view);
    QHeaderView* header = m_view->header();
    // resizeSection emits sectionResized before it returns; without this flag the constructor's
    // handler would store fitted widths as the seller's drags.
    m_fitting = true;
    for (int i = 0; i < static_cast<int>(widths.size()) && i < header->count(); ++i)
        if (header->sectionSize(i) != widths[i]) header->resizeSection(i, widths[i]);
    m_fitting = false;
}

bool ColumnFit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == m_view->viewport()) fit();
    // The resize is passed on, so the view still lays itself out.
    return QObject::eventFilter(watched, event);
}

}  // namespace qv::gui
