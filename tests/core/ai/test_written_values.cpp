// What a seller's note and an AI answer may write into an item: each row is
// a note or an answer and the value it must give. Every row here once wrote
// a wrong value, ticked by default, into a listing.

#include <gtest/gtest.h>

#include <optional>

#include "ai/fact_rules.h"
#include "ai/answers.h"
#include "ai/note_facts.h"
#include "note_records.h"

using namespace qv::ai;
using qv::Record;

using qv::test::aspect;

namespace {

// The value a fact map holds under a name, "" when none.
std::string value_of(const Record& facts, const char* name) {
    const auto it = facts.find(name);
    // A fact without a "value" also reads as "", so an expected "" below covers both a missing
    // fact and an empty one.
    return it == facts.end() ? std::string() : it->value("value", std::string());
}

}  // namespace

// An empty column is a check too: the note must give nothing for that field. The price rows thus
// also prove that their digits are not taken for a quantity.
TEST(NoteValues, ConditionPriceAndQuantityAsTheSellerMeansThem) {
    struct Case { const char* note; const char* condition; const char* price; const char* quantity; };
    // The digits behind a separator decide what it means: three make it a thousands mark, so
    // "1.250" and "1,250" both give 1250.00, while two make it a decimal mark, so "12,50" gives
    // 12.50.
    const Case cases[] = {
        // Negations turn a condition word around, or leave it unsaid.
        {"nooit gebruikt", "New", "", ""},
        {"niet gebruikt, nog in doos", "New", "", ""},
        {"never used", "New", "", ""},
        {"not used", "New", "", ""},
        {"ungebraucht", "New", "", ""},
        {"not new, used twice", "Used", "", ""},
        {"not new but used twice", "Used", "", ""},
        {"geen krassen, niet kapot", "", "", ""},
        {"isn't broken", "", "", ""},
        {"niet vaak gebruikt", "", "", ""},  // not often used: used, but not said plainly
        {"new, used twice", "", "", ""},      // both at once: the note does not say which
        {"Als nieuw, nooit gebruikt", "Like New", "", ""},
        {"kapot, voor onderdelen", "For parts or not working", "", ""},
        {"gebruikt", "Used", "", ""},
        // Prices through the one price reader.
        {"vraagprijs € 1.250", "", "1250.00", ""},
        {"prijs 1.234,50", "", "1234.50", ""},
        {"€1.250,-", "", "1250.00", ""},
        {"price 1,250", "", "1250.00", ""},
        {"kost 2.500 euro", "", "2500.00", ""},
        {"prijs 12,50", "", "12.50", ""},
        {"prijs 250000", "", "", ""},  // above the most a price may be
        // Quantities in the digits of other scripts.
        {"aantal ٣", "", "", "3"},
        {"qty २", "", "", "2"},
        {"aantal 0", "", "", ""},
    };
    for (const auto& c : cases) {
        // A failed EXPECT does not stop the loop, so the trace is what names the row at fault.
        SCOPED_TRACE(c.note);
        // No aspects are passed: these three facts must come out of the note without the item
        // asking for them.
        const Record facts = _extract_direct_note_facts(c.note, Record::array(), "text");
        EXPECT_EQ(value_of(facts, "Condition"), c.condition);
        EXPECT_EQ(value_of(facts, "Price"), c.price);
        EXPECT_EQ(value_of(facts, "Quantity"), c.quantity);
        // The condition can also be inferred on its own; both ways must agree on each note.
        EXPECT_EQ(_infer_condition_from_note_text(c.note).toStdString(), c.condition);
    }
}

