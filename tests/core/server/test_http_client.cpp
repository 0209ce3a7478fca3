#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "server/http_client.h"
#include "server/http_pool.h"
#include "support/fixtures.h"
#include "support/local_http_server.h"

using namespace qv::api;
using qv::test::LocalHttpServer;

namespace {

constexpr size_t kChunk = 64 * 1024;
const std::string& zeros() {
    static const std::string z(kChunk, '\0');
    return z;
}

// A gzip body of `size` zero bytes: a few hundred kilobytes on the wire.
std::string gzip_of_zeros(size_t size) {
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::string in(1 << 20, '\0');
    std::string out;
    char buf[1 << 16];
    for (size_t fed = 0; fed < size; fed += in.size()) {
        zs.next_in = reinterpret_cast<Bytef*>(in.data());
        zs.avail_in = static_cast<uInt>(in.size());
        const int flush = fed + in.size() >= size ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = sizeof buf;
            deflate(&zs, flush);
            out.append(buf, sizeof buf - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return out;
}

long peak_rss_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// Answers that a broken or hostile server (or an address in a listing) may
// give. Every endless answer ends by itself once the client has gone, or
// after a bound, so a faulty client cannot keep the test running.
class HostileServer {
public:
    HostileServer() {
        auto& s = m_server.http();
        s.new_task_queue = [] { return new httplib::ThreadPool(16); };
        s.set_keep_alive_max_count(1000);
        s.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(size_t(2) << 30, "application/octet-stream",
                                     [](size_t, size_t length, httplib::DataSink& sink) {
                                         return sink.write(zeros().data(), std::min(length, kChunk));
                                     });
        });
        s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                if (offset >= (size_t(1) << 30)) {
                    sink.done();
                    return true;
                }
                return sink.write(zeros().data(), kChunk);
            });
        });
        s.Get("/bomb", [this](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(bomb(), "application/octet-stream");
        });
        s.Get("/bytes", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.get_param_value("n")), 'x'), "application/octet-stream");
        });
        // One byte every `every_ms`, `count` bytes in all.
        auto bytes_one_by_one = [](size_t count, int every_ms) {
            return [count, every_ms](const httplib::Request&, httplib::Response& res) {
                res.set_chunked_content_provider("application/octet-stream",
                                                 [count, every_ms](size_t offset, httplib::DataSink& sink) {
                                                     if (offset >= count) {
                                                         sink.done();
                                                         return true;
                                                     }
                                                     std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
                                                     return sink.write("x", 1);
                                                 });
            };
        };
        // Slow, but never silent for long.
        s.Get("/trickle", bytes_one_by_one(12, 200));
        // Never silent, far too slow, for as long as the client listens (20 s at most).
        s.Get("/drip", bytes_one_by_one(66, 300));
        // Takes the request (and its upload), thinks for 3 s, then answers
        // 200 KB at once.
        auto think = [](const httplib::Request& req, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            res.set_content(std::string(200000, 'a') + std::to_string(req.body.size()), "text/plain");
        };
        s.Get("/think", think);
        s.Post("/think", think);
        // Answers that stop to think once they have begun: `before` is sent
        // at once (nothing but the headers when empty), then the server
        // thinks for 2.5 s, then 200 KB come at once.
        auto think_after = [](std::vector<std::string> before) {
            return [before](const httplib::Request&, httplib::Response& res) {
                res.set_chunked_content_provider(
                    "application/octet-stream", [before, sent = size_t(0)](size_t, httplib::DataSink& sink) mutable {
                        if (sent < before.size()) {
                            const std::string& piece = before[sent++];
                            return sink.write(piece.data(), piece.size());
                        }
                        if (sent++ > before.size()) {
                            sink.done();
                            return true;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                        const std::string answer(200000, 'a');
                        return sink.write(answer.data(), answer.size());
                    });
            };
        };
        s.Get("/headers-then-think", think_after({}));
        s.Get("/chunk-then-think", think_after({"{"}));
        // A keep-alive piece every second while it thinks.
        s.Get("/pings-then-think", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                if (offset >= 200003) {
                    sink.done();
                    return true;
                }
                if (offset > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
                if (offset < 3) return sink.write(" ", 1);
                const std::string answer(200000, 'a');
                return sink.write(answer.data(), answer.size());
            });
        });
        s.Get("/redirect-then-think", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/headers-then-think", 307);
        });
        // Thinks, then trickles: one byte every 300 ms.
        s.Get("/chunk-think-drip", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                if (offset >= 60) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(offset == 1 ? 2500 : offset == 0 ? 0 : 300));
                return sink.write("x", 1);
            });
        });
        // A byte every 700 ms: each gap long enough to pass for thinking.
        s.Get("/sparse", bytes_one_by_one(60, 700));
        // Headers of 400 KB in one answer, of 240 KB in each answer of a
        // chain of redirects, and one header line of 150 KB.
        s.Get("/fat-headers", [](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 20; ++i) res.set_header("X-Fat-" + std::to_string(i), std::string(20000, 'h'));
            res.set_content("fine", "text/plain");
        });
        s.Get("/fat-line", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-Fat", std::string(150000, 'h'));
            res.set_content("fine", "text/plain");
        });
        s.Get("/fat-redirect", [](const httplib::Request& req, httplib::Response& res) {
            const int hop = std::stoi(req.get_param_value("hop"));
            for (int i = 0; i < 12; ++i) res.set_header("X-Fat-" + std::to_string(i), std::string(20000, 'h'));
            if (hop < 8) res.set_redirect("/fat-redirect?hop=" + std::to_string(hop + 1));
            else res.set_content("fine", "text/plain");
        });
        // Headers and a first piece, then silence until the test ends.
        s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [this](size_t offset, httplib::DataSink& sink) {
                                                 if (offset > 0) {
                                                     hold();
                                                     return false;
                                                 }
                                                 return sink.write("first", 5);
                                             });
        });
        // No answer at all until the test ends.
        s.Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
            hold();
            res.set_content("late", "text/plain");
        });
        s.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
        s.Get("/to-ok", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
        s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        s.Get("/to-ftp", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("ftp://127.0.0.1:" + std::to_string(m_server.port()) + "/x");
        });
        m_server.start();
    }
    ~HostileServer() {
        release();
        m_server.stop();
    }
    std::string url(const std::string& path) const { return m_server.url(path); }
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }

