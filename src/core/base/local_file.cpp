#include "base/local_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>
#include <cstring>
#include <ctime>

#include "base/lock_file.h"

namespace qv {

namespace {

class FileRefusalCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "file"; }
    std::string message(int code) const override {
        switch (static_cast<FileRefusal>(code)) {
            case FileRefusal::not_a_file: return "not a regular file";
            case FileRefusal::too_large: return "too large";
            case FileRefusal::not_own: return "another user's file";
            case FileRefusal::other_names: return "a file with other names as well";
        }
        return "refused";
    }
};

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

std::error_code errno_code() { return {errno, std::generic_category()}; }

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

QString write_failure_text(const std::error_code& ec) {
    if (ec.category() == file_refusal_category()) return QString::fromStdString(ec.message());
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
        switch (ec.value()) {
            case ENOSPC: return QStringLiteral("the disk is full");
            case EDQUOT: return QStringLiteral("your share of the disk is used up");
            case EROFS: return QStringLiteral("the disk is read-only");
            case EACCES:
            case EPERM: return QStringLiteral("no permission to write there");
            case EFBIG: return QStringLiteral("the file is too large for the disk");
            case EIO: return QStringLiteral("the disk reported an error");
            case EMFILE:
            case ENFILE: return QStringLiteral("too many files are open");
            case ENOENT: return QStringLiteral("its folder is gone");
            case ENAMETOOLONG: return QStringLiteral("the name is too long");
            default: break;
        }
    }
    QString text = QString::fromStdString(ec.message());
    if (!text.isEmpty()) text[0] = text[0].toLower();
    return text;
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

// ---- removal that never follows a link ---------------------------------------------

namespace {

std::function<void(const QString&)>& removal_step_hook() {
    static std::function<void(const QString&)> hook;
    return hook;
}

// Deeper than this a tree is left as it is: each level holds a descriptor.
constexpr int kMaxRemovalDepth = 128;
// How often a folder is listed again while entries come back into it (a
// process still writing there).
constexpr int kEmptyingPasses = 4;

// The names in the folder open at `dirfd`, without "." and "..".
std::vector<std::string> names_in(int dirfd) {
    std::vector<std::string> out;
    const int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return out;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return out;
    }
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.emplace_back(e->d_name);
    }
    ::closedir(d);
    return out;
}

bool remove_entry_at(int dirfd, const std::string& name, const QString& shown, int depth);

// Removes everything in the folder open at `fd`; true when it is empty.
bool empty_folder(int fd, const QString& shown, int depth) {
    for (int pass = 0; pass < kEmptyingPasses; ++pass) {
        const std::vector<std::string> names = names_in(fd);
        if (names.empty()) return true;
        for (const std::string& name : names)
            remove_entry_at(fd, name, shown + u'/' + QFile::decodeName(name.c_str()), depth);
    }
    return names_in(fd).empty();
}

// The folder `name` in the folder open at `dirfd`: opened without following
// a link, emptied through its own descriptor, then removed by its name. A
// link or a file put at the name meanwhile is removed itself; a folder put
// there after it was emptied is not removed (only an empty one can be).
bool remove_folder_at(int dirfd, const std::string& name, const QString& shown, int depth) {
    if (depth >= kMaxRemovalDepth) return false;
    const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        if (errno != ENOTDIR && errno != ELOOP) return false;
        return ::unlinkat(dirfd, name.c_str(), 0) == 0 || errno == ENOENT;
    }
    empty_folder(fd, shown, depth + 1);
    ::close(fd);
    return ::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// The entry `name` of the folder open at `dirfd`, whatever it is now.
bool remove_entry_at(int dirfd, const std::string& name, const QString& shown, int depth) {
    struct stat st {};
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (const auto& hook = removal_step_hook()) hook(shown);
    if (S_ISDIR(st.st_mode)) return remove_folder_at(dirfd, name, shown, depth);
    // A file or a link is removed by its name, which never follows a link;
    // a folder put in its place meanwhile is taken as one.
    if (::unlinkat(dirfd, name.c_str(), 0) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR && errno != EPERM) return false;
    return remove_folder_at(dirfd, name, shown, depth);
}

// The folder a path's last part stands in, opened (the path up to it is the
// caller's, links and all), and that last part.
struct ParentOf {
    int fd = -1;
    std::string name;
    explicit ParentOf(const QString& path) {
        const QString clean = QDir::cleanPath(path);
        const qsizetype cut = clean.lastIndexOf(u'/');
        const QString parent = cut < 0 ? QStringLiteral(".") : cut == 0 ? QStringLiteral("/") : clean.left(cut);
        name = QFile::encodeName(clean.mid(cut + 1)).toStdString();
        if (name.empty() || name == "." || name == "..") return;
        fd = ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~ParentOf() {
        if (fd >= 0) ::close(fd);
    }
    ParentOf(const ParentOf&) = delete;
    ParentOf& operator=(const ParentOf&) = delete;
};

}  // namespace

bool remove_tree_no_follow(const QString& path) {
    const ParentOf parent(path);
    if (parent.fd < 0) return !anything_at(path);
    return remove_entry_at(parent.fd, parent.name, path, 0);
}

