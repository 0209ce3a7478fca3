// The Bulk Review Assistant over 200 bucket items built from photo files,
// against a local stand-in server:
//   cards_open_ms  from opening the window to its 200 cards showing their
//                  thumbnails (goal: under 500)
//   max_stall_ms   the longest pause of the UI thread while the queue
//                  predicts and builds the 200 rows (goal: under 50)
//   note_facts_per_s  seller's notes read into facts per second against a
//                  category of seven aspects, one reader for the category
//                  (goal: over 5,000)
//   note_facts_seven_aspects_per_s  notes in every language read as the
//                  assistants read them (the category's reader looked up
//                  for each note) against the seven aspects of a shoe
//                  category with its whole option lists (goal: over 5,000)
//
//   bench_review [items]   (default 200)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <string>

#include "ai/note_facts.h"
#include "bench_stand_in.h"
#include "gui/ai/bulk_review.h"
#include "gui/manager/ai_part.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/manage_listings_window.h"
#include "manager/draft_items.h"

namespace {

// Notes read per second against seven aspects of a clothing category, with
// one reader made for the category (as a review build or a table does).
double note_facts_per_second() {
    auto aspect = [](const char* name, std::initializer_list<const char*> values) {
        qv::Record v = qv::Record::array();
        for (const char* x : values) v.push_back(x);
        return qv::Record{{"name", name}, {"values", v}};
    };
    const qv::Record aspects = qv::Record::array(
        {aspect("Brand", {}),
         aspect("Size", {"XS", "S", "M", "L", "XL", "XXL", "3XL"}),
         aspect("Colour", {"Black", "White", "Blue", "Red", "Green", "Grey", "Brown", "Beige", "Pink", "Multicolour"}),
         aspect("Material", {"Cotton", "Wool", "Polyester", "Leather", "Denim", "Linen", "Silk", "Nylon"}),
         aspect("Style", {"Parka", "Trench", "Bomber", "Puffer", "Peacoat", "Biker"}),
         aspect("Country/Region of Manufacture", {"Italy", "Portugal", "China", "Turkey", "United Kingdom", "United States"}),
         aspect("Department", {"Men", "Women", "Unisex Adults", "Boys", "Girls"})});
    const QStringList notes = {
        "Merk: Levi's, maat M, kleur blauw, prijs € 12,50, aantal 2, nooit gebruikt",
        "Brand: Barbour, size L, wax cotton, made in United Kingdom, asking price 1.250",
        "mooie winterjas, zo goed als nieuw, vraagprijs 45 euro",
        "Size: XL, colour black, leather biker, qty 1, used twice, not broken",
        "niet gebruikt, nog in doos; material: wool; department men",
    };
    const qv::ai::NoteFactReader reader(aspects);
    QElapsedTimer clock;
    clock.start();
    int read = 0;
    while (clock.elapsed() < 1000) {
        for (const QString& note : notes) (void)reader.facts(note, "text");
        read += static_cast<int>(notes.size());
    }
    return read / (clock.nsecsElapsed() / 1e9);
}

// Notes read per second as the assistants read them, each through the
// category's kept reader, against the seven aspects of a shoe category with
// real option lists: sizes that are numbers, many colours.
double note_facts_seven_aspects_per_second() {
    auto aspect = [](const char* name, const QStringList& values) {
        qv::Record v = qv::Record::array();
        for (const QString& x : values) v.push_back(x.toStdString());
        return qv::Record{{"name", name}, {"values", v}};
    };
    QStringList sizes;
    for (int half = 70; half <= 96; ++half) sizes << (half % 2 ? QString::number(half / 2) + ".5" : QString::number(half / 2));
    const qv::Record aspects = qv::Record::array(
        {aspect("Brand", {"Nike", "Adidas", "Puma", "New Balance", "Asics", "Reebok", "Vans", "Converse", "Dr. Martens", "Timberland"}),
         aspect("EU Shoe Size", sizes),
         aspect("Colour", {"Black", "White", "Blue", "Red", "Green", "Grey", "Brown", "Beige", "Pink", "Purple", "Yellow",
                           "Orange", "Gold", "Silver", "Multicolour", "Navy", "Khaki", "Ivory", "Tan", "Burgundy"}),
         aspect("Upper Material", {"Leather", "Suede", "Canvas", "Synthetic", "Mesh", "Textile", "Patent Leather", "Nubuck"}),
         aspect("Style", {"Trainer", "Sneaker", "Boot", "Sandal", "Loafer", "Brogue", "Slip On", "High Top"}),
         aspect("Department", {"Men", "Women", "Unisex Adults", "Boys", "Girls"}),
         aspect("Country/Region of Manufacture", {"Italy", "Portugal", "China", "Vietnam", "Indonesia", "United Kingdom", "United States"})});
    const QStringList notes = {
        "Maat: 42, 2x gedragen\nPrijs \u20AC 45. Verzenden via PostNL, \u20AC 6,95",
        "Nike sneakers maat 43, zo goed als nieuw, vraagprijs 60 euro",
        "Size: 42 worn twice\nBrand: see label\nPrice: 40\nNow 30",
        "Postage via Royal Mail, \u00A33.20. Leather, black, made in Italy",
        "Gr\u00F6\u00DFe 44, Marke: Adidas (Vintage), 25 \u20AC VB, Versand mit DHL, 4,99 \u20AC",
        "Pointure : 39, tr\u00E8s bon \u00E9tat, je le vends 12 euros 50, seulement 5\u20AC de port",
        "brand new in box, size 10, $10 each, 3 for $25",
        "Talla: 42, usado dos veces, env\u00EDo por correos, 5\u20AC",
    };
    QElapsedTimer clock;
    clock.start();
    int read = 0;
    while (clock.elapsed() < 1000) {
        for (const QString& note : notes) (void)qv::ai::_extract_direct_note_facts(note, aspects, "text");
        read += static_cast<int>(notes.size());
    }
    return read / (clock.nsecsElapsed() / 1e9);
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qv::bench::use_settings_home(home.path());
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const std::unique_ptr<qv::devserver::Server> stand_in = qv::bench::start_stand_in();
    qv::bench::write_settings(home.path(),
                              QString(R"({"server": {"base_url": "%1", "timeout_seconds": 10, "ebay_user": "seller_one"},
                             "login_connected": true, "_active_username": "seller_one", "site": "NL"})")
                                  .arg(QString::fromStdString(stand_in->base_url()))
                                  .toUtf8());
    qv::bench::sign_in(stand_in->base_url(), "seller_one");
    // No credit limit: every row is analysed.
    qv::bench::post_control(stand_in->base_url(), "/__stub/quota", qv::Record{{"user", "seller_one"}, {"ai_quota", -1}});

