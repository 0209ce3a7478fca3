#pragma once
// "Edit codes": which value each title code selects for one aspect of one
// folder mapping or profile. Every add, change and delete is saved at once
// through the editor; the dialog is not modal and keeps its target when the
// editor shows another one.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "base/record.h"

class QLineEdit;
class QTreeWidget;

namespace qv::gui {

class AutoCompleteCombobox;

class CodeMapDialog : public QWidget {
    Q_OBJECT

public:
    // `persist_fn` saves the whole target and says whether it was saved;
    // `on_changed` runs after each saved change.
    CodeMapDialog(QWidget* parent, Record mapping, QString aspect_name, QStringList aspect_options,
                  std::function<void()> on_changed, std::function<bool(const Record&)> persist_fn);

    const Record& mapping() const { return m_mapping; }
    QLineEdit* code_field() const { return m_code; }
    AutoCompleteCombobox* value_box() const { return m_value; }
    QTreeWidget* table() const { return m_table; }

    void _load_rows();
    void _on_pick();
    void _add_update();
    void _delete();

private:
    // Saves the changed target; on a failed save the dialog goes back to what it had.
    bool commit(const Record& before);

    Record m_mapping;
    QString m_aspect;
    bool m_is_profile = false;
    QStringList m_options;
    std::function<void()> m_on_changed;
    std::function<bool(const Record&)> m_persist;
    QLineEdit* m_code = nullptr;
    AutoCompleteCombobox* m_value = nullptr;
    QTreeWidget* m_table = nullptr;
};

}  // namespace qv::gui
