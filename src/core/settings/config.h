#pragma once
// The settings store: one JSON object per user in config.json of the settings
// folder. Nothing is cached between uses; every reader reads the file fresh and
// every writer replaces the whole file atomically.
//
// Two families of access:
//  - the merged store (load_config/save_config), which lays the stored object
//    over DEFAULTS; the server client uses it;
//  - the raw pairs of the windows (settings::load/save/update), without
//    defaults, never raising.
// Every read-modify-write in this process runs under one lock (update()), so
// writers on different threads never lose each other's changes.

#include <QString>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "base/record.h"

namespace qv::utils {

// The settings folder path: $XDG_CONFIG_HOME/tavrenor, else ~/.config/tavrenor.
// Only computes the path.
QString user_config_dir();
// Same path, created (user-only, 0700) with its parents when missing.
QString ensure_user_config_dir();
// CONFIG_PATH: config.json in the settings folder.
QString config_path();

// The default description template (six lines, the first span left open).
extern const char* const DEFAULT_DESCRIPTION_HTML;
// The production base URL of the maker's server, the default of server.base_url.
extern const char* const PRODUCTION_SERVER_BASE;

// DEFAULTS: a fresh copy of the ten default keys, in their fixed order.
Record DEFAULTS();

// Merged store. load_config never fails.
Record load_config();
// Writes DEFAULTS with cfg laid over it. Throws std::system_error for every
// failure other than a permission refusal, which ends in a direct write.
void save_config(const Record& cfg);
// Read-modify-write through the merged store under the settings lock.
void update_merged(const std::function<void(Record&)>& fn);

// The stored object at `path` without defaults or legacy look-up; `state`
// tells 0 missing, 1 read, 2 broken (unreadable or not an object).
Record read_stored(const QString& path, int* state = nullptr);
// Plain writes of another settings file (the server record's optional path).
bool write_plain(const QString& path, const Record& obj);

// The settings lock: every read-modify-write of a settings file in this
// process holds it.
std::recursive_mutex& settings_mutex();

// Lays `over` on top of a copy of `base` (shallow): base keys keep their
// position, new keys follow in their own order.
Record overlay(const Record& base, const Record& over);

// ---- seams for tests --------------------------------------------------------
struct FileOps {
    // Writes bytes to a new file (mode 0600), replacing any file of that name.
    std::function<std::error_code(const std::string& path, const std::string& bytes)> write;
    // Atomically moves `from` over `to`.
    std::function<std::error_code(const std::string& from, const std::string& to)> replace;
    // Pauses between attempts, in seconds.
    std::function<void(double seconds)> sleep;
};
FileOps default_file_ops();
void set_file_ops(FileOps ops);
void reset_file_ops();

bool is_permission_refusal(const std::error_code& ec);

}  // namespace qv::utils

namespace qv::settings {

// Which window module's pair reads the file: they differ only in where they
// look for a legacy config.json when the settings file does not exist.
enum class Pair {
    Compact,          // start window and everyone at run time: copies the first legacy file found
    CategoryMapping,  // profiles window: reads config.json of the working directory, never copies
    TitleCoding,      // title-coding settings: copies from resource root or working directory
};

// The stored object, without defaults. Unreadable or non-object content reads
// as an empty object (the file stays as it is).
Record load(Pair pair = Pair::Compact);

// Replaces the settings file by cfg. Never throws; returns false (and says so
// on the console) when the write was given up.
bool save(const Record& cfg);

// The one read-modify-write: reloads the file, lets fn change its own keys and
// saves, all under the settings lock. Returns the save's success.
bool update(const std::function<void(Record&)>& fn, Pair pair = Pair::Compact);

// Legacy config.json places of a pair, in the order tried (for tests).
std::vector<QString> legacy_places(Pair pair);

// The folder of the program's own files (the executable's folder).
QString resource_root();

}  // namespace qv::settings
