/*
 * Reads the options out of an aspect record and maps a typed value to one of them. The value is
 * compared with the options by spelling first and by a reduced match key second, and nothing is
 * kept between calls.
 */
#include "manager/aspect_values.h"

#include <QSet>

#include "titlecodes/local_names.h"

namespace qv::manager {

QStringList _extract_aspect_options(const Record& values) {
    QStringList out;
    if (!values.is_array()) return out;
    QSet<QString> seen;
    for (const Record& v : values) {
        QString text;
        if (v.is_object()) {
            // A key that is missing, null or blank passes the turn to the next one, so {"value":
            // "", "text": "Red"} gives "Red".
            for (const char* k : {"value", "localizedValue", "text"}) {
                const Record* x = find(v, k);
                if (x && !x->is_null()) {
                    text = to_text(*x).trimmed();
                    if (!text.isEmpty()) break;
                }
            }
        } else if (!v.is_null() && !v.is_array()) {
            text = to_text(v).trimmed();
        }
        if (text.isEmpty()) continue;
        const QString k = text.toLower();
        if (seen.contains(k)) continue;
        seen.insert(k);
        out << text;
    }
    return out;
}

QString option_match_key(const QString& text) {
    QString t = logic::_norm_ws(text).toLower();
    t.replace(u'&', QStringLiteral(" and "));
    QString out;
    out.reserve(t.size());
    for (QChar c : t) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) out += c;
    }
    return out;
}

QString _canonicalize_specific_value(const QString& value, const Record& aspect) {
    const QString v = value.trimmed();
    if (v.isEmpty()) return {};
    // An aspect that is no object, or has no "values", gives a null record here. That yields no
    // options, so the value comes back trimmed.
    const QStringList options = _extract_aspect_options(aspect.is_object() ? aspect.value("values", Record()) : Record());
    if (options.isEmpty()) return v;
    for (const QString& o : options) {
        if (o.compare(v, Qt::CaseInsensitive) == 0) return o;
    }
    const QString key = option_match_key(v);
    // Options without a Latin letter or digit have an empty key too, so going on would pair
    // unrelated texts.
    if (key.isEmpty()) return {};
    for (const QString& o : options) {
        if (option_match_key(o) == key) return o;
    }
    // The mode is not consulted: once an aspect has options, an unmatched value gives "".
    return {};
}

}  // namespace qv::manager
