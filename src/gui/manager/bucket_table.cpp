/*
 * Shows the bucket's items as a table and runs the actions that add, remove and pick them, leaving
 * the changes to the items themselves to the door that CellEditing owns. A redraw first tries to
 * follow the changed rows in place, then falls back to handing BucketModel a whole new set of
 * rows, with selection and scroll position carried across. BucketModel makes cell texts on demand
 * from a context built here, and BucketTreeView passes mouse and key events on to the cell editor.
 * Picture lists and downloads run on worker threads and land back on the window's thread, tied to
 * the item they were asked for. Columns must be set before rows can be shown, so the first call
 * has to go through _rebuild_draft_tree, which creates the view and its model.
 */
#include "gui/manager/bucket_table.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTabWidget>
#include <QThreadPool>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <typeinfo>
#include <utility>

#include "base/async.h"
#include "base/url_cache.h"
#include "gui/base/dialog_compact.h"
#include "gui/manager/ai_part.h"
#include "gui/manager/bulk_progress.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/column_fit.h"
#include "gui/manager/imports_part.h"
#include "gui/manager/local_tab.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/manager_look.h"
#include "gui/manager/online_tab.h"
#include "gui/manager/preview_pane.h"
#include "gui/manager/profiles_part.h"
#include "gui/manager/settings_follower.h"
#include "manager/builder_rules.h"
#include "manager/item_texts.h"
#include "manager/picture_cache.h"
#include "server/http_pool.h"
#include "settings/config.h"
#include "settings/shared_settings.h"
#include "titlecodes/local_names.h"

namespace qv::gui {

using manager::ItemView;
using manager::ItemViews;
using manager::Layout;

namespace {

const char* const kAddTitle = "Add";
const char* const kAddCrashed = "Add crashed";
const char* const kProfileTitle = "Profile";
const char* const kClearTitle = "Clear bucket";
const char* const kClashTitle = "Photos in another item";
const char* const kMovePhotos = "Move photos";
// The button text when whole rows are in question; the one below it serves the other case of
// ask_photo_clash.
const char* const kLeaveRowsOut = "Leave rows out";
const char* const kLeaveThemOut = "Leave them out";
// Rows whose key another row already shows get an id no key can have.
const char* const kAutoIdPrefix = "\x01row";

// Picture downloads wait on slow hosts with pauses between attempts: they get
// a few threads of their own, so a bulk add of many listings never holds the
// network pool that the listings sync and the picture lists use. A process
// pool: the end of the application waits for the downloads running.
QThreadPool* picture_download_pool() {
    // A function-local static: the pool is made on the first call, and every bucket table of the
    // process shares it.
    static QThreadPool* pool = process_pool(4, 30000);
    return pool;
}

// Rows as few selection ranges as they make: a selection of thousands of
// single-row ranges would make every later look-up slow.
QItemSelection row_ranges(const QAbstractItemModel& model, std::vector<int> rows) {
    // Sorts the rows, drops repeats and joins neighbours: {5, 2, 3, 3} becomes {2, 3, 5}, which
    // gives the ranges 2 to 3 and 5 to 5. An empty list gives an empty selection.
    QItemSelection out;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const int last_column = std::max(0, model.columnCount() - 1);
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        out.select(model.index(rows[i], 0), model.index(rows[j], last_column));
        i = j + 1;
    }
    return out;
}

}  // namespace

// ---- the model ---------------------------------------------------------------------------------

void BucketModel::set_columns(std::vector<manager::BucketColumn> columns) {
    // The reset makes the view drop its selection and current row, so a caller that wants them
    // back has to note them first.
    beginResetModel();
    m_columns = std::move(columns);
    // One empty slot for each row: cell_text indexes m_texts by row without a check of its own, so
    // its size must follow m_rows.
    m_texts.assign(m_rows.size(), std::nullopt);
    endResetModel();
}

// Replaces every row and both look-ups, by id and by item address, inside one model reset. The ids
// are expected to be distinct: were one to come twice, the look-up would give the later row.
void BucketModel::set_rows(std::vector<Row> rows, manager::CellContext ctx) {
    beginResetModel();
    m_rows = std::move(rows);
    m_ctx = std::move(ctx);
    m_row_of.clear();
    m_row_of.reserve(static_cast<qsizetype>(m_rows.size()));
    m_row_of_item.clear();
    m_row_of_item.reserve(static_cast<qsizetype>(m_rows.size()));
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
        m_row_of.insert(m_rows[i].id, i);
        // A row without an item can still be found by its id and shows empty cells.
        if (m_rows[i].item) m_row_of_item.insert(m_rows[i].item.get(), i);
    }
    m_texts.assign(m_rows.size(), std::nullopt);
    endResetModel();
}

// Tells the view that some rows changed without a reset, so selection, current row and scroll
// position stay. It is valid only while the same items stand in the same rows; follow_changed_rows
// checks that before calling.
void BucketModel::follow_rows(const std::vector<int>& changed, manager::CellContext ctx) {
    m_ctx = std::move(ctx);
    // Every text is made again when next shown (the context may have moved
    // too: a category's aspects arrived, the parent-only box): only those in
    // view are made, and the view asks for them as it paints.
    m_texts.assign(m_rows.size(), std::nullopt);
    // Without rows or columns there is no valid index to announce; with no columns the last column
    // would come out as -1.
    if (m_rows.empty() || m_columns.empty()) return;
    std::vector<int> rows = changed;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const int last = static_cast<int>(m_columns.size()) - 1;
    // Neighbouring rows go out as one signal: changed rows {7, 2, 3} are announced as 2 to 3 and
    // then 7.
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        emit dataChanged(index(rows[i], 0), index(rows[j], last));
        i = j + 1;
    }
}

// The model is a flat table: a valid parent is a row, and rows have no children. Answering with
// the full count there would make the view see a tree without end.
int BucketModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int BucketModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

// Gives -1 for an unknown id, which cell_text and cell_rect accept and answer with an empty
// result.
int BucketModel::column_of(const QString& id) const {
    for (int i = 0; i < static_cast<int>(m_columns.size()); ++i)
        if (m_columns[i].id == id) return i;
    return -1;
}

// Makes the texts of the whole row the first time one of its cells is asked for and keeps them
// until set_columns, set_rows or follow_rows empties the slots. Positions outside the table, also
// the -1 of a failed look-up, give an empty text.
QString BucketModel::cell_text(int row, int column) const {
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || column < 0 || column >= static_cast<int>(m_columns.size()))
        return {};
    std::optional<QStringList>& texts = m_texts[row];
    if (!texts) {
        QStringList made;
        made.reserve(static_cast<qsizetype>(m_columns.size()));
        const Row& r = m_rows[row];
        // A row without an item still gets one empty text per column, so that positions in the
        // list keep matching the columns.
        for (const manager::BucketColumn& c : m_columns)
            made << (r.item ? manager::bucket_cell_text(*r.item, c, m_ctx, r.main) : QString());
        texts = std::move(made);
    }
    return texts->value(column);
}

