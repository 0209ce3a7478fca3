// A large, made-up category tree beside the sample categories, so the local
// category scoring meets a list of marketplace size. Names come from small
// word lists of the site's language, picked by a seeded generator.
#include "category_tree_gen.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace qv::devserver {

namespace {

// Roots are walked in order, one top category each, while nouns and adjectives are drawn by index.
// Adding, removing or moving a word therefore changes the generated names.
struct Words {
    std::vector<const char*> roots;       // 12
    std::vector<const char*> nouns;       // plural nouns, capitalised
    std::vector<const char*> adjectives;  // capitalised
};

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// C++ makes that first build happen once even with several threads.
const Words& dutch() {
    static const Words w{
        {"Antiek en kunst", "Audio en video", "Auto-onderdelen", "Boeken en tijdschriften", "Computers en software",
         "Doe-het-zelf", "Fotografie", "Hobby en vrije tijd", "Huis en tuin", "Mode en accessoires", "Muziek",
         "Sport en spel"},
        {"Jassen",   "Truien",    "Broeken",   "Schoenen", "Tassen",     "Horloges",  "Sieraden",  "Lampen",
         "Klokken",  "Vazen",     "Borden",    "Glazen",   "Munten",     "Postzegels", "Speldjes", "Boeken",
         "Strips",   "Platen",    "Modelauto's", "Treinen", "Poppen",    "Puzzels",   "Spellen",   "Gereedschap",
         "Fietsen",  "Onderdelen", "Banden",   "Kabels",   "Camera's",   "Lenzen",    "Telefoons", "Laptops",
         "Printers", "Planten",   "Potten",    "Gordijnen", "Kussens",   "Dekens",    "Pannen",    "Messen",
         "Kopjes",   "Schalen",   "Beelden",   "Schilderijen", "Prenten", "Ansichtkaarten", "Medailles", "Insignes",
         "Vlaggen",  "Helmen",    "Pennen",    "Sleutelhangers", "Riemen", "Hoeden",    "Sjaals",    "Handschoenen"},
        {"Antieke", "Moderne", "Vintage", "Retro", "Houten", "Metalen", "Glazen", "Zilveren", "Gouden", "Leren",
         "Katoenen", "Wollen", "Kleine", "Grote", "Oude", "Klassieke", "Elektrische", "Handgemaakte", "Stenen",
         "Koperen", "Rode", "Blauwe", "Groene", "Zwarte"},
    };
    return w;
}

// The lists need not be as long as those of another language: pick() goes by each list's own size.
const Words& english() {
    static const Words w{
        {"Antiques and Art", "Sound and Vision", "Vehicle Parts", "Books and Magazines", "Computers and Software",
         "DIY and Tools", "Cameras and Photography", "Crafts and Hobbies", "Home and Garden", "Fashion and Accessories",
         "Music", "Sporting Goods"},
        {"Jackets",  "Jumpers",   "Trousers", "Shoes",    "Bags",       "Watches",  "Jewellery", "Lamps",
         "Clocks",   "Vases",     "Plates",   "Glasses",  "Coins",      "Stamps",   "Pins",      "Books",
         "Comics",   "Records",   "Model Cars", "Trains", "Dolls",      "Puzzles",  "Games",     "Tools",
         "Bicycles", "Parts",     "Tyres",    "Cables",   "Cameras",    "Lenses",   "Phones",    "Laptops",
         "Printers", "Plants",    "Pots",     "Curtains", "Cushions",   "Blankets", "Pans",      "Knives",
         "Cups",     "Bowls",     "Figurines", "Paintings", "Prints",   "Postcards", "Medals",   "Badges",
         "Flags",    "Helmets",   "Pens",     "Keyrings", "Belts",      "Hats",     "Scarves",   "Gloves"},
        {"Antique", "Modern", "Vintage", "Retro", "Wooden", "Metal", "Glass", "Silver", "Gold", "Leather", "Cotton",
         "Wool", "Small", "Large", "Old", "Classic", "Electric", "Handmade", "Stone", "Copper", "Red", "Blue", "Green",
         "Black"},
    };
    return w;
}

const Words& german() {
    static const Words w{
        {"Antiquitäten und Kunst", "TV, Video und Audio", "Auto-Ersatzteile", "Bücher und Zeitschriften",
         "Computer und Software", "Heimwerker", "Foto und Camcorder", "Basteln und Hobby", "Haus und Garten",
         "Mode und Accessoires", "Musik", "Sport"},
        {"Jacken",   "Pullover",  "Hosen",    "Schuhe",   "Taschen",     "Uhren",     "Schmuck",   "Lampen",
         "Wanduhren", "Vasen",    "Teller",   "Gläser",   "Münzen",      "Briefmarken", "Anstecker", "Bücher",
         "Comics",   "Schallplatten", "Modellautos", "Eisenbahnen", "Puppen", "Puzzles", "Spiele", "Werkzeuge",
         "Fahrräder", "Ersatzteile", "Reifen", "Kabel",   "Kameras",     "Objektive", "Telefone",  "Laptops",
         "Drucker",  "Pflanzen",  "Töpfe",    "Vorhänge", "Kissen",      "Decken",    "Pfannen",   "Messer",
         "Tassen",   "Schalen",   "Figuren",  "Gemälde",  "Drucke",      "Postkarten", "Medaillen", "Abzeichen",
         "Fahnen",   "Helme",     "Stifte",   "Schlüsselanhänger", "Gürtel", "Hüte",    "Schals",    "Handschuhe"},
        {"Antike", "Moderne", "Vintage", "Retro", "Hölzerne", "Metallene", "Gläserne", "Silberne", "Goldene", "Lederne",
         "Baumwoll", "Woll", "Kleine", "Große", "Alte", "Klassische", "Elektrische", "Handgemachte", "Steinerne",
         "Kupferne", "Rote", "Blaue", "Grüne", "Schwarze"},
    };
    return w;
}

// Compares exact codes, so the site must already have gone through canon_site(). Any code not
// named here gets English.
const Words& words_for(const std::string& site) {
    if (site == "NL" || site == "BE") return dutch();
    if (site == "DE" || site == "AT" || site == "CH") return german();
    return english();
}

// splitmix64: the same numbers on every platform and compiler.
struct Rng {
    // The whole state of the generator: equal seeds give equal sequences.
    std::uint64_t state;
    // Steps the state by a fixed odd constant, then mixes a copy of it. The sums and products are
    // meant to wrap at 64 bits, which unsigned arithmetic guarantees.
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // The list must not be empty, as the remainder would divide by zero. Each call uses up one
    // number, so an extra pick anywhere shifts all names after it.
    template <class T>
    const T& pick(const std::vector<T>& v) { return v[next() % v.size()]; }
};

// Seeding from the site code gives sites that share a word list, such as NL and BE, different
// sequences.
std::uint64_t seed_of(const std::string& site) {
    std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
    // The cast keeps the result the same whether char is signed or not.
    for (char c : site) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return h;
}

// Lowers an ASCII capital only: "Jassen" becomes "jassen". A first byte of 0x80 or more belongs to
// a multi-byte UTF-8 character, and changing it alone would break the text, so such a name is
// returned as it is.
std::string lower_first(const std::string& s) {
    if (s.empty() || static_cast<unsigned char>(s[0]) >= 0x80) return s;
    std::string out = s;
    if (out[0] >= 'A' && out[0] <= 'Z') out[0] = static_cast<char>(out[0] + 32);
    return out;
}

// For "Huis en tuin > Lampen" the separator is found at 12, and skipping its three characters
// leaves "Lampen". A path without a separator is its own last segment.
std::string last_segment(const std::string& path) {
    auto sep = path.rfind(" > ");
    return sep == std::string::npos ? path : path.substr(sep + 3);
}

}  // namespace

