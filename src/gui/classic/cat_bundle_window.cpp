/*
 * Lets the seller pick one of four listing modes and, for Classic, tick the folders to work on,
 * then hands control on. The constructor builds the widgets from the mode table, reads the stored
 * settings and restores the coding switch, the ticks and the mode. Choices are written through one
 * AccountWriter, and the mode and the switch go back to the last stored value when a write fails.
 * "Next" either runs the caller's callback with the Classic targets or creates a listings manager
 * and polls it until it has loaded. The window deletes itself on close, so delayed steps hold
 * guarded pointers to it.
 */
#include "gui/classic/cat_bundle_window.h"

#include <QSignalBlocker>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>

#include "profiles/folder_bindings.h"
#include "server/server_client.h"
#include "gui/base/dialog_compact.h"
#include "gui/base/screen_fit.h"
#include "gui/titlecodes/help_guide.h"
#include "gui/manager/manage_listings_window.h"
#include "accounts/accounts.h"
#include "classic/bundle_folder.h"
#include "gui/base/settings_account.h"
#include "settings/config.h"
#include "settings/shared_settings.h"
#include "settings/settings_notice.h"

namespace qv::gui {

namespace {

// One row per mode. `mode` is the key written to last_mode, while manager_mode is what
// ManageListingsWindow gets; the two can differ, as "beginner" and "listings" do.
struct ModeText {
    const char* mode;
    const char* radio;
    const char* manager_mode;  // empty: the Classic path
    const char* busy;
    const char* hint;
    const char* panel;
};

// The order matters: the constructor and set_mode pair row i with the i-th radio button, and
// mode_text falls back to row 1. A new or moved mode needs the same change in both radio arrays
// and in their loops, which count to 4.
const ModeText kModes[] = {
    {"classic", "Classic", "", "",
     "Use this when you want to work from remembered folder-to-profile links on the start screen.", ""},
    {"single", "Single items", "single", "Opening Single items...",
     "Use this when each listing needs its own profile, category, and item specifics.",
     "This will open Manage listings (Single items). New items use the selected Profile as a default, then you can "
     "adjust each item separately."},
    {"beginner", "Collections", "listings", "Opening Collections...",
     "Use this when you want to place multiple items or a full folder into the same category.",
     "This will open Manage listings (Collections). Pick a Profile + Category, then adjust Item specifics."},
    {"varistack", "Multi-variations", "varistack", "Opening Multi-variations...",
     "Use this when multiple related items belong in one variation listing, such as sizes, colors, or versions.",
     "This will open Manage listings (Multi-variations). Pick a Profile + Category, then build your variation "
     "listing."},
};

// Finds the row by its key. The reference points into the static table, so callers may keep it. An
// unknown or empty mode gives the "single" row, so set_mode cannot leave m_mode at a value without
// texts.
const ModeText& mode_text(const QString& mode) {
    for (const auto& m : kModes)
        if (mode == m.mode) return m;
    return kModes[1];
}

// The loop that lays out these lines counts to 5, so the number of rows and that bound have to
// change together.
const char* const kCardRows[][2] = {
    {"Folder structure", "Each folder in your root folder represents a category or listing group"},
    {"Profile binding", "Each folder is bound to a profile - with category, item specifics, and title settings"},
    {"Per-item settings", "Every item (image) in a folder inherits the settings of that folder automatically"},
    {"Multiple folders", "Select multiple folders (Shift/Ctrl) to post several categories at once"},
    {"Manage profiles", "Set up profiles via Profiles / Folder Settings before starting"},
};

const int kTickColumn = 1;
// Holds the full relative path on column 0. The visible text is only the last part: for
// "Toys/Cars" the row shows "Cars", and this role gives back the key used in m_rows and m_ticked.
const int kPathRole = Qt::UserRole + 1;

// The wait for a listings manager: at once, then every 50 ms, 600 more times.
const int kManagerChecks = 600;

}  // namespace

// The order is fixed: widgets, writer, switch, tree, ticks, mode, and the coding and tree
// connections last, so restoring the switch does not start a save. The radio buttons are connected
// as they are made, before set_mode first ticks one.
CatBundleWin::CatBundleWin(QWidget* parent, const QString& /*head*/, const QStringList& mapped,
                           const QStringList& rels, std::function<void(const QStringList&)> on_done)
    : QWidget(parent, Qt::Window), m_parent(parent), m_mapped(mapped), m_rels(rels), m_on_done(std::move(on_done)) {
    setObjectName("qvCatBundleWin");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Choose mode - Quorvex v%1").arg(APP_VERSION()));
    clamp_to_screen(this, {800, 620}, {720, 560});
    apply_app_icon(this);
    apply_theme(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 10, 14, 12);
    outer->setSpacing(8);

    // Header: logo, heading, "Next".
    auto* header = new QHBoxLayout();
    QPixmap logo;
    if (logo.load(resource_path("logo2.png")) && !logo.isNull()) {
        auto* pic = new QLabel(this);
        pic->setObjectName("qvChooseLogo");
        // Smaller than the batch settings window's logo: this window is short,
        // and the folder tree needs the room.
        pic->setPixmap(logo.scaled(120, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        header->addWidget(pic);
    }
    auto* heading = new QLabel("Choose mode", this);
    heading->setStyleSheet(
        QStringLiteral("color: %1; font-family: 'Segoe UI'; font-size: 16pt; font-weight: bold;").arg(ACCENT));
    header->addWidget(heading, 1);
    next_button = new QPushButton("Next", this);
    next_button->setObjectName("qvNext");
    set_style(next_button, "Accent.TButton");
    next_button->setMinimumWidth(100);
    header->addWidget(next_button, 0, Qt::AlignVCenter);
    outer->addLayout(header);

    // Hint line and the four modes.
    hint_label = new QLabel(this);
    hint_label->setObjectName("qvModeHint");
    hint_label->setWordWrap(true);
    set_style(hint_label, "Muted.TLabel");
    outer->addWidget(hint_label);
    auto* modes = new QHBoxLayout();
    modes->addWidget(new QLabel("Choose mode:", this));
    auto* group = new QButtonGroup(this);
    QRadioButton** radios[] = {&radio_classic, &radio_single, &radio_beginner, &radio_varistack};
    for (int i = 0; i < 4; ++i) {
        auto* r = new QRadioButton(kModes[i].radio, this);
        r->setObjectName(QStringLiteral("qvMode_%1").arg(kModes[i].mode));
        group->addButton(r);
        modes->addWidget(r);
        *radios[i] = r;
        const QString m = kModes[i].mode;
        // toggled, not clicked: a screen reader or the arrow keys tick the
        // button without a click, and the window must follow all the same.
        connect(r, &QRadioButton::toggled, this, [this, m](bool on) {
            // The button losing its tick also reports, with `on` false, and is skipped. The second
            // test stops re-entry: set_mode stores m_mode before it ticks a button, so its own
            // setChecked ends here.
            if (on && m != m_mode) set_mode(m);
        });
    }
    modes->addStretch(1);
    outer->addLayout(modes);
    radio_classic->setEnabled(!m_mapped.isEmpty());

    auto* sep = new QFrame(this);
    sep->setFrameShape(QFrame::HLine);
    sep->setStyleSheet(QStringLiteral("color: %1;").arg(SURFACE_HI));
    outer->addWidget(sep);

    // The file-name coding switch and the documentation.
    auto* coding = new QHBoxLayout();
    coding_check = new QCheckBox("Use filename codings  (price, quantity and bracket codes)", this);
    coding_check->setObjectName("qvCodingSwitch");
    coding_check->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid %1;"
                                               " background: #0A3D4D; }"
                                               "QCheckBox::indicator:checked { background: %2; border-color: %2;"
                                               " image: %3; }")
                                    .arg(MUTED, ACCENT, CHECK_TICK_URL));
    docs_button = new QPushButton("View docs", this);
    docs_button->setObjectName("qvViewDocs");
    coding->addWidget(coding_check);
    coding->addWidget(docs_button);
    coding->addStretch(1);
    outer->addLayout(coding);

    // Mode panels: the Classic panel, or one muted line.
    m_panels = new QStackedWidget(this);
    outer->addWidget(m_panels, 1);

    auto* classic = new QWidget(m_panels);
    auto* cl = new QVBoxLayout(classic);
    cl->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame(classic);
    set_style(card, "Elev.TFrame");
    auto* cg = new QGridLayout(card);
    cg->setContentsMargins(12, 8, 12, 8);
    cg->setVerticalSpacing(2);
    auto* card_title = new QLabel("How Single items works", card);
    card_title->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(ACCENT));
    cg->addWidget(card_title, 0, 0, 1, 2);
    for (int i = 0; i < 5; ++i) {
        auto* name = new QLabel(QStringLiteral("%1:").arg(kCardRows[i][0]), card);
        set_style(name, "Muted.TLabel");
        cg->addWidget(name, i + 1, 0, Qt::AlignTop);
        auto* text = new QLabel(kCardRows[i][1], card);
        text->setWordWrap(true);
        cg->addWidget(text, i + 1, 1);
    }
    cg->setColumnStretch(1, 1);
    cl->addWidget(card);

