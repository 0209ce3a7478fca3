#pragma once
// Reader of .env files: KEY=VALUE lines, "#" comments, optional "export ",
// single- or double-quoted values. Values override the process environment.

#include <QString>
#include <utility>
#include <vector>

namespace qv::utils {

std::vector<std::pair<QString, QString>> parse_dotenv(const QString& text);

// Reads `path` and sets every pair in the process environment, overriding
// what is there. A missing or unreadable file changes nothing. Returns the
// number of variables set.
int load_dotenv(const QString& path);

}  // namespace qv::utils
