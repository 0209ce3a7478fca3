/*
 * Turns the settings record into what an item-specifics editor shows, and applies the editor's
 * changes back to it. Targets are folder mappings and profiles, and both are matched by one
 * normalised key, where a profile's key is built from "PROFILE:" and its id. The display half
 * builds table rows, tooltips and editor text from an EffectiveMapping, in which title codes win
 * over a fixed value. The editing half finds the stored records inside the config again by key and
 * changes them in place, so a stale copy held by a window never overwrites them. For profiles, the
 * per-site snapshot under `item_specifics_by_site` has to follow the profile's own maps. No state
 * is kept between calls.
 */
#include "specifics/specifics_editing.h"
#include "base/not_applied.h"

#include <QRegularExpression>
#include <algorithm>

namespace qv::specifics {

namespace {

// A missing map, a missing aspect and a stored empty text all come back as an empty string.
// Callers that must tell "not set" from "set to nothing" use has_key instead.
QString fixed_value(const Record& target, const QString& aspect) {
    const Record* values = find(target, "map_aspect_values");
    if (!values || !values->is_object()) return {};
    const Record* v = find(*values, aspect.toStdString().c_str());
    return v ? to_text(*v) : QString();
}

// Tests for the key alone, so an entry with an empty value still counts as present.
bool has_key(const Record& target, const char* map, const QString& aspect) {
    const Record* m = find(target, map);
    return m && m->is_object() && m->contains(aspect.toStdString());
}

QString link_label(const LinkInfo& link) {
    return link.kind == "profile" ? QStringLiteral("Profile") : QStringLiteral("Base folder");
}

// Compares trimmed and without regard to case: " red" is among {"Red", "Blue"}.
bool among(const QStringList& allowed, const QString& value) {
    const QString want = value.trimmed();
    return std::any_of(allowed.begin(), allowed.end(),
                       [&](const QString& a) { return a.trimmed().compare(want, Qt::CaseInsensitive) == 0; });
}

// Codes that differ only in case compare equal here, and the stable sort leaves those in their
// incoming order.
QStringList sorted_by_upper(QStringList codes) {
    std::stable_sort(codes.begin(), codes.end(),
                     [](const QString& a, const QString& b) { return a.toUpper() < b.toUpper(); });
    return codes;
}

// For example {"b", "A"} becomes "[A] or [b]".
QString bracketed(const QStringList& codes) {
    QStringList out;
    for (const auto& c : sorted_by_upper(codes)) out << "[" + c + "]";
    return out.join(" or ");
}

// The profile id of each entry of the `profiles` container, in order; the
// callback gets the stored profile itself.
template <class Cfg, class Fn>
void for_each_profile(Cfg& cfg, Fn fn) {
    // Checked before indexing, because operator[] on a writable record would add the missing key.
    if (!cfg.contains("profiles")) return;
    auto& profiles = cfg["profiles"];
    if (profiles.is_object()) {
        // In the object form the key is the id, whatever the profile itself says; in the array
        // form below the id comes from the profile's `id` field, and entries without one are
        // skipped.
        for (auto it = profiles.begin(); it != profiles.end(); ++it) {
            if (it.value().is_object()) fn(QString::fromStdString(it.key()).trimmed(), it.value());
        }
    } else if (profiles.is_array()) {
        for (auto& p : profiles) {
            if (!p.is_object()) continue;
            const QString id = trimmed_text_at(p, "id");
            if (!id.isEmpty()) fn(id, p);
        }
    }
}

// Hands out the stored mapping by reference, so a callback given a writable config edits the
// settings directly. The callback must not add or remove mappings, as that would break the running
// loop.
template <class Cfg, class Fn>
void for_each_mapping(Cfg& cfg, Fn fn) {
    if (!cfg.contains("folder_category_mappings") || !cfg["folder_category_mappings"].is_array()) return;
    for (auto& m : cfg["folder_category_mappings"]) {
        if (m.is_object()) fn(m);
    }
}

// The listings manager reads the active site's snapshot over a profile's own
// maps, so a changed fixed value must reach it there as well.
void sync_snapshot_values(Record& profile, const QString& site) {
    // Snapshots are keyed by the upper-case site, the same form write_site_snapshot uses; both
    // must agree or a site would end up with two entries.
    const std::string s = site.trimmed().toUpper().toStdString();
    const Record values = object_at(profile, "map_aspect_values");
    const Record* by_site = find(profile, "item_specifics_by_site");
    const bool has_entry = by_site && by_site->is_object() && find(*by_site, s.c_str()) &&
                           (*by_site)[s].is_object();
    // With no values and no snapshot for the site there is nothing to clear, and going on would
    // only create an empty entry.
    if (values.empty() && !has_entry) return;
    // Only the fixed values of the entry are replaced or removed; title codes already in the
    // snapshot stay as they are.
    Record& entry = object_slot(object_slot(profile, "item_specifics_by_site"), s);
    if (values.empty()) entry.erase("map_aspect_values");
    else entry["map_aspect_values"] = values;
}

}  // namespace

// ---- the target tree ------------------------------------------------------------

std::optional<QStringList> tree_parts(const Record& mapping) {
    // A mapping gets a place in the tree only if it has a folder and either a category or a
    // profile reference. Both slash kinds separate parts and empty parts are dropped: "Men\Shoes/"
    // gives {"Men", "Shoes"}, while "/" leaves no part and gives nothing.
    const QString folder = text_at(mapping, "folder").trimmed();
    if (folder.isEmpty()) return std::nullopt;
    if (trimmed_text_at(mapping, "ebay_category_id").isEmpty() && trimmed_text_at(mapping, "profile_ref").isEmpty()) {
        return std::nullopt;
    }
    QString f = folder;
    f.replace('\\', '/');
    const QStringList parts = f.split('/', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return std::nullopt;
    return parts;
}

QString profile_node_text(const Record& profile, const QString& id) {
    const QString text = first_text(profile, {"name", "profile_name"});
    return text.isEmpty() ? id : text;
}

// Tries the folder first, then the category id, then falls back to the last target. Returns -1
// only for an empty list, so any other result is a valid index.
int preselected_index(const std::vector<Record>& targets, const std::optional<QString>& folder,
                      const std::optional<QString>& category_id) {
    if (targets.empty()) return -1;
    // An empty folder would end every key: it asks for nothing. A suffix must
    // start a path part, so "shoes" never picks "Men/Snowshoes".
    const QString want_folder = folder ? _norm_path(*folder) : QString();
    if (!want_folder.isEmpty()) {
        // The first match in list order wins, whether the key is equal or only ends in the wanted
        // path: "shoes" matches "men/shoes" because of the slash put in front.
        for (size_t i = 0; i < targets.size(); ++i) {
            const QString key = target_key(targets[i]);
            if (key == want_folder || key.endsWith("/" + want_folder)) return int(i);
        }
    }
    const QString want_category = category_id ? category_id->trimmed() : QString();
    if (!want_category.isEmpty()) {
        for (size_t i = 0; i < targets.size(); ++i) {
            if (trimmed_text_at(targets[i], "ebay_category_id") == want_category) return int(i);
        }
    }
    return int(targets.size()) - 1;
}

// A fingerprint for noticing that targets were added, removed or given another category or site.
// It covers only key, category and site, so edits to values or codes leave it unchanged.
QStringList _calc_mappings_sig(const Record& cfg) {
    QStringList sig;
    // The 0x1f separator keeps neighbouring fields apart; without it key "a" with category "12"
    // would read the same as key "a1" with category "2".
    auto entry = [](const QString& key, const Record& r) {
        return key + QChar(0x1f) + first_text(r, {"ebay_category_id", "category_id"}) + QChar(0x1f) +
               trimmed_text_at(r, "site").toUpper();
    };
    if (const Record* list = find(cfg, "folder_category_mappings"); list && list->is_array()) {
        for (const auto& m : *list) {
            if (m.is_object()) sig << entry(_norm_path(text_at(m, "folder")), m);
        }
    }
    if (const Record* profiles = find(cfg, "profiles")) {
        if (profiles->is_object()) {
            for (auto it = profiles->begin(); it != profiles->end(); ++it) {
                if (it.value().is_object()) sig << entry(_norm_path("PROFILE:" + QString::fromStdString(it.key())), it.value());
            }
        } else if (profiles->is_array()) {
            for (const auto& p : *profiles) {
                const QString id = trimmed_text_at(p, "id");
                if (p.is_object() && !id.isEmpty()) sig << entry(_norm_path("PROFILE:" + id), p);
            }
        }
    }
    // Sorting makes the result independent of the order in which the targets are stored.
    sig.sort();
    return sig;
}

// ---- the aspects table ------------------------------------------------------------

std::vector<AspectRow> aspect_rows(const std::vector<Aspect>& aspects, const EffectiveMapping& eff) {
    // Gives one row for each aspect in the given order, followed by rows for fixed values the
    // category doesn't list.
    std::vector<AspectRow> rows;
    const bool profile = is_profile_target(eff.override_);
    const bool linked = eff.link.has_link();
    QSet<QString> names;
    for (const auto& a : aspects) {
        names.insert(a.name);
        AspectRow row{a.name, {}, {}, RowTag::None};
        // Title codes take precedence: once an aspect has any, the row shows their summary and the
        // fixed value appears only as a part of it.
        if (!codes_of(eff.effective, a.name).empty()) {
            row.value = _format_titlecoded_value(a.name, eff.effective);
            row.tag = RowTag::TitleCoded;
            if (!linked) row.source = "Title codes";
            else if (!codes_of(eff.override_, a.name).empty()) row.source = "Codes (Folder)";
            else row.source = "Codes (" + link_label(eff.link) + ")";
        } else {
            const QString value = fixed_value(eff.effective, a.name);
            // A stored value outside the category's allowed list is shown as blank, though it
            // stays in the settings. With {"Red", "Blue"} allowed, "Green" shows nothing, while
            // "red" is shown just as stored. An empty list allows everything.
            const bool allowed = a.values.isEmpty() || value.trimmed().isEmpty() || among(a.values, value);
            row.value = allowed ? value : QString();
            if (linked) {
                // The source follows the stored values, not the shown one, so a linked row can
                // name its source even when the value was blanked above.
                if (!fixed_value(eff.override_, a.name).trimmed().isEmpty()) row.source = "Folder";
                else if (!fixed_value(eff.base, a.name).trimmed().isEmpty()) row.source = link_label(eff.link);
            } else if (!row.value.isEmpty()) {
                row.source = profile ? "Profile" : "Global";
            }
        }
        rows.push_back(std::move(row));
    }
    // Fixed values of names the category does not know, after the aspects.
    const Record values = object_at(eff.effective, "map_aspect_values");
    // Only fixed values are looked at here, and blank ones are left out. Names are compared
    // exactly, so a different spelling of a known aspect gets its own row.
    QStringList extra;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QString name = QString::fromStdString(it.key());
        if (!names.contains(name) && !to_text(it.value()).trimmed().isEmpty()) extra << name;
    }
    std::sort(extra.begin(), extra.end());
    for (const auto& name : extra) {
        rows.push_back({name, to_text(values[name.toStdString()]),
                        profile ? QStringLiteral("Profile (imported)") : QStringLiteral("Global (imported)"),
                        RowTag::ImportedExtra});
    }
    return rows;
}

// Joins up to three parts. Codes "b" and "A", a default of "Red" and a fixed value "Blue" give
// "[A] or [b] · default=Red · value=Blue". The default entry is kept out of the bracketed list
// because it is a fallback value, not a code; what the other codes stand for isn't shown.
QString _format_titlecoded_value(const QString& aspect, const Record& mapping) {
    const Record codes = codes_of(mapping, aspect);
    QStringList plain;
    for (auto it = codes.begin(); it != codes.end(); ++it) {
        if (it.key() != DEFAULT_CODE_KEY) plain << QString::fromStdString(it.key());
    }
    QStringList parts;
    if (!plain.isEmpty()) parts << bracketed(plain);
    if (codes.contains(DEFAULT_CODE_KEY)) parts << "default=" + to_text(codes[DEFAULT_CODE_KEY]);
    const QString fixed = fixed_value(mapping, aspect);
    if (!fixed.isEmpty()) parts << "value=" + fixed;
    return parts.join(QStringLiteral(" \u00b7 "));
}

// Accepts the codes in whatever shape the settings hold them: text, object, array or a single
// plain value. Tokens keep their order and duplicates are not removed.
QStringList _code_tokens_from_raw(const Record& raw) {
    QStringList out;
    auto add_text = [&out](const Record& v) {
        const QString t = to_text(v).trimmed();
        if (!t.isEmpty()) out << t;
    };
    auto add_keys = [&out](const Record& obj) {
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            const QString k = QString::fromStdString(it.key()).trimmed();
            if (!k.isEmpty()) out << k;
        }
    };
    if (raw.is_null()) return out;
    if (raw.is_string()) {
        // "A|B, C" splits into A, B and C. The Unicode option lets \s match spaces such as the
        // no-break space as well.
        static const QRegularExpression seps(QStringLiteral("[|,;/\\s]+"), QRegularExpression::UseUnicodePropertiesOption);
        const QString text = to_text(raw);
        out = text.split(seps, Qt::SkipEmptyParts);
        // Text made only of separators, such as ";", yields no parts and is kept whole as one
        // token; text made only of spaces yields none.
        if (out.isEmpty() && !text.trimmed().isEmpty()) out << text.trimmed();
        return out;
    }
    if (raw.is_object()) {
        // An object with a non-blank text under `code` describes one code; otherwise it is taken
        // as a map whose keys are the codes.
        const Record* code = find(raw, "code");
        if (code && code->is_string() && !to_text(*code).trimmed().isEmpty()) {
            out << to_text(*code).trimmed();
        } else {
            add_keys(raw);
        }
        return out;
    }
    if (raw.is_array()) {
        for (const auto& item : raw) {
            if (item.is_string()) {
                add_text(item);
            } else if (item.is_object()) {
                QString picked;
                // The order of this list is the priority: an item with both `name` and `code`
                // gives its `code`. If none of these holds non-blank text, the item's keys are
                // used instead.
                for (const char* k : {"code", "name", "key", "expr", "template", "pattern", "value", "text"}) {
                    const Record* v = find(item, k);
                    if (v && v->is_string() && !to_text(*v).trimmed().isEmpty()) {
                        picked = to_text(*v).trimmed();
                        break;
                    }
                }
                if (!picked.isEmpty()) out << picked;
                else add_keys(item);
            } else if (!item.is_null()) {
                add_text(item);
            }
        }
        return out;
    }
    add_text(raw);
    return out;
}

