#include "manager/listings_sync.h"

#include <QDateTime>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "base/json_file.h"
#include "base/record.h"
#include "manager/online_rows.h"
#include "server/http_client.h"
#include "server/http_pool.h"
#include "server/server_client.h"

namespace qv::manager {

namespace {

std::string entry_id(const Record& entry) { return listing_item_id_text(entry); }

// Servers found without a listing details route, by its address, and until
// when they are not asked again.
std::mutex g_routes_mu;
std::map<std::string, std::chrono::steady_clock::time_point>& routes_missing() {
    static std::map<std::string, std::chrono::steady_clock::time_point> routes;
    return routes;
}
// Routes that answered with an `ok`, so the first request of a run need
// not go alone, and a 404 from one is about its listing, not the route.
std::map<std::string, bool>& routes_answering() {
    static std::map<std::string, bool> routes;
    return routes;
}
constexpr auto kRouteMissingFor = std::chrono::hours(1);

// Until when a route marked missing is not asked, if it is.
std::optional<std::chrono::steady_clock::time_point> route_missing(const std::string& url) {
    std::lock_guard<std::mutex> lock(g_routes_mu);
    auto& missing = routes_missing();
    const auto it = missing.find(url);
    if (it == missing.end()) return std::nullopt;
    if (std::chrono::steady_clock::now() < it->second) return it->second;
    missing.erase(it);
    return std::nullopt;
}

// What each listing says while the route is marked missing: no refresh
// helps until then, and the seller is told when it is asked again.
DetailsSaid not_asked_until(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    const QString at = QDateTime::currentDateTime().addMSecs(std::max<qint64>(0, left.count())).toString(QStringLiteral("HH:mm"));
    return {Presence::Unknown,
            QStringLiteral("the server has no listing details route; it is asked again after %1").arg(at).toStdString(),
            true};
}

}  // namespace

std::future<PageAnswer> HttpSyncRequests::page(int page) {
    return std::async(std::launch::async, [this, page] {
        api::HttpRequest req = api::HttpRequest::get(m_setup.url,
                                                     {{"status", "All"},
                                                      {"site", m_setup.site},
                                                      {"sort", "newest"},
                                                      {"per_page", std::to_string(kListingsPerPage)},
                                                      {"q", ""},
                                                      {"page", std::to_string(page)}},
                                                     m_setup.timeout_ms);
        req.connect_timeout_ms = 5000;
        req.stop = m_setup.cancel;
        api::add_client_identity(req);
        api::HttpResponse r;
        try {
            r = m_http.send(req);
        } catch (const api::TransportError& e) {
            // A server that answered too much, too slowly, not at all or half
            // once connected is running: the seller is told what broke off.
            throw ListingsSyncError(
                e.server_reached() ? ListingsSyncError::Kind::AnswerLimit : ListingsSyncError::Kind::Connect, 0, e.what());
        }
        PageAnswer answer = read_page_answer(r.status, std::move(r.body), m_setup.max_per_page);
        // A listing the server listed a moment ago: asked, it shows whether
        // the details route is there at all.
        if (!answer.entries.empty()) {
            std::lock_guard<std::mutex> lock(m_probe_mu);
            if (page == 1 || !m_probe) m_probe = answer.entries.front().record;
        }
        return answer;
    });
}

std::vector<DetailsSaid> HttpSyncRequests::details(const std::vector<Listing>& listings) {
    using Clock = std::chrono::steady_clock;
    std::vector<DetailsSaid> out(listings.size());
    const std::string& url = m_setup.details_url;
    if (url.empty() || listings.empty()) return out;
    // A route marked missing is not asked: its listings stay unchecked.
    if (const auto until = route_missing(url)) {
        std::fill(out.begin(), out.end(), not_asked_until(*until));
        return out;
    }
    // One time for every details request of the run, from the first.
    if (!m_details_until) m_details_until = Clock::now() + std::chrono::milliseconds(std::max(1L, m_setup.details_ms));
    const Clock::time_point until = *m_details_until;
    // What one request brought: what it says of its listing, and whether
    // the route answered with an `ok` of its own or said it is not there.
    enum class Route { Answers, Missing, Silent };
    auto ask = [this, until, &url](const Listing& listing) -> std::pair<DetailsSaid, Route> {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0 || (m_setup.cancel && m_setup.cancel->load()))
            return {DetailsSaid(Presence::Unknown, "the listing details did not come in time"),
                    Route::Silent};
        QString site = first_text(*listing, {"site", "Site"});
        if (site.isEmpty()) site = QString::fromStdString(m_setup.site);
        const std::string id = entry_id(*listing);
        api::HttpRequest req = api::HttpRequest::get(url, {{"item_id", id}, {"site", site.toStdString()}},
                                                     std::min<long>(m_setup.timeout_ms, static_cast<long>(left)));
        req.connect_timeout_ms = std::min<long>(5000, static_cast<long>(left));
        req.stop = m_setup.cancel;
        req.deadline = until;
        req.max_answer_bytes = kMaxDetailsAnswerBytes;
        // Taken unpacked: a server that packs an answer of megabytes (brotli
        // at its top setting, as some do) takes seconds before enough of it
        // has come to refuse it, while one that fits is a few kilobytes.
        req.accept_encoding = "identity";
        api::add_client_identity(req);
        try {
            const api::HttpResponse r = m_http.send(req);
            const DetailsAnswer answer =
                read_listing_details({QString::fromStdString(id), site, {}}, r.status, r.body, false);
            if (details_route_missing(r.status, answer)) return {said_of(answer), Route::Missing};
            return {said_of(answer), answer.ok ? Route::Answers : Route::Silent};
        } catch (const api::TransportError& e) {
            return {said_of(details_not_answered(QString::fromUtf8(e.what()))), Route::Silent};
        }
    };
    auto answering = [&url] {
        std::lock_guard<std::mutex> lock(g_routes_mu);
        return routes_answering().count(url) > 0;
    };
    auto answered = [&url] {
        std::lock_guard<std::mutex> lock(g_routes_mu);
        routes_answering()[url] = true;
    };
    // A route that never answered and says it is not there may be a server
    // without it, or one that answers so for a listing it no longer has: a
    // listing the pages showed a moment ago tells. Only a route that says so
    // for that one too is marked missing, and not asked for an hour.
    auto missing = [&]() {
        std::optional<Listing> probe;
        {
            std::lock_guard<std::mutex> lock(m_probe_mu);
            if (m_probe) probe = m_probe;
        }
        if (probe) {
            const Route said = ask(*probe).second;
            if (said == Route::Answers) {
                answered();
                return false;
            }
            if (said == Route::Silent) return false;
        }
        std::fprintf(stderr, "[listings] the server has no listing details route: not asked for an hour\n");
        std::lock_guard<std::mutex> lock(g_routes_mu);
        routes_missing()[url] = Clock::now() + kRouteMissingFor;
        routes_answering().erase(url);
        return true;
    };
    size_t next = 0;
    // A route not known to answer is asked once alone first: a server
    // without it hears a request or two, not eight.
    // Listings not asked because the route turned out missing say so.
    auto not_asked_from = [&](size_t from) {
        if (const auto until = route_missing(url))
            for (size_t i = from; i < out.size(); ++i) out[i] = not_asked_until(*until);
    };
    if (!answering()) {
        auto [said, route] = ask(listings[next]);
        out[next++] = std::move(said);
        if (route == Route::Answers) answered();
        if (route == Route::Missing && missing()) {
            not_asked_from(0);
            return out;
        }
    }
    std::deque<std::pair<size_t, std::future<std::pair<DetailsSaid, Route>>>> asked;
    bool gone = false;
    while ((next < listings.size() || !asked.empty())) {
        while (!gone && next < listings.size() && asked.size() < static_cast<size_t>(kPagesAhead)) {
            asked.emplace_back(next, std::async(std::launch::async, ask, listings[next]));
            ++next;
        }
        if (asked.empty()) break;
        auto [i, answer] = std::move(asked.front());
        asked.pop_front();
        auto [said, route] = answer.get();
        out[i] = std::move(said);
        if (route == Route::Answers && !answering()) answered();
        if (route == Route::Missing && !gone && !answering()) {
            gone = missing();
            if (gone) not_asked_from(next);
        }
    }
    return out;
}

