/*
 * Resolves a folder path to one rule record (category, title text, description, code maps) from
 * the settings, and turns such a rule into titles and item specifics. Settings are copied into a
 * Snapshot whose prepared lists the matchers scan; a matched mapping is then merged over the
 * profile it links to. The full resolution runs twice: a lenient match or category rule on the
 * fresh settings, then a strict match on the caller's settings that fills what stayed empty.
 * Matchers given a plain Record build a Snapshot per call, while a RuleContext keeps its snapshots
 * for many folders.
 */
#include "titlecodes/folder_rules.h"

#include <algorithm>
#include <exception>

#include "titlecodes/code_rules.h"
#include "settings/config.h"
#include "settings/shared_settings.h"

namespace qv::logic {

namespace {

// Counts code points and not UTF-16 units, so a character stored as a surrogate pair counts once
// when key lengths are compared.
qsizetype code_points(const QString& s) { return s.toUcs4().size(); }

QString text_of(const Record* v) { return v ? to_text(*v) : QString(); }

// The first of `keys` that holds a non-empty object, else an empty object.
Record first_object(const Record& r, std::initializer_list<const char*> keys) {
    // An empty object under the first name does not end the search: with {} in map_aspect_values,
    // a filled aspect_values is still found.
    for (const char* k : keys) {
        const Record* v = find(r, k);
        if (v && v->is_object() && !v->empty()) return *v;
    }
    return Record::object();
}

bool is_null_or_blank_text(const Record& v) {
    // Only null and blank text count as unset. False, 0 and an empty list are real values, and in
    // a merge they override the profile.
    if (v.is_null()) return true;
    return v.is_string() && QString::fromStdString(v.get<std::string>()).trimmed().isEmpty();
}

// `path` is `key` or ends with "/" and `key`.
bool is_path_end(const QString& path, const QString& key) {
    // Whole trailing segments only: "b/c" is an end of "a/b/c", but "c" is not an end of "a/bc".
    // The size test comes before the index, which would otherwise fall below zero.
    if (path.size() == key.size()) return path == key;
    return path.size() > key.size() && path[path.size() - key.size() - 1] == u'/' && path.endsWith(key);
}

// Who a record is, so that a chain of links never visits it twice.
QString identity_of(const Record& r) {
    // The first of these fields with a filled plain value is the identity, so two records with the
    // same folder_abs count as one.
    for (const char* k : {"folder_abs", "folder", "id", "name"}) {
        const Record* v = find(r, k);
        if (!v || v->is_null() || v->is_object() || v->is_array()) continue;
        const QString t = to_text(*v);
        if (!t.isEmpty()) return t;
    }
    // Without such a field the serialized record stands for itself; the control character in front
    // keeps it apart from ordinary names.
    return QStringLiteral("\x01record:") + QString::fromStdString(r.dump());
}

}  // namespace

// ---- paths ------------------------------------------------------------------

QString _norm(const QString& path) {
    // Case and doubled inner slashes stay as they are, which makes comparisons on this form
    // strict. "/Photos/Cups/" becomes "Photos/Cups".
    QString p = path.trimmed();
    p.replace(u'\\', u'/');
    qsizetype b = 0, e = p.size();
    while (b < e && p[b] == u'/') ++b;
    while (e > b && p[e - 1] == u'/') --e;
    return p.mid(b, e - b);
}

QString _tail2(const QString& path) {
    // At most the last two segments, lower-cased: "D:/Shop/Cups/Red" gives "cups/red" and "Red"
    // gives "red". The strict matchers fall back on this form when the path ends differ.
    const QStringList parts = _norm(path).split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return {};
    const qsizetype from = std::max<qsizetype>(0, parts.size() - 2);
    return parts.mid(from).join(u'/').toLower();
}

QString _norm_path(const QString& path) {
    QString p = path.trimmed();
    p.replace(u'\\', u'/');
    QString out;
    out.reserve(p.size());
    for (QChar c : p) {
        // Repeated slashes collapse into one, but a leading one stays, unlike in _norm:
        // "//Shop//Cups/" gives "/shop/cups".
        if (c == u'/' && out.endsWith(u'/')) continue;
        out += c;
    }
    while (out.endsWith(u'/')) out.chop(1);
    return out.toLower();
}

bool wildcard_match(const QString& pattern, const QString& text) {
    // Compares code points, so "?" takes one whole character. The pattern must cover the entire
    // text: "cup*" fits "cups" but not "mycups". "*" and "?" also match slashes, and case counts,
    // so the caller lower-cases both sides first.
    const QList<uint> pat = pattern.toUcs4();
    const QList<uint> txt = text.toUcs4();
    // Does the pattern element at `pi` match character c? Sets the index of
    // the next element in `next`.
    auto element = [&](qsizetype pi, uint c, qsizetype& next) -> bool {
        const uint p = pat[pi];
        if (p == '?') {
            next = pi + 1;
            return true;
        }
        if (p == '[') {
            qsizetype j = pi + 1;
            if (j < pat.size() && pat[j] == '!') ++j;
            // A "]" directly after "[" or "[!" belongs to the set and does not close it, so "[]]"
            // matches "]".
            if (j < pat.size() && pat[j] == ']') ++j;
            while (j < pat.size() && pat[j] != ']') ++j;
            if (j < pat.size()) {
                qsizetype k = pi + 1;
                bool negate = false;
                if (pat[k] == '!') {
                    negate = true;
                    ++k;
                }
                bool hit = false;
                for (; k < j; ++k) {
                    // A range needs a character on both sides within the brackets: "[a-c]" takes
                    // b, while in "[a-]" the dash stands for itself.
                    if (k + 2 < j && pat[k + 1] == '-') {
                        if (pat[k] <= c && c <= pat[k + 2]) hit = true;
                        k += 2;
                    } else if (pat[k] == c) {
                        hit = true;
                    }
                }
                next = j + 1;
                return hit != negate;
            }
            // An unclosed "[" is an ordinary character.
        }
        next = pi + 1;
        return p == c;
    };
    qsizetype pi = 0, ti = 0;
    qsizetype star = -1, mark = 0;
    while (ti < txt.size()) {
        qsizetype next = 0;
        if (pi < pat.size() && pat[pi] == '*') {
            // The star first matches nothing; star and mark remember the place, so that a later
            // mismatch can come back and widen it.
            star = pi++;
            mark = ti;
        } else if (pi < pat.size() && element(pi, txt[ti], next)) {
            pi = next;
            ++ti;
        } else if (star >= 0) {
            // Gives the latest star one more character. For "a*b" on "acb" the b fails at c, mark
            // goes from 1 to 2, and the b then fits. Earlier stars need no second try, because the
            // latest one can absorb whatever they could have taken.
            pi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    while (pi < pat.size() && pat[pi] == '*') ++pi;
    // Trailing stars may match nothing and were skipped; any other element left over means the
    // text ended too early.
    return pi == pat.size();
}

// ---- records ----------------------------------------------------------------

Record _deep_merge_dict(const Record& a, const Record& b) {
    // Values of b win, and the merge descends only where both sides hold an object. {x:{p:1}} with
    // {x:{q:2}} gives {x:{p:1,q:2}}, whereas a null, blank or list in b replaces what a had. An
    // argument that is not an object counts as empty.
    Record out = a.is_object() ? a : Record::object();
    if (!b.is_object()) return out;
    for (auto it = b.begin(); it != b.end(); ++it) {
        auto mine = out.find(it.key());
        if (mine != out.end() && mine->is_object() && it.value().is_object())
            *mine = _deep_merge_dict(*mine, it.value());
        else
            out[it.key()] = it.value();
    }
    return out;
}

// Lays a mapping's own fields (override_) over the profile it links to (base). Code maps are
// merged entry by entry, so a folder can change a single code and keep the rest; other fields are
// replaced whole.
Record _merge_profile_mapping(const Record& base, const Record& override_) {
    Record out = base.is_object() ? base : Record::object();
    const Record over = override_.is_object() ? override_ : Record::object();
    const Record aspects = _deep_merge_dict(first_object(out, {"map_aspect_values", "aspect_values"}),
                                            first_object(over, {"map_aspect_values", "aspect_values"}));
    if (!aspects.empty()) {
        // Written under both names, so a reader of either one sees the merged values and no
        // unmerged map stays behind under the other.
        out["map_aspect_values"] = aspects;
        out["aspect_values"] = aspects;
    }
    for (const char* key : {"map_value_codes", "map_value_codes_by_aspect"}) {
        const Record* mine = find(out, key);
        const Record* theirs = find(over, key);
        if (!mine && !theirs) continue;
        // A side without the map joins in as an empty object, so the stored result is an object
        // even if the setting held something else.
        out[key] = _deep_merge_dict(mine ? *mine : Record::object(), theirs ? *theirs : Record::object());
    }
    for (auto it = over.begin(); it != over.end(); ++it) {
        const std::string& k = it.key();
        // These were merged above; copying them here would put the folder's map in place of the
        // merged one.
        if (k == "map_aspect_values" || k == "aspect_values" || k == "map_value_codes" ||
            k == "map_value_codes_by_aspect")
            continue;
        // A blank field in the folder's own record means "as the profile says".
        if (is_null_or_blank_text(it.value())) continue;
        out[k] = it.value();
    }
    return out;
}

QHash<QString, Record> _profiles_index(const Record& cfg) {
    // Profiles may be a list or an object keyed by id. Insert overwrites, so of two profiles with
    // the same id the later one stays. Entries without an id are left out, as no link could name
    // them.
    QHash<QString, Record> index;
    const Record* profiles = find(cfg, "profiles");
    if (!profiles) return index;
    if (profiles->is_array()) {
        for (const Record& p : *profiles) {
            if (!p.is_object()) continue;
            const QString id = first_text(p, {"id", "profile_id", "name"});
            if (!id.isEmpty()) index.insert(id, p);
        }
    } else if (profiles->is_object()) {
        for (auto it = profiles->begin(); it != profiles->end(); ++it) {
            if (!it.value().is_object()) continue;
            QString id = first_text(it.value(), {"id", "profile_id"});
            // The object key is the fallback when the record names no id. The record's name serves
            // as an id only in the list form, which has no such key.
            if (id.isEmpty()) id = QString::fromStdString(it.key());
            if (!id.isEmpty()) index.insert(id, it.value());
        }
    }
    return index;
}

// ---- prepared settings ------------------------------------------------------

namespace {

// One folder mapping with its key in the three forms the matchers compare, worked out once so that
// a lookup normalises only the path it is given. The record is borrowed from the Snapshot's cfg
// and must not be used after it.
struct PreparedMapping {
    const Record* record;
    QString key;            // _norm of folder (strict)
    QString key_tail2;      // _tail2 of folder
    QString key_path;       // _norm_path of folder (lenient)
    qsizetype key_len;      // code points of key
    qsizetype key_path_len;  // code points of key_path
};

// A category rule with its trigger ready for comparison: lower-cased, with forward slashes, and
// not empty. The record is borrowed in the same way as in PreparedMapping.
struct PreparedRule {
    const Record* record;
    QString trigger;
    qsizetype trigger_len;
};

// An own copy of one settings record plus the lists derived from it. Later edits to the caller's
// record do not show here, so a change in the settings needs a new snapshot. The profiles are
// copies of their own, held in the index.
struct Snapshot {
    Record cfg;
    std::vector<PreparedMapping> mappings;
    QHash<QString, Record> profiles;
    std::vector<PreparedRule> category_rules;

    // The prepared lists point into `cfg`, so a snapshot never moves.
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    // Settings that are not an object become an empty one, and lists of the wrong type are passed
    // over, so the matchers simply find nothing.
    explicit Snapshot(const Record& c) : cfg(c.is_object() ? c : Record::object()) {
        if (const Record* list = find(cfg, "folder_category_mappings"); list && list->is_array()) {
            for (const Record& m : *list) {
                if (!m.is_object()) continue;
                const QString folder = text_of(find(m, "folder"));
                PreparedMapping pm{&m, _norm(folder), _tail2(folder), _norm_path(folder), 0, 0};
                pm.key_len = code_points(pm.key);
                pm.key_path_len = code_points(pm.key_path);
                // Mappings without a folder are kept too; the matchers skip them by their empty
                // key.
                mappings.push_back(std::move(pm));
            }
        }
        profiles = _profiles_index(cfg);
        if (const Record* rules = find(cfg, "category_rules"); rules && rules->is_array()) {
            for (const Record& r : *rules) {
                if (!r.is_object()) continue;
                // Prepared the way category_match prepares the path, since both of its tests are
                // case-sensitive. A blank trigger is dropped because empty text is contained in
                // every path.
                QString trigger = text_of(find(r, "trigger")).toLower();
                trigger.replace(u'\\', u'/');
                trigger = trigger.trimmed();
                if (trigger.isEmpty()) continue;
                category_rules.push_back({&r, trigger, code_points(trigger)});
            }
        }
    }
};

}  // namespace

// The two roles in a resolution: fresh gives the first match, caller gives the strict mapping, the
// known codes and the links of a single mapping.
struct RuleContext::Impl {
    std::shared_ptr<const Snapshot> caller;
    std::shared_ptr<const Snapshot> fresh;
};

RuleContext::RuleContext(const Record& cfg) {
    // One snapshot fills both roles, so the settings are copied and prepared once.
    auto snap = std::make_shared<const Snapshot>(cfg);
    d = std::make_shared<const Impl>(Impl{snap, snap});
}

RuleContext::RuleContext(const Record& cfg, const Record& fresh) {
    d = std::make_shared<const Impl>(Impl{std::make_shared<const Snapshot>(cfg), std::make_shared<const Snapshot>(fresh)});
}

// Copies of a context share the same constant data, so copying is cheap. The references from cfg()
// and fresh() lead into that data and last only while some context still holds it.
RuleContext::~RuleContext() = default;
RuleContext::RuleContext(const RuleContext&) = default;
RuleContext& RuleContext::operator=(const RuleContext&) = default;
const Record& RuleContext::cfg() const { return d->caller->cfg; }
const Record& RuleContext::fresh() const { return d->fresh->cfg; }

namespace {

// Finds the mapping that a key names, and it works both ways: the key may end with the mapping's
// folder, or the folder may end with the key. The score is the length of the shorter of the two,
// so "Red" finds "Cups/Red" with score 3. The mapping comes back without its profile merged in.
const PreparedMapping* folder_mapping_by_key(const Snapshot& snap, const QString& folder_key) {
    const QString path = _norm(folder_key);
    const QString tail = _tail2(folder_key);
    const qsizetype path_len = code_points(path);
    const PreparedMapping* best = nullptr;
    qsizetype best_score = -1;
    for (const PreparedMapping& m : snap.mappings) {
        if (m.key.isEmpty()) continue;
        qsizetype score = -1;
        if (is_path_end(path, m.key))
            score = m.key_len;
        else if (!path.isEmpty() && is_path_end(m.key, path))
            score = path_len;
        if (score >= 0) {
            // Strictly greater, so of two equal scores the earlier mapping in the list stays.
            if (score > best_score) {
                best = &m;
                best_score = score;
            }
        } else if (!best && !tail.isEmpty() && m.key_tail2 == tail) {
            best = &m;
            // The tail match ignores case and counts only while nothing else was found. Its low
            // score lets a real path end of two or more characters replace it later in the loop.
            best_score = 1;
        }
    }
    return best;
}

// The record a profile link names: "PROFILE:<id>", "FOLDER:<key>", a bare id.
const Record* link_target(const Snapshot& snap, const QString& link) {
    // Both helpers return pointers into the snapshot, either its profile index or its cfg, so the
    // result must not outlive it. Null means that the link names nothing, and the mapping then
    // stands on its own.
    auto profile = [&](const QString& id) -> const Record* {
        if (id.isEmpty()) return nullptr;
        auto it = snap.profiles.constFind(id);
        return it == snap.profiles.constEnd() ? nullptr : &*it;
    };
    auto folder = [&](const QString& key) -> const Record* {
        if (key.isEmpty()) return nullptr;
        const PreparedMapping* m = folder_mapping_by_key(snap, key);
        return m ? m->record : nullptr;
    };
    const qsizetype colon = link.indexOf(u':');
    // A link without a colon is tried as a profile id only; a bare folder name needs the "FOLDER:"
    // form.
    if (colon < 0) return profile(link);
    const QString kind = link.left(colon).trimmed().toLower();
    const QString value = link.mid(colon + 1).trimmed();
    if (kind == u"profile" || kind == u"profiles" || kind == u"p") return profile(value);
    if (kind == u"folder" || kind == u"f" || kind == u"mapping") return folder(value);
    // Anything else ("C:/Photos/...") is tried whole, first as an id.
    if (const Record* p = profile(link)) return p;
    return folder(link);
}

// Follows links depth first: the linked record is made effective, then this mapping is laid over
// it, so the nearest record wins. A record already in visited comes back as it is, which ends
// loops: if A links to B and B to A, B is laid over plain A, and A over that result.
Record effective(const Snapshot& snap, const Record& mapping, QSet<QString>& visited) {
    if (!mapping.is_object()) return Record::object();
    const QString id = identity_of(mapping);
    if (visited.contains(id)) return mapping;
    visited.insert(id);
    const QString link = first_text(mapping, {"profile_ref", "profile"});
    if (link.isEmpty()) return mapping;
    const Record* base = link_target(snap, link);
    if (!base) return mapping;
    return _merge_profile_mapping(effective(snap, *base, visited), mapping);
}

// Starts each lookup with an empty visited set. If the merge throws, the mapping is used as
// written, without its profile, so the match itself is not lost.
Record effective_or_self(const Snapshot& snap, const Record& mapping) {
    try {
        QSet<QString> visited;
        return effective(snap, mapping, visited);
    } catch (const std::exception&) {
        return mapping;
    }
}

// Takes the longest key that the lower-cased path ends with; of equal lengths the first in the
// list stays. An empty optional means that no key fits, and this is what lets first_resolution go
// on to the category rules.
std::optional<Record> lenient_match(const Snapshot& snap, const QString& folder_path) {
    const QString path = _norm_path(folder_path);
    const PreparedMapping* best = nullptr;
    for (const PreparedMapping& m : snap.mappings) {
        const QString& key = m.key_path;
        if (key.isEmpty()) continue;
        // Plain "ends with" covers the equal path, the "/key" end and the
        // last segment alike: the key "ball" takes ".../football" when no
        // longer key fits; sellers rely on short keys catching a family.
        const bool hit = path.endsWith(key);
        if (hit && (!best || m.key_path_len > best->key_path_len)) best = &m;
    }
    if (!best) return std::nullopt;
    return effective_or_self(snap, *best->record);
}

// Needs whole trailing segments in the same case, and the longest such key wins. Without a match
// it returns an empty object and not an empty optional, so callers can read fields from it without
// a test.
Record strict_match(const Snapshot& snap, const QString& folder_path) {
    const QString path = _norm(folder_path);
    const QString tail = _tail2(folder_path);
    const PreparedMapping* best = nullptr;
    qsizetype best_score = -1;
    for (const PreparedMapping& m : snap.mappings) {
        if (m.key.isEmpty()) continue;
        if (is_path_end(path, m.key)) {
            if (m.key_len > best_score) {
                best = &m;
                best_score = m.key_len;
            }
        } else if (!best && !tail.isEmpty() && m.key_tail2 == tail) {
            // Reached when the exact end differs, as with "X/cups/red" against the key "Cups/Red",
            // whose tails are both "cups/red". Segments further up are not compared.
            best = &m;
            best_score = 1;
        }
    }
    if (!best) return Record::object();
    return effective_or_self(snap, *best->record);
}

std::optional<Record> category_match(const Snapshot& snap, const QString& folder_path) {
    QString path = folder_path.toLower();
    path.replace(u'\\', u'/');
    const PreparedRule* best = nullptr;
    for (const PreparedRule& r : snap.category_rules) {
        // A rule no longer than the best so far cannot win, so its text is not searched at all.
        // This also keeps the first of several triggers with equal length.
        if (best && r.trigger_len <= best->trigger_len) continue;
        if (path.contains(r.trigger) || wildcard_match(r.trigger, path)) best = &r;
    }
    if (!best) return std::nullopt;
    // The rule is returned as written; unlike a folder mapping it follows no profile link.
    return *best->record;
}

// The full set of fields with neutral values, so a folder that matches nothing still yields a rule
// of the same shape as one that does.
Record empty_rule() {
    Record rule = Record::object();
    rule["category_id"] = "";
    rule["store_category_id"] = "";
    rule["title_text"] = "";
    rule["title_position"] = "before";
    rule["map_aspect_values"] = Record::object();
    rule["map_value_codes"] = Record::object();
    rule["map_value_codes_by_aspect"] = Record::object();
    rule["description_enabled"] = false;
    rule["description_html"] = "";
    return rule;
}

// The three code maps of a mapping, profile or category rule (aspect values
// also under their older name).
void copy_code_maps(Record& rule, const Record& from) {
    // All three maps are overwritten together, so nothing from an earlier source stays mixed in.
    rule["map_aspect_values"] = first_object(from, {"map_aspect_values", "aspect_values"});
    rule["map_value_codes"] = object_at(from, "map_value_codes");
    rule["map_value_codes_by_aspect"] = object_at(from, "map_value_codes_by_aspect");
}

// The first resolution: the lenient mapping, else the best category rule.
// `matched` tells whether either was found.
Record first_resolution(const Snapshot& snap, const QString& folder_path, bool& matched) {
    Record rule = empty_rule();
    matched = false;
    try {
        // A fitting folder mapping ends the search even if its category is empty; the category
        // rules are asked only when no mapping fits.
        if (auto m = lenient_match(snap, folder_path)) {
            const Record& L = *m;
            // The names are tried in this order. resolve() lists ebay_category_id and category_id
            // the other way round for the strict mapping.
            rule["category_id"] = to_std(first_text(L, {"ebay_category_id", "category_id", "categoryId"}));
            rule["store_category_id"] = to_std(first_text(L, {"store_category_id", "storeCategoryId"}));
            rule["title_text"] = to_std(first_text(L, {"title_text"}));
            const QString pos = first_text(L, {"position"}).toLower();
            rule["title_position"] = to_std(pos.isEmpty() ? QStringLiteral("before") : pos);
            copy_code_maps(rule, L);
            matched = true;
        } else if (auto c = category_match(snap, folder_path)) {
            const Record& R = *c;
            rule["category_id"] = to_std(first_text(R, {"category_id"}));
            rule["store_category_id"] = to_std(first_text(R, {"store_category_id"}));
            rule["title_text"] = to_std(first_text(R, {"title_text"}));
            const QString pos = first_text(R, {"title_position"}).toLower();
            rule["title_position"] = to_std(pos.isEmpty() ? QStringLiteral("before") : pos);
            copy_code_maps(rule, R);
            matched = true;
        }
    } catch (const std::exception&) {
        // Fields set before the failure are thrown away with the rule, so the caller gets a whole
        // match or the plain defaults.
        matched = false;
        return empty_rule();
    }
    return rule;
}

// Values of the first match stand, and the strict mapping only fills gaps. If fresh gives category
// 123 without a store category, and the strict mapping has 456 and store category 9, the result is
// 123 with store category 9.
Record resolve(const Snapshot& caller, const Snapshot& fresh, const QString& folder_path) {
    bool matched = false;
    Record rule = first_resolution(fresh, folder_path, matched);
    try {
        const Record M = strict_match(caller, folder_path);
        auto fill = [&](const char* field, std::initializer_list<const char*> from) {
            if (!first_text(rule, {field}).isEmpty()) return;
            rule[field] = to_std(first_text(M, from));
        };
        fill("category_id", {"category_id", "ebay_category_id"});
        fill("store_category_id", {"store_category_id", "storeCategoryId"});
        fill("title_text", {"title_text"});
        if (!matched) {
            // Only the strict mapping speaks for this folder: its own position
            // places its text; a mapping that names none puts it before the
            // title, as a matched mapping would.
            const QString pos = first_text(M, {"position"}).toLower();
            rule["title_position"] = to_std(pos.isEmpty() ? QStringLiteral("before") : pos);
        }
        const Record* enabled = find(M, "description_enabled");
        // The description comes from the strict mapping alone, even when the first resolution
        // matched another one, since that pass leaves these two fields at their defaults. HTML
        // that is not text reads as empty.
        rule["description_enabled"] = enabled && is_switch_on(*enabled);
        const Record* html = find(M, "description_html");
        rule["description_html"] = (html && html->is_string()) ? html->get<std::string>() : std::string();
        // The code maps come as a set: the strict mapping's only when the
        // first resolution gave none at all, never one map from each.
        const char* const maps[] = {"map_aspect_values", "map_value_codes", "map_value_codes_by_aspect"};
        if (std::all_of(std::begin(maps), std::end(maps), [&](const char* key) { return rule[key].empty(); }))
            copy_code_maps(rule, M);
    } catch (const std::exception&) {
    }
    // If the strict part throws, the fields filled up to that point are kept and the first match
    // still counts.
    return rule;
}

void add_code(QSet<QString>& out, const QString& code) {
    // Codes are held trimmed and in upper case, so a lookup in the set has to use the same form.
    const QString up = code.trimmed().toUpper();
    if (!up.isEmpty()) out.insert(up);
}

void add_code_map_codes(QSet<QString>& out, const Record& holder) {
    if (const Record* codes = find(holder, "map_value_codes"); codes && codes->is_object()) {
        for (auto it = codes->begin(); it != codes->end(); ++it) {
            if (!it.value().is_object()) continue;
            // The map has two shapes. With "specific" the outer key is the code: {"RD":
            // {"specific": "Color", "value": "Red"}}. Without it the outer key is the aspect and
            // the inner keys are codes: {"Color": {"RD": "Red"}}. Both add RD.
            if (it.value().contains("specific")) {
                add_code(out, QString::fromStdString(it.key()));
            } else {
                for (auto inner = it.value().begin(); inner != it.value().end(); ++inner)
                    add_code(out, QString::fromStdString(inner.key()));
            }
        }
    }
    if (const Record* by_aspect = find(holder, "map_value_codes_by_aspect"); by_aspect && by_aspect->is_object()) {
        for (auto it = by_aspect->begin(); it != by_aspect->end(); ++it) {
            if (!it.value().is_object()) continue;
            for (auto inner = it.value().begin(); inner != it.value().end(); ++inner)
                add_code(out, QString::fromStdString(inner.key()));
        }
    }
}

// Unites the codes of the general lists, of the code maps at the top of the settings, and of the
// folder's strict mapping with its profile merged in. Lenient matches and category rules add
// nothing here.
QSet<QString> known_codes(const Snapshot& snap, const QString& folder_path) {
    QSet<QString> out;
    const Record& cfg = snap.cfg;
    if (const Record* list = find(cfg, "code_mappings"); list && list->is_array()) {
        for (const Record& e : *list)
            if (e.is_object()) add_code(out, text_of(find(e, "code")));
    }
    if (const Record* globals = find(cfg, "global_value_codes"); globals && globals->is_object()) {
        for (auto it = globals->begin(); it != globals->end(); ++it)
            if (it.value().is_object()) add_code(out, QString::fromStdString(it.key()));
    }
    if (const Record* rules = find(cfg, "item_specific_rules"); rules && rules->is_array()) {
        for (const Record& e : *rules)
            if (e.is_object()) add_code(out, text_of(find(e, "code")));
    }
    add_code_map_codes(out, cfg);
    // A failing folder lookup must not cost the general codes gathered so far.
    try {
        add_code_map_codes(out, strict_match(snap, folder_path));
    } catch (const std::exception&) {
    }
    return out;
}

}  // namespace

Record _effective_mapping(const Record& mapping, const Record& cfg, QSet<QString>& visited) {
    // Prepares a whole snapshot for one mapping; with many mappings, a context built once and
    // passed to the other overload avoids that.
    return _effective_mapping(mapping, RuleContext(cfg), visited);
}

Record _effective_mapping(const Record& mapping, const RuleContext& ctx, QSet<QString>& visited) {
    // The set belongs to the caller. If it is reused for another call, a record met earlier comes
    // back without its profile.
    return effective(*ctx.impl().caller, mapping, visited);
}

// ---- matchers ---------------------------------------------------------------

std::optional<Record> _match_folder_mapping(const QString& folder_path) {
    return _match_folder_mapping(folder_path, *settings::shared().cfg);
}

std::optional<Record> _match_folder_mapping(const QString& folder_path, const Record& cfg) {
    // The temporary snapshot lives until this expression ends, and the result is a copy that does
    // not point into it.
    return lenient_match(Snapshot(cfg), folder_path);
}

Record _mapping_from_config_for_folder(const QString& folder_path, const Record& cfg) {
    return strict_match(Snapshot(cfg), folder_path);
}

Record _find_folder_mapping_by_key(const QString& folder_key, const Record& cfg) {
    const Snapshot snap(cfg);
    // Points into snap, so snap needs a name and has to live until the record is copied out in the
    // return.
    const PreparedMapping* m = folder_mapping_by_key(snap, folder_key);
    return m ? *m->record : Record::object();
}

std::optional<Record> _match_category_for_path(const QString& folder_path) {
    return _match_category_for_path(folder_path, *settings::shared().cfg);
}

std::optional<Record> _match_category_for_path(const QString& folder_path, const Record& cfg) {
    return category_match(Snapshot(cfg), folder_path);
}

Record _resolve_rule_for_folder(const QString& folder_path) {
    return _resolve_rule_for_folder(folder_path, *settings::shared().cfg);
}

Record _resolve_rule_for_folder(const QString& folder_path, const Record& cfg) {
    // The flag is of no use to this caller. Without the strict pass, gaps stay open and the
    // description stays switched off and empty.
    bool matched = false;
    return first_resolution(Snapshot(cfg), folder_path, matched);
}

Record _resolve_rule(const QString& folder_path, const Record& cfg) {
    // The first match uses the shared settings while the strict pass uses the given cfg, so the
    // two can differ within one resolution.
    return _resolve_rule(folder_path, RuleContext(cfg, *settings::shared().cfg));
}

Record _resolve_rule(const QString& folder_path, const RuleContext& ctx) {
    return resolve(*ctx.impl().caller, *ctx.impl().fresh, folder_path);
}

QSet<QString> _collect_known_codes_for_tokens(const Record& cfg, const QString& folder_path) {
    return known_codes(Snapshot(cfg), folder_path);
}

QSet<QString> _collect_known_codes_for_tokens(const RuleContext& ctx, const QString& folder_path) {
    return known_codes(*ctx.impl().caller, folder_path);
}

// ---- title ------------------------------------------------------------------

QString _compose_title(const QString& clean_title, const QStringList& tokens, const Record& rule,
                       const Record& cfg) {
    try {
        // With coding off, tokens are ignored and trailing prices stay in the title; the folder's
        // text is still added.
        const bool coding = utils::title_coding_enabled(cfg);
        QString title = clean_title;
        if (coding) title = utils::_strip_trailing_price_tokens(title, !tokens.isEmpty());

        QStringList before, after;
        static const QStringList before_words{"before", "prefix", "pre", "start", "front"};
        static const QStringList after_words{"after", "suffix", "post", "end", "back"};
        const QString position = first_text(rule, {"title_mode", "title_position", "position"}).toLower();
        const QString text = first_text(rule, {"title_text", "title_tag", "text"});
        if (!text.isEmpty()) {
            // A position in neither list leaves the text out. Resolved rules carry "before" where
            // the setting was empty, so this concerns unknown words and rules built elsewhere.
            if (before_words.contains(position))
                before << text;
            else if (after_words.contains(position))
                after << text;
        }
        if (coding) {
            QSet<QString> found;
            for (const QString& t : tokens) found.insert(t.toUpper());
            if (const Record* list = find(cfg, "code_mappings"); list && list->is_array()) {
                // Walks the settings and not the tokens: texts appear in the order of
                // code_mappings, and a code that occurs twice in the title adds its text once per
                // entry.
                for (const Record& e : *list) {
                    if (!e.is_object()) continue;
                    if (!found.contains(text_of(find(e, "code")).trimmed().toUpper())) continue;
                    const QString code_text = text_of(find(e, "text")).trimmed();
                    if (code_text.isEmpty()) continue;
                    // Only "after" puts the text behind the title; an empty or unknown position
                    // puts it in front.
                    if (text_of(find(e, "position")).trimmed().toLower() == u"after")
                        after << code_text;
                    else
                        before << code_text;
                }
            }
        }
        QStringList pieces;
        // Empty pieces are left out so that no double blanks arise. "New", "Blue cup" and "2 pcs"
        // give "New Blue cup 2 pcs". The folder's text stands before the code texts on its side,
        // because it was added first.
        for (const QString& piece : {before.join(u' '), title.trimmed(), after.join(u' ')})
            if (!piece.isEmpty()) pieces << piece;
        return pieces.join(u' ').trimmed();
    } catch (const std::exception&) {
        // On failure the title goes out without added texts and with its prices, so a listing is
        // not left untitled by a bad setting.
        return clean_title.trimmed();
    }
}

// ---- item specifics ---------------------------------------------------------

Record derive_item_specifics(const Record& rule, const QStringList& codes, const Record& cfg,
                             const QStringList& aspect_names) {
    // Sources are applied in a fixed order. Fixed values, global codes and item rules fill only
    // aspects still missing, so the earliest wins; the folder's code maps then overwrite, so the
    // latest wins. With a fixed Color of Blue, a global code for Red changes nothing, while the
    // same code in map_value_codes gives Red.
    Record out = Record::object();
    QSet<QString> found;
    for (const QString& c : codes) found.insert(c.toLower());
    auto is_found = [&](const QString& code) { return found.contains(code.trimmed().toLower()); };
    // One entry per aspect: names that differ only in outer blanks or case
    // ("Type ", "type") share the key of the first spelling met.
    QHash<QString, std::string> keys;  // aspect name, trimmed and lower-cased -> its key
    auto aspect_id = [](const QString& name) { return name.trimmed().toLower(); };
    auto key_of = [&](const QString& aspect) {
        // The prefix is taken off before comparing and put back afterwards, so "C:Color" and
        // "Color" meet in one entry.
        const QString name = (aspect.startsWith(QStringLiteral("C:")) ? aspect.mid(2) : aspect).trimmed();
        auto it = keys.constFind(aspect_id(name));
        if (it != keys.constEnd()) return *it;
        const std::string key = to_std(QStringLiteral("C:") + name);
        keys.insert(aspect_id(name), key);
        return key;
    };
    auto set_if_missing = [&](const QString& aspect, const QString& value) {
        const std::string key = key_of(aspect);
        if (!out.contains(key)) out[key] = to_std(value);
    };
    auto nonempty_value = [](const Record* v) -> std::optional<QString> {
        // Null and empty text count as no value, so a code that was left unfinished does not blank
        // an aspect.
        if (!v || v->is_null()) return std::nullopt;
        const QString t = to_text(*v);
        if (t.isEmpty()) return std::nullopt;
        return t;
    };

    // Fixed values of the folder or profile.
    const Record fixed = first_object(rule, {"map_aspect_values", "aspect_values"});
    for (auto it = fixed.begin(); it != fixed.end(); ++it) {
        const QString aspect = QString::fromStdString(it.key());
        if (aspect.trimmed().isEmpty() || it.value().is_null()) continue;
        // An empty text is stored here, unlike below. It occupies the aspect against the general
        // codes, and only the folder's code maps can still replace it.
        set_if_missing(aspect, to_text(it.value()));
    }
    // Codes the seller defined for every folder.
    if (const Record* globals = find(cfg, "global_value_codes"); globals && globals->is_object()) {
        for (auto it = globals->begin(); it != globals->end(); ++it) {
            if (!it.value().is_object() || !is_found(QString::fromStdString(it.key()))) continue;
            const QString aspect = first_text(it.value(), {"specific", "aspect"});
            const auto value = nonempty_value(find(it.value(), "value"));
            if (!aspect.isEmpty() && value) set_if_missing(aspect, *value);
        }
    }
    if (const Record* rules = find(cfg, "item_specific_rules"); rules && rules->is_array()) {
        for (const Record& e : *rules) {
            if (!e.is_object() || !is_found(text_of(find(e, "code")))) continue;
            const QString aspect = first_text(e, {"specific"});
            const auto value = nonempty_value(find(e, "value"));
            if (!aspect.isEmpty() && value) set_if_missing(aspect, *value);
        }
    }
    // The folder's code maps override everything above.
    auto apply_aspect_form = [&](const QString& aspect, const Record& inner) {
        // The first found code with a value decides, in the key order of the record, and the loop
        // stops there because an aspect holds one value. The order of the codes in the title plays
        // no part.
        for (auto c = inner.begin(); c != inner.end(); ++c) {
            if (!is_found(QString::fromStdString(c.key()))) continue;
            const auto value = nonempty_value(&c.value());
            if (!value) continue;
            out[key_of(aspect)] = to_std(*value);
            return;
        }
    };
    const Record value_codes = object_at(rule, "map_value_codes");
    for (auto it = value_codes.begin(); it != value_codes.end(); ++it) {
        const Record& e = it.value();
        if (!e.is_object() || !e.contains("specific") || !is_found(QString::fromStdString(it.key()))) continue;
        const QString aspect = first_text(e, {"specific"});
        const auto value = nonempty_value(find(e, "value"));
        if (!aspect.isEmpty() && value) out[key_of(aspect)] = to_std(*value);
    }
    // A second pass over the same map for entries keyed by aspect. It runs after the code-keyed
    // ones, so it wins where both set the same aspect.
    for (auto it = value_codes.begin(); it != value_codes.end(); ++it) {
        const Record& e = it.value();
        if (!e.is_object() || e.contains("specific")) continue;
        const QString aspect = QString::fromStdString(it.key());
        if (!aspect.trimmed().isEmpty()) apply_aspect_form(aspect, e);
    }
    // Applied last, so these values override both shapes of map_value_codes.
    const Record by_aspect = object_at(rule, "map_value_codes_by_aspect");
    for (auto it = by_aspect.begin(); it != by_aspect.end(); ++it) {
        const QString aspect = QString::fromStdString(it.key());
        if (!it.value().is_object() || it.value().empty() || aspect.trimmed().isEmpty()) continue;
        apply_aspect_form(aspect, it.value());
    }

    // Against the category: every aspect once, under the category's own
    // spelling, and nothing outside it.
    if (!aspect_names.isEmpty() && !first_text(rule, {"category_id"}).isEmpty()) {
        QHash<QString, QString> category;  // aspect id -> the category's name
        for (const QString& name : aspect_names) {
            // Of names that differ only in case or outer blanks, the first spelling is kept.
            if (!category.contains(aspect_id(name))) category.insert(aspect_id(name), name);
        }
        // Entries move to the category's spelling: "C:color" becomes "C:Color" if the category
        // says "Color", and an aspect it does not list is dropped.
        Record kept = Record::object();
        for (auto it = out.begin(); it != out.end(); ++it) {
            QString name = QString::fromStdString(it.key());
            if (name.startsWith(QStringLiteral("c:"), Qt::CaseInsensitive)) name = name.mid(2);
            const auto own = category.constFind(aspect_id(name));
            if (own != category.constEnd()) kept[to_std(QStringLiteral("C:") + *own)] = it.value();
        }
        // Aspects still without a value are added empty, so the result shows the category's full
        // set. Looking the name up again sends a second spelling to the stored one, which avoids a
        // duplicate key.
        for (const QString& name : aspect_names) {
            const std::string key = to_std(QStringLiteral("C:") + category.value(aspect_id(name)));
            if (!kept.contains(key)) kept[key] = "";
        }
        out = std::move(kept);
    }
    return out;
}

// ---- fresh reads ------------------------------------------------------------

Record _read_json_key(const char* key, const Record& def) {
    // The local copy keeps the settings alive while v points into them; the value is copied out on
    // return.
    const Record cfg = *settings::shared().cfg;
    const Record* v = find(cfg, key);
    return v ? *v : def;
}

Record _read_category_rules() {
    // A setting of another type reads as no rules, so callers can loop over the result as a list.
    const Record rules = _read_json_key("category_rules", Record::array());
    return rules.is_array() ? rules : Record::array();
}

}  // namespace qv::logic
