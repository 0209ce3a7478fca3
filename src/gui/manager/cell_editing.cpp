/*
 * Opens editors over the cells of the bucket table, commits what was typed, and offers copy,
 * paste, undo and the row menu. Mouse handlers find a cell and pass it to open_cell, which shows a
 * message, opens a popup or places an entry or combobox through hold_editor. The open editor lives
 * in st and the m_editor_ members, which record the pressed rows at opening; _commit_cell_edit
 * copies them, closes the editor and then applies the text. Changes go through edits(), which the
 * bucket's door supplies, and a change that took effect redraws the table.
 */
#include "gui/manager/cell_editing.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSet>
#include <QSignalBlocker>
#include <QTimer>
#include <memory>
#include <utility>

#include "gui/manager/ai_part.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/settings_follower.h"
#include "gui/manager/bulk_progress.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/profiles_part.h"
#include "titlecodes/local_names.h"
#include "manager/captions.h"
#include "manager/profile_rules.h"
#include "manager/sites.h"

namespace qv::gui {

using manager::ItemView;
using manager::Layout;

namespace {

// Why a cell the seller tries to open does not open.
constexpr const char* kMainPriceLocked =
    "The main item is not a variation and not buyable: it has no quantity or price of its own.";
constexpr const char* kSpecificsOnMainRow =
    "The listing's item specifics are edited on the main row; every variation shows them.";

// Keys and focus of an open cell editor, handled before the editor sees them.
class EditorKeys : public QObject {
public:
    explicit EditorKeys(QObject* parent) : QObject(parent) {}
    bool active = true;  // off once the editor is closing: it reacts to nothing more
    std::function<bool(QKeyEvent*)> on_key;          // true: handled
    std::function<void(QFocusEvent*)> on_focus_out;

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (!active) return QObject::eventFilter(obj, ev);
        switch (ev->type()) {
            case QEvent::KeyPress:
                // A handled key stops here and does not reach the editor. A focus loss is reported
                // further down but passed on in any case, since the widget has to see it too.
                if (on_key && on_key(static_cast<QKeyEvent*>(ev))) return true;
                break;
            case QEvent::FocusOut:
                if (on_focus_out) on_focus_out(static_cast<QFocusEvent*>(ev));
                break;
            default:
                break;
        }
        return QObject::eventFilter(obj, ev);
    }
};

bool is_return(const QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

// Return (and Tab for a combobox) commits, Escape closes without committing;
// both give the keys back to the table.
EditorKeys* editor_keys(QWidget* editor, CellEditing& cells, QWidget* table, bool tab_commits) {
    // The editor owns its key handler, so the two are deleted together. Installing the handler as
    // an event filter is left to the caller.
    auto* keys = new EditorKeys(editor);
    const QPointer<QWidget> back(table);
    keys->on_key = [&cells, back, tab_commits](QKeyEvent* e) {
        if (is_return(e) || (tab_commits && e->key() == Qt::Key_Tab)) {
            cells._commit_cell_edit();
        } else if (e->key() == Qt::Key_Escape) {
            cells._destroy_cell_editor();
        } else {
            return false;
        }
        // The commit or close above has already given up the editor, but deletes it later through
        // the event loop, so this handler and what it captured still exist here.
        if (back) back->setFocus();
        return true;
    };
    return keys;
}

// The combobox's list: an empty choice first, then the options holding the typed text.
void fill_choices(QComboBox* combo, const QStringList& options, const QString& typed) {
    // Clearing and refilling would otherwise send the combobox's change signals for a choice
    // nobody made.
    const QSignalBlocker block(combo);
    // Remembered because clearing the box also drops the text and the cursor. It is put back at
    // the end, no further than the length of the typed text.
    const int cursor = combo->lineEdit() ? combo->lineEdit()->cursorPosition() : 0;
    combo->clear();
    combo->addItem(QString());
    for (const QString& o : options)
        if (typed.isEmpty() || o.contains(typed, Qt::CaseInsensitive)) combo->addItem(o);
    combo->setEditText(typed);
    if (combo->lineEdit()) combo->lineEdit()->setCursorPosition(std::min<int>(cursor, typed.size()));
}

}  // namespace

// ---- the rules over the window ----------------------------------------------------------------

Record CellEditing::options_for(const ItemView& item) {
    // A condition_options function, when one is set, is asked instead of the category data.
    if (condition_options) return condition_options(item);
    // Options still loading count as none: the cell is edited as text meanwhile.
    return w.category_data()._get_active_condition_options(item).value_or(Record::array());
}

// Chooses the bucket's layout from the two mode values and hands it the hooks, through which the
// editing rules reach the window.
void CellEditing::open_bucket() {
    st.m_bucket.open(manager::bucket_layout(st._mode, st._single_mode), w.category_data(), hooks());
}

manager::CellEdits CellEditing::edits(std::function<void(int, int)> progress) { return door().edits(std::move(progress)); }

manager::BucketDoor& CellEditing::door() { return st.m_bucket.door(); }

manager::BucketDocument& CellEditing::document() { return st.m_bucket; }

manager::LateLanding CellEditing::land_late(const manager::Asked& asked, const manager::RowChange& change,
                                           const QString& what) {
    const manager::LateLanding landed = door().land(asked, change);
    // The table is redrawn just when the answer landed, while a notice is shown for any outcome
    // that gives one.
    if (landed.outcome == manager::LateLanding::Outcome::Landed) w.bucket()._request_refresh_draft_tree();
    if (const QString notice = landed.notice(what); !notice.isEmpty()) w.bucket().show_status(notice);
    return landed;
}

manager::Bucket CellEditing::bucket_rules() const { return st.m_bucket.rules(); }

// These functions hold a reference to the bucket part and a bare this, so they must not be called
// after either is gone. Each one looks up its answer when it is called and not when the hooks are
// made.
manager::EditHooks CellEditing::hooks() {
    BucketTable& bucket = w.bucket();
    manager::EditHooks hooks;
    hooks.item_of = [&bucket](const QString& row) { return bucket.item_for_row(row); };
    hooks.locked = [&bucket](const QString& row, const QString& column) {
        return bucket._is_main_qty_price_locked(row, column);
    };
    hooks.condition_options = [this](const ItemView& item) { return options_for(item); };
    hooks.profile_scope = [this] { return w.profiles().profile_scope(); };
    hooks.settings_now = [this] { return *w.follower().follow_now(); };
    hooks.status = [&bucket](const QString& text) { bucket.show_status(text); };
    hooks.window_now = [this] {
        // Put together afresh on each call, so the result is a snapshot that later changes in the
        // window do not alter.
        return Record{{"profile_id", to_std(st._selected_profile_id)},
                      {"category_id", to_std(st.draft_category_id.get())},
                      {"category_display", to_std(st.draft_category_display.get())},
                      {"category_from_profile", w.profiles().category_is_the_profiles()},
                      {"profile_category", to_std(w.profiles().category_of_profile_in_force())},
                      {"site", to_std(manager::site_or_nl(st._site_code))},
                      {"defaults_by_site", w.profiles().default_profiles_by_site()}};
    };
    hooks.show_window = [this](const Record& whole, const Record& changed) { w.profiles().show_window(whole, changed); };
    hooks.take_site = [this](const QString& site) { return w.profiles().take_site(site); };
    hooks.follow_settings = [this] { w.follower().follow_now(); };
    return hooks;
}

// Turns a column id into the name the editing rules use. A specifics reference comes back as it
// is; otherwise the model's spec_key is tried, then the id map in st. A column known to neither,
// such as "title", keeps its own id.
QString CellEditing::column_ref(const QString& column) const {
    if (manager::is_spec_ref(column)) return column;
    if (const BucketModel* model = w.bucket().model()) {
        const int c = model->column_of(column);
        if (c >= 0 && !model->columns()[c].spec_key.isEmpty()) return model->columns()[c].spec_key;
    }
    const QString key = trimmed_text_at(st._spec_col_id_to_key, to_std(column).c_str());
    return key.isEmpty() ? column : key;
}

void CellEditing::after_change() {
    w.bucket()._refresh_draft_tree();
}

// ---- finding cells ----------------------------------------------------------------------------------

std::optional<CellEditing::Cell> CellEditing::cell_at(const QPoint& pos) const {
    const BucketTable& bucket = w.bucket();
    if (!bucket.tree_draft || !bucket.model()) return std::nullopt;
    // The position is in the coordinates of the table's viewport, as indexAt expects.
    const QModelIndex index = bucket.tree_draft->indexAt(pos);
    if (!index.isValid()) return std::nullopt;
    const auto& rows = bucket.model()->rows();
    const auto& columns = bucket.model()->columns();
    if (index.row() >= static_cast<int>(rows.size()) || index.column() >= static_cast<int>(columns.size()))
        return std::nullopt;
    // The cell is given by its ids and not by row and column numbers, so it can still be found
    // after a redraw has moved the rows.
    return Cell{rows[index.row()].id, columns[index.column()].id};
}

// Tells which cells open on a single click in a row that is already selected. Title, quantity and
// price are not among them and wait for a double click; the profile, settings and category columns
// join in Single items.
bool CellEditing::is_immediate(const QString& column) const {
    if (column == u"condition" || column == u"desc") return true;
    if (manager::is_spec_ref(column_ref(column))) return true;
    if (!st._single_mode) return false;
    return column == u"profile" || column == u"category" || column == u"settings" || column == u"storecat" ||
           column == u"specifics";
}

void CellEditing::restore_pre_click_selection(const QString& row_id) {
    // Opening a cell inside a selection of several rows keeps them all
    // selected, so an edit can reach each of them.
    BucketTable& bucket = w.bucket();
    if (!bucket.tree_draft || !bucket.model() || st._pre_click_selection.size() < 2 ||
        !st._pre_click_selection.contains(row_id))
        return;
    // With A, B and C selected, a plain press on B leaves just B selected; this brings back all
    // three before the editor opens and takes note of its rows.
    bucket.select_keys(QStringList(st._pre_click_selection.begin(), st._pre_click_selection.end()));
}

// ---- the mouse ---------------------------------------------------------------------------------------

void CellEditing::_on_draft_cell_press(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // This has to run before the table handles the press, because the table then changes the
    // selection. Afterwards the set would hold the new selection, and the click handler could not
    // tell a first click from a second.
    const QStringList selected = w.bucket().selected_keys();
    st._pre_click_selection = QSet<QString>(selected.begin(), selected.end());
}

void CellEditing::_on_draft_cell_click(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const std::optional<Cell> cell = cell_at(e->pos());
    if (!cell) {
        // A click beside the cells ends the open edit and keeps its text.
        _commit_cell_edit();
        return;
    }
    // Moving to another cell commits the open edit first; a click on the same cell leaves its
    // editor alone.
    if (st._cell_editor && st._cell_editor_info &&
        (st._cell_editor_info->first != cell->row || st._cell_editor_info->second != cell->column))
        _commit_cell_edit();
    // The first click on a row only selects it.
    if (!st._pre_click_selection.contains(cell->row)) return;
    if (cell->column == u"desc") {
        if (const ItemView item = w.bucket().item_for_row(cell->row)) w.ai()._open_desc_popup(item);
        return;
    }
    if (!is_immediate(cell->column)) return;
    // Done before open_cell, because hold_editor records the rows of the edit while the cell
    // opens.
    restore_pre_click_selection(cell->row);
    open_cell(cell->row, cell->column);
}

void CellEditing::_on_draft_double_click(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const std::optional<Cell> cell = cell_at(e->pos());
    if (!cell) return;
    restore_pre_click_selection(cell->row);
    open_cell(cell->row, cell->column);
}

// Decides what opening a cell means, in order: a locked cell gives a message, a description or a
// Single items setting opens its own popup, and the rest get an editor in the table. A combobox is
// used where there are options to choose from, a plain entry otherwise.
void CellEditing::open_cell(const QString& row_id, const QString& column) {
    BucketTable& bucket = w.bucket();
    if (column.isEmpty() || column == u"images") return;
    if (bucket._is_main_qty_price_locked(row_id, column)) {
        bucket.show_status(QString::fromUtf8(kMainPriceLocked));
        return;
    }
    // The item can be null when the row is no longer known. The popup branches below check for
    // that before they use it.
    const ItemView item = bucket.item_for_row(row_id);
    if (column == u"desc") {
        if (item) w.ai()._open_desc_popup(item);
        return;
    }
    if (st._single_mode &&
        (column == u"profile" || column == u"settings" || column == u"category" || column == u"storecat" ||
         column == u"specifics")) {
        if (!item) return;
        if (column == u"profile") w.profiles()._show_profile_popup(row_id, item);
        else if (column == u"settings") w.profiles()._show_settings_popup(row_id, item);
        else if (column == u"category") w.profiles()._pick_category_for_single_item(item);
        else if (column == u"storecat") w.profiles()._pick_store_category_for_single_item(item);
        else w.profiles()._open_single_item_specifics(item);
        return;
    }
    // The SKU and the overall status are shown, not edited.
    if (column == u"sku" || column == u"status") return;
    // An empty rectangle means the cell has no place in the table to put an editor. This is tested
    // before the line below, so an editor that is already open survives.
    if (bucket.cell_rect(row_id, column).isEmpty()) return;
    // Closes an open editor without committing its text. _on_draft_cell_click has by then
    // committed an edit that belonged to another cell.
    _destroy_cell_editor();
    const QString text = bucket.cell_text(row_id, column);
    const QString ref = column_ref(column);

    if (column == u"condition") {
        QStringList labels;
        const Record options = options_for(item);
        if (options.is_array())
            for (const Record& o : options) {
                const QString label = o.is_object() ? text_at(o, "label") : QString();
                if (!label.isEmpty()) labels << label;
            }
        // With no labels, because the options are missing or still loading, the code falls through
        // to the plain entry at the end.
        if (!labels.isEmpty()) {
            open_combobox(row_id, column, text, labels);
            return;
        }
    } else if (manager::is_spec_ref(ref)) {
        // Outside the listings mode the specifics are typed on the main row alone, and any other
        // row answers with a message.
        if (st._mode != u"listings" && row_id != st._draft_main_key) {
            bucket.show_status(QString::fromUtf8(kSpecificsOnMainRow));
            return;
        }
        const Record* values = find(st._spec_options_by_key, to_std(ref).c_str());
        QStringList options;
        if (values && values->is_array())
            for (const Record& v : *values) options << to_text(v);
        // A specific without listed options is edited as free text in the plain entry.
        if (!options.isEmpty()) {
            open_combobox(row_id, column, text, options);
            return;
        }
    } else if (column != u"title" && column != u"qty" && column != u"price" && column != u"a1" && column != u"a2") {
        // Columns with no editor end here. Outside Single items this includes the profile,
        // category and settings columns, whose popups belong to that layout.
        return;
    }
    open_entry(row_id, column, text);
}

// ---- the editors ---------------------------------------------------------------------------------------

void CellEditing::open_entry(const QString& row_id, const QString& column, const QString& text) {
    BucketTable& bucket = w.bucket();
    // The entry is a child of the viewport, so the rectangle from cell_rect can be used as its
    // geometry directly.
    auto* entry = new QLineEdit(bucket.tree_draft->viewport());
    entry->setObjectName("qvCellEntry");
    entry->setAccessibleName(QStringLiteral("Edit %1").arg(column));
    entry->setText(text);
    entry->selectAll();
    entry->setGeometry(bucket.cell_rect(row_id, column));
    auto* keys = editor_keys(entry, *this, bucket.tree_draft, false);
    // Leaving the entry commits it. Escape does not, because _destroy_cell_editor switches these
    // handlers off before the entry loses the focus.
    keys->on_focus_out = [this](QFocusEvent*) { _commit_cell_edit(); };
    entry->installEventFilter(keys);
    hold_editor(entry, keys, row_id, column);
}

void CellEditing::hold_editor(QWidget* editor, QObject* keys, const QString& row_id, const QString& column) {
    st._cell_editor = editor;
    st._cell_editor_info = std::make_pair(row_id, column);
    m_editor_ref = column_ref(column);
    // The rows are taken when the editor opens, so the commit reaches the rows the seller meant
    // even if the selection changes or the table is redrawn while they type.
    m_editor_rows = w.bucket().pressed_rows(row_id);
    m_editor_item = w.bucket().item_for_row(row_id);
    m_keys = keys;
    // Shown and focused last, when the state above is complete, because moving the focus can run
    // event handlers that read it.
    editor->show();
    editor->setFocus();
}

// Four ways lead out of this editor: keys on the entry, keys on the open list, a choice made in
// the list, and the loss of focus. Each checks that this combobox is still the open editor or
// works on the one st holds, and Escape alone closes without committing.
void CellEditing::open_combobox(const QString& row_id, const QString& column, const QString& text,
                                const QStringList& options) {
    BucketTable& bucket = w.bucket();
    auto* combo = new QComboBox(bucket.tree_draft->viewport());
    combo->setObjectName("qvCellCombo");
    combo->setAccessibleName(QStringLiteral("Choose %1").arg(column));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // The built-in completer would finish the typed text by itself; here fill_choices does the
    // narrowing and leaves the text as typed.
    combo->setCompleter(nullptr);
    // Filled with an empty filter so that the list shows every option. Filtering by the cell's
    // value would leave a cell holding "Blue" with little else to choose.
    fill_choices(combo, options, QString());
    combo->setEditText(text);
    // The value the cell holds (a profile's, say) is selected, as in the
    // entry: what the seller types goes over it instead of being added to it.
    combo->lineEdit()->selectAll();
    combo->setGeometry(bucket.cell_rect(row_id, column));
    const QPointer<QComboBox> self(combo);
    // Whether the seller has moved in the open list with its keys since they
    // last typed: Return then takes that option, else the typed text.
    auto moved_in_list = std::make_shared<bool>(false);
    // Whether the seller has typed since the editor opened: the first key
    // typed into the open list replaces the value the cell held.
    auto typed_yet = std::make_shared<bool>(false);
    auto* keys = editor_keys(combo, *this, bucket.tree_draft, true);
    keys->on_focus_out = [this, self](QFocusEvent* e) {
        // While its list is open the combobox keeps its edit.
        if (!self || e->reason() == Qt::PopupFocusReason || self->view()->isVisible()) return;
        // The focus may just be on its way to the list or back, so the commit waits 200
        // milliseconds. By then the editor may be closed or another one open, which the test
        // inside catches.
        QTimer::singleShot(200, &w, [this, self] {
            if (self && st._cell_editor == self.data()) _commit_cell_edit();
        });
    };
    combo->installEventFilter(keys);
    combo->lineEdit()->installEventFilter(keys);
    // While the list is open the keys go to it: letters and deleting keys are
    // passed on to the entry, so typing still narrows the list; Escape and
    // Tab act as on the entry, and the list keeps its own moving keys.
    auto* list_keys = new EditorKeys(combo);
    list_keys->on_key = [this, self, keys, moved_in_list, typed_yet](QKeyEvent* e) {
        if (!self || st._cell_editor != self.data()) return false;
        switch (e->key()) {
            case Qt::Key_Escape:
                self->hidePopup();
                return keys->on_key(e);
            case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Tab: {
                // The list's own Return takes only a highlighted option and
                // drops a typed value no option holds: commit here instead.
                const QModelIndex at = self->view()->currentIndex();
                // Read before the list is hidden. With "Bl" typed and no arrow key used, Return
                // gives "Bl"; after moving down to "Blue" it gives "Blue".
                const QString value = *moved_in_list && at.isValid() ? self->itemText(at.row()) : self->currentText();
                self->hidePopup();
                // _commit_cell_edit reads the current text of the combobox, so the chosen value
                // has to be placed there first.
                self->setEditText(value);
                return keys->on_key(e);
            }
            case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Home:
            case Qt::Key_End:
                *moved_in_list = true;
                return false;
            default:
                // Keys without text, such as Shift, stay with the list. Backspace and Delete are
                // named so that they reach the entry whatever text they carry.
                if (e->text().isEmpty() && e->key() != Qt::Key_Backspace && e->key() != Qt::Key_Delete) return false;
                *moved_in_list = false;
                // The exchange returns the old flag, so just the first key selects the whole text.
                // In a cell holding "Red", typing b and l gives "b" and then "bl", not "Redbl".
                if (!std::exchange(*typed_yet, true)) self->lineEdit()->selectAll();
                // The event passes the filter on the line edit as well, which lets through every
                // key except Return, Enter, Tab and Escape; those were handled above.
                QCoreApplication::sendEvent(self->lineEdit(), e);
                return true;
        }
    };
    combo->view()->installEventFilter(list_keys);
    // Typing narrows the list.
    QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, combo,
                     [self, options, moved_in_list, typed_yet](const QString& typed) {
        *moved_in_list = false;
        *typed_yet = true;
        // textEdited is sent for typing and not for a text set from code, so the setEditText
        // inside fill_choices does not lead back here.
        if (self) fill_choices(self, options, typed);
    });
    QObject::connect(combo, qOverload<int>(&QComboBox::activated), combo, [this, self](int index) {
        if (!self || st._cell_editor != self.data()) return;
        // Opening the list takes the focus from the text, and the combobox
        // then "activates" the option equal to the text: a cell holding one
        // of its options (a profile's value) would close as it opens. Only a
        // choice made in the list, which closes it first, commits.
        if (QApplication::activePopupWidget() == self->view()->window()) return;
        // The first entry of the list is empty, so choosing it commits an empty text.
        self->setEditText(self->itemText(index));
        _commit_cell_edit();
    });
    hold_editor(combo, keys, row_id, column);
    // The list opens a moment after the editor has its place and focus, and just if this combobox
    // is still the open editor by then.
    QTimer::singleShot(50, &w, [this, self] {
        if (self && st._cell_editor == self.data()) self->showPopup();
    });
}

