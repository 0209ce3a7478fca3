#pragma once
// The listings manager's aspects cache: per "<SITE>:<category id>" the
// category's aspects as one blob {aspects: [aspect records], _meta_complete},
// filled from the server's GET /web/aspects answers, which come in the simple
// form (name, required, mode, values, selection_only) or the marketplace form
// (localizedAspectName, aspectConstraint, aspectValues). Background work
// stores into it and the UI thread reads it; every store replaces one entry.

#include <QString>
#include <optional>
#include <string>

#include "base/record.h"
#include "manager/aspect_schema.h"
#include "profiles/condition_options.h"

namespace qv::manager {

// The aspect records held under the key, also an empty list; nothing when
// the cache has no entry.
std::optional<Record> cached_aspects(const AspectsCache& cache, const QString& key);

// GET <base>/web/aspects with site and category_id through `send`, once,
// with the given time-out. The answer of a status below 400 (an empty body
// reads as no aspects); nothing for an error status or a failure, and then
// `error` (when given) says why: the answer's text or its status, the
// transport's complaint, or that the answer was not JSON.
std::optional<Record> fetch_category_aspects(const logic::SendRequest& send, const std::string& base,
                                             const QString& site, const QString& category_id, double timeout_s,
                                             QString* error = nullptr);

}  // namespace qv::manager
