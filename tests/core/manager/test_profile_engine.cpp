// The profile rule engine: title-code tokens of a stem, the specifics a
// profile gives, an online listing's specifics in the target category's
// aspects, and one application of a rule to a draft item.

#include <gtest/gtest.h>

#include "manager/profile_engine.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::manager;

namespace {

// Title coding on, the codes E, G, A, B and AB known from the title-code list
// and a few more from a profile's code maps.
Record coding_cfg() {
    // The profile's map_value_codes holds two shapes side by side: Z is a code with its own
    // specific and value, while Colour is an aspect whose inner keys are the codes. A reader has
    // to tell them apart, or Colour itself would count as a code.
    return Record::parse(R"({
        "title_coding_enabled": true,
        "code_mappings": [{"code": "E", "text": ""}, {"code": "G", "text": ""}, {"code": "AB", "text": ""},
                          {"code": "A", "text": ""}, {"code": "B", "text": ""}],
        "profiles": [{"id": "p", "map_value_codes": {"Z": {"specific": "Colour", "value": "Red"},
                                                     "Colour": {"Q": "Blue"}},
                      "map_value_codes_by_aspect": {"Size": {"XL": "XL"}}}]
    })");
}

const logic::ConditionIndex& conditions() {
    // Static, because the contexts below hand out a pointer to it. One label repeats its id and
    // the other does not; an item given 1000 must end up with the plain label New.
    static const logic::ConditionIndex index({{"1000", "1000 - New"}, {"3000", "Used"}});
    return index;
}

// A context that knows the condition options and no aspects.
ApplyContext context(const Record& cfg, const TokenSource& tokens) {
    ApplyContext ctx;
    // The context keeps the addresses of cfg and tokens, so both must outlive it. The tests pass
    // named locals for that reason.
    ctx.cfg = &cfg;
    ctx.tokens = &tokens;
    ctx.site = "NL";
    ctx.condition_options = [](const Record&) { return &conditions(); };
    return ctx;
}

}  // namespace

