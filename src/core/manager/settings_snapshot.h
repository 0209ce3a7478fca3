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
#include "settings/shared_settings.h"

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
    void set(Record cfg) { set(std::make_shared<const Record>(cfg.is_object() ? std::move(cfg) : Record::object())); }
    // The same with settings shared with other holders (settings::shared).
    void set(std::shared_ptr<const Record> cfg) {
        if (!cfg || !cfg->is_object()) cfg = std::make_shared<const Record>(Record::object());
        std::lock_guard<std::mutex> lock(m_mu);
        m_cfg = std::move(cfg);
    }

private:
    mutable std::mutex m_mu;
    std::shared_ptr<const Record> m_cfg;
};

// The key of the settings file a snapshot leaves out: the item-specifics
// editor's aspects cache can make up most of a large file, and the window
// asks the process's copy of it instead.
inline constexpr const char* SNAPSHOT_LEAVES_OUT = settings::SHARED_LEAVES_OUT;

// The settings file as it is now, as a snapshot holds it (settings::shared:
// read only when it changed since the last read or save).
Record load_snapshot_settings();

// Changes keys of the settings file: `change` edits its own keys in the file
// as it is now, under the settings lock (settings::update).
using SettingsWriter = std::function<bool(const std::function<void(Record&)>& change)>;

// Saves `change` through `write`, or through settings::update when no
// writer is given (a dialog opened outside the manager).
bool write_with(const SettingsWriter& write, const std::function<void(Record&)>& change);

// The window's one settings writer: the change is saved and `snapshot`
// becomes the file as saved, in the same step. False when nothing was saved
// (the file could not be read, the save failed, or the file holds another
// account's settings than the snapshot); the snapshot then stays as it was.
bool write_settings(SettingsSnapshot& snapshot, const std::function<void(Record&)>& change);
// The same into the settings of `account` (settings::account_of what the
// window or dialog holds): once another account's settings are live,
// nothing is written (OtherAccount, `live` naming that account).
settings::Written write_settings_for(SettingsSnapshot& snapshot, const QString& account,
                                     const std::function<void(Record&)>& change, QString* live = nullptr);

// The server base URL without trailing "/": the connection record's base
// (nothing when building the record failed), else server.base_url of the
// settings, else their server_base_url, else `default_base`.
std::string server_base_from(const std::optional<std::string>& record_base, const Record& cfg,
                             const std::string& default_base);

}  // namespace qv::manager
