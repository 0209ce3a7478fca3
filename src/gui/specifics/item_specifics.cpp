/*
 * Runs the item-specifics window: it keeps a copy of the settings, builds a tree of folder
 * mappings and profiles from it, and shows the aspects of the selected target. A selection goes
 * through _on_select_map to _load_map, which takes the category's aspects from the shared cache or
 * fetches them in the background; _apply_aspects_to_ui then fills the table. The shown target is a
 * separate record, so after the settings copy is replaced it has to be looked up again and passed
 * to set_shown. When focus enters the window the file is checked, and the tree is rebuilt if its
 * targets changed.
 */
#include "gui/specifics/item_specifics.h"
#include "gui/base/screen_fit.h"
#include "gui/titlecodes/title_coding_guide.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>

#include "base/async.h"
#include "gui/base/dialog_compact.h"
#include "gui/base/settings_account.h"
#include "gui/profiles/profiles_look.h"
#include "gui/specifics/specifics_widgets.h"
#include "profiles/folder_bindings.h"
#include "settings/config.h"
#include "specifics/aspects_cache.h"

namespace qv::gui {

using namespace qv::specifics;

namespace {

const char* const kTitle = "Item specifics";
const char* const kLiveButton = "How to use (Live preview)\u2026";
const char* const kLiveHint = "Optional helper to test title codes & see live result.";
const char* const kLegend = "\u2605 codes override the default (global) value. If no code is present, the default applies.";
const char* const kNoCategoryInProfile = "No category set yet. Select a category in this mapping/profile.";
const char* const kLoading = "Loading aspects\u2026";
const char* const kProfilesNode = "Profiles";
const char* const kDot = "  \u00b7  ";

constexpr int TARGET_ROLE = Qt::UserRole;  // 1 + index into _iid_to_map; 0 for a node that is only a parent

// Numbers start at 1 and differ for each window of the process. The number becomes part of the
// token that marks a window's pending fetch.
quint64 next_window_id() {
    static std::atomic<quint64> n{0};
    return ++n;
}

}  // namespace

// ---- construction ----------------------------------------------------------------

ItemSpecificsWindow::ItemSpecificsWindow(QWidget* parent, const ItemSpecificsPreselect& pre)
    : QWidget(parent, Qt::Window), m_pre(pre), m_window_id(next_window_id()) {
    setObjectName("qvItemSpecificsWindow");
    setAttribute(Qt::WA_DeleteOnClose, true);
    // A blank site counts as none, and " nl " becomes "NL". Without a site here, target_site gets
    // an empty one along with the target and the settings to choose from.
    if (pre.active_site && !pre.active_site->trimmed().isEmpty()) _active_site = pre.active_site->trimmed().toUpper();
    setWindowTitle(kTitle);
    apply_app_icon(this);
    // The editor asks for 900 pixels of height; a smaller screen gets what it has.
    clamp_to_screen(this, QSize(1000, 900), QSize(1000, 900));
    _apply_styles(this);

    _cfg_path = utils::config_path();
    // The time is read before the file. If another writer replaces the file in between, the stored
    // time is the older one and the next check reads again; the other way round that change would
    // go unnoticed.
    _cfg_mtime = file_mtime(_cfg_path);
    Loaded loaded = load_config();
    // An unreadable file is read again once it has changed.
    if (!loaded.ok) {
        m_unreadable_mtime = _cfg_mtime;
        // No real time equals this value, so the copy counts as outdated, while m_unreadable_mtime
        // keeps the same unreadable file from being tried again and again.
        _cfg_mtime = -1.0;
    }
    // The writer, the interface state and the cache test all read the loaded settings, so they
    // come before the move into adopt().
    m_writer.take(loaded.cfg);
    _ui_state = object_at(object_at(loaded.cfg, "ui"), "item_specifics");
    const bool older_cache = loaded.cfg.contains("taxonomy_cache");
    adopt(std::move(loaded.cfg));
    // Taking an older version's aspects cache out of the file rewrites it: the
    // window's copy is that file already, and taking it in again would rebuild
    // the tree and ask the server a second time for the aspects it waits for.
    if (older_cache && _cfg_mtime >= 0) _cfg_mtime = file_mtime(_cfg_path);

    build_layout();
    // Needs m_table, so it follows build_layout().
    m_tooltip = std::make_unique<SpecTooltip>(m_table);

    // Both timers fire after the constructor has returned to the event loop, so the window can
    // appear before a large tree is built. m_tree_built keeps the second from building it again.
    // The preselection has to come after the tree, because it picks from the nodes the build
    // recorded.
    QTimer::singleShot(1, this, [this] {
        if (!m_tree_built) _rebuild_left_tree();
    });
    QTimer::singleShot(10, this, [this] {
        if (!m_tree_built) _rebuild_left_tree();
        _apply_preselection(m_pre.preselect_folder, m_pre.preselect_category_id);
    });
    // `now` is null when the application loses focus, and nothing is checked then. Focus in
    // another top-level window, such as a code window, does not count either, since isAncestorOf
    // stops at window borders.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && (now == this || isAncestorOf(now))) _reload_if_changed();
    });
    show();
}