// Title codes are described first and a fixed value only when there are none. "(inherited)" is
// added when a link exists, the base has the key and the override doesn't; since keys are tested,
// even an empty entry of the folder's own removes the mark.
QString tooltip_text(const QString& aspect, const EffectiveMapping& eff) {
    const std::string name = aspect.toStdString();
    const Record codes = object_at(eff.effective, "map_value_codes");
    const QStringList tokens = _code_tokens_from_raw(codes.contains(name) ? codes[name] : Record());
    if (!tokens.isEmpty()) {
        QString tip = "Title code: " + bracketed(tokens);
        if (eff.link.has_link() && !has_key(eff.override_, "map_value_codes", aspect) &&
            has_key(eff.base, "map_value_codes", aspect)) {
            tip += " (inherited)";
        }
        return tip;
    }
    const QString fixed = fixed_value(eff.effective, aspect).trimmed();
    if (fixed.isEmpty()) return {};
    QString tip = "Value: " + fixed;
    if (eff.link.has_link() && !has_key(eff.override_, "map_aspect_values", aspect) &&
        has_key(eff.base, "map_aspect_values", aspect)) {
        tip += " (inherited)";
    }
    return tip;
}

// The input stays blank when the aspect has a title code entry, even an empty one, or when the
// fixed value isn't among the allowed values. With a null record or an empty list no value is
// ruled out.
QString editor_text(const QString& aspect, const Record& shown, const Aspect* record) {
    if (has_key(shown, "map_value_codes", aspect)) return {};
    const QString value = fixed_value(shown, aspect);
    if (record && !record->values.isEmpty() && !value.trimmed().isEmpty() && !among(record->values, value)) return {};
    return value;
}

