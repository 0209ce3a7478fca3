// The photo file-name convention through both readers: the batch reader with
// title coding on and off, and the listings manager's reader.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "support/print_qt.h"
#include "titlecodes/code_rules.h"
#include "titlecodes/folder_rules.h"
#include "titlecodes/local_names.h"

using namespace qv;
using namespace qv::utils;

namespace {

const KnownCodes kCodes{"VE3", "NL", "UK"};

// The batch title as a listing gets it, with no folder text: the clean title
// through title composition.
QString batch_title(const BatchName& read, bool coding) {
    Record cfg = {{"title_coding_enabled", coding}};
    return logic::_compose_title(read.clean_title, read.codes, Record::object(), cfg);
}

// One file name with what each reader must make of it. Keeping the readings in one row shows where
// they differ on purpose, so a changed rule has to be weighed for each of them.
struct Worked {
    const char* raw;
    // batch reader, title coding on
    const char* title_on;
    std::vector<const char*> codes;
    std::optional<double> price;
    std::optional<double> second;
    std::optional<int> qty;
    // batch reader, title coding off
    const char* title_off;
    // listings manager, coding and bare-price switch on
    const char* mgr_title;
    // The manager gives a single price where the batch reader can give two: for "195.495" it is
    // the second, 4.95. Its quantity is a plain int that is 1 when none is written, not an empty
    // optional.
    std::optional<double> mgr_price;
    int mgr_qty;
};

const std::nullopt_t none = std::nullopt;

// The readers part on some names. For "123x456" the batch reader takes the number before the x as
// quantity, 123 at 4.56, while the manager reads 1.23 times 456. The marker in [VE3.2] gives the
// batch reader 2 and leaves the manager at 1. With "[VE3] Vase 995" the manager's title is empty,
// since nothing stands before the bracket. In "Canon EOS 700 [VE3]" the batch reader finds no
// price, as nothing follows the bracket, but the manager reads 7.00. Text after the digits, as in
// "995 blue", leaves both without a price.
const Worked kWorked[] = {
    {"Vase [VE3] 995", "Vase", {"VE3"}, 9.95, none, none, "Vase", "Vase", 9.95, 1},
    {"Vase [VE3+NL] 995x2", "Vase", {"VE3", "NL"}, 9.95, none, 2, "Vase", "Vase", 9.95, 2},
    {"Vase [VE3NL] 995", "Vase", {"VE3", "NL"}, 9.95, none, none, "Vase", "Vase", 9.95, 1},
    {"Vase [VE3]2x995", "Vase", {"VE3"}, 9.95, none, 2, "Vase", "Vase", 9.95, 2},
    {"Vase [VE3] 9953x", "Vase", {"VE3"}, 9.95, none, 3, "Vase", "Vase", 9.95, 3},
    {"Vase [VE3] 195.495", "Vase", {"VE3"}, 1.95, 4.95, none, "Vase", "Vase", 4.95, 1},
    {"Vase [VE3]995x2.1295", "Vase", {"VE3"}, 9.95, 12.95, 2, "Vase", "Vase", 12.95, 1},
    {"Vase [VE3] 123x456", "Vase", {"VE3"}, 4.56, none, 123, "Vase", "Vase", 1.23, 456},
    {"Title[VE3+NL]UK125", "Title", {"VE3", "NL", "UK"}, 1.25, none, none, "Title", "Title", 1.25, 1},
    {"Vase [VE3.2] 995", "Vase", {"VE3"}, 9.95, none, 2, "Vase", "Vase", 9.95, 1},
    {"Vase [VE3] [NL] 995", "Vase", {"VE3"}, 9.95, none, none, "Vase", "Vase", 9.95, 1},
    {"Wanderer [UK][S]995x3", "Wanderer", {"UK"}, 9.95, none, 3, "Wanderer", "Wanderer", 9.95, 3},
    {"Red Vase N995", "Red Vase", {}, 9.95, none, none, "Red Vase N995", "Red Vase", 9.95, 1},
    {"Red Vase 2 N995", "Red Vase 2", {}, none, none, none, "Red Vase 2 N995", "Red Vase 2", 9.95, 1},
    {"Red Vase 995", "Red Vase 995", {}, none, none, none, "Red Vase 995", "Red Vase", 9.95, 1},
    {"995", "995", {}, none, none, none, "995", "995", 9.95, 1},
    {"Vase 995 [VE3]", "Vase", {"VE3"}, none, none, none, "Vase 995", "Vase 995", 9.95, 1},
    {"[VE3] Vase 995", "Vase", {"VE3"}, 9.95, none, none, "Vase 995", "", 9.95, 1},
    {"Canon EOS 700 [VE3]", "Canon EOS", {"VE3"}, none, none, none, "Canon EOS 700", "Canon EOS 700", 7.00, 1},
    {"Vase [VE3] 995 blue", "Vase", {"VE3"}, none, none, none, "Vase", "Vase", none, 1},
    {"Vase [VE3] 99", "Vase", {"VE3"}, none, none, none, "Vase", "Vase", none, 1},
    {"Vase [VE3] 1234567", "Vase", {"VE3"}, none, none, none, "Vase", "Vase", none, 1},
    {"Mug - [NL] - 1250", "Mug -", {"NL"}, 12.50, none, none, "Mug -", "Mug -", 12.50, 1},
    {"Vase  [VE3]  995", "Vase", {"VE3"}, 9.95, none, none, "Vase 995", "Vase", 9.95, 1},
};

void expect_price(std::optional<double> got, std::optional<double> want, const char* what) {
    SCOPED_TRACE(what);
    // Guards the dereference below when one side is empty. ASSERT returns from this helper alone,
    // so the caller goes on with its other checks and the next row.
    ASSERT_EQ(got.has_value(), want.has_value());
    if (want) {
        EXPECT_NEAR(*got, *want, 1e-9);
    }
}

}  // namespace

