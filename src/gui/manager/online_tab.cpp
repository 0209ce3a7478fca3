#include "gui/manager/online_tab.h"

#include <QApplication>
#include <QDateTime>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <tuple>

#include "base/async.h"
#include "gui/base/elided_combo.h"
#include "gui/base/elided_label.h"
#include "gui/base/field_label.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/column_fit.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/imports_part.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/manager_look.h"
#include "gui/manager/profiles_part.h"
#include "manager/captions.h"
#include "manager/image_log.h"
#include "manager/layout_rules.h"
#include "manager/listings_sync.h"
#include "manager/picture_cache.h"
#include "manager/profile_store.h"
#include "manager/sites.h"
#include "manager/online_thumbs.h"
#include "server/http_client.h"
#include "server/http_pool.h"
#include "server/server_client.h"
#include "settings/config.h"
#include "settings/shared_settings.h"

namespace qv::gui {

namespace {

const QStringList kStatusChoices = {"Active", "Scheduled", "Unsold", "Ended", "All"};
const QStringList kSourceSites = {"All", "NL", "DE", "UK", "US", "FR", "IT", "ES", "BE", "AT", "CH", "AU", "CA"};
const QStringList kVariationChoices = {"All", "Variations only", "No variations"};
const QStringList kHeadings = {"", "Title", "Site", "Var", "Status", "Format", "Price", "End"};
const char* const kRowEven = "#E8E9EB";
const char* const kRowOdd = "#DDE0E4";
const char* const kRowText = "#22323B";

struct ColumnLook {
    int width;
    int minimum;
    Qt::Alignment align;
    // Below its minimum only where the list is too narrow for all columns at
    // theirs: on a laptop's half of the window every column stays in view,
    // whole or ending in "…", the status and the end time giving way before
    // the title does.
    int floor = 0;
};
// Column 0 holds the thumbnail; then title, site, var, status, format, price, end_time.
const ColumnLook kColumns[] = {
    {72, 72, Qt::AlignCenter},
    {430, 200, Qt::AlignLeft | Qt::AlignVCenter, 100},
    {50, 45, Qt::AlignCenter},
    {38, 35, Qt::AlignCenter},
    {90, 80, Qt::AlignCenter, 64},
    {90, 80, Qt::AlignCenter},
    {90, 80, Qt::AlignRight | Qt::AlignVCenter},
    {150, 120, Qt::AlignCenter, 96},  // "2026-03-27…": the day whole
};
constexpr int kSpecificsWaitMs = 25000;
// The table follows a sync at most this often.
constexpr int kPageRedrawMs = 200;
// Memory a sync left is given back once the tab has been this quiet.
constexpr int kGiveBackAfterQuietMs = 1500;
// This many new listings at once are indexed on a worker (20,000 take the UI
// thread some 40 ms).
constexpr size_t kIndexOnWorkerFrom = 2000;

int column_of(const QString& col) { return static_cast<int>(manager::kOnlineColumns.indexOf(col)) + 1; }

QString char_width_text(int chars) { return QString(chars, u'M'); }

void set_width_in_chars(QWidget* w, int chars) {
    w->setMinimumWidth(w->fontMetrics().horizontalAdvance(char_width_text(chars)) + 28);
}

QComboBox* read_only_combo(QWidget* parent, const QString& name, const QStringList& choices, int chars) {
    auto* c = new ElidedComboBox(parent);
    c->setObjectName(name);
    c->addItems(choices);
    c->setEditable(false);
    // As wide as `chars` characters, not as wide as its longest choice.
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(chars);
    return c;
}

QPushButton* styled_button(QWidget* parent, const QString& text, const char* style, const QString& name) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    set_style(b, style);
    return b;
}

QLabel* muted_label(QWidget* parent, const QString& text) {
    auto* l = new QLabel(text, parent);
    set_style(l, "Muted.TLabel");
    return l;
}

// Runs fn on the UI thread while the window exists. The guard is made on the
// UI thread and only copied by the worker.
template <class Fn>
void to_ui(const QPointer<ManageListingsWindow>& guard, Fn fn) {
    post_to_ui([guard, fn = std::move(fn)]() mutable {
        if (guard) fn();
    });
}

// The source site the settings hold, as the combobox shows it.
QString stored_source_site(const Record& cfg, const QString& site_code) {
    const QString site_default = site_code.isEmpty() ? QStringLiteral("NL") : site_code;
    const QString last = manager::_clean_site_code(cfg.value("last_source_site", Record()), site_default, true);
    return last == QLatin1String("ALL") ? QStringLiteral("All") : last;
}

}  // namespace

struct OnlineTab::RunEnd {
    manager::SyncOutcome outcome;
    std::optional<manager::ListingsSyncError> error;
    bool kept_old = false;  // the server had no listings; the cached ones stay
};

OnlineTab::OnlineTab(ManageListingsWindow& window) : ManagerPart(window) {}

OnlineTab::~OnlineTab() {
    m_caches.stop_runs_except(std::nullopt);
    // What the runs received so far goes to disk now, so the next opening resumes there.
    manager::CacheWriter::shared().flush_all();
}

// ---- building ------------------------------------------------------------------------------------

