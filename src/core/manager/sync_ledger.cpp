#include "manager/sync_ledger.h"

#include <algorithm>
#include <unordered_set>

#include "manager/online_rows.h"

namespace qv::manager {

void SyncLedger::replaces(ListingsPtr whole) {
    if (!whole) whole = no_listings();
    // Records are never changed once read: another thread may read them.
    m_indexing = std::async(std::launch::async, [whole = std::move(whole)] {
                     auto index = std::make_shared<WholeList>();
                     index->list = whole;
                     index->ids.reserve(whole->size());
                     index->at.reserve(whole->size());
                     for (const Listing& r : *whole) {
                         index->ids.push_back(r ? listing_item_id_text(*r) : std::string());
                         if (!index->ids.back().empty()) index->at.try_emplace(index->ids.back(), index->ids.size() - 1);
                     }
                     return std::shared_ptr<const WholeList>(std::move(index));
                 }).share();
    m_whole.reset();
}

const SyncLedger::WholeList& SyncLedger::whole() const {
    if (!m_whole) {
        static const WholeList none{no_listings(), {}, {}};
        m_whole = m_indexing.valid() ? m_indexing.get() : std::shared_ptr<const WholeList>(std::shared_ptr<void>(), &none);
    }
    return *m_whole;
}

std::optional<std::string> SyncLedger::before_of(const std::string& id) const {
    if (const auto it = m_entries.find(id); it != m_entries.end() && it->second.before) return *it->second.before;
    const WholeList& w = whole();
    if (const auto at = w.at.find(id); at != w.at.end() && at->second > 0) return w.ids[at->second - 1];
    return std::nullopt;
}

const std::string* SyncLedger::shown_live(const std::string& id, const Listing& record, const std::string* before) {
    if (id.empty()) return before;
    auto [it, fresh] = m_entries.try_emplace(id);
    Entry& e = it->second;
    e.record = record;
    e.live = ++m_clock;
    // A listing shown again right after itself (a page that repeats it) keeps its place.
    if (before != &it->first) e.before = before;
    return &it->first;
}

void SyncLedger::whole_account(const std::function<bool(const std::string&)>& listed) {
    const std::uint64_t now = ++m_clock;
    for (auto& [id, e] : m_entries)
        if (!listed(id)) e.ended = now;
    // Listings only the list replaced holds were not on it (those it shows
    // were noted shown before it): each ended.
    m_whole_account_at = now;
}

DetailsSaid said_of(const DetailsAnswer& answer) {
    switch (answer.kind) {
        case DetailsAnswer::Kind::Found:
            return {Presence::Held};
        case DetailsAnswer::Kind::NotFound:
            if (answer.confirmed) return {Presence::Ended};
            return {Presence::Unconfirmed, answer.reason.toStdString()};
        case DetailsAnswer::Kind::Failed:
            break;
    }
    return {Presence::Unknown, answer.reason.toStdString()};
}

void SyncLedger::heard_before(const NotCheckedList& kept) {
    for (const NotChecked& n : kept)
        if (n.why == NotChecked::Why::NotFound) m_not_found_before.insert(n.id);
}

void SyncLedger::details(const std::string& id, const Listing& record, const DetailsSaid& said) {
    if (id.empty()) return;
    auto [it, fresh] = m_entries.try_emplace(id);
    Entry& e = it->second;
    if (fresh) e.record = record;
    const std::uint64_t now = ++m_clock;
    switch (said.presence) {
        case Presence::Held:
            e.live = e.held = now;
            m_said.erase(id);
            break;
        case Presence::Ended:
            e.ended = now;
            m_said.erase(id);
            break;
        case Presence::Unconfirmed:
            // The server's words of a listing it has not, heard again by a
            // later refresh: the end stands. Heard the first time, they
            // prove nothing yet.
            if (m_not_found_before.count(id)) {
                e.ended = now;
                m_said.erase(id);
                if (std::none_of(m_left_out.begin(), m_left_out.end(), [&](const NotChecked& n) { return n.id == id; }))
                    m_left_out.push_back({id, NotChecked::Why::NotFound, said.text});
                break;
            }
            [[fallthrough]];
        case Presence::Unknown:
            e.unanswered = now;
            m_said[id] = said;
            break;
    }
}

NotChecked SyncLedger::why_kept(const std::string& id) const {
    const auto it = m_said.find(id);
    if (it == m_said.end()) return {id, NotChecked::Why::NotAsked, {}};
    const DetailsSaid& s = it->second;
    const NotChecked::Why why = s.presence == Presence::Unconfirmed ? NotChecked::Why::NotFound
                                : s.not_asked                         ? NotChecked::Why::NotAsked
                                                                      : NotChecked::Why::Failed;
    return {id, why, s.text};
}

Sighting SyncLedger::sighting_of(const Entry& e) {
    // An answer that showed it ended after any showed it live stands, also
    // against a later request that said nothing.
    if (e.ended > e.live) return Sighting::Ended;
    if (e.live > 0 && e.live == e.held) return Sighting::LiveByDetails;
    if (e.unanswered > e.live) return Sighting::NoAnswer;
    return e.live > 0 ? Sighting::OnPage : Sighting::InWholeList;
}

std::optional<Sighting> SyncLedger::sighting(const std::string& id) const {
    if (const auto it = m_entries.find(id); it != m_entries.end()) return sighting_of(it->second);
    if (in_whole_list(id)) return whole_only();
    return std::nullopt;
}

bool SyncLedger::in_whole_list(const std::string& id) const { return whole().at.count(id) > 0; }

bool SyncLedger::shown_live_ever(const std::string& id) const {
    const auto it = m_entries.find(id);
    return it != m_entries.end() && it->second.live > 0;
}

void SyncLedger::each(const std::function<void(const std::string&, Sighting, const Listing&)>& fn) const {
    for (const auto& [id, e] : m_entries) fn(id, sighting_of(e), e.record);
    const WholeList& w = whole();
    for (const auto& [id, at] : w.at)
        if (!m_entries.count(id)) fn(id, whole_only(), (*w.list)[at]);
}

Listing SyncLedger::record_of(const std::string& id) const {
    if (const auto it = m_entries.find(id); it != m_entries.end()) return it->second.record;
    const WholeList& w = whole();
    const auto at = w.at.find(id);
    return at == w.at.end() ? Listing() : (*w.list)[at->second];
}

std::vector<Listing> SyncLedger::with_kept(const Listings& list, const std::vector<std::string>& ids,
                                           const std::vector<std::string>& kept) const {
    std::unordered_set<std::string> listed(ids.begin(), ids.end());
    const std::unordered_set<std::string> keeping(kept.begin(), kept.end());
    // Each kept listing goes after the nearest listing it was shown after
    // that stays: a listing of the list, or one kept itself.
    std::unordered_map<std::string, std::vector<std::string>> after;
    std::vector<std::string> on_top;
    const std::size_t most_steps = m_entries.size() + whole().ids.size();
    for (const std::string& id : kept) {
        std::optional<std::string> anchor = before_of(id);
        for (std::size_t steps = 0; anchor && steps < most_steps; ++steps) {
            if (*anchor != id && (listed.count(*anchor) || keeping.count(*anchor))) break;
            anchor = before_of(*anchor);
        }
        if (anchor && *anchor != id) after[*anchor].push_back(id);
        else on_top.push_back(id);
    }
    std::vector<Listing> out;
    out.reserve(list.size() + kept.size());
    std::unordered_set<std::string> placed;
    // A kept listing, then those that go after it (a chain of them is never
    // a loop: each is placed once).
    std::function<void(const std::string&)> place_kept = [&](const std::string& id) {
        if (!placed.insert(id).second) return;
        out.push_back(record_of(id));
        if (const auto next = after.find(id); next != after.end())
            for (const std::string& k : next->second) place_kept(k);
    };
    for (const std::string& id : on_top) place_kept(id);
    for (std::size_t i = 0; i < list.size(); ++i) {
        out.push_back(list[i]);
        if (i < ids.size())
            if (const auto next = after.find(ids[i]); next != after.end())
                for (const std::string& k : next->second) place_kept(k);
    }
    // Kept listings whose chain found no place (it cannot, but none is lost).
    for (const std::string& id : kept) place_kept(id);
    return out;
}

SyncVerdict verdict(const SyncLedger& ledger, const std::function<bool(const std::string&)>& listed,
                    const VerdictRules& rules) {
    std::vector<Listing> on_page, in_whole;
    std::vector<std::string> on_page_ids, in_whole_ids, no_answer;
    bool live = false;
    ledger.each([&](const std::string& id, Sighting seen, const Listing& record) {
        if (listed(id)) return;
        switch (seen) {
            case Sighting::Ended:
                break;
            case Sighting::LiveByDetails:
                live = true;
                break;
            case Sighting::OnPage:
                on_page.push_back(record);
                on_page_ids.push_back(id);
                break;
            case Sighting::InWholeList:
                in_whole.push_back(record);
                in_whole_ids.push_back(id);
                break;
            case Sighting::NoAnswer:
                no_answer.push_back(id);
                break;
        }
    });
    SyncVerdict v;
    // The details call a listing the list lacks live: the list is not the
    // server's. Another reading may show it; none left, the listings changed.
    if (live) {
        v.kind = rules.readings_left ? SyncVerdict::Kind::ReadAgain : SyncVerdict::Kind::Changed;
        return v;
    }
    // Listings shown on a page and gone since moved or ended: a reading
    // again shows those that moved, at a request a page.
    if (!on_page.empty() && rules.readings_left && (!rules.can_ask || on_page.size() > rules.most_to_ask)) {
        v.kind = SyncVerdict::Kind::ReadAgain;
        return v;
    }
    if (rules.can_ask && (!on_page.empty() || !in_whole.empty())) {
        v.kind = SyncVerdict::Kind::Ask;
        v.ask = std::move(on_page);
        v.ask.insert(v.ask.end(), in_whole.begin(), in_whole.end());
        return v;
    }
    v.kept = std::move(no_answer);
    v.kept.insert(v.kept.end(), on_page_ids.begin(), on_page_ids.end());
    v.kept.insert(v.kept.end(), in_whole_ids.begin(), in_whole_ids.end());
    v.kind = v.kept.empty() ? SyncVerdict::Kind::Store : SyncVerdict::Kind::Keep;
    return v;
}

}  // namespace qv::manager
