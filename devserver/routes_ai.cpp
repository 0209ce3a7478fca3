// The AI analyses and the category tree. The answers are made up, but from
// the request: facts are the aspect values the title names, the categories
// come from the category search, and every voice note says the same Dutch
// sentence. Every analysis costs the signed-in account one AI credit.
#include <algorithm>
#include <set>

#include "category_tree_gen.h"
#include "router.h"

namespace qv::devserver {

namespace {

// The describe-item route sends the same facts as fixed values (size M, condition Used, price
// 12.50, quantity 2), so a change to this sentence needs matching changes there.
const char* const kTranscript = "gebruikt, maat M, prijs 12,50, twee stuks";

std::vector<std::string> words(const std::string& text) { return words_of(text); }

bool has_word(const std::vector<std::string>& list, const std::string& w) {
    return std::find(list.begin(), list.end(), w) != list.end();
}

// True when every word of the phrase is among the words.
bool names_all(const std::vector<std::string>& text_words, const std::string& phrase) {
    // The empty check is needed because all_of is true for an empty list: without it a phrase that
    // yields no words would match each title. The words may stand anywhere in the text, in any
    // order.
    const auto p = words(phrase);
    return !p.empty() && std::all_of(p.begin(), p.end(), [&](const std::string& w) { return has_word(text_words, w); });
}

// Keeps what an AI route was sent, for tests to read back (the last 50).
void remember_ai_request(Ctx& c, Json fields) {
    // Multipart parts are merged into the given fields. A part with a filename is kept as its
    // name, type and size only, so a recording's bytes do not stay in memory with the request.
    if (c.req.is_multipart_form_data()) {
        for (const auto& [name, part] : c.req.files) {
            if (part.filename.empty()) fields[name] = part.content;
            else fields[name] = {{"filename", part.filename}, {"content_type", part.content_type}, {"size", part.content.size()}};
        }
    }
    // Takes the state mutex itself, so the caller must not hold it.
    std::lock_guard<std::mutex> lock(c.state.mu);
    c.state.ai_requests.push_back({{"path", c.req.path}, {"fields", std::move(fields)}});
    while (c.state.ai_requests.size() > 50) c.state.ai_requests.pop_front();
}

// Keeps three cases apart: a missing or blank parameter gives the fallback, readable JSON gives
// its value, and unreadable JSON gives null. The image route relies on the null to refuse a bad
// picture list, since null is not an array.
Json parse_json_param(Ctx& c, const std::string& key, const Json& fallback) {
    const std::string raw = c.param(key);
    if (trim(raw).empty()) return fallback;
    Json j = Json::parse(raw, nullptr, false);
    return j.is_discarded() ? Json() : j;
}

// A string comes back without JSON quotes and null as empty text; any other value is written as
// JSON, so the number 12 becomes "12".
std::string text_of(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    return v.dump();
}

// Drops whatever is not a non-blank string, which lets callers use get<std::string>() on each
// element without a type error. The aspect must be a JSON object; a missing key gives an empty
// list.
Json allowed_of(const Json& aspect, const char* key) {
    Json out = Json::array();
    for (const auto& v : aspect.value(key, Json::array())) {
        if (v.is_string() && !trim(v.get<std::string>()).empty()) out.push_back(v);
    }
    return out;
}

Json first_n(const Json& list, std::size_t n) {
    Json out = Json::array();
    for (const auto& v : list) {
        if (out.size() >= n) break;
        out.push_back(v);
    }
    return out;
}

// One AI credit of the account, or the refusal when they are used up.
bool take_credit(Ctx& c, bool voice) {
    const std::time_t now = std::time(nullptr);
    // The check and the count happen under one lock, so two requests at the same moment cannot
    // both take the last credit.
    std::lock_guard<std::mutex> lock(c.state.mu);
    Usage& u = c.state.usage_of(c.account->username, now);
    // A quota set on the usage record wins over the account's own, and a negative quota means no
    // limit. Pictures and voice share it: with a quota of 5, 3 images and 2 voice credits make 5
    // used, and the next request is refused.
    const long quota = u.ai_quota.value_or(c.account->ai_quota);
    const long used = u.images_used + u.voice_used;
    if (quota >= 0 && used >= quota) {
        // The refusal is written to the response here, so a caller that gets false must return
        // without answering again.
        c.json(402, {{"detail", "AI credit limit reached: " + std::to_string(used) + " of " + std::to_string(quota) +
                                    " credits used this month."},
                     {"quota", quota},
                     {"used", used},
                     {"resets_at", iso_utc(next_month_start(now))}});
        return false;
    }
    // The text analysis passes true as well, so it is counted with the voice notes.
    if (voice) ++u.voice_used;
    else ++u.images_used;
    return true;
}

// The same seed gives the same id, so a repeated request can be recognised in tests. Each route
// starts its seed with its own word ("images|", "voice|", "text|") to keep the kinds apart.
std::string analysis_id(const std::string& seed) { return "an-" + sha256_hex(seed).substr(0, 16); }

// Words of the generic aspects that hold when the request names none.
struct Generic {
    const char* aspect;
    std::vector<const char*> values;
    int accuracy;
};
const std::vector<Generic>& generic_aspects() {
    // The order of the values matters: image_facts stops at the first one the title names, so a
    // title with both "rood" and "blauw" gives Blauw.
    static const std::vector<Generic> g{
        {"Brand", {"Levi's", "Nike", "Adidas", "Ford", "Philips", "Lego", "Puma", "Zara"}, 88},
        {"Colour", {"Blauw", "Rood", "Groen", "Zwart", "Wit", "Blue", "Red", "Green", "Black", "White"}, 80},
        {"Material", {"Denim", "Leer", "Leather", "Katoen", "Cotton", "Wol", "Wool", "Hout", "Wood"}, 74},
    };
    return g;
}

Json image_facts(const std::vector<std::string>& title, const Json& schema) {
    Json facts = Json::array();
    // A null, empty or non-list schema takes the generic aspects below, so an unreadable
    // aspects_schema still gets an answer.
    if (schema.is_array() && !schema.empty()) {
        for (const auto& a : schema) {
            if (!a.is_object()) continue;
            const std::string name = trim(a.value("name", ""));
            const Json allowed = allowed_of(a, "allowed_values");
            for (const auto& v : allowed) {
                // The first allowed value whose words are all in the title wins, and the break
                // below keeps it to one fact per aspect. If the list has "Blue" before "Dark
                // Blue", the title "dark blue jeans" gives Blue.
                if (!names_all(title, v.get<std::string>())) continue;
                facts.push_back({{"key", name},
                                 {"value", v},
                                 {"accuracy", 88},
                                 {"raw_value", v},
                                 {"taxonomy_match", true},
                                 {"allowed_sample", first_n(allowed, 8)}});
                break;
            }
        }
    } else {
        for (const auto& g : generic_aspects()) {
            for (const char* v : g.values) {
                if (!names_all(title, v)) continue;
                facts.push_back({{"key", g.aspect}, {"value", v}, {"accuracy", g.accuracy}, {"taxonomy_match", true}});
                break;
            }
        }
    }
    // Runs after either branch, whether or not the schema lists this aspect. The men's words are
    // tested first, so a title with both "heren" and "dames" gives Men.
    if (has_word(title, "heren") || has_word(title, "men") || has_word(title, "herren"))
        facts.push_back({{"key", "Department"}, {"value", "Men"}, {"accuracy", 95}});
    else if (has_word(title, "dames") || has_word(title, "women") || has_word(title, "damen"))
        facts.push_back({{"key", "Department"}, {"value", "Women"}, {"accuracy", 95}});
    return facts;
}

// (label, accuracy) of the condition the words suggest.
std::pair<std::string, int> condition_of(const std::vector<std::string>& w) {
    // The words for new come first, so "nieuw, nooit gebruikt" gives New with 72. A text with
    // neither kind of word falls through to Used with the low accuracy 55. The match is exact, so
    // the words must already be lower case.
    for (const char* n : {"nieuw", "new", "sealed", "geseald", "ongebruikt", "neu"}) {
        if (has_word(w, n)) return {"New", 72};
    }
    for (const char* u : {"gebruikt", "used", "gebraucht"}) {
        if (has_word(w, u)) return {"Used", 80};
    }
    return {"Used", 55};
}

// Category candidates: the search for the hint, then for each title word.
Json candidates_for(const Ctx& c, const std::string& site, const std::string& hint, const std::vector<std::string>& title) {
    Json out = Json::array();
    // Several queries can find the same category; the ids seen so far keep it from being listed
    // twice, and its first reason stays.
    std::set<std::string> seen;
    std::vector<std::pair<std::string, std::string>> queries;  // (query, reason)
    // The hint is queued before the title words so that its hits come first and get the highest
    // confidence.
    if (!trim(hint).empty()) queries.emplace_back(hint, "Matches the category hint");
    for (const auto& w : title) {
        // The size is counted in bytes; short words such as "xl" are not searched for.
        if (w.size() >= 3) queries.emplace_back(w, "The title says '" + w + "'");
    }
    for (const auto& [q, reason] : queries) {
        for (const auto& row : search_categories(c.data, site, q)) {
            if (out.size() >= 4) return out;
            const std::string id = row.value("categoryId", "");
            if (!seen.insert(id).second) continue;
            // The confidence falls with the place in the list: 88, 76, 64 and 52 for the four
            // candidates allowed. It is worked out before the push, while size() is still the
            // number of earlier candidates.
            const int conf = 88 - 12 * static_cast<int>(out.size());
            out.push_back({{"label", row.value("name", "")},
                           {"confidence", conf},
                           {"reason", Json::array({reason})},
                           {"search_terms", Json::array({q})},
                           {"category_id", id},
                           {"path", row.value("path", "")}});
        }
    }
    return out;
}

std::string capitalised(std::string s) {
    s = trim(s);
    // Only a plain a to z is changed, by the fixed distance of 32 to its capital. A first letter
    // outside ASCII stays as it is, which keeps its UTF-8 bytes whole.
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 32);
    return s;
}

// The first condition option whose label names the condition, else the condition itself.
std::string condition_label(const Json& options, const std::string& condition) {
    // Returning the option's full label gives the client one of its own choices: the condition
    // "New" picks "New with tags" if that is the first label holding the word. Options that are
    // not a list leave the plain condition.
    if (options.is_array()) {
        for (const auto& o : options) {
            if (!o.is_object()) continue;
            const std::string label = text_of(o.value("label", Json()));
            if (names_all(words(label), condition)) return label;
        }
    }
    return condition;
}

// Aspect values a text names: "Name: value" first, else an allowed value.
Json specifics_from_text(const std::string& text, const Json& aspects, const char* values_key) {
    Json out = Json::object();
    const auto w = words(text);
    // The position found in the folded text is used to cut the original below, so the value keeps
    // its capitals. This relies on folding leaving byte positions unchanged.
    const std::string folded = fold_case(text);
    for (const auto& a : aspects) {
        if (!a.is_object()) continue;
        const std::string name = trim(a.value("name", ""));
        if (name.empty()) continue;
        const std::string label = fold_case(name) + ":";
        if (auto at = folded.find(label); at != std::string::npos) {
            std::string rest = text.substr(at + label.size());
            // The value runs to the next comma, semicolon or line end, or to the end of the text.
            // "Maat: M, kleur: Blauw" gives "M" for the aspect Maat. It is taken as written,
            // without a check against the allowed values.
            rest = trim(rest.substr(0, rest.find_first_of(",;\n")));
            // A label with nothing behind it does not count; the aspect then gets its chance with
            // the allowed values below.
            if (!rest.empty()) {
                out[name] = rest;
                continue;
            }
        }
        for (const auto& v : allowed_of(a, values_key)) {
            if (names_all(w, v.get<std::string>())) {
                out[name] = v;
                break;
            }
        }
    }
    return out;
}

}  // namespace