void OnlineTab::_build_tab_ebay(QWidget* frame) {
    auto http = w._get_http_session();
    m_thumbs = std::make_unique<manager::OnlineThumbLoader>(
        &w, [http] { return http; }, [this](manager::OnlineThumb r) { on_thumb(std::move(r)); });

    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 1);

    // 1. The filter bar.
    auto* bar = new QWidget(frame);
    bar->setObjectName("qvEbayFilterBar");
    set_style(bar, "Top.TFrame");
    auto* g = new QGridLayout(bar);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(4);
    g->setColumnStretch(3, 1);
    g->setColumnStretch(5, 1);

    auto* status_label = muted_label(bar, "Status");
    cmb_status = read_only_combo(bar, "qvEbayStatus", kStatusChoices, 10);
    cmb_status->setCurrentText(st.var_status.get());
    label_field(status_label, cmb_status);
    auto* search_label = new QLabel("Search", bar);
    ent_query = new QLineEdit(bar);
    ent_query->setObjectName("qvEbayQuery");
    // 24 characters where there is room (its column grows); on a small
    // screen it gives way so the bar's other fields stay whole.
    set_width_in_chars(ent_query, 4);
    ent_query->setText(st.var_query.get());
    label_field(search_label, ent_query);
    btn_search = styled_button(bar, "Search", "Ghost.TButton", "qvEbaySearch");
    auto* source_label = new QLabel("Listings from:", bar);
    cmb_source_site = read_only_combo(bar, "qvEbaySourceSite", kSourceSites, 5);
    label_field(source_label, cmb_source_site);
    btn_select_all = styled_button(bar, "Select all", "Ghost.TButton", "qvEbaySelectAll");
    g->addWidget(status_label, 0, 0);
    g->addWidget(cmb_status, 0, 1);
    g->addWidget(search_label, 0, 2);
    g->addWidget(ent_query, 0, 3);
    g->addWidget(btn_search, 0, 4);
    g->addWidget(source_label, 0, 7);
    g->addWidget(cmb_source_site, 0, 8);
    if (!w.compact_layout()) g->addWidget(btn_select_all, 0, 10, Qt::AlignRight);

    btn_refresh = styled_button(bar, "Refresh", "Start.TButton", "qvEbayRefresh");
    pb_loading = new QProgressBar(bar);
    pb_loading->setObjectName("qvLoadingBar");
    pb_loading->setTextVisible(false);
    pb_loading->setFixedWidth(120);
    pb_loading->setRange(0, 0);
    pb_loading->hide();
    // A long text never widens the tab at the expense of the other side; it
    // gives way by whole words, the count staying ("450 listings cached …").
    lbl_last_sync = new ElidedLabel(bar);
    set_style(lbl_last_sync, "Muted.TLabel");
    lbl_last_sync->setObjectName("qvLastSync");
    lbl_loading = lbl_last_sync;
    auto* second = new QWidget(bar);
    second->setObjectName("qvEbaySecondRow");
    set_style(second, "Top.TFrame");
    auto* row2 = new QHBoxLayout(second);
    row2->setContentsMargins(0, 6, 0, 0);
    auto* var_label = new QLabel("Variations:", second);
    cmb_variations = read_only_combo(second, "qvEbayVariations", kVariationChoices, 15);
    label_field(var_label, cmb_variations);
    row2->addWidget(var_label);
    row2->addWidget(cmb_variations);
    row2->addStretch(1);
    const bool variation_mode = st._mode != QLatin1String("listings");
    if (variation_mode) {
        _btn_edit_existing =
            styled_button(second, "Revise existing variation listing", "Ghost.TButton", "qvEbayReviseExisting");
        _btn_edit_existing->hide();
    }
    btn_add = styled_button(second, manager::add_to_bucket_caption(st._mode), "Start.TButton", "qvEbayAdd");

    // The pager.
    lbl_page_info = muted_label(frame, QString());
    lbl_page_info->setObjectName("qvEbayPageInfo");
    btn_prev_page = new QPushButton(QString::fromUtf8("◀"), frame);
    btn_prev_page->setObjectName("qvEbayPrevPage");
    btn_prev_page->setAccessibleName("Previous page");
    btn_next_page = new QPushButton(QString::fromUtf8("▶"), frame);
    btn_next_page->setObjectName("qvEbayNextPage");
    btn_next_page->setAccessibleName("Next page");
    for (QPushButton* b : {btn_prev_page, btn_next_page}) {
        b->setFixedWidth(b->fontMetrics().horizontalAdvance(char_width_text(3)) + 8);
        b->setEnabled(false);
    }

    if (!w.compact_layout()) {
        // The refresh captions ("Refresh all listings (slow)") need four columns
        // of the bar when the side is narrow.
        g->addWidget(btn_refresh, 1, 0, 1, 4, Qt::AlignLeft);
        g->addWidget(pb_loading, 1, 4);
        g->addWidget(lbl_last_sync, 1, 5, 1, 5);
        if (_btn_edit_existing) {
            row2->addWidget(_btn_edit_existing);
            row2->addSpacing(8);
        }
        row2->addWidget(btn_add);
    } else {
        // A short screen keeps a pager line's height for the rows, and a
        // laptop's half of the window is narrow: "Select all" and the add
        // buttons go to the refresh line, the pager to the variations line.
        // On a laptop the line of the cache gets the bar's whole width under
        // them: beside the buttons it had too little room to say what stands
        // in the way of a whole list.
        auto* row1 = new QHBoxLayout();
        row1->setSpacing(4);
        row1->addWidget(btn_refresh);
        row1->addWidget(pb_loading);
        if (w.cache_line_own_row()) row1->addStretch(1);
        else row1->addWidget(lbl_last_sync, 1);
        row1->addWidget(btn_select_all);
        if (_btn_edit_existing) row1->addWidget(_btn_edit_existing);
        row1->addWidget(btn_add);
        g->addLayout(row1, 1, 0, 1, 11);
        if (w.cache_line_own_row()) g->addWidget(lbl_last_sync, 2, 0, 1, 11);
        lbl_page_info->setParent(second);
        btn_prev_page->setParent(second);
        btn_next_page->setParent(second);
        row2->addWidget(lbl_page_info);
        row2->addWidget(btn_prev_page);
        row2->addWidget(btn_next_page);
    }
    g->addWidget(second, w.cache_line_own_row() ? 3 : 2, 0, 1, 11);
    grid->addWidget(bar, 0, 0);
    grid->setRowMinimumHeight(0, 0);
    grid->setVerticalSpacing(w.compact_layout() ? 6 : 10);

    // 2. The start values.
    st.var_variations_filter.set(QStringLiteral("All"));
    st.var_source_site.set(stored_source_site(*st._cfg.get(), st._site_code));
    show_source_site(st.var_source_site.get());

    // 4. The table.
    const int thumb = manager::thumb_icon_size(w.compact_layout());
    tree_ebay = make_list_tree(frame, "qvTreeEbay", "Online listings", "LocalThumbs.Treeview");
    tree_ebay->setHeaderHidden(false);
    tree_ebay->setColumnCount(static_cast<int>(kHeadings.size()));
    tree_ebay->setHeaderLabels(kHeadings);
    tree_ebay->headerItem()->setText(column_of("end_time"), QString::fromUtf8("End ▼"));
    tree_ebay->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_ebay->setIconSize(QSize(thumb, thumb));
    tree_ebay->setUniformRowHeights(true);
    tree_ebay->setSortingEnabled(false);
    tree_ebay->setAlternatingRowColors(false);
    tree_ebay->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_ebay->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree_ebay->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QHeaderView* header = tree_ebay->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setMinimumSectionSize(35);
    std::vector<manager::FitColumn> fit;
    for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c) {
        tree_ebay->headerItem()->setTextAlignment(c, kColumns[c].align);
        fit.push_back({kColumns[c].width, kColumns[c].minimum, 0, c == column_of("title"), kColumns[c].floor});
    }
    // The smaller thumbnails of a short screen leave their width to the titles.
    if (w.compact_layout()) fit[0].width = fit[0].minimum = thumb + 12;
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    m_column_fit = new ColumnFit(tree_ebay);
    m_column_fit->set_columns(std::move(fit), static_cast<int>(std::size(kColumns)));
    grid->addWidget(tree_ebay, 1, 0);

    // 5. The pager, under the table where there is room for its line.
    if (!w.compact_layout()) {
        auto* pager = new QHBoxLayout();
        pager->setContentsMargins(0, 6, 0, 0);
        pager->addWidget(lbl_page_info, 1);
        pager->addWidget(btn_prev_page);
        pager->addWidget(btn_next_page);
        grid->addLayout(pager, 2, 0);
    }

    // Behaviour.
    QObject::connect(cmb_status, &QComboBox::activated, tree_ebay,
                     [this](int) { st.var_status.set(cmb_status->currentText()); });
    st.var_status.watch(
        [this](const QString& value) {
            if (cmb_status->currentText() != value) cmb_status->setCurrentText(value);
            try {
                _update_refresh_label();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "[listings] refresh label: %s\n", e.what());
            }
            _apply_filters_local(true);
        },
        tree_ebay);
    QObject::connect(ent_query, &QLineEdit::textChanged, tree_ebay, [this](const QString& t) { st.var_query.set(t); });
    QObject::connect(ent_query, &QLineEdit::returnPressed, tree_ebay, [this] { _apply_filters_local(true); });
    QObject::connect(btn_search, &QPushButton::clicked, tree_ebay, [this] { _apply_filters_local(true); });
    QObject::connect(cmb_source_site, &QComboBox::activated, tree_ebay, [this](int) {
        const QString chosen = cmb_source_site->currentText();
        bool saved = false;
        try {
            saved = w.write_settings([&](Record& cfg) { cfg["last_source_site"] = chosen.toStdString(); });
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[listings] last_source_site not saved: %s\n", e.what());
        }
        if (!saved) {
            // Refused: the combobox shows the stored site again, and the
            // table stays on its listings.
            st.var_source_site.set(stored_source_site(*st._cfg.get(), st._site_code));
            show_source_site(st.var_source_site.get());
            return;
        }
        st.var_source_site.set(chosen);
        _load_cache_first_then_sync(true);
    });
    QObject::connect(btn_select_all, &QPushButton::clicked, tree_ebay, [this] { _select_all_ebay(); });
    QObject::connect(btn_refresh, &QPushButton::clicked, tree_ebay, [this] { _on_refresh_clicked(); });
    QObject::connect(cmb_variations, &QComboBox::activated, tree_ebay, [this](int) {
        st.var_variations_filter.set(cmb_variations->currentText());
        _apply_ebay_filter();
    });
    QObject::connect(btn_add, &QPushButton::clicked, tree_ebay, [this] { w.bucket()._on_add_ebay_clicked(); });
    if (_btn_edit_existing)
        QObject::connect(_btn_edit_existing, &QPushButton::clicked, tree_ebay,
                         [this] { w.imports()._import_selected_multilisting(); });
    QObject::connect(header, &QHeaderView::sectionClicked, tree_ebay, [this](int section) {
        if (section >= 1 && section <= manager::kOnlineColumns.size())
            _sort_ebay_tree(manager::kOnlineColumns[section - 1]);
    });
    QObject::connect(tree_ebay, &QTreeWidget::itemDoubleClicked, tree_ebay,
                     [this](QTreeWidgetItem*, int) { w.bucket()._on_add_ebay_clicked(); });
    QObject::connect(tree_ebay, &QTreeWidget::itemSelectionChanged, tree_ebay,
                     [this] { _update_edit_existing_visibility(); });
    QObject::connect(tree_ebay, &QTreeWidget::customContextMenuRequested, tree_ebay,
                     [this](const QPoint& pos) { _on_ebay_right_click(pos); });
    QObject::connect(btn_prev_page, &QPushButton::clicked, tree_ebay, [this] { _prev_page(); });
    QObject::connect(btn_next_page, &QPushButton::clicked, tree_ebay, [this] { _next_page(); });
}

