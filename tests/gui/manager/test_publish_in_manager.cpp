// Publishing from the listings manager against the stand-in server, as a
// seller does it: "Review batch" in Collections (batch settings window,
// pipeline upload, rows, draft batch, web editor) and in Single items with a
// schedule, the stops on the way (checks, a cancelled batch settings window,
// "Cancel upload", a refused picture), one variation listing from a
// Multi-variations bucket, the last batch reopened, and the schedule line of
// Single items.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <QAccessible>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

#include "classic/batch_driver.h"
#include "classic/rows_builder.h"
#include "gui/classic/start_tabs_window.h"
#include "gui/classic/upload_progress.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/draft_category.h"
#include "gui/manager/imports_part.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/online_tab.h"
#include "gui/manager/preview_pane.h"
#include "gui/manager/profiles_part.h"
#include "gui/manager/publish_part.h"
#include "gui/publish/schedule_dialog.h"
#include "base/url_cache.h"
#include "manager/draft_items.h"
#include "manager/preview_model.h"
#include "support/bucket_write.h"
#include "opened_window.h"
#include "publish_helpers.h"
#include "server/server_client.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::gui;
using qv::test::BoxAnswerer;
using qv::test::Opened;
using qv::test::Started;
using qv::test::answer_batch_settings;


namespace {

// Laid over the stored settings by write_settings(). The category 100101 and the condition 1000
// are the values the Collections tests later look for in the posted rows, so a change here has to
// be made in those expectations too.
const char* const kVases = R"({
    "site": "NL",
    "profiles": [{"id": "vases", "name": "Vases", "site": "NL",
                  "category_ids": {"NL": {"id": "100101", "name": "Jassen", "path": "Kleding > Jassen"}},
                  "condition_code": "1000"}]
})";

// Compared as a whole with outcome(), the label of the bucket. banner() reads another label, on
// the online tab, and that one has to be empty once a publish has ended.
const char* const kBanner = "Batch opened in the Web Editor. Nothing is live until you publish there.";

// A profile whose values a row shows only because the profile gave them.
const char* const kVintage = R"({
    "site": "NL",
    "profiles": [{"id": "vases", "name": "Vases", "site": "NL", "title_text": "Vintage", "position": "before",
                  "category_ids": {"NL": {"id": "100101", "name": "Jassen", "path": "Kleding > Jassen"}},
                  "condition_code": "1000", "map_aspect_values": {"Merk": "Acme"}}]
})";

// Fixture for the tests of this program. GoogleTest builds a new one for each TEST_F, but a loop
// over cases inside one test keeps the same one, so batches and requests add up from case to case
// unless the test resets the server itself.
class PublishInManager : public test::PublishFromManager {
protected:
    // Puts the top-level keys of `json` over the stored settings and leaves the other keys alone.
    // With kVintage stored first, a later {"profiles": []} empties the profile list while "site"
    // stays "NL". The tests call it before they start the window that is to work with these
    // settings.
    void write_settings(const char* json) {
        Record cfg = settings.read_config();
        const Record over = Record::parse(json);
        // A key is replaced whole, not merged deeper: a new "profiles" list takes the place of the
        // old one and its entries are not combined.
        for (auto it = over.begin(); it != over.end(); ++it) cfg[it.key()] = it.value();
        settings.write_config(cfg);
    }
    // A Collections window whose chosen profile has a category for NL.
    std::unique_ptr<Started> collections_window() {
        // The settings have to be stored before the window is built, as the window starts on the
        // first stored profile.
        write_settings(kVases);
        auto c = std::make_unique<Started>("listings");
        c->w->st._selected_profile_id = "vases";
        test::settle();
        return c;
    }
    // The header of a variation listing whose main item has the key "m".
    static void winterjas_header(ManageListingsWindow& w) {
        // The main key has to be the key of an item in the bucket, which is why the variation
        // tests give their first item the key "m". The attribute name "Kleur" pairs with each
        // item's "a1": an item with a1 "Rood" is posted with the specifics {"Kleur": "Rood"}.
        w.st._draft_main_key = "m";
        w.st.draft_title.set("Winterjas");
        w.st.draft_category_id.set("100101");
        w.st.var_attr1_name.set("Kleur");
    }
    // The bucket holds `items` (the main item's key stays).
    static void fill_bucket(ManageListingsWindow& w, const std::vector<Record>& items) {
        // Replaces the whole bucket, so a second call drops the items of the first. The main key
        // handed over is the one the window has at that moment. Variation tests therefore fill the
        // bucket first and then call winterjas_header(), which sets the key to "m".
        manager::DraftItems made;
        for (const Record& r : items) made.push_back(manager::make_draft_item(r));
        w.bucket()._replace_draft_items(manager::DraftList(made), w.st._draft_main_key);
    }
    // "Draft" with a bucket of `items` stops at once with one box saying `text`.
    void expect_stops(ManageListingsWindow& w, const std::vector<Record>& items, const char* text) {
        // The box answerer is made before the press so that it is there when the message comes up.
        // The short settle leaves time for a second box, which makes the count of exactly one
        // meaningful. A failing ASSERT leaves only this helper, so the calling test goes on with
        // its next case.
        fill_bucket(w, items);
        BoxAnswerer boxes;
        w.publish()._create_draft();
        test::settle(50);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0], (BoxAnswerer::Seen{"Draft", text}));
        EXPECT_TRUE(publish_over(w));
    }
    // Folders of staged pictures still lying in the test's temporary folder. Tests expect an empty
    // list after a finished, a cancelled and a stopped publish alike, as each way out has to clear
    // up after itself.
    QStringList staging_folders() const {
        return QDir(temp.path()).entryList({"tavri_stage_*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    }
    // Counts the calls logged so far, not those since the last press.
    // PicturesOfAFailedDraftUploadAreNotSentAgain relies on this: the count is 3 after the first
    // press and must still be 3 after the later ones.
    size_t requests(const char* path) { return server().journal_for(path).size(); }
    // True once the stand-in was asked for the condition options of `category`.
    bool conditions_asked(const char* category) {
        // A request in the journal only tells that the question was asked, not that the window has
        // taken in the answer. Tests that go on to compare item values therefore settle for
        // another 300 ms after this turns true. An entry without a query counts as an empty one.
        for (const Record& r : server().journal_for("/web/conditions"))
            if (text_at(r.value("query", Record::object()), "category_id") == category) return true;
        return false;
    }
    // A draft file holding `top`.
    static QString write_draft(const QTemporaryDir& dir, const char* name, const Record& top) {
        // EXPECT is used because GoogleTest's ASSERT macros cannot stand in a function that
        // returns a value. The file is closed, and with that flushed to disk, when `f` goes out of
        // scope, so the returned path can be loaded at once.
        const QString path = dir.filePath(QString::fromUtf8(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(top.dump()));
        return path;
    }
    // The one posted row, after the one batch, with what the Vintage profile gave its item.
    void expect_vintage_row(const std::vector<BoxAnswerer::Seen>& boxes) {
        // Without a batch there is no row to read, so the helper stops here. The boxes serve only
        // the failure message: the text of the last one usually tells why nothing was posted. The
        // title, the aspect "Acme" and the condition 1000 are the profile's, while the price and
        // the photo are the item's own.
        ASSERT_EQ(batches(), 1u) << (boxes.empty() ? "" : boxes.back().text.toStdString());
        const Record row = last_batch()["rows"][0];
        EXPECT_EQ(row["title"], "Vintage Blue vase");
        EXPECT_EQ(row["condition_id"], "1000");
        EXPECT_EQ(row["aspects"], (Record{{"C:Merk", "Acme"}}));
        EXPECT_EQ(row["price"], 15.0);
        EXPECT_EQ(row["picture_urls"].size(), 1u);
    }
    // The loading line of the online tab. It is empty after success, cancel and failure; text left
    // here would mean that a publish ended without clearing its progress.
    static QString banner(ManageListingsWindow& w) { return w.online().lbl_loading->text(); }
    // "Status / feedback", where the outcome of the last action stands.
    static QString outcome(ManageListingsWindow& w) { return w.bucket()._bulk_img_lbl->text(); }
};

// Presses "Cancel upload" in the pipeline's upload window once it is up.
void cancel_upload() {
    // Called before the press, so that the polling is already running when the upload window
    // appears. The timer has no parent and deletes itself once it has found the button.
    auto* timer = new QTimer();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* win = qobject_cast<UploadProgressWindow*>(top);
            if (!win || !win->isVisible()) continue;
            for (QPushButton* b : win->findChildren<QPushButton*>()) {
                if (b->text() != "Cancel upload") continue;
                // Stopped first so that no second tick clicks again. deleteLater() is needed
                // because this code runs inside the timer's own signal, where deleting it directly
                // would destroy the running lambda.
                timer->stop();
                timer->deleteLater();
                // Queued, so the click is handled after this callback has returned and not from
                // within the timer's signal.
                QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
                return;
            }
        }
    });
    timer->start();
}



}  // namespace

