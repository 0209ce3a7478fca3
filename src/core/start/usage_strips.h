#pragma once
// The two usage strips of the start window, without widgets: reading the
// server's answers, the countdown texts, the battery's geometry and colours and
// the mascot's pose. They only display; nothing is allowed or refused by them.

#include <QColor>
#include <QDateTime>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>

#include "accounts/accounts.h"
#include "base/record.h"

namespace qv::logic {

// ---- values -----------------------------------------------------------------

// A number (fraction cut off) or a text holding a whole number.
std::optional<long long> _to_int(const Record* v);
// Booleans, numbers (non-zero), and the usual yes/no words; other texts are true,
// absent is false.
bool _to_bool(const Record* v);
// "inf", "nolimit", "infinite", "unlimited", "∞", "no-limit" (trimmed, any case).
bool is_unlimited_word(const Record* v);

// ---- picture uploads -----------------------------------------------------------

// The usage record {quota, used, left, reset} of an eps_limits answer, or
// nothing when it carries no counts or a count is not a whole number.
std::optional<Record> eps_usage_record(const Record& answer);
// {is_unlimited, quota, used, left, pct, label}.
Record _norm_eps_payload(const Record& usage);

// What the picture-upload strip shows for one refresh.
inline constexpr const char* EPS_UNKNOWN = "\u2014";
struct EpsStripView {
    QString counts;                // "380 / 500 left", "Unlimited (∞)", or EPS_UNKNOWN
    double fraction = 0;           // the gauge's fill
    std::optional<double> pose;    // the mascot's fraction; nothing: the mascot stays as it is
    std::optional<QString> reset;  // the countdown line; nothing: the line keeps its text
};
// Without usage (no answer, an error, a refused sign-in) the strip says it does
// not know: a dash, an empty gauge, the mascot as it was. "0 left" would tell
// the seller the month's uploads are spent.
EpsStripView eps_strip_view(const std::optional<Record>& usage, const QDateTime& now);

// ---- AI credits ---------------------------------------------------------------

// The answer with its counts and the unlimited flag normalised; nothing when
// it is not an object.
std::optional<Record> _norm_ai_limits_payload(const Record& answer);

struct AiStripTexts {
    QString images;
    QString voice;
    QString total;
    std::optional<QString> reset;  // nothing: leave the label as it is
};
AiStripTexts ai_strip_texts(const Record& usage, const QDateTime& now);

// ---- requests -------------------------------------------------------------------

// The server the strips ask and its time-out: the one every other request goes
// to (settings, TAVR_SERVER_URL, .env), so the strips never count the uploads
// of another server.
ScConfig usage_server();
// "/api/web/<what>", or "/web/<what>" when the base already ends in /api.
std::string limits_path(const std::string& base_url, const std::string& what);
// GET of the picture-upload usage; nothing on any failure.
std::optional<Record> _fetch_eps_limits(const ScConfig& sc);
// GET of the AI-credit usage, normalised; nothing on any failure.
std::optional<Record> _fetch_ai_limits(const ScConfig& sc);

// ---- countdowns --------------------------------------------------------------

// The clock the strips read; tests put a fixed one in.
QDateTime usage_now();
void set_usage_clock(std::function<QDateTime()> clock);  // empty: the real clock

// An ISO 8601 date and time (a date alone is midnight); invalid when unreadable.
QDateTime parse_reset_time(const QString& text);
// "2d 0h 5m until reset", "45m until reset", or "" (none, past, unreadable).
QString reset_countdown_text(const QString& reset, const QDateTime& now);
// "reset over {d}d", "reset morgen", or "reset {text}" when unreadable.
QString ai_reset_text(const QString& reset_date, const QDateTime& now);

// ---- the battery ---------------------------------------------------------------

struct BatteryGeometry {
    int width = 0, height = 0;   // the size drawn at (at least 120 x 14)
    QRect body;                  // from (2, 2) to (W - 20, H - 2)
    QRect cap;                   // from (W - 19, 6) to (W - 11, 14)
    int inner_width = 0;         // W - 24
    int filled = 0;              // filled pixels of the inner width
    std::optional<QRect> fill;   // from (3, 3) to (3 + filled, H - 3)
    QColor fill_color;
    double fraction = 0;         // held to 0..1
};
inline const QColor BATTERY_OUTLINE{0x9f, 0xb3, 0xbb};
// Rectangles hold their corner points: right() and bottom() are the far corner.
BatteryGeometry battery_geometry(double fraction, int width, int height);
QString battery_counts_text(long long left, long long quota);

// "ok", "focus", "stress" or "flat" for the fraction of the quota left.
QString robot_pose(double fraction);

}  // namespace qv::logic
