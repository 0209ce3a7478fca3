#include "base/local_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QUuid>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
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

struct ReadFailure {
    std::atomic<bool> on{false};
    std::mutex mu;
    QString path;
    int error = 0;
};
ReadFailure& read_failure() {
    static ReadFailure f;
    return f;
}
int injected_read_error(const QString& path) {
    ReadFailure& f = read_failure();
    if (!f.on.load()) return 0;
    std::lock_guard lock(f.mu);
    return f.path == path ? f.error : 0;
}

std::function<void(const char*)>& replace_step_hook() {
    static std::function<void(const char*)> hook;
    return hook;
}
void replace_step(const char* step) {
    if (const auto& hook = replace_step_hook()) hook(step);
}

}  // namespace

const std::error_category& file_refusal_category() {
    static const FileRefusalCategory category;
    return category;
}

std::error_code make_error_code(FileRefusal r) { return {static_cast<int>(r), file_refusal_category()}; }

std::error_code read_regular_file(const QString& path, qint64 max_bytes, QByteArray& out) {
    out.clear();
    if (const int injected = injected_read_error(path)) return {injected, std::generic_category()};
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

bool file_refused(const std::error_code& ec) {
    if (ec.category() == file_refusal_category()) return true;
    // A link that leads round in a circle, or a socket: what stands there for good.
    return ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::no_such_device_or_address;
}

std::error_code append_to_regular_file(const QString& path, const QByteArray& bytes) {
    const QByteArray native = QFile::encodeName(path);
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(native.constData(), kFlags, 0666);
    struct stat st {};
    const bool link = fd < 0 ? errno == ELOOP : ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
    if (link) {
        if (fd >= 0) ::close(fd);
        std::fprintf(stderr, "[files] %s was a link: a new file took its place\n", native.constData());
        ::unlink(native.constData());
        fd = ::open(native.constData(), kFlags, 0666);
    }
    if (fd < 0) return errno_code();
    auto fail = [fd](std::error_code ec) {
        ::close(fd);
        return ec;
    };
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
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ENOENT) return 0;
        return std::nullopt;
    }
    // A link is replaced by the first write (append_to_regular_file).
    if (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1)) return 0;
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

QString replaced_text(const SetAside& over) {
    const QString kept = QDir::toNativeSeparators(over.kept_as);
    if (over.link_to.isEmpty())
        return over.kept_as.isEmpty() ? QString() : QStringLiteral("The old file was kept as:\n%1").arg(kept);
    const QString to = QDir::toNativeSeparators(over.link_to);
    if (over.kept_as.isEmpty()) {
        return QStringLiteral("It was a link to:\n%1\nA file of its own took the link's place; what the link leads to "
                              "was not changed.")
            .arg(to);
    }
    return QStringLiteral("It was a link to:\n%1\nWhat the link leads to was not changed; the link was kept as:\n%2")
        .arg(to, kept);
}

QString link_target(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink(native.constData(), buf.data(), buf.size());
    return n > 0 ? QFile::decodeName(QByteArray(buf.data(), static_cast<qsizetype>(n))) : QString();
}

QString aside_name(const QString& path) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".broken-") + stamp;
    for (int n = 2; anything_at(aside); ++n) aside = path + QStringLiteral(".broken-") + stamp + u'-' + QString::number(n);
    return aside;
}

namespace {

QString link_note(const QString& link_to) {
    return link_to.isEmpty() ? QString() : QStringLiteral(" (a link to %1, which was not changed)").arg(link_to);
}

// How often a writer picks another aside name when the one it picked was
// taken meanwhile (another copy of the program keeping a file of the same
// name in the same second).
constexpr int kAsideTries = 100;

// Moves `from` (a file, a folder, a link, never followed) to an aside name of
// `path`: `first` when it is given and free, else aside_name(path). Nothing
// that stands at a name is ever replaced: a name another writer took after
// it was picked is passed over for the next. Returns the name it now has, or
// an empty one with `ec` set.
QString move_to_aside_name(const std::string& from, const QString& path, const QString& first, std::error_code& ec) {
    QString aside = first.isEmpty() || anything_at(first) ? aside_name(path) : first;
    for (int tries = 1;; ++tries) {
        replace_step("named");
        const QByteArray to = QFile::encodeName(aside);
        int error = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        // A file system that cannot refuse to replace gets a look before the
        // move instead.
        if (error == EINVAL || error == ENOSYS)
            error = anything_at(aside) ? EEXIST : ::rename(from.c_str(), to.constData()) == 0 ? 0 : errno;
        if (error == 0) return aside;
        if (error != EEXIST || tries == kAsideTries) {
            ec = {error, std::generic_category()};
            return {};
        }
        aside = aside_name(path);
    }
}

}  // namespace

