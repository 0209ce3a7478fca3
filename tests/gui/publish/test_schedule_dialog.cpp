// The "Publish scheduler" dialog as the seller uses it: what it shows, the
// picker, the interval checks, saving and cancelling.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "gui/publish/schedule_dialog.h"
#include "settings/config.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"

namespace qv::test {
namespace {

using gui::PublishScheduleDialog;

// The dialog takes its clock as a function, so handing it this fixed moment makes time-based
// results exact: the start first proposed to the picker is 10:00 plus 30 minutes, 10:30, on
// whatever day the tests run.
const QDateTime kNow(QDate(2025, 3, 10), QTime(10, 0, 0));

class ScheduleDialog : public ::testing::Test {
protected:
    TempSettings settings;
    std::vector<std::optional<QDateTime>> asked;  // the picker's starting times
    // What the test's picker returns: a text counts as a pick, and no value counts as the seller
    // cancelling.
    std::optional<QString> picker_answer;

    // The lambda holds the fixture by pointer and reads picker_answer when it is called, so a test
    // can change the answer after the dialog is open. For the same reason the fixture has to
    // outlive the dialog.
    PublishScheduleDialog::Picker picker() {
        return [this](QWidget*, const std::optional<QDateTime>& initial) {
            asked.push_back(initial);
            return picker_answer;
        };
    }
    std::unique_ptr<PublishScheduleDialog> open() {
        auto d = std::make_unique<PublishScheduleDialog>(nullptr, [] { return kNow; }, picker());
        d->show();
        return d;
    }
};

// The settings are written before open(), since the dialog fills itself from them. The stored
// start loses the spaces around it, and the stored text "-5" shows as 0, so a negative saved
// interval does not reach the field.
TEST_F(ScheduleDialog, ShowsTheSavedScheduleAndWhereItApplies) {
    // A start that has passed is still shown as picked; the dialog does not judge it.
    settings.write_config(Record{{"schedule", {{"start_datetime", " 2020-01-01 08:00:00 "}, {"interval_minutes", "-5"}}}});
    auto d = open();
    EXPECT_EQ(d->windowTitle(), "Publish scheduler");
    EXPECT_EQ(d->start_label()->text(), "Online on:  2020-01-01 08:00:00");
    EXPECT_EQ(d->interval_field()->text(), "0");
    bool applies = false;
    for (QLabel* l : d->findChildren<QLabel*>()) applies = applies || l->text().contains("Collections and Single items");
    EXPECT_TRUE(applies);
    for (QLabel* l : d->findChildren<QLabel*>())
        if (l->text() == "Time between listings (min):") EXPECT_EQ(l->buddy(), d->interval_field());
    shoot(d.get(), "publish_scheduler");
}

TEST_F(ScheduleDialog, PickAndClear) {
    auto d = open();
    EXPECT_EQ(d->start_label()->text(), "Publish immediately");
    // The picker may answer with a T and without seconds; picked_start() gives the same moment as
    // "2025-03-12 09:30:00", the form the settings file uses.
    picker_answer = "2025-03-12T09:30";
    d->pick_button()->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], kNow.addSecs(30 * 60));  // nothing picked yet: half an hour from now
    EXPECT_EQ(d->picked_start(), "2025-03-12 09:30:00");
    EXPECT_EQ(d->start_label()->text(), "Online on:  2025-03-12 09:30:00");

    picker_answer.reset();  // the seller cancels the picker: the start stays
    d->pick_button()->click();
    EXPECT_EQ(asked[1], QDateTime(QDate(2025, 3, 12), QTime(9, 30)));
    EXPECT_EQ(d->picked_start(), "2025-03-12 09:30:00");

    d->clear_button()->click();
    EXPECT_EQ(d->picked_start(), "");
    EXPECT_EQ(d->start_label()->text(), "Publish immediately");
}

