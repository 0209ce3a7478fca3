// The Item Assistant and the Bulk Review read the same text the same way and
// write the same values into the item with their default ticks: each row is
// a note (and an AI answer) and what both must write.

#include <gtest/gtest.h>

#include <optional>

#include "assistant_paths.h"
#include "manager/draft_items.h"
#include "note_records.h"

using namespace qv::ai;
using qv::Record;
using qv::test::aspect;

namespace {

const Record kConditionOptions = Record::array({{{"id", "1000"}, {"label", "New"}},
                                                {{"id", "3000"}, {"label", "Used"}},
                                                {{"id", "7000"}, {"label", "For parts or not working"}}});
constexpr int kThreshold = qv::test::kDefaultThreshold;

Record both_aspects() {
    return Record::array({aspect("Materiaal", {"Leer", "Kunstleer", "Katoen"}), aspect("Kleur", {"Blauw", "Rood", "Zwart"})});
}

Record through_item_assistant(const Record& item, const QString& note) {
    return qv::test::through_item_assistant(item, note, both_aspects(), kConditionOptions, kThreshold);
}

Record through_bulk_review(const Record& item, const QString& note) {
    return qv::test::through_bulk_review(item, note, both_aspects(), kConditionOptions, kThreshold);
}

}  // namespace

