#include "settings/settings_folder.h"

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
#include <map>
#include <mutex>
#include <utility>

#include "base/local_file.h"
#include "base/own_place.h"
#include "settings/config.h"

namespace qv::utils {

namespace folder_look {

// What this process decided about each settings folder the environment
// named (tests name many; the program one).
struct Judged {
    QString in_use;         // where the settings live: the named folder, a stand-in, or kNoFolder
    QString stand_in;       // the folder of the seller's own made when the named one was not used
    QString no_stand_in;    // none could be made: why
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

// Where the settings of a run live that has no folder for them: under a
// device, where nothing can be made or read by anyone, so no path of the
// settings leads anywhere another user could have put something.
constexpr const char* kNoFolder = "/dev/null/tavrenor";

constexpr const char* kLockName = "config.json.lock";

// A new folder of the seller's own for the settings of this run, when the
// named one is not used: made by mkdtemp, so nobody else's can stand there,
// in a temporary folder where no one else can move it (own_place.h), else
// in the seller's runtime folder. Empty, with `why`, when none can be made.
QString make_stand_in(QString& why) {
    QString temp_why;
    QStringList homes = own_temp_folders(&temp_why);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR").trimmed();
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && is_own_private_folder(runtime)) homes << runtime;
    QStringList failures;
    for (const QString& home : homes) {
        QByteArray pattern = QFile::encodeName(home + QStringLiteral("/tavrenor-XXXXXX"));
        if (::mkdtemp(pattern.data())) return QFile::decodeName(pattern);
        failures << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(home), write_failure_text(errno_code()));
    }
    if (!temp_why.isEmpty()) failures.prepend(temp_why.replace(u'\n', u' '));
    why = failures.isEmpty() ? QStringLiteral("there is no temporary folder of your own") : failures.join(QStringLiteral("; "));
    std::fprintf(stderr, "[settings] no folder for this run's settings could be made: %s\n", qPrintable(why));
    return {};
}

bool is_own_folder(const QString& dir) {
    struct stat st {};
    return ::stat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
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
    OwnFolderLook look = look_at_own_folder(f.named, true, kLockName);
    f.link_to = look.link_to;
    f.not_used = look.not_used;
    f.fix = look.fix;
    f.unmade = look.unmade;
    if (f.not_used.isEmpty()) {
        f.in_use = f.named;
        f.found_mode = look.found_mode;
        f.found_open = look.found_open;
        f.set_aside = std::move(look.set_aside);
    }
    {
        States& s = states();
        std::lock_guard lock(s.mu);
        Judged& j = s.by_named[f.named];
        if (f.not_used.isEmpty()) {
            j.in_use = f.named;
            j.found_open = j.found_open || f.found_open;
        } else {
            if (j.stand_in.isEmpty() || !is_own_folder(j.stand_in)) {
                j.stand_in = make_stand_in(j.no_stand_in);
                if (!j.stand_in.isEmpty()) j.no_stand_in.clear();
            }
            j.in_use = j.stand_in.isEmpty() ? QString::fromLatin1(kNoFolder) : j.stand_in;
            f.in_use = j.stand_in;
            f.no_stand_in = j.no_stand_in;
        }
    }
    if (!f.not_used.isEmpty()) {
        std::fprintf(stderr, "[settings] %s %s: not used; this run's settings are kept in %s\n",
                     qPrintable(f.named), qPrintable(QString(f.not_used).replace(u'\n', u' ')),
                     f.in_use.isEmpty() ? "no folder" : qPrintable(f.in_use));
    }
    const QString notice = f.notice();
    if (tell && !notice.isEmpty()) {
        tell(notice);
        f.told = true;
    }
    set_aside_found(f.set_aside);
    if (f.told) {
        if (const QString again = f.moves_notice(); !again.isEmpty()) tell(again);
    }
    return f;
}

QString ensure_user_config_dir() {
    const QString named = named_config_dir();
    bool was_in_use = false;
    {
        States& s = states();
        std::lock_guard lock(s.mu);
        const auto it = s.by_named.find(named);
        // Not used in this run: its stand-in is used as it was made.
        if (it != s.by_named.end() && !it->second.in_use.isEmpty() && it->second.in_use != named)
            return it->second.in_use;
        was_in_use = it != s.by_named.end() && it->second.in_use == named;
    }
    if (keep_own_private_folder(named)) {
        States& s = states();
        std::lock_guard lock(s.mu);
        s.by_named[named].in_use = named;
        return named;
    }
    // Missing, or not as private as it must be: looked at before anything
    // changes it. One that was fine earlier in this run and is not now is
    // news to the seller.
    const auto tell = [](const QString& notice) { tell_finding(QStringLiteral("Settings"), notice); };
    return judge_settings_folder(was_in_use ? tell : std::function<void(const QString&)>()).in_use_or_none();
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

bool settings_folder_unavailable() { return user_config_dir() == QLatin1String(kNoFolder); }

QString no_settings_folder_why() {
    const QString named = named_config_dir();
    States& s = states();
    std::lock_guard lock(s.mu);
    const auto it = s.by_named.find(named);
    const QString why = it == s.by_named.end() ? QString() : it->second.no_stand_in;
    return QStringLiteral("no folder of your own could be made for this run's settings (%1)")
        .arg(why.isEmpty() ? QStringLiteral("there is no temporary folder of your own") : why);
}

QString FolderFinding::in_use_or_none() const { return in_use.isEmpty() ? QString::fromLatin1(kNoFolder) : in_use; }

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
        what += unmade ? QStringLiteral(".\n\n")
                       : QStringLiteral(", so Quorvex does not use it: nothing in it is read, and nothing is written "
                                        "there.\n\n");
        // What makes it the seller's again: the one command where the open
        // folder is theirs to close; else a folder of their own for the settings.
        const QString keep =
            fix.isEmpty()
                ? QStringLiteral("set XDG_CONFIG_HOME to a folder of your own, then start Quorvex again.")
                : QStringLiteral("run:\n%1\nthen start Quorvex again.").arg(fix);
        if (in_use.isEmpty()) {
            return what + QStringLiteral(
                              "No folder of your own could be made for this run's settings either (%1), so Quorvex "
                              "starts on its default settings and cannot save any change to them. To keep your "
                              "settings, %2")
                              .arg(no_stand_in, fix.isEmpty() ? QStringLiteral("set TMPDIR or XDG_CONFIG_HOME to a "
                                                                               "folder of your own, then start "
                                                                               "Quorvex again.")
                                                              : keep);
        }
        return what + QStringLiteral(
                          "This time Quorvex starts on fresh settings, kept in a new folder of your own:\n%1\n"
                          "The next start does not find them there. To keep your settings from one start to the "
                          "next, %2")
                          .arg(QDir::toNativeSeparators(in_use), keep);
    }
    QStringList parts;
    if (found_open) parts << found_open_text(QStringLiteral("your settings folder"), named, found_mode);
    if (!set_aside.empty()) {
        const QString found =
            found_open ? QStringLiteral("Quorvex does not use what it found there that you cannot have written, or that "
                                        "other users could change. Each was set aside under a new name:")
                       : QStringLiteral("Your settings folder\n%1\nheld what you cannot have written, or what other "
                                        "users could change. Quorvex does not use it; each was set aside under a new "
                                        "name:")
                             .arg(shown);
        parts << found + QStringLiteral("\n\n") + found_entries_text(named, set_aside);
        if (fresh_settings()) parts << QStringLiteral("Your settings start afresh.");
    }
    return parts.join(QStringLiteral("\n\n"));
}

QString FolderFinding::moves_notice() const { return found_moves_text(set_aside); }

}  // namespace qv::utils
