// The bucket where its features meet, in a real manager window against the
// stand-in server: pictures of an online listing that arrive late while the
// seller edits them (or loads a draft over them), "X" on a downloaded
// picture, the full-size pictures fetched just before publishing, undo and
// redo across the preview card, removal and "Clear all", a profile pasted
// over a row's own specifics, and a photo that may stand in one listing only.

#include <gtest/gtest.h>

#include <algorithm>

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTreeWidget>
#include <QUrl>

#include "base/async.h"
#include "base/url_cache.h"
#include "gui/classic/start_tabs_window.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/imports_part.h"
#include "gui/manager/local_tab.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/online_tab.h"
#include "gui/manager/preview_card.h"
#include "gui/manager/preview_pane.h"
#include "gui/manager/profiles_part.h"
#include "gui/manager/publish_part.h"
#include "imports/draft_file.h"
#include "manager/draft_items.h"
#include "manager/picture_cache.h"
#include "manager/preview_model.h"
#include "support/bucket_write.h"
#include "opened_window.h"
#include "publish/listing_rows.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::gui;
using qv::test::BoxAnswerer;
using qv::test::settle;

namespace {

// The seller's photos: real JPEG files in a folder of the test.
struct Photos {
    // The folder and the files in it go when this object does. Items hold only the paths, so a
    // photo is readable just as long as its Photos object lives.
    QTemporaryDir dir;
    // Writes a plain 320 by 240 picture of one colour and returns its full path. Photos left at
    // the default colour have the same pixels, so a test that wants them to differ passes colours;
    // a name used twice overwrites the first file.
    QString add(const QString& name, QColor colour = Qt::darkCyan) const {
        QImage img(320, 240, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = dir.path() + "/" + name;
        img.save(path, "JPG");
        return path;
    }
};

// An online row as the online tab hands it to the bucket.
Record online_row(const char* item_id, const char* title) {
    // The listing's number is also the row's key, so tests find the item in the bucket by the same
    // string. Both picture lists start empty: the addresses and the files have to arrive later
    // from the server.
    return Record{{"source", "ebay"}, {"item_id", item_id}, {"key", item_id}, {"clean_title", title},
                  {"images_url", Record::array()}, {"images", Record::array()}, {"a1", title}, {"a2", ""}};
}

// Gives an empty list for a value that is not an array, so a comparison with an expected list
// fails in a readable way.
QStringList texts(const Record& list) {
    QStringList out;
    if (list.is_array())
        for (const Record& v : list) out << to_text(v);
    return out;
}

// "+" answered with these files in its chooser.
void add_through_chooser(ManageListingsWindow& w, const manager::ItemView& item, const QStringList& files) {
    // The answer is arranged before the call that opens the chooser, because a modal dialog keeps
    // its caller waiting until somebody closes it.
    test::answer_modal(
        [files](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) return;
            // The folder comes from the first file alone, so the list must not be empty and all
            // its files must lie in one folder.
            dialog->setDirectory(QFileInfo(files.first()).absolutePath());
            QStringList names;
            // Quotes around each name let the field take several files and names with spaces. "Own
            // shot.jpg" without them would read as two names.
            for (const QString& f : files) names << '"' + QFileInfo(f).fileName() + '"';
            // The field is found by its object name inside Qt's own chooser; if there is none, the
            // dialog is accepted with whatever it holds.
            if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) edit->setText(names.join(' '));
            // accept() is protected in QFileDialog, so it is reached by name through the
            // meta-object. The direct connection runs it at once, after the names are in.
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        },
        "QFileDialog");
    w.preview()._add_images_to_item(item);
}

// Presses "Go!" in the batch settings window once it is up.
void answer_seams_batch_settings() {
    // The settings window opens only during the publishing call that follows, so the timer polls
    // for it every 20 ms. Call this function before _create_draft().
    auto* timer = new QTimer();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* win = qobject_cast<StartTabsWindow*>(top);
            if (!win || !win->isVisible()) continue;
            // Stopped before the press, so that a later tick cannot press "Go!" a second time
            // while the window is still closing.
            timer->stop();
            timer->deleteLater();
            // Queued, so the click runs from the event loop after this handler has returned, not
            // in the middle of the walk over the top-level windows.
            QMetaObject::invokeMethod(win->go_button, "click", Qt::QueuedConnection);
            return;
        }
    });
    timer->start();
}

// Fixture of all the tests below. The tests open their windows as locals, so a window is gone
// before the fixture's photo folder is deleted.
class BucketSeams : public test::ServerTest {
protected:
    void listings(const Record& switches) { server().control("POST", "/__stub/listings", switches); }
    static manager::ItemView item(ManageListingsWindow& w, const QString& key) {
        // Null when no item has the key, which is why callers check it first. The view keeps its
        // item alive: tests go on reading it after a draft has replaced the item in the bucket or
        // the window has closed.
        return w.st._draft_items.find(key);
    }
    // Signs in with a profile "Vases" that gives rows a category; before the
    // window opens.
    void sign_in_with_vases() {
        server().sign_in("seller_one");
        listings({{"pictures", 3}});
        test::write_settings_over(settings, Record::parse(R"({
            "site": "NL",
            "profiles": [{"id": "vases", "name": "Vases", "site": "NL",
                          "category_ids": {"NL": {"id": "100101", "name": "Jassen", "path": "Kleding > Jassen"}},
                          "condition_code": "1000"}]})"));
    }
    // The online listing "Vase" added to the bucket under profile Vases,
    // once its three pictures are downloaded; nothing when they never are.
    static manager::ItemView add_vase(ManageListingsWindow& w) {
        // Work already in the thread pool ends and its events are handled first, so the row is
        // added to a window that has come to rest.
        QThreadPool::globalInstance()->waitForDone();
        settle();
        // Chosen before the row is added, because a row gets the profile in force at that moment.
        w.st._selected_profile_id = "vases";
        w.bucket()._add_rows_to_draft({online_row("110000000005", "Vase")});
        const manager::ItemView vase = item(w, "110000000005");
        // The count of three matches what sign_in_with_vases() sets, so that function has to run
        // first. A missing item or 30 seconds without all the files gives null, which the caller
        // turns into a failure; ASSERT macros cannot be used in a function that returns a value.
        if (!vase || !QTest::qWaitFor([&] { return (*vase)["images"].size() == 3; }, 30000)) return nullptr;
        return vase;
    }
    // Waits until the online item holds its picture addresses.
    static bool wait_for_list(const manager::ItemView& it, size_t n) {
        // The addresses are known before the files are downloaded. Waiting for them alone lets a
        // test step in between, while "images" is still empty.
        return QTest::qWaitFor([&] { return (*it)["images_url"].size() == n; }, 20000);
    }
    // A draft file of one online item holding `picture`; its path ("" when not written).
    QString write_draft(const ManageListingsWindow& w, const char* key, const char* title, const QString& picture) {
        // The file carries the window's own site, and the saved item has no picture addresses,
        // only the one file. After loading, that file is the item's single picture.
        imports::DraftFile file;
        file.site = w.st._site_code;
        Record saved = online_row(key, title);
        saved["images"] = Record::array({to_std(picture)});
        file.items.push_back(saved);
        const QString path = photos.dir.path() + "/draft.json";
        return imports::write_draft_file(path, file) ? path : QString();
    }
    Photos photos;
};

}  // namespace

