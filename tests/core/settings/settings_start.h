#pragma once
// What the tests of the settings folder and its lock share: a start as the
// program makes it, with what it tells, and files made as another user of
// the computer would make them.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <QStringList>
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
