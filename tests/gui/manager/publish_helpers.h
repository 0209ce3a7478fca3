#pragma once
// What the tests that publish from the listings manager share: a window that
// has finished its start-up, the batch settings window answered, and a
// fixture around the stand-in.

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include "classic/batch_driver.h"
#include "classic/rows_builder.h"
#include "gui/classic/start_tabs_window.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/publish_part.h"
#include "opened_window.h"
#include "server/server_client.h"
#include "support/fixtures.h"

namespace qv::test {

// A window whose online tab has had its first look at its cache: that look
// ends by clearing the banner line, where publishing writes its closing word.
struct Started : Opened {
    explicit Started(const QString& mode) : Opened(mode) {
        // The start-up's read of the cached listings (it begins shortly after
        // the window opens) ends first: its word in the shared banner would
        // otherwise land in the middle of a publish.
        EXPECT_TRUE(QTest::qWaitFor([this] { return w->st._initial_load_done; }, 20000));
        QThreadPool::globalInstance()->waitForDone();
        settle();
    }
};

// Presses "Go!" in the batch settings window once it is up (or closes it).
// The watch ends with its answer, or when the returned timer is deleted.
inline QPointer<QTimer> answer_batch_settings(bool go) {
    auto* timer = new QTimer();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, go] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* win = qobject_cast<gui::StartTabsWindow*>(top);
            if (!win || !win->isVisible()) continue;
            timer->stop();
            timer->deleteLater();
            if (go) QMetaObject::invokeMethod(win->go_button, "click", Qt::QueuedConnection);
            else QMetaObject::invokeMethod(win, "close", Qt::QueuedConnection);
            return;
        }
    });
    timer->start();
    return timer;
}

// A test that publishes from the manager to the stand-in: a signed-in
// seller, the system temporary folder of its own (staging lands there), a
// folder of photos and a browser that only notes the addresses it is given.
class PublishFromManager : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        logic::ASPECT_CACHE().clear();
        logic::LAST_WEB_EDITOR_OPEN() = {};
        ASSERT_TRUE(temp.isValid());
        // Only now: the shared server keeps its files in the temporary folder it started with.
        tmpdir.emplace("TMPDIR", temp.path().toStdString());
        server().sign_in("seller_one");
        api::set_browser_opener([this](const std::string& url) {
            browser.push_back(QString::fromStdString(url));
            return true;
        });
    }
    void TearDown() override {
        api::set_browser_opener({});
        tmpdir.reset();
    }
    // A 600 x 400 photo whose colour makes its bytes its own.
    std::string photo(const QString& name, int shade) const {
        const QString path = photos.filePath(name);
        QImage img(600, 400, QImage::Format_RGB32);
        img.fill(QColor(20 + shade * 30 % 230, 90, 200 - shade * 17 % 180));
        img.save(path);
        return path.toStdString();
    }
    // A local photo added to the bucket as the folder tab adds it. The
    // listings modes apply the profile in force to it: there, waits until
    // its condition is known.
    void add_photo(gui::ManageListingsWindow& w, const char* key, int shade) {
        w.bucket()._add_rows_to_draft({{{"key", key}, {"source", "local"}, {"price", 15},
                                        {"images", {photo(QString::fromUtf8(key) + ".jpg", shade)}}}});
        const manager::ItemView item = w.st._draft_items.find(key);
        ASSERT_TRUE(item);
        if (w.mode() == u"listings")
            EXPECT_TRUE(QTest::qWaitFor([&] { return !trimmed_text_at(*item, "condition_id").isEmpty(); }, 30000));
    }
    static bool publish_over(gui::ManageListingsWindow& w) { return !w.publish().publishing(); }
    // Runs "Review batch" / "Create draft" and waits for its outcome.
    static void publish_and_wait(gui::ManageListingsWindow& w) {
        w.publish()._create_draft();
        ASSERT_TRUE(QTest::qWaitFor([&] { return publish_over(w); }, 60000));
    }
    size_t batches() { return server().drafts().size(); }
    // The last stored batch with the draft store's findings.
    Record last_batch() { return server().control("GET", "/__stub/drafts/checks"); }

    QTemporaryDir temp;    // the system temporary folder of the test: staging lands here
    QTemporaryDir photos;  // the seller's photos
    std::optional<ScopedEnv> tmpdir;
    QStringList browser;  // addresses handed to the browser
};

}  // namespace qv::test
