/*
 * Drives the schedule picker through its grid, day clicks, month arrows and final answer, with a
 * clock the test controls. A test keeps a QDateTime named now, the picker reads it through the
 * closure from fixed, and assigning now moves the time for a picker that is already open. The
 * window runs from the opening to the same time of day 21 days later, so for kOpen it ends on 31
 * March at 10:15:30. Hour and minute are handed in by the calls that build the grid, click a day
 * or ask for the result. The last test covers the functions that read typed time fields and stored
 * times.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "classic/schedule.h"

using namespace qv::logic;

namespace {

// The picker opens at 10:15:30.5 on Monday 10 March 2025.
const QDateTime kOpen(QDate(2025, 3, 10), QTime(10, 15, 30, 500));

// The closure holds the pointer, not the time, so the variable must outlive the picker and a later
// assignment to it is seen at the next reading.
ScheduleClock fixed(QDateTime* t) {
    return [t] { return *t; };
}

// Points into the picker's grid, so the tests look a cell up anew after a rebuild instead of
// keeping it. Null means that the shown month has no such day.
const DayCell* cell(const SchedulePicker& p, int day) {
    for (const DayCell& c : p.grid())
        if (c.day == day) return &c;
    return nullptr;
}

}  // namespace

// A day is judged together with the hour and minute of the fields, at 0 seconds. At 10:15 the 10th
// stands for 10:15:00, which is 30.5 seconds before the opening, so today is off until 10:16.
TEST(SchedulePicker, DaysAreEnabledInsideTheWindowOnly) {
    QDateTime now = kOpen;
    SchedulePicker p(fixed(&now), std::nullopt);
    struct Case { int hour, minute, day; bool enabled; };
    const Case cases[] = {
        {10, 15, 10, false},  // today at the opening minute, 0 seconds: before the opening
        {10, 16, 10, true},   // a later minute today
        {10, 15, 31, true},   // day + 21 at the opening minute lies before the window end
        {10, 16, 31, false},  // ... one minute later it does not
        {0, 0, 9, false},     // yesterday
        {23, 59, 30, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hour << ":" << c.minute << " day " << c.day);
        p.build_grid(c.hour, c.minute);
        ASSERT_NE(cell(p, c.day), nullptr);
        EXPECT_EQ(cell(p, c.day)->enabled, c.enabled);
    }
}

TEST(SchedulePicker, GridStartsOnMondayInTheColumnOfTheFirstDay) {
    QDateTime now = kOpen;
    // The starting time also picks the month shown first, here June.
    SchedulePicker p(fixed(&now), QDateTime(QDate(2025, 6, 15), QTime(9, 0)));
    p.build_grid(9, 0);
    // The grid holds the 30 days of June and no filler cells from May or July, so front() is the
    // 1st and index 1 is the 2nd.
    ASSERT_EQ(p.grid().size(), 30);
    EXPECT_EQ(p.grid().front().column, 6);  // 1 June 2025 is a Sunday
    EXPECT_EQ(p.grid().front().row, 0);
    EXPECT_EQ(p.grid()[1].column, 0);
    EXPECT_EQ(p.grid()[1].row, 1);
    for (const DayCell& c : p.grid()) EXPECT_FALSE(c.enabled) << c.day;  // wholly beyond the window
}

TEST(SchedulePicker, StartingThirtyMinutesAheadHighlightsThatDay) {
    struct Case { QDateTime open; int highlighted; };
    const Case cases[] = {
        {kOpen, 10},
        {QDateTime(QDate(2025, 3, 10), QTime(23, 50)), 11},  // + 30 minutes falls on the next day
    };
    for (const auto& c : cases) {
        QDateTime now = c.open;
        // For the second case 23:50 plus 30 minutes is 00:20 on the 11th, so the highlight must
        // follow the date of the sum, not today's.
        const QDateTime initial = now.addSecs(30 * 60);
        SchedulePicker p(fixed(&now), initial);
        p.build_grid(initial.time().hour(), initial.time().minute());
        // Stays 0 when no cell is highlighted, which matches no expected day and fails the check.
        int selected = 0;
        for (const DayCell& d : p.grid())
            if (d.selected) selected = d.day;
        EXPECT_EQ(selected, c.highlighted);
    }
}

// The result joins the selected date with the hour and minute given to ok, then pulls it into the
// window. A time already inside passes through with 0 seconds, while a clamped one takes the
// seconds of the opening, as in 10:15:30.
TEST(SchedulePicker, OkClampsIntoTheWindow) {
    QDateTime now = kOpen;
    struct Case { std::optional<QDateTime> initial; int hour, minute; const char* expected; };
    const Case cases[] = {
        {QDateTime(QDate(2024, 12, 24), QTime(8, 0)), 8, 0, "2025-03-10 10:15:30"},   // an old schedule
        {QDateTime(QDate(2025, 5, 1), QTime(12, 0)), 12, 0, "2025-03-31 10:15:30"},   // beyond the window
        {std::nullopt, 10, 15, "2025-03-10 10:15:30"},                                 // the opening minute
        {QDateTime(QDate(2025, 3, 20), QTime(7, 5)), 7, 5, "2025-03-20 07:05:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        SchedulePicker p(fixed(&now), c.initial);
        p.build_grid(c.hour, c.minute);
        EXPECT_EQ(p.ok(c.hour, c.minute), QString(c.expected));
    }
}

TEST(SchedulePicker, ADayClickTakesTheTimeTheFieldsHoldAtOk) {
    QDateTime now = kOpen;
    SchedulePicker p(fixed(&now), std::nullopt);
    p.build_grid(9, 0);
    // The click stores the date with the time of that moment, 09:00. The time passed to ok
    // replaces it afterwards, so the fields may still change after the click.
    p.click_day(14, 9, 0);
    EXPECT_EQ(p.selection(), QDateTime(QDate(2025, 3, 14), QTime(9, 0)));
    EXPECT_EQ(p.ok(17, 30), "2025-03-14 17:30:00");

    // The last day of the window, then a time past the opening's: the window end.
    p.click_day(31, 9, 0);
    EXPECT_EQ(p.ok(11, 0), "2025-03-31 10:15:30");

    // A disabled day does not move the selection.
    p.click_day(9, 9, 0);
    EXPECT_EQ(p.selection().date(), QDate(2025, 3, 31));
}

// The window ends on 10 January at 08:00. With 08:30 in the fields the 9th fits, and the 10th is
// half an hour too late.
TEST(SchedulePicker, MonthArrowsCrossTheYearAndDropTheHighlight) {
    QDateTime now(QDate(2025, 12, 20), QTime(8, 0));
    SchedulePicker p(fixed(&now), now.addSecs(1800));
    p.build_grid(8, 30);
    p.next_month(8, 30);
    EXPECT_EQ(p.shown_year(), 2026);
    EXPECT_EQ(p.shown_month(), 1);
    EXPECT_EQ(month_title(p.shown_year(), p.shown_month()), "January 2026");
    EXPECT_TRUE(cell(p, 9)->enabled);   // 9 January lies inside the window
    EXPECT_FALSE(cell(p, 10)->enabled);  // 10 January at 08:30 is past its end
    // The highlight belongs to a full date, so 20 January must not light up for a selection on 20
    // December.
    for (const DayCell& c : p.grid()) EXPECT_FALSE(c.selected);
    p.previous_month(8, 30);
    EXPECT_EQ(month_title(p.shown_year(), p.shown_month()), "December 2025");
    // Turning the pages leaves the selection alone, and it shows again once its month is back.
    EXPECT_TRUE(cell(p, 20)->selected);
}

TEST(SchedulePicker, NowNeverGoesBeforeTheOpening) {
    QDateTime now = kOpen;
    SchedulePicker p(fixed(&now), QDateTime(QDate(2025, 4, 20), QTime(9, 0)));
    now = kOpen.addSecs(-3600);  // the computer's clock was set back meanwhile
    EXPECT_EQ(p.now(), kOpen);
    now = kOpen.addSecs(2 * 3600);
    const QDateTime t = p.now();
    EXPECT_EQ(t, kOpen.addSecs(2 * 3600));
    // The picker started in April and this test makes no build_grid call, so now() itself has to
    // turn back to March and leave a grid with today highlighted.
    EXPECT_EQ(p.shown_month(), 3);
    EXPECT_TRUE(cell(p, 10)->selected);
}

TEST(ScheduleText, TimeFieldsAndStoredTimes) {
    struct Field { const char* text; int max; int value; };
    // Blanks around the number are ignored and a value above the maximum is cut to it, so "99"
    // with 23 gives 23. Empty, negative and unreadable text gives 0.
    const Field fields[] = {{"", 23, 0}, {" 7 ", 23, 7}, {"07", 59, 7}, {"99", 23, 23}, {"ab", 59, 0}, {"-3", 59, 0}};
    for (const auto& f : fields) EXPECT_EQ(read_time_field(f.text, f.max), f.value) << f.text;

    struct Stored { const char* text; std::optional<QDateTime> value; };
    // Both separators are read, missing seconds count as 0 and fractions are dropped, so 15.123
    // becomes 15. Text that is no time gives an empty optional instead of a default date.
    const Stored stored[] = {
        {"2024-05-01T10:30:15.123", QDateTime(QDate(2024, 5, 1), QTime(10, 30, 15))},
        {"2024-05-01 10:30", QDateTime(QDate(2024, 5, 1), QTime(10, 30))},
        {" 2024-05-01 10:30:05 ", QDateTime(QDate(2024, 5, 1), QTime(10, 30, 5))},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& s : stored) EXPECT_EQ(read_schedule_time(s.text), s.value) << s.text;
}
