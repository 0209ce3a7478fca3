// Publishing at bucket scale.
//
// rows_per_s: the row worker over 2,000 draft items whose pictures the
// pipeline already hosted, over 20 categories whose aspects and condition
// options are known, built into listing rows without any request.
//
// publish_vs_upload: "Review batch" in Single items over 200 local photos
// against a stand-in server started here (staging, the pipeline's checks
// and upload window, the rows, the draft batch), over the time the bare
// picture upload of the same 200 files takes in the same run (one
// connection, one picture after another, as the pipeline's uploader sends
// them). The median of three rounds of each.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_stand_in.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/online_tab.h"
#include "gui/manager/publish_part.h"
#include "manager/draft_items.h"
#include "publish/listing_rows.h"
#include "server/http_client.h"
#include "server/server_client.h"

namespace {

using Clock = std::chrono::steady_clock;

std::size_t g_sink = 0;  // keeps the built rows from being optimised away

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

constexpr int kItems = 2000;
constexpr int kCategories = 20;

qv::Record category_aspects(int c) {
    qv::Record aspects = qv::Record::array();
    for (int a = 0; a < 30; ++a) {
        qv::Record values = qv::Record::array();
        const int options = a % 3 == 0 ? 50 : 0;
        for (int v = 0; v < options; ++v) values.push_back("Option " + std::to_string(v) + " & more");
        aspects.push_back({{"name", "Aspect " + std::to_string(a) + (a == 0 ? "" : " c" + std::to_string(c))},
                           {"required", a < 3},
                           {"values", values},
                           {"mode", a % 6 == 0 ? "selection_only" : ""},
                           {"selection_only", a % 6 == 0}});
    }
    aspects.push_back({{"name", "Brand"}, {"values", qv::Record::array()}});
    return aspects;
}

// The photos of every item: files, since each goes by the fingerprint of the
// file as it is.
QStringList make_photos(const QString& folder) {
    QStringList out;
    for (int p = 0; p < 12; ++p) {
        const QString path = QStringLiteral("%1/photo%2.jpg").arg(folder).arg(p);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(4096 + p, char('a' + p)));
        out << path;
    }
    return out;
}

qv::publish::PublishInput make_input(std::mt19937& rng, const QStringList& photos) {
    qv::publish::PublishInput in;
    in.cfg = {{"description_html", "<h1>{{title}}</h1><div>{{description}}</div>{{image1}}{{image2}}{{image}}"},
              {"listing_type", "fixedprice"},
              {"vat_percent", 21},
              {"condition_code", "3000"}};
    in.site = "NL";
    in.currency = "EUR";
    in.category = "1000";
    in.timezone = "Europe/Amsterdam";
    in.schedule = {"2030-05-01 10:00:00", 5};
    auto data = std::make_shared<qv::publish::CategoryData>();
    for (int c = 0; c < kCategories; ++c) {
        const QString id = QString::number(1000 + c);
        data->put_aspects("NL", id, category_aspects(c));
        data->put_conditions("NL", id, {{"1000", "New"}, {"1500", "New other"}, {"3000", "Used"}, {"7000", "For parts"}});
    }
    in.categories = data;
    for (int p = 0; p < photos.size(); ++p)
        in.hosted.remember(qv::publish::HostedPictures::fingerprint(photos[p]),
                           QStringLiteral("https://i.ebayimg.test/%1.jpg").arg(p));
    for (int i = 0; i < kItems; ++i) {
        const std::string key = "Item " + std::to_string(i) + " [VE3] 1295";
        qv::Record specifics = {{"Brand", "Acme & Sons"},
                                {"Aspect 0", "option " + std::to_string(rng() % 60) + " and more"},
                                {"C:Aspect 3 c" + std::to_string(i % kCategories), "Option 7 & more"},
                                {"Aspect 4 c" + std::to_string(i % kCategories), "free text " + std::to_string(i)},
                                {"Unknown", "dropped"}};
        qv::Record item = {{"key", key},
                           {"source", "local"},
                           {"clean_title", "Delft  Blue Vase & Lid number " + std::to_string(i)},
                           {"qty", int(rng() % 4)},
                           {"price", std::to_string(10 + rng() % 90) + ",95"},
                           {"category_id", std::to_string(1000 + i % kCategories)},
                           {"condition_label", i % 2 ? "Used" : "3000 - Used"},
                           {"specifics", specifics},
                           {"images", qv::Record::array()}};
        for (int p = 0; p < 12; ++p) item["images"].push_back(photos[p].toStdString());
        in.items.push_back({item, qv::Record{{"condition_code", "1000"}}, qv::Record{{"shipping_profile", "S1"}}});
    }
    return in;
}

// ---- publish_vs_upload -------------------------------------------------------------------

constexpr int kPublishItems = 200;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// A photo of 1200 x 900 with noise, so it weighs what a seller's photo weighs
// after the camera's compression, and its bytes are its own.
QString write_photo(const QString& path, std::mt19937& rng) {
    QImage img(1200, 900, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) line[x] = qRgb(rng() % 256, (x + y) % 256, rng() % 64);
    }
    img.save(path, "JPG", 85);
    return path;
}

