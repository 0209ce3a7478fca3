/*
 * Keeps the item specifics lists of categories, one JSON file per category, and turns the server's
 * raw lists into Aspect records. The first use loads an index of the cache folder, trims it to the
 * size and count limits and takes in entries older versions kept in the settings. After that a
 * lookup finds the key in the index, reads the file into memory when it is first wanted, and
 * normalizes the raw list at each call. A store goes to memory first and then to disk, where the
 * oldest files make room. Locks are taken in the order settings, load, write, m_mutex, and files
 * are read and written with m_mutex released, so lookups of other categories go on meanwhile.
 */
#include "specifics/aspects_cache.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cstdio>

#include "base/json_file.h"
#include "base/local_file.h"
#include "base/own_place.h"
#include "base/site_code.h"
#include "server/server_client.h"
#include "settings/config.h"
#include "specifics/specifics_store.h"

namespace qv::specifics {

namespace {

// Only a JSON boolean true counts: a missing key, the text "true" or the number 1 all give false.
bool truthy(const Record& c, const char* key) {
    const Record* v = find(c, key);
    return v && v->is_boolean() && v->get<bool>();
}

std::vector<Aspect> records_of(const Record* raw) {
    return raw ? _normalize_aspects(*raw) : std::vector<Aspect>{};
}

}  // namespace

// Takes either the bare list or an object holding it under "aspects"; anything else gives an empty
// result. The order of the list is kept, and an entry that is no object or has no name is skipped
// without failing the rest.
std::vector<Aspect> _normalize_aspects(const Record& raw) {
    const Record* list = &raw;
    if (raw.is_object()) list = find(raw, "aspects");
    std::vector<Aspect> out;
    if (!list || !list->is_array()) return out;
    for (const auto& a : *list) {
        if (!a.is_object()) continue;
        Aspect rec;
        rec.name = first_text(a, {"localizedAspectName", "aspectName", "name"});
        if (rec.name.isEmpty()) continue;
        const Record c = object_at(a, "aspectConstraint");
        rec.required = truthy(c, "aspectRequired") || truthy(c, "required") ||
                       text_at(c, "itemToAspectCardinality") == "SINGLE";
        rec.mode = first_text(c, {"aspectMode", "mode"}).toUpper();
        rec.selection_only = rec.mode == "SELECTION_ONLY";
        const Record* values = nullptr;
        // The first key with a value that is not blank wins, even if that value turns out to be no
        // list: the aspect then has no values, and the second key is not tried.
        for (const char* key : {"aspectValues", "values"}) {
            const Record* v = find(a, key);
            if (v && !is_blank(*v)) {
                values = v;
                break;
            }
        }
        if (values && values->is_array()) {
            for (const auto& v : *values) {
                // A value may be an object with its text under one of two keys, or a plain value;
                // those without text are left out.
                const QString text = v.is_object() ? first_text(v, {"localizedValue", "value"}) : to_text(v);
                if (!text.isEmpty()) rec.values << text;
            }
        }
        out.push_back(std::move(rec));
    }
    return out;
}

// This key names the category in memory, in the index and, encoded, on disk, so every store must
// build it here. The id is trimmed: with the site key DE, " 9355 " gives "DE:9355".
QString aspects_cache_key(const QString& site, const QString& category_id) {
    return site_key_or_nl(site) + u':' + category_id.trimmed();
}

// ---- the cache ----------------------------------------------------------------

namespace {

const char* const kLegacyKey = "taxonomy_cache";

// A category's file: its key with everything but letters, digits, "-", "."
// and "_" written as %XX, so any category id the server or a draft file
// names stays one file inside the folder.
QString aspects_file_name(const std::string& key) {
    // "DE:9355" becomes "DE%3A9355.json"; a slash in an id becomes %2F and so cannot lead into
    // another folder.
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(key))) + QStringLiteral(".json");
}

