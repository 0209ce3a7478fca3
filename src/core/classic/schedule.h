#pragma once
// When listings go online: the schedule picker's rules without its widgets.
// A start time lies between the moment the picker opened and 21 days later,
// both ends included; the picker hands it back as local time text.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <functional>
#include <optional>

namespace qv::logic {

// The local clock; tests hand in a fixed one.
using ScheduleClock = std::function<QDateTime()>;
ScheduleClock system_schedule_clock();

inline constexpr int SCHEDULE_WINDOW_DAYS = 21;

// "%Y-%m-%d %H:%M:%S", local time, no zone.
QString format_schedule(const QDateTime& t);

// A stored time as the schedule reader takes it: ISO 8601 (a "T" may stand for
// the blank, fractions of a second are dropped), else "%Y-%m-%d %H:%M:%S" or
// "%Y-%m-%d %H:%M". Nothing when the text is none of these.
std::optional<QDateTime> read_schedule_time(const QString& text);

// The stored publish start (`schedule.start_datetime`), local time: trimmed,
// every "T" read as a blank, then "%Y-%m-%d %H:%M:%S" or "%Y-%m-%d %H:%M".
// Nothing when blank or in any other form. The classic batch and the listings
// manager both stamp their rows from it.
std::optional<QDateTime> _parse_schedule_start(const QString& text);

// An hour or minute field as typed: empty gives 0, a whole number is clamped
// into 0..max, anything else gives 0.
int read_time_field(const QString& text, int max);

// "January 2025".
QString month_title(int year, int month);
// One month back (-1) or forward (+1), across year ends.
void shift_month(int& year, int& month, int delta);

struct DayCell {
    int day = 0;       // 1..31
    int column = 0;    // 0 = Monday .. 6 = Sunday
    int row = 0;       // week row of the month grid
    bool enabled = false;
    bool selected = false;
};

// The picker's state: the opening moment, the window end, the selection and
// the month shown.
class SchedulePicker {
public:
    SchedulePicker(const ScheduleClock& clock, const std::optional<QDateTime>& initial);

    QDateTime opening() const { return m_opening; }
    QDateTime window_end() const { return m_end; }
    QDateTime selection() const { return m_selection; }
    int shown_year() const { return m_year; }
    int shown_month() const { return m_month; }

    // Builds the day grid of the shown month for the time now in the fields;
    // which days are enabled stays as computed here until the next build.
    const QVector<DayCell>& build_grid(int hour, int minute);
    const QVector<DayCell>& grid() const { return m_cells; }

    bool day_enabled(const QDate& day, int hour, int minute) const;

    // A day click: the selection becomes that day of the shown month at the
    // time in the fields (seconds 0). Disabled days are ignored.
    void click_day(int day, int hour, int minute);
    // Month arrows; the grid is rebuilt with the fields' time.
    void previous_month(int hour, int minute);
    void next_month(int hour, int minute);
    // "Now": the current time, never before the opening moment; the caller
    // puts its hour and minute into the fields. The grid is rebuilt.
    QDateTime now();
    // "OK": the selection's date at the fields' time, clamped into the window.
    QString ok(int hour, int minute) const;

private:
    void apply_highlight();

    ScheduleClock m_clock;
    QDateTime m_opening;
    QDateTime m_end;
    QDateTime m_selection;
    int m_year = 0;
    int m_month = 0;
    QVector<DayCell> m_cells;
};

}  // namespace qv::logic
