/*
 * Shows a month grid, two time fields and the Now, Cancel and OK buttons, while m_state, a
 * logic::SchedulePicker, holds the selection and supplies the grid cells. Month moves, day clicks
 * and OK hand the hour and minute as they stand in the fields to m_state; month moves and Now then
 * rebuild the day buttons, and a day click only restyles them. OK and Cancel set m_result before
 * emitting finished, which pick_scheduled_datetime turns into accept or reject of its modal
 * dialog. Day buttons are found again by object name, so the names must stay unique within the
 * grid.
 */
#include "gui/base/date_picker.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/base/dialog_compact.h"
#include "gui/base/field_label.h"

namespace qv::gui {

namespace {

const char* const kScheduleTitle = "Schedule listing";
const char* const kWeekdays[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
const char* const kHourName = "Time, hour";
const char* const kMinuteName = "Time, minute";

// Hours and minutes read as "07", and stop at their ends rather than wrap.
class TwoDigitSpin : public QSpinBox {
public:
    TwoDigitSpin(int max, QWidget* parent) : QSpinBox(parent) {
        setRange(0, max);
        setWrapping(false);
        setFixedWidth(56);
    }

protected:
    QString textFromValue(int value) const override { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }
};

// The selected look is tested first, so a day that is both selected and disabled is drawn as
// selected.
QString day_style(bool enabled, bool selected) {
    if (selected)
        return QStringLiteral("QPushButton { background: %1; color: #1F2A32; border: 0px; padding: 4px; font-weight: bold; }")
            .arg(ACCENT);
    if (!enabled)
        return QStringLiteral("QPushButton { background: #275a6a; color: #8aa9b3; border: 0px; padding: 4px; }");
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 0px; padding: 4px; }"
                          "QPushButton:hover { background: %3; }")
        .arg(SURFACE_ELEV, TEXT, SURFACE_HI);
}

}  // namespace

DateTimePicker::DateTimePicker(QWidget* parent, const std::optional<QDateTime>& initial, logic::ScheduleClock clock)
    : QFrame(parent), m_state(clock, initial) {
    setObjectName("qvDateTimePicker");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(8);

    auto* top = new QHBoxLayout();
    auto* prev = new QPushButton(QString::fromUtf8("\u25C0"), this);
    prev->setObjectName("qvPrevMonth");
    auto* next = new QPushButton(QString::fromUtf8("\u25B6"), this);
    next->setObjectName("qvNextMonth");
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    QFont bold = font();
    bold.setPointSize(10);
    bold.setBold(true);
    m_title->setFont(bold);
    top->addWidget(prev);
    top->addWidget(m_title, 1);
    top->addWidget(next);
    outer->addLayout(top);

    m_days_host = new QWidget(this);
    m_days = new QGridLayout(m_days_host);
    m_days->setContentsMargins(0, 0, 0, 0);
    m_days->setSpacing(3);
    for (int c = 0; c < 7; ++c) {
        auto* wd = new QLabel(kWeekdays[c], m_days_host);
        wd->setAlignment(Qt::AlignCenter);
        wd->setStyleSheet(QStringLiteral("color: %1;").arg(MUTED));
        m_days->addWidget(wd, 0, c);
    }
    outer->addWidget(m_days_host);

    auto* time_row = new QHBoxLayout();
    auto* time_label = new QLabel("Time (hh:mm):", this);
    time_row->addWidget(time_label);
    m_hour = new TwoDigitSpin(23, this);
    m_hour->setObjectName("qvHour");
    m_minute = new TwoDigitSpin(59, this);
    m_minute->setObjectName("qvMinute");
    // One label for two fields: each is named for itself too.
    label_field(time_label, m_hour);
    m_hour->setAccessibleName(kHourName);
    m_minute->setAccessibleName(kMinuteName);
    // The fields take the time of m_state's selection, not of initial directly, so whatever
    // m_state made of initial is what shows.
    const QDateTime sel = m_state.selection();
    m_hour->setValue(sel.time().hour());
    m_minute->setValue(sel.time().minute());
    time_row->addWidget(m_hour);
    time_row->addWidget(new QLabel(":", this));
    time_row->addWidget(m_minute);
    time_row->addStretch(1);
    outer->addLayout(time_row);

    auto* bar = new QHBoxLayout();
    auto* now = new QPushButton("Now", this);
    now->setObjectName("qvNow");
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("qvCancel");
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("qvOk");
    set_style(ok, "Accent.TButton");
    bar->addWidget(now);
    bar->addStretch(1);
    bar->addWidget(cancel);
    bar->addWidget(ok);
    outer->addLayout(bar);

    connect(prev, &QPushButton::clicked, this, &DateTimePicker::go_previous);
    connect(next, &QPushButton::clicked, this, &DateTimePicker::go_next);
    connect(now, &QPushButton::clicked, this, &DateTimePicker::go_now);
    connect(ok, &QPushButton::clicked, this, &DateTimePicker::press_ok);
    connect(cancel, &QPushButton::clicked, this, &DateTimePicker::press_cancel);

    // Comes last because rebuild_grid reads both time fields and writes to the title and the grid
    // layout made above.
    rebuild_grid();
}

