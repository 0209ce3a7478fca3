// Marketplace category data: search, aspects, allowed conditions and the
// variations flag, per site from the sample files ("GB" is "UK").
#include <algorithm>

#include "router.h"

namespace qv::devserver {

namespace {

// Applied after sorting, so the best matches are the ones kept.
constexpr std::size_t kSearchMax = 50;

// Bytes from 0x80 up count as letters, so a UTF-8 character of several bytes does not split a
// word. The cast matters where char is signed: such bytes would be negative there and fail the
// test.
bool word_char(char ch) {
    auto u = static_cast<unsigned char>(ch);
    return u >= 0x80 || (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

}  // namespace

// Any run of other characters separates words, so "heren-jassen, 42" gives "heren", "jassen" and
// "42". Repeated words are kept, and text without letters or digits gives an empty list.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char ch : fold_case(text)) {
        if (word_char(ch)) {
            cur += ch;
        } else if (!cur.empty()) {
            out.push_back(cur);
            cur.clear();
        }
    }
    // The last word has no separator after it to push it out.
    if (!cur.empty()) out.push_back(cur);
    return out;
}

namespace {

// The name is the last step of the path: "Kleding > Heren > Jassen" gives "Jassen". The 3 is the
// length of the separator; a path without one is a top category and is its own name.
std::string name_of(const Json& cat) {
    const std::string path = cat.value("path", "");
    auto sep = path.rfind(" > ");
    return sep == std::string::npos ? path : path.substr(sep + 3);
}

}  // namespace

// Every query word must occur in the category's name or path, also inside a
// compound ("jas" finds "Herenjassen"); rows whose own name holds more of the
// words come first.
Json search_categories(const SampleData& data, const std::string& site, const std::string& q) {
    Json rows = Json::array();
    const auto words = words_of(q);
    auto cats = data.categories.find(site);
    // A query without words, such as "--", finds nothing; without this test it would match every
    // category. A site without data also gives an empty list, not an error.
    if (words.empty() || cats == data.categories.end()) return rows;
    // cat points into the sample data, which stays unchanged during the search, so no category is
    // copied before the final rows are built.
    struct Hit { int score; std::size_t order; const Json* cat; };
    std::vector<Hit> hits;
    std::size_t order = 0;
    for (const auto& cat : *cats) {
        const std::string name = fold_case(name_of(cat)), path = fold_case(cat.value("path", ""));
        int score = 0;
        bool all = true;
        for (const auto& w : words) {
            // For "heren jas", "Kleding > Heren > Jassen" scores 3: "jas" is in the name for 2 and
            // "heren" only in the path for 1. "Kleding > Herenjassen" has both in its name and
            // scores 4. One word found in neither drops the row.
            if (name.find(w) != std::string::npos) score += 2;
            else if (path.find(w) != std::string::npos) score += 1;
            else all = false;
        }
        if (all) hits.push_back({score, order, &cat});
        ++order;
    }
    // The stable sort keeps rows of equal score in the order of the sample file.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
    for (const auto& h : hits) {
        if (rows.size() >= kSearchMax) break;
        rows.push_back({{"categoryId", h.cat->value("id", "")}, {"name", name_of(*h.cat)}, {"path", h.cat->value("path", "")}});
    }
    return rows;
}

namespace {

// Anything but an array lists nothing, and entries that are not strings are skipped, since get
// would throw on them.
bool listed(const Json& list, const std::string& id) {
    if (!list.is_array()) return false;
    return std::any_of(list.begin(), list.end(), [&](const Json& v) { return v.is_string() && v.get<std::string>() == id; });
}

}  // namespace

// A category's own list wins over the site's "default", even when it is empty. An unknown category
// gets the default too, so callers that must refuse it have to check first.
Json sample_aspects(const SampleData& data, const std::string& site, const std::string& category_id) {
    auto by_site = data.aspects.find(site);
    if (by_site == data.aspects.end()) return Json::array();
    // contains must come first, because reading a missing key from a const object with [] is
    // undefined.
    if (by_site->contains(category_id)) return (*by_site)[category_id];
    return by_site->value("default", Json::array());
}

// Turns a flat sample entry into the nested form of the answer. Missing fields get the loosest
// settings: not required, free text, a single value and no suggestions.
Json marketplace_aspect(const Json& a) {
    Json values = Json::array();
    for (const auto& v : a.value("values", Json::array())) values.push_back({{"localizedValue", v}});
    return {{"localizedAspectName", a.value("name", "")},
            {"aspectConstraint",
             {{"aspectRequired", a.value("required", false)},
              {"aspectMode", a.value("mode", "FREE_TEXT")},
              {"itemToAspectCardinality", a.value("cardinality", "SINGLE")}}},
            {"aspectValues", values}};
}

void add_taxonomy_routes(Router& r) {
    r.get("/taxonomy/search", Access::Token, [](Ctx& c) {
        c.json(200, search_categories(c.data, canon_site(c.param("site")), c.param("q")));
    });

    r.get("/taxonomy/aspects", Access::Token, [](Ctx& c) {
        const std::string site = canon_site(c.param("site"));
        const std::string id = trim(c.param("category_id"));
        // Checked before the aspects are read, because sample_aspects would answer an unknown
        // category with the default list.
        if (!c.data.category(site, id)) {
            c.json(400, {{"detail", "Bad Request: " + (id.empty() ? std::string("no category_id") : "category " + id) +
                                        " is not a category of site " + site}});
            return;
        }
        Json aspects = Json::array();
        for (const auto& a : sample_aspects(c.data, site, id)) aspects.push_back(marketplace_aspect(a));
        c.json(200, {{"categoryId", id}, {"aspects", aspects}});
    });

    r.get("/web/conditions", Access::Token, [](Ctx& c) {
        std::string site = c.param("site");
        // site wins when both are sent; site_id is used only if site is missing or blank.
        if (trim(site).empty()) site = c.param("site_id");
        site = site_or_nl(site);
        const std::string id = trim(c.param("category_id"));
        if (id.empty()) {
            c.json(400, {{"detail", "category_id is required"}});
            return;
        }
        if (!c.data.category(site, id)) {
            c.json(400, {{"detail", "Unknown category " + id + " for site " + site}});
            return;
        }
        const Json& conds = c.data.conditions;
        // The sample lists choose the outcome by category id, and their order matters: an id under
        // both "error" and "missing" gets the 500.
        if (listed(conds.value("error", Json::array()), id)) {
            c.json(500, {{"detail", "Condition lookup failed upstream"}});
            return;
        }
        if (listed(conds.value("missing", Json::array()), id)) {
            c.json(404, {{"detail", "No condition data for category " + id}});
            return;
        }
        Json list = conds.value("default", Json::array());
        // "empty" beats "by_category", so an id in both gets an empty list with status 200. An id
        // in neither keeps the default conditions.
        if (listed(conds.value("empty", Json::array()), id)) list = Json::array();
        else if (conds.contains("by_category") && conds["by_category"].contains(id)) list = conds["by_category"][id];
        c.json(200, {{"category_id", id}, {"site", site}, {"conditions", list}});
    });

    r.get("/web/category/variations_enabled", Access::Token, [](Ctx& c) {
        // When this returns true the handler stops at once. It runs before the category is looked
        // up, so an unknown category does not get its 400 in that case.
        if (answer_variations_switch(c)) return;
        const std::string site = site_or_nl(c.param("site"));
        const std::string id = trim(c.param("category_id"));
        const Json* cat = c.data.category(site, id);
        if (!cat) {
            c.json(400, {{"detail", id.empty() ? "category_id is required"
                                               : "Unknown category " + id + " for site " + site}});
            return;
        }
        // A category without the field counts as having no variations.
        c.json(200, {{"category_id", id}, {"site", site}, {"variations_enabled", cat->value("variations", false)}});
    });
}

}  // namespace qv::devserver