void CellEditing::_destroy_cell_editor() {
    // The focus reactions go first, so closing never commits. The handler
    // itself may be running (Return closes the editor), so it goes with the editor.
    if (auto* keys = static_cast<EditorKeys*>(m_keys.data())) keys->active = false;
    m_keys = nullptr;
    QPointer<QWidget> editor = st._cell_editor;
    // The state is cleared before the widget is hidden, so a handler that runs meanwhile finds no
    // open editor and has nothing to commit.
    st._cell_editor = nullptr;
    st._cell_editor_info.reset();
    m_editor_ref.clear();
    m_editor_rows = {};
    m_editor_item.reset();
    if (editor) {
        editor->hide();
        // Deleted later because this is often called from the editor's own key handler, which
        // still has to return.
        editor->deleteLater();
    }
}

void CellEditing::_commit_cell_edit() {
    QPointer<QWidget> editor = st._cell_editor;
    if (!editor) {
        // The widget is gone but its cell is still recorded: just the leftover state is cleared,
        // as there is no text to read.
        if (st._cell_editor_info) _destroy_cell_editor();
        return;
    }
    QString text;
    if (auto* entry = qobject_cast<QLineEdit*>(editor.data())) text = entry->text();
    else if (auto* combo = qobject_cast<QComboBox*>(editor.data())) text = combo->currentText();
    const std::optional<std::pair<QString, QString>> info = st._cell_editor_info;
    // Copied to locals because _destroy_cell_editor below clears these members.
    const QString ref = m_editor_ref;
    const manager::PressedRows rows = m_editor_rows;
    const manager::ItemPin edited = m_editor_item;
    // Closed before the value is applied, so a focus loss or a redraw caused by the commit finds
    // no editor and cannot commit a second time.
    _destroy_cell_editor();
    if (!info || ref.isEmpty()) return;
    const ItemView item = st._draft_items.holding(edited);
    // In the "varistack" mode a specific may be committed even when the edited row has left the
    // bucket; every other edit needs its row.
    const bool parent_specific = manager::is_spec_ref(ref) && st._mode == u"varistack";
    const manager::PressedRows::Now now = rows.now_in(st._draft_items);
    if (!item && !parent_specific) {
        // The row left the bucket while its editor was open: what was typed
        // goes nowhere else.
        w.bucket().show_status(manager::left_rows_notice(QStringLiteral("The edit"), now.left));
        return;
    }
    // The table is redrawn just when the commit reports a change, so leaving a cell unaltered
    // costs no redraw.
    if (edits().commit_rows({info->first, item}, ref, text, now.rows)) after_change();
    if (!now.left.isEmpty()) w.bucket().show_status(manager::left_rows_notice(QStringLiteral("The edit"), now.left));
}