namespace {

// The proof's answers from the requests of a run: the pages of a reading are
// asked for a few at once, ahead of the one the proof takes.
class RunAnswers : public SyncAnswers {
public:
    RunAnswers(SyncRequests& requests, const SyncSetup& setup, const std::function<void(const SyncPage&)>& on_page,
               const std::function<void(std::size_t)>& on_asking)
        : m_requests(requests), m_setup(setup), m_on_page(on_page), m_on_asking(on_asking) {}
    ~RunAnswers() override { m_ahead.clear(); }

    bool stopped() const { return m_setup.cancel && m_setup.cancel->load(); }

    std::optional<PageAnswer> next_page(int page, int ahead, bool afresh) override {
        // Pages asked for ahead of a reading that ended go unread.
        if (afresh) m_ahead.clear();
        if (stopped()) return std::nullopt;
        // The page asked for is the first one fetched ahead, or fetched now.
        while (!m_ahead.empty() && m_ahead.front().first < page) m_ahead.pop_front();
        if (m_ahead.empty() || m_ahead.front().first != page) {
            m_ahead.clear();
            m_next = page;
        }
        while (static_cast<int>(m_ahead.size()) < kPagesAhead && m_next <= ahead && !stopped()) {
            m_ahead.emplace_back(m_next, m_requests.page(m_next));
            ++m_next;
        }
        if (m_ahead.empty()) return std::nullopt;
        std::future<PageAnswer> answer = std::move(m_ahead.front().second);
        m_ahead.pop_front();
        return take(answer);
    }

