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
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ai/ai_requests.h"
#include "classic/batch_driver.h"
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
        case Phase::Interim: return "interim";
        case Phase::Headers: return "headers";
        case Phase::RedirectBody: return "redirect body";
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
        case Limit::Deadline: return "deadline";
        case Limit::Stopped: return "stopped";
    }
    return "?";
}

// One request of a table: where it must end, or that it is answered.
struct PhaseCase {
    const char* what = "";
    std::string url;
    size_t upload_bytes = 0;     // a POST of so many bytes
    bool answered = false;
    Phase phase = Phase::Body;   // where a cut one ends
    std::optional<Limit> limit;  // the limit that ends it, when one must
    std::string told;            // the start of its error
    double within_s = 0;         // ends before this
    std::string names = "";      // a part of the error that names the step
    std::string never = "";      // a part the error must not hold
};

PhaseCase answers(const char* what, std::string url, size_t upload_bytes = 0) {
    PhaseCase c;
    c.what = what;
    c.url = std::move(url);
    c.upload_bytes = upload_bytes;
    c.answered = true;
    return c;
}

// Sends every case at once, each with a time-out of 4 s, 2 s to connect (so
// the headers have 6 s) and a least speed of 1 KB/s over 2 s; an answered one
// must bring at least `answer_bytes`.
void expect_endings(const std::vector<PhaseCase>& cases, size_t answer_bytes) {
    std::vector<Ending> endings(cases.size());
    std::vector<std::thread> running;
    for (size_t i = 0; i < cases.size(); ++i) {
        running.emplace_back([&, i] {
            HttpRequest req = HttpRequest::get(cases[i].url, {}, 4000);
            req.connect_timeout_ms = 2000;
            req.low_speed_bytes_per_s = 1024;
            req.low_speed_time_s = 2;
            if (cases[i].upload_bytes > 0) {
                req.method = "POST";
                req.body = std::string(cases[i].upload_bytes, 'p');
                req.content_type = "image/jpeg";
            }
            endings[i] = send_timed(req);
        });
    }
    for (auto& t : running) t.join();

    for (size_t i = 0; i < cases.size(); ++i) {
        const PhaseCase& c = cases[i];
        const Ending& e = endings[i];
        std::printf("  %-64s %-8s %-13s %-11s %5.2f s\n", c.what, e.answered ? "answered" : "cut",
                    e.answered ? "" : phase_name(e.phase), e.answered ? "" : limit_name(e.limit), e.seconds);
        SCOPED_TRACE(c.what);
        if (c.answered) {
            EXPECT_EQ(e.error, "");
            EXPECT_EQ(e.status, 200);
            EXPECT_GE(e.bytes, answer_bytes);
            continue;
        }
        EXPECT_FALSE(e.answered) << "status " << e.status << " with " << e.bytes << " bytes";
        EXPECT_EQ(phase_name(e.phase), std::string(phase_name(c.phase))) << e.error;
        if (c.limit) {
            EXPECT_EQ(e.limit, *c.limit) << e.error;
        }
        EXPECT_EQ(e.error.substr(0, c.told.size()), c.told);
        EXPECT_NE(e.error.find(c.names), std::string::npos) << e.error;
        if (!c.never.empty()) {
            EXPECT_EQ(e.error.find(c.never), std::string::npos) << e.error;
        }
        EXPECT_LT(e.seconds, c.within_s) << "long before the server would have ended it";
    }
}

using Script = ScriptedServer::Script;
using Step = ScriptedServer::Step;

// `bytes` every `every_ms` for about a minute (the first at once), then the
// connection held: a client that is not cut waits past the test's end.
std::vector<Step> for_a_minute(const std::string& bytes, int every_ms) {
    std::vector<Step> steps;
    for (int at = 0; at < 60000; at += every_ms) steps.push_back({at ? every_ms : 0, bytes});
    return steps;
}

Script endless_interims(const std::string& interim, int every_ms) {
    return Script{for_a_minute(interim, every_ms), true};
}

