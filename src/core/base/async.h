#pragma once
// Background work hands its results back to the UI thread; it never touches
// widgets itself.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>
#include <future>
#include <type_traits>
#include <utility>

namespace qv {

// The pool for work that waits on the network (server requests, downloads):
// sized for waiting rather than for cores, so a slow server never holds back
// picture decoding on the global pool, and CPU work never delays a request.
QThreadPool* network_pool();

// Runs work() on `pool`; done(result) runs on the UI thread, only if `context`
// still exists. The guard is read only on the UI thread: the worker posts to
// the application object, which outlives every window.
template <class Work, class Done>
void run_async(QThreadPool* pool, QObject* context, Work work, Done done) {
    QPointer<QObject> guard(context);
    (void)QtConcurrent::run(pool, [guard, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [guard, done = std::move(done), result = std::move(result)]() mutable {
                if (guard) done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

// A server request in the background: run_async on the network pool.
template <class Work, class Done>
void run_async(QObject* context, Work work, Done done) {
    run_async(network_pool(), context, std::move(work), std::move(done));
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