    // Photos as a seller's camera leaves them, one per item.
    QTemporaryDir photos;
    QImage photo(1600, 1200, QImage::Format_RGB32);
    for (int i = 0; i < n; ++i) {
        photo.fill(QColor::fromHsv((i * 37) % 360, 140, 200));
        QPainter(&photo).drawText(100, 100, QString::number(i));
        photo.save(photos.filePath(QStringLiteral("jas_%1.jpg").arg(i)), "JPG", 85);
    }

    auto* w = new qv::gui::ManageListingsWindow(nullptr, "varistack", {}, true);
    qv::manager::DraftItems items;
    for (int i = 0; i < n; ++i) {
        qv::Record item = {{"key", "Jas " + std::to_string(i)}, {"clean_title", "Winterjas heren blauw " + std::to_string(i)},
                           {"images", {photos.filePath(QStringLiteral("jas_%1.jpg").arg(i)).toStdString()}}};
        // Every other item already has its category; the rest is predicted first.
        if (i % 2 == 0) {
            item["category_id"] = "100101";
            item["category_display"] = "Jassen";
        }
        items.push_back(qv::manager::make_draft_item(item));
    }
    w->bucket()._replace_draft_items(qv::manager::DraftList(std::move(items)), QString());

    // The UI thread's own time as well: on a shared, loaded machine the wall
    // clock also counts the time other processes held the cores.
    auto cpu_ms = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    };
    const double cpu0 = cpu_ms();
    QElapsedTimer clock;
    clock.start();
    bool thumbs = false;
    QPointer<qv::gui::BulkReviewAssistant> popup =
        static_cast<qv::gui::BulkReviewAssistant*>(w->ai()._open_bulk_apply_popup(w->st._draft_items));
    const double built_ms = clock.nsecsElapsed() / 1e6;
    QObject::connect(popup.data(), &qv::gui::BulkReviewAssistant::thumbnails_done, [&] { thumbs = true; });
    while (!thumbs && clock.elapsed() < 60000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QApplication::processEvents();
    const double open_ms = clock.nsecsElapsed() / 1e6;
    const double open_cpu_ms = cpu_ms() - cpu0;

    // The UI thread's longest pause while the queue works through every row.
    QElapsedTimer tick;
    tick.start();
    qint64 longest = 0;
    QTimer beat;
    beat.setInterval(2);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longest = std::max(longest, tick.nsecsElapsed());
        tick.restart();
    });
    beat.start();
    clock.restart();
    auto busy = [&] {
        if (!popup) return false;
        for (const auto& r : popup->rows)
            if (qv::ai::bulk_row_pending(r) || (!r.prep_ready && r.status_text.isEmpty())) return true;
        return false;
    };
    while (busy() && clock.elapsed() < 600000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    beat.stop();
    int ready = 0;
    if (popup)
        for (const auto& r : popup->rows) ready += r.prep_ready ? 1 : 0;

    if (popup && qEnvironmentVariableIsSet("BENCH_REVIEW_STATUS")) {
        QMap<QString, int> statuses;
        for (const auto& r : popup->rows) ++statuses[r.status_text.left(60)];
        for (auto it = statuses.begin(); it != statuses.end(); ++it)
            std::fprintf(stderr, "%4d  %s\n", it.value(), qPrintable(it.key()));
    }
    std::printf("cards_open_ms: %.0f ms\n", open_ms);
    std::printf("cards_open_ui_cpu_ms: %.0f ms\n", open_cpu_ms);
    std::printf("cards_built_ms: %.0f ms\n", built_ms);
    std::printf("thumbnails_shown: %d\n", popup ? popup->thumbs_shown : 0);
    std::printf("max_stall_ms: %.1f ms\n", std::max<double>(0, longest / 1e6 - 2));
    std::printf("queue_ms: %lld ms\n", static_cast<long long>(clock.elapsed()));
    std::printf("rows_ready: %d of %d\n", ready, n);
    delete popup.data();
    delete w;
    std::printf("note_facts_per_s: %.0f notes/s\n", note_facts_per_second());
    std::printf("note_facts_seven_aspects_per_s: %.0f notes/s\n", note_facts_seven_aspects_per_second());
    return 0;
}
