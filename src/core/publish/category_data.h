#pragma once
// What the row worker knows of each category of the bucket: its aspect
// records and its condition options, per site. The user-interface thread
// fills one snapshot from the window's caches (fetching what they lack in the
// background) before the worker starts; the worker only reads it and never
// touches the window's caches. A category without an entry is "unknown",
// which is not the same as a category known to have none.

#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

#include "base/record.h"
#include "manager/aspect_schema.h"
#include "manager/sites.h"
#include "profiles/profiles.h"
#include "profiles/condition_options.h"

namespace qv::publish {

using logic::ConditionOption;

using manager::site_key;
// "<SITE>:<category id>".
QString category_key(const QString& site, const QString& category_id);

class CategoryData {
public:
    // `aspects`: a list of aspect records {name, required, values, mode, selection_only}.
    void put_aspects(const QString& site, const QString& category_id, Record aspects);
    void put_conditions(const QString& site, const QString& category_id, std::vector<ConditionOption> options);

    // Nothing when the category is unknown.
    const Record* aspects(const QString& site, const QString& category_id) const;
    // The same records prepared once for checking every row of the category.
    const manager::PreparedAspects* prepared_aspects(const QString& site, const QString& category_id) const;
    const std::vector<ConditionOption>* conditions(const QString& site, const QString& category_id) const;

private:
    std::map<QString, Record> m_aspects;
    std::map<QString, std::shared_ptr<const manager::PreparedAspects>> m_prepared;
    std::map<QString, std::vector<ConditionOption>> m_conditions;
};

using logic::_normalize_condition_label_for_match;
using logic::condition_digits;
using logic::ConditionChoice;
using logic::resolve_condition;

}  // namespace qv::publish
