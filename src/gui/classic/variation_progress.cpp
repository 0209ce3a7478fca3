#include "gui/classic/variation_progress.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

#include "base/async.h"
#include "gui/start/start_window.h"
#include "gui/classic/upload_progress.h"

namespace qv::gui {

struct VariationProgressWindow::State {
    QPointer<QWidget> parent;
    QPointer<UploadProgressWindow> window;
};

namespace {

// Runs fn on the UI thread and waits for it. Unlike a plain blocking wait it
// gives up once the application is shutting down: a builder still uploading
// when the seller quits would otherwise wait for an event loop that is gone,
// while the application waits for the builder's pool thread to end. fn only
// holds copies and shared state, so it is harmless if it never runs.
template <class Fn>
void on_ui_and_wait(Fn fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    post_to_ui([fn = std::move(fn), done]() mutable {
        fn();
        done->set_value();
    });
    while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (QCoreApplication::closingDown() || !QCoreApplication::instance()) return;
    }
}

}  // namespace

VariationProgressWindow::VariationProgressWindow(QWidget* parent) : m_state(std::make_shared<State>()) {
    m_state->parent = parent;
}

VariationProgressWindow::~VariationProgressWindow() {
    if (QCoreApplication::instance()) close();
}

UploadProgressWindow* VariationProgressWindow::window() const { return m_state->window.data(); }

void VariationProgressWindow::open(int total, std::function<void()> on_cancel) {
    on_ui_and_wait([state = m_state, total, on_cancel = std::move(on_cancel)]() mutable {
        if (state->window) return;
        auto* w = new UploadProgressWindow(total, std::move(on_cancel), state->parent.data());
        w->setAttribute(Qt::WA_DeleteOnClose);
        state->window = w;
        w->show();
        w->raise();
        w->activateWindow();
    });
}

void VariationProgressWindow::start_item(const QString& label, int maximum) {
    on_ui_and_wait([state = m_state, label, maximum] {
        UploadProgressWindow* w = state->window.data();
        if (!w) return;
        w->current_label()->setText(label);
        w->current_bar()->setRange(0, std::max(1, maximum));
        w->current_bar()->setValue(0);
    });
}

void VariationProgressWindow::progress(int overall, const QString& percent, int current) {
    on_ui_and_wait([state = m_state, overall, percent, current] {
        UploadProgressWindow* w = state->window.data();
        if (!w) return;
        w->overall_bar()->setValue(std::min(overall, w->overall_bar()->maximum()));
        w->percent_label()->setText(percent);
        w->current_bar()->setValue(std::min(current, w->current_bar()->maximum()));
    });
}

void VariationProgressWindow::close() {
    on_ui_and_wait([state = m_state] {
        if (UploadProgressWindow* w = state->window.data()) w->close_quietly();
        state->window.clear();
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
