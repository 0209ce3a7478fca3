#include "manager/bucket_history.h"

#include <QSet>
#include <algorithm>
#include <atomic>

namespace qv::manager {

namespace {

bool is_picture_field(const FieldState& s) { return s.member.empty() && (s.key == "images" || s.key == "images_url"); }

// Both picture lists of the item, when the change touched one of them: a
// late download is merged into the pair (merge_pictures).
void keep_pictures_paired(const Record& before, const Record& after, FieldChange& c) {
    bool images = false, urls = false;
    for (const FieldState& s : c.before) {
        if (!is_picture_field(s)) continue;
        (s.key == "images" ? images : urls) = true;
    }
    if (images == urls) return;
    const FieldStates other{{images ? "images_url" : "images", std::string(), std::nullopt, -1}};
    for (FieldState& s : current_states(before, other)) c.before.push_back(std::move(s));
    for (FieldState& s : current_states(after, other)) c.after.push_back(std::move(s));
}

}  // namespace

UndoEntry record_item_change(const DraftItem& item, const QString& row_id, const QString& column,
                             const std::function<void(Record&)>& change) {
    UndoEntry e;
    e.kind = UndoEntry::Kind::Fields;
    e.row_id = row_id;
    e.column = column;
    e.item = item;
    if (!item) return e;
    const Record before = *item;
    change(*item);
    FieldChange c = diff_fields(before, *item);
    keep_pictures_paired(before, *item, c);
    e.before = std::move(c.before);
    e.after = std::move(c.after);
    return e;
}

void merge_pictures(const DraftItem& item, const UndoStacks& stacks, const std::function<void(Record&)>& change) {
    if (!item) return;
    change(*item);
    const auto merge = [&](FieldStates& states) {
        if (std::none_of(states.begin(), states.end(), is_picture_field)) return;
        // The item as that state had it, as far as the state tells; the rest as it is now.
        Record then = *item;
        restore_fields(then, states);
        change(then);
        states = current_states(then, states);
    };
    for (std::vector<UndoBatch>* stack : {stacks.undo, stacks.redo}) {
        if (!stack) continue;
        for (UndoBatch& batch : *stack)
            for (UndoEntry& e : batch) {
                if (e.kind != UndoEntry::Kind::Fields || e.item.lock() != item) continue;
                merge(e.before);
                merge(e.after);
            }
    }
}

UndoEntry record_parent_change(Record& parent_specifics, const QString& row_id, const QString& column,
                               const std::function<void(Record&)>& change) {
    UndoEntry e;
    e.kind = UndoEntry::Kind::Parent;
    e.row_id = row_id;
    e.column = column;
    if (!parent_specifics.is_object()) parent_specifics = Record::object();
    const Record before = parent_specifics;
    change(parent_specifics);
    FieldChange c = diff_fields(before, parent_specifics);
    e.before = std::move(c.before);
    e.after = std::move(c.after);
    return e;
}

UndoEntry profile_change(const QString& before, const QString& after) {
    UndoEntry e;
    e.kind = UndoEntry::Kind::Profile;
    e.column = QStringLiteral("profile");
    if (before == after) return e;
    e.before.push_back({"profile_id", std::string(), Record(to_std(before)), 0});
    e.after.push_back({"profile_id", std::string(), Record(to_std(after)), 0});
    return e;
}

bool changes_anything(const UndoEntry& e) {
    if (e.kind == UndoEntry::Kind::Rows) return !e.rows.empty();
    return !e.before.empty();
}

namespace {

std::atomic<std::uint64_t> g_last_step{0};

}  // namespace

BucketHeader BucketHistory::header() const { return {f.main_key, f.draft_title.get(), f.parent_only.get()}; }

void BucketHistory::set_header(const BucketHeader& h) {
    f.main_key = h.main_key;
    if (f.draft_title.get() != h.draft_title) f.draft_title.set(h.draft_title);
    if (f.parent_only.get() != h.parent_only) f.parent_only.set(h.parent_only);
}

void BucketHistory::push(UndoBatch batch) {
    std::erase_if(batch, [](const UndoEntry& e) { return !changes_anything(e); });
    if (batch.empty()) return;
    batch.step = ++g_last_step;
    f.undo.push_back(std::move(batch));
    f.redo.clear();
}

BucketHistory::StepPlace BucketHistory::place_of(std::uint64_t step) const {
    if (step == 0) return StepPlace::Gone;
    for (const UndoBatch& b : f.undo)
        if (b.step == step) return StepPlace::Done;
    for (const UndoBatch& b : f.redo)
        if (b.step == step) return StepPlace::Undone;
    return StepPlace::Gone;
}

bool BucketHistory::amend(std::uint64_t step, const DraftItem& item, const QString& column,
                          const std::function<void(Record&)>& change) {
    if (!item || step == 0) return false;
    for (auto it = f.undo.rbegin(); it != f.undo.rend(); ++it) {
        if (it->step != step) continue;
        UndoEntry e = record_item_change(item, draft_key(*item), column, change);
        f.items.photos_changed(item);
        if (!changes_anything(e)) return false;
        it->push_back(std::move(e));
        return true;
    }
    return false;
}

void BucketHistory::clear() {
    f.undo.clear();
    f.redo.clear();
}

namespace {

QSet<const Record*> members_of(const DraftList& items) {
    QSet<const Record*> members;
    members.reserve(static_cast<qsizetype>(items.size()));
    for (const DraftItem& item : items) members.insert(item.get());
    return members;
}

}  // namespace

bool BucketHistory::apply(UndoEntry& e, bool forward, const QSet<const Record*>& members) {
    switch (e.kind) {
        case UndoEntry::Kind::Fields: {
            // Only the very item the step changed, and only while it is in the bucket.
            const DraftItem item = e.item.lock();
            if (!item || !members.contains(item.get())) return false;
            FieldStates& to = forward ? e.after : e.before;
            FieldStates& from = forward ? e.before : e.after;
            from = current_states(*item, to);
            restore_fields(*item, to);
            if (std::any_of(to.begin(), to.end(), is_picture_field)) f.items.photos_changed(item);
            return true;
        }
        case UndoEntry::Kind::Parent: {
            FieldStates& to = forward ? e.after : e.before;
            FieldStates& from = forward ? e.before : e.after;
            if (!f.parent_specifics.is_object()) f.parent_specifics = Record::object();
            from = current_states(f.parent_specifics, to);
            restore_fields(f.parent_specifics, to);
            f.parent_specifics_dirty = true;
            return true;
        }
        case UndoEntry::Kind::Profile: {
            const FieldStates& to = forward ? e.after : e.before;
            if (f.select_profile && !to.empty() && to.front().value) f.select_profile(to_text(*to.front().value));
            return true;
        }
        case UndoEntry::Kind::Rows: {
            const bool put_in = forward == e.present_after;
            BucketHeader& to = forward ? e.header_after : e.header_before;
            BucketHeader& from = forward ? e.header_before : e.header_after;
            const BucketHeader now = header();
            if (put_in) {
                std::vector<std::pair<int, DraftItem>> back;
                for (const auto& [place, item] : e.rows)
                    if (item && !members.contains(item.get())) back.emplace_back(place, item);
                if (back.empty()) return false;
                f.items.insert(std::move(back));
            } else {
                QSet<const Record*> which;
                for (const auto& [place, item] : e.rows)
                    if (item) which.insert(item.get());
                // Their places as they stand now, for putting them back.
                std::vector<std::pair<int, DraftItem>> places = f.items.places_of(which);
                if (places.empty()) return false;
                f.items.remove(which);
                e.rows = std::move(places);
            }
            from = now;
            set_header(to);
            return true;
        }
    }
    return false;
}

BucketHistory::Outcome BucketHistory::move_batch(std::vector<UndoBatch>& from, std::vector<UndoBatch>& to,
                                                 bool forward) {
    if (from.empty()) return Outcome::None;
    UndoBatch batch = std::move(from.back());
    from.pop_back();
    bool any = false;
    QSet<const Record*> members = members_of(f.items);
    // Taken back last entry first, done again first entry first.
    const auto step = [&](UndoEntry& e) {
        if (!apply(e, forward, members)) return;
        any = true;
        if (e.kind == UndoEntry::Kind::Rows) members = members_of(f.items);
    };
    if (forward) {
        for (UndoEntry& e : batch) step(e);
    } else {
        for (auto it = batch.rbegin(); it != batch.rend(); ++it) step(*it);
    }
    to.push_back(std::move(batch));
    return any ? Outcome::Applied : Outcome::Missed;
}

BucketHistory::Outcome BucketHistory::undo() { return move_batch(f.undo, f.redo, false); }

BucketHistory::Outcome BucketHistory::redo() { return move_batch(f.redo, f.undo, true); }

}  // namespace qv::manager