void CellEditing::place_open_editor() {
    if (!st._cell_editor || !st._cell_editor_info) return;
    const QRect rect = w.bucket().cell_rect(st._cell_editor_info->first, st._cell_editor_info->second);
    // A cell without a rectangle leaves the editor where it was and does not shrink it to nothing.
    if (!rect.isEmpty()) st._cell_editor->setGeometry(rect);
}

// ---- values, undo and redo -------------------------------------------------------------------------------

void CellEditing::_undo_cell_edit() {
    if (!door().undo()) return;
    // What the batch put back may be what the profiles gave under settings saved since.
    w.follower().after_history_move(st.steps.last_undone());
    after_change();
}

void CellEditing::_redo_cell_edit() {
    if (!door().redo()) return;
    w.follower().after_history_move(st.steps.last_done());
    after_change();
}

void CellEditing::clear_edit_history() { edits().clear(); }

void CellEditing::_copy_cell_value(const QString& row_id, const QString& column) {
    if (row_id.isEmpty() || column.isEmpty() || column == u"images") return;
    // The value is stored together with the column's reference, the same name that can_paste and
    // paste_rows are asked with later.
    edits().copy(column_ref(column), w.bucket().cell_text(row_id, column));
}

std::pair<Record, Record> CellEditing::_get_old_new_for_paste(const QString& row_id, const QString& column,
                                                              const QString& text) {
    return edits().old_new_for_paste(row_id, column_ref(column), text);
}

