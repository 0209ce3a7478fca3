/*
 * Runs a modal window that gathers what is known about one draft item from its pictures, a typed
 * or spoken note and its category's specifics, and lets the seller tick and correct it. Requests
 * are built on the UI thread and posted on a worker, which also parses the answer; the UI thread
 * then lays the result over the item as a session finding and redraws the tables from that
 * combined view. Apply & close checks the ticked rows and hands findings, category choice and
 * values to the bucket door as one step. Closing any other way drops the session, while an AI
 * answer that arrives after closing is offered to the item it was asked for. Callbacks therefore
 * test both that the window still exists and that it has not closed.
 */
#include "gui/ai/item_assistant.h"

#include <set>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "ai/ai_requests.h"
#include "ai/ai_text.h"
#include "ai/answers.h"
#include "ai/category_resolution.h"
#include "ai/category_tree.h"
#include "ai/fact_merge.h"
#include "ai/fact_rules.h"
#include "base/async.h"
#include "base/colours.h"
#include "gui/ai/fact_source.h"
#include "gui/base/dialog_compact.h"
#include "gui/base/field_label.h"
#include "gui/base/screen_fit.h"
#include "gui/manager/ai_part.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/draft_category.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/profiles_part.h"
#include "gui/profiles/category_pickers.h"
#include "manager/aspect_schema.h"
#include "manager/sites.h"
#include "server/server_client.h"
#include "settings/config.h"
#include "settings/shared_settings.h"
#include "voice/recorder.h"
#include "voice/voice_request.h"

namespace qv::gui {

namespace {

constexpr const char* GREEN = "#4CAF50";
constexpr const char* RED = "#E53238";
const QString kReadyText = QStringLiteral("Ready — polished, factual and SEO versions available");
// This text and the two AI-is-off texts below double as state: _refresh_popup_ai_state compares a
// label's text with them to decide whether it may be replaced, so the label must carry exactly
// these strings.
const QString kFirstImageText =
    QStringLiteral("Preparing the first image scan... You can already choose a category manually.");
const QString kAiOffImageText =
    QStringLiteral("AI is off. Choose a category manually or turn AI on for image analysis.");
const QString kAiOffNoteText =
    QStringLiteral("AI is off. Manual description mode is active until you turn it on.");
// Filled by retry_notice: a wait of 5 seconds on attempt 1 of 3 reads "retrying in 5s (1/3)...".
const QString kRetryText = QStringLiteral("Rate limit reached - retrying in %1s (%2/%3)...");
const QString kNoCategoryPlaceholder = QStringLiteral("No category selected.");
const QString kAnalysisSkippedText =
    QStringLiteral("Apply & close now applies the note as shown, without the text analysis.");
const QString kItemLeftText = QStringLiteral("This item is no longer in the bucket: nothing was applied.");
const char* const kCategoryNotAppliedText =
    "The category \"%1\" was not applied: the Item Assistant was closed without Apply & close.";
// A category chosen here is the row's only with Apply & close: the label
// says it is chosen, never that it is set.
const QString kCategoryChosenText = QString::fromUtf8("✔ Chosen (Apply & close sets it): ");
// What an answer that lands after the window closed is called, when it does not land.
const QString kLateAiAnswer = QStringLiteral("The AI answer");
const QString kLateImageAnalysis = QStringLiteral("The image analysis");

// A status line in its colour, in the shade that reads on the window's
// lightest surface.
void paint(QLabel* label, const QString& text, const QString& colour) {
    if (!label) return;
    label->setText(text);
    label->setStyleSheet(
        QString("color: %1;").arg(readable_on(QColor(colour), QColor(SURFACE_HI), kReadableText).name()));
}

// A numbered section heading: the circled digit and the name, in the accent colour.
QLabel* section_heading(const QString& text, QWidget* parent) {
    auto* head = new QLabel(text, parent);
    head->setStyleSheet(QString("color: %1; font-family: 'Segoe UI Semibold'; font-size: 9pt;").arg(ACCENT));
    return head;
}

// A range of 0 to 0 makes Qt draw an endless busy animation instead of a share. The bar starts
// hidden, and whoever starts the work shows it.
QProgressBar* busy_bar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    bar->setVisible(false);
    return bar;
}

// The accuracy bar: a dark track, the share filled in the confidence colour, the percent on top.
class AccBar : public QWidget {
public:
    // The accuracy is a whole percentage. The size is fixed at 80 by 11 pixels, and paintEvent
    // repeats the 80 in its own sum, so the two have to change together.
    AccBar(int accuracy, QWidget* parent) : QWidget(parent), m_acc(accuracy) {
        setFixedSize(80, 11);
        setAccessibleName(QString("Accuracy %1%").arg(accuracy));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor("#0a2d38"));
        // An accuracy of 50 fills 40 of the 80 pixels. Zero still leaves a sliver of 2, and a
        // value above 100 stops at the full 80, though the text prints the number as it is.
        const int width = std::max(2, static_cast<int>(80 * std::min(1.0, m_acc / 100.0)));
        p.fillRect(QRect(0, 0, width, height()), QColor(ai::_conf_color(m_acc / 100.0, ACCENT)));
        QFont f = font();
        f.setBold(true);
        f.setPointSize(7);
        p.setFont(f);
        p.setPen(QColor(m_acc < 75 ? "#FFFFFF" : "#111111"));
        p.drawText(rect(), Qt::AlignCenter, QString("%1%").arg(m_acc));
    }

private:
    int m_acc;
};

// The outcome of one AI request on the worker: an answer, or a transport failure.
// What a posting worker hands back: the answer already parsed and
// normalised there, or the error text to show. The UI thread only applies it.
struct AiAnswer {
    bool ok = false;   // a 200 whose body is a JSON object
    Record result;     // that object as `take` made it
    Record raw;        // the object as received, when `take` keeps it
    QString error;
};

// Posts the call; a 200 whose body is a JSON object goes through
// `take(object, answer)` on this worker, which fills in the result.
template <class Take>
AiAnswer post_ai(const std::shared_ptr<api::HttpPool>& pool, const ai::AiCall& call, Take take) {
    // Runs on the worker and lets no std::exception out: a failing post, an unreadable body or a
    // throwing `take` comes back as the error text, so the callback on the UI thread has one
    // failure path to handle.
    AiAnswer out;
    try {
        const api::HttpResponse response = ai::_post_ai_with_retry(*pool, call);
        if (response.status != 200) {
            out.error = ai::ai_failure_text(response);
            return out;
        }
        Record body = response.json();
        if (!body.is_object()) {
            out.error = QStringLiteral("The answer was not JSON.");
            return out;
        }
        // `take` runs before ok is set, so an exception in it leaves ok false and a half-filled
        // result is not used as an answer.
        take(std::move(body), out);
        out.ok = true;
    } catch (const std::exception& e) {
        out.error = QString::fromUtf8(e.what());
    }
    return out;
}

}  // namespace

// One row of the specifics table. add_spec_row sets either combo or field, never both, and value()
// reads whichever is there. The widgets belong to m_specs_box; these pointers are dropped when the
// table is rebuilt.
struct ItemAssistant::SpecWidgets {
    ai::SpecRow row;
    QCheckBox* check = nullptr;
    QLineEdit* field = nullptr;
    QComboBox* combo = nullptr;
    QString value() const;
};

QString ItemAssistant::SpecWidgets::value() const {
    if (combo) return combo->currentText();
    return field ? field->text() : QString();
}

// One row of the facts table, with the fact it was built from kept beside the widgets, because the
// threshold and the condition wording are worked out again from that fact later.
struct ItemAssistant::FactWidgets {
    ai::FactRow row;
    QCheckBox* check = nullptr;
    QLineEdit* field = nullptr;
};

// One category choice's wait for its aspects.
struct ItemAssistant::AspectLoad {
    QString id;
    QString site;
    // start_direct_fetch sets this before it asks, and its callback sets the two fields below.
    // load_from_cache passes all three to aspect_load_step, which decides whether to fetch, wait
    // on or give up.
    bool fetch_started = false;
    bool fetch_done = false;
    QString fetch_error;
};

// ---- opening -----------------------------------------------------------------------------

ItemAssistant::ItemAssistant(ManageListingsWindow& window, manager::CategoryDataService& data,
                             manager::ItemView item, bool autostart)
    : QDialog(&window), w(window), m_data(data), m_options_ask(data), m_aspects_ask(data), m_item(std::move(item)),
      m_autostart(autostart),
      m_resolver(std::make_shared<ai::CategoryResolver>()) {
    // Closing deletes the window, but Qt does so later from the event loop. That is why callbacks
    // hold a QPointer and also look at m_closed: for a short while the object still exists though
    // its session is over.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Item Assistant");
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet(QString("QDialog { background: %1; } QLabel { color: %2; }").arg(SURFACE, TEXT));
    clamp_to_screen(this, QSize(720, 880), QSize(520, 420));

    // Records which item, under which key, the window was opened for. _apply hands this record
    // back to the door, which can then refuse to write.
    m_opened = w.cells().door().opening(manager::PressedRows::of({{manager::draft_key(*m_item), m_item}}));
    m_versions = ai::description_versions_of(*m_item);
    m_last_input_text = ai::last_input_text_of(*m_item);
    const Record cfg = *settings::shared().cfg;
    m_settings_write = w.settings_writer(cfg);
    m_threshold = ai::_item_assistant_min_accuracy(cfg);
    m_threshold_read = settings::FollowedValue<int>(m_threshold);
    // The baseline is trimmed because save_settings_now compares trimmed text; a stored prompt
    // with a trailing space would otherwise count as changed by the seller.
    m_prompt_read = settings::FollowedValue<QString>(ai::_item_assistant_ai_prompt(cfg).trimmed());
    // Has to come before build_layout, which reads the title, the category name, the aspect names
    // and the note versions while it creates the widgets.
    take_snapshot();
    m_recorder = std::make_unique<voice::Recorder>();
    // A recording that reaches the limit is stopped as if the seller had.
    connect(m_recorder.get(), &voice::Recorder::limit_reached, this,
            [this] { _stop_recording(voice::kRecordingLimitText); });

    // Each change of the slider or the instruction restarts this timer, so dragging the slider
    // leads to one save 250 ms after the last movement. closeEvent saves at once and does not wait
    // for it.
    m_save_timer = new QTimer(this);
    m_save_timer->setSingleShot(true);
    m_save_timer->setInterval(250);
    connect(m_save_timer, &QTimer::timeout, this, [this] { save_settings_now(); });

    build_layout();
    // The stored prompt is filled in before textChanged is connected, so opening the window does
    // not schedule a save.
    m_instruction->setText(ai::_item_assistant_ai_prompt(cfg));
    connect(m_instruction, &QLineEdit::textChanged, this, [this] { schedule_settings_save(); });
    // Passes the item's own stored result, which _build_results finds equal to what view() holds.
    // The tables are drawn and no finding is noted.
    _build_results(m_item->value("ai_result", Record::object()));
    _set_cat_suggestions_visible(!_has_selected_popup_category());

    // These delayed starts run once the constructor has returned and the event loop turns, so the
    // widgets they write to exist by then. The image scan at 250 ms is started as automatic: it
    // asks no question and reports missing pictures in a muted tone.
    QTimer::singleShot(80, this, [this] { _refresh_popup_ai_state(); });
    if (w.ai()._item_assistant_ai_enabled())
        QTimer::singleShot(250, this, [this] { _run_image_analysis(true); });
    if (m_autostart) QTimer::singleShot(200, this, [this] { _start_recording(); });
    QTimer::singleShot(200, this, [this] { _ensure_tree_and_suggest(); });
    // An empty m_aspects_of means take_snapshot found no answer for the category. A category known
    // to have no specifics has its id there already and is not asked for again.
    if (!m_cat_id.isEmpty() && m_aspects_of.isEmpty()) load_unknown_aspects(m_cat_id);
}

