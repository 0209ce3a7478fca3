// The one price reader: every way a seller or an export writes a price.

#include <gtest/gtest.h>

#include <optional>

#include "base/price.h"

using namespace qv;

namespace {

struct PriceCase {
    const char* text;
    std::optional<double> amount;
};

const PriceCase kPrices[] = {
    {"12,50", 12.5},
    {"12.50", 12.5},
    {"1.234,56", 1234.56},
    {"1,234.50", 1234.5},
    {"€ 9,95", 9.95},
    {"9,95 €", 9.95},
    {"EUR 12,-", 12.0},
    {"£1,299.00", 1299.0},
    {"1 299,00", 1299.0},
    {"1'234.50 CHF", 1234.5},
    {"1.234.567,8", 1234567.8},
    {"1.234", 1234.0},
    {"1,234", 1234.0},
    {"0,125", 0.125},
    {"12,5", 12.5},
    {".5", 0.5},
    {"7", 7.0},
    {"-3,5", -3.5},
    {"  19.99  ", 19.99},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"free", std::nullopt},
    {"12abc34", std::nullopt},
    {"12,5,0", std::nullopt},
    {"1.2.3", std::nullopt},
    {"1,234,5.00", std::nullopt},
    {"€", std::nullopt},
    // The letters of an abbreviation and its dot are no digits: a blank after
    // a lone mark joins nothing, so "ca. 25" is never 0.25.
    {"ca. 25", 25.0},
    {"approx. 25", 25.0},
    {"Ca.25 euro", 25.0},
    {"v.a. € 12,50", 12.5},
    {"25 EUR.", 25.0},
    {"Rs. 1,250", 1250.0},
    {". 0", std::nullopt},
    {", 5", std::nullopt},
    {"12. 50", std::nullopt},
    // Exponent forms are no amounts.
    {"5e-7", std::nullopt},
    {"1e3", std::nullopt},
    {"2E+2 €", std::nullopt},
    // Signs: the minus sign as well as the hyphen, also before the currency.
    {"\u22125", -5.0},
    {"\u2212 12,50", -12.5},
    {"-\u20AC 5", -5.0},
    {"+7", 7.0},
    // Blanks of every width group thousands, only between a first group of
    // one to three digits and groups of exactly three.
    {"1 250", 1250.0},
    {"prix 1\u00A0250,00 \u20AC", 1250.0},
    {"1\u202F250,50", 1250.5},
    {"12 500 000", 12500000.0},
    {"1 234.5", 1234.5},
    {"12 50", std::nullopt},
    {"1 25", std::nullopt},
    {"1234 567", std::nullopt},
    {"1 234.567,8", std::nullopt},
    {"1  250", std::nullopt},
    // Digits of every script; the Arabic separators say which they are.
    {"\u0661\u0662\u066B\u0665\u0660", 12.5},
    {"\u0661\u066C\u0662\u0665\u0660", 1250.0},
    {"\u0661\u066C\u0662\u0665\u0660\u066B\u0665", 1250.5},
    {"\u06F1\u06F2\u066B\u06F5", 12.5},
    {"\u0661\u0662\u066B\u0665\u0660\u066B\u0660", std::nullopt},
    {"\u0661\u0662,\u0665\u066B\u0660", std::nullopt},
    {"\u0967\u0968\u0969", 123.0},
    // Dashes after the decimal mark: no cents, and a mark before them groups thousands.
    {"25,-", 25.0},
    {"25,--", 25.0},
    {"25.-", 25.0},
    {"25,\u2013", 25.0},
    {"25,\u2014", 25.0},
    {"25,\u2212", 25.0},
    {"25.=", 25.0},
    {"199:-", 199.0},
    {"1.250,-", 1250.0},
    {"1.250,--", 1250.0},
    {"\u20AC 1.250,-", 1250.0},
    {"1.250,- \u20AC", 1250.0},
    {"EUR 1.250,\u2013", 1250.0},
    {"1,250.-", 1250.0},
    {"1.250.000,-", 1250000.0},
    {"1 250,-", 1250.0},
    {"1'250.\u2013 CHF", 1250.0},
    {"Fr. 12.500,-", 12500.0},
    {"-25,-", -25.0},
    {"1.250.-", std::nullopt},
    {"1,250,-", std::nullopt},
    {"12,50,-", std::nullopt},
    {"1.25,-", std::nullopt},
    {"1 250.000,-", std::nullopt},
    {"1.250,---", std::nullopt},
    {",-", std::nullopt},
    {"25-", std::nullopt},
};

TEST(ReadPrice, ReadsEveryWayAPriceIsWritten) {
    for (const auto& c : kPrices) {
        SCOPED_TRACE(c.text);
        const auto got = read_price(QString::fromUtf8(c.text));
        EXPECT_EQ(got.has_value(), c.amount.has_value());
        if (got && c.amount) {
            EXPECT_DOUBLE_EQ(*got, *c.amount);
        }
    }
}