TEST_F(PublishInManager, CollectionsBucketOfThreeLocalPhotosBecomesOneValidBatch) {
    // The three items each bring something different: two photos with one aspect the category
    // knows and one it does not, a title with "&" and a price written as text with a comma, and an
    // item with neither price nor quantity whose second photo does not exist.
    const auto c = collections_window();
    ManageListingsWindow& w = *c->w;
    const std::string blue = photo("Vase blue.jpg", 1);
    const std::string blue_b = photo("Vase blue b.jpg", 2);
    fill_bucket(w, {{{"key", "Vase blue"}, {"source", "local"}, {"clean_title", "Vase blue"},
                     {"images", {blue, blue_b}}, {"qty", 2}, {"price", 12.5},
                     {"specifics", {{"C:Merk", "Nike"}, {"Stijl", "Parka"}}}},
                    {{"key", "Salt & pepper"}, {"source", "local"}, {"clean_title", "Salt & pepper"},
                     {"images", {photo("salt.png", 3)}}, {"price", "9,95"}},
                    {{"key", "Lamp"}, {"source", "local"}, {"clean_title", "Lamp"},
                     {"images", {photo("lamp.jpg", 4), "/nowhere/gone.jpg"}}}});
    // An earlier quick scan left its summary and its full bar.
    QProgressBar* scan_bar = w.bucket()._bulk_img_progress;
    scan_bar->setRange(0, 1);
    scan_bar->setValue(1);
    scan_bar->show();
    w.bucket()._bulk_img_lbl->setText(QString::fromUtf8("Done — 1 item(s) analyzed."));
    // Both helpers have to be in place before the press, because the windows they answer come up
    // while publishing is under way.
    BoxAnswerer boxes;
    answer_batch_settings(true);

    w.publish()._create_draft();
    // qWaitFor keeps the event loop running while it waits. The polling timers, the queued clicks
    // and the replies of the server all depend on that; a plain sleep would leave them standing
    // still.
    ASSERT_TRUE(QTest::qWaitFor([&] { return publish_over(w); }, 30000));

    // The outcome replaces the scan's in "Status / feedback"; the loading
    // banner on the "From eBay" tab is clear again.
    EXPECT_EQ(outcome(w), kBanner);
    EXPECT_FALSE(scan_bar->isVisible());
    EXPECT_TRUE(banner(w).isEmpty());
    // Minimised while the browser takes over, the window keeps its name.
    EXPECT_TRUE(w.isMinimized());
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(&w);
    ASSERT_TRUE(spoken);
    EXPECT_EQ(spoken->text(QAccessible::Name), "Quorvex - Collections");
    // An ASSERT, since last_batch() and the row checks below make sense only when a batch arrived.
    ASSERT_EQ(batches(), 1u);
    const Record batch = last_batch();
    EXPECT_EQ(batch["findings"], Record::array()) << batch["findings"].dump(1);
    const Record rows = batch["rows"];
    // Checked before the rows are indexed. They come in bucket order, so rows[0] is the vase,
    // rows[1] the salt and pepper set and rows[2] the lamp.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["title"], "Vase blue");
    // The title is posted with "&" written as an HTML entity, while the bucket holds the plain
    // character.
    EXPECT_EQ(rows[1]["title"], "Salt &amp; pepper");
    EXPECT_EQ(rows[0]["category_id"], "100101") << "the profile's category for the site";
    EXPECT_EQ(rows[0]["quantity"], 2);
    // The lamp has no "qty", and a row without one is posted with 1.
    EXPECT_EQ(rows[2]["quantity"], 1);
    // The text "9,95" is read with the comma as decimal sign and posted as a number.
    EXPECT_EQ(rows[1]["price"], 9.95);
    EXPECT_EQ(rows[0]["condition_id"], "1000") << "the profile's condition, checked against the category";
    EXPECT_EQ(rows[0]["item_specifics"], (Record{{"C:Merk", "Nike"}})) << "Stijl is no aspect of the category";
    // Every picture went up once, through the pipeline, and came back to its own item.
    EXPECT_EQ(requests("/media/eps_upload"), 4u);
    EXPECT_EQ(rows[0]["picture_urls"].size(), 2u);
    EXPECT_EQ(rows[1]["picture_urls"].size(), 1u);
    EXPECT_EQ(rows[2]["picture_urls"].size(), 1u);
    // A set drops duplicates, so its size shows whether two rows share an address. The rows hold 2
    // + 1 + 1 addresses, and only when all differ does the set hold 4.
    QSet<QString> all;
    for (const Record& row : rows)
        for (const Record& u : row["picture_urls"]) all.insert(to_text(u));
    EXPECT_EQ(all.size(), 4) << "no picture on two items";
    EXPECT_TRUE(staging_folders().isEmpty()) << staging_folders().join(", ").toStdString();
    // The missing file of the lamp is told once, at the end.
    ASSERT_FALSE(boxes.seen.empty());
    // The warning about the missing file has to be the last box, after the work is done, so the
    // last one seen is read here.
    EXPECT_EQ(boxes.seen.back().title, "Pictures left out");
    EXPECT_TRUE(boxes.seen.back().text.contains("gone.jpg")) << boxes.seen.back().text.toStdString();
    // The web editor opened on the rows.
    ASSERT_EQ(browser.size(), 1);
    EXPECT_TRUE(browser[0].contains("/web/editor?view=rows_v2")) << browser[0].toStdString();
    EXPECT_TRUE(w.isVisible()) << "the manager came back after the batch settings window";
    test::shoot(&w, "publish_collections_done");
}

