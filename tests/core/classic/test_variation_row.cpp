// The variation listing row: entries, duplicate combinations, pictures,
// description, the row, and the strict picture upload against the devserver.

#include <gtest/gtest.h>

#include <QFileInfo>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <vector>

#include "base/url_cache.h"
#include "classic/variation_row.h"
#include "support/fixtures.h"
#include "support/pipeline_fixtures.h"

using namespace qv;
using namespace qv::logic;

namespace {

// Records what the seller would see; can press "Cancel upload".
class RecordingSink : public VariationProgressSink {
public:
    std::function<void()> cancel;
    // When set, the first start_item calls the stored callback, which is like pressing the button
    // as soon as the window shows a label.
    bool cancel_on_start = false;
    int opened = 0, closed = 0, signed_out_calls = 0;
    // Starts at -1 so that a window that was not opened differs from one opened for 0 pictures.
    int total = -1;
    QStringList labels;
    std::vector<int> overall;
    QStringList percents;
    std::vector<int> current;

    void open(int t, std::function<void()> on_cancel) override {
        ++opened;
        total = t;
        cancel = std::move(on_cancel);
    }
    void start_item(const QString& label, int) override {
        labels << label;
        if (cancel_on_start && cancel) cancel();
    }
    // The three lists grow together, so one index describes one step in all of them.
    void progress(int o, const QString& p, int c) override {
        overall.push_back(o);
        percents << p;
        current.push_back(c);
    }
    // Counted instead of stored as a flag. The tests ask for at least one call, since closing
    // again is allowed.
    void close() override { ++closed; }
    void idle() override {}
    void signed_out() override { ++signed_out_calls; }
};

// Fills in what the tests do not vary. The title holds an ampersand so that the descriptions show
// whether it gets escaped. Without a sink the build runs with no progress window.
Record build(const Record& items, const QString& a1 = "Colour", const QString& a2 = {},
             const MultilistingOptions& options = {}, VariationProgressSink* sink = nullptr) {
    return build_multilisting_row_from_items(api::ServerConfig{}, "NL", "EUR", "Vase & Co", "12345", items, a1, a2, {},
                                             options, sink);
}

// Returns the message of a MultilistingError, or a marker text when nothing was thrown. Other
// exceptions pass through and fail the test.
std::string failure_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const MultilistingError& e) {
        return e.what();
    }
    return "<no failure>";
}

// Makes one Record out of a braced list of pairs before it joins an outer list, so that the outer
// braces hold entries and not pairs.
Record item(Record fields) { return fields; }

}  // namespace

