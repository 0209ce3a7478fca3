// The publish schedule: which saved start still counts, what the bucket
// panel says about it, the rows' times, and the dialog's field rules.

#include <gtest/gtest.h>

#include "publish/schedule.h"
#include "support/fixtures.h"

namespace qv::publish {
namespace {

// The seller's clock stands at Monday 10 March 2025, 10:00:00.
const QDateTime kNow(QDate(2025, 3, 10), QTime(10, 0, 0));

// A null argument leaves its key out, which lets the cases tell a missing value from an empty
// string. The "schedule" map itself is present either way.
Record schedule_cfg(const Record& start, const Record& interval) {
    Record s = Record::object();
    if (!start.is_null()) s["start_datetime"] = start;
    if (!interval.is_null()) s["interval_minutes"] = interval;
    return Record{{"schedule", s}};
}

// The effective start keeps the saved text, only trimmed, while the caption reformats it:
// "2025-03-10T12:30" keeps its T in the result but is shown with a space. Start and interval are
// judged separately, so losing the start must not reset the interval.
TEST(PublishSchedule, EffectiveStartAndInterval) {
    struct Case {
        Record start, interval;
        const char* effective_start;
        int interval_out;
        const char* caption;
    };
    // Numbers and texts are read differently: the number 7.9 is cut to 7, while the text "5.5" is
    // no whole number and gives 0. The caption names the interval only when a start remains and
    // the interval is above 0, so a passed start with interval 10 reads just "Publish
    // immediately".
    const Case cases[] = {
        // ISO form with "T" and without seconds, in the future: shown without seconds.
        {"2025-03-10T12:30", 15, "2025-03-10T12:30", 15, "Starts 2025-03-10 12:30 · every 15 min"},
        {" 2025-03-11 08:05:09 ", 0, "2025-03-11 08:05:09", 0, "Starts 2025-03-11 08:05"},
        // A start that has passed, or is exactly now, is no schedule; the interval stays.
        {"2025-03-10 09:59:59", 10, "", 10, "Publish immediately"},
        {"2025-03-10 10:00:00", 10, "", 10, "Publish immediately"},
        {"next tuesday", 5, "", 5, "Publish immediately"},
        {"soon", 15, "", 15, "Publish immediately"},
        {"2025-03-11T08:05:09", 0, "2025-03-11T08:05:09", 0, "Starts 2025-03-11 08:05"},
        {"2025-03-10", 5, "", 5, "Publish immediately"},
        {"", 5, "", 5, "Publish immediately"},
        // Intervals: negative, fractional text, words and missing all read as 0.
        {"2025-03-12 09:00", -5, "2025-03-12 09:00", 0, "Starts 2025-03-12 09:00"},
        {"2025-03-12 09:00", "5.5", "2025-03-12 09:00", 0, "Starts 2025-03-12 09:00"},
        {"2025-03-12 09:00", "abc", "2025-03-12 09:00", 0, "Starts 2025-03-12 09:00"},
        {"2025-03-12 09:00", "x", "2025-03-12 09:00", 0, "Starts 2025-03-12 09:00"},
        {"2025-03-12 09:00", " 20 ", "2025-03-12 09:00", 20, "Starts 2025-03-12 09:00 · every 20 min"},
        {"2025-03-12 09:00", 30.0, "2025-03-12 09:00", 30, "Starts 2025-03-12 09:00 · every 30 min"},
        {"2025-03-12 09:00", 7.9, "2025-03-12 09:00", 7, "Starts 2025-03-12 09:00 · every 7 min"},
        {"2025-03-12 09:00", Record(), "2025-03-12 09:00", 0, "Starts 2025-03-12 09:00"},
    };
    for (const auto& c : cases) {
        // dump() prints null and numbers as well as strings, so every case can be named in a
        // failure, including the one without an interval.
        SCOPED_TRACE(c.start.dump() + " / " + c.interval.dump());
        const EffectiveSchedule s = _effective_schedule(schedule_cfg(c.start, c.interval), kNow);
        EXPECT_EQ(s.start, QString::fromUtf8(c.effective_start));
        EXPECT_EQ(s.interval, c.interval_out);
        EXPECT_EQ(_schedule_caption(s), QString::fromUtf8(c.caption));
        // The button depends on the start alone: an interval of 10 left over from a passed start
        // still offers to set a schedule, not to change one.
        EXPECT_EQ(schedule_button_text(s), s.start.isEmpty() ? QStringLiteral("Set a schedule…")
                                                             : QStringLiteral("Change schedule…"));
    }
    // No schedule map at all, or one that is not a map.
    EXPECT_EQ(_effective_schedule(Record::object(), kNow), (EffectiveSchedule{}));
    // A string in place of the map must give the default schedule rather than an error.
    EXPECT_EQ(_effective_schedule(Record{{"schedule", "soon"}}, kNow), (EffectiveSchedule{}));
}

// The record is edited in place and the return value tells whether it changed. An expired start
// becomes an empty string; its key is not removed.
TEST(PublishSchedule, DroppingAnExpiredStartKeepsTheIntervalAndTheRest) {
    Record cfg = Record{{"site", "NL"},
                        {"schedule", {{"start_datetime", "2025-03-09 18:00:00"}, {"interval_minutes", 7}, {"note", "x"}}}};
    ASSERT_TRUE(drop_expired_schedule(cfg, kNow));
    EXPECT_EQ(cfg["schedule"], (Record{{"start_datetime", ""}, {"interval_minutes", 7}, {"note", "x"}}));
    EXPECT_EQ(cfg["site"], "NL");

    // Nothing to drop: a future start, an empty one, none at all.
    for (const Record& start : {Record("2025-03-10 10:00:01"), Record(""), Record()}) {
        // The first start lies one second after kNow, which is enough to keep it. With the null
        // start, the comparison below also shows that no empty start key is added.
        Record keep = schedule_cfg(start, 7);
        const Record before = keep;
        EXPECT_FALSE(drop_expired_schedule(keep, kNow)) << start.dump();
        EXPECT_EQ(keep, before);
    }
    // An unreadable start counts as expired.
    Record unreadable = schedule_cfg("someday", 3);
    EXPECT_TRUE(drop_expired_schedule(unreadable, kNow));
    EXPECT_EQ(unreadable["schedule"]["start_datetime"], "");
}

// The function takes no record or path, so the temporary settings must be in place before it is
// called. The clock is passed in, which keeps 09:00 in the past whatever the real time is.
TEST(PublishSchedule, DroppingWorksOnTheSettingsFile) {
    test::TempSettings settings;
    settings.write_config(Record{{"site", "DE"}, {"schedule", {{"start_datetime", "2025-03-10 09:00"}, {"interval_minutes", 4}}}});
    const ScheduleClock clock = [] { return kNow; };
    bool saved = false;
    EXPECT_TRUE(_drop_expired_schedule(clock, &saved));
    EXPECT_TRUE(saved);
    const Record cfg = settings.read_config();
    EXPECT_EQ(cfg["schedule"], (Record{{"start_datetime", ""}, {"interval_minutes", 4}}));
    EXPECT_EQ(cfg["site"], "DE");
    // A second run finds nothing to do and writes nothing.
    EXPECT_FALSE(_drop_expired_schedule(clock, &saved));
    // The flag was still true from the first run, so this also proves that the call resets it when
    // nothing is written.
    EXPECT_FALSE(saved);
}

// A row's time is the start plus position times interval, with the seconds dropped from the
// result. No clock is passed, so whether the start has already passed must be decided before this
// call.
TEST(PublishSchedule, RowTimesCountEveryPositionOfTheBucket) {
    struct Case {
        EffectiveSchedule schedule;
        int position;
        const char* time;
    };
    // Position 2 at 15 minutes gives 10:00 + 30 = 10:30. From 10:00:45, position 1 lands on
    // 10:15:45 and is written as 10:15; from 23:50 it rolls over to 00:05 the next day. Interval 0
    // gives every position the start itself.
    const Case cases[] = {
        {{"2025-03-10 10:00", 15}, 0, "2025-03-10T10:00"},
        {{"2025-03-10 10:00", 15}, 2, "2025-03-10T10:30"},  // position 1 was skipped but counts
        {{"2025-03-10 10:00:45", 15}, 1, "2025-03-10T10:15"},
        {{"2025-03-10T23:50", 15}, 1, "2025-03-11T00:05"},
        {{"2025-03-10 10:00", 0}, 5, "2025-03-10T10:00"},
        {{"", 15}, 3, ""},  // no start: no time, not the current one
        {{"soon", 15}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schedule.start.toStdString() + " #" + std::to_string(c.position));
        EXPECT_EQ(row_schedule_time(c.schedule, c.position), QString::fromUtf8(c.time));
    }
}

// The dialog is stricter than the reading of saved settings: there -5 and "5.5" quietly become 0,
// here they give no value and a warning. An empty field is a valid 0.
TEST(PublishScheduleDialog, IntervalFieldIsAWholeNumberOfZeroOrMore) {
    struct Case {
        const char* typed;
        std::optional<int> minutes;
        const char* warning;
    };
    // 99999999999 is all digits but exceeds the 2147483647 that a 32-bit int can hold, so it gets
    // the not-a-number warning instead of a wrapped value.
    const Case cases[] = {
        {"", 0, ""},
        {"   ", 0, ""},
        {"15", 15, ""},
        {" 7 ", 7, ""},
        {"+3", 3, ""},
        {"0", 0, ""},
        {"-5", std::nullopt, INTERVAL_NEGATIVE},
        {"5.5", std::nullopt, INTERVAL_NOT_A_NUMBER},
        {"5,5", std::nullopt, INTERVAL_NOT_A_NUMBER},
        {"ten", std::nullopt, INTERVAL_NOT_A_NUMBER},
        {"99999999999", std::nullopt, INTERVAL_NOT_A_NUMBER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const IntervalField f = read_interval_field(QString::fromUtf8(c.typed));
        // Comparing the optional keeps a rejected entry (no value) apart from an accepted 0.
        EXPECT_EQ(f.minutes, c.minutes);
        EXPECT_EQ(f.warning, QString::fromUtf8(c.warning));
    }
}

TEST(PublishScheduleDialog, PickedTimesAndTheLabel) {
    struct Case {
        const char* from_picker;
        const char* stored;
    };
    // Every readable form is stored with a space and with seconds, so "2025-03-12T09:30" becomes
    // "2025-03-12 09:30:00".
    const Case cases[] = {
        {"2025-03-12 09:30:00", "2025-03-12 09:30:00"},
        {"2025-03-12 09:30", "2025-03-12 09:30:00"},
        {"2025-03-12T09:30:15", "2025-03-12 09:30:15"},
        {"2025-03-12T09:30", "2025-03-12 09:30:00"},
        {"  whenever  ", "whenever"},  // kept as it came, trimmed
    };
    for (const auto& c : cases) EXPECT_EQ(picked_start_from_picker(c.from_picker), QString::fromUtf8(c.stored)) << c.from_picker;

    EXPECT_EQ(picker_initial_time("2025-03-12 09:30", kNow), QDateTime(QDate(2025, 3, 12), QTime(9, 30)));
    EXPECT_EQ(picker_initial_time("2025-03-12 09:30:20", kNow), QDateTime(QDate(2025, 3, 12), QTime(9, 30, 20)));
    // Without a start the picker opens 1800 seconds after now, at 10:30:00 here. The form with "T"
    // below takes the same fallback, so the picker reads only the form with a space.
    EXPECT_EQ(picker_initial_time("", kNow), kNow.addSecs(1800));
    EXPECT_EQ(picker_initial_time("2025-03-12T09:30", kNow), kNow.addSecs(1800));

    EXPECT_EQ(start_label_text(""), "Publish immediately");
    // A passed start is still shown as picked: the dialog does not judge it.
    EXPECT_EQ(start_label_text("2020-01-01 08:00:00"), "Online on:  2020-01-01 08:00:00");
}

// Saving merges into the existing map: the interval goes from 9 to 12, while "kept" and "site"
// survive. The empty start is written out although the key was absent before, the same form that
// dropping an expired start leaves. The whole file is compared, so a stray or lost key would fail.
TEST(PublishScheduleDialog, SavingWritesOnlyTheTwoKeys) {
    test::TempSettings settings;
    settings.write_config(Record{{"schedule", {{"interval_minutes", 9}, {"kept", true}}}, {"site", "BE"}});
    ASSERT_TRUE(save_schedule("", 12));
    EXPECT_EQ(settings.read_config(),
              (Record{{"schedule", {{"interval_minutes", 12}, {"kept", true}, {"start_datetime", ""}}}, {"site", "BE"}}));
}

}  // namespace
}  // namespace qv::publish
