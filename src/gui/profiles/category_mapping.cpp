/*
 * Builds a window of three stacked panes, for listing profiles, profiles and folders, and carries
 * out what is done in them against the saved settings. Rows carry their record id in Qt::UserRole
 * of column 0, and editing or deleting starts from that id, looked up in freshly loaded settings
 * rather than in the row. Changes go through update_cfg with m_writer as small functions that edit
 * the record they are handed. _reload ties the panes together: it loads the settings, points the
 * writer at them, takes a snapshot of what is shown and refills the lists. A save made elsewhere
 * leads back to _reload when that snapshot no longer matches.
 */
#include "gui/profiles/category_mapping.h"

#include <QComboBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "gui/base/dialog_compact.h"
#include "gui/base/field_label.h"
#include "gui/base/screen_fit.h"
#include "gui/profiles/folders_pane.h"
#include "gui/specifics/item_specifics.h"
#include "gui/profiles/listing_settings_profile_editor.h"
#include "gui/profiles/profile_editor.h"
#include "settings/settings_notice.h"
#include "gui/profiles/template_editor_profiles.h"
#include "profiles/folder_bindings.h"
#include "profiles/profiles.h"

namespace qv::gui {

using mapper::_load_cfg;
using mapper::set_look;
using mapper::update_cfg;

namespace {

constexpr const char* WINDOW_TITLE = "Profiles / Folder Settings - Tavrenor";
constexpr const char* MAPPING_HEADING = "Profiles / Folder Settings";
// The order is a contract: _on_listing_settings_select pairs these labels by index with the values
// from logic::listing_settings_details, so a line added or moved here has to be added or moved
// there too.
const char* const DETAIL_LABELS[] = {"Name:",     "Site:",      "Type:",    "Duration:", "Payment:", "Shipping:",
                                     "Return:",   "Store cat:", "Location:", "Postal:",  "VAT:"};

QLabel* heading(const QString& text, const char* look, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    set_look(l, look);
    return l;
}

QPushButton* button(const QString& text, QWidget* parent, bool accent = false) {
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    if (accent) set_look(b, "Accent.TButton");
    return b;
}

// The minimum height is what stops a pane from being dragged shut, as the splitter does not
// collapse its children.
QFrame* pane_frame(QWidget* parent, int min_height) {
    auto* f = new QFrame(parent);
    set_look(f, "Pane.TFrame");
    f->setMinimumHeight(min_height);
    return f;
}

// Width in pixels for a number of digits in the widget's own font, plus 12 for frame and margins.
// With digits 7 pixels wide, 18 characters give 7 * 18 + 12 = 138.
int char_width(const QWidget* w, int chars) { return w->fontMetrics().horizontalAdvance('0') * chars + 12; }

}  // namespace

// Qt::Window makes this a top-level window even when it has a parent. The settings and the writer
// are set up first, the panes are built next, and _reload fills them last because it uses widgets
// of all three.
CategoryMapperWindow::CategoryMapperWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("qvCategoryMapperWindow");
    // Closing the window deletes it, so a callback that can run later must not hold a bare pointer
    // to it; _add_listing_settings uses a QPointer for that reason.
    setAttribute(Qt::WA_DeleteOnClose, true);
    setWindowTitle(WINDOW_TITLE);
    clamp_to_screen(this, {1440, 860}, {1000, 640});
    mapper::_apply_styles(this);
    apply_app_icon(this);

    _cfg = _load_cfg();
    m_writer.take(_cfg);
    _site = first_text(_cfg, {"site"}).toUpper();
    if (_site.isEmpty()) _site = "NL";
    _head = first_text(_cfg, {"category_head_folder"});
    _mappings = _cfg.contains("folder_category_mappings") ? _cfg["folder_category_mappings"] : Record::array();