// ---- pictures that arrive late ------------------------------------------------------------------------

TEST_F(BucketSeams, ALateDownloadKeepsThePhotosTheSellerAddedAndRemovedMeanwhile) {
    server().sign_in("seller_one");
    // The delay opens the gap this test needs: the three addresses are in the item while none of
    // the files is, and the seller's edits fall in between.
    listings({{"pictures", 3}, {"picture_delay_ms", 1500}});
    test::Shown win("listings");
    const QString own = photos.add("Own shot.jpg");
    win->bucket()._add_rows_to_draft({online_row("110000000005", "Vase")});
    const manager::ItemView vase = item(*win.w, "110000000005");
    ASSERT_TRUE(vase);
    ASSERT_TRUE(wait_for_list(vase, 3));
    const QStringList urls = texts((*vase)["images_url"]);
    ASSERT_TRUE((*vase)["images"].empty()) << "the downloads are still running";

    // "+" a photo of the seller's own, then "X" on the listing's second picture.
    win->bucket().select_row("110000000005");
    add_through_chooser(*win.w, vase, {own});
    ASSERT_EQ(texts((*vase)["images"]), QStringList{own});
    // The strip now holds the added photo at 0 and the three addresses at 1, 2 and 3, so index 2
    // is urls[1], the listing's second picture.
    win->preview()._select_preview_index(2);
    ASSERT_EQ(win->preview().shown_entries()[2].url, urls[1]);
    win->preview()._remove_current_image_from_item(vase);
    EXPECT_EQ(win->preview().shown_entries().size(), 3u) << "the removed picture leaves the strip";

    // The item holds exactly one file, the added photo, until the download's result lands, so any
    // other count ends the wait. The pause after it gives a further late change time to show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (*vase)["images"].size() != 1; }, 30000));
    settle(200);
    EXPECT_EQ(texts((*vase)["images"]), (QStringList{own, _url_cache_path(urls[0]), _url_cache_path(urls[2])}))
        << "each address swapped for its file; the added photo stays, the removed one stays out";
    // The address of the removed picture has to go as well as its file: with urls[1] still listed,
    // the item would go on naming a picture the seller took out.
    EXPECT_EQ(texts((*vase)["images_url"]), (QStringList{urls[0], urls[2]}));
    EXPECT_EQ(win->bucket().cell_text("110000000005", "images"), "3");
}

TEST_F(BucketSeams, ALateDownloadGoesToItsOwnItemNotToADraftItemOfTheSameKey) {
    server().sign_in("seller_one");
    listings({{"pictures", 2}, {"picture_delay_ms", 1500}});
    test::Shown win("listings");
    const QString chosen = photos.add("Chosen.jpg");
    win->bucket()._add_rows_to_draft({online_row("110000000005", "Vase")});
    const manager::ItemView started = item(*win.w, "110000000005");
    ASSERT_TRUE(wait_for_list(started, 2));

    // A draft holding the same listing with the seller's chosen picture, loaded while the download runs.
    const QString path = write_draft(*win.w, "110000000005", "Vase", chosen);
    ASSERT_FALSE(path.isEmpty());
    // Set up before the draft is loaded, because loading shows at least one message box that has
    // to be answered.
    BoxAnswerer boxes;
    win->imports().load_draft_from(path);
    ASSERT_FALSE(boxes.seen.empty());
    const manager::ItemView loaded = item(*win.w, "110000000005");
    ASSERT_TRUE(loaded);
    // Same key, different item: the bucket now finds the draft's one, while the running download
    // still belongs to the first. A result delivered by key would go to the wrong one.
    ASSERT_NE(loaded, started);

    // Ends when either item changes, so a result that lands in the wrong item also ends the wait
    // at once and is then caught by the checks below, not by a timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(*started)["images"].empty() || (*loaded)["images"].size() != 1; },
                                30000));
    settle(200);
    EXPECT_EQ(texts((*loaded)["images"]), QStringList{chosen}) << "the draft's pictures stay as the seller chose them";
    // The first item is no longer in the bucket but is still held here, so the test can see that
    // both pictures reached it.
    EXPECT_EQ((*started)["images"].size(), 2u) << "the result went to the item it was started for";
}

