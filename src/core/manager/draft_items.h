#pragma once
// Draft items: the entries of the manager's bucket. Each is a record that
// goes to and from JSON unchanged, held by a shared pointer: the bucket list
// and its key index share the same record, and background work that copied
// what it needed looks the key up again when its result arrives, so an item
// that left the bucket meanwhile is noticed.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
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

// The bucket's items in order with their key index, kept together: every
// change of the list goes through here and the index follows it at once, so
// a key always finds the item the list holds (the later one when two share a
// key, as a draft file can bring them). Items are changed in place through
// their records; a record's key is never changed once it is in the list.
class DraftList {
public:
    DraftList() = default;
    DraftList(DraftItems items) { replace(std::move(items)); }
    DraftList& operator=(DraftItems items) {
        replace(std::move(items));
        return *this;
    }

    // ---- reading ---------------------------------------------------------------------------------
    const DraftItems& items() const { return m_items; }
    operator const DraftItems&() const { return m_items; }
    const DraftIndex& index() const { return m_index; }
    DraftItems::const_iterator begin() const { return m_items.begin(); }
    DraftItems::const_iterator end() const { return m_items.end(); }
    std::size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    const DraftItem& front() const { return m_items.front(); }
    const DraftItem& operator[](std::size_t i) const { return m_items[i]; }
    // The item of a key (trimmed), or nothing when it is not in the bucket.
    DraftItem find(const QString& key) const { return find_draft_item(m_index, key); }

    // ---- changing --------------------------------------------------------------------------------
    void append(DraftItem item);
    // Puts items in at their places, lowest place first, each place counted
    // in the list as it stands once the items before it are in (a place past
    // the end appends). Undo gives removed rows back where they were.
    void insert(std::vector<std::pair<int, DraftItem>> placed);
    // These items (compared by identity) with their places, in list order.
    std::vector<std::pair<int, DraftItem>> places_of(const QSet<const Record*>& which) const;
    // Removes these items (compared by identity); returns how many left.
    int remove(const QSet<const Record*>& which);
    // Removes the items `leaves` says so of; returns how many left.
    int remove_if(const std::function<bool(const DraftItem&)>& leaves);
    void replace(DraftItems items);
    void clear();

private:
    DraftItems m_items;
    DraftIndex m_index;
};

}  // namespace qv::manager
