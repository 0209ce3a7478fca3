#pragma once
// The pictures of the item in focus as the preview pane shows them: the
// item's own photos first, then its picture addresses (a downloaded copy
// that is already among the photos counted once), the placeholder shown when
// a picture cannot be drawn, and the item's photo list changed by dragging a
// thumbnail, "+" and "X". Also which photo files may be opened outside the
// program.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "base/record.h"

namespace qv::manager {

// The preview shows up to this many pictures of an item, in a strip that scrolls.
inline constexpr int PREVIEW_MAX_PICTURES = 24;

struct PreviewEntry {
    QString path;  // a local photo or a cache file; empty while an address is not downloaded
    QString url;   // empty for a local photo
    bool remote = false;
    bool operator==(const PreviewEntry&) const = default;
};

// Photos of `images` in order, then each non-blank address of `images_url`
// whose cache file is not one of those photos; an address carries its cache
// file when `cache_file_of` gives one (a file of more than 100 bytes).
std::vector<PreviewEntry> preview_picture_list(const Record& item,
                                               const std::function<QString(const QString&)>& cache_file_of);
// The same with the picture cache of this program.
std::vector<PreviewEntry> preview_picture_list(const Record& item);

// The addresses still to download (remote entries without a file).
QStringList pending_addresses(const std::vector<PreviewEntry>& entries);

// The big picture's text when no picture could be drawn for the entry shown
// (none: the item has no entry at that place); `failed`: its address is
// among those whose download failed.
QString preview_placeholder(const PreviewEntry* entry, bool failed);

// The index shown: lowered to the last entry when it lies beyond it, 0 for none.
int clamp_preview_index(int index, int count);

// The item's photos (`images`) as texts.
QStringList item_photos(const Record& item);

// The photo at `from` moved to `to` (the photos between shift by one); only
// within the item's photos. False when nothing moved.
bool move_item_photo(Record& item, int from, int to);

// The photo at `index` removed; the index to show next (the smaller of the
// index and the new last one, 0 when none is left), or nothing when `index`
// names no photo (a remote picture is shown).
std::optional<int> remove_item_photo(Record& item, int index);

// Appends each path that names an existing picture file, made absolute,
// unless the item holds it already. Returns how many were appended.
int add_item_photos(Record& item, const QStringList& paths);

// Whether a file may be opened with its default application: an existing
// regular file with a picture extension that reads as a picture.
bool opens_as_picture_file(const QString& path);

}  // namespace qv::manager