// Quitting while the pictures download: the window's end stops the downloads
// after the one on the wire, and that one is among the work the end of the
// application waits for (a download left running would outlive what it uses).
TEST_F(BucketSeams, ClosingTheWindowWhileItsPicturesDownloadLeavesNothingRunning) {
    server().sign_in("seller_one");
    const int delay_ms = 2000;
    listings({{"pictures", 3}, {"picture_delay_ms", delay_ms}});
    // Held by pointer so that the test can destroy the window midway and go on looking at the
    // server, the cache and the item.
    auto win = std::make_unique<test::Shown>("listings");
    win->w->bucket()._add_rows_to_draft({online_row("110000000005", "Vase")});
    const manager::ItemView vase = item(*win->w, "110000000005");
    ASSERT_TRUE(vase);
    ASSERT_TRUE(wait_for_list(vase, 3));
    // Copied while the window is open; both counters below work from this list and do not need the
    // window any more.
    const QStringList urls = texts((*vase)["images_url"]);
    // Requests for the listing's pictures themselves (thumbnails have addresses of their own).
    const auto picture_requests = [&] {
        // Counts by the path part of the address, as the server's journal records paths. An entry
        // without a path reads as empty and matches none of the pictures.
        QStringList paths;
        for (const QString& u : urls) paths << QUrl(u).path();
        size_t n = 0;
        for (const auto& e : server().journal())
            if (paths.contains(QString::fromStdString(e.value("path", "")))) ++n;
        return n;
    };
    // Closing before the first request went out would test nothing: there must be a download on
    // the wire for the end of the window to deal with.
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture_requests() >= 1; }, 20000));
    // The cache file name follows from the address, so the files on disk show which downloads have
    // finished.
    const auto stored = [&] {
        QStringList out;
        for (const QString& u : urls)
            if (QFileInfo::exists(_url_cache_path(u))) out << u;
        return out;
    };
    ASSERT_TRUE(stored().isEmpty()) << "the first picture is still on the wire";

    win.reset();
    // After this wait the two counts are taken as final. The download that was on the wire may
    // have finished by then, so its file may or may not be among them; the test only asks that
    // nothing changes afterwards.
    EXPECT_TRUE(wait_for_process_pools(30000)) << "work of the window still runs";
    const size_t asked = picture_requests();
    const QStringList kept = stored();
    // Three seconds against a delay of two: a download that was still running would have its
    // answer by now and show up as a new file or a new request.
    settle(delay_ms + 1000);
    EXPECT_EQ(picture_requests(), asked) << "a download started after the wait";
    EXPECT_EQ(stored(), kept) << "a download ran on after the wait";
    // The view outlives the window, so the item can still be read here.
    EXPECT_TRUE((*vase)["images"].empty()) << "nothing landed in the item of a closed window";
}

TEST_F(BucketSeams, XOnADownloadedPictureRemovesItFromTheStripTheCountAndTheRows) {
    server().sign_in("seller_one");
    listings({{"pictures", 3}});
    test::Shown win("listings");
    win->bucket()._add_rows_to_draft({online_row("110000000005", "Vase")});
    const manager::ItemView vase = item(*win.w, "110000000005");
    ASSERT_TRUE(vase);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (*vase)["images"].size() == 3; }, 30000));
    win->bucket().select_row("110000000005");
    settle();
    ASSERT_EQ(win->preview().shown_entries().size(), 3u);

    win->preview()._select_preview_index(1);
    win->preview()._remove_current_image_from_item(vase);
    settle();
    EXPECT_EQ(win->preview().shown_entries().size(), 2u);
    // The strip's widgets are counted apart from its entries, since a widget left behind would
    // still show the removed picture.
    EXPECT_EQ(win->st._preview_thumb_widgets.size(), 2);
    EXPECT_EQ(win->bucket().cell_text("110000000005", "images"), "2");
    // Takes the place of the real upload: it turns a file into a made-up address, so the pictures
    // a listing would go out with can be counted without sending anything.
    const auto upload = [](const QString& path) { return "https://hosted.test/" + QFileInfo(path).fileName(); };
    EXPECT_EQ(publish::row_pictures(*vase, {}, upload, nullptr).size(), 2);

    // Every picture removed: none is shown, counted or published.
    for (int i = 0; i < 2; ++i) {
        // Index 0 both times, because the next picture moves up when the first is removed. Of the
        // three pictures one went above, and these two removals leave none.
        win->preview()._select_preview_index(0);
        win->preview()._remove_current_image_from_item(vase);
    }
    settle();
    EXPECT_TRUE(win->preview().shown_entries().empty());
    EXPECT_EQ(win->preview().lbl_big->text(), "No images yet");
    EXPECT_EQ(win->bucket().cell_text("110000000005", "images"), "0");
    EXPECT_TRUE(publish::row_pictures(*vase, {}, upload, nullptr).isEmpty());
}

