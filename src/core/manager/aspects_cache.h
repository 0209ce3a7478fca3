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
#include "manager/locked.h"
#include "profiles/condition_options.h"

namespace qv::manager {

using AspectsCache = LockedMap<Record>;

// "<SITE>:<category id>": the site trimmed, in capitals, "GB" read as "UK",
// "NL" for none.
QString aspects_key(const QString& site, const QString& category_id);

// Aspect records {name, required, values, mode (lower case), selection_only}
// of a raw list: the entry's own keys first, then the marketplace ones; a bare
// text is an aspect with its name only; a name is taken once (ignoring case).
Record _normalize_aspect_rows(const Record& raw);
// The blob of an answer (a map holding `aspects`, or the list itself).
// _meta_complete: some raw entry carried values, a required flag, a mode, a
// selection-only flag or a non-empty aspectConstraint.
Record _normalize_aspects_blob(const Record& answer);

// Stores the answer's blob under `key` (replacing what was there) and returns it.
Record _store_aspects_cache(AspectsCache& cache, const QString& key, const Record& answer);

// The aspect records held under the key, also an empty list; nothing when
// the cache has no entry.
std::optional<Record> cached_aspects(const AspectsCache& cache, const QString& key);

// The category's aspect records: the window cache's, else the ones the
// item-specifics editor keeps in the settings (then stored in the window
// cache too), else []. Sends no request.
Record _category_aspects_from_cache(AspectsCache& cache, const QString& category_id, const QString& site);

// GET <base>/web/aspects with site and category_id through `send`, once,
// with the given time-out. The answer of a status below 400 (an empty body
// reads as no aspects); nothing for an error status or a failure.
std::optional<Record> fetch_category_aspects(const logic::SendRequest& send, const std::string& base,
                                             const QString& site, const QString& category_id, double timeout_s);

}  // namespace qv::manager