// Defined here, where the tooltip's type is complete, as std::unique_ptr needs for deleting it.
ItemSpecificsWindow::~ItemSpecificsWindow() = default;

void ItemSpecificsWindow::build_layout() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_status = new SettingsStatus(m_writer, this);
    outer->addWidget(m_status);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(8, 8, 8, 2);
    QPixmap logo;
    // Without a loadable logo the header just shows the title.
    if (logo.load(resource_path("logo2.png")) && !logo.isNull()) {
        auto* pic = new QLabel(this);
        pic->setPixmap(logo.scaled(28, 28, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        header->addWidget(pic);
    }
    auto* h1 = new QLabel(kTitle, this);
    set_style(h1, "H1.TLabel");
    header->addWidget(h1);
    header->addStretch(1);
    outer->addLayout(header);

    auto* body = new QHBoxLayout();
    body->setContentsMargins(8, 6, 8, 6);
    body->setSpacing(8);
    outer->addLayout(body, 1);

    auto* left = new QVBoxLayout();
    auto* categories = new QLabel("Categories", this);
    set_style(categories, "Accent.TLabel");
    left->addWidget(categories);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName("qvSpecificsTargets");
    set_style(m_tree, "Spec.Treeview");
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    // Several targets can be selected at once; chosen_targets() turns that selection into the
    // targets of a bulk edit.
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setUniformRowHeights(true);
    m_tree->setMinimumWidth(300);
    m_tree->setAccessibleName("Categories");
    categories->setBuddy(m_tree);
    left->addWidget(m_tree, 1);
    body->addLayout(left, 1);

    auto* right = new QVBoxLayout();
    auto* live_row = new QHBoxLayout();
    auto* live = new QPushButton(kLiveButton, this);
    live->setObjectName("qvLivePreview");
    set_style(live, "Accent.TButton");
    live_row->addWidget(live);
    auto* hint = new QLabel(kLiveHint, this);
    set_style(hint, "Muted.TLabel");
    live_row->addWidget(hint, 1);
    right->addLayout(live_row);

    auto* band = new QFrame(this);
    band->setObjectName("qvCategoryBand");
    set_style(band, "Band.TFrame");
    auto* band_row = new QHBoxLayout(band);
    band_row->setContentsMargins(10, 8, 10, 8);
    band_row->addWidget(new QLabel("Category: ", band));
    m_band_title = new QLabel(QStringLiteral("\u2014"), band);
    m_band_title->setObjectName("qvBandTitle");
    QFont semibold("Segoe UI Semibold", 10);
    semibold.setBold(true);
    m_band_title->setFont(semibold);
    band_row->addWidget(m_band_title, 1);
    m_band_status = new QLabel(band);
    m_band_status->setObjectName("qvBandStatus");
    band_row->addWidget(m_band_status);
    right->addWidget(band);

    auto* specifics_label = new QLabel(kTitle, this);
    set_style(specifics_label, "Accent.TLabel");
    right->addWidget(specifics_label);

    m_table = new QTreeWidget(this);
    m_table->setObjectName("qvAspectsTable");
    set_style(m_table, "Spec.Treeview");
    m_table->setColumnCount(3);
    m_table->setHeaderLabels({"Item specific", "Value", "Source"});
    m_table->setRootIsDecorated(false);
    m_table->setUniformRowHeights(true);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setAccessibleName(kTitle);
    m_table->header()->resizeSection(0, 260);
    m_table->header()->resizeSection(1, 420);
    // Wide enough for the longest source label in the table's font.
    m_table->header()->resizeSection(
        2, std::max(100, QFontMetrics(m_table->font()).horizontalAdvance("Global (imported)") + 24));
    // The value takes what the window leaves, so the source always shows.
    m_table->header()->setStretchLastSection(false);
    m_table->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->header()->setSectionResizeMode(2, QHeaderView::Fixed);
    m_table->headerItem()->setTextAlignment(2, Qt::AlignCenter);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    // Without tracking, Qt sends mouse moves just while a button is held, and the tooltip would
    // not follow the pointer. The events arrive at the viewport, so the filter is installed there
    // and not on the table.
    m_table->setMouseTracking(true);
    m_table->viewport()->setMouseTracking(true);
    m_table->viewport()->installEventFilter(this);
    specifics_label->setBuddy(m_table);
    right->addWidget(m_table, 1);

    auto* value_row = new QHBoxLayout();
    auto* value_label = new QLabel("Value:", this);
    value_label->setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 10);
    value_row->addWidget(value_label);
    // Created empty: the suggestions and the text are set each time the current aspect changes.
    m_value = new AutoCompleteCombobox(this, {}, true);
    m_value->setObjectName("qvValueBox");
    m_value->setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 40);
    value_label->setBuddy(m_value);
    value_row->addWidget(m_value, 1);
    auto* clear = new QPushButton("Clear", this);
    clear->setObjectName("qvClear");
    value_row->addWidget(clear);
    value_row->addStretch(0);
    auto* codes = new QPushButton("Edit codes\u2026", this);
    codes->setObjectName("qvEditCodes");
    set_style(codes, "Accent.TButton");
    value_row->addWidget(codes);
    right->addLayout(value_row);

    auto* legend = new QFrame(this);
    set_style(legend, "Band.TFrame");
    auto* legend_row = new QHBoxLayout(legend);
    legend_row->setContentsMargins(10, 8, 10, 8);
    auto* legend_head = new QLabel("Legend:", legend);
    legend_head->setFont(semibold);
    legend_row->addWidget(legend_head);
    auto* legend_text = new QLabel(kLegend, legend);
    legend_text->setWordWrap(true);
    legend_row->addWidget(legend_text, 1);
    right->addWidget(legend);
    // Stretch 2 against the tree's 1 gives this side about two thirds of the width to be shared.
    body->addLayout(right, 2);

    connect(live, &QPushButton::clicked, this, [this] { _open_live_preview(); });
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, [this] { _on_select_map(); });
    // Records the whole set of open nodes after each expand or collapse, so the next rebuild can
    // restore it. Rebuilding blocks the tree's signals, otherwise its own setExpanded calls would
    // overwrite the set while it is being applied.
    auto remember_open = [this](QTreeWidgetItem*) {
        Record open = Record::array();
        for (const auto& path : snapshot_open_set()) open.push_back(path.toStdString());
        _ui_state["tree_open"] = std::move(open);
    };
    connect(m_tree, &QTreeWidget::itemExpanded, this, remember_open);
    connect(m_tree, &QTreeWidget::itemCollapsed, this, remember_open);
    connect(m_table, &QTreeWidget::itemSelectionChanged, this, [this] { _update_editor_suggestions_from_selection(); });
    connect(m_table, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { _open_aspects_context_menu(pos); });
    connect(m_table, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { _open_set_value_dialog(); });
    m_value->set_on_commit([this] { _on_editor_value_commit(); });
    connect(clear, &QPushButton::clicked, this, [this] { _clear_selected_aspects(); });
    connect(codes, &QPushButton::clicked, this, [this] { _edit_codes_current(); });
}

