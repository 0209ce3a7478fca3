/*
 * Checks the guide that leads a seller through a first batch: the switch file that turns it on and
 * the function that picks the next step. The switch tests go through set_guidance_enabled() and
 * guidance_enabled(), which share one file in a temporary settings folder. The step tests need no
 * files: batch_step() gets local photo rows, batch items, a site and two confirmations, and
 * returns the first thing still to be done. Their items usually start from good(), which passes
 * the checks, and a case then changes the field it is about.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

#include "start/first_batch.h"
#include "support/fixtures.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::logic;

namespace {

std::string read_file(const QString& path) {
    QFile f(path);
    // A file that cannot be opened and an empty one both give an empty text, so a comparison with
    // the expected text fails in either case.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

void write_file(const QString& path, const std::string& text) {
    // Some tests write before the program has created its settings folder, so the parent is made
    // first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // Truncating matters because a loop rewrites the same file with shorter texts. A failed ASSERT
    // ends this helper, not the test that called it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
}

Record item(const char* key, Record fields) {
    Record r = fields;
    // Set last, so it replaces a key that the fields already hold.
    r["key"] = key;
    return r;
}

// A draft item that passes every item check for site NL.
Record good(const char* key, const char* title = "Blue vase") {
    // The lower-case site and the decimal comma are deliberate, as both have to be accepted. There
    // is no qty, which passes, so the quantity cases add their own.
    return item(key, {{"clean_title", title}, {"category_id", "123"}, {"category_site", "nl"}, {"price", "12,50"},
                      {"images", {"a.jpg", "b.jpg"}}});
}

}  // namespace

TEST(Guidance, FileDecidesAndIsWrittenCompactly) {
    test::TempSettings settings;
    EXPECT_FALSE(guidance_enabled()) << "off for a new user";

    set_guidance_enabled(true);
    // Compared as text and not as parsed JSON, so a change in spacing would show.
    EXPECT_EQ(read_file(guidance_path()), R"({"enabled": true})");
    EXPECT_TRUE(guidance_enabled());
    EXPECT_FALSE(QFile::exists(settings.config_dir() + "/guidance.tmp"));
    // Qt reports the rights of the file's owner twice, as Owner and as User, when the process owns
    // it. Equality, unlike a mask, also rules out rights for the group and others.
    EXPECT_EQ(QFile::permissions(guidance_path()), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser)
        << "a file of the settings folder is the seller's alone";

    set_guidance_enabled(false);
    EXPECT_EQ(read_file(guidance_path()), R"({"enabled": false})");
    EXPECT_FALSE(guidance_enabled());

    struct Case { const char* text; bool on; };
    // On needs a JSON object whose "enabled" is the boolean true; further keys do no harm. The
    // text "true", the number 1, a missing key, a list, cut-off JSON and an empty file read as
    // off, without an error.
    const Case cases[] = {
        {R"({"enabled": true})", true},
        {R"({"enabled":true,"other":1})", true},
        {R"({"enabled": "true"})", false},
        {R"({"enabled": 1})", false},
        {R"({})", false},
        {R"([true])", false},
        {R"({"enabled": tru)", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(guidance_path(), c.text);
        EXPECT_EQ(guidance_enabled(), c.on);
    }
}

// The switch is one flag, but a file that holds none is still the seller's:
// it is kept under a new name, and said, before the new switch is written.
TEST(Guidance, AFileThatCannotBeReadIsKeptAsideBeforeTheSwitchIsWritten) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        const char* why;
    };
    // The cases differ in how far reading gets: broken JSON, valid JSON of another kind, and paths
    // that are no regular file. A plain open of a FIFO for reading waits for a writer, so its type
    // has to be looked at first, or the test would hang.
    const Case cases[] = {
        {"half an object", [](const QString& p) { write_file(p, R"({"enabled": tru)"); }, "not valid JSON"},
        {"a list", [](const QString& p) { write_file(p, "[true]"); }, "not a JSON object"},
        {"a folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p + "/x")); }, "not a regular file"},
        {"a FIFO", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
         "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempSettings settings;
        QDir().mkpath(settings.config_dir());
        c.make(guidance_path());
        // Reading answers off and leaves the file where it is; it is the setter below that moves
        // it aside.
        EXPECT_FALSE(guidance_enabled());
        const std::optional<SetAside> aside = set_guidance_enabled(true);
        ASSERT_TRUE(aside.has_value());
        EXPECT_EQ(aside->why, c.why);
        // This holds for the folder and the FIFO too, so setting aside keeps whatever stood at the
        // path and not just files with text.
        EXPECT_TRUE(QFileInfo(aside->kept_as).exists());
        EXPECT_TRUE(guidance_set_aside_text(*aside).contains(aside->kept_as));
        EXPECT_TRUE(guidance_enabled());
        // Told once: what is there now reads.
        EXPECT_FALSE(set_guidance_enabled(false).has_value());
    }
    // What reads, however it is set, is simply replaced.
    test::TempSettings settings;
    QDir().mkpath(settings.config_dir());
    // The value has the wrong type, but the file is a JSON object. That counts as readable, so
    // there is nothing to keep aside.
    write_file(guidance_path(), R"({"enabled": "true"})");
    EXPECT_FALSE(set_guidance_enabled(true).has_value());
}

TEST(Guidance, UnwritableFolderRaises) {
    test::TempSettings settings;
    // A file where the settings folder should be: nothing can be created below it.
    write_file(settings.root() + "/tavrenor", "x");
    // A failed save is reported by an exception, so callers of the setter have to be ready for
    // one. Reading in the same state answers off.
    EXPECT_ANY_THROW(set_guidance_enabled(true));
    EXPECT_FALSE(guidance_enabled());
}

TEST(PositiveNumber, ReadsDecimalCommaAndRejectsTheRest) {
    struct Case { Record value; bool positive; };
    // A comma stands for the decimal point, so "12,50" is 12.5, while "1,234.5" has two separators
    // and is refused. The texts nan and inf are refused although number parsers commonly take
    // them, and a JSON true does not count as 1.
    const Case cases[] = {
        {"12,50", true}, {"12.50", true}, {12.5, true}, {3, true}, {" 7 ", true}, {"1e2", true}, {".5", true},
        {0, false}, {"0", false}, {"-1", false}, {-0.01, false}, {"abc", false}, {"", false}, {Record(), false},
        {"nan", false}, {"inf", false}, {"1,234.5", false}, {true, false}, {Record::array(), false},
        {"12 EUR", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(positive_number(c.value), c.positive);
    }
}

TEST(BatchStep, FirstRuleThatAppliesWins) {
    // One title on each side of the limit: 80 characters pass, 81 do not.
    const std::string t80(80, 't');
    const std::string t81(81, 't');
    // An empty item_key marks a step about the batch as a whole. The rules are tried in the order
    // market, photos, groups, checks of the items, details, review.
    struct Case {
        const char* name;
        Record locals;
        Record items;
        bool market, details;
        const char* key;
        const char* item_key;
    };
    // A local row is pending while its key is missing from the batch: row 1 is there and row 2 is
    // not, so the step is "groups". Items are checked one after another, so "a" without a price
    // decides before "b", although b fails on the category, an earlier rule. A qty that is present
    // counts even when null, so a quantity of 3 beside it does not help.
    const Case cases[] = {
        {"market first even when complete", Record::array(), Record::array({good("1")}), false, true, "market", ""},
        {"nothing yet", Record::array(), Record::array(), true, false, "photos", ""},
        {"pending local rows", Record::array({item("1", {{"images", {"a"}}}), item("2", {{"images", {"b", "c"}}})}),
         Record::array({good("1")}), true, false, "groups", ""},
        {"local rows all in the batch", Record::array({item("1", {{"images", {"a"}}})}), Record::array({good("1")}),
         true, false, "details", ""},
        {"local rows as a map", Record{{"r1", item("9", {{"images", {"a"}}})}}, Record::array({good("1")}), true,
         false, "groups", ""},
        {"category of another site", Record::array(),
         Record::array({[] { Record r = good("5"); r["category_site"] = "DE"; return r; }()}), true, false,
         "category", "5"},
        {"category site empty is fine", Record::array(),
         Record::array({[] { Record r = good("5"); r["category_site"] = ""; return r; }()}), true, false, "details",
         ""},
        {"blank category", Record::array(),
         Record::array({[] { Record r = good("5"); r["category_id"] = "  "; return r; }()}), true, false, "category",
         "5"},
        {"title of 80 passes", Record::array(), Record::array({good("6", t80.c_str())}), true, false, "details", ""},
        {"title of 81", Record::array(), Record::array({good("6", t81.c_str())}), true, false, "title", "6"},
        {"title of spaces", Record::array(), Record::array({good("6", "   ")}), true, false, "title", "6"},
        {"price zero", Record::array(), Record::array({[] { Record r = good("7"); r["price"] = 0; return r; }()}),
         true, false, "price", "7"},
        {"price text", Record::array(),
         Record::array({[] { Record r = good("7"); r["price"] = "ask me"; return r; }()}), true, false, "price",
         "7"},
        {"price missing", Record::array(),
         Record::array({[] { Record r = good("7"); r.erase("price"); return r; }()}), true, false, "price", "7"},
        {"price with thousands and a currency sign passes", Record::array(),
         Record::array({[] { Record r = good("7"); r["price"] = "\xE2\x82\xAC 1.234,56"; return r; }()}), true, false,
         "details", ""},
        {"price 1,234.50 passes", Record::array(),
         Record::array({[] { Record r = good("7"); r["price"] = "1,234.50"; return r; }()}), true, false, "details",
         ""},
        {"qty 2.0 passes", Record::array(), Record::array({[] { Record r = good("8"); r["qty"] = 2.0; return r; }()}),
         true, false, "details", ""},
        {"qty 1,5", Record::array(), Record::array({[] { Record r = good("8"); r["qty"] = "1,5"; return r; }()}),
         true, false, "qty", "8"},
        {"qty 0", Record::array(), Record::array({[] { Record r = good("8"); r["qty"] = 0; return r; }()}), true,
         false, "qty", "8"},
        {"qty -1", Record::array(), Record::array({[] { Record r = good("8"); r["quantity"] = -1; return r; }()}),
         true, false, "qty", "8"},
        {"qty null beats a valid quantity", Record::array(),
         Record::array({[] { Record r = good("8"); r["qty"] = nullptr; r["quantity"] = 3; return r; }()}), true,
         false, "qty", "8"},
        {"first failing item decides", Record::array(),
         Record::array({[] { Record r = good("a"); r.erase("price"); return r; }(),
                        [] { Record r = good("b"); r["category_id"] = ""; return r; }()}),
         true, false, "price", "a"},
        {"all confirmed", Record::array(), Record::array({good("1")}), true, true, "review", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The site is NL throughout, so a category_site of DE sends the seller back to the
        // category, while an empty one passes. Prices are read more widely than by
        // positive_number(): "1,234.50" passes here, "1,234.5" is refused there.
        const GuideStep s = batch_step(c.locals, c.items, "NL", c.market, c.details);
        EXPECT_EQ(s.key, c.key);
        EXPECT_EQ(s.item_key, c.item_key);
    }
}

TEST(BatchStep, ExactTexts) {
    const QString dot = QString::fromUtf8("\u00b7");
    // Both confirmations are left out and count as not given, so the market comes first even for
    // an empty batch.
    GuideStep m = batch_step(Record::array(), Record::array(), "DE");
    EXPECT_EQ(m, (GuideStep{"market", "1 / 5 " + dot + " Check your eBay market",
                            "This batch will go to eBay DE. Use the blue market button to change it. Each item in "
                            "this route becomes a separate listing; no profile or AI is required.",
                            "Use eBay DE", ""}));

    // Rows and photos are counted apart: two rows with 2 images and 1 image give 2 items from 3
    // photos.
    GuideStep g = batch_step(Record::array({item("1", {{"images", {"a", "b"}}}), item("2", {{"images", {"c"}}})}),
                             Record::array(), "NL", true);
    EXPECT_EQ(g.title, "2 / 5 " + dot + " Check the photo groups");
    EXPECT_EQ(g.action, "Use these 2 items");
    EXPECT_TRUE(g.body.startsWith("2 new items from 3 photos. Each row should be one item."));

    // Names: the title, else the key, else "Untitled item", cut to 70 code points.
    Record long_item = good("k1", std::string(75, 'x').c_str());
    // 75 letters are within the 80 allowed for a title, so the title passes and the empty price
    // decides. The name shown in the text has the shorter limit of 70.
    long_item["price"] = "";
    GuideStep p = batch_step(Record::array(), Record::array({long_item}), "NL", true);
    EXPECT_EQ(p.key, "price");
    EXPECT_EQ(p.title, "3 / 5 " + dot + " Set a price");
    EXPECT_TRUE(p.body.startsWith("Enter the selling price for \"" + QString(70, 'x') + "\" in the"));

    // Title and price are both missing, and the title is asked for first.
    Record untitled = Record{{"category_id", "1"}};
    GuideStep t = batch_step(Record::array(), Record::array({untitled}), "NL", true);
    EXPECT_EQ(t.key, "title");
    EXPECT_EQ(t.body, QString::fromUtf8("Give \"Untitled item\" a clear title of 1\u201380 characters, in the "
                                        "\"Items to review\" list at the bottom of this window. File names are only "
                                        "starting suggestions."));
    // The numeric key comes back as the text "44". The item has no title either, so this also
    // shows that the category is checked before the title.
    Record keyed = Record{{"key", 44}, {"category_site", "UK"}};
    GuideStep c = batch_step(Record::array(), Record::array({keyed}), "NL", true);
    EXPECT_EQ(c.key, "category");
    EXPECT_EQ(c.item_key, "44");
    EXPECT_TRUE(c.body.startsWith("Choose an eBay NL category for \"44\"."));

    // Review counts picture_urls only for items without images.
    Record hosted = good("h");
    // With no images, the 3 picture_urls of this item count. The other item has 2 images, so its
    // picture_urls is passed over, and the total is 3 + 2 = 5 photos.
    hosted["images"] = Record::array();
    hosted["picture_urls"] = {"u1", "u2", "u3"};
    Record both = good("b");
    both["picture_urls"] = {"ignored"};
    GuideStep r = batch_step(Record::array(), Record::array({hosted, both}), "NL", true, true);
    EXPECT_EQ(r, (GuideStep{"review", "5 / 5 " + dot + " Open the final review",
                            "2 items " + dot + " 5 photos " + dot +
                                " eBay NL. Next uploads your photos and opens the Web Editor. Nothing goes live until "
                                "you press Publish there. Any remaining eBay requirements must still be completed.",
                            "Review batch in browser", ""}));
}

TEST(HomeStep, FollowsTheSignIn) {
    // The sign-in alone decides here: without it the seller is asked to connect, with it a batch
    // can be created. item_key is empty because no item is involved yet.
    EXPECT_EQ(first_batch_home_step(false),
              (GuideStep{"connect", "Start with your eBay account",
                         "Connect eBay to begin. You will review every item before anything is published.",
                         "Connect eBay...", ""}));
    EXPECT_EQ(first_batch_home_step(true).key, "start");
    EXPECT_EQ(first_batch_home_step(true).action, "Create a batch");
}
