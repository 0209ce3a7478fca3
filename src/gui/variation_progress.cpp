/*
 * Drives a single upload progress window through a run of items: it is opened with a total, reset
 * for each item, moved forward and closed. Window work goes to run_on_ui_and_wait in lambdas that
 * capture by reference, so a lambda has to finish before its method returns. Calls made while no
 * window exists change nothing.
 */
#include "gui/variation_progress.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <algorithm>

#include "gui/start_window.h"
#include "gui/upload_progress.h"
#include "utils/async.h"

namespace qv::gui {

VariationProgressWindow::VariationProgressWindow(QWidget* parent) : m_parent(parent) {}

VariationProgressWindow::~VariationProgressWindow() {
    // Without an application object there is no event loop left to run the close.
    if (QCoreApplication::instance()) close();
}

void VariationProgressWindow::open(int total, std::function<void()> on_cancel) {
    run_on_ui_and_wait([&] {
        if (m_window) return;
        m_window = new UploadProgressWindow(total, std::move(on_cancel), m_parent.data());
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    });
}

void VariationProgressWindow::start_item(const QString& label, int maximum) {
    run_on_ui_and_wait([&] {
        if (!m_window) return;
        m_window->current_label()->setText(label);
        // A range of 0 to 0 would turn the bar into Qt's busy indicator, so a maximum of 0 becomes
        // 1.
        m_window->current_bar()->setRange(0, std::max(1, maximum));
        m_window->current_bar()->setValue(0);
    });
}

void VariationProgressWindow::progress(int overall, const QString& percent, int current) {
    run_on_ui_and_wait([&] {
        if (!m_window) return;
        // QProgressBar ignores values outside its range; 12 of 10 is cut to 10 and fills the bar.
        m_window->overall_bar()->setValue(std::min(overall, m_window->overall_bar()->maximum()));
        m_window->percent_label()->setText(percent);
        m_window->current_bar()->setValue(std::min(current, m_window->current_bar()->maximum()));
    });
}

void VariationProgressWindow::close() {
    run_on_ui_and_wait([&] {
        if (m_window) m_window->close_quietly();
        m_window.clear();
    });
}

void VariationProgressWindow::idle() {
    // On a worker thread the UI thread runs its own event loop; on the UI
    // thread nobody else would.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) QCoreApplication::processEvents();
}

void VariationProgressWindow::signed_out() { schedule_signed_out_status(); }

}  // namespace qv::gui
