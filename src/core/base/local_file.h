#pragma once
// Files the program reads whole, and the folders it keeps to the seller.
// Only a regular file within a size limit is read: a FIFO or a device (a link
// to /dev/zero) in place of a cache, a draft or the settings file must neither
// block the thread that reads it nor fill memory.

#include <sys/stat.h>
#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace qv {

// True when two looks at the file system saw one file: the same device and inode.
inline bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Why a file was not read, besides what the file system says.
enum class FileRefusal {
    not_a_file = 1,  // a folder, a FIFO, a device
    too_large,       // over the reader's limit
    not_own,         // another user's file, where only the user's own is taken
    other_names,     // a file with other names as well (hard links)
    others_link,     // a link another user made, where only the user's own is followed
    open_to_others,  // a file other users can write in, where only the user's own is taken
    others_way,      // a folder or link on the way to it that another user could change (own_place.h)
};
const std::error_category& file_refusal_category();
std::error_code make_error_code(FileRefusal r);
// What the last failed system call left in errno.
std::error_code errno_code();

// Reads the whole file at `path` into `out`. The file is opened without
// waiting and read only when it is a regular file of at most `max_bytes`;
// otherwise `out` is left empty and the error says why (a missing file gives
// std::errc::no_such_file_or_directory). A file of the settings folder is
// read only when it is one of the user's private files (open_regular_file),
// and so is a file of a cache folder (is_in_cache_folder).
std::error_code read_regular_file(const QString& path, qint64 max_bytes, QByteArray& out);

// Opens `path` for reading without waiting, as read_regular_file reads it:
// only a regular file (a folder, a FIFO or a device is not_a_file). A file of
// the settings folder (utils::is_in_settings_folder) or of a cache folder
// (is_in_cache_folder) is taken only as a careful program takes its private
// files, by the rule of every place taken for the user's own (own_place.h):
// the user's or the system's (not_own), no other user able to write in it
// (open_to_others), and not through a link another user made (others_link);
// a link of the user's own is followed by the walk of that rule to a file
// that passes the same look (others_way: its way another user could
// change). Everything after the look goes through the descriptor. Returns the descriptor in `fd` (-1 on failure) and its size in
// `size`.
std::error_code open_regular_file(const QString& path, int& fd, qint64* size = nullptr);

// Whether a read_regular_file error refuses the file for what it is: no
// regular file (a folder, a FIFO, a device, a link that leads round in a
// circle) or larger than its reader takes. Any other error but a missing
// file says that the read could not be made this time (no file descriptors
// left, no permission, an I/O error): such a file may be perfectly good, so
// it is neither set aside nor written over, and the change that needed it is
// refused.
bool file_refused(const std::error_code& ec);

// Appends `bytes` to the file at `path`, made (readable by the user alone)
// when it is missing. The file is opened without waiting and written only
// when it is a regular file: a FIFO in place of a log must not hold every
// thread that writes to it, nor a device take the lines. A link in its place
// (a symbolic one, or a file with another name as well), another user's file
// or one other users can write in is no file of the log's: it is replaced by
// a new file, and what it leads to or holds is never written.
std::error_code append_to_regular_file(const QString& path, const QByteArray& bytes);
// The size of the regular file at `path`: 0 when it is missing, nothing when
// something else is there (a folder, a FIFO, a device).
std::optional<qint64> regular_file_size(const QString& path);

// Whether anything is at `path`: a file of any kind, a folder, or a link
// (also one to nothing).
bool anything_at(const QString& path);

// Why a file could not be written, made or put in place, in words for the
// seller where the file system tells: "the disk is full", "the disk is
// read-only", "no permission to write there"; else what it said.
QString write_failure_text(const std::error_code& ec);

// "larger than 50 MB", for messages about a refused file.
QString size_limit_text(qint64 max_bytes);
// Why read_regular_file refused a file, in words for the seller: "not a
// regular file", "larger than 64 MB", or what the file system said.
QString file_refusal_text(const std::error_code& ec, qint64 max_bytes);

// A file the program reads and later writes that its reader refused is never
// written over: it is kept under a new name by the same step that puts the
// new file in its place (put_in_place), and the seller is told once, by the
// window that asked for the write (a cache the program fills again by itself
// only on the console). A read that could not be made sets nothing aside
// (file_refused).
struct SetAside {
    QString path;     // where it was
    QString why;      // "not valid JSON", "larger than 64 MB", "not a regular file", ...
    QString kept_as;  // where it is now
    // A symbolic link stood at `path`, leading here. A writer never writes
    // through it: the link itself was kept (kept_as) or replaced by the new
    // file, and what it leads to was not changed.
    QString link_to;
};

// What became of what stood at a path a writer replaced, in words for the
// seller: where the old file was kept, or where the link that stood there
// leads and that this was not changed. Empty when there is nothing to say.
QString replaced_text(const SetAside& over);

// Where the symbolic link at `path` leads, as it is written; empty when no
// link stands there.
QString link_target(const QString& path);

// "<path>.broken-<yyyyMMdd-HHmmss>" beside `path`, "-2", "-3"... added while
// that is taken; with `mark`, that word in place of "broken" ("untrusted"
// for what the user cannot have written).
QString aside_name(const QString& path, const char* mark = "broken");
// Whether a file name is one aside_name gives (of either mark): nothing
// reads such a file again.
bool is_aside_name(const QString& name);