    tree = new QTreeWidget(classic);
    tree->setObjectName("qvFolderTree");
    tree->setColumnCount(2);
    tree->setHeaderLabels({"", "X"});
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree->header()->resizeSection(kTickColumn, 60);
    tree->headerItem()->setTextAlignment(kTickColumn, Qt::AlignCenter);
    tree->setColumnWidth(0, 520);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setUniformRowHeights(true);
    tree->setStyleSheet(QStringLiteral("QTreeWidget { background: %1; color: %2; border: 1px solid %3; }"
                                       "QTreeWidget::item { height: 24px; }"
                                       "QTreeWidget::item:selected { background: %3; }"
                                       "QHeaderView::section { background: %4; color: %2; border: 0px; padding: 3px; }")
                            .arg("#0d5a6e", TEXT, SURFACE_HI, SURFACE_ELEV));
    cl->addWidget(tree, 1);

    auto* bar = new QHBoxLayout();
    auto* uncheck = new QPushButton("Uncheck all", classic);
    uncheck->setObjectName("qvUncheckAll");
    auto* check = new QPushButton("Check all", classic);
    check->setObjectName("qvCheckAll");
    bar->addWidget(uncheck);
    bar->addWidget(check);
    bar->addStretch(1);
    cl->addLayout(bar);
    // Page 0, so it has to be added before the one-line page: set_mode picks the page by index, 0
    // for Classic and 1 for the rest.
    m_panels->addWidget(classic);