// ---- the settings copy -------------------------------------------------------------

void ItemSpecificsWindow::adopt(Record cfg) {
    // The aspects cache can be large; the window works without its copy and the
    // process's cache takes it when it has not read the file yet.
    taxonomy_cache().adopt_from(cfg);
    // From here on _mappings, the profiles and the effective mapping are derived again from the
    // new copy. _selected_map is not touched, so callers look it up anew when a target stays
    // shown.
    _cfg = std::move(cfg);
    _mappings.clear();
    if (const Record* list = qv::find(_cfg, "folder_category_mappings"); list && list->is_array()) {
        // Entries that are not objects are dropped; a missing or malformed list gives no mappings.
        for (const auto& m : *list) {
            if (m.is_object()) _mappings.push_back(m);
        }
    }
    const Record* profiles = qv::find(_cfg, "profiles");
    _profiles_raw = profiles ? *profiles : Record::array();
    _profiles = _profiles_as_list(_profiles_raw);
    m_shown_effective.reset();
}

void ItemSpecificsWindow::set_shown(std::optional<Record> target) {
    // The target and its cached effective mapping change together. Assigning _selected_map
    // elsewhere would leave the tooltip with the previous target's values.
    _selected_map = std::move(target);
    m_shown_effective.reset();
}

const EffectiveMapping& ItemSpecificsWindow::shown_effective() {
    // Worked out on first use and kept, because the tooltip asks for it on each mouse move. The
    // returned reference holds until the next adopt(), set_shown() or reload, so use it up before
    // calling those.
    if (!m_shown_effective) {
        const Record target = _selected_map ? _latest_selected_mapping(*_selected_map, _cfg) : Record::object();
        m_shown_effective = _effective_mapping_for_display(target, _cfg);
    }
    return *m_shown_effective;
}

