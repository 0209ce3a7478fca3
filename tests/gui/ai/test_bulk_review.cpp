// The Bulk Review Assistant against the stand-in server, with the fake
// microphone: the Record-all loop, a prediction from quick-scan facts, a
// failed review analysis, finishing before applying, and closing while a
// row records.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "gui/ai/bulk_review.h"
#include "gui/manager/ai_part.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/manage_listings_window.h"
#include "manager/draft_items.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "voice/audio_capture.h"
#include "../manager/opened_window.h"

using namespace qv;
using namespace qv::gui;
using qv::test::BoxAnswerer;
using qv::test::Opened;

namespace {

constexpr int kWait = 30000;
const char* const kJassen = "100101";  // a stand-in category with aspects

class BulkReviewWindow : public test::ServerTest {
protected:
    void SetUp() override {
        test::ServerTest::SetUp();
        server().sign_in("seller");
    }
    static void fill_bucket(ManageListingsWindow& w, const std::vector<Record>& items) {
        w.st._draft_items.clear();
        for (const Record& r : items) w.st._draft_items.append(manager::make_draft_item(r));
        w.bucket()._refresh_draft_tree();
    }
    static BulkReviewAssistant* open(ManageListingsWindow& w) {
        return static_cast<BulkReviewAssistant*>(w.ai()._open_bulk_apply_popup(w.st._draft_items));
    }
    static Record jacket(const char* key, bool with_category = true) {
        Record r = {{"key", key}, {"clean_title", std::string("Jas ") + key}};
        if (with_category) {
            r["category_id"] = kJassen;
            r["category_display"] = "Jassen";
        }
        return r;
    }
    size_t requests(const char* path) { return server().journal_for(path).size(); }
    static voice::FakeScript talking() {
        voice::FakeScript script;
        script.blocks = {voice::Block(800, 1200)};
        script.repeat = true;
        script.pause = std::chrono::milliseconds(20);
        return script;
    }
};

}  // namespace

