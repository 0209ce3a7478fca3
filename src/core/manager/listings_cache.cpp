#include "manager/listings_cache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#ifdef __GLIBC__
#include <malloc.h>
#include <sys/stat.h>
#endif
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "accounts/accounts.h"
#include "base/json_file.h"
#include "base/local_file.h"
#include "base/own_place.h"
#include "settings/config.h"

namespace qv::manager {

ListingsPtr no_listings() {
    static const ListingsPtr empty = std::make_shared<const Listings>();
    return empty;
}

NotCheckedPtr none_unchecked() {
    static const NotCheckedPtr empty = std::make_shared<const NotCheckedList>();
    return empty;
}

ListingsPtr listings_from(Record array) {
    auto out = std::make_shared<Listings>();
    if (array.is_array()) {
        out->reserve(array.size());
        for (Record& r : array) out->push_back(std::make_shared<const Record>(std::move(r)));
    }
    return out;
}

CacheState cache_state(qsizetype count, bool complete, bool capped, int page, int total_pages, bool changed,
                       std::size_t unchecked) {
    if (count == 0) return CacheState::Empty;
    if (!complete && (capped || (page >= kMaxListingPages && page < total_pages))) return CacheState::Capped;
    if (!complete && changed) return CacheState::Outdated;
    if (!complete && page > 0 && page < total_pages) return CacheState::Incomplete;
    if (!complete && unchecked > 0) return CacheState::Unchecked;
    return CacheState::Complete;
}

CacheInfo LoadedCache::info() const {
    CacheInfo i;
    i.count = static_cast<qsizetype>(items->size());
    i.state = cache_state(i.count, complete, capped, page, total_pages, changed, unchecked);
    i.unchecked = i.state == CacheState::Unchecked ? unchecked : 0;
    if (i.state == CacheState::Unchecked) i.not_checked = not_checked;
    i.left_out = left_out;
    i.page = page;
    i.total_pages = total_pages;
    i.total_entries = total_entries;
    i.per_page = per_page;
    i.saved_at = saved_at;
    return i;
}

bool holds_whole_list(const CacheInfo& info) {
    return info.count > 0 && (info.state == CacheState::Complete || info.state == CacheState::Capped ||
                              info.state == CacheState::Unchecked);
}

QString _listings_cache_dir() { return private_cache_dir(QStringLiteral("listings")); }

int clean_listings_cache_folder() {
    int removed = 0;
    // Only in a folder of the seller's alone: what stands in one of another
    // user is theirs (private_cache_dir tells of it when it is asked for).
    for (const QString& home : cache_homes()) {
        const QString dir = home + QStringLiteral("/listings");
        if (is_own_private_folder(dir)) removed += utils::remove_save_leftovers(dir);
    }
    return removed;
}

QString _slug(const QString& part) {
    QString s = part.trimmed().toLower();
    if (s.isEmpty()) return QStringLiteral("any");
    static const QRegularExpression other(QStringLiteral("[^a-z0-9_-]+"));
    s.replace(other, QStringLiteral("_"));
    return s.left(32);
}

namespace {

// How the saved accounts tell two names apart: trimmed, in any case.
QString account_identity(const QString& account) { return account.trimmed().toCaseFolded(); }

QString account_part(const QString& account) {
    const QByteArray hash =
        QCryptographicHash::hash(account_identity(account).toUtf8(), QCryptographicHash::Sha256).toHex();
    return _slug(account) + u'-' + QString::fromLatin1(hash.left(10));
}

QString site_part(const QString& source_site) { return _slug(source_site) + QStringLiteral("__any__any"); }

// Where the listings of a run without a cache folder of the seller's own
// would lie: under a device, where nothing can be made or read by anyone.
// Each key keeps a path of its own, so nothing of one account is ever taken
// for another's; nothing is read or kept there.
constexpr const char* kNoCacheFolder = "/dev/null/quorvex/listings";

bool in_no_cache_folder(const QString& path) { return path.startsWith(QLatin1String(kNoCacheFolder) + u'/'); }

QString file_of_key(const QString& key) {
    QString dir = _listings_cache_dir();
    if (dir.isEmpty()) dir = QString::fromLatin1(kNoCacheFolder);
    return dir + QStringLiteral("/listings_") + key + QStringLiteral(".json");
}

// Whether an account this computer knows, other than `account`, has a name
// that slugs as `account` does: then a file named by the slug alone may be
// that account's.
bool another_account_slugs_alike(const QString& account) {
    const QString slug = _slug(account);
    const QString self = account_identity(account);
    const Record index = logic::_load_accounts_index();
    for (const Record& entry : index) {
        const QString name = trimmed_text_at(entry, "username");
        if (name.isEmpty() || account_identity(name) == self) continue;
        if (_slug(name) == slug) return true;
    }
    return false;
}

// A file an earlier version kept under the slug-only name: taken over by the
// account when it can be no other's, else removed so no account reads it.
void take_over_old_file(const QString& account, const QString& source_site, const QString& path) {
    const QString old = file_of_key(_slug(account) + QStringLiteral("__") + site_part(source_site));
    if (!anything_at(old) || anything_at(path)) return;
    if (another_account_slugs_alike(account)) {
        std::fprintf(stderr, "[listings] %s may hold another account's listings: removed unread\n",
                     qPrintable(QFileInfo(old).fileName()));
        QFile::remove(old);
        return;
    }
    if (::rename(QFile::encodeName(old).constData(), QFile::encodeName(path).constData()) != 0)
        std::fprintf(stderr, "[listings] %s could not be taken over: %s\n", qPrintable(QFileInfo(old).fileName()),
                     std::strerror(errno));
}

}  // namespace

QString _listings_cache_key(const QString& account, const QString& source_site) {
    return account_part(account) + QStringLiteral("__") + site_part(source_site);
}

QString listings_account(const Record& cfg) {
    QString user = trimmed_text_at(object_at(cfg, "server"), "ebay_user");
    if (user.isEmpty()) user = trimmed_text_at(cfg, "_active_username");
    return user;
}

QString listings_cache_path(const QString& account, const QString& source_site) {
    const QString path = file_of_key(_listings_cache_key(account, source_site));
    take_over_old_file(account, source_site, path);
    return path;
}

QString resume_cache_path(const QString& cache_path) {
    QString path = cache_path;
    if (path.endsWith(QLatin1String(".json"))) path.chop(5);
    return path + QStringLiteral(".resume.json");
}

std::optional<ResumePoint> pending_refresh(const QString& cache_path, double whole_saved_at) {
    const std::optional<LoadedCache> beside = _load_listings_cache(resume_cache_path(cache_path));
    if (!beside || beside->info().state != CacheState::Incomplete) return std::nullopt;
    // Another running copy completed a refresh after this one began: its
    // pages were read beside an older list.
    if (beside->begun_at && whole_saved_at >= *beside->begun_at) return std::nullopt;
    return beside->info().resume_point();
}

namespace {

constexpr const char* kWhyNotFound = "not_found";
constexpr const char* kWhyNotAsked = "not_asked";
constexpr const char* kWhyFailed = "failed";

// A list of listings the file names (not checked, left out): each with an id
// once; an entry it cannot read is passed over. Listings left out were all
// left out on the server's words.
NotCheckedPtr read_not_checked(const Record& doc, const char* key, bool left_out = false) {
    const Record* list = find(doc, key);
    if (!list || !list->is_array() || list->empty()) return none_unchecked();
    auto out = std::make_shared<NotCheckedList>();
    std::unordered_set<std::string> ids;
    for (const Record& e : *list) {
        NotChecked n;
        n.id = trimmed_text_at(e, "item_id").toStdString();
        if (n.id.empty() || !ids.insert(n.id).second) continue;
        const QString why = trimmed_text_at(e, "why");
        n.why = left_out || why == QLatin1String(kWhyNotFound) ? NotChecked::Why::NotFound
                : why == QLatin1String(kWhyNotAsked) ? NotChecked::Why::NotAsked
                                                     : NotChecked::Why::Failed;
        n.text = text_at(e, "text").toStdString();
        out->push_back(std::move(n));
    }
    return out;
}

std::string not_checked_json(const NotCheckedList& list, bool with_why) {
    Record out = Record::array();
    for (const NotChecked& n : list) {
        Record e = Record::object();
        e["item_id"] = n.id;
        if (with_why)
            e["why"] = n.why == NotChecked::Why::NotFound ? kWhyNotFound
                       : n.why == NotChecked::Why::NotAsked ? kWhyNotAsked
                                                            : kWhyFailed;
        e["text"] = n.text;
        out.push_back(std::move(e));
    }
    return out.dump(-1, ' ', false, Record::error_handler_t::replace);
}

}  // namespace

std::optional<LoadedCache> _load_listings_cache(const QString& path, QString* refused) {
    if (refused) refused->clear();
    if (in_no_cache_folder(path)) return std::nullopt;
    // A cache that cannot be read is set aside, so the next sync's save does
    // not write over it; the sync line says so.
    auto refuse = [&](const QString& why) -> std::optional<LoadedCache> {
        const QString kept = set_file_aside(path, why, "listings");
        if (refused)
            *refused = kept.isEmpty() ? why : QStringLiteral("%1; kept as %2").arg(why, QFileInfo(kept).fileName());
        return std::nullopt;
    };
    QByteArray bytes;
    if (const std::error_code ec = read_regular_file(path, kMaxListingsCacheBytes, bytes)) {
        if (ec == std::errc::no_such_file_or_directory) return std::nullopt;
        // A read that could not be made this time (no file descriptors left)
        // says nothing against the file: it stays.
        if (!file_refused(ec)) {
            if (refused) *refused = file_refusal_text(ec, kMaxListingsCacheBytes);
            return std::nullopt;
        }
        return refuse(file_refusal_text(ec, kMaxListingsCacheBytes));
    }
    JsonRefusal refusal;
    Record doc = parse_outside_json(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                    kMaxFileDepth, &refusal);
    bytes = QByteArray();
    if (doc.is_discarded())
        return refuse(refusal.too_deep ? QString::fromStdString(refusal.why) : QStringLiteral("not valid JSON"));
    auto items = doc.is_object() ? doc.find("items") : doc.end();
    if (!doc.is_object() || items == doc.end() || !items->is_array()) return refuse(QStringLiteral("no list of listings"));
    LoadedCache out;
    out.items = listings_from(std::move(*items));
    out.saved_at = number(doc, "saved_at").value_or(0);
    auto whole = [&](const char* key) {
        const std::optional<double> v = number(doc, key);
        return v && std::isfinite(*v) ? static_cast<int>(std::clamp(*v, -1e9, 1e9)) : 0;
    };
    out.page = whole("page");
    out.total_pages = whole("total_pages");
    if (const std::optional<double> v = number(doc, "total_entries"); v && std::isfinite(*v) && *v >= 0)
        out.total_entries = static_cast<long long>(std::min(*v, 1e9));
    out.per_page = std::max(0, whole("per_page"));
    // Read as a flag: a file that says "false" as text is not complete.
    if (const Record* c = find(doc, "complete"); c && !c->is_null()) out.complete = is_flag_set(*c);
    if (const Record* c = find(doc, "capped"); c) out.capped = is_flag_set(*c);
    if (const Record* c = find(doc, "changed"); c) out.changed = is_flag_set(*c);
    if (const std::optional<double> v = number(doc, "unchecked"); v && std::isfinite(*v) && *v >= 1)
        out.unchecked = static_cast<std::size_t>(std::min(*v, 1e9));
    if (const std::optional<double> v = number(doc, "begun_at"); v && std::isfinite(*v)) out.begun_at = *v;
    out.not_checked = read_not_checked(doc, "not_checked");
    out.left_out = read_not_checked(doc, "left_out", true);
    // A list that names its listings counts them.
    if (!out.not_checked->empty()) out.unchecked = out.not_checked->size();
    return out;
}

qint64 cached_record_bytes(const Record& record) {
    return static_cast<qint64>(record.dump(-1, ' ', false, Record::error_handler_t::replace).size()) + 2;
}

void append_items_text(std::string& text, const Listings& items, size_t from) {
    for (size_t i = from; i < items.size(); ++i) {
        if (!items[i]) continue;
        if (!text.empty()) text += ", ";
        text += items[i]->dump(-1, ' ', false, Record::error_handler_t::replace);
    }
}

bool _save_listings_cache(const CacheSave& save, double saved_at) {
    std::string items;
    items.reserve(save.items->size() * 700);
    append_items_text(items, *save.items, 0);
    return _save_listings_cache_text(save, items, saved_at);
}

bool _save_listings_cache_text(const CacheSave& save, const std::string& items_text, double saved_at) {
    // Written piece by piece: the records are shared and never copied into
    // one document.
    auto opt_int = [](const std::optional<int>& v) { return v ? std::to_string(*v) : std::string("null"); };
    std::string out;
    out.reserve(items_text.size() + 256);
    out += "{\"saved_at\": " + Record(saved_at).dump();
    out += ", \"key\": " + Record(save.key.toStdString()).dump();
    out += ", \"items\": [";
    out += items_text;
    out += "], \"page\": " + opt_int(save.page) + ", \"total_pages\": " + opt_int(save.total_pages);
    out += std::string(", \"complete\": ") + (save.complete ? "true" : "false");
    if (save.capped) out += ", \"capped\": true";
    if (save.total_entries) out += ", \"total_entries\": " + std::to_string(*save.total_entries);
    if (save.per_page) out += ", \"per_page\": " + std::to_string(*save.per_page);
    if (save.changed) out += ", \"changed\": true";
    if (save.unchecked > 0) out += ", \"unchecked\": " + std::to_string(save.unchecked);
    if (save.unchecked > 0 && !save.not_checked->empty())
        out += ", \"not_checked\": " + not_checked_json(*save.not_checked, true);
    if (!save.left_out->empty()) out += ", \"left_out\": " + not_checked_json(*save.left_out, false);
    if (save.begun_at) out += ", \"begun_at\": " + Record(*save.begun_at).dump();
    out += "}\n";
    if (in_no_cache_folder(save.path)) return false;
    // A file its reader refuses would cost the seller the whole list at the
    // next opening: the one there stays instead.
    if (static_cast<qint64>(out.size()) > kMaxListingsCacheBytes) {
        std::fprintf(stderr, "[listings] the cache %s was not written: %lld bytes, over the %lld its reader takes\n",
                     qPrintable(QFileInfo(save.path).fileName()), static_cast<long long>(out.size()),
                     static_cast<long long>(kMaxListingsCacheBytes));
        return false;
    }
    return !utils::write_file_atomic(save.path, out);
}

std::string listings_changed_text(size_t read) {
    return "Listings changed during the sync — " + std::to_string(read) + " read; sync again";
}

QString _format_relative_time(double saved_at, double now) {
    if (!(saved_at > 0 || saved_at < 0)) return QStringLiteral("never synced");
    // A time from a damaged file may be anything: days are counted up to a limit.
    const long long d = static_cast<long long>(std::floor(std::clamp(now - saved_at, 0.0, 1e15)));
    if (d < 60) return QStringLiteral("last synced %1s ago").arg(d);
    if (d < 3600) return QStringLiteral("last synced %1m ago").arg(d / 60);
    if (d < 86400) return QStringLiteral("last synced %1h ago").arg(d / 3600);
    return QStringLiteral("last synced %1d ago").arg(d / 86400);
}

namespace {
QString resume_caption(int page, int total_pages) {
    return QStringLiteral("Resume sync (%1/%2 pages)").arg(page).arg(total_pages);
}
}  // namespace

RefreshLabel refresh_label(const CacheInfo& cache, const QString& status, double now) {
    const QString shown = status.trimmed().isEmpty() ? QStringLiteral("Unsold") : status.trimmed();
    const QString when = _format_relative_time(cache.saved_at, now);
    switch (cache.state) {
        case CacheState::Missing:
            if (!cache.refused.isEmpty())
                return {QStringLiteral("Load all listings (first sync)"),
                        QString::fromUtf8("Cache could not be read (%1) — first sync will fetch all listings to local")
                            .arg(cache.refused)};
            [[fallthrough]];
        case CacheState::Empty:
            return {QStringLiteral("Load all listings (first sync)"),
                    QString::fromUtf8("Cache empty — first sync will fetch all listings to local")};
        case CacheState::Incomplete:
            return {resume_caption(cache.page, cache.total_pages),
                    QString::fromUtf8("Sync incomplete — %1 listings local so far").arg(cache.count)};
        case CacheState::Outdated:
            // Its pages are no ground to resume from: one click reads every page again.
            return {QStringLiteral("Load all listings (first sync)"),
                    QString::fromStdString(listings_changed_text(static_cast<size_t>(cache.count)))};
        case CacheState::Capped:
        case CacheState::Unchecked:
        case CacheState::Complete:
            break;
    }
    // A stopped refresh waits beside the whole list: one click resumes it.
    const QString caption = cache.pending ? resume_caption(cache.pending->page, cache.pending->total_pages)
                            : shown.compare(QLatin1String("All"), Qt::CaseInsensitive) == 0
                                ? QStringLiteral("Refresh all listings (slow)")
                                : QStringLiteral("Refresh %1").arg(shown);
    if (cache.state == CacheState::Capped)
        return {caption, QString::fromUtf8("Only the first %1 listings were loaded (the account has more) — %2")
                             .arg(cache.count)
                             .arg(when)};
    if (cache.state == CacheState::Unchecked)
        return {caption,
                unchecked_text(cache.count, cache.unchecked, *cache.not_checked) + QString::fromUtf8(" — ") + when};
    const QString left = left_out_text(*cache.left_out);
    if (!left.isEmpty())
        return {caption, QString::fromUtf8("%1 listings cached locally — %2 — %3").arg(cache.count).arg(left, when)};
    return {caption, QString::fromUtf8("%1 listings cached locally — %2").arg(cache.count).arg(when)};
}

QString unchecked_text(qsizetype count, std::size_t unchecked) {
    return QString::fromUtf8("%1 listings cached — %2 could not be checked; refresh later").arg(count).arg(unchecked);
}

namespace {

// A reason as part of a line: trimmed, without the full stop it may end with.
QString in_line(const std::string& text) {
    QString t = QString::fromStdString(text).simplified();
    if (t.endsWith(u'.') && !t.endsWith(QStringLiteral("..."))) t.chop(1);
    return t;
}

// "the server calls them not found (“…”)", with the words of the first.
QString not_found_words(std::size_t n, const NotCheckedList& which) {
    QString words;
    for (const NotChecked& c : which)
        if (c.why == NotChecked::Why::NotFound && !c.text.empty()) {
            words = QString::fromUtf8(" (“%1”)").arg(in_line(c.text));
            break;
        }
    return (n == 1 ? QStringLiteral("the server calls it not found") : QStringLiteral("the server calls them not found")) +
           words;
}

}  // namespace

QString unchecked_text(qsizetype count, std::size_t unchecked, const NotCheckedList& which) {
    if (which.empty()) return unchecked_text(count, unchecked);
    const QString head = QString::fromUtf8("%1 listings cached — %2 could not be checked: ").arg(count).arg(unchecked);
    const NotChecked* not_asked = nullptr;
    const NotChecked* failed = nullptr;
    for (const NotChecked& c : which) {
        if (c.why == NotChecked::Why::NotAsked && !not_asked) not_asked = &c;
        if (c.why == NotChecked::Why::Failed && !failed) failed = &c;
    }
    // What stands in the way where another refresh cannot help says when it can.
    if (not_asked) return head + in_line(not_asked->text);
    if (failed) return head + in_line(failed->text) + QStringLiteral("; refresh later");
    return head + not_found_words(unchecked, which) + QStringLiteral("; refresh to confirm");
}

QString left_out_text(const NotCheckedList& left_out) {
    if (left_out.empty()) return {};
    return QStringLiteral("%1 left out: ").arg(left_out.size()) + not_found_words(left_out.size(), left_out);
}

void release_unused_memory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

double now_seconds() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// ---- the writer ---------------------------------------------------------------------------------

CacheWriter& CacheWriter::shared() {
    static CacheWriter* writer = new CacheWriter();  // used by runs until the process ends
    return *writer;
}

CacheWriter::CacheWriter() : m_thread([this] { loop(); }) {}

CacheWriter::~CacheWriter() {
    {
        std::lock_guard<std::mutex> lock(m_mu);
        m_stop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

std::uint64_t CacheWriter::begin_run(const QString& path, const QString& beside) {
    std::lock_guard<std::mutex> lock(m_mu);
    const std::uint64_t run = ++m_next_run;
    for (const QString& p : {path, beside}) {
        if (p.isEmpty()) continue;
        File& f = m_files[p];
        f.run = run;
        if (f.waiting && f.waiting_run < f.run) {
            f.waiting.reset();
            f.pages_waiting = 0;
        }
    }
    return run;
}

bool CacheWriter::is_current(const QString& path, std::uint64_t run) const {
    std::lock_guard<std::mutex> lock(m_mu);
    auto it = m_files.find(path);
    return it != m_files.end() && it->second.run == run;
}

void CacheWriter::submit(CacheSave save, std::uint64_t run, bool now) {
    {
        std::lock_guard<std::mutex> lock(m_mu);
        File& f = m_files[save.path];
        if (run < f.run) return;
        if (!save.drop.isEmpty()) {
            // What waits for the file this save drops would bring it back.
            File& d = m_files[save.drop];
            if (run >= d.run) {
                d.run = run;
                d.waiting.reset();
                d.pages_waiting = 0;
            }
        }
        f.waiting = std::move(save);
        f.waiting_run = run;
        ++f.pages_waiting;
        // The first save of a file is written at once, so a new cache is on
        // disk as soon as its first page is in.
        const bool first = f.last_write == std::chrono::steady_clock::time_point{};
        f.due = f.due || now || first;
    }
    m_cv.notify_all();
}

void CacheWriter::remove(const QString& path, std::uint64_t run) {
    CacheSave gone;
    gone.path = path;
    gone.remove = true;
    submit(std::move(gone), run, true);
}

void CacheWriter::flush_all() {
    {
        std::lock_guard<std::mutex> lock(m_mu);
        for (auto& [path, f] : m_files)
            if (f.waiting) f.due = true;
    }
    m_cv.notify_all();
}

void CacheWriter::wait_idle() {
    flush_all();
    std::unique_lock<std::mutex> lock(m_mu);
    m_idle_cv.wait(lock, [this] {
        if (m_writing > 0) return false;
        for (const auto& [path, f] : m_files)
            if (f.waiting) return false;
        return true;
    });
}

void CacheWriter::loop() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(m_mu);
    while (!m_stop) {
        // The file to write now, else the earliest time one falls due: a few
        // pages (but a second apart at least), or a while since the last write.
        const Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> next;
        File* ready = nullptr;
        for (auto& [path, f] : m_files) {
            if (!f.waiting) continue;
            Clock::time_point due_at = f.last_write + std::chrono::milliseconds(kMsPerWrite);
            if (f.pages_waiting >= kPagesPerWrite)
                due_at = std::min(due_at, f.last_write + std::chrono::milliseconds(kMinMsBetweenWrites));
            if (f.due || due_at <= now) {
                ready = &f;
                break;
            }
            if (!next || due_at < *next) next = due_at;
        }
        if (!ready) {
            // Meanwhile the records of a waiting save are written out, so
            // its write (and a run's last one) has little left to do.
            std::optional<std::pair<QString, ListingsPtr>> ahead;
            for (auto& [path, f] : m_files) {
                auto t = m_texts.find(path);
                if (f.waiting && !f.waiting->remove && (t == m_texts.end() || t->second.items != f.waiting->items)) {
                    ahead = std::make_pair(path, f.waiting->items);
                    break;
                }
            }
            if (ahead) {
                ++m_writing;
                lock.unlock();
                prepare(ahead->first, ahead->second);
                lock.lock();
                --m_writing;
                continue;
            }
            m_idle_cv.notify_all();
            if (next) m_cv.wait_until(lock, *next);
            else m_cv.wait(lock);
            continue;
        }
        CacheSave save = std::move(*ready->waiting);
        ready->waiting.reset();
        ready->due = false;
        ready->pages_waiting = 0;
        ready->last_write = now;
        ++m_writing;
        lock.unlock();
        write(save);
        lock.lock();
        --m_writing;
    }
}

bool CacheWriter::prepare(const QString& path, const ListingsPtr& items) {
    Text& t = m_texts[path];
    if (t.items == items) return false;
    const Listings& now = *items;
    const Listings* before = t.items.get();
    // A list that only grew at its end keeps the text of its earlier records.
    const bool grew = before && !before->empty() && now.size() >= before->size() && now.front() == before->front() &&
                      now[before->size() - 1] == before->back();
    if (!grew) t.text.clear();
    append_items_text(t.text, now, grew ? before->size() : 0);
    t.items = items;
    return true;
}

std::optional<CacheWriter::Mark> CacheWriter::mark_of(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return Mark{static_cast<long long>(st.st_size),
                static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
                static_cast<unsigned long long>(st.st_ino)};
}

bool CacheWriter::over_anothers_whole_list(const CacheSave& save) const {
    if (save.complete || save.capped || save.unchecked > 0) return false;
    const std::optional<Mark> now = mark_of(save.path);
    if (!now) return false;
    const auto ours = m_marks.find(save.path);
    if (ours != m_marks.end() && ours->second == now) return false;
    // Written by another running copy of the program (or before this one
    // wrote it): a whole list there stays.
    const std::optional<LoadedCache> there = _load_listings_cache(save.path);
    return there && holds_whole_list(there->info());
}

void CacheWriter::write(const CacheSave& save) {
    auto remove_file = [this](const QString& path) {
        m_texts.erase(path);
        if (!QFile::remove(path) && QFileInfo::exists(path))
            std::fprintf(stderr, "[listings] %s could not be removed\n", qPrintable(path));
        m_marks[path] = mark_of(path);
    };
    if (save.remove) {
        remove_file(save.path);
        return;
    }
    if (over_anothers_whole_list(save)) {
        std::fprintf(stderr, "[listings] %s holds a whole list another copy wrote: pages are not written over it\n",
                     qPrintable(save.path));
        return;
    }
    prepare(save.path, save.items);
    const Text& t = m_texts[save.path];
    const bool written = _save_listings_cache_text(save, t.text, now_seconds());
    if (!written) std::fprintf(stderr, "[listings] the cache %s could not be written\n", qPrintable(save.path));
    else m_marks[save.path] = mark_of(save.path);
    // A finished list is not written again soon: its text is let go.
    if (save.complete || save.capped || save.unchecked > 0) m_texts.erase(save.path);
    // The pages of a stopped refresh go only once the list that replaces them is on disk.
    if (written && !save.drop.isEmpty()) remove_file(save.drop);
}

}  // namespace qv::manager
