/*
 * Tells pictures from other files by their header; the checks of name and file type run first, so
 * is_local_picture_file opens only likely candidates.
 */
#include "base/picture_file.h"

#include <QFileInfo>
#include <QImageReader>

#include "titlecodes/local_names.h"

namespace qv::utils {

std::optional<QSize> picture_size(const QString& path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) return std::nullopt;
    // A format whose handler cannot tell the size may pass canRead() and still give an invalid
    // size: it is refused.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0) return std::nullopt;
    return size;
}

bool reads_as_picture(const QString& path) { return picture_size(path).has_value(); }

bool is_local_picture_file(const QString& path) {
    if (path.trimmed().isEmpty() || !logic::_is_image_path(path)) return false;
    if (!QFileInfo(path).isFile()) return false;
    return reads_as_picture(path);
}

}  // namespace qv::utils
