#pragma once
// Editing the bucket table in place: a double click (or, on some columns, a
// click on a row that was already selected) opens an entry or a narrowing
// combobox over the cell, or the chooser that column has; Return, Tab, a
// choice from the list or the focus leaving commit, Escape cancels. Copy and
// paste of one column's value over the selection, the row menu, and undo
// (Ctrl+Z) and redo (Ctrl+Y) in batches.
//
// The rules (coercion, which rows a commit reaches, the undo stacks) are
// manager::CellEdits; this part finds cells, keeps the editor and asks the
// bucket to redraw. A specifics column is named by its aspect ("C:<aspect>")
// in undo entries and in the copy buffer.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/record.h"
#include "gui/manager/manager_part.h"
#include "manager/bucket_door.h"
#include "manager/cell_edits.h"
#include "manager/pressed_rows.h"

class QMenu;
class QMouseEvent;

namespace qv::gui {

class CellEditing : public ManagerPart {
public:
    using ManagerPart::ManagerPart;

    // The window opens its bucket's document (manager/bucket_document.h)
    // once: the door is made over the window's hooks.
    void open_bucket();
    // The editing rules over the window's bucket, stacks and copy buffer;
    // `progress` follows a paste over many rows.
    manager::CellEdits edits(std::function<void(int, int)> progress = {});
    // The one door into the bucket's items (manager/bucket_door.h), its
    // rules reading the window as it stands now.
    manager::BucketDoor& door();
    // The bucket's document, to read and to hear which rows changed.
    manager::BucketDocument& document();
    // A late answer (an assistant's after its window closed, a scan's) for
    // the row it was asked for: landed through the door where the row still
    // holds what it was asked for, the table redrawn; otherwise the status
    // line says that `what` was not applied, and why.
    manager::LateLanding land_late(const manager::Asked& asked, const manager::RowChange& change, const QString& what);
    // The bucket's rules over the window's fields, to read (what they change
    // takes the door's right to write).
    manager::Bucket bucket_rules() const;
    // How edits name a column: "C:<aspect>" for a specifics column id, else the id.
    QString column_ref(const QString& column) const;

    // ---- the table's mouse ------------------------------------------------------------
    void _on_draft_cell_press(QMouseEvent* e);
    void _on_draft_cell_click(QMouseEvent* e);
    void _on_draft_double_click(QMouseEvent* e);
    // Opens the cell as a double click does (chooser, combobox or entry).
    void open_cell(const QString& row_id, const QString& column);
    // The row menu at `pos` of the table's viewport (Shift pastes at once).
    void _on_draft_right_click(const QPoint& pos, Qt::KeyboardModifiers modifiers, const QPoint& global_pos);
    // The row menu for a cell, not shown yet (the caller runs it).
    QMenu* build_row_menu(const QString& row_id, const QString& column);

    // ---- the editor -----------------------------------------------------------------------
    // Closes the editor without committing.
    void _destroy_cell_editor();
    // Commits the open editor's text (nothing while none is open).
    void _commit_cell_edit();
    // After a refresh: the open editor moved over its cell again.
    void place_open_editor();

    // ---- values, undo and redo --------------------------------------------------------------
    void _undo_cell_edit();
    void _redo_cell_edit();
    void _copy_cell_value(const QString& row_id, const QString& column);
    void _paste_value_into_selection(const QString& row_id, const QString& column);
    std::pair<Record, Record> _get_old_new_for_paste(const QString& row_id, const QString& column, const QString& text);
    // "Set value for selected...": the text becomes the copy buffer of the
    // column and is pasted over the selection.
    void _set_value_for_selection(const QString& row_id, const QString& column, const QString& text);
    // The same two over the rows taken when the seller asked for them (the
    // row menu opening, the prompt opening): rows that left the bucket
    // meanwhile are skipped, and the seller is told.
    void paste_into(const manager::PressedRows& rows, const QString& column);
    void set_value_for(const manager::PressedRows& rows, const QString& column, const QString& text);
    // Undo, redo and the copy buffer emptied (the bucket was replaced).
    void clear_edit_history();

    // Where the condition combobox takes its options; the AI part's condition
    // options unless replaced.
    std::function<Record(const manager::ItemView&)> condition_options;

private:
    manager::EditHooks hooks();
    struct Cell {
        QString row;
        QString column;
    };
    std::optional<Cell> cell_at(const QPoint& pos) const;
    bool is_immediate(const QString& column) const;
    void restore_pre_click_selection(const QString& row_id);
    void open_entry(const QString& row_id, const QString& column, const QString& text);
    void open_combobox(const QString& row_id, const QString& column, const QString& text, const QStringList& options);
    // The editor becomes the open one for (row, column), shown with the focus.
    void hold_editor(QWidget* editor, QObject* keys, const QString& row_id, const QString& column);
    void after_change();
    Record options_for(const manager::ItemView& item);

    QString m_editor_ref;     // the column the editor writes, fixed when it opened
    // The rows a commit of the open editor reaches, and the row it is on,
    // taken when it opened: a redraw or a click that moves the selection
    // before the commit lands (a combobox commits after the focus left it)
    // does not move the edit.
    manager::PressedRows m_editor_rows;
    manager::ItemPin m_editor_item;
    QPointer<QObject> m_keys;  // the editor's key and focus handling
};

}  // namespace qv::gui
