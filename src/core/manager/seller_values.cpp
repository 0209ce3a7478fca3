#include "manager/seller_values.h"

#include <exception>
#include <optional>

#include "manager/aspect_schema.h"
#include "manager/profile_engine.h"
#include "profiles/condition_options.h"
#include "titlecodes/local_names.h"

namespace qv::manager {

void take_title(Record& item, const QString& title) {
    item["clean_title"] = to_std(title);
    item["_title_locked"] = true;
}

void take_condition(Record& item, const QString& label, const QString& id) {
    item["condition_label"] = to_std(label);
    item["condition_id"] = to_std(id);
    item["_condition_locked"] = true;
}

void take_specific(Record& item, const QString& key, const QString& value) {
    // The override keeps an emptied value too: it removes the specific each
    // time the profile is applied again.
    object_slot(item, "_specifics_overrides")[to_std(key)] = to_std(value);
    Record& specifics = object_slot(item, "specifics");
    if (value.isEmpty()) specifics.erase(to_std(key));
    else specifics[to_std(key)] = to_std(value);
}

namespace {

bool has_override_for(const Record& overrides, const QString& key) {
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        if (specifics_key(qs(it.key()).trimmed()).compare(key, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The value a specifics map holds for an aspect (any spelling of its key).
std::optional<QString> specific_in(const Record& specifics, const QString& key) {
    if (!specifics.is_object()) return std::nullopt;
    for (auto it = specifics.begin(); it != specifics.end(); ++it)
        if (specifics_key(qs(it.key()).trimmed()).compare(key, Qt::CaseInsensitive) == 0) return to_text(it.value());
    return std::nullopt;
}

// Whether the condition is the one the profile names, by its id or, without
// one, by its label: the options that would tell for sure are not asked here.
bool profile_names_condition(const Record& profile, const QString& id, const QString& label) {
    const QString own = logic::condition_digits(id);
    if (!own.isEmpty()) {
        for (const char* key : {"condition_code", "condition_id"})
            if (logic::condition_digits(text_at(profile, key)) == own) return true;
        return false;
    }
    const QString named = logic::_normalize_condition_label_for_match(text_at(profile, "condition_label"));
    return !named.isEmpty() && named == logic::_normalize_condition_label_for_match(label);
}

}  // namespace

void keep_saved_values(Record& item, const Record* profile, const ApplyContext& ctx) {
    if (!item.is_object() || kept_from_profiles(item)) return;
    const bool has_profile = profile && profile->is_object() && !profile->empty();
    // What the profile would give the row now, from the row's own stem and
    // overrides; nothing when there is no profile to ask.
    std::optional<Record> derived;
    if (has_profile) {
        ApplyContext plain = ctx;
        plain.single_mode = false;  // the row's category aspects are not asked
        plain.translation_aspects = {};
        plain.row_aspects = {};
        plain.condition_options = {};
        Record copy = item;
        try {
            apply_profile_rule(copy, *profile, plain);
            derived = std::move(copy);
        } catch (const std::exception&) {
            // A profile that cannot be applied gives nothing: the row's values are the seller's.
        }
    }

    const QString title = logic::_norm_ws(text_at(item, "clean_title"));
    if (!title.isEmpty() && !is_truthy(find(item, "_title_locked")) &&
        !(derived && logic::_norm_ws(text_at(*derived, "clean_title")) == title))
        item["_title_locked"] = true;

    const QString id = trimmed_text_at(item, "condition_id");
    const QString label = trimmed_text_at(item, "condition_label");
    if ((!id.isEmpty() || !label.isEmpty()) && !is_truthy(find(item, "_condition_locked")) &&
        !(derived && profile_names_condition(*profile, id, label)))
        item["_condition_locked"] = true;

    const Record* specifics = find(item, "specifics");
    if (!non_empty_object(specifics)) return;
    const Record given = derived ? object_at(*derived, "specifics") : Record::object();
    Record kept = object_at(item, "_specifics_overrides");
    bool added = false;
    for (auto it = specifics->begin(); it != specifics->end(); ++it) {
        const QString key = specifics_key(qs(it.key()).trimmed());
        if (key.size() <= 2 || is_blank(it.value()) || it.value().is_object() || it.value().is_array()) continue;
        if (has_override_for(kept, key)) continue;
        const std::optional<QString> profiles = specific_in(given, key);
        if (profiles && specific_match_key(*profiles) == specific_match_key(to_text(it.value()))) continue;
        kept[it.key()] = it.value();
        added = true;
    }
    if (added) item["_specifics_overrides"] = std::move(kept);
}

}  // namespace qv::manager
