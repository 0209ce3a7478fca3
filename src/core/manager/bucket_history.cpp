#include "manager/bucket_history.h"

#include "manager/bucket_steps.h"

#include <QSet>
#include <algorithm>
#include <atomic>

namespace qv::manager {

namespace {

bool is_picture_field(const FieldState& s) { return s.member.empty() && (s.key == "images" || s.key == "images_url"); }

// The fields of the window's part the seller sees (window_fields() and the site).
bool is_shown_window_field(const std::string& key) {
    for (const char* k : {"profile_id", "category_id", "category_display", "main_key", "draft_title", "parent_only", "site"})
        if (key == k) return true;
    return false;
}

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

UndoEntry kept_change(const ItemView& item, const Record& before, const Record& after) {
    UndoEntry e;
    e.kind = UndoEntry::Kind::Kept;
    e.column = QStringLiteral("kept");
    e.item = item;
    if (item) e.row_id = draft_key(*item);
    FieldChange c = diff_fields(before.is_object() ? before : Record::object(), after.is_object() ? after : Record::object());
    e.before = std::move(c.before);
    e.after = std::move(c.after);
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
    f.show_window(shown, fields);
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

QString BucketHistory::site_now() const { return f.window_now ? text_at(window(), "site") : QString(); }

void BucketHistory::push_now(UndoBatch batch, const QString& site_before) {
    std::erase_if(batch, [](const UndoEntry& e) { return !changes_anything(e); });
    if (batch.empty()) return;
    batch.step = ++g_last_step;
    batch.site_before = site_before;
    batch.site_after = site_now();
    f.steps.m_undo.push_back(std::move(batch));
    f.steps.m_redo.clear();
}

void BucketHistory::push(UndoBatch batch) {
    if (f.steps.m_open.depth > 0) {
        // The open step records the window's part itself, as it stood before it.
        for (UndoEntry& e : batch)
            if (changes_anything(e) && e.kind != UndoEntry::Kind::Window) f.steps.m_open.batch.push_back(std::move(e));
        return;
    }
    const QString site = site_now();
    push_now(std::move(batch), site);
}

void BucketHistory::open_step() {
    if (f.steps.m_open.depth++ > 0) return;
    f.steps.m_open.batch.clear();
    f.steps.m_open.window_before = window();
    f.steps.m_open.parent_before = f.parent_specifics.is_object() ? f.parent_specifics : Record::object();
    f.steps.m_open.parent_dirty_before = f.parent_specifics_dirty;
}

std::uint64_t BucketHistory::close_step() {
    if (f.steps.m_open.depth == 0) return 0;
    if (--f.steps.m_open.depth > 0) return 0;
    UndoBatch batch = std::move(f.steps.m_open.batch);
    f.steps.m_open.batch.clear();
    // The window's part goes back last on undo: the items' own values are
    // there when the earlier profile and category are shown again.
    UndoEntry window = window_change(f.steps.m_open.window_before, this->window());
    UndoEntry parent;
    parent.kind = UndoEntry::Kind::Parent;
    parent.column = QStringLiteral("parent");
    const Record parent_now = f.parent_specifics.is_object() ? f.parent_specifics : Record::object();
    FieldChange c = diff_fields(f.steps.m_open.parent_before, parent_now);
    parent.before = std::move(c.before);
    parent.after = std::move(c.after);
    UndoBatch out;
    // What the window keeps of its part beside what it shows (whether the
    // category row is the profile's, what it keeps per site) goes with the
    // steps that change something the seller sees, and is no step alone:
    // its Ctrl+Z would take back nothing.
    const bool seen = !batch.empty() || changes_anything(parent) ||
                      std::any_of(window.before.begin(), window.before.end(),
                                  [](const FieldState& s) { return is_shown_window_field(s.key); });
    if (changes_anything(window) && seen) out.push_back(std::move(window));
    if (changes_anything(parent)) out.push_back(std::move(parent));
    for (UndoEntry& e : batch) out.push_back(std::move(e));
    const std::uint64_t before = f.steps.m_undo.empty() ? 0 : f.steps.m_undo.back().step;
    push_now(std::move(out), text_at(f.steps.m_open.window_before, "site"));
    const std::uint64_t after = f.steps.m_undo.empty() ? 0 : f.steps.m_undo.back().step;
    return after != before ? after : 0;
}

BucketHistory::StepPlace BucketHistory::place_of(std::uint64_t step) const {
    if (step == 0) return StepPlace::Gone;
    for (const UndoBatch& b : f.steps.m_undo)
        if (b.step == step) return StepPlace::Done;
    for (const UndoBatch& b : f.steps.m_redo)
        if (b.step == step) return StepPlace::Undone;
    return StepPlace::Gone;
}

bool BucketHistory::amend(std::uint64_t step, const DraftItem& item, const QString& column,
                          const std::function<void(Record&)>& change) {
    if (!item || step == 0) return false;
    for (auto it = f.steps.m_undo.rbegin(); it != f.steps.m_undo.rend(); ++it) {
        if (it->step != step) continue;
        UndoEntry e = record_item_change(item, draft_key(*item), column, change);
        f.items.photos_changed(item);
        if (!changes_anything(e)) return false;
        it->push_back(std::move(e));
        return true;
    }
    return false;
}

namespace {

// The answer's fields on both sides of an entry of the item: each side
// takes the change where the row holds what the answer was asked for there.
void merge_fact(UndoEntry& e, const Record& before, const Record& window_before, const Record& after,
                const Record& window_after, const BucketHistory::FactHolds& holds,
                const std::function<void(Record&)>& change) {
    const bool hb = holds(before, window_before), ha = holds(after, window_after);
    if (!hb && !ha) return;
    Record b2 = before, a2 = after;
    if (hb) change(b2);
    if (ha) change(a2);
    FieldStates keys;
    const auto note = [&keys](const FieldStates& states) {
        for (const FieldState& s : states)
            if (std::none_of(keys.begin(), keys.end(), [&](const FieldState& k) { return k.key == s.key; }))
                keys.push_back({s.key, std::string(), std::nullopt, -1});
    };
    note(diff_fields(before, b2).before);
    note(diff_fields(after, a2).before);
    if (keys.empty()) return;
    const auto put = [&keys](FieldStates& states, const Record& from) {
        std::erase_if(states, [&](const FieldState& s) {
            return std::any_of(keys.begin(), keys.end(), [&](const FieldState& k) { return k.key == s.key; });
        });
        for (FieldState& s : current_states(from, keys)) states.push_back(std::move(s));
    };
    put(e.before, b2);
    put(e.after, a2);
}

// The window's part before a batch, given the part after it.
Record window_before_batch(const UndoBatch& batch, const Record& after) {
    Record before = after;
    for (auto it = batch.rbegin(); it != batch.rend(); ++it)
        if (it->kind == UndoEntry::Kind::Window) restore_fields(before, it->before);
    return before;
}

Record window_after_batch(const UndoBatch& batch, const Record& before) {
    Record after = before;
    for (const UndoEntry& e : batch)
        if (e.kind == UndoEntry::Kind::Window) restore_fields(after, e.after);
    return after;
}

}  // namespace

bool BucketHistory::land_fact(const DraftItem& item, const FactHolds& holds,
                              const std::function<void(Record&)>& change) {
    if (!item) return false;
    const Record now = *item;
    const Record window_now = window();
    const auto pins = [&item](const UndoEntry& e) {
        return e.kind == UndoEntry::Kind::Fields && e.item.lock() == item;
    };
    // A step that leaves the row as it is while the window's part moves (the
    // site switched, the category row the row shows) can still take the row
    // from a state that holds what the answer was asked for to one that does
    // not: it takes the answer's fields back and forth in an entry of its own.
    const auto own_entry = [&](UndoBatch& batch, const Record& row, const Record& win_before, const Record& win_after) {
        if (std::any_of(batch.begin(), batch.end(), pins)) return;
        if (holds(row, win_before) == holds(row, win_after)) return;
        UndoEntry e;
        e.kind = UndoEntry::Kind::Fields;
        e.item = item;
        e.row_id = draft_key(*item);
        e.column = QStringLiteral("ai");
        merge_fact(e, row, win_before, row, win_after, holds, change);
        if (changes_anything(e)) batch.push_back(std::move(e));
    };
    // Back through what was done: the step being taken, then the undo stack.
    Record row = now, win = window_now;
    const auto back = [&](UndoBatch& batch, const Record& win_before) {
        own_entry(batch, row, win_before, win);
        for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
            if (!pins(*it)) continue;
            Record before = row;
            restore_fields(before, it->before);
            merge_fact(*it, before, win_before, row, win, holds, change);
            row = std::move(before);
        }
        win = win_before;
    };
    if (f.steps.m_open.depth > 0) back(f.steps.m_open.batch, f.steps.m_open.window_before);
    for (auto b = f.steps.m_undo.rbegin(); b != f.steps.m_undo.rend(); ++b) back(*b, window_before_batch(*b, win));
    // Forward through what was undone, the next step to redo first.
    row = now;
    win = window_now;
    for (auto b = f.steps.m_redo.rbegin(); b != f.steps.m_redo.rend(); ++b) {
        const Record win_after = window_after_batch(*b, win);
        own_entry(*b, row, win, win_after);
        for (UndoEntry& e : *b) {
            if (!pins(e)) continue;
            Record after = row;
            restore_fields(after, e.after);
            merge_fact(e, row, win, after, win_after, holds, change);
            row = std::move(after);
        }
        win = win_after;
    }
    change(*item);
    f.items.photos_changed(item);
    return *item != now;
}

void BucketHistory::clear() {
    f.steps.m_undo.clear();
    f.steps.m_redo.clear();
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
        case UndoEntry::Kind::Kept: {
            // What the row keeps per site goes back and forth with the step
            // that wrote it, also while the row is out of the bucket; it
            // shows nowhere, so it moves nothing the seller sees.
            const ItemView item = e.item.lock();
            if (!item) return false;
            BucketSteps::SiteKept& kept = f.steps.m_site_kept[item.get()];
            if (kept.item.lock() != item) kept = {item, Record::object()};
            FieldStates& to = forward ? e.after : e.before;
            FieldStates& from = forward ? e.before : e.after;
            from = current_states(kept.by_site, to);
            restore_fields(kept.by_site, to);
            return false;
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

BucketHistory::NextSites BucketHistory::next_sites(bool forward) const {
    const std::vector<UndoBatch>& from = forward ? f.steps.m_redo : f.steps.m_undo;
    if (from.empty()) return {};
    const UndoBatch& b = from.back();
    return forward ? NextSites{b.site_before, b.site_after} : NextSites{b.site_after, b.site_before};
}

BucketHistory::Outcome BucketHistory::move_batch(std::vector<UndoBatch>& from, std::vector<UndoBatch>& to,
                                                 bool forward) {
    if (from.empty()) return Outcome::None;
    // A step of another site stays where it is; a step that switched the
    // site moves only once the window targets the site it goes back (or
    // forth) to.
    const NextSites sites = next_sites(forward);
    const QString now = site_now();
    if (!sites.needs.isEmpty() && !now.isEmpty() && sites.needs != now) return Outcome::OtherSite;
    if (!sites.takes.isEmpty() && !now.isEmpty() && sites.takes != now && (!f.take_site || !f.take_site(sites.takes)))
        return Outcome::Refused;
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
    // What the step's picks made wait for goes back and forth with it: the
    // pick before it waits again once it is taken back.
    for (const CheckWaitChange& c : batch.waits) f.steps.m_late.put_check(c.item, forward ? c.after : c.before);
    to.push_back(std::move(batch));
    return any ? Outcome::Applied : Outcome::Missed;
}

BucketHistory::Outcome BucketHistory::undo() { return move_batch(f.steps.m_undo, f.steps.m_redo, false); }

BucketHistory::Outcome BucketHistory::redo() { return move_batch(f.steps.m_redo, f.steps.m_undo, true); }

}  // namespace qv::manager