    // folder_abs follows the head folder; written only when one changed.
    if (!_head.isEmpty()) {
        // The refresh is tried on a copy first, and its result decides whether anything is
        // written. When it reports a change, the same step runs again inside update_cfg on the
        // record being saved, and _cfg is loaded again to match.
        Record probe = _cfg;
        if (logic::refresh_folder_abs(probe)) {
            update_cfg(m_writer, [](Record& cfg) { logic::refresh_folder_abs(cfg); });
            _cfg = _load_cfg();
        }
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(8);

    auto* header = new QFrame(this);
    set_look(header, "Top.TFrame");
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(0, 0, 0, 0);
    // The logo can be null, in which case the header starts with the heading.
    QLabel* logo = mapper::_place_logo(header);
    if (logo) hl->addWidget(logo);
    hl->addWidget(heading(MAPPING_HEADING, "H1.TLabel", header));
    hl->addStretch(1);
    outer->addWidget(header);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName("qvPanes");
    split->setHandleWidth(6);
    split->setChildrenCollapsible(false);
    auto* ls_pane = pane_frame(split, 160);
    ls_pane->setObjectName("qvListingProfilesPane");
    auto* prof_pane = pane_frame(split, 180);
    prof_pane->setObjectName("qvProfilesPane");
    auto* fold_pane = pane_frame(split, 220);
    fold_pane->setObjectName("qvFoldersPane");
    split->addWidget(ls_pane);
    split->addWidget(prof_pane);
    split->addWidget(fold_pane);
    // The sizes act as proportions of the height there is: they add up to 720, so a splitter 900
    // high gives roughly 287, 237 and 375. The minimum heights still hold, so the panes need 160 +
    // 180 + 220 plus two handles of 6, or 572 in all.
    split->setSizes({230, 190, 300});
    outer->addWidget(split, 1);

    build_listing_pane(ls_pane);
    build_profiles_pane(prof_pane);
    auto* fl = new QVBoxLayout(fold_pane);
    fl->setContentsMargins(8, 8, 8, 8);
    m_folders = new FoldersPane(this, fold_pane);
    fl->addWidget(m_folders);

    // Must follow the building of the panes: the refills read the search field and the type box
    // and write into the lists created above.
    _reload();
    shrink_picture_to_fit(this, logo);
    // What other windows save (the manager, the batch settings window, an
    // account switch) shows here too, and every lookup reads the file anyway.
    settings::listen_saved(this, [this] { follow_saved_settings(); });
}

namespace {

// The keys whose records the three panes list.
Record shown_settings(const Record& cfg) {
    // A key that is absent stays absent in the copy, so a key that appears or disappears counts as
    // a change just as a new value does.
    Record out = Record::object();
    for (const char* key : {"profiles", "listing_settings_profiles", "default_listing_settings_profile_id",
                            "folder_category_mappings", "category_head_folder", "site"})
        if (const Record* v = qv::find(cfg, key)) out[key] = *v;
    return out;
}

}  // namespace

void CategoryMapperWindow::follow_saved_settings() {
    const Record now = _load_cfg();
    // A save that touched none of the shown keys just renews _cfg. The lists are left alone, so
    // selection and scroll position stay where the seller had them.
    if (shown_settings(now) == m_shown) {
        _cfg = now;
        return;
    }
    // The site of the editors opened from now on (an open editor keeps its own).
    _site = first_text(now, {"site"}).toUpper();
    if (_site.isEmpty()) _site = "NL";
    // This also takes a new snapshot into m_shown, so the next notice is compared with what the
    // panes list from now on.
    _reload();
}

CategoryMapperWindow::~CategoryMapperWindow() = default;

// Lays out the search bar, the list and the details column beside it, then wires them up. The list
// stays empty here; _refresh_listing_settings_list fills it.
void CategoryMapperWindow::build_listing_pane(QWidget* pane) {
    auto* lay = new QVBoxLayout(pane);
    lay->setContentsMargins(8, 8, 8, 8);
    auto* bar = new QHBoxLayout();
    bar->addWidget(heading("Listing Profiles", "H2.TLabel", pane));
    bar->addSpacing(12);
    QLabel* search_label = heading("Search:", "MutedPane.TLabel", pane);
    bar->addWidget(search_label);
    m_ls_search = new QLineEdit(pane);
    label_field(search_label, m_ls_search);
    m_ls_search->setObjectName("qvListingSearch");
    m_ls_search->setFixedWidth(char_width(m_ls_search, 18));
    _bind_entry_context_menu(m_ls_search);
    bar->addWidget(m_ls_search);
    QLabel* type_label = heading("Type:", "MutedPane.TLabel", pane);
    bar->addWidget(type_label);
    m_ls_type = new QComboBox(pane);
    label_field(type_label, m_ls_type);
    m_ls_type->setObjectName("qvListingType");
    // Filling an empty combo box moves its index from -1 to 0 and emits currentIndexChanged. The
    // signals are connected at the end of this method, so this does not start a refresh while
    // m_ls_list is still null.
    m_ls_type->addItems({"All", "Fixed price", "Auction"});
    m_ls_type->setFixedWidth(char_width(m_ls_type, 12) + 20);
    bar->addWidget(m_ls_type);
    auto* add = button("+ New", pane, true);
    auto* edit = button("Edit", pane);
    auto* del = button("Delete", pane);
    auto* def = button("Set as default", pane);
    for (auto* b : {add, edit, del, def}) bar->addWidget(b);
    bar->addStretch(1);
    lay->addLayout(bar);

    auto* body = new QHBoxLayout();
    m_ls_list = new QTreeWidget(pane);
    m_ls_list->setObjectName("qvListingList");
    set_look(m_ls_list, "Spec.Treeview");
    m_ls_list->setRootIsDecorated(false);
    m_ls_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_ls_list->setHeaderLabels({"Name", "Site . Type . Duration"});
    m_ls_list->setColumnWidth(0, 240);
    m_ls_list->header()->setMinimumSectionSize(120);
    body->addWidget(m_ls_list, 1);

    // The pane may be shorter than the eleven lines: they scroll then.
    auto* details_scroll = new QScrollArea(pane);
    details_scroll->setFixedWidth(280);
    details_scroll->setWidgetResizable(true);
    details_scroll->setFrameShape(QFrame::NoFrame);
    details_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* details = new QFrame(details_scroll);
    details->setObjectName("qvListingDetails");
    set_look(details, "Elev.TFrame");
    details_scroll->setWidget(details);
    auto* dl = new QVBoxLayout(details);
    dl->setContentsMargins(10, 6, 10, 6);
    dl->addWidget(heading("Details", "H2.TLabel", details));
    auto* form = new QFormLayout();
    form->setVerticalSpacing(2);
    for (const char* label : DETAIL_LABELS) {
        auto* l = heading(label, "Field.TLabel", details);
        auto* v = new QLabel("-", details);
        // Lets the seller select a value with the mouse and copy it.
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(l, v);
        // Kept in the order of DETAIL_LABELS, as the values are later set by position.
        m_details.push_back(v);
    }
    dl->addLayout(form);
    dl->addStretch(1);
    body->addWidget(details_scroll);
    lay->addLayout(body, 1);

    connect(m_ls_search, &QLineEdit::textChanged, this, [this] { _refresh_listing_settings_list(); });
    connect(m_ls_type, &QComboBox::currentIndexChanged, this, [this] { _refresh_listing_settings_list(); });
    connect(add, &QPushButton::clicked, this, [this] { _add_listing_settings(); });
    connect(edit, &QPushButton::clicked, this, [this] { _edit_selected_listing_settings(); });
    connect(del, &QPushButton::clicked, this, [this] { _delete_selected_listing_settings(); });
    connect(def, &QPushButton::clicked, this, [this] { _toggle_default_listing_settings(); });
    connect(m_ls_list, &QTreeWidget::itemSelectionChanged, this, [this] { _on_listing_settings_select(); });
    connect(m_ls_list, &QTreeWidget::itemDoubleClicked, this, [this] { _edit_selected_listing_settings(); });
    mapper::on_keys(m_ls_list, {Qt::Key_Delete}, [this] { _delete_selected_listing_settings(); });
}

// Several profiles can be selected here, unlike in the listing pane: Delete works on the whole
// selection, while editing opens a single profile.
void CategoryMapperWindow::build_profiles_pane(QWidget* pane) {
    auto* lay = new QVBoxLayout(pane);
    lay->setContentsMargins(8, 8, 8, 8);
    auto* bar = new QHBoxLayout();
    bar->addWidget(heading("Profiles", "H2.TLabel", pane));
    bar->addSpacing(12);
    auto* add = button("+ New profile", pane, true);
    auto* del = button("Delete", pane);
    auto* edit = button("Edit selected profile...", pane);
    for (auto* b : {add, del, edit}) bar->addWidget(b);
    bar->addWidget(heading("Double-click a profile to edit it", "MutedPane.TLabel", pane));
    bar->addStretch(1);
    lay->addLayout(bar);

    m_profiles = new QTreeWidget(pane);
    m_profiles->setObjectName("qvProfilesTree");
    set_look(m_profiles, "Spec.Treeview");
    m_profiles->setRootIsDecorated(false);
    m_profiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_profiles->setHeaderLabels({"Profile name", "Item specifics, description & more"});
    m_profiles->setColumnWidth(0, 260);
    // The last column must not stretch, or it would take the spare width from the name column,
    // which is the one set to grow while column 1 keeps the width it is given.
    m_profiles->header()->setStretchLastSection(false);
    m_profiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_profiles->header()->setSectionResizeMode(1, QHeaderView::Interactive);
    m_profiles->header()->resizeSection(1, 280);
    m_profiles->header()->setMinimumSectionSize(120);
    lay->addWidget(m_profiles, 1);

    connect(add, &QPushButton::clicked, this, [this] { _add_profile(); });
    connect(del, &QPushButton::clicked, this, [this] { _delete_profile(); });
    // Walks the tree from top to bottom and stops at the first selected row, so with rows 2 and 5
    // selected the button opens row 2. With nothing selected it does nothing.
    auto open_first_selected = [this] {
        for (int i = 0; i < m_profiles->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = m_profiles->topLevelItem(i);
            if (!item->isSelected()) continue;
            open_profile_by_id(item->data(0, Qt::UserRole).toString());
            return;
        }
    };
    connect(edit, &QPushButton::clicked, this, open_first_selected);
    connect(m_profiles, &QTreeWidget::itemDoubleClicked, this, open_first_selected);
    // The "Edit..." cell opens its own row's profile on a single click.
    connect(m_profiles, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
        if (item && column == 1) open_profile_by_id(item->data(0, Qt::UserRole).toString());
    });
    mapper::on_keys(m_profiles, {Qt::Key_Delete}, [this] { _delete_profile(); });
}