void CellEditing::_paste_value_into_selection(const QString& row_id, const QString& column) {
    if (row_id.isEmpty()) return;
    paste_into(w.bucket().pressed_rows(row_id), column);
}

void CellEditing::paste_into(const manager::PressedRows& pressed, const QString& column) {
    const QString row_id = pressed.pressed_row();
    if (row_id.isEmpty() || column.isEmpty() || column == u"images") return;
    // Splits the pressed rows into those the bucket still holds, which get the value, and those
    // that left, which are named in the message at the end.
    const manager::PressedRows::Now now = pressed.now_in(st._draft_items);
    const QString left = manager::left_rows_notice(QStringLiteral("The value"), now.left);
    const QString ref = column_ref(column);
    // Drops the first two characters of a specifics reference, so the message shows the bare name.
    const QString shown = manager::is_spec_ref(ref) ? ref.mid(2) : column;
    std::unique_ptr<BulkProgress> progress;
    const auto step = [&](int done, int total) {
        // The window opens on the first call with a count of 0. Later counts move it, so 12 of 300
        // reads "12 / 300 items", and a negative count marks the last stage, where the list is
        // updated. If no call with 0 comes, no window opens.
        if (done == 0 && !progress)
            progress = w._open_bulk_progress(
                "Applying value", QStringLiteral("Setting %1 on %2 items…").arg(shown, QString::number(total)), total);
        if (!progress) return;
        if (done < 0) progress->step(total, QStringLiteral("Updating the list…"));
        else if (done > 0) progress->step(done, QStringLiteral("%1 / %2 items").arg(done).arg(total));
    };
    bool changed = false;
    try {
        changed = edits(step).paste_rows(row_id, ref, now.rows);
        // The redraw runs while the progress window is still open, so the window also covers the
        // time this takes.
        if (changed) after_change();
    } catch (...) {
        if (progress) progress->close();
        throw;
    }
    if (progress) progress->close();
    if (!left.isEmpty()) w.bucket().show_status(left);
}

