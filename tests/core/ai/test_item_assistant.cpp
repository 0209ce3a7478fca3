/*
 * Pins down, through GoogleTest, how the item assistant reads its settings, builds its requests,
 * fills its suggestion table and writes accepted rows back to an item. Items, settings and
 * category aspects are plain Record values, so a case is mostly an input literal and the result
 * expected from it. The two builders and the condition list in the unnamed namespace supply the
 * aspects, rows and options that the table and apply tests share. The apply tests hand an item and
 * an ApplyInput to apply_item_assistant and then inspect both the returned item and its error
 * text. Saving settings goes through a TempSettings fixture, while the other tests work on values
 * built in place.
 */
#include <gtest/gtest.h>

#include "ai/item_assistant.h"
#include "settings/config.h"
#include "support/fixtures.h"

using namespace qv::ai;
using qv::Record;

namespace {

// Builds one category aspect in the shape the table and apply code takes. By default it is
// optional and open to free text, so a test spells out only the flags it depends on.
Record assistant_aspect(const char* name, std::initializer_list<const char*> values = {}, bool selection_only = false,
                        bool required = false) {
    // Starting from an explicit array gives an aspect without values an empty list instead of
    // null.
    Record v = Record::array();
    for (const char* x : values) v.push_back(x);
    return {{"name", name}, {"required", required}, {"values", v}, {"selection_only", selection_only}};
}

// There is deliberately no "Like New" here: the condition tests need a category that offers only
// these two to see which one a nearby wording lands on.
const Record kConditions = Record::array({{{"id", "1000"}, {"label", "New"}}, {{"id", "3000"}, {"label", "Used"}}});

// ApplyRow takes the tick before the value. This helper takes it last, so that it can default to
// true and only the unticked rows have to mention it.
ApplyRow assistant_row(const char* field, const char* kind, const char* value, bool ticked = true) {
    return {field, kind, ticked, value};
}

}  // namespace

