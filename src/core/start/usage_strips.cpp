/*
 * Fetches the picture-upload and AI usage from the server and turns it into the texts, fractions
 * and shapes of the usage strips. An answer passes through get_object and then a normaliser,
 * because its counts may be numbers or text and its keys may have several spellings; a failure on
 * the way ends as nullopt instead of an exception. The view functions take the normalised record
 * and the present time as arguments. The only shared state is the replaceable clock behind
 * usage_now, guarded by a mutex.
 */
#include "start/usage_strips.h"

#include <QRegularExpression>
#include <QUrl>
#include <cmath>
#include <mutex>

#include "server/server_client.h"

namespace qv::logic {

namespace {

constexpr double kUnlimitedFrom = 1e9;

// The first value that is present and not 0, false or empty; else whatever the
// last key holds (which may be nothing).
const Record* pick(const Record& r, std::initializer_list<const char*> keys) {
    // With "eps_quota" 0 and "quota" 500 the result is the 500, because a zero does not end the
    // search.
    const Record* last = nullptr;
    for (const char* k : keys) {
        last = find(r, k);
        if (last && is_truthy(last)) return last;
    }
    if (last && last->is_null()) return nullptr;
    return last;
}
// The result points into `r`, so a temporary is refused at compile time; its pointer would dangle
// after the call.
const Record* pick(const Record&& r, std::initializer_list<const char*> keys) = delete;

bool absent(const Record* v) { return !v || v->is_null(); }

std::mutex& clock_mutex() {
    static std::mutex m;
    return m;
}
// Callers must hold clock_mutex while they use the returned reference. Being a local static, the
// function object exists from its first use, whatever the order in which other statics are set up.
std::function<QDateTime()>& clock_fn() {
    static std::function<QDateTime()> f;
    return f;
}

// What is left of a quota, never below 0. Counts so far apart that the
// difference overflows: a negative use leaves the quota, a huge one nothing.
long long left_over(long long quota, long long used) {
    long long left = 0;
    if (__builtin_sub_overflow(quota, used, &left)) return used < 0 ? quota : 0;
    return std::max(0LL, left);
}

}  // namespace

// ---- values -----------------------------------------------------------------

std::optional<long long> _to_int(const Record* v) {
    // Booleans are turned down so that true is not read as a count of 1.
    if (!v || v->is_null() || v->is_boolean()) return std::nullopt;
    if (v->is_number()) return whole_part(*v);
    if (v->is_string()) {
        // The pattern must match the whole text, so " 42 " gives 42 while "12.5", "1e3" and an
        // empty text give nothing.
        static const QRegularExpression whole(QRegularExpression::anchoredPattern(R"(\s*[+-]?[0-9]+\s*)"));
        const QString t = QString::fromStdString(v->get<std::string>());
        if (!whole.match(t).hasMatch()) return std::nullopt;
        bool ok = false;
        const long long n = t.trimmed().toLongLong(&ok);
        // Digits beyond the 64-bit range match the pattern but fail here, and end as nullopt
        // instead of a wrong number.
        if (ok) return n;
    }
    return std::nullopt;
}

bool _to_bool(const Record* v) {
    if (!v || v->is_null()) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0;
    if (v->is_string()) {
        const QString t = QString::fromStdString(v->get<std::string>()).trimmed().toLower();
        static const QStringList yes = {"1", "y", "on", "yes", "true"};
        static const QStringList no = {"", "0", "n", "no", "off", "false"};
        if (yes.contains(t)) return true;
        if (no.contains(t)) return false;
        // A word in neither list counts as true, so "active" switches the flag on.
        return true;
    }
    // What remains is a list or an object, which counts as true even when empty.
    return true;
}

bool is_unlimited_word(const Record* v) {
    if (!v || v->is_null()) return false;
    static const QStringList words = {"inf", "nolimit", "infinite", "unlimited", QString::fromUtf8("\u221e"),
                                      "no-limit"};
    // Trimming and lower-casing let " Unlimited " match.
    return words.contains(to_text(*v).trimmed().toLower());
}

// ---- picture uploads -----------------------------------------------------------

std::optional<Record> eps_usage_record(const Record& answer) {
    if (!answer.is_object()) return std::nullopt;
    // Tells an absent count, which is allowed, from one that is present but not a whole number.
    // One such value, say "abc" for the uploads left, rejects the whole record rather than showing
    // it half right.
    bool bad = false;
    auto whole = [&bad](const Record* v) -> std::optional<long long> {
        if (absent(v)) return std::nullopt;
        auto n = _to_int(v);
        if (!n) bad = true;
        return n;
    };
    auto quota = whole(pick(answer, {"eps_quota", "quota"}));
    auto used = whole(pick(answer, {"eps_used", "used"}));
    auto left = whole(pick(answer, {"eps_left", "left"}));
    if (bad) return std::nullopt;
    // Only fills a gap, so a count of uploads left sent by the server wins. A quota of 1000 with
    // 250 used gives 750; with 1100 used it gives 0.
    if (!left && quota && used) left = left_over(*quota, *used);
    if (!quota && !used && !left) return std::nullopt;

    const Record* reset = pick(answer, {"resets_at", "reset"});
    Record rec = Record::object();
    long long total = 0;
    // The sum stands in for a quota that is missing or 0: 40 used and 60 left give 100. A sum that
    // overflows rejects the record, even when a quota was sent.
    if (__builtin_add_overflow(used.value_or(0), left.value_or(0), &total)) return std::nullopt;
    rec["quota"] = (quota && *quota != 0) ? *quota : total;
    rec["used"] = used.value_or(0);
    rec["left"] = left.value_or(0);
    // Stored as text even when absent, because eps_strip_view reads this field as a string.
    rec["reset"] = absent(reset) ? std::string() : to_std_text(*reset);
    return rec;
}

Record _norm_eps_payload(const Record& usage) {
    const Record* q = pick(usage, {"quota", "eps_daily_limit", "limit", "eps_quota"});
    const Record* u = pick(usage, {"used", "eps_used_today", "used_today", "eps_used"});
    const Record* l = pick(usage, {"left", "eps_remaining_today", "remaining", "eps_left"});
    const long long used = _to_int(u).value_or(0);

    // No quota at all means unlimited. This also makes it certain that q can be dereferenced
    // below.
    bool unlimited = absent(q) || is_unlimited_word(q);
    if (!unlimited && q->is_number()) {
        const double d = q->get<double>();
        // As numbers, 0, -1 and anything from 1e9 up also stand for no limit.
        unlimited = d == 0 || d == -1 || d >= kUnlimitedFrom;
    }
    Record out = Record::object();
    if (unlimited) {
        out["is_unlimited"] = true;
        out["quota"] = nullptr;
        out["used"] = used;
        out["left"] = nullptr;
        // A full fraction, so an unlimited account is drawn as a full battery; quota and left stay
        // null because there is no count to show.
        out["pct"] = 1.0;
        out["label"] = "Unlimited (\u221e)";
        return out;
    }
    const long long quota = _to_int(q).value_or(0);
    auto left = _to_int(l);
    if (!left) left = left_over(quota, used);
    // 750 left of 1000 gives 0.75, and 1200 left of 1000 is held at 1.0. A quota of 0 or less
    // skips the division and counts as full.
    const double pct = quota <= 0 ? 1.0 : std::clamp(static_cast<double>(*left) / static_cast<double>(quota), 0.0, 1.0);
    out["is_unlimited"] = false;
    out["quota"] = quota;
    out["used"] = used;
    out["left"] = *left;
    out["pct"] = pct;
    out["label"] = QString("%1/%2 left").arg(QString::number(*left), QString::number(quota)).toStdString();
    return out;
}

EpsStripView eps_strip_view(const std::optional<Record>& usage, const QDateTime& now) {
    EpsStripView v;
    // Without a record only the counts text is set; the other fields keep the defaults of
    // EpsStripView.
    if (!usage) {
        v.counts = QString::fromUtf8(EPS_UNKNOWN);
        return v;
    }
    const Record n = _norm_eps_payload(*usage);
    const bool unlimited = n.value("is_unlimited", false);
    v.fraction = n.value("pct", 0.0);
    v.counts = unlimited ? QString::fromStdString(n.value("label", std::string()))
                         : battery_counts_text(n["left"].is_number() ? n["left"].get<long long>() : 0,
                                               n["quota"].is_number() ? n["quota"].get<long long>() : 0);
    v.pose = unlimited ? 1.0 : v.fraction;
    // Taken from the incoming record, since the normalised one carries no reset time.
    v.reset = reset_countdown_text(QString::fromStdString(usage->value("reset", std::string())), now);
    return v;
}

// ---- AI credits ---------------------------------------------------------------

std::optional<Record> _norm_ai_limits_payload(const Record& answer) {
    if (!answer.is_object()) return std::nullopt;
    // Starts from a full copy so that fields not handled here, such as the reset_date that
    // ai_strip_texts reads, pass through. The pointers below refer to `answer`, so writing to the
    // copy does not disturb them.
    Record out = answer;
    const Record* quota_v = find(answer, "quota");
    const Record* left_v = find(answer, "left");
    const auto quota = _to_int(quota_v);
    const auto left = _to_int(left_v);
    const long long total = _to_int(find(answer, "total_used")).value_or(0);
    out["total_used"] = total;
    out["images_used"] = _to_int(find(answer, "images_used")).value_or(0);
    out["voice_used"] = _to_int(find(answer, "voice_used")).value_or(0);

    bool unlimited = _to_bool(find(answer, "is_unlimited"));
    // The order decides. A word for unlimited wins over everything, then a real limit overrules
    // the server's flag: is_unlimited true with quota 500 becomes false. Next, a quota that is
    // missing, 0, -1 or huge means unlimited. Otherwise the flag stands, as with quota -5 and no
    // count left.
    if (is_unlimited_word(quota_v) || is_unlimited_word(left_v)) {
        unlimited = true;
    } else if ((quota && *quota > 0 && *quota < kUnlimitedFrom) || (left && *left >= 0 && *left < kUnlimitedFrom)) {
        unlimited = false;
    } else if (!quota || *quota == 0 || *quota == -1 || *quota >= kUnlimitedFrom) {
        unlimited = true;
    }
    out["is_unlimited"] = unlimited;
    if (quota) out["quota"] = *quota;
    if (left) {
        out["left"] = *left;
    } else if (!unlimited && quota) {
        // A quota of 500 with 120 used gives 380; use above the quota gives 0.
        out["left"] = std::max(0LL, *quota - total);
    }
    return out;
}

AiStripTexts ai_strip_texts(const Record& usage, const QDateTime& now) {
    const long long images = _to_int(find(usage, "images_used")).value_or(0);
    const long long voice = _to_int(find(usage, "voice_used")).value_or(0);
    const long long total = _to_int(find(usage, "total_used")).value_or(0);
    const long long quota = _to_int(find(usage, "quota")).value_or(0);
    const Record* left = find(usage, "left");
    const bool unlimited = _to_bool(find(usage, "is_unlimited"));
    const Record* reset = find(usage, "reset_date");
    const QString reset_date = absent(reset) ? QString() : to_text(*reset);

    const QString inf = QString::fromUtf8("\u221e");
    // A limited account without a known remainder shows "?", so that it is not mistaken for one
    // that has used up its credits.
    const QString left_txt = unlimited ? inf : (absent(left) ? QString("?") : to_text(*left));
    const QString quota_txt = unlimited ? inf : QString::number(quota);

    AiStripTexts t;
    t.images = QString::fromUtf8("\U0001F5BC %1 analyses").arg(images);
    t.voice = QString::fromUtf8("\U0001F399 %1 opnames").arg(voice);
    // With 120 used, a quota of 500 and 380 left this reads "Totaal: 120 / 500  (380 over)".
    t.total = QString("Totaal: %1 / %2  (%3 over)").arg(QString::number(total), quota_txt, left_txt);
    // Skipped when there is no date, because ai_reset_text would return "reset" with nothing
    // behind it.
    if (!reset_date.isEmpty()) t.reset = ai_reset_text(reset_date, now);
    return t;
}

// ---- requests -------------------------------------------------------------------

ScConfig usage_server() {
    const api::ServerConfig rec = api::ServerConfig::from_config();
    return ScConfig{rec.base_url, rec.timeout};
}

std::string limits_path(const std::string& base_url, const std::string& what) {
    // Trailing slashes go first so that a base path of "/shop/api/" is recognised as ending in
    // "/api". It then gives "/web/eps_limits", where "/shop" gives "/api/web/eps_limits", so
    // "/api" is not doubled.
    QString path = QUrl(QString::fromStdString(base_url)).path();
    while (path.endsWith('/')) path.chop(1);
    return (path.endsWith("/api") ? "/web/" : "/api/web/") + what;
}

namespace {
std::optional<Record> get_object(const ScConfig& sc, const std::string& what) {
    // A failed request, a refused status, an unreadable body and a body that is not an object all
    // end as nullopt, so callers need no handler for std::exception.
    try {
        api::ServerConfig rec;
        rec.base_url = sc.base_url;
        rec.timeout = sc.timeout;
        const api::HttpResponse r = api::window_get(rec, limits_path(sc.base_url, what), {}, sc.timeout);
        if (!r.ok()) return std::nullopt;
        Record j = r.json();
        if (j.is_discarded() || !j.is_object()) return std::nullopt;
        return j;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
}  // namespace

std::optional<Record> _fetch_eps_limits(const ScConfig& sc) {
    auto j = get_object(sc, "eps_limits");
    if (!j) return std::nullopt;
    return eps_usage_record(*j);
}

std::optional<Record> _fetch_ai_limits(const ScConfig& sc) {
    auto j = get_object(sc, "ai_limits");
    if (!j) return std::nullopt;
    return _norm_ai_limits_payload(*j);
}

// ---- countdowns --------------------------------------------------------------

QDateTime usage_now() {
    std::lock_guard lock(clock_mutex());
    // The clock runs while the mutex is held, so it must not call usage_now or set_usage_clock
    // itself; that would lock the same std::mutex twice.
    return clock_fn() ? clock_fn()() : QDateTime::currentDateTime();
}

// An empty function brings back the system time.
void set_usage_clock(std::function<QDateTime()> clock) {
    std::lock_guard lock(clock_mutex());
    clock_fn() = std::move(clock);
}

QDateTime parse_reset_time(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty()) return {};
    // The server writes "2026-03-01 00:00:00" as often as the T form.
    static const QRegularExpression spaced(R"(^(\d{4}-\d{2}-\d{2}) (\d))");
    t.replace(spaced, "\\1T\\2");
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    // A text without a zone is read as local time, one ending in "Z" as UTC; msecsTo compares the
    // two correctly.
    if (dt.isValid() && t.contains('T')) return dt;
    // Meant for a bare date, which becomes midnight. A text that had a "T" and failed above gets a
    // second one here and fails again.
    dt = QDateTime::fromString(t + "T00:00:00", Qt::ISODateWithMs);
    return dt.isValid() ? dt : QDateTime();
}

QString reset_countdown_text(const QString& reset, const QDateTime& now) {
    if (reset.trimmed().isEmpty()) return {};
    const QDateTime at = parse_reset_time(reset);
    if (!at.isValid()) return {};
    const qint64 ms = now.msecsTo(at);
    // A reset that is due or past gives no text, just like a missing or unreadable one.
    if (ms <= 0) return {};
    const qint64 s = ms / 1000;
    const qint64 days = s / 86400;
    const qint64 hrs = (s % 86400) / 3600;
    const qint64 mins = (s % 3600) / 60;
    QStringList parts;
    if (days > 0) parts << QString("%1d").arg(days);
    // Zero hours are kept once days are shown: 86700 s gives "1d 0h 5m until reset". Seconds are
    // dropped, so the last minute reads "0m until reset".
    if (hrs > 0 || days > 0) parts << QString("%1h").arg(hrs);
    parts << QString("%1m").arg(mins);
    return parts.join(' ') + " until reset";
}

QString ai_reset_text(const QString& reset_date, const QDateTime& now) {
    const QDateTime at = parse_reset_time(reset_date);
    // A date that cannot be read is shown as it was sent.
    if (!at.isValid()) return QString("reset %1").arg(reset_date);
    const qint64 ms = now.msecsTo(at);
    if (ms <= 0) return "reset morgen";
    // Whole days, rounded down: 36 hours give 1d and anything under 24 hours gives 0d.
    return QString("reset over %1d").arg(ms / 1000 / 86400);
}

// ---- the battery ---------------------------------------------------------------

BatteryGeometry battery_geometry(double fraction, int width, int height) {
    BatteryGeometry g;
    g.width = std::max(width, 120);
    g.height = std::max(height, 14);
    const int W = g.width;
    const int H = g.height;
    // Must come before the clamp, which would let NaN through and spoil the pixel count. Infinity
    // also becomes 0 here.
    double f = std::isfinite(fraction) ? fraction : 0.0;
    f = std::clamp(f, 0.0, 1.0);
    g.fraction = f;
    // QRect takes both corners as inside. At the smallest width of 120 the body covers x 2 to 100,
    // the cap 101 to 109, and 96 pixels remain for the fill.
    g.body = QRect(QPoint(2, 2), QPoint(W - 20, H - 2));
    g.cap = QRect(QPoint(W - 19, 6), QPoint(W - 11, 14));
    g.inner_width = std::max(0, W - 24);
    // Halves go to the even pixel, as the reference drawing does.
    int filled = static_cast<int>(std::nearbyint(g.inner_width * f));
    // Keeps a nearly empty battery apart from an empty one: 0.001 of 96 pixels rounds to 0 and is
    // raised to 1.
    if (f > 0 && filled < 1) filled = 1;
    g.filled = filled;
    // With nothing filled the rectangle keeps its default, so look at `filled` before drawing it.
    if (filled > 0) g.fill = QRect(QPoint(3, 3), QPoint(3 + filled, H - 3));
    g.fill_color = f >= 0.5 ? QColor("#0A9243") : (f >= 0.2 ? QColor("#D6A614") : QColor("#E7563C"));
    return g;
}

QString battery_counts_text(long long left, long long quota) { return QString("%1 / %2 left").arg(QString::number(left), QString::number(quota)); }

QString robot_pose(double fraction) {
    // NaN is tested by name because it fails every comparison and would otherwise end as "stress".
    if (std::isnan(fraction) || fraction <= 0) return "flat";
    // These limits differ from the battery's colours: at 0.55 the fill is already green while the
    // pose is "focus".
    if (fraction >= 0.6) return "ok";
    if (fraction >= 0.25) return "focus";
    return "stress";
}

}  // namespace qv::logic
