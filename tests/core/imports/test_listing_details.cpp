// Listing details as the server sends them, in their several shapes, and the
// bucket rows they become: a variation listing for revision, the specifics
// readers, the listing's site and the revise item.

#include <gtest/gtest.h>

#include <QFile>

#include "imports/listing_details.h"
#include "publish/listing_rows.h"
#include "publish/variation_publish.h"
#include "support/fixtures.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::imports;

namespace {

// The devserver's sample listings, "{base}" put in as the server does.
Record sample_listing(const char* item_id) {
    // The function returns a value, and gtest's ASSERT macros need a void function, so a file that
    // won't open is reported with EXPECT and the code runs on.
    QFile f(test::source_path("devserver/data/listing_details.json"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    std::string text = f.readAll().toStdString();
    // The 6 is the length of "{base}". The search goes on from the same position, which still ends
    // because the inserted address doesn't contain the placeholder.
    for (std::size_t at = text.find("{base}"); at != std::string::npos; at = text.find("{base}", at))
        text.replace(at, 6, "http://dev.test");
    return Record::parse(text).at(item_id);
}

std::string pic(const char* name) { return std::string("http://dev.test/sample-pics/") + name + ".bmp"; }

QStringList qlist(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* i : items) out << u8(i);
    return out;
}

// ---- pictures -------------------------------------------------------------------

TEST(ListingPictures, EveryPictureShapeGivesItsAddresses) {
    struct Case {
        const char* name;
        const char* json;
        QStringList urls;
    };
    // A record is read in a fixed key order, whatever order it was written in: url, href, image,
    // image_url, picture, picture_url. Its "other" key is ignored. A list is followed to any depth
    // shown here, but a list under "url" inside a record is passed over, so that case goes on to
    // "h".
    const Case cases[] = {
        {"text", R"(" https://a/1.jpg ")", qlist({"https://a/1.jpg"})},
        {"blank text", R"("  ")", {}},
        {"record keys in their order",
         R"({"picture_url": "p", "href": "h", "url": "u", "image": "i", "image_url": "iu", "picture": "pi", "other": "x"})",
         qlist({"u", "h", "i", "iu", "pi", "p"})},
        {"record with a non-text url", R"({"url": ["a"], "href": "h"})", qlist({"h"})},
        {"nested lists", R"(["a", ["b", {"url": "c"}], [[" d "]], 5, null])", qlist({"a", "b", "c", "d"})},
        {"number", "42", {}},
        {"null", "null", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_as_url_list(Record::parse(c.json)), c.urls);
    }
    // Addresses are trimmed before they are compared, so " a" and "a " count as one, and the first
    // one keeps its place. Blank entries go.
    EXPECT_EQ(_uniq_keep_order(qlist({" a", "b", "a ", "", "  ", "c", "b"})), qlist({"a", "b", "c"}));
    // The file address is dropped, so a listing's details can't make the program read a local file
    // as a picture.
    EXPECT_EQ(picture_addresses(Record::parse(R"(["https://a/1.jpg", "file:///etc/passwd", "https://a/1.jpg", "http://b/2.jpg"])")),
              qlist({"https://a/1.jpg", "http://b/2.jpg"}));
}

// ---- item specifics --------------------------------------------------------------

TEST(ListingSpecifics, FirstNonEmptyTextOfAnyValue) {
    struct Case {
        const char* json;
        const char* text;
    };
    // An empty value doesn't end the search: with "value" empty, the reader goes on to "Value" and
    // gives "V" before it gets to "text". The members of "values" are read the same way, which is
    // how the nested record gives its text, but "values" must be a list. Numbers and booleans
    // become text.
    const Case cases[] = {
        {R"(" Blau ")", "Blau"},
        {R"(["", "  ", "Rot", "Grün"])", "Rot"},
        {R"({"value": "", "Value": "V", "text": "T"})", "V"},
        {R"({"localizedValue": "L", "label": "X"})", "L"},
        {R"({"values": ["", {"value": "nested"}]})", "nested"},
        {R"({"Values": ["B"]})", "B"},
        {R"({"values": "not a list"})", ""},
        {"12.5", "12.5"},
        {"true", "true"},
        {"null", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(_first_nonempty(Record::parse(c.json)), u8(c.text));
    }
}

TEST(ListingSpecifics, GeneralReaderAcceptsEveryShape) {
    struct Case {
        const char* name;
        const char* json;
        const char* want;
    };
    // Names get "C:" unless they already have the prefix in either case, so "c:Farbe" stays as
    // written. Of a list of values the first non-empty one counts. A record is taken as one
    // name/value pair when it has a value key beside its name; without one, even "name" is an
    // aspect, as in the Lamp case.
    const Case cases[] = {
        {"map of aspects", R"({"Marke": "Esprit", "Material": ["", "Baumwolle"], "Leer": "", " ": "x", "c:Farbe": "Rot"})",
         R"({"C:Marke": "Esprit", "C:Material": "Baumwolle", "c:Farbe": "Rot"})"},
        // Its own keys are not aspects: no "C:name" or "C:value" beside the pair.
        {"one name/value record", R"({"name": "Marke", "value": "Gazelle"})", R"({"C:Marke": "Gazelle"})"},
        {"name/value record with values", R"({"Name": "Kleur", "Values": ["", "Zwart"]})", R"({"C:Kleur": "Zwart"})"},
        {"name/value record whose value is empty", R"({"aspect": "Type", "value": "", "values": ["Damesfiets"]})",
         R"({"C:Type": "Damesfiets"})"},
        {"name/value record without any value", R"({"name": "Marke", "value": ""})", "{}"},
        {"a record with a name but no value key reads as aspects", R"({"name": "Lamp", "Brand": "Ikea"})",
         R"({"C:name": "Lamp", "C:Brand": "Ikea"})"},
        {"list of name/value records",
         R"([{"name": "Merk", "value": "Gazelle"}, {"Name": "Kleur", "Values": ["Zwart"]},
             {"aspect": "Type", "values": [{"localizedValue": "Damesfiets"}]}, {"key": "Maat", "value": ""},
             {"value": "nameless"}, "text", {"name": "c:Frame", "value": "57"}])",
         R"({"C:Merk": "Gazelle", "C:Kleur": "Zwart", "C:Type": "Damesfiets", "c:Frame": "57"})"},
        {"a later name wins", R"([{"name": "A", "value": "1"}, {"name": "A", "value": "2"}])", R"({"C:A": "2"})"},
        {"text", R"("Marke: Esprit")", "{}"},
        {"null", "null", "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The wanted text is parsed and dumped again so that its spacing doesn't matter, while the
        // order of the keys still does.
        EXPECT_EQ(_to_spec_map(Record::parse(c.json)).dump(), Record::parse(c.want).dump());
    }
}

TEST(ListingSpecifics, SimpleAndReviseReaders) {
    struct Case {
        const char* name;
        const char* json;
        const char* simple;
    };
    // This reader also adds the prefix and takes the first value, but it has no special case for a
    // single name/value record. That record gives the two aspects "C:name" and "C:value", where
    // _to_spec_map gives one pair. In a list, entries without a name or a value are skipped.
    const Case cases[] = {
        {"map", R"({" Marke ": "Esprit", "Farben": ["Rot", "Blau"], "Leer": [], "c:Stil": " Midi ", "N": 3})",
         R"({"C:Marke": "Esprit", "C:Farben": "Rot", "c:Stil": "Midi", "C:N": "3"})"},
        {"list", R"([{"name": "Merk", "value": ""}, {"Name": "Kleur", "Values": ["Zwart", "Wit"]}, {"value": "x"}, 7])",
         R"({"C:Kleur": "Zwart"})"},
        {"a record is read entry by entry", R"({"name": "Merk", "value": "Gazelle"})",
         R"({"C:name": "Merk", "C:value": "Gazelle"})"},
        {"text", R"("x")", "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_to_spec_map_simple(Record::parse(c.json)).dump(), Record::parse(c.simple).dump());
    }
    // A revise item goes the other way and takes the prefix off: "c: Colour " becomes "Colour",
    // with "Gold" as the first of its values. An aspect left without a name or a value is dropped.
    EXPECT_EQ(revise_specifics(Record::parse(R"({"item_specifics": {"c: Colour ": ["Gold", "Green"], " Brand": "X",
                                                  "C:": "no name", "Era": "", "Type": []}})"))
                  .dump(),
              R"({"Colour":"Gold","Brand":"X"})");
    // The revise reader wants a map, so a list of name/value records gives nothing here, although
    // the other two readers accept that shape.
    EXPECT_TRUE(revise_specifics(Record::parse(R"({"item_specifics": [{"name": "A", "value": "1"}]})")).empty());
}

// ---- the listing's site ------------------------------------------------------------

TEST(ListingSite, TheSiteAVariationImportAsksFor) {
    struct Case {
        const char* raw;
        const char* target;
        const char* site;
    };
    // A code counts when it stands as a word of its own. The hyphen in "EBAY-NL" separates words
    // and gives NL, but the underscore in "EBAY_DE" doesn't, so the target FR is used. GB is
    // turned into UK, and "NL and BE" gives NL, the code named first. When the raw text has no
    // code the target is used in capitals, and without a target the result is NL.
    const Case cases[] = {
        {"de", "NL", "DE"},
        {" GB ", "NL", "UK"},
        {"EBAY Germany DE", "NL", "DE"},
        {"EBAY United Kingdom GB", "NL", "UK"},
        {"eBay.de - DE", "NL", "DE"},
        {"EBAY-NL", "DE", "NL"},
        {"Ireland IE", "NL", "IE"},
        {"PL", "NL", "PL"},
        {"NL and BE", "DE", "NL"},
        {"EBAY_DE", "FR", "FR"},
        {"Germany", "fr", "FR"},
        {"", "at", "AT"},
        {"", "", "NL"},
        {"XX", "", "NL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.raw) + " / " + c.target);
        EXPECT_EQ(_norm_site_code(u8(c.raw), u8(c.target)), u8(c.site));
    }
}

// ---- a variation listing -------------------------------------------------------------

TEST(VariationImport, GermanListingGivesMainRowAndOneRowPerSku) {
    const Record details = sample_listing("110000000001");
    // "Variant" is the name for attribute 1 when the listing has none. This listing names its
    // attributes, so the checks below must not see it.
    const MultilistingImport m = build_multilisting_import(details, "Variant");
    EXPECT_EQ(m.attr1, "Farbe");
    EXPECT_EQ(m.attr2, u8("Größe"));
    EXPECT_EQ(m.picture_attr, "Farbe");
    EXPECT_EQ(m.title, u8("Sommerkleid Baumwolle geblümt Midi"));
    EXPECT_EQ(m.category_id, "710201");
    EXPECT_EQ(m.policies.dump(), R"({"shipping_profile":"8100001","payment_profile":"8300001","return_profile":"8200001"})");

    const Record& main = m.main_row;
    EXPECT_EQ(main["key"], "110000000001-MAIN");
    EXPECT_EQ(main["source"], "import");
    // The main row stands for the listing as a whole and has no stock or price of its own. Those
    // are on the variation rows.
    EXPECT_EQ(main["qty"], 0);
    EXPECT_EQ(main["price"], 0.0);
    EXPECT_EQ(main["parent_only"], true);
    EXPECT_EQ(main["_revise_marked"], true);
    EXPECT_EQ(main["a1"], main["clean_title"]);
    EXPECT_EQ(main["images_url"], Record({pic("kleid-front"), pic("kleid-back")}));
    EXPECT_EQ(main["thumb_url"], pic("kleid-front"));
    EXPECT_EQ(main["condition_description"], "Einmal getragen, keine Flecken.");
    EXPECT_EQ(main["store_category_id"], "5");

    // Two variations with one SKU give one row.
    const Record& rows = m.variation_rows;
    ASSERT_EQ(rows.size(), 4u);
    std::vector<std::string> keys;
    for (const auto& r : rows) keys.push_back(r["key"].get<std::string>());
    // A generated key uses the variation's place in the listing, not the number of rows so far.
    // The repeated SKU takes a place too, so the fourth row is VAR5.
    EXPECT_EQ(keys, (std::vector<std::string>{"SK-ROT-38", "SK-ROT-40", "SK-BLAU-38", "110000000001-VAR5"}));

    // The title joins the two attribute values with " / ".
    EXPECT_EQ(rows[0]["clean_title"], "Rot / 38");
    EXPECT_EQ(rows[0]["a1"], "Rot");
    EXPECT_EQ(rows[0]["a2"], "38");
    EXPECT_EQ(rows[0]["_imported_a1_value"], "Rot");
    EXPECT_EQ(rows[0]["images_url"], Record({pic("kleid-rot")}));
    EXPECT_EQ(rows[1]["qty"], 1);
    EXPECT_EQ(rows[1]["price"], 29.95);
    // Its own pictures first, then those of its colour.
    EXPECT_EQ(rows[2]["images_url"], Record({pic("kleid-blau-detail"), pic("kleid-blau")}));
    EXPECT_EQ(rows[2]["thumb_url"], pic("kleid-blau-detail"));
    // A variation with quantity 0 still gets its row and its revise mark.
    EXPECT_EQ(rows[2]["qty"], 0);
    EXPECT_EQ(rows[2]["_revise_marked"], true);
    // Without attribute values the row is titled with its key.
    EXPECT_EQ(rows[3]["clean_title"], "110000000001-VAR5");
    EXPECT_EQ(rows[3]["a1"], "110000000001-VAR5");
    EXPECT_EQ(rows[3]["images_url"], Record::array());
    EXPECT_EQ(rows[3]["thumb_url"], "");
}

TEST(VariationImport, VariationPicturesComeInTheirOrder) {
    const Record details = Record::parse(R"({
        "item_id": "9", "variation_names": ["Color", " Size "], "variation_picture_name": "Pattern",
        "variation_pictures_by_sku": {"A": ["https://p/sku1.jpg"]},
        "variation_images_by_sku": {"A": {"url": "https://p/sku2.jpg"}},
        "pictures_by_sku": {"9-VAR2": "https://p/generated-key.jpg"},
        "images_by_sku": {"A": [["https://p/sku3.jpg"]]},
        "variation_pictures": {"Red": "https://p/red.jpg", "Dots": "https://p/dots.jpg"},
        "variation_images": {"Red": ["https://p/red2.jpg", "https://p/own1.jpg"], "Dots": "https://p/dots2.jpg"},
        "variations": [
            {"sku": "A", "specifics": {"Color": "Red", "Size": "M", "Pattern": "Dots"},
             "picture_urls": ["https://p/own1.jpg"], "images": "https://p/own2.jpg", "photo_urls": [{"href": "https://p/own3.jpg"}],
             "picture_url": "https://p/single-ignored.jpg"},
            {"specifics": {"Pattern": "Red"}, "thumb_url": "https://p/thumb.jpg", "image_url": "file:///x.jpg"}
        ]})");
    const MultilistingImport m = build_multilisting_import(details, "");
    // Attribute names are trimmed before use, so " Size " from the details becomes "Size".
    EXPECT_EQ(m.attr2, "Size");
    ASSERT_EQ(m.variation_rows.size(), 2u);
    // For SKU A the order is its own lists (own1 to own3), then the lists by SKU (sku1 to sku3),
    // then those for its attribute 1 value Red, then those for its picture attribute value Dots.
    // Red's second list names own1 again, which is not repeated, and the single picture_url is
    // ignored because the row has lists.
    EXPECT_EQ(m.variation_rows[0]["images_url"],
              Record({"https://p/own1.jpg", "https://p/own2.jpg", "https://p/own3.jpg", "https://p/sku1.jpg",
                      "https://p/sku2.jpg", "https://p/sku3.jpg", "https://p/red.jpg", "https://p/red2.jpg",
                      "https://p/dots.jpg", "https://p/dots2.jpg"}));
    // No lists of its own: the single pictures; no attribute 1 value: only the picture attribute's.
    EXPECT_EQ(m.variation_rows[1]["key"], "9-VAR2");
    // The file address in image_url is dropped. This variation has no SKU, so the lists by SKU are
    // searched with its generated key. The picture own1 appears again here because repeats are
    // removed per row, not across the listing.
    EXPECT_EQ(m.variation_rows[1]["images_url"],
              Record({"https://p/thumb.jpg", "https://p/generated-key.jpg", "https://p/red.jpg", "https://p/red2.jpg",
                      "https://p/own1.jpg"}));
}

TEST(VariationImport, NamesAndKeysWhenTheDetailsLackThem) {
    // The fallback name is trimmed, and "IMPORTED" takes the place of the missing item id in both
    // keys. A quantity that isn't a number becomes 0, and so does a missing price.
    const MultilistingImport m = build_multilisting_import(Record::parse(R"({"variations": [{"quantity": "x"}]})"), " Kleur ");
    EXPECT_EQ(m.attr1, "Kleur");
    EXPECT_EQ(m.attr2, "");
    EXPECT_EQ(m.main_row["key"], "IMPORTED-MAIN");
    EXPECT_EQ(m.main_row["clean_title"], "Main item");
    EXPECT_EQ(m.main_row["images_url"], Record::array());
    EXPECT_EQ(m.main_row["thumb_url"], "");
    ASSERT_EQ(m.variation_rows.size(), 1u);
    EXPECT_EQ(m.variation_rows[0]["key"], "IMPORTED-VAR1");
    EXPECT_EQ(m.variation_rows[0]["qty"], 0);
    EXPECT_EQ(m.variation_rows[0]["price"], 0.0);
    // With neither a name in the details nor a fallback, attribute 1 is called "Type".
    EXPECT_EQ(build_multilisting_import(Record::object(), "").attr1, "Type");
}

TEST(VariationImport, ParentSpecificsAreLaidOverInTheirOrder) {
    // Each source writes over the ones before it, but a name keeps the place where it first
    // appeared. Marke goes from "Row" in the seed to "Details" and then "Listing", yet stays
    // first. Stil is "Midi" in the details and "Maxi" in the fresh answer, which wins.
    const Record details = Record::parse(R"({
        "has_variations": true, "variation_names": ["Farbe"],
        "parent_specifics": [{"name": "Marke", "value": "Details"}],
        "item_specifics": {"Material": "Baumwolle"},
        "itemSpecifics": {"Stil": "Midi"},
        "listing_specifics": {"Marke": "Listing"},
        "aspects": [{"name": "Anlass", "value": "Sommer"}],
        "variations": [{"specifics": {"Farbe": "Rot", "Muster": "Blumen"}}, {"specifics": {"Farbe": "Blau", "Muster": "Blumen"}}]})");
    const MultilistingImport rows = build_multilisting_import(details, "");
    // The second record is laid over the first, so Zustand changes from "Neu" to "Gebraucht". A
    // "specifics" that is text adds nothing. The seed's names have no prefix yet; that comes with
    // the merge below.
    const Record seed = multilisting_seed_specifics(Record::parse(R"({"item_specifics": {"Marke": "Row", "Zustand": "Neu"}})"),
                                                    Record::parse(R"({"item_specifics": {"Zustand": "Gebraucht"}, "specifics": "x"})"));
    EXPECT_EQ(seed.dump(), R"({"Marke":"Row","Zustand":"Gebraucht"})");
    const Record fresh = Record::parse(R"({"item_specifics": {}, "specifics": {"Stil": "Maxi"}})");
    EXPECT_EQ(multilisting_parent_specifics(details, seed, fresh, rows).dump(),
              R"({"C:Marke":"Listing","C:Zustand":"Gebraucht","C:Material":"Baumwolle","C:Stil":"Maxi","C:Anlass":"Sommer"})");
    // With nothing anywhere, the pairs every variation shares.
    Record bare = details;
    for (const char* k : {"parent_specifics", "item_specifics", "itemSpecifics", "listing_specifics", "aspects"}) bare.erase(k);
    // Both variations have Muster "Blumen", so it can stand for the whole listing. Farbe is the
    // attribute that tells them apart and stays out.
    EXPECT_EQ(multilisting_parent_specifics(bare, Record::object(), Record::object(), rows).dump(), R"({"C:Muster":"Blumen"})");
    // The variations are still in the record, but with this flag off their shared pairs are no
    // longer used.
    bare["has_variations"] = false;
    EXPECT_TRUE(multilisting_parent_specifics(bare, Record::object(), Record::object(), rows).empty());
}

TEST(VariationImport, DutchListingSpecificsComeFromItsVariations) {
    const Record details = sample_listing("110000000003");
    const MultilistingImport m = build_multilisting_import(details, "");
    EXPECT_EQ(m.main_row["images_url"], Record({pic("trui-1"), pic("trui-2")}));
    ASSERT_EQ(m.variation_rows.size(), 3u);
    EXPECT_EQ(m.variation_rows[0]["images_url"], Record({pic("trui-s")}));
    EXPECT_EQ(m.variation_rows[0]["qty"], 0);
    EXPECT_EQ(m.variation_rows[0]["price"], 0.0);
    EXPECT_EQ(m.variation_rows[1]["price"], 24.95);
    EXPECT_EQ(m.variation_rows[1]["images_url"], Record({pic("trui-m")}));
    // Its size only in item_specifics (as name/value records): read from there, not its SKU.
    EXPECT_EQ(m.variation_rows[2]["clean_title"], "L");
    EXPECT_EQ(m.variation_rows[2]["a1"], "L");
    EXPECT_EQ(m.variation_rows[2]["_imported_a1_value"], "L");
    // The size is a variation attribute; the colour only one variation has.
    EXPECT_EQ(multilisting_parent_specifics(details, Record::object(), Record::object(), m).dump(),
              R"({"C:Merk":"Zeeman","C:Materiaal":"Wol"})");
}

TEST(VariationImport, AttributeValuesFromSpecificsThenItemSpecificsThenTheSku) {
    // Each attribute is looked up separately. For SKU A, Maat is "S" from specifics although
    // item_specifics says "XL", while the empty Kleur is filled from item_specifics, giving "S /
    // Rood". SKU B has its values there as name/value records.
    const Record details = Record::parse(R"({"item_id": "7", "variation_names": ["Maat", "Kleur"], "variations": [
        {"sku": "A", "specifics": {"Maat": "S", "Kleur": ""}, "item_specifics": {"maat": "XL", "Kleur": ["Rood"]}},
        {"sku": "B", "specifics": {}, "item_specifics": [{"name": "Maat", "value": "M"}, {"name": "Kleur", "values": ["Blauw"]}]},
        {"sku": "C", "item_specifics": {"Merk": "Zeeman"}},
        {"sku": "D%1", "specifics": "not a map"}]})");
    const MultilistingImport m = build_multilisting_import(details, "");
    ASSERT_EQ(m.variation_rows.size(), 4u);
    struct Want {
        const char* title;
        const char* a1;
        const char* a2;
    };
    // With no attribute value at all, the SKU serves as title and first value, and the second
    // stays empty. "D%1" must come through unchanged: a later QString::arg call on text that
    // already holds it would take the "%1" for a placeholder.
    const Want want[] = {{"S / Rood", "S", "Rood"}, {"M / Blauw", "M", "Blauw"}, {"C", "C", ""}, {"D%1", "D%1", ""}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.variation_rows[i]["clean_title"], want[i].title);
        EXPECT_EQ(m.variation_rows[i]["a1"], want[i].a1);
        EXPECT_EQ(m.variation_rows[i]["a2"], want[i].a2);
    }
    // A generated key keeps an item id that looks like a placeholder as it is.
    const Record odd = Record::parse(R"({"item_id": "X%2", "variations": [{"specifics": {}}]})");
    // Filling "%1-VAR%2" with one arg call after the other would first give "X%2-VAR%2" and then
    // "X1-VAR1", the key of another item.
    EXPECT_EQ(build_multilisting_import(odd, "").variation_rows[0]["key"], "X%2-VAR1");
}

TEST(VariationImport, CommonSpecificsLeaveTheAttributesOut) {
    // Brand is "X" in both records, once in specifics and once in item_specifics, so it is shared.
    // The text entry is skipped and doesn't stop a pair from counting as common. Attribute names
    // are given in mixed case, and one is empty.
    const Record variations = Record::parse(R"([
        {"specifics": {"Color": "Red", "Brand": "X", "Size": "S"}},
        {"specifics": {}, "item_specifics": {"color": "Blue", "Brand": "X", "Size": "M"}},
        "not a record"])");
    EXPECT_EQ(common_variation_specifics(variations, {"Color", "", "size"}).dump(), R"({"C:Brand":"X"})");
    // No variations means no shared pairs, not an error.
    EXPECT_TRUE(common_variation_specifics(Record::array(), {}).empty());
}

