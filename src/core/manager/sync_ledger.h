#pragma once
// What a listings sync saw of each listing, and the one rule over it that
// says what the run may store: a listing leaves a list stored as whole only
// on an answer that shows it ended. A details request that failed, timed out,
// answered an error or a 404, or was not sent at all (a route marked missing)
// proves nothing: such a listing is kept, and the list is not stored as whole.
//
// Every answer of a run goes in as it comes (each page of each reading, each
// listing details answer, the list a refresh replaces); at a reading's end
// the verdict over the ledger and the reading's list says what the run does.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "manager/details_answer.h"
#include "manager/listings_cache.h"

namespace qv::manager {

// What the listing details say of one listing (details_answer.h): found,
// that the server holds it (Held); not found, that it holds no such listing
// (Ended); not found in the server's own words (Unconfirmed), which proves
// the end only where the list a refresh replaces kept the listing on the
// same words of an earlier run; anything else (a failed request, an error
// status, an answer about another listing, a request not sent) nothing.
enum class Presence { Held, Ended, Unconfirmed, Unknown };

struct DetailsSaid {
    Presence presence = Presence::Unknown;
    std::string text;  // the reason a request failed, or the server's words
    // Unknown only: the details were not asked at all (no route to ask).
    bool not_asked = false;
    DetailsSaid(Presence p = Presence::Unknown, std::string t = {}, bool asked_not = false)
        : presence(p), text(std::move(t)), not_asked(asked_not) {}
};
// What an answer of the one details reader says, for the ledger.
DetailsSaid said_of(const DetailsAnswer& answer);

// What a run saw last of one listing.
enum class Sighting {
    OnPage,         // a page of a reading showed it live; its details were not asked since
    InWholeList,    // only the list a refresh replaces holds it; its details were not asked
    LiveByDetails,  // the details said the server holds it, after any answer showed it ended
    Ended,          // the details said it ended, or an answer that is the whole account lacked it
    NoAnswer,       // its details were asked and said nothing
};

class SyncLedger {
public:
    // The list a refresh replaces, before the run's first answer. It is
    // read on a thread of its own while the run's first pages come, and
    // waited for where it is first needed.
    void replaces(ListingsPtr whole);
    // A page showed a listing live, after `before` (the id of the listing
    // shown right before it, or nothing at the top). Returns the id as the
    // ledger keeps it, to be the next one's `before`.
    const std::string* shown_live(const std::string& id, const Listing& record, const std::string* before);
    // An answer that is the whole account (its one page, or a bare list),
    // its listings noted shown first: every listing the ledger holds that
    // `listed` says it lacks ended, and every listing of the list replaced
    // that no answer showed.
    void whole_account(const std::function<bool(const std::string&)>& listed);
    // The details said `said` of a listing. An Unconfirmed end of a listing
    // the list replaced kept on the same words (heard_before) is an end.
    void details(const std::string& id, const Listing& record, const DetailsSaid& said);
    // The listings the list a refresh replaces kept unchecked, as it names
    // them: those the server called not found in its own words then.
    void heard_before(const NotCheckedList& kept);
    // Why a listing the verdict keeps was not shown ended: the last its
    // details said, or that they were not asked.
    NotChecked why_kept(const std::string& id) const;
    // The listings left out on the server's words heard the second time.
    const NotCheckedList& left_out() const { return m_left_out; }

    // What the run saw last of a listing; nothing for one it never saw.
    std::optional<Sighting> sighting(const std::string& id) const;
    // Whether the list a refresh replaces holds a listing, and whether any
    // answer of the run showed it live.
    bool in_whole_list(const std::string& id) const;
    bool shown_live_ever(const std::string& id) const;
    // Every listing the run saw, with what it saw last of it.
    void each(const std::function<void(const std::string& id, Sighting, const Listing&)>& fn) const;
    std::size_t size() const { return m_entries.size(); }

    // `list` (ids in `ids`, in its order) with `kept` taken in, each right
    // after the listing it was last shown after that the list holds (or
    // another kept listing), at the top when none is.
    std::vector<Listing> with_kept(const Listings& list, const std::vector<std::string>& ids,
                                   const std::vector<std::string>& kept) const;

private:
    // What the run saw of a listing an answer showed (a page, the details).
    struct Entry {
        Listing record;
        std::uint64_t live = 0;        // when an answer last showed it live (0: none did)
        std::uint64_t held = 0;        // when the details last said it is held
        std::uint64_t ended = 0;       // when an answer last showed it ended
        std::uint64_t unanswered = 0;  // when its details were last asked without an answer
        const std::string* before = nullptr;  // the listing shown right before it (a key of m_entries)
    };
    // The list a refresh replaces: each record's id, and each id's place.
    struct WholeList {
        ListingsPtr list;
        std::vector<std::string> ids;
        std::unordered_map<std::string, std::size_t> at;
    };
    static Sighting sighting_of(const Entry& e);
    // What the run saw last of a listing only the list replaced holds.
    Sighting whole_only() const { return m_whole_account_at > 0 ? Sighting::Ended : Sighting::InWholeList; }
    const WholeList& whole() const;
    // The listing it stood after, last it was shown (or in the list replaced).
    std::optional<std::string> before_of(const std::string& id) const;
    Listing record_of(const std::string& id) const;
    std::unordered_map<std::string, Entry> m_entries;
    // What the last details answer said of a listing that showed no end, and
    // the listings the replaced list kept on the server's words.
    std::unordered_map<std::string, DetailsSaid> m_said;
    std::unordered_set<std::string> m_not_found_before;
    NotCheckedList m_left_out;
    std::shared_future<std::shared_ptr<const WholeList>> m_indexing;
    mutable std::shared_ptr<const WholeList> m_whole;
    std::uint64_t m_whole_account_at = 0;  // when an answer that is the whole account came (0: none)
    std::uint64_t m_clock = 0;
};

// What a run does with the list a reading gave, once the reading proved
// itself (the list is the server's list as its pages show it).
struct SyncVerdict {
    enum class Kind {
        Store,      // the list is whole: stored as complete
        Ask,        // ask the details of `ask` (one request each), then judge again
        ReadAgain,  // read the account again from page 1
        Changed,    // a listing the list lacks is live, and no reading is left: the run fails, the stored list stays
        Keep,       // stored with `kept` taken in, not as complete: no answer showed them ended
    };
    Kind kind = Kind::Store;
    std::vector<Listing> ask;
    std::vector<std::string> kept;
};

struct VerdictRules {
    bool can_ask = true;        // the run has a listing details route to ask
    bool readings_left = true;  // the run may read the account again
    // Listings a page showed that the list lacks: past this many, reading
    // the account again (a request a page) costs less than asking each.
    std::size_t most_to_ask = 8;
};

// The verdict, by what the run saw last of each listing the list lacks
// (`listed` says whether the list holds an id):
//
//   seen last                 the run
//   Ended                     lets it go
//   LiveByDetails             reads again; Changed when no reading is left
//   OnPage                    asks; reads again first when there are more
//                             than most_to_ask and a reading is left, or the
//                             details cannot be asked; keeps it when neither
//   InWholeList               asks; keeps it when the details cannot be asked
//   NoAnswer                  keeps it (details failed, or not found in
//                             the server's words heard the first time)
//
// Store only when every listing the list lacks ended.
SyncVerdict verdict(const SyncLedger& ledger, const std::function<bool(const std::string&)>& listed,
                    const VerdictRules& rules);

}  // namespace qv::manager
