/*
 * Moves jobs between threads: start wraps one in a self-deleting runnable for a pool, and post
 * wraps one in an event that a lazily made dispatcher runs on the application's thread. Pools come
 * from process_pool, which lists them under a mutex so that the exit routine can wait for them.
 * Each hand-off marks its pointer released before Qt gets it and acquired before the job runs, so
 * the two marks must stay paired.
 */
#include "base/async.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QRunnable>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define QV_HANDED_OVER(p) __tsan_release(p)
#define QV_TAKEN_OVER(p) __tsan_acquire(p)
#else
#define QV_HANDED_OVER(p) ((void)(p))
#define QV_TAKEN_OVER(p) ((void)(p))
#endif

namespace qv {

QThreadPool* network_pool() {
    // Requests mostly wait; 16 threads keep many small look-ups moving while
    // a few slow ones hang on a poor connection.
    static QThreadPool* pool = process_pool(16, 30000);
    return pool;
}

QThreadPool* long_work_pool() {
    static QThreadPool* pool = process_pool(64, 30000);
    return pool;
}

namespace {

std::mutex g_pools_mu;
std::atomic<bool> g_ending{false};
std::vector<QThreadPool*>& process_pools() {
    static std::vector<QThreadPool*> pools;
    return pools;
}

void wait_at_exit() {
    // Set before the wait, so that jobs polling process_ending can stop early instead of using up
    // the five seconds.
    g_ending = true;
    wait_for_process_pools(5000);
}

}  // namespace

bool process_ending() { return g_ending.load(std::memory_order_relaxed); }

bool wait_for_process_pools(int ms) {
    std::vector<QThreadPool*> pools;
    {
        // The list is copied so that the wait runs unlocked; a job that makes a pool meanwhile
        // would otherwise block on this mutex.
        std::lock_guard<std::mutex> lock(g_pools_mu);
        pools = process_pools();
    }
    QDeadlineTimer deadline(ms);
    bool done = true;
    // All pools share one deadline: if the first takes 3000 of 5000 ms, the next gets 2000.
    // waitForDone stands left of && so that later pools are still asked after one timed out.
    for (QThreadPool* p : pools)
        done = p->waitForDone(static_cast<int>(std::max<qint64>(0, deadline.remainingTime()))) && done;
    return done;
}

QThreadPool* process_pool(int max_threads, int expiry_ms) {
    auto* p = new QThreadPool();
    p->setMaxThreadCount(max_threads);
    p->setExpiryTimeout(expiry_ms);
    std::lock_guard<std::mutex> lock(g_pools_mu);
    // Tested under the lock before the pool is added, so only the first pool registers the
    // routine.
    if (process_pools().empty()) qAddPostRoutine(wait_at_exit);
    process_pools().push_back(p);
    return p;
}

namespace detail {

namespace {

class PoolTask final : public QRunnable {
public:
    explicit PoolTask(std::unique_ptr<Job> job) : m_job(std::move(job)) { setAutoDelete(true); }
    void run() override {
        QV_TAKEN_OVER(this);
        // An exception leaving a pool thread's run would end the whole program.
        try {
            m_job->run();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[background] a task failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "[background] a task failed\n");
        }
    }

private:
    std::unique_ptr<Job> m_job;
};

QEvent::Type job_event_type() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class JobEvent final : public QEvent {
public:
    explicit JobEvent(std::unique_ptr<Job> job) : QEvent(job_event_type()), job(std::move(job)) {}
    // Qt deletes an event still queued when the program ends, under the
    // queue's own lock, which the annotations cannot see.
    ~JobEvent() override { QV_TAKEN_OVER(this); }
    std::unique_ptr<Job> job;
};

// Receives the jobs posted to the UI thread. It lives as long as the process.
class Dispatcher final : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != job_event_type()) return QObject::event(e);
        QV_TAKEN_OVER(e);
        static_cast<JobEvent*>(e)->job->run();
        return true;
    }
};

Dispatcher* dispatcher(QCoreApplication* app) {
    static std::mutex mutex;
    static Dispatcher* d = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (!d) {
        d = new Dispatcher();
        // Made on whatever thread asks first; it serves the UI thread.
        if (d->thread() != app->thread()) d->moveToThread(app->thread());
    }
    return d;
}

}  // namespace

void start(QThreadPool* pool, std::unique_ptr<Job> job, int priority) {
    auto* task = new PoolTask(std::move(job));
    // Must come before start: the pool may run and delete the task at once.
    QV_HANDED_OVER(task);
    pool->start(task, priority);
}

void post(std::unique_ptr<Job> job) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object the job is destroyed unrun.
    if (!app) return;
    Dispatcher* to = dispatcher(app);
    auto* e = new JobEvent(std::move(job));
    QV_HANDED_OVER(e);
    QCoreApplication::postEvent(to, e);
}

}  // namespace detail

}  // namespace qv
