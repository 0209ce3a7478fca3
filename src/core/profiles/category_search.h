#pragma once
// The category search picker without its window: the category pick handed to
// callers, the table rows built from a taxonomy answer, the process-wide cache
// of the last 40 searches, the search token that drops stale answers, the
// per-window cache of variations flags and the flag request itself.

#include <QString>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "server/server_client.h"
#include "base/record.h"

namespace qv::logic {

// What both pickers hand to their caller.
struct CategoryPick {
    QString id;
    QString name;
    QString path;
    Record to_record() const;  // {id, name, path}
};

// One row of the search table. `flag` is "..." until known, then "Yes", "No" or "?".
struct CategorySearchRow {
    QString id;
    QString name;
    QString path;
    QString flag = "...";
    bool operator==(const CategorySearchRow&) const = default;
};
using CategorySearchRows = std::vector<CategorySearchRow>;

// Rows of a taxonomy search answer (a list; categoryId else id, entries
// without an id left out). Throws std::runtime_error when the answer is not a list.
CategorySearchRows rows_from_search_answer(const Record& answer);

inline constexpr int CATEGORY_SEARCH_MIN_CHARS = 2;
inline constexpr int CATEGORY_SEARCH_CACHE_MAX = 40;
inline constexpr const char* SEARCH_HINT = "Type at least 2 characters to search categories.";
inline constexpr const char* SEARCH_BUSY = "Searching categories...";
inline constexpr const char* SEARCH_FAILED = "Search failed. Please try again.";

// (site upper-cased, trimmed query lower-cased).
using CategorySearchKey = std::pair<QString, QString>;
CategorySearchKey category_search_key(const QString& site, const QString& query);

// The last answers of the whole process, at most 40 keys. Storing again under
// a known key replaces its rows and keeps its place; the oldest key goes
// first. UI thread only.
class CategorySearchCache {
public:
    static CategorySearchCache& shared();
    // The rows under the key; nothing when missing or empty (an empty answer
    // counts as not cached).
    std::optional<CategorySearchRows> get(const CategorySearchKey& key) const;
    void store(const CategorySearchKey& key, CategorySearchRows rows);
    bool contains(const CategorySearchKey& key) const;
    int size() const { return int(m_order.size()); }
    void clear();

private:
    std::map<CategorySearchKey, CategorySearchRows> m_rows;
    std::deque<CategorySearchKey> m_order;
};

// Variations flags of one picker window, shared with its flag threads.
class VariationsFlagCache {
public:
    std::optional<QString> get(const QString& category_id) const;
    void set(const QString& category_id, const QString& flag);

private:
    mutable std::mutex m_lock;
    std::map<QString, QString> m_flags;
};

// The state of one search picker window: the token, the rows shown and the
// status line. Each search that sends a request moves the token on, so an
// older answer or flag that arrives late is dropped.
class CategorySearchSession {
public:
    explicit CategorySearchSession(QString site, CategorySearchCache& cache = CategorySearchCache::shared());

    struct Request {
        int token = 0;
        QString site;   // as the picker was given it
        QString query;  // trimmed
    };
    // Starts a search: nothing (and the hint) for fewer than two characters;
    // otherwise the table shows the cached rows of the key, if any, while the
    // request runs.
    std::optional<Request> start(const QString& text);
    // The answer of a search (rows, or the failure's text). False when it is
    // stale and was dropped.
    bool finish(int token, const std::optional<CategorySearchRows>& rows);
    // A flag for one row. False when stale.
    bool set_flag(int token, const QString& category_id, const QString& flag);
    // Rows with the window's known flags filled in (done on the worker).
    CategorySearchRows with_known_flags(CategorySearchRows rows) const;

    bool current(int token) const { return m_token->load() == token; }
    const CategorySearchRows& rows() const { return m_rows; }
    const QString& status() const { return m_status; }
    const QString& site() const { return m_site; }
    std::shared_ptr<std::atomic<int>> token_counter() const { return m_token; }
    std::shared_ptr<VariationsFlagCache> flags() const { return m_flags; }

private:
    QString m_site;
    CategorySearchCache& m_cache;
    std::shared_ptr<std::atomic<int>> m_token = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<VariationsFlagCache> m_flags = std::make_shared<VariationsFlagCache>();
    CategorySearchKey m_key;
    CategorySearchRows m_rows;
    QString m_status;
};

// "Yes" for a true variations_enabled, "No" otherwise, "?" for a status of
// 400 or more or a body that is not JSON.
QString variations_flag_from_answer(long status, const std::string& body);
// GET /web/category/variations_enabled, once, 12 s; "?" on any failure.
QString fetch_variations_flag(const api::ServerConfig& cfg, const QString& site, const QString& category_id);

}  // namespace qv::logic
