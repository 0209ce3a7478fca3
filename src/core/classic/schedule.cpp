/*
 * Reads and formats schedule times and keeps the state of a month-grid date picker. The picker
 * fixes its window once, from the clock's time at construction to SCHEDULE_WINDOW_DAYS later, and
 * both the day cells and the final result are held to it. The grid must be built before a click
 * can select anything, because clicks look up the cells it left.
 */
#include "classic/schedule.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

namespace qv::logic {

ScheduleClock system_schedule_clock() {
    return [] { return QDateTime::currentDateTime(); };
}

QString format_schedule(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

std::optional<QDateTime> read_schedule_time(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    QString iso = t;
    iso.replace(QLatin1Char('T'), QLatin1Char(' '));
    const int dot = iso.indexOf(QLatin1Char('.'));
    if (dot >= 0) iso.truncate(dot);
    iso = iso.trimmed();
    // A date alone counts as its midnight.
    if (iso.size() == 10) {
        const QDate date_only = QDate::fromString(iso, Qt::ISODate);
        if (date_only.isValid()) return QDateTime(date_only, QTime(0, 0));
    }
    // A text with a UTC offset is converted to local time; one without is already local. The
    // replace changes iso itself, so the fallback formats below start again from t.
    QDateTime dt = QDateTime::fromString(iso.replace(QLatin1Char(' '), QLatin1Char('T')), Qt::ISODate);
    if (dt.isValid()) return dt.toLocalTime();
    for (const char* fmt : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm"}) {
        dt = QDateTime::fromString(t, QString::fromLatin1(fmt));
        if (dt.isValid()) return dt;
    }
    return std::nullopt;
}

// Stricter than read_schedule_time: "2025-03-01T08:30" is read, but a date alone or a time with an
// offset gives nothing.
std::optional<QDateTime> _parse_schedule_start(const QString& text) {
    QString t = text.trimmed();
    t.replace(u'T', u' ');
    if (t.isEmpty()) return std::nullopt;
    for (const char* fmt : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm"}) {
        const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(fmt));
        if (dt.isValid()) return dt;
    }
    return std::nullopt;
}

int read_time_field(const QString& text, int max) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return 0;
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,6}")));
    // Six digits at most keep toInt from overflowing. "-5" and "7a" give 0, while "75" with max 59
    // gives 59.
    if (!digits.match(t).hasMatch()) return 0;
    return std::clamp(t.toInt(), 0, max);
}

QString month_title(int year, int month) {
    return QLocale::c().monthName(month, QLocale::LongFormat) + QLatin1Char(' ') +
           QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
}

void shift_month(int& year, int& month, int delta) {
    // Counts months from zero so that years roll over: December 2024 plus one is 24300, which
    // gives 2025 and month 1.
    int index = year * 12 + (month - 1) + delta;
    year = index / 12;
    month = index % 12 + 1;
}

namespace {

QDateTime at_time(const QDate& day, int hour, int minute) {
    return QDateTime(day, QTime(std::clamp(hour, 0, 23), std::clamp(minute, 0, 59), 0));
}

}  // namespace

SchedulePicker::SchedulePicker(const ScheduleClock& clock, const std::optional<QDateTime>& initial)
    : m_clock(clock ? clock : system_schedule_clock()) {
    m_opening = m_clock();
    m_end = m_opening.addDays(SCHEDULE_WINDOW_DAYS);
    m_selection = (initial && initial->isValid()) ? *initial : m_opening;
    m_year = m_selection.date().year();
    m_month = m_selection.date().month();
}

// The time matters as well as the day: if the picker opened at 14:30, today is disabled for 14:00
// but enabled for 15:00.
bool SchedulePicker::day_enabled(const QDate& day, int hour, int minute) const {
    const QDateTime candidate = at_time(day, hour, minute);
    return m_opening <= candidate && candidate <= m_end;
}

const QVector<DayCell>& SchedulePicker::build_grid(int hour, int minute) {
    m_cells.clear();
    const QDate first(m_year, m_month, 1);
    const int lead = first.dayOfWeek() - 1;  // Monday first
    for (int d = 1; d <= first.daysInMonth(); ++d) {
        DayCell c;
        c.day = d;
        // When the 1st is a Wednesday, lead is 2: day 1 lands in column 2 of row 0, and day 6 in
        // column 0 of row 1.
        c.column = (lead + d - 1) % 7;
        c.row = (lead + d - 1) / 7;
        c.enabled = day_enabled(QDate(m_year, m_month, d), hour, minute);
        m_cells.push_back(c);
    }
    apply_highlight();
    return m_cells;
}

void SchedulePicker::apply_highlight() {
    const QDate sel = m_selection.date();
    const bool same_month = sel.year() == m_year && sel.month() == m_month;
    // A disabled day is not highlighted, even while it is still the stored selection.
    for (DayCell& c : m_cells) c.selected = same_month && c.enabled && c.day == sel.day();
}

void SchedulePicker::click_day(int day, int hour, int minute) {
    auto it = std::find_if(m_cells.begin(), m_cells.end(), [day](const DayCell& c) { return c.day == day; });
    // The flag dates from the last build_grid, so it reflects the hour and minute given then.
    if (it == m_cells.end() || !it->enabled) return;
    m_selection = at_time(QDate(m_year, m_month, day), hour, minute);
    apply_highlight();
}

void SchedulePicker::previous_month(int hour, int minute) {
    // Paging moves only the shown month; the selection stays where it was.
    shift_month(m_year, m_month, -1);
    build_grid(hour, minute);
}

void SchedulePicker::next_month(int hour, int minute) {
    shift_month(m_year, m_month, +1);
    build_grid(hour, minute);
}

QDateTime SchedulePicker::now() {
    QDateTime t = m_clock();
    // Guards against a clock set back since opening, which would put the selection before the
    // window.
    if (t < m_opening) t = m_opening;
    m_selection = t;
    m_year = t.date().year();
    m_month = t.date().month();
    build_grid(t.time().hour(), t.time().minute());
    return t;
}

QString SchedulePicker::ok(int hour, int minute) const {
    QDateTime v = at_time(m_selection.date(), hour, minute);
    // A time outside the window moves to the nearer end instead of being refused.
    if (v < m_opening) v = m_opening;
    if (v > m_end) v = m_end;
    return format_schedule(v);
}

}  // namespace qv::logic
