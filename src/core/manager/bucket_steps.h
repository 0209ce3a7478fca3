#pragma once
// The bucket's history as a window keeps it: the undo and redo stacks, the
// step being taken, the answers the steps wait for, and what a site switch
// keeps of each row for the way back. Only the bucket's own rules (its door,
// history and edits) change the stacks: everyone else reads them, so no code
// that holds only the window can put an entry there for undo or redo to
// write into a row.

#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/record.h"
#include "manager/bucket_history.h"
#include "manager/late_answers.h"

namespace qv::manager {

struct BucketWriteForTests;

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

    // Where the rules' applications wait for a category's data (late_answers.h).
    LateAnswers& late_answers() { return m_late; }
    const LateAnswers& late_answers() const { return m_late; }

private:
    friend class BucketDoor;
    friend class BucketHistory;
    friend class CellEdits;
    friend struct BucketWriteForTests;

    // What a Single items row held on a site when a switch took it to another
    // (its category and store category, with the profile it had then): the
    // way back gives it again (BucketDoor's site switch).
    struct SiteKept {
        std::weak_ptr<Record> item;
        QHash<QString, Record> by_site;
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