// ---- record operations --------------------------------------------------------

std::vector<Record> CategoryMapperWindow::_read_profiles_from_cfg(const Record& cfg) const {
    return logic::read_profile_records(cfg);
}

// Looks the id up in the settings as they are now, not in _cfg. A profile deleted elsewhere since
// the tree was filled gives an empty result, which the caller has to check.
std::optional<Record> CategoryMapperWindow::_profile_by_id(const QString& pid) const {
    return logic::find_record_by_id(logic::read_profile_records(_load_cfg()), pid);
}

std::vector<Record> CategoryMapperWindow::_read_listing_settings_profiles_from_cfg(const Record& cfg) const {
    return logic::read_listing_settings_records(cfg);
}

// Replaces the whole stored list, so a record left out of profiles is gone after the save. _cfg is
// loaded again whether or not the save worked, so it reflects what is stored and not what was
// attempted.
bool CategoryMapperWindow::_write_listing_settings_profiles_to_cfg(const std::vector<Record>& profiles) {
    const bool ok =
        update_cfg(m_writer, [&](Record& cfg) { cfg["listing_settings_profiles"] = logic::records_to_list(profiles); });
    _cfg = _load_cfg();
    return ok;
}

std::optional<Record> CategoryMapperWindow::_listing_settings_profile_by_id(const QString& sid) const {
    return logic::find_record_by_id(logic::read_listing_settings_records(_load_cfg()), sid);
}