TEST(ProfileEngine, TokensOfAStem) {
    const Record cfg = coding_cfg();
    const TokenSource tokens(cfg);
    struct Case {
        const char* stem;
        QStringList want;
    };
    // The wanted lists fix the order too, and it is not the order of the text: in ZQXL the
    // two-letter XL leads and Q comes before Z. In ABA the code AB uses up its letters, so the A
    // left over gives A and no B is reported. In "[x] e 995" the block holds no known code but
    // still opens the tail, where the price goes and e is read as E.
    const Case cases[] = {
        {"Blue vase [E]G395", {"E", "G"}},   // G after the bracket, the price 395 removed
        {"Vase [EG]", {"E", "G"}},           // codes are found inside a block
        {"Vase [AB]", {"AB"}},               // the longer code is taken first
        {"Vase [ABA]", {"AB", "A"}},
        {"Vase [x] e 995", {"E"}},           // the tail, any case
        {"Vase [E] E", {"E"}},               // a tail code already taken counts once
        {"Vase [ZQXL]", {"XL", "Q", "Z"}},   // codes of the profiles' code maps
        {"Vase E", {}},                      // no bracket: no tail either
        {"Vase [H]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        // The TokenSource built once from the settings and the call that takes the settings each
        // time must give the same answer.
        EXPECT_EQ(tokens.tokens(c.stem, ""), c.want);
        EXPECT_EQ(_tokens_from_stem(c.stem, cfg, ""), c.want);
    }
    Record off = cfg;
    off["title_coding_enabled"] = false;
    EXPECT_TRUE(_tokens_from_stem("Blue vase [E]G395", off, "").isEmpty()) << "title coding off: no tokens";
    // From the per-code shape the key Z counts, from the per-aspect maps the inner keys Q and XL.
    // The aspect names Colour and Size stay out, and so do the codes of the title-code list.
    EXPECT_EQ(profile_codes(cfg), (QSet<QString>{"Z", "Q", "XL"}));
}

TEST(ProfileEngine, SpecificsOfAProfile) {
    // Codes that hold for all profiles come from two places, and M and K stand in both with
    // different results. K names its target with "aspect" where M uses "specific"; both spellings
    // have to be read.
    const Record cfg = Record::parse(R"({
        "global_value_codes": {"M": {"specific": "Material", "value": "Metal"}, "K": {"aspect": "Colour", "value": "Black"},
                               "N": {"specific": "Brand", "value": " "}},
        "item_specific_rules": [{"code": "M", "specific": "Material", "value": "Iron"},
                                {"code": "K", "specific": "Pattern", "value": "Dots"}]
    })");
    struct Case {
        const char* what;
        const char* rule;
        QStringList tokens;
        const char* site;
        const char* want;
    };
    // Together the cases fix the precedence: per-aspect codes, then map_value_codes, then fixed
    // values, then the global codes and rules. In the second case X is listed first but is no
    // token, so G decides and Red beats the Blue of the weaker map. In the third, K brings Colour
    // from the global codes and Pattern from the rules, while Glass and even the empty Brand stay
    // as the profile fixed them. In the last, UK reads the GB snapshot: Brand is gone with the
    // replaced fixed values, but Size keeps its L because the snapshot changes Colour alone.
    const Case cases[] = {
        {"per-aspect codes: the first listed that is a token",
         R"({"map_value_codes": {"Colour": {"E": "Blue", "G": "Green"}}})", {"E", "G"}, "NL", R"({"C:Colour": "Blue"})"},
        {"map_value_codes_by_aspect beats it",
         R"({"map_value_codes": {"Colour": {"E": "Blue", "G": "Green"}},
             "map_value_codes_by_aspect": {"Colour": {"X": "Pink", "G": "Red"}}})",
         {"E", "G"}, "NL", R"({"C:Colour": "Red"})"},
        {"a fixed value stays against a global code; rules fill the rest",
         R"({"map_aspect_values": {"Material": "Glass", "Brand": ""}})", {"m", "K"}, "NL",
         R"({"C:Material": "Glass", "C:Brand": "", "C:Colour": "Black", "C:Pattern": "Dots"})"},
        {"a per-code entry replaces a fixed value",
         R"({"map_aspect_values": {"Material": "Glass"}, "map_value_codes": {"M": {"specific": "Material", "value": "Brass"}}})",
         {"M"}, "NL", R"({"C:Material": "Brass"})"},
        {"no tokens: the fixed values only",
         R"({"map_aspect_values": {"c:Material": "Glass"}, "map_value_codes": {"M": {"specific": "Material", "value": "Brass"}}})",
         {}, "NL", R"({"c:Material": "Glass"})"},
        {"the site's snapshot: fixed values whole, code maps entry by entry",
         R"({"map_aspect_values": {"Material": "Glass", "Brand": "Acme"},
             "map_value_codes": {"Colour": {"E": "Blue"}, "Size": {"E": "L"}},
             "item_specifics_by_site": {"GB": {"map_aspect_values": {"Material": "Wood"},
                                               "map_value_codes": {"Colour": {"E": "Navy"}}}}})",
         {"E"}, "UK", R"({"C:Material": "Wood", "C:Colour": "Navy", "C:Size": "L"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(_specifics_from_profile(c.tokens, Record::parse(c.rule), cfg, c.site), Record::parse(c.want));
    }
}

