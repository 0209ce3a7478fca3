/*
 * Builds the batch settings window with its Basic, Policies and Template panes, keeps it in step
 * with the saved settings, and hands the result on when the seller presses "Go!". The constructor
 * fills the fields from a snapshot of the shared settings (m_own), then refreshes policies and
 * conditions through background calls whose results update the boxes later. Changes are written
 * through m_writer, and m_own is read again after a successful write of a preset or a policy pick.
 * The window deletes itself on close, so code that runs a callback or a message box holds a
 * QPointer and checks it before touching members again. m_finishing marks that the window is on
 * its way out: from then on closing asks nothing and saved settings are no longer followed.
 */
#include "gui/classic/start_tabs_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <utility>

#include "base/colours.h"
#include "base/site_code.h"
#include "gui/base/date_picker.h"
#include "gui/base/dialog_compact.h"
#include "gui/base/field_label.h"
#include "gui/base/screen_fit.h"
#include "gui/classic/template_editor.h"
#include "base/async.h"
#include "gui/base/settings_account.h"
#include "settings/config.h"
#include "settings/shared_settings.h"
#include "settings/settings_notice.h"

namespace qv::gui {

namespace {

const char* const kStartHeading = "Prepare your listing - pick, set & review";
const char* const kTip = "Prepare your listing - pick categories, set policies, review template.";
const char* const kCondHint = "Used as default only. Items with their own condition override keep that value.";
// _sync_listing tells the two apart by testing whether the text starts with "auction", ignoring
// case, so a renamed entry must still pass or fail that test as it does now.
const QStringList kTypes{"Auction", "FixedPrice"};
const QStringList kDurations{"1", "3", "5", "7", "10"};

// %1 is the background, %2 the text colour and %3 the background under the mouse; show_pane fills
// them in that order.
const char* const kPill =
    "QPushButton { background: %1; color: %2; border: 0px; border-radius: 12px; padding: 6px 18px; }"
    "QPushButton:hover { background: %3; }";
// The background is fixed here, so the text colour is %1, not %2 as in the style above.
const char* const kPillOn =
    "QPushButton { background: #2B7D93; color: %1; border: 0px; border-radius: 12px; padding: 6px 18px; }";

// The match is exact and case-sensitive. With kDurations, "7" selects index 2, while "30" gives -1
// and leaves the box on its old entry, so the box can differ from the value passed in.
void set_text_or_keep(QComboBox* cb, const QString& text) {
    const int i = cb->findText(text);
    if (i >= 0) cb->setCurrentIndex(i);
}

}  // namespace

// The order of the steps matters: the widgets come first, then the values from the settings, then
// the listing rule that reads those values, then the loads that refill the policy and condition
// boxes. The window shows itself at the end, so a caller needs no show().
StartTabsWindow::StartTabsWindow(QWidget* parent, const QString& initial_folder, bool is_multilisting,
                                 const QString& category_id)
    : QWidget(parent, Qt::Window),
      _parent(parent),
      _is_multilisting(is_multilisting),
      _init_category_id(category_id.trimmed()) {
    setObjectName("qvStartTabsWindow");
    // A finished close frees this object. Any method that can lead to a close has to check a
    // QPointer before it uses a member again.
    setAttribute(Qt::WA_DeleteOnClose);

    // 1. Title, icon, size, palette.
    setWindowTitle(QStringLiteral("Start - Quorvex v%1").arg(APP_VERSION()));
    apply_app_icon(this);
    apply_theme(this);
    clamp_to_screen(this, {1120, 820}, {1000, 720});

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 12);
    outer->setSpacing(10);

