#pragma once
// The settings store: one JSON object per user in config.json of the settings
// folder. Nothing is cached between uses; every reader reads the file fresh and
// every writer replaces the whole file atomically.
//
// Two families of access:
//  - the merged store (load_config/save_config), which lays the stored object
//    over DEFAULTS; the server client uses it;
//  - the raw pairs of the windows (settings::load/save/update), without
//    defaults, never raising.
// Every read-modify-write runs under the settings lock (update()): one lock per
// process that also holds an advisory lock on config.json.lock beside the file,
// so writers on other threads and in other copies of the program never lose
// each other's changes. Readers hold it shared.
//
// A file that exists but cannot be read is never taken for a missing one: it
// brings no legacy copy, and a change built on such a load is never saved.

#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/local_file.h"
#include "base/own_place.h"
#include "base/record.h"
#include "settings/settings_folder.h"

namespace qv::settings {

// What stood in the way of the latest save of the settings on a thread.
enum class Refusal {
    None,
    OtherAccount,  // a window's change: the settings of another account are live now
    LockFile,      // config.json.lock cannot be used: what stands at its name is no lock file of the seller's
    LockHeld,      // another program has held config.json.lock longer than a save waits
    DiskFull,      // no space left on the disk, or in the seller's share of it
    ReadOnly,      // the disk is read-only
    NoPermission,  // no permission to write in the settings folder
    Unreadable,    // the settings file could not be read: no access to it
    NotSettings,   // the settings file holds no settings (a folder, not JSON, too large)
    TooLarge,      // the change would make settings too large or too deep to be read back, or larger than a file may be
    Other,
    NoFolder,  // this run has no settings folder: the named one is not used and no other could be made
};

struct SaveRefusal {
    Refusal kind = Refusal::None;
    QString why;  // in the seller's words: "the disk is full"
    bool refused() const { return kind != Refusal::None; }
};

}  // namespace qv::settings

