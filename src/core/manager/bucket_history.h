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
// specifics of a variation listing, rows that entered or left the bucket
// with their places and the header fields that moved with them, or the
// profile in force in Collections. Each entry
// pins the very item it changed, so an item that has left the bucket, or a
// new item that happens to carry the same key, never receives another's
// values. Undo notes the fields as they stand before putting the old ones
// back, so the redo that follows returns the bucket exactly to where it was.
//
// A step may have a late part: an answer the step asked the server for (a
// category's condition options) arrives after the step was pushed. The
// answer's change joins the step's own batch, found by the number the step
// was given when it was pushed, so undo takes it back with the step; once
// the step was undone (or dropped with the history) the answer has no step
// to join and changes nothing.

#include <QString>
#include <cstdint>
#include <functional>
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
        Profile, // the profile in force in Collections: its id as the one state of `before` and `after`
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

// One step of undo: its entries, and the number that names the step from
// the moment it is pushed (numbers only grow, so a step is never mistaken
// for a later one).
struct UndoBatch : std::vector<UndoEntry> {
    using std::vector<UndoEntry>::vector;
    std::uint64_t step = 0;
};

// Runs `change` on the item and gives the entry of what it changed; an entry
// without states when it changed nothing.
UndoEntry record_item_change(const DraftItem& item, const QString& row_id, const QString& column,
                             const std::function<void(Record&)>& change);
// The same for the parent specifics.
UndoEntry record_parent_change(Record& parent_specifics, const QString& row_id, const QString& column,
                               const std::function<void(Record&)>& change);
// The undo and redo stacks, for what lands late on an item's pictures.
struct UndoStacks {
    std::vector<UndoBatch>* undo = nullptr;
    std::vector<UndoBatch>* redo = nullptr;
};
// A late fact about an item's pictures (a listing's picture list, the file
// downloaded for one of its addresses): `change` runs on the item and on
// every state of its pictures that the stacks keep for it, so that undo and
// redo neither take the fact back nor put the pictures out of order. (An
// entry that changes an item's pictures keeps `images` and `images_url`
// together for this.)
void merge_pictures(const DraftItem& item, const UndoStacks& stacks, const std::function<void(Record&)>& change);

// The entry of a change of the profile in force.
UndoEntry profile_change(const QString& before, const QString& after);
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
    // Collections: makes a profile the one in force again (undo and redo of
    // a profile choice), without applying it to the items.
    std::function<void(const QString& profile_id)> select_profile = {};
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

    // Where a pushed step stands now.
    enum class StepPlace {
        Done,    // on the undo stack
        Undone,  // on the redo stack
        Gone,    // dropped (a new step after an undo, the bucket replaced) or never pushed
    };
    StepPlace place_of(std::uint64_t step) const;
    // The late part of a step that is done: `change` runs on the item and
    // what it changed joins the step's batch. Nothing runs when the step is
    // not done. Returns whether the item changed.
    bool amend(std::uint64_t step, const DraftItem& item, const QString& column,
               const std::function<void(Record&)>& change);

private:
    Outcome move_batch(std::vector<UndoBatch>& from, std::vector<UndoBatch>& to, bool forward);
    bool apply(UndoEntry& e, bool forward, const QSet<const Record*>& members);
    void set_header(const BucketHeader& h);

    HistoryFields f;
};

}  // namespace qv::manager
