#pragma once
// This test program started again as another running copy of the program:
// the copy sees `assignment` ("NAME=value") in its environment beside the
// caller's, does its part before main (a static initialiser that reads the
// variable) and writes a word on its standard output when it is ready.

#include <sys/types.h>

#include <string>

namespace qv::test {

// Starts the copy and reads the first `word_length` bytes it writes (its
// word, without the line end). 0 when it could not be started.
pid_t start_other_copy(const std::string& assignment, std::size_t word_length, std::string& word);

}  // namespace qv::test
