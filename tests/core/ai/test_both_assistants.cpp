// The Item Assistant and the Bulk Review read the same text the same way and
// write the same values into the item with their default ticks: each row is
// a note (and an AI answer) and what both must write.

#include <gtest/gtest.h>

#include <optional>

#include "assistant_paths.h"
#include "ai/fact_merge.h"
#include "manager/aspect_schema.h"
#include "manager/cell_edits.h"
#include "manager/draft_items.h"
#include "manager/profile_engine.h"
#include "profiles/condition_options.h"
#include "support/bucket_write.h"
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

namespace {

// A bucket of one item, edited as the window edits it.
struct OneItemBucket {
    qv::manager::OwnEditFields state;
    qv::manager::CellEdits edits;
    qv::manager::DraftItem item;
    explicit OneItemBucket(qv::manager::Layout layout)
        : edits(state.fields(), layout, hooks()),
          item(qv::manager::make_draft_item(
              {{"key", "k"}, {"source", "local"}, {"clean_title", "k"}, {"qty", 1}, {"images", Record::array()}})) {
        state.bucket.items.append(item, qv::test::bucket_write());
        state.bucket.main_key = "k";
    }
    qv::manager::EditHooks hooks() {
        qv::manager::EditHooks h;
        h.item_of = [this](const QString& key) { return state.bucket.items.find(key); };
        h.condition_options = [](const qv::manager::ItemView&) { return kConditionOptions; };
        return h;
    }
};

// The profile's values as its application leaves them: a title text, a
// condition and a fixed specific, none of them the seller's.
void apply_profile(Record& item, qv::manager::Layout layout) {
    static const Record cfg = Record::parse(R"({"site": "NL", "title_coding_enabled": false,
        "profiles": [{"id": "p", "name": "Vazen", "site": "NL",
                      "category_ids": {"NL": {"id": "100", "name": "Vazen", "path": "Aardewerk > Vazen"}},
                      "map_aspect_values": {"Kleur": "Blauw"}, "title_text": "Vintage", "title_mode": "before",
                      "condition_code": "1000", "condition_label": "New"}]})");
    static const qv::logic::ConditionIndex options(qv::logic::condition_options_from_records(kConditionOptions));
    static const qv::manager::PreparedAspects aspects(both_aspects());
    qv::manager::ApplyContext ctx;
    ctx.cfg = &cfg;
    ctx.site = "NL";
    ctx.single_mode = layout == qv::manager::Layout::SingleItems;
    ctx.translation_aspects = [] { return std::optional<Record>(both_aspects()); };
    ctx.row_aspects = [](const QString&) { return &aspects; };
    ctx.condition_options = [](const Record&) { return &options; };
    qv::manager::apply_profile_rule(item, cfg["profiles"][0], ctx);
}

}  // namespace

