#pragma once
// Answers the bucket waits for on behalf of a profile application: a
// category's condition options, or the aspects an online listing's specifics
// are translated into. An application that finds them unknown leaves those
// fields alone and waits; the answer, when it comes, belongs to the step
// that applied the profile (rows added, a profile chosen or pasted):
//   - it goes to the very item that waited, never to another item that has
//     its key now;
//   - what it changes joins that step's undo batch, so Ctrl+Z takes it back
//     with the step;
//   - once that step was undone, or the history was dropped (the bucket was
//     replaced), it changes nothing;
//   - an application outside any step (the profile editor closed, a site
//     switch) takes its answer outside undo too, as it changed the items.
// Only an item's latest application waits: a later one takes the place of
// what an earlier one waited for. A step that left an item as it stood
// (nothing at all, or only other rows) leaves that item's earlier wait as it
// was, since the item stands as that earlier application left it; a step
// that changed the window's profile or category row is every row's where
// the rows show the window's (Collections, Multi-variations).
//
// A category chosen for a row waits the same way for the new category's
// condition options, to check the row's condition against them (a wait of
// its own kind beside the application's). Whoever lands an answer says what
// the row must still hold for it (`holds`): an answer for a category the row
// no longer shows changes nothing.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "manager/bucket_history.h"
#include "manager/draft_items.h"

namespace qv::manager {

class CellEdits;

class LateAnswers {
public:
    // A step the seller takes, from its first change to its push: what is
    // asked meanwhile belongs to the batch the step pushes (the new top of
    // `undo`), or to nothing when it pushes none. Steps may nest; the
    // outermost one decides.
    class Step {
    public:
        // `window_rows`: the window's profile and category row are every
        // row's (Collections, Multi-variations), not each row's own.
        // Over stacks it may write, the step's batch also records which
        // checks of a row's condition it made wait in place of which
        // (UndoBatch::waits), so undo and redo give them back.
        Step(LateAnswers& answers, std::vector<UndoBatch>& undo, bool window_rows);
        Step(LateAnswers& answers, const std::vector<UndoBatch>& undo, bool window_rows);
        ~Step();
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;

    private:
        LateAnswers& m_answers;
        const std::vector<UndoBatch>& m_undo;
        std::vector<UndoBatch>* m_record = nullptr;
        std::uint64_t m_top_before = 0;
        bool m_outermost = false;
        bool m_window_rows = false;
    };

    // Applications outside any step (a row's defaults filled as it is
    // drawn): what an item they changed asks waits outside undo, as they
    // changed it; an item they left as it stood keeps what its earlier
    // application waits for (that application's step takes the answer).
    class Outside {
    public:
        explicit Outside(LateAnswers& answers);
        ~Outside();
        Outside(const Outside&) = delete;
        Outside& operator=(const Outside&) = delete;
        void changed(const Record* item) { m_changed.insert(item); }

    private:
        LateAnswers& m_answers;
        bool m_outermost = false;
        QSet<const Record*> m_changed;
    };

    // A late part of a pushed step (0: of no step) is being written: what is
    // asked meanwhile belongs to that step.
    class Joining {
    public:
        Joining(LateAnswers& answers, std::uint64_t step);
        ~Joining();
        Joining(const Joining&) = delete;
        Joining& operator=(const Joining&) = delete;

    private:
        LateAnswers& m_answers;
        bool m_was_joining;
        std::uint64_t m_was_step;
    };

    // What a wait is for.
    enum class Kind {
        Application,   // a profile applied to the item
        Revalidation,  // the item's condition checked against its new category's options
    };
    // One application of a profile to the item, and the answers it still
    // waits for (cache keys; none when it had everything it needed).
    void applied(const DraftItem& item, const QStringList& waits_for);
    // A category chosen for the item, whose condition options (`what`)
    // are not known yet.
    void revalidates(const DraftItem& item, const QString& what);
    // Whether any item waits for this answer.
    bool waits(const QString& what) const;
    // The answers the checks of rows' conditions wait for now.
    QStringList checks_waiting() const;
    // Whether an operation of the bucket's rules is under way (a Step or an Outside).
    bool under_way() const { return m_depth > 0; }
    // Nothing waits any more (the bucket was replaced).
    void clear();

    // The answer `what` arrived: `change` runs on each item that waited for
    // it, as the header says (`column` names the undo entries it makes),
    // and that still holds what it was asked for (`holds`, when given).
    // While a change runs, what it asks again belongs to the same step.
    // Returns the items that changed.
    // Only the bucket's own rules land an answer (BucketWrite).
    DraftItems land(const QString& what, CellEdits& edits, const QString& column,
                    const std::function<void(const DraftItem&, Kind)>& change,
                    const std::function<bool(const DraftItem&)>& holds, const BucketWrite& key);
    DraftItems land(const QString& what, CellEdits& edits, const QString& column,
                    const std::function<void(const DraftItem&)>& change, const BucketWrite& key);

private:
    friend class BucketHistory;
    // Undo or redo of a step: the item's check waits as the step's batch
    // says (nothing: it waits for none).
    void put_check(const std::weak_ptr<Record>& item, const std::optional<CheckWait>& wait);

    struct Wait {
        std::weak_ptr<Record> item;
        std::uint64_t step = 0;  // 0: asked outside any step
        QStringList what;
        Kind kind = Kind::Application;
    };
    using Slot = std::pair<const Record*, int>;  // the item and the kind of its wait
    void wait(const DraftItem& item, Kind kind, const QStringList& waits_for);
    void bind(const DraftItem& item, Kind kind, std::uint64_t step, const QStringList& waits_for);
    // Returns the checks it bound for the pushed step, with those they replaced.
    std::vector<CheckWaitChange> end_step(std::uint64_t pushed, const QSet<const Record*>& changed, bool every_row);

    QHash<Slot, Wait> m_waits;
    // Waits of the step being taken: item and kind -> what it waits for.
    QHash<Slot, std::pair<std::weak_ptr<Record>, QStringList>> m_open;
    int m_depth = 0;
    std::uint64_t m_joined_step = 0;
    bool m_joining = false;
};

}  // namespace qv::manager