// Numbers are read the way people type them, with either mark for the decimals. When both marks
// occur the last one is the decimal mark: "1.234,56" and "1,234.50" both have two decimals. A
// repeated mark can just group thousands, so "1.234.567" is read and "12,5,0" is not.
TEST(VariationPieces, NumbersAsTheSellerMeantThem) {
    struct Case {
        Record value;
        std::optional<double> decimal;
        // The whole part, cut towards zero: 2.9 gives 2 and -3.7 gives -3. Empty when the text is
        // unreadable or the number does not fit.
        std::optional<long long> whole;
    };
    const Case cases[] = {
        {"12,50", 12.5, 12},
        {"1.234,56", 1234.56, 1234},
        {"1,234.50", 1234.5, 1234},
        {"1.234.567", 1234567, 1234567},
        {"1.234", 1234, 1234},  // one mark before three digits groups thousands
        {"12,5,0", std::nullopt, std::nullopt},
        {"\xE2\x82\xAC 9,95", 9.95, 9},
        {"\xD9\xA1\xD9\xA2,\xD9\xA5\xD9\xA0", 12.5, 12},  // Arabic-Indic digits
        {2.9, 2.9, 2},
        {"2.9", 2.9, 2},
        {"-3.7", -3.7, -3},
        {7, 7, 7},
        {"", 5, 5},  // the default
        {nullptr, 5, 5},
        {"  ", 5, 5},
        {"abc", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {Record(18446744073709551615ULL), 18446744073709551615.0, std::nullopt},  // never wrapped to -1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        // The default of 5 stands in for empty, blank and null values. Unreadable text gives no
        // value instead, so that a typing error is not silently taken for a missing price.
        const auto d = _to_float(c.value, 5.0);
        // Has to stop the test on a mismatch, since the expected decimal is read below without
        // another check.
        ASSERT_EQ(d.has_value(), c.decimal.has_value());
        if (d) {
            EXPECT_NEAR(*d, *c.decimal, 1e-9);
        }
        EXPECT_EQ(_to_int(c.value, 5), c.whole);
    }
}

// The address check ignores case and leading blanks. It looks at the start of the text, so a path
// with "http" in its file name is no address, and neither is a number.
TEST(VariationPieces, AddressesCacheNamesAndLetters) {
    EXPECT_TRUE(_is_url(" HTTPS://h/a.jpg"));
    EXPECT_TRUE(_is_url("http://h"));
    EXPECT_FALSE(_is_url("/home/u/http.jpg"));
    EXPECT_FALSE(_is_url(5));
    // The listings manager's picture cache names a copy of an address so:
    // scheme and host in any case, the path and query exactly.
    EXPECT_EQ(_url_cache_basename("  HTTPS://I.EBAYIMG.com/a/B.jpg?x=1#top "),
              "img_a153a66cfe54d9d4eeca8eb4dcd7bcd6.jpg");
    // These names are fixed expectations. A change in how an address is normalised or turned into
    // a name would show here, and it would also keep copies saved under the old names from being
    // found.
    EXPECT_EQ(_url_cache_basename("https://i.ebayimg.com/a/b.jpg"), "img_09b7289f65902a50edfbb1a9bca34537.jpg");
    struct Case {
        int n;
        const char* letters;
    };
    // Counts like spreadsheet columns, from zero. There are 26 names with one letter and 676 with
    // two, so 701 is the last two-letter name and 702 starts with AAA.
    for (const Case& c : {Case{0, "A"}, Case{1, "B"}, Case{25, "Z"}, Case{26, "AA"}, Case{27, "AB"}, Case{701, "ZZ"},
                          Case{702, "AAA"}}) {
        EXPECT_EQ(_suffix_letters(c.n), c.letters) << c.n;
    }
}

// Each case builds a row from its entries and hands it to its own check. The cases cover names,
// repeated combinations, SKUs, the source of the first value, prices and the variant lines.
TEST(VariationRow, EntriesAndAttributes) {
    struct Case {
        const char* name;
        Record items;
        QString a2;
        std::function<void(const Record& row)> check;
        // Stands last and has a default, so the cases that use the ordinary first attribute can
        // leave it out.
        QString a1 = "Colour";
    };
    const Case cases[] = {
        {"second attribute equal to the first becomes {first} 2",
         {item({{"sku", "A"}, {"a1", "Red"}, {"a2", "S"}})}, "colour",
         [](const Record& row) {
             // The names are compared without case. Two equal names would share one key in
             // specifics, and one of the two values would be lost.
             EXPECT_EQ(row["variation_names"], (Record{"Colour", "Colour 2"}));
             EXPECT_EQ(row["variations"][0]["specifics"], (Record{{"Colour", "Red"}, {"Colour 2", "S"}}));
         }},
        {"the first name is trimmed before it names the second",
         {item({{"sku", "A"}, {"a1", "Red"}, {"a2", "S"}})}, " COLOUR ",
         [](const Record& row) {
             // Trimming comes before the comparison and before the " 2" is added. Otherwise the
             // second name would carry the blanks of the first inside it.
             EXPECT_EQ(row["variation_names"], (Record{"Colour", "Colour 2"}));
             EXPECT_EQ(row["variations"][0]["specifics"], (Record{{"Colour", "Red"}, {"Colour 2", "S"}}));
         },
         " Colour "},
        {"repeats get letters",
         {item({{"sku", "A"}, {"a1", "Red"}}), item({{"sku", "B"}, {"a1", "red "}}), item({{"sku", "C"}, {"a1", "Red"}})},
         {},
         [](const Record& row) {
             EXPECT_EQ(row["variations"][0]["specifics"]["Colour"], "Red");
             // The comparison ignores case and outer blanks, so "red " repeats "Red". The entry
             // keeps its own spelling, trimmed, and gets the letter for its place among the
             // repeats: the first stays bare, the second gets B, the third C.
             EXPECT_EQ(row["variations"][1]["specifics"]["Colour"], "red B");
             EXPECT_EQ(row["variations"][2]["specifics"]["Colour"], "Red C");
         }},
        {"a second value makes another combination",
         {item({{"sku", "A"}, {"a1", "Red"}, {"a2", "S"}}), item({{"sku", "B"}, {"a1", "Red"}, {"a2", "M"}}),
          item({{"sku", "C"}, {"a1", "Red"}, {"a2", "s"}})},
         "Size",
         [](const Record& row) {
             // Repeats are counted over both values together, so Red with S and Red with M are
             // different and stay as they are.
             EXPECT_EQ(row["variations"][0]["specifics"]["Colour"], "Red");
             EXPECT_EQ(row["variations"][1]["specifics"]["Colour"], "Red");
             // "s" equals "S", which makes this the second Red and S. It gets B, not C, because
             // the letter counts within the combination and not over the whole list.
             EXPECT_EQ(row["variations"][2]["specifics"]["Colour"], "Red B");
         }},
        {"SKU from key, sku, else VAR-n; skipped entries do not count",
         {item({{"key", " K1 "}, {"sku", "S1"}}), 17, item({{"sku", "S2"}}), item({{"title", "Third"}})},
         {},
         [](const Record& row) {
             // The key is trimmed and wins over the sku of the same entry.
             EXPECT_EQ(row["variations"][0]["sku"], "K1");
             EXPECT_EQ(row["variations"][1]["sku"], "S2");
             // The number 17 is no entry and is passed over, so the last one is the third
             // variation and its made-up SKU ends in 3, although it stands fourth in the list.
             EXPECT_EQ(row["variations"][2]["sku"], "VAR-3");
         }},
        {"first value: imported, a1, the attribute's field, the title, the SKU",
         {item({{"sku", "A"}, {"_imported_a1_value", "Imp"}, {"a1", "x"}}), item({{"sku", "B"}, {"Colour", "Field"}}),
          item({{"sku", "C"}, {"clean_title", "Clean"}}), item({{"sku", "D"}})},
         {},
         [](const Record& row) {
             // An imported value wins over a1. The later entries drop one source after another,
             // down to the SKU, so a variation does not end up without a first value.
             EXPECT_EQ(row["variations"][0]["specifics"]["Colour"], "Imp");
             EXPECT_EQ(row["variations"][1]["specifics"]["Colour"], "Field");
             EXPECT_EQ(row["variations"][2]["specifics"]["Colour"], "Clean");
             EXPECT_EQ(row["variations"][2]["title"], "Clean");
             EXPECT_EQ(row["variations"][3]["specifics"]["Colour"], "D");
         }},
        {"prices and quantities",
         {item({{"sku", "A"}, {"price", "12,50"}, {"qty", 2.9}}), item({{"sku", "B"}, {"start_price", "1.234,56"}, {"quantity", ""}}),
          item({{"sku", "C"}, {"price", nullptr}, {"start_price", 9}, {"qty", "1,234.50"}})},
         {},
         [](const Record& row) {
             const Record& v = row["variations"];
             EXPECT_EQ(v[0]["price"], 12.5);
             // Price and quantity are written under two names each, with the same value, whichever
             // name the entry used.
             EXPECT_EQ(v[0]["start_price"], 12.5);
             EXPECT_EQ(v[0]["qty"], 2);
             EXPECT_EQ(v[0]["quantity"], 2);
             EXPECT_EQ(v[1]["price"], 1234.56);
             // An empty quantity becomes 1, while an empty price becomes 0.
             EXPECT_EQ(v[1]["qty"], 1);
             EXPECT_EQ(v[2]["price"], 0.0);  // the entry has a price field, empty
             // The quantity goes through the same number reading, so "1,234.50" is cut to 1234.
             EXPECT_EQ(v[2]["qty"], 1234);
         }},
        {"the second value is left out when blank; variant lines",
         {item({{"sku", "A"}, {"a1", "Red"}, {"a2", " "}}), item({{"sku", "B"}, {"a1", "<Blue>"}, {"a2", "M"}})},
         "Size",
         [](const Record& row) {
             // A blank second value leaves the key out altogether, so there is no "Size" with an
             // empty text.
             EXPECT_EQ(row["variations"][0]["specifics"], (Record{{"Colour", "Red"}}));
             const std::string html = row["description_html"];
             // The line joins the values with a slash and escapes them, so a value typed as <Blue>
             // does not become a tag.
             EXPECT_NE(html.find("<li>Red</li><li>&lt;Blue&gt; / M</li>"), std::string::npos) << html;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(build(c.items, c.a1, c.a2));
    }
}

// The pictures here are web addresses, so there is nothing to upload and no server is needed.
// Empty texts and repeats are dropped, and the order of the rest is kept.
TEST(VariationRow, PicturesWithoutUpload) {
    Record thirty = Record::array();
    // Six more than the limit of 24, so that the cut is visible.
    for (int i = 0; i < 30; ++i) thirty.push_back("https://h/p" + std::to_string(i) + ".jpg");
    struct Case {
        const char* name;
        Record items;
        Record parent;
        Record first_variation;
    };
    const Case cases[] = {
        {"main pictures from the first variation that has any",
         {item({{"sku", "A"}}), item({{"sku", "B"}, {"images", {"https://h/b.jpg", "", "https://h/b.jpg"}}}),
          item({{"sku", "C"}, {"images", {"https://h/c.jpg"}}})},
         {"https://h/b.jpg"},
         Record::array()},
        {"addresses, then known addresses without a local copy",
         {item({{"sku", "A"}, {"images", {"https://h/a.jpg"}}, {"images_url", {"https://h/k.jpg", "https://h/a.jpg"}}})},
         {"https://h/a.jpg", "https://h/k.jpg"},
         {"https://h/a.jpg", "https://h/k.jpg"}},
        {"photos-only pictures go to the parent, at most 24",
         {item({{"sku", "P"}, {"parent_only", true}, {"images", thirty}}), item({{"sku", "A"}, {"images", {"https://h/a.jpg"}}})},
         Record(thirty.begin(), thirty.begin() + 24),
         {"https://h/a.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Record row = build(c.items);
        EXPECT_EQ(row["picture_urls"], c.parent);
        // In the last case index 0 is the entry A: a photos-only entry gives its pictures to the
        // parent and does not become a variation.
        EXPECT_EQ(row["variations"][0]["picture_urls"], c.first_variation);
    }
}

// The texts are compared in full. They reach the seller, and the ones about a price or quantity
// have to name the SKU and the text as typed so that the entry can be found.
TEST(VariationRow, Failures) {
    struct Case {
        const char* name;
        Record items;
        QString a1;
        const char* text;
    };
    // In the photos-only case the picture path does not exist, yet the message is about the
    // missing variation. That check therefore comes before the pictures are touched. The second
    // entry shows that 1 counts as true for parent_only.
    const Case cases[] = {
        {"no first attribute", {item({{"sku", "A"}})}, "  ", "var_attr1_name is required for a multilisting"},
        {"no usable entry", {1, "two", nullptr}, "Colour", "No usable items provided"},
        {"not a list", Record::object(), "Colour", "No usable items provided"},
        {"photos only",
         {item({{"sku", "A"}, {"parent_only", true}, {"images", {"/nowhere/a.jpg"}}}), item({{"sku", "B"}, {"parent_only", 1}})},
         "Colour",
         "No variation items \xE2\x80\x94 all items were marked as 'photos only'. At least one item must be a buyable "
         "variation."},
        {"a price that cannot be read names its SKU", {item({{"sku", "RED-1"}, {"price", "twelve"}})}, "Colour",
         "The price \"twelve\" of RED-1 cannot be read."},
        {"a quantity that cannot be read names its SKU", {item({{"sku", "RED-2"}, {"qty", "a few"}})}, "Colour",
         "The quantity \"a few\" of RED-2 cannot be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure_of([&] { build(c.items, c.a1); }), c.text);
    }
}

// Checks one complete row: its keys in order, the trimmed options, the specifics in their forms
// and the exact description.
TEST(VariationRow, RowKeysDescriptionAndSpecifics) {
    MultilistingOptions o;
    o.item_id = " 1100 ";
    // Names get the prefix "C:" unless they have it already in either case. An entry with a blank
    // name, a blank value or null is dropped, and the number 12 turns into text.
    o.item_specifics = {{"Brand", "Acme"}, {"c:Colour", "Blue"}, {" ", "x"}, {"Empty", " "}, {"Null", nullptr},
                        {"width", 12}};
    o.default_location = "Delft";
    o.default_shipping_profile = "ship";
    o.default_return_profile = "ret";
    o.default_payment_profile = "pay";
    o.default_store_category_id = "s1";
    o.default_store_category2_id = "s2";
    o.condition_id = " 1000 ";
    o.condition_description = " As new ";
    o.schedule_time = " 2030-05-01T10:00 ";
    // The picture address holds an ampersand and apostrophes on purpose, because the description
    // puts it into an attribute quoted with apostrophes.
    const Record row = build(Record::array({item({{"sku", "A"}, {"a1", "Red"}, {"images", {"https://h/a.jpg?x=1&y='2'"}}})}), "Colour",
                             {}, o);
    std::vector<std::string> keys;
    for (auto it = row.begin(); it != row.end(); ++it) keys.push_back(it.key());
    const std::vector<std::string> want_keys{
        "sku",          "title",          "format",           "price",           "quantity",
        "category_id",  "picture_urls",   "currency",         "site_code",       "description_html",
        "shipping_profile", "return_profile", "payment_profile", "location",     "condition_id",
        "condition_description", "schedule_time", "vat_percent", "private_listing", "best_offer_enabled",
        "store_category_id", "store_category2_id", "item_id", "aspects",         "item_specifics",
        "item_specifics_pairs", "variations", "variation_names", "variation_picture_name", "category_display",
        "row_schema_version"};
    // Compares the keys in the order in which they are stored, so a key added, dropped or moved in
    // the row has to be changed here as well.
    EXPECT_EQ(keys, want_keys);
    // Checks just the start of the SKU, which the builder makes up for the parent row.
    EXPECT_EQ(row["sku"].get<std::string>().rfind("ML-", 0), 0u);
    EXPECT_EQ(row["title"], "Vase & Co");
    EXPECT_EQ(row["format"], "Fixed price");
    // Empty at the parent, as the prices belong to the single variations.
    EXPECT_EQ(row["price"], "");
    EXPECT_EQ(row["condition_id"], "1000");
    EXPECT_EQ(row["condition_description"], "As new");
    EXPECT_EQ(row["schedule_time"], "2030-05-01T10:00");
    EXPECT_EQ(row["item_id"], "1100");
    EXPECT_EQ(row["vat_percent"], 0.0);
    EXPECT_EQ(row["private_listing"], false);
    EXPECT_EQ(row["variation_picture_name"], "Colour");
    EXPECT_EQ(row["row_schema_version"], 2);
    const Record specifics = {{"C:Brand", "Acme"}, {"c:Colour", "Blue"}, {"C:width", "12"}};
    EXPECT_EQ(row["aspects"], specifics);
    EXPECT_EQ(row["item_specifics"], specifics);
    // The pairs carry the names without the prefix, both where it was typed and where it was
    // added.
    EXPECT_EQ(row["item_specifics_pairs"],
              (Record{{{"name", "Brand"}, {"value", "Acme"}}, {{"name", "Colour"}, {"value", "Blue"}},
                      {{"name", "width"}, {"value", "12"}}}));
    // An apostrophe left as it is would end the src attribute early, so it is written as &#x27;
    // and the ampersand as &amp;.
    EXPECT_EQ(row["description_html"],
              "<h1 style='color:#0F6D80;margin:0 0 12px 0;'>Vase &amp; Co</h1>"
              "<h2 style='color:#0F6D80;margin:16px 0 8px 0;'>Variants</h2><ul style='margin:8px 0 0 18px;'><li>Red</li></ul>"
              "<h2 style='color:#0F6D80;margin:16px 0 8px 0;'>Pictures</h2><div style='margin-top:8px;'>"
              "<img src='https://h/a.jpg?x=1&amp;y=&#x27;2&#x27;' style='max-width:100%;height:auto;margin:0 0 8px 0;'/>"
              "</div>");
}

// A given description replaces the generated one. Its title and picture tags are filled,
// {{image2}} vanishes because there is just one picture, and {{description}} stays for a later
// step. The outer blanks are trimmed.
TEST(VariationRow, DescriptionOverrideKeepsOtherTags) {
    MultilistingOptions o;
    o.description_override = "  <h1>{{title}}</h1>{{description}}{{image1}}{{image2}}  ";
    const Record row = build(Record::array({item({{"sku", "A"}, {"images", {"https://h/a.jpg"}}})}), "Colour", {}, o);
    EXPECT_EQ(row["description_html"],
              "<h1>Vase &amp; Co</h1>{{description}}<img src=\"https://h/a.jpg\" alt=\"Listing image 1\" "
              "style=\"max-width:100%;height:auto;\" />");
}

// ---- with the devserver -------------------------------------------------------

namespace {

class VariationUpload : public test::ServerTest {
protected:
    // Removed together with the fixture, along with the pictures made in it.
    QTemporaryDir dir;

    // A small real picture with its own content (the server names pictures
    // by content).
    QString picture(const QString& name) { return test::tagged_picture(dir.filePath(name), name.toUtf8()); }
    // Writes a readable file whose content does not match its extension, for the check that comes
    // before an upload.
    QString not_a_picture(const QString& name) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture at all");
        return path;
    }
    static std::string str(const QString& s) { return s.toStdString(); }
};

}  // namespace

// Mixes local files, given addresses and a local copy of a known address, then checks the order in
// the row and what the progress window was told.
TEST_F(VariationUpload, UploadsLocalPicturesFirst) {
    server().sign_in("john doe/shop");  // a DE account
    const QString known = "https://i.ebayimg.com/00/s/known.jpg";
    // Gives the file the name that the picture cache uses for this address. The name is what ties
    // the local copy to its entry in images_url.
    const QString cached = picture(_url_cache_basename(known));
    const QString a = picture("a.jpg");
    const QString b = picture("b.jpg");
    const Record items = {
        item({{"sku", "A"}, {"images", {"https://h/given.jpg", str(a)}}}),
        item({{"sku", "B%1%2"},  // a SKU holding placeholders is shown as typed
              {"images", {str(cached), str(b)}},
              {"images_url", {str(known), "https://i.ebayimg.com/other.jpg"}}}),
    };
    RecordingSink sink;
    const Record row = build(items, "Colour", {}, {}, &sink);

    const Record pictures = server().control("GET", "/__stub/pictures");
    // The three local files. The given and the known addresses are not sent.
    ASSERT_EQ(pictures.size(), 3u);
    // Uploads may finish in any order; each stored picture keeps its file name.
    const auto url_of = [&pictures](const QString& path) {
        const std::string name = QFileInfo(path).fileName().toStdString();
        for (const auto& p : pictures)
            if (p["name"] == name) return p["url"].get<std::string>();
        // Reports the failure without leaving the lambda, since the fatal gtest checks need a
        // function that returns nothing.
        ADD_FAILURE() << "not uploaded: " << name;
        return std::string();
    };
    const std::string url_a = url_of(a), url_cached = url_of(cached), url_b = url_of(b);
    for (const auto& p : pictures) EXPECT_EQ(p["site"], "DE");  // the account's site, not "NL"
    // Uploaded first, then the given address; a cached copy replaces its
    // known address, another known address comes last.
    EXPECT_EQ(row["variations"][0]["picture_urls"], (Record{url_a, "https://h/given.jpg"}));
    EXPECT_EQ(row["variations"][1]["picture_urls"], (Record{url_cached, url_b, "https://i.ebayimg.com/other.jpg"}));
    // The main pictures are those of the first variation, with the uploaded address in front here
    // too.
    EXPECT_EQ(row["picture_urls"], (Record{url_a, "https://h/given.jpg"}));

    EXPECT_EQ(sink.opened, 1);
    EXPECT_EQ(sink.total, 3);
    // The count in the label covers the files to upload, so A shows 1 although it has two
    // pictures.
    EXPECT_EQ(sink.labels, (QStringList{"Uploading A (1 images)", "Uploading B%1%2 (2 images)"}));
    // The overall count runs on through both items, while the current count below starts again at
    // 1 for the second. One of three gives 33% and two give 66%, cut and not rounded.
    EXPECT_EQ(sink.overall, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(sink.percents, (QStringList{"33%", "66%", "100%"}));
    EXPECT_EQ(sink.current, (std::vector<int>{1, 1, 2}));
    EXPECT_GE(sink.closed, 1);
    // One site request serves the whole build, not one per item or picture.
    EXPECT_EQ(server().journal_for("/account/site").size(), 1u);
}

// The account's site decides where the pictures go, and the site passed to the build is the
// fallback. The answer may be a bare text or a map. It is trimmed and put in capitals, so " it "
// becomes IT.
TEST_F(VariationUpload, HostingSiteFromTheAccountAnswer) {
    struct Case {
        const char* name;
        Record body;  // the answer to GET /account/site
        const char* site;
    };
    const Case cases[] = {
        {"the bare site as text", "\"uk\"", "UK"},
        {"site_code first", Record{{"site_code", "fr"}, {"site", "IT"}}, "FR"},
        {"then site", Record{{"site", " it "}}, "IT"},
        {"then site_label", Record{{"site_label", "be"}}, "BE"},
        {"nothing: the listing's site", Record::object(), "NL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts every case with an empty picture list, which the count of one below relies on.
        // The sign-in has to follow the reset.
        server().reset();
        server().sign_in("seller_one");
        // Replaces a single answer of the site request, with status 200, so the build sees a
        // normal reply with the chosen body.
        server().fault("/account/site", "status", 1, Record{{"status", 200}, {"body", c.body}});
        build(Record::array({item({{"sku", "A"}, {"images", {str(picture("p1.jpg"))}}})}));
        const Record pictures = server().control("GET", "/__stub/pictures");
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_EQ(pictures[0]["site"], c.site);
    }
}

TEST_F(VariationUpload, NoLocalPicturesNoWindowNoRequest) {
    server().sign_in("seller_one");
    RecordingSink sink;
    build(Record::array({item({{"sku", "A"}, {"images", {"https://h/a.jpg"}}})}), "Colour", {}, {}, &sink);
    EXPECT_EQ(sink.opened, 0);
    // Not even the site request goes out when there is nothing to upload.
    EXPECT_EQ(server().journal().size(), 0u);
}

// One failure ends the whole build here, unlike the batch uploader, since a listing with pictures
// missing is not wanted. Each case sets up one fault and counts the requests that still went out.
TEST_F(VariationUpload, Failures) {
    struct Case {
        const char* name;
        // Runs after the reset and the sign-in, because it changes the server's state for the
        // signed-in seller.
        std::function<void(test::DevServer&)> arrange;
        bool cancel;
        std::string text;
        size_t uploads;  // requests to the picture endpoint (at most, for a cancel)
        bool p2_is_text = false;
    };
    // A fault with "after" 1 lets p1 through and hits p2. The quota of 1 works the same way: the
    // second request is made and refused, hence two uploads.
    const Case cases[] = {
        {"an answer without an address", [](test::DevServer& s) { s.fault("/media/eps_upload", "no_url", 1, Record{{"after", 1}}); },
         false, "No URL returned for p2.jpg", 2},
        {"cancel during the upload",
         [](test::DevServer& s) { s.fault("/media/eps_upload", "delay", 1, Record{{"delay_ms", 300}}); }, true,
         "Upload cancelled", 1},
        {"quota",
         [](test::DevServer& s) {
             s.control("POST", "/__stub/quota", Record{{"user", "seller_one"}, {"limit", 1}, {"used", 0}});
         },
         false, "EPS image upload limit reached: 1 / 1 this month.", 2},
        {"a failing picture ends the upload", [](test::DevServer& s) { s.fault("/media/eps_upload", "500", 1); }, false,
         "", 1},
        {"the account request fails", [](test::DevServer& s) { s.fault("/account/site", "500", 1); }, false, "", 0},
        {"a file named .jpg that is no picture is never sent", [](test::DevServer&) {}, false,
         "p2.jpg is not a picture", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server().reset();
        server().sign_in("seller_one");
        c.arrange(server());
        const QString p2 = c.p2_is_text ? not_a_picture("p2.jpg") : picture("p2.jpg");
        // Three pictures over two items. p3 stands behind the failure in the cases that fix an
        // exact count, so a build that went on would show up as one request too many.
        const Record items = {item({{"sku", "A"}, {"images", {str(picture("p1.jpg")), str(p2)}}}),
                              item({{"sku", "B"}, {"images", {str(picture("p3.jpg"))}}})};
        RecordingSink sink;
        sink.cancel_on_start = c.cancel;
        bool quota = false;
        // The inner handler reads the quota mark from the exception and throws it again, so that
        // failure_of still gets the text.
        const std::string text = failure_of([&] {
            try {
                build(items, "Colour", {}, {}, &sink);
            } catch (const MultilistingError& e) {
                quota = e.quota_refused();
                throw;
            }
        });
        // Only a quota refusal is told apart: the manager shows it under its own title.
        EXPECT_EQ(quota, std::string(c.name) == "quota");
        // An empty expected text means that the wording is not fixed and just the failure itself
        // counts. The other texts are compared by their start, as the quota message goes on with
        // the reset day.
        if (c.text.empty())
            EXPECT_NE(text, "<no failure>");
        else
            EXPECT_EQ(text.substr(0, c.text.size()), c.text);
        // A cancel lets the picture in flight finish and sends no further one.
        if (c.cancel)
            EXPECT_LE(server().journal_for("/media/eps_upload").size(), c.uploads);
        else
            EXPECT_EQ(server().journal_for("/media/eps_upload").size(), c.uploads);
        // The window has to be closed on the failing paths as well, or it would stay in front of
        // the seller.
        EXPECT_GE(sink.closed, 1);
    }
}

// A 401 on a picture both fails the build and ends the sign-in: the sink hears of it once and the
// stored login flag is cleared.
TEST_F(VariationUpload, LostSignInIsMarked) {
    server().sign_in("seller_one");
    server().fault("/media/eps_upload", "401", 1);
    RecordingSink sink;
    const std::string text =
        failure_of([&] { build(Record::array({item({{"sku", "A"}, {"images", {str(picture("p1.jpg"))}}})}), "Colour", {}, {}, &sink); });
    EXPECT_NE(text, "<no failure>");
    EXPECT_EQ(sink.signed_out_calls, 1);
    // The default is true, so a config without the key fails the check instead of passing by
    // accident.
    EXPECT_EQ(settings.read_config().value("login_connected", true), false);
}

// A build after one that failed past its uploads: the pictures already on
// the server are not sent again, and every picture that did go up is told,
// also when the build then fails.
TEST_F(VariationUpload, PicturesAlreadyHostedAreNotSentAgainAndEveryUploadIsTold) {
    server().sign_in("seller_one");
    const QString p1 = picture("p1.jpg"), p2 = picture("p2.jpg"), p3 = picture("p3.jpg");
    const Record items = {item({{"sku", "A"}, {"images", {str(p1), str(p2)}}}), item({{"sku", "B"}, {"images", {str(p3)}}})};
    MultilistingOptions options;
    // The path of the file is the key under which a known picture is found.
    options.hosted_pictures.insert(p2, "https://hosted/p2.jpg");
    std::map<QString, QString> told;
    options.on_hosted = [&told](const QString& path, const QString& address) { told[path] = address; };
    RecordingSink sink;
    const Record row = build(items, "Colour", {}, options, &sink);
    // p1 and p3 go up, and p2 is taken from the options.
    EXPECT_EQ(server().journal_for("/media/eps_upload").size(), 2u);
    EXPECT_EQ(sink.total, 2) << "the window counts only what goes up";
    ASSERT_EQ(told.size(), 2u);
    // A picture that was already hosted is not reported again. The callback tells of new uploads.
    EXPECT_FALSE(told.count(p2));
    // The known address takes the place of its file, so the order of the pictures is the same as
    // if both had been uploaded.
    EXPECT_EQ(row["variations"][0]["picture_urls"], (Record{str(told[p1]), "https://hosted/p2.jpg"}));
    EXPECT_EQ(row["variations"][1]["picture_urls"], (Record{str(told[p3])}));

    // Everything known: no window, no request.
    options.hosted_pictures.insert(p1, told[p1]);
    // With p2 from before, the three paths are now known, and the second build has to give the
    // same variations from the stored addresses alone.
    options.hosted_pictures.insert(p3, told[p3]);
    RecordingSink quiet;
    EXPECT_EQ(build(items, "Colour", {}, options, &quiet)["variations"], row["variations"]);
    EXPECT_EQ(quiet.opened, 0);
    // Still the two requests of the first build.
    EXPECT_EQ(server().journal_for("/media/eps_upload").size(), 2u);

    // The second upload fails: the first is told all the same.
    server().reset();
    server().sign_in("seller_one");
    // Lets p1 through and fails the next request, which is p2.
    server().fault("/media/eps_upload", "500", 1, Record{{"after", 1}});
    told.clear();
    // Fresh options without known pictures, so p1 and p2 are sent again. They share the callback,
    // which writes into the map cleared above.
    MultilistingOptions failing;
    failing.on_hosted = options.on_hosted;
    EXPECT_NE(failure_of([&] { build(items, "Colour", {}, failing); }), "<no failure>");
    ASSERT_EQ(told.size(), 1u);
    // The address of p1 arrived before the failure, so a later build can pass it in as hosted and
    // skip that upload.
    EXPECT_EQ(told.begin()->first, p1);
}
