// The folder tab on a large photo tree: 20,000 photos in 2,000 folders, two
// items of five photos per folder, the first photo of each item a full-size
// 4000 x 3000 JPEG (hard links of one file, so the tree costs no disk).
//
// Prints
//   first_rows_ms   listing every folder to the first painted rows (goal: under 300)
//   local_vs_find   listing and grouping the whole tree, over `find` on it in the same run (goal: under 2)
//   max_stall_ms    the longest pause of the event loop while every thumbnail loads (goal: under 50)
// and, for reading the others, find_ms, list_group_ms, rows, thumbs_s and
// idle_stall_ms (the same pause measured on the idle window: what the
// machine's other work costs the loop).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include "gui/manager/local_tab.h"
#include "gui/manager/manage_listings_window.h"
#include "manager/local_groups.h"

namespace {

constexpr int kFolders = 2000;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A photo-like picture: a gradient with grain, so the JPEG is as large as a camera's.
void write_photo(const QString& path, QSize size) {
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor("#3C6E8F"));
    g.setColorAt(1, QColor("#D9B38C"));
    p.fillRect(img.rect(), g);
    p.end();
    auto* rng = QRandomGenerator::global();
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int n = int(rng->bounded(24)) - 12;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                           std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    img.save(path, "JPG", 90);
}

void link_or_copy(const QString& from, const QString& to) {
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) QFile::copy(from, to);
}

QStringList folders_of(const QString& root) {
    QStringList out;
    for (int f = 0; f < kFolders; ++f) out << root + QStringLiteral("/Category %1").arg(f, 4, 10, QChar('0'));
    return out;
}

// The longest gap (ms) between two turns of a 1 ms timer while `busy` holds
// (at most `limit_ms`): how long the event loop was held up.
double worst_gap(QApplication& app, const std::function<bool()>& busy, qint64 limit_ms) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    tick.start();
    while (busy() && clock.elapsed() < limit_ms) app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return worst / 1e6;
}

QStringList list_all(const QStringList& folders) {
    QStringList paths;
    for (const QString& folder : folders) qv::manager::list_picture_folder(folder, paths);
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);

    // The tree.
    QTemporaryDir tree;
    const QString big = tree.path() + "/big.jpg";
    const QString small = tree.path() + "/small.jpg";
    write_photo(big, QSize(4000, 3000));
    write_photo(small, QSize(400, 300));
    const QString root = tree.path() + "/photos";
    const QStringList folders = folders_of(root);
    for (int f = 0; f < kFolders; ++f) {
        QDir().mkpath(folders[f]);
        for (const char* item : {"Blue vase", "Red bowl"}) {
            const QString stem = folders[f] + QStringLiteral("/%1 %2 [E]G395").arg(item).arg(f, 4, 10, QChar('0'));
            link_or_copy(big, stem + ".jpg");
            for (const char* letter : {"a", "b", "c", "d"}) link_or_copy(small, stem + letter + ".jpg");
        }
    }

    // `find` against listing and grouping, alternately, so both meet the same caches.
    std::vector<double> find_ms, ours_ms;
    qsizetype groups = 0;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        QProcess find;
        find.start("find", {root, "-type", "f"});
        find.waitForFinished(60000);
        const QByteArray out = find.readAllStandardOutput();
        find_ms.push_back(t.nsecsElapsed() / 1e6);
        if (out.count('\n') != kFolders * 10) std::fprintf(stderr, "find listed %lld files\n", (long long)out.count('\n'));

        t.restart();
        qv::manager::LocalGroupsModel model;
        model.append(list_all(folders), true);
        groups = model.rebuild().size();
        ours_ms.push_back(t.nsecsElapsed() / 1e6);
    }

    // The window: the rows of the whole tree, then their thumbnails.
    QWidget opener;
    auto* w = new qv::gui::ManageListingsWindow(&opener, "single", QString(), true);
    w->_show_now();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500) app.processEvents(QEventLoop::AllEvents, 20);
    w->nb->setCurrentIndex(1);
    while (settle.elapsed() < 2000) app.processEvents(QEventLoop::AllEvents, 20);
    QTreeWidget* table = w->local().tree_local;
    // The same measure with nothing to do, for a machine that is busy with other work.
    const double idle_stall = worst_gap(app, [] { return true; }, 3000);

    bool painted = false;
    struct PaintSpy : QObject {
        bool* flag;
        QTreeWidget* table;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && table->topLevelItemCount() > 0) *flag = true;
            return false;
        }
    } spy;
    spy.flag = &painted;
    spy.table = table;
    table->viewport()->installEventFilter(&spy);

    QElapsedTimer clock;
    clock.start();
    w->st._local.append(list_all(folders), true);
    w->local()._rebuild_local_groups();
    while (!painted && clock.elapsed() < 60000) app.processEvents(QEventLoop::AllEvents, 5);
    const double first_rows = clock.nsecsElapsed() / 1e6;
    table->viewport()->removeEventFilter(&spy);

    // The longest pause of the event loop while the thumbnails arrive.
    const int rows = table->topLevelItemCount();
    QElapsedTimer loading;
    loading.start();
    const double stall = worst_gap(app, [&] { return w->st._local_thumb_refs.size() < rows; }, 600000);
    const double thumbs_s = loading.nsecsElapsed() / 1e9;

    std::printf("find_ms: %.1f ms\n", median(find_ms));
    std::printf("list_group_ms: %.1f ms\n", median(ours_ms));
    std::printf("local_vs_find: %.2f\n", median(ours_ms) / median(find_ms));
    std::printf("rows: %d\n", rows);
    std::printf("first_rows_ms: %.1f ms\n", first_rows);
    std::printf("thumbs_s: %.1f s\n", thumbs_s);
    std::printf("max_stall_ms: %.1f ms\n", stall);
    std::printf("idle_stall_ms: %.1f ms\n", idle_stall);
    if (groups != rows || w->st._local_thumb_refs.size() < rows) std::fprintf(stderr, "incomplete: %lld groups\n", (long long)groups);
    delete w;
    return 0;
}