// The three analyses keep one order: remember the request, check it, take the credit, then build
// the answer. A malformed request is thus still there for tests to read, but costs no credit.
void add_ai_routes(Router& r) {
    r.get("/web/category-tree", Access::Token, [](Ctx& c) {
        const auto text = category_tree_text(c.data, c.param("site"));
        c.res.status = 200;
        // With the charset named, the HTTP library leaves the 4 MB unpacked;
        // packing it for every request would cost seconds each time.
        c.res.set_content(*text, "application/json; charset=utf-8");
    });

    r.post_large_form("/web/ai/analyze-images", Access::SignedIn, [](Ctx& c) {
        Json seen = Json::object();
        // Only fields that were sent are kept, so a test can tell a missing field from an empty
        // one.
        for (const char* k : {"image_urls", "image_b64", "title_hint", "category_hint", "aspects_schema", "target_site",
                              "condition_options"})
            if (c.req.has_param(k)) seen[k] = c.param(k);
        remember_ai_request(c, std::move(seen));
        const Json urls = parse_json_param(c, "image_urls", Json::array());
        const Json inline_pictures = parse_json_param(c, "image_b64", Json::array());
        // Unreadable JSON arrives here as null and is refused, while a missing list arrives as an
        // empty one and passes on to the next check.
        if (!urls.is_array() || !inline_pictures.is_array()) {
            c.json(400, {{"detail", "image_urls and image_b64 must be JSON lists."}});
            return;
        }
        if (urls.empty() && inline_pictures.empty()) {
            c.json(400, {{"detail", "No images: send image_urls or image_b64."}});
            return;
        }
        for (const auto& p : inline_pictures) {
            // rfind from position 0 tests only the start of the text, so this is a prefix check.
            if (!p.is_string() || p.get<std::string>().rfind("data:image/", 0) != 0) {
                c.json(400, {{"detail", "image_b64 entries must be data:image/... addresses."}});
                return;
            }
        }
        const Json schema = parse_json_param(c, "aspects_schema", Json::array());
        if (!take_credit(c, false)) return;

        const std::string title = trim(c.param("title_hint"));
        const auto title_words = words(title);
        const std::string site = site_or_nl(c.param("target_site"));
        const auto [condition, condition_accuracy] = condition_of(title_words);
        const Json candidates = candidates_for(c, site, c.param("category_hint"), title_words);
        Json terms = Json::array();
        for (const auto& w : title_words) {
            if (w.size() >= 3 && terms.size() < 6) terms.push_back(w);
        }
        // The id depends on the site, the title and the picture addresses. Inline pictures have no
        // part in it, so changing only those gives the same id.
        Json answer = {{"analysis_id", analysis_id("images|" + site + "|" + title + "|" + urls.dump())},
                       {"facts", image_facts(title_words, schema)},
                       {"condition_suggestion", condition_label(parse_json_param(c, "condition_options", Json::array()),
                                                                condition)},
                       {"condition_accuracy", condition_accuracy},
                       {"title_suggestion", capitalised(title)},
                       {"title_confidence", title.empty() ? 0.0 : 0.82},
                       {"category_candidates", candidates},
                       {"search_terms", terms}};
        // Without candidates the three prediction fields are left out altogether. With them, the
        // first is the best, because the confidences fall along the list.
        if (!candidates.empty()) {
            answer["predicted_category"] = candidates[0]["label"];
            answer["category_confidence"] = candidates[0]["confidence"];
            answer["predicted_category_id"] = candidates[0]["category_id"];
        }
        c.json(200, answer);
    });

    r.post("/web/ai/describe-item", Access::SignedIn, [](Ctx& c) {
        remember_ai_request(c, Json::object());
        if (!c.req.has_file("audio")) {
            c.json(400, {{"detail", "No recording: the multipart part 'audio' is missing."}});
            return;
        }
        const std::string wav = c.req.get_file_value("audio").content;
        // The length test must come first: compare at offset 8 throws when the text is shorter
        // than that. The four bytes between the two marks, the RIFF size, are not looked at.
        if (wav.size() < 44 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0) {
            c.json(400, {{"detail", "The recording is not a WAV file."}});
            return;
        }
        // A text field may come as a multipart part or as a plain parameter; the part wins when
        // both are there.
        auto field = [&](const char* k) { return c.req.has_file(k) ? c.req.get_file_value(k).content : c.param(k); };
        // Unlike parse_json_param, this also gives the fallback for unreadable JSON.
        auto field_json = [&](const char* k, const Json& fallback) {
            const std::string raw = field(k);
            if (trim(raw).empty()) return fallback;
            Json j = Json::parse(raw, nullptr, false);
            return j.is_discarded() ? fallback : j;
        };
        if (!take_credit(c, true)) return;

        const Json schema = field_json("item_specifics_schema", Json::array());
        Json specifics = Json::object(), meta = Json::array(), confidence = Json::object();
        for (const auto& a : schema) {
            if (!a.is_object()) continue;
            const std::string name = trim(a.value("name", ""));
            const std::string folded = fold_case(name);
            // The spoken sentence names only a size, so other aspects get no value. The test is
            // for part of a name: "Shoe Size" counts too.
            if (folded.find("size") == std::string::npos && folded.find("maat") == std::string::npos) continue;
            const Json allowed = allowed_of(a, "allowed_values");
            std::string value;
            for (const auto& v : allowed) {
                // Takes the size in the list's own spelling, so an allowed "m" is sent as "m".
                if (fold_case(v.get<std::string>()) == "m") value = v.get<std::string>();
            }
            // Must be worked out before the default is filled in. Allowed values S and L give the
            // value "M" with match false, while an aspect without allowed values counts as a
            // match.
            const bool match = !value.empty() || allowed.empty();
            if (value.empty()) value = "M";
            specifics[name] = value;
            confidence[name] = 0.9;
            meta.push_back({{"name", name}, {"raw_value", "maat M"}, {"taxonomy_match", match},
                            {"allowed_sample", first_n(allowed, 8)}});
        }
        const std::string title = trim(field("title_hint"));
        const std::string category = trim(field("category_name"));
        const std::string condition = condition_label(field_json("condition_options", Json::array()), "Used");
        // The recording enters the id by its length only, so two notes of equal size with the same
        // title share an id.
        Json answer = {{"analysis_id", analysis_id("voice|" + title + "|" + std::to_string(wav.size()))},
                       {"transcript", kTranscript},
                       {"specifics", specifics},
                       {"specifics_meta", meta},
                       {"confidence", confidence},
                       {"condition_suggestion", condition},
                       {"condition_confidence", 0.85},
                       {"price_suggestion", "12.50"},
                       {"price_confidence", 0.9},
                       {"quantity_suggestion", "2"},
                       {"quantity_confidence", 0.8},
                       {"title_suggestion", title},
                       {"title_confidence", title.empty() ? 0.0 : 0.7},
                       {"description_suggestion", title + ". Gebruikt, in goede staat. Maat M."},
                       {"factual_description_suggestion", title + ". Staat: gebruikt. Maat: M. Aantal: 2."},
                       {"seo_description_suggestion", title + " maat M, gebruikt, direct leverbaar."}};
        if (!category.empty())
            answer["category_candidates"] = Json::array({{{"label", category}, {"confidence", 80}}});
        c.json(200, answer);
    });

    r.post("/web/ai/analyze_description", Access::SignedIn, [](Ctx& c) {
        const Json body = Json::parse(c.req.body, nullptr, false);
        // A body that is not an object is remembered as an empty one before it is refused.
        remember_ai_request(c, body.is_object() ? body : Json::object());
        if (!body.is_object()) {
            c.json(400, {{"detail", "The body must be a JSON object."}});
            return;
        }
        if (!take_credit(c, true)) return;
        const std::string title = trim(text_of(body.value("title", Json())));
        const std::string description = trim(text_of(body.value("description", Json())));
        // The line break ends a "Name: value" at the end of the title, so the value does not run
        // on into the description.
        const std::string text = title + "\n" + description;
        const auto w = words(text);
        const Json specifics = specifics_from_text(text, body.value("aspects", Json::array()), "values");
        Json confidence = Json::object();
        for (auto it = specifics.begin(); it != specifics.end(); ++it) confidence[it.key()] = 0.8;
        // The accuracy is a whole percentage; the answer sends it as a fraction, 72 as 0.72.
        const auto [condition, accuracy] = condition_of(w);
        Json answer = {{"analysis_id", analysis_id("text|" + text)},
                       {"specifics", specifics},
                       {"confidence", confidence},
                       {"condition_suggestion",
                        condition_label(body.value("condition_options", Json::array()), condition)},
                       {"condition_confidence", accuracy / 100.0},
                       {"title_suggestion", capitalised(title)},
                       {"title_confidence", title.empty() ? 0.0 : 0.75},
                       {"description_suggestion", description},
                       {"factual_description_suggestion", capitalised(title) + ". " + description},
                       {"seo_description_suggestion", capitalised(title) + " - " + description}};
        const std::string category = trim(text_of(body.value("category_name", Json())));
        // A category the client names is sent back as the only candidate. Otherwise the hint is
        // empty, and the search uses just the words of the title and description.
        answer["category_candidates"] =
            category.empty() ? candidates_for(c, site_or_nl(text_of(body.value("target_site", Json()))), "", w)
                             : Json::array({{{"label", category}, {"confidence", 85}}});
        c.json(200, answer);
    });
}

}  // namespace qv::devserver
