#pragma once
// Plain records: maps with text keys, lists, texts and numbers that go to and
// from JSON unchanged, with their key order.

#include <QList>
#include <QString>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace qv {

using Record = nlohmann::ordered_json;

// Text of a value as the seller would read it: strings as they are, numbers
// without a trailing ".0", booleans as "true"/"false", null as "".
QString to_text(const Record& v);
std::string to_std_text(const Record& v);

// First non-empty (after trimming) text among the keys, as the server may
// send any of them. Numbers count as their text.
QString first_text(const Record& r, std::initializer_list<const char*> keys);

// A number from 12, 12.5, "12", "12,5" or " 12.50 "; nothing otherwise.
std::optional<double> number(const Record& r, const char* key);
std::optional<double> to_number(const Record& v);
// The same reading of a typed text: sellers on continental sites type a
// decimal comma, so "21,5" is 21.5 in every field that takes a decimal.
std::optional<double> number_from_text(const QString& text);

// The whole part of a number (12.9 gives 12) when it fits in a long long or
// an int; nothing for other values and for numbers out of that range, so a
// count, a limit or a wait read from outside is refused, never wrapped.
std::optional<long long> whole_part(const Record& v);
std::optional<long long> whole_part(double d);
std::optional<int> whole_int(double d);
std::optional<int> whole_int(const std::optional<double>& d);

// Text of one key as to_text gives it ("" when missing), as stored or trimmed.
QString text_at(const Record& r, const char* key);
QString trimmed_text_at(const Record& r, const char* key);

// Value at key when r is an object holding it, else nullptr (never inserts).
const Record* find(const Record& r, const char* key);
// A pointer into a temporary (find(object_at(cfg, "x"), ...)) dangles at the
// end of the statement: keep the object in a named value first.
const Record* find(const Record&& r, const char* key) = delete;

// The object under key, or an empty object when missing or not an object.
Record object_at(const Record& r, const char* key);
// The object under key to write into, made an empty object first when it is
// missing or not an object.
Record& object_slot(Record& r, const std::string& key);
// r[key] = text, unless it holds that very text already: a write that
// changes nothing frees and allocates nothing (rows filled again and again).
void put_text(Record& r, const char* key, const QString& text);

// True when v is null, "", [], {} or blank text.
bool is_blank(const Record& v);
// True for an object with at least one key; false for nothing at all.
inline bool non_empty_object(const Record* v) { return v && v->is_object() && !v->empty(); }

// The truth a stored value has when read as a switch: false, 0, null, "", []
// and {} are off; every other value (also the text "false") is on.
bool is_truthy(const Record& v);
// The same for a value that may be missing: a missing value is off.
bool is_truthy(const Record* v);
// A settings switch: booleans, non-zero numbers and the texts "true", "1",
// "yes" and "on" (any case, trimmed) are on; every other value is off.
bool is_switch_on(const Record& v);
// A flag as servers and older files write it: a text is on unless it is blank,
// "false", "0" or "no" (any case, trimmed); other values as is_truthy reads them.
bool is_flag_set(const Record& v);

inline std::string to_std(const QString& s) { return s.toStdString(); }
inline QString qs(const std::string& s) { return QString::fromStdString(s); }

// A text's length as the seller counts it: code points, not UTF-16 units.
inline qsizetype cp_len(const QString& s) { return s.toUcs4().size(); }
// Sorting names for the seller: case-insensitive, ties broken by case so the
// order never depends on the input's order.
inline bool less_ignoring_case(const QString& a, const QString& b) {
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}
// Code-point order (not UTF-16 order: a character beyond U+FFFF sorts after
// U+E000..U+FFFF), as the seller's sorted lists of codes and names use it.
bool less_by_code_points(const QString& a, const QString& b);
// The first non-empty text, else empty.
inline QString first_nonblank(std::initializer_list<QString> texts) {
    for (const QString& t : texts)
        if (!t.isEmpty()) return t;
    return {};
}

}  // namespace qv