// ---- a listing for the profile ---------------------------------------------------------

TEST(ProfileImport, SpecificsBySimpleReaderInTheirOrder) {
    const Record details = sample_listing("110000000004");
    // Without an answer from the server, the listing's details alone give the specifics.
    EXPECT_EQ(single_listing_specifics(details, Record::object()).dump(),
              R"({"C:Merk":"Gazelle","C:Framemaat":"57 cm","C:Kleur":"Zwart"})");
    const Record answer = Record::parse(R"({"item_specifics": {"Merk": "Batavus"}, "specifics": {"Versnellingen": "3"}})");
    // The answer is laid over the details: Merk changes to "Batavus" but keeps its first place,
    // and the new Versnellingen goes to the end.
    EXPECT_EQ(single_listing_specifics(details, answer).dump(),
              R"({"C:Merk":"Batavus","C:Framemaat":"57 cm","C:Kleur":"Zwart","C:Versnellingen":"3"})");
    // An answer without "item_specifics" or "specifics" is itself read as the map, so its "ok"
    // entry comes out as an aspect as well.
    EXPECT_EQ(single_listing_specifics(Record::object(), Record::parse(R"({"Brand": "Gazelle", "ok": true})")).dump(),
              R"({"C:Brand":"Gazelle","C:ok":"true"})");
    EXPECT_TRUE(single_listing_specifics(Record::object(), Record::object()).empty());
}