    auto* other = new QWidget(m_panels);
    auto* ol = new QVBoxLayout(other);
    panel_label = new QLabel(other);
    panel_label->setObjectName("qvModePanelLine");
    panel_label->setWordWrap(true);
    set_style(panel_label, "Muted.TLabel");
    ol->addWidget(panel_label);
    ol->addStretch(1);
    m_panels->addWidget(other);

    // Opening, step 2: the coding switch as stored.
    const Record cfg = *settings::shared().cfg;
    // Must run before the first m_writer.update, which set_mode below may make. cfg is a copy, so
    // pointers into it stay valid through the constructor even if that write replaces the shared
    // settings.
    m_writer.take(cfg);
    m_status = new SettingsStatus(m_writer, this);
    outer->insertWidget(0, m_status);
    const Record* coding_on = qv::find(cfg, "title_coding_enabled");
    // A missing or non-boolean value counts as off.
    m_coding_stored = coding_on && coding_on->is_boolean() && coding_on->get<bool>();
    coding_check->setChecked(m_coding_stored);

    // Step 3: the tree, each listed path under its parent's row.
    QSet<QString> with_children;
    for (const QString& r : m_rels)
        for (const QString& a : logic::_ancestors_of(r)) with_children.insert(a);
    for (const QString& rel : m_rels) {
        const QStringList parts = rel.split('/');
        QString path;
        QTreeWidgetItem* parent_row = nullptr;
        // Walks the path from the root and creates the rows not there yet. "Toys/Cars" makes the
        // rows "Toys" and "Toys/Cars"; a following "Toys/Dolls" finds "Toys" in m_rows and adds
        // one row under it. A parent absent from m_rels gets a row too, so m_rows can hold more
        // paths than m_rels.
        for (int i = 0; i < parts.size(); ++i) {
            path = i == 0 ? parts[0] : path + "/" + parts[i];
            QTreeWidgetItem* row = m_rows.value(path);
            if (!row) {
                row = parent_row ? new QTreeWidgetItem(parent_row) : new QTreeWidgetItem(tree);
                row->setText(0, parts[i]);
                row->setData(0, kPathRole, path);
                row->setTextAlignment(kTickColumn, Qt::AlignCenter);
                if (m_mapped.contains(path)) row->setForeground(0, QColor(ACCENT));
                if (with_children.contains(path)) {
                    QFont f = row->font(0);
                    f.setBold(true);
                    row->setFont(0, f);
                }
                m_rows.insert(path, row);
                row->setExpanded(true);
            }
            parent_row = row;
        }
    }
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it) paint_row(it.key());

    // Step 4: last time's ticks, each with its subtree.
    const Record* last = qv::find(cfg, "_last_checked_categories");
    if (last && last->is_array()) {
        QSet<QString> remembered;
        for (const Record& p : *last) remembered.insert(logic::folder_identity(to_text(p)));
        // toggle flips, so a folder already ticked must be skipped. If "Toys" and "Toys/Cars" are
        // both remembered and listed in that order, ticking "Toys" ticks "Toys/Cars" as well, and
        // a second toggle would clear it again. Remembered folders no longer in the list are
        // ignored.
        for (const QString& rel : m_rels)
            if (remembered.contains(rel) && !m_ticked.contains(rel)) toggle(rel);
    }

    // Step 1 and 5: the mode, shown once (which writes last_mode).
    const Record* stored = qv::find(cfg, "last_mode");
    QString mode = logic::_normalize_last_mode(stored ? *stored : Record(), !m_mapped.isEmpty());
    if (mode.isEmpty()) mode = QStringLiteral("single");
    // Written at opening only when the file holds another value (missing, or
    // one the window normalised): the mode is the seller's choice, or the
    // mode of the manager another copy just opened.
    m_mode_stored = mode;
    // m_mode_stored already equals the mode shown here, so if this write is refused, set_mode has
    // nothing to go back to and does not call itself.
    set_mode(mode, !stored || !stored->is_string() || to_text(*stored) != mode);

    m_coding_save = new QTimer(this);
    m_coding_save->setSingleShot(true);
    m_coding_save->setInterval(120);
    connect(m_coding_save, &QTimer::timeout, this, [this] { save_coding_switch(); });
    // Each toggle restarts the single-shot timer, so quick clicks end in one write, 120 ms after
    // the last, with the state the box has then.
    connect(coding_check, &QCheckBox::toggled, m_coding_save, qOverload<>(&QTimer::start));
    // The switch as another window (the listings manager) saves it, unless
    // the seller's own click is about to be saved.
    settings::listen_saved(this, [this] {
        // Another account's switch is none of this window's.
        if (m_coding_save->isActive() || !m_writer.live()) return;
        const std::shared_ptr<const Record> cfg = settings::shared().cfg;
        const Record* on = qv::find(*cfg, "title_coding_enabled");
        m_coding_stored = on && on->is_boolean() && on->get<bool>();
        // Without the blocker, setChecked would emit toggled, start the timer and write back a
        // value that was just read.
        const QSignalBlocker block(coding_check);
        coding_check->setChecked(m_coding_stored);
    });
    connect(docs_button, &QPushButton::clicked, this, [] { api::open_in_browser(docs_url().toStdString()); });
    connect(tree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { toggle(item->data(0, kPathRole).toString()); });
    // Space ticks the current folder, so the tree works without a mouse too.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), tree);
    // Limited to the tree's own focus, so Space still works the check box and the buttons when
    // they have it.
    space->setContext(Qt::WidgetShortcut);
    connect(space, &QShortcut::activated, this, [this] {
        if (QTreeWidgetItem* item = tree->currentItem()) toggle(item->data(0, kPathRole).toString());
    });
    connect(uncheck, &QPushButton::clicked, this, [this] { check_all(false); });
    connect(check, &QPushButton::clicked, this, [this] { check_all(true); });
    connect(next_button, &QPushButton::clicked, this, &CatBundleWin::_on_next);
}