TEST(ProfileEngine, TranslatingAnOnlineListingsSpecifics) {
    // The mode decides what happens to a value that is not in the list: a selection-only aspect
    // refuses it, a free-text aspect takes it as typed.
    const Record aspects = Record::parse(R"([
        {"name": "Country of Origin", "mode": "selection_only", "selection_only": true, "values": ["Germany", "United Kingdom"]},
        {"name": "Material", "mode": "free_text", "selection_only": false, "values": ["Wood", "Metal"]},
        {"name": "Colour", "mode": "selection_only", "selection_only": true, "values": ["Blue", "Black & White"]},
        {"name": "Brand", "mode": "", "values": []}
    ])");
    // The same aspect without a list of values, to show that a country name is not translated when
    // there is nothing to match it with.
    const Record free_country = Record::parse(R"([{"name": "Country of Origin", "mode": "", "values": []}])");
    struct Case {
        const char* name;
        const char* value;
        const Record* aspects;
        const char* key;  // nullptr: the pair is dropped
        const char* want;
    };
    // Name and value are matched separately, each trimmed and without regard to case. "Duitsland"
    // is not in the list but its English name is, so Germany is written. "metaal" stays as typed
    // although Metal is listed, because free text is not translated; " metal " differs from the
    // listed value just in case and blanks and takes its spelling. "and" matches "&" in Black &
    // White.
    const Case cases[] = {
        {"Land van herkomst", "Duitsland", &aspects, "C:Country of Origin", "Germany"},
        {"Ursprungsland", "Germany", &aspects, "C:Country of Origin", "Germany"},
        {"country of origin", "duitsland", &aspects, "C:Country of Origin", "Germany"},
        {"Land van herkomst", "Nederland", &aspects, nullptr, nullptr},  // the category allows neither name
        {"Land van herkomst", "Duitsland", &free_country, "C:Country of Origin", "Duitsland"},
        {"Materiaal", "metaal", &aspects, "C:Material", "metaal"},  // a free-text aspect keeps the value
        {"Materiaal", " metal ", &aspects, "C:Material", "Metal"},
        {"Kleur", "black and white", &aspects, "C:Colour", "Black & White"},
        {"Kleur", "Groen", &aspects, nullptr, nullptr},
        {"Merk", "Acme", &aspects, nullptr, nullptr},  // no such aspect
        {" Brand ", " Acme ", &aspects, "C:Brand", "Acme"},
        {"Brand", "  ", &aspects, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.value);
        // A one-pair listing, so a dropped pair shows up as an empty result and cannot hide among
        // others.
        const Record got = _translate_ebay_specifics(Record{{c.name, c.value}}, *c.aspects);
        if (!c.key) {
            EXPECT_TRUE(got.empty()) << got.dump();
            // Key and want are null for a dropped pair and must not reach the comparison below.
            continue;
        }
        EXPECT_EQ(got, (Record{{c.key, c.want}}));
    }
    // Nothing to translate and no aspects to translate into both give an empty result, not an
    // error.
    EXPECT_TRUE(_translate_ebay_specifics(Record::object(), aspects).empty());
    EXPECT_TRUE(_translate_ebay_specifics(Record{{"Kleur", "Blue"}}, Record::array()).empty());
}

TEST(ProfileEngine, ApplyingTwiceGivesTheSameItem) {
    const Record cfg = coding_cfg();
    const TokenSource tokens(cfg);
    ApplyContext ctx = context(cfg, tokens);
    const Record colour_aspects = Record::parse(
        R"([{"name": "Colour", "mode": "selection_only", "selection_only": true, "values": ["Blue", "Green"]}])");
    // The lambda refers to colour_aspects in this scope, so it has to stay alive for every call
    // that uses ctx.
    ctx.translation_aspects = [&]() -> std::optional<Record> { return colour_aspects; };
    const Record rule = Record::parse(R"({"title_text": "Vintage", "position": "before", "condition_code": "1000",
                                          "map_aspect_values": {"Colour": "Green", "Material": "Glass"}})");

    Record online{{"key", "110000000002"}, {"source", "ebay"}, {"clean_title", "Blue vase"},
                  {"item_specifics", {{"Kleur", "blue"}}}, {"_specifics_overrides", {{"Material", ""}}}};
    // Three sources meet here. The profile fixes Colour to Green, but the listing's own Kleur
    // translates to Colour Blue and wins. The profile's Glass is then taken away by the seller's
    // empty override for Material.
    apply_profile_rule(online, rule, ctx);
    EXPECT_EQ(online["clean_title"], "Vintage Blue vase");
    EXPECT_EQ(online["specifics"], (Record{{"C:Colour", "Blue"}})) << "the listing's own colour; Material taken away";
    EXPECT_EQ(online["condition_id"], "1000");
    EXPECT_EQ(online["condition_label"], "New");
    // The whole item is compared, not just the title. The second call starts from an item that
    // already carries the profile's results; taking its clean_title as a fresh base would give
    // "Vintage Vintage Blue vase".
    const Record first = online;
    apply_profile_rule(online, rule, ctx);
    EXPECT_EQ(online, first) << "a profile's texts are never added twice";

    // A SKU made of title codes works like a bracket block; the code is cut off the title's end.
    Record coded{{"key", "110000000003"}, {"source", "ebay"}, {"clean_title", "Red jug E"}, {"sku", "E"}};
    // The title has no bracket, and a bare E at the end would then not count as a code, as "Vase
    // E" shows above. It is the SKU that makes it one here, so E both leaves the title and sets
    // the colour.
    const Record by_code = Record::parse(R"({"map_value_codes": {"E": {"specific": "Colour", "value": "Red"}}})");
    apply_profile_rule(coded, by_code, ctx);
    EXPECT_EQ(coded["clean_title"], "Red jug");
    EXPECT_EQ(coded["specifics"], (Record{{"C:Colour", "Red"}}));
}