void OnlineTab::show_source_site(const QString& value) {
    if (!cmb_source_site || value.isEmpty()) return;
    cmb_source_site->setCurrentText(value);
}

// ---- the listings cache ---------------------------------------------------------------------------

QString OnlineTab::source_site() const {
    const QString def = st._site_code.isEmpty() ? QStringLiteral("NL") : st._site_code;
    return manager::_clean_site_code(st.var_source_site.get(), def, true);
}

QString OnlineTab::_listings_cache_key() const {
    // The account from the window's settings snapshot: the key is asked for
    // with every page a sync shows, and the settings file may be large.
    return manager::_listings_cache_key(manager::listings_account(*st._cfg.get()), source_site());
}

QString OnlineTab::_listings_cache_path() const {
    return manager::listings_cache_path(manager::listings_account(*st._cfg.get()), source_site());
}

QString OnlineTab::target_site() const {
    return manager::site_or_nl(st._site_code);
}

void OnlineTab::set_all_items(manager::ListingsPtr items, const QString& key,
                              std::unique_ptr<manager::ListingIndex> index) {
    if (!items) items = manager::no_listings();
    ++m_list_generation;
    const manager::Listings& before = *st._all_ebay_items;
    // Another list in place of a large one (not the next page of the same):
    // the old records go, and their memory with them, away from the UI thread.
    const bool replaced = before.size() > 1000 && (items->empty() || items->front() != before.front());
    // The listings shown as not checked stay so in another list of the same cache.
    const manager::NotCheckedPtr not_checked = key == m_shown_key ? m_index.not_checked() : manager::none_unchecked();
    auto old_index = std::make_shared<manager::ListingIndex>(std::move(m_index));
    auto old_items = st._all_ebay_items;
    st._all_ebay_items = std::move(items);
    if (index && index->items() == st._all_ebay_items) {
        m_index = std::move(*index);
        m_index.set_not_checked(not_checked);
    } else {
        m_index = std::move(*old_index);
        m_index.set_not_checked(not_checked);
        m_index.assign(st._all_ebay_items);
        old_index.reset();
    }
    m_shown_key = key;
    if (replaced || old_index) {
        start_on(QThreadPool::globalInstance(), [old_index = std::move(old_index), old_items = std::move(old_items)]() mutable {
            old_index.reset();
            old_items.reset();
        });
        if (replaced) give_back_memory_soon();
    }
}

void OnlineTab::show_list(manager::ListingsPtr items, const QString& key) {
    if (m_indexing) {
        // The newest list waits for the index being made; older ones are passed over.
        m_list_waiting = std::make_pair(std::move(items), key);
        return;
    }
    const bool same = key == m_shown_key;
    const size_t fresh = items->size() - (same ? m_index.known_of(*items) : 0);
    if (fresh < kIndexOnWorkerFrom) {
        set_all_items(std::move(items), key);
        _apply_filters_local();
        return;
    }
    // Thousands of new listings at once (a fast sync's pages come together):
    // they are indexed on a worker, from a copy of the index made so far, and
    // the table follows when that is done.
    m_indexing = true;
    auto index = std::make_shared<manager::ListingIndex>(same ? m_index : manager::ListingIndex());
    const QString col = st._ebay_sort_col;
    const bool desc = st._ebay_sort_rev;
    const int generation = m_list_generation;
    run_async(
        QThreadPool::globalInstance(), &w,
        [index, items, col, desc] {
            index->assign(items);
            index->prepare_order(col, desc);
            return index;
        },
        [this, items, key, generation](std::shared_ptr<manager::ListingIndex> index) {
            m_indexing = false;
            auto waiting = std::move(m_list_waiting);
            m_list_waiting.reset();
            // Another list was put in the table meanwhile (another site): this one is stale.
            if (generation == m_list_generation && key == _listings_cache_key()) {
                set_all_items(items, key, std::make_unique<manager::ListingIndex>(std::move(*index)));
                _apply_filters_local();
            }
            if (waiting) show_list(std::move(waiting->first), waiting->second);
        });
}

void OnlineTab::give_back_memory_soon() {
    if (!m_give_back) {
        // Handing memory back holds the allocator's locks for a while: it is
        // done when no sync runs and no thumbnail is on its way, so the
        // window is not drawing rows meanwhile and never waits on them.
        m_give_back = new QTimer(&w);
        m_give_back->setSingleShot(true);
        m_give_back->setInterval(kGiveBackAfterQuietMs);
        QObject::connect(m_give_back, &QTimer::timeout, &w, [this] {
            if (sync_running() || !m_thumb_inflight.isEmpty()) m_give_back->start();
            else start_on(QThreadPool::globalInstance(), [] { manager::release_unused_memory(); });
        });
    }
    m_give_back->start();
}

std::optional<manager::CacheInfo> OnlineTab::cache_info(const QString& path) const { return m_caches.of(path)->info(); }