// The reverse of aspects_file_name, for names found in the folder. The decoded key must encode to
// the very same name again: "DE%3a9355.json" decodes well but is refused, as the key's own file is
// written with %3A. Without this check the index could list a key whose file, looked for by its
// encoded name, is not there. Refused files are neither counted nor removed.
std::optional<std::string> key_of_file(const QString& name) {
    if (!name.endsWith(QStringLiteral(".json"))) return std::nullopt;
    const QString key = QUrl::fromPercentEncoding(name.chopped(5).toLatin1());
    if (!key.contains(u':') || aspects_file_name(key.toStdString()) != name) return std::nullopt;
    return key.toStdString();
}

}  // namespace

QString aspects_cache_dir() { return private_cache_dir(QStringLiteral("aspects")); }

// Loads once, on first use. The quick check under m_mutex serves later calls; the second one,
// under m_load_mutex, catches a caller that waited while another thread loaded. m_mutex is let go
// in between because load_locked takes it itself. Only the call that does the load looks at
// `legacy`.
void AspectsCache::ensure_loaded(const Record* legacy) const {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_loaded) return;
    }
    // The settings lock first: a reader that holds it (a settings update
    // asking the cache) must not wait here for a first use that waits for it.
    std::lock_guard settings_hold(utils::settings_mutex());
    std::lock_guard<std::mutex> once(m_load_mutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_loaded) return;
    }
    load_locked(legacy);
}

// Called with the settings lock and m_load_mutex held, but not m_mutex. An empty folder path
// leaves the index empty, and the cache then works from memory alone.
void AspectsCache::load_locked(const Record* legacy) const {
    const QString dir = aspects_cache_dir();
    struct Found {
        std::string key;
        qint64 bytes;
        qint64 written;
    };
    std::vector<Found> found;
    if (!dir.isEmpty()) {
        utils::remove_save_leftovers(dir);
        for (const QFileInfo& f : QDir(dir).entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden)) {
            const auto key = key_of_file(f.fileName());
            struct stat st {};
            // The time straight from the file system: no local-time conversion,
            // which is not safe on several threads at once.
            if (key && ::stat(QFile::encodeName(f.filePath()).constData(), &st) == 0)
                found.push_back({*key, static_cast<qint64>(st.st_size),
                                 static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec});
        }
    }
    // Oldest first is the order m_files keeps from here on: write_entry adds at the end and makes
    // room from the front.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.written < b.written; });
    // Another copy of the program, or one of an older limit, may have left more.
    qint64 total = 0;
    for (const Found& f : found) total += f.bytes;
    std::size_t first = 0;
    // Drops from the old end until both limits hold. With room for 3 categories and 5 small files,
    // the first 2 are removed and the index starts with the third.
    while (first < found.size() && (total > kMaxAspectsCacheBytes || found.size() - first > kMaxCachedCategories)) {
        QFile::remove(dir + u'/' + aspects_file_name(found[first].key));
        total -= found[first++].bytes;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dir = dir;
        m_files.clear();
        for (std::size_t i = first; i < found.size(); ++i) m_files.push_back({found[i].key, found[i].bytes});
    }
    // A caller that already took the old entries out of its own copy of the settings hands them
    // over here; otherwise the settings file is read for them.
    if (legacy) {
        take_legacy(*legacy);
    } else {
        const Loaded cfg = load_config();
        if (cfg.ok) {
            if (const Record* old = find(cfg.cfg, kLegacyKey)) take_legacy(*old);
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set last: until then other callers wait at m_load_mutex, so none of them sees the index
    // without the old settings' entries.
    m_loaded = true;
}

// With keep_in_memory the entry is in memory before the write and stays there. Without it, memory
// gets the entry only when the write failed; a written one is read back by bring_in when it is
// asked for. This spares memory while many entries are handed over one by one.
void AspectsCache::take_legacy_entry(const std::string& key, Record raw, bool keep_in_memory) const {
    {
        // A category the folder holds already is newer than the settings' copy.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const OnDisk& f : m_files)
            if (f.key == key) return;
        if (keep_in_memory) m_mem[key] = raw;
    }
    if (!write_entry(key, raw) && !keep_in_memory) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mem[key] = std::move(raw);
    }
}

