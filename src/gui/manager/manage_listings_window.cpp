#include "gui/manager/manage_listings_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <exception>

#include "gui/base/dialog_compact.h"
#include "gui/base/screen_fit.h"
#include "gui/manager/ai_part.h"
#include "gui/manager/bucket_panel.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/builder_panel.h"
#include "gui/manager/bulk_progress.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/draft_category.h"
#include "gui/manager/imports_part.h"
#include "gui/manager/leaving.h"
#include "manager/unsaved_bucket.h"
#include "gui/manager/local_tab.h"
#include "gui/manager/manager_look.h"
#include "gui/manager/online_tab.h"
#include "gui/manager/preview_card.h"
#include "gui/manager/preview_pane.h"
#include "gui/manager/profiles_part.h"
#include "gui/manager/publish_part.h"
#include "gui/manager/settings_follower.h"
#include "gui/start/first_batch_guide.h"
#include "manager/guide_signature.h"
#include "manager/layout_rules.h"
#include "manager/modes.h"
#include "manager/profile_holds.h"
#include "manager/sites.h"
#include "manager/thumbs.h"
#include "server/http_pool.h"
#include "server/server_client.h"
#include "gui/base/settings_account.h"
#include "settings/config.h"
#include "settings/settings_notice.h"
#include "settings/shared_settings.h"
#include "titlecodes/code_rules.h"
#include "titlecodes/local_names.h"

namespace qv::gui {

namespace {

const char* const kTitle = "Manage listings";
const char* const kAddItem = "ADD ITEM";
const char* const kSelectedItem = "SELECTED ITEM";
const char* const kPostTo = "Post to:";
const char* const kBrandText = "Quorvex";
constexpr int kPreferredWidth = 1240;
constexpr int kPreferredHeight = 960;
constexpr int kMinWidth = 1120;
constexpr int kMinHeight = 820;
constexpr int kScrollUnitPx = 20;
const QSize kLogoBox(210, 72);
// The compact header is one line: the logo shrinks to the brand icon's height.
const QSize kCompactLogoBox(120, 34);

// The header pictures: the first candidate that loads, shrunk into its box.
QPixmap header_picture(const QStringList& candidates, const QSize& box) {
    for (const QString& rel : candidates) {
        const QString path = ManageListingsWindow::_rp(rel);
        if (!QFile::exists(path)) continue;
        const QImage img = manager::_make_pil_thumb(path, box);
        if (!img.isNull()) return QPixmap::fromImage(img);
    }
    return {};
}

// Ctrl+M belongs to the newest manager window: a newer one takes it over,
// and when that one closes the one before it gets it back.
QList<QPointer<QShortcut>>& ctrl_m_owners() {
    static QList<QPointer<QShortcut>> owners;
    return owners;
}

void hand_ctrl_m_to_newest() {
    auto& owners = ctrl_m_owners();
    owners.removeAll(nullptr);
    for (qsizetype i = 0; i < owners.size(); ++i) owners[i]->setEnabled(i == owners.size() - 1);
}

// The SELECTED ITEM side's scroll area: it keeps room above its visible part
// for the item's pinned title.
class SideScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // The rows stay where they are on the screen: the room comes out of what
    // showed above them, and goes back to it.
    void set_room_above(int pixels) {
        const int was = viewportMargins().top();
        if (was == pixels) return;
        QScrollBar* bar = verticalScrollBar();
        if (pixels < was) bar->setValue(bar->value() - (was - pixels));
        setViewportMargins(0, pixels, 0, 0);
        QEvent relayout(QEvent::LayoutRequest);  // the scroll range, at once
        QCoreApplication::sendEvent(this, &relayout);
        if (pixels > was) bar->setValue(bar->value() + (pixels - was));
    }
};

QSize available_size(const QWidget* w) {
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : QSize(kPreferredWidth, kPreferredHeight);
}

}  // namespace

// ---- construction ------------------------------------------------------------------------

