/*
 * Reads JSON values of unknown type as text, numbers, flags or sub-objects, and writes texts and
 * sub-objects back. Lookups by key go through find, so a missing key or a record that is no object
 * gives the readers an empty result instead of an exception. The writers, put_text and
 * object_slot, index the record directly, which needs an object or null. No state is kept between
 * calls.
 */
#include "base/record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qv {

std::string to_std_text(const Record& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    // Unsigned first: an unsigned number also counts as an integer, and one
    // past the signed range would read as a negative number.
    if (v.is_number_unsigned()) return std::to_string(v.get<unsigned long long>());
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    if (v.is_number_float()) {
        double d = v.get<double>();
        // Whole values below 1e15 print as integers, so 12.0 gives "12". The rest take 15
        // significant digits, which hides binary rounding: 0.1 + 0.2 gives "0.3", and 1e15 gives
        // "1e+15".
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
            return std::to_string(static_cast<long long>(d));
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", d);
        return buf;
    }
    return v.dump();
}

QString to_text(const Record& v) { return QString::fromStdString(to_std_text(v)); }

const Record* find(const Record& r, const char* key) {
    if (!r.is_object()) return nullptr;
    auto it = r.find(key);
    // The pointer goes into r itself. An ordered_json object keeps its members in a vector, so
    // adding a key to r may leave the pointer dangling.
    return it == r.end() ? nullptr : &*it;
}

QString text_at(const Record& r, const char* key) {
    const Record* v = find(r, key);
    return v ? to_text(*v) : QString();
}

QString trimmed_text_at(const Record& r, const char* key) { return text_at(r, key).trimmed(); }

void put_text(Record& r, const char* key, const QString& text) {
    std::string value = to_std(text);
    // The stored text is compared by reference, without a copy. A number 12 is no match for the
    // text "12" and is replaced by it.
    if (const Record* now = find(r, key); now && now->is_string() && now->get_ref<const std::string&>() == value) return;
    r[key] = std::move(value);
}

Record& object_slot(Record& r, const std::string& key) {
    Record& slot = r[key];
    // Whatever else stood under the key, a text or a list for instance, is dropped here. The
    // returned reference holds only until r gains or loses a key.
    if (!slot.is_object()) slot = Record::object();
    return slot;
}

bool less_by_code_points(const QString& a, const QString& b) {
    // UTF-16 units sort as code points, except that a surrogate (half of a
    // character beyond U+FFFF) sorts below U+E000..U+FFFF; there the
    // surrogate's character is the greater one. No copy of either text.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y) continue;
        const bool xs = QChar::isSurrogate(x);
        const bool ys = QChar::isSurrogate(y);
        // Exactly one unit is a surrogate here, and its side is the greater: U+FF01 against
        // U+1F600 (first unit D83D) gives true, though FF01 is the larger unit.
        if (xs != ys) return ys;
        return x < y;
    }
    return a.size() < b.size();
}

QString first_text(const Record& r, std::initializer_list<const char*> keys) {
    for (const char* k : keys) {
        const Record* v = find(r, k);
        // Lists and objects are skipped because to_text would give their JSON, and even an empty
        // list would then count as the text "[]".
        if (!v || v->is_null() || v->is_object() || v->is_array()) continue;
        QString t = to_text(*v).trimmed();
        if (!t.isEmpty()) return t;
    }
    return {};
}

std::optional<double> to_number(const Record& v) {
    if (v.is_number()) {
        double d = v.get<double>();
        // Booleans are not numbers to the JSON library, so they end as no value further down.
        if (std::isfinite(d)) return d;
        return std::nullopt;
    }
    if (!v.is_string()) return std::nullopt;
    return number_from_text(QString::fromStdString(v.get<std::string>()));
}

std::optional<double> number_from_text(const QString& text) {
    QString t = text.trimmed();
    t.replace(',', '.');
    bool ok = false;
    double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<long long> whole_part(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    // Truncation goes towards zero, so -12.9 gives -12.
    d = std::trunc(d);
    // -2^63 and 2^63 are exact doubles: every whole double between them converts.
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
    return static_cast<long long>(d);
}

std::optional<long long> whole_part(const Record& v) {
    // This must come before the integer test, which unsigned numbers pass too: 2^63 would wrap to
    // a negative number there.
    if (v.is_number_unsigned()) {
        const auto u = v.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
        return static_cast<long long>(u);
    }
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_float()) return whole_part(v.get<double>());
    return std::nullopt;
}

std::optional<int> whole_int(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    d = std::trunc(d);
    // The range is checked after truncation, so 2147483647.9 still gives 2147483647. Both int
    // limits are exact as doubles.
    if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(d);
}

std::optional<int> whole_int(const std::optional<double>& d) { return d ? whole_int(*d) : std::nullopt; }

std::optional<double> number(const Record& r, const char* key) {
    const Record* v = find(r, key);
    return v ? to_number(*v) : std::nullopt;
}

Record object_at(const Record& r, const char* key) {
    const Record* v = find(r, key);
    // The result is a copy, so changes to it do not reach r; object_slot gives the object in
    // place.
    return (v && v->is_object()) ? *v : Record::object();
}

bool is_blank(const Record& v) {
    if (v.is_null()) return true;
    if (v.is_string()) return QString::fromStdString(v.get<std::string>()).trimmed().isEmpty();
    // Numbers and booleans are never blank, not even 0 and false.
    if (v.is_array() || v.is_object()) return v.empty();
    return false;
}

bool is_truthy(const Record& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) return !v.get<std::string>().empty();
    return !v.empty();
}

bool is_truthy(const Record* v) { return v && is_truthy(*v); }

bool is_switch_on(const Record& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_string()) {
        const QString t = QString::fromStdString(v.get<std::string>()).trimmed().toLower();
        return t == u"true" || t == u"1" || t == u"yes" || t == u"on";
    }
    return false;
}

// Unknown words count as on here, but as off in is_switch_on: "x" is a set flag but no switched-on
// setting. The text "no" is off in both, yet on in is_truthy.
bool is_flag_set(const Record& v) {
    if (v.is_string()) {
        const QString t = QString::fromStdString(v.get<std::string>()).trimmed().toLower();
        return !(t.isEmpty() || t == u"false" || t == u"0" || t == u"no");
    }
    return is_truthy(v);
}

}  // namespace qv
