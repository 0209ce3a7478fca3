#include "base/local_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>
#include <cstring>
#include <ctime>

namespace qv {

namespace {

class FileRefusalCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "file"; }
    std::string message(int code) const override {
        switch (static_cast<FileRefusal>(code)) {
            case FileRefusal::not_a_file: return "not a regular file";
            case FileRefusal::too_large: return "too large";
        }
        return "refused";
    }
};

std::error_code errno_code() { return {errno, std::generic_category()}; }

}  // namespace

const std::error_category& file_refusal_category() {
    static const FileRefusalCategory category;
    return category;
}

std::error_code make_error_code(FileRefusal r) { return {static_cast<int>(r), file_refusal_category()}; }

std::error_code read_regular_file(const QString& path, qint64 max_bytes, QByteArray& out) {
    out.clear();
    // O_NONBLOCK: opening a FIFO no one writes to returns at once instead of
    // waiting for a writer; the check below then refuses it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno_code();
    auto fail = [fd, &out](std::error_code ec) {
        ::close(fd);
        out.clear();
        return ec;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(errno_code());
    if (!S_ISREG(st.st_mode)) return fail(FileRefusal::not_a_file);
    if (st.st_size > max_bytes) return fail(FileRefusal::too_large);
    out.reserve(static_cast<qsizetype>(st.st_size));
    // The file may grow while it is read: never past the limit.
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_code());
        }
        if (out.size() + n > max_bytes) return fail(FileRefusal::too_large);
        out.append(buf, static_cast<qsizetype>(n));
    }
    ::close(fd);
    return {};
}

std::error_code append_to_regular_file(const QString& path, const QByteArray& bytes) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return errno_code();
    auto fail = [fd](std::error_code ec) {
        ::close(fd);
        return ec;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(errno_code());
    if (!S_ISREG(st.st_mode)) return fail(FileRefusal::not_a_file);
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_code());
        }
        data += n;
        left -= n;
    }
    ::close(fd);
    return {};
}

std::optional<qint64> regular_file_size(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ENOENT) return 0;
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<qint64>(st.st_size);
}

bool anything_at(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString size_limit_text(qint64 max_bytes) {
    return QStringLiteral("larger than %1 MB").arg(max_bytes / (1024 * 1024));
}

QString file_refusal_text(const std::error_code& ec, qint64 max_bytes) {
    if (ec == FileRefusal::not_a_file) return QStringLiteral("not a regular file");
    if (ec == FileRefusal::too_large) return size_limit_text(max_bytes);
    return QString::fromStdString(ec.message());
}

QString set_file_aside(const QString& path, const QString& why, const char* tag) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) return {};
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".broken-") + stamp;
    for (int n = 2; ::lstat(QFile::encodeName(aside).constData(), &st) == 0; ++n)
        aside = path + QStringLiteral(".broken-") + stamp + u'-' + QString::number(n);
    if (::rename(native.constData(), QFile::encodeName(aside).constData()) == 0) {
        std::fprintf(stderr, "[%s] %s could not be read (%s); kept it as %s\n", tag, qPrintable(path), qPrintable(why),
                     qPrintable(aside));
        return aside;
    }
    std::fprintf(stderr, "[%s] %s could not be read (%s) and could not be moved aside: %s\n", tag, qPrintable(path),
                 qPrintable(why), std::strerror(errno));
    return {};
}

// ---- folders held while in use ---------------------------------------------------

namespace {

void remove_no_follow(const std::filesystem::path& p) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::symlink_status(p, ec);
    if (ec) return;
    if (std::filesystem::is_directory(st)) {
        std::vector<std::filesystem::path> children;
        for (std::filesystem::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
            children.push_back(it->path());
        for (const std::filesystem::path& c : children) remove_no_follow(c);
    }
    std::filesystem::remove(p, ec);
}

}  // namespace

void remove_tree_no_follow(const QString& path) {
    remove_no_follow(std::filesystem::path(QFile::encodeName(path).toStdString()));
}

