#pragma once
// Undo and redo of the bucket. Every step the seller takes in the bucket is
// one batch of entries, however many rows it covers: a cell edit or a paste,
// a profile or listing-settings choice, a rename on the preview card, "+",
// "X" or a dragged picture, rows added from the tabs, rows removed (the
// Delete key, "Remove from bucket", "Clear all").
//
// An entry records what its step changed so that undo gives back exactly
// that: the fields of one item (every field the step touched, absence
// included: an override that did not exist, a lock, an id), the parent
// specifics of a variation listing, or rows that entered or left the bucket
// with their places and the header fields that moved with them. Each entry
// pins the very item it changed, so an item that has left the bucket, or a
// new item that happens to carry the same key, never receives another's
// values. Undo notes the fields as they stand before putting the old ones
// back, so the redo that follows returns the bucket exactly to where it was.

#include <QString>
#include <memory>
#include <utility>
#include <vector>

#include "base/record.h"
#include "manager/draft_items.h"
#include "manager/field_changes.h"
#include "manager/observable.h"

namespace qv::manager {

// The fields of the bucket itself that adding and removing rows move in
// Multi-variations: the main item, the draft title that follows it and the
// parent-only flag.
struct BucketHeader {
    QString main_key;
    QString draft_title;
    bool parent_only = false;
    bool operator==(const BucketHeader&) const = default;
};

struct UndoEntry {
    enum class Kind {
        Fields,  // fields of `item`
        Parent,  // the parent specifics of a variation listing
        Rows,    // items that entered the bucket (`present_after`) or left it
    };
    Kind kind = Kind::Fields;
    QString row_id;               // the row the step was taken on (or "")
    QString column;               // what the seller changed: a column id, "C:<aspect>", "images", "rows"
    std::weak_ptr<Record> item;   // Fields: the item changed
    FieldStates before, after;    // Fields, Parent: the states of the fields changed
    std::vector<std::pair<int, DraftItem>> rows;  // Rows: each item with its place in the bucket
    bool present_after = false;                   // Rows: the step put them in (else it took them out)
    BucketHeader header_before, header_after;     // Rows
};
using UndoBatch = std::vector<UndoEntry>;

// Runs `change` on the item and gives the entry of what it changed; an entry
// without states when it changed nothing.
UndoEntry record_item_change(const DraftItem& item, const QString& row_id, const QString& column,
                             const std::function<void(Record&)>& change);
// The same for the parent specifics.
UndoEntry record_parent_change(Record& parent_specifics, const QString& row_id, const QString& column,
                               const std::function<void(Record&)>& change);
// True when the entry changes something.
bool changes_anything(const UndoEntry& e);

// The window's (or a test's) fields that undo and redo reach.
struct HistoryFields {
    std::vector<UndoBatch>& undo;
    std::vector<UndoBatch>& redo;
    DraftList& items;
    QString& main_key;
    ObservableFlag& parent_only;
    ObservableText& draft_title;
    Record& parent_specifics;
    bool& parent_specifics_dirty;
};

class BucketHistory {
public:
    explicit BucketHistory(HistoryFields fields) : f(fields) {}

    BucketHeader header() const;
    // A new step: onto the undo stack, the redo stack emptied. Entries that
    // change nothing are dropped; a batch left empty is no step.
    void push(UndoBatch batch);

    enum class Outcome {
        None,     // no batch to take
        Applied,  // the batch was taken back (or done again)
        Missed,   // the batch was moved, but its rows are no longer in the bucket
    };
    Outcome undo();
    Outcome redo();
    // Both stacks emptied (the bucket was replaced).
    void clear();

private:
    Outcome move_batch(std::vector<UndoBatch>& from, std::vector<UndoBatch>& to, bool forward);
    bool apply(UndoEntry& e, bool forward, const QSet<const Record*>& members);
    void set_header(const BucketHeader& h);

    HistoryFields f;
};

}  // namespace qv::manager