namespace qv::utils {

// The settings folder in use: the one the environment names
// ($XDG_CONFIG_HOME/tavrenor, else ~/.config/tavrenor), or, when this run
// found that one another user's (settings_folder.h), the folder of the
// seller's own made in its stead. Only computes the path.
QString user_config_dir();
// Same path, created (user-only, 0700) with its parents when missing. A
// folder that is not the seller's alone is looked at as it was found
// (judge_settings_folder) before anything changes it.
QString ensure_user_config_dir();
// CONFIG_PATH: config.json in the settings folder.
QString config_path();

// A file of the settings folder over this is not read (read_regular_file):
// the settings and the category data cached with them take a few megabytes,
// and every settings read would take seconds long before this.
constexpr qint64 kMaxSettingsBytes = 64LL * 1024 * 1024;

// The default description template (six lines, the first span left open).
extern const char* const DEFAULT_DESCRIPTION_HTML;
// The production base URL of the maker's server, the default of server.base_url.
extern const char* const PRODUCTION_SERVER_BASE;

// DEFAULTS: a fresh copy of the ten default keys, in their fixed order.
Record DEFAULTS();

// How a read of a settings file went.
enum class LoadState {
    Missing,     // opening it said "no such file"
    Ok,          // read, and it holds an object (or null)
    Broken,      // it exists but holds no JSON object, also after a few tries
    Unreadable,  // it exists but could not be opened or read, also after a few tries
};

// A load together with how it went. Only a load that is ok() may be changed and
// saved back: one built on a failed read would replace the seller's settings.
struct Loaded {
    Record cfg = Record::object();
    LoadState state = LoadState::Missing;
    std::string error;  // why it failed, for the console and messages
    std::error_code read_error;  // what the read said when it could not be made or refused the file
    bool too_large = false;  // Unreadable because it is over kMaxSettingsBytes
    bool refused = false;    // Unreadable for good: over the limit, a folder, a FIFO (no passing state of a save)
    bool ok() const { return state == LoadState::Missing || state == LoadState::Ok; }
};

// Merged store. load_config never fails: a failed read gives the defaults.
Record load_config();
// The same, telling how the read of the file went.
Loaded load_config_checked();
// Writes DEFAULTS with cfg laid over it. Throws std::system_error for every
// failure; permission refusals are retried and end in a direct write, which
// only happens when the whole text is known to fit and never leaves a damaged
// file behind.
void save_config(const Record& cfg);
// Read-modify-write through the merged store under the settings lock. Throws
// std::system_error (and saves nothing) when the file exists but cannot be read.
void update_merged(const std::function<void(Record&)>& fn);

// The stored object at `path` without defaults or legacy look-up; `state`
// tells 0 missing, 1 read, 2 broken (not an object), 3 unreadable.
Record read_stored(const QString& path, int* state = nullptr);
// Writes another settings file (the server record's optional path, an
// account's parked settings) through a temporary file; false when it failed.
// As every save that has not read the file first: a file there that cannot
// be read as settings (not JSON, no object, nested too deep, over
// kMaxSettingsBytes, not a regular file) is kept as
// "<name>.broken-<date>-<time>" by the same step that puts the new one in
// its place; one whose read could not be made (no file descriptors left, no
// permission) stops the write. `over` says what became of what was there.
bool write_plain(const QString& path, const Record& obj, SetAside* over = nullptr);

// Settings of older versions kept the aspects cache in `taxonomy_cache`,
// which could grow the file past kMaxSettingsBytes; such a file is read
// once in full to take the settings out of it. The cache's categories are
// handed over one at a time as they are read, never all at once.
using LegacyAspects = std::function<void(const std::string& key, Record&& raw)>;
// The one-time reading of such a file goes no further than this.
constexpr qint64 kMaxOlderSettingsBytes = 1024LL * 1024 * 1024;

// A settings file read in order to be made live or replaced.
struct SettingsRead {
    Loaded loaded;  // its settings; not ok() when it could not be read
    // The file is to be kept aside (aside.why: it was refused, or its
    // settings were taken out of it): by the write that replaces it, in the
    // same step (write_file_atomic), or by set_file_aside once nothing needs
    // it in place.
    SetAside aside;
    bool taken_out = false;  // a file too large to read as settings whose settings were taken out of it
    bool to_keep() const { return !aside.why.isEmpty(); }
};
// Reads the settings file at `path` for a caller about to write in its place.
// A file that reads is returned as it is. One over kMaxSettingsBytes is read
// once more in full (within kMaxOlderSettingsBytes): its `taxonomy_cache`
// goes to `aspects` (left out when none is given) and the rest comes back as
// its settings, taken_out. Any other file its reader refuses is to be kept
// aside, its state and error as read_settings gave them; one whose read
// could not be made is not (it stays, and nothing may replace it). Nothing
// is moved here. Call it under the settings lock.
SettingsRead read_settings_keeping(const QString& path, const LegacyAspects& aspects = {});

// Writes `bytes` the way every file of the settings folder is written: to a
// temporary name beside `path` (mode 0600), flushed, then renamed over it
// (put_in_place: a link there is replaced, never written through). With
// `over` holding a why, what stands there is kept aside in that same step.
// On failure the target is as it was and the reason is returned.
std::error_code write_file_atomic(const QString& path, const std::string& bytes, SetAside* over = nullptr);

// The settings lock. One per process and recursive; while held it also holds
// an advisory lock (flock) on config.json.lock in the settings folder, so a
// read-modify-write in another copy of the program waits for this one.
// No wait for it is endless: another program may hold the file for good (a
// copy that hangs, or another user who could open it). Past
// settings_lock_wait() a writer's hold goes on without it (and writes
// nothing: "another program holds the settings lock …"), a reader's too; a
// wait still on for that file then makes every later hold go on at once,
// until the file is free again.
// lock() is exclusive, for writers; lock_shared() is for readers: in this
// process they still take turns, other processes may read alongside.
// Use it as `std::lock_guard lock(settings_mutex());`.
// The lock file is opened as every lock file is (open_lock_file): what
// cannot be taken as one (a folder at its name, a file without access, a
// link, a FIFO) leaves a writer's hold without it, and a writer without it
// writes nothing into the settings folder: another copy's change made
// meanwhile would be lost. A reader goes on without it, as every save
// replaces a file whole.
class SettingsMutex {
public:
    void lock();
    void unlock();
    void lock_shared();
    void unlock_shared();
    // Why the calling thread's hold for writing lacks the lock file, or
    // nothing (also when this thread holds nothing).
    std::error_code file_lock_refusal() const;

private:
    void enter(bool exclusive);
    void leave();
    std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0;
    int m_fd = -1;
    bool m_exclusive = false;
    std::error_code m_refusal;  // of the hold, written and read by its owner
};
// "the settings lock file …/config.json.lock cannot be used: it is a
// folder", or "another program holds the settings lock …/config.json.lock",
// for the message of a save the lock refused.
QString settings_lock_refusal_text(const std::error_code& ec);
// What kind of obstacle a refusal of the lock file is, so that what the
// seller is told to do follows the reason: a read-only or full disk, no
// permission to make the lock file in the folder, the lock file itself, or
// another program holding it.
settings::Refusal settings_lock_refusal_kind(const std::error_code& ec);
// How long a hold waits for another program's lock on the lock file.
double settings_lock_wait();
// For tests: another bound (seconds); 0 or less puts back the usual one.
void set_settings_lock_wait_for_tests(double seconds);
SettingsMutex& settings_mutex();

// What was done about a settings file that could not be read (at start-up,
// or when an account switch found one), or that was a link.
struct StartupReport {
    QString kept_as;     // a settings file that was not readable as settings was moved here
    QString why;         // why it was not readable
    bool taken_out = false;  // its settings were taken out of it and are live again
    QString unreadable;  // the settings file exists but could not be read, or not be moved: why
    // config.json was a symbolic link leading here: the link was kept
    // (kept_as), or a file of its own took its place; what it leads to was
    // not changed.
    QString link_to;
    // The settings lock file cannot be used (settings_lock_refusal_text):
    // every save is refused until that is mended.
    QString lock_refusal;
    settings::Refusal lock_kind = settings::Refusal::None;
    // What the look at the settings folder as it was found did (settings_folder.h).
    FolderFinding folder;
    // The one message the seller sees about it; empty when all is well.
    QString notice() const;
    // Of that, what is about the settings folder, the settings file, and the lock file.
    QString folder_notice() const;
    QString file_notice() const;
    QString lock_notice() const;
};
// Shows the seller a notice (a message box at start-up).
using Tell = std::function<void(const QString& notice)>;
// Run once at start-up: looks at the settings folder as it was found
// (judge_settings_folder: told with `tell` before anything moves), creates
// it or tightens it to 0700,
// removes temporary files left by a save that was killed, and sets a settings
// file that cannot be read aside (kept, named in the notice). The settings of
// an older file too large to be read every time are taken out of it once
// (read_settings_keeping, its aspects cache handed to `aspects`) and written
// in its place, the old file kept aside in the same step. A link in place of
// config.json is replaced by a file of its own holding what it led to, or,
// when that is no settings, kept aside like a file. With `tell`, the notice
// is told there, and a file is moved aside only after that: a program ended
// in between finds it again at the next start and tells again.
StartupReport prepare_settings_folder(const LegacyAspects& aspects = {}, const Tell& tell = {});
// That last step alone.
StartupReport settle_settings_file(const LegacyAspects& aspects = {}, const Tell& tell = {});
// Of that, only what writes config.json in its place (an older file's
// settings taken out, a link made a file of its own): a file that holds no
// settings is left where it is (`why` says so, kept_as stays empty), for the
// caller's own save to keep aside in the step that replaces it.
StartupReport settle_settings_in_place(const LegacyAspects& aspects = {});

// Removes from `dir` the temporary files of saves (write_file_atomic and the
// merged store's) whose process is gone, as a killed save leaves them; the
// files of a running copy of the program stay. Returns how many went.
int remove_save_leftovers(const QString& dir);

// Lays `over` on top of a copy of `base` (shallow): base keys keep their
// position, new keys follow in their own order.
Record overlay(const Record& base, const Record& over);

// ---- seams for tests --------------------------------------------------------
struct FileOps {
    // Writes bytes to a new file (mode 0600), replacing any file of that name.
    std::function<std::error_code(const std::string& path, const std::string& bytes)> write;
    // Atomically moves `from` over `to`.
    std::function<std::error_code(const std::string& from, const std::string& to)> replace;
    // Pauses between attempts, in seconds.
    std::function<void(double seconds)> sleep;
    // Reads a whole file; std::errc::no_such_file_or_directory when it does not exist.
    std::function<std::error_code(const std::string& path, std::string& bytes)> read;
};
FileOps default_file_ops();
void set_file_ops(FileOps ops);
void reset_file_ops();

bool is_permission_refusal(const std::error_code& ec);

}  // namespace qv::utils