void OnlineTab::_load_cache_first_then_sync(bool reset_page) {
    if (reset_page) st._listings_page = 1;
    st._initial_load_done = true;
    const QString key = _listings_cache_key();
    const QString path = _listings_cache_path();
    const std::shared_ptr<manager::CacheSync> cache = m_caches.of(path);
    const std::optional<Run> going = cache->run();
    // A run on this very file has the newest list already (one that puts its
    // pages beside a whole list leaves that list to be shown).
    if (going && !going->beside) {
        const manager::ListingsPtr latest = cache->latest();
        if (!latest->empty()) {
            show_list(latest, key);
        } else if (m_shown_key != key) {
            set_all_items(manager::no_listings(), key);
            _apply_filters_local();
        }
        _update_refresh_label();
        return;
    }
    // A refresh going on beside the whole list: what it leaves is newer than
    // the file read now, once it has ended.
    const std::uint64_t beside_run = going ? going->id : 0;
    // A run that begins while the file is read (and may end before the read
    // is taken in) says what stands, not the file as read.
    const std::uint64_t begun = cache->runs_begun();
    // The file is read and indexed off the UI thread: 20,000 listings take a moment.
    const QString col = st._ebay_sort_col;
    const bool desc = st._ebay_sort_rev;
    run_async(
        QThreadPool::globalInstance(), &w,
        [path, col, desc] {
            auto loaded = std::make_shared<LoadedList>();
            loaded->cache = manager::_load_listings_cache(path, &loaded->refused);
            if (loaded->cache && manager::holds_whole_list(loaded->cache->info()))
                loaded->pending = manager::pending_refresh(path, loaded->cache->saved_at);
            if (loaded->cache && !loaded->cache->items->empty()) {
                loaded->index = std::make_unique<manager::ListingIndex>();
                loaded->index->assign(loaded->cache->items);
                loaded->index->prepare_order(col, desc);
            }
            return loaded;
        },
        [this, key, path, beside_run, begun](std::shared_ptr<LoadedList> loaded) {
            on_cache_loaded(key, path, beside_run, begun, std::move(*loaded));
        });
}

void OnlineTab::follow_account() {
    // The server answers for the account signed in now: a run of another
    // account stops where it is, and no page it gets from here is saved as
    // that account's. Its cache keeps the pages before, to resume from.
    m_caches.stop_runs_except(manager::listings_account(*st._cfg.get()));
    _load_cache_first_then_sync(true);
}

void OnlineTab::on_cache_loaded(const QString& key, const QString& path, std::uint64_t beside_run,
                                std::uint64_t begun, LoadedList loaded) {
    std::optional<manager::LoadedCache>& cache = loaded.cache;
    // The seller chose another site (or account) meanwhile: that one's load decides.
    if (_listings_cache_key() != key) return;
    const std::shared_ptr<manager::CacheSync> state = m_caches.of(path);
    if (!cache) {
        manager::CacheInfo missing;
        missing.refused = loaded.refused;
        const bool stands = state->read(missing, beside_run, begun);
        if (!stands && m_shown_key == key) return;
        if (m_shown_key != key) {
            // Another site's listings are never shown under this one.
            set_all_items(manager::no_listings(), key);
            _apply_filters_local();
        }
        // A run that began since the read did said what stands: its banner,
        // or the line its end left, stays.
        if (!stands) {
            if (m_foreground_runs == 0) _update_refresh_label();
            return;
        }
        _update_refresh_label();
        w._set_loading(QString());
        // A cache that is there but was not read is said, not blanked: the
        // seller would otherwise take the first sync it offers for a lost list.
        if (!missing.refused.isEmpty()) _update_refresh_label();
        return;
    }
    manager::CacheInfo info = cache->info();
    info.pending = loaded.pending;
    // A run's saves since the read began said what stands (with this cache's
    // list in the table, its end put there what stands too).
    if (!state->read(info, beside_run, begun) && m_shown_key == key) return;
    if (!cache->items->empty()) {
        set_all_items(cache->items, key, std::move(loaded.index));
        _apply_filters_local();
    } else if (m_shown_key != key) {
        set_all_items(manager::no_listings(), key);
        _apply_filters_local();
    }
    if (manager::opening_resumes(info, state->run().has_value()))
        _reload_from_server(false, true, info.page + 1, cache->items);
    _update_refresh_label();
}

void OnlineTab::_on_refresh_clicked() {
    const QString key = _listings_cache_key();
    const std::optional<manager::CacheInfo> info = cache_info(_listings_cache_path());
    if (!info) {
        // Not read yet: the run reads the file on its own thread and goes as this button would.
        start_run(false, false, std::nullopt, nullptr);
        return;
    }
    manager::RunStart start = manager::refresh_start(*info);
    // A stopped run's pages are the list shown when it is this cache's; else
    // the run reads them from its file.
    manager::ListingsPtr seed;
    if (info->state == manager::CacheState::Incomplete &&
        manager::shown_stands_for(*info, m_shown_key == key, static_cast<qsizetype>(st._all_ebay_items->size()))) {
        seed = st._all_ebay_items;
        start.from_file = false;
    }
    start_run(start.reset_page, false, start, seed);
}

void OnlineTab::_update_refresh_label() {
    if (!btn_refresh) return;
    // Until the cache has been read the button and the line stay as they are.
    const std::optional<manager::CacheInfo> info = cache_info(_listings_cache_path());
    if (!info) return;
    const manager::RefreshLabel label = manager::refresh_label(*info, st.var_status.get(), manager::now_seconds());
    btn_refresh->setText(label.caption);
    show_status(label.text);
    show_not_checked(*info);
}

void OnlineTab::show_not_checked(const manager::CacheInfo& info) {
    // Only where the list shown is that cache's (the line follows every save of it).
    const manager::NotCheckedPtr which = m_shown_key == _listings_cache_key() ? info.not_checked : manager::none_unchecked();
    if (m_index.set_not_checked(which)) _apply_filters_local();
}

void OnlineTab::show_status(const QString& text) {
    if (lbl_last_sync) lbl_last_sync->set_status(text);
}

void OnlineTab::show_cache_line() {
    if (m_foreground_runs > 0) return;
    const std::optional<manager::CacheInfo> known = cache_info(_listings_cache_path());
    if (!known || known->state == manager::CacheState::Missing || known->state == manager::CacheState::Empty) return;
    try {
        _update_refresh_label();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[listings] refresh label: %s\n", e.what());
    }
}

// ---- the sync ---------------------------------------------------------------------------------------

void OnlineTab::_reload_from_server(bool reset_page, bool background, int start_page, manager::ListingsPtr seed) {
    start_run(reset_page, background, manager::RunStart{start_page, start_page > 1 && (!seed || seed->empty())}, seed);
}

