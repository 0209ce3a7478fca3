// Outside input at the largest size each reader accepts, read in a process of
// its own so that its peak memory is its own: a bulk-listing CSV export
// (100 MB, 200,000 rows, 50,000 of them items), a draft file (50,000 items,
// 256 MB), a listings cache (256 MB), a settings file (64 MB) and an AI
// photo analysis answer with 400,000 category candidates (about 28 MB, under
// the 32 MB answer cap), parsed and normalised as the worker that receives
// it does.
// Prints, per kind, the file's size, the time the read takes and the peak
// memory of the process that read it. Then the picture cache's trim over
// 5,000 cached pictures (1.5 GB, sparse) down to its 1 GB budget, and the
// check that follows every new picture in a cache of 100,000 within it.
// Then 70 stores of 1 MB of category aspects and the settings file after
// them, and the longest pause of the listings manager's window while the
// largest CSV and the largest draft it accepts are put in place, in
// Collections and in Single items (goal: under 200 ms).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "../tests/support/big_ai_answer.h"
#include "../tests/support/bulk_export.h"
#include "ai/answers.h"
#include "base/json_file.h"
#include "gui/manager/imports_part.h"
#include "gui/manager/manage_listings_window.h"
#include "imports/draft_file.h"
#include "imports/inkfrog_csv.h"
#include "manager/listings_cache.h"
#include "manager/picture_cache.h"
#include "specifics/aspects_cache.h"
#include "settings/config.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr qint64 kMB = 1024 * 1024;

bool write_all(const QString& path, const std::string& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes.data(), static_cast<qint64>(bytes.size())) == qint64(bytes.size());
}

// 50,000 rows of the usual export (a few without a title), then rows without
// a title up to 200,000 rows and just under 100 MB.
std::string make_csv() {
    std::string b = qv::test::make_bulk_export(50000).bytes;
    int rows = 0;
    for (char c : b) rows += c == '\n';
    const int pad_rows = static_cast<int>(qv::imports::kMaxCsvRows) - (rows - 1);
    const qint64 room = qv::imports::kMaxCsvBytes - 4096 - static_cast<qint64>(b.size());
    const std::string cell(static_cast<std::size_t>(room / pad_rows - 48), 'x');
    for (int i = 0; i < pad_rows; ++i) b += "Add,,PAD-" + std::to_string(i) + ",,,,1,,,\"" + cell + "\"\r\n";
    return b;
}

// The export's items saved as a draft file, as many as a draft may hold
// (the second half repeats the first, under keys made unique at the read),
// their descriptions grown until the file is just under its limit.
std::string make_draft(const QString& path) {
    const QString csv = path + ".csv";
    write_all(csv, qv::test::make_bulk_export(30000).bytes);
    qv::imports::DraftFile draft = qv::imports::_parse_inkfrog_csv(csv, "listings", "DE").result;
    QFile::remove(csv);
    auto& items = draft.items.get_ref<qv::Record::array_t&>();
    for (std::size_t i = 0; items.size() < qv::imports::kMaxDraftItems; ++i) items.push_back(items[i]);
    const qint64 plain = static_cast<qint64>(qv::json_file_text(qv::imports::draft_file_json(draft)).size());
    const std::string more(static_cast<std::size_t>((qv::imports::kMaxDraftFileBytes - plain - kMB) / qint64(items.size())), 'x');
    for (qv::Record& item : items) item["description_override"] = item["description_override"].get<std::string>() + more;
    return qv::imports::write_draft_file(path, draft) ? std::string() : "x";
}