// Answers the roles the table uses; an empty variant leaves the matter to the view's own style.
// That is how Collections gets its alternating colours from the view, while Single items gets its
// stripes from here.
QVariant BucketModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Row& r = m_rows[index.row()];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return cell_text(index.row(), index.column());
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(m_columns[index.column()].align);
        case Qt::UserRole:
            return r.id;
        case Qt::BackgroundRole:
            // Tested before the layout, so the main row's colours win over any other background.
            if (r.main) return QColor("#2A7F93");
            if (m_ctx.layout == Layout::SingleItems) return QColor(r.odd ? UI_ROW_BG_ALT : UI_ROW_BG);
            return {};
        case Qt::ForegroundRole:
            if (r.main) return QColor("#FFFFFF");
            if (m_ctx.layout == Layout::SingleItems) return QColor(UI_SOFT_BUTTON_TEXT);
            return {};
        case Qt::FontRole:
            if (r.main) {
                QFont f(QStringLiteral("Segoe UI Semibold"));
                f.setPointSize(10);
                f.setBold(true);
                return f;
            }
            return {};
        default:
            return {};
    }
}

QVariant BucketModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(m_columns.size())) return {};
    if (role == Qt::DisplayRole) return m_columns[section].heading;
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(m_columns[section].align);
    return {};
}

// ---- the view ----------------------------------------------------------------------------------

void BucketTreeView::mousePressEvent(QMouseEvent* e) {
    // The handler runs before Qt handles the press, so it still sees the selection as it was
    // before this click changes it.
    if (on_press) on_press(e);
    QTreeView::mousePressEvent(e);
}

void BucketTreeView::mouseReleaseEvent(QMouseEvent* e) {
    // The other way round from the press: Qt finishes its own handling first, and the handler then
    // finds the selection settled.
    QTreeView::mouseReleaseEvent(e);
    if (on_release) on_release(e);
}

void BucketTreeView::mouseDoubleClickEvent(QMouseEvent* e) {
    // A handler replaces Qt's own double-click handling instead of adding to it.
    if (on_double_click) on_double_click(e);
    else QTreeView::mouseDoubleClickEvent(e);
}

void BucketTreeView::contextMenuEvent(QContextMenuEvent* e) {
    if (on_context_menu) on_context_menu(e);
}

void BucketTreeView::keyPressEvent(QKeyEvent* e) {
    // A handler that returns true has used the key up; with false the tree gets it, so arrows and
    // paging keep working.
    if (on_key && on_key(e)) return;
    QTreeView::keyPressEvent(e);
}

// ---- the bucket ----------------------------------------------------------------------------------

BucketTable::BucketTable(ManageListingsWindow& window) : ManagerPart(window) {}

// The flag is shared with the download workers and with the document's change callback, both of
// which can outlast the table. Setting it first tells them to stop; then the pictures held in this
// table's name are let go.
BucketTable::~BucketTable() {
    m_stop->store(true);
    manager::set_held_cache_pictures(this, {});
}

// ---- the table ---------------------------------------------------------------------------------

Layout BucketTable::layout() const { return manager::bucket_layout(st._mode, st._single_mode); }

// Only the Variation layout has a main row. The null given for the others means that no row is
// tagged as main in the redraw.
ItemView BucketTable::main_row_item(Layout lay) const {
    return lay == Layout::Variation ? bucket_rules().main_item() : nullptr;
}

// Works out the columns for the current layout, creates the view on the first call, sets the
// columns and ends in a full redraw. It does nothing until the panel has given the table its
// parent. With defaults_filled the caller says that the rows already carry their identity
// defaults, and the redraw does not fill them again.
void BucketTable::_rebuild_draft_tree(bool defaults_filled) {
    if (!_draft_table_parent) return;
    const Layout lay = layout();
    // Must come before the column choice below, which copies the column-to-specific mapping and
    // the required keys this call makes.
    if (lay == Layout::Collections) w.profiles()._rebuild_spec_columns();
    manager::ColumnChoice choice;
    choice.layout = lay;
    choice.spec_columns = st._spec_col_id_to_key;
    choice.required_keys = st._spec_required_keys;
    choice.show_ml_specs = st._show_ml_specs.get();
    choice.use_attr2 = st.var_use_attr2.get();
    const std::vector<manager::BucketColumn> columns = manager::bucket_columns(choice);

    // The view, its model and its bindings are made once; later calls change only the columns, so
    // connections are not doubled.
    if (!tree_draft) {
        tree_draft = new BucketTreeView(_draft_table_parent);
        tree_draft->setObjectName("qvTreeDraft");
        tree_draft->setAccessibleName("Items to review");
        set_style(tree_draft, "List.Treeview");
        tree_draft->setRootIsDecorated(false);
        tree_draft->setItemsExpandable(false);
        tree_draft->setUniformRowHeights(true);
        tree_draft->setAllColumnsShowFocus(true);
        tree_draft->setSelectionMode(QAbstractItemView::ExtendedSelection);
        tree_draft->setSelectionBehavior(QAbstractItemView::SelectRows);
        tree_draft->setEditTriggers(QAbstractItemView::NoEditTriggers);
        tree_draft->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        tree_draft->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        tree_draft->header()->setStretchLastSection(false);
        tree_draft->header()->setSectionsMovable(false);
        m_column_fit = new ColumnFit(tree_draft);
        m_model = new BucketModel(tree_draft);
        tree_draft->setModel(m_model);
        if (auto* host = qobject_cast<QVBoxLayout*>(_draft_table_parent->layout())) host->addWidget(tree_draft, 1);
        attach_bindings();
    }
    // An open editor sits over a cell of the old columns, so it goes before they do.
    w.cells()._destroy_cell_editor();
    // Setting the columns resets the rows and with them the selection: the
    // refresh below draws every row and selects the same rows again.
    m_drawn.valid = false;
    // Read before set_columns, whose reset empties the selection. A note still waiting from a
    // rebuild that never reached its redraw is kept, because the selection on screen is already
    // gone by then.
    if (!m_noted) m_noted = note_selection();
    m_model->set_columns(columns);
    tree_draft->setAlternatingRowColors(lay == Layout::Collections);
    QHeaderView* header = tree_draft->header();
    // The header knows a single minimum for all its sections, so it gets the smallest one: least
    // widths of 60, 25 and 90 give 25, and with none below 40 it stays 40. The wider minimums are
    // kept by the sectionResized handler in attach_bindings.
    int smallest = 40;
    for (const auto& c : columns) smallest = std::min(smallest, c.min_width);
    header->setMinimumSectionSize(smallest);
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) header->setSectionResizeMode(i, QHeaderView::Interactive);
    manager::BucketFit fit = manager::bucket_fit(columns);
    m_column_fit->set_columns(std::move(fit.columns), fit.in_view);
    _refresh_draft_tree(defaults_filled);
}

