#pragma once
// JSON files the program writes: indented by two blanks, UTF-8 with non-ASCII
// characters as they are, written to a temporary name beside the file and
// renamed over it, so a failed write never leaves half a file behind.

#include <QString>

#include "base/record.h"

namespace qv {

// Writes `value` to `path`, creating the folder when missing. On failure
// returns false, leaves any earlier file as it was and, when `error` is
// given, says why in the words of the file system.
bool write_json_file(const QString& path, const Record& value, QString* error = nullptr);

}  // namespace qv
