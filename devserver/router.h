#pragma once
// How every request of the stand-in is handled: journal, switched-on faults,
// the client-token check and the sign-in check run here, around the handlers
// that the routes_*.cpp files add.

#include <httplib.h>

#include <functional>
#include <optional>
#include <string>

#include "devserver.h"
#include "state.h"

namespace qv::devserver {

// Who may ask.
enum class Access {
    Open,      // browser pages, hosted pictures, /healthz
    Token,     // the client's Authorization: Bearer token is required
    SignedIn,  // the token, and its session signed in to the marketplace
};

struct Ctx {
    const httplib::Request& req;
    httplib::Response& res;
    State& state;
    const SampleData& data;
    const Options& opts;
    std::string base;                // http://127.0.0.1:<port>
    std::string token;               // lower-case client token; empty when none was sent
    std::optional<Account> account;  // set for SignedIn routes
    std::string pictures_base;       // https://127.0.0.1:<tls port>: listing pictures are named with it

    std::string param(const std::string& key) const;  // "" when absent
    void json(int status, const Json& body);
    void html(int status, const std::string& page);
    void text(int status, const std::string& body);
};

using RouteFn = std::function<void(Ctx&)>;

class Router {
public:
    Router(httplib::Server& srv, State& state, const SampleData& data, const Options& opts,
           std::function<std::string()> base_url);

    // `path` is a plain path and is also served with a trailing "/" (the
    // client repeats a 404 that way); use the *_regex forms for patterns.
    void get(const std::string& path, Access access, RouteFn fn);
    void post(const std::string& path, Access access, RouteFn fn);
    // A POST whose URL-encoded form may be larger than the HTTP library's own
    // form limit (pictures sent inline); the form reaches the handler's params.
    void post_large_form(const std::string& path, Access access, RouteFn fn);
    void get_regex(const std::string& pattern, Access access, RouteFn fn);

    // The control API: JSON in and out, never journaled, never faulted.
    void control(const std::string& method, const std::string& path, RouteFn fn);

    // Registered last: every other address is journaled and answers 404.
    void add_fallbacks();

    // Where the https listener serves the pictures (Ctx::pictures_base); the
    // own base when unset.
    void set_pictures_base(std::function<std::string()> pictures_base) { m_pictures_base = std::move(pictures_base); }

    // The client token of a request: lower-case 64 hex digits, or "".
    static std::string bearer_token(const httplib::Request& req);

private:
    void add(const std::string& method, const std::string& pattern, Access access, RouteFn fn, bool control);
    void dispatch(const httplib::Request& req, httplib::Response& res, Access access, const RouteFn& fn,
                  bool control);

    httplib::Server& m_srv;
    State& m_state;
    const SampleData& m_data;
    const Options& m_opts;
    std::function<std::string()> m_base_url;
    std::function<std::string()> m_pictures_base;
};

// The routes, one file each.
void add_auth_routes(Router& r);      // sign-in, account, sign-in page
void add_taxonomy_routes(Router& r);  // category search, aspects, conditions, variations flag
void add_media_routes(Router& r);     // picture upload and hosting, usage counters
void add_draft_routes(Router& r);     // draft batches and the web editor
void add_web_routes(Router& r);       // policies, store categories, docs, health
void add_stub_routes(Router& r);      // /__stub/ control API
void add_listing_details_routes(Router& r);  // one listing's details for import, sample pictures
void add_ai_routes(Router& r);        // AI analyses and the category tree

// Lower-case words of a text (letters, digits and any non-ASCII character).
std::vector<std::string> words_of(const std::string& text);
// Categories of a site whose name or path holds every word of q, best first.
Json search_categories(const SampleData& data, const std::string& site, const std::string& q);
void add_listing_routes(Router& r);   // online listings, their pictures and specifics, aspects

// The sample aspects of a category of a site (the site's default list for a
// category without its own).
Json sample_aspects(const SampleData& data, const std::string& site, const std::string& category_id);
// A sample aspect in the marketplace shape (localizedAspectName, aspectConstraint, aspectValues).
Json marketplace_aspect(const Json& a);

// The /__stub/listings variations switch, when set: answers and returns true.
bool answer_variations_switch(Ctx& c);
// The record of a listing the signed-in account's listings hold at this
// moment (the listings switches applied, every site), as /web/listings
// sends it; nothing for one that is not there (ended, or never was).
std::optional<Json> listing_held_now(Ctx& c, const std::string& item_id);
// Whether an item id is one of the signed-in account's own listing numbers
// (held now or not).
bool listing_of_account(Ctx& c, const std::string& item_id);
// The details answer for one of the account's listings that ended: {"ok":
// false}, or what the `ended_details` listings switch says in its place
// ("{id}" in its texts standing for the listing asked).
Json ended_details_answer(Ctx& c, const std::string& item_id);

// The account the browser signed in with on the sign-in page (its cookie), or "".
std::string browser_user(Ctx& c);

// The files of the stand-in's data folder.
std::string pictures_dir(const std::string& data_dir);
std::string batches_dir(const std::string& data_dir);
// Writes a batch as <data>/batches/<id>.json; failures are only reported on stderr.
void save_batch_file(const std::string& data_dir, const Batch& b);
// Reads the batches a previous run kept in the data folder.
void load_batch_files(const std::string& data_dir, State& st);
// Removes the pictures and batches this stand-in wrote into the data folder.
void remove_data_files(const std::string& data_dir);

// A whole HTML page around `body_html` (the title is escaped here).
std::string html_page(const std::string& title, const std::string& body_html);

// The body of a quota refusal and its Retry-After seconds.
Json quota_refusal_body(long limit, long used_month, long used_today, std::time_t now);

}  // namespace qv::devserver
