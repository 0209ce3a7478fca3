#include "settings/config.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "base/json_file.h"
#include "base/json_reader.h"
#include "base/local_file.h"
#include "settings/settings_notice.h"

namespace qv::utils {

const char* const DEFAULT_DESCRIPTION_HTML =
    "<span style=\"color:#6294df\"><h1><b>{{title}}</b></h1>\n"
    "    {{description}}\n"
    "    <h2>Pictures</h2>\n"
    "    {{image1}} {{image2}} {{image3}}\n"
    "    <br><br>\n"
    "    <span style=\"font-family:Arial; font-size:12px\">Thank you for shopping<br></span>";

const char* const PRODUCTION_SERVER_BASE = "https://api.quorvex.example";

namespace detail {

// A read that fails or finds half a file is tried again this often before the
// load gives up: a copy of the program that does not take the lock, or a
// backup tool, may hold the file for a moment.
constexpr int kReadAttempts = 4;
constexpr double kReadPause = 0.02;

std::error_code last_error() { return {errno, std::generic_category()}; }

std::error_code posix_write(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return last_error();
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto ec = last_error();
            ::close(fd);
            return ec;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        auto ec = last_error();
        ::close(fd);
        return ec;
    }
    if (::close(fd) != 0) return last_error();
    return {};
}

std::error_code posix_replace(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

std::error_code posix_read(const std::string& path, std::string& out) {
    out.clear();
    QByteArray bytes;
    if (std::error_code ec = read_regular_file(QFile::decodeName(path.c_str()), kMaxSettingsBytes, bytes)) return ec;
    out.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return {};
}

void real_sleep(double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

FileOps& ops() {
    static FileOps o = default_file_ops();
    return o;
}

long thread_ident() { return static_cast<long>(::syscall(SYS_gettid)); }

void normalise(Record& cfg) {
    auto it = cfg.find("image_upload_base_url");
    if (it != cfg.end() && it->is_string()) {
        std::string s = it->get<std::string>();
        if (!s.empty() && s.back() != '/') *it = s + "/";
    }
}

std::error_code read_bytes_held(const std::string& native, std::string& bytes);

// A settings text without one top-level key, as parse_outside_json reads it.
Record parse_skipping(const std::string& text, const std::string& skip, JsonRefusal* refusal) {
    struct Skipper {
        const std::string& skip;
        JsonTake on_key(int depth, const std::string& key) const {
            return depth == 1 && key == skip ? JsonTake::Skip : JsonTake::Keep;
        }
        JsonTake on_entry(int) const { return JsonTake::Keep; }
    } skipper{skip};
    return parse_outside_json_with(text, kMaxFileDepth, skipper, refusal);
}

// Reads and parses a settings file. Only "no such file" makes it missing; a
// file that cannot be read or holds half a JSON text is tried again for a
// moment. A JSON null counts as an empty object. The settings lock is held
// (shared) only while the bytes are read: a large file is parsed after it
// is let go, so a reader on one thread never makes another wait for its parse.
// A writer's read-modify-write holds the lock across all of it anyway.
// With `skip`, that top-level key is read past and never built.
Loaded read_settings(const QString& path, const char* skip = nullptr) {
    const std::string native = QFile::encodeName(path).toStdString();
    Loaded out;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        if (attempt > 0) ops().sleep(kReadPause);
        std::string bytes;
        const std::error_code ec = read_bytes_held(native, bytes);
        if (ec == std::errc::no_such_file_or_directory) {
            out.state = LoadState::Missing;
            out.error.clear();
            return out;
        }
        if (ec) {
            out.state = LoadState::Unreadable;
            out.error = ec == FileRefusal::too_large ? size_limit_text(kMaxSettingsBytes).toStdString() : ec.message();
            // A folder, a FIFO or a huge file is no passing state of a save.
            if (ec.category() == file_refusal_category()) return out;
            continue;
        }
        JsonRefusal refusal;
        Record parsed = skip ? parse_skipping(bytes, skip, &refusal) : parse_outside_json(bytes, kMaxFileDepth, &refusal);
        if (parsed.is_discarded()) {
            out.state = LoadState::Broken;
            out.error = refusal.too_deep ? refusal.why : "not valid JSON";
            // Nesting that deep is no half-written file: no retry.
            if (refusal.too_deep) return out;
            continue;
        }
        if (parsed.is_null()) parsed = Record::object();
        if (!parsed.is_object()) {
            // Whole JSON that is not an object is no half-written file: no retry.
            out.state = LoadState::Broken;
            out.error = "not a settings object";
            return out;
        }
        out.cfg = std::move(parsed);
        out.state = LoadState::Ok;
        out.error.clear();
        return out;
    }
    return out;
}

QString broken_name(const QString& path) {
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    QString aside = path + ".broken-" + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n) aside = path + ".broken-" + stamp + "-" + QString::number(n);
    return aside;
}

// The last resort when every replace was refused: the settings file is
// written where it is. The space for the whole text is reserved first, so a
// full disk or a size limit refuses the write before a byte changes; a write
// that fails anyway puts the old text back.
std::error_code overwrite_in_place(const std::string& target, const std::string& text) {
    int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return last_error();
    auto fail = [fd](std::error_code ec) {
        ::close(fd);
        return ec;
    };
    std::string old;
    {
        char buf[16384];
        for (off_t at = 0;;) {
            ssize_t n = ::pread(fd, buf, sizeof buf, at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(last_error());
            if (n == 0) break;
            old.append(buf, static_cast<size_t>(n));
            at += n;
        }
    }
    if (!text.empty()) {
        if (int rc = ::posix_fallocate(fd, 0, static_cast<off_t>(text.size())); rc != 0) {
            // A refused reservation may still have grown the file; the text stays as it was.
            (void)::ftruncate(fd, static_cast<off_t>(old.size()));
            return fail({rc, std::generic_category()});
        }
    }
    auto put = [fd](const std::string& bytes) -> std::error_code {
        for (size_t done = 0; done < bytes.size();) {
            ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return last_error();
            done += static_cast<size_t>(n);
        }
        if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return last_error();
        if (::fsync(fd) != 0) return last_error();
        return {};
    };
    if (std::error_code ec = put(text)) {
        (void)put(old);
        return fail(ec);
    }
    if (::close(fd) != 0) return last_error();
    // Check what landed on disk before telling the caller it saved.
    std::string back;
    if (std::error_code ec = posix_read(target, back)) return ec;
    if (back != text) return std::make_error_code(std::errc::io_error);
    return {};
}

// The name of a temporary file beside `path`: process, thread and a random
// part, so no two writers ever share one.
std::string temp_beside(const QString& path) {
    return QFile::encodeName(path).toStdString() + ".tmp." + std::to_string(::getpid()) + "." +
           std::to_string(thread_ident()) + "." + QUuid::createUuid().toString(QUuid::Id128).toStdString();
}

// Why a settings text cannot be saved, or "" when it can: one its reader
// would refuse (nested too deep, or over kMaxSettingsBytes) would leave the
// seller on default settings at the next start, so the file stays as it was.
std::string unreadable_when_saved(const std::string& text) {
    if (text.size() > static_cast<std::size_t>(kMaxSettingsBytes))
        return "settings " + size_limit_text(kMaxSettingsBytes).toStdString();
    if (json_nesting_exceeds(text, kMaxFileDepth)) return "settings " + nesting_refusal(kMaxFileDepth);
    return {};
}

void say_not_saved(const QString& path, const Loaded& l) {
    std::fprintf(stderr, "[settings] %s could not be read (%s); the change was not saved\n", qPrintable(path),
                 l.error.c_str());
}

// A temporary file of one of our saves whose process is gone, as a killed
// save leaves it: the merged store's "config.<pid>.<thread>.<n>.tmp" and the
// "<name>.tmp.<pid>.<thread>.<hex>" every other writer uses. A file of a
// running process (another copy of the program writing a cache) stays.
bool is_save_leftover(const QString& name) {
    static const QRegularExpression merged(R"(^config\.(\d+)\.\d+\.\d+\.tmp$)");
    static const QRegularExpression beside(R"(^.+\.tmp\.(\d+)\.\d+\.[0-9a-f]{32}$)");
    QRegularExpressionMatch m = merged.match(name);
    if (!m.hasMatch()) m = beside.match(name);
    if (!m.hasMatch()) return false;
    bool ok = false;
    const long long pid = m.captured(1).toLongLong(&ok);
    if (!ok) return false;
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return true;  // no process has that number
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace detail

using namespace detail;

FileOps default_file_ops() { return FileOps{posix_write, posix_replace, real_sleep, posix_read}; }
void set_file_ops(FileOps o) { ops() = std::move(o); }
void reset_file_ops() { ops() = default_file_ops(); }

bool is_permission_refusal(const std::error_code& ec) {
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

QString user_config_dir() {
    QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME").trimmed();
    QString base = xdg.isEmpty() ? QDir::homePath() + "/.config" : xdg;
    return QDir::cleanPath(base + "/tavrenor");
}

QString ensure_user_config_dir() {
    const QString dir = user_config_dir();
    // Account names, the client token and the settings live here.
    ensure_private_dir(dir);
    return dir;
}

QString config_path() { return user_config_dir() + "/config.json"; }

Record DEFAULTS() {
    Record d = Record::object();
    d["listing_type"] = "FixedPrice";
    d["condition"] = "1000-New";
    d["duration"] = "GTC";
    d["description_html"] = DEFAULT_DESCRIPTION_HTML;
    d["location"] = "";
    d["quantity"] = 1;
    d["quantity_source"] = "fixed";
    d["schedule_datetime"] = "";
    d["images_folder"] = "";
    d["server"] = Record{{"base_url", PRODUCTION_SERVER_BASE}};
    return d;
}

Record overlay(const Record& base, const Record& over) {
    Record out = base.is_object() ? base : Record::object();
    if (over.is_object()) {
        for (auto it = over.begin(); it != over.end(); ++it) out[it.key()] = it.value();
    }
    return out;
}

// ---- the settings lock ---------------------------------------------------------

void SettingsMutex::enter(bool exclusive) {
    m_mutex.lock();
    const bool need_file = m_fd < 0;
    const bool upgrade = !need_file && exclusive && !m_exclusive;
    if (need_file) {
        // Readers of a folder that does not exist yet have nothing to wait for;
        // writers create it.
        const QString dir = exclusive ? ensure_user_config_dir() : user_config_dir();
        const QByteArray lock_path = QFile::encodeName(dir + "/config.json.lock");
        m_fd = ::open(lock_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
    if (m_fd >= 0 && (need_file || upgrade)) {
        // Raising a shared hold to an exclusive one is not atomic; the only
        // place that does it (a load that copies a legacy file) reads again.
        while (::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
        }
        m_exclusive = m_exclusive || exclusive;
    }
    ++m_depth;
}

void SettingsMutex::leave() {
    if (--m_depth == 0) {
        if (m_fd >= 0) ::close(m_fd);  // closing lets go of the flock
        m_fd = -1;
        m_exclusive = false;
    }
    m_mutex.unlock();
}

void SettingsMutex::lock() { enter(true); }
void SettingsMutex::unlock() { leave(); }
void SettingsMutex::lock_shared() { enter(false); }
void SettingsMutex::unlock_shared() { leave(); }

SettingsMutex& settings_mutex() {
    static SettingsMutex m;
    return m;
}

namespace detail {

std::error_code read_bytes_held(const std::string& native, std::string& bytes) {
    std::shared_lock hold(settings_mutex());
    return ops().read(native, bytes);
}

}  // namespace detail

namespace {

Record merged_over_defaults(const Record& stored) {
    Record cfg = overlay(DEFAULTS(), stored);
    normalise(cfg);
    return cfg;
}

// `file_read_fine`: the caller has just read the file under this same hold,
// so there is nothing broken to keep aside.
void save_config_locked(const Record& cfg, bool file_read_fine) {
    const Record merged = merged_over_defaults(cfg.is_null() ? Record::object() : cfg);
    const QString dir = ensure_user_config_dir();
    const std::string text = json_file_text(merged);
    const std::string target = QFile::encodeName(config_path()).toStdString();
    if (const std::string why = unreadable_when_saved(text); !why.empty())
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), "saving " + target + ": " + why);
    if (!file_read_fine) keep_broken_file(config_path());
    auto& o = ops();
    const std::string prefix = QFile::encodeName(dir).toStdString() + "/config." + std::to_string(::getpid()) + "." +
                               std::to_string(thread_ident()) + ".";
    for (int n = 0; n < 8; ++n) {
        const std::string tmp = prefix + std::to_string(n) + ".tmp";
        std::error_code ec = o.write(tmp, text);
        if (!ec) ec = o.replace(tmp, target);
        if (!ec) {
            settings::notice_saved();
            return;
        }
        ::unlink(tmp.c_str());
        if (!is_permission_refusal(ec)) throw std::system_error(ec, "saving " + target);
        o.sleep(0.03 * (n + 1));
    }
    // Eight refusals: write the file where it is, or tell the caller it was not saved.
    if (std::error_code ec = overwrite_in_place(target, text)) throw std::system_error(ec, "saving " + target);
    settings::notice_saved();
}

}  // namespace

// ---- merged store -----------------------------------------------------------------

Loaded load_config_checked() {
    ensure_user_config_dir();
    Loaded l = read_settings(config_path());
    l.cfg = merged_over_defaults(l.state == LoadState::Ok ? l.cfg : Record::object());
    return l;
}

Record load_config() { return load_config_checked().cfg; }

void save_config(const Record& cfg) {
    std::lock_guard lock(settings_mutex());
    save_config_locked(cfg, false);
}

void update_merged(const std::function<void(Record&)>& fn) {
    std::lock_guard lock(settings_mutex());
    Loaded l = load_config_checked();
    if (!l.ok()) {
        say_not_saved(config_path(), l);
        throw std::system_error(std::make_error_code(std::errc::io_error),
                                "reading " + config_path().toStdString() + ": " + l.error);
    }
    fn(l.cfg);
    save_config_locked(l.cfg, true);
}

Record read_stored(const QString& path, int* state) {
    const Loaded l = read_settings(path);
    if (state) {
        switch (l.state) {
            case LoadState::Missing: *state = 0; break;
            case LoadState::Ok: *state = 1; break;
            case LoadState::Broken: *state = 2; break;
            case LoadState::Unreadable: *state = 3; break;
        }
    }
    return l.state == LoadState::Ok ? l.cfg : Record::object();
}

std::error_code write_file_atomic(const QString& path, const std::string& bytes) {
    const std::string target = QFile::encodeName(path).toStdString();
    const std::string tmp = temp_beside(path);
    auto& o = ops();
    std::error_code ec = o.write(tmp, bytes);
    if (!ec) ec = o.replace(tmp, target);
    if (ec) ::unlink(tmp.c_str());
    if (!ec && settings::is_settings_file(path)) settings::notice_saved();
    return ec;
}

QString keep_broken_file(const QString& path) {
    if (read_settings(path).state != LoadState::Broken) return {};
    const QString aside = broken_name(path);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0) {
        std::fprintf(stderr, "[settings] %s could not be read; kept it as %s\n", qPrintable(path),
                     qPrintable(aside));
        return aside;
    }
    std::fprintf(stderr, "[settings] %s could not be read and could not be moved aside: %s\n", qPrintable(path),
                 std::strerror(errno));
    return {};
}

bool write_plain(const QString& path, const Record& obj) {
    const std::string text = json_file_text(obj);
    if (const std::string why = unreadable_when_saved(text); !why.empty()) {
        std::fprintf(stderr, "[settings] could not save %s: %s\n", qPrintable(path), why.c_str());
        return false;
    }
    return !write_file_atomic(path, text);
}

// ---- start-up --------------------------------------------------------------------

QString StartupReport::notice() const {
    if (!kept_as.isEmpty()) {
        return QString(
                   "Your settings file could not be read, so the program starts with its default settings.\n\n"
                   "The old file was kept as:\n%1")
            .arg(kept_as);
    }
    if (!unreadable.isEmpty()) {
        return QString(
                   "Your settings file cannot be read (%1), so changes to the settings cannot be saved "
                   "until it can:\n%2")
            .arg(unreadable, config_path());
    }
    return {};
}

int remove_save_leftovers(const QString& dir) {
    int removed = 0;
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (is_save_leftover(name) && QFile::remove(dir + "/" + name)) ++removed;
    }
    return removed;
}

StartupReport prepare_settings_folder() {
    StartupReport report;
    const QString dir = ensure_user_config_dir();
    // Held exclusively, no settings save of another copy is under way.
    std::lock_guard lock(settings_mutex());
    remove_save_leftovers(dir);
    const QString path = config_path();
    const Loaded l = read_settings(path);
    if (l.state == LoadState::Broken) report.kept_as = keep_broken_file(path);
    if (l.state == LoadState::Unreadable) report.unreadable = QString::fromStdString(l.error);
    return report;
}

}  // namespace qv::utils

namespace qv::settings {

using namespace qv::utils::detail;
using utils::config_path;
using utils::ensure_user_config_dir;
using utils::is_permission_refusal;
using utils::keep_broken_file;
using utils::settings_mutex;

QString resource_root() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget("/proc/self/exe")).path();
}