ManageListingsWindow::ManageListingsWindow(QWidget* parent, const QString& mode, const QString& start_folder,
                                           bool defer_show)
    : QWidget(parent, Qt::Window) {
    // 1. A hidden top-level window over its opener.
    setAttribute(Qt::WA_DeleteOnClose);
    hide();
    m_category_data = std::make_unique<manager::CategoryDataService>(
        this,
        [this] {
            return manager::CategoryDataService::Server{to_std(_get_server_base()),
                                                        manager::pooled_sender(_get_http_session())};
        },
        [this] {
            return manager::CategoryDataService::Scope{st._site_code, st._single_mode, st.draft_category_id.get(),
                                                       st.draft_category_display.get(), st._mode == u"varistack"};
        });
    m_online = std::make_unique<OnlineTab>(*this);
    m_local = std::make_unique<LocalTab>(*this);
    m_bucket = std::make_unique<BucketTable>(*this);
    m_bucket_panel = std::make_unique<BucketPanel>(*this);
    m_cells = std::make_unique<CellEditing>(*this);
    m_category = std::make_unique<DraftCategory>(*this);
    m_preview = std::make_unique<PreviewPane>(*this);
    m_builder = std::make_unique<BuilderPanel>(*this);
    m_card = std::make_unique<PreviewCard>(*this);
    m_profiles = std::make_unique<ProfilesPart>(*this);
    m_publish = std::make_unique<PublishPart>(*this);
    m_imports = std::make_unique<ImportsPart>(*this);
    m_ai = std::make_unique<AiPart>(*this);
    m_follower = std::make_unique<SettingsFollower>(*this);

    // 2. Opener, mode, start folder.
    st._parent = parent;
    st._defer_show = defer_show;
    const manager::ModeInfo info = manager::reduce_mode(mode);
    st._mode = info.mode;
    st._single_mode = info.single_mode;
    st._start_folder = start_folder.trimmed();
    // The bucket's document takes its door now, for the window's life.
    m_cells->open_bucket();

    // 3. The workflow the start window offers next time: saved right after the
    // window's first frame (after_first_frame), as saving waits on the disk.
    m_last_mode = info.last_mode;

    // 4. Title, size (never beyond the screen), icon.
    setWindowTitle(manager::manager_title(info));
    // Minimised (the browser takes over while publishing) the window is named
    // by this text: without it a screen reader or task list shows no name.
    setWindowIconText(windowTitle());
    m_compact = manager::compact_layout(available_size(this).height());
    m_cache_line_own_row = manager::cache_line_own_row(m_compact, available_size(this).width());
    // Held to the room the screen leaves beside the window manager's frame.
    clamp_to_screen(this, QSize(kPreferredWidth, kPreferredHeight), QSize(kMinWidth, kMinHeight));
    apply_app_icon(this);

    // 5. The settings snapshot and the target site. The item-specifics
    // editor's aspects cache is left out: it can make up most of a large
    // file, and the window asks the process's copy of it (specifics::taxonomy_cache).
    // Saves from here on are followed (settings_follower.h).
    const std::uint64_t saves_before_snapshot = settings::saved_count();
    reload_settings();
    const auto cfg = st._cfg.get();
    st._site_code = manager::_read_site_from_config(*cfg);

    // 6. Initial values that depend on the mode and the settings.
    st.var_status.set(info.initial_status);
    st._single_controls_collapsed = st._single_mode;
    st._preview_preset_collapsed = st._single_mode;
    if (const Record* v = qv::find(*cfg, "varistack_show_item_specifics")) st._show_ml_specs.set(is_truthy(*v));

    // 7. The file-name reader follows the title coding switch and the translations.
    const bool coding = utils::title_coding_enabled(*cfg);
    st._title_coding_enabled_var.set(coding);
    logic::_set_parse_title_price_enabled(coding);
    st._title_coding_enabled_var.watch(
        [this](const bool& now) {
            const bool on = now;
            local()._on_toggle_title_coding();
            // Every write leaves the snapshot as the file is: a switch that
            // differs from it now was refused, and shows what the file holds.
            const bool stored = utils::title_coding_enabled(*st._cfg.get());
            if (on != stored && !m_follower->following())
                m_follower->show_stored([this, stored] { st._title_coding_enabled_var.set(stored); });
        },
        this);
    logic::_set_filename_translations(object_at(*cfg, "filename_translations"));

    // 8. The working profile of the mode.
    try {
        profiles()._init_profiles_for_mode();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[manager] choosing the profile failed: %s\n", e.what());
    }

    // 9. Styles and widgets.
    _apply_styles();
    _build_ui();
    m_follower->start(saves_before_snapshot);

    // 10. Shown now unless the opener shows it.
    if (layout()) layout()->activate();
    if (!st._defer_show) _show_now();

    // 11. Start-up once the event loop runs; asked after showing, so the
    // first frame is painted before it.
    QTimer::singleShot(0, this, [this] { _post_ui_init(); });
}

ManageListingsWindow::~ManageListingsWindow() {
    qApp->removeEventFilter(this);
    // The temporary profiles it used may go when the next manager opens.
    manager::release_profiles(this);
    // An open cell editor must not commit into a window that is going away.
    if (m_cells) m_cells->_destroy_cell_editor();
    // The widgets go first, while the parts their handlers call still exist.
    delete m_root;
    m_root = nullptr;
    ctrl_m_owners().removeAll(_ctrl_m);
    hand_ctrl_m_to_newest();
}

// ---- showing and closing ---------------------------------------------------------------------

