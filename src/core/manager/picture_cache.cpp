#include "manager/picture_cache.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <mutex>

#include "base/async.h"
#include "base/local_file.h"
#include "base/own_place.h"
#include "base/url_cache.h"
#include "manager/image_log.h"
#include "manager/picture_cache_holds.h"
#include "server/http_client.h"
#include "server/http_pool.h"
#include "server/server_client.h"

namespace qv::manager {

namespace {

constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Quorvex/1.0";
constexpr const char* kAccept = "image/avif,image/webp,image/apng,image/*,*/*;q=0.8";
// The marketplace's picture host answers some pictures only to its own pages.
constexpr const char* kMarketplaceRoot = "https://www.ebay.com/";
constexpr qint64 kChunk = 65536;
// The part of a temporary file's name that marks it as being written.
constexpr const char* kTempMark = ".part-";
// A temporary file this old belongs to no running download.
constexpr qint64 kOrphanTempSeconds = 3600;
// Beyond this many pixels a side, a header is taken for garbage.
constexpr int kMaxPictureSide = 65535;

// A running total this old is counted again: other copies of the program
// add pictures to the same folder.
constexpr qint64 kRecountMs = qint64(10) * 60 * 1000;
// The files other copies hold are read again after this many pictures, so a
// long trim sees a bucket another copy loaded meanwhile. Their records are
// read again by name; the folder is listed again, for the records of copies
// that started meanwhile, after twice as many pictures as the last time: a
// trim of a large cache that listed it every few pictures went on for
// minutes.
constexpr int kRereadHeldEvery = 64;

std::atomic<qint64> g_budget{kPictureCacheBudget};
std::atomic<qint64> g_grace_ms{kPictureCacheGraceMs};

// The size of a cache folder as this process knows it.
struct FolderSize {
    bool known = false;
    qint64 bytes = 0;
    qint64 noted = 0;         // all bytes noted since the process started
    qint64 counted_ms = 0;    // when a trim last listed the folder
    qint64 stuck_at = -1;     // after a trim that had to stay over the budget: the size it left
};

// The picture cache's lock: a use from the cache marks its file under it,
// and the trim looks at a file once more under it before removing it. The
// files each holder keeps from the trim and the folders' running totals
// live under it too.
struct PictureCacheState {
    std::mutex mu;
    QHash<const void*, QSet<QString>> held_by_holder;  // by picture_path_key
    QHash<QString, FolderSize> sizes;                  // by picture_path_key of the folder
};

// Never destroyed: downloads and trims on worker threads may still run
// while the program's statics go.
PictureCacheState& cache_state() {
    static PictureCacheState& state = *new PictureCacheState;
    return state;
}

bool starts_with_ci(const QString& s, const char* prefix) {
    return s.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

QString https_first(const QString& url) {
    if (starts_with_ci(url, "http://")) return QStringLiteral("https://") + url.mid(7);
    return url;
}

// A failure on the way, named for the log as "<kind>('<text>')".
struct DownloadFailure {
    QString kind;
    QString text;
};

// Writes the bytes under a temporary name beside `target` in 64 KB pieces;
// the temporary file's path, or nothing.
std::optional<QString> write_temp(const QString& target, const std::string& body) {
    const QString tmp = target + QLatin1String(kTempMark) + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QFile out(tmp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return std::nullopt;
    // Like every file of the settings folder: the seller's alone. One other
    // users could write in is not taken for the seller's at the next start.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (qint64 at = 0; at < static_cast<qint64>(body.size()); at += kChunk) {
        const qint64 n = std::min<qint64>(kChunk, static_cast<qint64>(body.size()) - at);
        if (out.write(body.data() + at, n) != n) {
            out.close();
            QFile::remove(tmp);
            return std::nullopt;
        }
    }
    if (!out.flush()) {
        out.close();
        QFile::remove(tmp);
        return std::nullopt;
    }
    out.close();
    return tmp;
}

// A file that could not be read for a passing reason (no file descriptors
// left, no permission), as opposed to one read and refused.
bool unreadable_for_now(const QString& path, qint64 max_bytes) {
    QByteArray bytes;
    const std::error_code ec = read_regular_file(path, max_bytes, bytes);
    return ec && ec != std::errc::no_such_file_or_directory && !file_refused(ec);
}

QByteArray head_of(const QString& path, qint64 n) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.read(n);
}

// The reader's verdict on what `device` holds: a picture whose size its
// header gives, or, for a format that tells its size only by decoding, one
// that decodes.
bool device_decodes(QIODevice* device) {
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) return false;
    if (reader.supportsOption(QImageIOHandler::Size)) {
        const QSize size = reader.size();
        return size.isValid() && !size.isEmpty() && size.width() <= kMaxPictureSide &&
               size.height() <= kMaxPictureSide;
    }
    return !reader.read().isNull();
}

// Marks a cached file as used now, so the trim keeps it longer. False when
// the file is gone (a trim took it after it was checked).
bool mark_used(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) &&
           f.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
}

