#pragma once
// Editing the bucket table's cells: how a typed or pasted text becomes a
// value of each column, which rows a commit or a paste reaches, and undo and
// redo in batches (one batch per commit, paste or chooser, however many rows
// it covers; manager/bucket_history.h keeps them).
//
// A column is named here as edits keep it: the table's column id ("title",
// "qty", ...), or for a specifics column its key "C:<aspect>". The table may
// give a column id to another aspect after a rebuild; the key stays with its
// aspect, so an undo or a paste never lands in the wrong specific.
//
// Each undo entry pins the draft item it changed and records every field the
// step changed, as it was: undo gives back exactly that (a profile's
// specifics and the row's own, an override that did not exist, a condition's
// id), and only to that very item while it is in the bucket.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/record.h"
#include "manager/bucket.h"
#include "manager/bucket_history.h"
#include "manager/bucket_rows.h"
#include "manager/bucket_steps.h"
#include "manager/draft_items.h"
#include "manager/pressed_rows.h"
#include "manager/profile_rules.h"

namespace qv::manager {

class LateAnswers;
class ProfileRules;

// True for "C:<aspect>" (any case of the prefix).
bool is_spec_ref(const QString& column);
// The text form two values are compared by ("" for none).
QString value_text(const Record& value);

// A typed or pasted text as the column's value. `unreadable` is set when a
// quantity or price could not be read: the value is then the old one.
struct Coerced {
    Record value;
    bool unreadable = false;
};
Coerced coerce_cell_text(const QString& column, const QString& text, const Record& old_value);
// The value a change starts from, as the item holds it: a missing quantity
// is 1, other missing values are empty.
Record cell_old_value(const Record& item, const QString& column);

// Where the edits live and what they need from the window.
struct EditFields {
    BucketSteps& steps;  // the history (bucket_steps.h)
    QString& copied_value;
    QString& copied_col;
    Record& parent_specifics;
    bool& parent_specifics_dirty;
    DraftList& items;
    QString& main_key;
    ObservableFlag& parent_only;
    ObservableText& draft_title;
    // Whether the seller set the draft title (the main item does not replace it).
    bool* title_user_set = nullptr;
};

// The same fields held by value with the bucket's, for editing without a window.
struct OwnEditFields {
    OwnBucketFields bucket;
    BucketSteps steps;
    QString copied_value, copied_col;
    Record parent_specifics = Record::object();
    bool parent_specifics_dirty = false;
    EditFields fields() {
        return {steps,        copied_value,       copied_col,        parent_specifics,   parent_specifics_dirty,
                bucket.items, bucket.main_key,    bucket.parent_only, bucket.draft_title, &bucket.title_user_set};
    }
};

struct EditHooks {
    // The draft item of a row, or nothing.
    std::function<ItemView(const QString& row_id)> item_of;
    // The main row's quantity and price while the main item is the parent only.
    std::function<bool(const QString& row_id, const QString& column)> locked;
    // Condition options of an item: [{id, label}, ...].
    std::function<Record(const ItemView&)> condition_options;
    // Single items: the profile rules a row's profile or listing-settings
    // label is given by (undo and redo of a chooser, a pasted label), and
    // the settings as saved now that a profile is read from.
    std::shared_ptr<ProfileRules> profiles;
    // What the rules read of the window as it stands; with it the bucket's
    // door keeps rules of its own (over its waiting answers) in `profiles`.
    std::function<ProfileScope()> profile_scope;
    std::function<Record()> settings_now;
    // A line the seller should read in the status line (also an undo or redo
    // whose rows have left the bucket).
    std::function<void(const QString&)> status;
    // Progress of a paste over more than 10 rows: called with (0, n) first,
    // then after each row, then (-1, n) before the batch is pushed.
    std::function<void(int done, int total)> progress;
    // The window's profile in force and category row (window_fields()), and
    // how undo and redo show them again (HistoryFields).
    std::function<Record()> window_now;
    std::function<void(const Record& whole, const Record& changed)> show_window;
    // Undo or redo of a site switch: the window targets this site again
    // (saved, shown); false when the save was refused (HistoryFields).
    std::function<bool(const QString& site)> take_site;
    // Before a step closes: the window follows the settings as saved now, so
    // what follows from the step's own saves (a profile's category saved by a
    // pick) is part of the step.
    std::function<void()> follow_settings;
};

class CellEdits {
public:
    CellEdits(EditFields fields, Layout layout, EditHooks hooks);
    Layout layout() const { return m_layout; }

    // The editor's text committed to (row, column). `selected` are the table's
    // selected rows: some columns reach all of them when the edited row is
    // among them. Returns whether the bucket needs redrawing.
    bool commit(const QString& row_id, const QString& column, const QString& text, const QStringList& selected);
    // The same with the rows taken when the editor opened (manager/pressed_rows.h):
    // `edited` is the row the editor is on, `targets` the rows a commit of
    // this column may reach (those still in the bucket).
    bool commit_rows(const RowItem& edited, const QString& column, const QString& text, const RowItems& targets);
    // One batch back or forward; false when there was none. A batch whose
    // rows have all left the bucket changes nothing: the status line says so.
    bool undo();
    bool redo();
    // The preview card's rename of the item in focus: the title whitespace-
    // normalised, and locked, as a table edit of the title is; one batch.
    // False when it is blank or the title already.
    bool rename(const ItemView& item, const QString& text);

