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
};

TEST(ReadPrice, ReadsEveryWayAPriceIsWritten) {
    for (const auto& c : kPrices) {
        SCOPED_TRACE(c.text);
        const auto got = read_price(QString::fromUtf8(c.text));
        ASSERT_EQ(got.has_value(), c.amount.has_value());
        if (c.amount) {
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

TEST(ReadPrice, StoredValuesReadAsNumbersOrTexts) {
    EXPECT_EQ(read_price(Record(4.5)), 4.5);
    EXPECT_EQ(read_price(Record(3)), 3.0);
    EXPECT_EQ(read_price(Record("2,75")), 2.75);
    EXPECT_EQ(read_price(Record()), std::nullopt);
    EXPECT_EQ(read_price(Record::array({1})), std::nullopt);
    EXPECT_EQ(read_price(Record(true)), std::nullopt);
}

}  // namespace
