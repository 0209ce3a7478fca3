#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <QThreadPool>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/async.h"
#include "support/gui_helpers.h"

using namespace qv;

namespace {

// A gate that background work waits at until the test opens it (or a bound
// passes, so a fault cannot hang the run).
class Gate {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::seconds(20), [this] { return m_open; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

// Lets queued calls run until `done` holds or 10 s have passed.
template <class Pred>
bool spin_until(Pred done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < until) test::settle(5);
    return done();
}

}  // namespace

// Run under AddressSanitizer: a hand-off that reached a closed window would
// touch freed memory in `done`.
TEST(RunAsync, AResultForAClosedWindowDoesNothing) {
    enum class Closed { WhileTheWorkRuns, AfterTheResultWasPosted };
    for (Closed when : {Closed::WhileTheWorkRuns, Closed::AfterTheResultWasPosted}) {
        SCOPED_TRACE(when == Closed::WhileTheWorkRuns ? "closed while the work runs" : "closed with the result queued");
        auto* window = new QWidget();
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        Gate gate;
        std::atomic<bool> worked{false};
        bool delivered = false;
        run_async(
            window,
            [&] {
                gate.wait();
                worked = true;
                return 42;
            },
            [&delivered, window](int) {
                delivered = true;
                window->setWindowTitle("answer");  // freed memory if the guard failed
            });
        if (when == Closed::WhileTheWorkRuns) {
            window->close();
            test::settle();
            gate.open();
        } else {
            gate.open();
            // The worker has posted its result, which waits in the UI queue.
            ASSERT_TRUE(network_pool()->waitForDone(10000));
            window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        ASSERT_TRUE(network_pool()->waitForDone(10000));
        test::settle();
        test::settle();
        EXPECT_TRUE(worked.load());
        EXPECT_FALSE(delivered);
    }
}

TEST(RunAsync, TheResultReachesAnOpenWindowOnTheUiThread) {
    QWidget window;
    QThread* worker_thread = nullptr;
    QThread* done_thread = nullptr;
    int got = 0;
    run_async(
        &window,
        [&worker_thread] {
            worker_thread = QThread::currentThread();
            return 7;
        },
        [&](int v) {
            done_thread = QThread::currentThread();
            got = v;
        });
    ASSERT_TRUE(spin_until([&] { return got != 0; }));
    EXPECT_EQ(got, 7);
    EXPECT_EQ(done_thread, qApp->thread());
    EXPECT_NE(worker_thread, qApp->thread());
}

// On a two-core machine the shared pool has two threads; CPU work that fills
// them must not hold a server request back.
TEST(RunAsync, NetworkWorkDoesNotWaitForABusyCpuPool) {
    QWidget window;
    Gate cpu_gate;
    QThreadPool* cpu = QThreadPool::globalInstance();
    const int busy = cpu->maxThreadCount();
    for (int i = 0; i < busy; ++i) start_on(cpu, [&cpu_gate] { cpu_gate.wait(); });

    bool answered = false;
    run_async(&window, [] { return true; }, [&answered](bool) { answered = true; });
    const bool in_time = spin_until([&] { return answered; });
    cpu_gate.open();
    cpu->waitForDone(20000);
    EXPECT_TRUE(in_time);
}
