/*
 * Makes up listings by arithmetic on their index, so a record is computed again on each request
 * and comes out the same. A caller takes a count from the switches or the account, turns it into
 * the indexes that belong to one site, and has a record built for each; parsing an item id leads
 * back from the id to account and index. The site rule is shared by the index lists, the records
 * and the item specifics, which keeps the three in agreement. The only state that changes is the
 * cache of index lists, guarded by its own mutex.
 */
#include "listings_data.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

namespace qv::devserver {

namespace {

// A prefix must be two digits and differ from the others: parse_item_id cuts the id after two
// characters and takes the first account that matches.
struct AccountListings {
    const char* username;
    const char* prefix;  // the first digits of its item ids
    int count;
};

// The sample accounts; any other name is a small NL shop with prefix 19.
constexpr AccountListings kAccounts[] = {
    {"seller_one", "11", 20000},
    {"Seller.Two", "12", 340},
    {"john doe/shop", "13", 45},
};
constexpr AccountListings kOther{"", "19", 12};

// The match is exact, case included: "seller.two" is not "Seller.Two" and falls through to kOther.
// The reference points at a constant and stays valid for the whole run.
const AccountListings& account_of(const std::string& username) {
    for (const auto& a : kAccounts)
        if (username == a.username) return a;
    return kOther;
}

// The lengths of these tables (10 adjectives, 12 colours, 24 nouns, 10 statuses) are written out
// as moduli where they are indexed. Shortening a table without changing its modulus reads past the
// end.
const char* const kAdjectives[] = {"Vintage", "Antique", "Handmade", "Retro", "Modern", "Classic",
                                   "Rustic", "Art Deco", "Mid-century", "Hand-painted"};
const char* const kColours[] = {"Blue", "Red", "Green", "Amber", "Brass", "Oak", "Ceramic",
                                "Glass", "Silver", "Porcelain", "Copper", "Linen"};
const char* const kNouns[] = {"Vase", "Mug", "Teapot", "Lamp", "Bowl", "Plate", "Jug", "Candle Holder",
                              "Figurine", "Clock", "Mirror", "Tray", "Box", "Brooch", "Ring", "Necklace",
                              "Scarf", "Jacket", "Dress", "Book", "Postcard", "Coin", "Badge", "Toy Car"};
// Repeats set the proportions: of every ten listings in a row five are Active, two Unsold, two
// Sold and one Scheduled.
const char* const kStatuses[] = {"Active", "Active", "Unsold", "Active", "Sold", "Scheduled", "Active", "Unsold",
                                 "Active", "Sold"};

struct SiteWords {
    const char* colour;    // the aspect name of the colour
    const char* material;  // the aspect name of the material
    const char* currency;
    bool comma;            // decimal comma
    const char* extra;     // a word with letters beyond ASCII, for some titles
};

// UK has no line of its own: it gets the English words and GBP of the last return, as does any
// site not named here.
SiteWords site_words(const std::string& site) {
    if (site == "NL") return {"Kleur", "Materiaal", "EUR", true, "Ø 12 cm"};
    if (site == "DE") return {"Farbe", "Material", "EUR", true, "Größe M"};
    if (site == "FR") return {"Couleur", "Matière", "EUR", true, "Édition"};
    return {"Colour", "Material", "GBP", false, "No. 2"};
}

// Works in whole cents to avoid rounding; the remainder is padded to two digits, so 1205 becomes
// "EUR 12,05" or "GBP 12.05".
std::string money(int cents, const SiteWords& w) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s %d%c%02d", w.currency, cents / 100, w.comma ? ',' : '.', cents % 100);
    return buf;
}

std::string iso_time(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
    return buf;
}

}  // namespace

// `count` wins over `pages`, and a page stands for 200 listings, so 3 pages make 600. A value that
// is not an integer is ignored, and a negative one counts as 0.
int listing_count(const std::string& username, const Json& switches) {
    if (switches.contains("count") && switches["count"].is_number_integer())
        return std::max(0, switches["count"].get<int>());
    if (switches.contains("pages") && switches["pages"].is_number_integer())
        return std::max(0, switches["pages"].get<int>()) * 200;
    return account_of(username).count;
}

std::string listing_site(const std::string& home_site, int index) {
    // Most listings are on the home site; some are on a neighbour's.
    if (index % 7 == 3) return home_site == "DE" ? "NL" : "DE";
    // Reached only when the first rule did not match, so index 38, which fits both, goes by the
    // first. Of the 12 listings of a small NL shop, 3 and 10 land on DE, 5 on UK and the other
    // nine on NL.
    if (index % 11 == 5) return home_site == "UK" ? "NL" : "UK";
    return home_site;
}

std::vector<int> listing_indexes(const std::string& username, const std::string& home_site, const std::string& site,
                                 int count) {
    static std::mutex mu;
    static std::map<std::string, std::vector<int>> cache;
    // All four inputs shape the list, so all four are in the key; leaving out the count would
    // serve an old list after a switch changed it.
    const std::string key = username + "|" + home_site + "|" + site + "|" + std::to_string(count);
    // Held while the list is built as well, so two requests for the same list do not both build
    // it. Callers get a copy, which a later clear cannot touch.
    std::lock_guard<std::mutex> lock(mu);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
        if (site.empty() || listing_site(home_site, i) == site) out.push_back(i);
    // Different counts would otherwise add keys without end. Dropping everything costs no more
    // than building the lists again.
    if (cache.size() > 64) cache.clear();
    return cache[key] = out;
}

