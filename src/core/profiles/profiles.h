#pragma once
// Profiles and listing-settings profiles as the "Profiles / Folder Settings"
// window keeps them in the settings file: reading either container form,
// fresh ids and unique names, the new records, the migration of the older
// top-level listing settings, the Listing Profiles list and its Details, the
// profile editor's choices and the writes of both editors.
//
// Everything here works on a settings object the caller read; the windows do
// the reading and writing through the profiles window's settings pair.

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "base/record.h"
#include "profiles/condition_options.h"
#include "server/server_client.h"

namespace qv::logic {

// ---- containers ---------------------------------------------------------------
// The records under `key`, stored as a list or as a map from id to record. A
// map yields its records in order, each a copy with `id` set from the key
// when it has none. Entries that are not objects are skipped.
std::vector<Record> read_record_container(const Record& cfg, const char* key);
inline std::vector<Record> read_profile_records(const Record& cfg) {
    return read_record_container(cfg, "profiles");
}
inline std::vector<Record> read_listing_settings_records(const Record& cfg) {
    return read_record_container(cfg, "listing_settings_profiles");
}
// Records as the list every write stores.
Record records_to_list(const std::vector<Record>& records);

// The record of `id` under `key`, read as read_record_container reads it
// (copying only that one); an empty object for an empty or unknown id.
Record read_record_by_id(const Record& cfg, const char* key, const QString& id);

// The trimmed id of a record ("" when it has none).
QString record_id(const Record& r);
// The first record whose trimmed id equals the trimmed `id`.
std::optional<Record> find_record_by_id(const std::vector<Record>& records, const QString& id);

// ---- ids and names ------------------------------------------------------------
// The first ten hex digits of a random UUID, drawn again while a record of
// the list has it. `draw` replaces the random source (tests).
QString new_record_id(const std::vector<Record>& existing, const std::function<QString()>& draw = {});
// `base`, or "base n" with the smallest n = 2, 3, ... that no record's name
// (trimmed, lower-cased) takes.
QString unique_record_name(const QString& base, const std::vector<Record>& existing);

// ---- new records --------------------------------------------------------------
inline constexpr const char* NEW_LISTING_SETTINGS_NAME = "New listing settings";
inline constexpr const char* DEFAULT_LISTING_SETTINGS_NAME = "Default listing settings";
inline constexpr const char* NEW_PROFILE_NAME = "New profile";

// A listing-settings record with a fresh id and the unique form of `base`; not stored.
Record default_listing_settings_profile(const std::vector<Record>& existing,
                                        const QString& base = NEW_LISTING_SETTINGS_NAME);
// A profile as "+ New profile" makes it, linked to `listing_settings_id`.
Record new_profile_record(const std::vector<Record>& profiles, const QString& listing_settings_id);

// ---- migration ----------------------------------------------------------------
// The id of the first listing-settings profile. When there is none, one is
// made from the older top-level keys, stored as the only record, and every
// profile without a link is linked to it; `changed` then says cfg must be saved.
// The listings manager's form of the record (`bare`) has no `site` and no
// `duration`, so both fall back to the top-level batch settings.
QString ensure_legacy_listing_settings_profile(Record& cfg, bool* changed, bool bare = false);

// ---- labels -------------------------------------------------------------------
// "" for an empty id; the record's trimmed name, else the id.
QString listing_settings_label(const std::vector<Record>& records, const QString& sid);
// The name shown for a record in messages and rows: trimmed name, else id.
QString record_display_name(const Record& r);

// ---- the Listing Profiles list -------------------------------------------------
enum class ListingTypeFilter { All, FixedPrice, Auction };
ListingTypeFilter listing_type_filter_from_text(const QString& text);  // "All", "Fixed price", "Auction"

// Filtered by name (search text) and type, the default record first, then by name.
std::vector<Record> listing_settings_rows(const std::vector<Record>& records, const QString& search,
                                         ListingTypeFilter filter, const QString& default_id);
// First column: "* name" for the default record, "  name" otherwise.
QString listing_settings_row_name(const Record& r, bool is_default);
// Second column: "SITE . Fixed . GTC", "NL . Auction . 10d".
QString listing_settings_row_summary(const Record& r);

// Details values for the labels Name, Site, Type, Duration, Payment, Shipping,
// Return, Store cat, Location, Postal, VAT; all "-" without a record.
using ListingSettingsDetails = std::array<QString, 11>;
ListingSettingsDetails listing_settings_details(const Record* r);
// VAT as the Details panel shows it: shortest form and "%", "-" for zero or no number.
QString vat_details_text(const Record& value);

// The profiles linked to a listing-settings profile.
std::vector<Record> listing_settings_users(const std::vector<Record>& profiles, const QString& sid);
// The question asked before deleting a listing-settings profile that profiles use.
QString listing_settings_in_use_message(const QString& name, const std::vector<Record>& users);
// Removes the record, unlinks its users and clears the default when it was the default.
void delete_listing_settings_profile(Record& cfg, const QString& sid);

// ---- the Profiles tree --------------------------------------------------------
struct ProfileRow {
    QString id;
    QString name;  // trimmed name, else the id
};
// One row per profile with a non-empty id, in stored order; a second profile
// with an id already shown is skipped so the rest still appear.
std::vector<ProfileRow> profile_tree_rows(const std::vector<Record>& profiles);
// "Delete {n} profile(s)?\n  - name\n  - name".
QString delete_profiles_message(const std::vector<Record>& selected);
// Removes every profile whose id is among `ids`; profiles stored as a list.
void delete_profiles(Record& cfg, const QStringList& ids);

// ---- the profile editor -----------------------------------------------------------
// The category rows' sites: active site, profile site, then the sorted keys
// of category_ids, upper-cased, without repeats or blanks.
QStringList profile_editor_sites(const QString& active_site, const QString& profile_site, const Record& profile);
// The {id, name, path} entry a row shows (with the UK/GB alias); for the
// profile's own site the older single-category fields fill what is empty.
Record profile_category_entry(const Record& profile, const QString& site, const QString& profile_site);
// The text a category row shows: name, else id, else "-".
QString category_entry_text(const Record& entry);
// The id the condition request uses: the active site's entry, else (on the
// profile's own site) ebay_category_id.
QString active_category_id(const Record& profile, const QString& active_site, const QString& profile_site);

// The profile keys one category pick sets: category_ids[site] and, for the
// active site, the three older fields and `site`. Applied to `profile`.
Record apply_category_pick(Record& profile, const QString& row_site, const QString& active_site,
                           const Record& pick);

struct ChoiceItem {
    QString text;
    QString data;  // the id the item stands for
};
struct Choice {
    std::vector<ChoiceItem> items;
    int current = 0;
    QString current_data() const { return current >= 0 && current < int(items.size()) ? items[current].data : QString(); }
};

// The condition choice: a blank item, the option labels, then the stored
// label (or, with nothing fetched, the stored code). `current_text` is what
// the field shows now (the stored label when the dialog opens).
Choice condition_choice(const std::vector<ConditionOption>& options, const QString& stored_label,
                        const QString& stored_code, const QString& current_text);

struct NamedOption {
    QString id;
    QString name;
};
// Store category options from store_policy_objects, else store_category_objects.
std::vector<NamedOption> store_category_options(const Record& cfg);
// Blank, the names sorted ignoring case; starting at the stored id's option,
// else the stored name, else the stored id (kept as its own item).
Choice store_category_choice(const std::vector<NamedOption>& options, const QString& stored_id,
                             const QString& stored_name);

// Blank, then the listing-settings labels sorted ignoring case; starting at
// the profile's link (the bare id, standing for nothing, when no record has it).
Choice listing_settings_choice(const std::vector<Record>& records, const QString& linked_id);

// Sets the given keys on the stored profile with the profile's id and keeps
// every other key; `category_ids` is merged site by site. With no stored
// profile of that id, `whole` is appended. False when there is no id.
bool update_profile_in_cfg(Record& cfg, const QString& id, const Record& keys, const Record& whole);

// "Save as new profile": the profile as stored now (else the working copy)
// with `keys` laid over it, a fresh id and the name "<name> (copy)", appended.
// Returns the new profile.
Record save_profile_as_new(Record& cfg, const Record& working, const Record& keys);

}  // namespace qv::logic