// A redirect to `to`, after `think_ms`, whose body comes `piece` bytes every
// `every_ms` for at most a minute: with a length of `length` bytes, or
// chunked when `length` is 0. Once the body is whole the connection serves
// the next request.
Script redirect_with_body(int status, const std::string& to, size_t length, size_t piece, int every_ms,
                          int think_ms = 0) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\nLocation: " + to + "\r\n";
    head += length ? "Content-Length: " + std::to_string(length) + "\r\n\r\n" : "Transfer-Encoding: chunked\r\n\r\n";
    std::vector<Step> steps{{think_ms, head}};
    const std::string bytes(piece, 'r');
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece);
    const std::string chunk = length ? bytes : size_line + bytes + "\r\n";
    const size_t in_a_minute = 60000 / std::max(every_ms, 1);
    const size_t pieces = length ? std::min((length + piece - 1) / piece, in_a_minute) : in_a_minute;
    for (size_t i = 0; i < pieces; ++i) {
        steps.push_back({every_ms, length ? bytes.substr(0, std::min(piece, length - i * piece)) : chunk});
    }
    if (!length) steps.push_back({0, "0\r\n\r\n"});
    return Script{steps, false, true};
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

    const std::string u = scripted.url("");
    using Case = PhaseCase;
    const std::vector<Case> cases = {
        {"connect: no connection is ever set up", full.url("/x"), 0, false, Phase::Connect, Limit::None,
         "No connection to " + full.url("/x") + " within 2 s", 7},
        {"tls: the server takes the connection and says nothing", mute.url("/x", "https"), 0, false, Phase::Tls,
         Limit::None, "No secure connection to " + mute.url("/x", "https") + ": the TLS handshake", 7},
        {"tls: the handshake trickles", slow_handshake.url("/ok", "https"), 0, false, Phase::Tls, Limit::None,
         "No secure connection to ", 7},
        {"connect: a redirect to a server that sets no connection up", u + "/to-no-connection", 0, false,
         Phase::Connect, Limit::None, "No connection to " + full.url("/x") + " within 2 s", 7},
        {"tls: a redirect to a server that never finishes the handshake", u + "/to-no-handshake", 0, false,
         Phase::Tls, Limit::None, "No secure connection to " + mute.url("/x", "https") + ": the TLS handshake", 7},
        {"send: the server reads the upload slowly", u + "/reads-slowly", size_t(16) << 20, false, Phase::Send,
         std::nullopt, "", 10},
        {"first byte: the request is taken, nothing comes", u + "/says-nothing", 0, false, Phase::Wait,
         Limit::Silence, "No answer from " + u + "/says-nothing for 4 s", 9},
        {"headers: half a status line, then nothing", u + "/half-a-status-line", 0, false, Phase::Headers,
         Limit::Silence, "The answer's headers from " + u + "/half-a-status-line stopped", 9},
        {"headers: a line every 0.4 s for ever", u + "/header-lines-trickle", 0, false, Phase::Headers,
         Limit::HeaderTime, "The answer's headers from " + u + "/header-lines-trickle came too slowly: not whole within 6 s",
         11},
        {"headers: a few lines, then the connection closes", u + "/header-lines-then-close", 0, false,
         Phase::Headers, Limit::None, "The answer from " + u + "/header-lines-then-close ended before its headers", 6},
        {"redirect: its headers trickle for ever", u + "/redirect-trickles", 0, false, Phase::Headers,
         Limit::HeaderTime, "The answer's headers from " + u + "/redirect-trickles came too slowly", 11},
        {"redirect: two answers whose headers together take too long", u + "/slow-redirect-1", 0, false,
         Phase::Headers, Limit::HeaderTime, "The answer's headers from " + u + "/slow-redirect-2 came too slowly", 11},
        {"body: a first piece, then nothing", u + "/body-stalls", 0, false, Phase::Body, Limit::Silence,
         "The answer from " + u + "/body-stalls stalled: nothing came for 4 s", 9},
        {"body: a byte every 0.3 s", u + "/body-drips", 0, false, Phase::Body, Limit::Speed,
         "The transfer with " + u + "/body-drips was too slow", 9},

        answers("thinking before the status line", u + "/think-then-answer"),
        answers("headers, then thinking", u + "/headers-then-think"),
        answers("one piece, then thinking", u + "/chunk-then-think"),
        answers("a redirect, then headers and thinking", u + "/redirect-then-think"),
        answers("interim answers while thinking", u + "/interim-answers-while-thinking"),
        answers("headers a line at a time, whole within their time", u + "/headers-slow-but-whole-in-time"),
        answers("a slow handshake within the connect time-out", quick_enough_handshake.url("/ok", "https")),
    };

    expect_endings(cases, body.size());
}