QString CategoryMapperWindow::_listing_settings_profile_label(const QString& sid) const {
    return logic::listing_settings_label(logic::read_listing_settings_records(_load_cfg()), sid);
}

Record CategoryMapperWindow::_default_listing_settings_profile(const QString& base_name) const {
    return logic::default_listing_settings_profile(logic::read_listing_settings_records(_load_cfg()), base_name);
}

// Makes sure there is a listing profile and returns the id of the first one. The early return
// matters because _reload calls this each time: a write happens just when the list is empty. The
// new id comes out through the captured variable and stays empty if the change function has not
// run.
QString CategoryMapperWindow::_ensure_legacy_listing_settings_profile() {
    const auto existing = logic::read_listing_settings_records(_load_cfg());
    if (!existing.empty()) return logic::record_id(existing.front());
    QString id;
    update_cfg(m_writer, [&](Record& cfg) { id = logic::ensure_legacy_listing_settings_profile(cfg, nullptr); });
    _cfg = _load_cfg();
    return id;
}

QString CategoryMapperWindow::_get_default_listing_settings_id() const {
    return first_text(_load_cfg(), {"default_listing_settings_profile_id"});
}

// An empty id is a valid argument and means that no profile is the default. The result says
// whether it was saved; reporting a failure is left to the caller.
bool CategoryMapperWindow::_set_default_listing_settings_id(const QString& sid) {
    return update_cfg(m_writer, [&](Record& cfg) { cfg["default_listing_settings_profile_id"] = to_std(sid.trimmed()); });
}