void OnlineTab::start_run(bool reset_page, bool background, std::optional<manager::RunStart> start,
                          manager::ListingsPtr seed) {
    if (!seed) seed = manager::no_listings();
    const QString key = _listings_cache_key();
    const QString path = _listings_cache_path();
    const std::shared_ptr<manager::CacheSync> cache = m_caches.of(path);
    const std::optional<manager::CacheInfo> info = cache->info();
    // One run per file. A foreground run takes over from a background one;
    // anything else waits for the run going on.
    if (const std::optional<Run> going = cache->run(); going && (background || !going->background)) return;
    manager::RunPlan plan = manager::plan_run(info, start, seed);
    Run run;
    run.id = manager::CacheWriter::shared().begin_run(path, manager::resume_cache_path(path));
    run.key = key;
    run.path = path;
    run.beside = plan.beside;
    run.account = manager::listings_account(*st._cfg.get());
    run.background = background;
    if (!cache->begin(run)) return;

    if (reset_page) st._listings_page = 1;
    if (!background) {
        ++m_foreground_runs;
        if (btn_refresh) btn_refresh->setEnabled(false);
    }
    w._set_loading(manager::run_banner(background, manager::run_resumes(start, seed), st._all_ebay_items->empty()));

    manager::SyncSetup setup;
    setup.url = api::_join(w._get_server_base().toStdString(), "/web/listings");
    setup.details_url = api::_join(w._get_server_base().toStdString(), "/web/listing_details");
    // A refresh holds its list against the whole list it would replace: the
    // one shown when it stands for the cache, else the file's, read on the run's thread.
    const qsizetype shown = static_cast<qsizetype>(st._all_ebay_items->size());
    if (run.beside && info && manager::shown_stands_for(*info, m_shown_key == key, shown)) setup.whole = st._all_ebay_items;
    setup.timeout_ms = sync_page_timeout_ms;
    setup.details_ms = sync_details_ms;
    const QString site = source_site();
    setup.site = site == QLatin1String("ALL") ? std::string() : site.toStdString();
    setup.seed = seed;
    if (plan.known) {
        // What the stopped run knew, for the resume to hold its pages against.
        setup.total_pages = plan.known->total_pages;
        setup.total_entries = plan.known->total_entries;
        setup.per_page = plan.known->per_page;
    }
    const bool by_file = !info;
    const bool asked = start.has_value();
    std::shared_ptr<api::HttpPool> http = w._get_http_session();
    const QPointer<ManageListingsWindow> win(&w);

    start_on(network_pool(), [this, win, run, setup, plan, http, cache, by_file, asked]() mutable {
        setup.cancel = run.cancel.get();
        // Started before the cache was read: the file is read here, off the
        // window's thread, and the run goes as the refresh button would (or
        // from where it was asked to, beside a whole list all the same).
        if (by_file) plan = manager::plan_after_reading(plan, asked, manager::plan_run_by_file(*cache, run.id));
        // With the listings that list keeps unchecked, as the cache names them.
        if (plan.beside) setup.kept_before = plan.kept_before;
        if (plan.beside && setup.whole->empty()) {
            const manager::StoredWhole stored =
                plan.whole->empty() ? manager::whole_list_in(run.path) : manager::StoredWhole{plan.whole, plan.kept_before};
            setup.whole = stored.items;
            setup.kept_before = stored.kept;
        }
        run.keep_listings = plan.keep_listings;
        setup.start_page = plan.start.start_page;
        manager::RunSaves saves(manager::CacheWriter::shared(), run.id, run.path, run.key, plan.beside,
                                plan.keep_listings, run.cancel.get(), cache);
        // The stopped run's pages are where this run puts its own.
        if (plan.start.from_file) manager::resume_from_file(setup, saves.pages_path());
        RunEnd end;
        try {
            end.outcome = manager::_fetch_all_listings(
                *http, setup,
                [&](const manager::SyncPage& p) {
                    saves.page(p);
                    to_ui(win, [this, run, page = p] { on_run_page(run, page); });
                },
                [&](std::size_t asked) { to_ui(win, [this, run, asked] { on_run_asking(run, asked); }); });
            if (!end.outcome.cancelled) end.kept_old = saves.end(end.outcome);
        } catch (const manager::ListingsSyncError& e) {
            end.error = e;
            saves.failed(e, setup);
        }
        to_ui(win, [this, run, end = std::move(end)] { on_run_end(run, end); });
    });
}

void OnlineTab::on_run_page(const Run& run, const manager::SyncPage& page) {
    if (!m_caches.of(run.path)->is_current(run.id)) return;  // superseded
    // Pages that come faster than the seller can read are shown together:
    // the newest one of each run, the first at once, then a few times a second.
    m_pages_to_show.insert_or_assign(run.path, std::make_pair(run, page));
    if (m_pages_redraw_pending) return;
    m_pages_redraw_pending = true;
    const qint64 since = QDateTime::currentMSecsSinceEpoch() - m_pages_shown_at;
    const int wait = page.page <= 1 ? 0 : static_cast<int>(std::clamp<qint64>(kPageRedrawMs - since, 0, kPageRedrawMs));
    QTimer::singleShot(wait, &w, [this] { show_run_pages(); });
}

void OnlineTab::show_run_pages() {
    m_pages_redraw_pending = false;
    m_pages_shown_at = QDateTime::currentMSecsSinceEpoch();
    auto pages = std::move(m_pages_to_show);
    m_pages_to_show.clear();
    for (const auto& [path, shown] : pages) show_run_page(shown.first, shown.second);
}

void OnlineTab::show_run_page(const Run& run, const manager::SyncPage& page) {
    const std::optional<Run> going = m_caches.of(run.path)->run();
    if (!going || going->id != run.id) return;
    // The whole list beside which a run puts its pages stays shown; a run
    // that keeps the cache's listings when the server answers none keeps
    // them shown too. Otherwise the page is what the cache holds.
    if (run.key == _listings_cache_key() && !going->beside) {
        if (manager::shows_run_list(page.items, st._all_ebay_items->empty(), run.keep_listings))
            show_list(page.items, run.key);
        else _apply_filters_local();
    }
    _update_refresh_label();
    if (!run.background) {
        const int n = static_cast<int>(page.items->size());
        if (page.total_pages > 1 && page.page < page.total_pages)
            w._set_loading(QString::fromUtf8("Fetching listings to local cache… page %1/%2  (%3 loaded)")
                               .arg(page.page)
                               .arg(page.total_pages)
                               .arg(n));
        else w._set_loading(QString::fromUtf8("Fetching to local cache… (%1 loaded)").arg(n));
    }
}

void OnlineTab::on_run_asking(const Run& run, std::size_t asked) {
    const std::shared_ptr<manager::CacheSync> cache = m_caches.of(run.path);
    if (run.background || !cache->is_current(run.id)) return;
    // The page shown last first, so its line does not come after this one.
    if (auto waiting = m_pages_to_show.find(run.path); waiting != m_pages_to_show.end()) {
        const auto shown = waiting->second;
        m_pages_to_show.erase(waiting);
        show_run_page(shown.first, shown.second);
    }
    w._set_loading(manager::checking_banner(asked, static_cast<qsizetype>(cache->latest()->size())));
}

