#pragma once
// Lock files: a file beside what it guards whose advisory lock (flock) a
// running copy of the program holds for as long as it works on that. The
// kernel lets go of the lock when the copy ends, killed or not, so a lock
// file no process locks holds nothing, whatever it says.
//
// A lock file may stand where other users can write (the temporary folder),
// and anything may stand in its place: a folder, a FIFO, a link, a file of
// another user or one with other names as well. It is opened without
// following a link and without waiting, and only a regular file of the
// user's own with no other name is taken; everything after that look goes
// through the descriptor, never through the path again.

#include <QString>
#include <system_error>

namespace qv {

// Opens the lock file at `path` for reading and writing, made (0600) when it
// is missing and `create` is set. Returns the descriptor in `fd` (-1 on
// failure) and what refused it: the file system's error (a link gives ELOOP,
// a folder EISDIR, no access EACCES), or a FileRefusal: not_a_file (a FIFO,
// a device), not_own (another user's), other_names (a file with other names
// as well).
// With `other_names_ok`, a file of the user's own with other names is taken
// as well: for a caller that only locks it and never writes into it, in a
// folder no one else can write in (is_private_dir), where only the user can
// have given it that name (a backup tool that links the files it keeps).
std::error_code open_lock_file(const QString& path, bool create, int& fd, bool other_names_ok = false);

// Why a lock file could not be used, in words for the seller: "it is a
// folder", "it is a link", "no permission to open it", ...
QString lock_refusal_text(const std::error_code& ec);

// One lock file taken without waiting: held while the object lives, or until
// release(). Taking it again after a copy that removed it (its holder letting
// go) made a new one at its name is handled: what is held is always the file
// at the path.
class LockFile {
public:
    explicit LockFile(QString path);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    enum class Take {
        taken,    // held now
        held,     // a running process holds it
        refused,  // it cannot be used as a lock file (error() says why)
    };
    // Takes the lock without waiting; with `create`, a missing file is made.
    Take take(bool create = true);
    bool held() const { return m_fd >= 0; }
    // Why the last take() was refused.
    const std::error_code& error() const { return m_error; }
    // Writes who holds it: "<pid>\n<program>\n<host>\n" (for people; the lock is the flock).
    void write_holder();
    // Lets go; with `remove`, the file goes first, while it is still held, so
    // no other process ever takes a file at the path that is then removed.
    void release(bool remove);

private:
    QString m_path;
    int m_fd = -1;
    std::error_code m_error;
};

}  // namespace qv
