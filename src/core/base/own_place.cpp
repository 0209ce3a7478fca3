#include "base/own_place.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QtGlobal>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "base/local_file.h"

namespace qv {

// ---- the walk ------------------------------------------------------------------------------------

HeldFd::~HeldFd() {
    if (m_fd >= 0) ::close(m_fd);
}

HeldFd& HeldFd::operator=(HeldFd&& o) noexcept {
    if (this != &o) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = o.m_fd;
        o.m_fd = -1;
    }
    return *this;
}

namespace {

// What the walk finds on the way, said after the path of what it found.
const char* const kOthersLink = "is a link another user made";
const char* const kOthersFolder = "belongs to another user";
const char* const kOthersReplace = "lets other users replace what is in it";

}  // namespace

QString Foreign::phrase(const QString& subject) const {
    if (where == subject) return why;
    return QStringLiteral("is reached through\n%1\nwhich %2").arg(QDir::toNativeSeparators(where), why);
}

QString Foreign::remedy(const QString& otherwise) const {
    if (fix.isEmpty()) return otherwise;
    return QStringLiteral("To make\n%1\nyours alone, run:\n%2\nthen start Quorvex again.")
        .arg(QDir::toNativeSeparators(where), fix);
}

std::error_code Foreign::refusal() const {
    return why == QLatin1String(kOthersLink) ? FileRefusal::others_link : FileRefusal::others_way;
}

QString make_own_command(const QString& path) {
    QString quoted = QDir::toNativeSeparators(path);
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return QStringLiteral("chmod g-w,o-w '%1'").arg(quoted);
}

bool trusted_owner(uid_t uid) { return uid == ::geteuid() || uid == 0; }

namespace {

// ---- the group database ----------------------------------------------------------------------------

// What the group database said of each group, kept while its files stay as
// they were and for a few seconds at most (it may come from elsewhere than
// the files): a look into a folder of a seller with umask 002 asks of the
// same group for every file.
struct GroupVerdicts {
    std::mutex mu;  // also keeps the enumeration of the accounts to one thread at a time
    std::map<gid_t, bool> holds_others;
    std::chrono::steady_clock::time_point read_at;
    QByteArray stamp;
};
GroupVerdicts& group_verdicts() {
    static GroupVerdicts& v = *new GroupVerdicts;  // asked from workers until the process ends
    return v;
}
constexpr auto kGroupVerdictLife = std::chrono::seconds(5);

QByteArray account_files_stamp() {
    QByteArray stamp;
    for (const char* file : {"/etc/passwd", "/etc/group"}) {
        struct stat st {};
        if (::stat(file, &st) != 0) continue;
        stamp += QByteArray::number(qulonglong(st.st_ino)) + ':' + QByteArray::number(qlonglong(st.st_size)) + ':' +
                 QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qlonglong(st.st_mtim.tv_nsec)) +
                 ':' + QByteArray::number(qlonglong(st.st_ctim.tv_sec)) + '.' +
                 QByteArray::number(qlonglong(st.st_ctim.tv_nsec)) + ';';
    }
    return stamp;
}

