/*
 * Shows the photos picked from the computer as a table with one row per item, and lets the user
 * combine rows, split them again or send them to the bucket. The photo list and its grouping live
 * in st._local; after a change to it, _rebuild_local_groups throws the table away and builds new
 * rows from the groups. Each rebuild gives new row ids, so code that must find a row again
 * afterwards goes by its key or its photos. The ids tie together the tree items in m_items, the
 * records in st._local_row and the thumbnails that arrive later from the loader.
 */
#include "gui/manager/local_tab.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>

#include "gui/base/dialog_compact.h"
#include "gui/base/event_hook.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/drag_ghost.h"
#include "gui/manager/manage_listings_window.h"
#include "manager/captions.h"
#include "gui/manager/settings_follower.h"
#include "manager/layout_rules.h"
#include "gui/manager/manager_look.h"
#include "gui/manager/observable_widgets.h"
#include "manager/draft_items.h"
#include "manager/local_groups.h"
#include "manager/thumb_loader.h"
#include "settings/config.h"
#include "settings/shared_settings.h"
#include "titlecodes/code_rules.h"
#include "titlecodes/local_names.h"

namespace qv::gui {

namespace {

// Holds arrows and euro signs, so it is turned into a QString with fromUtf8 where the tooltip is
// attached.
const char* const kTitleCodingTip =
    "Zorgt dat prijzen, aantallen en/of item specifics geladen worden uit coderingen in de bestandsnaam.\n"
    "\n"
    "Voorbeelden (wanneer aan):\n"
    "  Dolphin 195.jpg        →  title 'Dolphin', prijs €1,95\n"
    "  Dolphin 395x2.jpg      →  title 'Dolphin', prijs €3,95, qty 2\n"
    "  [VE3] Ring n395.jpg    →  bracket-code 'VE3', prijs €3,95\n"
    "\n"
    "Standaard uit. Wijziging werkt voor toekomstige loads;\n"
    "al-geladen items behouden hun prijs/qty van het moment van laden.";
const char* const kTitleCodingHint = "Wijziging actief na opnieuw 'Add files' of 'Add folder'.";
// Pixels asked of the loader. The table's icon size is set apart from this, by thumb_icon_size; an
// icon is shrunk to fit a smaller cell but not enlarged for a bigger one.
constexpr int kThumbSide = 60;
constexpr int kThumbPriority = 0;  // below the preview's pictures

// The order must match the header labels and the column count of 5 in _build_tab_local, and
// ColThumb and ColImages must stay first and last, because paint_look loops from one to the other.
enum Column { ColThumb = 0, ColTitle, ColQty, ColPrice, ColImages };
// Stored on the thumbnail column beside the row id in Qt::UserRole: the tag of the row's normal
// look, so that a drop highlight can be undone.
constexpr int kLookRole = Qt::UserRole + 1;

// The looks of the rows: background, text colour, semibold font.
struct Look {
    const char* background;
    const char* text;
    bool semibold;
};
// A tag without a branch here gets the last look; "row_even" relies on that.
Look look_of(const QString& tag) {
    if (tag == u"local_grouped") return {"#D6E4F5", "#104B5B", true};
    if (tag == u"local_drop_target") return {"#2C8CA7", "#FFFFFF", false};
    if (tag == u"row_odd") return {"#DDE0E4", "#22323B", false};
    return {"#E8E9EB", "#22323B", false};
}

// Sets background, text colour and font together on each column, so a new look leaves nothing of
// the previous one behind. The base font comes from the tree, so an item must already be in the
// tree when it is painted; otherwise it gets the default font.
void paint_look(QTreeWidgetItem* item, const QString& tag) {
    const Look look = look_of(tag);
    const QBrush bg{QColor(look.background)};
    const QBrush fg{QColor(look.text)};
    QFont font = item->treeWidget() ? item->treeWidget()->font() : QFont();
    if (look.semibold) {
        font.setFamily("Segoe UI Semibold");
        font.setPointSize(10);
        font.setWeight(QFont::DemiBold);
    }
    for (int c = ColThumb; c <= ColImages; ++c) {
        item->setBackground(c, bg);
        item->setForeground(c, fg);
        item->setFont(c, font);
    }
}

QString own_look(const QTreeWidgetItem* item) { return item->data(ColThumb, kLookRole).toString(); }

// Anything but an array gives an empty list, so callers can pass a missing "images" value as it
// comes.
QStringList record_texts(const Record& list) {
    QStringList out;
    if (!list.is_array()) return out;
    for (const Record& v : list) out << to_text(v);
    return out;
}

// Null gives an empty id, so the result of itemAt or topLevelItem can be passed in unchecked.
QString iid_of(const QTreeWidgetItem* item) { return item ? item->data(ColThumb, Qt::UserRole).toString() : QString(); }

}  // namespace

LocalTab::LocalTab(ManageListingsWindow& window) : ManagerPart(window) {
    // Made before the table exists, because _clear_local calls cancel_pending without looking
    // whether the table was built. Finished thumbnails come back in batches to apply_thumbs.
    m_thumbs = std::make_unique<manager::ThumbLoader>(
        &w, [this](const std::vector<manager::ThumbDone>& done) { apply_thumbs(done); }, kThumbPriority);
}

// Defined here, where ThumbLoader is a complete type, as the unique_ptr needs that to delete it.
LocalTab::~LocalTab() = default;

// ---- building ---------------------------------------------------------------------------------

void LocalTab::_build_tab_local(QWidget* frame) {
    auto* lay = new QVBoxLayout(frame);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(4);  // every line here costs a photo row on a laptop screen

    // Button lines: the add buttons on the left, the bucket buttons on the
    // right; the title-coding switch and its hint under them.
    auto* top = new QGridLayout();
    top->setHorizontalSpacing(0);
    top->setVerticalSpacing(2);
    auto* left = new QHBoxLayout();
    left->setSpacing(8);
    auto* add_files = new QPushButton("Add files...", frame);
    set_style(add_files, "Start.TButton");
    // The window is the context object of this connection and the ones below, so they end with the
    // window.
    QObject::connect(add_files, &QPushButton::clicked, &w, [this] { _add_files(); });
    auto* add_folder = new QPushButton("Add folder...", frame);
    set_style(add_folder, "Ghost.TButton");
    QObject::connect(add_folder, &QPushButton::clicked, &w, [this] { _add_folder(); });
    auto* clear = new QPushButton("Clear", frame);
    set_style(clear, "Ghost.TButton");
    QObject::connect(clear, &QPushButton::clicked, &w, [this] { _clear_local(); });
    left->addWidget(add_files);
    left->addWidget(add_folder);
    left->addWidget(clear);
    top->addLayout(left, 0, 0);
    top->setColumnStretch(1, 1);
    auto* right = new QHBoxLayout();
    right->setSpacing(8);
    right->addSpacing(10);
    // The caption depends on the mode; the row menu takes its text from the same function, so the
    // two read alike.
    btn_add = new QPushButton(manager::add_to_bucket_caption(st._mode), frame);
    set_style(btn_add, "Start.TButton");
    // The button, a double click, the row menu and "Add all" lead to this one call on the bucket.
    QObject::connect(btn_add, &QPushButton::clicked, &w, [this] { w.bucket()._on_add_local_clicked(); });
    auto* add_all = new QPushButton("Add all", frame);
    set_style(add_all, "Ghost.TButton");
    QObject::connect(add_all, &QPushButton::clicked, &w, [this] { _add_all_local(); });
    right->addWidget(btn_add);
    right->addWidget(add_all);
    top->addLayout(right, 0, 2);

    chk_title_coding = new QCheckBox("Title coding (filename codes)", frame);
    chk_title_coding->setObjectName("qvTitleCoding");
    // Ties the box to the variable that _on_toggle_title_coding reads.
    bind_check(chk_title_coding, st._title_coding_enabled_var);
    _attach_tooltip(chk_title_coding, QString::fromUtf8(kTitleCodingTip));
    top->addWidget(chk_title_coding, 1, 0);
    // Stays empty until the switch is changed; the timer below empties it again.
    _title_coding_hint_lbl = new QLabel(frame);
    _title_coding_hint_lbl->setObjectName("qvTitleCodingHint");
    set_style(_title_coding_hint_lbl, "Muted.TLabel");
    _title_coding_hint_lbl->setContentsMargins(12, 0, 0, 0);
    top->addWidget(_title_coding_hint_lbl, 1, 2);
    lay->addLayout(top);
    m_hint_timer = new QTimer(frame);
    m_hint_timer->setSingleShot(true);
    // Six seconds. Starting the timer again while it runs begins the six seconds anew, so a second
    // toggle keeps the hint up for its full time.
    m_hint_timer->setInterval(6000);
    QObject::connect(m_hint_timer, &QTimer::timeout, frame, [this] {
        if (_title_coding_hint_lbl) _title_coding_hint_lbl->clear();
    });

    auto* third = new QHBoxLayout();
    third->setSpacing(8);
    auto* combine = new QPushButton("Combine photos", frame);
    set_style(combine, "Ghost.TButton");
    QObject::connect(combine, &QPushButton::clicked, &w, [this] { _combine_selected_photos(); });
    auto* undo = new QPushButton("Undo grouping", frame);
    set_style(undo, "Ghost.TButton");
    QObject::connect(undo, &QPushButton::clicked, &w, [this] { _undo_selected_grouping(); });
    auto* one_row = new QLabel("One row = one item. Select rows to combine.", frame);
    set_style(one_row, "Muted.TLabel");
    third->addWidget(combine);
    third->addWidget(undo);
    third->addWidget(one_row);
    third->addStretch(1);
    lay->addLayout(third);

    if (st._mode == u"listings") {
        auto* start = new QLabel("Getting started: click Add folder... to load photos from your computer.", frame);
        set_style(start, "Muted.TLabel");
        lay->addWidget(start);
    }

    tree_local = make_list_tree(frame, "qvTreeLocal", "Photos from folder", "LocalThumbs.Treeview");
    tree_local->setHeaderHidden(false);
    tree_local->setAlternatingRowColors(false);  // the rows carry their own looks
    tree_local->setColumnCount(5);
    tree_local->setHeaderLabels({"", "Title", "Qty", "Price", "Photos"});
    // Combining needs two or more selected rows. In this mode a plain press on a row of a larger
    // selection narrows it to that row, which the drag code has to make up for.
    tree_local->setSelectionMode(QAbstractItemView::ExtendedSelection);
    const int thumb = manager::thumb_icon_size(w.compact_layout());
    tree_local->setIconSize(QSize(thumb, thumb));
    // Qt then measures one row and uses its height for the others, which keeps long lists quick
    // but requires rows of equal height.
    tree_local->setUniformRowHeights(true);
    tree_local->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);  // rows are 68 pixels high
    tree_local->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree_local->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Makes Qt send customContextMenuRequested, with the position in viewport coordinates, instead
    // of opening a menu itself.
    tree_local->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* head = tree_local->header();
    head->setStretchLastSection(false);
    head->setMinimumSectionSize(60);
    // The smaller thumbnails of a short screen leave their width to the titles.
    head->resizeSection(ColThumb, w.compact_layout() ? thumb + 12 : 72);
    // Only a starting width: _fit_local_columns sets it again when the frame is resized.
    head->resizeSection(ColTitle, 560);
    head->resizeSection(ColQty, 70);
    head->resizeSection(ColPrice, 90);
    head->resizeSection(ColImages, 90);
    // The user cannot drag this column, so in the compact layout _fit_local_columns can take its
    // width as the one set here.
    head->setSectionResizeMode(ColThumb, QHeaderView::Fixed);
    tree_local->headerItem()->setTextAlignment(ColQty, Qt::AlignCenter);
    tree_local->headerItem()->setTextAlignment(ColPrice, Qt::AlignRight | Qt::AlignVCenter);
    tree_local->headerItem()->setTextAlignment(ColImages, Qt::AlignCenter);
    lay->addWidget(tree_local, 1);

