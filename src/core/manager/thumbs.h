#pragma once
// Pictures shrunk for display, made off the UI thread where the caller likes:
// the result is a QImage, which the UI thread turns into a pixmap.

#include <QImage>
#include <QSize>
#include <QString>

namespace qv::manager {

// The picture at `path` shrunk to fit `size` with its proportions kept (never
// enlarged); a null image when it cannot be read. A large photo is decoded
// at a reduced size straight away, so a thumbnail costs a fraction of a full
// decode.
QImage _make_pil_thumb(const QString& path, const QSize& size);

// The thumbnail of a local photo group: the plain thumbnail for one photo,
// else the first photo with two cards stacked behind it and a badge with the
// number of photos ("99" from 100 on). Transparent where nothing is drawn.
QImage _make_local_group_thumb(const QString& path, int count, const QSize& size = QSize(60, 60));

}  // namespace qv::manager