void set_removal_step_hook_for_tests(std::function<void(const QString& path)> hook) {
    removal_step_hook() = std::move(hook);
}

// ---- folders held while in use ---------------------------------------------------

namespace {

// Whether the entry `name` of the folder open at `dirfd` is the user's own
// (never followed); `st` gets what it is.
bool own_entry_at(int dirfd, const std::string& name, struct stat& st) {
    return ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid == ::geteuid();
}

// A folder of the user's own named `name` in the folder open at `dirfd`,
// removed by remove_tree_no_follow's rule; one of another user is left
// alone. What is opened must be what the look found (`seen`): an entry put
// in its place meanwhile is looked at again, and a link or file of the
// user's is removed itself.
bool remove_own_at(int dirfd, const std::string& name, const QString& shown, struct stat seen) {
    for (int look = 0; look < kEmptyingPasses; ++look) {
        if (const auto& hook = removal_step_hook()) hook(shown);
        if (!S_ISDIR(seen.st_mode)) {
            if (::unlinkat(dirfd, name.c_str(), 0) == 0 || errno == ENOENT) return true;
            if (errno != EISDIR && errno != EPERM) return false;
        } else {
            const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                struct stat opened {};
                const bool same = ::fstat(fd, &opened) == 0 && opened.st_uid == ::geteuid() &&
                                  opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino;
                if (same) empty_folder(fd, shown, 1);
                ::close(fd);
                if (same) return ::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
            } else if (errno == ENOENT) {
                return true;
            } else if (errno != ENOTDIR && errno != ELOOP) {
                return false;
            }
        }
        struct stat now {};
        if (::fstatat(dirfd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
        if (now.st_uid != ::geteuid()) return false;
        seen = now;
    }
    return false;
}

// A copy of the program that holds a lock holds the lock file's flock for as
// long as it uses the folder; a copy that is gone holds nothing, so a lock
// file of the user's that nobody locks is free at once, whatever it says.
// What stands in a lock file's place that no copy can lock (a folder, a
// FIFO, a link, a file with other names or without access: no copy makes
// one) is judged by its age: once older than a copy takes to make its own,
// it was left behind and is removed (never followed). Another user's is
// never touched. Returns whether a lock can be tried at the path: nothing or
// a lock file of the user's is there.
constexpr std::time_t kLockWrittenWithinSeconds = 10;

bool clear_lock_left_behind(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat at {};
    if (::lstat(native.constData(), &at) != 0) return errno == ENOENT;
    if (at.st_uid != ::geteuid()) return false;
    if (S_ISREG(at.st_mode) && at.st_nlink == 1) {
        int fd = -1;
        const std::error_code ec = open_lock_file(path, false, fd);
        if (fd >= 0) ::close(fd);
        if (!ec || ec == std::errc::no_such_file_or_directory) return true;
    }
    const std::time_t now = std::time(nullptr);
    const bool settled = (now > at.st_mtime ? now - at.st_mtime : at.st_mtime - now) >= kLockWrittenWithinSeconds;
    if (!settled) return false;
    return remove_tree_no_follow(path);
}

}  // namespace

struct HeldFolder::Lock {
    explicit Lock(const QString& folder) : file(folder + QStringLiteral(".lock")) {
        if (!clear_lock_left_behind(folder + QStringLiteral(".lock"))) return;
        if (file.take() == LockFile::Take::taken) file.write_holder();
    }
    // The lock file goes with the hold: what it guarded is gone or no longer in use.
    ~Lock() { file.release(true); }
    LockFile file;
};

HeldFolder::HeldFolder(const QString& folder) : m_lock(std::make_unique<Lock>(folder)) {}
HeldFolder::~HeldFolder() = default;
bool HeldFolder::held() const { return m_lock->file.held(); }

int remove_unheld_folders(const QString& dir, const QString& prefix) {
    const int dirfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return 0;
    const std::string start = QFile::encodeName(prefix).toStdString();
    int removed = 0;
    for (const std::string& name : names_in(dirfd)) {
        if (name.compare(0, start.size(), start) != 0) continue;
        const QString path = QDir(dir).filePath(QFile::decodeName(name.c_str()));
        struct stat st {};
        if (!own_entry_at(dirfd, name, st)) continue;  // another user's is not ours to judge
        if (path.endsWith(QStringLiteral(".lock"))) {
            // A lock left by a killed copy whose folder is already gone: taking
            // it and letting go removes it.
            struct stat folder {};
            if (::fstatat(dirfd, name.substr(0, name.size() - 5).c_str(), &folder, AT_SYMLINK_NOFOLLOW) != 0 &&
                errno == ENOENT)
                HeldFolder{path.chopped(5)};
            continue;
        }
        HeldFolder hold(path);
        if (!hold.held()) continue;  // a running copy of the program still uses it
        if (remove_own_at(dirfd, name, path, st)) ++removed;
    }
    ::close(dirfd);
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

bool is_private_dir(const QString& dir) {
    struct stat st {};
    return ::stat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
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