TEST(WorkedExamples, BatchReaderWithTitleCodingOn) {
    for (const Worked& c : kWorked) {
        SCOPED_TRACE(c.raw);
        const BatchName read = read_batch_name(QString::fromUtf8(c.raw), kCodes);
        EXPECT_EQ(batch_title(read, true), QString::fromUtf8(c.title_on));
        QStringList want;
        for (const char* code : c.codes) want << code;
        EXPECT_EQ(read.codes, want);
        expect_price(read.tail.price, c.price, "price");
        expect_price(read.tail.second_price, c.second, "second price");
        EXPECT_EQ(read.quantity, c.qty);
        // The separate steps agree with the whole reading.
        EXPECT_EQ(_parse_quantity_from_title(QString::fromUtf8(c.raw)), c.qty);
        // The pair holds the first price and the second, both read again from the raw name, so
        // this path cannot drift from read_batch_name unnoticed.
        const auto [p, s] = _parse_prices_after_bracket(QString::fromUtf8(c.raw));
        expect_price(p, c.price, "price pair");
        expect_price(s, c.second, "second of pair");
    }
}

TEST(WorkedExamples, BatchReaderWithTitleCodingOff) {
    for (const Worked& c : kWorked) {
        SCOPED_TRACE(c.raw);
        // The reading takes no switch; title coding comes in later, when batch_title composes the
        // title. That is why the same prices are expected here as with coding on.
        const BatchName read = read_batch_name(QString::fromUtf8(c.raw), kCodes);
        EXPECT_EQ(batch_title(read, false), QString::fromUtf8(c.title_off));
        // Prices and codes are read whatever the switch says.
        expect_price(read.tail.price, c.price, "price");
    }
}

TEST(WorkedExamples, ManagerReader) {
    for (const Worked& c : kWorked) {
        SCOPED_TRACE(c.raw);
        const QString stem = QString::fromUtf8(c.raw);
        // The title and the price come from separate calls, and both must get the same bare-price
        // switch. With it on, "Red Vase 995" loses its digits and costs 9.95; with mixed values
        // the digits could show up in both places or in neither.
        EXPECT_EQ(logic::_clean_title_from_stem(stem, true), QString::fromUtf8(c.mgr_title));
        const logic::StemPrice got = logic::_parse_price_qty_from_stem(stem, true);
        expect_price(got.price, c.mgr_price, "manager price");
        EXPECT_EQ(got.quantity, c.mgr_qty);
    }
}