void OnlineTab::on_run_end(const Run& run, const RunEnd& end) {
    st._initial_load_done = true;
    // The run's last page first, if it waits to be shown.
    if (auto waiting = m_pages_to_show.find(run.path); waiting != m_pages_to_show.end()) {
        const auto shown = waiting->second;
        m_pages_to_show.erase(waiting);
        show_run_page(shown.first, shown.second);
    }
    const bool current = m_caches.of(run.path)->finish(run.id);
    if (!run.background) {
        m_foreground_runs = std::max(0, m_foreground_runs - 1);
        if (m_foreground_runs == 0 && btn_refresh) btn_refresh->setEnabled(true);
    }
    // A run another one took over from, or one of an account signed out of,
    // ends without a word; the line says what the cache holds when none is left.
    if (!current || end.outcome.cancelled) {
        if (!run.background) show_cache_line_when_idle();
        return;
    }
    // The pages were read on other threads; what they left is given back.
    give_back_memory_soon();

    // What the cache holds now its saves said already; here it is shown.
    if (end.error) {
        // The pages that came before a failure are what resumes; after the
        // listings changed, the next sync starts over.
        const manager::FailureNotice notice = manager::failure_notice(*end.error, run.background);
        show_cache_line_when_idle();
        if (notice.way == manager::FailureNotice::Way::Line) {
            if (run.key == _listings_cache_key() && m_foreground_runs == 0) show_status(notice.text);
        } else if (notice.way == manager::FailureNotice::Way::Box) {
            QMessageBox::critical(&w, notice.title, notice.text);
        }
        return;
    }
    const manager::SyncOutcome& o = end.outcome;
    try {
        // What the cache holds now: the run's list, also an empty one
        // (the account has no listings now), unless the cached ones stay.
        if (run.key == _listings_cache_key()) {
            if (manager::shows_run_list(o.items, st._all_ebay_items->empty(), end.kept_old)) show_list(o.items, run.key);
            else _apply_filters_local();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[listings] showing the synced list failed: %s\n", e.what());
    }
    // Said as soon as the run ends, not first when a filter changes.
    show_cache_line_when_idle();
    if (end.kept_old) show_status("The server returned no listings; the listings cached before are kept.");
}

void OnlineTab::show_cache_line_when_idle() {
    if (m_foreground_runs > 0) return;
    w._set_loading(QString());
    try {
        _update_refresh_label();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[listings] refresh label: %s\n", e.what());
    }
}

// ---- the table -----------------------------------------------------------------------------------------

void OnlineTab::_apply_filters_local(bool reset_page) {
    if (reset_page) st._listings_page = 1;
    const manager::OnlineFilter filter{st.var_status.get(), st.var_query.get(), st.var_variations_filter.get()};
    manager::OnlinePage view =
        m_index.view(filter, st._ebay_sort_col, st._ebay_sort_rev, st._listings_page, st._listings_per_page);
    st._listings_page = view.page;
    st._listings_total_entries = view.total_entries;
    st._listings_total_pages = view.total_pages;
    if (!tree_ebay) return;
    _populate_ebay_tree(view.records);
    _update_page_info();
}

void OnlineTab::_populate_ebay_tree(const std::vector<manager::Listing>& records) {
    if (!tree_ebay) return;
    std::vector<manager::Listing> rows = records;
    // The listings the seller has selected stay selected where the new rows
    // show them (a page of the sync, a sort): a redraw never moves the selection.
    QSet<QString> kept_selection;
    for (const QString& rid : selected_row_ids())
        if (const QString id = trimmed_text_at(object_at(st._ebay_row, rid.toStdString().c_str()), "item_id"); !id.isEmpty())
            kept_selection.insert(id);
    tree_ebay->clear();
    st._ebay_row = Record::object();
    st._ebay_thumb_refs.clear();
    m_row_of_item.clear();
    ++m_row_generation;

    // The same order as the list's sort (a page of it is sorted already).
    const QString col = st._ebay_sort_col;
    const bool desc = st._ebay_sort_rev;
    if (col == QLatin1String("price")) {
        std::stable_sort(rows.begin(), rows.end(), [desc](const manager::Listing& a, const manager::Listing& b) {
            const double x = manager::price_key(*a), y = manager::price_key(*b);
            return desc ? x > y : x < y;
        });
    } else if (manager::kOnlineColumns.contains(col)) {
        const auto key = [&](const Record& r) {
            return col == QLatin1String("status") ? m_index.shown_status(r).toLower() : manager::sort_text(r, col);
        };
        std::stable_sort(rows.begin(), rows.end(), [&](const manager::Listing& a, const manager::Listing& b) {
            const QString x = key(*a), y = key(*b);
            return desc ? x > y : x < y;
        });
    }
    st._ebay_items = rows;

    for (int c = 1; c < static_cast<int>(kHeadings.size()); ++c) {
        QString text = kHeadings[c];
        if (manager::kOnlineColumns[c - 1] == col) text += QString::fromUtf8(desc ? " ▼" : " ▲");
        tree_ebay->headerItem()->setText(c, text);
    }

    const QString fallback = manager::online_fallback_site(st.var_source_site.get(), st._site_code);
    QList<QTreeWidgetItem*> items;
    std::vector<std::tuple<QString, QString, QString>> wanted;  // row id, item id, thumbnail address
    QSet<QString> wanted_ids;
    items.reserve(static_cast<qsizetype>(rows.size()));
    int n = 0;
    for (const manager::Listing& rec : rows) {
        const QString rid = QStringLiteral("e%1_%2").arg(m_row_generation).arg(n);
        manager::OnlineCells cells = manager::online_cells(*rec, fallback);
        cells.status = m_index.shown_status(*rec);
        auto* item = new QTreeWidgetItem(
            QStringList{QString(), cells.title, cells.site, cells.var, cells.status, cells.format, cells.price,
                        cells.end_time});
        item->setData(0, Qt::UserRole, rid);
        const QColor bg(n % 2 == 0 ? kRowEven : kRowOdd);
        for (int c = 0; c < static_cast<int>(kHeadings.size()); ++c) {
            item->setBackground(c, bg);
            item->setForeground(c, QColor(kRowText));
            item->setTextAlignment(c, kColumns[c].align);
        }
        const Record row = manager::online_row(*rec, fallback);
        const QString item_id = text_at(row, "item_id");
        const QString thumb = text_at(row, "thumb_url");
        st._ebay_row[rid.toStdString()] = row;
        if (!item_id.isEmpty() && !m_row_of_item.contains(item_id)) m_row_of_item.insert(item_id, rid);
        if (const QPixmap* pm = item_id.isEmpty() ? nullptr : st._ebay_thumb_pi.object(item_id)) {
            item->setIcon(0, QIcon(*pm));
            st._ebay_thumb_refs.insert(rid, *pm);
        } else {
            wanted.emplace_back(rid, item_id, thumb);
            if (!item_id.isEmpty()) wanted_ids.insert(item_id);
        }
        items.push_back(item);
        ++n;
    }
    tree_ebay->addTopLevelItems(items);
    if (!kept_selection.isEmpty()) {
        for (QTreeWidgetItem* item : items)
            if (kept_selection.contains(trimmed_text_at(
                    object_at(st._ebay_row, item->data(0, Qt::UserRole).toString().toStdString().c_str()), "item_id")))
                item->setSelected(true);
    }
    // A price is never cut: its column is as wide as the widest one shown.
    int widest_price = 0;
    for (const QTreeWidgetItem* item : items)
        widest_price = std::max(widest_price, m_column_fit->cell_width(item->text(column_of("price"))));
    m_column_fit->set_whole(column_of("price"), widest_price);

    // Thumbnails: work for rows no longer shown is skipped when its turn comes.
    if (m_thumbs) m_thumbs->set_wanted(wanted_ids);
    std::vector<std::pair<QString, QString>> lookups;
    for (const auto& [rid, item_id, thumb] : wanted) {
        if (!thumb.isEmpty()) _load_remote_thumb_async(rid, thumb, item_id);
        else if (!item_id.isEmpty() && m_found_picture.contains(item_id))
            _load_remote_thumb_async(rid, m_found_picture.value(item_id), item_id);
        else if (!item_id.isEmpty()) lookups.emplace_back(rid, item_id);
    }
    if (!lookups.empty()) _start_lazy_thumb_loader(lookups);
}

void OnlineTab::_apply_ebay_filter() {
    if (!st._all_ebay_items->empty()) _apply_filters_local(true);
}

void OnlineTab::_sort_ebay_tree(const QString& col) {
    if (col == st._ebay_sort_col) {
        st._ebay_sort_rev = !st._ebay_sort_rev;
    } else {
        st._ebay_sort_col = col;
        st._ebay_sort_rev = col == QLatin1String("end_time");
    }
    if (!st._all_ebay_items->empty()) _apply_filters_local();
    else _populate_ebay_tree(st._ebay_items);
}

void OnlineTab::_prev_page() {
    if (st._listings_page <= 1) return;
    --st._listings_page;
    _apply_filters_local();
}

void OnlineTab::_next_page() {
    if (st._listings_page >= st._listings_total_pages) return;
    ++st._listings_page;
    _apply_filters_local();
}

void OnlineTab::_update_page_info() {
    if (!lbl_page_info) return;
    const int p = st._listings_page, tp = st._listings_total_pages, total = st._listings_total_entries;
    lbl_page_info->setText(total > 0 ? QStringLiteral("Page %1/%2  (%3 listings)").arg(p).arg(tp).arg(total) : QString());
    btn_prev_page->setEnabled(total > 0 && p > 1);
    btn_next_page->setEnabled(total > 0 && p < tp);
}

void OnlineTab::_select_all_ebay() {
    if (tree_ebay) tree_ebay->selectAll();
}

void OnlineTab::_update_edit_existing_visibility() {
    if (!_btn_edit_existing) return;
    const QStringList selected = selected_row_ids();
    bool show = false;
    if (!selected.isEmpty()) {
        const Record row = object_at(st._ebay_row, selected.first().toStdString().c_str());
        const Record* var = find(row, "has_variations");
        show = var && is_truthy(*var);
    }
    _btn_edit_existing->setVisible(show);
}

QMenu* OnlineTab::_ebay_row_menu(const QString& row_id) {
    auto* menu = new QMenu(tree_ebay);
    menu->setObjectName("qvEbayRowMenu");
    menu->setTearOffEnabled(false);
    const QString item_id = trimmed_text_at(object_at(st._ebay_row, row_id.toStdString().c_str()), "item_id");
    if (!item_id.isEmpty()) {
        menu->addAction("Open on eBay", tree_ebay,
                        [this, item_id] { api::open_in_browser(_ebay_item_url(item_id).toStdString()); });
        menu->addSeparator();
    }
    const QString target = target_site();
    // The rows the entries act on are taken now, as the seller sees them: a
    // page of the sync redraws the table while the menu is open, and its row
    // ids then name other rows or none.
    const QStringList selected = selected_row_ids();
    const std::vector<Record> chosen = rows_of(selected);
    const std::optional<Record> first = w.imports().first_selected_online_row();
    std::vector<Record> cross;
    for (const Record& row : chosen) {
        // Compared cleaned: a listing on "GB" is on the UK site.
        QString site = manager::site_key(trimmed_text_at(row, "site"));
        if (site.isEmpty()) site = target;
        if (site != manager::site_key(target)) cross.push_back(row);
    }
    if (!cross.empty()) {
        const QString text = cross.size() > 1 ? QStringLiteral("Post %1 items on eBay %2").arg(cross.size()).arg(target)
                                              : QStringLiteral("Post on eBay %1").arg(target);
        menu->addAction(text, tree_ebay, [this, cross] { post_listings(cross); });
        menu->addSeparator();
    }
    menu->addAction(manager::add_to_bucket_caption(st._mode), tree_ebay, [this, chosen] {
        if (chosen.empty()) w.bucket()._on_add_ebay_clicked();
        else w.bucket()._add_rows_to_draft(chosen);
    });
    if (st._mode != QLatin1String("listings")) {
        menu->addAction("Revise existing variation listing", tree_ebay,
                        [this, first] { w.imports().import_multilisting(first); });
    } else {
        menu->addAction("Revise this listing", tree_ebay, [this, first] { w.imports().revise_listing(first); });
        menu->addSeparator();
        menu->addAction("Use category && specifics in profile", tree_ebay,
                        [this, first] { w.imports().import_single_listing(first); });
    }
    return menu;
}

void OnlineTab::_on_ebay_right_click(const QPoint& pos) {
    if (!tree_ebay) return;
    QTreeWidgetItem* item = tree_ebay->itemAt(pos);
    if (!item) return;
    if (!item->isSelected()) {
        tree_ebay->clearSelection();
        item->setSelected(true);
    }
    QMenu* menu = _ebay_row_menu(item->data(0, Qt::UserRole).toString());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(tree_ebay->viewport()->mapToGlobal(pos));
}

QString OnlineTab::_ebay_item_url(const QString& item_id) const {
    return manager::item_page_url(manager::_ebay_domain(*st._cfg.get(), st._site_code), item_id);
}

void OnlineTab::_post_listings_to_site(const QStringList& row_ids) { post_listings(rows_of(row_ids)); }

void OnlineTab::post_listings(const std::vector<Record>& rows) {
    const QString target = target_site();
    const Record cfg = *settings::shared().cfg;
    QString category = manager::_get_category_for_site(w.profiles()._get_selected_profile(cfg), target);
    if (category.isEmpty()) category = st.draft_category_id.get().trimmed();
    if (category.isEmpty()) {
        QMessageBox::information(&w, QStringLiteral("No category for eBay %1").arg(target),
                                 QStringLiteral("No category is set for eBay %1 in the current profile.\n\n"
                                                "Set a category via Profiles / Folder Settings first.")
                                     .arg(target));
        return;
    }
    if (rows.empty()) return;
    // The rows the seller sees selected are these listings, where the table shows them.
    QStringList shown;
    for (const Record& row : rows)
        if (const QString rid = m_row_of_item.value(trimmed_text_at(row, "item_id")); !rid.isEmpty()) shown << rid;
    select_rows(shown);
    const auto top_step = [this] { return st.steps.last_done(); };
    const std::uint64_t before = top_step();
    w.bucket()._add_rows_to_draft(rows);
    // The specifics that arrive later belong to the step that added the rows,
    // and reach the bucket rows that hold these listings now.
    const std::uint64_t added = top_step() != before ? top_step() : 0;
    manager::RowItems holding;
    QSet<QString> posted;
    for (const Record& row : rows) posted.insert(trimmed_text_at(row, "item_id"));
    for (const manager::ItemView& item : st._draft_items)
        if (item && posted.contains(trimmed_text_at(*item, "item_id"))) holding.push_back({manager::draft_key(*item), item});
    std::vector<Record> without;
    for (const Record& row : rows)
        if (is_blank(row.value("item_specifics", Record()))) without.push_back(row);
    if (!without.empty()) fetch_item_specifics(without, added, manager::PressedRows::of(holding));
}

std::vector<Record> OnlineTab::rows_of(const QStringList& row_ids) const {
    std::vector<Record> out;
    for (const QString& rid : row_ids)
        if (const Record* row = find(st._ebay_row, rid.toStdString().c_str()); row && row->is_object())
            out.push_back(*row);
    return out;
}

void OnlineTab::_fetch_item_specifics_async(const QStringList& row_ids, std::uint64_t step) {
    fetch_item_specifics(rows_of(row_ids), step, std::nullopt);
}

void OnlineTab::fetch_item_specifics(const std::vector<Record>& rows, std::uint64_t step,
                                     std::optional<manager::PressedRows> only) {
    // Inputs read here, on the UI thread.
    const Record cfg = *settings::shared().cfg;
    std::string base;
    try {
        base = api::ServerConfig::from_config().base_url;
    } catch (const std::exception&) {
        base.clear();
    }
    while (!base.empty() && base.back() == '/') base.pop_back();
    const Record* key_value = find(cfg, "api_key");
    const std::string api_key = key_value && key_value->is_string() ? key_value->get<std::string>() : std::string();

    struct Batch {
        int pending = 0;
        bool reapplied = false;
    };
    auto batch = std::make_shared<Batch>();
    auto reapply_once = [this, batch, step, only = std::move(only)] {
        if (batch->reapplied) return;
        batch->reapplied = true;
        reapply_specifics(step, only);
    };
    for (const Record& row : rows) {
        const QString item_id = trimmed_text_at(row, "item_id");
        if (row.empty() || item_id.isEmpty()) continue;
        QString site = trimmed_text_at(row, "site");
        if (site.isEmpty()) site = target_site();
        ++batch->pending;
        run_async(
            &w,
            [base, api_key, item_id, site]() -> Record {
                try {
                    api::HttpRequest req = api::HttpRequest::get(
                        api::_join(base, "/web/item_specifics"),
                        {{"item_id", item_id.toStdString()}, {"site", site.toStdString()}}, 20000);
                    api::add_client_identity(req);
                    if (!api_key.empty()) req.headers.emplace_back("X-Api-Key", api_key);
                    api::HttpClient http;
                    const api::HttpResponse r = http.send(req);
                    if (r.status >= 400) return Record();
                    const Record body = r.json();
                    const Record* specifics = find(body, "item_specifics");
                    if (specifics && specifics->is_object() && !specifics->empty()) return *specifics;
                } catch (const std::exception&) {
                }
                return Record();
            },
            [this, batch, reapply_once, item_id](Record specifics) {
                // Onto the row now showing that listing, if any still does.
                const QString target_row = m_row_of_item.value(item_id);
                if (specifics.is_object() && !target_row.isEmpty() && st._ebay_row.contains(target_row.toStdString()))
                    st._ebay_row[target_row.toStdString()]["item_specifics"] = std::move(specifics);
                if (--batch->pending == 0) reapply_once();
            });
    }
    if (batch->pending == 0) {
        reapply_once();
        return;
    }
    QTimer::singleShot(kSpecificsWaitMs, &w, reapply_once);
}

void OnlineTab::_reapply_ebay_specifics_to_draft(std::uint64_t step) { reapply_specifics(step, std::nullopt); }

void OnlineTab::reapply_specifics(std::uint64_t step, const std::optional<manager::PressedRows>& only) {
    try {
        // The rows were added by a step the seller has undone since: the bucket stays as it is now.
        if (step != 0 && w.cells().edits().place_of(step) != manager::BucketHistory::StepPlace::Done) return;
        const Record cfg = *settings::shared().cfg;
        const Record rule = w.profiles()._effective_profile_rule(cfg);
        manager::BucketDoor& door = w.cells().door();
        manager::ItemViews items;
        if (only) {
            // The rows the press chose, those of them still in the bucket.
            for (const manager::RowItem& r : only->now_in(st._draft_items).rows) items.push_back(r.item);
        } else {
            items = st._draft_items.items();
        }
        for (const manager::ItemView& item : items) {
            if (!item || trimmed_text_at(*item, "source").toLower() != QLatin1String("ebay")) continue;
            QString id = trimmed_text_at(*item, "item_id");
            if (id.isEmpty()) id = trimmed_text_at(*item, "key");
            Record specifics = Record::object();
            for (const QString& rid : row_ids()) {
                const Record row = object_at(st._ebay_row, rid.toStdString().c_str());
                if (trimmed_text_at(row, "item_id") != id) continue;
                specifics = object_at(row, "item_specifics");
                break;
            }
            // Part of the step that added the rows, so Ctrl+Z takes it back with them.
            door.reapply_listing_specifics(step, item, specifics, cfg, rule);
        }
        w.bucket()._rebuild_draft_tree();
        w.bucket()._refresh_draft_tree();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[listings] re-applying item specifics failed: %s\n", e.what());
    }
}

// ---- thumbnails --------------------------------------------------------------------------------------

void OnlineTab::request_thumb(const QString& row_id, const QString& item_id, const QString& thumb_url) {
    if (!thumb_url.isEmpty()) _load_remote_thumb_async(row_id, thumb_url, item_id);
    else if (m_found_picture.contains(item_id)) _load_remote_thumb_async(row_id, m_found_picture.value(item_id), item_id);
    else if (!item_id.isEmpty()) _start_lazy_thumb_loader({{row_id, item_id}});
}

void OnlineTab::_start_lazy_thumb_loader(const std::vector<std::pair<QString, QString>>& rows) {
    if (!m_thumbs) return;
    std::vector<std::pair<QString, QString>> fresh;
    for (const auto& [rid, item_id] : rows) {
        if (item_id.isEmpty() || m_thumb_inflight.contains(item_id)) continue;
        m_thumb_inflight.insert(item_id);
        fresh.emplace_back(rid, item_id);
    }
    if (!fresh.empty()) m_thumbs->look_up(fresh, target_site(), w.server_record());
}

void OnlineTab::_load_remote_thumb_async(const QString& iid, const QString& url, const QString& item_id) {
    if (!m_thumbs || url.trimmed().isEmpty()) return;
    const QString flight = item_id.isEmpty() ? iid : item_id;
    if (m_thumb_inflight.contains(flight)) return;  // its result goes to whichever row shows it then
    m_thumb_inflight.insert(flight);
    m_thumbs->load(iid, url, item_id);
}

void OnlineTab::on_thumb(manager::OnlineThumb r) {
    m_thumb_inflight.remove(r.item_id.isEmpty() ? r.row_id : r.item_id);
    if (!tree_ebay) return;
    const QString rid = r.item_id.isEmpty() ? r.row_id : m_row_of_item.value(r.item_id);
    QTreeWidgetItem* item = rid.isEmpty() ? nullptr : row_item(rid);
    if (r.skipped) {
        // Wanted again by the time the skip came back: ask once more.
        if (item && !st._ebay_thumb_refs.contains(rid)) {
            const Record row = object_at(st._ebay_row, rid.toStdString().c_str());
            request_thumb(rid, r.item_id, text_at(row, "thumb_url"));
        }
        return;
    }
    if (r.image.isNull()) return;
    const QPixmap pm = QPixmap::fromImage(r.image);
    if (!r.item_id.isEmpty()) {
        st._ebay_thumb_pi.insert(r.item_id, new QPixmap(pm));
        if (!r.url.isEmpty()) m_found_picture.insert(r.item_id, r.url);
    }
    if (!item) return;  // the row is gone: the thumbnail waits for the next time it is shown
    item->setIcon(0, QIcon(pm));
    st._ebay_thumb_refs.insert(rid, pm);
}

// ---- rows ------------------------------------------------------------------------------------------------

QStringList OnlineTab::row_ids() const {
    QStringList out;
    if (!tree_ebay) return out;
    for (int i = 0; i < tree_ebay->topLevelItemCount(); ++i)
        out << tree_ebay->topLevelItem(i)->data(0, Qt::UserRole).toString();
    return out;
}

QStringList OnlineTab::selected_row_ids() const {
    QStringList out;
    if (!tree_ebay) return out;
    for (int i = 0; i < tree_ebay->topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = tree_ebay->topLevelItem(i);
        if (it->isSelected()) out << it->data(0, Qt::UserRole).toString();
    }
    return out;
}

void OnlineTab::select_rows(const QStringList& ids) {
    if (!tree_ebay) return;
    const QSet<QString> wanted(ids.begin(), ids.end());
    tree_ebay->clearSelection();
    for (int i = 0; i < tree_ebay->topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = tree_ebay->topLevelItem(i);
        if (wanted.contains(it->data(0, Qt::UserRole).toString())) it->setSelected(true);
    }
}

QTreeWidgetItem* OnlineTab::row_item(const QString& row_id) const {
    if (!tree_ebay) return nullptr;
    // Row ids are "e<generation>_<row number>": the number finds the row.
    const qsizetype sep = row_id.indexOf(u'_');
    if (sep < 0) return nullptr;
    bool ok = false;
    const int n = row_id.mid(sep + 1).toInt(&ok);
    if (!ok || n < 0 || n >= tree_ebay->topLevelItemCount()) return nullptr;
    QTreeWidgetItem* it = tree_ebay->topLevelItem(n);
    return it->data(0, Qt::UserRole).toString() == row_id ? it : nullptr;
}

// ---- the picture cache, for the bucket's caching of added listings ----------------------------------

QString OnlineTab::_normalize_tessiv_url_client(const QString& u, int min_px, int target_px) {
    return manager::_normalize_tessiv_url_client(u, min_px, target_px);
}

QString OnlineTab::_download_url_to_cache(const QString& url) {
    // One pool for every caller without a window at hand. Made once and kept
    // to the end: downloads on worker threads may outlive any window.
    static api::HttpPool* const http = new api::HttpPool(8);
    return manager::_download_url_to_cache(url, *http).value_or(QString());
}

void OnlineTab::_log_image_warning(const QString& line) { manager::_setup_image_logger().warning(line); }

}  // namespace qv::gui
