#pragma once
// The bucket: the table of draft items in the bucket panel's host frame
// (bucket_panel.h builds the panel around it: "ITEMS TO REVIEW", the options
// bar and the footer, whose widgets other parts write are kept here) and the
// bucket's operations: adding rows from the online and local tabs, removing
// them, the main item of a variation listing, the full-size pictures of added
// online listings and the Single items rules each row is drawn by.
//
// The table is a view over a model that holds, per row, the draft item it
// shows and its row id (the item's key); the cell texts come from
// manager/bucket_rows.h when a row is first painted after a refresh. The
// bucket's document says which rows changed (manager/bucket_document.h):
// a refresh follows those rows in place, row by row, while the rows shown
// and their order stay as they are, and redraws every row from the bucket
// only when rows entered, left or moved; a rebuild also sets the columns.
//
// How the online and local tabs hand rows over: one row at a time
// _add_item_to_draft(row, &cfg) and then _refresh_draft_tree() once; many at
// a time _add_rows_to_draft(rows), which reads the settings once, shows the
// progress window over 10 rows and refreshes once. Their tables keep each
// row's id (the key of st._ebay_row / st._local_row) in Qt::UserRole of
// column 0, which _add_selected_pool reads.

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/record.h"
#include "gui/manager/manager_part.h"
#include "manager/bucket.h"
#include "manager/bucket_door.h"
#include "manager/bucket_rows.h"
#include "manager/draft_items.h"
#include "manager/pressed_rows.h"

class QAbstractItemView;
class QContextMenuEvent;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QProgressBar;
class QPushButton;
class QWidget;

namespace qv::gui {

class ColumnFit;

// The rows of the bucket table: one draft item per row, texts made on demand.
class BucketModel : public QAbstractTableModel {
public:
    struct Row {
        manager::ItemView item;
        QString id;
        bool main = false;  // the "main" tag of the variation layout
        bool odd = false;   // the zebra tag of Single items ("row_odd")
        QString title;      // what the row is ordered by (manager::DrawRow::title)
    };

    using QAbstractTableModel::QAbstractTableModel;

    void set_columns(std::vector<manager::BucketColumn> columns);
    void set_rows(std::vector<Row> rows, manager::CellContext ctx);
    // The same rows under the context as it stands: every text is made
    // again when it is next shown, and these rows (indexes) are told changed.
    void follow_rows(const std::vector<int>& changed, manager::CellContext ctx);
    // The row that shows this item (-1: none).
    int row_of_item(const Record* item) const { return m_row_of_item.value(item, -1); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const std::vector<manager::BucketColumn>& columns() const { return m_columns; }
    const std::vector<Row>& rows() const { return m_rows; }
    int row_of(const QString& id) const { return m_row_of.value(id, -1); }
    int column_of(const QString& id) const;
    // The text a cell shows ("" outside the table).
    QString cell_text(int row, int column) const;

private:
    std::vector<manager::BucketColumn> m_columns;
    std::vector<Row> m_rows;
    QHash<QString, int> m_row_of;
    QHash<const Record*, int> m_row_of_item;
    manager::CellContext m_ctx;
    mutable std::vector<std::optional<QStringList>> m_texts;
};

// The table widget: a tree view whose mouse and key input the bucket's cell
// editing handles first (press before the view, release after it).
class BucketTreeView : public QTreeView {
public:
    using QTreeView::QTreeView;
    std::function<void(QMouseEvent*)> on_press;
    std::function<void(QMouseEvent*)> on_release;
    std::function<void(QMouseEvent*)> on_double_click;
    std::function<void(QContextMenuEvent*)> on_context_menu;
    std::function<bool(QKeyEvent*)> on_key;  // true: handled

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

class BucketTable : public ManagerPart {
public:
    explicit BucketTable(ManageListingsWindow& window);
    ~BucketTable() override;

