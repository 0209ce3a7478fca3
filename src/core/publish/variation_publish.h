#pragma once
// Publishing the bucket as one multi-variation listing, without windows: the
// header checks, the variation entries handed to the variation row builder
// (classic/variation_row.h), their checks, the settings the row is built
// with, and the outcome texts.

#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

#include "base/record.h"
#include "classic/variation_row.h"

namespace qv::publish {

// ---- texts --------------------------------------------------------------------------
inline constexpr const char* NO_ITEMS_IN_MULTILISTING = "No items in MultiListing.";
inline constexpr const char* SELECT_CATEGORY_FIRST = "Select a category first.";
inline constexpr const char* ENTER_DRAFT_TITLE_FIRST = "Enter a draft title first.";
inline constexpr const char* ATTR1_NAME_EMPTY = "Variation attribute 1 name is empty.";
inline constexpr const char* BUILDING_DRAFT = "Building draft...";
inline constexpr const char* DRAFT_UPLOADED = "Draft uploaded to Web Editor.";
inline constexpr const char* IMAGE_LIMIT_TITLE = "Image upload limit reached";

// At most this many variations per listing; message lists name at most 15.
inline constexpr int MAX_VARIATIONS = 250;
inline constexpr int MAX_LISTED_NAMES = 15;

// ---- the draft header ------------------------------------------------------------------
// What the window's multi-variation header holds when "Create draft" is pressed.
struct VariationHeader {
    QString draft_title;
    QString draft_category_id;
    QString attr1_name;
    bool use_attr2 = false;
    QString attr2_name;
    bool main_parent_only = false;  // the main item carries the parent's pictures only
    QString main_key;
};

// Attribute 2 counts only while its switch is on and its name is not blank.
bool attr2_in_use(const VariationHeader& h);

// The first check that stops publishing ("" when none): empty bucket, no
// category, no title, no attribute 1 name.
QString header_warning(const Record& items, const VariationHeader& h);

// ---- entries ---------------------------------------------------------------------------
// A price as the variation reads it: none, blank or unreadable give 0.0;
// "€ 12,50" gives 12.5 (the program's one price reading).
double entry_price(const Record& value);

// One entry per draft item: key, title, qty, price, a1, a2, images (every
// picture the item shows, manager::item_pictures) and, on the main item's
// entry while the parent-only box is ticked, parent_only.
// The main item comes first, the others follow by title compared by
// character codes (equal titles keep their bucket order).
Record variation_entries(const Record& items, const VariationHeader& h);

// "- a\n- b..." of the first 15 names, and "\n... and {k} more".
QString listed_names(const QStringList& names);

// The first check over the entries that stops publishing ("" when none):
// more than 250 variations, variations without a price, repeated value
// pairs. Parent-only entries are no variations.
QString entries_warning(const Record& entries, const VariationHeader& h);

// ---- settings ---------------------------------------------------------------------------
// The listing that a draft revises: the trimmed item_id of the first item in
// bucket order marked for revision that has one; "" when none has. `revising`
// tells whether any item is marked at all.
QString revised_item_id(const Record& items, bool* revising = nullptr);

// The batch settings window is skipped when a listing-settings profile is in
// effect or the draft revises a listing.
bool skips_batch_settings(const Record& items, bool listing_settings_profile_exists);

struct Policies {
    QString shipping;
    QString returns;
    QString payment;
};

// What the variation row is built with beyond the entries.
struct VariationSettings {
    QString site;
    QString currency;
    bool revising = false;
    QString item_id;
    QString condition_id;           // from the settings file
    QString condition_description;  // from the settings file
    Policies policies;
    double vat_percent = 0.0;
    QString store_category_id;
    QString location;
};

// Steps after the checks: site ("NL" when none), currency, revision,
// condition, policies (the listing-settings profile in use, each gap filled
// from the settings file; a revision fills what is still empty from the
// imported listing), VAT (the profile's or the settings file's, never one
// for the other), store category and location.
VariationSettings resolve_variation_settings(const Record& cfg, const QString& site, const Record& items,
                                             const std::optional<Record>& listing_settings_profile,
                                             const Policies& imported_policies = {});

// The builder's named options: the condition of the main item (alone when
// revising; else each value falling back to the settings), no schedule time,
// the main item's description override.
logic::MultilistingOptions variation_options(const VariationSettings& s, const Record& main_item,
                                             const Record& parent_specifics);

// The draft batch of the one row.
Record variation_batch(const VariationSettings& s, const Record& row);

// The message for a failed build or upload: the quota title and text for a
// refused picture upload, else "Draft" / "Failed to build MultiListing row:\n{error}".
struct Message {
    QString title;
    QString text;
};
Message variation_failure_message(std::exception_ptr failure);

}  // namespace qv::publish
