// Health, business policies, the seller's store categories and the
// documentation placeholder.
#include "router.h"

namespace qv::devserver {

namespace {

// Steps through two levels, user name then site, and gives an empty array when either is missing,
// so callers can send the result as it is. The site must already be cleaned: keys were
// canonicalised at load, so "UK" finds nodes where "GB" would not. `c.account` is dereferenced
// unchecked; both routes that come here are registered as SignedIn.
Json store_nodes(const Ctx& c, const std::string& site) {
    auto user = c.data.stores.find(c.account->username);
    if (user == c.data.stores.end()) return Json::array();
    auto nodes = user->find(site);
    return nodes == user->end() ? Json::array() : *nodes;
}

// The policies answer lists store categories flat; nodes written with `label`
// keep that form ({category_id, label}) so both shapes reach the client.
Json flat_store_categories(const Json& nodes) {
    Json out = Json::array();
    for (const auto& n : nodes) {
        const std::string id = n.value("id", "");
        if (n.contains("name")) out.push_back({{"id", id}, {"name", n["name"]}});
        else out.push_back({{"category_id", id}, {"label", n.value("label", "")}});
    }
    return out;
}

// `kind` is the key inside the site's record. An unknown site and an absent kind both give an
// empty array, which the status route reads as "has none".
Json policy_list(const Ctx& c, const std::string& site, const char* kind) {
    auto s = c.data.policies.find(site);
    if (s == c.data.policies.end()) return Json::array();
    return s->value(kind, Json::array());
}

}  // namespace

void add_web_routes(Router& r) {
    r.get("/healthz", Access::Open, [](Ctx& c) { c.json(200, {{"ok", true}, {"env", c.opts.env}}); });

    r.get("/web/policies", Access::SignedIn, [](Ctx& c) {
        // A blank parameter becomes "NL" and "gb" becomes "UK"; the answer reports this cleaned
        // code, not what was typed.
        const std::string site = site_or_nl(c.param("site"));
        c.json(200, {{"site", site},
                     {"shipping", policy_list(c, site, "shipping")},
                     {"return", policy_list(c, site, "return")},
                     {"payment", policy_list(c, site, "payment")},
                     {"store_categories", flat_store_categories(store_nodes(c, site))}});
    });

    r.get("/web/policies/status", Access::SignedIn, [](Ctx& c) {
        // Two forms of the code are kept: `site` for the lookup and `asked` for the answer. For
        // "gb" the policies come from "UK" while the reply still says "GB".
        const std::string asked = to_upper(trim(c.param("site")));
        const std::string site = site_or_nl(asked);
        const bool ship = !policy_list(c, site, "shipping").empty();
        const bool pay = !policy_list(c, site, "payment").empty();
        const bool ret = !policy_list(c, site, "return").empty();
        c.json(200, {{"site", asked.empty() ? "NL" : asked},
                     {"has_shipping", ship},
                     {"has_payment", pay},
                     {"has_return", ret},
                     {"has_any", ship || pay || ret},
                     {"has_all", ship && pay && ret}});
    });

    // strict, prefer and debug are accepted and recorded in the journal; the
    // stand-in has only one store source, so they change nothing.
    r.get("/stores/categories", Access::SignedIn, [](Ctx& c) {
        // The first parameter that is not blank wins, in the order site_code, site, marketplace.
        // If all three are blank, site_or_nl settles on "NL".
        std::string site = c.param("site_code");
        if (trim(site).empty()) site = c.param("site");
        if (trim(site).empty()) site = c.param("marketplace");
        c.json(200, store_nodes(c, site_or_nl(site)));
    });

    r.get_regex("/docs(/.*)?", Access::Open, [](Ctx& c) {
        c.html(200, html_page("Quorvex documentation",
                              "<h1>Quorvex documentation</h1>"
                              "<p class=\"meta\">Placeholder of the local development server.</p>"
                              "<h2 id=\"title-codes-overview\">Title codes overview</h2>"
                              "<p>Photo file names carry title codes in square brackets, then price and "
                              "quantity after the last bracket. The codes are set up under "
                              "Profiles / Folder Settings.</p>"));
    });
}

}  // namespace qv::devserver
