/*
 * Shows the folder bindings as a tree and lets the seller bind, edit, delete and add folders. Each
 * tree row carries its kind and path as item data, and selected_paths() turns the selection back
 * into the paths the actions work on. Changes go through mapper::update_cfg with the owner
 * window's account writer; afterwards the tree is filled again from the settings, and a failed
 * save is reported over that state. Adding runs in two steps: the setup dialog stores the root
 * directory, then _scan_and_add compares its folders with the settings. Dialogs keep the event
 * loop running, so the owner is tested again after several steps.
 */
#include "gui/profiles/folders_pane.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <map>

#include "gui/profiles/category_mapping.h"
#include "gui/base/dialog_compact.h"
#include "gui/base/field_label.h"
#include "gui/base/screen_fit.h"
#include "gui/profiles/profiles_look.h"
#include "gui/start/start_window.h"
#include "profiles/folder_bindings.h"
#include "profiles/profiles.h"
#include "specifics/aspects_cache.h"

namespace qv::gui {

using logic::FolderLook;
using logic::FolderRowKind;
using mapper::set_look;

namespace {

// Both roles are stored on column 0. Every row has a kind, but only folder rows have a path, so
// the kind is tested before the path is read.
constexpr int KIND_ROLE = Qt::UserRole;      // FolderRowKind
constexpr int PATH_ROLE = Qt::UserRole + 1;  // relative path of a folder row

const char* const SETUP_HINT =
    "Example root directory (Windows):\n"
    "            C:/Ebay Listings/\n"
    "            Clubs/\n"
    "                Ajax/\n"
    "                PSV/\n"
    "                Feyenoord/\n"
    "            National/\n"
    "                Netherlands/\n"
    "                Germany/\n"
    "\n"
    "            Pick the root directory (e.g. C:/Ebay Listings).\n"
    "            Every subfolder can be bound to a profile (eBay category + settings).";

// The colours and font set first are the plain look; Child and Separator rows keep them, and the
// other cases change only what differs. Both columns are painted, so a heading's band runs on
// under the profile column.
void paint_row(QTreeWidgetItem* item, FolderLook look) {
    QColor fg(mapper::TEXT), bg(mapper::PANE_BG);
    QFont font = item->font(0);
    switch (look) {
        case FolderLook::Section:
            fg = QColor(mapper::TEXT_FG);
            bg = QColor(mapper::SECTION_ORANGE);
            font = QFont("Segoe UI Semibold", 13);
            font.setWeight(QFont::DemiBold);
            break;
        case FolderLook::Separator:
            break;
        case FolderLook::Parent:
            fg = QColor(mapper::ACCENT);
            bg = QColor(mapper::SECTION_BG);
            break;
        case FolderLook::Bound:
            fg = QColor(mapper::BOUND_GREEN);
            break;
        case FolderLook::Child:
            break;
    }
    for (int c = 0; c < 2; ++c) {
        item->setForeground(c, fg);
        item->setBackground(c, bg);
        item->setFont(c, font);
    }
}

}  // namespace

// `owner` is the profiles window, used for the settings writer, its cached state and as the parent
// of dialogs; `parent` is only the widget this pane sits in.
FoldersPane::FoldersPane(CategoryMapperWindow* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {
    setObjectName("qvFolders");
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout();
    auto* h = new QLabel("Folders", this);
    set_look(h, "H2.TLabel");
    bar->addWidget(h);
    bar->addSpacing(12);
    auto* add = new QPushButton("Add folders...", this);
    set_look(add, "Accent.TButton");
    auto* del = new QPushButton("Delete", this);
    auto* edit = new QPushButton("Edit bound profile", this);
    for (auto* b : {add, del, edit}) {
        b->setAutoDefault(false);
        bar->addWidget(b);
    }
    auto* hint = new QLabel("Double-click a folder to bind it to a profile", this);
    set_look(hint, "MutedPane.TLabel");
    bar->addWidget(hint);
    bar->addStretch(1);
    lay->addLayout(bar);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName("qvFoldersTree");
    set_look(m_tree, "Spec.Treeview");
    m_tree->setHeaderHidden(true);
    // Column 0 holds the folder text, column 1 the label that comes with the row. The header is
    // hidden, so nothing on screen names them.
    m_tree->setColumnCount(2);
    m_tree->setColumnWidth(0, 420);
    m_tree->header()->setMinimumSectionSize(200);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    lay->addWidget(m_tree, 1);

    connect(add, &QPushButton::clicked, this, [this] { _add_categories_flow(); });
    connect(del, &QPushButton::clicked, this, [this] { _delete_selected(); });
    connect(edit, &QPushButton::clicked, this, [this] { _edit_bound_profile_for_selection(); });
    // Binds only the row that was double-clicked, even when more are selected; binding a whole
    // selection goes through the context menu. Headings and separators are ignored.
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (!item || item->data(0, KIND_ROLE).toInt() != int(FolderRowKind::Folder)) return;
        const QString path = item->data(0, PATH_ROLE).toString();
        if (!path.isEmpty()) _bind_folder_to_profile({path});
    });
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pos) { on_context_menu(pos); });
    mapper::on_keys(m_tree, {Qt::Key_Delete}, [this] { _delete_selected(); });
}

