/*
 * Flattens the folder mappings and profiles of the settings into one target list, picks the row to
 * start on and settles the site to show. The index from preselected_target counts into the vector
 * it was given, so that vector must be the one on display, in the same order. Nothing here changes
 * the settings.
 */
#include "profiles/specifics_targets.h"

#include "profiles/profiles.h"

namespace qv::logic {

namespace {

QString folder_form(const QString& s) {
    QString f = s;
    f.replace('\\', '/');
    return f.trimmed().toLower();
}

}  // namespace

std::vector<SpecificsTarget> specifics_targets(const Record& cfg) {
    std::vector<SpecificsTarget> out;
    if (const Record* list = find(cfg, "folder_category_mappings"); list && list->is_array()) {
        for (const auto& m : *list) {
            if (!m.is_object()) continue;
            const QString folder = first_text(m, {"folder"});
            out.push_back({folder, folder, first_text(m, {"ebay_category_id"}), first_text(m, {"site"}).toUpper()});
        }
    }
    for (const auto& p : read_profile_records(cfg)) {
        const QString id = record_id(p);
        // Without an id the target key would be a bare "PROFILE:" that points to no profile.
        if (id.isEmpty()) continue;
        out.push_back({"PROFILE:" + id, "Profile: " + record_display_name(p), first_text(p, {"ebay_category_id"}),
                       first_text(p, {"site"}).toUpper()});
    }
    return out;
}

int preselected_target(const std::vector<SpecificsTarget>& targets, const std::optional<QString>& folder,
                       const std::optional<QString>& category_id) {
    if (targets.empty()) return -1;
    // An empty folder would end every target's folder: it asks for nothing.
    if (folder && !folder_form(*folder).isEmpty()) {
        const QString want = folder_form(*folder);
        for (size_t i = 0; i < targets.size(); ++i) {
            // A suffix test on the normalised forms, so "Shoes\Men" finds "D:/Stock/shoes/men".
            // The first hit wins, and with no hit the category id gets its turn.
            if (folder_form(targets[i].folder).endsWith(want)) return int(i);
        }
    }
    if (category_id) {
        const QString want = category_id->trimmed();
        for (size_t i = 0; i < targets.size(); ++i) {
            if (targets[i].category_id == want) return int(i);
        }
    }
    // Profiles follow the mappings in the list, so this is a profile whenever one was added.
    return int(targets.size()) - 1;
}

QString specifics_active_site(const std::optional<QString>& active_site, const SpecificsTarget* target,
                              const Record& cfg) {
    QString site = active_site ? active_site->trimmed().toUpper() : QString();
    if (site.isEmpty() && target) site = target->site;
    if (site.isEmpty()) site = first_text(cfg, {"site"}).toUpper();
    return site.isEmpty() ? QStringLiteral("NL") : site;
}

}  // namespace qv::logic
