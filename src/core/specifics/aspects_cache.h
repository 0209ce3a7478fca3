#pragma once
// Category aspects as the item-specifics editor and the listings manager use
// them: the record made from the server's raw aspects, the taxonomy aspects
// cache ("<SITE>:<category id>" -> raw aspect list, one file per category in
// the cache folder), and the request that fills it.

#include <QString>
#include <QStringList>
#include <map>
#include <mutex>
#include <string>
#include <optional>
#include <vector>

#include "base/record.h"
#include "settings/config.h"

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
// ":", the category id trimmed. Every reader and writer of the aspects cache
// (and of older settings' `taxonomy_cache`) and of the listings manager's
// aspects cache goes through this.
QString aspects_cache_key(const QString& site, const QString& category_id);

// The aspects cache keeps one file per category in its folder under the
// cache folder (aspects_cache_dir()), each holding the server's raw list:
// the settings file stays small however many categories the seller uses,
// and a store writes only its own category. Together the files stay within
// kMaxAspectsCacheBytes and kMaxCachedCategories; the categories stored
// longest ago go first. A single list over kMaxAspectsCacheBytes is kept in
// memory only (its file is never written: it could not be read back).
inline constexpr size_t kMaxCachedCategories = 300;
inline constexpr qint64 kMaxAspectsCacheBytes = 64LL * 1024 * 1024;

// The cache's folder, created private; empty when no cache folder can be made
// (the cache then lives in memory only).
QString aspects_cache_dir();

// The process's copy of the aspects cache. At its first use it lists its
// folder; a category's file is read when the category is first asked for.
// Settings written by older versions held the cache under `taxonomy_cache`:
// that is moved into the folder at the first use and dropped from the
// settings. Thread-safe.
class AspectsCache {
public:
    // Whether the key is cached (an empty list counts: the category has no
    // aspects), and its records.
    std::pair<std::vector<Aspect>, bool> get(const QString& site, const QString& category_id) const;
    bool contains(const QString& site, const QString& category_id) const;
    // The server's list as stored, or nothing when the category is not cached.
    std::optional<Record> raw(const QString& site, const QString& category_id) const;
    // True when the cached list of the category has an aspect whose trimmed
    // name equals `name`.
    bool names_aspect(const QString& site, const QString& category_id, const QString& name) const;

    // Keeps the raw list in memory and writes it to the category's file as
    // the newest entry; the oldest files go while the cache is over its
    // limits. Returns whether the file was written; the entry stays in
    // memory either way (a list too large for the cache says so on the console).
    bool set(const QString& site, const QString& category_id, const Record& raw);

    // Forgets the category, in memory and on disk (the folders pane deletes a
    // category nothing uses any more). True when it was cached.
    bool forget(const QString& site, const QString& category_id);

    // One category of an older settings file's `taxonomy_cache`, read from a
    // file too large to be read whole (utils::read_settings_keeping): stored as
    // the first use stores those of a settings file, unless the folder holds
    // it already, and kept in memory only when it could not be written.
    void adopt_legacy(const std::string& key, Record&& raw);

    // Takes `taxonomy_cache` out of a settings object the caller has just
    // read. When the cache has not been loaded yet, an older version's cache
    // found there is the one moved into the folder (spares a second read of
    // a large file).
    void adopt_from(Record& cfg);

    // Forgets everything; the next use lists the folder again (tests).
    void reset();

private:
    void ensure_loaded(const Record* legacy = nullptr) const;
    void load_locked(const Record* legacy) const;
    void take_legacy(const Record& legacy) const;
    void take_legacy_entry(const std::string& key, Record raw, bool keep_in_memory) const;
    bool write_entry(const std::string& key, const Record& raw) const;
    void drop_stale_file(const std::string& key) const;
    void bring_in(const QString& site, const QString& category_id) const;
    const Record* entry_locked(const QString& site, const QString& category_id) const;
    std::optional<std::string> indexed_key_locked(const QString& site, const QString& category_id) const;

    struct OnDisk {
        std::string key;
        qint64 bytes = 0;
    };
    mutable std::mutex m_load_mutex;   // the first use, once
    mutable std::mutex m_write_mutex;  // one store or removal of files at a time
    mutable std::mutex m_mutex;        // the fields below
    mutable bool m_loaded = false;
    mutable QString m_dir;
    mutable std::vector<OnDisk> m_files;  // the files, stored longest ago first
    mutable std::map<std::string, Record> m_mem;
};

// The one cache of this process.
AspectsCache& taxonomy_cache();
// Hands the categories of an older settings file to taxonomy_cache().
utils::LegacyAspects legacy_aspects_sink();

struct FetchedAspects {
    std::vector<Aspect> aspects;
    std::optional<Record> raw;     // the list to cache; none after a failure or an answer without aspects
    std::optional<QString> error;  // the failure's text (an error status names its number)
};

// GET /taxonomy/aspects for one site and category (the connection record is
// read from the settings). Never throws; touches no cache.
FetchedAspects _fetch_aspects(const QString& site, const QString& category_id);

}  // namespace qv::specifics