void ItemAssistant::load_unknown_aspects(const QString& category_id) {
    // Through the window's category data: a request already out for the
    // category is waited for, not sent again.
    QPointer<ItemAssistant> self(this);
    m_aspects_ask.load_aspects(
        site_upper(), category_id, 20, [self, category_id](const manager::CategoryDataService::Answer& got) {
            // The answer is dropped when the window is gone, no value came, the seller has chosen
            // another category meanwhile, or another path has already loaded this one. Without the
            // last test a late answer would redraw the tables for nothing.
            if (!self || !got.value || category_id != self->current_category_id() || self->m_aspects_of == category_id)
                return;
            // An answer without an aspects array is taken as an empty list, which marks the
            // category as known to have none.
            const Record* records = qv::find(*got.value, "aspects");
            self->take_aspects(records && records->is_array() ? *records : Record::array(), category_id);
            self->_rebuild_facts_blocks();
        });
}

ItemAssistant::~ItemAssistant() {
    // The stream is stopped and closed; nothing recorded is sent.
    if (m_recorder) m_recorder->cancel();
}

// Works out the state the window opens with. m_cat_id and m_item_category_name keep these opening
// values; code that has to follow a choice made in the window reads current_category_id() or
// view() instead.
void ItemAssistant::take_snapshot() {
    const Record item = view();
    m_item_title = ai::assistant_item_title(item);
    m_title_baseline = ai::_assistant_title_baseline(item);
    const manager::CategoryDataService::Scope scope = m_data.scope();
    m_site = manager::site_or_nl(scope.site);
    // The category the item's row shows: the item's own, or the draft's.
    const manager::BucketCategory bucket = scope.bucket();
    m_cat_id = manager::shown_category(item, bucket).id;
    // An item with a category of its own shows its own name. Otherwise it shows the draft's, which
    // it shares with the other rows that have none of their own.
    m_item_category_name = manager::row_has_own_category(item, bucket) ? trimmed_text_at(item, "category_display")
                                                                        : scope.draft_category_display.trimmed();
    // The header's placeholder is a label, not a category name.
    if (m_item_category_name == kNoCategoryPlaceholder) m_item_category_name.clear();
    if (!m_cat_id.isEmpty()) {
        if (const std::optional<Record> records = m_data.known_aspects(m_site, m_cat_id)) take_aspects(*records, m_cat_id);
    }
    // Collected once for the hint above the note box, which build_voice_section draws during
    // opening. Records without a name are skipped.
    for (const Record& a : m_aspects)
        if (const QString n = trimmed_text_at(a, "name"); !n.isEmpty()) m_aspect_names << n;
    refresh_condition_options(m_cat_id);
}

// Keeps three states apart: an empty list when no category is chosen, no value while the
// category's options are unknown, and a list once they are known. _apply passes that state on as
// it is.
void ItemAssistant::refresh_condition_options(const QString& category_id) {
    if (category_id.isEmpty()) {
        m_condition_options = Record::array();
        return;
    }
    // Until the category's own options arrive they are unknown: nothing is
    // sent or mapped with the options of the category chosen before.
    m_condition_options.reset();
    const manager::CategoryDataService::Scope scope = m_data.scope();
    if (!m_header_category && category_id == m_data.condition_category_of(*m_item)) {
        if (auto known = m_data._get_active_condition_options(m_item)) {
            // A request still out for an earlier category is dropped, as the options wanted now
            // are already at hand.
            m_options_ask.drop();
            m_condition_options = *known;
            show_offered_conditions();
            return;
        }
    }
    QPointer<ItemAssistant> self(this);
    m_options_ask.load_condition_options(
        site_upper(), category_id, [self, category_id](const manager::CategoryDataService::Answer& options) {
            // Applied just when the category asked for is still the one shown. If no value came,
            // the options stay unknown.
            if (self && options.value && self->current_category_id() == category_id) {
                self->m_condition_options = *options.value;
                self->show_offered_conditions();
            }
        });
}

// Includes choices not applied yet: view() carries the item's session changes and session_bucket()
// carries a newly chosen draft category.
QString ItemAssistant::current_category_id() const { return manager::shown_category(view(), session_bucket()).id; }

// The draft's category as this window sees it: the manager's current one, replaced by the choice
// made here if there is one. The manager's own category stays as it is until Apply.
manager::BucketCategory ItemAssistant::session_bucket() const {
    manager::BucketCategory b = m_data.scope().bucket();
    if (m_header_category) {
        b.id = m_header_category->first;
        b.display = m_header_category->second;
    }
    return b;
}

// The item with the session's findings laid over it. m_item itself is not changed here, so
// requests and tables have to read through this method to see what the analyses found.
Record ItemAssistant::view() const { return m_found.over(*m_item); }

// Lets `write` work on a copy of the view and notes the difference between before and after in
// m_found. Since the difference is what is kept, a write that changes nothing adds nothing for
// _apply to hand over.
void ItemAssistant::session_write(const std::function<void(Record&)>& write) {
    const Record before = view();
    Record after = before;
    write(after);
    m_found.note(before, after);
}

// Read afresh on each call, unlike m_site, which take_snapshot fixed at opening.
QString ItemAssistant::site_upper() const { return manager::site_or_nl(m_data.scope().site); }

bool ItemAssistant::_has_selected_popup_category() const { return !current_category_id().isEmpty(); }

// ---- layout ----------------------------------------------------------------------------------

void ItemAssistant::build_layout() {
    // Stacks a fixed header, a scrolling column and a fixed button bar. The widgets created here
    // are written to by the status and table methods, so those may run only after this.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(build_header());

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(m_scroll);
    content->setStyleSheet(QString("background: %1;").arg(SURFACE));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(14, 10, 14, 10);
    auto line = [&] {
        auto* l = new QFrame(content);
        l->setFixedHeight(1);
        l->setStyleSheet(QString("background: %1;").arg(SURFACE_HI));
        col->addWidget(l);
    };
    col->addWidget(build_category_section());
    line();
    col->addWidget(build_image_section());
    line();
    col->addWidget(build_voice_section());
    line();
    col->addWidget(section_heading("④  Collected facts", content));
    m_facts_box = new QWidget(content);
    // The rebuild methods fetch this layout back with a static_cast to QGridLayout; neither this
    // box nor the specifics box below may get another kind of layout.
    new QGridLayout(m_facts_box);
    col->addWidget(m_facts_box);
    line();
    col->addWidget(section_heading("⑤  Category specifics", content));
    m_specs_box = new QWidget(content);
    new QGridLayout(m_specs_box);
    col->addWidget(m_specs_box);
    m_specs_loading = new QLabel(content);
    m_specs_loading->setWordWrap(true);
    m_specs_loading->setVisible(false);
    col->addWidget(m_specs_loading);
    m_specs_progress = busy_bar(content);
    col->addWidget(m_specs_progress);
    col->addStretch(1);
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll, 1);

    auto* bottom = new QWidget(this);
    bottom->setStyleSheet(QString("background: %1;").arg(SURFACE_ELEV));
    auto* row = new QHBoxLayout(bottom);
    // The doubled ampersand shows as a single one; Qt would read a single one as the mark of a
    // shortcut letter.
    auto* apply = new QPushButton("Apply && close", bottom);
    apply->setStyleSheet(QString("background: %1; color: #000000; padding: 4px 12px;").arg(ACCENT));
    connect(apply, &QPushButton::clicked, this, [this] { _apply(); });
    auto* close = new QPushButton("Close", bottom);
    connect(close, &QPushButton::clicked, this, [this] { close_window(); });
    row->addWidget(apply);
    row->addStretch(1);
    row->addWidget(close);
    outer->addWidget(bottom);
}

QWidget* ItemAssistant::build_header() {
    auto* head = new QWidget(this);
    head->setStyleSheet(QString("background: %1;").arg(SURFACE_HI));
    auto* row = new QHBoxLayout(head);
    const QString logo_path = ManageListingsWindow::_rp("assets/logo2.png");
    // A missing logo file leaves out the label altogether, so the texts move to the left edge.
    if (QFile::exists(logo_path)) {
        auto* logo = new QLabel(head);
        const QPixmap pix(logo_path);
        if (!pix.isNull()) logo->setPixmap(pix.scaled(28, 28, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        row->addWidget(logo);
    }
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel("Item Assistant", head);
    title->setStyleSheet(QString("color: %1; font-family: 'Segoe UI Semibold'; font-size: 11pt;").arg(ACCENT));
    auto* sub = new QLabel("Review facts, adjust category, add voice notes, and generate listing text.", head);
    sub->setWordWrap(true);
    sub->setMaximumWidth(560);
    sub->setStyleSheet(QString("color: %1;").arg(MUTED));
    auto* item_title = new QLabel(m_item_title.left(70), head);
    m_mode_label = new QLabel(head);
    texts->addWidget(title);
    texts->addWidget(sub);
    texts->addWidget(item_title);
    texts->addWidget(m_mode_label);
    row->addLayout(texts, 1);
    m_ai_toggle = new QPushButton(head);
    m_ai_toggle->setAccessibleName("AI on or off");
    connect(m_ai_toggle, &QPushButton::clicked, this, [this] {
        w.ai()._toggle_item_assistant_ai(this);
        _refresh_popup_ai_state();
    });
    w.ai()._register_item_assistant_ai_toggle(m_ai_toggle);
    row->addWidget(m_ai_toggle, 0, Qt::AlignTop);
    return head;
}

QWidget* ItemAssistant::build_category_section() {
    auto* box = new QWidget(this);
    auto* col = new QVBoxLayout(box);
    col->addWidget(section_heading("①  Category", box));
    const Record item = view();
    // The chosen or detected text comes first, then the category's name, then its bare id. An item
    // with no override and no name but id 1234 shows "Current: 1234"; with none of the three it
    // shows "Not selected".
    const QString shown = trimmed_text_at(item, "_category_override").isEmpty()
                              ? (m_item_category_name.isEmpty() ? m_cat_id : m_item_category_name)
                              : trimmed_text_at(item, "_category_override");
    lbl_cat_current = new QLabel("Current: " + (shown.isEmpty() ? QStringLiteral("Not selected") : shown), box);
    lbl_cat_current->setWordWrap(true);
    col->addWidget(lbl_cat_current);
    lbl_cat_predicted = new QLabel(ai::predicted_category_line(item), box);
    lbl_cat_predicted->setWordWrap(true);
    lbl_cat_predicted->setStyleSheet(QString("color: %1;").arg(ACCENT));
    col->addWidget(lbl_cat_predicted);
    auto* buttons = new QHBoxLayout;
    auto* apply = new QPushButton("📌 Apply category", box);
    connect(apply, &QPushButton::clicked, this, [this] { _apply_predicted_category_direct(); });
    auto* find = new QPushButton("Find category", box);
    connect(find, &QPushButton::clicked, this,
            [this] { _open_category_picker(ai::_category_terms_seed(view(), m_item_title)); });
    lbl_cat_found = new QLabel(box);
    lbl_cat_found->setWordWrap(true);
    buttons->addWidget(apply);
    buttons->addWidget(find);
    buttons->addWidget(lbl_cat_found, 1);
    col->addLayout(buttons);
    m_suggest_frame = new QFrame(box);
    m_suggest_layout = new QVBoxLayout(m_suggest_frame);
    m_suggest_layout->setContentsMargins(0, 4, 0, 0);
    m_suggest_frame->setVisible(false);
    col->addWidget(m_suggest_frame);
    return box;
}

QWidget* ItemAssistant::build_image_section() {
    auto* box = new QWidget(this);
    auto* col = new QVBoxLayout(box);
    col->addWidget(section_heading("②  Image analysis", box));
    auto* analyze = new QPushButton("📷  Analyze images", box);
    connect(analyze, &QPushButton::clicked, this, [this] { _run_image_analysis(); });
    col->addWidget(analyze, 0, Qt::AlignLeft);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel("Min. accuracy:", box);
    m_slider = new QSlider(Qt::Horizontal, box);
    m_slider->setRange(40, 100);
    m_slider->setFixedWidth(130);
    // Set before valueChanged is connected. Otherwise building the section would run the handler,
    // which resets the ticks and schedules a settings save.
    m_slider->setValue(m_threshold);
    label_field(label, m_slider);
    m_slider_value = new QLabel(QString("%1%").arg(m_threshold), box);
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        m_threshold = v;
        m_slider_value->setText(QString("%1%").arg(v));
        _update_threshold_checkboxes();
        schedule_settings_save();
    });
    row->addWidget(label);
    row->addWidget(m_slider);
    row->addWidget(m_slider_value);
    row->addStretch(1);
    col->addLayout(row);
    lbl_img_status = new QLabel(kFirstImageText, box);
    lbl_img_status->setWordWrap(true);
    col->addWidget(lbl_img_status);
    m_img_progress = busy_bar(box);
    col->addWidget(m_img_progress);
    return box;
}

