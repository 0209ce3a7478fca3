#pragma once
// The client side of the maker's server: the connection record, the request
// conventions (one slash between base and path, one repeat with a trailing
// slash after a 404, the record's time-out), the sign-in calls, the shared
// endpoints, the picture upload with its quota refusal and the draft upload.

#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "server/http_client.h"
#include "base/record.h"

namespace qv::api {

class HttpPool;

// The server answered with an error status.
class ServerError : public std::runtime_error {
public:
    ServerError(long status, std::string body, const std::string& what)
        : std::runtime_error(what), status(status), body(std::move(body)) {}
    long status;
    std::string body;
    // 401/403: the marketplace sign-in (or the client's identity) is not accepted.
    bool is_auth() const { return status == 401 || status == 403; }
};

// The server refused a picture upload for quota reasons (HTTP 429).
class RateLimitError : public std::runtime_error {
public:
    RateLimitError(std::string kind, std::optional<double> limit, std::optional<double> used,
                   std::optional<long> retry_after, std::optional<std::string> resets_at,
                   std::string detail)
        : std::runtime_error(detail),
          kind(std::move(kind)),
          limit(limit),
          used(used),
          retry_after(retry_after),
          resets_at(std::move(resets_at)),
          detail(std::move(detail)) {}
    std::string kind;
    std::optional<double> limit;
    std::optional<double> used;
    std::optional<long> retry_after;
    std::optional<std::string> resets_at;
    std::string detail;
};

struct ServerConfig {
    std::string base_url;   // never ends in "/"
    std::string env = "PROD";
    int timeout = 60;       // whole seconds

    // Builds the record from the environment and the settings file (or the
    // settings file at `path`, read and written in its place).
    static ServerConfig from_config(const QString& path = {});
    // The same from settings already read (the stored object, with or without
    // the defaults under it); reads and writes no file.
    static ServerConfig from_settings(const Record& cfg);

    long timeout_ms() const { return static_cast<long>(timeout) * 1000; }
};

// DEFAULT_SERVER_BASE: TAVR_DEFAULT_SERVER as the process had it when first
// asked, else the DEFAULTS base; no trailing "/".
std::string DEFAULT_SERVER_BASE();

// The listings manager's second resolver (TAVR_SERVER_URL, port 7777 probe,
// server.base_url of cfg, DEFAULT_SERVER_BASE).
std::string resolve_base_url(const Record* cfg = nullptr);

// The port a local dev server is looked for on (the probes above and the dev
// probe of ServerConfig). Tests point it at a stand-in on a free port; 0 goes
// back to the usual one.
inline constexpr int kLocalProbePort = 7777;
void _set_local_probe_port(int port);

// Makes sure the settings file holds server.base_url and server.timeout_seconds.
void ensure_default_config(const QString& path = {});

// True when the address names a public tunnelling service.
bool is_tunnel_url(const std::string& url);

std::string _join(const std::string& base, const std::string& path);
inline std::string _join_url(const std::string& base, const std::string& path) { return _join(base, path); }

// The per-install client token (64 hex digits) in the settings folder,
// created on first use; sent as "Authorization: Bearer <token>".
std::string client_token();

// Adds the client's identification to a request for the server. Nothing may
// print a request's headers afterwards: they hold the client token.
void add_client_identity(HttpRequest& req);
// Sends a request to the server with the client's identification added.
HttpResponse send_to_server(HttpClient& client, HttpRequest req);

// GET with the 404 slash rule; throws TransportError or ServerError.
HttpResponse _get(const ServerConfig& cfg, const std::string& path, const Params& params = {});
// _get, then on any failure one plain GET returned whatever its status.
HttpResponse _safe_get(const ServerConfig& cfg, const std::string& path, const Params& params = {});

// A request that one window sends itself: sent once, with its own time-out
// (seconds), no 404 rule. Throws TransportError; any status is returned.
HttpResponse window_get(const ServerConfig& cfg, const std::string& path, const Params& params,
                        double timeout_s);
// The same through a window's shared connection pool, against `base`.
HttpResponse window_get(HttpPool& pool, const std::string& base, const std::string& path, const Params& params,
                        double timeout_s);

// Throws ServerError for a non-success answer.
void raise_for_status(const HttpResponse& r);

// ---- sign-in ---------------------------------------------------------------
Record oauth_login_flow(const ServerConfig& cfg, const std::string& env = {}, double timeout_s = 180,
                        bool force_login = false, const std::string& old_username = {},
                        const std::atomic<bool>* cancel = nullptr);
std::string oauth_start_url(const ServerConfig& cfg, const std::string& env = {}, bool open_page = false,
                            bool force_login = false);
Record oauth_wait_until_authenticated(const ServerConfig& cfg, double timeout_s = 180, double poll_every_s = 1.0,
                                      bool force_login = false, const std::string& old_username = {},
                                      const std::atomic<bool>* cancel = nullptr);
Record oauth_refresh_status(const ServerConfig& cfg);
Record detect_account_site(const ServerConfig& cfg);

// ---- shared endpoints ------------------------------------------------------
Record taxonomy_search(const ServerConfig& cfg, const std::string& q, const std::string& site = "UK");
Record fetch_item_aspects(const ServerConfig& cfg, const std::string& site, const std::string& category_id);
Record stores_categories(const ServerConfig& cfg, const std::string& site, const std::string& prefer = "rest",
                         bool debug = false);
Record fetch_policies_status(const ServerConfig& cfg, const std::string& site);
Record upload_image_via_server_fast(const ServerConfig& cfg, HttpClient& conn, const Headers& headers,
                                    const std::string& file_path, const Record& site,
                                    const std::string& picture_name = {});
Record upload_web_draft(const ServerConfig& cfg, const Record& payload);
std::string _normalize_site_for_upload(const Record& site, const std::string& fallback = "NL");

// The draft-batch body's rows with their camelCase mirrors added.
Record with_camel_mirrors(const Record& row);

// ---- the browser -----------------------------------------------------------
// Opens an http(s) address in the default browser (on the UI thread when one
// runs). Other schemes are refused. Returns false when nothing was opened.
bool open_in_browser(const std::string& url);
// Replaces the launcher (tests; a null function restores the default).
void set_browser_opener(std::function<bool(const std::string&)> opener);

}  // namespace qv::api
