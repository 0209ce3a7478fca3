#include "manager/thumbs.h"

#include <QImageReader>

namespace qv::manager {

QImage _make_pil_thumb(const QString& path, const QSize& size) {
    if (path.isEmpty() || size.width() <= 0 || size.height() <= 0) return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage img = reader.read();
    if (img.isNull()) return {};
    if (img.width() > size.width() || img.height() > size.height())
        img = img.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return img;
}

}  // namespace qv::manager
