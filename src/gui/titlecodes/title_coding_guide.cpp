/*
 * Shows live what a coded photo title turns into, in a Basic and an Advanced view. Inputs write
 * the shared title, listing type or folder, then call _update_basic(), _update_adv() or both;
 * these parse the title, apply the codes of their own context and fill their widgets through
 * _fill_preview(). Settings are read from the copy in _cfg, which _reload_cfg_and_refresh()
 * replaces after the file's time changes or a settings window has been opened. The constructor
 * must load that copy and the folder list before it builds the pages, because building them ends
 * with both updates. The openers at the end reuse a parent's guide while it is still open.
 */
#include "gui/titlecodes/title_coding_guide.h"
#include "gui/base/screen_fit.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>

#include "gui/base/dialog_compact.h"
#include "gui/profiles/category_mapping.h"
#include "gui/profiles/profiles_look.h"
#include "gui/profiles/title_coding_settings.h"
#include "gui/specifics/item_specifics.h"
#include "gui/titlecodes/help_guide.h"
#include "titlecodes/title_preview.h"
#include "settings/settings_notice.h"

namespace qv::gui {

namespace {

const char* const kWindowTitle = "Title Coding Guide";
const char* const kGuideHeading = "Title coding — quick guide & live code";
const char* const kGuideTab = "Guide";
const char* const kLiveTab = "Live Code";
const char* const kLiveIntro = "Live coding with Basic & Advanced views.";
const char* const kExamplesButton = "Examples ▸";
const char* const kExamplesHeading = "Example codes";
const char* const kBoxTitleCoding = "Title coding";
const char* const kTitleCodingMissing = "Title coding settings not available.";
const char* const kBoxAspects = "Aspects";
const char* const kNoCategory = "No category selected.";
const char* const kAccentBg = "#FFF6D6";

// Counted from the end of one check to the start of the next, since the timer is single-shot and
// _poll_cfg_mtime() starts it again.
constexpr int kPollMs = 800;
constexpr int kReloadAfterOpenMs = 250;
constexpr int kBackToLiveMs = 50;

// One row of the examples drawer. Both texts are decoded as UTF-8 when the row is built, so arrows
// and currency signs may stand in them directly.
struct Example {
    const char* label;
    const char* body;
};
// Each body starts on the line under its label; all but the last leave an empty line after them.
const Example kExamples[] = {
    {"Price", "\nTitle []125.jpg → €1.25\n"},
    {"Buy it now price", "\nTitle []125.400.jpg → €4.00 buy it now price,\n with start price of €1.25\n(*only on auction)\n"},
    {"Quantity", "\nTitle [.3]125.jpg → quantity is set to 3\n(*only on fixed price)\n"},
    // The letter counts after a price or a code, where a photo name reads it so.
    {"Multiple images",
     "\nTitle []125b.jpg, Title []125c.jpg → 2nd and 3rd image are added.\n(use exact same title with a b after the price)\n"},
    {"Add text to title", "\nTitle[M].jpg → will add the coded text to the title\n"},
    {"Item specifics",
     "\nTitle [M].jpg → will add the coded item specific to the item.\n(*can be used double, e.g. the [M] will add "
     "Metal\n to title and specific Material:\n Metal for the item.)"},
};

// Every rule is scoped to the guide, so the windows it opens keep their own look.
QString style_sheet() {
    // The order of the arguments fixes the numbers: %1 to %3 are the surfaces from base to
    // highlight, %4 the text, %5 the accent, %6 the muted text and %7 the band's background. A new
    // colour goes at the end, or the rules above it shift to the wrong one. A percent sign
    // followed by a digit would be taken for a placeholder.
    return QString(R"(
#qvTitleCodingGuide { background: %1; }
#qvTitleCodingGuide QLabel, #qvTitleCodingGuide QRadioButton { background: transparent; color: %4; }
#qvTitleCodingGuide QRadioButton::indicator { width: 12px; height: 12px; border-radius: 7px; border: 1px solid %4; background: %2; }
#qvTitleCodingGuide QRadioButton::indicator:checked { background: %5; }
#qvTitleCodingGuide QLabel[qvStyle="H1.TLabel"] { color: %5; font-family: "Segoe UI Semibold"; font-size: 18pt; font-weight: 600; }
#qvTitleCodingGuide QLabel[qvStyle="Accent.TLabel"] { color: %5; }
#qvTitleCodingGuide QLabel[qvStyle="Muted.TLabel"] { color: %6; }
#qvTitleCodingGuide QLabel[qvStyle="GuideHeading.TLabel"] { color: #FDB913; font-size: 14pt; font-weight: bold; }
#qvTitleCodingGuide QLabel[qvStyle="AccentBold.TLabel"] { color: #FDB913; font-weight: normal; }
#qvTitleCodingGuide QLabel[qvStyle="Body.TLabel"] { color: #E4E4E4; }
#qvTitleCodingGuide QTabWidget::pane { border: none; background: %1; }
#qvTitleCodingGuide QTabBar::tab { background: %2; color: %4; padding: 6px 12px; border: none; margin-right: 2px; }
#qvTitleCodingGuide QTabBar::tab:selected, #qvTitleCodingGuide QTabBar::tab:hover { background: %3; color: %4; }
#qvTitleCodingGuide QPushButton { background: %2; color: %4; border: 1px solid %3; padding: 5px 12px; }
#qvTitleCodingGuide QPushButton:hover { background: %3; }
#qvTitleCodingGuide QPushButton[qvStyle="Accent.TButton"] { padding: 7px 12px; background: %5; color: #1c1c1c; border: 1px solid #1c1c1c; }
#qvTitleCodingGuide QPushButton[qvStyle="Accent.TButton"]:hover { background: #ffc94f; }
#qvTitleCodingGuide QLineEdit { background: #FFFFFF; color: #0E2230; border: 1px solid %3; padding: 3px; }
#qvTitleCodingGuide QComboBox { background: #FFFFFF; color: #0E2230; border: 1px solid %3; padding: 3px; }
#qvTitleCodingGuide QComboBox QAbstractItemView { background: #FFFFFF; color: #0E2230; }
#qvTitleCodingGuide QPlainTextEdit { background: %2; color: %4; border: none; }
#qvTitleCodingGuide QFrame[qvStyle="Band"] { background: %7; border: 1px solid #1c1c1c; }
#qvTitleCodingGuide QFrame[qvStyle="Band"] QLabel { color: #1c1c1c; border: none; }
#qvTitleCodingGuide QLabel[qvStyle="BandName"] { font-family: "Segoe UI Semibold"; font-weight: 600; }
#qvTitleCodingGuide QFrame[qvStyle="Drawer"] { border-left: 1px solid %3; }
)")
        .arg(SURFACE, SURFACE_ELEV, SURFACE_HI, TEXT, ACCENT, MUTED, kAccentBg);
}

// The look must match one of the qvStyle selectors in style_sheet(); without one, the label gets
// just the general QLabel rule.
QLabel* guide_label(QWidget* parent, const QString& text, const char* look = nullptr) {
    auto* l = new QLabel(text, parent);
    if (look) set_style(l, look);
    return l;
}

// The guide a parent-less caller opened.
QPointer<TitleCodingGuide>& orphan_guide() {
    // The QPointer turns null by itself when the guide is deleted on closing, so a later caller
    // never gets a dangling pointer from here.
    static QPointer<TitleCodingGuide> g;
    return g;
}

}  // namespace

// Qt::Window gives the guide its own frame even with a parent, while it stays the parent's direct
// child. _title_help_win() depends on that to find it again.
TitleCodingGuide::TitleCodingGuide(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("qvTitleCodingGuide");
    setAttribute(Qt::WA_DeleteOnClose, true);
    setWindowTitle(kWindowTitle);
    clamp_to_screen(this, QSize(1120, 780), QSize(1020, 680));
    setFont(QFont("Segoe UI", 10));
    setStyleSheet(style_sheet());
    apply_app_icon(this);

    // The openers are public members called at click time, so one replaced after construction
    // takes effect at the next click.
    _open_item_specifics = [](QWidget* p, const QString& folder, const QString& category_id) {
        ItemSpecificsPreselect pre;
        pre.preselect_folder = folder;
        pre.preselect_category_id = category_id;
        open_item_specifics_window(p, pre);
    };
    _open_category_mapping = [](QWidget* p) { return open_category_mapping_window(p); };
    _open_title_coding_settings = [](QWidget* p) { return open_title_coding_settings(p); };

    // Loaded before any page exists: the folder box is filled from _folders, and both previews
    // read _cfg at the end of build_live_page().
    _cfg = logic::_load_config();
    _folders = logic::guide_folders(_cfg);
    // Relies on guide_folders() giving at least one entry, as first() must not be called on an
    // empty list.
    _sel_folder = _folders.first();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(4);
    auto* top = new QHBoxLayout();
    // The logo may be missing; its spacing is then left out too, so the heading starts at the left
    // edge.
    if (QLabel* logo = mapper::_place_logo(this, 260, 260)) {
        top->addWidget(logo);
        top->addSpacing(10);
    }
    auto* heading = guide_label(this, kGuideHeading, "H1.TLabel");
    heading->setObjectName("qvGuideHeading");
    top->addWidget(heading, 1);
    outer->addLayout(top);

    _nb = new QTabWidget(this);
    _nb->setObjectName("qvGuideNotebook");
    set_style(_nb, "Help.TNotebook");
    _tab_guide = new QWidget(_nb);
    _tab_live = build_live_page();
    _nb->addTab(_tab_guide, kGuideTab);
    _nb->addTab(_tab_live, kLiveTab);
    outer->addWidget(_nb, 1);

    // The guide opens on the practice page; the online guide opens only when
    // the seller asks for it with the "Guide" tab.
    _nb->setCurrentWidget(_tab_live);
    // Connected only after the tabs are in place. The first tab added becomes current by itself,
    // and that is the Guide tab, so an earlier connection would open the browser each time the
    // window is built.
    connect(_nb, &QTabWidget::currentChanged, this, [this](int index) { _on_tab_changed(index); });

    _cfg_mtime = logic::_get_config_mtime();
    m_poll = new QTimer(this);
    // A single shot keeps checks from piling up: the next one is scheduled only when the current
    // one, including any reload, is done.
    m_poll->setSingleShot(true);
    connect(m_poll, &QTimer::timeout, this, [this] { _poll_cfg_mtime(); });
    m_poll->start(kPollMs);
    // A save in this program is seen at once; the poll catches the others.
    settings::listen_saved(this, [this] { _poll_cfg_mtime(); });
}

// ---- Live Code page -------------------------------------------------------------

QWidget* TitleCodingGuide::build_live_page() {
    // Builds both views and the drawer beside them. The views are separate tabs with separate
    // widgets, but they share the typed title and the listing type.
    auto* page = new QWidget(this);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 8, 0, 0);

