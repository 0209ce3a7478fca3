#pragma once
// The temporary import profile: made from an imported online listing (or a
// loaded draft file with a category), stored among the profiles marked
// `_temp` and selected at once, so the listing's category and specifics
// apply to the bucket. It becomes an ordinary profile when the seller keeps
// or names it, and is removed when the seller discards it.
//
// All of these work on a settings object the caller read; the window does
// the reading and saving inside one settings update.

#include <QString>
#include <optional>
#include <vector>

#include "base/record.h"

namespace qv::imports {

// "[Imported] " and the title, cut to its first 40 characters and "..." when
// longer; "[Imported listing]" without a title.
QString import_profile_name(const QString& title);

// The profile record of a listing: `data` gives category_id and title, and
// the category's text (category_path, category_name or category_display)
// and the listing's condition (condition_id, condition_label or
// condition_name) when it has them; `specifics` ("C:" keys or plain names)
// become its fixed values; the category is filed under the listing's site
// and, when it differs, under the target site too. The id is new among
// `existing`.
Record import_profile_record(const Record& data, const Record& specifics, const QString& listing_site,
                             const QString& target_site, const std::vector<Record>& existing);

// The category of `details` with the name and path the site's category
// list (`categories`, nullptr when not read) gives its id, else the text
// the details give: the fields of `data` import_profile_record reads.
Record listing_category_text(const Record& details, const Record* categories);

// Adds that record to the profiles of `cfg` (kept as a list) and returns its id.
QString add_import_profile(Record& cfg, const Record& data, const Record& specifics, const QString& listing_site,
                           const QString& target_site);

// The stored profile of `id` while it is still marked temporary, else nothing.
std::optional<Record> stored_temp_profile(const Record& cfg, const QString& id);

// The question asked before the next import replaces a temporary profile.
QString save_imported_profile_question(const QString& profile_name);

// Yes: the profile loses its temporary mark. False when there is no such profile.
bool keep_imported_profile(Record& cfg, const QString& id);
// No: the profile is removed. False when there is no such profile.
bool discard_imported_profile(Record& cfg, const QString& id);

// "Save as...": the name offered first (without a leading "[Imported]").
QString save_as_initial_name(const QString& profile_name);
// Gives the profile the trimmed name and removes its temporary mark; false
// for an empty name or no such profile.
bool name_imported_profile(Record& cfg, const QString& id, const QString& name);

}  // namespace qv::imports
