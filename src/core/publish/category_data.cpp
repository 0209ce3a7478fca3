/*
 * Holds what is known of each category in maps that share one key made of site and category id.
 * The put methods replace an entry, and the getters hand out pointers into the maps, or nullptr
 * where nothing was put. Such a pointer must not be kept across another put for the same category.
 */
#include "publish/category_data.h"

namespace qv::publish {

QString category_key(const QString& site, const QString& category_id) {
    // Both storing and looking up pass through here, so spaces around an id make no difference.
    return site_key(site) + u':' + category_id.trimmed();
}

void CategoryData::put_aspects(const QString& site, const QString& category_id, Record aspects) {
    const QString key = category_key(site, category_id);
    // A value that is not a list is stored as an empty one, so the category counts as known
    // without aspects.
    m_aspects[key] = aspects.is_array() ? std::move(aspects) : Record::array();
    // Working out every aspect's options and match keys once per category, not once per row.
    m_prepared[key] = std::make_shared<const manager::PreparedAspects>(m_aspects[key]);
}

void CategoryData::put_conditions(const QString& site, const QString& category_id,
                                  std::vector<ConditionOption> options) {
    m_conditions[category_key(site, category_id)] = std::move(options);
}

const Record* CategoryData::aspects(const QString& site, const QString& category_id) const {
    // A blank id names no category, so it is unknown whatever was stored.
    if (category_id.trimmed().isEmpty()) return nullptr;
    auto it = m_aspects.find(category_key(site, category_id));
    return it == m_aspects.end() ? nullptr : &it->second;
}

const manager::PreparedAspects* CategoryData::prepared_aspects(const QString& site,
                                                              const QString& category_id) const {
    if (category_id.trimmed().isEmpty()) return nullptr;
    auto it = m_prepared.find(category_key(site, category_id));
    return it == m_prepared.end() ? nullptr : it->second.get();
}

const std::vector<ConditionOption>* CategoryData::conditions(const QString& site, const QString& category_id) const {
    if (category_id.trimmed().isEmpty()) return nullptr;
    auto it = m_conditions.find(category_key(site, category_id));
    return it == m_conditions.end() ? nullptr : &it->second;
}

}  // namespace qv::publish
