#include "publish/category_data.h"

#include <QHash>
#include <QRegularExpression>

namespace qv::publish {

QString category_key(const QString& site, const QString& category_id) {
    return site_key(site) + u':' + category_id.trimmed();
}

void CategoryData::put_aspects(const QString& site, const QString& category_id, Record aspects) {
    m_aspects[category_key(site, category_id)] = aspects.is_array() ? std::move(aspects) : Record::array();
}

void CategoryData::put_conditions(const QString& site, const QString& category_id,
                                  std::vector<ConditionOption> options) {
    m_conditions[category_key(site, category_id)] = std::move(options);
}

const Record* CategoryData::aspects(const QString& site, const QString& category_id) const {
    if (category_id.trimmed().isEmpty()) return nullptr;
    auto it = m_aspects.find(category_key(site, category_id));
    return it == m_aspects.end() ? nullptr : &it->second;
}

const std::vector<ConditionOption>* CategoryData::conditions(const QString& site, const QString& category_id) const {
    if (category_id.trimmed().isEmpty()) return nullptr;
    auto it = m_conditions.find(category_key(site, category_id));
    return it == m_conditions.end() ? nullptr : &it->second;
}

QString _normalize_condition_label_for_match(const QString& label) {
    static const QRegularExpression lead(QStringLiteral("^\\d+\\s*[-:]?\\s*"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    QString t = label.simplified();
    t.remove(lead);
    return t.toLower();
}

QString condition_digits(const QString& id) {
    static const QRegularExpression digits(QStringLiteral("\\d+"), QRegularExpression::UseUnicodePropertiesOption);
    const QString t = id.trimmed();
    const QRegularExpressionMatch m = digits.match(t);
    return m.hasMatch() ? m.captured(0) : t;
}

ConditionChoice resolve_condition(const std::vector<ConditionOption>* options, const QStringList& candidate_ids,
                                  const QStringList& candidate_labels) {
    if (!options) return {};
    QHash<QString, QString> by_id;
    QHash<QString, ConditionChoice> by_label;
    for (const ConditionOption& o : *options) {
        const QString id = condition_digits(o.id);
        const QString label = o.label.simplified();
        by_id.insert(id, label);
        by_label.insert(_normalize_condition_label_for_match(label), {id, label});
    }
    for (const QString& candidate : candidate_ids) {
        if (candidate.trimmed().isEmpty()) continue;
        const QString id = condition_digits(candidate);
        if (by_id.contains(id)) return {id, by_id.value(id)};
    }
    for (const QString& candidate : candidate_labels) {
        if (candidate.trimmed().isEmpty()) continue;
        auto hit = by_label.constFind(_normalize_condition_label_for_match(candidate));
        if (hit != by_label.constEnd()) return *hit;
    }
    return {};
}

}  // namespace qv::publish