void AspectsCache::adopt_legacy(const std::string& key, Record&& raw) {
    ensure_loaded();
    take_legacy_entry(key, std::move(raw), false);
}

// Entries are taken over before the key leaves the settings. A value that is no object has nothing
// to take over, but its key is removed all the same.
void AspectsCache::take_legacy(const Record& legacy) const {
    if (legacy.is_object()) {
        // Oldest first, so the newest end up newest.
        for (auto it = legacy.begin(); it != legacy.end(); ++it) take_legacy_entry(it.key(), it.value(), true);
    }
    // Out of the settings, so every settings write stays small again.
    const Updated up = update_config([](Record& cfg) { return cfg.erase(kLegacyKey) > 0; });
    if (!up.ok())
        std::fprintf(stderr, "[item specifics] the aspects cache of older versions stays in the settings file: %s\n",
                     up.status == SaveStatus::LoadFailed ? "it could not be read" : "it could not be saved");
}

// Called with m_write_mutex held. Memory is left as it is, so the newer list that could not be
// written still answers for this run.
void AspectsCache::drop_stale_file(const std::string& key) const {
    QString dir;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dir = m_dir;
        std::erase_if(m_files, [&](const OnDisk& f) { return f.key == key; });
    }
    if (!dir.isEmpty()) QFile::remove(dir + u'/' + aspects_file_name(key));
}

// True only when the list is on disk. m_write_mutex is held to the end, so two stores cannot both
// choose files to drop from the same index, and the index changes in step with the folder.
bool AspectsCache::write_entry(const std::string& key, const Record& raw) const {
    const std::string text = compact_json_text(raw);
    const qint64 bytes = static_cast<qint64>(text.size());
    std::lock_guard<std::mutex> writing(m_write_mutex);
    // Whenever a newer list is not written, an older one on disk goes: the
    // next start would take it for the category's current aspects.
    if (bytes > kMaxAspectsCacheBytes) {
        std::fprintf(stderr, "[item specifics] aspects of %s kept in memory only: %s\n", key.c_str(),
                     qPrintable(size_limit_text(kMaxAspectsCacheBytes)));
        drop_stale_file(key);
        return false;
    }
    QString dir;
    std::vector<std::string> drop;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dir = m_dir;
        // Counts the folder as it would be after the write: the new size in, the key's old file
        // out. With a limit of 3 and A, B, C on disk, storing D makes 4 and drops A; storing B
        // again stays at 3 and drops nothing. As the new list alone is within the limit, dropping
        // the others always suffices.
        qint64 total = bytes;
        std::size_t count = 1;
        for (const OnDisk& f : m_files) {
            if (f.key == key) continue;
            total += f.bytes;
            ++count;
        }
        for (const OnDisk& f : m_files) {
            if (total <= kMaxAspectsCacheBytes && count <= kMaxCachedCategories) break;
            if (f.key == key) continue;
            drop.push_back(f.key);
            total -= f.bytes;
            --count;
        }
    }
    if (dir.isEmpty()) return false;
    // Written before anything is dropped, so a failed write costs no other category its file.
    if (const std::error_code ec = utils::write_file_atomic(dir + u'/' + aspects_file_name(key), text)) {
        std::fprintf(stderr, "[item specifics] aspects of %s kept in memory only: %s\n", key.c_str(),
                     ec.message().c_str());
        drop_stale_file(key);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::erase_if(m_files, [&](const OnDisk& f) {
            return f.key == key || std::find(drop.begin(), drop.end(), f.key) != drop.end();
        });
        // A list stored again moves to the end and counts as the newest.
        m_files.push_back({key, bytes});
        // Dropped categories leave memory too; otherwise contains() would go on naming them and
        // memory would grow past the limits.
        for (const std::string& k : drop) m_mem.erase(k);
    }
    for (const std::string& k : drop) QFile::remove(dir + u'/' + aspects_file_name(k));
    return true;
}

