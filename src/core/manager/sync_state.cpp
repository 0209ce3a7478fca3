/*
 * Decides where a listings sync starts, where its pages go and what its cache is taken to hold
 * after each save. Free functions turn a cache's state into a plan, and a save into the next
 * state. CacheSync keeps one cache's state and the run going on it under a mutex, and ignores
 * reports whose run id is not the current one, so a run has to begin before its pages and saves
 * count. CacheSyncs hands the same CacheSync to everyone who asks for a path.
 */
#include "manager/sync_state.h"

#include "manager/listings_sync.h"

namespace qv::manager {

RunStart refresh_start(const CacheInfo& info) {
    switch (info.state) {
        case CacheState::Missing:
        case CacheState::Empty:
            return {1, false, true};
        case CacheState::Outdated:
            // The listings moved under the run that read these: every page again.
            return {};
        case CacheState::Incomplete:
            // With page 7 as the last one stored, the run starts at page 8 and takes the earlier
            // pages from the file.
            return {info.page + 1, true, false};
        case CacheState::Capped:
        case CacheState::Unchecked:
        case CacheState::Complete:
            // A refresh that stopped resumes beside the whole list.
            if (info.pending) return {info.pending->page + 1, true, false};
            return {};
    }
    return {};
}

// Leaves `whole` at its empty default; plan_run_by_file fills it from the file it has loaded.
RunPlan refresh_plan(const CacheInfo& info) {
    RunPlan plan;
    plan.start = refresh_start(info);
    plan.beside = holds_whole_list(info);
    plan.keep_listings = info.count > 0;
    if (plan.beside) plan.kept_before = info.not_checked;
    return plan;
}

// Without `info` the plan cannot tell whether a whole list exists, so `beside` stays false until
// plan_after_reading sets it from the file.
RunPlan plan_run(const std::optional<CacheInfo>& info, const std::optional<RunStart>& start, const ListingsPtr& seed) {
    RunPlan plan;
    if (start) plan.start = *start;
    const bool seeded = seed && !seed->empty();
    if (info) {
        plan.beside = holds_whole_list(*info);
        plan.keep_listings = info->count > 0;
        if (plan.beside) plan.kept_before = info->not_checked;
        // A resume from the list in memory holds it against what its stopped run knew.
        if (start && start->start_page > 1 && !start->from_file) plan.known = info->resume_point();
    }
    plan.keep_listings = plan.keep_listings || seeded;
    return plan;
}

// `known` stays as asked too. keep_listings can only turn from false to true here, so a seed stays
// protected even when the file turns out to hold nothing.
RunPlan plan_after_reading(RunPlan asked, bool start_asked, const RunPlan& by_file) {
    if (!start_asked) asked.start = by_file.start;
    asked.beside = by_file.beside;
    asked.keep_listings = asked.keep_listings || by_file.keep_listings;
    asked.whole = by_file.whole;
    asked.kept_before = by_file.kept_before;
    return asked;
}

bool run_resumes(const std::optional<RunStart>& start, const ListingsPtr& seed) {
    // A start at page 8 with neither a file nor a filled seed is no resume: nothing would stand
    // for pages 1 to 7.
    return start && start->start_page > 1 && (start->from_file || (seed && !seed->empty()));
}

QString run_banner(bool background, bool resume, bool nothing_shown) {
    if (background)
        return resume ? QStringLiteral("Resuming local cache sync…") : QStringLiteral("Fetching latest changes to local cache…");
    if (resume) return QStringLiteral("Resuming sync to local cache…");
    if (nothing_shown)
        return QStringLiteral("Fetching all your eBay listings to local cache — first sync can take a moment.");
    return QStringLiteral("Fetching latest changes to local cache…");
}

QString checking_banner(std::size_t asked, qsizetype loaded) {
    return QString::fromUtf8("Asking the server whether %1 %2 ended…  (%3 loaded)")
        .arg(asked)
        .arg(asked == 1 ? QStringLiteral("listing") : QStringLiteral("listings"))
        .arg(loaded);
}

bool shown_stands_for(const CacheInfo& info, bool same_key, qsizetype shown) { return same_key && shown == info.count; }

// A refresh stopped beside a whole list does not count: it waits in `pending` while the state
// stays that of the whole list, and refresh_start picks it up.
bool opening_resumes(const CacheInfo& info, bool run_going) { return info.state == CacheState::Incomplete && !run_going; }

bool shows_run_list(const ListingsPtr& list, bool shown_empty, bool cache_keeps_listings) {
    return !list->empty() || shown_empty || !cache_keeps_listings;
}

FailureNotice failure_notice(const ListingsSyncError& e, bool background) {
    FailureNotice n;
    n.text = sync_failure_message(e);
    // Changed is tested before `background`, so a background run shows this line as well; its
    // other failures keep Way::Nothing, though title and text are still filled in.
    if (e.kind == ListingsSyncError::Kind::Changed) n.way = FailureNotice::Way::Line;
    else if (!background) n.way = FailureNotice::Way::Box;
    n.title = e.kind == ListingsSyncError::Kind::Auth ? QString::fromUtf8(kNotAuthorizedTitle) : QStringLiteral("Listings");
    return n;
}

CacheInfo after_save(CacheInfo before, const CacheSave& save, const QString& cache_path, double now) {
    if (save.path != cache_path) {
        // The pages of a refresh beside the whole list: only what waits there changes.
        if (save.remove || save.complete || save.capped || save.changed || save.unchecked > 0) before.pending.reset();
        else
            before.pending = ResumePoint{save.page.value_or(0), save.total_pages.value_or(0),
                                         save.total_entries.value_or(-1), save.per_page.value_or(0)};
        return before;
    }
    // Returns before `items` is read, so a removal needs no list; any waiting refresh is forgotten
    // with the rest.
    if (save.remove) return CacheInfo{};
    CacheInfo info;
    info.count = static_cast<qsizetype>(save.items->size());
    info.page = save.page.value_or(0);
    info.total_pages = save.total_pages.value_or(0);
    info.state =
        cache_state(info.count, save.complete, save.capped, info.page, info.total_pages, save.changed, save.unchecked);
    info.unchecked = info.state == CacheState::Unchecked ? save.unchecked : 0;
    if (info.state == CacheState::Unchecked) info.not_checked = save.not_checked;
    info.left_out = save.left_out;
    info.total_entries = save.total_entries.value_or(-1);
    info.per_page = save.per_page.value_or(0);
    info.saved_at = now;
    // The save that completes a refresh replaces the pages waiting beside it.
    if (save.drop.isEmpty()) info.pending = before.pending;
    return info;
}

std::optional<CacheInfo> CacheSync::info() const {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_info;
}

std::uint64_t CacheSync::runs_begun() const {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_runs_begun;
}

bool CacheSync::read(CacheInfo info, std::uint64_t during, std::optional<std::uint64_t> begun) {
    std::lock_guard<std::mutex> lock(m_mu);
    // A run that began after the read did (going, or ended already), or one
    // beside the list that ended since: what its saves left is newer than
    // the file as read.
    const bool began_since = begun && m_runs_begun != *begun;
    // With run 5 going, a read made during 5 is taken and one made during 0 is stale; with no run
    // going, only 0 is taken. While m_info is empty, any read is taken.
    if (m_info && (began_since || (m_run ? m_run->id != during : during != 0))) return false;
    if (during != 0 && m_info) info.pending = m_info->pending;
    m_info = std::move(info);
    return true;
}

bool CacheSync::begin(const SyncRun& run) {
    std::lock_guard<std::mutex> lock(m_mu);
    if (m_run) {
        if (run.background || !m_run->background) return false;
        *m_run->cancel = true;
    }
    m_run = run;
    // The list of the run before must not pass for a page of this one.
    m_latest = no_listings();
    ++m_runs_begun;
    return true;
}

std::optional<SyncRun> CacheSync::run() const {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_run;
}

ListingsPtr CacheSync::latest() const {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_latest;
}

bool CacheSync::is_current(std::uint64_t run) const {
    std::lock_guard<std::mutex> lock(m_mu);
    return current(run);
}

bool CacheSync::finish(std::uint64_t run) {
    std::lock_guard<std::mutex> lock(m_mu);
    // A run that was taken over or stopped gets false here, so its end does not clear the run that
    // replaced it.
    if (!current(run)) return false;
    m_run.reset();
    return true;
}

void CacheSync::stop() {
    std::lock_guard<std::mutex> lock(m_mu);
    // The flag is shared with every copy of the SyncRun, so the run's own thread sees it after
    // m_run is cleared.
    if (m_run) *m_run->cancel = true;
    m_run.reset();
}

void CacheSync::set_beside(std::uint64_t run, bool beside) {
    std::lock_guard<std::mutex> lock(m_mu);
    if (current(run)) m_run->beside = beside;
}

RunPlan plan_run_by_file(CacheSync& cache, std::uint64_t run) {
    QString refused;
    // Counted before the file is loaded: a run that begins during the load changes the number, and
    // read() can then tell that the file is stale.
    const std::uint64_t begun = cache.runs_begun();
    const std::optional<LoadedCache> loaded = _load_listings_cache(cache.path(), &refused);
    CacheInfo info = loaded ? loaded->info() : CacheInfo{};
    info.refused = refused;
    if (holds_whole_list(info)) info.pending = pending_refresh(cache.path(), info.saved_at);
    cache.read(info, run, begun);
    // Planned from what the cache object now holds, which is not this file's content when read()
    // found it stale.
    RunPlan plan = refresh_plan(cache.info().value_or(info));
    cache.set_beside(run, plan.beside);
    // The list and its unchecked listings are taken from the same load, so the two match.
    if (plan.beside && loaded && holds_whole_list(info)) {
        plan.whole = loaded->items;
        plan.kept_before = info.not_checked;
    }
    return plan;
}

StoredWhole whole_list_in(const QString& path) {
    const std::optional<LoadedCache> loaded = _load_listings_cache(path);
    if (!loaded) return {};
    const CacheInfo info = loaded->info();
    if (!holds_whole_list(info)) return {};
    return {loaded->items, info.not_checked};
}

void CacheSync::page(std::uint64_t run, const SyncPage& p) {
    std::lock_guard<std::mutex> lock(m_mu);
    if (current(run)) m_latest = p.items;
}

void CacheSync::saved(std::uint64_t run, const CacheSave& save) {
    const double now = now_seconds();
    std::lock_guard<std::mutex> lock(m_mu);
    // When nothing is known yet, the save is applied to an empty CacheInfo.
    if (current(run)) m_info = after_save(m_info.value_or(CacheInfo{}), save, m_path, now);
}

void CacheSync::removed(std::uint64_t run, const QString& path) {
    CacheSave gone;
    gone.path = path;
    gone.remove = true;
    saved(run, gone);
}

std::shared_ptr<CacheSync> CacheSyncs::of(const QString& path) {
    std::lock_guard<std::mutex> lock(m_mu);
    auto& entry = m_caches[path];
    // A path asked for the first time gets a null entry from the lookup above, filled before the
    // lock is released.
    if (!entry) entry = std::make_shared<CacheSync>(path);
    return entry;
}

bool CacheSyncs::running() const {
    std::lock_guard<std::mutex> lock(m_mu);
    for (const auto& [path, cache] : m_caches)
        if (cache->run()) return true;
    return false;
}

void CacheSyncs::stop_runs_except(const std::optional<QString>& account) {
    std::lock_guard<std::mutex> lock(m_mu);
    for (const auto& [path, cache] : m_caches) {
        const std::optional<SyncRun> run = cache->run();
        // Account names are compared without regard to case, so "Shop" and "shop" are one account
        // and its run goes on.
        if (run && (!account || run->account.compare(*account, Qt::CaseInsensitive) != 0)) cache->stop();
    }
}

}  // namespace qv::manager
