/*
 * Works out which server the program talks to, identifies this computer to it, and wraps the
 * server's endpoints for sign-in, categories, store data, picture uploads and drafts. Settings and
 * environment variables are merged into a ServerConfig, whose address and time-out the endpoint
 * functions use. Requests get the bearer token of client_token added just before they leave, and
 * the endpoint wrappers turn a failing status into an exception. State shared between threads is
 * the settings file, guarded by settings_mutex, the token caches, guarded by token_mutex, and the
 * atomic probe port. For a sign-in, the start address is fetched and opened first, and then the
 * server is polled until it reports a user.
 */
#include "server/server_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "base/local_file.h"
#include "base/site_code.h"
#include "base/async.h"
#include "server/http_pool.h"
#include "settings/config.h"

namespace qv::api {

namespace {

// A text made of slashes alone comes out empty, so callers that test for an empty base treat it as
// not set.
std::string rstrip_slashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// An unset variable and one holding only blanks both come back empty, so callers need a single
// test to move on to the next source.
std::string env_text(const char* name) {
    return qEnvironmentVariable(name).trimmed().toStdString();
}

// Trims as well as raising the case, so " dev " from a variable or an answer compares equal to
// "DEV".
std::string upper(const std::string& s) { return QString::fromStdString(s).trimmed().toUpper().toStdString(); }

// The first source that gives a text wins: the environment variable, then the address in the
// built-in defaults, then the production constant. The seller's stored settings play no part here,
// so the result can serve as the last resort when those name no server.
std::string compute_default_base() {
    std::string v = rstrip_slashes(env_text("TAVR_DEFAULT_SERVER"));
    if (!v.empty()) return v;
    Record d = utils::DEFAULTS();
    std::string from_defaults = to_std_text(object_at(d, "server").value("base_url", Record()));
    if (!from_defaults.empty()) return rstrip_slashes(from_defaults);
    return rstrip_slashes(utils::PRODUCTION_SERVER_BASE);
}

// Read once when the client is loaded, before main() reads the .env file.
const std::string kDefaultServerBase = compute_default_base();

// Atomic because the port can be set on one thread while another is building its list of addresses
// to probe.
std::atomic<int> g_probe_port{kLocalProbePort};

std::vector<std::string> local_bases() {
    const std::string port = std::to_string(g_probe_port.load());
    return {"http://127.0.0.1:" + port, "http://localhost:" + port};
}

// GET /healthz on each candidate; the first dev/test server that answers wins.
std::string probe_local(const std::vector<std::string>& candidates, long timeout_ms) {
    // One client serves all candidates in turn. A refused connection or a time-out throws and is
    // swallowed below, so a dead candidate costs at most its own wait and the next one is still
    // asked.
    HttpClient http;
    for (const auto& base : candidates) {
        try {
            HttpResponse r = http.send(HttpRequest::get(_join(base, "/healthz"), {}, timeout_ms));
            if (!r.ok()) continue;
            Record j = r.json();
            if (!j.is_object()) continue;
            std::string env = upper(to_std_text(j.value("env", Record())));
            // An answer alone is not enough: another program, or a server that reports itself as
            // PROD, may hold the port. Only a server that names itself DEV or TEST may take the
            // place of the configured address.
            if (env == "DEV" || env == "TEST") return base;
        } catch (const std::exception&) {
        }
    }
    return {};
}

bool dev_probe_wanted() {
    std::string e = upper(env_text("TAVR_ENV"));
    return e == "DEV" || e == "TEST";
}

// The merged settings for a read-modify-write; nothing when the file exists
// but cannot be read, since saving defaults over it would lose the seller's.
std::optional<Record> load_merged_for_change(const QString& path) {
    // An empty path stands for the program's own settings file, which has its own load and save
    // functions; any other path is read and overlaid by hand. save_merged_at and stored_at make
    // the same distinction.
    if (path.isEmpty()) {
        utils::Loaded l = utils::load_config_checked();
        if (!l.ok()) return std::nullopt;
        return std::move(l.cfg);
    }
    int state = 0;
    Record stored = utils::read_stored(path, &state);
    // From state 2 on the file counts as unreadable, and the caller must not save. Lower states
    // let the defaults fill whatever the stored record lacks.
    if (state >= 2) return std::nullopt;
    return utils::overlay(utils::DEFAULTS(), stored);
}

// Call it with settings_mutex held, in the same locked stretch as the load, or a change written in
// between is lost. A failed write to an explicit path throws, and the callers here log it and
// carry on.
void save_merged_at(const QString& path, const Record& cfg) {
    if (path.isEmpty()) {
        utils::save_config(cfg);
        return;
    }
    if (!utils::write_plain(path, utils::overlay(utils::DEFAULTS(), cfg))) {
        throw std::runtime_error("Could not write " + path.toStdString());
    }
}

Record stored_at(const QString& path) {
    return utils::read_stored(path.isEmpty() ? utils::config_path() : path);
}

// Accepts a number or a text holding one, since settings and headers may carry either. "60" is
// read directly; "6e1" fails as a whole number, is read as the double 60.0 and goes through
// whole_part. Other kinds of value, and texts such as "soon", give nothing.
std::optional<long> whole_number(const Record& v) {
    static_assert(sizeof(long) == sizeof(long long));
    if (v.is_number()) return whole_part(v);
    if (v.is_string()) {
        bool ok = false;
        long n = QString::fromStdString(v.get<std::string>()).trimmed().toLong(&ok);
        if (ok) return n;
        double d = QString::fromStdString(v.get<std::string>()).trimmed().toDouble(&ok);
        if (ok) return whole_part(d);
    }
    return std::nullopt;
}

// Prefers the server's own message over the raw body: status 404 with {"detail": "no such site"}
// becomes "HTTP 404: no such site". Without such a field, the first 500 bytes of the body stand
// in, which keeps a long error page out of the message. An empty body leaves the status alone.
std::string describe_error(const HttpResponse& r) {
    std::string snippet = r.body.substr(0, 500);
    Record j = r.json();
    if (j.is_object()) {
        QString d = first_text(j, {"detail", "error", "message"});
        if (!d.isEmpty()) snippet = d.toStdString();
    }
    std::string out = "HTTP " + std::to_string(r.status);
    if (!snippet.empty()) out += ": " + snippet;
    return out;
}

// For endpoints whose answer is the result itself: a body that cannot be parsed is an error here,
// while an array or any other JSON value passes through unchanged.
Record json_or_throw(const HttpResponse& r) {
    Record j = r.json();
    if (j.is_discarded()) throw std::runtime_error("The server's answer is not JSON (" + r.url + ")");
    return j;
}

// The lenient counterpart of json_or_throw: an unreadable body, or JSON of another kind, becomes
// an empty object, so callers can look up keys without checking the type first.
Record object_or_empty(const HttpResponse& r) {
    Record j = r.json();
    return j.is_object() ? j : Record::object();
}

// A static inside a function is built on first use, and that is thread-safe, so the mutex exists
// even if a token is asked for while other globals are still being set up.
std::mutex& token_mutex() {
    static std::mutex m;
    return m;
}

// Holds the replacement set by set_browser_opener. No lock guards it, so it has to be set before
// other threads may open pages.
std::function<bool(const std::string&)>& browser_opener() {
    static std::function<bool(const std::string&)> f;
    return f;
}

}  // namespace

std::string DEFAULT_SERVER_BASE() { return kDefaultServerBase; }

std::string _join(const std::string& base, const std::string& path) {
    std::string b = rstrip_slashes(base);
    size_t i = 0;
    while (i < path.size() && path[i] == '/') ++i;
    return b + "/" + path.substr(i);
}

// Searches the whole address for the service names rather than parsing out the host, and lowers
// the case first so that spelling does not matter.
bool is_tunnel_url(const std::string& url) {
    static const char* kTunnels[] = {"ngrok", "trycloudflare", "loca.lt", "localtunnel", "serveo",
                                     "localhost.run", "pagekite"};
    QString l = QString::fromStdString(url).toLower();
    for (const char* t : kTunnels) {
        if (l.contains(QLatin1String(t))) return true;
    }
    return false;
}

namespace {

// Whether the stored settings lack a key the defaults give them.
bool lacks_defaults(const Record& stored) {
    // The two server keys are looked at one by one because a stored "server" object can be present
    // and still lack one of them. For everything else only the top-level keys are compared, so a
    // gap deeper inside another section does not count.
    const Record stored_server = object_at(stored, "server");
    if (!stored_server.contains("base_url") || !stored_server.contains("timeout_seconds")) return true;
    const Record defaults = utils::DEFAULTS();
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        if (!stored.contains(it.key())) return true;
    }
    return false;
}

}  // namespace