TEST_F(BucketSeams, TheCacheTrimKeepsThePicturesBucketItemsHoldUntilTheyLeave) {
    server().sign_in("seller_one");
    listings({{"pictures", 2}});
    test::Shown win("listings");
    const QString root = _cache_root();
    // Older than the browsed pictures made below, which are dated one day later.
    const QDateTime long_ago = QDateTime::currentDateTimeUtc().addDays(-2);
    const auto age = [&](const QString& path) {
        // Qt sets a file's time only on an open file; read-only is enough here and leaves the
        // content as it is.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ASSERT_TRUE(f.setFileTime(long_ago, QFileDevice::FileModificationTime));
    };
    // A draft whose item holds a picture downloaded in an earlier session.
    const QString earlier = root + "/img_earlier.jpg";
    // Copied straight into the cache folder, so that it is there without any download in this
    // session.
    ASSERT_TRUE(QFile::copy(photos.add("Earlier.jpg"), earlier));
    age(earlier);
    const QString path = write_draft(*win.w, "110000000007", "Jug", earlier);
    ASSERT_FALSE(path.isEmpty());
    BoxAnswerer boxes;
    win->imports().load_draft_from(path);
    ASSERT_TRUE(item(*win.w, "110000000007"));

    // An online listing whose pictures are downloaded into the cache.
    win->bucket()._add_rows_to_draft({online_row("110000000005", "Vase")});
    const manager::ItemView vase = item(*win.w, "110000000005");
    ASSERT_TRUE(vase);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (*vase)["images"].size() == 2; }, 30000));
    const QStringList held = texts((*vase)["images"]);
    for (const QString& p : held) age(p);
    // Pictures of listings browsed since, all newer (yesterday: older than
    // the grace period of new pictures).
    QStringList browsed;
    // These are a day newer than the held pictures. A trim that went by age alone would delete the
    // held ones first, so their survival shows that being in a bucket item is what protects them.
    for (int i = 0; i < 5; ++i) {
        browsed << root + QStringLiteral("/img_browsed_%1.jpg").arg(i);
        ASSERT_TRUE(QFile::copy(photos.add(QStringLiteral("Browsed %1.jpg").arg(i)), browsed.last()));
        QFile f(browsed.last());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ASSERT_TRUE(f.setFileTime(long_ago.addDays(1), QFileDevice::FileModificationTime));
    }

    // A budget of one byte: every picture nobody holds goes.
    struct TinyBudget {
        // The budget outlives the test unless it is put back. The destructor does that even when
        // an ASSERT leaves the test early, so later tests get the normal budget.
        TinyBudget() { manager::set_picture_cache_budget(1); }
        ~TinyBudget() { manager::set_picture_cache_budget(manager::kPictureCacheBudget); }
    } tiny;
    manager::schedule_picture_cache_trim(root);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(browsed.last()); }, 20000));
    for (const QString& p : browsed) EXPECT_FALSE(QFileInfo::exists(p)) << qPrintable(p);
    for (const QString& p : held + QStringList{earlier}) EXPECT_TRUE(QFileInfo::exists(p)) << qPrintable(p);

    // Once the items leave the bucket their pictures are the cache's again.
    boxes.answer = QMessageBox::Yes;
    win->bucket()._clear_draft_all();
    settle();
    ASSERT_TRUE(win->st._draft_items.empty());
    // The same trim as before, under the same budget of one byte. The only thing that has changed
    // is that no bucket item holds these files now.
    manager::schedule_picture_cache_trim(root);
    // They are all as old, so the trim takes them in any order.
    const auto gone = [](const QStringList& paths) {
        return std::none_of(paths.begin(), paths.end(), [](const QString& p) { return QFileInfo::exists(p); });
    };
    // Waits for all the files together; waiting for a single one could end while others are still
    // to be deleted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone(held + QStringList{earlier}); }, 20000));
    for (const QString& p : held + QStringList{earlier}) EXPECT_FALSE(QFileInfo::exists(p)) << qPrintable(p);
}

TEST_F(BucketSeams, PublishingFetchesOnlyThePicturesTheItemStillHoldsInItsOrder) {
    sign_in_with_vases();
    test::Opened c("listings");
    ManageListingsWindow& w = *c.w;
    const manager::ItemView vase = add_vase(w);
    ASSERT_TRUE(vase);
    const QStringList files = texts((*vase)["images"]);

    // "X" on the second, the third dragged to the front.
    w.bucket().select_row("110000000005");
    w.preview()._select_preview_index(1);
    w.preview()._remove_current_image_from_item(vase);
    // Without the second picture the item holds files[0], files[2]. Moving position 1 to position
    // 0 gives files[2], files[0], the order expected below; the 1 at the end is the number of rows
    // changed.
    ASSERT_EQ(w.cells()
                  .door()
                  .take(manager::PressedRows::of({{"110000000005", vase}}), manager::RowChanges::move_photo(1, 0))
                  .changed,
              1);
    w.bucket()._refresh_draft_tree();
    const QStringList kept{files[2], files[0]};
    ASSERT_EQ(texts((*vase)["images"]), kept);

    BoxAnswerer boxes;
    // Arranged before _create_draft(), which brings up the settings window that has to be
    // answered.
    answer_seams_batch_settings();
    w.publish()._create_draft();
    // Publishing goes on after _create_draft() has returned, so the server's side is looked at
    // only once the flag is down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.publish().publishing(); }, 60000));

    EXPECT_EQ(texts((*vase)["images"]), kept) << "the bucket item keeps the seller's pictures and order";
    ASSERT_EQ(server().drafts().size(), 1u);
    const Record batch = server().control("GET", "/__stub/drafts/checks");
    ASSERT_EQ(batch["rows"].size(), 1u);
    // Two, although the listing has three pictures online: the removed one must not come back
    // through the fetch of full-size pictures.
    EXPECT_EQ(batch["rows"][0]["picture_urls"].size(), 2u) << batch["rows"][0]["picture_urls"].dump();
}

// A listing's downloaded picture that the cache lost meanwhile (another copy
// of the program trimmed it) is no picture "left out": publishing fetches it
// again by its address, and the bucket item has it back in its place.
TEST_F(BucketSeams, PublishingFetchesAgainAPictureTheCacheLost) {
    sign_in_with_vases();
    test::Opened c("listings");
    ManageListingsWindow& w = *c.w;
    const manager::ItemView vase = add_vase(w);
    ASSERT_TRUE(vase);
    const QStringList files = texts((*vase)["images"]);
    // Only the file goes. The item still lists its path and its address, and that address is what
    // makes fetching it again possible.
    ASSERT_TRUE(QFile::remove(files[1]));
    // Counted before publishing, as the picture was already requested once or more for the bucket.
    // The check at the end compares with this number and allows exactly one further request.
    const size_t asked_before = server().journal_for(QUrl(texts((*vase)["images_url"])[1]).path().toStdString()).size();

    BoxAnswerer boxes;
    answer_seams_batch_settings();
    w.publish()._create_draft();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.publish().publishing(); }, 60000));

    for (const BoxAnswerer::Seen& box : boxes.seen) EXPECT_NE(box.title, "Pictures left out") << box.text.toStdString();
    // The cache path depends on the address alone, so the picture fetched again has the same path
    // and the list compares equal, order included.
    EXPECT_EQ(texts((*vase)["images"]), files) << "the picture is back in its place";
    EXPECT_TRUE(QFileInfo(files[1]).isFile());
    EXPECT_EQ(server().journal_for(QUrl(texts((*vase)["images_url"])[1]).path().toStdString()).size(), asked_before + 1);
    ASSERT_EQ(server().drafts().size(), 1u);
    const Record batch = server().control("GET", "/__stub/drafts/checks");
    ASSERT_EQ(batch["rows"].size(), 1u);
    EXPECT_EQ(batch["rows"][0]["picture_urls"].size(), 3u) << "the server gets all three pictures";
}