    // ---- the table --------------------------------------------------------------------
    // After any change of _draft_items: the index rebuilt, every row redrawn,
    // the selection kept, the REVISE MODE banner and the preview brought up to date.
    // In Single items every shown row's defaults are filled first, unless
    // `defaults_filled`: the caller filled them just now, in this same state
    // (an import does so in turns, so the window keeps painting).
    void _refresh_draft_tree(bool defaults_filled = false);
    // The columns set again for the layout and the check boxes, then a refresh.
    void _rebuild_draft_tree(bool defaults_filled = false);
    // One refresh for any number of asks within one turn of the event loop.
    void _request_refresh_draft_tree();
    // How many refreshes have run (each a follow of the changed rows or a full draw).
    int refreshes() const { return m_refreshes; }
    // What a refresh reads of every item, read beforehand one item at a time
    // (a large load does so in turns, the window painting between them, and
    // sorts them in a step of its own), so that the refresh itself only puts
    // the rows in place.
    struct ReadRows {
        manager::ItemViews of;  // the bucket's items as they were read
        manager::Layout layout = manager::Layout::Collections;
        QString filter;                      // Single items: the category filter they were read under
        std::vector<manager::DrawRow> rows;  // the shown items, in bucket order
        int revise_marked = 0;
        QString cache_root;  // the picture cache folder
        QSet<QString> held_pictures;
        // Set by order_read_rows(): `rows` are in draw order, with this main row.
        bool ordered = false;
        manager::ItemView main;
    };
    // Starts reading the bucket as it is now (Single items: under the
    // category filter in force, synced first); read_row() each item in
    // bucket order, then hand it to take_read_rows().
    ReadRows start_reading_rows() const;
    void read_row(const manager::ItemView& item, ReadRows& read) const;
    // Puts the rows read in draw order beforehand (sorting 50,000 rows is a
    // step of its own in a large load).
    void order_read_rows(ReadRows& read) const;
    // The next refresh takes these rows while the bucket, the layout, the
    // filter and the main row they were ordered under are still as they
    // were; else it reads the items itself.
    void take_read_rows(ReadRows read) { m_read_rows = std::move(read); }
    // The check boxes that shape the columns.
    void _on_toggle_show_all_specs();
    void _on_toggle_ml_specs();
    void _on_toggle_main_parent_only();

    // Rows of the table (row ids are the item keys).
    bool has_row(const QString& key) const;
    QStringList selected_keys() const;
    // The items of the selected rows, in table order (also rows whose key is shared).
    manager::ItemViews selected_items() const;
    // The selected rows with the items they show, in table order.
    manager::RowItems selected_rows() const;
    // What an action pressed on a row acts on, taken at the press: the
    // selected rows when the row is among them, else the row alone.
    manager::PressedRows pressed_rows(const QString& row_id) const;
    // The selected rows as they stand, taken at the press of an action on the selection.
    manager::PressedRows pressed_selection() const;
    // Every row id in table order.
    QStringList shown_keys() const;
    // Makes the row the selection, puts the focus on it and scrolls it into view.
    void select_row(const QString& key);
    // Makes these rows the selection (ids no row has are left out).
    void select_keys(const QStringList& keys);
    // The draft item a row shows, else the one its id names in the index.
    manager::ItemView item_for_row(const QString& row_id) const;
    // The text a cell shows; the cell's box in the table (empty when scrolled out of view).
    QString cell_text(const QString& row_id, const QString& column) const;
    QRect cell_rect(const QString& row_id, const QString& column) const;
    QStringList column_ids() const;
    BucketModel* model() const { return m_model; }

    // ---- the bucket -------------------------------------------------------------------------
    // The rules over the window's bucket fields.
    manager::Bucket bucket_rules() const;
    // One row into the bucket as part of a load or an import that puts the
    // bucket in place (no step of undo of its own); the table is not redrawn.
    // `cfg`: the settings read once by the caller (read here when null);
    // `move_photos`: photos of the row that another item holds are taken from
    // it (else the row stays out).
    void _add_item_to_draft(const manager::BucketDoor::Load& load, const Record& row, const Record* cfg = nullptr,
                            bool move_photos = true);
    // Many rows at once: copies of them added in order with one settings read,
    // the progress window over 10 rows, and one refresh at the end; one step
    // of undo. Rows bringing photos that other items hold ask the seller first.
    void _add_rows_to_draft(const std::vector<Record>& rows);
    // "Move photos" (true) or leave them out: the question of photos that
    // other items hold, for rows being added or for "+" on one item.
    bool ask_photo_clash(const std::vector<std::pair<QString, manager::ItemView>>& clashes, bool rows);
    // The same question in its own words (a draft file being loaded: rows).
    bool ask_photo_clash(const QString& question, bool rows);
    // The selected rows of the online ("ebay") or local table.
    void _add_selected_pool(const QString& source);
    void _on_add_local_clicked();
    void _on_add_ebay_clicked();
    void _add_selected_to_draft();
    void _add_all_local_to_draft();
    void _remove_selected_from_draft();
    void _clear_draft_all();
    // The Delete key of the table.
    bool _on_delete_key_draft();
    void _set_selected_as_main();
    // The same two for rows taken when the seller asked (the row menu opening):
    // rows that left the bucket meanwhile are skipped, and the seller is told.
    void remove_pressed(const manager::PressedRows& rows);
    void set_as_main(const manager::PressedRows& rows);
    bool _is_main_qty_price_locked(const QString& row_id, const QString& column) const;
    // A bucket put in place of the old one (draft file, CSV, listing import):
    // the undo and redo stacks and the copy buffer are emptied with it.
    // `held_pictures`: the cache files the items hold, when read beforehand.
    // Returns the load, which what follows of it writes in, with the list
    // the bucket held (`was`: the caller may free it elsewhere).
    manager::BucketDoor::Load _replace_draft_items(manager::DraftList items, const QString& main_key,
                                                   const QSet<QString>* held_pictures = nullptr);