void CellEditing::_set_value_for_selection(const QString& row_id, const QString& column, const QString& text) {
    if (row_id.isEmpty()) return;
    set_value_for(w.bucket().pressed_rows(row_id), column, text);
}

void CellEditing::set_value_for(const manager::PressedRows& rows, const QString& column, const QString& text) {
    // Setting a value is a copy followed by a paste, so the value replaces what was copied before
    // and can be pasted again afterwards.
    edits().copy(column_ref(column), text);
    paste_into(rows, column);
}

// ---- the row menu -------------------------------------------------------------------------------------------

QMenu* CellEditing::build_row_menu(const QString& row_id, const QString& column) {
    auto* menu = new QMenu(&w);
    menu->setObjectName("qvBucketRowMenu");
    const ItemView item = row_id.isEmpty() ? nullptr : w.bucket().item_for_row(row_id);
    if (item) {
        // The row the menu opened on, while the bucket still holds it.
        const manager::PressedRows one = manager::PressedRows::of({{row_id, item}});
        const auto on_row = [this, one](const QString& what, const std::function<void(const ItemView&)>& act) {
            // Looked up again when the entry is chosen, because the row can leave the bucket while
            // the menu is open. In that case a message is shown and the action does not run.
            const manager::PressedRows::Now now = one.now_in(st._draft_items);
            if (now.rows.empty()) w.bucket().show_status(manager::left_rows_notice(what, now.left));
            else act(now.rows.front().item);
        };
        QObject::connect(menu->addAction("Write description"), &QAction::triggered, &w, [this, on_row] {
            on_row(QStringLiteral("\"Write description\""), [this](const ItemView& it) { w.ai()._open_desc_popup(it); });
        });
        // Offered just where the item has a description of its own, since there is nothing to
        // clear otherwise.
        if (!trimmed_text_at(*item, "description_override").isEmpty())
            QObject::connect(menu->addAction("Clear description"), &QAction::triggered, &w, [this, on_row] {
                on_row(QStringLiteral("\"Clear description\""), [this](const ItemView& it) { w.ai()._clear_item_desc(it); });
            });
        menu->addSeparator();
    }
    // The rows the entries act on, taken as the menu opens: a redraw while it
    // is open (a background answer) moves nothing they reach.
    const manager::PressedRows pressed =
        row_id.isEmpty() ? w.bucket().pressed_selection() : w.bucket().pressed_rows(row_id);
    const bool can_copy = !row_id.isEmpty() && !column.isEmpty() && column != u"images" && column != u"desc";
    const QString ref = column_ref(column);
    const bool can_paste = can_copy && edits().can_paste(ref);
    // Narrower than copying: a value can be typed for many rows in the title, quantity, price,
    // condition and specifics columns, while other columns offer copy and paste alone.
    const bool can_set = !row_id.isEmpty() && (column == u"title" || column == u"qty" || column == u"price" ||
                                               column == u"condition" || manager::is_spec_ref(ref));
    if (can_copy) {
        QObject::connect(menu->addAction("Copy value"), &QAction::triggered, &w,
                         [this, row_id, column] { _copy_cell_value(row_id, column); });
        QAction* paste = menu->addAction("Paste value in selected");
        // The entry stays in the menu but greyed out when the copied value does not fit this
        // column.
        paste->setEnabled(can_paste);
        QObject::connect(paste, &QAction::triggered, &w, [this, pressed, column] { paste_into(pressed, column); });
        if (can_set)
            QObject::connect(menu->addAction("Set value for selected..."), &QAction::triggered, &w,
                             [this, pressed, row_id, column] { w.profiles().prompt_bulk_set(pressed, row_id, column); });
        menu->addSeparator();
    }
    if (st._mode != u"listings") {
        QObject::connect(menu->addAction("Set as main item"), &QAction::triggered, &w,
                         [this, pressed] { w.bucket().set_as_main(pressed); });
        menu->addSeparator();
    }
    QObject::connect(menu->addAction(QString::fromUtf8(manager::REMOVE_FROM_BUCKET_CAPTION)), &QAction::triggered, &w,
                     [this, pressed] { w.bucket().remove_pressed(pressed); });
    return menu;
}