TEST_F(PublishInManager, SingleItemsRowsTakeTheScheduleAndTheirOwnCategories) {
    // Two days ahead keeps the start in the future whenever the test runs, and the fixed 10:00:00
    // makes the expected times easy to work out. Digits in a Qt date format are copied as they
    // stand.
    const QString start = QDateTime::currentDateTime().addDays(2).toString("yyyy-MM-dd 10:00:00");
    write_settings(kVases);
    Record cfg = settings.read_config();
    // Start and interval are stored before the window is built. The start is written with a blank
    // between day and time, while the rows carry it with a "T" and without seconds.
    cfg["schedule"] = {{"start_datetime", start.toStdString()}, {"interval_minutes", 15}};
    settings.write_config(cfg);
    Started c("single");
    ManageListingsWindow& w = *c.w;
    test::settle();
    // The middle item's title is only blanks, which counts as no title. The last one is marked for
    // revision and holds the same picture address twice.
    fill_bucket(w, {{{"key", "Jas rood"}, {"clean_title", "Jas rood"}, {"category_id", "100101"},
                     {"category_site", "NL"}, {"images", {photo("Jas rood.jpg", 5)}}, {"price", 20}},
                    {{"key", "untitled"}, {"clean_title", "  "}, {"category_id", "100101"}},
                    {{"key", "Jas blauw"}, {"clean_title", "Jas blauw"}, {"category_id", "100101"},
                     {"category_site", "NL"}, {"item_id", "110"}, {"_revise_marked", true},
                     {"images_url", {"https://i.ebayimg.test/a.jpg", "https://i.ebayimg.test/a.jpg"}}}});
    BoxAnswerer boxes;

    w.publish()._create_draft();
    ASSERT_TRUE(QTest::qWaitFor([&] { return publish_over(w); }, 30000));

    ASSERT_EQ(batches(), 1u) << (boxes.seen.empty() ? "" : boxes.seen[0].text.toStdString());
    const Record batch = last_batch();
    EXPECT_EQ(batch["findings"], Record::array()) << batch["findings"].dump(1);
    const Record rows = batch["rows"];
    // Checked before indexing: rows[1] is the third bucket item, because the untitled one leaves
    // no row behind.
    ASSERT_EQ(rows.size(), 2u) << "the item without a title is left out";
    const QString day = start.left(10);
    EXPECT_EQ(rows[0]["schedule_time"], (day + "T10:00").toStdString());
    // The turn follows the place in the bucket, not the place among the posted rows. The third
    // item has place 2, so it starts at 10:00 + 2 x 15 minutes = 10:30; counted by posted rows it
    // would be 10:15.
    EXPECT_EQ(rows[1]["schedule_time"], (day + "T10:30").toStdString()) << "the untitled item's turn still counts";
    EXPECT_EQ(rows[0]["picture_urls"].size(), 1u);
    // The address that stood twice on the item is posted once.
    EXPECT_EQ(rows[1]["picture_urls"], Record::parse(R"(["https://i.ebayimg.test/a.jpg"])"));
    EXPECT_EQ(rows[1]["item_id"], "110");
    EXPECT_EQ(rows[1]["revise"], true);
    // The first item has no revision mark, and its row lacks the key altogether instead of holding
    // false.
    EXPECT_FALSE(rows[0].contains("revise"));
    EXPECT_EQ(outcome(w), kBanner);
    EXPECT_TRUE(staging_folders().isEmpty());
    for (const QWidget* top : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<const StartTabsWindow*>(top), nullptr) << "Single items asks no batch settings";
}

TEST_F(PublishInManager, StopsBeforeAnythingIsSent) {
    write_settings(kVases);
    // `mode` picks the kind of manager window, `profile` is the id to choose, with "" for none,
    // and `text` is the full wording of the one box expected.
    struct Case {
        const char* name;
        const char* mode;
        std::vector<Record> items;
        const char* profile;
        const char* text;
    };
    // The texts are compared to the letter, including blank lines. The single item's title has two
    // blanks, "Lamp  one", but is listed as "Lamp one", so runs of blanks are squeezed when items
    // are named in a message.
    const std::vector<Case> cases = {
        {"empty bucket", "listings", {}, "vases", "No items in bucket."},
        {"Collections without a category for the site",
         "listings",
         {{{"key", "a"}, {"clean_title", "a"}}},
         "",
         "No category set for eBay NL.\n\nGo to Profiles / Folder Settings and set a category for NL first."},
        {"Single items row without a category",
         "single",
         {{{"key", "a"}, {"clean_title", "Lamp  one"}}},
         "",
         "Cannot publish to eBay NL yet.\n\nThese items have no category for this site:\n- Lamp one\n\n"
         "Set a NL category per row (or via linked profile) first."},
        {"variation listing without a category", "varistack", {{{"key", "a"}, {"clean_title", "a"}}}, "",
         "Select a category first."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Started c(k.mode);
        ManageListingsWindow& w = *c.w;
        w.st._selected_profile_id = k.profile;
        test::settle();
        // The window starts on the first stored profile and its category; a
        // case without a profile has none.
        if (QString(k.profile).isEmpty()) w.st.draft_category_id.set(QString());
        expect_stops(w, k.items, k.text);
    }
    // These totals cover all the cases at once, since the server is not reset between them.
    EXPECT_EQ(batches(), 0u);
    EXPECT_EQ(requests("/media/eps_upload"), 0u);
    EXPECT_TRUE(staging_folders().isEmpty());
}

// A profile of NL that names its category only in the older single field has
// no category on DE: Collections shows none and stops before anything is
// sent, as Single items does for a row of that profile, instead of posting
// NL's category id on DE.
TEST_F(PublishInManager, AnOlderProfileUsedOnAnotherSiteHasNoCategoryThere) {
    // The profile has no "category_ids" map, only the single "category_id" 77, which belongs to
    // its own site NL. The active site is DE, so 77 must not be used.
    write_settings(R"({"site": "DE", "profiles": [{"id": "old", "name": "Old", "site": "NL", "category_id": "77",
                                                   "ebay_category_name": "Vazen"}]})");
    struct Case {
        const char* mode;
        Record item;
        const char* text;
    };
    // The two modes look for the category in different places: Collections takes that of the
    // chosen profile, Single items that of the profile named in the item's "profile_id". Both have
    // to find none for DE.
    const Case cases[] = {
        {"listings", {{"key", "a"}, {"clean_title", "Vase"}},
         "No category set for eBay DE.\n\nGo to Profiles / Folder Settings and set a category for DE first."},
        {"single", {{"key", "Vase"}, {"clean_title", "Vase"}, {"profile_id", "old"}},
         "Cannot publish to eBay DE yet.\n\nThese items have no category for this site:\n- Vase\n\n"
         "Set a DE category per row (or via linked profile) first."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        Started c(k.mode);
        ManageListingsWindow& w = *c.w;
        test::settle();
        // Only Collections needs a profile chosen in the window; the single item already names its
        // own.
        if (QString(k.mode) == "listings") {
            w.profiles()._refresh_profile_combo("old", nullptr, true);
            ASSERT_EQ(w.st._selected_profile_id, "old");
            EXPECT_EQ(w.st.draft_category_id.get(), "") << "the category row shows none";
        }
        expect_stops(w, {k.item}, k.text);
    }
    EXPECT_EQ(batches(), 0u);
}

TEST_F(PublishInManager, ACancelledBatchSettingsWindowOrUploadPostsNothing) {
    // The first round closes the batch settings window, the second presses "Go!" there and then
    // cancels the upload. The second round runs in the same fixture, so the check for no batches
    // there covers both.
    for (const bool at_upload : {false, true}) {
        SCOPED_TRACE(at_upload ? "Cancel upload" : "batch settings window closed");
        const auto c = collections_window();
        ManageListingsWindow& w = *c->w;
        fill_bucket(w, {{{"key", "Vase"}, {"clean_title", "Vase"}, {"images", {photo("v1.jpg", 6), photo("v2.jpg", 7)}}},
                        {{"key", "Bowl"}, {"clean_title", "Bowl"}, {"images", {photo("b1.jpg", 8)}}}});
        // The delay keeps the upload going for at least 1.5 seconds, long enough for
        // cancel_upload(), which looks every 10 ms, to find the upload window before the pictures
        // are through.
        if (at_upload) server().fault("/media/eps_upload", "delay", 10, {{"delay_ms", 1500}});
        BoxAnswerer boxes;
        // True goes on from the batch settings window, false closes it. Only the round that
        // cancels during the upload may get past it.
        answer_batch_settings(at_upload);
        if (at_upload) cancel_upload();

        w.publish()._create_draft();
        ASSERT_TRUE(QTest::qWaitFor([&] { return publish_over(w); }, 30000));
        // Gives anything that was still on its way a chance to arrive, so that a batch posted just
        // after the publish ended would be noticed below.
        test::settle(100);

        EXPECT_EQ(batches(), 0u);
        EXPECT_TRUE(staging_folders().isEmpty()) << staging_folders().join(", ").toStdString();
        EXPECT_TRUE(banner(w).isEmpty()) << banner(w).toStdString();
        EXPECT_TRUE(browser.isEmpty());
        EXPECT_TRUE(w.isVisible());
        // Cancelling is the user's own choice and is not reported back to them, so any box at all
        // counts as a failure here, and its text is printed.
        for (const auto& b : boxes.seen) ADD_FAILURE() << "unexpected box: " << b.title.toStdString() << " / " << b.text.toStdString();
    }
}

TEST_F(PublishInManager, ARefusedPictureFailsTheBuildAndPostsNothing) {
    write_settings(kVases);
    Started c("single");
    ManageListingsWindow& w = *c.w;
    test::settle();
    // A BMP photo is no type the pipeline collects: the worker sends it itself.
    const QString bmp = photos.filePath("Jas.bmp");
    QImage(600, 400, QImage::Format_RGB32).save(bmp, "BMP");
    fill_bucket(w, {{{"key", "Jas"}, {"clean_title", "Jas"}, {"category_id", "100101"}, {"images", {bmp.toStdString()}}}});
    // The server refuses the first picture call with status 429 and a body saying that the month's
    // quota of 100 is used up. The item has just this one picture, so its row cannot be built.
    server().fault("/media/eps_upload", "429", 1,
                   {{"body", Record{{"detail", "eps_quota"}, {"limit", 100}, {"used_this_month", 100}}.dump()}});
    BoxAnswerer boxes;

    w.publish()._create_draft();
    // Waits for the end of the publish and for the box, so it does not matter which of the two
    // comes first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return publish_over(w) && !boxes.seen.empty(); }, 30000));

    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Draft");
    // Only the opening line is compared; the reason that follows it is left open.
    EXPECT_TRUE(boxes.seen[0].text.startsWith("Failed to build drafts:\n")) << boxes.seen[0].text.toStdString();
    EXPECT_EQ(batches(), 0u);
    EXPECT_TRUE(banner(w).isEmpty());
    EXPECT_TRUE(browser.isEmpty());
}

// A variation window whose profile links listing settings: no batch settings window.
const char* const kShop = R"({
    "site": "NL", "shipping_profile": "S-file",
    "listing_settings_profiles": [{"id": "ls1", "name": "Shop", "shipping_profile": "S-1",
                                   "location": "Delft", "vat_percent": 21}],
    "profiles": [{"id": "vases", "name": "Vases", "site": "NL", "listing_settings_profile_id": "ls1"}]
})";

TEST_F(PublishInManager, VariationBucketOfThreeBecomesOneVariationRow) {
    // Must come before the window. The profile links the listing settings "ls1", so this publish
    // is expected to run without batch settings, and no answerer for that window is set up.
    write_settings(kShop);
    Started c("varistack");
    ManageListingsWindow& w = *c.w;
    w.st._selected_profile_id = "vases";
    test::settle();
    // The prices come in three forms: text with a currency sign and a comma, a plain number, and
    // text without decimals. "€ 12,50" has to reach the variation as 12.5.
    fill_bucket(w, {{{"key", "m"}, {"clean_title", "Jas"}, {"a1", "Rood"}, {"price", "€ 12,50"}, {"qty", 1},
                     {"images", {photo("m.jpg", 9)}}, {"condition_id", "1000"}},
                    {{"key", "b"}, {"clean_title", "Jas"}, {"a1", "Blauw"}, {"price", 14}, {"qty", 2},
                     {"images", {photo("b.jpg", 10)}}},
                    {{"key", "g"}, {"clean_title", "Jas"}, {"a1", "Groen"}, {"price", "15"}, {"qty", 3},
                     {"images_url", {"https://i.ebayimg.test/g.jpg"}}}});
    // Called after the bucket is filled, so that the key "m" points at an item that exists.
    winterjas_header(w);
    BoxAnswerer boxes;

    w.publish()._create_draft();
    ASSERT_TRUE(QTest::qWaitFor([&] { return publish_over(w) && !boxes.seen.empty(); }, 30000));

    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0], (BoxAnswerer::Seen{"Draft", "Draft uploaded to Web Editor."}));
    ASSERT_EQ(batches(), 1u);
    const Record batch = last_batch();
    EXPECT_EQ(batch["findings"], Record::array()) << batch["findings"].dump(1);
    ASSERT_EQ(batch["rows"].size(), 1u);
    const Record row = batch["rows"][0];
    EXPECT_EQ(row["title"], "Winterjas");
    EXPECT_EQ(row["schedule_time"], "") << "a variation listing is never scheduled";
    // The settings name two shipping profiles: "S-file" at the top level and "S-1" in the linked
    // listing settings. The linked one wins.
    EXPECT_EQ(row["shipping_profile"], "S-1") << "the listing settings in effect, without a batch settings window";
    EXPECT_EQ(row["location"], "Delft");
    EXPECT_EQ(row["condition_id"], "1000");
    ASSERT_EQ(row["variations"].size(), 3u);
    EXPECT_EQ(row["variations"][0]["specifics"], (Record{{"Kleur", "Rood"}}));
    EXPECT_EQ(row["variations"][0]["price"], 12.5);
    // Items "m" and "b" have one local photo each, which makes 2 uploads. Item "g" has only a web
    // address and adds none.
    EXPECT_EQ(requests("/media/eps_upload"), 2u) << "web addresses are used as they are";
    ASSERT_EQ(browser.size(), 1);
    EXPECT_TRUE(banner(w).isEmpty());
}

