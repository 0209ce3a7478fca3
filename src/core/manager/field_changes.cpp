/*
 * Works out which fields differ between two versions of a record and can write such states back,
 * order included. diff_fields compares through diff_level, which looks one level down where both
 * sides hold an object under the same key. current_states reads the same fields as they stand in a
 * record, so that they can be kept before restore_fields overwrites them. restore_fields sorts the
 * states into whole fields and members and has restore_level rebuild each object.
 */
#include "manager/field_changes.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace qv::manager {

namespace {

int place_in(const Record& object, const std::string& key) {
    int i = 0;
    for (auto it = object.begin(); it != object.end(); ++it, ++i)
        if (it.key() == key) return i;
    return -1;
}

std::vector<std::string> keys_of(const Record& object) {
    std::vector<std::string> keys;
    if (object.is_object())
        for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Keys both objects hold whose order among such keys differs: an edit that
// removed a key and set it again moved it to the end.
std::set<std::string> moved_keys(const Record& before, const Record& after) {
    // Both lists hold the same shared keys, so they have equal length and one index serves both.
    // With before a, b, c and after b, c, a, each position differs and all three count as moved,
    // though only a was set again.
    std::vector<std::string> in_before, in_after;
    for (const std::string& k : keys_of(before))
        if (after.contains(k)) in_before.push_back(k);
    for (const std::string& k : keys_of(after))
        if (before.contains(k)) in_after.push_back(k);
    std::set<std::string> moved;
    for (size_t i = 0; i < in_before.size(); ++i)
        if (in_before[i] != in_after[i]) moved.insert(in_before[i]);
    return moved;
}

FieldState state_of(const Record& object, const std::string& key, const std::string& member) {
    FieldState s{key, member, std::nullopt, -1};
    if (member.empty()) {
        if (object.is_object() && object.contains(key)) {
            s.value = object.at(key);
            s.place = place_in(object, key);
        }
        return s;
    }
    // A member under a missing field, or under one that holds no object, counts as absent rather
    // than as a failure.
    if (!object.is_object() || !object.contains(key)) return s;
    const Record& inner = object.at(key);
    if (inner.is_object() && inner.contains(member)) {
        s.value = inner.at(member);
        s.place = place_in(inner, member);
    }
    return s;
}

// One level: the top-level fields (`outer` empty, members compared one by one
// where both sides hold objects), or the members of the object under `outer`.
void diff_level(const Record& before, const Record& after, const std::string& outer, FieldChange& out) {
    const std::set<std::string> moved = moved_keys(before, after);
    std::vector<std::string> keys = keys_of(before);
    for (const std::string& k : keys_of(after))
        if (!before.contains(k)) keys.push_back(k);
    for (const std::string& k : keys) {
        const Record* b = before.contains(k) ? &before.at(k) : nullptr;
        const Record* a = after.contains(k) ? &after.at(k) : nullptr;
        const bool was_moved = moved.count(k) > 0;
        if (b && a && *b == *a && !was_moved) continue;
        // Only the top level descends, so the recursion stops after one step. A field that moved
        // is recorded whole, because member states carry no place for the field itself.
        if (outer.empty() && b && a && b->is_object() && a->is_object() && !was_moved) {
            diff_level(*b, *a, k, out);
            continue;
        }
        const std::string key = outer.empty() ? k : outer;
        const std::string member = outer.empty() ? std::string() : k;
        // Both lists grow together, so the same index names the same field in each; a side without
        // it gets no value and place -1.
        out.before.push_back({key, member, b ? std::optional<Record>(*b) : std::nullopt, b ? place_in(before, k) : -1});
        out.after.push_back({key, member, a ? std::optional<Record>(*a) : std::nullopt, a ? place_in(after, k) : -1});
    }
}

// The states of one object put back: every named key taken out, then the
// present ones put in at their places, lowest place first, so that a set of
// states taken from one moment rebuilds that moment's order.
void restore_level(Record& object, const std::vector<const FieldState*>& states, bool members) {
    std::set<std::string> named;
    std::vector<const FieldState*> present;
    for (const FieldState* s : states) {
        named.insert(members ? s->member : s->key);
        if (s->value) present.push_back(s);
    }
    std::stable_sort(present.begin(), present.end(),
                     [](const FieldState* a, const FieldState* b) { return a->place < b->place; });
    // Built afresh because setting a new key appends it. With a and c standing and b due at place
    // 1, a goes in first, the size reaches 1, and b follows before c.
    Record out = Record::object();
    size_t next = 0;
    const auto put_due = [&] {
        while (next < present.size() && present[next]->place <= static_cast<int>(out.size())) {
            const FieldState* s = present[next++];
            out[members ? s->member : s->key] = *s->value;
        }
    };
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (named.count(it.key())) continue;
        put_due();
        out[it.key()] = std::move(it.value());
    }
    put_due();
    // Places beyond the end, as when the object has lost neighbours since, are appended in place
    // order.
    for (; next < present.size(); ++next) out[members ? present[next]->member : present[next]->key] = *present[next]->value;
    object = std::move(out);
}

}  // namespace

FieldChange diff_fields(const Record& before, const Record& after) {
    FieldChange out;
    if (!before.is_object() || !after.is_object()) return out;
    diff_level(before, after, std::string(), out);
    return out;
}

FieldStates current_states(const Record& record, const FieldStates& like) {
    FieldStates now;
    now.reserve(like.size());
    for (const FieldState& s : like) now.push_back(state_of(record, s.key, s.member));
    return now;
}

void restore_fields(Record& record, const FieldStates& states) {
    if (states.empty()) return;
    if (!record.is_object()) record = Record::object();
    std::vector<const FieldState*> whole;
    std::map<std::string, std::vector<const FieldState*>> members;
    for (const FieldState& s : states) {
        if (s.member.empty()) whole.push_back(&s);
        else members[s.key].push_back(&s);
    }
    // Whole fields go first, since one of them may bring back the object whose members are set
    // next.
    if (!whole.empty()) restore_level(record, whole, false);
    for (const auto& [key, list] : members) {
        const bool any_present = std::any_of(list.begin(), list.end(), [](const FieldState* s) { return s->value.has_value(); });
        // With no object under the key, absent members need no work; a present one needs a fresh
        // object, which replaces any other value there.
        if (!record.contains(key) || !record[key].is_object()) {
            if (!any_present) continue;
            record[key] = Record::object();
        }
        restore_level(record[key], list, true);
    }
}

}  // namespace qv::manager