// ---- edits ----------------------------------------------------------------------

bool apply_value_to_targets(Record& cfg, const QSet<QString>& bulk, const QString& aspect, const QString& value,
                            bool clear_only, const std::optional<QString>& active_site, const AspectsCache& cache) {
    if (aspect.isEmpty() || bulk.isEmpty()) return false;
    const std::string name = aspect.toStdString();
    // Returns whether the record was touched. Setting always counts, even if the same value was
    // there before, while clearing counts only if there was a key to remove.
    auto edit = [&](Record& target) {
        if (clear_only) {
            if (!has_key(target, "map_aspect_values", aspect)) return false;
            target["map_aspect_values"].erase(name);
            return true;
        }
        object_slot(target, "map_aspect_values")[name] = value.toStdString();
        return true;
    };
    bool changed = false;
    for_each_mapping(cfg, [&](Record& m) {
        if (!bulk.contains(target_key(m))) return;
        if (!_mapping_has_aspect(m, aspect, cfg, active_site, cache)) return;
        // edit() stands on the left on purpose: with `changed || edit(m)` the short circuit would
        // stop editing after the first changed target.
        changed = edit(m) || changed;
    });
    const QString site = active_site ? active_site->trimmed().toUpper() : QString();
    for_each_profile(cfg, [&](const QString& id, Record& p) {
        if (!bulk.contains(_norm_path("PROFILE:" + id))) return;
        // The aspect check expects a target in folder mapping form, so it gets a wrapped profile,
        // while the edit below goes to the stored profile itself.
        if (!_mapping_has_aspect(_wrap_profile_for_ui(p, id), aspect, cfg, active_site, cache)) return;
        if (!edit(p)) return;
        changed = true;
        // Must come after the edit, because it copies the profile's current values into the site's
        // snapshot.
        if (!site.isEmpty()) sync_snapshot_values(p, site);
    });
    return changed;
}

