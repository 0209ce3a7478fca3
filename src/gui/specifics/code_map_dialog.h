#pragma once
// "Edit codes": which value each title code selects for one aspect of one
// folder mapping or profile. Every add, change and delete is saved at once
// through the editor, as a change of that one aspect's codes on the target as
// the settings file holds it, so values and other aspects' codes saved
// meanwhile (by the editor or another code window) stay. The dialog is not
// modal and keeps its target when the editor shows another one.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "base/record.h"
#include "specifics/specifics_editing.h"

class QLineEdit;
class QTreeWidget;

namespace qv::gui {

class AutoCompleteCombobox;

class CodeMapDialog : public QWidget {
    Q_OBJECT

public:
    // `persist_fn` writes one change of the target and gives the target as
    // saved, or nothing when it was not saved; `on_changed` runs after each
    // change that changed something.
    using Persist = std::function<std::optional<specifics::PersistedTarget>(const specifics::TargetChange&)>;
    CodeMapDialog(QWidget* parent, Record mapping, QString aspect_name, QStringList aspect_options,
                  std::function<void()> on_changed, Persist persist_fn);

    const Record& mapping() const { return m_mapping; }
    QLineEdit* code_field() const { return m_code; }
    AutoCompleteCombobox* value_box() const { return m_value; }
    QTreeWidget* table() const { return m_table; }

    void _load_rows();
    void _on_pick();
    void _add_update();
    void _delete();

private:
    // Saves one change; the dialog then shows the target as saved.
    void commit(const specifics::TargetChange& change);

    Record m_mapping;
    QString m_aspect;
    bool m_is_profile = false;
    QStringList m_options;
    std::function<void()> m_on_changed;
    Persist m_persist;
    QLineEdit* m_code = nullptr;
    AutoCompleteCombobox* m_value = nullptr;
    QTreeWidget* m_table = nullptr;
};

}  // namespace qv::gui
