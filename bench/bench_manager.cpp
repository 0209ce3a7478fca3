// Opening the listings manager: from the click on "New batch" to the
// manager's first painted frame (empty bucket, signed in against a local
// stand-in server), against the start window's first frame in the same run
// (from creating it to its first paint) as the baseline. Each run is a fresh
// process, so both windows are opened for the first time, as a seller meets
// them after starting the program.
//
//   bench_manager [runs]     (default 7) runs itself that many times
//   bench_manager --once     one run: prints the two times
//
// Prints manager_open_ms, start_window_ms and open_vs_start (goal: under 3).
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench_stand_in.h"
#include "server/http_client.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/start/start_window.h"

namespace {

// Waits for the first paint of a window that `is_target` accepts; the time
// since `clock` started, or nothing after 20 s.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(std::function<bool(QWidget*)> is_target) : m_is_target(std::move(is_target)) {}
    std::optional<double> wait(const QElapsedTimer& clock) {
        m_clock = &clock;
        m_ms.reset();
        qApp->installEventFilter(this);
        QElapsedTimer guard;
        guard.start();
        while (!m_ms && guard.elapsed() < 20000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        qApp->removeEventFilter(this);
        return m_ms;
    }

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (!m_ms && ev->type() == QEvent::Paint) {
            auto* w = qobject_cast<QWidget*>(obj);
            if (w && m_is_target(w->window())) m_ms = m_clock->nsecsElapsed() / 1e6;
        }
        return QObject::eventFilter(obj, ev);
    }

private:
    std::function<bool(QWidget*)> m_is_target;
    const QElapsedTimer* m_clock = nullptr;
    std::optional<double> m_ms;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

int run_once(int argc, char** argv) {
    QTemporaryDir home;
    qv::bench::use_settings_home(home.path());
    QApplication app(argc, argv);

    const std::unique_ptr<qv::devserver::Server> stand_in = qv::bench::start_stand_in();
    qv::devserver::Server& server = *stand_in;
    // Signed in as seller_one, so "New batch" opens the manager at once.
    qv::bench::write_settings(
        home.path(), QString(R"({"server": {"base_url": "%1", "timeout_seconds": 10, "ebay_user": "seller_one"},
                             "login_connected": true, "_active_username": "seller_one", "site": "NL"})")
                         .arg(QString::fromStdString(server.base_url()))
                         .toUtf8());
    qv::bench::sign_in(server.base_url(), "seller_one");

    QElapsedTimer clock;
    clock.start();
    QPointer<qv::gui::App> start = new qv::gui::App();
    start->show();
    const auto started = FirstPaint([&](QWidget* w) { return w == start.data(); }).wait(clock);
    QApplication::processEvents();

    clock.restart();
    start->btn_start->click();
    const auto opened =
        FirstPaint([](QWidget* w) { return qobject_cast<qv::gui::ManageListingsWindow*>(w) != nullptr; }).wait(clock);
    delete start.data();
    if (!started || !opened) {
        std::fprintf(stderr, "bench_manager: a window did not paint\n");
        return 1;
    }
    std::printf("start %.1f\nopen %.1f\n", *started, *opened);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--once") return run_once(argc, argv);
    QCoreApplication core(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::vector<double> start_ms, open_ms;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {"--once"});
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            continue;
        }
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            if (line.startsWith("start ")) start_ms.push_back(line.mid(6).toDouble());
            if (line.startsWith("open ")) open_ms.push_back(line.mid(5).toDouble());
        }
    }
    if (start_ms.empty() || open_ms.empty()) {
        std::fprintf(stderr, "bench_manager: no run reported its times\n");
        return 1;
    }
    const double open = median(open_ms), base = median(start_ms);
    std::printf("manager_open_ms: %.0f ms\n", open);
    std::printf("start_window_ms: %.0f ms\n", base);
    std::printf("open_vs_start: %.2f x\n", base > 0 ? open / base : 0.0);
    return 0;
}
