#pragma once
// Everything the parts of the listings manager share, in one plain struct:
// each group below is one table of the window's state, with the names every
// part uses. The window owns it (ManageListingsWindow::st); parts reach it as
// `st` and change it on the UI thread only. The two fields workers read are
// safe to share on their own: the settings snapshot `_cfg` (replaced whole)
// and the HTTP pool `_http_session` (created once under its lock); the caches
// that background work fills are locked containers. Category data (aspects,
// condition options, the category list) is not here: the window's
// category_data() owns it.
//
// Widgets live in the part that builds them (w.online().tree_ebay, ...);
// only the few widget references that the state tables list are kept here.

#include <QCache>
#include <QHash>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/record.h"
#include "manager/cell_edits.h"
#include "manager/draft_items.h"
#include "manager/bucket_document.h"
#include "manager/bucket_steps.h"
#include "manager/listings_cache.h"
#include "manager/local_groups.h"
#include "manager/locked.h"
#include "manager/observable.h"
#include "manager/settings_snapshot.h"

class QAbstractButton;
class QComboBox;
class QPlainTextEdit;
class QProgressBar;

namespace qv::api {
class HttpPool;
}

namespace qv::gui {

// One entry of an undo batch (manager/bucket_history.h): the fields a step
// changed on the item it pins (or on the parent specifics), as they were and
// became, or rows that entered or left the bucket with their places.
using UndoEntry = manager::UndoEntry;
using UndoBatch = manager::UndoBatch;

struct ManagerState {
    // ---- identity, settings and guide ---------------------------------------------
    QPointer<QWidget> _parent;        // the window that opened this one
    bool _defer_show = false;         // the opener shows the window later
    QString _mode;                    // "listings" or "varistack", fixed for the window's life
    bool _single_mode = false;        // Single items (with _mode "listings")
    QString _start_folder;            // loaded into the folder tab at start-up
    QString _site_code;               // target marketplace site, two capital letters
    manager::SettingsSnapshot _cfg;   // the settings file as last read; most decisions re-read the file
    QString _guide_market;            // site confirmed in the first-batch guide
    QString _guide_checked_items;     // item signature confirmed in the first-batch guide

    // ---- bucket -----------------------------------------------------------------------
private:
    // The bucket's one owner: its items, history, waiting answers, copy
    // buffer and what rows keep per site (manager/bucket_document.h). The
    // window opens it once and reaches its door through CellEditing::door().
    manager::BucketDocument m_bucket;
    friend class CellEditing;

public:
    // The bucket, in order, with its key index, to read: _draft_items.find(key)
    // finds the bucket's own item. Every change of the list or of an item in
    // it goes through the bucket's door (manager/bucket_door.h).
    const manager::DraftList& _draft_items = m_bucket.items();
    QString& _draft_main_key = m_bucket.main_key();  // main item of a variation listing

    // ---- variation listing header -------------------------------------------------------
    // The document's header, shown and set by the builder panel.
    manager::ObservableText& draft_title = m_bucket.draft_title();
    bool& _draft_title_user_set = m_bucket.title_user_set();
    manager::ObservableText draft_category_id;
    manager::ObservableText draft_category_display{QStringLiteral("No category selected.")};
    manager::ObservableText draft_aspects_summary;
    manager::ObservableText var_attr1_name{QStringLiteral("Variant")};
    manager::ObservableFlag var_use_attr2{false};
    manager::ObservableText var_attr2_name{QStringLiteral("Color")};
    manager::ObservableFlag& _ml_main_parent_only = m_bucket.parent_only();
    manager::ObservableFlag _show_ml_specs{false};  // from varistack_show_item_specifics
    Record& _parent_specifics = m_bucket.parent_specifics();  // "C:<aspect>" -> value
    bool& _parent_specifics_dirty = m_bucket.parent_specifics_dirty();
    // The parent specifics as last taken from the profile or saved into it
    // ({} when they came from a draft or an import): what differs from them
    // is the seller's change, which "Save item specifics?" writes.
    Record _parent_specifics_taken = Record::object();
    bool _parent_specifics_from_import = false;
    QString _temp_profile_id;

    // ---- profiles, specifics columns and aspects ---------------------------------------
    Record _profile_label_to_id = Record::object();  // combobox label -> profile id, in combobox order
    Record _profile_id_to_obj = Record::object();    // profile id -> profile
    QString _selected_profile_id;
    QString _selected_profile_label;
    const QString _no_profile_label = QStringLiteral("No profile (manual per row)");
    manager::ObservableText var_profile_choice;         // the builder panel's profile combobox
    manager::ObservableText var_profile_condition;      // and its default-condition combobox
    manager::ObservableFlag var_show_all_specs{false};  // Collections: every aspect of the category as a column
    Record _spec_col_id_to_key = Record::object();   // "sp0" -> "C:<aspect>", in display order
    Record _spec_options_by_key = Record::object();  // "C:<aspect>" -> allowed values
    QStringList _spec_required_keys;
    QPointer<QPlainTextEdit> _spec_preview_text;     // built by the builder panel
    // The aspects and condition options of categories are the window's
    // category data (ManageListingsWindow::category_data()).

