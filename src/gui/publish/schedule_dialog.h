#pragma once
// The "Publish scheduler" dialog of the listings manager: when the listings
// of the next publish from Collections or Single items go online, and the
// minutes between them. It edits the settings key `schedule`; the rules live
// in publish/schedule.h.

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "publish/schedule.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qv::gui {

class PublishScheduleDialog : public QDialog {
    Q_OBJECT
public:
    // The schedule picker: a parent and a starting time in, the chosen time
    // (or nothing after Cancel) out.
    using Picker = std::function<std::optional<QString>(QWidget*, const std::optional<QDateTime>&)>;

    // Reads the settings file. `clock` and `picker` default to the computer's
    // clock and the "Schedule listing" picker; "Continue" saves through
    // `write` (the listings manager's writer, else the settings store's).
    explicit PublishScheduleDialog(QWidget* parent, publish::ScheduleClock clock = {}, Picker picker = {},
                                   manager::SettingsWriter write = {});

    QString picked_start() const { return m_picked; }
    // True once "Continue" saved the schedule.
    bool saved() const { return m_saved; }

    QLabel* start_label() const { return m_start_label; }
    QLineEdit* interval_field() const { return m_interval; }
    QPushButton* pick_button() const { return m_pick; }
    QPushButton* clear_button() const { return m_clear; }
    QPushButton* continue_button() const { return m_continue; }
    QPushButton* cancel_button() const { return m_cancel; }

public slots:
    void press_pick();
    void press_clear();
    void press_continue();

private:
    void show_start();

    publish::ScheduleClock m_clock;
    Picker m_picker;
    manager::SettingsWriter m_write;
    QString m_picked;
    bool m_saved = false;
    QLabel* m_start_label = nullptr;
    QLineEdit* m_interval = nullptr;
    QPushButton* m_pick = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_continue = nullptr;
    QPushButton* m_cancel = nullptr;
};

// Shows the dialog over `parent` and waits; true when the seller saved with
// "Continue". The caller refreshes its schedule controls afterwards, whatever
// the answer.
bool _open_single_publish_schedule_dialog(QWidget* parent, publish::ScheduleClock clock = {},
                                          PublishScheduleDialog::Picker picker = {},
                                          manager::SettingsWriter write = {});

}  // namespace qv::gui