// Records like the stand-in's (about 420 bytes each) up to just under the limit.
std::string make_cache() {
    const std::string head = "{\"saved_at\": 1700000000.0, \"key\": \"seller__all__any__any\", \"items\": [";
    const std::string tail = "], \"page\": null, \"total_pages\": null, \"complete\": true}\n";
    std::string b = head;
    b.reserve(static_cast<std::size_t>(qv::manager::kMaxListingsCacheBytes));
    for (long n = 0;; ++n) {
        const std::string rec =
            "{\"item_id\":\"" + std::to_string(110000000000L + n) +
            "\",\"title\":\"Vintage Blue Ceramic Vase Handmade No. " + std::to_string(n % 997) +
            "\",\"status\":\"Active\",\"price\":\"" + std::to_string(5 + n % 300) +
            ".95\",\"currency\":\"EUR\",\"quantity\":" + std::to_string(1 + n % 5) +
            ",\"site\":\"NL\",\"category_id\":\"" + std::to_string(11450 + n % 40) +
            "\",\"category_name\":\"Kleding\",\"sku\":\"SKU-" + std::to_string(n) +
            "\",\"thumb_url\":\"https://i.example.test/thumbs/" + std::to_string(n) +
            "/s-l225.jpg\",\"view_url\":\"https://www.example.test/itm/" + std::to_string(110000000000L + n) +
            "\",\"start_time\":\"2024-05-01T10:00:00Z\",\"watchers\":3,\"item_specifics\":{\"Kleur\":\"Blauw\","
            "\"Materiaal\":\"Keramiek\"},\"pictures\":2}";
        if (static_cast<qint64>(b.size() + rec.size() + tail.size() + 2) >= qv::manager::kMaxListingsCacheBytes) break;
        if (n) b += ", ";
        b += rec;
    }
    return b + tail;
}

// Settings with category data cached in them, up to just under the limit.
std::string make_settings() {
    std::string b = "{\"site\": \"NL\", \"taxonomy_cache\": {";
    for (int cat = 0;; ++cat) {
        std::string entry = std::string(cat ? ", " : "") + "\"NL:" + std::to_string(11450 + cat) + "\": [";
        for (int a = 0; a < 40; ++a) {
            entry += std::string(a ? ", " : "") + "{\"localizedAspectName\": \"Aspect " + std::to_string(a) +
                     "\", \"aspectConstraint\": {\"aspectRequired\": false, \"aspectMode\": \"FREE_TEXT\"}, "
                     "\"aspectValues\": [";
            for (int v = 0; v < 60; ++v) entry += std::string(v ? ", " : "") + "{\"localizedValue\": \"Value " + std::to_string(v) + "\"}";
            entry += "]}";
        }
        entry += "]";
        if (static_cast<qint64>(b.size() + entry.size() + 4) >= qv::utils::kMaxSettingsBytes) break;
        b += entry;
    }
    return b + "}}";
}

long peak_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The child: reads one file and prints "<ms> <peak KB> <records>".
int read_one(const char* kind, const QString& path) {
    const auto t0 = Clock::now();
    long records = -1;
    if (!std::strcmp(kind, "csv")) {
        records = static_cast<long>(qv::imports::_parse_inkfrog_csv(path, "listings", "DE").result.items.size());
    } else if (!std::strcmp(kind, "draft")) {
        const qv::imports::DraftRead r = qv::imports::read_draft_file(path);
        records = r.ok ? static_cast<long>(r.file.items.size()) : -1;
    } else if (!std::strcmp(kind, "cache")) {
        const auto c = qv::manager::_load_listings_cache(path);
        records = c ? static_cast<long>(c->items->size()) : -1;
    } else if (!std::strcmp(kind, "ai_answer")) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray text = f.readAll();
            const qv::Record photo = qv::ai::normalize_image_analysis(
                qv::parse_outside_json(std::string_view(text.constData(), static_cast<size_t>(text.size())),
                                       qv::kMaxAnswerDepth));
            records = static_cast<long>(photo.value("category_candidates", qv::Record::array()).size());
        }
    } else if (!std::strcmp(kind, "settings")) {
        qputenv("XDG_CONFIG_HOME", QFileInfo(path).absolutePath().toLocal8Bit() + "/..");
        const qv::utils::Loaded l = qv::utils::load_config_checked();
        records = l.state == qv::utils::LoadState::Ok ? static_cast<long>(qv::object_at(l.cfg, "taxonomy_cache").size()) : -1;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::printf("%.0f %ld %ld\n", ms, peak_kb(), records);
    return records < 0 ? 1 : 0;
}

