#pragma once
// The manager's snapshot of the settings file (_cfg). Workers refresh it while
// the UI thread reads it, so it is never changed in place: a new snapshot
// replaces the old one whole, and a reader keeps the one it took.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/record.h"

namespace qv::manager {

class SettingsSnapshot {
public:
    SettingsSnapshot() : m_cfg(std::make_shared<const Record>(Record::object())) {}

    // The current snapshot; it stays valid and unchanged for as long as it is held.
    std::shared_ptr<const Record> get() const {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_cfg;
    }
    // A copy to change before saving.
    Record copy() const { return *get(); }
    // Replaces the snapshot; anything but an object becomes an empty object.
    void set(Record cfg) {
        auto next = std::make_shared<const Record>(cfg.is_object() ? std::move(cfg) : Record::object());
        std::lock_guard<std::mutex> lock(m_mu);
        m_cfg = std::move(next);
    }

private:
    mutable std::mutex m_mu;
    std::shared_ptr<const Record> m_cfg;
};

// The server base URL without trailing "/": the connection record's base
// (nothing when building the record failed), else server.base_url of the
// settings, else their server_base_url, else `default_base`.
std::string server_base_from(const std::optional<std::string>& record_base, const Record& cfg,
                             const std::string& default_base);

}  // namespace qv::manager
