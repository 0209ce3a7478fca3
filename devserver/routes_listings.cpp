// The seller's online listings: the paged listings endpoint, each listing's
// picture addresses and item specifics, a category's aspects as the listings
// manager asks for them, and the listing pictures themselves, served on the
// stand-in's own port. Switches under /__stub/listings shape the answers.
#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "listings_data.h"
#include "router.h"
#include "sample_pictures.h"

namespace qv::devserver {

namespace {

const char* const kSwitches[] = {"count",        "pages",          "bare_list",        "duplicate_ids",
                                 "empty_first_page", "empty_page", "page_size",        "total_pages",
                                 "page_answer",      "pages_only", "first_page",       "later_page_size",
                                 "page_error",       "change",     "change_after",     "ends",
                                 "grow_every_ms",    "twice",      "change_every",     "grow_every_later_page",
                                 "pictures",         "aspects_shape", "variations",    "variations_detail",
                                 "picture_format",   "picture_delay_ms", "inserts",    "beyond",
                                 "answer_order",     "ended_details"};

// Pages of listings go out as they are: the HTTP library would otherwise
// compress every page at its slowest setting for a client that accepts it,
// which makes a sync of 100 pages crawl.
void send_page(Ctx& c, const Json& body) {
    c.res.status = 200;
    c.res.set_content(body.dump(), "application/json; charset=utf-8");
}

Json switches_of(Ctx& c) {
    std::lock_guard<std::mutex> lock(c.state.mu);
    return c.state.listing_switches;
}

bool flag(const Json& s, const char* key) { return s.contains(key) && s[key].is_boolean() && s[key].get<bool>(); }

int int_switch(const Json& s, const char* key, int fallback) {
    return s.contains(key) && s[key].is_number_integer() ? s[key].get<int>() : fallback;
}

// The account as it is after one step of the `change` switch: a listing new
// at the top, two listings that swapped places (the sixth and the 206th), the
// sixth listing gone (on page 1), or the 206th gone (on page 2). `fresh` is
// the index a new listing is made from.
void change_step(std::vector<int>& all, const std::string& change, int fresh) {
    if (change == "insert_top") {
        all.insert(all.begin(), fresh);
    } else if (change == "swap") {
        if (all.size() > 205) std::swap(all[5], all[205]);
    } else if (change == "leave_read") {
        if (all.size() > 5) all.erase(all.begin() + 5);
    } else if (change == "leave_page_2") {
        if (all.size() > 205) all.erase(all.begin() + 205);
    }
}

// The `change` switch: one step, or a list of them taken in order (five
// listings gone, one gone and one new ...).
void change_listings(std::vector<int>& all, const Json& change, int count) {
    int fresh = count;
    auto step = [&](const Json& s) {
        if (!s.is_string()) return;
        const std::string name = s.get<std::string>();
        change_step(all, name, name == "insert_top" ? fresh++ : fresh);
    };
    if (change.is_array()) {
        for (const Json& s : change) step(s);
    } else {
        step(change);
    }
}

// A switch that is a list of steps (`ends`, `twice`): a single object is a list of one.
std::vector<Json> steps_of(const Json& s, const char* key) {
    std::vector<Json> out;
    if (!s.contains(key)) return out;
    const Json& v = s[key];
    if (v.is_object()) out.push_back(v);
    if (v.is_array())
        for (const Json& e : v)
            if (e.is_object()) out.push_back(e);
    return out;
}

// The newest listings made by `grow_every_ms` are numbered from here, clear
// of the account's own and of those `change` adds; those `inserts` adds
// below them.
constexpr int kGrownFrom = 900000000;
constexpr int kInsertedFrom = 800000000;

// A listing the list holds a second time, beyond the page size of the page
// that shows it (`twice` with `extra`): no place of the list, nor of the total.
struct ExtraEntry {
    int index;  // the listing
    int after;  // shown after the entry at this place
};

// What the listings endpoint had answered since the switches were set, when
// a request came: how many pages, which ones, and how long ago they were set.
struct Answered {
    int count = 0;
    std::set<int> pages;
    // Pages after the first asked for, this request counted when it is one.
    int later = 0;
    std::chrono::steady_clock::duration since{};
    // Whether a step of `ends` or `twice` is in force: once `after` pages
    // were answered and, with `after_page`, once that page was.
    bool reached(const Json& step) const {
        if (count < step.value("after", 0)) return false;
        const int page = step.value("after_page", 0);
        return page <= 0 || pages.count(page) > 0;
    }
};

// The account's listings as the listings endpoint holds them for a request:
// the `change`, `ends`, `inserts`, `grow_every_ms` and `twice` switches taken
// in that order.
struct ListNow {
    std::vector<int> all;
    std::vector<ExtraEntry> extras;
};
ListNow listings_now(const Json& sw, const std::string& user, const std::string& home, const std::string& site,
                     const Answered& answered) {
    const int count = listing_count(user, sw);
    const std::vector<int> original = listing_indexes(user, home, site, count);
    ListNow now{original, {}};
    std::vector<int>& all = now.all;
    // The account changes once the first `change_after` pages were answered.
    // With `change_every` M it changes so again after every M pages more.
    const int after = int_switch(sw, "change_after", 1);
    if (sw.contains("change") && answered.count >= after) {
        const int every = int_switch(sw, "change_every", 0);
        const int times = every > 0 ? std::min(1 + (answered.count - after) / every, 100000) : 1;
        for (int t = 0; t < times; ++t) change_listings(all, sw["change"], count + 1000 * t);
    }
    // Listings that end once their step is reached: `listing` is a place in
    // the list as it was before any change.
    for (const Json& e : steps_of(sw, "ends")) {
        const int place = e.value("listing", -1);
        if (!answered.reached(e) || place < 0 || place >= static_cast<int>(original.size())) continue;
        std::erase(all, original[place]);
    }
    // New listings below the top, as a server that does not keep its list
    // newest first: each step's listing stands at place `at` of the list as
    // it is then, once the step is reached.
    const std::vector<Json> inserts = steps_of(sw, "inserts");
    for (size_t n = 0; n < inserts.size(); ++n) {
        if (!answered.reached(inserts[n])) continue;
        const int at = std::clamp(inserts[n].value("at", 0), 0, static_cast<int>(all.size()));
        all.insert(all.begin() + at, kInsertedFrom + static_cast<int>(n));
    }
    // A new listing at the top every N ms since the switches were set, and
    // one before every Mth answer of a page after the first: an account that
    // grows while a run reads its later pages, at the run's own pace however
    // slowly it goes.
    long long grown = 0;
    if (const int every = int_switch(sw, "grow_every_ms", 0); every > 0)
        grown += std::chrono::duration_cast<std::chrono::milliseconds>(answered.since).count() / every;
    if (const int every = int_switch(sw, "grow_every_later_page", 0); every > 0) grown += answered.later / every;
    if (grown > 0) {
        const int n = static_cast<int>(std::min<long long>(grown, 100000));
        std::vector<int> fresh;
        fresh.reserve(n);
        for (int k = n - 1; k >= 0; --k) fresh.push_back(kGrownFrom + k);
        all.insert(all.begin(), fresh.begin(), fresh.end());
    }
    // A listing held twice: the one at place `listing` (as before any change)
    // stands again at place `at` of the list as it is then, or, with `extra`,
    // is shown once more after the entry at place `at` without taking a place.
    for (const Json& e : steps_of(sw, "twice")) {
        const int place = e.value("listing", -1);
        if (!answered.reached(e) || place < 0 || place >= static_cast<int>(original.size())) continue;
        const int at = std::clamp(e.value("at", 0), 0, static_cast<int>(all.size()));
        if (e.value("extra", false)) now.extras.push_back({original[place], at});
        else all.insert(all.begin() + at, original[place]);
    }
    return now;
}

// How long a page waits for its turn under `answer_order`: a run that does
// not ask for it in that order is answered as it asks, only later.
constexpr auto kTurnWait = std::chrono::seconds(5);

// What was answered before this request; a page request (`page` above 0)
// counts itself from here on, once it is its turn (`answer_order`: the
// pages in the order they are answered, then as they come).
Answered answered_so_far(Ctx& c, int page) {
    std::unique_lock<std::mutex> lock(c.state.mu);
    if (page > 0) {
        c.state.listings_turn.wait_for(lock, kTurnWait, [&] {
            const auto it = c.state.listing_switches.find("answer_order");
            if (it == c.state.listing_switches.end() || !it->is_array()) return true;
            const size_t turn = static_cast<size_t>(c.state.listings_answered);
            return turn >= it->size() || !(*it)[turn].is_number_integer() || (*it)[turn].get<int>() == page;
        });
        c.state.listings_turn.notify_all();
    }
    if (page > 1) ++c.state.listings_later_answered;
    Answered a{c.state.listings_answered, c.state.listings_pages_answered, c.state.listings_later_answered,
               std::chrono::steady_clock::now() - c.state.listings_set_at};
    if (page > 0) {
        ++c.state.listings_answered;
        c.state.listings_pages_answered.insert(page);
    }
    return a;
}

int int_param(Ctx& c, const char* key, int fallback) {
    const std::string v = trim(c.param(key));
    if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos) return fallback;
    return std::stoi(v);
}

std::string home_site_of(const SampleData& data, const std::string& username) {
    const Account* a = data.account(username);
    return a ? a->site : "NL";
}

// The listing an item id names, when it exists for the given switches.
std::optional<ListingRef> known_listing(Ctx& c, const Json& switches) {
    auto ref = parse_item_id(c.data, c.param("item_id"));
    if (!ref) return std::nullopt;
    if (ref->username.empty()) ref->username = c.account ? c.account->username : "";
    if (ref->index >= listing_count(ref->username, switches)) return std::nullopt;
    return ref;
}

Json simple_aspect(const Json& a) {
    std::string mode = to_lower(a.value("mode", "FREE_TEXT"));
    return {{"name", a.value("name", "")},
            {"required", a.value("required", false)},
            {"mode", mode},
            {"selection_only", mode == "selection_only"},
            {"values", a.value("values", Json::array())}};
}

void send_picture(Ctx& c, const Json& switches, const std::string& item_id, int n, int size) {
    const std::string format = switches.value("picture_format", "jpeg");
    const std::uint32_t seed = seed_of(item_id);
    const int px = std::clamp(size, 32, 800);
    std::string bytes;
    std::string type;
    if (format == "png") {
        bytes = sample_png(px, px, seed, n);
        type = "image/png";
    } else if (format == "webp") {
        bytes = sample_webp();
        type = "image/webp";
    } else if (format == "html") {
        bytes = "<!doctype html><html><body><h1>Sign in to see this picture</h1></body></html>";
        type = "text/html; charset=utf-8";
    } else if (format == "tiny") {
        bytes = sample_jpeg(px, px, seed, n).substr(0, 60);
        type = "image/jpeg";
    } else {
        bytes = sample_jpeg(px, px, seed, n);
        type = format == "none" ? "" : "image/jpeg";
    }
    c.res.status = 200;
    const int delay_ms = switches.contains("picture_delay_ms") && switches["picture_delay_ms"].is_number_integer()
                             ? std::clamp(switches["picture_delay_ms"].get<int>(), 0, 60000)
                             : 0;
    if (delay_ms > 0) {
        // A slow body: the headers at once, the bytes in ten pieces over the delay.
        auto data = std::make_shared<std::string>(std::move(bytes));
        const size_t piece = std::max<size_t>(1, (data->size() + 9) / 10);
        c.res.set_content_provider(data->size(), type.empty() ? "application/octet-stream" : type,
                                   [data, piece, delay_ms](size_t offset, size_t, httplib::DataSink& sink) {
                                       std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms / 10));
                                       const size_t n = std::min(piece, data->size() - offset);
                                       return sink.write(data->data() + offset, n);
                                   });
        return;
    }
    if (type.empty()) {
        // No Content-Type at all: the bytes go out through a provider without one.
        auto data = std::make_shared<std::string>(std::move(bytes));
        c.res.set_content_provider(data->size(), "", [data](size_t offset, size_t length, httplib::DataSink& sink) {
            return sink.write(data->data() + offset, std::min(length, data->size() - offset));
        });
    } else {
        c.res.set_content(bytes, type);
    }
}

}  // namespace

