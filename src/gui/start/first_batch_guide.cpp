/*
 * Shows a seller the current step of a first batch by polling the host window through a callback,
 * and hands the step back through a second callback when the button is pressed. refresh rereads
 * the stored preference, calls render and starts its one-shot timer again, so the polling keeps
 * itself going from the constructor on. render writes the texts only when the step differs from
 * _step, and act and toggle end in it too. _busy holds back redraws by the timer and further
 * presses while an action runs.
 */
#include "gui/start/first_batch_guide.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>

#include "gui/base/dialog_compact.h"

namespace qv::gui {

namespace {

const char* const kSwitchText = "Guide me through my first batch";
const char* const kSaveFailedTitle = "Guided tips";

const char* const TIP_BG = "#FFF6D6";
const char* const TIP_HEAD = "#0B2A30";
const char* const TIP_TEXT = "#2C2C2C";
constexpr int kRefreshMs = 700;

// The numbers stand for colours, not for order of appearance, so one colour can be used several
// times: %1 is the panel background throughout, and %5 to %7 belong to the tip box.
QString panel_sheet() {
    return QString(R"(
QFrame#qvGuide { background: %1; }
QCheckBox#qvGuideSwitch { background: %1; color: %4; spacing: 8px; }
QCheckBox#qvGuideSwitch:disabled { color: #9FBAC3; }
QFrame#qvGuideTip { background: %5; border: 1px solid #c9a640; }
QLabel#qvGuideHeading { color: %6; background: transparent; border: 0px; font-family: "Segoe UI Semibold";
    font-size: 10pt; font-weight: bold; }
QLabel#qvGuideBody { color: %7; background: transparent; border: 0px; }
QPushButton#qvGuideAction { background: %2; color: %4; border: 0px; padding: 7px 12px;
    font-family: "Segoe UI Semibold"; font-size: 10pt; }
QPushButton#qvGuideAction:hover, QPushButton#qvGuideAction:pressed { background: %3; }
QPushButton#qvGuideAction:disabled { background: #5E7A83; color: #DCE8EC; }
)")
        .arg(SURFACE, SURFACE_ELEV, SURFACE_HI, TEXT, TIP_BG, TIP_HEAD, TIP_TEXT);
}

}  // namespace

FirstBatchGuide::FirstBatchGuide(QWidget* parent, StepFn get_step, ActionFn on_action, int wraplength,
                                 std::function<void()> on_layout_change)
    : QFrame(parent),
      m_get_step(std::move(get_step)),
      m_on_action(std::move(on_action)),
      m_on_layout_change(std::move(on_layout_change)),
      m_wrap(wraplength) {
    setObjectName("qvGuide");
    setStyleSheet(panel_sheet());
    m_enabled = logic::guidance_enabled();

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(10, 6, 10, 6);
    lay->setSpacing(5);

    m_check = new QCheckBox(kSwitchText, this);
    m_check->setObjectName("qvGuideSwitch");
    m_check->setChecked(m_enabled);
    // Any tick counts, a click or not (keyboard, screen reader); the panel's own
    // redraws set the box with its signals blocked.
    connect(m_check, &QCheckBox::toggled, this, [this](bool on) { toggle(on); });
    lay->addWidget(m_check);

    m_tip = new QFrame(this);
    m_tip->setObjectName("qvGuideTip");
    auto* tl = new QVBoxLayout(m_tip);
    tl->setContentsMargins(12, 10, 12, 10);
    tl->setSpacing(0);
    m_heading = new QLabel(m_tip);
    m_heading->setObjectName("qvGuideHeading");
    m_heading->setWordWrap(true);
    m_heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    tl->addWidget(m_heading);
    tl->addSpacing(3);
    m_body = new QLabel(m_tip);
    m_body->setObjectName("qvGuideBody");
    m_body->setWordWrap(true);
    m_body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    tl->addWidget(m_body);
    tl->addSpacing(7);
    auto* row = new QHBoxLayout();
    m_action = new QPushButton(m_tip);
    m_action->setObjectName("qvGuideAction");
    m_action->setCursor(Qt::PointingHandCursor);
    connect(m_action, &QPushButton::clicked, this, [this] { act(); });
    row->addWidget(m_action);
    row->addStretch(1);
    tl->addLayout(row);
    lay->addWidget(m_tip);
    // Matches _visible, which starts false. The refresh at the end of the constructor shows the
    // box if the guide is on.
    m_tip->hide();
    set_wrap(m_wrap);

    // One shot at a time: refresh starts the next wait only after its own work, so slow steps
    // cannot pile up.
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] { refresh(); });
    refresh();
}