TEST(WorkedExamples, ManagerWithBarePriceSwitchOff) {
    struct Case {
        const char* stem;
        const char* title;
        std::optional<double> price;
    };
    // The switch governs a bare number after other text. A price behind a bracket is read either
    // way, and a name that is nothing but a number keeps it as its title as well, so the title
    // does not end up empty.
    const Case cases[] = {
        {"Red Vase 995", "Red Vase 995", none},
        {"Red Vase N995", "Red Vase", 9.95},   // the n marks a price either way
        {"995", "995", 9.95},                  // a bare number of 3 to 6 digits is a price
        {" 995\t", "995", 9.95},
        {"Lot 995", "Lot 995", none},
        {"Vase [VE3] 995", "Vase", 9.95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        EXPECT_EQ(logic::_clean_title_from_stem(c.stem, false), QString::fromUtf8(c.title));
        const logic::StemPrice got = logic::_parse_price_qty_from_stem(c.stem, false);
        expect_price(got.price, c.price, "price");
        EXPECT_EQ(got.quantity, 1);
    }
}

TEST(WorkedExamples, ManagerCodesAfterTheLastBracket) {
    // This order decides the order of the result, not the order in the name. Codes inside the
    // bracket are not reported, and a name without a bracket gives none even when codes stand
    // before its price.
    const QStringList known = list_of({"VE3", "NL", "UK"});
    EXPECT_EQ(logic::_tokens_after_last_bracket_before_price("Title[VE3+NL]UK125", known), list_of({"UK"}));
    EXPECT_EQ(logic::_tokens_after_last_bracket_before_price("Vase [VE3] 995", known), QStringList());
    EXPECT_EQ(logic::_tokens_after_last_bracket_before_price("Vase UK NL 995", known), QStringList());
    // In the order of the given codes, each once, matched without case.
    EXPECT_EQ(logic::_tokens_after_last_bracket_before_price("Lamp [X] nl-uk-nl 2x995", known), list_of({"NL", "UK"}));
}

// The price tail forms on their own (behind a bracket so the tail is read).
TEST(PriceTail, ReadsEveryForm) {
    struct TailCase {
        const char* tail;
        std::optional<double> price;
        std::optional<double> second;
        std::optional<int> qty;
    };
    // In a digit run before the x the price takes as many digits as it can, at most six, but
    // leaves at least one for the quantity, which takes at most three. So 9953x is 995 and 3,
    // 99512x is 9951 and 2, and 123456789x is 123456 and 789. The last two price digits are cents.
    // A bare number needs three to six digits to be a price.
    const TailCase cases[] = {
        {"2x995", 9.95, none, 2},
        {"2xN995", 9.95, none, 2},
        {"2XN995", 9.95, none, 2},
        {"995x2", 9.95, none, 2},
        {"N995x2", 9.95, none, 2},
        {"9953x", 9.95, none, 3},
        {"99512x", 99.51, none, 2},
        {"1234567x", 1234.56, none, 7},
        {"12345678x", 1234.56, none, 78},
        {"123456789x", 1234.56, none, 789},
        {"1234567890x", none, none, none},   // ten digits leave four for the quantity
        {"995", 9.95, none, none},
        {"999999", 9999.99, none, none},
        {"9999999", none, none, none},
        {"99", none, none, none},
        {"195.495", 1.95, 4.95, none},
        {"2x995.1295", 9.95, 12.95, 2},
        {"9953x.1000", 9.95, 10.00, 3},
        {"0x995", 9.95, none, 1},            // a quantity below 1 counts as 1
        {"995x0", 9.95, none, 1},
        {"9950x", 9.95, none, 1},            // nPQx leaves the 0 to the quantity, which counts as 1
        {"995.", none, none, none},
        {"995x", none, none, none},
        {"x995", 9.95, none, none},          // text before the first digit is dropped
        {"EUR 12 50", 12.50, none, none},    // blanks removed first
        {"\u0669\u0669\u0665", 9.95, none, none},  // Arabic-Indic digits
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.tail);
        const PriceTail got = _parse_tail_price_qty(QStringLiteral("Vase [A] ") + QString::fromUtf8(c.tail));
        expect_price(got.price, c.price, "price");
        expect_price(got.second_price, c.second, "second");
        EXPECT_EQ(got.quantity, c.qty);
    }
}