// ---- a revise item -----------------------------------------------------------------------

TEST(ReviseItem, BritishPlainListing) {
    // The id is passed with spaces around it and must be trimmed before it goes into "key" and
    // "item_id".
    const Record item = revise_item_from_details(sample_listing("110000000002"), " 110000000002 ");
    const Record want = Record::parse(R"({
        "key": "REVISE-110000000002", "sku": "LAMP-07", "custom_label": "LAMP-07",
        "clean_title": "Vintage brass table lamp with green glass shade", "qty": 1, "price": 45.0,
        "description_override": "<p>Solid brass lamp, rewired, green glass shade without chips.</p>",
        "images": [], "images_url": ["http://dev.test/sample-pics/lamp-1.bmp", "http://dev.test/sample-pics/lamp-2.bmp"],
        "specifics": {"Brand": "Unbranded", "Colour": "Gold", "Type": "Table Lamp"},
        "category_id": "640100", "category_display": "Lamps", "condition_id": "3000", "condition_label": "Used",
        "listing_format": "FixedPriceItem", "item_id": "110000000002", "_title_locked": true, "_revise_marked": true,
        "_inkfrog_source": "revise", "source": "ebay"})");
    // Comparing dumps checks the order of the keys and the kind of number too: 45.0 and 45 print
    // differently.
    EXPECT_EQ(item.dump(), want.dump());
}

