// The Bulk Review Assistant against the stand-in server, with the fake
// microphone: the Record-all loop, a prediction from quick-scan facts, a
// failed review analysis, finishing before applying, and closing while a
// row records.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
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
#include "gui/manager/cell_editing.h"
#include "gui/manager/manage_listings_window.h"
#include "manager/draft_items.h"
#include "support/fixtures.h"
#include "support/other_copy.h"
#include "support/gui_helpers.h"
#include "voice/audio_capture.h"
#include "../manager/opened_window.h"

using namespace qv;
using namespace qv::gui;
using qv::test::BoxAnswerer;
using qv::test::Opened;

namespace {

constexpr int kReviewWait = 30000;

// Lets events run until the condition holds; false after kReviewWait.
template <class Condition>
bool wait_for(Condition done) {
    return QTest::qWaitFor(done, kReviewWait);
}
const char* const kJassen = "100101";  // a stand-in category with aspects

class BulkReviewWindow : public test::ServerTest {
protected:
    void SetUp() override {
        test::ServerTest::SetUp();
        server().sign_in("seller");
    }
    static void fill_bucket(ManageListingsWindow& w, const std::vector<Record>& items) { test::fill_bucket(w, items); }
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

    // Each Space press stops the row being recorded, sends its note and moves
    // on to the next row without a note; the noted row 1 is skipped.
    std::vector<int> recorded;
    p->_toggle_loop();
    for (const int row : {0, 2, 3}) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(wait_for([&] { return p->recording() && p->active_idx == row; }))
            << "rows recorded so far: " << recorded.size();
        recorded.push_back(*p->active_idx);
        const size_t before = log->blocks_delivered();
        ASSERT_TRUE(wait_for([&] { return log->blocks_delivered() > before + 1; }));
        QTest::keyClick(p.data(), Qt::Key_Space);
        ASSERT_TRUE(wait_for([&] { return !p->recording(); })) << "one press stops the recording";
    }
    ASSERT_TRUE(wait_for([&] { return !p->loop_mode && !p->recording(); }));
    EXPECT_EQ(recorded, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(log->opened(), 3);
    EXPECT_EQ(log->closed(), 3);
    ASSERT_TRUE(wait_for([&] { return requests("/web/ai/describe-item") == 3u; })) << requests("/web/ai/describe-item");
    // The transcripts become the notes of the recorded rows only.
    ASSERT_TRUE(wait_for([&] {
        return !p->rows[0].voice_note.isEmpty() && !p->rows[2].voice_note.isEmpty() && !p->rows[3].voice_note.isEmpty();
    }));
    EXPECT_EQ(p->rows[1].voice_note, "al ingesproken");
}

TEST_F(BulkReviewWindow, SpaceActsOncePerPressAndNotOnItsRepeats) {
    auto log = std::make_shared<voice::FakeCaptureLog>();
    voice::ScopedCaptureFactory mic(voice::fake_capture_factory(talking(), log));
    Opened c("varistack");
    fill_bucket(*c.w, {jacket("a"), jacket("b")});
    QPointer<BulkReviewAssistant> p = open(*c.w);
    p->_toggle_recording(0);
    ASSERT_TRUE(wait_for([&] { return p->recording(); }));
    // A held key: one press, repeats, one release. Only the first press acts.
    QTest::keyPress(p.data(), Qt::Key_Space);
    ASSERT_TRUE(wait_for([&] { return !p->recording(); }));
    p->_toggle_recording(1);
    ASSERT_TRUE(wait_for([&] { return p->recording() && p->active_idx == 1; }));
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
    QApplication::sendEvent(p.data(), &repeat);
    test::settle(50);
    EXPECT_TRUE(p->recording()) << "a repeat of the held key";
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(p.data(), &again);
    test::settle(50);
    EXPECT_TRUE(p->recording()) << "no release between the two presses";
    QTest::keyRelease(p.data(), Qt::Key_Space);
    QTest::keyClick(p.data(), Qt::Key_Space);
    EXPECT_TRUE(wait_for([&] { return !p->recording(); })) << "a new press after the release";
}

TEST_F(BulkReviewWindow, QuickScanFactsPredictWithoutAnImageRequest) {
    Opened c("varistack");
    Record scanned = jacket("scanned", false);
    scanned["clean_title"] = "Winterjas heren blauw";
    scanned["image_facts"] = Record::array({{{"key", "Type"}, {"value", "Jas"}, {"accuracy", 90}},
                                            {{"key", "Afdeling"}, {"value", "Heren"}, {"accuracy", 85}}});
    fill_bucket(*c.w, {scanned});
    QPointer<BulkReviewAssistant> p = open(*c.w);
    ASSERT_TRUE(wait_for([&] {
        const QString& s = p->rows[0].status_text;
        return s.startsWith("Category suggestion") || s.startsWith("Prediction found") || s.startsWith("No category");
    }));
    EXPECT_EQ(requests("/web/ai/analyze-images"), 0u);
}

TEST_F(BulkReviewWindow, FailedReviewAnalysisWithANoteIsNamedNotGreen) {
    Opened c("varistack");
    fill_bucket(*c.w, {jacket("a")});
    server().fault("/web/ai/analyze_description", "500", 10);
    QPointer<BulkReviewAssistant> p = open(*c.w);
    p->rows[0].voice_note = "maat M, prijs 12,50 euro";  // before the queue starts (120 ms)
    ASSERT_TRUE(wait_for([&] { return p->rows[0].status_text.contains(" (direct note parsing used)"); }));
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
    ASSERT_TRUE(wait_for([&] { return p->rows[0].status_text.startsWith("AI review failed"); }));
    EXPECT_EQ(p->rows[0].status_fg, ai::kBulkRed);
    EXPECT_FALSE(p->rows[0].prep_ready);
}

TEST_F(BulkReviewWindow, FinishingCountsUpAndWritesNothingUntilPressedAgain) {
    Opened c("varistack");
    fill_bucket(*c.w, {jacket("a"), jacket("b"), jacket("c")});
    QPointer<BulkReviewAssistant> p = open(*c.w);
    const QString apply_text = QString::fromUtf8("✔  Apply reviewed items");
    ASSERT_TRUE(wait_for([&] { return p->primary_btn->text() == apply_text; })) << p->primary_btn->text().toStdString();

    p->rows[1].voice_note = "maat L";  // row 1 is no longer ready
    p->_update_bulk_action_buttons();
    EXPECT_NE(p->primary_btn->text(), apply_text);
    BoxAnswerer boxes;
    boxes.answer = QMessageBox::Ok;
    QTest::mouseClick(p->primary_btn, Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return !boxes.seen.empty(); }));
    EXPECT_EQ(boxes.seen[0].title, "Review ready");
    EXPECT_EQ(p->apply_lbl->text(), "Finishing analyses... 3 / 3 ready");
    for (const auto& item : c->st._draft_items) EXPECT_FALSE(item->contains("category_site"));

    QTest::mouseClick(p->primary_btn, Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return !p; }));
    for (const auto& item : c->st._draft_items) {
        EXPECT_EQ((*item)["_category_override"], "100101 - Jassen");
        // The variations are one listing, in the category the window shows:
        // an item takes no category of its own that no row shows.
        EXPECT_FALSE(item->contains("category_site"));
    }
    EXPECT_EQ(c->bucket()._bulk_img_lbl->text(), "Applied to 3 item(s).");
}