void ensure_default_config(const QString& path) {
    try {
        // Settings that have them all are only read, never held for writing:
        // this runs before requests on worker threads too.
        if (!lacks_defaults(stored_at(path))) return;
        // The check above ran without the lock, so another thread may have written since.
        // Everything is read again under the lock, and the decision to save rests on this second
        // reading.
        std::lock_guard lock(utils::settings_mutex());
        Record stored = stored_at(path);
        // Two views are needed: the stored record shows what the file itself lacks, while the
        // merged one, in which the defaults have filled the gaps, is what gets written.
        std::optional<Record> loaded = load_merged_for_change(path);
        if (!loaded) return;
        Record& cfg = *loaded;
        if (!cfg["server"].is_object()) cfg["server"] = Record::object();
        Record& server = cfg["server"];
        if (to_std_text(server.value("base_url", Record())).empty()) server["base_url"] = kDefaultServerBase;
        if (!server.contains("timeout_seconds")) server["timeout_seconds"] = 60;
        // When another thread filled the gaps while this one waited for the lock, nothing is
        // lacking any more and the file is left untouched.
        if (lacks_defaults(stored)) save_merged_at(path, cfg);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[server] could not store the server defaults: %s\n", e.what());
    }
}

// Builds the record from settings already in memory and writes nothing. The address comes from the
// first source that is not empty: the two environment variables, a local server when probing is
// wanted, the "server" section, the older-style top-level key, then the default. Probing sends
// requests, so the call can block in a DEV or TEST environment.
ServerConfig ServerConfig::from_settings(const Record& stored) {
    const Record cfg = utils::overlay(utils::DEFAULTS(), stored);
    ServerConfig rec;
    rec.env = upper(to_std_text(cfg.value("ebay_env", Record())));
    if (rec.env.empty()) rec.env = "PROD";

    std::string base = rstrip_slashes(env_text("TAVR_SERVER_URL"));
    if (base.empty()) base = rstrip_slashes(env_text("TAVR_SERVER"));
    // Probing is limited to runs that declare themselves DEV or TEST, so a normal start does not
    // wait on local ports. Each of the three candidates gets a time-out of 350 ms.
    if (base.empty() && dev_probe_wanted()) {
        std::vector<std::string> bases = local_bases();
        bases.push_back("http://127.0.0.1:8000");
        base = probe_local(bases, 350);
    }
    Record server = object_at(cfg, "server");
    if (base.empty()) base = rstrip_slashes(to_std_text(server.value("base_url", Record())));
    if (base.empty()) base = rstrip_slashes(to_std_text(cfg.value("server_base_url", Record())));
    if (base.empty()) base = kDefaultServerBase;
    // This comes after all sources have been tried, so a tunnel address is replaced under PROD
    // even when it came from an environment variable. Under any other environment it stands.
    if (is_tunnel_url(base) && rec.env == "PROD") base = rstrip_slashes(utils::PRODUCTION_SERVER_BASE);
    rec.base_url = base;

    // A time-out of zero, below zero or beyond any sensible wait would make
    // every request fail at once or never: those count as 60 seconds.
    auto usable_seconds = [](std::optional<long> t) {
        // The upper bound keeps the time-out within an int once turned into milliseconds:
        // 2147483647 / 1000 allows up to 2147483 seconds. So 45 stays 45, while 0, -5, 3000000 and
        // a missing value all become 60.
        return (t && *t > 0 && *t <= std::numeric_limits<int>::max() / 1000) ? static_cast<int>(*t) : 60;
    };
    rec.timeout = usable_seconds(whole_number(server.value("timeout_seconds", Record())));
    bool ok = false;
    const long env_timeout = qEnvironmentVariable("TAVR_TIMEOUT").trimmed().toLong(&ok);
    // The variable overrides the settings only when it holds a whole number. "abc" leaves the
    // stored time-out in place, whereas "0" is a number, though not a usable one, and gives 60.
    if (ok) rec.timeout = usable_seconds(env_timeout);
    return rec;
}

