/*
 * Turns the stored schedule into the one in force and derives from it the caption, the button text
 * and the time of each listing. Reading is forgiving: values that make no sense become no start or
 * an interval of 0. The dialog's half works the other way, turning picked or typed text into
 * values, with a warning for a bad interval, which save_schedule then writes under the same two
 * keys. Expired starts are emptied in the settings by applying the same test that decides what is
 * in force.
 */
#include "publish/schedule.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

#include "settings/config.h"

namespace qv::publish {

namespace {

const char* const kStartKey = "start_datetime";
const char* const kIntervalKey = "interval_minutes";

// A whole number as the seller or the settings file writes it: an optional
// sign and digits, blanks around; nothing for anything else or beyond int.
std::optional<long long> whole_number_text(const QString& text) {
    // Anchored, so the whole text has to match: "15 min" and "5.5" are refused, not read as 15 and
    // 5.
    static const QRegularExpression whole(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    const QString t = text.trimmed();
    if (!whole.match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    const long long n = t.toLongLong(&ok);
    if (!ok || n > std::numeric_limits<int>::max() || n < std::numeric_limits<int>::min()) return std::nullopt;
    return n;
}

// The first format that fits wins. A format has to fit the whole text, so "2026-05-01 09:30" fails
// the one with seconds and is read by the next, with seconds 0.
std::optional<QDateTime> read_in_formats(const QString& text, std::initializer_list<const char*> formats) {
    for (const char* format : formats) {
        const QDateTime dt = QDateTime::fromString(text, QString::fromLatin1(format));
        if (dt.isValid()) return dt;
    }
    return std::nullopt;
}

}  // namespace

int read_interval_minutes(const Record* value) {
    if (!value) return 0;
    std::optional<long long> n;
    if (value->is_number_integer()) {
        n = whole_part(*value);
    } else if (value->is_number_float()) {
        // A number stored by hand (15.0, 7.9) counts by its whole part.
        const double d = value->get<double>();
        // Range and finiteness are checked before the cast, because casting a double that does not
        // fit is undefined behaviour. A fraction beyond int leaves `n` empty and so gives 0.
        if (std::isfinite(d) && std::fabs(d) <= std::numeric_limits<int>::max()) n = static_cast<long long>(std::trunc(d));
    } else if (value->is_string()) {
        n = whole_number_text(QString::fromStdString(value->get<std::string>()));
    }
    if (!n || *n < 0) return 0;
    // The cap matters for stored integers only; text and fractions beyond int have been dropped by
    // now.
    return static_cast<int>(std::min<long long>(*n, std::numeric_limits<int>::max()));
}

EffectiveSchedule _effective_schedule(const Record& cfg, const QDateTime& now) {
    const Record schedule = object_at(cfg, "schedule");
    EffectiveSchedule s;
    s.start = trimmed_text_at(schedule, kStartKey);
    s.interval = read_interval_minutes(find(schedule, kIntervalKey));
    if (!s.start.isEmpty()) {
        const std::optional<QDateTime> at = _parse_schedule_start(s.start);
        // A start equal to `now` already counts as passed. The interval is kept even when the
        // start is cleared.
        if (!at || *at <= now) s.start.clear();
    }
    return s;
}

QString _schedule_caption(const EffectiveSchedule& s) {
    if (s.start.isEmpty()) return QStringLiteral("Publish immediately");
    const std::optional<QDateTime> at = _parse_schedule_start(s.start);
    // The raw text is shown only for a schedule that did not come from _effective_schedule, which
    // clears a start it cannot read.
    QString text = QStringLiteral("Starts ") + (at ? at->toString(QStringLiteral("yyyy-MM-dd HH:mm")) : s.start);
    if (s.interval > 0) text += QStringLiteral(" · every %1 min").arg(s.interval);
    return text;
}

QString schedule_button_text(const EffectiveSchedule& s) {
    return s.start.isEmpty() ? QStringLiteral("Set a schedule…") : QStringLiteral("Change schedule…");
}

bool drop_expired_schedule(Record& cfg, const QDateTime& now) {
    if (!cfg.is_object()) return false;
    const Record schedule = object_at(cfg, "schedule");
    if (trimmed_text_at(schedule, kStartKey).isEmpty()) return false;
    // Still in force, so nothing to clear. A start that cannot be read is not in force either and
    // gets emptied like a passed one.
    if (!_effective_schedule(cfg, now).start.isEmpty()) return false;
    Record kept = schedule;
    kept[kStartKey] = "";
    cfg["schedule"] = kept;
    return true;
}

bool _drop_expired_schedule(const ScheduleClock& clock, bool* saved) {
    const ScheduleClock now = clock ? clock : logic::system_schedule_clock();
    bool cleared = false;
    // The clock is asked inside the update, so the start is judged by the time at which the
    // settings are being changed.
    const bool ok = settings::update([&](Record& cfg) { cleared = drop_expired_schedule(cfg, now()); });
    // Also false when there was nothing to clear, while the return value stays true if a start was
    // cleared but the write failed.
    if (saved) *saved = cleared && ok;
    return cleared;
}

QString row_schedule_time(const EffectiveSchedule& s, int position) {
    return row_schedule_time(_parse_schedule_start(s.start), s.interval, position);
}

QString row_schedule_time(const std::optional<QDateTime>& start, int interval, int position) {
    if (!start) return {};
    // Widened to 64 bits before multiplying, so a large interval times a late position does not
    // overflow int. Position 3 at 15 minutes is 45 minutes, so a 09:30 start gives 10:15; with
    // interval 0 every listing gets the start itself.
    const qint64 minutes = static_cast<qint64>(std::max(0, position)) * std::max(0, interval);
    return start->addSecs(minutes * 60).toString(QStringLiteral("yyyy-MM-ddTHH:mm"));
}

// ---- the dialog's rules -----------------------------------------------------

QString start_label_text(const QString& picked_start) {
    const QString t = picked_start.trimmed();
    return t.isEmpty() ? QStringLiteral("Publish immediately") : QStringLiteral("Online on:  ") + t;
}

QDateTime picker_initial_time(const QString& picked_start, const QDateTime& now) {
    // A start that has passed is still offered as it was picked; only one that does not read falls
    // through to the default.
    if (auto at = read_in_formats(picked_start.trimmed(), {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm"})) return *at;
    return now.addSecs(30 * 60);
}

QString picked_start_from_picker(const QString& text) {
    const QString t = text.trimmed();
    if (auto at = read_in_formats(t, {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-ddTHH:mm:ss",
                                      "yyyy-MM-ddTHH:mm"}))
        return logic::format_schedule(*at);
    return t;
}

IntervalField read_interval_field(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return {0, {}};
    const std::optional<long long> n = whole_number_text(t);
    // A number beyond int ends here as well, with the same warning. Unlike read_interval_minutes,
    // which quietly turns bad text into 0, the dialog has the seller correct it.
    if (!n) return {std::nullopt, QString::fromUtf8(INTERVAL_NOT_A_NUMBER)};
    if (*n < 0) return {std::nullopt, QString::fromUtf8(INTERVAL_NEGATIVE)};
    return {static_cast<int>(std::min<long long>(*n, std::numeric_limits<int>::max())), {}};
}

bool save_schedule(const QString& start, int interval, const manager::SettingsWriter& write) {
    return manager::write_with(write, [&](Record& cfg) {
        // Works on a copy and puts it back whole, so keys other than these two survive. The start
        // is written as given, without a check; _effective_schedule judges it when it is read.
        Record schedule = object_at(cfg, "schedule");
        schedule[kStartKey] = start.toStdString();
        schedule[kIntervalKey] = std::max(0, interval);
        cfg["schedule"] = schedule;
    });
}

}  // namespace qv::publish
