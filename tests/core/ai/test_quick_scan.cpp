/*
 * Checks the quick scan from the wording of its counters to its requests. The first two tests work
 * on plain `ScanCounts` and `ScanOutcome` values built by the local helpers, so they need no
 * server. The `ScanOne` test builds a `ScanInput` from an item and passes it to `scan_one` against
 * the fixture's server, then reads the outcome as an answer, a failure or a skip. Its steps share
 * one server journal and one set of faults, so their order matters.
 */
#include <gtest/gtest.h>

#include "ai/answers.h"
#include "ai/quick_scan.h"
#include "support/big_ai_answer.h"
#include "support/fixtures.h"

using namespace qv::ai;
using qv::Record;

namespace {

// Leaves `answer` unset; a blank `why` still counts as an error, as the counting test shows.
ScanOutcome failed(const QString& why) {
    ScanOutcome o;
    o.failure = why;
    return o;
}

// An empty object is enough: the presence of `answer` marks success, not what it holds.
ScanOutcome succeeded() {
    ScanOutcome o;
    o.answer = Record::object();
    return o;
}

// Fills the fields directly, bypassing `count()`, so `done` must already include the items in
// `left`. A `wait_s` of -1 means no wait, and the progress text then leaves that part out.
ScanCounts counts(int total, int done, int errors = 0, int rate_limits = 0, int wait_s = -1, const char* detail = "",
                  QStringList left = {}) {
    ScanCounts c;
    c.left = left;
    c.total = total;
    c.done = done;
    c.errors = errors;
    c.rate_limits = rate_limits;
    c.retry_wait_s = wait_s;
    c.error_detail = detail;
    return c;
}

}  // namespace