ServerConfig ServerConfig::from_config(const QString& path) {
    // One read of the file when it holds the defaults already (the usual case).
    Record stored = stored_at(path);
    // Filling in the defaults may fail, for instance on a read-only folder, and only logs that.
    // The second read therefore takes whatever is there, and from_settings overlays the defaults
    // again.
    if (lacks_defaults(stored)) {
        ensure_default_config(path);
        stored = stored_at(path);
    }
    ServerConfig rec = from_settings(stored);
    const Record server = object_at(utils::overlay(utils::DEFAULTS(), stored), "server");
    if (!server.contains("base_url") || !server.contains("timeout_seconds")) {
        try {
            std::lock_guard lock(utils::settings_mutex());
            if (std::optional<Record> again = load_merged_for_change(path)) {
                if (!(*again)["server"].is_object()) (*again)["server"] = Record::object();
                // Each key is tested again under the lock, so a value another thread stored in the
                // meantime is kept rather than overwritten with the one worked out above.
                if (!(*again)["server"].contains("base_url")) (*again)["server"]["base_url"] = rec.base_url;
                if (!(*again)["server"].contains("timeout_seconds")) (*again)["server"]["timeout_seconds"] = rec.timeout;
                save_merged_at(path, *again);
            }
        } catch (const std::exception& e) {
            // The record is still good for this request; the next one tries again.
            std::fprintf(stderr, "[server] could not store the server settings: %s\n", e.what());
        }
    }
    return rec;
}

