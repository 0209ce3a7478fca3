/*
 * Runs the logic of a category search: it turns an answer into table rows, remembers recent
 * answers and drops those that arrive too late. A session's start gives out a token with the
 * request and shows cached rows meanwhile; finish and set_flag take that token back and do nothing
 * once a newer search has started. Variations flags are fetched separately and can be merged into
 * rows from a per-session cache guarded by a mutex.
 */
#include "profiles/category_search.h"

#include <QList>
#include <algorithm>
#include <stdexcept>

#include "base/json_file.h"
#include "base/site_code.h"

namespace qv::logic {

Record CategoryPick::to_record() const {
    Record r = Record::object();
    r["id"] = to_std(id);
    r["name"] = to_std(name);
    r["path"] = to_std(path);
    return r;
}

CategorySearchRows rows_from_search_answer(const Record& answer) {
    if (!answer.is_array()) throw std::runtime_error("the category search answer is not a list");
    CategorySearchRows rows;
    for (const auto& e : answer) {
        // A malformed entry is skipped rather than failing the whole answer.
        if (!e.is_object()) continue;
        const QString id = first_text(e, {"categoryId", "id"});
        if (id.isEmpty()) continue;
        const Record* name = find(e, "name");
        const Record* path = find(e, "path");
        rows.push_back({id, name ? to_text(*name) : QString(), path ? to_text(*path) : QString(), "..."});
    }
    return rows;
}

CategorySearchKey category_search_key(const QString& site, const QString& query) {
    // Only the key is lower-cased, so " Shoes " and "shoes" share one entry while the request
    // keeps the text as typed, trimmed.
    return {site_key(site), query.trimmed().toLower()};
}

CategorySearchCache& CategorySearchCache::shared() {
    static CategorySearchCache cache;
    return cache;
}

std::optional<CategorySearchRows> CategorySearchCache::get(const CategorySearchKey& key) const {
    auto it = m_rows.find(key);
    if (it == m_rows.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

void CategorySearchCache::store(const CategorySearchKey& key, CategorySearchRows rows) {
    // Only a new key joins the queue, so m_order and m_rows hold the same keys. A repeated key in
    // the queue would make the trimming below drop rows too early.
    if (m_rows.find(key) == m_rows.end()) m_order.push_back(key);
    m_rows[key] = std::move(rows);
    // Storing a 41st key drops the one stored first; reading an entry does not renew its place.
    while (int(m_order.size()) > CATEGORY_SEARCH_CACHE_MAX) {
        m_rows.erase(m_order.front());
        m_order.pop_front();
    }
}

// True also for a key stored with no rows, for which get returns nothing.
bool CategorySearchCache::contains(const CategorySearchKey& key) const { return m_rows.count(key) > 0; }

void CategorySearchCache::clear() {
    m_rows.clear();
    m_order.clear();
}

std::optional<QString> VariationsFlagCache::get(const QString& category_id) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_flags.find(category_id);
    if (it == m_flags.end()) return std::nullopt;
    return it->second;
}

void VariationsFlagCache::set(const QString& category_id, const QString& flag) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_flags[category_id] = flag;
}

CategorySearchSession::CategorySearchSession(QString site, CategorySearchCache& cache)
    : m_site(std::move(site)), m_cache(cache) {}

std::optional<CategorySearchSession::Request> CategorySearchSession::start(const QString& text) {
    const QString query = text.trimmed();
    // Counts whole code points, so an emoji made of two UTF-16 units is one character.
    if (query.toUcs4().size() < CATEGORY_SEARCH_MIN_CHARS) {
        m_rows.clear();
        m_status = SEARCH_HINT;
        return std::nullopt;
    }
    // fetch_add returns the value before the addition, so the first search gets token 1. Workers
    // can watch the same counter through token_counter().
    const int token = m_token->fetch_add(1) + 1;
    m_rows.clear();
    m_status = SEARCH_BUSY;
    // Kept for finish, which stores the answer under it. Only the current token gets that far, so
    // the key belongs to the answer.
    m_key = category_search_key(m_site, query);
    if (auto cached = m_cache.get(m_key)) {
        m_rows = *cached;
        m_status = QString("Showing cached results (%1), refreshing...").arg(m_rows.size());
    }
    return Request{token, m_site, query};
}

bool CategorySearchSession::finish(int token, const std::optional<CategorySearchRows>& rows) {
    if (!current(token)) return false;
    // Only the status changes on a failure, so cached rows shown by start stay in the table.
    if (!rows) {
        m_status = SEARCH_FAILED;
        return true;
    }
    m_rows = *rows;
    m_status = QString("%1 categories").arg(m_rows.size());
    m_cache.store(m_key, m_rows);
    return true;
}

bool CategorySearchSession::set_flag(int token, const QString& category_id, const QString& flag) {
    if (!current(token)) return false;
    // Changes the rows on show; neither m_flags nor the search cache is written here.
    for (auto& r : m_rows) {
        if (r.id == category_id) r.flag = flag;
    }
    return true;
}

CategorySearchRows CategorySearchSession::with_known_flags(CategorySearchRows rows) const {
    // Works on its own copy of the rows and reads only the locked flag cache, so it does not touch
    // m_rows from a worker.
    for (auto& r : rows) {
        if (auto f = m_flags->get(r.id)) r.flag = *f;
    }
    return rows;
}

QString variations_flag_from_answer(long status, const std::string& body) {
    if (status >= 400) return "?";
    Record j = parse_outside_json(body, kMaxAnswerDepth);
    if (j.is_discarded()) return "?";
    const Record* v = find(j, "variations_enabled");
    // A non-zero number counts as true, but text such as "true" does not and gives "No".
    const bool on = v && ((v->is_boolean() && v->get<bool>()) || (v->is_number() && v->get<double>() != 0));
    return on ? "Yes" : "No";
}

QString fetch_variations_flag(const api::ServerConfig& cfg, const QString& site, const QString& category_id) {
    try {
        auto r = api::window_get(cfg, "/web/category/variations_enabled",
                                 {{"site", to_std(site)}, {"category_id", to_std(category_id)}}, 12.0);
        return variations_flag_from_answer(r.status, r.body);
    } catch (...) {
        // An exception becomes a flag value too, so a caller on a worker thread needs no handler
        // of its own.
        return "?";
    }
}

}  // namespace qv::logic