// Removes values from the given record alone, so a value inherited through a link can show again
// afterwards. Returns whether any key was there to remove.
bool clear_own_values(Record& target, const QStringList& names) {
    bool removed = false;
    for (const auto& name : names) {
        if (!has_key(target, "map_aspect_values", name)) continue;
        target["map_aspect_values"].erase(name.toStdString());
        removed = true;
    }
    return removed;
}

// The codes are read into a separate record first, since the write replaces the very entry they
// came from. The entry is written even when the target had none.
void normalize_codes_in_place(Record& target, const QString& aspect) {
    const Record codes = codes_of(target, aspect);
    object_slot(target, "map_value_codes")[aspect.toStdString()] = _denormalize_codes_map(codes);
}

bool copy_codes_to_targets(Record& cfg, const QString& edited_key, const QSet<QString>& bulk, const QString& aspect,
                           const std::optional<QString>& active_site, const AspectsCache& cache) {
    // The codes are read from the config, not from the caller's edited copy, so the edit has to be
    // stored there before this is called.
    Record codes = Record::object();
    if (_is_profile_key(edited_key)) {
        if (auto p = _get_profile_from_cfg(cfg, _profile_id_from_key(edited_key))) codes = codes_of(*p, aspect);
    } else if (const Record* list = find(cfg, "folder_category_mappings"); list && list->is_array()) {
        for (const auto& m : *list) {
            if (m.is_object() && target_key(m) == edited_key) {
                codes = codes_of(m, aspect);
                break;
            }
        }
    }
    // After the last code is deleted there is nothing to hand on: the codes
    // copied to other targets before stay theirs.
    if (codes.empty()) return false;
    const std::string name = aspect.toStdString();
    bool changed = false;
    // Takes the record to write and the form to check separately, because for profiles these
    // differ. The aspect's whole entry is replaced, not merged: copying {A} over {A, B} leaves
    // only {A}. The edited target itself is skipped.
    auto copy_to = [&](const QString& key, Record& target, const Record& as_target) {
        if (key == edited_key || !bulk.contains(key)) return;
        if (!_mapping_has_aspect(as_target, aspect, cfg, active_site, cache)) return;
        object_slot(target, "map_value_codes")[name] = codes;
        changed = true;
    };
    for_each_mapping(cfg, [&](Record& m) { copy_to(target_key(m), m, m); });
    for_each_profile(cfg, [&](const QString& id, Record& p) {
        copy_to(_norm_path("PROFILE:" + id), p, _wrap_profile_for_ui(p, id));
    });
    return changed;
}

