/*
 * Registers routes with httplib and sends each request through one dispatch function. That builds
 * the handler's context, refuses deeply nested bodies, then picks a planned fault, checks the
 * token and sign-in, runs the handler, reshapes its answer if the fault asks for it, and writes
 * the journal entry. Control routes and paths under /__stub/ leave after the nesting check, so
 * they meet no faults and leave no entry. Faults, sessions and the journal live in the shared
 * State and are touched under its mutex, which must not be held while a handler or a fault runs.
 */
#include "router.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "guard.h"

namespace qv::devserver {

namespace {

// The journal drops its oldest entries beyond this many, which bounds memory in a long run.
constexpr std::size_t kJournalMax = 5000;

// httplib reads route patterns as regular expressions; without this a dot in a plain path would
// match any character.
std::string regex_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (std::string_view(".+*?()[]{}^$|\\").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A percent sign without two hex digits after it is kept as it stands rather than refused:
// "a%2Fb+c" becomes "a/b c", while "50%" stays "50%".
std::string url_decode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The query of the address only: a form body is not part of it.
Json query_object(const httplib::Request& req) {
    Json q = Json::object();
    auto qm = req.target.find('?');
    if (qm == std::string::npos) return q;
    std::string rest = req.target.substr(qm + 1);
    std::size_t pos = 0;
    while (pos <= rest.size()) {
        auto amp = rest.find('&', pos);
        std::string pair = rest.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        if (!pair.empty()) {
            auto eq = pair.find('=');
            std::string k = url_decode(pair.substr(0, eq));
            std::string v = eq == std::string::npos ? "" : url_decode(pair.substr(eq + 1));
            // The first value of a repeated name wins: "a=1&a=2" is recorded as 1. A name without
            // an equals sign gets an empty string.
            if (!q.contains(k)) q[k] = v;
        }
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    return q;
}

bool iequals(const std::string& a, const std::string& b) { return to_lower(a) == to_lower(b); }

// Secrets never reach the journal: the client token, an API key, the browser cookie.
Json header_object(const httplib::Request& req) {
    Json h = Json::object();
    for (const auto& [name, value] : req.headers) {
        // httplib adds these four to the headers itself; the client did not send them.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
        if (iequals(name, "Authorization")) {
            // The scheme stays visible, so the journal still shows whether a bearer token was
            // sent.
            h[name] = to_lower(value.substr(0, 7)) == "bearer " ? "Bearer ***" : "***";
        } else if (iequals(name, "X-Api-Key") || iequals(name, "Cookie")) {
            h[name] = "***";
        } else {
            h[name] = value;
        }
    }
    return h;
}

// httplib hands handlers no socket, so the connection of this request is found
// among the process's sockets by its two ports and shut down: the client then
// sees the connection closed without an answer.
void drop_connection(const httplib::Request& req) {
    for_each_socket([&req](int fd, int local_port) {
        if (local_port != req.local_port) return;
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        // A listening socket has no peer and fails here, so it is passed over.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return;
        // Connections to this server share the local port, so the peer's port is what tells them
        // apart. The socket is shut down, not closed, because httplib still owns the descriptor
        // and will close it itself.
        if (port_of(peer) == req.remote_port) shutdown(fd, SHUT_RDWR);
    });
}

std::string reason_phrase(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 422: return "Unprocessable Entity";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "Error " + std::to_string(status);
    }
}

// A string goes out as raw text, not as a quoted JSON value, which is how a fault can send broken
// JSON. Without a content type, text that parses as JSON is labelled as JSON and other text as
// plain; null gives an empty body.
void set_body(httplib::Response& res, const Json& body, const std::string& content_type) {
    if (body.is_null()) {
        res.set_content("", content_type.empty() ? "text/plain" : content_type);
    } else if (body.is_string()) {
        const std::string text = body.get<std::string>();
        std::string type = content_type;
        if (type.empty()) type = Json::accept(text) ? "application/json" : "text/plain; charset=utf-8";
        res.set_content(text, type);
    } else {
        res.set_content(body.dump(), content_type.empty() ? "application/json" : content_type);
    }
}

// Takes 503 and "503" alike. It also reads the delay and hold times, which come in the same two
// forms.
int status_from(const Json& v, int fallback) {
    if (v.is_number_integer()) return v.get<int>();
    if (v.is_string() && all_digits(v.get<std::string>())) return std::stoi(v.get<std::string>());
    return fallback;
}

// A fault that answers in place of the handler; false when the handler still runs.
bool answer_with_fault(Ctx& c, const Fault& f, bool& closed) {
    const Json& s = f.spec;
    const std::string content_type = s.value("content_type", "");
    if (f.kind == "delay") {
        // Sleeps on this connection's thread with no lock held, so other requests go on meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(status_from(s.value("delay_ms", Json(1000)), 1000)));
        return false;
    }
    if (f.kind == "hold") {
        // Held until a release comes (or `hold_ms`, default 60 s, has passed),
        // then answered normally.
        const auto limit = std::chrono::milliseconds(status_from(s.value("hold_ms", Json(60000)), 60000));
        std::unique_lock<std::mutex> lock(c.state.mu);
        // Each hold draws a number and leaves once the release count passes it: number 0 goes at
        // the first release, number 1 at the second. The wait gives up the mutex, so other
        // requests can run and a release can get in.
        const long number = c.state.holds_entered++;
        ++c.state.holds_waiting;
        c.state.holds_changed.wait_for(lock, limit, [&] { return c.state.holds_released > number; });
        --c.state.holds_waiting;
        return false;
    }
    // These two change the handler's answer, so the handler has to run first; reshape_answer does
    // the rest.
    if (f.kind == "no_url" || f.kind == "drop_keys") return false;
    if (f.kind == "close") {
        drop_connection(c.req);
        closed = true;
        // The client does not see this status, since its connection is already shut down, and the
        // journal records 0 for it.
        c.res.status = 500;
        return true;
    }
    int status = 500;
    Json body;
    Json headers = Json::object();
    if (f.kind == "malformed_json") {
        status = status_from(s.value("status", Json(200)), 200);
        body = "{\"ok\": true, \"items\": [1, 2";
        c.res.status = status;
        // The content type is given outright because set_body would label text that does not parse
        // as plain text.
        set_body(c.res, s.contains("body") ? s["body"] : body, content_type.empty() ? "application/json" : content_type);
    } else {
        // A kind such as "503" is itself the status to send.
        if (f.kind == "status") status = status_from(s.value("status", Json(500)), 500);
        else if (f.kind == "404_unless_slash") status = 404;
        else status = std::stoi(f.kind);
        if (status == 429) {
            body = quota_refusal_body(500, 500, 12, std::time(nullptr));
            // Replaces the time left until next month, so that the body and the Retry-After header
            // give the same wait.
            body["retry_after"] = 3600;
            headers["Retry-After"] = "3600";
        } else if (status == 500) {
            body = "Internal Server Error";
        } else {
            body = {{"detail", reason_phrase(status)}};
        }
        c.res.status = status;
        set_body(c.res, s.contains("body") ? s["body"] : body, content_type);
    }
    // The default Retry-After belongs to the default quota body: a fault that
    // gives its own body or headers gets exactly those.
    if (s.contains("headers")) headers = s["headers"];
    else if (s.contains("body")) headers = Json::object();
    if (headers.is_object())
        for (auto it = headers.begin(); it != headers.end(); ++it)
            c.res.set_header(it.key(), it->is_string() ? it->get<std::string>() : it->dump());
    return true;
}

// Shape faults work on the handler's own answer.
void reshape_answer(Ctx& c, const Fault& f) {
    Json keys;
    if (f.kind == "no_url") keys = {"image_url", "all_urls", "url", "href", "FullURL", "PictureURL"};
    else if (f.kind == "drop_keys") keys = f.spec.value("keys", Json::array());
    else return;
    // With exceptions off, a body that does not parse gives a discarded value; that is no object,
    // so the answer goes out unchanged, as an array does.
    Json body = Json::parse(c.res.body, nullptr, false);
    if (!body.is_object()) return;
    // Only keys at the top level go; the same names inside nested objects stay. The status is
    // kept.
    for (const auto& k : keys)
        if (k.is_string()) body.erase(k.get<std::string>());
    c.res.set_content(body.dump(), "application/json");
}

}  // namespace

// ---- Ctx --------------------------------------------------------------------

std::string Ctx::param(const std::string& key) const { return req.get_param_value(key); }

void Ctx::json(int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void Ctx::html(int status, const std::string& page) {
    res.status = status;
    res.set_content(page, "text/html; charset=utf-8");
}

void Ctx::text(int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "text/plain; charset=utf-8");
}

// ---- Router -----------------------------------------------------------------

Router::Router(httplib::Server& srv, State& state, const SampleData& data, const Options& opts,
               std::function<std::string()> base_url)
    : m_srv(srv), m_state(state), m_data(data), m_opts(opts), m_base_url(std::move(base_url)) {}

// Gives the token in lower case, so one token written in two cases leads to one session. The
// header must be 7 + 64 = 71 characters long after trimming, with hex digits after the scheme;
// anything else counts as no token and gives an empty string.
std::string Router::bearer_token(const httplib::Request& req) {
    const std::string v = trim(req.get_header_value("Authorization"));
    if (v.size() != 7 + 64 || to_lower(v.substr(0, 7)) != "bearer ") return {};
    std::string token = to_lower(v.substr(7));
    for (char ch : token)
        if (hex_value(ch) < 0) return {};
    return token;
}

// The path is matched literally, with or without one slash at the end.
void Router::get(const std::string& path, Access access, RouteFn fn) {
    add("GET", regex_escape(path) + "/?", access, std::move(fn), false);
}

void Router::post(const std::string& path, Access access, RouteFn fn) {
    add("POST", regex_escape(path) + "/?", access, std::move(fn), false);
}

void Router::post_large_form(const std::string& path, Access access, RouteFn fn) {
    // Registered as a reading handler, so the library hands over the body
    // instead of refusing forms above its 8 KB form limit.
    auto handler = [this, access, fn = std::move(fn)](const httplib::Request& req, httplib::Response& res,
                                                      const httplib::ContentReader& reader) {
        // The request is const and arrives without its body, so a copy is filled in and passed on.
        httplib::Request full = req;
        reader([&full](const char* data, std::size_t n) {
            full.body.append(data, n);
            // Returning false makes httplib stop reading; the limit is 64 MiB.
            return full.body.size() <= (64u << 20);
        });
        // httplib leaves the form fields unparsed for a reading handler, so they are put in
        // `params` here, where Ctx::param and the fault matching look for them.
        if (to_lower(req.get_header_value("Content-Type")).rfind("application/x-www-form-urlencoded", 0) == 0)
            httplib::detail::parse_query_text(full.body, full.params);
        dispatch(full, res, access, fn, false);
    };
    m_srv.Post(regex_escape(path) + "/?", handler);
}

// The pattern goes to httplib unescaped, so the caller writes its own escapes and any optional
// slash at the end.
void Router::get_regex(const std::string& pattern, Access access, RouteFn fn) {
    add("GET", pattern, access, std::move(fn), false);
}

void Router::control(const std::string& method, const std::string& path, RouteFn fn) {
    add(method, regex_escape(path) + "/?", Access::Open, std::move(fn), true);
}

// Must be called after all other routes are added: httplib takes the first pattern that matches,
// and ".*" would hide whatever comes later. Unknown paths still pass through dispatch, so they are
// journalled and can be given faults.
void Router::add_fallbacks() {
    auto not_found = [](Ctx& c) { c.json(404, {{"detail", "Not Found"}}); };
    for (const char* m : {"GET", "POST", "PUT", "PATCH", "DELETE"}) add(m, ".*", Access::Open, not_found, false);
}

void Router::add(const std::string& method, const std::string& pattern, Access access, RouteFn fn, bool control) {
    // The handler keeps a pointer to this router, which must therefore outlive the serving of
    // requests.
    auto handler = [this, access, fn = std::move(fn), control](const httplib::Request& req, httplib::Response& res) {
        dispatch(req, res, access, fn, control);
    };
    if (method == "GET") m_srv.Get(pattern, handler);
    else if (method == "POST") m_srv.Post(pattern, handler);
    else if (method == "PUT") m_srv.Put(pattern, handler);
    else if (method == "PATCH") m_srv.Patch(pattern, handler);
    else if (method == "DELETE") m_srv.Delete(pattern, handler);
}

void Router::dispatch(const httplib::Request& req, httplib::Response& res, Access access, const RouteFn& fn,
                      bool control) {
    Ctx c{req, res, m_state, m_data, m_opts, m_base_url(), bearer_token(req), std::nullopt};
    // Until a separate picture address is set, pictures are served under the main one.
    c.pictures_base = m_pictures_base ? m_pictures_base() : c.base;
    // Picture uploads are multipart; every other body may be read as JSON.
    if (req.get_header_value("Content-Type").rfind("multipart/", 0) != 0 && json_nesting_exceeds(req.body)) {
        // Answered before the journal and the faults are touched, so a refused body leaves no
        // entry and uses up no fault.
        c.json(400, {{"detail", "Bad Request: JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"}});
        return;
    }
    // An exception from a handler becomes a 500 with its message, and the request still reaches
    // the journal below.
    auto run = [&c, &fn] {
        try {
            fn(c);
        } catch (const std::exception& e) {
            c.json(500, {{"detail", std::string("devserver: ") + e.what()}});
        }
    };
    const bool stub_path = req.path.rfind("/__stub/", 0) == 0;
    if (control || stub_path) {
        run();
        // httplib starts the status at -1; a handler that set only content means 200.
        if (res.status == -1) res.status = 200;
        return;
    }

    const auto t0 = std::chrono::steady_clock::now();
    Json entry = {{"method", req.method}, {"path", req.path}, {"query", query_object(req)},
                  {"headers", header_object(req)}, {"status", 0}};
    std::optional<Fault> fault;
    {
        // The lock ends before the fault is carried out. A hold takes this same mutex, so keeping
        // it would deadlock, and a delay would stall every other request.
        std::lock_guard<std::mutex> lock(m_state.mu);
        const bool reused = m_state.note_connection(req.remote_port, std::time(nullptr));
        fault = m_state.take_fault(req.method, req.path, reused,
                                   req.params);
    }
    bool closed = false;
    // A fault that answers by itself comes before the token check, so a request without a token
    // can get it too.
    if (!fault || !answer_with_fault(c, *fault, closed)) {
        bool allowed = true;
        if (access != Access::Open && c.token.empty()) {
            c.json(401, {{"detail", "Unauthorized: this request needs the client token "
                                    "(Authorization: Bearer <64 hex digits>)."}});
            allowed = false;
        }
        if (!c.token.empty()) {
            std::string user;
            {
                std::lock_guard<std::mutex> lock(m_state.mu);
                // Tokens are noted on open routes as well. The user name is copied out so that
                // nothing from the session is used after the lock is released.
                m_state.seen_tokens.insert(c.token);
                user = m_state.session(c.token).user;
            }
            if (allowed && access == Access::SignedIn) {
                if (user.empty()) {
                    c.json(401, {{"detail", "Unauthorized: not logged in to eBay."}});
                    allowed = false;
                } else {
                    // The account is filled in for signed-in routes only; handlers on other routes
                    // find it empty.
                    c.account = m_data.account_or_default(user);
                }
            }
        }
        if (allowed) run();
        // Also runs on a 401 made above, and does nothing for a fault that only delayed or held
        // the request.
        if (fault) reshape_answer(c, *fault);
    }
    if (res.status == -1) res.status = 200;
    entry["status"] = closed ? 0 : res.status;
    {
        std::lock_guard<std::mutex> lock(m_state.mu);
        // Added once the answer is ready, so entries stand in the order requests finished: a held
        // request comes after those that overtook it.
        m_state.journal.push_back(std::move(entry));
        while (m_state.journal.size() > kJournalMax) m_state.journal.pop_front();
    }
    if (m_opts.verbose) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        // The query stays out: it can carry a sign-in state.
        std::printf("%s %s -> %s (%lld ms)\n", req.method.c_str(), req.path.c_str(),
                    closed ? "closed" : std::to_string(res.status).c_str(), static_cast<long long>(ms));
        std::fflush(stdout);
    }
}

// The title is escaped here but `body_html` goes in as it is, so callers must escape the values
// they put in it.
std::string html_page(const std::string& title, const std::string& body_html) {
    return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" + html_escape(title) + "</title><style>"
           "body{font-family:system-ui,sans-serif;margin:2rem;color:#1f2a32;background:#f6f8f9}"
           "h1{color:#0a4656;font-size:1.5rem}table{border-collapse:collapse;background:#fff}"
           "th,td{border:1px solid #cfd8dc;padding:.35rem .6rem;text-align:left;vertical-align:top}"
           "th{background:#e3edf0}.meta{color:#5f6b72}.note{background:#fff8e1;border:1px solid #e6af0d;"
           "padding:.6rem 1rem;margin:1rem 0}.badge{background:#2b7d93;color:#fff;border-radius:.3rem;"
           "padding:0 .4rem;font-size:.8rem}img.thumb{width:64px;height:64px;object-fit:cover;margin:2px}"
           "button{font-size:1rem;padding:.4rem 1.2rem;margin:.3rem 0;cursor:pointer}"
           "</style></head><body>\n" + body_html + "\n</body></html>\n";
}

// Both times come from the same reset moment: an hour before the month ends, `retry_after` is 3600
// and `resets_at` names the start of the next month.
Json quota_refusal_body(long limit, long used_month, long used_today, std::time_t now) {
    const std::time_t reset = next_month_start(now);
    return {{"detail", "eps_quota"},
            {"limit", limit},
            {"used_this_month", used_month},
            {"used_today", used_today},
            {"retry_after", static_cast<long>(reset - now)},
            {"hint", "Monthly picture upload limit reached"},
            {"resets_at", iso_utc(reset)}};
}

}  // namespace qv::devserver