TEST(ReviseItem, DutchListingWithPriceZeroHasNoPrice) {
    const Record item = revise_item_from_details(sample_listing("110000000004"), "110000000004");
    EXPECT_TRUE(item["price"].is_null());
    EXPECT_EQ(item["qty"], 2);
    EXPECT_EQ(item["sku"], "FIETS-01");
    EXPECT_EQ(item["images_url"], Record({pic("fiets")}));
    EXPECT_EQ(item["listing_format"], "FixedPrice");
    EXPECT_EQ(item["category_display"], "Fietsen");
    // The names have no "C:" here, unlike those from single_listing_specifics. That reader also
    // finds Kleur for this same listing, which the revise item doesn't carry.
    EXPECT_EQ(item["specifics"].dump(), R"({"Merk":"Gazelle","Framemaat":"57 cm"})");
}

TEST(ReviseItem, QuantityAndPriceRules) {
    struct Case {
        const char* details;
        int qty;
        std::optional<double> price;
    };
    // A missing, blank or unreadable quantity means 1, but a stated 0 stays 0 and -2 is raised to
    // 0. A blank price gives way to start_price, hence 9.95, and a comma is read as the decimal
    // sign, so "12,50" is 12.5. A price of zero counts as no price.
    const Case cases[] = {
        {R"({})", 1, std::nullopt},
        {R"({"quantity": "", "price": ""})", 1, std::nullopt},
        {R"({"quantity": "many", "price": "soon"})", 1, std::nullopt},
        {R"({"quantity": 0, "price": 0})", 0, std::nullopt},
        {R"({"quantity": "3", "price": "12,50"})", 3, 12.5},
        {R"({"quantity": -2, "price": "", "start_price": 9.95})", 0, 9.95},
        {R"({"quantity": 4.0, "start_price": "0"})", 4, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.details);
        const Record item = revise_item_from_details(Record::parse(c.details), "1");
        EXPECT_EQ(item["qty"], c.qty);
        // An empty optional stands for a JSON null, which is not the same as a price of 0.
        if (c.price) {
            EXPECT_EQ(item["price"], *c.price);
        } else {
            EXPECT_TRUE(item["price"].is_null());
        }
    }
    const Record bare = revise_item_from_details(Record::object(), "77");
    // Without a SKU in the details the item id is used.
    EXPECT_EQ(bare["sku"], "77");
    EXPECT_EQ(bare["description_override"], "");
    // The description keeps its outer spaces, unlike the trimmed ids and names.
    EXPECT_EQ(revise_item_from_details(Record::parse(R"({"description": "  <p>x</p> "})"), "1")["description_override"],
              "  <p>x</p> ");
}

