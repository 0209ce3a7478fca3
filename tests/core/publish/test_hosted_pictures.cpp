// What an earlier publish already put on the server: each photo found again
// only while the file is as it was, whichever item it is in now.

#include <gtest/gtest.h>

#include <QFile>

#include "publish/hosted_pictures.h"
#include "publish/picture_map.h"
#include "support/pipeline_fixtures.h"

namespace qv::publish {
namespace {

TEST(HostedPictures, APhotoIsFoundOnlyWhileTheFileIsUnchanged) {
    test::PhotoTree photos;
    const QString a = photos.picture("a.jpg");
    const QString b = photos.picture("b.jpg");
    HostedPictures hosted;
    hosted.remember(HostedPictures::fingerprint(a), "https://hosted/a");
    hosted.remember(HostedPictures::fingerprint(b), " https://hosted/b ");
    EXPECT_EQ(hosted.find(HostedPictures::fingerprint(a)), "https://hosted/a");
    EXPECT_EQ(hosted.find(HostedPictures::fingerprint(b)), "https://hosted/b");
    // The same file named another way is the same photo.
    EXPECT_EQ(hosted.find(HostedPictures::fingerprint(photos.root() + "/./a.jpg")), "https://hosted/a");

    // The photo itself changed (edited and saved under the same name).
    QFile f(a);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("more bytes");
    f.close();
    EXPECT_EQ(hosted.find(HostedPictures::fingerprint(a)), "");
    EXPECT_EQ(hosted.find(HostedPictures::fingerprint(b)), "https://hosted/b") << "the other photo stays known";

    // Web addresses, missing files and blanks have no fingerprint and are never remembered.
    for (const char* none : {"https://i.test/x.jpg", "/media/usb-stick/gone.jpg", "  "}) {
        SCOPED_TRACE(none);
        EXPECT_EQ(HostedPictures::fingerprint(none), "");
    }
    const Record items = Record::array({{{"key", "A"}, {"images", {" " + b.toStdString(), "https://i.test/x.jpg"}}},
                                        {{"key", "B"}, {"images", {"/media/usb-stick/gone.jpg", b.toStdString()}}},
                                        {{"key", "C"}, {"images", "not a list"}}});
    EXPECT_EQ(HostedPictures::fingerprints_of(items), (QHash<QString, QString>{{b, HostedPictures::fingerprint(b)}}));
    hosted.remember("", "https://hosted/9");
    EXPECT_EQ(hosted.find(""), "");
    EXPECT_EQ(hosted.size(), 2);
}

// The pipeline's row for an item carries its staged photos' addresses in the
// order they were staged; each photo gets the address of its own place.
TEST(HostedPictures, StagedPhotosTakeTheAddressOfTheirPlaceInTheRow) {
    test::PhotoTree photos;
    const QString a = photos.picture("a.jpg");
    const QString b = photos.picture("b.jpg");
    const QString c = photos.picture("c.jpg");
    const QHash<QString, QString> prints{{a, HostedPictures::fingerprint(a)},
                                         {b, HostedPictures::fingerprint(b)},
                                         {c, HostedPictures::fingerprint(c)}};
    StageResult stage;
    stage.items.push_back({"Vase", "Vase", "Vase.jpg", {"Vase.jpg", "Vaseb.jpg"}, {b, a}});
    stage.items.push_back({"Lamp", "Lamp", "Lamp.jpg", {"Lamp.jpg"}, {c}});
    const MappedPictures mapped{{"Vase", {"https://p/1", "https://p/2"}},
                                // A row that lost a picture on the way cannot say which is which.
                                {"Lamp", {}}};
    const HostedPictures hosted = hosted_staged_photos(mapped, stage, prints);
    EXPECT_EQ(hosted.find(prints.value(b)), "https://p/1");
    EXPECT_EQ(hosted.find(prints.value(a)), "https://p/2");
    EXPECT_EQ(hosted.find(prints.value(c)), "");
    EXPECT_EQ(hosted.size(), 2);
}

}  // namespace
}  // namespace qv::publish