namespace qv::settings {

// Which window module's pair reads the file: they differ only in where they
// look for a legacy config.json when the settings file does not exist.
enum class Pair {
    Compact,          // start window and everyone at run time: copies the first legacy file found
    CategoryMapping,  // profiles window: reads config.json of the working directory, never copies
    TitleCoding,      // title-coding settings: copies from resource root or working directory
    ItemSpecifics,    // item-specifics editor: the program folder, the resource root, the working directory
};

using utils::Loaded;
using utils::LoadState;

// The stored object, without defaults. Unreadable or non-object content reads
// as an empty object (the file stays as it is).
Record load(Pair pair = Pair::Compact);
// The same, telling how the read went. A legacy config.json is looked for only
// when the settings file does not exist. With `skip`, that top-level key is
// left out: read past, never built.
Loaded load_checked(Pair pair = Pair::Compact, const char* skip = nullptr);
// The stored object without one top-level key, for a reader that never uses
// it and should not pay for it: settings of older versions hold the aspects
// cache (`taxonomy_cache`), most of a large settings file.
Record load_skipping(const char* key, Pair pair = Pair::Compact);

// Replaces the settings file by cfg. Never throws; returns false (and says so
// on the console) when the write was given up. A file there that cannot be
// read as settings is kept aside by the same step (`over` says where); one
// whose read could not be made is not written over (false).
bool save(const Record& cfg, SetAside* over = nullptr);

// The one read-modify-write: reloads the file, lets fn change its own keys and
// saves, all under the settings lock. Returns the save's success. When the file
// exists but cannot be read, fn is not called and nothing is saved (false).
// A change that changes nothing is no save: nothing is written and no window
// or running copy hears of it (true).
// This form writes into whichever account's settings are live: it is for the
// account switch and sign-in themselves and for what belongs to the computer
// or the live sign-in. A window writes with update_for.
bool update(const std::function<void(Record&)>& fn, Pair pair = Pair::Compact);

// Why the latest save of the settings on this thread failed (save, update,
// write_plain and the merged store's), in words for the seller: "the disk is full", "the
// disk is read-only", "the settings file could not be read (…)", the lock
// file that cannot be used. Empty when it did not fail, or the reason is not
// known. The window that says a change was not saved tells it
// (not_saved_text).
QString last_save_failure();
// The same with what kind of obstacle it was.
SaveRefusal last_save_refusal();
// "the settings of 'seller_two' are in use now": why a window's change for
// another account was not saved (`live`: the account live then, as the
// seller knows it; "no account" when empty).
QString other_account_why(const QString& live);
// A read-modify-write of its own over this store (the item-specifics
// editor's) that refused a change before saving: what stood in the way, for
// last_save_refusal().
void note_refusal(const SaveRefusal& refusal);
// What the seller can do about a refusal of that kind, as sentences of
// their own: "Free some disk space, then make the change again." Names the
// file or folder it is about.
QString what_to_do(Refusal kind);
// The same before any change was made (at the start): "Free some disk space."
QString remedy(Refusal kind);
// The kind of a refused read of the settings file: one its reader refuses
// for good (no settings, another user's) is NotSettings, one without access
// Unreadable, any other (too many files open, a disk error) Other.
Refusal unread_kind(const Loaded& l);
// "Your change could not be written to the settings file, so it was not
// saved.\n\n<Why>.\n\n<What to do>", the message of a window's change that
// the store refused.
QString not_saved_message(const SaveRefusal& refusal);
// `text` (a message that a change was not saved) with the reason `why` after
// it, as a sentence of its own ("… not saved.\n\nThe disk is full.");
// `text` alone when no reason is known.
QString not_saved_text(const QString& text, QString why);
// The same with what to do about a refusal of that kind after it.
QString not_saved_text(const QString& text, const QString& why, Refusal kind);
// The same with the reason of last_save_refusal() and what to do about it.
QString not_saved_text(const QString& text);

// ---- one account's settings -------------------------------------------------------

// The account whose settings `cfg` holds: its `_active_username` (the name of
// the account's own settings file), trimmed; "" for settings of no account.
QString account_of(const Record& cfg);
// That account as the seller knows it: server.ebay_user, else
// _active_username, trimmed; "" for none.
QString account_label(const Record& cfg);

// What became of a change to the settings.
enum class Written {
    Saved,         // the file holds it now
    Unchanged,     // it changed nothing: nothing was written, nobody was told
    Failed,        // the file could not be read or saved: nothing was written
    OtherAccount,  // the file holds another account's settings now: nothing was written
};
inline bool written_ok(Written w) { return w == Written::Saved || w == Written::Unchanged; }

// update() for a window that shows the settings of `account` (account_of
// what it read): when the live settings are another account's now (the
// account was switched in this or another running copy), fn is not called
// and nothing is written, so one seller's settings never land in another's.
// `live` gets the label of the account that is live then.
Written update_for(const QString& account, const std::function<void(Record&)>& fn, Pair pair = Pair::Compact,
                   QString* live = nullptr);

// Legacy config.json places of a pair, in the order tried (for tests). Each
// file there is read only when it passes the judgement of a place another
// user could have written (read_own_file): one that does not is skipped and
// the seller told (tell_finding, with older_settings_notice).
std::vector<QString> legacy_places(Pair pair);
// "The older settings file\n<path>\nis a file of another user, so Quorvex
// does not take it as your settings: …"
QString older_settings_notice(const QString& path, const Foreign& found);

// The folder of the program's own files (the executable's folder).
QString resource_root();

}  // namespace qv::settings