private:
    void hold() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::seconds(20), [this] { return m_released; });
    }
    const std::string& bomb() {
        std::call_once(m_bomb_once, [this] { m_bomb = gzip_of_zeros(size_t(256) << 20); });
        return m_bomb;
    }

    LocalHttpServer m_server;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_released = false;
    std::once_flag m_bomb_once;
    std::string m_bomb;
};

HttpRequest get(const std::string& url, long timeout_ms = 10000) { return HttpRequest::get(url, {}, timeout_ms); }

}  // namespace

TEST(HttpLimits, HostileAnswersFailFastWithLittleMemory) {
    HostileServer server;
    struct Case { const char* what; const char* path; };
    const Case cases[] = {
        {"an answer that announces 2 GB", "/huge"},
        {"an endless chunked answer", "/endless"},
        {"a small gzip bomb", "/bomb"},
    };
    const long before_mb = peak_rss_mb();
    HttpClient http;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            const HttpResponse r = http.send(get(server.url(c.path)));
            ADD_FAILURE() << "read " << r.body.size() << " bytes";
        } catch (const TransportError& e) {
            EXPECT_TRUE(e.too_large()) << e.what();
            EXPECT_NE(std::string(e.what()).find("larger than 32 MB"), std::string::npos) << e.what();
        }
    }
    // At most one capped answer was ever held (the bomb's own few hundred
    // kilobytes aside), nothing near the gigabytes on offer. Under a
    // sanitizer the process size counts its shadow memory and quarantine too.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(peak_rss_mb() - before_mb, 160);
