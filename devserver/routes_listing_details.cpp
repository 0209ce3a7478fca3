// The details of one of the seller's online listings, as the listings
// manager imports it: a German variation listing, a British plain listing, a
// Dutch variation listing whose specifics only its variations carry, and a
// Dutch plain listing with specifics as name/value records, each in another
// of the shapes the server sends. Three item ids answer as failures do:
// 110000000090 `ok` false, 110000000091 an `error` text, 110000000092 a 400
// with a plain text. Any other listing the account holds at that moment (as
// /web/listings would list it) answers `ok` true with its listing record; a
// listing of the account's that it no longer holds (it ended) `ok` false and
// nothing else (or what the `ended_details` listings switch says); any other
// id `ok` false with an error.
//
// Sample pictures: /sample-pics/<name>.bmp, a plain picture whose colour
// follows the name.
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "router.h"
#include "sample_dir.h"

namespace qv::devserver {

namespace {

Json read_listing_samples(const Ctx& c) {
    const std::string dir = c.opts.sample_dir.empty() ? default_sample_dir() : c.opts.sample_dir;
    std::ifstream in(dir + "/listing_details.json", std::ios::binary);
    if (!in) return Json::object();
    std::stringstream text;
    text << in.rdbuf();
    Json j = Json::parse(text.str(), nullptr, false);
    return j.is_object() ? j : Json::object();
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// A 24-bit BMP of w x h pixels in one colour.
std::string plain_bmp(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
    const int row = (w * 3 + 3) & ~3;
    const int pixels = row * h;
    std::string out(54 + pixels, '\0');
    auto le32 = [&out](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    out[0] = 'B';
    out[1] = 'M';
    le32(2, static_cast<std::uint32_t>(out.size()));
    le32(10, 54);
    le32(14, 40);
    le32(18, static_cast<std::uint32_t>(w));
    le32(22, static_cast<std::uint32_t>(h));
    out[26] = 1;
    out[28] = 24;
    le32(34, static_cast<std::uint32_t>(pixels));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t at = 54 + static_cast<std::size_t>(y) * row + x * 3;
            out[at] = static_cast<char>(b);
            out[at + 1] = static_cast<char>(g);
            out[at + 2] = static_cast<char>(r);
        }
    return out;
}

}  // namespace

void add_listing_details_routes(Router& r) {
    r.get("/web/listing_details", Access::SignedIn, [](Ctx& c) {
        const std::string item_id = trim(c.param("item_id"));
        if (item_id.empty()) {
            c.json(400, {{"detail", "item_id is required"}});
            return;
        }
        const Json samples = read_listing_samples(c);
        auto it = samples.find(item_id);
        if (it == samples.end()) {
            if (std::optional<Json> held = listing_held_now(c, item_id)) {
                Json details = {{"ok", true}};
                details.update(*held);
                c.json(200, details);
                return;
            }
            if (listing_of_account(c, item_id)) {
                c.json(200, ended_details_answer(c, item_id));
                return;
            }
            c.json(200, {{"ok", false}, {"error", "Listing " + item_id + " was not found for this account."}});
            return;
        }
        if (it->contains("__status")) {
            c.text(it->value("__status", 400), it->value("__text", ""));
            return;
        }
        std::string body = it->dump();
        replace_all(body, "{base}", c.pictures_base);
        c.res.status = 200;
        c.res.set_content(body, "application/json");
    });

    r.get_regex("/sample-pics/([A-Za-z0-9_-]{1,64})\\.bmp", Access::Open, [](Ctx& c) {
        const std::string name = c.req.matches[1];
        const std::size_t h = std::hash<std::string>{}(name);
        c.res.status = 200;
        c.res.set_content(plain_bmp(640, 480, static_cast<unsigned char>(h), static_cast<unsigned char>(h >> 8),
                                    static_cast<unsigned char>(h >> 16)),
                          "image/bmp");
    });
}

}  // namespace qv::devserver
