/*
 * Checks one draft batch and returns what it finds as a JSON list, never changing the batch. The
 * batch's own fields are looked at first under row 0, then each row gets a row checker that runs
 * the shared field checks followed by either the variation or the single-listing checks. Faults
 * are collected rather than thrown, so one pass reports on many fields and rows at once. The row
 * checkers all write through one collector into the same list, so findings come out in the order
 * the checks run.
 */
#include "draft_checks.h"

#include <cctype>
#include <cmath>
#include <set>
#include <string>

namespace qv::devserver {

namespace {

// These limits are inclusive: a title of exactly 80 passes. The messages below spell out 80, 24
// and 250 as fixed text, so a changed limit needs its message changed too.
constexpr std::size_t kTitleMax = 80;
constexpr std::size_t kPicturesMax = 24;
constexpr std::size_t kVariationsMax = 250;

// Appends to a list owned by the caller, which must outlive this object and already be a JSON
// array.
class Findings {
public:
    explicit Findings(Json& out) : m_out(out) {}
    void add(int row, const std::string& field, const std::string& problem) {
        m_out.push_back({{"row", row}, {"field", field}, {"problem", problem}});
    }

private:
    Json& m_out;
};

// Counts characters of UTF-8 text by skipping continuation bytes (binary 10xxxxxx), so "é", two
// bytes long, counts as 1 and accented titles are not cut short of the limit.
std::size_t code_points(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// "" or YYYY-MM-DDTHH:MM.
bool is_schedule_time(const std::string& s) {
    if (s.empty()) return true;
    if (s.size() != 16) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // Positions 4 and 7 hold '-', 10 holds 'T' and 13 holds ':'; the other twelve must be
        // digits. This tests the shape of the text.
        const bool want_digit = !(i == 4 || i == 7 || i == 10 || i == 13);
        if (want_digit ? !std::isdigit(static_cast<unsigned char>(c))
                       : c != (i == 10 ? 'T' : (i == 13 ? ':' : '-')))
            return false;
    }
    return true;
}

// Field checks of one row; each says at most one thing per field.
class RowCheck {
public:
    RowCheck(const Json& row, int n, Findings& f) : m_row(row), m_n(n), m_f(f) {}

    // Tells an absent key (nullptr) from one that is present but null, which comes back as a
    // pointer to a null value and so fails the type checks. The pointer refers into the row and
    // lives as long as it does.
    const Json* get(const char* key) const {
        auto it = m_row.find(key);
        return it == m_row.end() ? nullptr : &*it;
    }
    void problem(const std::string& field, const std::string& text) { m_f.add(m_n, field, text); }

    // A text field; `required` ones must be there, `nonempty` ones hold text.
    const std::string* text(const char* key, bool required, bool nonempty = false) {
        const Json* v = get(key);
        if (!v) {
            if (required) problem(key, "missing");
            return nullptr;
        }
        if (!v->is_string()) {
            problem(key, std::string("must be a text, not ") + v->type_name());
            return nullptr;
        }
        // An empty text is reported here but still returned, so callers test for empty themselves
        // before looking at the format; otherwise one blank field would give two findings.
        if (nonempty && v->get_ref<const std::string&>().empty()) problem(key, "is empty");
        return &v->get_ref<const std::string&>();
    }

    void picture_list(const char* key, bool required) {
        const Json* v = get(key);
        if (!v) {
            if (required) problem(key, "missing");
            return;
        }
        if (!v->is_array()) {
            problem(key, std::string("must be a list, not ") + v->type_name());
            return;
        }
        // Too many pictures does not end the check: a list of 25 with a repeated address gives two
        // findings. The scan below does stop at its first bad or repeated entry.
        if (v->size() > kPicturesMax) problem(key, "holds " + std::to_string(v->size()) + " pictures, at most 24");
        std::set<std::string> seen;
        for (const auto& u : *v) {
            if (!u.is_string() || !is_http(u.get<std::string>())) {
                problem(key, "holds an entry that is not an http(s) address: " + u.dump());
                return;
            }
            if (!seen.insert(u.get<std::string>()).second) {
                problem(key, "holds the address twice: " + u.get<std::string>());
                return;
            }
        }
    }

