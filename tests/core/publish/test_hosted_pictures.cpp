// What an earlier publish already put on the server: found again only while
// the item's photos are as they were.

#include <gtest/gtest.h>

#include <QFile>

#include "publish/hosted_pictures.h"
#include "support/pipeline_fixtures.h"

namespace qv::publish {
namespace {

TEST(HostedPictures, FoundOnlyWhileThePhotosAreUnchanged) {
    test::PhotoTree photos;
    const std::string a = photos.picture("a.jpg").toStdString();
    const std::string b = photos.picture("b.jpg").toStdString();
    const Record item{{"key", "Vase"}, {"images", {a, b, "https://i.test/web.jpg"}}};
    const QString print = HostedPictures::fingerprint(item);
    ASSERT_FALSE(print.isEmpty());

    HostedPictures hosted;
    hosted.remember("Vase", print, {"https://hosted/1", "https://hosted/2"});
    EXPECT_EQ(hosted.find("Vase", HostedPictures::fingerprint(item)), (QStringList{"https://hosted/1", "https://hosted/2"}));
    EXPECT_FALSE(hosted.find("Bowl", print)) << "another item";

    Record reordered = item;
    reordered["images"] = {b, a, "https://i.test/web.jpg"};
    EXPECT_FALSE(hosted.find("Vase", HostedPictures::fingerprint(reordered))) << "another photo order";

    // The photo itself changed (edited and saved under the same name).
    QFile f(QString::fromStdString(a));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("more bytes");
    f.close();
    EXPECT_FALSE(hosted.find("Vase", HostedPictures::fingerprint(item)));

    // Without local photos there is nothing to keep.
    EXPECT_TRUE(HostedPictures::fingerprint(Record{{"key", "Web"}, {"images", {"https://i.test/x.jpg"}}}).isEmpty());
    EXPECT_TRUE(HostedPictures::fingerprint(Record{{"key", "None"}}).isEmpty());
    hosted.remember("Web", "", {"https://hosted/9"});
    EXPECT_FALSE(hosted.find("Web", ""));
}

}  // namespace
}  // namespace qv::publish