    // ---- Single items controls ------------------------------------------------------------
    manager::ObservableText var_single_category_filter{QStringLiteral("All categories")};
    manager::ObservableFlag var_single_select_all{false};
    QPointer<QComboBox> _single_filter_combo;
    bool _single_item_specifics_busy = false;
    bool _single_item_category_busy = false;
    bool _single_item_store_busy = false;
    QPointer<QAbstractButton> _single_controls_toggle_btn;
    QList<QPointer<QWidget>> _single_controls_frames;
    bool _single_controls_collapsed = false;  // true in Single items
    bool _preview_preset_collapsed = false;   // true in Single items

    // ---- online listings tab -----------------------------------------------------------------
    manager::ObservableText var_status;  // "All" in the variation mode, else "Unsold"
    manager::ObservableText var_query;
    manager::ObservableText var_source_site;
    manager::ObservableText var_variations_filter;
    // Every cached online listing of the source site: shared, unchanging
    // records, handed over whole by the sync and the cache.
    manager::ListingsPtr _all_ebay_items = manager::no_listings();
    std::vector<manager::Listing> _ebay_items;  // the page shown
    Record _ebay_row = Record::object();       // online table row id -> online row
    QHash<QString, QPixmap> _ebay_thumb_refs;  // row id -> thumbnail shown
    // Item id -> thumbnail: the most recently made ones, so paging and
    // sorting reattach them without a download while browsing 20,000
    // listings does not hold them all.
    static constexpr int kRememberedThumbs = 2000;
    QCache<QString, QPixmap> _ebay_thumb_pi{kRememberedThumbs};
    QString _ebay_sort_col = QStringLiteral("end_time");
    bool _ebay_sort_rev = true;
    int _listings_per_page = 100;
    int _listings_page = 1;
    int _listings_total_entries = 0;
    int _listings_total_pages = 0;

    // ---- folder tab -----------------------------------------------------------------------------
    // The photo files (_local_files), their groups after manual merges
    // (_local_groups), the merge pointers (_local_manual_merge_target) and
    // the photo orders of merged groups (_local_manual_group_order).
    manager::LocalGroupsModel _local;
    Record _local_row = Record::object();       // folder table row id -> local row
    QHash<QString, QPixmap> _local_thumb_refs;
    QString _local_drag_source_iid;
    QStringList _local_drag_source_iids;
    QString _local_drag_target_iid;
    std::optional<QPoint> _local_drag_start_xy;
    bool _local_dragging = false;
    QPointer<QWidget> _local_drag_ghost;
    manager::ObservableFlag _title_coding_enabled_var{false};  // from title_coding_enabled

    // ---- cell editing and preview -------------------------------------------------------------
    QPointer<QWidget> _cell_editor;
    std::optional<std::pair<QString, QString>> _cell_editor_info;  // (row id, column name)
    QSet<QString> _pre_click_selection;
    // The bucket's history: the undo and redo stacks, the step being taken
    // and the answers the steps wait for. Read here; only the bucket's door
    // and its rules change them (manager/bucket_steps.h).
    const manager::BucketSteps& steps = m_bucket.steps();
    const QString& _draft_copied_value = m_bucket.copied_value();
    const QString& _draft_copied_col = m_bucket.copied_column();
    QString _preview_key;
    int _preview_idx = 0;
    QPixmap _preview_big_ref;
    QList<QPixmap> _preview_thumb_refs;
    QList<QPointer<QWidget>> _preview_thumb_widgets;
    QString _preview_drag_item_key;
    int _preview_drag_source_idx = -1;
    int _preview_drag_target_idx = -1;
    std::optional<QPoint> _preview_drag_start_xy;
    bool _preview_dragging = false;
    QPointer<QWidget> _preview_drag_ghost;
    manager::LockedSet _url_thumb_inflight;  // picture addresses being fetched
    manager::LockedSet _url_thumb_failed;    // and those that failed

    // ---- lifecycle, AI and HTTP ----------------------------------------------------------------
    bool _auto_server_load_requested = false;  // the first load of the online listings is scheduled
    bool _initial_load_done = false;           // the first load has run (the opener waits for it)
    QList<QPointer<QAbstractButton>> _item_ai_toggle_widgets;
    std::shared_ptr<api::HttpPool> _http_session;  // created once by _get_http_session
    std::mutex _http_session_lock;

    // ---- kept by profiles, imports and the AI assistants ------------------------------------------
    Record _imported_listing_policies = Record::object();
    bool _apply_profile_guard = false;
    bool _profile_apply_warned = false;
    Record _csv_detected_variation_clusters = Record::array();
    Record _csv_dropped_singles = Record::array();
    QPointer<QWidget> _csv_import_modal;
    QPointer<QProgressBar> _csv_import_modal_pb;
    // Category guesses, shared with the Bulk Review Assistant's job thread.
    manager::LockedMap<Record> _ai_category_guess_cache;
};

}  // namespace qv::gui