    void specifics(const char* key, bool required) {
        const Json* v = get(key);
        if (!v) {
            if (required) problem(key, "missing");
            return;
        }
        if (!v->is_object()) {
            problem(key, std::string("must be a map, not ") + v->type_name());
            return;
        }
        for (auto it = v->begin(); it != v->end(); ++it) {
            // The size test refuses a bare "C:", which has a prefix but no name; "C:x" is the
            // shortest key that passes.
            if (it.key().size() < 3 || (it.key().rfind("C:", 0) != 0 && it.key().rfind("c:", 0) != 0)) {
                problem(key, "key \"" + it.key() + "\" lacks the C: prefix");
                return;
            }
            // A value is a non-blank text or a non-empty list. Numbers, booleans and null count as
            // no value, and the entries of a list are not looked into.
            const bool text = it->is_string() && !trim(it->get<std::string>()).empty();
            const bool list = it->is_array() && !it->empty();
            if (!text && !list) {
                problem(key, "\"" + it.key() + "\" has no value");
                return;
            }
        }
    }

    void pairs(const char* key) {
        const Json* v = get(key);
        if (!v) return;
        if (!v->is_array()) {
            problem(key, std::string("must be a list, not ") + v->type_name());
            return;
        }
        for (const auto& p : *v) {
            // The contains tests must come before the lookups, because reading a missing key of a
            // const JSON object with [] is undefined.
            if (!p.is_object() || !p.contains("name") || !p["name"].is_string() || !p.contains("value") ||
                !p["value"].is_string()) {
                problem(key, "holds an entry that is not {name, value} texts: " + p.dump());
                return;
            }
        }
    }

    void whole_number(const char* key, bool required, bool allow_blank_text = false) {
        const Json* v = get(key);
        if (!v) {
            if (required) problem(key, "missing");
            return;
        }
        if (allow_blank_text && v->is_string() && v->get<std::string>().empty()) return;
        // Goes by the JSON type, not the value: 3 passes, while 3.0 is stored as a floating-point
        // number and is refused.
        if (!v->is_number_integer()) {
            problem(key, std::string("must be a whole number, not ") + v->dump());
            return;
        }
        if (v->get<long long>() < 0) problem(key, "is negative");
    }

    // A price above 0, or nothing (null; "" where blank texts are allowed).
    void price(const char* key, bool allow_blank_text) {
        const Json* v = get(key);
        if (!v || v->is_null()) return;
        if (allow_blank_text && v->is_string() && v->get<std::string>().empty()) return;
        if (!v->is_number()) {
            problem(key, std::string("must be a number or null, not ") + v->dump());
            return;
        }
        const double d = v->get<double>();
        // The finite test is needed besides the comparison, since NaN <= 0 is false and would slip
        // through.
        if (!std::isfinite(d) || d <= 0) problem(key, "must be above 0");
    }

    // The checks that hold for both kinds of row. They do not depend on each other, so a fault in
    // one field leaves the others checked.
    void common() {
        if (const std::string* title = text("title", true, true); title && code_points(*title) > kTitleMax)
            problem("title", "longer than 80 characters");
        text("description_html", true);
        // A blank category is a finding, made by text(); a blank condition_id just below is
        // accepted, as it is not asked to be non-empty.
        if (const std::string* c = text("category_id", true, true); c && !c->empty() && !all_digits(*c))
            problem("category_id", "is not a category number: " + *c);
        if (const std::string* c = text("condition_id", true); c && !c->empty() && !all_digits(*c))
            problem("condition_id", "is not a condition number: " + *c);
        for (const char* k : {"condition_description", "payment_profile", "shipping_profile", "return_profile",
                              "location", "store_category_id", "category_display", "site_code"})
            text(k, false);
        if (const std::string* s = text("schedule_time", true); s && !is_schedule_time(*s))
            problem("schedule_time", "must be empty or YYYY-MM-DDTHH:MM, not " + *s);
        picture_list("picture_urls", true);
        if (const Json* joined = get("picture_urls_str")) {
            std::string expected;
            if (const Json* urls = get("picture_urls"); urls && urls->is_array()) {
                for (const auto& u : *urls) {
                    if (!expected.empty()) expected += "|";
                    expected += u.is_string() ? u.get<std::string>() : u.dump();
                }
            }
            if (!joined->is_string() || joined->get<std::string>() != expected)
                problem("picture_urls_str", "does not match picture_urls");
        }
        if (const Json* vat = get("vat_percent")) {
            if (!vat->is_number()) problem("vat_percent", std::string("must be a number, not ") + vat->dump());
            else if (vat->get<double>() < 0 || vat->get<double>() > 100) problem("vat_percent", "outside 0 to 100");
        } else {
            problem("vat_percent", "missing");
        }
        specifics("aspects", true);
        specifics("item_specifics", true);
        pairs("item_specifics_pairs");
        // The order of the tests matters: get<int>() is reached only once the value is known to be
        // there and to be an integer.
        if (const Json* v = get("row_schema_version"); !v || !v->is_number_integer() || v->get<int>() != 2)
            problem("row_schema_version", "must be 2");
    }

