// The listing rows of a publish in Collections and Single items: the checks
// before staging, each step of the row worker, and the worker against the
// stand-in server.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "base/url_cache.h"
#include "publish/listing_rows.h"
#include "publish/picture_map.h"
#include "support/fixtures.h"
#include "support/pipeline_fixtures.h"

namespace qv::publish {
namespace {

// Builds a publish for site NL with a fallback category, giving every item an empty profile and
// empty listing settings. Tests change those fields afterwards, by the item's index, to bring in
// one source of values at a time.
PublishInput input_with(std::vector<Record> items, Record cfg = Record::object()) {
    PublishInput in;
    in.cfg = std::move(cfg);
    in.site = "NL";
    in.currency = "EUR";
    in.category = "261186";
    in.timezone = "Europe/Amsterdam";
    for (Record& it : items) in.items.push_back({std::move(it), Record::object(), Record::object()});
    return in;
}

// Runs the row steps for a single item in the order the arguments need: title, category, then the
// time for its index. It calls build_listing_row directly, so it does not throw on values that
// build_bucket_rows refuses; a price of "free" can be looked at here as a null price.
Record one_row(const PublishInput& in, size_t i = 0, const QStringList& pictures = {}) {
    const PublishItem& p = in.items[i];
    return build_listing_row(p, in, item_title(p.item), row_category(p, in.site, in.category), pictures,
                             row_schedule_time(in.schedule, int(i)));
}

// Returns the keys in the Record's own iteration order, so comparing two results checks the order
// of the fields as well as their presence.
std::vector<std::string> keys_of(const Record& r) {
    std::vector<std::string> out;
    for (auto it = r.begin(); it != r.end(); ++it) out.push_back(it.key());
    return out;
}

// The complete row in its expected order. A field added to, removed from or moved within the row
// has to be changed here too, or the comparison fails.
const std::vector<std::string> kRowKeys = {
    "title", "description_html", "format", "duration", "quantity", "vat_percent", "condition_id",
    "condition_description", "payment_profile", "shipping_profile", "return_profile", "picture_urls",
    "picture_urls_str", "analysis_id", "schedule_time", "timezone", "aspects", "site_code", "item_specifics",
    "item_specifics_pairs", "category_id", "category_display", "store_category_id", "location", "postal_code",
    "price", "buy_it_now_price", "row_schema_version"};

TEST(ListingRow, FieldsInOrderAndReviseOnlyWithTheMark) {
    PublishInput in = input_with({Record{{"key", "A"}, {"clean_title", "Lamp"}, {"item_id", "1234"}},
                                  Record{{"key", "B"}, {"clean_title", "Vase"}, {"item_id", "5678"}, {"_revise_marked", true}},
                                  Record{{"key", "C"}, {"clean_title", "Cup"}, {"_revise_marked", true}}});
    // Item A has an item id but no mark, so the id stays out of the row and the listing would be a
    // new one. Fields without a value, such as buy_it_now_price, are still present as null.
    const Record plain = one_row(in, 0);
    EXPECT_EQ(keys_of(plain), kRowKeys);
    EXPECT_EQ(plain["row_schema_version"], 2);
    EXPECT_TRUE(plain["buy_it_now_price"].is_null());

    const Record revise = one_row(in, 1);
    // The two revise fields follow row_schema_version at the end, so the order of the common
    // fields is the same for both kinds of row.
    std::vector<std::string> with_revise = kRowKeys;
    with_revise.push_back("item_id");
    with_revise.push_back("revise");
    EXPECT_EQ(keys_of(revise), with_revise);
    EXPECT_EQ(revise["item_id"], "5678");
    EXPECT_EQ(revise["revise"], true);
    EXPECT_EQ(keys_of(one_row(in, 2)), kRowKeys);  // a mark without an item id revises nothing
}

TEST(ListingRow, QuantityAndPrice) {
    struct Case {
        Record qty;
        long long quantity;
        Record price;
        Record row_price;
    };
    // A missing or blank quantity becomes 1, but a given 0 stays 0. In price text the comma is the
    // decimal sign and the dot groups thousands, so "€ 1.234,56" gives 1234.56. Text without a
    // number gives a null price.
    const Case cases[] = {
        {Record(), 1, Record(), Record()},
        {"", 1, "", Record()},
        {0, 0, 12.5, 12.5},
        {"0", 0, "12,50", 12.5},
        {3, 3, "€ 1.234,56", 1234.56},
        {"2", 2, "free", Record()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qty.dump() + " " + c.price.dump());
        Record it = Record{{"key", "A"}, {"clean_title", "Lamp"}};
        // A null in the table means the key is left out of the item, so the first case tests
        // missing fields and the second tests blank ones.
        if (!c.qty.is_null()) it["qty"] = c.qty;
        if (!c.price.is_null()) it["price"] = c.price;
        const Record row = one_row(input_with({it}));
        EXPECT_EQ(row["quantity"], c.quantity);
        EXPECT_EQ(row["price"], c.row_price);
    }
    // quantity stands in for a missing qty.
    EXPECT_EQ(one_row(input_with({Record{{"key", "A"}, {"clean_title", "Lamp"}, {"quantity", 4}}}))["quantity"], 4);
}

TEST(ListingRow, AmpersandIsEscapedInTheTitleOnly) {
    Record cfg = Record{{"description_html", "<h1>{{ Title }}</h1>{{description}}"}};
    // The title is cleaned to one space and then escaped for its own field. The description is
    // filled with the unescaped title, and the &amp; already written in it is not escaped a second
    // time. {{ Title }} shows that a placeholder may have spaces and capitals.
    PublishInput in = input_with({Record{{"key", "A"}, {"clean_title", "Salt  & pepper"},
                                         {"description_override", "For {{title}} fans &amp; cooks"},
                                         {"specifics", {{"Brand", "Black & Decker"}}}}},
                                 cfg);
    const Record row = one_row(in);
    EXPECT_EQ(row["title"], "Salt &amp; pepper");
    EXPECT_EQ(row["description_html"], "<h1>Salt & pepper</h1>For Salt & pepper fans &amp; cooks");
    // The same specific is carried three ways: aspects holds the plain value, item_specifics the
    // escaped one, and the pairs hold the plain value under a name without the C: prefix.
    EXPECT_EQ(row["aspects"]["C:Brand"], "Black & Decker");
    EXPECT_EQ(row["item_specifics"]["C:Brand"], "Black &amp; Decker");
    EXPECT_EQ(row["item_specifics_pairs"], Record::array({{{"name", "Brand"}, {"value", "Black & Decker"}}}));
}

// An untitled item gets no row but keeps its place in the schedule.
TEST(ListingRow, ScheduleTimesCountSkippedItems) {
    const std::vector<Record> bucket = {Record{{"key", "A"}, {"clean_title", "One"}},
                                        Record{{"key", "B"}, {"clean_title", "  "}},
                                        Record{{"key", "C"}, {"clean_title", "Three"}}};
    struct Case {
        EffectiveSchedule schedule;
        std::vector<std::string> times;
    };
    // Times are the start plus the bucket index times the interval. Three is at index 2, so with
    // 15 minutes it starts at 10:00 + 2 x 15 = 10:30, although it is the second row built. An
    // interval of 0 gives both rows the start time, and without a start the time is empty.
    const Case cases[] = {
        {{"2030-05-01 10:00", 15}, {"2030-05-01T10:00", "2030-05-01T10:30"}},
        {{"2030-05-01 10:00", 0}, {"2030-05-01T10:00", "2030-05-01T10:00"}},
        {{"", 15}, {"", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schedule.start.toStdString());
        PublishInput in = input_with(bucket);
        in.schedule = c.schedule;
        // No uploader is passed; these items hold no pictures, so none is needed.
        const BuiltRows built = build_bucket_rows(in, {});
        ASSERT_EQ(built.rows.size(), 2u);
        EXPECT_EQ(built.rows[0]["schedule_time"], c.times[0]);
        EXPECT_EQ(built.rows[1]["schedule_time"], c.times[1]);
        EXPECT_EQ(built.rows[1]["title"], "Three");
    }
}

TEST(ListingRow, WithoutAnyTitleThereIsNothingToUpload) {
    PublishInput in = input_with({Record{{"key", "A"}}, Record{{"key", "B"}, {"clean_title", ""}}});
    // FAIL() ends the test when nothing is thrown. The message is compared as well, because other
    // refusals of build_bucket_rows are runtime_errors too.
    try {
        build_bucket_rows(in, {});
        FAIL() << "rows were built";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), NO_VALID_ROWS);
    }
    int reported = 0;
    in.items.push_back({Record{{"key", "C"}, {"clean_title", "Cup"}}, {}, {}});
    // Progress is reported for titled items only, but with the zero-based place in the bucket and
    // the full item count. Cup is the third of three, so the single call gets 2 and 3, and
    // building_draft_text adds one to show 3/3.
    build_bucket_rows(in, {}, [&](int position, int count) {
        EXPECT_EQ(position, 2);
        EXPECT_EQ(count, 3);
        ++reported;
    });
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(building_draft_text(2, 3), "Building draft 3/3...");
}

// Values that came from a file are checked before anything goes out: a price
// at or below 0 or not a number, a quantity below 0 or not a number.
TEST(ListingRow, ValuesNoListingCanCarryAreRefusedWithTheItemNamed) {
    struct Case {
        const char* name;
        Record item;
        const char* line;  // "" when the item may be sent
    };
    // One item gives one line, with price before quantity when both are wrong. A null qty lets
    // quantity speak for it, and a blank qty or a null price counts as not given. Zero is refused
    // as a price but allowed as a quantity.
    const Case cases[] = {
        {"negative quantity", {{"clean_title", "Vase"}, {"qty", -3}}, "- Vase: quantity -3"},
        {"negative price text", {{"clean_title", "Vase"}, {"price", "-5"}}, "- Vase: price -5"},
        {"price 0", {{"clean_title", "Vase"}, {"price", 0}}, "- Vase: price 0"},
        {"a switch as quantity", {{"clean_title", "Vase"}, {"qty", true}}, "- Vase: quantity true"},
        {"words as price and quantity", {{"clean_title", "Vase"}, {"price", "free"}, {"qty", "many"}},
         "- Vase: price free, quantity many"},
        {"a list as price", {{"key", "k1"}, {"clean_title", " "}, {"price", {1}}}, ""},  // untitled: no row anyway
        {"quantity under its other name", {{"clean_title", "Vase"}, {"qty", nullptr}, {"quantity", "-1"}},
         "- Vase: quantity -1"},
        {"what may be sent", {{"clean_title", "Vase"}, {"price", "12,50"}, {"qty", "0"}}, ""},
        {"nothing given", {{"clean_title", "Vase"}, {"price", nullptr}, {"qty", " "}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = invalid_values_warning(Record::array({c.item}));
        // An accepted item must give no text at all; a caller can then use an empty result as
        // permission to go on.
        if (QString(c.line).isEmpty()) {
            EXPECT_TRUE(text.isEmpty()) << text.toStdString();
            continue;
        }
        EXPECT_EQ(text, QStringLiteral("These items cannot be sent as they are:\n%1\n\nA price must be above 0 and a "
                                       "quantity a whole number of 0 or more. Correct them in the bucket first.")
                            .arg(c.line));
    }
    // The worker refuses them too, before any picture is sent.
    int uploads = 0;
    PublishInput in = input_with({Record{{"key", "A"}, {"clean_title", "Lamp"}, {"images", {"https://i.test/a.jpg"}}},
                                  Record{{"key", "B"}, {"clean_title", "Vase"}, {"qty", -3}}});
    EXPECT_THROW(build_bucket_rows(in, [&](const QString&) { return QString::number(++uploads); }), std::runtime_error);
    EXPECT_EQ(uploads, 0);
}

TEST(ListingRow, SpecificsAgainstTheCategory) {
    // Names are trimmed and brought to one C: prefix, whether or not they had one in lower case.
    // Colour has no value and the last entry has no name, so both are dropped.
    const Record item = Record{{"key", "A"}, {"clean_title", "Lamp"},
                               {"specifics", {{"Brand", "Acme"}, {"c:Colour", ""}, {" Size ", "M"}, {"", "x"}}}};
    // Nothing known of the category: the cleaned map as it is.
    EXPECT_EQ(row_specifics(item, nullptr), (Record{{"C:Brand", "Acme"}, {"C:Size", "M"}}));
    // The category has no Size: it goes; the brand is spelled as the category spells it.
    const Record aspects = Record::array({{{"name", "brand"}, {"values", Record::array()}},
                                          {{"name", "Colour"}, {"values", {"Red"}}}});
    // The brand aspect lists no values, yet Acme passes: an empty value list does not restrict the
    // value. Only the name is respelled, from Brand to brand.
    const manager::PreparedAspects prepared(aspects);
    EXPECT_EQ(row_specifics(item, &prepared), (Record{{"C:brand", "Acme"}}));

    auto data = std::make_shared<CategoryData>();
    // Stored under "nl" but looked up for site NL, so the case of the site code must not matter.
    // The category is the fallback from input_with, as the item has none of its own.
    data->put_aspects("nl", "261186", aspects);
    PublishInput in = input_with({item});
    in.categories = data;
    EXPECT_EQ(one_row(in)["aspects"], (Record{{"C:brand", "Acme"}}));
}

TEST(ListingRow, ConditionFromTheCategoryOptions) {
    // Category 1 is stored under GB and category 2 under UK, while the publish below runs for UK:
    // both codes must reach the same site. Category 2 is known to have no conditions; category 3
    // is never stored, so its options are unknown.
    auto data = std::make_shared<CategoryData>();
    data->put_conditions("GB", "1", {{"1000", "New"}, {"3000-USED", "Used"}});
    data->put_conditions("UK", "2", {});
    struct Case {
        const char* category;
        Record item_fields, profile, cfg;
        const char* id;
        const char* label;
    };
    // With known options, each source is matched by id first and then by label. 9999 is no option,
    // so " used " is tried and gives 3000; "2 - New" fails on 2 and matches New, giving 1000. The
    // id 3000 also matches the option key 3000-USED. A label that matches nothing leaves the
    // condition empty.
    const Case cases[] = {
        {"1", {{"condition_id", "3000"}}, {}, {}, "3000", "Used"},
        {"1", {{"condition_id", "9999"}, {"condition_label", " used "}}, {}, {}, "3000", "Used"},
        {"1", {}, {{"condition_code", "1000 - New"}}, {}, "1000", "New"},
        {"1", {}, {}, {{"condition_description", "2 - New"}}, "1000", "New"},
        {"1", {{"condition_label", "Broken"}}, {}, {}, "", ""},
        {"2", {{"condition_id", "1000"}}, {}, {}, "", ""},  // the category has no conditions
        // The options could not be had: the item's own condition goes as the bucket shows it.
        {"3", {{"condition_id", " 3000 "}, {"condition_label", "3000 - Used"}}, {{"condition_code", "1000"}}, {},
         "3000", "Used"},
        {"3", {}, {}, {}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.category) + " " + c.item_fields.dump());
        Record it = Record{{"key", "A"}, {"clean_title", "Lamp"}, {"category_id", c.category}};
        for (auto f = c.item_fields.begin(); f != c.item_fields.end(); ++f) it[f.key()] = *f;
        // A Record left as {} in the table is null, not an empty object, so it is replaced before
        // it is used as settings. The same holds for the profile below.
        PublishInput in = input_with({it}, c.cfg.is_null() ? Record::object() : c.cfg);
        in.site = "UK";
        in.categories = data;
        in.items[0].profile = c.profile.is_null() ? Record::object() : c.profile;
        const Record row = one_row(in);
        EXPECT_EQ(row["condition_id"], c.id);
        EXPECT_EQ(row["condition_description"], c.label);
    }
}

// A condition only a profile or the settings give cannot be checked while
// the category's options are unknown: publishing stops and names the category.
TEST(ListingRow, UncheckableConditionsStopThePublishNamingTheCategory) {
    auto data = std::make_shared<CategoryData>();
    data->put_conditions("NL", "1", {{"1000", "New"}});
    const Record by_profile{{"condition_code", "1000"}};
    // Only Klok may be named. Wekker has a condition of its own, Lamp is in a category whose
    // options are loaded, and the last item is untitled and gets no row.
    PublishInput in = input_with({Record{{"key", "A"}, {"clean_title", "Klok"}, {"category_id", "400200"}},
                                  Record{{"key", "B"}, {"clean_title", "Wekker"}, {"category_id", "400200"},
                                         {"condition_id", "3000"}},
                                  Record{{"key", "C"}, {"clean_title", "Lamp"}, {"category_id", "1"}},
                                  Record{{"key", "D"}, {"clean_title", "  "}, {"category_id", "400200"}}});
    in.categories = data;
    for (PublishItem& p : in.items) p.profile = by_profile;
    const QString want = "The condition options of eBay category 400200 could not be loaded from the server, so the "
                         "condition these items take from their profile or the batch settings cannot be checked:\n"
                         "- Klok\n\nTry again once the server answers, or choose the condition on these rows.";
    EXPECT_EQ(unchecked_conditions_warning(in), want);
    // Building the rows runs the same check, so a caller that skips the warning is stopped as
    // well.
    EXPECT_THROW(build_bucket_rows(in, {}), std::runtime_error);

    // The next lines change one source at a time, and each expectation rests on the changes before
    // it: no profile, then a condition from the settings, then one on the item itself.
    in.items[0].profile = Record::object();
    EXPECT_EQ(unchecked_conditions_warning(in), "") << "nothing to check: no condition is sent";
    in.cfg["condition_description"] = "Used";
    EXPECT_NE(unchecked_conditions_warning(in), "") << "the batch settings give one";
    in.items[0].item["condition_id"] = "3000";
    EXPECT_EQ(unchecked_conditions_warning(in), "") << "the item's own condition is sent as it is";
}

TEST(ListingRow, ListingSettingsBeforeTheSettingsFile) {
    struct Case {
        Record item_fields, ls, cfg;
        const char* format;
        const char* duration;
        double vat;
    };
    // The item's fields come first, then its listing settings, then cfg. Days_5 on the item wins
    // over the 7 in AUCTION_7. A VAT that is no number passes the choice on: "n/a" falls through
    // to "9,5", read as 9.5, and if that is no number either the result is 0. An auction carries
    // VAT 0 even where cfg gives 9.
    const Case cases[] = {
        {{}, {}, {}, "Fixed price", "GTC", 0.0},
        {{}, {}, {{"listing_type", "Auction"}, {"auction_duration", "7"}, {"vat_percent", 9}}, "Auction", "7", 0.0},
        {{}, {{"listing_type", "fixedprice"}, {"duration", "30"}, {"vat_percent", "21"}}, {{"listing_type", "auction"}},
         "Fixed price", "30", 21.0},
        {{{"listing_format", "AUCTION_7"}, {"duration", "Days_5"}}, {{"listing_type", "fixedprice"}}, {}, "Auction",
         "Days_5", 0.0},
        {{}, {{"vat_percent", "n/a"}}, {{"vat_percent", "9,5"}}, "Fixed price", "GTC", 9.5},
        {{}, {{"vat_percent", "n/a"}}, {{"vat_percent", "none"}}, "Fixed price", "GTC", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ls.dump() + " " + c.cfg.dump());
        Record it = Record{{"key", "A"}, {"clean_title", "Lamp"}};
        for (auto f = c.item_fields.begin(); f != c.item_fields.end(); ++f) it[f.key()] = *f;
        PublishInput in = input_with({it}, c.cfg.is_null() ? Record::object() : c.cfg);
        in.items[0].listing_settings = c.ls.is_null() ? Record::object() : c.ls;
        const Record row = one_row(in);
        EXPECT_EQ(row["format"], c.format);
        EXPECT_EQ(row["duration"], c.duration);
        EXPECT_DOUBLE_EQ(row["vat_percent"].get<double>(), c.vat);
    }
    // Policies, location and store category come from the listing settings.
    PublishInput in = input_with({Record{{"key", "A"}, {"clean_title", "Lamp"}, {"shipping_profile", "CSV-SHIP"}}});
    // The item carries a shipping profile of its own, CSV-SHIP, but the row takes S1 from the
    // listing settings. Values are trimmed, as " P1 " shows.
    in.items[0].listing_settings = Record{{"payment_profile", " P1 "}, {"shipping_profile", "S1"}, {"return_profile", "R1"},
                                          {"location", "Utrecht"}, {"postal_code", "3511"}, {"store_category_id", "77"}};
    const Record row = one_row(in);
    EXPECT_EQ(row["payment_profile"], "P1");
    EXPECT_EQ(row["shipping_profile"], "S1");
    EXPECT_EQ(row["store_category_id"], "77");
    EXPECT_EQ(row["postal_code"], "3511");
}

TEST(ListingRow, CategoryOfTheRow) {
    // This profile has both forms: a map of categories by site and the single ebay_category_id
    // belonging to its own site. The second profile has only the single form and a blank site.
    const Record profile = Record{{"site", "UK"}, {"category_ids", {{"GB", {{"id", "55"}}}}}, {"ebay_category_id", "66"}};
    const Record old_profile = Record{{"site", ""}, {"ebay_category_id", "88"}};
    struct Case {
        Record item;
        Record profile;
        const char* site;
        const char* category;
    };
    // The order is the item's own category, the profile's entry for the site, then the batch
    // category. For DE the map has no entry, and the single category 66 is not borrowed because
    // that profile is for UK.
    const Case cases[] = {
        {{{"category_id", " 11 "}}, profile, "UK", "11"},
        {Record::object(), profile, "UK", "55"},      // GB entry serves UK
        {Record::object(), profile, "DE", "261186"},  // the profile knows no DE category
        {Record::object(), old_profile, "NL", "88"},  // the older single category of its own site
        {Record::object(), Record::object(), "NL", "261186"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        EXPECT_EQ(row_category({c.item, c.profile, {}}, c.site, "261186"), c.category);
    }
    // What the window must know before the pass: each row's category once, untitled items aside.
    PublishInput in = input_with({Record{{"key", "A"}, {"clean_title", "a"}, {"category_id", "11"}},
                                  Record{{"key", "B"}, {"clean_title", "b"}},
                                  Record{{"key", "C"}, {"clean_title", ""}, {"category_id", "33"}},
                                  Record{{"key", "D"}, {"clean_title", "d"}, {"category_id", "11"}}});
    // Categories come in the order first met: 11 from the first item, then the fallback for the
    // second. 33 is left out with its untitled item, and the second 11 is not repeated.
    EXPECT_EQ(needed_categories(in), (QStringList{"11", "261186"}));
}

// The row carries every picture the item holds, in the order the preview
// strip shows them: staged photos by their hosted address, other files sent
// now, web addresses as they are.
TEST(ListingRow, EveryPictureTheItemHoldsGoesInItsOrder) {
    test::TempSettings settings;  // the picture cache lives in the settings folder
    test::PhotoTree photos;
    const QString own = photos.picture("own.jpg");
    const QString staged = photos.picture("staged.jpg");
    const QString text = photos.text_file("b.jpg");
    // A listing picture downloaded into the picture cache after staging.
    const std::string u1 = "https://i.ebayimg.test/l/1.jpg", u2 = "https://i.ebayimg.test/l/2.jpg";
    const QString copy1 = photos.picture("c1.jpg");
    // Placing a file at the cache path of u1 makes it look like that address was downloaded,
    // without any network access.
    ASSERT_TRUE(QFile::copy(copy1, _url_cache_path(QString::fromStdString(u1))));
    const std::string cache1 = _url_cache_path(QString::fromStdString(u1)).toStdString();
    HostedPictures hosted;
    hosted.remember(HostedPictures::fingerprint(staged), "https://hosted/staged");
    // Stands in for the server: the address is derived from the file name, so the expected list
    // shows which file was sent to which place.
    const auto up = [](const QString& path) { return "https://hosted/" + QFileInfo(path).fileName(); };

    struct Case {
        const char* name;
        Record item;
        QStringList pictures;
        QStringList sent;
    };
    // A cached file and its address are one picture. In the third case cache1 takes the place of
    // u1 and u1 is not added again, while u2, which has no file yet, goes as an address. Blanks
    // and the text file take no place in the result.
    const Case cases[] = {
        {"a photo and a web address in images",
         {{"key", "A"}, {"images", {staged.toStdString(), "https://web/x.jpg"}}},
         {"https://hosted/staged", "https://web/x.jpg"},
         {}},
        {"an online listing with the seller's photo added before its pictures downloaded",
         {{"key", "B"}, {"images", {own.toStdString()}}, {"images_url", {u1, u2}}},
         {"https://hosted/own.jpg", QString::fromStdString(u1), QString::fromStdString(u2)},
         {own}},
        {"the same once one picture downloaded: the file goes up in its place",
         {{"key", "C"}, {"images", {staged.toStdString(), cache1}}, {"images_url", {u1, u2}}},
         {"https://hosted/staged", up(QString::fromStdString(cache1)), QString::fromStdString(u2)},
         {QString::fromStdString(cache1)}},
        {"the listing's pictures come after the photos whatever was staged",
         {{"key", "D"}, {"images", {"", "http://web/y.jpg", text.toStdString(), staged.toStdString()}},
          {"images_url", {u2}}},
         {"http://web/y.jpg", "https://hosted/staged", QString::fromStdString(u2)},
         {}},
        {"repeats go once", {{"key", "E"}, {"images", {"https://web/x.jpg"}}, {"images_url", {"https://web/x.jpg"}}},
         {"https://web/x.jpg"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList sent, skipped;
        HostedPictures uploaded;
        const PictureUploader upload = [&](const QString& path) {
            sent << path;
            return up(path);
        };
        // The hosted list is only read; what this call sends is collected in uploaded, which
        // starts empty for each case.
        EXPECT_EQ(row_pictures(c.item, hosted, upload, &skipped, &uploaded), c.pictures);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(uploaded.size(), c.sent.size()) << "every upload is remembered";
        // What went up now is found again without another upload.
        sent.clear();
        // The same uploaded list is passed in again, so its entries must be looked up before the
        // uploader is called. The list of skipped files may be null when the caller does not want
        // it.
        EXPECT_EQ(row_pictures(c.item, hosted, upload, nullptr, &uploaded), c.pictures);
        EXPECT_TRUE(sent.isEmpty());
    }

    // Entries that are no picture are named once; at most 24 pictures go.
    Record urls = Record::array();
    // Thirty entries hold 27 different addresses, since 27, 28 and 29 repeat 0, 1 and 2. More than
    // 24 remain after repeats are removed, so the limit decides where the list ends: at 23.jpg.
    for (int i = 0; i < 30; ++i) urls.push_back("https://i.test/" + std::to_string(i % 27) + ".jpg");
    QStringList skipped;
    const Record many{{"key", "F"}, {"images", {text.toStdString()}}, {"images_url", urls}};
    const QStringList online = row_pictures(many, hosted, up, &skipped);
    ASSERT_EQ(online.size(), 24);
    EXPECT_EQ(online.first(), "https://i.test/0.jpg");
    EXPECT_EQ(online.last(), "https://i.test/23.jpg");
    // The second call gets the same skipped list, and the text file must still be in it only once.
    row_pictures(many, hosted, up, &skipped);
    EXPECT_EQ(skipped, QStringList{text});
}

TEST(ListingRow, DescriptionTextAndTemplate) {
    const Record profile_on = Record{{"description_enabled", true}, {"description_html", "From profile"}};
    const Record profile_off = Record{{"description_enabled", false}, {"description_html", "From profile"}};
    struct Case {
        Record item, profile, ls, cfg;
        const char* html;
    };
    // The item's own text wins over the profile's and is trimmed. The profile's text counts only
    // while it is enabled; otherwise the placeholder is filled with nothing. {{image2}} also
    // becomes empty because just one picture is passed, and beschrijving is accepted as another
    // name for the description.
    const Case cases[] = {
        {{{"description_override", " Own "}}, profile_on, {{"description_html", "[{{description}}]"}}, {}, "[Own]"},
        {{}, profile_on, {}, {{"description_html", "<{{ beschrijving }}>"}}, "<From profile>"},
        {{}, profile_off, {}, {{"description_html", "<{{description}}>{{image2}}"}}, "<>"},
        {{}, {}, {{"description_html", "{{image1}}"}}, {},
         "<img src=\"https://p/1\" alt=\"Listing image 1\" style=\"max-width:100%;height:auto;\" />"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(row_description(c.item, c.profile, c.ls, c.cfg, "Lamp", {"https://p/1"}), c.html);
    }
    // The built-in template heads the description with the title.
    EXPECT_TRUE(row_description({}, {}, {}, {}, "Lamp", {}).startsWith("<h1 style=\"color:#0F6D80;margin:0 0 12px 0;\">Lamp</h1>"));
}

TEST(PublishChecks, CategoriesBeforeStaging) {
    Record items = Record::array();
    // The double space in each title must come out as one in the message. Six items are named at
    // most; the seventh, untitled below, shows only as the dots.
    for (int i = 1; i <= 7; ++i) items.push_back({{"key", "K" + std::to_string(i)}, {"clean_title", "Item  " + std::to_string(i)}});
    items[6]["clean_title"] = "";
    const QString missing = single_items_category_warning(items, "DE");
    EXPECT_EQ(missing, "Cannot publish to eBay DE yet.\n\nThese items have no category for this site:\n"
                       "- Item 1\n- Item 2\n- Item 3\n- Item 4\n- Item 5\n- Item 6\n...\n\n"
                       "Set a DE category per row (or via linked profile) first.");

    // Untitled items are named by their key. Against UK only A is wrong: B is linked to a profile,
    // gb counts as UK, and D does not say which site its category came from. Against NL the same
    // list leaves only C.
    const Record wrong = Record::array({{{"key", "A"}, {"category_id", "1"}, {"category_site", "NL"}},
                                        {{"key", "B"}, {"category_id", "1"}, {"category_site", "NL"}, {"profile_id", "p"}},
                                        {{"key", "C"}, {"category_id", "1"}, {"category_site", "gb"}},
                                        {{"key", "D"}, {"category_id", "1"}}});
    EXPECT_EQ(single_items_category_warning(wrong, "UK"),
              "Some categories are from a different site than eBay UK.\n\nPlease reselect categories for this site:\n- A");
    EXPECT_EQ(single_items_category_warning(wrong, "NL"),
              "Some categories are from a different site than eBay NL.\n\nPlease reselect categories for this site:\n- C");
    EXPECT_EQ(collections_category_warning(" ", "FR"),
              "No category set for eBay FR.\n\nGo to Profiles / Folder Settings and set a category for FR first.");
    EXPECT_EQ(collections_category_warning("12", "FR"), "");

    // A pipeline that found no pictures does not end the publish; the three outcomes below do.
    EXPECT_TRUE(goes_on_after_pipeline(logic::PipelineOutcome::Done));
    EXPECT_TRUE(goes_on_after_pipeline(logic::PipelineOutcome::NoPictures));
    for (auto stop : {logic::PipelineOutcome::Stopped, logic::PipelineOutcome::NotSignedIn, logic::PipelineOutcome::Failed})
        EXPECT_FALSE(goes_on_after_pipeline(stop));
}

TEST(PublishChecks, CurrencyOfTheBatch) {
    struct Case {
        Record cfg;
        const char* site;
        const char* currency;
    };
    // A currency in the settings wins over the site's own and is trimmed and put in capitals. A
    // site that is not known falls back to EUR.
    const Case cases[] = {
        {Record::object(), "DE", "EUR"}, {Record::object(), "GB", "GBP"}, {Record::object(), "PL", "PLN"},
        {Record::object(), "XX", "EUR"}, {{{"currency", " usd "}}, "NL", "USD"},
    };
    for (const auto& c : cases) EXPECT_EQ(batch_currency(c.cfg, c.site), c.currency) << c.site;
}

// The base class supplies server(), whose faults, journal and received drafts the tests below set
// and read.
class PublishWorker : public test::ServerTest {};

TEST_F(PublishWorker, RowsGoToTheServerAsOneBatch) {
    server().sign_in("seller_one");
    test::PhotoTree photos;
    const QString local = test::tagged_picture(photos.path("lamp.jpg"), "lamp");
    // One item with a local photo, one with only a web address, and one without a title. The last
    // gets no row, hence two rows from three items.
    PublishInput in = input_with({Record{{"key", "Lamp"}, {"clean_title", "Lamp"}, {"images", {local.toStdString()}},
                                         {"price", "12,50"}},
                                  Record{{"key", "123456"}, {"clean_title", "Online vase"}, {"source", "ebay"},
                                         {"images_url", {"https://i.test/v1.jpg"}}, {"price", 9.95}},
                                  Record{{"key", "Gone"}, {"clean_title", ""}}});
    const api::ServerConfig scfg = api::ServerConfig::from_config();
    const PublishOutcome out = run_publish_worker(in, scfg);
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    EXPECT_EQ(out.rows, 2);

    const Record checks = server().control("GET", "/__stub/drafts/checks");
    EXPECT_EQ(checks["findings"], Record::array()) << checks["findings"].dump(1);
    const Record& rows = checks["rows"];
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0]["picture_urls"].size(), 1u);
    // rfind with position 0 tests for a prefix: the local photo must have been exchanged for an
    // address on the server, whereas the web address of the second row goes unchanged.
    EXPECT_EQ(rows[0]["picture_urls"][0].get<std::string>().rfind(server().base_url() + "/pics/", 0), 0u);
    EXPECT_EQ(rows[1]["picture_urls"], Record::array({"https://i.test/v1.jpg"}));
    const Record last = server().drafts().back()["body"];
    EXPECT_EQ(last["site"], "NL");
    EXPECT_EQ(last["currency"], "EUR");
}

// A failed draft upload keeps the built batch; sending it again posts the
// same rows and no picture.
TEST_F(PublishWorker, AFailedDraftUploadIsSentAgainWithoutItsPictures) {
    server().sign_in("seller_one");
    // The draft is refused only after the pictures have gone up, which is the state the second
    // send has to start from. That send succeeds without further setup, so the fault does not last
    // beyond the first pass.
    server().fault("/web/draft/upload", "500");
    test::PhotoTree photos;
    const QString a = photos.picture("a.jpg");
    const QString b = photos.picture("b.png");
    PublishInput in = input_with({Record{{"key", "Lamp"}, {"clean_title", "Lamp"}, {"images", {a.toStdString(), b.toStdString()}}},
                                  Record{{"key", "Vase"}, {"clean_title", "Vase"}, {"images_url", {"https://i.test/v.jpg"}}}});
    const QString earlier = photos.picture("earlier.jpg");
    in.items[1].item["images"] = {earlier.toStdString()};
    // This photo is already known, so the pass uses its address and sends only a and b: two
    // uploads, not three.
    in.hosted.remember(HostedPictures::fingerprint(earlier), "https://hosted/earlier.jpg");
    const api::ServerConfig scfg = api::ServerConfig::from_config();
    PublishOutcome out = run_publish_worker(in, scfg);
    ASSERT_FALSE(out.ok);
    ASSERT_TRUE(out.upload_failed());
    EXPECT_EQ(server().journal_for("/media/eps_upload").size(), 2u);
    EXPECT_TRUE(server().drafts().empty());
    // The outcome lists just the photos sent in this pass. The earlier one, which came in with the
    // input, is not repeated there.
    ASSERT_EQ(out.hosted.size(), 2) << "the two photos the pass sent";
    EXPECT_FALSE(out.hosted.find(HostedPictures::fingerprint(a)).isEmpty());
    EXPECT_FALSE(out.hosted.find(HostedPictures::fingerprint(b)).isEmpty());
    EXPECT_EQ(out.batch["rows"][1]["picture_urls"], Record::array({"https://hosted/earlier.jpg", "https://i.test/v.jpg"}))
        << "the listing's address not downloaded follows the photo hosted before";

    // The outcome is handed over and replaced by the new one. Its batch already holds the picture
    // addresses, so posting needs neither the input nor the photo files.
    out = post_built_batch(std::move(out), scfg);
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    EXPECT_EQ(server().journal_for("/media/eps_upload").size(), 2u) << "no picture is sent twice";
    ASSERT_EQ(server().drafts().size(), 1u);
    const Record rows = server().drafts().back()["body"]["rows"];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["picture_urls"].size(), 2u);

    // A failure before the rows were built has no batch to send again.
    PublishInput bad = input_with({Record{{"key", "X"}, {"clean_title", "X"}, {"price", -1}}});
    const PublishOutcome refused = run_publish_worker(bad, scfg);
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.upload_failed());
}

TEST_F(PublishWorker, RefusedPictureUploadPostsNothing) {
    server().sign_in("seller_one");
    // A refused picture stops the whole pass: the row is not sent without its photo, and the
    // server receives no draft.
    server().fault("/media/eps_upload", "429");
    test::PhotoTree photos;
    const QString local = photos.picture("lamp.jpg");
    PublishInput in = input_with({Record{{"key", "Lamp"}, {"clean_title", "Lamp"}, {"images", {local.toStdString()}}}});
    const PublishOutcome out = run_publish_worker(in, api::ServerConfig::from_config());
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.error.startsWith("EPS image upload limit reached")) << out.error.toStdString();
    // The text for the user puts its heading on a line of its own and keeps the error's wording
    // below it.
    EXPECT_TRUE(failed_to_build_drafts_text(out.error).startsWith("Failed to build drafts:\nEPS image"));
    EXPECT_TRUE(server().drafts().empty());
}

}  // namespace
}  // namespace qv::publish