TEST_F(PublishInManager, OpenLastBatchOpensTheEditorAndSendsNothing) {
    Started c("listings");
    ManageListingsWindow& w = *c.w;
    test::settle();
    // Taken after the window has started and settled, so that requests made at start-up do not
    // count as sent by the button.
    const size_t before = server().journal().size();
    w.publish()._open_last_web_batch();
    ASSERT_EQ(browser.size(), 1);
    // The address of the browser call is checked only in part, since the value after "guide=" is
    // not fixed here.
    EXPECT_TRUE(browser[0].contains("/web/editor?view=rows_v2&guide=")) << browser[0].toStdString();
    EXPECT_EQ(server().journal().size(), before);
}

TEST_F(PublishInManager, TheScheduleLineOpensTheSchedulerAndShowsWhatWasSaved) {
    // Lies in the future on any day the test runs. Only the first 16 characters, day and "09:30",
    // are expected in the label; the seconds are cut off.
    const QString start = QDateTime::currentDateTime().addDays(3).toString("yyyy-MM-dd 09:30:00");
    Record cfg = settings.read_config();
    // An interval of 0 is stored on purpose: the label then shows the start alone, and the later
    // change to 15 can be told apart from it.
    cfg["schedule"] = {{"start_datetime", start.toStdString()}, {"interval_minutes", 0}};
    settings.write_config(cfg);
    Started c("single");
    ManageListingsWindow& w = *c.w;
    test::settle();
    QPushButton* button = w.bucket()._schedule_button;
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Change schedule…");
    EXPECT_EQ(w.bucket()._schedule_state_lbl->text(), "Starts " + start.left(16));

    // The order of the rounds matters. Cancel comes first and has to leave the stored 0 untouched
    // although 15 was typed; Continue then stores the 15. The other way round, the cancelled round
    // would find 15 in the settings.
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "Continue" : "Cancel");
        // Set up before the button is pressed, because the dialog is modal and has to be answered
        // while it is open.
        test::answer_modal([save](QWidget* dialog) {
            auto* d = qobject_cast<PublishScheduleDialog*>(dialog);
            // Inside a lambda, ASSERT leaves only the lambda; it keeps the lines below from using
            // a null pointer when another dialog came up.
            ASSERT_NE(d, nullptr);
            d->interval_field()->setText("15");
            QMetaObject::invokeMethod(save ? d->continue_button() : d->cancel_button(), "click", Qt::QueuedConnection);
        });
        button->click();
        test::settle();
        EXPECT_EQ(settings.read_config()["schedule"]["interval_minutes"], save ? 15 : 0);
    }
    // Checked after the second round: the label has picked up the saved interval without the
    // window being opened again.
    EXPECT_EQ(w.bucket()._schedule_state_lbl->text(), "Starts " + start.left(16) + " · every 15 min");
}

TEST_F(PublishInManager, CollectionsOfOnlineItemsSendTheirWebAddressesWithoutThePipeline) {
    const auto c = collections_window();
    ManageListingsWindow& w = *c->w;
    // The first item has full picture addresses, the second only a "thumb_url". The thumbnail does
    // not count as a picture to post, so the second row ends up with an empty list.
    fill_bucket(w, {{{"key", "111"}, {"source", "ebay"}, {"item_id", "111"}, {"clean_title", "Jas"},
                     {"images_url", {"https://i.ebayimg.test/1.jpg", "https://i.ebayimg.test/2.jpg"}}},
                    {{"key", "222"}, {"source", "ebay"}, {"item_id", "222"}, {"clean_title", "Muts"},
                     {"thumb_url", "https://i.ebayimg.test/t.jpg"}}});
    BoxAnswerer boxes;
    answer_batch_settings(true);

    w.publish()._create_draft();
    ASSERT_TRUE(QTest::qWaitFor([&] { return publish_over(w); }, 30000));

    ASSERT_EQ(batches(), 1u);
    const Record batch = last_batch();
    EXPECT_EQ(batch["findings"], Record::array()) << batch["findings"].dump(1);
    ASSERT_EQ(batch["rows"].size(), 2u);
    EXPECT_EQ(batch["rows"][0]["picture_urls"],
              Record::parse(R"(["https://i.ebayimg.test/1.jpg", "https://i.ebayimg.test/2.jpg"])"));
    EXPECT_EQ(batch["rows"][1]["picture_urls"], Record::array());
    EXPECT_FALSE(batch["rows"][0].contains("revise")) << "not marked for revision";
    // No item holds a local photo, so nothing has to go to the picture host and no staging is
    // needed.
    EXPECT_EQ(requests("/media/eps_upload"), 0u);
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_TRUE(staging_folders().isEmpty());
    EXPECT_EQ(outcome(w), kBanner);
}

TEST_F(PublishInManager, ThePictureWarningNamesAListingByItsTitle) {
    const auto c = collections_window();
    ManageListingsWindow& w = *c->w;
    // The file carries the item number as its name, just like the key of the item. The warning
    // could therefore show the number through either one, and the check that it is absent covers
    // both.
    const QString small = photos.filePath("115510000003.jpg");
    // 300 by 200 pixels is small enough to bring up the warning, which names the longest side:
    // 300px.
    QImage tiny(300, 200, QImage::Format_RGB32);
    tiny.fill(Qt::darkYellow);
    ASSERT_TRUE(tiny.save(small));
    fill_bucket(w, {{{"key", "115510000003"}, {"source", "ebay"}, {"item_id", "115510000003"},
                     {"clean_title", "Brass lamp"}, {"images", {to_std(small)}}}});
    BoxAnswerer boxes;
    // Answering No means not going on with pictures this small, which has to end the publish
    // before a batch is posted.
    boxes.answer_for_title[QStringLiteral("Image requirements warning")] = QMessageBox::No;
    answer_batch_settings(true);

    w.publish()._create_draft();
    ASSERT_TRUE(QTest::qWaitFor([&] { return publish_over(w); }, 30000));

    // Looked up by title rather than by position, so another box before or after it would not
    // disturb the test. The result is compared with end() before it is used.
    const auto warning = std::find_if(boxes.seen.begin(), boxes.seen.end(),
                                      [](const BoxAnswerer::Seen& b) { return b.title == "Image requirements warning"; });
    ASSERT_NE(warning, boxes.seen.end());
    EXPECT_TRUE(warning->text.contains("- Brass lamp (longest side: 300px)")) << warning->text.toStdString();
    EXPECT_FALSE(warning->text.contains("115510000003")) << warning->text.toStdString();
    EXPECT_EQ(batches(), 0u) << "stopped at the warning";
}

TEST_F(PublishInManager, OnlineItemsGetTheirFullSizePicturesCachedBeforeTheRows) {
    const auto c = collections_window();
    ManageListingsWindow& w = *c->w;
    const auto address = [&](int n, int size) {
        return server().pictures_base_url() + "/images/g/110000000001-" + std::to_string(n) + "/s-l" +
               std::to_string(size) + ".jpg";
    };
    // The pictures the item holds, the first one in its small form.
    fill_bucket(w, {{{"key", "110000000001"}, {"source", "ebay"}, {"item_id", "110000000001"}, {"clean_title", "Jas"},
                     {"images_url", {address(0, 140), address(1, 1600)}}}});
    BoxAnswerer boxes;
    answer_batch_settings(true);

    w.publish()._create_draft();
    ASSERT_TRUE(QTest::qWaitFor([&] { return publish_over(w); }, 30000));

    ASSERT_EQ(batches(), 1u);
    const manager::ItemView item = w.st._draft_items.find("110000000001");
    ASSERT_TRUE(item);
    // Each picture, in its full-size form, is in the cache and on the bucket
    // item; no other picture of the listing is added; the row carries both.
    EXPECT_EQ((*item)["images_url"], (Record{address(0, 1600), address(1, 1600)}));
    const Record& images = (*item)["images"];
    // One file per address, checked before the paths are followed to the disk.
    ASSERT_EQ(images.size(), 2u);
    for (const Record& path : images) EXPECT_TRUE(QFileInfo::exists(to_text(path))) << path.dump();
    // No request for the listing's picture list was made: the full-size addresses were worked out
    // from those the item already held.
    EXPECT_TRUE(server().journal_for("/web/listing_images").empty());
    const Record row = last_batch()["rows"][0];
    EXPECT_EQ(row["picture_urls"].size(), 2u) << row["picture_urls"].dump();
    EXPECT_EQ(outcome(w), kBanner);
}

// ---- values nobody chose never reach a row ---------------------------------------------------------

struct RowValues {
    // The fields hold the raw values. A missing field is null, which differs from an empty list or
    // text, so a value that vanishes is noticed as well as one that changes.
    Record title, condition_id, specifics, images, price, qty;
    // Compares all six fields, so one EXPECT_EQ covers the whole item.
    bool operator==(const RowValues&) const = default;
    // GoogleTest finds this by its name and uses it to print both sides of a failed comparison as
    // readable values.
    friend void PrintTo(const RowValues& v, std::ostream* os) {
        *os << v.title.dump() << " / " << v.condition_id.dump() << " / " << v.specifics.dump() << " / "
            << v.images.dump() << " / " << v.price.dump() << " / " << v.qty.dump();
    }
};
// Gives six nulls when the bucket has no such item. It can therefore be polled inside a wait
// before the item is complete, and a comparison with real values fails instead of crashing.
RowValues values_of(const ManageListingsWindow& w, const char* key) {
    const manager::ItemView item = w.st._draft_items.find(key);
    if (!item) return {};
    const Record& r = *item;
    return {r.value("clean_title", Record()), r.value("condition_id", Record()), r.value("specifics", Record()),
            r.value("images", Record()), r.value("price", Record()), r.value("qty", Record())};
}

TEST_F(PublishInManager, AReviseItemKeepsTheListingsValuesWhenTheProfileIsAppliedAgain) {
    write_settings(kVintage);
    Started c("listings");
    ManageListingsWindow& w = *c.w;
    w.st._selected_profile_id = "vases";
    test::settle();
    BoxAnswerer boxes;
    test::select_online_row(w, {{"item_id", "110000000004"}, {"site", "NL"}});
    w.imports()._revise_selected_listing();
    // The listing is fetched in the background. Reading the item before this has ended could catch
    // it half filled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.imports().fetching_listing(); }, 60000));
    // The state to defend, taken before the profile is applied again. The two checks below make
    // sure it differs from the profile, which would give condition 1000 and Merk "Acme"; otherwise
    // the later comparison would prove nothing.
    const RowValues listing = values_of(w, "REVISE-110000000004");
    ASSERT_EQ(listing.condition_id, "3000");
    ASSERT_EQ(listing.specifics, (Record{{"Merk", "Gazelle"}, {"Framemaat", "57 cm"}}));

    // The seller chooses the profile again, and again once its conditions are known.
    w.profiles()._refresh_profile_combo("vases");
    // The condition options are known only after this request, and the profile's condition may be
    // applied differently from then on. So the profile is applied once before they are known and
    // once after.
    ASSERT_TRUE(QTest::qWaitFor([&] { return conditions_asked("100101"); }, 30000));
    test::settle(300);
    w.profiles()._apply_profile_to_draft_items();
    EXPECT_EQ(values_of(w, "REVISE-110000000004"), listing);

    answer_batch_settings(true);
    publish_and_wait(w);
    ASSERT_EQ(batches(), 1u) << (boxes.seen.empty() ? "" : boxes.seen.back().text.toStdString());
    const Record row = last_batch()["rows"][0];
    EXPECT_EQ(row["item_id"], "110000000004");
    EXPECT_EQ(row["revise"], true);
    // The profile would put "Vintage" in front. The listing's own title has to go out without it.
    EXPECT_EQ(row["title"], "Gazelle damesfiets 28 inch zwart");
    EXPECT_EQ(row["condition_id"], "3000");
    EXPECT_EQ(row["aspects"], (Record{{"C:Merk", "Gazelle"}})) << "the category has no Framemaat aspect";
}

TEST_F(PublishInManager, AnImportedVariationListingIsRevisedWithItsOwnTitleConditionAndValues) {
    Started c("varistack");
    ManageListingsWindow& w = *c.w;
    test::settle();
    BoxAnswerer boxes;
    test::select_online_row(w, {{"item_id", "110000000003"}, {"site", "NL"}, {"title", "Gebreide trui wol dames"}});
    w.imports()._import_selected_multilisting();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.imports().fetching_listing(); }, 60000));
    // The temporary profile's condition would reach the rows once the category's options are known.
    ASSERT_TRUE(QTest::qWaitFor([&] { return conditions_asked("100203"); }, 30000));
    test::settle(300);

    // The main item has a key made from the listing number and "-MAIN", while the sizes are found
    // under their SKUs.
    const RowValues main = values_of(w, "110000000003-MAIN");
    EXPECT_EQ(main.title, "Gebreide trui wol dames");
    EXPECT_EQ(main.condition_id, "1000");
    const manager::ItemView large = w.st._draft_items.find("TRUI-L");
    ASSERT_TRUE(large);
    EXPECT_EQ((*large)["clean_title"], "L") << "its size from item_specifics, not its SKU";
    // The seller gives the small size the price the listing lacks.
    (*test::writable(w.st._draft_items.find("TRUI-S")))["price"] = 22.5;

    publish_and_wait(w);
    ASSERT_EQ(batches(), 1u) << (boxes.seen.empty() ? "" : boxes.seen.back().text.toStdString());
    const Record row = last_batch()["rows"][0];
    EXPECT_EQ(row["item_id"], "110000000003");
    EXPECT_EQ(row["condition_id"], "1000");
    // Collected by SKU, so the checks do not depend on the order in which the variations are
    // posted.
    Record sizes = Record::object();
    for (const Record& v : row["variations"]) sizes[v["sku"].get<std::string>()] = v["specifics"];
    EXPECT_EQ(sizes["TRUI-L"], (Record{{"Maat", "L"}}));
    EXPECT_EQ(sizes["TRUI-M"], (Record{{"Maat", "M"}}));
}