    std::optional<std::map<int, PageAnswer>> pages(const std::vector<int>& pages) override {
        if (stopped()) return std::nullopt;
        std::map<int, std::future<PageAnswer>> reading;
        for (int p : pages) reading.emplace(p, m_requests.page(p));
        std::map<int, PageAnswer> answers;
        for (auto& [p, f] : reading) {
            std::optional<PageAnswer> a = take(f);
            if (!a) return std::nullopt;
            answers.emplace(p, std::move(*a));
        }
        return answers;
    }

    std::optional<std::vector<DetailsSaid>> details(const std::vector<Listing>& listings) override {
        if (stopped()) return std::nullopt;
        if (m_on_asking) {
            try {
                m_on_asking(listings.size());
            } catch (const std::exception& e) {
                std::fprintf(stderr, "[listings] the check could not be shown: %s\n", e.what());
            }
        }
        std::vector<DetailsSaid> said = m_requests.details(listings);
        if (stopped()) return std::nullopt;
        return said;
    }

    void hand_on(const SyncPage& p) override {
        if (!m_on_page) return;
        try {
            m_on_page(p);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[listings] a page could not be shown: %s\n", e.what());
        }
    }

private:
    // An answer, or the failure of its request (a request that ended because
    // the run was stopped: nothing).
    std::optional<PageAnswer> take(std::future<PageAnswer>& answer) {
        try {
            return answer.get();
        } catch (const ListingsSyncError& e) {
            if (stopped()) return std::nullopt;
            PageAnswer failed;
            failed.failure = e;
            return failed;
        }
    }

    SyncRequests& m_requests;
    const SyncSetup& m_setup;
    const std::function<void(const SyncPage&)>& m_on_page;
    const std::function<void(std::size_t)>& m_on_asking;
    std::deque<std::pair<int, std::future<PageAnswer>>> m_ahead;
    int m_next = 1;
};

}  // namespace

SyncOutcome sync_listings(SyncRequests& requests, const SyncSetup& setup,
                          const std::function<void(const SyncPage&)>& on_page, SyncTrace* trace,
                          const std::function<void(std::size_t)>& on_asking) {
    SyncProof proof(setup);
    SyncResult result;
    {
        RunAnswers answers(requests, setup, on_page, on_asking);
        result = proof.run(answers);
        // A request that failed because the run was stopped ends it as stopped.
        if (result.error && answers.stopped()) {
            result.error.reset();
            result.outcome.cancelled = true;
        }
    }
    if (trace) *trace = proof.trace();
    if (result.error) throw *result.error;
    return result.outcome;
}

SyncOutcome _fetch_all_listings(api::HttpPool& http, const SyncSetup& setup,
                                const std::function<void(const SyncPage&)>& on_page,
                                const std::function<void(std::size_t)>& on_asking) {
    HttpSyncRequests requests(http, setup);
    return sync_listings(requests, setup, on_page, nullptr, on_asking);
}

