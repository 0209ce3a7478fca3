#pragma once
// Files the program reads whole, and the folders it keeps to the seller.
// Only a regular file within a size limit is read: a FIFO or a device (a link
// to /dev/zero) in place of a cache, a draft or the settings file must neither
// block the thread that reads it nor fill memory.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

namespace qv {

// Why a file was not read, besides what the file system says.
enum class FileRefusal {
    not_a_file = 1,  // a folder, a FIFO, a device
    too_large,       // over the reader's limit
};
const std::error_category& file_refusal_category();
std::error_code make_error_code(FileRefusal r);

// Reads the whole file at `path` into `out`. The file is opened without
// waiting and read only when it is a regular file of at most `max_bytes`;
// otherwise `out` is left empty and the error says why (a missing file gives
// std::errc::no_such_file_or_directory).
std::error_code read_regular_file(const QString& path, qint64 max_bytes, QByteArray& out);

// Appends `bytes` to the file at `path`, made (0666 less the umask) when it is
// missing. The file is opened without waiting and written only when it is a
// regular file: a FIFO in place of a log must not hold every thread that
// writes to it, nor a device take the lines.
std::error_code append_to_regular_file(const QString& path, const QByteArray& bytes);
// The size of the regular file at `path`: 0 when it is missing, nothing when
// something else is there (a folder, a FIFO, a device).
std::optional<qint64> regular_file_size(const QString& path);

// Whether anything is at `path`: a file of any kind, a folder, or a link
// (also one to nothing).
bool anything_at(const QString& path);

// "larger than 50 MB", for messages about a refused file.
QString size_limit_text(qint64 max_bytes);
// Why read_regular_file refused a file, in words for the seller: "not a
// regular file", "larger than 64 MB", or what the file system said.
QString file_refusal_text(const std::error_code& ec, qint64 max_bytes);

// A file the program reads and later writes that it could not read is never
// written over: it is set aside under a new name first, and the seller is
// told once, by the window that did the read (a cache the program fills
// again by itself only on the console).
struct SetAside {
    QString path;     // where it was
    QString why;      // "not valid JSON", "larger than 64 MB", "not a regular file", ...
    QString kept_as;  // where it is now
};

// Moves whatever stands at `path` (a file, a folder, a FIFO, a link, never
// followed) to "<path>.broken-<yyyyMMdd-HHmmss>" beside it, "-2", "-3"...
// added when that is taken. Returns the new path, or an empty one when
// nothing is there or it could not be moved (nothing may then be written in
// its place). The console says which, with `tag` and `why`.
QString set_file_aside(const QString& path, const QString& why, const char* tag);

// Folders the program keeps in the temporary folder while it works on them
// (a batch's bundle, a publish's staging folder) are held by a lock file
// "<folder>.lock" beside them for as long as they are in use, taken before
// the folder is made. A copy of the program that was killed leaves both
// behind; the lock of a process that is gone no longer holds.
class HeldFolder {
public:
    // Takes the lock of `folder`; held() is false when a running copy of the
    // program holds it.
    explicit HeldFolder(const QString& folder);
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    bool held() const;

private:
    struct Lock;
    std::unique_ptr<Lock> m_lock;
};

// Removes `path` and, when it is a folder, everything in it, never following
// a link (a link is removed itself): what a link points to stays untouched.
void remove_tree_no_follow(const QString& path);

// Removes from `dir` the folders whose names start with `prefix` that no
// running copy of the program holds, with `remove` (which must not follow
// links out of them), and lock files whose folder is gone. Returns how many
// folders went.
int remove_unheld_folders(const QString& dir, const QString& prefix, const std::function<void(const QString&)>& remove);

// Creates `dir` (its parents as usual) readable by the seller alone, and takes
// group and other access away from such a folder that exists. False when
// there is no folder at `dir` afterwards.
bool ensure_private_dir(const QString& dir);

// The folders the program's caches may live in, in the order they are tried:
// quorvex in $XDG_CACHE_HOME (else ~/.cache), then ~/.quorvex/cache.
QStringList cache_homes();
// The cache folder `name` in the first of cache_homes() where it can be made,
// created with its parents; it and the folder above it are the seller's alone
// (0700): cache files carry account names and what the seller works on.
// Empty when none can be made.
QString private_cache_dir(const QString& name);

}  // namespace qv

template <>
struct std::is_error_code_enum<qv::FileRefusal> : std::true_type {};
