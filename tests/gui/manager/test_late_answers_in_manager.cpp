// Every late answer carries what the row held when it was asked (the photos
// sent, the description and its source, the category it shows) and lands
// only where the row still holds it: the Item Assistant's answers after its
// window closed, Bulk Review's after it closed, the quick image scan's. What
// did not land is told, like a row that left. An answer that lands is a fact
// of what it was asked for: Ctrl+Z to a state without those photos takes it
// back with them, Ctrl+Y gives it again.

#include <gtest/gtest.h>

#include <QFileDialog>
#include <string>

#include "every_step.h"
#include "gui/manager/preview_pane.h"
#include "gui/manager/quick_scan.h"

using namespace qv;
using namespace qv::gui;
using qv::test::BoxAnswerer;

namespace every_step_undoes {

namespace {

const char* const kDescribe = "/web/ai/analyze_description";
const char* const kImages = "/web/ai/analyze-images";

}  // namespace

class LateAnswers : public HeldAnswers {
protected:
    static std::string desc(ManageListingsWindow& w, const char* key) {
        w.bucket()._refresh_draft_tree();
        const QString shown = w.bucket().cell_text(key, "desc");
        return shown.mid(shown.indexOf(u' ') + 1).toStdString();  // after its badge
    }
    void ai_on(bool on) {
        Record cfg = settings.read_config();
        cfg["item_assistant_ai_enabled"] = on;
        settings.write_config(cfg);
    }
    std::unique_ptr<test::Started> open_with_ai(const char* mode) {
        test::write_settings_over(settings, Record::parse(test::kProfiles));
        ai_on(true);
        auto opened = window_with(mode, {"a", "b", "c"});
        opened->w->cells().clear_edit_history();
        return opened;
    }
    // The Item Assistant on `key`, once it has settled.
    static QPointer<ItemAssistant> assistant_on(ManageListingsWindow& w, const char* key) {
        w.ai()._open_desc_popup(item(w, key));
        QPointer<ItemAssistant> popup = qobject_cast<ItemAssistant*>(w.ai().item_assistant());
        EXPECT_TRUE(popup);
        return popup;
    }
    static void close(QPointer<ItemAssistant>& popup) {
        popup->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !popup; }, test::kWait));
    }
    // "+" a photo on the row, as the preview's file dialog gives it.
    void add_picture(ManageListingsWindow& w, const char* key, int shade) {
        const QString file = QString::fromStdString(photo(QStringLiteral("extra%1.jpg").arg(shade), shade));
        OnModal answer([file](QWidget* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            if (!files) return false;
            files->selectFile(file);
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
            return true;
        });
        w.bucket().select_row(key);
        w.preview()._add_images_to_item(item(w, key));
        settle(w);
    }
    // "X" on the row's first picture.
    static void remove_first_picture(ManageListingsWindow& w, const char* key) {
        w.bucket().select_row(key);
        w.preview()._refresh_preview();
        w.preview()._select_preview_index(0);
        w.preview()._remove_current_image_from_item(item(w, key));
        settle(w);
    }
    QString status(ManageListingsWindow& w) { return w.bucket()._bulk_img_lbl->text(); }
    static bool analysed(const Record& row) {
        return row.contains("image_facts") || row.contains("analysis_id") || row.contains("_predicted_category");
    }
};

// The Item Assistant's "Generate listing" on b, its window closed while the
// answer is on its way; then the seller's own text applied to b in a second
// assistant. The answer lands on nothing: the row keeps the seller's text
// as "Custom", the seller reads why, and Bulk Review afterwards keeps it.
TEST_F(LateAnswers, AnAiAnswerAfterTheSellersOwnTextLandsNowhereAndIsTold) {
    for (const char* mode : kModes) {
        SCOPED_TRACE(mode);
        BoxAnswerer boxes;
        const auto opened = open_with_ai(mode);
        ManageListingsWindow& w = *opened->w;
        server().fault(kDescribe, "hold");
        QPointer<ItemAssistant> first = assistant_on(w, "b");
        settle(w);
        first->note_box()->setPlainText("Wollen herenjas, maat L");
        first->_run_ai();
        ASSERT_TRUE(QTest::qWaitFor([&] { return server().held() == 1; }, test::kWait));
        close(first);

        w.ai()._set_item_assistant_ai_enabled(false);
        QPointer<ItemAssistant> second = assistant_on(w, "b");
        settle(w);
        second->note_box()->setPlainText("Mijn eigen tekst over deze jas.");
        second->_rebuild_facts_blocks();
        second->_apply();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !second; }, test::kWait));
        settle(w);
        ASSERT_EQ(desc(w, "b"), "Custom");
        const Record own = *item(w, "b");
        const size_t steps = w.st.steps.undo().size();

        server().release_held();
        settle(w);
        EXPECT_EQ(*item(w, "b"), own) << "the answer changes nothing of the row";
        EXPECT_EQ(w.st.steps.undo().size(), steps);
        EXPECT_EQ(desc(w, "b"), "Custom");
        EXPECT_EQ(status(w), "The AI answer was not applied to \"b\": its photos, description or category changed "
                             "meanwhile.");
        ctrl(w, Qt::Key_Z);
        EXPECT_FALSE(item(w, "b")->contains("ai_result")) << "Ctrl+Z of the Apply gives back the row without an answer";
        EXPECT_NE(desc(w, "b"), "AI draft");
    }
}

