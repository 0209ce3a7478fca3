/*
 * Loads the sample JSON into SampleData, carries out the bookkeeping in State, and supplies the
 * text, time and hash helpers. Site codes pass through canon_site both when the files are loaded
 * and when a category is looked up, so both sides agree on the key. The State methods here do not
 * lock `mu` themselves; the caller must hold it for the call and for as long as it uses a returned
 * reference. For each request, note_connection tells whether the connection is reused, which
 * take_fault needs to decide if a "close" fault is spent.
 */
#include "state.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace qv::devserver {

// ---- sample data ------------------------------------------------------------

namespace {

Json read_json_file(const std::string& dir, const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("devserver sample data missing: " + dir + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    // Parsing without exceptions yields a discarded value on bad input, so the error thrown next
    // can name the file.
    Json j = Json::parse(ss.str(), nullptr, false);
    if (j.is_discarded()) throw std::runtime_error("devserver sample data is not JSON: " + dir + "/" + name);
    return j;
}

// Sites in the data files are written as the stand-in keys them; this keeps a
// hand-edited "GB" from hiding a whole site.
Json canon_site_keys(const Json& by_site) {
    // Anything but an object becomes an empty object. If a file has both "GB" and "UK", they fall
    // on one key and the later entry replaces the earlier.
    Json out = Json::object();
    if (!by_site.is_object()) return out;
    for (auto it = by_site.begin(); it != by_site.end(); ++it) out[canon_site(it.key())] = it.value();
    return out;
}

}  // namespace

SampleData SampleData::load(const std::string& dir) {
    SampleData d;
    for (const auto& a : read_json_file(dir, "accounts.json")) {
        Account acc;
        acc.username = a.value("username", "");
        acc.site = canon_site(a.value("site", "NL"));
        acc.eps_quota = a.value("eps_quota", 500L);
        acc.ai_quota = a.value("ai_quota", 200L);
        if (a.contains("whoami")) acc.whoami = a["whoami"];
        if (a.contains("account_site")) acc.account_site = a["account_site"];
        // Entries without a user name are dropped, since nothing could look them up.
        if (!acc.username.empty()) d.accounts.push_back(std::move(acc));
    }
    d.categories = canon_site_keys(read_json_file(dir, "categories.json"));
    d.aspects = canon_site_keys(read_json_file(dir, "aspects.json"));
    d.conditions = read_json_file(dir, "conditions.json");
    d.policies = canon_site_keys(read_json_file(dir, "policies.json"));
    Json stores = read_json_file(dir, "stores.json");
    d.stores = Json::object();
    // The outer key is a user name and stays as written; only the site keys below it are
    // canonicalised.
    for (auto it = stores.begin(); it != stores.end(); ++it) d.stores[it.key()] = canon_site_keys(it.value());
    return d;
}

// Names match exactly, case included, and the first of any duplicates wins. The pointer leads into
// `accounts` and holds only while that vector is unchanged.
const Account* SampleData::account(const std::string& username) const {
    for (const auto& a : accounts)
        if (a.username == username) return &a;
    return nullptr;
}

// Returns a copy because the fallback account exists only inside this call. Its quotas stay at the
// struct's defaults of 500 and 200.
Account SampleData::account_or_default(const std::string& username) const {
    if (const Account* a = account(username)) return *a;
    Account a;
    a.username = username;
    a.site = "NL";
    a.whoami = {{"username", username}, {"userId", username}, {"site_code", "NL"},
                {"registrationMarketplaceId", "EBAY_NL"}};
    a.account_site = {{"site_code", "NL"}, {"site_label", "NL"}, {"site", "NL"}, {"username", username}};
    return a;
}

const Json* SampleData::category(const std::string& site, const std::string& id) const {
    auto it = categories.find(canon_site(site));
    // An empty id is refused up front, as records lacking an "id" read as "" below and would match
    // it.
    if (it == categories.end() || id.empty()) return nullptr;
    for (const auto& c : *it)
        if (c.value("id", "") == id) return &c;
    return nullptr;
}

// " gb " becomes "UK"; codes other than GB are only trimmed and put in upper case.
std::string canon_site(const std::string& site) {
    std::string s = to_upper(trim(site));
    return s == "GB" ? "UK" : s;
}

std::string site_or_nl(const std::string& site) {
    std::string s = canon_site(site);
    return s.empty() ? "NL" : s;
}

// Signs and spaces fail too. Length is not limited, so a string that passes may still overflow a
// number type.
bool all_digits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

bool is_http(const std::string& s) { return s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0; }

// ---- state ------------------------------------------------------------------

void State::clear() {
    seen_tokens.clear();
    sessions.clear();
    auto_user.clear();
    pending.clear();
    web_sessions.clear();
    faults.clear();
    journal.clear();
    usage.clear();
    batches.clear();
    pictures.clear();
    next_batch = 1;
    // The switches and the listing counters start over together, because the counters are measured
    // from the moment the switches were set.
    listing_switches = Json::object();
    listings_answered = 0;
    listings_set_at = std::chrono::steady_clock::now();
    listings_pages_answered.clear();
    listings_later_answered = 0;
    ai_requests.clear();
}

// auto_user is copied only when the session is made; an existing session is returned untouched.
// The reference survives later insertions, since std::map does not move its elements.
Session& State::session(const std::string& token) {
    auto it = sessions.find(token);
    if (it != sessions.end()) return it->second;
    Session& s = sessions[token];
    s.user = auto_user;
    return s;
}

// Rollover happens on access, not by a timer. A new user's empty month and day match nothing, so
// both branches run and stamp them. Limits set through the control API survive the rollover.
Usage& State::usage_of(const std::string& user, std::time_t now) {
    Usage& u = usage[user];
    const std::string month = month_of(now), day = day_of(now);
    if (u.month != month) {
        u.month = month;
        u.used_month = 0;
        u.images_used = 0;
        u.voice_used = 0;
    }
    if (u.day != day) {
        u.day = day;
        u.used_today = 0;
    }
    return u;
}

namespace {

std::string without_trailing_slash(const std::string& p) {
    if (p.size() > 1 && p.back() == '/') return p.substr(0, p.size() - 1);
    return p;
}

}  // namespace

bool State::note_connection(int client_port, std::time_t now) {
    // httplib closes a connection after 5 idle seconds; a port heard from
    // more recently is still the same connection.
    constexpr std::time_t kKeepAlive = 5;
    auto it = connections.find(client_port);
    // Must be worked out before the time is overwritten below. A port last heard at 100 counts as
    // reused at 105 but not at 106.
    const bool reused = it != connections.end() && now - it->second <= kKeepAlive;
    connections[client_port] = now;
    // Stale ports are dropped only once the map grows past 512. The port just noted has age 0 and
    // stays.
    if (connections.size() > 512)
        for (auto c = connections.begin(); c != connections.end();)
            c = now - c->second > kKeepAlive ? connections.erase(c) : std::next(c);
    return reused;
}

// Walks the faults in list order and returns the first that applies. The order of checks matters:
// method, path and query must all match before `after` or `count` is touched, so unrelated
// requests use nothing up.
std::optional<Fault> State::take_fault(const std::string& method, const std::string& path, bool reused_connection,
                                      const std::multimap<std::string, std::string>& query) {
    const std::string bare = without_trailing_slash(path);
    const bool has_slash = bare != path;
    // Every parameter the fault names, with the value it names (as text).
    auto carries = [&query](const Json& wanted) {
        for (auto w = wanted.begin(); w != wanted.end(); ++w) {
            // Non-string values are compared by their JSON text, so a wanted 2 matches "2" in the
            // query.
            const std::string value = w->is_string() ? w->get<std::string>() : w->dump();
            const auto [from, to] = query.equal_range(w.key());
            // A repeated parameter needs just one matching value; an absent one gives an empty
            // range and fails.
            if (std::none_of(from, to, [&](const auto& q) { return q.second == value; })) return false;
        }
        return true;
    };
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        Fault& f = *it;
        if (!f.method.empty() && f.method != method) continue;
        // A prefix is compared with the path as sent; an exact fault ignores one trailing slash,
        // so "/a/" hits "/a".
        const bool hit = f.prefix ? path.compare(0, f.path.size(), f.path) == 0 : bare == f.path;
        if (!hit || !carries(f.query)) continue;
        // The repeat with a trailing slash is exactly what this fault lets through.
        if (f.kind == "404_unless_slash" && has_slash) continue;
        // With after = 2 and count = 1, two matching requests pass, the third is hit and the fault
        // is gone. A request let through goes on to the later faults, which may still hit it.
        if (f.after > 0) {
            --f.after;
            continue;
        }
        // Copied first, because the erase below destroys the element `f` refers to.
        Fault taken = f;
        if (f.kind == "close" && reused_connection) return taken;
        // Only a positive count runs down; a negative one leaves the fault in place.
        if (f.count > 0 && --f.count == 0) faults.erase(it);
        return taken;
    }
    return std::nullopt;
}