// The caller holds m_mutex. Memory is asked as well as the index, because a list that could not be
// written is in memory alone.
std::optional<std::string> AspectsCache::indexed_key_locked(const QString& site, const QString& category_id) const {
    // Settings written before the British site had one key may hold it under "GB".
    for (const QString& s : site_spellings(site_key_or_nl(site))) {
        const std::string key = to_std(s + u':' + category_id.trimmed());
        if (m_mem.count(key)) return key;
        for (const OnDisk& f : m_files)
            if (f.key == key) return key;
    }
    return std::nullopt;
}

// The pointer is good only while the caller holds m_mutex. Null also stands for a category that is
// on disk but not yet read, so bring_in goes first.
const Record* AspectsCache::entry_locked(const QString& site, const QString& category_id) const {
    const auto key = indexed_key_locked(site, category_id);
    if (!key) return nullptr;
    const auto it = m_mem.find(*key);
    return it == m_mem.end() ? nullptr : &it->second;
}

// Reads an indexed file into memory and does nothing for a category that is unknown or already
// there. It reports no failure: the caller looks again under m_mutex and takes an absent entry as
// not cached.
void AspectsCache::bring_in(const QString& site, const QString& category_id) const {
    std::string key;
    QString dir;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = indexed_key_locked(site, category_id);
        if (!found || m_mem.count(*found)) return;
        key = *found;
        dir = m_dir;
    }
    // Read without the lock: other categories are asked for meanwhile.
    const QString path = dir + u'/' + aspects_file_name(key);
    QByteArray bytes;
    QString why;
    // Starts as discarded, so a file that is gone or refused takes the same path below as one that
    // does not parse.
    Record raw(Record::value_t::discarded);
    if (const std::error_code ec = read_regular_file(path, kMaxAspectsCacheBytes, bytes)) {
        // A read that could not be made this time says nothing against the
        // file: it stays cached, and is read again when next asked for.
        if (ec != std::errc::no_such_file_or_directory && !file_refused(ec)) return;
        if (ec != std::errc::no_such_file_or_directory) why = file_refusal_text(ec, kMaxAspectsCacheBytes);
    } else {
        raw = parse_outside_json(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                 kMaxFileDepth);
        if (raw.is_discarded()) why = QStringLiteral("not valid JSON");
    }
    if (raw.is_discarded()) {
        // Gone (another copy of the program made room) or damaged: not cached
        // any more. A damaged file is set aside, unless a newer list was stored
        // for the category meanwhile; the server is asked again.
        std::lock_guard<std::mutex> writing(m_write_mutex);
        // m_write_mutex is already held here, as in write_entry, so no store can be replacing this
        // file while it is set aside.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_mem.count(key)) return;
        if (!why.isEmpty()) set_file_aside(path, why, "item specifics");
        std::erase_if(m_files, [&](const OnDisk& f) { return f.key == key; });
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // A list stored while the file was being read is newer than what was read, so it stays.
    if (m_mem.count(key)) return;
    m_mem.emplace(key, std::move(raw));
}

// The flag tells a cached category without aspects (empty list, true) from one that is not cached
// (empty list, false).
std::pair<std::vector<Aspect>, bool> AspectsCache::get(const QString& site, const QString& category_id) const {
    ensure_loaded();
    bring_in(site, category_id);
    std::lock_guard<std::mutex> lock(m_mutex);
    const Record* raw = entry_locked(site, category_id);
    return {records_of(raw), raw != nullptr};
}

std::optional<Record> AspectsCache::raw(const QString& site, const QString& category_id) const {
    ensure_loaded();
    bring_in(site, category_id);
    std::lock_guard<std::mutex> lock(m_mutex);
    const Record* stored = entry_locked(site, category_id);
    return stored ? std::optional<Record>(*stored) : std::nullopt;
}

// Answers from the index without reading the file, so it may say true for a file that the first
// read then finds damaged.
bool AspectsCache::contains(const QString& site, const QString& category_id) const {
    ensure_loaded();
    std::lock_guard<std::mutex> lock(m_mutex);
    return indexed_key_locked(site, category_id).has_value();
}