QWidget* ItemAssistant::build_voice_section() {
    auto* box = new QWidget(this);
    auto* col = new QVBoxLayout(box);
    col->addWidget(section_heading("③  Voice / notes <span style='color:" + QString(MUTED) +
                                       "'>(optional — leave empty to use title only)</span>",
                                   box));
    QStringList req, other;
    // Splits the names into required and other ones, and the hint shows up to six of each. With
    // eight required and two others it lists six names after "Required:" and two after "Also:".
    for (const QString& n : m_aspect_names) (m_required_names.contains(n) ? req : other) << n;
    QStringList parts;
    if (!req.isEmpty()) parts << "Required: " + req.mid(0, 6).join(", ");
    if (!other.isEmpty()) parts << "Also: " + other.mid(0, 6).join(", ");
    auto* hint = new QLabel(parts.isEmpty() ? "AI can fill category item specifics from text/voice/images."
                                            : parts.join(" | "),
                            box);
    hint->setWordWrap(true);
    hint->setMaximumWidth(640);
    hint->setStyleSheet(QString("color: %1; font-size: 8pt;").arg(MUTED));
    col->addWidget(hint);

    auto* note_row = new QHBoxLayout;
    m_note = new QTextEdit(box);
    m_note->setAcceptRichText(false);
    m_note->setPlainText(m_versions.raw);
    m_note->setFixedHeight(m_note->fontMetrics().lineSpacing() * 4 + 12);
    m_note->setAccessibleName("Note");
    m_note->setStyleSheet("background: #FFFFFF; color: #111111;");
    m_mic = new QPushButton("🎤", box);
    m_mic->setToolTip("Ctrl + M quick record.");
    m_mic->setAccessibleName("Record a voice note");
    m_mic->setStyleSheet(QString("background: %1; color: %2;").arg(SURFACE_HI, TEXT));
    connect(m_mic, &QPushButton::clicked, this, [this] { _toggle_mic(); });
    note_row->addWidget(m_note, 1);
    note_row->addWidget(m_mic, 0, Qt::AlignTop);
    col->addLayout(note_row);

    auto* versions = new QHBoxLayout;
    versions->addWidget(new QLabel("Text version:", box));
    for (const auto& [label, name] : {std::pair{"Raw", "raw"}, std::pair{"Polished", "polished"},
                                      std::pair{"Factual", "factual"}, std::pair{"SEO", "seo"}}) {
        auto* b = new QPushButton(label, box);
        // The version's name is copied into the handler, because the loop's variables no longer
        // exist when the button is clicked.
        connect(b, &QPushButton::clicked, this, [this, n = QString(name)] { _use_variant(n); });
        versions->addWidget(b);
    }
    versions->addStretch(1);
    col->addLayout(versions);

    auto* instr = new QHBoxLayout;
    auto* instr_label = new QLabel("AI instruction:", box);
    m_instruction = new QLineEdit(box);
    m_instruction->setStyleSheet("background: #FFFFFF; color: #111111;");
    label_field(instr_label, m_instruction);
    auto* longer = new QPushButton("Long", box);
    // Replaces the whole instruction. Because setText emits textChanged, the new text is also
    // scheduled to be saved as the stored prompt.
    connect(longer, &QPushButton::clicked, this,
            [this] { m_instruction->setText("Write an extensive, detailed description."); });
    instr->addWidget(instr_label);
    instr->addWidget(m_instruction, 1);
    instr->addWidget(longer);
    col->addLayout(instr);

    auto* action = new QHBoxLayout;
    auto* generate = new QPushButton("✨  Generate listing", box);
    generate->setStyleSheet(QString("background: %1; color: #000000; padding: 4px 12px;").arg(ACCENT));
    connect(generate, &QPushButton::clicked, this, [this] { _run_ai(); });
    lbl_ai_status = new QLabel(box);
    lbl_ai_status->setWordWrap(true);
    action->addWidget(generate);
    action->addWidget(lbl_ai_status, 1);
    col->addLayout(action);
    m_ai_progress = busy_bar(box);
    col->addWidget(m_ai_progress);
    return box;
}

// ---- AI state, busy state, versions ---------------------------------------------------------

void ItemAssistant::_refresh_popup_ai_state() {
    const bool on = w.ai()._item_assistant_ai_enabled();
    paint(m_mode_label,
          on ? "AI enabled - image and voice actions are ready." : "AI disabled - manual category and description mode.",
          on ? ACCENT : MUTED);
    if (!m_ai_busy && !is_recording()) {
        if (!on) paint(lbl_ai_status, kAiOffNoteText, MUTED);
        else if (lbl_ai_status->text() == kAiOffNoteText) lbl_ai_status->clear();
    }
    if (!m_img_running) {
        if (!on) paint(lbl_img_status, kAiOffImageText, MUTED);
        else if (const QString t = lbl_img_status->text(); t.isEmpty() || t == kAiOffImageText || t == kFirstImageText)
            paint(lbl_img_status, "Ready for image analysis. You can also choose a category manually.", MUTED);
    }
}

// Returns whether AI is on after the call. An automatic start never asks the seller: with AI off
// it refreshes the labels and returns false. For an action the seller chose, the manager's AI part
// is asked with the action's name.
bool ItemAssistant::_ensure_popup_ai_enabled(const QString& action_label, bool automatic) {
    if (w.ai()._item_assistant_ai_enabled()) {
        _refresh_popup_ai_state();
        return true;
    }
    if (automatic) {
        _refresh_popup_ai_state();
        return false;
    }
    const bool on = w.ai()._ensure_item_assistant_ai_enabled(this, action_label);
    _refresh_popup_ai_state();
    return on;
}

// m_ai_busy is also the lock that keeps _run_ai from starting a second analysis. When work ends,
// an empty text leaves the last message standing, and a text starting with "Error:" is shown in
// red, any other in green.
void ItemAssistant::_set_ai_busy(bool active, const QString& text) {
    m_ai_busy = active;
    if (active) {
        paint(lbl_ai_status, text.isEmpty() ? QStringLiteral("Working...") : text, MUTED);
        m_ai_progress->setVisible(true);
        return;
    }
    m_ai_progress->setVisible(false);
    if (!text.isEmpty()) paint(lbl_ai_status, text, text.startsWith("Error:") ? RED : GREEN);
}

// A version that has no text leaves the note box as it is, so clicking "SEO" before an analysis
// does not erase what was typed.
void ItemAssistant::_use_variant(const QString& name) {
    const QString text = m_versions.version(name);
    if (!text.isEmpty()) m_note->setPlainText(text);
}

QString ItemAssistant::_current_note_text() const { return m_note->toPlainText().trimmed(); }

// True when the note has text that differs from the text analysed last. Both sides are trimmed:
// with "Blue coat" analysed, "Blue coat " needs nothing, while "Blue coat, size M" does.
bool ItemAssistant::_needs_note_analysis() const {
    const QString note = _current_note_text();
    return !note.isEmpty() && note != m_last_input_text.trimmed();
}

QString ItemAssistant::user_instruction() const { return ai::ai_user_instruction(m_instruction->text().trimmed()); }

Record ItemAssistant::common_current_values() const { return ai::assistant_current_values(view()); }

// ---- text analysis -------------------------------------------------------------------------