// Saved, loaded in the same window and in a new one (as after a restart), and
// published: the values the profile gave come back and reach the row.
TEST_F(PublishInManager, ADraftComesBackAsItWasSavedAndIsPublishedSo) {
    QTemporaryDir dir;
    const QString path = dir.filePath("vazen.json");
    write_settings(kVintage);
    // Declared outside the block, because the second window has to show the same values after the
    // first one is gone.
    RowValues saved;
    {
        Started c("listings");
        ManageListingsWindow& w = *c.w;
        w.st._selected_profile_id = "vases";
        test::settle();
        BoxAnswerer boxes;
        // Handed over by address in the call below, so it has to be a named object that lives
        // through it.
        const Record cfg = settings.read_config();
        // The item comes without a title, condition or specifics. What it shows of these
        // afterwards was given by the profile, which is just what the draft has to bring back.
        w.bucket()._add_item_to_draft({{"key", "Blue vase"}, {"source", "local"}, {"images", {photo("Blue vase.jpg", 1)}},
                                      {"price", 15}},
            &cfg);
        // The condition appears later than the rest of the item. The snapshot below must wait for
        // it, or it would record an item without a condition.
        ASSERT_TRUE(QTest::qWaitFor([&] { return values_of(w, "Blue vase").condition_id == "1000"; }, 30000));
        saved = values_of(w, "Blue vase");
        ASSERT_EQ(saved.title, "Vintage Blue vase");
        ASSERT_EQ(saved.specifics, (Record{{"C:Merk", "Acme"}}));
        ASSERT_TRUE(w.imports().save_draft_to(path));
        // Loads into the window that still holds the same item, so the bucket must neither double
        // it nor apply "Vintage" a second time.
        w.imports().load_draft_from(path);
        test::settle(300);
        EXPECT_EQ(values_of(w, "Blue vase"), saved) << "loaded in the window that saved it";
    }
    // A second window without a profile chosen by the test, with the settings unchanged and the
    // first window already closed.
    Started c("listings");
    ManageListingsWindow& w = *c.w;
    test::settle();
    BoxAnswerer boxes;
    w.imports().load_draft_from(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return conditions_asked("100101"); }, 30000));
    test::settle(300);
    EXPECT_EQ(values_of(w, "Blue vase"), saved) << "loaded after a restart";

    answer_batch_settings(true);
    publish_and_wait(w);
    expect_vintage_row(boxes.seen);
}

TEST_F(PublishInManager, SingleItemsRowsComeBackFromADraftWhereTheirProfileIsNotStored) {
    QTemporaryDir dir;
    const QString path = dir.filePath("single.json");
    write_settings(kVintage);
    // Everything a row needs is written on the item itself, including category and condition. That
    // is what makes it possible to publish later without the profile.
    const Record row_item{{"key", "Blue vase"}, {"source", "local"}, {"clean_title", "Vintage Blue vase"},
                          {"profile_id", "vases"}, {"category_id", "100101"}, {"category_site", "NL"},
                          {"condition_id", "1000"}, {"condition_label", "New"}, {"specifics", {{"C:Merk", "Acme"}}},
                          {"images", {photo("Blue vase.jpg", 2)}}, {"price", 15}, {"qty", 2}};
    {
        Started c("single");
        test::settle();
        BoxAnswerer boxes;
        fill_bucket(*c.w, {row_item});
        ASSERT_TRUE(c->imports().save_draft_to(path));
    }
    // Another account: the rows' profile is not stored here.
    write_settings(R"({"profiles": []})");
    // Only the profile list was emptied; the site is still NL, so the category stored with the
    // item still belongs to the active site.
    Started c("single");
    ManageListingsWindow& w = *c.w;
    test::settle();
    BoxAnswerer boxes;
    w.imports().load_draft_from(path);
    test::settle(300);
    // Written out by hand in the order of the struct: title, condition, specifics, images, price,
    // quantity. Comparing with a value read from the window could hide a loss that happened before
    // saving.
    const RowValues want{"Vintage Blue vase", "1000", Record{{"C:Merk", "Acme"}}, row_item["images"], 15, 2};
    EXPECT_EQ(values_of(w, "Blue vase"), want);

    publish_and_wait(w);
    expect_vintage_row(boxes.seen);
    EXPECT_EQ(last_batch()["rows"][0]["quantity"], 2);
}

