#include "manager/listings_sync.h"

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

std::string entry_id(const Record& entry) { return listing_item_id(entry).toStdString(); }

// Servers found without a listing details route, by its address, and until
// when they are not asked again.
std::mutex g_routes_mu;
std::map<std::string, std::chrono::steady_clock::time_point>& routes_missing() {
    static std::map<std::string, std::chrono::steady_clock::time_point> routes;
    return routes;
}
// Routes that answered, so the first request of a run need not go alone.
std::map<std::string, bool>& routes_answering() {
    static std::map<std::string, bool> routes;
    return routes;
}
constexpr auto kRouteMissingFor = std::chrono::hours(1);

bool route_missing(const std::string& url) {
    std::lock_guard<std::mutex> lock(g_routes_mu);
    auto& missing = routes_missing();
    const auto it = missing.find(url);
    if (it == missing.end()) return false;
    if (std::chrono::steady_clock::now() < it->second) return true;
    missing.erase(it);
    return false;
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
        return read_page_answer(r.status, std::move(r.body), m_setup.max_per_page);
    });
}

std::vector<Presence> HttpSyncRequests::details(const std::vector<Listing>& listings) {
    using Clock = std::chrono::steady_clock;
    std::vector<Presence> out(listings.size(), Presence::Unknown);
    const std::string& url = m_setup.details_url;
    if (url.empty() || listings.empty() || route_missing(url)) return out;
    // One time for every details request of the run, from the first.
    if (!m_details_until) m_details_until = Clock::now() + std::chrono::milliseconds(std::max(1L, m_setup.details_ms));
    const Clock::time_point until = *m_details_until;
    auto ask = [this, until, &url](const Listing& listing) -> std::pair<Presence, bool> {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0 || (m_setup.cancel && m_setup.cancel->load())) return {Presence::Unknown, false};
        QString site = first_text(*listing, {"site", "Site"});
        if (site.isEmpty()) site = QString::fromStdString(m_setup.site);
        api::HttpRequest req = api::HttpRequest::get(
            url, {{"item_id", entry_id(*listing)}, {"site", site.toStdString()}},
            std::min<long>(m_setup.timeout_ms, static_cast<long>(left)));
        req.connect_timeout_ms = std::min<long>(5000, static_cast<long>(left));
        req.stop = m_setup.cancel;
        req.deadline = until;
        req.max_answer_bytes = kMaxDetailsAnswerBytes;
        api::add_client_identity(req);
        try {
            const api::HttpResponse r = m_http.send(req);
            if (details_route_missing(r.status, r.body)) return {Presence::Unknown, true};
            return {read_details_answer(r.status, r.body), false};
        } catch (const api::TransportError&) {
            return {Presence::Unknown, false};
        }
    };
    auto missing = [&url] {
        std::fprintf(stderr, "[listings] the server has no listing details route: not asked for an hour\n");
        std::lock_guard<std::mutex> lock(g_routes_mu);
        routes_missing()[url] = Clock::now() + kRouteMissingFor;
        routes_answering().erase(url);
    };
    size_t next = 0;
    bool answering = false;
    {
        std::lock_guard<std::mutex> lock(g_routes_mu);
        answering = routes_answering().count(url) > 0;
    }
    // A route not known to answer is asked once alone first: a server
    // without it hears one request, not eight.
    if (!answering) {
        const auto [presence, no_route] = ask(listings[next]);
        out[next++] = presence;
        if (no_route) {
            missing();
            return out;
        }
        if (presence != Presence::Unknown) {
            std::lock_guard<std::mutex> lock(g_routes_mu);
            routes_answering()[url] = true;
        }
    }
    std::deque<std::pair<size_t, std::future<std::pair<Presence, bool>>>> asked;
    bool gone = false;
    while ((next < listings.size() || !asked.empty())) {
        while (!gone && next < listings.size() && asked.size() < static_cast<size_t>(kPagesAhead)) {
            asked.emplace_back(next, std::async(std::launch::async, ask, listings[next]));
            ++next;
        }
        if (asked.empty()) break;
        auto [i, answer] = std::move(asked.front());
        asked.pop_front();
        const auto [presence, no_route] = answer.get();
        out[i] = presence;
        if (no_route && !gone) {
            gone = true;
            missing();
        }
    }
    return out;
}

