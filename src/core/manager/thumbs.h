#pragma once
// Pictures shrunk for display, made off the UI thread where the caller likes:
// the result is a QImage, which the UI thread turns into a pixmap.

#include <QImage>
#include <QSize>
#include <QString>

namespace qv::manager {

// The picture at `path` shrunk to fit `size` with its proportions kept (never
// enlarged); a null image when it cannot be read.
QImage _make_pil_thumb(const QString& path, const QSize& size);

}  // namespace qv::manager