// ---- undo and redo ----------------------------------------------------------------------------------------

namespace {

// A row as the local tab would give it, without addresses and with only the photos passed in. By
// default it has none, which is enough for tests that never publish.
Record seams_local_row(const QString& key, const QString& title, const QStringList& images = {}) {
    Record list = Record::array();
    for (const QString& p : images) list.push_back(to_std(p));
    return Record{{"source", "local"}, {"key", to_std(key)},   {"clean_title", to_std(title)}, {"qty", 1},
                  {"images", list},    {"images_url", Record::array()}, {"a1", to_std(title)}, {"a2", ""}};
}

// Has to be called before the rename, which opens the dialog. It fills the dialog's first text
// field and presses the button labelled "Save".
void answer_rename(const QString& text) {
    test::answer_modal([text](QWidget* dialog) {
        dialog->findChild<QLineEdit*>()->setText(text);
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == "Save") b->click();
    });
}

// A key that is not in the bucket gives "<gone>", so a lost row shows up as a failed comparison
// and not as a null access.
QString title_of(ManageListingsWindow& w, const QString& key) {
    const manager::ItemView it = w.st._draft_items.find(key);
    return it ? text_at(*it, "clean_title") : QStringLiteral("<gone>");
}

}  // namespace

TEST_F(BucketSeams, ACardRenameIsAnUndoStepLikeATableEdit) {
    test::Shown win("listings");
    win->bucket()._add_rows_to_draft({seams_local_row("g1", "Lamp")});
    // Read back from the item, not taken as "Lamp", because adding a row may build a title of its
    // own.
    const QString added = title_of(*win.w, "g1");
    win->cells().edits().commit("g1", "title", "Brass lamp", {});
    win->bucket()._refresh_draft_tree();
    win->bucket().select_row("g1");
    answer_rename("Old brass lamp");
    win->card()._rename_preview_item();
    ASSERT_EQ(title_of(*win.w, "g1"), "Old brass lamp");

    // The titles run from the added one to "Brass lamp" to "Old brass lamp". Two undos walk back
    // through the table edit's title to the added one, and two redos walk forward again, so both
    // kinds of edit share one history.
    const std::pair<bool, QString> steps[] = {
        {false, "Brass lamp"}, {false, added}, {true, "Brass lamp"}, {true, "Old brass lamp"}};
    for (const auto& [redo, title] : steps) {
        if (redo) win->cells()._redo_cell_edit();
        else win->cells()._undo_cell_edit();
        EXPECT_EQ(title_of(*win.w, "g1"), title) << (redo ? "redo" : "undo");
    }
}

TEST_F(BucketSeams, RemovedRowsComeBackWhereTheyWereWithTheirOwnHistory) {
    test::Shown win("listings");
    win->bucket()._add_rows_to_draft({seams_local_row("g1", "Amber bowl"), seams_local_row("g2", "Brass lamp"),
                                      seams_local_row("g3", "Cobalt jug")});
    const QString added = title_of(*win.w, "g2");
    win->cells().edits().commit("g2", "title", "Brass lamp, large", {});
    win->bucket()._refresh_draft_tree();
    win->bucket().select_row("g2");
    // The key goes to the table itself, so this covers the shortcut; the "Remove" command is
    // called further down.
    QTest::keyClick(win->bucket().tree_draft, Qt::Key_Delete);
    ASSERT_EQ(win->st._draft_items.size(), 2u);

    win->cells()._undo_cell_edit();
    ASSERT_EQ(win->st._draft_items.size(), 3u) << "Ctrl+Z brings the row back";
    // Index 1 is the middle of g1, g2, g3. A row put back at the end would be at index 2.
    EXPECT_EQ(manager::draft_key(*win->st._draft_items[1]), "g2") << "where it was";
    EXPECT_EQ(title_of(*win.w, "g2"), "Brass lamp, large");
    // The edit was made before the row was removed, so it can be undone only if the row came back
    // with its history and not as a new row.
    win->cells()._undo_cell_edit();
    EXPECT_EQ(title_of(*win.w, "g2"), added) << "and its own edit is the next step back";

    // "Remove" is the same step.
    win->bucket().select_keys({"g1", "g3"});
    // Two rows that are not neighbours leave in one step: a single undo brings both back, g1
    // before g2 and g3 after it, and a single redo takes both away again.
    win->bucket()._remove_selected_from_draft();
    ASSERT_EQ(win->st._draft_items.size(), 1u);
    win->cells()._undo_cell_edit();
    EXPECT_EQ(manager::snapshot_keys(win->st._draft_items), (QStringList{"g1", "g2", "g3"}));
    win->cells()._redo_cell_edit();
    EXPECT_EQ(manager::snapshot_keys(win->st._draft_items), QStringList{"g2"});
}

