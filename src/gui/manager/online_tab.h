#pragma once
// The "From eBay" tab: the seller's online listings from the listings cache
// (one file per account and source site), filled by a resumable sync that
// runs in the background page by page, and filtered, sorted and paged in
// memory with thumbnails that arrive as they are made. From here listings go
// to the bucket, open on the marketplace, or are posted on the window's site.
//
// The rules live in core: manager/listings_cache.h (file, states, labels,
// the writer), manager/listings_sync.h (the sync), manager/online_rows.h
// (rows, filters, sort, paging), manager/online_thumbs.h and
// manager/picture_cache.h (thumbnails and pictures).

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "gui/base/elided_label.h"
#include "gui/manager/manager_part.h"
#include "manager/listings_cache.h"
#include "manager/pressed_rows.h"
#include "manager/listings_sync.h"
#include "manager/online_rows.h"
#include "manager/sync_state.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPoint;
class QProgressBar;
class QTimer;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace qv::manager {
class OnlineThumbLoader;
struct OnlineThumb;
}  // namespace qv::manager

namespace qv::gui {

class ColumnFit;

class OnlineTab : public ManagerPart {
public:
    explicit OnlineTab(ManageListingsWindow& window);
    ~OnlineTab() override;

    // Builds the tab into its notebook frame.
    void _build_tab_ebay(QWidget* frame);

    // ---- the listings cache and the sync --------------------------------------------
    // The key and file of the current account and "Listings from:" site.
    QString _listings_cache_key() const;
    QString _listings_cache_path() const;
    // Opening the tab: the cached list at once; an incomplete cache resumes
    // in the background; a missing one waits for the seller's first sync.
    void _load_cache_first_then_sync(bool reset_page = false);
    // The settings now name another account: its runs stop and its listings go.
    void follow_account();
    void _on_refresh_clicked();
    void _update_refresh_label();
    // The status line's text, whole in its tooltip as well.
    void show_status(const QString& text);
    // What the cache of the current account and site holds, once it has been
    // read and while no sync of the seller's own is going; nothing else, so
    // the first opening without a cache stays quiet.
    void show_cache_line();
    // Starts one sync run and returns at once: from `start_page` on after the
    // listings of the pages before (`seed`); without a seed, a resume reads
    // the stopped run from its file on the run's thread (the file beside a
    // whole list, else the cache) and starts from page 1 when that holds none.
    void _reload_from_server(bool reset_page = false, bool background = false, int start_page = 1,
                             manager::ListingsPtr seed = {});
    // A run is going on, or its listings are still being indexed for the
    // table (for tests and the benchmark).
    bool sync_running() const { return m_caches.running() || m_indexing || m_list_waiting.has_value(); }
    // Each page's time-out once connected (its headers have 5 s more); tests
    // shorten it.
    long sync_page_timeout_ms = 60000;
    // The time every listing details request of a run shares.
    long sync_details_ms = 30000;

    // ---- the table --------------------------------------------------------------------
    void _apply_filters_local(bool reset_page = false);
    void _populate_ebay_tree(const std::vector<manager::Listing>& records);
    void _apply_ebay_filter();
    void _sort_ebay_tree(const QString& col);
    void _prev_page();
    void _next_page();
    void _update_page_info();
    void _select_all_ebay();
    void _update_edit_existing_visibility();
    void _on_ebay_right_click(const QPoint& pos);
    // The row menu for the row under the pointer (built, not shown).
    QMenu* _ebay_row_menu(const QString& row_id);
    QString _ebay_item_url(const QString& item_id) const;
    void _post_listings_to_site(const QStringList& row_ids);
    // The listings' item specifics fetched; once all arrived they reach the
    // bucket's online items as the late part of `step`, the step that added
    // them (0: of no step).
    void _fetch_item_specifics_async(const QStringList& row_ids, std::uint64_t step = 0);
    void _reapply_ebay_specifics_to_draft(std::uint64_t step = 0);
    // Posting these online rows (taken when the seller asked) on the window's
    // site: their specifics, once fetched, reach only the bucket rows that
    // hold these listings when the press added them.
    void post_listings(const std::vector<Record>& rows);

    // ---- thumbnails ------------------------------------------------------------------
    void _start_lazy_thumb_loader(const std::vector<std::pair<QString, QString>>& rows);
    void _load_remote_thumb_async(const QString& iid, const QString& url, const QString& item_id);

    // ---- the picture cache, for the bucket's caching of added listings (any thread) ------
    // manager/picture_cache.h's rewrite to a large picture.
    static QString _normalize_tessiv_url_client(const QString& u, int min_px = 500, int target_px = 1600);
    // The cached file of a downloaded picture, "" when it could not be had.
    static QString _download_url_to_cache(const QString& url);
    // One line in the picture-download log.
    static void _log_image_warning(const QString& line);

    // ---- rows, for the bucket and the imports ----------------------------------------------
    // Row ids in table order; the online row of each is st._ebay_row[row id].
    QStringList row_ids() const;
    QStringList selected_row_ids() const;
    // The online rows of these ids as they are now, in that order.
    std::vector<Record> rows_of(const QStringList& row_ids) const;
    void select_rows(const QStringList& row_ids);
    QTreeWidgetItem* row_item(const QString& row_id) const;

