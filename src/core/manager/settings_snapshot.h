#pragma once
// The manager's snapshot of the settings file (_cfg). Workers refresh it while
// the UI thread reads it, so it is never changed in place: a new snapshot
// replaces the old one whole, and a reader keeps the one it took.
//
// The window writes the settings file one way only (write_settings below):
// each write changes its own keys in the file as it is now and leaves the
// snapshot as the file was saved, in the same step. So what the rows, the
// profile lists and the switches read from the snapshot is what the file
// holds, without reloading it here and there.

#include <functional>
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

// The key of the settings file a snapshot leaves out: the item-specifics
// editor's aspects cache can make up most of a large file, and the window
// asks the process's copy of it instead.
inline constexpr const char* SNAPSHOT_LEAVES_OUT = "taxonomy_cache";

// The settings file read fresh, as a snapshot holds it.
Record load_snapshot_settings();

// Changes keys of the settings file: `change` edits its own keys in the file
// as it is now, under the settings lock (settings::update).
using SettingsWriter = std::function<bool(const std::function<void(Record&)>& change)>;

// Saves `change` through `write`, or through settings::update when no
// writer is given (a dialog opened outside the manager).
bool write_with(const SettingsWriter& write, const std::function<void(Record&)>& change);

// The window's one settings writer: the change is saved and `snapshot`
// becomes the file as saved, in the same step. False when nothing was saved
// (the file could not be read, or the save failed); the snapshot then stays
// as it was.
bool write_settings(SettingsSnapshot& snapshot, const std::function<void(Record&)>& change);

// The server base URL without trailing "/": the connection record's base
// (nothing when building the record failed), else server.base_url of the
// settings, else their server_base_url, else `default_base`.
std::string server_base_from(const std::optional<std::string>& record_base, const Record& cfg,
                             const std::string& default_base);

}  // namespace qv::manager