// The stored name is trimmed but `name` is not, and case counts: " Brand" in the list matches
// "Brand", while asking for "Brand " finds nothing.
bool AspectsCache::names_aspect(const QString& site, const QString& category_id, const QString& name) const {
    ensure_loaded();
    bring_in(site, category_id);
    std::lock_guard<std::mutex> lock(m_mutex);
    const Record* raw = entry_locked(site, category_id);
    if (!raw) return false;
    for (const auto& a : _normalize_aspects(*raw)) {
        if (a.name.trimmed() == name) return true;
    }
    return false;
}

// Memory first, so readers get the new list while the file is still being written, and bring_in
// can tell that its own read is out of date. False means the list lasts for this run but is not on
// disk.
bool AspectsCache::set(const QString& site, const QString& category_id, const Record& raw) {
    const std::string key = aspects_cache_key(site, category_id).toStdString();
    ensure_loaded();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mem[key] = raw;
    }
    return write_entry(key, raw);
}

bool AspectsCache::forget(const QString& site, const QString& category_id) {
    const std::string key = aspects_cache_key(site, category_id).toStdString();
    ensure_loaded();
    // Held until the file is gone, so a store of the same category cannot put its file in place
    // between the index change and the removal.
    std::lock_guard<std::mutex> writing(m_write_mutex);
    QString dir;
    bool had = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dir = m_dir;
        had = m_mem.erase(key) > 0;
        // The erase stands before the `||`, so the index is cleaned also when memory already held
        // the entry.
        had = std::erase_if(m_files, [&](const OnDisk& f) { return f.key == key; }) > 0 || had;
    }
    if (!dir.isEmpty()) QFile::remove(dir + u'/' + aspects_file_name(key));
    return had;
}

// Takes the old entries out of a settings object the caller holds. Without the key the cache is
// still loaded, and then looks in the settings file itself.
void AspectsCache::adopt_from(Record& cfg) {
    if (!cfg.is_object()) return;
    auto it = cfg.find(kLegacyKey);
    if (it == cfg.end()) {
        ensure_loaded(nullptr);
        return;
    }
    const Record legacy = std::move(*it);
    cfg.erase(kLegacyKey);
    ensure_loaded(&legacy);
}

// Forgets the state in memory and leaves the files, so the next use loads the folder anew. All
// three locks are taken, in the usual order, so that no load or write is halfway through.
void AspectsCache::reset() {
    std::lock_guard<std::mutex> once(m_load_mutex);
    std::lock_guard<std::mutex> writing(m_write_mutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loaded = false;
    m_dir.clear();
    m_files.clear();
    m_mem.clear();
}

AspectsCache& taxonomy_cache() {
    static AspectsCache cache;
    return cache;
}

utils::LegacyAspects legacy_aspects_sink() {
    return [](const std::string& key, Record&& raw) { taxonomy_cache().adopt_legacy(key, std::move(raw)); };
}

// ---- the request ----------------------------------------------------------------

FetchedAspects _fetch_aspects(const QString& site, const QString& category_id) {
    // Ends in one of three ways: `raw` and `aspects` filled, everything empty for an object
    // without "aspects", or `error` alone. An empty list from the server still sets `raw`, which
    // keeps "no aspects" apart from "nothing to cache".
    FetchedAspects out;
    try {
        const api::ServerConfig server = api::ServerConfig::from_config();
        const Record answer = api::fetch_item_aspects(server, site.toStdString(), category_id.trimmed().toStdString());
        if (answer.is_object()) {
            const Record* list = find(answer, "aspects");
            if (!list) return out;  // nothing to cache, and no failure either
            out.raw = *list;
        } else {
            out.raw = answer;
        }
        if (!out.raw->is_array()) throw std::runtime_error("The server's aspects answer is not a list");
        out.aspects = _normalize_aspects(*out.raw);
    } catch (const std::exception& e) {
        // Starts over, so a `raw` that proved to be no list does not go out along with the error.
        out = FetchedAspects{};
        out.error = QString::fromStdString(e.what());
    }
    return out;
}

}  // namespace qv::specifics