// A second price is read while it is a plausible amount; a run of hundreds of
// digits is no second price (and never an infinite or absurd one).
TEST(PriceTail, OverlongSecondPriceIsNone) {
    struct Case {
        std::string digits;
        std::optional<double> second;
    };
    // The limit is 15 digits, counted after leading zeros are gone: twenty zeros and 1295 still
    // give 12.95, while 16 nines give none. At 9999999999999.99 neighbouring doubles lie about
    // 0.002 apart, so the 1e-9 tolerance in expect_price asks for exactly the same value.
    const Case cases[] = {
        {std::string(15, '9'), 9999999999999.99},
        {std::string(20, '0') + "1295", 12.95},  // leading zeros add nothing
        {std::string(16, '9'), none},
        {std::string(200, '9'), none},
        {std::string(400, '9'), none},
    };
    for (const Case& c : cases) {
        // Traces the length, which differs from row to row, and keeps a run of 400 digits out of
        // the failure text.
        SCOPED_TRACE(c.digits.size());
        const PriceTail got = _parse_tail_price_qty(QString::fromStdString("Vase [A] 995x2." + c.digits));
        // Refusing the second price must leave the first price and the quantity as they were.
        expect_price(got.price, 9.95, "price");
        expect_price(got.second_price, c.second, "second");
        EXPECT_EQ(got.quantity, 2);
    }
}