    auto* main = new QWidget(page);
    auto* col = new QVBoxLayout(main);
    col->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout();
    bar->addWidget(guide_label(main, kLiveIntro, "Muted.TLabel"));
    bar->addStretch(1);
    _examples_btn = new QPushButton(kExamplesButton, main);
    _examples_btn->setObjectName("qvGuideExamples");
    set_style(_examples_btn, "Accent.TButton");
    connect(_examples_btn, &QPushButton::clicked, this, [this] { _toggle_drawer(); });
    bar->addWidget(_examples_btn);
    col->addLayout(bar);
    col->addSpacing(6);

    _views = new QTabWidget(main);
    _views->setObjectName("qvGuideViews");
    set_style(_views, "Help.TNotebook");
    _views->addTab(build_basic_page(), "Basic");
    _views->addTab(build_advanced_page(), "Advanced");
    col->addWidget(_views, 1);
    row->addWidget(main, 1);

    _drawer = build_drawer();
    row->addWidget(_drawer);
    // Matches the initial false of _drawer_visible, so the first click on the button shows the
    // drawer.
    _drawer->hide();

    // Both updates come last because they write to the labels, lists and folder box that the page
    // builders create; run earlier, they would reach null pointers.
    _update_basic();
    _update_adv();
    return page;
}

