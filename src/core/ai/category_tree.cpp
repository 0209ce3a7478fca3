/*
 * Scores a site's marketplace categories against the words known about an item, and keeps the
 * category list they come from in one JSON file per site. A list arrives through
 * fetch_and_cache_tree, which writes it with save_local_tree, and load_local_tree hands it back
 * while the file is recent enough. score_categories expands facts, hint and title into lower-case
 * words, works out once what each word may earn, then walks every category's path and name against
 * that. The word rules are shared: the expansion and the category walk must agree on what a word
 * is, or nothing matches. The word tables are built on first use and not changed afterwards.
 */
#include "ai/category_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <cctype>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/json_file.h"
#include "manager/sites.h"
#include "server/server_client.h"
#include "settings/config.h"

namespace qv::ai {

namespace {

// ---- word tables ----------------------------------------------------------------

const std::unordered_set<std::string_view>& stop_words() {
    // Entries must be lower case and at least 3 characters long to have an effect, because shorter
    // words are dropped by length before this table is asked.
    static const std::unordered_set<std::string_view> t{
        "aan",     "and",   "een",     "for",      "het",     "met",     "new",      "the",       "van",     "from",
        "item",    "misc",  "used",    "voor",     "with",    "items",   "nieuw",    "other",     "overig",  "artikel",
        "diverse", "overige", "product", "algemeen", "diversen", "gebruikt", "products", "artikelen", "miscellaneous"};
    return t;
}

enum Gender { NoGender = 0, Female = 1, Male = 2 };

struct GenderWord {
    const char* word;
    Gender gender;
};
// Ordered: the first that occurs gives the signal ("women" before "men").
constexpr GenderWord kGenderWords[] = {{"dames", Female}, {"women", Female}, {"vrouw", Female},  {"meisjes", Female},
                                       {"heren", Male},   {"men", Male},     {"man", Male},      {"jongens", Male}};

// Matches the whole word only, so "dameskleding" gives NoGender here. The gender signal in
// score_categories searches for the same words inside longer text, and there the table order
// matters because "women" contains "men".
Gender gender_of(std::string_view w) {
    for (const auto& g : kGenderWords) {
        if (w == g.word) return g.gender;
    }
    return NoGender;
}

const std::unordered_set<std::string_view>& badge_words() {
    static const std::unordered_set<std::string_view> t{"pin",     "badge",  "speld",    "broche",   "dasklem",   "insigne",
                                                        "spelden", "speldje", "brooches", "insignes", "dasklemmen"};
    return t;
}

const std::unordered_set<std::string_view>& car_brand_words() {
    static const std::unordered_set<std::string_view> t{
        "bmw",      "daf",      "alfa",     "audi",      "fiat",       "ford",       "jeep",    "lada",
        "mini",     "opel",     "saab",     "seat",      "buick",      "cobra",      "dodge",   "honda",
        "isuzu",    "mazda",    "riley",    "rolls",     "rover",      "royce",      "skoda",   "volvo",
        "austin",   "camaro",   "datsun",   "humber",    "jaguar",     "lancia",     "morris",  "nissan",
        "shelby",   "subaru",   "suzuki",   "toyota",    "bentley",    "bugatti",    "citroen", "ferrari",
        "lincoln",  "mustang",  "peugeot",  "pontiac",   "porsche",    "renault",    "triumph", "cadillac",
        "chrysler", "corvette", "maserati", "mercedes",  "chevrolet",  "mitsubishi", "oldsmobile", "volkswagen",
        "lamborghini"};
    return t;
}

// Shares "raf", "army", "navy" and "luftwaffe" with military_words, so the badge boosts in
// score_categories have to ask for military before they ask for any brand.
const std::unordered_set<std::string_view>& collectible_brand_words() {
    static const std::unordered_set<std::string_view> t{"nba",     "nfl",      "nhl",       "psv",       "raf",      "ajax",
                                                        "army",    "navy",     "arsenal",   "chelsea",   "olympic",  "olympics",
                                                        "feyenoord", "liverpool", "luftwaffe", "olympisch", "manchester"};
    return t;
}

const std::unordered_set<std::string_view>& military_words() {
    static const std::unordered_set<std::string_view> t{"raf", "army", "navy", "militair", "military", "luftwaffe"};
    return t;
}

const std::unordered_set<std::string_view>& vintage_words() {
    static const std::unordered_set<std::string_view> t{"oud", "retro", "antiek", "antique", "classic", "vintage"};
    return t;
}

// Words too general to say what an item is. They can still earn points through the query or the
// hint, but they are never taken as an anchor. The views point at string literals, so the set may
// outlive the function that builds it.
const std::unordered_set<std::string_view>& anchor_skip() {
    static const std::unordered_set<std::string_view> t = [] {
        std::unordered_set<std::string_view> s(stop_words().begin(), stop_words().end());
        for (const auto& g : kGenderWords) s.insert(g.word);
        for (const char* w : {"mode", "mannen", "fashion", "general", "kleding", "vrouwen", "algemeen", "clothing",
                              "accessoires", "accessories", "collectible", "verzameling", "collectibles",
                              "verzamelingen"})
            s.insert(w);
        return s;
    }();
    return t;
}

constexpr const char* kAnchorKeyTags[] = {"stijl", "style", "type", "soort", "subtype", "item", "object"};
constexpr const char* kCompoundSuffixes[] = {"jassen", "jas",  "jacket", "jack",    "shirts", "shirt",
                                             "hemden", "hemd", "broches", "broche", "badges", "badge",
                                             "spelden", "speldje", "speld", "pins",  "pin"};

// ---- letters ----------------------------------------------------------------------

// Lower case of a code point, with a table for the Latin ranges that matter.
char32_t lower_cp(char32_t cp) {
    static const std::array<char32_t, 0x250> table = [] {
        std::array<char32_t, 0x250> t{};
        for (char32_t c = 0; c < 0x250; ++c) t[c] = QChar::toLower(c);
        return t;
    }();
    return cp < 0x250 ? table[cp] : QChar::toLower(cp);
}

// Expects a code point that is already lower case: A to Z is not in the range and would count as a
// separator. Hyphens, apostrophes and underscores separate too, so "t-shirt" is the two words "t"
// and "shirt".
bool word_cp(char32_t cp) { return (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || (cp >= 0xC0 && cp <= 0x24F); }

// Calls f(word, length in code points) for every word of a UTF-8 text:
// lower-cased, runs of a-z, 0-9 and U+00C0..U+024F. Category lists are
// walked word by word on every scoring, so this stays allocation-free.
template <class F>
void for_each_word(std::string_view text, F&& f) {
    // The view passed to f points into this buffer and is overwritten by the next word, so a
    // callback that keeps a word must copy it, as token_words does. A run that would overflow the
    // buffer is handed over in pieces, not cut short.
    char buf[512];
    std::size_t n = 0;
    int chars = 0;
    auto flush = [&] {
        if (n) f(std::string_view(buf, n), chars);
        n = 0;
        chars = 0;
    };
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        char32_t cp = *p;
        if (cp < 0x80) {
            ++p;
            if (cp >= 'A' && cp <= 'Z') cp += 32;
            if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9')) {
                if (n + 1 > sizeof buf) flush();
                buf[n++] = static_cast<char>(cp);
                ++chars;
            } else {
                flush();
            }
            continue;
        }
        // The count of continuation bytes, read from the lead byte. A stray continuation byte
        // gives -1, and a sequence running past the end of the text is caught by the length test;
        // both end the current word and skip one byte, so no read goes beyond the text.
        int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : -1;
        if (extra < 0 || end - p <= extra) {
            ++p;
            flush();
            continue;
        }
        // Strips the length marker from the lead byte: the mask is 0x1F for a two-byte sequence,
        // 0x0F for three and 0x07 for four.
        cp &= (0x3F >> extra);
        bool ok = true;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // After a broken sequence only the lead byte is skipped, so a valid character that starts
        // right behind it is still read.
        p += ok ? extra + 1 : 1;
        if (!ok) {
            flush();
            continue;
        }
        cp = lower_cp(cp);
        if (!word_cp(cp)) {
            flush();
            continue;
        }
        if (n + 2 > sizeof buf) flush();
        // Lower-casing can turn a longer sequence into a plain letter: the Kelvin sign U+212A
        // becomes "k" and takes one byte. Everything else that passes word_cp lies in
        // U+00C0..U+024F and fits two bytes; é (U+00E9) becomes 0xC3 0xA9.
        if (cp < 0x80) {
            buf[n++] = static_cast<char>(cp);
        } else {  // 0xC0..0x24F: two bytes
            buf[n++] = static_cast<char>(0xC0 | (cp >> 6));
            buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
        ++chars;
    }
    flush();
}

// The words _tokenize keeps.
std::vector<std::string> token_words(std::string_view text) {
    std::vector<std::string> out;
    for_each_word(text, [&](std::string_view w, int chars) {
        // The length is counted in characters, not bytes: "één" is 5 bytes long but has 3
        // characters and is kept.
        if (chars >= 3 && !stop_words().count(w)) out.emplace_back(w);
    });
    return out;
}

QString word_text(const QString& text) {
    // Lower-cased, every run of other characters one blank, trimmed.
    QString out;
    bool blank = false;
    for (char32_t cp : text.toLower().toUcs4()) {
        if (word_cp(cp)) {
            if (blank && !out.isEmpty()) out += u' ';
            blank = false;
            out += QString::fromUcs4(&cp, 1);
        } else {
            blank = true;
        }
    }
    return out;
}


}  // namespace

// ---- words -------------------------------------------------------------------------

QStringList _tokenize(const QString& text) {
    QStringList out;
    for (const auto& w : token_words(text.toStdString())) out << QString::fromStdString(w);
    return out;
}

// Returns "" when no rule applies, so callers must test for it. "accessories" becomes "accessory"
// and "badges" becomes "badge", while "pins" is too short for the plain s rule. Words ending in
// "jas" are excepted because that s belongs to the singular: "winterjas" stays whole.
QString _singularize_token(const QString& word) {
    const QString w = word.trimmed().toLower();
    const qsizetype n = cp_len(w);
    if (n < 4) return {};
    if (w.endsWith("ies") && n >= 5) return w.left(w.size() - 3) + "y";
    if (w.endsWith(u's') && n >= 5 && !w.endsWith("ss") && !w.endsWith("us") && !w.endsWith("is") && !w.endsWith("jas"))
        return w.left(w.size() - 1);
    return {};
}

// Returns an empty list when nothing can be split off, not the word itself. The suffixes are lower
// case, so the word must be too. Each split removes one ending and tries again on what is left:
// "motorjackbadge" gives "motorjack" and "badge", then "motor", "jack", "badge".
QStringList _split_compound(const QString& word) {
    if (cp_len(word) < 5) return {};
    for (const char* suffix : kCompoundSuffixes) {
        const QString suf = QString::fromLatin1(suffix);
        // The stem must keep at least 3 characters. This also stops a bare ending such as "jassen"
        // from being split into nothing and itself.
        if (!word.endsWith(suf) || cp_len(word) <= cp_len(suf) + 2) continue;
        const QString stem = word.left(word.size() - suf.size());
        QStringList parts = _split_compound(stem);
        if (parts.isEmpty()) parts << stem;
        parts << suf;
        return parts;
    }
    return {};
}

// A compound is replaced by its parts, so "winterjas" becomes "winter jas", whereas a singular is
// added beside its plural: "badges" becomes "badges badge". Repeats are dropped and first
// occurrence sets the order, so within one text a word earns its weight once. Parts under 3
// characters go, as the category walk ignores them anyway.
QString _expand_search_text(const QString& text) {
    const QString base = word_text(text);
    if (base.isEmpty()) return {};
    QStringList kept;
    QSet<QString> seen;
    for (const QString& w : base.split(u' ', Qt::SkipEmptyParts)) {
        QStringList parts = _split_compound(w);
        if (parts.isEmpty()) parts << w;
        if (w == "speldje") parts << "speld";
        const QString single = _singularize_token(w);
        if (!single.isEmpty() && single != w) parts << single;
        for (const QString& p : parts) {
            const QString t = p.trimmed().toLower();
            if (cp_len(t) < 3 || seen.contains(t)) continue;
            seen.insert(t);
            kept << t;
        }
    }
    return kept.join(u' ');
}

// ---- the cache file -----------------------------------------------------------------

namespace {

// Gives "" for a site outside the known codes. _tree_path then returns "" as well, and both
// loading and saving stop there, so only a known code ever becomes part of a file name.
QString tree_site(const QString& site) {
    const QString s = manager::site_key(site);
    return manager::SITE_CODES().contains(s) ? s : QString();
}

// JSON on one line with ", " and ": " between items, UTF-8 as it is.
void dump_spaced(const Record& v, std::string& out) {
    if (v.is_object()) {
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ", ";
            first = false;
            out += Record(it.key()).dump();
            out += ": ";
            dump_spaced(it.value(), out);
        }
        out += '}';
    } else if (v.is_array()) {
        out += '[';
        bool first = true;
        for (const Record& x : v) {
            if (!first) out += ", ";
            first = false;
            dump_spaced(x, out);
        }
        out += ']';
    } else {
        out += compact_json_text(v);
    }
}

// One object among the entries is enough; score_categories passes over entries that are not
// objects.
bool holds_a_category(const Record& list) {
    return list.is_array() && std::any_of(list.begin(), list.end(), [](const Record& c) { return c.is_object(); });
}

// The list of an answer or a file: the array itself, or an object's `categories`.
Record category_list(const Record& j) {
    if (j.is_array()) return j;
    if (j.is_object()) {
        auto it = j.find("categories");
        if (it != j.end() && it->is_array()) return *it;
    }
    return Record();
}

// The categories a cache file holds. One that cannot be read (not JSON, no
// list, too large, not a regular file) is set aside, on the console only:
// the next fetch fills the cache again.
Record read_tree_file(const QString& path) {
    // Returns a null Record on every failure, which holds_a_category turns down, so
    // load_local_tree needs no separate error path.
    KeptRead r = read_json_kept(path, kMaxTreeCacheBytes, JsonShape::Any, "categories");
    if (r.refused()) set_file_aside(path, r.aside.why, "categories");
    if (!r.read()) return Record();
    Record list = category_list(r.value);
    if (list.is_array()) return list;
    set_file_aside(path, QStringLiteral("no list of categories"), "categories");
    return Record();
}

}  // namespace

