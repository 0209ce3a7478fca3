#include "accounts/accounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/json_file.h"
#include "server/server_client.h"
#include "settings/config.h"
#include "specifics/aspects_cache.h"

namespace qv::logic {

namespace {

QString server_text(const Record& obj, const char* key) { return trimmed_text_at(object_at(obj, "server"), key); }

// Who a settings object belongs to, as the server named the account.
QString owner_of(const Record& obj) { return server_text(obj, "ebay_user"); }

bool same_account(const QString& a, const QString& b) {
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

QString settings_dir() { return qv::utils::user_config_dir(); }

// The names of the per-account files in the settings folder.
QStringList account_file_names() {
    QStringList out;
    const QDir dir(settings_dir());
    for (const QString& f : dir.entryList({"config_*.json"}, QDir::Files)) {
        out << f.mid(7, f.size() - 7 - 5);
    }
    return out;
}

// The per-account file of this account when one exists: the live settings when
// they are its own, else a parked file that names it. Empty when none.
QString owned_file_name(const QString& username, const Record& live) {
    const QString active = trimmed_text_at(live, "_active_username");
    if (!active.isEmpty() && same_account(owner_of(live), username)) return active;
    const QString base = _sanitize_username(username);
    // The plain name first, so an account whose file predates the owner key keeps it.
    QStringList names = account_file_names();
    names.removeAll(base);
    names.prepend(base);
    for (const QString& n : names) {
        if (n == active) continue;  // the live settings belong to someone else
        const QString path = account_config_path(n);
        if (!QFile::exists(path)) continue;
        const QString owner = owner_of(_read_json_file(path));
        if (same_account(owner, username) && !owner.isEmpty()) return n;
    }
    return {};
}

std::mutex& timings_mutex() {
    static std::mutex m;
    return m;
}
SigninTimings& timings_store() {
    static SigninTimings t;
    return t;
}

std::atomic<bool>& signin_flag() {
    static std::atomic<bool> f{false};
    return f;
}

std::atomic<std::uint64_t>& signins_begun_count() {
    static std::atomic<std::uint64_t> n{0};
    return n;
}

const char* const kIndexKept = "The list of saved accounts could not be read (%1), so it starts anew.\n\n%2";
const char* const kIndexUnread = "The list of saved accounts could not be read (%1), so it was left as it is.";
const char* const kOwnKept =
    "The saved settings of the account '%1' could not be read (%2), so the account starts without them.\n\n%3";
const char* const kOwnTakenOut =
    "The saved settings of the account '%1' were in a file too large to be read every time: it still held the "
    "category data of an older version. The settings were taken out of it.\n\n%2";
const char* const kOwnStuck =
    "The saved settings of the account '%1' cannot be read (%2), so Quorvex did not switch to them. Your settings "
    "are unchanged.";
const char* const kStaysAt = "The file stays where it was:\n%1";
const char* const kFileReplaced = "The settings file %1 could not be read (%2), so it was not written over.\n\n%3";
const char* const kLinkReplaced = "The settings file %1 is now a file of its own.\n\n%2";

// What a write of a settings file of the folder did to what stood there, when
// the seller should hear it: a file kept aside, or a link replaced.
void tell_replaced(const SetAside& over, QStringList* notices) {
    if (!notices) return;
    const QString name = QFileInfo(over.path).fileName();
    if (!over.kept_as.isEmpty()) *notices << QString(kFileReplaced).arg(name, over.why, replaced_text(over));
    else if (!over.link_to.isEmpty()) *notices << QString(kLinkReplaced).arg(name, replaced_text(over));
}

// The index for a change: as read, or empty when the file there cannot be
// read as an index (`over` then holds why, for the save to keep it aside in
// the same step); nothing when the read could not be made this time (told
// in `notices`), so that a good index is not written over.
std::optional<Record> index_for_change(SetAside& over, QStringList* notices) {
    KeptRead r = read_json_kept(_accounts_index_path(), utils::kMaxSettingsBytes, JsonShape::List, "accounts");
    over = r.aside;
    if (!r.unread.isEmpty()) {
        if (notices) *notices << QString(kIndexUnread).arg(r.unread);
        return std::nullopt;
    }
    if (r.read()) return std::move(r.value);
    return Record::array();
}

// Saves a changed index, telling what became of the one that was there.
bool save_index_change(const Record& index, SetAside over, QStringList* notices) {
    const QString refused = over.why;
    if (!_save_accounts_index(index, &over)) return false;
    if (notices && !refused.isEmpty() && !over.kept_as.isEmpty())
        *notices << QString(kIndexKept).arg(refused, replaced_text(over));
    else if (refused.isEmpty())
        tell_replaced(over, notices);
    return true;
}

std::optional<Record> json_object(const api::HttpResponse& r) {
    if (!r.ok()) return std::nullopt;
    Record j = r.json();
    if (j.is_discarded()) return std::nullopt;
    if (j.is_null()) return Record::object();
    if (!j.is_object()) return std::nullopt;
    return j;
}

void pause_for(double seconds, const std::atomic<bool>* cancel) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (std::chrono::steady_clock::now() < until) {
        if (cancel && cancel->load()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

// ---- names and files ---------------------------------------------------------

QString _sanitize_username(const QString& name) {
    static const QRegularExpression other(R"([^A-Za-z0-9_.\-]+)");
    QString s = name.trimmed();
    if (s.isEmpty()) return {};
    s.replace(other, "_");
    return s;
}

QString _accounts_index_path() { return QDir(settings_dir()).filePath("accounts_index.json"); }

Record _load_accounts_index() {
    Record j = read_json_file(_accounts_index_path(), utils::kMaxSettingsBytes);
    if (!j.is_array()) return Record::array();
    return j;
}

bool _save_accounts_index(const Record& accounts, SetAside* over) {
    std::lock_guard lock(qv::utils::settings_mutex());
    qv::utils::ensure_user_config_dir();
    const std::string text = json_file_text(accounts.is_array() ? accounts : Record::array());
    SetAside found;
    if (!over) {
        // Not read by the caller: what is there is looked at first.
        const KeptRead r = read_json_kept(_accounts_index_path(), utils::kMaxSettingsBytes, JsonShape::List, "accounts");
        if (!r.unread.isEmpty()) return false;
        found = r.aside;
        over = &found;
    }
    if (const std::error_code ec = qv::utils::write_file_atomic(_accounts_index_path(), text, over)) {
        std::fprintf(stderr, "[accounts] could not save %s: %s\n", qPrintable(_accounts_index_path()),
                     ec.message().c_str());
        return false;
    }
    return true;
}

bool _remember_account_in_index(const QString& username, const QString& site, const QString& env,
                                std::optional<QDateTime> now, QStringList* notices) {
    const QString user = username.trimmed();
    if (user.isEmpty()) return true;
    std::lock_guard lock(qv::utils::settings_mutex());
    const Record cfg = qv::settings::load();
    QString s = site.trimmed();
    if (s.isEmpty()) s = trimmed_text_at(cfg, "site");
    if (s.isEmpty()) s = "NL";
    QString e = env.trimmed();
    if (e.isEmpty()) e = trimmed_text_at(cfg, "ebay_env");
    if (e.isEmpty()) e = "PROD";
    const std::string when = now.value_or(QDateTime::currentDateTime()).toString("yyyy-MM-dd HH:mm:ss").toStdString();

    SetAside over;
    std::optional<Record> read = index_for_change(over, notices);
    if (!read) return false;
    Record& index = *read;
    bool found = false;
    for (auto& entry : index) {
        if (!entry.is_object()) continue;
        if (same_account(trimmed_text_at(entry, "username"), user)) {
            entry["site"] = s.toUpper().toStdString();
            entry["env"] = e.toUpper().toStdString();
            entry["last_used"] = when;
            found = true;
            break;
        }
    }
    if (!found) {
        Record entry = Record::object();
        entry["username"] = user.toStdString();
        entry["site"] = s.toUpper().toStdString();
        entry["env"] = e.toUpper().toStdString();
        entry["last_used"] = when;
        index.insert(index.begin(), entry);
    }
    return save_index_change(index, over, notices);
}

Record _read_json_file(const QString& path) {
    Record j = read_json_file(path, utils::kMaxSettingsBytes);
    if (!j.is_object()) return Record::object();
    return j;
}

bool _write_json_file(const QString& path, const Record& obj, QStringList* notices) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    SetAside over;
    if (!qv::utils::write_plain(path, obj.is_object() ? obj : Record::object(), &over)) return false;
    tell_replaced(over, notices);
    return true;
}

QString account_config_path(const QString& name) {
    return QDir(settings_dir()).filePath(QString("config_%1.json").arg(name));
}

QString account_file_name(const QString& username) {
    const QString base = _sanitize_username(username);
    if (base.isEmpty()) return {};
    std::lock_guard lock(qv::utils::settings_mutex());
    const Record live = qv::settings::load();
    const QString owned = owned_file_name(username, live);
    if (!owned.isEmpty()) return owned;
    const QString active = trimmed_text_at(live, "_active_username");
    for (int i = 1;; ++i) {
        const QString cand = i == 1 ? base : base + '_' + QString::number(i);
        QString owner;
        bool taken = false;
        if (cand == active) {
            owner = owner_of(live);
            taken = true;
        } else if (QFile::exists(account_config_path(cand))) {
            owner = owner_of(_read_json_file(account_config_path(cand)));
            taken = true;
        }
        // A file without an owner name is an older file of this name; it is claimed.
        if (!taken || owner.isEmpty() || same_account(owner, username)) return cand;
    }
}

QString current_account_name(const Record& cfg) { return qv::settings::account_label(cfg); }

StoredSignin stored_signin(const Record& cfg) {
    const Record* connected = find(cfg, "login_connected");
    return {connected && connected->is_boolean() && connected->get<bool>(), first_text(cfg, {"site"}).toUpper(),
            current_account_name(cfg)};
}

StoredSignin follow_stored_signin(const StoredSignin& shown, const StoredSignin& followed,
                                  const StoredSignin& stored) {
    StoredSignin out = shown;
    if (stored.account != followed.account || stored.connected != followed.connected) {
        out.connected = stored.connected;
        out.account = stored.account;
    }
    if (stored.site != followed.site) out.site = stored.site;
    return out;
}

QString _current_username_label(const Record& cfg) {
    const QString u = current_account_name(cfg);
    return u.isEmpty() ? QString(SIGN_IN_LABEL) : u;
}

// ---- the per-account switch --------------------------------------------------

SwitchResult _switch_config_for_username(const QString& username, const QString& site_hint) {
    std::lock_guard lock(qv::utils::settings_mutex());
    SwitchResult res;
    res.name = account_file_name(username);
    if (res.name.isEmpty()) return res;

    // Settings that cannot be read for now are neither parked under an account
    // nor replaced: either would lose them. The settings of an older file too
    // large to be read every time are taken out of it and go on as the live
    // ones; any other file that is no settings at all (not JSON, a folder) is
    // kept aside by the switch's own save below, in the step that replaces it.
    qv::settings::Loaded loaded = qv::settings::load_checked();
    const auto unread = [&res, &loaded](const std::string& error) {
        res.why = QStringLiteral("the settings file could not be read (%1)").arg(QString::fromStdString(error));
        res.kind = qv::settings::unread_kind(loaded);
        res.outcome = SwitchOutcome::ParkFailed;
        return res;
    };
    if (loaded.state == qv::settings::LoadState::Unreadable && !loaded.refused) return unread(loaded.error);
    if (loaded.too_large) {
        const utils::StartupReport settled = utils::settle_settings_in_place(specifics::legacy_aspects_sink());
        if (!settled.unreadable.isEmpty()) return unread(settled.unreadable.toStdString());
        if (settled.taken_out) {
            res.notices << settled.notice();
            loaded = qv::settings::load_checked();
            if (!loaded.ok()) return unread(loaded.error);
        }
    }
    const Record& live = loaded.cfg;
    const QString active = trimmed_text_at(live, "_active_username");
    const QString carry_base = trimmed_text_at(live, "server_base_url");
    const Record live_server = object_at(live, "server");
    const QString carry_server_base = trimmed_text_at(live_server, "base_url");
    const Record* carry_timeout = find(live_server, "timeout_seconds");
    const QString hint = site_hint.trimmed();

    if (active == res.name && (hint.isEmpty() || trimmed_text_at(live, "site").compare(hint, Qt::CaseInsensitive) == 0)) {
        res.outcome = SwitchOutcome::Unchanged;
        return res;
    }
    if (!active.isEmpty() && !_write_json_file(account_config_path(active), live, &res.notices)) {
        res.why = qv::settings::last_save_failure();
        res.kind = qv::settings::last_save_refusal().kind;
        res.outcome = SwitchOutcome::ParkFailed;
        return res;
    }

    // The account's own settings: read, or, when they are no settings, kept
    // aside once the account went live (below), so that the next park does
    // not write over them and the seller hears that the account starts
    // without them. Settings that cannot be read for now stop the switch.
    const QString own = account_config_path(res.name);
    const QString shown = username.trimmed();
    utils::SettingsRead own_read = utils::read_settings_keeping(own, specifics::legacy_aspects_sink());
    const bool has_own = own_read.loaded.state == qv::settings::LoadState::Ok;
    if (!own_read.loaded.ok() && !own_read.to_keep()) {
        res.notices << QString(kOwnStuck).arg(shown, QString::fromStdString(own_read.loaded.error));
        res.outcome = SwitchOutcome::OwnStuck;
        return res;
    }
    Record obj;
    if (!active.isEmpty()) {
        obj = has_own ? std::move(own_read.loaded.cfg) : Record::object();
    } else if (!has_own) {
        obj = live;  // a first sign-in keeps everything set up before it
    } else {
        // The live settings belong to no account while this account has its own
        // saved ones: its own go live, and the others are kept aside, not lost.
        const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
        QString aside = QDir(settings_dir()).filePath(QString("unassigned_config_%1.json").arg(stamp));
        for (int n = 2; QFileInfo::exists(aside); ++n) {
            aside = QDir(settings_dir()).filePath(QString("unassigned_config_%1-%2.json").arg(stamp, QString::number(n)));
        }
        if (!_write_json_file(aside, live, &res.notices)) {
            res.why = qv::settings::last_save_failure();
        res.kind = qv::settings::last_save_refusal().kind;
            res.outcome = SwitchOutcome::ParkFailed;
            return res;
        }
        obj = std::move(own_read.loaded.cfg);
    }
    if (!obj.is_object()) obj = Record::object();
    if (!obj.contains("server") || !obj["server"].is_object()) obj["server"] = Record::object();
    if (!hint.isEmpty()) obj["site"] = hint.toUpper().toStdString();
    if (trimmed_text_at(obj, "server_base_url").isEmpty() && !carry_base.isEmpty()) {
        obj["server_base_url"] = carry_base.toStdString();
    }
    // The server address belongs to this computer, not to an account: without
    // it the next request would silently go to the default server.
    if (trimmed_text_at(obj["server"], "base_url").isEmpty() && !carry_server_base.isEmpty()) {
        obj["server"]["base_url"] = carry_server_base.toStdString();
    }
    const Record* t = find(obj["server"], "timeout_seconds");
    const bool t_missing = !t || t->is_null() || (t->is_number() && t->get<double>() == 0);
    if (t_missing && carry_timeout && !carry_timeout->is_null()) obj["server"]["timeout_seconds"] = *carry_timeout;
    obj["_active_username"] = res.name.toStdString();

    // Through the store's own save: a config.json that cannot be read is kept
    // aside in the step that writes the new one, rather than written over.
    SetAside live_over;
    res.outcome = qv::settings::save(obj, &live_over) ? SwitchOutcome::Switched : SwitchOutcome::WriteFailed;
    if (res.outcome != SwitchOutcome::Switched) {
        res.why = qv::settings::last_save_failure();
        res.kind = qv::settings::last_save_refusal().kind;
        return res;
    }
    if (!live_over.kept_as.isEmpty() || !live_over.link_to.isEmpty()) {
        utils::StartupReport told;
        told.kept_as = live_over.kept_as;
        told.why = live_over.why;
        told.link_to = live_over.link_to;
        res.notices << told.notice();
    }
    // The account went live: now its own file that holds no settings moves
    // out of the way of the next park.
    if (own_read.to_keep()) {
        SetAside& aside = own_read.aside;
        aside.kept_as = set_file_aside(own, aside.why, "accounts");
        const QString what = aside.kept_as.isEmpty() ? QString(kStaysAt).arg(QDir::toNativeSeparators(own))
                                                     : replaced_text(aside);
        res.notices << (own_read.taken_out ? QString(kOwnTakenOut).arg(shown, what)
                                           : QString(kOwnKept).arg(shown, aside.why, what));
    }
    return res;
}

// ---- Remove account ------------------------------------------------------------

QStringList remove_account(const QString& username) {
    QStringList notices;
    const QString user = username.trimmed();
    if (user.isEmpty()) return notices;
    std::lock_guard lock(qv::utils::settings_mutex());

    SetAside over;
    if (const std::optional<Record> index = index_for_change(over, &notices)) {
        Record kept = Record::array();
        for (const auto& entry : *index) {
            if (!entry.is_object()) continue;
            const QString n = trimmed_text_at(entry, "username");
            if (n.isEmpty() || same_account(n, user)) continue;
            kept.push_back(entry);
        }
        save_index_change(kept, over, &notices);
    }

    const Record live = qv::settings::load();
    QString name = owned_file_name(user, live);
    if (name.isEmpty()) {
        // An older file of the plain name that names no account is this one's.
        const QString base = _sanitize_username(user);
        if (!base.isEmpty() && base != trimmed_text_at(live, "_active_username") &&
            owner_of(_read_json_file(account_config_path(base))).isEmpty()) {
            name = base;
        }
    }
    if (name.isEmpty()) return notices;
    QFile::remove(account_config_path(name));
    if (trimmed_text_at(live, "_active_username") == name) {
        qv::settings::update([](Record& cfg) {
            cfg.erase("_active_username");
            if (cfg.contains("server") && cfg["server"].is_object()) cfg["server"].erase("ebay_user");
            cfg["login_connected"] = false;
        });
    }
    return notices;
}

// ---- the start window's server settings ---------------------------------------

Record _cfg_read() {
    Record cfg = qv::utils::load_config();
    if (!cfg.contains("server") || !cfg["server"].is_object()) cfg["server"] = Record::object();
    return cfg;
}

ScConfig _sc_config() {
    const Record cfg = _cfg_read();
    ScConfig sc;
    QString base = trimmed_text_at(cfg, "base_url");
    if (base.isEmpty()) base = server_text(cfg, "base_url");
    if (base.isEmpty()) base = server_text(qv::utils::DEFAULTS(), "base_url");
    if (base.isEmpty()) base = trimmed_text_at(cfg, "server_base_url");
    if (base.isEmpty()) base = QString::fromUtf8(qv::utils::PRODUCTION_SERVER_BASE);
    while (base.endsWith('/')) base.chop(1);
    sc.base_url = base.toStdString();

    auto whole = [](const Record* v) -> std::optional<int> {
        if (!v) return std::nullopt;
        const auto n = to_number(*v);
        if (!n || *n < 1) return std::nullopt;
        return whole_int(*n);
    };
    const Record server = object_at(cfg, "server");
    if (auto t = whole(find(server, "timeout_seconds"))) sc.timeout = *t;
    else if (auto t2 = whole(find(cfg, "TAVR_TIMEOUT"))) sc.timeout = *t2;
    return sc;
}

// ---- sign-in state -----------------------------------------------------------

QString site_for_marketplace_id(const QString& id) {
    static const QHash<QString, QString> table = {
        {"EBAY_US", "US"}, {"EBAY_CA", "CA"}, {"EBAY_GB", "UK"}, {"EBAY_DE", "DE"}, {"EBAY_FR", "FR"},
        {"EBAY_IT", "IT"}, {"EBAY_ES", "ES"}, {"EBAY_NL", "NL"}, {"EBAY_PL", "PL"}, {"EBAY_AU", "AU"},
        {"EBAY_AT", "AT"}, {"EBAY_BE", "BE"}, {"EBAY_CH", "CH"}, {"EBAY_IE", "IE"},
    };
    return table.value(id.trimmed().toUpper());
}

namespace {

// Who is signed in on the server and on which site: whoami, then the account
// site when whoami left the site or the name open. Each request may fail alone.
void read_signed_in_account(const api::ServerConfig& rec, QString& user, QString& site, QString& env) {
    try {
        const auto r = api::window_get(rec, "/account/whoami", {}, rec.timeout);
        if (auto who = json_object(r)) {
            user = first_text(*who, {"username", "userId", "user", "ebay_user"});
            const QString e = trimmed_text_at(*who, "env");
            if (!e.isEmpty()) env = e.toUpper();
            site = trimmed_text_at(*who, "site_code").toUpper();
            if (site.isEmpty()) site = site_for_marketplace_id(trimmed_text_at(*who, "registrationMarketplaceId"));
        }
    } catch (const std::exception&) {
    }
    // A whoami that names the marketplace but not the seller would leave the
    // account switcher offering a sign-in beside "Logged in": the account site
    // also names the seller.
    if (site.isEmpty() || user.isEmpty()) {
        try {
            const Record s = api::detect_account_site(rec);
            if (site.isEmpty()) site = first_text(s, {"site_code", "site_label"}).toUpper();
            if (user.isEmpty()) user = first_text(s, {"username"});
        } catch (const std::exception&) {
        }
    }
}

// Makes the signed-in account the live one: its own settings, the sign-in keys
// and its entry in the index. False (nothing handed over) when the settings of
// the account that was live could not be saved first.
bool take_over_account(const QString& user, const QString& site, const std::string& env, bool signed_in,
                       SigninResult& res) {
    QString active_name;
    if (!user.isEmpty()) {
        const SwitchResult sw = _switch_config_for_username(user, site);
        res.notices << sw.notices;
        if (sw.outcome == SwitchOutcome::ParkFailed || sw.outcome == SwitchOutcome::WriteFailed ||
            sw.outcome == SwitchOutcome::OwnStuck) {
            // The live settings stay those of the previous account; naming the new
            // account in them would hand them over to it.
            const Record cfg = qv::settings::load();
            res.park_failed = sw.outcome != SwitchOutcome::OwnStuck;
            res.park_failed_why = sw.why;
            res.park_failed_kind = sw.kind;
            res.own_stuck = sw.outcome == SwitchOutcome::OwnStuck;
            res.connected = is_truthy(find(cfg, "login_connected"));
            res.env = trimmed_text_at(cfg, "ebay_env").toUpper();
            res.site = trimmed_text_at(cfg, "site").toUpper();
            res.username = current_account_name(cfg);
            return false;
        }
        active_name = sw.name;
    }
    Record after;
    const bool written = qv::settings::update([&](Record& cfg) {
        cfg["login_connected"] = signed_in;
        cfg["ebay_env"] = env;
        if (!site.isEmpty()) cfg["site"] = site.toStdString();
        if (!user.isEmpty()) {
            if (!cfg.contains("server") || !cfg["server"].is_object()) cfg["server"] = Record::object();
            cfg["server"]["ebay_user"] = user.toStdString();
            cfg["_active_username"] = active_name.toStdString();
        }
        after = cfg;
    });
    if (!written) {
        res.signin_not_saved = qv::settings::last_save_refusal();
        // Refused with no reason known is still refused.
        if (!res.signin_not_saved.refused()) res.signin_not_saved.kind = qv::settings::Refusal::Other;
    }
    // A failed index write says so on the console; the sign-in itself holds.
    if (!user.isEmpty())
        (void)_remember_account_in_index(user, site, QString::fromStdString(env), std::nullopt, &res.notices);
    res.connected = signed_in;
    res.env = QString::fromStdString(env);
    res.site = trimmed_text_at(after, "site");
    res.username = user;
    return true;
}

}  // namespace

StatusResult refresh_status() {
    StatusResult res;
    // A sign-in that begins while the server is asked answers for itself, later:
    // this answer then tells of the state before it and must not be saved over
    // what the sign-in writes.
    const std::uint64_t begun = signins_begun();
    const bool running_at_start = signin_running();
    const auto overtaken = [begun, running_at_start] {
        return running_at_start || signin_running() || signins_begun() != begun;
    };
    const Record cfg = qv::settings::load();
    const Record* lc = find(cfg, "login_connected");
    const bool fallback = lc && lc->is_boolean() ? lc->get<bool>() : is_truthy(lc);
    res.site = trimmed_text_at(cfg, "site").toUpper();
    res.extra = current_account_name(cfg);
    QString env = trimmed_text_at(cfg, "ebay_env");
    std::optional<api::ServerConfig> rec;
    try {
        rec = api::ServerConfig::from_config();
        if (env.isEmpty()) env = QString::fromStdString(rec->env);
        if (env.isEmpty()) env = "PROD";
        const Record st = api::oauth_refresh_status(*rec);
        res.answered = true;
        res.connected = is_truthy(find(st, "authenticated")) || is_truthy(find(st, "connected"));
        const QString e = trimmed_text_at(st, "env");
        if (!e.isEmpty()) env = e;
    } catch (const std::exception&) {
        res.answered = false;
    }
    if (env.isEmpty()) env = "PROD";
    res.env = env.toUpper();
    if (!res.answered) {
        res.connected = fallback;
        res.overtaken = overtaken();
        return res;
    }
    const bool connected = res.connected;
    const std::string env_s = res.env.toStdString();
    // Looked at under the settings lock: a sign-in's writes come either before
    // this look (it began: nothing is written) or after this write.
    qv::settings::update([&](Record& c) {
        if ((res.overtaken = overtaken())) return;
        c["login_connected"] = connected;
        c["ebay_env"] = env_s;
    });
    if (!res.overtaken) res.overtaken = overtaken();
    if (res.overtaken) return res;

    // Signed in on the server, but no account on this computer (the program
    // closed before a sign-in was written down, or the settings were replaced):
    // take the server's account as a sign-in would, so the account switcher
    // names the account the status line says is logged in.
    if (connected && res.extra.isEmpty() && rec) {
        QString user;
        QString site;
        QString who_env = res.env;
        read_signed_in_account(*rec, user, site, who_env);
        res.overtaken = overtaken();
        SigninResult taken;
        const bool took = !user.isEmpty() && !res.overtaken &&
                          take_over_account(user, site, who_env.toStdString(), true, taken);
        res.notices = taken.notices;
        if (took) {
            res.env = taken.env.toUpper();
            res.site = taken.site.toUpper();
            res.extra = user;
            res.adopted = true;
        }
    }
    return res;
}

SigninTimings signin_timings() {
    std::lock_guard lock(timings_mutex());
    return timings_store();
}

void set_signin_timings(const SigninTimings& t) {
    std::lock_guard lock(timings_mutex());
    timings_store() = t;
}

SigninResult do_login_and_refresh(bool force_login, const QString& old_username,
                                  const std::function<void(const QString& env)>& started,
                                  const std::atomic<bool>* cancel) {
    const SigninTimings timing = signin_timings();
    const api::ServerConfig rec = api::ServerConfig::from_config();
    const QString rec_env = QString::fromStdString(rec.env).trimmed().toUpper();
    if (started) started(rec_env.isEmpty() ? QString("PROD") : rec_env);

    // The flow's own verdict is not trusted: the server's state is read below either way.
    const Record flow = api::oauth_login_flow(rec, rec.env, timing.flow_timeout_s, force_login,
                                              old_username.trimmed().toStdString(), cancel);
    const QString fallback_user = first_text(flow, {"username", "user", "ebay_user", "account", "profile"});
    QString env = first_text(flow, {"env", "environment"});
    if (env.isEmpty()) env = rec_env;
    if (env.isEmpty()) env = "PROD";
    env = env.toUpper();

    bool connected = false;
    const auto poll_start = std::chrono::steady_clock::now();
    while (!(cancel && cancel->load())) {
        try {
            const auto r = api::window_get(rec, "/oauth/status", {}, rec.timeout);
            if (auto st = json_object(r)) {
                const QString e = trimmed_text_at(*st, "env");
                if (!e.isEmpty()) env = e.toUpper();
                connected = is_truthy(find(*st, "authenticated")) || is_truthy(find(*st, "connected")) ||
                            trimmed_text_at(*st, "status").compare("OK", Qt::CaseInsensitive) == 0;
            }
        } catch (const std::exception&) {
        }
        if (connected) break;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - poll_start).count() >=
            timing.status_poll_s) {
            break;
        }
        pause_for(timing.poll_pause_s, cancel);
    }

    QString user;
    QString site;
    read_signed_in_account(rec, user, site, env);
    if (user.isEmpty()) user = fallback_user;

    const bool signed_in = !user.isEmpty() || !site.isEmpty() || connected;
    const std::string env_s = env.isEmpty() ? (rec_env.isEmpty() ? std::string("PROD") : rec_env.toStdString())
                                            : env.toStdString();
    SigninResult res;
    take_over_account(user, site, env_s, signed_in, res);
    return res;
}

bool try_begin_signin() {
    bool expected = false;
    if (!signin_flag().compare_exchange_strong(expected, true)) return false;
    signins_begun_count().fetch_add(1);
    return true;
}

void end_signin() { signin_flag().store(false); }

bool signin_running() { return signin_flag().load(); }

std::uint64_t signins_begun() { return signins_begun_count().load(); }

}  // namespace qv::logic