// The group is handed back through the reference so that set_listing_type() can later reach the
// buttons of both views.
QWidget* TitleCodingGuide::listing_type_row(QWidget* page, QButtonGroup*& group) {
    auto* row = new QWidget(page);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(guide_label(row, "Listing type:", "Accent.TLabel"));
    group = new QButtonGroup(row);
    for (const char* type : {"Fixed", "Auction"}) {
        auto* b = new QRadioButton(type, row);
        // Set before the signal is connected. Otherwise the initial check would run
        // set_listing_type() and its updates while the pages are half built.
        b->setChecked(_listing_type == type);
        group->addButton(b);
        h->addWidget(b);
        // Switching makes two buttons toggle, one off and one on. Acting only on the one turned on
        // gives a single update per click.
        connect(b, &QRadioButton::toggled, this, [this, type](bool on) {
            if (on) set_listing_type(type);
        });
    }
    h->addStretch(1);
    return row;
}

QFrame* TitleCodingGuide::preview_band(QWidget* page, Band& vars) {
    auto* band = new QFrame(page);
    band->setObjectName("qvPreviewBand");
    set_style(band, "Band");
    auto* grid = new QGridLayout(band);
    grid->setContentsMargins(10, 8, 10, 8);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(4);
    // Each row pairs a caption with the address of the Band member that receives its value label,
    // so the order here affects only the display. Captions must end in a colon: for the
    // description, "Start price: " is trimmed to "Start price:" and then loses its last character,
    // giving "Start price".
    const std::pair<const char*, QLabel**> rows[] = {
        {"Code Preview (final title): ", &vars.title}, {"Start price: ", &vars.start}, {"BIN price: ", &vars.bin},
        {"Quantity: ", &vars.qty},                     {"Extra image: ", &vars.variant},
    };
    int r = 0;
    for (const auto& [name, value] : rows) {
        auto* n = guide_label(band, name, "BandName");
        *value = new QLabel(QStringLiteral("—"), band);
        (*value)->setTextInteractionFlags(Qt::TextSelectableByMouse);
        (*value)->setWordWrap(true);
        // Read as its value, then what it is: a name would be read instead of the value.
        (*value)->setAccessibleDescription(QString(name).trimmed().chopped(1));
        n->setBuddy(*value);
        grid->addWidget(n, r, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(*value, r, 1);
        ++r;
    }
    // The value column takes all spare width, which gives long titles room before they wrap.
    grid->setColumnStretch(1, 1);
    return band;
}

QPlainTextEdit* TitleCodingGuide::details_box(QWidget* page) {
    auto* box = new QPlainTextEdit(page);
    box->setReadOnly(true);
    box->setFrameShape(QFrame::NoFrame);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setAccessibleName("Applied codes and item specifics");
    // Keeps three lines of text visible when the window is made small, for example 48 pixels at a
    // line spacing of 16.
    box->setMinimumHeight(box->fontMetrics().lineSpacing() * 3);
    return box;
}

// "Title:" and its field. Both views' fields hold the one typed title; typing
// in one refreshes only its own view.
QLineEdit* TitleCodingGuide::title_field(QWidget* page, QVBoxLayout* column, bool advanced) {
    auto* row = new QHBoxLayout();
    auto* name = guide_label(page, "Title:");
    // The width is eight times that of a zero, so it follows the font: a 7-pixel zero gives 56
    // pixels. Both views compute it the same way and their fields line up.
    name->setFixedWidth(name->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 8);
    auto* field = new QLineEdit(page);
    name->setBuddy(field);
    row->addWidget(name);
    row->addWidget(field, 1);
    column->addLayout(row);
    // textEdited is sent for the user's typing but not for setText(), so copying the text into the
    // other field does not bounce back here. The other field may still be null, because the Basic
    // page is built before the Advanced one.
    connect(field, &QLineEdit::textEdited, this, [this, advanced](const QString& text) {
        _inp = text;
        QLineEdit* other = advanced ? _b_title : _a_title;
        if (other) other->setText(text);
        if (advanced) _update_adv();
        else _update_basic();
    });
    return field;
}

// The page stores its field, band and list in the _b_ members, which _update_basic() fills. The
// list alone stretches, so extra height goes to the details.
QWidget* TitleCodingGuide::build_basic_page() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(8, 8, 8, 8);
    v->addWidget(listing_type_row(page, _b_type));

    _b_title = title_field(page, v, false);
    _b_title->setObjectName("qvGuideBasicTitle");

    v->addWidget(preview_band(page, _b_vars));
    _b_list = details_box(page);
    _b_list->setObjectName("qvGuideBasicList");
    v->addWidget(_b_list, 1);
    return page;
}

