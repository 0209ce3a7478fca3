#include "base/price.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

bool is_edge_noise(QChar c) {
    return c.isLetter() || c.isSpace() || c.category() == QChar::Symbol_Currency;
}

// Characters sellers put between digit groups.
bool is_group_gap(QChar c) { return c.isSpace() || c == u'\'' || c == u'\u2019'; }

// Digits with "." thousands groups of exactly three after a first group of
// one to three digits.
bool is_grouped(const QString& digits, QChar mark) {
    const QStringList groups = digits.split(mark);
    if (groups.size() < 2 || groups.front().isEmpty() || groups.front().size() > 3) return false;
    for (qsizetype i = 1; i < groups.size(); ++i)
        if (groups[i].size() != 3) return false;
    return true;
}

// `lone_dot_decimal`: a single "." is the decimal point whatever follows it
// (text a program wrote); `ambiguous` is set when a single mark before
// exactly three digits could have meant either.
std::optional<double> read_amount(const QString& text, bool lone_dot_decimal, bool* ambiguous) {
    QString s = text;
    qsizetype a = 0, b = s.size();
    while (a < b && is_edge_noise(s[a])) ++a;
    while (b > a && is_edge_noise(s[b - 1])) --b;
    s = s.mid(a, b - a);
    if (s.endsWith(u",-") || s.endsWith(u".-")) s.chop(2);

    QString t;
    t.reserve(s.size());
    bool negative = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (i == 0 && (c == u'-' || c == u'+')) {
            negative = c == u'-';
            continue;
        }
        if (c.isDigit() && c.unicode() < 128) t += c;
        else if (c == u'.' || c == u',') t += c;
        else if (is_group_gap(c) && !t.isEmpty() && i + 1 < s.size() && s[i + 1].isDigit()) continue;
        else return std::nullopt;
    }
    if (std::none_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); })) return std::nullopt;

    const qsizetype last_dot = t.lastIndexOf(u'.');
    const qsizetype last_comma = t.lastIndexOf(u',');
    QString whole;
    QString frac;
    if (last_dot >= 0 && last_comma >= 0) {
        const qsizetype dec = std::max(last_dot, last_comma);
        const QChar group = last_dot > last_comma ? u',' : u'.';
        whole = t.left(dec);
        frac = t.mid(dec + 1);
        if (whole.contains(t[dec]) || !is_grouped(whole, group)) return std::nullopt;
        whole.remove(group);
    } else if (last_dot >= 0 || last_comma >= 0) {
        const QChar mark = last_dot >= 0 ? u'.' : u',';
        const qsizetype count = t.count(mark);
        if (count > 1) {
            if (!is_grouped(t, mark)) return std::nullopt;
            whole = t;
            whole.remove(mark);
        } else {
            const qsizetype at = t.indexOf(mark);
            const QString left = t.left(at);
            const QString right = t.mid(at + 1);
            const bool either = right.size() == 3 && !left.isEmpty() && left.size() <= 3 && left.toInt() != 0;
            if (either && ambiguous) *ambiguous = true;
            const bool thousands = either && !(lone_dot_decimal && mark == u'.');
            if (thousands) {
                whole = left + right;
            } else {
                whole = left;
                frac = right;
            }
        }
    } else {
        whole = t;
    }
    if (whole.isEmpty() && frac.isEmpty()) return std::nullopt;
    bool ok = false;
    const double v = QString(QStringLiteral("%1.%2")).arg(whole.isEmpty() ? QStringLiteral("0") : whole,
                                                         frac.isEmpty() ? QStringLiteral("0") : frac)
                         .toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return negative ? -v : v;
}

}  // namespace

std::optional<double> read_price(const QString& text) { return read_amount(text, false, nullptr); }

std::optional<double> read_written_price(const QString& text, bool* ambiguous) {
    if (ambiguous) *ambiguous = false;
    return read_amount(text, true, ambiguous);
}

std::optional<double> read_price(const Record& value) {
    if (value.is_number()) {
        const double d = value.get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (value.is_string()) return read_price(QString::fromStdString(value.get<std::string>()));
    return std::nullopt;
}

}  // namespace qv
