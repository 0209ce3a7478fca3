// The online listings of a large account, against the local stand-in's
// 20,000-listing account (seller_one: 100 pages of 200, with item specifics),
// all in one run so every ratio has its baseline beside it:
//
//   sync_vs_fetch    the whole first sync through the program (refresh click to
//                    the last cache save) over fetching the same 100 pages with
//                    plain libcurl           (goal < 1.5 idle, < 2 on a busy machine)
//   open_vs_parse    the cache-first opening to the first page shown, over
//                    parsing the cache file alone                   (goal < 2)
//   filter_ms        a search (Return in the search field) over 20,000 listings
//                    to the refreshed page                          (goal < 30)
//   thumb_vs_decode  a 60 x 60 thumbnail of a 4000 x 3000 JPEG over its full
//                    decode                                         (goal < 0.3)
//   rss_mb           the process after browsing all 200 pages with their
//                    thumbnails, and a moment of quiet              (goal < 300)
//   sync_cpu_ms_per_1000  the CPU time the sync costs the process per 1,000
//                    listings, beyond what the same pages cost the stand-in
//                    and a plain fetch (the stand-in runs in this process)
//   load_1m          the machine's load while the sync was measured (the
//                    machine's cores are shared: say it beside sync_vs_fetch)
//   proof_requests_with_total, proof_requests_without_total  the requests a
//                    refresh of the 100 pages sends beyond them to show that
//                    the list it stores is the server's list at its end, with
//                    the stand-in's total and with items and total_pages alone
//   ended_requests_with_total, ended_requests_without_total  the same for a
//                    refresh after 3 listings of the whole list ended: the
//                    listing details asked for them included
//   beyond_requests_with_total, beyond_requests_without_total  the same for a
//                    server that shows the next page's first listing beyond
//                    the size of every page but the last (read again to agree)
//
// With a settings file of 5 MB (the item-specifics editor's aspects cache of
// a seller with a few hundred categories):
//   max_stall_big_settings_ms   the longest pause of the UI event loop from
//                    the refresh click through a full sync with its
//                    thumbnails                                     (goal < 50)
//   open_big_settings_vs_small  opening the manager on the cached 20,000
//                    listings to the first page shown, over the same with a
//                    small settings file                            (goal < 1.2)
//
//   bench_listings [--quick]   --quick browses 20 pages instead of 200
#include <curl/curl.h>
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QEventLoop>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devserver.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/online_tab.h"
#include "manager/listings_cache.h"
#include "manager/thumbs.h"
#include "server/http_client.h"
#include "server/server_client.h"

namespace {

using Clock = QElapsedTimer;

size_t keep_body(char* ptr, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(ptr, size * n);
    return size * n;
}

// The 100 pages with one plain libcurl handle, as a program without any
// handling of its own would fetch them.
double plain_fetch_ms(const std::string& base) {
    CURL* c = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + qv::api::client_token()).c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep_body);
    Clock t;
    t.start();
    size_t bytes = 0;
    for (int page = 1; page <= 100; ++page) {
        std::string body;
        const std::string url =
            base + "/web/listings?status=All&site=&sort=newest&per_page=200&q=&page=" + std::to_string(page);
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(c);
        bytes += body.size();
    }
    const double ms = t.nsecsElapsed() / 1e6;
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    if (bytes == 0) std::fprintf(stderr, "bench_listings: the plain fetch got nothing\n");
    return ms;
}

// Lets the program run until done() (without spinning: the workers need the CPU).
void run_events_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool wait_for(const std::function<bool()>& done, int ms) {
    Clock t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        run_events_for(1);
    }
    return true;
}

void pause_ms(int ms) { run_events_for(ms); }

// The Return key in a field, as the seller presses it.
void press_return(QWidget* field) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
    QApplication::sendEvent(field, &release);
}

long rss_kb() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// CPU time of the whole process so far, user and system, in milliseconds.
double process_cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double load_1m() {
    QFile f("/proc/loadavg");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return f.readAll().split(' ').value(0).toDouble();
}