// A photo on a drive that is not connected keeps its place; publishing leaves
// it out with the one warning.
TEST_F(PublishInManager, MissingPhotosOfADraftAreKeptToldAndLeftOutOfTheRow) {
    QTemporaryDir dir;
    const std::string here = photo("Vase.jpg", 3);
    const std::string gone = "/media/usb-stick/Vase b.jpg";
    // The item has one picture of each kind: a photo that exists, a photo that does not, a web
    // address, and an address that is neither http nor https. Only the last kind is dropped when
    // loading.
    const QString path = write_draft(
        dir, "usb.json",
        {{"site", "NL"},
         {"items", {{{"key", "Vase"}, {"clean_title", "Vase"},
                     {"images", {here, gone, "https://i.ebayimg.test/web.jpg", "ftp://old.test/x.jpg"}}}}}});
    const auto c = collections_window();
    ManageListingsWindow& w = *c->w;
    BoxAnswerer boxes;
    w.imports().load_draft_from(path);
    // The box is expected as soon as loading returns, without waiting. Its text counts 1 dropped
    // address and 1 missing photo.
    ASSERT_EQ(boxes.seen.size(), 1u) << boxes.seen.back().title.toStdString() << ": " << boxes.seen.back().text.toStdString();
    EXPECT_EQ(boxes.seen[0].text,
              "Loaded 1 item(s).\nDropped 1 picture address(es) that are not http or https.\n1 local photo(s) are "
              "missing (not found on this computer right now). They stay with their items; publishing leaves them out "
              "until they can be found again.");
    // The missing path keeps its place between the other two; the order decides how the pictures
    // are posted.
    EXPECT_EQ(values_of(w, "Vase").images, Record({here, gone, "https://i.ebayimg.test/web.jpg"}));

    // Saved again, the path is still there for when the drive is back.
    ASSERT_TRUE(w.imports().save_draft_to(path));
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_TRUE(again.readAll().contains("usb-stick"));

    // Forgets the box from loading, so that the last box read below can only come from publishing.
    boxes.seen.clear();
    answer_batch_settings(true);
    publish_and_wait(w);
    ASSERT_EQ(batches(), 1u);
    const Record row = last_batch()["rows"][0];
    EXPECT_FALSE(row["picture_urls"].empty()) << "the photo that is there went up";
    EXPECT_EQ(last_batch()["findings"], Record::array()) << last_batch()["findings"].dump(1);
    ASSERT_FALSE(boxes.seen.empty());
    EXPECT_EQ(boxes.seen.back().title, "Pictures left out");
    EXPECT_TRUE(boxes.seen.back().text.contains("usb-stick")) << boxes.seen.back().text.toStdString();
}

TEST_F(PublishInManager, PricesAndQuantitiesFromADraftThatNoListingTakesStopBeforeAnyPicture) {
    QTemporaryDir dir;
    // Each item breaks the rule in its own way: a negative quantity, a negative price given as
    // text, and a quantity that is a boolean. The valid price of the third does not save it.
    const QString path = write_draft(
        dir, "bad.json",
        {{"items",
          {{{"key", "A"}, {"clean_title", "Vase"}, {"qty", -3}, {"images", {photo("a.jpg", 4)}}},
           {{"key", "B"}, {"clean_title", "Bowl"}, {"price", "-5"}, {"images", {photo("b.jpg", 5)}}},
           {{"key", "C"}, {"clean_title", "Cup"}, {"qty", true}, {"price", 4}}}}});
    const auto c = collections_window();
    ManageListingsWindow& w = *c->w;
    BoxAnswerer boxes;
    w.imports().load_draft_from(path);
    boxes.seen.clear();

    // Should the batch settings window come up, it is closed: nothing may be sent anyway.
    const QPointer<QTimer> watch = answer_batch_settings(false);
    publish_and_wait(w);
    // Read before the delete below, because deleting the timer also clears the pointer and would
    // make it look as if the window had been shown.
    const bool asked = !watch;
    // Removes the timer that is still polling, so it cannot answer a window of a later test. If it
    // is already gone, deleting null does nothing.
    delete watch.data();
    EXPECT_FALSE(asked) << "stopped before the batch settings";
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0], (BoxAnswerer::Seen{"Draft", "These items cannot be sent as they are:\n- Vase: quantity -3\n"
                                                         "- Bowl: price -5\n- Cup: quantity true\n\nA price must be "
                                                         "above 0 and a quantity a whole number of 0 or more. Correct "
                                                         "them in the bucket first."}));
    EXPECT_EQ(requests("/media/eps_upload"), 0u);
    EXPECT_EQ(batches(), 0u);
    EXPECT_TRUE(staging_folders().isEmpty());
}

// The draft upload fails after the pictures went up: neither Retry nor a later
// press of "Review batch" sends them again.
TEST_F(PublishInManager, PicturesOfAFailedDraftUploadAreNotSentAgain) {
    const auto c = collections_window();
    ManageListingsWindow& w = *c->w;
    // Three photos, so every request count below can be read as "all once" when it is 3; sending
    // them a second time would give 6.
    fill_bucket(w, {{{"key", "Vase"}, {"clean_title", "Vase"},
                     {"images", {photo("v1.jpg", 6), photo("v2.jpg", 7), photo("v3.jpg", 8)}}}});
    BoxAnswerer boxes;
    // Cancel gives up this attempt after the failed draft upload, without trying again. The
    // pictures are on the server by then, but no batch is.
    boxes.answer_for_title["Draft upload"] = QMessageBox::Cancel;
    server().fault("/web/draft/upload", "500");
    answer_batch_settings(true);
    publish_and_wait(w);
    ASSERT_FALSE(boxes.seen.empty());
    EXPECT_EQ(boxes.seen.back().title, "Draft upload");
    EXPECT_TRUE(boxes.seen.back().text.startsWith("Upload failed:\n")) << boxes.seen.back().text.toStdString();
    EXPECT_EQ(requests("/media/eps_upload"), 3u);
    EXPECT_EQ(batches(), 0u);
    EXPECT_TRUE(staging_folders().isEmpty());

    // Pressed again with the bucket as it was.
    answer_batch_settings(true);
    publish_and_wait(w);
    // Still 3: the second press took the addresses from the first one. The row nevertheless has to
    // carry all three pictures, which is checked below.
    EXPECT_EQ(requests("/media/eps_upload"), 3u);
    ASSERT_EQ(batches(), 1u);
    EXPECT_EQ(last_batch()["rows"][0]["picture_urls"].size(), 3u);

    // Failing once more, answered with Retry: the built rows go again, alone.
    boxes.answer_for_title["Draft upload"] = QMessageBox::Retry;
    server().fault("/web/draft/upload", "500");
    answer_batch_settings(true);
    publish_and_wait(w);
    EXPECT_EQ(requests("/media/eps_upload"), 3u);
    // One batch from the second press and one from the retry. The failed attempts left none.
    EXPECT_EQ(batches(), 2u);
}

// ---- what the server receives is what the bucket shows -----------------------------------------------

namespace {

// An online listing of the stand-in as the online tab hands it to the bucket.
Record bucket_listing_row(const char* item_id, const char* title) {
    // Uses the item number as the key too, so the item can be found by it. The picture lists are
    // empty at first; the window fetches the addresses itself, and the tests wait for them to
    // arrive.
    return Record{{"source", "ebay"}, {"item_id", item_id}, {"key", item_id}, {"clean_title", title},
                  {"images_url", Record::array()}, {"images", Record::array()}, {"a1", title}, {"a2", ""}};
}

// Presses "Go!" in the batch settings window once it is up and `ready` holds.
void answer_batch_settings_when(std::function<bool()> ready) {
    // Works like cancel_upload(), with a condition on top. `ready` is captured by value because
    // the timer goes on after this function has returned, so whatever it captures must also still
    // be valid then.
    auto* timer = new QTimer();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, ready] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* win = qobject_cast<StartTabsWindow*>(top);
            // The condition is asked only once the window is visible; until both hold, the timer
            // keeps looking every 20 ms.
            if (!win || !win->isVisible() || !ready()) continue;
            timer->stop();
            timer->deleteLater();
            QMetaObject::invokeMethod(win->go_button, "click", Qt::QueuedConnection);
            return;
        }
    });
    timer->start();
}

// The address the stand-in gives a picture it stores: named after its bytes.
QString stored_picture_prefix(const std::string& base, const QString& path) {
    // Ends at the dot before the file extension, so callers compare only the beginning of an
    // address. A file that cannot be read gives a text no address starts with, so the comparison
    // fails instead of passing by accident.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("<unreadable %1>").arg(path);
    return QString::fromStdString(base) + "/pics/" +
           QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex() + ".";
}

