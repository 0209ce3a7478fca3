#pragma once
// The places the program takes for the seller's own: the settings folder, the
// cache folders, the temporary folder it makes its folders in, a .env file
// and older settings files (config.json in the working folder and the
// program's folder). Another user of the computer could have made any of
// them, or could change them: a folder on the way that others may write in
// lets them swap in a folder or a link of theirs, whatever the place itself
// looks like. So each is judged once before it is used, by one rule:
//
// - a folder or file is the seller's own when the seller or the system
//   (root) owns it and nobody else can write in it. Write permission for the
//   group counts only where the group holds an account other than the
//   seller's: a private group (the one desktops give every user, umask 002)
//   is the seller's own; a group the group database cannot name counts as
//   shared (open_to_others);
// - every folder on the way, from the root down, is the seller's own, unless
//   it is sticky (as the temporary folder is) and the next entry is the
//   seller's or the system's: then no one else can move it;
// - every link on the way, and at the place's own name, is the seller's or
//   the system's; it is followed, and where it leads is judged the same way;
// - the place itself is the seller's own.
//
// The way is walked one name at a time, each through the descriptor of the
// folder held before it, so what is judged is what is opened: a file passes
// and is read through that same descriptor. Once a folder passes, no one but
// the seller (and the system) can change what its path leads to.
//
// Judging changes nothing. What fails is not used, and the seller is told
// what was found and where, with the one command that makes it theirs alone
// where they can run it (Foreign::fix). Only folders of the program's own
// (the settings folder, the cache folders) are made the seller's alone, and
// never through a link at their name: what a link leads to is never changed.

#include <sys/stat.h>

#include <QString>
#include <functional>
#include <system_error>
#include <vector>