// Whether the account `name` is the seller or the system; an account the
// database does not know is neither.
bool seller_or_system_named(const char* name) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(4096);
    int rc = 0;
    while ((rc = ::getpwnam_r(name, &pw, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    return rc == 0 && found && trusted_owner(found->pw_uid);
}

// The verdict itself, read from the database (under the verdicts' lock).
bool read_group_holds_others(gid_t gid) {
    struct group gr {};
    struct group* found = nullptr;
    std::vector<char> buf(16384);
    int rc = 0;
    while ((rc = ::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < (1u << 24))
        buf.resize(buf.size() * 2);
    if (rc != 0 || !found) return true;
    for (char** member = found->gr_mem; member && *member; ++member)
        if (!seller_or_system_named(*member)) return true;
    // An account whose own group it is belongs to it without being listed.
    bool others = false;
    std::vector<char> pwbuf(4096);
    ::setpwent();
    for (;;) {
        struct passwd pw {};
        struct passwd* next = nullptr;
        rc = ::getpwent_r(&pw, pwbuf.data(), pwbuf.size(), &next);
        if (rc == ERANGE && pwbuf.size() < (1u << 20)) {
            pwbuf.resize(pwbuf.size() * 2);
            continue;
        }
        if (rc == ENOENT) break;
        // The list cannot be read to its end: who else has the group is not known.
        if (rc != 0 || !next) {
            others = true;
            break;
        }
        if (next->pw_gid == gid && !trusted_owner(next->pw_uid)) {
            others = true;
            break;
        }
    }
    ::endpwent();
    return others;
}

}  // namespace

bool group_holds_others(gid_t gid) {
    GroupVerdicts& v = group_verdicts();
    std::lock_guard lock(v.mu);
    const auto now = std::chrono::steady_clock::now();
    const QByteArray stamp = account_files_stamp();
    if (stamp != v.stamp || now - v.read_at > kGroupVerdictLife) {
        v.holds_others.clear();
        v.stamp = stamp;
        v.read_at = now;
    }
    const auto known = v.holds_others.find(gid);
    if (known != v.holds_others.end()) return known->second;
    const bool others = read_group_holds_others(gid);
    v.holds_others.emplace(gid, others);
    return others;
}

bool open_to_others(const struct stat& st) {
    if (st.st_mode & S_IWOTH) return true;
    return (st.st_mode & S_IWGRP) && group_holds_others(st.st_gid);
}

bool own_and_closed(const struct stat& st) { return trusted_owner(st.st_uid) && !open_to_others(st); }

namespace {

// How many links a way may take, as the kernel counts them.
constexpr int kMaxLinks = 40;

std::error_code errno_now() { return {errno, std::generic_category()}; }

// Where the descriptor `fd` stands, by its name in /proc: the real path of
// what a link led to.
QString real_path_of(int fd) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return QFile::symLinkTarget(QString::fromLatin1(self));
}

// Whether another user could have put the entry `entry` into the folder `dir`
// (or could move it away and put something else there).
bool replaceable(const struct stat& dir, const struct stat& entry) {
    if (!trusted_owner(dir.st_uid)) return true;
    if (!open_to_others(dir)) return false;
    return !((dir.st_mode & S_ISVTX) && trusted_owner(entry.st_uid));
}

// A folder of the seller's or the system's that others may write in, as the
// seller hears of it: the seller may close their own.
Foreign open_folder(const QString& shown, const struct stat& st) {
    Foreign f{shown, QString::fromLatin1(kOthersReplace), {}};
    if (st.st_uid == ::geteuid()) f.fix = make_own_command(shown);
    return f;
}

void split_into(const QByteArray& path, std::deque<std::string>& rest) {
    std::deque<std::string> parts;
    for (const QByteArray& part : path.split('/'))
        if (!part.isEmpty()) parts.emplace_back(part.constData(), static_cast<size_t>(part.size()));
    rest.insert(rest.begin(), parts.begin(), parts.end());
}

struct Level {
    HeldFd fd;
    struct stat st {};
    QString shown;  // its path, as the walk took it
};

QString child_of(const QString& dir, const std::string& name) {
    const QString n = QFile::decodeName(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    return dir == QStringLiteral("/") ? u'/' + n : dir + u'/' + n;
}

bool open_root(std::vector<Level>& levels) {
    levels.clear();
    Level root;
    root.fd = HeldFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root.fd.get() < 0 || ::fstat(root.fd.get(), &root.st) != 0) return false;
    root.shown = QStringLiteral("/");
    levels.push_back(std::move(root));
    return true;
}

}  // namespace

Reached reach(const QString& path, PlaceKind kind, bool make_folders) {
    Reached out;
    if (path.isEmpty()) {
        out.error = std::make_error_code(std::errc::no_such_file_or_directory);
        return out;
    }
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path;
    std::deque<std::string> rest;
    split_into(QFile::encodeName(absolute), rest);
    std::vector<Level> levels;
    if (!open_root(levels)) {
        out.error = errno_now();
        return out;
    }
    int links = 0;
    while (!rest.empty()) {
        const std::string name = std::move(rest.front());
        rest.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            // The folder above one the walk took: judged when it was entered.
            if (levels.size() > 1) levels.pop_back();
            continue;
        }
        const bool last = rest.empty();
        const Level& dir = levels.back();
        const QString at = child_of(dir.shown, name);
        struct stat st {};
        if (::fstatat(dir.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const bool make = errno == ENOENT && make_folders && (!last || kind == PlaceKind::Folder);
            if (!make) {
                out.error = errno_now();
                return out;
            }
            // Nothing is made where another user could move it away.
            struct stat made {};
            made.st_uid = ::geteuid();
            if (replaceable(dir.st, made)) {
                out.foreign = open_folder(dir.shown, dir.st);
                return out;
            }
            // Made the seller's alone from the first, through the folder held.
            if (::mkdirat(dir.fd.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
                out.error = errno_now();
                out.unmade = at;
                out.unmade_in = dir.shown;
                return out;
            }
            if (::fstatat(dir.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                out.error = errno_now();
                return out;
            }
        }
        // Whose the entry is, first: a link or a folder on the way of another
        // user is what the seller hears of. The place itself of another user
        // is the caller's to judge (and to say so in its own words).
        if (S_ISLNK(st.st_mode) && !trusted_owner(st.st_uid)) {
            out.foreign = {at, QString::fromLatin1(kOthersLink)};
            return out;
        }
        if (!last && !S_ISLNK(st.st_mode) && !trusted_owner(st.st_uid)) {
            out.foreign = {at, QString::fromLatin1(kOthersFolder)};
            return out;
        }
        // Then whether another user could have put it there.
        if (trusted_owner(st.st_uid) && replaceable(dir.st, st)) {
            out.foreign = open_folder(dir.shown, dir.st);
            return out;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks) {
                out.error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
                return out;
            }
            std::vector<char> buf(4096);
            const ssize_t n = ::readlinkat(dir.fd.get(), name.c_str(), buf.data(), buf.size());
            if (n <= 0 || static_cast<size_t>(n) >= buf.size()) {
                out.error = n < 0 ? errno_now() : std::make_error_code(std::errc::filename_too_long);
                return out;
            }
            const QByteArray target(buf.data(), static_cast<qsizetype>(n));
            if (last && out.link_to.isEmpty()) out.link_to = QFile::decodeName(target);
            split_into(target, rest);
            if (target.startsWith('/') && !open_root(levels)) {
                out.error = errno_now();
                return out;
            }
            continue;
        }
        if (!last) {
            if (!S_ISDIR(st.st_mode)) {
                out.error = std::make_error_code(std::errc::not_a_directory);
                return out;
            }
            Level next;
            next.fd = HeldFd(::openat(dir.fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.fd.get() < 0 || ::fstat(next.fd.get(), &next.st) != 0) {
                out.error = errno_now();
                return out;
            }
            // What was looked at is what was opened: anything else there now
            // came meanwhile, from the seller or the system (no one else may).
            if (!same_file(next.st, st)) {
                out.error = std::make_error_code(std::errc::resource_unavailable_try_again);
                return out;
            }
            next.shown = at;
            levels.push_back(std::move(next));
            continue;
        }
        out.st = st;
        out.found = true;
        if (kind == PlaceKind::Folder && !S_ISDIR(st.st_mode)) {
            out.error = std::make_error_code(std::errc::not_a_directory);
            return out;
        }
        if (kind == PlaceKind::File && !S_ISREG(st.st_mode)) {
            out.error = FileRefusal::not_a_file;
            return out;
        }
        // O_NONBLOCK: a FIFO put there meanwhile opens at once and is refused below.
        const int flags = kind == PlaceKind::Folder ? O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC
                                                    : O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
        int fd = ::openat(dir.fd.get(), name.c_str(), flags);
        // A folder the seller may not list is still theirs to judge and make theirs alone.
        if (fd < 0 && errno == EACCES && kind == PlaceKind::Folder)
            fd = ::openat(dir.fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            out.error = errno_now();
            return out;
        }
        HeldFd held(fd);
        struct stat opened {};
        if (::fstat(fd, &opened) != 0) {
            out.error = errno_now();
            return out;
        }
        if (!same_file(opened, st)) {
            out.error = std::make_error_code(std::errc::resource_unavailable_try_again);
            return out;
        }
        out.st = opened;
        out.fd = std::move(held);
        return out;
    }
    // The way ended on a folder it entered (the root, or one named by "."
    // or ".." at its end): that folder is the place.
    const Level& here = levels.back();
    out.st = here.st;
    out.found = true;
    if (kind == PlaceKind::File) {
        out.error = FileRefusal::not_a_file;
        return out;
    }
    int fd = ::openat(here.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::openat(here.fd.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    out.fd = HeldFd(fd);
    if (!out.ok()) out.error = errno_now();
    return out;
}

namespace {

// What stands at a place of another user, said after its path.
QString others_kind(const struct stat& st, bool through_link) {
    const QString what = S_ISREG(st.st_mode)    ? QStringLiteral("a file")
                         : S_ISDIR(st.st_mode)  ? QStringLiteral("a folder")
                         : S_ISFIFO(st.st_mode) ? QStringLiteral("a FIFO")
                         : S_ISSOCK(st.st_mode) ? QStringLiteral("a socket")
                                                : QStringLiteral("a device");
    return (through_link ? QStringLiteral("leads to %1 of another user") : QStringLiteral("is %1 of another user"))
        .arg(what);
}

}  // namespace

std::error_code read_own_file(const QString& path, qint64 max_bytes, QByteArray& out, Foreign* found) {
    out.clear();
    Reached r = reach(path, PlaceKind::File);
    const auto refuse = [&](Foreign f, FileRefusal why) -> std::error_code {
        if (found) *found = std::move(f);
        return why;
    };
    if (r.foreign.found()) {
        // A way others could change, to nothing at all: there is nothing to
        // read, and nothing to tell (a .env that is not there is no finding).
        struct stat there {};
        if (::stat(QFile::encodeName(path).constData(), &there) != 0 && errno == ENOENT)
            return std::make_error_code(std::errc::no_such_file_or_directory);
        const std::error_code why = r.foreign.refusal();
        if (found) *found = std::move(r.foreign);
        return why;
    }
    const bool through_link = !r.link_to.isEmpty();
    // Whatever kind of thing another user put there, the seller hears of it:
    // a FIFO of theirs is refused for being theirs, not only for its kind.
    if (r.found && !trusted_owner(r.st.st_uid))
        return refuse({path, others_kind(r.st, through_link), {}}, FileRefusal::not_own);
    if (!r.ok()) return r.error;
    if (open_to_others(r.st)) {
        Foreign open{path,
                     through_link ? QStringLiteral("leads to a file other users can change")
                                  : QStringLiteral("can be changed by other users"),
                     {}};
        // The seller may close their own file, at the name it really has.
        if (r.st.st_uid == ::geteuid()) {
            const QString real = through_link ? real_path_of(r.fd.get()) : path;
            open.fix = make_own_command(real.isEmpty() ? path : real);
        }
        return refuse(std::move(open), FileRefusal::open_to_others);
    }
    if (r.st.st_size > max_bytes) return FileRefusal::too_large;
    out.reserve(static_cast<qsizetype>(r.st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(r.fd.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::error_code ec = errno_now();
            out.clear();
            return ec;
        }
        if (out.size() + n > max_bytes) {
            out.clear();
            return FileRefusal::too_large;
        }
        out.append(buf, static_cast<qsizetype>(n));
    }
    return {};
}

// ---- folders of the program's own ----------------------------------------------------------------

namespace {

// How deep the look goes below a folder of the program's own: its own
// folders are one level deep; deeper ones are no folders of the program's.
constexpr int kLookDepth = 4;
// How many of what was set aside a notice names one by one.
constexpr int kNamedInNotice = 8;

constexpr const char* kUntrusted = "untrusted";

// A folder the program writes in: the seller's (not only the system's), and
// open to no one else.
bool sellers_closed_folder(const struct stat& st) { return st.st_uid == ::geteuid() && !open_to_others(st); }

// Makes a folder of the seller's own theirs alone, as it is made: no access
// for anyone else (the sticky and group bits go too). Only a folder of the
// program's own, never one a link leads to.
void tighten(const QString& dir, const struct stat& st) {
    if ((st.st_mode & 07077) != 0) ::chmod(QFile::encodeName(dir).constData(), st.st_mode & 0700);
}
void tighten(int fd, const struct stat& st) {
    if ((st.st_mode & 07077) == 0) return;
    // A folder held by O_PATH (the seller may not list it) is changed through its name in /proc.
    if (::fchmod(fd, st.st_mode & 0700) != 0 && errno == EBADF) {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        ::chmod(self, st.st_mode & 0700);
    }
}

struct Look {
    bool found_open = false;
    const char* lock_name = nullptr;
    std::vector<FoundEntry>& out;
    std::set<std::pair<dev_t, ino_t>> seen;
};

void plan(Look& look, const QString& path, const QString& why, const QString& fix = {}) {
    look.out.push_back({path, why, aside_name(path, kUntrusted), {}, false, fix});
}

// The seller's own link in a folder of the program's own: what it leads to,
// judged by the rule (the way there, and the folder or file at its end), is
// used as it stands and never changed, nor looked into. One that fails the
// rule is planned to be set aside: the link, never what it leads to. One
// that leads nowhere a writer replaces; one to a FIFO or a device its reader
// refuses.
void judge_own_link(Look& look, const QString& path) {
    const Reached r = reach(path, PlaceKind::File);
    if (r.foreign.found()) {
        plan(look, path,
             QStringLiteral("a link through %1, which %2")
                 .arg(QDir::toNativeSeparators(r.foreign.where), r.foreign.why),
             r.foreign.fix);
        return;
    }
    if (!r.found) return;
    const bool folder = S_ISDIR(r.st.st_mode);
    if (!folder && !S_ISREG(r.st.st_mode)) return;
    if (!trusted_owner(r.st.st_uid)) {
        plan(look, path, folder ? QStringLiteral("a link to a folder of another user")
                                : QStringLiteral("a link to a file of another user"));
        return;
    }
    if (!open_to_others(r.st)) return;
    QString fix;
    if (r.st.st_uid == ::geteuid()) {
        // Where it really is, as opened; a folder the walk did not open is named by its link.
        const QString real = r.ok() ? real_path_of(r.fd.get()) : QFileInfo(path).canonicalFilePath();
        if (!real.isEmpty()) fix = make_own_command(real);
    }
    plan(look, path,
         folder ? QStringLiteral("a link to a folder other users can write in")
                : QStringLiteral("a link to a file other users can write in"),
         fix);
}

// Looks at every entry of the folder `dir` of the program's own (already
// made the seller's alone, so nothing comes in meanwhile) and plans to set
// aside what the seller cannot have written. Folders of the program's own
// in it are made the seller's alone and looked into in turn; the seller's
// own links are judged (judge_own_link).
void look_into(Look& look, const QString& dir, int depth) {
    DIR* d = ::opendir(QFile::encodeName(dir).constData());
    if (!d) return;
    QStringList names;
    while (const dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        names << QFile::decodeName(n);
    }
    ::closedir(d);
    names.sort();
    for (const QString& name : names) {
        // What was set aside before is never read again.
        if (is_aside_name(name)) continue;
        const QString path = dir + u'/' + name;
        const QByteArray native = QFile::encodeName(path);
        struct stat lst {};
        if (::lstat(native.constData(), &lst) != 0) continue;
        if (S_ISLNK(lst.st_mode)) {
            if (!trusted_owner(lst.st_uid)) plan(look, path, QStringLiteral("a link another user made"));
            else judge_own_link(look, path);
            continue;
        }
        if (!trusted_owner(lst.st_uid)) {
            plan(look, path, S_ISDIR(lst.st_mode) ? QStringLiteral("a folder of another user")
                                                  : QStringLiteral("a file of another user"));
            continue;
        }
        if (S_ISDIR(lst.st_mode)) {
            if (depth + 1 < kLookDepth && look.seen.insert({lst.st_dev, lst.st_ino}).second) {
                if (lst.st_uid == ::geteuid()) tighten(path, lst);
                look_into(look, path, depth + 1);
            }
            continue;
        }
        if (!S_ISREG(lst.st_mode)) continue;  // a FIFO or a device: its reader refuses it
        if (open_to_others(lst)) {
            plan(look, path, QStringLiteral("other users could write in it"));
        } else if (look.found_open && depth == 0 && look.lock_name && name == QLatin1String(look.lock_name) &&
                   lst.st_nlink > 1) {
            // The lock is only ever locked: another name of it someone else
            // gave it would let them hold every save of the seller's.
            plan(look, path, QStringLiteral("it has another name as well, which another user could have given it"));
        }
    }
}

QString mode_text(unsigned mode) { return QStringLiteral("%1").arg(mode & 07777, 4, 8, QChar(u'0')); }

QString relative_name(const QString& folder, const QString& path) {
    return path.startsWith(folder + u'/') ? path.mid(folder.size() + 1) : path;
}

}  // namespace

QString unmade_text(const Reached& r) {
    if (r.unmade.isEmpty()) return {};
    QString why;
    if (r.error == std::errc::permission_denied || r.error == std::errc::operation_not_permitted) {
        why = QStringLiteral("you may not write in\n%1").arg(QDir::toNativeSeparators(r.unmade_in));
        struct stat in {};
        if (::stat(QFile::encodeName(r.unmade_in).constData(), &in) == 0 && in.st_uid != ::geteuid())
            why += in.st_uid == 0 ? QStringLiteral("\nwhich belongs to root") : QStringLiteral("\nwhich belongs to another user");
    } else {
        why = write_failure_text(r.error);
    }
    return QStringLiteral("cannot be made, as its folder\n%1\ncannot be made: %2")
        .arg(QDir::toNativeSeparators(r.unmade), why);
}

OwnFolderLook look_at_own_folder(const QString& path, bool look_inside, const char* lock_name) {
    OwnFolderLook f;
    f.path = path;
    Reached r = reach(path, PlaceKind::Folder, true);
    f.link_to = r.link_to;
    if (r.foreign.found()) {
        f.not_used = r.foreign.phrase(path);
        f.fix = r.foreign.fix;
        return f;
    }
    // Something stands at its name that the walk found (a folder reached, or
    // a place of the wrong kind): whose it is decides first. The program
    // writes in a folder of its own: one of the system's is not the seller's
    // to write in either.
    if (r.found && r.st.st_uid != ::geteuid()) {
        const QString whose = r.st.st_uid == 0 ? QStringLiteral("root") : QStringLiteral("another user");
        if (S_ISDIR(r.st.st_mode))
            f.not_used = f.link_to.isEmpty() ? QStringLiteral("belongs to %1").arg(whose)
                                             : QStringLiteral("is a link to a folder of %1").arg(whose);
        else
            f.not_used = QStringLiteral("is a file of %1, not a folder").arg(whose);
        return f;
    }
    if (!r.ok()) {
        // A folder that cannot be made is told with why; a file of the
        // seller's at its name, its writers tell.
        if (!r.unmade.isEmpty()) {
            f.not_used = unmade_text(r);
            f.unmade = true;
        }
        return f;
    }
    f.folder = true;
    f.found_mode = r.st.st_mode & 07777;
    f.found_open = open_to_others(r.st);
    if (!f.link_to.isEmpty()) {
        // The seller's own link at its name: what it leads to is used only
        // as it stands, and never changed.
        if (f.found_open) {
            f.folder = false;
            f.found_open = false;
            f.not_used = QStringLiteral("is a link to a folder other users can write in");
            f.fix = make_own_command(real_path_of(r.fd.get()));
            return f;
        }
    } else {
        // Made the seller's alone first, through what the walk opened, so
        // nothing more comes in while it is looked into.
        tighten(r.fd.get(), r.st);
    }
    if (look_inside || f.found_open) {
        Look look{f.found_open, lock_name, f.set_aside, {}};
        look.seen.insert({r.st.st_dev, r.st.st_ino});
        look_into(look, path, 0);
    }
    return f;
}

bool is_own_private_folder(const QString& path) {
    const Reached r = reach(path, PlaceKind::Folder);
    return r.ok() && !r.foreign.found() && sellers_closed_folder(r.st);
}

bool keep_own_private_folder(const QString& path) {
    const Reached r = reach(path, PlaceKind::Folder);
    if (!r.ok() || r.foreign.found() || !sellers_closed_folder(r.st)) return false;
    if (r.link_to.isEmpty()) tighten(r.fd.get(), r.st);
    return true;
}

void set_aside_found(std::vector<FoundEntry>& entries) {
    for (FoundEntry& e : entries) {
        const QString kept = set_file_aside(e.path, e.why, "files", e.kept_as, kUntrusted);
        if (kept.isEmpty()) {
            e.left = anything_at(e.path) ? QStringLiteral("it could not be moved") : QStringLiteral("it went meanwhile");
            e.kept_as.clear();
        } else if (kept != e.kept_as) {
            // The name told was taken meanwhile.
            e.moved_elsewhere = true;
            e.kept_as = kept;
        }
    }
}

QString found_entries_text(const QString& folder, const std::vector<FoundEntry>& entries) {
    QStringList list;
    int named_here = 0;
    for (const FoundEntry& e : entries) {
        if (named_here++ == kNamedInNotice) break;
        QString one = QStringLiteral("%1 (%2), kept as:\n%3")
                          .arg(QDir::toNativeSeparators(relative_name(folder, e.path)), e.why,
                               QDir::toNativeSeparators(e.kept_as));
        // The seller's own link: what it leads to was not changed, and is
        // theirs to make theirs alone.
        if (!e.fix.isEmpty())
            one += QStringLiteral("\nTo use it again, run:\n%1\nthen give the link its name back.").arg(e.fix);
        list << one;
    }
    if (entries.size() > std::size_t(kNamedInNotice)) {
        list << QStringLiteral("and %1 more, each kept where it was with \".%2-\" and the date added to its name.")
                    .arg(entries.size() - kNamedInNotice)
                    .arg(QLatin1String(kUntrusted));
    }
    return list.join(QStringLiteral("\n\n"));
}

QString found_moves_text(const std::vector<FoundEntry>& entries) {
    QStringList lines;
    for (const FoundEntry& e : entries) {
        if (e.moved_elsewhere) {
            lines << QStringLiteral("%1 was kept as:\n%2").arg(QDir::toNativeSeparators(e.path),
                                                                QDir::toNativeSeparators(e.kept_as));
        } else if (!e.left.isEmpty()) {
            lines << QStringLiteral("%1 was not set aside (%2); Quorvex does not read it where it is.")
                         .arg(QDir::toNativeSeparators(e.path), e.left);
        }
    }
    return lines.join(QStringLiteral("\n\n"));
}

QString found_open_text(const QString& what, const QString& path, unsigned mode) {
    return QStringLiteral("Other users could write in %1 when Quorvex found it (its permissions were %2):\n%3\n"
                          "It is yours alone now.")
        .arg(what, mode_text(mode), QDir::toNativeSeparators(path));
}

// ---- telling the seller --------------------------------------------------------------------------

namespace {

struct Telling {
    std::mutex mu;
    FindingTeller teller;
    QSet<QString> told;
};
Telling& telling() {
    static Telling& t = *new Telling;  // told from workers until the process ends
    return t;
}

}  // namespace

void set_finding_teller(FindingTeller teller) {
    Telling& t = telling();
    std::lock_guard lock(t.mu);
    t.teller = std::move(teller);
    t.told.clear();
}

void tell_finding(const QString& title, const QString& text) {
    std::fprintf(stderr, "[files] %s\n", qPrintable(QString(text).replace(u'\n', u' ')));
    FindingTeller teller;
    {
        Telling& t = telling();
        std::lock_guard lock(t.mu);
        if (!t.teller || t.told.contains(text)) return;
        t.told.insert(text);
        teller = t.teller;
    }
    teller(title, text);
}

// ---- the cache folders and the temporary folder --------------------------------------------------

namespace {

const char* const kCacheTitle = "Cache folder";

struct CacheFolders {
    std::mutex mu;
    QStringList given;   // the folders private_cache_dir gave, for the readers of their files
    QSet<QString> seen;  // the folders looked into in this run
};
CacheFolders& cache_folders() {
    static CacheFolders& c = *new CacheFolders;  // read by workers until the process ends
    return c;
}

// Why a folder of a cache is not used, in the seller's words: what was
// found, and that nothing of it is used.
QString cache_not_used_text(const OwnFolderLook& look) {
    QString text = QStringLiteral("The cache folder\n%1\n%2").arg(QDir::toNativeSeparators(look.path), look.not_used);
    if (!look.link_to.isEmpty()) text += QStringLiteral(" (it leads to %1)").arg(QDir::toNativeSeparators(look.link_to));
    return text + (look.unmade ? QStringLiteral(".")
                               : QStringLiteral(", so Quorvex does not use it: nothing in it is read, and nothing is "
                                                "written there."));
}

// The folders of the caches that are not used, told: where the caches are
// kept instead, or, with none, once for all of them that nothing is kept,
// with what makes them the seller's own again.
void tell_caches_not_used(const std::vector<OwnFolderLook>& failed, const QString& instead) {
    if (failed.empty()) return;
    if (!instead.isEmpty()) {
        for (const OwnFolderLook& look : failed) {
            QString text = cache_not_used_text(look) +
                           QStringLiteral("\n\nIt keeps its cache in\n%1\ninstead.").arg(QDir::toNativeSeparators(instead));
            if (!look.fix.isEmpty())
                text += QStringLiteral("\n\nTo have it kept where it was, run:\n%1\nthen start Quorvex again.").arg(look.fix);
            tell_finding(QString::fromLatin1(kCacheTitle), text);
        }
        return;
    }
    QStringList parts, fixes;
    for (const OwnFolderLook& look : failed) {
        parts << cache_not_used_text(look);
        if (!look.fix.isEmpty() && !fixes.contains(look.fix)) fixes << look.fix;
    }
    parts << (fixes.isEmpty()
                  ? QStringLiteral("Your online listings and category data are not kept from one start to the next. "
                                   "To keep them, set XDG_CACHE_HOME to a folder of your own, then start Quorvex again.")
                  : QStringLiteral("Your online listings and category data are not kept from one start to the next. "
                                   "To keep them, run:\n%1\nthen start Quorvex again.")
                        .arg(fixes.join(u'\n')));
    tell_finding(QString::fromLatin1(kCacheTitle), parts.join(QStringLiteral("\n\n")));
}

// What the look at a folder of a cache that is used found, told: it was
// found open, or what it held was set aside.
void tell_cache_look(OwnFolderLook& look) {
    const QString shown = QDir::toNativeSeparators(look.path);
    if (!look.found_open && look.set_aside.empty()) return;
    QStringList parts;
    if (look.found_open) parts << found_open_text(QStringLiteral("the cache folder"), look.path, look.found_mode);
    if (!look.set_aside.empty()) {
        const QString found =
            look.found_open
                ? QStringLiteral("Quorvex does not use what it found there that you cannot have written, or that "
                                 "other users could change. Each was set aside under a new name:")
                : QStringLiteral("The cache folder\n%1\nheld what you cannot have written, or what other users "
                                 "could change. Quorvex does not use it; each was set aside under a new name:")
                      .arg(shown);
        parts << found + QStringLiteral("\n\n") + found_entries_text(look.path, look.set_aside);
    }
    set_aside_found(look.set_aside);
    if (const QString moves = found_moves_text(look.set_aside); !moves.isEmpty()) parts << moves;
    tell_finding(QString::fromLatin1(kCacheTitle), parts.join(QStringLiteral("\n\n")));
}

}  // namespace

QStringList cache_homes() {
    QString xdg = qEnvironmentVariable("XDG_CACHE_HOME").trimmed();
    if (xdg.isEmpty() || QDir::isRelativePath(xdg)) xdg = QDir::homePath() + QStringLiteral("/.cache");
    return {xdg + QStringLiteral("/quorvex"), QDir::homePath() + QStringLiteral("/.quorvex/cache")};
}

namespace {

// The first look at a cache folder in this run looks at everything in it;
// later ones only at the folder and its way, which no one else can change
// what is in it once it passed (the files are refused by their readers then).
OwnFolderLook look_at_cache_folder(const QString& dir) {
    CacheFolders& c = cache_folders();
    bool first = false;
    {
        std::lock_guard lock(c.mu);
        first = !c.seen.contains(dir);
    }
    OwnFolderLook look = look_at_own_folder(dir, first);
    if (first && look.folder) {
        std::lock_guard lock(c.mu);
        c.seen.insert(dir);
    }
    return look;
}

}  // namespace

QString private_cache_dir(const QString& name) {
    std::vector<OwnFolderLook> failed;
    QString found;
    for (const QString& home : cache_homes()) {
        OwnFolderLook home_look = look_at_cache_folder(home);
        if (!home_look.folder) {
            if (!home_look.not_used.isEmpty()) failed.push_back(std::move(home_look));
            continue;
        }
        tell_cache_look(home_look);
        const QString dir = home + u'/' + name;
        OwnFolderLook dir_look = look_at_cache_folder(dir);
        if (!dir_look.folder) {
            if (!dir_look.not_used.isEmpty()) failed.push_back(std::move(dir_look));
            continue;
        }
        tell_cache_look(dir_look);
        found = dir;
        break;
    }
    tell_caches_not_used(failed, found);
    if (!found.isEmpty()) {
        CacheFolders& c = cache_folders();
        std::lock_guard lock(c.mu);
        if (!c.given.contains(found)) c.given << found;
    }
    return found;
}

bool is_in_cache_folder(const QString& path) {
    if (path.isEmpty()) return false;
    const QString at = QDir::cleanPath(QDir::isRelativePath(path) ? QDir::current().absoluteFilePath(path) : path);
    CacheFolders& c = cache_folders();
    std::lock_guard lock(c.mu);
    for (const QString& dir : c.given)
        if (at.startsWith(dir + u'/')) return true;
    return false;
}

namespace {

// Why the program makes no folders of its own in `dir` (said after its
// path), with the command that mends it where the seller may run it; an
// empty `why` when it may.
Foreign temp_folder_fails(const QString& dir) {
    if (QDir::isRelativePath(dir)) return {dir, QStringLiteral("is not a full path"), {}};
    const Reached r = reach(dir, PlaceKind::Folder);
    if (r.foreign.found()) return {dir, r.foreign.phrase(dir), r.foreign.fix};
    if (r.error == std::errc::no_such_file_or_directory) return {dir, QStringLiteral("does not exist"), {}};
    if (r.error == std::errc::not_a_directory) return {dir, QStringLiteral("is not a folder"), {}};
    if (!r.ok()) return {dir, QStringLiteral("cannot be opened (%1)").arg(write_failure_text(r.error)), {}};
    if (!trusted_owner(r.st.st_uid)) return {dir, QStringLiteral("belongs to another user"), {}};
    if (open_to_others(r.st) && !(r.st.st_mode & S_ISVTX)) {
        // A link at its name is followed to a folder of the seller's own: that folder is what they close.
        const QString real = r.link_to.isEmpty() ? dir : real_path_of(r.fd.get());
        return {dir, QString::fromLatin1(kOthersReplace), r.st.st_uid == ::geteuid() ? make_own_command(real) : QString()};
    }
    return {};
}

}  // namespace

QStringList own_temp_folders(QString* why) {
    // $TMPDIR as it is set, never resolved: a folder that is not there is
    // no temporary folder (and no reason to use the working folder).
    const QString set = qEnvironmentVariable("TMPDIR");
    const QString named = set.isEmpty() ? QStringLiteral("/tmp") : QDir::cleanPath(set);
    const Foreign named_fails = temp_folder_fails(named);
    QStringList out;
    if (!named_fails.found()) out << named;
    if (named != QStringLiteral("/tmp") && !temp_folder_fails(QStringLiteral("/tmp")).found())
        out << QStringLiteral("/tmp");
    if (!named_fails.found()) return out;
    const QString found =
        QStringLiteral("The temporary folder\n%1\n%2").arg(QDir::toNativeSeparators(named), named_fails.why);
    if (why) *why = found;
    if (!out.isEmpty()) {
        QString text = found + QStringLiteral(", so Quorvex makes its temporary folders in\n%1\ninstead.").arg(out[0]);
        if (!named_fails.fix.isEmpty())
            text += QStringLiteral("\n\nTo have them made there, run:\n%1\nthen start Quorvex again.").arg(named_fails.fix);
        tell_finding(QStringLiteral("Temporary folder"), text);
    }
    return out;
}

QString own_temp_folder(QString* why) {
    const QStringList all = own_temp_folders(why);
    return all.isEmpty() ? QString() : all[0];
}

}  // namespace qv