CatBundleWin::~CatBundleWin() {
    // A click just before "Next" or the close button still counts: the
    // seller saw the box change.
    if (m_coding_save && m_coding_save->isActive()) {
        // Child widgets are deleted later, by the QWidget destructor, so the check box can still
        // be read here. If closeEvent has already saved, the timer is stopped and this branch is
        // not taken.
        m_coding_save->stop();
        save_coding_switch(false);
    }
}

void CatBundleWin::closeEvent(QCloseEvent* event) {
    if (m_coding_save && m_coding_save->isActive()) {
        m_coding_save->stop();
        // The save may show a message, and the window can be gone when that returns; the base
        // class must not be called on it then.
        QPointer<CatBundleWin> self(this);
        save_coding_switch();
        if (!self) return;
    }
    QWidget::closeEvent(event);
}

// Writes the box's present state. m_coding_stored changes only after a successful write, so it is
// the value to go back to when one fails. Callers that cut the delay short stop the timer first,
// so one click is not saved twice.
void CatBundleWin::save_coding_switch(bool tell) {
    const bool on = coding_check->isChecked();
    const settings::Written written = m_writer.update([&](Record& c) { c["title_coding_enabled"] = on; });
    if (settings::written_ok(written)) {
        m_coding_stored = on;
        return;
    }
    // The box shows the switch as saved, never as clicked but not saved.
    {
        const QSignalBlocker block(coding_check);
        coding_check->setChecked(m_coding_stored);
    }
    if (tell) saved_or_told(this, m_writer, written);
}