// Connects the view to the cell editor, the undo keys and the preview. It runs once, after
// setModel, because setModel gives the view a new selection model and a connection to the earlier
// one would hear nothing.
void BucketTable::attach_bindings() {
    BucketTreeView* view = tree_draft;
    CellEditing& cells = w.cells();
    // The table follows the rows the bucket's document says changed, also
    // where no caller asks for a redraw (an answer landing, a picture arriving).
    // (The document outlives the table: a change noted while the window is ending reaches nobody.)
    cells.document().on_changes([this, alive = std::weak_ptr<std::atomic<bool>>(m_stop)] {
        // The weak pointer is checked before this is touched: once the table is gone the lock
        // fails and the callback does nothing.
        if (const auto stop = alive.lock(); stop && !stop->load()) _request_refresh_draft_tree();
    });
    view->on_press = [&cells](QMouseEvent* e) { cells._on_draft_cell_press(e); };
    view->on_release = [&cells](QMouseEvent* e) { cells._on_draft_cell_click(e); };
    view->on_double_click = [&cells](QMouseEvent* e) { cells._on_draft_double_click(e); };
    view->on_context_menu = [&cells](QContextMenuEvent* e) { cells._on_draft_right_click(e->pos(), e->modifiers(), e->globalPos()); };
    view->on_key = [this, &cells](QKeyEvent* e) {
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        // Ctrl+Shift+Z is left out on purpose of the test and goes on to the tree. The key counts
        // as used even when there was nothing to undo.
        if (ctrl && e->key() == Qt::Key_Z && !(e->modifiers() & Qt::ShiftModifier)) {
            cells._undo_cell_edit();
            return true;
        }
        if (ctrl && e->key() == Qt::Key_Y) {
            cells._redo_cell_edit();
            return true;
        }
        if (e->key() == Qt::Key_Delete && !ctrl) return _on_delete_key_draft();
        return false;
    };
    // Heading clicks commit an open editor, as a click outside the cells does.
    QObject::connect(view->header(), &QHeaderView::sectionPressed, view, [&cells](int) { cells._commit_cell_edit(); });
    // Each column keeps its own least width.
    QObject::connect(view->header(), &QHeaderView::sectionResized, view, [this](int index, int, int size) {
        // Can fire while the header holds sections for which the model has no column, so the index
        // is checked before the column is read.
        if (!m_model || index < 0 || index >= static_cast<int>(m_model->columns().size())) return;
        const int least = m_model->columns()[index].min_width;
        // Put off to the next turn of the event loop, so the header is not resized from inside its
        // own resize signal. A column with a least width of 60 dragged to 35 springs back to 60;
        // the signal that follows carries 60 and changes nothing more.
        if (size < least) QTimer::singleShot(0, tree_draft, [this, index, least] {
                if (tree_draft) tree_draft->header()->resizeSection(index, least);
            });
    });
    // A redraw clears and restores the selection, which would otherwise refresh the preview in
    // between with half-restored rows; the redraw refreshes it once itself when it is done.
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, view, [this] {
        if (!m_in_refresh) w.preview()._refresh_preview();
    });
}