void keep_in_background(const QString& root, bool held_records);

// A whole download attempt; throws DownloadFailure for a failure that is
// logged as an exception, returns nothing after logging anything else.
std::optional<QString> download(const QString& address, api::HttpPool& http, long timeout_ms, qint64 max_bytes) {
    ImageLog& log = _setup_image_logger();
    if (!api::is_http_url(address.toStdString())) {
        throw DownloadFailure{QStringLiteral("InvalidSchema"),
                              QStringLiteral("No connection adapters were found for ") + quoted_repr(address)};
    }
    const QString target = _url_cache_path(address);
    const QString folder = QFileInfo(target).absolutePath();
    const QFileInfo cached(target);
    if (cached.exists() || cached.isSymLink()) {
        if (_cached_file_valid(target)) {
            // Marked under the trim's lock: either the trim looks at the file
            // after this and keeps it, or it took it first and the picture is
            // fetched again.
            std::lock_guard<std::mutex> lock(cache_state().mu);
            if (mark_used(target)) return target;
        } else if (!unreadable_for_now(target, max_bytes)) {
            // Set aside, not written over: its name still begins as a cached
            // picture's, so the trim takes it in its turn like any other. A
            // file that could not even be opened this time is the same
            // picture fetched again: the new copy simply replaces it.
            set_file_aside(target, QStringLiteral("not a picture this cache can use"), "pictures");
        }
    }

    api::HttpRequest req = api::HttpRequest::get(address.toStdString(), {}, timeout_ms);
    req.headers = {{"User-Agent", kUserAgent}, {"Accept", kAccept}};
    if (address.contains(QLatin1String(kImageHost), Qt::CaseInsensitive) || address.contains(QLatin1String(".ebay.")))
        req.headers.emplace_back("Referer", kMarketplaceRoot);
    // The client follows redirects to http(s) addresses only and stops
    // reading past the cap.
    req.max_answer_bytes = static_cast<std::size_t>(max_bytes);
    api::HttpResponse r;
    try {
        r = http.send(req);
    } catch (const api::TransportError& e) {
        if (e.limit == api::TransportError::Limit::AnswerSize)
            throw DownloadFailure{QStringLiteral("ContentTooLarge"),
                                  QStringLiteral("The answer is larger than %1 bytes").arg(max_bytes)};
        throw DownloadFailure{QStringLiteral("TransportError"), QString::fromStdString(e.what())};
    }
    if (r.status >= 300) {
        log.warning(QStringLiteral("download failed: HTTP %1 for %2").arg(QString::number(r.status), address));
        return std::nullopt;
    }
    const QString type = QString::fromStdString(r.header("content-type")).trimmed();
    if (!type.isEmpty() && !type.toLower().startsWith(QLatin1String("image/"))) {
        log.warning(QStringLiteral("download failed: non-image Content-Type %1 for %2").arg(quoted_repr(type), address));
        return std::nullopt;
    }
    if (static_cast<qint64>(r.body.size()) > max_bytes) {
        throw DownloadFailure{QStringLiteral("ContentTooLarge"),
                              QStringLiteral("The answer is larger than %1 bytes").arg(max_bytes)};
    }
    if (r.body.size() <= 100) {
        log.warning(QStringLiteral("download failed: file missing/too small after write for %1").arg(address));
        return std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromRawData(r.body.data(), static_cast<qsizetype>(r.body.size()));
    if (!has_picture_signature(bytes.left(12))) {
        log.warning(QStringLiteral("download failed: not a picture (unknown file signature) for %1").arg(address));
        return std::nullopt;
    }
    // A picture's first bytes before anything else are no picture: a server
    // could fill the cache with them.
    if (!picture_bytes_decode(bytes)) {
        log.warning(QStringLiteral("download failed: not a picture (does not decode) for %1").arg(address));
        return std::nullopt;
    }
    QDir().mkpath(folder);
    const std::optional<QString> tmp = write_temp(target, r.body);
    if (!tmp) throw DownloadFailure{QStringLiteral("OSError"), QStringLiteral("Cannot write ") + quoted_repr(target)};
    // Another download of the same address may have put its copy in place
    // meanwhile; both are whole, so the later rename simply wins.
    const QFileInfo replaced(target);
    const qint64 replaced_bytes = replaced.exists() ? replaced.size() : 0;
    QFile::remove(target);
    if (!QFile::rename(*tmp, target) && !_cached_file_valid(target)) {
        QFile::remove(*tmp);
        throw DownloadFailure{QStringLiteral("OSError"), QStringLiteral("Cannot store ") + quoted_repr(target)};
    }
    QFile::remove(*tmp);
    note_cache_picture_added(folder, static_cast<qint64>(r.body.size()) - replaced_bytes);
    schedule_picture_cache_trim(folder);
    return target;
}

}  // namespace

