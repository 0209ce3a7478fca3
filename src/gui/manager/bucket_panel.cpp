/*
 * Builds the bucket panel inside a given parent: heading and count, the options of the current
 * mode, the host of the table, and a footer of three cards. Many of the widgets are stored in the
 * BucketTable or the shared state, while clicks are passed on to the bucket, publish, imports and
 * AI parts. The mode, the single-items flag and the compact flag are read while building, so the
 * widgets reflect their values at that moment. The table itself is built last, once the widgets
 * around it exist. Afterwards the only logic kept here is the "Select all" box, which works on the
 * rows the filter shows.
 */
#include "gui/manager/bucket_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/base/dialog_compact.h"
#include "gui/base/elided_combo.h"
#include "gui/base/event_hook.h"
#include "gui/base/field_label.h"
#include "gui/manager/ai_part.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/imports_part.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/manager_look.h"
#include "gui/manager/observable_widgets.h"
#include "gui/manager/preview_pane.h"
#include "gui/manager/publish_part.h"
#include "manager/builder_rules.h"
#include "manager/captions.h"

namespace qv::gui {

namespace {

const char* const kBucketHeading = "ITEMS TO REVIEW";
const char* const kSingleNote =
    "Each item keeps its own profile, category, and specifics. Select rows here to set several items at once.";
const char* const kBulkNote = "Bulk actions apply to the visible selection only.";
const char* const kNextNote = "Next: upload photos and review. Nothing is live yet.";

// A footer card: a raised frame with a thin accent border and its title,
// above its content or, where height is short, beside it.
QFrame* footer_card(QWidget* parent, const QString& title, QVBoxLayout** body, bool title_beside = false) {
    auto* card = new QFrame(parent);
    card->setObjectName("qvFooterCard");
    // The rule names the object because QLabel is itself a QFrame: a plain QFrame selector would
    // also draw the border around each label inside the card.
    card->setStyleSheet(QString("QFrame#qvFooterCard { background: %1; border: 1px solid %2; }").arg(SURFACE_ELEV,
                                                                                                   UI_PANEL_ACCENT));
    // Tight inside: in Single items the listing card holds five lines, and the
    // whole window must fit a laptop screen 768 pixels high.
    auto* head = new QLabel(title, card);
    head->setStyleSheet(
        QString("color: %1; font-family: \"Segoe UI Semibold\"; font-size: 10pt; font-weight: bold;").arg(UI_ACCENT_HI));
    QBoxLayout* lay = title_beside ? static_cast<QBoxLayout*>(new QHBoxLayout(card))
                                   : static_cast<QBoxLayout*>(new QVBoxLayout(card));
    lay->setContentsMargins(10, 6, 10, 6);
    lay->setSpacing(title_beside ? 10 : 3);
    // Stacked, the card's own layout doubles as the body, so the caller's rows follow the title
    // directly. Beside the title, the body is a separate column nested in the card's row. Callers
    // fill *body the same way in both cases.
    if (!title_beside) {
        lay->addWidget(head);
        *body = static_cast<QVBoxLayout*>(lay);
        return card;
    }
    lay->addWidget(head, 0, Qt::AlignTop);
    *body = new QVBoxLayout();
    (*body)->setSpacing(3);
    // Stretch 1 gives the body all the width the title leaves.
    lay->addLayout(*body, 1);
    return card;
}

}  // namespace

// Lays the panel out from top to bottom and expects a parent that has no layout yet, since a
// widget takes only one. The order matters at the end: _rebuild_draft_tree needs
// _draft_table_parent, and it runs after the labels, buttons and progress bar have been assigned
// to the bucket.
void BucketPanel::_build_draft_table(QWidget* parent) {
    BucketTable& bucket = w.bucket();
    const bool compact = w.compact_layout();
    auto* lay = new QVBoxLayout(parent);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    // The heading with the bucket's count. On a short screen the options of
    // the mode stand on the same line and the notes become tips.
    auto* head = new QHBoxLayout();
    head->setSpacing(12);
    auto* heading = new QLabel(kBucketHeading, parent);
    set_style(heading, "Side.TLabel");
    head->addWidget(heading);
    bucket.lbl_count = new QLabel(parent);
    bucket.lbl_count->setObjectName("qvBucketCount");
    set_style(bucket.lbl_count, "Muted.TLabel");
    head->addWidget(bucket.lbl_count);
    lay->addLayout(head);

    // The options bar of the mode.
    auto* bar = new QWidget(parent);
    bar->setObjectName("qvBucketOptions");
    auto* bl = new QHBoxLayout(bar);
    bl->setContentsMargins(compact ? 0 : 10, compact ? 0 : 6, compact ? 0 : 10, compact ? 0 : 2);
    bl->setSpacing(8);
    // One of three option bars is built. A mode other than "listings", such as "varistack", gets
    // the "Item specifics" box even when _single_mode is set. In "listings", batch work gets "Show
    // all item specifics" and Single items gets the filter with "Select all". The check box and
    // combo pointers of the branches not taken are not assigned here.
    if (st._mode != u"listings") {
        chk_ml_specs = new QCheckBox("Item specifics", bar);
        bind_check(chk_ml_specs, st._show_ml_specs);
        QObject::connect(chk_ml_specs, &QCheckBox::toggled, &w, [this] { w.bucket()._on_toggle_ml_specs(); });
        bl->addWidget(chk_ml_specs);
    } else if (!st._single_mode) {
        chk_show_all_specs = new QCheckBox("Show all item specifics", bar);
        bind_check(chk_show_all_specs, st.var_show_all_specs);
        QObject::connect(chk_show_all_specs, &QCheckBox::toggled, &w,
                         [this] { w.bucket()._on_toggle_show_all_specs(); });
        bl->addWidget(chk_show_all_specs);
    } else {
        // The note on a line of its own above the filter: beside it, a narrow
        // window would wrap it a word to a line and push the footer away.
        auto* rows = new QVBoxLayout();
        rows->setSpacing(4);
        auto* note = new QLabel(kSingleNote, bar);
        set_style(note, "Muted.TLabel");
        note->setWordWrap(true);
        // The hidden note never enters the layout, but it is still a child of bar and is deleted
        // with it.
        if (compact) {
            heading->setToolTip(kSingleNote);
            note->hide();
        } else {
            rows->addWidget(note);
        }
        auto* controls = new QHBoxLayout();
        controls->setSpacing(8);
        auto* label = new QLabel("Category filter", bar);
        controls->addWidget(label);
        auto* combo = new ElidedComboBox(bar);
        combo->setObjectName("qvCategoryFilter");
        // Together with the size policy below, this bases the combo's width on about 30 characters
        // instead of its longest entry, so a long category name cannot widen the whole panel.
        combo->setMinimumContentsLength(30);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->addItem(QString::fromUtf8(manager::ALL_CATEGORIES));
        bind_combo(combo, st.var_single_category_filter);
        // textActivated fires only when the user picks an entry. Code that refills the combo or
        // changes its choice therefore does not start a refresh through this connection.
        QObject::connect(combo, &QComboBox::textActivated, &w, [this] { w.bucket()._refresh_draft_tree(); });
        label_field(label, combo);
        st._single_filter_combo = combo;
        controls->addWidget(combo);
        chk_select_all = new QCheckBox("Select all", bar);
        // Bound before the handler is connected. Qt runs slots in the order they were connected,
        // so anything the binding attaches to the box runs first, and the handler below reads
        // var_single_select_all, not the box.
        bind_check(chk_select_all, st.var_single_select_all);
        QObject::connect(chk_select_all, &QCheckBox::toggled, &w,
                         [this] { _toggle_select_all_visible_draft_items(); });
        controls->addWidget(chk_select_all);
        auto* bulk = new QLabel(kBulkNote, bar);
        set_style(bulk, "Muted.TLabel");
        // On the compact heading line a wrapped note would make the line taller, so it stays on
        // one line there.
        bulk->setWordWrap(!compact);
        controls->addWidget(bulk, 1);
        rows->addLayout(controls);
        bl->addLayout(rows, 1);
    }
    // Pushes the lone check box to the left. In Single items the rows layout already takes the
    // free width with its own stretch of 1.
    if (!st._single_mode) bl->addStretch(1);
    if (compact) {
        head->addSpacing(12);
        head->addWidget(bar, 1);
    } else {
        head->addStretch(1);
        lay->addWidget(bar);
        // The Single items notes wrap; the splitter sizes the panel by minimum
        // heights alone, so the bar's wrapped height is made its minimum, else
        // the footer below is squeezed over its own buttons.
        on_events(bar, [bar, bl](QEvent* e) {
            // Only wrapping labels make the height depend on the width, so a bar with just a check
            // box keeps its natural minimum. Setting the minimum height leaves the width alone, so
            // the resize it may cause computes the same height again and the layout settles.
            if (e->type() == QEvent::Resize && bl->hasHeightForWidth())
                bar->setMinimumHeight(bl->totalHeightForWidth(bar->width()));
            return false;
        });
    }

    // The host of the bucket table; the bucket builds its first table in it.
    // On a short screen the footer cards stand beside it, one above the other.
    auto* body = new QHBoxLayout();
    body->setSpacing(10);
    bucket._draft_table_parent = new QWidget(parent);
    bucket._draft_table_parent->setObjectName("qvDraftTableHost");
    auto* host = new QVBoxLayout(bucket._draft_table_parent);
    host->setContentsMargins(compact ? 0 : 10, 4, compact ? 0 : 10, 0);
    body->addWidget(bucket._draft_table_parent, 1);
    lay->addLayout(body, 1);

    // The footer: listing actions, the AI action, status feedback (1 : 1 : 2).
    auto* footer = new QWidget(parent);
    footer->setObjectName("qvBucketFooter");
    // The cards stand in a column in compact layout and in a row otherwise. The stretch factors
    // given to them below therefore share out height in the first case and width in the second.
    QBoxLayout* fl = compact ? static_cast<QBoxLayout*>(new QVBoxLayout(footer))
                             : static_cast<QBoxLayout*>(new QHBoxLayout(footer));
    fl->setContentsMargins(compact ? 0 : 10, compact ? 4 : 10, compact ? 0 : 10, compact ? 0 : 6);
    fl->setSpacing(compact ? 6 : 10);

    QVBoxLayout* actions = nullptr;
    QFrame* listing = footer_card(footer, "Listing actions", &actions);
    auto* line = new QHBoxLayout();
    bucket.create_button =
        manager_button(listing, st._mode == u"varistack" ? "Create draft" : "Review batch", "Start.TButton");
    QObject::connect(bucket.create_button, &QPushButton::clicked, &w, [this] { w.publish()._create_draft(); });
    line->addWidget(bucket.create_button);
    auto* add_sel = manager_button(listing, manager::add_to_bucket_caption(st._mode), "Ghost.TButton");
    QObject::connect(add_sel, &QPushButton::clicked, &w, [this] { w.bucket()._add_selected_to_draft(); });
    // The create and remove buttons are kept on the bucket so that they can be reached after the
    // build. The add and clear buttons remain local and act only through their clicks.
    auto* del = bucket.remove_button =
        manager_button(listing, QString::fromUtf8(manager::REMOVE_FROM_BUCKET_CAPTION), "Ghost.TButton");
    QObject::connect(del, &QPushButton::clicked, &w, [this] { w.bucket()._remove_selected_from_draft(); });
    auto* clear = manager_button(listing, "Clear all", "Ghost.TButton");
    QObject::connect(clear, &QPushButton::clicked, &w, [this] { w.bucket()._clear_draft_all(); });
    line->addWidget(add_sel);
    line->addWidget(del);
    line->addWidget(clear);
    // A hidden widget takes no room in a layout, so until the banner is shown only the 14 px of
    // spacing before it is used.
    bucket._revise_mode_lbl = new QLabel(listing);
    bucket._revise_mode_lbl->setObjectName("qvReviseBanner");
    bucket._revise_mode_lbl->hide();
    line->addSpacing(14);
    line->addWidget(bucket._revise_mode_lbl);
    line->addStretch(1);
    actions->addLayout(line);

    auto* files = new QHBoxLayout();
    // The leading stretch moves the file buttons to the right edge, while the line above ends with
    // its stretch and so keeps its buttons on the left.
    files->addStretch(1);
    auto* last = manager_button(listing, QString::fromUtf8("📂 Open last batch (web)"), "Ghost.TButton");
    QObject::connect(last, &QPushButton::clicked, &w, [this] { w.publish()._open_last_web_batch(); });
    auto* save = manager_button(listing, "Save draft", "Ghost.TButton");
    QObject::connect(save, &QPushButton::clicked, &w, [this] { w.imports()._save_draft(); });
    auto* load = manager_button(listing, "Import draft / CSV", "Ghost.TButton");
    QObject::connect(load, &QPushButton::clicked, &w, [this] { w.imports()._load_draft(); });
    files->addWidget(last);
    files->addWidget(save);
    files->addWidget(load);
    actions->addLayout(files);

    if (st._single_mode) {
        // Done before the schedule widgets are filled, so _refresh_schedule_ui at the end of this
        // block works on what is left after the drop.
        w.publish()._drop_expired_schedule();
        auto* head_label = new QLabel("Schedule", listing);
        head_label->setStyleSheet(
            QString("color: %1; font-family: \"Segoe UI Semibold\"; font-size: 10pt; font-weight: bold;")
                .arg(UI_ACCENT_HI));
        auto* row = new QHBoxLayout();
        // Both this label and the schedule button must be assigned before _refresh_schedule_ui
        // runs. They are assigned only in Single items.
        bucket._schedule_state_lbl = new QLabel(listing);
        bucket._schedule_state_lbl->setObjectName("qvScheduleState");
        set_style(bucket._schedule_state_lbl, "Muted.TLabel");
        bucket._schedule_button = manager_button(listing, QString(), "Ghost.TButton");
        bucket._schedule_button->setObjectName("qvScheduleButton");
        QObject::connect(bucket._schedule_button, &QPushButton::clicked, &w,
                         [this] { w.publish()._open_single_publish_schedule_dialog(); });
        auto* next = new QLabel(kNextNote, listing);
        set_style(next, "Muted.TLabel");
        next->setWordWrap(true);
        next->setMaximumWidth(340);
        // The wide card has five lines below its title: two of buttons, then the heading, the
        // schedule row and the note. The compact one has three, because the heading joins the
        // schedule row and the note becomes a tip.
        if (compact) {
            // The heading leads the schedule's line; the note is the create button's tip.
            row->addWidget(head_label);
            row->addSpacing(8);
            bucket.create_button->setToolTip(kNextNote);
            next->hide();
        } else {
            actions->addWidget(head_label);
        }
        row->addWidget(bucket._schedule_state_lbl, 1);
        row->addWidget(bucket._schedule_button);
        actions->addLayout(row);
        if (!compact) actions->addWidget(next);
        w.publish()._refresh_schedule_ui();
    }
    fl->addWidget(listing, compact ? 0 : 1);

    QVBoxLayout* ai_body = nullptr;
    // This card and the status card put their title beside the content in compact layout to save
    // height. The listing card keeps its title above, as its lines of buttons need the full width.
    QFrame* ai_card = footer_card(footer, "AI actions", &ai_body, compact);
    bucket._bulk_apply_btn =
        manager_button(ai_card, QString::fromUtf8("🧠 Bulk Review Assistant (selection)"), "Accent.TButton");
    QObject::connect(bucket._bulk_apply_btn, &QPushButton::clicked, &w, [this] { w.ai()._bulk_apply_ai_values(); });
    ai_body->addWidget(bucket._bulk_apply_btn);
    ai_body->addStretch(1);
    fl->addWidget(ai_card, compact ? 0 : 1);

    QVBoxLayout* status_body = nullptr;
    QFrame* status = footer_card(footer, "Status / feedback", &status_body, compact);
    bucket._bulk_img_lbl = new QLabel(status);
    bucket._bulk_img_lbl->setObjectName("qvBucketFeedback");
    set_style(bucket._bulk_img_lbl, "Muted.TLabel");
    bucket._bulk_img_lbl->setWordWrap(true);
    status_body->addWidget(bucket._bulk_img_lbl);
    bucket._bulk_img_progress = new QProgressBar(status);
    bucket._bulk_img_progress->setTextVisible(false);
    bucket._bulk_img_progress->setFixedWidth(280);
    bucket._bulk_img_progress->hide();
    status_body->addWidget(bucket._bulk_img_progress);
    status_body->addStretch(1);
    // In the compact column the status card alone has a stretch, so it takes the spare height. In
    // the wide row, 800 px shared by stretch alone would give the cards 200, 200 and 400.
    fl->addWidget(status, compact ? 1 : 2);
    if (compact) {
        // As wide as the listing card's longest line of buttons; wider only
        // while the revise banner stands in it.
        footer->setMinimumWidth(listing->minimumSizeHint().width());
        // With Maximum the footer never grows past its size hint, so extra window width goes to
        // the table host. The minimum above is measured only now because the listing card has to
        // hold all its buttons first.
        footer->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        body->addWidget(footer, 0);
    } else {
        lay->addWidget(footer);
        // Its notes wrap in a narrow window too; the wrapped height is its minimum.
        on_events(footer, [footer, fl](QEvent* e) {
            if (e->type() == QEvent::Resize && fl->hasHeightForWidth())
                footer->setMinimumHeight(fl->totalHeightForWidth(footer->width()));
            return false;
        });
    }

    // The first table, which also fills the preview.
    bucket._rebuild_draft_tree();
}

// ---- Single items ------------------------------------------------------------------------

void BucketPanel::_toggle_select_all_visible_draft_items() {
    BucketTable& bucket = w.bucket();
    // The box may be switched while no table exists, and then there is nothing to select.
    if (!bucket.tree_draft) return;
    const QStringList rows = bucket.shown_keys();  // the rows the filter shows
    // With no row shown a ticked box would claim a selection that does not exist, so its value
    // goes back to false. The preview is left as it is.
    if (rows.isEmpty()) {
        st.var_single_select_all.set(false);
        return;
    }
    if (st.var_single_select_all.get()) {
        bucket.select_keys(rows);
        // The list cannot be empty here because of the return above, so first() is valid.
        bucket.select_row(rows.first());
    } else {
        // Unticking asks for an empty selection, so rows picked by hand are dropped too, not only
        // those the box had selected.
        bucket.select_keys({});
    }
    // Comes after both branches so that the preview is drawn from the new selection.
    w.preview()._refresh_preview();
}

}  // namespace qv::gui