QWidget* TitleCodingGuide::build_advanced_page() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(8, 8, 8, 8);
    v->addWidget(listing_type_row(page, _a_type));

    auto* folder_row = new QHBoxLayout();
    auto* folder_label = guide_label(page, "Category (folder):", "Accent.TLabel");
    _folder_combo = new QComboBox(page);
    _folder_combo->setObjectName("qvGuideFolder");
    _folder_combo->setMinimumContentsLength(46);
    // The box's width comes from the 46 characters set above and not from its items, so a very
    // long folder name cannot widen the window.
    _folder_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _folder_combo->addItems(_folders);
    folder_label->setBuddy(_folder_combo);
    folder_row->addWidget(folder_label);
    folder_row->addWidget(_folder_combo);
    folder_row->addStretch(1);
    v->addLayout(folder_row);
    // Connected after addItems(), because filling an empty box makes its first item current and
    // sends this signal. At that point the category and store labels that _update_adv() writes to
    // do not exist yet.
    connect(_folder_combo, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means that no entry is current; going on would replace the chosen folder
        // with an empty text.
        if (index < 0) return;
        _sel_folder = _folder_combo->itemText(index);
        _update_adv();
    });

    _a_title = title_field(page, v, true);
    _a_title->setObjectName("qvGuideAdvancedTitle");

    v->addWidget(preview_band(page, _a_vars));

    auto* buttons = new QHBoxLayout();
    _title_coding_btn = new QPushButton("Title coding…", page);
    _aspects_btn = new QPushButton("Aspects…", page);
    connect(_title_coding_btn, &QPushButton::clicked, this, [this] { _open_title_coding(); });
    connect(_aspects_btn, &QPushButton::clicked, this, [this] { _open_aspects(); });
    buttons->addWidget(_title_coding_btn);
    buttons->addWidget(_aspects_btn);
    buttons->addStretch(1);
    v->addLayout(buttons);

    auto* cat_row = new QHBoxLayout();
    auto* cat_label = guide_label(page, "eBay Category:", "Accent.TLabel");
    _adv_cat = new QLabel(page);
    _adv_cat->setObjectName("qvGuideCategory");
    cat_label->setBuddy(_adv_cat);
    _change_cat_btn = new QPushButton("Change…", page);
    _change_cat_btn->setAccessibleName("Change category");
    auto* store_label = guide_label(page, "   Store:", "Accent.TLabel");
    _adv_store = new QLabel(page);
    _adv_store->setObjectName("qvGuideStore");
    store_label->setBuddy(_adv_store);
    _change_store_btn = new QPushButton("Change…", page);
    _change_store_btn->setAccessibleName("Change store category");
    connect(_change_cat_btn, &QPushButton::clicked, this, [this] { _change_category(); });
    connect(_change_store_btn, &QPushButton::clicked, this, [this] { _change_store(); });
    for (QWidget* w : std::initializer_list<QWidget*>{cat_label, _adv_cat, _change_cat_btn, store_label, _adv_store,
                                                      _change_store_btn}) {
        cat_row->addWidget(w);
    }
    cat_row->addStretch(1);
    v->addLayout(cat_row);

    _a_list = details_box(page);
    _a_list->setObjectName("qvGuideAdvancedList");
    v->addWidget(_a_list, 1);
    return page;
}