// Zero or a negative port restores the built-in one, which gives a caller that changed the port a
// way back.
void _set_local_probe_port(int port) { g_probe_port.store(port > 0 ? port : kLocalProbePort); }

// Differs from from_settings in three ways: it reads one environment variable, probes the local
// server whatever TAVR_ENV says, and does not replace tunnel addresses. cfg may be null, in which
// case the default follows the probe directly.
std::string resolve_base_url(const Record* cfg) {
    std::string base = rstrip_slashes(env_text("TAVR_SERVER_URL"));
    if (!base.empty()) return base;
    base = probe_local(local_bases(), 400);
    if (!base.empty()) return base;
    if (cfg) {
        base = rstrip_slashes(to_std_text(object_at(*cfg, "server").value("base_url", Record())));
        if (!base.empty()) return base;
    }
    return kDefaultServerBase;
}

namespace {
// The token is 64 hex digits; a file larger than this holds no token of ours.
constexpr qint64 kMaxTokenFileBytes = 4096;
}  // namespace

// Returns the identity this computer signs in under, creating it on first use. The lock is held
// throughout, so threads that ask at the same time cannot create two tokens. A new token is read
// back from the file before use, because another running copy may have stored one first and both
// must end up with the same.
std::string client_token() {
    std::lock_guard<std::mutex> lock(token_mutex());
    // Keyed by path, so a changed settings folder gets its own token. Once a token is in here, the
    // file is not read again during this run.
    static std::map<QString, std::string> cache;
    // Used while the file cannot be read for now, so that requests of this
    // run go on under one token; never written.
    static std::map<QString, std::string> for_now;
    const QString dir = utils::ensure_user_config_dir();
    const QString path = dir + "/client_token";
    if (auto it = cache.find(path); it != cache.end()) return it->second;

    // Read under the lock every request takes: a FIFO in its place must not
    // block them all, nor a link to a device fill memory.
    std::error_code read_error;
    auto read_token = [&]() -> std::string {
        QByteArray bytes;
        read_error = read_regular_file(path, kMaxTokenFileBytes, bytes);
        if (read_error) return {};
        QByteArray t = bytes.trimmed();
        // 32 random bytes written as hex make 64 characters. Anything of another length, or with a
        // character that is no hex digit, counts as no token; upper-case digits are lowered so the
        // same token always reads the same.
        if (t.size() != 64) return {};
        for (char c : t) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        }
        return t.toLower().toStdString();
    };
    auto fresh_token = [] {
        quint32 words[8];
        // The token is all that identifies this computer to the server, so it must not be
        // guessable: system() draws from the operating system's random source. Eight words of 4
        // bytes give 32 bytes, hence 64 hex digits.
        QRandomGenerator::system()->fillRange(words, 8);
        return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex().toStdString();
    };
    std::string token = read_token();
    if (token.empty() && read_error && read_error != std::errc::no_such_file_or_directory && !file_refused(read_error)) {
        // The file could not be read this time (no file descriptors left, no
        // permission): it may hold the token this computer signed in with, so
        // it is neither set aside nor written over, and read again next time.
        std::fprintf(stderr, "[server] %s could not be read (%s); it stays as it is\n", qPrintable(path),
                     read_error.message().c_str());
        std::string& stand_in = for_now[path];
        // Made once per path, so requests keep one identity while the file stays unreadable. It is
        // not put in the cache, so each call tries the file again and switches to the stored token
        // as soon as that can be read.
        if (stand_in.empty()) stand_in = fresh_token();
        return stand_in;
    }
    if (token.empty()) {
        const std::string fresh = fresh_token();
        const std::string target = QFile::encodeName(path).toStdString();
        // Both tests are needed: opening a link whose target is gone also reports "no such file",
        // yet the name is taken and link() would fail on it. That case belongs in the other
        // branch.
        if (read_error == std::errc::no_such_file_or_directory && !anything_at(path)) {
            // link() fails when another copy of the program made the token
            // first; then that one counts.
            const std::string tmp = target + ".tmp." + std::to_string(::getpid());
            // Mode 0600 keeps the token readable by its owner alone from the moment the file
            // exists. The process id in the name keeps two running copies apart, and O_TRUNC
            // clears a leftover from an earlier process with the same id.
            int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0) {
                // The content must be complete and on disk before link() gives it the final name,
                // so no reader finds half a token there. After a short write or a failed sync the
                // link is skipped.
                const bool ok = ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) &&
                                ::fsync(fd) == 0;
                ::close(fd);
                // The result is ignored on purpose: whether this link succeeded or another copy's
                // token already stands there, the read below picks up the one that counts.
                if (ok) (void)::link(tmp.c_str(), target.c_str());
                ::unlink(tmp.c_str());
            }
        } else {
            // Something that is no token of ours stands there (a link that
            // leads nowhere included): every start would sign in under a new
            // one. What cannot even be read as a file (a folder, a FIFO) is
            // kept aside in the step that writes the new token; a file holding
            // no token, or a link, is replaced whole.
            SetAside over{path, read_error && read_error != std::errc::no_such_file_or_directory
                                    ? file_refusal_text(read_error, kMaxTokenFileBytes)
                                    : QString(),
                          {}, {}};
            (void)utils::write_file_atomic(path, fresh, &over);
        }
        token = read_token();
        if (token.empty()) token = fresh;  // the folder is not writable: use it for this run
    }
    for_now.erase(path);
    cache[path] = token;
    return token;
}