// Builds the site's entry afresh from the profile's non-empty maps, so anything else the old entry
// held is dropped. sync_snapshot_values, by contrast, updates only the fixed values in place.
void write_site_snapshot(Record& profile, const QString& site) {
    Record snapshot = Record::object();
    for (const char* key : {"map_aspect_values", "map_value_codes", "map_value_codes_by_aspect"}) {
        const Record* m = find(profile, key);
        if (m && m->is_object() && !m->empty()) snapshot[key] = *m;
    }
    const std::string s = site.trimmed().toUpper().toStdString();
    if (!snapshot.empty()) {
        object_slot(profile, "item_specifics_by_site")[s] = std::move(snapshot);
        return;
    }
    // With nothing left to store, the old entry is removed; otherwise the site would keep showing
    // values the profile no longer has.
    if (profile.contains("item_specifics_by_site") && profile["item_specifics_by_site"].is_object())
        profile["item_specifics_by_site"].erase(s);
}

namespace {

// The stored record of a folder mapping with that key, else nullptr.
Record* stored_mapping(Record& cfg, const QString& key) {
    // The returned pointer leads into the config's own list, so it is valid only until mappings
    // are added or removed. With duplicate keys the first one wins.
    if (!cfg.contains("folder_category_mappings") || !cfg["folder_category_mappings"].is_array()) return nullptr;
    for (auto& m : cfg["folder_category_mappings"]) {
        if (m.is_object() && target_key(m) == key) return &m;
    }
    return nullptr;
}

// The stored record of the profile with that id, else nullptr.
Record* stored_profile(Record& cfg, const QString& id) {
    Record* found = nullptr;
    for_each_profile(cfg, [&](const QString& pid, Record& p) {
        // for_each_profile can't be stopped early, so this check is what keeps the first of
        // several profiles with the same id.
        if (!found && pid == id) found = &p;
    });
    return found;
}

}  // namespace

