#include "manager/draft_items.h"

#include <algorithm>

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

void DraftList::append(DraftItem item) {
    if (!item) return;
    // A new last item of its key is the one the index names, as a rebuild would have it.
    const QString key = draft_key(*item);
    if (!key.isEmpty()) m_index.insert(key, item);
    m_items.push_back(std::move(item));
}

void DraftList::insert(std::vector<std::pair<int, DraftItem>> placed) {
    std::erase_if(placed, [](const auto& p) { return !p.second; });
    if (placed.empty()) return;
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    DraftItems out;
    out.reserve(m_items.size() + placed.size());
    size_t next = 0;
    for (const DraftItem& item : m_items) {
        while (next < placed.size() && placed[next].first <= static_cast<int>(out.size())) out.push_back(placed[next++].second);
        out.push_back(item);
    }
    for (; next < placed.size(); ++next) out.push_back(placed[next].second);
    m_items = std::move(out);
    m_index = rebuild_draft_index(m_items);
}

std::vector<std::pair<int, DraftItem>> DraftList::places_of(const QSet<const Record*>& which) const {
    std::vector<std::pair<int, DraftItem>> out;
    for (size_t i = 0; i < m_items.size(); ++i)
        if (which.contains(m_items[i].get())) out.emplace_back(static_cast<int>(i), m_items[i]);
    return out;
}

int DraftList::remove(const QSet<const Record*>& which) {
    if (which.isEmpty()) return 0;
    return remove_if([&](const DraftItem& item) { return which.contains(item.get()); });
}

int DraftList::remove_if(const std::function<bool(const DraftItem&)>& leaves) {
    const auto before = m_items.size();
    std::erase_if(m_items, [&](const DraftItem& item) { return !item || leaves(item); });
    const int removed = static_cast<int>(before - m_items.size());
    // Another item of a removed key may now be the one its key finds.
    if (removed > 0) m_index = rebuild_draft_index(m_items);
    return removed;
}

void DraftList::replace(DraftItems items) {
    std::erase_if(items, [](const DraftItem& item) { return !item; });
    m_items = std::move(items);
    m_index = rebuild_draft_index(m_items);
}

void DraftList::clear() {
    m_items.clear();
    m_index.clear();
}

}  // namespace qv::manager