TEST(ReviseItem, ListingAlreadyInTheBucketAndTheMessage) {
    // The second item has no item_id at all. Looking for an empty id must not match it, or each
    // new listing without an id would seem to be in the bucket already.
    const Record items = Record::parse(R"([{"key": "a", "item_id": "123"}, {"key": "b"}])");
    EXPECT_TRUE(bucket_has_item_id(items, " 123"));
    EXPECT_FALSE(bucket_has_item_id(items, "124"));
    EXPECT_FALSE(bucket_has_item_id(items, ""));
    // With no title the item id takes its place, so 55 appears on both lines.
    EXPECT_EQ(revise_added_message("", "55"),
              u8("Added to bucket in REVISE MODE.\n\nItem: 55\nItem ID: 55\n\nYou can revise more listings (right-click → "
                 "Revise this listing) and send them all to the web editor together. The web editor will open in revise "
                 "mode and ReviseFixedPriceItem will be used to update each one."));
}

}  // namespace

// What publishing reads of imported rows: a revise item becomes a row that
// revises its listing, and an imported variation listing a revision of it
// with the listing's own policies filling the gaps.
namespace qv::imports {
namespace {

TEST(ImportedRowsPublish, AsRevisionsOfTheirListings) {
    const Record item = revise_item_from_details(sample_listing("110000000002"), "110000000002");
    publish::PublishInput in;
    in.site = "UK";
    in.currency = "GBP";
    in.items.push_back({item, Record::object(), Record::object()});
    // p is a reference into in.items, so no item may be added to the list while it is in use.
    const publish::PublishItem& p = in.items[0];
    // in.category is not set in this test, so the 640100 checked below comes from the imported
    // item itself.
    const Record row = publish::build_listing_row(p, in, publish::item_title(p.item),
                                                  publish::row_category(p, in.site, in.category), {}, QString());
    EXPECT_EQ(row["item_id"], "110000000002");
    EXPECT_EQ(row["revise"], true);
    EXPECT_EQ(row["category_id"], "640100");

    const MultilistingImport rows = build_multilisting_import(sample_listing("110000000001"), "Variant");
    // The main row goes first and the variation rows follow, all in one list, as the settings are
    // worked out from the whole group.
    Record items = Record::array({rows.main_row});
    for (const Record& v : rows.variation_rows) items.push_back(v);
    // The settings record is empty, so the item id has to come from the rows and the policies from
    // the last argument. That one is ordered shipping, return, payment, while the import lists
    // payment before return. All three are plain text, so the compiler wouldn't notice a swap; the
    // three different numbers below do.
    const publish::VariationSettings s = publish::resolve_variation_settings(
        Record::object(), "DE", items, std::nullopt,
        {text_at(rows.policies, "shipping_profile"), text_at(rows.policies, "return_profile"),
         text_at(rows.policies, "payment_profile")});
    EXPECT_TRUE(s.revising);
    EXPECT_EQ(s.item_id, "110000000001");
    EXPECT_EQ(s.policies.shipping, "8100001");
    EXPECT_EQ(s.policies.returns, "8200001");
    EXPECT_EQ(s.policies.payment, "8300001");
}

}  // namespace
}  // namespace qv::imports
