#pragma once
// The targets of the item-specifics window: every folder mapping and every
// profile (its target folder "PROFILE:<id>"), and which one a caller's
// preselection picks.

#include <QString>
#include <optional>
#include <vector>

#include "base/record.h"

namespace qv::logic {

struct SpecificsTarget {
    QString folder;       // a mapping's folder, or "PROFILE:<id>"
    QString label;        // what the list shows
    QString category_id;  // ebay_category_id
    QString site;         // the target's own site, upper case
};

// Folder mappings first, in stored order, then the profiles.
std::vector<SpecificsTarget> specifics_targets(const Record& cfg);

// The first target whose folder ends with `folder` ("\" as "/", trimmed,
// lower-cased), else the first whose category equals the trimmed
// `category_id`, else the last; -1 without targets.
int preselected_target(const std::vector<SpecificsTarget>& targets, const std::optional<QString>& folder,
                       const std::optional<QString>& category_id);

// The site shown: the given one upper-cased, else the target's, else the
// settings' `site`, else "NL".
QString specifics_active_site(const std::optional<QString>& active_site, const SpecificsTarget* target,
                              const Record& cfg);

}  // namespace qv::logic