bool ItemSpecificsWindow::saved(const Updated& up) {
    // An unchanged file counts as success too; callers that care test for Unchanged afterwards.
    if (up.ok()) return true;
    // The table goes on showing what the file holds: the change is not shown as made.
    m_writer.note(up.status == SaveStatus::OtherAccount ? settings::Written::OtherAccount : settings::Written::Failed,
                  up.live_account);
    // The outcome is noted first, because the text shown here is taken from the writer.
    tell_not_saved(this, m_writer.not_saved_text());
    return false;
}

QString ItemSpecificsWindow::selected_folder() const {
    return _selected_map ? logic::folder_identity(text_at(*_selected_map, "folder")) : QString();
}

QString ItemSpecificsWindow::band_title() const { return m_band_title->text(); }
QString ItemSpecificsWindow::band_status() const { return m_band_status->text(); }

// ---- the target tree ------------------------------------------------------------------

const Record* ItemSpecificsWindow::target_of(QTreeWidgetItem* item) const {
    if (!item) return nullptr;
    // A node without data reads as 0 and becomes -1, so it has no target; the first target is
    // stored as 1 and becomes index 0. The pointer refers into _iid_to_map and does not outlast a
    // rebuild of the tree.
    const int at = item->data(0, TARGET_ROLE).toInt() - 1;
    return at >= 0 && at < int(_iid_to_map.size()) ? &_iid_to_map[size_t(at)].second : nullptr;
}

QString ItemSpecificsWindow::node_path(QTreeWidgetItem* item) const {
    QStringList parts;
    for (QTreeWidgetItem* it = item; it; it = it->parent()) {
        // Builds the path from the leaf upwards by putting each parent in front: node C under B
        // under A gives "A/B/C".
        if (!it->text(0).isEmpty()) parts.prepend(it->text(0));
    }
    return parts.join('/');
}

QStringList ItemSpecificsWindow::snapshot_open_set() const {
    QStringList open;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        if ((*it)->isExpanded()) open << node_path(*it);
    }
    // Sorted and without duplicates, so the list depends on which paths are open and not on the
    // order of the nodes.
    open.removeDuplicates();
    open.sort();
    return open;
}

void ItemSpecificsWindow::select_node(QTreeWidgetItem* item) {
    {
        // With signals on, clearing and selecting would run _on_select_map as if the seller had
        // clicked. It is called once below with false, so a failed fetch shows in the band and
        // raises no message box.
        QSignalBlocker block(m_tree);
        m_tree->clearSelection();
        m_tree->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        item->setSelected(true);
    }
    m_tree->scrollToItem(item);
    _on_select_map(false);
}