// Each field an assistant's Apply writes, over nothing, over the profile's
// value and over the seller's typed one, in every layout, from both
// assistants: the Apply is one step; Ctrl+Z gives back the item exactly as
// it was (every field, absence and place included), Ctrl+Y the applied item.
TEST(BothAssistants, ApplyIsOneStepThatUndoGivesBackExactly) {
    using qv::manager::Layout;
    struct Field {
        const char* name;
        const char* column;  // what the seller types it in ("" where nothing is typed)
        const char* typed;
    };
    const Field fields[] = {{"title", "title", "Mijn vaas"},   {"price", "price", "20"},
                            {"quantity", "qty", "3"},          {"condition", "condition", "For parts or not working"},
                            {"specific", "C:Kleur", "Zwart"}, {"description", "", ""},
                            {"category", "", ""}};
    const char* const priors[] = {"nothing", "the profile's", "typed"};
    for (const Layout layout : {Layout::SingleItems, Layout::Collections, Layout::Variation}) {
        for (const Field& f : fields) {
            for (const char* prior : priors) {
                for (const bool bulk : {false, true}) {
                    const std::string field = f.name;
                    if (field == "category" && !bulk) continue;  // the Item Assistant sets it in its block, not by Apply
                    SCOPED_TRACE(testing::Message() << "layout " << int(layout) << ", " << f.name << " over " << prior
                                                    << (bulk ? ", Bulk Review" : ", Item Assistant"));
                    OneItemBucket b(layout);
                    Record& item = *b.item;
                    if (std::string(prior) == "the profile's") apply_profile(item, layout);
                    const Record untyped = item;
                    const Record parent_untyped = b.state.parent_specifics;
                    if (std::string(prior) == "typed") {
                        if (*f.column) b.edits.commit("k", f.column, f.typed, {});
                        else if (field == "description") item["description_override"] = "Eigen tekst";
                        else item["category_id"] = "300";
                    }
                    const Record before = item;
                    const size_t steps = b.state.steps.undo().size();

                    std::function<void(Record&)> write;
                    if (!bulk) {
                        ApplyInput in;
                        in.aspects = both_aspects();
                        in.condition_options = kConditionOptions;
                        if (field == "title") in.rows.push_back({"Title", "title", true, "Assistent vaas"});
                        if (field == "price") in.rows.push_back({"Price", "price", true, "30"});
                        if (field == "quantity") in.rows.push_back({"Quantity", "quantity", true, "5"});
                        if (field == "condition") in.rows.push_back({"Condition", "condition", true, "Used"});
                        if (field == "specific") in.rows.push_back({"Kleur", "specific", true, "Rood"});
                        in.note = field == "description" ? "Mooie vaas" : qv::text_at(item, "description_override");
                        const ApplyOutcome out = apply_item_assistant(item, in);
                        ASSERT_TRUE(out.error.isEmpty());
                        write = [applied = out.item](Record& r) { r = applied; };
                    } else {
                        ReviewApplyRow row;
                        row.key = "k";
                        if (field == "category") {
                            row.cat_cid = "200";
                            row.cat_disp = "Aardewerk > Schalen";
                            row.row_takes_category = layout == Layout::SingleItems;
                        }
                        row.title_value = "Beoordeelde vaas";
                        row.title_checked = field == "title";
                        auto prep = [&row](const char* name, const char* type, const char* value) {
                            const std::string k = _bulk_prep_key(type, name).toStdString();
                            row.prep_rows.push_back({{"key", k}, {"field", name}, {"ftype", type}});
                            row.prep_values[k] = value;
                            row.prep_checked[k] = true;
                        };
                        if (field == "price") prep("Price", "price", "30");
                        if (field == "quantity") prep("Quantity", "quantity", "5");
                        if (field == "condition") prep("Condition", "condition", "Used");
                        if (field == "specific") prep("Kleur", "specific", "Rood");
                        if (field == "description") {
                            row.note = "blauw, licht beschadigd";
                            row.desc_checked = true;
                        }
                        write = [row](Record& r) {
                            write_reviewed_row(r, row, "NL", both_aspects(), kConditionOptions, "seo");
                        };
                    }
                    ASSERT_EQ(b.edits.apply_to_items("assistant", {{b.item, write}}, qv::test::bucket_write()), 1);
                    const Record after = item;
                    ASSERT_NE(after, before) << "the Apply changes the " << f.name;
                    EXPECT_EQ(b.state.steps.undo().size(), steps + 1) << "one step";
                    ASSERT_TRUE(b.edits.undo());
                    EXPECT_EQ(item.dump(), before.dump()) << "Ctrl+Z gives back the item before the Apply";
                    ASSERT_TRUE(b.edits.redo());
                    EXPECT_EQ(item.dump(), after.dump()) << "Ctrl+Y gives the applied item";
                    ASSERT_TRUE(b.edits.undo());
                    if (steps > 0) {
                        // The typed value's own step is there still, before the Apply's.
                        ASSERT_TRUE(b.edits.undo());
                        EXPECT_EQ(item.dump(), untyped.dump());
                        EXPECT_EQ(b.state.parent_specifics, parent_untyped);
                    }
                }
            }
        }
    }
    // An item that has left the bucket is not written, and no step is made.
    OneItemBucket b(Layout::Collections);
    const Record kept = *b.item;
    b.state.bucket.items.clear(qv::test::bucket_write());
    EXPECT_EQ(b.edits.apply_to_items("assistant", {{b.item, [](Record& r) { r["price"] = 30; }}}, qv::test::bucket_write()),
              0);
    EXPECT_EQ(*b.item, kept);
    EXPECT_TRUE(b.state.steps.undo().empty());
}
