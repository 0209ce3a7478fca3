// The listings manager's side of the photo file names: stems, picture
// extensions, groups of local photos and the two process-wide switches.

#include <gtest/gtest.h>

#include <optional>

#include "support/print_qt.h"
#include "titlecodes/local_names.h"

using namespace qv;
using namespace qv::logic;

namespace {

// The module's switches are process-wide: put them back after each test.
class LocalNames : public ::testing::Test {
protected:
    // Runs even when an expectation in the body has failed, so a test may turn a switch on and
    // leave it on.
    void TearDown() override {
        _set_parse_title_price_enabled(false);
        _set_filename_translations(Record());
    }
};

}  // namespace

// Extensions are taken off from the end, in upper or lower case, until one is met that is no
// picture extension. Scan.TIFF.png loses .png and then .TIFF, while Vase.jpg.txt keeps its whole
// name because .txt stops the stripping at once.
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
        {".jpg", ".jpg"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_image_stem(QString::fromUtf8(c.name)), QString::fromUtf8(c.stem));
    }
}

// The keys overlap on purpose, with the shorter one listed first. Had _A been replaced before _AE,
// Vase_AE_A would become VaseaEa, so the longer key has to win whatever the order of the table.
TEST_F(LocalNames, ActiveTranslationsApplyToStems) {
    EXPECT_TRUE(FILENAME_TRANSLATIONS().empty());
    _set_filename_translations({{"_A", "a"}, {"_AE", "\xC3\xA6"}});
    // The literal is split before the last letter because a hex escape takes in as many hex digits
    // as follow, and an a is one of them.
    EXPECT_EQ(_image_stem("Vase_AE_A.jpg"), QString::fromUtf8("Vase\xC3\xA6" "a"));
    EXPECT_EQ(FILENAME_TRANSLATIONS().size(), 2u);
    _set_filename_translations(Record());
    EXPECT_EQ(_image_stem("Vase_AE_A.jpg"), "Vase_AE_A");
    _set_filename_translations({{"_A", "a"}});
    // An empty object clears the table just as a default Record does above.
    _set_filename_translations(Record::object());
    EXPECT_TRUE(FILENAME_TRANSLATIONS().empty());
}

TEST_F(LocalNames, PicturePaths) {
    struct Case {
        const char* path;
        bool image;
    };
    // The extension must belong to the file name itself and have a stem before it: /p/.jpg has no
    // stem, and in /p.jpg/Vase the dot belongs to the folder.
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

// The overloads without a flag follow the process-wide switch. With it on, the closing 995 is read
// as cents, giving 9.95, and leaves the title; with it off, the digits stay part of the title.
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
    // Groups are written in the order their first photo appears in the input, and photos inside a
    // group in path order. Lampb and Teapots join because Lamp and Teapot have photos; Box 5B goes
    // under Box 5 because its letter follows a digit; Bowlx stays alone as there is no Bowl.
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
    // M_AE becomes Mae first, and that gives Maeb a shorter stem to join. Grouping on the raw
    // names would leave two groups.
    const LocalGroups groups = _group_local_images({"/a/M_AE.jpg", "/a/Maeb.jpg"});
    // The inner parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ(groups, (LocalGroups{{"Mae", {"/a/M_AE.jpg", "/a/Maeb.jpg"}}}));
}

// The manager's worked examples of the file-name reader, with and without
// the bare-price switch.
TEST_F(LocalNames, ManagerWorkedExamples) {
    struct Case {
        const char* stem;
        bool bare_price;
        std::optional<double> price;
        int qty;
        const char* title;
    };
    const std::optional<double> none;
    // In 99512x the digit next to the x is the quantity, so 2 pieces at 99.51. An n before the
    // number marks a price even with the switch off, and so does a stem that is just 995. Two
    // digits or seven are no bare price. The title ends at the first bracket, so [VE3] Vase 995
    // has none, yet 123x456 keeps its text although it was read as price and quantity.
    const Case cases[] = {
        {"Dolphin 195", true, 1.95, 1, "Dolphin"},
        {"Dolphin 395x2", true, 3.95, 2, "Dolphin"},
        {"Vase 2x995", true, 9.95, 2, "Vase"},
        {"Vase 99512x", true, 99.51, 2, "Vase"},
        {"123x456", true, 1.23, 456, "123x456"},
        {"Dolphin 195", false, none, 1, "Dolphin 195"},
        {"Dolphin 395x2", false, none, 1, "Dolphin 395x2"},
        {"Vase 2x995", false, none, 1, "Vase 2x995"},
        {"Vase 99512x", false, none, 1, "Vase 99512x"},
        {"123x456", false, none, 1, "123x456"},
        {"Ring [VE3] n395", false, 3.95, 1, "Ring"},
        {"Ring [VE3] n395", true, 3.95, 1, "Ring"},
        {"Ring n395 [VE3]", true, 3.95, 1, "Ring n395"},
        {"Red Vase 2 n995", false, 9.95, 1, "Red Vase 2"},
        {"995", false, 9.95, 1, "995"},
        {"995", true, 9.95, 1, "995"},
        {"Mug 12", true, none, 1, "Mug 12"},
        {"Mug 1234567", true, none, 1, "Mug 1234567"},
        {"Mug 1234567", false, none, 1, "Mug 1234567"},
        {"[VE3] Vase 995", true, 9.95, 1, ""},
        {"  Red \t Vase  n995 ", false, 9.95, 1, "Red Vase"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stem) + (c.bare_price ? " (on)" : " (off)"));
        const StemPrice got = _parse_price_qty_from_stem(c.stem, c.bare_price);
        EXPECT_EQ(got.price.has_value(), c.price.has_value());
        // Reading an empty optional is undefined, so the values are compared just when both sides
        // have one; the line above already reports a mismatch.
        if (got.price && c.price) {
            EXPECT_NEAR(*got.price, *c.price, 1e-9);
        }
        EXPECT_EQ(got.quantity, c.qty);
        EXPECT_EQ(_clean_title_from_stem(c.stem, c.bare_price), QString::fromUtf8(c.title));
    }
}

TEST_F(LocalNames, ManagerStemsAndGroups) {
    struct Stem {
        const char* name;
        const char* stem;
    };
    // An extension goes only while something stays before it.
    for (const Stem& c : {Stem{"Vase.jpg.jpg", "Vase"}, Stem{".jpg", ".jpg"}, Stem{"a.jpg", "a"},
                          Stem{".jpg.jpg", ".jpg"}, Stem{"Vase.JPEG", "Vase"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_image_stem(QString::fromUtf8(c.name)), QString::fromUtf8(c.stem));
    }
    // The no-break space and the em space count as whitespace too, not just the ASCII ones.
    EXPECT_EQ(_norm_ws(QString::fromUtf8("\u00a0Red\u2003 Vase\r\n")), "Red Vase");
    // A letter after a digit joins the shorter stem even when that stem has no photo.
    const LocalGroups groups = _group_local_images({"/a/Vase 2b.jpg", "/a/Vase 2c.jpg", "/a/Lampb.jpg"});
    // Lampb keeps its letter: it follows another letter, and no Lamp photo is in the list.
    EXPECT_EQ(groups, (LocalGroups{{"Vase 2", {"/a/Vase 2b.jpg", "/a/Vase 2c.jpg"}}, {"Lampb", {"/a/Lampb.jpg"}}}));
}
