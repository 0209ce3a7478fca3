// The local stand-in server, spoken to over HTTP as the program and the
// browser do: client tokens, the sign-in page, the picture quota, the request
// journal, switchable faults and the web editor page.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/http_client.h"
#include "support/fixtures.h"

namespace qv::test {
namespace {

using api::HttpClient;
using api::HttpRequest;
using api::HttpResponse;

// Sixty-four hex digits, the form the server accepts. It has both digits and lower-case letters,
// so upper() turns it into different text that must still be accepted. The request helpers send it
// unless a test gives another token.
const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// 'b' is a hex digit, so this is also a well-formed token. It plays a second install next to
// kToken, to show what one client's sign-in does to another.
const std::string kOtherToken(64, 'b');

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// a plain char can hold.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The first day of next month, 00:00 UTC, as the quota texts carry it.
std::string next_month_iso() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    // tm_mon counts from 0, so tm_mon + 2 is the number of the next month: in March tm_mon is 2
    // and the result is 4. December (11) would give 13, so it becomes month 1 of the following
    // year.
    int year = tm.tm_year + 1900 + (tm.tm_mon == 11 ? 1 : 0);
    int month = tm.tm_mon == 11 ? 1 : tm.tm_mon + 2;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-01T00:00:00Z", year, month);
    return buf;
}

// The server is one shared instance for all tests, while googletest builds a new fixture, and with
// it a new HttpClient, for each test. Server state therefore has to be cleared by hand between
// tests, and client state does not.
class DevServerTest : public ::testing::Test {
protected:
    // The reset runs before each test and not after it, so whatever a test left behind when an
    // ASSERT ended it early cannot reach the next one.
    void SetUp() override { server().reset(); }
    DevServer& server() { return DevServer::shared(); }
    std::string url(const std::string& path) { return server().base_url() + path; }

    // Passing std::nullopt as the token sends no Authorization header at all, which is how the
    // tests play a caller without a token. Extra headers are appended after it. The time-out is a
    // parameter so that the delay test can give up early.
    HttpResponse get(const std::string& path, std::optional<std::string> token = kToken, api::Headers headers = {},
                     long timeout_ms = 10000) {
        HttpRequest req = HttpRequest::get(url(path), {}, timeout_ms);
        if (token) req.headers.emplace_back("Authorization", "Bearer " + *token);
        for (auto& h : headers) req.headers.push_back(h);
        return http.send(req);
    }

    // The token is a plain string here, so unlike get() this helper cannot leave the Authorization
    // header out.
    HttpResponse post_json(const std::string& path, const Record& body, const std::string& token = kToken) {
        HttpRequest req = HttpRequest::post_json(url(path), body, 10000);
        req.headers.emplace_back("Authorization", "Bearer " + token);
        return http.send(req);
    }

    // Sends no Authorization header, as a browser submitting the page would not have the client's
    // token. The form text goes out as given, so callers must URL-encode values that may hold
    // reserved characters.
    HttpResponse post_form(const std::string& path, const std::string& form) {
        HttpRequest req;
        req.method = "POST";
        req.url = url(path);
        req.body = form;
        req.content_type = "application/x-www-form-urlencoded";
        return http.send(req);
    }

    // The part is declared as application/octet-stream whatever the picture is. The image type and
    // file extension the quota test expects back must therefore come from the name or the bytes,
    // not from this header. It uses kToken, so that token must be signed in for the upload to
    // succeed.
    HttpResponse upload(const std::string& bytes, const std::string& name = "photo.jpg") {
        HttpRequest req;
        req.method = "POST";
        req.url = url("/media/eps_upload");
        req.query = {{"site", "NL"}};
        req.headers.emplace_back("Authorization", "Bearer " + kToken);
        req.parts.push_back({"file", name, "", bytes, "application/octet-stream"});
        return http.send(req);
    }

    // The browser's part of a sign-in the client started with `token`;
    // returns the Cookie header the page set.
    std::string sign_in_through_page(const std::string& token, const std::string& user) {
        // The token sent here is what ties the later sign-in to a client: the page and the form
        // post below carry only the state.
        Record start = get("/oauth/start?env=PROD&force_login=true", token).json();
        const std::string address = start.value("url", "");
        // rfind with position 0 can match only at the start, so this is a prefix test. The checks
        // in this helper are EXPECT because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(address.rfind(server().base_url() + "/signin?state=", 0), 0u) << address;
        // The 6 is the length of "state=". Everything after it is taken as the state, so it must
        // be the last parameter of the address.
        const std::string state = address.substr(address.find("state=") + 6);

        HttpResponse page = http.send(HttpRequest::get(address));
        EXPECT_EQ(page.status, 200);
        // The page has to hand the state back as a field value, otherwise the form the browser
        // posts could not be matched to the started sign-in.
        EXPECT_NE(page.body.find("value=\"" + state + "\""), std::string::npos);

        HttpResponse done = post_form("/signin", "state=" + state + "&user=" + api::url_encode(user));
        EXPECT_EQ(done.status, 200) << done.body;
        std::string cookie = done.header("Set-Cookie");
        // Keeps just the name=value pair before the first semicolon, since a Cookie request header
        // carries no attributes such as Path. Without a semicolon, find gives npos and the whole
        // text is kept.
        return cookie.substr(0, cookie.find(';'));
    }