TEST_F(BulkReviewWindow, CancelWritesNoReviewedFields) {
    Opened c("varistack");
    fill_bucket(*c.w, {jacket("a")});
    QPointer<BulkReviewAssistant> p = open(*c.w);
    ASSERT_TRUE(wait_for([&] { return p->rows[0].prep_ready; }));
    QTest::mouseClick(p->cancel_btn, Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return !p; }));
    const Record& item = *c->st._draft_items[0];
    // What the build learned was the window's: closed without Apply, the row is as it was.
    EXPECT_EQ(item, jacket("a"));
    EXPECT_FALSE(item.contains("ai_result"));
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
    ASSERT_TRUE(wait_for([&] { return log->blocks_delivered() > 2; }));
    p->_close_bulk_popup();
    ASSERT_TRUE(wait_for([&] { return !p; }));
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
    ASSERT_TRUE(wait_for([&] { return log->blocks_delivered() > 2; }));
    QTest::mouseClick(p->cards[3].mic, Qt::LeftButton);
    EXPECT_FALSE(p->recording());  // row 1 stopped at once, its audio dropped
    EXPECT_EQ(p->cards[1].mic->text(), QString::fromUtf8("🎤"));
    ASSERT_TRUE(wait_for([&] { return p->recording() && p->active_idx == 3; }));
    EXPECT_EQ(p->cards[3].mic->text(), QString::fromUtf8("⏹"));
    const size_t before = log->blocks_delivered();
    ASSERT_TRUE(wait_for([&] { return log->blocks_delivered() > before + 1; }));  // row 3 has audio to send
    p->_toggle_recording(3);  // stops with upload
    ASSERT_TRUE(wait_for([&] { return requests("/web/ai/describe-item") == 1u; })) << requests("/web/ai/describe-item");
    ASSERT_TRUE(wait_for([&] { return !p->rows[3].voice_note.isEmpty(); }));
    EXPECT_TRUE(p->rows[1].voice_note.isEmpty());
}