// Brings the table, the revise banner, the held pictures and the preview up to date with the
// bucket. It takes the cheapest way that fits: rebuild the columns if the specifics changed,
// follow the changed rows in place, or draw every row again. Each way ends with the preview
// refreshed.
void BucketTable::_refresh_draft_tree(bool defaults_filled) {
    ++m_refreshes;
    const Layout lay = layout();
    if (lay == Layout::Collections && m_model) {
        // Rows that entered or left (added, removed, brought back by undo)
        // bring or take their specifics columns with them.
        const Record columns = st._spec_col_id_to_key;
        // The mapping before and after is compared. On a difference the rebuild calls this method
        // again, and that second pass finds the mapping settled, so the two do not go round in
        // circles. Rows read ahead are not taken yet at this point and are still there for the
        // second pass.
        w.profiles()._rebuild_spec_columns();
        if (st._spec_col_id_to_key != columns) {
            _rebuild_draft_tree(defaults_filled);
            return;
        }
    }
    const ItemView main = main_row_item(lay);
    std::optional<ReadRows> read = std::exchange(m_read_rows, std::nullopt);
    // Rows read ahead are good only for the state they were read in. A different layout, item list
    // or category filter, or another main item once they are ordered, drops them, and the bucket
    // is read afresh below.
    if (read && (read->layout != lay || read->of != st._draft_items.items() ||
                 (lay == Layout::SingleItems && read->filter != st.var_single_category_filter.get()) ||
                 (read->ordered && read->main != main)))
        read.reset();
    if (read) {
        // The reading ahead already gathered the held pictures and the revise count, which saves
        // another pass over all items here.
        manager::set_held_cache_pictures(this, read->held_pictures);
        w.imports()._update_revise_mode_indicator(read->revise_marked);
    } else {
        hold_bucket_pictures();
        w.imports()._update_revise_mode_indicator();
    }
    // Single items rows carry profiles of their own, maybe another manager's
    // temporary one: held while this window shows them.
    if (st._single_mode) {
        // Collects the profile ids of every item in the bucket, also of rows the category filter
        // hides, since those can come back into view without being loaded again.
        QSet<QString> row_profiles;
        for (const ItemView& item : st._draft_items)
            if (item) row_profiles.insert(trimmed_text_at(*item, "profile_id"));
        w.hold_profiles_in_use(row_profiles);
    }
    // Before the table exists only the preview is refreshed. The document's noted changes are not
    // taken, so they wait for the first real draw.
    if (!tree_draft || !m_model) {
        w.preview()._refresh_preview();
        return;
    }
    // The rows the document says changed since the last draw, followed in place while
    // the rows shown and their order stay; otherwise every row is drawn again.
    const manager::ListChanges changes = w.cells().document().take_changes();
    // The changes have been taken by now, so a false answer must lead to the full draw below,
    // which covers them all. Rows read ahead go straight to that full draw.
    if (!read && follow_changed_rows(changes, lay, main)) {
        w.cells().place_open_editor();
        w.preview()._refresh_preview();
        return;
    }
    if (lay == Layout::SingleItems && !read) _sync_single_item_category_filter();
    // Uses the note made before a column reset, if there is one; otherwise the selection is still
    // on screen and is read now, ahead of set_rows.
    const NotedSelection noted = m_noted ? std::move(*m_noted) : note_selection();
    m_noted.reset();
    const int scroll = tree_draft->verticalScrollBar()->value();

    std::vector<manager::DrawRow> drawn;
    if (read) {
        drawn = std::move(read->rows);
    } else {
        drawn.reserve(st._draft_items.size());
        // Only Single items fills defaults while drawing, and only when the caller has not done it
        // already.
        const bool fill = lay == Layout::SingleItems && !defaults_filled;
        ItemViews shown;
        shown.reserve(st._draft_items.size());
        for (const ItemView& item : st._draft_items)
            if (item && (lay != Layout::SingleItems || _single_item_matches_filter(*item))) shown.push_back(item);
        // A row being drawn takes the identity defaults its settings give it.
        if (fill) w.cells().door().fill_drawn_defaults(shown, *st._cfg.get());
        for (const ItemView& item : shown) drawn.push_back(manager::draw_row(item, lay));
    }
    // Rows read ahead and already ordered keep their order and ids; the others are sorted here,
    // and rows with a shared key get ids made from the prefix.
    if (!read || !read->ordered)
        drawn = manager::in_draw_order(std::move(drawn), lay, main, QString::fromLatin1(kAutoIdPrefix));

    std::vector<BucketModel::Row> rows;
    rows.reserve(drawn.size());
    for (manager::DrawRow& d : drawn) {
        BucketModel::Row row;
        // Compared before the next line moves the item out of d; afterwards d.item could no longer
        // be relied on.
        row.main = main && d.item == main;
        row.item = std::move(d.item);
        row.id = std::move(d.id);
        row.title = std::move(d.title);
        // The size is read before the row is added: the first row sees 0 and is even, the second
        // sees 1 and is odd.
        row.odd = lay == Layout::SingleItems && (rows.size() % 2 == 1);
        rows.push_back(std::move(row));
    }
    drawn.clear();

    // Silences the selection handler from the model reset until the selection and the scroll
    // position are back.
    m_in_refresh = true;
    m_model->set_rows(std::move(rows), cell_context(lay));
    // Records what this draw rested on. follow_changed_rows compares against it and refuses to
    // work in place once the layout, the filter or the main item differs.
    m_drawn = {true, lay, st.var_single_category_filter.get(), main.get()};
    // Gets both the rows shown and the items in the bucket, which differ when the category filter
    // hides some: 4 rows can be on show out of 9 items.
    if (lbl_count)
        lbl_count->setText(manager::bucket_count_text(m_model->rowCount(), static_cast<int>(st._draft_items.size())));
    // The rows selected before are selected again, found by the item each
    // showed (a row id of a shared key may name another item after a
    // redraw), else by their ids; when none is left, the first row.
    std::vector<int> again;
    again.reserve(static_cast<size_t>(noted.ids.size()));
    // With rows A, B, C and B selected, removing A moves B from row 1 to row 0; its item is found
    // there and B stays selected. Ids are tried only when none of the noted items is shown any
    // more.
    if (!noted.items.isEmpty()) {
        const auto& shown = m_model->rows();
        for (int r = 0; r < static_cast<int>(shown.size()); ++r)
            if (noted.items.contains(shown[r].item.get())) again.push_back(r);
    }
    if (again.empty())
        for (const QString& id : noted.ids)
            if (const int r = m_model->row_of(id); r >= 0) again.push_back(r);
    if (again.empty() && m_model->rowCount() > 0) again.push_back(0);
    const QItemSelection keep = row_ranges(*m_model, std::move(again));
    if (!keep.isEmpty()) {
        // Sets the whole selection in one call; the current row follows with NoUpdate, because a
        // plain change of the current row would shrink a selection of several rows to one.
        tree_draft->selectionModel()->select(keep, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        tree_draft->selectionModel()->setCurrentIndex(keep.first().topLeft(), QItemSelectionModel::NoUpdate);
    }
    // Comes after the current row is set, since making a row current can scroll the view to it.
    tree_draft->verticalScrollBar()->setValue(scroll);
    m_in_refresh = false;
    w.cells().place_open_editor();
    w.preview()._refresh_preview();
}

// Gathers what cell texts depend on besides the item itself. Parent specifics and the aspects
// cache are lent by pointer and the status functions capture this table, so a context may not be
// used after any of them is gone.
manager::CellContext BucketTable::cell_context(Layout lay) {
    manager::CellContext ctx;
    ctx.layout = lay;
    ctx.parent_only = st._ml_main_parent_only.get();
    ctx.parent_specifics = &st._parent_specifics;
    ctx.site = st._site_code;
    ctx.aspects = &w.category_data().aspects_cache();
    ctx.cache_root = _cache_root();
    const bool single = lay == Layout::SingleItems;
    // Single items shows the status as a badge text; the other layouts show it as it comes.
    ctx.desc_status = [this, single](const Record& item) {
        const QString status = w.ai()._desc_status_for(item);
        return single ? _table_badge_text(status, QStringLiteral("desc")) : status;
    };
    // Left unset in the other layouts.
    if (single)
        ctx.overall_status = [this](const Record& item) {
            return _table_badge_text(_single_item_overall_status(item), QStringLiteral("status"));
        };
    return ctx;
}

// Tries to show the changed rows without a new draw and returns false as soon as rows would have
// to appear, vanish or move. Before a false answer it may already have filled defaults or
// refreshed the filter choices; the full draw that follows goes through the same steps again.
bool BucketTable::follow_changed_rows(const manager::ListChanges& changes, Layout lay, const ItemView& main) {
    // After a column reset m_drawn is not valid, so the next draw is a full one whatever the
    // changes say.
    if (changes.structure || !m_drawn.valid || m_drawn.layout != lay || m_drawn.main != main.get()) return false;
    const bool single = lay == Layout::SingleItems;
    // The rows the changes reach, as they stand in the bucket now.
    ItemViews touched;
    touched.reserve(static_cast<size_t>(changes.rows.size()));
    // Walks the bucket instead of the change list, so an item that has left in the meantime drops
    // out here.
    for (const ItemView& item : st._draft_items)
        if (item && changes.rows.contains(item.get())) touched.push_back(item);
    if (single && !touched.empty()) {
        // The rows being drawn take their defaults, as a full draw gives them.
        std::vector<ItemView> shown;
        // Rows hidden by the filter are not being drawn and so get no defaults yet.
        for (const ItemView& item : touched)
            if (m_model->row_of_item(item.get()) >= 0) shown.push_back(item);
        w.cells().door().fill_drawn_defaults(shown, *st._cfg.get());
        _sync_single_item_category_filter();
    }
    // Checked after the choices were synced, because a category that lost its last item can change
    // the filter itself.
    if (single && st.var_single_category_filter.get() != m_drawn.filter) return false;
    std::vector<int> rows;
    rows.reserve(touched.size());
    for (const ItemView& item : touched) {
        // Gives -1 for an item that is not on show. An item at row 4 that no longer matches the
        // filter makes the test below true against false and forces a full draw; a hidden item
        // that still does not match gives false against false and is skipped.
        const int r = m_model->row_of_item(item.get());
        // A row that enters or leaves the filter, or whose title moves it, is a new order.
        if (single && (r >= 0) != _single_item_matches_filter(*item)) return false;
        if (r < 0) continue;
        const manager::DrawRow now = manager::draw_row(item, lay);
        const BucketModel::Row& was = m_model->rows()[static_cast<size_t>(r)];
        // A new title can change the row's place and a new id would break look-ups by id. An empty
        // id from draw_row is not compared, so such a row keeps the id it was drawn with.
        if (now.title != was.title || (!now.id.isEmpty() && now.id != was.id)) return false;
        rows.push_back(r);
    }
    m_model->follow_rows(rows, cell_context(lay));
    // The announced rows are only those that changed, but follow_rows dropped the texts of all
    // rows along with the old context; repainting the whole viewport brings the others up to date
    // as well.
    tree_draft->viewport()->update();
    return true;
}

// Gathers any number of requests made in one turn of the event loop into a single redraw: twenty
// answers landing together cost one refresh. It is meant for answers and change notices; actions
// that need the table current at once call _refresh_draft_tree directly.
void BucketTable::_request_refresh_draft_tree() {
    if (_draft_refresh_pending) return;
    _draft_refresh_pending = true;
    QPointer<QWidget> guard(&w);
    QTimer::singleShot(0, &w, [this, guard] {
        if (!guard) return;
        // Cleared before the redraw, so a change noted while it runs can ask for another one.
        _draft_refresh_pending = false;
        // A step under way (a long paste letting the window paint) is drawn
        // by whoever takes it, once it is one step.
        if (st.steps.at_work()) return;
        // Nothing may be thrown out of a timer callback into Qt's event loop, so a failed redraw
        // is logged and the window goes on.
        try {
            _refresh_draft_tree();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[bucket] refresh failed: %s\n", e.what());
        }
    });
}

void BucketTable::_on_toggle_show_all_specs() {
    if (st._mode != u"listings") return;
    try {
        _rebuild_draft_tree();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[bucket] showing all item specifics failed: %s\n", e.what());
    }
}

// Saves the switch first and redraws only when the save went through, so the columns on screen
// agree with the stored setting.
void BucketTable::_on_toggle_ml_specs() {
    const bool on = st._show_ml_specs.get();
    if (!w.write_settings([on](Record& cfg) { cfg["varistack_show_item_specifics"] = on; })) {
        // A refused save shows the switch as the file holds it again: the
        // bucket was never redrawn for the refused state.
        const Record* stored = qv::find(*st._cfg.get(), "varistack_show_item_specifics");
        // A setting that was never stored counts as off.
        const bool was = stored && is_truthy(*stored);
        if (was != on) w.follower().show_stored([this, was] { st._show_ml_specs.set(was); });
        return;
    }
    try {
        w.profiles()._rebuild_spec_columns();
        _rebuild_draft_tree();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[bucket] showing the item specifics failed: %s\n", e.what());
    }
}

void BucketTable::_on_toggle_main_parent_only() {
    try {
        _refresh_draft_tree();
        w.preview()._refresh_preview();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[bucket] redrawing after parent-only failed: %s\n", e.what());
    }
}

bool BucketTable::has_row(const QString& key) const { return m_model && m_model->row_of(key) >= 0; }

// Sorted from top to bottom, because Qt does not promise an order for selectedRows.
// _set_selected_as_main relies on this when it takes the first key as the topmost row.
QStringList BucketTable::selected_keys() const {
    QStringList keys;
    if (!tree_draft || !m_model) return keys;
    QModelIndexList rows = tree_draft->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& i : rows) keys << m_model->rows()[i.row()].id;
    return keys;
}

