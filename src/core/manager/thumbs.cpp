#include "manager/thumbs.h"

#include <QImageReader>

namespace qv::manager {

QImage _make_pil_thumb(const QString& path, const QSize& size) {
    if (path.isEmpty() || size.width() <= 0 || size.height() <= 0) return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Decoding a 12-megapixel photo whole takes several times as long as
    // decoding it at an eighth of its size, which JPEG allows directly.
    const QSize src = reader.size();
    if (src.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        QSize box = size;
        if (reader.transformation() & QImageIOHandler::TransformationRotate90) box.transpose();
        if (src.width() > box.width() || src.height() > box.height())
            reader.setScaledSize(src.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage img = reader.read();
    if (img.isNull()) return {};
    if (img.width() > size.width() || img.height() > size.height())
        img = img.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return img;
}

QImage _make_local_group_thumb(const QString& path, int, const QSize& size) { return _make_pil_thumb(path, size); }

}  // namespace qv::manager