namespace {

// A copy of the program that holds a lock took the lock file's file lock
// (flock) before it wrote the file, and keeps it while it uses the folder; a
// copy that is gone holds nothing. A lock file no process holds that is older
// than a copy takes to write it was left behind, whatever it holds: nothing
// (a copy killed before writing), garbage, the id of a process that is
// another now. A lock file that cannot be read, and a folder, FIFO or link in
// its place (no copy makes one), are judged by their age alone. What was
// left behind is removed (a link itself, never what it points to). Returns
// whether a lock can be taken at the path: nothing or a lock file is there,
// so no read of it can wait.
constexpr std::time_t kLockWrittenWithinSeconds = 10;

bool clear_lock_left_behind(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat at {};
    if (::lstat(native.constData(), &at) != 0) return true;
    const std::time_t now = std::time(nullptr);
    const bool settled = (now > at.st_mtime ? now - at.st_mtime : at.st_mtime - now) >= kLockWrittenWithinSeconds;
    if (!S_ISREG(at.st_mode)) {
        if (!settled) return false;
        remove_tree_no_follow(path);
        return ::lstat(native.constData(), &at) != 0;
    }
    if (!settled) return true;
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM) ::unlink(native.constData());
        return true;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && opened.st_ino == at.st_ino && opened.st_dev == at.st_dev &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Still the file that was judged: another copy may have taken it over meanwhile.
        struct stat again {};
        if (::lstat(native.constData(), &again) == 0 && again.st_ino == opened.st_ino && again.st_dev == opened.st_dev)
            ::unlink(native.constData());
    }
    ::close(fd);
    return true;
}

}  // namespace

struct HeldFolder::Lock {
    explicit Lock(const QString& folder) : file(folder + QStringLiteral(".lock")) {
        // Not stale by age as such: a lock of a running copy may be hours old.
        // A lock whose process is gone is taken over; one nobody holds by its age.
        file.setStaleLockTime(0);
        held = clear_lock_left_behind(file.fileName()) && file.tryLock(0);
    }
    QLockFile file;
    bool held = false;
};

HeldFolder::HeldFolder(const QString& folder) : m_lock(std::make_unique<Lock>(folder)) {}
HeldFolder::~HeldFolder() = default;
bool HeldFolder::held() const { return m_lock->held; }

int remove_unheld_folders(const QString& dir, const QString& prefix, const std::function<void(const QString&)>& remove) {
    const QDir folder(dir);
    const QStringList names =
        folder.entryList({prefix + u'*'}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const auto present = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    };
    int removed = 0;
    for (const QString& name : names) {
        const QString path = folder.filePath(name);
        if (name.endsWith(QStringLiteral(".lock"))) {
            // A lock left by a killed copy whose folder is already gone: taking
            // it and letting go removes it.
            if (!present(path.chopped(5))) HeldFolder{path.chopped(5)};
            continue;
        }
        HeldFolder hold(path);
        if (!hold.held()) continue;  // a running copy of the program still uses it
        remove(path);
        if (!present(path)) ++removed;
    }
    return removed;
}

bool ensure_private_dir(const QString& dir) {
    const QByteArray native = QFile::encodeName(dir);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        QDir().mkpath(QFileInfo(dir).path());
        ::mkdir(native.constData(), 0700);
    } else if (S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0) {
        ::chmod(native.constData(), st.st_mode & 0700);
    }
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QStringList cache_homes() {
    QString xdg = qEnvironmentVariable("XDG_CACHE_HOME").trimmed();
    if (xdg.isEmpty() || QDir::isRelativePath(xdg)) xdg = QDir::homePath() + QStringLiteral("/.cache");
    return {xdg + QStringLiteral("/quorvex"), QDir::homePath() + QStringLiteral("/.quorvex/cache")};
}

QString private_cache_dir(const QString& name) {
    for (const QString& home : cache_homes()) {
        const QString dir = home + u'/' + name;
        if (ensure_private_dir(home) && ensure_private_dir(dir)) return dir;
    }
    return {};
}

}  // namespace qv
