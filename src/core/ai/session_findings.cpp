/*
 * Collects the top-level fields that each finding changed, keeping the latest state of a field,
 * and lays them over a copy of the row.
 */
#include "ai/session_findings.h"

#include <optional>
#include <set>

namespace qv::ai {

void SessionFindings::note(const Record& before, const Record& after) {
    std::set<std::string> keys;
    if (before.is_object())
        for (auto it = before.begin(); it != before.end(); ++it) keys.insert(it.key());
    if (after.is_object())
        for (auto it = after.begin(); it != after.end(); ++it) keys.insert(it.key());
    for (const std::string& key : keys) {
        const Record* was = qv::find(before, key.c_str());
        const Record* now = qv::find(after, key.c_str());
        // Skips a field present on both sides with equal values. One that was added, removed or
        // altered goes on, and a removed one is kept with an empty value: {a:1, b:2} to {a:1}
        // records only b.
        if ((was == nullptr) == (now == nullptr) && (!was || *was == *now)) continue;
        std::optional<Record> value;
        if (now) value = *now;
        bool replaced = false;
        for (manager::FieldState& s : m_states)
            if (s.key == key && s.member.empty()) {
                s.value = value;
                replaced = true;
            }
        if (!replaced) m_states.push_back({key, std::string(), value, -1});
    }
}

Record SessionFindings::over(const Record& item) const {
    Record v = item.is_object() ? item : Record::object();
    manager::restore_fields(v, m_states);
    return v;
}

}  // namespace qv::ai