QString set_file_aside(const QString& path, const QString& why, const char* tag, const QString& as) {
    const QByteArray native = QFile::encodeName(path);
    if (!anything_at(path)) return {};
    const QString link = link_note(link_target(path));
    std::error_code ec;
    const QString aside = move_to_aside_name(native.toStdString(), path, as, ec);
    if (!aside.isEmpty()) {
        std::fprintf(stderr, "[%s] %s could not be read (%s); kept it as %s%s\n", tag, qPrintable(path),
                     qPrintable(why), qPrintable(aside), qPrintable(link));
        return aside;
    }
    std::fprintf(stderr, "[%s] %s could not be read (%s) and could not be moved aside: %s\n", tag, qPrintable(path),
                 qPrintable(why), ec.message().c_str());
    return {};
}

QString temp_name_beside(const QString& path) {
    return path + QStringLiteral(".tmp.%1.%2.").arg(::getpid()).arg(static_cast<long>(::syscall(SYS_gettid))) +
           QUuid::createUuid().toString(QUuid::Id128);
}

std::error_code put_in_place(const QString& written, const QString& path, SetAside* over, const char* tag,
                             const RenameFn& rename) {
    const std::string from = QFile::encodeName(written).toStdString();
    const std::string to = QFile::encodeName(path).toStdString();
    const auto move = [&rename](const std::string& a, const std::string& b) -> std::error_code {
        if (rename) return rename(a, b);
        return ::rename(a.c_str(), b.c_str()) == 0 ? std::error_code() : errno_code();
    };
    const QString link_to = link_target(path);
    const bool keep = over && !over->why.isEmpty() && anything_at(path);
    if (over) {
        over->path = path;
        over->kept_as.clear();
        over->link_to = link_to;
    }
    replace_step("written");
    if (!keep) {
        const std::error_code ec = move(from, to);
        if (!ec && !link_to.isEmpty())
            std::fprintf(stderr, "[%s] %s was a link to %s: a file of its own took its place\n", tag, to.c_str(),
                         qPrintable(link_to));
        return ec;
    }
    // The old file gets a second name first (a link is linked itself, never
    // followed); the rename then takes the first one. A name another writer
    // took after it was picked is passed over, never replaced.
    QString aside;
    std::string kept;
    int link_error = EEXIST;
    for (int tries = 0; tries < kAsideTries && link_error == EEXIST; ++tries) {
        aside = aside_name(path);
        kept = QFile::encodeName(aside).toStdString();
        replace_step("named");
        link_error = ::linkat(AT_FDCWD, to.c_str(), AT_FDCWD, kept.c_str(), 0) == 0 ? 0 : errno;
    }
    if (link_error == 0) {
        replace_step("kept");
        if (const std::error_code ec = move(from, to)) {
            ::unlink(kept.c_str());
            return ec;
        }
    } else if (link_error == EEXIST) {
        return {EEXIST, std::generic_category()};
    } else {
        // A folder, or a file system without hard links: the new file takes
        // an aside name and the two change places in one step.
        std::error_code ec;
        aside = move_to_aside_name(from, path, {}, ec);
        if (aside.isEmpty()) return ec;
        kept = QFile::encodeName(aside).toStdString();
        replace_step("kept");
        if (::renameat2(AT_FDCWD, kept.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) {
            // No exchange either: the old file is moved aside and the new one
            // put in its place right after.
            const std::error_code exchange = errno_code();
            if (::rename(kept.c_str(), from.c_str()) != 0) return exchange;
            aside = move_to_aside_name(to, path, {}, ec);
            if (aside.isEmpty()) return ec;
            kept = QFile::encodeName(aside).toStdString();
            if (const std::error_code moved = move(from, to)) {
                (void)::rename(kept.c_str(), to.c_str());
                return moved;
            }
        }
    }
    if (over) over->kept_as = aside;
    std::fprintf(stderr, "[%s] %s could not be read (%s); kept it as %s%s\n", tag, to.c_str(), qPrintable(over->why),
                 kept.c_str(), qPrintable(link_note(link_to)));
    return {};
}

void set_read_failure_for_tests(const QString& path, int error) {
    ReadFailure& f = read_failure();
    std::lock_guard lock(f.mu);
    f.path = path;
    f.error = error;
    f.on.store(!path.isEmpty() && error != 0);
}

void set_replace_step_hook_for_tests(std::function<void(const char* step)> hook) {
    replace_step_hook() = std::move(hook);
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
