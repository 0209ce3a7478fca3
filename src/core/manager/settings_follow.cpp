/*
 * Compares two states of the settings and carries the differences into rows. settings_change turns
 * the pair into flags and sets of ids; the row functions rewrite a row's links, labels, category
 * and store category in place. Following a save, they tell the seller's choice by comparison: a
 * value equal to what the old state gave is replaced, a different one stays. The store category
 * comes last, because it is resolved through the row's listing-settings link.
 */
#include "manager/settings_follow.h"

#include <QHash>

#include "manager/profile_engine.h"
#include "manager/sites.h"
#include "profiles/profiles.h"

namespace qv::manager {

namespace {

// The batch settings that a row's listing settings fall back on where its
// listing-settings profile leaves a field empty.
const char* const kTopLevelListingSettings[] = {
    "listing_type", "auction_duration", "description_html", "payment_profile", "shipping_profile",
    "return_profile", "location",       "postal_code",      "vat_percent",     "store_category_id",
};

// A missing key reads as null, so adding a key with the value null is no change.
const Record& value_or_null(const Record& cfg, const char* key) {
    static const Record none;
    const Record* v = find(cfg, key);
    return v ? *v : none;
}

bool differs(const Record& a, const Record& b, const char* key) { return value_or_null(a, key) != value_or_null(b, key); }

// Records by id, as the profiles window reads them (list or map form).
QHash<QString, Record> by_id(const Record& cfg, const char* key) {
    // Records without an id are left out, and of several with one id the first counts.
    QHash<QString, Record> out;
    for (const Record& r : logic::read_record_container(cfg, key)) {
        const QString id = logic::record_id(r);
        if (!id.isEmpty() && !out.contains(id)) out.insert(id, r);
    }
    return out;
}

// With A and B before, and an edited B and a new C after, the first loop reports A and B and the
// second C. Reordering records with distinct ids reports nothing.
QSet<QString> changed_ids(const Record& before, const Record& after, const char* key) {
    QSet<QString> out;
    if (value_or_null(before, key) == value_or_null(after, key)) return out;
    const QHash<QString, Record> a = by_id(before, key);
    const QHash<QString, Record> b = by_id(after, key);
    for (auto it = a.cbegin(); it != a.cend(); ++it)
        if (!b.contains(it.key()) || b.value(it.key()) != it.value()) out.insert(it.key());
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        if (!a.contains(it.key())) out.insert(it.key());
    return out;
}

}  // namespace

const QStringList& rule_input_keys() {
    static const QStringList keys{
        QStringLiteral("title_coding_enabled"), QStringLiteral("code_mappings"),
        QStringLiteral("global_value_codes"),   QStringLiteral("item_specific_rules"),
        QStringLiteral("category_rules"),       QStringLiteral("map_value_codes"),
        QStringLiteral("map_value_codes_by_aspect"), QStringLiteral("folder_category_mappings"),
        QStringLiteral("category_head_folder"), QStringLiteral("filename_translations"),
    };
    return keys;
}

bool SettingsChange::anything() const {
    return site || title_coding || filename_translations || show_ml_specs || rule_inputs || !profiles.isEmpty() ||
           !listing_settings.isEmpty() || top_level_listing_settings || store_categories || server;
}

SettingsChange settings_change(const Record& before, const Record& after) {
    SettingsChange c;
    c.site = _read_site_from_config(before) != _read_site_from_config(after);
    c.title_coding = differs(before, after, "title_coding_enabled");
    c.filename_translations = differs(before, after, "filename_translations");
    c.show_ml_specs = differs(before, after, "varistack_show_item_specifics");
    // The title-code switch and the filename translations are rule inputs too, so a change to
    // either sets its own flag and rule_inputs.
    for (const QString& key : rule_input_keys())
        c.rule_inputs = c.rule_inputs || differs(before, after, key.toUtf8().constData());
    c.profiles = changed_ids(before, after, "profiles");
    c.listing_settings = changed_ids(before, after, "listing_settings_profiles");
    for (const char* key : kTopLevelListingSettings)
        c.top_level_listing_settings = c.top_level_listing_settings || differs(before, after, key);
    c.store_categories =
        differs(before, after, "store_policy_objects") || differs(before, after, "store_category_objects");
    c.server = differs(before, after, "server") || differs(before, after, "server_base_url") ||
               differs(before, after, "_active_username");
    return c;
}

namespace {

// What choosing `profile` gives a row as its category, on the row's site.
CategoryParts chosen_category(const Record& item, const Record& profile, const SingleRowContext& ctx) {
    // The lookup is given an empty row, so the category the row already holds cannot come back as
    // the profile's answer. For a row kept from profiles the draft category is withheld as well.
    CategoryContext cat = ctx.category;
    cat.single_mode = true;
    if (kept_from_profiles(item)) cat.draft_category_id.clear();
    return _item_category_parts(Record::object(), profile, cat);
}

// Only the row's listing-settings link is passed on. Its own store category is withheld, so the
// result shows what the settings and the profile give and can be compared with what the row holds.
StoreCategory resolved_store(const Record& item, const Record& cfg, const Record& profile, const SingleRowContext& ctx) {
    Record own_links = Record::object();
    if (const Record* sid = find(item, "listing_settings_profile_id")) own_links["listing_settings_profile_id"] = *sid;
    return _resolve_store_category_for_item(own_links, cfg, profile, site_or_nl(ctx.category.site), true);
}

void follow_store_category(Record& item, const Record& profile_before, const Record& profile_after,
                           const Record& before, const Record& after, const SingleRowContext& ctx,
                           const Record& item_before) {
    // Resolved from the row as it was before its link moved. With the new link the result could
    // differ, and a row still on the old default would look like the seller's choice.
    const StoreCategory was = resolved_store(item_before, before, profile_before, ctx);
    const StoreCategory own{trimmed_text_at(item, "store_category_id"), trimmed_text_at(item, "store_category_name")};
    // A store category the seller picked for the row stays.
    if (!(own == was) && !(own.id.isEmpty() && own.name.isEmpty())) return;
    const StoreCategory now = resolved_store(item, after, profile_after, ctx);
    item["store_category_id"] = to_std(now.id);
    item["store_category_name"] = to_std(now.name);
}

}  // namespace

void follow_row_profile(Record& item, const Record& old_profile, const Record& new_profile, const Record& before,
                        const Record& after, const SingleRowContext& ctx) {
    if (!item.is_object()) return;
    const Record item_before = item;
    const QString pid = trimmed_text_at(item, "profile_id");
    item["profile_label"] = to_std(ctx.profile_label ? ctx.profile_label(pid) : pid);

    const QString old_link = trimmed_text_at(old_profile, "listing_settings_profile_id");
    const QString new_link = trimmed_text_at(new_profile, "listing_settings_profile_id");
    const QString own_link = trimmed_text_at(item, "listing_settings_profile_id");
    // With old link A and new link B, a row on A or with no link moves to B, and a row on C stays.
    // An empty new link leaves the row's link alone.
    if (!new_link.isEmpty() && (own_link.isEmpty() || own_link == old_link)) item["listing_settings_profile_id"] = to_std(new_link);
    const QString sid = trimmed_text_at(item, "listing_settings_profile_id");
    if (!sid.isEmpty())
        item["listing_settings_profile_label"] = to_std(ctx.settings_label ? ctx.settings_label(sid) : sid);

    // Only a category the save changed reaches the row: a save of another
    // field of the profile leaves the category the row shows (and posts).
    const CategoryParts was = chosen_category(item, old_profile, ctx);
    const CategoryParts now = chosen_category(item, new_profile, ctx);
    const QString own = trimmed_text_at(item, "category_id");
    // The profile's answer must have changed, and the row must hold none or the old answer. If the
    // profile goes from 100 to 200, a row on 100 or blank takes 200, while one on 300 stays.
    if (!(now == was) && (own.isEmpty() || own == was.id)) {
        // An empty result clears the category and its site on an ordinary row, but a row kept from
        // profiles holds on to what it has.
        if (!kept_from_profiles(item) || !now.id.isEmpty()) {
            item["category_id"] = to_std(now.id);
            item["category_display"] = to_std(now.display);
            item["category_site"] = to_std(now.id.isEmpty() ? QString() : site_or_nl(ctx.category.site));
        }
    }
    follow_store_category(item, old_profile, new_profile, before, after, ctx, item_before);
}

// The row's link stays, so both store category lookups use the same one, and a difference can only
// come from the settings or the profile records.
void follow_row_listing_settings(Record& item, const Record& profile_before, const Record& profile_after,
                                 const Record& before, const Record& after, const SingleRowContext& ctx) {
    if (!item.is_object()) return;
    const Record item_before = item;
    const QString sid = trimmed_text_at(item, "listing_settings_profile_id");
    if (!sid.isEmpty())
        item["listing_settings_profile_label"] = to_std(ctx.settings_label ? ctx.settings_label(sid) : sid);
    follow_store_category(item, profile_before, profile_after, before, after, ctx, item_before);
}

// There is no old state here to tell a profile's value from the seller's, so the link and store
// category are filled only where empty, while a category the profile has for the site replaces the
// row's.
void row_profile_again(Record& item, const Record& profile, const Record& cfg, const SingleRowContext& ctx) {
    if (!item.is_object()) return;
    const QString pid = trimmed_text_at(item, "profile_id");
    item["profile_label"] = to_std(ctx.profile_label ? ctx.profile_label(pid) : pid);
    const QString link = trimmed_text_at(profile, "listing_settings_profile_id");
    if (trimmed_text_at(item, "listing_settings_profile_id").isEmpty() && !link.isEmpty())
        item["listing_settings_profile_id"] = to_std(link);
    if (const QString sid = trimmed_text_at(item, "listing_settings_profile_id"); !sid.isEmpty())
        item["listing_settings_profile_label"] = to_std(ctx.settings_label ? ctx.settings_label(sid) : sid);
    const QString site = site_or_nl(ctx.category.site);
    // This lookup only decides whether the profile has a category for the site; the one written
    // comes from chosen_category, as when a save is followed.
    if (const QString own = _get_category_for_site(profile, site); !own.isEmpty()) {
        const CategoryParts now = chosen_category(item, profile, ctx);
        item["category_id"] = to_std(now.id);
        item["category_display"] = to_std(now.display);
        item["category_site"] = to_std(site);
    }
    if (trimmed_text_at(item, "store_category_id").isEmpty() && trimmed_text_at(item, "store_category_name").isEmpty()) {
        const StoreCategory now = resolved_store(item, cfg, profile, ctx);
        item["store_category_id"] = to_std(now.id);
        item["store_category_name"] = to_std(now.name);
    }
}

}  // namespace qv::manager