SyncOutcome sync_listings(SyncRequests& requests, const SyncSetup& setup,
                          const std::function<void(const SyncPage&)>& on_page, SyncTrace* trace) {
    SyncProof proof(setup);
    std::deque<std::pair<int, std::future<PageAnswer>>> ahead;
    int next = 1;
    auto stopped = [&setup] { return setup.cancel && setup.cancel->load(); };
    auto cancelled = [&] {
        ahead.clear();
        if (trace) *trace = proof.trace();
        SyncOutcome o;
        o.cancelled = true;
        o.items = proof.list();
        o.page = proof.last_page();
        o.total_pages = proof.total_pages();
        return o;
    };
    auto hand_on = [&on_page](const SyncPage& p) {
        if (!on_page) return;
        try {
            on_page(p);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[listings] a page could not be shown: %s\n", e.what());
        }
    };
    SyncStep step = proof.start();
    for (;;) {
        for (const SyncPage& p : step.hand) hand_on(p);
        try {
            switch (step.kind) {
                case SyncStep::Kind::Done:
                    ahead.clear();
                    if (trace) *trace = proof.trace();
                    return step.outcome;
                case SyncStep::Kind::Failed:
                    if (stopped()) return cancelled();
                    ahead.clear();
                    if (trace) *trace = proof.trace();
                    throw *step.error;
                case SyncStep::Kind::Page: {
                    // Pages asked for ahead of a reading that ended go unread.
                    if (step.afresh) ahead.clear();
                    if (stopped()) return cancelled();
                    // The page asked for is the first one fetched ahead, or fetched now.
                    while (!ahead.empty() && ahead.front().first < step.page) ahead.pop_front();
                    if (ahead.empty() || ahead.front().first != step.page) {
                        ahead.clear();
                        next = step.page;
                    }
                    while (static_cast<int>(ahead.size()) < kPagesAhead && next <= step.ahead && !stopped()) {
                        ahead.emplace_back(next, requests.page(next));
                        ++next;
                    }
                    if (ahead.empty()) return cancelled();
                    std::future<PageAnswer> answer = std::move(ahead.front().second);
                    ahead.pop_front();
                    step = proof.page(answer.get());
                    break;
                }
                case SyncStep::Kind::Read: {
                    if (stopped()) return cancelled();
                    std::map<int, std::future<PageAnswer>> reading;
                    for (int p : step.pages) reading.emplace(p, requests.page(p));
                    std::map<int, PageAnswer> answers;
                    for (auto& [p, f] : reading) answers.emplace(p, f.get());
                    step = proof.read(std::move(answers));
                    break;
                }
                case SyncStep::Kind::Ask: {
                    if (stopped()) return cancelled();
                    const std::vector<Presence> answers = requests.details(step.ask);
                    if (stopped()) return cancelled();
                    step = proof.details(answers);
                    break;
                }
            }
        } catch (const ListingsSyncError&) {
            // A request ended because the run was stopped: the run ends so.
            if (stopped()) return cancelled();
            ahead.clear();
            if (trace) *trace = proof.trace();
            throw;
        }
    }
}

SyncOutcome _fetch_all_listings(api::HttpPool& http, const SyncSetup& setup,
                                const std::function<void(const SyncPage&)>& on_page) {
    HttpSyncRequests requests(http, setup);
    return sync_listings(requests, setup, on_page);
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
      m_state(std::move(state)) {}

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
    if (m_beside && (p.complete || p.capped)) return;
    CacheSave s = save(p.items, pages_path());
    s.page = p.page;
    s.total_pages = p.total_pages;
    s.complete = p.complete;
    s.capped = p.capped;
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