TEST_F(BucketSeams, ClearAllOnAFilteredViewKeepsTheHistoryOfTheRowsThatStay) {
    test::Shown win("single");
    Record shoes = seams_local_row("s1", "Sneaker");
    shoes["category_id"] = "100";
    shoes["category_display"] = "100 - Shoes";
    Record coats = seams_local_row("c1", "Parka");
    coats["category_id"] = "200";
    coats["category_display"] = "200 - Coats";
    test::fill_bucket(*win.w, {shoes, coats});
    // Made before the clearing, on the row the filter will hide. Clearing must not drop this step
    // along with the rows it removes.
    win->cells().edits().commit("c1", "title", "Parka, green", {});
    // The filter is set to the text in "category_display", so only the Sneaker is shown and only
    // it is subject to "Clear all".
    win->st.var_single_category_filter.set("100 - Shoes");
    win->bucket()._refresh_draft_tree();
    ASSERT_EQ(win->bucket().shown_keys(), QStringList{"s1"});

    BoxAnswerer boxes;
    win->bucket()._clear_draft_all();
    ASSERT_EQ(boxes.seen.size(), 1u);
    ASSERT_EQ(manager::snapshot_keys(win->st._draft_items), QStringList{"c1"});

    // The history is now the Parka's edit, then the clearing. The first undo returns s1 to its
    // place before c1, and the second reaches the edit.
    win->cells()._undo_cell_edit();
    EXPECT_EQ(manager::snapshot_keys(win->st._draft_items), (QStringList{"s1", "c1"})) << "the cleared row comes back";
    win->cells()._undo_cell_edit();
    EXPECT_EQ(title_of(*win.w, "c1"), "Parka") << "the edit of the row that stayed is still there to undo";
}

TEST_F(BucketSeams, UndoOfAPastedProfileGivesBackTheRowsOwnSpecifics) {
    test::write_settings_over(settings, Record::parse(R"({
        "site": "NL",
        "profiles": [
            {"id": "jassen", "name": "Jassen", "site": "NL", "map_aspect_values": {"Merk": "Nike"},
             "category_ids": {"NL": {"id": "100101", "name": "Jassen", "path": "Kleding > Jassen"}}},
            {"id": "truien", "name": "Truien", "site": "NL", "map_aspect_values": {"Merk": "Adidas"},
             "category_ids": {"NL": {"id": "100102", "name": "Truien", "path": "Kleding > Truien"}}}]})"));
    test::Shown win("single");
    win->profiles()._refresh_profile_combo(test::saved_elsewhere(win->cells().door()));
    test::fill_bucket(*win.w, {seams_local_row("r1", "Hoodie")});
    const manager::ItemView row = item(*win.w, "r1");
    win->profiles()._set_single_item_profile(row, "jassen");
    (*test::writable(row))["specifics"] = Record{{"C:Merk", "Nike"}, {"C:Kleur", "Blauw"}, {"C:Maat", "L"}};
    (*test::writable(row))["_specifics_overrides"] = Record{{"C:Kleur", "Blauw"}, {"C:Maat", "L"}};
    (*test::writable(row))["condition_label"] = "Used";
    (*test::writable(row))["condition_id"] = "3000";
    (*test::writable(row))["_condition_locked"] = true;
    // A copy of the whole record, with the fields the table does not show, such as
    // _specifics_overrides and _condition_locked. Comparing all of it after the undo catches a
    // field that the paste changed and the undo forgot.
    const Record before = *row;

    win->bucket().select_row("r1");
    QString label;
    // A profile cell takes the label the seller sees, not the id, so the label is looked up
    // backwards from the id.
    for (auto it = win->st._profile_label_to_id.begin(); it != win->st._profile_label_to_id.end(); ++it)
        if (to_text(it.value()) == u"truien") label = qs(it.key());
    ASSERT_FALSE(label.isEmpty());
    win->cells()._set_value_for_selection("r1", "profile", label);
    ASSERT_EQ(text_at(*row, "profile_id"), "truien");

    win->cells()._undo_cell_edit();
    EXPECT_EQ(*row, before) << "every field the profile changed, as it was";
    win->cells()._redo_cell_edit();
    EXPECT_EQ(text_at(*row, "profile_id"), "truien");
}

// ---- late answers and profile choices under undo ---------------------------------------------------------

namespace {

// Two profiles whose categories' condition options the stand-in gives, once asked.
const char* const kJassenTruien = R"({
    "site": "NL",
    "profiles": [
        {"id": "jassen", "name": "Jassen", "site": "NL", "condition_code": "1000", "title_text": "Vintage",
         "position": "before", "map_aspect_values": {"Merk": "Nike", "Kleur": "Blauw"},
         "category_ids": {"NL": {"id": "100101", "name": "Jassen", "path": "Kleding > Jassen"}}},
        {"id": "truien", "name": "Truien", "site": "NL", "condition_code": "3000", "title_text": "handmade",
         "position": "after", "map_aspect_values": {"Merk": "Adidas"},
         "category_ids": {"NL": {"id": "100102", "name": "Truien", "path": "Kleding > Truien"}}}]})";

// Looks the label up by the profile's id, since that is what the profile cell and the profile box
// take. An unknown id gives an empty string.
QString profile_label(const ManageListingsWindow& w, const char* pid) {
    for (auto it = w.st._profile_label_to_id.begin(); it != w.st._profile_label_to_id.end(); ++it)
        if (to_text(it.value()) == QLatin1String(pid)) return qs(it.key());
    return {};
}

bool options_known(ManageListingsWindow& w, const char* category) {
    // No value means that the answer for this category has not come yet. The site is fixed because
    // both profiles above are for NL.
    return w.category_data().condition_options("NL", category).has_value();
}

// "Review batch" (Collections: "Go!" in the batch settings window), then the rows the stand-in received.
Record publish_rows(ManageListingsWindow& w, bool collections) {
    // Only the Collections window puts the batch settings in between, so only there is an answer
    // to them arranged. Message boxes are the caller's to answer, with a BoxAnswerer made before
    // this call.
    if (collections) answer_seams_batch_settings();
    w.publish()._create_draft();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.publish().publishing(); }, 60000));
    // A reply without "rows" becomes an empty list, so the caller's check of the row count fails
    // and the reading itself does not.
    return test::DevServer::shared().control("GET", "/__stub/drafts/checks").value("rows", Record::array());
}

}  // namespace