void ItemSpecificsWindow::_rebuild_left_tree() {
    // Set first, so a start-up timer that fires later does not build the tree again.
    m_tree_built = true;
    QSignalBlocker block(m_tree);
    // clear() deletes the nodes, so the tables that hold pointers to them are emptied in the same
    // step.
    m_tree->clear();
    _iid_to_map.clear();
    m_node_index.clear();
    _folder_to_iid.clear();

    auto attach = [this](QTreeWidgetItem* node, const Record& target) {
        // The role holds index + 1. The first target attached goes to index 0 and its node stores
        // 1; a second target for that same node finds 0 here and replaces the first instead of
        // adding an entry.
        const int at = node->data(0, TARGET_ROLE).toInt() - 1;
        if (at >= 0) {
            _iid_to_map[size_t(at)].second = target;  // the node keeps its first place
        } else {
            _iid_to_map.emplace_back(node, target);
            node->setData(0, TARGET_ROLE, int(_iid_to_map.size()));
        }
    };

    // Children by text per parent, so a large tree is built in one pass.
    QHash<QTreeWidgetItem*, QHash<QString, QTreeWidgetItem*>> children;
    QTreeWidgetItem* root = m_tree->invisibleRootItem();
    for (const auto& m : _mappings) {
        const auto parts = tree_parts(m);
        // A mapping without a place in the tree is left out.
        if (!parts) continue;
        QTreeWidgetItem* node = root;
        // Walks down from the root and creates just the levels that are missing: after A/B, the
        // parts A and C reuse node A and add C beneath it. A node can therefore be a parent and
        // carry a target of its own.
        for (const auto& part : *parts) {
            auto& known = children[node];
            auto found = known.constFind(part);
            if (found != known.constEnd()) {
                node = *found;
            } else {
                auto* child = new QTreeWidgetItem(node, {part});
                known.insert(part, child);
                node = child;
            }
        }
        attach(node, m);
        _folder_to_iid.insert(logic::folder_identity(text_at(m, "folder")), node);
    }

    auto* profiles_node = new QTreeWidgetItem(m_tree, {kProfilesNode});
    for (const auto& p : _profiles) {
        const QString id = trimmed_text_at(p, "id");
        // Profiles are addressed by their id, so one without it cannot be offered as a target.
        if (id.isEmpty()) continue;
        auto* node = new QTreeWidgetItem(profiles_node, {profile_node_text(p, id)});
        attach(node, _wrap_profile_for_ui(p, id));
        _folder_to_iid.insert("PROFILE:" + id, node);
    }

    QStringList open_paths;
    if (const Record* open = qv::find(_ui_state, "tree_open"); open && open->is_array()) {
        for (const auto& p : *open) open_paths << to_text(p);
    }
    const QSet<QString> open_set(open_paths.begin(), open_paths.end());
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        QTreeWidgetItem* node = *it;
        if (node->childCount() == 0) continue;
        node->setForeground(0, QColor(ACCENT));
        // With no remembered paths all parents are opened; otherwise just those in the set.
        // node_path must build the paths the same way here as in snapshot_open_set, or nothing
        // would match.
        node->setExpanded(open_set.isEmpty() || open_set.contains(node_path(node)));
    }
    block.unblock();

    const QString remembered = logic::folder_identity(text_at(_ui_state, "selected_folder"));
    if (!remembered.isEmpty()) {
        // Selecting the node also loads its target. If the remembered folder no longer exists
        // nothing is selected here.
        if (QTreeWidgetItem* node = _folder_to_iid.value(remembered)) select_node(node);
    }
}

void ItemSpecificsWindow::_on_select_map(bool asked) {
    const Record* chosen = nullptr;
    for (QTreeWidgetItemIterator it(m_tree, QTreeWidgetItemIterator::Selected); *it; ++it) {
        // With several nodes selected the last one in tree order that has a target is shown. If no
        // selected node has one, the method returns and the shown target stays.
        if (const Record* t = target_of(*it)) chosen = t;
    }
    if (!chosen) return;
    // A copy, because `chosen` points into _iid_to_map, which a rebuild empties.
    const Record target = *chosen;
    _ui_state["selected_folder"] = logic::folder_identity(text_at(target, "folder")).toStdString();
    _load_map(target, asked);
}

void ItemSpecificsWindow::_apply_preselection(const std::optional<QString>& folder,
                                              const std::optional<QString>& category_id) {
    std::vector<Record> targets;
    targets.reserve(_iid_to_map.size());
    // Copied in the order of _iid_to_map, so the index that comes back also finds the node. A
    // negative index means no match, and the selection stays as it is.
    for (const auto& [node, target] : _iid_to_map) targets.push_back(target);
    const int at = preselected_index(targets, folder, category_id);
    if (at >= 0) select_node(_iid_to_map[size_t(at)].first);
    m_preselected = true;
}

// ---- loading a target -------------------------------------------------------------------