void ItemAssistant::_run_ai(bool auto_apply_after) {
    // Picks the text to analyse in three steps: the note box, else a note made from the image
    // findings, else the title. If all are empty it asks for a description and posts nothing.
    if (m_ai_busy || !_ensure_popup_ai_enabled("Generate listing")) return;
    QString note = _current_note_text();
    if (note.isEmpty()) note = ai::image_facts_note(view());
    const QString input = note.isEmpty() ? m_item_title : note;
    if (input.isEmpty()) {
        QMessageBox::information(this, "No text", "Enter a description first.");
        return;
    }
    // Remembered because the answer arrives later: take_text_result reads it and carries on with
    // _apply when the analysis was started by Apply & close.
    m_auto_apply_after = auto_apply_after;
    _set_ai_busy(true, "Polishing and analyzing description...");
    // Draws the busy state at once, before the request is put together on this same thread.
    repaint();

    const auto category = ai::request_category(view(), m_cat_id, m_item_category_name);
    ai::AnalyzeDescriptionRequest req;
    req.title = m_title_baseline;
    req.description = input;
    req.category_id = category.id;
    req.category_name = category.name;
    req.aspects = ai::description_aspects(m_aspects);
    req.target_site = site_upper();
    req.target_language = ManageListingsWindow::_target_language_for_site(req.target_site);
    req.current_values = common_current_values();
    // While the options are unknown the request carries an empty list, so the request itself does
    // not show the difference between unknown and none.
    req.condition_options = m_condition_options.value_or(Record::array());
    req.user_instruction = user_instruction();
    ai::AiCall call;
    call.url = (w._get_server_base() + "/web/ai/analyze_description").toStdString();
    call.timeout_s = 40;
    call.max_attempts = 3;
    call.json = ai::analyze_description_body(req);
    call.on_retry = retry_notice(false);
    QPointer<ItemAssistant> self(this);
    QPointer<ManageListingsWindow> window(&w);
    // What the answer is about: a row that holds other photos, another
    // description or category when it comes takes nothing from it.
    const manager::Asked asked = w.cells().door().asking(m_item);
    // Keeps apart what was sent and what came from a note. A note "Blue, size M" gives the same
    // input_text and note_text; with no note and the title "Jacket", input_text is "Jacket" and
    // note_text is empty.
    const QString note_sent = note == input ? note : QString();
    // The box itself, which is empty when the image findings or the title were sent. On failure
    // this is what _apply later compares with the box.
    const QString note_box = _current_note_text();
    // The manager is the context: a late answer still reaches the item.
    run_async(&w,
              [pool = w._get_http_session(), call, input, note_sent] {
                  // Runs on the worker, so it works on copies and touches no widget. The sent
                  // texts are stored in the result, so they reach the item on either path below.
                  return post_ai(pool, call, [&](Record body, AiAnswer& out) {
                      out.result = ai::_normalize_describe_item_result(std::move(body));
                      out.result["source_mode"] = "text";
                      out.result["input_text"] = input.toStdString();
                      out.result["note_text"] = note_sent.toStdString();
                  });
              },
              [self, window, asked, input, note_box](AiAnswer answer) {
                  // A failure calls off the pending apply and tells the window if it still exists.
                  // With the window gone there is nobody to tell, and the item is not touched.
                  if (!answer.ok) {
                      if (self) {
                          self->m_auto_apply_after = false;
                          self->analysis_failed(note_box, answer.error);
                      }
                      return;
                  }
                  // An existing window is not enough: after closeEvent its session will not be
                  // applied any more, so an answer put there would be lost. Such an answer takes
                  // the branch that goes to the item directly.
                  if (self && !self->m_closed) {
                      // The window's finding until its Apply writes it.
                      self->session_write([](Record& r) { r["description_source"] = "ai"; });
                      self->take_text_result(answer.result, input);
                  } else if (window) {
                      // The window has closed: the answer still reaches the very item it was asked for.
                      window->cells().land_late(asked, ai::AssistantWrites::ai_answer(answer.result), kLateAiAnswer);
                  }
              });
}

ai::RetryNotice ItemAssistant::retry_notice(bool image_status) {
    // Called on the posting worker: the label is written on the UI thread, while the window lives.
    QPointer<ItemAssistant> self(this);
    // The worker just passes the pointer along. Whether the window still exists is tested inside
    // the posted function, on the thread that destroys it.
    return [self, image_status](int at, int mx, int ws, const api::HttpResponse&) {
        post_to_ui([self, image_status, at, mx, ws] {
            if (!self) return;
            const QString text = kRetryText.arg(ws).arg(at).arg(mx);
            if (image_status) paint(self->lbl_img_status, text, ACCENT);
            else paint(self->lbl_ai_status, text, MUTED);
        });
    };
}

// The prefix is what makes _set_ai_busy choose red.
void ItemAssistant::finish_ai_error(const QString& text) { _set_ai_busy(false, "Error: " + text); }

// Ends the busy state and remembers the note that failed, so the next press of Apply & close goes
// ahead with that same text. An edited note no longer matches and is analysed again. An empty note
// is stored as empty, which _apply reads as no failure.
void ItemAssistant::analysis_failed(const QString& note, const QString& text) {
    // With credits used up or the server failing, the analysis would fail
    // at every press: Apply & close writes this note as shown instead.
    m_failed_note = note;
    _set_ai_busy(false, "Error: " + text + (note.isEmpty() ? QString() : QString::fromUtf8(" — ") + kAnalysisSkippedText));
}

// Makes the analysed text the raw version and shows it in the note box. When the title or the
// image findings were sent, that text now stands in the box as the note.
void ItemAssistant::take_text_result(const Record& normalised, const QString& input_text) {
    m_versions.raw = input_text;
    m_versions.polished = trimmed_text_at(normalised, "description_suggestion");
    m_versions.factual = trimmed_text_at(normalised, "factual_description_suggestion");
    m_versions.seo = trimmed_text_at(normalised, "seo_description_suggestion");
    // Has to equal the text put into the box. _needs_note_analysis then returns false, and without
    // that the _apply below would start the analysis over again.
    m_last_input_text = input_text.trimmed();
    _use_variant("raw");
    // A failed redraw is logged and goes no further, so the busy state below is still cleared and
    // a waiting apply still runs.
    try {
        _build_results(normalised);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[item assistant] redraw after the text analysis failed: %s\n", e.what());
    }
    _set_ai_busy(false, kReadyText);
    // The flag is cleared before _apply runs, so the request to apply is used up once, whatever
    // _apply then does.
    if (m_auto_apply_after) {
        m_auto_apply_after = false;
        _apply();
    }
}

// ---- voice notes ---------------------------------------------------------------------------

bool ItemAssistant::is_recording() const { return m_recorder && m_recorder->is_recording(); }

void ItemAssistant::_toggle_mic() {
    if (is_recording()) _stop_recording();
    else _start_recording();
}

void ItemAssistant::_start_recording() {
    // AI has to be on before the microphone opens, since a note is of use here only through the
    // analysis. start() returns an empty text on success and the reason otherwise, in which case
    // the button keeps its microphone look.
    if (is_recording() || !_ensure_popup_ai_enabled("Voice recording and analysis")) return;
    const QString failure = m_recorder->start();
    if (!failure.isEmpty()) {
        paint(lbl_ai_status, voice::item_microphone_error_text(failure), RED);
        return;
    }
    m_mic->setText("⏹");
    m_mic->setStyleSheet(QString("background: %1; color: #FFFFFF;").arg(RED));
    paint(lbl_ai_status, "Recording...", RED);
}

// Stops the recorder, restores the button and posts the sound with the same context as the text
// analysis. Both the button and the recorder's time limit end here; the limit's text is put in
// front of the upload message. A recording without sound ends with a notice and no request.
void ItemAssistant::_stop_recording(const QString& limit_text) {
    const voice::Recording rec = m_recorder->stop();
    m_mic->setText("🎤");
    m_mic->setStyleSheet(QString("background: %1; color: %2;").arg(SURFACE_HI, TEXT));
    if (rec.empty()) {
        paint(lbl_ai_status, voice::kItemNoAudioText, MUTED);
        return;
    }
    _set_ai_busy(true, limit_text.isEmpty() ? QStringLiteral("Uploading audio and analyzing...")
                                            : limit_text + " Uploading audio and analyzing...");
    const auto category = ai::request_category(view(), m_cat_id, m_item_category_name);
    voice::VoiceNoteFields fields;
    fields.target_site = site_upper();
    fields.target_language = ManageListingsWindow::_target_language_for_site(fields.target_site);
    fields.title_hint = m_title_baseline;
    fields.category_id = category.id;
    fields.category_name = category.name;
    fields.item_specifics_schema = ai::item_specifics_schema(m_aspects);
    fields.condition_options = m_condition_options.value_or(Record::array());
    fields.current_values = common_current_values();
    fields.user_instruction = user_instruction();
    ai::AiCall call;
    call.url = (w._get_server_base() + voice::kDescribeItemPath).toStdString();
    call.timeout_s = voice::kItemVoiceUpload.timeout_s;
    call.max_attempts = voice::kItemVoiceUpload.max_attempts;
    call.parts = voice::voice_note_parts(rec.wav, fields);
    call.on_retry = retry_notice(false);
    QPointer<ItemAssistant> self(this);
    QPointer<ManageListingsWindow> window(&w);
    const manager::Asked asked = w.cells().door().asking(m_item);
    // Carries the answer as received together with its split-up form, made on the worker. An open
    // window uses the split form, a closed one the received object.
    struct VoiceAnswer {
        AiAnswer answer;
        ai::VoiceNoteResult taken;
    };
    run_async(&w,
              [pool = w._get_http_session(), call] {
                  VoiceAnswer v;
                  v.answer = post_ai(pool, call, [&](Record body, AiAnswer& out) {
                      // The copy has to come first, because the next line moves the body away.
                      out.raw = body;
                      v.taken = ai::voice_note_result(std::move(body));
                  });
                  return v;
              },
              [self, window, asked](VoiceAnswer v) {
                  if (!v.answer.ok) {
                      if (self) self->finish_ai_error(v.answer.error);
                      return;
                  }
                  if (self && !self->m_closed) {
                      self->session_write([](Record& r) { r["description_source"] = "ai"; });
                      self->_on_voice_result(v.taken);
                  } else if (window) {
                      // The answer as received is the item's AI result, for the very item it was asked for.
                      window->cells().land_late(asked, ai::AssistantWrites::ai_answer(v.answer.raw), kLateAiAnswer);
                  }
              });
}

void ItemAssistant::_on_voice_result(const ai::VoiceNoteResult& taken) {
    // An answer without a transcript keeps the raw text from before. The other three versions are
    // replaced even by empty texts, and _use_variant then leaves the box alone for them.
    if (!taken.transcript.isEmpty()) m_versions.raw = taken.transcript;
    m_versions.polished = taken.polished;
    m_versions.factual = taken.factual;
    m_versions.seo = taken.seo;
    _use_variant("raw");
    // With a transcript, the note shown now counts as analysed, so Apply & close goes straight on
    // and does not post the same words again.
    m_last_input_text = taken.transcript;
    try {
        _build_results(taken.marked);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[item assistant] redraw after the voice note failed: %s\n", e.what());
    }
    _set_ai_busy(false, kReadyText);
}

// ---- image analysis ---------------------------------------------------------------------------

