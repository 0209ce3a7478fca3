/*
 * Runs the picture uploader against a local test server and checks the messages it leaves in its
 * queue. The uploader takes a site, groups of pictures, the queue and a stop flag, and
 * UploadProgress turns the messages into labels, bars and lists of addresses and failures. Apart
 * from the test that uses start_uploader, the batch runs on the test's own thread, so the queue is
 * complete when the call returns and is drained afterwards. A failing picture costs just itself,
 * while a quota or sign-in refusal ends the batch with an error message and sets the stop flag.
 * The remaining tests cover the address search, the quota text and the progress state without a
 * server.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "classic/uploader.h"
#include "support/pipeline_fixtures.h"
#include "support/fixtures.h"
#include "settings/config.h"

using namespace qv;
using qv::logic::UploadMessage;
using qv::test::PhotoTree;

namespace {

// Waits for nothing and ends at the first empty pop, so it must run after the uploader has
// finished. Otherwise later messages would stay in the queue.
std::vector<UploadMessage> drain(logic::UploadQueue& q) {
    std::vector<UploadMessage> out;
    while (auto m = q.wait_pop(std::chrono::milliseconds(0))) out.push_back(*m);
    return out;
}

std::vector<std::string> kinds(const std::vector<UploadMessage>& ms) {
    std::vector<std::string> out;
    for (const auto& m : ms) out.push_back(m.kind);
    return out;
}

int count_kind(const std::vector<UploadMessage>& ms, const std::string& kind) {
    return static_cast<int>(std::count_if(ms.begin(), ms.end(), [&](const auto& m) { return m.kind == kind; }));
}

// Ten pictures in two groups of three and one of four.
logic::PhotoGroups ten_pictures(const PhotoTree& t) {
    logic::PhotoGroups groups;
    // Counts on across the groups, so the files are pic1 to pic10 and no group overwrites a
    // picture of another.
    int n = 0;
    for (int size : {3, 3, 4}) {
        logic::PhotoGroup g{QString("Item %1").arg(groups.size() + 1), {}};
        for (int i = 0; i < size; ++i) g.paths << t.picture(QString("p/pic%1.jpg").arg(++n), 60, 40);
        groups.push_back(g);
    }
    return groups;
}

}  // namespace

// The search goes by known keys in an order of its own, through nested maps and lists, and also
// finds an address inside a sentence. An address that looks like a picture wins over a plain page
// address, which is taken when nothing better is there. Other schemes such as ftp do not count,
// and no match gives an empty text.
TEST(HostedAddress, FoundInAnswersOfAnyShape) {
    struct Case {
        const char* name;
        Record answer;
        const char* url;
    };
    const Case cases[] = {
        {"image_url", {{"image_url", "https://i.ebayimg.com/a.jpg"}}, "https://i.ebayimg.com/a.jpg"},
        {"key order wins over map order",
         {{"href", "http://h/b.png"}, {"image_url", "https://h/a.JPG?x=1"}},
         "https://h/a.JPG?x=1"},
        {"list under url", {{"url", {"", "see https://h/c.webp now"}}}, "https://h/c.webp"},
        {"nested map first in a list", {{"PictureURL", {{{"FullURL", "https://h/d.jpeg"}}}}}, "https://h/d.jpeg"},
        {"page before picture: strict pattern first",
         {{"detail", "see https://h/page and https://h/e.gif"}},
         "https://h/e.gif"},
        {"loose when no picture address", {{"all_urls", {"https://h/nopic"}}}, "https://h/nopic"},
        {"a plain text", Record("done: http://h/f.png"), "http://h/f.png"},
        {"nothing", {{"ok", true}, {"n", 3}}, ""},
        {"not an address", Record::array({"ftp://h/x.jpg"}), ""},
        {"null", Record(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(logic::_extract_url_from_eps_response(c.answer).toStdString(), c.url);
    }
    // A byte that is not valid UTF-8 is dropped and does not make the whole answer unreadable.
    EXPECT_EQ(logic::_extract_url_from_eps_bytes("{\"image_url\":\"https://h/\xff" "g.jpg\"}").toStdString(),
              "https://h/g.jpg");
}

// A missing count is shown as "?", whole numbers carry no decimals, and the reset sentence is left
// out when no day is known. A reset value that is no date is printed as it came. In the November
// case the moment is already 1 December in UTC, yet the text keeps the 30th.
TEST(QuotaText, UsedLimitAndResetDay) {
    struct Case {
        std::optional<double> used, limit;
        std::optional<std::string> resets_at;
        const char* text;
    };
    const Case cases[] = {
        {0, std::nullopt, std::nullopt, "EPS image upload limit reached: 0 / ? this month."},
        {500, 500, "2026-03-05T00:00:00Z",
         "EPS image upload limit reached: 500 / 500 this month.\n\nQuota resets on 05 March 2026."},
        // The day of the value's own offset, not converted.
        {401, 500, "2026-11-30T23:30:00-05:00",
         "EPS image upload limit reached: 401 / 500 this month.\n\nQuota resets on 30 November 2026."},
        {std::nullopt, 10, "next month", "EPS image upload limit reached: ? / 10 this month.\n\nQuota resets on next month."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The constructor takes the limit before the used count, the reverse of their order in
        // Case.
        const api::RateLimitError e("eps_quota", c.limit, c.used, std::nullopt, c.resets_at, "rate_limited");
        EXPECT_EQ(logic::_format_eps_quota_msg(e).toStdString(), c.text);
    }
}

class Uploader : public test::ServerTest {};

// The batch has ten pictures and the quota allows two. The third is refused, and since later ones
// would meet the same refusal, the uploader stops there.
TEST_F(Uploader, QuotaRefusalOnTheThirdPictureStopsAfterTwo) {
    server().sign_in("seller_one");
    server().control("POST", "/__stub/quota", Record{{"user", "seller_one"}, {"limit", 2}, {"used", 0}});
    PhotoTree t;
    const logic::PhotoGroups groups = ten_pictures(t);

    logic::UploadQueue q;
    std::atomic<bool> stop{false};
    logic::_uploader_thread("DE", groups, q, stop);
    const auto ms = drain(q);

    // Nobody else touches the flag in this test, so the uploader has set it itself.
    EXPECT_TRUE(stop.load());
    EXPECT_EQ(count_kind(ms, "done_file"), 2);
    EXPECT_EQ(count_kind(ms, "all_done"), 0);
    ASSERT_EQ(ms.back().kind, "error");
    EXPECT_TRUE(ms.back().text.startsWith("EPS image upload limit reached: 2 / 2 this month.\n\nQuota resets on "))
        << ms.back().text.toStdString();
    // A quota refusal must not look like a lost sign-in, or the account would be marked as signed
    // out.
    EXPECT_FALSE(ms.back().auth);

    const Record uploads = server().journal_for("/media/eps_upload");
    // Two accepted pictures and the refused one. The other seven are not tried.
    ASSERT_EQ(uploads.size(), 3u);
    for (const auto& e : uploads) {
        EXPECT_EQ(e["query"].value("site", ""), "DE");
        // The header name may arrive in either spelling, so the lower-case one serves as the
        // fallback.
        EXPECT_EQ(e["headers"].value("X-Ebay-User", e["headers"].value("x-ebay-user", "")), "seller_one");
    }
    // The account's site is asked for once per batch, not once per picture.
    EXPECT_EQ(server().journal_for("/account/site").size(), 1u);
}

TEST_F(Uploader, OneFailingPictureLeavesAGapAndTheBatchGoesOn) {
    server().sign_in("seller_one");
    // The fault hits one request after letting one through, so it is the second picture,
    // groups[0].paths[1], that fails.
    server().fault("/media/eps_upload", "500", 1, Record{{"after", 1}});
    PhotoTree t;
    logic::PhotoGroups groups = ten_pictures(t);
    groups[2].paths << t.path("p/vanished.jpg");  // a file gone since the scan fails alone too

    logic::UploadQueue q;
    std::atomic<bool> stop{false};
    logic::_uploader_thread("NL", groups, q, stop);
    const auto ms = drain(q);
    EXPECT_FALSE(stop.load());
    ASSERT_FALSE(ms.empty());
    EXPECT_EQ(ms.back().kind, "all_done");

    // Ten real pictures and the vanished one.
    logic::UploadProgress p(11);
    for (const auto& m : ms) p.apply(m);
    EXPECT_TRUE(p.all_done());
    // Eleven less the two failures. The failed paths keep the order of the batch.
    EXPECT_EQ(p.addresses().size(), 9u);
    EXPECT_EQ(p.failed_paths(), QStringList({groups[0].paths[1], t.path("p/vanished.jpg")}));
    // Failed pictures count as handled too. If they did not, the bar would stop at 9 of 11 on a
    // finished batch.
    EXPECT_EQ(p.overall_value(), 11);
    EXPECT_EQ(p.percent_text(), "100%");
    // The vanished file fails before a request is made, so ten requests stand against eleven
    // paths.
    EXPECT_EQ(server().journal_for("/media/eps_upload").size(), 10u);
}

// The content decides, not the extension. Of four files named .jpg, the text file and the empty
// one are reported as failed without a request, and the renamed PNG goes up.
TEST_F(Uploader, AFileThatIsNoPictureIsNeverSent) {
    server().sign_in("seller_one");
    PhotoTree t;
    const QString fake = t.text_file("p/Vasea.jpg");                  // text under a picture's name
    const QString png = t.picture("p/Vaseb.png", 60, 40);
    QFile::rename(png, t.path("p/Vaseb.jpg"));                        // a PNG named .jpg is still a picture
    const QString empty = t.text_file("p/Vasec.jpg", QByteArray());
    const logic::PhotoGroups groups = {{"Vase", {t.picture("p/Vase.jpg", 60, 40), fake, t.path("p/Vaseb.jpg"), empty}}};

    logic::UploadQueue q;
    std::atomic<bool> stop{false};
    logic::_uploader_thread("NL", groups, q, stop);
    logic::UploadProgress p(4);
    for (const auto& m : drain(q)) p.apply(m);
    EXPECT_TRUE(p.all_done());
    EXPECT_EQ(p.failed_paths(), (QStringList{fake, empty}));
    EXPECT_EQ(p.addresses().size(), 2u);
    EXPECT_EQ(server().journal_for("/media/eps_upload").size(), 2u);
}

// A refused sign-in would hit the remaining pictures as well, so the first refusal ends the batch:
// one request for ten pictures.
TEST_F(Uploader, RefusedSignInEndsTheBatchAndMarksSignedOut) {
    server().sign_out();
    PhotoTree t;
    const logic::PhotoGroups groups = ten_pictures(t);
    logic::UploadQueue q;
    std::atomic<bool> stop{false};
    logic::_uploader_thread("NL", groups, q, stop);
    const auto ms = drain(q);
    EXPECT_TRUE(stop.load());
    ASSERT_FALSE(ms.empty());
    EXPECT_EQ(ms.back().kind, "error");
    EXPECT_TRUE(ms.back().auth);
    EXPECT_EQ(ms.back().text, "Please log in to eBay before uploading.");
    EXPECT_EQ(server().journal_for("/media/eps_upload").size(), 1u);

    // The config also gets a server entry, to show further down that marking the account signed
    // out changes the login flag and leaves the rest in place.
    settings.write_config(Record{{"login_connected", true}, {"server", {{"base_url", server().base_url()}}}});
    // A quota text that happens to hold "401" is no lost sign-in.
    EXPECT_FALSE(logic::_mark_disconnected_if_auth_error({"EPS image upload limit reached: 401 / 500 this month.", false}));
    EXPECT_EQ(settings.read_config()["login_connected"], true);
    // The decision rests on the auth flag of the message. The text alone would confuse a count
    // such as 401 with a status code.
    EXPECT_TRUE(logic::_mark_disconnected_if_auth_error({ms.back().text, ms.back().auth}));
    EXPECT_EQ(settings.read_config()["login_connected"], false);
    EXPECT_EQ(settings.read_config()["server"]["base_url"], server().base_url());
}

// A server that cannot be reached is an ordinary failure of the single picture. It sets no error
// and does not stop the batch, so the window still gets its closing message.
TEST_F(Uploader, UnreachableServerStillEndsWithAllDone) {
    test::ScopedEnv env("TAVR_SERVER_URL", "http://127.0.0.1:9");
    PhotoTree t;
    const logic::PhotoGroups groups = {{"Vase", {t.picture("Vase.jpg"), t.picture("Vasea.jpg")}}};
    // This one works in the background and the returned run owns the queue, so the test waits for
    // the end before it drains.
    auto run = logic::start_uploader("NL", groups);
    ASSERT_TRUE(run->wait_finished(std::chrono::seconds(20)));
    const auto ms = drain(run->queue);
    // The order that the progress display relies on: one start_item per group, then for each
    // picture its name, its result and the new overall count, and all_done at the very end.
    EXPECT_EQ(kinds(ms), (std::vector<std::string>{"start_item", "file", "done_file", "done_overall", "file",
                                                   "done_file", "done_overall", "all_done"}));
    // An empty address is how a failed picture is told in done_file.
    for (const auto& m : ms) EXPECT_TRUE(m.url.isEmpty());
}

TEST_F(Uploader, StopFlagEndsAfterThePictureInFlight) {
    server().sign_in("seller_one");
    PhotoTree t;
    const logic::PhotoGroups groups = ten_pictures(t);
    logic::UploadQueue q;
    std::atomic<bool> stop{false};
    // Every picture takes a second; stop once the first has been answered, so
    // the second is in flight. The second gives a loaded machine time to see it.
    std::thread watcher([&] {
        while (true) {
            if (server().journal_for("/media/eps_upload").size() >= 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        stop.store(true);
    });
    // Set while the watcher is already polling, but before the uploader starts, so the first
    // picture is delayed too.
    server().fault("/media/eps_upload", "delay", -1, Record{{"delay_ms", 1000}});
    logic::_uploader_thread("NL", groups, q, stop);
    // The watcher writes to stop, a local variable, so it has to end before the test returns.
    watcher.join();
    const auto ms = drain(q);
    // A stop from outside still ends with all_done, unlike the refusals, which end with an error.
    EXPECT_EQ(ms.back().kind, "all_done");
    // An upper bound, because the stop may land before the second picture has been started.
    EXPECT_LE(server().journal_for("/media/eps_upload").size(), 2u);
}

// The steps share one UploadProgress and build on each other, so their order matters. The
// percentage shows whichever bar moved last: after the first picture of three it is 33%, and after
// the overall count moves to 1 of 4 it is 25%. Fractions are cut, so two of three gives 66%.
TEST(UploadProgressState, LabelsBarsAndPercent) {
    logic::UploadProgress p(4);
    // A message and the whole visible state expected right after it.
    struct Step {
        UploadMessage m;
        const char* label;
        int current;
        int overall;
        const char* percent;
    };
    const Step steps[] = {
        {UploadMessage::start_item("Vase [VE3] 995", 3), "Vase [VE3] 995  (3 images)", 0, 0, "0%"},
        {UploadMessage::file_begins(0, "Vase [VE3] 995.jpg"), "Uploading: Vase [VE3] 995.jpg", 0, 0, "0%"},
        {UploadMessage::done_file(0, "Vase [VE3] 995.jpg", "/v/1.jpg", "https://h/1.jpg"), "Uploading: Vase [VE3] 995.jpg", 33, 0, "33%"},
        {UploadMessage::done_overall(1), "Uploading: Vase [VE3] 995.jpg", 33, 1, "25%"},
        {UploadMessage::done_file(1, "b.jpg", "/v/2.jpg", ""), "Uploading: Vase [VE3] 995.jpg", 66, 1, "66%"},
        {UploadMessage::done_overall(2), "Uploading: Vase [VE3] 995.jpg", 66, 2, "50%"},
        // A name that holds a placeholder-like "%2" is shown as it is.
        {UploadMessage::start_item("Lamp 50%2 off", 1), "Lamp 50%2 off  (1 images)", 66, 2, "50%"},
        {UploadMessage::done_file(0, "Lamp.jpg", "/v/3.jpg", "https://h/3.jpg"), "Lamp 50%2 off  (1 images)", 100, 2, "100%"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.label);
        // apply returns true as long as the batch goes on, and false for the error message below.
        EXPECT_TRUE(p.apply(s.m));
        EXPECT_EQ(p.current_label().toStdString(), s.label);
        EXPECT_EQ(p.current_value(), s.current);
        EXPECT_EQ(p.overall_value(), s.overall);
        EXPECT_EQ(p.percent_text().toStdString(), s.percent);
    }
    // The result with the empty address went to the failed paths instead.
    EXPECT_EQ(p.addresses().size(), 2u);
    EXPECT_EQ(p.failed_paths(), QStringList({"/v/2.jpg"}));
    EXPECT_FALSE(p.apply(UploadMessage::error("")));
    // An error without text gets a default, so the seller does not face an empty message.
    EXPECT_EQ(p.error()->text, "Upload failed");
}
