#pragma once
// The bucket: the panel under the two sides ("ITEMS TO REVIEW", the table of
// draft items and the footer with the listing actions, the AI action and the
// status feedback) and the bucket's own operations. This version builds the
// panel with its empty table; the rows, adding and removing items come later.

#include <QString>
#include <QStringList>

#include "gui/manager/manager_part.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace qv::gui {

class BucketTable : public ManagerPart {
public:
    using ManagerPart::ManagerPart;

    // Builds the bucket panel into the window's bottom area.
    void _build_draft_table(QWidget* parent);

    // After any change of _draft_items: the index rebuilt, the table refilled,
    // the REVISE MODE banner and the preview brought up to date.
    void _refresh_draft_tree();
    // The table built again for a new set of columns, then refreshed.
    void _rebuild_draft_tree();
    // One refresh for any number of asks (background results ask this way).
    void _request_refresh_draft_tree();

    // Rows of the table (row ids are the item keys).
    bool has_row(const QString& key) const;
    QStringList selected_keys() const;
    // Makes the row the selection, puts the focus on it and scrolls it into view.
    void select_row(const QString& key);

    // Bucket operations of the footer and the guide.
    void _add_all_local_to_draft();
    void _add_selected_to_draft();
    // Adds the online table's selected rows (st._ebay_row) to the bucket: its
    // "Add to bucket" / "Add to MultiListing" button, double-click and menu.
    void _on_add_ebay_clicked();
    void _remove_selected_from_draft();
    void _clear_draft_all();

    QWidget* _draft_table_parent = nullptr;
    QTreeWidget* tree_draft = nullptr;
    QPushButton* create_button = nullptr;
    QLabel* _revise_mode_lbl = nullptr;
    QLabel* _schedule_state_lbl = nullptr;
    QPushButton* _schedule_button = nullptr;
    QPushButton* _bulk_apply_btn = nullptr;
    QLabel* _bulk_img_lbl = nullptr;
    QProgressBar* _bulk_img_progress = nullptr;
    bool _draft_refresh_pending = false;
};

}  // namespace qv::gui
