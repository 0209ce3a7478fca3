// The control API under /__stub/: tests and developers switch the stand-in's
// state here; the program itself never calls it.
#include "router.h"

#include <algorithm>

namespace qv::devserver {

namespace {

const char* kFaultKinds[] = {"404_unless_slash", "delay", "hold", "malformed_json", "close", "status", "no_url", "drop_keys"};

// Besides the named kinds, a three-digit status works as a kind: "503" passes, "099" and "600" do
// not.
bool known_kind(const std::string& kind) {
    for (const char* k : kFaultKinds)
        if (kind == k) return true;
    if (kind.size() == 3 && kind.find_first_not_of("0123456789") == std::string::npos) {
        // Exactly three digits were checked above, so stoi can neither throw nor overflow.
        int n = std::stoi(kind);
        return n >= 100 && n <= 599;
    }
    return false;
}

// A status given with a fault must be one an HTTP answer can carry.
bool valid_status_field(const Json& body) {
    // The field is optional, so a body without it passes.
    if (!body.contains("status")) return true;
    const Json& v = body["status"];
    // The JSON library also calls unsigned values integers, so this test comes first and reads
    // large numbers as they stand. Parsed numbers that reach the signed test are negative and fail
    // it; 404.0 is a float and is refused at the string test.
    if (v.is_number_unsigned()) return v.get<unsigned long long>() >= 100 && v.get<unsigned long long>() <= 599;
    if (v.is_number_integer()) return v.get<long long>() >= 100 && v.get<long long>() <= 599;
    if (!v.is_string()) return false;
    const std::string t = v.get<std::string>();
    // Texts of exactly three digits sort in the same order as their numbers, so comparing the text
    // is enough.
    return t.size() == 3 && t.find_first_not_of("0123456789") == std::string::npos && t >= "100" && t <= "599";
}

// A blank body counts as an empty object. Broken JSON does not throw: it gives a discarded value
// whose is_object() is false, which is why callers test that before they use value().
Json body_of(Ctx& c) {
    if (trim(c.req.body).empty()) return Json::object();
    return Json::parse(c.req.body, nullptr, false);
}

// Accepts lower case only, so the caller lowers the token first.
bool valid_token(const std::string& t) {
    return t.size() == 64 && t.find_first_not_of("0123456789abcdef") == std::string::npos;
}

Json batch_json(const Batch& b) { return {{"batch_id", b.id}, {"user", b.user}, {"time", b.time}, {"body", b.body}}; }

// An empty result means "not given" and stays distinct from 0. Text such as "5" counts as not
// given, and a fraction is cut: 2.7 becomes 2.
std::optional<long> long_field(const Json& j, const char* key) {
    if (j.contains(key) && j[key].is_number()) return j[key].get<long>();
    return std::nullopt;
}

}  // namespace

void add_stub_routes(Router& r) {
    r.control("POST", "/__stub/reset", [](Ctx& c) {
        {
            std::lock_guard<std::mutex> lock(c.state.mu);
            c.state.clear();
            // Answers still held go now: a fresh start keeps nobody waiting.
            c.state.holds_released = c.state.holds_entered;
        }
        // Waiters are woken after the lock is released, so they do not wake only to block on it.
        c.state.holds_changed.notify_all();
        remove_data_files(c.opts.data_dir);
        c.json(200, {{"ok", true}});
    });

    // Answers held by a "hold" fault: how many wait now.
    r.control("GET", "/__stub/holds", [](Ctx& c) {
        std::lock_guard<std::mutex> lock(c.state.mu);
        c.json(200, {{"waiting", c.state.holds_waiting}});
    });

    // Lets held answers go, the longest held first: `count` of them (default: all held now).
    r.control("POST", "/__stub/release", [](Ctx& c) {
        Json body = body_of(c);
        long released = 0;
        {
            std::lock_guard<std::mutex> lock(c.state.mu);
            // Entered minus released is what is still held. With 5 entered and 2 released, 3 are
            // held: a count of 2 lets two go, a count of 10 is cut to 3 and a count of -1 releases
            // none. holds_released therefore does not pass holds_entered here.
            long n = c.state.holds_entered - c.state.holds_released;
            if (body.is_object() && body.contains("count") && body["count"].is_number_integer())
                n = std::min<long>(n, body["count"].get<long>());
            released = std::max(0L, n);
            c.state.holds_released += released;
        }
        c.state.holds_changed.notify_all();
        c.json(200, {{"ok", true}, {"released", released}});
    });

    // With a token only that session is signed in. Without one the user becomes auto_user and is
    // set on each token seen so far.
    r.control("POST", "/__stub/signin", [](Ctx& c) {
        Json body = body_of(c);
        const std::string user = body.is_object() ? trim(body.value("user", "")) : "";
        if (user.empty()) {
            c.json(400, {{"detail", "user is required"}});
            return;
        }
        const std::string token = to_lower(body.value("token", ""));
        if (!token.empty() && !valid_token(token)) {
            c.json(400, {{"detail", "token must be 64 hex digits"}});
            return;
        }
        // Held to the end of the handler, because the lambda below changes shared state and takes
        // no lock of its own.
        std::lock_guard<std::mutex> lock(c.state.mu);
        auto sign_in = [&](const std::string& t) {
            Session& s = c.state.session(t);
            // pending_state is the key of an entry in pending, so the entry must go before the key
            // is cleared; otherwise it could no longer be found from the session.
            if (!s.pending_state.empty()) c.state.pending.erase(s.pending_state);
            s.pending_state.clear();
            s.user = user;
        };
        if (!token.empty()) {
            // Noting the token here means that a later sign-in without a token reaches this
            // session too.
            c.state.seen_tokens.insert(token);
            sign_in(token);
        } else {
            c.state.auto_user = user;
            for (const auto& t : c.state.seen_tokens) sign_in(t);
        }
        c.json(200, {{"ok", true}, {"user", user}});
    });

    // Only the user is removed; the sessions and the list of seen tokens stay, so a sign-in
    // without a token can bring the same tokens back.
    r.control("POST", "/__stub/signout", [](Ctx& c) {
        Json body = body_of(c);
        const std::string token = body.is_object() ? to_lower(body.value("token", "")) : "";
        std::lock_guard<std::mutex> lock(c.state.mu);
        if (!token.empty()) {
            c.state.session(token).user.clear();
        } else {
            // auto_user goes as well, and the loop covers the stored sessions, not just the seen
            // tokens.
            c.state.auto_user.clear();
            for (auto& [t, s] : c.state.sessions) s.user.clear();
        }
        c.json(200, {{"ok", true}});
    });

    // Everything is checked before the lock is taken, so a refused request leaves the list as it
    // was. Faults are appended and replace nothing, even on the same path.
    r.control("POST", "/__stub/faults", [](Ctx& c) {
        Json body = body_of(c);
        if (!body.is_object()) {
            c.json(400, {{"detail", "a JSON object is required"}});
            return;
        }
        Fault f;
        std::string path = body.value("path", "");
        f.kind = body.value("kind", "");
        // The test for an empty path also protects the calls to back() below, which are undefined
        // on an empty string.
        if (path.empty() || path[0] != '/' || !known_kind(f.kind)) {
            c.json(400, {{"detail", "path (starting with /) and a known kind are required"}});
            return;
        }
        if (!valid_status_field(body)) {
            c.json(400, {{"detail", "status must be a whole number from 100 to 599"}});
            return;
        }
        if (path.back() == '*') {
            f.prefix = true;
            path.pop_back();
        } else if (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        f.path = path;
        f.method = to_upper(body.value("method", ""));
        // A missing count, or one that is not a number, means one hit. Fractions are cut, so 0.5
        // becomes 0 and is refused further down.
        f.count = body.contains("count") && body["count"].is_number() ? body["count"].get<int>() : 1;
        f.after = body.contains("after") && body["after"].is_number() ? body["after"].get<int>() : 0;
        if (body.contains("query") && !body["query"].is_object()) {
            c.json(400, {{"detail", "query must be an object of parameter names and values"}});
            return;
        }
        f.query = body.value("query", Json::object());
        // The whole body is kept, so fields not copied into the Fault, such as status, stay
        // available with it.
        f.spec = body;
        if (f.count == 0) {
            c.json(400, {{"detail", "count 0 would never hit; use a negative count for until reset"}});
            return;
        }
        std::lock_guard<std::mutex> lock(c.state.mu);
        c.state.faults.push_back(std::move(f));
        c.json(200, {{"ok", true}, {"faults", c.state.faults.size()}});
    });

    r.control("GET", "/__stub/faults", [](Ctx& c) {
        Json out = Json::array();
        std::lock_guard<std::mutex> lock(c.state.mu);
        for (const auto& f : c.state.faults) {
            // The sent body is the base, and the Fault's own numbers overwrite it. A fault posted
            // without a count is therefore listed with its count of 1.
            Json j = f.spec;
            j["count"] = f.count;
            j["after"] = f.after;
            out.push_back(j);
        }
        c.json(200, out);
    });

    // Only the list is emptied; answers already held stay held until a release or a reset.
    r.control("DELETE", "/__stub/faults", [](Ctx& c) {
        std::lock_guard<std::mutex> lock(c.state.mu);
        c.state.faults.clear();
        c.json(200, {{"ok", true}});
    });

    // Fields that are absent or not numbers leave the stored value alone, so a test can change one
    // counter by itself. A body that is no object ends at the missing user, before the fields are
    // read.
    r.control("POST", "/__stub/quota", [](Ctx& c) {
        Json body = body_of(c);
        const std::string user = body.is_object() ? trim(body.value("user", "")) : "";
        if (user.empty()) {
            c.json(400, {{"detail", "user is required"}});
            return;
        }
        std::lock_guard<std::mutex> lock(c.state.mu);
        Usage& u = c.state.usage_of(user, std::time(nullptr));
        // A negative limit makes uploads unlimited in the upload route, and likewise a negative
        // ai_quota for the AI limits. A null is ignored like a missing field and does not take an
        // earlier override back.
        if (auto v = long_field(body, "limit")) u.limit = *v;
        if (auto v = long_field(body, "used")) u.used_month = *v;
        if (auto v = long_field(body, "used_today")) u.used_today = *v;
        if (auto v = long_field(body, "ai_quota")) u.ai_quota = *v;
        if (auto v = long_field(body, "images_used")) u.images_used = *v;
        if (auto v = long_field(body, "voice_used")) u.voice_used = *v;
        // The reply falls back to the account's quotas as the limit routes do: without an
        // override, an account quota of 100 is reported as 100.
        const Account a = c.data.account_or_default(user);
        c.json(200, {{"user", user},
                     {"limit", u.limit.value_or(a.eps_quota)},
                     {"used_this_month", u.used_month},
                     {"used_today", u.used_today},
                     {"ai_quota", u.ai_quota.value_or(a.ai_quota)},
                     {"images_used", u.images_used},
                     {"voice_used", u.voice_used}});
    });

    r.control("GET", "/__stub/journal", [](Ctx& c) {
        std::lock_guard<std::mutex> lock(c.state.mu);
        Json out = Json::array();
        for (const auto& e : c.state.journal) out.push_back(e);
        c.json(200, out);
    });

    // Clears the journal alone; the recorded AI requests are a separate list and stay.
    r.control("DELETE", "/__stub/journal", [](Ctx& c) {
        std::lock_guard<std::mutex> lock(c.state.mu);
        c.state.journal.clear();
        c.json(200, {{"ok", true}});
    });

    // What the AI routes were sent: {path, fields} with form fields as texts,
    // file parts as {filename, content_type, size}, a JSON body as itself.
    r.control("GET", "/__stub/ai_requests", [](Ctx& c) {
        std::lock_guard<std::mutex> lock(c.state.mu);
        Json out = Json::array();
        for (const auto& e : c.state.ai_requests) out.push_back(e);
        c.json(200, out);
    });

    r.control("GET", "/__stub/drafts", [](Ctx& c) {
        std::lock_guard<std::mutex> lock(c.state.mu);
        Json out = Json::array();
        for (const auto& b : c.state.batches) out.push_back(batch_json(b));
        c.json(200, out);
    });

    r.control("GET", "/__stub/drafts/last", [](Ctx& c) {
        std::lock_guard<std::mutex> lock(c.state.mu);
        // With no drafts the answer is a JSON null with status 200. The test must come first
        // because back() is undefined on an empty list.
        c.json(200, c.state.batches.empty() ? Json() : batch_json(c.state.batches.back()));
    });

    r.control("GET", "/__stub/pictures", [](Ctx& c) {
        std::lock_guard<std::mutex> lock(c.state.mu);
        Json out = Json::array();
        // Only the file name is stored, so the address is built from the base of the current
        // request.
        for (const auto& p : c.state.pictures)
            out.push_back({{"url", c.base + "/pics/" + p.file}, {"user", p.user}, {"name", p.name},
                           {"site", p.site}, {"size", p.size}});
        c.json(200, out);
    });
}

}  // namespace qv::devserver