std::vector<QString> legacy_places(Pair pair) {
    std::vector<QString> dirs;
    switch (pair) {
        case Pair::Compact:  // the program folder, the resource root, the working directory
        case Pair::ItemSpecifics:
            dirs = {QFileInfo(QFile::symLinkTarget("/proc/self/exe")).path(), resource_root(),
                    QDir::currentPath()};
            break;
        case Pair::TitleCoding:
            dirs = {resource_root(), QDir::currentPath()};
            break;
        case Pair::CategoryMapping:
            dirs = {QDir::currentPath()};
            break;
    }
    std::vector<QString> out;
    const QString own = QFileInfo(config_path()).absoluteFilePath();
    for (const QString& d : dirs) {
        QString p = QDir::cleanPath(QDir(d).absoluteFilePath("config.json"));
        if (p == own) continue;
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    }
    return out;
}

namespace {

// `file_read_fine`: the caller has just read the file under this same hold,
// so there is nothing broken to keep aside.
bool raw_save_locked(const Record& cfg, bool file_read_fine = false) {
    ensure_user_config_dir();
    const QString path = config_path();
    const std::string target = QFile::encodeName(path).toStdString();
    const std::string tmp = temp_beside(path);
    const std::string text = json_file_text(cfg.is_null() ? Record::object() : cfg);
    if (const std::string why = unreadable_when_saved(text); !why.empty()) {
        std::fprintf(stderr, "[settings] could not save %s: %s\n", target.c_str(), why.c_str());
        return false;
    }
    if (!file_read_fine) keep_broken_file(path);
    auto& o = ops();
    bool saved = false;
    std::error_code ec;
    for (int attempt = 0; attempt < 5; ++attempt) {
        ec = o.write(tmp, text);
        if (!ec || !is_permission_refusal(ec)) break;
        if (attempt < 4) o.sleep(0.05);
    }
    if (!ec) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            ec = o.replace(tmp, target);
            if (!ec || !is_permission_refusal(ec)) break;
            if (attempt < 4) o.sleep(0.05);
        }
        saved = !ec;
    }
    ::unlink(tmp.c_str());
    if (!saved) {
        std::fprintf(stderr, "[settings] could not save %s: %s\n", target.c_str(), ec.message().c_str());
    }
    if (saved) notice_saved();
    return saved;
}

}  // namespace

