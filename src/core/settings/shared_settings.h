#pragma once
// The settings file read once for everyone who holds a copy of it. After a
// save (this program's or another running copy's) every window that follows
// the file wants it as saved: the first one to ask reads it, the others get
// the same object, and nobody reads it again until the file changes. A save
// of this process leaves what it wrote here, so the windows it wakes read
// nothing at all.
//
// The object is shared and never changed: a holder keeps the one it took
// for as long as it needs it, also while a newer one replaces it here.

#include <memory>
#include <string>

#include "base/record.h"
#include "settings/config.h"

namespace qv::settings {

// The key the shared settings leave out: the aspects cache of older
// versions, which can make up most of a large settings file and which only
// the item-specifics editor reads (from its own cache).
inline constexpr const char* SHARED_LEAVES_OUT = "taxonomy_cache";

struct Shared {
    std::shared_ptr<const Record> cfg;  // never null; an empty object unless the read went well
    LoadState state = LoadState::Missing;
    std::string error;
    bool ok() const { return state == LoadState::Ok || state == LoadState::Missing; }
};

// The settings file as it is now, without SHARED_LEAVES_OUT: read only when
// it changed since it was last read or saved here. Where there is no
// settings file the pair's own load answers (a legacy file), read fresh.
Shared shared(Pair pair = Pair::Compact);

// The settings store's saves: `saved` is now the file at `path`, as it stands
// (the settings lock held).
void keep_shared(const QString& path, const Record& saved);

}  // namespace qv::settings