TEST(BothAssistants, WriteTheSameValuesForTheSameText) {
    struct Case {
        const char* note;
        Record answer;  // the AI result; null: AI off, the note alone
        std::optional<double> price;
        std::optional<int> qty;
        const char* condition_id;
        Record specifics;
    };
    const Record none = Record::object();
    auto answer = [](const char* note, Record fields) {
        fields["transcript"] = note;
        fields["source_mode"] = "voice";
        return fields;
    };
    const char* spoken = "nieuwprijs 89 euro, ik wil er 25 euro voor hebben";
    const Case cases[] = {
        // Amounts that are no asking price leave the item's 40.
        {"Verzenden kan voor \u20AC 6,95", Record(), 40.0, 1, "", none},
        {"nieuwprijs \u20AC 89,95", Record(), 40.0, 1, "", none},
        {"verzendkosten 4,50 euro", Record(), 40.0, 1, "", none},
        {"shipping \u00A35", Record(), 40.0, 1, "", none},
        {"original price \u20AC89, asking \u20AC25", Record(), 25.0, 1, "", none},
        {"RRP \u00A3120, selling for \u00A340", Record(), 40.0, 1, "", none},
        // The answer's right price is not replaced by the note's other amount;
        // the price the seller states replaces the answer's.
        {spoken, answer(spoken, {{"price_suggestion", "25"}, {"price_confidence", 0.9}}), 25.0, 1, "", none},
        {"prijs 30 euro", answer("prijs 30 euro", {{"price_suggestion", "25"}, {"price_confidence", 0.9}}), 30.0, 1, "",
         none},
        // Numbers as people write them.
        {"prijs \u20AC 1 250", Record(), 1250.0, 1, "", none},
        {"prix 1\u00A0250,00 \u20AC", Record(), 1250.0, 1, "", none},
        {"prijs \u22125 euro", Record(), 40.0, 1, "", none},
        {"prijs \u0661\u0662\u066B\u0665\u0660 euro", Record(), 12.5, 1, "", none},
        {"prijs 0.004 euro", Record(), 40.0, 1, "", none},
        {"aantal 1.000", Record(), 40.0, 1000, "", none},
        {"voorraad 2,5", Record(), 40.0, 1, "", none},
        // Negations.
        {"nothing broken, works fine", Record(), 40.0, 1, "", none},
        {"niks kapot, werkt prima", Record(), 40.0, 1, "", none},
        {"isn\u2019t broken", Record(), 40.0, 1, "", none},
        {"boots well broken in", Record(), 40.0, 1, "", none},
        {"defect-free", Record(), 40.0, 1, "", none},
        {"wasn\u2019t used", Record(), 40.0, 1, "1000", none},
        {"kapot, voor onderdelen", Record(), 40.0, 1, "7000", none},
        {"kunstleer, geen echt leer", Record(), 40.0, 1, "", {{"C:Materiaal", "Kunstleer"}}},
        {"niet van leer", Record(), 40.0, 1, "", none},
        {"geen blauw", Record(), 40.0, 1, "", none},
        {"rood, geen blauw", Record(), 40.0, 1, "", {{"C:Kleur", "Rood"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        Record item = {{"key", "k"}, {"price", 40}, {"qty", 1}, {"category_id", "57988"}};
        if (!c.answer.is_null()) item["ai_result"] = c.answer;
        const QString note = QString::fromUtf8(c.note);
        for (const Record& got : {through_item_assistant(item, note), through_bulk_review(item, note)}) {
            EXPECT_DOUBLE_EQ(got.value("price", 0.0), c.price.value_or(0.0));
            EXPECT_EQ(got.value("qty", 0), c.qty.value_or(0));
            EXPECT_EQ(got.value("condition_id", std::string()), c.condition_id);
            EXPECT_EQ(got.value("specifics", Record::object()), c.specifics);
        }
    }
}

// The value the seller states replaces the answer's in both assistants; the
// answer's value is there to pick, unticked; picked, it is written.
TEST(BothAssistants, ShowTheAnswersOtherValueBesideTheStatementUnticked) {
    const char* note = "prijs 30 euro";
    Record item = {{"key", "k"}, {"price", 40}, {"qty", 1}, {"category_id", "57988"}};
    item["ai_result"] = {{"transcript", note}, {"source_mode", "voice"}, {"price_suggestion", "25"},
                         {"price_confidence", 0.9}};
    const Record aspects = both_aspects();

    const Record facts = _build_merged_facts(item, aspects, "", "");
    const SpecTable table = build_spec_table(item, facts, aspects, {}, "Jassen");
    std::vector<SpecRow> prices;
    for (const SpecRow& r : table.rows)
        if (r.kind == "price") prices.push_back(r);
    ASSERT_EQ(prices.size(), 2u);
    EXPECT_EQ(prices[0].suggestion, "30.00");
    EXPECT_FALSE(prices[0].alternative);
    EXPECT_TRUE(default_tick(prices[0].suggestion, prices[0].accuracy, kThreshold, prices[0].suggestion_only));
    EXPECT_EQ(prices[1].suggestion, "25");
    EXPECT_TRUE(prices[1].alternative);
    EXPECT_FALSE(default_tick(prices[1].suggestion, prices[1].accuracy, 40, prices[1].suggestion_only));
    ApplyInput in;
    in.rows = {{"Price", "price", false, "30.00"}, {"Price", "price", true, "25"}};
    EXPECT_DOUBLE_EQ(apply_item_assistant(item, in).item["price"].get<double>(), 25.0);

    BulkRow row = make_bulk_row(qv::manager::make_draft_item(item), 0, false, {}, {});
    const Record fields = bulk_review_fields(row, merged_bulk_review_facts(item, item["ai_result"], aspects, "", note), aspects);
    store_bulk_review(row, fields, item, 10, "seo", note, "");
    const std::string alt_key = "price::Price::alternative";
    EXPECT_EQ(row.prep_values[alt_key], "25");
    EXPECT_EQ(row.prep_checked[alt_key], false) << "not even at the lowest threshold";
    EXPECT_EQ(row.prep_values["price::Price"], "30.00");
    EXPECT_EQ(row.prep_checked["price::Price"], true);
    EXPECT_EQ(bulk_review_field_count(fields), 5) << "condition, price, quantity and two aspects";
    row.prep_checked[alt_key] = true;
    Record written = item;
    write_reviewed_row(written, apply_snapshot(row), "NL", aspects, kConditionOptions, "seo");
    EXPECT_DOUBLE_EQ(written["price"].get<double>(), 25.0);
}