void add_listing_routes(Router& r) {
    r.get("/web/listings", Access::SignedIn, [](Ctx& c) {
        const Json sw = switches_of(c);
        // Pages counted from 0 (`first_page` 0): the page asked for as 1 is the second.
        const int first_page = int_switch(sw, "first_page", 1) == 0 ? 0 : 1;
        const int page = std::max(first_page, int_param(c, "page", 1));
        const Answered answered = answered_so_far(c, page);
        const std::string user = c.account->username;
        const std::string home = c.account->site.empty() ? "NL" : c.account->site;
        const std::string site = canon_site(c.param("site"));
        // A server that ignores the page size asked for sends `page_size` a page.
        const int asked_size = sw.contains("page_size") && sw["page_size"].is_number_integer()
                                   ? std::clamp(sw["page_size"].get<int>(), 1, 1000000)
                                   : std::clamp(int_param(c, "per_page", 200), 1, 200);
        const ListNow now = listings_now(sw, user, home, site, answered);
        const std::vector<int>& all = now.all;
        const int total = static_cast<int>(all.size());
        // A server that cuts its pages anew after the first one (`later_page_size`).
        const int later = std::clamp(int_switch(sw, "later_page_size", 0), 0, 1000000);
        const int per_page = later > 0 && page > first_page ? later : asked_size;
        const int total_pages = std::max(1, (total + per_page - 1) / per_page);
        const int start = (page - first_page) * per_page;
        Json items = Json::array();
        auto add = [&](int from, int to) {
            for (int k = std::max(0, from); k < std::min(total, to); ++k) {
                items.push_back(listing_record(user, home, all[k], c.pictures_base));
                for (const ExtraEntry& x : now.extras)
                    if (x.after == k) items.push_back(listing_record(user, home, x.index, c.pictures_base));
            }
        };
        // Pages that overlap: each after the first starts again with the last
        // listings of the page before (`duplicate_ids` true: 3 of them, N: N).
        const int repeated = flag(sw, "duplicate_ids") ? 3 : std::clamp(int_switch(sw, "duplicate_ids", 0), 0, 1000000);
        if (repeated > 0 && page > first_page) add(start - repeated, start);
        // One listing shown once more beyond the page's size (`beyond`): the
        // next page's first, or the listing at a place (as before any
        // change, a pinned one), on top of the page or after its own; on
        // every page but the last, or on the pages listed.
        std::optional<int> beyond_index;
        bool beyond_on_top = false;
        if (const auto it = sw.find("beyond"); it != sw.end() && it->is_object()) {
            const Json& b = *it;
            bool here = page < first_page + total_pages - 1;
            if (b.contains("pages") && b["pages"].is_array())
                here = std::any_of(b["pages"].begin(), b["pages"].end(),
                                   [&](const Json& p) { return p.is_number_integer() && p.get<int>() == page; });
            const Json& which = b.contains("listing") ? b["listing"] : Json("next");
            if (here && which == "next" && start + per_page < total) {
                beyond_index = all[start + per_page];
            } else if (here && which.is_number_integer()) {
                const std::vector<int> original = listing_indexes(user, home, site, listing_count(user, sw));
                const int place = which.get<int>();
                if (place >= 0 && place < static_cast<int>(original.size())) beyond_index = original[place];
            }
            beyond_on_top = b.value("at", "end") == "top";
        }
        if (beyond_index && beyond_on_top) items.push_back(listing_record(user, home, *beyond_index, c.pictures_base));
        add(start, start + per_page);
        if (beyond_index && !beyond_on_top) items.push_back(listing_record(user, home, *beyond_index, c.pictures_base));
        if (flag(sw, "empty_first_page") && page == 1) items = Json::array();
        if (sw.contains("empty_page") && sw["empty_page"].is_number_integer() && sw["empty_page"].get<int>() == page)
            items = Json::array();
        // One page answered with a body of the test's choosing (a cut text, a
        // proxy's page, another shape), whichever order the pages are asked in.
        if (const auto it = sw.find("page_answer");
            it != sw.end() && it->is_object() && it->value("page", 0) == page && it->contains("body")) {
            const Json& body = (*it)["body"];
            c.res.status = it->contains("status") && (*it)["status"].is_number_integer()
                               ? std::clamp((*it)["status"].get<int>(), 200, 599)
                               : 200;
            if (body.is_string()) c.res.set_content(body.get<std::string>(), it->value("content_type", "text/plain"));
            else c.res.set_content(body.dump(), "application/json; charset=utf-8");
            return;
        }
        // A page the server could not read its listings for: 200, no
        // listings and an `error` member.
        if (const auto it = sw.find("page_error"); it != sw.end() && it->is_object() && it->value("page", 0) == page) {
            send_page(c, {{"items", Json::array()}, {"error", it->value("error", Json("internal error"))}});
            return;
        }
        if (flag(sw, "bare_list")) {
            send_page(c, items);
            return;
        }
        const Json stated_pages = sw.contains("total_pages") ? sw["total_pages"] : Json(total_pages);
        // The shape with a page count and nothing else about the account.
        if (flag(sw, "pages_only")) {
            send_page(c, {{"items", items}, {"total_pages", stated_pages}});
            return;
        }
        send_page(c, {{"items", items},
                     {"page", page},
                     {"per_page", per_page},
                     {"total_pages", stated_pages},
                     {"total_entries", total},
                     {"site", site}});
    });

    r.get("/web/listing_images", Access::SignedIn, [](Ctx& c) {
        const Json sw = switches_of(c);
        const auto ref = known_listing(c, sw);
        if (!ref) {
            c.json(404, {{"detail", "Listing " + c.param("item_id") + " not found"}});
            return;
        }
        const std::string id = trim(c.param("item_id"));
        Json images = Json::array();
        for (int n = 0; n < listing_picture_count(ref->index, sw); ++n)
            images.push_back(listing_picture_url(c.pictures_base, id, n, 1600));
        c.json(200, {{"item_id", id}, {"images", images}});
    });

    r.get("/web/item_specifics", Access::SignedIn, [](Ctx& c) {
        const Json sw = switches_of(c);
        const auto ref = known_listing(c, sw);
        if (!ref) {
            c.json(404, {{"detail", "Listing " + c.param("item_id") + " not found"}});
            return;
        }
        c.json(200, {{"item_id", trim(c.param("item_id"))},
                     {"item_specifics", listing_item_specifics(home_site_of(c.data, ref->username), ref->index)}});
    });

    r.get("/web/aspects", Access::Token, [](Ctx& c) {
        std::string site = canon_site(c.param("site"));
        if (site.empty()) site = "NL";
        const std::string id = trim(c.param("category_id"));
        if (!c.data.category(site, id)) {
            c.json(400, {{"detail", "Unknown category " + (id.empty() ? std::string("(none)") : id) + " for site " +
                                        site}});
            return;
        }
        const std::string shape = switches_of(c).value("aspects_shape", "simple");
        Json aspects = Json::array();
        if (shape != "empty")
            for (const auto& a : sample_aspects(c.data, site, id)) aspects.push_back(shape == "marketplace" ? marketplace_aspect(a) : simple_aspect(a));
        c.json(200, {{"category_id", id}, {"site", site}, {"aspects", aspects}});
    });

    r.get_regex(R"(/images/g/([0-9A-Za-z]{1,32})-([0-9]{1,2})/s-l([0-9]{2,4})\.(jpg|jpeg|png|webp))", Access::Open,
                [](Ctx& c) {
                    send_picture(c, switches_of(c), c.req.matches[1], std::stoi(c.req.matches[2]),
                                 std::stoi(c.req.matches[3]));
                });

    r.control("POST", "/__stub/listings", [](Ctx& c) {
        const Json body = trim(c.req.body).empty() ? Json::object() : Json::parse(c.req.body, nullptr, false);
        if (!body.is_object()) {
            c.json(400, {{"detail", "a JSON object is required"}});
            return;
        }
        for (auto it = body.begin(); it != body.end(); ++it) {
            if (std::none_of(std::begin(kSwitches), std::end(kSwitches), [&](const char* k) { return it.key() == k; })) {
                c.json(400, {{"detail", "unknown switch " + it.key()}});
                return;
            }
        }
        std::lock_guard<std::mutex> lock(c.state.mu);
        for (auto it = body.begin(); it != body.end(); ++it) {
            if (it->is_null()) c.state.listing_switches.erase(it.key());
            else c.state.listing_switches[it.key()] = *it;
        }
        c.state.listings_answered = 0;
        c.state.listings_pages_answered.clear();
        c.state.listings_later_answered = 0;
        c.state.listings_set_at = std::chrono::steady_clock::now();
        c.state.listings_turn.notify_all();
        c.json(200, c.state.listing_switches);
    });

    r.control("GET", "/__stub/listings", [](Ctx& c) { c.json(200, switches_of(c)); });

    // The item ids the listings endpoint holds at this moment for an account
    // (`user`, else seller_one) and a site (`site`, empty for all), in its
    // order; a listing held twice is there twice. Asking counts as no page.
    r.control("GET", "/__stub/listings/ids", [](Ctx& c) {
        const Json sw = switches_of(c);
        const Answered answered = answered_so_far(c, 0);
        const std::string user = c.param("user").empty() ? "seller_one" : c.param("user");
        const Account* a = c.data.account(user);
        const std::string home = a && !a->site.empty() ? a->site : "NL";
        Json ids = Json::array();
        for (int index : listings_now(sw, user, home, canon_site(c.param("site")), answered).all)
            ids.push_back(listing_item_id(user, index));
        c.json(200, {{"ids", ids}});
    });

    r.control("DELETE", "/__stub/listings", [](Ctx& c) {
        std::lock_guard<std::mutex> lock(c.state.mu);
        c.state.listing_switches = Json::object();
        c.state.listings_answered = 0;
        c.state.listings_pages_answered.clear();
        c.state.listings_later_answered = 0;
        c.state.listings_set_at = std::chrono::steady_clock::now();
        c.state.listings_turn.notify_all();
        c.json(200, {{"ok", true}});
    });
}

