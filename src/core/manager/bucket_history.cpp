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

Record window_fields(const QString& profile_id, const QString& category_id, const QString& category_display,
                     const BucketHeader& header) {
    return Record{{"profile_id", to_std(profile_id)},     {"category_id", to_std(category_id)},
                  {"category_display", to_std(category_display)}, {"main_key", to_std(header.main_key)},
                  {"draft_title", to_std(header.draft_title)},   {"parent_only", header.parent_only}};
}

UndoEntry window_change(const Record& before, const Record& after) {
    UndoEntry e;
    e.kind = UndoEntry::Kind::Window;
    e.column = QStringLiteral("window");
    if (!before.is_object() || !after.is_object()) return e;
    // Only the fields both name: a field one side does not know is no change.
    Record was = Record::object(), now = Record::object();
    for (auto it = before.begin(); it != before.end(); ++it)
        if (after.contains(it.key())) {
            was[it.key()] = it.value();
            now[it.key()] = after[it.key()];
        }
    FieldChange c = diff_fields(was, now);
    e.before = std::move(c.before);
    e.after = std::move(c.after);
    return e;
}

UndoEntry profile_change(const QString& before, const QString& after) {
    UndoEntry e = window_change(Record{{"profile_id", to_std(before)}}, Record{{"profile_id", to_std(after)}});
    e.column = QStringLiteral("profile");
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

void BucketHistory::set_window(const Record& fields, const Record& whole) {
    BucketHeader h = header();
    bool header_moved = false, shown_moved = false;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const std::string& k = it.key();
        if (k == "main_key") h.main_key = to_text(it.value());
        else if (k == "draft_title") h.draft_title = to_text(it.value());
        else if (k == "parent_only") h.parent_only = is_truthy(it.value());
        else {
            shown_moved = true;
            continue;
        }
        header_moved = true;
    }
    if (header_moved) set_header(h);
    if (!shown_moved || !f.show_window) return;
    // The window's part as a whole: whoever shows it decides what follows
    // from what (a category row that was the profile's follows the profile).
    Record shown = whole;
    for (const char* k : {"main_key", "draft_title", "parent_only"}) shown.erase(k);
    f.show_window(shown);
}

Record BucketHistory::window() const {
    const Record shown = f.window_now ? f.window_now() : Record::object();
    Record out = window_fields(text_at(shown, "profile_id"), text_at(shown, "category_id"),
                               text_at(shown, "category_display"), header());
    // A window that keeps no profile or category row (a test's) has none to give back.
    for (const char* k : {"profile_id", "category_id", "category_display"})
        if (!shown.contains(k)) out.erase(k);
    // What else the window says of its part (whether the category row is the profile's).
    for (auto it = shown.begin(); it != shown.end(); ++it)
        if (!out.contains(it.key())) out[it.key()] = it.value();
    return out;
}

void BucketHistory::push_now(UndoBatch batch) {
    std::erase_if(batch, [](const UndoEntry& e) { return !changes_anything(e); });
    if (batch.empty()) return;
    batch.step = ++g_last_step;
    f.undo.push_back(std::move(batch));
    f.redo.clear();
}

void BucketHistory::push(UndoBatch batch) {
    if (f.open && f.open->depth > 0) {
        // The open step records the window's part itself, as it stood before it.
        for (UndoEntry& e : batch)
            if (changes_anything(e) && e.kind != UndoEntry::Kind::Window) f.open->batch.push_back(std::move(e));
        return;
    }
    push_now(std::move(batch));
}

void BucketHistory::open_step() {
    if (!f.open) return;
    if (f.open->depth++ > 0) return;
    f.open->batch.clear();
    f.open->window_before = window();
    f.open->parent_before = f.parent_specifics.is_object() ? f.parent_specifics : Record::object();
    f.open->parent_dirty_before = f.parent_specifics_dirty;
}

std::uint64_t BucketHistory::close_step() {
    if (!f.open || f.open->depth == 0) return 0;
    if (--f.open->depth > 0) return 0;
    UndoBatch batch = std::move(f.open->batch);
    f.open->batch.clear();
    // The window's part goes back last on undo: the items' own values are
    // there when the earlier profile and category are shown again.
    UndoEntry window = window_change(f.open->window_before, this->window());
    UndoEntry parent;
    parent.kind = UndoEntry::Kind::Parent;
    parent.column = QStringLiteral("parent");
    const Record parent_now = f.parent_specifics.is_object() ? f.parent_specifics : Record::object();
    FieldChange c = diff_fields(f.open->parent_before, parent_now);
    parent.before = std::move(c.before);
    parent.after = std::move(c.after);
    UndoBatch out;
    if (changes_anything(window)) out.push_back(std::move(window));
    if (changes_anything(parent)) out.push_back(std::move(parent));
    for (UndoEntry& e : batch) out.push_back(std::move(e));
    const std::uint64_t before = f.undo.empty() ? 0 : f.undo.back().step;
    push_now(std::move(out));
    const std::uint64_t after = f.undo.empty() ? 0 : f.undo.back().step;
    return after != before ? after : 0;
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
    for (const ItemView& item : items) members.insert(item.get());
    return members;
}

}  // namespace

bool BucketHistory::apply(UndoEntry& e, bool forward, const QSet<const Record*>& members) {
    switch (e.kind) {
        case UndoEntry::Kind::Fields: {
            // Only the very item the step changed, and only while it is in the bucket.
            const DraftItem item = f.items.writable(e.item.lock(), BucketWrite{});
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
        case UndoEntry::Kind::Window: {
            FieldStates& to = forward ? e.after : e.before;
            FieldStates& from = forward ? e.before : e.after;
            Record now = window();
            from = current_states(now, to);
            restore_fields(now, to);
            Record fields = Record::object();
            for (const FieldState& s : to)
                if (s.value) fields[s.key] = *s.value;
            set_window(fields, now);
            return true;
        }
        case UndoEntry::Kind::Rows: {
            const bool put_in = forward == e.present_after;
            BucketHeader& to = forward ? e.header_after : e.header_before;
            BucketHeader& from = forward ? e.header_before : e.header_after;
            const BucketHeader now = header();
            if (put_in) {
                std::vector<std::pair<int, ItemView>> back;
                for (const auto& [place, item] : e.rows)
                    if (item && !members.contains(item.get())) back.emplace_back(place, item);
                if (back.empty()) return false;
                f.items.insert(std::move(back), BucketWrite{});
            } else {
                QSet<const Record*> which;
                for (const auto& [place, item] : e.rows)
                    if (item) which.insert(item.get());
                // Their places as they stand now, for putting them back.
                std::vector<std::pair<int, ItemView>> places = f.items.places_of(which);
                if (places.empty()) return false;
                f.items.remove(which, BucketWrite{});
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
