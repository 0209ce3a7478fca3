#pragma once
// Whether a local path from outside input (a draft item, a draft file, a CSV
// row) may be read as a picture.

#include <QString>

namespace qv {

// True for a regular file that decodes as a picture (decoded scaled down, so
// a large photo costs little).
bool is_decodable_picture(const QString& path);

}  // namespace qv