// Interim answers and the redirects on the way share the headers' one time,
// a redirect's body flows at the least speed like any body, and each cut
// names the step it found the request in; over TLS as over plain http.
// Today's servers that only think, redirect or send "100 Continue" still
// answer. Same limits as above: 6 s for the headers, 1 KB/s over 2 s.
TEST(RequestPhases, InterimAnswersAndRedirectsOnTheWayShareTheHeadersTime) {
    test::DevServer& stand_in = test::DevServer::shared();  // its certificate is trusted
    ScriptedServer plain;
    ScriptedServer secure;
    secure.speak_tls(stand_in.ca_file(), stand_in.key_file());
    const std::string body(1000, 'a');
    const std::string processing = "HTTP/1.1 102 Processing\r\n\r\n";
    const std::string go_on = "HTTP/1.1 100 Continue\r\n\r\n";
    for (ScriptedServer* server : {&plain, &secure}) {
        ScriptedServer& on = *server;
        on.on("/answer", Script{{{0, ScriptedServer::answer(200, body)}}, false, true});
        // Cut.
        on.on("/processing-every-10-ms", endless_interims(processing, 10));
        on.on("/early-hints-every-second",
              endless_interims("HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n", 1000));
        on.on("/continue-every-10-ms", endless_interims(go_on, 10));
        on.on("/continue-then-nothing", Script{{{0, go_on}}, true});
        {
            // 3 s after the interim, the final headers take 4 s more.
            std::vector<Step> steps = ScriptedServer::trickled_headers("HTTP/1.1 200 OK", 10, 400, true,
                                                                       {"Content-Length: 1000"});
            steps.front().pause_ms = 3000;
            steps.insert(steps.begin(), Step{0, processing});
            steps.push_back({0, body});
            on.on("/interim-then-slow-final-headers", Script{steps, true});
        }
        // A byte every 0.3 s: no pause long enough to be thinking.
        for (int status : {301, 302, 307})
            on.on("/" + std::to_string(status) + "-body-drips", redirect_with_body(status, "/answer", 102400, 1, 300));
        on.on("/chunked-302-body-drips", redirect_with_body(302, "/answer", 0, 1, 300));
        on.on("/301-body-stops", Script{{{0, head_of(301, {"Location: /answer", "Content-Length: 1000"}) + "moved"}},
                                        true});
        // 3 KB a second, fast enough, for 33 s.
        on.on("/307-body-flows-too-long", redirect_with_body(307, "/answer", 102400, 1536, 500));
        // Five redirects, each thinking 1.8 s: within the time-out one by one.
        for (int i = 1; i <= 5; ++i) {
            on.on("/chain-" + std::to_string(i),
                  redirect_with_body(307, i < 5 ? "/chain-" + std::to_string(i + 1) : "/answer", 1, 1, 0, 1800));
        }
        // Four redirects whose bodies take 2.4 s each at 1.7 KB a second: the
        // headers' 6 s end in the middle of the third body, never at the edge
        // between two.
        for (int i = 1; i <= 4; ++i) {
            on.on("/bodies-" + std::to_string(i),
                  redirect_with_body(307, i < 4 ? "/bodies-" + std::to_string(i + 1) : "/answer", 4096, 512, 300));
        }
        // Answered.
        on.on("/continue-then-answer", Script{{{0, go_on}, {500, ScriptedServer::answer(200, body)}}});
        on.on("/interims-then-answer",
              Script{{{0, processing},
                      {1000, "HTTP/1.1 103 Early Hints\r\n\r\n"},
                      {1000, ScriptedServer::answer(200, body)}}});
        on.on("/301-with-a-small-body",
              Script{{{0, head_of(301, {"Location: /answer", "Content-Length: 5"}) + "moved"}}, false, true});
        on.on("/302-body-in-time", redirect_with_body(302, "/answer", 20480, 1024, 100));
        for (int i = 1; i <= 3; ++i) {
            on.on("/short-chain-" + std::to_string(i),
                  redirect_with_body(302, i < 3 ? "/short-chain-" + std::to_string(i + 1) : "/answer", 1, 1, 0, 1000));
        }
    }
    // "100 Continue" before an upload that takes about 10 s, read 16 KB every
    // 5 ms: sending is its own step, never the headers' time.
    {
        Script upload{{{0, ScriptedServer::answer(200, body)}}, false, false, 16384, 5};
        upload.before_body = go_on;
        plain.on("/continue-before-a-long-upload", upload);
    }
    plain.on("/to-secure-interims",
             Script{{{0, head_of(307, {"Location: " + secure.url("/processing-every-10-ms", "https"),
                                       "Content-Length: 0"})}}});

    std::vector<PhaseCase> cases;
    for (const ScriptedServer* server : {&plain, &secure}) {
        const std::string scheme = server == &plain ? "http" : "https";
        auto at = [&](const std::string& path) { return server->url(path, scheme); };
        auto headers_cut = [&](const char* what, const std::string& path, Phase phase, const std::string& names) {
            return PhaseCase{what, at(path), 0, false, phase, Limit::HeaderTime,
                             "The answer's headers from " + at(path) + " came too slowly: not whole within 6 s", 10,
                             names};
        };
        cases.push_back(headers_cut("interims: 102 Processing every 10 ms", "/processing-every-10-ms", Phase::Interim,
                                    " interim answers, the last \"102 Processing\", no final answer); it was "
                                    "stopped."));
        cases.push_back(headers_cut("interims: 103 Early Hints every second", "/early-hints-every-second",
                                    Phase::Interim,
                                    " interim answers, the last \"103 Early Hints\", no final answer)"));
        cases.push_back(headers_cut("interims: 100 Continue every 10 ms", "/continue-every-10-ms", Phase::Interim,
                                    ", the last \"100 Continue\", no final answer)"));
        cases.push_back({"interims: 100 Continue, then nothing", at("/continue-then-nothing"), 0, false,
                         Phase::Interim, Limit::Silence,
                         "No answer from " + at("/continue-then-nothing") +
                             " for 4 s after an interim one (\"100 Continue\") (timed out).",
                         7.5});
        cases.push_back(headers_cut("interims: one, 3 s of thinking, 4 s of final headers",
                                    "/interim-then-slow-final-headers", Phase::Headers,
                                    "within 6 s (1 interim answer \"102 Processing\"); it was stopped."));
        for (int status : {301, 302, 307}) {
            const std::string path = "/" + std::to_string(status) + "-body-drips";
            cases.push_back({"redirect body: 100 KB, a byte every 0.3 s", at(path), 0, false, Phase::RedirectBody,
                             Limit::Speed,
                             "The body of a redirect from " + at(path) +
                                 " came too slowly: less than 1 KB a second over 2 s; it was stopped.",
                             6});
        }
        cases.push_back({"redirect body: chunked, a byte every 0.3 s", at("/chunked-302-body-drips"), 0, false,
                         Phase::RedirectBody, Limit::Speed,
                         "The body of a redirect from " + at("/chunked-302-body-drips") +
                             " came too slowly",
                         6});
        cases.push_back({"redirect body: a first piece, then nothing", at("/301-body-stops"), 0, false,
                         Phase::RedirectBody, Limit::Silence,
                         "The body of a redirect from " + at("/301-body-stops") +
                             " stalled: nothing came for 4 s (timed out).",
                         7.5});
        cases.push_back(headers_cut("redirect body: 3 KB a second for 33 s", "/307-body-flows-too-long",
                                    Phase::RedirectBody, "(1 redirect, the body of a redirect still coming)"));
        // Which redirect of the chain the cut finds depends on the pace of
        // the machine; each names the one it reached.
        cases.push_back(headers_cut("redirects: five, each thinking 1.8 s", "/chain-1", Phase::Wait,
                                    " redirects, waiting for its answer); it was stopped."));
        cases.back().told = "The answer's headers from " + at("/chain-");
        cases.back().never = at("/chain-1 ");
        cases.back().within_s = 12;  // the headers' time begins with the first answer, at 1.8 s
        cases.push_back(headers_cut("redirects: four, each body taking 2 s", "/bodies-1", Phase::RedirectBody,
                                    " redirects, the body of a redirect still coming)"));
        cases.back().told = "The answer's headers from " + at("/bodies-");
        cases.back().never = at("/bodies-1 ");

        cases.push_back(answers("interims: 100 Continue, then the answer", at("/continue-then-answer")));
        cases.push_back(answers("interims: 102 and 103 within the time", at("/interims-then-answer")));
        cases.push_back(answers("redirect body: a small one", at("/301-with-a-small-body")));
        cases.push_back(answers("redirect body: 20 KB at 10 KB a second", at("/302-body-in-time")));
        cases.push_back(answers("redirects: three, each thinking 1 s", at("/short-chain-1")));
    }
    cases.push_back(answers("interims: 100 Continue, then a 10 s upload", plain.url("/continue-before-a-long-upload"),
                            size_t(32) << 20));
    cases.push_back({"interims: a redirect to https, then 102 every 10 ms", plain.url("/to-secure-interims"), 0, false,
                     Phase::Interim, Limit::HeaderTime,
                     "The answer's headers from " + secure.url("/processing-every-10-ms", "https") +
                         " came too slowly: not whole within 6 s (1 redirect, ",
                     10, "interim answers, the last \"102 Processing\", no final answer); it was stopped."});
    expect_endings(cases, body.size());
}