// A price a program wrote: a lone "." is its decimal point; what a person's
// typing could mean otherwise is told.
TEST(ReadPrice, WrittenPricesTakeALonePointAsTheDecimalPoint) {
    struct Case {
        const char* text;
        std::optional<double> amount;
        bool ambiguous;
    };
    const Case cases[] = {
        {"19.999", 19.999, true}, {"12.500", 12.5, true},    {"1.234", 1.234, true},     {"0.125", 0.125, false},
        {"1,234", 1234.0, true},  {"12.50", 12.5, false},    {"1.234,56", 1234.56, false}, {"1.234.567", 1234567.0, false},
        {"€ 9,95", 9.95, false},  {"1234.567", 1234.567, false}, {"", std::nullopt, false}, {"x", std::nullopt, false},
        // The dashes name the decimal mark: nothing is left to read two ways.
        {"1.250,-", 1250.0, false}, {"1,250.-", 1250.0, false}, {"€ 1.250,--", 1250.0, false}, {"25,-", 25.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        bool ambiguous = !c.ambiguous;
        const auto got = read_written_price(QString::fromUtf8(c.text), &ambiguous);
        ASSERT_EQ(got.has_value(), c.amount.has_value());
        if (c.amount) {
            EXPECT_DOUBLE_EQ(*got, *c.amount);
        }
        EXPECT_EQ(ambiguous, c.ambiguous);
    }
    EXPECT_EQ(read_price(QStringLiteral("19.999")), 19999.0) << "what a seller types keeps the thousands rule";
}

// Numbers in free text, found where they stand and read by the same reader.
TEST(FindAmounts, FindsEveryNumberAsTheReaderReadsIt) {
    struct Found {
        const char* token;  // the text of the number
        std::optional<double> value;
        bool exponent = false;
    };
    struct Case {
        const char* text;
        std::vector<Found> found;
    };
    const Case cases[] = {
        {"prijs \u20AC 1 250 of 20 euro", {{"1 250", 1250.0}, {"20", 20.0}}},
        {"prix 1\u00A0250,00 \u20AC", {{"1\u00A0250,00", 1250.0}}},
        {"maat 42 250 euro", {{"42 250", 42250.0}}},
        {"1 25 euro", {{"1", 1.0}, {"25", 25.0}}},
        {"prijs \u22125 euro, -3, \u2212\u20AC 4", {{"\u22125", -5.0}, {"-3", -3.0}, {"\u2212\u20AC 4", -4.0}}},
        // A dash between blanks, inside a range or a word is no sign.
        {"Jas - 40 euro", {{"40", 40.0}}},
        {"maat 38-40", {{"38", 38.0}, {"40", 40.0}}},
        {"t-shirt 5", {{"5", 5.0}}},
        // Digits glued to a word after a letter belong to the word.
        {"mp3 speler A4 25", {{"25", 25.0}}},
        {"ca. 25 of ca.30", {{"25", 25.0}, {"30", 30.0}}},
        {"half: .5", {{".5", 0.5}}},
        // A comma after a bracket, a picture or other punctuation separates:
        // no leading decimal mark.
        {"Jas (maat M),25 euro", {{"25", 25.0}}},
        {"\U0001F381,12 EUR", {{"12", 12.0}}},
        {"(,5) (.5)", {{"5", 5.0}, {".5", 0.5}}},
        {"5e-7 en 1e308 en 3e klas", {{"5e-7", std::nullopt, true}, {"1e308", std::nullopt, true}, {"3", 3.0}}},
        {"\u0661\u0662\u066B\u0665\u0660 \u20AC", {{"\u0661\u0662\u066B\u0665\u0660", 12.5}}},
        {"12.03.2024", {{"12.03.2024", std::nullopt}}},
        {"1'234.50 CHF, 12,50,", {{"1'234.50", 1234.5}, {"12,50", 12.5}}},
        {"jas 1.250,- of 1,250.- of 25,-", {{"1.250", 1250.0}, {"1,250", 1250.0}, {"25", 25.0}}},
        {"geen getal", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const std::vector<TextAmount> got = find_amounts(text);
        ASSERT_EQ(got.size(), c.found.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(text.mid(got[i].start, got[i].end - got[i].start).toStdString(), c.found[i].token);
            EXPECT_EQ(got[i].value, c.found[i].value);
            EXPECT_EQ(got[i].exponent, c.found[i].exponent);
        }
    }
    // Where a blank joined two groups, for callers that know the words around it.
    const auto grouped = find_amounts(QStringLiteral("maat 42 250 euro"));
    ASSERT_EQ(grouped.size(), 1u);
    EXPECT_EQ(grouped[0].first_gap, 7);
}

TEST(ReadPrice, StoredValuesReadAsNumbersOrTexts) {
    EXPECT_EQ(read_price(Record(4.5)), 4.5);
    EXPECT_EQ(read_price(Record(3)), 3.0);
    EXPECT_EQ(read_price(Record("2,75")), 2.75);
    EXPECT_EQ(read_price(Record()), std::nullopt);
    EXPECT_EQ(read_price(Record::array({1})), std::nullopt);
    EXPECT_EQ(read_price(Record(true)), std::nullopt);
}

}  // namespace
