// The quick image scan in the listings manager, against devserver.
#include <gtest/gtest.h>

#include <QSignalBlocker>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QImage>

#include "base/async.h"
#include "gui/manager/ai_part.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/preview_card.h"
#include "gui/manager/quick_scan.h"
#include "manager/aspect_schema.h"
#include "manager/draft_items.h"
#include "settings/config.h"
#include "support/bucket_write.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "support/print_qt.h"
#include "opened_window.h"

using namespace qv;
using namespace qv::gui;
using qv::test::BoxAnswerer;
using qv::test::settle;

namespace {

// The faults set on the server and the journal lookups name the request by this one path, so both
// speak of the same endpoint.
const char* const kImages = "/web/ai/analyze-images";

// Holds one open manager window for a test. The pointer `w` turns null when the window is
// destroyed, which the test that closes the window relies on.
struct ScanWindow : test::Shown {
    using Shown::Shown;
    QString feedback() const { return w->bucket()._bulk_img_lbl->text(); }
    // Starts the scan and waits for its summary.
    QString scan() const {
        // The press returns while the requests are still under way, so the wait has to keep the
        // event loop turning until the run ends. `!w` is tested first because `quick_scan_running`
        // needs a window that still exists.
        w->ai()._bulk_analyze_images();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w || !quick_scan_running(*w); }, 60000));
        return feedback();
    }
};

// A row with remote pictures (devserver never fetches them).
Record row(const QString& key, const QString& title, int pictures = 2, const QString& category = {}) {
    // The addresses are made from the key and a counter: `row("a", title, 2)` gets a0.jpg and
    // a1.jpg. With `pictures` 0 both picture lists stay empty, which makes an item that has
    // nothing to send.
    Record urls = Record::array();
    for (int i = 0; i < pictures; ++i) urls.push_back("https://i.example/" + to_std(key) + std::to_string(i) + ".jpg");
    // The title is put in `a1` as well as in `clean_title`, because `add_rows` restores the title
    // from `a1` after the bucket has taken the row.
    Record r{{"source", "local"}, {"key", to_std(key)}, {"clean_title", to_std(title)}, {"qty", 1},
             {"images", Record::array()}, {"images_url", urls}, {"a1", to_std(title)}, {"a2", ""}};
    if (!category.isEmpty()) r["category_id"] = to_std(category);
    return r;
}

// Adds the rows; the titles stay as given, whatever the profile would make of them.
void add_rows(const ScanWindow& win, const std::vector<Record>& rows) {
    win->bucket()._add_rows_to_draft(rows);
    // This goes over the whole bucket, not just the new rows, so a row whose `a1` is missing would
    // end up with an empty title. The summaries checked below quote titles, so they must be
    // exactly the ones passed to `row`.
    for (const manager::ItemView& it : win->st._draft_items) (*test::writable(it))["clean_title"] = it->value("a1", "");
}

manager::ItemView item_of(const ScanWindow& win, const QString& key) { return win->st._draft_items.find(key); }

class QuickScan : public test::ServerTest {
protected:
    void SetUp() override {
        test::ServerTest::SetUp();
        server().sign_in("seller_one");
    }
};

}  // namespace

// Three reasons are met in turn: an empty bucket, no selection, and the AI switch turned off.
// `boxes.seen` keeps growing, so the index of a box tells which press opened it.
TEST_F(QuickScan, WhyAScanDoesNotStart) {
    ScanWindow win("listings");
    BoxAnswerer boxes;
    win->ai()._bulk_analyze_images();
    add_rows(win, {row("a", "Ford speldje")});
    test::settle();
    {
        // The preview selects the first row again whenever the selection empties;
        // a table whose rows are all filtered away is left with none.
        const QSignalBlocker quiet(win.w->bucket().tree_draft->selectionModel());
        // The blocker lives just for this block. Selecting "a" further down must send its signals
        // again.
        win.w->bucket().select_keys({});
    }
    win->ai()._bulk_analyze_images();
    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[0].title, "Analyze images");
    EXPECT_EQ(boxes.seen[0].text, "No items in the bucket.");
    EXPECT_EQ(boxes.seen[1].text, "Select one or more rows first (or use Select all).");

    // AI off and the seller declines: the switch stays off and nothing is sent.
    win->ai()._set_item_assistant_ai_enabled(false);
    // With a row selected again, the switch is the one obstacle left, so the third box can come
    // from nothing else.
    win.w->bucket().select_keys({"a"});
    boxes.answer = QMessageBox::No;
    win->ai()._bulk_analyze_images();
    ASSERT_EQ(boxes.seen.size(), 3u);
    EXPECT_EQ(boxes.seen[2].title, "Item Assistant disabled");
    EXPECT_FALSE(win->ai()._item_assistant_ai_enabled());
    EXPECT_FALSE(quick_scan_running(*win.w));
    EXPECT_TRUE(win.w->bucket()._bulk_img_progress->isHidden()) << "the bar waits for the first scan";
    EXPECT_TRUE(server().journal_for(kImages).empty());

    // Yes turns it on, repaints the toggle and the scan runs.
    boxes.answer = QMessageBox::Yes;
    // The row is still selected from the declined attempt. One selected item makes one request,
    // which is why the journal goes from empty to a single entry.
    EXPECT_EQ(win.scan(), "Done — 1 item(s) analyzed.");
    EXPECT_EQ(win.w->card()._btn_item_ai_toggle->text(), "AI ON");
    EXPECT_EQ(server().journal_for(kImages).size(), 1u);
}

