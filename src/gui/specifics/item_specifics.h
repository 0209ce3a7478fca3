#pragma once
// The item-specifics window over folder mappings and profiles. For now it
// lists the targets, selects the one the caller asked for and shows its site
// and category; editing the values comes with the full editor.

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QListWidget;

namespace qv::gui {

struct ItemSpecificsPreselect {
    std::optional<QString> preselect_folder;
    std::optional<QString> preselect_category_id;
    std::optional<QString> preselect_store_category_id;  // accepted, not used
    std::optional<QString> active_site;
};

class ItemSpecificsWindow : public QWidget {
public:
    ItemSpecificsWindow(QWidget* parent, const ItemSpecificsPreselect& pre = {});
    // The selected target's folder ("PROFILE:<id>" for a profile), "" for none.
    QString selected_folder() const;
    QString shown_site() const { return m_site; }
    // True once the caller's preselection has been made.
    bool preselected() const { return m_preselected; }

private:
    void show_target(int row);

    ItemSpecificsPreselect m_pre;
    QString m_site;
    bool m_preselected = false;
    QListWidget* m_targets = nullptr;
    QLabel* m_info = nullptr;
};

// Opens the non-modal "Item specifics" window over parent; the caller does not wait.
QWidget* open_item_specifics_window(QWidget* parent, const ItemSpecificsPreselect& pre = {});

}  // namespace qv::gui
