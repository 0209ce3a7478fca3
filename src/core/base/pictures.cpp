/*
 * Judges a file by decoding it, at full size when no size can be read beforehand.
 */
#include "base/pictures.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace qv {

bool is_decodable_picture(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    if (!info.isFile()) return false;
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (size.isValid() && size.width() > 0 && size.height() > 0) {
        // 4000x3000 is read as 64x48; 4000x20 would come to 64x0, so each side is kept at 1 or
        // more.
        reader.setScaledSize(size.scaled(64, 64, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    return !reader.read().isNull();
}

}  // namespace qv