TEST_F(QuickScan, SelectedRowsGetFactsAndPredictedCategories) {
    ScanWindow win("listings");
    // One item has only photos on disk: they go inline.
    QTemporaryDir dir;
    // Real JPEG files are written because the scan has to read these pictures from disk; the
    // remote addresses of the other rows are never opened.
    Record photos = Record::array();
    for (const char* name : {"d1.jpg", "d2.jpg"}) {
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        ASSERT_TRUE(img.save(dir.filePath(name), "JPG"));
        photos.push_back(dir.filePath(name).toStdString());
    }
    // `row` is asked for no remote pictures and the two files are put in afterwards, so "d" can be
    // scanned from its local files alone.
    Record local = row("d", "Opel sleutelhanger", 0);
    local["images"] = photos;
    // Six rows for six situations: "a" has the category whose aspects are stored below, "b" has no
    // category, "c" has eight pictures, "bare" has none, "other" stays unselected, and "d" has
    // local files.
    add_rows(win, {row("a", "Ford speldje blauw", 2, "555"), row("b", "Heren spijkerjas Levi's"),
                   row("c", "Vintage horloge", 8), row("bare", "No photos", 0), row("other", "Not selected"), local});
    // The category's aspects are known: the scan sends them, and the answer's facts come from them.
    win->category_data().store_aspects(
        win->st._site_code, "555",
        Record::parse(R"([{"name": "Merk", "values": ["Ford", "Opel"]}, {"name": "Kleur", "values": ["Blauw", " "]}])"));
    win.w->bucket().select_keys({"a", "b", "c", "bare", "d"});
    // Qt ignores `click()` on a disabled button, so the button is enabled by hand to make sure
    // that the click starts the scan.
    win.w->card()._preview_analyze_btn->setEnabled(true);
    win.w->card()._preview_analyze_btn->click();
    EXPECT_FALSE(win.w->card()._preview_analyze_btn->isEnabled()) << "disabled while the run goes";
    QProgressBar* bar = win.w->bucket()._bulk_img_progress;
    EXPECT_TRUE(bar->isVisible());
    // The bar counts selected items, not requests: five rows are selected although "bare" will
    // send nothing, so it runs to 5 while the journal ends at 4.
    EXPECT_EQ(bar->maximum(), 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !quick_scan_running(*win.w); }, 60000));

    EXPECT_EQ(win.feedback(), "Done — 5 item(s) analyzed.") << "an item without pictures counts as done";
    EXPECT_EQ(bar->value(), 5);
    EXPECT_TRUE(win.w->card()._preview_analyze_btn->isEnabled());
    EXPECT_EQ(server().journal_for(kImages).size(), 4u) << "no request for the item without pictures";

    const manager::ItemView a = item_of(win, "a");
    Record facts = Record::object();
    // The facts are stored as a list of key and value pairs. Folding them into one object lets the
    // checks look them up by name, whatever their order.
    for (const Record& f : a->value("image_facts", Record::array())) facts[f.value("key", "")] = f.value("value", "");
    EXPECT_EQ(facts["Merk"], "Ford");
    EXPECT_EQ(facts["Kleur"], "Blauw");
    EXPECT_FALSE(a->value("analysis_id", "").empty());
    EXPECT_FALSE(a->value("_predicted_category_candidates", Record::array()).empty());
    EXPECT_EQ(a->value("_predicted_category", ""), "Speldjes en badges");
    EXPECT_EQ(a->value("_predicted_category_id", ""), "200100");
    // These rows have no stored aspects to draw on, so the test asks that an answer was written to
    // them and leaves its content open.
    for (const char* k : {"b", "c", "d"}) {
        SCOPED_TRACE(k);
        const manager::ItemView it = item_of(win, k);
        EXPECT_FALSE(it->value("analysis_id", "").empty());
        EXPECT_TRUE(it->contains("image_facts"));
    }
    EXPECT_FALSE(item_of(win, "bare")->contains("analysis_id"));
    EXPECT_FALSE(item_of(win, "other")->contains("analysis_id")) << "only the selected rows";
    test::shoot(win.w, "quick_scan_done");
}