TEST(PriceTail, WithoutBracketOnlyAnExplicitNPriceIsRead) {
    struct Case {
        const char* raw;
        std::optional<double> price;
    };
    // The n may follow a letter directly, as in "RedVaseN995", or open the name. A digit earlier
    // in the name blocks the price even with words between, so "Red Vase 2 N995" has none.
    const Case cases[] = {
        {"Red Vase N995", 9.95},
        {"Red Vase n995x2", 9.95},
        {"RedVaseN995", 9.95},
        {"Red Vase 2 N995", none},  // a digit before the n
        {"Vase-N995", none},        // a dash before the n
        {"Red Vase 995", none},
        {"N995", 9.95},
        {"", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        expect_price(_parse_tail_price_qty(QString::fromUtf8(c.raw)).price, c.price, "price");
    }
}

TEST(CodeScan, BlockOrderEachCodeOnceLongestFirst) {
    struct Case {
        const char* raw;
        KnownCodes known;
        std::vector<const char*> codes;
    };
    // Codes come in the order they are met, the first block before the tail, and not in the order
    // of the known set. In [VEX] the longer VE3 does not fit, so VE is taken and the X is passed
    // over. With 99 known, the price 995 yields a code as well, so adding a numeric code can
    // change how existing names are read.
    const Case cases[] = {
        {"Vase [NL+VE3] 995", kCodes, {"NL", "VE3"}},
        {"Vase [VE3+NL] 995", kCodes, {"VE3", "NL"}},
        {"Vase [VE3+VE3] 995", kCodes, {"VE3"}},
        {"Vase [ve3 nl] 995", kCodes, {"VE3", "NL"}},
        // Longest known code first at each position.
        {"Vase [VE3] 995", KnownCodes{"VE", "VE3"}, {"VE3"}},
        {"Vase [VEX] 995", KnownCodes{"VE", "VE3"}, {"VE"}},
        // The tail adds codes the block did not give.
        {"Vase [VE3] NL UK VE3 995", kCodes, {"VE3", "NL", "UK"}},
        // Later blocks are not read.
        {"Vase [VE3] [NL] 995", kCodes, {"VE3"}},
        // A quantity marker does not feed its digit to a code...
        {"Vase [NL.3] 995", KnownCodes{"NL", "NL3"}, {"NL"}},
        // ...unless a letter follows it.
        {"Vase [NL.3X] 995", KnownCodes{"NL", "NL3"}, {"NL3"}},
        // A known numeric code can match inside the price digits.
        {"Vase [VE3] 995", KnownCodes{"VE3", "99"}, {"VE3", "99"}},
        {"Vase [] 995", kCodes, {}},
        {"Vase 995", kCodes, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        QStringList want;
        for (const char* code : c.codes) want << code;
        EXPECT_EQ(read_batch_name(QString::fromUtf8(c.raw), c.known).codes, want);
    }
}

TEST(CodeScan, ReportsTheCodeInItsKnownForm) {
    // Matching ignores case, but the result has the spelling of the known set: "[ve3]" gives
    // "Ve3". Later comparisons can therefore use the known form directly.
    EXPECT_EQ(_greedy_tokens_from_block("[ve3]", KnownCodes{"Ve3"}), list_of({"Ve3"}));
    // A code with characters the scan drops can never be found.
    EXPECT_EQ(_greedy_tokens_from_block("[VE-3]", KnownCodes{"VE-3"}), QStringList());
}

TEST(QuantityMarker, FirstBlockWithAMarkerWins) {
    struct Case {
        const char* raw;
        std::optional<int> qty;
    };
    // At most two digits are taken, so .123 gives 12, and .0 counts as 1 just as a zero in the
    // tail does. Unlike codes, markers are also looked for in later blocks: "[VE3] [NL.4]" gives
    // 4. The tail's quantity counts when no block has a marker, as in "[VE3] 995x5".
    const Case cases[] = {
        {"Vase [VE3.2] 995", 2},
        {"Vase [VE3.0] 995", 1},
        {"Vase [VE3.123] 995", 12},
        {"Vase [VE3.12] 995x5", 12},   // the marker beats the tail
        {"Vase [VE3] [NL.4] 995x5", 4},
        {"Vase [V.E3.7] 995", 7},      // the first "." that a digit follows
        {"Vase [VE3] 995x5", 5},
        {"Vase [VE3.] 995", none},
        {"Vase.5 [VE3] 995", none},    // outside a block it is no marker
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(_parse_quantity_from_title(QString::fromUtf8(c.raw)), c.qty);
    }
}

TEST(CleanTitle, BlocksTailAndEdges) {
    struct Case {
        const char* raw;
        const char* block;
        const char* clean;  // before the tail is cut
    };
    // A block runs from the first "[" to the nearest "]", so "[a [b] c]" ends after b and leaves
    // "c]" in the title. Without a closing bracket there is no block and the text stays whole.
    // Blanks and separators such as dashes, bars and slashes are trimmed at both ends.
    const Case cases[] = {
        {"Vase [VE3] 995", "[VE3]", "Vase 995"},
        {"  Vase   -  [VE3]  ", "[VE3]", "Vase"},
        {"| Vase / [A]", "[A]", "Vase"},
        {"\u2014 Vase \u2013", "", "Vase"},
        {"Vase\tblue [A]", "[A]", "Vase\tblue"},   // a single tab stays
        {"Vase [unclosed", "", "Vase [unclosed"},
        {"Vase [a [b] c] d", "[a [b]", "Vase c] d"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        const auto [block, clean] = extract_code_and_clean(QString::fromUtf8(c.raw));
        EXPECT_EQ(block, QString::fromUtf8(c.block));
        EXPECT_EQ(clean, QString::fromUtf8(c.clean));
    }
}

TEST(CleanTitle, TailHelpers) {
    // The two helpers agree once there is a bracket and part when there is none: the tail is then
    // the whole name, the suffix is empty. Swapping them would make a plain name's own text count
    // as a suffix.
    EXPECT_EQ(_tail_after_last_bracket("Vase [A] 995"), " 995");
    EXPECT_EQ(_tail_after_last_bracket("Vase 995"), "Vase 995");
    EXPECT_EQ(_tail_after_last_bracket(""), "");
    EXPECT_EQ(_suffix_after_last_bracket("Vase [A] 995"), " 995");
    EXPECT_EQ(_suffix_after_last_bracket("Vase 995"), "");
    EXPECT_EQ(_suffix_after_last_bracket("Vase [A]"), "");
}

TEST(CleanTitle, TrailingPriceStrip) {
    struct Case {
        const char* title;
        bool had_brackets;
        const char* want;
    };
    // With brackets in the name a bare trailing number is taken for a price, so even "Canon EOS
    // 700" loses its 700. Without them the n is needed: "Vase 995" stays and "Vase n995" is cut.
    // Two digits are too few for a price, and a title that is nothing but a price becomes empty.
    const Case cases[] = {
        {"Vase 995", true, "Vase"},
        {"Vase 2x995", true, "Vase"},
        {"Vase N995x2", true, "Vase"},
        {"Vase 9953x", true, "Vase"},
        {"Vase 195.495", true, "Vase"},
        {"Canon EOS 700", true, "Canon EOS"},
        {"Vase 995", false, "Vase 995"},
        {"Vase n995", false, "Vase"},
        {"Vase 99", true, "Vase 99"},
        {"", true, ""},
        {"995", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(_strip_trailing_price_tokens(QString::fromUtf8(c.title), c.had_brackets), QString::fromUtf8(c.want));
    }
}

TEST(CleanTitle, CountsCodePointsOutsideTheBasicPlane) {
    // The four bytes are one code point but two UTF-16 units in a QString. Cutting the title by
    // units where code points were counted, or the reverse, would split the pair or shift the cut
    // by one.
    const BatchName read = read_batch_name(QString::fromUtf8("Vase \xF0\x9F\x8F\xBA [VE3] 995"), kCodes);
    EXPECT_EQ(read.clean_title, QString::fromUtf8("Vase \xF0\x9F\x8F\xBA"));
    // Five characters for "Vase" and the blank, plus one, make 6; QString::size() would give 7.
    EXPECT_EQ(read.clean_title.toUcs4().size(), 6);
}

TEST(MainName, BothScopes) {
    struct Case {
        const char* stem;
        std::vector<const char*> others;
        const char* batch;    // any script
        const char* manager;  // ASCII only
    };
    // One letter after a digit is dropped even when the shorter name is not among the stems, so
    // "Box 5B" gives "Box 5". After a letter, the shorter name must exist: "Teapots" becomes
    // "Teapot" only beside a "Teapot". Two letters, as in "Cup12ab", are kept. In the ASCII scope
    // both the digit and the letter must be ASCII, so an Arabic-Indic 5 before an "a" changes
    // nothing there.
    const Case cases[] = {
        {"Vase [VE3] 995a", {"Vase [VE3] 995"}, "Vase [VE3] 995", "Vase [VE3] 995"},
        {"Vase [VE3] 995b", {}, "Vase [VE3] 995", "Vase [VE3] 995"},
        {"Teapots", {"Teapot"}, "Teapot", "Teapot"},
        {"Teapots", {}, "Teapots", "Teapots"},
        {"Box 5B", {}, "Box 5", "Box 5"},
        {"Lamp12b", {}, "Lamp12", "Lamp12"},
        {"Bowlx", {}, "Bowlx", "Bowlx"},
        {"Cup12ab", {}, "Cup12ab", "Cup12ab"},
        {"Lampb", {"Lamp"}, "Lamp", "Lamp"},
        {"995", {}, "995", "995"},
        {"", {}, "", ""},
        // Letters and digits of other scripts count for the batch only.
        {"\u0412\u0430\u0437\u0430 5\u0431", {}, "\u0412\u0430\u0437\u0430 5", "\u0412\u0430\u0437\u0430 5\u0431"},
        {"Vase \u0665a", {}, "Vase \u0665", "Vase \u0665a"},
        // A letter beyond the basic plane is one character.
        {"Vase 5\xF0\x9D\x90\x9A", {}, "Vase 5", "Vase 5\xF0\x9D\x90\x9A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        // The name itself is in the set as well, so finding it there must not stop the search for
        // a shorter one.
        QSet<QString> stems{QString::fromUtf8(c.stem)};
        for (const char* o : c.others) stems.insert(QString::fromUtf8(o));
        EXPECT_EQ(main_name_of(QString::fromUtf8(c.stem), stems, LetterScope::AnyScript), QString::fromUtf8(c.batch));
        EXPECT_EQ(main_name_of(QString::fromUtf8(c.stem), stems, LetterScope::Ascii), QString::fromUtf8(c.manager));
    }
}

TEST(Switches, TitleCodingReadsTruthValues) {
    struct Case {
        Record value;
        bool on;
    };
    // Numbers and words are accepted besides real booleans. Null and an object read as off, so an
    // odd value in the settings does not turn title coding on.
    const Case cases[] = {
        {true, true}, {false, false}, {1, true}, {0, false}, {"true", true}, {"On", true},
        {"false", false}, {"", false}, {nullptr, false}, {Record::object(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(title_coding_enabled(Record{{"title_coding_enabled", c.value}}), c.on);
    }
    // A missing key means off, the same as an explicit false.
    EXPECT_FALSE(title_coding_enabled(Record::object()));
}
