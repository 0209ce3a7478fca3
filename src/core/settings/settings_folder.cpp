#include "settings/settings_folder.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtGlobal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "base/local_file.h"
#include "settings/config.h"

namespace qv::utils {

namespace folder_look {

// What this process decided about each settings folder the environment
// named (tests name many; the program one).
struct Judged {
    QString in_use;         // where the settings live: the named folder, or a stand-in
    QString stand_in;       // the folder of the seller's own made when the named one was not used
    bool found_open = false;  // others could write in it when this process found it
};

struct States {
    std::mutex mu;
    std::map<QString, Judged> by_named;
};

States& states() {
    static States& s = *new States;  // read by workers until the process ends
    return s;
}

// How deep the look goes below the settings folder: its own folders are one
// level deep; deeper ones are no folders of the program's.
constexpr int kLookDepth = 4;
// How many of what was set aside the notice names one by one.
constexpr int kNamedInNotice = 8;

constexpr const char* kLockName = "config.json.lock";
constexpr const char* kUntrusted = "untrusted";

bool own_and_closed_at(const struct stat& st) { return own_and_closed(st.st_uid, st.st_mode); }

QString mode_text(unsigned mode) { return QStringLiteral("%1").arg(mode & 07777, 4, 8, QChar(u'0')); }

// Makes a folder of the seller's own theirs alone, as it is made: no access
// for anyone else (the sticky and group bits go too).
void tighten(const QString& dir, const struct stat& st) {
    if ((st.st_mode & 07077) != 0) ::chmod(QFile::encodeName(dir).constData(), st.st_mode & 0700);
}

struct Look {
    bool found_open = false;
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
        } else if (look.found_open && depth == 0 && name == QLatin1String(kLockName) && lst.st_nlink > 1) {
            // The lock is only ever locked: another name of it someone else
            // gave it would let them hold every save of the seller's.
            plan(look, path, QStringLiteral("it has another name as well, which another user could have given it"));
        }
    }
}

// A new folder of the seller's own for the settings of this run, when the
// named one is not used: made by mkdtemp, so nobody else's can stand there.
QString make_stand_in() {
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/tavrenor-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "[settings] no folder for this run's settings could be made: %s\n", std::strerror(errno));
        return QDir::tempPath() + QStringLiteral("/tavrenor-unavailable");
    }
    return QFile::decodeName(pattern);
}

bool is_own_folder(const QString& dir) {
    struct stat st {};
    return ::stat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Where the named folder stands and what it is, never followed past the seller's own link.
struct NamedLook {
    bool missing = false;
    QString not_used;  // why it cannot be used
    QString link_to;
    bool folder = false;  // a folder of the seller's own (perhaps through the seller's own link)
    struct stat st {};
};

NamedLook look_at_named(const QString& named) {
    NamedLook n;
    const QByteArray native = QFile::encodeName(named);
    struct stat lst {};
    if (::lstat(native.constData(), &lst) != 0) {
        n.missing = errno == ENOENT;
        return n;
    }
    struct stat st = lst;
    if (S_ISLNK(lst.st_mode)) {
        n.link_to = link_target(named);
        if (lst.st_uid != ::geteuid()) {
            n.not_used = QStringLiteral("is a link another user made");
            return n;
        }
        if (::stat(native.constData(), &st) != 0) return n;  // leads nowhere: as before, nothing can be saved
        if (S_ISDIR(st.st_mode) && st.st_uid != ::geteuid()) {
            n.not_used = QStringLiteral("is a link to a folder of another user");
            return n;
        }
    }
    if (st.st_uid != ::geteuid()) {
        n.not_used = S_ISDIR(st.st_mode) ? QStringLiteral("belongs to another user")
                                         : QStringLiteral("is a file of another user, not a folder");
        return n;
    }
    n.folder = S_ISDIR(st.st_mode);
    n.st = st;
    return n;
}

// The named folder as it stands is fit for use without a look inside: the
// seller's own, and no one else can write in it.
bool fit_as_it_is(const NamedLook& n) { return n.folder && n.not_used.isEmpty() && own_and_closed_at(n.st); }

QString relative_name(const QString& named, const QString& path) {
    return path.startsWith(named + u'/') ? path.mid(named.size() + 1) : path;
}

}  // namespace folder_look