TEST_F(QuickScan, FailuresAndRateLimitsInTheSummary) {
    // `kind`, `count` and `extra` go to the server's fault as they stand. `count` is the number of
    // requests the fault hits, so with three rows 3 spoils the whole run and 1 leaves two rows to
    // succeed.
    struct Case {
        const char* name;
        const char* kind;
        int count;
        Record extra;
        std::string expected;
    };
    // The detail is 300 characters with two spaces on either side, and 180 x's are expected. The
    // text must therefore be trimmed before it is cut: cutting first would leave 178 x's behind
    // the two leading spaces.
    const std::string long_detail(300, 'x');
    const Case cases[] = {
        {"every request fails", "status", 3, {{"status", 500}, {"body", {{"detail", "  " + long_detail + "  "}}}},
         "Done — 3 item(s) analyzed. 3 failed. First error: " + long_detail.substr(0, 180)},
        {"a body that is no JSON", "status", 1, {{"status", 503}, {"body", "  down for upkeep "}},
         "Done — 3 item(s) analyzed. 1 failed. First error: down for upkeep"},
        {"one rate limit, then success", "429", 1, {{"body", {{"retry_after", 1}}}},
         "Done — 3 item(s) analyzed. Rate limit hit 1x."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one server, so it is reset and signed in again, and a new window is
        // opened. Otherwise a fault or journal left by one case could reach the next.
        server().reset();
        server().sign_in("seller_one");
        ScanWindow win("listings");
        add_rows(win, {row("a", "Ford speldje"), row("b", "Opel sleutelhanger"), row("c", "Jas")});
        win.w->bucket().select_keys({"a", "b", "c"});
        server().fault(kImages, c.kind, c.count, c.extra);
        EXPECT_EQ(win.scan().toStdString(), c.expected);
        // A failed item moves the bar on like a successful one, just as it is included in the
        // number of analyzed items.
        EXPECT_EQ(win.w->bucket()._bulk_img_progress->value(), 3);
    }
}

TEST_F(QuickScan, SingleItemsLoadEachCategorysConditionsFirst) {
    ScanWindow win("single");
    add_rows(win, {row("a", "Ford speldje", 1, "11450")});
    (*test::writable(item_of(win, "a")))["category_id"] = "11450";
    win.w->bucket().select_keys({"a"});
    EXPECT_EQ(win.scan(), "Done — 1 item(s) analyzed.");
    const Record journal = server().journal();
    // `conditions` keeps the first matching journal position and `images` the last. Both start at
    // -1, so if the scan request never came, the comparison below would be something like 3 < -1
    // and fail.
    int conditions = -1, images = -1;
    for (int i = 0; i < static_cast<int>(journal.size()); ++i) {
        const std::string path = journal[i].value("path", "");
        if (path == "/web/conditions" && conditions < 0) conditions = i;
        if (path == kImages) images = i;
    }
    EXPECT_GE(conditions, 0);
    EXPECT_LT(conditions, images) << "the options go with the request";
}

TEST_F(QuickScan, AnItemThatLeftTheBucketIsNotWritten) {
    ScanWindow win("listings");
    add_rows(win, {row("a", "Ford speldje"), row("b", "Opel sleutelhanger")});
    // The view is taken while "a" is still in the bucket. After the swap a lookup by key would no
    // longer find it, yet the test must see that nothing was written to it.
    const manager::ItemView gone = item_of(win, "a");
    win.w->bucket().select_keys({"a", "b"});
    // The delay applies to one request, which holds the first answer back for 500 ms. That leaves
    // time to swap the bucket's items before the answer arrives.
    server().fault(kImages, "delay", 1, {{"delay_ms", 500}});
    // `scan()` would wait for the summary and leave no moment to change the bucket, so the scan is
    // started directly here.
    win->ai()._bulk_analyze_images();
    // While the first answer is on its way, the bucket loses that item.
    manager::ItemViews rest;
    // The same item is carried over, not a copy made anew, so "b" is still the row that was chosen
    // and gets its result.
    rest.push_back(item_of(win, "b"));
    win.w->bucket()._replace_draft_items(manager::DraftList(rest), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !quick_scan_running(*win.w); }, 60000));
    EXPECT_EQ(win.feedback(), "Done — 1 item(s) analyzed. \"Quick image scan\" was not applied to \"Ford speldje\": "
                              "the row left the bucket meanwhile.")
        << "the item that left is named, not counted";
    EXPECT_FALSE(gone->contains("analysis_id"));
    EXPECT_TRUE(item_of(win, "b")->contains("analysis_id"));
}