// The posted pictures are the item's, in its order: each photo as the
// stand-in stored its bytes, each address as it is. A downloaded copy of an
// address may go either way, as it may have landed after the row was built.
void expect_posted_pictures_of(const Record& posted, const Record& item, const std::string& base) {
    // `held` lists the item's pictures in the order the bucket shows them, each with a path, an
    // address or both. That order is the one the posted list is held against.
    const std::vector<manager::ItemPicture> held = manager::item_pictures(item, _cache_root());
    QStringList urls;
    for (const Record& u : posted) urls << to_text(u);
    // Stops here when the numbers differ, because the loop uses the same index for both lists.
    ASSERT_EQ(urls.size(), qsizetype(held.size())) << posted.dump() << "\nthe item holds: " << item.dump();
    for (size_t i = 0; i < held.size(); ++i) {
        SCOPED_TRACE(i);
        const QString& got = urls[qsizetype(i)];
        // A picture without a local file goes by its address. An address may also stand in the
        // path, when it came from `images`, and then it has to be posted as it is.
        if (held[i].path.isEmpty() || held[i].path.startsWith("https://")) {
            EXPECT_EQ(got, held[i].path.isEmpty() ? held[i].url : held[i].path);
            continue;
        }
        const bool as_stored = got.startsWith(stored_picture_prefix(base, held[i].path));
        bool as_address = false;
        // Looks for an address of the item whose cache file is exactly this path. Only then may
        // the address be posted in place of the stored bytes; a photo of the seller's own has no
        // such address and must have been uploaded.
        for (const Record& u : item.value("images_url", Record::array()))
            as_address = as_address || (_url_cache_path(to_text(u)) == held[i].path && got == to_text(u));
        EXPECT_TRUE(as_stored || as_address) << got.toStdString() << " for " << held[i].path.toStdString();
    }
}

}  // namespace

// An online listing with a photo of the seller's own: published while the
// listing's pictures still download, after they did, and a draft item holding
// a photo and a web address in `images`.
TEST_F(PublishInManager, ThePostedPicturesAreEveryPictureTheItemShowsInItsOrder) {
    struct Case {
        const char* name;
        bool online;
        int picture_delay_ms;
        bool go_after_download;  // "Go!" only once the pictures landed (they arrive while the window is open)
    };
    // The delay decides when the pictures arrive. With 1200 ms they are still downloading at the
    // press; with 0 the test waits for them first.
    const Case cases[] = {
        {"pictures land while the batch settings window is open", true, 1200, true},
        {"pictures downloaded before the press", true, 0, false},
        {"a photo and a web address in images", false, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case needs a fresh server, because exactly one batch is expected per case. The
        // reset comes first, as the sign-in and the picture settings have to be made after it.
        server().reset();
        server().sign_in("seller_one");
        server().control("POST", "/__stub/listings", {{"pictures", 3}, {"picture_delay_ms", k.picture_delay_ms}});
        const auto c = collections_window();
        ManageListingsWindow& w = *c->w;
        const QString own = QString::fromStdString(photo(QStringLiteral("Own %1.jpg").arg(k.picture_delay_ms), 3));
        manager::ItemView it;
        if (k.online) {
            w.bucket()._add_rows_to_draft({bucket_listing_row("110000000005", "Vase")});
            it = w.st._draft_items.find("110000000005");
            ASSERT_TRUE(it);
            // The three addresses arrive before the picture files do, so this wait is enough to go
            // on while the downloads are still running.
            ASSERT_TRUE(QTest::qWaitFor([&] { return (*it)["images_url"].size() == 3; }, 20000));
            if (k.picture_delay_ms == 0) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return (*it)["images"].size() == 3; }, 20000));
            }
            // "+" a photo of the seller's own.
            ASSERT_EQ(w.cells().door().add_photos(it, {own}, true), 1);
        } else {
            fill_bucket(w, {{{"key", "Vase"}, {"source", "local"}, {"clean_title", "Vase"},
                             {"images", {to_std(own), "https://i.ebayimg.test/web.jpg"}}}});
            it = w.st._draft_items.find("Vase");
        }
        w.bucket()._refresh_draft_tree();
        BoxAnswerer boxes;
        // Three downloaded pictures plus the seller's own photo make 4, so "Go!" is pressed only
        // when the last download has landed on the item while the window is open.
        if (k.go_after_download) answer_batch_settings_when([it] { return (*it)["images"].size() == 4; });
        else answer_batch_settings(true);
        publish_and_wait(w);

        ASSERT_EQ(batches(), 1u) << (boxes.seen.empty() ? "" : boxes.seen.back().text.toStdString());
        const Record posted = server().drafts().back()["body"]["rows"][0]["picture_urls"];
        // Online 3 listing pictures and 1 photo, otherwise 1 photo and 1 address.
        EXPECT_EQ(posted.size(), size_t(k.online ? 4 : 2));
        expect_posted_pictures_of(posted, *it, server().base_url());
        EXPECT_EQ(outcome(w), kBanner);
    }
}

// Between two presses the seller removes a listing picture with "X": the
// next row leaves it out, and the photo that went up before is not sent again.
TEST_F(PublishInManager, APictureRemovedBetweenTwoPressesIsNotPosted) {
    // Has to be set before the listing enters the bucket, which is when its addresses are asked
    // for.
    server().control("POST", "/__stub/listings", {{"pictures", 3}});
    // The listing's pictures cannot be downloaded: the item keeps their addresses.
    server().fault("/images/g/*", "404", -1);
    const auto c = collections_window();
    ManageListingsWindow& w = *c->w;
    w.bucket()._add_rows_to_draft({bucket_listing_row("110000000005", "Vase")});
    const manager::ItemView vase = w.st._draft_items.find("110000000005");
    ASSERT_TRUE(vase);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (*vase)["images_url"].size() == 3; }, 20000));
    const QString own = QString::fromStdString(photo("Own.jpg", 5));
    ASSERT_EQ(w.cells().door().add_photos(vase, {own}, true), 1);
    // Copied now, because the item's own list is shorter after the removal below and the expected
    // result is written in terms of the original three.
    const QStringList urls{to_text((*vase)["images_url"][0]), to_text((*vase)["images_url"][1]),
                           to_text((*vase)["images_url"][2])};

    BoxAnswerer boxes;
    boxes.answer_for_title["Draft upload"] = QMessageBox::Cancel;
    server().fault("/web/draft/upload", "500");
    answer_batch_settings(true);
    publish_and_wait(w);
    // Only the seller's photo is uploaded; the listing's pictures go by their addresses.
    ASSERT_EQ(requests("/media/eps_upload"), 1u);
    ASSERT_EQ(batches(), 0u);

    // "X" on the listing's second picture.
    w.bucket().select_row("110000000005");
    test::settle();
    // The preview shows the seller's photo at index 0 and the listing's addresses from index 1 on,
    // so index 2 is urls[1], the second picture of the listing.
    w.preview()._select_preview_index(2);
    w.preview()._remove_current_image_from_item(vase);
    // Makes sure the right picture is gone before publishing: the first and third address remain.
    ASSERT_EQ(manager::pending_picture_addresses(*vase, _cache_root()), (QStringList{urls[0], urls[2]}));

    answer_batch_settings(true);
    publish_and_wait(w);
    ASSERT_EQ(batches(), 1u) << (boxes.seen.empty() ? "" : boxes.seen.back().text.toStdString());
    const Record posted = server().drafts().back()["body"]["rows"][0]["picture_urls"];
    expect_posted_pictures_of(posted, *vase, server().base_url());
    // The photo and the two remaining addresses.
    EXPECT_EQ(posted.size(), 3u);
    EXPECT_EQ(requests("/media/eps_upload"), 1u) << "the photo went up once";
}

// "Create draft" again after a failed draft upload whose retry was cancelled:
// the variation listing's pictures went up the first time and go by their
// addresses now.
TEST_F(PublishInManager, AVariationDraftPressedAgainSendsNoPictureTwice) {
    write_settings(kShop);
    Started c("varistack");
    ManageListingsWindow& w = *c.w;
    w.st._selected_profile_id = "vases";
    test::settle();
    // Two photos on the main item and one on the other, so 3 uploads are expected in total and the
    // variations have to get back 2 and 1.
    fill_bucket(w, {{{"key", "m"}, {"clean_title", "Jas"}, {"a1", "Rood"}, {"price", 12}, {"qty", 1},
                     {"images", {photo("vm.jpg", 11), photo("vm2.jpg", 12)}}},
                    {{"key", "b"}, {"clean_title", "Jas"}, {"a1", "Blauw"}, {"price", 14}, {"qty", 2},
                     {"images", {photo("vb.jpg", 13)}}}});
    winterjas_header(w);
    BoxAnswerer boxes;
    boxes.answer_for_title["Draft upload"] = QMessageBox::Cancel;
    server().fault("/web/draft/upload", "500");
    publish_and_wait(w);
    ASSERT_FALSE(boxes.seen.empty());
    EXPECT_EQ(boxes.seen.back().title, "Draft upload");
    ASSERT_EQ(requests("/media/eps_upload"), 3u);
    ASSERT_EQ(batches(), 0u);

    // Clears the box of the failed attempt, so that a message printed below belongs to this press.
    // The Cancel answer stays set, but the server no longer fails and nothing asks for it.
    boxes.seen.clear();
    publish_and_wait(w);
    ASSERT_EQ(batches(), 1u) << (boxes.seen.empty() ? "" : boxes.seen.back().text.toStdString());
    EXPECT_EQ(requests("/media/eps_upload"), 3u) << "no picture is sent twice";
    const Record row = last_batch()["rows"][0];
    ASSERT_EQ(row["variations"].size(), 2u);
    // Counted per variation, because a reused address must also come back to the item it was
    // uploaded for.
    EXPECT_EQ(row["variations"][0]["picture_urls"].size(), 2u);
    EXPECT_EQ(row["variations"][1]["picture_urls"].size(), 1u);
    EXPECT_EQ(last_batch()["findings"], Record::array()) << last_batch()["findings"].dump(1);
}

