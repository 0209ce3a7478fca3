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

TEST(ReadPrice, StoredValuesReadAsNumbersOrTexts) {
    EXPECT_EQ(read_price(Record(4.5)), 4.5);
    EXPECT_EQ(read_price(Record(3)), 3.0);
    EXPECT_EQ(read_price(Record("2,75")), 2.75);
    EXPECT_EQ(read_price(Record()), std::nullopt);
    EXPECT_EQ(read_price(Record::array({1})), std::nullopt);
    EXPECT_EQ(read_price(Record(true)), std::nullopt);
}

}  // namespace
