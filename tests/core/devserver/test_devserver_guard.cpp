// The stand-in under hostile input: deeply nested JSON, web pages of other
// origins (or rebound host names) driving the control API, faults with
// impossible statuses, and clients that hold many connections open.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/http_client.h"
#include "support/fixtures.h"

namespace qv::test {
namespace {

using api::HttpClient;
using api::HttpRequest;
using api::HttpResponse;

// One fixed 64-character bearer token for the whole suite. No test signs in with it by name, so
// whoami answers it only when a sign-in covers any client.
const std::string kGuardToken(64, 'c');

class DevServerGuard : public ::testing::Test {
protected:
    // The server is shared, so each test starts from a reset. Otherwise faults or sign-ins left by
    // one test would decide the next one's result.
    void SetUp() override { server().reset(); }
    DevServer& server() { return DevServer::shared(); }
    std::string url(const std::string& path) { return server().base_url() + path; }
    std::string own_origin() { return "http://127.0.0.1:" + std::to_string(server().port()); }

    // The content type is a parameter because the origin tests need "text/plain", which a web page
    // can post to another site without a preflight request.
    HttpResponse post(const std::string& path, const std::string& body, api::Headers headers = {},
                      const std::string& content_type = "application/json") {
        HttpRequest req;
        req.method = "POST";
        req.url = url(path);
        req.body = body;
        req.content_type = content_type;
        req.headers = std::move(headers);
        req.timeout_ms = 20000;
        return http.send(req);
    }
    HttpResponse get(const std::string& path, api::Headers headers = {}) {
        HttpRequest req = HttpRequest::get(url(path), {}, 20000);
        req.headers = std::move(headers);
        return http.send(req);
    }
    // Whether any client token is signed in: a fresh token asks whoami.
    bool anyone_signed_in() {
        // An empty JSON answer means nobody is signed in. This needs /account/whoami to answer
        // normally, so don't call it while a fault covers that path.
        HttpRequest req = HttpRequest::get(url("/account/whoami"), {}, 10000);
        req.headers.emplace_back("Authorization", "Bearer " + kGuardToken);
        return !http.send(req).json().empty();
    }

