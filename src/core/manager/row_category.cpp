/*
 * Chooses between a row's own category and its bucket's, and stores a picked category in a row.
 * row_has_own_category settles the source, and shown_category then reads that source alone.
 */
#include "manager/row_category.h"

#include "manager/profile_engine.h"

namespace qv::manager {

bool row_has_own_category(const Record& item, const BucketCategory& bucket) {
    if (bucket.single_mode) return true;
    if (bucket.variation) return false;
    return kept_from_profiles(item) && !trimmed_text_at(item, "category_id").isEmpty();
}

CategoryParts shown_category(const Record& item, const BucketCategory& bucket) {
    if (row_has_own_category(item, bucket)) {
        const QString own = trimmed_text_at(item, "category_id");
        // Nothing is borrowed from the bucket here, so a single-mode row without an id shows no
        // category.
        if (own.isEmpty()) return {};
        const QString disp = trimmed_text_at(item, "category_display");
        return {own, disp.isEmpty() ? own : disp};
    }
    const QString id = bucket.id.trimmed();
    // Without a category the row's "No category selected." is no category's text.
    if (id.isEmpty()) return {};
    const QString disp = bucket.display.trimmed();
    return {id, disp.isEmpty() ? id : disp};
}

bool put_row_category(Record& item, const QString& id, const QString& display, const QString& site) {
    const QString before = trimmed_text_at(item, "category_id");
    const QString cid = id.trimmed();
    item["category_id"] = to_std(cid);
    // A blank text or site keeps the stored one, whereas a blank id above clears category_id.
    if (!display.trimmed().isEmpty()) item["category_display"] = to_std(display.trimmed());
    if (!site.trimmed().isEmpty()) item["category_site"] = to_std(site.trimmed());
    // "12" to "34" returns true; blank to "34" returns false.
    return !before.isEmpty() && before != cid;
}

}  // namespace qv::manager
