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
#include <QRegularExpression>
#include <QUuid>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/lock_file.h"
#include "base/own_place.h"
#include "settings/settings_folder.h"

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
            case FileRefusal::others_link: return "a link another user made";
            case FileRefusal::open_to_others: return "other users can write in it";
            case FileRefusal::others_way: return "other users can change the way to it";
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

std::error_code open_regular_file(const QString& path, int& fd, qint64* size) {
    fd = -1;
    const QByteArray native = QFile::encodeName(path);
    // Only the user's own may have put a file of the settings folder there.
    const bool private_file = utils::is_in_settings_folder(path) || is_in_cache_folder(path);
    // O_NONBLOCK: opening a FIFO no one writes to returns at once instead of
    // waiting for a writer; the check below then refuses it.
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    int opened = ::open(native.constData(), kFlags | (private_file ? O_NOFOLLOW : 0));
    if (opened < 0 && private_file && errno == ELOOP) {
        // A link: followed only when it is the user's own, and by the walk
        // that judges every place taken for the user's (own_place.h), so a
        // way through a folder others could change is no way to their file.
        struct stat link {};
        if (::lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
            if (!trusted_owner(link.st_uid)) return FileRefusal::others_link;
            Reached r = reach(path, PlaceKind::File);
            if (r.foreign.found()) return r.foreign.refusal();
            if (!r.ok()) {
                if (r.found && !trusted_owner(r.st.st_uid)) return FileRefusal::not_own;
                return r.error;
            }
            opened = ::fcntl(r.fd.get(), F_DUPFD_CLOEXEC, 0);
        } else {
            errno = ELOOP;
        }
    }
    if (opened < 0) return errno_code();
    auto fail = [opened](std::error_code ec) {
        ::close(opened);
        return ec;
    };
    struct stat st {};
    if (::fstat(opened, &st) != 0) return fail(errno_code());
    if (!S_ISREG(st.st_mode)) return fail(FileRefusal::not_a_file);
    if (private_file && !trusted_owner(st.st_uid)) return fail(FileRefusal::not_own);
    if (private_file && open_to_others(st)) return fail(FileRefusal::open_to_others);
    fd = opened;
    if (size) *size = static_cast<qint64>(st.st_size);
    return {};
}

std::error_code read_regular_file(const QString& path, qint64 max_bytes, QByteArray& out) {
    out.clear();
    if (const int injected = injected_read_error(path)) return {injected, std::generic_category()};
    int fd = -1;
    qint64 size = 0;
    if (const std::error_code ec = open_regular_file(path, fd, &size)) return ec;
    auto fail = [fd, &out](std::error_code ec) {
        ::close(fd);
        out.clear();
        return ec;
    };
    if (size > max_bytes) return fail(FileRefusal::too_large);
    out.reserve(static_cast<qsizetype>(size));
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
    int fd = ::open(native.constData(), kFlags, 0600);
    struct stat st {};
    const bool foreign = fd < 0 ? errno == ELOOP
                                : ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                                      (st.st_nlink > 1 || !own_and_closed(st));
    if (foreign) {
        if (fd >= 0) ::close(fd);
        std::fprintf(stderr, "[files] %s was a link or no file of the user's alone: a new file took its place\n",
                     native.constData());
        ::unlink(native.constData());
        fd = ::open(native.constData(), kFlags | O_EXCL, 0600);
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
    // A link, or a file not the user's alone, is replaced by the first write
    // (append_to_regular_file).
    if (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_nlink > 1 || !own_and_closed(st))))
        return 0;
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

QString aside_name(const QString& path, const char* mark) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = path + u'.' + QLatin1String(mark) + u'-' + stamp;
    QString aside = base;
    for (int n = 2; anything_at(aside); ++n) aside = base + u'-' + QString::number(n);
    return aside;
}

bool is_aside_name(const QString& name) {
    static const QRegularExpression kept(QStringLiteral(R"(\.(broken|untrusted)-\d{8}-\d{6}(-\d+)?$)"));
    return kept.match(name).hasMatch();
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
QString move_to_aside_name(const std::string& from, const QString& path, const QString& first, std::error_code& ec,
                           const char* mark = "broken") {
    QString aside = first.isEmpty() || anything_at(first) ? aside_name(path, mark) : first;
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
        aside = aside_name(path, mark);
    }
}

}  // namespace