bool has_picture_signature(const QByteArray& head) {
    return head.startsWith("\xFF\xD8\xFF") || head.startsWith("\x89PN") || head.startsWith("GIF") ||
           (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") || head.startsWith("BM");
}

bool picture_bytes_decode(const QByteArray& bytes) {
    QByteArray view = QByteArray::fromRawData(bytes.constData(), bytes.size());
    QBuffer buffer(&view);
    return buffer.open(QIODevice::ReadOnly) && device_decodes(&buffer);
}

bool _cached_file_valid(const QString& path) {
    // A link in the cache is no picture of the cache's: it is set aside, and
    // what it leads to is never marked as used nor served as cached. Nor is
    // a file another user could have written (own_place.h).
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 100 ||
        !own_and_closed(st) || !has_picture_signature(head_of(path, 12)))
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && device_decodes(&file);
}

qint64 picture_cache_budget() { return g_budget.load(); }

void set_picture_cache_budget(qint64 bytes) { g_budget.store(std::max<qint64>(0, bytes)); }

qint64 picture_cache_grace_ms() { return g_grace_ms.load(); }

void set_picture_cache_grace_ms(qint64 ms) { g_grace_ms.store(std::max<qint64>(0, ms)); }

void set_held_cache_pictures(const void* holder, const QSet<QString>& paths) {
    QSet<QString> keys;
    keys.reserve(paths.size());
    for (const QString& p : paths) keys.insert(picture_path_key(p));
    PictureCacheState& state = cache_state();
    {
        std::lock_guard<std::mutex> lock(state.mu);
        const auto was = state.held_by_holder.constFind(holder);
        const bool held_before = was != state.held_by_holder.constEnd();
        if (held_before ? *was == keys : keys.isEmpty()) return;
        // Pictures let go may be what a trim that had to stop was waiting
        // for; pictures taken on (each new one an item holds) never are.
        if (held_before && !keys.contains(*was))
            for (FolderSize& size : state.sizes) size.stuck_at = -1;
        if (keys.isEmpty()) state.held_by_holder.remove(holder);
        else state.held_by_holder.insert(holder, std::move(keys));
    }
    keep_in_background(QString(), true);
}

void add_cache_pictures_held_by(const Record& item, const QString& cache_root, QSet<QString>& out) {
    const QString inside = picture_path_key(cache_root) + u'/';
    for (const QString& photo : item_photos(item)) {
        const QString key = picture_path_key(photo);
        if (key.startsWith(inside)) out.insert(key);
    }
}

QSet<QString> cache_pictures_held_by(const ItemViews& items, const QString& cache_root) {
    QSet<QString> out;
    for (const ItemView& item : items)
        if (item) add_cache_pictures_held_by(*item, cache_root, out);
    return out;
}

