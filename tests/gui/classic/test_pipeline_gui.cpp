/*
 * Runs the classic batch pipeline from a picture folder through the uploads to a draft batch and
 * its editor page, against a test server that journals requests and can be told to fail or delay
 * them. A pipeline test builds a PhotoTree, writes settings that point at the server and the
 * folder, and then calls run_batch_pass or upload_and_build_rows. Those calls block while windows
 * are up, so the Answerer and the UrlCatcher must exist first; they record the boxes shown and the
 * addresses opened. The tests then compare rows, outcome, boxes and the server's journal. The last
 * tests drive the precheck and progress windows directly, without a server.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <thread>

#include "server/http_client.h"
#include "gui/classic/batch_pipeline.h"
#include "gui/base/dialog_compact.h"
#include "gui/classic/precheck_windows.h"
#include "gui/classic/upload_progress.h"
#include "pipeline_gui_helpers.h"
#include "classic/batch_driver.h"
#include "start/first_batch.h"
#include "classic/rows_builder.h"
#include "classic/uploader.h"
#include "support/pipeline_fixtures.h"
#include "support/fixtures.h"

using namespace qv;
using qv::test::Answerer;
using qv::test::PhotoTree;
using qv::test::UrlCatcher;
using Btn = QMessageBox::StandardButton;

namespace {

// `base` is a parameter so that a case can name a server nobody answers on. The code mapping puts
// "Delft" before titles whose file name carries [VE3], and the folder mapping is relative to the
// head folder: head/Home/Vases gets category 100101.
Record base_config(const std::string& base, const PhotoTree& t) {
    return Record{{"server", {{"base_url", base}, {"timeout_seconds", 10}}},
                  {"category_head_folder", t.path("head").toStdString()},
                  {"title_coding_enabled", true},
                  {"site", "DE"},
                  {"code_mappings", {{{"code", "VE3"}, {"text", "Delft"}, {"position", "before"}}}},
                  {"folder_category_mappings", {{{"folder", "Home/Vases"}, {"ebay_category_id", "100101"}}}}};
}

// Ten big pictures in four groups.
void ten_pictures(const PhotoTree& t) {
    // i / 3 + 1 numbers the group and i % 3 picks the suffix: 0 gives none, 1 gives a, 2 gives b.
    // So i = 0, 1, 2 make Item1 with 995, 995a and 995b, and i = 9 stands alone as Item4. At 600
    // pixels the longer side stays clear of the 500-pixel warning.
    for (int i = 0; i < 10; ++i) {
        const QString extra = i % 3 ? QString(QChar('a' + i % 3 - 1)) : QString();
        t.picture(QString("head/Home/Vases/Item%1 [VE3] 995%2.jpg").arg(i / 3 + 1).arg(extra), 600, 500);
    }
}

// Counts requests, not successes: an upload that the server refused or failed is in the journal
// too.
int uploads(test::DevServer& s) { return static_cast<int>(s.journal_for("/media/eps_upload").size()); }

}  // namespace

class GuiPipeline : public test::ServerTest {
protected:
    void SetUp() override {
        test::ServerTest::SetUp();
        // Both are reached through functions and outlive a single test. Left as they were, an
        // editor address remembered from an earlier test could keep the next one from opening its
        // page.
        logic::ASPECT_CACHE().clear();
        logic::LAST_WEB_EDITOR_OPEN() = {};
    }
    // Owner for the pipeline's windows; it goes with the fixture after each test.
    QWidget root;
};

TEST_F(GuiPipeline, FolderToDraftBatchAndEditorPage) {
    server().sign_in("seller_one");
    PhotoTree t;
    // Two pictures of one vase, told apart by the suffix a, must become one row. In the lamp's
    // name x2 gives the quantity, and neither it nor the number belongs in the title.
    t.picture("head/Home/Vases/Vase [VE3] 995.jpg", 800, 600);
    t.picture("head/Home/Vases/Vase [VE3] 995a.jpg", 800, 600);
    t.picture("head/Home/Lamps/Lamp N1250x2.png", 700, 700);
    settings.write_config(base_config(server().base_url(), t));
    UrlCatcher urls;
    Answerer answers;
    // Compared at the end to show that the pass leaves no window of its own behind.
    const int windows_before = static_cast<int>(QApplication::topLevelWidgets().size());

    logic::StartPayload payload;
    payload.folder = t.path("head");
    payload.include_subs = true;
    gui::run_batch_pass(payload);

    // This run should need no answer from the seller, so a box that does come up is reported with
    // its title and text.
    for (const auto& b : answers.seen) ADD_FAILURE() << b.title.toStdString() << ": " << b.text.toStdString();
    const Record drafts = server().drafts();
    // The checks below index into the batch, so a wrong count ends the test here.
    ASSERT_EQ(drafts.size(), 1u);
    const Record& body = drafts[0]["body"];
    EXPECT_EQ(body["site"], "DE");
    // The settings name the site but no currency, yet the batch must carry one.
    EXPECT_EQ(body["currency"], "EUR");
    ASSERT_EQ(body["rows"].size(), 2u);
    // The Lamps folder comes before Vases, although the vase pictures were created first.
    EXPECT_EQ(body["rows"][0]["title"], "Lamp");
    EXPECT_EQ(body["rows"][0]["quantity"], 2);
    EXPECT_EQ(body["rows"][1]["title"], "Delft Vase");
    EXPECT_EQ(body["rows"][1]["custom_label"], "VE3");
    EXPECT_EQ(body["rows"][1]["categoryId"], "100101");
    ASSERT_EQ(body["rows"][1]["picture_urls"].size(), 2u);
    // The rows must hold the server's addresses of the uploaded pictures, not local paths; rfind
    // from position 0 tests for a prefix.
    for (const auto& u : body["rows"][1]["picture_urls"])
        EXPECT_EQ(u.get<std::string>().rfind(server().base_url() + "/pics/", 0), 0u) << u;
    // Two vase pictures and one lamp, each sent once.
    EXPECT_EQ(uploads(server()), 3);
    for (const auto& e : server().journal_for("/media/eps_upload")) EXPECT_EQ(e["query"].value("site", ""), "DE");

    ASSERT_EQ(urls.urls.size(), 1u);
    EXPECT_EQ(urls.urls[0].toString().toStdString(), server().base_url() + "/web/editor?guide=0");
    EXPECT_EQ(static_cast<int>(QApplication::topLevelWidgets().size()), windows_before);

    // The editor page lists the rows of that batch.
    api::HttpClient http;
    // Fetches the caught address as the browser would have, which shows that the page and the
    // stored draft belong together.
    const api::HttpResponse page = http.send(api::HttpRequest::get(urls.urls[0].toString().toStdString()));
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("Delft Vase"), std::string::npos);
    EXPECT_NE(page.body.find("Lamp"), std::string::npos);
}

TEST_F(GuiPipeline, StopsWithAMessageBeforeAnyUpload) {
    struct Case {
        // `make` fills the folder; title and text are those of the single box expected. The
        // outcome tells the caller why there are no rows, which the empty result alone does not.
        const char* name;
        std::function<void(PhotoTree&)> make;
        bool signed_in;
        const char* title;
        const char* text;
        logic::PipelineOutcome outcome;
        bool server_down = false;  // the settings name a server nobody answers on
        bool text_is_start = false;  // the rest is the transport's own words
    };
    const Case cases[] = {
        {"no pictures", [](PhotoTree& t) { t.text_file("head/Home/Vases/notes.txt"); }, true, "No images",
         "No images found to upload – Select another folder, or add images to the folder.",
         logic::PipelineOutcome::NoPictures},
        {"not signed in", [](PhotoTree& t) { t.picture("head/Home/Vases/Vase.jpg"); }, false, "Login",
         "Please log in to eBay before uploading.", logic::PipelineOutcome::NotSignedIn},
        {"signed in, server unreachable", [](PhotoTree& t) { t.picture("head/Home/Vases/Vase.jpg"); }, true, "Server",
         "The server cannot be reached:\n", logic::PipelineOutcome::Failed, true, true},
        {"small picture, answered No",
         [](PhotoTree& t) { t.picture("head/Home/Vases/Vase.jpg", 300, 200); }, true, "Image requirements warning",
         "Some images might not meet eBay's photo requirements:\n\n1 images are smaller than 500px on the longest "
         "side.\nExamples:\n- Vase.jpg (longest side: 300px)\n\nContinue anyway?", logic::PipelineOutcome::Stopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the sign-in and the journal of the row before, so that the "not signed in" row
        // really starts signed out.
        server().reset();
        if (c.signed_in) server().sign_in("seller_one");
        PhotoTree t;
        c.make(t);
        // Nothing is expected to listen on port 1 of the local machine, so the connection fails.
        // The test server itself stays up and signed in, and its journal must still show no
        // upload.
        settings.write_config(base_config(c.server_down ? "http://127.0.0.1:1" : server().base_url(), t));
        // The No matters only to the small-picture row; the boxes of the other rows get the
        // Answerer's usual OK.
        Answerer answers({{"Image requirements warning", Btn::No}});
        // Starts as Done, which no row expects, so an outcome that was never written fails the
        // comparison.
        logic::PipelineOutcome outcome = logic::PipelineOutcome::Done;
        const Record rows = gui::upload_and_build_rows(&root, t.path("head"), true, &outcome);
        EXPECT_TRUE(rows.empty());
        EXPECT_EQ(outcome, c.outcome);
        // Exactly one box: a second message after the first would fail here.
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].title.toStdString(), c.title);
        const QString text = answers.seen[0].text;
        if (c.text_is_start) {
            // Something must follow the fixed beginning, as the seller should also see the reason
            // given by the transport.
            EXPECT_TRUE(text.startsWith(c.text) && text.size() > QString(c.text).size()) << text.toStdString();
        } else {
            EXPECT_EQ(text.toStdString(), c.text);
        }
        EXPECT_EQ(uploads(server()), 0);
    }
}

TEST_F(GuiPipeline, QuotaRefusalOnTheThirdOfTenShowsTheQuotaText) {
    server().sign_in("seller_one");
    // With a limit of 2 and nothing used, the first two pictures pass and the third is refused.
    server().control("POST", "/__stub/quota", Record{{"user", "seller_one"}, {"limit", 2}, {"used", 0}});
    PhotoTree t;
    ten_pictures(t);
    settings.write_config(base_config(server().base_url(), t));
    Answerer answers;
    logic::PipelineOutcome outcome = logic::PipelineOutcome::Done;
    const Record rows = gui::upload_and_build_rows(&root, t.path("head"), true, &outcome);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(outcome, logic::PipelineOutcome::Failed);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].title, "Upload");
    // Only the beginning is compared, because the reset date that follows depends on when the test
    // runs.
    EXPECT_TRUE(answers.seen[0].text.startsWith("EPS image upload limit reached: 2 / 2 this month.\n\nQuota resets on "))
        << answers.seen[0].text.toStdString();
    // Gives an upload still under way time to reach the journal before it is counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Two accepted and one refused. The other seven must not be tried, since the quota would
    // refuse them as well.
    EXPECT_EQ(uploads(server()), 3);
    EXPECT_TRUE(server().drafts().empty());
}

TEST_F(GuiPipeline, CancelWhileUploading) {
    server().sign_in("seller_one");
    // Holds back the server's answers so that the progress window is still at its start when the
    // hook looks at it.
    server().fault("/media/eps_upload", "delay", -1, Record{{"delay_ms", 400}});
    PhotoTree t;
    ten_pictures(t);
    settings.write_config(base_config(server().base_url(), t));
    Answerer answers;
    bool saw_progress = false;
    // Receives windows as they come up; for one that is not the progress window it answers false.
    answers.other = [&](QWidget* w) {
        auto* p = qobject_cast<gui::UploadProgressWindow*>(w);
        if (!p) return false;
        saw_progress = true;
        EXPECT_EQ(p->windowTitle(), "Uploading images to eBay…");
        EXPECT_EQ(p->overall_bar()->maximum(), 10);
        EXPECT_EQ(p->percent_label()->text(), "0%");
        // Queued, so the click runs from the event loop after this hook has returned and not while
        // the hook is still using the window.
        QMetaObject::invokeMethod(p->cancel_button(), "click", Qt::QueuedConnection);
        return true;
    };
    const auto t0 = std::chrono::steady_clock::now();
    logic::PipelineOutcome outcome = logic::PipelineOutcome::Done;
    const Record rows = gui::upload_and_build_rows(&root, t.path("head"), true, &outcome);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_TRUE(saw_progress);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(outcome, logic::PipelineOutcome::Stopped);
    // The seller asked for the stop, so no box reports it as a failure.
    EXPECT_TRUE(answers.seen.empty());
    EXPECT_LT(took, std::chrono::seconds(5));
    // The picture in flight ends; nothing follows it.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    // One at most, not exactly one: the cancel may come before or after the first request has gone
    // out. The sleep above is longer than two delays of 400 ms, so a second picture would have
    // shown up by now.
    EXPECT_LE(uploads(server()), 1);
}

// The upload loop lets events run; a second batch started from one of them
// (a second publish clicked mid-batch) must not nest a whole batch inside it.
TEST_F(GuiPipeline, ASecondBatchStartedMidBatchIsRefused) {
    server().sign_in("seller_one");
    // Slows the first batch so that its progress window is up long enough for the hook to start
    // another.
    server().fault("/media/eps_upload", "delay", -1, Record{{"delay_ms", 100}});
    PhotoTree t;
    ten_pictures(t);
    settings.write_config(base_config(server().base_url(), t));
    Answerer answers;
    bool tried = false;
    Record second;
    answers.other = [&](QWidget* w) {
        // `tried` is set before the nested call, because events that run during that call could
        // bring the hook here again.
        if (tried || !qobject_cast<gui::UploadProgressWindow*>(w)) return false;
        tried = true;
        // Runs inside the first batch's own event handling, on the same thread; it has to return
        // instead of waiting for that batch.
        second = gui::upload_and_build_rows(&root, t.path("head"), true);
        return true;
    };
    const Record rows = gui::upload_and_build_rows(&root, t.path("head"), true);
    ASSERT_TRUE(tried);
    // A refused batch returns an empty array and not a null value, so callers can handle it like a
    // batch without rows.
    EXPECT_TRUE(second.is_array() && second.empty()) << second.size() << " rows from the second batch";
    EXPECT_EQ(rows.size(), 4u);
    // Ten and not twenty: the refused batch sent nothing, and the first one still finished all its
    // pictures and four groups.
    EXPECT_EQ(uploads(server()), 10);
    for (const auto& b : answers.seen) ADD_FAILURE() << b.title.toStdString() << ": " << b.text.toStdString();

    // Once it has ended, the next batch runs.
    EXPECT_EQ(gui::upload_and_build_rows(&root, t.path("head"), true).size(), 4u);
}

TEST_F(GuiPipeline, AFailedPictureIsNamedBeforeTheRows) {
    for (Btn answer : {Btn::No, Btn::Yes}) {
        SCOPED_TRACE(answer == Btn::Yes ? "go on" : "stop");
        server().reset();
        server().sign_in("seller_one");
        // Lets one upload pass and fails the next one once, so Vasea.jpg is the picture that is
        // lost.
        server().fault("/media/eps_upload", "500", 1, Record{{"after", 1}});
        PhotoTree t;
        t.picture("head/Home/Vases/Vase.jpg");
        t.picture("head/Home/Vases/Vasea.jpg");
        t.picture("head/Home/Vases/Vaseb.jpg");
        settings.write_config(base_config(server().base_url(), t));
        Answerer answers({{"Upload incomplete", answer}});
        // Starts as Failed, which neither answer expects, so the pipeline has to set it.
        logic::PipelineOutcome outcome = logic::PipelineOutcome::Failed;
        const Record rows = gui::upload_and_build_rows(&root, t.path("head"), true, &outcome);
        EXPECT_EQ(outcome, answer == Btn::Yes ? logic::PipelineOutcome::Done : logic::PipelineOutcome::Stopped);
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].text.toStdString(),
                  "1 images could not be uploaded:\n- Vasea.jpg\n\nTheir listings will go out without them. Continue anyway?");
        // The failed request counts too: Vaseb.jpg is still tried after the failure, and Vasea.jpg
        // is not sent a second time.
        EXPECT_EQ(uploads(server()), 3);
        if (answer == Btn::No) {
            EXPECT_TRUE(rows.empty());
        } else {
            ASSERT_EQ(rows.size(), 1u);
            // The listing keeps the two pictures that did arrive, and the one that failed leaves
            // no empty entry.
            EXPECT_EQ(rows[0]["picture_urls"].size(), 2u);
            EXPECT_EQ(rows[0]["_first_image_basename"], "Vase.jpg");
        }
    }
}

TEST_F(GuiPipeline, AFileThatIsNoPictureIsNamedAndNeverUploaded) {
    server().sign_in("seller_one");
    PhotoTree t;
    t.picture("head/Home/Vases/Vase.jpg");
    // Plain text under a picture's name: the extension gets it into the batch, and only reading it
    // shows that it is no picture.
    t.text_file("head/Home/Vases/Vasea.jpg");
    settings.write_config(base_config(server().base_url(), t));
    // The seller lets the picture warning pass and keeps the listings.
    Answerer answers({{"Image requirements warning", Btn::Yes}, {"Upload incomplete", Btn::Yes}});
    const Record rows = gui::upload_and_build_rows(&root, t.path("head"), true);
    // The order matters: the warning comes before the uploads, the list of lost pictures after
    // them and before the rows are built.
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[0].title, "Image requirements warning");
    EXPECT_TRUE(answers.seen[0].text.contains("- Vasea.jpg (size unknown)"));
    EXPECT_EQ(answers.seen[1].text.toStdString(),
              "1 images could not be uploaded:\n- Vasea.jpg\n\nTheir listings will go out without them. Continue anyway?");
    // Only Vase.jpg reaches the server; the other file is reported as not uploaded without a
    // request being made.
    EXPECT_EQ(uploads(server()), 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["picture_urls"].size(), 1u);
}

TEST_F(GuiPipeline, LongTitlesCanBeFixedAndContinued) {
    server().sign_in("seller_one");
    PhotoTree t;
    const QString long_name = "Vase " + QString(80, 'x') + "1";  // 86; "Delft " makes it 92
    t.picture("head/Home/Vases/" + long_name + " [VE3] 995.jpg");
    t.folder("bundle/Home");
    // The batch is started on a folder that holds only a link to the real one, so the test can
    // tell which of the two paths the dialog shows and opens.
    t.link("bundle/Home/Vases", t.path("head/Home/Vases"));
    settings.write_config(base_config(server().base_url(), t));
    UrlCatcher urls;

    // Cancel goes first: the server is not reset between the passes, so the check for zero uploads
    // holds only while nothing has been sent yet.
    for (bool go_on : {false, true}) {
        SCOPED_TRACE(go_on ? "continue" : "cancel");
        Answerer answers;
        // The hook may be called for the same dialog more than once, and the clicks must be set
        // going only the first time.
        int step = 0;
        answers.other = [&](QWidget* w) {
            auto* dlg = qobject_cast<QDialog*>(w);
            if (!dlg || dlg->windowTitle() != "Title length warning") return false;
            auto* table = dlg->findChild<QTreeWidget*>("long_titles");
            auto* text = dlg->findChild<QLabel*>("title_warning_text");
            EXPECT_EQ(text->text(), logic::title_warning_text(1));
            EXPECT_EQ(table->topLevelItemCount(), 1);
            EXPECT_EQ(table->topLevelItem(0)->text(0), "92");
            // The seller's real folder, not the link under bundle, since that is where the files
            // have to be renamed.
            EXPECT_EQ(table->topLevelItem(0)->text(2), t.path("head/Home/Vases"));
            QPushButton* open = nullptr;
            QPushButton* cont = nullptr;
            QPushButton* cancel = nullptr;
            for (auto* b : dlg->findChildren<QPushButton*>()) {
                if (b->text() == "Open folder…") open = b;
                if (b->text() == "Continue anyway") cont = b;
                if (b->text() == "Cancel") cancel = b;
            }
            if (step++ == 0) {
                // Nothing selected, then the line selected: the seller's own folder opens.
                QMetaObject::invokeMethod(open, "click", Qt::QueuedConnection);
                // The first click brings up the "Select an item first." box, and the delay leaves
                // time for it to be answered. Copies are captured because this hook's locals are
                // gone when the timer fires, and with dlg as context the call is dropped if the
                // dialog goes first.
                QTimer::singleShot(300, dlg, [=] {
                    table->setCurrentItem(table->topLevelItem(0));
                    open->click();
                    (go_on ? cont : cancel)->click();
                });
            }
            return true;
        };
        const Record rows = gui::upload_and_build_rows(&root, t.path("bundle"), true);
        ASSERT_GE(answers.seen.size(), 1u);
        // The click without a selection is answered with a box and opens nothing.
        EXPECT_EQ(answers.seen[0].title, "Open folder");
        EXPECT_EQ(answers.seen[0].text, "Select an item first.");
        ASSERT_FALSE(urls.urls.empty());
        // The catcher serves both passes, so the newest address is the one that belongs to this
        // pass.
        EXPECT_EQ(urls.urls.back(), QUrl::fromLocalFile(t.path("head/Home/Vases")));
        if (go_on) {
            ASSERT_EQ(rows.size(), 1u);
            // Going on keeps the full 92 characters; the title is not cut.
            EXPECT_EQ(rows[0]["title"].get<std::string>().size(), 92u);
        } else {
            EXPECT_TRUE(rows.empty());
            EXPECT_EQ(uploads(server()), 0);
        }
    }
}

TEST_F(GuiPipeline, DraftUploadFailureIsShown) {
    server().sign_in("seller_one");
    server().fault("/web/draft/upload", "500", 2);
    PhotoTree t;
    t.picture("head/Home/Vases/Vase.jpg");
    settings.write_config(base_config(server().base_url(), t));
    UrlCatcher urls;
    // No answer is set for this box, so the Answerer's default applies and not Retry.
    Answerer answers;
    logic::StartPayload payload;
    payload.folder = t.path("head");
    gui::run_batch_pass(payload);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].title, "Draft upload");
    EXPECT_TRUE(answers.seen[0].text.startsWith("Upload failed:\n")) << answers.seen[0].text.toStdString();
    // Without a stored draft there is nothing to edit, so the editor must stay closed.
    EXPECT_TRUE(urls.urls.empty());
}

TEST_F(GuiPipeline, AFailedDraftUploadIsRetriedWithoutUploadingThePicturesAgain) {
    struct Case { const char* name; const char* fault; };
    const Case cases[] = {{"sign-in refused", "401"}, {"connection dropped", "close"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server().reset();
        server().sign_in("seller_one");
        // Fails one time only, so the attempt that follows the Retry answer gets through.
        server().fault("/web/draft/upload", c.fault, 1);
        // Without this the second row could find its editor address already opened by the first,
        // and the check for one opened page would fail.
        logic::LAST_WEB_EDITOR_OPEN() = {};
        PhotoTree t;
        t.picture("head/Home/Vases/Vase.jpg");
        t.picture("head/Home/Vases/Vasea.jpg");
        settings.write_config(base_config(server().base_url(), t));
        UrlCatcher urls;
        Answerer answers({{"Draft upload", Btn::Retry}});
        logic::StartPayload payload;
        payload.folder = t.path("head");
        gui::run_batch_pass(payload);

        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].title, "Draft upload");
        EXPECT_TRUE(answers.seen[0].text.startsWith("Upload failed:\n")) << answers.seen[0].text.toStdString();
        // Two pictures, two requests: the retry reuses the rows with their picture addresses and
        // repeats only the draft.
        EXPECT_EQ(uploads(server()), 2) << "the pictures went out once";
        const Record drafts = server().drafts();
        // The failed attempt must not leave a batch of its own beside the retried one.
        ASSERT_EQ(drafts.size(), 1u);
        EXPECT_EQ(drafts[0]["body"]["rows"][0]["picture_urls"].size(), 2u);
        EXPECT_EQ(urls.urls.size(), 1u) << "the editor opens after the retry";
    }
}

TEST_F(GuiPipeline, EditorOpensOncePerAddressAndHoldsTheWindow) {
    UrlCatcher urls;
    QWidget manager;
    const QString first = gui::open_web_editor_minimized(&manager, "rows_v2");
    EXPECT_EQ(first.toStdString(), server().base_url() + "/web/editor?view=rows_v2&guide=0");
    // Opening the editor puts the manager away and sets the same flag that stops the handshake
    // from bringing a window back.
    EXPECT_TRUE(gui::no_restore(&manager));
    EXPECT_TRUE(manager.windowState() & Qt::WindowMinimized);
    EXPECT_FALSE(manager.isVisible());
    // Again at once: the same address, no second tab.
    EXPECT_EQ(gui::open_web_editor_minimized(&root, "rows_v2"), first);
    // No tab was opened by the repeated call, so the window passed with it is not put away, though
    // the address is still returned.
    EXPECT_FALSE(gui::no_restore(&root));
    EXPECT_EQ(urls.urls.size(), 1u);
    // Another view opens at once, and so does the same view with the guide on.
    gui::open_web_editor_minimized(&root);
    EXPECT_EQ(urls.urls.size(), 2u);
    logic::set_guidance_enabled(true);
    // The guide setting is part of the address, so turning it on makes this a different page from
    // the one opened before.
    EXPECT_EQ(gui::open_web_editor_minimized(&root, "rows_v2").toStdString(),
              server().base_url() + "/web/editor?view=rows_v2&guide=1");
    EXPECT_EQ(urls.urls.size(), 3u);

    // The hold ends after its time.
    QWidget held;
    gui::_hold_minimized(&held, 50);
    EXPECT_TRUE(gui::no_restore(&held));
    // The wait ends as soon as the flag clears; the long limit only matters on a very slow
    // machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !gui::no_restore(&held); }, 20000));
    // A window destroyed while held leaves nothing pending: the hold's timer
    // goes with it, so the time running out later touches nothing.
    auto* gone = new QWidget;
    gui::_hold_minimized(gone, 50);
    // The timer is found as a child of the window, which is why it is destroyed together with it.
    // The QPointer makes that visible after the delete.
    QPointer<QTimer> pending = gone->findChild<QTimer*>();
    ASSERT_FALSE(pending.isNull());
    EXPECT_TRUE(pending->isActive());
    delete gone;
    EXPECT_TRUE(pending.isNull());
    // Waits past the 50 ms of the hold, so that anything left pending would run now, while the
    // test is still watching.
    QTest::qWait(100);
}

TEST(PipelineWindows, CloseButtons) {
    // "Checking items…" cannot be closed halfway.
    gui::PrecheckWindow* check = gui::_modal_precheck(3, nullptr);
    EXPECT_EQ(check->windowTitle(), "Checking items…");
    check->show_picture(2, 3, "Vase.jpg");
    EXPECT_EQ(check->status_label()->text(), "2/3 - Vase.jpg");
    EXPECT_EQ(check->bar()->value(), 2);
    // An ordinary close is refused while items are being checked; the program ends the window
    // through close_quietly().
    check->close();
    EXPECT_TRUE(check->isVisible());
    check->close_quietly();
    EXPECT_FALSE(check->isVisible());
    // The window survives being closed, so the caller has to delete it.
    delete check;

    // The progress window's close button stops the upload.
    auto run = std::make_shared<logic::UploadRun>();
    gui::UploadProgressWindow* w = gui::_modal_progress(0, run);
    // A total of 0 gives a maximum of 1, because a QProgressBar with a range of 0 to 0 shows a
    // moving busy sign instead of a value.
    EXPECT_EQ(w->overall_bar()->maximum(), 1);
    w->close();
    // The window and the upload share the run object: closing only raises its stop flag, and the
    // upload has to look at it.
    EXPECT_TRUE(run->stop.load());
    delete w;
    auto run2 = std::make_shared<logic::UploadRun>();
    w = gui::_modal_progress(4, run2);
    // The way out when the upload has ended by itself: the window goes, but the run must not be
    // marked as stopped.
    w->close_quietly();
    EXPECT_FALSE(run2->stop.load());
    delete w;
}

TEST(PipelineWindows, StrayKeysNeverCancelTheUpload) {
    // The window takes the focus while the seller may still be typing
    // elsewhere (a sign-in page, say): Return or Space must not end the batch.
    const std::pair<Qt::Key, bool> keys[] = {
        {Qt::Key_Return, false}, {Qt::Key_Enter, false}, {Qt::Key_Space, false}, {Qt::Key_Escape, true}};
    // Each key gets a fresh run and window, since Escape uses them up. Escape is the one key here
    // that should stop.
    for (const auto& [key, stops] : keys) {
        SCOPED_TRACE(key);
        auto run = std::make_shared<logic::UploadRun>();
        gui::UploadProgressWindow* w = gui::_modal_progress(3, run);
        // Makes the window active and lets the focus settle, so the key lands where a seller's
        // keystroke would.
        QApplication::setActiveWindow(w);
        QApplication::processEvents();
        // If a button held the focus, Space would press it, so the key goes to the focused widget;
        // the window itself is used when nothing has the focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w;
        QTest::keyClick(target, key);
        QApplication::processEvents();
        EXPECT_EQ(run->stop.load(), stops);
        // Stopping and closing go together: the window stays up for the keys that are ignored and
        // is gone after Escape.
        EXPECT_EQ(w->isVisible(), !stops);
        delete w;
    }
    // A click on the button still cancels.
    auto run = std::make_shared<logic::UploadRun>();
    gui::UploadProgressWindow* w = gui::_modal_progress(3, run);
    // A real mouse press and release on the button, to show that ignoring the keys has not
    // disabled the button itself.
    QTest::mouseClick(w->cancel_button(), Qt::LeftButton);
    EXPECT_TRUE(run->stop.load());
    EXPECT_FALSE(w->isVisible());
    delete w;
}
