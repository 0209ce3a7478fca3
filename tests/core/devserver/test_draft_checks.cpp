// The draft store's checks: what it finds wrong in a row, field by field,
// and where a test reads the findings of the last batch.

#include <gtest/gtest.h>

#include <functional>

#include "draft_checks.h"
#include "server/http_client.h"
#include "server/server_client.h"
#include "support/fixtures.h"

namespace qv::test {
namespace {

using devserver::check_draft_batch;

// The baseline that must give no findings; each case breaks one thing in a copy. Some fields
// depend on each other: picture_urls_str is picture_urls joined with "|", so a case that changes
// the pictures has to change both or it gets a second finding.
Record good_row() {
    return Record{{"title", "Salt &amp; pepper"}, {"description_html", "<p>x</p>"}, {"format", "Fixed price"},
                  {"duration", "GTC"}, {"quantity", 1}, {"vat_percent", 21.0}, {"condition_id", "1000"},
                  {"condition_description", "New"}, {"payment_profile", ""}, {"shipping_profile", ""},
                  {"return_profile", ""}, {"picture_urls", {"https://p/1", "https://p/2"}},
                  {"picture_urls_str", "https://p/1|https://p/2"}, {"analysis_id", ""},
                  {"schedule_time", "2030-05-01T10:00"}, {"timezone", "Europe/Amsterdam"},
                  {"aspects", {{"C:Brand", "Acme"}}}, {"site_code", "NL"}, {"item_specifics", {{"C:Brand", "Acme"}}},
                  {"item_specifics_pairs", {{{"name", "Brand"}, {"value", "Acme"}}}}, {"category_id", "261186"},
                  {"category_display", "261186"}, {"store_category_id", ""}, {"location", ""}, {"postal_code", ""},
                  {"price", 12.5}, {"buy_it_now_price", nullptr}, {"row_schema_version", 2}};
}

// Turns the baseline into a row with variations: price and quantity move to the variations, so
// they are blank on the row itself. The two variations share Colour and differ only in Size. The
// second also shows that quantity 0 and an empty picture list are accepted.
Record good_variation_row() {
    Record row = good_row();
    for (const char* k : {"duration", "timezone", "analysis_id"}) row.erase(k);
    row["price"] = "";
    row["quantity"] = "";
    row["item_id"] = "";
    row["variation_names"] = {"Colour", "Size"};
    row["variation_picture_name"] = "Colour";
    row["variations"] = Record::array(
        {{{"sku", "A"}, {"quantity", 1}, {"start_price", 5.0}, {"specifics", {{"Colour", "Red"}, {"Size", "S"}}},
          {"picture_urls", {"https://p/a"}}},
         {{"sku", "B"}, {"quantity", 0}, {"start_price", 6.0}, {"specifics", {{"Colour", "Red"}, {"Size", "M"}}},
          {"picture_urls", Record::array()}}});
    return row;
}

// Site and currency are valid here, so any finding comes from the row.
Record batch_of(const Record& row) { return Record{{"site", "NL"}, {"currency", "EUR"}, {"rows", {row}}}; }

// Keeps the order and any repeats, so comparing with a list also catches an extra finding or a
// changed order.
std::vector<std::string> fields_found(const Record& body) {
    std::vector<std::string> out;
    for (const Record& f : check_draft_batch(body)) out.push_back(f["field"]);
    return out;
}

TEST(DraftChecks, GoodRowsPass) {
    EXPECT_EQ(check_draft_batch(batch_of(good_row())), Record::array());
    EXPECT_EQ(check_draft_batch(batch_of(good_variation_row())), Record::array());
    // A revision needs both fields: an item_id without revise, or revise without an item_id, is a
    // finding in the next test.
    Record revise = good_row();
    revise["item_id"] = "1234567";
    revise["revise"] = true;
    EXPECT_EQ(check_draft_batch(batch_of(revise)), Record::array());
}

TEST(DraftChecks, EachBrokenFieldIsNamed) {
    struct Case {
        const char* what;
        std::function<void(Record&)> change;
        std::vector<std::string> fields;
    };
    // Each case lists all the findings it expects, so one broken field must not set off others. An
    // empty list marks a change that is allowed: a null price passes, while a price of 0 does not.
    const Case cases[] = {
        {"no title", [](Record& r) { r.erase("title"); }, {"title"}},
        {"long title", [](Record& r) { r["title"] = std::string(81, 'x'); }, {"title"}},
        {"80 letters with accents", [](Record& r) { r["title"] = std::string(40, 'x') + [] {
             std::string s;
             // The letter é takes two bytes in UTF-8, so this title has 80 characters in 120
             // bytes. It passes only if the limit of 80 counts characters.
             for (int i = 0; i < 40; ++i) s += "\xc3\xa9";
             return s;
         }(); }, {}},
        {"quantity as text", [](Record& r) { r["quantity"] = "1"; }, {"quantity"}},
        {"negative quantity", [](Record& r) { r["quantity"] = -1; }, {"quantity"}},
        {"price zero", [](Record& r) { r["price"] = 0; }, {"price"}},
        {"price as text", [](Record& r) { r["price"] = "12,50"; }, {"price"}},
        {"no price", [](Record& r) { r["price"] = nullptr; }, {}},
        {"format", [](Record& r) { r["format"] = "FixedPrice"; }, {"format"}},
        {"category", [](Record& r) { r["category_id"] = "261186 - Books"; }, {"category_id"}},
        {"empty category", [](Record& r) { r["category_id"] = ""; }, {"category_id"}},
        {"schedule", [](Record& r) { r["schedule_time"] = "2030-05-01 10:00"; }, {"schedule_time"}},
        {"picture", [](Record& r) {
             // Both picture fields get the same local path, so they still agree and only the
             // missing web address is reported.
             r["picture_urls"] = {"C:/photos/a.jpg"};
             r["picture_urls_str"] = "C:/photos/a.jpg";
         }, {"picture_urls"}},
        {"pictures joined", [](Record& r) { r["picture_urls_str"] = "https://p/1"; }, {"picture_urls_str"}},
        {"specifics key", [](Record& r) { r["aspects"] = {{"Brand", "Acme"}}; }, {"aspects"}},
        {"specifics value", [](Record& r) { r["item_specifics"] = {{"C:Brand", " "}}; }, {"item_specifics"}},
        {"pairs", [](Record& r) { r["item_specifics_pairs"] = {{{"name", "Brand"}}}; }, {"item_specifics_pairs"}},
        {"vat", [](Record& r) { r["vat_percent"] = "21"; }, {"vat_percent"}},
        {"schema", [](Record& r) { r["row_schema_version"] = 1; }, {"row_schema_version"}},
        {"id without revise", [](Record& r) { r["item_id"] = "1234"; }, {"item_id"}},
        {"revise without id", [](Record& r) { r["revise"] = true; }, {"item_id"}},
        {"revise as text", [](Record& r) {
             r["revise"] = "yes";
             // With an id present, the only thing left to report is that `revise` is not a
             // boolean.
             r["item_id"] = "1234";
         }, {"revise"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh row for each case, so that changes don't add up.
        Record row = good_row();
        c.change(row);
        EXPECT_EQ(fields_found(batch_of(row)), c.fields) << check_draft_batch(batch_of(row)).dump(1);
    }
}

TEST(DraftChecks, VariationRowsAndTheBatch) {
    struct Case {
        const char* what;
        std::function<void(Record&)> change;
        std::vector<std::string> fields;
    };
    // Findings count variations from 1 while the JSON index starts at 0, so a change to
    // ["variations"][1] is reported as variations[2]. A repeat is reported on the later variation.
    // Values are compared without regard to case: Red with "s" repeats Red with "S". "Material"
    // fails because it is not among the row's variation_names.
    const Case cases[] = {
        {"repeated values", [](Record& r) { r["variations"][1]["specifics"]["Size"] = "s"; }, {"variations[2].specifics"}},
        {"repeated sku", [](Record& r) { r["variations"][1]["sku"] = "A"; }, {"variations[2].sku"}},
        {"no price", [](Record& r) { r["variations"][0]["start_price"] = 0; }, {"variations[1].start_price"}},
        {"picture attribute", [](Record& r) { r["variation_picture_name"] = "Material"; }, {"variation_picture_name"}},
        {"no variations", [](Record& r) { r["variations"] = Record::array(); }, {"variations"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Record row = good_variation_row();
        c.change(row);
        EXPECT_EQ(fields_found(batch_of(row)), c.fields) << check_draft_batch(batch_of(row)).dump(1);
    }
    // Here the row is good and the batch itself is wrong: the currency code must be in capitals.
    EXPECT_EQ(fields_found(Record{{"site", "NL"}, {"currency", "eur"}, {"rows", {good_row()}}}),
              std::vector<std::string>{"currency"});
    // An empty list of rows is a finding too, and a bad site doesn't stop the check before it gets
    // there.
    EXPECT_EQ(fields_found(Record{{"site", ""}, {"currency", "EUR"}, {"rows", Record::array()}}),
              (std::vector<std::string>{"site", "rows"}));
    // A row that is not an object becomes a finding instead of an exception, and the good row
    // before it adds none. Rows count from 1, so the second one is row 2.
    const Record found = check_draft_batch(Record{{"site", "NL"}, {"currency", "EUR"}, {"rows", {good_row(), "x"}}});
    // Stops here if the count is wrong, because the next line reads found[0].
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["row"], 2);
}

// Gives the tests that need a running server their own suite; the tests above call
// check_draft_batch directly.
class DraftChecksRoute : public ServerTest {};

TEST_F(DraftChecksRoute, LastBatchWithItsFindingsAndOnTheEditorPage) {
    server().sign_in("seller_one");
    const api::ServerConfig scfg = api::ServerConfig::from_config();
    Record bad = good_row();
    bad["quantity"] = "two";
    // The good batch goes first, so the bad one is the last batch when the route is asked without
    // an id.
    api::upload_web_draft(scfg, batch_of(good_row()));
    const Record answer = api::upload_web_draft(scfg, batch_of(bad));
    // A batch with problems is not refused: the upload still returns an answer, with the findings
    // in it.
    EXPECT_EQ(answer["findings"].size(), 1u);

    const Record last = server().control("GET", "/__stub/drafts/checks");
    EXPECT_EQ(last["rows"].size(), 1u);
    ASSERT_EQ(last["findings"].size(), 1u);
    EXPECT_EQ(last["findings"][0]["field"], "quantity");
    // The first batch was good, so asking for it by id must give no findings even though a later
    // batch had one.
    const std::string first_id = server().drafts()[0]["batch_id"];
    EXPECT_EQ(server().control("GET", "/__stub/drafts/checks?batch=" + first_id)["findings"], Record::array());

    api::HttpClient http;
    const api::HttpResponse page = http.send(api::HttpRequest::get(server().base_url() + "/web/editor?view=rows_v2", {}, 10000));
    // The editor page must show the same finding as text, with the field name in front of the
    // message.
    EXPECT_NE(page.body.find("Problems found"), std::string::npos);
    EXPECT_NE(page.body.find("quantity: must be a whole number"), std::string::npos);
}

}  // namespace
}  // namespace qv::test
