#include "base/picture_file.h"

#include <QImageReader>

namespace qv::utils {

std::optional<QSize> picture_size(const QString& path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0) return std::nullopt;
    return size;
}

bool reads_as_picture(const QString& path) { return picture_size(path).has_value(); }

}  // namespace qv::utils