void ItemSpecificsWindow::_load_map(const Record& target, bool asked) {
    const QString key = logic::folder_identity(text_at(target, "folder"));
    QString label;
    if (_is_profile_key(key)) {
        label = first_text(target, {"name", "profile_name"});
        // A profile without a name is labelled with its key.
        if (label.isEmpty()) label = key;
    } else {
        label = two_deep_folder_label(text_at(target, "folder"));
    }

    // The tree's record can be older than the settings copy, since edits do not rebuild the tree.
    // The target is looked up again, and the category below comes from that fresh state.
    set_shown(_latest_selected_mapping(target, _cfg));
    const EffectiveMapping& eff = shown_effective();
    const QString site = target_site(_active_site, eff.effective, _cfg);
    m_shown_site = site.toUpper();
    const TargetCategory category = target_category(eff.effective, site);
    const QString store = first_text(eff.effective, {"store_category_name", "store_category_id"});

    const QString badge = _active_site ? " [" + m_shown_site + "]" : QString();
    QString title = label + kDot + "eBay" + badge + ": " + category.name;
    if (!store.isEmpty()) title += QString(kDot) + "Store: " + store;
    m_band_title->setText(title);

    if (category.id.isEmpty()) {
        _clear_aspects_table();
        // Dropping the token makes an answer still under way for the previous target arrive
        // unused.
        _current_fetch_token.reset();
        m_band_status->setText(kNoCategoryInProfile);
        return;
    }
    auto [cached, present] = taxonomy_cache().get(site, category.id);
    // `present` is tested, not the list: a category that is cached with no aspects is a hit and
    // must not be fetched again.
    if (present) {
        // An answer still on its way would otherwise replace the cached aspects that are about to
        // be shown.
        _current_fetch_token.reset();
        _apply_aspects_to_ui(std::move(cached), false, &_cfg);
        m_band_status->clear();
        return;
    }

    m_band_status->setText(kLoading);
    // Names the request by site, category and window, for example "NL:123:2". If the same category
    // is loaded twice before an answer comes, both requests carry the same token; the first answer
    // clears it and the second is dropped.
    const QString token = site + ":" + category.id + ":" + QString::number(m_window_id);
    _current_fetch_token = token;
    const QString category_id = category.id;
    run_async(
        this, [site, category_id] { return _fetch_aspects(site, category_id); },
        [this, token, site, category_id, asked](FetchedAspects got) {
            // Another target was loaded meanwhile: this answer is not shown or cached.
            if (_current_fetch_token != token) return;
            _current_fetch_token.reset();
            m_band_status->clear();
            if (got.error) {
                const QString& e = *got.error;
                // The error is plain text, so a rejected category is recognised by its wording:
                // one with "400" or "bad request" asks for another category, anything else is
                // shown as a fetch that failed.
                const QString why = e.contains("400") || e.contains("bad request", Qt::CaseInsensitive)
                                        ? QString("Category %1 is not valid for eBay %2.\n"
                                                  "Please choose a valid category for this site.")
                                              .arg(category_id, site)
                                        : QString("Could not fetch aspects for %1/%2:\n%3").arg(site, category_id, e);
                // Said in the window; a box only for the seller's own choice, never unasked.
                m_band_status->setText(QString(why).replace('\n', ' '));
                if (asked) QMessageBox::warning(this, "Aspects", why);
                return;
            }
            // Cached before the table is filled, so the next target with this site and category
            // skips the fetch.
            if (got.raw) taxonomy_cache().set(site, category_id, *got.raw);
            if (_selected_map) set_shown(_latest_selected_mapping(*_selected_map, _cfg));
            // The null makes the table read the settings file itself, as time has passed since the
            // fetch began.
            _apply_aspects_to_ui(std::move(got.aspects), false, nullptr);
        });
}

void ItemSpecificsWindow::_apply_aspects_to_ui(std::vector<Aspect> aspects, bool preserve_selection,
                                               const Record* cfg) {
    if (_selected_map) set_shown(_latest_selected_mapping(*_selected_map, _cfg));
    _aspects = std::move(aspects);
    _aspect_by_name.clear();
    // Maps a name to its position in _aspects, so the two must be replaced together. If a name
    // occurs twice, the later position wins.
    for (int i = 0; i < int(_aspects.size()); ++i) _aspect_by_name.insert(_aspects[size_t(i)].name, i);
    _refresh_aspects_table(preserve_selection, cfg);
}

void ItemSpecificsWindow::_clear_aspects_table() {
    {
        // The box is emptied by the last line instead, once the aspects are gone too.
        QSignalBlocker block(m_table);
        m_table->clear();
    }
    _aspects.clear();
    _aspect_by_name.clear();
    _update_editor_suggestions_from_selection();
}

