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
// A draft item as everything outside the bucket's own rules holds it: to read.
using ItemView = std::shared_ptr<const Record>;
using ItemViews = std::vector<ItemView>;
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
//
// The list also knows which items hold each local photo (by its clean path),
// so that "is this photo in another item" costs one look-up, also in a
// bucket of tens of thousands of rows. Items entering and leaving keep it
// current by themselves; whoever changes an item's `images` in place says so
// (photos_changed). A holder whose photos changed unnoticed is read again
// when a look-up finds it; sync_photos() reads every item's list once and
// catches what nobody said.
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
    // The item background work was started for, while it is in the bucket
    // (also as an earlier item of a shared key); never another item that
    // has its key now.
    DraftItem holding(const std::weak_ptr<Record>& started_for) const;
    // The first item in bucket order, other than `except`, that holds the
    // photo of this clean path (picture_path_key), or nothing.
    DraftItem photo_holder(const QString& photo_key, const Record* except = nullptr) const;
    // The items other than `except` that hold the photo.
    DraftItems photo_holders(const QString& photo_key, const Record* except = nullptr) const;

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
    // The item's photos were changed in place: read them again.
    void photos_changed(const DraftItem& item) const;
    // Every item's photos read again where they differ from what was read last.
    void sync_photos() const;

private:
    struct HeldPhotos {
        Record images;     // the item's `images` as last read
        QStringList keys;  // their clean paths, each once
    };
    void index_photos(const DraftItem& item) const;
    void unindex_photos(const Record* item) const;
    bool photos_current(const Record* item) const;

    DraftItems m_items;
    DraftIndex m_index;
    // Clean photo path -> the items holding it (one, unless a draft file brought a photo twice).
    mutable QHash<QString, DraftItems> m_photo_holders;
    mutable QHash<const Record*, HeldPhotos> m_held;
};

}  // namespace qv::manager
