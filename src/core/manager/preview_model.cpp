/*
 * Treats an item's two stored lists, local files in `images` and web addresses in `images_url`, as
 * one ordered strip of pictures. The link between them is the cache path computed from an address:
 * if that path is among the photos, the address counts as downloaded and is not listed again.
 * Readers rebuild the strip on each call, while editors change copies of the lists and write them
 * back, so an index holds only until the next edit. Paths are compared by their key, never by
 * their raw text.
 */
#include "manager/preview_model.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>

#include "base/picture_file.h"
#include "base/url_cache.h"
#include "titlecodes/local_names.h"

namespace qv::manager {

namespace {

// Replaces the whole list; with nothing left the key stays, holding an empty array.
void write_list(Record& item, const char* key, const QStringList& list) {
    Record out = Record::array();
    for (const QString& p : list) out.push_back(to_std(p));
    item[key] = std::move(out);
}

void write_photos(Record& item, const QStringList& photos) { write_list(item, "images", photos); }

// Blank entries and repeats are kept, so that an edited copy can be written back with the others
// in place. Callers have to skip the blanks themselves.
QStringList address_list(const Record& item) {
    QStringList out;
    if (const Record* urls = find(item, "images_url"); urls && urls->is_array())
        for (const Record& v : *urls) out << to_text(v).trimmed();
    return out;
}

QString cache_file_in(const QString& cache_root, const QString& url) {
    return cache_root + u'/' + _url_cache_basename(url);
}

// The item's addresses by the key of their cache file; the first address
// for a file two of them share.
QHash<QString, QString> addresses_by_copy(const Record& item, const QString& cache_root) {
    QHash<QString, QString> out;
    for (const QString& url : address_list(item)) {
        if (url.isEmpty()) continue;
        const QString key = picture_path_key(cache_file_in(cache_root, url));
        // Lets `lost_cache_copies` and the preview list go from a photo back to the address it
        // came from.
        if (!out.contains(key)) out.insert(key, url);
    }
    return out;
}

}  // namespace

// The key serves comparison only; the lists go on storing the path as it was given.
// "/p/a/../b.jpg" and "/p/b.jpg" share the key "/p/b.jpg". A relative path is resolved against the
// current directory, so its key changes when that does. On Windows case is dropped, as file names
// there ignore it.
QString picture_path_key(const QString& path) {
    QString p = QDir::isAbsolutePath(path) ? QDir::cleanPath(path) : QDir::cleanPath(QDir::current().absoluteFilePath(path));
#ifdef Q_OS_WIN
    p = p.toLower();
#endif
    return p;
}

// When two entries name the same file, the first spelling and its position are kept. A missing or
// non-list `images` gives an empty list.
QStringList item_photos(const Record& item) {
    QStringList photos;
    const Record* images = find(item, "images");
    if (!images || !images->is_array()) return photos;
    QSet<QString> seen;
    for (const Record& v : *images) {
        const QString p = to_text(v).trimmed();
        if (p.isEmpty() || seen.contains(picture_path_key(p))) continue;
        seen.insert(picture_path_key(p));
        photos << p;
    }
    return photos;
}

// Photos must be entered first, since their keys are what hides an address already downloaded.
// With photos a.jpg and the cache file of u1, and addresses u1 and u2, the result is a.jpg, the
// copy of u1, then u2. Two addresses with one cache file also count once.
std::vector<ItemPicture> item_pictures(const Record& item, const QString& cache_root) {
    std::vector<ItemPicture> out;
    QSet<QString> seen;
    for (const QString& p : item_photos(item)) {
        seen.insert(picture_path_key(p));
        out.push_back({p, QString()});
    }
    for (const QString& url : address_list(item)) {
        if (url.isEmpty()) continue;
        const QString copy = picture_path_key(cache_file_in(cache_root, url));
        if (seen.contains(copy)) continue;
        seen.insert(copy);
        out.push_back({QString(), url});
    }
    return out;
}

QStringList pending_picture_addresses(const Record& item, const QString& cache_root) {
    QStringList out;
    for (const ItemPicture& p : item_pictures(item, cache_root))
        if (p.path.isEmpty()) out << p.url;
    return out;
}

bool usable_cache_copy(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.size() > 100;
}

QStringList lost_cache_copies(const Record& item, const QString& cache_root,
                              const std::function<bool(const QString&)>& usable) {
    const QHash<QString, QString> copies = addresses_by_copy(item, cache_root);
    QStringList lost;
    // With no addresses no photo can be a cache copy, so `usable` is not asked at all. A seller's
    // own photo that has vanished is not reported either, as no address could replace it.
    if (copies.isEmpty()) return lost;
    for (const QString& p : item_photos(item))
        if (copies.contains(picture_path_key(p)) && !usable(p)) lost << p;
    return lost;
}

// Only `images` changes. The freed address then follows the remaining photos: from the copy of u1
// and b.jpg, with the copy lost, the strip becomes b.jpg, u1.
int fall_back_to_addresses(Record& item, const QString& cache_root, const std::function<bool(const QString&)>& usable) {
    const QStringList lost = lost_cache_copies(item, cache_root, usable);
    if (lost.isEmpty()) return 0;
    QSet<QString> gone;
    for (const QString& p : lost) gone.insert(picture_path_key(p));
    QStringList photos = item_photos(item);
    photos.removeIf([&](const QString& p) { return gone.contains(picture_path_key(p)); });
    write_photos(item, photos);
    return int(lost.size());
}

// Gives one entry for each picture of `item_pictures`, in the same order, so an index into this
// list also fits `remove_item_picture`.
std::vector<PreviewEntry> preview_picture_list(const Record& item, const QString& cache_root,
                                               const std::function<bool(const QString&)>& usable_copy) {
    std::vector<PreviewEntry> entries;
    const QHash<QString, QString> copies = addresses_by_copy(item, cache_root);
    for (const ItemPicture& p : item_pictures(item, cache_root)) {
        if (!p.path.isEmpty()) {
            // A copy the cache lost shows, and is downloaded again, by its
            // address in its own place; the download puts the file back
            // under the same name.
            const auto lost = copies.constFind(picture_path_key(p.path));
            // An empty `usable_copy` means no check: photos are shown by their path, and the
            // addresses below are left without a file.
            if (lost != copies.constEnd() && usable_copy && !usable_copy(p.path))
                entries.push_back({QString(), *lost, true});
            else
                entries.push_back({p.path, QString(), false});
            continue;
        }
        const QString copy = cache_file_in(cache_root, p.url);
        // The address is kept next to a usable cache file, because that file is not among the
        // item's photos yet.
        entries.push_back({usable_copy && usable_copy(copy) ? copy : QString(), p.url, true});
    }
    return entries;
}

std::vector<PreviewEntry> preview_picture_list(const Record& item) {
    return preview_picture_list(item, _cache_root(), usable_cache_copy);
}

// A remote entry that already has a cache file is left out, so it is not downloaded twice.
QStringList pending_addresses(const std::vector<PreviewEntry>& entries) {
    QStringList pending;
    for (const PreviewEntry& e : entries)
        if (e.remote && e.path.isEmpty() && !e.url.isEmpty()) pending << e.url;
    return pending;
}

// A filled path means that a file was there but could not be drawn; `failed` matters only for an
// address without a file.
QString preview_placeholder(const PreviewEntry* entry, bool failed) {
    const QString open_hint = QStringLiteral("\nDouble-click thumb to open in browser");
    if (!entry) return QStringLiteral("Preview unavailable");
    if (!entry->path.isEmpty()) {
        // The type is judged by the address. One ending in "logo.SVG/" is lowered, loses its slash
        // and ends in "svg". A local photo has no address and gets the general text.
        QString bare = entry->url.toLower();
        while (bare.endsWith(u'/')) bare.chop(1);
        if (entry->url.toLower().endsWith(u".svg") || bare.endsWith(u"svg"))
            return QStringLiteral("SVG image (no preview)") + open_hint;
        return QStringLiteral("Preview unavailable") + open_hint;
    }
    if (entry->url.isEmpty()) return QStringLiteral("Preview unavailable");
    if (failed) return QStringLiteral("Image failed to load") + open_hint;
    return QStringLiteral("Loading image...");
}

int clamp_preview_index(int index, int count) {
    // Has to come before the clamp: for a count of 0 the upper bound would be -1, below the lower
    // one, which std::clamp does not allow.
    if (count <= 0) return 0;
    return std::clamp(index, 0, count - 1);
}

// Positions refer to the photos without blanks and repeats, and writing them back drops those from
// `images`. An index that falls on an address of the strip is refused.
bool move_item_photo(Record& item, int from, int to) {
    QStringList photos = item_photos(item);
    if (from == to || from < 0 || to < 0 || from >= photos.size() || to >= photos.size()) return false;
    photos.move(from, to);
    write_photos(item, photos);
    return true;
}

// The index is checked against the merged strip, not against one of the stored lists, and decides
// which of them loses an entry.
std::optional<int> remove_item_picture(Record& item, int index, const QString& cache_root) {
    const std::vector<ItemPicture> pictures = item_pictures(item, cache_root);
    if (index < 0 || index >= int(pictures.size())) return std::nullopt;
    const ItemPicture& gone = pictures[size_t(index)];
    QStringList urls = address_list(item);
    if (!gone.path.isEmpty()) {
        const QString key = picture_path_key(gone.path);
        QStringList photos = item_photos(item);
        photos.removeIf([&](const QString& p) { return picture_path_key(p) == key; });
        write_photos(item, photos);
        // The address this file is the copy of goes with it.
        if (urls.removeIf([&](const QString& u) { return !u.isEmpty() && picture_path_key(cache_file_in(cache_root, u)) == key; }))
            write_list(item, "images_url", urls);
    } else {
        // Each address that shares the cache file goes, not just the one shown; a twin left behind
        // would appear in its place.
        const QString key = picture_path_key(cache_file_in(cache_root, gone.url));
        urls.removeIf([&](const QString& u) { return !u.isEmpty() && picture_path_key(cache_file_in(cache_root, u)) == key; });
        write_list(item, "images_url", urls);
    }
    // With 5 pictures, removing index 4 leaves 4 and gives 3; removing index 1 gives 1, the
    // picture that followed it.
    const int left = int(pictures.size()) - 1;
    return left <= 0 ? 0 : std::min(index, left - 1);
}

// With addresses u1, u2, u3 and files for u1 and u3 only, u1's file joins the photos, the walk
// stops at u2, and u3 stays an address until a later call brings both files.
bool take_fetched_pictures(Record& item, const std::vector<FetchedPicture>& got, const QString& cache_root) {
    QStringList urls = address_list(item);
    QStringList photos = item_photos(item);
    QSet<QString> held;
    for (const QString& p : photos) held.insert(picture_path_key(p));
    // Holds pointers into `got`, which must stay unchanged during the call. Results without a file
    // are left out, so their address counts as still to come; of several for one address the first
    // counts.
    QHash<QString, const FetchedPicture*> by_address;
    for (const FetchedPicture& g : got)
        if (!g.file.trimmed().isEmpty() && !by_address.contains(g.address.trimmed())) by_address.insert(g.address.trimmed(), &g);
    bool changed = false;
    // The addresses in the order the seller sees them; the seller's removals are not among them.
    for (QString& url : urls) {
        if (url.isEmpty() || held.contains(picture_path_key(cache_file_in(cache_root, url)))) continue;  // downloaded already
        const FetchedPicture* g = by_address.value(url, nullptr);
        // A picture still to come keeps its place: the files after it wait for it, so the
        // strip's order stays as it is.
        if (!g) break;
        // The cache name is computed from the address, so the item must hold the form the file was
        // fetched by. Otherwise the file would not be recognised as its copy and the picture would
        // show twice.
        if (!g->fetched.trimmed().isEmpty() && url != g->fetched.trimmed()) url = g->fetched.trimmed();
        // Two addresses can lead to the same file: the photo is added once, but the second address
        // still takes its fetched form.
        if (!held.contains(picture_path_key(g->file))) {
            held.insert(picture_path_key(g->file));
            photos << g->file;
        }
        changed = true;
    }
    if (!changed) return false;
    write_photos(item, photos);
    write_list(item, "images_url", urls);
    return true;
}

// The held keys grow with each photo added, so a file given twice in `paths` is appended and
// counted once. `images` is left untouched when nothing was added.
int add_item_photos(Record& item, const QStringList& paths) {
    QStringList photos = item_photos(item);
    QSet<QString> held;
    for (const QString& p : photos) held.insert(picture_path_key(p));
    int added = 0;
    for (const QString& raw : paths) {
        if (raw.trimmed().isEmpty() || !logic::_is_image_path(raw)) continue;
        const QFileInfo info(raw);
        if (!info.isFile()) continue;
        const QString path = info.absoluteFilePath();
        if (held.contains(picture_path_key(path))) continue;
        held.insert(picture_path_key(path));
        photos << path;
        ++added;
    }
    if (added) write_photos(item, photos);
    return added;
}

// The extension and the file's existence are tested first, so the content is read only for a file
// that passes both.
bool opens_as_picture_file(const QString& path) {
    const QString p = path.trimmed();
    if (p.isEmpty() || !logic::_is_image_path(p)) return false;
    return QFileInfo(p).isFile() && utils::reads_as_picture(p);
}

}  // namespace qv::manager