// A host in the settings wins over base_url from the configuration. Trailing slashes are cut off
// first, so "host//" and "host" both end as "host/docs/".
QString CatBundleWin::docs_url() {
    QString host = first_text(*settings::shared().cfg, {DOCS_BASE_URL_KEY});
    if (host.isEmpty()) host = QString::fromStdString(logic::_sc_config().base_url);
    while (host.endsWith('/')) host.chop(1);
    return host + "/docs/";
}

// Shows a mode and, with `write`, stores it. A refused write shows the stored mode again through a
// second call with `write` false, which returns before the store and so cannot recurse further.
void CatBundleWin::set_mode(const QString& mode, bool write) {
    const ModeText& t = mode_text(mode);
    m_mode = t.mode;
    QRadioButton* radios[] = {radio_classic, radio_single, radio_beginner, radio_varistack};
    // In an exclusive group, unticking the current button has no effect; ticking the new one
    // releases it. The order in which the loop reaches the two therefore does not matter.
    for (int i = 0; i < 4; ++i) radios[i]->setChecked(m_mode == kModes[i].mode);
    m_panels->setCurrentIndex(m_mode == "classic" ? 0 : 1);
    hint_label->setText(t.hint);
    panel_label->setText(t.panel);
    if (!write) return;
    const std::string stored = m_mode.toStdString();
    const settings::Written written = m_writer.update([&](Record& cfg) { cfg["last_mode"] = stored; });
    if (settings::written_ok(written)) {
        m_mode_stored = m_mode;
        return;
    }
    // The buttons show the mode as saved, never one chosen but not saved;
    // "Next" then goes on with the mode shown.
    if (m_mode_stored != m_mode) set_mode(m_mode_stored, false);
    saved_or_told(this, m_writer, written);
}

// ---- ticks --------------------------------------------------------------------

void CatBundleWin::paint_row(const QString& path) {
    if (QTreeWidgetItem* row = m_rows.value(path)) row->setText(kTickColumn, m_ticked.contains(path) ? "[x]" : "[ ]");
}

