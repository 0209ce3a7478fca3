#pragma once
// Another running copy of the program saving the settings file while the
// windows under test are open: a process of its own (qv-other-copy, built
// with the tests), so nothing of this process's own saves tells the windows.
// Each call returns once that copy has saved (true) or failed.

#include <QStringList>

#include "base/record.h"

namespace qv::test {

// The copy's command line (see tests/support/other_copy/main.cpp).
bool other_copy(const QStringList& args);
// One read-modify-write setting the value at a JSON pointer ("/site",
// "/profiles/0/title_text", "/manage_listings/bulk_ai_prompt").
bool other_copy_sets(const char* pointer, const Record& value);

}  // namespace qv::test
