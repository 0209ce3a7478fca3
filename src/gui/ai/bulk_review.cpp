/*
 * Shows a modal list of item cards and takes each row from its photos to reviewed listing fields:
 * a category is given or predicted, a review is built from its specifics, a spoken note can refine
 * it, and Apply writes the ticked results. The state lives in `rows` and `cards`, two vectors that
 * share one index and are touched on the UI thread; workers get copies and post their answers
 * back. `queue` picks the next job, and a finished job pumps it again. Answers that arrive after
 * closing go through the manager window instead.
 */
#include "gui/ai/bulk_review.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include "ai/assistant_writes.h"
#include "ai/ai_requests.h"
#include "ai/ai_text.h"
#include "ai/answers.h"
#include "ai/category_tree.h"
#include "ai/fact_merge.h"
#include "ai/fact_rules.h"
#include "ai/item_assistant.h"
#include "base/async.h"
#include "base/colours.h"
#include "gui/ai/fact_source.h"
#include "gui/base/dialog_compact.h"
#include "gui/base/field_label.h"
#include "gui/base/screen_fit.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/draft_category.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/profiles/category_pickers.h"
#include "manager/aspect_schema.h"
#include "manager/sites.h"
#include "profiles/condition_options.h"
#include "server/server_client.h"
#include "settings/config.h"
#include "settings/shared_settings.h"
#include "voice/recorder.h"
#include "voice/voice_request.h"