void resume_from_file(SyncSetup& setup, const QString& path) {
    const std::optional<LoadedCache> stopped = _load_listings_cache(path);
    const std::optional<ResumePoint> from =
        stopped && stopped->info().state == CacheState::Incomplete ? std::optional(stopped->info().resume_point())
                                                                   : std::nullopt;
    setup.start_page = from ? from->page + 1 : 1;
    setup.seed = from ? stopped->items : no_listings();
    setup.total_pages = from ? from->total_pages : 0;
    setup.total_entries = from ? from->total_entries : -1;
    setup.per_page = from ? from->per_page : 0;
}

RunSaves::RunSaves(CacheWriter& writer, std::uint64_t run, QString path, QString key, bool beside,
                   bool keep_listings, const std::atomic<bool>* cancel, std::shared_ptr<CacheSync> state)
    : m_writer(writer),
      m_run(run),
      m_path(std::move(path)),
      m_beside_path(resume_cache_path(m_path)),
      m_key(std::move(key)),
      m_beside(beside),
      m_keep_listings(keep_listings),
      m_cancel(cancel),
      m_state(std::move(state)),
      m_begun_at(now_seconds()) {}

CacheSave RunSaves::save(ListingsPtr items, const QString& path) const {
    CacheSave s;
    s.path = path;
    s.key = m_key;
    s.items = std::move(items);
    return s;
}

void RunSaves::submit(CacheSave s, bool now) {
    if ((s.items->empty() && m_keep_listings) || (m_cancel && m_cancel->load())) return;
    if (m_state) m_state->saved(m_run, s);
    m_writer.submit(std::move(s), m_run, now);
}

void RunSaves::remove(const QString& path) {
    if (m_cancel && m_cancel->load()) return;
    if (m_state) m_state->removed(m_run, path);
    m_writer.remove(path, m_run);
}

void RunSaves::page(const SyncPage& p) {
    if (m_state && !(m_cancel && m_cancel->load())) m_state->page(m_run, p);
    // Beside a whole list only pages to resume from are kept: the run's end
    // writes the list that completes it in its place.
    const bool ends = p.complete || p.capped || p.unchecked > 0;
    if (m_beside && ends) return;
    CacheSave s = save(p.items, pages_path());
    if (m_beside) s.begun_at = m_begun_at;
    // The list a run ends with stands without page numbers: one that keeps
    // listings it could not check is no stopped run to resume.
    if (p.unchecked == 0) {
        s.page = p.page;
        s.total_pages = p.total_pages;
    }
    s.complete = p.complete;
    s.capped = p.capped;
    s.unchecked = p.unchecked;
    s.not_checked = p.not_checked;
    s.left_out = p.left_out;
    if (p.total_entries >= 0) s.total_entries = p.total_entries;
    if (p.per_page > 0) s.per_page = p.per_page;
    m_last_page = s;
    submit(std::move(s), false);
}

bool RunSaves::end(const SyncOutcome& o) {
    if (o.items->empty() && m_keep_listings) {
        // The server has no listings: the cached ones stay, and the pages of
        // a refresh that stopped before are no ground to resume from.
        remove(m_beside_path);
        return true;
    }
    // The final save: complete without page numbers, or, stopped by the page
    // limit, the first pages only and never "complete". Either replaces the
    // pages of a refresh that stopped before.
    CacheSave s = save(o.items, m_path);
    // Not complete while it keeps listings no answer showed ended.
    s.complete = o.unchecked == 0;
    s.unchecked = o.unchecked;
    s.not_checked = o.not_checked;
    s.left_out = o.left_out;
    if (o.capped) {
        s.page = o.page;
        s.total_pages = o.total_pages;
        s.complete = false;
        s.capped = true;
    }
    s.drop = m_beside_path;
    submit(std::move(s), true);
    return false;
}

void RunSaves::failed(const ListingsSyncError& e, const SyncSetup& setup) {
    if (e.kind == ListingsSyncError::Kind::Changed && !(m_cancel && m_cancel->load())) {
        if (m_beside) {
            remove(m_beside_path);
        } else {
            if (!m_last_page && !setup.seed->empty()) {
                m_last_page = save(setup.seed, m_path);
                m_last_page->page = setup.start_page - 1;
                m_last_page->total_pages = setup.total_pages;
                m_last_page->complete = false;
            }
            if (m_last_page) {
                m_last_page->changed = true;
                submit(std::move(*m_last_page), true);
                m_last_page.reset();
            }
        }
    }
    m_writer.flush_all();  // the pages received so far, for the next resume
}

}  // namespace qv::manager
