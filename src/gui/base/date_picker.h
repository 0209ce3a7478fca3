#pragma once
// The "Schedule listing" dialog: a day of a month grid and a time of day, no
// earlier than the moment it opened and no later than 21 days after.

#include <QDateTime>
#include <QFrame>
#include <QString>
#include <optional>

#include "classic/schedule.h"

class QLabel;
class QGridLayout;
class QPushButton;
class QSpinBox;

namespace qv::gui {

class DateTimePicker : public QFrame {
    Q_OBJECT
public:
    // `clock` gives the local time (the computer's clock when empty).
    DateTimePicker(QWidget* parent, const std::optional<QDateTime>& initial,
                   logic::ScheduleClock clock = {});

    // The chosen time after "OK", else nothing.
    std::optional<QString> result() const { return m_result; }

    // The parts a test presses.
    QPushButton* day_button(int day) const;
    QSpinBox* hour_field() const { return m_hour; }
    QSpinBox* minute_field() const { return m_minute; }
    QLabel* month_label() const { return m_title; }
    const logic::SchedulePicker& state() const { return m_state; }

signals:
    void finished(bool ok);

public slots:
    void go_previous();
    void go_next();
    void go_now();
    void press_ok();
    void press_cancel();

private:
    int field_hour() const;
    int field_minute() const;
    void rebuild_grid();
    void paint_days();

    logic::SchedulePicker m_state;
    std::optional<QString> m_result;
    QLabel* m_title = nullptr;
    QGridLayout* m_days = nullptr;
    QWidget* m_days_host = nullptr;
    QSpinBox* m_hour = nullptr;
    QSpinBox* m_minute = nullptr;
};

// Opens the modal dialog over parent and waits; the chosen local time as
// "%Y-%m-%d %H:%M:%S", or nothing after Cancel or the close button.
std::optional<QString> pick_scheduled_datetime(QWidget* parent, const std::optional<QDateTime>& initial = std::nullopt);

}  // namespace qv::gui