TEST_F(BulkReviewWindow, EscapeClosesLikeCancel) {
    Opened c("varistack");
    fill_bucket(*c.w, {jacket("a")});
    QPointer<BulkReviewAssistant> p = open(*c.w);
    QTest::keyClick(p.data(), Qt::Key_Escape);
    ASSERT_TRUE(wait_for([&] { return !p; }));
}

// Closing saves what the seller changed (here the instruction, typed just
// before) and leaves the values it only showed as the file holds them.
TEST_F(BulkReviewWindow, SettingsAreReadClampedAndTheSellersChangesSavedAtClose) {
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
    ASSERT_TRUE(wait_for([&] { return !p; }));
    const Record saved = settings.read_config()["manage_listings"];
    EXPECT_EQ(saved["bulk_ai_prompt"], "short titles");
    EXPECT_EQ(saved["bulk_min_accuracy"], 5);
    EXPECT_EQ(saved["bulk_desc_style"], "html");
}

// Another running copy saves the three settings while this window is open:
// closing it unchanged writes none of them back, and a change of the
// seller's (the style here, which saves at once) writes only that one.
TEST_F(BulkReviewWindow, OnlyTheSettingsTheSellerChangedAreWrittenOverAnotherCopysSave) {
    Opened c("varistack");
    fill_bucket(*c.w, {jacket("a")});
    QPointer<BulkReviewAssistant> p = open(*c.w);
    ASSERT_TRUE(test::other_copy({"set", "/manage_listings/bulk_min_accuracy", "85", "set",
                                  "/manage_listings/bulk_desc_style", R"("raw")", "set",
                                  "/manage_listings/bulk_ai_prompt", R"("From the other copy")"}));
    const Record theirs = settings.read_config()["manage_listings"];
    QTest::mouseClick(p->cancel_btn, Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return !p; }));
    test::settle(200);
    EXPECT_EQ(settings.read_config()["manage_listings"], theirs);

    p = open(*c.w);
    EXPECT_EQ(p->prompt_edit->text(), "From the other copy") << "opened again, it reads what was saved";
    ASSERT_TRUE(test::other_copy_sets("/manage_listings/bulk_ai_prompt", "Newer"));
    p->style_factual->setChecked(true);
    QTest::mouseClick(p->cancel_btn, Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return !p; }));
    const Record saved = settings.read_config()["manage_listings"];
    EXPECT_EQ(saved["bulk_desc_style"], "factual");
    EXPECT_EQ(saved["bulk_ai_prompt"], "Newer");
    EXPECT_EQ(saved["bulk_min_accuracy"], 85);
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
    ASSERT_TRUE(wait_for([&] { return p->rows[0].prep_ready; }));
    EXPECT_EQ(requests("/web/ai/analyze_description"), 0u);
    EXPECT_EQ(requests("/web/ai/analyze-images"), 1u);
    EXPECT_EQ(p->rows[0].prep_values["specific::Maat"], "M");  // taken from the standing result

    // A note the result was not made from asks the server again.
    p->rows[0].voice_note = "maat L";
    p->_queue_prepare_row(0, "again");
    ASSERT_TRUE(wait_for([&] { return requests("/web/ai/analyze_description") == 1u; }))
        << requests("/web/ai/analyze_description");
}

