#pragma once
// What the tests of the settings folder and its lock share: a start as the
// program makes it, with what it tells, and files made as another user of
// the computer would make them.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

#include "settings/config.h"

namespace settings_start {

// The other user of the computer the tests play, where they may.
constexpr uid_t kNobody = 65534;

inline std::string native(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Writes a new file with exactly `mode` (no umask), as a raw call: also
// in a child that became another user.
inline bool put_file(const std::string& path, const std::string& text, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::fchmod(fd, mode) == 0 && ::close(fd) == 0 && ok;
}

// Runs `act` as another user of the computer (nobody, with every permission
// it grants: umask 0) in a child process; true when it did all it was to.
// A child of this program does raw calls only.
inline bool as_another_user(const std::function<bool()>& act) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(99);
        ::umask(0);
        ::_exit(act() ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline unsigned mode_of(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

inline uid_t owner_of(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// Everything that stands in `dir`, by name.
inline QStringList entries(const QString& dir) {
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// The one entry of `dir` kept aside as `name` was.
inline QString kept_aside(const QString& dir, const QString& name) {
    const QStringList kept = QDir(dir).entryList({name + ".untrusted-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
    return kept.size() == 1 ? dir + "/" + kept[0] : QString();
}

inline QString text_of(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A start as the program makes it, with what it tells.
struct Start {
    qv::utils::StartupReport report;
    QStringList told;
};
inline Start start() {
    Start s;
    s.report = qv::utils::prepare_settings_folder({}, [&s](const QString& notice) { s.told << notice; });
    return s;
}

}  // namespace settings_start