    QObject::connect(tree_local, &QTreeWidget::itemDoubleClicked, &w,
                     [this](QTreeWidgetItem*, int) { w.bucket()._on_add_local_clicked(); });
    QObject::connect(tree_local, &QTreeWidget::customContextMenuRequested, &w,
                     [this](const QPoint& pos) { _on_local_right_click(pos); });
    // Returning true keeps the key from the table's own handling; false lets it through.
    on_events(tree_local, [this](QEvent* e) {
        if (e->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_A && (key->modifiers() & Qt::ControlModifier)) return _select_all_tree(tree_local);
        if (key->key() == Qt::Key_Delete) {
            _on_delete_key_local();
            return true;
        }
        return false;
    });
    // Drag and drop runs before, and beside, the table's own selecting.
    on_events(tree_local->viewport(), [this](QEvent* e) {
        // Mouse events of a scrolling view arrive at its viewport, not at the tree itself, hence
        // the second hook.
        switch (e->type()) {
            case QEvent::MouseButtonPress: {
                auto* m = static_cast<QMouseEvent*>(e);
                if (m->button() == Qt::LeftButton) _on_local_drag_start(m);
                return false;
            }
            case QEvent::MouseMove: {
                auto* m = static_cast<QMouseEvent*>(e);
                // True only once a drag is really under way, so the table does not change its
                // selection with the same movement. Before that the move still reaches the table.
                return (m->buttons() & Qt::LeftButton) && _on_local_drag_motion(m);
            }
            case QEvent::MouseButtonRelease: {
                // The table sees the release too, so it ends its own press.
                auto* m = static_cast<QMouseEvent*>(e);
                // The result is not used: the release goes on to the table whether or not a drop
                // took place.
                if (m->button() == Qt::LeftButton) _on_local_drag_release(m);
                return false;
            }
            default:
                return false;
        }
    });
    on_events(frame, [this, frame](QEvent* e) {
        // Follows the frame rather than the tree, and returns false so the layout still handles
        // the resize.
        if (e->type() == QEvent::Resize) _fit_local_columns(frame->width());
        return false;
    });
}

