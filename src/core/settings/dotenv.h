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

// What reading a .env file did.
struct DotenvRead {
    int set = 0;       // how many variables it set
    QString not_read;  // it was not read, as another user could have written it: the seller's message
};

// Reads `path` and sets every pair in the process environment, overriding
// what is there. A missing or unreadable file changes nothing, nor does one
// that is not a regular file or is over kMaxDotenvBytes. Its values choose
// the server and can load code into the program (QT_PLUGIN_PATH), so it is
// read only when it passes the judgement of a place another user could
// have written (read_own_file: the seller's or the system's, no one else
// may write in it, nor change the folders and links on its way); one that
// does not changes nothing, and not_read says what was found and where.
DotenvRead load_dotenv(const QString& path);

}  // namespace qv::utils