void ManageListingsWindow::_show_now() {
    show();
    if (layout()) layout()->activate();
    _maximize_manage_window();
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

void ManageListingsWindow::_maximize_manage_window() {
    showMaximized();
    if (isMaximized()) return;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect g = screen->availableGeometry();
    setGeometry(g.x(), g.y(), std::max(minimumWidth(), g.width()), std::max(minimumHeight(), g.height()));
}

void ManageListingsWindow::_on_manage_tab_changed(int index) {
    // Only the request counts here: with a start folder _initial_load_done is
    // already set by the folder, and the online listings still load on the
    // first visit of their tab.
    if (st._auto_server_load_requested || !nb) return;
    if (index != 0) return;
    st._auto_server_load_requested = true;
    QTimer::singleShot(50, this, [this] { online()._load_cache_first_then_sync(); });
}

void ManageListingsWindow::_on_close() {
    if (m_closing) return;
    m_closing = true;
    if (QWidget* p = st._parent; p && !m_opener_leaving) {
        if (p->property("_no_restore").isValid()) set_no_restore(p, false);
        p->setWindowState(p->windowState() & ~Qt::WindowMinimized);
        p->show();
        p->raise();
        p->activateWindow();
    }
}

void ManageListingsWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Maximising comes after the first placement under many window managers:
    // the sashes follow the window until the seller moves one.
    if (m_sash_moved || !m_sash_timer) return;
    m_sash_timer->start();
}

void ManageListingsWindow::closeEvent(QCloseEvent* e) {
    if (!ask_before_leaving(this)) {
        e->ignore();
        return;
    }
    _on_close();
    e->accept();
}

bool ManageListingsWindow::confirm_close_with_bucket() {
    // Closing saves nothing; an afternoon of edits must not go on one click.
    if (!m_imports || !imports().bucket_unsaved()) return true;
    // Asked from another window (the start window closing), the seller sees
    // which bucket is meant.
    if (isVisible()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        raise();
        activateWindow();
    }
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(manager::UNSAVED_BUCKET_TITLE),
                    imports().unsaved_bucket_question(), QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                    this);
    box.button(QMessageBox::Save)->setText(QString::fromUtf8(manager::SAVE_DRAFT_BUTTON));
    box.button(QMessageBox::Discard)->setText(QString::fromUtf8(manager::DISCARD_BUTTON));
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    const int clicked = box.exec();
    const manager::BucketAnswer answer = clicked == QMessageBox::Discard ? manager::BucketAnswer::Discard
                                         : clicked == QMessageBox::Save  ? manager::BucketAnswer::SaveDraft
                                                                         : manager::BucketAnswer::Cancel;
    // Ends only once the draft is written; a cancelled save dialog keeps the window.
    if (answer == manager::BucketAnswer::SaveDraft) imports()._save_draft();
    return manager::way_out_goes_on(answer, !imports().bucket_unsaved());
}

// ---- services --------------------------------------------------------------------------------

QString ManageListingsWindow::_clean_site_code(const Record& raw, const QString& def, bool allow_all) {
    return manager::_clean_site_code(raw, def, allow_all);
}

QString ManageListingsWindow::_read_site_from_config(const Record& cfg) { return manager::_read_site_from_config(cfg); }

QString ManageListingsWindow::_target_language_for_site(const QString& site) {
    return manager::_target_language_for_site(site);
}

QString ManageListingsWindow::_rp(const QString& rel) { return resource_path(rel); }

QString ManageListingsWindow::_get_server_base() {
    std::optional<std::string> record_base;
    try {
        record_base = server_record().base_url;
    } catch (const std::exception&) {
        record_base.reset();
    }
    return qs(manager::server_base_from(record_base, *st._cfg.get(), api::DEFAULT_SERVER_BASE()));
}

api::ServerConfig ManageListingsWindow::server_record() {
    std::lock_guard<std::mutex> lock(m_server_mu);
    if (!m_server) m_server = api::ServerConfig::from_settings(*st._cfg.get());
    return *m_server;
}

void ManageListingsWindow::hold_profiles_in_use(const QSet<QString>& row_profiles) {
    QSet<QString> ids = row_profiles;
    ids << st._selected_profile_id << st._temp_profile_id;
    manager::hold_profiles(this, ids);
}

bool ManageListingsWindow::write_settings(const std::function<void(Record&)>& change) {
    settings::AccountWriter shown(*st._cfg.get());
    return write_settings_as(shown, change);
}

bool ManageListingsWindow::write_settings_as(settings::AccountWriter& writer,
                                             const std::function<void(Record&)>& change) {
    const std::uint64_t before = settings::saved_count();
    QString live;
    const settings::Written written = manager::write_settings_for(st._cfg, writer.account(), change, &live);
    if (settings::written_ok(written)) {
        if (m_follower) m_follower->wrote(before, settings::saved_count());
        return true;
    }
    // Every change that was not saved is told, with why and what to do. The
    // box comes right after the step that made the change: the step goes on
    // with what the file holds, and never waits inside itself for the box.
    writer.note(written, live);
    QTimer::singleShot(0, this, [this, text = writer.not_saved_text()] { tell_not_saved(this, text); });
    if (written == settings::Written::OtherAccount && m_follower) m_follower->follow_now();
    return false;
}

void ManageListingsWindow::forget_server_record() {
    std::lock_guard<std::mutex> lock(m_server_mu);
    m_server.reset();
}

manager::SettingsWriter ManageListingsWindow::settings_writer() { return settings_writer(*st._cfg.get()); }

