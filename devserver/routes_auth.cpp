// The marketplace sign-in as the client polls it, one session per client
// token, and the sign-in page the browser is sent to.
#include "router.h"

namespace qv::devserver {

namespace {

const char* kWebCookie = "qv_web";

std::string expired_page() {
    return html_page("Sign in", "<h1>Sign in</h1><p>This sign-in link is not valid any more. "
                                "Start the sign-in again from Quorvex.</p>");
}

// Signs the token of a started sign-in in as `user`; the caller holds the lock.
void complete_signin(State& st, const std::string& state, const std::string& user) {
    // A state that is not pending is ignored without a sign, so a caller that must report it has
    // to look it up first, as the POST of the sign-in page does.
    auto it = st.pending.find(state);
    if (it == st.pending.end()) return;
    Session& s = st.session(it->second.token);
    s.user = user;
    s.env = it->second.env;
    s.pending_state.clear();
    // Erased through the iterator, not by key: whoami passes the session's own pending_state as
    // `state`, and that text has just been cleared. The entry's token and env must also be read
    // before this point.
    st.pending.erase(it);
}

}  // namespace

// Takes the state mutex itself, so the caller must not hold it.
std::string browser_user(Ctx& c) {
    const std::string header = c.req.get_header_value("Cookie");
    const std::string key = std::string(kWebCookie) + "=";
    std::size_t pos = 0;
    while (pos < header.size()) {
        // Cuts the header at each semicolon: "a=1; qv_web=abc" gives "a=1" and, trimmed,
        // "qv_web=abc". The key includes the "=", so a cookie named "qv_web2" is not mistaken for
        // this one.
        auto end = header.find(';', pos);
        std::string part = trim(header.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (part.rfind(key, 0) == 0) {
            std::lock_guard<std::mutex> lock(c.state.mu);
            auto it = c.state.web_sessions.find(part.substr(key.size()));
            // The first cookie of that name decides; an unknown value gives "" and later cookies
            // are not tried.
            return it == c.state.web_sessions.end() ? std::string() : it->second;
        }
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return {};
}

void add_auth_routes(Router& r) {
    r.get("/oauth/clear", Access::Token, [](Ctx& c) {
        std::lock_guard<std::mutex> lock(c.state.mu);
        Session& s = c.state.session(c.token);
        // The pending entry goes before pending_state is cleared, because that text is its key.
        // Otherwise the old sign-in link would go on working. The browser's own cookie session is
        // left alone.
        if (!s.pending_state.empty()) c.state.pending.erase(s.pending_state);
        s.pending_state.clear();
        s.user.clear();
        c.json(200, {{"ok", true}});
    });

    r.get("/oauth/start", Access::Token, [](Ctx& c) {
        std::string env = to_upper(trim(c.param("env")));
        if (env.empty()) env = "PROD";
        const std::string state = random_hex(16);
        {
            std::lock_guard<std::mutex> lock(c.state.mu);
            Session& s = c.state.session(c.token);
            // A token has at most one started sign-in: starting again ends the earlier link. The
            // signed-in user is not touched here, so an earlier sign-in holds until the new one
            // completes.
            if (!s.pending_state.empty()) c.state.pending.erase(s.pending_state);
            s.pending_state = state;
            s.env = env;
            c.state.pending[state] = PendingSignin{c.token, env, to_lower(c.param("force_login")) == "true"};
        }
        c.json(200, {{"url", c.base + "/signin?state=" + state}});
    });

    r.get("/oauth/status", Access::Token, [](Ctx& c) {
        Session s;
        {
            std::lock_guard<std::mutex> lock(c.state.mu);
            s = c.state.session(c.token);
        }
        // Being signed in wins over a started sign-in, so the status is "OK" even while a new one
        // is pending.
        const bool in = !s.user.empty();
        c.json(200, {{"authenticated", in},
                     {"connected", in},
                     {"env", s.env},
                     {"status", in ? "OK" : (s.pending_state.empty() ? "signed_out" : "pending")}});
    });

    // Signed out is a 200 with an empty object, the answer the client's
    // forced sign-in waits to see once.
    r.get("/account/whoami", Access::Token, [](Ctx& c) {
        Session s;
        {
            std::lock_guard<std::mutex> lock(c.state.mu);
            Session& live = c.state.session(c.token);
            // The copy must be taken before the approval below. Taken after it, this answer would
            // already name the user, and the client would miss the signed-out one.
            s = live;
            // A sign-in for everyone (control API) approves a started sign-in
            // right after this signed-out answer, as a seller clicking fast would.
            if (live.user.empty() && !live.pending_state.empty() && !c.state.auto_user.empty())
                complete_signin(c.state, live.pending_state, c.state.auto_user);
        }
        if (s.user.empty()) {
            c.json(200, Json::object());
            return;
        }
        Json who = c.data.account_or_default(s.user).whoami;
        // The session's environment replaces the sample's in a copy, so the shared sample data
        // stays unchanged.
        who["env"] = s.env;
        c.json(200, who);
    });

    r.get("/account/site", Access::SignedIn, [](Ctx& c) { c.json(200, c.account->account_site); });

    r.get("/signin", Access::Open, [](Ctx& c) {
        const std::string state = c.param("state");
        bool known = false;
        bool forced = false;
        {
            std::lock_guard<std::mutex> lock(c.state.mu);
            auto it = c.state.pending.find(state);
            known = it != c.state.pending.end();
            // The flag is copied out while the lock is held, as the entry may be gone once it is
            // released. Showing the page does not use up the state, so it can be reloaded.
            if (known) forced = it->second.force_login;
        }
        if (!known) {
            c.html(400, expired_page());
            return;
        }
        std::string body = "<h1>Sign in to eBay</h1><p class=\"meta\">Local development server: choose the "
                           "account to sign in with";
        body += forced ? " (a fresh sign-in was asked for).</p>" : ".</p>";
        for (const auto& a : c.data.accounts) {
            body += "<form method=\"post\" action=\"/signin\">"
                    "<input type=\"hidden\" name=\"state\" value=\"" + html_escape(state) + "\">"
                    "<input type=\"hidden\" name=\"user\" value=\"" + html_escape(a.username) + "\">"
                    "<button type=\"submit\">" + html_escape(a.username) + "</button> "
                    "<span class=\"meta\">" + html_escape(a.site) + "</span></form>";
        }
        c.html(200, html_page("Sign in to eBay", body));
    });

    r.post("/signin", Access::Open, [](Ctx& c) {
        const std::string state = c.param("state");
        const std::string user = c.param("user");
        // Checked before the state is used, so an unknown account leaves the started sign-in
        // pending for another try.
        if (!c.data.account(user)) {
            c.html(400, html_page("Sign in", "<h1>Sign in</h1><p>Unknown account.</p>"));
            return;
        }
        const std::string cookie = random_hex(16);
        {
            std::lock_guard<std::mutex> lock(c.state.mu);
            // The state can have been used since the page was shown: a second click on the form
            // finds it gone and gets the expired page, with no browser session recorded.
            if (!c.state.pending.count(state)) {
                c.html(400, expired_page());
                return;
            }
            complete_signin(c.state, state, user);
            c.state.web_sessions[cookie] = user;
        }
        c.res.set_header("Set-Cookie", std::string(kWebCookie) + "=" + cookie + "; Path=/; HttpOnly; SameSite=Lax");
        c.html(200, html_page("Signed in", "<h1>Signed in</h1><p>Signed in as " + html_escape(user) +
                                               ", you can close this page</p>"));
    });
}

}  // namespace qv::devserver
