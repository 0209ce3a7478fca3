#include "manager/late_answers.h"

#include <utility>

#include "manager/cell_edits.h"

namespace qv::manager {

namespace {

std::uint64_t undo_top_step(const std::vector<UndoBatch>& undo) { return undo.empty() ? 0 : undo.back().step; }

}  // namespace

LateAnswers::Step::Step(LateAnswers& answers, const std::vector<UndoBatch>& undo, bool window_rows)
    : m_answers(answers),
      m_undo(undo),
      m_top_before(undo_top_step(undo)),
      m_outermost(answers.m_depth == 0),
      m_window_rows(window_rows) {
    ++m_answers.m_depth;
}

LateAnswers::Step::~Step() {
    --m_answers.m_depth;
    if (!m_outermost) return;
    const std::uint64_t top = undo_top_step(m_undo);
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
    m_answers.end_step(top, changed, every_row);
}

LateAnswers::Outside::Outside(LateAnswers& answers) : m_answers(answers), m_outermost(answers.m_depth == 0) {
    ++m_answers.m_depth;
}

LateAnswers::Outside::~Outside() {
    --m_answers.m_depth;
    if (!m_outermost) return;  // the step around it decides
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
    if (waits_for.isEmpty()) {
        m_waits.remove(slot);
        return;
    }
    m_waits.insert(slot, Wait{item, step, waits_for, kind});
}

void LateAnswers::wait(const DraftItem& item, Kind kind, const QStringList& waits_for) {
    if (!item) return;
    if (m_joining) {
        bind(item, kind, m_joined_step, waits_for);
    } else if (m_depth > 0) {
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

void LateAnswers::end_step(std::uint64_t pushed, const QSet<const Record*>& changed, bool every_row) {
    const auto open = std::exchange(m_open, {});
    // A step that pushed nothing changed nothing: the items stand as their
    // earlier applications left them, and what those wait for still holds.
    // Likewise an item the step left as it stood (another row's step asked
    // for its rules again): its earlier application keeps the answer.
    if (pushed == 0) return;
    for (auto it = open.begin(); it != open.end(); ++it)
        if (const DraftItem item = it->first.lock(); item && (every_row || changed.contains(item.get())))
            bind(item, Kind(it.key().second), pushed, it->second);
}

bool LateAnswers::waits(const QString& what) const {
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