void CellEditing::_on_draft_right_click(const QPoint& pos, Qt::KeyboardModifiers modifiers, const QPoint& global_pos) {
    BucketTable& bucket = w.bucket();
    if (!bucket.tree_draft || !bucket.model()) return;
    QString row_id, column;
    if (const std::optional<Cell> cell = cell_at(pos)) {
        row_id = cell->row;
        column = cell->column;
    } else {
        // Beyond the last column there is no cell, so the row is looked up at the left edge on the
        // same height. The column stays empty, and the menu then leaves out the entries that work
        // on a value.
        const QModelIndex left = bucket.tree_draft->indexAt(QPoint(1, pos.y()));
        if (left.isValid()) row_id = bucket.model()->rows()[left.row()].id;
    }
    // A right click outside the selection moves the selection to that row; inside it, the whole
    // selection is kept and the menu acts on each of its rows.
    if (!row_id.isEmpty() && !bucket.selected_keys().contains(row_id)) {
        const int r = bucket.model()->row_of(row_id);
        bucket.tree_draft->selectionModel()->select(bucket.model()->index(r, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    const bool can_paste = !row_id.isEmpty() && !column.isEmpty() && column != u"images" && column != u"desc" &&
                           edits().can_paste(column_ref(column));
    // Shift with a right click pastes at once, without a menu. When nothing can be pasted here,
    // the menu opens as usual.
    if ((modifiers & Qt::ShiftModifier) && can_paste) {
        _paste_value_into_selection(row_id, column);
        return;
    }
    QMenu* menu = build_row_menu(row_id, column);
    // popup() returns while the menu is still open, so the menu deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(global_pos);
}

}  // namespace qv::gui
