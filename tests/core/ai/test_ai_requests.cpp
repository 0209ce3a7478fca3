/*
 * Checks how requests to the AI endpoints are built, posted and retried, and how a failed answer
 * becomes the text a seller reads. The first tests call the pure helpers with hand-made responses
 * and records. The AiPost tests post to a stub server that can be told to fail a number of times
 * and that journals each post. A call carries its body as a form, as multipart parts or as JSON,
 * and the successful answers go on into the normalizers. Faults, quota and journal live on the
 * server, so the order of the posts within a test matters.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <thread>

#include "ai/ai_requests.h"
#include "ai/answers.h"
#include "ai/fact_rules.h"
#include "server/server_client.h"
#include "settings/config.h"
#include "support/fixtures.h"
#include "voice/voice_request.h"
#include "voice/wav.h"

using namespace qv::ai;
using qv::Record;
using qv::api::HttpResponse;

namespace {

// Builds a response in memory, without a server. An empty retry_after leaves the header out, so
// that the body or the default wait has to decide.
HttpResponse answer(long status, const std::string& body, const std::string& retry_after = "") {
    HttpResponse r;
    r.status = status;
    r.body = body;
    if (!retry_after.empty()) r.headers.emplace("retry-after", retry_after);
    return r;
}

}  // namespace

// The wait stays within 1 to 120 seconds: 0 and -5 become 1, and 300 becomes 120. Text is read as
// a number and cut to whole seconds, so "4.9" gives 4. A header holding a date counts as unusable
// and gives the default of 20.
TEST(RetryAfter, BodyBeforeHeaderClampedToTwoMinutes) {
    struct Case { const char* what; HttpResponse r; int wait; };
    const Case cases[] = {
        {"header 0", answer(429, "", "0"), 1},
        {"header 300", answer(429, "", "300"), 120},
        {"body beats header", answer(429, R"({"retry_after": 7})", "30"), 7},
        {"null skipped", answer(429, R"({"retry_after": null, "waitSeconds": 12})"), 12},
        {"wait_seconds text", answer(429, R"({"wait_seconds": "4.9"})"), 4},
        {"nothing usable", answer(429, "Too many requests"), 20},
        {"a date header", answer(429, "{}", "Wed, 21 Oct 2026 07:28:00 GMT"), 20},
        {"unreadable body value keeps the header", answer(429, R"({"retryAfter": "soon"})", "30"), 30},
        {"negative", answer(429, R"({"retry_after": -5})"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(_retry_after_seconds(c.r), c.wait);
    }
    // The second argument replaces the default of 20 when neither body nor header gives a wait.
    EXPECT_EQ(_retry_after_seconds(answer(429, ""), 45), 45);
}

// The window text comes from the wait for a 429, else from the body's detail, else from the
// trimmed plain body, and from the bare status number when the body is empty.
TEST(FailureTexts, WhatTheWindowsShow) {
    EXPECT_EQ(ai_failure_text(answer(429, R"({"retry_after": 9})")), "Rate limited. Try again in about 9s.");
    EXPECT_EQ(ai_failure_text(answer(500, R"({"detail": "model overloaded"})")), "model overloaded");
    EXPECT_EQ(ai_failure_text(answer(502, " Bad gateway ")), "Bad gateway");
    EXPECT_EQ(ai_failure_text(answer(503, "")), "503");
    // The two texts have different limits: 300 characters are cut to 120 for the window and to 180
    // for the detail.
    EXPECT_EQ(ai_failure_text(answer(500, std::string(300, 'x'))).size(), 120);
    EXPECT_EQ(ai_failure_detail(answer(500, R"({"detail": ")" + std::string(300, 'd') + R"("})")).size(), 180);
    // JSON without a "detail" member gives an empty detail, not the raw JSON, while a plain text
    // body is used as it is after trimming.
    EXPECT_EQ(ai_failure_detail(answer(500, R"({"error": "x"})")), "");
    EXPECT_EQ(ai_failure_detail(answer(500, " plain ")), "plain");
}

// Of the nine file paths, p1 is no picture and p3 is missing. That leaves seven good ones, and the
// limit of six then drops p8.
TEST(PictureSelection, AddressesFirstAndOnlyRealPictures) {
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < 9; ++i) {
        const QString p = dir.filePath(QString("p%1.png").arg(i));
        // The name ends in .png but the content is text, so a check of the extension alone would
        // let it through.
        if (i == 1) {
            QFile f(p);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("not a picture at all");
        } else if (i != 3) {
            QImage img(8, 6, QImage::Format_RGB32);
            img.fill(Qt::red);
            ASSERT_TRUE(img.save(p, "PNG"));
        }
        files << p;  // p3 does not exist
    }
    Record images = Record::array();
    for (const QString& f : files) images.push_back(f.toStdString());
    images.push_back(dir.path().toStdString());  // a folder is no picture

    const PictureSelection local = _select_ai_pictures({{"images", images}});
    EXPECT_TRUE(local.urls.isEmpty());
    EXPECT_EQ(local.files, (QStringList{files[0], files[2], files[4], files[5], files[6], files[7]}));

    // Two of these four entries are web addresses, and the loop adds six more, which makes eight
    // for six places. The file address and the blank are skipped without using up a place, so
    // 2.jpg comes second.
    Record urls = Record::array({"https://i.example/1.jpg", "file:///etc/passwd", " ", "http://i.example/2.jpg"});
    for (int i = 3; i <= 8; ++i) urls.push_back("https://i.example/" + std::to_string(i) + ".jpg");
    // The item has both local files and addresses here. The addresses win outright and the two
    // kinds are not mixed.
    const PictureSelection remote = _select_ai_pictures({{"images", images}, {"images_url", urls}});
    EXPECT_TRUE(remote.files.isEmpty());
    ASSERT_EQ(remote.urls.size(), 6);
    EXPECT_EQ(remote.urls[1], "http://i.example/2.jpg");

    AnalyzeImagesRequest req;
    req.pictures = remote;
    req.title_hint = "Jas";
    const qv::api::Params form = analyze_images_form(req);
    // Reading a missing key with [] would add it with an empty value, so the fields that must be
    // absent are checked with count.
    std::map<std::string, std::string> fields(form.begin(), form.end());
    EXPECT_EQ(fields["image_b64"], "[]");
    EXPECT_EQ(fields["target_site"], "NL");
    EXPECT_EQ(fields["condition_options"], "[]");
    EXPECT_FALSE(fields.count("category_hint"));
    EXPECT_FALSE(fields.count("aspects_schema"));
    EXPECT_FALSE(fields.count("user_instruction"));

    // Only the pictures change, so the same request now has to send the file contents inside
    // image_b64.
    req.pictures = local;
    const qv::api::Params inline_form = analyze_images_form(req);
    const Record b64 = Record::parse(std::map<std::string, std::string>(inline_form.begin(), inline_form.end())["image_b64"]);
    ASSERT_EQ(b64.size(), 6u);
    // rfind at position 0 tests the start of the text. The data begins as base64 of a PNG file
    // does, so the file's bytes are sent without conversion even though the label says JPEG.
    EXPECT_EQ(b64[0].get<std::string>().rfind("data:image/jpeg;base64,iVBOR", 0), 0u) << "a PNG labelled as JPEG";
}

TEST(RequestBodies, SchemasAndCurrentValues) {
    // An option may be plain text or a map with a "value", and both come out as text. The blank
    // option and the aspect with a blank name are dropped, so Brand moves up to index 1.
    const Record aspects = Record::array({{{"name", "Size"}, {"required", true}, {"values", {"S", " ", {{"value", "M"}}}}},
                                          {{"name", " "}, {"values", {"x"}}},
                                          {{"name", "Brand"}}});
    EXPECT_EQ(aspects_schema(aspects), Record::array({{{"name", "Size"}, {"allowed_values", {"S", "M"}}},
                                                      {{"name", "Brand"}, {"allowed_values", Record::array()}}}));
    EXPECT_EQ(item_specifics_schema(aspects)[0]["importance"], "required");
    EXPECT_EQ(item_specifics_schema(aspects)[1]["importance"], "optional");
    EXPECT_EQ(description_aspects(aspects)[0], (Record{{"name", "Size"}, {"values", {"S", "M"}}, {"required", true}}));

    // The price has a decimal comma and the condition id is a number. They are sent as 12.5 and as
    // the text "3000", and the missing condition label is sent as empty text.
    const Record item = {{"qty", 1}, {"price", "12,5"}, {"specifics", {{"C:Size", "M"}}}, {"condition_id", 3000}};
    EXPECT_EQ(ai_current_values(item, true),
              (Record{{"qty", nullptr}, {"price", 12.5}, {"specifics", {{"C:Size", "M"}}}, {"condition_id", "3000"},
                      {"condition_label", ""}}));
    EXPECT_EQ(ai_current_values(item)["qty"], 1);
    EXPECT_EQ(ai_current_values(Record{{"quantity", 4}})["qty"], 4);

    // The bulk voice note leaves out a quantity of one, also as 1.0, as the
    // text "1" or off by rounding; the Item Assistant always sends it.
    struct QtyCase {
        Record stored;
        Record bulk;
    };
    // The tolerance lies between the two near misses: 1.0000000001 still counts as one and becomes
    // null, while 1.000001 is sent unchanged. Zero is a real quantity and stays.
    const QtyCase qtys[] = {
        {1, nullptr},           {1.0, nullptr}, {"1", nullptr}, {1.0000000001, nullptr},
        {1.000001, 1.000001},   {2, 2},         {0, 0},         {Record(), nullptr},
    };
    for (const QtyCase& c : qtys) {
        SCOPED_TRACE(c.stored.dump());
        EXPECT_EQ(ai_current_values(Record{{"qty", c.stored}}, true)["qty"], c.bulk);
    }
    EXPECT_EQ(ai_current_values(Record{{"qty", 1.0000000001}})["qty"], 1.0000000001);
}

class AiPost : public qv::test::ServerTest {
protected:
    // The base class sets up first, because sign_in is called on the server it provides.
    void SetUp() override {
        ServerTest::SetUp();
        server().sign_in("seller_one");
    }
    // A picture given by address keeps the form small and needs no file on disk. Tests change the
    // returned call before posting it.
    AiCall images_call() {
        AiCall call;
        call.url = server().base_url() + "/web/ai/analyze-images";
        call.timeout_s = 20;
        AnalyzeImagesRequest req;
        req.pictures.urls = {"https://i.example/jas.jpg"};
        req.title_hint = "Heren spijkerjas Levi's blauw";
        req.aspects_schema = Record::array();
        call.form = analyze_images_form(req);
        return call;
    }
    qv::api::HttpPool pool;
};

TEST_F(AiPost, ThreeRateLimitsGiveThreePostsAndTwoNotices) {
    // The fault lasts for three posts, as many as the call makes by default, so the third 429 is
    // the result. There is no wait after it, hence two notices and two sleeps.
    server().fault("/web/ai/analyze-images", "429", 3,
                   {{"headers", {{"Retry-After", "2"}}}, {"body", {{"detail", "slow down"}}}});
    AiCall call = images_call();
    std::vector<std::tuple<int, int, int, long>> notices;
    call.on_retry = [&](int at, int mx, int wait, const HttpResponse& r) { notices.emplace_back(at, mx, wait, r.status); };
    std::vector<int> slept;
    testing::internal::CaptureStderr();
    // The fake sleep notes the seconds and returns true, which lets the retry go on without
    // waiting. Returning false would stand for a cancelled wait.
    const HttpResponse r = _post_ai_with_retry(pool, call, nullptr, [&](int s, const std::atomic<bool>*) {
        slept.push_back(s);
        return true;
    });
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(server().journal_for("/web/ai/analyze-images").size(), 3u);
    EXPECT_EQ(notices, (std::vector<std::tuple<int, int, int, long>>{{1, 3, 2, 429}, {2, 3, 2, 429}}));
    EXPECT_EQ(slept, (std::vector<int>{2, 2}));
    // Whatever the retries print to stderr must contain neither the client token nor the
    // authorization header.
    EXPECT_EQ(console.find(qv::api::client_token()), std::string::npos) << console;
    EXPECT_EQ(console.find("Bearer"), std::string::npos) << console;
    EXPECT_EQ(ai_failure_text(r), "Rate limited. Try again in about 2s.");
}

TEST_F(AiPost, ServerErrorIsReturnedAtOnceAndSuccessAfterOneWait) {
    // Only the 429s are tried again here. A 500 comes back after a single post, so a lasting
    // server error does not keep the window waiting.
    server().fault("/web/ai/analyze-images", "status", 1, {{"status", 500}, {"body", {{"detail", "model overloaded"}}}});
    const HttpResponse failed = _post_ai_with_retry(pool, images_call());
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(server().journal_for("/web/ai/analyze-images").size(), 1u);
    EXPECT_EQ(ai_failure_detail(failed), "model overloaded");

    server().fault("/web/ai/analyze-images", "429", 1, {{"body", {{"retry_after", 1}}}});
    const HttpResponse ok = _post_ai_with_retry(pool, images_call());  // the real sleep, one second
    ASSERT_EQ(ok.status, 200);
    // The journal runs on through the test: one post for the 500, then the 429 and its successful
    // retry.
    EXPECT_EQ(server().journal_for("/web/ai/analyze-images").size(), 3u);
    Record item = {{"key", "k"}};
    const Record applied = _apply_image_analysis_payload(&item, ok.json());
    EXPECT_FALSE(item["image_facts"].empty()) << ok.body;
    EXPECT_EQ(item["_predicted_category_id"], "100100");
    EXPECT_EQ(applied["facts"][0]["key"], "Brand");
}

TEST_F(AiPost, AttemptsCancelAndTransportFailures) {
    // A count of -1 keeps the fault up for the posts that follow. The long Retry-After would hold
    // the test for two minutes if the cancelled wait below did not end early.
    server().fault("/web/ai/analyze-images", "429", -1, {{"headers", {{"Retry-After", "120"}}}, {"body", ""}});
    AiCall two = images_call();
    two.max_attempts = 2;
    int notices = 0;
    two.on_retry = [&](int, int, int, const HttpResponse&) { ++notices; };
    EXPECT_EQ(_post_ai_with_retry(pool, two, nullptr, [](int, const std::atomic<bool>*) { return true; }).status, 429);
    EXPECT_EQ(server().journal_for("/web/ai/analyze-images").size(), 2u);
    EXPECT_EQ(notices, 1);

    // A window that closes ends the worker's wait: no second post.
    std::atomic<bool> cancel{false};
    // The thread sets the flag while the post is waiting in its real sleep. It refers to the local
    // flag and must be joined before that goes out of scope.
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    const HttpResponse refused = _post_ai_with_retry(pool, images_call(), &cancel);
    closer.join();
    EXPECT_EQ(refused.status, 429);
    // Two posts from the first call and one from the cancelled call.
    EXPECT_EQ(server().journal_for("/web/ai/analyze-images").size(), 3u);

    // The flag is still set, so the sleep reports false. Without a flag it runs its full time and
    // reports true.
    EXPECT_FALSE(cancellable_sleep(5, &cancel));
    EXPECT_TRUE(cancellable_sleep(0.01, nullptr));

    AiCall nowhere = images_call();
    // Nothing is expected to listen on this port. Without any HTTP answer there is no status to
    // return, so the call throws.
    nowhere.url = "http://127.0.0.1:1/web/ai/analyze-images";
    EXPECT_THROW(_post_ai_with_retry(pool, nowhere), qv::api::TransportError);
}

TEST_F(AiPost, InlinePicturesVoiceAndText) {
    QTemporaryDir dir;
    const QString pic = dir.filePath("a.png");
    QImage img(200, 150, QImage::Format_RGB32);
    // Noise hardly compresses, which keeps the PNG large, and the fixed seed gives the same
    // picture on each run. The shift leaves the upper 24 bits, one byte for each colour.
    quint32 noise = 12345;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            noise = noise * 1664525u + 1013904223u;
            img.setPixel(x, y, noise >> 8);
        }
    }
    ASSERT_TRUE(img.save(pic, "PNG"));
    ASSERT_GT(QFileInfo(pic).size(), 20000);
    AiCall call = images_call();
    AnalyzeImagesRequest req;
    // With more than 20000 bytes per file, two copies come to over 53000 characters in base64.
    req.pictures.files = {pic, pic};
    req.title_hint = "Broek";
    req.condition_options = Record::array({{{"id", "3000"}, {"label", "Gebruikt"}}});
    call.form = analyze_images_form(req);
    EXPECT_EQ(_post_ai_with_retry(pool, call).status, 200) << "a form larger than the server library's form limit";

    AiCall voice;
    voice.url = server().base_url() + "/web/ai/describe-item";
    qv::voice::VoiceNoteFields d;
    d.title_hint = "Spijkerjas";
    d.item_specifics_schema = item_specifics_schema(Record::array({{{"name", "Maat"}, {"values", {"S", "M", "L"}}}}));
    d.user_instruction = ai_user_instruction("");
    // Silence is enough as a recording, because the stub supplies the transcript.
    voice.parts = qv::voice::voice_note_parts(qv::voice::wav_bytes(std::vector<int16_t>(1600, 0)), d);
    const HttpResponse v = _post_ai_with_retry(pool, voice);
    ASSERT_EQ(v.status, 200) << v.body;
    const Record result = _normalize_describe_item_result(v.json());
    EXPECT_EQ(result["transcript"], "gebruikt, maat M, prijs 12,50, twee stuks");
    EXPECT_EQ(result["source_mode"], "voice");
    EXPECT_EQ(result["specifics"], (Record{{"Maat", "M"}}));
    EXPECT_EQ(result["price_suggestion"], "12.50");
    EXPECT_DOUBLE_EQ(result["price_confidence"].get<double>(), 0.9);

    AiCall text;
    text.url = server().base_url() + "/web/ai/analyze_description";
    AnalyzeDescriptionRequest t;
    t.title = "Spijkerjas";
    t.description = "Merk: Levi's, kleur blauw, nieuw";
    // Merk has no options and takes the text as written, while Kleur has a list, and "blauw" comes
    // back as its option "Blauw".
    t.aspects = description_aspects(Record::array({{{"name", "Merk"}}, {{"name", "Kleur"}, {"values", {"Blauw", "Rood"}}}}));
    text.json = analyze_description_body(t);
    const HttpResponse tx = _post_ai_with_retry(pool, text);
    ASSERT_EQ(tx.status, 200) << tx.body;
    const Record tr = _normalize_describe_item_result(tx.json());
    EXPECT_EQ(tr["specifics"], (Record{{"Merk", "Levi's"}, {"Kleur", "Blauw"}}));
    EXPECT_EQ(tr["condition_suggestion"], "New");
}

TEST_F(AiPost, CreditsRunOut) {
    // With a quota of one, the first post uses the credit and the second is refused with 402.
    // Signing out then gives 401, so the missing login is reported before the spent quota.
    server().control("POST", "/__stub/quota", {{"user", "seller_one"}, {"ai_quota", 1}});
    EXPECT_EQ(_post_ai_with_retry(pool, images_call()).status, 200);
    const HttpResponse refused = _post_ai_with_retry(pool, images_call());
    EXPECT_EQ(refused.status, 402);
    EXPECT_EQ(ai_failure_text(refused), "AI credit limit reached: 1 of 1 credits used this month.");
    server().sign_out();
    EXPECT_EQ(_post_ai_with_retry(pool, images_call()).status, 401);
}