TEST_F(BulkReviewWindow, ARecordingCutAtTheTimeLimitSaysSo) {
    auto log = std::make_shared<voice::FakeCaptureLog>();
    // Ten-second blocks as fast as they come: the limit arrives in a moment.
    voice::ScopedCaptureFactory mic(voice::fake_capture_factory({{voice::Block(160000, 1)}, true, {}}, log));
    server().fault("/web/ai/describe-item", "delay", 1, {{"delay_ms", 3000}});
    Opened c("varistack");
    fill_bucket(*c.w, {jacket("a")});
    QPointer<BulkReviewAssistant> p = open(*c.w);
    p->rows[0].include = false;  // no review build of its own changes the status meanwhile
    p->_toggle_recording(0);
    ASSERT_TRUE(wait_for([&] { return log->opened() == 1 && !p->recording(); }));
    EXPECT_EQ(p->rows[0].status_text.toStdString(), "Recording stopped after 10 minutes. Transcribing...");
    ASSERT_TRUE(wait_for([&] { return requests("/web/ai/describe-item") == 1u; }));
}

TEST_F(BulkReviewWindow, ApplyRefusesWhatTheItemAssistantRefuses) {
    Opened c("varistack");
    Record item = jacket("a");
    item["price"] = 20;
    item["qty"] = 2;
    fill_bucket(*c.w, {item});
    QPointer<BulkReviewAssistant> p = open(*c.w);
    ASSERT_TRUE(wait_for([&] { return p->rows[0].prep_ready && p->primary_btn->isEnabled(); }));
    struct Case { const char* field; const char* value; const char* refusal; };
    const Case cases[] = {
        {"price::Price", "-5", "Jas a: The price -5 must be above 0 and at most 100000."},
        {"price::Price", "0", "Jas a: The price 0 must be above 0 and at most 100000."},
        {"price::Price", "1e308", "Jas a: The price 1e308 must be above 0 and at most 100000."},
        {"quantity::Quantity", "-3", "Jas a: The quantity -3 must be a whole number from 0 to 100000."},
        {"quantity::Quantity", "9.3e18", "Jas a: The quantity 9.3e18 must be a whole number from 0 to 100000."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.value);
        p->rows[0].prep_values = Record::object();
        p->rows[0].prep_values[k.field] = k.value;
        p->rows[0].prep_checked[k.field] = true;
        BoxAnswerer boxes;
        boxes.answer = QMessageBox::Ok;
        QTest::mouseClick(p->primary_btn, Qt::LeftButton);
        ASSERT_TRUE(wait_for([&] { return !boxes.seen.empty(); }));
        EXPECT_EQ(boxes.seen[0].text, k.refusal);
        ASSERT_TRUE(p);  // nothing applied, the window stays open
        EXPECT_EQ((*c->st._draft_items[0])["price"], 20);
        EXPECT_EQ((*c->st._draft_items[0])["qty"], 2);
        EXPECT_FALSE(c->st._draft_items[0]->contains("category_site"));
    }
}

TEST_F(BulkReviewWindow, TheSellersOwnDescriptionStaysUnlessItsRowIsTicked) {
    Opened c("varistack");
    Record own = jacket("a");
    own["description_override"] = "Mijn eigen tekst";
    own["description_source"] = "manual";
    fill_bucket(*c.w, {own, jacket("b")});
    QPointer<BulkReviewAssistant> p = open(*c.w);
    p->rows[0].voice_note = "blauw, maat M";  // before the queue starts (120 ms)
    p->rows[1].voice_note = "rood, maat L";
    const QString apply_text = QString::fromUtf8("✔  Apply reviewed items");
    ASSERT_TRUE(wait_for([&] { return p->primary_btn->text() == apply_text; })) << p->primary_btn->text().toStdString();
    EXPECT_FALSE(p->rows[0].review_desc_checked);
    EXPECT_TRUE(p->rows[1].review_desc_checked);
    p->_expand_row(0);
    QCheckBox* use = nullptr;
    for (QCheckBox* box : p->cards[0].panel->findChildren<QCheckBox*>())
        if (box->accessibleName() == "Use the description") use = box;
    ASSERT_TRUE(use);
    EXPECT_FALSE(use->isChecked());
    QLabel* shown = p->cards[0].panel->findChild<QLabel*>("DescriptionPreview");
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->text().isEmpty());

    QTest::mouseClick(p->primary_btn, Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return !p; }));
    EXPECT_EQ((*c->st._draft_items[0])["description_override"], "Mijn eigen tekst");
    EXPECT_EQ((*c->st._draft_items[0])["description_source"], "manual");
    EXPECT_FALSE(qv::text_at(*c->st._draft_items[1], "description_override").isEmpty());
}

