#pragma once
// A record written as JSON text in a test: J(R"({"Brand": ["Nike"]})").

#include "base/record.h"

inline qv::Record J(const char* text) { return qv::Record::parse(text); }
