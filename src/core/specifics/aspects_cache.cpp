#include "specifics/aspects_cache.h"

#include <cstdio>

#include "base/site_code.h"
#include "server/server_client.h"
#include "specifics/specifics_store.h"

namespace qv::specifics {

namespace {

bool truthy(const Record& c, const char* key) {
    const Record* v = find(c, key);
    return v && v->is_boolean() && v->get<bool>();
}

std::vector<Aspect> records_of(const Record* raw) {
    return raw ? _normalize_aspects(*raw) : std::vector<Aspect>{};
}

}  // namespace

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
        for (const char* key : {"aspectValues", "values"}) {
            const Record* v = find(a, key);
            if (v && !is_blank(*v)) {
                values = v;
                break;
            }
        }
        if (values && values->is_array()) {
            for (const auto& v : *values) {
                const QString text = v.is_object() ? first_text(v, {"localizedValue", "value"}) : to_text(v);
                if (!text.isEmpty()) rec.values << text;
            }
        }
        out.push_back(std::move(rec));
    }
    return out;
}

QString aspects_cache_key(const QString& site, const QString& category_id) {
    return site_key_or_nl(site) + u':' + category_id.trimmed();
}

// ---- the cache ----------------------------------------------------------------

void AspectsCache::ensure_loaded() const {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_mem) return;
    }
    // Read without holding the cache's lock: a writer that holds the settings
    // lock may be asking the cache at this moment.
    Loaded loaded = load_config();
    std::lock_guard<std::mutex> lock(m_mutex);
    // An unreadable file leaves the slot empty, so the next use tries again.
    if (!m_mem && loaded.ok) m_mem = object_at(loaded.cfg, "taxonomy_cache");
}

const Record* AspectsCache::entry_locked(const QString& site, const QString& category_id) const {
    if (!m_mem) return nullptr;
    // Settings files written before the British site had one key may hold it under "GB".
    for (const QString& s : site_spellings(site_key_or_nl(site)))
        if (const Record* e = find(*m_mem, to_std(s + u':' + category_id.trimmed()).c_str())) return e;
    return nullptr;
}

std::pair<std::vector<Aspect>, bool> AspectsCache::get(const QString& site, const QString& category_id) const {
    ensure_loaded();
    std::lock_guard<std::mutex> lock(m_mutex);
    const Record* raw = entry_locked(site, category_id);
    return {records_of(raw), raw != nullptr};
}

bool AspectsCache::contains(const QString& site, const QString& category_id) const {
    ensure_loaded();
    std::lock_guard<std::mutex> lock(m_mutex);
    return entry_locked(site, category_id) != nullptr;
}

bool AspectsCache::names_aspect(const QString& site, const QString& category_id, const QString& name) const {
    ensure_loaded();
    std::lock_guard<std::mutex> lock(m_mutex);
    const Record* raw = entry_locked(site, category_id);
    if (!raw) return false;
    for (const auto& a : _normalize_aspects(*raw)) {
        if (a.name.trimmed() == name) return true;
    }
    return false;
}

bool AspectsCache::set(const QString& site, const QString& category_id, const Record& raw) {
    const std::string key = aspects_cache_key(site, category_id).toStdString();
    ensure_loaded();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_mem) m_mem = Record::object();
        (*m_mem)[key] = raw;
    }
    const Updated up = update_config([&](Record& cfg) {
        if (!cfg.contains("taxonomy_cache") || !cfg["taxonomy_cache"].is_object()) {
            cfg["taxonomy_cache"] = Record::object();
        }
        cfg["taxonomy_cache"][key] = raw;
        return true;
    });
    if (!up.ok()) {
        std::fprintf(stderr, "[item specifics] aspects of %s kept in memory only: the settings file was not %s\n",
                     key.c_str(), up.status == SaveStatus::LoadFailed ? "readable" : "saved");
    }
    return up.ok();
}

void AspectsCache::adopt_from(Record& cfg) {
    if (!cfg.is_object()) return;
    auto it = cfg.find("taxonomy_cache");
    if (it == cfg.end()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_mem) m_mem = Record::object();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_mem) m_mem = it->is_object() ? std::move(*it) : Record::object();
    }
    cfg.erase("taxonomy_cache");
}

void AspectsCache::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mem.reset();
}

AspectsCache& taxonomy_cache() {
    static AspectsCache cache;
    return cache;
}

// ---- the request ----------------------------------------------------------------

FetchedAspects _fetch_aspects(const QString& site, const QString& category_id) {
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
        out = FetchedAspects{};
        out.error = QString::fromStdString(e.what());
    }
    return out;
}

}  // namespace qv::specifics
