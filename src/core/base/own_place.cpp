#include "base/own_place.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <QtGlobal>
#include <cerrno>
#include <cstdio>
#include <deque>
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

QString Foreign::phrase(const QString& subject) const {
    if (where == subject) return why;
    return QStringLiteral("is reached through\n%1\nwhich %2").arg(QDir::toNativeSeparators(where), why);
}

bool trusted_owner(uid_t uid) { return uid == ::geteuid() || uid == 0; }

bool open_to_others(unsigned mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0; }

namespace {

// How many links a way may take, as the kernel counts them.
constexpr int kMaxLinks = 40;

const char* const kOthersLink = "is a link another user made";
const char* const kOthersFolder = "belongs to another user";
const char* const kOthersReplace = "lets other users replace what is in it";

std::error_code errno_now() { return {errno, std::generic_category()}; }

// Whether another user could have put the entry `entry` into the folder `dir`
// (or could move it away and put something else there).
bool replaceable(const struct stat& dir, const struct stat& entry) {
    if (!trusted_owner(dir.st_uid)) return true;
    if (!open_to_others(dir.st_mode)) return false;
    return !((dir.st_mode & S_ISVTX) && trusted_owner(entry.st_uid));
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
                out.foreign = {dir.shown, QString::fromLatin1(kOthersReplace)};
                return out;
            }
            // Made the seller's alone from the first, through the folder held.
            if (::mkdirat(dir.fd.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
                out.error = errno_now();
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
            out.foreign = {dir.shown, QString::fromLatin1(kOthersReplace)};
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

std::error_code read_own_file(const QString& path, qint64 max_bytes, QByteArray& out, Foreign* found) {
    out.clear();
    Reached r = reach(path, PlaceKind::File);
    const auto refuse = [&](Foreign f, FileRefusal why) -> std::error_code {
        if (found) *found = std::move(f);
        return why;
    };
    if (r.foreign.found()) {
        const bool link = r.foreign.why == QLatin1String(kOthersLink);
        return refuse(std::move(r.foreign), link ? FileRefusal::others_link : FileRefusal::others_way);
    }
    if (!r.ok()) return r.error;
    const bool through_link = !r.link_to.isEmpty();
    if (!trusted_owner(r.st.st_uid)) {
        return refuse({path, through_link ? QStringLiteral("leads to a file of another user")
                                          : QStringLiteral("is a file of another user")},
                      FileRefusal::not_own);
    }
    if (open_to_others(r.st.st_mode)) {
        return refuse({path, through_link ? QStringLiteral("leads to a file other users can change")
                                          : QStringLiteral("can be changed by other users")},
                      FileRefusal::open_to_others);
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

bool own_and_closed_at(const struct stat& st) { return own_and_closed(st.st_uid, st.st_mode); }

// Makes a folder of the seller's own theirs alone, as it is made: no access
// for anyone else (the sticky and group bits go too).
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

void plan(Look& look, const QString& path, const QString& why) {
    look.out.push_back({path, why, aside_name(path, kUntrusted), {}});
}

// Looks at every entry of the folder `dir` of the seller's own (already
// made theirs alone, so nothing comes in meanwhile) and plans to set aside
// what the seller cannot have written. Folders of the seller's own are made
// theirs alone and looked into in turn.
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
            if (lst.st_uid != ::geteuid()) {
                plan(look, path, QStringLiteral("a link another user made"));
                continue;
            }
            // The seller's own link: what it leads to is looked at like an
            // entry of the folder. One that leads nowhere a writer replaces;
            // one to a device or a FIFO its reader refuses.
            struct stat st {};
            if (::stat(native.constData(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                if (st.st_uid != ::geteuid()) {
                    plan(look, path, QStringLiteral("a link to a folder of another user"));
                } else if (depth + 1 < kLookDepth && look.seen.insert({st.st_dev, st.st_ino}).second) {
                    tighten(path, st);
                    look_into(look, path, depth + 1);
                }
            } else if (S_ISREG(st.st_mode)) {
                if (st.st_uid != ::geteuid()) plan(look, path, QStringLiteral("a link to a file of another user"));
                else if (!own_and_closed_at(st)) plan(look, path, QStringLiteral("a link to a file other users can write in"));
            }
            continue;
        }
        if (lst.st_uid != ::geteuid()) {
            plan(look, path, S_ISDIR(lst.st_mode) ? QStringLiteral("a folder of another user")
                                                  : QStringLiteral("a file of another user"));
            continue;
        }
        if (S_ISDIR(lst.st_mode)) {
            if (depth + 1 < kLookDepth && look.seen.insert({lst.st_dev, lst.st_ino}).second) {
                tighten(path, lst);
                look_into(look, path, depth + 1);
            }
            continue;
        }
        if (!S_ISREG(lst.st_mode)) continue;  // a FIFO or a device: its reader refuses it
        if (!own_and_closed_at(lst)) {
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

OwnFolderLook look_at_own_folder(const QString& path, bool look_inside, const char* lock_name) {
    OwnFolderLook f;
    f.path = path;
    Reached r = reach(path, PlaceKind::Folder, true);
    f.link_to = r.link_to;
    if (r.foreign.found()) {
        f.not_used = r.foreign.phrase(path);
        return f;
    }
    // Something stands at its name that the walk found (a folder reached, or
    // a place of the wrong kind): whose it is decides first.
    if (r.found && r.st.st_uid != ::geteuid()) {
        if (S_ISDIR(r.st.st_mode))
            f.not_used = f.link_to.isEmpty() ? QStringLiteral("belongs to another user")
                                             : QStringLiteral("is a link to a folder of another user");
        else
            f.not_used = QStringLiteral("is a file of another user, not a folder");
        return f;
    }
    if (!r.ok()) return f;  // no permission to make it, a file of the seller's there: its writers say why
    f.folder = true;
    f.found_mode = r.st.st_mode & 07777;
    f.found_open = open_to_others(r.st.st_mode);
    // Made the seller's alone first, through what the walk opened, so
    // nothing more comes in while it is looked into.
    tighten(r.fd.get(), r.st);
    if (look_inside || f.found_open) {
        Look look{f.found_open, lock_name, f.set_aside, {}};
        look.seen.insert({r.st.st_dev, r.st.st_ino});
        look_into(look, path, 0);
    }
    return f;
}

bool is_own_private_folder(const QString& path) {
    const Reached r = reach(path, PlaceKind::Folder);
    return r.ok() && !r.foreign.found() && own_and_closed_at(r.st);
}

bool keep_own_private_folder(const QString& path) {
    const Reached r = reach(path, PlaceKind::Folder);
    if (!r.ok() || r.foreign.found() || !own_and_closed_at(r.st)) return false;
    tighten(r.fd.get(), r.st);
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
        list << QStringLiteral("%1 (%2), kept as:\n%3")
                    .arg(QDir::toNativeSeparators(relative_name(folder, e.path)), e.why,
                         QDir::toNativeSeparators(e.kept_as));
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

// What the look at one folder of a cache found, told: the folder is not
// used, or it was found open and what it held was set aside.
void tell_cache_look(OwnFolderLook& look, const QString& instead) {
    const QString shown = QDir::toNativeSeparators(look.path);
    if (!look.not_used.isEmpty()) {
        QString text = QStringLiteral("The cache folder\n%1\n%2").arg(shown, look.not_used);
        if (!look.link_to.isEmpty()) text += QStringLiteral(" (it leads to %1)").arg(QDir::toNativeSeparators(look.link_to));
        text += QStringLiteral(", so Quorvex does not use it: nothing in it is read, and nothing is written there.\n\n");
        if (!instead.isEmpty()) {
            text += QStringLiteral("It keeps its cache in\n%1\ninstead.").arg(QDir::toNativeSeparators(instead));
        } else {
            text += QStringLiteral(
                "Your online listings and category data are not kept from one start to the next. To keep them, "
                "set XDG_CACHE_HOME to a folder of your own, then start Quorvex again.");
        }
        tell_finding(QString::fromLatin1(kCacheTitle), text);
        return;
    }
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
        tell_cache_look(home_look, {});
        const QString dir = home + u'/' + name;
        OwnFolderLook dir_look = look_at_cache_folder(dir);
        if (!dir_look.folder) {
            if (!dir_look.not_used.isEmpty()) failed.push_back(std::move(dir_look));
            continue;
        }
        tell_cache_look(dir_look, {});
        found = dir;
        break;
    }
    for (OwnFolderLook& f : failed) tell_cache_look(f, found);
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

// Why the program makes no folders of its own in `dir`; empty when it may.
QString temp_folder_fails(const QString& dir) {
    if (QDir::isRelativePath(dir)) return QStringLiteral("is not a full path");
    const Reached r = reach(dir, PlaceKind::Folder);
    if (r.foreign.found()) return r.foreign.phrase(dir);
    if (r.error == std::errc::no_such_file_or_directory) return QStringLiteral("does not exist");
    if (r.error == std::errc::not_a_directory) return QStringLiteral("is not a folder");
    if (!r.ok()) return QStringLiteral("cannot be opened (%1)").arg(write_failure_text(r.error));
    if (!trusted_owner(r.st.st_uid)) return QStringLiteral("belongs to another user");
    if (open_to_others(r.st.st_mode) && !(r.st.st_mode & S_ISVTX))
        return QString::fromLatin1(kOthersReplace);
    return {};
}

}  // namespace

QStringList own_temp_folders(QString* why) {
    // $TMPDIR as it is set, never resolved: a folder that is not there is
    // no temporary folder (and no reason to use the working folder).
    const QString set = qEnvironmentVariable("TMPDIR");
    const QString named = set.isEmpty() ? QStringLiteral("/tmp") : QDir::cleanPath(set);
    const QString named_fails = temp_folder_fails(named);
    QStringList out;
    if (named_fails.isEmpty()) out << named;
    if (named != QStringLiteral("/tmp") && temp_folder_fails(QStringLiteral("/tmp")).isEmpty())
        out << QStringLiteral("/tmp");
    if (named_fails.isEmpty()) return out;
    const QString found =
        QStringLiteral("The temporary folder\n%1\n%2").arg(QDir::toNativeSeparators(named), named_fails);
    if (why) *why = found;
    if (!out.isEmpty())
        tell_finding(QStringLiteral("Temporary folder"),
                     found + QStringLiteral(", so Quorvex makes its temporary folders in\n%1\ninstead.").arg(out[0]));
    return out;
}

QString own_temp_folder(QString* why) {
    const QStringList all = own_temp_folders(why);
    return all.isEmpty() ? QString() : all[0];
}

}  // namespace qv