namespace {

// The paths every kind of caller asks for.
const char* const kCallerPaths[] = {"/web/ai/analyze-images", "/account/whoami",     "/web/draft/upload",
                                    "/media/eps_upload",      "/pictures/a.jpg",     "/web/listing_images",
                                    "/web/listings"};

// Every kind of caller of the client against `server`, whose scripts answer
// kCallerPaths: each with its own time-out knob at 1 s (so the headers have
// 2 s); the listings sync waits 5 s to connect, so its headers have 6 s.
// Pictures and thumbnails are fetched over https only: their address leads
// to `server` by a redirect. Each must end in bounded time and say why; what
// it told (the seller's text where the caller makes one) must hold `told`.
void expect_every_caller_ends(const ScriptedServer& server, const std::string& told, const std::string& also = "") {
    test::DevServer& stand_in = test::DevServer::shared();  // its certificate is trusted
    test::TempSettings settings;
    const std::string base = server.url("");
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
    const std::string held_picture = base + "/pictures/a.jpg";
    pictures.http().Get(R"(/(a|thumb)\.jpg)", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(held_picture, 302);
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
    auto download = [&](const char* path, qint64 max_bytes) {
        const std::optional<QString> got =
            manager::_download_url_to_cache(QString::fromStdString(pictures.url(path)), pool, 1000, max_bytes);
        if (got) return std::string("success");
        QFile f(manager::ImageLog::path());
        if (!f.open(QIODevice::ReadOnly)) return std::string("no log");
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        return lines.last().toStdString();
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
        {"the sign-in check",
         [&] { return logic::sign_in_check_text(logic::check_signed_in(cfg)).toStdString(); }},
        {"a plain POST", [&] { return transport([&] { upload_web_draft(cfg, Record{{"rows", Record::array()}}); }); }},
        {"a picture upload (multipart)",
         [&] {
             return transport([&] {
                 HttpClient conn;
                 upload_image_via_server_fast(cfg, conn, {}, photo.toStdString(), Record("NL"));
             });
         }},
        {"a picture download (20 s in use)", [&] { return download("/a.jpg", manager::kMaxPictureBytes); }},
        {"a thumbnail (20 s in use)", [&] { return download("/thumb.jpg", manager::kMaxThumbBytes); }},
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
        EXPECT_NE(reported[i].find(told), std::string::npos) << reported[i];
        EXPECT_NE(reported[i].find(also), std::string::npos) << reported[i];
        EXPECT_LT(took[i], 12) << "long before the server would have ended it";
    }
}

}  // namespace

// Every kind of caller gets the same bound and says what happened, never an
// empty success: a server that sends a header line every 0.2 s for as long
// as the client listens (400 s).
TEST(RequestPhases, EveryCallerEndsOnAServerThatTricklesItsHeaders) {
    ScriptedServer trickle;
    const ScriptedServer::Script endless{ScriptedServer::trickled_headers("HTTP/1.1 200 OK", 2000, 200, false), true};
    for (const char* path : kCallerPaths) trickle.on(path, endless);
    expect_every_caller_ends(trickle, "The answer's headers from ", "came too slowly");
}

// Every kind of caller ends on a server whose answer never begins: interim
// answers every 10 ms, or a redirect whose body comes at 2 bytes a second.
TEST(RequestPhases, EveryCallerEndsOnEndlessInterimAnswersAndSlowRedirectBodies) {
    {
        ScriptedServer interims;
        for (const char* path : kCallerPaths)
            interims.on(path, endless_interims("HTTP/1.1 102 Processing\r\n\r\n", 10));
        expect_every_caller_ends(interims, "came too slowly", "no final answer");
    }
    {
        ScriptedServer redirects;
        for (const char* path : kCallerPaths) redirects.on(path, redirect_with_body(301, "/nowhere", 102400, 1, 500));
        expect_every_caller_ends(redirects, "came too slowly", "body of a redirect");
    }
}

// A picture leaving a slow uplink: the server takes 512 KB a second and
// answers as soon as it has the whole body. When libcurl has handed the last
// byte to the system, megabytes of it may still wait in the system's queue
// for seconds; the wait for the answer begins when they have left, so a
// time-out of 2 s never cuts the healthy upload at its end.
TEST(RequestPhases, TheWaitForTheAnswerBeginsWhenTheUploadHasLeft) {
    test::DevServer& stand_in = test::DevServer::shared();  // its certificate is trusted
    ScriptedServer plain;
    ScriptedServer secure;
    secure.speak_tls(stand_in.ca_file(), stand_in.key_file());
    const Script reads_slowly{{{0, ScriptedServer::answer(200, "taken")}}, false, false, 16384, 32};
    for (ScriptedServer* server : {&plain, &secure}) server->on("/upload", reads_slowly);
    QTemporaryDir dir;
    const QString photo = dir.filePath("photo.jpg");
    {
        QFile f(photo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4 << 20, 'j'));
    }