namespace qv::gui {

namespace {

// ---- texts --------------------------------------------------------------------------------------
constexpr char kTitle[] = "Bulk Review Assistant";
constexpr char kSubtitleCollections[] =
    "Collections mode keeps one shared category for the selected rows. Images still build the row review in the "
    "background while you keep recording notes.";
constexpr char kSubtitleOther[] =
    "Rows first queue category predictions, then build review suggestions per category. You can already continue "
    "with voice notes while earlier rows keep analyzing.";
constexpr char kPromptTip[] =
    "Applies to all AI-generated bulk descriptions in this window and is remembered next time.";
constexpr char kQueuedPrediction[] = "Queued for image category prediction...";
constexpr char kBuildFromSpecifics[] = "Building review from category specifics...";
constexpr char kNoImages[] = "No images";
constexpr char kNoSpecificsText[] = "No specifics";
constexpr char kCategoryHasNoSpecifics[] = "This category has no item specifics.";

// Rows store their status colour as text, so these two are strings as well; set_fg makes the
// QColor and adapts its shade to the card.
const QString kRed = QString::fromLatin1(ai::kBulkRed);
const QString kGreen = QString::fromLatin1(ai::kBulkGreen);


// Colours go through palettes rather than style sheets: two hundred cards
// with a style sheet each take far too long to build.
void paint_bg(QWidget* w, const QString& colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(colour));
    w->setPalette(pal);
    // Without this a plain child widget leaves the Window colour of its palette unpainted.
    w->setAutoFillBackground(true);
}

// A status colour (green, red, amber) in the shade that reads on the
// window's lightest surface, the card.
void set_fg(QWidget* w, const QString& colour) {
    const QColor shown = readable_on(QColor(colour), QColor(SURFACE_HI), kReadableText);
    QPalette pal = w->palette();
    // Labels draw with WindowText and entry-like widgets with Text, so both roles get the colour
    // and the helper serves either kind.
    pal.setColor(QPalette::WindowText, shown);
    pal.setColor(QPalette::Text, shown);
    w->setPalette(pal);
}

// The default colour is not set on the label at all: it then follows the palette inherited from
// the window, which already carries TEXT. Only a different colour costs a palette of its own.
QLabel* label(QWidget* parent, const QString& text, const QString& colour = QString::fromLatin1(TEXT),
              bool bold = false) {
    auto* l = new QLabel(text, parent);
    if (colour != QLatin1String(TEXT)) set_fg(l, colour);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

// Puts the last part of the category path in front and its parents behind a bar, so the most
// specific name leads the line on a narrow card. A category without parents is shown by that name
// alone.
QString short_form(const QString& display) {
    const auto [leaf, parents] = ai::_category_primary_secondary(display);
    return parents.isEmpty() ? leaf : leaf + QStringLiteral("  |  ") + parents;
}

// The accuracy bar: 80 x 11, a dark track, the fill in the accuracy colour
// (at least 2 px) and the percent in the middle.
QLabel* acc_bar(QWidget* parent, int percent) {
    QPixmap pix(80, 11);
    pix.fill(QColor("#0a2d38"));
    QPainter p(&pix);
    // The width is held between 2 and 80 pixels: 40 percent gives 32, 130 percent stays at 80, and
    // 0 still shows a sliver of 2.
    const int fill = std::max(2, static_cast<int>(80 * std::min(1.0, percent / 100.0)));
    p.fillRect(0, 0, fill, 11, QColor(ai::_bulk_conf_color(percent / 100.0)));
    QFont f("Segoe UI", 7);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(percent < 75 ? "#FFFFFF" : "#111111"));
    p.drawText(QRect(0, 0, 80, 11), Qt::AlignCenter, QStringLiteral("%1%").arg(percent));
    // Painting has to end before the label takes the pixmap, since a pixmap with an active painter
    // must not be copied around.
    p.end();
    auto* l = new QLabel(parent);
    l->setPixmap(pix);
    l->setFixedSize(80, 11);
    return l;
}

// A full-width band of the window on its own background, laid out in a row.
std::pair<QWidget*, QHBoxLayout*> band(QWidget* parent, const char* bg, int v_margin) {
    auto* w = new QWidget(parent);
    paint_bg(w, QString::fromLatin1(bg));
    auto* lay = new QHBoxLayout(w);
    lay->setContentsMargins(10, v_margin, 10, v_margin);
    return {w, lay};
}

// A picture shrunk to fit `box`, from a file or (http/https only) a download.
QImage load_picture(api::HttpPool& pool, const QString& source, int box, long timeout_ms) {
    // Runs on worker threads, so it works with QImage only; turning the result into a QPixmap is
    // left to the UI thread. A null image stands for a refused download, unreadable data or a
    // missing file, and the callers also catch what the request may throw.
    if (source.startsWith("http://", Qt::CaseInsensitive) || source.startsWith("https://", Qt::CaseInsensitive)) {
        api::HttpRequest req = api::HttpRequest::get(to_std(source), {}, timeout_ms);
        // 20 MiB (20 x 1048576 bytes) as the answer limit for one picture.
        req.max_answer_bytes = 20u << 20;
        const api::HttpResponse got = pool.send(req);
        if (!got.ok()) return {};
        QImage img = QImage::fromData(reinterpret_cast<const uchar*>(got.body.data()), static_cast<int>(got.body.size()));
        if (img.isNull()) return {};
        if (img.width() > box || img.height() > box) img = img.scaled(box, box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return img;
    }
    // Decoded at about the size shown: a camera JPEG shrinks while it is
    // read, so 200 cards get their thumbnails quickly.
    QImageReader reader(source);
    reader.setAutoTransform(true);
    // This is the stored size, before the auto-transform turns the picture. The box is square, so
    // a photo lying on its side needs no swapped width and height here.
    const QSize raw = reader.size();
    // Read at twice the box, then brought to its final size by the smooth scaling below: a 4000 x
    // 3000 photo for a box of 40 is decoded at 80 x 60 and shown at 40 x 30. The detour through
    // double size keeps the small picture from looking jagged.
    if (raw.isValid() && (raw.width() > box || raw.height() > box))
        reader.setScaledSize(raw.scaled(box * 2, box * 2, Qt::KeepAspectRatio));
    QImage img = reader.read();
    if (img.isNull()) return {};
    if (img.width() > box || img.height() > box) img = img.scaled(box, box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return img;
}

// The item's picture sources: its addresses, else its files that exist.
QStringList picture_sources(const Record& item, int max) {
    // The two lists are not mixed: the first key that yields a source wins. With `max` 4 and two
    // usable addresses the result is those two, even when more files lie on the disk. Blank
    // entries and entries that are not strings are skipped and do not count towards `max`.
    QStringList out;
    for (const char* key : {"images_url", "images"}) {
        const Record* list = find(item, key);
        if (!list || !list->is_array()) continue;
        for (const Record& v : *list) {
            const QString src = v.is_string() ? QString::fromStdString(v.get<std::string>()).trimmed() : QString();
            if (src.isEmpty()) continue;
            if (QString(key) == "images" && !QFileInfo(src).isFile()) continue;
            out << src;
            if (out.size() >= max) return out;
        }
        if (!out.isEmpty()) return out;
    }
    return out;
}

// What a closed window's answers are called when they do not land.
const QString kLatePhotoAnalysis = QStringLiteral("The photo analysis");
const QString kLateReview = QStringLiteral("The AI review");
const QString kLateVoiceAnswer = QStringLiteral("The voice note's AI answer");

// A closed window's analysis for a row: what it found (`take` on the row as
// it stands), as the row's analysis fields, lands through the door where
// the row still holds what it was asked about; otherwise the seller reads
// that it did not, and why.
void land_found(ManageListingsWindow& w, const manager::ItemView& item, const manager::Asked& asked,
                const QString& what, const std::function<void(Record&)>& take) {
    // With an empty `item` nothing is taken, yet land_late is still called with the empty
    // findings, so both outcomes pass through the same place and the seller can be told about a
    // miss.
    ai::SessionFindings f;
    if (item) {
        Record found = *item;
        // `take` writes into a copy, and note() gets the item and the copy side by side. The item
        // view itself is not changed here; what was found travels on as findings.
        take(found);
        f.note(*item, found);
    }
    w.cells().land_late(asked, ai::AssistantWrites::findings(f.states()), what);
}

}  // namespace

// ---- construction --------------------------------------------------------------------------------------

BulkReviewAssistant::BulkReviewAssistant(ManageListingsWindow& win, manager::CategoryDataService& data,
                                         const manager::DraftList& bucket, manager::ItemViews items)
    : QDialog(nullptr), w(win), m_data(data), m_bucket(bucket), m_items(std::move(items)),
      m_cancel(std::make_shared<std::atomic<bool>>(false)) {
    // A window of its own (transient for the manager, below), so the
    // manager's style sheet does not reach two hundred cards: they take
    // their colours from palettes and build quickly.
    setAttribute(Qt::WA_DeleteOnClose);
    // `destroyed` comes from the last stage of the manager's destruction, when its own members are
    // already gone. Deleting directly skips _close_bulk_popup, which would save settings through a
    // writer obtained from that manager. The destructor of this class therefore must not reach
    // into `w` or anything it owns.
    connect(&w, &QObject::destroyed, this, [this] {
        m_closing = true;
        delete this;
    });
    const manager::CategoryDataService::Scope scope = m_data.scope();
    site = manager::site_or_nl(scope.site);
    {
        // Remembers which rows and items the review was opened for. Rows without an item are left
        // out, and _do_apply hands the result back to the door with the writes.
        manager::RowItems opened_for;
        for (const manager::ItemView& item : m_items)
            if (item) opened_for.push_back({manager::draft_key(*item), item});
        m_opened = w.cells().door().opening(manager::PressedRows::of(opened_for));
    }
    // Request paths such as voice::kDescribeItemPath begin with a slash, so every trailing one is
    // cut from the base.
    QString b = w._get_server_base();
    while (b.endsWith('/')) b.chop(1);
    base = to_std(b);
    // One category for all rows exists only in a listings window outside single mode; elsewhere
    // both shared strings stay empty. At kick-off the flag also keeps rows without a category from
    // being sent to prediction.
    collection_mode = w.mode() == u"listings" && !scope.single_mode;
    const auto [shared_id, shared_disp] =
        collection_mode ? ai::shared_collection_category(scope.draft_category, scope.draft_category_display)
                        : std::pair<QString, QString>{};
    m_resolver = std::make_shared<ai::CategoryResolver>();
    m_recorder = std::make_unique<voice::Recorder>();
    // A recording stops by itself at the limit and goes out as if the seller stopped it.
    connect(m_recorder.get(), &voice::Recorder::limit_reached, this, [this] {
        // Takes the same way as the seller's own stop: the collected audio is uploaded and a
        // running loop moves on. Only the status text differs.
        if (recording()) _stop_recording(voice::kRecordingLimitText);
    });
    {
        // The pointer keeps one configuration alive for this block, so the settings shown and the
        // writer that later saves them start from the same state.
        const std::shared_ptr<const Record> read = qv::settings::shared().cfg;
        settings = ai::read_bulk_review_settings(*read);
        m_settings_write = w.settings_writer(*read);
    }
    // `settings` is what the window shows, m_settings_read what is known to be stored.
    // save_settings compares the two and writes the difference, so this copy must only move
    // forward after a successful save.
    m_settings_read = settings;

    setWindowTitle(QString::fromUtf8("Bulk Review Assistant — %1 items").arg(m_items.size()));
    setWindowModality(Qt::ApplicationModal);
    {
        // Set on the dialog so that the widgets created below inherit it. label() relies on this
        // when it is asked for the default colour.
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(SURFACE));
        pal.setColor(QPalette::WindowText, QColor(TEXT));
        pal.setColor(QPalette::Base, QColor(SURFACE_HI));
        pal.setColor(QPalette::AlternateBase, QColor(SURFACE_ELEV));
        pal.setColor(QPalette::Text, QColor(TEXT));
        pal.setColor(QPalette::Button, QColor(SURFACE_HI));
        pal.setColor(QPalette::ButtonText, QColor(TEXT));
        pal.setColor(QPalette::Highlight, QColor(ACCENT));
        pal.setColor(QPalette::HighlightedText, QColor("#000000"));
        setPalette(pal);
        setAutoFillBackground(true);
    }
    setFocusPolicy(Qt::StrongFocus);
    clamp_to_screen(this, QSize(760, 860), QSize(560, 480));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    build_header(root);
    build_controls(root);

    // Status strip.
    auto* strip = new QWidget(this);
    auto* sl = new QHBoxLayout(strip);
    sl->setContentsMargins(10, 4, 10, 4);
    strip_lbl = label(strip, {}, MUTED);
    strip_bar = new QProgressBar(strip);
    // A range of 0 to 0 turns the bar into a running busy indicator without a percentage.
    strip_bar->setRange(0, 0);
    strip_bar->setFixedWidth(180);
    strip_bar->setMaximumHeight(8);
    strip_bar->setTextVisible(false);
    sl->addWidget(strip_lbl, 1);
    sl->addWidget(strip_bar);
    root->addWidget(strip);
    _set_popup_prepare_state(true, QStringLiteral("Preparing %1 selected item(s)...").arg(m_items.size()));

    // Card list.
    list = new QScrollArea(this);
    list->setWidgetResizable(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFocusPolicy(Qt::NoFocus);
    list->setFrameShape(QFrame::NoFrame);
    list->verticalScrollBar()->setSingleStep(20);
    auto* inner = new QWidget(list);
    paint_bg(inner, SURFACE);
    auto* cards_lay = new QVBoxLayout(inner);
    cards_lay->setContentsMargins(6, 6, 6, 6);
    cards_lay->setSpacing(2);
    list->setWidget(inner);
    root->addWidget(list, 1);
    build_button_bar(root);

    rows.reserve(m_items.size());
    cards.reserve(m_items.size());
    // Painting is off while the cards go in and on again after the last one, so a long list is not
    // repainted card by card.
    inner->setUpdatesEnabled(false);
    for (int i = 0; i < static_cast<int>(m_items.size()); ++i) {
        // The row has to exist before its card: _build_card reads rows[idx] and then appends the
        // card, which is what keeps both vectors on the same index.
        rows.push_back(ai::make_bulk_row(m_items[i], i, collection_mode, shared_id, shared_disp));
        _build_card(i, m_items[i], cards_lay);
    }
    cards_lay->addStretch(1);
    inner->setUpdatesEnabled(true);

    // winId() forces the native window into being. Before that windowHandle() can be null, and
    // there would be nothing to attach the manager to.
    winId();
    if (QWindow* manager = w.window()->windowHandle()) windowHandle()->setTransientParent(manager);
    qApp->installEventFilter(this);  // the wheel routing and Space, ended with the window
    _load_thumbs_bg();
    _bg_fetch_tree();
    // Both timers fire after the constructor has returned, the focus at 80 ms and the queue at 120
    // ms. With `this` as their context they are dropped if the window is gone by then.
    QTimer::singleShot(120, this, [this] { _kick_off_bulk_review_queue(); });
    QTimer::singleShot(80, this, [this] { _focus_popup_for_hotkeys(); });
    // No card is open yet, so the rows take the stored threshold without a redraw.
    _apply_bulk_threshold_to_rows(false);
    _update_bulk_action_buttons();
}

// Serves the ways out that do not pass _close_bulk_popup, such as the manager being destroyed;
// after an ordinary close both steps repeat without effect. A recording still running is dropped
// by the recorder's own destructor.
BulkReviewAssistant::~BulkReviewAssistant() {
    m_cancel->store(true);
    qApp->removeEventFilter(this);
}

void BulkReviewAssistant::build_header(QVBoxLayout* root) {
    auto [header, hl] = band(this, SURFACE_HI, 8);
    const QString logo_path = ManageListingsWindow::_rp("assets/logo2.png");
    QPixmap logo(logo_path);
    // A missing or unreadable file leaves the pixmap null, and the header is built without a logo.
    if (!logo.isNull()) {
        auto* l = new QLabel(header);
        l->setPixmap(logo.scaled(26, 26, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        hl->addWidget(l, 0, Qt::AlignTop);
    }
    auto* col = new QVBoxLayout;
    col->addWidget(label(header, kTitle, ACCENT, true));
    auto* sub = label(header, collection_mode ? kSubtitleCollections : kSubtitleOther, MUTED);
    sub->setWordWrap(true);
    sub->setMaximumWidth(580);
    col->addWidget(sub);
    auto* row = new QHBoxLayout;
    auto* cap = label(header, "AI instruction:");
    prompt_edit = new QLineEdit(settings.ai_prompt, header);
    prompt_edit->setToolTip(kPromptTip);
    label_field(cap, prompt_edit);
    row->addWidget(cap);
    row->addWidget(prompt_edit, 1);
    col->addLayout(row);
    hl->addLayout(col, 1);
    root->addWidget(header);

    // The instruction is saved 250 ms after the last keystroke: each change restarts the
    // single-shot timer, so a typed sentence costs one write instead of one per letter.
    m_prompt_save = new QTimer(this);
    m_prompt_save->setSingleShot(true);
    m_prompt_save->setInterval(250);
    connect(m_prompt_save, &QTimer::timeout, this, [this] { save_settings(ai::kSavePrompt); });
    connect(prompt_edit, &QLineEdit::textChanged, this, [this] {
        // Whether a review counts as ready depends on the instruction, so each keystroke can turn
        // finished rows stale or make them current again. The open panel and the primary button
        // are therefore worked out anew at once, while the save waits for the timer.
        settings.ai_prompt = prompt_edit->text();
        _save_bulk_prompt_later();
        if (expanded >= 0) _refresh_expand(expanded);
        _update_bulk_action_buttons();
    });
}

void BulkReviewAssistant::build_controls(QVBoxLayout* root) {
    auto [bar, bl] = band(this, SURFACE_HI, 4);
    bl->addWidget(label(bar, "Description style:"));
    auto* group = new QButtonGroup(bar);
    style_seo = new QRadioButton("SEO", bar);
    style_factual = new QRadioButton("Factual", bar);
    style_raw = new QRadioButton("Raw", bar);
    for (auto* r : {style_seo, style_factual, style_raw}) {
        group->addButton(r);
        bl->addWidget(r);
    }
    (settings.desc_style == u"factual" ? style_factual : settings.desc_style == u"raw" ? style_raw : style_seo)
        ->setChecked(true);
    // `toggled` fires for the button going off as well as for the one coming on; only the second
    // acts, so one choice is stored once. The connections are made after the stored style was
    // checked above, so showing it does not trigger a save.
    auto on_style = [this](QRadioButton* r, const char* value) {
        connect(r, &QRadioButton::toggled, this, [this, value](bool on) {
            if (!on) return;
            settings.desc_style = value;
            // A click is a complete choice, so it is saved without a delay. The flush also writes
            // an instruction or threshold still waiting for its timer.
            _flush_bulk_review_settings();
            if (expanded >= 0) _refresh_expand(expanded);
        });
    };
    on_style(style_seo, "seo");
    on_style(style_factual, "factual");
    on_style(style_raw, "raw");

    auto separator = [&] {
        auto* f = new QFrame(bar);
        f->setFrameShape(QFrame::VLine);
        bl->addWidget(f);
    };
    separator();
    auto* ring = new QFrame(bar);
    ring->setObjectName("RecordAllRing");
    ring->setStyleSheet("QFrame#RecordAllRing { background: #020202; border: 1px solid #121212; }");
    auto* rl = new QHBoxLayout(ring);
    rl->setContentsMargins(1, 1, 1, 1);
    record_all_btn = new QPushButton(QString::fromUtf8("🔁  Record all"), ring);
    record_all_btn->setToolTip("Space = stop current & advance to next.");
    // The button does not take the focus when clicked, so Space stays with the window as the
    // recording key and does not press the button again.
    record_all_btn->setFocusPolicy(Qt::NoFocus);
    record_all_btn->setStyleSheet("QPushButton { background: #0D0D0D; color: #D5D5D5; border: 2px ridge #121212; padding: 3px 10px; }"
                                  " QPushButton:pressed { background: #161616; color: #FFFFFF; }");
    rl->addWidget(record_all_btn);
    bl->addWidget(ring);
    connect(record_all_btn, &QPushButton::clicked, this, [this] { _toggle_loop(); });
    separator();
    auto* cap = label(bar, "Min accuracy:");
    slider = new QSlider(Qt::Horizontal, bar);
    slider->setRange(10, 95);
    slider->setFixedWidth(120);
    slider->setValue(settings.min_accuracy);
    label_field(cap, slider);
    threshold_lbl = label(bar, QStringLiteral("%1%").arg(settings.min_accuracy));
    bl->addWidget(cap);
    bl->addWidget(slider);
    bl->addWidget(threshold_lbl);
    bl->addStretch(1);
    // While the slider is dragged only the number follows; the rows are recomputed when it is let
    // go. Moves made with the keyboard are committed by eventFilter on the key's release.
    connect(slider, &QSlider::valueChanged, this, [this](int v) { threshold_lbl->setText(QStringLiteral("%1%").arg(v)); });
    connect(slider, &QSlider::sliderReleased, this, [this] { _commit_bulk_threshold(); });
    m_threshold_save = new QTimer(this);
    m_threshold_save->setSingleShot(true);
    m_threshold_save->setInterval(250);
    connect(m_threshold_save, &QTimer::timeout, this, [this] { save_settings(ai::kSaveThreshold); });
    root->addWidget(bar);
}

void BulkReviewAssistant::build_button_bar(QVBoxLayout* root) {
    auto [bar, bl] = band(this, SURFACE_ELEV, 6);
    apply_bar = new QProgressBar(bar);
    apply_bar->setMinimumWidth(200);
    apply_bar->setTextVisible(false);
    apply_bar->hide();
    apply_lbl = label(bar, {}, MUTED);
    apply_lbl->hide();
    bl->addWidget(apply_bar, 1);
    bl->addSpacing(8);
    bl->addWidget(apply_lbl);
    bl->addStretch(0);
    cancel_btn = new QPushButton("Cancel", bar);
    primary_btn = new QPushButton(QString::fromUtf8("✨  Analyze checked items for review"), bar);
    primary_btn->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: black; padding: 4px 12px; }").arg(ACCENT));
    cancel_btn->setFocusPolicy(Qt::NoFocus);
    primary_btn->setFocusPolicy(Qt::NoFocus);
    bl->addWidget(cancel_btn);
    bl->addWidget(primary_btn);
    root->addWidget(bar);
    connect(cancel_btn, &QPushButton::clicked, this, [this] { _close_bulk_popup(); });
    connect(primary_btn, &QPushButton::clicked, this, [this] { _run_bulk_primary_action(); });
}

// Builds the card's one-line part only; the detail panel waits for ensure_detail. The widgets are
// gathered in a local Card that is copied into `cards` near the end, so the slots connected here
// must go through `idx` and never capture `c`.
void BulkReviewAssistant::_build_card(int idx, const manager::ItemView& item, QVBoxLayout* into) {
    Card c;
    ai::BulkRow& row = rows[idx];
    c.frame = new QFrame(list->widget());
    auto* fl = new QVBoxLayout(c.frame);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->setSpacing(0);

    c.line = new QWidget(c.frame);
    paint_bg(c.line, SURFACE_HI);
    c.line->setCursor(Qt::PointingHandCursor);
    auto* ll = new QHBoxLayout(c.line);
    ll->setContentsMargins(6, 4, 6, 4);
    c.arrow = label(c.line, QString::fromUtf8("▶"), MUTED);
    c.check = new QCheckBox(c.line);
    c.check->setChecked(true);
    c.check->setFocusPolicy(Qt::NoFocus);
    c.check->setAccessibleName(QStringLiteral("Include item %1").arg(idx + 1));
    c.thumb = label(c.line, QString::fromUtf8("📷"));
    c.thumb->setFixedSize(40, 40);
    c.thumb->setAlignment(Qt::AlignCenter);
    auto* mid = new QVBoxLayout;
    mid->setSpacing(0);
    c.title = label(c.line, ai::bulk_cut(ai::bulk_current_title(*item), 56), TEXT, true);
    QString initial;
    // A category given at opening is shown at once, by its bare id when no name came with it. For
    // an id 55 with the name Lamps the text starts out as "55 - Lamps" and is then put into its
    // short form.
    if (!row.cat_cid.isEmpty()) initial = row.cat_disp.isEmpty() ? row.cat_cid : row.cat_cid + " - " + row.cat_disp;
    c.cat_line = label(c.line,
                       initial.isEmpty() ? QStringLiteral("Queued for category prediction...")
                                         : ai::bulk_cut(short_form(initial), 54),
                       initial.isEmpty() ? QString(MUTED) : kGreen);
    c.status = label(c.line, {}, MUTED);
    c.status->hide();
    mid->addWidget(c.title);
    mid->addWidget(c.cat_line);
    mid->addWidget(c.status);
    c.mic = new QPushButton(QString::fromUtf8("🎤"), c.line);
    c.mic->setFocusPolicy(Qt::NoFocus);
    c.mic->setFixedWidth(40);
    c.mic->setAccessibleName(QStringLiteral("Record a voice note for item %1").arg(idx + 1));
    ll->addWidget(c.arrow);
    ll->addWidget(c.check);
    ll->addWidget(c.thumb);
    ll->addLayout(mid, 1);
    ll->addWidget(c.mic);
    fl->addWidget(c.line);


    into->addWidget(c.frame);

    // Each of these widgets covers part of the card line, so each has to carry the row number for
    // a click to count. The checkbox and the microphone are left out: pressing them must not open
    // or close the card as well.
    for (QWidget* clickable : {static_cast<QWidget*>(c.line), static_cast<QWidget*>(c.arrow), static_cast<QWidget*>(c.thumb),
                               static_cast<QWidget*>(c.title), static_cast<QWidget*>(c.cat_line),
                               static_cast<QWidget*>(c.status)}) {
        clickable->setProperty("bulk_row", idx);  // the window's event filter expands on a click
    }
    connect(c.check, &QCheckBox::toggled, this, [this, idx](bool on) {
        rows[idx].include = on;
        _update_bulk_action_buttons();
    });
    connect(c.mic, &QPushButton::clicked, this, [this, idx] { _toggle_recording(idx); });
    cards.push_back(c);

    // For a category known from the start, the prefetch asks the server only when the caches have
    // nothing. The delayed load then fills the row from the cache, or asks by itself when the
    // prefetch has not come back within the 50 ms. Running it from a timer also keeps it out of
    // the constructor, where the remaining cards do not exist yet.
    if (!row.cat_cid.isEmpty()) {
        QTimer::singleShot(50, this, [this, idx] { _load_aspects_for_row(idx); });
        _prefetch_aspects_bg(row.cat_cid);
    }
}

// ---- background loads of the window ------------------------------------------------------------------

void BulkReviewAssistant::ensure_detail(int idx) {
    // Creates the lasting part of the detail area, the category head with its search button and
    // suggestion strip, and an empty `panel` below it, which _refresh_expand replaces as a whole.
    // A second call for the same card does nothing.
    Card& c = cards[idx];
    if (c.detail) return;
    // Built at the first expansion: most cards of a long list are never opened.
    c.detail = new QFrame(c.frame);
    paint_bg(c.detail, SURFACE);
    auto* dl = new QVBoxLayout(c.detail);
    dl->setContentsMargins(8, 6, 8, 6);
    auto* cat_block = new QWidget(c.detail);
    auto* cbl = new QVBoxLayout(cat_block);
    cbl->setContentsMargins(0, 0, 0, 0);
    auto* head = new QHBoxLayout;
    head->addWidget(label(cat_block, "Category", TEXT, true));
    head->addStretch(1);
    auto* search = new QPushButton(QString::fromUtf8("🔍 Search…"), cat_block);
    search->setFocusPolicy(Qt::NoFocus);
    head->addWidget(search);
    cbl->addLayout(head);
    c.sugg_panel = new QWidget(cat_block);
    auto* spl = new QHBoxLayout(c.sugg_panel);
    spl->setContentsMargins(0, 0, 0, 0);
    spl->setSpacing(4);
    cbl->addWidget(c.sugg_panel);
    dl->addWidget(cat_block);
    c.panel = new QWidget(c.detail);
    new QVBoxLayout(c.panel);
    dl->addWidget(c.panel);
    c.detail->hide();
    c.frame->layout()->addWidget(c.detail);
    connect(search, &QPushButton::clicked, this, [this, idx] { _open_picker_for(idx); });
    // Suggestions that arrived while the card was closed had no panel to be drawn in, so they are
    // drawn now.
    _update_sugg_panel(idx);
}

// The sources are worked out here because the worker must not read `rows`. One task then goes
// through them in order. Unless the window closes first, thumbnails_done follows once after the
// last row, whether or not that row had a picture, and also for an empty list.
void BulkReviewAssistant::_load_thumbs_bg() {
    std::vector<QStringList> sources;
    for (const auto& r : rows) sources.push_back(picture_sources(*r.item, 1));
    auto http = w._get_http_session();
    QPointer<BulkReviewAssistant> self(this);
    auto cancel = m_cancel;
    start_on(QThreadPool::globalInstance(), [self, sources = std::move(sources), http, cancel] {
        for (int i = 0; i < static_cast<int>(sources.size()); ++i) {
            // Checked before each picture, so closing the window costs at most the one being
            // loaded.
            if (cancel->load()) return;
            QImage img;
            try {
                if (!sources[i].isEmpty()) img = load_picture(*http, sources[i].first(), 40, 5000);
            } catch (const std::exception&) {
                img = QImage();  // the camera symbol stays
            }
            const bool last = i + 1 == static_cast<int>(sources.size());
            // `self` is tested only once the call runs on the UI thread, the thread that deletes
            // the window. A test on the worker could be out of date by the next statement.
            post_to_ui([self, i, img = std::move(img), last] {
                if (!self) return;
                if (!img.isNull() && i < static_cast<int>(self->cards.size())) {
                    Card& c = self->cards[i];
                    c.thumb_pix = QPixmap::fromImage(img);
                    c.thumb->setPixmap(c.thumb_pix);
                    ++self->thumbs_shown;
                }
                if (last) emit self->thumbnails_done();
            });
        }
        if (sources.empty()) post_to_ui([self] {
            if (self) emit self->thumbnails_done();
        });
    });
}

void BulkReviewAssistant::_bg_fetch_tree() {
    // The site's category list is read off the UI thread (it is large) and
    // shared with the window's other askers; the jobs use it for local
    // ranking once it is there. Without a fresh one it is fetched, unless the
    // collection's category is given.
    QPointer<BulkReviewAssistant> self(this);
    m_data.load_category_list(site, !collection_mode, [self](manager::CategoryDataService::CategoryList tree) {
        if (!self) return;
        // Set even when no list came, so that "has been read" and "there is a list" stay two
        // different facts.
        self->m_tree_read = true;
        if (tree) self->m_local_tree = std::move(tree);
    });
}

// Looks in the window's own map first, then in the shared caches, and copies a hit into the map.
// Nothing returned means not known yet; an empty array means the category is known to have no
// specifics. The callers treat the two differently, so they must not be merged.
std::optional<Record> BulkReviewAssistant::_get_cached_aspects(const QString& cid) {
    const QString id = cid.trimmed();
    if (id.isEmpty()) return std::nullopt;
    const QString key = site + ":" + id;
    if (!m_aspects.contains(key)) {
        // A category the caches know to have none is known too: it is not asked again.
        std::optional<Record> got = m_data.known_aspects(site, id);
        if (!got || !got->is_array()) return std::nullopt;
        m_aspects.insert(key, *got);
    }
    return m_aspects.value(key);
}

// Goes into the window's map and into the shared service, so that other rows of the category find
// the answer too. A value that is no array is dropped here; kept, it would later pass for a known
// answer.
void BulkReviewAssistant::remember_aspects(const QString& cid, const Record& aspects) {
    if (!aspects.is_array()) return;
    m_aspects.insert(site + ":" + cid.trimmed(), aspects);
    m_data.store_aspects(site, cid, aspects);
}

void BulkReviewAssistant::fetch_aspects_bg(const QString& cid,
                                           std::function<void(const std::optional<Record>&, const QString&)> done) {
    // The worker gets its own copies of the request object, the site and the id and touches no
    // member of the window. `done` receives either the records or nothing, together with the text
    // the request left in `why`.
    const QString st = site;
    // A failed request keeps nothing, so the next one asks again.
    run_async(
        network_pool(), this,
        [requests = m_data.requests(), st, cid] {
            QString why;
            std::optional<Record> got = requests.aspect_records(st, cid, 20, &why);
            return std::make_pair(std::move(got), why);
        },
        [done = std::move(done)](const std::pair<std::optional<Record>, QString>& got) { done(got.first, got.second); });
}

// Only warms the caches. A failure is passed over in silence here, because _load_aspects_for_row
// asks again for the row and does report it.
void BulkReviewAssistant::_prefetch_aspects_bg(const QString& cid) {
    const QString id = cid.trimmed();
    if (id.isEmpty()) return;
    if (_get_cached_aspects(id)) return;
    fetch_aspects_bg(id, [this, id](const std::optional<Record>& got, const QString&) {
        if (got) remember_aspects(id, *got);
    });
}

// Fills a row's specifics from the caches, or asks the server and fills them when the answer
// comes. This method and _refresh_expand call each other: the panel starts a load while it draws,
// and the load redraws the panel. For cached specifics the test for a real change is what ends
// that circle.
void BulkReviewAssistant::_load_aspects_for_row(int idx) {
    if (!valid_row(idx)) return;
    const QString cid = rows[idx].cat_cid.trimmed();
    if (cid.isEmpty()) return;
    // A card that was never opened has no status label and loads silently. The label is looked up
    // at each call, not captured, because a redraw replaces it.
    const auto show = [this, idx](const QString& text, const QString& colour) {
        if (!cards[idx].aspects_status) return;
        cards[idx].aspects_status->setText(text);
        set_fg(cards[idx].aspects_status, colour);
    };
    if (const std::optional<Record> cached = _get_cached_aspects(cid)) {
        const bool changed = rows[idx].aspects != *cached;
        rows[idx].aspects = *cached;
        if (cached->empty()) show(QString::fromUtf8(kNoSpecificsText), MUTED);
        if (changed) _refresh_expand(idx);
        return;
    }
    show(QString::fromUtf8("Loading specifics…"), MUTED);
    fetch_aspects_bg(cid, [this, idx, cid, show](const std::optional<Record>& got, const QString& why) {
            // A row that changed its category meanwhile takes nothing of this answer.
            if (rows[idx].cat_cid.trimmed() != cid) return;
            if (!got) {
                // Not loaded is not "none": the seller is told, and the build asks again.
                show(QStringLiteral("Specifics could not be loaded") + (why.isEmpty() ? QString() : ": " + why.left(90)),
                     kRed);
                return;
            }
            remember_aspects(cid, *got);
            rows[idx].aspects = *got;
            const int n = static_cast<int>(got->size());
            show(n ? QString::fromUtf8("✔ %1 specifics loaded").arg(n) : QString::fromUtf8(kNoSpecificsText),
                 n ? kGreen : QString(MUTED));
            _refresh_expand(idx);
        });
}

// ---- settings ----------------------------------------------------------------------------------------------

void BulkReviewAssistant::save_settings(int keys) {
    // `keys` is a bit mask of the settings this call may write; it is narrowed to those that
    // differ from the stored state, so a flush of unchanged settings writes nothing. The values
    // are copied first and the same copy is marked as saved afterwards.
    const ai::BulkReviewSettings now = settings;
    const int changed = keys & ai::bulk_settings_changed(now, m_settings_read);
    if (!changed) return;
    // A refused save is told by the writer. The typed instruction and the
    // threshold stay and are saved again at close; the style is a choice and
    // shows the stored one again.
    if (m_settings_write([&](Record& cfg) { ai::write_bulk_review_settings(cfg, now, changed); })) {
        ai::mark_bulk_settings_saved(m_settings_read, now, changed);
        return;
    }
    if (!(changed & ai::kSaveStyle) || !style_seo) return;
    settings.desc_style = m_settings_read.desc_style;
    QRadioButton* stored = settings.desc_style == u"factual" ? style_factual
                           : settings.desc_style == u"raw"   ? style_raw
                                                             : style_seo;
    {
        // Without the blockers setChecked would fire `toggled` and start another save from inside
        // the refused one.
        const QSignalBlocker a(style_seo), b(style_factual), c(style_raw);
        stored->setChecked(true);
    }
    if (expanded >= 0) _refresh_expand(expanded);
}

// start() on a running timer begins its interval anew, which is what gathers quick changes into
// one write. Once the window is closing nothing is scheduled any more: _close_bulk_popup has
// flushed the settings before it sets the flag.
void BulkReviewAssistant::_save_bulk_prompt_later() {
    if (!m_closing) m_prompt_save->start();
}

void BulkReviewAssistant::_save_bulk_threshold_later() {
    if (!m_closing) m_threshold_save->start();
}

// Both timers are stopped before everything is saved in one go, so neither fires later for a value
// that is already written.
void BulkReviewAssistant::_flush_bulk_review_settings() {
    m_prompt_save->stop();
    m_threshold_save->stop();
    save_settings(ai::kSaveAll);
}

// The entry is used in two forms. The trimmed text goes into the AI requests, while the collapsed
// one below is stored with a finished review and compared later to see whether the instruction has
// changed since.
QString BulkReviewAssistant::_bulk_prompt_text() const { return prompt_edit ? prompt_edit->text().trimmed() : QString(); }

QString BulkReviewAssistant::_bulk_current_instruction_text() const { return ai::collapsed(_bulk_prompt_text()); }

// ---- the strip, statuses and the primary button --------------------------------------------------------------

QString BulkReviewAssistant::colour_of(const QString& token) const {
    // Rows keep a status colour either as one of these names or as a plain colour text. An empty
    // value counts as muted, and anything that is no known name is passed through as the colour
    // itself.
    if (token == u"MUTED" || token.isEmpty()) return MUTED;
    if (token == u"ACCENT") return ACCENT;
    return token;
}

// The strip has three looks: running bar with text, text alone, and nothing. An active state
// without a text of its own gets a stock one; an inactive one without a text hides the label too.
void BulkReviewAssistant::_set_popup_prepare_state(bool active, const QString& text) {
    if (active) {
        strip_lbl->setText(text.isEmpty() ? QStringLiteral("Preparing selected items...") : text);
        strip_lbl->show();
        strip_bar->show();
    } else {
        strip_bar->hide();
        strip_lbl->setText(text);
        strip_lbl->setVisible(!text.isEmpty());
    }
}

// The status is kept on the row as well as shown, because the panel's label is made anew with each
// redraw and takes its text and colour from the row. The line on the card stays the same widget
// and is updated in place.
void BulkReviewAssistant::_set_row_status(int idx, const QString& text, const QString& colour) {
    if (!valid_row(idx)) return;
    rows[idx].status_text = text;
    rows[idx].status_fg = colour;
    const QString fg = colour_of(colour);
    Card& c = cards[idx];
    if (c.detail_status) {
        c.detail_status->setText(text);
        set_fg(c.detail_status, fg);
    }
    // One line on the card (wrapped labels make every layout pass of a long
    // list measure text again); the whole text in the tooltip and the panel.
    c.status->setText(ai::bulk_cut(text, 90) + (text.size() > 90 ? QString::fromUtf8("…") : QString()));
    c.status->setToolTip(text.size() > 90 ? text : QString());
    set_fg(c.status, fg);
    c.status->setVisible(!text.trimmed().isEmpty());
}

void BulkReviewAssistant::_refresh_row_feedback(int idx) {
    if (!valid_row(idx)) return;
    // active_idx keeps its value after a recording has ended, so it names the recording row only
    // together with recording().
    const bool rec_here = recording() && active_idx == idx;
    const bool busy = ai::bulk_row_busy(rows[idx], rec_here);
    Card& c = cards[idx];
    if (!c.busy && busy) {
        // Made when a row first gets busy, below its card line.
        c.busy = new QProgressBar(c.frame);
        c.busy->setRange(0, 0);
        c.busy->setMaximumHeight(6);
        c.busy->setTextVisible(false);
        auto* wrap = new QHBoxLayout;
        wrap->setContentsMargins(8, 0, 8, 2);
        wrap->addWidget(c.busy);
        // Position 1 is right below the card line and above the detail area, also when that was
        // built before the row first got busy.
        static_cast<QVBoxLayout*>(c.frame->layout())->insertLayout(1, wrap);
    }
    if (c.busy) c.busy->setVisible(busy);
}

void BulkReviewAssistant::_update_bulk_queue_status() {
    const ai::QueueStrip strip = ai::bulk_queue_status(rows, _bulk_current_instruction_text());
    _set_popup_prepare_state(strip.active, strip.text);
}

// While an apply runs the button stays disabled and keeps its "Working…" text. Background answers
// go on calling this method during that time, so both are guarded by the same flag; the queue
// strip is refreshed either way.
void BulkReviewAssistant::_update_bulk_action_buttons() {
    primary_btn->setEnabled(!m_applying && ai::bulk_primary_button_enabled(rows));
    if (!m_applying) primary_btn->setText(ai::bulk_primary_button_text(rows, _bulk_current_instruction_text()));
    _update_bulk_queue_status();
}

void BulkReviewAssistant::_apply_bulk_threshold_to_rows(bool redraw) {
    // Every row takes the new threshold, but only the open card can need a redraw: a closed one
    // shows no field ticks and is drawn from its row when it is opened.
    const int t = settings.min_accuracy;
    threshold_lbl->setText(QStringLiteral("%1%").arg(t));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const bool changed = ai::_apply_bulk_threshold_to_row(rows[i], t);
        if (redraw && changed && i == expanded) _refresh_expand(i);
    }
    _update_bulk_action_buttons();
}

// Dragging only moved the number beside the slider. This is where the value enters the settings
// and the rows, and after the timer's delay the stored configuration.
void BulkReviewAssistant::_commit_bulk_threshold() {
    settings.min_accuracy = ai::bulk_threshold_from_slider(QString::number(slider->value()), settings.min_accuracy);
    _apply_bulk_threshold_to_rows(true);
    _save_bulk_threshold_later();
}

// Drops the prepared review of a row whose category or note has changed and shows that it is gone.
// Nothing is queued from here; a caller that wants a new build asks for it afterwards. An empty
// status leaves the present one standing.
void BulkReviewAssistant::_invalidate_bulk_prepared(int idx, const QString& status, const QString& colour) {
    if (!valid_row(idx)) return;
    ai::_invalidate_bulk_prepared(rows[idx]);
    _refresh_row_feedback(idx);
    if (!status.isEmpty()) _set_row_status(idx, status, colour);
    _refresh_expand(idx);
    _update_bulk_action_buttons();
}

// ---- the queue ---------------------------------------------------------------------------------------------------

void BulkReviewAssistant::_queue_prepare_row(int idx, const QString& status) {
    // When the queue refuses the row, nothing changes, not even its status. The pump has to come
    // last: it may start this very job and replace the status set here with that of a running one.
    if (!queue.queue_prepare(rows, idx)) return;
    _set_row_status(idx, status);
    _refresh_row_feedback(idx);
    _refresh_expand(idx);
    _update_bulk_action_buttons();
    _pump_bulk_job_queue();
}

void BulkReviewAssistant::_queue_category_prediction_row(int idx, const QString& status) {
    // Follows the same order as _queue_prepare_row. The queue is also told about collection mode,
    // since prediction depends on whether the rows share one category.
    if (!queue.queue_predict(rows, idx, collection_mode)) return;
    _set_row_status(idx, status);
    _refresh_row_feedback(idx);
    _refresh_expand(idx);
    _update_bulk_action_buttons();
    _pump_bulk_job_queue();
}

void BulkReviewAssistant::_kick_off_bulk_review_queue() {
    const QString build_text = collection_mode ? QStringLiteral("Building review from shared collection category...")
                                               : QStringLiteral("Building review from selected category...");
    // Each ticked row enters the queue by what it already has: with a category it goes straight to
    // the build, without one to prediction first. In collection mode a row without a category is
    // passed over and waits until one is chosen.
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        if (!rows[i].include) continue;
        if (!rows[i].cat_cid.trimmed().isEmpty()) _queue_prepare_row(i, build_text);
        else if (!collection_mode) _queue_category_prediction_row(i, kQueuedPrediction);
        else continue;
        _update_sugg_panel(i);
    }
    _update_bulk_action_buttons();
}

std::optional<Record> BulkReviewAssistant::cached_condition_options(const QString& cid) const {
    // No category means there is nothing to look up, so the answer is known and empty. For a real
    // category nothing returned means the caches do not have the options, and a caller may ask the
    // server.
    if (cid.trimmed().isEmpty()) return Record::array();
    return m_data.condition_options(site, cid);
}

ai::BulkJobContext BulkReviewAssistant::job_context() {
    // Copies what a job needs while still on the UI thread. The resolver and the cancel flag are
    // shared instead of copied: all jobs work with the same resolver, a close reaches the jobs
    // already running, and both objects live on for as long as a job holds them.
    ai::BulkJobContext ctx;
    ctx.http = w._get_http_session();
    ctx.base = base;
    ctx.site = site;
    ctx.seller_instruction = _bulk_prompt_text();
    ctx.local_tree = m_local_tree;
    ctx.resolver = m_resolver;
    ctx.cancel = m_cancel;
    QPointer<BulkReviewAssistant> self(this);
    // The request reports its retries from the worker, so the notice is carried to the UI thread
    // before it touches the label.
    ctx.on_retry_notice = [self](const QString& notice) {
        post_to_ui([self, notice] {
            if (self) self->apply_lbl->setText(notice);
        });
    };
    return ctx;
}

void BulkReviewAssistant::_pump_bulk_job_queue() {
    // Starts at most one job for each call. It is called when a row is queued and when a job ends,
    // so how many run side by side rests with take_next and finished(), not with this method. With
    // nothing to take, the button and the strip still get their up-to-date text.
    if (m_closing) return;
    const auto job = queue.take_next(rows, collection_mode);
    if (!job) {
        _update_bulk_action_buttons();
        return;
    }
    const int idx = job->row;
    ai::BulkRow& row = rows[idx];
    if (job->kind == ai::BulkJob::Predict)
        _set_row_status(idx, QStringLiteral("Analyzing images for category suggestions..."), QStringLiteral("ACCENT"));
    else
        _set_row_status(idx, kBuildFromSpecifics, QStringLiteral("ACCENT"));
    _refresh_row_feedback(idx);
    _refresh_expand(idx);
    _update_bulk_action_buttons();

    const ai::BulkJobContext ctx = job_context();
    QPointer<BulkReviewAssistant> self(this);
    // The bucket lives as long as the window, the context of these answers.
    const manager::DraftList* bucket = &m_bucket;
    // What the answer is about: the row's photos, description and category
    // as they are sent now (a closed window's answer lands only where the row
    // still holds them).
    const manager::Asked asked = w.cells().door().asking(row.item);
    if (job->kind == ai::BulkJob::Predict) {
        // The context of the answer is the manager window, not this one, so the answer still
        // arrives after this window has closed. The item is pinned and what it was asked about is
        // recorded now; both are needed to decide later whether the findings may still land.
        run_async(
            network_pool(), &w, [ctx, item = ai::bulk_row_item(row)]() mutable { return ai::_predict_bulk_row_category_sync(ctx, item); },
            [self, win = QPointer<ManageListingsWindow>(&w), bucket, started_for = manager::ItemPin(row.item), asked,
             idx](ai::PredictResult r) {
                // The photo analysis is the window's until its Apply; once it
                // has closed, it still reaches the item whose photos were sent,
                // never a newcomer of its key.
                if (self && !self->m_closing) {
                    // Has to come before finish_predict, which takes `r` away by move and may at
                    // once start the build that reads the row's item.
                    self->hold_found(idx, [&r](Record& item) { ai::copy_photo_analysis_keys(r.item, item); });
                    self->finish_predict(idx, std::move(r));
                } else if (win) {
                    land_found(*win, bucket->holding(started_for), asked, kLatePhotoAnalysis,
                               [&r](Record& item) { ai::copy_photo_analysis_keys(r.item, item); });
                }
            });
        return;
    }
    // What the build depends on is copied now, so edits made while it runs do not get mixed in.
    // Note and instruction are kept a second time because `in` is moved into the job;
    // finish_prepare stores them with the review, and a later difference shows that the review is
    // out of date.
    ai::PrepareInput in;
    in.item = ai::bulk_row_item(row);
    in.cat_cid = row.cat_cid;
    in.cat_disp = row.cat_disp;
    in.aspects = _get_cached_aspects(row.cat_cid);  // nothing: the job asks the server
    in.note = ai::bulk_current_note(row);
    in.instruction = _bulk_current_instruction_text();
    in.ai_result = row.ai_result;
    const std::optional<Record> options = cached_condition_options(row.cat_cid);
    const QString note = in.note, instruction = in.instruction;
    const QString st = site;
    run_async(
        network_pool(), &w,
        [ctx, in = std::move(in), options, st, requests = m_data.requests()]() mutable {
            // Options the caches lack are fetched here on the worker. No answer and a failed
            // request both end in an empty list, and the build goes on without them.
            in.condition_options = options.value_or(Record::array());
            if (!options) {
                try {
                    in.condition_options = requests.condition_options(st, in.cat_cid).value_or(Record::array());
                } catch (const std::exception&) {
                    in.condition_options = Record::array();
                }
            }
            // Copied first, as the next statement moves `in` away; the answer brings the options
            // back so they can be kept for other rows.
            Record options_used = in.condition_options;
            ai::PrepareResult r = ai::_prepare_bulk_row_sync(ctx, std::move(in));
            return std::make_pair(std::move(r), std::move(options_used));
        },
        [self, win = QPointer<ManageListingsWindow>(&w), bucket, started_for = manager::ItemPin(row.item), asked, idx,
         note, instruction, st](std::pair<ai::PrepareResult, Record> got) {
            ai::PrepareResult& r = got.first;
            // Shared by the open and the closed window. The row's earlier ai_result is left alone
            // when the build brought no new one.
            const auto take = [&r](Record& item) {
                ai::copy_photo_analysis_keys(r.item, item);
                if (r.new_ai_result) item["ai_result"] = *r.new_ai_result;
            };
            if (self && !self->m_closing) {
                self->hold_found(idx, take);
            } else if (win) {
                land_found(*win, bucket->holding(started_for), asked, kLateReview, take);
            }
            if (self && !self->m_closing) {
                const QString cid = self->rows[idx].cat_cid;
                if (!got.second.empty() && !self->m_data.condition_options(st, cid))
                    self->m_data.store_condition_options(st, cid, got.second);
                self->finish_prepare(idx, std::move(r), note, instruction);
            }
        });
}

// Both finish methods call this first, so the queue learns that the job is over before anything
// else can return early. For an index that is not valid it also pumps the queue itself, because
// the caller then leaves without doing so.
bool BulkReviewAssistant::job_finished(int idx) {
    queue.finished();
    if (valid_row(idx)) return true;
    _update_bulk_action_buttons();
    _pump_bulk_job_queue();
    return false;
}

void BulkReviewAssistant::finish_predict(int idx, ai::PredictResult r) {
    if (!job_finished(idx)) return;
    ai::BulkRow& row = rows[idx];
    row.cat_pending = false;
    row.suggestions = r.suggestions;
    // The prediction is taken only while the row still has no category, so a choice the seller
    // made during the analysis wins. The suggestions are kept in either case and shown as buttons.
    if (!r.cid.isEmpty() && row.cat_cid.trimmed().isEmpty()) _apply_cat_to_row(idx, r.cid, r.disp, false, true);
    _update_sugg_panel(idx);
    _set_row_status(idx, r.msg, r.ok ? kGreen : (r.colour.isEmpty() ? kRed : r.colour));
    _refresh_row_feedback(idx);
    _refresh_expand(idx);
    // Also covers a row that had its category before the prediction came back. With a voice answer
    // still on its way the build is held back: _on_transcribed queues it once the note is there,
    // so the review is not built twice.
    if (!row.cat_cid.trimmed().isEmpty() && !row.voice_pending) _queue_prepare_row(idx, kBuildFromSpecifics);
    _update_bulk_action_buttons();
    _pump_bulk_job_queue();
}

void BulkReviewAssistant::finish_prepare(int idx, ai::PrepareResult r, const QString& note, const QString& instruction) {
    if (!job_finished(idx)) return;
    ai::BulkRow& row = rows[idx];
    row.prep_pending = false;
    QString text = r.msg;
    QString colour = kRed;
    if (r.ok) {
        row.aspects = r.aspects;
        if (r.aspects_fetched) remember_aspects(row.cat_cid, r.aspects);
        // A failed AI review does not discard the build: the fields still come from the facts and
        // specifics that were found, and the row keeps its earlier ai_result. The error is held
        // beside them, where the panel names it, until a build succeeds without one.
        if (r.ai_error.isEmpty()) {
            row.review_ai_error.reset();
            row.ai_result = r.ai_result;
        } else {
            row.review_ai_error = r.ai_error;
        }
        const Record options = cached_condition_options(row.cat_cid).value_or(Record::array());
        // A suggested condition is looked up among the options of this category and takes their
        // label. One that the category does not offer becomes an empty text.
        const Record fields = ai::bulk_review_fields(row, r.facts, r.aspects, [&options](const QString& sug) {
            const auto o = ai::offered_condition(options, sug);
            return o ? logic::clean_condition_label(o->label) : QString();
        });
        // Stored with the note and instruction the job was started with, not with what the entries
        // hold now. An edit made meanwhile therefore leaves the review out of date, and the
        // primary button offers a rebuild.
        ai::store_bulk_review(row, fields, ai::bulk_row_item(row), settings.min_accuracy, settings.desc_style, note,
                              instruction);
        const ai::BuildStatus st = ai::bulk_build_status(ai::bulk_review_field_count(fields), r.ai_error, note);
        row.prep_ready = st.ready;
        text = st.text;
        colour = st.colour;
    } else if (r.aspects_unknown) {
        // Emptied, so that an open panel finds no specifics on the row at its next redraw and
        // looks for them again.
        row.aspects = Record::array();
    }
    _refresh_row_feedback(idx);
    _set_row_status(idx, text, colour);
    _refresh_expand(idx);
    _update_bulk_action_buttons();
    _pump_bulk_job_queue();
}

// ---- categories --------------------------------------------------------------------------------------------------

void BulkReviewAssistant::hold_found(int idx, const std::function<void(Record&)>& write) {
    // Nothing reaches the item here. `write` changes a copy, and row.found gets the state before
    // and after, which keeps the finding with the row until Apply. When the window is cancelled,
    // the findings go with it.
    if (!valid_row(idx)) return;
    ai::BulkRow& row = rows[idx];
    const Record before = ai::bulk_row_item(row);
    Record after = before;
    write(after);
    row.found.note(before, after);
}

void BulkReviewAssistant::set_row_category_line(int idx, const QString& full) {
    cards[idx].cat_line->setText(ai::bulk_cut(short_form(full), 54));
    set_fg(cards[idx].cat_line, kGreen);
}

void BulkReviewAssistant::_apply_cat_to_row(int idx, const QString& id, const QString& display, bool refresh_aspects,
                                            bool from_prediction) {
    if (!valid_row(idx)) return;
    ai::BulkRow& row = rows[idx];
    const QString prev = row.cat_cid.trimmed();
    row.cat_cid = id.trimmed();
    row.cat_disp = display.trimmed();
    // Only a different id drops the specifics, the drafts typed for them and the prepared review,
    // all of which belong to the old category. The same id with a better name keeps them.
    if (row.cat_cid != prev) {
        row.aspects = Record::array();
        row.draft_values = Record::object();
        if (from_prediction)
            _invalidate_bulk_prepared(idx, QStringLiteral("Category predicted - building review next..."),
                                      QStringLiteral("ACCENT"));
        else
            _invalidate_bulk_prepared(idx, QStringLiteral("Category selected - review will refresh"));
    }
    const QString full = ai::_category_full_display(row.cat_cid, row.cat_disp);
    // The texts the item shows for the category, written with Apply.
    hold_found(idx, [&row, &full](Record& item) {
        // Written only where the item names this same category, so a display text never ends up
        // beside the id of another one.
        if (trimmed_text_at(item, "category_id") == row.cat_cid) item["category_display"] = to_std(full);
        if (trimmed_text_at(item, "_predicted_category_id") == row.cat_cid)
            item["_predicted_category_display"] = to_std(row.cat_disp.isEmpty() ? row.cat_cid : row.cat_disp);
    });
    set_row_category_line(idx, full);
    // Asked for after the seller's own choice, where the panel should fill soon. A predicted
    // category leaves the loading to the build, which fetches specifics that are not cached.
    if (refresh_aspects) _load_aspects_for_row(idx);
    if (!row.cat_cid.isEmpty() && !row.voice_pending) _queue_prepare_row(idx, kBuildFromSpecifics);
}

void BulkReviewAssistant::_open_picker_for(int idx) {
    if (!valid_row(idx)) return;
    const QString seed = ai::bulk_cut(ai::bulk_current_title(ai::bulk_row_item(rows[idx])), 80);
    QPointer<BulkReviewAssistant> self(this);
    QWidget* picker = _popup_category_picker(
        this, site,
        [self, idx](const logic::CategoryPick& pick) {
            if (!self) return;
            // A pick without an id changes nothing. Otherwise the fullest text it offers is shown:
            // the path, else the name, else the id itself.
            const QString id = pick.id.trimmed();
            if (id.isEmpty()) return;
            const QString disp = !pick.path.isEmpty() ? pick.path : !pick.name.isEmpty() ? pick.name : id;
            self->_apply_cat_to_row(idx, id, disp, true, false);
            self->_update_sugg_panel(idx);
        },
        seed);
    if (!picker) QMessageBox::warning(this, "Category", "Category picker not available.");
}

// ---- the detail panel --------------------------------------------------------------------------------------------

void BulkReviewAssistant::_focus_popup_for_hotkeys() {
    // Puts the focus on the window itself, so that Space reaches eventFilter with the dialog as
    // its target and not with an entry or a button.
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

void BulkReviewAssistant::_scroll_to_row(int idx) {
    if (!valid_row(idx)) return;
    // Runs the pending layout now; right after a card was opened or closed, the frame's position
    // would still be the old one.
    list->widget()->layout()->activate();
    const int y = cards[idx].frame->y();
    const int h = list->viewport()->height();
    const int H = list->widget()->height();
    QScrollBar* bar = list->verticalScrollBar();
    // Places the row about 40 pixels below the upper edge. For a card at 1040 in a list of 3000
    // seen through 500, the fraction is 1000 / 2500 = 0.4 of the bar's range. Cards near the end
    // are clamped to 1, and the divisor is at least 1 for a list that fits the view.
    const double frac = std::clamp((y - 40.0) / std::max(H - h, 1), 0.0, 1.0);
    bar->setValue(static_cast<int>(frac * bar->maximum()));
}

void BulkReviewAssistant::_expand_row(int idx, bool start_rec) {
    if (!valid_row(idx)) return;
    // One card is open at a time. A press on the open card closes it, unless a recording is to
    // start there: then it stays open and is only redrawn and scrolled to.
    if (expanded == idx && !start_rec) {
        expanded = -1;
        cards[idx].arrow->setText(QString::fromUtf8("▶"));
        set_fg(cards[idx].arrow, MUTED);
        cards[idx].detail->hide();
        _refresh_row_feedback(idx);
        _focus_popup_for_hotkeys();
        return;
    }
    if (expanded >= 0 && expanded != idx && valid_row(expanded)) {
        cards[expanded].arrow->setText(QString::fromUtf8("▶"));
        set_fg(cards[expanded].arrow, MUTED);
        cards[expanded].detail->hide();
        _refresh_row_feedback(expanded);
    }
    // `expanded` is set before drawing because _refresh_expand ignores any row that is not the
    // open one, and ensure_detail has to run first because it makes the panel that is drawn into.
    expanded = idx;
    ensure_detail(idx);
    cards[idx].arrow->setText(QString::fromUtf8("▼"));
    set_fg(cards[idx].arrow, ACCENT);
    cards[idx].detail->show();
    _refresh_expand(idx);
    _scroll_to_row(idx);
    _focus_popup_for_hotkeys();
    // Within this half second the window may close or another recording may begin;
    // _start_recording tests for both when the timer fires.
    if (start_rec) QTimer::singleShot(500, this, [this, idx] { _start_recording(idx); });
}

void BulkReviewAssistant::_update_sugg_panel(int idx) {
    if (!valid_row(idx)) return;
    ai::BulkRow& row = rows[idx];
    // Display upgrade: a bare name gets the full path of the same category.
    if (!row.cat_cid.isEmpty()) {
        for (const auto& sug : row.suggestions) {
            if (sug.id != row.cat_cid) continue;
            // The id stays the same, so the specifics and the prepared review survive; only the
            // texts shown for the category change.
            if (sug.display() != row.cat_disp) _apply_cat_to_row(idx, row.cat_cid, sug.display(), false, true);
            break;
        }
    }
    QWidget* panel = cards[idx].sugg_panel;
    if (!panel) return;  // drawn when the card is first expanded
    QLayout* lay = panel->layout();
    // takeAt gives back the layout item but leaves the widget to its parent. The item is deleted
    // here and the widget later from the event loop, because this can run from a click on one of
    // these very buttons.
    while (QLayoutItem* it = lay->takeAt(0)) {
        if (it->widget()) it->widget()->deleteLater();
        delete it;
    }
    if (row.suggestions.empty() && row.cat_cid.isEmpty()) {
        lay->addWidget(label(panel,
                             row.cat_queued || row.cat_pending ? QString(kQueuedPrediction)
                                                               : QStringLiteral("No category suggestions yet."),
                             MUTED));
        return;
    }
    int drawn = 0;
    for (const auto& sug : row.suggestions) {
        if (drawn >= ai::kMaxSuggestionButtons) break;
        const auto [leaf, parents] = ai::_category_primary_secondary(sug.display());
        const bool mine = sug.id == row.cat_cid;
        QString text = (mine ? QString::fromUtf8("✔ ") : QString()) + leaf + QStringLiteral("  %1%").arg(sug.percent);
        if (!parents.isEmpty()) text += "\n" + parents;
        auto* b = new QPushButton(as_caption(text), panel);
        b->setFocusPolicy(Qt::NoFocus);
        b->setToolTip(ai::_category_full_display(sug.id, sug.display()));
        b->setStyleSheet(mine ? QStringLiteral("QPushButton { background: #4CAF50; color: #fff; }")
                              : QStringLiteral("QPushButton { background: %1; color: %2; } QPushButton:pressed { background: %3; color: black; }")
                                    .arg(SURFACE_HI, TEXT, ACCENT));
        // Copied into the slot, since a later prediction may replace row.suggestions while the
        // button is still there.
        const QString id = sug.id, disp = !sug.path.isEmpty() ? sug.path : sug.name;
        connect(b, &QPushButton::clicked, this, [this, idx, id, disp] {
            _apply_cat_to_row(idx, id, disp, true, false);
            _update_sugg_panel(idx);
        });
        lay->addWidget(b);
        ++drawn;
    }
    // A category that was given or picked without any prediction still shows as the chosen one.
    if (drawn == 0 && !row.cat_cid.isEmpty()) {
        const QString disp = row.cat_disp.isEmpty() ? row.cat_cid : row.cat_disp;
        lay->addWidget(label(panel, QString::fromUtf8("✔ ") + ai::bulk_cut(short_form(disp), 54), kGreen));
    }
    static_cast<QHBoxLayout*>(lay)->addStretch(1);
}

void BulkReviewAssistant::_refresh_expand(int idx) {
    // Rebuilds the open card's panel from its row; calls for any other row return at once, so
    // callers need not know which card is open. Typed text survives the rebuild because the
    // entries write into the row on each edit, and an entry added here has to do the same.
    if (!valid_row(idx) || idx != expanded || m_closing || !cards[idx].detail) return;
    ai::BulkRow& row = rows[idx];
    Card& c = cards[idx];
    // Numbers the redraws. Work started for this panel remembers the number and compares it when
    // it comes back, to notice that the panel has been replaced.
    ++row.detail_gen;
    // The note entry is about to be replaced, and a redraw can come from a background answer while
    // the seller is typing. Focus and cursor are therefore carried over to the new entry.
    const bool note_had_focus = c.note_edit && c.note_edit->hasFocus();
    const int note_cursor = c.note_edit ? c.note_edit->cursorPosition() : 0;
    // Only the panel is rebuilt; the category block above it stays.
    QWidget* old = c.panel;
    c.panel = new QWidget(c.detail);
    delete c.detail->layout()->replaceWidget(old, c.panel);  // the old item is ours to delete
    // Hidden at once but deleted from the event loop: the redraw may have been started by a widget
    // inside the old panel, such as the stop button, whose signal is still being handled.
    old->hide();
    old->deleteLater();
    auto* pl = new QVBoxLayout(c.panel);
    pl->setContentsMargins(0, 4, 0, 0);

    // Voice note.
    pl->addWidget(label(c.panel, "Voice note / correction", TEXT, true));
    pl->addWidget(label(c.panel, "Optional. Speak corrections, missing specifics, price, quantity, or condition here.", MUTED));
    auto* note_row = new QHBoxLayout;
    c.note_edit = new QLineEdit(row.voice_note, c.panel);
    c.note_edit->setAccessibleName("Voice note / correction");
    c.detail_status = label(c.panel, row.status_text, colour_of(row.status_fg));
    c.detail_status->setWordWrap(true);
    note_row->addWidget(c.note_edit, 3);
    note_row->addWidget(c.detail_status, 2);
    pl->addLayout(note_row);
    // The note is compared with the one the review was built from, so each edit can change what
    // the primary button offers.
    connect(c.note_edit, &QLineEdit::textEdited, this, [this, idx](const QString& t) {
        rows[idx].voice_note = t;
        _update_bulk_action_buttons();
    });
    if (note_had_focus) {
        c.note_edit->setFocus();
        // Capped, as a transcript that replaced the note may be shorter than the old cursor
        // position.
        c.note_edit->setCursorPosition(std::min(note_cursor, static_cast<int>(row.voice_note.size())));
    }

    // Stop banner while this row records.
    if (recording() && active_idx == idx) {
        auto* banner = new QWidget(c.panel);
        paint_bg(banner, "#1a0000");
        auto* bl = new QHBoxLayout(banner);
        auto* stop = new QPushButton(QString::fromUtf8("⏹  STOP recording"), banner);
        stop->setFocusPolicy(Qt::NoFocus);
        stop->setStyleSheet("QPushButton { background: #E53238; color: white; font-size: 12pt; padding: 4px 10px; }");
        connect(stop, &QPushButton::clicked, this, [this] { _stop_recording(); });
        auto* hint = label(banner, "[Space] = next item", "#ff9999");
        QFont italic = hint->font();
        italic.setItalic(true);
        hint->setFont(italic);
        bl->addWidget(stop);
        bl->addWidget(hint);
        bl->addStretch(1);
        pl->addWidget(banner);
    }

    // Aspects status.
    c.aspects_status = label(c.panel, {}, MUTED);
    pl->addWidget(c.aspects_status);
    // Three cases are told apart: the row has its specifics, the category is known to have none,
    // or nothing is known yet. Only the last one starts a load.
    if (!row.cat_cid.isEmpty()) {
        if (!row.aspects.empty()) {
            c.aspects_status->setText(QString::fromUtf8("✔ %1 specifics").arg(row.aspects.size()));
            set_fg(c.aspects_status, kGreen);
        } else if (_get_cached_aspects(row.cat_cid)) {
            c.aspects_status->setText(QString::fromUtf8(kNoSpecificsText));  // known: the category has none
        } else {
            c.aspects_status->setText(QString::fromUtf8("Loading specifics…"));
            const int gen = row.detail_gen;
            _load_aspects_for_row(idx);
            if (row.detail_gen != gen) return;  // the load found them and redrew the panel
        }
    }

    // A failed AI review is named here, so a review built from the note alone is never taken for the AI's.
    if (row.review_ai_error) {
        auto* err = label(c.panel, QStringLiteral("AI review failed: ") + *row.review_ai_error, kRed);
        err->setObjectName("ReviewAiError");
        err->setWordWrap(true);
        pl->addWidget(err);
    }

    // Title review.
    pl->addWidget(label(c.panel, "Title review", TEXT, true));
    const QString current_title = ai::bulk_current_title(ai::bulk_row_item(row));
    pl->addWidget(label(c.panel, QStringLiteral("Current: ") + (current_title.isEmpty() ? QString::fromUtf8("—") : current_title), MUTED));
    auto* title_row = new QHBoxLayout;
    auto* use_title = new QCheckBox(c.panel);
    use_title->setAccessibleName("Use the reviewed title");
    use_title->setChecked(row.review_title_checked);
    auto* title_edit = new QLineEdit(row.review_title_value.isEmpty() ? current_title : row.review_title_value, c.panel);
    title_edit->setAccessibleName("Reviewed title");
    title_row->addWidget(use_title);
    title_row->addWidget(title_edit, 1);
    pl->addLayout(title_row);
    connect(use_title, &QCheckBox::toggled, this, [this, idx](bool on) { rows[idx].review_title_checked = on; });
    connect(title_edit, &QLineEdit::textEdited, this,
            [this, idx](const QString& t) { rows[idx].review_title_value = ai::collapsed(t); });
    if (!ai::collapsed(row.review_title_suggested).isEmpty()) {
        auto* sug = new QHBoxLayout;
        sug->addWidget(label(c.panel, "Suggested", MUTED));
        sug->addWidget(acc_bar(c.panel, row.review_title_accuracy));
        sug->addWidget(label(c.panel, row.review_title_suggested), 1);
        pl->addLayout(sug);
    }

    // Description preview.
    auto* desc = new QWidget(c.panel);
    paint_bg(desc, SURFACE_ELEV);
    auto* dl = new QVBoxLayout(desc);
    // The description is a row of the review like the others: what is shown
    // here is what Apply writes, and only when it is ticked.
    auto* desc_head = new QHBoxLayout;
    auto* use_desc = new QCheckBox(desc);
    use_desc->setAccessibleName("Use the description");
    use_desc->setChecked(row.review_desc_checked);
    connect(use_desc, &QCheckBox::toggled, this, [this, idx](bool on) { rows[idx].review_desc_checked = on; });
    desc_head->addWidget(use_desc);
    desc_head->addWidget(label(desc, "Description preview", TEXT, true), 1);
    dl->addLayout(desc_head);
    // Worked out on each redraw for the style now chosen, so switching between SEO, Factual and
    // Raw needs a redraw but no new build.
    const QString preview =
        ai::bulk_description_text(row.ai_result, row.review_desc_preview, row.voice_note, settings.desc_style);
    // With no text there is nothing to write, so the tick is locked until a preview exists.
    use_desc->setEnabled(!preview.isEmpty());
    QLabel* preview_lbl = preview.isEmpty()
                              ? label(desc, "Review text will appear here after image/category analysis.", MUTED)
                              : label(desc, ai::bulk_preview_text(preview));
    preview_lbl->setObjectName("DescriptionPreview");
    preview_lbl->setWordWrap(true);
    dl->addWidget(preview_lbl);
    pl->addWidget(desc);

    // Images.
    auto* images = new QWidget(c.panel);
    paint_bg(images, SURFACE_ELEV);
    auto* il = new QVBoxLayout(images);
    il->addWidget(label(images, "Images", TEXT, true));
    auto* holder = new QWidget(images);
    auto* hl = new QHBoxLayout(holder);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(2);
    hl->addWidget(label(holder, QString::fromUtf8("Loading…"), MUTED));
    hl->addStretch(1);
    il->addWidget(holder);
    pl->addWidget(images);
    start_picture_load(idx, holder);

    // Item specifics.
    if (row.aspects.empty() && !row.cat_cid.isEmpty()) row.aspects = _get_cached_aspects(row.cat_cid).value_or(Record::array());
    auto* specs = new QWidget(c.panel);
    auto* sl = new QVBoxLayout(specs);
    sl->addWidget(label(specs, "Item Specifics", TEXT, true));
    draw_specs_inline(idx, sl);
    pl->addWidget(specs);
}

void BulkReviewAssistant::start_picture_load(int idx, QWidget* holder) {
    // Takes at most four pictures. One task loads them in turn and delivers them together, in the
    // order of the sources. `hold` becomes null once the old panel is deleted, and the redraw
    // number covers the time before that, when the replaced panel is only hidden.
    const QStringList sources = picture_sources(ai::bulk_row_item(rows[idx]), 4);
    const int gen = rows[idx].detail_gen;
    auto http = w._get_http_session();
    QPointer<QWidget> hold(holder);
    run_async(
        network_pool(), this,
        [sources, http] {
            std::vector<QImage> out;
            for (const QString& src : sources) {
                try {
                    QImage img = load_picture(*http, src, 170, 8000);
                    if (!img.isNull()) out.push_back(std::move(img));
                } catch (const std::exception&) {
                    // A picture that cannot be had is skipped.
                }
            }
            return out;
        },
        [this, idx, gen, hold](std::vector<QImage> images) {
            if (!hold || idx != expanded || rows[idx].detail_gen != gen) return;  // an older redraw's pictures
            QLayout* lay = hold->layout();
            while (QLayoutItem* it = lay->takeAt(0)) {
                if (it->widget()) it->widget()->deleteLater();
                delete it;
            }
            if (images.empty()) lay->addWidget(label(hold, kNoImages, MUTED));
            for (const QImage& img : images) {
                auto* l = new QLabel(hold);
                l->setPixmap(QPixmap::fromImage(img));
                lay->addWidget(l);
            }
            static_cast<QHBoxLayout*>(lay)->addStretch(1);
        });
}

void BulkReviewAssistant::draw_specs_inline(int idx, QVBoxLayout* into) {
    // Draws one of two grids. Until the review is ready for the present note and instruction, a
    // draft grid takes condition, price, quantity and the category's specifics into draft_values.
    // Once it is ready, the prepared rows are shown with tick, source and accuracy and write into
    // prep_checked and prep_values.
    ai::BulkRow& row = rows[idx];
    QWidget* parent = into->parentWidget();
    if (row.aspects.empty()) {
        // A category known to have none is no list still loading.
        const bool none = !row.cat_cid.isEmpty() && _get_cached_aspects(row.cat_cid).has_value();
        into->addWidget(label(parent,
                              row.cat_cid.isEmpty() ? QStringLiteral("Select a category to load specifics.")
                              : none                ? QString::fromUtf8(kCategoryHasNoSpecifics)
                                     : QStringLiteral("Choose a category first or wait for specifics to load."),
                              MUTED));
        return;
    }
    // One value editor: a combobox with type-ahead over the options, else a line edit.
    auto editor = [this, idx, parent](const QString& value, const Record* aspect, const QString& ftype,
                                      std::function<void(const QString&)> store) -> QWidget* {
        // Choices for the condition come from the category's options in the caches, those of other
        // fields from the aspect's own values. Price and quantity have no aspect, so they end up
        // as free line edits, as does any field whose list is empty.
        QStringList options;
        if (ftype == u"condition") {
            if (auto o = cached_condition_options(rows[idx].cat_cid))
                for (const auto& opt : logic::condition_options_from_records(*o))
                    if (!opt.label.trimmed().isEmpty()) options << logic::clean_condition_label(opt.label);
        } else if (aspect) {
            options = manager::_extract_aspect_options(aspect->value("values", Record::array()));
        }
        if (options.isEmpty()) {
            auto* e = new QLineEdit(value, parent);
            connect(e, &QLineEdit::textEdited, this, [store](const QString& t) { store(t); });
            return e;
        }
        // Editable, so a value outside the list can be typed as well; NoInsert keeps Return from
        // adding that text to the list.
        auto* box = new QComboBox(parent);
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->addItems(ai::bulk_initial_options(options, value));
        box->setEditText(value);
        connect(box->lineEdit(), &QLineEdit::textEdited, box, [box, options, store](const QString& t) {
            store(t);
            // Type-ahead: the list follows the text, the text stays as typed.
            const QSignalBlocker block(box);
            // Clearing and refilling the list also changes the edit text and moves the cursor, so
            // both are put back afterwards. The blocker keeps the box from announcing these steps
            // as changes of its own.
            const int cursor = box->lineEdit()->cursorPosition();
            box->clear();
            box->addItems(ai::bulk_type_ahead(options, t));
            box->setEditText(t);
            box->lineEdit()->setCursorPosition(cursor);
        });
        // Choosing from the list is no typing and does not fire textEdited, so it is stored
        // through this second signal.
        connect(box, &QComboBox::textActivated, box, [store](const QString& t) { store(t); });
        return box;
    };
    auto* grid = new QGridLayout;
    into->addLayout(grid);
    int r = 0;
    // Depends on the instruction as typed right now, so a row can fall back to the draft grid
    // while the seller edits it and return to the prepared one when the old text is restored.
    const bool ready = ai::_bulk_row_review_ready(row, _bulk_current_instruction_text());
    if (!ready) {
        // The first reason that fits is shown: queued or running work, then a finished review that
        // no longer matches the instruction or the note, then rows not built yet. The order
        // matters, as a row being rebuilt may match several of them.
        QString hint;
        if (row.cat_queued || row.cat_pending)
            hint = "Image category prediction is running or queued. You can already continue with the next voice note.";
        else if (row.prep_queued || row.prep_pending)
            hint = "Building category-specific review suggestions now. Titles, description preview and specifics will appear here automatically.";
        else if (row.prep_ready && _bulk_current_instruction_text() != ai::collapsed(row.prepared_instruction_text))
            hint = "AI instruction changed. Apply will rebuild the review first so the latest instruction is included.";
        else if (row.prep_ready && ai::bulk_current_note(row) != ai::collapsed(row.prepared_note_text))
            hint = "Manual note changed. Apply will rebuild the review first so the latest text is included.";
        else if (!row.ai_result.empty())
            hint = "Base AI signals are ready. The review build will now align them to the selected category specifics.";
        else
            hint = "This row is queued for review. Category prediction runs first, then category-specific suggestions fill in automatically.";
        auto* h = label(parent, hint, MUTED);
        h->setWordWrap(true);
        grid->addWidget(h, r++, 0, 1, 3);
        grid->addWidget(label(parent, "Imp", MUTED, true), r, 0);
        grid->addWidget(label(parent, "Specific", MUTED, true), r, 1);
        grid->addWidget(label(parent, "Value", MUTED, true), r++, 2);
        struct Line { QString name, ftype; const Record* aspect; bool required; };
        // The three basic fields come first and count as required. The specifics follow in two
        // passes, required before optional, each in the category's own order; those without a name
        // are left out. The pointers lead into row.aspects, which must not be replaced while this
        // grid is drawn.
        std::vector<Line> lines{{"Condition", "condition", nullptr, true}, {"Price", "price", nullptr, true},
                                {"Quantity", "quantity", nullptr, true}};
        for (const bool req : {true, false})
            for (const Record& a : row.aspects)
                if (a.is_object() && !trimmed_text_at(a, "name").isEmpty() && is_truthy(a.value("required", Record())) == req)
                    lines.push_back({trimmed_text_at(a, "name"), "specific", &a, req});
        for (const Line& l : lines) {
            const std::string key = to_std(ai::_bulk_prep_key(l.ftype, l.name));
            // Only the first draw takes the current value; after that the draft holds what the
            // seller typed, also when he emptied the field.
            if (!row.draft_values.contains(key)) row.draft_values[key] = to_std(ai::_bulk_current_value(row, l.name, l.ftype, l.aspect));
            grid->addWidget(label(parent, l.required ? "REQ" : "opt", l.required ? kRed : QString(MUTED)), r, 0);
            grid->addWidget(label(parent, ai::bulk_cut(l.name, 24)), r, 1);
            grid->addWidget(editor(text_at(row.draft_values, key.c_str()), l.aspect, l.ftype,
                                   [this, idx, key](const QString& t) { rows[idx].draft_values[key] = to_std(t); }),
                            r++, 2);
        }
        return;
    }
    if (row.prep_rows.empty()) {
        into->addWidget(label(parent, "No prepared specifics yet.", MUTED));
        return;
    }
    const char* heads[] = {"Use", "Imp", "Specific", "Current", "Suggested", "Src", "Acc"};
    for (int i = 0; i < 7; ++i) grid->addWidget(label(parent, heads[i], MUTED, true), r, i);
    ++r;
    for (const Record& f : row.prep_rows) {
        const std::string key = f.value("key", std::string());
        const QString sug = text_at(f, "suggested");
        // An accuracy that cannot be read as a number counts as 0.
        const int acc = whole_int(to_number(f.value("accuracy", Record()))).value_or(0);
        // Value and tick get their start from the suggestion and the threshold once. Later redraws
        // find them present and keep what the seller changed, including a value that was emptied
        // on purpose.
        if (!row.prep_values.contains(key)) row.prep_values[key] = to_std(sug);
        if (!row.prep_checked.contains(key)) row.prep_checked[key] = ai::bulk_field_checked(f, sug, settings.min_accuracy);
        auto* use = new QCheckBox(parent);
        use->setAccessibleName(QStringLiteral("Use %1").arg(text_at(f, "field")));
        use->setChecked(is_truthy(row.prep_checked[key]));
        connect(use, &QCheckBox::toggled, this, [this, idx, key](bool on) {
            rows[idx].prep_checked[key] = on;
            _update_bulk_action_buttons();
        });
        const bool required = is_truthy(f.value("required", Record()));
        const QString current = text_at(f, "current");
        const QString value = text_at(row.prep_values, key.c_str());
        // Points into the prepared row and is needed only while the editor is built; the editor
        // keeps its own copy of the options.
        const Record* aspect = f.contains("aspect") && f["aspect"].is_object() ? &f["aspect"] : nullptr;
        grid->addWidget(use, r, 0);
        grid->addWidget(label(parent, required ? "REQ" : "opt", required ? kRed : QString(MUTED)), r, 1);
        grid->addWidget(label(parent, ai::bulk_cut(text_at(f, "field"), 18)), r, 2);
        grid->addWidget(current.isEmpty() ? label(parent, QString::fromUtf8("–"), MUTED) : label(parent, ai::bulk_cut(current, 14)), r, 3);
        grid->addWidget(editor(value, aspect, text_at(f, "ftype"),
                               [this, idx, key](const QString& t) { rows[idx].prep_values[key] = to_std(t); }),
                        r, 4);
        // Source and accuracy speak about a value, so a field without one shows a dash and no bar.
        if (!value.trimmed().isEmpty()) {
            const QString src = text_at(f, "source");
            grid->addWidget(label(parent, ai::bulk_cut(src, 6), source_colour(src)), r, 5);
            grid->addWidget(acc_bar(parent, acc), r, 6);
        } else {
            grid->addWidget(label(parent, QString::fromUtf8("–"), MUTED), r, 5);
        }
        ++r;
    }
}

// ---- voice notes ---------------------------------------------------------------------------------------------------

bool BulkReviewAssistant::recording() const { return m_recorder && m_recorder->is_recording(); }

void BulkReviewAssistant::set_mic_look(int idx, bool rec) {
    if (!valid_row(idx)) return;
    QPushButton* mic = cards[idx].mic;
    mic->setText(rec ? QString::fromUtf8("⏹") : QString::fromUtf8("🎤"));
    // An empty style sheet gives the button back the look it has from the window's palette.
    mic->setStyleSheet(rec ? QStringLiteral("QPushButton { background: #E53238; color: #fff; }") : QString());
}

void BulkReviewAssistant::_toggle_recording(int idx) {
    if (recording() && active_idx == idx) {
        _stop_recording();
    } else if (recording()) {
        // Another row is recording: its audio is dropped, not sent, and this row begins 200 ms
        // later. _start_recording tests again then, in case something else has begun to record
        // meanwhile.
        _stop_recording_silent();
        QTimer::singleShot(200, this, [this, idx] { _start_recording(idx); });
    } else {
        _start_recording(idx);
    }
}

void BulkReviewAssistant::_start_recording(int idx) {
    if (!valid_row(idx) || recording() || m_closing) return;
    // Set before the recorder starts, since a failure to start is reported on this row too. It
    // stays on the row after the recording ends, and Space uses it to find where to go on when no
    // next row is planned.
    active_idx = idx;
    next_idx = ai::_find_next_recording_idx(rows, idx);
    if (expanded != idx) _expand_row(idx);
    else _scroll_to_row(idx);
    _focus_popup_for_hotkeys();
    rows[idx].voice_pending = false;
    const QString failure = m_recorder->start();
    if (!failure.isEmpty()) {
        set_mic_look(idx, false);
        _set_row_status(idx, voice::bulk_microphone_error_text(failure), kRed);
        _refresh_row_feedback(idx);
        return;
    }
    set_mic_look(idx, true);
    _set_row_status(idx, QStringLiteral("Recording..."), kRed);
    _refresh_row_feedback(idx);
    // Drawn again now that the recorder runs: the stop banner appears only while recording() holds
    // for the open row.
    _refresh_expand(idx);
}

void BulkReviewAssistant::_stop_recording(const QString& limit_text) {
    // The recorder has to stop before anything else here. Only then is recording() false, so that
    // the redraw leaves the stop banner out and _advance_loop_after_stop does not return at its
    // first test.
    const voice::Recording rec = m_recorder->stop();
    if (!active_idx || !valid_row(*active_idx)) return;
    const int idx = *active_idx;
    set_mic_look(idx, false);
    _refresh_expand(idx);
    _focus_popup_for_hotkeys();
    // Without samples nothing is sent, but a running loop still moves on to the next row.
    if (rec.empty()) {
        rows[idx].voice_pending = false;
        _set_row_status(idx, voice::kBulkNoAudioText);
        _refresh_row_feedback(idx);
        _advance_loop_after_stop(idx);
        return;
    }
    // Marks the row as waiting for its transcript. While this is set, a finished prediction or a
    // changed category does not queue the build, which would otherwise run once without the note
    // and once with it.
    rows[idx].voice_pending = true;
    // A note cut at the time limit says so, as in the Item Assistant.
    _set_row_status(idx, limit_text.isEmpty() ? QStringLiteral("Transcribing...")
                                              : limit_text + QStringLiteral(" Transcribing..."));
    _refresh_row_feedback(idx);
    _update_bulk_action_buttons();
    // The upload only starts here and goes on in the background, so the loop can record the next
    // row while this note is being transcribed.
    upload_note(idx, rec.wav);
    _advance_loop_after_stop(idx);
}

void BulkReviewAssistant::_stop_recording_silent() {
    // cancel() keeps no audio, so there is nothing to upload, and unlike an ordinary stop this
    // does not move the loop on.
    m_recorder->cancel();
    if (active_idx && valid_row(*active_idx)) {
        set_mic_look(*active_idx, false);
        _refresh_expand(*active_idx);
        _refresh_row_feedback(*active_idx);
    }
    _focus_popup_for_hotkeys();
}

void BulkReviewAssistant::upload_note(int idx, std::string wav) {
    // The form is filled from the row as it stands when the recording stops. Specifics and
    // condition options come from the caches alone and go out as empty lists when they are not
    // there, so a note is never held up by another request.
    const ai::BulkRow& row = rows[idx];
    const Record item = ai::bulk_row_item(row);
    voice::VoiceNoteFields f;
    f.target_site = site;
    f.target_language = manager::_target_language_for_site(site);
    f.title_hint = ai::collapsed(item.value("_image_title_suggestion", Record()));
    // Without an image title suggestion, the current title serves as the hint.
    if (f.title_hint.isEmpty()) f.title_hint = ai::bulk_current_title(item);
    f.category_id = row.cat_cid;
    f.category_name = row.cat_disp;
    f.item_specifics_schema = ai::item_specifics_schema(_get_cached_aspects(row.cat_cid).value_or(Record::array()));
    f.condition_options = cached_condition_options(row.cat_cid).value_or(Record::array());
    f.current_values = ai::ai_current_values(item, true);
    f.user_instruction = ai::ai_user_instruction(_bulk_prompt_text());
    const QString instruction = _bulk_current_instruction_text();
    ai::AiCall call;
    call.url = base + voice::kDescribeItemPath;
    call.timeout_s = voice::kBulkVoiceUpload.timeout_s;
    call.max_attempts = voice::kBulkVoiceUpload.max_attempts;
    call.parts = voice::voice_note_parts(std::move(wav), f);
    auto http = w._get_http_session();
    QPointer<BulkReviewAssistant> self(this);
    const manager::DraftList* bucket = &m_bucket;
    const manager::Asked asked = w.cells().door().asking(row.item);
    struct Outcome {
        std::optional<Record> result;
        QString error;
    };
    // As with the queue's jobs, the manager window is the context, so the answer outlives this
    // window. The upload does not pass through `queue` and can run beside a prediction or a build.
    run_async(
        network_pool(), &w,
        [http, call = std::move(call), instruction]() {
            Outcome o;
            try {
                const api::HttpResponse answer = ai::_post_ai_with_retry(*http, call);
                if (answer.status != 200) {
                    // Any answer but 200 that is left after the tries ends here with its number as
                    // the row's status; no result is set.
                    o.error = QStringLiteral("Failed (%1)").arg(answer.status);
                    return o;
                }
                Record body = answer.json();
                // A 200 without a JSON object is a failure too; the handler below turns the
                // exception into the row's status text.
                if (!body.is_object()) throw std::runtime_error("the answer is not JSON");
                Record r = ai::_normalize_describe_item_result(std::move(body));
                const QString transcript = trimmed_text_at(r, "transcript");
                r["source_mode"] = "voice";
                r["input_text"] = to_std(transcript);
                r["note_text"] = to_std(transcript);
                r["instruction_text"] = to_std(instruction);
                o.result = r;
            } catch (const std::exception& e) {
                o.error = QStringLiteral("Error: ") + QString::fromUtf8(e.what());
            }
            return o;
        },
        [self, win = QPointer<ManageListingsWindow>(&w), bucket, started_for = manager::ItemPin(row.item), asked,
         idx](Outcome o) {
            if (o.result) {
                // The window's until its Apply; once it has closed the answer
                // still reaches the item it was asked for.
                if (self && !self->m_closing && self->valid_row(idx)) {
                    self->hold_found(idx, [&o](Record& item) { item["ai_result"] = *o.result; });
                } else if (win) {
                    land_found(*win, bucket->holding(started_for), asked, kLateVoiceAnswer,
                               [&o](Record& item) { item["ai_result"] = *o.result; });
                }
            }
            // From here on only an open window's row is concerned; for a closed one everything has
            // been done above.
            if (!self || self->m_closing || !self->valid_row(idx)) return;
            if (!o.result) {
                // Cleared on failure as well, or the row would count as waiting for a transcript
                // and be left out when the remaining builds are queued.
                self->rows[idx].voice_pending = false;
                self->_set_row_status(idx, o.error, kRed);
                self->_refresh_row_feedback(idx);
                self->_update_bulk_action_buttons();
                return;
            }
            // Stored before _on_transcribed runs, because the build queued there takes
            // row.ai_result as part of its input.
            self->rows[idx].ai_result = *o.result;
            self->_on_transcribed(idx, trimmed_text_at(*o.result, "transcript"));
        });
}

void BulkReviewAssistant::_on_transcribed(int idx, const QString& transcript) {
    if (m_closing || !valid_row(idx)) return;
    // The transcript becomes the row's note and takes the place of what stood there. A review
    // built before does not know it and is dropped. With a category the build follows at once;
    // without one prediction runs first, and finish_predict then queues the build.
    ai::BulkRow& row = rows[idx];
    row.voice_pending = false;
    row.voice_note = transcript;
    _invalidate_bulk_prepared(idx, QStringLiteral("Voice note queued for review build"), kGreen);
    _refresh_row_feedback(idx);
    if (!row.cat_cid.trimmed().isEmpty()) {
        _set_row_status(idx, QStringLiteral("Voice note ready - queued for category-specific review..."),
                        QStringLiteral("ACCENT"));
        _queue_prepare_row(idx, QStringLiteral("Building review from voice + category specifics..."));
    } else {
        _set_row_status(idx, QStringLiteral("Voice note ready - waiting for category prediction..."), kGreen);
        _queue_category_prediction_row(idx, kQueuedPrediction);
    }
    _refresh_expand(idx);
    _update_bulk_action_buttons();
}

void BulkReviewAssistant::_advance_loop_after_stop(int idx, int delay_ms) {
    if (!loop_mode || recording()) return;
    const auto next = ai::_find_next_recording_idx(rows, idx);
    // No row is left to record, so the loop ends by itself: flag, planned row and button all go
    // back to idle.
    if (!next) {
        loop_mode = false;
        next_idx.reset();
        record_all_btn->setStyleSheet("QPushButton { background: #0D0D0D; color: #D5D5D5; border: 2px ridge #121212; padding: 3px 10px; }");
        return;
    }
    next_idx = next;
    // The state is tested again when the timer fires, as the seller may have ended the loop or
    // started another row during the delay. The row is read from next_idx at that moment and not
    // captured now.
    QTimer::singleShot(delay_ms, this, [this] {
        if (!loop_mode || recording() || !next_idx) return;
        _expand_row(*next_idx, true);
    });
}

void BulkReviewAssistant::_on_space() {
    // During a recording Space stops and sends it, and in loop mode the stop itself leads on to
    // the next row. With no recording running, Space acts in loop mode only.
    if (recording()) {
        _stop_recording();
        return;
    }
    if (!loop_mode) return;
    // The search begins at the planned row, else at the one after the last recorded, else at the
    // top. After a recording of row 4 with nothing planned it begins at row 5.
    int start = 0;
    if (next_idx) start = *next_idx;
    else if (active_idx) start = *active_idx + 1;
    if (const auto row = ai::first_unnoted_from(rows, start)) _start_recording(*row);
}

void BulkReviewAssistant::_toggle_loop() {
    loop_mode = !loop_mode;
    if (loop_mode) {
        record_all_btn->setStyleSheet(QStringLiteral("QPushButton { background: #1B1B1B; color: #FFD54F; border: 2px ridge %1; padding: 3px 10px; }")
                                          .arg(ACCENT));
        const auto first = ai::first_unnoted_from(rows, 0);
        if (!first) return;
        next_idx = first;
        if (expanded != *first) _expand_row(*first);
        const int row = *first;
        // The card is opened first and the recording follows after 80 ms, so the seller sees which
        // item is meant before speaking.
        QTimer::singleShot(80, this, [this, row] { _start_recording(row); });
    } else {
        record_all_btn->setStyleSheet("QPushButton { background: #101010; color: #D5D5D5; border: 2px ridge #121212; padding: 3px 10px; }");
        // A recording under way is not stopped by this. It is sent as usual when it ends, but no
        // further row follows.
        next_idx.reset();
    }
}

// ---- the primary action -------------------------------------------------------------------------------------------------

void BulkReviewAssistant::_run_bulk_primary_action() {
    // Applies only when at least one row is ticked and every ticked one is ready for the present
    // instruction. Otherwise the press completes the missing reviews, and the seller applies with
    // a further press after looking at them.
    bool any = false, all_ready = true;
    for (const auto& r : rows) {
        if (!r.include) continue;
        any = true;
        all_ready = all_ready && ai::_bulk_row_review_ready(r, _bulk_current_instruction_text());
    }
    if (any && all_ready) _do_apply();
    else _finish_pending_analysis();
}

void BulkReviewAssistant::_finish_pending_analysis() {
    int checked = 0;
    for (const auto& r : rows) checked += r.include ? 1 : 0;
    if (!checked) {
        QMessageBox::information(this, "Analyze", "No items checked.");
        return;
    }
    _update_bulk_action_buttons();
    apply_bar->setRange(0, std::max(checked, 1));
    apply_bar->setValue(0);
    apply_bar->show();
    apply_lbl->setText("Building review suggestions...");
    apply_lbl->show();
    const QString instruction = _bulk_current_instruction_text();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const ai::BulkRow& r = rows[i];
        // Each ticked row is sent to the step it lacks: prediction without a category, else a
        // build if the review is not current. Rows already queued, being built or waiting for a
        // transcript are left alone.
        if (!r.include) continue;
        if (r.cat_cid.trimmed().isEmpty()) _queue_category_prediction_row(i, kQueuedPrediction);
        else if (!ai::_bulk_row_review_ready(r, instruction) && !r.prep_queued && !r.prep_pending && !r.voice_pending)
            _queue_prepare_row(i, QStringLiteral("Building review before apply..."));
    }
    // The poll lives with the window: closing it ends the poll.
    if (!m_poll) {
        m_poll = new QTimer(this);
        m_poll->setInterval(250);
        connect(m_poll, &QTimer::timeout, this, [this] { poll_finishing(); });
    }
    // The poll is made once and reused; start() while it runs only begins its interval anew, so
    // repeated presses do not add up.
    m_poll->start();
}

void BulkReviewAssistant::poll_finishing() {
    const QString instruction = _bulk_current_instruction_text();
    // Counted afresh at each tick of the poll, so a row ticked or unticked during the run changes
    // the total at the next one.
    int checked = 0, ready = 0, pending = 0;
    for (const auto& r : rows) {
        if (!r.include) continue;
        ++checked;
        ready += ai::_bulk_row_review_ready(r, instruction) ? 1 : 0;
        pending += ai::bulk_row_pending(r) ? 1 : 0;
    }
    apply_bar->setRange(0, std::max(checked, 1));
    apply_bar->setValue(ready);
    apply_lbl->setText(QStringLiteral("Finishing analyses... %1 / %2 ready").arg(ready).arg(checked));
    // Ready and pending are separate counts, because a failed row is neither. With 5 checked, 3
    // ready and 1 pending the poll goes on; with 3 ready and none pending it ends and points to
    // the rows that could not be prepared.
    if (pending) return;
    // Stopped before a message box opens: the box runs its own event loop, in which the timer
    // would fire again and open another.
    m_poll->stop();
    _update_bulk_action_buttons();
    if (ready < checked)
        QMessageBox::information(this, "Analyze",
                                 "Some checked items could not be prepared yet. Review the rows with a red status and try again.");
    else
        QMessageBox::information(this, "Review ready", "Review suggestions are updated. Apply them when they look right.");
}

void BulkReviewAssistant::_do_apply() {
    // These lists run in parallel, one entry for each ticked row, and are joined again by index
    // when the rows are written. A row must therefore be added to all of them or to none.
    std::vector<ai::ReviewApplyRow> snaps;
    // The items of the cards checked at this press: each row is written into
    // its own item, never into a newcomer of its key, whatever the bucket
    // does while the missing category data is fetched.
    std::vector<manager::ItemPin> reviewed;
    QStringList titles;  // as the seller knows each checked row, to name one that left
    std::vector<std::optional<Record>> aspects;
    std::vector<std::optional<Record>> options;
    const QString instruction = _bulk_current_instruction_text();
    bool blocked = false;
    for (const auto& r : rows) {
        if (!r.include) continue;
        blocked = blocked || ai::bulk_row_pending(r) || !ai::_bulk_row_review_ready(r, instruction);
        snaps.push_back(ai::apply_snapshot(r));
        if (r.item) snaps.back().row_takes_category = manager::row_has_own_category(*r.item, m_data.scope().bucket());
        reviewed.push_back(r.item);
        titles << (r.item ? ai::bulk_current_title(*r.item) : r.key);
        aspects.push_back(_get_cached_aspects(r.cat_cid));
        options.push_back(cached_condition_options(r.cat_cid));
    }
    if (snaps.empty()) {
        QMessageBox::information(this, "Apply", "No items checked.");
        return;
    }
    // Tested here once more, pending work included, so a row that is still waiting for an answer
    // is not written half done. The press then counts as a request to finish the analyses.
    if (blocked) {
        _finish_pending_analysis();
        return;
    }
    // A price or quantity the Item Assistant would refuse stops the whole
    // apply before anything is written, so the seller can correct the row.
    for (size_t i = 0; i < snaps.size(); ++i) {
        const QString refusal = ai::reviewed_row_refusal(snaps[i]);
        if (refusal.isEmpty()) continue;
        const manager::ItemView item = m_bucket.find(snaps[i].key);
        const QString title = item ? ai::bulk_current_title(*item) : snaps[i].key;
        QMessageBox::warning(this, "Apply", title + ": " + refusal);
        return;
    }
    // Keeps _update_bulk_action_buttons from enabling the button or changing its text while the
    // worker runs. It is not reset afterwards, because a finished apply closes the window.
    m_applying = true;
    primary_btn->setEnabled(false);
    primary_btn->setText(QString::fromUtf8("Working…"));
    const int total = static_cast<int>(snaps.size());
    apply_bar->setRange(0, total);
    apply_bar->setValue(0);
    apply_bar->show();
    apply_lbl->show();

    // One worker fetches what the caches lack, row by row, and the bar
    // follows it; then every row is written on the UI thread at once, as one
    // step the seller can undo, and the writing goes on if the window closes
    // meanwhile.
    const manager::CategoryDataService::Requests requests = m_data.requests();
    const QString st = site, style = settings.desc_style;
    // Copied out of the window, so the door can still compare the writes with the opening if the
    // window closes before they are made.
    const manager::OpenedFor opened = *m_opened;
    QPointer<BulkReviewAssistant> self(this);
    ManageListingsWindow* win = &w;
    QPointer<ManageListingsWindow> wguard(win);
    // Captures by value, so the worker owns its lists and can fill the gaps in them without a
    // lock. Members of this window are reached only through `self`, and only in calls posted to
    // the UI thread.
    start_on(network_pool(), [=]() mutable {
        // Marks what came from the server just now; only that is stored in the caches later, not
        // what was read from them.
        std::vector<bool> fetched(static_cast<size_t>(total), false);
        for (int i = 0; i < total; ++i) {
            if (!aspects[i] && !snaps[i].cat_cid.isEmpty()) {
                try {
                    aspects[i] = requests.aspect_records(st, snaps[i].cat_cid, 20);
                    fetched[i] = aspects[i].has_value();
                } catch (const std::exception&) {
                    aspects[i].reset();  // unknown: the row's review fields stay as they are
                }
            }
            if (!options[i] && !snaps[i].cat_cid.isEmpty()) {
                try {
                    options[i] = requests.condition_options(st, snaps[i].cat_cid);
                } catch (const std::exception&) {
                    // Left unknown, not empty, so the write can tell options that could not be had
                    // from a category that offers none.
                    options[i].reset();
                }
            }
            post_to_ui([self, i, total] {
                if (!self) return;
                self->apply_bar->setValue(i + 1);
                self->apply_lbl->setText(QStringLiteral("%1 / %2").arg(i + 1).arg(total));
            });
        }
        post_to_ui([=] {
            // Without the manager window there is nothing left to write into. This window may be
            // gone as well, but that does not stop the writing.
            if (!wguard) return;
            std::vector<std::pair<manager::RowItem, manager::SiteChange>> writes;
            writes.reserve(snaps.size());
            for (int i = 0; i < total; ++i) {
                // The window (guarded above) owns the category data.
                if (fetched[i]) {
                    win->category_data().store_aspects(st, snaps[i].cat_cid, *aspects[i]);
                    if (self) self->m_aspects.insert(st + ":" + snaps[i].cat_cid.trimmed(), *aspects[i]);
                }
                writes.push_back({manager::RowItem{snaps[i].key, reviewed[i].lock()},
                                  ai::AssistantWrites::reviewed_row(snaps[i], aspects[i], options[i], style)});
            }
            // Every checked row written into its own item, one step of undo,
            // while the window shows the site the review was opened for.
            const manager::Landed landed = win->cells().door().take_each(opened, writes);
            win->bucket()._refresh_draft_tree();
            // The outcome is told in the manager's label, since this window closes right after. A
            // refused write gives its reason there, any other the number of rows reached and left.
            if (win->bucket()._bulk_img_lbl)
                win->bucket()._bulk_img_lbl->setText(landed.refused() ? landed.notice(QStringLiteral("Bulk Review's Apply"))
                                                                      : ai::bulk_applied_text(landed.reached, landed.left));
            if (self) self->_close_bulk_popup();
        });
    });
}

// ---- closing and events -----------------------------------------------------------------------------------------------

void BulkReviewAssistant::_close_bulk_popup() {
    // The order matters: settings are saved first; then m_closing turns redraws, timers and late
    // answers away from this window, and the cancel flag tells running jobs. Recording and queue
    // are ended before close() comes last, as WA_DeleteOnClose lets it delete the window. A second
    // call returns at once.
    if (m_closing) return;
    _flush_bulk_review_settings();
    m_closing = true;
    m_cancel->store(true);
    qApp->removeEventFilter(this);  // the manager's own wheel routing works again
    if (m_poll) m_poll->stop();
    if (recording()) m_recorder->cancel();  // dropped, never sent
    queue.clear();
    close();
}

void BulkReviewAssistant::closeEvent(QCloseEvent* e) {
    // The first close request runs the clean-up whichever way it came. Once m_closing is set there
    // is nothing left to save, and the event is simply accepted.
    if (!m_closing) {
        _close_bulk_popup();
        return;  // close() above ends the window
    }
    e->accept();  // not QDialog's, which would reject() and come back here
}

bool BulkReviewAssistant::eventFilter(QObject* watched, QEvent* event) {
    // Installed on the application, the filter sees the events of other windows too; `mine` limits
    // the wheel and Space handling to widgets of this one. Returning true ends an event here, so
    // the widget under it does not get it.
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool mine = widget && widget->window() == this;
    switch (event->type()) {
        case QEvent::Wheel:
            if (mine && !m_closing) {
                // A notch is 120 units: one notch down gives -120, so units is 1 and the list
                // moves by its single step of 20 pixels. As the event ends here, turning the wheel
                // over a combobox or the slider scrolls the list and does not change their value.
                const int units = -static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
                QScrollBar* bar = list->verticalScrollBar();
                bar->setValue(bar->value() + units * bar->singleStep());
                return true;
            }
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (!mine || key->key() != Qt::Key_Space || m_closing) break;
            // The focused widget keeps the key (an entry types the blank)
            // unless it is a button or box, which Space would press.
            const bool swallow = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QSlider*>(widget) ||
                                 widget == this;
            // One action per press: a held key repeats, and a key the focused
            // widget ignores travels up to its parents as the same press; the
            // key is free again only once it has been let go.
            if (key->isAutoRepeat() || m_space_down) return swallow;
            m_space_down = true;
            // Runs after this event has been dealt with, because stopping or starting a recording
            // redraws the panel and removes the widget that may be holding the key.
            QTimer::singleShot(0, this, [this] { _on_space(); });
            return swallow;
        }
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            // Arrow keys move the slider without a sliderReleased signal, so the value is
            // committed when the key comes up. This is done for any key released on the slider.
            if (watched == slider) _commit_bulk_threshold();
            if (key->key() != Qt::Key_Space) break;
            if (!key->isAutoRepeat()) m_space_down = false;
            // The press was kept from the button, so its release is kept back as well and the
            // button sees neither half.
            if (mine && (qobject_cast<QAbstractButton*>(widget) || widget == this)) return true;
            break;
        }
        case QEvent::WindowDeactivate:
            // A release that went to another window is never seen here.
            if (watched == this) m_space_down = false;
            break;
        case QEvent::MouseButtonPress: {
            if (!widget || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
            // Only the widgets marked in _build_card carry this property. A press on anything
            // else, in this window or another, goes its usual way.
            const QVariant row = widget->property("bulk_row");
            if (row.isValid()) {
                _expand_row(row.toInt());
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace qv::gui
