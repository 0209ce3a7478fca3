/*
 * Exercises the client side of the server API against a local stub: how the settings and
 * environment become a ServerConfig, how URLs and site codes are normalised, and how requests are
 * signed, repeated and turned into errors. The plain tests work on the record and the helpers,
 * with temporary settings where a file is needed. The fixture tests build a record first, put the
 * stub into a state with sign_in or fault, call a client function, and then read the stub's
 * journal to see what was really sent. Faults are counted, so their number must match the requests
 * a call is expected to make. Environment variables, file hooks, the probe port and the browser
 * opener are process-wide, so tests that change them put them back before ending.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <thread>

#include "server/server_client.h"
#include "devserver.h"
#include "support/fixtures.h"
#include "settings/config.h"

using qv::Record;
using namespace qv::api;
using qv::test::ScopedEnv;

namespace {

// Adds a throwaway picture folder to the server fixture, which supplies the stub through server()
// and the settings folder through settings.
class ServerClientTest : public qv::test::ServerTest {
protected:
    // The bytes start with the JPEG marker FF D8 FF E0 and go on as plain text, which is enough
    // for an upload but cannot be decoded as a picture. The space after \xE0 also ends the hex
    // escape; a letter from a to f there would be taken as part of it. The path is valid until the
    // fixture goes away.
    QString write_picture(const char* name = "a.jpg") {
        QString p = m_pics.path() + "/" + name;
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write("\xFF\xD8\xFF\xE0 not really a jpeg but bytes all the same");
        return p;
    }
    // A journal entry without a query gives an empty object, so a missing parameter shows up as a
    // failed comparison.
    Record query_of(const Record& entry) { return entry.value("query", Record::object()); }

private:
    // QTemporaryDir deletes the folder and its pictures when the fixture is destroyed.
    QTemporaryDir m_pics;
};

}  // namespace

TEST(ServerRecord, FirstRecordOnAnEmptyFolderStoresTheDefaults) {
    qv::test::TempSettings settings;
    ServerConfig rec = ServerConfig::from_config();
    EXPECT_EQ(rec.base_url, DEFAULT_SERVER_BASE());
    EXPECT_EQ(rec.env, "PROD");
    EXPECT_EQ(rec.timeout, 60);
    // Reads the file back, because from_config is expected to write the defaults as well as return
    // them.
    Record stored = settings.read_config();
    ASSERT_TRUE(stored.is_object());
    // Counts top-level keys, with the whole "server" object as one of them. Adding or dropping a
    // default setting has to change this number.
    EXPECT_EQ(stored.size(), 10u);
    EXPECT_EQ(stored["server"]["base_url"], DEFAULT_SERVER_BASE());
    EXPECT_EQ(stored["server"]["timeout_seconds"], 60);
}

TEST(ServerRecord, ReadsTheSettingsOnceAndMayBeMadeFromSettingsAtHand) {
    // Workers build the record before their requests: with the defaults
    // stored already, that is one read of the settings file and no write.
    qv::test::TempSettings settings;
    settings.write_config({{"server", {{"base_url", "http://h:1/"}, {"timeout_seconds", 20}}}});
    (void)ServerConfig::from_config();  // stores the other defaults, once
    // The raw text is compared later, so even a rewrite with equal values but another layout would
    // be noticed.
    const std::string before = settings.read_config_text();
    int reads = 0;
    qv::utils::FileOps ops = qv::utils::default_file_ops();
    // Keeps a copy of the real reader before ops.read is replaced. The wrapper calls that copy;
    // calling ops.read from inside it would lead back to the wrapper.
    const auto read = ops.read;
    ops.read = [&reads, read](const std::string& path, std::string& bytes) {
        ++reads;
        return read(path, bytes);
    };
    qv::utils::set_file_ops(ops);
    const ServerConfig rec = ServerConfig::from_config();
    // Must come before the test ends, since the installed wrapper refers to the local counter.
    // Doing it right after from_config also keeps the later reads out of the count.
    qv::utils::reset_file_ops();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(settings.read_config_text(), before);
    EXPECT_EQ(rec.base_url, "http://h:1");
    EXPECT_EQ(rec.timeout, 20);

    // The same record from settings a window has read already, without the file.
    const ServerConfig from_snapshot = ServerConfig::from_settings(settings.read_config());
    EXPECT_EQ(from_snapshot.base_url, rec.base_url);
    EXPECT_EQ(from_snapshot.timeout, rec.timeout);
    EXPECT_EQ(from_snapshot.env, rec.env);
    // Settings without a "server" entry fall back to the default base, with no file involved.
    EXPECT_EQ(ServerConfig::from_settings(Record::object()).base_url, DEFAULT_SERVER_BASE());
}

TEST(ServerRecord, TimeoutAndBaseResolution) {
    // One row holds the stored settings, the optional values of the two environment variables, and
    // the base, time-out and environment name the record must then have. An empty optional means
    // that row has no override.
    struct Case {
        const char* what;
        Record stored;
        std::optional<std::string> env_timeout;
        std::optional<std::string> env_url;
        std::string base;
        int timeout;
        std::string env;
    };
    // A number that is out of range differs from text that is no number: with 30 stored, "0" in
    // the environment gives 60, while "soon" leaves 30 in force. A fraction is cut when stored
    // (7.9 gives 7) but ignored in the environment ("1.5" leaves the stored 60). The tunnel host
    // is matched in either letter case and gives way to the production base in PROD, while under
    // SANDBOX it stays.
    const Case cases[] = {
        {"env time-out overrides", {{"server", {{"base_url", "http://h:1/"}, {"timeout_seconds", 60}}}}, "15", {},
         "http://h:1", 15, "PROD"},
        {"fractional env time-out ignored", {{"server", {{"base_url", "http://h:1//"}, {"timeout_seconds", 60}}}},
         "1.5", {}, "http://h:1", 60, "PROD"},
        {"broken stored time-out", {{"server", {{"base_url", "http://h:1"}, {"timeout_seconds", "soon"}}}}, {}, {},
         "http://h:1", 60, "PROD"},
        {"stored fraction is cut", {{"server", {{"base_url", "http://h:1"}, {"timeout_seconds", 7.9}}}}, {}, {},
         "http://h:1", 7, "PROD"},
        // Zero, below zero or no usable number gives 60, from either place.
        {"env time-out zero", {{"server", {{"base_url", "http://h:1"}, {"timeout_seconds", 30}}}}, "0", {},
         "http://h:1", 60, "PROD"},
        {"env time-out negative", {{"server", {{"base_url", "http://h:1"}, {"timeout_seconds", 30}}}}, " -5 ", {},
         "http://h:1", 60, "PROD"},
        {"env time-out that is no number keeps the stored one",
         {{"server", {{"base_url", "http://h:1"}, {"timeout_seconds", 30}}}}, "soon", {}, "http://h:1", 30, "PROD"},
        {"stored negative", {{"server", {{"base_url", "http://h:1"}, {"timeout_seconds", -5}}}}, {}, {},
         "http://h:1", 60, "PROD"},
        {"stored zero as text", {{"server", {{"base_url", "http://h:1"}, {"timeout_seconds", "0"}}}}, {}, {},
         "http://h:1", 60, "PROD"},
        {"stored beyond any wait", {{"server", {{"base_url", "http://h:1"}, {"timeout_seconds", 1e12}}}}, {}, {},
         "http://h:1", 60, "PROD"},
        // The record first stores the default base, which then wins over the older key.
        {"older base key", {{"server", {{"timeout_seconds", 60}}}, {"server_base_url", "http://old:2/"}}, {}, {},
         DEFAULT_SERVER_BASE(), 60, "PROD"},
        {"TAVR_SERVER_URL wins", {{"server", {{"base_url", "http://h:1"}, {"timeout_seconds", 60}}}}, {},
         "http://env:3/", "http://env:3", 60, "PROD"},
        {"tunnel in PROD", {{"server", {{"base_url", "https://abc.NGROK.io"}, {"timeout_seconds", 60}}}}, {}, {},
         qv::utils::PRODUCTION_SERVER_BASE, 60, "PROD"},
        {"tunnel elsewhere",
         {{"ebay_env", "sandbox"}, {"server", {{"base_url", "https://abc.ngrok.io"}, {"timeout_seconds", 60}}}}, {}, {},
         "https://abc.ngrok.io", 60, "SANDBOX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qv::test::TempSettings settings;
        settings.write_config(c.stored);
        // Both overrides last for one pass of the loop, so a row cannot leak its environment into
        // the next.
        ScopedEnv t("TAVR_TIMEOUT", c.env_timeout);
        ScopedEnv u("TAVR_SERVER_URL", c.env_url);
        ServerConfig rec = ServerConfig::from_config();
        EXPECT_EQ(rec.base_url, c.base);
        EXPECT_EQ(rec.timeout, c.timeout);
        EXPECT_EQ(rec.env, c.env);
        // Building the record stores every missing default key.
        EXPECT_EQ(settings.read_config().value("listing_type", ""), "FixedPrice");
        // The environment's time-out is never stored.
        if (c.env_timeout) {
            // For the row with "0" the record says 60 but the file must still say 30. A row that
            // sets env_timeout therefore needs its own server.timeout_seconds to compare with.
            EXPECT_EQ(settings.read_config()["server"]["timeout_seconds"], c.stored["server"]["timeout_seconds"]);
        }
    }
}

TEST(ServerRecord, DevProbeFindsALocalDevServer) {
    // The probe's port is pointed at a dev stand-in on a free port: the usual
    // one may be taken by anything on the machine.
    qv::devserver::Options o;
    // Port 0 lets the system choose a free port, so the real number is asked for after start().
    o.port = 0;
    o.env = "dev";
    qv::devserver::Server local(o);
    local.start();
    _set_local_probe_port(local.port());
    // Either name of the machine (a slow first answer moves on to the second).
    const std::string port = ":" + std::to_string(local.port());
    // Accepts both loopback spellings, since which one answers first depends on timing.
    const auto found_it = [&](const std::string& base) {
        return base == "http://127.0.0.1" + port || base == "http://localhost" + port;
    };
    qv::test::TempSettings settings;
    // The .invalid domain is reserved and never resolves. Having it stored shows that a successful
    // probe wins over the configured base.
    settings.write_config(Record{{"server", {{"base_url", "http://elsewhere.invalid"}, {"timeout_seconds", 5}}}});
    {
        // The inner block ends the override, so the next call runs without TAVR_ENV=dev while the
        // dev server is still up.
        ScopedEnv env("TAVR_ENV", std::string("dev"));
        EXPECT_TRUE(found_it(ServerConfig::from_config().base_url));
    }
    EXPECT_EQ(ServerConfig::from_config().base_url, "http://elsewhere.invalid") << "no probe outside dev/test";
    EXPECT_TRUE(found_it(resolve_base_url(nullptr))) << "the second resolver always probes";
    local.stop();
    // The probe still points at the stopped server's port, so nothing answers there. The result is
    // the built-in default and not the stored address, because no settings were passed in.
    EXPECT_EQ(resolve_base_url(nullptr), DEFAULT_SERVER_BASE()) << "nobody answers: the default";
    // The probe port outlives this test; left as it was, later probes would go to a port that
    // another program may have taken by then.
    _set_local_probe_port(0);
}

TEST(ServerJoin, ExactlyOneSlash) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"http://h", "/a", "http://h/a"},     {"http://h/", "a", "http://h/a"},
        {"http://h//", "//a/", "http://h/a/"}, {"http://h", "", "http://h/"},
    };
    for (auto [base, path, want] : cases) EXPECT_EQ(_join(base, path), want) << base << " + " << path;
}

// A site may be a plain string or an object with one of several keys, and comes out trimmed and in
// upper case. Words such as "site_code" or "CODE" are field names that slipped in as values, so
// they count as no site and give NL.
TEST(SiteForUpload, PlaceholdersAndShapes) {
    const std::pair<Record, const char*> cases[] = {
        {Record("de"), "DE"},
        {Record("site_code"), "NL"},
        {Record(""), "NL"},
        {Record(), "NL"},
        {Record{{"site_label", " uk "}}, "UK"},
        {Record{{"site_code", ""}, {"site", "fr"}}, "FR"},
        {Record{{"other", "x"}}, "NL"},
        {Record("CODE"), "NL"},
    };
    for (const auto& [site, want] : cases) EXPECT_EQ(_normalize_site_for_upload(site), want) << site.dump();
    // The second argument replaces NL as the fallback and is cleaned in the same way: " be "
    // becomes "BE".
    EXPECT_EQ(_normalize_site_for_upload(Record("site"), " be "), "BE");
}

TEST_F(ServerClientTest, EveryRequestCarriesTheClientTokenAndTheServerRefusesOthers) {
    ServerConfig rec = ServerConfig::from_config();
    server().sign_in("seller_one");
    // The answer is not looked at; the call is made to leave a request in the journal.
    detect_account_site(rec);
    Record j = server().journal_for("/account/site");
    ASSERT_FALSE(j.empty());
    // The journal masks the token, so this proves that a bearer header was sent, not which token
    // it held.
    EXPECT_EQ(j[0]["headers"].value("Authorization", ""), "Bearer ***");

    // A bare HttpClient adds no token of its own, so the same address is refused with 401, first
    // without a header and then with a wrong one.
    HttpClient http;
    EXPECT_EQ(http.send(HttpRequest::get(rec.base_url + "/account/site")).status, 401);
    HttpRequest wrong = HttpRequest::get(rec.base_url + "/account/site");
    wrong.headers.emplace_back("Authorization", "Bearer 1234");
    EXPECT_EQ(http.send(wrong).status, 401);

    std::string token = client_token();
    EXPECT_EQ(token.size(), 64u);
    // Asking again must give the same token, otherwise requests of one process would disagree.
    EXPECT_EQ(token, client_token());
    QFile f(settings.config_dir() + "/client_token");
    ASSERT_TRUE(f.exists());
    // The file holds a credential, so group and others must not be able to read it. For the same
    // reason the settings text must not contain the token.
    EXPECT_EQ(f.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_EQ(settings.read_config_text().find(token), std::string::npos);
}

// Whatever stands where the token belongs, a valid one is written there
// (flushed, renamed into place), so the next start signs in with the same
// token; what was there and could not be read is kept aside first.
TEST_F(ServerClientTest, AClientTokenFileThatHoldsNoTokenIsReplacedOnce) {
    auto text = [](const QByteArray& bytes) {
        // The bytes are captured by value because the maker runs later in the loop, when the
        // argument it was built from is gone.
        return [bytes](const QString& p) {
            QFile f(p);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
    };
    // The makers return void, which the ASSERT macros require. A failed ASSERT inside one leaves
    // that maker and not the whole test.
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        bool kept;  // set aside rather than replaced
    };
    // The wrong contents each miss by one property: 64 times "g" has the right length but is not
    // hexadecimal, and 65 times "a" is hexadecimal but one too long. At 8192 bytes the file is set
    // aside rather than replaced. /dev/zero never reaches an end, so reading it without a limit
    // would not finish.
    const Case cases[] = {
        {"empty", text(""), false},
        {"too short", text("0123456789abcdef"), false},
        {"wrong characters", text(QByteArray(64, 'g')), false},
        {"too long", text(QByteArray(65, 'a')), false},
        {"far too large", text(QByteArray(8192, 'a')), true},
        // Read under the lock every request takes: one waiting open would hold them all.
        {"FIFO", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); }, true},
        {"link to /dev/zero", [](const QString& p) { ASSERT_TRUE(QFile::link("/dev/zero", p)); }, true},
        {"folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p + "/x")); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A settings folder of its own for each case: the process keeps a token per file.
        qv::test::TempSettings own;
        // The folder has to exist before the maker can put anything in it.
        QDir().mkpath(own.config_dir());
        const QString path = own.config_dir() + "/client_token";
        c.make(path);
        std::string token;
        // Opening a FIFO for reading normally blocks until somebody opens it for writing, so the
        // call goes through a helper that is given the path.
        EXPECT_TRUE(qv::test::ends_without_a_writer(path, [&] { token = client_token(); }));
        EXPECT_EQ(token.size(), 64u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
        const QFileInfo info(path);
        // isFile() follows links, so the link check is needed as well. Stopping here on failure
        // also keeps readAll() below away from a FIFO or an endless device.
        ASSERT_TRUE(info.isFile() && !info.isSymLink());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll().toStdString(), token) << "the next start reads the same token";
        EXPECT_EQ(f.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
        // QDir::System is needed for the FIFO case, as Qt leaves FIFOs out of a listing without
        // it.
        const QStringList aside =
            QDir(own.config_dir()).entryList({"client_token.broken-*"}, QDir::AllEntries | QDir::System);
        EXPECT_EQ(aside.size(), c.kept ? 1 : 0);
        // A leftover temporary file would mean that the write was not finished by its rename.
        EXPECT_TRUE(QDir(own.config_dir()).entryList({"client_token.tmp*"}, QDir::AllEntries).isEmpty());
    }
}

TEST_F(ServerClientTest, NotFoundIsRepeatedOnceWithATrailingSlash) {
    ServerConfig rec = ServerConfig::from_config();
    // The fault hits the address without a slash, so the repeat with a slash gets through and the
    // caller sees no error.
    server().fault("/taxonomy/search", "404_unless_slash", 1);
    EXPECT_NO_THROW(taxonomy_search(rec, "jacket", "nl"));
    Record j = server().journal_for("/taxonomy/search");
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0]["path"], "/taxonomy/search");
    EXPECT_EQ(j[1]["path"], "/taxonomy/search/");
    EXPECT_EQ(query_of(j[0])["site"], "NL");

    // Clears the journal, so that the count at the end covers the second half alone.
    server().control("DELETE", "/__stub/journal");
    // The wildcard covers both spellings, and two faults are enough for the first request and its
    // repeat. A third attempt would find no fault left and miss the expected error.
    server().fault("/taxonomy/search*", "404", 2);
    try {
        taxonomy_search(rec, "jacket");
        FAIL() << "a second 404 must raise";
    } catch (const ServerError& e) {
        EXPECT_EQ(e.status, 404);
    }
    EXPECT_EQ(server().journal_for("/taxonomy/search").size(), 2u) << "one repeat, no more";
}

// This endpoint wants GB for "uk", unlike picture uploads, where " uk " becomes UK. The code goes
// out under three parameter names, and the flags travel as the texts "true" and "false".
TEST_F(ServerClientTest, StoreCategoriesSendTheBritishSiteAsGB) {
    ServerConfig rec = ServerConfig::from_config();
    server().sign_in("seller_one");
    stores_categories(rec, "uk");
    Record j = server().journal_for("/stores/categories");
    ASSERT_EQ(j.size(), 1u);
    Record q = query_of(j[0]);
    EXPECT_EQ(q["site"], "GB");
    EXPECT_EQ(q["site_code"], "GB");
    EXPECT_EQ(q["marketplace"], "GB");
    EXPECT_EQ(q["strict"], "true");
    EXPECT_EQ(q["prefer"], "rest");
    EXPECT_EQ(q["debug"], "false");
}

TEST_F(ServerClientTest, QuotaRefusalBecomesRateLimitError) {
    ServerConfig rec = ServerConfig::from_config();
    server().sign_in("seller_one");
    QString pic = write_picture();
    HttpClient conn;

    // Body and header both feed the exception: the detail text serves as kind and detail, and
    // Retry-After becomes the number 3600. The two usage figures differ on purpose, so e.used
    // being 500 shows that the monthly one is taken and not the daily 20.
    server().fault("/media/eps_upload", "429", 1,
                   Record{{"body", {{"detail", "eps_monthly_quota"}, {"limit", 500}, {"used_this_month", 500},
                                    {"used_today", 20}, {"resets_at", "2027-01-01T00:00:00Z"}}},
                          {"headers", {{"Retry-After", "3600"}}}});
    try {
        upload_image_via_server_fast(rec, conn, {}, pic.toStdString(), Record("NL"));
        FAIL() << "expected a quota refusal";
    } catch (const RateLimitError& e) {
        EXPECT_EQ(e.kind, "eps_monthly_quota");
        EXPECT_EQ(e.detail, "eps_monthly_quota");
        EXPECT_EQ(e.limit, 500);
        EXPECT_EQ(e.used, 500);
        EXPECT_EQ(e.retry_after, 3600);
        EXPECT_EQ(e.resets_at, "2027-01-01T00:00:00Z");
    }

    // This refusal names no quota and has no Retry-After header, so kind and detail take their
    // general fallbacks, and the limit and waiting time stay unset.
    server().fault("/media/eps_upload", "429", 1, Record{{"body", ""}});
    try {
        upload_image_via_server_fast(rec, conn, {}, pic.toStdString(), Record("NL"));
        FAIL() << "expected a quota refusal";
    } catch (const RateLimitError& e) {
        EXPECT_EQ(e.kind, "eps_quota");
        EXPECT_EQ(e.detail, "rate_limited");
        EXPECT_FALSE(e.limit);
        EXPECT_FALSE(e.retry_after);
    }
}

TEST_F(ServerClientTest, PictureUploadSendsTheNormalisedSiteAndReusesItsConnection) {
    ServerConfig rec = ServerConfig::from_config();
    server().sign_in("seller_one");
    // Spaces and brackets in the file name check that such a path can be uploaded.
    QString pic = write_picture("shoe [A1] 1995.jpg");
    // Both uploads must share this client, since the open connection belongs to it.
    HttpClient conn;
    Record first = upload_image_via_server_fast(rec, conn, {{"X-Ebay-User", "seller_one"}}, pic.toStdString(),
                                                Record("site_code"), "shoe");
    EXPECT_FALSE(first.value("image_url", "").empty());
    upload_image_via_server_fast(rec, conn, {}, pic.toStdString(), Record{{"site_code", "de"}});
    EXPECT_EQ(conn.last_new_connections(), 0) << "the second upload reuses the connection";

    Record j = server().journal_for("/media/eps_upload");
    ASSERT_EQ(j.size(), 2u);
    // The placeholder "site_code" was replaced by NL before sending, and the "de" inside an object
    // arrived as DE.
    EXPECT_EQ(query_of(j[0])["site"], "NL");
    EXPECT_EQ(query_of(j[0])["picture_name"], "shoe");
    EXPECT_EQ(query_of(j[1])["site"], "DE");
}

TEST_F(ServerClientTest, DraftUploadAddsCamelCaseMirrorsAndRetriesASlash) {
    ServerConfig rec = ServerConfig::from_config();
    server().sign_in("seller_one");
    // The first attempt gets a 404, so the body checked below also shows that the repeat with a
    // slash carries the full draft.
    server().fault("/web/draft/upload", "404_unless_slash", 1);
    // The first row has snake_case keys alone, to be mirrored. The second already has a categoryId
    // that disagrees with its category_id, to show which one wins.
    Record payload = {{"site", "NL"},
                      {"currency", "EUR"},
                      {"rows",
                       {{{"title", "Jacket"},
                         {"category_id", "123456"},
                         {"category_display", "Clothing > Jackets"},
                         {"store_category_id", ""},
                         {"item_specifics", nullptr},
                         {"picture_urls", {"https://p/1.jpg"}}},
                        {{"title", "Kept"}, {"categoryId", "999"}, {"category_id", "123"}}}}};
    upload_web_draft(rec, payload);
    // Fetches the draft as the stub received it, not as the caller built it.
    Record last = server().control("GET", "/__stub/drafts/last");
    Record rows = last["body"]["rows"];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["categoryId"], "123456");
    EXPECT_EQ(rows[0]["catDisplay"], "Clothing > Jackets");
    EXPECT_FALSE(rows[0].contains("storeCategoryId")) << "empty values get no mirror";
    // A null is treated differently from the store category above: the mirror exists and is an
    // empty object.
    EXPECT_EQ(rows[0]["itemSpecifics"], Record::object());
    EXPECT_EQ(rows[0]["pictureUrls"], (Record{"https://p/1.jpg"}));
    EXPECT_EQ(rows[1]["categoryId"], "999") << "an existing key is never replaced";
    EXPECT_FALSE(payload["rows"][0].contains("categoryId")) << "the caller's rows are left as they were";
}

TEST_F(ServerClientTest, ForcedSignInWaitsWhileTheSameUserAnswers) {
    ServerConfig rec = ServerConfig::from_config();
    server().sign_in("seller_one");
    // Differs from the plain wait below in the forced flag alone. The user who was signed in
    // before still answers, which does not prove a new sign-in, so the wait runs out with ok false
    // and still reports the name.
    Record r = oauth_wait_until_authenticated(rec, 1.5, 0.2, true, "seller_one");
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["username"], "seller_one");

    // A plain wait succeeds at once for the same user.
    Record plain = oauth_wait_until_authenticated(rec, 1.5, 0.2, false, "seller_one");
    EXPECT_EQ(plain["ok"], true);
    EXPECT_EQ(plain["switched"], false);

    // After a signed-out answer the same user counts; another user counts at once.
    std::thread later([&] {
        // The changes come from a second thread because the wait blocks this one. The wait should
        // meet seller_one first, then a signed-out answer, then the new user.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        server().sign_out();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        server().sign_in("Seller.Two");
    });
    Record forced = oauth_wait_until_authenticated(rec, 10, 0.2, true, "seller_one");
    // Joined before the checks: the thread uses the fixture's server, and destroying a std::thread
    // that is still joinable ends the program.
    later.join();
    EXPECT_EQ(forced["ok"], true);
    // The name keeps the capitals and the dot that the server reported.
    EXPECT_EQ(forced["username"], "Seller.Two");
    EXPECT_EQ(forced["switched"], true);
}

TEST_F(ServerClientTest, LoginFlowOpensOnlyWebAddresses) {
    ServerConfig rec = ServerConfig::from_config();
    std::vector<std::string> opened;
    // Records the address instead of starting a browser, and returns true so that the flow takes
    // it as opened.
    set_browser_opener([&](const std::string& u) {
        opened.push_back(u);
        return true;
    });
    // The user is signed in beforehand, so the flow's wait can succeed without anyone completing a
    // login page.
    server().sign_in("seller_one");
    Record r = oauth_login_flow(rec, "", 5);
    // Takes the recorder out before its local list goes away. It also means that the refusals
    // below do not depend on the recorder, which returns true for any address.
    set_browser_opener(nullptr);
    EXPECT_EQ(r["ok"], true);
    ASSERT_EQ(opened.size(), 1u);
    // rfind with position 0 is a test for a prefix, which "https" passes as well.
    EXPECT_EQ(opened[0].rfind("http", 0), 0u);
    EXPECT_EQ(r["auth_url"], opened[0]);
    EXPECT_FALSE(open_in_browser("file:///etc/passwd"));
    EXPECT_FALSE(open_in_browser("javascript:alert(1)"));
}

TEST_F(ServerClientTest, SafeGetReturnsTheSecondAnswerWhateverItsStatus) {
    ServerConfig rec = ServerConfig::from_config();
    // Three faults cover the two tries of _safe_get and leave one for _get.
    server().fault("/account/whoami", "500", 3, Record{{"body", "boom"}});
    HttpResponse r = _safe_get(rec, "/account/whoami");
    EXPECT_EQ(r.status, 500);
    // The same status is returned as an answer by _safe_get but thrown as ServerError by _get, so
    // callers of _safe_get must check the status themselves.
    EXPECT_THROW(_get(rec, "/account/whoami"), ServerError);
}
