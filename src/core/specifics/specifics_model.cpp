/*
 * Reads folder mappings and profiles out of the settings record and works out what a target
 * amounts to once its link is followed. A target's `profile_ref` is parsed, resolved to a base
 * record and overlaid with the target's own data; the site and then the category are read from
 * that merged result, and the bulk-edit test at the end rests on all of these steps. Folder keys
 * compare in lower case, while profile ids compare exactly. No state is kept between calls, and
 * only _upsert_profile_in_cfg changes a record it is given; the others return copies.
 */
#include "specifics/specifics_model.h"

#include "base/site_code.h"
#include "profiles/folder_bindings.h"
#include "profiles/profiles.h"

namespace qv::specifics {

namespace {

// Merged aspect by aspect in _merge_mapping_data, whose second loop skips these names by index. A
// fourth name needs a fourth test there, or the override's raw map would replace the merged one.
const char* const kMaps[] = {"map_aspect_values", "map_value_codes", "map_value_codes_by_aspect"};

// Numbers, false and empty containers are not blank, so in a merge they replace the base's value.
bool blank_text_or_null(const Record& v) {
    return v.is_null() || (v.is_string() && QString::fromStdString(v.get<std::string>()).trimmed().isEmpty());
}

// Returns copies, so changing them leaves `cfg` alone. A missing or non-list entry gives an empty
// result.
std::vector<Record> folder_mappings(const Record& cfg) {
    std::vector<Record> out;
    if (const Record* list = find(cfg, "folder_category_mappings"); list && list->is_array()) {
        for (const auto& m : *list) {
            if (m.is_object()) out.push_back(m);
        }
    }
    return out;
}

}  // namespace

// ---- target keys ----------------------------------------------------------------

QString _norm_path(const QString& folder) { return logic::folder_identity(folder).toLower(); }

QString two_deep_folder_label(const QString& folder) {
    QString f = folder;
    f.replace('\\', '/');
    const QStringList parts = f.split('/', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return folder.isEmpty() ? QStringLiteral("(unknown)") : folder;
    // The start is held at 0 for a folder with a single part, where 1 - 2 would be negative.
    return parts.mid(std::max<qsizetype>(0, parts.size() - 2)).join('/');
}

bool _is_profile_key(const QString& key) { return key.trimmed().toLower().startsWith("profile:"); }

// Only the first colon splits, so an id may hold colons itself: " profile: a:b " gives "a:b".
QString _profile_id_from_key(const QString& key) {
    if (!_is_profile_key(key)) return {};
    const QString t = key.trimmed();
    return t.mid(t.indexOf(':') + 1).trimmed();
}

QString _profile_folder_key(const QString& id) {
    const QString t = id.trimmed();
    return t.isEmpty() ? QString() : "PROFILE:" + t;
}

// A profile's key is lower-cased too: "PROFILE:Ab1" gives "profile:ab1". Since ids are looked up
// by exact case, take the id from `folder`, not from this key.
QString target_key(const Record& target) { return _norm_path(text_at(target, "folder")); }

bool is_profile_target(const Record& target) { return _is_profile_key(text_at(target, "folder")); }

// ---- code maps --------------------------------------------------------------------

bool is_default_alias(const QString& key) {
    // Case counts: "Default" is not an alias and stays an ordinary code.
    return key == "*" || key == "DEFAULT" || key == "default" || key == DEFAULT_CODE_KEY || key == "__default__";
}

Record _normalize_codes_map(const Record& stored) {
    Record out = Record::object();
    if (stored.is_null()) return out;
    if (stored.is_object()) {
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            const QString value = to_text(it.value()).trimmed();
            if (value.isEmpty()) continue;
            const QString key = QString::fromStdString(it.key());
            // Other codes keep their key as stored, neither trimmed nor upper-cased. If several
            // aliases hold a value, the last one visited stays. {"*": " Red ", "A": ""} becomes
            // {"__DEFAULT__": "Red"}.
            out[is_default_alias(key) ? std::string(DEFAULT_CODE_KEY) : it.key()] = value.toStdString();
        }
        return out;
    }
    // Blank texts and items that are not text are passed over: ["", 5, "Blue", "Red"] gives the
    // default "Blue".
    if (stored.is_array()) {
        for (const auto& item : stored) {
            if (!item.is_string()) continue;
            const QString t = to_text(item).trimmed();
            if (t.isEmpty()) continue;
            out[DEFAULT_CODE_KEY] = t.toStdString();
            break;
        }
        return out;
    }
    const QString t = to_text(stored).trimmed();
    if (!t.isEmpty()) out[DEFAULT_CODE_KEY] = t.toStdString();
    return out;
}

Record _denormalize_codes_map(const Record& codes) {
    return codes.is_object() ? codes : Record::object();
}

// A missing map or aspect gives an empty object, so callers can loop over the result without a
// check.
Record codes_of(const Record& target, const QString& aspect) {
    const Record* maps = find(target, "map_value_codes");
    if (!maps || !maps->is_object()) return Record::object();
    const Record* entry = find(*maps, aspect.toStdString().c_str());
    return entry ? _normalize_codes_map(*entry) : Record::object();
}

// ---- profiles ------------------------------------------------------------------------

std::vector<Record> _profiles_as_list(const Record& profiles) {
    // Wrapped in a one-key settings record because the shared profile reader expects the whole
    // settings.
    Record cfg = Record::object();
    cfg["profiles"] = profiles;
    return logic::read_profile_records(cfg);
}

// The keyed form looks only at the key and ignores an `id` inside the record; the list form
// compares each record's trimmed `id`, and the first match wins.
std::optional<Record> _get_profile_from_cfg(const Record& cfg, const QString& id) {
    const QString want = id.trimmed();
    const Record* profiles = find(cfg, "profiles");
    if (want.isEmpty() || !profiles) return std::nullopt;
    if (profiles->is_object()) {
        const Record* p = find(*profiles, want.toStdString().c_str());
        if (p && p->is_object()) return *p;
        return std::nullopt;
    }
    if (profiles->is_array()) {
        for (const auto& p : *profiles) {
            if (p.is_object() && trimmed_text_at(p, "id") == want) return p;
        }
    }
    return std::nullopt;
}

// A blank id changes nothing. In the list form the record must carry its own `id`, as it is stored
// as given and later lookups find it only by that field. When `profiles` is missing or neither
// object nor list, a new list takes its place.
void _upsert_profile_in_cfg(Record& cfg, const QString& id, const Record& profile) {
    const QString want = id.trimmed();
    if (want.isEmpty()) return;
    Record container;
    if (const Record* p = find(cfg, "profiles"); p && (p->is_object() || p->is_array())) container = *p;
    else container = Record::array();
    if (container.is_object()) {
        container[want.toStdString()] = profile;
    } else {
        bool replaced = false;
        for (auto& p : container) {
            if (p.is_object() && trimmed_text_at(p, "id") == want) {
                p = profile;
                replaced = true;
                break;
            }
        }
        if (!replaced) container.push_back(profile);
    }
    cfg["profiles"] = std::move(container);
}

QString profile_display_name(const Record& profile) { return first_text(profile, {"name", "profile_name", "id"}); }

Record _wrap_profile_for_ui(const Record& profile, const QString& id) {
    Record w = profile.is_object() ? profile : Record::object();
    // The id goes in before the name, which may fall back to it.
    if (blank_text_or_null(w.value("id", Record()))) w["id"] = id.toStdString();
    if (blank_text_or_null(w.value("name", Record()))) {
        QString name = first_text(w, {"profile_name", "id"});
        w["name"] = (name.isEmpty() ? id : name).toStdString();
    }
    const QString ebay = trimmed_text_at(w, "ebay_category_id"), plain = trimmed_text_at(w, "category_id");
    // Each category field fills the other when blank, so a profile holding only `category_id`
    // "123" shows "123" under both. Both texts are read beforehand, so the first copy cannot
    // affect the second test.
    if (ebay.isEmpty() && !plain.isEmpty()) w["ebay_category_id"] = w["category_id"];
    if (plain.isEmpty() && !ebay.isEmpty()) w["category_id"] = w["ebay_category_id"];
    w["_target_kind"] = "profile";
    w["_profile_id"] = id.toStdString();
    w["folder"] = ("PROFILE:" + id).toStdString();
    return w;
}

Record _strip_ui_meta(const Record& target) {
    if (!target.is_object()) return Record::object();
    // Decided from the whole target, before its working keys are dropped. A profile's `folder` is
    // made up by the wrapping, but a folder mapping's is its identity and must stay. An id, name
    // or category filled in by the wrapping is kept.
    const bool profile = is_profile_target(target) || text_at(target, "_target_kind") == "profile";
    Record out = Record::object();
    for (auto it = target.begin(); it != target.end(); ++it) {
        const std::string& k = it.key();
        if (!k.empty() && k[0] == '_') continue;
        if (k == "folder_label" || (profile && k == "folder")) continue;
        out[k] = it.value();
    }
    return out;
}

// ---- links and the effective mapping ----------------------------------------------

ProfileRef _parse_profile_ref(const QString& text) {
    const QString t = text.trimmed();
    const QString lower = t.toLower();
    QString kind;
    if (lower.startsWith("profile:")) kind = "profile";
    else if (lower.startsWith("folder:")) kind = "folder";
    else return {};
    // Cutting at the first colon keeps a drive letter whole: "Folder: C:/Shoes" gives kind
    // "folder" and key "C:/Shoes".
    const QString key = t.mid(t.indexOf(':') + 1).trimmed();
    if (key.isEmpty()) return {};
    return {kind, key};
}

ResolvedBase _resolve_profile_ref_base(const Record& cfg, const QString& ref, QSet<QString> visited) {
    const ProfileRef link = _parse_profile_ref(ref);
    if (link.kind.isEmpty()) return {};
    if (link.kind == "profile") {
        // A profile ends the chain: its own link is never followed.
        if (auto p = _get_profile_from_cfg(cfg, link.key)) {
            Record wrapped = _wrap_profile_for_ui(*p, link.key);
            return {wrapped, {"profile", link.key, profile_display_name(wrapped), false}};
        }
        // The link is still reported without a base, so a caller can tell a missing profile from a
        // target with no link.
        return {std::nullopt, {"profile", link.key, link.key, false}};
    }
    const QString key = logic::folder_identity(link.key);
    // Tested before the key is added, so each folder is entered once per chain and the recursion
    // ends.
    if (visited.contains(key.toLower())) return {std::nullopt, {"folder", key, key, true}};
    visited.insert(key.toLower());
    const LinkInfo info{"folder", key, two_deep_folder_label(key), false};
    for (const auto& m : folder_mappings(cfg)) {
        if (_norm_path(text_at(m, "folder")) != key.toLower()) continue;
        const QString own_ref = text_at(m, "profile_ref");
        if (!own_ref.trimmed().isEmpty()) {
            // Merging happens on the way back, so the nearer mapping wins over the farther one,
            // and the link names the chain's end. If the deeper link has no base (a missing target
            // or a cycle), this mapping serves alone: with A linked to B and B back to A, A gets
            // B's own data.
            ResolvedBase deeper = _resolve_profile_ref_base(cfg, own_ref, visited);
            if (deeper.base) return {_merge_mapping_data(*deeper.base, m), deeper.link};
        }
        return {m, info};
    }
    return {std::nullopt, info};
}

// An override of {"Brand": {"A": "x"}} over a base of {"Brand": {"B": "y"}} leaves only code A for
// Brand, while the base's other aspects remain. A blank `site` in the override keeps the base's.
Record _merge_mapping_data(const Record& base, const Record& over) {
    Record out = base.is_object() ? base : Record::object();
    for (const char* key : kMaps) {
        Record merged = object_at(base, key);
        const Record theirs = object_at(over, key);
        for (auto it = theirs.begin(); it != theirs.end(); ++it) merged[it.key()] = it.value();
        out[key] = std::move(merged);
    }
    if (over.is_object()) {
        for (auto it = over.begin(); it != over.end(); ++it) {
            const std::string& k = it.key();
            if (k == kMaps[0] || k == kMaps[1] || k == kMaps[2]) continue;
            if (blank_text_or_null(it.value())) continue;
            out[k] = it.value();
        }
        // Copied even when blank, so the merged record never carries the folder of its base.
        if (over.contains("folder")) out["folder"] = over["folder"];
    }
    return out;
}

EffectiveMapping _effective_mapping_for_display(const Record& target, const Record& cfg) {
    const QString ref = text_at(target, "profile_ref");
    if (is_profile_target(target) || ref.trimmed().isEmpty()) return {target, Record::object(), target, {}};
    // Starting with the target's own key makes a link straight to itself come back as a loop with
    // no base.
    QSet<QString> visited{target_key(target)};
    ResolvedBase r = _resolve_profile_ref_base(cfg, ref, visited);
    if (!r.base) return {target, Record::object(), target, r.link};
    Record effective = _merge_mapping_data(*r.base, target);
    return {std::move(effective), std::move(*r.base), target, r.link};
}

Record _latest_selected_mapping(const Record& selected, const Record& cfg) {
    const QString folder = logic::folder_identity(text_at(selected, "folder"));
    if (folder.isEmpty()) return selected.is_object() ? selected : Record::object();
    if (_is_profile_key(folder)) {
        const QString id = _profile_id_from_key(folder);
        if (auto p = _get_profile_from_cfg(cfg, id)) return _wrap_profile_for_ui(*p, id);
        return selected;
    }
    const QString want = folder.toLower();
    if (const Record* list = find(cfg, "folder_category_mappings"); list && list->is_array()) {
        for (const auto& m : *list) {
            if (m.is_object() && _norm_path(text_at(m, "folder")) == want) return m;
        }
    }
    // A mapping deleted or renamed since the selection is still returned, so a result is no proof
    // that `cfg` holds it.
    return selected;
}

// ---- site and category ----------------------------------------------------------

QString target_site(const std::optional<QString>& active_site, const Record& effective, const Record& cfg) {
    const QString active = active_site ? active_site->trimmed().toUpper() : QString();
    // A blank active site counts as none. Only the active site is upper-cased here.
    if (!active.isEmpty()) return active;
    QString site = first_text(effective, {"site"});
    if (site.isEmpty()) site = first_text(cfg, {"site"});
    return site.isEmpty() ? QStringLiteral("NL") : site;
}

// Id and name fall back separately: a site entry with id "55" and no name still takes its name
// from `ebay_category_name`.
TargetCategory target_category(const Record& effective, const QString& site) {
    const Record e = site_entry(object_at(effective, "category_ids"), site);
    TargetCategory out;
    out.id = trimmed_text_at(e, "id");
    if (out.id.isEmpty()) out.id = trimmed_text_at(effective, "ebay_category_id");
    if (out.id.isEmpty()) out.id = trimmed_text_at(effective, "category_id");
    out.name = first_text(e, {"name"});
    if (out.name.isEmpty()) out.name = first_text(effective, {"ebay_category_name"});
    if (out.name.isEmpty()) out.name = out.id;
    return out;
}

// Works on the effective mapping, so a category or fixed value inherited through the link counts
// as the target's own. Without a category the answer is no, even if a value is set.
bool _mapping_has_aspect(const Record& target, const QString& aspect, const Record& cfg,
                         const std::optional<QString>& active_site, const AspectsCache& cache) {
    if (!target.is_object() || target.empty() || aspect.isEmpty()) return false;
    const Record effective = _effective_mapping_for_display(target, cfg).effective;
    const QString site = target_site(active_site, effective, cfg);
    const QString category = target_category(effective, site).id;
    if (category.isEmpty()) return false;
    if (const Record* values = find(effective, "map_aspect_values"); values && values->is_object()) {
        // The key's presence is enough, whatever its value, so an aspect absent from the cached
        // list can still be changed or cleared.
        if (values->contains(aspect.toStdString())) return true;
    }
    return cache.names_aspect(site, category, aspect);
}

}  // namespace qv::specifics