// Keeps a readable name beside the key, so that a target can still be named after its record is
// gone. Without a name the key stands in.
ChosenTarget chosen_target(const Record& target) {
    const QString name = is_profile_target(target) ? profile_display_name(target) : text_at(target, "folder");
    return {target_key(target), name.isEmpty() ? target_key(target) : name};
}

// Compares by key and returns the names of the missing targets in the order they were chosen.
QStringList chosen_targets_gone(const Record& cfg, const std::vector<ChosenTarget>& chosen) {
    QSet<QString> present;
    for_each_mapping(cfg, [&](const Record& m) { present.insert(target_key(m)); });
    for_each_profile(cfg, [&](const QString& id, const Record&) { present.insert(_norm_path("PROFILE:" + id)); });
    QStringList gone;
    for (const ChosenTarget& t : chosen)
        if (!present.contains(t.key)) gone << t.name;
    return gone;
}

QString gone_targets_notice(const QString& what, const QStringList& gone) {
    return not_applied_notice(what, gone, QStringLiteral("it was deleted meanwhile"),
                              QStringLiteral("targets deleted meanwhile"));
}

// The target passed in serves only to find the stored record. The change is run on that record, so
// whatever else was altered in the config since the target was read is kept.
PersistResult persist_target(Record& cfg, const Record& target, const std::optional<QString>& active_site,
                             const TargetChange& change) {
    const QString key = target_key(target);
    if (_is_profile_key(key)) {
        // stored_profile compares ids exactly, so the id is taken from the target's folder text
        // and not from the normalised key.
        const QString id = _profile_id_from_key(text_at(target, "folder"));
        if (id.isEmpty()) return PersistResult::NoProfileId;
        const QString site = active_site ? active_site->trimmed() : QString();
        Record* stored = stored_profile(cfg, id);
        if (!stored) return PersistResult::ProfileGone;
        // The change runs before the snapshot is written, because the snapshot copies the maps it
        // has just altered. If it reports no change, the snapshot is left alone too.
        if (!change(*stored)) return PersistResult::Unchanged;
        if (!site.isEmpty()) write_site_snapshot(*stored, site);
        return PersistResult::Stored;
    }
    Record* stored = stored_mapping(cfg, key);
    if (!stored) return PersistResult::FolderGone;
    // Folder mappings have no per-site snapshot, so the change is all there is to store.
    return change(*stored) ? PersistResult::Stored : PersistResult::Unchanged;
}