// The shown text is parsed rather than value(), so a half-typed or emptied field reaches
// read_time_field as it looks, together with the highest number allowed.
int DateTimePicker::field_hour() const { return logic::read_time_field(m_hour->cleanText(), 23); }
int DateTimePicker::field_minute() const { return logic::read_time_field(m_minute->cleanText(), 59); }

QPushButton* DateTimePicker::day_button(int day) const {
    return m_days_host->findChild<QPushButton*>(QStringLiteral("qvDay%1").arg(day));
}

void DateTimePicker::rebuild_grid() {
    // Only push buttons are removed, so the weekday labels in row 0 stay. deleteLater keeps the
    // old buttons as children of m_days_host until the event loop runs; with their names left on,
    // day_button could return an old one and paint_days would style that instead of its
    // replacement.
    for (QPushButton* b : m_days_host->findChildren<QPushButton*>()) {
        m_days->removeWidget(b);
        b->deleteLater();
        b->setObjectName(QString());  // a test may look for the new one before the old is gone
    }
    m_title->setText(logic::month_title(m_state.shown_year(), m_state.shown_month()));
    m_state.build_grid(field_hour(), field_minute());
    for (const logic::DayCell& c : m_state.grid()) {
        auto* b = new QPushButton(QStringLiteral("%1").arg(c.day, 2, 10, QLatin1Char('0')), m_days_host);
        b->setObjectName(QStringLiteral("qvDay%1").arg(c.day));
        b->setFixedWidth(40);
        b->setEnabled(c.enabled);
        const int day = c.day;
        // The day is captured by value because c is only a loop reference. A click stays within
        // the shown month, so new styles are enough and the buttons are kept.
        connect(b, &QPushButton::clicked, this, [this, day] {
            m_state.click_day(day, field_hour(), field_minute());
            paint_days();
        });
        // Layout row 0 holds the weekday names, so a cell in row 0 goes to layout row 1.
        m_days->addWidget(b, c.row + 1, c.column);
    }
    paint_days();
}

void DateTimePicker::paint_days() {
    for (const logic::DayCell& c : m_state.grid())
        if (QPushButton* b = day_button(c.day)) b->setStyleSheet(day_style(c.enabled, c.selected));
}

void DateTimePicker::go_previous() {
    m_state.previous_month(field_hour(), field_minute());
    rebuild_grid();
}

void DateTimePicker::go_next() {
    m_state.next_month(field_hour(), field_minute());
    rebuild_grid();
}

void DateTimePicker::go_now() {
    const QDateTime t = m_state.now();
    // The fields must change before the rebuild, which reads them back and passes them to
    // build_grid.
    m_hour->setValue(t.time().hour());
    m_minute->setValue(t.time().minute());
    rebuild_grid();
}

void DateTimePicker::press_ok() {
    m_result = m_state.ok(field_hour(), field_minute());
    emit finished(true);
}

void DateTimePicker::press_cancel() {
    m_result.reset();
    emit finished(false);
}

// The dialog lives on the stack and owns the picker, so the result has to be read before
// returning. The window's close button ends exec without press_cancel, and the check for Accepted
// covers that case too.
std::optional<QString> pick_scheduled_datetime(QWidget* parent, const std::optional<QDateTime>& initial) {
    QDialog dlg(parent ? parent->window() : nullptr);
    dlg.setObjectName("qvScheduleDialog");
    dlg.setWindowTitle(kScheduleTitle);
    dlg.setModal(true);
    apply_app_icon(&dlg);
    apply_theme(&dlg);
    auto* lay = new QVBoxLayout(&dlg);
    lay->setContentsMargins(0, 0, 0, 0);
    // Ties the dialog to the layout's size hint, so it follows when a month needs more or fewer
    // week rows and the user cannot resize it.
    lay->setSizeConstraint(QLayout::SetFixedSize);
    auto* picker = new DateTimePicker(&dlg, initial);
    lay->addWidget(picker);
    QObject::connect(picker, &DateTimePicker::finished, &dlg, [&dlg](bool ok) { ok ? dlg.accept() : dlg.reject(); });
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return picker->result();
}

}  // namespace qv::gui
