/*
 * Shrinks a picture file to fit a box and, for a group of photos, draws it as the front of a small
 * stack with a count badge. The group version gets its photo from the plain one, asking for a box
 * 6 pixels smaller each way to leave room for the two cards. It falls back to the plain thumbnail
 * for a single photo, a tiny box or an unreadable file.
 */
#include "manager/thumbs.h"

#include <QFont>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>

namespace qv::manager {

namespace {

// Filled and outlined, both corners included (x1, y1 inclusive).
void box(QPainter& p, int x0, int y0, int x1, int y1, const QColor& fill, const QColor& outline) {
    if (x1 < x0 || y1 < y0) return;
    // fillRect takes the full width, while drawRect with a thin pen covers one pixel more than its
    // rectangle. For x0 = 0 and x1 = 9 the fill is 10 wide and the outline rectangle 9, and both
    // end on pixel 9.
    if (fill.isValid()) p.fillRect(QRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1), fill);
    p.setPen(QPen(outline, 0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(x0, y0, x1 - x0, y1 - y0));
}

}  // namespace

QImage _make_pil_thumb(const QString& path, const QSize& size) {
    if (path.isEmpty() || size.width() <= 0 || size.height() <= 0) return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Asks for the size without decoding the picture; it is invalid when the format cannot tell,
    // and then the file is read in full.
    const QSize stored = reader.size();
    if (stored.isValid() && (stored.width() > size.width() * 2 || stored.height() > size.height() * 2)) {
        // The reduced size is given in the picture's stored orientation;
        // twice the box keeps the final smooth shrink sharp.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize box2 = (turned ? size.transposed() : size) * 2;
        // For a 60x60 box a 4000x3000 photo is read at 120x90 and shrunk to 60x45 below. A very
        // long strip could round to a height of 0, so each side is kept at 1 or more.
        reader.setScaledSize(stored.scaled(box2, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage img = reader.read();
    if (img.isNull()) return {};
    if (img.width() > size.width() || img.height() > size.height())
        img = img.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return img;
}

QImage _make_local_group_thumb(const QString& path, int count, const QSize& size) {
    const int w = size.width();
    const int h = size.height();
    if (count <= 1 || w <= 6 || h <= 6) return _make_pil_thumb(path, size);
    QImage photo = _make_pil_thumb(path, QSize(w - 6, h - 6));
    if (photo.isNull()) return _make_pil_thumb(path, size);
    // Without an alpha channel the cards behind cannot show through the photo.
    photo = photo.convertToFormat(QImage::Format_RGB32);
    const int pw = photo.width();
    const int ph = photo.height();

    QImage out(w, h, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor card(0xF7, 0xF6, 0xF2);
    const QColor ink(0x22, 0x32, 0x3B);
    const int x = 0;
    // The photo sits bottom left and the cards step up and right. In a 60x60 box a 54x40 photo
    // starts at y = 20, with cards at (3, 17) and (6, 14).
    const int y = h - ph;
    // The farther card is drawn first, so the nearer one covers it.
    for (int step = 2; step >= 1; --step) {
        const int cx = x + 3 * step;
        const int cy = y - 3 * step;
        box(p, cx, cy, cx + pw - 1, cy + ph - 1, card, ink);
    }
    p.drawImage(x, y, photo);
    box(p, x, y, x + pw - 1, y + ph - 1, QColor(), ink);

    const QString label = count >= 100 ? QStringLiteral("99") : QString::number(count);
    QFont font(QStringLiteral("Segoe UI"));
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setBold(true);
    font.setPixelSize(12);
    const QRect text = QFontMetrics(font).tightBoundingRect(label);
    int tw = text.width(), th = text.height(), left = text.left(), top = text.top();
    // When the font gives no measurable box, a rough size stands in: two digits count as 14 by 9.
    if (text.isEmpty()) {
        tw = 7 * static_cast<int>(label.size());
        th = 9;
        left = 0;
        top = 0;
    }
    const int bw = tw + 8;
    const int bh = th + 6;
    // The badge ends at the photo's right edge, not the canvas's, as a narrow photo leaves empty
    // space beside it.
    const int bx = x + pw - bw;
    const int by = h - bh;
    box(p, bx, by, x + pw - 1, h - 1, QColor(0x0F, 0x5D, 0x70), ink);
    p.setFont(font);
    p.setPen(Qt::white);
    // Text is drawn from its base line; the measured box starts `top` above it.
    p.drawText(bx + (bw - tw) / 2 - left, by + (bh - th) / 2 - top, label);
    p.end();
    return out;
}

}  // namespace qv::manager
