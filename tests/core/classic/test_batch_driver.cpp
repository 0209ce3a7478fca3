/*
 * Checks how draft rows and settings become the batch body sent to the server, how the sign-in
 * check sorts its outcomes, and how the web editor's address is built and kept from opening twice
 * in quick succession. The upload and sign-in tests talk to a development server held by their
 * fixture. That server keeps state between calls: who is signed in, which drafts arrived and which
 * faults are set. So a test arranges that state first, calls the logic, then reads back the stored
 * draft or the returned verdict. The remaining tests feed tables of cases to plain functions,
 * though the repeat guard remembers earlier calls.
 */
#include <gtest/gtest.h>

#include <functional>


#include "server/server_client.h"
#include "classic/batch_driver.h"
#include "support/fixtures.h"
#include "support/scripted_server.h"

using namespace qv;

TEST(DraftBatch, SiteAndCurrency) {
    struct Case {
        Record cfg;
        const char* site;
        const char* currency;
    };
    // The site under "action_settings" wins over the one at the top: "de" beats "NL", giving DE
    // and EUR. Codes come back in capitals, "UK" and "GB" stay as spelled, and an empty currency
    // counts as not set, so GB still gets GBP. Settings without a site give NL. SE, like JP in the
    // table further down, yields USD and not its own currency.
    const Case cases[] = {
        {Record{{"site", "CH"}}, "CH", "CHF"},
        {Record{{"site", "se"}}, "SE", "USD"},
        {Record{{"site", "NL"}, {"currency", "eur"}}, "NL", "EUR"},
        {Record{{"action_settings", {{"site", "de"}}}, {"site", "NL"}}, "DE", "EUR"},
        {Record{{"site", "uk"}}, "UK", "GBP"},
        {Record{{"site", "GB"}, {"currency", ""}}, "GB", "GBP"},
        {Record::object(), "NL", "EUR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cfg.dump());
        const Record body = logic::draft_body(Record::array({Record{{"title", "x"}}}), c.cfg);
        EXPECT_EQ(body["site"], c.site);
        EXPECT_EQ(body["currency"], c.currency);
        EXPECT_EQ(body["rows"].size(), 1u);
    }
    const std::pair<const char*, const char*> table[] = {
        {"BE", "EUR"}, {"FR", "EUR"}, {"IT", "EUR"}, {"ES", "EUR"}, {"IE", "EUR"}, {"AT", "EUR"}, {"PL", "PLN"},
        {"US", "USD"}, {"CA", "CAD"}, {"AU", "AUD"}, {"JP", "USD"},
    };
    for (const auto& [site, cur] : table) EXPECT_EQ(logic::currency_for_site(site).toStdString(), cur) << site;
}

class DraftUpload : public test::ServerTest {};

TEST_F(DraftUpload, TheServerStoresTheBatchWithMirrors) {
    server().sign_in("seller_one");
    // Reads the stored settings first and changes just the site, so that whatever else they hold
    // survives the write.
    Record cfg = settings.read_config();
    cfg["site"] = "ch";
    settings.write_config(cfg);
    const Record rows = Record::array({Record{{"title", "Vase"},
                                              {"category_id", "100101"},
                                              {"category_display", "100101"},
                                              {"picture_urls", {"https://i.test/a.jpg"}},
                                              {"item_specifics", {{"C:Merk", "Zara"}}}}});
    const Record answer = logic::upload_draft_to_server(rows);
    EXPECT_EQ(answer["ok"], true);
    const Record drafts = server().drafts();
    ASSERT_EQ(drafts.size(), 1u);
    const Record& body = drafts[0]["body"];
    EXPECT_EQ(body["site"], "CH");
    EXPECT_EQ(body["currency"], "CHF");
    EXPECT_EQ(body["rows"][0]["title"], "Vase");
    // The row's snake_case keys reach the server in camelCase: "category_id" is stored as
    // "categoryId" and "picture_urls" as "pictureUrls".
    EXPECT_EQ(body["rows"][0]["categoryId"], "100101");
    EXPECT_EQ(body["rows"][0]["pictureUrls"], rows[0]["picture_urls"]);
    EXPECT_EQ(drafts[0]["user"], "seller_one");

    // The same rows that were accepted above now fail, so the missing sign-in alone decides. The
    // caller gets an exception here, not an answer whose "ok" is false.
    server().sign_out();
    EXPECT_THROW(logic::upload_draft_to_server(rows), api::ServerError);
}

TEST_F(DraftUpload, SignInCheckTellsAnUnreachableServerFromASignedOutOne) {
    using State = logic::SignInCheck::State;
    struct Case {
        const char* name;
        std::function<void(test::DevServer&)> arrange;
        bool dead_server;
        State state;
        const char* text_starts;  // "" when no text
    };
    // A 401, a 403 and an answer without a user all count as signed out and carry no text. A 500
    // says nothing about the user, so it is Failed and its status appears in the text.
    const Case cases[] = {
        {"signed in", [](test::DevServer& s) { s.sign_in("seller_one"); }, false, State::SignedIn, ""},
        {"no user in the answer", [](test::DevServer&) {}, false, State::SignedOut, ""},
        {"sign-in refused", [](test::DevServer& s) { s.fault("/account/whoami", "401", 2); }, false, State::SignedOut,
         ""},
        {"forbidden", [](test::DevServer& s) { s.fault("/account/whoami", "403", 2); }, false, State::SignedOut, ""},
        {"server error", [](test::DevServer& s) { s.fault("/account/whoami", "500", 2); }, false, State::Failed,
         "The server could not confirm the eBay sign-in:\nHTTP 500"},
        {"nobody listening", [](test::DevServer& s) { s.sign_in("seller_one"); }, true, State::Unreachable,
         "The server cannot be reached:\n"},
        // Reached, then silent past the time-out: running, and told so.
        {"no answer in time",
         [](test::DevServer& s) {
             // The user is signed in, so a wait cut short is the sole reason for the verdict: the
             // 2500 ms delay outlasts the time-out of 1 set in the loop.
             s.sign_in("seller_one");
             s.fault("/account/whoami", "delay", 2, {{"delay_ms", 2500}});
         },
         false, State::Failed, "The server could not confirm the eBay sign-in:\nNo answer from "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the sign-in and faults of the case before. It has to come before arrange, and the
        // case that arranges nothing depends on it.
        server().reset();
        c.arrange(server());
        api::ServerConfig scfg = api::ServerConfig::from_config();
        // Points at a local port where no listener is expected, while the fixture's own server
        // keeps running with a signed-in user.
        if (c.dead_server) scfg.base_url = "http://127.0.0.1:1";
        scfg.timeout = 1;
        const logic::SignInCheck got = logic::check_signed_in(scfg);
        EXPECT_EQ(got.state, c.state);
        const QString start = QString::fromUtf8(c.text_starts);
        const QString text = logic::sign_in_check_text(got);
        // An empty expected start matches any text, so the next check adds that the text is empty
        // exactly when none is expected.
        EXPECT_EQ(text.left(start.size()), start) << text.toStdString();
        EXPECT_EQ(text.isEmpty(), start.isEmpty());
        if (c.dead_server) {
            EXPECT_GT(text.size(), start.size()) << "the transport's own words follow";
        }
    }
    // Reached, then the answer broken off inside its headers or before its
    // first byte: a running server, whatever the transport calls it.
    test::ScriptedServer scripted;
    scripted.on("/half/account/whoami",
                test::ScriptedServer::Script{test::ScriptedServer::trickled_headers("HTTP/1.1 200 OK", 2, 50, false)});
    scripted.on("/closed/account/whoami", test::ScriptedServer::Script{});
    // The check appends "/account/whoami" to the base address, so the base "/half" reaches the
    // script registered for "/half/account/whoami".
    for (const char* base : {"/half", "/closed"}) {
        SCOPED_TRACE(base);
        api::ServerConfig scfg = api::ServerConfig::from_config();
        scfg.base_url = scripted.url(base);
        scfg.timeout = 2;
        const logic::SignInCheck got = logic::check_signed_in(scfg);
        EXPECT_EQ(got.state, State::Failed) << got.error.toStdString();
        EXPECT_TRUE(logic::sign_in_check_text(got).startsWith("The server could not confirm the eBay sign-in:\n"));
    }
}

TEST(WebEditor, AddressAndGuide) {
    struct Case {
        const char* base;
        const char* view;
        bool guide;
        const char* url;
    };
    // Trailing slashes of the base are dropped but its path stays, and an empty view leaves its
    // parameter out. In "a b/c&d" the "&" must become "%26", or the server would read "d" as a
    // parameter of its own.
    const Case cases[] = {
        {"http://h:7777", "", false, "http://h:7777/web/editor?guide=0"},
        {"http://h:7777///", "", true, "http://h:7777/web/editor?guide=1"},
        {"https://s.example/api", "rows_v2", false, "https://s.example/api/web/editor?view=rows_v2&guide=0"},
        {"http://h", "a b/c&d", false, "http://h/web/editor?view=a%20b/c%26d&guide=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(logic::web_editor_address(c.base, c.view, c.guide).toStdString(), c.url);
    }
}

// The guard keeps state between calls, so the order matters; the time is passed in, so nothing has
// to wait. The same address is refused 1.4 after its claim, while another address passes at 1.45.
// The first one passes again at 1.5, which starts a new wait: 2.0 is refused, being 0.5 later, and
// 3.6 is accepted, being 2.1 later.
TEST(WebEditor, RepeatGuardOnTheMonotonicClock) {
    const double t0 = 1000.0;
    EXPECT_TRUE(logic::claim_web_editor_open("http://h/web/editor?guide=0", t0));
    EXPECT_FALSE(logic::claim_web_editor_open("http://h/web/editor?guide=0", t0 + 1.4));
    EXPECT_TRUE(logic::claim_web_editor_open("http://h/web/editor?guide=1", t0 + 1.45));
    EXPECT_TRUE(logic::claim_web_editor_open("http://h/web/editor?guide=0", t0 + 1.5));
    EXPECT_FALSE(logic::claim_web_editor_open("http://h/web/editor?guide=0", t0 + 2.0));
    EXPECT_TRUE(logic::claim_web_editor_open("http://h/web/editor?guide=0", t0 + 3.6));
}