    HttpClient http;
};

// Builds JSON nested exactly `depth` levels around `inner`: nested('[', ']', 2) gives [[1]] and
// nested('{', '}', 2) gives {"a":{"a":1}}. Objects need a key at each level, hence the longer
// opening piece.
std::string nested(char open, char close, int depth, const std::string& inner = "1") {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open == '{' ? std::string("{\"a\":") : std::string(1, open);
    s += inner;
    s.append(depth, close);
    return s;
}

}  // namespace

TEST_F(DevServerGuard, DeeplyNestedJsonIsRefusedAndTheServerLivesOn) {
    struct Case { const char* what; std::string path; std::string body; api::Headers headers; long status; };
    // The limit is 64 levels and the enclosing object counts as one: 64 lists inside it make 65
    // and are refused, 63 make 64 and pass. In the last case the brackets sit in a string that
    // ends with an escaped quote, so the depth count has to follow strings and escapes.
    const Case cases[] = {
        {"100,000 lists to the control API", "/__stub/faults", nested('[', ']', 100000), {}, 400},
        {"100,000 objects to the control API", "/__stub/faults", nested('{', '}', 100000), {}, 400},
        {"nested lists as a draft batch",
         "/web/draft/upload",
         nested('[', ']', 100000),
         {{"Authorization", "Bearer " + kGuardToken}},
         400},
        {"65 levels", "/__stub/signin", "{\"user\":\"ann\",\"x\":" + nested('[', ']', 64) + "}", {}, 400},
        {"64 levels are fine", "/__stub/signin", "{\"user\":\"ann\",\"x\":" + nested('[', ']', 63) + "}", {}, 200},
        {"brackets inside a text do not count",
         "/__stub/signin",
         "{\"user\":\"ann\",\"note\":\"" + std::string(100000, '[') + "\\\"\"}",
         {},
         200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpResponse r = post(c.path, c.body, c.headers);
        EXPECT_EQ(r.status, c.status) << r.body.substr(0, 200);
    }
    // A parser that recursed too deep would take the whole process down, so a plain request
    // afterwards shows that it survived.
    EXPECT_EQ(get("/healthz").status, 200);
}

TEST_F(DevServerGuard, OnlyLoopbackHostsAndTheServersOwnPagesDriveIt) {
    const std::string port = std::to_string(server().port());
    struct Case {
        const char* what;
        const char* method;
        std::string path;
        api::Headers headers;
        std::string content_type;
        long status;
    };
    // Host may be localhost or a loopback address, with or without a port, but it must match as a
    // whole: "127.0.0.1.evil.example" would pass a prefix test. Origin is stricter, since a page
    // on localhost:3000 is local and still refused. /web/editor is not part of the control API, so
    // a foreign Origin may open it.
    const Case cases[] = {
        {"a rebound host name", "GET", "/healthz", {{"Host", "evil.example:" + port}}, "", 403},
        {"a name that only starts like loopback", "GET", "/healthz", {{"Host", "127.0.0.1.evil.example"}}, "", 403},
        {"localhost", "GET", "/healthz", {{"Host", "localhost:" + port}}, "", 200},
        {"another loopback address", "GET", "/healthz", {{"Host", "127.0.0.2"}}, "", 200},
        {"IPv6 loopback", "GET", "/healthz", {{"Host", "[::1]:" + port}}, "", 200},
        {"a page of another site signs in", "POST", "/__stub/signin", {{"Origin", "http://evil.example"}},
         "text/plain", 403},
        {"a sandboxed page", "POST", "/__stub/signin", {{"Origin", "null"}}, "text/plain", 403},
        {"a page on another local port resets", "POST", "/__stub/reset", {{"Origin", "http://localhost:3000"}},
         "text/plain", 403},
        {"a cross-site fetch without an Origin", "POST", "/__stub/reset", {{"Sec-Fetch-Site", "cross-site"}},
         "text/plain", 403},
        {"a cross-site read of the journal", "GET", "/__stub/journal", {{"Sec-Fetch-Site", "cross-site"}}, "", 403},
        {"the stand-in's own page", "POST", "/__stub/quota", {{"Origin", "http://127.0.0.1:" + port}},
         "application/json", 200},
        {"a page of another site opens the editor", "GET", "/web/editor", {{"Origin", "http://evil.example"}}, "",
         200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpResponse r;
        if (std::string(c.method) == "POST") {
            // Every POST carries a sign-in body, so a sign-in that was refused but still took
            // effect shows up in the check below.
            r = post(c.path, "{\"user\":\"mallory\"}", c.headers, c.content_type);
        } else {
            r = get(c.path, c.headers);
        }
        EXPECT_EQ(r.status, c.status) << r.body.substr(0, 200);
        // A 403 alone doesn't prove that nothing happened. None of the accepted cases signs anyone
        // in, so this holds after each of them without a reset.
        EXPECT_FALSE(anyone_signed_in());
    }
    // A developer's curl (no Origin, form type) still works.
    EXPECT_EQ(post("/__stub/signin", "{\"user\":\"seller_one\"}", {}, "application/x-www-form-urlencoded").status, 200);
    // This also shows that anyone_signed_in() can return true, which gives the negative checks in
    // the loop their meaning.
    EXPECT_TRUE(anyone_signed_in());
}

TEST_F(DevServerGuard, AFaultAnswersOnlyWithAStatusFrom100To599) {
    // `status` stays a JSON value so that a case can send a fraction, a text or an oversized
    // number. `registered` is the answer to registering the fault, not the status the fault
    // produces.
    struct Case { const char* what; Record status; long registered; };
    // Being in range is not enough: 200.5 lies between 100 and 599 but is not whole, and "0500"
    // would read as 500 but has four digits. Text is accepted when it is a plain status such as
    // "418".
    const Case cases[] = {
        {"zero", 0, 400},          {"99", 99, 400},           {"600", 600, 400},
        {"1000", 1000, 400},       {"negative", -1, 400},     {"huge", 99999999999LL, 400},
        {"a fraction", 200.5, 400}, {"not a number", "abc", 400}, {"four digits", "0500", 400},
        {"599", 599, 200},         {"418 as text", "418", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fault accepted in one case could otherwise still answer /healthz in the next.
        server().reset();
        const Record fault{{"path", "/healthz"}, {"kind", "status"}, {"status", c.status}};
        EXPECT_EQ(post("/__stub/faults", fault.dump()).status, c.registered);
        // An accepted fault must show its own status here. A refused one must leave /healthz at
        // 200, so nothing may be half registered.
        const HttpResponse r = get("/healthz");
        if (c.registered == 200) {
            EXPECT_EQ(r.status, c.status.is_string() ? std::stol(c.status.get<std::string>()) : c.status.get<long>());
        } else {
            EXPECT_EQ(r.status, 200);
        }
    }
}

namespace {

// The stand-in as its own program on a free port, as `scripts/run.sh` starts it.
class DevServerProcess {
public:
    DevServerProcess() {
        char self[4096] = {0};
        // readlink adds no terminating null, so the string is built from the returned length.
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string exe = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
        // The program is looked for one directory above the test binary: /b/tests/t leads to
        // /b/tests/../quorvex-devserver.
        exe = exe.substr(0, exe.find_last_of('/')) + "/../quorvex-devserver";
        m_port = free_port();
        int out[2];
        // On this early return m_pid is still -1 and m_ok false, so the destructor has nothing to
        // stop.
        if (pipe(out) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            const std::string port = std::to_string(m_port);
            execl(exe.c_str(), exe.c_str(), "--port", port.c_str(), "--env", "test", static_cast<char*>(nullptr));
            // Reached only if execl failed. _exit skips the exit handlers and stdio buffers that
            // the child inherited from the test process.
            _exit(127);
        }
        // The parent must drop its copy of the write end, or the pipe would never report a hang-up
        // when the child dies early.
        close(out[1]);
        // It prints one line once it listens.
        pollfd p{out[0], POLLIN, 0};
        // Waits up to 20 s. A child that exits without printing gives a hang-up without POLLIN,
        // which counts as not started.
        m_ok = m_pid > 0 && poll(&p, 1, 20000) == 1 && (p.revents & POLLIN);
        char line[256];
        m_ok = m_ok && read(out[0], line, sizeof line) > 0;
        close(out[0]);
    }
    ~DevServerProcess() {
        // Needed before kill: a pid of -1 would signal every process this user may signal.
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        int status = 0;
        // Allows 200 waits of 100 ms, about 20 s, for a clean exit.
        for (int i = 0; i < 200 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // If the loop already reaped the child, this returns -1 rather than 0 and the SIGKILL is
        // skipped.
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }
    bool ok() const { return m_ok; }
    int port() const { return m_port; }

private:
    // Binds to port 0 so that the kernel picks a port, reads it back with getsockname and closes
    // the socket so the child can bind it.
    static int free_port() {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        close(s);
        return ntohs(a.sin_port);
    }

    pid_t m_pid = -1;
    int m_port = 0;
    bool m_ok = false;
};

// Returns a connected socket that the caller must close, or -1 if the connection failed.
int open_connection(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

}  // namespace

TEST(DevServerLoad, SlowAndIdleConnectionsDoNotStopItAnswering) {
    DevServerProcess devserver;
    ASSERT_TRUE(devserver.ok()) << "quorvex-devserver did not start";
    const int port = devserver.port();

    // Sixteen clients that send their request one header byte at a time, and
    // five hundred that connect and say nothing.
    std::vector<int> slow, idle;
    for (int i = 0; i < 16; ++i) {
        const int s = open_connection(port);
        ASSERT_GE(s, 0);
        // The header block is left unfinished: with no blank line the request stays incomplete,
        // and each later "a" only lengthens X-Slow.
        const std::string start = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        ASSERT_EQ(send(s, start.data(), start.size(), MSG_NOSIGNAL), static_cast<ssize_t>(start.size()));
        slow.push_back(s);
    }
    std::atomic<bool> done{false};
    // `slow` is complete before this thread starts and stays unchanged until the join, so it needs
    // no lock. From here to the join no ASSERT may return early, because destroying a joinable
    // thread ends the process.
    std::thread dribble([&] {
        for (int round = 0; round < 150 && !done; ++round) {  // at most 30 s
            // The server may drop a slow client. MSG_NOSIGNAL turns the resulting SIGPIPE into an
            // ignored error instead of killing the test.
            for (int s : slow) (void)send(s, "a", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    for (int i = 0; i < 500; ++i) {
        const int s = open_connection(port);
        // A failed connection is skipped, since the load matters here and not the exact count.
        if (s >= 0) idle.push_back(s);
    }

    // Under the sanitizers with every core busy the stand-in needs longer to
    // see through the idle connections.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int wait_ms = 30000;
#else
    const int wait_ms = 15000;
#endif
    HttpClient http;
    std::optional<long> status;
    std::string error;
    // The result is kept and any exception caught, so the thread is joined and the sockets closed
    // before anything is asserted.
    try {
        status = http.send(HttpRequest::get("http://127.0.0.1:" + std::to_string(port) + "/healthz", {}, wait_ms)).status;
    } catch (const std::exception& e) {
        error = e.what();
    }
    done = true;
    // Join before closing, or the thread could write to a descriptor number that has been reused.
    dribble.join();
    for (int s : slow) close(s);
    for (int s : idle) close(s);
    ASSERT_TRUE(status.has_value()) << error;
    EXPECT_EQ(*status, 200);
}

}  // namespace qv::test
