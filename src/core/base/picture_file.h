#pragma once
// Whether a file is a picture, judged by what it holds rather than by its name.

#include <QSize>
#include <QString>
#include <optional>

namespace qv::utils {

// The pixel size read from the picture's header (by its content: a PNG named
// .jpg still counts); nothing for a file that is not a picture, is empty or
// cannot be read. The picture itself is not decoded: that would cost a tenth
// of a second per photo and still let a truncated JPEG through.
std::optional<QSize> picture_size(const QString& path);

// True when picture_size gives a size: only such files are ever sent to the
// picture service.
bool reads_as_picture(const QString& path);

// A local path taken from a draft item, a draft file, a CSV row or a listing
// row is used only when it names a regular file with a picture extension whose
// header reads as a picture.
bool is_local_picture_file(const QString& path);

}  // namespace qv::utils
