#pragma once
// Category aspects as the item-specifics editor and the listings manager use
// them: the record made from the server's raw aspects, the taxonomy aspects
// cache kept under the settings key `taxonomy_cache` ({"<SITE>:<category id>":
// raw aspect list}), and the request that fills it.

#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>
#include <vector>

#include "base/record.h"

namespace qv::specifics {

struct Aspect {
    QString name;
    bool required = false;
    QString mode;        // upper case, "" when the server gave none
    QStringList values;  // allowed values in the server's order
    bool selection_only = false;
};

// Records from the server's raw aspect list (or an object holding one under
// `aspects`), in the server's order; raw aspects without a name are skipped.
std::vector<Aspect> _normalize_aspects(const Record& raw);

// The cache key: the site cleaned (site_key_or_nl: "nl" is "NL", "GB" is "UK"),
// ":", the category id trimmed. Every reader and writer of `taxonomy_cache`
// and of the listings manager's aspects cache goes through this.
QString aspects_cache_key(const QString& site, const QString& category_id);

// The process's copy of `taxonomy_cache`. It is read from the settings file
// at its first use and then kept for the life of the process; every store
// also goes into the settings file. Thread-safe.
class AspectsCache {
public:
    // Whether the key is cached (an empty list counts: the category has no
    // aspects), and its records.
    std::pair<std::vector<Aspect>, bool> get(const QString& site, const QString& category_id) const;
    bool contains(const QString& site, const QString& category_id) const;
    // True when the cached list of the category has an aspect whose trimmed
    // name equals `name`.
    bool names_aspect(const QString& site, const QString& category_id, const QString& name) const;

    // Keeps the raw list in memory and writes that one key into the settings
    // file (read fresh, so keys others deleted meanwhile stay deleted there).
    // Returns whether the file was written; the entry stays in memory either way.
    bool set(const QString& site, const QString& category_id, const Record& raw);

    // Takes `taxonomy_cache` out of a settings object the caller has just read,
    // when the cache has not been loaded yet; spares a second read of a large
    // file. Either way the key is removed from `cfg`.
    void adopt_from(Record& cfg);

    // Forgets everything; the next use reads the settings file again (tests).
    void reset();

private:
    void ensure_loaded() const;
    const Record* entry_locked(const QString& site, const QString& category_id) const;
    mutable std::mutex m_mutex;
    mutable std::optional<Record> m_mem;
};

// The one cache of this process.
AspectsCache& taxonomy_cache();

struct FetchedAspects {
    std::vector<Aspect> aspects;
    std::optional<Record> raw;     // the list to cache; none after a failure or an answer without aspects
    std::optional<QString> error;  // the failure's text (an error status names its number)
};

// GET /taxonomy/aspects for one site and category (the connection record is
// read from the settings). Never throws; touches no cache.
FetchedAspects _fetch_aspects(const QString& site, const QString& category_id);

}  // namespace qv::specifics