double bare_upload_ms(const std::vector<QString>& files) {
    const qv::api::ServerConfig scfg = qv::api::ServerConfig::from_config();
    qv::api::HttpClient conn;
    QElapsedTimer clock;
    clock.start();
    for (const QString& f : files) {
        const qv::Record answer =
            qv::api::upload_image_via_server_fast(scfg, conn, {}, QFile::encodeName(f).toStdString(), qv::Record("NL"));
        if (!answer.is_object()) std::fprintf(stderr, "bench_publish: an upload gave no answer\n");
    }
    return clock.nsecsElapsed() / 1e6;
}

// One "Review batch" over the photos; its time, or a negative value when it
// did not end with the batch opened.
double publish_ms(const std::vector<QString>& files) {
    auto* w = new qv::gui::ManageListingsWindow(nullptr, "single", {}, true);
    QApplication::processEvents();
    qv::manager::DraftItems items;
    for (int i = 0; i < int(files.size()); ++i) {
        const std::string title = "Delft vase number " + std::to_string(i);
        items.push_back(qv::manager::make_draft_item({{"key", title},
                                                      {"source", "local"},
                                                      {"clean_title", title},
                                                      {"category_id", "100101"},
                                                      {"category_site", "NL"},
                                                      {"price", 12.5},
                                                      {"images", {files[size_t(i)].toStdString()}}}));
    }
    w->bucket()._replace_draft_items(qv::manager::DraftList(std::move(items)), QString());

    QElapsedTimer clock;
    clock.start();
    w->publish()._create_draft();
    while (w->publish().publishing() && clock.elapsed() < 300000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double ms = clock.nsecsElapsed() / 1e6;
    // The outcome is shown where the bucket tells its outcomes.
    const QLabel* status = w->bucket()._bulk_img_lbl;
    const bool opened = status && status->text() == qv::publish::BATCH_OPENED_BANNER;
    delete w;
    return opened ? ms : -1.0;
}

int run_publish_vs_upload(int argc, char** argv) {
    QTemporaryDir home, temp, photos;
    qv::bench::use_settings_home(home.path());
    // Staging folders land in a folder of this run.
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    QApplication app(argc, argv);

    const std::unique_ptr<qv::devserver::Server> stand_in = qv::bench::start_stand_in();
    qv::devserver::Server& server = *stand_in;
    qv::bench::write_settings(home.path(), QString(R"({"server": {"base_url": "%1", "timeout_seconds": 30}, "site": "NL"})")
                                               .arg(QString::fromStdString(server.base_url()))
                                               .toUtf8());
    qv::bench::sign_in(server.base_url(), "seller_one");
    {
        // Three rounds of 400 pictures would pass the account's monthly quota.
        qv::api::HttpClient http;
        http.send(qv::api::HttpRequest::post_json(server.base_url() + "/__stub/quota",
                                                  qv::Record{{"user", "seller_one"}, {"limit", -1}}, 10000));
    }
    qv::api::set_browser_opener([](const std::string&) { return true; });
    // Nothing should ask anything; a box that does is told and closed.
    int boxes = 0;
    QTimer box_watch;
    QObject::connect(&box_watch, &QTimer::timeout, [&boxes] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (!box || !box->isVisible()) continue;
            ++boxes;
            std::fprintf(stderr, "bench_publish: box \"%s\": %s\n", qPrintable(box->windowTitle()),
                         qPrintable(box->text()));
            QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
        }
    });
    box_watch.start(20);

    std::mt19937 rng(200);
    std::vector<QString> files;
    for (int i = 0; i < kPublishItems; ++i)
        files.push_back(write_photo(photos.filePath(QStringLiteral("photo_%1.jpg").arg(i)), rng));

    std::vector<double> bare, publish;
    for (int round = 0; round < 3; ++round) {
        bare.push_back(bare_upload_ms(files));
        const double ms = publish_ms(files);
        if (ms < 0 || boxes > 0) {
            std::fprintf(stderr, "bench_publish: the publish did not end with the batch opened\n");
            return 1;
        }
        publish.push_back(ms);
    }
    std::printf("bare_upload_200: %.0f ms\n", median(bare));
    std::printf("publish_200: %.0f ms\n", median(publish));
    std::printf("publish_vs_upload: %.2f ratio\n", median(publish) / median(bare));
    qv::api::set_browser_opener({});
    server.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::mt19937 rng(20);
    const QTemporaryDir photo_dir;
    const qv::publish::PublishInput in = make_input(rng, make_photos(photo_dir.path()));

    // One warm-up pass, then the best of three: the figure is the worker's
    // own speed, not the machine's first-touch costs.
    g_sink += qv::publish::build_bucket_rows(in, {}).rows.size();
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto t0 = Clock::now();
        const qv::publish::BuiltRows built = qv::publish::build_bucket_rows(in, {});
        best = std::min(best, seconds_since(t0));
        g_sink += built.rows.size();
    }
    std::printf("rows_per_s: %.0f rows/s\n", kItems / best);
    std::printf("rows_build_2000: %.1f ms\n", best * 1000.0);
    std::fflush(stdout);
    if (g_sink == 0) return 1;
    return run_publish_vs_upload(argc, argv);
}
