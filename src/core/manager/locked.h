#pragma once
// Small containers shared between the UI thread and background work: every
// look-up and every store is one step under the container's own lock, never
// held across a request.

#include <QHash>
#include <QSet>
#include <QString>
#include <mutex>
#include <optional>

namespace qv::manager {

template <class V>
class LockedMap {
public:
    std::optional<V> get(const QString& key) const {
        std::lock_guard<std::mutex> lock(m_mu);
        auto it = m_map.constFind(key);
        if (it == m_map.constEnd()) return std::nullopt;
        return *it;
    }
    bool contains(const QString& key) const {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_map.contains(key);
    }
    void put(const QString& key, V value) {
        std::lock_guard<std::mutex> lock(m_mu);
        m_map.insert(key, std::move(value));
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mu);
        m_map.clear();
    }
    qsizetype size() const {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_map.size();
    }

private:
    mutable std::mutex m_mu;
    QHash<QString, V> m_map;
};

class LockedSet {
public:
    // True when the value was not in the set yet.
    bool insert(const QString& value) {
        std::lock_guard<std::mutex> lock(m_mu);
        if (m_set.contains(value)) return false;
        m_set.insert(value);
        return true;
    }
    bool contains(const QString& value) const {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_set.contains(value);
    }
    void remove(const QString& value) {
        std::lock_guard<std::mutex> lock(m_mu);
        m_set.remove(value);
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mu);
        m_set.clear();
    }
    qsizetype size() const {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_set.size();
    }

private:
    mutable std::mutex m_mu;
    QSet<QString> m_set;
};

}  // namespace qv::manager