TEST_F(BulkReviewWindow, ApplyWritesOnlyAConditionTheCategoryOffers) {
    Opened c("varistack");
    auto with_condition = [](Record item) {
        item["condition_label"] = "Nieuw";
        item["condition_id"] = "1000";
        return item;
    };
    Record broken = with_condition(jacket("c"));
    broken["category_id"] = "400200";  // the stand-in's conditions of this category fail
    fill_bucket(*c.w, {with_condition(jacket("a")), with_condition(jacket("b")), broken});
    QPointer<BulkReviewAssistant> p = open(*c.w);
    const QString apply_text = QString::fromUtf8("✔  Apply reviewed items");
    ASSERT_TRUE(wait_for([&] { return p->primary_btn->text() == apply_text; })) << p->primary_btn->text().toStdString();
    const char* values[] = {"Sehr gut", "Used", "Used"};
    for (int i = 0; i < 3; ++i) {
        p->rows[i].prep_values["condition::Condition"] = values[i];
        p->rows[i].prep_checked["condition::Condition"] = true;
    }
    QTest::mouseClick(p->primary_btn, Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return !p; }));
    struct Want { const char* label; const char* id; bool locked; };
    const Want wants[] = {{"Nieuw", "1000", false},  // none of the category's options: neither stored nor locked
                          {"Used", "3000", true},
                          {"Nieuw", "1000", false}};  // the options are unknown: the condition stays
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Record& item = *c->st._draft_items[i];
        EXPECT_EQ(item["condition_label"], wants[i].label);
        EXPECT_EQ(item["condition_id"], wants[i].id);
        EXPECT_EQ(item.contains("_condition_locked"), wants[i].locked);
    }
}

// Amounts in other roles are no price, and numbers read as written: what
// each row's note writes into its item's price of 40.
TEST_F(BulkReviewWindow, ANotesPriceIsTheAmountItAsksFor) {
    Opened c("varistack");
    struct Case { const char* note; double price; };
    const Case cases[] = {
        {"Verzenden kan voor \u20AC 6,95", 40.0},
        {"original price \u20AC89, asking \u20AC25", 25.0},
        {"nieuwprijs 89 euro, ik wil er 25 euro voor hebben", 25.0},
        {"prijs \u20AC 1 250", 1250.0},
        {"prijs \u22125 euro", 40.0},
        // Only a statement is a price: a price paid, a price list, a range
        // and an amount in prose leave the 40.
        {"Bought for \u00A380", 40.0},
        {"\u00A310 each or 3 for \u00A325", 40.0},
        {"20 tot 25 euro", 40.0},
        {"mooie jas 15 euro", 40.0},
        {"Staat: nieuw\nVraagprijs: \u20AC 25", 25.0},
        {"aantal 2 250 euro", 250.0},
    };
    std::vector<Record> items;
    for (size_t i = 0; i < std::size(cases); ++i) {
        Record r = jacket(("p" + std::to_string(i)).c_str());
        r["price"] = 40;
        items.push_back(r);
    }
    fill_bucket(*c.w, items);
    QPointer<BulkReviewAssistant> p = open(*c.w);
    for (size_t i = 0; i < std::size(cases); ++i) p->rows[i].voice_note = QString::fromUtf8(cases[i].note);
    const QString apply_text = QString::fromUtf8("✔  Apply reviewed items");
    ASSERT_TRUE(wait_for([&] { return p->primary_btn->text() == apply_text; })) << p->primary_btn->text().toStdString();
    QTest::mouseClick(p->primary_btn, Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return !p; }));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].note);
        EXPECT_DOUBLE_EQ((*c->st._draft_items[i]).value("price", 0.0), cases[i].price);
    }
}