// Without a separator the word after a name counts only if it leads to one of the aspect's
// options. Otherwise "brand new" would give the brand "new". The option's own spelling is what
// gets written: "size large" gives "L".
TEST(NoteValues, ANameStatesAValueOnlyWithASeparatorOrAnOption) {
    // Brand has no options here, so only ":" or "=" can state its value.
    const Record brand = Record::array({aspect("Brand")});
    const Record sizes = Record::array({aspect("Size", {"S", "M", "L"})});
    const Record made = Record::array({aspect("Country/Region of Manufacture", {"Italy", "Peru"})});
    struct Case { const char* note; Record aspects; const char* name; const char* value; };
    const Case cases[] = {
        {"brand new", brand, "Brand", ""},
        {"brand new with tags", brand, "Brand", ""},
        {"Brand: Levi's", brand, "Brand", "Levi's"},
        {"brand = Levi's", brand, "Brand", "Levi's"},
        {"size M", sizes, "Size", "M"},
        {"size large", sizes, "Size", "L"},
        {"made in Italy", made, "Country/Region of Manufacture", "Italy"},
        {"made in the shade", made, "Country/Region of Manufacture", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        const Record facts = _extract_direct_note_facts(c.note, c.aspects, "text");
        EXPECT_EQ(value_of(facts, c.name), c.value) << facts.dump();
        // Skipped for rows that expect "", which have no fact to take an accuracy from.
        if (*c.value) EXPECT_EQ(facts[c.name]["accuracy"], 100);
    }
    // "brand new" is a condition phrase.
    EXPECT_EQ(value_of(_extract_direct_note_facts("brand new", brand), "Condition"), "New");
}

// The reader is built once from the aspects and then asked about several notes. Nothing may carry
// over between them: Size is L for the first note and S for a later one.
TEST(NoteValues, OneReaderServesEveryNoteOfItsAspects) {
    const NoteFactReader reader(Record::array({aspect("Size", {"S", "M", "L"}), aspect("Brand")}));
    EXPECT_EQ(value_of(reader.facts("maat: large"), "Size"), "L");
    // The value ends at the comma, so the brand is not "Nike, size S".
    EXPECT_EQ(value_of(reader.facts("Brand: Nike, size S"), "Brand"), "Nike");
    EXPECT_EQ(value_of(reader.facts("Brand: Nike, size S"), "Size"), "S");
    // An accuracy is not the same for every fact: this price from an "instruction" gets 96, where
    // the aspects stated in a "text" above get 100.
    EXPECT_EQ(reader.facts("prijs 5 euro", "instruction")["Price"]["accuracy"], 96);
}

// A refused value comes out as "", whether it arrived as text or as a number. An accepted price
// keeps its writing ("1.250" stays "1.250") and loses only its currency, while a quantity is
// rewritten as plain digits ("1.000" becomes "1000").
TEST(AnswerValues, NoNegativeZeroOrRunawayPricesAndQuantities) {
    struct Case { const char* field; Record raw; const char* out; };
    // 9.3e18 and 1e19 are beyond a signed 64-bit integer, which ends near 9.22e18, so the range
    // has to be checked before any conversion to one. 100001 is just one above the limit.
    const Case cases[] = {
        {"Quantity", "-7", ""},
        {"Quantity", "0", ""},
        {"Quantity", "2,5", ""},
        {"Quantity", "1e19", ""},
        {"Quantity", "9.3e18", ""},
        {"Quantity", "99999999999999999999", ""},
        {"Quantity", "100001", ""},
        {"Quantity", "1.000", "1000"},
        {"Quantity", "٣", "3"},
        {"Quantity", 4, "4"},
        {"Price", "-5", ""},
        {"Price", "0,00", ""},
        {"Price", "1e308", ""},
        {"Price", 1e308, ""},
        {"Price", "250000", ""},
        {"Price", "1.250", "1.250"},
        {"Price", "12.50 EUR", "12.50"},
    };
    for (const auto& c : cases) {
        // The dump keeps the quotes of a text, which tells the row with "1e308" from the one with
        // the number.
        SCOPED_TRACE(std::string(c.field) + " " + c.raw.dump());
        EXPECT_EQ(_sanitize_ai_field_value(c.field, c.raw).toStdString(), c.out);
    }
    // An AI answer's price and quantity go through the same rule.
    const Record r = _normalize_describe_item_result(
        {{"price_suggestion", "-5"}, {"quantity_suggestion", "-7"}, {"price_confidence", 0.9}, {"quantity_confidence", 0.9}});
    // A confidence of 0.9 does not save a refused amount.
    EXPECT_EQ(r["price_suggestion"], "");
    EXPECT_EQ(r["quantity_suggestion"], "");
}

// 0.5 is taken as a fraction and gives 50; 99.6 is taken as a percentage already and rounds to
// 100. Larger values are cut to 100, which must happen before the conversion, since 1e308 fits no
// int.
TEST(AnswerValues, ConfidencesStayWithinAHundred) {
    struct Case { Record raw; int percent; };
    const Case cases[] = {{1e308, 100}, {"1e308", 100}, {150, 100}, {100.4, 100}, {99.6, 100}, {0.5, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw.dump());
        EXPECT_EQ(_ai_confidence_to_percent(c.raw), c.percent);
    }
}

// There are three outcomes: a value without a refusal, a refusal without a value, and neither when
// the text holds no amount, as with "skip" or "x".
TEST(AcceptedAmounts, BothAssistantsReadAndRefuseAlike) {
    struct Case { const char* text; std::optional<double> value; bool refused; };
    const Case prices[] = {
        {"1.250", 1250.0, false},   {"12.50 EUR", 12.5, false}, {"€ 12,50", 12.5, false},
        {"1.234,56", 1234.56, false}, {"-5", std::nullopt, true}, {"0", std::nullopt, true},
        {"1e308", std::nullopt, true}, {"250000", std::nullopt, true}, {"skip", std::nullopt, false},
    };
    auto check = [](const Case& c, const AcceptedAmount& a) {
        SCOPED_TRACE(c.text);
        // Comparing the optionals whole keeps "no value" apart from 0, which is an accepted
        // quantity.
        EXPECT_EQ(a.value, c.value);
        EXPECT_EQ(!a.refusal.isEmpty(), c.refused);
    };
    for (const auto& c : prices) check(c, accept_price(c.text));
    // Zero is accepted here, unlike for a price or for the Quantity field of an AI answer. A
    // fraction such as 2.7 is refused, not rounded.
    const Case quantities[] = {
        {"3", 3.0, false},           {"3 stuks", 3.0, false},        {"0", 0.0, false},
        {"1.000", 1000.0, false},    {"-3", std::nullopt, true},     {"2.7", std::nullopt, true},
        {"1e19", std::nullopt, true}, {"9.3e18", std::nullopt, true}, {"1e300", std::nullopt, true},
        {"99999999999999999999", std::nullopt, true}, {"100001", std::nullopt, true}, {"x", std::nullopt, false},
    };
    for (const auto& c : quantities) check(c, accept_quantity(c.text));
    // The refusal quotes the amount as it was typed, so 1e19 is not written out.
    EXPECT_EQ(accept_price("-5").refusal, "The price -5 must be above 0 and at most 100000.");
    EXPECT_EQ(accept_quantity("1e19").refusal, "The quantity 1e19 must be a whole number from 0 to 100000.");
}

TEST(PhotoFacts, ManyFactsAreKeptOncePerKeyAndCut) {
    Record raw = Record::array();
    // Keys repeat every 700 facts: Key 0 comes at i = 0, 700 and 1400, with accuracies 60, 70 and
    // 80.
    for (int i = 0; i < 2000; ++i)
        raw.push_back({{"key", "Key " + std::to_string(i % 700)}, {"value", "v" + std::to_string(i)}, {"accuracy", 60 + i % 30}});
    int left_out = 0;
    const Record kept = _sanitize_image_facts(raw, &left_out);
    // This needs a kMaxImageFacts of at most 700, the number of different keys. It is an ASSERT
    // because kept[0] is read below.
    ASSERT_EQ(kept.size(), static_cast<size_t>(kMaxImageFacts));
    EXPECT_GT(left_out, 0);
    // The first of a key keeps its place; a later, surer one takes it over.
    EXPECT_EQ(kept[0]["key"], "Key 0");
    EXPECT_EQ(kept[0]["value"], "v1400");  // 60 + 1400 % 30 = 80, the highest of Key 0
    const Record answer = {{"facts", raw}};
    // The same facts inside a whole answer must meet the same cap and report the same number left
    // out.
    const Record normalised = _apply_image_analysis_payload(nullptr, answer);
    EXPECT_EQ(normalised["facts"].size(), static_cast<size_t>(kMaxImageFacts));
    EXPECT_EQ(normalised["facts_left_out"], left_out);
}

// An accuracy or confidence that is too high is cut to 100; the entry itself is kept, not dropped.
TEST(AnswerValues, StatedAccuraciesOfPhotosAndCategoriesStayWithinAHundred) {
    const Record facts = _sanitize_image_facts(Record::array({{{"key", "Brand"}, {"value", "Nike"}, {"accuracy", 1e308}}}));
    ASSERT_EQ(facts.size(), 1u);
    EXPECT_EQ(facts[0]["accuracy"], 100);
    const Record candidates = _normalize_category_candidates(Record::array({{{"label", "Jassen"}, {"confidence", 5000}}}));
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0]["confidence"], 100);
}
