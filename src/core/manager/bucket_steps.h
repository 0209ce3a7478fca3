#pragma once
// The bucket's history as its document keeps it (bucket_document.h): the
// undo and redo stacks, the step being taken, the answers the steps wait
// for, and what each row keeps per site for the way back. Only the bucket's
// own rules (its door, history and edits) change them: the window holds the
// document's history to read, so no code that holds only the window can put
// an entry there for undo or redo to write into a row, or clear what the
// steps wait for.

#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/record.h"
#include "manager/bucket_history.h"
#include "manager/draft_items.h"
#include "manager/late_answers.h"

namespace qv::manager {

class BucketSteps {
public:
    BucketSteps() = default;
    BucketSteps(const BucketSteps&) = delete;
    BucketSteps& operator=(const BucketSteps&) = delete;

    // The steps done (oldest first) and those undone (the next to redo last).
    const std::vector<UndoBatch>& undo() const { return m_undo; }
    const std::vector<UndoBatch>& redo() const { return m_redo; }
    // The number of the step Ctrl+Z takes back next (0: none), and of the one Ctrl+Y gives again.
    std::uint64_t last_done() const { return m_undo.empty() ? 0 : m_undo.back().step; }
    std::uint64_t last_undone() const { return m_redo.empty() ? 0 : m_redo.back().step; }
    // Whether a step is being taken now.
    bool step_open() const { return m_open.depth > 0; }
    // Whether the bucket's rules are at work now (a step, a paste over many
    // rows letting the window paint between them): what they write is drawn
    // once they are done.
    bool at_work() const { return step_open() || m_late.under_way(); }

    // Where the rules' applications wait for a category's data (late_answers.h).
    // (The history of a bucket without a window, as a test keeps it, hands
    // them out to write; the window holds its document's history to read.)
    LateAnswers& late_answers() { return m_late; }
    const LateAnswers& late_answers() const { return m_late; }

private:
    friend class BucketDoor;
    friend class BucketHistory;
    friend class CellEdits;

    // What a Single items row keeps per site (site -> what it held there,
    // site_bound_values()): written only in the steps of site switches, as
    // entries of those steps (UndoEntry::Kind::Kept), so undo and redo give
    // it back with the rows.
    struct SiteKept {
        ItemPin item;
        Record by_site = Record::object();
    };

    std::vector<UndoBatch> m_undo, m_redo;
    OpenStep m_open;
    LateAnswers m_late;
    QHash<const Record*, SiteKept> m_site_kept;
    // A load replacing the bucket is running: what is written meanwhile is
    // part of it, and the history starts over when it ends.
    int m_loading = 0;
};

}  // namespace qv::manager
