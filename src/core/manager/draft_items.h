#pragma once
// Draft items: the entries of the manager's bucket. Each is a record that
// goes to and from JSON unchanged, held by a shared pointer: the bucket list
// and its key index share the same record, and background work that copied
// what it needed looks the key up again when its result arrives, so an item
// that left the bucket meanwhile is noticed.
//
// The bucket hands its items out to read (ItemView): a window, an assistant
// or background work cannot write one. Every change of an item in the
// bucket goes through the bucket's door (manager/bucket_door.h) and the
// rules it runs, which alone hold the right to write (BucketWrite).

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

// An item the bucket's own rules write (or a new one, not in the bucket yet).
using DraftItem = std::shared_ptr<Record>;
using DraftItems = std::vector<DraftItem>;
// A draft item as everything else holds it: to read.
using ItemView = std::shared_ptr<const Record>;
using ItemViews = std::vector<ItemView>;
// An item pinned by work that answers later (nothing once it is gone).
using ItemPin = std::weak_ptr<const Record>;
using DraftIndex = QHash<QString, ItemView>;

class BucketDoor;
class BucketHistory;
class Bucket;
class CellEdits;
class DraftList;
class LateAnswers;

// The right to write the bucket's items: only the bucket's own rules can
// make one, so nothing else can (the compiler refuses). No friend stands
// open for anyone to define: the tests take theirs in their own sources.
class BucketWrite {
    BucketWrite() = default;
    static BucketWrite make() { return {}; }
    friend class BucketDoor;
    friend class BucketHistory;
    friend class Bucket;
    friend class CellEdits;
    friend class LateAnswers;
    // A draft file's own items, settled before they become the bucket (bucket.h).
    friend std::vector<std::pair<QString, ItemView>> draft_photo_clashes(const DraftItems& items, DraftList* taken);
    friend DraftList settle_draft_photo_clashes(const ItemViews& items, bool move_photos);
};

// A new draft item holding a copy of `fields`.
inline DraftItem make_draft_item(Record fields = Record::object()) {
    return std::make_shared<Record>(fields.is_object() ? std::move(fields) : Record::object());
}

// The text of an item's key, trimmed ("" without one).
QString draft_key(const Record& item);

// The index rebuilt whole from the list: key text -> item (when two items
// share a key the later one wins; items without a key are left out).
DraftIndex rebuild_draft_index(const ItemViews& items);

// The keys of the bucket in order, taken before a run that lets events happen
// (a bulk progress window paints): the run looks each key up again, so bucket
// changes queued meanwhile cannot pull an item out from under it.
QStringList snapshot_keys(const ItemViews& items);

// The item of a key, or nothing when it has left the bucket.
inline ItemView find_draft_item(const DraftIndex& index, const QString& key) { return index.value(key.trimmed()); }

// The bucket as plain records, in order (for rules that read lists of records).
Record draft_items_as_records(const ItemViews& items);

// What changed in a list since its owner last took it: the items handed
// out to write (each one a write may have changed) and whether items
// entered, left or moved. The bucket's document keeps one for its list.
struct ListChanges {
    QSet<const Record*> rows;
    bool structure = false;
    bool any() const { return structure || !rows.isEmpty(); }
};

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
    // A list of new items (not the bucket yet: the door puts it in place).
    explicit DraftList(const DraftItems& items);
    // A list of items made by make_draft_item, some perhaps of the bucket now
    // (the door keeps those as they are).
    explicit DraftList(const ItemViews& items);
    DraftList(DraftList&&) = default;
    DraftList& operator=(DraftList&&) = default;
    DraftList(const DraftList&) = delete;
    DraftList& operator=(const DraftList&) = delete;

    // ---- reading ---------------------------------------------------------------------------------
    const ItemViews& items() const { return m_items; }
    operator const ItemViews&() const { return m_items; }
    const DraftIndex& index() const { return m_index; }
    ItemViews::const_iterator begin() const { return m_items.begin(); }
    ItemViews::const_iterator end() const { return m_items.end(); }
    std::size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    const ItemView& front() const { return m_items.front(); }
    const ItemView& operator[](std::size_t i) const { return m_items[i]; }
    // The item of a key (trimmed), or nothing when it is not in the bucket.
    ItemView find(const QString& key) const { return find_draft_item(m_index, key); }
    // The item background work was started for, while it is in the bucket
    // (also as an earlier item of a shared key); never another item that
    // has its key now.
    ItemView holding(const ItemPin& started_for) const;
    // The first item in bucket order, other than `except`, that holds the
    // photo of this clean path (picture_path_key), or nothing.
    ItemView photo_holder(const QString& photo_key, const Record* except = nullptr) const;
    // The items other than `except` that hold the photo.
    ItemViews photo_holders(const QString& photo_key, const Record* except = nullptr) const;
    // These items (compared by identity) with their places, in list order.
    std::vector<std::pair<int, ItemView>> places_of(const QSet<const Record*>& which) const;
    // The item's photos were changed in place: read them again.
    void photos_changed(const ItemView& item) const;
    // Every item's photos read again where they differ from what was read last.
    void sync_photos() const;
    // From now on every change is noted into `changes` (nothing: no more),
    // and `noted` hears the first change noted after the owner took them.
    void note_changes(ListChanges* changes, std::function<void()> noted = {});

    // ---- changing: the bucket's rules only -------------------------------------------------------
    // The item to write, while it is in the list; nothing otherwise.
    DraftItem writable(const ItemView& item, const BucketWrite&) const;
    void append(const ItemView& item, const BucketWrite&);
    // Puts items in at their places, lowest place first, each place counted
    // in the list as it stands once the items before it are in (a place past
    // the end appends). Undo gives removed rows back where they were.
    void insert(std::vector<std::pair<int, ItemView>> placed, const BucketWrite&);
    // Removes these items (compared by identity); returns how many left.
    int remove(const QSet<const Record*>& which, const BucketWrite&);
    // Removes the items `leaves` says so of; returns how many left.
    int remove_if(const std::function<bool(const ItemView&)>& leaves, const BucketWrite&);
    void clear(const BucketWrite&);
    // The whole list put in place of this one; returns the list it held.
    DraftList exchange(DraftList items, const BucketWrite&);

private:
    struct HeldPhotos {
        Record images;     // the item's `images` as last read
        QStringList keys;  // their clean paths, each once
    };
    void replace(ItemViews items);
    void note_row(const Record* item) const;
    void note_structure() const;
    void index_photos(const ItemView& item) const;
    void unindex_photos(const Record* item) const;
    bool photos_current(const Record* item) const;

    ItemViews m_items;
    DraftIndex m_index;
    // Clean photo path -> the items holding it (one, unless a draft file brought a photo twice).
    mutable QHash<QString, ItemViews> m_photo_holders;
    mutable QHash<const Record*, HeldPhotos> m_held;
    ListChanges* m_changes = nullptr;
    std::function<void()> m_noted;
};

}  // namespace qv::manager
