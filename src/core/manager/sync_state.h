#pragma once
// What a window knows of each listings cache and of the sync going on it: one
// object per cache file. The run's saves report to it (what they hand the
// cache writer is what the cache holds), the cache-first opening tells it
// what the file held, and the online tab only shows it. Runs report from
// their own threads, the tab reads on the window's: every member is guarded.

#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "manager/listings_cache.h"
#include "manager/sync_proof.h"

namespace qv::manager {

struct SyncPage;

// One run going on a cache, as the window started it.
struct SyncRun {
    std::uint64_t id = 0;  // the cache writer's run number
    QString key;
    QString path;
    // Its pages go beside a whole list (the whole list stays until a run
    // completes), else into the cache file.
    bool beside = false;
    QString account;  // as the settings named it when the run began
    bool background = false;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    // The cache's listings stay when the server answers none; otherwise
    // whatever the run saves, an empty list too, is what the cache holds.
    // Known once the run has planned (on its own thread, for a run started
    // before the cache was read).
    bool keep_listings = false;
};

// How the refresh button starts a run for what a cache holds: from page 1
// (a missing, empty or outdated cache; a whole list without a stopped
// refresh), or resuming the stopped run after `page` whose pages its file
// holds (the cache, or the file beside a whole list).
struct RunStart {
    int start_page = 1;
    bool from_file = false;  // the stopped run's pages are read from its file on the run's thread
    bool reset_page = false;  // the table goes back to its first page (a first sync)
};
RunStart refresh_start(const CacheInfo& info);

// How a run goes: where it starts, whether its pages go beside a whole list,
// and whether the cache's listings stay when the server answers none.
struct RunPlan {
    RunStart start;
    bool beside = false;
    bool keep_listings = false;
    // The whole list beside which the run goes, when the plan read it, and
    // the listings it keeps unchecked, as it names them.
    ListingsPtr whole = no_listings();
    NotCheckedPtr kept_before = none_unchecked();
    // What the stopped run a seed in memory resumes knew the server to state.
    std::optional<ResumePoint> known;
};
// The plan for what a cache holds, as the refresh button starts a run.
RunPlan refresh_plan(const CacheInfo& info);
// The plan of a run started from `start` (nothing: as the button would, once
// the cache is read on the run's thread) with `seed` (the list it resumes
// from, when in memory), for what the cache holds (nothing: not read yet). A
// cache with listings, or a seed, is never replaced by an empty answer; a
// whole list is never replaced by less: the run's pages go beside it.
RunPlan plan_run(const std::optional<CacheInfo>& info, const std::optional<RunStart>& start, const ListingsPtr& seed);
// The plan of a run started before its cache was read, once the run's
// thread read it (`by_file`, from plan_run_by_file): where it starts stays
// as asked, when it was.
RunPlan plan_after_reading(RunPlan asked, bool start_asked, const RunPlan& by_file);
// Whether a run resumes a stopped one.
bool run_resumes(const std::optional<RunStart>& start, const ListingsPtr& seed);
// The banner a run shows as it starts.
QString run_banner(bool background, bool resume, bool nothing_shown);
// The banner while a run asks the server whether `asked` listings it no
// longer lists have ended, with `loaded` listings read so far.
QString checking_banner(std::size_t asked, qsizetype loaded);

// Whether the list shown stands for what the cache holds: the cache's own
// key and as many listings. A run then resumes from it, or holds its reading
// against it, without reading the file.
bool shown_stands_for(const CacheInfo& info, bool same_key, qsizetype shown);
// Whether opening the tab resumes the cache's stopped run by itself.
bool opening_resumes(const CacheInfo& info, bool run_going);
// Whether a list a run hands on (a page, or its end) is shown: an empty one
// never replaces listings shown while the cache keeps its own.
bool shows_run_list(const ListingsPtr& list, bool shown_empty, bool cache_keeps_listings);

// What the seller is told of a run that failed: nothing (a background run),
// the line beside the button (the listings changed: no failure to click
// away, but the list is not whole), or a box with its title.
struct FailureNotice {
    enum class Way { Nothing, Line, Box };
    Way way = Way::Nothing;
    QString title;
    QString text;
};
FailureNotice failure_notice(const ListingsSyncError& e, bool background);

// What the cache holds once a save of a run is written (`now`: the time it
// says it was saved). A save into the file beside a whole list changes only
// the refresh waiting there.
CacheInfo after_save(CacheInfo before, const CacheSave& save, const QString& cache_path, double now);

class CacheSync {
public:
    explicit CacheSync(QString path) : m_path(std::move(path)) {}

