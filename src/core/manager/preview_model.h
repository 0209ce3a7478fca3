#pragma once
// The pictures of a draft item as one list, the one the preview pane shows,
// the #Img column counts and the publishing rows send: the item's own photos
// first (local files, downloaded copies of its addresses among them), then
// each of its picture addresses not downloaded among them yet. Also the
// placeholder shown when a picture cannot be drawn, the list changed by
// dragging a thumbnail, "+", "X" and downloads that land late, and which
// photo files may be opened outside the program.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "base/record.h"

namespace qv::manager {

// The preview shows up to this many pictures of an item, in a strip that scrolls.
inline constexpr int PREVIEW_MAX_PICTURES = 24;

// How two photo paths are compared: made absolute and clean.
QString picture_path_key(const QString& path);

// One picture an item holds: a photo of `images`, or an address of
// `images_url` whose file (`cache_root`/img_<md5>.jpg) is not among the
// photos yet.
struct ItemPicture {
    QString path;  // the photo; empty for an address
    QString url;   // the address; empty for a photo
    bool operator==(const ItemPicture&) const = default;
};
// The item's pictures in the order the seller sees them: its photos, then
// its addresses not downloaded among them; no picture twice. Reads no file.
std::vector<ItemPicture> item_pictures(const Record& item, const QString& cache_root);
// The addresses of that list, in order.
QStringList pending_picture_addresses(const Record& item, const QString& cache_root);

// Whether a file of the picture cache can stand for its address: a regular
// file of more than 100 bytes.
bool usable_cache_copy(const QString& path);
// The photos of the item that are the downloaded copy (the cache file in
// `cache_root`) of one of its addresses and that `usable` refuses: copies the
// cache lost (another copy of the program trimmed them, the seller emptied
// the folder). Each still has its address.
QStringList lost_cache_copies(const Record& item, const QString& cache_root,
                              const std::function<bool(const QString&)>& usable = usable_cache_copy);
// Those photos leave `images`, so that each address counts as not downloaded
// again: it is shown, fetched and sent by its address instead of the picture
// being lost. Returns how many left.
int fall_back_to_addresses(Record& item, const QString& cache_root,
                           const std::function<bool(const QString&)>& usable = usable_cache_copy);

struct PreviewEntry {
    QString path;  // a local photo or a cache file; empty while an address is not downloaded
    QString url;   // empty for a local photo
    bool remote = false;
    bool operator==(const PreviewEntry&) const = default;
};

// The item's pictures (item_pictures); an address carries its cache file
// when `usable_copy` says that file can be shown. A downloaded copy that
// `usable_copy` refuses stands in its place as its address (to download
// again), as one not downloaded yet does.
std::vector<PreviewEntry> preview_picture_list(const Record& item, const QString& cache_root,
                                               const std::function<bool(const QString&)>& usable_copy);
// The same with the picture cache of this program (a copy of more than 100 bytes).
std::vector<PreviewEntry> preview_picture_list(const Record& item);

// The addresses still to download (remote entries without a file).
QStringList pending_addresses(const std::vector<PreviewEntry>& entries);

// The big picture's text when no picture could be drawn for the entry shown
// (none: the item has no entry at that place); `failed`: its address is
// among those whose download failed.
QString preview_placeholder(const PreviewEntry* entry, bool failed);

// The index shown: lowered to the last entry when it lies beyond it, 0 for none.
int clamp_preview_index(int index, int count);

// The item's photos (`images`) as texts, each once.
QStringList item_photos(const Record& item);

// The photo at `from` moved to `to` (the photos between shift by one); only
// within the item's photos. False when nothing moved.
bool move_item_photo(Record& item, int from, int to);

// "X" on the picture at `index` of item_pictures. A photo leaves `images`,
// and when it is the downloaded copy of an address that address leaves
// `images_url` too, so the picture does not come back as its address; an
// address not downloaded yet leaves `images_url`. Files on disk stay. The
// index to show next (the smaller of the index and the new last one, 0 when
// none is left), or nothing when `index` names no picture.
std::optional<int> remove_item_picture(Record& item, int index, const QString& cache_root);

// The files of an item's picture addresses, as a download gives them.
struct FetchedPicture {
    QString address;  // as the item held it when the download started
    QString fetched;  // the address the file was fetched by (its full-size form)
    QString file;     // the downloaded file (the cache file of `fetched`)
};
// A download landing on the item as the seller left it meanwhile: each
// address the item still holds and has not downloaded yet takes the form it
// was fetched by, and its file joins the photos, in the order of the
// addresses, after the photos already there; up to the first address that
// got no file, which keeps its place (the files after it join once it has
// come), so the pictures keep the order the seller sees. Photos added,
// removed or reordered meanwhile stay as they are, and an address the seller
// removed stays out. Returns whether the item changed.
bool take_fetched_pictures(Record& item, const std::vector<FetchedPicture>& got, const QString& cache_root);

// Appends each path that names an existing picture file, made absolute,
// unless the item holds it already. Returns how many were appended.
int add_item_photos(Record& item, const QStringList& paths);

// Whether a file may be opened with its default application: an existing
// regular file with a picture extension that reads as a picture.
bool opens_as_picture_file(const QString& path);

}  // namespace qv::manager