// A new answer's specifics are among the row's fields as soon as it is
// built: the facts are read from the item with its new answer.
TEST_F(BulkReviewWindow, ANewAnswersSpecificsAreAmongTheRowsFields) {
    Opened c("varistack");
    Record item = jacket("a");
    item["clean_title"] = "Jas Zara";
    fill_bucket(*c.w, {item});
    QPointer<BulkReviewAssistant> p = open(*c.w);
    p->rows[0].voice_note = "mooie jas";
    ASSERT_TRUE(wait_for([&] { return p->rows[0].prep_ready; }));
    EXPECT_EQ(requests("/web/ai/analyze_description"), 1u);
    EXPECT_EQ(p->rows[0].prep_values["specific::Merk"], "Zara");
    // The answer is the review's until its Apply writes it.
    EXPECT_EQ(ai::bulk_row_item(p->rows[0])["ai_result"]["specifics"]["Merk"], "Zara");
    EXPECT_FALSE(c->st._draft_items[0]->contains("ai_result"));
}

// A category without item specifics is known to have none: every card gets
// its review (condition, price, quantity) and Apply writes it, in every
// mode. Only a category whose specifics the server could not tell leaves
// its card red, and says why.
TEST_F(BulkReviewWindow, ACategoryWithoutSpecificsIsReadyInEveryMode) {
    const char* const kNone = "200104";  // the stand-in's category without aspects
    const QString apply_text = QString::fromUtf8("✔  Apply reviewed items");
    for (const char* mode : {"single", "listings", "varistack"}) {
        SCOPED_TRACE(mode);
        Opened c(mode);
        Record item = {{"key", "a"}, {"clean_title", "Speldje"}, {"price", 5}, {"specifics", {{"C:Soort", "Broche"}}}};
        if (std::string(mode) == "listings") {
            c->st.draft_category_id.set(kNone);
            c->st.draft_category_display.set("200104 - Overige speldjes");
        } else {
            item["category_id"] = kNone;
            item["category_display"] = "Overige speldjes";
        }
        fill_bucket(*c.w, {item});
        QPointer<BulkReviewAssistant> p = open(*c.w);
        EXPECT_TRUE(wait_for([&] { return p->primary_btn->text() == apply_text; }))
            << p->rows[0].status_text.toStdString() << " | " << p->primary_btn->text().toStdString();
        EXPECT_FALSE(p->rows[0].status_text.contains("No category specifics found"));
        p->_expand_row(0);
        bool says_none = false;
        for (QLabel* l : p->cards[0].panel->findChildren<QLabel*>())
            says_none = says_none || l->text() == "This category has no item specifics.";
        EXPECT_TRUE(says_none) << "the card's specifics say there are none, not that they are loading";
        if (!p->rows[0].prep_ready) {
            ADD_FAILURE() << "the card is not ready";
            p->_close_bulk_popup();
            continue;
        }
        p->rows[0].prep_values["price::Price"] = "7,50";
        p->rows[0].prep_checked["price::Price"] = true;
        QTest::mouseClick(p->primary_btn, Qt::LeftButton);
        ASSERT_TRUE(wait_for([&] { return !p; }));
        const Record& applied = *c->st._draft_items[0];
        EXPECT_EQ(applied["price"], 7.5);
        EXPECT_EQ(applied["specifics"], (Record{{"C:Soort", "Broche"}})) << "nothing to check them against: they stay";
    }

    // The server cannot tell: that is no "none".
    server().fault("/web/aspects", "500", 10);
    Opened c("single");
    fill_bucket(*c.w, {{{"key", "a"}, {"clean_title", "Speldje"}, {"category_id", "200103"}, {"category_display", "x"}}});
    QPointer<BulkReviewAssistant> p = open(*c.w);
    ASSERT_TRUE(wait_for([&] { return p->rows[0].status_text.startsWith("No category specifics found"); }))
        << p->rows[0].status_text.toStdString();
    EXPECT_FALSE(p->rows[0].prep_ready);
    EXPECT_EQ(p->rows[0].status_fg, ai::kBulkRed);
}