TEST_F(PublishInManager, AVariationListingRefreshesItsMarketplaceItemsPictures) {
    write_settings(kShop);
    Started c("varistack");
    ManageListingsWindow& w = *c.w;
    w.st._selected_profile_id = "vases";
    test::settle();
    fill_bucket(w, {{{"key", "m"}, {"clean_title", "Jas"}, {"a1", "Rood"}, {"price", 12}, {"qty", 1},
                     {"images", {photo("m.jpg", 9)}}},
                    {{"key", "110000000001"}, {"source", "ebay"}, {"item_id", "110000000001"}, {"clean_title", "Jas"},
                     {"a1", "Blauw"}, {"price", 14}, {"qty", 2},
                     {"images_url", {server().pictures_base_url() + "/images/g/110000000001-0/s-l1600.jpg"}}}});
    winterjas_header(w);
    BoxAnswerer boxes;
    publish_and_wait(w);
    ASSERT_EQ(batches(), 1u) << (boxes.seen.empty() ? "" : boxes.seen.back().text.toStdString());
    // Empty before publishing. The downloaded file has to be on the bucket item now, not only in
    // the posted row.
    const Record images = values_of(w, "110000000001").images;
    ASSERT_TRUE(images.is_array() && !images.empty()) << images.dump();
    for (const Record& p : images) EXPECT_TRUE(QFileInfo::exists(to_text(p))) << p.dump();

    // The downloaded picture that the picture cache lost meanwhile is fetched
    // again before the variations are built, and goes out with its variation.
    ASSERT_EQ(images.size(), 1u) << images.dump();
    // Deletes the file but leaves its path on the item, so the item points at a picture that is no
    // longer there.
    ASSERT_TRUE(QFile::remove(to_text(images[0])));
    publish_and_wait(w);
    ASSERT_EQ(batches(), 2u) << (boxes.seen.empty() ? "" : boxes.seen.back().text.toStdString());
    // A picture that can be fetched again must not be reported as missing.
    for (const BoxAnswerer::Seen& box : boxes.seen) EXPECT_NE(box.title, "Pictures left out") << box.text.toStdString();
    const Record row = last_batch()["rows"][0];
    ASSERT_EQ(row["variations"].size(), 2u);
    for (const Record& v : row["variations"]) EXPECT_EQ(v["picture_urls"].size(), 1u) << v.dump();
    EXPECT_TRUE(QFileInfo::exists(to_text(images[0])));
    // The picture is restored under the same path, so the item needs no change and other uses of
    // the path stay valid.
    EXPECT_EQ(values_of(w, "110000000001").images, images);
}

TEST_F(PublishInManager, ClosingTheWindowDuringTheBatchSettingsLeavesNoStagingFolder) {
    auto c = collections_window();
    fill_bucket(*c->w, {{{"key", "Vase"}, {"clean_title", "Vase"}, {"images", {photo("v.jpg", 10)}}}});
    // Turns null by itself when the window is destroyed. That gives the test a way to notice the
    // end without touching a deleted window.
    QPointer<ManageListingsWindow> alive(c->w);
    auto* timer = new QTimer();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, alive] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!qobject_cast<StartTabsWindow*>(top) || !top->isVisible()) continue;
            timer->stop();
            timer->deleteLater();
            // Closes the manager, not the batch settings window, while the publish is waiting for
            // that window's answer. The close is queued so that it does not run inside the timer's
            // callback.
            if (alive) QMetaObject::invokeMethod(alive.data(), "close", Qt::QueuedConnection);
            return;
        }
    });
    timer->start();
    // Closing asks about the bucket first: its items are given up.
    BoxAnswerer boxes({{"Unsaved bucket", QMessageBox::Discard}});
    c->w->publish()._create_draft();
    // From here on the window may not be used: only its disappearance is awaited, and the checks
    // below read the temporary folder and the server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 30000));
    test::settle(100);
    EXPECT_TRUE(staging_folders().isEmpty()) << staging_folders().join(", ").toStdString();
    EXPECT_EQ(requests("/media/eps_upload"), 0u);
    EXPECT_EQ(batches(), 0u);
}

TEST_F(PublishInManager, ABatchSettingsWindowThatCannotBeOpenedStopsWithItsReason) {
    write_settings(kVases);
    for (const char* mode : {"listings", "varistack"}) {
        SCOPED_TRACE(mode);
        Started c(mode);
        ManageListingsWindow& w = *c.w;
        w.st._selected_profile_id = "vases";
        test::settle();
        // A variation listing asks for the batch settings only without listing settings in effect.
        if (QString(mode) == "varistack") w.st._selected_profile_id.clear();
        fill_bucket(w, {{{"key", "m"}, {"clean_title", "Jas"}, {"a1", "Rood"}, {"price", 12}, {"qty", 1},
                         {"images", {photo("m.jpg", 11)}}}});
        winterjas_header(w);
        int asked = 0;
        // Replaces the function that makes the window with one that throws. The message of the
        // exception has to appear in the box, after the line that says what failed.
        w.publish().make_batch_settings_window = [&](QWidget*, const QString&, bool, const QString&) -> QWidget* {
            ++asked;
            throw std::runtime_error("no screen to show it on");
        };
        BoxAnswerer boxes;
        publish_and_wait(w);
        test::settle(50);
        // Tried once and not again after the failure.
        EXPECT_EQ(asked, 1);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0],
                  (BoxAnswerer::Seen{"Draft", "The batch settings window could not be opened:\nno screen to show it on"}));
        EXPECT_TRUE(w.isVisible()) << "the manager is back";
    }
    EXPECT_EQ(requests("/media/eps_upload"), 0u);
    EXPECT_EQ(batches(), 0u);
    EXPECT_TRUE(staging_folders().isEmpty());
}

// A bulk-listing export as real ones come: UTF-8 with one Windows-1252 byte
// and prices written with three decimals.
TEST_F(PublishInManager, ACsvExportIsPublishedAsItsFileMeansIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath("export.csv");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The bytes C3 B6 and C3 9F are ö and ß in UTF-8, while the single FC is ü in Windows-1252 and
    // not valid UTF-8. The literal is split after \x9F because a hex escape takes in every hex
    // digit that follows, and the "e" of "Größe" is one.
    f.write(QByteArray("Title,SKU,Price,C:Merk\nGr\xC3\xB6\xC3\x9F" "e 38 jas,J1,19.999,Nike\nM\xFC" "tze,M1,12.50,Zara\n"));
    // Closed explicitly so that the whole text is on disk before the window reads it.
    f.close();
    const auto c = collections_window();
    ManageListingsWindow& w = *c->w;
    BoxAnswerer boxes;
    w.imports().load_draft_from(path);
    ASSERT_EQ(boxes.seen.size(), 1u);
    // "19.999" may mean nearly twenty or, with the dot between thousands, almost twenty thousand.
    // It is read as the former and the user is told; "12.50" has only one reading and is not
    // counted.
    EXPECT_TRUE(boxes.seen[0].text.contains("1 price(s) could be read two ways, such as \"19.999\", read as 19.999"))
        << boxes.seen[0].text.toStdString();

    answer_batch_settings(true);
    publish_and_wait(w);
    ASSERT_EQ(batches(), 1u);
    const Record rows = last_batch()["rows"];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["title"], "Größe 38 jas");
    EXPECT_EQ(rows[0]["price"], 19.999);
    EXPECT_EQ(rows[1]["title"], "Mütze");
    EXPECT_EQ(rows[1]["price"], 12.5);
}

// The stand-in cannot tell the condition options of category 400200 (it
// answers 500): "unknown" is never "none".
TEST_F(PublishInManager, UnknownConditionOptionsSendTheItemsOwnConditionOrStopNamingTheCategory) {
    const auto c = collections_window();
    ManageListingsWindow& w = *c->w;
    // Has a category but no condition, which is the case for the second half. The first half uses
    // a copy with a condition added.
    const Record clock{{"key", "Klok"}, {"clean_title", "Klok"}, {"category_id", "400200"},
                       {"images_url", {"https://i.ebayimg.test/klok.jpg"}}, {"price", 30}};
    Record used = clock;
    used["condition_id"] = "3000";
    used["condition_label"] = "Used";
    fill_bucket(w, {used});
    // The rows of Collections are listed in the category the window shows.
    w.category()._take_category_choice("400200", "400200 - Klokken");
    BoxAnswerer boxes;
    answer_batch_settings(true);
    publish_and_wait(w);
    ASSERT_EQ(batches(), 1u) << (boxes.seen.empty() ? "" : boxes.seen.back().text.toStdString());
    EXPECT_TRUE(conditions_asked("400200"));
    EXPECT_EQ(last_batch()["rows"][0]["condition_id"], "3000") << "the condition the bucket shows";
    // The condition's label goes along as its description.
    EXPECT_EQ(last_batch()["rows"][0]["condition_description"], "Used");

    // Without a condition of its own, the profile's cannot be checked: stop, and say which category.
    fill_bucket(w, {clock});
    boxes.seen.clear();
    answer_batch_settings(true);
    publish_and_wait(w);
    // Still the one batch of the first half: this press posted nothing.
    EXPECT_EQ(batches(), 1u);
    ASSERT_FALSE(boxes.seen.empty());
    EXPECT_EQ(boxes.seen.back(),
              (BoxAnswerer::Seen{"Draft", "Failed to build drafts:\nThe condition options of eBay category 400200 could "
                                          "not be loaded from the server, so the condition these items take from their "
                                          "profile or the batch settings cannot be checked:\n- Klok\n\nTry again once "
                                          "the server answers, or choose the condition on these rows."}));
}
