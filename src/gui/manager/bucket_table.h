#pragma once
// The bucket: the table of draft items in the bucket panel's host frame and
// the bucket's own operations. The panel around it ("ITEMS TO REVIEW", the
// options bar and the footer) is the bucket panel's (bucket_panel.h); the
// footer widgets that other parts write are kept here for them. This version
// builds the empty table; the rows, adding and removing items come later.

#include <QString>
#include <QStringList>
#include <vector>

#include "base/record.h"
#include "gui/manager/manager_part.h"
#include "manager/draft_items.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace qv::gui {

class BucketTable : public ManagerPart {
public:
    using ManagerPart::ManagerPart;

    // After any change of _draft_items: the index rebuilt, the table refilled,
    // the REVISE MODE banner and the preview brought up to date.
    void _refresh_draft_tree();
    // The table built again for a new set of columns, then refreshed.
    void _rebuild_draft_tree();
    // One refresh for any number of asks (background results ask this way).
    void _request_refresh_draft_tree();

    // Rows of the table (row ids are the item keys).
    bool has_row(const QString& key) const;
    // The selected rows' ids, in table order.
    QStringList selected_keys() const;
    // Every row id in table order.
    QStringList shown_keys() const;
    // Makes the row the selection, puts the focus on it and scrolls it into view.
    void select_row(const QString& key);
    // Makes these rows the selection (ids no row has are left out).
    void select_keys(const QStringList& keys);
    // The draft item a row shows: the one its id names in the index, else the
    // first whose title is the row's title.
    manager::DraftItem item_for_row(const QString& row_id) const;

    // Bucket operations of the footer and the guide.
    void _add_all_local_to_draft();
    void _add_selected_to_draft();
    void _remove_selected_from_draft();
    void _clear_draft_all();
    // One row into the bucket (the bucket keeps this record); the table is not
    // redrawn. `cfg`: the settings read once by the caller (read here when null).
    void _add_item_to_draft(const manager::DraftItem& row, const Record* cfg = nullptr);
    // Many rows at once: copies of them added in order with one settings read,
    // the progress window over 10 rows, and one refresh at the end.
    void _add_rows_to_draft(const std::vector<Record>& rows);
    // The folder tab's add button, double-click and "Add to bucket".
    void _on_add_local_clicked();

    // The draft category picker (Multi-variations and Single items).
    void _pick_category_for_draft();
    // Filled specifics of a Single items row, counted against its category.
    int _single_item_specifics_count(const Record& item) const;

    // The options bar's switches.
    void _on_toggle_ml_specs();
    void _on_toggle_show_all_specs();
    void _on_toggle_main_parent_only();

    // Built by the bucket panel.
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