// Appends without looking for an earlier Authorization header, so call it once per request.
void add_client_identity(HttpRequest& req) { req.headers.emplace_back("Authorization", "Bearer " + client_token()); }

// The request is taken by value: the token goes into this copy, and the caller can send its own
// request again without the header piling up.
HttpResponse send_to_server(HttpClient& client, HttpRequest req) {
    add_client_identity(req);
    return client.send(req);
}

// Any status outside 200 to 299 throws, and the error carries the status and the raw body besides
// the readable text, so a caller can still examine the answer.
void raise_for_status(const HttpResponse& r) {
    if (r.ok()) return;
    throw ServerError(r.status, r.body, describe_error(r));
}

namespace {

// Some routes answer only with a slash at the end. On a 404, "/oauth/status" is asked once more as
// "/oauth/status/"; other statuses are returned as they are, and a lost connection throws without
// a second try. Both requests use one client, so the connection can be reused.
HttpResponse get_with_slash_rule(const ServerConfig& cfg, const std::string& path, const Params& params) {
    HttpClient http;
    HttpResponse r = send_to_server(http, HttpRequest::get(_join(cfg.base_url, path), params, cfg.timeout_ms()));
    if (r.status == 404 && (path.empty() || path.back() != '/')) {
        r = send_to_server(http, HttpRequest::get(_join(cfg.base_url, path + "/"), params, cfg.timeout_ms()));
    }
    return r;
}

}  // namespace

HttpResponse _get(const ServerConfig& cfg, const std::string& path, const Params& params) {
    HttpResponse r = get_with_slash_rule(cfg, path, params);
    raise_for_status(r);
    return r;
}

// When _get throws, the plain path is asked once more on a new connection and that answer is
// returned whatever its status, so callers must test ok() themselves. If this last request gets no
// answer either, its TransportError reaches the caller. With the slash rule, one call can send
// three requests.
HttpResponse _safe_get(const ServerConfig& cfg, const std::string& path, const Params& params) {
    try {
        return _get(cfg, path, params);
    } catch (const std::exception&) {
        HttpClient http;
        return send_to_server(http, HttpRequest::get(_join(cfg.base_url, path), params, cfg.timeout_ms()));
    }
}

// One request without slash rule or status check: the caller gets any answer as it came. The
// time-out is in seconds and may have a fraction, so 2.5 becomes 2500 ms.
HttpResponse window_get(const ServerConfig& cfg, const std::string& path, const Params& params, double timeout_s) {
    HttpClient http;
    return send_to_server(http, HttpRequest::get(_join(cfg.base_url, path), params,
                                                 static_cast<long>(timeout_s * 1000)));
}

HttpResponse window_get(HttpPool& pool, const std::string& base, const std::string& path, const Params& params,
                        double timeout_s) {
    // The token is added here because the pool sends requests as they are given. Sending through
    // the pool lets threads reuse open connections, where the variant above opens one for each
    // call.
    HttpRequest req = HttpRequest::get(_join(base, path), params, static_cast<long>(timeout_s * 1000));
    add_client_identity(req);
    return pool.send(req);
}

// ---- sign-in -------------------------------------------------------------------

std::string oauth_start_url(const ServerConfig& cfg, const std::string& env, bool open_page, bool force_login) {
    // An environment given by the caller goes before the configured one, and PROD stands in when
    // both are empty.
    std::string e = upper(env.empty() ? cfg.env : env);
    if (e.empty()) e = "PROD";
    Params p{{"env", e}};
    if (force_login) p.emplace_back("force_login", "true");
    HttpResponse r = _get(cfg, "/oauth/start", p);
    Record j = r.json();
    std::string url = j.is_object() ? to_std_text(j.value("url", Record())) : std::string();
    // An answer without an address opens nothing and returns an empty text, which oauth_login_flow
    // reports as "no_auth_url".
    if (open_page && !url.empty()) open_in_browser(url);
    return url;
}

