#pragma once
// The listings manager's picture service: pictures downloaded by address into
// the picture cache (img_<md5>.jpg in varistack_cache, named by
// base/url_cache.h), the rewriting of marketplace picture addresses to a
// small size for thumbnails and a large one for publishing, and the caching
// of an online item's full-size pictures just before it is published.
//
// Everything here blocks and runs on background threads; nothing touches a
// widget or a draft item. Failures come back as "nothing" and one line in the
// picture-download log (manager/image_log.h).

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "base/record.h"
#include "manager/draft_items.h"
#include "manager/preview_model.h"

namespace qv::api {
class HttpPool;
}

namespace qv::manager {

// The marketplace's picture host.
inline constexpr const char* kImageHost = "i.ebayimg.com";
// No picture answer is read beyond this size.
inline constexpr qint64 kMaxPictureBytes = qint64(30) << 20;
// A thumbnail (a 140-pixel picture) is far smaller: an answer past this is
// no thumbnail, and its transfer stops there.
inline constexpr qint64 kMaxThumbBytes = qint64(4) << 20;
// The picture cache folder is kept within this many bytes: every address a
// listing names is fetched into it, so without a limit it would grow with
// whatever servers send.
inline constexpr qint64 kPictureCacheBudget = qint64(1) << 30;
// At most this many pictures per listing are fetched (the marketplace's limit).
inline constexpr int kMaxListingPictures = 24;

// The first bytes of a picture file the cache accepts: JPEG, PNG, GIF, WebP
// ("RIFF", then "WEBP" at offset 8) or bitmap ("BM"). Give at least 12 bytes.
bool has_picture_signature(const QByteArray& head);
// Bytes the picture readers take for a picture: their header gives a size.
// Only the header is read where the format tells its size there (JPEG, PNG,
// WebP, bitmap), so a large photo costs no decode.
bool picture_bytes_decode(const QByteArray& bytes);
// A cached file counts when it is larger than 100 bytes, begins with a
// picture signature and decodes as above.
bool _cached_file_valid(const QString& path);

// The budget of the picture cache folder (kPictureCacheBudget unless set).
qint64 picture_cache_budget();
void set_picture_cache_budget(qint64 bytes);

// A picture used (downloaded, or found in the cache) this recently is never
// trimmed: whoever asked for it has not had the time to hold it yet (a
// bucket item its download lands on, a publish that sends it).
inline constexpr qint64 kPictureCacheGraceMs = qint64(3600) * 1000;
// The grace period (kPictureCacheGraceMs unless set).
qint64 picture_cache_grace_ms();
void set_picture_cache_grace_ms(qint64 ms);

// Cache files that draft items hold as their pictures (a downloaded picture
// stands in the item's picture list in place of its address): the trim never
// removes them, nor those that the draft items of another running copy of the
// program hold (picture_cache_holds.h: this copy's set goes to a record in
// the cache folder, in the background). Each holder (a bucket) gives its
// whole set at once, from any thread; an empty set lets go of all it held.
// Paths are compared by picture_path_key.
void set_held_cache_pictures(const void* holder, const QSet<QString>& paths);
// The files among the items' photos that lie in the cache folder `cache_root`.
QSet<QString> cache_pictures_held_by(const ItemViews& items, const QString& cache_root);
// The same for one item, added to `out`.
void add_cache_pictures_held_by(const Record& item, const QString& cache_root, QSet<QString>& out);

struct CacheTrim {
    bool scanned = true;  // false: the running total was within the budget, no file was looked at
    int files = 0;        // cached pictures left (when scanned)
    qint64 bytes = 0;     // their size
    int removed = 0;      // files removed (pictures and orphaned temporary files)
    qint64 removed_bytes = 0;
    int held = 0;         // pictures that would have gone but a draft item (here or in another copy) holds
    int fresh = 0;        // pictures that would have gone but were used within the grace period
    int listings = 0;     // how often the folder was listed (for the pictures, and for other copies' records)
};
// Brings the cache folder within `budget`: when it is over, the pictures
// used longest ago (by modification time, which a use from the cache
// renews) go until 90 % of the budget is left, so the next downloads do not
// each trim again. Pictures a draft item holds (set_held_cache_pictures, and
// the records of other copies) stay, and so do pictures used within the
// grace period, even when only they are left over the budget. Each file is
// looked at once more, under the lock a use from the cache takes, right
// before it goes: one used since the folder was listed stays. Files being
// written (temporary names) are never touched; temporary files an hour old
// are leftovers of an ended run and go. The folder's size becomes the
// running total keep_picture_cache_within starts from. Blocks: for a
// background thread.
CacheTrim trim_picture_cache(const QString& root, qint64 budget);
// A picture of `bytes` put into the cache folder (negative: taken out), for
// its running total.
void note_cache_picture_added(const QString& root, qint64 bytes);
// What follows every new picture: the folder is listed and trimmed
// (trim_picture_cache) only when its running total is over the budget, the
// total is unknown yet in this process, or it was counted more than ten
// minutes ago (other copies of the program add pictures too). A trim that
// had to stay over the budget (held or fresh pictures) runs again once 5 %
// of the budget has come on top, or held pictures were let go.
CacheTrim keep_picture_cache_within(const QString& root, qint64 budget);
// Runs keep_picture_cache_within on a cache folder in the background, one run
// at a time; requests that come while it runs lead to one more run after it.
void schedule_picture_cache_trim(const QString& root);

// The 140-pixel version of a picture on the marketplace's picture host
// ("/s-l<n>." becomes "/s-l140.", "/$_<n>.JPG" becomes "/$_1.JPG"); every
// other address unchanged.
QString _to_thumb_url(const QString& url);

// A large version of a marketplace picture: https, the "$_10" size of a
// picture set, "/s-l<n>" below min_px raised to target_px, and a size token
// "/s/<base64 of WxH>/" below min_px replaced by the token of
// target_px X target_px.
QString _normalize_tessiv_url_client(const QString& u, int min_px = 500, int target_px = 1600);

// Downloads a picture into the cache and returns the cached file, or nothing.
// "http://" becomes "https://" first; only http(s) is fetched, redirects
// included; a valid cached copy is returned without a request. The answer is
// written under a temporary name, checked, then renamed, so no reader ever
// takes half a picture for a whole one. Only bytes that decode as a picture
// are kept; an answer over `max_bytes` is not read further. A cached copy
// that answers is marked as used (its modification time renewed), and every
// new file leads to a trim of the cache in the background.
std::optional<QString> _download_url_to_cache(const QString& url, api::HttpPool& http, long timeout_ms = 20000,
                                              qint64 max_bytes = kMaxPictureBytes);

// What the caching before a publish found: the files of the addresses it
// downloaded, and whether the item held downloaded copies the cache had lost.
struct FullImages {
    std::vector<FetchedPicture> pictures;
    int lost = 0;
    bool changed() const { return !pictures.empty() || lost > 0; }
};

// Makes sure a draft item taken from the marketplace ("ebay" or "import"
// source) has its full-size pictures in the cache before publishing: the
// pictures the item still holds and has not downloaded yet (of the first 24,
// the ones a listing takes), each in its full-size form; a downloaded copy
// that is no longer in the cache counts as not downloaded (lost_cache_copies)
// and is fetched again by its address. The seller's removals and order
// stand, so no picture list is asked of the server. Works on a copy of the
// item; the caller applies the result on the UI thread to the item it was
// taken from (apply_full_images). `pause` waits between tries of a failed
// download (0.6 s).
FullImages _ensure_ebay_full_images_cached_sync(const Record& item, api::HttpPool& http,
                                                const std::function<void()>& pause = {});
// Puts the result into the item as it stands now: a lost copy fetched again
// is in its place once more; one that could not be fetched leaves the
// photos, so the item holds its address again (fall_back_to_addresses);
// then the new files (take_fetched_pictures).
void apply_full_images(Record& item, const FullImages& found);

}  // namespace qv::manager