#else
    (void)before_mb;
#endif
    // The client is still usable afterwards.
    EXPECT_EQ(http.send(get(server.url("/ok"))).body, "fine");
}

TEST(HttpLimits, OversizedHeadersAreToldAsHeaders) {
    HostileServer server;
    // `named`: the address the request had reached, a redirect's without its query.
    struct Case { const char* what; const char* path; const char* named; const char* told; };
    const Case cases[] = {
        {"400 KB of headers in one answer", "/fat-headers", "/fat-headers", "are larger than 256 KB"},
        {"a chain of redirects with 240 KB each", "/fat-redirect?hop=1", "/fat-redirect", "are larger than 256 KB"},
        // libcurl's own limit, which it reports as running out of memory.
        {"one header line of 150 KB", "/fat-line", "/fat-line", "hold a line larger than 100 KB"},
    };
    HttpClient http;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            const HttpResponse r = http.send(get(server.url(c.path)));
            ADD_FAILURE() << "answered " << r.status;
        } catch (const TransportError& e) {
            EXPECT_TRUE(e.too_large()) << e.what();
            EXPECT_EQ(e.limit, TransportError::Limit::HeaderSize) << e.what();
            EXPECT_EQ(std::string(e.what()),
                      "The answer's headers from " + server.url(c.named) + " " + c.told + "; it was not read.");
        }
    }
    EXPECT_EQ(http.send(get(server.url("/ok"))).body, "fine");
}

TEST(HttpLimits, EachRequestCarriesItsOwnLimit) {
    HostileServer server;
    struct Case { const char* what; size_t cap; bool ok; };
    const Case cases[] = {
        {"the default limit", kMaxAnswerBytes, true},
        {"a limit below the answer", size_t(1) << 20, false},
        {"a limit just above it", size_t(3) << 20, true},
    };
    HttpPool pool;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpRequest req = get(server.url("/bytes?n=3000000"));
        req.max_answer_bytes = c.cap;
        if (c.ok) {
            EXPECT_EQ(pool.send(req).body.size(), 3000000u);
        } else {
            EXPECT_THROW(pool.send(req), TransportError);
        }
    }
    EXPECT_GT(kMaxPictureBytes, kMaxAnswerBytes);
}

TEST(HttpTimeouts, TheTimeOutLimitsSilenceNotTheWholeTransfer) {
    HostileServer server;
    HttpClient http;

    // 12 bytes over about 2.4 s, never more than 0.2 s apart: it arrives whole
    // although it takes longer than the time-out.
    const HttpResponse slow = http.send(get(server.url("/trickle"), 1500));
    EXPECT_EQ(slow.status, 200);
    EXPECT_EQ(slow.body, std::string(12, 'x'));

    // Silent before the answer, or once its body began: each told as such.
    struct Case {
        const char* path;
        std::string told;
    };
    const Case cases[] = {
        {"/silent", "No answer from " + server.url("/silent") + " for 0.5 s (timed out)."},
        {"/stall", "The answer from " + server.url("/stall") + " stalled: nothing came for 0.5 s (timed out)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            http.send(get(server.url(c.path), 500));
            ADD_FAILURE() << "a silent server gave an answer";
        } catch (const TransportError& e) {
            EXPECT_TRUE(e.timed_out()) << e.what();
            EXPECT_FALSE(e.too_slow()) << e.what();
            EXPECT_EQ(e.limit, TransportError::Limit::Silence);
            EXPECT_EQ(std::string(e.what()), c.told);
        }
    }
    server.release();
}