Loaded load_checked(Pair pair, const char* skip) {
    const QString path = config_path();
    {
        Loaded l = read_settings(path, skip);
        if (l.state != LoadState::Missing) {
            if (l.state != LoadState::Ok) l.cfg = Record::object();
            return l;
        }
    }
    // No settings file: a legacy one may take its place. Under the exclusive
    // hold, and only when the file is still missing, so no other writer's
    // file is ever replaced by it.
    std::lock_guard lock(settings_mutex());
    Loaded l = read_settings(path, skip);
    if (l.state != LoadState::Missing) {
        if (l.state != LoadState::Ok) l.cfg = Record::object();
        return l;
    }
    for (const QString& legacy : legacy_places(pair)) {
        Loaded found = read_settings(legacy);
        if (found.state != LoadState::Ok) continue;
        l.cfg = std::move(found.cfg);
        if (pair != Pair::CategoryMapping) {  // the profiles window reads it in place, never copies
            if (raw_save_locked(l.cfg, true)) l.state = LoadState::Ok;
        }
        if (skip) l.cfg.erase(skip);
        return l;
    }
    return l;
}

Record load(Pair pair) { return load_checked(pair).cfg; }

Record load_skipping(const char* key, Pair pair) { return load_checked(pair, key).cfg; }

bool save(const Record& cfg) {
    std::lock_guard lock(settings_mutex());
    return raw_save_locked(cfg);
}

bool update(const std::function<void(Record&)>& fn, Pair pair) {
    std::lock_guard lock(settings_mutex());
    Loaded l = load_checked(pair);
    if (!l.ok()) {
        say_not_saved(config_path(), l);
        return false;
    }
    fn(l.cfg);
    return raw_save_locked(l.cfg, true);
}

}  // namespace qv::settings
