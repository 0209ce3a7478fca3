#include "base/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSysInfo>
#include <cerrno>
#include <utility>

#include "base/local_file.h"

namespace qv {

namespace {

// Whether the name `path` still stands for the file open at `fd`: a holder
// that let go removes its file, and the next one makes a new one there.
bool still_named(const QByteArray& path, int fd) {
    struct stat named {}, open {};
    return ::lstat(path.constData(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

}  // namespace

std::error_code open_lock_file(const QString& path, bool create, int& fd, bool other_names_ok) {
    fd = -1;
    // O_NONBLOCK: a FIFO in its place opens at once instead of waiting for a
    // writer; the look at the descriptor refuses it.
    const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
    const int opened = ::open(QFile::encodeName(path).constData(), flags, 0600);
    if (opened < 0) return errno_code();
    struct stat st {};
    std::error_code why;
    if (::fstat(opened, &st) != 0) why = errno_code();
    else if (!S_ISREG(st.st_mode)) why = FileRefusal::not_a_file;
    else if (st.st_uid != ::geteuid()) why = FileRefusal::not_own;
    else if (st.st_nlink != 1 && !other_names_ok) why = FileRefusal::other_names;
    if (why) {
        ::close(opened);
        return why;
    }
    fd = opened;
    return {};
}

QString lock_refusal_text(const std::error_code& ec) {
    if (ec == FileRefusal::not_a_file) return QStringLiteral("it is no regular file");
    if (ec == FileRefusal::not_own) return QStringLiteral("it belongs to another user");
    if (ec == FileRefusal::other_names) return QStringLiteral("it is a file with other names as well");
    if (ec == std::errc::too_many_symbolic_link_levels) return QStringLiteral("it is a link");
    if (ec == std::errc::is_a_directory) return QStringLiteral("it is a folder");
    if (ec == std::errc::operation_would_block) return QStringLiteral("another program holds it");
    return write_failure_text(ec);
}

LockFile::LockFile(QString path) : m_path(std::move(path)) {}

LockFile::~LockFile() { release(false); }

LockFile::Take LockFile::take(bool create) {
    release(false);
    m_error.clear();
    const QByteArray native = QFile::encodeName(m_path);
    // A file removed by its holder between our open and our lock is no
    // lock at all: the next look finds the one made in its place.
    for (int tries = 0; tries < 8; ++tries) {
        int fd = -1;
        if (const std::error_code ec = open_lock_file(m_path, create, fd)) {
            m_error = ec;
            return Take::refused;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) return Take::held;
            m_error = {error, std::generic_category()};
            return Take::refused;
        }
        if (still_named(native, fd)) {
            m_fd = fd;
            return Take::taken;
        }
        ::close(fd);
        if (!create && !anything_at(m_path)) break;
    }
    m_error = std::make_error_code(std::errc::no_such_file_or_directory);
    return Take::refused;
}

void LockFile::write_holder() {
    if (m_fd < 0) return;
    const QByteArray text = QByteArray::number(qint64(::getpid())) + "\nquorvex\n" +
                            QSysInfo::machineHostName().toUtf8() + '\n';
    if (::ftruncate(m_fd, 0) == 0) (void)!::pwrite(m_fd, text.constData(), size_t(text.size()), 0);
}

void LockFile::release(bool remove) {
    if (m_fd < 0) return;
    const int fd = std::exchange(m_fd, -1);
    const QByteArray native = QFile::encodeName(m_path);
    // Only the file held: a name that stands for another file now stays.
    if (remove && still_named(native, fd)) ::unlink(native.constData());
    ::close(fd);  // closing lets go of the flock
}

}  // namespace qv
