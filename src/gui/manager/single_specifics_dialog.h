#pragma once
// "Item specifics" for one draft item: one row per aspect of its category
// (required ones marked), type-ahead lists where the category has options,
// a filter over the aspect names, and Save, Apply, Cancel and Clear all.
// The rows are built a batch at a time so a category with many aspects
// opens at once; what Apply writes back is decided by the caller.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "manager/single_specifics.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace qv::gui {

class SingleSpecificsDialog : public QDialog {
public:
    // `apply` gets the typed values (one per row, in row order) and says
    // whether they were taken; false keeps the dialog open on Save.
    SingleSpecificsDialog(QWidget* manager, const QString& title, const QString& category_text,
                          std::vector<manager::SpecificsRow> rows, std::function<bool(const QStringList&)> apply);

    // The text of each row: its editor's, or the value it opened with while
    // the editor is not built yet.
    QStringList values() const;
    int built() const { return static_cast<int>(m_editors.size()); }
    QLineEdit* filter() const { return m_filter; }
    QLabel* status() const { return m_status; }
    // The editor of a row (a QComboBox with options, else a QLineEdit); null
    // while not built.
    QWidget* editor(int row) const;
    // The row's label and editor shown under the current filter.
    bool row_shown(int row) const;

    bool apply();
    void save();
    void clear_all();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_batch();
    void build_row(int index);
    void apply_filter();
    void refill(QComboBox* box, int row, bool typed);
    void scroll_by(int units);

    std::vector<manager::SpecificsRow> m_rows;
    std::function<bool(const QStringList&)> m_apply;
    std::vector<QWidget*> m_editors;
    std::vector<QLabel*> m_labels;
    QLineEdit* m_filter = nullptr;
    QLabel* m_status = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_form = nullptr;
    QGridLayout* m_grid = nullptr;
};

}  // namespace qv::gui
