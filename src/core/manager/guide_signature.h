#pragma once
// What the first-batch guide remembers when the seller confirms "I have
// checked the item details": the bucket reduced to the fields the details
// step is about. Any change of one of them (or an item added, removed or
// moved) gives another signature, so the details step comes back.

#include <QString>

#include "manager/draft_items.h"

namespace qv::manager {

// JSON text of the items in bucket order, each reduced to key, clean_title,
// price, qty, quantity, images, category_id, category_site, condition_id,
// condition_label, specifics, description_html, description, profile_id and
// listing_settings_profile_id (null when missing), keys sorted.
QString _guide_items_signature(const ItemViews& items);

}  // namespace qv::manager