TEST_F(BulkReviewWindow, RecordAllSkipsTheNotedRowAndEndsAfterTheLast) {
    auto log = std::make_shared<voice::FakeCaptureLog>();
    voice::ScopedCaptureFactory mic(voice::fake_capture_factory(talking(), log));
    Opened c("varistack");
    fill_bucket(*c.w, {jacket("a"), jacket("b"), jacket("c"), jacket("d")});
    QPointer<BulkReviewAssistant> p = open(*c.w);
    p->rows[1].voice_note = "al ingesproken";

    std::vector<int> recorded;
    auto record_next = [&](int row) {
        QTRY_VERIFY_WITH_TIMEOUT(p->recording() && p->active_idx == row, kWait);
        recorded.push_back(*p->active_idx);
        const size_t before = log->blocks_delivered();
        QTRY_VERIFY_WITH_TIMEOUT(log->blocks_delivered() > before + 1, kWait);
        QTest::keyClick(p.data(), Qt::Key_Space);  // stops, uploads and moves on
    };
    p->_toggle_loop();
    record_next(0);
    record_next(2);
    record_next(3);
    QTRY_VERIFY_WITH_TIMEOUT(!p->loop_mode && !p->recording(), kWait);
    EXPECT_EQ(recorded, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(log->opened(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(requests("/web/ai/describe-item"), size_t{3}, kWait);
    // The transcripts become the notes of the recorded rows only.
    QTRY_VERIFY_WITH_TIMEOUT(!p->rows[3].voice_note.isEmpty(), kWait);
    EXPECT_EQ(p->rows[1].voice_note, "al ingesproken");
}

TEST_F(BulkReviewWindow, QuickScanFactsPredictWithoutAnImageRequest) {
    Opened c("varistack");
    Record scanned = jacket("scanned", false);
    scanned["clean_title"] = "Winterjas heren blauw";
    scanned["image_facts"] = Record::array({{{"key", "Type"}, {"value", "Jas"}, {"accuracy", 90}},
                                            {{"key", "Afdeling"}, {"value", "Heren"}, {"accuracy", 85}}});
    fill_bucket(*c.w, {scanned});
    QPointer<BulkReviewAssistant> p = open(*c.w);
    QTRY_VERIFY_WITH_TIMEOUT(p->rows[0].status_text.startsWith("Category suggestion") ||
                                 p->rows[0].status_text.startsWith("Prediction found") ||
                                 p->rows[0].status_text.startsWith("No category"),
                             kWait);
    EXPECT_EQ(requests("/web/ai/analyze-images"), 0u);
}

TEST_F(BulkReviewWindow, FailedReviewAnalysisWithANoteIsNamedNotGreen) {
    Opened c("varistack");
    fill_bucket(*c.w, {jacket("a")});
    server().fault("/web/ai/analyze_description", "500", 10);
    QPointer<BulkReviewAssistant> p = open(*c.w);
    p->rows[0].voice_note = "maat M, prijs 12,50 euro";  // before the queue starts (120 ms)
    QTRY_VERIFY_WITH_TIMEOUT(p->rows[0].status_text.contains(" (direct note parsing used)"), kWait);
    EXPECT_NE(p->rows[0].status_fg, ai::kBulkGreen);
    EXPECT_TRUE(p->rows[0].status_text.contains("Review analysis failed (500)"));
    EXPECT_TRUE(p->rows[0].review_ai_error.has_value());
    // The note still filled the price in.
    EXPECT_EQ(p->rows[0].prep_values["price::Price"], "12.50");
    p->_expand_row(0);
    QLabel* error = p->findChild<QLabel*>("ReviewAiError");
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->text().contains("Review analysis failed (500)"));

    // Without a note the failed review is red and not ready.
    p->rows[0].voice_note.clear();
    p->_queue_prepare_row(0, "again");
    QTRY_VERIFY_WITH_TIMEOUT(p->rows[0].status_text.startsWith("AI review failed"), kWait);
    EXPECT_EQ(p->rows[0].status_fg, ai::kBulkRed);
    EXPECT_FALSE(p->rows[0].prep_ready);
}

TEST_F(BulkReviewWindow, FinishingCountsUpAndWritesNothingUntilPressedAgain) {
    Opened c("varistack");
    fill_bucket(*c.w, {jacket("a"), jacket("b"), jacket("c")});
    QPointer<BulkReviewAssistant> p = open(*c.w);
    const QString apply_text = QString::fromUtf8("✔  Apply reviewed items");
    QTRY_COMPARE_WITH_TIMEOUT(p->primary_btn->text(), apply_text, kWait);

    p->rows[1].voice_note = "maat L";  // row 1 is no longer ready
    p->_update_bulk_action_buttons();
    EXPECT_NE(p->primary_btn->text(), apply_text);
    BoxAnswerer boxes;
    boxes.answer = QMessageBox::Ok;
    QTest::mouseClick(p->primary_btn, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.seen.empty(), kWait);
    EXPECT_EQ(boxes.seen[0].title, "Review ready");
    EXPECT_EQ(p->apply_lbl->text(), "Finishing analyses... 3 / 3 ready");
    for (const auto& item : c->st._draft_items) EXPECT_FALSE(item->contains("category_site"));

    QTest::mouseClick(p->primary_btn, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!p, kWait);
    for (const auto& item : c->st._draft_items) {
        EXPECT_EQ((*item)["category_site"], "NL");
        EXPECT_EQ((*item)["category_display"], "100101 - Jassen");
    }
    EXPECT_EQ(c->bucket()._bulk_img_lbl->text(), "Applied to 3 item(s).");
}

TEST_F(BulkReviewWindow, CancelWritesNoReviewedFields) {
    Opened c("varistack");
    fill_bucket(*c.w, {jacket("a")});
    QPointer<BulkReviewAssistant> p = open(*c.w);
    QTRY_VERIFY_WITH_TIMEOUT(p->rows[0].prep_ready, kWait);
    QTest::mouseClick(p->cancel_btn, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!p, kWait);
    const Record& item = *c->st._draft_items[0];
    EXPECT_TRUE(item.contains("ai_result"));  // what the build learned stays
    EXPECT_FALSE(item.contains("category_site"));
    EXPECT_FALSE(item.contains("description_override"));
    EXPECT_EQ(item["clean_title"], "Jas a");
}

TEST_F(BulkReviewWindow, ClosingWhileRecordingUploadsNothing) {
    auto log = std::make_shared<voice::FakeCaptureLog>();
    voice::ScopedCaptureFactory mic(voice::fake_capture_factory(talking(), log));
    Opened c("varistack");
    fill_bucket(*c.w, {jacket("a")});
    QPointer<BulkReviewAssistant> p = open(*c.w);
    p->_toggle_recording(0);
    QTRY_VERIFY_WITH_TIMEOUT(log->blocks_delivered() > 2, kWait);
    p->_close_bulk_popup();
    QTRY_VERIFY_WITH_TIMEOUT(!p, kWait);
    test::settle(300);
    EXPECT_EQ(log->closed(), log->opened());
    EXPECT_EQ(requests("/web/ai/describe-item"), 0u);
}

TEST_F(BulkReviewWindow, AnotherRowsMicDropsTheRunningRecording) {
    auto log = std::make_shared<voice::FakeCaptureLog>();
    voice::ScopedCaptureFactory mic(voice::fake_capture_factory(talking(), log));
    Opened c("varistack");
    fill_bucket(*c.w, {jacket("a"), jacket("b"), jacket("c"), jacket("d")});
    QPointer<BulkReviewAssistant> p = open(*c.w);
    p->_toggle_recording(1);
    QTRY_VERIFY_WITH_TIMEOUT(log->blocks_delivered() > 2, kWait);
    QTest::mouseClick(p->cards[3].mic, Qt::LeftButton);
    EXPECT_FALSE(p->recording());  // row 1 stopped at once, its audio dropped
    EXPECT_EQ(p->cards[1].mic->text(), QString::fromUtf8("🎤"));
    QTRY_VERIFY_WITH_TIMEOUT(p->recording() && p->active_idx == 3, kWait);
    EXPECT_EQ(p->cards[3].mic->text(), QString::fromUtf8("⏹"));
    p->_toggle_recording(3);  // stops with upload
    QTRY_COMPARE_WITH_TIMEOUT(requests("/web/ai/describe-item"), size_t{1}, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!p->rows[3].voice_note.isEmpty(), kWait);
    EXPECT_TRUE(p->rows[1].voice_note.isEmpty());
}

TEST_F(BulkReviewWindow, EscapeClosesLikeCancel) {
    Opened c("varistack");
    fill_bucket(*c.w, {jacket("a")});
    QPointer<BulkReviewAssistant> p = open(*c.w);
    QTest::keyClick(p.data(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!p, kWait);
}

TEST_F(BulkReviewWindow, SettingsAreReadClampedAndSavedAtClose) {
    Record cfg = settings.read_config();
    cfg["manage_listings"] = {{"bulk_min_accuracy", 5}, {"bulk_desc_style", "html"}};
    settings.write_config(cfg);
    Opened c("varistack");
    fill_bucket(*c.w, {jacket("a")});
    QPointer<BulkReviewAssistant> p = open(*c.w);
    EXPECT_EQ(p->slider->value(), 10);
    EXPECT_EQ(p->threshold_lbl->text(), "10%");
    EXPECT_TRUE(p->style_seo->isChecked());
    QTest::keyClicks(p->prompt_edit, "  short titles ");
    QTest::mouseClick(p->cancel_btn, Qt::LeftButton);  // before the delayed save
    QTRY_VERIFY_WITH_TIMEOUT(!p, kWait);
    const Record saved = settings.read_config()["manage_listings"];
    EXPECT_EQ(saved["bulk_ai_prompt"], "short titles");
    EXPECT_EQ(saved["bulk_min_accuracy"], 10);
    EXPECT_EQ(saved["bulk_desc_style"], "seo");
}

TEST_F(BulkReviewWindow, AFittingAiResultIsReusedWhileThePhotosAreStillAnalysed) {
    QTemporaryDir dir;
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(Qt::blue);
    const QString file = dir.filePath("jas.jpg");
    ASSERT_TRUE(photo.save(file, "JPG"));
    Opened c("varistack");
    Record item = jacket("a");
    item["images"] = Record::array({file.toStdString()});
    item["ai_result"] = {{"title_suggestion", "Blauwe winterjas"}, {"specifics", {{"Maat", "M"}}}, {"note_text", ""},
                         {"instruction_text", ""}};
    fill_bucket(*c.w, {item});
    QPointer<BulkReviewAssistant> p = open(*c.w);
    QTRY_VERIFY_WITH_TIMEOUT(p->rows[0].prep_ready, kWait);
    EXPECT_EQ(requests("/web/ai/analyze_description"), 0u);
    EXPECT_EQ(requests("/web/ai/analyze-images"), 1u);
    EXPECT_EQ(p->rows[0].prep_values["specific::Maat"], "M");  // taken from the standing result

    // A note the result was not made from asks the server again.
    p->rows[0].voice_note = "maat L";
    p->_queue_prepare_row(0, "again");
    QTRY_COMPARE_WITH_TIMEOUT(requests("/web/ai/analyze_description"), size_t{1}, kWait);
}
