#pragma once
// The item-specifics editor over folder mappings and profiles.

#include <QString>
#include <optional>

class QWidget;

namespace qv::gui {

struct ItemSpecificsPreselect {
    std::optional<QString> preselect_folder;
    std::optional<QString> preselect_category_id;
    std::optional<QString> preselect_store_category_id;
    std::optional<QString> active_site;
};

// Opens the non-modal "Item specifics" window over parent; the caller does not wait.
QWidget* open_item_specifics_window(QWidget* parent, const ItemSpecificsPreselect& pre = {});

}  // namespace qv::gui
