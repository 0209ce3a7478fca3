/*
 * Keeps an ordered list of shared records in step with three look-ups: key to item, photo path to
 * the items holding it, and record address to the photos last read from it. Methods that add, drop
 * or swap items update these in the same call, so finding an address in the last one doubles as
 * the membership test. A caller that changes images in place reports it through photos_changed(),
 * and photo look-ups read again a holder whose images differ from the stored copy. Changes are
 * noted into the owner's ListChanges, if one is set.
 */
#include "manager/draft_items.h"

#include <algorithm>
#include <utility>

#include "manager/preview_model.h"

namespace qv::manager {

QString draft_key(const Record& item) { return trimmed_text_at(item, "key"); }

DraftIndex rebuild_draft_index(const ItemViews& items) {
    DraftIndex index;
    index.reserve(static_cast<qsizetype>(items.size()));
    for (const ItemView& item : items) {
        if (!item) continue;
        const QString key = draft_key(*item);
        if (!key.isEmpty()) index.insert(key, item);
    }
    return index;
}

// An item without a key gives an empty text, and a shared key appears once for each of its items,
// so looking up the repeats finds the same later item.
QStringList snapshot_keys(const ItemViews& items) {
    QStringList keys;
    keys.reserve(static_cast<qsizetype>(items.size()));
    for (const ItemView& item : items)
        if (item) keys << draft_key(*item);
    return keys;
}

Record draft_items_as_records(const ItemViews& items) {
    Record out = Record::array();
    for (const ItemView& item : items)
        if (item) out.push_back(*item);
    return out;
}

DraftList::DraftList(const DraftItems& items) { replace(ItemViews(items.begin(), items.end())); }

DraftList::DraftList(const ItemViews& items) { replace(items); }

void DraftList::note_changes(ListChanges* changes, std::function<void()> noted) {
    m_changes = changes;
    m_noted = std::move(noted);
}

// Whether this is the first change is settled before the insert and the callback runs after it, so
// the owner finds the change already noted. Further changes stay quiet until the owner empties its
// ListChanges.
void DraftList::note_row(const Record* item) const {
    if (!m_changes || !item) return;
    const bool first = !m_changes->any();
    m_changes->rows.insert(item);
    if (first && m_noted) m_noted();
}

void DraftList::note_structure() const {
    if (!m_changes) return;
    const bool first = !m_changes->any();
    m_changes->structure = true;
    if (first && m_noted) m_noted();
}

DraftItem DraftList::writable(const ItemView& item, const BucketWrite&) const {
    // Every item in the list has its photos read (index_photos), so this is the membership test.
    if (!item || !m_held.contains(item.get())) return nullptr;
    // Whoever takes it to write may change it: the owner hears of the row.
    note_row(item.get());
    // Made as a writable record (make_draft_item); the list hands it out to read.
    return std::const_pointer_cast<Record>(item);
}

DraftList DraftList::exchange(DraftList items, const BucketWrite&) {
    // The owner's notes stay with this list, whatever it holds.
    ListChanges* changes = std::exchange(m_changes, nullptr);
    // A default move would copy the raw m_changes pointer, so both members are emptied before the
    // move; otherwise the returned list would go on noting into the owner's ListChanges.
    std::function<void()> noted = std::exchange(m_noted, {});
    DraftList was = std::move(*this);
    *this = std::move(items);
    m_changes = changes;
    m_noted = std::move(noted);
    note_structure();
    return was;
}

void DraftList::append(const ItemView& item, const BucketWrite&) {
    if (!item) return;
    note_structure();
    // A new last item of its key is the one the index names, as a rebuild would have it.
    const QString key = draft_key(*item);
    if (!key.isEmpty()) m_index.insert(key, item);
    index_photos(item);
    m_items.push_back(item);
}

void DraftList::insert(std::vector<std::pair<int, ItemView>> placed, const BucketWrite&) {
    std::erase_if(placed, [](const auto& p) { return !p.second; });
    if (placed.empty()) return;
    note_structure();
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ItemViews out;
    out.reserve(m_items.size() + placed.size());
    size_t next = 0;
    // The size of out is the next free place. With a and c in the list, b for 1 and d for 3: a
    // goes in, b follows at size 1, c makes the size 3, and the loop below appends d.
    for (const ItemView& item : m_items) {
        while (next < placed.size() && placed[next].first <= static_cast<int>(out.size())) out.push_back(placed[next++].second);
        out.push_back(item);
    }
    for (; next < placed.size(); ++next) out.push_back(placed[next].second);
    m_items = std::move(out);
    // Rebuilt rather than added to, because an inserted item may stand before another of its key,
    // and the later one must stay the one found.
    m_index = rebuild_draft_index(m_items);
    for (const auto& [place, item] : placed) index_photos(item);
}

// The places are those of the list as it stands now, so take them before remove(); insert() can
// then restore the order from the same pairs.
std::vector<std::pair<int, ItemView>> DraftList::places_of(const QSet<const Record*>& which) const {
    std::vector<std::pair<int, ItemView>> out;
    for (size_t i = 0; i < m_items.size(); ++i)
        if (which.contains(m_items[i].get())) out.emplace_back(static_cast<int>(i), m_items[i]);
    return out;
}

int DraftList::remove(const QSet<const Record*>& which, const BucketWrite& key) {
    if (which.isEmpty()) return 0;
    return remove_if([&](const ItemView& item) { return which.contains(item.get()); }, key);
}

int DraftList::remove_if(const std::function<bool(const ItemView&)>& leaves, const BucketWrite&) {
    const auto before = m_items.size();
    // The predicate runs while erase_if is moving items about, so it must judge by the item it is
    // given and not read this list.
    std::erase_if(m_items, [&](const ItemView& item) {
        if (item && !leaves(item)) return false;
        // Forgotten by address before the list lets go of the record; a record made later at the
        // same address would otherwise pass as a member.
        unindex_photos(item.get());
        return true;
    });
    const int removed = static_cast<int>(before - m_items.size());
    // Another item of a removed key may now be the one its key finds.
    if (removed > 0) {
        m_index = rebuild_draft_index(m_items);
        note_structure();
    }
    return removed;
}

void DraftList::replace(ItemViews items) {
    std::erase_if(items, [](const ItemView& item) { return !item; });
    m_items = std::move(items);
    m_index = rebuild_draft_index(m_items);
    m_photo_holders.clear();
    m_held.clear();
    for (const ItemView& item : m_items) index_photos(item);
}

void DraftList::clear(const BucketWrite&) {
    if (!m_items.empty()) note_structure();
    m_items.clear();
    m_index.clear();
    m_photo_holders.clear();
    m_held.clear();
}

ItemView DraftList::holding(const ItemPin& started_for) const {
    // The locked pointer keeps the record alive during the test, so its address cannot meanwhile
    // belong to another record.
    ItemView item = started_for.lock();
    // Every item in the list has its photos read (index_photos), so this is the membership test.
    return item && m_held.contains(item.get()) ? item : nullptr;
}

// ---- who holds a photo ---------------------------------------------------------------------------

void DraftList::index_photos(const ItemView& item) const {
    if (!item) return;
    // Former entries go first, so a second reading neither leaves the item under photos it lost
    // nor lists it twice.
    unindex_photos(item.get());
    HeldPhotos held;
    if (const Record* images = qv::find(*item, "images")) held.images = *images;
    for (const QString& p : item_photos(*item)) {
        const QString k = picture_path_key(p);
        if (held.keys.contains(k)) continue;
        held.keys << k;
        m_photo_holders[k].push_back(item);
    }
    m_held.insert(item.get(), std::move(held));
}

void DraftList::unindex_photos(const Record* item) const {
    const auto it = m_held.find(item);
    if (it == m_held.end()) return;
    for (const QString& k : it->keys) {
        const auto holders = m_photo_holders.find(k);
        if (holders == m_photo_holders.end()) continue;
        std::erase_if(*holders, [item](const ItemView& h) { return h.get() == item; });
        if (holders->empty()) m_photo_holders.erase(holders);
    }
    m_held.erase(it);
}

bool DraftList::photos_current(const Record* item) const {
    const auto it = m_held.constFind(item);
    if (it == m_held.constEnd()) return false;
    const Record* images = qv::find(*item, "images");
    // A missing images member was stored as a null record, so missing then and missing now counts
    // as unchanged.
    return images ? *images == it->images : it->images.is_null();
}

void DraftList::photos_changed(const ItemView& item) const {
    if (!item || !m_held.contains(item.get())) return;
    // Said after a write (also of a fact that lands on an item outside the rules' hands).
    note_row(item.get());
    if (!photos_current(item.get())) index_photos(item);
}

void DraftList::sync_photos() const {
    for (const ItemView& item : m_items)
        if (item && !photos_current(item.get())) index_photos(item);
}

// Checks just the holders already filed under the key: an item that gained the photo unnoticed is
// not found until photos_changed() or sync_photos() reads it.
ItemViews DraftList::photo_holders(const QString& photo_key, const Record* except) const {
    ItemViews out;
    auto it = m_photo_holders.constFind(photo_key);
    if (it == m_photo_holders.constEnd()) return out;
    // A holder that lost the photo unnoticed is read again before it counts.
    ItemViews stale;
    for (const ItemView& h : *it)
        if (!photos_current(h.get())) stale.push_back(h);
    // The stale holders were copied out because index_photos() edits the holder vector and may
    // erase its hash entry, which would break a loop over it. The iterator is looked up anew for
    // the same reason.
    if (!stale.empty()) {
        for (const ItemView& h : stale) index_photos(h);
        it = m_photo_holders.constFind(photo_key);
        if (it == m_photo_holders.constEnd()) return out;
    }
    for (const ItemView& h : *it)
        if (h.get() != except) out.push_back(h);
    if (out.size() > 1) {
        // Bucket order, as a pass over the list would meet them.
        QHash<const Record*, size_t> place;
        // Seeded with the holders alone, so the pass over the whole list records places for them
        // and no others.
        for (const ItemView& h : out) place.insert(h.get(), 0);
        for (size_t i = 0; i < m_items.size(); ++i)
            if (auto p = place.find(m_items[i].get()); p != place.end()) *p = i;
        std::sort(out.begin(), out.end(),
                  [&](const ItemView& a, const ItemView& b) { return place.value(a.get()) < place.value(b.get()); });
    }
    return out;
}

ItemView DraftList::photo_holder(const QString& photo_key, const Record* except) const {
    const ItemViews holders = photo_holders(photo_key, except);
    return holders.empty() ? nullptr : holders.front();
}

}  // namespace qv::manager