const Aspect* ItemSpecificsWindow::aspect_named(const QString& name) const {
    // An unknown name gives -1 and so null. The pointer refers into _aspects and is good until the
    // list is next replaced or cleared.
    const int at = _aspect_by_name.value(name, -1);
    return at >= 0 ? &_aspects[size_t(at)] : nullptr;
}

// ---- the live preview ------------------------------------------------------------------

void ItemSpecificsWindow::_open_live_preview() {
    TitleCodingGuide* guide = open_title_coding_guide(this);
    // Without a shown target the guide still opens, but it is given no folder.
    if (!guide || !_selected_map) return;
    // The guide previews the shown target: its folder as stored ("PROFILE:<id>" for a profile).
    guide->_sel_folder = text_at(*_selected_map, "folder");
    guide->_update_adv();
}

// ---- outside changes ------------------------------------------------------------------

void ItemSpecificsWindow::rebuild_from(Record cfg) {
    // Taken before `cfg` is moved away. Storing it makes the next check compare with the settings
    // this tree is built from.
    const QStringList sig = _calc_mappings_sig(cfg);
    adopt(std::move(cfg));
    _last_mappings_sig = sig;
    // Remembered before the rebuild, which may itself select the remembered folder and so change
    // _selected_map.
    const QString shown_key = _selected_map ? target_key(*_selected_map) : QString();
    _rebuild_left_tree();
    if (!shown_key.isEmpty()) {
        for (const auto& [node, target] : _iid_to_map) {
            if (target_key(target) == shown_key) {
                // Selecting the node loads the target again, so its category and aspects follow
                // the new settings as well.
                select_node(node);
                return;
            }
        }
    }
    // No node has the former key, or no target was shown: the window ends up without one, and the
    // table and the value box are emptied.
    set_shown(std::nullopt);
    _clear_aspects_table();
}

void ItemSpecificsWindow::_reload_if_changed() {
    const double mtime = file_mtime(_cfg_path);
    // Nothing to do if the file is the one already held or the one that last failed to load. This
    // makes the check cheap enough for each change of focus.
    if (mtime == _cfg_mtime || mtime == m_unreadable_mtime) return;
    // Another account's profiles and folders are none of this window's: it
    // keeps its own, and looks again once they are live again.
    if (!m_writer.live()) return;
    Loaded loaded = load_config();
    // A file that cannot be read keeps the window's copy; it is tried again
    // once the file changes (a writer finishing replaces it).
    if (!loaded.ok) {
        m_unreadable_mtime = mtime;
        return;
    }
    // Stored after a successful load, with the time taken before reading, so a write during the
    // load is noticed at the next check.
    _cfg_mtime = mtime;
    // A different signature means the tree no longer fits the settings. With the same one the
    // tree, its selection and its open nodes can stay, and just the values are refreshed below.
    if (_calc_mappings_sig(loaded.cfg) != _last_mappings_sig) {
        rebuild_from(std::move(loaded.cfg));
        return;
    }
    taxonomy_cache().adopt_from(loaded.cfg);
    // The lighter path replaces the copy without rebuilding the target lists. The cached mapping
    // is dropped and the shown target looked up again, or the table would go on showing the old
    // values.
    _cfg = std::move(loaded.cfg);
    m_shown_effective.reset();
    if (_selected_map) {
        set_shown(_latest_selected_mapping(*_selected_map, _cfg));
        _refresh_aspects_table(true, &_cfg);
    }
}

bool ItemSpecificsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_table->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            auto* me = static_cast<QMouseEvent*>(event);
            // itemAt needs viewport coordinates and the tooltip needs screen coordinates, so both
            // are passed on.
            _on_tv_motion(me->position().toPoint(), me->globalPosition().toPoint());
        } else if (event->type() == QEvent::Leave) {
            m_tooltip->hide();
        }
    }
    // The event is passed on, so the table still handles the mouse itself.
    return QWidget::eventFilter(watched, event);
}

// ---- the opener -------------------------------------------------------------------------

QWidget* open_item_specifics_window(QWidget* parent, const ItemSpecificsPreselect& pre) {
    // The constructor already shows the window, and it deletes itself on closing. A caller that
    // keeps the returned pointer has to allow for that.
    auto* w = new ItemSpecificsWindow(parent, pre);
    w->raise();
    w->activateWindow();
    return w;
}

}  // namespace qv::gui
