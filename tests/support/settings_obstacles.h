#pragma once
// What can stand in the way of a settings save, for the tests that try each
// obstacle: the lock file's path, and file writes that fail as a full or
// read-only disk makes them fail.

#include <QString>
#include <system_error>

#include "settings/config.h"
#include "support/fixtures.h"

namespace qv::test {

inline QString settings_lock_path(const TempSettings& s) { return s.config_dir() + "/config.json.lock"; }

// Every write of the settings store fails with `e` (ENOSPC, EROFS, ...) and
// its retries do not wait.
inline utils::FileOps failing_writes(std::errc e) {
    utils::FileOps ops = utils::default_file_ops();
    ops.write = [e](const std::string&, const std::string&) { return std::make_error_code(e); };
    ops.sleep = [](double) {};
    return ops;
}

}  // namespace qv::test
