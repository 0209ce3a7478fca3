// The listings manager's side of the photo file names: stems, picture
// extensions, groups of local photos and the two process-wide switches.

#include <gtest/gtest.h>

#include "titlecodes/local_names.h"

using namespace qv;
using namespace qv::logic;

namespace {

// The module's switches are process-wide: put them back after each test.
class LocalNames : public ::testing::Test {
protected:
    void TearDown() override {
        _set_parse_title_price_enabled(false);
        _set_filename_translations(Record());
    }
};

}  // namespace

TEST_F(LocalNames, StemsLoseEveryPictureExtension) {
    struct Case {
        const char* name;
        const char* stem;
    };
    const Case cases[] = {
        {"Tatra 195x2.jpg.jpg", "Tatra 195x2"},
        {"Vase [VE3] 995b.JPG", "Vase [VE3] 995b"},
        {"Lamp.webp", "Lamp"},
        {"Scan.TIFF.png", "Scan"},
        {"Notes.txt", "Notes.txt"},
        {"Vase.jpg.txt", "Vase.jpg.txt"},
        {".jpg", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_image_stem(QString::fromUtf8(c.name)), QString::fromUtf8(c.stem));
    }
}

TEST_F(LocalNames, ActiveTranslationsApplyToStems) {
    EXPECT_TRUE(FILENAME_TRANSLATIONS().empty());
    _set_filename_translations({{"_A", "a"}, {"_AE", "\xC3\xA6"}});
    EXPECT_EQ(_image_stem("Vase_AE_A.jpg"), QString::fromUtf8("Vase\xC3\xA6" "a"));
    EXPECT_EQ(FILENAME_TRANSLATIONS().size(), 2u);
    _set_filename_translations(Record());
    EXPECT_EQ(_image_stem("Vase_AE_A.jpg"), "Vase_AE_A");
    _set_filename_translations({{"_A", "a"}});
    _set_filename_translations(Record::object());
    EXPECT_TRUE(FILENAME_TRANSLATIONS().empty());
}

TEST_F(LocalNames, PicturePaths) {
    struct Case {
        const char* path;
        bool image;
    };
    const Case cases[] = {
        {"/p/Vase.JPG", true}, {"/p/Vase.jpeg", true}, {"C:\\p\\Vase.webp", true}, {"/p/Vase.tiff", true},
        {"/p/Vase.heic", false}, {"/p/Vase", false}, {"/p/.jpg", false}, {"/p.jpg/Vase", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(_is_image_path(QString::fromUtf8(c.path)), c.image);
    }
}

TEST_F(LocalNames, WhitespaceNormalised) {
    EXPECT_EQ(_norm_ws("  Red \t Vase\n 995 "), "Red Vase 995");
    EXPECT_EQ(_norm_ws(QString()), "");
}

TEST_F(LocalNames, BarePriceSwitchDrivesTheDefaultOverloads) {
    EXPECT_FALSE(_parse_title_price_enabled());
    EXPECT_FALSE(_parse_price_qty_from_stem("Red Vase 995").price.has_value());
    EXPECT_EQ(_clean_title_from_stem("Red Vase 995"), "Red Vase 995");
    _set_parse_title_price_enabled(true);
    EXPECT_DOUBLE_EQ(_parse_price_qty_from_stem("Red Vase 995").price.value_or(0), 9.95);
    EXPECT_EQ(_clean_title_from_stem("Red Vase 995"), "Red Vase");
}

TEST_F(LocalNames, GroupsAcrossFolders) {
    const QStringList paths{
        "/b/Vase [VE3] 995b.JPG", "/a/Vase [VE3] 995.jpg", "/a/Vase [VE3] 995a.jpg",
        "/a/Lamp.webp",           "/a/Lampb.webp",         "/c/Vase [VE3] 995.jpg",
        "/a/Box 5B.png",          "/a/Teapots.jpg",        "/a/Teapot.jpg",
        "/a/Bowlx.jpg",
    };
    const LocalGroups groups = _group_local_images(paths);
    const LocalGroups want{
        {"Vase [VE3] 995",
         {"/a/Vase [VE3] 995.jpg", "/a/Vase [VE3] 995a.jpg", "/b/Vase [VE3] 995b.JPG", "/c/Vase [VE3] 995.jpg"}},
        {"Lamp", {"/a/Lamp.webp", "/a/Lampb.webp"}},
        {"Box 5", {"/a/Box 5B.png"}},
        {"Teapot", {"/a/Teapot.jpg", "/a/Teapots.jpg"}},
        {"Bowlx", {"/a/Bowlx.jpg"}},
    };
    EXPECT_EQ(groups, want);
}

TEST_F(LocalNames, GroupsUseTheTranslatedStems) {
    _set_filename_translations({{"_AE", "ae"}});
    const LocalGroups groups = _group_local_images({"/a/M_AE.jpg", "/a/Maeb.jpg"});
    EXPECT_EQ(groups, (LocalGroups{{"Mae", {"/a/M_AE.jpg", "/a/Maeb.jpg"}}}));
}