TEST_F(ScheduleDialog, IntervalIsCheckedOnContinue) {
    settings.write_config(Record{{"schedule", {{"start_datetime", "2025-03-12 09:30:00"}, {"interval_minutes", 5}}}});
    const std::string before = settings.read_config_text();
    struct Case {
        const char* typed;
        const char* warning;
    };
    const Case refused[] = {{"-5", "Interval cannot be negative."}, {"5.5", "Interval must be a number."}};
    auto d = open();
    for (const auto& c : refused) {
        SCOPED_TRACE(c.typed);
        // A new recorder for each case, so seen[0] is the box of this case and not one left from
        // the case before.
        BoxAnswerer boxes;
        d->interval_field()->setText(c.typed);
        d->continue_button()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000));
        EXPECT_EQ(boxes.seen[0].title, "Scheduler");
        EXPECT_EQ(boxes.seen[0].text, c.warning);
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(d->saved());
        // Comparing the raw text and not the parsed values also catches a save that rewrites the
        // file with the same content in another layout.
        EXPECT_EQ(settings.read_config_text(), before);
    }
    // "Clear" then "Continue" with an empty field: no start, no delay.
    d->clear_button()->click();
    d->interval_field()->setText("");
    d->continue_button()->click();
    EXPECT_TRUE(d->saved());
    EXPECT_FALSE(d->isVisible());
    // Both keys stay in the file: the cleared start as empty text, the empty interval as the
    // number 0.
    EXPECT_EQ(settings.read_config()["schedule"], (Record{{"start_datetime", ""}, {"interval_minutes", 0}}));
}

TEST_F(ScheduleDialog, CancelSavesNothing) {
    settings.write_config(Record{{"schedule", {{"start_datetime", ""}, {"interval_minutes", 5}}}, {"site", "NL"}});
    const std::string before = settings.read_config_text();
    picker_answer = "2025-03-12 09:30:00";
    // Armed before the dialog opens, because the call below returns once the dialog has been
    // closed; the handler does the seller's clicks meanwhile.
    answer_modal([](QWidget* w) {
        auto* d = qobject_cast<PublishScheduleDialog*>(w);
        ASSERT_NE(d, nullptr);
        d->pick_button()->click();
        d->interval_field()->setText("30");
        d->cancel_button()->click();
    });
    EXPECT_FALSE(gui::_open_single_publish_schedule_dialog(nullptr, [] { return kNow; }, picker()));
    EXPECT_EQ(settings.read_config_text(), before);

    answer_modal([](QWidget* w) {
        auto* d = qobject_cast<PublishScheduleDialog*>(w);
        ASSERT_NE(d, nullptr);
        d->pick_button()->click();
        d->interval_field()->setText("30");
        d->continue_button()->click();
    });
    EXPECT_TRUE(gui::_open_single_publish_schedule_dialog(nullptr, [] { return kNow; }, picker()));
    // Compared as a whole, so it also shows that "site", which the dialog has no part in, survives
    // the save.
    EXPECT_EQ(settings.read_config(),
              (Record{{"schedule", {{"start_datetime", "2025-03-12 09:30:00"}, {"interval_minutes", 30}}}, {"site", "NL"}}));
}

TEST_F(ScheduleDialog, AFailedSaveSaysSoAndWhyAndStaysOpen) {
    auto d = open();
    d->interval_field()->setText("15");
    BoxAnswerer boxes;
    auto ops = utils::default_file_ops();
    ops.write = [](const std::string&, const std::string&) { return std::make_error_code(std::errc::no_space_on_device); };
    utils::set_file_ops(ops);
    d->continue_button()->click();
    // The save runs within the click, so the failing writer can go right after it. Restoring it
    // before the next ASSERT matters: a failing ASSERT leaves the test at once, and the failing
    // writer would stay in place for later tests.
    utils::reset_file_ops();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000));
    EXPECT_EQ(boxes.seen[0].title, "Settings not saved");
    EXPECT_EQ(boxes.seen[0].text,
              "Your change could not be written to the settings file, so it was not saved.\n\nThe disk is full.\n\n"
              "Free some disk space, then make the change again.");
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(d->saved());
    // The seller tries again once the file can be written.
    d->continue_button()->click();
    EXPECT_TRUE(d->saved());
    EXPECT_EQ(settings.read_config()["schedule"]["interval_minutes"], 15);
}

}  // namespace
}  // namespace qv::test