TEST(QuickScanTexts, ProgressAndSummary) {
    struct Case {
        const char* name;
        ScanCounts counts;
        const char* progress;
        const char* summary;
    };
    // The analysed number is `done` less the items that left, and failures stay in it: 6 done with
    // 4 left and 1 failed reads as 2 analysed.
    const Case cases[] = {
        {"start", counts(5, 0), "0 / 5", "Done — 0 item(s) analyzed."},
        {"clean run", counts(3, 3), "3 / 3", "Done — 3 item(s) analyzed."},
        {"a wait then errors", counts(10, 4, 2, 1, 20, "model overloaded"), "4 / 10  (waiting 20s for rate limit)  (2 errors)",
         "Done — 4 item(s) analyzed. Rate limit hit 1x. 2 failed. First error: model overloaded"},
        {"failures without a detail", counts(3, 3, 3), "3 / 3  (3 errors)", "Done — 3 item(s) analyzed. 3 failed."},
        // An item that left the bucket is processed, not analysed, and named.
        {"one item left", counts(2, 2, 0, 0, -1, "", {"Ford speldje"}), "2 / 2",
         "Done — 1 item(s) analyzed. \"Quick image scan\" was not applied to \"Ford speldje\": the row left the "
         "bucket meanwhile."},
        {"four left after a failure", counts(6, 6, 1, 0, -1, "timeout", {"a", "b", "c", "d"}), "6 / 6  (1 errors)",
         "Done — 2 item(s) analyzed. \"Quick image scan\" was not applied to 4 rows that left the bucket meanwhile: "
         "\"a\", \"b\", \"c\" and 1 more. 1 failed. First error: timeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scan_progress_text(c.counts).toStdString(), c.progress);
        EXPECT_EQ(scan_summary_text(c.counts).toStdString(), c.summary);
    }
}

// Five outcomes and one item that left make 6 done; taking off the one that left gives 5 analysed.
// The skip is among those 5 but adds no error, so only the three failures count.
TEST(QuickScanTexts, CountingKeepsTheFirstDetailAndSkipsAreNoFailures) {
    ScanCounts c;
    ScanOutcome skipped;
    skipped.skipped = true;
    c.count(skipped);
    c.count(failed(""));  // a failure that says nothing leaves room for the next one's detail
    c.count(failed(QString(300, QChar(0x1F600))));
    c.count(failed("later"));
    c.count(succeeded());
    c.count_left("Jas");
    EXPECT_EQ(c.done, 6);
    EXPECT_EQ(c.analyzed(), 5);
    EXPECT_EQ(c.left, QStringList({"Jas"}));
    EXPECT_EQ(c.errors, 3);
    // The 300-character detail is kept, cut to 180; "later" does not replace it.
    EXPECT_EQ(c.error_detail.toUcs4().size(), 180) << "cut by characters, not halves of them";
}

class ScanOne : public qv::test::ServerTest {
protected:
    // Shared by the requests of one test; gtest builds a new fixture object for each test.
    qv::api::HttpPool pool;
};

TEST_F(ScanOne, InputsAndAnswers) {
    server().sign_in("seller_one");
    const std::string base = server().base_url();
    // The one local path does not exist and the URL list is empty, so this input has no usable
    // picture. The null schema passed below must come out as an empty array.
    const Record item{{"key", "k1"}, {"clean_title", ""}, {"images", Record::array({"/nowhere/1.jpg"})},
                      {"images_url", Record::array()}, {"price", 5}};
    const ScanInput none = scan_input(item, " gb ", Record(), Record());
    EXPECT_EQ(none.title_hint, "k1") << "the key stands in for a blank title";
    EXPECT_EQ(none.site, "GB");
    EXPECT_EQ(none.aspects_schema, Record::array());
    EXPECT_FALSE(none.pictures.contains("price")) << "only the picture lists travel";
    EXPECT_TRUE(scan_one(pool, base, none).skipped) << "no picture that exists: no request";
    // Must run before the requests below, which would put entries for this path in the journal.
    EXPECT_TRUE(server().journal_for("/web/ai/analyze-images").empty());

    // A picture URL alone is enough for a request, and the blank site falls back to "NL".
    ScanInput in = scan_input({{"key", "k2"}, {"clean_title", "Ford speldje"},
                               {"images_url", Record::array({"https://i.example/1.jpg"})}},
                              "", Record::array(), Record::array());
    EXPECT_EQ(in.site, "NL");
    const ScanOutcome ok = scan_one(pool, base, in);
    // Asserted rather than expected, because the next line dereferences `answer`.
    ASSERT_TRUE(ok.answer);
    EXPECT_FALSE(ok.answer->value("analysis_id", "").empty());

    // The worker hands back the answer normalised: the window only stores it.
    server().fault("/web/ai/analyze-images", "malformed_json", 1,
                   {{"status", 200}, {"body", qv::test::big_candidate_answer(3000)}});
    const ScanOutcome big = scan_one(pool, base, in);
    ASSERT_TRUE(big.answer);
    // The candidates come back cut to eight, with the best one first.
    ASSERT_EQ((*big.answer)["category_candidates"].size(), 8u);
    EXPECT_EQ((*big.answer)["category_candidates"][0]["label"], qv::test::big_candidate_answer_best()[0]);
    Record stored = Record::object();
    store_image_analysis(stored, *big.answer);
    EXPECT_EQ(stored["_predicted_category_candidates"], (*big.answer)["category_candidates"]);
    EXPECT_EQ(stored["analysis_id"], "big-1");

    server().fault("/web/ai/analyze-images", "malformed_json");
    const ScanOutcome garbled = scan_one(pool, base, in);
    EXPECT_FALSE(garbled.answer) << "a 200 that is not a JSON object is a failure";
    EXPECT_FALSE(garbled.failure.isEmpty());

    // Bypasses the fixture's server: the connection itself is meant to fail, so there is no HTTP
    // reply to read.
    const ScanOutcome unreachable = scan_one(pool, "http://127.0.0.1:1", in);
    EXPECT_FALSE(unreachable.answer);
    EXPECT_FALSE(unreachable.failure.isEmpty()) << "a transport failure is told, not thrown";
}