// Clearing the tree deletes its items, so the selection is remembered as paths and put back on the
// new rows. A folder that is gone from the settings simply drops out of it.
void FoldersPane::_reload_folders_tree() {
    if (!m_tree) return;
    const QStringList kept = selected_paths();
    m_tree->clear();
    std::map<QString, QTreeWidgetItem*> items;  // path -> row, per group
    for (const auto& row : logic::folder_tree_rows(mapper::_load_cfg())) {
        if (row.kind != FolderRowKind::Folder) {
            // A heading or separator starts a new group. Forgetting the earlier rows keeps a
            // folder from being hung under a row with the same path in another group.
            items.clear();
            auto* item = new QTreeWidgetItem(m_tree, {row.text, QString()});
            item->setData(0, KIND_ROLE, int(row.kind));
            // Headings are enabled but not selectable and separators are neither, so no selection
            // can start on them.
            item->setFlags(row.kind == FolderRowKind::Separator ? Qt::NoItemFlags : Qt::ItemIsEnabled);
            paint_row(item, row.look);
            continue;
        }
        // Relies on a parent's row coming before its children: a row with parent path "Clubs"
        // hangs under the item stored for "Clubs". If there is none in this group, the lookup
        // gives null and the row is placed at the top level.
        QTreeWidgetItem* parent = row.parent_path.isEmpty() ? nullptr : items[row.parent_path];
        auto* item = parent ? new QTreeWidgetItem(parent, {row.text, row.label})
                            : new QTreeWidgetItem(m_tree, {row.text, row.label});
        item->setData(0, KIND_ROLE, int(row.kind));
        item->setData(0, PATH_ROLE, row.path);
        paint_row(item, row.look);
        item->setExpanded(true);
        if (kept.contains(row.path)) item->setSelected(true);
        items[row.path] = item;
    }
    m_tree->expandAll();
    m_tree->resizeColumnToContents(1);
}

QStringList FoldersPane::selected_paths() const {
    // In the tree's order, so "the first selected folder" is the top one,
    // whatever order the rows were picked in.
    QStringList out;
    for (QTreeWidgetItemIterator it(m_tree, QTreeWidgetItemIterator::Selected); *it; ++it) {
        QTreeWidgetItem* item = *it;
        if (item->data(0, KIND_ROLE).toInt() != int(FolderRowKind::Folder)) continue;
        const QString path = item->data(0, PATH_ROLE).toString();
        if (!path.isEmpty()) out << path;
    }
    return out;
}

void FoldersPane::on_context_menu(const QPoint& pos) {
    QTreeWidgetItem* under = m_tree->itemAt(pos);
    // A right-click on an unselected row makes it the whole selection; on a selected row it leaves
    // a multiple selection intact, so the menu acts on all of it. Over a heading the old selection
    // is cleared and, with no folder left, no menu opens.
    if (under && !under->isSelected()) {
        m_tree->clearSelection();
        under->setSelected(true);
    }
    const QStringList paths = selected_paths();
    if (paths.isEmpty()) return;
    QMenu menu(m_tree);
    // Binding uses the paths read when the menu was built, while the other two actions read the
    // selection again when they are chosen.
    menu.addAction("Bind to profile...", this, [this, paths] { _bind_folder_to_profile(paths); });
    menu.addAction("Edit bound profile", this, [this] { _edit_bound_profile_for_selection(); });
    menu.addSeparator();
    menu.addAction("Delete", this, [this] { _delete_selected(); });
    menu.exec(m_tree->viewport()->mapToGlobal(pos));
}

