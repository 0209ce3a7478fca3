#pragma once
// Another running copy of the program, for the tests that follow what other
// copies do. Two forms:
// - qv-other-copy (built with the tests) saving the settings file while the
//   windows under test are open: a process of its own, so nothing of this
//   process's own saves tells the windows. Each call returns once that copy
//   has saved (true) or failed.
// - this test program started again: the copy sees `assignment`
//   ("NAME=value") in its environment beside the caller's, does its part
//   before main (a static initialiser that reads the variable) and writes a
//   word on its standard output when it is ready.

#include <sys/types.h>

#include <QStringList>
#include <string>

#include "base/record.h"

namespace qv::test {

// The copy's command line (see tests/support/other_copy/main.cpp).
bool other_copy(const QStringList& args);
// One read-modify-write setting the value at a JSON pointer ("/site",
// "/profiles/0/title_text", "/manage_listings/bulk_ai_prompt").
bool other_copy_sets(const char* pointer, const Record& value);

// Starts this test program again and reads the first `word_length` bytes it
// writes (its word, without the line end). 0 when it could not be started.
pid_t start_other_copy(const std::string& assignment, std::size_t word_length, std::string& word);
// The same, waiting for the copy to end: all it wrote.
std::string output_of_other_copy(const std::string& assignment);

}  // namespace qv::test