// Starts as a child of the guide and moves into the live page's row when build_live_page() adds it
// to that layout.
QFrame* TitleCodingGuide::build_drawer() {
    auto* drawer = new QFrame(this);
    drawer->setObjectName("qvGuideDrawer");
    set_style(drawer, "Drawer");
    auto* v = new QVBoxLayout(drawer);
    v->setContentsMargins(12, 12, 12, 12);
    v->addWidget(guide_label(drawer, kExamplesHeading, "GuideHeading.TLabel"));
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(0);
    int r = 0;
    for (const Example& e : kExamples) {
        grid->addWidget(
            guide_label(drawer, QStringLiteral("• %1:").arg(QString::fromUtf8(e.label)), "AccentBold.TLabel"), r, 0,
            Qt::AlignLeft | Qt::AlignTop);
        // The bodies begin with a line break, so the space is alone on the first line, level with
        // the label, and the example starts one line lower.
        auto* body = guide_label(drawer, QStringLiteral(" ") + QString::fromUtf8(e.body), "Body.TLabel");
        body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The bodies come broken into short lines, well inside 760 pixels.
        body->setWordWrap(false);
        body->setMaximumWidth(760);
        grid->addWidget(body, r, 1, Qt::AlignLeft | Qt::AlignTop);
        ++r;
    }
    v->addLayout(grid);
    v->addStretch(1);
    return drawer;
}