    struct Case {
        const char* what;
        std::string url;
        bool as_file;  // a form part read from the picture's file, else the body itself
    };
    const Case cases[] = {
        {"4 MB as the body", plain.url("/upload"), false},
        {"a 4 MB picture as a form part", plain.url("/upload"), true},
        {"4 MB as the body over https", secure.url("/upload", "https"), false},
    };
    std::vector<Ending> endings(std::size(cases));
    std::vector<std::thread> running;
    for (size_t i = 0; i < std::size(cases); ++i) {
        running.emplace_back([&, i] {
            HttpRequest req;
            req.method = "POST";
            req.url = cases[i].url;
            req.timeout_ms = 2000;
            if (cases[i].as_file) {
                req.parts.push_back({"image", "photo.jpg", photo.toStdString(), "", "image/jpeg"});
            } else {
                req.body = std::string(size_t(4) << 20, 'p');
                req.content_type = "image/jpeg";
            }
            endings[i] = send_timed(req);
        });
    }
    for (auto& t : running) t.join();
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::printf("  %-40s %5.2f s  %s\n", cases[i].what, endings[i].seconds, endings[i].error.c_str());
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(endings[i].error, "");
        EXPECT_EQ(endings[i].status, 200);
    }
    // Each was taken whole: the server answers only after the last byte.
    EXPECT_EQ(plain.requests("/upload"), 2);
    EXPECT_EQ(secure.requests("/upload"), 1);
}