TEST_F(BucketSeams, ConditionsThatArriveAfterAPastedProfileAreTakenBackWithThePaste) {
    server().sign_in("seller_one");
    test::write_settings_over(settings, Record::parse(kJassenTruien));
    test::Shown win("single");
    win->profiles()._refresh_profile_combo(test::saved_elsewhere(win->cells().door()));
    test::fill_bucket(*win.w, {seams_local_row("r1", "Hoodie", {photos.add("Hoodie.jpg")})});
    const manager::ItemView row = item(*win.w, "r1");
    (*test::writable(row))["price"] = 20;
    win->profiles()._set_single_item_profile(row, "jassen");
    // Waits for Jassen's own condition first. Were it still on its way, it could arrive after the
    // copy below and make the later comparisons fail for the wrong reason.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (*row)["condition_id"] == "1000"; }, 20000));
    const Record before = *row;

    // Truien pasted while its category's condition options are still unknown.
    ASSERT_FALSE(options_known(*win.w, "100102"));
    win->bucket().select_row("r1");
    win->cells()._set_value_for_selection("r1", "profile", profile_label(*win.w, "truien"));
    EXPECT_EQ((*row)["condition_id"], "1000") << "left alone until the options are known";
    // The answer arrives some time after the paste and changes the row without any step by the
    // seller.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (*row)["condition_id"] == "3000"; }, 20000)) << "then the profile's";
    EXPECT_EQ((*row)["condition_label"], "Used");

    // One undo has to take back both the profile and the condition that followed it, from 3000 to
    // 1000. If the late change were a step of its own, the row would still have the profile Truien
    // here.
    win->cells()._undo_cell_edit();
    EXPECT_EQ(*row, before) << "the late condition was part of the paste";
    win->cells()._redo_cell_edit();
    EXPECT_EQ((*row)["profile_id"], "truien");
    // There is no wait here: redo restores the condition that came late along with the paste.
    EXPECT_EQ((*row)["condition_id"], "3000");
    win->cells()._undo_cell_edit();
    ASSERT_EQ(*row, before);

    BoxAnswerer boxes;  // "Yes" to the small photo's warning
    const Record rows = publish_rows(*win.w, false);
    ASSERT_EQ(rows.size(), 1u) << (boxes.seen.empty() ? "" : boxes.seen.back().text.toStdString());
    EXPECT_EQ(rows[0]["condition_id"], "1000") << "the condition the bucket shows";
    EXPECT_EQ(rows[0]["category_id"], "100101");
    EXPECT_EQ(rows[0]["aspects"], (Record{{"C:Merk", "Nike"}, {"C:Kleur", "Blauw"}}));
}

TEST_F(BucketSeams, ConditionsForAPasteThatWasUndoneChangeNothing) {
    test::write_settings_over(settings, Record::parse(kJassenTruien));
    test::Shown win("single");
    win->profiles()._refresh_profile_combo(test::saved_elsewhere(win->cells().door()));
    test::fill_bucket(*win.w, {seams_local_row("r1", "Hoodie")});
    const manager::ItemView row = item(*win.w, "r1");
    win->profiles()._set_single_item_profile(row, "jassen");
    ASSERT_TRUE(QTest::qWaitFor([&] { return (*row)["condition_id"] == "1000"; }, 20000));
    // A condition of the row's own, which no profile gave it.
    (*test::writable(row))["condition_id"] = "1500";
    (*test::writable(row))["condition_label"] = "New other (see details)";
    const Record before = *row;

    // Holds the answer about conditions back for 800 ms, so that the undo is done before it
    // arrives.
    server().fault("/web/conditions", "delay", 1, Record{{"delay_ms", 800}});
    win->bucket().select_row("r1");
    win->cells()._set_value_for_selection("r1", "profile", profile_label(*win.w, "truien"));
    win->cells()._undo_cell_edit();
    ASSERT_EQ(*row, before);
    // Waits for the answer itself and then a little longer, so that an answer wrongly applied to
    // the row would be visible in the comparison.
    ASSERT_TRUE(QTest::qWaitFor([&] { return options_known(*win.w, "100102"); }, 20000));
    settle(200);
    EXPECT_EQ(*row, before) << "the answer came for a step the seller took back";
    win->cells()._redo_cell_edit();
    EXPECT_EQ((*row)["profile_id"], "truien");
    // The options are known by now and the profile asks for 3000, yet the row keeps 1500. The
    // paste had not changed the condition when it was undone, and redo repeats the step without
    // working it out anew.
    EXPECT_EQ((*row)["condition_id"], "1500") << "redo gives back the paste as it was";
}

