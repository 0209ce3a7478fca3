#include "gui/manager/preview_card.h"

#include "manager/pressed_rows.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "gui/base/dialog_compact.h"
#include "gui/base/event_hook.h"
#include "gui/base/flow_layout.h"
#include "gui/manager/ai_part.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/draft_category.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/manager_look.h"
#include "gui/manager/preview_pane.h"
#include "gui/manager/profiles_part.h"
#include "manager/pressed_rows.h"
#include "titlecodes/local_names.h"

namespace qv::gui {

namespace {

const char* const kPresetNote =
    "When a profile is selected, every new row inherits its category, item specifics, and listing settings.";
// Single items shows the item's own profile here, beside the group that sets
// the profile for new items.
const char* const kPresetToggleClosed = "▸ Profile preset";
const char* const kPresetToggleOpen = "▾ Profile preset";
const char* const kItemPresetToggleClosed = "▸ This item's profile preset";
const char* const kItemPresetToggleOpen = "▾ This item's profile preset";
const char* const kLabelSheet = "color: #F4E7BC; font-family: \"Segoe UI Semibold\"; font-size: 11pt;";
const char* const kValueSheet = "color: #FFFFFF; font-family: \"Segoe UI\"; font-size: 11pt;";
const char* const kPresetLineSheet = "color: #DCE6EE; font-family: \"Segoe UI\"; font-size: 10pt;";

QFont chip_font() {
    QFont f(QStringLiteral("Segoe UI Semibold"));
    f.setPointSize(10);
    f.setWeight(QFont::DemiBold);
    return f;
}

// A status chip: a pill 28 pixels high with semicircular ends, the label centred.
class Chip : public QWidget {
public:
    Chip(QWidget* parent, const QString& text, const QColor& background, const QColor& text_colour)
        : QWidget(parent), m_text(text), m_background(background), m_text_colour(text_colour) {
        setObjectName("qvChip");
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAccessibleName(text);
        setFixedSize(QFontMetrics(chip_font()).horizontalAdvance(text) + 26, 28);
    }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(SURFACE_HI));  // the status row's own colour around the pill
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0), 13.5, 13.5);
        p.fillPath(pill, m_background);
        p.setPen(m_text_colour);
        p.setFont(chip_font());
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    QColor m_background;
    QColor m_text_colour;
};

QLabel* value_label(QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8("—"), parent);
    label->setStyleSheet(kValueSheet);
    label->setWordWrap(true);
    label->setMaximumWidth(290);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

}  // namespace