manager::SettingsWriter ManageListingsWindow::settings_writer(const Record& read) {
    QPointer<ManageListingsWindow> self(this);
    auto held = std::make_shared<settings::AccountWriter>(read);
    return [self, held](const std::function<void(Record&)>& change) {
        // A dialog that outlives the window still saves; there is no snapshot to keep then.
        if (self) return self->write_settings_as(*held, change);
        return saved_or_told(nullptr, *held, held->update(change));
    };
}

void ManageListingsWindow::reload_settings() { st._cfg.set(settings::shared().cfg); }

std::shared_ptr<api::HttpPool> ManageListingsWindow::_get_http_session() {
    std::lock_guard<std::mutex> lock(st._http_session_lock);
    if (!st._http_session) st._http_session = std::make_shared<api::HttpPool>(8);
    return st._http_session;
}

void ManageListingsWindow::_set_loading(const QString& message) {
    QProgressBar* bar = m_online ? online().pb_loading : nullptr;
    if (m_online) online().show_status(message);
    // The banner gone, the line says again what the listings cache holds.
    if (m_online && message.isEmpty()) online().show_cache_line();
    if (!bar) return;
    if (message.isEmpty()) {
        bar->hide();
    } else {
        bar->setRange(0, 0);
        bar->show();
    }
}

std::unique_ptr<BulkProgress> ManageListingsWindow::_open_bulk_progress(const QString& title, const QString& message,
                                                                        long total) {
    return std::make_unique<BulkProgress>(this, title, message, total);
}