// A request whose work was stopped ends at once, wherever it is (waiting for
// the answer, or inside a body that trickles on), and says it was stopped; a
// request with a deadline ends by it however its bytes flow. Neither waits
// for the time-out (a minute here).
TEST(HttpTimeouts, ARequestEndsWhenItsWorkStopsOrItsDeadlinePasses) {
    using Clock = std::chrono::steady_clock;
    HostileServer server;
    struct Case {
        const char* name;
        const char* path;
        bool stop_before;     // stopped before it is sent
        int stop_after_ms;    // stopped this long after it is sent (0: not)
        int deadline_ms;      // its deadline, from when it is sent (0: none)
        TransportError::Limit limit;
    };
    const Case cases[] = {
        {"stopped while it waits for the answer", "/silent", false, 300, 0, TransportError::Limit::Stopped},
        {"stopped while its body trickles", "/drip", false, 300, 0, TransportError::Limit::Stopped},
        {"stopped before it is sent", "/ok", true, 0, 0, TransportError::Limit::Stopped},
        {"a deadline while it waits for the answer", "/silent", false, 0, 500, TransportError::Limit::Deadline},
        {"a deadline while its body trickles", "/drip", false, 0, 800, TransportError::Limit::Deadline},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient http;
        std::atomic<bool> stop{c.stop_before};
        HttpRequest req = get(server.url(c.path), 60000);
        req.stop = &stop;
        const Clock::time_point sent = Clock::now();
        if (c.deadline_ms) req.deadline = sent + std::chrono::milliseconds(c.deadline_ms);
        std::thread stopper;
        if (c.stop_after_ms)
            stopper = std::thread([&stop, ms = c.stop_after_ms] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                stop = true;
            });
        try {
            http.send(req);
            ADD_FAILURE() << "the request went on";
        } catch (const TransportError& e) {
            EXPECT_EQ(e.limit, c.limit) << e.what();
            EXPECT_EQ(e.stopped(), c.limit == TransportError::Limit::Stopped) << e.what();
            EXPECT_EQ(e.answer_refused(), c.limit == TransportError::Limit::Deadline) << e.what();
        }
        // Far short of the time-out: it ended by the stop or the deadline (a hang guard, not a speed goal).
        EXPECT_LT(Clock::now() - sent, std::chrono::seconds(15));
        if (stopper.joinable()) stopper.join();
    }
    server.release();
}

TEST(HttpTimeouts, AnAnswerTooSlowToBeWorthWaitingForEndsButThinkingTimeIsFree) {
    HostileServer server;
    HttpClient http;
    // One byte every 300 ms is never silent for the 10 s time-out, but far
    // below 1 KB/s: it ends after the 2 s window, not after 20 s.
    HttpRequest drip = get(server.url("/drip"), 10000);
    drip.low_speed_bytes_per_s = 1024;
    drip.low_speed_time_s = 2;
    const auto started = std::chrono::steady_clock::now();
    try {
        http.send(drip);
        ADD_FAILURE() << "a trickle was waited for to its end";
    } catch (const TransportError& e) {
        EXPECT_TRUE(e.too_slow()) << e.what();
        EXPECT_EQ(e.limit, TransportError::Limit::Speed);
        EXPECT_TRUE(e.answer_refused());
        EXPECT_EQ(std::string(e.what()), "The transfer with " + server.url("/drip") +
                                             " was too slow: less than 1 KB a second over 2 s; it was stopped.");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(12));

    // A server that takes its time to answer is not slow: the wait between
    // the request and the answer is the time-out's alone. libcurl's own
    // low-speed option would end the plain request after 2 s (and, with its
    // defaults, any request a server thinks about for more than 30 s).
    HttpRequest ask = get(server.url("/think"), 10000);
    HttpRequest upload = ask;
    upload.method = "POST";
    upload.body = std::string(size_t(8) << 20, 'p');
    upload.content_type = "image/jpeg";
    for (HttpRequest* req : {&ask, &upload}) {
        SCOPED_TRACE(req->method);
        req->low_speed_bytes_per_s = 1024;
        req->low_speed_time_s = 2;
        const HttpResponse r = http.send(*req);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body.substr(200000), std::to_string(req->body ? req->body->size() : 0)) << "the whole upload arrived";
    }

    // The defaults: under 1 KB/s over 30 s.
    EXPECT_EQ(HttpRequest().low_speed_bytes_per_s, 1024);
    EXPECT_EQ(HttpRequest().low_speed_time_s, 30);
}