// Brings the cached state and the three panes in line with the stored settings. The writer has to
// take the loaded settings before the next step, since that step may already write.
void CategoryMapperWindow::_reload() {
    _cfg = _load_cfg();
    // The panes list the settings live now, and what is done in them goes there.
    m_writer.take(_cfg);
    _ensure_legacy_listing_settings_profile();
    // Loaded a second time because the step above may have added a listing profile. Without this
    // the snapshot would lack that record, and the next notice of a save would look like a change
    // and refill the panes for nothing.
    _cfg = _load_cfg();
    m_shown = shown_settings(_cfg);
    _mappings = _cfg.contains("folder_category_mappings") ? _cfg["folder_category_mappings"] : Record::array();
    const QString head = first_text(_cfg, {"category_head_folder"});
    // An empty head folder in the settings does not wipe the one already held.
    if (!head.isEmpty()) _head = head;
    _reload_profiles_tree();
    if (m_folders) m_folders->_reload_folders_tree();
    _refresh_listing_settings_list();
}

// ---- Listing Profiles ---------------------------------------------------------

QString CategoryMapperWindow::selected_listing_settings_id() const {
    // Gives an empty string when the list is not built yet or nothing is selected, so callers test
    // the id and need not look at the widget.
    const auto sel = m_ls_list ? m_ls_list->selectedItems() : QList<QTreeWidgetItem*>{};
    return sel.isEmpty() ? QString() : sel.front()->data(0, Qt::UserRole).toString();
}