// A request cut at any step names the address it had reached: the one asked
// for, or after one or two redirects the one they led to, never the first
// of the chain. Same limits as above.
TEST(RequestPhases, ACutNamesTheAddressItStalledAtAfterRedirects) {
    FullListener full;
    ScriptedServer mute;
    mute.take_and_say_nothing();
    ScriptedServer slow_reader;
    slow_reader.on("/reads-slowly", Script{{{0, ScriptedServer::answer(200, "read")}}, false, false, 1024, 2000});
    ScriptedServer ends;
    const std::string go_on = "HTTP/1.1 100 Continue\r\n\r\n";
    ends.on("/says-nothing", Script{{}, true});
    ends.on("/continue-then-nothing", Script{{{0, go_on}}, true});
    ends.on("/half-a-status-line", Script{{{0, "HTTP/1.1 20"}}, true});
    ends.on("/header-lines-trickle",
            Script{ScriptedServer::trickled_headers("HTTP/1.1 200 OK", 1000, 400, false), true});
    ends.on("/header-lines-then-close", Script{ScriptedServer::trickled_headers("HTTP/1.1 200 OK", 4, 300, false)});
    ends.on("/redirect-body-stalls",
            Script{{{0, head_of(301, {"Location: /elsewhere", "Content-Length: 1000"}) + "moved"}}, true});
    ends.on("/body-stalls", Script{{{0, head_of(200, {"Content-Length: 100"}) + "first"}}, true});
    ends.on("/body-drips", [] {
        std::vector<Step> drip{{0, head_of(200, {"Content-Length: 1000"})}};
        for (int i = 0; i < 1000; ++i) drip.push_back({300, "x"});
        return Script{drip, true};
    }());
    ends.on("/announces-40-MB", Script{{{0, head_of(200, {"Content-Length: 41943040"})}}, true});
    {
        std::vector<std::string> fat;
        for (int i = 0; i < 15; ++i) fat.push_back("X-Fat-" + std::to_string(i) + ": " + std::string(20000, 'h'));
        ends.on("/fat-headers", Script{{{0, head_of(200, fat)}}, true});
    }

    struct End {
        std::string url;
        size_t upload_bytes;
        Phase phase;
        std::optional<Limit> limit;
        std::string told_before;  // the error's start before the address...
        std::string told_after;   // ...and right after it
    };
    const std::string e = ends.url("");
    const End kinds[] = {
        {full.url("/x"), 0, Phase::Connect, Limit::None, "No connection to ", " within 2 s (timed out)."},
        {mute.url("/x", "https"), 0, Phase::Tls, Limit::None, "No secure connection to ", ": the TLS handshake"},
        {slow_reader.url("/reads-slowly"), size_t(16) << 20, Phase::Send, std::nullopt, "", ""},
        {e + "/says-nothing", 0, Phase::Wait, Limit::Silence, "No answer from ", " for 4 s (timed out)."},
        {e + "/continue-then-nothing", 0, Phase::Interim, Limit::Silence, "No answer from ",
         " for 4 s after an interim one"},
        {e + "/half-a-status-line", 0, Phase::Headers, Limit::Silence, "The answer's headers from ", " stopped"},
        {e + "/header-lines-trickle", 0, Phase::Headers, Limit::HeaderTime, "The answer's headers from ",
         " came too slowly: not whole within 6 s"},
        {e + "/header-lines-then-close", 0, Phase::Headers, Limit::None, "The answer from ",
         " ended before its headers were whole"},
        {e + "/redirect-body-stalls", 0, Phase::RedirectBody, Limit::Silence, "The body of a redirect from ",
         " stalled: nothing came for 4 s"},
        {e + "/body-stalls", 0, Phase::Body, Limit::Silence, "The answer from ", " stalled: nothing came for 4 s"},
        {e + "/body-drips", 0, Phase::Body, Limit::Speed, "The transfer with ", " was too slow"},
        {e + "/announces-40-MB", 0, Phase::Headers, Limit::AnswerSize, "The answer from ", " is larger than 32 MB"},
        {e + "/fat-headers", 0, Phase::Headers, Limit::HeaderSize, "The answer's headers from ",
         " are larger than 256 KB"},
    };

    // Redirects on the way: "/1/<n>" leads to the end itself (with a query
    // that is never told), "/2/<n>" to "/1/<n>"; a 307, so an upload is sent
    // again to the next address.
    ScriptedServer hops;
    std::vector<PhaseCase> cases;
    for (size_t n = 0; n < std::size(kinds); ++n) {
        const End& end = kinds[n];
        const std::string one = "/1/" + std::to_string(n);
        const std::string two = "/2/" + std::to_string(n);
        hops.on(one, Script{{{0, head_of(307, {"Location: " + end.url + "?signature=s3cr3t", "Content-Length: 0"})}},
                            false, true});
        hops.on(two, Script{{{0, head_of(307, {"Location: " + hops.url(one), "Content-Length: 0"})}}, false, true});
        for (const std::string& asked : {end.url, hops.url(one) + "?seller=a", hops.url(two)}) {
            PhaseCase c;
            c.what = "";
            c.url = asked;
            c.upload_bytes = end.upload_bytes;
            c.phase = end.phase;
            c.limit = end.limit;
            c.told = end.told_before.empty() ? "" : end.told_before + end.url + end.told_after;
            c.names = end.url;
            c.never = "s3cr3t";
            c.within_s = 20;
            cases.push_back(c);
        }
    }
    std::vector<std::string> whats;
    whats.reserve(cases.size());
    for (const PhaseCase& c : cases) whats.push_back(c.url);
    for (size_t i = 0; i < cases.size(); ++i) cases[i].what = whats[i].c_str();
    expect_endings(cases, 0);
}
