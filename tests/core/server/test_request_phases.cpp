// Every step of a request has a bound, and a request cut at any step ends
// with an error that names the step: connecting, the TLS handshake, sending,
// the wait for the answer, its headers (each redirect's too, and all of them
// together), its body. Servers that think within the time-out still answer.
// Against scripted servers that send their answers piece by piece; each case
// prints what became of it and how long it took.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ai/ai_requests.h"
#include "manager/image_log.h"
#include "manager/listings_sync.h"
#include "manager/picture_cache.h"
#include "server/http_client.h"
#include "server/http_pool.h"
#include "server/server_client.h"
#include "support/fixtures.h"
#include "support/local_http_server.h"
#include "support/scripted_server.h"

using namespace qv;
using namespace qv::api;
using qv::test::ScriptedServer;
using Phase = TransportError::Phase;
using Limit = TransportError::Limit;

namespace {

// A listener whose queue of connections is full and which never takes one:
// a new connection is never set up (its first packet goes unanswered).
class FullListener {
public:
    FullListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 0);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        for (int i = 0; i < 3; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
            m_fillers.push_back(s);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~FullListener() {
        for (int s : m_fillers) ::close(s);
        ::close(m_fd);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

std::string head_of(int status, const std::vector<std::string>& headers) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n";
    for (const auto& h : headers) out += h + "\r\n";
    return out + "\r\n";
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// What became of one request.
struct Ending {
    bool answered = false;
    long status = 0;
    size_t bytes = 0;
    std::string error;
    Phase phase = Phase::Connect;
    Limit limit = Limit::None;
    double seconds = 0;
};

Ending send_timed(const HttpRequest& req) {
    Ending out;
    const auto started = std::chrono::steady_clock::now();
    try {
        const HttpResponse r = HttpClient().send(req);
        out.answered = true;
        out.status = r.status;
        out.bytes = r.body.size();
    } catch (const TransportError& e) {
        out.error = e.what();
        out.phase = e.phase;
        out.limit = e.limit;
    }
    out.seconds = seconds_since(started);
    return out;
}

const char* phase_name(Phase p) {
    switch (p) {
        case Phase::Connect: return "connect";
        case Phase::Tls: return "tls";
        case Phase::Send: return "send";
        case Phase::Wait: return "wait";
        case Phase::Headers: return "headers";
        case Phase::Body: return "body";
    }
    return "?";
}

const char* limit_name(Limit l) {
    switch (l) {
        case Limit::None: return "-";
        case Limit::Silence: return "silence";
        case Limit::Speed: return "speed";
        case Limit::AnswerSize: return "size";
        case Limit::HeaderSize: return "header size";
        case Limit::HeaderTime: return "header time";
    }
    return "?";
}

}  // namespace

// Time-out 4 s, connect time-out 2 s (so the headers have 6 s), a least
// speed of 1 KB/s over 2 s. Each server ends only when the test does, so a
// request that is not cut would wait for that.
TEST(RequestPhases, EachStepIsBoundedAndNamedWhileThinkingServersAnswer) {
    ScriptedServer scripted;
    const std::string body(200000, 'a');
    const std::string whole = "Content-Length: " + std::to_string(body.size());
    using Script = ScriptedServer::Script;
    using Step = ScriptedServer::Step;
    auto endless_headers = [](const std::string& status_line) {
        return Script{ScriptedServer::trickled_headers(status_line, 1000, 400, false), true};
    };
    // Steps of `script` followed by those of `more`.
    auto then = [](std::vector<Step> steps, const std::vector<Step>& more) {
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    };

    // Cut.
    scripted.on("/says-nothing", Script{{}, true});
    scripted.on("/half-a-status-line", Script{{{0, "HTTP/1.1 20"}}, true});
    scripted.on("/header-lines-trickle", endless_headers("HTTP/1.1 200 OK"));
    scripted.on("/header-lines-then-close", Script{ScriptedServer::trickled_headers("HTTP/1.1 200 OK", 4, 300, false)});
    scripted.on("/redirect-trickles", endless_headers("HTTP/1.1 307 Temporary Redirect"));
    // Two redirects whose headers take 4 s each: within the limit one by
    // one, past it together.
    scripted.on("/slow-redirect-1",
                Script{ScriptedServer::trickled_headers("HTTP/1.1 307 Temporary Redirect", 5, 800, true,
                                                        {"Location: /slow-redirect-2", "Content-Length: 0"}),
                       false, true});
    scripted.on("/slow-redirect-2",
                Script{then(ScriptedServer::trickled_headers("HTTP/1.1 200 OK", 5, 800, true, {"Content-Length: 4"}),
                            {{0, "fine"}}),
                       false, true});
    scripted.on("/body-stalls", Script{{{0, head_of(200, {"Content-Length: 100"}) + "first"}}, true});
    {
        std::vector<Step> drip{{0, head_of(200, {"Content-Length: 1000"})}};
        for (int i = 0; i < 1000; ++i) drip.push_back({300, "x"});
        scripted.on("/body-drips", Script{drip, true});
    }
    // Reads an upload 1 KB every half second.
    scripted.on("/reads-slowly", Script{{{0, ScriptedServer::answer(200, "read")}}, false, false, 1024, 500});

    // Answered.
    scripted.on("/headers-then-think", Script{{{0, head_of(200, {whole})}, {2500, body}}});
    scripted.on("/chunk-then-think",
                Script{{{0, head_of(200, {"Content-Length: " + std::to_string(body.size() + 1)}) + "{"}, {2500, body}}});
    scripted.on("/redirect-then-think",
                Script{{{0, head_of(307, {"Location: /headers-then-think", "Content-Length: 0"})}}, false, true});
    scripted.on("/think-then-answer", Script{{{2500, ScriptedServer::answer(200, body)}}});
    scripted.on("/interim-answers-while-thinking",
                Script{{{0, "HTTP/1.1 102 Processing\r\n\r\n"},
                        {2500, "HTTP/1.1 102 Processing\r\n\r\n"},
                        {2500, ScriptedServer::answer(200, body)}}});
    scripted.on("/headers-slow-but-whole-in-time",
                Script{then(ScriptedServer::trickled_headers("HTTP/1.1 200 OK", 10, 400, true, {whole}), {{0, body}})});

    // Servers that never set a connection up, or never finish the handshake.
    FullListener full;
    ScriptedServer mute;
    mute.take_and_say_nothing();
    test::DevServer& stand_in = test::DevServer::shared();
    test::LocalHttpServer secure(stand_in.ca_file(), stand_in.key_file());
    secure.http().Get("/ok", [&body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "text/plain");
    });
    secure.start();
    ScriptedServer slow_handshake;
    slow_handshake.relay_slowly(secure.port(), 20, 100);
    ScriptedServer quick_enough_handshake;
    quick_enough_handshake.relay_slowly(secure.port(), 16384, 150);

    // Redirects to them: the step of the answer that leads there.
    scripted.on("/to-no-connection", Script{{{0, head_of(307, {"Location: " + full.url("/x"), "Content-Length: 0"})}}});
    scripted.on("/to-no-handshake",
                Script{{{0, head_of(307, {"Location: " + mute.url("/x", "https"), "Content-Length: 0"})}}});

    struct Case {
        const char* what = "";
        std::string url;
        bool upload = false;
        bool answered = false;
        Phase phase = Phase::Body;  // where a cut one ends
        std::optional<Limit> limit;  // the limit that ends it, when one must
        std::string told;            // the start of its error
        double within_s = 0;         // ends before this
    };
    const std::string u = scripted.url("");
    auto answers = [](const char* what, std::string url) {
        Case c;
        c.what = what;
        c.url = std::move(url);
        c.answered = true;
        return c;
    };
    const Case cases[] = {
        {"connect: no connection is ever set up", full.url("/x"), false, false, Phase::Connect, Limit::None,
         "No connection to " + full.url("/x") + " within 2 s", 7},
        {"tls: the server takes the connection and says nothing", mute.url("/x", "https"), false, false, Phase::Tls,
         Limit::None, "No secure connection to " + mute.url("/x", "https") + ": the TLS handshake", 7},
        {"tls: the handshake trickles", slow_handshake.url("/ok", "https"), false, false, Phase::Tls, Limit::None,
         "No secure connection to ", 7},
        {"connect: a redirect to a server that sets no connection up", u + "/to-no-connection", false, false,
         Phase::Connect, Limit::None, "No connection to " + u + "/to-no-connection within 2 s", 7},
        {"tls: a redirect to a server that never finishes the handshake", u + "/to-no-handshake", false, false,
         Phase::Tls, Limit::None, "No secure connection to " + u + "/to-no-handshake", 7},
        {"send: the server reads the upload slowly", u + "/reads-slowly", true, false, Phase::Send, std::nullopt,
         "", 10},
        {"first byte: the request is taken, nothing comes", u + "/says-nothing", false, false, Phase::Wait,
         Limit::Silence, "No answer from " + u + "/says-nothing for 4 s", 9},
        {"headers: half a status line, then nothing", u + "/half-a-status-line", false, false, Phase::Headers,
         Limit::Silence, "The answer's headers from " + u + "/half-a-status-line stopped", 9},
        {"headers: a line every 0.4 s for ever", u + "/header-lines-trickle", false, false, Phase::Headers,
         Limit::HeaderTime, "The answer's headers from " + u + "/header-lines-trickle came too slowly: not whole within 6 s",
         11},
        {"headers: a few lines, then the connection closes", u + "/header-lines-then-close", false, false,
         Phase::Headers, Limit::None, "The answer from " + u + "/header-lines-then-close ended before its headers", 6},
        {"redirect: its headers trickle for ever", u + "/redirect-trickles", false, false, Phase::Headers,
         Limit::HeaderTime, "The answer's headers from " + u + "/redirect-trickles came too slowly", 11},
        {"redirect: two answers whose headers together take too long", u + "/slow-redirect-1", false, false,
         Phase::Headers, Limit::HeaderTime, "The answer's headers from " + u + "/slow-redirect-1 came too slowly", 11},
        {"body: a first piece, then nothing", u + "/body-stalls", false, false, Phase::Body, Limit::Silence,
         "The answer from " + u + "/body-stalls stalled: nothing came for 4 s", 9},
        {"body: a byte every 0.3 s", u + "/body-drips", false, false, Phase::Body, Limit::Speed,
         "The transfer with " + u + "/body-drips was too slow", 9},

        answers("thinking before the status line", u + "/think-then-answer"),
        answers("headers, then thinking", u + "/headers-then-think"),
        answers("one piece, then thinking", u + "/chunk-then-think"),
        answers("a redirect, then headers and thinking", u + "/redirect-then-think"),
        answers("interim answers while thinking", u + "/interim-answers-while-thinking"),
        answers("headers a line at a time, whole within their time", u + "/headers-slow-but-whole-in-time"),
        answers("a slow handshake within the connect time-out", quick_enough_handshake.url("/ok", "https")),
    };

    std::vector<Ending> endings(std::size(cases));
    std::vector<std::thread> running;
    for (size_t i = 0; i < std::size(cases); ++i) {
        running.emplace_back([&, i] {
            HttpRequest req = HttpRequest::get(cases[i].url, {}, 4000);
            req.connect_timeout_ms = 2000;
            req.low_speed_bytes_per_s = 1024;
            req.low_speed_time_s = 2;
            if (cases[i].upload) {
                req.method = "POST";
                req.body = std::string(size_t(16) << 20, 'p');
                req.content_type = "image/jpeg";
            }
            endings[i] = send_timed(req);
        });
    }
    for (auto& t : running) t.join();

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Ending& e = endings[i];
        std::printf("  %-64s %-8s %-8s %-11s %5.2f s\n", c.what, e.answered ? "answered" : "cut",
                    e.answered ? "" : phase_name(e.phase), e.answered ? "" : limit_name(e.limit), e.seconds);
        SCOPED_TRACE(c.what);
        if (c.answered) {
            EXPECT_EQ(e.error, "");
            EXPECT_EQ(e.status, 200);
            EXPECT_GE(e.bytes, body.size());
            continue;
        }
        EXPECT_FALSE(e.answered) << "status " << e.status << " with " << e.bytes << " bytes";
        EXPECT_EQ(phase_name(e.phase), std::string(phase_name(c.phase))) << e.error;
        if (c.limit) {
            EXPECT_EQ(e.limit, *c.limit) << e.error;
        }
        EXPECT_EQ(e.error.substr(0, c.told.size()), c.told);
        EXPECT_LT(e.seconds, c.within_s) << "long before the server would have ended it";
    }
}

