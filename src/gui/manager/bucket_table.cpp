#include "gui/manager/bucket_table.h"

#include <QLayout>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>

#include "gui/manager/imports_part.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/manager_look.h"
#include "gui/manager/preview_pane.h"
#include "titlecodes/local_names.h"

namespace qv::gui {

void BucketTable::_refresh_draft_tree() {
    st._draft_index = manager::rebuild_draft_index(st._draft_items);
    w.imports()._update_revise_mode_indicator();
    w.preview()._refresh_preview();
}

void BucketTable::_rebuild_draft_tree() {
    if (!tree_draft && _draft_table_parent) {
        tree_draft = make_list_tree(_draft_table_parent, "qvTreeDraft", "Items to review", "List.Treeview");
        tree_draft->setSelectionMode(QAbstractItemView::ExtendedSelection);
        _draft_table_parent->layout()->addWidget(tree_draft);
    }
    _refresh_draft_tree();
}

void BucketTable::_request_refresh_draft_tree() {
    if (_draft_refresh_pending) return;
    _draft_refresh_pending = true;
    QTimer::singleShot(0, &w, [this] {
        _draft_refresh_pending = false;
        _refresh_draft_tree();
    });
}

bool BucketTable::has_row(const QString& key) const {
    if (!tree_draft) return false;
    for (int i = 0; i < tree_draft->topLevelItemCount(); ++i)
        if (tree_draft->topLevelItem(i)->data(0, Qt::UserRole).toString() == key) return true;
    return false;
}

QStringList BucketTable::selected_keys() const {
    QStringList keys;
    if (!tree_draft) return keys;
    for (int i = 0; i < tree_draft->topLevelItemCount(); ++i)
        if (tree_draft->topLevelItem(i)->isSelected()) keys << tree_draft->topLevelItem(i)->data(0, Qt::UserRole).toString();
    return keys;
}

QStringList BucketTable::shown_keys() const {
    QStringList keys;
    if (!tree_draft) return keys;
    for (int i = 0; i < tree_draft->topLevelItemCount(); ++i) keys << tree_draft->topLevelItem(i)->data(0, Qt::UserRole).toString();
    return keys;
}

void BucketTable::select_keys(const QStringList& keys) {
    if (!tree_draft) return;
    const QSet<QString> wanted(keys.begin(), keys.end());
    for (int i = 0; i < tree_draft->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_draft->topLevelItem(i);
        item->setSelected(wanted.contains(item->data(0, Qt::UserRole).toString()));
    }
}

manager::DraftItem BucketTable::item_for_row(const QString& row_id) const {
    if (const manager::DraftItem item = manager::find_draft_item(st._draft_index, row_id)) return item;
    if (!tree_draft) return nullptr;
    for (int i = 0; i < tree_draft->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = tree_draft->topLevelItem(i);
        if (row->data(0, Qt::UserRole).toString() != row_id) continue;
        const QString title = logic::_norm_ws(row->text(0));
        for (const manager::DraftItem& item : st._draft_items)
            if (item && logic::_norm_ws(text_at(*item, "clean_title")) == title) return item;
        break;
    }
    return nullptr;
}

void BucketTable::select_row(const QString& key) {
    if (!tree_draft) return;
    for (int i = 0; i < tree_draft->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_draft->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toString() != key) continue;
        if (!item->isSelected()) {
            tree_draft->clearSelection();
            item->setSelected(true);
        }
        tree_draft->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        tree_draft->scrollToItem(item);
        tree_draft->setFocus();
        return;
    }
}

void BucketTable::_add_all_local_to_draft() {
    not_available_yet("Add to bucket", "Adding photo groups to the bucket");
}

void BucketTable::_add_selected_to_draft() { not_available_yet("Add selected", "Adding listings to the bucket"); }

void BucketTable::_remove_selected_from_draft() {
    not_available_yet("Delete", "Removing items from the bucket");
}

void BucketTable::_clear_draft_all() { not_available_yet("Clear all", "Clearing the bucket"); }

void BucketTable::_add_item_to_draft(const manager::DraftItem&, const Record*) {
    not_available_yet("Add to bucket", "Adding items to the bucket");
}

void BucketTable::_add_rows_to_draft(const std::vector<Record>&) {
    not_available_yet("Add to bucket", "Adding items to the bucket");
}

void BucketTable::_on_add_local_clicked() { not_available_yet("Add to bucket", "Adding photo groups to the bucket"); }

void BucketTable::_pick_category_for_draft() { not_available_yet("Category", "Choosing the draft's category"); }

int BucketTable::_single_item_specifics_count(const Record&) const { return 0; }

void BucketTable::_on_toggle_ml_specs() {}

void BucketTable::_on_toggle_show_all_specs() {}

void BucketTable::_on_toggle_main_parent_only() {}

}  // namespace qv::gui
