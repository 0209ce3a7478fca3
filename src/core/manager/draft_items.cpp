#include "manager/draft_items.h"

namespace qv::manager {

QString draft_key(const Record& item) { return trimmed_text_at(item, "key"); }

DraftIndex rebuild_draft_index(const DraftItems& items) {
    DraftIndex index;
    index.reserve(static_cast<qsizetype>(items.size()));
    for (const DraftItem& item : items) {
        if (!item) continue;
        const QString key = draft_key(*item);
        if (!key.isEmpty()) index.insert(key, item);
    }
    return index;
}

QStringList snapshot_keys(const DraftItems& items) {
    QStringList keys;
    keys.reserve(static_cast<qsizetype>(items.size()));
    for (const DraftItem& item : items)
        if (item) keys << draft_key(*item);
    return keys;
}

Record draft_items_as_records(const DraftItems& items) {
    Record out = Record::array();
    for (const DraftItem& item : items)
        if (item) out.push_back(*item);
    return out;
}

}  // namespace qv::manager