// A server that has sent its headers, a redirect or a first piece and then
// thinks is not slow, however long it thinks within the time-out; bytes that
// flow after it are held to the least speed again, and pauses that never end
// add up. Time-out 10 s, a window of 2 s; each server thinks 2.5 s.
TEST(HttpTimeouts, ServersThatThinkAfterTheyBeganAreNotTooSlow) {
    HostileServer server;
    // The same server over https, for a redirect from http to https.
    qv::test::DevServer& stand_in = qv::test::DevServer::shared();
    LocalHttpServer secure(stand_in.ca_file(), stand_in.key_file());
    secure.http().Get("/think", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        res.set_content(std::string(200000, 'a'), "text/plain");
    });
    secure.start();
    LocalHttpServer plain;
    const std::string to_https = secure.url("/think");
    plain.http().Get("/to-https", [to_https](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(to_https, 307);
    });
    plain.start();

    struct Case {
        const char* what;
        std::string url;
        long timeout_ms;
        bool answered;  // else too slow
    };
    const Case cases[] = {
        {"headers, then thinking", server.url("/headers-then-think"), 10000, true},
        {"one piece, then thinking", server.url("/chunk-then-think"), 10000, true},
        {"a keep-alive piece every second", server.url("/pings-then-think"), 10000, true},
        {"a redirect, then headers and thinking", server.url("/redirect-then-think"), 10000, true},
        {"a 307 to https, which thinks before its headers", plain.url("/to-https"), 10000, true},
        {"thinking, then a trickle", server.url("/chunk-think-drip"), 10000, false},
        {"pauses that add up to more than the time-out", server.url("/sparse"), 2000, false},
    };
    struct Outcome {
        long status = 0;
        size_t bytes = 0;
        std::string failure;
        bool too_slow = false;
        double seconds = 0;
    };
    std::vector<Outcome> outcomes(std::size(cases));
    std::vector<std::thread> running;
    for (size_t i = 0; i < std::size(cases); ++i) {
        running.emplace_back([&, i] {
            HttpRequest req = get(cases[i].url, cases[i].timeout_ms);
            req.low_speed_bytes_per_s = 1024;
            req.low_speed_time_s = 2;
            const auto started = std::chrono::steady_clock::now();
            try {
                const HttpResponse r = HttpClient().send(req);
                outcomes[i].status = r.status;
                outcomes[i].bytes = r.body.size();
            } catch (const TransportError& e) {
                outcomes[i].failure = e.what();
                outcomes[i].too_slow = e.too_slow();
            }
            outcomes[i].seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        });
    }
    for (auto& t : running) t.join();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const Outcome& o = outcomes[i];
        if (cases[i].answered) {
            EXPECT_EQ(o.failure, "");
            EXPECT_EQ(o.status, 200);
            EXPECT_GE(o.bytes, 200000u);
        } else {
            EXPECT_TRUE(o.too_slow) << o.failure;
            EXPECT_LT(o.seconds, 12) << "ended by the least speed, long before the trickle's end";
        }
    }
}

// The stand-in's certificate is trusted while TAVR_CA_FILE names it, whenever
// that is set: before, between or after other requests of the same handle.
TEST(HttpsTrust, TheCertificateFileCountsWhileTheVariableNamesIt) {
    qv::test::DevServer& server = qv::test::DevServer::shared();
    const char* named = std::getenv("TAVR_CA_FILE");
    ASSERT_TRUE(named && *named);
    const std::string ca = named;
    const std::string url = server.pictures_base_url() + "/images/g/110000000042-1/s-l300.jpg";
    HttpClient client;
    HttpPool pool(2);
    const std::pair<const char*, std::function<HttpResponse(const HttpRequest&)>> senders[] = {
        {"client", [&](const HttpRequest& r) { return client.send(r); }},
        {"pool", [&](const HttpRequest& r) { return pool.send(r); }},
    };
    for (const auto& [name, send] : senders) {
        SCOPED_TRACE(name);
        for (const bool trusted : {false, true, false, true}) {
            SCOPED_TRACE(trusted ? "named" : "not named");
            qv::test::ScopedEnv env("TAVR_CA_FILE", trusted ? std::optional<std::string>(ca) : std::nullopt);
            try {
                const HttpResponse r = send(get(url, 10000));
                EXPECT_TRUE(trusted) << "a certificate no authority signed was taken";
                EXPECT_EQ(r.status, 200);
            } catch (const TransportError& e) {
                EXPECT_FALSE(trusted) << e.what();
            }
        }
    }
}

