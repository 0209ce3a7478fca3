#pragma once
// The bulk progress window: a small modal window over the manager while a
// long edit of many rows runs on the UI thread. It keeps the program visibly
// alive by letting pending events (paints) run now and then, and holds every
// other input off meanwhile. A window that could not be built leaves an
// object whose calls do nothing, so a caller never fails on it.

#include <QDialog>
#include <QPointer>
#include <QString>

#include "gui/base/window_hold.h"
#include "manager/bulk_progress.h"

class QLabel;
class QProgressBar;
class QWidget;

namespace qv::gui {

// A dialog the seller cannot close (its close button and Escape do nothing):
// the run it shows ends it.
class HeldDialog : public QDialog {
public:
    using QDialog::QDialog;

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

class BulkProgress {
public:
    // total 0: the bar just runs. Paints once at once.
    BulkProgress(QWidget* manager, const QString& title, const QString& message, long total);
    ~BulkProgress();
    BulkProgress(const BulkProgress&) = delete;
    BulkProgress& operator=(const BulkProgress&) = delete;

    // After each row: the count done and a status text ("12 / 300").
    void step(long done = 0, const QString& text = {});
    // Ends the window; later calls do nothing.
    void close();

    QDialog* window() const { return m_window; }
    QProgressBar* bar() const { return m_bar; }
    QLabel* status_label() const { return m_status; }
    long total() const { return m_throttle.total(); }
    // How many times the window let events run (for tests).
    int paints() const { return m_paints; }

private:
    void paint();

    // The run goes on over the manager while events are let through: the
    // manager stays until the run has ended, also when asked to go meanwhile.
    WindowHold m_hold;
    QPointer<QDialog> m_window;
    QPointer<QProgressBar> m_bar;
    QPointer<QLabel> m_status;
    manager::BulkPaintThrottle m_throttle;
    QString m_last_text;
    int m_paints = 0;
};

}  // namespace qv::gui