// Moves whatever stands at `path` (a file, a folder, a FIFO, a link, never
// followed) to `as`, or else to aside_name(path), never over anything that
// stands at that name (one taken meanwhile by another writer is passed over
// for the next). Returns the new path, or an empty one when nothing is there
// or it could not be moved (nothing may then be written in its place). The
// console says which, with `tag` and `why`.
// For a file nothing replaces at once (a cache found refused); a writer keeps
// the old file with put_in_place instead.
QString set_file_aside(const QString& path, const QString& why, const char* tag, const QString& as = {},
                       const char* mark = "broken");

// A temporary name beside `path` for a file about to take its place:
// "<path>.tmp.<pid>.<thread>.<32 hex>", never shared by two writers, and
// known for a leftover once its process is gone.
QString temp_name_beside(const QString& path);

// Renames `from` over `to` as rename(2) does; a seam for writers that retry.
using RenameFn = std::function<std::error_code(const std::string& from, const std::string& to)>;

// Puts the file written in full at `written` (a temporary name beside
// `path`) in place of whatever stands at `path`, in one rename. A symbolic
// link there is replaced itself, never followed, so what it leads to is
// never changed; nor are the other names of a file with several.
// With `over` holding a why (its reader refused what stands there), the old
// file is kept as aside_name(path) in the same step: it gets that second
// name before the new file takes its place, so at no moment is there
// neither, and a program killed on the way leaves the old file where it
// was, for the next reader to find and tell again. A name another writer
// took after it was picked is passed over for the next, never replaced. `over`, when given, says what
// happened: link_to, kept_as. On failure `path` is as it was; `written` is
// the caller's to remove.
std::error_code put_in_place(const QString& written, const QString& path, SetAside* over, const char* tag,
                             const RenameFn& rename = {});

// Folders the program keeps in the temporary folder while it works on them
// (a batch's bundle, a publish's staging folder) are held by a lock file
// "<folder>.lock" beside them for as long as they are in use, taken before
// the folder is made. A copy of the program that was killed leaves both
// behind; the lock of a process that is gone no longer holds.
class HeldFolder {
public:
    // Takes the lock of `folder`; held() is false when a running copy of the
    // program holds it, or when what stands at the lock's name cannot be
    // taken as a lock file of the user's (lock_file.h).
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
// a link at any depth. Each entry is looked at and removed through the folder
// it was found in, by its descriptor, never by a path again: a link is
// removed itself, and a link put in the place of a folder between the look
// and the removal is removed as a link, so what any link leads to stays
// untouched. Each folder is listed once, and a tree of any depth holds a few
// descriptors only; a folder of the user's own without access is opened up
// (the user may change it) and removed. What cannot be removed (another
// user's folder without access, more than 1,024 levels down, something that
// came in meanwhile) is left with the folders above it, and the log gets one
// line for the whole tree. True when nothing is left at `path`.
bool remove_tree_no_follow(const QString& path);

// Removes from `dir` the folders whose names start with `prefix` that no
// running copy of the program holds (by remove_tree_no_follow's rule), and
// lock files whose folder is gone. Only what the user owns is taken on,
// checked through the descriptor of `dir`: a folder or lock file of another
// user in a shared temporary folder is left alone, whoever runs the program.
// A running copy holds a folder by a lock file of the user's own: another
// user's entry at the lock's name holds nothing. Returns how many folders
// went.
int remove_unheld_folders(const QString& dir, const QString& prefix);

// From now on, a removal on the calling thread stops at its next entry once
// `*ending` is set, and a later one does not begin: the program is ending and
// waits for none of them; what is left is taken on at the next start.
// nullptr: they run to their end again.
void stop_removals_here_when(const std::atomic<bool>* ending);

// Creates `dir` (its parents as usual) readable by the seller alone, and takes
// group and other access away from such a folder of the seller's that exists
// (the folder itself: a link at its name is not followed to change what it
// leads to). False when there is no folder at `dir` afterwards.
bool ensure_private_dir(const QString& dir);
// True when `dir` is a folder of the user's own that no other user can
// write in (own_place.h: a private group is the user's own): nothing in it
// can have been put there by someone else.
bool is_private_dir(const QString& dir);

// ---- seams for tests --------------------------------------------------------
// Makes read_regular_file of `path` fail with the file system's `error`
// (EMFILE, EACCES, EIO, ...) as long as it is set; an empty path ends it.
void set_read_failure_for_tests(const QString& path, int error);
// Called by put_in_place at each step of keeping an old file: "written" (the
// new file is whole, nothing moved yet), "named" (an aside name was picked,
// about to be taken; also by set_file_aside) and "kept" (the old file has
// its aside name as well). A test ends the process there, as a kill would,
// or takes the name picked, as another writer would.
void set_replace_step_hook_for_tests(std::function<void(const char* step)> hook);
// Called by the removal of a tree after each entry was looked at and before
// it is removed, with the path it stands at: a test puts something else
// there, as another user would.
void set_removal_step_hook_for_tests(std::function<void(const QString& path)> hook);
// How many folders the removals of this process listed (each folder of a
// tree is listed once) and opened (a folder let go of while the removal was
// deeper is opened again), since it started.
struct RemovalCounts {
    long long listed = 0;
    long long opened = 0;
};
RemovalCounts removal_counts_for_tests();

}  // namespace qv

template <>
struct std::is_error_code_enum<qv::FileRefusal> : std::true_type {};