void ItemAssistant::_run_image_analysis(bool automatic, bool queue_if_running) {
    // Allows one scan at a time. An automatic start with AI off ends quietly; one the seller asked
    // for may lead to a question first.
    if (!_ensure_popup_ai_enabled("Image analysis", automatic)) return;
    if (m_img_running) {
        // A flag and not a counter: however many times new specifics arrive during one scan, a
        // single repeat follows it.
        if (queue_if_running) {
            m_img_pending_rerun = true;
            paint(lbl_img_status,
                  "Analysis is still running. Category tips will refresh automatically when this scan finishes.",
                  ACCENT);
        } else {
            paint(lbl_img_status, "Image analysis is already running. You can keep selecting a category manually.",
                  ACCENT);
        }
        return;
    }
    // Only files that decode as pictures are sent.
    ai::AnalyzeImagesRequest req;
    req.pictures = ai::_select_ai_pictures(view());
    // Without pictures nothing is posted. The seller's own request gets a red message, the
    // automatic one a muted hint that a category can be chosen by hand.
    if (req.pictures.empty()) {
        if (automatic) paint(lbl_img_status, "No images found. You can choose a category manually.", MUTED);
        else paint(lbl_img_status, "No images found for this item.", RED);
        return;
    }
    // Set after the early returns, because just the answer's callback clears it. Set any sooner,
    // an item without pictures would block later scans.
    m_img_running = true;
    paint(lbl_img_status,
          automatic ? "Analyzing images in the background... You can already pick a category manually."
                    : "Analyzing images...",
          MUTED);
    m_img_progress->setVisible(true);
    req.title_hint = m_item_title;
    // A category chosen or detected in this session goes before the name the window opened with,
    // so the scan gets the newest hint.
    const QString override_text = trimmed_text_at(view(), "_category_override");
    req.category_hint = override_text.isEmpty() ? m_item_category_name : override_text;
    req.aspects_schema = ai::aspects_schema(m_aspects);
    req.target_site = site_upper();
    req.condition_options = m_condition_options.value_or(Record::array());
    ai::AiCall call;
    call.url = (w._get_server_base() + "/web/ai/analyze-images").toStdString();
    call.timeout_s = 60;
    call.max_attempts = 3;
    call.on_retry = retry_notice(true);
    QPointer<ItemAssistant> self(this);
    QPointer<ManageListingsWindow> window(&w);
    // The findings are about these pictures (and the row's description and
    // category): a row that holds others by then takes none of them.
    const manager::Asked asked = w.cells().door().asking(m_item);
    run_async(&w,
              [pool = w._get_http_session(), call, req]() mutable {
                  call.form = ai::analyze_images_form(req);  // reads the local files here, off the UI thread
                  return post_ai(pool, call, [](Record body, AiAnswer& out) {
                      out.result = ai::normalize_image_analysis(std::move(body));
                  });
              },
              [self, window, asked](AiAnswer answer) {
                  // The findings are stored first and the labels follow. The item can therefore
                  // receive them even when the window is gone, where the test below ends the
                  // callback.
                  const bool ok = answer.ok;
                  const Record& normalised = answer.result;
                  if (ok && self && !self->m_closed) {
                      self->session_write([&](Record& r) { ai::store_image_analysis(r, normalised); });
                  } else if (ok && window) {
                      window->cells().land_late(asked, ai::AssistantWrites::image_analysis(normalised), kLateImageAnalysis);
                  }
                  if (!self) return;
                  self->m_img_running = false;
                  self->m_img_progress->setVisible(false);
                  if (ok) {
                      const auto [status, suggested] = ai::image_analysis_done_texts(normalised);
                      paint(self->lbl_img_status, status, GREEN);
                      if (!suggested.isEmpty()) self->lbl_cat_predicted->setText(suggested);
                      // Comes after the session write, because the tables and suggestions are
                      // built from view() and would otherwise show the state before the scan.
                      self->_rebuild_facts_blocks();
                      self->_show_cat_suggestions();
                  } else {
                      paint(self->lbl_img_status, "Error: " + answer.error, RED);
                  }
                  // A repeat is also made after a failed scan, since the specifics that asked for
                  // it have arrived either way. The flag is cleared first so that the repeat does
                  // not call for another one.
                  if (self->m_img_pending_rerun) {
                      self->m_img_pending_rerun = false;
                      paint(self->lbl_img_status,
                            ok ? "Category specifics updated. Refreshing the image scan..."
                               : "Retrying image analysis now that category specifics are available...",
                            ACCENT);
                      QTimer::singleShot(120, self.data(), [self] {
                          if (self) self->_run_image_analysis();
                      });
                  }
              });
}

// ---- the tables ----------------------------------------------------------------------------

void ItemAssistant::_build_results(const Record& result) {
    // The result the tables are built from: the item's own until an answer
    // replaces it in the session.
    const Record wanted = result.is_object() ? result : Record::object();
    // Written just when it differs, so drawing the item's own stored result does not become a
    // finding. Anything that is not an object counts as an empty one.
    if (view().value("ai_result", Record::object()) != wanted)
        session_write([&wanted](Record& r) { r["ai_result"] = wanted; });
    _rebuild_facts_blocks();
    _show_cat_suggestions();
}

// The bar follows `active`, while the label also stays for a closing message. (false, "...
// loaded") stops the bar and leaves the text; (false, nothing) hides both.
void ItemAssistant::_set_specs_loading(bool active, const QString& text, const QString& fg) {
    if (active || !text.isEmpty()) {
        paint(m_specs_loading, text, fg.isEmpty() ? QString(MUTED) : fg);
        m_specs_loading->setVisible(true);
    } else {
        m_specs_loading->setVisible(false);
    }
    m_specs_progress->setVisible(active);
}

