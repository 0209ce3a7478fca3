#include "imports/ready_items.h"

#include "manager/bucket.h"
#include "manager/picture_cache.h"
#include "manager/unsaved_bucket.h"

namespace qv::imports {

ReadyDraft ready_for_bucket(DraftFile file, const QString& target_site, const QString& cache_root) {
    ReadyDraft ready;
    ready.header = header_for_load(file, target_site);
    apply_description_template(file.items, ready.header.main_key, file.description_template);
    if (file.items.is_array()) {
        manager::DraftItems items;
        items.reserve(file.items.size());
        // Each row comes back with its own locks and overrides as saved: a
        // profile chosen later treats it as the bucket that was saved would.
        for (Record& r : file.items) items.push_back(manager::make_draft_item(std::move(r)));
        // The bucket's index of keys and photos is built here too, not on the UI thread.
        ready.photo_clashes = manager::draft_photo_clashes(items, &ready.items);
    }
    ready.digest = manager::bucket_digest(ready.items, cache_root);
    ready.held_pictures = manager::cache_pictures_held_by(ready.items, cache_root);
    file.items = Record::array();
    ready.file = std::move(file);
    return ready;
}

}  // namespace qv::imports
