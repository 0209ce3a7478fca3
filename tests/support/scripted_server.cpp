#include "support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace qv::test {

namespace {

bool send_all_bytes(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string lower_ascii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

ScriptedServer::ScriptedServer() {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 64) != 0) {
        ::close(m_listen);
        throw std::runtime_error("no free port for the scripted server");
    }
    socklen_t len = sizeof a;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_acceptor = std::thread([this] { accept_loop(); });
}

ScriptedServer::~ScriptedServer() { stop(); }

void ScriptedServer::on(const std::string& path, Script script) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripts[path] = std::move(script);
}

void ScriptedServer::take_and_say_nothing() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mode = Mode::Silent;
}

void ScriptedServer::relay_slowly(int port, int piece, int pause_ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mode = Mode::Relay;
    m_relay_port = port;
    m_relay_piece = std::max(1, piece);
    m_relay_pause_ms = pause_ms;
}

std::string ScriptedServer::url(const std::string& path, const std::string& scheme) const {
    return scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
}

int ScriptedServer::requests(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_requests.find(path);
    return it == m_requests.end() ? 0 : it->second;
}

void ScriptedServer::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping && !m_acceptor.joinable()) return;
        m_stopping = true;
        for (int fd : m_open) ::shutdown(fd, SHUT_RDWR);
        m_cv.notify_all();
    }
    if (m_acceptor.joinable()) m_acceptor.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        threads.swap(m_threads);
    }
    for (auto& t : threads) t.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int fd : m_open) ::close(fd);
    m_open.clear();
    if (m_listen >= 0) ::close(m_listen);
    m_listen = -1;
}

bool ScriptedServer::pause(int ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (ms <= 0) return !m_stopping;
    return !m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

void ScriptedServer::accept_loop() {
    for (;;) {
        pollfd p{m_listen, POLLIN, 0};
        const int ready = ::poll(&p, 1, 20);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) return;
        if (ready <= 0) continue;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0) continue;
        m_open.push_back(fd);
        m_threads.emplace_back([this, fd] { serve(fd); });
    }
}

void ScriptedServer::serve(int fd) {
    Mode mode;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        mode = m_mode;
    }
    if (mode == Mode::Silent) {
        pause(3600 * 1000);
    } else if (mode == Mode::Relay) {
        serve_relay(fd);
    } else {
        serve_script(fd);
    }
    // Closed at stop, so a file descriptor is never closed twice or reused
    // under another connection's thread.
    ::shutdown(fd, SHUT_RDWR);
}

void ScriptedServer::serve_script(int fd) {
    std::string pending;
    char buf[16384];
    for (;;) {
        // The request's headers.
        size_t end;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            pending.append(buf, static_cast<size_t>(n));
        }
        const std::string head = pending.substr(0, end + 4);
        pending.erase(0, end + 4);
        const size_t sp1 = head.find(' ');
        const size_t sp2 = head.find(' ', sp1 + 1);
        std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
        path = path.substr(0, path.find('?'));
        size_t length = 0;
        const std::string lhead = lower_ascii(head);
        if (size_t at = lhead.find("\r\ncontent-length:"); at != std::string::npos) {
            length = std::stoul(lhead.substr(at + 17));
        }
        Script script;
        bool known;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_requests[path];
            auto it = m_scripts.find(path);
            known = it != m_scripts.end();
            if (known) script = it->second;
        }
        // The body, at the script's pace.
        size_t have = std::min(length, pending.size());
        pending.erase(0, have);
        while (have < length) {
            size_t want = length - have;
            if (script.read_piece > 0) {
                if (!pause(script.read_pause_ms)) return;
                want = std::min(want, static_cast<size_t>(script.read_piece));
            }
            const ssize_t n = ::recv(fd, buf, std::min(want, sizeof buf), 0);
            if (n <= 0) return;
            have += static_cast<size_t>(n);
        }
        if (!known) {
            if (!send_all_bytes(fd, answer(404, "no such script"))) return;
            continue;
        }
        for (const Step& step : script.steps) {
            if (!pause(step.pause_ms)) return;
            if (!step.bytes.empty() && !send_all_bytes(fd, step.bytes)) return;
        }
        if (script.hold) {
            pause(3600 * 1000);
            return;
        }
        if (!script.keep_alive) return;
    }
}

void ScriptedServer::serve_relay(int fd) {
    int piece, pause_ms, port;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        piece = m_relay_piece;
        pause_ms = m_relay_pause_ms;
        port = m_relay_port;
    }
    const int up = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(up);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) {
            ::close(up);
            return;
        }
        m_open.push_back(up);
    }
    // The client's bytes go on at once.
    std::thread onward([fd, up] {
        char b[16384];
        for (;;) {
            const ssize_t n = ::recv(fd, b, sizeof b, 0);
            if (n <= 0 || !send_all_bytes(up, std::string(b, static_cast<size_t>(n)))) break;
        }
        ::shutdown(up, SHUT_WR);
    });
    std::vector<char> b(static_cast<size_t>(piece));
    for (;;) {
        const ssize_t n = ::recv(up, b.data(), b.size(), 0);
        if (n <= 0 || !pause(pause_ms)) break;
        if (!send_all_bytes(fd, std::string(b.data(), static_cast<size_t>(n)))) break;
    }
    ::shutdown(up, SHUT_RDWR);
    ::shutdown(fd, SHUT_RDWR);
    onward.join();
}

std::string ScriptedServer::answer(int status, const std::string& body, const std::vector<std::string>& headers) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n";
    for (const auto& h : headers) out += h + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return out;
}

std::vector<ScriptedServer::Step> ScriptedServer::trickled_headers(const std::string& status_line, int lines,
                                                                   int every_ms, bool finish,
                                                                   const std::vector<std::string>& last) {
    std::vector<Step> steps{{0, status_line + "\r\n"}};
    for (int i = 0; i < lines; ++i) steps.push_back({every_ms, "X-Slow-" + std::to_string(i) + ": a\r\n"});
    if (finish) {
        std::string tail;
        for (const auto& h : last) tail += h + "\r\n";
        steps.push_back({0, tail + "\r\n"});
    }
    return steps;
}

}  // namespace qv::test