CacheTrim trim_picture_cache(const QString& root, qint64 budget) {
    CacheTrim out;
    PictureCacheState& state = cache_state();
    const QString folder_key = picture_path_key(root);
    qint64 noted_before = 0;
    {
        std::lock_guard<std::mutex> lock(state.mu);
        noted_before = state.sizes[folder_key].noted;
    }
    struct Cached {
        qint64 used_ms;
        qint64 size;
        QString path;
        QString name;
    };
    std::vector<Cached> pictures;
    const qint64 now_ms = QDateTime::currentMSecsSinceEpoch();
    const QFileInfoList files =
        QDir(root).entryInfoList(QStringList{QStringLiteral("img_*")}, QDir::Files | QDir::Hidden);
    ++out.listings;
    pictures.reserve(size_t(files.size()));
    for (const QFileInfo& f : files) {
        const qint64 used_ms = f.lastModified().toMSecsSinceEpoch();
        if (!f.fileName().contains(QLatin1String(kTempMark))) {
            pictures.push_back({used_ms, f.size(), f.absoluteFilePath(), f.fileName()});
            out.bytes += f.size();
        } else if (now_ms - used_ms > kOrphanTempSeconds * 1000 && QFile::remove(f.absoluteFilePath())) {
            ++out.removed;
            out.removed_bytes += f.size();
        }
    }
    out.files = int(pictures.size());
    if (out.bytes > budget) {
        std::sort(pictures.begin(), pictures.end(),
                  [](const Cached& a, const Cached& b) { return a.used_ms < b.used_ms; });
        const qint64 goal = budget - budget / 10;
        const qint64 fresh_from_ms = now_ms - picture_cache_grace_ms();
        HeldElsewhere elsewhere = read_held_elsewhere(root);
        ++out.listings;
        int looked_at = 0;
        int list_again_at = kRereadHeldEvery;
        // A record another copy keeps that cannot be read: nothing can be
        // taken without perhaps taking that copy's pictures.
        for (size_t i = 0; i < pictures.size() && elsewhere.complete && out.bytes > goal; ++i) {
            const Cached& f = pictures[i];
            if (f.used_ms >= fresh_from_ms) {
                // Sorted by use: every picture from here on is as fresh.
                out.fresh += int(pictures.size() - i);
                break;
            }
            if (++looked_at == list_again_at) {
                elsewhere = read_held_elsewhere(root);
                ++out.listings;
                list_again_at *= 2;
            } else if (looked_at % kRereadHeldEvery == 0) {
                elsewhere = read_held_elsewhere_again(root, elsewhere);
            }
            if (elsewhere.names.contains(f.name)) {
                ++out.held;
                continue;
            }
            {
                const QString key = picture_path_key(f.path);
                std::lock_guard<std::mutex> lock(state.mu);
                const bool kept = std::any_of(state.held_by_holder.cbegin(), state.held_by_holder.cend(),
                                              [&key](const QSet<QString>& paths) { return paths.contains(key); });
                if (kept) {
                    ++out.held;
                    continue;
                }
                // Looked at once more: a use from the cache since the folder
                // was listed (or a new download of the address) renewed it.
                const QFileInfo now_info(f.path);
                if (!now_info.exists()) {
                    out.bytes -= f.size;
                    --out.files;
                    continue;
                }
                if (now_info.lastModified().toMSecsSinceEpoch() != f.used_ms) {
                    ++out.fresh;
                    continue;
                }
                if (!QFile::remove(f.path)) continue;
            }
            out.bytes -= f.size;
            out.removed_bytes += f.size;
            ++out.removed;
            --out.files;
        }
    }
    std::lock_guard<std::mutex> lock(state.mu);
    FolderSize& size = state.sizes[folder_key];
    size.known = true;
    // Pictures noted while the folder was listed may be counted twice: the
    // total errs on the large side, which only brings the next count sooner.
    size.bytes = out.bytes + (size.noted - noted_before);
    size.counted_ms = now_ms;
    size.stuck_at = out.bytes > budget ? size.bytes : -1;
    return out;
}

void note_cache_picture_added(const QString& root, qint64 bytes) {
    PictureCacheState& state = cache_state();
    std::lock_guard<std::mutex> lock(state.mu);
    FolderSize& size = state.sizes[picture_path_key(root)];
    size.noted += bytes;
    if (size.known) size.bytes += bytes;
}

CacheTrim keep_picture_cache_within(const QString& root, qint64 budget) {
    {
        PictureCacheState& state = cache_state();
        std::lock_guard<std::mutex> lock(state.mu);
        const FolderSize size = state.sizes.value(picture_path_key(root));
        const bool recent = size.known && QDateTime::currentMSecsSinceEpoch() - size.counted_ms < kRecountMs;
        const bool waiting = size.stuck_at >= 0 && size.bytes < size.stuck_at + budget / 20;
        if (recent && (size.bytes <= budget || waiting)) {
            CacheTrim out;
            out.scanned = false;
            out.bytes = size.bytes;
            return out;
        }
    }
    return trim_picture_cache(root, budget);
}

void schedule_picture_cache_trim(const QString& root) { keep_in_background(root, false); }

