#pragma once
// One caption for each action of the listings manager that more than one
// button or menu entry runs: what the seller learns in one place reads the
// same in the others. Actions that differ keep captions that differ (Single
// items' "Find category" picks the item's own category, "Select category" the
// category of the profile or draft).

#include <QString>

namespace qv::manager {

// The category picker of the profile (Collections) or of the draft
// (Multi-variations, and the new items of Single items).
inline constexpr const char* SELECT_CATEGORY_CAPTION = "Select category";
// The Profiles / Folder Settings window.
inline constexpr const char* EDIT_PROFILE_CAPTION = "Edit profile...";
// The listing-settings editor on the active listing settings.
inline constexpr const char* EDIT_LISTING_SETTINGS_CAPTION = "Edit listing settings...";
// The item-specifics editor of the selected profile: the caption the profile
// editor gives it too, and the one the empty specifics box asks for.
inline constexpr const char* PROFILE_SPECIFICS_CAPTION = "Item specifics...";

// The selected rows of either tab into the bucket: the bucket of
// Multi-variations is the one listing being built.
inline QString add_to_bucket_caption(const QString& mode) {
    return mode == u"listings" ? QStringLiteral("Add to bucket") : QStringLiteral("Add to MultiListing");
}
// The selected rows out of the bucket (nothing is deleted on the marketplace
// or on the disk): the bucket's own button and its row menu.
inline constexpr const char* REMOVE_FROM_BUCKET_CAPTION = "Remove";

}  // namespace qv::manager