namespace {

// The children are hidden at once and deleted later from the event loop, so a widget whose signal
// is still being handled stays valid until then.
void clear_grid(QWidget* box) {
    for (QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
}

QLabel* cell(QWidget* parent, const QString& text, const QString& colour = TEXT, int pt = 0, bool bold = false) {
    auto* l = new QLabel(text, parent);
    QString sheet = QString("color: %1;").arg(colour);
    if (pt) sheet += QString(" font-size: %1pt;").arg(pt);
    if (bold) sheet += " font-weight: bold;";
    l->setStyleSheet(sheet);
    return l;
}

}  // namespace

void ItemAssistant::_rebuild_facts_blocks() {
    rebuild_facts_table();
    rebuild_specs_table();
}

// Builds the table anew from the view, the aspects, the instruction and the note as they stand
// now. What the seller typed or ticked lives in m_fact_edits, not in the widgets, and is laid over
// the new rows, so a rebuild does not lose it.
void ItemAssistant::rebuild_facts_table() {
    clear_grid(m_facts_box);
    // Cleared together with the widgets, because the rows point to them.
    m_fact_rows.clear();
    auto* grid = static_cast<QGridLayout*>(m_facts_box->layout());
    const Record facts = ai::_build_merged_facts(view(), m_aspects, m_instruction->text(), m_note->toPlainText());
    const auto rows = ai::fact_rows(facts);
    if (rows.empty()) {
        grid->addWidget(cell(m_facts_box, "No facts yet — analyze images or generate listing.", MUTED), 0, 0, 1, 5);
        return;
    }
    int r = 0;
    const QStringList heads = {"Use", "Fact", "Value", "Src", "Acc"};
    for (int c = 0; c < heads.size(); ++c) {
        QLabel* h = cell(m_facts_box, heads[c], TEXT, 0, true);
        h->setStyleSheet(h->styleSheet() + QString(" background: %1;").arg(SURFACE_HI));
        grid->addWidget(h, r, c);
    }
    m_filling = true;
    for (const auto& fr : rows) {
        ++r;
        FactWidgets fw{fr};
        fw.check = new QCheckBox(m_facts_box);
        fw.check->setAccessibleName("Use " + fr.name);
        // A condition is shown in the wording the category offers. While the options are still
        // unknown at this point, show_offered_conditions redoes this when they arrive.
        fw.field = new QLineEdit(fr.name == u"Condition" ? ai::offered_condition_text(m_condition_options, fr.value)
                                                         : fr.value,
                                 m_facts_box);
        fw.field->setAccessibleName(fr.name);
        fw.field->setStyleSheet("background: #FFFFFF; color: #111111;");
        // The key takes in whether the row is an alternative, so two rows with the same fact name
        // keep separate edits.
        const QString name = ai::row_edit_key(fr.name, fr.alternative);
        const ai::RowEdit edit = m_fact_edits.value(name);
        if (edit.value) fw.field->setText(*edit.value);
        fw.check->setChecked(
            edit.ticked.value_or(ai::default_tick(fw.field->text(), fr.accuracy, m_threshold, fr.suggestion_only)));
        // Ticks set by code while m_filling is on are not recorded. Without this test
        // _update_threshold_checkboxes would store its own ticks as the seller's, and they would
        // then outlive later accuracy changes.
        connect(fw.check, &QCheckBox::toggled, this, [this, name](bool on) {
            if (!m_filling) m_fact_edits[name].ticked = on;
        });
        // textEdited reports typing and not setText, so a condition text replaced by
        // show_offered_conditions is not taken for the seller's.
        connect(fw.field, &QLineEdit::textEdited, this, [this, name](const QString& t) { m_fact_edits[name].value = t; });
        grid->addWidget(fw.check, r, 0);
        grid->addWidget(cell(m_facts_box, fr.name.left(20)), r, 1);
        grid->addWidget(fw.field, r, 2);
        // The source is cut to six characters, so "instruction" reads "instru"; its colour is
        // looked up with the full word.
        grid->addWidget(cell(m_facts_box, fr.source.left(6), source_colour(fr.source), 7), r, 3);
        grid->addWidget(new AccBar(fr.accuracy, m_facts_box), r, 4);
        m_fact_rows.push_back(fw);
    }
    m_filling = false;
}

// Rebuilds the specifics rows the same way as the facts, with m_spec_edits as the memory of the
// seller's changes. It also empties the dropdown index, which refers to the combos being removed.
void ItemAssistant::rebuild_specs_table() {
    clear_grid(m_specs_box);
    m_spec_rows.clear();
    m_dropdowns.clear();
    auto* grid = static_cast<QGridLayout*>(m_specs_box->layout());
    const Record item = view();
    const Record facts = ai::_build_merged_facts(item, m_aspects, m_instruction->text(), m_note->toPlainText());
    // After a new category is chosen, m_aspects still holds the former one's records until the
    // answer comes. Comparing the ids tells the table builder whether the records belong to the
    // category now shown.
    const bool known = !m_aspects_of.isEmpty() && m_aspects_of == current_category_id();
    const ai::SpecTable table =
        ai::build_spec_table(item, facts, m_aspects, m_required_names, m_item_category_name, known);
    // In this state the hint is the whole table: no heading and no rows, and m_spec_rows stays
    // empty for _apply.
    if (table.block_a_hint_only) {
        grid->addWidget(cell(m_specs_box, "Select a category in Block A to see required item specifics.", MUTED), 0,
                        0, 1, 7);
        return;
    }
    int r = 0;
    // The hint takes row 0 and pushes the headings to row 1; otherwise the headings are in row 0.
    if (table.pick_needed) {
        QLabel* l = cell(m_specs_box,
                         "Category specifics load after category selection. General title and AI suggestions are "
                         "already available below.",
                         MUTED);
        l->setWordWrap(true);
        grid->addWidget(l, r++, 0, 1, 7);
    }
    const QStringList heads = {"Use", "Imp", "Specific", "Current", "Suggested", "Src", "Acc"};
    for (int c = 0; c < heads.size(); ++c) {
        QLabel* h = cell(m_specs_box, heads[c], TEXT, 0, true);
        h->setStyleSheet(h->styleSheet() + QString(" background: %1;").arg(SURFACE_HI));
        grid->addWidget(h, r, c);
    }
    m_filling = true;
    for (const auto& row : table.rows) add_spec_row(row);
    m_filling = false;
    if (table.no_aspects_yet)
        grid->addWidget(cell(m_specs_box, "No aspects loaded for this category yet.", MUTED), grid->rowCount(), 0, 1, 7);
    else if (table.category_has_none)
        grid->addWidget(cell(m_specs_box, "No category item-specifics available for this category.", MUTED),
                        grid->rowCount(), 0, 1, 7);
    const QString cid = current_category_id();
    // The records may lack dropdown values. The request for them is made shortly after the rebuild
    // and not from inside it, because its answer rebuilds this same table. The id is captured, so
    // an answer for a category left meanwhile is ignored.
    if (_popup_aspects_need_option_refresh(cid)) {
        QPointer<ItemAssistant> self(this);
        QTimer::singleShot(80, this, [self, cid] {
            if (self) self->_ensure_popup_rich_aspects(cid);
        });
    }
}

// Adds one row below the last one in use, so rows keep the builder's order and the closing
// messages, also placed at rowCount(), come under them. A specific that has options gets an
// editable dropdown; an alternative or any other row gets a plain field.
void ItemAssistant::add_spec_row(const ai::SpecRow& row) {
    auto* grid = static_cast<QGridLayout*>(m_specs_box->layout());
    const int r = grid->rowCount();
    SpecWidgets sw{row};
    sw.check = new QCheckBox(m_specs_box);
    sw.check->setAccessibleName("Use " + row.field);
    QWidget* editor = nullptr;
    const QString edit_key = ai::row_edit_key(row.field, row.alternative);
    const ai::RowEdit edit = m_spec_edits.value(edit_key);
    // The seller's text wins even when it is empty: a suggestion that was erased does not come
    // back with the next rebuild.
    const QString value = edit.value.value_or(row.suggestion);
    // The dropdowns are known by their field: the answer's row has it, the
    // alternative beside it is a plain field.
    if (row.kind == "specific" && row.has_options && !row.alternative) {
        sw.combo = new QComboBox(m_specs_box);
        sw.combo->setEditable(true);
        // Pressing Enter would otherwise add the typed text to the list as an option of its own.
        sw.combo->setInsertPolicy(QComboBox::NoInsert);
        sw.combo->addItems(ai::first_dropdown_list(_current_popup_aspect_options(row.field), row.suggestion, row.current));
        sw.combo->setCurrentText(value);
        sw.combo->setMinimumContentsLength(15);
        sw.combo->setStyleSheet(QString("QComboBox { background: %1; color: %2; } QComboBox QAbstractItemView "
                                        "{ background: %1; color: %2; selection-background-color: %3; "
                                        "selection-color: #1F2A32; border: 0px; }")
                                    .arg(SURFACE_HI, TEXT, ACCENT));
        // The events go to the line edit inside the combo, so the filter sits there. The qv_field
        // property tells eventFilter which specific it belongs to.
        sw.combo->lineEdit()->installEventFilter(this);
        sw.combo->lineEdit()->setProperty("qv_field", row.field);
        const QString field = row.field;
        // Typing is reported here and a pick from the list by textActivated below. Neither is sent
        // when the code refills the list, so a refill is not stored as an edit.
        connect(sw.combo->lineEdit(), &QLineEdit::textEdited, this,
                [this, field](const QString& t) { m_spec_edits[field].value = t; });
        connect(sw.combo, &QComboBox::textActivated, this,
                [this, field](const QString& t) { m_spec_edits[field].value = t; });
        m_dropdowns.insert(row.field, sw.combo);
        editor = sw.combo;
    } else {
        sw.field = new QLineEdit(value, m_specs_box);
        sw.field->setMinimumWidth(sw.field->fontMetrics().averageCharWidth() * 16);
        sw.field->setStyleSheet("background: #FFFFFF; color: #111111;");
        connect(sw.field, &QLineEdit::textEdited, this,
                [this, edit_key](const QString& t) { m_spec_edits[edit_key].value = t; });
        // A plain field of a specific is watched too: focusing it can fetch richer aspects, after
        // which the rebuilt row may offer a dropdown.
        if (row.kind == "specific" && !row.alternative) {
            sw.field->installEventFilter(this);
            sw.field->setProperty("qv_field", row.field);
        }
        editor = sw.field;
    }
    editor->setAccessibleName(row.field);
    sw.check->setChecked(edit.ticked.value_or(ai::default_tick(value, row.accuracy, m_threshold, row.suggestion_only)));
    connect(sw.check, &QCheckBox::toggled, this, [this, edit_key](bool on) {
        if (!m_filling) m_spec_edits[edit_key].ticked = on;
    });
    const QString bg = row.required ? SURFACE_ELEV : SURFACE;
    grid->addWidget(sw.check, r, 0);
    QLabel* imp = cell(m_specs_box, row.required ? "REQ" : "opt", row.required ? RED : MUTED, 7, true);
    grid->addWidget(imp, r, 1);
    QLabel* name = cell(m_specs_box, row.field.left(18));
    name->setStyleSheet(name->styleSheet() + " background: " + bg + ";");
    grid->addWidget(name, r, 2);
    grid->addWidget(row.current.isEmpty() ? cell(m_specs_box, "–", MUTED) : cell(m_specs_box, row.current.left(13)), r,
                    3);
    grid->addWidget(editor, r, 4);
    // Source and accuracy describe the suggestion, so a row without one shows a dash and has no
    // accuracy bar.
    if (!row.suggestion.isEmpty()) {
        grid->addWidget(cell(m_specs_box, row.source.left(6), source_colour(row.source), 7), r, 5);
        grid->addWidget(new AccBar(row.accuracy, m_specs_box), r, 6);
    } else {
        grid->addWidget(cell(m_specs_box, "–", MUTED), r, 5);
    }
    m_spec_rows.push_back(sw);
}

void ItemAssistant::_update_threshold_checkboxes() {
    // Moving the threshold is the seller's word on every tick.
    for (auto it = m_spec_edits.begin(); it != m_spec_edits.end(); ++it) it->ticked.reset();
    for (auto it = m_fact_edits.begin(); it != m_fact_edits.end(); ++it) it->ticked.reset();
    // setChecked emits toggled, and this flag keeps those changes out of the edits that were just
    // reset. Typed values are not reset; the new ticks are worked out from the text now in each
    // row.
    m_filling = true;
    for (auto& sw : m_spec_rows)
        sw.check->setChecked(ai::default_tick(sw.value(), sw.row.accuracy, m_threshold, sw.row.suggestion_only));
    for (auto& fw : m_fact_rows)
        fw.check->setChecked(ai::default_tick(fw.field->text(), fw.row.accuracy, m_threshold, fw.row.suggestion_only));
    m_filling = false;
}

// Rewords the condition rows when the options arrive, leaving out rows the seller has typed in. It
// starts from the fact's own value and not from the text shown, so it can be repeated with another
// category's options.
void ItemAssistant::show_offered_conditions() {
    for (auto& fw : m_fact_rows) {
        if (fw.row.name != u"Condition") continue;
        if (m_fact_edits.value(ai::row_edit_key(fw.row.name, fw.row.alternative)).value) continue;
        fw.field->setText(ai::offered_condition_text(m_condition_options, fw.row.value));
    }
}

// A snapshot of the rows in table order. The widget pointers in it hold until the next rebuild.
std::vector<ItemAssistant::ShownRow> ItemAssistant::spec_rows() const {
    std::vector<ShownRow> out;
    for (const auto& sw : m_spec_rows)
        out.push_back({sw.row.field, sw.row.kind, sw.check->isChecked(), sw.value(),
                       sw.combo ? static_cast<QWidget*>(sw.combo) : sw.field, sw.check});
    return out;
}

std::vector<ItemAssistant::ShownRow> ItemAssistant::fact_rows() const {
    std::vector<ShownRow> out;
    for (const auto& fw : m_fact_rows)
        out.push_back({fw.row.name, "fact", fw.check->isChecked(), fw.field->text(), fw.field, fw.check});
    return out;
}

// Reacts to widgets that carry a qv_field name and passes each event on unchanged, so editing
// works as usual.
bool ItemAssistant::eventFilter(QObject* watched, QEvent* event) {
    const QString field = watched->property("qv_field").toString();
    if (!field.isEmpty()) {
        const auto type = event->type();
        auto* edit = qobject_cast<QLineEdit*>(watched);
        auto* box = edit ? qobject_cast<QComboBox*>(edit->parent()) : nullptr;
        bool refill = type == QEvent::FocusIn || type == QEvent::MouseButtonPress;
        // By the time a key is released the line edit has taken the character, so the list is
        // refilled for the new text. Return, Enter, Escape, Tab and Up do not refill; the Down key
        // does.
        if (type == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            refill = key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape && key != Qt::Key_Tab &&
                     key != Qt::Key_Up;
        }
        if (refill) {
            // For a dropdown the list is refilled at once from the options known. A plain field
            // has no list, so just the missing options are requested.
            if (box) refill_dropdown(box, field);
            else if (_popup_aspects_need_option_refresh()) _ensure_popup_rich_aspects(current_category_id(), true);
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Asks for richer options if the cached ones are incomplete, then refills from what is there now.
// clear() also empties the edit line, so text and cursor are taken first and put back last;
// without that, each key would move the cursor.
void ItemAssistant::refill_dropdown(QComboBox* box, const QString& field) {
    _ensure_popup_rich_aspects(current_category_id(), true);
    const QString typed = box->currentText();
    const int cursor = box->lineEdit()->cursorPosition();
    // Emptying and filling the list would otherwise send change signals for texts the seller never
    // chose.
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(ai::refilled_dropdown_list(_current_popup_aspect_options(field), typed));
    box->setEditText(typed);
    box->lineEdit()->setCursorPosition(cursor);
}

// Refills the dropdown of one field, compared without regard to case, or all of them when the name
// is empty. The text in each combo is kept.
void ItemAssistant::_refresh_popup_spec_dropdown_values(const QString& field) {
    for (auto it = m_dropdowns.begin(); it != m_dropdowns.end();) {
        // An entry without a combo is removed. erase() already returns the next entry, so the loop
        // goes on without the increment below.
        if (!it.value()) {
            it = m_dropdowns.erase(it);
            continue;
        }
        if (field.isEmpty() || it.key().compare(field, Qt::CaseInsensitive) == 0) {
            QComboBox* box = it.value();
            const QString typed = box->currentText();
            const QSignalBlocker block(box);
            box->clear();
            box->addItems(ai::refilled_dropdown_list(_current_popup_aspect_options(it.key()), typed));
            box->setEditText(typed);
        }
        ++it;
    }
}

// ---- Apply & close ---------------------------------------------------------------------------

void ItemAssistant::_apply() {
    // With AI on, a new note "Blue coat" is analysed first: this call returns, and the answer
    // calls _apply again, now with nothing left to analyse. If the analysis failed for that text,
    // the next press finds it equal to m_failed_note and goes on. A press while a request is out
    // does nothing.
    const bool failed_before = !m_failed_note.isEmpty() && _current_note_text() == m_failed_note;
    if (w.ai()._item_assistant_ai_enabled() && _needs_note_analysis() && !failed_before) {
        if (!m_ai_busy) _run_ai(true);
        return;
    }
    ai::ApplyInput in;
    in.note = m_note->toPlainText();
    for (const auto& sw : m_spec_rows) in.rows.push_back({sw.row.field, sw.row.kind, sw.check->isChecked(), sw.value()});
    // Ticked condition rows with text compete for one value: if the fact and its alternative are
    // both ticked, the later row wins.
    for (const auto& fw : m_fact_rows) {
        if (fw.row.name == "Condition" && fw.check->isChecked() && !fw.field->text().trimmed().isEmpty())
            in.condition_fact = fw.field->text().trimmed();
    }
    in.aspects = m_aspects;
    in.condition_options = m_condition_options;
    // A trial run on the view. Its outcome is used just for the error text, so invalid input is
    // reported while the window is still open and before anything is written.
    const ai::ApplyOutcome out = ai::apply_item_assistant(view(), in);
    if (!out.error.isEmpty()) {
        QMessageBox::critical(this, "Item Assistant", out.error);
        return;
    }
    // The item may have left the bucket while the window was open. There is nothing to write to
    // then, so the seller is told and the window closes.
    if (!w.st._draft_items.holding(m_item)) {
        QMessageBox::information(this, "Item Assistant", kItemLeftText);
        close_window();
        return;
    }
    // One step of undo: the category chosen here (the row's own, or the
    // window's category row), what the analyses found and every value
    // accepted, all taken back by one Ctrl+Z; on the site the assistant was
    // opened on, or nothing.
    const manager::Landed landed = w.cells().door().take_window(*m_opened, [&](const manager::BucketDoor::Scope&) {
        // The draft's category is set before the item's values, within the same step. If that
        // fails, the error is logged and the values are still taken.
        if (m_header_category) {
            try {
                w.category()._take_category_choice(m_header_category->first, m_header_category->second);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "[item assistant] the draft category update failed: %s\n", e.what());
            }
        }
        // Passes on the input rows and not the outcome of the trial run, together with the
        // findings and the row's own category choice.
        w.cells().door().take(*m_opened, ai::AssistantWrites::item_assistant(m_found.states(), m_row_category, in));
    });
    // After a refusal the window stays open with its session, so the seller's ticks and texts are
    // still there.
    if (landed.refused()) {
        QMessageBox::information(this, "Item Assistant", landed.notice(QStringLiteral("Apply & close")));
        return;
    }
    // Has to be set before closing, because closeEvent reads it and would otherwise report the
    // chosen category as not applied.
    m_applied = true;
    close_window();
    // Runs in a window that has already closed. That works because its deletion waits for the
    // event loop.
    w.bucket()._refresh_draft_tree();
}

// ---- closing ----------------------------------------------------------------------------------

void ItemAssistant::schedule_settings_save() { m_save_timer->start(); }

void ItemAssistant::save_settings_now() {
    // A save made at closing makes the scheduled one needless.
    m_save_timer->stop();
    // Only what the seller changed here: closing the window unchanged writes
    // nothing over a value another window or copy of the program saved.
    const int threshold = m_threshold;
    const QString prompt = m_instruction->text().trimmed();
    const bool threshold_changed = m_threshold_read.changed(threshold);
    const bool prompt_changed = m_prompt_read.changed(prompt);
    if (!threshold_changed && !prompt_changed) return;
    // An unchanged setting is passed as no value, so changing the slider alone leaves the stored
    // prompt untouched.
    if (!ai::save_item_assistant_settings(threshold_changed ? std::optional<int>(threshold) : std::nullopt,
                                          prompt_changed ? std::optional<QString>(prompt) : std::nullopt,
                                          m_settings_write)) {
        std::fprintf(stderr, "[item assistant] the assistant's settings could not be saved\n");
        return;
    }
    // The baselines move after a successful save only. After a failed one the values still count
    // as changed, and the next save tries again.
    m_threshold_read.saved(threshold);
    m_prompt_read.saved(prompt);
}

void ItemAssistant::close_window() { close(); }

void ItemAssistant::closeEvent(QCloseEvent* e) {
    // Every way of closing: both settings saved, a running recording dropped.
    if (!m_closed) {
        // Set first, so a second close event skips this block and callbacks that run before the
        // deletion send their answers to the item instead of the session.
        m_closed = true;
        save_settings_now();
        if (m_recorder) m_recorder->cancel();
        // A category set here is written with Apply & close only: closed
        // without it, the seller reads that the choice was not applied.
        if (!m_applied && (m_row_category || m_header_category)) {
            // The row's own choice is named in preference to the draft's when both were made.
            const QString shown = m_row_category ? m_row_category->shown : m_header_category->second;
            w.bucket().show_status(QString(kCategoryNotAppliedText).arg(shown));
        }
    }
    // QDialog::closeEvent is left out on purpose of order: it calls reject(), which this class
    // sends back to close().
    e->accept();
}

// Escape arrives as reject(). Going through close() makes closeEvent run, so settings are saved
// and a recording is dropped as with the Close button.
void ItemAssistant::reject() { close_window(); }

// ---- the category block ------------------------------------------------------------------

void ItemAssistant::_set_cat_suggestions_visible(bool visible) { m_suggest_frame->setVisible(visible); }

// Clears the old suggestions and starts a new search. Each call takes the next generation number,
// and an answer that carries an older one is ignored, so a slow search cannot add its buttons to a
// newer one's. With a category chosen there is nothing to suggest and the frame is hidden.
void ItemAssistant::_show_cat_suggestions() {
    const int generation = ++m_suggest_generation;
    // takeAt hands over the layout item, which is deleted here. Its widget is a separate object
    // and goes through deleteLater, as this can run while a callback is still active.
    while (QLayoutItem* it = m_suggest_layout->takeAt(0)) {
        if (it->widget()) it->widget()->deleteLater();
        delete it;
    }
    if (_has_selected_popup_category()) {
        _set_cat_suggestions_visible(false);
        return;
    }
    const Record item = view();
    const Record facts = ai::_build_merged_facts(item, m_aspects, m_instruction->text(), m_note->toPlainText());
    // The search text is the first signal term, or the stored prediction when there are no terms,
    // in its expanded form if that gives any text. If nothing is left, a seed made from the item
    // and its title is used. The next nine terms go along separately, as the first is already in
    // the text: of twelve terms, the last two are left out.
    const QStringList terms = ai::_collect_category_signal_terms(item);
    const QString hint = terms.isEmpty() ? trimmed_text_at(item, "_predicted_category") : terms.first();
    QString expanded = ai::collapsed(ai::_expand_category_search_text(hint));
    if (expanded.isEmpty()) expanded = hint;
    const QString seed = expanded.isEmpty() ? ai::_category_terms_seed(item, m_item_title) : expanded;
    const QString site = site_upper();
    QPointer<ItemAssistant> self(this);
    // The searches wait on the server: they run on the network pool.
    ai::taxonomy_ranking_async(
        this, seed, site, facts, m_item_title, terms.mid(1, 9), 6,
        [self, generation, site, facts, expanded](std::vector<ai::RankedCategory> ranked) {
            // The wait may have outlived the window, this round of suggestions or the need for
            // any.
            if (!self || generation != self->m_suggest_generation || self->_has_selected_popup_category()) return;
            // Six results fill the list. With four, the site's category list is scored as well,
            // and both sets are merged in show_suggestions.
            if (ranked.size() >= 6) {
                self->show_suggestions(ranked, {});
                return;
            }
            // Topped up from the site's category list, read in the background once.
            self->m_data.load_category_list(site, false, [self, generation, facts, expanded,
                                                          ranked](manager::CategoryDataService::CategoryList tree) {
                // Checked again because loading the list was a second wait. Without a list the
                // search results are shown alone.
                if (!self || generation != self->m_suggest_generation || self->_has_selected_popup_category()) return;
                std::vector<ai::RankedCategory> local;
                if (tree) local = ai::score_categories(*tree, facts, expanded, self->m_item_title, 18);
                self->show_suggestions(ranked, local);
            });
        });
}

// Adds the merged suggestions to a layout that _show_cat_suggestions emptied when it started this
// round. If the merge leaves none, the frame is hidden, so no heading stands over an empty list.
void ItemAssistant::show_suggestions(const std::vector<ai::RankedCategory>& ranked,
                                     const std::vector<ai::RankedCategory>& local) {
    const auto shown = ai::merge_category_suggestions(ranked, local);
    if (shown.empty()) {
        _set_cat_suggestions_visible(false);
        return;
    }
    m_suggest_layout->addWidget(cell(m_suggest_frame, "Suggestions (based on eBay search):", MUTED));
    QPointer<ItemAssistant> self(this);
    for (const Record& cat : shown) {
        auto* b = new QPushButton(as_caption(ai::suggestion_label(cat)), m_suggest_frame);
        b->setFlat(true);
        b->setStyleSheet(QString("QPushButton { background: %1; color: %2; text-align: left; padding: 3px; }")
                             .arg(SURFACE_HI, TEXT));
        const QString id = first_text(cat, {"id", "categoryId"});
        const QString name = first_text(cat, {"name"});
        const QString path = first_text(cat, {"path", "full_path"});
        QObject::connect(b, &QPushButton::clicked, this, [self, id, name, path] {
            if (!self) return;
            // The full path is preferred as the text to show. The line after this replaces the
            // longer message that _apply_category_choice has just written, and the specifics are
            // loaded last, when the new category is already the current one.
            self->_apply_category_choice(id, path.isEmpty() ? name : path);
            paint(self->lbl_cat_found, "✔ " + name, GREEN);
            self->_refresh_popup_aspects_for_category(id);
        });
        m_suggest_layout->addWidget(b);
    }
    _set_cat_suggestions_visible(true);
}

// Suggests at once with what is at hand. If the site's list turns out to be absent it is fetched
// and a second round is started, whose new generation number makes late answers of the first round
// void.
void ItemAssistant::_ensure_tree_and_suggest() {
    _show_cat_suggestions();
    const QString site = site_upper();
    QPointer<ItemAssistant> self(this);
    m_data.load_category_list(site, false, [self, site](manager::CategoryDataService::CategoryList tree) {
        if (!self || tree) return;
        // No fresh list here: fetched, and the suggestions shown again with it.
        self->m_data.load_category_list(site, true, [self](manager::CategoryDataService::CategoryList) {
            if (self) self->_show_cat_suggestions();
        });
    });
}

// Holds a chosen category in the session and updates the labels. The choice is stored before the
// condition options are refreshed, because that step compares its category with the current one.
// The id may be empty when just a name is known.
void ItemAssistant::_apply_category_choice(const QString& raw_id, const QString& raw_display) {
    const QString id = raw_id.trimmed();
    const QString shown = ai::category_shown_text(id, raw_display);
    // Held by the window until Apply & close writes it, as one step with the
    // values; closing without Apply leaves the row and the window as they were.
    if (!shown.isEmpty()) session_write([&shown](Record& r) { r["_category_override"] = shown.toStdString(); });
    const bool single = m_data.scope().single_mode;
    // The choice goes where the row reads its category: the item's own, or
    // the draft's, which every other row shows too.
    if (manager::row_has_own_category(view(), session_bucket())) {
        // Without an id the row keeps its own category id, and the session carries just the text
        // shown.
        if (!id.isEmpty()) {
            m_row_category = ai::RowCategoryChoice{id, shown, site_upper()};
            session_write([&](Record& r) { manager::put_row_category(r, id, shown, site_upper()); });
            m_data._prefetch_single_item_category_data(id, *settings::shared().cfg);
        }
    } else if (!id.isEmpty() || !shown.isEmpty()) {
        // Missing parts are filled from the category in force. A name "Jackets" without an id
        // keeps the current id and changes the text; an id without a text keeps the current text.
        const manager::BucketCategory now = session_bucket();
        m_header_category = std::make_pair(id.isEmpty() ? now.id : id, shown.isEmpty() ? now.display : shown);
    }
    // The condition options follow the category now chosen.
    if (!id.isEmpty()) refresh_condition_options(id);
    lbl_cat_current->setText("Current: " + (shown.isEmpty() ? QStringLiteral("Not selected") : shown));
    // A name alone does not identify a category, so in single mode the seller is sent to the
    // picker and the suggestions stay visible.
    if (single && id.isEmpty())
        paint(lbl_cat_found, "Category name detected — pick exact eBay category (Find category).", ACCENT);
    else paint(lbl_cat_found, kCategoryChosenText + shown, GREEN);
    if (!id.isEmpty()) _set_cat_suggestions_visible(false);
}

// Starts loading the specifics of a newly chosen category: a prefetch first, then load_from_cache
// looks for the result until it is there or the attempt is given up.
void ItemAssistant::_refresh_popup_aspects_for_category(const QString& id) {
    if (id.trimmed().isEmpty()) return;
    _set_specs_loading(true, "Loading category item-specifics...");
    // This object is the token of the load. Storing it in m_load ends any earlier load, whose next
    // look finds that it is no longer the current one.
    auto load = std::make_shared<AspectLoad>();
    load->id = id.trimmed();
    load->site = site_upper();
    m_load = load;
    // A failing prefetch is not reported here, because load_from_cache can still start a direct
    // request.
    try {
        m_data._prefetch_single_item_category_data(load->id, *settings::shared().cfg);
    } catch (const std::exception&) {
    }
    QPointer<ItemAssistant> self(this);
    // Gives the prefetch 700 ms to fill the cache before the first look.
    QTimer::singleShot(700, this, [self, load] {
        if (self) self->load_from_cache(load, 0);
    });
}

// One look at the cache, repeated by timer; `count` is the number of looks before this one. If the
// records are there it takes them and redraws, otherwise aspect_load_step decides on the message,
// the next delay and whether to fetch directly.
void ItemAssistant::load_from_cache(std::shared_ptr<AspectLoad> load, int count) {
    // A later choice or a changed category ends this load.
    if (m_closed || load != m_load || load->id != current_category_id()) return;
    if (const auto blob = m_data.aspects_blob(load->site, load->id);
        blob && blob->is_object() && blob->contains("aspects") && (*blob)["aspects"].is_array()) {
        const Record records = (*blob)["aspects"];
        // Comes before the redraw, which compares m_aspects_of with the current category to know
        // that the records belong to it.
        take_aspects(records, load->id);
        m_load.reset();
        _rebuild_facts_blocks();
        const int n = static_cast<int>(records.size());
        if (n > 0) {
            _set_specs_loading(false, QString("Category item-specifics loaded (%1 fields).").arg(n), GREEN);
            // The image request carries the category's specifics, so the pictures are scanned
            // again now that these are known. If a scan is running, the new one is queued behind
            // it.
            paint(lbl_img_status, QString("Category aspects loaded (%1 fields) — re-analyzing...").arg(n), ACCENT);
            _run_image_analysis(false, true);
        } else {
            _set_specs_loading(false, "No category item-specifics available for this category.", MUTED);
            paint(lbl_img_status, "No aspects available for this category.", MUTED);
        }
        return;
    }
    // A delay of 0 means the load is over: the bar stops, the last message stays and m_load is
    // released. With any other delay the next look has its count raised by one.
    const ai::AspectLoadStep step = ai::aspect_load_step(count, load->fetch_started, load->fetch_done, load->fetch_error);
    if (step.start_fetch) start_direct_fetch(load);
    _set_specs_loading(step.next_ms > 0, step.text, step.accent ? ACCENT : MUTED);
    if (!step.image_status.isEmpty()) paint(lbl_img_status, step.image_status, MUTED);
    if (step.next_ms == 0) {
        m_load.reset();
        return;
    }
    QPointer<ItemAssistant> self(this);
    QTimer::singleShot(step.next_ms, this, [self, load, count] {
        if (self) self->load_from_cache(load, count + 1);
    });
}

void ItemAssistant::start_direct_fetch(std::shared_ptr<AspectLoad> load) {
    // Set before the request goes out, so a look that comes in between sees that a fetch is under
    // way.
    load->fetch_started = true;
    // Through the window's category data: a request for the category already
    // out (the prefetch's) is waited for, not sent again.
    QPointer<ItemAssistant> self(this);
    m_aspects_ask.load_aspects(load->site, load->id, 30, [self, load](const manager::CategoryDataService::Answer& got) {
        if (!self) return;
        load->fetch_done = true;
        load->fetch_error = got.value ? QString() : got.error;
        // Looks again from count 0 once the answer is in. With fetch_done set, an empty cache now
        // means that nothing came, and the reason is in fetch_error.
        QTimer::singleShot(80, self.data(), [self, load] {
            if (self) self->load_from_cache(load, 0);
        });
    });
}

// Takes over a category's records and notes whose they are. The id is stored even for an empty
// list: that separates a category known to have no specifics from one not loaded yet. The required
// names are collected anew, as they belong to the same records.
void ItemAssistant::take_aspects(const Record& records, const QString& category_id) {
    // Replaced in place: the requests and tables read these same records.
    m_aspects = records.is_array() ? records : Record::array();
    m_aspects_of = category_id.trimmed();
    m_required_names.clear();
    for (const Record& a : m_aspects)
        if (is_truthy(qv::find(a, "required")))
            if (const QString n = trimmed_text_at(a, "name"); !n.isEmpty()) m_required_names << n;
}

// An empty id stands for the current category. Without any category the result is an empty object,
// so callers can look up a field without a further test.
Record ItemAssistant::cached_blob(const QString& id_in) const {
    const QString id = id_in.isEmpty() ? current_category_id() : id_in;
    if (id.isEmpty()) return Record::object();
    return m_data.normalized_aspects_blob(site_upper(), id);
}

// Tells whether the cached records should be fetched again to get their dropdown values. With no
// records cached it returns false: then there is nothing to complete, and first loading is another
// method's work.
bool ItemAssistant::_popup_aspects_need_option_refresh(const QString& id) const {
    const Record blob = cached_blob(id);
    const Record* records = qv::find(blob, "aspects");
    if (!records || !records->is_array() || records->empty()) return false;
    // An absent mark is passed on as unknown and not as false, so records cached without it are
    // judged by their content.
    const Record* complete = qv::find(blob, "_meta_complete");
    return manager::_aspect_schema_needs_refresh(*records,
                                                 complete ? std::optional<bool>(is_truthy(*complete)) : std::nullopt);
}

// Finds the aspect by name without regard to case or outer spaces. An unknown field gives an empty
// list, which leaves the dropdown with what the list builders add themselves.
QStringList ItemAssistant::_current_popup_aspect_options(const QString& field) const {
    const QString key = field.trimmed().toLower();
    for (const Record& a : m_aspects)
        if (trimmed_text_at(a, "name").toLower() == key) return manager::_extract_aspect_options(a.value("values", Record()));
    return {};
}

// Completes the dropdown values of a category. `interactive` is set when the seller is in a field:
// then progress is shown and lists are refilled even when nothing needs fetching. The call made
// after a table rebuild stays silent.
void ItemAssistant::_ensure_popup_rich_aspects(const QString& id, bool interactive) {
    if (id.isEmpty()) return;
    if (!_popup_aspects_need_option_refresh(id)) {
        if (interactive) _refresh_popup_spec_dropdown_values();
        return;
    }
    // One request per category at a time: each key typed in a dropdown comes through here, and
    // further calls just show that loading is under way.
    if (m_refresh_running && m_refresh_cid == id) {
        if (interactive) _set_specs_loading(true, "Loading dropdown options...");
        return;
    }
    m_refresh_cid = id;
    m_refresh_running = true;
    if (interactive) _set_specs_loading(true, "Loading dropdown options...");
    QPointer<ItemAssistant> self(this);
    m_data.load_aspects(
        site_upper(), id, 20,
        [self, id, interactive](const manager::CategoryDataService::Answer&) {
            if (!self) return;
            // The flag belongs to the newest request. If category B was asked for while A was
            // still out, A's answer finds B's id here and leaves the flag for B's answer to clear.
            if (self->m_refresh_cid == id) self->m_refresh_running = false;
            if (id != self->current_category_id()) return;
            // The answer itself is not used. The records are read back from the cache in their
            // normalised form, the same one the test for missing options reads.
            const Record blob = self->cached_blob(id);
            const Record* records = qv::find(blob, "aspects");
            if (records && records->is_array() && !records->empty()) {
                self->take_aspects(*records, id);
                // If the redraw fails, the existing dropdowns are at least refilled with the new
                // options.
                try {
                    self->_rebuild_facts_blocks();
                } catch (const std::exception&) {
                    self->_refresh_popup_spec_dropdown_values();
                }
            }
            if (interactive) self->_set_specs_loading(false);
        },
        true);
}

void ItemAssistant::_open_category_picker(const QString& seed) {
    QPointer<ItemAssistant> self(this);
    _popup_category_picker(
        this, site_upper(),
        [self](const logic::CategoryPick& pick) {
            if (!self) return;
            // Shows the path, else the name, else the id, so a pick that has just the id 1234 is
            // displayed as "1234". A pick with none of them changes nothing.
            const QString display = !pick.path.isEmpty() ? pick.path : (!pick.name.isEmpty() ? pick.name : pick.id);
            if (pick.id.isEmpty() && display.isEmpty()) return;
            self->_apply_category_choice(pick.id, display);
            if (!pick.id.isEmpty()) self->_refresh_popup_aspects_for_category(pick.id);
        },
        seed);
}

// Turns the stored prediction into a real category choice. When it resolves to an id, the category
// is applied and its specifics are loaded; otherwise the picker opens with the words already
// filled in.
void ItemAssistant::_apply_predicted_category_direct() {
    const QString predicted = trimmed_text_at(view(), "_predicted_category");
    if (predicted.isEmpty()) {
        QMessageBox::information(this, "Category", "No category predicted yet — analyze images first.");
        return;
    }
    // The same resolution as every other category guess: an id (stored with
    // the prediction or in front of it) counts only when the category list or
    // a search knows it, and otherwise the words are searched. Leading digits
    // alone are no id ("1950s Jurken"), nor is a stored id that is no number.
    const QString guess = ai::predicted_category_guess(view());
    // Holds the plain window pointer, so it may be called just behind the QPointer test in the
    // callback below.
    auto finish = [this, predicted](const QString& rid, const QString& rdisplay) {
        if (!rid.isEmpty()) {
            _apply_category_choice(rid, rdisplay.isEmpty() ? predicted : rdisplay);
            _refresh_popup_aspects_for_category(rid);
            return;
        }
        paint(lbl_cat_found, "Multiple/unclear matches - pick the exact eBay category.", ACCENT);
        // The resolved wording is a better start for the search than the raw prediction. Its
        // expanded form is used unless that comes out empty.
        const QString base = rdisplay.isEmpty() ? predicted : rdisplay;
        const QString expanded = ai::collapsed(ai::_expand_category_search_text(base));
        _open_category_picker(expanded.isEmpty() ? base : expanded);
    };
    // The resolution searches the server: on the network pool, back here while the window lives.
    QPointer<ItemAssistant> self(this);
    // The window's shared category list when it has been read; else the worker reads it.
    const auto list = m_data.category_list(site_upper());
    // The resolver is shared and not owned by the window alone, so a search still running when the
    // window closes keeps it alive.
    ai::resolve_ai_category_guess_async(
        this, m_resolver, guess, site_upper(), view(),
        [self, finish](ai::Resolution r) {
            if (self) finish(r.id, r.display);
        },
        list ? *list : nullptr);
}

}  // namespace qv::gui