namespace {

// Writes this copy's held records again: one per cache folder it holds
// files in, and none left in a folder it let go of. Runs on the keeper's
// thread only, so `written` needs no lock.
void write_held_records() {
    static QHash<QString, QSet<QString>>& written = *new QHash<QString, QSet<QString>>;
    QHash<QString, QSet<QString>> by_folder;
    {
        PictureCacheState& state = cache_state();
        std::lock_guard<std::mutex> lock(state.mu);
        for (const QSet<QString>& keys : std::as_const(state.held_by_holder)) {
            for (const QString& key : keys) {
                const qsizetype slash = key.lastIndexOf(u'/');
                if (slash > 0) by_folder[key.left(slash)].insert(key.mid(slash + 1));
            }
        }
    }
    for (auto it = written.begin(); it != written.end();) {
        if (!by_folder.contains(it.key()) && write_own_held_record(it.key(), {})) it = written.erase(it);
        else ++it;
    }
    for (auto it = by_folder.cbegin(); it != by_folder.cend(); ++it) {
        if (written.value(it.key()) == it.value()) continue;
        if (write_own_held_record(it.key(), it.value())) written.insert(it.key(), it.value());
        else written.remove(it.key());
    }
}

// The picture cache's background thread: writes the held records and keeps
// folders within the budget, one job at a time; what is asked while it runs
// is done in the next round.
void keep_in_background(const QString& root, bool held_records) {
    struct Queue {
        std::mutex mu;
        QSet<QString> roots;    // guarded by mu
        bool records = false;   // guarded by mu
        bool running = false;   // guarded by mu
    };
    // Never destroyed: its worker may still be finishing while the program's
    // statics go.
    static Queue& q = *new Queue;
    static QThreadPool* pool = process_pool(1, 30000);
    {
        std::lock_guard<std::mutex> lock(q.mu);
        if (!root.isEmpty()) q.roots.insert(root);
        q.records = q.records || held_records;
        if (q.running) return;
        q.running = true;
    }
    start_on(pool, [] {
        for (;;) {
            QSet<QString> roots;
            bool records = false;
            {
                std::lock_guard<std::mutex> lock(q.mu);
                if (q.roots.isEmpty() && !q.records) {
                    q.running = false;
                    return;
                }
                roots.swap(q.roots);
                std::swap(records, q.records);
            }
            // The records first: a trim here or in another copy must see them.
            if (records) write_held_records();
            for (const QString& r : roots) keep_picture_cache_within(r, picture_cache_budget());
        }
    });
}

}  // namespace

QString _to_thumb_url(const QString& url) {
    if (!url.contains(QLatin1String(kImageHost), Qt::CaseInsensitive)) return url;
    static const QRegularExpression size_code(QStringLiteral("/s-l\\d+\\."));
    static const QRegularExpression dollar(QStringLiteral("/\\$_\\d+\\.JPG"), QRegularExpression::CaseInsensitiveOption);
    QString out = url;
    out.replace(size_code, QStringLiteral("/s-l140."));
    out.replace(dollar, QStringLiteral("/$_1.JPG"));
    return out;
}

QString _normalize_tessiv_url_client(const QString& u, int min_px, int target_px) {
    QString url = u.trimmed();
    if (url.isEmpty()) return url;
    url = https_first(url);

    if (url.contains(QLatin1String(kImageHost), Qt::CaseInsensitive) && url.contains(QLatin1String("set_id="))) {
        static const QRegularExpression set_size(QStringLiteral("/\\$_\\d+(?=\\.)"));
        const QRegularExpressionMatch m = set_size.match(url);
        if (m.hasMatch()) url.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("/$_10"));
    }

    static const QRegularExpression sl(QStringLiteral("/s-l(\\d+)(?=[.?])"));
    if (const QRegularExpressionMatch m = sl.match(url); m.hasMatch()) {
        bool ok = false;
        const qlonglong px = m.captured(1).toLongLong(&ok);
        if (ok && px < min_px) url.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("/s-l%1").arg(target_px));
    }

    // The size token of the older address form. A text of digits and "X"
    // never holds "/" or "+" in Base64, so the token is one path segment and
    // the segments after it (picture id, file name) stay as they are.
    static const QRegularExpression token_re(QStringLiteral("/s/([A-Za-z0-9+=]{8,})/"));
    if (const QRegularExpressionMatch m = token_re.match(url); m.hasMatch()) {
        const QString token = m.captured(1);
        static const QRegularExpression padded(QStringLiteral("^[A-Za-z0-9+]+={0,2}$"));
        if (token.size() % 4 == 0 && padded.match(token).hasMatch()) {
            const auto decoded = QByteArray::fromBase64Encoding(token.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (decoded) {
                QByteArray ascii;
                for (char c : *decoded)
                    if (static_cast<unsigned char>(c) < 128) ascii += c;
                static const QRegularExpression wxh(QStringLiteral("^(\\d+)X(\\d+)"));
                const QRegularExpressionMatch size = wxh.match(QString::fromLatin1(ascii).toUpper());
                if (size.hasMatch()) {
                    const qlonglong w = size.captured(1).toLongLong();
                    const qlonglong h = size.captured(2).toLongLong();
                    if (std::max(w, h) < min_px) {
                        const QString big = QString::fromLatin1(
                            QStringLiteral("%1X%1").arg(target_px).toLatin1().toBase64());
                        url.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("/s/") + big + u'/');
                    }
                }
            }
        }
    }
    return url;
}