Record oauth_refresh_status(const ServerConfig& cfg) {
    return object_or_empty(_get(cfg, "/oauth/status"));
}

Record detect_account_site(const ServerConfig& cfg) {
    return object_or_empty(_get(cfg, "/account/site"));
}

// Blocks the calling thread and polls until someone is signed in, the time is up or cancel is set.
// Each round asks who is signed in, then, if that settles nothing, for the account's site and the
// sign-in status. Failed requests are swallowed, since a later round may succeed. With
// force_login, only a user name from the first step can end the wait successfully.
Record oauth_wait_until_authenticated(const ServerConfig& cfg, double timeout_s, double poll_every_s, bool force_login,
                                      const std::string& old_username, const std::atomic<bool>* cancel) {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    // The floor keeps a zero or negative interval from flooding the server: at most about five
    // rounds a second.
    const auto sleep_s = std::max(0.2, poll_every_s);
    bool signed_out_seen = false;
    std::string last_user;
    Record last_status;  // null until one status was read

    auto success = [&](const std::string& user, Record site, bool switched) {
        Record r = Record::object();
        r["ok"] = true;
        r["username"] = user.empty() ? Record() : Record(user);
        r["site"] = std::move(site);
        r["status"] = last_status;
        r["switched"] = switched;
        return r;
    };
    auto switched_now = [&] { return !old_username.empty() && !last_user.empty() && last_user != old_username; };

    // The time is checked only between rounds, so a request under way can carry the call past
    // timeout_s by its own time-out.
    while (std::chrono::duration<double>(clock::now() - start).count() < timeout_s) {
        if (cancel && cancel->load()) break;
        // 1. who is signed in
        Record who;
        try {
            HttpResponse r = _safe_get(cfg, "/account/whoami");
            if (r.ok()) {
                Record j = r.json();
                who = j.is_object() ? j : Record::object();
            }
        } catch (const std::exception&) {
        }
        bool has_user = who.is_object() && (!first_text(who, {"username"}).isEmpty() ||
                                            !first_text(who, {"userId"}).isEmpty());
        if (!has_user) signed_out_seen = true;

        // 2.
        bool skip_rest = false;
        // Without an answer, or with an empty one, the round moves on to the site and status
        // checks.
        if (who.is_object() && !who.empty()) {
            std::string user = first_text(who, {"username"}).toStdString();
            if (user.empty()) user = first_text(who, {"userId"}).toStdString();
            std::string site_code = upper(to_std_text(who.value("site_code", Record())));
            if (!user.empty()) {
                last_user = user;
                bool switched = !old_username.empty() && user != old_username;
                if (force_login && !old_username.empty()) {
                    // After a forced sign-in the server may still report the old session, so the
                    // old name alone proves nothing. With old_username "shop1", an answer "shop2"
                    // succeeds at once as switched; "shop1" succeeds only if an earlier round
                    // found no user, which shows that the same account signed in anew.
                    if (switched || signed_out_seen) {
                        return success(user, site_code.empty() ? Record() : Record{{"site_code", site_code}},
                                       switched);
                    }
                    // The old user is still signed in, so site and status would only describe that
                    // session. The round goes straight to the pause.
                    skip_rest = true;
                } else {
                    return success(user, site_code.empty() ? Record() : Record{{"site_code", site_code}}, switched);
                }
            }
        }
        if (!skip_rest) {
            // 3. the account site
            if (!force_login) {
                // A known site implies a signed-in account even when no user name came back;
                // last_user may then be empty, and the result carries a null username.
                try {
                    HttpResponse r = _safe_get(cfg, "/account/site");
                    if (r.ok()) {
                        Record j = r.json();
                        if (j.is_object() && !first_text(j, {"site_code", "site_label"}).isEmpty()) {
                            return success(last_user, j, switched_now());
                        }
                    }
                } catch (const std::exception&) {
                }
            }
            // 4. the sign-in status
            try {
                // Read under force_login too, although it cannot end the wait there: the latest
                // status goes into the result either way. If the request fails, the previous
                // status stays.
                last_status = oauth_refresh_status(cfg);
            } catch (const std::exception&) {
            }
            if (!force_login && last_status.is_object() &&
                (last_status.value("authenticated", false) == true || last_status.value("connected", false) == true)) {
                return success(last_user, Record(), switched_now());
            }
        }
        // 5.
        auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(sleep_s));
        // Waits in slices of 20 ms so that cancel takes effect quickly. The break leaves only this
        // inner loop; the test at the top of the outer loop then ends the wait.
        while (clock::now() < deadline) {
            if (cancel && cancel->load()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Time-out and cancellation give the same result, with the same keys as a success, so callers
    // can read it without caring which it was. The last user and status seen are kept for a
    // message.
    Record r = Record::object();
    r["ok"] = false;
    r["username"] = last_user.empty() ? Record() : Record(last_user);
    r["site"] = Record();
    r["status"] = last_status;
    r["switched"] = false;
    return r;
}

Record oauth_login_flow(const ServerConfig& cfg, const std::string& env, double timeout_s, bool force_login,
                        const std::string& old_username, const std::atomic<bool>* cancel) {
    // The old session is cleared before the new address is fetched. A failure here does not stop
    // the sign-in, since the start request and the wait both carry force_login as well.
    if (force_login) {
        try {
            _get(cfg, "/oauth/clear");
        } catch (const std::exception&) {
        }
    }
    std::string url = oauth_start_url(cfg, env, true, force_login);
    if (url.empty()) return Record{{"ok", false}, {"reason", "no_auth_url"}};
    Record r = oauth_wait_until_authenticated(cfg, timeout_s, 1.0, force_login, old_username, cancel);
    r["auth_url"] = url;
    return r;
}

// ---- shared endpoints ------------------------------------------------------------

Record taxonomy_search(const ServerConfig& cfg, const std::string& q, const std::string& site) {
    return json_or_throw(_get(cfg, "/taxonomy/search", {{"q", q}, {"site", upper(site)}}));
}

Record fetch_item_aspects(const ServerConfig& cfg, const std::string& site, const std::string& category_id) {
    return json_or_throw(_get(cfg, "/taxonomy/aspects", {{"site", upper(site)}, {"category_id", category_id}}));
}

Record stores_categories(const ServerConfig& cfg, const std::string& site, const std::string& prefer, bool debug) {
    // The store source knows the British site only as GB.
    std::string s = to_std(site_or_nl(qs(site)));
    // Runs after site_or_nl, so it catches every spelling that function turns into UK.
    if (s == "UK") s = "GB";
    // The same site code goes out under three parameter names, so they must change together.
    Params p{{"site", s},           {"site_code", s}, {"marketplace", s}, {"strict", "true"},
             {"prefer", prefer},    {"debug", debug ? "true" : "false"}};
    return json_or_throw(_get(cfg, "/stores/categories", p));
}

Record fetch_policies_status(const ServerConfig& cfg, const std::string& site) {
    return object_or_empty(_get(cfg, "/web/policies/status", {{"site", to_std(site_or_nl(qs(site)))}}));
}

// Takes either a record, searched under four keys, or a plain value. An empty text or a
// placeholder gives way to the fallback, and the outcome passes through site_or_nl in both cases.
std::string _normalize_site_for_upload(const Record& site, const std::string& fallback) {
    const QString text = site.is_object() ? first_text(site, {"site_code", "site", "code", "site_label"}) : to_text(site);
    const QString code = text.trimmed().toUpper();
    return to_std(site_or_nl(code.isEmpty() || is_site_placeholder(code) ? qs(fallback) : code));
}

// Uploads one picture over the caller's client, so a batch can keep its connection; one client
// must not serve two threads at once. A 429 throws RateLimitError with what the server told about
// the quota, which lets the caller stop the batch instead of failing picture by picture.
Record upload_image_via_server_fast(const ServerConfig& cfg, HttpClient& conn, const Headers& headers,
                                    const std::string& file_path, const Record& site,
                                    const std::string& picture_name) {
    HttpRequest req;
    req.method = "POST";
    req.url = _join(cfg.base_url, "/media/eps_upload");
    req.query.emplace_back("site", _normalize_site_for_upload(site));
    if (!picture_name.empty()) req.query.emplace_back("picture_name", picture_name);
    req.headers = headers;
    // For a name without a slash, find_last_of gives npos, and adding 1 wraps it to 0, so the
    // whole name is kept.
    std::string base_name = file_path.substr(file_path.find_last_of('/') + 1);
    // Checked before anything is sent, so a missing file is reported by its path rather than as a
    // failed request.
    if (!QFile::exists(QString::fromStdString(file_path))) {
        throw std::runtime_error("File not found: " + file_path);
    }
    req.parts.push_back(MimePart{"file", base_name, file_path, {}, "application/octet-stream"});
    req.timeout_ms = cfg.timeout_ms();
    HttpResponse r = send_to_server(conn, req);
    if (r.status == 429) {
        Record body = r.json();
        if (!body.is_object()) body = Record::object();
        std::string detail_field = first_text(body, {"detail"}).toStdString();
        // The detail field doubles as the kind of limit; an answer without one counts as
        // "eps_quota".
        std::string kind = detail_field.empty() ? "eps_quota" : detail_field;
        std::optional<double> limit = number(body, "limit");
        std::optional<double> used = number(body, "used_this_month");
        // The monthly count goes first, and the daily one is used only when the answer has no
        // monthly one.
        if (!used) used = number(body, "used_today");
        std::optional<long> retry;
        // The header goes before the body's field. It may hold a date instead of seconds; that is
        // no number, so the body's retry_after is tried next.
        if (auto h = whole_number(Record(r.header("Retry-After"))); h && !r.header("Retry-After").empty()) {
            retry = h;
        } else if (auto b = whole_number(body.value("retry_after", Record()))) {
            retry = b;
        }
        // A wait of 0 says nothing useful, so it is reported as no known wait.
        if (retry && *retry == 0) retry.reset();
        std::optional<std::string> resets;
        if (QString t = first_text(body, {"resets_at"}); !t.isEmpty()) resets = t.toStdString();
        std::string detail = first_text(body, {"hint", "detail"}).toStdString();
        if (detail.empty()) detail = "rate_limited";
        throw RateLimitError(kind, limit, used, retry, resets, detail);
    }
    raise_for_status(r);
    return object_or_empty(r);
}

// Adds camelCase copies of the snake_case fields and keeps the originals, so a reader of either
// spelling finds its value: {"category_id": "123"} gains "categoryId": "123". A camelCase field
// already present is never overwritten, and a row that is no object comes back unchanged.
Record with_camel_mirrors(const Record& row) {
    if (!row.is_object()) return row;
    Record out = row;
    auto text_of = [&](const char* k) { return to_std_text(row.value(k, Record())); };
    if (!out.contains("catDisplay")) {
        std::string v = text_of("category_display");
        // The text serves only to test for a blank; the original value is copied, so a number
        // stays a number.
        if (!v.empty()) out["catDisplay"] = row["category_display"];
    }
    if (!out.contains("categoryId") && !text_of("category_id").empty()) out["categoryId"] = row["category_id"];
    if (!out.contains("storeCategoryId") && !text_of("store_category_id").empty()) {
        out["storeCategoryId"] = row["store_category_id"];
    }
    if (!out.contains("itemSpecifics") && row.contains("item_specifics")) {
        // A null becomes an empty object here, and an empty list for the pictures below, so
        // readers of the copies can rely on the type.
        out["itemSpecifics"] = row["item_specifics"].is_null() ? Record::object() : row["item_specifics"];
    }
    if (!out.contains("pictureUrls") && row.contains("picture_urls")) {
        out["pictureUrls"] = row["picture_urls"].is_null() ? Record::array() : row["picture_urls"];
    }
    return out;
}

Record upload_web_draft(const ServerConfig& cfg, const Record& payload) {
    Record body = payload;
    if (body.is_object() && body.contains("rows") && body["rows"].is_array()) {
        // Works on the copy made above, so the caller's payload keeps its rows as they were.
        for (auto& row : body["rows"]) row = with_camel_mirrors(row);
    }
    HttpClient http;
    const std::string url = _join(cfg.base_url, "/web/draft/upload");
    HttpResponse r = send_to_server(http, HttpRequest::post_json(url, body, cfg.timeout_ms()));
    // The same slash rule as for GET requests, tried on a 404 only; any other failure goes to
    // raise_for_status without sending the draft a second time.
    if (r.status == 404) r = send_to_server(http, HttpRequest::post_json(url + "/", body, cfg.timeout_ms()));
    raise_for_status(r);
    Record j = r.json();
    // A success status is what counts: when the body is empty or is no object, a plain {"ok":
    // true} stands in, so callers get an object in each case.
    if (j.is_object()) return j;
    return Record{{"ok", true}};
}

// ---- the browser ----------------------------------------------------------------

void set_browser_opener(std::function<bool(const std::string&)> f) { browser_opener() = std::move(f); }

bool open_in_browser(const std::string& url) {
    // The address can come from a server's answer, as in oauth_start_url, and the desktop would
    // hand other schemes to whatever program is registered for them. The check comes before the
    // replacement opener, so that one sees web addresses only.
    if (!is_http_url(url)) {
        std::fprintf(stderr, "[browser] refused to open a non-web address\n");
        return false;
    }
    if (browser_opener()) return browser_opener()(url);
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Without a GUI application, as in a command-line run, there is no desktop service to ask, and
    // false tells the caller that no page was opened.
    if (!app) return false;
    const QUrl target(QString::fromStdString(url));
    if (QThread::currentThread() == app->thread()) return QDesktopServices::openUrl(target);
    // QDesktopServices belongs on the GUI thread, so a worker hands the call over. The address is
    // captured by value because this function returns first; true therefore means only that the
    // request was passed on, not that a page opened.
    post_to_ui([target] { QDesktopServices::openUrl(target); });
    return true;
}

}  // namespace qv::api
