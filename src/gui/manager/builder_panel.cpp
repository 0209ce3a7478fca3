/*
 * Builds one side of the manager window for the layout that the shared state st names, and
 * connects every control to the rest of the program. Values are bound to observable texts and
 * flags in st, while clicks go to handlers here or to other parts reached through the window w.
 * _build_draft_builder creates the rows first and orders them near its end, and widgets a layout
 * has no use for keep their null pointers. The remaining methods work on what it left behind: the
 * collapsible Single items rows recorded in st, the profile choice, the draft title and the main
 * item label.
 */
#include "gui/manager/builder_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <tuple>
#include <utility>

#include "gui/base/dialog_compact.h"
#include "gui/base/elided_combo.h"
#include "gui/base/event_hook.h"
#include "gui/base/field_label.h"
#include "gui/base/flow_layout.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/draft_category.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/manager_look.h"
#include "gui/manager/observable_widgets.h"
#include "gui/manager/preview_card.h"
#include "gui/manager/profiles_part.h"
#include "manager/builder_rules.h"
#include "manager/captions.h"
#include "manager/preview_card_texts.h"
#include "manager/thumbs.h"
#include "titlecodes/local_names.h"

namespace qv::gui {

namespace {

const char* const kRowNote = "Each row is its own listing. Double-click Title / Qty / Price to edit.";
// The Single items group sets what new rows get; the preview card's own
// preset box (the item's profile) sits in sight at the same time, so the two
// toggles say which is which.
const char* const kNewItemsToggleClosed = "▸ Profile for new items";
const char* const kNewItemsToggleOpen = "▾ Profile for new items";

// A row of the panel: a raised frame with the given inner margins.
QWidget* panel_row(QWidget* parent, const char* style, int left, int top, int right, int bottom) {
    auto* row = new QFrame(parent);
    set_style(row, style);
    // The padding belongs to the frame itself, so the layouts put into these rows set their own
    // margins to zero. Left at the style's default, a layout's margins would be added to this
    // padding.
    row->setContentsMargins(left, top, right, bottom);
    return row;
}

// A combobox about `width_chars` wide that may narrow to half of it.
QComboBox* combo(QWidget* parent, int width_chars, bool editable) {
    auto* c = new ElidedComboBox(parent);
    c->setEditable(editable);
    // Halved as an integer: the profile box asks for 34 characters and gets a minimum of 17, the
    // condition box 22 and 11.
    c->setMinimumContentsLength(width_chars / 2);
    // With this policy the size hint follows the length set above and not the longest entry, so a
    // long profile name does not push the panel wider.
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMaximumWidth(c->fontMetrics().averageCharWidth() * width_chars + 40);
    c->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return c;
}

}  // namespace

// The mode is read once, at the start. The widgets and the captured flag below keep the layout it
// gave even when st changes afterwards, so another layout needs the panel built again.
void BuilderPanel::_build_draft_builder(QWidget* parent) {
    const bool single = st._single_mode;
    // With _mode "listings" and _single_mode set, both this flag and the next are false; the code
    // below then takes its branches for Single items or for "no variations".
    const bool collections = st._mode == u"listings" && !single;
    const bool variations = st._mode != u"listings";
    auto* lay = new QVBoxLayout(parent);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    // 1. Header. A short screen leaves it out: the preview card's heading
    // names the side.
    const bool compact = w.compact_layout();
    if (!single && !compact) {
        auto* header = panel_row(parent, "Elev.TFrame", 10, 10, 10, 10);
        auto* hl = new QHBoxLayout(header);
        hl->setContentsMargins(0, 0, 0, 0);
        const QImage logo = manager::_make_pil_thumb(ManageListingsWindow::_rp("logo2.png"), QSize(20, 20));
        // An image that could not be made leaves the header with its title alone.
        if (!logo.isNull()) {
            auto* icon = new QLabel(header);
            icon->setPixmap(QPixmap::fromImage(logo));
            hl->addWidget(icon);
            hl->addSpacing(6);
        }
        auto* title = new QLabel(variations ? "Draft Builder" : "Review & preview", header);
        set_style(title, "H1.TLabel");
        hl->addWidget(title);
        hl->addStretch(1);
        lay->addWidget(header);
    }

    // 2. The Single items toggle row.
    QWidget* toggle_row = nullptr;
    // Outside Single items toggle_row stays null, and just the single branch of the ordering step
    // further down uses it.
    if (single) {
        toggle_row = panel_row(parent, "Top.TFrame", 10, 0, 10, 4);
        auto* tl = new QHBoxLayout(toggle_row);
        tl->setContentsMargins(0, 0, 0, 0);
        auto* toggle = manager_button(toggle_row, QString::fromUtf8(kNewItemsToggleClosed), "Ghost.TButton");
        toggle->setObjectName("qvSingleControlsToggle");
        // The window is the context object of this connection, as of the others below, so Qt drops
        // the connection when the window is destroyed. The lambda itself holds a bare this and
        // could not notice that.
        QObject::connect(toggle, &QPushButton::clicked, &w, [this] { _toggle_single_bucket_controls(); });
        tl->addWidget(toggle);
        tl->addStretch(1);
        // Kept in st because _set_single_bucket_controls_collapsed changes the caption later, when
        // this function has long returned.
        st._single_controls_toggle_btn = toggle;
    }

    // 3. The title row.
    auto* title_row = panel_row(parent, "Elev.TFrame", 10, 0, 10, 8);
    auto* trl = new QHBoxLayout(title_row);
    trl->setContentsMargins(0, 0, 0, 0);
    if (variations) {
        auto* label = new QLabel("Draft title", title_row);
        // Created for the variations layout alone; in the other layouts the pointer stays null and
        // the row holds a note instead.
        draft_title_entry = new QLineEdit(title_row);
        draft_title_entry->setObjectName("qvDraftTitle");
        bind_line_edit(draft_title_entry, st.draft_title);
        label_field(label, draft_title_entry);
        on_events(draft_title_entry, [this](QEvent* e) {
            // Whatever key is pressed in the field marks the title as the seller's, even an arrow
            // key that changes no text. Leaving the field blank takes the mark away again through
            // _maybe_restore_auto_title.
            if (e->type() == QEvent::KeyPress) st._draft_title_user_set = true;
            if (e->type() == QEvent::FocusOut) _maybe_restore_auto_title();
            return false;
        });
        trl->addWidget(label);
        trl->addSpacing(8);
        trl->addWidget(draft_title_entry, 1);
    } else {
        auto* note = new QLabel(kRowNote, title_row);
        set_style(note, "Muted.TLabel");
        note->setWordWrap(true);
        trl->addWidget(note, 1);
    }

    // 4. The profile row.
    auto* profile_row = panel_row(parent, "Elev.TFrame", 10, 0, 10, 10);
    auto* pg = new QGridLayout(profile_row);
    pg->setContentsMargins(0, 0, 0, 0);
    pg->setHorizontalSpacing(6);
    pg->setVerticalSpacing(6);
    pg->setColumnStretch(1, 1);
    // A read-only combobox on a text with its label; a choice runs the profile part's handler.
    const auto choice = [&](const char* label_text, const char* name, int width, manager::ObservableText& text,
                            void (ProfilesPart::*chosen)()) {
        auto* label = new QLabel(label_text, profile_row);
        QComboBox* c = combo(profile_row, width, false);
        c->setObjectName(name);
        bind_combo(c, text);
        label_field(label, c);
        // Qt sends textActivated for a choice made by the user and not for a text set from code.
        // Updating the bound text therefore changes the box without running the handler; code that
        // wants both has to call the handler too, as _apply_top_profile_choice does.
        QObject::connect(c, &QComboBox::textActivated, &w, [this, chosen] { (w.profiles().*chosen)(); });
        return std::pair{label, c};
    };
    QLabel* profile_label = nullptr;
    std::tie(profile_label, _cmb_profile) =
        choice("Profile", "qvProfileCombo", 34, st.var_profile_choice, &ProfilesPart::_on_profile_combo_change);
    _btn_choose_profile_top = manager_button(profile_row, "Choose profile...", "Ghost.TButton");
    QObject::connect(_btn_choose_profile_top, &QPushButton::clicked, &w, [this] { _quick_choose_top_profile(); });
    auto* edit_profile = btn_edit_profile =
        manager_button(profile_row, QString::fromUtf8(manager::EDIT_PROFILE_CAPTION), "Blue.TButton");
    QObject::connect(edit_profile, &QPushButton::clicked, &w, [this] { w.profiles()._edit_profile_window(); });
    auto* new_profile = manager_button(profile_row, "New profile...", "Ghost.TButton");
    QObject::connect(new_profile, &QPushButton::clicked, &w, [this] { w.profiles()._create_and_select_new_profile(); });
    _btn_save_imported_profile = manager_button(profile_row, "Save as...", "Ghost.TButton");
    QObject::connect(_btn_save_imported_profile, &QPushButton::clicked, &w,
                     [this] { w.profiles()._save_imported_profile_as(); });
    // Built in every layout but hidden at first. It still joins the flow of buttons below, so
    // showing it later needs no change to the layout.
    _btn_save_imported_profile->hide();
    btn_edit_listing_settings =
        manager_button(profile_row, QString::fromUtf8(manager::EDIT_LISTING_SETTINGS_CAPTION), "Ghost.TButton");
    QObject::connect(btn_edit_listing_settings, &QPushButton::clicked, &w,
                     [this] { w.profiles()._edit_listing_settings_window(); });
    pg->addWidget(profile_label, 0, 0);
    pg->addWidget(_cmb_profile, 0, 1);
    // The profile buttons go on as far as the panel is wide, then on a line below.
    auto* buttons = new QWidget(profile_row);
    buttons->setObjectName("qvProfileButtons");
    // The selector by object name keeps the transparent background on this one widget. A rule
    // without it would pass down to the buttons inside and take away their own background.
    buttons->setStyleSheet("QWidget#qvProfileButtons { background: transparent; }");
    auto* flow = new FlowLayout(buttons, 6, 6);
    for (QWidget* b : {static_cast<QWidget*>(_btn_choose_profile_top), static_cast<QWidget*>(edit_profile),
                       static_cast<QWidget*>(new_profile), static_cast<QWidget*>(_btn_save_imported_profile),
                       static_cast<QWidget*>(btn_edit_listing_settings)})
        flow->addWidget(b);
    pg->addWidget(buttons, 0, 2);
    // The spare width is shared one part to the combobox column and two parts to the buttons. The
    // combobox itself stops growing at the maximum that combo() gave it.
    pg->setColumnStretch(2, 2);
    QLabel* condition_label = nullptr;
    std::tie(condition_label, _cmb_profile_condition) = choice("Condition", "qvConditionCombo", 22, st.var_profile_condition,
                                                               &ProfilesPart::_on_profile_condition_change);
    pg->addWidget(condition_label, 1, 0);
    pg->addWidget(_cmb_profile_condition, 1, 1);
    if (collections) {
        // The third column of the condition line is filled in Collections alone; elsewhere it
        // stays empty and the pointer null.
        btn_remember_folder =
            manager_button(profile_row, QString::fromUtf8("📌 Remember for this folder"), "Ghost.TButton");
        QObject::connect(btn_remember_folder, &QPushButton::clicked, &w,
                         [this] { w.profiles()._remember_folder_profile(); });
        pg->addWidget(btn_remember_folder, 1, 2, Qt::AlignLeft);
    }

    // 5. The documentation link (Collections).
    if (collections) {
        // A non-null _draft_mode_tip is what the ordering step below tests to decide whether this
        // row is added.
        _draft_mode_tip = panel_row(parent, "Top.TFrame", 10, 2, 10, 4);
        auto* dl = new QHBoxLayout(_draft_mode_tip);
        dl->setContentsMargins(0, 0, 0, 0);
        dl->addStretch(1);
        auto* docs = new QLabel("Open docs", _draft_mode_tip);
        docs->setObjectName("qvOpenDocs");
        docs->setStyleSheet(QString("QLabel#qvOpenDocs { background: %1; color: #9FD6E5; }").arg(SURFACE));
        docs->setCursor(Qt::PointingHandCursor);
        // A QLabel has no clicked signal, so the link acts on the release of the left button, read
        // from the label's events.
        on_events(docs, [this](QEvent* e) {
            if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
                w.profiles()._open_docs_link();
            return false;
        });
        dl->addWidget(docs);
    }

    // 6. The category row.
    auto* category_row = panel_row(parent, "Elev.TFrame", 10, 0, 10, 10);
    auto* cg = new QGridLayout(category_row);
    cg->setContentsMargins(0, 0, 0, 0);
    cg->setHorizontalSpacing(8);
    cg->setColumnStretch(2, 1);
    cg->addWidget(new QLabel("Category", category_row), 0, 0);
    btn_select_category = manager_button(category_row, QString::fromUtf8(manager::SELECT_CATEGORY_CAPTION), "Start.TButton");
    // The flag is captured by value, since the local is gone by the time of a click. In
    // Collections the pick sets the category through the profile; in Single items and with
    // variations it goes through the draft's category part.
    QObject::connect(btn_select_category, &QPushButton::clicked, &w, [this, collections] {
        if (collections)
            w.profiles()._pick_category_for_profile();
        else
            w.category()._pick_category_for_draft();
    });
    cg->addWidget(btn_select_category, 0, 1);
    lbl_category = new QLabel(category_row);
    lbl_category->setObjectName("qvDraftCategory");
    lbl_category->setWordWrap(true);
    bind_label(lbl_category, st.draft_category_display);
    cg->addWidget(lbl_category, 0, 2);
    auto* spec_box = new QWidget(category_row);
    spec_box->setObjectName("qvProfileSpecificsBox");
    spec_box->setStyleSheet("QWidget#qvProfileSpecificsBox { background: transparent; }");
    auto* sb = new QVBoxLayout(spec_box);
    sb->setContentsMargins(0, 0, 0, 0);
    sb->setSpacing(2);
    auto* spec_label = new QLabel("Profile specifics", spec_box);
    set_style(spec_label, "Muted.TLabel");
    sb->addWidget(spec_label);
    btn_profile_specifics = manager_button(spec_box, QString::fromUtf8(manager::PROFILE_SPECIFICS_CAPTION), "Start.TButton");
    QObject::connect(btn_profile_specifics, &QPushButton::clicked, &w,
                     [this] { w.profiles()._open_item_specifics_for_profile(); });
    sb->addWidget(btn_profile_specifics);
    // The box spans three grid rows in the last column, so it stands beside the category, main
    // item and aspects lines without making the first line taller.
    cg->addWidget(spec_box, 0, 3, 3, 1, Qt::AlignTop | Qt::AlignRight);
    lbl_aspects = new QLabel(category_row);
    lbl_aspects->setObjectName("qvAspectsSummary");
    set_style(lbl_aspects, "Muted.TLabel");
    lbl_aspects->setWordWrap(true);
    bind_label(lbl_aspects, st.draft_aspects_summary);
    if (variations) {
        // The starting text is the one _update_main_item_label writes when there is no main item.
        // This extra line also moves the aspects summary from grid row 1 to row 2.
        lbl_main = new QLabel("Main item: (none)", category_row);
        lbl_main->setObjectName("qvMainItem");
        cg->addWidget(lbl_main, 1, 0, 1, 3);
        cg->setRowMinimumHeight(1, 0);
        cg->addWidget(lbl_aspects, 2, 0, 1, 3);
        cg->setVerticalSpacing(6);
    } else {
        cg->addWidget(lbl_aspects, 1, 0, 1, 3);
        cg->setVerticalSpacing(8);
    }

    // 8. The preview area: the preview card and the media card, 3 : 2.
    preview_area = new QWidget(parent);
    preview_area->setObjectName("qvPreviewArea");
    auto* grid = new QGridLayout(preview_area);
    const int margin = compact ? 6 : 10;
    grid->setContentsMargins(margin, margin, margin, margin);
    grid->setHorizontalSpacing(margin);
    auto* info_host = new QWidget(preview_area);
    auto* media_host = new QWidget(preview_area);
    grid->addWidget(info_host, 0, 0);
    grid->addWidget(media_host, 0, 1);
    // The narrow side of a laptop gives the texts the width, the picture less.
    grid->setColumnStretch(0, compact ? 2 : 3);
    // On a normal screen 3 : 2 gives the texts 60 % of the shared width; the compact 2 : 1 gives
    // them about 67 %.
    grid->setColumnStretch(1, compact ? 1 : 2);
    // The card part fills the two host widgets; this function decides just their place and their
    // share of the width.
    w.card()._build_preview_cards(info_host, media_host);
    if (collections) {
        auto* specs = new QPlainTextEdit(preview_area);
        specs->setObjectName("qvSpecPreview");
        specs->setAccessibleName("Item specifics");
        specs->setReadOnly(true);
        specs->setLineWrapMode(QPlainTextEdit::NoWrap);
        specs->setPlainText("Item specifics will appear here.");
        specs->setStyleSheet(QString("background: %1; color: %2; border: 0px;").arg(SURFACE_ELEV, TEXT));
        // Four lines of text plus 12 pixels: with a line spacing of 15 the box is 72 pixels high,
        // however many specifics are written into it.
        specs->setFixedHeight(specs->fontMetrics().lineSpacing() * 4 + 12);
        specs->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->addWidget(specs, 1, 0, 1, 2);
        grid->setVerticalSpacing(12);
        // Handed over through st so that the placeholder text can be replaced from outside this
        // function.
        st._spec_preview_text = specs;
    }

    // The order of the rows: Single items shows the preview first and its
    // profile preset group under it. On a short screen every layout shows
    // the preview first, so the item's own buttons are in sight.
    if (single) {
        lay->addWidget(preview_area);
        lay->addSpacing(10);
        lay->addWidget(toggle_row);
        lay->addWidget(title_row);
        lay->addWidget(profile_row);
        lay->addWidget(category_row);
        // The rows are recorded before the call below, because that call walks this very list;
        // with the list still empty it would change the caption and hide nothing.
        st._single_controls_frames = {title_row, profile_row, category_row};
        _set_single_bucket_controls_collapsed(st._single_controls_collapsed);
        // The state kept in st is applied at once above, and this zero timer collapses the group
        // as soon as the event loop runs again. The group therefore ends up collapsed even if it
        // was open when the panel was built.
        QTimer::singleShot(0, &w, [this] { _set_single_bucket_controls_collapsed(true); });
    } else {
        // The preview area is added in exactly one of two places: here on a compact screen, or
        // after the category row on a normal one.
        if (compact) lay->addWidget(preview_area);
        lay->addWidget(title_row);
        lay->addWidget(profile_row);
        if (_draft_mode_tip) lay->addWidget(_draft_mode_tip);
        lay->addWidget(category_row);
        if (!compact) lay->addWidget(preview_area);
    }

    // 10. The variation schema.
    if (variations) {
        auto* schema = panel_row(parent, "Elev.TFrame", 10, 10, 10, 10);
        schema->setObjectName("qvVariationSchema");
        auto* vg = new QGridLayout(schema);
        vg->setContentsMargins(0, 0, 0, 0);
        vg->setHorizontalSpacing(8);
        vg->setVerticalSpacing(6);
        auto* head = new QLabel("Variation schema", schema);
        head->setStyleSheet(
            QString("color: %1; font-family: \"Segoe UI Semibold\"; font-size: 10pt; font-weight: bold;").arg(UI_ACCENT_HI));
        vg->addWidget(head, 0, 0, 1, 3);
        // An attribute name: any text, or one of the usual ones.
        const auto attribute = [&](int line, const char* label_text, const char* name, const QStringList& usual,
                                   manager::ObservableText& text) {
            auto* label = new QLabel(label_text, schema);
            QComboBox* c = combo(schema, 18, true);
            c->setObjectName(name);
            // Filling an empty QComboBox makes its first entry current, so the usual names go in
            // before the text is bound. Done the other way round, that change could overwrite the
            // attribute name already held in st.
            c->addItems(usual);
            bind_combo(c, text);
            label_field(label, c);
            vg->addWidget(label, line, 0);
            vg->addWidget(c, line, 1);
            return c;
        };
        cmb_attr1 = attribute(1, "Attribute 1", "qvAttr1", {"Variant", "Color", "Size", "Type", "Style", "Material", "Theme"},
                              st.var_attr1_name);
        chk_use_attr2 = new QCheckBox("Use attribute 2", schema);
        bind_check(chk_use_attr2, st.var_use_attr2);
        // Connected after bind_check, so a state set while binding rebuilds nothing. Qt runs slots
        // in the order of connection, so a slot the binding put on this signal has run before the
        // tree is rebuilt.
        QObject::connect(chk_use_attr2, &QCheckBox::toggled, &w, [this] { w.bucket()._rebuild_draft_tree(); });
        vg->addWidget(chk_use_attr2, 1, 2);
        cmb_attr2 = attribute(2, "Attribute 2", "qvAttr2", {"Size", "Color", "Type", "Style", "Material", "Variant", "Theme"},
                              st.var_attr2_name);
        chk_parent_only = new QCheckBox("Main item is not a variation and not buyable.", schema);
        bind_check(chk_parent_only, st._ml_main_parent_only);
        QObject::connect(chk_parent_only, &QCheckBox::toggled, &w, [this] { w.bucket()._on_toggle_main_parent_only(); });
        vg->addWidget(chk_parent_only, 3, 0, 1, 3);
        // Column 3 holds no widget and takes the spare width, which keeps the attribute fields
        // together on the left.
        vg->setColumnStretch(3, 1);
        lay->addWidget(schema);
    }
    // Takes the height left over at the bottom, so the rows stay together at the top and are not
    // pulled apart.
    lay->addStretch(1);
}

// ---- the Single items group -----------------------------------------------------------------------------

void BuilderPanel::_set_single_bucket_controls_collapsed(bool collapsed) {
    st._single_controls_collapsed = collapsed;
    // The list holds QPointers, so a row that was deleted since the panel was built reads as null
    // and is skipped.
    for (const QPointer<QWidget>& row : st._single_controls_frames)
        if (row) row->setVisible(!collapsed);
    if (st._single_controls_toggle_btn)
        st._single_controls_toggle_btn->setText(
            QString::fromUtf8(collapsed ? kNewItemsToggleClosed : kNewItemsToggleOpen));
}

void BuilderPanel::_toggle_single_bucket_controls() {
    if (!st._single_mode) return;
    bool any_shown = false;
    for (const QPointer<QWidget>& row : st._single_controls_frames)
        any_shown = any_shown || (row && !row->isHidden());
    // The direction follows the rows and not the flag in st: one visible row out of three hides
    // the whole group, and the group opens again once none is visible.
    _set_single_bucket_controls_collapsed(any_shown);
}

// ---- the quick profile chooser ---------------------------------------------------------------------------

void BuilderPanel::_quick_choose_top_profile() { _open_profile_quick_chooser(_btn_choose_profile_top); }

void BuilderPanel::_open_profile_quick_chooser(QWidget* anchor) {
    std::optional<QPoint> at;
    // The point just under the anchor's lower left corner, in screen coordinates. Without an
    // anchor the position stays empty and the dialog gets none.
    if (anchor) at = anchor->mapToGlobal(QPoint(0, anchor->height()));
    const auto choices = manager::quick_profile_choices(st._profile_label_to_id, st._single_mode, st._no_profile_label);
    // The chosen entry comes back through the first callback into _apply_top_profile_choice. The
    // second one opens the profile editor from a button with the same caption as the one in the
    // panel.
    w.profiles()._show_quick_choice_dialog(
        "Select profile", choices, st._selected_profile_id.trimmed(),
        [this](const QString& id, const QString& label) { _apply_top_profile_choice(id, label); },
        [this] { w.profiles()._edit_profile_window(); }, QString::fromUtf8(manager::EDIT_PROFILE_CAPTION), at);
}

void BuilderPanel::_apply_top_profile_choice(const QString& profile_id, const QString& label) {
    const std::optional<QString> choice =
        manager::quick_pick_choice(profile_id, label, st._single_mode, st._no_profile_label);
    // An empty result means the pick stands for no choice, and the current profile stays as it is.
    if (!choice) return;
    st.var_profile_choice.set(*choice);
    // Called by hand because setting the text above raises no textActivated signal; without this
    // the box would show the new profile while its handler had not run.
    w.profiles()._on_profile_combo_change();
}

// ---- the draft title -------------------------------------------------------------------------------------

void BuilderPanel::_maybe_restore_auto_title() {
    // A title of spaces counts as empty. Any other text ends here, with both the title and its
    // user mark untouched.
    if (!st.draft_title.get().trimmed().isEmpty()) return;
    // Cleared before the main item is looked up, so with no main item the title stays blank but is
    // no longer marked as the seller's.
    st._draft_title_user_set = false;
    if (const manager::ItemView main = st._draft_items.find(st._draft_main_key))
        st.draft_title.set(logic::_norm_ws(text_at(*main, "clean_title")));
}

void BuilderPanel::_update_main_item_label() {
    // The label exists in the variations layout alone, so calling this in another layout does
    // nothing.
    if (!lbl_main) return;
    const manager::ItemView main = st._draft_items.find(st._draft_main_key);
    // The title is trimmed with a limit of 60, and the item's key is named as the second candidate
    // after clean_title. With neither, or without a main item, the label reads "(none)".
    QString title = main ? manager::_preview_trim_text(first_text(*main, {"clean_title", "key"}), 60) : QString();
    lbl_main->setText(QStringLiteral("Main item: ") + (title.isEmpty() ? QStringLiteral("(none)") : title));
}

}  // namespace qv::gui
