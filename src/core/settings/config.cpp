#include "settings/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtGlobal>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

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

std::recursive_mutex& settings_lock() {
    static std::recursive_mutex m;
    return m;
}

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

void real_sleep(double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

FileOps& ops() {
    static FileOps o = default_file_ops();
    return o;
}

long thread_ident() { return static_cast<long>(::syscall(SYS_gettid)); }

std::string dump_settings(const Record& obj) {
    return obj.dump(2, ' ', false, Record::error_handler_t::replace);
}

void normalise(Record& cfg) {
    auto it = cfg.find("image_upload_base_url");
    if (it != cfg.end() && it->is_string()) {
        std::string s = it->get<std::string>();
        if (!s.empty() && s.back() != '/') *it = s + "/";
    }
}

enum class ReadState { Missing, Ok, Broken };

// Reads and parses a settings file. A JSON null counts as an empty object;
// unreadable, unparsable or non-object content is Broken.
ReadState read_object(const QString& path, Record& out) {
    QFile f(path);
    if (!f.exists()) return ReadState::Missing;
    if (!f.open(QIODevice::ReadOnly)) return ReadState::Broken;
    QByteArray bytes = f.readAll();
    Record parsed = Record::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (parsed.is_discarded()) return ReadState::Broken;
    if (parsed.is_null()) parsed = Record::object();
    if (!parsed.is_object()) return ReadState::Broken;
    out = std::move(parsed);
    return ReadState::Ok;
}

// A settings file that exists but cannot be read as an object is kept aside
// before any save replaces it, so the seller's settings are never lost.
void keep_broken_file(const QString& path) {
    Record ignored;
    if (read_object(path, ignored) != ReadState::Broken) return;
    QString aside = path + ".broken-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    for (int n = 2; QFileInfo::exists(aside); ++n) {
        aside = path + ".broken-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss") +
                "-" + QString::number(n);
    }
    if (::rename(path.toStdString().c_str(), aside.toStdString().c_str()) == 0) {
        std::fprintf(stderr, "[settings] %s could not be read; kept it as %s before saving\n",
                     qPrintable(path), qPrintable(aside));
    } else {
        std::fprintf(stderr, "[settings] %s could not be read and could not be moved aside: %s\n",
                     qPrintable(path), std::strerror(errno));
    }
}

}  // namespace detail

using namespace detail;

FileOps default_file_ops() { return FileOps{posix_write, posix_replace, real_sleep}; }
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
    QString dir = user_config_dir();
    if (!QFileInfo::exists(dir)) {
        QDir().mkpath(QFileInfo(dir).path());
        ::mkdir(dir.toStdString().c_str(), 0700);
    }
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

Record load_config() {
    ensure_user_config_dir();
    Record stored = Record::object();
    read_object(config_path(), stored);
    Record cfg = overlay(DEFAULTS(), stored);
    normalise(cfg);
    return cfg;
}

void save_config(const Record& cfg) {
    std::lock_guard<std::recursive_mutex> lock(settings_lock());
    Record merged = overlay(DEFAULTS(), cfg.is_null() ? Record::object() : cfg);
    normalise(merged);
    QString dir = ensure_user_config_dir();
    const std::string text = dump_settings(merged);
    const std::string target = config_path().toStdString();
    keep_broken_file(config_path());
    auto& o = ops();
    for (int n = 0; n < 8; ++n) {
        std::string tmp = QString("%1/config.%2.%3.%4.tmp")
                              .arg(dir, QString::number(::getpid()), QString::number(thread_ident()),
                                   QString::number(n))
                              .toStdString();
        std::error_code ec = o.write(tmp, text);
        if (!ec) ec = o.replace(tmp, target);
        if (!ec) return;
        ::unlink(tmp.c_str());
        if (!is_permission_refusal(ec)) throw std::system_error(ec, "saving " + target);
        o.sleep(0.03 * (n + 1));
    }
    // Last resort after eight refusals: write the file in place; a failure here is ignored.
    (void)o.write(target, text);
}

Record read_stored(const QString& path, int* state) {
    Record out = Record::object();
    ReadState st = read_object(path, out);
    if (state) *state = st == ReadState::Missing ? 0 : st == ReadState::Ok ? 1 : 2;
    if (st != ReadState::Ok) out = Record::object();
    return out;
}

bool write_plain(const QString& path, const Record& obj) {
    return !ops().write(path.toStdString(), dump_settings(obj));
}

std::recursive_mutex& settings_mutex() { return settings_lock(); }

void update_merged(const std::function<void(Record&)>& fn) {
    std::lock_guard<std::recursive_mutex> lock(settings_lock());
    Record cfg = load_config();
    fn(cfg);
    save_config(cfg);
}

}  // namespace qv::utils

namespace qv::settings {

using namespace qv::utils::detail;
using utils::config_path;
using utils::is_permission_refusal;
using utils::ensure_user_config_dir;

QString resource_root() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget("/proc/self/exe")).path();
}

std::vector<QString> legacy_places(Pair pair) {
    std::vector<QString> dirs;
    switch (pair) {
        case Pair::Compact:  // the program folder, the resource root, the working directory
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

bool raw_save_locked(const Record& cfg) {
    const QString dir = ensure_user_config_dir();
    (void)dir;
    const QString path = config_path();
    const std::string target = path.toStdString();
    const std::string tmp = QString("%1.tmp.%2.%3.%4")
                                .arg(path, QString::number(::getpid()), QString::number(thread_ident()),
                                     QUuid::createUuid().toString(QUuid::Id128))
                                .toStdString();
    const std::string text = dump_settings(cfg.is_null() ? Record::object() : cfg);
    keep_broken_file(path);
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
        std::fprintf(stderr, "[settings] could not save %s: %s\n", target.c_str(),
                     ec.message().c_str());
    }
    return saved;
}

}  // namespace

Record load(Pair pair) {
    std::lock_guard<std::recursive_mutex> lock(settings_lock());
    Record out = Record::object();
    const QString path = config_path();
    switch (read_object(path, out)) {
        case ReadState::Ok:
            return out;
        case ReadState::Broken:
            return Record::object();
        case ReadState::Missing:
            break;
    }
    for (const QString& legacy : legacy_places(pair)) {
        Record found;
        if (read_object(legacy, found) != ReadState::Ok) continue;
        if (pair == Pair::CategoryMapping) return found;  // read in place, never copied
        ensure_user_config_dir();
        if (pair == Pair::TitleCoding) {
            raw_save_locked(found);
        } else {
            (void)ops().write(path.toStdString(), dump_settings(found));
        }
        return found;
    }
    return Record::object();
}

bool save(const Record& cfg) {
    std::lock_guard<std::recursive_mutex> lock(settings_lock());
    return raw_save_locked(cfg);
}

bool update(const std::function<void(Record&)>& fn, Pair pair) {
    std::lock_guard<std::recursive_mutex> lock(settings_lock());
    Record cfg = load(pair);
    fn(cfg);
    return raw_save_locked(cfg);
}

}  // namespace qv::settings
