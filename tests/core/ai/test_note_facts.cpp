/*
 * Checks how a seller's words, in several languages, become listing facts and how those facts are
 * merged with values from photos and from an AI answer. A fact is a Record with a value, a source
 * and an accuracy; "suggestion_only" marks one that is shown without being ticked, and
 * "alternative" holds the value that lost to it. The tests cover option and label matching, then
 * the reading of one note against a category's aspects, then the merge and its precedence, and
 * last the rule that decides a single field. Many of them run a table of cases in a loop under
 * SCOPED_TRACE, so a failure names its row and new behaviour can be pinned by adding one. Expected
 * facts are mostly compared as whole Records, so a stray flag or an accuracy that is off by one
 * fails the test.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <atomic>
#include <thread>

#include "ai/fact_merge.h"
#include "ai/note_facts.h"
#include "manager/aspect_schema.h"
#include "note_records.h"

using namespace qv::ai;
using qv::Record;

using qv::test::aspect;
using qv::test::fact;

namespace {

// A fact the note's prose only mentions: shown, never ticked by itself.
Record mention(const char* value, const char* source) {
    // 30 is the accuracy expected of a value that prose merely mentions, below the 70 to 100 of
    // the accuracy tiers. The flag has to be set as well, because Records compare member by
    // member: a fact with the right value and accuracy but no "suggestion_only" is unequal to this
    // one.
    Record f = fact(value, source, 30);
    f["suggestion_only"] = true;
    return f;
}

}  // namespace

// Runs the option helpers in the order their results depend on each other: reading the options out
// of an aspect's values, matching a loose spelling to one of them, and tidying a value when the
// aspect has no options to match.
TEST(AspectValues, OptionsAndCanonicalForms) {
    // Each element tries another shape. " Red " is trimmed, an empty "value" falls through to
    // "text" and gives Green, the number 42 becomes a string, and the blank and the object with
    // only "other" are dropped. "blue" is a duplicate of "Blue" without regard to case, so the
    // first spelling stays and four options remain, in the order they came.
    const Record values = Record::array({"Blue", {{"localizedValue", " Red "}}, {{"value", ""}, {"text", "Green"}}, "blue",
                                         " ", 42, {{"other", 1}}});
    EXPECT_EQ(qv::manager::_extract_aspect_options(values), (QStringList{"Blue", "Red", "Green", "42"}));
    // The match returns the option in the category's own spelling, never the seller's: "t shirts
    // and tops" gives "T-Shirts & Tops", so a hyphen counts as a space and "&" as "and". "Shorts"
    // shares most of its letters with an option's word and still matches nothing.
    const Record a = aspect("Type", {"T-Shirts & Tops", "Jeans"});
    struct Case { const char* value; const char* out; };
    const Case cases[] = {{"jeans", "Jeans"}, {"t shirts and tops", "T-Shirts & Tops"}, {"Shorts", ""}, {" ", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(qv::manager::matching_option(c.value, a).toStdString(), c.out);
    }
    // With no options to choose from, the value keeps its wording and loses only the spaces around
    // it.
    EXPECT_EQ(qv::manager::_canonicalize_specific_value(" Anything ", aspect("Brand")), "Anything");
}

// Pins the numbers that later merges depend on, then the alias lists that let a label or an option
// be recognised under another name.
TEST(DirectFacts, AccuracyTiersAndAliases) {
    struct Tier { const char* source; const char* tier; int acc; };
    // At the explicit tier the note and the instruction are level at 100, so a merge of the two
    // needs a rule for ties. At the direct tier the instruction's 96 beats the note's 88. The last
    // row shows that a tier name outside the known ones still yields an accuracy, 78 for an
    // instruction, instead of failing.
    const Tier tiers[] = {{"text", "explicit", 100}, {"instruction", "explicit", 100}, {"text", "direct", 88},
                          {"instruction", "direct", 96},  {"text", "loose", 70},          {"instruction", "other", 78}};
    for (const auto& t : tiers) EXPECT_EQ(_direct_fact_accuracy(t.source, t.tier), t.acc) << t.source << " " << t.tier;

    // The aspect's own name first, then its family's labels in every language.
    const QStringList made = _aspect_label_aliases("Country/Region of Manufacture");
    // The order matters here, not just the content: the name in lower case comes first, then the
    // same name with its slash read as a space. The family's labels come after these two.
    EXPECT_EQ(made.mid(0, 2), (QStringList{"country/region of manufacture", "country region of manufacture"}));
    for (const char* label : {"country of manufacture", "made in", "gemaakt in", "hergestellt in", "fabriqu\u00E9 en"})
        EXPECT_TRUE(made.contains(QString::fromUtf8(label))) << label;
    // Manufacture and origin are separate families. If they shared labels, a note that states
    // where something was made would also fill an aspect that asks for its origin.
    EXPECT_FALSE(made.contains("country of origin"));
    EXPECT_TRUE(_aspect_label_aliases("Country of Origin").contains("herkunftsland"));
    EXPECT_TRUE(_aspect_label_aliases("US Shoe Size").contains("maat")) << "a shoe size in every language";
    // Compared as a complete list, so the general word "size" is the one extra label a waist size
    // takes. That is what lets "Size: 32" reach a waist aspect in the table of notes below.
    EXPECT_EQ(_aspect_label_aliases("Waist Size"), (QStringList{"waist size", "size"}));
    // A one-letter name yields no alias at all, not even itself; as a label it would turn up in
    // far too many notes.
    EXPECT_EQ(_aspect_label_aliases("X"), QStringList());
    EXPECT_TRUE(_option_aliases("Size", "XL").contains("extra large"));
    EXPECT_TRUE(_option_aliases("Country of Origin", "United States").contains("usa"));
    // An option without entries of its own still gets two aliases, its own spelling and the
    // lower-case form.
    EXPECT_EQ(_option_aliases("Colour", "Navy Blue"), (QStringList{"Navy Blue", "navy blue"}));
}

// Guards the boundary rule for aliases. Short ones such as "uk", "m", "us" and "s" occur inside
// ordinary words, so a plain substring search would find a country in "2 stuks" and a size in
// "small".
TEST(DirectFacts, OptionAliasesMatchWholeWordsOnly) {
    struct Case { const char* alias; const char* text; bool hit; };
    const Case cases[] = {
        {"uk", "2 stuks", false},
        {"m", "maat: large", false},
        {"large", "maat: large", true},
        {"x-large", "maat: large", false},
        {"usa", "made in the USA.", true},
        {"united states of america", "made in united states of america", true},
        {"us", "used", false},
        {"s", "small", false},
        {"xx large", "size xx large", true},
        {"", "anything", false},
    };
    // The comparison ignores case and accepts punctuation as a word's end: "usa" is found in "made
    // in the USA." The whole alias has to be there too, so "x-large" does not match a text that
    // only says "large", while "large" does.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.alias) + " / " + c.text);
        EXPECT_EQ(_match_option_in_segment(c.alias, c.text), c.hit);
    }
}

// Reads one note at a time against a small set of aspects and compares the complete result. A row
// therefore also proves that no other field was found: "brand-new" has to give a condition and no
// brand.
TEST(DirectFacts, NotesAndInstructions) {
    const Record sizes = Record::array({aspect("Size", {"S", "M", "L", "XL"})});
    // The same options as sizes with only the mode changed, so the two "Size: huge" rows differ in
    // nothing else: the listed-only aspect shows the value at 30 unticked, the free-text one
    // accepts it at 100.
    Record free_sizes = sizes;
    free_sizes[0]["mode"] = "FREE_TEXT";
    // The long option names check that a value goes to the spelling this category uses. "extra
    // large" becomes "Extra Large" here and "XL" with the short list above.
    const Record sizes_long = Record::array({aspect("Size", {"Small", "Medium", "Large", "Extra Large"})});
    // No options are given, so a labelled value is taken as written; there is no list it could be
    // checked against.
    const Record brand = Record::array({aspect("Brand")});
    const Record made = Record::array({aspect("Country/Region of Manufacture", {"Italy", "United Kingdom"})});
    const Record origin = Record::array({aspect("Country of Origin", {"United Kingdom", "Germany"})});
    const Record colour = Record::array({aspect("Color", {"Red", "Blue"})});
    // The French, German and Dutch aspects carry their options in their own language. The rows
    // with a link word need both the label and the option to be found, and "rood of blauw" against
    // the English list shows that options are not translated.
    const Record couleur = Record::array({aspect("Couleur", {"Noir", "Blanc"})});
    const Record farbe = Record::array({aspect("Farbe", {"Schwarz", "Wei\u00DF"})});
    const Record kleur = Record::array({aspect("Kleur", {"Zwart", "Wit"})});
    // A one-word label names a longer aspect holding it only where the table
    // says so: a waist size is a size, a lining material or a frame colour is
    // not the item's material or colour (their options are only mentioned).
    const Record materials = Record::array({aspect("Material", {"Leather", "Cotton"}), aspect("Lining Material", {"Leather", "Cotton"}),
                                            aspect("Upper Material", {"Leather", "Cotton"})});
    // Neither aspect is called plain "Color", so "Color: Black" has no field to fill and both may
    // do no more than mention Black.
    const Record frames = Record::array({aspect("Frame Color", {"Black", "Red"}), aspect("Lens Color", {"Black", "Red"})});
    // The two aspects split one label: "Size: 32" is not among S and M, so Size only shows it,
    // while Waist Size lists 32 and takes it at 100.
    const Record waist = Record::array({aspect("Size", {"S", "M"}), aspect("Waist Size", {"30", "32"})});

    struct Case { const char* what; const char* note; Record aspects; const char* source; Record out; };
    // Two rows traced: "maat: large" finds Size through its Dutch label, then turns "large" into
    // the option L, and a label with a colon makes it explicit, 100. "not blue, red" has no label;
    // the denial removes Blue, Red is left alone in its clause, and that is a direct statement at
    // 88. Without the denial, as in "red or blue", two options compete and neither is taken.
    const Case cases[] = {
        {"empty", "", Record::array(), "text", Record::object()},
        {"prose only suggests", "mooie jas 15 euro, nieuwe rits", Record::array(), "text", {{"Price", mention("15.00", "text")}}},
        {"blanks", "   \n ", Record::array(), "text", Record::object()},
        {"typed note", "prijs 25, aantal 2, nieuw", Record::array(), "text",
         {{"Price", fact("25.00", "text", 88)}, {"Quantity", fact("2", "text", 88)}, {"Condition", fact("New", "text", 88)}}},
        {"instruction", "prijs 25, aantal 2, nieuw", Record::array(), "instruction",
         {{"Price", fact("25.00", "instruction", 96)}, {"Quantity", fact("2", "instruction", 96)},
          {"Condition", fact("New", "instruction", 96)}}},
        {"explicit value in the second segment", "merk onbekend, Brand: Levi's", brand, "text",
         {{"Brand", fact("Levi's", "text", 100)}}},
        {"maat is the Dutch name of the size", "maat: large", sizes, "text", {{"Size", fact("L", "text", 100)}}},
        {"explicit to the aspect's own option", "Size: extra large", sizes_long, "text",
         {{"Size", fact("Extra Large", "text", 100)}}},
        {"explicit through the size aliases", "Size: extra large", sizes, "", {{"Size", fact("XL", "text", 100)}}},
        {"made in", "made in Italy", made, "text", {{"Country/Region of Manufacture", fact("Italy", "text", 100)}}},
        // Without ":" or "=" only one of the aspect's options counts.
        {"made in, not an option", "made in Peru", made, "text", Record::object()},
        // A stated value the category does not list is shown, not ticked,
        // unless the aspect takes free text.
        {"made in, stated", "made in: Peru", made, "text", {{"Country/Region of Manufacture", mention("Peru", "text")}}},
        {"not an option", "Size: huge", sizes, "text", {{"Size", mention("huge", "text")}}},
        {"not an option, free text", "Size: huge", free_sizes, "text", {{"Size", fact("huge", "text", 100)}}},
        {"sends the buyer to the photos", "Brand: zie foto's", brand, "text", Record::object()},
        {"two options listed", "Color: red, blue", colour, "text", {{"Color", mention("Red", "text")}}},
        {"an option of a list", "Available in blue, red", colour, "text", Record::object()},
        {"an option beside a denied one", "not blue, red", colour, "text", {{"Color", fact("Red", "text", 88)}}},
        {"what it fits is no brand", "Brand: compatible with Dyson", brand, "text", Record::object()},
        {"a hyphen inside a word is no separator", "brand-new", brand, "text", {{"Condition", fact("New", "text", 88)}}},
        {"Dutch words are no aliases", "rood of blauw", colour, "text", Record::object()},
        {"two options give none", "red or blue", colour, "text", Record::object()},
        {"an option stated alone", "red", colour, "instruction", {{"Color", fact("Red", "instruction", 96)}}},
        {"an option in prose only suggests", "a red one", colour, "instruction", {{"Color", mention("Red", "instruction")}}},
        {"2 stuks names no country", "2 stuks", origin, "text", Record::object()},
        {"a minus is no price", "prijs -5", Record::array(), "text", Record::object()},
        {"a size is no price", "maat 38.5", Record::array(), "text", Record::object()},
        // A link word between a name and its value, in each language: "is", "ist", "est".
        {"a link word after the name", "Color is red", colour, "text", {{"Color", fact("Red", "text", 100)}}},
        {"a link word after the name, French", "Couleur est noir", couleur, "text", {{"Couleur", fact("Noir", "text", 100)}}},
        {"a link word after the name, German", "Farbe ist schwarz", farbe, "text", {{"Farbe", fact("Schwarz", "text", 100)}}},
        {"a link word after the name, Dutch", "Kleur is zwart", kleur, "text", {{"Kleur", fact("Zwart", "text", 100)}}},
        {"material names no lining material", "Material: Leather", materials, "text",
         {{"Material", fact("Leather", "text", 100)}, {"Lining Material", mention("Leather", "text")},
          {"Upper Material", mention("Leather", "text")}}},
        {"colour names no frame colour", "Color: Black", frames, "text",
         {{"Frame Color", mention("Black", "text")}, {"Lens Color", mention("Black", "text")}}},
        {"size names a waist size", "Size: 32", waist, "text", {{"Size", mention("32", "text")}, {"Waist Size", fact("32", "text", 100)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The second call only builds the failure message. GoogleTest evaluates the streamed part
        // when the check fails, so passing rows read their note once.
        EXPECT_EQ(_extract_direct_note_facts(c.note, c.aspects, c.source), c.out)
            << _extract_direct_note_facts(c.note, c.aspects, c.source).dump();
    }
}

// An option named after a negation is no value: the option rule reads
// negations as the condition rule does. An option alone in its clause is
// stated; one named in prose is a suggestion.
TEST(DirectFacts, ANegatedOptionIsNoValue) {
    // "Leer" is also the ending of "Kunstleer". The first row needs the two kept apart: the denial
    // of "leer" must not take away the "kunstleer" stated before it.
    const Record material = Record::array({aspect("Materiaal", {"Leer", "Kunstleer", "Katoen"})});
    const Record colour = Record::array({aspect("Kleur", {"Blauw", "Rood", "Zwart"})});
    const Record colour_en = Record::array({aspect("Colour", {"Blue", "Red", "Black"})});
    const Record brand = Record::array({aspect("Brand", {"Levi's", "Wrangler"})});
    struct Case { const char* note; Record aspects; const char* name; Record out; };
    const Case cases[] = {
        {"kunstleer, geen echt leer", material, "Materiaal", fact("Kunstleer", "text", 88)},
        {"niet van leer", material, "Materiaal", Record()},
        {"geen leer maar katoen", material, "Materiaal", fact("Katoen", "text", 88)},
        {"Materiaal: geen leer", material, "Materiaal", Record()},
        {"Materiaal: leer", material, "Materiaal", fact("Leer", "text", 100)},
        {"geen blauw", colour, "Kleur", Record()},
        {"blauw, geen rood", colour, "Kleur", fact("Blauw", "text", 88)},
        {"Kleur: niet blauw", colour, "Kleur", Record()},
        {"zonder zwart of rood, blauw", colour, "Kleur", fact("Blauw", "text", 88)},
        {"not blue", colour_en, "Colour", Record()},
        {"isn\u2019t red, it\u2019s black", colour_en, "Colour", fact("Black", "text", 88)},
        {"no red or black", colour_en, "Colour", Record()},
        {"black and red", colour_en, "Colour", Record()},
        {"levi\u2019s jeans", brand, "Brand", mention("Levi's", "text")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        const Record facts = _extract_direct_note_facts(QString::fromUtf8(c.note), c.aspects, "text");
        // A default Record is null, and in this table that means the field must be missing
        // altogether. A suggestion of the denied value would fail here too.
        if (c.out.is_null()) {
            EXPECT_FALSE(facts.contains(c.name)) << facts.dump();
        } else {
            // value() with a default returns null for a missing field, so a lost fact shows up as
            // an ordinary mismatch with the dump beside it instead of an exception.
            EXPECT_EQ(facts.value(c.name, Record()), c.out) << facts.dump();
        }
    }
}

// A fact may be stored under a name other than the one asked for. These lookups go from English
// names to Dutch keys, and through differences of case and spacing.
TEST(FactMerge, LookupUnderSynonyms) {
    // The keys are deliberately untidy: " size " has spaces around it and is asked for as "SIZE",
    // so both the stored key and the wanted name have to be normalised before they are compared.
    const Record facts = {{"merk", fact("Levi's", "image", 80)},
                          {"kleur", fact("Blauw", "image", 70)},
                          {"material", fact("Denim", "ai", 72)},
                          {" size ", fact("M", "text", 88)}};
    EXPECT_EQ(_lookup_fact_entry(facts, "Brand")["value"], "Levi's");
    EXPECT_EQ(_lookup_fact_entry(facts, "Colour")["value"], "Blauw");
    EXPECT_EQ(_lookup_fact_entry(facts, "Fabric")["value"], "Denim") << "material lists fabric among its synonyms";
    EXPECT_EQ(_lookup_fact_entry(facts, "SIZE")["value"], "M");
    // A name with no fact gives an empty Record, which a caller can test with empty().
    EXPECT_TRUE(_lookup_fact_entry(facts, "Pattern").empty());
    // The two halves are treated differently. Both are trimmed, but only the kind before "::" is
    // put in lower case; the name after it keeps its capitals, as "Brand" does below.
    EXPECT_EQ(_bulk_prep_key(" Condition ", " Condition "), "condition::Condition");
    EXPECT_EQ(_bulk_prep_key("specific", "Brand"), "specific::Brand");
}

// Follows the bulk review from the answer alone to the answer together with the seller's
// instruction and note, and fixes which source wins at each step.
TEST(FactMerge, BulkReviewOrder) {
    // Stands for an item that was analysed before: its stored answer gives a Price of 30 with
    // confidence 0.9, which reads as accuracy 90. The steps below keep using it to see when that
    // older value still counts.
    Record item = {{"key", "k"},
                   {"ai_result", {{"specifics", {{"Price", "30"}}}, {"confidence", {{"Price", 0.9}}}}}};
    // This result has a price suggestion but no specifics, so the stored answer's specifics are
    // still read. A confidence of 0.39 falls just short of what a suggestion needs, and the stored
    // 30 at 90 stays.
    Record result = {{"price_suggestion", "25"}, {"price_confidence", 0.39}};
    EXPECT_EQ(_merged_bulk_facts(item, result)["Price"], fact("30", "ai", 90)) << "0.39 makes no AI price fact";
    // 0.4 is the lowest confidence that counts, and it is enough to replace a value held at 90:
    // inside an answer the price suggestion goes before the specifics, whatever their accuracies.
    result["price_confidence"] = 0.4;
    EXPECT_EQ(_merged_bulk_facts(item, result)["Price"], fact("25", "ai", 40)) << "whatever stood there";
    // A new answer is read whole, its specifics with it, though the item
    // still holds the answer before it.
    const Record answer = {{"specifics", {{"Brand", "Nike"}}}, {"confidence", {{"Brand", 0.9}}}};
    // The difference from the result above is that this one has its own specifics. Mixing them
    // with the stored ones would bring back a Price the new answer no longer gives.
    const Record with_answer = _merged_bulk_facts(item, answer);
    EXPECT_EQ(with_answer["Brand"], fact("Nike", "ai", 90));
    EXPECT_FALSE(with_answer.contains("Price")) << "the answer before it no longer stands";

    // The same accuracy from the instruction and the note: the note wins.
    const Record aspects = Record::array({aspect("Brand")});
    const Record facts = merged_bulk_review_facts(item, Record::object(), aspects, " Brand: Nike ", "Brand:\nAdidas");
    // Both statements are explicit, so both stand at 100 and the tie goes to the note. The
    // instruction's Nike is not lost: it moves into "alternative" and is marked there as a
    // suggestion, so that one value at most is ticked.
    Record adidas = fact("Adidas", "text", 100);
    adidas["alternative"] = fact("Nike", "instruction", 100);
    adidas["alternative"]["suggestion_only"] = true;
    EXPECT_EQ(facts["Brand"], adidas) << "a label line goes on on the next line";
    // A stated price replaces the answer's, which stands beside it, unticked.
    const Record stated = merged_bulk_review_facts(item, Record::object(), aspects, "prijs 12 euro", "");
    // "prijs 12 euro" is a direct instruction, 96, written with two decimals. The answer's 30 at
    // 90 goes beside it, flagged like any other alternative.
    Record beside = fact("12.00", "instruction", 96);
    beside["alternative"] = fact("30", "ai", 90);
    beside["alternative"]["suggestion_only"] = true;
    EXPECT_EQ(stated["Price"], beside);
    const Record agreed = merged_bulk_review_facts(item, Record::object(), aspects, "prijs 30 euro", "");
    // "30" and "30.00" are one amount, so there is nothing to put beside it: the fact takes the
    // instruction's spelling, source and accuracy and has no "alternative".
    EXPECT_EQ(agreed["Price"], fact("30.00", "instruction", 96)) << "the same amount confirms the answer";
}

// What a stated fact does to the fact standing under its name: a statement
// replaces a photo's or an answer's value, which stays beside it; a
// suggestion only never replaces anything.
TEST(FactMerge, StatementsReplaceAnswersWhichStayBeside) {
    // Both helpers take their Records by value, so the flag they set stays in the expected Record
    // and does not leak into the facts of other rows.
    auto only = [](Record f) {
        f["suggestion_only"] = true;
        return f;
    };
    // Sets the flag on the alternative, never on the fact that holds it. Every losing value in the
    // table is expected in this form, even one that was a full statement before it lost.
    auto with_alternative = [](Record f, Record alt) {
        alt["suggestion_only"] = true;
        f["alternative"] = alt;
        return f;
    };
    struct Case { const char* what; const char* name; Record standing; Record stated; Record out; };
    // Different values: a statement beats a photo or an answer at any accuracy, so New at 88
    // replaces Used at 95. Between two statements accuracy decides, 96 over 88, and a tie goes to
    // the one merged later. Equal values: the surer fact is kept and no alternative is made, so
    // "25" at 78 gives way to "25.00" at 88 while "25" at 95 stays. Amounts are compared as
    // numbers for a price, but "Galaxy 12" and "iPhone 12" remain different.
    const Case cases[] = {
        {"nothing stands", "Price", Record(), fact("25.00", "text", 88), fact("25.00", "text", 88)},
        {"an answer's price, another stated", "Price", fact("25", "voice", 90), fact("89.00", "text", 88),
         with_alternative(fact("89.00", "text", 88), fact("25", "voice", 90))},
        {"a statement replaces a surer answer", "Condition", fact("Used", "ai", 95), fact("New", "text", 88),
         with_alternative(fact("New", "text", 88), fact("Used", "ai", 95))},
        {"the same amount confirms", "Price", fact("25", "ai", 78), fact("25.00", "text", 88),
         fact("25.00", "text", 88)},
        {"the same amount, less sure", "Price", fact("25", "ai", 95), fact("25.00", "text", 88), fact("25", "ai", 95)},
        {"the same value in other case confirms", "Colour", fact("blue", "ai", 60), fact("Blue", "text", 70),
         fact("Blue", "text", 70)},
        {"numbers in other values are no amounts", "Model", fact("Galaxy 12", "ai", 60), fact("iPhone 12", "text", 100),
         with_alternative(fact("iPhone 12", "text", 100), fact("Galaxy 12", "ai", 60))},
        {"a photo guess gives way", "Brand", fact("Wrangler", "image", 90), fact("Levi's", "text", 100),
         with_alternative(fact("Levi's", "text", 100), fact("Wrangler", "image", 90))},
        {"the instruction gives way to the note", "Brand", fact("Nike", "instruction", 100),
         fact("Adidas", "text", 100), with_alternative(fact("Adidas", "text", 100), fact("Nike", "instruction", 100))},
        {"a surer instruction stands", "Price", fact("30.00", "instruction", 96), fact("35.00", "text", 88),
         with_alternative(fact("30.00", "instruction", 96), fact("35.00", "text", 88))},
        {"a suggestion only stays beside a photo fact", "Brand", fact("Nike", "image", 90),
         only(fact("Adidas", "text", 100)), with_alternative(fact("Nike", "image", 90), fact("Adidas", "text", 100))},
        {"a suggestion only stays beside an answer", "Price", fact("25", "ai", 90), only(fact("80.00", "text", 30)),
         with_alternative(fact("25", "ai", 90), fact("80.00", "text", 30))},
        {"a suggestion only fills a gap", "Price", Record(), only(fact("40.00", "text", 88)),
         only(fact("40.00", "text", 88))},
        {"a suggestion only adds nothing to the same value", "Price", fact("40", "ai", 70),
         only(fact("40.00", "text", 88)), fact("40", "ai", 70)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Record facts = Record::object();
        // A null standing fact means the name is left out of facts, not stored as null, so these
        // rows run the path for a gap.
        if (!c.standing.is_null()) facts[c.name] = c.standing;
        // The merge changes facts in place. It knows the field by its name, which is how the Price
        // rows come to be compared as amounts.
        merge_stated_facts(facts, Record{{c.name, c.stated}});
        EXPECT_EQ(facts[c.name], c.out) << facts.dump();
    }
    // The instruction replaces the answer; the note, less sure than the
    // instruction, leaves the answer beside it; a surer note replaces the
    // instruction, which then stands beside it.
    Record facts = {{"Price", fact("25", "ai", 90)}};
    // The answer's 25 at 90 loses its place and becomes the alternative, which the next two merges
    // start from.
    merge_stated_facts(facts, Record{{"Price", fact("30.00", "instruction", 96)}});
    EXPECT_EQ(facts["Price"]["alternative"]["value"], "25");
    // The note's 35.00 at 88 fails twice: it is below the instruction's 96, and below the 90 of
    // the alternative already there. There is room for one alternative, and the surer of the two
    // keeps it.
    merge_stated_facts(facts, Record{{"Price", fact("35.00", "text", 88)}});
    EXPECT_EQ(facts["Price"]["value"], "30.00");
    EXPECT_EQ(facts["Price"]["alternative"]["value"], "25") << "the surer value stays beside";
    // At 96 the note is level with the instruction, and a tie is enough for the later statement to
    // win. The old alternative, 25, is the same amount as the new value, so the place beside it
    // goes to the replaced 30.00.
    merge_stated_facts(facts, Record{{"Price", fact("25.00", "text", 96)}});
    EXPECT_EQ(facts["Price"]["value"], "25.00");
    EXPECT_EQ(facts["Price"]["alternative"]["value"], "30.00");
}

// The Item Assistant's note box opens with the item's own description: what
// that text says is a suggestion, never an instruction, and a value the item
// has stays unless the seller ticks otherwise.
// A value of an answer or the photos that the seller's words deny is only
// shown, in both assistants: the note or the instruction says "not".
TEST(FactMerge, AGuessTheSellerDeniesIsOnlyShown) {
    // The brand has no options while the colour has a list. A denial of Nike can therefore be
    // found only by looking for the answer's own value in the seller's words, not by going through
    // the category's options.
    const Record aspects = Record::array({aspect("Merk"), aspect("Kleur", {"Zwart", "Blauw"})});
    const Record answer = {{"specifics", {{"Merk", "Nike"}, {"Kleur", "Blauw"}}}, {"confidence", {{"Merk", 0.9}, {"Kleur", 0.9}}}};
    struct Case { const char* note; const char* instruction; bool nike_ticked; bool blue_ticked; };
    // The denial may stand in the note or in the instruction and is read in Dutch, English and
    // German. "Nike, blauw" is the counterpart: the same values named without a denial have to
    // stay ticked, so a mere mention must not count against them.
    const Case cases[] = {
        {"geen Nike hoor, merkloos", "", false, true},
        {"mooie jas", "not Nike", false, true},
        {"niet blauw", "", true, false},
        {"Kleur: niet blauw", "", true, false},
        {"Nike, blauw", "", true, true},
        {"kein Nike", "", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        Record item = {{"key", "k"}, {"ai_result", answer}};
        // The item assistant's call below gets no note as an argument, so the note travels inside
        // the stored answer. The bulk review gets the same text directly, which gives both paths
        // the same input.
        item["ai_result"]["note_text"] = c.note;
        // Both assistants are called with the same case and must agree on what is ticked. A change
        // to one of them that is not made in the other shows up here.
        for (const Record& facts : {merged_bulk_review_facts(item, item["ai_result"], aspects, c.instruction, c.note),
                                    _build_merged_facts(item, aspects, c.instruction, "")}) {
            // A denied brand may be missing or merely shown; both count as not ticked. The colour
            // check also asks for the value Blauw, because a different ticked colour would not
            // show that the answer's guess survived.
            EXPECT_EQ(facts.contains("Merk") && !is_suggestion_only(facts["Merk"]), c.nike_ticked) << facts.dump();
            EXPECT_EQ(facts.contains("Kleur") && !is_suggestion_only(facts["Kleur"]) && facts["Kleur"]["value"] == "Blauw",
                      c.blue_ticked) << facts.dump();
        }
    }
}

// A value of an answer the seller's words leave unsure or say is wrong is
// only shown, in both assistants: a hedge beside it ("Nike (Stil)",
// "nieuw (bijna)", "leder (look)" for the answer's Leer), a denial under
// another word for it ("geen leder"), or the field said wrong or none
// ("Kleur klopt niet", "geen vaste prijs").
TEST(FactMerge, AGuessTheSellersWordsLeaveUnsureIsOnlyShown) {
    const Record aspects = Record::array({aspect("Merk"), aspect("Kleur", {"Zwart", "Blauw"}),
                                          aspect("Materiaal", {"Leer", "Kunstleer"})});
    const Record answer = {{"specifics", {{"Merk", "Nike"}, {"Kleur", "Zwart"}, {"Materiaal", "Leer"}}},
                           {"confidence", {{"Merk", 0.9}, {"Kleur", 0.9}, {"Materiaal", 0.9}}},
                           {"condition_suggestion", "New"}, {"condition_confidence", 0.9},
                           {"price_suggestion", "30"}, {"price_confidence", 0.9}};
    // The fields an answer's value stays ticked for.
    struct Case { const char* note; const char* instruction; QStringList ticked; };
    // Condition and Price are not aspects; they come from the answer's own suggestion fields. The
    // order of this list is also the order in which the ticked names are collected below, so the
    // joined strings can be compared.
    const QStringList all{"Merk", "Kleur", "Materiaal", "Condition", "Price"};
    // A row names just the fields it expects to lose their tick, and the rest of the list is then
    // expected to stay. That way a hedge that spills over to a neighbouring field fails the row.
    auto but = [&](const QStringList& not_ticked) {
        QStringList out = all;
        for (const QString& n : not_ticked) out.removeAll(n);
        return out;
    };
    // Close pairs mark the limits of the rule. "Kleur klopt niet" unticks the colour and "Kleur
    // klopt" does not; "geen vaste prijs" unticks the price and "prijs niet onderhandelbaar"
    // leaves it. "werkt niet zonder oplader" holds two negations that touch no field's value, so
    // everything stays ticked.
    const Case cases[] = {
        {"mooie jas", "", all},
        {"Nike (Stil)", "", but({"Merk"})},
        {"Nike style sneakers", "", but({"Merk"})},
        {"", "Nike style", but({"Merk"})},
        {"zwart (eerder donkerblauw)", "", but({"Kleur"})},
        {"nieuw (bijna)", "", but({"Condition"})},
        {"werkt niet zonder oplader", "", all},
        {"leder (look)", "", but({"Materiaal"})},
        {"geen leder hoor", "", but({"Materiaal"})},
        {"Kleur klopt niet", "", but({"Kleur"})},
        {"Kleur klopt", "", all},
        {"geen vaste prijs, bieden maar", "", but({"Price"})},
        {"prijs niet onderhandelbaar", "", all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.note) + " | " + c.instruction);
        Record item = {{"key", "k"}, {"ai_result", answer}};
        item["ai_result"]["note_text"] = c.note;
        for (const Record& facts : {merged_bulk_review_facts(item, item["ai_result"], aspects, c.instruction, c.note),
                                    _build_merged_facts(item, aspects, c.instruction, "")}) {
            // Collects the names that are present and not flagged, for both assistants in turn.
            // Comparing the joined list puts all the wrong fields of a row into one message.
            QStringList ticked;
            for (const QString& name : all)
                if (facts.contains(name.toStdString()) && !is_suggestion_only(facts[name.toStdString()])) ticked << name;
            EXPECT_EQ(ticked.join(u',').toStdString(), c.ticked.join(u',').toStdString()) << facts.dump();
        }
    }
}

// An answer's value the note gives and then takes back with a later one,
// whatever words stand between, or one the seller wants in exchange, looks
// for or compares with, is only shown; the note's later value is suggested.
TEST(FactMerge, AGuessTheNoteTakesBackOrWantsIsOnlyShown) {
    // Sizes 38 to 44 are numeric options, so a stray number in a note could be taken for a size.
    // The 43 of a correction is on the list; the 27 cm of an insole is not.
    Record sizes = Record::array();
    for (int eu = 38; eu <= 44; ++eu) sizes.push_back(std::to_string(eu));
    const Record aspects = Record::array({aspect("Merk"), aspect("Kleur", {"Zwart", "Blauw"}), {{"name", "Maat"}, {"values", sizes}}});
    // The answer holds exactly the values the notes later take back or ask for: 30, 3, 42 and
    // Zwart. A row that says something else about a field leaves these guesses alone.
    const Record answer = {{"specifics", {{"Merk", "Nike"}, {"Kleur", "Zwart"}, {"Maat", "42"}}},
                           {"confidence", {{"Merk", 0.9}, {"Kleur", 0.9}, {"Maat", 0.9}}},
                           {"price_suggestion", "30"}, {"price_confidence", 0.9},
                           {"quantity_suggestion", "3"}, {"quantity_confidence", 0.9}};
    const QStringList all{"Merk", "Kleur", "Maat", "Price", "Quantity"};
    auto but = [&](const QStringList& not_ticked) {
        QStringList out = all;
        for (const QString& n : not_ticked) out.removeAll(n);
        return out;
    };
    // The fields ticked, and the value the note suggests for one of them.
    struct Case { const char* note; QStringList ticked; const char* field; const char* suggested; };
    // In "Prijs 30 euro, sorry, ik bedoel 25" the words between the numbers turn 25 into a later
    // price, so 30 loses its tick and "25.00" is suggested. In "Prijs 30 euro, 2 jaar oud" the 2
    // belongs to the years and nothing changes. A size wanted in exchange is not the item's own,
    // so "Ruilen tegen maat 42?" unticks the 42, yet "Maat 41, ruilen tegen maat 42" keeps a
    // ticked size. "Adidas (Art)" hedges another brand than the answer's Nike.
    const Case cases[] = {
        {"Prijs 30 euro, sorry, ik bedoel 25", but({"Price"}), "Price", "25.00"},
        {"Prijs 30 euro bedoel 25", but({"Price"}), "Price", "25.00"},
        {"Preis 30 \u20AC, meinte 25", but({"Price"}), "Price", "25.00"},
        {"Prijs 30 euro, 2 jaar oud", all, "", ""},
        {"Prijs 30 euro, verzending 6,95", all, "", ""},
        {"Aantal 3, sorry 2", but({"Quantity"}), "Quantity", "2"},
        {"Maat 42, excuseer, 't is 43", but({"Maat"}), "Maat", "43"},
        {"Size 42, my bad, it's a 43", but({"Maat"}), "Maat", "43"},
        {"Maat 42, binnenzool 27 cm", all, "", ""},
        {"Ruilen tegen maat 42? Ik heb 41", but({"Maat"}), "", ""},
        {"Looking to trade for size 42", but({"Maat"}), "", ""},
        {"Maat 41, ruilen tegen maat 42", all, "", ""},
        {"zwart, meer donkerblauw eigenlijk", but({"Kleur"}), "", ""},
        {"zwart, eigenlijk donkerblauw", but({"Kleur"}), "", ""},
        {"zwart, 100% katoen", all, "", ""},
        {"Nike (type)", but({"Merk"}), "", ""},
        {"Adidas (Art)", all, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        Record item = {{"key", "k"}, {"ai_result", answer}};
        const QString note = QString::fromUtf8(c.note);
        item["ai_result"]["note_text"] = c.note;
        for (const Record& facts : {merged_bulk_review_facts(item, item["ai_result"], aspects, "", note),
                                    _build_merged_facts(item, aspects, "", "")}) {
            QStringList ticked;
            for (const QString& name : all)
                if (facts.contains(name.toStdString()) && !is_suggestion_only(facts[name.toStdString()])) ticked << name;
            EXPECT_EQ(ticked.join(u',').toStdString(), c.ticked.join(u',').toStdString()) << facts.dump();
            // Rows without a field expect no particular suggestion, and looking one up by an empty
            // name would prove nothing.
            if (*c.field == 0) continue;
            // The note's later value stands beside the answer's, for the seller to pick.
            const Record& f = facts[c.field];
            // The suggested value can sit in two places: beside the answer's value as its
            // alternative, or as the fact itself when it took the main place. The check accepts
            // either.
            const Record shown = f.contains("alternative") ? f["alternative"] : f;
            EXPECT_EQ(shown.value("value", std::string()), c.suggested) << facts.dump();
        }
    }
}

// The same note box can hold the listing's own description or words typed by the seller. The first
// may only suggest, the second states, and the test runs both with one item.
TEST(FactMerge, TheListingsOwnTextOnlySuggests) {
    const QString own = QString::fromUtf8("Mooie jas. Prijs \u20AC 35, aantal 2, gebruikt");
    // The item has a price of 40, while its description says 35, and it has no quantity. Those two
    // fields give the conflict and the gap that the last part of the test needs.
    const Record item = {{"key", "k"}, {"price", 40}, {"description_override", own.toStdString()}};
    const Record read_back = _build_merged_facts(item, Record::array(), "", own);
    for (const char* name : {"Price", "Quantity", "Condition"}) {
        SCOPED_TRACE(name);
        // ASSERT ends the test here if a name is missing, because read_back is const and the next
        // line indexes it; a const Record cannot add the missing key.
        ASSERT_TRUE(read_back.contains(name));
        EXPECT_EQ(read_back[name]["suggestion_only"], true);
    }
    // The seller's own words in the box are an instruction again.
    const Record typed = _build_merged_facts(item, Record::array(), "", "prijs 35");
    // The box text now differs from the description, so the price is a full statement at 88
    // without a flag, even though the item already has a price of 40.
    EXPECT_EQ(typed["Price"], fact("35.00", "text", 88));

    // An answer made from the description: where it differs from what the
    // item has, a suggestion only; where the item has nothing, as it is.
    Record analysed = item;
    // note_text equals the item's description, which marks this answer as drawn from the listing
    // itself. At 0.9 both suggestions are sure enough to count, so the difference between them
    // comes from what the item already holds.
    analysed["ai_result"] = {{"note_text", own.toStdString()}, {"source_mode", "text"},
                             {"price_suggestion", "35"}, {"price_confidence", 0.9},
                             {"quantity_suggestion", "2"}, {"quantity_confidence", 0.9}};
    const Record from_answer = _build_merged_facts(analysed, Record::array(), "", own);
    EXPECT_EQ(from_answer["Price"]["value"], "35");
    EXPECT_EQ(from_answer["Price"]["suggestion_only"], true);
    // The item has no quantity of its own to protect, so the answer's 2 stays an ordinary fact,
    // while the price of 35 is held back by the 40.
    EXPECT_FALSE(from_answer["Quantity"].contains("suggestion_only"));
}

// Shows the order of the sources for one item: photo facts first, the AI answer over them, then
// what the note states.
TEST(FactMerge, ItemAssistantOrder) {
    // The three sources overlap on purpose: photos and answer both give a brand, answer and note
    // both give a condition, and the note names a colour in a language the option list does not
    // use.
    const Record item = {
        {"image_facts", Record::array({{{"key", "Brand"}, {"value", "Levi's"}, {"accuracy", 90}},
                                       {{"key", "Colour"}, {"value", "Blue"}, {"accuracy", 75}}})},
        {"ai_result", {{"specifics", Record::array({{{"name", "Brand"}, {"value", "Wrangler"}, {"confidence", 0.45}}})},
                       {"condition_suggestion", "Used"},
                       {"note_text", "kleur blauw, gebruikt"},
                       {"source_mode", "text"}}}};
    const Record facts = _build_merged_facts(item, Record::array({aspect("Colour", {"Blue", "Red"})}), "", "ignored box");
    // The answer wins at 45 against the photo's 90, so accuracy does not decide between these two.
    // Its source reads "text" because of the answer's source_mode, and the exact comparison shows
    // that the photo's brand is not kept beside it.
    EXPECT_EQ(facts["Brand"], fact("Wrangler", "text", 45)) << "an AI value replaces a photo fact of the same name";
    EXPECT_EQ(facts["Condition"]["value"], "Used");
    EXPECT_EQ(facts["Condition"]["source"], "text");
    EXPECT_EQ(facts["Condition"]["accuracy"], 88) << "the note's own Used at 88 replaces the AI's";
    EXPECT_EQ(facts["Colour"], fact("Blue", "image", 75)) << "Dutch 'blauw' names no option";

    const Record with_box = _build_merged_facts(Record{{"key", "k"}}, Record::array(), "", " aantal 3 ");
    EXPECT_EQ(with_box["Quantity"], fact("3", "text", 88)) << "without an AI note the note box counts";
}

TEST(FactMerge, CategoryDisplaysAndColours) {
    // The id is put before the path once: a display that already starts with it is returned as it
    // is, and when one part is missing the other stands alone, trimmed.
    EXPECT_EQ(_category_full_display("12345", "Clothing > Jackets"), "12345 - Clothing > Jackets");
    EXPECT_EQ(_category_full_display("12345", "12345 - Clothing"), "12345 - Clothing");
    EXPECT_EQ(_category_full_display(" 12345 ", ""), "12345");
    EXPECT_EQ(_category_full_display("", " Jassen "), "Jassen");

    // leaf is the last level of the path and parents the levels between. In the longest case the
    // id and the top level "Clothing" are both left out of the parents, which leaves "Men > Coats
    // & Jackets". With a single level nothing is split off, so "12 - Shoes" keeps its id.
    struct Short { const char* display; const char* leaf; const char* parents; };
    const Short shorts[] = {
        {"12345 - Clothing > Men > Coats & Jackets > Jackets", "Jackets", "Men > Coats & Jackets"},
        {"12 - Shoes", "12 - Shoes", ""},
        {"", "No category", ""},
        {"Jassen", "Jassen", ""},
        {" > ", ">", ""},
    };
    for (const auto& s : shorts) {
        SCOPED_TRACE(s.display);
        const auto [leaf, parents] = _category_primary_secondary(s.display);
        EXPECT_EQ(leaf.toStdString(), s.leaf);
        EXPECT_EQ(parents.toStdString(), s.parents);
    }

    // The fraction is a Record and not a double so that a value of the wrong type can be tried:
    // the string "x" gets the lowest colour instead of an exception. The bounds are inclusive,
    // with 0.55 still in its band and 0.54 below it, and 3, beyond the range of a fraction, gets
    // the top colour.
    struct Colour { Record fraction; const char* colour; };
    const Colour colours[] = {{0.85, "#78D857"}, {0.7, "#F2C94C"}, {0.55, "#F39C12"}, {0.54, "#E06C75"},
                              {"x", "#E06C75"}, {3, "#78D857"}};
    for (const auto& c : colours) EXPECT_EQ(_bulk_conf_color(c.fraction), c.colour) << c.fraction.dump();
    // This scale has its own bounds, 0.75 and 0.45, and takes its middle colour from the caller.
    // 0.45 returns the argument unchanged, and 0.44 falls to the fixed low colour.
    EXPECT_EQ(_conf_color(0.75, "#FDB913"), "#4CAF50");
    EXPECT_EQ(_conf_color(0.45, "#FDB913"), "#FDB913");
    EXPECT_EQ(_conf_color(0.44, "#FDB913"), "#E53238");
    EXPECT_EQ(_confidence_to_percent(0.5), 50);
}

// The cases each class of the last faults was found with, read against a
// category whose sizes are numbers: a fact written as expected (value and
// accuracy), or none where none is stated ("-": not even a suggestion).
namespace {

// Checks a note's facts field by field: "value@accuracy" for a ticked fact,
// "?value" for a value only shown, "" for no ticked fact (one may be shown),
// "-" for no fact at all.
void expect_facts(const NoteFactReader& reader, const char* note,
                  const std::vector<std::pair<const char*, const char*>>& wants) {
    SCOPED_TRACE(note);
    const Record facts = reader.facts(QString::fromUtf8(note), "text");
    for (const auto& [field, want] : wants) {
        SCOPED_TRACE(field);
        // A pointer tells "no fact" apart from a fact with an unexpected value, which the forms
        // below need; indexing would blur the two.
        const Record* f = qv::find(facts, field);
        const QString w = QString::fromUtf8(want);
        // The order of the branches matters. "-" and the empty form accept a missing fact and come
        // first; the next branch reports one that is missing where a value is wanted, so the last
        // two can dereference f without checking it again.
        if (w == "-") {
            EXPECT_EQ(f, nullptr) << facts.dump();
        } else if (w.isEmpty()) {
            EXPECT_TRUE(!f || is_suggestion_only(*f)) << facts.dump();
        } else if (!f) {
            // Records the failure without returning, so the remaining fields of the same note are
            // still checked.
            ADD_FAILURE() << "no fact: " << facts.dump();
        } else if (w.startsWith(u'?')) {
            EXPECT_EQ(QString::fromStdString((*f)["value"].get<std::string>()), w.mid(1));
            EXPECT_TRUE(is_suggestion_only(*f)) << facts.dump();
        } else {
            // Value and accuracy are joined into the table's own notation, as in "25.00@88", so a
            // failure prints the text that would have to stand in the row.
            EXPECT_EQ(QString::fromStdString((*f)["value"].get<std::string>()) + "@" +
                          QString::number((*f)["accuracy"].get<int>()), w);
            EXPECT_FALSE(is_suggestion_only(*f)) << facts.dump();
        }
    }
}

}  // namespace

TEST(DirectFacts, TheLastFaultsOfEachClass) {
    // Sizes 36 to 46 are common amounts as well. With them as options a price such as 40 or 42
    // could be taken for a shoe size, which many rows rule out with "-".
    Record sizes = Record::array();
    for (int eu = 36; eu <= 46; ++eu) sizes.push_back(std::to_string(eu));
    Record aspects = Record::array({aspect("Brand"), aspect("Shoe Size"), aspect("Kleur", {"Zwart", "Wit", "Blauw"}),
                                    aspect("Country/Region of Manufacture", {"United States", "Italy"})});
    // The index follows the order of the list above: 1 is Shoe Size. Putting an aspect in front of
    // it would give these sizes to another field.
    aspects[1]["values"] = sizes;
    // field, then what expect_facts reads.
    struct Case { const char* note; std::vector<std::pair<const char*, const char*>> facts; };
    const Case cases[] = {
        // a number of another field leaves the price and is suggested there
        // (a count's word, an age, a denial, a size given again, another
        // cost, a size after a wanted one); the pieces of a set are no count
        {"\u00A325, only 2 left", {{"Price", "25.00@88"}, {"Quantity", "?2"}}},
        {"Preis 25 \u20AC, nur noch 2 da", {{"Price", "25.00@88"}, {"Quantity", "?2"}}},
        {"10\u20AC pi\u00E8ce, il n'en reste plus que 2", {{"Price", "10.00@88"}, {"Quantity", "?2"}}},
        {"Prijs 25 euro, nog maar 2 over", {{"Price", "25.00@88"}, {"Quantity", "2@88"}}},
        {"\u00A330. Oops, 3 available not 2", {{"Price", "30.00@88"}, {"Quantity", "?3"}}},
        {"\u00A330, fits age 7", {{"Price", "30.00@88"}, {"Quantity", "-"}}},
        {"Price \u00A330. Size 42, also fits 43.", {{"Price", "30.00@88"}, {"Shoe Size", "?43"}}},
        {"\u00A330, 3 left. Sorry, 4", {{"Price", "30.00@88"}, {"Quantity", "?4"}}},
        {"Ik zoek maat 44, deze is 42", {{"Shoe Size", "?42"}}},
        {"prijs is 20 euro, die 0,85 betaalkosten zijn voor jou", {{"Price", "20.00@88"}}},
        {"Set van 2 stuks, 15 euro", {{"Price", "15.00@88"}, {"Quantity", "-"}}},
        {"2 stuks", {{"Quantity", "-"}}},
        // numbers that are options
        {"Shoe size: 42 worn twice", {{"Shoe Size", "42@100"}, {"Condition", "Used@88"}}},
        {"maat 47", {{"Shoe Size", "-"}, {"Price", "-"}}},
        {"42 \u20AC 35", {{"Price", "42.35@88"}, {"Shoe Size", "-"}}},
        {"2 voor \u20AC15", {{"Price", ""}, {"Shoe Size", "-"}}},
        {"3 for \u00A325", {{"Price", ""}, {"Shoe Size", "-"}}},
        {"2 f\u00FCr 15\u20AC", {{"Price", ""}, {"Shoe Size", "-"}}},
        {"2 pour 15\u20AC", {{"Price", ""}, {"Shoe Size", "-"}}},
        {"20-25 euro", {{"Price", "-"}, {"Shoe Size", "-"}}},
        {"20 \u00E0 25 \u20AC", {{"Price", "-"}, {"Shoe Size", "-"}}},
        {"12\u20AC50", {{"Price", "12.50@88"}}},
        {"12 \u20AC 50", {{"Price", "12.50@88"}}},
        {"je le vends 12 euros 50", {{"Price", "12.50@88"}}},
        {"Prix : 12 euros 50", {{"Price", "12.50@100"}, {"Shoe Size", "-"}}},
        {"\u20AC5 p/st, 3 voor \u20AC12", {{"Price", "-"}, {"Shoe Size", "-"}}},
        // an amount alone after a clause that names what it is
        {"Verzenden via PostNL, \u20AC 6,95", {{"Price", "-"}}},
        {"Verzending\n\u20AC 6,95", {{"Price", "-"}}},
        {"verzenden kan, kost 6,95", {{"Price", "-"}}},
        {"Postage via Royal Mail, \u00A33.20", {{"Price", "-"}}},
        {"Versand mit DHL, 4,99 \u20AC", {{"Price", "-"}}},
        {"Envoi par Colissimo, 6\u20AC", {{"Price", "-"}}},
        {"Nieuwprijs bij de Bijenkorf, \u20AC 129", {{"Price", "-"}}},
        {"Retail at John Lewis, \u00A3129", {{"Price", "-"}}},
        {"Neupreis bei Amazon, 89 \u20AC", {{"Price", "-"}}},
        {"Env\u00EDo por correos, 5\u20AC", {{"Price", "-"}}},
        {"Spedizione con corriere, 8 euro", {{"Price", "-"}}},
        {"Pagato in negozio, 99 euro", {{"Price", "-"}}},
        {"Prijs \u20AC 25. Verzenden via PostNL, \u20AC 6,95", {{"Price", "25.00@88"}}},
        // what costs: the item, or something else
        {"verzending kost 6,95", {{"Price", "-"}}},
        {"De verzending kost \u20AC 6,95", {{"Price", "-"}}},
        {"Shipping costs \u00A33", {{"Price", "-"}}},
        {"Versand kostet 4,99 \u20AC", {{"Price", "-"}}},
        {"la livraison co\u00FBte 5\u20AC", {{"Price", "-"}}},
        {"kost 25 euro", {{"Price", "25.00@88"}}},
        {"het kost 25 euro", {{"Price", "25.00@88"}}},
        {"it costs \u00A325", {{"Price", "25.00@88"}}},
        {"es kostet 25 \u20AC", {{"Price", "25.00@88"}}},
        {"\u00E7a co\u00FBte 25 \u20AC", {{"Price", "25.00@88"}}},
        // an amount before a shipping word
        {"only \u00A33.50 postage", {{"Price", "-"}}},
        {"Jacket \u00A325, only \u00A33.50 postage", {{"Price", "-"}}},
        {"just $5 shipping", {{"Price", "-"}}},
        {"nur 4,99 \u20AC Versand", {{"Price", "-"}}},
        {"slechts \u20AC 4 verzendkosten", {{"Price", "-"}}},
        {"seulement 5\u20AC de port", {{"Price", "-"}}},
        // labelled values and pointers
        {"Merk: Levi's (vintage)", {{"Brand", "Levi's@100"}}},
        {"Kleur: zwart (licht verkleurd)", {{"Kleur", "Zwart@100"}}},
        {"Brand: see label", {{"Brand", "-"}}},
        {"Brand: check photos", {{"Brand", "-"}}},
        {"Merk: op het etiket", {{"Brand", "-"}}},
        {"Brand: as pictured", {{"Brand", "-"}}},
        {"Brand: Nike (see label)", {{"Brand", "Nike@100"}}},
        // two statements of one field, and where a clause ends
        {"Prijs: 30 euro\nnu 25 euro", {{"Price", "25.00@88"}}},
        {"Price: 40\nNow 30", {{"Price", "30.00@88"}, {"Shoe Size", "-"}}},
        {"Prijs: 30 euro\nPrijs: 35 euro", {{"Price", ""}}},
        {"brand new; conditie: gebruikt", {{"Condition", "-"}}},
        {"maat als nieuw", {{"Condition", ""}, {"Shoe Size", "-"}}},
        {"size - like new", {{"Condition", ""}, {"Shoe Size", "-"}}},
        {"Brand: Levi's. ophalen in Utrecht", {{"Brand", "Levi's@100"}}},
        {"made in the U.S.A. Quantity is 12", {{"Quantity", "12@88"}, {"Country/Region of Manufacture", "United States@100"}}},
        {"mooie vaas. 25 euro", {{"Price", "25.00@88"}}},
        {"5. gebruikt", {{"Condition", "Used@88"}}},
        // smaller cases
        {"$10 each, 3 for $25", {{"Price", "-"}}},
        {"New price \u00A3120, selling for \u00A340", {{"Price", "40.00@88"}}},
        {"vr. 25\u20AC", {{"Price", "25.00@88"}}},
        {"t.e.a.b. \u20AC25", {{"Price", "25.00@88"}}},
        {"25 euro of beste bod", {{"Price", "25.00@88"}}},
        {"prix: 30\u20AC \u00E0 d\u00E9b.", {{"Price", "30.00@100"}}},
        {"25\u20AC ou offre", {{"Price", "25.00@88"}}},
        // more of the same classes
        {"3 stuks, 10 euro", {{"Price", ""}}},
        {"entre 10 et 15 \u20AC", {{"Price", "-"}}},
        {"zwischen 10 und 15 \u20AC", {{"Price", "-"}}},
        {"12\u20AC50 pi\u00E8ce", {{"Price", "12.50@88"}}},
        {"Merk: staat op het label", {{"Brand", "-"}}},
        {"Price: \u00A340\nPrice reduced to \u00A330", {{"Price", "30.00@88"}}},
        {"Gebraucht, guter Zustand. Abholung oder Versand (5 \u20AC).", {{"Price", "-"}, {"Condition", "Used@88"}}},
        {"Spedizione, 8 euro", {{"Price", "-"}}},
        {"Horloge, werkt prima, 35 euro", {{"Price", "35.00@88"}}},
        {"Jacke, da zu klein, 25 \u20AC", {{"Price", "25.00@88"}}},
        {"Precio 25\u20AC, env\u00EDo por correos 5\u20AC", {{"Price", ""}}},
        // where to pick it up, in each language
        {"Prix 25 \u20AC retrait \u00E0 Lyon", {{"Price", "25.00@88"}}},
        {"Preis 25 \u20AC Abholung in Berlin", {{"Price", "25.00@88"}}},
        {"Prijs 25 euro ophalen in Utrecht", {{"Price", "25.00@88"}}},
        {"Price \u00A325 collection from Leeds", {{"Price", "25.00@88"}}},
        // an amount, a link word and a shipping word: what shipping costs
        {"5 \u20AC pour la livraison", {{"Price", "-"}}},
        {"5 \u20AC f\u00FCr Versand", {{"Price", "-"}}},
        {"4,95 \u20AC f\u00FCr den Versand", {{"Price", "-"}}},
        {"\u00A35 for postage", {{"Price", "-"}}},
        {"\u20AC 5 voor verzending", {{"Price", "-"}}},
        {"Prijs \u20AC 25, \u20AC 5 voor de verzending", {{"Price", "25.00@88"}}},
        // a country's label in each language
        {"Gemaakt in: USA", {{"Country/Region of Manufacture", "United States@100"}}},
        {"Hergestellt in: USA", {{"Country/Region of Manufacture", "United States@100"}}},
        {"Fabriqu\u00E9 en : USA", {{"Country/Region of Manufacture", "United States@100"}}},
        {"Made in: USA", {{"Country/Region of Manufacture", "United States@100"}}},
        // a link word after a quantity's label, in each language
        {"Quantit\u00E9 est 4", {{"Quantity", "4@88"}}},
        {"Anzahl ist 4", {{"Quantity", "4@88"}}},
        {"Quantity is 4", {{"Quantity", "4@88"}}},
        {"aantal is 4", {{"Quantity", "4@88"}}},
    };
    // One reader serves the whole table, so reading a note must leave nothing behind in it: a row
    // may not depend on the rows before it.
    const NoteFactReader reader(aspects);
    for (const auto& c : cases) expect_facts(reader, c.note, c.facts);
}

// A labelled value is ticked only where the whole note agrees with it: a
// correction after it puts its own option in place or takes it back, a
// denial or a doubt after it or in a bracket, another option the note
// names, a sentence after the label and a fraction no option holds leave it
// shown only. A later value of the aspect, under its name again or in words
// of its own after words that say nothing, leaves both unticked and shows
// the later; a word of its own right after the value, or words that say
// nothing with no later value, leave it ticked.
TEST(DirectFacts, ALabelledValueTheWholeNoteAgreesWith) {
    Record sizes = Record::array();
    for (const char* eu : {"38", "38\u00BD", "40", "40 2/3", "42", "43"}) sizes.push_back(eu);
    // Brand takes free text while Merk, the Dutch word for it, has options. A bare "Nike" can be
    // recognised through Merk's list; a name such as Gucci is on no list and can come only from
    // its label.
    Record aspects = Record::array({aspect("Brand"), aspect("Kleur", {"Zwart", "Wit", "Blauw"}), aspect("Shoe Size"),
                                    aspect("Merk", {"Nike", "Adidas"}), aspect("Materiaal", {"Leer", "Katoen"}),
                                    aspect("Farbe", {"Schwarz", "Braun"})});
    // Index 2 is Shoe Size in this list, so the assignment has to follow if the aspects are
    // reordered.
    aspects[2]["values"] = sizes;
    // field, then what expect_facts reads.
    struct Case { const char* note; std::vector<std::pair<const char*, const char*>> facts; };
    const Case cases[] = {
        {"kleur: zwart\nkleur: wit", {{"Kleur", "?Wit"}}},
        {"kleur: zwart\nkleur: zwart", {{"Kleur", "Zwart@100"}}},
        {"Brand: Nike\nBrand: Adidas", {{"Brand", "?Adidas"}}},
        {"Brand: Nike, sorry, Puma", {{"Brand", "?Puma"}}},
        {"Brand: Nike. Sorry. My bad. Puma", {{"Brand", "?Puma"}}},
        {"Brand: Nike, I mean Puma", {{"Brand", "?Puma"}}},
        {"Kleur: zwart, sorry, donkerblauw", {{"Kleur", "?donkerblauw"}}},
        {"Kleur: zwart, sorry, blauw", {{"Kleur", "?Blauw"}}},
        {"Farbe: schwarz. Entschuldigung, ich meine dunkelblau", {{"Farbe", "?dunkelblau"}}},
        {"Brand: Nike, sorry", {{"Brand", "Nike@100"}}},
        {"Brand: Nike, Air Max", {{"Brand", "Nike@100"}}},
        {"Brand: Nike, sorry, size 42", {{"Brand", "Nike@100"}, {"Shoe Size", "42@100"}}},
        {"Kleur: zwart, sorry, materiaal: leer", {{"Kleur", "Zwart@100"}, {"Materiaal", "Leer@100"}}},
        {"Brand: Nike\nbrand: nike", {{"Brand", "Nike@100"}}},
        {"Brand: see label\nBrand: Nike", {{"Brand", "-"}}},
        {"Kleur zwart, nee blauw", {{"Kleur", "Blauw@100"}}},
        {"Kleur: zwart\nnee, wit", {{"Kleur", "Wit@100"}}},
        {"Kleur: zwart nee wit", {{"Kleur", "Wit@100"}}},
        {"Kleur: zwart, nee toch niet", {{"Kleur", "?Zwart"}}},
        {"Kleur: zwart, no box", {{"Kleur", "Zwart@100"}}},
        {"Shoe size 42, no 43", {{"Shoe Size", "43@100"}}},
        {"Shoe size: 42, pardon 43", {{"Shoe Size", "43@100"}}},
        {"Brand: Gucci, fake", {{"Brand", "?Gucci"}}},
        {"Brand: Gucci (replica)", {{"Brand", "?Gucci (replica)"}}},
        {"Brand: Gucci, denk ik", {{"Brand", "?Gucci"}}},
        {"Brand: Gucci denk ik", {{"Brand", "?Gucci denk ik"}}},
        {"Brand: Levi's (vintage)", {{"Brand", "Levi's@100"}}},
        {"Kleur: zwart. Ook in wit", {{"Kleur", "?Zwart"}}},
        {"Kleur: zwart, nep leer", {{"Kleur", "Zwart@100"}}},
        {"Brand: wir haben sie in Paris gekauft", {{"Brand", "-"}}},
        {"Brand: ich habe sie geerbt", {{"Brand", "?ich habe sie geerbt"}}},
        {"Brand: weet ik niet", {{"Brand", "-"}}},
        {"Brand: I think it's Nike", {{"Brand", "?I think it's Nike"}}},
        {"Brand: Il Bisonte", {{"Brand", "Il Bisonte@100"}}},
        {"Brand: We Are Nice", {{"Brand", "?We Are Nice"}}},
        {"Shoe size: 40\u2154", {{"Shoe Size", "40 2/3@100"}}},
        {"shoe size 38\u00BD", {{"Shoe Size", "38\u00BD@100"}}},
        {"shoe size 42\u00BD", {{"Shoe Size", "-"}}},
        {"Shoe size: 42\u00BD", {{"Shoe Size", "?42\u00BD"}}},
        {"Nike (replica)", {{"Merk", "?Nike"}}},
        {"Nike, nep", {{"Merk", "?Nike"}}},
        {"Nike, nieuw", {{"Merk", "Nike@88"}, {"Condition", "New@88"}}},
        {"Materiaal: leer (echt leer, geen imitatie)", {{"Materiaal", "Leer@100"}}},
        {"Brand: Braun\nFarbe: schwarz", {{"Brand", "Braun@100"}, {"Farbe", "Schwarz@100"}}},
        {"Farbe: schwarz, Griff braun", {{"Farbe", "?Schwarz"}}},
    };
    const NoteFactReader reader(aspects);
    for (const auto& c : cases) expect_facts(reader, c.note, c.facts);
}

// A category's reader is made once and kept: the same list gets the same
// reader, a changed option another; threads that read notes with the kept
// readers at once read what one thread alone reads.
TEST(DirectFacts, OneReaderPerAspectListSharedBetweenThreads) {
    const Record jackets = Record::array({aspect("Merk"), aspect("Kleur", {"Zwart", "Blauw"}), aspect("Maat", {"38", "40", "42"})});
    Record other = jackets;
    // other is a copy, so the added "Rood" leaves jackets as it was, and the two lists differ in
    // this one option. "Kleur: rood" among the notes below is a text for which that option
    // matters.
    other[1]["values"].push_back("Rood");
    // The second argument is a fresh copy, so the reader has to be found by the content of the
    // list and not by the address of the Record.
    EXPECT_EQ(note_fact_reader(jackets), note_fact_reader(Record(jackets)));
    EXPECT_NE(note_fact_reader(jackets), note_fact_reader(other));

    const QStringList notes = {"Merk: Levi's (vintage)\nMaat: 40", "zwart, maat 42, \u20AC 25", "Kleur: rood, 2x gedragen",
                               "Verzenden via PostNL, \u20AC 6,95", "prijs 30 euro\nnu 25 euro"};
    // The results of a single thread are the yardstick, stored list by list and note by note. The
    // threads must walk both loops in the same order, because they look up the expected result by
    // a running index alone.
    std::vector<Record> alone;
    for (const Record& aspects : {jackets, other})
        for (const QString& n : notes) alone.push_back(_extract_direct_note_facts(n, aspects, "text"));
    std::vector<std::thread> threads;
    // The threads count mismatches instead of using EXPECT themselves, and the check is made once
    // after they end. The counter is atomic because four threads may raise it at the same moment.
    std::atomic<int> differ{0};
    // Four threads with 50 rounds of 2 lists and 5 notes make 2000 readings, which gives
    // overlapping use of the same readers a fair chance to show.
    for (int t = 0; t < 4; ++t) {
        // The lambda captures by reference, which works because alone and notes are not changed
        // while the threads run and outlive them: they are joined before the function returns.
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                // The index starts again in each round; carried over, it would run past the ten
                // stored results in the second round.
                size_t i = 0;
                for (const Record& aspects : {jackets, other})
                    for (const QString& n : notes)
                        if (_extract_direct_note_facts(n, aspects, "text") != alone[i++]) ++differ;
            }
        });
    }
    // Joining comes first for two reasons: the count is final only then, and destroying a
    // std::thread that is still joinable ends the program.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(differ.load(), 0);
}

// One rule decides a field from the list of what the note gives it: the
// reader's own reading stands unless words beside a value take one back
// or the note gives the field again; then nothing is ticked but a
// correction made in place, the later value is suggested, and every value
// the note gave is doubted. Words mark the value right after them, or the
// one before them where they close its clause.
TEST(FieldValues, OneRuleDecidesWhatIsTicked) {
    // A short name for the table. The marks are bits and can be combined, as in kPlace | kUnknown
    // further down.
    constexpr quint16 kPlace = kPlaceOnly;
    struct Case {
        const char* what;
        FieldValues values;
        std::vector<TakeBackWord> words;
        const char* ticked;
        const char* suggested;
        QStringList doubted;
    };
    // Compare the rows about 42 and 43. The reader states 43, and a correction at 9 points to the
    // value at 13, so 43 is ticked and only 42 is doubted. Add an apology that refers back to 13
    // and nothing is ticked: 43 is suggested and both are doubted. The same happens when the new
    // value, 47, is unknown to the field, or when the reader itself still states 42. So a
    // correction in place counts only if the reader reached the same value and nothing follows
    // that weakens it.
    const Case cases[] = {
        {"the reader's statement stands", {{"30.00", -1, Tier::Direct}, {"30.00", 6, Tier::Suggestion, kPlace}}, {}, "30.00", "", {}},
        {"an unsure reading is only shown", {{"Zwart", -1, Tier::Explicit, kUnsure}}, {}, "", "Zwart", {}},
        {"numbers the note only names change nothing", {{"30.00", -1, Tier::Direct}, {"12.00", 20, Tier::Suggestion, kPlace}},
         {}, "30.00", "", {}},
        {"an apology before the later value", {{"30.00", -1, Tier::Direct}, {"30.00", 6, Tier::Suggestion, kPlace},
                                               {"35.00", 18, Tier::Suggestion, kPlace}},
         {{TakeBackWord::Apology, 10, 18, true, -1}}, "", "35.00", {"30.00", "35.00"}},
        {"a correction closing the later value's clause", {{"30.00", -1, Tier::Direct}, {"30.00", 1, Tier::Suggestion, kPlace},
                                                            {"35.00", 6, Tier::Suggestion, kPlace}},
         {{TakeBackWord::Correction, 9, -1, true, 6}}, "", "35.00", {"30.00", "35.00"}},
        {"a correction made in place", {{"43", -1, Tier::Explicit}, {"42", 5, Tier::Suggestion, kPlace},
                                        {"43", 13, Tier::Suggestion, kPlace}},
         {{TakeBackWord::Correction, 9, 13, false, -1}}, "43", "", {"42"}},
        {"in place, but an apology after it", {{"43", -1, Tier::Explicit}, {"42", 5, Tier::Suggestion, kPlace},
                                               {"43", 13, Tier::Suggestion, kPlace}},
         {{TakeBackWord::Correction, 9, 13, false, -1}, {TakeBackWord::Apology, 17, -1, true, 13}}, "", "43", {"42", "43"}},
        {"in place, but to a value the field does not know", {{"42", -1, Tier::Explicit}, {"42", 5, Tier::Suggestion, kPlace},
                                                               {"47", 13, Tier::Suggestion, kPlace | kUnknown}},
         {{TakeBackWord::Correction, 9, 13, false, -1}}, "", "47", {"42", "47"}},
        {"in place, but the reader does not state it", {{"42", -1, Tier::Explicit}, {"42", 5, Tier::Suggestion, kPlace},
                                                         {"43", 13, Tier::Suggestion, kPlace}},
         {{TakeBackWord::Correction, 9, 13, false, -1}}, "", "43", {"42", "43"}},
        {"a second value under the field's name", {{"Wit", -1, Tier::Suggestion}, {"Zwart", 0, Tier::Explicit},
                                                   {"Wit", 14, Tier::Suggestion, kGivenTwice}},
         {}, "", "Wit", {"Zwart", "Wit"}},
        {"words that take the only value back", {{"Adidas", -1, Tier::Suggestion, kUnsure}, {"Nike", 7, Tier::Suggestion, kTakenBack},
                                                 {"Adidas", 7, Tier::Suggestion}},
         {}, "", "Adidas", {"Nike", "Adidas"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // cases is const and the next step writes marks into the values, so it works on a copy.
        FieldValues values = c.values;
        // Takes pointers because it marks the values where they are. It has to run before
        // decide_field, which is given no words and sees their effect only through these marks.
        mark_take_backs({&values}, c.words);
        const FieldVerdict v = decide_field(values);
        // The three results are checked separately: the value to tick, the one to show, and the
        // values from the note that should no longer be believed. The last list is compared in
        // order, with "|" between its entries.
        EXPECT_EQ(v.ticked.toStdString(), c.ticked);
        EXPECT_EQ(v.suggested.toStdString(), c.suggested);
        EXPECT_EQ(v.doubted.join(u'|').toStdString(), c.doubted.join(u'|').toStdString());
    }
}