// Binds all given folders to one profile chosen in a dialog that blocks until answered. The
// settings read here serve only to fill the dialog; the change is made on the record update_cfg
// passes in, so this older copy is never written back.
void FoldersPane::_bind_folder_to_profile(const QStringList& paths) {
    if (paths.isEmpty()) return;
    const Record cfg = mapper::_load_cfg();
    if (logic::read_profile_records(cfg).empty()) {
        QMessageBox::information(m_owner, "No profiles",
                                 "No profiles found. Create a profile first using the '+ New profile' button.");
        return;
    }
    const auto choice = logic::bind_choice(cfg, paths);

    QDialog dlg(m_owner);
    dlg.setObjectName("qvBindDialog");
    dlg.setWindowTitle("Bind folder to profile");
    dlg.setFixedSize(520, 220);
    mapper::_apply_styles(&dlg);
    apply_app_icon(&dlg);
    auto* lay = new QVBoxLayout(&dlg);
    lay->setContentsMargins(16, 16, 16, 16);
    auto* question = new QLabel(logic::bind_dialog_text(paths), &dlg);
    lay->addWidget(question);
    auto* box = new QComboBox(&dlg);
    label_field(question, box);
    box->setObjectName("qvBindChoice");
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance('0') * 44 + 24);
    // Labels and ids are parallel lists. The id travels as the row's data, so the choice is read
    // back without going through the label.
    for (int i = 0; i < choice.labels.size(); ++i) box->addItem(choice.labels[i], choice.ids[i]);
    box->setCurrentIndex(choice.current);
    lay->addWidget(box, 0, Qt::AlignLeft);
    lay->addStretch(1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* bind = new QPushButton("Bind", &dlg);
    set_look(bind, "Accent.TButton");
    bind->setDefault(true);
    auto* cancel = new QPushButton("Cancel", &dlg);
    cancel->setAutoDefault(false);
    row->addWidget(bind);
    row->addWidget(cancel);
    lay->addLayout(row);
    QObject::connect(bind, &QPushButton::clicked, &dlg, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    if (dlg.exec() != QDialog::Accepted) return;

    // Two profiles may share a name: the chosen row's id decides.
    const QString pid = box->currentData().toString().trimmed();
    // A combo box without a current row reports index -1; that or a blank id ends the call with
    // nothing written.
    if (box->currentIndex() < 0 || pid.isEmpty()) return;
    const bool ok =
        mapper::update_cfg(m_owner->writer(), [&](Record& c) { logic::bind_folders_to_profile(c, paths, pid); });
    if (!m_owner) return;
    // The tree shows what the file holds; then the seller hears what was not saved.
    const Record fresh = mapper::_load_cfg();
    // Only this pane is refilled here, not the whole window, so the owner's cached settings and
    // mappings have to be brought up to date by hand. Without the key, the mappings become an
    // empty array.
    m_owner->_cfg = fresh;
    m_owner->_mappings = fresh.contains("folder_category_mappings") ? fresh["folder_category_mappings"] : Record::array();
    _reload_folders_tree();
    if (!ok) mapper::report_save_failure(m_owner, m_owner->writer());
}

// Works on the topmost selected folder only and follows folder, mapping, profile id and profile
// record in turn. A folder with no mapping and a mapping with no profile id get the same message;
// with nothing selected, nothing happens.
void FoldersPane::_edit_bound_profile_for_selection() {
    const QStringList paths = selected_paths();
    if (paths.isEmpty()) return;
    const Record cfg = mapper::_load_cfg();
    auto mapping = logic::mapping_for_folder(cfg, paths.front());
    auto pid = mapping ? logic::bound_profile_id(*mapping) : std::nullopt;
    if (!pid) {
        QMessageBox::information(m_owner, "No profile bound",
                                 "This folder has no profile bound to it.\nDouble-click to bind it to a profile first.");
        return;
    }
    // A mapping can still hold the id of a profile that is no longer in the settings, so having an
    // id does not mean there is a record to edit.
    auto profile = logic::find_record_by_id(logic::read_profile_records(cfg), *pid);
    if (!profile) {
        QMessageBox::information(m_owner, "Profile not found", QString("Profile '%1' no longer exists.").arg(*pid));
        return;
    }
    if (m_owner) m_owner->_edit_profile_dialog(*profile);
}

// Removes the mappings of all selected folders in one settings change, then drops cached data of
// categories that this leaves unused.
void FoldersPane::_delete_selected() {
    const QStringList paths = selected_paths();
    if (paths.isEmpty()) return;
    QString site = m_owner ? m_owner->_site.trimmed() : QString();
    // The same site code is used for the cache inside the settings and for the aspects cache
    // below, so both drop entries for one site; "NL" stands in when the window has none.
    if (site.isEmpty()) site = "NL";
    QStringList unused;
    const bool ok = mapper::update_cfg(m_owner->writer(), [&](Record& cfg) {
        const QStringList ids = logic::delete_folder_mappings(cfg, paths);
        // When the removed mappings yield no category ids, both cache steps are skipped and
        // `unused` stays empty.
        if (ids.isEmpty()) return;
        // Asked after the mappings have left the record: before that, the folders being deleted
        // would still count as users of their categories. A category that another folder shares
        // must keep its cached data.
        unused = logic::unused_category_ids(cfg, ids);
        logic::purge_taxonomy_cache_if_unused(cfg, site, ids);
    });
    // Only once the mappings are gone from the file: the categories' aspects go with them.
    if (ok)
        for (const QString& id : unused) specifics::taxonomy_cache().forget(site, id);
    if (!m_owner) return;
    m_owner->_reload();
    if (!ok) mapper::report_save_failure(m_owner, m_owner->writer());
}

// Opens the setup dialog and returns while it is still up, so the dialog lives on the heap,
// deletes itself on closing, and its handlers capture pointers by value instead of referring to
// locals. The start window is minimised and the profiles window hidden meanwhile.
void FoldersPane::_add_categories_flow() {
    if (QWidget* main = start_window()) main->showMinimized();
    QPointer<QWidget> owner_window(m_owner);
    if (m_owner) m_owner->hide();
    const Record cfg = mapper::_load_cfg();
    // The entry starts with the head folder from the settings just read; the owner's remembered
    // one is used only when that is empty.
    QString head = first_text(cfg, {"category_head_folder"});
    if (head.isEmpty() && m_owner) head = m_owner->_head;

    auto* dlg = new QDialog(m_owner);
    dlg->setObjectName("qvAddFoldersSetup");
    dlg->setAttribute(Qt::WA_DeleteOnClose, true);
    dlg->setWindowTitle("Add folders - Setup");
    clamp_to_screen(dlg, {980, 720}, {860, 520});
    mapper::_apply_styles(dlg);
    apply_app_icon(dlg);
    auto* lay = new QVBoxLayout(dlg);
    lay->setContentsMargins(14, 12, 14, 12);
    auto* header = new QHBoxLayout();
    if (QLabel* logo = mapper::_place_logo(dlg, 120, 120)) header->addWidget(logo);
    auto* h = new QLabel("Add folders - Setup", dlg);
    set_look(h, "H1.TLabel");
    header->addWidget(h);
    header->addStretch(1);
    lay->addLayout(header);

    auto* hint = new QLabel(SETUP_HINT, dlg);
    hint->setObjectName("qvSetupHint");
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    hint->setStyleSheet(QString("QLabel#qvSetupHint { background: %1; color: #0b2a30; border: 1px solid #0b2a30;"
                                " font-family: Consolas, monospace; font-size: 10pt; padding: 8px; }")
                            .arg(mapper::ACCENT_BG));
    lay->addWidget(hint);

    auto* row = new QHBoxLayout();
    auto* root_label = new QLabel("Root directory:", dlg);
    row->addWidget(root_label);
    auto* entry = new QLineEdit(head, dlg);
    label_field(root_label, entry);
    entry->setObjectName("qvRootEntry");
    entry->setMinimumWidth(entry->fontMetrics().horizontalAdvance('0') * 80);
    _bind_entry_context_menu(entry);
    row->addWidget(entry, 1);
    auto* browse = new QPushButton("Browse...", dlg);
    browse->setAutoDefault(false);
    row->addWidget(browse);
    lay->addLayout(row);
    lay->addStretch(1);
    auto* go_row = new QHBoxLayout();
    go_row->addStretch(1);
    auto* go = new QPushButton("Go!", dlg);
    go->setObjectName("qvSetupGo");
    set_look(go, "Accent.TButton");
    go->setAutoDefault(false);
    go_row->addWidget(go);
    lay->addLayout(go_row);

    QObject::connect(browse, &QPushButton::clicked, dlg, [dlg, entry] {
        // Browsing starts from the typed path, or from the working directory when the entry is
        // blank. Cancelling gives an empty string, which leaves the entry as it was.
        const QString start = entry->text().trimmed().isEmpty() ? QDir::currentPath() : entry->text().trimmed();
        const QString chosen = QFileDialog::getExistingDirectory(dlg, "Choose root directory", start);
        if (!chosen.isEmpty()) entry->setText(chosen);
    });
    // The profiles window comes back whenever the setup dialog goes.
    QObject::connect(dlg, &QObject::destroyed, this, [owner_window] {
        if (!owner_window) return;
        owner_window->show();
        owner_window->raise();
        owner_window->activateWindow();
    });
    // The handler below outlives this call and the pane may go before the dialog does, so it holds
    // a guarded pointer instead of `this`.
    QPointer<FoldersPane> self(this);
    QObject::connect(go, &QPushButton::clicked, dlg, [dlg, entry, self] {
        const QString root = entry->text().trimmed();
        // A blank or missing directory leaves the dialog open with its text, so the seller can
        // correct it; nothing has been stored yet.
        if (root.isEmpty() || !QFileInfo(root).isDir()) {
            QMessageBox::warning(dlg, "Root", "Please choose a valid directory.");
            return;
        }
        if (!self || !self->m_owner) return;
        settings::AccountWriter& writer = self->m_owner->writer();
        // The root is stored before any folder is looked for, so a refused save stops the flow
        // before the scan and no folders are recorded below a root the settings do not hold.
        const bool stored = mapper::update_cfg(writer, [&](Record& cfg) { cfg["category_head_folder"] = to_std(root); });
        // Closing schedules the dialog's deletion. `root` is already a copy, so nothing after this
        // line needs the entry.
        dlg->close();
        if (!self) return;
        // The dialog goes only when the event loop comes back: the profiles
        // window returns now, so the scan's messages stand over it.
        if (QWidget* owner = self->m_owner) {
            owner->show();
            owner->raise();
            owner->activateWindow();
        }
        if (!stored) {
            // The folders found below a head folder that was not kept would
            // meet the same obstacle: the seller fixes it and presses Go! again.
            if (self->m_owner) mapper::report_save_failure(self->m_owner, self->m_owner->writer());
            return;
        }
        if (!self || !self->m_owner) return;
        self->_scan_and_add(root);
    });
    dlg->setWindowModality(Qt::ApplicationModal);
    dlg->show();
}

// Runs after the root has been stored. The disk is walked before update_cfg is called, so the
// settings change itself only compares and adds.
void FoldersPane::_scan_and_add(const QString& head) {
    const QStringList found = logic::scan_category_folders(head);
    int added = 0;
    bool compared = false;  // the store read the settings and held them against what was found
    const bool ok = mapper::update_cfg(m_owner->writer(), [&](Record& cfg) {
        compared = true;
        added = logic::add_found_folders(cfg, head, found);
    });
    // The panes are refilled first, so the new folders are already in the tree behind whichever
    // message follows.
    if (m_owner) m_owner->_reload();
    if (!m_owner) return;
    // Zero alone is not enough, because `added` also stays 0 when the change never ran. Five
    // folders found and all known gives compared true and 0, hence "Nothing new". Refused before
    // reading leaves compared false and goes to the failure report. Three new ones with a failed
    // write have added at 3 and ok false, which also reports the failure; with a good write the
    // message says 3.
    if (compared && added == 0) {
        QMessageBox::information(m_owner, "Nothing new", "No new folders found to add.");
    } else if (!ok) {
        // Refused before the settings were read, or the new folders not written.
        mapper::report_save_failure(m_owner, m_owner->writer());
    } else {
        QMessageBox::information(m_owner, "Folders added",
                                 QString("%1 folder(s) added.\nDouble-click a folder to bind it to a profile.").arg(added));
    }
}

}  // namespace qv::gui
