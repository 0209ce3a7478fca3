#pragma once
// A throw-away cpp-httplib server on a free loopback port, for tests that need
// answers the devserver never gives (endless bodies, stalls, redirects). Over
// https with a certificate and key (the stand-in's own, which the program
// trusts through TAVR_CA_FILE), for code that fetches over https only.

#include <httplib.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace qv::test {

// The JSON type for a test server's answers. cpp-httplib compresses a body
// sent as plain "application/json" with brotli at its slowest setting for any
// client that accepts it (ours does): on pages of hundreds of listings that is
// most of a test's time. With the charset named it sends the body as it is.
inline constexpr const char* kJsonAsItIs = "application/json; charset=utf-8";

class LocalHttpServer {
public:
    // Headers and body go out in two writes: without TCP_NODELAY each answer
    // waits for the client's delayed acknowledgement.
    LocalHttpServer() : m_server(std::make_unique<httplib::Server>()) { m_server->set_tcp_nodelay(true); }
    LocalHttpServer(const std::string& cert_file, const std::string& key_file)
        : m_server(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str())), m_scheme("https") {
        m_server->set_tcp_nodelay(true);
    }
    ~LocalHttpServer() { stop(); }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    httplib::Server& http() { return *m_server; }

    // Binds a free port and serves on a thread of its own.
    void start() {
        m_port = m_server->bind_to_any_port("127.0.0.1");
        if (m_port <= 0) throw std::runtime_error("no free port for the test server");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        // stop() only ends a loop that has begun.
        for (int i = 0; i < 2000 && !m_server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void stop() {
        if (!m_thread.joinable()) return;
        m_server->stop();
        m_thread.join();
    }
    std::string url(const std::string& path) const {
        return m_scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
    }
    int port() const { return m_port; }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::string m_scheme = "http";
    std::thread m_thread;
    int m_port = 0;
};

}  // namespace qv::test
