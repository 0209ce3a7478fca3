#pragma once
// A value that widgets show and edit and whose watchers hear every write:
// the manager's text and flag variables (draft_title, var_status, ...). A
// watcher may be tied to an object (a widget): once that object is gone the
// watcher is dropped, so a closed part never hears a write.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

namespace qv::manager {

template <class T>
class Observable {
public:
    using Watcher = std::function<void(const T&)>;

    explicit Observable(T value = T()) : m_value(std::move(value)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return m_value; }
    // Every write reaches the watchers, also one that writes the same value.
    void set(T value) {
        m_value = std::move(value);
        notify();
    }

    // Returns an id for unwatch(). With `owner` the watcher ends with it.
    int watch(Watcher fn, QObject* owner = nullptr) {
        m_watchers.push_back({++m_next_id, std::move(fn), QPointer<QObject>(owner), owner != nullptr});
        return m_next_id;
    }
    void unwatch(int id) {
        for (auto& w : m_watchers)
            if (w.id == id) w.fn = nullptr;
    }

private:
    struct Entry {
        int id;
        Watcher fn;
        QPointer<QObject> owner;
        bool owned;
    };

    void notify() {
        // A watcher may watch or write again: walk a copy of the list.
        const std::vector<Entry> now = m_watchers;
        for (const Entry& w : now) {
            if (!w.fn || (w.owned && !w.owner)) continue;
            w.fn(m_value);
        }
        std::erase_if(m_watchers, [](const Entry& w) { return !w.fn || (w.owned && !w.owner); });
    }

    T m_value;
    std::vector<Entry> m_watchers;
    int m_next_id = 0;
};

using ObservableText = Observable<QString>;
using ObservableFlag = Observable<bool>;

}  // namespace qv::manager