std::optional<Json> listing_held_now(Ctx& c, const std::string& item_id) {
    if (!c.account) return std::nullopt;
    const std::string user = c.account->username;
    const std::string home = c.account->site.empty() ? "NL" : c.account->site;
    const std::string id = trim(item_id);
    const Json sw = switches_of(c);
    const ListNow now = listings_now(sw, user, home, "", answered_so_far(c, 0));
    for (int index : now.all)
        if (listing_item_id(user, index) == id) return listing_record(user, home, index, c.pictures_base);
    return std::nullopt;
}

bool listing_of_account(Ctx& c, const std::string& item_id) {
    if (!c.account) return false;
    const std::optional<ListingRef> ref = parse_item_id(c.data, item_id);
    return ref && ref->username == c.account->username;
}

Json ended_details_answer(Ctx& c, const std::string& item_id) {
    const Json sw = switches_of(c);
    if (!sw.contains("ended_details") || !sw["ended_details"].is_object()) return {{"ok", false}};
    std::string text = sw["ended_details"].dump();
    const std::string id = trim(item_id);
    for (std::size_t at = text.find("{id}"); at != std::string::npos; at = text.find("{id}", at + id.size()))
        text.replace(at, 4, id);
    return Json::parse(text, nullptr, false);
}

// The variations flag as the switch sets it: true or false, or an error
// answer (404, or 500 with `detail`). Nothing when the switch is not set.
bool answer_variations_switch(Ctx& c) {
    const Json sw = switches_of(c);
    if (!sw.contains("variations")) return false;
    const Json& v = sw["variations"];
    const std::string id = trim(c.param("category_id"));
    if (v.is_boolean()) {
        c.json(200, {{"category_id", id}, {"variations_enabled", v.get<bool>()}});
        return true;
    }
    const int status = v.is_number_integer() ? v.get<int>() : 500;
    if (status == 404) {
        c.json(404, {{"detail", "Not Found"}});
    } else {
        c.json(status, {{"detail", sw.value("variations_detail", "Variations lookup failed upstream")}});
    }
    return true;
}

}  // namespace qv::devserver
