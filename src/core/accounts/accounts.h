#pragma once
// Marketplace accounts on this computer: the sign-in state as the server
// reports it, the forced sign-in, the saved accounts (accounts_index.json) and
// each account's own copy of the settings (config_<name>.json).
//
// Everything here may run on a background thread; nothing touches a widget.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/local_file.h"
#include "base/record.h"
#include "settings/config.h"

namespace qv::logic {

// ---- names and files ---------------------------------------------------------

// Trimmed, every run of characters other than A-Z a-z 0-9 _ . - made one "_".
QString _sanitize_username(const QString& name);

QString _accounts_index_path();
// The saved accounts; anything but a JSON array reads as an empty list (the
// file stays: only a change sets it aside).
Record _load_accounts_index();
// Writes the list (indent 2, non-ASCII kept) through a temporary file, mode
// 0600; false (and a console line) when it could not be saved. `over` is
// what the caller's read found there (put_in_place); without it the file is
// looked at first, and one whose read could not be made is not written over.
bool _save_accounts_index(const Record& accounts, SetAside* over = nullptr);
// Adds the account at the front, or updates site, env and last_used of the
// entry with the same name (trimmed, any case). False when the index could not
// be saved; a blank name changes nothing. An index that cannot be read as one
// is kept aside by the save that replaces it, one whose read could not be
// made is left as it is (false), and `notices` gets what the seller is told
// about it.
bool _remember_account_in_index(const QString& username, const QString& site = {}, const QString& env = {},
                                std::optional<QDateTime> now = std::nullopt, QStringList* notices = nullptr);

// The object in the file, or an empty object.
Record _read_json_file(const QString& path);
// Writes through a temporary file beside the target and renames it over the
// target (utils::write_plain). Returns false (and leaves the target as it
// was) on failure; `notices` hears of a file kept aside or a link replaced.
bool _write_json_file(const QString& path, const Record& obj, QStringList* notices = nullptr);

// config_<name>.json in the settings folder.
QString account_config_path(const QString& name);

// The per-account file name of a user name: its sanitised form, unless that
// file already belongs to another account whose name sanitises the same way
// ("john doe" and "john_doe"), which gives the next free "<name>_2", "<name>_3"...
// An account that already owns a file (any letter case) keeps it.
QString account_file_name(const QString& username);

// The current account's label: server.ebay_user, else _active_username, else
// "Sign in to eBay...".
inline constexpr const char* SIGN_IN_LABEL = "Sign in to eBay...";
QString _current_username_label(const Record& cfg);
// server.ebay_user, else _active_username, else "".
QString current_account_name(const Record& cfg);

// ---- the per-account switch --------------------------------------------------

enum class SwitchOutcome {
    NoName,      // the name sanitises to nothing
    Unchanged,   // already live with this site: nothing written
    Switched,    // the account's settings are live now
    ParkFailed,  // the live settings could not be read or saved: config.json left as it was
    WriteFailed, // the new settings could not be made live: config.json left as it was
    OwnStuck,    // the account's own file could not be read this time: config.json left as it was
};
struct SwitchResult {
    SwitchOutcome outcome = SwitchOutcome::NoName;
    QString name;  // the per-account file name used
    // What the seller is told about settings files that could not be read
    // and were set aside on the way (the account's own, the live ones).
    QStringList notices;
    // ParkFailed, WriteFailed: why, in words for the seller ("the disk is
    // full"); empty when not known.
    QString why;
    settings::Refusal kind = settings::Refusal::None;  // what stood in the way, for what to do
};
// A settings file that cannot be read is never made live as empty settings
// nor written over unseen: the account's own file is set aside once the
// account went live (its settings taken out of it when it is only too large,
// as older versions left it), and live config.json that holds no settings
// is kept aside by the very save that replaces it; each is named in
// `notices`. A file whose read could not be made this time stops the switch.
SwitchResult _switch_config_for_username(const QString& username, const QString& site_hint = {});

// ---- Remove account ------------------------------------------------------------

// Drops the account from the index, deletes its own settings file and, when it
// is the active account, signs the live settings out. Returns what the seller
// is told about an index that could not be read (set aside).
QStringList remove_account(const QString& username);

// ---- the start window's server settings ---------------------------------------

Record _cfg_read();
struct ScConfig {
    std::string base_url;  // without trailing "/"
    int timeout = 60;      // whole seconds
};
ScConfig _sc_config();

// ---- sign-in state -----------------------------------------------------------

// registrationMarketplaceId (any case) -> site code, "" when unknown.
QString site_for_marketplace_id(const QString& id);

struct StatusResult {
    bool answered = false;
    bool connected = false;
    QString env;    // capitals
    QString site;   // capitals, "" when none
    QString extra;  // the account name shown beside "Logged in"
    bool adopted = false;  // the server's signed-in account became this computer's current one
    QStringList notices;   // files set aside when the account was taken over
    // A sign-in began (or was running) while the server was asked: the answer
    // is older than the sign-in's own, so nothing of it was saved.
    bool overtaken = false;
};
// Asks the server for the sign-in state; saves login_connected and ebay_env
// only when it answered and no sign-in began meanwhile. When the server
// reports a sign-in while no account is stored here, the server's account
// (whoami) is taken over as a sign-in would. Blocks for at most the
// connection's time-out per request.
StatusResult refresh_status();

// The sign-in state the settings hold, as the start window's status line shows it.
struct StoredSignin {
    bool connected = false;
    QString site;     // capitals, "" when none
    QString account;  // current_account_name
    bool operator==(const StoredSignin&) const = default;
};
StoredSignin stored_signin(const Record& cfg);
// What the status line shows after the settings were saved: `shown` stays
// where the stored sign-in state did not change since it was last followed
// (`followed`), so a save of other settings never brings back a state that
// an answer of the server has replaced since (a sign-in the settings could
// not be made to name). A change of the account or of the sign-in takes both
// from `stored`; a change of the site takes the site.
StoredSignin follow_stored_signin(const StoredSignin& shown, const StoredSignin& followed,
                                  const StoredSignin& stored);

struct SigninTimings {
    double flow_timeout_s = 180;  // the browser sign-in
    double status_poll_s = 8;     // the status poll after it
    double poll_pause_s = 0.3;
};
SigninTimings signin_timings();
void set_signin_timings(const SigninTimings& t);

struct SigninResult {
    bool connected = false;
    QString env;
    QString site;
    QString username;     // "" when none
    bool park_failed = false;
    QString park_failed_why;  // why, when known (SwitchResult::why)
    settings::Refusal park_failed_kind = settings::Refusal::None;
    // The sign-in holds on the server, but the live settings could not be
    // written to name it: what stood in the way (refused() false when written).
    settings::SaveRefusal signin_not_saved;
    bool own_stuck = false;  // the account's own settings file could not be read this time
    QStringList notices;     // files set aside on the way, for the seller
};
// The forced sign-in: the browser flow, the status poll, whoami, the account
// site (when whoami named no site or no seller), the per-account switch, the
// sign-in keys and the index. `started` runs
// (on this thread) once the connection record is built, with its environment.
// Throws when the sign-in could not start (no server, refused start).
SigninResult do_login_and_refresh(bool force_login, const QString& old_username,
                                  const std::function<void(const QString& env)>& started = {},
                                  const std::atomic<bool>* cancel = nullptr);

// Only one sign-in runs in this process at a time.
bool try_begin_signin();
void end_signin();
bool signin_running();
// How many sign-ins this process has begun so far.
std::uint64_t signins_begun();

}  // namespace qv::logic