    // Checks for a row without a "variations" key, including whether it creates a listing or
    // revises one.
    void single() {
        if (const std::string* f = text("format", true); f && *f != "Auction" && *f != "Fixed price")
            problem("format", "must be \"Auction\" or \"Fixed price\", not " + *f);
        text("duration", true, true);
        text("timezone", false);
        text("analysis_id", false);
        whole_number("quantity", true);
        price("price", false);
        price("buy_it_now_price", false);
        const Json* revise = get("revise");
        const Json* item_id = get("item_id");
        // An item_id that is empty or not a text counts as no id here.
        const bool has_id = item_id && item_id->is_string() && !item_id->get<std::string>().empty();
        // A revision carries revise = true and an id; a new listing carries neither. A revise of
        // false is itself a finding, so a new listing must leave the key out.
        if (revise) {
            if (!revise->is_boolean() || !revise->get<bool>()) problem("revise", "must be true when present");
            else if (!has_id) problem("item_id", "a revision needs the listing's item id");
        } else if (has_id) {
            problem("item_id", "given without revise: the listing would be created anew");
        }
        // Runs whichever branch was taken above, so an id of "abc" without revise gives two
        // findings.
        if (has_id && !all_digits(item_id->get<std::string>()))
            problem("item_id", "is not a listing number: " + item_id->get<std::string>());
    }