QString _tree_path(const QString& site) {
    const QString s = tree_site(site);
    if (s.isEmpty()) return {};
    return utils::user_config_dir() + "/category_tree_" + s + ".json";
}

std::optional<Record> load_local_tree(const QString& site, std::optional<qint64> now_secs) {
    const QString path = _tree_path(site);
    if (path.isEmpty()) return std::nullopt;
    // The modification time straight from the file system: no local-time
    // conversion, which is not safe to run on several threads at once.
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // something in the cache's place. The later status call follows the link, so a link to a
    // regular file is accepted.
    const std::filesystem::path fs_path = path.toStdString();
    const std::filesystem::file_status status = std::filesystem::symlink_status(fs_path, ec);
    if (ec || !std::filesystem::exists(status)) return std::nullopt;
    // A folder, a FIFO or a device in its place is no cache: set aside, so
    // the next fetch can write one.
    if (!std::filesystem::is_regular_file(std::filesystem::status(fs_path, ec))) {
        (void)read_tree_file(path);
        return std::nullopt;
    }
    const auto written = std::filesystem::last_write_time(fs_path, ec);
    if (ec) return std::nullopt;
    const qint64 mtime = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::file_clock::to_sys(written).time_since_epoch())
                             .count();
    // A caller may pass its own clock in seconds since the epoch; otherwise the system clock is
    // used. Both sides of the subtraction must be in that unit.
    const qint64 now = now_secs.value_or(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    const qint64 age = now - mtime;
    // A date in the future is a clock that went wrong, not a fresh file.
    if (age < 0 || age > TREE_MAX_AGE) return std::nullopt;
    Record list = read_tree_file(path);
    // An empty list or one without any category record is no cache: the next
    // fetch replaces it instead of every search finding nothing for 7 days.
    if (!holds_a_category(list)) return std::nullopt;
    return list;
}

