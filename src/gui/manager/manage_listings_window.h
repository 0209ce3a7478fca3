#pragma once
// The listings manager: the one large window in which the seller sees the
// online listings, the photos of a local folder and the bucket of draft
// items, in one of three modes fixed for its life (Single items, Collections,
// Multi-variations).
//
// How the window is put together:
//  - `st` (ManagerState, manager_state.h) holds every field the areas of the
//    window share, grouped as the state tables have them. Parts read and
//    change it on the UI thread; workers only ever see copies, the settings
//    snapshot `st._cfg` (replaced whole) and the HTTP pool.
//  - One part object per area, each in its own file and derived from
//    ManagerPart, which gives it `w` (this window) and `st`: the online tab,
//    the folder tab, the bucket table and the bucket panel around it, cell
//    editing, the draft category, the preview pane, the builder panel and the
//    preview card; then profiles, publishing, imports and the AI assistants.
//    A part reaches another through the accessors
//    below: w.bucket()._refresh_draft_tree(), w.profiles()._get_selected_profile(cfg).
//  - The window itself keeps only its own services: construction and
//    start-up, showing and closing, the site code helpers, the server base,
//    the pooled HTTP session, the loading banner, the bulk progress window,
//    the layout with its wheel routing and Ctrl+M, and the first-batch guide.
//  - Background work hands results back with run_async(pool, &w, ...): a
//    result for a closed window is dropped. A result names the draft item by
//    its key and looks it up again in the bucket (st._draft_items.find).
//  - Operations of a part that a later version builds are declared in the
//    part's file and say plainly that they are not available yet.

#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "settings/account_writer.h"
#include "base/record.h"
#include "gui/manager/manager_state.h"
#include "server/server_client.h"
#include "manager/category_data.h"
#include "manager/layout_rules.h"
#include "start/first_batch.h"

class QLabel;
class QScrollArea;
class QShortcut;
class QSplitter;
class QTabWidget;
class QTimer;

namespace qv::api {
class HttpPool;
}

namespace qv::gui {

class AiPart;
class BucketPanel;
class BucketTable;
class BuilderPanel;
class BulkProgress;
class CellEditing;
class DraftCategory;
class FirstBatchGuide;
class ImportsPart;
class LocalTab;
class OnlineTab;
class PreviewCard;
class PreviewPane;
class ProfilesPart;
class PublishPart;
class SettingsFollower;

class ManageListingsWindow : public QWidget {
    Q_OBJECT
public:
    // mode: "single" (Single items), "listings" (Collections) or "varistack"
    // (Multi-variations, also for an empty mode), trimmed and in any case.
    // Created hidden; shown at the end unless defer_show, when the opener
    // calls _show_now itself.
    explicit ManageListingsWindow(QWidget* parent, const QString& mode = QStringLiteral("varistack"),
                                  const QString& start_folder = QString(), bool defer_show = false);
    ~ManageListingsWindow() override;

    ManagerState st;

    // The category data every part and assistant asks: aspects, condition
    // options and the category list, loaded and cached once for the window.
    manager::CategoryDataService& category_data() const { return *m_category_data; }

    // ---- the parts ------------------------------------------------------------------
    OnlineTab& online() const { return *m_online; }
    LocalTab& local() const { return *m_local; }
    BucketTable& bucket() const { return *m_bucket; }
    BucketPanel& bucket_panel() const { return *m_bucket_panel; }
    CellEditing& cells() const { return *m_cells; }
    DraftCategory& category() const { return *m_category; }
    PreviewPane& preview() const { return *m_preview; }
    BuilderPanel& builder() const { return *m_builder; }
    PreviewCard& card() const { return *m_card; }
    ProfilesPart& profiles() const { return *m_profiles; }
    PublishPart& publish() const { return *m_publish; }
    ImportsPart& imports() const { return *m_imports; }
    AiPart& ai() const { return *m_ai; }
    // Keeps the window on the settings file as other windows save it.
    SettingsFollower& follower() const { return *m_follower; }

    // ---- showing and closing ---------------------------------------------------------
    // Visible, maximised, in front, with the keyboard focus.
    void _show_now();
    void _maximize_manage_window();
    // The notebook's tab change: the first visit of "From eBay" starts the
    // first load of the online listings.
    void _on_manage_tab_changed(int index);
    // Clears the opener's _no_restore, brings the opener back (unless it ends
    // with this window) and ends the window.
    void _on_close();

    // ---- services for every part --------------------------------------------------------
    static QString _clean_site_code(const Record& raw, const QString& def = QStringLiteral("NL"),
                                    bool allow_all = false);
    static QString _read_site_from_config(const Record& cfg);
    static QString _target_language_for_site(const QString& site);
    // A data file of the program ("assets/logo_flat.png").
    static QString _rp(const QString& rel);