// The longest time the UI event loop went without running a 5 ms timer,
// beyond those 5 ms: how long the seller's window stood still.
class StallMeter {
public:
    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 gap = m_since.restart();
            m_longest = std::max(m_longest, gap - kTickMs);
        });
    }
    void start() {
        m_longest = 0;
        m_since.start();
        m_timer.start();
    }
    qint64 stop() {
        m_timer.stop();
        return m_longest;
    }

private:
    static constexpr int kTickMs = 5;
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// The settings file of a seller with a few hundred categories: the server
// record and the aspects cache `taxonomy_cache` in the marketplace's form,
// about 5 MB as the program writes it.
QByteArray big_settings(const QString& base_url) {
    qv::Record cache = qv::Record::object();
    for (int c = 0; c < 200; ++c) {
        qv::Record aspects = qv::Record::array();
        for (int a = 0; a < 18; ++a) {
            qv::Record values = qv::Record::array();
            for (int v = 0; v < 16; ++v)
                values.push_back({{"localizedValue", "Waarde " + std::to_string(a) + "-" + std::to_string(v)}});
            aspects.push_back({{"localizedAspectName", "Kenmerk " + std::to_string(a)},
                               {"aspectConstraint",
                                {{"aspectDataType", "STRING"},
                                 {"aspectMode", a % 3 ? "FREE_TEXT" : "SELECTION_ONLY"},
                                 {"aspectRequired", a < 3},
                                 {"itemToAspectCardinality", a % 4 ? "SINGLE" : "MULTI"}}},
                               {"aspectValues", values}});
        }
        cache["NL:" + std::to_string(100000 + c)] = aspects;
    }
    qv::Record cfg = {{"server", {{"base_url", base_url.toStdString()}, {"timeout_seconds", 60}, {"ebay_user", "seller_one"}}},
                      {"site", "NL"},
                      {"last_source_site", "All"},
                      {"taxonomy_cache", cache}};
    return QByteArray::fromStdString(cfg.dump(2));
}

