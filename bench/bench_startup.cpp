// Start-up time: from process start to the start window first shown, for the
// program offscreen against a local stand-in server, and the same for a bare
// Qt window as the floor to compare with.
//
//   bench_startup [runs]          runs the program (default 10 times each)
//   bench_startup --bare          the bare window itself (used by the above)
//
// The program prints "start_window_shown_ms: N" at its start window's first
// frame and quits when QV_BENCH_STARTUP is set. It is looked for beside this benchmark's build folder, or at
// QV_QUORVEX_BIN.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "devserver.h"
#include "base/process_clock.h"

namespace {

// Prints the figure at the window's first frame, as the program does.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QApplication& app) : m_app(app) {}

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (!m_done && ev->type() == QEvent::Paint) {
            m_done = true;
            std::printf("start_window_shown_ms: %lld\n", qv::utils::ms_since_process_start());
            std::fflush(stdout);
            QTimer::singleShot(0, &m_app, &QApplication::quit);
        }
        return QObject::eventFilter(obj, ev);
    }

private:
    QApplication& m_app;
    bool m_done = false;
};

int run_bare(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    FirstPaint probe(app);
    w.installEventFilter(&probe);
    w.setWindowTitle("bare");
    w.resize(520, 720);
    w.show();
    return app.exec();
}

std::optional<double> one_run(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                              const QString& cwd) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd);
    p.start(program, args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (line.startsWith("start_window_shown_ms:")) {
            bool ok = false;
            const double v = line.mid(22).trimmed().toDouble(&ok);
            if (ok) return v;
        }
    }
    return std::nullopt;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

QString find_program(const char* argv0) {
    const QByteArray given = qgetenv("QV_QUORVEX_BIN");
    if (!given.isEmpty()) return QString::fromLocal8Bit(given);
    const QDir here = QFileInfo(QString::fromLocal8Bit(argv0)).absoluteDir();
    for (const QString& rel : {QString("../quorvex"), QString("quorvex")}) {
        const QString path = QDir::cleanPath(here.filePath(rel));
        if (QFileInfo(path).isExecutable()) return path;
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--bare") return run_bare(argc, argv);

    QCoreApplication core(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QString program = find_program(argv[0]);
    if (program.isEmpty()) {
        std::fprintf(stderr, "bench_startup: build the program first (ninja quorvex) or set QV_QUORVEX_BIN\n");
        return 2;
    }

    qv::devserver::Options opts;
    opts.port = 0;
    opts.env = "test";
    qv::devserver::Server server(opts);
    server.start();

    QTemporaryDir home;
    QDir().mkpath(home.path() + "/tavrenor");
    {
        QFile cfg(home.path() + "/tavrenor/config.json");
        cfg.open(QIODevice::WriteOnly);
        cfg.write(QString("{\n  \"server\": {\"base_url\": \"%1\", \"timeout_seconds\": 10}\n}")
                      .arg(QString::fromStdString(server.base_url()))
                      .toUtf8());
    }
    QTemporaryDir cwd;  // no .env of the developer's working folder

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", home.path());
    env.insert("QV_BENCH_STARTUP", "1");
    env.insert("TAVR_SERVER_URL", QString::fromStdString(server.base_url()));
    for (const char* k : {"TAVR_SERVER", "TAVR_ENV", "TAVR_TIMEOUT"}) env.remove(k);

    // One run of each to warm the disk cache; not counted.
    one_run(program, {}, env, cwd.path());
    one_run(QCoreApplication::applicationFilePath(), {"--bare"}, env, cwd.path());

    std::vector<double> app_ms, bare_ms;
    for (int i = 0; i < runs; ++i) {
        if (auto v = one_run(program, {}, env, cwd.path())) app_ms.push_back(*v);
        if (auto v = one_run(QCoreApplication::applicationFilePath(), {"--bare"}, env, cwd.path())) bare_ms.push_back(*v);
    }
    server.stop();
    if (app_ms.empty() || bare_ms.empty()) {
        std::fprintf(stderr, "bench_startup: no start-up figure was reported\n");
        return 1;
    }
    const double app_med = median(app_ms);
    const double bare_med = median(bare_ms);
    std::printf("startup_ms: %.0f ms\n", app_med);
    std::printf("bare_window_ms: %.0f ms\n", bare_med);
    std::printf("startup_vs_bare: %.2f x\n", bare_med > 0 ? app_med / bare_med : 0.0);
    return 0;
}