// The clicked row decides the direction, and the folders below follow it instead of flipping one
// by one: with "Toys" clear and "Toys/Cars" ticked, a click on "Toys" leaves both ticked. A path
// without a row is ignored.
void CatBundleWin::toggle(const QString& path) {
    if (!m_rows.contains(path)) return;
    const bool on = !m_ticked.contains(path);
    auto set = [&](const QString& p) {
        if (on) m_ticked.insert(p);
        else m_ticked.remove(p);
        paint_row(p);
    };
    set(path);
    // The slash keeps out names that merely begin alike: "Toys" reaches "Toys/Cars" but not
    // "Toys2/Cars".
    for (const QString& rel : m_rels)
        if (rel.startsWith(path + "/")) set(rel);
}

void CatBundleWin::check_all(bool on) {
    // Goes over the rows, not m_rels, so parents shown only to hold a listed folder change too.
    // ticked_paths leaves those out.
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it) {
        if (on) m_ticked.insert(it.key());
        else m_ticked.remove(it.key());
        paint_row(it.key());
    }
}

QStringList CatBundleWin::ticked_paths() const {
    QStringList out;
    for (const QString& rel : m_rels)
        if (m_ticked.contains(rel)) out << rel;
    return out;
}

// ---- busy windows ---------------------------------------------------------------

QWidget* CatBundleWin::open_busy(const QString& title, const QString& text, bool grab) {
    // Parented to the start window, because this window is hidden or closed while the busy window
    // is still needed.
    auto* busy = new QWidget(m_parent, Qt::Window | Qt::WindowStaysOnTopHint);
    busy->setObjectName("qvBusyWindow");
    busy->setWindowTitle(title);
    busy->setAttribute(Qt::WA_DeleteOnClose);
    if (grab) busy->setWindowModality(Qt::ApplicationModal);
    apply_app_icon(busy);
    apply_theme(busy);
    auto* lay = new QVBoxLayout(busy);
    lay->setContentsMargins(24, 18, 24, 18);
    auto* label = new QLabel(text, busy);
    label->setFont(SECTION_FONT());
    label->setStyleSheet(QStringLiteral("color: %1;").arg(ACCENT));
    lay->addWidget(label);
    auto* bar = new QProgressBar(busy);
    bar->setRange(0, 0);  // indeterminate: the style animates it
    bar->setTextVisible(false);
    bar->setFixedWidth(260);
    lay->addWidget(bar);
    busy->show();
    busy->raise();
    busy_window = busy;
    return busy;
}

void CatBundleWin::close_busy() {
    if (!busy_window) return;
    if (auto* bar = busy_window->findChild<QProgressBar*>()) bar->setRange(0, 1);
    busy_window->close();
    // Deletion on close waits for the event loop, so the pointer is cleared by hand; until then it
    // would still make _on_next return at once.
    busy_window = nullptr;
}

// ---- "Next" ---------------------------------------------------------------------

