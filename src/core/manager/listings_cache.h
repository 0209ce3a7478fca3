#pragma once
// The listings cache: one file per marketplace account and source site
// holding every online listing record as the server sent it, with the page a
// sync reached, so a broken sync resumes where it stopped. Records are shared
// between the sync, the cache and the online tab without copies: each is an
// immutable record behind a shared pointer, and a list of them is handed on
// whole.
//
// The file ("listings_<key>.json" in $XDG_CACHE_HOME/quorvex/listings, named
// by listings_cache_path alone):
//   {"saved_at": seconds, "key": text, "items": [...], "page": n|null,
//    "total_pages": n|null, "complete": bool, "capped": true (only then),
//    "total_entries": n, "per_page": n (what the server stated, while a run
//    is to be resumed), "changed": true (only then), "unchecked": n (a run's
//    whole list, not complete: it keeps n listings the server no longer
//    lists that no answer showed ended; only then), "not_checked": [{"item_id",
//    "why": "not_found" | "failed", "text"}] (which listings those are, and
//    what their details said: the server's words of a listing it calls not
//    found, or the reason they could not be checked), "left_out": [{"item_id",
//    "text"}] (listings the run that wrote the list left out because the
//    server called them not found again, with its words)}
// Beside it, "listings_<key>.resume.json" in the same form holds the pages of
// a refresh of a whole list that stopped: the whole list stays until a run
// completes, and the stopped one resumes from there. It says when that
// refresh began ("begun_at", seconds): a whole list saved after that (by
// another running copy's refresh, which completed meanwhile) is not the one
// it goes beside, and it waits for nothing.

#include <QString>
#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/record.h"