using namespace folder_look;

QString named_config_dir() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME").trimmed();
    const QString base = xdg.isEmpty() ? QDir::homePath() + "/.config" : xdg;
    return QDir::cleanPath(base + "/tavrenor");
}

QString user_config_dir() {
    const QString named = named_config_dir();
    States& s = states();
    std::lock_guard lock(s.mu);
    const auto it = s.by_named.find(named);
    return it != s.by_named.end() && !it->second.in_use.isEmpty() ? it->second.in_use : named;
}

FolderFinding judge_settings_folder(const std::function<void(const QString&)>& tell) {
    FolderFinding f;
    f.named = named_config_dir();
    const QByteArray native = QFile::encodeName(f.named);
    NamedLook n = look_at_named(f.named);
    if (n.missing) {
        // Made the seller's alone from the first: nothing can be in it yet.
        // One that came meanwhile (another copy made it) is looked at.
        QDir().mkpath(QFileInfo(f.named).path());
        if (::mkdir(native.constData(), 0700) == 0 || errno != EEXIST) {
            f.in_use = f.named;
        } else {
            n = look_at_named(f.named);
        }
    }
    if (f.in_use.isEmpty() && !n.not_used.isEmpty()) {
        f.not_used = n.not_used;
        f.link_to = n.link_to;
    } else if (f.in_use.isEmpty()) {
        f.in_use = f.named;
        f.link_to = n.link_to;
        if (n.folder) {
            f.found_mode = n.st.st_mode & 07777;
            f.found_open = (n.st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
            // Made the seller's alone first, so nothing more comes in while
            // it is looked into.
            tighten(f.named, n.st);
            Look look{f.found_open, f.set_aside, {}};
            look.seen.insert({n.st.st_dev, n.st.st_ino});
            look_into(look, f.named, 0);
        }
    }
    {
        States& s = states();
        std::lock_guard lock(s.mu);
        Judged& j = s.by_named[f.named];
        if (f.not_used.isEmpty()) {
            j.in_use = f.named;
            j.found_open = j.found_open || f.found_open;
        } else {
            if (j.stand_in.isEmpty() || !is_own_folder(j.stand_in)) j.stand_in = make_stand_in();
            j.in_use = j.stand_in;
            f.in_use = j.stand_in;
        }
    }
    if (!f.not_used.isEmpty()) {
        std::fprintf(stderr, "[settings] %s %s: not used; this run's settings are kept in %s\n", native.constData(),
                     qPrintable(f.not_used), qPrintable(f.in_use));
    }
    const QString notice = f.notice();
    if (tell && !notice.isEmpty()) {
        tell(notice);
        f.told = true;
    }
    for (FoundEntry& e : f.set_aside) {
        const QString kept = set_file_aside(e.path, e.why, "settings", e.kept_as, kUntrusted);
        if (kept.isEmpty()) {
            e.left = anything_at(e.path) ? QStringLiteral("it could not be moved") : QStringLiteral("it went meanwhile");
            e.kept_as.clear();
        } else if (kept != e.kept_as) {
            // The name told was taken meanwhile.
            e.moved_elsewhere = true;
            e.kept_as = kept;
        }
    }
    if (f.told) {
        if (const QString again = f.moves_notice(); !again.isEmpty()) tell(again);
    }
    return f;
}

QString ensure_user_config_dir() {
    const QString named = named_config_dir();
    {
        States& s = states();
        std::lock_guard lock(s.mu);
        const auto it = s.by_named.find(named);
        // Not used in this run: its stand-in is used as it was made.
        if (it != s.by_named.end() && !it->second.in_use.isEmpty() && it->second.in_use != named)
            return it->second.in_use;
    }
    const NamedLook n = look_at_named(named);
    if (fit_as_it_is(n)) {
        // Readable by others at most: nothing in it can have come from them.
        tighten(named, n.st);
        States& s = states();
        std::lock_guard lock(s.mu);
        s.by_named[named].in_use = named;
        return named;
    }
    // Missing, or not as private as it must be: looked at before anything changes it.
    return judge_settings_folder().in_use;
}

bool is_in_settings_folder(const QString& path) {
    if (path.isEmpty()) return false;
    const QString dir = QDir(user_config_dir()).absolutePath();
    const QString at = QDir::cleanPath(QDir(path).isRelative() ? QDir::current().absoluteFilePath(path) : path);
    return at.startsWith(dir + u'/');
}

bool settings_folder_private_as_found(const QString& dir) {
    {
        States& s = states();
        std::lock_guard lock(s.mu);
        for (const auto& [named, j] : s.by_named)
            if (j.in_use == dir && j.found_open) return false;
    }
    return is_private_dir(dir);
}

bool FolderFinding::fresh_settings() const {
    for (const FoundEntry& e : set_aside)
        if (e.path == named + QStringLiteral("/config.json")) return true;
    return false;
}

QString FolderFinding::notice() const {
    const QString shown = QDir::toNativeSeparators(named);
    if (!not_used.isEmpty()) {
        QString what = QStringLiteral("Your settings folder\n%1\n%2").arg(shown, not_used);
        if (!link_to.isEmpty()) what += QStringLiteral(" (it leads to %1)").arg(QDir::toNativeSeparators(link_to));
        return what +
               QStringLiteral(
                   ", so Quorvex does not use it: nothing in it is read, and nothing is written there.\n\n"
                   "This time Quorvex starts on fresh settings, kept in a new folder of your own:\n%1\n"
                   "The next start does not find them there. To keep your settings from one start to the next, "
                   "set XDG_CONFIG_HOME to a folder of your own, or have %2 removed, then start Quorvex again.")
                   .arg(QDir::toNativeSeparators(in_use), shown);
    }
    QStringList parts;
    if (found_open) {
        parts << QStringLiteral(
                     "Other users could write in your settings folder when Quorvex started (its permissions were %1):"
                     "\n%2\nIt is yours alone now.")
                     .arg(mode_text(found_mode), shown);
    }
    if (!set_aside.empty()) {
        QStringList list;
        int named_here = 0;
        for (const FoundEntry& e : set_aside) {
            if (named_here++ == kNamedInNotice) break;
            list << QStringLiteral("%1 (%2), kept as:\n%3")
                        .arg(QDir::toNativeSeparators(relative_name(named, e.path)), e.why,
                             QDir::toNativeSeparators(e.kept_as));
        }
        if (set_aside.size() > std::size_t(kNamedInNotice)) {
            list << QStringLiteral("and %1 more, each kept where it was with \".%2-\" and the date added to its name.")
                        .arg(set_aside.size() - kNamedInNotice)
                        .arg(QLatin1String(kUntrusted));
        }
        const QString found =
            found_open ? QStringLiteral("Quorvex does not use what it found there that you cannot have written, or that "
                                        "other users could change. Each was set aside under a new name:")
                       : QStringLiteral("Your settings folder\n%1\nheld what you cannot have written, or what other "
                                        "users could change. Quorvex does not use it; each was set aside under a new "
                                        "name:")
                             .arg(shown);
        parts << found + QStringLiteral("\n\n") + list.join(QStringLiteral("\n\n"));
        if (fresh_settings()) parts << QStringLiteral("Your settings start afresh.");
    }
    return parts.join(QStringLiteral("\n\n"));
}

QString FolderFinding::moves_notice() const {
    QStringList lines;
    for (const FoundEntry& e : set_aside) {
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

}  // namespace qv::utils
