#pragma once
// JSON files the program writes: indented by two blanks, UTF-8 with non-ASCII
// characters as they are, written to a temporary name beside the file and
// renamed over it, so a failed write never leaves half a file behind.
// write_json_file is for the seller's own files (draft files), which keep the
// usual permissions; files of the settings folder go through
// utils::write_file_atomic (settings/config.h), readable by the seller alone.

#include <QString>
#include <string>

#include "base/record.h"

namespace qv {

// The text of a JSON file: indented by two blanks, UTF-8 as it is; a stray
// invalid byte in a text is replaced rather than failing the write.
std::string json_file_text(const Record& value);
// The same on one line without blanks, as request bodies and form fields carry it.
std::string compact_json_text(const Record& value);

// Writes `value` to `path`, creating the folder when missing. On failure
// returns false, leaves any earlier file as it was and, when `error` is
// given, says why in the words of the file system.
bool write_json_file(const QString& path, const Record& value, QString* error = nullptr);

}  // namespace qv
