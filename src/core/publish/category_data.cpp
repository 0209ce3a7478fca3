#include "publish/category_data.h"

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

}  // namespace qv::publish
