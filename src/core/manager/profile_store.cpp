#include "manager/profile_store.h"

#include <QDir>
#include <QFileInfo>

#include "manager/sites.h"
#include "profiles/profiles.h"

namespace qv::manager {

namespace {

// The category_ids entry of a site (its UK/GB alias when the own one is missing).
Record site_entry(const Record& profile, const QString& site) {
    const Record ids = object_at(profile, "category_ids");
    Record e = object_at(ids, to_std(site).c_str());
    if (e.empty()) e = object_at(ids, to_std(logic::site_alias(site)).c_str());
    return e;
}

QString absolute_clean(const QString& path) {
    if (path.trimmed().isEmpty()) return {};
    return QDir::cleanPath(QFileInfo(path.trimmed()).absoluteFilePath());
}

bool stored_profile(const std::vector<Record>& profiles, const QString& id) {
    if (id.trimmed().isEmpty()) return false;
    return logic::find_record_by_id(profiles, id).has_value();
}

}  // namespace

std::vector<Record> _profiles_from_cfg(const Record& cfg) { return logic::read_profile_records(cfg); }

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

Record _get_profile_by_id(const Record& cfg, const QString& pid) {
    if (pid.trimmed().isEmpty()) return Record::object();
    return logic::find_record_by_id(_profiles_from_cfg(cfg), pid).value_or(Record::object());
}

QString _listing_settings_profile_label(const Record& cfg, const QString& sid) {
    const QString id = sid.trimmed();
    if (id.isEmpty()) return {};
    const auto found = logic::find_record_by_id(_listing_settings_profiles_from_cfg(cfg), id);
    const QString name = found ? trimmed_text_at(*found, "name") : QString();
    return name.isEmpty() ? id : name;
}

QString _profile_label_for_id(const QString& pid, const Record& label_to_id, const Record& id_to_obj) {
    if (pid.isEmpty()) return {};
    if (label_to_id.is_object()) {
        for (auto it = label_to_id.begin(); it != label_to_id.end(); ++it)
            if (to_text(it.value()) == pid) return qs(it.key());
    }
    const QString name = trimmed_text_at(object_at(id_to_obj, to_std(pid).c_str()), "name");
    return name.isEmpty() ? pid : name;
}

QString _get_category_for_site(const Record& profile, const QString& site) {
    const QString s = site.trimmed().toUpper();
    const Record ids = object_at(profile, "category_ids");
    for (const QString& key : {s, logic::site_alias(s)}) {
        const QString id = trimmed_text_at(object_at(ids, to_std(key).c_str()), "id");
        if (!id.isEmpty()) return id;
    }
    const QString own = site_or_nl(text_at(profile, "site"));
    if (own == s || logic::site_alias(own) == s) return trimmed_text_at(profile, "ebay_category_id");
    return {};
}

CategoryParts _item_category_parts(const Record& item, const Record& profile, const CategoryContext& ctx) {
    const QString own = trimmed_text_at(item, "category_id");
    if (!own.isEmpty()) {
        const QString disp = trimmed_text_at(item, "category_display");
        return {own, disp.isEmpty() ? own : disp};
    }
    const QString site = site_or_nl(ctx.site);
    if (profile.is_object() && !profile.empty()) {
        QString id = _get_category_for_site(profile, site);
        if (id.isEmpty() && site_or_nl(text_at(profile, "site")) == site) {
            id = trimmed_text_at(profile, "ebay_category_id");
            if (id.isEmpty()) id = trimmed_text_at(profile, "category_id");
        }
        if (!id.isEmpty()) {
            const Record entry = site_entry(profile, site);
            QString disp = trimmed_text_at(entry, "path");
            if (disp.isEmpty()) disp = trimmed_text_at(profile, "ebay_category_path");
            if (disp.isEmpty()) disp = trimmed_text_at(entry, "name");
            if (disp.isEmpty()) disp = trimmed_text_at(profile, "ebay_category_name");
            return {id, disp.isEmpty() ? id : disp};
        }
    }
    if (ctx.single_mode && !trimmed_text_at(item, "profile_id").isEmpty()) return {};
    const QString id = ctx.draft_category_id.trimmed();
    const QString disp = ctx.draft_category_display.trimmed();
    return {id, disp.isEmpty() ? id : disp};
}

QString _create_profile_in_cfg(Record& cfg, const QString& site, const QString& base) {
    std::vector<Record> profiles = _profiles_from_cfg(cfg);
    const QString id = logic::new_record_id(profiles);
    Record p = Record::object();
    p["id"] = to_std(id);
    p["name"] = to_std(logic::unique_record_name(base, profiles));
    p["site"] = to_std(site_or_nl(site));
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
        if (!rel.isEmpty() && rel != u"." && !rel.startsWith(QStringLiteral("..")) && !QDir::isAbsolutePath(rel))
            return rel;
    }
    return QFileInfo(folder).fileName();
}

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
        own.replace(u'\\', u'/');
        own = own.trimmed();
        if ((!abs.isEmpty() && abs == folder) || (by_relative && !rel.isEmpty() && own == rel)) out.push_back(i);
    }
    return out;
}

bool is_permanent_mapping(const Record& mapping) {
    const Record* v = find(mapping, "auto_mapped");
    return !v || !is_truthy(*v);
}

bool _ensure_folder_mapping_profile_ref(Record& cfg, const QString& folder_abs, const QString& profile_id) {
    const QString pid = profile_id.trimmed();
    const QString folder = absolute_clean(folder_abs);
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
    Record& m = cfg["folder_category_mappings"][found.front()];
    if (is_permanent_mapping(m)) return false;
    m["profile_ref"] = ref;
    if (trimmed_text_at(m, "folder_abs").isEmpty()) m["folder_abs"] = to_std(folder);
    return true;
}

StartProfile start_profile(const Record& cfg, const QString& mode, bool single_mode, const QString& start_folder,
                           const QString& current_id) {
    const std::vector<Record> profiles = _profiles_from_cfg(cfg);
    const QString current = stored_profile(profiles, current_id) ? current_id.trimmed() : QString();
    if (single_mode) return {};
    auto first_id = [&]() -> QString {
        for (const Record& p : profiles) {
            const QString id = logic::record_id(p);
            if (!id.isEmpty()) return id;
        }
        return {};
    };
    if (mode != u"listings") return {current.isEmpty() ? first_id() : current, false};
    if (!current.isEmpty()) return {current, false};

    if (!start_folder.trimmed().isEmpty() && QFileInfo(start_folder.trimmed()).isDir()) {
        const auto found = matching_folder_mappings(cfg, start_folder, true);
        const Record* list = find(cfg, "folder_category_mappings");
        const Record* chosen = nullptr;
        for (size_t i : found)
            if (is_permanent_mapping((*list)[i])) {
                chosen = &(*list)[i];
                break;
            }
        if (!chosen && !found.empty()) chosen = &(*list)[found.front()];
        if (chosen) {
            const QString ref = text_at(*chosen, "profile_ref");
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
    return {QString(), true};
}

}  // namespace qv::manager
