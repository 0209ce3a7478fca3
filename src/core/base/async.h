#pragma once
// Background work hands its results back to the UI thread; it never touches
// widgets itself.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QtConcurrent/QtConcurrent>
#include <future>
#include <type_traits>
#include <utility>

namespace qv {

// Runs work() on the pool; done(result) runs on the UI thread, only if
// `context` still exists.
template <class Work, class Done>
void run_async(QObject* context, Work work, Done done) {
    QPointer<QObject> guard(context);
    (void)QtConcurrent::run([guard, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        QObject* target = guard ? guard.data() : QCoreApplication::instance();
        if (!target) return;
        QMetaObject::invokeMethod(
            target,
            [guard, done = std::move(done), result = std::move(result)]() mutable {
                if (guard) done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

// Runs fn on the UI thread and waits for its result. Called on the UI thread
// it runs at once. For a worker that must show or update a window.
template <class Fn>
auto run_on_ui_and_wait(Fn fn) -> std::invoke_result_t<Fn> {
    using R = std::invoke_result_t<Fn>;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) return fn();
    std::promise<R> promise;
    auto future = promise.get_future();
    QMetaObject::invokeMethod(
        app,
        [&]() {
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                    promise.set_value();
                } else {
                    promise.set_value(fn());
                }
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    return future.get();
}

// Posts fn to the UI thread without waiting.
template <class Fn>
void post_to_ui(Fn fn) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
    }
}

}  // namespace qv