void ManageListingsWindow::_post_ui_init() {
    // The settings as the constructor read them a moment ago: a large file
    // is not read again for the steps below.
    const auto snapshot = st._cfg.get();
    // 1. Temporary profiles that an earlier import left behind are dropped:
    // only those no open manager uses, in this copy or another running one
    // (a manager beside this one keeps its imported profile and the
    // seller's edits to it).
    try {
        const Record& cfg = *snapshot;
        bool any_temp = false;
        for (const Record& p : profiles()._profiles_from_cfg(cfg)) {
            const Record* mark = qv::find(p, "_temp");
            any_temp = any_temp || (mark && is_truthy(*mark));
        }
        if (any_temp) {
            write_settings(
                [](Record& fresh) { manager::drop_unheld_temp_profiles(fresh, manager::profiles_held()); });
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[manager] dropping temporary profiles failed: %s\n", e.what());
    }
    // 2. The profile combobox with the working profile.
    try {
        // The snapshot is the file as the step above left it.
        const auto now = st._cfg.get();
        profiles()._refresh_profile_combo(
            cells().door().window_opened(),
            st._selected_profile_id, now.get());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[manager] filling the profiles failed: %s\n", e.what());
    }
    // 3. The tab to start on.
    const bool folder = !st._start_folder.isEmpty() && QFileInfo(st._start_folder).isDir();
    if (nb) nb->setCurrentIndex(folder ? 1 : 0);
    // 4. Without a start folder the online listings load shortly.
    if (!folder && !st._auto_server_load_requested) {
        st._auto_server_load_requested = true;
        QTimer::singleShot(120, this, [this] { online()._load_cache_first_then_sync(); });
    }
    // 5. With one, an empty bucket and the folder's photos.
    if (folder) {
        local()._clear_local();
        bucket()._replace_draft_items(manager::DraftList(), QString());
        bucket()._refresh_draft_tree();
        preview()._refresh_preview();
        try {
            local()._load_start_folder_into_local();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[manager] loading the start folder failed: %s\n", e.what());
        }
        // The folder is what the opener waits for here: the online listings
        // load only when the seller opens "From eBay".
        st._initial_load_done = true;
    }
}

// ---- styles and layout -------------------------------------------------------------------------

void ManageListingsWindow::_apply_styles() {
    setObjectName("qvManager");
    setStyleSheet(manager_style_sheet(m_compact));
}

void ManageListingsWindow::_build_ui() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_root = new QWidget(this);
    m_root->setObjectName("qvManagerRoot");
    outer->addWidget(m_root);
    auto* root = new QVBoxLayout(m_root);
    const int margin = m_compact ? 8 : 16;
    root->setContentsMargins(margin, margin, margin, margin);
    root->setSpacing(0);

    // Header: title and mode on the left, the target site on the right. The
    // compact header is one line: the tagline becomes the mode label's tip
    // and the first-batch guide stands beside the title.
    auto* header = new QWidget(m_root);
    header->setObjectName("qvHeader");
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(0, 0, 0, 0);
    auto* left = new QWidget(header);
    auto* ll = new QVBoxLayout(left);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(4);
    auto* title_row = new QHBoxLayout();
    title_row->setSpacing(0);
    // The pictures are put in right after the first frame (after_first_frame),
    // so decoding them never holds the window back; their places are kept.
    m_brand_icon = new QLabel(left);
    m_brand_icon->setObjectName("qvBrandIcon");
    m_brand_icon->setFixedSize(34, 34);
    title_row->addWidget(m_brand_icon);
    m_brand_gap = new QWidget(left);
    m_brand_gap->setFixedWidth(8);
    title_row->addWidget(m_brand_gap);
    m_logo = new QLabel(left);
    m_logo->setObjectName("qvLogo");
    m_logo->setMinimumHeight(m_compact ? kCompactLogoBox.height() : kLogoBox.height());
    title_row->addWidget(m_logo);
    title_row->addSpacing(12);
    auto* title = new QLabel(kTitle, left);
    set_style(title, "H1.TLabel");
    title_row->addWidget(title);
    title_row->addSpacing(18);
    const manager::ModeInfo info = manager::reduce_mode(st._single_mode ? QStringLiteral("single") : st._mode);
    _mode_label = new QLabel(info.label, left);
    _mode_label->setObjectName("qvModeLabel");
    set_style(_mode_label, "ModeRed.TLabel");
    title_row->addWidget(_mode_label);
    title_row->addSpacing(16);
    title_row->addStretch(1);
    ll->addLayout(title_row);
    _subtitle_label = new QLabel(info.subtitle, left);
    _subtitle_label->setObjectName("qvModeSubtitle");
    set_style(_subtitle_label, "Muted.TLabel");
    _subtitle_label->setWordWrap(true);
    ll->addWidget(_subtitle_label);
    if (m_compact) {
        _subtitle_label->hide();
        _mode_label->setToolTip(info.subtitle);
    }
    hl->addWidget(left, 1);

    auto* right = new QWidget(header);
    auto* rl = new QHBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addStretch(1);
    auto* post_to = new QLabel(kPostTo, right);
    set_style(post_to, "Muted.TLabel");
    rl->addWidget(post_to);
    rl->addSpacing(6);
    _lbl_site_badge = new QLabel(right);
    _lbl_site_badge->setObjectName("qvSiteBadge");
    // Read as the site it shows ("eBay  NL"), then what that is.
    _lbl_site_badge->setAccessibleDescription("Target site");
    _lbl_site_badge->setCursor(Qt::PointingHandCursor);
    _lbl_site_badge->installEventFilter(this);
    _update_site_badge();
    rl->addWidget(_lbl_site_badge, 0, Qt::AlignVCenter);
    root->addWidget(header);

    // The first-batch guide (Single items).
    if (st._single_mode) {
        _first_batch_guide = new FirstBatchGuide(
            m_root, [this] { return _batch_guide_step(); }, [this](const logic::GuideStep& s) { _batch_guide_action(s); });
        if (m_compact) {
            hl->addWidget(_first_batch_guide, 1, Qt::AlignTop);
        } else {
            root->addSpacing(6);
            root->addWidget(_first_batch_guide);
        }
    }
    hl->addWidget(right, m_compact ? 0 : 1, Qt::AlignTop);

    // The paned areas: ADD ITEM beside SELECTED ITEM, the bucket below them.
    root->addSpacing(m_compact ? 6 : 10);
    _paned_vertical = new QSplitter(Qt::Vertical, m_root);
    _paned_vertical->setObjectName("qvPanedVertical");
    _paned_vertical->setChildrenCollapsible(false);
    root->addWidget(_paned_vertical, 1);
    _paned_horizontal = new QSplitter(Qt::Horizontal, _paned_vertical);
    _paned_horizontal->setObjectName("qvPanedHorizontal");
    _paned_horizontal->setChildrenCollapsible(false);

    auto side_heading = [](QWidget* parent, const char* text) {
        auto* label = new QLabel(text, parent);
        set_style(label, "Side.TLabel");
        return label;
    };
    auto* add_side = new QWidget(_paned_horizontal);
    auto* al = new QVBoxLayout(add_side);
    al->setContentsMargins(0, 0, 0, 0);
    al->setSpacing(8);
    QLabel* add_heading = side_heading(add_side, kAddItem);
    nb = new QTabWidget(add_side);
    nb->setObjectName("qvNotebook");
    if (m_compact) {
        // The heading shares the line of the tabs.
        add_heading->setContentsMargins(0, 0, 12, 0);
        nb->setCornerWidget(add_heading, Qt::TopLeftCorner);
    } else {
        al->addWidget(add_heading);
    }
    al->addWidget(nb, 1);

    auto* sel_side = new QWidget(_paned_horizontal);
    auto* sl = new QVBoxLayout(sel_side);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(8);
    // On a short screen the preview card's own heading names the side.
    if (!m_compact) sl->addWidget(side_heading(sel_side, kSelectedItem));
    _right_canvas = new SideScrollArea(sel_side);
    _right_canvas->setObjectName("qvRightCanvas");
    _right_canvas->setFrameShape(QFrame::NoFrame);
    _right_canvas->setFocusPolicy(Qt::NoFocus);
    _right_canvas->setWidgetResizable(true);
    _right_canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _right_canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _right_canvas->verticalScrollBar()->setSingleStep(kScrollUnitPx);
    _right_inner = new QWidget();
    _right_inner->setObjectName("qvRightInner");
    // Never squeezed below the height its rows ask for (a wrapped title, the
    // card's rows): the side scrolls instead.
    _right_inner->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    _right_canvas->setWidget(_right_inner);
    _right_inner->installEventFilter(this);
    _right_canvas->viewport()->installEventFilter(this);
    // Scrolled past the card's title, the side shows it pinned above its rows.
    // It lies over the scroll area as a child of the side itself: a screen
    // reader lists only a scroll area's viewport and scroll bars, so a child
    // of the scroll area would never be read.
    _pinned_title = new QLabel(sel_side);
    _pinned_title->setObjectName("qvPinnedTitle");
    // Read as the item's title it shows, then what that is: a name of its
    // own would be read instead of the title.
    _pinned_title->setAccessibleDescription("Selected item");
    _pinned_title->setWordWrap(true);
    _pinned_title->setStyleSheet(QString("QLabel#qvPinnedTitle { background: %1; border: 1px solid #3C97AC; color: "
                                         "#FFFFFF; font-family: \"Segoe UI Semibold\"; font-size: %2pt; padding: %3px 10px; }")
                                     .arg(UI_CARD_TITLE)
                                     .arg(m_compact ? 13 : 18)
                                     .arg(m_compact ? 4 : 8));
    _pinned_title->hide();
    connect(_right_canvas->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update_pinned_title(); });
    sl->addWidget(_right_canvas, 1);
    _paned_horizontal->addWidget(add_side);
    _paned_horizontal->addWidget(sel_side);
    _paned_horizontal->setStretchFactor(0, 2);
    _paned_horizontal->setStretchFactor(1, 2);

    auto* bottom = new QWidget(_paned_vertical);
    bottom->setObjectName("qvBucketArea");
    _paned_vertical->addWidget(_paned_horizontal);
    _paned_vertical->addWidget(bottom);
    _paned_vertical->setStretchFactor(0, 3);
    _paned_vertical->setStretchFactor(1, 1);
    // Once the seller moves a sash it stays where they put it.
    connect(_paned_vertical, &QSplitter::splitterMoved, this, [this] { m_sash_moved = true; });
    connect(_paned_horizontal, &QSplitter::splitterMoved, this, [this] { m_sash_moved = true; });

    // Wheel turns anywhere in the program reach the SELECTED ITEM side when
    // they are meant for it; the filter ends with the window.
    qApp->installEventFilter(this);
    QTimer::singleShot(150, this, [this] {
        if (!m_sash_moved) place_sashes();
    });
    m_sash_timer = new QTimer(this);
    m_sash_timer->setSingleShot(true);
    m_sash_timer->setInterval(0);
    connect(m_sash_timer, &QTimer::timeout, this, [this] {
        if (!m_sash_moved) place_sashes();
    });

    // The notebook: "From eBay" first, then "From folder".
    auto* ebay_frame = new QWidget(nb);
    auto* ebay_lay = new QVBoxLayout(ebay_frame);
    // A short screen gives the tabs' rows the margins' pixels.
    const int tab_margin = m_compact ? 4 : 10;
    ebay_lay->setContentsMargins(tab_margin, tab_margin, tab_margin, tab_margin);
    auto* ebay_inner = new QWidget(ebay_frame);
    ebay_lay->addWidget(ebay_inner);
    online()._build_tab_ebay(ebay_inner);
    nb->addTab(ebay_frame, "From eBay");
    auto* local_frame = new QWidget(nb);
    auto* local_lay = new QVBoxLayout(local_frame);
    local_lay->setContentsMargins(tab_margin, tab_margin, tab_margin, tab_margin);
    auto* local_inner = new QWidget(local_frame);
    local_lay->addWidget(local_inner);
    local()._build_tab_local(local_inner);
    nb->addTab(local_frame, "From folder");
    connect(nb, &QTabWidget::currentChanged, this, [this](int index) { _on_manage_tab_changed(index); });

    builder()._build_draft_builder(_right_inner);
    bucket_panel()._build_draft_table(bottom);

    // Ctrl+M: the Item Assistant for the first selected row, recording at once.
    _ctrl_m = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), this);
    _ctrl_m->setContext(Qt::ApplicationShortcut);
    connect(_ctrl_m, &QShortcut::activated, this, [this] { ai()._describe_quick_start(); });
    ctrl_m_owners().append(_ctrl_m);
    hand_ctrl_m_to_newest();
}

