/*
 * Keeps track of which items wait for which answers and ties each wait to the undo step that
 * caused it. While a Step or Outside is alive, wait() collects requests in m_open; when the
 * outermost one ends, those of changed items move to m_waits with the step's number, or 0 for
 * none. land() later takes an arrived answer off the waits and runs the change on the items still
 * entitled to it. A Step must live across both the changes and the push, as its end compares the
 * top of the undo stack with the one it started from.
 */
#include "manager/late_answers.h"

#include <utility>

#include "manager/cell_edits.h"

namespace qv::manager {

namespace {

// An empty stack gives 0, the number that also marks a wait belonging to no step.
std::uint64_t undo_top_step(const std::vector<UndoBatch>& undo) { return undo.empty() ? 0 : undo.back().step; }

}  // namespace

// The cast picks the read-only overload; without it this constructor would delegate to itself.
// Only this form sets m_record, which lets the destructor write into the batch.
LateAnswers::Step::Step(LateAnswers& answers, std::vector<UndoBatch>& undo, bool window_rows)
    : Step(answers, static_cast<const std::vector<UndoBatch>&>(undo), window_rows) {
    m_record = &undo;
}

LateAnswers::Step::Step(LateAnswers& answers, const std::vector<UndoBatch>& undo, bool window_rows)
    : m_answers(answers),
      m_undo(undo),
      m_top_before(undo_top_step(undo)),
      m_outermost(answers.m_depth == 0),
      m_window_rows(window_rows) {
    // Raised after m_outermost has read the depth, so a scope opened inside this one finds it
    // above 0 and leaves the decision to the outermost.
    ++m_answers.m_depth;
}

LateAnswers::Step::~Step() {
    --m_answers.m_depth;
    if (!m_outermost) return;
    const std::uint64_t top = undo_top_step(m_undo);
    // An unchanged top number means no batch was pushed; end_step is still called so that the
    // collected requests are dropped.
    if (top == m_top_before) {
        m_answers.end_step(0, {}, false);
        return;
    }
    // The items the pushed step changed or brought: only their waits are the
    // step's. A step that changed the window's part (the profile in force,
    // the category row) is every row's where the rows show the window's.
    QSet<const Record*> changed;
    bool every_row = false;
    for (const UndoEntry& e : m_undo.back()) {
        if (e.kind == UndoEntry::Kind::Window && m_window_rows) every_row = true;
        if (e.kind == UndoEntry::Kind::Fields) {
            if (const Record* item = e.item.lock().get()) changed.insert(item);
        } else if (e.kind == UndoEntry::Kind::Rows) {
            for (const auto& [place, item] : e.rows)
                if (item) changed.insert(item.get());
        }
    }
    std::vector<CheckWaitChange> checks = m_answers.end_step(top, changed, every_row);
    if (m_record && !m_record->empty() && m_record->back().step == top)
        for (CheckWaitChange& c : checks) m_record->back().waits.push_back(std::move(c));
}

LateAnswers::Outside::Outside(LateAnswers& answers) : m_answers(answers), m_outermost(answers.m_depth == 0) {
    ++m_answers.m_depth;
}

LateAnswers::Outside::~Outside() {
    --m_answers.m_depth;
    if (!m_outermost) return;  // the step around it decides
    // Taken out whole, so requests for items not marked as changed end here and none leaks into
    // the next scope.
    const auto open = std::exchange(m_answers.m_open, {});
    for (auto it = open.begin(); it != open.end(); ++it)
        if (const DraftItem item = it->first.lock(); item && m_changed.contains(item.get()))
            m_answers.bind(item, Kind(it.key().second), 0, it->second);
}

LateAnswers::Joining::Joining(LateAnswers& answers, std::uint64_t step)
    : m_answers(answers), m_was_joining(answers.m_joining), m_was_step(answers.m_joined_step) {
    m_answers.m_joining = true;
    m_answers.m_joined_step = step;
}

LateAnswers::Joining::~Joining() {
    m_answers.m_joining = m_was_joining;
    m_answers.m_joined_step = m_was_step;
}

void LateAnswers::bind(const DraftItem& item, Kind kind, std::uint64_t step, const QStringList& waits_for) {
    const Slot slot{item.get(), int(kind)};
    // An empty list ends the wait: the latest request found all it needed, so an earlier one must
    // not land any more.
    if (waits_for.isEmpty()) {
        m_waits.remove(slot);
        return;
    }
    m_waits.insert(slot, Wait{item, step, waits_for, kind});
}

void LateAnswers::wait(const DraftItem& item, Kind kind, const QStringList& waits_for) {
    if (!item) return;
    // Joining is tested before the depth, so a late change keeps its own step even while another
    // is being taken.
    if (m_joining) {
        bind(item, kind, m_joined_step, waits_for);
    } else if (m_depth > 0) {
        // A later request in the same step replaces the earlier one for that item and kind. An
        // empty list is stored too, since bind must then remove an older wait.
        m_open.insert({item.get(), int(kind)}, {item, waits_for});
    } else {
        bind(item, kind, 0, waits_for);
    }
}

void LateAnswers::applied(const DraftItem& item, const QStringList& waits_for) {
    wait(item, Kind::Application, waits_for);
}

void LateAnswers::revalidates(const DraftItem& item, const QString& what) {
    wait(item, Kind::Revalidation, what.isEmpty() ? QStringList() : QStringList{what});
}

std::vector<CheckWaitChange> LateAnswers::end_step(std::uint64_t pushed, const QSet<const Record*>& changed,
                                                   bool every_row) {
    const auto open = std::exchange(m_open, {});
    std::vector<CheckWaitChange> checks;
    // A step that pushed nothing changed nothing: the items stand as their
    // earlier applications left them, and what those wait for still holds.
    // Likewise an item the step left as it stood (another row's step asked
    // for its rules again): its earlier application keeps the answer.
    if (pushed == 0) return checks;
    // Slots are keyed by address, which a new item may reuse, so a wait whose item has expired is
    // not taken for this one's.
    const auto check_of = [this](const Record* item) -> std::optional<CheckWait> {
        const auto it = m_waits.constFind({item, int(Kind::Revalidation)});
        if (it == m_waits.constEnd() || it->item.expired()) return std::nullopt;
        return CheckWait{it->step, it->what};
    };
    for (auto it = open.begin(); it != open.end(); ++it) {
        const DraftItem item = it->first.lock();
        if (!item || !(every_row || changed.contains(item.get()))) continue;
        const Kind kind = Kind(it.key().second);
        // The check a pick makes wait takes the place of an earlier pick's:
        // the step keeps both, so taking it back lets the earlier one wait again.
        const std::optional<CheckWait> before = kind == Kind::Revalidation ? check_of(item.get()) : std::nullopt;
        // The old check must be read before this, as bind overwrites its slot. If step 4 waited
        // for a and step 6 now waits for b, the change holds 4 with a, then 6 with b.
        bind(item, kind, pushed, it->second);
        if (kind == Kind::Revalidation) checks.push_back({item, before, check_of(item.get())});
    }
    return checks;
}

void LateAnswers::put_check(const std::weak_ptr<Record>& item, const std::optional<CheckWait>& wait) {
    const DraftItem it = item.lock();
    if (!it) return;
    if (!wait || wait->what.isEmpty()) {
        m_waits.remove({it.get(), int(Kind::Revalidation)});
        return;
    }
    // The recorded step number comes back with the wait, so the answer still lands in the batch
    // that asked.
    m_waits.insert({it.get(), int(Kind::Revalidation)}, Wait{it, wait->step, wait->what, Kind::Revalidation});
}

QStringList LateAnswers::checks_waiting() const {
    QStringList out;
    for (const Wait& w : m_waits)
        if (w.kind == Kind::Revalidation && !w.item.expired())
            for (const QString& k : w.what)
                if (!out.contains(k)) out << k;
    return out;
}

bool LateAnswers::waits(const QString& what) const {
    // Only settled waits are searched; what a step under way has asked can appear here once it
    // ends.
    for (const Wait& w : m_waits)
        if (w.what.contains(what) && !w.item.expired()) return true;
    return false;
}

void LateAnswers::clear() {
    m_waits.clear();
    m_open.clear();
}

DraftItems LateAnswers::land(const QString& what, CellEdits& edits, const QString& column,
                             const std::function<void(const DraftItem&)>& change, const BucketWrite& key) {
    return land(what, edits, column, [&change](const DraftItem& item, Kind) { change(item); }, {}, key);
}

DraftItems LateAnswers::land(const QString& what, CellEdits& edits, const QString& column,
                             const std::function<void(const DraftItem&, Kind)>& change,
                             const std::function<bool(const DraftItem&)>& holds, const BucketWrite& key) {
    struct Due {
        DraftItem item;
        std::uint64_t step;
        Kind kind;
    };
    // Gathered before any change runs, because a change may call wait and alter m_waits under the
    // iterator. Taking the answer off first also lets a change ask for the same one again.
    std::vector<Due> due;
    for (auto it = m_waits.begin(); it != m_waits.end();) {
        if (!it->what.contains(what)) {
            ++it;
            continue;
        }
        if (const DraftItem item = it->item.lock()) due.push_back({item, it->step, it->kind});
        it->what.removeAll(what);
        if (it->what.isEmpty() || it->item.expired()) it = m_waits.erase(it);
        else ++it;
    }
    DraftItems changed;
    for (const Due& d : due) {
        const bool outside = d.step == 0;
        if (!outside && edits.place_of(d.step) != BucketHistory::StepPlace::Done) continue;
        // The answer is for what the row held when it was asked: a row that
        // shows another category (or left the bucket) takes nothing from it.
        if (holds && !holds(d.item)) continue;
        const Joining joining(*this, d.step);
        bool did = false;
        if (outside) {
            // Outside undo there is no batch to amend, so a copy shows whether anything changed.
            const Record before = *d.item;
            change(d.item, d.kind);
            did = *d.item != before;
        } else {
            did = edits.amend(d.step, d.item, column, [&](Record&) { change(d.item, d.kind); }, key);
        }
        if (did) changed.push_back(d.item);
    }
    return changed;
}

}  // namespace qv::manager