// 5,000 cached pictures of 300 KB each (sparse: the trim reads sizes and
// times, never contents), each used a minute before the next (all but the
// newest past the grace period of new pictures).
bool bench_picture_cache_trim(const QString& root) {
    QDir().mkpath(root);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 5000; ++i) {
        QFile f(root + QStringLiteral("/img_%1.jpg").arg(i, 32, 16, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly) || !f.resize(300 * 1024)) return false;
        f.setFileTime(now.addSecs(60 * (i - 5000)), QFileDevice::FileModificationTime);
    }
    auto t0 = Clock::now();
    const qv::manager::CacheTrim trim = qv::manager::trim_picture_cache(root, qv::manager::kPictureCacheBudget);
    const double trim_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    t0 = Clock::now();
    const qv::manager::CacheTrim check = qv::manager::trim_picture_cache(root, qv::manager::kPictureCacheBudget);
    const double check_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::printf("picture_cache_trim_5000_ms: %.1f ms\n", trim_ms);
    std::printf("picture_cache_trim_removed: %d files\n", trim.removed);
    std::printf("picture_cache_left_mb: %.0f MB\n", double(trim.bytes) / kMB);
    std::printf("picture_cache_check_%d_ms: %.1f ms\n", check.files, check_ms);
    return check.removed == 0 && trim.bytes <= qv::manager::kPictureCacheBudget;
}

// ---- the aspects cache ----------------------------------------------------------------------

// 70 categories whose aspects take 1 MB each, stored one after another as a
// seller's new categories come, then the size of the settings file (which
// held them all before, rewritten whole at each store).
bool bench_aspects_stores(const QString& home) {
    qputenv("XDG_CONFIG_HOME", home.toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home + "/cache").toLocal8Bit());
    if (!qv::settings::save(qv::Record{{"site", "NL"}, {"profiles", qv::Record::array()}})) return false;
    qv::Record values = qv::Record::array();
    for (std::size_t bytes = 0, v = 0; bytes < 1024 * 1024; ++v) {
        qv::Record value = {{"localizedValue", "Value " + std::to_string(v)}};
        bytes += value.dump().size() + 1;
        values.push_back(std::move(value));
    }
    const qv::Record aspects = qv::Record::array({{{"localizedAspectName", "Merk"}, {"aspectValues", values}}});
    qv::specifics::AspectsCache cache;
    double longest = 0;
    const auto t0 = Clock::now();
    for (int c = 0; c < 70; ++c) {
        const auto t = Clock::now();
        if (!cache.set("NL", QString::number(11450 + c), aspects)) return false;
        longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    }
    const double all_s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("aspects_70_stores_of_1mb_s: %.2f s\n", all_s);
    std::printf("aspects_store_longest_ms: %.0f ms\n", longest);
    const QFileInfo settings_file(qv::utils::config_path());
    std::printf("settings_after_aspects_bytes: %lld bytes\n", static_cast<long long>(settings_file.size()));
    return settings_file.exists() && settings_file.size() < 4096;
}

// ---- the window while an import is put in place ----------------------------------------

// The child: opens the listings manager in `mode` over a fresh settings
// folder, loads the file at `path` as the seller does (every question
// answered yes) and prints the longest time its event loop stood still, in
// ms, and the items the bucket holds afterwards.
int import_pause_child(int argc, char** argv, const char* mode, const QString& path) {
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toLocal8Bit());
    for (const char* k : {"TAVR_SERVER_URL", "TAVR_SERVER", "TAVR_ENV", "TAVR_TIMEOUT"}) qunsetenv(k);
    QApplication app(argc, argv);
    // The site the files were made for; no server answers (nothing is fetched that the figure needs).
    qv::settings::save(qv::Record{{"site", "DE"}, {"server", {{"base_url", "http://127.0.0.1:9"}}}});
    QWidget opener;
    auto* w = new qv::gui::ManageListingsWindow(&opener, mode, {}, true);
    w->resize(1360, 760);
    w->show();
    w->st._profile_apply_warned = true;
    const auto run_events = [](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    run_events(1500);

    // Every box is answered as soon as it is up: the seller's reading time is no pause.
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (!box || !box->isVisible()) continue;
            QAbstractButton* b = box->button(QMessageBox::Yes);
            if (!b) b = box->button(QMessageBox::Ok);
            if (b) QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
        }
    });
    answer.start();
    // A 5 ms timer: the longest gap between its turns, beyond its 5 ms.
    QElapsedTimer since;
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, since.restart() - 5); });
    since.start();
    tick.start();
    w->imports().load_draft_from(path);
    // What the load left queued (the table's first paint of the rows) counts too.
    run_events(1000);
    tick.stop();
    answer.stop();
    const std::size_t items = w->st._draft_items.size();
    std::printf("%lld %zu\n", static_cast<long long>(longest), items);
    std::fflush(stdout);
    // The window and its 256 MB bucket go with the process.
    _exit(items ? 0 : 1);
}