    HttpClient http;
};

TEST_F(DevServerTest, RefusesRequestsWithoutAValidClientToken) {
    struct Case {
        const char* what;
        const char* path;
        std::optional<std::string> authorization;
        long status;
        // The default lets the table rows for GET requests leave the method out.
        const char* method = "GET";
    };
    // The cases sit on both sides of each rule: substr(1) drops one digit to give 63, the added
    // "a" gives 65, and 'g' is the first letter past the hex digits. The account and store rows
    // use a valid token and still get 401, because the token alone does not sign an account in.
    const Case cases[] = {
        {"no header", "/oauth/status", std::nullopt, 401},
        {"not a bearer token", "/oauth/status", "Basic " + kToken, 401},
        {"63 digits", "/oauth/status", "Bearer " + kToken.substr(1), 401},
        {"65 digits", "/oauth/status", "Bearer " + kToken + "a", 401},
        {"not hex", "/oauth/status", "Bearer " + std::string(64, 'g'), 401},
        {"valid", "/oauth/status", "Bearer " + kToken, 200},
        {"valid in capitals", "/taxonomy/search?q=jas&site=NL", "Bearer " + upper(kToken), 200},
        {"upload without token", "/media/eps_upload", std::nullopt, 401, "POST"},
        {"draft upload without token", "/web/draft/upload", std::nullopt, 401, "POST"},
        {"health needs none", "/healthz", std::nullopt, 200},
        {"documentation needs none", "/docs/", std::nullopt, 200},
        {"account data while signed out", "/account/site", "Bearer " + kToken, 401},
        {"store data while signed out", "/stores/categories?site=NL", "Bearer " + kToken, 401},
        {"whoami while signed out", "/account/whoami", "Bearer " + kToken, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built by hand because get() puts "Bearer " before whatever it is given, so it could not
        // send the "Basic" case.
        HttpRequest req = HttpRequest::get(url(c.path));
        req.method = c.method;
        if (req.method == "POST") {
            req.body = "{}";
            req.content_type = "application/json";
        }
        if (c.authorization) req.headers.emplace_back("Authorization", *c.authorization);
        HttpResponse r = http.send(req);
        EXPECT_EQ(r.status, c.status) << r.body;
    }
    EXPECT_EQ(get("/healthz", std::nullopt).json(), (Record{{"ok", true}, {"env", "test"}}));
    // Signed out, whoami is an answer without a user, not an error.
    EXPECT_EQ(get("/account/whoami").json(), Record::object());
}

TEST_F(DevServerTest, SignInThroughThePageNamesTheAccount) {
    // An empty username or site_code is not expected as an empty string: fields the account lacks
    // are missing from the whoami record, and the comparison below covers the whole record.
    struct Case {
        const char* user;
        Record whoami;   // the account fields expected, env aside
        const char* site_code;  // of /account/site
    };
    // The second account has neither username nor site_code, so "UK" for /account/site has to be
    // worked out from "ebay_gb", lower case included. The third name holds a space and a slash,
    // which only survive the form post when they are URL-encoded.
    const Case cases[] = {
        {"seller_one",
         {{"username", "seller_one"}, {"userId", "seller_one"}, {"site_code", "NL"}, {"registrationMarketplaceId", "EBAY_NL"}},
         "NL"},
        // Only the marketplace id tells this account's site.
        {"Seller.Two", {{"userId", "Seller.Two"}, {"registrationMarketplaceId", "ebay_gb"}}, "UK"},
        {"john doe/shop",
         {{"username", "john doe/shop"}, {"userId", "john doe/shop"}, {"site_code", "DE"}, {"registrationMarketplaceId", "EBAY_DE"}},
         "DE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        // Each case starts from a clean server, or the account signed in by the case before would
        // still be attached to kToken.
        server().reset();
        get("/account/whoami", kOtherToken);  // another install, never signed in

        Record start = get("/oauth/start?env=PROD&force_login=true").json();
        const std::string address = start.value("url", "");
        const std::string state = address.substr(address.find("state=") + 6);
        // Starting a sign-in does not complete it: the status stays "pending" until the form with
        // the matching state is posted.
        EXPECT_EQ(get("/oauth/status").json().value("status", ""), "pending");

        HttpResponse page = http.send(HttpRequest::get(address));
        ASSERT_EQ(page.status, 200);
        for (const char* listed : {"seller_one", "Seller.Two", "john doe/shop"})
            EXPECT_NE(page.body.find(std::string("value=\"") + listed + "\""), std::string::npos) << listed;

        HttpResponse done = post_form("/signin", "state=" + state + "&user=" + api::url_encode(c.user));
        ASSERT_EQ(done.status, 200);
        EXPECT_NE(done.body.find(std::string("Signed in as ") + c.user + ", you can close this page"), std::string::npos);
        EXPECT_EQ(done.header("Set-Cookie").rfind("qv_web=", 0), 0u);

        Record who = get("/account/whoami").json();
        Record expected = c.whoami;
        // The env in the answer is the one the client named in /oauth/start, not a property of the
        // account, so it is added here and not in the table.
        expected["env"] = "PROD";
        EXPECT_EQ(who, expected);
        EXPECT_EQ(get("/account/site").json().value("site_code", ""), c.site_code);
        EXPECT_EQ(get("/oauth/status").json(),
                  (Record{{"authenticated", true}, {"connected", true}, {"env", "PROD"}, {"status", "OK"}}));
        // The sign-in belongs to the token that started it, once.
        EXPECT_EQ(get("/account/whoami", kOtherToken).json(), Record::object());
        // The state was used up by the first post. Sending it again gets 400, even with a valid
        // account name.
        EXPECT_EQ(post_form("/signin", "state=" + state + "&user=seller_one").status, 400);

        get("/oauth/clear");
        // After the clear, whoami goes back to an empty object while /account/site is refused. The
        // client has to handle these two different signed-out answers.
        EXPECT_EQ(get("/account/whoami").json(), Record::object());
        EXPECT_EQ(get("/account/site").status, 401);
    }
}

TEST_F(DevServerTest, ControlSignInCoversEveryTokenAndApprovesAStartedSignIn) {
    get("/account/whoami");  // seen before the sign-in
    // No token is named, so the sign-in applies to kToken, which the server has already seen, and
    // to kOtherToken, which makes its first request only afterwards.
    server().sign_in("seller_one");
    EXPECT_EQ(get("/account/whoami").json().value("username", ""), "seller_one");
    EXPECT_EQ(get("/account/whoami", kOtherToken).json().value("username", ""), "seller_one");

    // A forced sign-in clears first, so the client sees one signed-out answer
    // before the account comes back.
    get("/oauth/clear");
    get("/oauth/start?env=PROD&force_login=true");
    // These two calls are the same request and their order matters. The first one after the forced
    // start is answered as signed out, and asking again is what brings the account back. A client
    // that polls can so notice the change.
    EXPECT_EQ(get("/account/whoami").json(), Record::object());
    EXPECT_EQ(get("/account/whoami").json().value("username", ""), "seller_one");

    server().sign_out();
    EXPECT_EQ(get("/account/whoami").json(), Record::object());
    EXPECT_EQ(get("/account/whoami", kOtherToken).json(), Record::object());

    // With a token in the request the sign-in covers that token alone, so kToken stays signed out.
    server().control("POST", "/__stub/signin", Record{{"user", "Seller.Two"}, {"token", kOtherToken}});
    EXPECT_EQ(get("/account/whoami").json(), Record::object());
    EXPECT_EQ(get("/account/whoami", kOtherToken).json().value("userId", ""), "Seller.Two");
}

TEST_F(DevServerTest, RefusesTheUploadPastTheMonthlyQuota) {
    // The token is valid here, so the refusal shows that an upload also needs a signed-in account.
    // It comes before sign_in for that reason.
    EXPECT_EQ(upload("\xFF\xD8\xFF\xE0 signed out").status, 401);
    server().sign_in("seller_one");
    server().control("POST", "/__stub/quota", Record{{"user", "seller_one"}, {"limit", 3}, {"used", 0}});

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The number makes the bytes of each picture different, so the comparison after the
        // download would notice one picture being served in place of another.
        const std::string bytes = "\xFF\xD8\xFF\xE0 picture " + std::to_string(i);
        HttpResponse r = upload(bytes);
        ASSERT_EQ(r.status, 200) << r.body;
        Record answer = r.json();
        const std::string address = answer.value("image_url", "");
        EXPECT_EQ(address.substr(address.size() - 4), ".jpg");
        EXPECT_EQ(answer["all_urls"], Record::array({address}));
        // Fetched without a token, as a plain image address in a page would be.
        HttpResponse picture = http.send(HttpRequest::get(address));
        EXPECT_EQ(picture.status, 200);
        EXPECT_EQ(picture.header("Content-Type"), "image/jpeg");
        EXPECT_EQ(picture.body, bytes);
    }

    HttpResponse refused = upload("\xFF\xD8\xFF\xE0 one too many");
    // ASSERT, because everything below reads fields that only the quota answer has.
    ASSERT_EQ(refused.status, 429);
    Record body = refused.json();
    EXPECT_EQ(body.value("detail", ""), "eps_quota");
    EXPECT_EQ(body.value("limit", 0), 3);
    // Still 3 after the fourth attempt: a refused upload is not counted.
    EXPECT_EQ(body.value("used_this_month", 0), 3);
    EXPECT_EQ(body.value("used_today", 0), 3);
    EXPECT_EQ(body.value("hint", ""), "Monthly picture upload limit reached");
    EXPECT_EQ(body.value("resets_at", ""), next_month_iso());
    EXPECT_GT(body.value("retry_after", 0L), 0);
    // The wait is given twice, in the body and in the header, and both must name the same number
    // of seconds.
    EXPECT_EQ(refused.header("Retry-After"), std::to_string(body.value("retry_after", 0L)));

    EXPECT_EQ(get("/api/web/eps_limits").json(),
              (Record{{"eps_quota", 3}, {"eps_used", 3}, {"eps_left", 0}, {"resets_at", next_month_iso()}}));

    // Unlimited again: the upload goes through and the counter has no "left".
    server().control("POST", "/__stub/quota", Record{{"user", "seller_one"}, {"limit", -1}});
    const std::string png = upload("\x89PNG more", "photo.png").json().value("image_url", "");
    EXPECT_EQ(png.substr(png.size() - 4), ".png");
    Record limits = get("/api/web/eps_limits").json();
    EXPECT_EQ(limits.value("eps_quota", 0), -1);
    // The control call that lifted the limit gave no "used" value, so the count ran on from 3 to 4
    // and did not start again at zero.
    EXPECT_EQ(limits.value("eps_used", 0), 4);
    EXPECT_FALSE(limits.contains("eps_left"));

    // An answer without any address still stores the picture.
    server().fault("/media/eps_upload", "no_url");
    Record bare = upload("\xFF\xD8\xFF\xE0 no address").json();
    EXPECT_TRUE(bare.is_object());
    EXPECT_FALSE(bare.contains("image_url"));
    EXPECT_FALSE(bare.contains("all_urls"));
    // Five stored pictures: three within the quota, the PNG, and the one answered without an
    // address. The refused upload left nothing behind.
    EXPECT_EQ(server().control("GET", "/__stub/pictures").size(), 5u);
}

TEST_F(DevServerTest, JournalKeepsEveryRequestButNoSecret) {
    // Empties the journal first, so that entries 0 and 1 are exactly the two requests made below.
    server().control("DELETE", "/__stub/journal");
    get("/taxonomy/search?q=jas%20heren&site=NL", kToken,
        {{"X-Api-Key", "my-api-key"}, {"Cookie", "qv_web=abc"}, {"X-Ebay-User", "seller_one"}});
    get("/account/site", std::nullopt);
    server().drafts();  // control calls are not journaled

    Record journal = server().journal();
    // Must stop the test on a mismatch, since the lines below index both entries.
    ASSERT_EQ(journal.size(), 2u) << journal.dump(2);
    const Record& e = journal[0];
    EXPECT_EQ(e.value("method", ""), "GET");
    EXPECT_EQ(e.value("path", ""), "/taxonomy/search");
    // The query is kept decoded: "jas%20heren" was sent and "jas heren" is recorded.
    EXPECT_EQ(e["query"], (Record{{"q", "jas heren"}, {"site", "NL"}}));
    // The scheme stays readable and only the token is masked, so the journal still tells which
    // kind of authorization was sent.
    EXPECT_EQ(e["headers"].value("Authorization", ""), "Bearer ***");
    EXPECT_EQ(e["headers"].value("X-Api-Key", ""), "***");
    EXPECT_EQ(e["headers"].value("Cookie", ""), "***");
    EXPECT_EQ(e["headers"].value("X-Ebay-User", ""), "seller_one");
    EXPECT_EQ(e.value("status", 0), 200);
    // The request without a token was refused, yet it is journaled with its status like a
    // successful one.
    EXPECT_EQ(journal[1].value("status", 0), 401);

    // Searches the whole journal as text, so a secret that ended up outside the masked headers
    // would be found as well.
    const std::string dump = journal.dump();
    EXPECT_EQ(dump.find(kToken), std::string::npos);
    EXPECT_EQ(dump.find("my-api-key"), std::string::npos);

    server().control("DELETE", "/__stub/journal");
    EXPECT_TRUE(server().journal().empty());
}

TEST_F(DevServerTest, FaultHitsTheNextRequestsThenTheServerAnswersAgain) {
    // The defaults suit steps that check the status alone. An empty body_has is found at position
    // 0 of every body, so that check then passes whatever the answer holds.
    struct Step {
        const char* path;
        long status;  // 0: no answer at all
        const char* body_has = "";
        const char* retry_after = "";
    };
    // The fault record has two uses: its path, kind and count become arguments of fault(), and the
    // whole record goes along as well for the optional settings such as after, method, status,
    // body and headers.
    struct Case {
        const char* name;
        Record fault;
        std::vector<Step> steps;
    };
    const char* search = "/taxonomy/search?q=jas&site=NL";
    const char* search_slash = "/taxonomy/search/?q=jas&site=NL";
    // The steps run in order against one fault, and the last step of most rows shows that it has
    // worn off. With count 2, two requests fail and the third succeeds. With after 1 and the
    // default count of 1, the statuses run 200, 500, 200. A fault limited to POST leaves both GET
    // requests alone.
    const Case cases[] = {
        {"plain 404 twice", {{"path", "/taxonomy/search"}, {"kind", "404"}, {"count", 2}},
         {{search, 404}, {search_slash, 404}, {search, 200, "100101"}}},
        {"404 unless the path ends in a slash", {{"path", "/taxonomy/search"}, {"kind", "404_unless_slash"}},
         {{search, 404}, {search_slash, 200, "100101"}, {search, 200}}},
        {"500 with a text body", {{"path", "/taxonomy/search"}, {"kind", "500"}},
         {{search, 500, "Internal Server Error"}, {search, 200}}},
        {"429 with Retry-After", {{"path", "/taxonomy/search"}, {"kind", "429"}},
         {{search, 429, "eps_quota", "3600"}, {search, 200}}},
        {"any status and body", {{"path", "/web/conditions"}, {"kind", "status"}, {"status", 403}, {"body", {{"detail", "nope"}}}},
         {{"/web/conditions?site=NL&category_id=100101", 403, "nope"}, {"/web/conditions?site=NL&category_id=100101", 200, "1000"}}},
        {"malformed JSON", {{"path", "/web/category/variations_enabled"}, {"kind", "malformed_json"}},
         {{"/web/category/variations_enabled?site=NL&category_id=100101", 200, "{\"ok\": true, \"items\": [1, 2"},
          {"/web/category/variations_enabled?site=NL&category_id=100101", 200, "\"variations_enabled\":true"}}},
        {"connection closed", {{"path", "/taxonomy/search"}, {"kind", "close"}}, {{search, 0}, {search, 200}}},
        {"after lets the first through", {{"path", "/taxonomy/search"}, {"kind", "500"}, {"after", 1}},
         {{search, 200}, {search, 500}, {search, 200}}},
        {"only the given method", {{"path", "/taxonomy/search"}, {"kind", "500"}, {"method", "POST"}},
         {{search, 200}, {search, 200}}},
        {"a prefix path", {{"path", "/taxonomy/*"}, {"kind", "503"}, {"count", 2}},
         {{search, 503}, {"/taxonomy/aspects?site=NL&category_id=100101", 503}, {search, 200}}},
        {"own body without headers", {{"path", "/taxonomy/search"}, {"kind", "429"}, {"body", ""}},
         {{search, 429, "", ""}, {search, 200}}},
        {"own headers with the default body", {{"path", "/taxonomy/search"}, {"kind", "429"}, {"headers", {{"Retry-After", "7"}}}},
         {{search, 429, "eps_quota", "7"}, {search, 200}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server().reset();
        Record fault = c.fault;
        // A row without a count gets 1, so the fault hits a single matching request.
        server().fault(fault["path"].get<std::string>(), fault["kind"].get<std::string>(), fault.value("count", 1), fault);
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.path);
            // A closed connection leaves no response to inspect: the client reports it by
            // throwing, so this step is checked on the exception and skips the rest.
            if (step.status == 0) {
                EXPECT_THROW(get(step.path), api::TransportError);
                continue;
            }
            HttpResponse r = get(step.path);
            EXPECT_EQ(r.status, step.status) << r.body;
            EXPECT_NE(r.body.find(step.body_has), std::string::npos) << r.body;
            // Only the 429 steps state what Retry-After should be. An empty expectation there
            // means the header must carry no value, as in the row whose fault brings its own body.
            if (step.status == 429) {
                EXPECT_EQ(r.header("Retry-After"), step.retry_after);
            }
        }
    }

    // A slow answer runs past the caller's time-out; the next one is prompt.
    server().fault("/oauth/status", "delay", 1, Record{{"delay_ms", 1500}});
    // The caller waits 200 ms and the answer takes 1500 ms. A try block is used in place of
    // EXPECT_THROW because the caught exception is asked whether it was a time-out and not some
    // other transport failure.
    try {
        get("/oauth/status", kToken, {}, 200);
        ADD_FAILURE() << "the delayed answer came within the time-out";
    } catch (const api::TransportError& e) {
        EXPECT_TRUE(e.timed_out()) << e.what();
    }
    // The single delay was spent on the request that timed out, so this one is answered without
    // waiting.
    EXPECT_EQ(get("/oauth/status").status, 200);
}

// A held answer waits for the test's release, however long, and then comes
// as the route gives it; a release lets the longest-held go first, and a
// reset lets every one go.
TEST_F(DevServerTest, AHeldAnswerComesOnlyOnceReleased) {
    const char* path = "/taxonomy/search?q=jas&site=NL";
    // A client of its own for each request waiting at once.
    auto asked = [this, path] {
        // The long time-out keeps the client from giving up while its answer is held, which would
        // turn a passing test into a transport error.
        HttpRequest req = HttpRequest::get(url(path), {}, 30000);
        req.headers.emplace_back("Authorization", "Bearer " + kToken);
        HttpClient own;
        return own.send(req);
    };
    server().fault("/taxonomy/search", "hold", 2);
    // std::launch::async is required. A deferred task would not send its request before get() is
    // called, and the loop below would wait for a held answer forever.
    std::future<HttpResponse> first = std::async(std::launch::async, asked);
    while (server().held() < 1) std::this_thread::yield();
    // Started only once the first request is known to be held. This fixes which of the two has
    // waited longest, and so which one release_held(1) must let go.
    std::future<HttpResponse> second = std::async(std::launch::async, asked);
    while (server().held() < 2) std::this_thread::yield();
    EXPECT_EQ(get(path).status, 200) << "the fault holds two answers only";
    // A wait of zero only asks whether the result is there. The status "timeout" means the first
    // request is still unanswered, although the third has already been served.
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    server().release_held(1);
    const HttpResponse answered = first.get();
    EXPECT_EQ(answered.status, 200);
    EXPECT_NE(answered.body.find("100101"), std::string::npos) << answered.body;
    EXPECT_EQ(server().held(), 1);
    // The second request is still held here, and no release is called for it. The reset alone must
    // free it, or the get() below would wait until the client's own time-out.
    server().reset();
    EXPECT_EQ(second.get().status, 200);
    EXPECT_EQ(server().held(), 0);
}

TEST_F(DevServerTest, EditorListsTheLastBatchOfTheBrowserAccount) {
    // Two accounts signed in under two tokens, each with its own browser cookie. From here on a
    // batch posted with a token belongs to that token's account, and the cookie decides whose
    // batch the editor shows.
    const std::string cookie_one = sign_in_through_page(kToken, "seller_one");
    const std::string cookie_two = sign_in_through_page(kOtherToken, "Seller.Two");
    ASSERT_FALSE(cookie_one.empty());

    const std::string picture = upload("\xFF\xD8\xFF\xE0 jacket").json().value("image_url", "");
    // The first title already contains "&amp;" as literal text, to test escaping. The second row
    // has empty strings for price and quantity, an item_id and a variation, so the page must cope
    // with values that are not numbers and with nested rows.
    const Record rows_one = Record::array({
        {{"title", "Tom &amp; Jerry pin"}, {"price", 12.5}, {"quantity", 2}, {"category_display", "200101"},
         {"picture_urls", Record::array({picture})}},
        {{"sku", "ML-1"}, {"title", "Herenjas wol"}, {"price", ""}, {"quantity", ""}, {"item_id", "115500099999"},
         {"variations", Record::array({{{"sku", "JAS-M-BL"}, {"quantity", 2}, {"start_price", 49.95},
                                         {"specifics", {{"Maat", "M"}, {"Kleur", "Blauw"}}}}})}},
    });
    HttpResponse stored = post_json("/web/draft/upload", {{"site", "NL"}, {"currency", "EUR"}, {"rows", rows_one}});
    ASSERT_EQ(stored.status, 200) << stored.body;
    EXPECT_TRUE(stored.json().value("ok", false));
    post_json("/web/draft/upload",
              {{"site", "UK"}, {"currency", "GBP"}, {"rows", Record::array({{{"title", "Barbour jacket"}, {"price", 80}}})}},
              kOtherToken);

    struct Case {
        const char* who;
        std::string cookie;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    };
    // "Tom &amp;amp; Jerry" is the stored "&amp;" escaped once more, so the browser displays
    // exactly what was uploaded. "Revise" goes with the row that has an item_id. The view and
    // guide texts reflect the query of the page address. Seller.Two uploaded last, which is why
    // the request without a cookie shows that batch.
    const Case cases[] = {
        {"seller_one's browser", cookie_one,
         {"Tom &amp;amp; Jerry pin", "Herenjas wol", "JAS-M-BL", "Maat: M", "49.95", "Revise 115500099999",
          "src=\"" + picture + "\"", "View: rows_v2", "Guide: on"},
         {"Barbour jacket"}},
        {"Seller.Two's browser", cookie_two, {"Barbour jacket"}, {"Herenjas wol"}},
        // A test server without the browser's account shows the newest batch.
        {"no cookie", "", {"Barbour jacket"}, {"Herenjas wol"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        // No token is sent: the editor is opened by a browser, which is known by its cookie alone.
        HttpRequest req = HttpRequest::get(url("/web/editor?view=rows_v2&guide=1"));
        if (!c.cookie.empty()) req.headers.emplace_back("Cookie", c.cookie);
        HttpResponse page = http.send(req);
        ASSERT_EQ(page.status, 200);
        for (const auto& s : c.shown) EXPECT_NE(page.body.find(s), std::string::npos) << s;
        for (const auto& s : c.hidden) EXPECT_EQ(page.body.find(s), std::string::npos) << s;
    }

    Record drafts = server().drafts();
    ASSERT_EQ(drafts.size(), 2u);
    EXPECT_EQ(drafts[0].value("user", ""), "seller_one");
    // The stored rows equal the posted ones, empty strings and the "&amp;" included. Escaping
    // happens when the page is written, not when the batch is stored.
    EXPECT_EQ(drafts[0]["body"]["rows"], rows_one);
    EXPECT_EQ(drafts[1].value("user", ""), "Seller.Two");
    EXPECT_NE(drafts[0].value("batch_id", ""), drafts[1].value("batch_id", ""));
    EXPECT_EQ(server().control("GET", "/__stub/drafts/last").value("user", ""), "Seller.Two");

    // Three refusals with different statuses: 400 when the body is not an object, 422 when it is
    // an object but rows is not a list, and 401 once signed out, even with an acceptable body. The
    // first two need the sign-in, so they come before the clear.
    EXPECT_EQ(post_json("/web/draft/upload", Record::array({1, 2})).status, 400);
    EXPECT_EQ(post_json("/web/draft/upload", {{"site", "NL"}, {"rows", "not a list"}}).status, 422);
    get("/oauth/clear");
    EXPECT_EQ(post_json("/web/draft/upload", {{"site", "NL"}, {"rows", Record::array()}}).status, 401);
}

TEST_F(DevServerTest, SampleDataAnswersAsTheClientReadsIt) {
    server().sign_in("seller_one");
    // A row without a categoryId yields an empty string instead of being skipped, so the list
    // keeps one entry per row.
    auto ids = [](const Record& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.value("categoryId", ""));
        return out;
    };
    auto has = [](const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    };
    // The check receives the parsed answer. Rows that expect an error status leave it as nullptr
    // and compare the status only.
    struct Case {
        const char* path;
        long status;
        std::function<void(const Record&)> check;
    };
    // The rows also vary how things are written: "JAS" must match regardless of case, and "gb",
    // "GB" and "uk" stand beside "UK" for the same site. Category 100101 is known for NL, and
    // asking for its aspects under UK gives 400. An empty list with status 200 and an error status
    // are separate outcomes that the client has to tell apart.
    const Case cases[] = {
        {"/taxonomy/search?q=JAS&site=NL", 200,
         [&](const Record& r) {
             // ASSERT inside these lambdas leaves only the lambda, so the loop goes on with the
             // next path.
             ASSERT_TRUE(r.is_array());
             EXPECT_TRUE(has(ids(r), "100101"));
             EXPECT_TRUE(has(ids(r), "300101"));  // inside the compound "Herenjassen"
             for (const auto& row : r) EXPECT_TRUE(row.contains("name") && row.contains("path"));
         }},
        {"/taxonomy/search?q=badges%20military&site=gb", 200,
         [&](const Record& r) { EXPECT_EQ(ids(r), std::vector<std::string>{"620102"}); }},
        {"/taxonomy/search?q=jackets&site=UK", 200, [&](const Record& r) { EXPECT_EQ(r.size(), 2u); }},
        {"/taxonomy/aspects?site=NL&category_id=300101", 200,
         [](const Record& r) {
             ASSERT_EQ(r["aspects"].size(), 12u);
             for (const auto& a : r["aspects"]) EXPECT_TRUE(a["aspectConstraint"]["aspectRequired"].get<bool>());
         }},
        {"/taxonomy/aspects?site=NL&category_id=100101", 200,
         [](const Record& r) {
             std::string dump = r.dump();
             EXPECT_NE(dump.find("{\"localizedValue\":\"Black & White\"}"), std::string::npos);
             // The keys are sought as neighbouring text and are not in alphabetical order, so this
             // match relies on Record keeping keys in the order they arrived and on dump() writing
             // no spaces.
             EXPECT_NE(dump.find("\"aspectRequired\":false,\"aspectMode\":\"FREE_TEXT\",\"itemToAspectCardinality\":\"SINGLE\""),
                       std::string::npos);
         }},
        {"/taxonomy/aspects?site=UK&category_id=620104", 200, [](const Record& r) { EXPECT_TRUE(r["aspects"].empty()); }},
        {"/taxonomy/aspects?site=UK&category_id=100101", 400, nullptr},
        {"/web/conditions?site=NL&category_id=100101&site_id=NL", 200,
         [](const Record& r) {
             ASSERT_EQ(r["conditions"].size(), 3u);
             EXPECT_EQ(r["conditions"][0], (Record{{"id", "1000"}, {"name", "New"}, {"label", "1000 - New"},
                                                   {"allow_description", false}}));
             EXPECT_TRUE(r["conditions"][2]["allow_description"].get<bool>());
         }},
        {"/web/conditions?site=NL&category_id=500100", 200, [](const Record& r) { EXPECT_TRUE(r["conditions"].empty()); }},
        {"/web/conditions?site=NL&category_id=400200", 500, nullptr},
        {"/web/conditions?site=NL&category_id=300102", 404, nullptr},
        {"/web/conditions?site_id=UK&category_id=630102", 404, nullptr},
        {"/web/conditions?site_id=UK&category_id=620101", 200,
         [](const Record& r) { EXPECT_EQ(r["site"], "UK"); }},
        {"/web/category/variations_enabled?site=NL&category_id=100101", 200,
         [](const Record& r) { EXPECT_TRUE(r["variations_enabled"].get<bool>()); }},
        {"/web/category/variations_enabled?site=uk&category_id=620101", 200,
         [](const Record& r) { EXPECT_FALSE(r["variations_enabled"].get<bool>()); }},
        {"/web/policies?site=NL&prefer_store=rest", 200,
         [](const Record& r) {
             const Record& ship = r["shipping"];
             ASSERT_EQ(ship.size(), 3u);
             // Two shipping policies share a name, so a name alone does not identify one.
             EXPECT_EQ(ship[0]["name"], ship[2]["name"]);
             // The ids come both as text and as numbers within one list, and a reader that accepts
             // one form only would fail on the other.
             EXPECT_TRUE(ship[0]["id"].is_string());
             EXPECT_TRUE(ship[1]["id"].is_number());
             EXPECT_FALSE(r["return"].empty());
             EXPECT_FALSE(r["payment"].empty());
             EXPECT_NE(r["store_categories"].dump().find("{\"category_id\":\"13\",\"label\":\"Pins\"}"), std::string::npos);
         }},
        {"/web/policies/status?site=NL", 200,
         [](const Record& r) {
             EXPECT_EQ(r, (Record{{"site", "NL"}, {"has_shipping", true}, {"has_payment", true}, {"has_return", true},
                                  {"has_any", true}, {"has_all", true}}));
         }},
        {"/stores/categories?site=GB&site_code=GB&marketplace=GB&strict=true&prefer=rest&debug=false", 200,
         [](const Record& r) { EXPECT_EQ(r.size(), 3u); }},
        {"/stores/categories?site=NL&site_code=NL&marketplace=NL&strict=true&prefer=rest&debug=false", 200,
         [](const Record& r) {
             std::string dump = r.dump();
             EXPECT_NE(dump.find("\"path\":[\"Vintage\",\"Pins\"]"), std::string::npos);
             EXPECT_NE(dump.find("\"parentId\":\"99\""), std::string::npos);  // a parent not in the list
         }},
        {"/api/web/ai_limits", 200,
         [](const Record& r) {
             EXPECT_EQ(r.value("quota", 0), 200);
             EXPECT_EQ(r.value("left", 0), 200);
             // The fallback is the opposite of the expected value, so an answer without the field
             // fails the check and does not pass by default.
             EXPECT_FALSE(r.value("is_unlimited", true));
             // Ten characters is the length of a date written as 2030-01-31, without a time.
             EXPECT_EQ(r.value("reset_date", "").size(), 10u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HttpResponse r = get(c.path);
        EXPECT_EQ(r.status, c.status) << r.body;
        // The body is parsed only when the status was the expected one. An error answer may be
        // plain text, and parsing it would add a misleading second failure.
        if (c.check && r.status == c.status) c.check(r.json());
    }
}

}  // namespace
}  // namespace qv::test