TEST(ProfileEngine, OverridesLocksAndRowsLeftAlone) {
    const Record cfg = coding_cfg();
    const TokenSource tokens(cfg);
    const ApplyContext ctx = context(cfg, tokens);
    // The rule has no condition_code, so it clears the condition of an unlocked item. For a stem
    // with E its code map gives Blue in place of the fixed Green.
    const Record rule = Record::parse(R"({"title_text": "Vintage", "position": "after",
        "map_aspect_values": {"Colour": "Green", "Material": "Glass"},
        "map_value_codes": {"Colour": {"E": "Blue"}}})");

    // Override names are matched loosely: " C:Colour " and "material" both find their aspect
    // despite blanks, prefix and case. A null value removes the aspect, while "Oak " is the
    // seller's text and keeps its trailing blank.
    Record local{{"key", "Blue vase [E]G395"}, {"_specifics_overrides", {{" C:Colour ", nullptr}, {"material", "Oak "}}}};
    // The second round starts with the title and specifics written by the first and must end the
    // same, so the codes and the text have to be worked out from the key again and not from the
    // finished title.
    for (int round = 0; round < 2; ++round) {
        apply_profile_rule(local, rule, ctx);
        EXPECT_EQ(local["clean_title"], "Blue vase Vintage");
        EXPECT_EQ(local["specifics"], (Record{{"C:Material", "Oak "}})) << "an emptied aspect stays away; a value replaces";
        EXPECT_EQ(local["condition_id"], "") << "a profile without condition clears it";
        EXPECT_EQ(local["condition_label"], "");
    }

    Record locked{{"key", "Jug [E]"}, {"clean_title", "My own title"}, {"_title_locked", true},
                  {"condition_id", "3000"}, {"_condition_locked", true}};
    // Each lock guards its own field. Without them the title would be built from the key and the
    // condition 3000 would be cleared by this rule; the specifics have no lock and still follow
    // the profile, with Blue from the E in the key.
    apply_profile_rule(locked, rule, ctx);
    EXPECT_EQ(locked["clean_title"], "My own title");
    EXPECT_EQ(locked["specifics"], (Record{{"C:Colour", "Blue"}, {"C:Material", "Glass"}}));
    EXPECT_EQ(locked["condition_id"], "3000");

    // Rows read from an export and listings taken in for revision keep what they came with.
    const Record kept_rows[] = {
        {{"key", "Jug [E]"}, {"clean_title", "Jug"}, {"_inkfrog_source", "CSV"}, {"specifics", {{"C:A", "b"}}}},
        {{"key", "REVISE-110000000004"}, {"clean_title", "Gazelle damesfiets"}, {"condition_id", "3000"},
         {"condition_label", "Gebruikt"}, {"specifics", {{"Merk", "Gazelle"}, {"Framemaat", "57 cm"}}},
         {"item_id", "110000000004"}, {"_title_locked", true}, {"_revise_marked", true}, {"source", "ebay"}},
        {{"key", "110000000003-MAIN"}, {"source", "import"}, {"clean_title", "Gebreide trui wol dames"},
         {"condition_id", "1000"}, {"parent_only", true}, {"_revise_marked", true}},
    };
    for (const Record& row : kept_rows) {
        SCOPED_TRACE(row["key"].get<std::string>());
        Record copy = row;
        apply_profile_rule(copy, rule, ctx);
        // Equality with the untouched row also rules out new fields, such as an empty specifics or
        // condition. kept_from_profiles must give the same verdict to callers that ask beforehand.
        EXPECT_EQ(copy, row);
        EXPECT_TRUE(kept_from_profiles(row));
    }

    Record off_cfg = cfg;
    off_cfg["title_coding_enabled"] = false;
    // Tokens come from the settings a TokenSource was built with, so the switched-off settings
    // need one of their own next to the context.
    const TokenSource off_tokens(off_cfg);
    Record plain{{"key", "Blue vase [E]G395"}};
    apply_profile_rule(plain, rule, context(off_cfg, off_tokens));
    EXPECT_EQ(plain["clean_title"], "Blue vase [E]G395 Vintage") << "title coding off: the key's text";
    // The E in the key is no longer read, so Colour falls back from the code's Blue to the fixed
    // Green.
    EXPECT_EQ(plain["specifics"], (Record{{"C:Colour", "Green"}, {"C:Material", "Glass"}})) << "no codes";
}