    // Checks for a row with a "variations" key. The caller must have made sure the key exists,
    // since its value is used below without a null test.
    void variation() {
        if (const std::string* f = text("format", false); f && *f != "Fixed price")
            problem("format", "a variation listing is \"Fixed price\", not " + *f);
        const Json* names = get("variation_names");
        // Left empty when the names are faulty. The checks that rely on the names are then
        // skipped, so one bad name does not cause a finding in every variation.
        std::vector<std::string> attrs;
        if (!names || !names->is_array() || names->empty() || names->size() > 2) {
            problem("variation_names", "must list one or two attribute names");
        } else {
            for (const auto& n : *names) {
                if (!n.is_string() || trim(n.get<std::string>()).empty()) {
                    problem("variation_names", "holds a blank or non-text name");
                    attrs.clear();
                    break;
                }
                attrs.push_back(n.get<std::string>());
            }
        }
        if (const std::string* pic = text("variation_picture_name", true); pic && !attrs.empty()) {
            bool known = false;
            for (const auto& a : attrs) known = known || a == *pic;
            if (!known) problem("variation_picture_name", "names no variation attribute: " + *pic);
        }
        const Json* vars = get("variations");
        if (!vars->is_array() || vars->empty()) {
            problem("variations", "must be a non-empty list");
            return;
        }
        if (vars->size() > kVariationsMax)
            problem("variations", std::to_string(vars->size()) + " variations, at most 250");
        // Both sets span the whole row, so a repeat is found however far apart the two variations
        // stand. SKUs are compared exactly as written.
        std::set<std::string> skus, combos;
        int i = 0;
        for (const auto& v : *vars) {
            ++i;
            // Variations are counted from 1, like rows: the second one's SKU is reported as
            // "variations[2].sku".
            const std::string at = "variations[" + std::to_string(i) + "].";
            if (!v.is_object()) {
                problem(at, "is not a map");
                continue;
            }
            // Used only to look up keys in the variation; findings go through the outer row's
            // problem(), so that the field name carries the prefix.
            RowCheck vc(v, m_n, m_f);
            const Json* sku = vc.get("sku");
            if (!sku || !sku->is_string() || trim(sku->get<std::string>()).empty()) problem(at + "sku", "missing");
            else if (!skus.insert(sku->get<std::string>()).second) problem(at + "sku", "repeats " + sku->get<std::string>());
            const Json* q = vc.get("quantity");
            if (!q || !q->is_number_integer() || q->get<long long>() < 0) problem(at + "quantity", "must be a whole number of 0 or more");
            const Json* p = vc.get("start_price");
            // Written as a negated "greater than" so that NaN fails as well.
            if (!p || !p->is_number() || !(p->get<double>() > 0)) problem(at + "start_price", "must be a number above 0");
            const Json* spec = vc.get("specifics");
            if (!spec || !spec->is_object()) {
                problem(at + "specifics", "must be a map");
            } else if (!attrs.empty()) {
                // One key per variation, built from its values in the order of the attribute
                // names. The '\x1f' after each value keeps "ab", "c" apart from "a", "bc".
                std::string combo;
                for (const auto& a : attrs) {
                    auto it = spec->find(a);
                    const std::string value = (it != spec->end() && it->is_string()) ? trim(it->get<std::string>()) : "";
                    // Only the first attribute must have a value. A missing second one counts as
                    // blank, so two variations that share the first value and both lack the second
                    // are reported as repeats.
                    if (a == attrs.front() && value.empty()) problem(at + "specifics", "has no value for " + a);
                    combo += fold_case(value) + '\x1f';
                }
                if (!combos.insert(combo).second) problem(at + "specifics", "repeats another variation's values");
            }
            const Json* pics = vc.get("picture_urls");
            // The list is optional here, and neither its length nor repeated addresses are
            // checked, unlike the row's own picture_urls.
            if (pics && pics->is_array()) {
                for (const auto& u : *pics)
                    if (!u.is_string() || !is_http(u.get<std::string>())) {
                        problem(at + "picture_urls", "holds an entry that is not an http(s) address");
                        break;
                    }
            } else if (pics) {
                problem(at + "picture_urls", "must be a list");
            }
        }
    }

private:
    const Json& m_row;
    int m_n;
    Findings& m_f;
};

}  // namespace

Json check_draft_batch(const Json& body) {
    // Starts as an array because a default Json is null; a batch without findings thus gives [].
    Json out = Json::array();
    Findings f(out);
    if (!body.is_object()) {
        f.add(0, "", "the batch is not a JSON object");
        return out;
    }
    const auto site = body.find("site");
    if (site == body.end() || !site->is_string() || trim(site->get<std::string>()).empty())
        f.add(0, "site", "missing or not a text");
    const auto currency = body.find("currency");
    bool currency_ok = currency != body.end() && currency->is_string() && currency->get<std::string>().size() == 3;
    // The guard matters: currency may be the end iterator or not a text, and is read only when the
    // test above passed. One bad character keeps the flag false, so "EUr" fails.
    if (currency_ok)
        for (char c : currency->get<std::string>()) currency_ok = currency_ok && std::isupper(static_cast<unsigned char>(c));
    if (!currency_ok) f.add(0, "currency", "must be three capital letters");
    const auto rows = body.find("rows");
    // A bad site or currency lets the check go on, but without usable rows there is nothing left
    // to look at.
    if (rows == body.end() || !rows->is_array() || rows->empty()) {
        f.add(0, "rows", "must be a non-empty list");
        return out;
    }
    int n = 0;
    for (const auto& row : *rows) {
        // Counted before the type test, so a skipped row still takes its number and later findings
        // point at the right one.
        ++n;
        if (!row.is_object()) {
            f.add(n, "", "the row is not a map");
            continue;
        }
        RowCheck check(row, n, f);
        check.common();
        // The key's presence decides, not its value: a row with "variations": null is checked as a
        // variation listing and told that the list must be non-empty.
        if (row.contains("variations")) check.variation();
        else check.single();
    }
    return out;
}

}  // namespace qv::devserver