namespace qv {

// Something on the way to a place that another user could have made or changed.
struct Foreign {
    QString where;  // the path of what was found
    // Said after that path: "is a link another user made", "belongs to another
    // user", "lets other users replace what is in it", "is a file of another
    // user", "can be changed by other users".
    QString why;
    // The one command that makes `where` the seller's alone, where it is
    // theirs to change (make_own_command); empty where only its owner could.
    QString fix;
    bool found() const { return !why.isEmpty(); }
    // What is wrong with `subject` (the place as it was named), said after
    // it: `why` when the finding is the place itself, else "is reached
    // through\n<where>\nwhich <why>".
    QString phrase(const QString& subject) const;
    // What the seller can do about it, as a sentence of its own: "To make\n
    // <where>\nyours alone, run:\n<fix>\nthen start Quorvex again.", else
    // `otherwise`.
    QString remedy(const QString& otherwise) const;
    // As a reader's refusal: others_link where the finding is a link another
    // user made, else others_way.
    std::error_code refusal() const;
};

// "chmod g-w,o-w '<path>'": the command that takes every write but the
// owner's from a folder or file, quoted for the shell.
QString make_own_command(const QString& path);

// A descriptor, closed with its holder.
class HeldFd {
public:
    HeldFd() = default;
    explicit HeldFd(int fd) : m_fd(fd) {}
    ~HeldFd();
    HeldFd(HeldFd&& o) noexcept : m_fd(o.m_fd) { o.m_fd = -1; }
    HeldFd& operator=(HeldFd&& o) noexcept;
    HeldFd(const HeldFd&) = delete;
    HeldFd& operator=(const HeldFd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

enum class PlaceKind { File, Folder };

// A place as the walk found it.
struct Reached {
    HeldFd fd;          // the place, opened (a file for reading without waiting; a folder); -1 when not
    bool found = false;  // something stands at the place's own name (after the links): `st` says what
    struct stat st {};   // what it is, as opened (or as found, when it was of the wrong kind)
    QString link_to;    // the place's own name was a link leading here
    Foreign foreign;    // on the way: what another user could have made or changed
    std::error_code error;  // it could not be reached or opened: nothing there, not a folder, ...
    // A folder the walk was to make and could not (`error` says why), and
    // the folder it was to be made in.
    QString unmade, unmade_in;
    bool ok() const { return fd.get() >= 0; }
};

// Walks the way to `path` (a relative one from the working folder) by the
// rule above. A place of the wrong kind comes back with its `st` and an
// error (ENOTDIR for a folder wanted, not_a_file for a file). A place of
// another user comes back for the caller to judge, unless it was reached
// through a link of theirs. With `make_folders`, missing folders on the way
// and a missing folder wanted are made, the seller's alone (0700).
Reached reach(const QString& path, PlaceKind kind, bool make_folders = false);

// Reads the file at `path` whole, by one judgement: reached by the rule
// above, and taken only when it is a regular file (not_a_file) of the
// seller's or the system's (not_own) that no one else can write in
// (open_to_others), of at most `max_bytes` (too_large). A way another user
// could have changed refuses it (others_link, others_way). What refused it
// for that goes to `found`, where and why. A missing file gives
// std::errc::no_such_file_or_directory.
std::error_code read_own_file(const QString& path, qint64 max_bytes, QByteArray& out, Foreign* found = nullptr);

// Why a folder could not be made, said after its path: "cannot be made:
// you may not write in\n<folder>\nwhich belongs to root", "cannot be made:
// the disk is read-only". Empty when the walk made what it was to.
QString unmade_text(const Reached& r);

// Whether `uid` is the seller (this process) or the system.
bool trusted_owner(uid_t uid);
// Whether anyone but the owner (and the system) may write in what `st`
// describes: others may, or the group may and holds an account other than
// the seller's (group_holds_others).
bool open_to_others(const struct stat& st);
// Whether the group `gid` holds an account other than the seller's and the
// system's: as its member list names one, or as one has it for its primary
// group. A group the group database does not know counts as holding others.
bool group_holds_others(gid_t gid);
// The seller's own by the rule above: the seller's or the system's, and open
// to no one else.
bool own_and_closed(const struct stat& st);

// ---- folders of the program's own ---------------------------------------------------------------

// Something found in a folder of the program's own that the seller cannot
// have written, or that other users could change.
struct FoundEntry {
    QString path;     // where it stood
    QString why;      // "a file of another user", "a link another user made", ...
    QString kept_as;  // where it was (or is to be) kept, "<path>.untrusted-<date>-<time>"
    QString left;     // it could not be moved: why (it stays, and readers refuse it)
    bool moved_elsewhere = false;  // the name planned was taken meanwhile: kept_as says where it went
    // The seller's own link, set aside for what it leads to: the command
    // that makes that the seller's alone (Foreign::fix), where it is theirs.
    QString fix;
};

// What the look at a folder of the program's own found.
struct OwnFolderLook {
    QString path;      // the folder as it was named
    QString not_used;  // why it is not used, said after its path (Foreign::phrase); empty when it is
    QString fix;       // the command that makes what was found open the seller's alone (Foreign::fix)
    bool unmade = false;  // not used as it cannot be made: `not_used` says why (unmade_text)
    QString link_to;   // its name is a link leading here
    bool folder = false;      // a folder of the seller's stands there (perhaps through their own link)
    bool found_open = false;  // other users could write in it as it was found
    unsigned found_mode = 0;  // its permissions then
    std::vector<FoundEntry> set_aside;  // what is to be set aside (nothing moved yet)
};

// Looks at the folder `path` before anything reads it or changes it, making
// it (and the folders on its way) when missing. Not used: what fails the
// rule above, a place of another user or of the system (or a link to one)
// at its name, the seller's own link to a folder others may write in, or a
// folder that cannot be made (`unmade`). Used: a folder of the seller's own,
// made theirs alone (0700) through the descriptor the walk opened, unless a
// link of theirs leads to it: that is used as it stands. With `look_inside`,
// or when others could write in it as it was found, every entry in it (and
// in its folders, a few levels down) that another user owns, a link another
// user made, a file others can write in, and the seller's own link to what
// fails the rule is planned to be set aside (a link itself, never what it
// leads to, which is neither changed nor looked into). With `lock_name`, a
// file of that name that has another name as well is set aside too when the
// folder was found open: the other name may be someone else's. Another
// error (a file of the seller's at its name) leaves it neither used nor
// refused: `folder` false, `not_used` empty.
OwnFolderLook look_at_own_folder(const QString& path, bool look_inside, const char* lock_name = nullptr);
// Whether the folder at `path` is, by that rule, used as it stands: the
// seller's, no one else can write in it, and its way passes. Changes nothing.
bool is_own_private_folder(const QString& path);
// The same, and such a folder is made the seller's alone (readable by no one
// else either) unless a link of theirs leads to it: nothing in it can have
// come from anyone else.
bool keep_own_private_folder(const QString& path);

// Sets aside what a look planned, each at its planned name (or the next
// free one, moved_elsewhere); what could not be moved gets `left`.
void set_aside_found(std::vector<FoundEntry>& entries);
// The planned entries one by one (at most a few, then how many more), each
// as "<name relative to folder> (<why>), kept as:\n<kept_as>", and for a
// link of the seller's with a fix, how to use it again.
QString found_entries_text(const QString& folder, const std::vector<FoundEntry>& entries);
// After the moves: what did not go where it was told. Empty when all did.
QString found_moves_text(const std::vector<FoundEntry>& entries);
// "Other users could write in <what> when Quorvex found it (its
// permissions were 0777):\n<path>\nIt is yours alone now."
QString found_open_text(const QString& what, const QString& path, unsigned mode);

// ---- the cache folders and the temporary folder --------------------------------------------------

// The folders the program's caches may live in, in the order they are tried:
// quorvex in $XDG_CACHE_HOME (else ~/.cache), then ~/.quorvex/cache.
QStringList cache_homes();
// The cache folder `name` in the first of cache_homes() where both it and
// the home pass the look of a folder of the program's own (made when
// missing; the seller's alone: cache files carry account names and what the
// seller works on). What failed, or was set aside, is told (tell_finding).
// Empty when none passes: nothing is cached then.
QString private_cache_dir(const QString& name);
// Whether `path` lies in a cache folder private_cache_dir gave in this run:
// a file there is read only as one of the seller's private files.
bool is_in_cache_folder(const QString& path);

// The temporary folders the program may make its own folders in (a batch's
// bundle, a publish's staging folder, the settings of a run whose settings
// folder is not used), in the order they are tried: $TMPDIR, then /tmp, each
// only when its way passes and no one else can move what the seller makes in
// it (the seller's or the system's, and open to others only when sticky).
// A $TMPDIR that fails is told when another is used, and said in `why`.
QStringList own_temp_folders(QString* why = nullptr);
// The first of them; empty when none passes.
QString own_temp_folder(QString* why = nullptr);

// ---- telling the seller --------------------------------------------------------------------------

// Where what was found is told: the program shows a message box (posted to
// the window thread), a test collects it. Each text is told once per
// teller; without one it goes to the console only.
using FindingTeller = std::function<void(const QString& title, const QString& text)>;
void set_finding_teller(FindingTeller teller);
void tell_finding(const QString& title, const QString& text);

}  // namespace qv