namespace qv::manager {

using Listing = std::shared_ptr<const Record>;
using Listings = std::vector<Listing>;
using ListingsPtr = std::shared_ptr<const Listings>;

// An empty list (shared, never null).
ListingsPtr no_listings();

// A listing a sync kept in its list though the server no longer lists it,
// because no answer showed it ended: its details failed (or were not asked),
// or the server called it not found in words of its own (which prove the
// end only once a later refresh hears them again).
struct NotChecked {
    // Failed: asked, and the details failed; NotAsked: not asked (the server
    // has no details route, as it said within the hour); NotFound: the
    // server's own words of a listing it has not.
    enum class Why { Failed, NotAsked, NotFound };
    std::string id;
    Why why = Why::Failed;
    std::string text;  // the reason, or the server's words
    bool operator==(const NotChecked&) const = default;
};
using NotCheckedList = std::vector<NotChecked>;
using NotCheckedPtr = std::shared_ptr<const NotCheckedList>;
// An empty list (shared, never null).
NotCheckedPtr none_unchecked();
// Records taken over one by one (moved when the caller passes an rvalue).
ListingsPtr listings_from(Record array);

// What a cache file says about itself.
enum class CacheState {
    Missing,     // no file, an unreadable one, or no list under "items"
    Empty,       // a valid file with no records
    Incomplete,  // a sync stopped after `page` of `total_pages`: it resumes
    Capped,      // a sync stopped at the page limit: the first pages only, never resumed
    Outdated,    // a sync found the listings moved under it: shown, and the next sync starts over
    Unchecked,   // a sync read every page, but kept listings it could not check: a whole list all the same
    Complete,    // everything else that is valid
};

// Where a stopped run resumes: after `page` of `total_pages`, with what the
// server stated then (-1 and 0: nothing stated), so the resume can tell
// whether the pages read still stand.
struct ResumePoint {
    int page = 0;
    int total_pages = 0;
    long long total_entries = -1;
    int per_page = 0;
};

struct CacheInfo {
    CacheState state = CacheState::Missing;
    qsizetype count = 0;
    int page = 0;
    int total_pages = 0;
    double saved_at = 0;
    // Why a file that is there was not read ("larger than 256 MB"); empty
    // when it was read or is not there. Such a cache counts as missing.
    QString refused;
    long long total_entries = -1;  // what the server stated, for a resume (-1 and 0: nothing)
    int per_page = 0;
    std::size_t unchecked = 0;  // listings kept that no answer showed ended (Unchecked)
    // Which they are, where the file says (an older file gives the count alone).
    NotCheckedPtr not_checked = none_unchecked();
    // Listings the run that stored the list left out on the server's words.
    NotCheckedPtr left_out = none_unchecked();
    // A whole list whose refresh stopped: the refresh's pages wait beside it.
    std::optional<ResumePoint> pending;
    ResumePoint resume_point() const { return {page, total_pages, total_entries, per_page}; }
};

struct LoadedCache {
    ListingsPtr items = no_listings();
    double saved_at = 0;
    int page = 0;  // 0 for a missing or null page
    int total_pages = 0;
    long long total_entries = -1;  // -1 when the file names none
    int per_page = 0;
    bool complete = true;  // a file without the field counts as complete
    bool capped = false;
    bool changed = false;
    std::size_t unchecked = 0;
    NotCheckedPtr not_checked = none_unchecked();
    NotCheckedPtr left_out = none_unchecked();
    std::optional<double> begun_at;  // when the refresh whose pages these are began (beside a whole list)
    CacheInfo info() const;
};

// The sync reads at most this many pages (20,000 listings): a stopped run
// is never resumed past it.
inline constexpr int kMaxListingPages = 100;

// The state of a cache from its fields. A run stopped at the page limit is
// capped also when its file does not say so (written before the flag was).
CacheState cache_state(qsizetype count, bool complete, bool capped, int page, int total_pages, bool changed = false,
                       std::size_t unchecked = 0);
// Whether a cache holds a whole list, which no run replaces with less.
bool holds_whole_list(const CacheInfo& info);

// The cache folder, created with its parents: $XDG_CACHE_HOME/quorvex/listings
// (else ~/.cache/quorvex/listings), else ~/.quorvex/cache/listings: the first
// that passes the look of a folder of the program's own (private_cache_dir,
// own_place.h), told when one does not. The folder and the one above it are
// the seller's alone (0700). Empty when none passes: then no listings are
// read from a file or kept in one (listings_cache_path names a place where
// nothing can be).
QString _listings_cache_dir();
// Run once at start-up: removes the temporary files a killed cache write
// left in a cache folder that exists. Returns how many went.
int clean_listings_cache_folder();

// A cache file over this is not read (nor parsed): some 400,000 listings as
// the server sends them. Read, it takes about nine times its size in memory.
constexpr qint64 kMaxListingsCacheBytes = 256LL * 1024 * 1024;
// What the records of a cache file may take of it, each with the ", " that
// parts it from the next: the rest is room for the file's own fields. A sync
// keeps no more than this, so every cache it writes can be read back.
constexpr qint64 kMaxListingsCacheItemBytes = kMaxListingsCacheBytes - 64 * 1024;
// The bytes a record takes in a cache file, its parting ", " included.
qint64 cached_record_bytes(const Record& record);
// One part of a key: trimmed, lower case, "any" when empty, every run of
// characters other than a-z, 0-9, "_" and "-" one "_", at most 32 characters.
QString _slug(const QString& part);
// "<account>-<hash>__<site>__any__any": each part slugged, the account's slug
// followed by 10 hex digits of a hash of its name (trimmed, any case, as the
// saved accounts tell accounts apart), so two accounts whose names slug alike
// ("my.shop" and "my_shop", or two long names alike in their first 32
// characters) never share a key or a file. The site as the "Listings from:"
// choice gives it ("ALL" becomes "all").
QString _listings_cache_key(const QString& account, const QString& source_site);
// The account of the settings: server.ebay_user, else _active_username.
QString listings_account(const Record& cfg);
// The one name of the cache file of an account and source site: the folder
// plus "listings_<key>.json". Earlier versions named the file by the slugs
// alone, so one file could hold either of two accounts' listings; such a
// file is taken over (moved to this name, once) only while this name has no
// file and no other account this computer knows (the saved accounts) slugs
// alike. When one does, the old file may be that account's: it is removed
// unread, and both accounts sync afresh.
QString listings_cache_path(const QString& account, const QString& source_site);
// The file beside a cache file that holds a stopped refresh of its whole list.
QString resume_cache_path(const QString& cache_path);
// That file's resume point, when it holds one for the whole list the cache
// holds (saved at `whole_saved_at`): none for pages a refresh read before
// that list was saved.
std::optional<ResumePoint> pending_refresh(const QString& cache_path, double whole_saved_at);

// The file's records and fields, or nothing for a missing or unreadable file
// or one without a list under "items"; `refused` then says why a file that is
// there was not taken (empty for a missing one).
std::optional<LoadedCache> _load_listings_cache(const QString& path, QString* refused = nullptr);

struct CacheSave {
    QString path;
    QString key;
    ListingsPtr items = no_listings();
    std::optional<int> page;  // null in the final save of a run
    std::optional<int> total_pages;
    bool complete = true;
    bool capped = false;
    std::optional<long long> total_entries;  // what the server stated, for a resume
    std::optional<int> per_page;
    bool changed = false;
    std::size_t unchecked = 0;  // a whole list with this many listings kept unchecked (complete is false)
    NotCheckedPtr not_checked = none_unchecked();  // which they are
    NotCheckedPtr left_out = none_unchecked();     // listings the run left out on the server's words
    std::optional<double> begun_at;  // the pages of a refresh beside a whole list: when it began
    QString drop;         // a file that goes once this one is written (the pages of a stopped refresh)
    bool remove = false;  // the writer removes `path` instead of writing it
};
// Writes the file to a temporary name beside it and renames it over the old
// one; false (with the old file as it was) when that fails, or when the file
// would be larger than its reader takes.
bool _save_listings_cache(const CacheSave& save, double saved_at);
// The same with the records already written out ("rec, rec, ..."), so a
// list that grew by a page is not written out whole again.
bool _save_listings_cache_text(const CacheSave& save, const std::string& items_text, double saved_at);
// Appends records [from, end) of a list to such a text.
void append_items_text(std::string& text, const Listings& items, size_t from);

// What the seller reads when the listings changed on the server during a run
// that had `read` of them in its list: "Listings changed during the sync —
// 400 read; sync again".
std::string listings_changed_text(size_t read);

// What the seller reads of a whole list that keeps listings a sync could not
// check (the server no longer lists them, and no answer showed them ended):
// "450 listings cached — 3 could not be checked; refresh later", and with
// what stands in the way where the list says which listings they are: the
// server's words of listings it calls not found (a refresh that hears them
// again leaves those out), the reason their details failed, or that the
// server has no details route (when it is asked again).
QString unchecked_text(qsizetype count, std::size_t unchecked);
QString unchecked_text(qsizetype count, std::size_t unchecked, const NotCheckedList& which);
// What the seller reads of listings a run left out on the server's words:
// "3 left out: the server calls them not found (“…”)"; empty for none.
QString left_out_text(const NotCheckedList& left_out);

// "never synced", else "last synced {n}s/m/h/d ago" (whole units, never below 0).
QString _format_relative_time(double saved_at, double now);

// The refresh button's caption and the label beside it for a cache.
struct RefreshLabel {
    QString caption;
    QString text;
};
RefreshLabel refresh_label(const CacheInfo& cache, const QString& status, double now);

// Seconds since the epoch, with fraction.
double now_seconds();

// Hands memory the process no longer uses back to the system: after a list of
// 20,000 listings was replaced, or a sync's pages were read on other threads,
// the allocator would otherwise keep it for the life of the program.
void release_unused_memory();

// Cache files written off the UI thread. A sync hands every page here; the
// writer keeps only the newest list per file and writes it every few pages
// (not more often than once a second) or after two seconds, at once for a
// file's first save and a run's last one, so a sync of 20,000 listings does
// not write the whole list a hundred times; records written once are not
// written out again. A run started later on the same file supersedes an
// earlier one: the earlier run's saves are dropped from then on, so a
// finished cache never goes back to a partial one. Nor does it when another
// running copy of the program wrote the file: a save of pages (not a whole
// list) never replaces a whole list that this writer did not write itself.
class CacheWriter {
public:
    static constexpr int kPagesPerWrite = 5;
    static constexpr int kMinMsBetweenWrites = 1000;
    static constexpr int kMsPerWrite = 2000;

