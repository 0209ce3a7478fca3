/*
 * Checks the rules that decide which facts about an item are believed, and how strongly. Most
 * tests are tables: each row is an input with its expected result, and SCOPED_TRACE names the row
 * that fails. Raw answers pass through cleaning of values and confidences; the seller's note is
 * read for price, quantity and condition, and what it states sets a floor under the confidence of
 * a matching answer. The later tests then pick the source of a fact and the better title, and go
 * deeper into amounts and negations. Throughout, an empty text, a zero or nullopt means that
 * nothing usable was found.
 */
#include <gtest/gtest.h>

#include <optional>

#include "ai/fact_rules.h"
#include "ai/statements.h"

using namespace qv::ai;
using qv::Record;

TEST(Confidence, AnyFormBecomesAWholePercent) {
    struct Case { Record raw; int percent; };
    // Numbers up to 1 are fractions and larger ones are percents already, so 1 gives 100 but 1.5
    // gives 2. Halves go to the even number: 0.125 is 12.5 percent and becomes 12. The result
    // stays within 0 to 100, a number in a string is read, and anything else gives 0.
    const Case cases[] = {
        {0.5, 50}, {1, 100}, {1.5, 2}, {85, 85}, {"x", 0}, {-3, 0}, {150, 100},
        {0.85, 85}, {72.4, 72}, {"0.9", 90}, {0.125, 12}, {0, 0}, {nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw.dump());
        EXPECT_EQ(_ai_confidence_to_percent(c.raw), c.percent);
    }
}

TEST(Confidence, SourceModeOfAResult) {
    struct Case { Record result; const char* mode; };
    // The three source keys are tried in turn, with blanks and case ignored. A blank or unknown
    // mode such as "photo" does not end the search: the transcript then says "voice". A result
    // that has only content, such as a title, counts as "ai", and an empty one has no mode.
    const Case cases[] = {
        {Record(), ""},
        {Record::object(), ""},
        {{{"source_mode", " Speech "}}, "voice"},
        {{{"input_source", "typed"}}, "text"},
        {{{"analysis_source", "AI"}}, "ai"},
        {{{"source_mode", "photo"}, {"transcript", "prijs 5"}}, "voice"},
        {{{"source_mode", ""}, {"input_source", "description"}}, "text"},
        {{{"title_suggestion", "Jas"}}, "ai"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result.dump());
        EXPECT_EQ(_ai_result_source_mode(c.result), c.mode);
    }
}