    // 2. Head row and tip.
    auto* head = new QHBoxLayout();
    QPixmap logo;
    // A logo that can't be loaded is left out, and the heading moves to the left edge.
    if (logo.load(resource_path("logo2.png")) && !logo.isNull()) {
        auto* pic = new QLabel(this);
        pic->setObjectName("qvBatchLogo");
        pic->setPixmap(logo.scaled(260, 260, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        head->addWidget(pic);
    }
    auto* heading = new QLabel(kStartHeading, this);
    heading->setStyleSheet(
        QStringLiteral("color: %1; font-family: 'Segoe UI'; font-size: 16pt; font-weight: bold;").arg(ACCENT));
    head->addWidget(heading, 1);
    go_button = new QPushButton("Go!", this);
    go_button->setObjectName("qvGo");
    set_style(go_button, "Accent.TButton");
    go_button->setMinimumWidth(110);
    head->addWidget(go_button, 0, Qt::AlignTop | Qt::AlignRight);
    outer->addLayout(head);
    outer->addWidget(_tip_balloon(this, kTip));

    // 3. Preset bar.
    auto* presets = new QHBoxLayout();
    auto* preset_label = new QLabel("Preset:", this);
    presets->addWidget(preset_label);
    preset_cb = new QComboBox(this);
    label_field(preset_label, preset_cb);
    preset_cb->setObjectName("qvPresetList");
    preset_cb->setMinimumContentsLength(28);
    preset_cb->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    presets->addWidget(preset_cb);
    auto* save_preset = new QPushButton("Save as preset...", this);
    save_preset->setObjectName("qvSavePreset");
    auto* delete_preset = new QPushButton("Delete", this);
    delete_preset->setObjectName("qvDeletePreset");
    presets->addWidget(save_preset);
    presets->addWidget(delete_preset);
    presets->addStretch(1);
    outer->addLayout(presets);

    // 4. Three panes with pill buttons under them.
    m_panes = new QStackedWidget(this);
    outer->addWidget(m_panes, 1);
    auto* pills = new QHBoxLayout();
    pills->addStretch(1);
    const char* pill_names[] = {"Basic", "Policies", "Template"};
    for (int i = 0; i < 3; ++i) {
        m_pills[i] = new QPushButton(pill_names[i], this);
        m_pills[i]->setObjectName(QStringLiteral("qvPill%1").arg(pill_names[i]));
        pills->addWidget(m_pills[i]);
        // The loop number is captured by value and used as the page index, so the pages must be
        // added to m_panes in the order of pill_names: Basic 0, Policies 1, Template 2.
        connect(m_pills[i], &QPushButton::clicked, this, [this, i] { show_pane(i); });
    }
    pills->addStretch(1);
    outer->addLayout(pills);

    // 5. Basic pane.
    auto* basic = new QWidget(m_panes);
    auto* bg = new QGridLayout(basic);
    bg->setColumnStretch(2, 1);
    bg->setHorizontalSpacing(12);
    bg->setVerticalSpacing(10);
    // A caption is placed at the current row and its field moves the counter on. After the last
    // field the counter stands on the first free row, which takes the spare height.
    int row = 0;
    auto* listing_label = new QLabel("Listing type:", basic);
    bg->addWidget(listing_label, row, 0);
    listing_cb = new QComboBox(basic);
    label_field(listing_label, listing_cb);
    listing_cb->setObjectName("qvListingType");
    listing_cb->addItems(kTypes);
    bg->addWidget(listing_cb, row++, 1);
    duration_label = new QLabel("Duration:", basic);
    bg->addWidget(duration_label, row, 0);
    auto* duration_host = new QWidget(basic);
    auto* dl = new QHBoxLayout(duration_host);
    dl->setContentsMargins(0, 0, 0, 0);
    duration_cb = new QComboBox(duration_host);
    duration_cb->setObjectName("qvDuration");
    duration_cb->addItems(kDurations);
    label_field(duration_label, duration_cb);
    gtc_label = new QLabel("GTC", duration_host);
    gtc_label->setObjectName("qvGtc");
    dl->addWidget(duration_cb);
    dl->addWidget(gtc_label);
    dl->addStretch(1);
    bg->addWidget(duration_host, row++, 1);
    auto* condition_label = new QLabel("Condition:", basic);
    bg->addWidget(condition_label, row, 0);
    condition_cb = new QComboBox(basic);
    label_field(condition_label, condition_cb);
    condition_cb->setObjectName("qvCondition");
    condition_cb->addItems(CONDITION_OPTIONS());
    condition_cb->setMinimumContentsLength(30);
    bg->addWidget(condition_cb, row++, 1);
    auto* cond_desc_label = new QLabel("Condition description (optional):", basic);
    bg->addWidget(cond_desc_label, row, 0);
    cond_desc = new QLineEdit(basic);
    label_field(cond_desc_label, cond_desc);
    cond_desc->setObjectName("qvConditionDescription");
    cond_desc->setMinimumWidth(420);
    bg->addWidget(cond_desc, row++, 1, 1, 2);
    auto* hint = new QLabel(kCondHint, basic);
    // The hint's grey was picked for a light window: on the surface it takes
    // the nearest shade that reads.
    hint->setStyleSheet(QStringLiteral("color: %1; font-family: Arial; font-size: 8pt; font-style: italic;")
                            .arg(readable_on(QColor("#5f6b72"), QColor(SURFACE), kReadableText).name()));
    bg->addWidget(hint, row++, 1, 1, 2);
    bg->addWidget(new QLabel("Schedule listing:", basic), row, 0);
    auto* sched_host = new QWidget(basic);
    auto* sl = new QHBoxLayout(sched_host);
    sl->setContentsMargins(0, 0, 0, 0);
    sched_lbl = new QLabel(logic::PUBLISH_IMMEDIATELY, sched_host);
    sched_lbl->setObjectName("qvSchedule");
    auto* pick = new QPushButton("Pick...", sched_host);
    pick->setObjectName("qvPickSchedule");
    auto* clear = new QPushButton("Clear", sched_host);
    clear->setObjectName("qvClearSchedule");
    sl->addWidget(sched_lbl);
    sl->addWidget(pick);
    sl->addWidget(clear);
    sl->addStretch(1);
    bg->addWidget(sched_host, row++, 1, 1, 2);
    auto* interval_label = new QLabel("Time between Listings (min):", basic);
    bg->addWidget(interval_label, row, 0);
    interval_entry = new QLineEdit(basic);
    label_field(interval_label, interval_entry);
    interval_entry->setObjectName("qvInterval");
    interval_entry->setMaximumWidth(120);
    bg->addWidget(interval_entry, row++, 1);
    bg->setRowStretch(row, 1);
    m_panes->addWidget(basic);

    // 6. Policies pane.
    auto* pol = new QWidget(m_panes);
    auto* pg = new QGridLayout(pol);
    pg->setColumnStretch(2, 1);
    pg->setHorizontalSpacing(12);
    pg->setVerticalSpacing(10);
    row = 0;
    auto* loc_label = new QLabel("Location (City, State)*:", pol);
    pg->addWidget(loc_label, row, 0);
    loc_entry = new QLineEdit(pol);
    label_field(loc_label, loc_entry);
    loc_entry->setObjectName("qvLocation");
    loc_entry->setMinimumWidth(320);
    pg->addWidget(loc_entry, row++, 1);
    // Adds one caption and box and moves the shared row counter on, so the order of the calls is
    // the order on screen. The boxes stay empty until apply_policy_lists fills them.
    auto policy_row = [&](const char* label, const char* name) {
        auto* caption = new QLabel(label, pol);
        pg->addWidget(caption, row, 0);
        auto* cb = new QComboBox(pol);
        label_field(caption, cb);
        cb->setObjectName(name);
        cb->setMinimumContentsLength(32);
        pg->addWidget(cb, row++, 1);
        return cb;
    };
    ship_cb = policy_row("Shipping policy:", "qvShipping");
    ret_cb = policy_row("Return policy:", "qvReturn");
    pay_cb = policy_row("Payment policy:", "qvPayment");
    store_cb = policy_row("Store category:", "qvStore");
    auto* vat_label = new QLabel("VAT %:", pol);
    pg->addWidget(vat_label, row, 0);
    vat_entry = new QLineEdit(pol);
    label_field(vat_label, vat_entry);
    vat_entry->setObjectName("qvVat");
    vat_entry->setMaximumWidth(120);
    pg->addWidget(vat_entry, row++, 1);
    pg->setRowStretch(row, 1);
    m_panes->addWidget(pol);

    // 7. Template pane.
    auto* tpl = new QWidget(m_panes);
    auto* tl = new QVBoxLayout(tpl);
    auto* edit = new QPushButton("Edit Template...", tpl);
    edit->setObjectName("qvEditTemplate");
    tl->addWidget(edit, 0, Qt::AlignLeft);
    tl->addStretch(1);
    m_panes->addWidget(tpl);
    // Has to wait until the three pages are in the stack and the pills exist, since it selects a
    // page and styles the pills.
    show_pane(0);

    // 8. Initial values.
    m_own = settings::shared().cfg;
    const Record cfg = *m_own;
    m_writer.take(cfg);
    m_status = new SettingsStatus(m_writer, this);
    outer->insertWidget(0, m_status);
    const logic::BatchInitial init = logic::initial_batch_values(cfg, _is_multilisting);
    listing_cb->setCurrentText(init.listing.listing_type);
    // duration_var holds the duration that presets and "Go!" read; the box just displays it. That
    // is why the box may be hidden or lack the value without the value being lost.
    duration_var = init.listing.duration;
    set_text_or_keep(duration_cb, duration_var);
    _last_auction_duration = init.listing.last_auction_duration;
    // A box that can't be edited ignores setCurrentText for an unknown text, so a saved condition
    // outside the built-in list is added before it is selected.
    if (condition_cb->findText(init.condition) < 0) condition_cb->addItem(init.condition);
    condition_cb->setCurrentText(init.condition);
    cond_desc->setText(init.condition_description);
    interval_entry->setText(init.listing.interval);
    vat_entry->setText(init.vat);
    loc_entry->setText(init.location);

    // 9. The listing type rule.
    _sync_listing();
    if (_is_multilisting) {
        // In a multi-listing the type is fixed and the duration has no meaning to the seller here,
        // so neither signal is connected.
        listing_cb->setEnabled(false);
        duration_label->hide();
        duration_cb->hide();
        gtc_label->hide();
    } else {
        // The activated signal comes from a choice by the user, not from setCurrentIndex or
        // setCurrentText, so filling the boxes from code doesn't run these handlers.
        connect(listing_cb, &QComboBox::activated, this, [this](int) { _sync_listing(); });
        connect(duration_cb, &QComboBox::activated, this, [this](int) { duration_var = duration_cb->currentText(); });
    }

    rebuild_preset_list(QString());
    connect(preset_cb, &QComboBox::activated, this, [this](int i) {
        // Entry 0 is the "no preset" line; choosing it leaves the fields as they are.
        if (i > 0) _apply_preset(preset_cb->itemText(i));
    });
    connect(save_preset, &QPushButton::clicked, this, &StartTabsWindow::_save_preset);
    connect(delete_preset, &QPushButton::clicked, this, &StartTabsWindow::_delete_preset);
    connect(pick, &QPushButton::clicked, this, &StartTabsWindow::_pick_schedule);
    connect(clear, &QPushButton::clicked, this, &StartTabsWindow::_clear_schedule);
    connect(edit, &QPushButton::clicked, this, &StartTabsWindow::_open_split_editor);
    connect(go_button, &QPushButton::clicked, this, &StartTabsWindow::_on_go);
    connect(condition_cb, &QComboBox::activated, this, [this](int) {
        // Once the conditions are loaded, a change of condition keeps the description text. Before
        // that, a condition that takes no description also clears it.
        if (m_conditions_loaded) _on_condition_changed();
        else _apply_condition_desc_state();
    });

    // 10. Policy lists.
    _load_policies_and_defaults();
    settings::listen_saved(this, [this] { follow_saved_settings(); });

    // 11. Conditions of the batch's category.
    QString cat = _init_category_id;
    if (cat.isEmpty()) cat = logic::_get_active_category_id(cfg);
    if (cat.isEmpty()) cat = logic::_infer_primary_category_id(cfg);
    _load_conditions_async(cat);

    // 12. Show; the hidden folder holder.
    _folder_entry = new QLineEdit(this);
    _folder_entry->setObjectName("qvFolder");
    _folder_entry->setText(initial_folder);
    _folder_entry->hide();
    show();
    raise();
    activateWindow();
}

StartTabsWindow::~StartTabsWindow() = default;

// Expects 0 to 2. All three pills are styled again on each call, so the one that was lit before
// goes back to the plain style.
void StartTabsWindow::show_pane(int index) {
    m_panes->setCurrentIndex(index);
    for (int i = 0; i < 3; ++i) {
        m_pills[i]->setStyleSheet(i == index ? QString(kPillOn).arg(TEXT)
                                             : QString(kPill).arg(SURFACE_ELEV, TEXT, SURFACE_HI));
    }
}

// ---- listing type -------------------------------------------------------------

void StartTabsWindow::_sync_listing() {
    logic::ListingState s;
    s.listing_type = listing_cb->currentText();
    s.duration = duration_var;
    s.last_auction_duration = _last_auction_duration;
    s.interval = interval_entry->text();
    s = logic::sync_listing(s);
    duration_var = s.duration;
    _last_auction_duration = s.last_auction_duration;
    const bool auction = s.listing_type.toLower().startsWith("auction");
    // The box offers auction durations, so for another type it keeps its old selection while
    // duration_var takes the new value.
    if (auction) set_text_or_keep(duration_cb, s.duration);
    // The constructor hid these for a multi-listing; setVisible would bring one of them back.
    if (!_is_multilisting) {
        duration_cb->setVisible(auction);
        gtc_label->setVisible(!auction);
    }
    interval_entry->setText(s.interval);
    interval_entry->setEnabled(s.interval_enabled);
}

// ---- schedule and template ------------------------------------------------------

void StartTabsWindow::_pick_schedule() {
    const auto when = pick_scheduled_datetime(m_panes->widget(0), QDateTime::currentDateTime().addSecs(30 * 60));
    if (!when) return;
    sched_lbl->setText(logic::schedule_label(*when));
}

// The label's text is itself the stored schedule, which _on_go reads, so putting back this text is
// the whole reset.
void StartTabsWindow::_clear_schedule() { sched_lbl->setText(logic::PUBLISH_IMMEDIATELY); }

void StartTabsWindow::_open_split_editor() { open_start_template_editor(this); }

// ---- presets ------------------------------------------------------------------

void StartTabsWindow::rebuild_preset_list(const QString& choose) {
    preset_cb->clear();
    preset_cb->addItem(logic::NO_PRESET);
    preset_cb->addItems(logic::preset_names(*m_own));
    const int i = choose.isEmpty() ? 0 : preset_cb->findText(choose);
    preset_cb->setCurrentIndex(i < 0 ? 0 : i);
}

// Copies a preset into the fields. A key that is absent or null leaves its field alone, so a
// partial preset changes part of the window. The policy picks made here change the boxes without
// being saved as the seller's choice, since save_policy_pick runs on a user's pick.
void StartTabsWindow::_apply_preset(const QString& name) {
    if (name.isEmpty() || name == logic::NO_PRESET) return;
    const auto preset = logic::find_preset(*m_own, name);
    if (!preset) return;
    // An empty text counts as a value here: a preset saved with an empty description empties the
    // field.
    auto text = [&](const char* key) -> std::optional<QString> {
        const Record* v = qv::find(*preset, key);
        if (!v || v->is_null()) return std::nullopt;
        return to_text(*v);
    };
    // For fields where blank means "not set". The text comes back untrimmed, so callers that need
    // it trimmed do that themselves.
    auto non_empty = [&](const char* key) -> std::optional<QString> {
        auto t = text(key);
        if (!t || t->trimmed().isEmpty()) return std::nullopt;
        return t;
    };
    // A multi-listing keeps its own type and duration, whatever the preset says.
    if (!_is_multilisting) {
        if (auto t = non_empty("listing_type")) set_text_or_keep(listing_cb, *t);
        if (auto d = non_empty("duration")) duration_var = d->trimmed();
        // Runs after both the type and duration_var are set, so the rule sees the preset's pair
        // together and not a mix of old and new.
        _sync_listing();
    }
    if (auto c = non_empty("condition")) {
        if (condition_cb->findText(*c) >= 0) {
            condition_cb->setCurrentText(*c);
        } else {
            // The condition isn't among the labels of this category, so choose_condition picks
            // from the ones the box offers.
            QStringList labels;
            for (int i = 0; i < condition_cb->count(); ++i) labels << condition_cb->itemText(i);
            condition_cb->setCurrentText(logic::choose_condition(labels, *c));
        }
    }
    if (auto d = text("condition_description")) cond_desc->setText(*d);
    if (auto l = non_empty("location")) loc_entry->setText(l->trimmed());
    if (auto v = text("vat_percent")) vat_entry->setText(*v);
    // Set after _sync_listing, which writes the interval field too and would otherwise have worked
    // on the preset's interval. Whether the field is enabled stays as the rule left it.
    if (!_is_multilisting) {
        if (auto i = text("schedule_interval")) interval_entry->setText(*i);
    }
    const std::pair<logic::PolicyKind, const char*> picks[] = {{logic::PolicyKind::Shipping, "shipping_policy"},
                                                               {logic::PolicyKind::Return, "return_policy"},
                                                               {logic::PolicyKind::Payment, "payment_policy"},
                                                               {logic::PolicyKind::Store, "store_category"}};
    for (const auto& [kind, key] : picks) {
        if (auto n = non_empty(key)) {
            QComboBox* cb = policy_box(kind);
            // A saved policy that gives index -1 leaves the box with no selection, so a policy of
            // the previous preset doesn't stay on show.
            cb->setCurrentIndex(m_lists[static_cast<int>(kind)].index_of_saved(*n));
        }
    }
}

// Stores the fields as they stand, the policies by the text shown in their boxes. A cancelled
// question or a blank name stores nothing.
void StartTabsWindow::_save_preset() {
    const auto answer = _qv_askstring(this, "Save preset", "Name for this preset:", {}, {}, "Save");
    if (!answer) return;
    const QString name = answer->trimmed();
    if (name.isEmpty()) return;
    Record p = Record::object();
    p["name"] = name.toStdString();
    p["listing_type"] = listing_cb->currentText().toStdString();
    // Taken from duration_var and not from the box, which may be hidden or show another entry.
    p["duration"] = duration_var.toStdString();
    p["condition"] = condition_cb->currentText().toStdString();
    p["condition_description"] = cond_desc->text().toStdString();
    p["location"] = loc_entry->text().trimmed().toStdString();
    p["vat_percent"] = vat_entry->text().toStdString();
    p["schedule_interval"] = interval_entry->text().toStdString();
    p["shipping_policy"] = ship_cb->currentText().toStdString();
    p["return_policy"] = ret_cb->currentText().toStdString();
    p["payment_policy"] = pay_cb->currentText().toStdString();
    p["store_category"] = store_cb->currentText().toStdString();
    if (!saved_or_told(this, m_writer, m_writer.update([&](Record& cfg) { logic::put_preset(cfg, p); }))) return;
    // rebuild_preset_list reads m_own, so without this line the new name would be missing from the
    // list and entry 0 would be selected.
    m_own = settings::shared().cfg;
    rebuild_preset_list(name);
}

// Entry 0 stands for no preset and can't be deleted. Fields that the deleted preset had filled
// keep their values.
void StartTabsWindow::_delete_preset() {
    const QString name = preset_cb->currentText();
    if (preset_cb->currentIndex() <= 0 || name == logic::NO_PRESET) return;
    if (QMessageBox::question(this, "Preset verwijderen", QStringLiteral("Preset '%1' verwijderen?").arg(name)) !=
        QMessageBox::Yes)
        return;
    if (!saved_or_told(this, m_writer, m_writer.update([&](Record& cfg) { logic::remove_preset(cfg, name); })))
        return;
    m_own = settings::shared().cfg;
    rebuild_preset_list(QString());
}

// ---- conditions ---------------------------------------------------------------

void StartTabsWindow::_load_conditions_async(const QString& category_id) {
    const QString cat = category_id.trimmed();
    if (cat.isEmpty()) {
        _cond_list = Record::array();
        m_conditions_loaded = true;
        _on_condition_changed();
        return;
    }
    // Read here and captured by value, so the background call needs neither the window nor the
    // shared settings.
    const QString site = settings_site(*settings::shared().cfg);
    run_async(
        this, [site, cat] { return logic::fetch_conditions(site, cat); },
        [this](Record list) {
            // The box and _cond_list are updated before the flag and the signal, so a receiver of
            // conditions_applied finds the new list in place.
            _apply_conditions_to_ui(list);
            m_conditions_loaded = true;
            emit conditions_applied();
        });
}

// Replaces the labels in the box and keeps the current choice where choose_condition allows it.
// _cond_list has to be set before the last call, which looks the chosen label up in it.
void StartTabsWindow::_apply_conditions_to_ui(const Record& conditions) {
    QStringList labels = logic::condition_labels(conditions);
    // A result without labels, as after an empty list, falls back to the built-in conditions so
    // the box is not left empty.
    if (labels.isEmpty()) labels = CONDITION_OPTIONS();
    // Keeps _cond_list an array even if the result is of another kind.
    _cond_list = conditions.is_array() ? conditions : Record::array();
    // Read before clear(), which drops the selection.
    const QString current = condition_cb->currentText();
    condition_cb->clear();
    condition_cb->addItems(labels);
    condition_cb->setCurrentText(logic::choose_condition(labels, current));
    _apply_condition_desc_state();
}

bool StartTabsWindow::_condition_allows_description(const QString& label) const {
    return logic::condition_allows_description(_cond_list, label);
}

// Unlike _on_condition_changed, this also empties the text when the condition takes no
// description.
void StartTabsWindow::_apply_condition_desc_state() {
    if (_condition_allows_description(condition_cb->currentText())) {
        cond_desc->setEnabled(true);
    } else {
        cond_desc->clear();
        cond_desc->setEnabled(false);
    }
}

// Used for a choice made after the load and for a batch without a category; it changes whether the
// field can be edited and nothing more.
void StartTabsWindow::_on_condition_changed() {
    // The text stays: "Go!" writes it even for a condition that takes none.
    cond_desc->setEnabled(_condition_allows_description(condition_cb->currentText()));
}

// ---- policies -----------------------------------------------------------------

QComboBox* StartTabsWindow::policy_box(logic::PolicyKind kind) const {
    switch (kind) {
        case logic::PolicyKind::Shipping: return ship_cb;
        case logic::PolicyKind::Return: return ret_cb;
        case logic::PolicyKind::Payment: return pay_cb;
        case logic::PolicyKind::Store: return store_cb;
    }
    return nullptr;
}

// Works in two stages: the cached lists from the settings appear at once, then fresh ones replace
// them when the background call returns.
void StartTabsWindow::_load_policies_and_defaults() {
    _prefill_policies_from_config();
    run_async(
        this,
        [account = m_writer.account()] {
            return logic::refresh_policies(logic::fetch_policies_from_server, QDateTime::currentDateTime(), account);
        },
        [this](std::optional<logic::PolicyLists> lists) {
            // No result means the cached lists stay on screen. The signal is emitted in both cases
            // and so marks the end of the refresh, not its success.
            if (lists) apply_policy_lists(*lists);
            emit policies_refreshed();
        });
}

namespace {

// What the batch settings window shows from the file besides its own fields.
Record batch_window_view(const Record& cfg) {
    // Gathers these settings into one flat record that can be compared with an earlier one: preset
    // names, policy lists, saved choices and the trimmed location. follow_saved_settings uses it
    // to find out what has changed, so its keys must match the ones read there.
    const logic::PolicyLists lists = logic::cached_policy_lists(cfg);
    Record view = Record::object();
    // Names only. A preset whose contents change under the same name leaves this value equal.
    view["presets"] = logic::preset_names(cfg).join(QChar(u'\n')).toStdString();
    for (logic::PolicyKind kind : logic::ALL_POLICY_KINDS) {
        view[std::string("list_") + logic::policy_choice_key(kind)] = lists.of(kind);
        view[logic::policy_choice_key(kind)] = logic::saved_policy_choice(cfg, kind).toStdString();
    }
    view["location"] = to_std(trimmed_text_at(cfg, "location"));
    return view;
}

}  // namespace

// Brings the window up to date after a save made elsewhere or here. It compares the new view with
// m_followed and redraws the parts that differ, while a location the seller has edited is kept.
void StartTabsWindow::follow_saved_settings() {
    if (m_finishing) return;
    // Another account's settings are none of this window's: it keeps showing
    // its own account's, and its status line says why.
    if (!m_writer.live()) return;
    const std::shared_ptr<const Record> shared = settings::shared().cfg;
    // Done before the comparison, because a preset can change its contents while its name, and so
    // the view, stays equal; _apply_preset must still find the new contents.
    m_own = shared;
    const Record& cfg = *shared;
    const Record view = batch_window_view(cfg);
    // Nothing shown has changed, so boxes with picks from a preset are not reset by an unrelated
    // save.
    if (view == m_followed) return;
    // The new view becomes the base for the next call, and the old one is kept to tell which parts
    // differ.
    const Record was = std::exchange(m_followed, view);
    // Passes the current name, so the selection survives if that preset still exists and falls
    // back to entry 0 if it is gone.
    if (view["presets"] != was.value("presets", Record())) rebuild_preset_list(preset_cb->currentText());
    bool lists = false;
    for (logic::PolicyKind kind : logic::ALL_POLICY_KINDS)
        lists = lists || view[std::string("list_") + logic::policy_choice_key(kind)] !=
                             was.value(std::string("list_") + logic::policy_choice_key(kind), Record());
    // apply_policy_lists ends by selecting the saved choices itself, which is why the other branch
    // does just that.
    if (lists) apply_policy_lists(logic::cached_policy_lists(cfg));
    else select_saved_choices(cfg);
    // A location the seller changed stays theirs; one left as it was read follows.
    const QString location = m_location_read.follow(loc_entry->text().trimmed(), text_at(view, "location"));
    // Skipped when equal, because setText would move the cursor to the end while the seller may be
    // in the field.
    if (location != loc_entry->text().trimmed()) loc_entry->setText(location);
    // The field matches the saved location again, so a note about an unsaved one no longer holds.
    if (!m_location_read.changed(location)) m_status->set_unsaved({});
}

// Meant to run once per window: a second run would connect the boxes again, and one pick would
// then be saved twice.
void StartTabsWindow::_prefill_policies_from_config() {
    const Record cfg = *m_own;
    m_followed = batch_window_view(cfg);
    apply_policy_lists(logic::cached_policy_lists(cfg));
    const Record* loc = qv::find(cfg, "location");
    loc_entry->setText(loc ? to_text(*loc) : QString());
    // Trimmed, because the later comparisons use the trimmed text; otherwise a stray space in the
    // file would look like an edit by the seller.
    m_location_read = settings::FollowedValue<QString>(loc_entry->text().trimmed());
    for (logic::PolicyKind kind : logic::ALL_POLICY_KINDS) {
        QComboBox* cb = policy_box(kind);
        connect(cb, &QComboBox::activated, this, [this, kind](int i) { save_policy_pick(kind, i); });
    }
    // Lets eventFilter notice when the field loses the focus, which is when the location is saved.
    loc_entry->installEventFilter(this);
}

// Rebuilds m_lists and the boxes together. They must stay in the same order, since
// save_policy_pick uses the row in the box as the index into the entries.
void StartTabsWindow::apply_policy_lists(const logic::PolicyLists& lists) {
    for (logic::PolicyKind kind : logic::ALL_POLICY_KINDS) {
        auto& list = m_lists[static_cast<int>(kind)];
        list = logic::build_policy_list(lists.of(kind));
        QComboBox* cb = policy_box(kind);
        cb->clear();
        cb->addItems(list.shown());
        // Adding items to an empty box selects the first one by itself. This undoes that, so a
        // policy nobody chose isn't shown as the choice.
        cb->setCurrentIndex(-1);
    }
    select_saved_choices(*m_own);
}

// A saved choice that isn't in the list leaves the box as it is: blank right after
// apply_policy_lists, otherwise on its previous entry.
void StartTabsWindow::select_saved_choices(const Record& cfg) {
    for (logic::PolicyKind kind : logic::ALL_POLICY_KINDS) {
        const int i = m_lists[static_cast<int>(kind)].index_of_saved(logic::saved_policy_choice(cfg, kind));
        if (i >= 0) policy_box(kind)->setCurrentIndex(i);
    }
}

// Saves the id of the picked entry, not its text. An index outside the list is stored as an empty
// id: with four entries, 0 to 3 give an id, while -1 and 4 give an empty one.
void StartTabsWindow::save_policy_pick(logic::PolicyKind kind, int index) {
    const auto& entries = m_lists[static_cast<int>(kind)].entries;
    const std::string id =
        (index >= 0 && index < static_cast<int>(entries.size())) ? entries[index].id.toStdString() : std::string();
    const settings::Written written =
        m_writer.update([&](Record& cfg) { cfg[logic::policy_choice_key(kind)] = id; });
    if (settings::written_ok(written)) {
        m_own = settings::shared().cfg;
        return;
    }
    // The list shows the choice the file holds, never one that is not saved.
    policy_box(kind)->setCurrentIndex(
        m_lists[static_cast<int>(kind)].index_of_saved(logic::saved_policy_choice(*m_own, kind)));
    saved_or_told(this, m_writer, written);
}

// Returns true when there was nothing to write or the write succeeded, and false when it was
// refused. It shows no box itself: save_location reports the failure, and may_close turns it into
// a question.
bool StartTabsWindow::write_location() {
    // Only a location the seller changed: leaving the field as it was
    // never puts back one another window or copy saved meanwhile.
    const QString loc = loc_entry->text().trimmed();
    if (!m_location_read.changed(loc)) {
        m_status->set_unsaved({});
        return true;
    }
    if (settings::written_ok(m_writer.update([&](Record& cfg) { cfg["location"] = loc.toStdString(); }))) {
        // The new base for "changed" moves after a successful write, so a refused location still
        // counts as changed and is tried again.
        m_location_read.saved(loc);
        m_status->set_unsaved({});
        return true;
    }
    // What the seller typed stays for another try, said to be unsaved.
    m_status->set_unsaved(m_writer.refusal());
    return false;
}

void StartTabsWindow::save_location() {
    if (!write_location()) tell_not_saved(this, m_writer.not_saved_text());
}

// Saves the location when its field loses the focus. The event is otherwise passed on, so the
// field still handles it.
bool StartTabsWindow::eventFilter(QObject* obj, QEvent* ev) {
    // The box that asks before closing takes the focus from the field: that
    // is no leaving of it to save and tell again.
    if (obj == loc_entry && ev->type() == QEvent::FocusOut && !m_asking_close) {
        // save_location can open a message box, and the window may be closed and deleted before
        // that returns.
        QPointer<StartTabsWindow> self(this);
        save_location();
        // Returning true stops the event here, as the field it was meant for is gone along with
        // the window.
        if (!self) return true;  // closed while its box was up
    }
    return QWidget::eventFilter(obj, ev);
}

// ---- Go! and Close --------------------------------------------------------------

void StartTabsWindow::_on_go() {
    logic::GoInputs in;
    in.folder = _folder_entry->text();
    in.include_subs = _include_var;
    in.listing_type = listing_cb->currentText();
    in.duration = duration_var;
    in.schedule_text = sched_lbl->text();
    in.interval = interval_entry->text();
    in.location = loc_entry->text();
    in.payment = pay_cb->currentText();
    in.shipping = ship_cb->currentText();
    in.ret = ret_cb->currentText();
    in.store = store_cb->currentText();
    in.condition = condition_cb->currentText();
    in.vat = vat_entry->text();
    in.condition_description = cond_desc->text();

    if (in.folder.trimmed().isEmpty()) {
        QMessageBox::critical(this, "Error", "No folder selected.");
        return;
    }
    // Starts as Failed so that a submit that returns nothing and leaves this untouched isn't taken
    // for a success.
    settings::Written written = settings::Written::Failed;
    const auto payload = logic::submit_batch_settings(in, &m_writer, &written);
    // The pipeline reads these settings from the file; going on would build
    // the batch with the previous ones.
    if (!payload) {
        // A location typed here and not saved by "Go!" is said to be unsaved.
        if (m_location_read.changed(in.location.trimmed())) m_status->set_unsaved(m_writer.refusal());
        saved_or_told(this, m_writer, written);
        return;
    }
    // The location was written with the other settings, so the field no longer counts as changed.
    // A blank one leaves the base as it was.
    if (const QString loc = in.location.trimmed(); !loc.isEmpty()) {
        m_location_read.saved(loc);
        m_status->set_unsaved({});
    }
    // Asked right before going: nothing after it can stop the batch.
    if (may_go && !may_go()) return;
    _submitted = true;
    _cancelled = false;
    _payload = payload;

    QPointer<StartTabsWindow> self(this);
    // A local copy, because the callback may delete the window, and the member would then be
    // destroyed while it runs.
    const auto go = on_go;
    // Set before the callback, so that a close from inside it, or the one below, goes straight
    // through closeEvent without _back_to_main and on_close.
    m_finishing = true;
    // Gets the local payload, which outlives the window, and not the member.
    if (go) go(*payload);
    if (self) close();
}

// Ends the window without a batch: drops any result, brings the parent window back to the front,
// and calls on_close.
void StartTabsWindow::_back_to_main() {
    _cancelled = true;
    _submitted = false;
    _payload.reset();
    if (_parent) {
        // An invalid QVariant removes the dynamic property, so the parent holds no payload from an
        // earlier run.
        _parent->setProperty("_payload", QVariant());
        // Clears the minimized bit alone; a maximized parent stays maximized.
        _parent->setWindowState(_parent->windowState() & ~Qt::WindowMinimized);
        _parent->show();
        _parent->raise();
        _parent->activateWindow();
    }
    // Copied for the same reason as on_go: the callback may destroy this window and its members.
    const auto closed = on_close;
    if (closed) closed();
}

// Tells whether the window may close, trying the unsaved location once more before asking the
// seller. It can return false because the window was deleted while the box was up, so the caller
// must check that before using a member.
bool StartTabsWindow::may_close() {
    // The seller has already agreed to lose the location, so a further close doesn't ask again.
    if (m_closing_anyway) return true;
    // Written once more; a location the store still refuses is not dropped
    // without the seller's word.
    if (write_location()) return true;
    QPointer<StartTabsWindow> self(this);
    // Set before the box opens: it keeps eventFilter from saving when the field loses the focus
    // and makes closeEvent ignore a second close.
    m_asking_close = true;
    const bool closing = close_anyway(this, m_writer.not_saved_text());
    if (!self) return false;
    m_asking_close = false;
    m_closing_anyway = closing;
    return closing;
}

// After "Go!" or an earlier accepted close, the event is accepted at once. Otherwise may_close
// decides, and a yes runs _back_to_main before the event is accepted.
void StartTabsWindow::closeEvent(QCloseEvent* ev) {
    if (!m_finishing) {
        // A second close while the box asks is the same close.
        if (m_asking_close) {
            ev->ignore();
            return;
        }
        QPointer<StartTabsWindow> self(this);
        if (!may_close()) {
            if (self) ev->ignore();
            return;
        }
        // Set before _back_to_main, so that a close made by the on_close callback is accepted
        // directly and doesn't call on_close a second time.
        m_finishing = true;
        _back_to_main();
    }
    // After the callbacks just the event is touched, no member of the window.
    ev->accept();
}

// The constructor has already shown the window when the callbacks are set. The window frees itself
// on close, or goes with its parent, so the caller must not delete the returned pointer after a
// close or use it then without a QPointer.
QWidget* open_start_tabs_window(QWidget* parent, const QString& initial_folder,
                                std::function<void(const logic::StartPayload&)> on_go, std::function<void()> on_close,
                                std::function<bool()> may_go) {
    auto* w = new StartTabsWindow(parent, initial_folder);
    w->on_go = std::move(on_go);
    w->on_close = std::move(on_close);
    w->may_go = std::move(may_go);
    return w;
}

}  // namespace qv::gui
