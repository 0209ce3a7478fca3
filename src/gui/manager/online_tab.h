#pragma once
// The "From eBay" tab: the seller's online listings, synced into a cache file
// per account and site and filtered, sorted and paged from there; their
// thumbnails and the picture cache. This version builds the tab's frame, its
// status line (which is also the window's loading banner) and the empty
// listings table.

#include <QString>

#include "gui/manager/manager_part.h"

class QLabel;
class QProgressBar;
class QTreeWidget;
class QWidget;

namespace qv::gui {

class OnlineTab : public ManagerPart {
public:
    using ManagerPart::ManagerPart;

    // Builds the tab into its notebook frame.
    void _build_tab_ebay(QWidget* frame);

    // The first opening of the tab: marks the first load as done (the opener
    // waits for it). Reading and syncing the listings cache come later.
    void _load_cache_first_then_sync(bool reset_page = false);

    // The picture cache, used by the bucket's background caching of added
    // listings (any thread). Not built in this version: addresses stay as
    // they are, nothing is downloaded (""), and log lines go to the console.
    static QString _normalize_tessiv_url_client(const QString& u, int min_px = 500, int target_px = 1600);
    static QString _download_url_to_cache(const QString& url);
    static void _log_image_warning(const QString& line);

    QTreeWidget* tree_ebay = nullptr;
    // The status line: the last-sync text and the loading banner share it.
    QLabel* lbl_last_sync = nullptr;
    QLabel* lbl_loading = nullptr;
    QProgressBar* pb_loading = nullptr;
    QLabel* note = nullptr;
};

}  // namespace qv::gui
