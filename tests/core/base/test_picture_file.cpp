// Which files count as pictures: by their header for the uploader, by name,
// kind and header for paths that come from drafts, CSV files and listings.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "base/picture_file.h"

using namespace qv;

namespace {

void write_png(const QString& path) {
    QImage img(8, 6, QImage::Format_RGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(path, "PNG"));
}

void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

struct FileCase {
    const char* name;        // inside the temporary folder; "" is the blank path
    bool reads;              // reads_as_picture
    bool local_picture;      // is_local_picture_file
};

TEST(PictureFile, HeaderContentNameAndKind) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_png(dir.filePath("shoe.png"));
    write_png(dir.filePath("shoe_upper.JPG"));    // a PNG under another picture extension
    write_png(dir.filePath("shoe.dat"));          // a picture without a picture extension
    write_png(dir.filePath(".jpg"));              // a hidden file, no extension
    write_bytes(dir.filePath("text.jpg"), "not a picture at all");
    write_bytes(dir.filePath("empty.png"), "");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.png"));

    const FileCase cases[] = {
        {"shoe.png", true, true},
        {"shoe_upper.JPG", true, true},
        {"shoe.dat", true, false},
        {".jpg", true, false},
        {"text.jpg", false, false},
        {"empty.png", false, false},
        {"folder.png", false, false},
        {"missing.png", false, false},
        {"", false, false},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = *c.name ? dir.filePath(c.name) : QString();
        EXPECT_EQ(utils::reads_as_picture(path), c.reads);
        EXPECT_EQ(utils::is_local_picture_file(path), c.local_picture);
    }
    EXPECT_EQ(utils::picture_size(dir.filePath("shoe_upper.JPG")), QSize(8, 6));
    EXPECT_FALSE(utils::picture_size(dir.filePath("text.jpg")).has_value());
}

}  // namespace
