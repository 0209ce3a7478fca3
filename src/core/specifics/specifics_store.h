#pragma once
// The item-specifics editor's access to the settings file. It never works on
// a settings object it could not read: a file that exists but cannot be read
// or parsed (another program replacing it, a damaged disk) is tried again for
// a moment and then reported, never replaced by a legacy copy and never
// overwritten by a save built on an empty object.

#include <QString>
#include <functional>

#include "base/record.h"

namespace qv::specifics {

struct Loaded {
    Record cfg = Record::object();  // empty object when nothing could be read
    bool ok = true;                 // false: the file exists but could not be read
};

// The stored object, without defaults. A missing file is looked for in the
// legacy places (beside the program, the program's folder, the working
// directory) and the first one found is copied into the settings folder.
Loaded load_config();

enum class SaveStatus {
    Saved,
    Unchanged,
    LoadFailed,
    SaveFailed,
    OtherAccount,  // the live settings are another account's than the editor's: nothing was saved
};

struct Updated {
    SaveStatus status = SaveStatus::Unchanged;
    Record cfg;  // the settings as saved (or as read when unchanged); empty after a failure
    QString live_account;  // OtherAccount: the account whose settings are live
    bool ok() const { return status == SaveStatus::Saved || status == SaveStatus::Unchanged; }
};

// The editor's read-modify-write under the settings lock: reads the file
// fresh, lets fn change it (fn returns whether it changed anything) and saves
// only then. Nothing is saved when the read failed, nor, with `account` (the
// editor's: settings::account_of what it opened on), when the live settings
// are another account's now; fn is not called then.
Updated update_config(const std::function<bool(Record&)>& fn, const QString* account = nullptr);

// Modification time of a file in seconds (with its sub-second part); -1.0
// when it cannot be read.
double file_mtime(const QString& path);

}  // namespace qv::specifics
