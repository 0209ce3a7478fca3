#pragma once
// The searchable quick-choice dialog of the listings manager: a filter entry
// over a list of (id, label) entries, "Select" and "Cancel", and an optional
// edit button on the left. Used for long profile and listing-settings lists.

#include <QDialog>
#include <QPoint>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "manager/profile_controls.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace qv::gui {

class QuickChoiceDialog : public QDialog {
public:
    using Pick = std::function<void(const QString& id, const QString& label)>;
    // `on_edit_choice` (edit with the chosen entry) wins over `on_edit`.
    QuickChoiceDialog(QWidget* parent, const QString& title, std::vector<manager::Choice> entries,
                      const QString& current_id, Pick on_pick, Pick on_edit_choice, std::function<void()> on_edit,
                      const QString& edit_caption, const std::optional<QPoint>& anchor);

    QLineEdit* filter() const { return m_filter; }
    QListWidget* list() const { return m_list; }
    QPushButton* select_button() const { return m_select; }
    QPushButton* edit_button() const { return m_edit; }
    // The entries shown now, in list order.
    const std::vector<manager::Choice>& shown() const { return m_shown; }

    // "Select", a double-click or Return: the selected line is picked.
    void choose();
    // The edit button: the dialog closes, then the edit action runs.
    void edit();

private:
    void refill();
    std::optional<manager::Choice> selected() const;

    std::vector<manager::Choice> m_entries;
    std::vector<manager::Choice> m_shown;
    QString m_current;
    Pick m_on_pick;
    Pick m_on_edit_choice;
    std::function<void()> m_on_edit;
    QLineEdit* m_filter = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_select = nullptr;
    QPushButton* m_edit = nullptr;
};

}  // namespace qv::gui