// ---- behaviour ------------------------------------------------------------------

void TitleCodingGuide::show_live() {
    // This also sends currentChanged when the page changes, but _on_tab_changed() ignores every
    // page except the Guide tab.
    _nb->setCurrentWidget(_tab_live);
    // Applies pending layout changes now instead of at the next pass of the event loop.
    if (layout()) layout()->activate();
}

// Keeps the two rows of radio buttons in step and refreshes both views, since one listing type
// serves both.
void TitleCodingGuide::set_listing_type(const QString& type) {
    _listing_type = type;
    for (QButtonGroup* g : {_b_type, _a_type}) {
        for (QAbstractButton* b : g->buttons()) {
            // Without the blocker, checking the button in the other view would send toggled and
            // enter this method again in the middle of the loop.
            const QSignalBlocker block(b);
            // The button's text is the key: it must stay equal to the type passed in, "Fixed" or
            // "Auction", or no button would match.
            b->setChecked(b->text() == type);
        }
    }
    _update_basic();
    _update_adv();
}

void TitleCodingGuide::_update_basic() {
    // The title is parsed afresh on each update, so the result depends only on the current text,
    // listing type and settings. The basic context takes no folder, so a change of folder needs no
    // call here.
    const auto parsed = logic::_parse_title(_inp, _listing_type);
    _fill_preview(logic::_apply_title_logic(parsed, logic::_context_basic(_cfg)), _b_vars, _b_list);
}

