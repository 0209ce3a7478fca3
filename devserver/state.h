#pragma once
// What the stand-in answers from and what it remembers between requests.
// SampleData is read once at start and never changed, so handlers read it
// without locking; State is everything that changes, behind one mutex.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <ctime>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qv::devserver {

using Json = nlohmann::ordered_json;

struct Account {
    std::string username;
    std::string site;          // home site, "UK" for Britain
    long eps_quota = 500;      // pictures a month; -1 unlimited
    long ai_quota = 200;       // AI credits a month; -1 unlimited
    Json whoami = Json::object();        // the account fields /account/whoami sends
    Json account_site = Json::object();  // the answer of /account/site
};

struct SampleData {
    std::vector<Account> accounts;
    Json categories;  // site -> [{id, path, variations}]
    Json aspects;     // site -> {category id -> [aspect], "default" -> [aspect]}
    Json conditions;  // {default, by_category, empty, error}
    Json policies;    // site -> {shipping, return, payment}
    Json stores;      // username -> site -> [store category node]

    // Reads the JSON files of `dir`; throws std::runtime_error naming a missing or broken file.
    static SampleData load(const std::string& dir);

    const Account* account(const std::string& username) const;
    // The account behind a signed-in name; names that are not sample accounts
    // (a test may sign in anyone) get a plain NL account of that name.
    Account account_or_default(const std::string& username) const;
    // The category record {id, path, variations} of a site, or nullptr.
    const Json* category(const std::string& site, const std::string& id) const;
};

// Site codes as the stand-in keys them: trimmed, upper case, "GB" is "UK".
std::string canon_site(const std::string& site);
// The site asked for, cleaned; "NL" when none is given.
std::string site_or_nl(const std::string& site);
// Non-empty and ASCII digits only.
bool all_digits(const std::string& s);
// An http:// or https:// address.
bool is_http(const std::string& s);

struct Session {
    std::string user;           // empty: signed out
    std::string env = "PROD";   // the marketplace environment of the last sign-in start
    std::string pending_state;  // a started sign-in not completed yet
};

struct PendingSignin {
    std::string token;
    std::string env;
    bool force_login = false;
};

struct Fault {
    std::string path;    // without a trailing "/"; with `prefix` the part before "*"
    bool prefix = false;
    std::string method;  // upper case; empty: any
    std::string kind;
    int count = 1;       // requests left to hit; below 0: until reset
    int after = 0;       // matching requests still let through first
    Json query = Json::object();  // query parameters a request must carry to be hit (none: any request)
    Json spec = Json::object();  // the whole fault as posted (status, body, headers, delay_ms, keys)
};

struct Usage {
    std::string month;  // "YYYY-MM" the counters belong to
    std::string day;    // "YYYY-MM-DD" of used_today
    long used_month = 0;
    long used_today = 0;
    std::optional<long> limit;     // set through the control API, else the account's
    long images_used = 0;
    long voice_used = 0;
    std::optional<long> ai_quota;  // set through the control API, else the account's
};

struct Batch {
    std::string id;
    std::string user;
    std::string time;  // UTC, ISO 8601
    Json body;
};

struct Picture {
    std::string file;  // "<hash>.<ext>" under <data>/pics
    std::string user;
    std::string name;  // the file name the client sent
    std::string site;
    std::size_t size = 0;
};

struct State {
    std::mutex mu;  // guards every member below

    std::set<std::string> seen_tokens;
    std::map<std::string, Session> sessions;          // client token -> session
    std::string auto_user;                            // signs in every token, old and new
    std::map<std::string, PendingSignin> pending;     // sign-in state -> who started it
    std::map<std::string, std::string> web_sessions;  // browser cookie -> user
    std::vector<Fault> faults;
    std::deque<Json> journal;
    std::map<std::string, Usage> usage;               // user -> counters
    std::map<int, std::time_t> connections;          // client port -> last request on it
    std::vector<Batch> batches;
    std::vector<Picture> pictures;
    long next_batch = 1;
    Json listing_switches = Json::object();            // /__stub/listings
    int listings_answered = 0;                         // listings pages asked for since the switches were set
    std::chrono::steady_clock::time_point listings_set_at = std::chrono::steady_clock::now();  // when they were set
    std::set<int> listings_pages_answered;             // the page numbers answered since then
    int listings_later_answered = 0;                   // of them, pages after the first
    std::condition_variable listings_turn;             // a page waiting for its turn (`answer_order`)
    std::deque<Json> ai_requests;                      // what the AI routes were sent (/__stub/ai_requests)
    // Answers a "hold" fault keeps back until the control API lets them go
    // (/__stub/release): a test does what a seller does meanwhile, for as
    // long as it takes, and then lets the answer come.
    std::condition_variable holds_changed;
    long holds_waiting = 0;   // requests held now
    long holds_entered = 0;   // requests ever held: each waits for its own number
    long holds_released = 0;  // requests with a lower number than this may go

    // Everything back to a fresh start (the sample data lives elsewhere).
    void clear();
    // The session of a token, made on first sight; while a sign-in for
    // everyone is active a new session starts signed in.
    Session& session(const std::string& token);
    // Counters of a user rolled over to the current month and day.
    Usage& usage_of(const std::string& user, std::time_t now);
    // True when the client port sent a request within the keep-alive time, so
    // this request came on a reused connection; notes the port either way.
    bool note_connection(int client_port, std::time_t now);
    // The first fault that hits this request, consumed by one; nothing when
    // none does. A "close" on a reused connection is not consumed: the HTTP
    // library silently repeats such a request on a fresh connection, and the
    // fault must hit that repeat for the caller to see the failure.
    std::optional<Fault> take_fault(const std::string& method, const std::string& path, bool reused_connection,
                                    const std::multimap<std::string, std::string>& query = {});
};

// ---- small shared helpers ---------------------------------------------------
std::string random_hex(std::size_t bytes);
std::string sha256_hex(const std::string& data);
std::string iso_utc(std::time_t t);              // 2026-03-05T10:00:00Z
std::string month_of(std::time_t t);             // 2026-03
std::string day_of(std::time_t t);               // 2026-03-05
std::time_t next_month_start(std::time_t t);     // the first of next month, 00:00 UTC
std::string to_lower(std::string s);
std::string to_upper(std::string s);
std::string trim(const std::string& s);
std::string html_escape(const std::string& s);
// Lower case for matching texts, also for the accented capitals of Latin-1.
std::string fold_case(const std::string& s);

}  // namespace qv::devserver
