#include "imports/ready_items.h"

#include "manager/bucket.h"
#include "manager/picture_cache.h"
#include "manager/unsaved_bucket.h"

namespace qv::imports {

namespace {

// An item's fields are one vector of (key, value) pairs; a key added beyond
// its capacity moves the item, and as the pairs' keys are const every value
// is copied, the long description too. The window adds keys to the items it
// puts in place (a Single items row's profile, categories and store
// category), so a full item was copied there and its blocks, allocated on
// this worker, freed on the UI thread: glibc kept them in its fast bins and
// merged two million of them at once at the end of a 50,000-item load, the
// window standing still for well over 100 ms. The room is made here instead,
// by moving the values into a new item.
constexpr std::size_t kRoomForWindowKeys = 10;

Record with_room_for_keys(Record r) {
    if (!r.is_object()) return r;
    auto& fields = r.get_ref<Record::object_t&>();
    if (fields.capacity() >= fields.size() + kRoomForWindowKeys) return r;
    Record roomy = Record::object();
    auto& room = roomy.get_ref<Record::object_t&>();
    room.reserve(fields.size() + kRoomForWindowKeys);
    for (auto& [key, value] : fields) room.emplace_back(key, std::move(value));
    return roomy;
}

}  // namespace

ReadyDraft ready_for_bucket(DraftFile file, const QString& target_site, const QString& cache_root) {
    ReadyDraft ready;
    ready.header = header_for_load(file, target_site);
    apply_description_template(file.items, ready.header.main_key, file.description_template);
    if (file.items.is_array()) {
        manager::DraftItems items;
        items.reserve(file.items.size());
        // Each row comes back with its own locks and overrides as saved: a
        // profile chosen later treats it as the bucket that was saved would.
        for (Record& r : file.items) items.push_back(manager::make_draft_item(with_room_for_keys(std::move(r))));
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
