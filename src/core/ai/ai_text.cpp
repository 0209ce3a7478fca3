/*
 * Turns text and loosely typed JSON values into the plain forms that the AI rules compare and
 * store, and searches text for whole phrases. The Record overloads take a value's text and treat
 * it like their QString counterparts, with null, lists and maps giving empty text. Input that
 * cannot be used comes back as an empty text, an empty list or 0, so callers test for those.
 * Nothing is remembered between calls.
 */
#include "ai/ai_text.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "titlecodes/local_names.h"

namespace qv::ai {

QString collapsed(const QString& text) { return logic::_norm_ws(text); }

QString collapsed(const Record& value) {
    if (value.is_null() || value.is_array() || value.is_object()) return {};
    return logic::_norm_ws(to_text(value));
}

QString collapsed_lines(const QString& text) {
    static const QRegularExpression kBreaks(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}]+"));
    QStringList lines;
    for (const QString& line : text.split(kBreaks)) {
        const QString l = logic::_norm_ws(line);
        if (!l.isEmpty()) lines << l;
    }
    return lines.join(u'\n');
}

QString collapsed_lines(const Record& value) {
    if (value.is_null() || value.is_array() || value.is_object()) return {};
    return collapsed_lines(to_text(value));
}

QString lower_collapsed(const QString& text) { return logic::_norm_ws(text).toLower(); }

QString strip_chars(const QString& text, const QString& chars) {
    qsizetype b = 0, e = text.size();
    while (b < e && chars.contains(text[b])) ++b;
    while (e > b && chars.contains(text[e - 1])) --e;
    return text.mid(b, e - b);
}

namespace {

bool alnum(QChar c) { return c.isLetterOrNumber(); }

}  // namespace

bool contains_words(const QString& text, const QString& phrase) {
    if (phrase.isEmpty()) return false;
    // An end of the phrase is checked only when it is itself a letter or digit: "uk" fails inside
    // "stuks", while a phrase ending in "." may be followed directly by a letter.
    const bool glue_front = alnum(phrase.front());
    const bool glue_back = alnum(phrase.back());
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(phrase, from);
        if (at < 0) return false;
        const qsizetype end = at + phrase.size();
        const bool front_ok = !glue_front || at == 0 || !alnum(text[at - 1]);
        const bool back_ok = !glue_back || end >= text.size() || !alnum(text[end]);
        if (front_ok && back_ok) return true;
        // Moves on by one character, not by the phrase's length, so a later hit that overlaps a
        // glued one is still tried.
        from = at + 1;
    }
}

bool contains_any_words(const QString& text, std::initializer_list<const char*> phrases) {
    for (const char* p : phrases) {
        if (contains_words(text, QString::fromUtf8(p))) return true;
    }
    return false;
}

int whole_or_zero(const Record& value) {
    auto n = to_number(value);
    if (!n) return 0;
    const double t = std::trunc(*n);
    // The range is tested before the cast, because casting a double that does not fit an int is
    // undefined; 3e9 gives 0, not the nearest limit.
    if (t > 2e9 || t < -2e9) return 0;
    return static_cast<int>(t);
}

int whole_percent(const Record& value) {
    const auto n = to_number(value);
    if (!n) return 0;
    return static_cast<int>(std::clamp(std::trunc(*n), 0.0, 100.0));
}

Record as_list(const Record& value) {
    if (value.is_array()) return value;
    if (value.is_string()) return Record::array({value});
    return Record::array();
}

QString clean_term(const Record& value) { return strip_chars(collapsed(value), QStringLiteral(" -,:;")); }

QString first_chars(const QString& text, int n) {
    const QList<uint> cps = text.toUcs4();
    if (cps.size() <= n) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), n);
}

QString sha1_12(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
}

}  // namespace qv::ai