// Apply writes the cards checked at the press into their own items: one
// whose item left the bucket before the rows were written (here a draft
// brought another item of its key) is skipped, and the line says so.
TEST_F(BulkReviewWindow, ACheckedCardWhoseItemLeftIsSkippedAndNamed) {
    Opened c("varistack");
    fill_bucket(*c.w, {jacket("a"), jacket("b")});
    QPointer<BulkReviewAssistant> p = open(*c.w);
    const QString apply_text = QString::fromUtf8("✔  Apply reviewed items");
    ASSERT_TRUE(wait_for([&] { return p->primary_btn->text() == apply_text; })) << p->primary_btn->text().toStdString();
    for (ai::BulkRow& row : p->rows) {
        row.review_title_value = "Beoordeeld";
        row.review_title_checked = true;
    }
    const manager::ItemView b = c->st._draft_items.find("b");
    p->_run_bulk_primary_action();  // the press
    // Before the rows are written (on a later turn of the event loop), "b" is replaced.
    manager::ItemViews now;
    now.push_back(c->st._draft_items.find("a"));
    now.push_back(manager::make_draft_item(jacket("b")));
    c->bucket()._replace_draft_items(manager::DraftList(now), "a");
    ASSERT_TRUE(wait_for([&] { return !p; }));
    EXPECT_EQ((*c->st._draft_items.find("a"))["clean_title"], "Beoordeeld");
    EXPECT_EQ((*c->st._draft_items.find("b"))["clean_title"], "Jas b") << "the newcomer of its key is not written";
    EXPECT_EQ((*b)["clean_title"], "Jas b") << "nor the item that left";
    EXPECT_EQ(c->bucket()._bulk_img_lbl->text(),
              "Applied to 1 item(s). The review was not applied to \"Jas b\": the row left the bucket meanwhile.");
    ASSERT_EQ(c->st.steps.undo().size(), 1u);
    c->cells()._undo_cell_edit();
    EXPECT_EQ((*c->st._draft_items.find("a"))["clean_title"], "Jas a");
}

// "Bulk Review Assistant (selection)" opens on the rows selected at the
// press, also when the AI switch asks first and the bucket changes while the
// question is up: another row selected, a chosen row replaced by a newcomer
// of its key. The row that left is named, the newcomer gets no card.
TEST_F(BulkReviewWindow, OpensOnTheRowsOfThePressWhateverChangesWhileTheSwitchIsAsked) {
    struct Case {
        const char* name;
        bool c_leaves;
    };
    for (const Case k : {Case{"another row selected", false}, Case{"row c replaced by a newcomer", true}}) {
        SCOPED_TRACE(k.name);
        test::Shown c("listings");
        fill_bucket(*c.w, {jacket("a"), jacket("b"), jacket("c")});
        const manager::ItemView b = c->st._draft_items.find("b"), chosen_c = c->st._draft_items.find("c");
        c->bucket().select_keys({"b", "c"});
        c->ai()._set_item_assistant_ai_enabled(false);
        BoxAnswerer boxes({{"Item Assistant disabled", QMessageBox::Yes}});
        manager::ItemView newcomer;
        const test::OnBoxShown meanwhile([&] {
            if (k.c_leaves) {
                manager::ItemViews now{c->st._draft_items.find("a"), b};
                now.push_back(newcomer = manager::make_draft_item(jacket("c")));
                c->bucket()._replace_draft_items(manager::DraftList(now), {});
            }
            c->bucket().select_keys({"a"});
        });
        c->ai()._bulk_apply_ai_values();
        QPointer<BulkReviewAssistant> p;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<BulkReviewAssistant*>(top)) p = found;
        ASSERT_TRUE(p);
        ASSERT_EQ(boxes.seen.size(), 1u);
        manager::ItemViews cards;
        for (const ai::BulkRow& row : p->rows) cards.push_back(row.item);
        if (k.c_leaves) {
            EXPECT_EQ(cards, manager::ItemViews{b});
            EXPECT_EQ(c->bucket()._bulk_img_lbl->text(),
                      "The Bulk Review Assistant was not applied to \"Jas c\": the row left the bucket meanwhile.");
        } else {
            EXPECT_EQ(cards, (manager::ItemViews{b, chosen_c}));
            EXPECT_EQ(c->bucket()._bulk_img_lbl->text(), "");
        }
        QTest::mouseClick(p->cancel_btn, Qt::LeftButton);
        ASSERT_TRUE(wait_for([&] { return !p; }));
    }
}
