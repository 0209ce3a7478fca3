/*
 * Merges two states of a window's record into the stored one by top-level field: a nested object
 * or list that differs is taken whole, and an as_saved that is no object leaves the stored record
 * unchanged.
 */
#include "profiles/own_changes.h"

namespace qv::logic {

Record own_changes_over(const Record& stored_now, const Record& as_opened, const Record& as_saved) {
    Record out = stored_now.is_object() ? stored_now : Record::object();
    if (!as_saved.is_object()) return out;
    for (auto it = as_saved.begin(); it != as_saved.end(); ++it) {
        const Record* was = find(as_opened, it.key().c_str());
        if (!was || *was != it.value() || !out.contains(it.key())) out[it.key()] = it.value();
    }
    if (as_opened.is_object())
        for (auto it = as_opened.begin(); it != as_opened.end(); ++it)
            if (!as_saved.contains(it.key())) out.erase(it.key());
    return out;
}

}  // namespace qv::logic