// Refills the list from the stored settings under the current search text and type filter, keeping
// the selected record by its id, since the row items themselves are destroyed.
void CategoryMapperWindow::_refresh_listing_settings_list() {
    if (!m_ls_list) return;
    QString keep = selected_listing_settings_id();
    bool scroll = false;
    // A profile just saved from the add dialog takes the place of the old selection and is
    // scrolled into view. The id is cleared at once so that it counts for a single refresh and
    // later ones keep the seller's own choice.
    if (!m_select_ls_after_save.isEmpty()) {
        keep = m_select_ls_after_save;
        m_select_ls_after_save.clear();
        scroll = true;
    }
    const Record cfg = _load_cfg();
    const QString def = first_text(cfg, {"default_listing_settings_profile_id"});
    const auto rows = logic::listing_settings_rows(logic::read_listing_settings_records(cfg), m_ls_search->text(),
                                                   logic::listing_type_filter_from_text(m_ls_type->currentText()), def);
    // Clearing and reselecting would otherwise emit selection changes halfway through the refill,
    // and each would load the settings again to update the details.
    QSignalBlocker block(m_ls_list);
    m_ls_list->clear();
    QTreeWidgetItem* reselect = nullptr;
    for (const auto& r : rows) {
        const QString id = logic::record_id(r);
        // The test for an empty default keeps a record without an id from being marked as the
        // default when none is set.
        const bool is_def = !def.isEmpty() && id == def;
        auto* item = new QTreeWidgetItem(
            m_ls_list, {logic::listing_settings_row_name(r, is_def), logic::listing_settings_row_summary(r)});
        item->setData(0, Qt::UserRole, id);
        const QColor fg(is_def ? mapper::ACCENT : mapper::TEXT);
        for (int c = 0; c < 2; ++c) {
            item->setForeground(c, fg);
            item->setBackground(c, QColor(mapper::PANE_BG));
        }
        // Takes the first row with the id. If the filter hides the kept record, no row matches and
        // the list ends up without a selection.
        if (!keep.isEmpty() && id == keep && !reselect) reselect = item;
    }
    if (reselect) {
        reselect->setSelected(true);
        m_ls_list->setCurrentItem(reselect);
        if (scroll) m_ls_list->scrollToItem(reselect);
    }
    block.unblock();
    // Called by hand because the signals were held back. It runs without a selection too, so the
    // details do not keep showing a record that is no longer listed.
    _on_listing_settings_select();
}

// Shows the selected record in the details column. With no selection, or a record that has since
// been deleted, the values are asked for with a null record.
void CategoryMapperWindow::_on_listing_settings_select() {
    const QString id = selected_listing_settings_id();
    std::optional<Record> rec;
    if (!id.isEmpty()) rec = _listing_settings_profile_by_id(id);
    const auto values = logic::listing_settings_details(rec ? &*rec : nullptr);
    // Stops at the shorter of the two lists, so a difference in length cannot read past either
    // end.
    for (size_t i = 0; i < m_details.size() && i < values.size(); ++i) m_details[i]->setText(values[i]);
}

// The text in the search field doubles as the name to start from: with " Books " typed, the new
// record is based on "Books". Nothing is stored here; the record goes to the editor as a draft.
void CategoryMapperWindow::_add_listing_settings() {
    QString base = m_ls_search->text().trimmed();
    if (base.isEmpty()) base = logic::NEW_LISTING_SETTINGS_NAME;
    const Record rec = _default_listing_settings_profile(base);
    // The editor may call back after this window has been closed and deleted; the guarded pointer
    // is null by then and the callback does nothing.
    QPointer<CategoryMapperWindow> self(this);
    _open_listing_settings_profile_dialog(rec, [self](const Record& saved) {
        // Just notes the id. The row is selected by the next _refresh_listing_settings_list, which
        // uses it up.
        if (self) self->m_select_ls_after_save = logic::record_id(saved);
    });
}

void CategoryMapperWindow::_edit_selected_listing_settings() {
    const QString id = selected_listing_settings_id();
    if (id.isEmpty()) {
        QMessageBox::information(this, "Listing profile", "Select a listing profile first.");
        return;
    }
    // The record is read again by id, so the editor starts from what is stored now. If it no
    // longer exists, no editor opens.
    if (auto rec = _listing_settings_profile_by_id(id)) _open_listing_settings_profile_dialog(*rec);
}

void CategoryMapperWindow::_delete_selected_listing_settings() {
    const QString id = selected_listing_settings_id();
    if (id.isEmpty()) return;
    auto rec = _listing_settings_profile_by_id(id);
    if (!rec) return;
    const QString name = logic::record_display_name(*rec);
    // Profiles that use this record change the question: the seller is then shown which ones they
    // are before agreeing.
    const auto users = logic::listing_settings_users(logic::read_profile_records(_load_cfg()), id);
    const auto answer =
        users.empty()
            ? QMessageBox::question(this, "Delete listing profile", QString("Delete '%1'?").arg(name))
            : QMessageBox::question(this, "Listing profile in use", logic::listing_settings_in_use_message(name, users));
    if (answer != QMessageBox::Yes) return;
    // Works by id on the record update_cfg hands in, not on the one loaded before the question, as
    // the settings may have changed while the question was open.
    const bool ok = update_cfg(m_writer, [&](Record& cfg) { logic::delete_listing_settings_profile(cfg, id); });
    // The lists show what the file holds; then the seller hears what was not saved.
    _reload();
    if (!ok) mapper::report_save_failure(this, m_writer);
}

