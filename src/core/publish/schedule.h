#pragma once
// The publish schedule under the settings key `schedule`: a local start
// ("%Y-%m-%d %H:%M:%S", "" for publishing at once) and the minutes between
// consecutive listings. A start that has passed is no schedule at all, so no
// listing is ever stamped with a time in the past.
//
// The clock is the schedule picker's (classic/schedule.h): tests hand in a
// fixed one.

#include <QDateTime>
#include <QString>
#include <optional>

#include "base/record.h"
#include "classic/schedule.h"
#include "manager/settings_snapshot.h"

namespace qv::publish {

using logic::ScheduleClock;
using logic::_parse_schedule_start;

// A stored interval as a whole number of minutes, never below 0: a number
// by its whole part, a text only when it is a whole number; anything else
// (blank, "5.5", words) gives 0.
int read_interval_minutes(const Record* value);

struct EffectiveSchedule {
    QString start;     // as stored, trimmed; "" when no start is in effect
    int interval = 0;  // minutes, never below 0
    bool operator==(const EffectiveSchedule&) const = default;
};

// The schedule in force at `now`: the start counts only when it reads as a
// time later than now.
EffectiveSchedule _effective_schedule(const Record& cfg, const QDateTime& now);

// "Publish immediately", or "Starts 2026-05-01 09:30" with " · every 15 min"
// when the interval is above 0.
QString _schedule_caption(const EffectiveSchedule& s);
// "Change schedule…" while a start is in effect, else "Set a schedule…".
QString schedule_button_text(const EffectiveSchedule& s);

// Empties a saved start that is not in effect at `now`, keeping the interval
// and every other key of the map; true when cfg changed.
bool drop_expired_schedule(Record& cfg, const QDateTime& now);

// The same on the settings file, in one read-modify-write; true when a start
// was cleared. `saved` (optional) receives whether the file was written.
bool _drop_expired_schedule(const ScheduleClock& clock = {}, bool* saved = nullptr);

// The `schedule_time` of the listing at bucket position `position` (skipped
// items count): start + position × interval minutes as "%Y-%m-%dT%H:%M" in
// local time; "" without a start that reads as a time.
QString row_schedule_time(const EffectiveSchedule& s, int position);
// The same from a start read once for a whole pass.
QString row_schedule_time(const std::optional<QDateTime>& start, int interval, int position);

// ---- the "Publish scheduler" dialog's rules ---------------------------------

// What the dialog shows beside "Schedule listing:".
QString start_label_text(const QString& picked_start);

// The picker's starting time: the picked start when it reads
// ("%Y-%m-%d %H:%M:%S" or "%Y-%m-%d %H:%M"), else now + 30 minutes.
QDateTime picker_initial_time(const QString& picked_start, const QDateTime& now);

// A time the picker handed back, stored as "%Y-%m-%d %H:%M:%S" when it reads
// in one of the four forms (blank or "T" between date and time, with or
// without seconds); otherwise kept trimmed as it came.
QString picked_start_from_picker(const QString& text);

// The interval field on "Continue": blank counts as 0; a text that is not a
// whole number and a negative one are refused with the dialog's warning.
struct IntervalField {
    std::optional<int> minutes;
    QString warning;  // "" when accepted
};
IntervalField read_interval_field(const QString& text);

// The dialog's texts.
inline constexpr const char* SCHEDULER_TITLE = "Publish scheduler";
inline constexpr const char* SCHEDULER_WARNING_TITLE = "Scheduler";
inline constexpr const char* INTERVAL_NOT_A_NUMBER = "Interval must be a number.";
inline constexpr const char* INTERVAL_NEGATIVE = "Interval cannot be negative.";

// Writes start and interval into a copy of the stored `schedule` map (its
// other keys stay) in one read-modify-write through `write` (the manager's
// writer); false when the file could not be written.
bool save_schedule(const QString& start, int interval, const manager::SettingsWriter& write = {});

}  // namespace qv::publish