// Puts the site's sample categories first, then 12 roots x 10 x 10 x 24 generated ones: 12 + 120 +
// 1,200 + 28,800 = 30,132 nodes. An empty site code counts as NL.
Json category_tree_json(const SampleData& data, const std::string& site_in) {
    std::string site = canon_site(site_in);
    if (site.empty()) site = "NL";
    Json out = Json::array();
    auto sample = data.categories.find(site);
    // A site without samples still gets the generated tree.
    if (sample != data.categories.end()) {
        for (const auto& c : *sample) {
            const std::string path = c.value("path", "");
            // Sample entries are all leaves and carry no level, unlike the generated nodes, so a
            // reader cannot count on that field.
            out.push_back({{"id", c.value("id", "")}, {"name", last_segment(path)}, {"full_path", path}, {"leaf", true}});
        }
    }
    const Words& w = words_for(site);
    // A new generator for each call, so the tree depends on the site and not on earlier calls, and
    // threads share no state.
    Rng rng{seed_of(site)};
    long next_id = 2000000;
    // Ids go up by one in the order nodes are added, from 2000000 to 2030131, and a parent comes
    // before its children. Names and paths may repeat among siblings, since words are drawn with
    // repeats; only the id tells such nodes apart.
    auto node = [&](const std::string& name, const std::string& path, int level, bool leaf) {
        out.push_back({{"id", std::to_string(next_id++)}, {"name", name}, {"full_path", path}, {"level", level}, {"leaf", leaf}});
    };
    for (const char* root : w.roots) {
        node(root, root, 1, false);
        for (int b = 0; b < 10; ++b) {
            const std::string noun = rng.pick(w.nouns);
            const std::string p2 = std::string(root) + " > " + noun;
            node(noun, p2, 2, false);
            for (int c = 0; c < 10; ++c) {
                // Keeps the noun of its parent and adds an adjective: "Lampen" may become "Rode
                // lampen".
                const std::string n3 = std::string(rng.pick(w.adjectives)) + " " + lower_first(noun);
                const std::string p3 = p2 + " > " + n3;
                node(n3, p3, 3, false);
                for (int l = 0; l < 24; ++l) {
                    // Draws a noun of its own, so a leaf need not fit the category above it.
                    const std::string leaf = std::string(rng.pick(w.adjectives)) + " " + lower_first(rng.pick(w.nouns));
                    node(leaf, p3 + " > " + leaf, 4, true);
                }
            }
        }
    }
    return out;
}

// Returns the tree as JSON text, built once per data set and site and then shared. The data set is
// known by its address alone, so changes made to it after the first call do not show in the text.
// Entries are never removed.
std::shared_ptr<const std::string> category_tree_text(const SampleData& data, const std::string& site_in) {
    static std::mutex mu;
    static std::map<std::pair<const SampleData*, std::string>, std::shared_ptr<const std::string>> built;
    std::string site = canon_site(site_in);
    // Settled before the key is made, so that an empty code and NL share one entry.
    if (site.empty()) site = "NL";
    const auto key = std::make_pair(&data, site);
    {
        // Held for the lookup only: building some 30,000 nodes under the lock would keep callers
        // for other sites waiting.
        std::lock_guard<std::mutex> lock(mu);
        auto it = built.find(key);
        if (it != built.end()) return it->second;
    }
    auto text = std::make_shared<const std::string>(category_tree_json(data, site).dump());
    std::lock_guard<std::mutex> lock(mu);
    // Two threads may both have built the same text. emplace() keeps the entry that came first and
    // returns it, so both callers get the same string and the later copy is dropped.
    return built.emplace(key, text).first->second;
}

}  // namespace qv::devserver
