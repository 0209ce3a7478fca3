#pragma once
// Photo folders made on the spot: tiny real pictures of given sizes, corrupt
// files, linked folders.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>

namespace qv::test {

// A tiny real picture at `path` whose pixels spell `tag`, so every tag gives
// other bytes (the devserver names pictures by their content). Written as PNG
// whatever the name's ending: the content makes it a picture.
inline QString tagged_picture(const QString& path, const QByteArray& tag) {
    QImage img(std::max<int>(1, int(tag.size())), 1, QImage::Format_RGB32);
    img.fill(Qt::black);
    for (int i = 0; i < tag.size(); ++i) img.setPixel(i, 0, qRgb(uchar(tag[i]), 0, 0));
    img.save(path, "PNG");
    return path;
}

class PhotoTree {
public:
    PhotoTree() { m_dir.setAutoRemove(true); }
    QString root() const { return m_dir.path(); }
    QString path(const QString& rel) const { return QDir(root()).filePath(rel); }

    // A real picture of w x h pixels; the format follows the extension
    // (anything unknown is written as JPEG bytes).
    QString picture(const QString& rel, int w = 600, int h = 400) const {
        const QString p = path(rel);
        QDir().mkpath(QFileInfo(p).absolutePath());
        if (QFileInfo(p).suffix().toLower() == "gif") return gif(p, w, h);
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(QColor(40, 120, 160));
        const QString ext = QFileInfo(p).suffix().toLower();
        const char* fmt = ext == "png" ? "PNG" : ext == "gif" ? "GIF" : ext == "bmp" ? "BMP"
                          : (ext == "tif" || ext == "tiff") ? "TIFF" : "JPG";
        img.save(p, fmt);
        return p;
    }
    QString text_file(const QString& rel, const QByteArray& bytes = "not a picture") const {
        const QString p = path(rel);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return p;
    }
    QString folder(const QString& rel) const {
        QDir().mkpath(path(rel));
        return path(rel);
    }
    // A symbolic link at `rel` to `target` (absolute).
    QString link(const QString& rel, const QString& target) const {
        const QString p = path(rel);
        QDir().mkpath(QFileInfo(p).absolutePath());
        std::filesystem::create_directory_symlink(target.toStdString(), p.toStdString());
        return p;
    }

private:
    // Qt reads GIF but cannot write it: a one-colour GIF89a by hand, its
    // size in the header as the reader takes it.
    static QString gif(const QString& p, int w, int h) {
        QByteArray b("GIF89a");
        auto le16 = [&b](int v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
        le16(w);
        le16(h);
        b.append(char(0x80)).append(char(0)).append(char(0));  // 2-colour table follows
        b.append(QByteArray("\x28\x78\xA0\xFF\xFF\xFF", 6));
        b.append(char(0x2C));
        le16(0);
        le16(0);
        le16(w);
        le16(h);
        b.append(char(0));
        b.append(QByteArray("\x02\x02\x44\x01\x00\x3B", 6));
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(b);
        return p;
    }

    QTemporaryDir m_dir;
};

}  // namespace qv::test