// Keeps the selection both as item addresses and as row ids: the addresses survive a change of
// key, the ids serve when the items were replaced by new ones.
BucketTable::NotedSelection BucketTable::note_selection() const {
    NotedSelection noted;
    noted.ids = selected_keys();
    for (const manager::RowItem& r : selected_rows())
        if (r.item) noted.items.insert(r.item.get());
    return noted;
}

// Keeps a row whose item has left the bucket, with a null item, so that an action can still report
// it; selected_items leaves such rows out.
manager::RowItems BucketTable::selected_rows() const {
    manager::RowItems out;
    if (!tree_draft || !m_model) return out;
    for (const QString& id : selected_keys()) out.push_back({id, item_for_row(id)});
    return out;
}

manager::PressedRows BucketTable::pressed_rows(const QString& row_id) const {
    return manager::PressedRows::around({row_id, item_for_row(row_id)}, selected_rows());
}

manager::PressedRows BucketTable::pressed_selection() const { return manager::PressedRows::of(selected_rows()); }

ItemViews BucketTable::selected_items() const {
    ItemViews out;
    if (!tree_draft || !m_model) return out;
    for (const QString& id : selected_keys())
        if (const ItemView item = item_for_row(id)) out.push_back(item);
    return out;
}

QStringList BucketTable::shown_keys() const {
    QStringList keys;
    if (!m_model) return keys;
    for (const auto& r : m_model->rows()) keys << r.id;
    return keys;
}

void BucketTable::select_row(const QString& key) {
    if (!tree_draft || !m_model) return;
    const int r = m_model->row_of(key);
    if (r < 0) return;
    const QModelIndex index = m_model->index(r, 0);
    // A row that is already part of a larger selection leaves that selection alone and only
    // becomes the current row; any other row replaces it.
    if (!tree_draft->selectionModel()->isRowSelected(r, {}))
        tree_draft->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tree_draft->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    tree_draft->scrollTo(index);
    tree_draft->setFocus();
}