TEST_F(BucketSeams, UndoOfAProfileChoiceInCollectionsGivesBackTheRowsAndTheProfileBeforeIt) {
    server().sign_in("seller_one");
    test::write_settings_over(settings, Record::parse(kJassenTruien));
    test::Opened c("listings");
    ManageListingsWindow& w = *c.w;
    QThreadPool::globalInstance()->waitForDone();
    settle();
    // Jassen is put in force before the row is added, so the row gets its title text, specifics
    // and category from the start.
    w.profiles()._refresh_profile_combo(test::saved_elsewhere(w.cells().door()), "jassen");
    ASSERT_EQ(w.st._selected_profile_id, "jassen");
    w.bucket()._add_rows_to_draft({seams_local_row("Jas", "Jas", {photos.add("Jas.jpg")})});
    const manager::ItemView row = item(w, "Jas");
    ASSERT_TRUE(row);
    (*test::writable(row))["price"] = 35;
    // Jassen's condition has to be in before the record is copied as "typed", or the copy would
    // lack it and the comparison after the undo would fail.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (*row)["condition_id"] == "1000"; }, 20000));
    EXPECT_EQ((*row)["clean_title"], "Vintage Jas");

    // The seller's own colour, then Truien chosen for the bucket.
    ASSERT_TRUE(w.cells().edits().commit("Jas", "C:Kleur", "Zwart", {}));
    const Record typed = *row;
    w.st.var_profile_choice.set(profile_label(w, "truien"));
    // Setting the variable only changes the choice; the handler is called here to carry it out for
    // the rows.
    w.profiles()._on_profile_combo_change();
    ASSERT_EQ(w.st._selected_profile_id, "truien");
    // The title is built anew from "Jas": Jassen's "Vintage" in front goes and Truien's "handmade"
    // comes behind, where adding to the old title would give "Vintage Jas handmade".
    EXPECT_EQ((*row)["clean_title"], "Jas handmade");
    // Merk came from the profile and follows it to Adidas. Kleur was typed, so it stays Zwart
    // although Truien has no colour at all.
    EXPECT_EQ((*row)["specifics"], (Record{{"C:Merk", "Adidas"}, {"C:Kleur", "Zwart"}})) << "the seller's colour stays";
    ASSERT_TRUE(QTest::qWaitFor([&] { return (*row)["condition_id"] == "3000"; }, 20000));

    // Ctrl+Z takes the choice back whole: the rows, their late condition and the profile in force.
    w.cells()._undo_cell_edit();
    EXPECT_EQ(*row, typed);
    EXPECT_EQ(w.st._selected_profile_id, "jassen");
    EXPECT_EQ(w.st.var_profile_choice.get(), profile_label(w, "jassen"));
    // The category belongs to the profile too: left at Truien's 100102, the window would show
    // Jassen with the wrong category.
    EXPECT_EQ(w.st.draft_category_id.get(), "100101");
    // The next step back is the seller's colour.
    w.cells()._undo_cell_edit();
    // Back to Blauw, the value Jassen gave, and not to an empty colour. Merk is Nike in both
    // steps, as the profile choice was already taken back.
    EXPECT_EQ((*row)["specifics"], (Record{{"C:Merk", "Nike"}, {"C:Kleur", "Blauw"}}));
    w.cells()._redo_cell_edit();
    ASSERT_EQ(*row, typed);

    BoxAnswerer boxes;
    const Record rows = publish_rows(w, true);
    ASSERT_EQ(rows.size(), 1u) << (boxes.seen.empty() ? "" : boxes.seen.back().text.toStdString());
    EXPECT_EQ(rows[0]["title"], "Vintage Jas");
    EXPECT_EQ(rows[0]["category_id"], "100101");
    EXPECT_EQ(rows[0]["condition_id"], "1000");
    EXPECT_EQ(rows[0]["aspects"], (Record{{"C:Merk", "Nike"}, {"C:Kleur", "Zwart"}}));
}

// ---- a photo goes into one listing only -------------------------------------------------------------------

TEST_F(BucketSeams, RowsWhosePhotosAnotherItemHoldsAskFirst) {
    // The two photos differ in colour, so they are two pictures and not one picture under two
    // names.
    const QString lamp = photos.add("Lamp.jpg", Qt::darkYellow);
    const QString brass = photos.add("Brass lamp.jpg", Qt::yellow);
    test::Shown win("listings");
    LocalTab& tab = win->local();
    tab._load_start_folder_into_local(photos.dir.path());
    ASSERT_EQ(tab.all_iids().size(), 2u);

    // "Combine photos", the combined row into the bucket, then "Undo grouping".
    BoxAnswerer boxes;
    // The answer for any message box that combining the photos, adding the row or undoing the
    // grouping may show.
    boxes.answer = QMessageBox::Ok;
    tab.select_iids(tab.all_iids());
    tab._combine_selected_photos();
    ASSERT_EQ(tab.all_iids().size(), 1u);
    tab._add_all_local();
    ASSERT_EQ(win->st._draft_items.size(), 1u);
    // Kept from here on, so that the end of the test can look at this same item after a second one
    // has joined it.
    const manager::ItemView first = win->st._draft_items[0];
    ASSERT_EQ(manager::item_photos(*first).size(), 2);
    // The photo of the row that was combined into the item's own.
    const QString moved = manager::draft_key(*first) == u"Lamp" ? brass : lamp;
    const QString kept = moved == brass ? lamp : brass;
    tab.select_iids(tab.all_iids());
    tab._undo_selected_grouping();
    ASSERT_EQ(tab.all_iids().size(), 2u);
    // Earlier steps may have shown boxes of their own, so the question is counted from here.
    const size_t asked = boxes.seen.size();

    // Adding the rows again: leave that row out.
    boxes.answer = QMessageBox::No;
    tab._add_all_local();
    // Exactly one question for two rows: only the photo that was combined into the item is asked
    // about, and "No" leaves the bucket at one item.
    ASSERT_EQ(boxes.seen.size(), asked + 1) << "the seller is asked";
    EXPECT_TRUE(boxes.seen.back().text.contains(QFileInfo(moved).fileName())) << boxes.seen.back().text.toStdString();
    EXPECT_EQ(win->st._draft_items.size(), 1u);

    // Again: move the photo into its own row.
    boxes.answer = QMessageBox::Yes;
    tab._add_all_local();
    ASSERT_EQ(win->st._draft_items.size(), 2u);
    int holders = 0;
    // contains() adds 0 or 1 for each item, so the sum is the number of items holding the photo.
    // Two would mean it was copied, none that it was lost.
    for (const manager::ItemView& it : win->st._draft_items) holders += manager::item_photos(*it).contains(moved);
    EXPECT_EQ(holders, 1) << "the photo goes out in one listing";
    // The first item gives the photo up and keeps its own, so "Yes" moves the photo and does not
    // replace the item.
    EXPECT_EQ(manager::item_photos(*first), QStringList{kept});
}