    const QString& path() const { return m_path; }

    // What the cache holds, as read or as the runs' saves left it; nothing
    // while it is not known yet (it is never read here).
    std::optional<CacheInfo> info() const;

    // How many runs began on the cache so far: a read notes it as it
    // begins.
    std::uint64_t runs_begun() const;
    // The file as read off the window's thread, with `during` the run that
    // went on beside its whole list when the read began (0: none) and
    // `begun` the runs begun by then (when known). A run that began since
    // (going, or one that ended already) or the one it went beside, ended
    // since, said what stands: the read is stale and changes nothing. One
    // still going knows its pages better than the file: its refresh waiting
    // stays. Returns false for a stale read (a read is never stale while
    // nothing else said what the cache holds).
    bool read(CacheInfo info, std::uint64_t during, std::optional<std::uint64_t> begun = std::nullopt);

    // A run starts: true when it goes. A background run waits for any run
    // going on; a foreground one waits for a foreground one and takes over
    // from a background one (which stops).
    bool begin(const SyncRun& run);
    // The run going on the cache, if any, and the list of its newest page.
    std::optional<SyncRun> run() const;
    ListingsPtr latest() const;
    bool is_current(std::uint64_t run) const;
    // The window heard the run end: true when it was the run going (it is
    // no longer). A run another one took over from ends unheard.
    bool finish(std::uint64_t run);
    // The run going stops (the window closes, another account signs in).
    void stop();
    // Where the run going puts its pages, once a run started before the
    // cache was read has read it.
    void set_beside(std::uint64_t run, bool beside);

    // ---- from the run's saves (any thread), for the run going only ----
    // A page the sync handed on.
    void page(std::uint64_t run, const SyncPage& p);
    // A save handed to the cache writer, and a file it removes.
    void saved(std::uint64_t run, const CacheSave& save);
    void removed(std::uint64_t run, const QString& path);

private:
    bool current(std::uint64_t run) const { return m_run && m_run->id == run; }

    const QString m_path;
    mutable std::mutex m_mu;
    std::optional<CacheInfo> m_info;
    std::optional<SyncRun> m_run;
    ListingsPtr m_latest = no_listings();
    std::uint64_t m_runs_begun = 0;
};

// A run started before its cache was read decides on its own thread: the
// file is read (what it holds is told to `cache`, unless something newer
// was), and the run goes as the refresh button would for it.
RunPlan plan_run_by_file(CacheSync& cache, std::uint64_t run);
// The whole list a cache file holds (none for a file that holds none), with
// the listings it keeps unchecked, for a refresh that goes beside it; read on
// the run's thread.
struct StoredWhole {
    ListingsPtr items = no_listings();
    NotCheckedPtr kept = none_unchecked();
};
StoredWhole whole_list_in(const QString& path);

// The caches of one window, one object each, made when first asked for.
class CacheSyncs {
public:
    std::shared_ptr<CacheSync> of(const QString& path);
    // Whether a run goes on any of them.
    bool running() const;
    // Every run of an account other than `account` stops (the settings name
    // another one now); every run when `account` is null.
    void stop_runs_except(const std::optional<QString>& account);

private:
    mutable std::mutex m_mu;
    std::map<QString, std::shared_ptr<CacheSync>> m_caches;
};

}  // namespace qv::manager