// ---- the code map dialog -------------------------------------------------------------

std::optional<QString> validate_code(const QString& typed) {
    // Accepts one or two letters and returns them in upper case: " ab " gives "AB", while "A1",
    // "ABC" and blank text are refused. Upper casing comes before counting because it can lengthen
    // the text, as "ß" becomes "SS".
    const QString code = typed.trimmed().toUpper();
    // Counts code points rather than UTF-16 units, so a letter stored as a surrogate pair counts
    // once.
    const QList<uint> points = code.toUcs4();
    if (points.isEmpty() || points.size() > 2) return std::nullopt;
    for (uint p : points) {
        if (!QChar::isLetter(char32_t(p))) return std::nullopt;
    }
    return code;
}

// The default entry is listed among the codes, under its own key.
std::vector<std::pair<QString, QString>> code_rows(const Record& target, const QString& aspect) {
    const Record codes = codes_of(target, aspect);
    std::vector<std::pair<QString, QString>> rows;
    for (auto it = codes.begin(); it != codes.end(); ++it) {
        rows.emplace_back(QString::fromStdString(it.key()), to_text(it.value()));
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first.toUpper() < b.first.toUpper(); });
    return rows;
}

void set_code(Record& target, const QString& aspect, const QString& code, const QString& value) {
    Record& maps = object_slot(target, "map_value_codes");
    const std::string name = aspect.toStdString();
    // An entry that is absent or in another shape is first turned into a code map. Indexing it by
    // code needs an object, and the codes it already holds are carried over this way.
    if (!maps.contains(name) || !maps[name].is_object()) maps[name] = _normalize_codes_map(maps.value(name, Record()));
    // The code is stored as given, with no trimming or change of case, so it should come through
    // validate_code first.
    maps[name][code.toStdString()] = value.toStdString();
}

// Matches the code exactly, including case. Deleting the last code leaves the aspect's entry
// behind as an empty map, which has_key still reports as present.
bool delete_code(Record& target, const QString& aspect, const QString& code) {
    if (!has_key(target, "map_value_codes", aspect)) return false;
    Record& entry = target["map_value_codes"][aspect.toStdString()];
    if (!entry.is_object() || !entry.contains(code.toStdString())) return false;
    entry.erase(code.toStdString());
    return true;
}

}  // namespace qv::specifics