// Two prefix digits and ten index digits: index 42 of seller_one is "110000000042".
std::string listing_item_id(const std::string& username, int index) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%010d", account_of(username).prefix, index);
    return buf;
}

// Only a form of exactly 12 digits is taken, after trimming. The index is not compared with the
// account's listing count here.
std::optional<ListingRef> parse_item_id(const SampleData& data, const std::string& item_id) {
    const std::string id = trim(item_id);
    if (id.size() != 12 || id.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const std::string prefix = id.substr(0, 2);
    ListingRef ref;
    ref.index = std::stoi(id.substr(2));
    if (prefix == kOther.prefix) return ref;
    for (const auto& a : kAccounts) {
        // A known prefix is not enough: the sample data in use must have the account too.
        if (prefix == a.prefix && data.account(a.username)) {
            ref.username = a.username;
            return ref;
        }
    }
    return std::nullopt;
}

Json listing_item_specifics(const std::string& home_site, int index) {
    // Listings 5, 11, 17 and so on have no specifics at all, which gives clients the empty case.
    if (index % 6 == 5) return Json::object();
    const std::string site = listing_site(home_site, index);
    const SiteWords w = site_words(site);
    Json specifics = Json::object();
    specifics["Brand"] = index % 3 == 0 ? "Unbranded" : "Quorvex Home";
    specifics[w.colour] = kColours[index % 12];
    specifics[w.material] = index % 2 ? "Glass" : "Ceramic";
    if (index % 4 == 1) specifics["Era"] = "1970s";
    // Dutch listings name the country of origin in Dutch, as the marketplace shows them.
    if (site == "NL" && index % 4 == 2) specifics["Land van herkomst"] = "Duitsland";
    return specifics;
}

// Without the switch, a variation listing (index 7, 17, ...) has ten pictures and the rest have
// one to six: index 8 gives 1 + 2 = 3. The test for variations must match the one in
// listing_record.
int listing_picture_count(int index, const Json& switches) {
    if (switches.contains("pictures") && switches["pictures"].is_number_integer())
        return std::clamp(switches["pictures"].get<int>(), 0, 30);
    return index % 10 == 7 ? 10 : 1 + index % 6;
}

std::string listing_picture_url(const std::string& base, const std::string& item_id, int n, int size) {
    return base + "/images/g/" + item_id + "-" + std::to_string(n) + "/s-l" + std::to_string(size) + ".jpg";
}

Json listing_record(const std::string& username, const std::string& home_site, int index, const std::string& base) {
    const std::string site = listing_site(home_site, index);
    const SiteWords w = site_words(site);
    const std::string id = listing_item_id(username, index);
    // The divisors make the words change at different rates. Index 13 of an NL shop gives "Retro
    // Red Bowl", then the extra word because 13 % 9 is 4, then "#14".
    std::string title = std::string(kAdjectives[index % 10]) + " " + kColours[(index / 10) % 12] + " " +
                        kNouns[(index / 3) % 24];
    if (index % 9 == 4) title += std::string(" ") + w.extra;
    title += " #" + std::to_string(index + 1);
    const bool variations = index % 10 == 7;
    // Newest first: the end times step back an hour per listing from a fixed day.
    const std::time_t end = 1798761600 - static_cast<std::time_t>(index) * 3600;

    Json r = Json::object();
    // A few records carry the marketplace's own key names instead.
    const bool aliases = index % 19 == 4;
    r[aliases ? "ItemID" : "item_id"] = id;
    r[aliases ? "Title" : "title"] = title;
    r[aliases ? "Status" : "status"] = kStatuses[index % 10];
    r[aliases ? "ListingType" : "format"] = index % 9 == 8 ? "Chinese" : "FixedPriceItem";
    // The product is taken in long long because a large index times 137 overflows an int. Prices
    // run from 4.95 to 124.94; index 100 gives 495 + 1700 cents, or 21.95.
    r["price"] = money(495 + static_cast<int>((static_cast<long long>(index) * 137) % 12000), w);
    r["end_time"] = iso_time(end);
    if (index % 4 != 0) {
        // The thumbnail comes under one of three key names, so a reader has to accept each: index
        // 1 uses GalleryURL, 2 gallery_url and 3 thumb_url. Index 0 and every fourth after it have
        // none.
        const char* key = index % 13 == 1 ? "GalleryURL" : (index % 17 == 2 ? "gallery_url" : "thumb_url");
        r[key] = listing_picture_url(base, id, 0, 225);
    }
    r["has_variations"] = variations;
    r[aliases ? "Site" : "site"] = site;
    r["quantity"] = variations ? 12 : 1 + index % 5;
    r["item_specifics"] = listing_item_specifics(home_site, index);
    if (index % 3 != 2) r["sku"] = "SKU-" + site + "-" + std::to_string(index + 1);
    r["currency"] = w.currency;
    r["watch_count"] = index % 7;
    return r;
}

}  // namespace qv::devserver
