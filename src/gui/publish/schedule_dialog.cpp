/*
 * Asks when publishing should start and how long to wait between listings, and stores both as the
 * schedule. The start is kept as text in m_picked, where empty means at once; Pick and Clear
 * change only that text and redraw its label. The interval stays in its edit field until
 * press_continue checks it, writes both values and closes the dialog if the write succeeded.
 * Clock, picker and writer can be supplied by the caller, so the dialog also runs without the real
 * clock or picker window.
 */
#include "gui/publish/schedule_dialog.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "gui/base/date_picker.h"
#include "gui/base/dialog_compact.h"
#include "gui/base/field_label.h"
#include "gui/profiles/profiles_look.h"
#include "settings/config.h"
#include "settings/shared_settings.h"

namespace qv::gui {

namespace {

const char* const kScheduleHeading = "Schedule";
const char* const kNote = "Leave empty to publish immediately.";
// A multi-variation draft is never scheduled, so the seller is told where it counts.
const char* const kAppliesTo = "Applies to Collections and Single items; a multi-variation draft goes out unscheduled.";
const char* const kStartRow = "Schedule listing:";
const char* const kIntervalRow = "Time between listings (min):";
const char* const kIntervalHint = "0 = no delay";
const char* const kPick = "Pick…";
const char* const kClear = "Clear";
const char* const kContinue = "Continue";
const char* const kCancel = "Cancel";

QLabel* muted(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    set_style(label, "Muted.TLabel");
    return label;
}

}  // namespace

// An empty clock or picker is replaced by the standard one. An empty write stays empty, and
// press_continue tests it to decide who reports a failed save.
PublishScheduleDialog::PublishScheduleDialog(QWidget* parent, publish::ScheduleClock clock, Picker picker,
                                             manager::SettingsWriter write)
    : QDialog(parent),
      m_clock(clock ? std::move(clock) : logic::system_schedule_clock()),
      m_picker(picker ? std::move(picker) : Picker([](QWidget* p, const std::optional<QDateTime>& initial) {
          return pick_scheduled_datetime(p, initial);
      })),
      m_write(std::move(write)) {
    setObjectName("qvPublishScheduler");
    setWindowTitle(QString::fromUtf8(publish::SCHEDULER_TITLE));
    setModal(true);
    apply_app_icon(this);
    apply_theme(this);

    // The stored schedule is read once, as the starting values; a change made elsewhere while the
    // dialog is open does not show here.
    const Record schedule = object_at(*settings::shared().cfg, "schedule");
    m_picked = trimmed_text_at(schedule, "start_datetime");
    const int interval = publish::read_interval_minutes(qv::find(schedule, "interval_minutes"));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setColumnStretch(1, 1);
    // Fixed to what it holds: the dialog is not resizable.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    auto* heading = new QLabel(QString::fromUtf8(kScheduleHeading), this);
    set_style(heading, "H2.TLabel");
    QFont heading_font = heading->font();
    heading_font.setBold(true);
    heading_font.setPointSizeF(heading_font.pointSizeF() * 1.3);
    heading->setFont(heading_font);
    grid->addWidget(heading, 0, 0, 1, 4);
    grid->addWidget(muted(QString::fromUtf8(kNote), this), 1, 0, 1, 4);
    auto* applies = muted(QString::fromUtf8(kAppliesTo), this);
    applies->setWordWrap(true);
    grid->addWidget(applies, 2, 0, 1, 4);

    auto* start_row = new QLabel(QString::fromUtf8(kStartRow), this);
    grid->addWidget(start_row, 3, 0);
    m_start_label = muted(QString(), this);
    // Reserves the width of a full date and time, so the fixed-size dialog does not change its
    // width when a start is picked or cleared.
    m_start_label->setMinimumWidth(QFontMetrics(m_start_label->font()).horizontalAdvance("Online on:  0000-00-00 00:00:00"));
    grid->addWidget(m_start_label, 3, 1);
    m_pick = new QPushButton(QString::fromUtf8(kPick), this);
    m_clear = new QPushButton(QString::fromUtf8(kClear), this);
    grid->addWidget(m_pick, 3, 2);
    grid->addWidget(m_clear, 3, 3);
    // The start label is what the row's words describe.
    label_field(start_row, m_start_label);

    auto* interval_row = new QLabel(QString::fromUtf8(kIntervalRow), this);
    grid->addWidget(interval_row, 4, 0);
    m_interval = new QLineEdit(QString::number(interval), this);
    // Wide enough for ten digits plus 12 pixels, for example 82 pixels with digits 7 wide. This
    // limits the width only, not the length of the input.
    m_interval->setFixedWidth(QFontMetrics(m_interval->font()).horizontalAdvance(QString(10, u'0')) + 12);
    label_field(interval_row, m_interval);
    auto* interval_line = new QHBoxLayout();
    interval_line->addWidget(m_interval);
    interval_line->addWidget(muted(QString::fromUtf8(kIntervalHint), this));
    interval_line->addStretch(1);
    grid->addLayout(interval_line, 4, 1, 1, 3);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_continue = new QPushButton(QString::fromUtf8(kContinue), this);
    set_style(m_continue, "Accent.TButton");
    // Makes Enter in the interval field act as Continue.
    m_continue->setDefault(true);
    m_cancel = new QPushButton(QString::fromUtf8(kCancel), this);
    buttons->addWidget(m_continue);
    buttons->addWidget(m_cancel);
    grid->addLayout(buttons, 5, 0, 1, 4);

    connect(m_pick, &QPushButton::clicked, this, &PublishScheduleDialog::press_pick);
    connect(m_clear, &QPushButton::clicked, this, &PublishScheduleDialog::press_clear);
    connect(m_continue, &QPushButton::clicked, this, &PublishScheduleDialog::press_continue);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    show_start();
}

// The label does not follow m_picked by itself, so this must be called after each change to it.
void PublishScheduleDialog::show_start() { m_start_label->setText(publish::start_label_text(m_picked)); }

// The clock is read at each press, so the picker's initial time is worked out from the present
// moment even if the dialog has been open for long. No result leaves the earlier start in place.
void PublishScheduleDialog::press_pick() {
    const std::optional<QString> chosen = m_picker(this, publish::picker_initial_time(m_picked, m_clock()));
    if (chosen) m_picked = publish::picked_start_from_picker(*chosen);
    show_start();
}

// Only the dialog's own text is emptied. The stored schedule changes with Continue, so Clear
// followed by Cancel leaves it as it was.
void PublishScheduleDialog::press_clear() {
    m_picked.clear();
    show_start();
}

void PublishScheduleDialog::press_continue() {
    const publish::IntervalField field = publish::read_interval_field(m_interval->text());
    // Tests whether a number was read at all, not whether it is zero, so an interval of 0 passes.
    // After the warning the dialog stays open with the input unchanged.
    if (!field.minutes) {
        QMessageBox::warning(this, QString::fromUtf8(publish::SCHEDULER_WARNING_TITLE), field.warning);
        return;
    }
    // A schedule that did not reach the settings file would silently not
    // apply to the next publish: the seller is told and may try again.
    if (!publish::save_schedule(m_picked, *field.minutes, m_write)) {
        // A window's writer (the listings manager's) tells it itself.
        if (!m_write) mapper::report_save_failure(this);
        return;
    }
    // Set only after the write went through, so saved() tells a stored schedule from a dialog that
    // was cancelled or closed.
    m_saved = true;
    accept();
}

// Waits in exec() until the dialog closes, then reads the result while the dialog on the stack
// still exists. True means that the schedule was written, including one with an empty start;
// Cancel and the close box give false.
bool _open_single_publish_schedule_dialog(QWidget* parent, publish::ScheduleClock clock,
                                          PublishScheduleDialog::Picker picker, manager::SettingsWriter write) {
    PublishScheduleDialog dialog(parent, std::move(clock), std::move(picker), std::move(write));
    dialog.exec();
    return dialog.saved();
}

}  // namespace qv::gui
