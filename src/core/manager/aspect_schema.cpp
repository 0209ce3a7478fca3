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

QStringList match_keys_of(const QStringList& options) {
    QStringList keys;
    keys.reserve(options.size());
    for (const QString& o : options) keys << specific_match_key(o);
    return keys;
}

// The option equal to the value ignoring case, else the first with its match
// key; "" when none (keys: the options' match keys, in their order).
QString match_in(const QString& v, const QStringList& options, const QStringList& keys) {
    for (const QString& o : options)
        if (o.compare(v, Qt::CaseInsensitive) == 0) return o;
    const QString key = specific_match_key(v);
    if (!key.isEmpty()) {
        for (qsizetype i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return options[i];
    }
    return {};
}

// The one rule: an aspect without options takes any value; a value matching an
// option is written as the option; another value stays unless the aspect
// takes nothing but its options.
QString canonical_in(const QString& v, const QStringList& options, const QStringList& keys, bool selection_only) {
    if (options.isEmpty()) return v;
    const QString hit = match_in(v, options, keys);
    if (!hit.isEmpty()) return hit;
    return selection_only ? QString() : v;
}

}  // namespace

QString matching_option(const Record& value, const Record& aspect) {
    const QString v = plain_value(value);
    if (v.isEmpty()) return {};
    const QStringList options = options_of(aspect);
    return match_in(v, options, match_keys_of(options));
}

QString _canonicalize_specific_value(const Record& value, const Record& aspect) {
    const QString v = plain_value(value);
    if (v.isEmpty()) return {};
    const QStringList options = options_of(aspect);
    return canonical_in(v, options, match_keys_of(options), is_selection_only(aspect));
}

PreparedAspects::PreparedAspects(const Record& aspects) {
    if (!aspects.is_array()) return;
    for (const Record& a : aspects) {
        const QString name = first_text(a, {"name"});
        if (name.isEmpty()) continue;
        Aspect prepared{specifics_key(name), options_of(a), {}, is_selection_only(a)};
        prepared.match_keys = match_keys_of(prepared.options);
        const int at = int(m_aspects.size());
        m_aspects.push_back(std::move(prepared));
        m_lookup.insert(m_aspects.back().key.toLower(), at);
        m_lookup.insert(name.toLower(), at);
    }
}

Record PreparedAspects::normalize_cleaned(const Record& cleaned, bool keep_unknown) const {
    Record out = Record::object();
    for (auto it = cleaned.begin(); it != cleaned.end(); ++it) {
        auto hit = m_lookup.constFind(QString::fromStdString(it.key()).toLower());
        if (hit == m_lookup.constEnd()) {
            if (keep_unknown) out[it.key()] = *it;
            continue;
        }
        const Aspect& aspect = m_aspects[size_t(*hit)];
        const QString canon = canonical_in(to_text(*it), aspect.options, aspect.match_keys, aspect.selection_only);
        if (canon.isEmpty()) continue;
        out[aspect.key.toStdString()] = canon.toStdString();
    }
    return out;
}

namespace {

// Keys and values trimmed, blanks dropped, "C:" in front (a later duplicate wins).
Record cleaned_specifics(const Record& specifics) {
    Record cleaned = Record::object();
    for (auto it = specifics.begin(); it != specifics.end(); ++it) {
        const QString key = QString::fromStdString(it.key()).trimmed();
        const QString value = (it->is_object() || it->is_array()) ? QString() : to_text(*it).trimmed();
        if (key.isEmpty() || value.isEmpty()) continue;
        cleaned[specifics_key(key).toStdString()] = value.toStdString();
    }
    return cleaned;
}

}  // namespace

Record PreparedAspects::normalize(const Record& specifics, bool keep_unknown) const {
    if (!specifics.is_object()) return Record::object();
    try {
        return normalize_cleaned(cleaned_specifics(specifics), keep_unknown);
    } catch (...) {
        return Record::object();
    }
}

Record _normalize_specifics_against_aspects(const Record& specifics, const Record& aspects, bool keep_unknown,
                                            bool preserve_without_schema) {
    Record cleaned = Record::object();
    if (!specifics.is_object()) return cleaned;
    try {
        cleaned = cleaned_specifics(specifics);
        if (!aspects.is_array() || aspects.empty()) return preserve_without_schema ? cleaned : Record::object();
        return PreparedAspects(aspects).normalize_cleaned(cleaned, keep_unknown);
    } catch (...) {
        return preserve_without_schema ? cleaned : Record::object();
    }
}

}  // namespace qv::manager