FirstBatchGuide::~FirstBatchGuide() { _timer.stop(); }

void FirstBatchGuide::set_wrap(int px) {
    m_wrap = px;
    m_body->setMaximumWidth(px);
}

void FirstBatchGuide::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    // Of the 48 px, 44 are side margins: 10 on each side of the panel and 12 on each side of the
    // tip. A width of 508 gives 460; below 248 the floor of 200 applies.
    set_wrap(std::max(200, e->size().width() - 48));
}

void FirstBatchGuide::layout_changed() {
    if (!m_on_layout_change) return;
    // An exception from the host's callback ends here, so render can finish and refresh can start
    // its timer again.
    try {
        m_on_layout_change();
    } catch (...) {
    }
}

void FirstBatchGuide::refresh() {
    // During an action nothing is redrawn, but the timer is still restarted, so polling resumes by
    // itself.
    if (!_busy) {
        // Holds a value only after a choice could not be saved. Reading the stored setting then
        // would flip the box back within 700 ms.
        if (!_local_preference) {
            m_enabled = logic::guidance_enabled();
            if (m_check->isChecked() != m_enabled) {
                const QSignalBlocker quiet(m_check);
                m_check->setChecked(m_enabled);
            }
        }
        render();
    }
    _timer.start(kRefreshMs);
}

void FirstBatchGuide::render() {
    if (!m_enabled) {
        if (_visible) {
            m_tip->hide();
            _visible = false;
            layout_changed();
        }
        return;
    }
    const bool was_hidden = !_visible;
    if (was_hidden) {
        m_tip->show();
        _visible = true;
    }
    bool changed = false;
    if (m_get_step) {
        const logic::GuideStep step = m_get_step();
        if (!_step || *_step != step) {
            _step = step;
            m_heading->setText(step.title);
            m_body->setText(step.body);
            m_action->setText(step.action);
            changed = true;
        }
    }
    if (was_hidden || changed) layout_changed();
}

void FirstBatchGuide::act() {
    if (_busy || !_step) return;
    // The step on show can be up to 700 ms old, so it is brought up to date before it is acted on.
    render();
    if (!_step) return;
    _busy = true;
    m_action->setEnabled(false);
    // A copy, because toggle can reset _step if the action lets events through.
    const logic::GuideStep step = *_step;
    QPointer<FirstBatchGuide> self(this);
    try {
        if (m_on_action) m_on_action(step);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[guide] action '%s' failed: %s\n", qPrintable(step.key), e.what());
    } catch (...) {
        std::fprintf(stderr, "[guide] action '%s' failed\n", qPrintable(step.key));
    }
    // The action may have destroyed this panel, after which no member may be touched.
    if (!self) return;
    _busy = false;
    m_action->setEnabled(true);
    render();
}

void FirstBatchGuide::toggle(bool on) {
    m_enabled = on;
    if (m_check->isChecked() != on) {
        const QSignalBlocker quiet(m_check);
        m_check->setChecked(on);
    }
    std::optional<SetAside> set_aside;
    try {
        set_aside = logic::set_guidance_enabled(on);
        _local_preference.reset();
    } catch (const std::exception& e) {
        _local_preference = on;
        QMessageBox::warning(this, kSaveFailedTitle, logic::guidance_not_saved_text(e));
    }
    if (set_aside) QMessageBox::warning(this, kSaveFailedTitle, logic::guidance_set_aside_text(*set_aside));
    // Forgetting the step makes the next render of an enabled guide write all texts and report a
    // layout change.
    _step.reset();
    render();
}

}  // namespace qv::gui