void ManageListingsWindow::after_first_frame() {
    if (m_sashes_pending) place_sashes();
    if (m_last_mode) {
        const std::string last = to_std(*m_last_mode);
        m_last_mode.reset();
        // Written only when it changes: the settings file may be large, and
        // the window is just being shown.
        const auto cfg = st._cfg.get();
        const Record* known = qv::find(*cfg, "last_mode");
        if (!known || !known->is_string() || known->get<std::string>() != last)
            write_settings([&](Record& fresh) { fresh["last_mode"] = last; });
    }
    if (!m_logo) return;
    _brand_icon_img = header_picture({"logo2.png", "assets/logo_focus.png", "assets/logo_ok.png"}, QSize(34, 34));
    if (_brand_icon_img.isNull()) {
        m_brand_icon->hide();
        m_brand_gap->hide();
    } else {
        m_brand_icon->setPixmap(_brand_icon_img);
    }
    _logo_img = header_picture({"assets/quorvex_logo.png", "assets/logo_flat.png"}, m_compact ? kCompactLogoBox : kLogoBox);
    if (!_logo_img.isNull()) {
        m_logo->setPixmap(_logo_img);
    } else {
        m_logo->setText(kBrandText);
        set_style(m_logo, "Brand.TLabel");
    }
}

void ManageListingsWindow::place_sashes() {
    // A window its opener shows later gets its sashes once it is on screen.
    if (!isVisible()) {
        m_sashes_pending = true;
        return;
    }
    m_sashes_pending = false;
    if (layout()) layout()->activate();
    if (_paned_horizontal) {
        const int x = manager::horizontal_sash(_paned_horizontal->width());
        if (x >= 0) _paned_horizontal->setSizes({x, _paned_horizontal->width() - x});
    }
    if (!_paned_vertical || _paned_vertical->count() < 2) return;
    const int height = _paned_vertical->height() - _paned_vertical->handleWidth();
    const int y = manager::vertical_sash(height, top_need(), bottom_need());
    if (y >= 0) _paned_vertical->setSizes({y, height - y});
}

