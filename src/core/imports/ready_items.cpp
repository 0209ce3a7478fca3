#include "imports/ready_items.h"

#include "manager/profile_engine.h"

namespace qv::imports {

ReadyDraft ready_for_bucket(DraftFile file, const QString& target_site) {
    ReadyDraft ready;
    ready.header = header_for_load(file, target_site);
    apply_description_template(file.items, ready.header.main_key, file.description_template);
    if (file.items.is_array()) {
        ready.items.reserve(file.items.size());
        for (Record& r : file.items) {
            // What the rows were saved with stays theirs when a profile is applied later.
            manager::keep_loaded_values(r);
            ready.items.push_back(manager::make_draft_item(std::move(r)));
        }
    }
    file.items = Record::array();
    ready.file = std::move(file);
    return ready;
}

}  // namespace qv::imports
