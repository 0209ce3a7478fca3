/*
 * Carries what a profile prescribes into draft rows: category, store category, listing settings
 * and specifics, plus the texts and choices shown around them. For a change of site,
 * `kept_for_site` must record a row before `remap_single_items_for_site` overwrites it;
 * `back_to_site` later runs the same remap and lays the recorded values over the result. Rows are
 * loose records in which an empty text means "none", and most functions change the row they are
 * given. The remaining helpers shape labels, category picks and the quick-choice dialog without
 * keeping state.
 */
#include "manager/profile_controls.h"

#include <QHash>
#include <QSet>
#include <algorithm>

#include "manager/profile_engine.h"
#include "manager/row_category.h"
#include "manager/sites.h"
#include "profiles/profiles.h"

namespace qv::manager {

namespace {

// Longest runs of names written out, for the specifics summary and the missing-category notice;
// longer lists end in dots.
constexpr int kSummaryNames = 10;
constexpr int kNoticeNames = 3;

bool less_ci(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; }

}  // namespace

// ---- profile labels ------------------------------------------------------------------

Record profile_label_map(const std::vector<Record>& profiles, bool single_mode, const QString& no_profile_label) {
    // Numbers are given in the order of the stored profiles, before sorting, and case is ignored:
    // "Books" followed by "books" becomes "Books" and "books [2]".
    std::vector<std::pair<QString, QString>> labels;  // (label, id)
    QHash<QString, int> seen;                          // lower-case name -> times met
    for (const Record& p : profiles) {
        const QString id = logic::record_id(p);
        // A profile without an id could not be looked up again from its label, so it is not
        // offered.
        if (id.isEmpty()) continue;
        QString name = trimmed_text_at(p, "name");
        if (name.isEmpty()) name = id;
        const int n = ++seen[name.toLower()];
        labels.emplace_back(n == 1 ? name : QStringLiteral("%1 [%2]").arg(name, QString::number(n)), id);
    }
    std::stable_sort(labels.begin(), labels.end(), [](const auto& a, const auto& b) { return less_ci(a.first, b.first); });
    Record out = Record::object();
    // Put in before the profiles: if a profile bears the same label, this entry stays and still
    // means no profile.
    if (single_mode) out[to_std(no_profile_label)] = "";
    for (const auto& [label, id] : labels)
        if (!out.contains(to_std(label))) out[to_std(label)] = to_std(id);
    return out;
}

// ---- the target site ---------------------------------------------------------------------

QString missing_category_display(const QString& site) { return QStringLiteral("MISSING category for ") + site; }

namespace {

// What a row with this profile shows on `site`: its category, or none (the
// profile names none for the site), and its store category.
struct ProfileSiteValues {
    QString category_id;     // "" when the profile has no category for the site
    QString category_display;
    StoreCategory store;
};

// Tries the category stored for the site, then the profile's main one, then the plain
// `category_id`. With none of them the whole result stays empty, the store category included, and
// callers read an empty id as "nothing for this site".
ProfileSiteValues profile_site_values(const Record& profile, const Record& cfg, const QString& site) {
    ProfileSiteValues out;
    QString cid = _get_category_for_site(profile, site);
    // `ebay_category_id` belongs to the site the profile was last set up for, so it counts only
    // when that is the site asked for.
    if (cid.isEmpty() && site_key_or_nl(text_at(profile, "site")) == site_key(site))
        cid = trimmed_text_at(profile, "ebay_category_id");
    if (cid.isEmpty()) cid = trimmed_text_at(profile, "category_id");
    if (cid.isEmpty()) return out;
    const Record entry = category_ids_entry(profile, site);
    // The text falls from path to name, from the site's entry to the main fields, and last to the
    // id: category 123 without a text reads "123 - 123".
    QString disp = trimmed_text_at(entry, "path");
    if (disp.isEmpty()) disp = trimmed_text_at(entry, "name");
    if (disp.isEmpty()) disp = trimmed_text_at(profile, "ebay_category_path");
    if (disp.isEmpty()) disp = trimmed_text_at(profile, "ebay_category_name");
    if (disp.isEmpty()) disp = cid;
    out.category_id = cid;
    out.category_display = cid + QStringLiteral(" - ") + disp;
    // An empty record is passed as the item, so nothing held by a row can influence the store
    // category.
    out.store = _resolve_store_category_for_item(Record::object(), cfg, profile, site, true);
    return out;
}

// Category and store category are separate groups, so a seller's own choice in one can come back
// while the other follows the profile.
const char* const kCategoryFields[] = {"category_id", "category_display", "category_site"};
const char* const kStoreFields[] = {"store_category_id", "store_category_name"};

// A key the row lacks is left out of the copy instead of being stored empty; `put_fields` relies
// on this difference.
template <size_t N>
Record fields_of(const Record& item, const char* const (&keys)[N]) {
    Record out = Record::object();
    for (const char* k : keys)
        if (const Record* v = find(item, k)) out[k] = *v;
    return out;
}

// The reverse of `fields_of`: a key missing from the values is erased from the row, so the group
// returns exactly as it was, without leftovers from the remap.
template <size_t N>
void put_fields(Record& item, const Record& values, const char* const (&keys)[N]) {
    for (const char* k : keys) {
        if (const Record* v = find(values, k)) item[k] = *v;
        else item.erase(k);
    }
}

// Id and text are joined into one string for comparison, so a category that was merely renamed in
// the profile counts as a different one.
QString category_given(const ProfileSiteValues& v) { return v.category_id + u'\n' + v.category_display; }
QString store_given(const ProfileSiteValues& v) { return v.store.id + u'\n' + v.store.name; }

}  // namespace

// Rows are changed in place through their pointers, even though the list itself is const. A row
// with a profile takes that profile's values for the new site, whatever it held before; a row
// without one loses its category, since ids differ between sites.
SiteRemap remap_single_items_for_site(const DraftItems& items, const Record& cfg, const QString& site) {
    SiteRemap out;
    QSet<QString> noted;
    // A key that is absent is written even when the value is empty, so rows end up with all fields
    // present. `changed` is raised only by a real write.
    auto set = [&](Record& item, const char* key, const QString& value) {
        if (text_at(item, key) == value && item.contains(key)) return;
        item[key] = to_std(value);
        out.changed = true;
    };
    // With the flag true, a row that had no category is not marked missing. With it false the mark
    // is set in any case, because the profile was expected to supply a category.
    auto lose_category = [&](Record& item, bool had_category_only) {
        if (!had_category_only || !trimmed_text_at(item, "category_id").isEmpty()) {
            set(item, "category_id", QString());
            set(item, "category_display", missing_category_display(site));
            set(item, "category_site", QString());
        }
        set(item, "store_category_id", QString());
        set(item, "store_category_name", QString());
    };
    for (const DraftItem& ptr : items) {
        if (!ptr || !ptr->is_object()) continue;
        Record& item = *ptr;
        const QString pid = trimmed_text_at(item, "profile_id");
        if (pid.isEmpty()) {
            // Only a category the row had is marked missing; the store category goes in any case.
            lose_category(item, true);
            continue;
        }
        const Record profile = _get_profile_by_id(cfg, pid);
        // The profile is no longer stored, so there is nothing to take values from and the row
        // stays as it is.
        if (profile.empty()) continue;
        const ProfileSiteValues given = profile_site_values(profile, cfg, site);
        if (given.category_id.isEmpty()) {
            QString name = trimmed_text_at(profile, "name");
            if (name.isEmpty()) name = pid;
            // Names are compared without case, so ten rows sharing one profile add a single name
            // to the notice.
            if (!noted.contains(name.toLower())) {
                noted.insert(name.toLower());
                out.missing << name;
            }
            lose_category(item, false);
            continue;
        }
        set(item, "category_id", given.category_id);
        set(item, "category_display", given.category_display);
        set(item, "category_site", site);
        set(item, "store_category_id", given.store.id);
        set(item, "store_category_name", given.store.name);
        if (!out.prefetch.contains(given.category_id)) out.prefetch << given.category_id;
    }
    return out;
}

// Has to run while the row still holds its values for `site`. The result is an object with the
// profile id and two groups, each recording its values and whether the seller or the profile set
// them.
Record kept_for_site(const Record& item, const Record& cfg, const QString& site) {
    const QString pid = trimmed_text_at(item, "profile_id");
    const Record profile = pid.isEmpty() ? Record::object() : _get_profile_by_id(cfg, pid);
    // A row whose profile is no longer stored keeps its values where it goes (remap leaves it alone).
    if (!pid.isEmpty() && profile.empty()) return Record::object();
    Record kept = Record::object();
    // Stored even when empty: `back_to_site` needs the key to tell a row without a profile from a
    // record that keeps nothing.
    kept["profile_id"] = to_std(pid);
    // For a value that came from the profile, what the profile gave is noted too, so that a later
    // change of the profile can be noticed.
    const auto group = [&](const char* name, const Record& values, bool seller, const QString& given) {
        Record g = Record::object();
        g["values"] = values;
        g["seller"] = seller;
        if (!seller) g["given"] = to_std(given);
        kept[name] = g;
    };
    const Record category = fields_of(item, kCategoryFields);
    const Record store = fields_of(item, kStoreFields);
    // Without a profile there is no other source, so both groups count as the seller's.
    if (pid.isEmpty()) {
        group("category", category, true, {});
        group("store", store, true, {});
        return kept;
    }
    const ProfileSiteValues given = profile_site_values(profile, cfg, site);
    // The category is judged by id alone, the store category by id or name. A row with category
    // 300 under a profile giving 200 is the seller's; with 200 it is the profile's, even if the
    // wording differs.
    const QString row_category = trimmed_text_at(item, "category_id");
    group("category", category, row_category != given.category_id, category_given(given));
    const bool own_store = trimmed_text_at(item, "store_category_id") != given.store.id ||
                           trimmed_text_at(item, "store_category_name") != given.store.name;
    group("store", store, own_store, store_given(given));
    return kept;
}

// The remap runs first and supplies a complete set of current values; the kept ones then replace
// it group by group where they still hold. A group that is not taken back therefore shows what the
// profile gives now.
SiteRemap back_to_site(Record& item, const Record& kept, const Record& cfg, const QString& site) {
    const Record before = item;
    // The remap works on a list of draft items, so the row is wrapped as a list of one and the
    // result is assigned back.
    const DraftItem row = make_draft_item(item);
    SiteRemap out = remap_single_items_for_site({row}, cfg, site);
    item = *row;
    const QString pid = trimmed_text_at(item, "profile_id");
    // Values kept under another profile do not apply: if the row changed its profile meanwhile, or
    // nothing was kept, the remapped values stand.
    if (kept.is_object() && kept.contains("profile_id") && text_at(kept, "profile_id") == pid) {
        const Record profile = pid.isEmpty() ? Record::object() : _get_profile_by_id(cfg, pid);
        const ProfileSiteValues given = profile_site_values(profile, cfg, site);
        const auto take = [&](const char* name, const auto& keys, const QString& given_now) {
            const Record g = object_at(kept, name);
            if (!g.contains("values")) return;
            // The seller's value comes back; the profile's only while the
            // profile (as saved now) still gives it, in the form the row had.
            if (!is_truthy(find(g, "seller")) && text_at(g, "given") != given_now) return;
            put_fields(item, object_at(g, "values"), keys);
        };
        take("category", kCategoryFields, category_given(given));
        take("store", kStoreFields, store_given(given));
        // What the seller set may be no missing category the profile noted.
        if (!trimmed_text_at(item, "category_id").isEmpty()) out.missing.clear();
    }
    // Compared with the row as it came in, since the remap's own flag also rises for a value that
    // the kept one has just put back.
    out.changed = item != before;
    // The remap may have listed the profile's category although the seller's was restored, so the
    // list is rebuilt from the final row.
    out.prefetch.clear();
    if (const QString cid = trimmed_text_at(item, "category_id"); !cid.isEmpty()) out.prefetch << cid;
    return out;
}

// Three names are written out in full; with five, the first three are followed by "...".
QString missing_categories_notice(const QString& site, const QStringList& names) {
    if (names.isEmpty()) return {};
    QString list = QStringList(names.mid(0, kNoticeNames)).join(QStringLiteral(", "));
    if (names.size() > kNoticeNames) list += QStringLiteral("...");
    return QStringLiteral("No %1 category in profile(s): %2").arg(site, list);
}

// ---- the category row ------------------------------------------------------------------

QString cached_aspects_summary(const Record& records) {
    if (!records.is_array() || records.empty()) return {};
    QStringList required, all;
    // An entry may be an object with a name or just the name as text. Only objects can mark
    // themselves as required.
    for (const Record& a : records) {
        const QString name = a.is_object() ? trimmed_text_at(a, "name") : to_text(a).trimmed();
        if (name.isEmpty()) continue;
        all << name;
        if (a.is_object() && is_truthy(find(a, "required"))) required << name;
    }
    const bool req = !required.isEmpty();
    // One required name is enough to leave the optional ones out; these are listed only when
    // nothing is required.
    const QStringList& names = req ? required : all;
    if (names.isEmpty()) return {};
    QString text = (req ? QStringLiteral("Required: ") : QStringLiteral("Item specifics: ")) +
                   QStringList(names.mid(0, kSummaryNames)).join(QStringLiteral(", "));
    if (names.size() > kSummaryNames) text += QStringLiteral(" ...");
    return text;
}

// ---- a category chosen for a profile ---------------------------------------------------

QString category_pick_id(const Record& pick) {
    // A pick may carry its id under either key; "id" wins when both are filled.
    QString id = trimmed_text_at(pick, "id");
    if (id.isEmpty()) id = trimmed_text_at(pick, "categoryId");
    return id;
}

// Ends with the id, so the text is empty only for a pick that has no path, name or id.
QString category_pick_text(const Record& pick) {
    QString t = trimmed_text_at(pick, "path");
    if (t.isEmpty()) t = trimmed_text_at(pick, "name");
    if (t.isEmpty()) t = category_pick_id(pick);
    return t;
}

// Works on a copy and stores the choice twice: in the main fields, which describe the latest site,
// and under the site in `category_ids`. Choosing for site A and then for site B leaves the main
// fields with B's values and the map with both.
Record profile_with_category(const Record& profile, const Record& pick, const QString& site) {
    Record p = profile.is_object() ? profile : Record::object();
    const std::string id = to_std(category_pick_id(pick));
    const std::string name = to_std(trimmed_text_at(pick, "name"));
    const std::string path = to_std(trimmed_text_at(pick, "path"));
    p["ebay_category_id"] = id;
    p["ebay_category_name"] = name;
    p["ebay_category_path"] = path;
    p["site"] = to_std(site);
    // A value of another kind under this key is replaced, because the assignment by site below
    // needs an object.
    if (!p.contains("category_ids") || !p["category_ids"].is_object()) p["category_ids"] = Record::object();
    p["category_ids"][to_std(site)] = Record{{"id", id}, {"name", name}, {"path", path}};
    return p;
}

// True while the profile has no real name yet: an empty one, or one beginning with "New profile"
// in any case, such as "new profile 2".
bool offers_profile_name(const Record& profile) {
    const QString name = trimmed_text_at(profile, "name");
    return name.isEmpty() || name.toLower().startsWith(QStringLiteral("new profile"));
}

// ---- Single items rows ---------------------------------------------------------------------

void give_row_profile(Record& item, const Record& profile, const Record& cfg, const SingleRowContext& ctx) {
    const QString pid = logic::record_id(profile);
    item["profile_id"] = to_std(pid);
    item["profile_label"] = to_std(ctx.profile_label ? ctx.profile_label(pid) : pid);
    const QString sid = trimmed_text_at(profile, "listing_settings_profile_id");
    // A profile that names no listing settings leaves those of the row as they were; it does not
    // clear them.
    if (!sid.isEmpty()) {
        item["listing_settings_profile_id"] = to_std(sid);
        item["listing_settings_profile_label"] = to_std(ctx.settings_label ? ctx.settings_label(sid) : sid);
    }
    const QString site = site_or_nl(ctx.category.site);
    const StoreCategory store = _resolve_store_category_for_item(Record::object(), cfg, profile, site, true);
    item["store_category_id"] = to_std(store.id);
    item["store_category_name"] = to_std(store.name);
    // A row that keeps its own values (a CSV row, a listing taken in for
    // revision) keeps them here too, and its category unless the profile has
    // one for the site: no profile application would give them back.
    const bool keep = kept_from_profiles(item);
    // Works on a copy of the context. For a row that keeps its values the draft's category is
    // removed from it, so an id found below does not come from the draft and may replace the row's
    // own.
    CategoryContext cat = ctx.category;
    cat.single_mode = true;
    if (keep) cat.draft_category_id.clear();
    const CategoryParts parts = _item_category_parts(Record::object(), profile, cat);
    // An ordinary row takes the result even when it is empty, which clears its old category. A
    // keeping row is written only when a category was found.
    if (!keep || !parts.id.isEmpty()) {
        item["category_id"] = to_std(parts.id);
        item["category_display"] = to_std(parts.display);
        item["category_site"] = to_std(parts.id.isEmpty() ? QString() : site);
    }
    // Other rows start afresh: specifics and overrides made under the former profile are emptied,
    // not mixed with the new one's.
    if (keep) return;
    item["_specifics_overrides"] = Record::object();
    item["specifics"] = Record::object();
}

void give_row_listing_settings(Record& item, const QString& sid, const Record& profile, const Record& cfg,
                               const SingleRowContext& ctx) {
    // A blank id clears both the settings and their label, and the label lookup is not asked.
    // Without a lookup the id itself serves as the label.
    const QString id = sid.trimmed();
    item["listing_settings_profile_id"] = to_std(id);
    item["listing_settings_profile_label"] =
        to_std(id.isEmpty() ? QString() : (ctx.settings_label ? ctx.settings_label(id) : id));
    // The store category follows the row's profile alone (and the settings that profile links).
    const StoreCategory store =
        _resolve_store_category_for_item(Record::object(), cfg, profile, site_or_nl(ctx.category.site), true);
    item["store_category_id"] = to_std(store.id);
    item["store_category_name"] = to_std(store.name);
}

// Category, store category and listing settings stay in the row. Overrides are cleared together
// with the specifics, so none is left without the values it belonged to.
void clear_row_profile(Record& item, bool clear_specifics) {
    item["profile_id"] = "";
    item["profile_label"] = "";
    if (!clear_specifics) return;
    item["specifics"] = Record::object();
    item["_specifics_overrides"] = Record::object();
}

RowCategoryChange give_row_category(Record& item, const QString& id, const QString& text, const QString& site,
                                    const Record& row_profile) {
    RowCategoryChange out;
    // The category is written first and is not undone below: dropping the profile touches only the
    // profile fields and the specifics.
    out.revalidate_condition = put_row_category(item, id, id + QStringLiteral(" - ") + text, site);
    if (!row_profile.empty()) {
        const QString own = _get_category_for_site(row_profile, site);
        // A profile that names 200 for the site is dropped when 300 is chosen, since row and
        // profile would disagree. It stays when 200 is chosen, or when it names no category for
        // the site.
        if (!own.isEmpty() && own != id) {
            clear_row_profile(item, true);
            out.profile_dropped = true;
        }
    }
    return out;
}

void take_checked_condition(Record& item, const logic::ConditionChoice& choice) {
    if (!choice.id.isEmpty()) {
        item["condition_id"] = to_std(choice.id);
        item["condition_label"] = to_std(choice.label);
        return;
    }
    // No condition was found to fit, so the lock goes together with the value. In the branch above
    // an existing lock is left as it is.
    item["condition_id"] = "";
    item["condition_label"] = "";
    item.erase("_condition_locked");
}

// ---- the quick-choice dialog -----------------------------------------------------------------

std::vector<Choice> filter_choices(const std::vector<Choice>& entries, const QString& filter) {
    // A blank filter returns the full list. Otherwise only the visible text is searched, not the
    // id, and the order is kept.
    const QString f = filter.trimmed();
    if (f.isEmpty()) return entries;
    std::vector<Choice> out;
    for (const Choice& e : entries)
        if (e.second.contains(f, Qt::CaseInsensitive)) out.push_back(e);
    return out;
}

// Both prefixes are two characters long, so ticked and unticked lines begin alike.
QString choice_line(const Choice& entry, const QString& current_id) {
    return (entry.first == current_id ? QStringLiteral("✓ ") : QStringLiteral("  ")) + entry.second;
}

// An explicit selection wins and is returned without looking it up in the entries; next comes the
// current id, then the first entry. A current id that is not in the list leads to the first one
// too. Nothing is returned only when there is neither a selection nor an entry.
std::optional<Choice> edit_choice(const std::vector<Choice>& entries, const std::optional<Choice>& selected,
                                  const QString& current_id) {
    if (selected) return selected;
    if (!current_id.isEmpty())
        for (const Choice& e : entries)
            if (e.first == current_id) return e;
    if (entries.empty()) return std::nullopt;
    return entries.front();
}

QPoint quick_choice_position(const std::optional<QPoint>& anchor, QSize screen, const QRect& parent) {
    // A screen without a usable size would push each position to the corner, so a size of 1400 by
    // 900 is assumed.
    if (screen.width() <= 0 || screen.height() <= 0) screen = QSize(1400, 900);
    const int w = QUICK_CHOICE_WIDTH;
    const int h = QUICK_CHOICE_HEIGHT;
    if (anchor) {
        // Limited from above first, then from below: a screen too small still keeps the top left visible.
        const int x = std::max(8, std::min(anchor->x(), screen.width() - w - 8));
        // More room is left at the bottom (40) than at the sides (8). On a screen 900 high, an
        // anchor near the lower edge gives 860 less the dialog's height.
        const int y = std::max(8, std::min(anchor->y(), screen.height() - h - 40));
        return {x, y};
    }
    // Without an anchor the dialog is centred over its parent. For a parent smaller than the
    // dialog the offset turns negative, and the limit of 8 keeps the top left corner in view.
    const int x = parent.x() + (parent.width() - w) / 2;
    const int y = parent.y() + (parent.height() - h) / 2;
    return {std::max(8, x), std::max(8, y)};
}

}  // namespace qv::manager
