/*
 * Tests readable_on through contrast_ratio and the threshold kReadableText. The first two tests
 * measure its results with contrast_ratio, so they prove something only while the last, which pins
 * that function to fixed numbers, passes.
 */
#include <gtest/gtest.h>

#include <QColor>

#include "base/colours.h"

using namespace qv;

// The surfaces the windows draw text on, and the colours they draw.
TEST(ReadableColours, EveryStatusColourReadsOnEverySurface) {
    const char* grounds[] = {"#0F5D70", "#124F61", "#196D84", "#1a0000", "#FFFFFF", "#FFF6D6", "#E8E9EB"};
    // White is in both lists, so one pair starts at ratio 1 and its text can only get darker.
    const char* texts[] = {"#4CAF50", "#E53238", "#F39C12", "#FDB913", "#5f6b72", "#CFE6EC", "#FFFFFF", "#111111"};
    for (const char* g : grounds) {
        for (const char* t : texts) {
            SCOPED_TRACE(std::string(t) + " on " + g);
            const QColor got = readable_on(QColor(t), QColor(g), kReadableText);
            EXPECT_GE(contrast_ratio(got, QColor(g)), kReadableText);
            // A colour that already reads stays as it is.
            if (contrast_ratio(QColor(t), QColor(g)) >= kReadableText) EXPECT_EQ(got, QColor(t));
        }
    }
}

TEST(ReadableColours, ATintKeepsItsHueAndChangesNoMoreThanItMust) {
    struct Case {
        const char* text;
        const char* ground;
    };
    // Each pair must start below kReadableText: a colour that already reads comes back unchanged,
    // and the last check would fail.
    const Case cases[] = {{"#4CAF50", "#196D84"}, {"#E53238", "#0F5D70"}, {"#E53238", "#FFFFFF"}, {"#F39C12", "#FFFFFF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " on " + c.ground);
        const QColor got = readable_on(QColor(c.text), QColor(c.ground), kReadableText);
        // hslHue gives -1 for greys, so a result washed out to white or black fails too.
        EXPECT_NEAR(got.hslHue(), QColor(c.text).hslHue(), 8);
        // A shade nearer the colour itself would not read.
        const QColor nearer = QColor::fromRgbF((got.redF() * 7 + QColor(c.text).redF()) / 8,
                                               (got.greenF() * 7 + QColor(c.text).greenF()) / 8,
                                               (got.blueF() * 7 + QColor(c.text).blueF()) / 8);
        // One eighth of the way back: a channel raised from 0.4 to 0.8 is tried at 0.75.
        EXPECT_LT(contrast_ratio(nearer, QColor(c.ground)), kReadableText);
    }
}

TEST(ReadableColours, RatiosAreWcags) {
    // (1 + 0.05) / (0 + 0.05) = 21; the darker colour comes first here, so argument order must not
    // matter.
    EXPECT_NEAR(contrast_ratio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrast_ratio(QColor("#777777"), Qt::white), 4.48, 0.01);
    EXPECT_NEAR(contrast_ratio(QColor("#FDB913"), QColor("#0F5D70")), 4.30, 0.01);
    EXPECT_NEAR(contrast_ratio(QColor("#E53238"), QColor("#0F5D70")), 1.71, 0.01);
}
