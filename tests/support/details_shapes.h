#pragma once
// The shapes a listing details answer comes in, each with what the one
// reader of the details must make of it, for every caller to be tried with:
// the listings sync, the variation import, "Revise this listing" and "Use
// category & specifics in profile". "{id}" in a body stands for the listing
// asked, "{other}" for another listing of the account.

#include <QString>
#include <string>
#include <vector>

#include "base/record.h"
#include "manager/details_answer.h"

namespace qv::test {

struct DetailsShape {
    const char* name;
    long status;       // 0: no answer at all (the connection is closed)
    const char* body;  // as the server sends it
    manager::DetailsAnswer::Kind kind;
    bool confirmed;    // a "not found" without the server's words
    const char* told;  // a part of the reason the seller reads ("" for a found listing)
};

inline const std::vector<DetailsShape>& details_shapes() {
    using K = manager::DetailsAnswer::Kind;
    static const std::vector<DetailsShape> shapes = {
        {"found", 200, R"({"ok": true, "item_id": "{id}", "site": "NL", "title": "Lamp", "price": "12.50"})", K::Found, true,
         ""},
        {"found, the site spelt otherwise", 200, R"({"ok": true, "item_id": "{id}", "site": "EBAY_NL", "title": "Lamp"})",
         K::Found, true, ""},
        {"found, as the marketplace names its fields", 200, R"({"ok": true, "ItemID": "{id}", "Site": "Netherlands NL", "title": "Lamp"})",
         K::Found, true, ""},
        {"not found, bare", 200, R"({"ok": false})", K::NotFound, true, ""},
        {"not found, naming the site", 200, R"({"ok": false, "site": "NL"})", K::NotFound, true, ""},
        {"not found, naming the listing", 200, R"({"ok": false, "item_id": "{id}"})", K::NotFound, true, ""},
        {"not found, an empty error", 200, R"({"ok": false, "error": ""})", K::NotFound, true, ""},
        {"not found, a null error", 200, R"({"ok": false, "error": null})", K::NotFound, true, ""},
        {"not found in the server's words", 200, R"({"ok": false, "error": "Listing {id} was not found for this account."})",
         K::NotFound, false, "was not found for this account"},
        {"about another listing", 200, R"({"ok": false, "item_id": "{other}"})", K::Failed, true, "not {id}"},
        {"found, but another listing", 200, R"({"ok": true, "item_id": "{other}", "title": "Lamp"})", K::Failed, true,
         "not {id}"},
        {"about another site", 200, R"({"ok": false, "site": "DE"})", K::Failed, true, "eBay DE"},
        {"a detail", 200, R"({"ok": false, "detail": "Service Unavailable"})", K::Failed, true, "Service Unavailable"},
        {"a message", 200, R"({"ok": false, "message": "upstream timed out"})", K::Failed, true, "upstream timed out"},
        {"a status", 200, R"({"ok": false, "status": 503})", K::Failed, true, "503"},
        {"errors", 200, R"({"ok": false, "errors": ["timeout"]})", K::Failed, true, "timeout"},
        {"found beside an error text", 200, R"({"ok": true, "error": "GetItem timed out"})", K::Failed, true,
         "GetItem timed out"},
        {"no ok", 200, R"({"title": "Lamp"})", K::Failed, true, "does not say"},
        {"an empty object", 200, R"({})", K::Failed, true, "empty"},
        {"an empty body", 200, "", K::Failed, true, "empty"},
        {"an HTML page", 200, "<html><body>Bad Gateway</body></html>", K::Failed, true, "could not be read"},
        {"a list", 200, R"([{"ok": false}])", K::Failed, true, "could not be read"},
        {"a 500", 500, "Internal Server Error", K::Failed, true, "Internal Server Error"},
        {"a 503 with ok false", 503, R"({"ok": false})", K::Failed, true, "ok"},
        {"a 404 without ok", 404, R"({"detail": "Not Found"})", K::Failed, true, "Not Found"},
        {"no answer", 0, "", K::Failed, true, ""},
    };
    return shapes;
}

// The body with the listing asked and another one put in.
inline std::string details_body(const DetailsShape& shape, const std::string& id, const std::string& other) {
    std::string body = shape.body;
    for (const auto& [mark, with] : {std::pair<std::string, std::string>{"{id}", id}, {"{other}", other}})
        for (std::size_t at = body.find(mark); at != std::string::npos; at = body.find(mark, at + with.size()))
            body.replace(at, mark.size(), with);
    return body;
}
inline QString details_told(const DetailsShape& shape, const std::string& id, const std::string& other) {
    DetailsShape told = shape;
    told.body = shape.told;
    return QString::fromStdString(details_body(told, id, other));
}

}  // namespace qv::test
