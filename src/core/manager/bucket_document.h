#pragma once
// The bucket as one document: the draft items with their main item, draft
// title and parent-only flag, the parent specifics of a variation listing,
// the history (the undo and redo stacks and the step being taken), the
// answers the steps wait for, the copy buffer and what each row keeps per
// site for the way back. It owns all of it and nothing of it lives beside
// the history: every step records each piece it changes (bucket_history.h),
// so Ctrl+Z and Ctrl+Y give it back whole; the window's own part of a step
// (its profile in force and category row) is recorded with it too.
//
// The document makes its door once, when the window opens it, and holds it
// for its life: every change of the bucket goes through that one door
// (bucket_door.h). The window reads the document (its items, its history),
// writes only through the door, and follows the rows the document says
// changed (take_changes()).

#include <QString>
#include <functional>
#include <memory>

#include "base/record.h"
#include "manager/bucket_door.h"
#include "manager/bucket_rows.h"
#include "manager/bucket_steps.h"
#include "manager/cell_edits.h"
#include "manager/draft_items.h"
#include "manager/observable.h"

namespace qv::manager {

class CategoryDataService;

class BucketDocument {
public:
    BucketDocument();
    ~BucketDocument();
    BucketDocument(const BucketDocument&) = delete;
    BucketDocument& operator=(const BucketDocument&) = delete;

    // The window opens the document once: its layout (fixed for its life),
    // its category data and what the door reads of the window and tells it
    // (hooks.profile_scope gives the profile rules the window as it stands).
    // The door is made here.
    void open(Layout layout, CategoryDataService& data, EditHooks hooks);
    bool is_open() const { return m_door != nullptr; }
    // The one door (throws before open()).
    BucketDoor& door();

    // ---- reading ------------------------------------------------------------------------
    const DraftList& items() const { return m_state.bucket.items; }
    // The bucket's rules over the document (what they change takes the
    // door's right to write): the main item, the photos other rows hold,
    // the main row's lock.
    Bucket rules();
    const QString& main_key() const { return m_state.bucket.main_key; }
    const BucketSteps& steps() const { return m_state.steps; }
    const QString& copied_value() const { return m_state.copied_value; }
    const QString& copied_column() const { return m_state.copied_col; }

    // The header and the parent specifics the window's own controls show and
    // set (the draft title typed, the parent-only box, the listing's
    // specifics): a step records what they change (bucket_history.h, OpenStep).
    ObservableText& draft_title() { return m_state.bucket.draft_title; }
    QString& main_key() { return m_state.bucket.main_key; }
    ObservableFlag& parent_only() { return m_state.bucket.parent_only; }
    bool& title_user_set() { return m_state.bucket.title_user_set; }
    Record& parent_specifics() { return m_state.parent_specifics; }
    bool& parent_specifics_dirty() { return m_state.parent_specifics_dirty; }

    // ---- what changed ---------------------------------------------------------------------
    // The rows handed out to write since the last take (each one a write may
    // have changed) and whether rows entered, left or moved; taking them
    // starts the next round.
    ListChanges take_changes();
    // `changed` hears the first change of each round (the window follows
    // the rows then); nothing ends it.
    void on_changes(std::function<void()> changed);

private:
    OwnEditFields m_state;
    Layout m_layout = Layout::Collections;
    ListChanges m_changes;
    std::function<void()> m_changed;
    std::unique_ptr<BucketDoor> m_door;
};

}  // namespace qv::manager