int rows_with_icon(QTreeWidget* tree) {
    int n = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (!tree->topLevelItem(i)->icon(0).isNull()) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toLocal8Bit());
    for (const char* k : {"TAVR_SERVER_URL", "TAVR_SERVER", "TAVR_ENV", "TAVR_TIMEOUT"}) qunsetenv(k);
    QApplication app(argc, argv);

    qv::devserver::Options opts;
    opts.port = 0;
    opts.env = "test";
    qv::devserver::Server server(opts);
    server.start();
    qputenv("TAVR_CA_FILE", QByteArray::fromStdString(server.ca_file()));
    QDir().mkpath(home.path() + "/tavrenor");
    {
        QFile cfg(home.path() + "/tavrenor/config.json");
        cfg.open(QIODevice::WriteOnly);
        cfg.write(QString(R"({"server": {"base_url": "%1", "timeout_seconds": 60, "ebay_user": "seller_one"},
                             "site": "NL", "last_source_site": "All"})")
                      .arg(QString::fromStdString(server.base_url()))
                      .toUtf8());
    }
    qv::api::HttpClient control;
    control.send(qv::api::HttpRequest::post_json(server.base_url() + "/__stub/signin", qv::Record{{"user", "seller_one"}}, 10000));

    // ---- the sync -----------------------------------------------------------------------
    QWidget opener;
    QPointer<qv::gui::ManageListingsWindow> w = new qv::gui::ManageListingsWindow(&opener, "varistack", "", true);
    qv::gui::OnlineTab& tab = w->online();
    wait_for([&] { return w->st._initial_load_done; }, 10000);
    pause_ms(300);

    std::vector<double> plain, program, plain_cpu, program_cpu;
    const double load_before = load_1m();
    for (int round = 0; round < 3; ++round) {
        double cpu = process_cpu_ms();
        plain.push_back(plain_fetch_ms(server.base_url()));
        plain_cpu.push_back(process_cpu_ms() - cpu);
        cpu = process_cpu_ms();
        Clock t;
        t.start();
        tab._on_refresh_clicked();
        wait_for([&] { return !tab.sync_running(); }, 300000);
        qv::manager::CacheWriter::shared().wait_idle();
        program.push_back(t.nsecsElapsed() / 1e6);
        program_cpu.push_back(process_cpu_ms() - cpu);
    }
    const double load = (load_before + load_1m()) / 2;
    const double sync_ms = *std::min_element(program.begin(), program.end());
    const double fetch_ms = *std::min_element(plain.begin(), plain.end());
    const double sync_cpu_ms = *std::min_element(program_cpu.begin(), program_cpu.end()) -
                               *std::min_element(plain_cpu.begin(), plain_cpu.end());
    if (w->st._all_ebay_items->size() != 20000)
        std::fprintf(stderr, "bench_listings: the sync has %zu listings\n", w->st._all_ebay_items->size());

    // ---- what showing the list whole costs ----------------------------------------------------
    // The requests of one refresh beyond the account's 100 pages, in both
    // answer shapes: with the stand-in's total, and items and total_pages alone.
    auto extra_requests = [&](const qv::Record& switches) {
        control.send(qv::api::HttpRequest::post_json(server.base_url() + "/__stub/listings", switches, 10000));
        qv::api::HttpRequest clear = qv::api::HttpRequest::get(server.base_url() + "/__stub/journal");
        clear.method = "DELETE";
        control.send(clear);
        tab._on_refresh_clicked();
        wait_for([&] { return !tab.sync_running(); }, 300000);
        qv::manager::CacheWriter::shared().wait_idle();
        const qv::Record journal = control.send(qv::api::HttpRequest::get(server.base_url() + "/__stub/journal")).json();
        int asked = 0;
        if (journal.is_array())
            for (const qv::Record& e : journal)
                if (e.value("path", "") == "/web/listings" || e.value("path", "") == "/web/listing_details") ++asked;
        return asked - 100;
    };
    const int proof_with_total = extra_requests(qv::Record::object());
    const int proof_without_total = extra_requests(qv::Record{{"pages_only", true}});
    // Listings that ended since the last refresh: 3, then 3 more.
    auto ended = [](std::initializer_list<int> places) {
        qv::Record list = qv::Record::array();
        for (int p : places) list.push_back({{"listing", p}});
        return list;
    };
    const int ended_with_total = extra_requests({{"pages_only", nullptr}, {"ends", ended({300, 7000, 15000})}});
    const int ended_without_total =
        extra_requests({{"pages_only", true}, {"ends", ended({300, 7000, 15000, 600, 9000, 18000})}});
    const int beyond_with_total = extra_requests({{"pages_only", nullptr}, {"beyond", {{"listing", "next"}}}});
    const int beyond_without_total = extra_requests({{"pages_only", true}});
    qv::api::HttpRequest reset = qv::api::HttpRequest::get(server.base_url() + "/__stub/listings");
    reset.method = "DELETE";
    control.send(reset);
    // The whole account again in the cache, for what follows.
    tab._on_refresh_clicked();
    wait_for([&] { return !tab.sync_running(); }, 300000);
    qv::manager::CacheWriter::shared().wait_idle();

    // ---- the cache-first opening ------------------------------------------------------------
    const QString path = tab._listings_cache_path();
    std::vector<double> parse, open;
    for (int i = 0; i < 3; ++i) {
        Clock t;
        t.start();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        const qv::Record doc = qv::Record::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        parse.push_back(t.nsecsElapsed() / 1e6);
        if (!doc.is_object()) std::fprintf(stderr, "bench_listings: the cache file does not parse\n");

        tab._populate_ebay_tree({});
        QApplication::processEvents();
        t.restart();
        tab._load_cache_first_then_sync(true);
        wait_for([&] { return tab.tree_ebay->topLevelItemCount() == 100; }, 60000);
        open.push_back(t.nsecsElapsed() / 1e6);
    }
    const double parse_ms = *std::min_element(parse.begin(), parse.end());
    const double open_ms = *std::min_element(open.begin(), open.end());

    // ---- a search keystroke --------------------------------------------------------------------
    std::vector<double> filter;
    for (const char* q : {"vase", "blue", "#1", "porcelain lamp", "sku-nl", "", "art deco", "#19999", "zz", ""}) {
        tab.ent_query->setText(q);
        Clock t;
        t.start();
        press_return(tab.ent_query);
        filter.push_back(t.nsecsElapsed() / 1e6);
        QApplication::processEvents();
    }
    double filter_ms = 0;
    for (double f : filter) filter_ms += f;
    filter_ms /= static_cast<double>(filter.size());

    // ---- a thumbnail of a large photo -------------------------------------------------------------
    const QString photo = home.filePath("large.jpg");
    {
        QImage big(4000, 3000, QImage::Format_RGB32);
        QPainter p(&big);
        QLinearGradient g(0, 0, 4000, 3000);
        g.setColorAt(0, QColor(30, 90, 160));
        g.setColorAt(1, QColor(220, 180, 40));
        p.fillRect(big.rect(), g);
        for (int i = 0; i < 400; ++i) p.fillRect((i * 97) % 3900, (i * 61) % 2900, 100, 100, QColor::fromHsv(i % 360, 200, 200));
        p.end();
        big.save(photo, "JPG", 90);
    }
    std::vector<double> thumb, decode;
    for (int i = 0; i < 5; ++i) {
        Clock t;
        t.start();
        const QImage small = qv::manager::_make_pil_thumb(photo, QSize(60, 60));
        thumb.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        const QImage full(photo);
        decode.push_back(t.nsecsElapsed() / 1e6);
        if (small.isNull() || full.isNull()) std::fprintf(stderr, "bench_listings: the photo does not decode\n");
    }
    const double thumb_ms = *std::min_element(thumb.begin(), thumb.end());
    const double decode_ms = *std::min_element(decode.begin(), decode.end());

    // ---- browsing every page with its thumbnails ------------------------------------------------
    tab.ent_query->clear();
    press_return(tab.ent_query);
    const int pages = quick ? 20 : w->st._listings_total_pages;
    int short_pages = 0;
    for (int p = 1; p <= pages; ++p) {
        if (!wait_for([&] { return rows_with_icon(tab.tree_ebay) == tab.tree_ebay->topLevelItemCount(); }, 20000))
            ++short_pages;
        if (p < pages) tab._next_page();
    }
    // The program gives memory back once the tab has been quiet for a moment.
    pause_ms(2500);
    const double rss = rss_kb() / 1024.0;
    if (short_pages) std::fprintf(stderr, "bench_listings: %d pages did not get all their thumbnails\n", short_pages);

    // ---- a large settings file -------------------------------------------------------------------
    delete w.data();
    qv::manager::CacheWriter::shared().wait_idle();
    const QString config = home.path() + "/tavrenor/config.json";
    const QByteArray small_cfg = [&] {
        QFile f(config);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    const QByteArray big_cfg = big_settings(QString::fromStdString(server.base_url()));
    auto use_settings = [&](const QByteArray& text) {
        QFile f(config);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
    };
    // Opening the manager on the cached 20,000 listings, to the first page shown.
    auto time_opening = [&]() {
        Clock t;
        t.start();
        QPointer<qv::gui::ManageListingsWindow> win = new qv::gui::ManageListingsWindow(&opener, "varistack", "", true);
        wait_for([&] { return win->online().tree_ebay->topLevelItemCount() == 100; }, 60000);
        const double ms = t.nsecsElapsed() / 1e6;
        delete win.data();
        pause_ms(300);
        return ms;
    };
    // Each file as the program leaves it after a first opening (the first
    // opening completes a file that lacks keys of the program's own).
    auto as_left = [&](const QByteArray& text) {
        use_settings(text);
        time_opening();
        QFile f(config);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    const QByteArray small_left = as_left(small_cfg), big_left = as_left(big_cfg);
    std::vector<double> open_small, open_big;
    for (int i = 0; i < 4; ++i) {
        use_settings(small_left);
        open_small.push_back(time_opening());
        use_settings(big_left);
        open_big.push_back(time_opening());
    }
    const double open_small_ms = *std::min_element(open_small.begin(), open_small.end());
    const double open_big_ms = *std::min_element(open_big.begin(), open_big.end());

    // A full sync with its thumbnails, the seller's window watched all along.
    use_settings(big_left);
    w = new qv::gui::ManageListingsWindow(&opener, "varistack", "", true);
    wait_for([&] { return w->online().tree_ebay->topLevelItemCount() == 100; }, 60000);
    pause_ms(500);
    StallMeter meter;
    meter.start();
    w->online()._on_refresh_clicked();
    wait_for([&] { return !w->online().sync_running(); }, 300000);
    wait_for([&] { return rows_with_icon(w->online().tree_ebay) == w->online().tree_ebay->topLevelItemCount(); }, 30000);
    // The last cache save is waited for beside the window, never on its
    // thread: a wait there would be measured as the window standing still.
    auto saved = std::make_shared<std::atomic<bool>>(false);
    std::thread([saved] {
        qv::manager::CacheWriter::shared().wait_idle();
        *saved = true;
    }).detach();
    wait_for([&] { return saved->load(); }, 120000);
    pause_ms(300);
    const qint64 max_stall = meter.stop();

    std::printf("sync_ms: %.0f ms\n", sync_ms);
    std::printf("fetch_ms: %.0f ms\n", fetch_ms);
    std::printf("sync_vs_fetch: %.2f x\n", fetch_ms > 0 ? sync_ms / fetch_ms : 0.0);
    std::printf("sync_cpu_ms_per_1000: %.1f ms\n", sync_cpu_ms / 20.0);
    std::printf("proof_requests_with_total: %d requests\n", proof_with_total);
    std::printf("proof_requests_without_total: %d requests\n", proof_without_total);
    std::printf("ended_requests_with_total: %d requests\n", ended_with_total);
    std::printf("ended_requests_without_total: %d requests\n", ended_without_total);
    std::printf("beyond_requests_with_total: %d requests\n", beyond_with_total);
    std::printf("beyond_requests_without_total: %d requests\n", beyond_without_total);
    std::printf("load_1m: %.1f\n", load);
    std::printf("open_ms: %.0f ms\n", open_ms);
    std::printf("parse_ms: %.0f ms\n", parse_ms);
    std::printf("open_vs_parse: %.2f x\n", parse_ms > 0 ? open_ms / parse_ms : 0.0);
    std::printf("filter_ms: %.1f ms\n", filter_ms);
    std::printf("thumb_ms: %.1f ms\n", thumb_ms);
    std::printf("decode_ms: %.1f ms\n", decode_ms);
    std::printf("thumb_vs_decode: %.3f x\n", decode_ms > 0 ? thumb_ms / decode_ms : 0.0);
    std::printf("pages_browsed: %d pages\n", pages);
    std::printf("rss_mb: %.0f MB\n", rss);
    std::printf("big_settings_mb: %.1f MB\n", big_left.size() / 1e6);
    std::printf("open_small_settings_ms: %.0f ms\n", open_small_ms);
    std::printf("open_big_settings_ms: %.0f ms\n", open_big_ms);
    std::printf("open_big_settings_vs_small: %.2f x\n", open_small_ms > 0 ? open_big_ms / open_small_ms : 0.0);
    std::printf("max_stall_big_settings_ms: %lld ms\n", static_cast<long long>(max_stall));
    delete w.data();
    server.stop();
    return 0;
}