void PreviewCard::_build_preview_cards(QWidget* info_host, QWidget* media_host) {
    // The preview card: an accent strip across the top, then the rows.
    auto* info_lay = new QVBoxLayout(info_host);
    info_lay->setContentsMargins(0, 0, 0, 0);
    _preview_info_card = new QFrame(info_host);
    _preview_info_card->setObjectName("qvPreviewInfoCard");
    _preview_info_card->setStyleSheet(
        QString("QFrame#qvPreviewInfoCard { background: %1; border: 2px solid %2; border-top: 7px solid %2; }")
            .arg(SURFACE_HI, ACCENT));
    info_lay->addWidget(_preview_info_card);
    const bool compact = w.compact_layout();
    auto* grid = new QGridLayout(_preview_info_card);
    grid->setContentsMargins(compact ? 8 : 12, compact ? 6 : 10, compact ? 8 : 12, compact ? 8 : 12);
    grid->setHorizontalSpacing(compact ? 8 : 10);
    grid->setVerticalSpacing(compact ? 6 : 8);
    grid->setColumnStretch(1, 1);

    _preview_header_lbl = new QLabel(_preview_info_card);
    _preview_header_lbl->setObjectName("qvPreviewHeader");
    _preview_header_lbl->setStyleSheet(
        QString("color: %1; font-family: \"Segoe UI Semibold\"; font-size: 11pt; font-weight: bold;").arg(ACCENT));
    grid->addWidget(_preview_header_lbl, 0, 0, 1, 3);

    auto* band = new QFrame(_preview_info_card);
    band->setObjectName("qvTitleBand");
    band->setStyleSheet(QString("QFrame#qvTitleBand { background: %1; border: 1px solid #3C97AC; }").arg(UI_CARD_TITLE));
    auto* band_lay = new QVBoxLayout(band);
    band_lay->setContentsMargins(10, compact ? 4 : 8, 10, compact ? 4 : 8);
    _preview_title_lbl = new QLabel(band);
    _preview_title_lbl->setObjectName("qvPreviewTitle");
    // A short screen keeps the title to a line or two.
    _preview_title_lbl->setStyleSheet(QString("color: #FFFFFF; font-family: \"Segoe UI Semibold\"; font-size: %1pt;")
                                          .arg(compact ? 13 : 18));
    _preview_title_lbl->setWordWrap(true);
    _preview_title_lbl->setMaximumWidth(420);
    _preview_title_lbl->setCursor(Qt::PointingHandCursor);
    _preview_title_lbl->setToolTip("Click to rename");
    on_events(_preview_title_lbl, [this](QEvent* e) {
        if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
            QTimer::singleShot(0, &w, [this] { _rename_preview_item(); });
        // The card's grid gives a wrapped title only one line unless told.
        if (e->type() == QEvent::Resize) fit_title_height();
        return false;
    });
    band_lay->addWidget(_preview_title_lbl);
    grid->addWidget(band, 1, 0, 1, 3);

    _preview_status_row = new QWidget(_preview_info_card);
    _preview_status_row->setObjectName("qvStatusRow");
    _preview_status_row->setStyleSheet("QWidget#qvStatusRow { background: transparent; }");
    new FlowLayout(_preview_status_row, 8, 6);  // chips wrap in a narrow card
    grid->addWidget(_preview_status_row, 2, 0, 1, 3);

    struct Row {
        const char* label;
        QLabel** value;
        QPushButton** button;
        void (PreviewCard::*action)();
    };
    const Row rows[] = {
        {"Category", &_preview_category_value_lbl, &_preview_category_btn, &PreviewCard::_preview_pick_category},
        {"Profile", &_preview_profile_value_lbl, &_preview_profile_btn, &PreviewCard::_preview_choose_profile},
        {"Listing settings", &_preview_settings_value_lbl, &_preview_settings_btn,
         &PreviewCard::_preview_choose_listing_settings},
        {st._single_mode ? "Item specifics" : "Profile specifics", &_preview_specifics_value_lbl,
         &_preview_specifics_btn, &PreviewCard::_preview_edit_specifics},
    };
    int r = 3;
    for (const Row& row : rows) {
        auto* label = new QLabel(row.label, _preview_info_card);
        label->setStyleSheet(kLabelSheet);
        grid->addWidget(label, r, 0, Qt::AlignLeft | Qt::AlignTop);
        *row.value = value_label(_preview_info_card);
        grid->addWidget(*row.value, r, 1);
        *row.button = new QPushButton(_preview_info_card);
        set_style(*row.button, "Ghost.TButton");
        (*row.button)->setCursor(Qt::PointingHandCursor);
        (*row.button)->setAccessibleDescription(QString::fromUtf8(row.label));
        QObject::connect(*row.button, &QPushButton::clicked, &w, [this, action = row.action] { (this->*action)(); });
        grid->addWidget(*row.button, r, 2, Qt::AlignRight);
        ++r;
    }
    auto* desc = new QLabel("Description", _preview_info_card);
    desc->setStyleSheet(kLabelSheet);
    grid->addWidget(desc, 7, 0, Qt::AlignLeft | Qt::AlignTop);
    _preview_desc_value_lbl = value_label(_preview_info_card);
    grid->addWidget(_preview_desc_value_lbl, 7, 1, 1, 2);

    // The profile preset box.
    auto* preset = new QFrame(_preview_info_card);
    preset->setObjectName("qvPresetBox");
    preset->setStyleSheet(QString("QFrame#qvPresetBox { background: #135263; border: 1px solid %1; }").arg(UI_PANEL_BORDER));
    auto* pl = new QVBoxLayout(preset);
    pl->setContentsMargins(8, 6, 8, 8);
    pl->setSpacing(4);
    _preview_preset_toggle_btn = new QPushButton(preset);
    set_style(_preview_preset_toggle_btn, "Ghost.TButton");
    QObject::connect(_preview_preset_toggle_btn, &QPushButton::clicked, &w, [this] { _toggle_preview_preset(); });
    pl->addWidget(_preview_preset_toggle_btn, 0, Qt::AlignLeft);
    _preview_preset_body = new QWidget(preset);
    _preview_preset_body->setObjectName("qvPresetBody");
    _preview_preset_body->setStyleSheet("QWidget#qvPresetBody { background: #135263; }");
    auto* body = new QVBoxLayout(_preview_preset_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(3);
    _preview_preset_name_lbl = new QLabel(_preview_preset_body);
    _preview_preset_name_lbl->setStyleSheet("color: #FFFFFF; font-family: \"Segoe UI Semibold\"; font-size: 10pt;");
    body->addWidget(_preview_preset_name_lbl);
    for (QLabel** line : {&_preview_preset_category_lbl, &_preview_preset_specifics_lbl, &_preview_preset_settings_lbl}) {
        *line = new QLabel(_preview_preset_body);
        (*line)->setStyleSheet(kPresetLineSheet);
        (*line)->setWordWrap(true);
        (*line)->setMaximumWidth(420);
        body->addWidget(*line);
    }
    auto* note = new QLabel(kPresetNote, _preview_preset_body);
    note->setStyleSheet("color: #DCE6EE; font-family: \"Segoe UI\"; font-size: 9pt;");
    note->setWordWrap(true);
    note->setMaximumWidth(430);
    body->addWidget(note);
    pl->addWidget(_preview_preset_body);
    grid->addWidget(preset, 8, 0, 1, 3);
    grid->setRowStretch(9, 1);
    _set_preview_preset_collapsed(st._preview_preset_collapsed);
    if (st._single_mode) QTimer::singleShot(0, &w, [this] { _set_preview_preset_collapsed(true); });

    // The media card: the pictures, then the AI box.
    auto* media_lay = new QVBoxLayout(media_host);
    media_lay->setContentsMargins(0, 0, 0, 0);
    _preview_media_card = new QFrame(media_host);
    _preview_media_card->setObjectName("qvPreviewMediaCard");
    _preview_media_card->setStyleSheet(
        QString("QFrame#qvPreviewMediaCard { background: %1; border: 1px solid %2; }").arg(SURFACE_ELEV, UI_PANEL_ACCENT));
    media_lay->addWidget(_preview_media_card);
    auto* media = new QVBoxLayout(_preview_media_card);
    media->setContentsMargins(10, 10, 10, 10);
    media->setSpacing(8);
    w.preview()._build_preview_pane(_preview_media_card);

    auto* ai_box = new QFrame(_preview_media_card);
    ai_box->setObjectName("qvAiBox");
    ai_box->setStyleSheet(QString("QFrame#qvAiBox { background: #154D5C; border: 1px solid %1; }").arg(UI_PANEL_BORDER));
    auto* ai_lay = new QVBoxLayout(ai_box);
    ai_lay->setContentsMargins(8, 6, 8, 8);
    auto* head = new QHBoxLayout();
    auto* ai_title = new QLabel(QString::fromUtf8("🤖 AI assistant"), ai_box);
    ai_title->setStyleSheet(
        QString("color: %1; font-family: \"Segoe UI Semibold\"; font-size: 10pt; font-weight: bold;").arg(UI_ACCENT_HI));
    head->addWidget(ai_title, 1);
    _btn_item_ai_toggle = new QPushButton(ai_box);
    _btn_item_ai_toggle->setObjectName("qvAiToggle");
    _btn_item_ai_toggle->setAccessibleName("AI switch");
    _btn_item_ai_toggle->setFlat(true);
    QObject::connect(_btn_item_ai_toggle, &QPushButton::clicked, &w, [this] { w.ai()._toggle_item_assistant_ai(&w); });
    head->addWidget(_btn_item_ai_toggle);
    ai_lay->addLayout(head);
    auto* action_line = new QWidget(ai_box);
    action_line->setObjectName("qvAiActions");
    action_line->setStyleSheet("QWidget#qvAiActions { background: transparent; }");
    auto* actions = new FlowLayout(action_line, 8, 6);
    _btn_describe = new QPushButton("Open Item Assistant", ai_box);
    set_style(_btn_describe, "Start.TButton");
    QObject::connect(_btn_describe, &QPushButton::clicked, &w, [this] { w.ai()._describe_selected_item(); });
    _preview_analyze_btn = new QPushButton("Quick image scan", ai_box);
    set_style(_preview_analyze_btn, "Ghost.TButton");
    QObject::connect(_preview_analyze_btn, &QPushButton::clicked, &w, [this] { w.ai()._bulk_analyze_images(); });
    actions->addWidget(_btn_describe);
    actions->addWidget(_preview_analyze_btn);
    ai_lay->addWidget(action_line);
    media->addWidget(ai_box);
    // On a short screen the AI box stays right under the pictures, however
    // tall the preview card beside it grows.
    if (compact) media->addStretch(1);
    w.ai()._register_item_assistant_ai_toggle(_btn_item_ai_toggle);

    // The texts for no item until the first table fills the card.
    _update_preview_meta(nullptr);
}

// ---- filling --------------------------------------------------------------------------------------------

manager::CardInput PreviewCard::card_input(const manager::ItemView& item) const {
    manager::CardInput in;
    in.layout = manager::card_layout(st._mode, st._single_mode);
    if (item) in.item = *item;
    if (in.layout == manager::CardLayout::Single) {
        if (item) in.item_specifics_count = w.category()._single_item_specifics_count(*item);
        return in;
    }
    const auto cfg = st._cfg.get();
    in.draft_category_id = st.draft_category_id.get();
    in.draft_category_display = st.draft_category_display.get();
    in.selected_profile_id = st._selected_profile_id;
    in.selected_profile_label = st._selected_profile_label;
    in.selected_profile_settings_id =
        trimmed_text_at(w.profiles()._get_selected_profile(*cfg), "listing_settings_profile_id");
    if (!in.selected_profile_settings_id.isEmpty())
        in.selected_profile_settings_label = w.profiles()._listing_settings_profile_label(in.selected_profile_settings_id);
    in.parent_specifics_filled = manager::_count_filled_values(st._parent_specifics);
    return in;
}

void PreviewCard::_update_preview_meta(const manager::ItemView& item) {
    if (!_preview_title_lbl) return;
    try {
        const manager::CardTexts t = manager::preview_card_texts(card_input(item));
        _preview_header_lbl->setText(t.header);
        _preview_title_lbl->setText(t.title);
        fit_title_height();
        w.update_pinned_title();
        _preview_category_value_lbl->setText(t.category);
        _preview_profile_value_lbl->setText(t.profile);
        _preview_settings_value_lbl->setText(t.settings);
        _preview_specifics_value_lbl->setText(t.specifics);
        _preview_desc_value_lbl->setText(t.description);
        _preview_category_btn->setText(t.captions[0]);
        _preview_profile_btn->setText(t.captions[1]);
        _preview_settings_btn->setText(t.captions[2]);
        _preview_specifics_btn->setText(t.captions[3]);
        _preview_profile_btn->setVisible(t.profile_button_shown);
        _preview_profile_btn->setEnabled(t.profile_button_shown);
        for (QPushButton* b : {_preview_category_btn, _preview_settings_btn, _preview_specifics_btn})
            b->setEnabled(t.item_buttons_enabled);
        _btn_describe->setEnabled(t.ai_buttons_enabled);
        _preview_analyze_btn->setEnabled(t.ai_buttons_enabled);
        const std::array<QString, 4> lines = _preview_profile_summary(item);
        _preview_preset_name_lbl->setText(lines[0]);
        _preview_preset_category_lbl->setText(lines[1]);
        _preview_preset_specifics_lbl->setText(lines[2]);
        _preview_preset_settings_lbl->setText(lines[3]);
        _set_preview_chips(t.chips);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[preview] filling the card failed: %s\n", e.what());
    }
}

std::array<QString, 4> PreviewCard::_preview_profile_summary(const manager::ItemView& item) const {
    const auto cfg = st._cfg.get();
    Record profile;
    if (st._single_mode) {
        const QString pid = item ? trimmed_text_at(*item, "profile_id") : QString();
        if (!pid.isEmpty()) profile = w.profiles()._get_profile_by_id(*cfg, pid);
    } else {
        profile = w.profiles()._get_selected_profile(*cfg);
    }
    manager::PresetInput in;
    if (profile.is_object() && !profile.empty()) {
        in.profile = profile;
        const manager::CategoryParts parts = w.profiles()._item_category_parts(Record::object(), profile);
        in.category_display = parts.display.isEmpty() ? parts.id : parts.display;
        try {
            in.specifics_count = manager::_count_filled_values(w.profiles()._specifics_from_profile({}, profile, *cfg));
        } catch (const std::exception&) {
            in.specifics_count.reset();  // the profile's fixed values stand in
        }
        const QString sid = trimmed_text_at(profile, "listing_settings_profile_id");
        if (!sid.isEmpty()) in.settings_label = w.profiles()._listing_settings_profile_label(sid);
    }
    return manager::_preview_profile_summary(in);
}

void PreviewCard::_set_preview_chips(const QStringList& labels) {
    if (!_preview_status_row) return;
    for (QWidget* chip : _preview_status_widgets) delete chip;
    _preview_status_widgets.clear();
    QLayout* row = _preview_status_row->layout();
    for (const QString& label : labels) {
        const QString text = manager::_preview_trim_text(label, 36);
        const manager::ChipColors colours = manager::_preview_chip_colors(text);
        QWidget* chip = _draw_preview_chip(_preview_status_row, text, colours.background, colours.text);
        row->addWidget(chip);
        _preview_status_widgets << chip;
    }
}

QWidget* PreviewCard::_draw_preview_chip(QWidget* parent, const QString& text, const QString& background,
                                         const QString& text_colour) {
    const QString shown = text.trimmed().isEmpty() ? QString::fromUtf8("—") : manager::_preview_trim_text(text, 36);
    return new Chip(parent, shown, QColor(background), QColor(text_colour));
}

QStringList PreviewCard::chip_labels() const {
    QStringList out;
    for (QWidget* chip : _preview_status_widgets) out << static_cast<Chip*>(chip)->text();
    return out;
}

void PreviewCard::fit_title_height() {
    QLabel* title = _preview_title_lbl;
    if (!title || title->width() <= 0) return;
    const int needed = title->heightForWidth(title->width());
    if (needed > 0 && needed != title->minimumHeight()) title->setMinimumHeight(needed);
}

QList<QWidget*> PreviewCard::item_controls() const {
    return {_preview_category_btn, _preview_profile_btn,    _preview_settings_btn, _preview_specifics_btn,
            _preview_desc_value_lbl, _btn_item_ai_toggle, _btn_describe,         _preview_analyze_btn};
}

// ---- the item in focus and the buttons ------------------------------------------------------------------

manager::ItemView PreviewCard::_active_preview_item() const {
    const BucketTable& bucket = w.bucket();
    if (!bucket.tree_draft) return nullptr;
    QStringList rows = bucket.selected_keys();
    if (rows.isEmpty()) rows = bucket.shown_keys();
    return rows.isEmpty() ? nullptr : bucket.item_for_row(rows.first());
}

void PreviewCard::_preview_pick_category() {
    if (st._single_mode) {
        if (const manager::ItemView item = _active_preview_item()) w.profiles()._pick_category_for_single_item(item);
    } else if (st._mode == u"listings") {
        w.profiles()._pick_category_for_profile();
    } else {
        w.category()._pick_category_for_draft();
    }
}

void PreviewCard::_preview_choose_profile() {
    if (!st._single_mode) w.profiles()._edit_profile_window();
}

void PreviewCard::_preview_choose_listing_settings() {
    if (!st._single_mode) {
        const auto cfg = st._cfg.get();
        w.profiles()._edit_listing_settings_window(
            trimmed_text_at(w.profiles()._get_selected_profile(*cfg), "listing_settings_profile_id"));
        return;
    }
    const manager::ItemView item = _active_preview_item();
    if (!item || !w.bucket().tree_draft) return;
    try {
        w.profiles()._show_settings_popup(manager::draft_key(*item), item);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[preview] the listing settings menu failed: %s\n", e.what());
    }
}

void PreviewCard::_preview_edit_specifics() {
    if (!st._single_mode) {
        w.profiles()._open_item_specifics_for_profile();
        return;
    }
    if (const manager::ItemView item = _active_preview_item()) w.profiles()._open_single_item_specifics(item);
}

void PreviewCard::_rename_preview_item() {
    const manager::ItemView item = _active_preview_item();
    if (!item) return;
    QString current = logic::_norm_ws(text_at(*item, "clean_title"));
    if (current.isEmpty()) current = logic::_norm_ws(text_at(*item, "key"));
    const manager::PressedRows renamed = manager::PressedRows::of({{manager::draft_key(*item), item}});
    const std::optional<QString> answer = _qv_askstring(&w, "Rename item", "Item title:", {}, current, "Save");
    if (!answer) return;
    // The item the prompt was opened for, while the bucket holds it.
    const manager::PressedRows::Now now = renamed.now_in(st._draft_items);
    if (now.rows.empty()) {
        w.bucket().show_status(manager::left_rows_notice(QStringLiteral("The new title"), now.left));
        return;
    }
    // A rename is a step of undo like a table edit of the title, and locks the
    // title as that does, so a later profile application keeps it.
    if (!w.cells().edits().rename(now.rows.front().item, *answer)) return;
    w.bucket()._refresh_draft_tree();
}

void PreviewCard::_toggle_preview_preset() {
    _set_preview_preset_collapsed(_preview_preset_body && _preview_preset_body->isVisibleTo(_preview_info_card));
}

void PreviewCard::_set_preview_preset_collapsed(bool collapsed) {
    st._preview_preset_collapsed = collapsed;
    if (_preview_preset_body) _preview_preset_body->setVisible(!collapsed);
    if (_preview_preset_toggle_btn)
        _preview_preset_toggle_btn->setText(QString::fromUtf8(
            st._single_mode ? (collapsed ? kItemPresetToggleClosed : kItemPresetToggleOpen)
                            : (collapsed ? kPresetToggleClosed : kPresetToggleOpen)));
}

}  // namespace qv::gui
