#pragma once
// The publish schedule under the settings key `schedule`: a local start time
// ("%Y-%m-%d %H:%M:%S", "" for publishing at once) and the minutes between
// listings. A start that has passed is no schedule at all, so no listing is
// ever stamped with a time in the past.

#include <QDateTime>
#include <QString>
#include <optional>

#include "base/record.h"

namespace qv::manager {

// "T" read as a blank, then "%Y-%m-%d %H:%M:%S" or "%Y-%m-%d %H:%M"; nothing otherwise.
std::optional<QDateTime> _parse_schedule_start(const QString& text);

struct EffectiveSchedule {
    QString start;     // as stored, trimmed; "" when none is in effect
    long interval = 0; // minutes, never below 0
    bool operator==(const EffectiveSchedule&) const = default;
};
// The start counts only when it reads as a time later than `now`.
EffectiveSchedule _effective_schedule(const Record& cfg, const QDateTime& now);

// "Publish immediately", or "Starts 2026-05-01 09:30" and " · every 15 min".
QString _schedule_caption(const EffectiveSchedule& s);
// The schedule button: "Change schedule…" while a start is in effect, else "Set a schedule…".
QString schedule_button_text(const EffectiveSchedule& s);

// Empties a saved start that is no longer in effect (the interval stays);
// true when cfg changed and must be saved.
bool drop_expired_schedule(Record& cfg, const QDateTime& now);

}  // namespace qv::manager