// Replaces the selection with the rows of these keys. Keys not on show are passed over, and when
// none is on show the selection ends up empty.
void BucketTable::select_keys(const QStringList& keys) {
    if (!tree_draft || !m_model) return;
    std::vector<int> rows;
    for (const QString& id : keys)
        if (const int r = m_model->row_of(id); r >= 0) rows.push_back(r);
    tree_draft->selectionModel()->select(row_ranges(*m_model, std::move(rows)),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Goes by the row on screen first, because a row sharing its key carries a made-up id that the
// bucket's own look-up does not know. Ids that are not on show, such as those hidden by the
// filter, are looked up in the bucket by key.
ItemView BucketTable::item_for_row(const QString& row_id) const {
    if (m_model) {
        const int r = m_model->row_of(row_id);
        if (r >= 0 && m_model->rows()[r].item) {
            // A row drawn before its item left the bucket shows nothing to edit.
            return st._draft_items.holding(m_model->rows()[r].item);
        }
    }
    return st._draft_items.find(row_id);
}

QString BucketTable::cell_text(const QString& row_id, const QString& column) const {
    if (!m_model) return {};
    return m_model->cell_text(m_model->row_of(row_id), m_model->column_of(column));
}

// The rectangle is in viewport coordinates. A cell scrolled fully out of view gives an empty one;
// a cell partly in view gives its whole rectangle, including the part outside.
QRect BucketTable::cell_rect(const QString& row_id, const QString& column) const {
    if (!tree_draft || !m_model) return {};
    const int r = m_model->row_of(row_id);
    const int c = m_model->column_of(column);
    if (r < 0 || c < 0) return {};
    const QRect rect = tree_draft->visualRect(m_model->index(r, c));
    return rect.intersects(tree_draft->viewport()->rect()) ? rect : QRect();
}

QStringList BucketTable::column_ids() const {
    QStringList ids;
    if (m_model)
        for (const auto& c : m_model->columns()) ids << c.id;
    return ids;
}

// ---- the bucket --------------------------------------------------------------------------------

manager::Bucket BucketTable::bucket_rules() const { return w.cells().bucket_rules(); }

void BucketTable::_add_item_to_draft(const manager::BucketDoor::Load& load, const Record& row, const Record* cfg,
                                     bool move_photos) {
    // Declared outside the branch so that cfg can go on pointing to it for the rest of the call.
    Record read;
    if (!cfg) {
        read = *settings::shared().cfg;
        cfg = &read;
    }
    // Part of a load or an import that puts the bucket in place: no step of its own.
    manager::BucketDoor::AddOptions options;
    options.move_photos = move_photos;
    options.apply_profile = !st._apply_profile_guard;
    w.cells().door().add_rows(load, {row}, *cfg, options, [this](const manager::BucketDoor::AddedRow& added, int, int) {
        after_added(added);
    });
}

// Runs for each added row, from both ways of adding. The flag lets the profile warning appear
// once, so a batch of 50 rows with a failing profile shows one message instead of 50.
void BucketTable::after_added(const manager::BucketDoor::AddedRow& added) {
    if (!added.profile_error.isEmpty() && !st._profile_apply_warned) {
        st._profile_apply_warned = true;
        QMessageBox::warning(&w, kProfileTitle,
                             QStringLiteral("Could not apply the selected profile to one or more items.\nThe items were "
                                            "still added to the bucket.\n\nDetails: ") +
                                 added.profile_error);
    }
    if (added.fetch_pictures) _fetch_full_images_async(added.item);
}

bool BucketTable::ask_photo_clash(const std::vector<std::pair<QString, ItemView>>& clashes, bool rows) {
    return ask_photo_clash(manager::photo_clash_question(clashes, rows), rows);
}

// Returns true only for an explicit "Move photos"; the cautious answer is the default button, and
// closing the box counts as that answer too.
bool BucketTable::ask_photo_clash(const QString& question, bool rows) {
    QMessageBox box(QMessageBox::Question, kClashTitle, question, QMessageBox::Yes | QMessageBox::No, &w);
    box.button(QMessageBox::Yes)->setText(kMovePhotos);
    box.button(QMessageBox::No)->setText(rows ? kLeaveRowsOut : kLeaveThemOut);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// Adds a batch in this order: one question about shared photos, the rows themselves, then one
// redraw. Rows added before an exception stay in the bucket, and the table is redrawn after the
// message to show them.
void BucketTable::_add_rows_to_draft(const std::vector<Record>& rows) {
    const long n = static_cast<long>(rows.size());
    // A photo goes out in one listing only: rows bringing photos that other
    // items hold are added as the seller says.
    bool move_photos = true;
    {
        std::vector<std::pair<QString, ItemView>> clashes;
        const manager::Bucket rules = bucket_rules();
        // Downloads and the pre-publish fetch put files into items behind the list's back.
        st._draft_items.sync_photos();
        // All rows are checked before the first one goes in, so a single answer covers the batch.
        // Without clashes nothing is asked and move_photos stays true.
        for (const Record& r : rows)
            for (auto& c : rules.photos_held_elsewhere(r)) clashes.push_back(std::move(c));
        if (!clashes.empty()) move_photos = ask_photo_clash(clashes, true);
    }
    // The whole add is one step of undo, also when it stops half-way; what
    // its profile applications still wait for belongs to it.
    std::unique_ptr<BulkProgress> progress;
    try {
        // One copy for the whole batch: a settings change made meanwhile does not split it into
        // rows made under different rules.
        const Record cfg = *settings::shared().cfg;
        // Looked up once for the batch; _fetch_full_images_async uses it for each row while it is
        // not empty. Every way out of this method has to clear it, or later fetches would go on
        // using this address.
        m_bulk_base = w._get_server_base();
        // Ten rows are added without a progress window, eleven open one.
        if (n > 10) progress = w._open_bulk_progress("Adding items", QStringLiteral("Adding %1 items to your batch…").arg(n), n);
        manager::BucketDoor::AddOptions options;
        options.move_photos = move_photos;
        options.apply_profile = !st._apply_profile_guard;
        w.cells().door().add_rows(rows, cfg, options,
                                  [&](const manager::BucketDoor::AddedRow& added, int done, int total) {
                                      after_added(added);
                                      if (progress) progress->step(done, QStringLiteral("%1 / %2 items").arg(done).arg(total));
                                  });
        if (progress) progress->step(n, QStringLiteral("Updating the list…"));
        _refresh_draft_tree();
    } catch (const std::exception& e) {
        // The progress window is closed before the message box opens, so the two do not stand over
        // each other.
        m_bulk_base.clear();
        if (progress) progress->close();
        std::fprintf(stderr, "[bucket] adding rows failed: %s: %s\n", typeid(e).name(), e.what());
        QMessageBox::critical(&w, kAddCrashed, QString::fromUtf8(typeid(e).name()) + QStringLiteral(": ") +
                                                   QString::fromUtf8(e.what()));
        _refresh_draft_tree();
        return;
    } catch (...) {
        // Catches what is not derived from std::exception, with the same tidying up as above.
        m_bulk_base.clear();
        if (progress) progress->close();
        std::fprintf(stderr, "[bucket] adding rows failed\n");
        QMessageBox::critical(&w, kAddCrashed, QStringLiteral("unknown: the rows added so far stay in the bucket"));
        _refresh_draft_tree();
        return;
    }
    m_bulk_base.clear();
    if (progress) progress->close();
}

// Reads the ids from the first column's UserRole, in row order from top to bottom. A missing view
// or model gives an empty list, and with selected_only a view without a selection model gives none
// either.
QStringList BucketTable::table_row_ids(const QAbstractItemView* view, bool selected_only) {
    QStringList ids;
    if (!view || !view->model()) return ids;
    const QAbstractItemModel* model = view->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex index = model->index(r, 0);
        if (selected_only && !(view->selectionModel() && view->selectionModel()->isRowSelected(r, {}))) continue;
        ids << index.data(Qt::UserRole).toString();
    }
    return ids;
}

// Adds the selected rows of one source table. With nothing selected, the listings mode takes the
// whole table and the other mode only its first row; an empty table ends in a message. Any source
// other than "ebay" means the local table.
void BucketTable::_add_selected_pool(const QString& source) {
    const bool online = source == u"ebay";
    QAbstractItemView* view = online ? static_cast<QAbstractItemView*>(w.online().tree_ebay)
                                     : static_cast<QAbstractItemView*>(w.local().tree_local);
    const Record& table = online ? st._ebay_row : st._local_row;
    const QString label = online ? QStringLiteral("eBay") : QStringLiteral("Local");
    QStringList ids = table_row_ids(view, true);
    if (ids.isEmpty()) {
        const QStringList all = table_row_ids(view, false);
        if (all.isEmpty()) {
            QMessageBox::information(&w, kAddTitle, QStringLiteral("No %1 rows to add.").arg(label));
            return;
        }
        if (st._mode == u"listings") {
            ids = all;
        } else {
            // Multi-variations builds one listing: the first row only, shown selected.
            ids = {all.first()};
            if (view && view->model()) {
                const QModelIndex first = view->model()->index(0, 0);
                view->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
        }
    }
    std::vector<Record> rows;
    // An id without a stored record, or with one that is not an object, is passed over without a
    // message.
    for (const QString& id : ids)
        if (const Record* r = find(table, to_std(id).c_str()); r && r->is_object()) rows.push_back(*r);
    _add_rows_to_draft(rows);
}

void BucketTable::_on_add_local_clicked() { _add_selected_pool(QStringLiteral("local")); }

void BucketTable::_on_add_ebay_clicked() { _add_selected_pool(QStringLiteral("ebay")); }

// A selection in the local table goes first, also when the online table has one too. With no
// selection in either, the open tab decides: tab 0 is the online one.
void BucketTable::_add_selected_to_draft() {
    if (!table_row_ids(w.local().tree_local, true).isEmpty()) {
        _add_selected_pool(QStringLiteral("local"));
    } else if (!table_row_ids(w.online().tree_ebay, true).isEmpty()) {
        _add_selected_pool(QStringLiteral("ebay"));
    } else {
        const bool online_tab = w.nb && w.nb->currentIndex() == 0;
        _add_selected_pool(online_tab ? QStringLiteral("ebay") : QStringLiteral("local"));
    }
}

void BucketTable::_add_all_local_to_draft() {
    QAbstractItemView* view = w.local().tree_local;
    if (!view) return;
    // Takes every row the local table shows, whatever is selected there.
    std::vector<Record> rows;
    for (const QString& id : table_row_ids(view, false))
        if (const Record* r = find(st._local_row, to_std(id).c_str()); r && r->is_object()) rows.push_back(*r);
    _add_rows_to_draft(rows);
}

void BucketTable::remove_items(const ItemViews& items) {
    // Null items are skipped, and each row is named by its current key, which can differ from the
    // id it was drawn with.
    manager::RowItems rows;
    for (const ItemView& item : items)
        if (item) rows.push_back({manager::draft_key(*item), item});
    // A step of undo: Ctrl+Z puts the rows back where they were.
    w.cells().door().remove(manager::PressedRows::of(rows));
    _refresh_draft_tree();
}

void BucketTable::_remove_selected_from_draft() {
    if (!tree_draft) return;
    const ItemViews items = selected_items();
    // Leaves before the editor is closed: with nothing to remove, an edit under way goes on.
    if (items.empty()) return;
    w.cells()._destroy_cell_editor();
    remove_items(items);
}

void BucketTable::_clear_draft_all() {
    if (!tree_draft || !m_model || m_model->rowCount() == 0) return;
    const int n = m_model->rowCount();
    // Only the rows shown when the seller asked: in Single items a category
    // filter may hide some, and a row a late answer adds while the question
    // is up was not among the n asked about.
    manager::RowItems shown;
    for (const auto& r : m_model->rows())
        if (r.item) shown.push_back({r.id, r.item});
    // The question below runs an event loop of its own, so the bucket can change before the answer
    // comes. The rows are noted now and matched against the bucket again afterwards: were 12 asked
    // about and 2 gone by then, 10 would be removed.
    const manager::PressedRows asked = manager::PressedRows::of(shown);
    if (QMessageBox::question(&w, kClearTitle, QStringLiteral("Remove all %1 items from the bucket?").arg(n),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    tree_draft->selectAll();
    ItemViews items;
    for (const manager::RowItem& r : asked.now_in(st._draft_items).rows) items.push_back(r.item);
    w.cells()._destroy_cell_editor();
    // One step of undo; the history of the rows a filter kept stays theirs.
    if (!items.empty()) remove_items(items);
}

// Reports the key as used even when no row was selected, so Delete does not reach the tree.
bool BucketTable::_on_delete_key_draft() {
    _remove_selected_from_draft();
    return true;
}

// Works on rows noted when the menu or button was pressed, not on the current selection. Only rows
// the door reached cause a redraw; those it could not reach are named in the status line.
void BucketTable::remove_pressed(const manager::PressedRows& rows) {
    if (!tree_draft) return;
    w.cells()._destroy_cell_editor();
    const manager::Landed landed = w.cells().door().remove(rows);
    if (landed.reached > 0) _refresh_draft_tree();
    if (!landed.left.isEmpty()) show_status(landed.notice(QStringLiteral("Removing")));
}

// Works only outside the listings mode, where one listing has a main item.
void BucketTable::set_as_main(const manager::PressedRows& rows) {
    if (st._mode == u"listings" || !tree_draft || rows.empty()) return;
    // One step of undo: the main item, the title and price it brings and the
    // listing's specifics the profile gives with it.
    manager::BucketDoor& door = w.cells().door();
    manager::Landed landed;
    {
        // The step lasts as long as this block, so both changes are undone together and it has
        // ended before the table is redrawn.
        const manager::BucketDoor::Step step = door.step();
        landed = door.set_main(rows);
        if (landed.reached > 0 && !st._selected_profile_id.isEmpty()) w.profiles()._apply_profile_to_ml_specifics();
    }
    if (landed.reached == 0) {
        show_status(landed.notice(QStringLiteral("\"Set as main item\"")));
        return;
    }
    _refresh_draft_tree();
}

// Takes the topmost selected row. If its item can no longer be found, the first item in the bucket
// whose title equals the shown one, both passed through _norm_ws, stands in for it; with no match
// nothing happens.
void BucketTable::_set_selected_as_main() {
    if (st._mode == u"listings" || !tree_draft) return;
    const QStringList ids = selected_keys();
    if (ids.isEmpty()) return;
    ItemView item = item_for_row(ids.first());
    if (!item) {
        const QString shown = logic::_norm_ws(cell_text(ids.first(), QStringLiteral("title")));
        for (const ItemView& i : st._draft_items)
            if (logic::_norm_ws(text_at(*i, "clean_title")) == shown) {
                item = i;
                break;
            }
    }
    if (item) set_as_main(manager::PressedRows::of({{ids.first(), item}}));
}

// Passes on whether the row is drawn as the main one, next to its id, and leaves the decision to
// the bucket's rules. An exception counts as not locked.
bool BucketTable::_is_main_qty_price_locked(const QString& row_id, const QString& column) const {
    try {
        bool tagged = false;
        if (m_model) {
            const int r = m_model->row_of(row_id);
            tagged = r >= 0 && m_model->rows()[r].main;
        }
        return bucket_rules().is_main_qty_price_locked(row_id, column, tagged);
    } catch (...) {
        return false;
    }
}

manager::BucketDoor::Load BucketTable::_replace_draft_items(manager::DraftList items, const QString& main_key,
                                                            const QSet<QString>* held_pictures) {
    // Closed first, because it edits an item of the bucket about to be replaced. This method does
    // not redraw the table itself; the load it returns is what _add_item_to_draft takes to add
    // further rows to the new bucket.
    w.cells()._destroy_cell_editor();
    // The history, the copy buffer and the answers still on their way belong
    // to the bucket that went.
    manager::BucketDoor::Load load = w.cells().door().replace(std::move(items), main_key);
    // A draft's items may hold cache files, maybe the ones used longest ago.
    if (held_pictures) manager::set_held_cache_pictures(this, *held_pictures);
    else hold_bucket_pictures();
    // What the feedback line said was about the items that just left (a
    // publish, a scan, a failed download): the new bucket starts without it.
    show_status(QString());
    return load;
}

void BucketTable::show_status(const QString& text) {
    // An empty text clears the line. The bar is hidden only once full: at 12 of 12 it goes, at 5
    // of 12 a scan is still running and it stays.
    if (_bulk_img_lbl) _bulk_img_lbl->setText(text);
    // The bar of a finished scan would sit under another action's outcome.
    if (QProgressBar* bar = _bulk_img_progress; bar && !bar->isHidden() && bar->value() >= bar->maximum()) bar->hide();
}

// ---- pictures of online listings -------------------------------------------------------------------


void BucketTable::hold_bucket_pictures() {
    // Replaces the whole set held in this table's name, so it is worked out from all items, and
    // again whenever items or their files change.
    manager::set_held_cache_pictures(this, manager::cache_pictures_held_by(st._draft_items, _cache_root()));
}

// Gets an online listing's pictures in two stages: the server's list of addresses first, then the
// files through _ensure_ebay_images_cached_async. Returns at once; the results arrive later on the
// window's thread.
void BucketTable::_fetch_full_images_async(const ItemView& item) {
    if (!item) return;
    // No request is needed for this item; addresses it already holds go straight to the download
    // stage.
    if (!manager::sends_picture_request(*item)) {
        const Record* urls = find(*item, "images_url");
        if (urls && urls->is_array() && !urls->empty()) _ensure_ebay_images_cached_async(item);
        _request_refresh_draft_tree();
        return;
    }
    const manager::ItemPin started_for = item;
    // All the worker needs is read here and captured by value, so the other thread touches neither
    // the window nor the item.
    const QString item_id = trimmed_text_at(*item, "item_id");
    const QString site = st._site_code;
    const std::string base = to_std(m_bulk_base.isEmpty() ? w._get_server_base() : m_bulk_base);
    const std::shared_ptr<api::HttpPool> http = w._get_http_session();
    run_async(
        network_pool(), &w, [http, base, item_id, site] { return manager::fetch_picture_list(*http, base, item_id, site); },
        [this, started_for](std::optional<QStringList> list) {
            // The answer goes to the item it was asked for, also one that left
            // the bucket (Ctrl+Z may bring it back), never to a newcomer of its key.
            const ItemView item = w.cells().door().land_picture_list(started_for, list);
            // Null means the answer found no item to land on, so there is nothing to download or
            // redraw.
            if (!item) return;
            _ensure_ebay_images_cached_async(item);
            _request_refresh_draft_tree();
        });
}

// Downloads the item's pictures in the background and swaps each address for its cache file when
// they arrive. With no addresses to fetch it ends without starting a worker.
void BucketTable::_ensure_ebay_images_cached_async(const ItemView& item) {
    if (!item) return;
    // The full-size form of each address is what the listing's pictures are, in every state undo keeps.
    const QStringList urls = w.cells().door().full_size_pictures(
        item, [](const QString& u) { return OnlineTab::_normalize_tessiv_url_client(u); });
    if (urls.isEmpty()) return;
    // A small copy with just the fields for the log line, so that the worker does not read an item
    // the window may be changing.
    const Record about{{"key", (*item)["key"]}, {"item_id", item->value("item_id", Record(""))},
                       {"clean_title", item->value("clean_title", Record(""))}};
    const manager::ItemPin started_for = item;
    // The worker holds a share of the flag, so it stays valid after the table is gone; the
    // destructor sets it and the downloads stop early.
    const std::shared_ptr<std::atomic<bool>> stop = m_stop;
    run_async(
        picture_download_pool(), &w,
        [urls, about, stop] {
            manager::PictureDownloads got = manager::download_remote_pictures(
                urls, [](const QString& u) { return OnlineTab::_download_url_to_cache(u); }, 600, stop.get());
            if (!got.failed.isEmpty()) OnlineTab::_log_image_warning(manager::picture_failure_log_line(about, got));
            return got;
        },
        [this, started_for](manager::PictureDownloads got) {
            // Each address the item still holds swaps for its file; what the
            // seller added, removed or reordered meanwhile stays.
            const ItemView item = w.cells().door().land_downloads(started_for, got, _cache_root());
            // The files have landed in the item either way. If it has left the bucket, or another
            // item now has its key, neither the status line nor the preview should speak of it.
            if (!item || st._draft_items.find(manager::draft_key(*item)) != item) return;
            // Addresses have just become cache files, which have to be held from now on.
            hold_bucket_pictures();
            if (!got.failed.isEmpty()) show_status(manager::picture_failure_feedback(*item, got));
            // The table stays: a picture and its downloaded copy count once in #Img.
            w.preview()._refresh_preview();
        });
}

// ---- the bucket panel's row texts (Single items) ----------------------------------------------------

BucketTable::ReadRows BucketTable::start_reading_rows() const {
    // Starts a reading of the rows ahead of a redraw, which can then be done in portions: this
    // call, read_row for each item, then order_read_rows. Items, layout and filter are noted
    // because _refresh_draft_tree later compares them with the current state and drops the reading
    // if they moved.
    ReadRows read;
    read.of = st._draft_items.items();
    read.layout = layout();
    read.filter = st.var_single_category_filter.get();
    read.cache_root = _cache_root();
    read.rows.reserve(read.of.size());
    return read;
}

void BucketTable::read_row(const ItemView& item, ReadRows& read) const {
    if (!item) return;
    // Counted ahead of the filter test, as are the pictures: the banner and the held files concern
    // the whole bucket, not just the rows on show. With 9 items of which 4 match, all 9 are looked
    // at and 4 rows come out.
    if (manager::revise_marked(*item)) ++read.revise_marked;
    manager::add_cache_pictures_held_by(*item, read.cache_root, read.held_pictures);
    if (read.layout == Layout::SingleItems &&
        !manager::_single_item_matches_filter(*item, read.filter, st._single_mode))
        return;
    read.rows.push_back(manager::draw_row(item, read.layout));
}

void BucketTable::order_read_rows(ReadRows& read) const {
    // Noted with the order because the order depends on it; a different main item by the time of
    // the redraw makes the reading useless.
    read.main = main_row_item(read.layout);
    read.rows = manager::in_draw_order(std::move(read.rows), read.layout, read.main, QString::fromLatin1(kAutoIdPrefix));
    read.ordered = true;
}

void BucketTable::_sync_single_item_category_filter() {
    _sync_single_item_category_filter(manager::_single_item_category_filter_choices(st._draft_items));
}

void BucketTable::_sync_single_item_category_filter(const QStringList& choices) {
    if (QComboBox* combo = st._single_filter_combo) {
        // Clearing and refilling the combobox changes its current entry, which without the blocker
        // would be announced as if the seller had picked another category.
        const QSignalBlocker quiet(combo);
        combo->clear();
        combo->addItems(choices);
    }
    const QString kept = manager::synced_category_filter(st.var_single_category_filter.get(), choices);
    // Written every time: the combobox was refilled and shows the value again.
    st.var_single_category_filter.set(kept);
}

bool BucketTable::_single_item_matches_filter(const Record& item) const {
    // Uses the filter as it stands now, while read_row uses the one noted when its reading began.
    return manager::_single_item_matches_filter(item, st.var_single_category_filter.get(), st._single_mode);
}

QString BucketTable::_single_item_overall_status(const Record& item) const {
    return manager::_single_item_overall_status(item);
}

QString BucketTable::_table_badge_text(const QString& label, const QString& kind) const {
    return manager::_table_badge_text(label, kind);
}

}  // namespace qv::gui
