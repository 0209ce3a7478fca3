#pragma once
// Aspect records and facts as the note-fact tests write them.

#include <initializer_list>

#include "base/record.h"

namespace qv::test {

// An aspect {name, values} with plain text options.
inline Record aspect(const char* name, std::initializer_list<const char*> values = {}) {
    Record v = Record::array();
    for (const char* x : values) v.push_back(x);
    return {{"name", name}, {"values", v}};
}

inline Record fact(const char* value, const char* source, int accuracy) {
    return {{"value", value}, {"source", source}, {"accuracy", accuracy}};
}

}  // namespace qv::test