    // The server base URL without trailing "/", from the window's server
    // record and its settings snapshot; reads no file. Safe on any thread.
    QString _get_server_base();
    // The server connection record, made once per window from its settings
    // snapshot: a sync and its thumbnail look-ups never read the settings
    // file for it. Safe on any thread.
    api::ServerConfig server_record();
    // The server record is made again from the snapshot at its next use (the
    // settings name another server or account now).
    void forget_server_record();
    // The window's one pooled HTTP session, created on first use. Safe on any thread.
    std::shared_ptr<api::HttpPool> _get_http_session();
    // The window holds the profiles it uses (its profile in force, its
    // temporary import profile and those of `row_profiles`, the rows'), so a
    // manager opening elsewhere leaves them in the settings (profile_holds.h).
    void hold_profiles_in_use(const QSet<QString>& row_profiles = {});
    // The one way the window and its parts write the settings file: `change`
    // edits its own keys in the file as it is now, and the snapshot st._cfg
    // becomes the file as saved in the same step. The change goes into the
    // settings of the account the snapshot holds: once another account's
    // settings are live (switched in this or another running copy), nothing
    // is written, the seller hears why, and the window follows the file.
    // False when nothing was saved (the caller tells the seller where a
    // failed write matters).
    bool write_settings(const std::function<void(Record&)>& change);
    // The same as a writer to hand to dialogs and rules that save settings:
    // it writes into the account the window showed when it was handed out,
    // or into the account of the settings `read` a dialog read itself.
    manager::SettingsWriter settings_writer();
    manager::SettingsWriter settings_writer(const Record& read);
    // The snapshot read from the file again, after a window of its own (a
    // profile editor) wrote the file while the manager waited for it.
    void reload_settings();
    // The loading banner (the online tab's status label and its bar); "" clears both.
    void _set_loading(const QString& message);
    // The bulk progress window around a run over many rows.
    std::unique_ptr<BulkProgress> _open_bulk_progress(const QString& title, const QString& message, long total = 0);
    // The start-up step, run once right after construction.
    void _post_ui_init();

    // ---- layout, styles and the first-batch guide ----------------------------------------
    void _apply_styles();
    void _build_ui();
    QString _guide_items_signature() const;
    logic::GuideStep _batch_guide_step();
    void _batch_guide_action(const logic::GuideStep& step);
    // "eBay  <SITE>" on the site badge ("NL" when no site is set).
    void _update_site_badge();
    // Scrolls the SELECTED ITEM side for a wheel delta; false when it did not move.
    bool _scroll_right_panel(int delta);
    // Pins the card's title above the SELECTED ITEM side while the side is
    // scrolled past it (and follows a new title), else takes it away.
    void update_pinned_title();
    // True for the right panel's inner frame and every widget inside it.
    bool _is_in_right_panel(const QWidget* widget) const;

    QTabWidget* nb = nullptr;
    QLabel* _lbl_site_badge = nullptr;
    FirstBatchGuide* _first_batch_guide = nullptr;
    QPixmap _logo_img;
    QPixmap _brand_icon_img;
    QLabel* _mode_label = nullptr;
    QLabel* _subtitle_label = nullptr;
    QScrollArea* _right_canvas = nullptr;
    QWidget* _right_inner = nullptr;
    QLabel* _pinned_title = nullptr;  // the card's title while the side is scrolled past it
    QSplitter* _paned_vertical = nullptr;
    QSplitter* _paned_horizontal = nullptr;
    QShortcut* _ctrl_m = nullptr;

    // The compact arrangement of a short screen (a laptop, 1920 x 1080), decided
    // when the window is made from the height of its screen.
    bool compact_layout() const { return m_compact; }
    // The line of the listings cache stands in a row of its own (a laptop's screen).
    bool cache_line_own_row() const { return m_cache_line_own_row; }

    // The mode as the window keeps it ("listings" or "varistack").
    QString mode() const { return st._mode; }
    QString start_folder() const { return st._start_folder; }
    FirstBatchGuide* batch_guide() const { return _first_batch_guide; }
    // The way out under way already settled the bucket's question.
    bool leaving() const { return m_leaving; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update_right_scrollbar();
    // Before ending with a bucket changed since it was last saved or loaded:
    // "Save draft…", "Discard" or "Cancel"; true when it may end. Every way
    // out asks it through ask_before_leaving.
    bool confirm_close_with_bucket();
    friend bool ask_before_leaving(QWidget* going);
    void place_sashes();
    manager::PaneNeed top_need() const;
    manager::PaneNeed bottom_need() const;
    int item_controls_bottom() const;
    // Right after the first frame: last_mode saved, the header pictures put in.
    void after_first_frame();

    // Made first and ended last: the parts listen to it.
    std::unique_ptr<manager::CategoryDataService> m_category_data;
    std::unique_ptr<OnlineTab> m_online;
    std::unique_ptr<LocalTab> m_local;
    std::unique_ptr<BucketTable> m_bucket;
    std::unique_ptr<BucketPanel> m_bucket_panel;
    std::unique_ptr<CellEditing> m_cells;
    std::unique_ptr<DraftCategory> m_category;
    std::unique_ptr<PreviewPane> m_preview;
    std::unique_ptr<BuilderPanel> m_builder;
    std::unique_ptr<PreviewCard> m_card;
    std::unique_ptr<ProfilesPart> m_profiles;
    std::unique_ptr<PublishPart> m_publish;
    std::unique_ptr<ImportsPart> m_imports;
    std::unique_ptr<AiPart> m_ai;
    std::unique_ptr<SettingsFollower> m_follower;
    bool write_settings_as(settings::AccountWriter& writer, const std::function<void(Record&)>& change);
    QWidget* m_root = nullptr;
    bool m_closing = false;
    bool m_leaving = false;  // the bucket's question is settled for the way out under way
    bool m_opener_leaving = false;  // that way out ends the opener too: it is not brought back
    bool m_pinning = false;  // the pinned title is being placed
    bool m_first_frame_seen = false;
    bool m_sashes_pending = false;
    bool m_compact = false;
    bool m_cache_line_own_row = false;
    bool m_sash_moved = false;
    QTimer* m_sash_timer = nullptr;
    std::optional<QString> m_last_mode;
    std::mutex m_server_mu;
    std::optional<api::ServerConfig> m_server;  // made on first use
    QLabel* m_brand_icon = nullptr;
    QWidget* m_brand_gap = nullptr;
    QLabel* m_logo = nullptr;
};

}  // namespace qv::gui