// ---- helpers ----------------------------------------------------------------

std::string random_hex(std::size_t bytes) {
    // The generator is shared by all callers and is not thread-safe, so it has a mutex of its own,
    // independent of State::mu.
    static std::mutex mu;
    static std::mt19937_64 rng{std::random_device{}()};
    static const char* digits = "0123456789abcdef";
    std::lock_guard<std::mutex> lock(mu);
    std::string out;
    out.reserve(bytes * 2);
    for (std::size_t i = 0; i < bytes; ++i) {
        auto b = static_cast<unsigned>(rng() & 0xff);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

namespace {

constexpr std::array<std::uint32_t, 64> kSha256K = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie in 1..31, since shifting a 32-bit value by 32 is undefined.
inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

std::string sha256_hex(const std::string& data) {
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string msg = data;
    // Taken before padding, as the digest covers the length of the original data.
    const std::uint64_t bit_len = static_cast<std::uint64_t>(data.size()) * 8;
    // Padding is 0x80, zeros up to 56 modulo 64, then the 8-byte length. 3 bytes fill one block;
    // 56 bytes leave no room for the length and spill into a second.
    msg += static_cast<char>(0x80);
    while (msg.size() % 64 != 56) msg += '\0';
    for (int i = 7; i >= 0; --i) msg += static_cast<char>((bit_len >> (i * 8)) & 0xff);
    for (std::size_t off = 0; off < msg.size(); off += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            // Read as unsigned, or bytes from 0x80 up would be sign-extended and corrupt the word.
            const auto* p = reinterpret_cast<const unsigned char*>(msg.data() + off + i * 4);
            w[i] = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
        }
        for (int i = 16; i < 64; ++i) {
            std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            std::uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[i] + w[i];
            std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The shift runs from `hh` down to `a` so that each variable takes its neighbour's old
            // value; another order would overwrite values still needed.
            hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
        }
        h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
    }
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::uint32_t v : h)
        for (int i = 7; i >= 0; --i) out += digits[(v >> (i * 4)) & 15];
    return out;
}

namespace {

std::tm utc_tm(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}

std::string format_utc(std::time_t t, const char* fmt) {
    std::tm tm = utc_tm(t);
    // The longest format used here needs 20 characters and a terminator.
    char buf[40];
    std::strftime(buf, sizeof buf, fmt, &tm);
    return buf;
}

}  // namespace

std::string iso_utc(std::time_t t) { return format_utc(t, "%Y-%m-%dT%H:%M:%SZ"); }
std::string month_of(std::time_t t) { return format_utc(t, "%Y-%m"); }
std::string day_of(std::time_t t) { return format_utc(t, "%Y-%m-%d"); }

// December is the special case: 2026-12-15 has tm_mon 11, giving month 0 of 2027. timegm reads the
// fields as UTC, where mktime would apply the local zone.
std::time_t next_month_start(std::time_t t) {
    std::tm tm = utc_tm(t);
    std::tm next{};
    next.tm_year = tm.tm_mon == 11 ? tm.tm_year + 1 : tm.tm_year;
    next.tm_mon = (tm.tm_mon + 1) % 12;
    next.tm_mday = 1;
    return timegm(&next);
}

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 characters pass through
// intact.
std::string to_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string to_upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n";
    auto b = s.find_first_not_of(ws);
    // Text of nothing but whitespace must leave here, as substr would throw on npos.
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Works in one pass over the input, so the "&" of an entity it has just written is not escaped
// again.
std::string html_escape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string fold_case(const std::string& s) {
    std::string out = to_lower(s);
    // U+00C0..U+00DE (but not U+00D7) are C3 80..C3 9E in UTF-8; their small
    // letters sit 0x20 higher.
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
        auto a = static_cast<unsigned char>(out[i]), b = static_cast<unsigned char>(out[i + 1]);
        // "É" (C3 89) becomes "é" (C3 A9). The byte length never changes, so offsets into the
        // folded text also fit the original.
        if (a == 0xC3 && b >= 0x80 && b <= 0x9E && b != 0x97) out[i + 1] = static_cast<char>(b + 0x20);
    }
    return out;
}

}  // namespace qv::devserver