// Two outcomes are kept apart. A whole number, stored as a number or as text, is clamped to
// 40..100, so "20" becomes 40 and 150 becomes 100. Zero, a fraction such as 55.5, plain words or
// an array count as not set and give the default 70. 85.0 has no fractional part and stays 85.
TEST(ItemAssistantSettings, ThresholdIsReadAndClamped) {
    struct Case { Record stored; int expected; };
    const Case cases[] = {
        {Record(), 70},    {0, 70},      {"abc", 70}, {55.5, 70}, {"20", 40},
        {20, 40},          {150, 100},   {"85", 85},  {85.0, 85}, {Record::array({80}), 70},
        // Out of range is no setting at all, never a wrapped -1 read as the floor.
        {Record(18446744073709551615ULL), 70}, {1e300, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        Record cfg{{"manage_listings", Record::object()}};
        // A null case leaves the key out altogether, so it covers a setting that was never saved.
        if (!c.stored.is_null()) cfg["manage_listings"]["item_assistant_min_accuracy"] = c.stored;
        EXPECT_EQ(_item_assistant_min_accuracy(cfg), c.expected);
    }
    // The parent entry may itself be a string; the lookup must still end in the default.
    EXPECT_EQ(_item_assistant_min_accuracy(Record{{"manage_listings", "broken"}}), 70);
}

TEST(ItemAssistantSettings, SavingKeepsOtherKeysAndRepairsTheMap) {
    qv::test::TempSettings settings;
    // The string sits where a map belongs, so saving has to replace it with an object before it
    // can store its two keys, and must leave "site" alone.
    settings.write_config({{"site", "DE"}, {"manage_listings", "not a map"}});
    // The reads below mean nothing if the save failed, hence ASSERT.
    ASSERT_TRUE(save_item_assistant_settings(85, "  Write short.  "));
    const Record cfg = settings.read_config();
    EXPECT_EQ(cfg["site"], "DE");
    EXPECT_EQ(cfg["manage_listings"]["item_assistant_min_accuracy"], 85);
    // The prompt is trimmed before it is stored, not only when it is read back.
    EXPECT_EQ(cfg["manage_listings"]["item_assistant_ai_prompt"], "Write short.");
    EXPECT_EQ(_item_assistant_ai_prompt(cfg), "Write short.");
}

TEST(ItemAssistantRequests, CategoryNeverSendsThePlaceholderOrTheShownForm) {
    struct Case { const char* override_text; const char* cat_id; const char* name; const char* id_out; const char* name_out; };
    // The override outranks the stored category. With an id in it, both parts come from the
    // override. Without one, "Herenjassen" replaces the name while the stored id 999 remains. The
    // "No category selected." text must come out as an empty name.
    const Case cases[] = {
        {"", "", "No category selected.", "", ""},
        {"", "123", "Jassen", "123", "Jassen"},
        {"12345 - Herenjassen", "999", "Old", "12345", "Herenjassen"},
        {"Herenjassen", "999", "Old", "999", "Herenjassen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.override_text);
        Record item{{"key", "k"}};
        // An empty override stands for an item without the key.
        if (*c.override_text) item["_category_override"] = c.override_text;
        const auto got = request_category(item, c.cat_id, c.name);
        EXPECT_EQ(got.id.toStdString(), c.id_out);
        EXPECT_EQ(got.name.toStdString(), c.name_out);
    }
}

TEST(ItemAssistantRequests, ImageFactsNoteAndVersions) {
    // The three texts are distinct sources: description_override is the raw version,
    // description_suggestion the polished one, and input_text the last input. Each carries stray
    // blanks to show that it is trimmed.
    Record item{{"clean_title", "Jas"},
                {"description_override", "  eigen tekst "},
                {"image_facts", Record::array({{{"key", "Brand"}, {"value", "Nike"}, {"accuracy", 80}},
                                               {{"key", "Colour"}, {"value", "Blue"}, {"accuracy", 30}}})},
                {"ai_result", {{"input_text", " oud "}, {"description_suggestion", " P "}}}};
    EXPECT_EQ(image_facts_note(item), "[Image facts]\nBrand: Nike");
    // At first Brand (80) is kept and Colour (30) dropped. With Brand lowered to 40 no fact
    // qualifies, and the note must then be empty instead of a lone heading.
    item["image_facts"][0]["accuracy"] = 40;
    EXPECT_EQ(image_facts_note(item), "");
    const auto v = description_versions_of(item);
    EXPECT_EQ(v.raw, "eigen tekst");
    EXPECT_EQ(v.version("polished"), "P");
    EXPECT_EQ(last_input_text_of(item), "oud");
    // With no clean_title, the title suggested from the images becomes the baseline, with its
    // inner runs of blanks collapsed.
    EXPECT_EQ(_assistant_title_baseline(Record{{"key", "k"}, {"_image_title_suggestion", " Blue   jacket "}}),
              "Blue jacket");
}

TEST(ItemAssistantCategory, ParsingShownTextAndSeed) {
    struct Parse { const char* text; const char* id; const char* display; };
    // Digits count as an id only when there are enough of them: 12345 does, 12 does not, and "12 -
    // Jas" then stays whole as display text. A bare id doubles as its own display text, and both "
    // - " and ":" separate id from name.
    const Parse parses[] = {{"12345 - Herenjassen", "12345", "Herenjassen"}, {" 12345 ", "12345", "12345"},
                            {"12345: Jassen | x", "12345", "Jassen | x"},     {"12 - Jas", "", "12 - Jas"},
                            {"Herenjassen", "", "Herenjassen"},              {"  ", "", ""}};
    for (const auto& p : parses) {
        SCOPED_TRACE(p.text);
        const auto [id, display] = _parse_category_text(p.text);
        EXPECT_EQ(id.toStdString(), p.id);
        EXPECT_EQ(display.toStdString(), p.display);
    }
    EXPECT_EQ(category_shown_text("12345", "Herenjassen"), "12345 - Herenjassen");
    // A name that already starts with the id must not get it a second time.
    EXPECT_EQ(category_shown_text("12345", "12345 - Herenjassen"), "12345 - Herenjassen");
    EXPECT_EQ(category_shown_text("", "Jassen"), "Jassen");
    EXPECT_EQ(category_shown_text("12345", ""), "12345");
    // Case, punctuation, the year and filler words such as "the", "vintage" and "for" drop out,
    // leaving the words worth searching for.
    EXPECT_EQ(_category_terms_seed(Record::object(), "The vintage 1990 Nike, jacket for men"), "nike jacket men");
    // When filtering would leave nothing, the original text is returned, so the search still has a
    // seed.
    EXPECT_EQ(_category_terms_seed(Record::object(), "a 12 of"), "a 12 of");
}

TEST(ItemAssistantCategory, SuggestionsTopUpWithoutRepeats) {
    auto cat = [](const char* id, const char* name) { return RankedCategory{{{"id", id}, {"name", name}}, 1}; };
    const std::vector<RankedCategory> ranked = {cat("1", "A"), cat("2", "B")};
    // The repeated id 2 and the entry without an id are skipped, then 3 to 6 fill the list up to
    // six, which leaves 7 out. Repeats are recognised by id, since the two entries for 2 have
    // different names.
    const std::vector<RankedCategory> local = {cat("2", "B again"), cat("", "no id"), cat("3", "C"), cat("4", "D"),
                                               cat("5", "E"), cat("6", "F"), cat("7", "G")};
    const auto got = merge_category_suggestions(ranked, local);
    ASSERT_EQ(got.size(), 6u);
    QStringList ids;
    for (const auto& c : got) ids << qv::first_text(c, {"id"});
    EXPECT_EQ(ids, (QStringList{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(suggestion_label({{"name", "Jassen"}, {"full_path", "Kleding > Jassen"}}), "Jassen  (Kleding > Jassen)");
}

TEST(ItemAssistantCategory, AspectLoadTimeline) {
    // 700 ms, then 20 x 900 ms, then 40 x 1500 ms: the final text 78.7 s after the choice.
    int total = 700, count = 0;
    bool started = false;
    // Plays the part of the timer: each pass is one tick, and next_ms is the wait until the
    // following one. The break skips the increment, so count ends as the index of the final step.
    for (;; ++count) {
        const auto step = aspect_load_step(count, started, false, "");
        // Latched, so that every later step knows the fetch has been started.
        started = started || step.start_fetch;
        if (count == 0) EXPECT_EQ(step.text, "Loading category item-specifics... (1/21, reading cache...)");
        if (count == 1) EXPECT_EQ(step.text, "Loading category item-specifics... (2/21, syncing with server...)");
        if (step.next_ms == 0) break;
        total += step.next_ms;
    }
    EXPECT_EQ(count, 60);
    // 700 + 20 x 900 + 40 x 1500 = 700 + 18000 + 60000.
    EXPECT_EQ(total, 78700);
    // A reported failure ends the wait at once: at count 20 the normal run would still have 40
    // steps to go. The reason is appended in brackets.
    const auto failed = aspect_load_step(20, true, true, "server said no");
    EXPECT_EQ(failed.next_ms, 0);
    EXPECT_TRUE(failed.text.endsWith("(server said no)"));
}

TEST(ItemAssistantTables, SpecRowsRequiredFirstWithSuggestions) {
    const Record aspects =
        Record::array({assistant_aspect("Colour", {"Blue", "Red"}), assistant_aspect("Brand", {}, false, true),
                       assistant_aspect("Fabric", {"Wool", "Cotton"})});
    // The fact keys differ from the aspect names on purpose, so a suggestion can reach its row
    // only through the synonyms.
    const Record facts{{"kleur", {{"value", "red"}, {"source", "image"}, {"accuracy", 80}}},
                       {"material", {{"value", "Wool"}, {"source", "text"}, {"accuracy", 88}}},
                       {"Price", {{"value", "12.5"}, {"source", "voice"}, {"accuracy", 90}}}};
    // Specifics may be stored with or without the "C:" prefix; Brand is the bare form and must
    // still be found.
    const Record item{{"key", "k"}, {"price", 0}, {"qty", 2}, {"specifics", {{"C:Colour", "Green"}, {"Brand", " Nike "}}}};
    const auto table = build_spec_table(item, facts, aspects, {"Brand"}, "Jassen");
    QStringList fields;
    for (const auto& r : table.rows) fields << r.field;
    // Condition, Price and Quantity lead. Brand follows because it is required, although Colour
    // comes first in the aspect list, and the optional aspects keep their order.
    EXPECT_EQ(fields, (QStringList{"Condition", "Price", "Quantity", "Brand", "Colour", "Fabric"}));
    const auto& price = table.rows[1];
    // A stored price of 0 means no price yet, so the cell is blank and not "0".
    EXPECT_EQ(price.current, "");
    EXPECT_EQ(price.suggestion, "12.5");
    EXPECT_EQ(table.rows[2].current, "2");
    EXPECT_EQ(table.rows[3].current, "Nike");
    EXPECT_TRUE(table.rows[3].required);
    EXPECT_EQ(table.rows[4].suggestion, "Red");  // kleur is a synonym of colour
    EXPECT_EQ(table.rows[5].suggestion, "Wool"); // material lists fabric among its synonyms
    EXPECT_EQ(table.rows[5].accuracy, 88);

    // No category, no aspects, nothing to suggest: only the Block A hint.
    EXPECT_TRUE(build_spec_table(Record{{"key", "k"}}, Record::object(), Record::array(), {}, "").block_a_hint_only);
    // Without a category, a stored quantity is enough to produce a row, and the table asks for a
    // category to be picked.
    const auto pick = build_spec_table(Record{{"key", "k"}, {"qty", 1}}, Record::object(), Record::array(), {}, "");
    EXPECT_TRUE(pick.pick_needed);
    ASSERT_EQ(pick.rows.size(), 1u);
    EXPECT_EQ(pick.rows[0].field, "Quantity");
    // Once a category is named, an empty aspect list means its aspects have not arrived, which is
    // a different state from having no category.
    EXPECT_TRUE(build_spec_table(Record{{"key", "k"}}, Record::object(), Record::array(), {}, "Jassen").no_aspects_yet);
}

TEST(ItemAssistantTables, DropdownListsAreCapped) {
    QStringList options;
    for (int i = 0; i < 600; ++i) options << QString("Option %1").arg(i);
    const QStringList first = first_dropdown_list(options, "Option 7", "Mine");
    // One blank entry, the two values passed in, then at most 250 options. "Option 7" is already
    // at the top, so it is left out of those 250.
    EXPECT_EQ(first.size(), 1 + 2 + 250);
    EXPECT_EQ(first.mid(0, 3), (QStringList{"", "Option 7", "Mine"}));
    EXPECT_EQ(first.count("Option 7"), 1);
    EXPECT_EQ(refilled_dropdown_list(options, "").size(), 251);
    // Matching ignores case, but the check for an exact option does not. "option 1" therefore goes
    // in as its own entry, while "Option 1" is among the 111 matches (1 + 10 + 100).
    const QStringList typed = refilled_dropdown_list(options, "option 1");
    EXPECT_EQ(typed.first(), "");
    EXPECT_EQ(typed[1], "option 1");  // not an option itself: put first
    EXPECT_EQ(typed.size(), 2 + 111);  // Option 1, 10-19, 100-199
    // Typed text that matches nothing stays selectable, so the seller's own value is not lost.
    EXPECT_EQ(refilled_dropdown_list(options, "zzz"), (QStringList{"", "zzz"}));
    // The threshold is inclusive, and a blank value is not ticked even at accuracy 100.
    EXPECT_TRUE(default_tick("x", 70, 70));
    EXPECT_FALSE(default_tick(" ", 100, 40));
    EXPECT_FALSE(default_tick("x", 69, 70));
}

TEST(ItemAssistantApply, WritesTheTickedRows) {
    const Record item{{"key", "k"},
                      {"price", 5},
                      {"qty", 1},
                      {"ai_result", {{"transcript", "x"}}},
                      {"specifics", {{"C:Material", "Leather"}, {"C:Colour", "Blue"}}}};
    ApplyInput in;
    in.note = "  Mooie jas ";
    in.aspects =
        Record::array({assistant_aspect("Colour", {"Blue", "Red"}, true), assistant_aspect("Size", {"S", "M"})});
    in.condition_options = kConditions;
    // The last row is an unticked Colour with the valid option "red". It must be ignored,
    // otherwise it would overwrite the stored Blue.
    in.rows = {assistant_row("Price", "price", "€ 12,50"),     assistant_row("Quantity", "quantity", "2"),
               assistant_row("Title", "title", "Blue jacket"), assistant_row("Condition", "condition", "used"),
               assistant_row("Colour", "specific", "Green"),   assistant_row("Size", "specific", "xl"),
               assistant_row("Brand", "specific", "Nike"),     assistant_row("Colour", "specific", "red", false)};
    const auto out = apply_item_assistant(item, in);
    ASSERT_TRUE(out.error.isEmpty());
    const Record& got = out.item;
    // The currency sign is skipped and the comma read as the decimal mark.
    EXPECT_DOUBLE_EQ(got["price"].get<double>(), 12.5);
    EXPECT_EQ(got["qty"], 2);
    EXPECT_EQ(got["clean_title"], "Blue jacket");
    EXPECT_EQ(got["condition_label"], "used");
    // "used" finds the option "Used" regardless of case; the label keeps the row's spelling while
    // the id comes from the option.
    EXPECT_EQ(got["condition_id"], "3000");
    EXPECT_EQ(got["_condition_locked"], true);
    EXPECT_EQ(got["description_override"], "Mooie jas");
    EXPECT_EQ(got["description_source"], "ai");
    // Green is no option of the selection-only Colour: the stored Blue stays.
    // Size takes the seller's own value; Brand is no aspect; Material, which
    // no row touched, stays.
    EXPECT_EQ(got["specifics"], (Record{{"C:Material", "Leather"}, {"C:Colour", "Blue"}, {"C:Size", "xl"}}));
}

TEST(ItemAssistantApply, RefusalsAndLeftOutValues) {
    const Record item{{"key", "k"}, {"price", 5}, {"qty", 1}, {"condition_label", "New"}, {"condition_id", "1000"}};
    ApplyInput base;
    base.condition_options = kConditions;
    struct Case { const char* kind; const char* value; bool refused; };
    // Text without a number ("abc", "x") is merely left out and the other rows still apply. A
    // number that is out of bounds refuses the whole apply. Zero is refused as a price but
    // accepted as a quantity, and 2.7 is refused instead of being rounded. 9.3e18 lies just above
    // the signed 64-bit maximum of about 9.22e18.
    const Case cases[] = {{"price", "0", true},        {"price", "-3", true},         {"price", "abc", false},
                          {"price", "1e308", true},    {"price", "250000", true},     {"quantity", "-1", true},
                          {"quantity", "x", false},    {"quantity", "0", false},      {"quantity", "2.7", true},
                          {"quantity", "1e19", true},  {"quantity", "9.3e18", true},  {"quantity", "1e300", true},
                          {"quantity", "99999999999999999999", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.value);
        ApplyInput in = base;
        in.note = "changed";
        // The title row comes before the row under test, so a refusal that had already written
        // earlier rows would show up.
        in.rows = {assistant_row("Title", "title", "New title"), assistant_row("F", c.kind, c.value)};
        const auto out = apply_item_assistant(item, in);
        EXPECT_EQ(!out.error.isEmpty(), c.refused);
        // A refusal leaves the whole item as it was, the title row included.
        if (c.refused) EXPECT_EQ(out.item, item);
        else EXPECT_EQ(out.item["clean_title"], "New title");
    }

    // A condition the category does not offer is neither stored nor locked,
    // from the row or from the ticked fact.
    ApplyInput in = base;
    in.rows = {assistant_row("Condition", "condition", "Sehr gut")};
    in.condition_fact = "Refurbished";
    const auto out = apply_item_assistant(item, in);
    EXPECT_EQ(out.item["condition_label"], "New");
    EXPECT_EQ(out.item["condition_id"], "1000");
    EXPECT_FALSE(out.item.contains("_condition_locked"));
    // With no note and no earlier source, the description source is recorded as "none".
    EXPECT_EQ(out.item["description_source"], "none");
    // The condition the seller kept in the specifics table wins over the
    // ticked "Condition" fact; the fact fills in only where the table writes none.
    in.rows = {assistant_row("Condition", "condition", "Used")};
    // The item starts at 1000, so 3000 can come only from the row here and, in the next case, only
    // from the fact.
    in.condition_fact = "New";
    EXPECT_EQ(apply_item_assistant(item, in).item["condition_id"], "3000");
    in.rows = {assistant_row("Condition", "condition", "New", false)};
    in.condition_fact = "Used";
    EXPECT_EQ(apply_item_assistant(item, in).item["condition_id"], "3000");
}

TEST(ItemAssistantApply, UnknownOptionsLeaveTheCondition) {
    const Record item{{"key", "k"}, {"condition_label", "New"}, {"condition_id", "1000"}};
    ApplyInput in;
    in.condition_options = std::nullopt;  // the category just changed: its options are not here yet
    in.rows = {assistant_row("Condition", "condition", "Used")};
    in.condition_fact = "Used";
    const auto out = apply_item_assistant(item, in);
    // Label and id stay a matching pair: with no options to look the id up in, neither is changed.
    EXPECT_EQ(out.item["condition_label"], "New");
    EXPECT_EQ(out.item["condition_id"], "1000");
    EXPECT_FALSE(out.item.contains("_condition_locked"));
}

// The condition row reads as what applying it writes, and applying what it
// reads writes the same option.
TEST(ItemAssistantApply, TheConditionRowShowsTheOptionItWrites) {
    // One label carries its id as a prefix, and "New" must still match it.
    const Record with_like_new = Record::array({{{"id", "1000"}, {"label", "1000 - New"}},
                                                {{"id", "2750"}, {"label", "Like New"}},
                                                {{"id", "3000"}, {"label", "Used"}}});
    struct Case {
        std::optional<Record> options;
        const char* value;
        const char* shown;
        const char* written_id;  // "": the item keeps its condition
    };
    // "Like New" and "as new" fall back to "Used" only where the category has no such option of
    // its own. Wording that fits no option, or options that are unknown, is shown unchanged and
    // writes no id.
    const Case cases[] = {
        {kConditions, "Like New", "Used", "3000"},
        {kConditions, "as new", "Used", "3000"},
        {with_like_new, "Like New", "Like New", "2750"},
        {kConditions, "new", "new", "1000"},
        {with_like_new, "New", "New", "1000"},
        {kConditions, "For parts or not working", "For parts or not working", ""},
        {std::nullopt, "Like New", "Like New", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + (c.options ? " / " + c.options->dump() : " / unknown"));
        const QString shown = offered_condition_text(c.options, c.value);
        EXPECT_EQ(shown.toStdString(), c.shown);
        ApplyInput in;
        in.condition_options = c.options;
        // The shown text is fed back in, not the original value, which proves that what is
        // displayed leads to the same option.
        in.condition_fact = shown;
        const auto out = apply_item_assistant(Record{{"key", "k"}}, in);
        EXPECT_EQ(out.item.value("condition_id", std::string()), c.written_id);
    }
}

TEST(ItemAssistantApply, APriceReadBackFromTheItemsOwnDescriptionChangesNothing) {
    const Record item{{"key", "k"}, {"price", 1250}, {"qty", 3}, {"description_override", "Vraagprijs € 1.250"}};
    ApplyInput in;
    in.note = "Vraagprijs € 1.250";
    // "1250.00" equals the stored price, so the stored value must be left as it is and not
    // rewritten.
    in.rows = {assistant_row("Price", "price", "1250.00"), assistant_row("Quantity", "quantity", "3")};
    const auto out = apply_item_assistant(item, in);
    ASSERT_TRUE(out.error.isEmpty());
    // Comparing with 1250 alone could also pass for 1250.0; the type check shows that the stored
    // integer was not replaced by a floating-point number.
    EXPECT_TRUE(out.item["price"].is_number_integer());
    EXPECT_EQ(out.item["price"], 1250);
    EXPECT_EQ(out.item["qty"], 3);
    // Here the dot groups thousands and the comma marks decimals, and because the amount really
    // differs it is written.
    in.rows = {assistant_row("Price", "price", "1.250,50")};
    EXPECT_DOUBLE_EQ(apply_item_assistant(item, in).item["price"].get<double>(), 1250.5);
}

TEST(ItemAssistantApply, NoAspectsKeepNothingNewAndAllOld) {
    const Record item{{"key", "k"}, {"description_source", "mixed"}, {"specifics", {{"C:Brand", "Nike"}}}};
    ApplyInput in;
    // With no aspects, Colour cannot be recognised as a field of the category and is not added.
    // The stored Brand is kept all the same, since no row touched it.
    in.rows = {assistant_row("Colour", "specific", "Blue")};
    const auto out = apply_item_assistant(item, in);
    EXPECT_EQ(out.item["specifics"], (Record{{"C:Brand", "Nike"}}));
    EXPECT_EQ(out.item["description_source"], "mixed");
}

TEST(ItemAssistantTables, ImageAnalysisTexts) {
    // The facts are placeholders, as only their number reaches the text.
    const auto [status, line] = image_analysis_done_texts(
        {{"facts", Record::array({1, 2})}, {"predicted_category", "Jassen"}, {"category_id", "57988"}, {"category_confidence", 81}});
    EXPECT_EQ(status, "2 facts extracted · Category hint: Jassen (81%, id 57988)");
    EXPECT_EQ(line, "AI suggested: Jassen (81%, id 57988)");
    // Without a category the hint and its separator disappear, leaving only the count.
    EXPECT_EQ(image_analysis_done_texts(Record::object()).first, "0 facts extracted");
    // Twenty characters is exactly the length of the expected text, so whatever follows the name
    // at confidence 0 is left open.
    EXPECT_EQ(predicted_category_line({{"_predicted_category", "Jassen"}, {"_predicted_category_conf", 0}}).left(20),
              "AI suggested: Jassen");
}

TEST(ItemAssistantCategory, ThePredictionAsAGuess) {
    struct Case { Record item; const char* guess; };
    // A numeric id is put before the name, but not twice when the name already has it, and a
    // non-numeric id is dropped. The digits in "1950s" must not be taken for an id; only the
    // blanks are tidied.
    const Case cases[] = {
        {{{"_predicted_category", "Jassen"}, {"_predicted_category_id", "100101"}}, "100101 - Jassen"},
        {{{"_predicted_category", "100101 - Jassen"}, {"_predicted_category_id", "100101"}}, "100101 - Jassen"},
        {{{"_predicted_category", "Jassen"}, {"_predicted_category_id", "not-a-category"}}, "Jassen"},
        {{{"_predicted_category", " 1950s  Jurken "}}, "1950s Jurken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.dump());
        EXPECT_EQ(predicted_category_guess(c.item).toStdString(), c.guess);
    }
}
