#pragma once
// Draft items: the entries of the manager's bucket. Each is a record that
// goes to and from JSON unchanged, held by a shared pointer: the bucket list
// (_draft_items) and the key index (_draft_index) share the same record, and
// background work that copied what it needed looks the key up again when its
// result arrives, so an item that left the bucket meanwhile is noticed.

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "base/record.h"

namespace qv::manager {

using DraftItem = std::shared_ptr<Record>;
using DraftItems = std::vector<DraftItem>;
using DraftIndex = QHash<QString, DraftItem>;

// A new draft item holding a copy of `fields`.
inline DraftItem make_draft_item(Record fields = Record::object()) {
    return std::make_shared<Record>(fields.is_object() ? std::move(fields) : Record::object());
}

// The text of an item's key, trimmed ("" without one).
QString draft_key(const Record& item);

// The index rebuilt whole from the list: key text -> item (when two items
// share a key the later one wins; items without a key are left out).
DraftIndex rebuild_draft_index(const DraftItems& items);

// The keys of the bucket in order, taken before a run that lets events happen
// (a bulk progress window paints): the run looks each key up again, so bucket
// changes queued meanwhile cannot pull an item out from under it.
QStringList snapshot_keys(const DraftItems& items);

// The item of a key, or nothing when it has left the bucket.
inline DraftItem find_draft_item(const DraftIndex& index, const QString& key) { return index.value(key.trimmed()); }

// The bucket as plain records, in order (for rules that read lists of records).
Record draft_items_as_records(const DraftItems& items);

}  // namespace qv::manager