// Pressing the button on the present default removes it. With A as default, selecting A stores an
// empty id, while selecting B stores B.
void CategoryMapperWindow::_toggle_default_listing_settings() {
    const QString id = selected_listing_settings_id();
    if (id.isEmpty()) {
        QMessageBox::information(this, "Default listing profile", "Select a listing profile first.");
        return;
    }
    const QString current = _get_default_listing_settings_id();
    const bool ok = _set_default_listing_settings_id(current == id ? QString() : id);
    // The list is refilled before a failure is reported, so behind the message it marks the
    // default that is really stored.
    _refresh_listing_settings_list();
    if (!ok) mapper::report_save_failure(this, m_writer);
}

// ---- Profiles -----------------------------------------------------------------

void CategoryMapperWindow::_reload_profiles_tree() {
    if (!m_profiles) return;
    // The seller's selection outlives a refill (another window saved meanwhile).
    QSet<QString> kept;
    for (const QTreeWidgetItem* item : m_profiles->selectedItems()) kept.insert(item->data(0, Qt::UserRole).toString());
    m_profiles->clear();
    for (const auto& row : logic::profile_tree_rows(logic::read_profile_records(_load_cfg()))) {
        auto* item = new QTreeWidgetItem(m_profiles, {row.name, "Edit..."});
        item->setData(0, Qt::UserRole, row.id);
        // Matched by id because clear() has destroyed the old items. Profiles that are gone simply
        // drop out of the selection.
        if (kept.contains(row.id)) item->setSelected(true);
        for (int c = 0; c < 2; ++c) {
            item->setForeground(c, QColor(mapper::TEXT));
            item->setBackground(c, QColor(mapper::PANE_BG));
        }
    }
}

// Creates and stores the profile first, then opens its editor, so the row already exists in the
// tree while the seller is still filling it in.
void CategoryMapperWindow::_add_profile() {
    Record created;
    const bool ok = update_cfg(m_writer, [&](Record& cfg) {
        // The list is read from the record being changed, so the new profile is made with
        // knowledge of, and added to, the same profiles that are written back. The copy in created
        // is what the code after the save works with.
        auto profiles = logic::read_profile_records(cfg);
        const QString def = first_text(cfg, {"default_listing_settings_profile_id"});
        created = logic::new_profile_record(profiles, def);
        profiles.push_back(created);
        cfg["profiles"] = logic::records_to_list(profiles);
    });
    // Leaves before the editor opens, so nobody fills in a profile that was not stored.
    if (!ok) {
        mapper::report_save_failure(this, m_writer);
        return;
    }
    _reload_profiles_tree();
    const QString id = logic::record_id(created);
    for (int i = 0; i < m_profiles->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_profiles->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toString() == id) {
            // The refill restored the earlier selection; clearing it leaves the new profile as the
            // single selected row, so Delete or Edit applies to that one.
            m_profiles->clearSelection();
            item->setSelected(true);
            m_profiles->scrollToItem(item);
        }
    }
    _edit_profile_dialog(created);
}