TEST(Sanitizer, RejectsChattyAndUnusableValues) {
    // The expected text is a std::string because two rows build theirs at the limit of length.
    struct Case { const char* field; Record raw; std::string out; };
    // The limits are 90 characters and eight words; one more of either empties the value. A line
    // break refuses the value even at its very end, so it is checked before trimming, while a
    // final full stop or loose dashes are just cut off. A price loses the words around it but
    // keeps its comma. Quantities need digits, so "twee stuks" gives nothing.
    const Case cases[] = {
        {"Colour", "I think it is blue, but not sure.", ""},
        {"Colour", "Blue!", ""},
        {"Colour", "Blue\nish", ""},
        {"Colour", "Blue\r", ""},
        {"Colour", "Blue.", "Blue"},
        {"Colour", "- Red -", "Red"},
        {"Price", "about 12,50 euro", "12,50"},
        {"Brand", "n/a", ""},
        {"Brand", "Onbekend", ""},
        {"Brand", "What brand?", ""},
        {"Brand", std::string(91, 'a'), ""},
        {"Brand", std::string(90, 'a'), std::string(90, 'a')},
        {"Style", "one two three four five six seven eight nine", ""},
        {"Style", "one two three four five six seven eight", "one two three four five six seven eight"},
        {"Style", "slim-fit tapered leg", "slim-fit tapered leg"},
        {"Material", "ik heb geen idee", ""},
        // A sentence of five words or more, in every claimed language.
        {"Brand", "ich habe sie von meiner Tante geerbt", ""},
        {"Brand", "wir haben sie in Paris gekauft", ""},
        {"Brand", "nous l'avons achet\u00E9e \u00E0 Paris", ""},
        {"Brand", "we got it at a sale", ""},
        {"Brand", "ik heb hem van oma", ""},
        {"Brand", "Il Bisonte", "Il Bisonte"},
        {"Brand", "Das Boot", "Das Boot"},
        {"Material", "this is a cotton blend", ""},
        {"Material", "Cotton blend from the future", ""},
        {"Quantity", "twee stuks", ""},
        {"qty", "3 pieces", "3"},
        {"Quantity", 0, ""},
        {"Brand", nullptr, ""},
        {"Size", 42, "42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.raw.dump());
        EXPECT_EQ(_sanitize_ai_field_value(c.field, c.raw).toStdString(), c.out);
    }
}

// A value of three words or more that opens a sentence or holds the seller
// speaking of themselves is talk, in every claimed language.
TEST(Sanitizer, SentencesOfTheSeller) {
    struct Case { const char* value; bool sentence; };
    // Most of the names have two words and are too short to count as talk. "Comme des Garçons" and
    // "The North Face" do have three, and show that length alone does not make a sentence: there
    // must also be an opening or a word that belongs to speech.
    const Case cases[] = {
        {"weet ik niet", true},        {"ik denk Nike", true},        {"weiß ich nicht", true},
        {"hab ich geerbt", true},      {"je ne sais pas", true},      {"j'ai oubli\u00E9 la marque", true},
        {"I think it's Nike", true},   {"this one is old", true},     {"Il Bisonte", false},
        {"Tommy Hilfiger", false},     {"Marc O'Polo", false},        {"Comme des Gar\u00E7ons", false},
        {"The North Face", false},     {"Das Boot", false},           {"New Balance", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(reads_as_sentence(QString::fromUtf8(c.value)), c.sentence);
    }
}

TEST(Sanitizer, AMinusSignIsNotTrimmedAwayAndAPriceIsAboveZero) {
    // "-5" once became "5": a refund note turned into a price of 5.00.
    EXPECT_EQ(_sanitize_ai_field_value("Price", "-5.00"), "");
    EXPECT_EQ(_sanitize_ai_field_value("Price", "0"), "");
    EXPECT_EQ(_sanitize_ai_field_value("Price", "12.50"), "12.50");
    // The minus belongs to the number here and a temperature may be negative, so it stays. Before
    // a letter, as in the next line, the same sign is only a dash and is cut.
    EXPECT_EQ(_sanitize_ai_field_value("Temperature", "-5"), "-5");
    EXPECT_EQ(_sanitize_ai_field_value("Colour", "-Red"), "Red");
}

TEST(ImageFacts, MinimumAccuracyPerField) {
    struct Case { const char* field; int min; };
    // 101 is out of reach for a percent that ends at 100, so a photo can never supply these
    // fields. The words of the field name decide, not the whole name: "Sale price" is treated as a
    // price and "Waist Size" as a size.
    const Case cases[] = {
        {"", 101},        {"EAN", 101},          {"Country/Region of Manufacture", 101},
        {"Land of origin", 101}, {"Package Quantity", 101}, {"Sale price", 101},
        {"Size", 90},     {"Waist Size", 90},    {"Inseam", 90},
        {"Condition", 50}, {"Brand", 60},        {"Colour", 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(_image_fact_min_accuracy(c.field), c.min);
    }
}

TEST(ImageFacts, GenderAndDepartmentAreCapped) {
    struct Case { const char* field; const char* value; int in; int out; };
    // The cap is a ceiling, so 70 stays 70. It depends on the value (74 for unisex, 76 for women,
    // 78 for kids) but applies only to gender fields, which leaves the brand "Women's Secret" at
    // 95.
    const Case cases[] = {
        {"gender", "Women", 95, 76},        {"Department", "Unisex adults", 95, 74},
        {"gender", "Kids", 95, 78},         {"Department", "Men", 70, 70},
        {"Brand", "Women's Secret", 95, 95},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value);
        EXPECT_EQ(_cap_image_fact_confidence(c.field, c.value, c.in), c.out);
    }
}

TEST(ImageFacts, CleaningDropsCapsAndKeepsOnePerKey) {
    // EAN is never taken from a photo, and Size misses its minimum of 90 by one. Brand drops out
    // as well: its 0.9 is not read as 90 percent here, unlike in _ai_confidence_to_percent. A
    // number in a string such as "61" does count. Two colours, gender and Material are left, and
    // the colours share one key because case is ignored.
    const Record raw = Record::array({
        {{"key", "EAN"}, {"value", "8712345678906"}, {"accuracy", 99}},
        {{"key", "Color"}, {"value", "Blue"}, {"accuracy", 70}, {"extra", 1}},
        {{"key", "Size"}, {"value", "M"}, {"accuracy", 89}},
        {{"key", "gender"}, {"value", "Women"}, {"accuracy", 95}, {"taxonomy_match", false}},
        {{"key", "color"}, {"value", "navy"}, {"accuracy", 80}, {"raw_value", " Navy "}},
        {{"key", "Brand"}, {"value", "Levi's"}, {"accuracy", 0.9}},
        {{"key", "Material"}, {"value", "Denim"}, {"accuracy", "61"},
         {"allowed_sample", Record::array({"Denim", " ", "Cotton", 3, "a", "b", "c", "d", "e", "f"})}},
        "not a fact",
    });
    const Record facts = _sanitize_image_facts(raw);
    // The indexes below rely on this size, so the test stops here if it is wrong.
    ASSERT_EQ(facts.size(), 3u) << facts.dump(2);
    // The second colour (80) replaces the first at its place, whole.
    EXPECT_EQ(facts[0]["key"], "color");
    EXPECT_EQ(facts[0]["value"], "navy");
    EXPECT_EQ(facts[0]["accuracy"], 80);
    // The extra key came with the fact that lost, which shows that the two are not merged.
    EXPECT_FALSE(facts[0].contains("extra"));
    EXPECT_EQ(facts[0]["raw_value"], "Navy");
    EXPECT_EQ(facts[0]["needs_review"], false);
    EXPECT_EQ(facts[1]["key"], "gender");
    // The cap works inside the cleaning too: 95 for "Women" comes out as 76.
    EXPECT_EQ(facts[1]["accuracy"], 76);
    EXPECT_EQ(facts[1]["needs_review"], true);
    EXPECT_EQ(facts[2]["key"], "Material");
    // The key was missing in the input, and a missing taxonomy_match counts as true.
    EXPECT_EQ(facts[2]["taxonomy_match"], true);
    // The blank entry goes, the number 3 becomes text, and the list ends after eight entries, so
    // "f" is cut.
    EXPECT_EQ(facts[2]["allowed_sample"], Record::array({"Denim", "Cotton", "3", "a", "b", "c", "d", "e"}));

    // Equal accuracy keeps the first.
    const Record tie = _sanitize_image_facts(Record::array({{{"key", "Color"}, {"value", "Blue"}, {"accuracy", 80}},
                                                            {{"key", "color"}, {"value", "Red"}, {"accuracy", 80}}}));
    ASSERT_EQ(tie.size(), 1u);
    EXPECT_EQ(tie[0]["value"], "Blue");
}

TEST(Conditions, ProfileAndPhotoContext) {
    EXPECT_EQ(_condition_confidence_profile("Used - like new"), 56);
    EXPECT_EQ(_condition_confidence_profile("Pre-owned", true), 54);
    EXPECT_EQ(_condition_confidence_profile("For parts", false, true), 46);

    struct Case { const char* value; Record raw; QStringList context; int out; };
    // Words about the box can support "New" or speak against it. With "new in box" 0.6 is read as
    // 60 and rises to 68, while "scratched box" brings 90 down to 50. Without any supporting word
    // 90 is held at 56, but a lower 40 stays. "sealed" lifts that ceiling, so 80 remains 80, yet
    // it does not turn a confidence of 0 into something.
    const Case cases[] = {
        {"New", 0.6, {"new in box"}, 68},
        {"New", 90, {"scratched box"}, 50},
        {"Used", 70, {}, 46},
        {"New", 0, {"sealed"}, 0},
        {"New", 80, {"sealed"}, 80},
        // Whole words only: a sweater has no tear, "unboxed" is not boxed.
        {"New", 90, {"wool sweater"}, 56},
        {"New", 40, {"unboxed"}, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " " + c.context.join('|').toStdString());
        EXPECT_EQ(_tune_image_condition_confidence(c.value, c.raw, c.context), c.out);
    }
}

TEST(Notes, TheSellersNoteInAResult) {
    struct Case { Record result; const char* note; };
    // note_text goes before the transcript. The input text may be a prompt with sections in
    // brackets: then only the part after the voice note mark is the seller's, and a text with
    // nothing but image facts holds no note. Without such marks the whole text is taken.
    const Case cases[] = {
        {Record(), ""},
        {{{"note_text", "  prijs 5 "}, {"transcript", "x"}}, "prijs 5"},
        {{{"transcript", "maat  \n\n M"}}, "maat\nM"},  // lines stay lines
        {{{"input_text", "[Current title] Jas\n[Voice note / correction] prijs 12"}}, "prijs 12"},
        {{{"input_text", "[Image facts]\nColour: Blue"}}, ""},
        {{{"input_text", "just typed"}}, "just typed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result.dump());
        EXPECT_EQ(_ai_note_text(c.result).toStdString(), c.note);
    }
}

// The price a note states, and the amount its prose only mentions.
TEST(Notes, PriceNeedsACurrencyWordOrSignAndIsAboveZero) {
    // The two amounts are independent: a note may state a price, only mention an amount, or do one
    // without the other.
    struct Case { const char* note; std::optional<double> price; std::optional<double> mentioned; };
    // "tas voor €15 gekocht" tells what the seller paid, so the amount is not even offered as a
    // suggestion. "12,50" alone is the reverse case: its two decimals make it a price, but there
    // is no prose that mentions it. The word has to match in full, so "kost 4,5" counts and
    // "kosten 12" does not.
    const Case cases[] = {
        {"vraagprijs 12,50", 12.5, 12.5},
        {"€ 25", 25.0, 25.0},
        {"Price: $ 7.99", 7.99, 7.99},
        {"asking price is 30", 30.0, 30.0},
        {"kost 4,5", 4.5, 4.5},
        {"about 12,50 euro", 12.5, 12.5},
        {"20 EUR", 20.0, 20.0},
        {"prijs 20 euro", 20.0, 20.0},
        // An amount in prose states no price; the one it names is a suggestion.
        {"mooie jas 15€", std::nullopt, 15.0},
        {"tas voor €15 gekocht", std::nullopt, std::nullopt},
        // No currency word or sign: sizes and other numbers are no price.
        {"maat 38.5", std::nullopt, std::nullopt},
        {"kleur rood 3,95 of 4,50", std::nullopt, std::nullopt},
        {"12,50", 12.5, std::nullopt},  // an amount with cents alone
        {"123456 euro", std::nullopt, std::nullopt},
        // A negative or zero amount is no price.
        {"price: -5", std::nullopt, std::nullopt},
        {"prijs -5", std::nullopt, std::nullopt},
        {"€ 0", std::nullopt, std::nullopt},
        {"no amount at all", std::nullopt, std::nullopt},
        {"kosten 12", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        // Optional doubles are compared exactly, without a tolerance, so the reader must give the
        // very number that the literal in the table stands for.
        EXPECT_EQ(_parse_note_price_value(QString::fromUtf8(c.note)), c.price);
        EXPECT_EQ(note_price_mention(QString::fromUtf8(c.note)), c.mentioned);
    }
}

TEST(Notes, QuantityAfterItsKeyword) {
    struct Case { const char* note; std::optional<int> qty; };
    // Despite the name of the test, the count may also come before the word, as in "7x
    // beschikbaar". Without a keyword there is no quantity, which rules out "2 stuks", and
    // "stockholm" does not count as "stock". A number of five digits is refused as a whole instead
    // of being cut to its first four.
    const Case cases[] = {
        {"aantal: 3", 3},     {"Qty 12", 12},      {"voorraad is 4", 4},   {"available=1", 1},
        {"qty 12345", std::nullopt},               {"aantal: -3", std::nullopt},
        {"2 stuks", std::nullopt},                 {"stockholm 12", std::nullopt},
        {"beschikbaar 7x", 7},
        {"7x beschikbaar", 7},
        {"3 available", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(_parse_note_quantity_value(c.note), c.qty);
    }
}

TEST(Notes, LooseNumbers) {
    struct Case { Record value; std::optional<double> out; };
    // A single dot or comma is the decimal sign here, so "1.234" is a little over one, where the
    // quantity reader below takes "1.000" as a thousand. With both signs in one number nothing is
    // guessed. Negative values pass, so a caller has to check the sign.
    const Case cases[] = {{"€ 12,50", 12.5}, {"1.234", 1.234}, {"1,234.50", std::nullopt}, {"abc", std::nullopt},
                          {nullptr, std::nullopt}, {"", std::nullopt}, {7, 7.0}, {"-3", -3.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(_as_floatish(c.value), c.out);
    }
}

TEST(Notes, ConditionNamedInANote) {
    struct Case { const char* note; const char* label; };
    // The first note holds words for three conditions: "als nieuw", "nieuw" and "nooit gebruikt".
    // The phrase as a whole wins, which gives "Like New" and not "New". Words of several languages
    // lead to the same English labels.
    const Case cases[] = {
        {"Als nieuw, nooit gebruikt", "Like New"},
        {"unused", "New"},
        {"werkt niet, kapot", "For parts or not working"},
        {"professionally refurbished", "Seller refurbished"},
        {"pre-owned", "Used"},
        {"gebruikt", "Used"},
        {"renewed look", ""},   // whole words only
        {"newspaper print", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(_infer_condition_from_note_text(c.note).toStdString(), c.label);
    }
}

TEST(Notes, FloorsForConditionsAndFields) {
    // The floor is the lowest confidence that the note earns for a suggested condition; 0 means
    // that the note does not back it.
    struct Cond { const char* note; const char* suggestion; int floor; };
    // The note and the suggestion must mean the same condition. "zo goed als nieuw" therefore
    // gives 86 to "Like New" and nothing to "New", although the word is in it. A number in front
    // of the label, as in "1000 - New", does not get in the way.
    const Cond conds[] = {
        {"brand new", "1000 - New", 88},
        {"zo goed als nieuw", "1000 - New", 0},  // like new is no New
        {"zo goed als nieuw", "Like New", 86},
        {"new battery fitted", "New", 0},  // the word is about a part
        {"kapot", "For parts or not working", 88},
        {"gebruikt", "Pre-owned", 84},
        {"nieuw in doos", "New with tags", 86},
        {"gereviseerd", "Seller refurbished", 84},
        {"", "New", 0},
        {"mooi", "New", 0},
    };
    for (const auto& c : conds) {
        SCOPED_TRACE(std::string(c.note) + " / " + c.suggestion);
        EXPECT_EQ(_note_condition_confidence_floor(c.note, c.suggestion), c.floor);
    }

    // Both records hold the same words. Only the way they came in differs: a transcript counts as
    // voice, and the other names its mode.
    const Record voice = {{"transcript", "prijs 20 euro, aantal 2, gebruikt"}};
    const Record typed = {{"note_text", "prijs 20 euro, aantal 2, gebruikt"}, {"source_mode", "text"}};
    // Spoken words weigh a little more than typed ones: 90 against 88 for the same price. Amounts
    // are compared as numbers, so "20.00" matches the "20" of the note.
    EXPECT_EQ(_note_confidence_floor(voice, "Price", "20.00"), 90);
    EXPECT_EQ(_note_confidence_floor(typed, "Price", "20.00"), 88);
    EXPECT_EQ(_note_confidence_floor(typed, "Price", "21"), 0);
    EXPECT_EQ(_note_confidence_floor(voice, "Quantity", "2"), 88);
    // The note says 2, so an answer of 3 gets no support. A note lifts only the value that it
    // names.
    EXPECT_EQ(_note_confidence_floor(typed, "qty", 3), 0);
    EXPECT_EQ(_note_confidence_floor(voice, "Condition", "Used"), 86);
    // The note names no brand, so there is nothing to compare with.
    EXPECT_EQ(_note_confidence_floor(typed, "Brand", "Levi's"), 0);
    EXPECT_EQ(_note_confidence_floor(Record::object(), "Price", "20"), 0);
}

TEST(FieldPercent, FallbackMapAndStatedConfidence) {
    struct Fb { const char* field; const char* value; int pct; };
    // These percents are used when an answer comes without a confidence. The more telling word
    // decides: "Inseam Length" gets 76 like a waist size, while "Sleeve Length" gets only 68.
    // "Fabric Type" is treated as a material.
    const Fb fallbacks[] = {
        {"", "x", 66},           {"Quantity", "2", 82},       {"Price", "9", 78},
        {"Condition", "New", 56}, {"Brand", "Nike", 82},      {"Waist Size", "32", 76},
        {"Colour", "Blue", 76},  {"Material", "Cotton", 72},  {"Fabric Type", "Denim", 72},
        {"Season", "Winter", 70}, {"Waterproof", "Yes", 80},  {"Inseam Length", "32", 76},
        {"Sleeve Length", "Long", 68},
    };
    for (const auto& c : fallbacks) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(_ai_fallback_confidence_percent(c.field, c.value), c.pct);
    }

    // The map holds the brand twice, once with 0 and once with blanks and another case. The 0 must
    // not end the search, so the 0.7 is found and gives 70.
    const Record result = {{"confidence", {{"Brand", 0}, {" brand ", 0.7}, {"Colour", 91}}},
                           {"note_text", "prijs 12,50 euro"}, {"source_mode", "text"}};
    EXPECT_EQ(_ai_confidence_percent_for_field(result, "Brand", nullptr, "Nike"), 70);
    // A confidence given with the call goes before the map, even where it is lower: 50 instead of
    // 91.
    EXPECT_EQ(_ai_confidence_percent_for_field(result, "Colour", 0.5, "Blue"), 50);
    EXPECT_EQ(_ai_confidence_percent_for_field(result, "Colour", nullptr, "Blue"), 91);
    // Neither the call nor the map knows this field, so the fallback of 72 for a material is used.
    EXPECT_EQ(_ai_confidence_percent_for_field(result, "Material", nullptr, "Wool"), 72);
    // The note's floor lifts a weak AI price that the seller said outright.
    EXPECT_EQ(_ai_confidence_percent_for_field(result, "Price", 0.4, "12.50"), 88);
}

TEST(FactSource, WhoStandsBehindAnAiValue) {
    // The fact that the item already has, with a source of its own; the photo fact below has none.
    const Record standing = {{"value", "Blue"}, {"source", "text"}, {"accuracy", 80}};
    const Record photo = {{"value", "Blue"}, {"accuracy", 80}};
    const Record voice = {{"transcript", "blauw"}};
    const Record typed = {{"source_mode", "text"}};
    // A spoken answer that changes an existing fact counts as a mix of both, while without an
    // earlier fact it is simply "voice".
    EXPECT_EQ(_resolved_ai_fact_source(&standing, voice, "Colour", "Red"), "merged");
    EXPECT_EQ(_resolved_ai_fact_source(nullptr, voice, "Colour", "Red"), "voice");
    // If the answer only repeats the value, blanks and case aside, the earlier source is kept. A
    // fact without a source is taken to come from the photo, as the next line shows.
    EXPECT_EQ(_resolved_ai_fact_source(&standing, Record::object(), "Colour", " blue "), "text");
    EXPECT_EQ(_resolved_ai_fact_source(&photo, Record::object(), "Colour", "BLUE"), "image");
    // The earlier fact and the new value were both typed, so the source stays "text" and does not
    // become "merged".
    EXPECT_EQ(_resolved_ai_fact_source(&standing, typed, "Colour", "Red"), "text");
    EXPECT_EQ(_resolved_ai_fact_source(nullptr, Record::object(), "Colour", "Red"), "ai");
}

TEST(Titles, OverlapAndChoice) {
    // Four of the five words of the second title are in the first one, which gives 4 / 5 = 0.8;
    // only "W32" is missing.
    EXPECT_DOUBLE_EQ(_title_keyword_overlap("Levi's 501 jeans blue", "Blue Levi's 501 jeans W32"), 0.8);
    // The second title has nothing but filler words. The result has to be 0 and not a division by
    // zero.
    EXPECT_DOUBLE_EQ(_title_keyword_overlap("anything", "the and for"), 0.0);

    const Record base = {{"_image_title_suggestion", "Blue Levi's 501 jeans W32"}, {"_image_title_conf", 0.55}};
    struct Case { int ai_pct; const char* mode; const char* title; int pct; const char* source; };
    // The photo title stands at 55 and the overlap is 0.8. At 50 the AI title is close enough to
    // win, and takes over the higher 55; at 45 it is too far behind and the photo title stays. At
    // 60 it keeps its own percent. The mode then sets the source: none gives "ai", and voice gives
    // "merged".
    const Case cases[] = {
        {50, "text", "Levi's 501 jeans blue", 55, "text"},
        {45, "text", "Blue Levi's 501 jeans W32", 55, "image"},
        {60, "", "Levi's 501 jeans blue", 60, "ai"},
        {60, "voice", "Levi's 501 jeans blue", 60, "merged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ai_pct);
        Record result = {{"title_suggestion", "Levi's 501 jeans blue"}, {"title_confidence", c.ai_pct}};
        // An empty mode leaves the key out altogether, as in a result that never had one.
        if (*c.mode) result["source_mode"] = c.mode;
        const TitleChoice t = _choose_title_suggestion(base, result);
        EXPECT_EQ(t.title.toStdString(), c.title);
        EXPECT_EQ(t.percent, c.pct);
        EXPECT_EQ(t.source.toStdString(), c.source);
    }
    // A weakly overlapping AI title needs a clear lead of 15.
    const Record other = {{"title_suggestion", "Levi's jeans"}, {"title_confidence", 0.71}};
    Record photo_only = base;
    photo_only["_image_title_suggestion"] = "Levi's jeans blue";
    // 0.71 is 71 and leads the photo's 55 by 16, which is enough. With 69 in the next check the
    // lead is 14, so the photo title wins.
    EXPECT_EQ(_choose_title_suggestion(photo_only, other).source, "ai");
    EXPECT_EQ(_choose_title_suggestion(photo_only, Record{{"title_suggestion", "Levi's jeans"}, {"title_confidence", 69}}).source,
              "image");

    // Only one title, or none; the item's own AI result by default.
    Record item = {{"ai_result", {{"title_suggestion", "Jas"}, {"title_confidence", 0.7}, {"transcript", "jas"}}}};
    // Without a second argument the result is taken from "ai_result" in the item. Its transcript
    // makes the source "voice", as no photo title takes part.
    const TitleChoice only_ai = _choose_title_suggestion(item);
    EXPECT_EQ(only_ai.title, "Jas");
    EXPECT_EQ(only_ai.source, "voice");
    EXPECT_EQ(_choose_title_suggestion(Record::object()).source, "");
}

TEST(Guidance, TheInstructionStartsWithTheGuidance) {
    const QString g = _ai_reasoning_guidance();
    // The full wording is fixed here, so any change to the guidance has to be made in this text
    // too.
    EXPECT_EQ(g.toStdString(),
              "Think in marketplace terms and normalize obvious informal or shorthand wording to the formal eBay value "
              "when the meaning is clearly the same. Prefer the best matching official option over the literal "
              "wording. If not clearly equivalent, leave it blank or lower the confidence instead of guessing.");
    // A blank instruction adds nothing, not even the line break that would otherwise join the two.
    EXPECT_EQ(ai_user_instruction("  "), g);
    EXPECT_EQ(ai_user_instruction("Dutch titles please"), g + "\nDutch titles please");
}

// ---- amounts in their roles ------------------------------------------------------------

// Shipping, new and shop prices, earlier prices, deposits and discounts are no
// asking price; of several amounts the one the note asks for wins, and a note
// that marks none, or two different ones, states no price. An amount stated
// in a clause of its own ("nieuwprijs 89, € 25") is the price; one in prose
// ("de jas was nooit gedragen 25 euro") only a suggestion.
TEST(NotePrice, TakesOnlyTheAmountTheNoteAsksFor) {
    struct Case { const char* note; std::optional<double> price; std::optional<double> mentioned; };
    // The role of an amount comes from the words in its clause. In "van €30 voor €25" the second
    // is asked, and "incl. verzending" does not turn 40 into a shipping cost. Two equal amounts
    // agree, so "prijs 25 euro, €25" is still 25. In "maat 42 250 euro" the 42 belongs to the
    // size; joined, it would read as 42250. The full stops in "ca." and "p.p." do not end a
    // clause. 0.004 is no price, because it rounds to zero cents.
    const Case cases[] = {
        // the amount alone, in a role that is no asking price
        {"Verzenden kan voor € 6,95", std::nullopt, std::nullopt},
        {"nieuwprijs € 89,95", std::nullopt, std::nullopt},
        {"verzendkosten 4,50 euro", std::nullopt, std::nullopt},
        {"shipping £5", std::nullopt, std::nullopt},
        {"+ €5 shipping", std::nullopt, std::nullopt},
        {"£3.50 p&p", std::nullopt, std::nullopt},
        {"Versandkosten 5,99 €", std::nullopt, std::nullopt},
        {"frais de port 4 €", std::nullopt, std::nullopt},
        {"RRP £120", std::nullopt, std::nullopt},
        {"UVP 49,90 €", std::nullopt, std::nullopt},
        {"prix neuf 60 €", std::nullopt, std::nullopt},
        {"in de winkel 79 euro", std::nullopt, std::nullopt},
        {"borg 50 euro", std::nullopt, std::nullopt},
        {"10 euro korting", std::nullopt, std::nullopt},
        {"€10 off", std::nullopt, std::nullopt},
        {"was €30", std::nullopt, std::nullopt},
        // an abbreviated role, its full stop inside the clause: "nieuwpr.", "p.p.", "P&P"
        {"Nieuwpr. 120 euro", std::nullopt, std::nullopt},
        {"Winkelpr. € 80", std::nullopt, std::nullopt},
        {"p.p. € 3,50", std::nullopt, std::nullopt},
        {"P&P £3.50", std::nullopt, std::nullopt},
        {"oorspr. 60 euro, nu 25 euro", 25.0, 25.0},
        // an amount, a link word and a shipping word
        {"5 € pour la livraison", std::nullopt, std::nullopt},
        {"5 € für Versand", std::nullopt, std::nullopt},
        {"£5 for postage", std::nullopt, std::nullopt},
        {"€ 5 voor verzending", std::nullopt, std::nullopt},
        {"£25 for the pair", 25.0, 25.0},
        // several amounts: the one marked as asked
        {"original price €89, asking €25", 25.0, 25.0},
        {"RRP £120, selling for £40", 40.0, 40.0},
        {"nieuwprijs 89 euro, ik wil er 25 euro voor hebben", 25.0, 25.0},
        {"nieuwprijs 89 nu 25 euro", 25.0, 25.0},
        {"Neupreis 120 €, jetzt 45 €", 45.0, 45.0},
        {"prix neuf 80 €, je le vends 30 €", 30.0, 30.0},
        {"was £30, now £22.50", 22.5, 22.5},
        {"van €30 voor €25", 25.0, 25.0},
        {"prijs 25 euro, verzending 6,95 euro", 25.0, 25.0},
        {"verzendkosten 4,50, vraagprijs € 35", 35.0, 35.0},
        {"gratis verzending, prijs 40 euro", 40.0, 40.0},
        {"€ 40 incl. verzending", 40.0, 40.0},
        {"40 € VB", 40.0, 40.0},
        {"£40 ono, postage £3", 40.0, 40.0},
        // several amounts, none marked, or two asked amounts that differ: none;
        // an amount alone in its clause is stated, and so is one beside a
        // shipping cost or another price
        {"nieuwprijs 89, € 25", 25.0, std::nullopt},
        {"€25 + €5 shipping", 25.0, std::nullopt},
        {"€ 25 of € 30", std::nullopt, std::nullopt},
        {"prijs 25 euro, prijs 30 euro", std::nullopt, std::nullopt},
        {"prijs 25 euro, €25", 25.0, 25.0},
        // a size before a blank-grouped number keeps its own number
        {"maat 42 250 euro", 250.0, 250.0},
        {"prijs € 1 250", 1250.0, 1250.0},
        {"prix 1\u00A0250,00 \u20AC", 1250.0, 1250.0},
        {"Preis 1\u202F250 €", 1250.0, 1250.0},
        {"1 250 euro", 1250.0, 1250.0},
        // numbers as people write them
        {"prijs \u22125 euro", std::nullopt, std::nullopt},
        {"prijs \u0661\u0662\u066B\u0665\u0660", 12.5, 12.5},
        {"prijs 0.004 euro", std::nullopt, std::nullopt},
        {"prijs 5e-7 euro", std::nullopt, std::nullopt},
        {"prijs ca. 25 euro", 25.0, 25.0},
        {"prijs ca. 25", 25.0, 25.0},
        {"€ . 0", std::nullopt, std::nullopt},
        {"25cm breed, 15 euro", 15.0, 15.0},
        // prose states no price; its amount is a suggestion
        {"de jas was nooit gedragen 25 euro", std::nullopt, 25.0},
        {"vintage shop find 25 euro", std::nullopt, 25.0},
        {"prix d\u2019origine 50 \u20AC", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        // fromUtf8 is needed for the currency signs, the narrow blanks and the Arabic digits in
        // these rows.
        EXPECT_EQ(_parse_note_price_value(QString::fromUtf8(c.note)), c.price);
        // The mention is checked on each row as well, so that an amount refused as a price does
        // not come back as a suggestion unless the row says so.
        EXPECT_EQ(note_price_mention(QString::fromUtf8(c.note)), c.mentioned);
    }
}

TEST(NoteQuantity, AWholeNumberAsTheAmountReaderReadsIt) {
    struct Case { const char* note; std::optional<int> qty; };
    // A dot or comma before three digits groups thousands, so "1.000" and "1,000" are both 1000,
    // while "2,5" is no whole number and is refused instead of rounded. "10.000" has five digits
    // and is too long, as above. "aantal 0" gives a real 0 and not nullopt: the note did state a
    // count, and a caller has to tell the two apart.
    const Case cases[] = {
        {"aantal 1.000", 1000},
        {"voorraad 1 200", std::nullopt},  // the count is never joined to the next number
        {"qty: 1,000", 1000},
        {"aantal \u0663", 3},
        {"voorraad 2,5", std::nullopt},
        {"quantity 2.5", std::nullopt},
        {"aantal 10.000", std::nullopt},
        {"aantal \u22122", std::nullopt},
        {"stock 1e3", std::nullopt},
        {"aantal 0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(_parse_note_quantity_value(QString::fromUtf8(c.note)), c.qty);
    }
}

// An answer's price or quantity: the first amount, read by the one reader,
// kept only when a listing can carry it.
TEST(AnswerAmounts, ReadAsTheOneReaderReadsThem) {
    struct Case { const char* field; const char* raw; const char* out; };
    // A price stays as it was written, with its grouping, its comma and even its Arabic digits; a
    // quantity is turned into plain digits, so "1 250" becomes "1250". Here the blank does join
    // the number, unlike in a note. The check is made on the value in cents: 0.004 becomes 0.00
    // and is refused, 0,005 becomes 0.01 and passes. Exponents are refused even where the value
    // would fit, as with "2e3".
    const Case cases[] = {
        {"Price", "1 250", "1 250"},
        {"Price", "1\u00A0250,00 €", "1 250,00"},
        {"Price", "\u22125", ""},
        {"Price", "\u2212 5 euro", ""},
        {"Price", "0.004", ""},
        {"Price", "0,005", "0,005"},
        {"Price", "5e-7", ""},
        {"Price", "2e3", ""},
        {"Price", "\u0661\u0662\u066B\u0665\u0660", "\u0661\u0662\u066B\u0665\u0660"},
        {"Price", "ca. 25", "25"},
        {"Price", "100000.01", ""},
        {"Quantity", "1 250", "1250"},
        {"Quantity", "1.000 stuks", "1000"},
        {"Quantity", "2,5", ""},
        {"Quantity", "\u22123", ""},
        {"Quantity", "\u0663", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.raw);
        EXPECT_EQ(_sanitize_ai_field_value(c.field, Record(c.raw)).toStdString(), c.out);
    }
}

// What the seller accepts in either assistant: read by the same reader,
// checked after rounding to cents; exponent forms are always refused.
TEST(AcceptedAmounts, RefusedAfterRoundingAndInEveryExponentForm) {
    // There are three outcomes: a value, a refusal with its reason, or neither when the text holds
    // no amount to judge.
    struct Case { const char* text; std::optional<double> value; bool refused; };
    // "0,005" comes back as 0.01, so the value is the rounded one and not the number as typed. ".
    // 0" and "geen" give neither a value nor a refusal, while "1e3" is refused though it would be
    // a fair price.
    const Case prices[] = {
        {"€ 12,50", 12.5, false}, {"ca. 25", 25.0, false},     {"1\u00A0250", 1250.0, false},
        {"0.004", std::nullopt, true}, {"0,005", 0.01, false}, {"5e-7", std::nullopt, true},
        {"1e3", std::nullopt, true}, {"\u22125", std::nullopt, true}, {"\u0661\u0662\u066B\u0665", 12.5, false},
        {". 0", std::nullopt, false}, {"geen", std::nullopt, false},
    };
    for (const auto& c : prices) {
        SCOPED_TRACE(c.text);
        const AcceptedAmount a = accept_price(QString::fromUtf8(c.text));
        EXPECT_EQ(a.value, c.value);
        // A refusal is known by its text, so an empty one means that nothing was turned down.
        EXPECT_EQ(!a.refusal.isEmpty(), c.refused);
    }
    // Grouped thousands pass with a dot or a blank. A fraction is refused with a reason, not
    // rounded to 2 or 3.
    const Case quantities[] = {
        {"1.000", 1000.0, false}, {"1 000", 1000.0, false}, {"2,5", std::nullopt, true},
        {"1e2", std::nullopt, true}, {"\u22121", std::nullopt, true},
    };
    for (const auto& c : quantities) {
        SCOPED_TRACE(c.text);
        const AcceptedAmount a = accept_quantity(QString::fromUtf8(c.text));
        EXPECT_EQ(a.value, c.value);
        EXPECT_EQ(!a.refusal.isEmpty(), c.refused);
    }
}

// ---- negations ---------------------------------------------------------------------------

// A negation turns around what follows it in its clause, in every language
// the notes come in; "-free" and idioms do not state the opposite. Each row:
// the condition the note states, and the one its prose mentions.
TEST(NoteCondition, NegationsAndTheirReach) {
    const char* parts = "For parts or not working";
    // label is what the note states outright, and mentioned is what its prose only suggests.
    // Either may be set without the other.
    struct Case { const char* note; const char* label; const char* mentioned; };
    // "or" carries a negation on, so in "no scratches or defects or broken parts" nothing is
    // broken, while "but", a comma or a loose dash ends it. "never used" turns into "New" as a
    // statement, but not as a mention. The apostrophe comes in several forms or is left out, and
    // each has to be read as the same "n't". "free" cancels a defect, yet in "brand new free
    // shipping" it belongs to the shipping and "New" stands.
    const Case cases[] = {
        {"nothing broken, works fine", "", ""},
        {"niks kapot, werkt prima", "", ""},
        {"niets kapot", "", ""},
        {"isn\u2019t broken", "", ""},
        {"isn\u2018t broken", "", ""},
        {"isn\u02BCt broken", "", ""},
        {"isnt broken", "", ""},
        {"doesn't have any defect", "", ""},
        {"broken in, comfortable", "", ""},
        {"boots are well broken-in", "", ""},
        {"defect-free", "", ""},
        {"defect free, works", "", ""},
        {"nicht kaputt", "", ""},
        {"kein Defekt", "", ""},
        {"pas cass\u00E9, jamais broken", "", ""},
        {"sans defect", "", ""},
        {"no scratches or defects or broken parts", "", ""},
        {"nothing at all is broken", "", ""},
        {"wasn\u2019t used", "New", ""},
        {"never used", "New", ""},
        {"nooit gebruikt", "New", ""},
        {"new price 89 euro", "", ""},
        {"brand new free shipping", "New", "New"},
        // the negation ends with its clause, and a joiner ends only a
        // negation of its own language
        {"niet nieuw, wel gebruikt", "Used", "Used"},
        {"geen doos en als nieuw", "Like New", "Like New"},
        {"sans bo\u00EEte et neuf", "New", "New"},
        {"not scratched but broken", parts, parts},
        {"geen krassen - kapot", parts, parts},
        {"defect", parts, parts},
        // prose: a word about a part says nothing, a sentence only suggests
        {"broken zipper", "", ""},
        {"the screen is broken", "", parts},
        {"al jaren niet gebruikt", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        const QString note = QString::fromUtf8(c.note);
        EXPECT_EQ(_infer_condition_from_note_text(note).toStdString(), c.label);
        // Both readings are taken from the same note, so a row such as "the screen is broken"
        // shows that a sentence may suggest a condition without stating it.
        EXPECT_EQ(read_note_statements(note).condition_mentioned.toStdString(), c.mentioned);
    }
    // The floor reads the same way: a negated "broken" lifts no parts condition.
    EXPECT_EQ(_note_condition_confidence_floor("nothing broken", "For parts or not working"), 0);
    // Read without the negation, "used" would back exactly the condition that the seller denies.
    EXPECT_EQ(_note_condition_confidence_floor(QString::fromUtf8("isn\u2019t used"), "Used"), 0);
    // The plain sentence still earns its 88, which shows that the zeros above come from the
    // negation and not from the wording around it.
    EXPECT_EQ(_note_condition_confidence_floor("it is broken", "For parts or not working"), 88);
}
