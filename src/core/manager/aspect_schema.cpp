#include "manager/aspect_schema.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include "titlecodes/code_rules.h"

namespace qv::manager {

namespace {

bool is_selection_only(const Record& aspect) {
    if (const Record* v = find(aspect, "selection_only"); v && utils::truthy(*v)) return true;
    return trimmed_text_at(aspect, "mode").toLower() == QStringLiteral("selection_only");
}

}  // namespace

QString specifics_key(const QString& name) {
    return name.startsWith(QStringLiteral("c:"), Qt::CaseInsensitive) ? name : QStringLiteral("C:") + name;
}

QStringList _extract_aspect_options(const Record& values) {
    QStringList out;
    if (!values.is_array()) return out;
    QSet<QString> seen;
    for (const Record& v : values) {
        QString text = v.is_object() ? first_text(v, {"value", "localizedValue", "text"}) : to_text(v);
        text = text.trimmed();
        if (text.isEmpty()) continue;
        const QString folded = text.toLower();
        if (seen.contains(folded)) continue;
        seen.insert(folded);
        out << text;
    }
    return out;
}

QString specific_match_key(const QString& text) {
    QString t = text.simplified().toLower();
    t.replace(u'&', QStringLiteral(" and "));
    QString out;
    out.reserve(t.size());
    for (QChar c : t)
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) out += c;
    return out;
}

namespace {

QString plain_value(const Record& value) {
    return (value.is_object() || value.is_array()) ? QString() : to_text(value).trimmed();
}

QStringList options_of(const Record& aspect) {
    const Record* raw = find(aspect, "values");
    return raw ? _extract_aspect_options(*raw) : QStringList();
}

QString match_in(const QString& v, const QStringList& options) {
    for (const QString& o : options)
        if (o.compare(v, Qt::CaseInsensitive) == 0) return o;
    const QString key = specific_match_key(v);
    if (!key.isEmpty()) {
        for (const QString& o : options)
            if (specific_match_key(o) == key) return o;
    }
    return {};
}

}  // namespace

QString matching_option(const Record& value, const Record& aspect) {
    const QString v = plain_value(value);
    return v.isEmpty() ? QString() : match_in(v, options_of(aspect));
}

QString _canonicalize_specific_value(const Record& value, const Record& aspect) {
    const QString v = plain_value(value);
    if (v.isEmpty()) return {};
    const QStringList options = options_of(aspect);
    if (options.isEmpty()) return v;
    const QString hit = match_in(v, options);
    if (!hit.isEmpty()) return hit;
    return is_selection_only(aspect) ? QString() : v;
}

Record _normalize_specifics_against_aspects(const Record& specifics, const Record& aspects, bool keep_unknown,
                                            bool preserve_without_schema) {
    Record cleaned = Record::object();
    if (!specifics.is_object()) return cleaned;
    try {
        for (auto it = specifics.begin(); it != specifics.end(); ++it) {
            const QString key = QString::fromStdString(it.key()).trimmed();
            const QString value = (it->is_object() || it->is_array()) ? QString() : to_text(*it).trimmed();
            if (key.isEmpty() || value.isEmpty()) continue;
            cleaned[specifics_key(key).toStdString()] = value.toStdString();
        }
        if (!aspects.is_array() || aspects.empty()) return preserve_without_schema ? cleaned : Record::object();

        struct Target {
            const Record* aspect;
            QString key;
        };
        QHash<QString, Target> lookup;
        for (const Record& a : aspects) {
            const QString name = first_text(a, {"name"});
            if (name.isEmpty()) continue;
            const Target t{&a, specifics_key(name)};
            lookup.insert(t.key.toLower(), t);
            lookup.insert(name.toLower(), t);
        }
        Record out = Record::object();
        for (auto it = cleaned.begin(); it != cleaned.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            auto hit = lookup.constFind(key.toLower());
            if (hit == lookup.constEnd()) {
                if (keep_unknown) out[it.key()] = *it;
                continue;
            }
            const QString canon = _canonicalize_specific_value(*it, *hit->aspect);
            if (canon.isEmpty()) continue;
            out[hit->key.toStdString()] = canon.toStdString();
        }
        return out;
    } catch (...) {
        return preserve_without_schema ? cleaned : Record::object();
    }
}

}  // namespace qv::manager
