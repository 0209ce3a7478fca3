/*
 * Checks how picture groups, settings and uploaded picture addresses become listing rows, with a
 * test server answering the aspect requests. A test writes its settings first, then reads
 * ServerConfig from them and calls build_listing_rows, which looks up aspects for mapped
 * categories. Usable answers stay in ASPECT_CACHE, which outlives a single test, so it is emptied
 * before each Rows test. The remaining tests cover the helpers for escaping, schedule parsing and
 * choosing the site.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include "base/site_code.h"
#include "classic/rows_builder.h"
#include "classic/schedule.h"
#include "support/pipeline_fixtures.h"
#include "support/fixtures.h"

using namespace qv;
using qv::test::PhotoTree;

namespace {

// Beside this file; QV_WRITE_GOLDEN=1 writes it anew from the current rows.
const QString kGolden = qv::test::source_path("tests/core/classic/golden_rows.json");

// The small fixture: two items in a mapped folder of the head folder, one in
// an unmapped folder.
struct RowsFixture {
    PhotoTree tree;
    logic::PhotoGroups groups;
    // Maps a local picture path to its uploaded address; a path without an entry stands for a
    // failed upload.
    std::map<QString, QString> addresses;

    explicit RowsFixture(test::TempSettings& settings, const std::string& base_url, const char* listing_type) {
        tree.picture("head/Home/Vases/Vase [NL+VE3] 995x2.1295.jpg");
        tree.picture("head/Home/Vases/Vase [NL+VE3] 995x2.1295a.jpg");
        tree.picture("head/Home/Vases/Tom & Jerry [VE3] 1250.jpg");
        tree.picture("head/Home/Lamps/Lamp 2.png");
        // These settings must be written before a test calls ServerConfig::from_config. The $1 and
        // the backslash in the folder description are marks that a pattern replacement could read
        // as commands, so the golden rows pin down what becomes of them.
        settings.write_config(Record{
            {"server", {{"base_url", base_url}, {"timeout_seconds", 10}}},
            {"category_head_folder", tree.path("head").toStdString()},
            {"title_coding_enabled", true},
            {"site", "NL"},
            {"listing_type", listing_type},
            {"auction_duration", "GTC"},
            {"vat_percent", 21},
            {"quantity_value", 3},
            {"condition_code", "1000-New"},
            {"condition_description", ""},
            {"payment_profile", "P-1"},
            {"shipping_profile", "S-1"},
            {"return_profile", "R-1"},
            {"location", "Utrecht"},
            {"postal_code", "3511 AA"},
            {"schedule", {{"start_datetime", "2030-05-01 10:00"}, {"interval_minutes", 15}}},
            {"description_html", "<h1>{{title}}</h1>{{description}}{{image1}}{{ Picture }}"},
            {"code_mappings",
             {{{"code", "VE3"}, {"text", "Delft"}, {"position", "before"}},
              {{"code", "NL"}, {"text", "Holland"}, {"position", "after"}}}},
            {"folder_category_mappings",
             {{{"folder", "Home/Vases"},
               {"ebay_category_id", "100101"},
               {"store_category_id", " 77 "},
               {"title_text", "Vintage"},
               {"position", "before"},
               {"map_aspect_values", {{"Merk", "Zara"}, {"Gewicht", "1 kg"}}},
               {"map_value_codes", {{"Kleur", {{"VE3", "Black & White"}}}}},
               {"description_enabled", true},
               {"description_html", "<p>Made in $1 \\ Delft</p>"}}}},
        });
        // The groups come out as Lamp 2, Tom & Jerry and Vase, since Home/Lamps is walked before
        // Home/Vases. The tests rely on this order when they index the rows. Both vase pictures
        // share one group because the letter after 1295 is dropped.
        groups = logic::_collect_items(tree.path("head"), true);
        for (const auto& g : groups) {
            for (const QString& p : g.paths) {
                // The second picture of the vase failed to upload.
                if (!p.endsWith("1295a.jpg")) addresses[p] = "https://i.test/" + QFileInfo(p).fileName();
            }
        }
    }
};

// Gives a value that is not an array when the file cannot be opened or parsed, since the last
// argument turns off parse exceptions. The caller has to test is_array before it uses the result.
Record read_golden() {
    QFile f(kGolden);
    if (!f.open(QIODevice::ReadOnly)) return Record();
    return Record::parse(f.readAll().toStdString(), nullptr, false);
}

}  // namespace

class Rows : public test::ServerTest {
protected:
    void SetUp() override {
        test::ServerTest::SetUp();
        // An aspect list left by an earlier test would be used without a request, and the checks
        // on the server's journal would then count too few.
        logic::ASPECT_CACHE().clear();
    }
};

TEST_F(Rows, FixedPriceRowsMatchTheGoldenFile) {
    RowsFixture fx(settings, server().base_url(), "fixedprice");
    ASSERT_EQ(fx.groups.size(), 3u);
    const api::ServerConfig scfg = api::ServerConfig::from_config();
    Record rows = logic::build_listing_rows(fx.groups, "NL", scfg, fx.addresses);

    // The time zone is the machine's; everything else is fixed.
    for (auto& row : rows) {
        EXPECT_EQ(row["timezone"], QString::fromLatin1(QTimeZone::systemTimeZoneId()).toStdString());
        row["timezone"] = "<local>";
    }
    // Writing happens before the file is read back, so in this mode the rows are compared with
    // themselves; a run without the variable is what checks them.
    if (qEnvironmentVariableIsSet("QV_WRITE_GOLDEN")) {
        QFile f(kGolden);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QByteArray::fromStdString(rows.dump(2) + "\n"));
    }
    const Record golden = read_golden();
    ASSERT_TRUE(golden.is_array()) << "missing " << kGolden.toStdString();
    ASSERT_EQ(rows.size(), golden.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // Key for key and in order.
        std::vector<std::string> got_keys, want_keys;
        for (const auto& [k, v] : rows[i].items()) got_keys.push_back(k);
        for (const auto& [k, v] : golden[i].items()) want_keys.push_back(k);
        EXPECT_EQ(got_keys, want_keys);
        EXPECT_EQ(rows[i].dump(2), golden[i].dump(2));
    }

    // Aspects were asked once for the mapped category, on the upload site.
    const Record asked = server().journal_for("/taxonomy/aspects");
    // Two items use the mapped folder yet share one request, and the lamp's folder has no category
    // to ask for.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["query"].value("category_id", ""), "100101");
    EXPECT_EQ(asked[0]["query"].value("site", ""), "NL");
    logic::build_listing_rows(fx.groups, "NL", scfg, fx.addresses);
    EXPECT_EQ(server().journal_for("/taxonomy/aspects").size(), 1u);
}

TEST_F(Rows, AuctionRowsTakeTheIntervalAndBothPrices) {
    RowsFixture fx(settings, server().base_url(), "Auction");
    const Record rows =
        logic::build_listing_rows(fx.groups, "DE", api::ServerConfig::from_config(), fx.addresses);
    ASSERT_EQ(rows.size(), 3u);
    struct Want {
        const char* schedule;
        Record price, bin;
    };
    // Start times rise by the 15 minute interval per row. The digits in the name are cents: 1250
    // gives 12.5 as the price alone, while 995x2.1295 gives 9.95 as the price and 12.95 as buy it
    // now. A null means the row holds no value, which differs from a price of zero.
    const Want want[] = {
        {"2030-05-01T10:00", nullptr, nullptr},  // Lamp 2: no price
        {"2030-05-01T10:15", 12.5, nullptr},
        {"2030-05-01T10:30", 9.95, 12.95},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]["format"], "Auction");
        // An auction row has quantity 1 although quantity_value is 3 in the settings.
        EXPECT_EQ(rows[i]["quantity"], 1);
        EXPECT_EQ(rows[i]["schedule_time"], want[i].schedule);
        EXPECT_EQ(rows[i]["price"], want[i].price);
        EXPECT_EQ(rows[i]["buy_it_now_price"], want[i].bin);
    }
    // Aspects follow the upload site, the row's site_code the settings.
    EXPECT_EQ(server().journal_for("/taxonomy/aspects")[0]["query"].value("site", ""), "DE");
    EXPECT_EQ(rows[2]["site_code"], "NL");
}

TEST_F(Rows, DefaultsWhenTheSettingsSayNothing) {
    PhotoTree t;
    t.picture("f/Mug.jpg");
    // Text in place of a number falls back to 0 for the VAT and 1 for the quantity. A condition
    // without a number in front is kept whole, and a blank description template gives way to a
    // built-in one.
    settings.write_config(Record{{"server", {{"base_url", server().base_url()}}}, {"vat_percent", "abc"},
                                 {"quantity_value", "many"}, {"condition_code", "New"},
                                 {"description_html", " "}});
    const logic::PhotoGroups groups = logic::_collect_items(t.path("f"), false);
    const QDateTime before = QDateTime::currentDateTime();
    const Record rows = logic::build_listing_rows(groups, "NL", api::ServerConfig::from_config(), {});
    ASSERT_EQ(rows.size(), 1u);
    const Record& r = rows[0];
    EXPECT_EQ(r["format"], "Fixed price");
    EXPECT_EQ(r["duration"], "GTC");
    EXPECT_EQ(r["quantity"], 1);
    EXPECT_EQ(r["vat_percent"], 0.0);
    EXPECT_EQ(r["condition_id"], "New");
    EXPECT_EQ(r["picture_urls"], Record::array());
    EXPECT_EQ(r["picture_urls_str"], "");
    EXPECT_EQ(r["_first_image_basename"], "Mug.jpg");
    EXPECT_EQ(r["custom_label"], "");
    EXPECT_EQ(r["category_id"], "");
    EXPECT_EQ(r["description_html"],
              "<h1 style=\"color:#0F6D80;margin:0 0 12px 0;\">Mug</h1>"
              "<h2 style=\"color:#0F6D80;margin:16px 0 8px 0;\">Pictures</h2>");
    // Now, seconds dropped, plus 30 minutes.
    QDateTime expected = before;
    expected.setTime(QTime(before.time().hour(), before.time().minute()));
    expected = expected.addSecs(1800);
    const QString got = QString::fromStdString(r["schedule_time"].get<std::string>());
    // The minute can turn between taking the time and building the row, so one minute more is
    // accepted. A start at 14:07:42 gives 14:37, or 14:38 when that happens.
    EXPECT_TRUE(got == expected.toString("yyyy-MM-ddTHH:mm") || got == expected.addSecs(60).toString("yyyy-MM-ddTHH:mm"))
        << got.toStdString();
    EXPECT_TRUE(server().journal_for("/taxonomy/aspects").empty());
}

TEST_F(Rows, FailedAspectRequestKeepsTheDerivedSpecifics) {
    RowsFixture fx(settings, server().base_url(), "fixedprice");
    server().fault("/taxonomy/aspects", "500", -1);
    const Record rows = logic::build_listing_rows(fx.groups, "NL", api::ServerConfig::from_config(), fx.addresses);
    // Row 1 is Tom & Jerry. Merk and Gewicht come from the fixed values of its folder, and Kleur
    // from the code VE3 in its name, so none of them needs the server's list.
    EXPECT_EQ(rows[1]["aspects"], (Record{{"C:Merk", "Zara"}, {"C:Gewicht", "1 kg"}, {"C:Kleur", "Black & White"}}));
    // The plain ampersand stays in aspects, while item_specifics holds the escaped one.
    EXPECT_EQ(rows[1]["item_specifics"]["C:Kleur"], "Black &amp; White");
    EXPECT_TRUE(logic::ASPECT_CACHE().empty());
}

TEST(AmpersandEscape, OnlyBareAmpersands) {
    // What looks like a reference is left alone, by shape and not by meaning, so &x; stays. &#12a;
    // has a letter among decimal digits and no x in front, so its ampersand is escaped. In R&D&
    // both ampersands are bare, the last one with nothing after it.
    const std::pair<const char*, const char*> cases[] = {
        {"Tom & Jerry", "Tom &amp; Jerry"},
        {"A&amp;B", "A&amp;B"},
        {"&#233;t&#xE9;", "&#233;t&#xE9;"},
        {"R&D&", "R&amp;D&amp;"},
        {"&nbsp; & &x;", "&nbsp; &amp; &x;"},
        {"&#12a;", "&amp;#12a;"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(logic::_xml_escape_amp(QString::fromUtf8(in)).toStdString(), out);
    }
    // A value that is not text passes through unchanged, so a number keeps its type.
    EXPECT_EQ(logic::_xml_escape_amp(Record(3)), Record(3));
    EXPECT_EQ(logic::_xml_escape_amp(Record("a&b")), Record("a&amp;b"));
}

TEST(ScheduleText, LocalForms) {
    // A day-first date is refused rather than guessed at. The result is printed to the minute, so
    // seconds in the input do not show.
    const std::pair<const char*, const char*> cases[] = {
        {"2030-05-01T10:00", "2030-05-01T10:00"},
        {"2030-05-01 10:00", "2030-05-01T10:00"},
        {"2030-05-01T10:00:59", "2030-05-01T10:00"},
        {"2030-05-01 10:00:05", "2030-05-01T10:00"},
        {"01-05-2030 10:00", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        const auto dt = logic::_parse_schedule_start(in);
        EXPECT_EQ(dt ? dt->toString("yyyy-MM-ddTHH:mm").toStdString() : std::string(), out);
    }
}

TEST(SiteRule, FirstOfActionSettingsEbayAndSite) {
    // A site under action_settings or ebay wins over the top-level one, and NL is the last resort.
    // The result is trimmed and in capitals, so " uk " gives UK.
    EXPECT_EQ(qv::settings_site(Record{{"action_settings", {{"site", "de"}}}, {"site", "NL"}}), "DE");
    EXPECT_EQ(qv::settings_site(Record{{"ebay", {{"site", " uk "}}}, {"site", "NL"}}), "UK");
    EXPECT_EQ(qv::settings_site(Record{{"site", "ch"}}), "CH");
    EXPECT_EQ(qv::settings_site(Record::object()), "NL");
}

TEST_F(Rows, AspectRecordsFromEveryAnswerShape) {
    // The server may send the list itself or under "aspects", with any of the
    // name, constraint and value spellings the marketplace has used.
    const Record list = Record::array({
        Record{{"name", "kleur"}, {"required", true}, {"aspectValues", Record::array()},
               {"values", {"Rood", "blauw", "Rood", ""}}},
        Record{{"localizedAspectName", "Merk"}, {"aspectName", "Brand"},
               {"aspectConstraint", {{"aspectRequired", false}}},
               {"aspectValues", {{{"localizedValue", "Zara"}}, {{"value", "acme"}}, {{"text", "Bosch"}}, {{"x", 1}}}}},
        Record{{"aspectName", "Afmeting"}, {"aspectConstraint", {{"aspectRequired", true}}}},
        Record{{"name", ""}},
    });
    struct Case {
        const char* name;
        Record body;
    };
    const Case cases[] = {{"a bare list", list}, {"under aspects", Record{{"aspects", list}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases ask for the same site and category, so without this the second would be
        // answered from the cache and its body never read.
        logic::ASPECT_CACHE().clear();
        server().fault("/taxonomy/aspects", "status", 1, Record{{"status", 200}, {"body", c.body.dump()},
                                                                {"content_type", "application/json"}});
        const logic::AspectList got = logic::_fetch_taxonomy_aspects(api::ServerConfig::from_config(), "NL", "9");
        // Four records go in and three come out, as the one with an empty name is dropped. Names
        // and values are sorted without regard to case: kleur stands before Merk and blauw before
        // Rood, where a plain comparison would put capitals first. Repeated and empty values go,
        // and so does the entry with only x, which has none of the value keys.
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].name, "Afmeting");
        EXPECT_TRUE(got[0].required);
        EXPECT_TRUE(got[0].values.isEmpty());
        EXPECT_EQ(got[1].name, "kleur");
        EXPECT_TRUE(got[1].required);
        EXPECT_EQ(got[1].values, QStringList({"blauw", "Rood"}));
        EXPECT_EQ(got[2].name, "Merk");
        EXPECT_FALSE(got[2].required);
        EXPECT_EQ(got[2].values, QStringList({"acme", "Bosch", "Zara"}));
        EXPECT_EQ(logic::ASPECT_CACHE().count("NL:9"), 1u);
    }
}

// Only an answer that holds an aspect list is remembered; an odd one is
// treated like a failed request, so the next batch asks again.
TEST_F(Rows, OnlyAnAnswerWithAnAspectListIsCached) {
    struct Case {
        const char* name;
        const char* body;
        bool cached;
    };
    // The flag depends on whether a list is there, not on its length: an empty list is a valid
    // answer and is kept.
    const Case cases[] = {
        {"object without aspects", R"({"detail": "busy"})", false},
        {"aspects that is no list", R"({"aspects": {"Kleur": {}}})", false},
        {"aspects null", R"({"aspects": null})", false},
        {"a text", R"("ok")", false},
        {"null", "null", false},
        {"an empty list under aspects", R"({"aspects": []})", true},
        {"an empty list", "[]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logic::ASPECT_CACHE().clear();
        server().fault("/taxonomy/aspects", "status", 1,
                       Record{{"status", 200}, {"body", c.body}, {"content_type", "application/json"}});
        // The result is empty for valid and odd answers alike, so only the cache entry tells them
        // apart.
        EXPECT_TRUE(logic::_fetch_taxonomy_aspects(api::ServerConfig::from_config(), "NL", "100101").empty());
        EXPECT_EQ(logic::ASPECT_CACHE().count("NL:100101"), c.cached ? 1u : 0u);
        if (!c.cached) {
            // The next request reaches the server and its list is used.
            EXPECT_FALSE(logic::_fetch_taxonomy_aspects(api::ServerConfig::from_config(), "NL", "100101").empty());
            EXPECT_EQ(logic::ASPECT_CACHE().count("NL:100101"), 1u);
        }
    }
}
