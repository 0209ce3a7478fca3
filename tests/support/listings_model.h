#pragma once
// An account of listings that a sync reads without a socket: the pages are
// answered as the stand-in's listings endpoint answers them (the same JSON,
// read by the program's own reader), in an order the test chooses or at
// random, while the account lives on between any two answers; the listing
// details answer from the account as it is then. Answers are made when the
// run takes them (a page asked for ahead and dropped is never answered), on
// the run's own thread.

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/record.h"
#include "manager/listings_sync.h"

namespace qv::test {

class LocalHttpServer;

// How the model's pages are cut and what they state.
struct ListingsShape {
    bool with_total = true;  // items, page, per_page, total_pages, total_entries; else items and total_pages
    int overlap = 0;         // pages after the first start with the last listings of the page before
    int page_size = 200;     // the size the server cuts its pages by, whatever is asked
    int later_page_size = 0;  // pages after the first are cut by this size (0: the same)
    int first_page = 1;       // 0: pages counted from 0 (page 1 asked is the second)
    bool bare_list = false;   // every answer is the page's listings as one list
    std::optional<Record> total_pages;  // what every page states as its page count (nothing: the true one)
};

class ListingsModel : public manager::SyncRequests {
public:
    using Shape = ListingsShape;
    explicit ListingsModel(int count, Shape shape = Shape(), unsigned seed = 1);
    // The stand-in's listing switches (count, pages_only, duplicate_ids,
    // page_size, later_page_size, first_page, total_pages, bare_list,
    // empty_page, empty_first_page, page_error, page_answer, change,
    // change_after, change_every, ends, inserts, twice, beyond,
    // grow_every_later_page, answer_order), with the same meaning.
    static std::unique_ptr<ListingsModel> from_switches(const Record& switches, unsigned seed = 1);
    // The `ends` switch for n listings that end, every third from listing `from` on.
    static Record ends_every_third(int from, int n);

    // A listing's id ("11" and ten digits of its number) and its record.
    static std::string id_of(int k);
    static Record record(int k);
    static manager::ListingsPtr records(const std::vector<int>& numbers);

    Shape& shape() { return m_shape; }
    // The account as it stands: its places, newest first (a number twice is
    // a listing the list holds twice).
    std::vector<int>& list() { return m_list; }
    // Each listing once, in the order of its places.
    std::vector<std::string> ids() const { return ids_of(m_list); }
    static std::vector<std::string> ids_of(const std::vector<int>& list);
    // A listing number not used yet.
    int fresh() { return m_next++; }
    // The stand-in's `change` steps, taken now: "insert_top" (a listing new
    // at the top), "swap" (the sixth and the 206th swap places),
    // "leave_read" (the sixth ends), "leave_page_2" (the 206th ends).
    void change(const Record& steps);

    // Called before each answer is made: the answer's number (0 the first)
    // and the page asked; the account may change here.
    using Before = std::function<void(ListingsModel&, int nth, int page)>;
    void before_each(Before f) { m_before.push_back(std::move(f)); }
    // The `change` steps once `after` more answers were given from now, and
    // with `every` again after every `every` answers more; and no more
    // changes from now on.
    void changes(const Record& steps, int after, int every = 0);
    void no_more_changes() { m_before.clear(); }
    // One page answered with this status and body from now on (a status of
    // 0: answered as it is again).
    void answer_page(int page, long status, std::string body);
    // Whether a page was answered already (before the answer being made).
    bool answered(int page) const { return m_answered.count(page) > 0; }
    int answers() const { return static_cast<int>(m_seen.size()); }
    int later_answers() const { return m_later; }

    // A listing shown once more beyond a page's size: the next page's first
    // (`listing` empty) or that listing, on top of the page or after its own,
    // on every page but the last or on the pages listed.
    struct Beyond {
        std::optional<int> listing;
        bool top = false;
        std::set<int> pages;
        bool every_page = false;  // the last one too
    };
    void show_beyond(std::optional<Beyond> b) { m_beyond = std::move(b); }
    // A listing shown once more right after the entry at `after`, beyond the page's size.
    void show_extra(int listing, int after) { m_extras.emplace_back(listing, after); }
    void drop_extra() {
        if (!m_extras.empty()) m_extras.pop_back();
    }
    std::set<std::string> shown_beyond() const;

    // A page's answer as a proxy or a broken server spoils it, once made:
    // change the answer, or give a status and a body of its own.
    using Spoil = std::function<std::optional<std::pair<long, std::string>>(int page, Record& answer)>;
    void spoil(Spoil f) { m_spoil = std::move(f); }

    // The pages in the order they are answered while they are asked for at
    // once (a page not asked for yet does not hold the others up); past its
    // end, pages go as taken, or at random with `shuffle`.
    void answer_order(std::vector<int> order) { m_order = std::move(order); }
    void shuffle(bool on) { m_shuffle = on; }

    // A cache in front of the server that serves `page` as it is now, from
    // now on.
    void keep_stale(int page);
    // The listings the stale pages show.
    std::set<std::string> stale_shown();
    // A second copy of the account as it is now, that each answer (and each
    // details answer) comes from at random from now on, until it catches up.
    void copy_behind() { m_behind = m_list; }
    const std::optional<std::vector<int>>& behind() const { return m_behind; }
    void catch_up() { m_behind.reset(); }