// The scan goes over the items chosen at the press: one that a newcomer of
// its key replaced before its turn is skipped, and the newcomer (which the
// seller did not choose) is neither sent nor written.
TEST_F(QuickScan, ANewcomerOfAChosenKeyIsNotScanned) {
    ScanWindow win("listings");
    add_rows(win, {row("a", "Ford speldje"), row("b", "Opel sleutelhanger")});
    win.w->bucket().select_keys({"a", "b"});
    server().fault(kImages, "delay", 1, {{"delay_ms", 500}});
    win->ai()._bulk_analyze_images();
    // While the first answer is on its way, a draft brings another "b".
    manager::ItemViews now;
    now.push_back(item_of(win, "a"));
    // The new item has the key "b" but is another object. A scan that looked its targets up by key
    // would take it for the chosen one.
    now.push_back(manager::make_draft_item(row("b", "Andere sleutelhanger", 1)));
    const manager::ItemView newcomer = now.back();
    win.w->bucket()._replace_draft_items(manager::DraftList(now), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !quick_scan_running(*win.w); }, 60000));
    EXPECT_TRUE(item_of(win, "a")->contains("analysis_id"));
    EXPECT_FALSE(newcomer->contains("analysis_id"));
    // The request for "a" had left before the swap. The chosen "b" was dropped before its turn, so
    // no second request follows, and the summary names it by its old title.
    EXPECT_EQ(server().journal_for(kImages).size(), 1u) << "only the chosen item still in the bucket was sent";
    EXPECT_EQ(win.feedback(), "Done — 1 item(s) analyzed. \"Quick image scan\" was not applied to "
                              "\"Opel sleutelhanger\": the row left the bucket meanwhile.");
}

TEST_F(QuickScan, ClosingTheWindowEndsARateLimitWait) {
    // The count of -1 keeps the rate limit in force for the whole test, so a retry could not
    // succeed and would show as a further journal entry.
    server().fault(kImages, "429", -1, {{"headers", {{"Retry-After", "120"}}}, {"body", ""}});
    {
        ScanWindow win("listings");
        add_rows(win, {row("a", "Ford speldje"), row("b", "Jas")});
        win.w->bucket().select_keys({"a", "b"});
        win->ai()._bulk_analyze_images();
        // The window is closed once the first request is in the journal. Closing earlier could end
        // the run before the rate limit was met at all.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server().journal_for(kImages).size() == 1; }, 30000));
        // Closing with rows in the bucket asks about the unsaved work. Discard lets the window go,
        // which the null check below depends on.
        test::BoxAnswerer boxes({{"Unsaved bucket", QMessageBox::Discard}});
        win.w->close();
        settle();
        EXPECT_TRUE(win.w.isNull()) << "the window is gone";
    }
    // The worker stops waiting at once instead of sleeping out two minutes.
    EXPECT_TRUE(network_pool()->waitForDone(30000));
    settle();
    EXPECT_EQ(server().journal_for(kImages).size(), 1u);
}

TEST_F(QuickScan, AFailedSwitchSaveShowsWhatTheFileHolds) {
    ScanWindow win("listings");
    QPushButton* toggle = win.w->card()._btn_item_ai_toggle;
    ASSERT_EQ(toggle->text(), "AI ON");
    auto ops = utils::default_file_ops();
    // The other operations keep their defaults, so the settings can still be read while writing
    // fails. That is how the toggle can return to the value in the file.
    ops.write = [](const std::string&, const std::string&) { return std::make_error_code(std::errc::io_error); };
    utils::set_file_ops(ops);
    EXPECT_TRUE(win->ai()._toggle_item_assistant_ai(win.w)) << "the switch the file still holds, not the one meant";
    EXPECT_EQ(toggle->text(), "AI ON");
    // The replaced operations serve the whole process, so they are put back before the second
    // toggle, which has to reach the file.
    utils::reset_file_ops();
    EXPECT_FALSE(win->ai()._toggle_item_assistant_ai(win.w));
    EXPECT_EQ(toggle->text(), "AI OFF");
    EXPECT_EQ(win->st._cfg.get()->value("item_assistant_ai_enabled", true), false) << "the snapshot follows the file";
}