// The same answer with nothing changed meanwhile lands, as before: the row's
// AI result and "AI draft", and no step of undo. A step that changed the
// row's photos before it landed (here "+" taken back and given again) takes
// the answer back and forth with the photos it was asked for.
TEST_F(LateAnswers, AnAnswerForTheRowAsItStandsLandsAndGoesWithWhatItWasAskedFor) {
    for (const char* mode : kModes) {
        SCOPED_TRACE(mode);
        BoxAnswerer boxes;
        const auto opened = open_with_ai(mode);
        ManageListingsWindow& w = *opened->w;
        add_picture(w, "b", 40);
        const Record before_answer = *item(w, "b");
        server().fault(kImages, "hold", 1);
        QPointer<ItemAssistant> popup = assistant_on(w, "b");
        popup->_run_image_analysis();
        ASSERT_TRUE(QTest::qWaitFor([&] { return server().held() >= 1; }, test::kWait));
        close(popup);
        const size_t steps = w.st.steps.undo().size();
        server().release_held();
        settle(w);
        ASSERT_TRUE(analysed(*item(w, "b"))) << "the answer landed";
        EXPECT_EQ(w.st.steps.undo().size(), steps) << "an answer is no step of its own";
        const Record landed = *item(w, "b");
        ctrl(w, Qt::Key_Z);
        EXPECT_FALSE(analysed(*item(w, "b"))) << "without the photo it was asked about, the row has no analysis";
        ctrl(w, Qt::Key_Y);
        EXPECT_EQ(*item(w, "b"), landed) << "with it again, the analysis is back";
        EXPECT_NE(*item(w, "b"), before_answer);
    }
}

// Bulk Review closed while its photo analysis for b is on its way; b's
// photo replaced meanwhile ("+" a new one, "X" on the old). The old photo's
// analysis reaches nothing: no title suggestion, no facts, and the seller
// reads that it was not applied.
TEST_F(LateAnswers, BulkReviewsPhotoAnalysisForAPhotoTheRowNoLongerHasLandsNowhere) {
    for (const char* mode : kModes) {
        SCOPED_TRACE(mode);
        BoxAnswerer boxes;
        const auto opened = open_with_ai(mode);
        ManageListingsWindow& w = *opened->w;
        server().fault(kImages, "hold", -1);
        QPointer<BulkReviewAssistant> p =
            static_cast<BulkReviewAssistant*>(w.ai()._open_bulk_apply_popup({item(w, "b")}));
        ASSERT_TRUE(p);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server().held() >= 1; }, test::kWait));
        QTest::mouseClick(p->cancel_btn, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !p; }, test::kWait));
        add_picture(w, "b", 50);
        remove_first_picture(w, "b");
        const Record replaced = *item(w, "b");
        server().control("DELETE", "/__stub/faults");
        server().release_held();
        // The answer is told when it arrives; what it changed is judged after that.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return status(w).contains("was not applied to \"b\": its photos, description or category changed "
                                          "meanwhile.");
            },
            test::kWait))
            << status(w).toStdString();
        settle(w);
        EXPECT_EQ(*item(w, "b"), replaced);
        EXPECT_FALSE(analysed(*item(w, "b")));
    }
}

// The quick image scan in the same case lands nothing, and its summary says
// that the row's findings were not applied instead of counting it analysed.
TEST_F(LateAnswers, TheQuickScanNamesARowWhosePhotoChangedMeanwhile) {
    for (const char* mode : kModes) {
        SCOPED_TRACE(mode);
        BoxAnswerer boxes;
        const auto opened = open_with_ai(mode);
        ManageListingsWindow& w = *opened->w;
        server().fault(kImages, "hold", 1);
        w.bucket().select_keys({"b"});
        w.ai()._bulk_analyze_images();
        ASSERT_TRUE(QTest::qWaitFor([&] { return server().held() == 1; }, test::kWait));
        add_picture(w, "b", 60);
        remove_first_picture(w, "b");
        const Record replaced = *item(w, "b");
        server().release_held();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !quick_scan_running(w); }, test::kWait));
        settle(w);
        EXPECT_EQ(*item(w, "b"), replaced);
        EXPECT_EQ(status(w), "Done — 0 item(s) analyzed. \"Quick image scan\" was not applied to \"b\": its photos, "
                             "description or category changed meanwhile.");
    }
}

// Single items: the Item Assistant's image analysis for b, its window closed,
// then another category picked for b: the analysis (its predicted category
// among it) lands nowhere.
TEST_F(LateAnswers, AnAnalysisForTheCategoryTheRowLeftLandsNowhere) {
    BoxAnswerer boxes;
    const auto opened = open_with_ai("single");
    ManageListingsWindow& w = *opened->w;
    server().fault(kImages, "hold", 1);
    QPointer<ItemAssistant> popup = assistant_on(w, "b");
    popup->_run_image_analysis();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server().held() >= 1; }, test::kWait));
    close(popup);
    category_picker(w, "b", "jurken");
    const Record picked = *item(w, "b");
    server().release_held();
    settle(w);
    EXPECT_EQ(*item(w, "b"), picked);
    EXPECT_EQ(status(w), "The image analysis was not applied to \"b\": its photos, description or category changed "
                         "meanwhile.");
}

}  // namespace every_step_undoes
