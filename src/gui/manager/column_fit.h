#pragma once
// Keeps the columns of one of the window's lists fitted to the list's width
// (manager::fit_columns): the columns the seller checks stay in view, a price
// is as wide as the widest one shown, and the growing column (the title)
// takes what the others leave. A column the seller drags keeps the width
// they gave it whenever the list is fitted again.

#include <QObject>
#include <vector>

#include "manager/layout_rules.h"

class QTreeView;

namespace qv::gui {

class ColumnFit : public QObject {
public:
    // Fits the view's columns whenever its visible part changes width.
    explicit ColumnFit(QTreeView* view);

    // A new set of columns (a rebuilt table), fitted at once; the first
    // `in_view` are kept in sight.
    void set_columns(std::vector<manager::FitColumn> columns, int in_view);
    // The widest text of a column that must stay whole, in pixels with the
    // cell's margins; fitted again when it changes.
    void set_whole(int column, int pixels);
    // The width a cell needs for `text` in the view's font, margins included.
    int cell_width(const QString& text) const;
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeView* m_view;
    std::vector<manager::FitColumn> m_columns;
    int m_in_view = 0;
    bool m_fitting = false;
};

}  // namespace qv::gui
