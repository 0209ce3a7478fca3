/*
 * Decides whether a saved start time still counts, and derives from that the texts shown for it
 * and the cleanup of the settings. Parsing and the comparison with now are done in one place, so
 * the button text and the cleanup agree on what is in effect. Only the cleanup changes the
 * settings.
 */
#include "manager/schedule_rules.h"

#include <cmath>

namespace qv::manager {

namespace {

// Zero stands for no usable number: a missing, unreadable, fractional or negative value ends
// there, so 15 gives 15 while 15.5 and -5 give 0.
long whole_minutes(const Record* v) {
    if (!v) return 0;
    std::optional<double> n = to_number(*v);
    if (!n || !std::isfinite(*n) || *n != std::floor(*n)) return 0;
    return *n < 0 ? 0 : static_cast<long>(*n);
}

}  // namespace

std::optional<QDateTime> _parse_schedule_start(const QString& text) {
    QString t = text.trimmed();
    t.replace(u'T', u' ');
    if (t.isEmpty()) return std::nullopt;
    for (const char* format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm"}) {
        const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(format));
        if (dt.isValid()) return dt;
    }
    return std::nullopt;
}

EffectiveSchedule _effective_schedule(const Record& cfg, const QDateTime& now) {
    const Record schedule = object_at(cfg, "schedule");
    EffectiveSchedule s;
    s.start = trimmed_text_at(schedule, "start_datetime");
    s.interval = whole_minutes(find(schedule, "interval_minutes"));
    if (!s.start.isEmpty()) {
        const auto at = _parse_schedule_start(s.start);
        // A start equal to now counts as passed; the interval read above is kept.
        if (!at || *at <= now) s.start.clear();
    }
    return s;
}

QString _schedule_caption(const EffectiveSchedule& s) {
    if (s.start.isEmpty()) return QStringLiteral("Publish immediately");
    const auto at = _parse_schedule_start(s.start);
    QString text = QStringLiteral("Starts ") + (at ? at->toString(QStringLiteral("yyyy-MM-dd HH:mm")) : s.start);
    if (s.interval > 0) text += QStringLiteral(" · every %1 min").arg(s.interval);
    return text;
}

QString schedule_button_text(const EffectiveSchedule& s) {
    return s.start.isEmpty() ? QStringLiteral("Set a schedule…") : QStringLiteral("Change schedule…");
}

bool drop_expired_schedule(Record& cfg, const QDateTime& now) {
    const Record schedule = object_at(cfg, "schedule");
    if (trimmed_text_at(schedule, "start_datetime").isEmpty()) return false;
    // Text that does not parse is emptied too, not just a past time.
    if (!_effective_schedule(cfg, now).start.isEmpty()) return false;
    Record kept = schedule;
    kept["start_datetime"] = "";
    cfg["schedule"] = kept;
    return true;
}

}  // namespace qv::manager
