#pragma once
// The manager following the settings file while other windows change it.
//
// The window keeps a snapshot of the file and, on its rows, what the
// profiles gave them. When another window saves (the profiles window, the
// batch settings window, an account switch, the start window), the window
// compares the state its rows were built from with the file as saved now and
// brings up to date exactly what depends on what changed: the rows that use
// a changed profile take it again, as choosing that profile again would,
// keeping what the seller set on a row (typed values and their locks, the
// row's own specifics, rows taken from a CSV or in for revision). Publishing
// then builds every row from that one state.

#include <QSet>
#include <QString>
#include <QStringList>

#include "base/record.h"
#include "manager/profile_store.h"

namespace qv::manager {

// The settings besides the profiles that every profile application reads:
// the title-code switch, codes and rules, and the folder bindings that pick
// the codes of a folder.
const QStringList& rule_input_keys();

// What changed between two states of the settings file, as the manager sees it.
struct SettingsChange {
    bool site = false;               // the target site
    bool title_coding = false;       // title_coding_enabled
    bool filename_translations = false;
    bool show_ml_specs = false;      // varistack_show_item_specifics
    bool rule_inputs = false;        // one of rule_input_keys()
    QSet<QString> profiles;          // ids of profiles added, removed or changed
    QSet<QString> listing_settings;  // ids of listing-settings profiles added, removed or changed
    bool top_level_listing_settings = false;  // batch settings the listing settings fall back on
    bool store_categories = false;   // the seller's store category lists
    bool server = false;             // server address, account or sign-in

    // Rows of this profile (or of none: "", whose titles and specifics the
    // codes still make) must take their profile again.
    bool profile_again(const QString& profile_id) const {
        return rule_inputs || (!profile_id.isEmpty() && profiles.contains(profile_id));
    }
    // Anything the manager shows or applies changed.
    bool anything() const;
};
SettingsChange settings_change(const Record& before, const Record& after);

// Single items: a row that uses a profile whose stored record went from
// `old_profile` (in `before`) to `new_profile` (in `after`) takes what
// choosing the profile again would give it, except the row's own values:
//  - its category, when the save changed the profile's category and the
//    row had none or the old profile's (a category the seller picked for the
//    row stays, and a save of another field changes no row's category);
//  - its listing settings, when it had none or the old profile's link;
//  - its store category, when it was the one the old state resolved;
//  - the labels of both.
// The title, specifics and condition are the profile application's.
void follow_row_profile(Record& item, const Record& old_profile, const Record& new_profile, const Record& before,
                        const Record& after, const SingleRowContext& ctx);

// Single items: a row whose listing-settings profile (its own or its
// profile's) changed: its label, and its store category when it was the one
// the old state resolved.
void follow_row_listing_settings(Record& item, const Record& profile_before, const Record& profile_after,
                                 const Record& before, const Record& after, const SingleRowContext& ctx);

// Single items, after undo or redo put back what a row had under an older
// state of the settings: the row takes its profile again as stored now, as
// choosing it again would, keeping the row's own values: the profile's
// category for the site when it has one (else the row's), its listing
// settings and store category where the row has none, the labels. The
// title, specifics and condition are the profile application's.
void row_profile_again(Record& item, const Record& profile, const Record& cfg, const SingleRowContext& ctx);

}  // namespace qv::manager