    // ---- what only the bucket's own rules call (BucketWrite) ----------------------------
    // Writes one value by the column's rule (undo, redo, paste). The pinned
    // item, when given, is the one written; otherwise the row's item.
    void apply(const QString& row_id, const QString& column, const Record& value, const DraftItem& pinned,
               const BucketWrite&);
    // A new batch: onto the undo stack, the redo stack emptied (entries that
    // change nothing are dropped, and an empty batch is no step).
    void push(UndoBatch batch, const BucketWrite&);
    // A chooser's pick over rows: `set` runs on each row's item, and every
    // row it changed is one entry of one batch. Returns whether any row changed.
    bool choose(const QStringList& rows, const QString& column, const std::function<void(const DraftItem&)>& set,
                const BucketWrite&);
    // The same over rows taken when the chooser opened.
    bool choose_rows(const RowItems& rows, const QString& column, const std::function<void(const DraftItem&)>& set,
                     const BucketWrite&);
    // Collections: a profile chosen for the whole bucket as one step. The
    // profile in force moves from `before` to `after` (ids, "" for none) and
    // `apply` gives every item the chosen profile's values; undo gives back
    // both. Returns whether anything changed.
    bool choose_profile_for_all(const QString& before, const QString& after,
                                const std::function<void(const DraftItem&)>& apply, const BucketWrite&);
    // A change of one item as one batch; false when it changed nothing.
    bool change_item(const QString& row_id, const QString& column, const ItemView& item,
                     const std::function<void(Record&)>& change, const BucketWrite&);
    // Writes over the items the seller chose when pressing an action: each
    // runs on its very item while that is in the bucket (one that left it,
    // or whose key a newcomer took, is skipped), and all they changed, every
    // field with its absence, is one step. Returns how many items were written.
    struct ItemWrite {
        ItemPin item;
        std::function<void(Record&)> write;
    };
    int apply_to_items(const QString& column, const std::vector<ItemWrite>& writes, const BucketWrite&);

    // The copy buffer: the text a cell shows and its column.
    void copy(const QString& column, const QString& shown_text);
    bool can_paste(const QString& column) const;
    // The copy buffer pasted into the column of the selected rows (or the row
    // alone); one batch. Returns whether anything changed.
    bool paste(const QString& row_id, const QString& column, const QStringList& selected);
    // The same into rows taken when the paste was asked for (`row_id`: the
    // row it was asked on); a row that leaves the bucket while a long paste
    // runs is skipped.
    bool paste_rows(const QString& row_id, const QString& column, const RowItems& targets);
    // Old value and coerced new value of a paste into one row.
    std::pair<Record, Record> old_new_for_paste(const QString& row_id, const QString& column, const QString& text);

    // Undo, redo and the copy buffer emptied (the bucket was replaced).
    void clear();

    // The late part of a pushed step (manager/bucket_history.h): where the
    // step stands, and a change that joins its batch while it is done.
    BucketHistory::StepPlace place_of(std::uint64_t step) const;
    bool amend(std::uint64_t step, const DraftItem& item, const QString& column,
               const std::function<void(Record&)>& change, const BucketWrite&);

    // A late answer as a fact of what it was asked for (BucketHistory::land_fact).
    bool land_fact(const DraftItem& item, const BucketHistory::FactHolds& holds,
                   const std::function<void(Record&)>& change, const BucketWrite&);

    // A step of several writes (BucketDoor::Step): opened, and closed with
    // the number of the step it pushed (0: none, or an outer one is open).
    void open_step();
    std::uint64_t close_step();

private:
    // The row's item, to write (nothing when it is not in the bucket).
    DraftItem item_of(const QString& row_id) const;
    DraftItem writable(const ItemView& item) const { return f.items.writable(item, BucketWrite{}); }
    bool locked(const QString& row_id, const QString& column) const;
    QStringList targets(const QString& row_id, const QStringList& selected) const;
    // Row ids with the items they show now.
    RowItems rows_of(const QStringList& rows) const;
    std::pair<Record, Record> old_new_for(const DraftItem& item, const QString& column, const QString& text);
    void write(const DraftItem& item, const QString& column, const Record& value);
    void write_condition(const DraftItem& item, const QString& label, const Record& options);
    void write_profile_label(const DraftItem& item, const QString& label);
    void write_settings_label(const DraftItem& item, const QString& label);
    void write_parent_specific(const QString& key, const QString& value);
    Record specific_old(const DraftItem& item, const QString& key) const;
    void note_unreadable(const QString& column, const QString& text);
    BucketHistory history() const;
    // The step an operation takes, for what it asks the server meanwhile.
    class StepOpened;
    // One entry of what writing the column did: to the item, or in
    // Multi-variations' specifics columns to the parent specifics.
    UndoEntry recorded_write(const QString& row_id, const DraftItem& item, const QString& column, const Record& value);

    EditFields f;
    Layout m_layout;
    EditHooks m_hooks;
};

}  // namespace qv::manager