void CatBundleWin::_on_next() {
    // A double click on "Next" must not hand the folders on twice.
    if (busy_window) return;
    const ModeText& t = mode_text(m_mode);
    if (m_mode != "classic") {
        open_listings_manager(t.manager_mode, t.busy);
        return;
    }

    const QStringList ticked = ticked_paths();
    if (ticked.isEmpty()) {
        QMessageBox::warning(this, "Select categories", "Please select at least one category.");
        return;
    }
    // A folder sorts before everything under it, since its path is the start of theirs. This list
    // feeds minimal_cover and is also what gets remembered.
    QStringList sorted = ticked;
    sorted.sort();
    const QStringList cover = logic::minimal_cover(sorted);
    // The mapping is read from the settings as they are now, not from m_mapped, so a change made
    // since the window opened counts.
    const QStringList targets = logic::classic_targets(cover, logic::category_mapped_folders(*settings::shared().cfg));
    if (targets.isEmpty()) {
        QMessageBox::warning(this, "Select categories", "None of the selected folders are mapped to an eBay category.");
        return;
    }
    Record remembered = Record::array();
    for (const QString& p : sorted) remembered.push_back(p.toStdString());
    const settings::Written written =
        m_writer.update([&](Record& cfg) { cfg["_last_checked_categories"] = remembered; });
    // The folders ticked here are those of the account the window opened on:
    // the batch would be built from another account's settings. Ticks not
    // remembered for next time are told, and the batch goes on.
    QPointer<CatBundleWin> guard(this);
    if (!saved_or_told(this, m_writer, written) && (!guard || written == settings::Written::OtherAccount)) return;

    if (m_parent) m_parent->hide();
    open_busy("Preparing listing...", "Preparing your folders...", false);
    QPointer<CatBundleWin> self(this);
    // Control goes back to the event loop first, so the busy window can be drawn before the
    // continuation occupies this thread. With `this` as context, the timer does not fire once the
    // window is destroyed.
    QTimer::singleShot(50, this, [self, targets] {
        if (!self) return;
        // The continuation may open the next window or bring the start window
        // back; this window is closed before either happens.
        QPointer<QWidget> busy = self->busy_window;
        // Copied out of the window, because it is closed before the callback runs and its members
        // cannot be relied on after that.
        auto done = self->m_on_done;
        self->close();
        // Exceptions must not travel through Qt's event loop. Catching them here also lets the
        // code below close the busy window after a failed continuation.
        try {
            if (done) done(targets);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[workflow] Classic continuation failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "[workflow] Classic continuation failed\n");
        }
        if (busy) {
            if (auto* bar = busy->findChild<QProgressBar*>()) bar->setRange(0, 1);
            busy->close();
        }
    });
}

// Works in steps: no-restore flag, busy window, hide, and after 50 ms the manager, whose
// constructor runs on this thread. A std::exception from it clears the flag and brings the start
// window back; otherwise wait_for_manager takes over.
void CatBundleWin::open_listings_manager(const QString& manager_mode, const QString& busy_text) {
    set_no_restore(m_parent, true);
    open_busy("Opening Manage listings...", busy_text, true);
    hide();
    QPointer<CatBundleWin> self(this);
    QTimer::singleShot(50, this, [self, manager_mode] {
        if (!self) return;
        try {
            self->manager = new ManageListingsWindow(self->m_parent, manager_mode, QString(), true);
        } catch (const std::exception& e) {
            QWidget* start = self->m_parent;
            self->close_busy();
            set_no_restore(start, false);
            QMessageBox::critical(start, "Manage listings", QString::fromLocal8Bit(e.what()));
            if (start) {
                start->show();
                start->raise();
                start->activateWindow();
            }
            // A hidden child would keep the start window from coming back later.
            self->close();
            return;
        }
        self->wait_for_manager(kManagerChecks);
    });
}

// Polls the manager every 50 ms. The count starts at 600, so after about 30 seconds (600 x 50 ms)
// the manager is shown even if it is still loading. Each round also lifts the busy window again.
void CatBundleWin::wait_for_manager(int checks_left) {
    if (busy_window) {
        busy_window->raise();
    }
    // The pointer clears itself if the manager is destroyed during the wait; then there is nothing
    // to show, only the busy window and this one to close.
    if (!manager) {
        finish_manager_wait();
        return;
    }
    if (manager->st._initial_load_done || checks_left <= 0) {
        manager->_show_now();
        finish_manager_wait();
        return;
    }
    QPointer<CatBundleWin> self(this);
    QTimer::singleShot(50, this, [self, checks_left] {
        if (self) self->wait_for_manager(checks_left - 1);
    });
}

// close() schedules this window's deletion, so callers return right after this.
void CatBundleWin::finish_manager_wait() {
    close_busy();
    close();
}

// The window is deleted when it closes, or with `parent`, so the caller must not delete it after a
// close; a result kept for later belongs in a QPointer.
QWidget* open_workflow_choice(QWidget* parent, const QString& head, const QStringList& mapped,
                              const QStringList& folders,
                              std::function<void(const QStringList& targets)> after_categories) {
    auto* w = new CatBundleWin(parent, head, mapped, folders, std::move(after_categories));
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

}  // namespace qv::gui
