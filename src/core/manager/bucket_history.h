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
// window's own part of the bucket (the profile in force, the category row,
// the main item). Each entry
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
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
        Window,  // the window's part (window_fields() below): the fields of `before` and `after`
        Kept,    // what `item` keeps per site for the way back (bucket_steps.h): sites of `before` and `after`
    };
    Kind kind = Kind::Fields;
    QString row_id;               // the row the step was taken on (or "")
    QString column;               // what the seller changed: a column id, "C:<aspect>", "images", "rows"
    ItemPin item;                 // Fields: the item changed
    FieldStates before, after;    // Fields, Parent: the states of the fields changed
    std::vector<std::pair<int, ItemView>> rows;  // Rows: each item with its place in the bucket
    bool present_after = false;                   // Rows: the step put them in (else it took them out)
    BucketHeader header_before, header_after;     // Rows
};

// What a row waits for to have its condition checked against its new
// category (late_answers.h): the step whose pick asked, and the answers.
struct CheckWait {
    std::uint64_t step = 0;
    QStringList what;
    bool operator==(const CheckWait&) const = default;
};
// A step's change of what a row waits for: the wait it took the place of
// (none: the row waited for nothing) and its own.
struct CheckWaitChange {
    std::weak_ptr<Record> item;
    std::optional<CheckWait> before, after;
};

// One step of undo: its entries, and the number that names the step from
// the moment it is pushed (numbers only grow, so a step is never mistaken
// for a later one).
struct UndoBatch : std::vector<UndoEntry> {
    using std::vector<UndoEntry>::vector;
    std::uint64_t step = 0;
    // The checks of a row's condition the step made wait, with the ones
    // they took the place of: undo puts the earlier ones back, so a pick
    // taken back leaves the pick before it waiting as it did.
    std::vector<CheckWaitChange> waits;
    // The window's target site before and after the step ("" where the
    // window keeps none): a step is taken back only on the site it left the
    // bucket on, and done again only on the site it was taken on, so no
    // entry writes one site's values into rows shown on another.
    QString site_before, site_after;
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

// The window's own part of the bucket, as a record undo keeps: the profile
// in force ("profile_id"), the category row ("category_id" and the
// "category_display" it shows) and, moved by the bucket itself, the main
// item ("main_key"), the draft title ("draft_title") and the parent-only
// flag ("parent_only").
Record window_fields(const QString& profile_id, const QString& category_id, const QString& category_display,
                     const BucketHeader& header);
// The entry of a change of the window's part from `before` to `after`
// (fields absent from both are not touched).
UndoEntry window_change(const Record& before, const Record& after);
// The entry of a change of the profile in force alone.
UndoEntry profile_change(const QString& before, const QString& after);
// The entry of a change of what the item keeps per site, from `before` to
// `after` (objects: site -> what the row held there).
UndoEntry kept_change(const ItemView& item, const Record& before, const Record& after);
// True when the entry changes something.
bool changes_anything(const UndoEntry& e);

// One step the seller takes that several writes make up (a choice that
// changes the window's profile or category and applies it to the rows, an
// import, an assistant's Apply): every batch pushed while it is open joins
// its batch, and the step is pushed once, when the outermost one closes,
// with what the window's part and the parent specifics changed meanwhile.
struct OpenStep {
    int depth = 0;
    UndoBatch batch;
    Record window_before;
    Record parent_before;
    bool parent_dirty_before = false;
};

class BucketSteps;

// The window's (or a test's) fields that undo and redo reach.
struct HistoryFields {
    BucketSteps& steps;  // the stacks and the step being taken
    DraftList& items;
    QString& main_key;
    ObservableFlag& parent_only;
    ObservableText& draft_title;
    Record& parent_specifics;
    bool& parent_specifics_dirty;
    // The window's profile in force and category row as window_fields()
    // names them (and what else the window says of them), and how undo and
    // redo show them again, given the whole part as it is to stand and the
    // fields the step changed: the profile made the one in force without
    // applying it to the items, the category row as the record holds it.
    std::function<Record()> window_now = {};
    std::function<void(const Record& whole, const Record& changed)> show_window = {};
    // A step that goes from one site to another is taken back or done again
    // only once the window targets the site it moves to (saved, shown):
    // false when that was refused, and nothing moves.
    std::function<bool(const QString& site)> take_site = {};
};


class BucketHistory {
public:
    BucketHeader header() const;
    // A new step: onto the undo stack, the redo stack emptied. Entries that
    // change nothing are dropped; a batch left empty is no step.
    void push(UndoBatch batch);

    enum class Outcome {
        None,       // no batch to take
        Applied,    // the batch was taken back (or done again)
        Missed,     // the batch was moved, but its rows are no longer in the bucket
        OtherSite,  // the batch belongs to another site than the window's: nothing moved
        Refused,    // the batch's site could not be taken (take_site): nothing moved
    };
    // The site the batch Ctrl+Z (or Ctrl+Y) would move next needs the window
    // on, and the one it takes it to ("" when none is known).
    struct NextSites {
        QString needs, takes;
    };
    NextSites next_sites(bool forward) const;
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

    // A late answer's change to the item, as a fact of what it was asked
    // for: `holds` tells whether a state of the row (with the window's part
    // as it stood then) holds what the answer was asked for. The change is
    // made to the item now, and to every state of it that undo and redo
    // keep (also those of the step being taken) in which the row holds
    // that; a step between a state that holds it and one that does not
    // takes the answer's fields back and forth with it. The item must hold
    // it now. Returns whether the item changed.
    using FactHolds = std::function<bool(const Record& row, const Record& window)>;
    bool land_fact(const DraftItem& item, const FactHolds& holds, const std::function<void(Record&)>& change);

    // The window's part as it stands (window_fields()).
    Record window() const;
    // Opens a step (OpenStep); nested ones join the outermost.
    void open_step();
    // Closes it; the outermost pushes what the step changed as one batch.
    // Returns the number of the pushed step (0: it changed nothing).
    std::uint64_t close_step();

private:
    friend class CellEdits;
    explicit BucketHistory(HistoryFields fields) : f(fields) {}
    QString site_now() const;
    Outcome move_batch(std::vector<UndoBatch>& from, std::vector<UndoBatch>& to, bool forward);
    bool apply(UndoEntry& e, bool forward, const QSet<const Record*>& members);
    void set_header(const BucketHeader& h);
    void set_window(const Record& fields, const Record& whole);
    void push_now(UndoBatch batch, const QString& site_before);

    HistoryFields f;
};

}  // namespace qv::manager