void TitleCodingGuide::_update_adv() {
    // The folder may have no mapping. The category and store texts are then emptied, so those of
    // the previous folder do not linger.
    const auto current = logic::guide_current_map(_cfg, _sel_folder);
    _adv_cat->setText(current ? logic::guide_category_text(*current) : QString());
    _adv_store->setText(current ? logic::guide_store_text(*current) : QString());
    // A choice made elsewhere that is not in the list is shown as the combobox's text.
    {
        // Selecting the entry would otherwise send currentIndexChanged, whose handler calls this
        // method again.
        const QSignalBlocker block(_folder_combo);
        // indexOf() gives -1 for a folder outside the list, which leaves the box without a
        // selection; only then does the placeholder set below show. With folders A and B and a
        // choice of C, the index is -1 and the box reads C.
        _folder_combo->setCurrentIndex(int(_folders.indexOf(_sel_folder)));
        _folder_combo->setPlaceholderText(_sel_folder);
    }
    const auto parsed = logic::_parse_title(_inp, _listing_type);
    _fill_preview(logic::_apply_title_logic(parsed, logic::_context_adv(_cfg, _sel_folder)), _a_vars, _a_list);
}

// Band and details come from the same result and are replaced as a whole, so they cannot show two
// different titles.
void TitleCodingGuide::_fill_preview(const logic::PreviewResult& result, Band& vars, QPlainTextEdit* list) {
    const logic::PreviewBand band = logic::preview_band(result);
    vars.title->setText(band.title);
    vars.qty->setText(band.qty);
    vars.start->setText(band.start);
    vars.bin->setText(band.bin);
    vars.variant->setText(band.variant);
    list->setPlainText(logic::preview_details(result));
}

void TitleCodingGuide::_toggle_drawer() {
    // The flag holds the state, because isVisible() would also be false while the drawer's page or
    // window is hidden.
    _drawer_visible = !_drawer_visible;
    _drawer->setVisible(_drawer_visible);
}

// The Guide page is only a door to the online guide; the seller is back on
// Live Code a moment later.
void TitleCodingGuide::_on_tab_changed(int index) {
    // Compares the page and not the index, so the order of the tabs may change. The return to Live
    // Code sends this signal as well and ends here.
    if (_nb->widget(index) != _tab_guide) return;
    try {
        open_user_guide_html(this);
    } catch (const std::exception& e) {
        // A failure to open the browser is only logged; the switch back below still happens.
        std::fprintf(stderr, "[guide] user guide failed: %s\n", e.what());
    }
    // Delayed so that the tab change now being reported can finish first. With the guide as its
    // context, the call is dropped if the guide is deleted within the delay.
    QTimer::singleShot(kBackToLiveMs, this, [this] { _nb->setCurrentWidget(_tab_live); });
}

