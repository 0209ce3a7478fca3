#pragma once
// Pictures shrunk for display, made off the UI thread where the caller likes:
// the result is a QImage, which the UI thread turns into a pixmap.

#include <QImage>
#include <QSize>
#include <QString>

namespace qv::manager {

// The picture at `path` shrunk to fit `size` with its proportions kept (never
// enlarged); a null image when it cannot be read. A large photo is decoded
// straight at about the size asked for, never whole.
QImage _make_pil_thumb(const QString& path, const QSize& size);

// The thumbnail of a local photo group of `count` photos whose first photo is
// `path`. For now every group shows its first photo's plain thumbnail; the
// stacked cards with the count badge come with the picture cache.
QImage _make_local_group_thumb(const QString& path, int count, const QSize& size = QSize(60, 60));

}  // namespace qv::manager