    // ---- pictures of online listings --------------------------------------------------------------
    // The cache files the bucket's items hold as pictures, given to the
    // picture cache so its trim keeps them (after every change that can bring
    // such a file into the bucket or take it out).
    void hold_bucket_pictures();
    void _fetch_full_images_async(const manager::ItemView& item);
    void _ensure_ebay_images_cached_async(const manager::ItemView& item);

    // ---- the bucket panel's row texts (Single items) ------------------------------------------------
    void _sync_single_item_category_filter();
    // The same with the choices gathered beforehand (CategoryFilterChoices).
    void _sync_single_item_category_filter(const QStringList& choices);
    bool _single_item_matches_filter(const Record& item) const;
    QString _single_item_overall_status(const Record& item) const;
    QString _table_badge_text(const QString& label, const QString& kind = QStringLiteral("status")) const;

    QWidget* _draft_table_parent = nullptr;
    BucketTreeView* tree_draft = nullptr;
    QPushButton* create_button = nullptr;
    QPushButton* remove_button = nullptr;  // the selected rows out of the bucket
    QLabel* _revise_mode_lbl = nullptr;
    QLabel* _schedule_state_lbl = nullptr;
    QPushButton* _schedule_button = nullptr;
    QPushButton* _bulk_apply_btn = nullptr;
    QLabel* _bulk_img_lbl = nullptr;
    QProgressBar* _bulk_img_progress = nullptr;
    QLabel* lbl_count = nullptr;  // "20 items" beside the heading
    bool _draft_refresh_pending = false;

    // The outcome of the seller's last action, in "Status / feedback".
    void show_status(const QString& text);

private:
    void attach_bindings();
    manager::Layout layout() const;
    // The main row's item in the variation layout; none in the others.
    manager::ItemView main_row_item(manager::Layout lay) const;
    // The ids of a table's rows as its tab keeps them (Qt::UserRole of column 0).
    static QStringList table_row_ids(const QAbstractItemView* view, bool selected_only);
    void remove_items(const manager::ItemViews& items);
    // After a row was added: the profile warning once, its pictures fetched.
    void after_added(const manager::BucketDoor::AddedRow& added);

    // The selection as it was before a rebuild reset the table's rows: the
    // refresh selects those rows again, so a redraw never moves it.
    struct NotedSelection {
        QStringList ids;
        QSet<const Record*> items;
    };
    NotedSelection note_selection() const;
    std::optional<NotedSelection> m_noted;
    // The rows the document says changed, followed in place; false when the
    // rows shown or their order may have moved (then every row is drawn again).
    bool follow_changed_rows(const manager::ListChanges& changes, manager::Layout lay, const manager::ItemView& main);
    manager::CellContext cell_context(manager::Layout lay);
    // What the last full draw drew the rows under.
    struct Drawn {
        bool valid = false;
        manager::Layout layout = manager::Layout::Collections;
        QString filter;
        const Record* main = nullptr;
    };
    Drawn m_drawn;

    BucketModel* m_model = nullptr;
    ColumnFit* m_column_fit = nullptr;  // owned by the table widget
    bool m_in_refresh = false;
    int m_refreshes = 0;
    std::optional<ReadRows> m_read_rows;
    QString m_bulk_base;  // the server base for the pictures of one bulk add
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace qv::gui