// What the tabs and SELECTED ITEM need above the bucket: everything but the
// rows of the tab's list (the taller of the two tabs), and no less than their
// own minimum or, on a compact screen, the selected item's controls in sight.
manager::PaneNeed ManageListingsWindow::top_need() const {
    manager::PaneNeed need;
    QWidget* upper = _paned_vertical->widget(0);
    need.row = manager::thumb_row_height(m_compact);
    need.floor = upper->minimumSizeHint().height();
    // Each tab's lines besides its list, from the layout's minimum (the tab
    // not shown keeps the size it last had), and the list's heading, frame
    // and horizontal scroll bar; the taller of the two tabs counts.
    QWidget* shown = nb ? nb->currentWidget() : nullptr;
    if (!shown) return need;
    const int above = upper->height() - shown->height();
    for (QTreeView* list : {static_cast<QTreeView*>(online().tree_ebay), static_cast<QTreeView*>(local().tree_local)}) {
        if (!list) continue;
        QWidget* page = list->parentWidget();
        while (page && page->parentWidget() && nb->indexOf(page) < 0) page = page->parentWidget();
        if (!page || nb->indexOf(page) < 0) continue;
        const int lines = page->minimumSizeHint().height() - list->minimumSizeHint().height();
        const int own = list->header()->sizeHint().height() + 2 * list->frameWidth() +
                        list->horizontalScrollBar()->sizeHint().height();
        need.fixed = std::max(need.fixed, above + lines + own);
    }
    if (m_compact) need.floor = std::max(need.floor, item_controls_bottom());
    return need;
}

manager::PaneNeed ManageListingsWindow::bottom_need() const {
    manager::PaneNeed need;
    QWidget* lower = _paned_vertical->widget(1);
    need.row = manager::kListRowHeight;
    need.floor = lower->minimumSizeHint().height();
    if (QAbstractItemView* list = bucket().tree_draft) need.fixed = lower->height() - list->viewport()->height();
    return need;
}

// How far down the upper area reaches the selected item's last control (the
// AI box or the description), measured from the area's top.
int ManageListingsWindow::item_controls_bottom() const {
    QWidget* upper = _paned_vertical->widget(0);
    int bottom = 0;
    for (QWidget* c : card().item_controls())
        if (c && c->isVisibleTo(_right_inner))
            bottom = std::max(bottom, c->mapTo(_right_inner, QPoint(0, c->height())).y());
    if (bottom == 0) return 0;
    return _right_canvas->mapTo(upper, QPoint(0, 0)).y() + bottom + 10;
}

void ManageListingsWindow::update_right_scrollbar() {
    if (!_right_canvas || !_right_inner) return;
    // The content's height where it is narrowest, beside a shown bar: it does
    // not change as the bar comes and goes, so showing the bar never hides it
    // again (the two would call each other without end).
    const int narrow = _right_canvas->contentsRect().width() - _right_canvas->verticalScrollBar()->sizeHint().width();
    int content = std::max(_right_inner->minimumSizeHint().height(), _right_inner->sizeHint().height());
    if (_right_inner->hasHeightForWidth()) content = std::max(content, _right_inner->heightForWidth(narrow));
    const int visible = _right_canvas->viewport()->height();
    const bool needed = manager::right_panel_needs_scrollbar(content, visible);
    const auto policy = needed ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (_right_canvas->verticalScrollBarPolicy() != policy) _right_canvas->setVerticalScrollBarPolicy(policy);
}

