#include "imports/ready_items.h"

#include <QHash>

#include "manager/bucket.h"
#include "manager/picture_cache.h"
#include "manager/profile_engine.h"
#include "manager/profile_store.h"
#include "manager/seller_values.h"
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

ReadyDraft ready_for_bucket(DraftFile file, const QString& target_site, const QString& cache_root,
                            const LoadScope& scope) {
    ReadyDraft ready;
    ready.header = header_for_load(file, target_site);
    apply_description_template(file.items, ready.header.main_key, file.description_template);
    if (file.items.is_array()) {
        manager::DraftItems items;
        items.reserve(file.items.size());
        // Each row comes back with its own locks and overrides as saved, and
        // what its profile would not give it is the seller's: a row written
        // without the cell editor's marks (by an older version, or elsewhere)
        // keeps its title, condition and specifics through every profile
        // application too, while a profile chosen later still takes what the
        // saved bucket's profile gave it.
        static const Record no_settings = Record::object();
        const Record& cfg = scope.cfg ? *scope.cfg : no_settings;
        manager::TokenSource tokens(cfg);
        manager::ApplyContext ctx;
        ctx.cfg = &cfg;
        ctx.tokens = &tokens;
        ctx.site = target_site;
        ctx.start_folder = scope.start_folder;
        QHash<QString, Record> profiles;  // id -> the stored profile ({} when none)
        auto profile_of = [&](const QString& id) -> const Record* {
            if (!scope.cfg || id.isEmpty()) return nullptr;
            auto it = profiles.constFind(id);
            if (it == profiles.constEnd()) it = profiles.insert(id, manager::_get_profile_by_id(cfg, id));
            return it->empty() ? nullptr : &*it;
        };
        const QString file_profile = file.profile_id.trimmed();
        for (Record& r : file.items) {
            QString pid = file_profile;
            if (scope.single_mode)
                pid = r.contains("profile_id") ? trimmed_text_at(r, "profile_id") : scope.selected_profile_id.trimmed();
            manager::keep_saved_values(r, profile_of(pid), ctx);
            items.push_back(manager::make_draft_item(with_room_for_keys(std::move(r))));
        }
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