    QComboBox* cmb_status = nullptr;
    QLineEdit* ent_query = nullptr;
    QPushButton* btn_search = nullptr;
    QComboBox* cmb_source_site = nullptr;
    QPushButton* btn_select_all = nullptr;
    QPushButton* btn_refresh = nullptr;
    QProgressBar* pb_loading = nullptr;
    // The status line: the last-sync text and the loading banner share it.
    ElidedLabel* lbl_last_sync = nullptr;
    QLabel* lbl_loading = nullptr;
    QComboBox* cmb_variations = nullptr;
    QPushButton* btn_add = nullptr;  // "Add to bucket" / "Add to MultiListing"
    QPushButton* _btn_edit_existing = nullptr;  // variation mode only
    QTreeWidget* tree_ebay = nullptr;
    QLabel* lbl_page_info = nullptr;
    QPushButton* btn_prev_page = nullptr;
    QPushButton* btn_next_page = nullptr;

private:
    using Run = manager::SyncRun;
    struct RunEnd;

    // The source site as the cache key and the request have it ("ALL" for all).
    QString source_site() const;
    // The list shown (and its index, when one was made in the background).
    void set_all_items(manager::ListingsPtr items, const QString& key,
                       std::unique_ptr<manager::ListingIndex> index = nullptr);
    // The list into the table and the table redrawn; a list of many new
    // listings is indexed on a worker first.
    void show_list(manager::ListingsPtr items, const QString& key);
    struct LoadedList {
        std::optional<manager::LoadedCache> cache;
        QString refused;  // why a file that is there was not read
        std::optional<manager::ResumePoint> pending;  // a stopped refresh beside a whole list
        std::unique_ptr<manager::ListingIndex> index;
    };
    // `beside_run`: the refresh going on beside the whole list when the read began (0: none).
    // `beside_run` and `begun`: the run going beside the whole list and the
    // runs begun on the cache as the read began.
    void on_cache_loaded(const QString& key, const QString& path, std::uint64_t beside_run, std::uint64_t begun,
                         LoadedList loaded);
    // Starts one sync run: as `start` says, or, while the cache has not been
    // read (nothing), as the refresh button would once the run has read it.
    void start_run(bool reset_page, bool background, std::optional<manager::RunStart> start, manager::ListingsPtr seed);
    // What the cache of a file holds, as far as the window knows (nothing
    // while it has not been read: it is never read on the window's thread).
    std::optional<manager::CacheInfo> cache_info(const QString& path) const;
    void on_run_page(const Run& run, const manager::SyncPage& page);
    // The newest page of each run, shown once per turn of the event loop.
    void show_run_pages();
    void show_run_page(const Run& run, const manager::SyncPage& page);
    // The run asks the server about listings it no longer lists: the banner says so.
    void on_run_asking(const Run& run, std::size_t asked);
    void on_run_end(const Run& run, const RunEnd& end);
    // Once no run of the seller's own is going: the banner gives way to the
    // line that says what the cache holds now.
    void show_cache_line_when_idle();
    // The listings the cache of the list shown keeps unchecked show as such.
    void show_not_checked(const manager::CacheInfo& info);
    void on_thumb(manager::OnlineThumb result);
    // Memory the process no longer uses goes back to the system once the tab
    // has been quiet for a moment.
    void give_back_memory_soon();
    void request_thumb(const QString& row_id, const QString& item_id, const QString& thumb_url);
    QString target_site() const;
    // The specifics of these rows fetched, then re-applied as the late part
    // of `step`: to `only` (the rows a press chose) when given, else to every
    // online item of the bucket.
    void fetch_item_specifics(const std::vector<Record>& rows, std::uint64_t step,
                              std::optional<manager::PressedRows> only);
    void reapply_specifics(std::uint64_t step, const std::optional<manager::PressedRows>& only);
    void show_source_site(const QString& value);

    manager::ListingIndex m_index;
    QString m_shown_key;  // whose list _all_ebay_items is
    // Per cache file: what it holds, the run going on it and the refresh
    // waiting beside it. The runs' saves keep it; the tab shows it.
    mutable manager::CacheSyncs m_caches;
    int m_foreground_runs = 0;
    std::map<QString, std::pair<Run, manager::SyncPage>> m_pages_to_show;  // per cache file
    bool m_pages_redraw_pending = false;
    qint64 m_pages_shown_at = 0;  // ms since the epoch
    std::unique_ptr<manager::OnlineThumbLoader> m_thumbs;
    QHash<QString, QString> m_row_of_item;  // item id -> row id of the table shown
    QSet<QString> m_thumb_inflight;         // item ids (row ids without one) being loaded
    QHash<QString, QString> m_found_picture;  // item id -> first picture a look-up found
    int m_row_generation = 0;
    ColumnFit* m_column_fit = nullptr;  // owned by the table
    QTimer* m_give_back = nullptr;
    bool m_indexing = false;  // an index is being made on a worker
    std::optional<std::pair<manager::ListingsPtr, QString>> m_list_waiting;  // the newest list to show after it
    int m_list_generation = 0;  // counts the lists put in the table
};

}  // namespace qv::gui