void CategoryMapperWindow::_delete_profile() {
    // The question lists the profiles in the tree's order.
    QList<QTreeWidgetItem*> sel;
    // The rows are walked by position because selectedItems() does not promise the order in which
    // they are shown.
    for (int i = 0; i < m_profiles->topLevelItemCount(); ++i) {
        if (m_profiles->topLevelItem(i)->isSelected()) sel << m_profiles->topLevelItem(i);
    }
    if (sel.isEmpty()) return;
    const auto all = logic::read_profile_records(_load_cfg());
    std::vector<Record> chosen;
    QStringList ids;
    for (auto* item : sel) {
        const QString id = item->data(0, Qt::UserRole).toString();
        ids << id;
        if (auto p = logic::find_record_by_id(all, id)) {
            chosen.push_back(*p);
        } else {
            // A profile that vanished since the tree was filled still gets an entry, holding just
            // its id, so the question covers as many profiles as were selected.
            chosen.push_back(Record{{"id", to_std(id)}});
        }
    }
    if (QMessageBox::question(this, "Delete profiles", logic::delete_profiles_message(chosen)) != QMessageBox::Yes) {
        return;
    }
    // The ids gathered before the question decide what goes, not the tree items, which a refill
    // may have replaced in the meantime.
    const bool ok = update_cfg(m_writer, [&](Record& cfg) { logic::delete_profiles(cfg, ids); });
    _reload();
    if (!ok) mapper::report_save_failure(this, m_writer);
}

// An empty or unknown id is ignored without a message, so a click on a row whose profile has been
// deleted elsewhere does nothing.
void CategoryMapperWindow::open_profile_by_id(const QString& pid) {
    if (pid.isEmpty()) return;
    if (auto p = _profile_by_id(pid)) _edit_profile_dialog(*p);
}

// ---- editors ------------------------------------------------------------------

QWidget* CategoryMapperWindow::_edit_profile_dialog(const Record& profile) {
    // Opened with show() and not exec(), so this returns while the editor is still open and the
    // seller can go on working in this window. The same goes for the listing profile editor below.
    auto* dlg = new ProfileEditorDialog(this, profile);
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
    return dlg;
}

QWidget* CategoryMapperWindow::_open_listing_settings_profile_dialog(const Record& settings_profile,
                                                                     std::function<void(const Record&)> on_saved) {
    auto* dlg = new ListingSettingsProfileEditor(this, settings_profile, std::move(on_saved));
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
    return dlg;
}

std::optional<QString> CategoryMapperWindow::_open_template_editor_dialog(QWidget* parent, const QString& initial_html) {
    return open_profile_template_editor(parent ? parent : this, initial_html);
}

// Saves through the window's own writer, which follows the settings that _reload last loaded.
bool CategoryMapperWindow::_update_profile_in_cfg(const QString& id, const Record& keys, const Record& whole) {
    return _update_profile_in_cfg(m_writer, id, keys, whole);
}

// Takes the writer from the caller, so a save can go where that writer points even after _reload
// has moved m_writer on to other settings. A blank id is refused before anything is written.
bool CategoryMapperWindow::_update_profile_in_cfg(settings::AccountWriter& writer, const QString& id, const Record& keys,
                                                  const Record& whole) {
    if (id.trimmed().isEmpty()) return false;
    const bool ok = update_cfg(writer, [&](Record& cfg) { logic::update_profile_in_cfg(cfg, id, keys, whole); });
    _cfg = _load_cfg();
    return ok;
}

// Opens the item specifics window on the folder, category and site worked out from a mapping. The
// window's own _site is passed along with the given site for that.
void CategoryMapperWindow::_open_aspects(const Record& m, QWidget* parent_win, const QString& site) {
    const auto target = logic::aspects_target(m, site, _site);
    ItemSpecificsPreselect pre;
    pre.preselect_folder = target.folder;
    // The category is set when there is one; otherwise the field keeps its default, so the other
    // window can tell no category from a chosen one.
    if (!target.category_id.isEmpty()) pre.preselect_category_id = target.category_id;
    pre.active_site = target.site;
    open_item_specifics_window(parent_win ? parent_win : this, pre);
}

// ---- entry point --------------------------------------------------------------

QWidget* open_category_mapping_window(QWidget* parent) {
    // The window deletes itself when closed, so a caller that keeps the returned pointer should
    // guard it, for instance with a QPointer, and must not delete it after that.
    auto* w = new CategoryMapperWindow(parent);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

}  // namespace qv::gui
