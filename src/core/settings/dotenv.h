#pragma once
// Reader of .env files: KEY=VALUE lines, "#" comments, optional "export ",
// single- or double-quoted values. Values override the process environment.

#include <QString>
#include <utility>
#include <vector>

namespace qv::utils {

std::vector<std::pair<QString, QString>> parse_dotenv(const QString& text);

// A .env file takes a few lines; one over this is not read.
inline constexpr qint64 kMaxDotenvBytes = 64 * 1024;

// Reads `path` and sets every pair in the process environment, overriding
// what is there. A missing or unreadable file changes nothing, nor does one
// that is not a regular file or is over kMaxDotenvBytes. Returns the number
// of variables set.
int load_dotenv(const QString& path);

}  // namespace qv::utils
