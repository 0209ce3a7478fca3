// Folder scan and picture check on a seller-sized tree: 20,000 small JPEGs in
// 500 folders. The scan (walk + grouping) is compared with `find` on the same
// tree in the same run, so the figure does not depend on the machine's disk.
//
//   scan_vs_find: R x           (scan + grouping time / find time; goal < 2)
//   precheck_per_s: N pictures/s (header reads on one core; goal > 5,000)

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "classic/folder_handler.h"
#include "classic/precheck.h"
#include "classic/rows_builder.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

template <class Fn>
double best_of(int runs, Fn fn) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = clock_type::now();
        fn();
        best = std::min(best, seconds_since(t0));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    // The scan reads the settings for the head folder: keep them out of the seller's.
    qputenv("XDG_CONFIG_HOME", (tmp.path() + "/config").toUtf8());
    const QString root = tmp.path() + "/photos";

    QImage img(640, 480, QImage::Format_RGB32);
    img.fill(QColor(30, 110, 150));
    QByteArray jpeg;
    {
        QBuffer buf(&jpeg);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "JPG", 60);
    }

    const int kFolders = 500, kPerFolder = 40;
    QStringList all;
    all.reserve(kFolders * kPerFolder);
    for (int f = 0; f < kFolders; ++f) {
        const QString dir = QString("%1/Category %2/Sub %3").arg(root).arg(f / 20).arg(f % 20);
        QDir().mkpath(dir);
        for (int i = 0; i < kPerFolder; ++i) {
            // Three photos per item: the main one and two extras.
            const QString extra = i % 3 == 0 ? QString() : QString(QChar('a' + i % 3 - 1));
            const QString path = QString("%1/Item %2 [VE3] %3995%4.jpg").arg(dir).arg(i / 3).arg(f).arg(extra);
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(jpeg) != jpeg.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            all << path;
        }
    }

    // Warm both sides alike.
    auto run_find = [&] {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start("find", {root, "-type", "f"});
        p.waitForFinished(-1);
    };
    size_t pictures = 0;
    auto run_scan = [&] {
        const qv::logic::PhotoGroups groups = qv::logic::_collect_items(root, true);
        pictures = 0;
        for (const auto& g : groups) pictures += static_cast<size_t>(g.paths.size());
    };
    run_find();
    run_scan();
    if (pictures != static_cast<size_t>(all.size())) {
        std::fprintf(stderr, "scan found %zu of %lld pictures\n", pictures, static_cast<long long>(all.size()));
        return 1;
    }

    const double find_s = best_of(5, run_find);
    const double scan_s = best_of(5, run_scan);

    int checked = 0;
    const double check_s = best_of(3, [&] {
        checked = 0;
        for (const QString& p : all) {
            if (qv::logic::check_picture(p).verdict == qv::logic::PictureVerdict::Ok) ++checked;
        }
    });
    if (checked != all.size()) {
        std::fprintf(stderr, "only %d pictures measured\n", checked);
        return 1;
    }

    std::printf("scan_s: %.4f s\n", scan_s);
    std::printf("find_s: %.4f s\n", find_s);
    std::printf("scan_vs_find: %.2f x\n", scan_s / find_s);
    std::printf("precheck_per_s: %.0f pictures/s\n", all.size() / check_s);
    return 0;
}