std::optional<QString> _download_url_to_cache(const QString& url, api::HttpPool& http, long timeout_ms,
                                              qint64 max_bytes) {
    const QString address = https_first(url.trimmed());
    try {
        return download(address, http, timeout_ms, max_bytes);
    } catch (const DownloadFailure& f) {
        _setup_image_logger().warning(QStringLiteral("download failed: exception %1(%2) for %3")
                                          .arg(f.kind, quoted_repr(f.text), address));
    } catch (const std::exception& e) {
        _setup_image_logger().warning(QStringLiteral("download failed: exception Exception(%1) for %2")
                                          .arg(quoted_repr(QString::fromStdString(e.what())), address));
    }
    return std::nullopt;
}

FullImages _ensure_ebay_full_images_cached_sync(const Record& item, api::HttpPool& http,
                                                const std::function<void()>& pause) {
    FullImages found;
    if (!item.is_object()) return found;
    const QString source = trimmed_text_at(item, "source").toLower();
    if (source != QLatin1String("ebay") && source != QLatin1String("import")) return found;
    QString item_id = trimmed_text_at(item, "item_id");
    if (item_id.isEmpty()) item_id = trimmed_text_at(item, "key");
    const QString root = _cache_root();
    // A copy the cache lost is fetched again by its address, as one never
    // downloaded is.
    std::optional<Record> without_lost;
    if (!lost_cache_copies(item, root).isEmpty()) {
        without_lost = item;
        found.lost = fall_back_to_addresses(*without_lost, root);
    }
    // Only the pictures a listing takes can be missed.
    std::vector<ItemPicture> held = item_pictures(without_lost ? *without_lost : item, root);
    if (held.size() > size_t(kMaxListingPictures)) held.resize(size_t(kMaxListingPictures));
    QStringList pending;
    for (const ItemPicture& p : held)
        if (p.path.isEmpty()) pending << p.url;
    if (pending.isEmpty()) return found;
    const int total = int(held.size());
    ImageLog& log = _setup_image_logger();
    if (pending.size() < total)
        log.warning(QStringLiteral("pre-publish check: item %1 has %2/%3 images cached -- fetching the rest before publish")
                        .arg(item_id, QString::number(total - pending.size()), QString::number(total)));

    int missing = 0;
    for (const QString& address : pending) {
        const QString big = _normalize_tessiv_url_client(address);
        if (!starts_with_ci(big, "http://") && !starts_with_ci(big, "https://")) {
            ++missing;
            continue;
        }
        std::optional<QString> file;
        for (int attempt = 0; attempt < 3 && !file; ++attempt) {
            if (attempt > 0) {
                if (pause) pause();
                else QThread::msleep(600);
            }
            file = _download_url_to_cache(big, http);
        }
        if (file) found.pictures.push_back({address, big, *file});
        else ++missing;
    }
    if (missing > 0)
        log.warning(QStringLiteral("pre-publish check: item %1 still only has %2/%3 images after retry -- publishing "
                                   "with fewer images than expected")
                        .arg(item_id, QString::number(total - missing), QString::number(total)));
    return found;
}

void apply_full_images(Record& item, const FullImages& found) {
    const QString root = _cache_root();
    // A copy fetched again is back under its own name and stays in its place.
    if (found.lost > 0) fall_back_to_addresses(item, root);
    if (!found.pictures.empty()) take_fetched_pictures(item, found.pictures, root);
}

}  // namespace qv::manager
