#include "manager/preview_model.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

#include "base/picture_file.h"
#include "base/url_cache.h"
#include "titlecodes/local_names.h"

namespace qv::manager {

namespace {

QString comparable(const QString& path) { return QDir::cleanPath(path); }

void write_photos(Record& item, const QStringList& photos) {
    Record list = Record::array();
    for (const QString& p : photos) list.push_back(to_std(p));
    item["images"] = std::move(list);
}

}  // namespace

QStringList item_photos(const Record& item) {
    QStringList photos;
    const Record* images = find(item, "images");
    if (!images || !images->is_array()) return photos;
    for (const Record& v : *images) {
        const QString p = to_text(v).trimmed();
        if (!p.isEmpty()) photos << p;
    }
    return photos;
}

std::vector<PreviewEntry> preview_picture_list(const Record& item,
                                               const std::function<QString(const QString&)>& cache_file_of) {
    std::vector<PreviewEntry> entries;
    QSet<QString> local;
    for (const QString& p : item_photos(item)) {
        entries.push_back({p, QString(), false});
        local.insert(comparable(p));
    }
    const Record* urls = find(item, "images_url");
    if (!urls || !urls->is_array()) return entries;
    for (const Record& v : *urls) {
        const QString url = to_text(v).trimmed();
        if (url.isEmpty()) continue;
        const QString cache = cache_file_of(url);
        if (!cache.isEmpty() && local.contains(comparable(cache))) continue;
        entries.push_back({cache, url, true});
    }
    return entries;
}

std::vector<PreviewEntry> preview_picture_list(const Record& item) {
    return preview_picture_list(item, [](const QString& url) {
        const QString path = _url_cache_path(url);
        const QFileInfo info(path);
        return info.isFile() && info.size() > 100 ? path : QString();
    });
}

QStringList pending_addresses(const std::vector<PreviewEntry>& entries) {
    QStringList pending;
    for (const PreviewEntry& e : entries)
        if (e.remote && e.path.isEmpty() && !e.url.isEmpty()) pending << e.url;
    return pending;
}

QString preview_placeholder(const PreviewEntry* entry, bool failed) {
    const QString open_hint = QStringLiteral("\nDouble-click thumb to open in browser");
    if (!entry) return QStringLiteral("Preview unavailable");
    if (!entry->path.isEmpty()) {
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
    if (count <= 0) return 0;
    return std::clamp(index, 0, count - 1);
}

bool move_item_photo(Record& item, int from, int to) {
    QStringList photos = item_photos(item);
    if (from == to || from < 0 || to < 0 || from >= photos.size() || to >= photos.size()) return false;
    photos.move(from, to);
    write_photos(item, photos);
    return true;
}

std::optional<int> remove_item_photo(Record& item, int index) {
    QStringList photos = item_photos(item);
    if (index < 0 || index >= photos.size()) return std::nullopt;
    photos.removeAt(index);
    write_photos(item, photos);
    return photos.isEmpty() ? 0 : std::min<int>(index, int(photos.size()) - 1);
}

int add_item_photos(Record& item, const QStringList& paths) {
    QStringList photos = item_photos(item);
    QSet<QString> held;
    for (const QString& p : photos) held.insert(comparable(p));
    int added = 0;
    for (const QString& raw : paths) {
        if (raw.trimmed().isEmpty() || !logic::_is_image_path(raw)) continue;
        const QFileInfo info(raw);
        if (!info.isFile()) continue;
        const QString path = info.absoluteFilePath();
        if (held.contains(comparable(path))) continue;
        held.insert(comparable(path));
        photos << path;
        ++added;
    }
    if (added) write_photos(item, photos);
    return added;
}

bool opens_as_picture_file(const QString& path) {
    const QString p = path.trimmed();
    if (p.isEmpty() || !logic::_is_image_path(p)) return false;
    return QFileInfo(p).isFile() && utils::reads_as_picture(p);
}

}  // namespace qv::manager