// Runs the child for one file; its pause in ms, or -1.
double import_pause(const char* argv0, const char* mode, const QString& path, std::size_t* items) {
    std::fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        execl("/proc/self/exe", argv0, "pause-child", mode, QFile::encodeName(path).constData(), nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    long long ms = -1;
    if (std::sscanf(out.c_str(), "%lld %zu", &ms, items) != 2 || status != 0) return -1;
    return static_cast<double>(ms);
}

// The largest CSV export and the largest draft file the manager accepts,
// each put in place in Collections and in Single items.
bool bench_import_pauses(const QTemporaryDir& dir, const char* argv0) {
    const QString csv = dir.filePath("largest.csv");
    const QString draft = dir.filePath("largest.json");
    if (!write_all(csv, make_csv()) || !make_draft(draft).empty()) return false;
    bool ok = true;
    struct Run {
        const char* figure;
        const char* mode;
        QString path;
    };
    const Run runs[] = {
        {"import_pause_csv_collections_ms", "listings", csv},
        {"import_pause_csv_single_ms", "single", csv},
        {"import_pause_draft_collections_ms", "listings", draft},
        {"import_pause_draft_single_ms", "single", draft},
    };
    for (const Run& r : runs) {
        std::size_t items = 0;
        const double ms = import_pause(argv0, r.mode, r.path, &items);
        if (ms < 0) {
            std::fprintf(stderr, "%s: the import did not finish\n", r.figure);
            ok = false;
            continue;
        }
        std::printf("%s: %.0f ms\n", r.figure, ms);
        std::printf("%s_items: %zu items\n", r.figure, items);
        std::fflush(stdout);
    }
    QFile::remove(csv);
    QFile::remove(draft);
    return ok;
}

// 100,000 cached thumbnails of 10,000 bytes (sparse), within the 1 GB
// budget, then 1,000 new pictures: the cost of what follows each of them
// (keep_picture_cache_within), against listing the folder as every new
// picture once did.
bool bench_picture_cache_new_pictures(const QString& root) {
    QDir().mkpath(root);
    constexpr int kCached = 100000;
    constexpr int kNew = 1000;
    for (int i = 0; i < kCached; ++i) {
        QFile f(root + QStringLiteral("/img_%1.jpg").arg(i, 32, 16, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly) || !f.resize(10000)) return false;
    }
    auto t0 = Clock::now();
    const qv::manager::CacheTrim first = qv::manager::keep_picture_cache_within(root, qv::manager::kPictureCacheBudget);
    const double first_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    double total_ms = 0, worst_ms = 0;
    int listed = 0;
    for (int i = 0; i < kNew; ++i) {
        QFile f(root + QStringLiteral("/img_new_%1.jpg").arg(i));
        if (!f.open(QIODevice::WriteOnly) || !f.resize(1000)) return false;
        f.close();
        t0 = Clock::now();
        qv::manager::note_cache_picture_added(root, 1000);
        const qv::manager::CacheTrim after =
            qv::manager::keep_picture_cache_within(root, qv::manager::kPictureCacheBudget);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        total_ms += ms;
        worst_ms = std::max(worst_ms, ms);
        listed += after.scanned;
    }
    t0 = Clock::now();
    const qv::manager::CacheTrim listing = qv::manager::trim_picture_cache(root, qv::manager::kPictureCacheBudget);
    const double listing_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::printf("picture_cache_first_count_%d_ms: %.1f ms\n", first.files, first_ms);
    std::printf("picture_cache_per_new_picture_%d_ms: %.4f ms\n", kCached, total_ms / kNew);
    std::printf("picture_cache_worst_new_picture_%d_ms: %.4f ms\n", kCached, worst_ms);
    std::printf("picture_cache_new_pictures_listed: %d of %d\n", listed, kNew);
    std::printf("picture_cache_listing_%d_ms: %.1f ms\n", listing.files, listing_ms);
    return listing.removed == 0 && listing.files == kCached + kNew;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && !std::strcmp(argv[1], "pause-child"))
        return import_pause_child(argc, argv, argv[2], QString::fromLocal8Bit(argv[3]));
    QCoreApplication app(argc, argv);
    if (argc == 4 && !std::strcmp(argv[1], "read")) return read_one(argv[2], QString::fromLocal8Bit(argv[3]));

    QTemporaryDir dir;
    // "trim": the picture cache's figures alone.
    if (argc == 2 && !std::strcmp(argv[1], "trim"))
        return bench_picture_cache_trim(dir.filePath("varistack_cache")) &&
                       bench_picture_cache_new_pictures(dir.filePath("varistack_cache_100k"))
                   ? 0
                   : 5;
    // "aspects": the aspects cache's stores alone.
    if (argc == 2 && !std::strcmp(argv[1], "aspects")) return bench_aspects_stores(dir.filePath("aspects_home")) ? 0 : 7;
    // "pause": the window's pauses while the largest imports are put in place, alone.
    if (argc == 2 && !std::strcmp(argv[1], "pause")) return bench_import_pauses(dir, argv[0]) ? 0 : 6;
    struct Kind {
        const char* name;
        QString path;
        std::string (*make)(const QString&);
    };
    const Kind kinds[] = {
        {"csv", dir.filePath("export.csv"), [](const QString& p) { return write_all(p, make_csv()) ? std::string() : "x"; }},
        {"draft", dir.filePath("draft.json"), [](const QString& p) { return make_draft(p); }},
        {"cache", dir.filePath("listings.json"), [](const QString& p) { return write_all(p, make_cache()) ? std::string() : "x"; }},
        {"ai_answer", dir.filePath("answer.json"),
         [](const QString& p) { return write_all(p, qv::test::big_candidate_answer(400000)) ? std::string() : "x"; }},
        {"settings", dir.filePath("tavrenor/config.json"),
         [](const QString& p) {
             QDir().mkpath(QFileInfo(p).absolutePath());
             return write_all(p, make_settings()) ? std::string() : "x";
         }},
    };
    for (const Kind& k : kinds) {
        if (!k.make(k.path).empty()) return 2;
        const qint64 size = QFileInfo(k.path).size();
        std::fflush(stdout);
        int fds[2];
        if (pipe(fds) != 0) return 3;
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            execl("/proc/self/exe", argv[0], "read", k.name, QFile::encodeName(k.path).constData(), nullptr);
            _exit(127);
        }
        close(fds[1]);
        char line[128] = {};
        const ssize_t n = read(fds[0], line, sizeof line - 1);
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        double ms = 0;
        long kb = 0, records = 0;
        if (n <= 0 || std::sscanf(line, "%lf %ld %ld", &ms, &kb, &records) != 3 || status != 0) {
            std::fprintf(stderr, "%s: %.1f MB not read\n", k.name, double(size) / kMB);
            return 4;
        }
        std::printf("%s_file_mb: %.1f MB\n", k.name, double(size) / kMB);
        std::printf("%s_records: %ld records\n", k.name, records);
        std::printf("%s_read_ms: %.0f ms\n", k.name, ms);
        std::printf("%s_peak_mb: %.0f MB\n", k.name, kb / 1024.0);
        std::fflush(stdout);
        QFile::remove(k.path);
    }
    if (!bench_picture_cache_trim(dir.filePath("varistack_cache"))) return 5;
    if (!bench_picture_cache_new_pictures(dir.filePath("varistack_cache_100k"))) return 5;
    if (!bench_aspects_stores(dir.filePath("aspects_home"))) return 7;
    return bench_import_pauses(dir, argv[0]) ? 0 : 6;
}