// Runs on the timer and also right after a save in this program. A save seen one way is not loaded
// again by the other, since the stored time then matches.
void TitleCodingGuide::_poll_cfg_mtime() {
    try {
        const double mtime = logic::_get_config_mtime();
        // A time of 0.0 is ignored and the present copy stays in use. The test is for a different
        // time, not a later one, so a settings file replaced by an older one is noticed too.
        if (mtime != 0.0 && mtime != _cfg_mtime) {
            // Stored before the reload, so a reload that throws is not repeated at every check but
            // waits for the next change of the file.
            _cfg_mtime = mtime;
            _reload_cfg_and_refresh();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[guide] settings check failed: %s\n", e.what());
    }
    // Outside the try block, so a failed check does not end the polling. On a timer that is still
    // running, start() begins the interval anew, so an extra call after a save does not create a
    // second chain.
    m_poll->start(kPollMs);
}

void TitleCodingGuide::_reload_cfg_and_refresh() {
    _cfg = logic::_load_config();
    _folders = logic::guide_folders(_cfg);
    {
        // Clearing and refilling the box makes its first folder current. With signals on, the
        // handler would store that folder as the choice and the user's own would be lost.
        const QSignalBlocker block(_folder_combo);
        _folder_combo->clear();
        _folder_combo->addItems(_folders);
    }
    // A choice that the new list lacks falls back to the first folder. _update_adv() then moves
    // the box to the choice, as refilling left it on the first entry.
    if (!_folders.contains(_sel_folder)) _sel_folder = _folders.first();
    _update_basic();
    _update_adv();
}

// An empty opener, a null result and an exception all leave the pointer null and end in the same
// message.
void TitleCodingGuide::_open_title_coding() {
    QWidget* opened = nullptr;
    try {
        opened = _open_title_coding_settings ? _open_title_coding_settings(this) : nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[guide] title coding settings failed: %s\n", e.what());
    }
    if (!opened) QMessageBox::information(this, kBoxTitleCoding, kTitleCodingMissing);
    // The message box is modal, so the delay starts once it is dismissed. This reload does not
    // look at the file's time.
    QTimer::singleShot(kReloadAfterOpenMs, this, [this] { _reload_cfg_and_refresh(); });
}

void TitleCodingGuide::_open_aspects() {
    const auto current = logic::guide_current_map(_cfg, _sel_folder);
    // Item specifics belong to a mapped category, so a folder without a mapping gets a message,
    // and no window or reload follows.
    if (!current) {
        QMessageBox::information(this, kBoxAspects, kNoCategory);
        return;
    }
    try {
        if (_open_item_specifics) {
            // Passes the mapping's own folder and category number, so the window can start on the
            // entry chosen here.
            _open_item_specifics(this, text_at(*current, "folder"), text_at(*current, "ebay_category_id"));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[guide] item specifics failed: %s\n", e.what());
    }
    QTimer::singleShot(kReloadAfterOpenMs, this, [this] { _reload_cfg_and_refresh(); });
}

// Does nothing for a folder without a mapping, unlike _open_aspects(), which shows a message.
void TitleCodingGuide::_change_category() {
    if (!logic::guide_current_map(_cfg, _sel_folder)) return;
    try {
        if (_open_category_mapping) _open_category_mapping(this);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[guide] profiles window failed: %s\n", e.what());
    }
    // Reloads as soon as the opener returns, even after a failure. Changes saved later in that
    // window arrive through the save notice or the poll.
    _reload_cfg_and_refresh();
}

// The store category is changed in the same window as the category.
void TitleCodingGuide::_change_store() { _change_category(); }

void TitleCodingGuide::closeEvent(QCloseEvent* event) {
    // With WA_DeleteOnClose the object lives on until the event loop deletes it. The flag marks it
    // as gone at once; without it, reopening in that interval would return a window about to
    // vanish.
    m_closed = true;
    QWidget::closeEvent(event);
}

// ---- openers --------------------------------------------------------------------

TitleCodingGuide* _title_help_win(QWidget* parent) {
    // Without a parent there are no children to search, so the remembered guide is used, provided
    // it has not been closed.
    if (!parent) {
        TitleCodingGuide* g = orphan_guide().data();
        return g && !g->m_closed ? g : nullptr;
    }
    // Searches direct children only, so a guide that belongs to a window nested under this parent
    // is not taken for the parent's own.
    for (auto* g : parent->findChildren<TitleCodingGuide*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A closed guide waits for its deletion; it no longer counts.
        if (!g->m_closed) return g;
    }
    return nullptr;
}

TitleCodingGuide* open_title_coding_guide(QWidget* parent, const QString& tab) {
    TitleCodingGuide* g = _title_help_win(parent);
    if (!g) {
        g = new TitleCodingGuide(parent);
        // Replaces any earlier parent-less guide, which at this point is either deleted or closed.
        if (!parent) orphan_guide() = g;
    }
    // show() would leave a minimized window minimized; showNormal() restores it.
    if (g->isMinimized()) g->showNormal();
    else g->show();
    g->raise();
    g->activateWindow();
    // Lower-cased first, so "Live Code" matches "live". An empty or unknown tab leaves an open
    // guide on its present page, and a new one starts on Live Code anyway.
    const QString t = tab.toLower();
    if (t.startsWith(QLatin1String("live")) || t.startsWith(QLatin1String("practice"))) g->show_live();
    return g;
}

}  // namespace qv::gui
