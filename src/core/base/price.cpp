#include "base/price.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// The Arabic decimal and thousands separators say which they are, unlike "."
// and ",": inside the reader they stand as these two marks.
constexpr char16_t kArabicDecimal = u'\u066B';
constexpr char16_t kArabicGroup = u'\u066C';

bool is_minus(QChar c) { return c == u'-' || c == u'\u2212' || c == u'\uFE63' || c == u'\uFF0D'; }
bool is_sign(QChar c) { return is_minus(c) || c == u'+'; }

// The dashes after a decimal mark that stand for no cents ("25,-", "25,–",
// "25.=").
bool is_no_cents_dash(QChar c) { return is_minus(c) || c == u'\u2013' || c == u'\u2014' || c == u'='; }

bool is_currency(QChar c) { return c.category() == QChar::Symbol_Currency; }

// Characters sellers put between digit groups: blanks of every width
// (no-break and narrow no-break spaces included) and apostrophes.
bool is_group_gap(QChar c) { return c.isSpace() || c == u'\'' || c == u'\u2019'; }

// Edge characters around the number: currency signs and codes, blanks and
// the dot of an abbreviation ("ca.", "approx.", "Rs."), which follows a
// letter. A lone dot before a digit stays: ".5" is half.
bool is_edge_noise(const QString& s, qsizetype i) {
    const QChar c = s[i];
    if (c.isLetter() || c.isSpace() || is_currency(c)) return true;
    return c == u'.' && i > 0 && s[i - 1].isLetter();
}

// Digits with thousands groups of exactly three after a first group of one
// to three digits.
bool is_grouped(const QString& digits, QChar mark) {
    const QStringList groups = digits.split(mark);
    if (groups.size() < 2 || groups.front().isEmpty() || groups.front().size() > 3) return false;
    for (qsizetype i = 1; i < groups.size(); ++i)
        if (groups[i].size() != 3) return false;
    return true;
}

std::optional<double> number_of(const QString& whole, const QString& frac, bool negative) {
    if (whole.isEmpty() && frac.isEmpty()) return std::nullopt;
    bool ok = false;
    const double v = QStringLiteral("%1.%2")
                         .arg(whole.isEmpty() ? QStringLiteral("0") : whole, frac.isEmpty() ? QStringLiteral("0") : frac)
                         .toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return negative ? -v : v;
}

// The whole part and fraction of digits marked with the Arabic separators.
std::optional<double> read_arabic_marks(const QString& t, bool negative) {
    if (t.contains(u'.') || t.contains(u',') || t.count(QChar(kArabicDecimal)) > 1) return std::nullopt;
    const qsizetype dec = t.indexOf(QChar(kArabicDecimal));
    QString whole = dec >= 0 ? t.left(dec) : t;
    const QString frac = dec >= 0 ? t.mid(dec + 1) : QString();
    if (frac.contains(QChar(kArabicGroup))) return std::nullopt;
    if (whole.contains(QChar(kArabicGroup))) {
        if (!is_grouped(whole, QChar(kArabicGroup))) return std::nullopt;
        whole.remove(QChar(kArabicGroup));
    }
    return number_of(whole, frac, negative);
}

bool is_mark(QChar c) { return c == u'.' || c == u',' || c == kArabicDecimal || c == kArabicGroup; }