bool save_local_tree(const QString& site, const Record& categories) {
    const QString path = _tree_path(site);
    // Only the outer array is checked here, and an empty one would be written.
    // fetch_and_cache_tree turns away an empty list before it gets this far.
    if (path.isEmpty() || !categories.is_array()) return false;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    std::string text;
    text.reserve(categories.size() * 96);
    dump_spaced(categories, text);
    return !utils::write_file_atomic(path, text);
}

std::optional<Record> fetch_and_cache_tree(const std::string& base_url, const QString& site,
                                           const api::Headers& headers, bool force) {
    // Blocks until the server answers. A transport failure, a body that does not parse and any
    // other standard exception all end as nullopt, so callers cannot tell the causes apart.
    try {
        api::Params query{{"site", site.toStdString()}};
        if (force) query.emplace_back("force", "true");
        api::HttpRequest req = api::HttpRequest::get(base_url + "/web/category-tree", query, 30000);
        req.headers = headers;
        api::HttpClient http;
        const api::HttpResponse r = api::send_to_server(http, req);
        if (r.status != 200) return std::nullopt;
        Record list = category_list(r.json());
        // An empty answer counts as a failure and leaves the existing cache file as it was.
        if (!list.is_array() || list.empty()) return std::nullopt;
        // The result is ignored on purpose of use: when the file cannot be written, the caller
        // still gets the fetched list and only the next load goes without it.
        save_local_tree(site, list);
        return list;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ---- scoring ------------------------------------------------------------------------

namespace {

// Together with std::equal_to<> this lets gain_index be searched with a string_view, so looking up
// a category word allocates no string.
struct StrHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// What one category word earns, summed over every query, hint and title entry.
struct Gain {
    // Name and path are alternatives, not a sum: a word found in both places earns the name value
    // alone. The penalty is taken off in either case.
    int name = 0;    // the word is among the category's name words
    int path = 0;    // among its path words only
    int anchor = -1; // index of the anchor word it is, when it scores
    int penalty = 0; // a gender word of the other gender
};

std::vector<std::string> words_of(const QString& expanded) {
    std::vector<std::string> out;
    for (const QString& w : expanded.split(u' ', Qt::SkipEmptyParts)) out.push_back(w.toStdString());
    return out;
}

// Compares whole words, so a flag is raised by "badge" but not by an unsplit "autobadge".
bool meets(const std::unordered_set<std::string>& signal, const std::unordered_set<std::string_view>& table) {
    for (const auto& w : signal) {
        if (table.count(w)) return true;
    }
    return false;
}

struct FactView {
    QString key;
    QString value;
    int accuracy = 0;
};

// Keeps the record's own order, which later decides which fact sets the gender. A fact that is not
// an object still contributes its key, with an empty value and accuracy 0; an accuracy that is no
// usable number is 0 too.
std::vector<FactView> fact_views(const Record& facts) {
    std::vector<FactView> out;
    if (!facts.is_object()) return out;
    for (auto it = facts.begin(); it != facts.end(); ++it) {
        FactView f;
        f.key = QString::fromStdString(it.key());
        if (it.value().is_object()) {
            f.value = text_at(it.value(), "value");
            const Record* a = find(it.value(), "accuracy");
            if (a) {
                auto n = to_number(*a);
                f.accuracy = whole_int(n).value_or(0);
            }
        }
        out.push_back(std::move(f));
    }
    return out;
}

// Tells a written title from a code or file name by its share of digits, brackets and underscores.
// "IMG_2041" has 5 of 8 and fails; "Levi's jeans 501" has 3 of 16 and passes. An empty title
// passes but brings no words; the max avoids dividing by zero.
bool looks_like_text(const QString& title) {
    const QString t = title.trimmed();
    int codes = 0;
    for (QChar c : t) {
        if (c.isDigit() || c == u'[' || c == u']' || c == u'(' || c == u')' || c == u'_') ++codes;
    }
    return static_cast<double>(codes) / std::max<qsizetype>(t.size(), 1) < 0.3;
}

}  // namespace

int RankedCategory::match_percent() const {
    // Clamped first, so a negative match shows as 0 and anything at or above kSureTextMatch as
    // 100.
    const int m = std::clamp(text_match(), 0, kSureTextMatch);
    return static_cast<int>(std::nearbyint(m * 100.0 / kSureTextMatch));
}

// Returns at most top_n categories with a score above zero, best first, and an empty list when
// there is no category array or top_n is zero or less. For the hint "winterjas" alone, a category
// named "Winter jas" gets 4 + 4 for the two words and 3 for holding two anchors, 11 in all; one
// named "Jas" gets 4; one holding neither word loses 10 and drops out.
std::vector<RankedCategory> score_categories(const Record& categories, const Record& facts,
                                             const QString& predicted_hint, const QString& title_hint, int top_n) {
    std::vector<RankedCategory> out;
    if (!categories.is_array() || categories.empty()) return out;
    const std::vector<FactView> fv = fact_views(facts);
    const QString hint_x = _expand_search_text(predicted_hint);
    const QString title_x = _expand_search_text(title_hint);

    // Signal words and the flags they raise.
    QStringList signal_parts;
    for (const auto& f : fv) signal_parts << f.value;
    // Hint and title go in expanded, fact values as they are written. The title counts here even
    // when looks_like_text later keeps its words from scoring.
    signal_parts << hint_x << title_x;
    std::unordered_set<std::string> signal;
    for (auto& w : token_words(signal_parts.join(u' ').toLower().toStdString())) signal.insert(std::move(w));
    const bool badge = meets(signal, badge_words());
    const bool car = meets(signal, car_brand_words());
    const bool any_brand = car || meets(signal, collectible_brand_words());
    const bool military = meets(signal, military_words());
    bool vintage = meets(signal, vintage_words());
    // For a badge, the mere presence of a brand or maker fact counts as vintage, whatever its
    // value.
    if (badge) {
        for (const auto& f : fv) {
            const QString k = f.key.toLower();
            if (k == "merk" || k == "brand" || k == "maker") vintage = true;
        }
    }

    std::vector<std::pair<std::string, int>> query;  // (word, weight)
    auto boost = [&](std::initializer_list<const char*> words, int weight) {
        for (const char* w : words) query.emplace_back(w, weight);
    };
    // The first branch that fits wins, so the order runs from the most specific to the plainest.
    // "raf" is both a military and a brand word; asked the other way round it would miss the
    // "militair" boost. A boost of 4 is worth 8 in a category's name and 4 in its path.
    if (badge && car) boost({"badge", "speldje", "auto", "verzameling"}, 4);
    else if (badge && military) boost({"badge", "speldje", "militair", "insignes", "verzameling"}, 4);
    else if (badge && any_brand) boost({"badge", "speldje", "insignes", "verzameling"}, 4);
    else if (badge && vintage) boost({"badge", "speldje", "verzameling", "vintage"}, 3);
    else if (badge) boost({"badge", "speldje", "insignes"}, 2);
    // Repeats across facts are kept and add up. A value "jas" with accuracy 90 under the key
    // "type" gives "jas" weight 2 and "type" weight 1, so "jas" in a category's name earns 4 and
    // "type" earns 2.
    for (const auto& f : fv) {
        const int weight = f.accuracy >= 80 ? 2 : 1;
        for (auto& w : words_of(_expand_search_text(f.value.trimmed()))) query.emplace_back(std::move(w), weight);
        for (auto& w : words_of(_expand_search_text(f.key))) query.emplace_back(std::move(w), 1);
    }
    const std::vector<std::string> hint_words = words_of(hint_x);
    const std::vector<std::string> title_words =
        looks_like_text(title_hint) ? words_of(title_x) : std::vector<std::string>();

    // Anchor words: what the category must be about.
    std::vector<std::string> anchors;
    auto add_anchor = [&](const std::string& w) {
        if (anchor_skip().count(w) || std::find(anchors.begin(), anchors.end(), w) != anchors.end()) return;
        anchors.push_back(w);
    };
    for (const auto& w : hint_words) add_anchor(w);
    // Facts supply anchors only when the hint has none left after the general and gender words are
    // skipped.
    if (anchors.empty()) {
        for (const auto& f : fv) {
            const QString k = f.key.toLower();
            const bool tagged = std::any_of(std::begin(kAnchorKeyTags), std::end(kAnchorKeyTags),
                                            [&](const char* t) { return k.contains(QLatin1String(t)); });
            if (!tagged) continue;
            for (const auto& w : words_of(_expand_search_text(f.value))) add_anchor(w);
            // Tested after a whole fact has been added, so the list can end up longer than 4.
            if (anchors.size() >= 4) break;
        }
    }

    // Gender signal: the facts first, in map order; then hint and title.
    Gender signal_gender = NoGender;
    // The first fact holding a gender word decides; within that fact the order of kGenderWords
    // does. The search is by substring in value and key, so "dameskleding" signals Female.
    for (const auto& f : fv) {
        const QString v = f.value.toLower(), k = f.key.toLower();
        for (const auto& g : kGenderWords) {
            if (v.contains(QLatin1String(g.word)) || k.contains(QLatin1String(g.word))) {
                signal_gender = g.gender;
                break;
            }
        }
        if (signal_gender != NoGender) break;
    }
    if (signal_gender == NoGender) {
        const QString joined = (predicted_hint + " " + title_hint).toLower();
        for (const auto& g : kGenderWords) {
            if (joined.contains(QLatin1String(g.word))) {
                signal_gender = g.gender;
                break;
            }
        }
    }

    // Everything a category word can earn, so each category costs one pass
    // over its own words.
    std::vector<Gain> gains;
    std::unordered_map<std::string, int, StrHash, std::equal_to<>> gain_index;
    // The reference is good only until the next call, since a new word may make the vector grow
    // and move. The map therefore stores indexes, not pointers.
    auto gain = [&](const std::string& w) -> Gain& {
        auto [it, fresh] = gain_index.try_emplace(w, static_cast<int>(gains.size()));
        if (fresh) gains.emplace_back();
        return gains[it->second];
    };
    for (const auto& [w, weight] : query) {
        // Gender words in facts earn nothing here. They act through the gender signal, and earn
        // points only when the hint or the title names them.
        if (gender_of(w) != NoGender) continue;
        Gain& g = gain(w);
        g.name += 2 * weight;
        g.path += weight;
    }
    // A hint word outweighs a single fact word of weight 1: 4 against 2 in the name, 2 against 1
    // in the path. A gender word gets one more in both places.
    for (const auto& w : hint_words) {
        const int extra = gender_of(w) != NoGender ? 1 : 0;
        Gain& g = gain(w);
        g.name += 4 + extra;
        g.path += 2 + extra;
    }
    for (const auto& w : title_words) {
        Gain& g = gain(w);
        g.name += 1;
        g.path += 1;
    }
    for (size_t i = 0; i < anchors.size(); ++i) {
        auto it = gain_index.find(anchors[i]);
        if (it != gain_index.end()) gains[it->second].anchor = static_cast<int>(i);
    }
    // Adds entries for the opposite gender even if no text mentioned them, so this must run before
    // the quick-look bits are filled; otherwise may_earn would reject those words. For the hint
    // "dames jas", a category "Jas" under "Heren" gets 4 - 20 and is dropped, while under "Dames"
    // it gets 4 + 3.
    if (signal_gender != NoGender) {
        for (const auto& g : kGenderWords) {
            if (g.gender != signal_gender) gain(g.word).penalty = 20;
        }
    }
    // A quick first look at a word: most category words share neither their
    // first nor their last letter and length with any word that earns.
    std::array<std::uint64_t, 4> first_bytes{}, last_bytes{};
    std::uint64_t lengths = 0;
    for (const auto& [w, index] : gain_index) {
        const auto f = static_cast<unsigned char>(w.front()), l = static_cast<unsigned char>(w.back());
        // A 256-bit set spread over four integers: the upper two bits of the byte pick the
        // integer, the lower six the bit. "j" is 106, so integer 1, bit 42. Lengths are in bytes,
        // with 63 and above sharing one bit.
        first_bytes[f >> 6] |= 1ULL << (f & 63);
        last_bytes[l >> 6] |= 1ULL << (l & 63);
        lengths |= 1ULL << std::min<std::size_t>(w.size(), 63);
    }
    // May let a word through that earns nothing, but never rejects one that does, so the map
    // look-up after it still decides. The word must not be empty; for_each_word hands out none.
    auto may_earn = [&](std::string_view w) {
        const auto f = static_cast<unsigned char>(w.front()), l = static_cast<unsigned char>(w.back());
        return (first_bytes[f >> 6] >> (f & 63) & 1) && (last_bytes[l >> 6] >> (l & 63) & 1) &&
               (lengths >> std::min<std::size_t>(w.size(), 63) & 1);
    };

    std::vector<char> matched(anchors.size());
    std::vector<int> seen;       // the earning words of one category, each counted once
    std::vector<char> in_name;   // beside seen: the name holds the word
    struct Scored { size_t index; int score; };
    std::vector<Scored> kept;
    auto text_of = [](const Record& cat, const char* key) -> std::string_view {
        auto it = cat.find(key);
        if (it == cat.end() || !it->is_string()) return {};
        return it->get_ref<const std::string&>();
    };
    for (size_t i = 0; i < categories.size(); ++i) {
        const Record& cat = categories[i];
        if (!cat.is_object()) continue;
        std::string_view path = text_of(cat, "full_path");
        if (path.empty()) path = text_of(cat, "path");

        const std::string_view name = text_of(cat, "name");
        // The earning words of this category, each once, and whether the
        // name holds it (then it earns its name gain).
        seen.clear();
        in_name.clear();
        // Works by gain index, so a word repeated in path and name counts once. A later sighting
        // in the name raises it from the path value to the name value.
        auto note = [&](std::string_view w, int chars, bool from_name) {
            if (chars < 3 || !may_earn(w)) return;
            auto it = gain_index.find(w);
            if (it == gain_index.end() || stop_words().count(w)) return;
            const auto at = std::find(seen.begin(), seen.end(), it->second);
            if (at == seen.end()) {
                seen.push_back(it->second);
                in_name.push_back(from_name);
            } else if (from_name) {
                in_name[at - seen.begin()] = true;
            }
        };
        // Usually the path ends with the name: then the path holds every name
        // word, and the name needs a look only when the path earns something.
        const std::size_t cut = path.size() - std::min(path.size(), name.size());
        // The name must start at a word boundary. In "Kleding > Jassen" the name "Jassen" follows
        // a blank and qualifies; in "Winterjassen" the name "jassen" follows an "r", so the path
        // walk would see only the longer word and the name has to be walked itself.
        const bool name_ends_path =
            !name.empty() && path.size() >= name.size() && path.compare(cut, name.size(), name) == 0 &&
            (cut == 0 || (static_cast<unsigned char>(path[cut - 1]) < 0x80 && !std::isalnum(static_cast<unsigned char>(path[cut - 1]))));
        for_each_word(path, [&](std::string_view w, int chars) { note(w, chars, false); });
        if (!name_ends_path || !seen.empty())
            for_each_word(name, [&](std::string_view w, int chars) { note(w, chars, true); });

        int score = 0;
        int distinct_anchors = 0;
        std::fill(matched.begin(), matched.end(), 0);
        for (size_t k = 0; k < seen.size(); ++k) {
            const Gain& g = gains[seen[k]];
            const int earned = in_name[k] ? g.name : g.path;
            score += earned - g.penalty;
            // An anchor counts only when its word earned something, in name or path alike.
            if (earned > 0 && g.anchor >= 0 && !matched[g.anchor]) {
                matched[g.anchor] = 1;
                ++distinct_anchors;
            }
        }
        // Without anchors there is neither bonus nor deduction. With them, a category that holds
        // none loses 10, so scattered weak words seldom carry it, and one holding exactly one
        // keeps its score.
        if (!anchors.empty()) {
            if (distinct_anchors == 0) score -= 10;
            else if (distinct_anchors >= 2) score += 3;
        }
        if (score > 0) kept.push_back({i, score});
    }
    // Stable, so categories with equal scores stay in the order of the list and the same input
    // gives the same ranking.
    std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    const size_t n = std::min(kept.size(), static_cast<size_t>(std::max(top_n, 0)));
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back({categories[kept[i].index], kept[i].score});
    return out;
}

}  // namespace qv::ai