void ManageListingsWindow::update_pinned_title() {
    if (!_right_canvas || !_right_inner || !_pinned_title || !m_card || !m_card->_preview_title_lbl) return;
    // Making room scrolls the side, which asks again: the first answer stands.
    if (m_pinning) return;
    const QScopedValueRollback<bool> busy(m_pinning, true);
    const QLabel* title = m_card->_preview_title_lbl;
    const QWidget* band = title->parentWidget();
    const QPoint at = band->isVisibleTo(_right_inner) ? band->mapTo(_right_inner, QPoint(0, 0)) : QPoint(0, -1);
    const bool pinned = manager::title_pinned(_right_canvas->verticalScrollBar()->value(), at.y());
    int room = 0;
    if (pinned) {
        if (_pinned_title->text() != title->text()) _pinned_title->setText(title->text());
        const int frame = _right_canvas->frameWidth();
        const int height = _pinned_title->heightForWidth(band->width());
        const QPoint top = _right_canvas->mapTo(_pinned_title->parentWidget(), QPoint(frame + at.x(), frame));
        _pinned_title->setGeometry(top.x(), top.y(), band->width(), height);
        _pinned_title->raise();
        room = height + 4;
    }
    _pinned_title->setVisible(pinned);
    static_cast<SideScrollArea*>(_right_canvas)->set_room_above(room);
}

bool ManageListingsWindow::_is_in_right_panel(const QWidget* widget) const {
    if (!_right_inner) return false;
    for (const QWidget* p = widget; p; p = p->parentWidget()) {
        if (p == _right_inner) return true;
        if (p->isWindow()) return false;
    }
    return false;
}

bool ManageListingsWindow::_scroll_right_panel(int delta) {
    if (!_right_canvas) return false;
    const int units = manager::wheel_scroll_units(delta);
    if (units == 0) return false;
    QScrollBar* bar = _right_canvas->verticalScrollBar();
    const int before = bar->value();
    bar->setValue(before + units * bar->singleStep());
    return bar->value() != before;
}

bool ManageListingsWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Paint:
            if (!m_first_frame_seen) {
                auto* painted = qobject_cast<QWidget*>(watched);
                if (painted && painted->window() == this) {
                    m_first_frame_seen = true;
                    QTimer::singleShot(0, this, [this] { after_first_frame(); });
                }
            }
            break;
        case QEvent::Wheel: {
            auto* target = qobject_cast<QWidget*>(watched);
            if (!target || target->window() != this) break;
            const bool over_panel =
                _is_in_right_panel(target) || target == _right_canvas->viewport() || target == _pinned_title;
            const bool focus_in_panel = _is_in_right_panel(QApplication::focusWidget());
            if (over_panel || focus_in_panel) {
                _scroll_right_panel(static_cast<QWheelEvent*>(event)->angleDelta().y());
                return true;
            }
            break;
        }
        case QEvent::Resize:
        case QEvent::LayoutRequest:
            if (watched == _right_inner || (_right_canvas && watched == _right_canvas->viewport())) {
                update_right_scrollbar();
                update_pinned_title();
            }
            break;
        case QEvent::MouseButtonRelease:
            if (watched == _lbl_site_badge && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                profiles()._show_target_site_selector();
                return true;
            }
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void ManageListingsWindow::_update_site_badge() {
    if (!_lbl_site_badge) return;
    _lbl_site_badge->setText(QStringLiteral("eBay  ") + manager::site_or_nl(st._site_code));
}

// ---- the first-batch guide --------------------------------------------------------------------

QString ManageListingsWindow::_guide_items_signature() const { return manager::_guide_items_signature(st._draft_items); }

logic::GuideStep ManageListingsWindow::_batch_guide_step() {
    const bool market = st._guide_market == st._site_code;
    const bool details = st._guide_checked_items == _guide_items_signature();
    return logic::batch_step(st._local_row, manager::draft_items_as_records(st._draft_items), st._site_code, market,
                             details);
}

void ManageListingsWindow::_batch_guide_action(const logic::GuideStep& step) {
    if (step.key == u"market") {
        st._guide_market = st._site_code;
    } else if (step.key == u"photos") {
        if (nb) nb->setCurrentIndex(1);
        local()._add_folder();
    } else if (step.key == u"groups") {
        bucket()._add_all_local_to_draft();
        local()._clear_local();
    } else if (step.key == u"details") {
        st._guide_checked_items = _guide_items_signature();
    } else if (step.key == u"review") {
        publish()._create_draft();
    } else if (!step.item_key.isEmpty()) {
        cells()._commit_cell_edit();
        if (!bucket().has_row(step.item_key)) {
            st.var_single_category_filter.set(QStringLiteral("All categories"));
            bucket()._refresh_draft_tree();
            if (!bucket().has_row(step.item_key)) return;
        }
        bucket().select_row(step.item_key);
        const manager::ItemView item = st._draft_items.find(step.item_key);
        if (step.key == u"category" && item) {
            profiles()._pick_category_for_single_item(item);
        } else {
            profiles()._prompt_bulk_set_for_selection(step.item_key, step.key);
        }
    }
}

}  // namespace qv::gui