// `lone_dot_decimal`: a single "." is the decimal point whatever follows it
// (text a program wrote); `ambiguous` is set when a single mark before
// exactly three digits could have meant either.
std::optional<double> read_amount(const QString& s, bool lone_dot_decimal, bool* ambiguous) {
    qsizetype a = 0, b = s.size();
    while (a < b && is_edge_noise(s, a)) ++a;
    while (b > a && is_edge_noise(s, b - 1)) --b;
    bool negative = false;
    if (a < b && is_sign(s[a])) {
        negative = is_minus(s[a]);
        // "-€ 5" and "− 5" carry their sign past the currency and blanks.
        for (++a; a < b && (s[a].isSpace() || is_currency(s[a]));) ++a;
    }
    // A price with no cents: "25,-", "25,--", "1.250,–", "199:-". The mark
    // before the dashes is the decimal mark, so any mark left groups thousands.
    QChar no_cents_mark;
    {
        qsizetype e = b;
        while (e > a && b - e < 2 && is_no_cents_dash(s[e - 1])) --e;
        if (e < b && e > a && (s[e - 1] == u',' || s[e - 1] == u'.' || s[e - 1] == u':')) {
            no_cents_mark = s[e - 1];
            b = e - 1;
        }
    }

    // Digits of every script count as ASCII. A blank or apostrophe groups
    // thousands only between digits, in the whole part, after a first group
    // of one to three digits and before groups of exactly three ("1 250",
    // not "12 50"); a blank after a lone mark joins nothing ("ca. 25" is
    // never 0.25).
    QString t;
    t.reserve(b - a);
    bool had_gap = false;
    bool mark_seen = false;
    qsizetype run = 0;  // digits since the last gap or mark
    for (qsizetype i = a; i < b; ++i) {
        const QChar c = s[i];
        if (c.isDigit() && c.digitValue() >= 0) {
            t += QChar(u'0' + c.digitValue());
            ++run;
        } else if (is_mark(c)) {
            if (had_gap && !mark_seen && run != 3) return std::nullopt;
            t += c;
            mark_seen = true;
            run = 0;
        } else if (is_group_gap(c) && i > a && s[i - 1].isDigit() && i + 1 < b && s[i + 1].isDigit()) {
            if (mark_seen || (had_gap ? run != 3 : run > 3)) return std::nullopt;
            had_gap = true;
            run = 0;
        } else {
            return std::nullopt;
        }
    }
    if (had_gap && !mark_seen && run != 3) return std::nullopt;
    if (std::none_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); })) return std::nullopt;
    if (t.contains(QChar(kArabicDecimal)) || t.contains(QChar(kArabicGroup))) return read_arabic_marks(t, negative);

    if (!no_cents_mark.isNull()) {
        // "1.250,-" and "1,250.-" are 1250; "1.250.-" uses one mark both ways and
        // "1 250.000,-" two kinds of groups: neither is a price.
        const bool dots = t.contains(u'.');
        const bool commas = t.contains(u',');
        if (!dots && !commas) return number_of(t, {}, negative);
        const QChar group = dots ? u'.' : u',';
        if ((dots && commas) || had_gap || group == no_cents_mark || !is_grouped(t, group)) return std::nullopt;
        return number_of(QString(t).remove(group), {}, negative);
    }

    const qsizetype last_dot = t.lastIndexOf(u'.');
    const qsizetype last_comma = t.lastIndexOf(u',');
    QString whole;
    QString frac;
    if (had_gap) {
        // The blanks grouped the thousands: one mark after them is the decimal mark.
        if (t.count(u'.') + t.count(u',') > 1) return std::nullopt;
        const qsizetype dec = std::max(last_dot, last_comma);
        whole = dec >= 0 ? t.left(dec) : t;
        frac = dec >= 0 ? t.mid(dec + 1) : QString();
    } else if (last_dot >= 0 && last_comma >= 0) {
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
    return number_of(whole, frac, negative);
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

namespace {

bool any_digit(QChar c) { return c.isDigit() && c.digitValue() >= 0; }

}  // namespace

std::vector<TextAmount> find_amounts(const QString& text) {
    std::vector<TextAmount> out;
    const qsizetype n = text.size();
    auto digit_at = [&](qsizetype k) { return k >= 0 && k < n && any_digit(text[k]); };
    auto digits_from = [&](qsizetype k) {
        qsizetype e = k;
        while (digit_at(e)) ++e;
        return e - k;
    };
    qsizetype i = 0;
    while (i < n) {
        if (!digit_at(i)) {
            ++i;
            continue;
        }
        // Digits glued to a word belong to it: "mp3", "A4", "x2".
        if (i > 0 && text[i - 1].isLetter()) {
            while (i < n && (digit_at(i) || text[i].isLetter())) ++i;
            continue;
        }
        qsizetype start = i;
        // A lone leading mark belongs to the number (".5" is half), unless a
        // letter stands before it ("ca.25"); a comma only at the start or after
        // a blank: after a bracket or a picture it separates ("Jas (maat
        // M),25 euro", "🎁,12 EUR").
        const QChar mark = start > 0 ? text[start - 1] : QChar();
        const bool leading_mark =
            (mark == u'.' && (start == 1 || !text[start - 2].isLetterOrNumber())) ||
            (mark == u',' && (start == 1 || text[start - 2].isSpace()));
        if (leading_mark) --start;
        // A sign touches the digits, or the currency sign before them: "-5",
        // "−€ 5". A hyphen with a blank after it separates ("Jas - 40
        // euro"), one after a word or digit joins ("t-shirt", "10-15"); the
        // minus sign itself is never a dash ("− 5").
        {
            qsizetype j = start - 1;
            if (j >= 0 && text[j].isSpace()) --j;
            if (j >= 0 && is_currency(text[j])) {
                --j;
                if (j >= 0 && text[j].isSpace()) --j;
            }
            if (j >= 0 && is_sign(text[j]) && (j == 0 || !text[j - 1].isLetterOrNumber()) &&
                (!text[j + 1].isSpace() || (is_minus(text[j]) && text[j] != u'-')))
                start = j;
        }
        qsizetype end = i + digits_from(i);
        qsizetype group = end - i;  // digits of the current group
        bool mark_seen = leading_mark;
        qsizetype first_gap = -1;
        bool exponent = false;
        while (end < n) {
            const QChar c = text[end];
            if ((is_mark(c) || c == u'\'' || c == u'\u2019') && digit_at(end + 1)) {
                if (c == u'.' || c == u',' || c == kArabicDecimal) mark_seen = true;
                group = digits_from(end + 1);
                end += 1 + group;
            } else if (c.isSpace() && !mark_seen && (first_gap >= 0 ? group == 3 : group <= 3) &&
                       digits_from(end + 1) == 3) {
                if (first_gap < 0) first_gap = end;
                group = 3;
                end += 4;
            } else if ((c == u'e' || c == u'E') &&
                       (digit_at(end + 1) || (end + 2 < n && is_sign(text[end + 1]) && digit_at(end + 2)))) {
                exponent = true;
                end += 2;
                while (digit_at(end)) ++end;
                break;
            } else {
                break;
            }
        }
        TextAmount found;
        found.start = start;
        found.end = end;
        found.exponent = exponent;
        found.first_gap = first_gap;
        if (!exponent) found.value = read_price(text.mid(start, end - start));
        out.push_back(found);
        i = end;
    }
    return out;
}

}  // namespace qv