// Every kind of caller gets the same bound and says what happened, never an
// empty success: a server that sends a header line every 0.2 s for as long
// as the client listens (400 s). Each caller with its own time-out knob at
// 1 s; the listings sync waits 5 s to connect, so its headers have 6 s.
// Pictures are fetched over https only: their address leads there by a
// redirect.
TEST(RequestPhases, EveryCallerEndsOnAServerThatTricklesItsHeaders) {
    test::DevServer& stand_in = test::DevServer::shared();  // its certificate is trusted
    test::TempSettings settings;
    ScriptedServer trickle;
    const ScriptedServer::Script endless{ScriptedServer::trickled_headers("HTTP/1.1 200 OK", 2000, 200, false), true};
    for (const char* path : {"/web/ai/analyze-images", "/account/whoami", "/web/draft/upload", "/media/eps_upload",
                             "/pictures/a.jpg", "/web/listing_images", "/web/listings"})
        trickle.on(path, endless);
    const std::string base = trickle.url("");
    ServerConfig cfg;
    cfg.base_url = base;
    cfg.timeout = 1;
    QTemporaryDir dir;
    const QString photo = dir.filePath("photo.jpg");
    {
        QFile f(photo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(300000, 'j'));
    }
    HttpPool pool{8};
    test::LocalHttpServer pictures(stand_in.ca_file(), stand_in.key_file());
    const std::string trickled_picture = base + "/pictures/a.jpg";
    pictures.http().Get("/a.jpg", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(trickled_picture, 302);
    });
    pictures.start();

    // Each caller returns what it reported; it throws nothing of its own.
    struct Case {
        const char* what;
        std::function<std::string()> call;
    };
    auto transport = [](const std::function<void()>& call) -> std::string {
        try {
            call();
            return "success";
        } catch (const TransportError& e) {
            return e.what();
        }
    };
    const Case cases[] = {
        {"an AI call (pooled)",
         [&] {
             return transport([&] {
                 ai::AiCall call;
                 call.url = base + "/web/ai/analyze-images";
                 call.timeout_s = 1;
                 call.form = {{"title", "a mug"}};
                 const HttpResponse r = ai::_post_ai_with_retry(pool, call);
                 ADD_FAILURE() << "answered " << r.status << " with " << r.body.size() << " bytes";
             });
         }},
        {"a plain GET", [&] { return transport([&] { _get(cfg, "/account/whoami"); }); }},
        {"a plain POST", [&] { return transport([&] { upload_web_draft(cfg, Record{{"rows", Record::array()}}); }); }},
        {"a picture upload (multipart)",
         [&] {
             return transport([&] {
                 HttpClient conn;
                 upload_image_via_server_fast(cfg, conn, {}, photo.toStdString(), Record("NL"));
             });
         }},
        {"a picture download (20 s in use)",
         [&] {
             const std::optional<QString> got =
                 manager::_download_url_to_cache(QString::fromStdString(pictures.url("/a.jpg")), pool, 1000);
             if (got) return std::string("success");
             QFile f(manager::ImageLog::path());
             if (!f.open(QIODevice::ReadOnly)) return std::string("no log");
             const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
             return lines.last().toStdString();
         }},
        {"a window's request through the shared pool",
         [&] { return transport([&] { window_get(pool, base, "/web/listing_images", {{"item_id", "1"}}, 1.0); }); }},
        {"the listings sync",
         [&] {
             manager::SyncSetup setup;
             setup.url = base + "/web/listings";
             setup.timeout_ms = 1000;
             try {
                 manager::_fetch_all_listings(pool, setup, {});
                 return std::string("success");
             } catch (const manager::ListingsSyncError& e) {
                 return manager::sync_failure_message(e).toStdString();
             }
         }},
    };
    std::vector<std::string> reported(std::size(cases));
    std::vector<double> took(std::size(cases));
    std::vector<std::thread> running;
    for (size_t i = 0; i < std::size(cases); ++i) {
        running.emplace_back([&, i] {
            const auto started = std::chrono::steady_clock::now();
            reported[i] = cases[i].call();
            took[i] = seconds_since(started);
        });
    }
    for (auto& t : running) t.join();
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::printf("  %-44s %5.2f s  %s\n", cases[i].what, took[i], reported[i].c_str());
        SCOPED_TRACE(cases[i].what);
        EXPECT_NE(reported[i].find("The answer's headers from "), std::string::npos) << reported[i];
        EXPECT_NE(reported[i].find("came too slowly"), std::string::npos) << reported[i];
        EXPECT_LT(took[i], 12) << "long before the server would have ended it";
    }
}