    // The process's writer (its thread lives as long as the process).
    static CacheWriter& shared();

    // A new run on the file (and on the one beside it that holds its pages,
    // if any): returns its number, and drops the saves of every earlier run
    // on those files.
    std::uint64_t begin_run(const QString& path, const QString& beside = {});
    // Whether a run is still the newest on its file.
    bool is_current(const QString& path, std::uint64_t run) const;
    // A save of a run; `now` writes it without waiting for more pages. A
    // save that drops another file drops what waits for that file too.
    void submit(CacheSave save, std::uint64_t run, bool now);
    // The file goes, in turn with the run's saves.
    void remove(const QString& path, std::uint64_t run);
    // Every waiting save becomes due at once (the window closes).
    void flush_all();
    // Waits until nothing waits or is being written (tests, benchmarks).
    void wait_idle();

    CacheWriter();
    ~CacheWriter();
    CacheWriter(const CacheWriter&) = delete;
    CacheWriter& operator=(const CacheWriter&) = delete;

private:
    struct File {
        std::uint64_t run = 0;  // newest run on the file
        std::optional<CacheSave> waiting;
        std::uint64_t waiting_run = 0;
        bool due = false;
        int pages_waiting = 0;
        std::chrono::steady_clock::time_point last_write{};
    };
    // The records of a file's last write, written out (the writer thread's own).
    struct Text {
        ListingsPtr items;
        std::string text;
    };
    void loop();
    // Brings the written-out text of a file up to a list (true when it grew).
    bool prepare(const QString& path, const ListingsPtr& items);
    void write(const CacheSave& save);

    // The file as this writer's last write or removal left it (the writer
    // thread's own): a file that differs was written by another copy.
    struct Mark {
        long long size = -1;
        long long mtime_ns = 0;
        unsigned long long inode = 0;
        bool operator==(const Mark&) const = default;
    };
    static std::optional<Mark> mark_of(const QString& path);
    // Whether a save of pages would replace a whole list another copy wrote.
    bool over_anothers_whole_list(const CacheSave& save) const;
    std::map<QString, Text> m_texts;
    std::map<QString, std::optional<Mark>> m_marks;
    mutable std::mutex m_mu;
    std::condition_variable m_cv;
    std::condition_variable m_idle_cv;
    std::map<QString, File> m_files;
    std::uint64_t m_next_run = 0;
    int m_writing = 0;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace qv::manager
