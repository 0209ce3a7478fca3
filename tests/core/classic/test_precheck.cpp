/*
 * Tests the checks made on grouped pictures: mapping staged paths back to the head folder, judging
 * a picture by its type and longest side, and finding titles over 80 characters. run_precheck
 * takes the groups from group_images_by_main_name and returns the long titles and picture
 * problems, and image_warning_text turns those problems into a question. The text functions need
 * no files and can be fed by hand.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "classic/precheck.h"
#include "classic/rows_builder.h"
#include "support/pipeline_fixtures.h"
#include "support/fixtures.h"

using namespace qv;
using qv::test::PhotoTree;

TEST(Precheck, MapsScannedPathsBackToTheSellersFolders) {
    PhotoTree t;
    const QString src = t.picture("head/Home/Vases/Vase.jpg");
    t.folder("bundle");
    t.link("bundle/Home/Vases", t.path("head/Home/Vases"));
    const QString scanned = t.path("bundle/Home/Vases/Vase.jpg");
    const QString stage = t.path("bundle");
    const QString head = t.path("head");

    // The part below the stage folder, Home/Vases/Vase.jpg, is expected under head, which gives
    // the real file instead of the path through the link.
    EXPECT_EQ(logic::_map_temp_to_original(scanned, stage, head), src);
    EXPECT_EQ(logic::_map_temp_to_original(t.path("bundle/Home/Vases"), stage, head), t.path("head/Home/Vases"));
    // Nothing to map to: the path comes back unchanged.
    EXPECT_EQ(logic::_map_temp_to_original(t.path("bundle/Other/x.jpg"), stage, head), t.path("bundle/Other/x.jpg"));
    // An empty head and a head folder that does not exist both count as no target, so the scanned
    // path is kept rather than replaced by one that leads nowhere.
    EXPECT_EQ(logic::_map_temp_to_original(scanned, stage, ""), scanned);
    EXPECT_EQ(logic::_map_temp_to_original(scanned, stage, t.path("no-head")), scanned);
    EXPECT_EQ(logic::_map_temp_to_original("", stage, head), "");
}

TEST(Precheck, PictureTypesAndSizesFromTheHeader) {
    PhotoTree t;
    struct Case {
        QString path;
        logic::PictureVerdict verdict;
        std::optional<int> side;
    };
    // The limit is 500 on the longer side, and 500 itself passes: 300 by 500 is Ok, 499 by 200 is
    // Small. A jpg whose size cannot be read also counts as Small, with no side given. An
    // unsupported type reports no side either, even for a 900 by 900 webp. The bare name .jpg is
    // unsupported here, although the grouping accepts it.
    const Case cases[] = {
        {t.picture("big.jpg", 800, 600), logic::PictureVerdict::Ok, 800},
        {t.picture("edge.png", 300, 500), logic::PictureVerdict::Ok, 500},
        {t.picture("small.jpeg", 499, 200), logic::PictureVerdict::Small, 499},
        {t.picture("scan.tif", 640, 480), logic::PictureVerdict::Ok, 640},
        {t.picture("anim.gif", 120, 80), logic::PictureVerdict::Small, 120},
        {t.text_file("broken.jpg", QByteArray("\xFF\xD8\xFF garbage", 12)), logic::PictureVerdict::Small, std::nullopt},
        {t.text_file(".jpg"), logic::PictureVerdict::Unsupported, std::nullopt},
        {t.picture("photo.webp", 900, 900), logic::PictureVerdict::Unsupported, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const logic::PictureCheck got = logic::check_picture(c.path);
        EXPECT_EQ(got.verdict, c.verdict);
        EXPECT_EQ(got.longest_side, c.side);
    }
}

TEST(Precheck, TitleLimitIs80CodePoints) {
    test::TempSettings settings;
    settings.write_config(Record::object());
    PhotoTree t;
    // "é" and "&" are one character each.
    const QString at_limit = "Tom & Jerry é " + QString(80 - 14, 'x');
    // The added character has to be a digit: a letter would be dropped because the shorter stem
    // exists, and both files would land in one group.
    const QString over = at_limit + "1";
    // The opening text has 14 characters, so 66 times x brings it to 80. toUcs4 counts code
    // points, whereas size() on the QString itself counts UTF-16 units.
    ASSERT_EQ(at_limit.toUcs4().size(), 80);
    t.picture("f/" + at_limit + ".jpg");
    t.picture("f/" + over + ".jpg");
    const logic::PhotoGroups groups = logic::group_images_by_main_name({t.path("f")});
    ASSERT_EQ(groups.size(), 2u);

    int calls = 0;
    const logic::PrecheckResult r =
        logic::run_precheck(groups, t.root(), "", settings.read_config(), [&](int checked, int total, const QString&) {
            ++calls;
            EXPECT_EQ(total, 2);
            EXPECT_EQ(checked, calls);
        });
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(r.long_titles.size(), 1u);
    EXPECT_EQ(r.long_titles[0].length, 81);
    EXPECT_EQ(r.long_titles[0].title, over);
    EXPECT_EQ(r.long_titles[0].folder, t.path("f"));
    EXPECT_EQ(r.long_titles[0].file, t.path("f/" + over + ".jpg"));
    EXPECT_FALSE(r.pictures.any());
}

TEST(Precheck, PictureQuestionCountsAllAndListsFive) {
    test::TempSettings settings;
    PhotoTree t;
    // The longest sides run from 101 to 107, so all seven are small. Corrupt.jpg has no readable
    // size and makes eight, and .jpg is the single unsupported file, which gives nine checked.
    for (int i = 1; i <= 7; ++i) t.picture(QString("f/Small%1x.jpg").arg(i), 100 + i, 50);
    t.text_file("f/Corrupt.jpg", "nothing here");
    t.text_file("f/.jpg");
    const logic::PhotoGroups groups = logic::group_images_by_main_name({t.path("f")});
    const logic::PrecheckResult r = logic::run_precheck(groups, t.root(), "", Record::object());
    EXPECT_EQ(r.checked, 9);
    EXPECT_EQ(r.pictures.bad_ext_count, 1);
    EXPECT_EQ(r.pictures.small_img_count, 8);
    EXPECT_EQ(logic::image_warning_text(r.pictures).toStdString(),
              "Some images might not meet eBay's photo requirements:\n\n"
              "1 images have an unsupported file type.\n"
              "Allowed: .bmp, .gif, .jpeg, .jpg, .png, .tif, .tiff.\n"
              "Examples:\n- .jpg\n\n"
              "8 images are smaller than 500px on the longest side.\nExamples:\n"
              "- Corrupt.jpg (size unknown)\n"
              "- Small1x.jpg (longest side: 101px)\n"
              "- Small2x.jpg (longest side: 102px)\n"
              "- Small3x.jpg (longest side: 103px)\n"
              "- Small4x.jpg (longest side: 104px)\n\n"
              "Continue anyway?");
    EXPECT_EQ(logic::image_warning_text({}), "");
}

TEST(Precheck, Texts) {
    EXPECT_EQ(logic::title_warning_text(3).toStdString(),
              "3 titles are longer than 80 characters.\nYou can open the folder to fix file names or codes,\n"
              "then click \u201CContinue anyway\u201D to apply the changes.");
    // File names are shown as they are, also when they hold "%1" or "%2".
    logic::PictureProblems p;
    p.small_img_count = 2;
    // With chained QString::arg calls, the %2 inside an inserted file name would be taken for the
    // next place marker and be overwritten by the next value.
    p.small_examples = {{"Sale 50%2.jpg", 120}, {"%1.jpg", std::nullopt}};
    EXPECT_EQ(logic::image_warning_text(p).toStdString(),
              "Some images might not meet eBay's photo requirements:\n\n"
              "2 images are smaller than 500px on the longest side.\nExamples:\n"
              "- Sale 50%2.jpg (longest side: 120px)\n- %1.jpg (size unknown)\n\nContinue anyway?");
    EXPECT_EQ(logic::failed_pictures_text({"/x/a.jpg", "/x/b.png"}).toStdString(),
              "2 images could not be uploaded:\n- a.jpg\n- b.png\n\n"
              "Their listings will go out without them. Continue anyway?");
}
