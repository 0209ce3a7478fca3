/*
 * Turns what is typed, pasted or picked for a cell into writes on draft items, with an undo entry
 * for each write. Commits and pastes coerce the text for the column, then go through
 * recorded_write, apply and write; choosers and item changes run a callback of their own inside
 * the recorder. Entries gather in one batch, pushed once per operation to a BucketHistory built
 * over the shared fields in f. The layout decides which columns can be written, how many rows an
 * edit reaches, and whether a specific lands on the item or on the parent specifics. Operations
 * over several rows hold a StepOpened from their first line, before an entry is recorded.
 */
#include "manager/cell_edits.h"

#include <QSet>
#include <algorithm>
#include <cmath>

#include "base/price.h"
#include "manager/late_answers.h"
#include "manager/profile_controls.h"
#include "manager/profile_rules.h"
#include "manager/seller_values.h"
#include "titlecodes/local_names.h"

namespace qv::manager {

using logic::_norm_ws;

namespace {

bool is_one_of(const QString& column, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (column == QLatin1String(n)) return true;
    return false;
}

Record& object_slot(Record& item, const char* key) {
    Record& slot = item[key];
    if (!slot.is_object()) slot = Record::object();
    return slot;
}

}  // namespace

bool is_spec_ref(const QString& column) { return column.startsWith(QStringLiteral("c:"), Qt::CaseInsensitive); }

QString value_text(const Record& value) { return to_text(value); }

Coerced coerce_cell_text(const QString& column, const QString& text, const Record& old_value) {
    // Specifics are only trimmed, so spacing inside the value stays as typed; the other text
    // columns go through _norm_ws at the end.
    if (is_spec_ref(column)) return {Record(to_std(text.trimmed()))};
    if (column == u"qty") {
        const QString t = text.trimmed();
        // A blank quantity is a readable 0, although a quantity missing from the item reads as 1
        // in cell_old_value.
        if (t.isEmpty()) return {Record(0)};
        const std::optional<double> n = number_from_text(t);
        const std::optional<long long> whole = n ? whole_part(*n) : std::nullopt;
        // Text without a number, or a number without a whole part, hands back the old value with
        // the flag set, so callers can skip the write and tell the seller.
        if (!whole) return {old_value, true};
        // Negative quantities are raised to 0 and not refused: a whole part of -3 gives max(0, -3)
        // = 0. Negative prices are refused below.
        return {Record(std::max(0LL, *whole))};
    }
    if (column == u"price") {
        // A null value stands for no price; write() erases the field when it gets one.
        if (text.trimmed().isEmpty()) return {Record()};
        const std::optional<double> p = read_price(text);
        // The finite test is needed beside the sign test, because NaN is not less than 0 and would
        // otherwise pass.
        if (!p || *p < 0 || !std::isfinite(*p)) return {old_value, true};
        return {Record(*p)};
    }
    return {Record(to_std(_norm_ws(text)))};
}

// Reads the field that write() fills for the same column, so that old and new values can be
// compared. Specifics, texts and the store category come back as strings, quantity and price as
// the item stores them.
Record cell_old_value(const Record& item, const QString& column) {
    if (is_spec_ref(column)) {
        const Record* specifics = find(item, "specifics");
        const Record* v = specifics ? find(*specifics, to_std(column).c_str()) : nullptr;
        return Record(to_std(v ? to_text(*v) : QString()));
    }
    if (column == u"qty") {
        const Record* q = find(item, "qty");
        // A null quantity counts as missing, and both read as 1. Pasting 1 into such a row
        // therefore compares as unchanged and leaves the field absent.
        return (q && !q->is_null()) ? *q : Record(1);
    }
    if (column == u"price") {
        const Record* p = find(item, "price");
        return p ? *p : Record();
    }
    // Column ids and item fields differ for some columns, so each id is mapped here: "title" reads
    // clean_title and "settings" reads listing_settings_profile_label.
    const char* key = nullptr;
    if (column == u"title") key = "clean_title";
    else if (column == u"condition") key = "condition_label";
    else if (column == u"a1") key = "a1";
    else if (column == u"a2") key = "a2";
    else if (column == u"profile") key = "profile_label";
    else if (column == u"settings") key = "listing_settings_profile_label";
    if (key) return Record(to_std(text_at(item, key)));
    // The name is asked for before the id, so the id can stand in for a category without a name.
    if (column == u"storecat") return Record(to_std(first_text(item, {"store_category_name", "store_category_id"})));
    return Record("");
}

// Keeps a LateAnswers::Step alive for the scope of one operation. It must stay the first local
// there: locals are destroyed in reverse order, so the step ends only after the batch has been
// built and pushed.
class CellEdits::StepOpened {
public:
    explicit StepOpened(const CellEdits& edits)
        : step(edits.f.steps.m_late, edits.f.steps.m_undo, edits.m_layout != Layout::SingleItems) {}

private:
    LateAnswers::Step step;
};

// EditFields holds references, so the fields behind it must outlive this object, and every change
// made through f is seen at once by their owner.
CellEdits::CellEdits(EditFields fields, Layout layout, EditHooks hooks)
    : f(fields), m_layout(layout), m_hooks(std::move(hooks)) {}

// Gives null when there is no hook, which callers treat as a row that is not in the bucket.
DraftItem CellEdits::item_of(const QString& row_id) const {
    return m_hooks.item_of ? writable(m_hooks.item_of(row_id)) : nullptr;
}

bool CellEdits::locked(const QString& row_id, const QString& column) const {
    return m_hooks.locked && m_hooks.locked(row_id, column);
}

// Editing a row outside the selection touches that row alone. With A and B selected, an edit on A
// reaches A and B, while an edit on C reaches only C.
QStringList CellEdits::targets(const QString& row_id, const QStringList& selected) const {
    return selected.contains(row_id) ? selected : QStringList{row_id};
}

// In the Variation layout the item is not looked at, so it may be null; the value comes from the
// parent specifics that all rows share.
Record CellEdits::specific_old(const DraftItem& item, const QString& key) const {
    if (m_layout == Layout::Variation) {
        const Record* v = find(f.parent_specifics, to_std(key).c_str());
        return Record(to_std(v ? to_text(*v) : QString()));
    }
    return item ? cell_old_value(*item, key) : Record("");
}

// Call it only for "price" or "qty", the two columns coerce_cell_text can find unreadable: any
// other column would get the quantity wording.
void CellEdits::note_unreadable(const QString& column, const QString& text) {
    if (!m_hooks.status) return;
    if (column == u"price")
        m_hooks.status(QStringLiteral("\"%1\" is not a price: the price stays as it was.").arg(text.trimmed()));
    else
        m_hooks.status(QStringLiteral("\"%1\" is not a quantity: the quantity stays as it was.").arg(text.trimmed()));
}

// Finds the id by exact label, the first match winning. A label that is not among the options is
// still written, with an empty id. The item must not be null.
void CellEdits::write_condition(const DraftItem& item, const QString& label, const Record& options) {
    QString id;
    if (options.is_array())
        for (const Record& o : options)
            if (o.is_object() && text_at(o, "label") == label) {
                id = text_at(o, "id");
                break;
            }
    take_condition(*item, label, id);
}

void CellEdits::write_parent_specific(const QString& key, const QString& value) {
    if (!f.parent_specifics.is_object()) f.parent_specifics = Record::object();
    // An empty value removes the key, so a cleared specific and one that was never set look the
    // same.
    if (value.isEmpty()) f.parent_specifics.erase(to_std(key));
    else f.parent_specifics[to_std(key)] = to_std(value);
    // Raised on each write, even when the value is the one already held.
    f.parent_specifics_dirty = true;
}

// Writes one value by the column's rule. It tests no lock and records nothing: apply() does the
// first and recorded_write() the second, so callers should come through them or wrap the call in a
// recorder.
void CellEdits::write(const DraftItem& item, const QString& column, const Record& value) {
    const QString text = value_text(value);
    if (is_spec_ref(column)) {
        // Tested before the item, because a parent specific is written with a null item.
        if (m_layout == Layout::Variation) {
            write_parent_specific(column, text);
            return;
        }
        // Of the remaining layouts only Collections keeps specifics per item; elsewhere the write
        // is dropped.
        if (!item || m_layout != Layout::Collections) return;
        take_specific(*item, column, text);
        return;
    }
    if (!item) return;
    Record& r = *item;
    if (column == u"title") {
        take_title(r, text);
    } else if (column == u"qty") {
        r["qty"] = value.is_null() ? Record(0) : value;
    } else if (column == u"price") {
        // Erased rather than stored as null, so that undo and comparisons see a price that is
        // absent.
        if (value.is_null()) r.erase("price");
        else r["price"] = value;
    } else if (column == u"condition") {
        // The options are asked for on each call here. commit_rows fetches them once and calls
        // write_condition directly.
        write_condition(item, text, m_hooks.condition_options ? m_hooks.condition_options(item) : Record::array());
    } else if (column == u"a1" || column == u"a2") {
        r[to_std(column)] = to_std(text);
    } else if (m_layout == Layout::SingleItems) {
        // In the other layouts these three columns are ignored, and the recorded entry then holds
        // no change.
        if (column == u"profile") write_profile_label(item, text);
        else if (column == u"settings") write_settings_label(item, text);
        else if (column == u"storecat") r["store_category_name"] = to_std(text);
    }
}

// Resolves the label to an id through the rules' current scope, then lets the rules give the item
// that profile's values. Without rules the write does nothing.
void CellEdits::write_profile_label(const DraftItem& item, const QString& label) {
    if (!m_hooks.profiles) return;
    // A label that names no current profile leaves the row without one, its specifics kept.
    const QString pid = label.isEmpty() ? QString()
                                        : trimmed_text_at(m_hooks.profiles->scope().profile_label_to_id,
                                                          to_std(label).c_str());
    if (pid.isEmpty()) {
        clear_row_profile(*item, false);
        return;
    }
    // Settings as saved now come first; the snapshot in the rules' scope is used only when they
    // come back empty or there is no hook.
    Record cfg = m_hooks.settings_now ? m_hooks.settings_now() : Record::object();
    if (cfg.empty() && m_hooks.profiles->scope().snapshot) cfg = *m_hooks.profiles->scope().snapshot;
    m_hooks.profiles->give_profile(item, pid, cfg);
}

// Looks for the id by trimmed profile name. With a blank label, no snapshot or no match the id
// stays empty, and the rules are still called with it.
void CellEdits::write_settings_label(const DraftItem& item, const QString& label) {
    if (!m_hooks.profiles) return;
    QString sid;
    // The blank label is kept out of the search, since it would otherwise match a profile whose
    // name is blank.
    if (const auto& cfg = m_hooks.profiles->scope().snapshot; cfg && !label.isEmpty())
        for (const Record& p : _listing_settings_profiles_from_cfg(*cfg))
            if (trimmed_text_at(p, "name") == label) {
                sid = trimmed_text_at(p, "id");
                break;
            }
    m_hooks.profiles->give_listing_settings(*item, sid);
}

void CellEdits::open_step() { history().open_step(); }

std::uint64_t CellEdits::close_step() { return history().close_step(); }

// The gate in front of write(): a locked cell, a parent specific on a row other than the main one,
// or a row without an item is passed over silently.
void CellEdits::apply(const QString& row_id, const QString& column, const Record& value, const DraftItem& pinned,
                      const BucketWrite&) {
    // commit_rows tests the lock of the edited row only, so a locked row among the other targets
    // of a recorded_write is stopped here.
    if (locked(row_id, column)) return;
    if (is_spec_ref(column) && m_layout == Layout::Variation) {
        if (row_id != f.main_key) return;
        write(nullptr, column, value);
        return;
    }
    const DraftItem item = pinned ? pinned : item_of(row_id);
    if (!item) return;
    write(item, column, value);
}

// Runs apply() inside the recorder, which sees the state before and after. The callback ignores
// its Record argument, because apply() finds the same record itself. A write that apply() turns
// away leaves an entry that changes nothing.
UndoEntry CellEdits::recorded_write(const QString& row_id, const DraftItem& item, const QString& column,
                                    const Record& value) {
    if (is_spec_ref(column) && m_layout == Layout::Variation)
        return record_parent_change(f.parent_specifics, row_id, column,
                                    [&](Record&) { apply(row_id, column, value, nullptr, BucketWrite{}); });
    return record_item_change(item, row_id, column, [&](Record&) { apply(row_id, column, value, item, BucketWrite{}); });
}

// A row without an item keeps its place with a null item; the callers decide whether to skip it. A
// paste of a parent specific still needs such a row.
RowItems CellEdits::rows_of(const QStringList& rows) const {
    RowItems out;
    out.reserve(rows.size());
    for (const QString& r : rows) out.push_back({r, item_of(r)});
    return out;
}

bool CellEdits::commit(const QString& row_id, const QString& column, const QString& text, const QStringList& selected) {
    return commit_rows({row_id, item_of(row_id)}, column, text, rows_of(targets(row_id, selected)));
}

// The reach depends on column and layout. Condition goes to all targets; title, quantity and price
// do so only in SingleItems, specifics only in Collections. Otherwise the edited row alone is
// written. An unreadable text or an unchanged value still returns true.
bool CellEdits::commit_rows(const RowItem& edited_row, const QString& column, const QString& text,
                            const RowItems& targets) {
    const StepOpened step(*this);
    const QString& row_id = edited_row.row;
    if (locked(row_id, column)) return false;
    UndoBatch batch;
    if (is_spec_ref(column)) {
        const Record typed(to_std(text.trimmed()));
        if (m_layout == Layout::Collections) {
            for (const RowItem& t : targets)
                if (const DraftItem item = writable(t.item)) batch.push_back(recorded_write(t.row, item, column, typed));
        } else if (m_layout == Layout::Variation) {
            // Parent specifics are edited on the main row only; any other row refuses the commit.
            if (row_id != f.main_key) return false;
            batch.push_back(recorded_write(row_id, writable(edited_row.item), column, typed));
        } else {
            return false;
        }
        history().push(std::move(batch));
        return true;
    }
    const DraftItem edited = writable(edited_row.item);
    // Once the edited row has left the bucket nothing is written, not even to the other targets.
    if (!edited) return false;
    bool unreadable = false;

    if (m_layout == Layout::SingleItems && is_one_of(column, {"title", "qty", "price"})) {
        for (const RowItem& t : targets) {
            const DraftItem item = writable(t.item);
            if (!item) continue;
            // Read for each row, as coercion hands this value back when the text is unreadable.
            const Record old = cell_old_value(*item, column);
            const Coerced c = coerce_cell_text(column, text, old);
            // Gathered over the loop so the seller gets one message, however many rows were
            // reached.
            unreadable = unreadable || c.unreadable;
            if (c.unreadable) continue;
            // Also an unchanged title is a step when it locks the title: undo unlocks it again.
            batch.push_back(recorded_write(t.row, item, column, c.value));
        }
    } else if (column == u"condition") {
        const QString label = _norm_ws(text);
        // Options of the edited row serve all targets, so the label resolves to the same id in
        // each of them.
        const Record options = m_hooks.condition_options ? m_hooks.condition_options(edited) : Record::array();
        for (const RowItem& t : targets) {
            const DraftItem item = writable(t.item);
            // Rows that already show this label are left alone, including the condition id they
            // hold.
            if (!item || text_at(*item, "condition_label") == label) continue;
            batch.push_back(
                record_item_change(item, t.row, column, [&](Record&) { write_condition(item, label, options); }));
        }
    } else if (is_one_of(column, {"title", "qty", "price", "a1", "a2"})) {
        // Only the edited row is written here, even when the selection holds more.
        const Record old = cell_old_value(*edited, column);
        const Coerced c = coerce_cell_text(column, text, old);
        unreadable = c.unreadable;
        // Written also when unchanged: every committed title locks the title,
        // and undo unlocks it again.
        if (!c.unreadable) batch.push_back(recorded_write(row_id, edited, column, c.value));
    }
    if (unreadable) note_unreadable(column, text);
    history().push(std::move(batch));
    return true;
}

// Built anew for each call and holding only what is passed in. Calls that belong together, such as
// open_step and close_step, meet in f.steps and not in this object.
BucketHistory CellEdits::history() const {
    return BucketHistory({f.steps, f.items, f.main_key, f.parent_only, f.draft_title, f.parent_specifics,
                          f.parent_specifics_dirty, m_hooks.window_now, m_hooks.show_window, m_hooks.take_site});
}

BucketHistory::StepPlace CellEdits::place_of(std::uint64_t step) const { return history().place_of(step); }

bool CellEdits::amend(std::uint64_t step, const DraftItem& item, const QString& column,
                      const std::function<void(Record&)>& change, const BucketWrite&) {
    return history().amend(step, item, column, change);
}

void CellEdits::push(UndoBatch batch, const BucketWrite&) { history().push(std::move(batch)); }

bool CellEdits::land_fact(const DraftItem& item, const BucketHistory::FactHolds& holds,
                          const std::function<void(Record&)>& change, const BucketWrite&) {
    return history().land_fact(item, holds, change);
}

namespace {

// What the seller reads when Ctrl+Z or Ctrl+Y moved nothing, or moved a step whose rows have gone.
QString history_notice(BucketHistory::Outcome out, const BucketHistory::NextSites& sites, bool forward) {
    const QString nothing = forward ? QStringLiteral("Nothing was redone") : QStringLiteral("Nothing was undone");
    switch (out) {
        case BucketHistory::Outcome::Missed:
            return nothing + QStringLiteral(": the rows of that step are no longer in the bucket.");
        case BucketHistory::Outcome::OtherSite:
            // Both %1 marks take the site and %2 the verb in a single arg call, so a redo ends
            // with "to redo it."
            return nothing + QStringLiteral(": that step was taken on eBay %1. Switch to eBay %1 to %2 it.")
                                 .arg(sites.needs, forward ? QStringLiteral("redo") : QStringLiteral("undo"));
        case BucketHistory::Outcome::Refused:
            return nothing + QStringLiteral(": the window could not be switched to eBay %1.").arg(sites.takes);
        // Other outcomes give an empty text, which undo and redo take as nothing to report.
        default:
            return {};
    }
}

}  // namespace

bool CellEdits::undo() {
    // Read before the undo runs, because the notice is about the step that was next at that moment
    // and the undo may move past it.
    const BucketHistory::NextSites sites = history().next_sites(false);
    const BucketHistory::Outcome out = history().undo();
    if (const QString text = history_notice(out, sites, false); !text.isEmpty() && m_hooks.status) m_hooks.status(text);
    // A step whose rows have gone counts as taken; a step held back by its site returns false.
    return out == BucketHistory::Outcome::Applied || out == BucketHistory::Outcome::Missed;
}

bool CellEdits::redo() {
    // The same order as in undo(), with true asking for the step on the redo side.
    const BucketHistory::NextSites sites = history().next_sites(true);
    const BucketHistory::Outcome out = history().redo();
    if (const QString text = history_notice(out, sites, true); !text.isEmpty() && m_hooks.status) m_hooks.status(text);
    return out == BucketHistory::Outcome::Applied || out == BucketHistory::Outcome::Missed;
}

bool CellEdits::choose(const QStringList& rows, const QString& column, const std::function<void(const DraftItem&)>& set,
                       const BucketWrite& key) {
    return choose_rows(rows_of(rows), column, set, key);
}

// The callback writes through the item it is given, and the recorder compares that same item
// around the call, so `set` must not change other items: those changes would have no entry.
bool CellEdits::choose_rows(const RowItems& rows, const QString& column,
                            const std::function<void(const DraftItem&)>& set, const BucketWrite&) {
    const StepOpened step(*this);
    UndoBatch batch;
    batch.reserve(rows.size());
    for (const RowItem& row : rows)
        if (const DraftItem item = writable(row.item))
            batch.push_back(record_item_change(item, row.row, column, [&](Record&) { set(item); }));
    // Filtered here although push drops such entries too, since the return value has to say
    // whether a row really changed.
    std::erase_if(batch, [](const UndoEntry& e) { return !changes_anything(e); });
    // Must be read before the batch is moved away.
    const bool changed = !batch.empty();
    history().push(std::move(batch));
    return changed;
}

bool CellEdits::choose_profile_for_all(const QString& before, const QString& after,
                                       const std::function<void(const DraftItem&)>& apply, const BucketWrite&) {
    const StepOpened step(*this);
    const ItemViews items = f.items.items();
    UndoBatch batch;
    // One place for each item and one more for the change of the profile in force.
    batch.reserve(items.size() + 1);
    // Put back last on undo, so the items' own values are there when the old profile is shown again.
    batch.push_back(profile_change(before, after));
    for (const ItemView& view : items) {
        const DraftItem item = writable(view);
        if (!item) continue;
        // Walks the bucket's items and not table rows, so the entry is filed under the item's own
        // key.
        batch.push_back(record_item_change(item, draft_key(*item), QStringLiteral("profile"), [&](Record&) { apply(item); }));
    }
    std::erase_if(batch, [](const UndoEntry& e) { return !changes_anything(e); });
    const bool changed = !batch.empty();
    history().push(std::move(batch));
    return changed;
}

bool CellEdits::rename(const ItemView& view, const QString& text) {
    const DraftItem item = writable(view);
    if (!item) return false;
    QString current = _norm_ws(text_at(*item, "clean_title"));
    // Without a title the key is what the new text is compared with: for an item with key K1 and
    // no title, typing K1 is no rename.
    if (current.isEmpty()) current = _norm_ws(text_at(*item, "key"));
    const QString title = _norm_ws(text);
    if (title.isEmpty() || title == current) return false;
    // Locked as a table edit locks it, so a later profile application keeps the seller's title.
    return change_item(draft_key(*item), QStringLiteral("title"), item,
                       [&](Record&) { write(item, QStringLiteral("title"), Record(to_std(title))); }, BucketWrite{});
}

bool CellEdits::change_item(const QString& row_id, const QString& column, const ItemView& view,
                            const std::function<void(Record&)>& change, const BucketWrite&) {
    const DraftItem item = writable(view);
    if (!item) return false;
    UndoEntry e = record_item_change(item, row_id, column, change);
    // Called before the test for changes, so it runs even when the entry turns out to be empty.
    f.items.photos_changed(item);
    if (!changes_anything(e)) return false;
    history().push({std::move(e)});
    return true;
}

int CellEdits::apply_to_items(const QString& column, const std::vector<ItemWrite>& writes, const BucketWrite&) {
    const StepOpened step(*this);
    UndoBatch batch;
    batch.reserve(writes.size());
    int written = 0;
    for (const ItemWrite& w : writes) {
        // Looked up again by its pin, so an item that has left the bucket gives null and is not
        // counted.
        const DraftItem item = writable(f.items.holding(w.item));
        if (!item || !w.write) continue;
        // Counts the writes that ran, including those that leave the item as it was.
        ++written;
        batch.push_back(record_item_change(item, draft_key(*item), column, w.write));
        f.items.photos_changed(item);
    }
    history().push(std::move(batch));
    return written;
}

void CellEdits::copy(const QString& column, const QString& shown_text) {
    f.copied_value = shown_text;
    f.copied_col = column;
}

// The copied column must be the very same id or specifics key. The test for a blank column matters
// while nothing has been copied: two blank names would otherwise match.
bool CellEdits::can_paste(const QString& column) const {
    // The SKU and the overall status are shown, not edited: nothing pastes into them.
    return !column.isEmpty() && !is_one_of(column, {"images", "desc", "sku", "status"}) && f.copied_col == column;
}

std::pair<Record, Record> CellEdits::old_new_for_paste(const QString& row_id, const QString& column,
                                                       const QString& text) {
    return old_new_for(item_of(row_id), column, text);
}

// Equal values in the pair mean there is nothing to paste, which is how columns that cannot take
// the text are turned down. A null item is read as an empty record.
std::pair<Record, Record> CellEdits::old_new_for(const DraftItem& item, const QString& column, const QString& text) {
    const Record empty = Record::object();
    const Record& r = item ? *item : empty;
    if (is_spec_ref(column)) {
        if (m_layout == Layout::SingleItems) return {Record(""), Record("")};
        return {specific_old(item, column), Record(to_std(text.trimmed()))};
    }
    if (is_one_of(column, {"title", "qty", "price", "condition", "a1", "a2"})) {
        const Record old = cell_old_value(r, column);
        // For an unreadable text the coerced value is the old one, so the pair is equal and the
        // row is not written.
        return {old, coerce_cell_text(column, text, old).value};
    }
    if (is_one_of(column, {"profile", "settings", "storecat"}))
        return {cell_old_value(r, column), Record(to_std(_norm_ws(text)))};
    return {Record(""), Record("")};
}

bool CellEdits::paste(const QString& row_id, const QString& column, const QStringList& selected) {
    return paste_rows(row_id, column, rows_of(targets(row_id, selected)));
}

bool CellEdits::paste_rows(const QString& row_id, const QString& column, const RowItems& targets) {
    const StepOpened step(*this);
    if (row_id.isEmpty() || !can_paste(column)) return false;
    RowItems rows;
    for (const RowItem& t : targets) {
        // Rows that cannot take the value are removed before counting, so the progress total
        // covers only those that remain.
        if (m_layout == Layout::Variation) {
            if (is_spec_ref(column) && t.row != f.main_key) continue;
            if (locked(t.row, column)) continue;
        }
        rows.push_back(t);
    }
    if (rows.empty()) return false;
    const int n = static_cast<int>(rows.size());
    // Counted after that filter: 10 rows paste without progress, 11 rows report it.
    const bool show = n > 10 && m_hooks.progress;
    if (show) m_hooks.progress(0, n);
    // Taken once, so each row gets the same text even if something else is copied while the
    // progress hook lets events run.
    const QString text = f.copied_value;
    UndoBatch batch;
    batch.reserve(rows.size());
    int done = 0;
    for (const RowItem& t : rows) {
        // Each row is looked up again: a bulk run lets events happen between
        // rows, and a row that left the bucket meanwhile is skipped.
        const DraftItem item = t.item ? writable(t.item) : nullptr;
        // A parent specific is pasted without an item, since it is not stored on one.
        if (item || (is_spec_ref(column) && m_layout == Layout::Variation)) {
            const auto [old_value, new_value] = old_new_for(item, column, text);
            // Compared as text, so a number and its string form count as equal. An unchanged title
            // is therefore not written by a paste, whereas a commit does write it.
            if (value_text(old_value) != value_text(new_value))
                batch.push_back(recorded_write(t.row, item, column, new_value));
        }
        // Skipped rows count as well, so the progress ends at n.
        ++done;
        if (show) m_hooks.progress(done, n);
    }
    // Whether the text can be read does not depend on the old value, so one test with a null value
    // serves for all rows and gives one message.
    if ((column == u"qty" || column == u"price") && !text.trimmed().isEmpty() &&
        coerce_cell_text(column, text, Record()).unreadable)
        note_unreadable(column, text);
    std::erase_if(batch, [](const UndoEntry& e) { return !changes_anything(e); });
    if (batch.empty()) return false;
    if (show) m_hooks.progress(-1, n);
    history().push(std::move(batch));
    return true;
}

// The copied column is emptied along with the text, so can_paste refuses until the next copy.
void CellEdits::clear() {
    history().clear();
    f.copied_value.clear();
    f.copied_col.clear();
}

}  // namespace qv::manager