TEST(HttpSchemes, OnlyHttpAndHttpsEvenAfterARedirect) {
    HostileServer server;
    HttpClient client;
    HttpPool pool;
    const std::pair<const char*, std::function<HttpResponse(const HttpRequest&)>> senders[] = {
        {"client", [&](const HttpRequest& r) { return client.send(r); }},
        {"pool", [&](const HttpRequest& r) { return pool.send(r); }},
    };
    for (const auto& [name, send] : senders) {
        SCOPED_TRACE(name);
        for (const std::string& refused : {std::string("file:///etc/passwd"), std::string("FILE:///etc/passwd"),
                                          std::string("ftp://127.0.0.1/x"), server.url("/to-file"),
                                          server.url("/to-ftp")}) {
            SCOPED_TRACE(refused);
            try {
                const HttpResponse r = send(get(refused));
                ADD_FAILURE() << "answered " << r.status << ": " << r.body.substr(0, 40);
            } catch (const TransportError& e) {
                EXPECT_FALSE(e.timed_out()) << e.what();
            }
        }
        // A redirect to another http address is followed.
        const HttpResponse r = send(get(server.url("/to-ok")));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "fine");
        EXPECT_EQ(r.url, server.url("/ok"));
    }
}

TEST(HttpPoolTest, ConnectionsAreReusedAcrossThreads) {
    HostileServer server;
    HttpPool pool;
    constexpr int kThreads = 4, kEach = 25;
    std::atomic<int> fine{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                try {
                    if (pool.send(get(server.url("/ok"))).body == "fine") ++fine;
                } catch (...) {
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(fine.load(), kThreads * kEach);
    // Never more connections than requests at once.
    EXPECT_LE(pool.connections_opened(), kThreads);
    EXPECT_GE(pool.idle_count(), 1);
    EXPECT_LE(pool.idle_count(), kThreads);
}

TEST(HttpPoolTest, KeepsEightConnectionsPerHostForEightHosts) {
    // Twelve requests at once to one host: the server holds each until all
    // twelve have come, so twelve connections are open together.
    LocalHttpServer busy;
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    busy.http().new_task_queue = [] { return new httplib::ThreadPool(16); };
    busy.http().Get("/wait", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock<std::mutex> lock(m);
        ++arrived;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return arrived >= 12; });
        res.set_content("done", "text/plain");
    });
    busy.start();

    std::vector<std::unique_ptr<LocalHttpServer>> hosts;  // outlive the pool's connections to them
    HttpPool pool;
    std::vector<std::thread> threads;
    std::atomic<int> fine{0};
    for (int i = 0; i < 12; ++i) {
        threads.emplace_back([&] {
            if (pool.send(get(busy.url("/wait"), 30000)).body == "done") ++fine;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(fine.load(), 12);
    EXPECT_EQ(pool.connections_opened(), 12);
    EXPECT_EQ(pool.idle_count(), 8);

    // Nine more hosts: the one used longest ago is let go.
    for (int i = 0; i < 9; ++i) {
        hosts.push_back(std::make_unique<LocalHttpServer>());
        hosts.back()->http().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("fine", "text/plain");
        });
        hosts.back()->start();
        EXPECT_EQ(pool.send(get(hosts.back()->url("/ok"))).body, "fine");
    }
    EXPECT_EQ(pool.idle_count(), 8);
}
