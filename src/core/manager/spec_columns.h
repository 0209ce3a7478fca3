#pragma once
// The item-specific columns of the bucket table, the specifics preview of the
// previewed item and the checked parent specifics of a variation listing:
// which aspects get a column and in which order, which are required, which
// values their cell editors offer, and the preview's lines.

#include <QString>
#include <QStringList>
#include <optional>

#include "base/record.h"
#include "manager/draft_items.h"

namespace qv::manager {

// The column keys a profile maps, in order: its fixed values, the aspects of
// its code maps, then of map_value_codes_by_aspect (duplicates possible). The
// site's snapshot replaces each of these fields whole.
QStringList _profile_specific_keys(const Record& profile, const QString& site);

struct SpecColumnInputs {
    QStringList profile_keys;
    // The category's cached aspect records; nothing when not cached.
    std::optional<Record> aspects;
    const ItemViews* items = nullptr;
    bool show_all = false;         // "Show all item specifics"
    bool variation_mode = false;
    bool show_ml_specs = false;    // "Item specifics" of a variation listing
    Record parent_specifics = Record::object();
    bool parent_from_import = false;
};

struct SpecColumns {
    Record col_id_to_key = Record::object();   // "sp0" -> "C:<aspect>", in column order
    QStringList required;                      // keys of required aspects
    Record options_by_key = Record::object();  // key -> allowed values, sorted ignoring case
};

// Required aspects first, then by name ignoring case. Without aspects there
// are no columns (a variation listing keeps the imported parent specifics').
SpecColumns compute_spec_columns(const SpecColumnInputs& in);

// The preview's text for an item: "Aspect: value" per specific (only the
// category's aspects when they are known), sorted by name ignoring case.
QString specifics_preview_text(const Record& item, const std::optional<Record>& aspects);
inline constexpr const char* NO_SPECIFICS_PREVIEW =
    "(No item specifics yet - open Item specifics... and set them for this profile.)";

// The parent specifics a variation listing is uploaded with: imported ones,
// and any without known aspects, as their non-blank pairs; otherwise only
// the category's aspects, with values as the category writes them.
Record validated_parent_specifics(const Record& parent, bool from_import, const std::optional<Record>& aspects);

// What the seller changed of a variation listing's specifics since they were
// taken from the profile (or saved into it): `taken` then, `now` as they
// stand, both "C:<aspect>" maps. Each aspect (named without "C:", compared
// ignoring case) whose value is new or differs maps to the value now, and
// one taken away maps to null; aspects neither side holds are no change.
Record parent_specifics_changes(const Record& taken, const Record& now);

// The changes laid over the profile's fixed values (map_aspect_values) as
// stored now: a changed aspect takes its value under the name the profile
// gives it, a new one is added, a null takes it away; every other value of
// the profile stays, such as one another running copy saved meanwhile, or
// one that is no aspect of the listing's category. Only the profile-level
// map is written: a per-site snapshot keeps its own fixed values.
void lay_over_fixed_values(Record& profile, const Record& changes);

}  // namespace qv::manager
