// The variation builder's upload window: shown and driven on the UI thread
// while the builder runs on a worker, and kept responsive when the builder
// runs on the UI thread itself.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

#include "gui/classic/upload_progress.h"
#include "gui/classic/variation_progress.h"
#include "support/fixtures.h"
#include "support/pipeline_fixtures.h"

using namespace qv;

namespace {

// Fixture that owns the temporary folder for the pictures. Items, builder call and window lookup
// are shared, so the cases differ only in which thread builds and what happens meanwhile.
class VariationProgress : public test::ServerTest {
protected:
    QTemporaryDir dir;

    std::string picture(const QString& name) {
        return test::tagged_picture(dir.filePath(name), name.toUtf8()).toStdString();
    }

    // One item, SKU A, with two images: the label's "2 images" and the two expected picture URLs
    // come from here.
    Record two_pictures() {
        return Record::array({Record{{"sku", "A"}, {"images", {picture("a1.jpg"), picture("a2.jpg")}}}});
    }

    static Record build(const Record& items, logic::VariationProgressSink* sink) {
        return logic::build_multilisting_row_from_items(api::ServerConfig{}, "NL", "EUR", "Vase", "123", items, "Colour",
                                                        {}, {}, {}, sink);
    }

    // Looks through the live top-level widgets rather than asking the sink, so null also proves
    // that no upload window is left on screen.
    static gui::UploadProgressWindow* visible_window() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* win = qobject_cast<gui::UploadProgressWindow*>(w); win && win->isVisible()) return win;
        return nullptr;
    }
};

struct Seen {
    bool window = false;
    bool on_ui_thread = false;
    bool modal = false;
    QString title;
    QStringList labels;
};

}  // namespace

TEST_F(VariationProgress, WorkerThreadLeavesTheWindowToTheUiThread) {
    server().sign_in("seller_one");
    // A 250 ms delay spans about 25 ticks of the 10 ms poll below, so the window can't come and go
    // between two looks.
    server().fault("/media/eps_upload", "delay", 2, Record{{"delay_ms", 250}});
    const Record items = two_pictures();

    gui::VariationProgressWindow sink;
    // The only value both threads touch during the run, hence atomic. The row and the failure text
    // are plain and may be read only after the join.
    std::atomic<bool> done{false};
    Record row;
    std::string failure;
    std::thread worker([&] {
        // An exception leaving a std::thread ends the process, so it is turned into text here;
        // done is then set on either path, or the loop below would never quit.
        try {
            row = build(items, &sink);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        done = true;
    });

    Seen seen;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* w = visible_window()) {
            seen.window = true;
            seen.on_ui_thread = w->thread() == QApplication::instance()->thread();
            seen.modal = w->isModal();
            seen.title = w->windowTitle();
            if (!seen.labels.contains(w->current_label()->text())) seen.labels << w->current_label()->text();
        }
        if (done) loop.quit();
    });
    poll.start(10);
    loop.exec();
    worker.join();
    // Handles what is still queued for this thread once the loop has ended, so the final check
    // doesn't meet a window whose closing is pending.
    QApplication::processEvents();

    EXPECT_EQ(failure, "");
    EXPECT_EQ(row["variations"][0]["picture_urls"].size(), 2u);
    EXPECT_TRUE(seen.window);
    EXPECT_TRUE(seen.on_ui_thread);
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(seen.title, QString::fromUtf8("Uploading images to eBay\u2026"));
    EXPECT_TRUE(seen.labels.contains("Uploading A (2 images)")) << seen.labels.join("|").toStdString();
    EXPECT_EQ(visible_window(), nullptr);
}

TEST_F(VariationProgress, CancelButtonEndsTheWorkerRun) {
    server().sign_in("seller_one");
    server().fault("/media/eps_upload", "delay", 2, Record{{"delay_ms", 250}});
    const Record items = two_pictures();

    gui::VariationProgressWindow sink;
    std::atomic<bool> done{false};
    std::string failure;
    std::thread worker([&] {
        try {
            build(items, &sink);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        done = true;
    });
    QEventLoop loop;
    QTimer poll;
    bool clicked = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The poll keeps ticking while the worker winds down; the flag limits it to one click.
        if (auto* w = visible_window(); w && !clicked) {
            clicked = true;
            w->cancel_button()->click();
        }
        if (done) loop.quit();
    });
    poll.start(10);
    loop.exec();
    worker.join();
    QApplication::processEvents();

    EXPECT_TRUE(clicked);
    EXPECT_EQ(failure, "Upload cancelled");
    // The click falls into the first delayed upload, so the second picture must never be
    // requested.
    EXPECT_LE(server().journal_for("/media/eps_upload").size(), 1u);
    EXPECT_EQ(visible_window(), nullptr);
}

TEST_F(VariationProgress, OnTheUiThreadTheWindowsStayResponsive) {
    server().sign_in("seller_one");
    server().fault("/media/eps_upload", "delay", 2, Record{{"delay_ms", 200}});
    bool timer_ran = false;
    bool window_seen = false;
    // Due at 100 ms, inside the 200 ms delay. No loop is started here, so it can fire before the
    // checks only if the build itself processes events.
    QTimer::singleShot(100, [&] {
        timer_ran = true;
        window_seen = visible_window() != nullptr;
    });
    gui::VariationProgressWindow sink;
    const Record row = build(two_pictures(), &sink);
    EXPECT_TRUE(timer_ran);
    EXPECT_TRUE(window_seen);
    EXPECT_EQ(row["picture_urls"].size(), 2u);
}