TEST(ProfileEngine, UnknownOptionsAndAspectsLeaveThingsAlone) {
    const Record cfg = coding_cfg();
    const TokenSource tokens(cfg);
    ApplyContext ctx = context(cfg, tokens);
    // A null index means the options are not known yet, which differs from a list that lacks 1000.
    // The same holds for nullopt below against an empty list of aspects.
    ctx.condition_options = [](const Record&) -> const logic::ConditionIndex* { return nullptr; };
    ctx.translation_aspects = []() -> std::optional<Record> { return std::nullopt; };
    Record item{{"key", "110000000004"}, {"source", "ebay"}, {"clean_title", "Lamp"}, {"condition_id", "3000"},
                {"condition_label", "Used"}, {"item_specifics", {{"Kleur", "Blue"}}}};
    const ApplyOutcome out = apply_profile_rule(item, Record{{"condition_code", "1000"}}, ctx);
    // The two flags tell the caller that the result is provisional, so it can apply the rule again
    // once the data is there.
    EXPECT_TRUE(out.condition_unknown);
    EXPECT_TRUE(out.translation_unknown);
    EXPECT_EQ(item["condition_id"], "3000") << "options not known yet: the condition stays";
    EXPECT_EQ(item["condition_label"], "Used");
    // Kleur is neither translated nor passed on under its own name; the field is written as an
    // empty object.
    EXPECT_EQ(item["specifics"], Record::object());

    // Single items: the row's specifics follow its category's aspects.
    ApplyContext single = context(cfg, tokens);
    single.single_mode = true;
    const PreparedAspects five(Record::parse(R"([{"name": "Colour", "mode": "selection_only", "selection_only": true,
                                                   "values": ["Blue", "Red"]}, {"name": "Brand"}])"));
    const PreparedAspects none(Record::array());
    // The lookup hands out pointers to the two locals above, which must outlive single. Category 5
    // has aspects, and any other id gets the empty list.
    single.row_aspects = [&](const QString& cid) { return cid == "5" ? &five : &none; };
    const Record rule = Record::parse(
        R"({"map_aspect_values": {"colour": "red", "Brand": "Acme", "Material": "Glass", "C:Size": "XL"}})");
    Record row{{"key", "Vase"}, {"category_id", "5"}};
    apply_profile_rule(row, rule, single);
    // Name and value take the category's spelling, so colour and red become C:Colour and Red.
    // Brand has no list and keeps Acme; Material and Size are not aspects of category 5 and are
    // dropped.
    EXPECT_EQ(row["specifics"], (Record{{"C:Colour", "Red"}, {"C:Brand", "Acme"}}));
    Record other{{"key", "Vase"}, {"category_id", "6"}};
    apply_profile_rule(other, rule, single);
    // An empty list counts as not at hand rather than as a category that allows nothing, so the
    // four fixed values survive.
    EXPECT_EQ(other["specifics"].size(), 4u) << "without the category's aspects at hand nothing is dropped";
}
