/*
 * Works on one in-memory settings Record: it finds profiles, decides which category, listing
 * settings and store category an item gets, and edits folder bindings. Values are resolved through
 * chains of fallbacks in which a blank text counts as missing, so the order of the tests is the
 * rule itself. A folder or a stored id leads to a profile, the profile feeds the category and
 * settings resolvers, and fill_single_row_identity writes such results into a row. Folder bindings
 * are handled by their index in folder_category_mappings, so an index held in RememberState or
 * BindingQuestion is good only while that list keeps its order.
 */
#include "manager/profile_store.h"

#include <QDir>
#include <QFileInfo>

#include "manager/sites.h"
#include "manager/aspect_schema.h"
#include "profiles/condition_options.h"
#include "profiles/profiles.h"

namespace qv::manager {

namespace {

// Gives paths one comparable form: "/a/b/../c/" becomes "/a/c", and a relative path is taken from
// the current working directory. A blank path stays empty, which callers test for as "no folder".
// Symbolic links are not resolved.
QString absolute_clean(const QString& path) {
    if (path.trimmed().isEmpty()) return {};
    return QDir::cleanPath(QFileInfo(path.trimmed()).absoluteFilePath());
}

// Used by start_profile to drop ids whose profile no longer exists. A blank id is refused before
// the lookup, so it can't count as a selection.
bool stored_profile(const std::vector<Record>& profiles, const QString& id) {
    if (id.trimmed().isEmpty()) return false;
    return logic::find_record_by_id(profiles, id).has_value();
}

}  // namespace

Record category_ids_entry(const Record& profile, const QString& site) {
    return site_entry(object_at(profile, "category_ids"), site);
}

std::vector<Record> _profiles_from_cfg(const Record& cfg) { return logic::read_profile_records(cfg); }

// Replaces the whole stored value, so callers must pass the complete list, as
// _create_profile_in_cfg does after reading it. A cfg that is not an object is replaced by an
// empty one first, because a text key needs an object to go into.
void _write_profiles_to_cfg(Record& cfg, const std::vector<Record>& profiles) {
    if (!cfg.is_object()) cfg = Record::object();
    cfg["profiles"] = logic::records_to_list(profiles);
}

std::vector<Record> _listing_settings_profiles_from_cfg(const Record& cfg) {
    return logic::read_listing_settings_records(cfg);
}

void _write_listing_settings_profiles_to_cfg(Record& cfg, const std::vector<Record>& profiles) {
    if (!cfg.is_object()) cfg = Record::object();
    cfg["listing_settings_profiles"] = logic::records_to_list(profiles);
}

Record _get_profile_by_id(const Record& cfg, const QString& pid) { return logic::read_record_by_id(cfg, "profiles", pid); }

Record _listing_settings_profile_by_id(const Record& cfg, const QString& sid) {
    return logic::read_record_by_id(cfg, "listing_settings_profiles", sid);
}

QString _ensure_legacy_listing_settings_profile(Record& cfg, bool* changed) {
    return logic::ensure_legacy_listing_settings_profile(cfg, changed, true);
}

QString _listing_settings_profile_label(const Record& cfg, const QString& sid) {
    const QString id = sid.trimmed();
    if (id.isEmpty()) return {};
    const QString name = trimmed_text_at(_listing_settings_profile_by_id(cfg, id), "name");
    return name.isEmpty() ? id : name;
}

QString _profile_label_for_id(const QString& pid, const Record& label_to_id, const Record& id_to_obj) {
    if (pid.isEmpty()) return {};
    if (label_to_id.is_object()) {
        // The map runs from label to id, so this is a reverse search by value. When two labels
        // carry the same id, the first one in iteration order wins.
        for (auto it = label_to_id.begin(); it != label_to_id.end(); ++it)
            if (to_text(it.value()) == pid) return qs(it.key());
    }
    const QString name = trimmed_text_at(object_at(id_to_obj, to_std(pid).c_str()), "name");
    return name.isEmpty() ? pid : name;
}

// Only the profile's own site gets the NL default here; a blank `site` is handed on blank. When
// the profile says GB and UK is asked for, "UK" is passed as the single category's site, while for
// DE the profile's "GB" is passed unchanged.
QString _get_category_for_site(const Record& profile, const QString& site) {
    const QString s = site.trimmed().toUpper();
    const QString own = site_or_nl(text_at(profile, "site"));
    // The profile's older single category counts on its own site under either of UK and GB.
    return logic::active_category_id(profile, s, site_key(own) == site_key(s) ? s : own);
}

CategoryParts profile_category_parts(const Record& profile, const QString& site) {
    if (!profile.is_object() || profile.empty()) return {};
    const QString s = site_or_nl(site);
    QString id = _get_category_for_site(profile, s);
    // A profile of site DE holding only category_id "123" yields that id for DE and nothing for
    // NL. The comparison uses site keys, not the raw texts, so that UK and GB count as one site.
    if (id.isEmpty() && site_key_or_nl(text_at(profile, "site")) == site_key(s)) {
        id = trimmed_text_at(profile, "ebay_category_id");
        if (id.isEmpty()) id = trimmed_text_at(profile, "category_id");
    }
    if (id.isEmpty()) return {};
    const Record entry = category_ids_entry(profile, s);
    // A path from either source comes before a name from either, so an entry with only a name
    // still shows the profile's path if there is one. If all four are blank, category_text gets a
    // blank text.
    QString disp = trimmed_text_at(entry, "path");
    if (disp.isEmpty()) disp = trimmed_text_at(profile, "ebay_category_path");
    if (disp.isEmpty()) disp = trimmed_text_at(entry, "name");
    if (disp.isEmpty()) disp = trimmed_text_at(profile, "ebay_category_name");
    // The form of a category the seller picked for the row, so every row reads alike.
    return {id, category_text(id, disp)};
}

CategoryParts _item_category_parts(const Record& item, const Record& profile, const CategoryContext& ctx) {
    const QString own = trimmed_text_at(item, "category_id");
    // The item's own id decides alone; a missing text does not send the search on to the profile,
    // the id is shown in its place.
    if (!own.isEmpty()) {
        const QString disp = trimmed_text_at(item, "category_display");
        return {own, disp.isEmpty() ? own : disp};
    }
    if (CategoryParts from_profile = profile_category_parts(profile, ctx.site); !from_profile.id.isEmpty())
        return from_profile;
    // The row's profile had no category for this site. Going on to the draft category would make
    // the row look as if its profile supplied one.
    if (ctx.single_mode && !trimmed_text_at(item, "profile_id").isEmpty()) return {};
    const QString id = ctx.draft_category_id.trimmed();
    // Without a draft category its "No category selected." is no category of a row.
    if (id.isEmpty()) return {};
    const QString disp = ctx.draft_category_display.trimmed();
    return {id, disp.isEmpty() ? id : disp};
}

QString _create_profile_in_cfg(Record& cfg, const QString& site, const QString& base) {
    std::vector<Record> profiles = _profiles_from_cfg(cfg);
    // The id and the name are both made against the list as it stands before the new record is
    // appended, so the new record can't collide with itself.
    const QString id = logic::new_record_id(profiles);
    Record p = Record::object();
    p["id"] = to_std(id);
    p["name"] = to_std(logic::unique_record_name(base, profiles));
    p["site"] = to_std(site_or_nl(site));
    // Blank texts behave like missing ones in the resolvers: a blank listing_settings_profile_id,
    // for instance, leads to the top-level batch settings.
    for (const char* key : {"ebay_category_id", "store_category_id", "listing_settings_profile_id", "title_text",
                            "description_html"})
        p[key] = "";
    p["position"] = "before";
    for (const char* key : {"map_aspect_values", "map_value_codes", "map_value_codes_by_aspect"})
        p[key] = Record::object();
    p["description_enabled"] = false;
    profiles.push_back(p);
    _write_profiles_to_cfg(cfg, profiles);
    return id;
}

QString relative_folder_path(const Record& cfg, const QString& folder_abs) {
    const QString folder = absolute_clean(folder_abs);
    const QString head = absolute_clean(text_at(cfg, "category_head_folder"));
    if (!head.isEmpty() && !folder.isEmpty()) {
        const QString rel = QDir(head).relativeFilePath(folder);
        // With head "/photos", the folder "/photos/shoes/red" gives "shoes/red". The tests turn
        // away the head folder itself ("."), folders outside it ("..") and, on Windows, folders on
        // another drive, for which Qt returns an absolute path.
        if (!rel.isEmpty() && rel != u"." && !rel.startsWith(QStringLiteral("..")) && !QDir::isAbsolutePath(rel))
            return rel;
    }
    // "/other/shoes" outside the head gives "shoes", and a blank folder gives an empty text.
    return QFileInfo(folder).fileName();
}

// Indexes come back in list order, and callers that take the front rely on this to mean the
// earliest mapping. A list that is missing or not an array gives no matches.
std::vector<size_t> matching_folder_mappings(const Record& cfg, const QString& folder_abs, bool by_relative) {
    std::vector<size_t> out;
    const Record* list = find(cfg, "folder_category_mappings");
    if (!list || !list->is_array()) return out;
    const QString folder = absolute_clean(folder_abs);
    const QString rel = by_relative ? relative_folder_path(cfg, folder_abs) : QString();
    for (size_t i = 0; i < list->size(); ++i) {
        const Record& m = (*list)[i];
        if (!m.is_object()) continue;
        const QString abs = absolute_clean(text_at(m, "folder_abs"));
        QString own = text_at(m, "folder");
        // relativeFilePath returns "/" separators, so a stored "shoes\red" has to be converted
        // before it can equal "shoes/red".
        own.replace(u'\\', u'/');
        own = own.trimmed();
        // The empty checks keep a mapping without a path from matching a blank folder. A relative
        // match counts even when folder_abs names another place, and a folder outside the head
        // compares by its bare name, so by_relative is much the looser test.
        if ((!abs.isEmpty() && abs == folder) || (by_relative && !rel.isEmpty() && own == rel)) out.push_back(i);
    }
    return out;
}

bool is_permanent_mapping(const Record& mapping) {
    const Record* v = find(mapping, "auto_mapped");
    // A missing key means permanent, which is why remember_folder_profile makes a binding
    // permanent by erasing it.
    return !v || !is_truthy(*v);
}

bool _ensure_folder_mapping_profile_ref(Record& cfg, const QString& folder_abs, const QString& profile_id) {
    const QString pid = profile_id.trimmed();
    const QString folder = absolute_clean(folder_abs);
    // Only a directory that exists now is bound, and all checks come before the first write, so a
    // refused call leaves cfg as it was.
    if (pid.isEmpty() || folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    if (!cfg.is_object()) cfg = Record::object();
    const std::string ref = "PROFILE:" + to_std(pid);
    const auto found = matching_folder_mappings(cfg, folder, true);
    if (found.empty()) {
        if (!cfg.contains("folder_category_mappings") || !cfg["folder_category_mappings"].is_array())
            cfg["folder_category_mappings"] = Record::array();
        cfg["folder_category_mappings"].push_back({{"folder", to_std(relative_folder_path(cfg, folder))},
                                                   {"folder_abs", to_std(folder)},
                                                   {"profile_ref", ref},
                                                   {"auto_mapped", true}});
        return true;
    }
    // Only the earliest match is considered: if it is permanent, nothing is written, even when a
    // later match is automatic. The index is valid because a match implies that the list is an
    // array.
    Record& m = cfg["folder_category_mappings"][found.front()];
    if (is_permanent_mapping(m)) return false;
    m["profile_ref"] = ref;
    // A mapping found by its relative path alone may have no folder_abs. Filling it in lets the
    // lookups that go by absolute path only, such as remember_folder_state, find it later.
    if (trimmed_text_at(m, "folder_abs").isEmpty()) m["folder_abs"] = to_std(folder);
    return true;
}

StartProfile start_profile(const Record& cfg, const QString& mode, bool single_mode, const QString& start_folder,
                           const QString& current_id) {
    const std::vector<Record> profiles = _profiles_from_cfg(cfg);
    // From here on an empty `current` means either nothing selected or a selected profile that is
    // no longer stored.
    const QString current = stored_profile(profiles, current_id) ? current_id.trimmed() : QString();
    if (single_mode) return {};
    // Records without an id are skipped, since they could not be looked up again.
    auto first_id = [&]() -> QString {
        for (const Record& p : profiles) {
            const QString id = logic::record_id(p);
            if (!id.isEmpty()) return id;
        }
        return {};
    };
    // Outside listings mode the folder and last_profile_id play no part, and create_first stays
    // false even when the id comes out empty.
    if (mode != u"listings") return {current.isEmpty() ? first_id() : current, false};
    if (!current.isEmpty()) return {current, false};

    if (!start_folder.trimmed().isEmpty() && QFileInfo(start_folder.trimmed()).isDir()) {
        const auto found = matching_folder_mappings(cfg, start_folder, true);
        const Record* list = find(cfg, "folder_category_mappings");
        const Record* chosen = nullptr;
        // A permanent binding beats an automatic one wherever it stands: if mapping 2 is automatic
        // and mapping 5 permanent, 5 is chosen. Only without a permanent one does the earliest
        // match count. `list` can't be null inside the loop, because matches come only from an
        // existing array.
        for (size_t i : found)
            if (is_permanent_mapping((*list)[i])) {
                chosen = &(*list)[i];
                break;
            }
        if (!chosen && !found.empty()) chosen = &(*list)[found.front()];
        if (chosen) {
            const QString ref = text_at(*chosen, "profile_ref");
            // A reference of another form, or one to a profile that is gone, falls through to
            // last_profile_id; the other matching mappings are not tried.
            if (ref.startsWith(QStringLiteral("PROFILE:"), Qt::CaseInsensitive)) {
                const QString id = ref.mid(ref.indexOf(u':') + 1).trimmed();
                if (stored_profile(profiles, id)) return {id, false};
            }
        }
    }
    const QString last = trimmed_text_at(cfg, "last_profile_id");
    if (stored_profile(profiles, last)) return {last, false};
    const QString first = first_id();
    if (!first.isEmpty()) return {first, false};
    // Reached only in listings mode when no stored profile has a usable id.
    return {QString(), true};
}

// ---- store category and listing settings of an item ------------------------------------

StoreCategoryMaps _store_category_maps(const Record& cfg) {
    StoreCategoryMaps maps;
    for (const logic::NamedOption& o : logic::store_category_options(cfg)) {
        const QString id = o.id.trimmed();
        const QString name = o.name.trimmed();
        if (id.isEmpty()) continue;
        // With a repeated id or name the later option overwrites the earlier one. An option "7"
        // without a name is shown as "7" but gets no entry in name_to_id.
        maps.id_to_name.insert(id, name.isEmpty() ? id : name);
        if (!name.isEmpty()) maps.name_to_id.insert(name, id);
    }
    return maps;
}

namespace {

// The first non-blank value of the key in the records, trimmed.
QString first_of(std::initializer_list<const Record*> records, const char* key) {
    for (const Record* r : records) {
        const QString v = trimmed_text_at(*r, key);
        if (!v.isEmpty()) return v;
    }
    return {};
}

}  // namespace

Record _resolve_listing_settings_for_item(const Record& item, const Record& cfg, const Record& profile) {
    QString sid = trimmed_text_at(item, "listing_settings_profile_id");
    if (sid.isEmpty()) sid = trimmed_text_at(profile, "listing_settings_profile_id");
    // An unknown id yields an empty record, so the fields below fall back to cfg, yet the output
    // still carries that id, with a blank name.
    const Record rec = _listing_settings_profile_by_id(cfg, sid);
    Record out = Record::object();
    out["id"] = to_std(sid);
    out["name"] = to_std(trimmed_text_at(rec, "name"));
    out["site"] = to_std(trimmed_text_at(rec, "site").toUpper());
    QString type = first_of({&rec, &cfg}, "listing_type");
    out["listing_type"] = to_std(type.isEmpty() ? QStringLiteral("fixedprice") : type);
    // The top-level key is called auction_duration, so first_of, which reads one key from all
    // records, can't serve here.
    QString duration = trimmed_text_at(rec, "duration");
    if (duration.isEmpty()) duration = trimmed_text_at(cfg, "auction_duration");
    out["duration"] = to_std(duration.isEmpty() ? QStringLiteral("GTC") : duration);
    for (const char* key : {"description_html", "payment_profile", "shipping_profile", "return_profile", "location",
                            "postal_code"})
        out[key] = to_std(first_of({&rec, &cfg}, key));
    // Has no fallback to cfg, unlike the fields above. _resolve_store_category_for_item needs to
    // tell the settings' category from the top-level one, which it withholds in single mode.
    out["store_category_id"] = to_std(trimmed_text_at(rec, "store_category_id"));
    // Goes by presence and copies the value in its stored type, so a 0 in the settings profile
    // wins over a 21 in cfg.
    if (const Record* vat = find(rec, "vat_percent"))
        out["vat_percent"] = *vat;
    else if (const Record* top = find(cfg, "vat_percent"))
        out["vat_percent"] = *top;
    else
        out["vat_percent"] = 0;
    return out;
}

StoreCategory _resolve_store_category_for_item(const Record& item, const Record& cfg, const Record& profile,
                                               const QString& site, bool single_mode) {
    const StoreCategoryMaps maps = _store_category_maps(cfg);
    auto named = [&](const QString& id) { return maps.id_to_name.value(id, id); };
    for (const Record* r : {&item, &profile}) {
        const QString id = trimmed_text_at(*r, "store_category_id");
        const QString name = trimmed_text_at(*r, "store_category_name");
        // A name alone is enough to stop the search; the result then has an empty id.
        if (id.isEmpty() && name.isEmpty()) continue;
        return {id, name.isEmpty() ? named(id) : name};
    }
    const Record eff = _resolve_listing_settings_for_item(item, cfg, profile);
    const QString eff_site = trimmed_text_at(eff, "site");
    // Settings of another site end the search without trying the top-level category. Settings that
    // name no site fit any window, and a blank window site is compared as NL.
    if (!eff_site.isEmpty() && site_key(eff_site) != site_key_or_nl(site)) return {};
    if (const QString id = trimmed_text_at(eff, "store_category_id"); !id.isEmpty()) return {id, named(id)};
    if (single_mode) return {};
    const QString top = trimmed_text_at(cfg, "store_category_id");
    if (top.isEmpty()) return {};
    return {top, named(top)};
}

// ---- Single items rows ---------------------------------------------------------------------

Record fill_single_row_identity(Record& item, const Record& cfg, const SingleRowContext& ctx, bool set_category_site) {
    if (!item.is_object()) return Record::object();
    const QString pid =
        item.contains("profile_id") ? trimmed_text_at(item, "profile_id") : ctx.selected_profile_id.trimmed();
    if (!pid.isEmpty()) {
        put_text(item, "profile_id", pid);
        // Calling an empty std::function throws, so the id serves as the label when the window
        // supplied no callback.
        put_text(item, "profile_label", ctx.profile_label ? ctx.profile_label(pid) : pid);
    }
    const Record profile = _get_profile_by_id(cfg, pid);
    // Must come after profile_id is written above: _item_category_parts reads it from the item to
    // decide whether the draft category may be used. Otherwise a row that has just taken the
    // selected profile could get the draft category.
    const CategoryParts parts = _item_category_parts(item, profile, ctx.category);
    if (!parts.id.isEmpty()) {
        put_text(item, "category_id", parts.id);
        if (set_category_site && !pid.isEmpty()) put_text(item, "category_site", site_or_nl(ctx.category.site));
    }
    if (!parts.display.isEmpty()) put_text(item, "category_display", parts.display);
    // The id found is stored in the row itself, where _resolve_listing_settings_for_item looks
    // first, so a later change of the profile's settings id does not reach this row.
    QString sid = trimmed_text_at(item, "listing_settings_profile_id");
    if (sid.isEmpty()) sid = trimmed_text_at(profile, "listing_settings_profile_id");
    if (!sid.isEmpty()) {
        put_text(item, "listing_settings_profile_id", sid);
        put_text(item, "listing_settings_profile_label", ctx.settings_label ? ctx.settings_label(sid) : sid);
    }
    return profile;
}

// ---- remembering and the binding question ----------------------------------------------------

QString folder_display_name(const QString& folder) {
    // "C:\photos\shoes\" gives "shoes". One character is always kept when separators are cut, so
    // "/" survives, has no last component and is returned whole.
    QString f = folder.trimmed();
    while (f.size() > 1 && (f.endsWith(u'/') || f.endsWith(u'\\'))) f.chop(1);
    const qsizetype at = std::max(f.lastIndexOf(u'/'), f.lastIndexOf(u'\\'));
    const QString last = at >= 0 ? f.mid(at + 1) : f;
    return last.isEmpty() ? folder : last;
}

RememberState remember_folder_state(const Record& cfg, const QString& folder_abs) {
    RememberState state;
    // Matches by absolute path only, so a folder of the same name elsewhere is not taken for this
    // one. The earliest match alone decides the state.
    const auto found = matching_folder_mappings(cfg, folder_abs, false);
    if (found.empty()) return state;
    const Record& m = cfg["folder_category_mappings"][found.front()];
    if (is_permanent_mapping(m))
        state.permanent = true;
    else
        state.automatic = found.front();
    return state;
}

void remember_folder_profile(Record& cfg, const QString& folder_abs, const QString& profile_id,
                             const RememberState& state) {
    const std::string ref = "PROFILE:" + to_std(profile_id.trimmed());
    // The index was taken earlier, so it is checked against the present size, but not whether it
    // still means the same folder; cfg must not be reordered in between. state.permanent is not
    // consulted here: a caller passing such a state would append a second mapping.
    if (state.automatic && cfg.contains("folder_category_mappings") &&
        *state.automatic < cfg["folder_category_mappings"].size()) {
        Record& m = cfg["folder_category_mappings"][*state.automatic];
        m.erase("auto_mapped");
        m["profile_ref"] = ref;
        return;
    }
    if (!cfg.contains("folder_category_mappings") || !cfg["folder_category_mappings"].is_array())
        cfg["folder_category_mappings"] = Record::array();
    // Leaving out auto_mapped is what makes the new mapping permanent.
    cfg["folder_category_mappings"].push_back({{"folder", to_std(relative_folder_path(cfg, folder_abs))},
                                               {"folder_abs", to_std(absolute_clean(folder_abs))},
                                               {"profile_ref", ref}});
}

std::optional<BindingQuestion> binding_question(const Record& cfg, const QString& start_folder,
                                                const QString& selected_id, const QString& selected_label) {
    const QString folder = start_folder.trimmed();
    const QString selected = selected_id.trimmed();
    if (folder.isEmpty() || selected.isEmpty() || !QFileInfo(folder).isDir()) return std::nullopt;
    const auto found = matching_folder_mappings(cfg, folder, false);
    if (found.empty()) return std::nullopt;
    const Record& m = cfg["folder_category_mappings"][found.front()];
    if (!is_permanent_mapping(m)) return std::nullopt;
    const QString ref = text_at(m, "profile_ref");
    // The prefix is 8 characters long. A reference of another form leaves `saved` empty, which
    // can't equal the non-empty selection, so the question is still asked, with "?" as the saved
    // name.
    const QString saved = ref.startsWith(QStringLiteral("PROFILE:")) ? ref.mid(8).trimmed() : QString();
    if (saved == selected) return std::nullopt;
    BindingQuestion q;
    q.mapping = found.front();
    q.folder_name = folder_display_name(folder);
    q.saved_name = trimmed_text_at(_get_profile_by_id(cfg, saved), "name");
    if (q.saved_name.isEmpty()) q.saved_name = saved.isEmpty() ? QStringLiteral("?") : saved;
    q.current_name = trimmed_text_at(_get_profile_by_id(cfg, selected), "name");
    // A selected profile without a stored name is shown by the window's label, and by its id only
    // when that is blank too.
    if (q.current_name.isEmpty()) q.current_name = selected_label.trimmed();
    if (q.current_name.isEmpty()) q.current_name = selected;
    return q;
}

QString binding_question_text(const BindingQuestion& q) {
    // The three texts go in through one arg call, so a profile name that itself contains "%3" is
    // not expanded again.
    return QStringLiteral(
               "You've changed settings of a bound folder: '%1'\n  Saved profile:   %2\n  Current profile: %3\n\n"
               "Keep the change permanently (update saved binding)?\n\n  Yes - update saved binding to '%3'\n"
               "  No  - use '%3' for this run only")
        .arg(q.folder_name, q.saved_name, q.current_name);
}

bool update_bound_folder_profile(Record& cfg, const QString& folder_abs, const QString& profile_id) {
    const auto found = matching_folder_mappings(cfg, folder_abs, false);
    if (found.empty()) return false;
    // Only the reference changes; auto_mapped is left as it is, so the mapping keeps its kind.
    cfg["folder_category_mappings"][found.front()]["profile_ref"] = "PROFILE:" + to_std(profile_id.trimmed());
    return true;
}

}  // namespace qv::manager
