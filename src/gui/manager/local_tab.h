#pragma once
// The "From folder" tab: the photos of local folders grouped into items by
// their file names, one row per item with a thumbnail of its first photo,
// corrected by hand ("Combine photos", dragging rows onto a row, "Undo
// grouping") and sent to the bucket by button, double-click, menu or by
// dragging rows onto the bucket table.
//
// The files, groups and merges live in st._local (manager/local_groups.h);
// each table row's local row in st._local_row under the row's id, which the
// row carries as its Qt::UserRole data. Thumbnails are made in the
// background and arrive after the rows.

#include <QHash>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "gui/manager/manager_part.h"
#include "titlecodes/local_names.h"

class QCheckBox;
class QLabel;
class QMouseEvent;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace qv::manager {
class ThumbLoader;
struct ThumbDone;
}

namespace qv::gui {

class LocalTab : public ManagerPart {
public:
    explicit LocalTab(ManageListingsWindow& window);
    ~LocalTab() override;

    void _build_tab_local(QWidget* frame);
    // The title column takes the width the other columns leave (at least 260).
    void _fit_local_columns(int width);

    // ---- adding and removing photos ------------------------------------------------------
    // The reader's switches (bare price, translations) from the settings file.
    void _refresh_title_coding_flag();
    void _add_files();
    void _add_folder();
    // The window's start folder (or `folder`) appended without a dialog.
    void _load_start_folder_into_local();
    void _load_start_folder_into_local(const QString& folder);
    void _clear_local();
    void _add_all_local();
    void _append_local_files(const QStringList& paths);
    void _remove_iids_from_local(const QStringList& iids);
    void _on_delete_key_local();
    // Every row of `tree` selected.
    static bool _select_all_tree(QTreeWidget* tree);

    // ---- groups and merges ------------------------------------------------------------------
    // Regroups every photo and fills the table again; thumbnails follow.
    void _rebuild_local_groups();
    QString _find_local_iid_by_key(const QString& key) const;
    void _combine_selected_photos();
    bool _merge_local_rows_bulk(const QStringList& source_iids, const QString& target_iid);
    // Merges the groups into the first one's root, the table rebuilt and the
    // combined row selected; false when nothing was merged.
    bool merge_groups(const logic::LocalGroups& groups);
    void _undo_selected_grouping();
    bool _extract_local_merged_images(const QString& key);

    // ---- the row menu and drag and drop -------------------------------------------------------
    void _on_local_right_click(const QPoint& viewport_pos);
    void _on_local_drag_start(QMouseEvent* event);
    // True when the event is the drag's (the table must not select by it).
    bool _on_local_drag_motion(QMouseEvent* event);
    bool _on_local_drag_release(QMouseEvent* event);
    QStringList _local_drag_selection_iids(const QString& pressed_iid) const;
    void _set_local_drop_target(const QString& iid);
    void _clear_local_drag_state();
    void _show_local_drag_ghost(const QString& text, const QPoint& global);
    void _hide_local_drag_ghost();
    bool _is_pointer_over_bucket(const QPoint& global) const;
    static bool _is_widget_descendant(const QWidget* widget, const QWidget* ancestor);

    // ---- the title-coding switch and its hover tip ---------------------------------------------
    void _on_toggle_title_coding();
    void _attach_tooltip(QWidget* widget, const QString& text, int delay_ms = 500);

    // ---- rows, for the bucket and the guide ---------------------------------------------------
    QStringList all_iids() const;
    // Selected rows in table order.
    QStringList selected_iids() const;
    // Makes these rows the selection; the first one gets the focus and is scrolled to.
    void select_iids(const QStringList& iids);
    QTreeWidgetItem* row_item(const QString& iid) const;

    QTreeWidget* tree_local = nullptr;
    QPushButton* btn_add = nullptr;
    QCheckBox* chk_title_coding = nullptr;
    QLabel* _title_coding_hint_lbl = nullptr;

private:
    void apply_thumbs(const std::vector<manager::ThumbDone>& done);
    void drop_on_bucket(const QStringList& iids);
    QString row_iid_at_y(int viewport_y) const;

    std::unique_ptr<manager::ThumbLoader> m_thumbs;
    QHash<QString, QTreeWidgetItem*> m_items;  // row id -> its table row
    QTimer* m_hint_timer = nullptr;
    long m_next_iid = 0;
};

}  // namespace qv::gui