QString set_file_aside(const QString& path, const QString& why, const char* tag, const QString& as, const char* mark) {
    const QByteArray native = QFile::encodeName(path);
    if (!anything_at(path)) return {};
    const QString link = link_note(link_target(path));
    std::error_code ec;
    const QString aside = move_to_aside_name(native.toStdString(), path, as, ec, mark);
    const char* what = std::strcmp(mark, "broken") == 0 ? "could not be read" : "is not used";
    if (!aside.isEmpty()) {
        std::fprintf(stderr, "[%s] %s %s (%s); kept it as %s%s\n", tag, qPrintable(path), what, qPrintable(why),
                     qPrintable(aside), qPrintable(link));
        return aside;
    }
    std::fprintf(stderr, "[%s] %s %s (%s) and could not be moved aside: %s\n", tag, qPrintable(path), what,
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

// Never destroyed: a clean-up the program's end does not wait for may still
// be on its way while the program's statics go.
struct RemovalHook {
    std::mutex mu;
    std::shared_ptr<const std::function<void(const QString&)>> hook;
};
RemovalHook& removal_hook() {
    static auto* h = new RemovalHook;
    return *h;
}
std::shared_ptr<const std::function<void(const QString&)>> current_removal_hook() {
    RemovalHook& h = removal_hook();
    std::lock_guard lock(h.mu);
    return h.hook;
}

// Set by the thread a removal runs on when the program ending may cut it short.
thread_local const std::atomic<bool>* t_ending = nullptr;
bool ending() { return t_ending && t_ending->load(std::memory_order_relaxed); }
std::atomic<long long> g_folders_listed{0};
std::atomic<long long> g_folders_opened{0};

// Deeper than this a tree is left as it is, with a line in the log: far below
// any folder the program makes or copies.
constexpr std::size_t kMaxRemovalDepth = 1024;
// How many folders of one tree are open at once: a folder above them is
// opened again from the one below (its ".."), and taken only when it is the
// folder that was there, so a tree of any depth takes a few descriptors only.
constexpr std::size_t kHeldFolders = 16;
// How often one entry is looked at again when something else took its place
// between the look and the removal.
constexpr int kLooks = 4;

// Lists the folder open at `fd` from its start: every name but "." and "..".
// Each folder of a tree is listed once. False (errno set) when it could not
// be read to the end.
bool list_folder(int fd, std::vector<std::string>& names) {
    g_folders_listed.fetch_add(1, std::memory_order_relaxed);
    names.clear();
    if (::lseek(fd, 0, SEEK_SET) < 0) return false;
    alignas(struct dirent64) char buf[16384];
    for (;;) {
        const ssize_t n = ::getdents64(fd, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(buf + at);
            at += e->d_reclen;
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            names.emplace_back(name);
        }
    }
}

// One removal of a tree, begun at one entry of a folder the caller holds
// open. Each folder in it is looked at, opened without following a link,
// listed once and emptied through its own descriptor; each entry is removed
// by its name in the folder it was found in, so a link (at any depth, also
// one put in place of a folder between the look and the removal) is removed
// itself and what it leads to stays. A folder of the user's own without
// access is opened up first (it is the user's to change). What cannot be
// removed (no access to another user's folder, too deep, no descriptors
// left, something that came in meanwhile) is left, and so is every folder
// above it; nothing is tried twice, and the first reason is kept for the one
// line the log gets.
class TreeRemoval {
public:
    explicit TreeRemoval(QString shown) : m_shown(std::move(shown)), m_hook(current_removal_hook()) {}
    ~TreeRemoval() {
        for (const Level& l : m_levels)
            if (l.fd >= 0) ::close(l.fd);
    }
    TreeRemoval(const TreeRemoval&) = delete;
    TreeRemoval& operator=(const TreeRemoval&) = delete;

    // Removes the entry `name` of the folder open at `dirfd`, whatever it is
    // now; `seen` is what a look the caller made found there. With
    // `own_only` the entry is taken on only while it is the user's own.
    // True when nothing is left at the name.
    bool remove(int dirfd, const std::string& name, const struct stat* seen, bool own_only) {
        m_root_dirfd = dirfd;
        m_own_only = own_only;
        if (ending()) {
            note(m_shown, QStringLiteral("the program is ending"));
            return false;
        }
        if (!take_entry(dirfd, name, seen)) return m_root_gone;
        while (!m_levels.empty()) {
            if (ending()) {
                note(path_of_top(), QStringLiteral("the program is ending"));
                return false;
            }
            Level& top = m_levels.back();
            if (top.next < top.names.size()) {
                const std::string child = std::move(top.names[top.next++]);
                take_entry(top.fd, child, nullptr);
                continue;
            }
            leave_top();
        }
        return m_root_gone;
    }

    // The one line the log gets about a tree that could not be removed whole.
    void tell_left() const {
        const QString why = m_why.isEmpty() ? QStringLiteral("it could not be removed") : m_why;
        std::fprintf(stderr, "[clean-up] left %s: %s\n", qPrintable(m_shown), qPrintable(why));
    }

private:
    struct Level {
        std::string name;  // in the folder above
        struct stat st {};
        int fd = -1;
        std::vector<std::string> names;
        std::size_t next = 0;
    };

    // Looks at the entry `name` of the folder open at `dirfd` (the top
    // level's, or the caller's for the tree itself) and removes it when it
    // is no folder; a folder is opened, listed and becomes the new top
    // level (true).
    bool take_entry(int dirfd, const std::string& name, const struct stat* seen) {
        const bool root = m_levels.empty();
        struct stat st {};
        bool looked = seen != nullptr;
        if (seen) st = *seen;
        for (int look = 0; look < kLooks; ++look) {
            if (!looked && ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) return gone(root);
                return failed(name, errno);
            }
            looked = false;
            if (root && m_own_only && st.st_uid != ::geteuid()) {
                note(m_shown, QStringLiteral("another user's entry took its place"));
                return false;
            }
            if (m_hook && *m_hook) (*m_hook)(path_of(name));
            if (!S_ISDIR(st.st_mode)) {
                // A file or a link is removed by its name, which never follows
                // a link; a folder put in its place meanwhile is looked at again.
                if (::unlinkat(dirfd, name.c_str(), 0) == 0 || errno == ENOENT) return gone(root);
                const int error = errno;
                if (error != EISDIR && error != EPERM) return failed(name, error);
                if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT) return gone(root);
                    return failed(name, errno);
                }
                if (!S_ISDIR(st.st_mode)) return failed(name, error);
                looked = true;
                continue;
            }
            if (m_levels.size() >= kMaxRemovalDepth) {
                note(path_of(name), QStringLiteral("more than %1 folders deep").arg(kMaxRemovalDepth));
                return false;
            }
            int error = 0;
            const int fd = open_folder(dirfd, name, st, error);
            if (fd == kGone) return gone(root);
            if (fd == kChanged) continue;
            if (fd < 0) return failed(name, error);
            Level level;
            level.name = name;
            level.st = st;
            level.fd = fd;
            if (!list_folder(fd, level.names)) {
                const int listing = errno;
                ::close(fd);
                return failed(name, listing);
            }
            m_levels.push_back(std::move(level));
            keep_few_open();
            return true;
        }
        note(path_of(name), QStringLiteral("something else kept taking its place"));
        return false;
    }

    static constexpr int kGone = -2;     // nothing is at the name any more
    static constexpr int kChanged = -3;  // something else than the look found is there now

    // The folder `name` of the folder open at `dirfd`, which a look found to
    // be `st`: opened without following a link, and only when it is that
    // folder. One of the user's own without access is opened up first.
    int open_folder(int dirfd, const std::string& name, const struct stat& st, int& error) {
        constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        int fd = with_room([&] { return ::openat(dirfd, name.c_str(), kFlags); });
        if (fd < 0 && errno == EACCES && st.st_uid == ::geteuid()) fd = open_up(dirfd, name, st);
        if (fd < 0) {
            error = errno;
            if (error == ENOENT) return kGone;
            if (error == ENOTDIR || error == ELOOP) return kChanged;
            return -1;
        }
        g_folders_opened.fetch_add(1, std::memory_order_relaxed);
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISDIR(opened.st_mode) || !same_file(opened, st)) {
            ::close(fd);
            return kChanged;
        }
        // Emptying takes writing to it; the user's own folder is the user's
        // to open up. A failed change is told by the removal that needed it.
        if (opened.st_uid == ::geteuid() && (opened.st_mode & S_IRWXU) != S_IRWXU)
            (void)::fchmod(fd, (opened.st_mode & 07777) | S_IRWXU);
        return fd;
    }

    // A folder of the user's own that the user may not open: taken as a
    // path only (which needs no access to it), checked to be the folder
    // looked at, opened up through that, then opened.
    int open_up(int dirfd, const std::string& name, const struct stat& st) {
        const int path_fd =
            with_room([&] { return ::openat(dirfd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
        if (path_fd < 0) return -1;
        struct stat found {};
        int fd = -1;
        if (::fstat(path_fd, &found) == 0 && S_ISDIR(found.st_mode) && same_file(found, st) &&
            found.st_uid == ::geteuid()) {
            // The descriptor's own name in /proc is the folder itself, never a
            // link put at its name since.
            char self[64];
            std::snprintf(self, sizeof self, "/proc/self/fd/%d", path_fd);
            if (::chmod(self, (found.st_mode & 07777) | S_IRWXU) == 0)
                fd = with_room([&] { return ::openat(path_fd, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); });
            else
                errno = EACCES;  // without /proc, or not changed: it stays closed
        } else {
            errno = EACCES;
        }
        const int error = errno;
        ::close(path_fd);
        errno = error;
        return fd;
    }

    // Runs `open` again after letting go of a held folder (the one nearest
    // the tree's own), for as long as descriptors run out and one is held
    // besides the folder being worked in.
    template <class Open>
    int with_room(Open open) {
        for (;;) {
            const int fd = open();
            if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
            if (!let_go_of_one()) {
                errno = EMFILE;
                return -1;
            }
        }
    }

    // Lets go of the held folder nearest the tree's own; the deepest one,
    // being worked in, stays open.
    bool let_go_of_one() {
        if (m_levels.size() < 2 || m_lowest_held + 1 >= m_levels.size()) return false;
        Level& l = m_levels[m_lowest_held++];
        ::close(l.fd);
        l.fd = -1;
        return true;
    }
    void keep_few_open() {
        while (m_levels.size() - m_lowest_held > kHeldFolders) let_go_of_one();
    }

    // Everything listed in the top folder went, or was left and said so:
    // the folder is removed through the one above it.
    void leave_top() {
        Level done = std::move(m_levels.back());
        m_levels.pop_back();
        const bool root = m_levels.empty();
        const int dirfd = root ? m_root_dirfd : reopen_top(done.fd);
        ::close(done.fd);
        if (dirfd < 0) {
            abandon();
            return;
        }
        if (::unlinkat(dirfd, done.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
            if (root) m_root_gone = true;
            return;
        }
        const int error = errno;
        // Something inside was left and already said so; else it is news.
        if (m_why.isEmpty())
            note(path_of_top() + (root ? QString() : u'/' + QFile::decodeName(done.name.c_str())),
                 error == ENOTEMPTY || error == EEXIST ? QStringLiteral("something came into it meanwhile")
                                                       : write_failure_text({error, std::generic_category()}));
    }

    // The top folder's descriptor, opened again from the folder below it
    // (open at `below`) when it was let go: only when ".." there is still
    // the folder it was.
    int reopen_top(int below) {
        Level& top = m_levels.back();
        if (top.fd >= 0) return top.fd;
        const int fd = with_room([&] { return ::openat(below, "..", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); });
        if (fd < 0) {
            note(path_of_top(), write_failure_text(errno_code()));
            return -1;
        }
        g_folders_opened.fetch_add(1, std::memory_order_relaxed);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !same_file(st, top.st)) {
            ::close(fd);
            note(path_of_top(), QStringLiteral("a folder in it was moved meanwhile"));
            return -1;
        }
        top.fd = fd;
        m_lowest_held = m_levels.size() - 1;
        return fd;
    }

    // Gives the whole tree up: what is left stays for the next start.
    void abandon() {
        for (Level& l : m_levels)
            if (l.fd >= 0) ::close(l.fd);
        m_levels.clear();
    }

    bool gone(bool root) {
        if (root) m_root_gone = true;
        return false;
    }
    bool failed(const std::string& name, int error) {
        const QString why = error == EACCES || error == EPERM ? QStringLiteral("no access")
                                                              : write_failure_text({error, std::generic_category()});
        note(path_of(name), why);
        return false;
    }
    void note(const QString& where, const QString& why) {
        if (!m_why.isEmpty()) return;
        m_why = where == m_shown ? why : why + QStringLiteral(" (") + where + u')';
    }

    // Where an entry of the top folder (or the tree itself) stands, for the
    // hook and the log.
    QString path_of_top() const {
        QString path = m_shown;
        for (std::size_t i = 1; i < m_levels.size(); ++i) path += u'/' + QFile::decodeName(m_levels[i].name.c_str());
        return path;
    }
    QString path_of(const std::string& name) const {
        return m_levels.empty() ? m_shown : path_of_top() + u'/' + QFile::decodeName(name.c_str());
    }

    QString m_shown;
    int m_root_dirfd = -1;
    std::shared_ptr<const std::function<void(const QString&)>> m_hook;
    std::vector<Level> m_levels;
    std::size_t m_lowest_held = 0;
    bool m_own_only = false;
    bool m_root_gone = false;
    QString m_why;
};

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
    TreeRemoval removal(path);
    if (removal.remove(parent.fd, parent.name, nullptr, false)) return true;
    removal.tell_left();
    return false;
}

void stop_removals_here_when(const std::atomic<bool>* ending) { t_ending = ending; }

void set_removal_step_hook_for_tests(std::function<void(const QString& path)> hook) {
    RemovalHook& h = removal_hook();
    auto shared = hook ? std::make_shared<const std::function<void(const QString&)>>(std::move(hook)) : nullptr;
    std::lock_guard lock(h.mu);
    h.hook = std::move(shared);
}

RemovalCounts removal_counts_for_tests() {
    return {g_folders_listed.load(), g_folders_opened.load()};
}

// ---- folders held while in use ---------------------------------------------------

namespace {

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
    std::vector<std::string> names;
    list_folder(dirfd, names);
    int removed = 0;
    for (const std::string& name : names) {
        if (ending()) break;
        if (name.compare(0, start.size(), start) != 0) continue;
        const QString path = QDir(dir).filePath(QFile::decodeName(name.c_str()));
        struct stat st {};
        // Another user's is not ours to judge.
        if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid()) continue;
        if (path.endsWith(QStringLiteral(".lock"))) {
            // A lock left by a killed copy whose folder is already gone: taking
            // it and letting go removes it.
            struct stat folder {};
            if (::fstatat(dirfd, name.substr(0, name.size() - 5).c_str(), &folder, AT_SYMLINK_NOFOLLOW) != 0 &&
                errno == ENOENT)
                HeldFolder{path.chopped(5)};
            continue;
        }
        // Only a running copy of the program holds a folder, by a lock file
        // of the user's own: with another user's entry at the lock's name no
        // copy can have taken it (nor take it while that stands there), so
        // that entry holds nothing of the user's.
        struct stat lock {};
        const bool others_lock = ::fstatat(dirfd, (name + ".lock").c_str(), &lock, AT_SYMLINK_NOFOLLOW) == 0 &&
                                 lock.st_uid != ::geteuid();
        std::optional<HeldFolder> hold;
        if (!others_lock) {
            hold.emplace(path);
            if (!hold->held()) continue;  // a running copy of the program still uses it
        }
        TreeRemoval removal(path);
        if (removal.remove(dirfd, name, &st, true)) ++removed;
        else removal.tell_left();
    }
    ::close(dirfd);
    return removed;
}

bool ensure_private_dir(const QString& dir) {
    const QByteArray native = QFile::encodeName(dir);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        QDir().mkpath(QFileInfo(dir).path());
        ::mkdir(native.constData(), 0700);
    } else if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
        // Only the folder itself, never what a link in its place leads to.
        const int fd = ::open(native.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat opened {};
        if (fd >= 0 && ::fstat(fd, &opened) == 0 && same_file(opened, st)) {
            char self[64];
            std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
            ::chmod(self, opened.st_mode & 0700);
        }
        if (fd >= 0) ::close(fd);
    }
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_private_dir(const QString& dir) {
    struct stat st {};
    return ::stat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           !open_to_others(st);
}

}  // namespace qv
