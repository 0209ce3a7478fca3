#pragma once
// Background work hands its results back to the UI thread; it never touches
// widgets itself.

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace qv {

// The pool for work that waits on the network (server requests, downloads):
// sized for waiting rather than for cores, so a slow server never holds back
// picture decoding on the global pool, and CPU work never delays a request.
QThreadPool* network_pool();

// The pool for work that may wait for minutes (a sign-in waiting on the
// browser, a run of uploads, a request the UI thread waits for between its
// windows): a thread each, none queued behind another.
QThreadPool* long_work_pool();

// A pool of our own that lives as long as the process. Its work is waited for
// (a few seconds at most) when the application object goes away, before Qt
// unloads its picture plugins and the TLS library cleans up under a running
// request.
QThreadPool* process_pool(int max_threads, int expiry_ms);

// Whether the program ends: set when the application object goes away, so
// requests still on their way end instead of holding the end up.
bool process_ending();

// Waits at most `ms` until no process pool runs a job; true when none does.
// Also what the application object's end does (5 s).
bool wait_for_process_pools(int ms);

namespace detail {

// Work handed to another thread; move-only callables are welcome.
struct Job {
    virtual ~Job() = default;
    virtual void run() = 0;
};
template <class Fn>
struct FnJob final : Job {
    explicit FnJob(Fn f) : fn(std::move(f)) {}
    void run() override { fn(); }
    Fn fn;
};
template <class Fn>
std::unique_ptr<Job> make_job(Fn fn) {
    return std::make_unique<FnJob<Fn>>(std::move(fn));
}

// The two hand-offs every background result takes. Both say so to
// ThreadSanitizer, which cannot see the locks inside Qt's thread pool and
// event queue: what a job captured is then known to be written before it runs.
void start(QThreadPool* pool, std::unique_ptr<Job> job, int priority);  // on a pool thread
void post(std::unique_ptr<Job> job);                      // on the UI thread, later

}  // namespace detail

// Runs fn on a thread of `pool`; jobs of a higher `priority` start before
// those waiting. An exception leaving fn is printed and dropped.
template <class Fn>
void start_on(QThreadPool* pool, Fn fn, int priority = 0) {
    detail::start(pool, detail::make_job(std::move(fn)), priority);
}

// Posts fn to the UI thread without waiting.
template <class Fn>
void post_to_ui(Fn fn) {
    detail::post(detail::make_job(std::move(fn)));
}

// Runs work() on `pool`; done(result) runs on the UI thread, only if `context`
// still exists. The guard is read only on the UI thread: the worker posts to
// the application's own queue, which outlives every window.
template <class Work, class Done>
void run_async(QThreadPool* pool, QObject* context, Work work, Done done) {
    QPointer<QObject> guard(context);
    start_on(pool, [guard, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        post_to_ui([guard, done = std::move(done), result = std::move(result)]() mutable {
            if (guard) done(std::move(result));
        });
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
    post_to_ui([&]() {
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
    });
    return future.get();
}

}  // namespace qv