    // How the listing details answer: from the account (held or ended), or
    // with nothing (no route, a failure, an answer that never comes in time).
    enum class Details { Account, Nothing };
    void details_answer(Details d) { m_details = d; }
    // An answer of its own for a listing (true: held, false: ended).
    void details_say(const std::string& id, bool held) { m_details_say[id] = held; }
    // What each details answer says instead, given the listing and the
    // truth (the account's, as the answer is made): held, ended, or nothing
    // (a failure). Called on the thread that asks, under the model's lock.
    using DetailsSay = std::function<std::optional<bool>(const std::string& id, bool held)>;
    void details_from(DetailsSay say) { m_details_from = std::move(say); }
    // The answer itself (its status and body; a status of 0: no answer) a
    // listing's details get instead, given the truth; nothing: as above.
    // Every answer is read by the program's one details reader, asked on the
    // listing's site ("NL" where it names none).
    using DetailsText = std::function<std::optional<std::pair<long, std::string>>(const std::string& id, bool held)>;
    void details_text(DetailsText text) { m_details_text = std::move(text); }

    // The requests: pages asked for (in the order asked), and details asked.
    std::vector<int> pages_asked() const;
    int details_asked() const { return m_details_asked; }
    void forget() {
        std::lock_guard<std::mutex> lock(m_mu);
        m_asked.clear();
        m_details_asked = 0;
    }
    // The account as each answer saw it (each listing once), with its page.
    struct Seen {
        int page = 0;
        std::vector<int> account;      // the account the answer was cut from
        std::set<std::string> beyond;  // the listings shown beyond a page's size, up to then
        bool behind = false;           // answered from the copy a change behind
        std::vector<std::string> ids() const { return ids_of(account); }
    };
    const std::vector<Seen>& seen() const { return m_seen; }

    std::future<manager::PageAnswer> page(int page) override;
    std::vector<manager::DetailsSaid> details(const std::vector<manager::Listing>& listings) override;
    // One page's answer as a server sends it (its status and body), made
    // now; and the details answer of one listing as a server sends it.
    std::pair<long, std::string> answer_text(int page);
    std::pair<long, std::string> details_of(const std::string& id);

private:
    struct Ticket {
        int page = 0;
        std::optional<manager::PageAnswer> answer;
    };
    manager::PageAnswer collect(const std::shared_ptr<Ticket>& ticket);
    // The listing's record, made once, and the bytes it takes written out.
    const std::pair<manager::Listing, qint64>& listing(int k);
    std::map<int, std::pair<manager::Listing, qint64>> m_records;
    manager::PageAnswer answer(int page);
    // The account the answer to `page` comes from, now (the account may
    // change first), and what the page shows of it.
    const std::vector<int>* account_for(int page, std::vector<int>& shown, int& total_pages);
    std::vector<int> cut(const std::vector<int>& account, int page, int& total_pages);

    Shape m_shape;
    std::mt19937 m_rng;
    std::vector<int> m_list;
    int m_next = 0;
    std::vector<Before> m_before;
    std::optional<Beyond> m_beyond;
    std::vector<std::pair<int, int>> m_extras;
    std::set<std::string> m_ever_beyond;
    Spoil m_spoil;
    std::vector<int> m_order;
    size_t m_order_at = 0;
    bool m_shuffle = false;
    std::map<int, std::vector<int>> m_stale;
    std::optional<std::vector<int>> m_behind;
    Details m_details = Details::Account;
    std::map<std::string, bool> m_details_say;
    DetailsSay m_details_from;
    DetailsText m_details_text;
    int m_details_asked = 0;
    std::vector<std::weak_ptr<Ticket>> m_waiting;
    std::vector<int> m_asked;
    std::set<int> m_answered;
    int m_later = 0;
    std::vector<Seen> m_seen;
    mutable std::mutex m_mu;
};

// The model served over HTTP (GET /web/listings and /web/listing_details on
// a loopback port), one request at a time, for runs end to end.
class ModelServer {
public:
    explicit ModelServer(ListingsModel& model);
    ~ModelServer();
    std::string url() const;          // .../web/listings
    std::string details_url() const;  // .../web/listing_details
    // A setup for a run against it.
    manager::SyncSetup setup() const;

private:
    ListingsModel& m_model;
    std::mutex m_mu;
    std::unique_ptr<LocalHttpServer> m_server;
};

// The answer and page shapes a sync is tried in, as the stand-in's
// switches: with a total or with items and total_pages alone, and pages that
// start with the last listing of the page before.
struct ListingsPageShape {
    const char* name;
    Record switches;
};
std::vector<ListingsPageShape> listings_page_shapes();

// A run of the sync over the model (its details asked too, unless the setup
// says otherwise: `details_url` "none").
manager::SyncOutcome sync_over(ListingsModel& model, manager::SyncSetup setup = {},
                               const std::function<void(const manager::SyncPage&)>& on_page = {},
                               manager::SyncTrace* trace = nullptr);
// The refresh waiting beside the whole list a cache file holds now (its
// pages, read beside that list), if any.
std::optional<manager::ResumePoint> pending_beside(const QString& cache_path);

// A page callback that keeps every page handed on.
inline std::function<void(const manager::SyncPage&)> into(std::vector<manager::SyncPage>& handed) {
    return [&handed](const manager::SyncPage& p) { handed.push_back(p); };
}

}  // namespace qv::test