void LocalTab::_fit_local_columns(int width) {
    if (!tree_local) return;
    // The 250 below is the starting width of Qty, Price and Photos together: 70 + 90 + 90.
    const int thumbs = w.compact_layout() ? tree_local->columnWidth(ColThumb) : 70;
    // The title takes what the other columns leave, but at least 260. In the normal layout a frame
    // of 1000 gives 1000 - 250 - 70 = 680; one of 500 would give 180 and so gets 260, and the
    // table scrolls sideways.
    tree_local->header()->resizeSection(ColTitle, std::max(260, width - 250 - thumbs));
}

// ---- adding and removing ----------------------------------------------------------------------------

void LocalTab::_refresh_title_coding_flag() {
    // Hands the saved switch and the filename translations to the parsing code before a load. If
    // reading them throws, the load goes on with what was set up to then.
    try {
        const Record cfg = *settings::shared().cfg;
        logic::_set_parse_title_price_enabled(utils::title_coding_enabled(cfg));
        logic::_set_filename_translations(object_at(cfg, "filename_translations"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[local] reading the title coding switch failed: %s\n", e.what());
    }
}

void LocalTab::_add_files() {
    _refresh_title_coding_flag();
    const QStringList paths = QFileDialog::getOpenFileNames(&w, "Select images", QString(), IMAGE_FILE_FILTER);
    // Empty when the dialog was cancelled; the rows stay as they are.
    if (paths.isEmpty()) return;
    _append_local_files(paths);
}

void LocalTab::_add_folder() {
    _refresh_title_coding_flag();
    const QString folder = QFileDialog::getExistingDirectory(&w, "Select a folder with images");
    if (folder.isEmpty()) return;
    // A folder replaces the rows, while _add_files adds to them. The clearing waits until a folder
    // was chosen, so cancelling the dialog loses nothing.
    _clear_local();
    _load_start_folder_into_local(folder);
}

// Loads the folder kept in the shared state; unlike _add_folder it does not clear the list first.
void LocalTab::_load_start_folder_into_local() { _load_start_folder_into_local(st._start_folder); }

void LocalTab::_load_start_folder_into_local(const QString& folder) {
    QStringList paths;
    // A value here is the error text, not success. The user sees it and the photo list is left
    // untouched.
    if (const auto error = manager::list_picture_folder(folder, paths)) {
        QMessageBox::critical(&w, "Folder", *error);
        return;
    }
    st._local.append(paths, true);
    _rebuild_local_groups();
}

void LocalTab::_clear_local() {
    st._local.clear();
    st._local_row = Record::object();
    st._local_thumb_refs.clear();
    // Must run while m_items still holds live items, since it may repaint the highlighted row
    // through that map.
    _clear_local_drag_state();
    m_thumbs->cancel_pending();
    // Emptied before the tree deletes its items, so the map never points at deleted ones.
    m_items.clear();
    if (tree_local) tree_local->clear();
}

void LocalTab::_add_all_local() {
    if (!tree_local || tree_local->topLevelItemCount() == 0) {
        QMessageBox::information(&w, "Add all", "No rows to add.");
        return;
    }
    // Selects the rows and then takes the same path as the add button; the selection stays
    // afterwards.
    _select_all_tree(tree_local);
    w.bucket()._on_add_local_clicked();
}

// The result is always true, also without a tree, so the key handler can return it directly as
// "handled".
bool LocalTab::_select_all_tree(QTreeWidget* tree) {
    if (tree) tree->selectAll();
    return true;
}

void LocalTab::_append_local_files(const QStringList& paths) {
    // Adds to the photos already loaded. The rebuild then groups the whole list again, so a new
    // photo can join an existing row.
    st._local.append(paths);
    _rebuild_local_groups();
}

void LocalTab::_remove_iids_from_local(const QStringList& iids) {
    // Photos, not rows, are what st._local can remove, so the ids are first turned into the photos
    // behind them. Ids without a record are passed over.
    QStringList photos;
    for (const QString& iid : iids) {
        const Record* row = qv::find(st._local_row, to_std(iid).c_str());
        if (row) photos += record_texts(row->value("images", Record::array()));
    }
    // Without photos there is no rebuild, so the table keeps its selection and scroll position.
    if (photos.isEmpty()) return;
    try {
        st._local.remove(photos);
        _rebuild_local_groups();
    } catch (const std::exception& e) {
        // Caught here because Qt does not support exceptions that travel through its event
        // handling, and the Delete key leads to this code.
        std::fprintf(stderr, "[local] removing photos failed: %s\n", e.what());
    }
}

void LocalTab::_on_delete_key_local() { _remove_iids_from_local(selected_iids()); }

// ---- the rows ---------------------------------------------------------------------------------------------

void LocalTab::_rebuild_local_groups() {
    // The grouping is renewed even when there is no table yet; only the display part below needs
    // one.
    const logic::LocalGroups groups = st._local.rebuild();
    if (!tree_local) return;
    // Comes before the tree is cleared: it paints the highlighted row back, which needs the item
    // to exist. Thumbnails still waiting for the old rows are dropped next.
    _clear_local_drag_state();
    m_thumbs->cancel_pending();
    tree_local->clear();
    m_items.clear();
    st._local_row = Record::object();
    st._local_thumb_refs.clear();

    // Read once, so the rows of one rebuild are made under the same setting.
    const bool coding = utils::title_coding_enabled(*settings::shared().cfg);
    const QSet<QString> roots = st._local.manual_roots();
    QList<QTreeWidgetItem*> items;
    items.reserve(groups.size());
    std::vector<manager::ThumbJob> jobs;
    jobs.reserve(size_t(groups.size()));
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const auto& [key, photos] = groups[i];
        Record row = manager::make_local_row(key, photos, coding);
        // The counter goes up and is written as at least three hexadecimal digits: 26 gives I01A,
        // 4096 gives I1000. It is not reset by a rebuild or a clear, so an old id does not come to
        // mean another row.
        const QString iid = QStringLiteral("I%1").arg(++m_next_iid, 3, 16, QChar(u'0')).toUpper();
        auto* item = new QTreeWidgetItem();
        // iid_of reads the id back from here; it is the link from a tree item to its record and
        // thumbnail.
        item->setData(ColThumb, Qt::UserRole, iid);
        item->setText(ColTitle, to_text(row["clean_title"]));
        item->setText(ColQty, to_text(row["qty"]));
        item->setText(ColPrice, manager::price_cell(row["price"]));
        item->setText(ColImages, manager::photos_cell(photos.size()));
        item->setTextAlignment(ColThumb, Qt::AlignCenter);
        item->setTextAlignment(ColQty, Qt::AlignCenter);
        item->setTextAlignment(ColPrice, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(ColImages, Qt::AlignCenter);
        // A group the user combined keeps its own look whatever its position; the others
        // alternate, starting with even at index 0.
        const QString look = roots.contains(key) ? QStringLiteral("local_grouped")
                                                 : (i % 2 == 0 ? QStringLiteral("row_even") : QStringLiteral("row_odd"));
        item->setData(ColThumb, kLookRole, look);
        items << item;
        m_items.insert(iid, item);
        // The record is moved away, so its cells must be filled before this line.
        st._local_row[to_std(iid)] = std::move(row);
        // Jobs are only collected here and carry the row id as their tag. They are sent after the
        // loop, when m_items can already match an answer to its row.
        jobs.push_back({iid, manager::base_photo(key, photos), int(photos.size()), QSize(kThumbSide, kThumbSide), true});
    }
    tree_local->addTopLevelItems(items);
    // Painting waits until the items are in the tree, because paint_look takes the font from
    // there.
    for (QTreeWidgetItem* item : items) paint_look(item, own_look(item));
    for (manager::ThumbJob& job : jobs) m_thumbs->request(std::move(job));
}

void LocalTab::apply_thumbs(const std::vector<manager::ThumbDone>& done) {
    for (const manager::ThumbDone& d : done) {
        // The id is unknown when the table was rebuilt or cleared after the request; value() then
        // gives null and the picture is skipped.
        QTreeWidgetItem* item = m_items.value(d.tag);
        if (!item || d.image.isNull()) continue;  // the cell stays empty
        const QPixmap pixmap = QPixmap::fromImage(d.image);
        item->setIcon(ColThumb, QIcon(pixmap));
        // Kept under the row id and dropped along with the rows at the next rebuild or clear.
        st._local_thumb_refs.insert(d.tag, pixmap);
    }
}

QStringList LocalTab::all_iids() const {
    QStringList out;
    if (!tree_local) return out;
    for (int i = 0; i < tree_local->topLevelItemCount(); ++i) out << iid_of(tree_local->topLevelItem(i));
    return out;
}

QStringList LocalTab::selected_iids() const {
    QStringList out;
    if (!tree_local) return out;
    // Walks the table from top to bottom instead of asking Qt for the selected items, whose order
    // is not that of the table. Combining depends on this: the first row is the one that supplies
    // the title.
    for (int i = 0; i < tree_local->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_local->topLevelItem(i);
        if (item->isSelected()) out << iid_of(item);
    }
    return out;
}

// Null for an id that is not in the table.
QTreeWidgetItem* LocalTab::row_item(const QString& iid) const { return m_items.value(iid); }

void LocalTab::select_iids(const QStringList& iids) {
    if (!tree_local) return;
    tree_local->clearSelection();
    QTreeWidgetItem* first = nullptr;
    for (const QString& iid : iids) {
        QTreeWidgetItem* item = m_items.value(iid);
        if (!item) continue;  // a row that is gone is skipped
        item->setSelected(true);
        if (!first) first = item;
    }
    // When none of the ids exists any more, the selection stays empty and the focus does not move.
    if (!first) return;
    // NoUpdate moves the keyboard position without touching the selection; the plain call would
    // change the selection that was just made.
    tree_local->setCurrentItem(first, 0, QItemSelectionModel::NoUpdate);
    tree_local->scrollToItem(first);
    tree_local->setFocus();
}

QString LocalTab::_find_local_iid_by_key(const QString& key) const {
    // Both sides are compared trimmed. An empty key finds nothing, so rows without a key cannot
    // match by accident.
    const QString want = key.trimmed();
    if (want.isEmpty()) return {};
    // The tree is tested in the loop condition: without one the loop does not run and the result
    // is empty.
    for (int i = 0; tree_local && i < tree_local->topLevelItemCount(); ++i) {
        const QString iid = iid_of(tree_local->topLevelItem(i));
        const Record* row = qv::find(st._local_row, to_std(iid).c_str());
        if (row && trimmed_text_at(*row, "key") == want) return iid;
    }
    return {};
}

// ---- merges ---------------------------------------------------------------------------------------------

void LocalTab::_combine_selected_photos() {
    // In table order, so the topmost selected row becomes the first group and the target of the
    // merge.
    const QStringList iids = selected_iids();
    if (iids.size() < 2) {
        QMessageBox::information(&w, "Combine photos",
                                 "Select two or more photo rows that show the same item, then click Combine photos.");
        return;
    }
    // The rows chosen at the press, by their photos: a rebuild of the table
    // while the question is up gives every row a new id.
    std::vector<manager::ChosenLocalRow> chosen;
    for (const QString& iid : iids) {
        const Record row = st._local_row.value(to_std(iid), Record::object());
        QString title = text_at(row, "clean_title");
        // A row without a cleaned title is named by its key in the question and the notice.
        if (title.isEmpty()) title = text_at(row, "key");
        chosen.push_back({record_texts(row.value("images", Record::array())), title});
    }
    const QString text = QStringLiteral(
                             "Combine %1 rows into one item?\n\nThe first row supplies the title: %2.\n"
                             "Your original photo files will not change.")
                             .arg(iids.size())
                             .arg(chosen.front().title);
    if (QMessageBox::question(&w, "Combine photos", text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) !=
        QMessageBox::Ok)
        return;
    // Looks up the chosen rows in the groups as they are after the question: "groups" holds those
    // that can still be merged, "gone" those that were not found.
    const manager::ChosenLocalNow now = manager::chosen_rows_now(st._local.groups(), chosen);
    // Merging needs two groups. If one of three rows has gone and two groups are left, those are
    // combined and the notice names the missing one; if one of two has gone, the merge is not
    // tried.
    const bool combined = now.groups.size() >= 2 && merge_groups(now.groups);
    if (now.gone.isEmpty()) return;
    QString told = manager::gone_local_rows_notice(QStringLiteral("Combining"), now.gone);
    if (!combined) told += QStringLiteral(" Nothing was combined.");
    QMessageBox::information(&w, "Combine photos", told);
}

bool LocalTab::_merge_local_rows_bulk(const QStringList& source_iids, const QString& target_iid) {
    const Record target = st._local_row.value(to_std(target_iid), Record::object());
    const QString key = trimmed_text_at(target, "key");
    // Also the case for an id that has no record, since the lookup then gives an empty object.
    if (key.isEmpty()) return false;
    // The target goes in first, because merge_groups treats the first group as the one that
    // receives the others.
    logic::LocalGroups groups{{key, record_texts(target.value("images", Record::array()))}};
    for (const QString& iid : source_iids) {
        // The target may be among the sources; it is already in the list and must not be merged
        // into itself.
        if (iid == target_iid) continue;
        const Record row = st._local_row.value(to_std(iid), Record::object());
        groups.append({trimmed_text_at(row, "key"), record_texts(row.value("images", Record::array()))});
    }
    return merge_groups(groups);
}

bool LocalTab::merge_groups(const logic::LocalGroups& groups) {
    if (groups.isEmpty()) return false;
    // The first group's key and photos are the target, the rest are merged into it. No value means
    // nothing was merged, and the table is left alone.
    const std::optional<QString> root = st._local.merge_bulk(groups.first().first, groups.first().second, groups.mid(1));
    if (!root) return false;
    _rebuild_local_groups();
    // The rebuild replaced the ids, so the combined row is found again by the key that the merge
    // returned.
    select_iids({_find_local_iid_by_key(*root)});
    return true;
}

void LocalTab::_undo_selected_grouping() {
    // Keys are gathered before anything is undone, because each successful undo rebuilds the table
    // and makes the selected ids worthless.
    QStringList keys;
    for (const QString& iid : selected_iids())
        keys << trimmed_text_at(st._local_row.value(to_std(iid), Record::object()), "key");
    bool any = false;
    // The call stands before "|| any" on purpose: the other way round, the first success would
    // keep the remaining keys from being undone.
    for (const QString& key : keys) any = _extract_local_merged_images(key) || any;
    if (!any)
        QMessageBox::information(&w, "Undo grouping",
                                 "Select a row you combined manually. Undo grouping restores its original photo groups.");
}

bool LocalTab::_extract_local_merged_images(const QString& key) {
    // Asked before the extraction changes the grouping. A key that resolves to nothing stands for
    // itself.
    QString root = st._local.resolve(key);
    if (root.isEmpty()) root = key.trimmed();
    const QStringList back = st._local.extract(key);
    if (back.isEmpty()) return false;
    _rebuild_local_groups();
    QStringList rows;
    // Selects the row that stayed together with the ones split off from it. Keys that no longer
    // have a row are left out. When several groups are undone in turn, the selection of the last
    // one remains.
    for (const QString& k : QStringList{root} + back) {
        const QString iid = _find_local_iid_by_key(k);
        if (!iid.isEmpty()) rows << iid;
    }
    select_iids(rows);
    return true;
}

// ---- the row menu ----------------------------------------------------------------------------------------

void LocalTab::_on_local_right_click(const QPoint& viewport_pos) {
    if (!tree_local) return;
    QTreeWidgetItem* item = tree_local->itemAt(viewport_pos);
    if (!item) return;
    // A right click outside the selection moves it to the clicked row; inside, the whole selection
    // stays, so the add action covers those rows.
    if (!item->isSelected()) {
        tree_local->clearSelection();
        item->setSelected(true);
    }
    const QString iid = iid_of(item);
    const Record row = st._local_row.value(to_std(iid), Record::object());
    const QStringList photos = record_texts(row.value("images", Record::array()));
    const QString key = trimmed_text_at(row, "key");
    QMenu menu(&w);
    if (!photos.isEmpty()) {
        // The folder of the first photo stands for the row, even if its photos come from several
        // folders.
        const QString folder = QFileInfo(photos.first()).absolutePath();
        menu.addAction("Open file location", &w, [folder] {
            // Tested when the entry is chosen; if the folder has gone meanwhile, nothing happens.
            if (QFileInfo(folder).isDir()) QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        });
        menu.addSeparator();
    }
    if (st._local.can_extract(key)) {
        // Carries the key, not the row id, so it does not depend on the row keeping its id while
        // the menu is open.
        menu.addAction("Extract images...", &w, [this, key] { _extract_local_merged_images(key); });
        menu.addSeparator();
    }
    menu.addAction(manager::add_to_bucket_caption(st._mode), &w, [this] { w.bucket()._on_add_local_clicked(); });
    // Blocks until the menu closes, so the menu can live on the stack. The position belongs to the
    // viewport and must be mapped from there.
    menu.exec(tree_local->viewport()->mapToGlobal(viewport_pos));
}

// ---- drag and drop ------------------------------------------------------------------------------------------

QString LocalTab::row_iid_at_y(int viewport_y) const {
    // Only the height decides: x is fixed at 1, so the column under the pointer does not matter.
    // Above or below the visible rows, and on blank space, the id is empty.
    if (!tree_local || viewport_y < 0 || viewport_y >= tree_local->viewport()->height()) return {};
    return iid_of(tree_local->itemAt(QPoint(1, viewport_y)));
}

QStringList LocalTab::_local_drag_selection_iids(const QString& pressed_iid) const {
    if (pressed_iid.isEmpty()) return {};
    const QStringList selected = selected_iids();
    // Pressing a row inside a selection of two or more drags the whole selection; pressing any
    // other row drags that one alone. This works because the hook sees the press before the table
    // narrows the selection.
    if (selected.size() >= 2 && selected.contains(pressed_iid)) return selected;
    return {pressed_iid};
}

void LocalTab::_on_local_drag_start(QMouseEvent* event) {
    // Removes what an earlier press may have left. The fields below are also filled for a plain
    // click; only the distance moved later turns it into a drag.
    _clear_local_drag_state();
    st._local_drag_source_iid = row_iid_at_y(event->position().toPoint().y());
    st._local_drag_source_iids = _local_drag_selection_iids(st._local_drag_source_iid);
    st._local_drag_start_xy = event->globalPosition().toPoint();
}

bool LocalTab::_on_local_drag_motion(QMouseEvent* event) {
    // The press was on blank space or there was none, so the table handles the move.
    if (st._local_drag_source_iid.isEmpty() || !st._local_drag_start_xy) return false;
    const QPoint global = event->globalPosition().toPoint();
    if (!st._local_dragging) {
        // Counts the horizontal and vertical distance together: 3 right and 4 down is 7. Below the
        // threshold it is still a click. Once passed, the drag goes on even if the pointer returns
        // to its start.
        if ((global - *st._local_drag_start_xy).manhattanLength() < DRAG_THRESHOLD_PX) return false;
        st._local_dragging = true;
        // The press on a selected row narrowed the selection; the rows being
        // dragged show as selected again.
        if (st._local_drag_source_iids.size() > 1) select_iids(st._local_drag_source_iids);
    }
    const qsizetype n = st._local_drag_source_iids.size();
    const QString over = row_iid_at_y(event->position().toPoint().y());
    // A row is tried before the bucket, and the dragged rows themselves are no target. The release
    // uses the same order, so the text at the pointer tells what a drop will do.
    if (!over.isEmpty() && !st._local_drag_source_iids.contains(over)) {
        _set_local_drop_target(over);
        QString title = logic::_norm_ws(text_at(st._local_row.value(to_std(over), Record::object()), "clean_title"));
        if (title.isEmpty()) title = QStringLiteral("selected row");
        _show_local_drag_ghost(n == 1 ? QStringLiteral("Merge into: %1").arg(title)
                                      : QStringLiteral("Merge %1 rows into: %2").arg(n).arg(title),
                               global);
    } else if (_is_pointer_over_bucket(global)) {
        // Off the rows there is no target, which also gives the last highlighted row its own look
        // back.
        _set_local_drop_target({});
        _show_local_drag_ghost(n == 1 ? QStringLiteral("Drop to add to bucket")
                                      : QStringLiteral("Drop %1 rows to add to bucket").arg(n),
                               global);
    } else {
        _set_local_drop_target({});
        _show_local_drag_ghost(n == 1 ? QStringLiteral("Drag onto row to merge, or into bucket to add")
                                      : QStringLiteral("Drag %1 selected rows onto a row to merge, or into bucket to add")
                                            .arg(n),
                               global);
    }
    return true;
}

bool LocalTab::_on_local_drag_release(QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    QString drop = row_iid_at_y(event->position().toPoint().y());
    // With no row at the release point, the row last highlighted counts. Motion empties that field
    // when the pointer leaves the rows.
    if (drop.isEmpty()) drop = st._local_drag_target_iid;
    const bool over_bucket = _is_pointer_over_bucket(global);
    // Copied out before the drag state is cleared, as the decisions below still need them.
    // Clearing comes first so that highlight and ghost are gone before a merge rebuilds the table.
    const bool dragged = st._local_dragging;
    const QString pressed = st._local_drag_source_iid;
    const QStringList rows = st._local_drag_source_iids;
    _clear_local_drag_state();
    if (!dragged || pressed.isEmpty()) return false;  // a plain click
    // Dropping on one of the dragged rows does not merge; away from rows and bucket nothing
    // happens at all.
    if (!drop.isEmpty() && !rows.contains(drop)) {
        _merge_local_rows_bulk(rows, drop);
    } else if (over_bucket) {
        drop_on_bucket(rows);
    }
    return true;
}

void LocalTab::drop_on_bucket(const QStringList& iids) {
    // The bucket's add of many rows reads the settings once, shows the
    // progress window over 10 rows and redraws the table once.
    std::vector<Record> rows;
    QStringList keys;
    for (const QString& iid : iids) {
        const Record* row = qv::find(st._local_row, to_std(iid).c_str());
        // A row that vanished in the meantime is skipped, so rows and keys stay in step.
        if (!row) continue;
        rows.push_back(*row);
        keys << trimmed_text_at(*row, "key");
    }
    if (rows.empty()) return;
    try {
        w.bucket()._add_rows_to_draft(rows);
    } catch (const std::exception& e) {
        // A failure is only logged; the selecting below still runs and covers rows that did reach
        // the bucket.
        std::fprintf(stderr, "[local] adding dropped rows failed: %s\n", e.what());
    }
    // Bucket rows are named by their item keys.
    BucketTable& bucket = w.bucket();
    bucket.select_keys(keys);
    for (const QString& key : keys) {
        // Keys the bucket does not hold are passed over; select_row gets the first one it has, and
        // the loop ends there.
        if (!bucket.has_row(key)) continue;
        bucket.select_row(key);
        break;
    }
}

void LocalTab::_set_local_drop_target(const QString& iid) {
    const QString before = st._local_drag_target_iid;
    st._local_drag_target_iid = iid;
    if (!tree_local) return;
    // The former target is painted back only when the target really changes, so moving within one
    // row does not repaint it twice. An id whose item is gone is ignored.
    if (!before.isEmpty() && before != iid) {
        if (QTreeWidgetItem* old = m_items.value(before)) paint_look(old, own_look(old));
    }
    if (!iid.isEmpty()) {
        if (QTreeWidgetItem* now = m_items.value(iid)) paint_look(now, QStringLiteral("local_drop_target"));
    }
}

void LocalTab::_clear_local_drag_state() {
    // Goes through the setter rather than just emptying the field, so the highlighted row gets its
    // own look back.
    _set_local_drop_target({});
    st._local_drag_source_iid.clear();
    st._local_drag_source_iids.clear();
    st._local_drag_start_xy.reset();
    st._local_dragging = false;
    _hide_local_drag_ghost();
}

void LocalTab::_show_local_drag_ghost(const QString& text, const QPoint& global) {
    show_drag_ghost(st._local_drag_ghost, &w, text, global);
}

void LocalTab::_hide_local_drag_ghost() { hide_drag_ghost(st._local_drag_ghost); }

bool LocalTab::_is_pointer_over_bucket(const QPoint& global) const {
    const QWidget* under = QApplication::widgetAt(global);
    // Null when the pointer is over no widget of this program, for instance above another
    // program's window.
    if (!under) return false;
    const BucketTable& bucket = w.bucket();
    // Either bucket widget may be null; the test then simply says no.
    return _is_widget_descendant(under, bucket.tree_draft) || _is_widget_descendant(under, bucket._draft_table_parent);
}

bool LocalTab::_is_widget_descendant(const QWidget* widget, const QWidget* ancestor) {
    if (!ancestor) return false;
    // Starts at the widget itself, so a widget counts as its own descendant.
    for (const QWidget* p = widget; p; p = p->parentWidget())
        if (p == ancestor) return true;
    return false;
}

// ---- the title-coding switch ---------------------------------------------------------------------------------

void LocalTab::_on_toggle_title_coding() {
    const bool on = st._title_coding_enabled_var.get();
    // Comes before the check below, so parsing in this window also follows a change made in
    // another one.
    logic::_set_parse_title_price_enabled(on);
    // Switched in another window: the file says so already.
    if (w.follower().following()) return;
    // Changes one key of the settings. If saving fails, the switch still holds for this session
    // and the hint still appears.
    if (!w.write_settings([on](Record& cfg) { cfg["title_coding_enabled"] = on; }))
        std::fprintf(stderr, "[local] the title coding switch could not be saved\n");
    if (_title_coding_hint_lbl) {
        _title_coding_hint_lbl->setText(kTitleCodingHint);
        m_hint_timer->start();
    }
}

void LocalTab::_attach_tooltip(QWidget* widget, const QString& text, int delay_ms) {
    if (!widget) return;
    struct Tip {
        QTimer timer;
        // The label deletes itself when closed; the QPointer then turns null, which is what allows
        // a next tip to be made.
        QPointer<QLabel> shown;
    };
    // Owned by the event hook further down. The timer's lambda holds only a weak pointer: a strong
    // one would make the Tip own a timer whose connection owns the Tip, and neither would ever be
    // freed.
    auto tip = std::make_shared<Tip>();
    tip->timer.setSingleShot(true);
    tip->timer.setInterval(delay_ms);
    QObject::connect(&tip->timer, &QTimer::timeout, widget, [widget, text, weak = std::weak_ptr<Tip>(tip)] {
        auto t = weak.lock();
        // No second label while one is still up.
        if (!t || t->shown) return;
        auto* label = new QLabel(text, widget, Qt::ToolTip);
        label->setObjectName("qvHoverTip");
        label->setAttribute(Qt::WA_DeleteOnClose);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        // 440 for the text plus 22 for the frame in the style below: 10 padding and 1 border on
        // both sides.
        label->setMaximumWidth(440 + 22);
        label->setStyleSheet(
            "QLabel#qvHoverTip { background: #FFF6D6; color: #2c2c2c; border: 1px solid #2c2c2c;"
            " padding: 6px 10px; font-family: \"Segoe UI\"; font-size: 9pt; }");
        label->adjustSize();
        // 18 to the right and 4 below the widget's lower edge: for a widget 24 high the tip starts
        // at y = 28, so it does not cover the widget.
        label->move(widget->mapToGlobal(QPoint(18, widget->height() + 4)));
        label->show();
        t->shown = label;
    });
    on_events(widget, [tip](QEvent* e) {
        if (e->type() == QEvent::Enter) {
            // The tip appears only if the pointer stays for the whole delay; leaving earlier stops
            // the timer.
            tip->timer.start();
        } else if (e->type() == QEvent::Leave || e->type() == QEvent::Hide) {
            // Hide counts as leaving too, since a widget that disappears under the pointer must
            // not leave its tip behind.
            tip->timer.stop();
            if (tip->shown) tip->shown->close();
        }
        return false;
    });
}

}  // namespace qv::gui
