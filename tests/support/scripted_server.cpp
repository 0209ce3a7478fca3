/*
 * Accepts loopback connections on one thread and gives each a thread of its own, which stays
 * silent, relays to another port or answers HTTP requests from the scripts, by the mode set when
 * it starts. The mutex guards scripts, mode, counters and the list of open sockets; connection
 * threads copy what they need and do their reads and writes without it. Scripted waits go through
 * pause(), which a stop cuts short. Stopping keeps a fixed order: raise the flag, shut the sockets
 * down, join the threads, and only then close the descriptors.
 */
#include "support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <stdexcept>

namespace qv::test {

namespace {

// send() may take only part of the bytes, so the loop goes on from `sent`: if 4 of 10 are taken,
// the next call offers 6 from offset 4. Empty input counts as success; false may come after part
// of it has gone out.
bool send_all_bytes(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// One connection of a script, spoken plainly or over TLS.
class Connection {
public:
    // Takes over `tls` (null means plain bytes) but not `fd`, which stays in m_open for stop() to
    // close.
    Connection(int fd, SSL* tls) : m_fd(fd), m_tls(tls) {}
    ~Connection() {
        if (m_tls) SSL_free(m_tls);
    }
    // A copy would free the same SSL object twice.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The TLS handshake; false when it failed (or the server stopped).
    bool handshake() { return !m_tls || (SSL_set_fd(m_tls, m_fd) == 1 && SSL_accept(m_tls) == 1); }
    // Callers treat 0 and below as the end of the connection: plain recv() gives 0 when the peer
    // closes, and the TLS branch turns every failure or close into -1.
    ssize_t receive(char* buf, size_t len) {
        if (!m_tls) return ::recv(m_fd, buf, len, 0);
        // SSL_read takes an int, so the length is capped before the cast.
        const int n = SSL_read(m_tls, buf, static_cast<int>(std::min<size_t>(len, 1 << 30)));
        return n > 0 ? n : -1;
    }
    bool send_all(const std::string& bytes) {
        if (!m_tls) return send_all_bytes(m_fd, bytes);
        size_t sent = 0;
        while (sent < bytes.size()) {
            const int n = SSL_write(m_tls, bytes.data() + sent,
                                    static_cast<int>(std::min<size_t>(bytes.size() - sent, 1 << 30)));
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int m_fd;
    SSL* m_tls;
};

// The lambda takes unsigned char because std::tolower is undefined for the negative values a plain
// char can hold.
std::string lower_ascii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

ScriptedServer::ScriptedServer() {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The port stays zero, so the system picks a free one at bind; getsockname() below reads it
    // back for url().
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
    // Started last: the loop needs the listening socket, and a throw above must not leave a
    // running thread behind.
    m_acceptor = std::thread([this] { accept_loop(); });
}

ScriptedServer::~ScriptedServer() {
    // Joins the connection threads first, since they make their SSL objects from the context freed
    // below.
    stop();
    if (m_tls) SSL_CTX_free(static_cast<SSL_CTX*>(m_tls));
}

void ScriptedServer::speak_tls(const std::string& cert_file, const std::string& key_file) {
    // The new context is loaded in full before the lock is taken, so a bad certificate throws and
    // leaves the earlier context in use.
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
        if (ctx) SSL_CTX_free(ctx);
        throw std::runtime_error("the scripted server cannot speak TLS with " + cert_file);
    }
    // TLS writes go through plain write(), without MSG_NOSIGNAL: a client
    // that has gone must not end the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    std::lock_guard<std::mutex> lock(m_mutex);
    // This drops only our reference; SSL objects made from the old context hold their own, so
    // their connections go on.
    if (m_tls) SSL_CTX_free(static_cast<SSL_CTX*>(m_tls));
    m_tls = ctx;
}

void ScriptedServer::on(const std::string& path, Script script) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (script.read_piece > 0) {
        // A small window, so the client's bytes wait on its side rather than
        // in ours: the pace it sees is the script's. It is set on the
        // listener, so every connection offers the small window from its
        // first packet on. Shrunk once a connection has offered a larger one,
        // it would be smaller than the segments the client sizes by the
        // largest window it saw, and each segment would wait for the
        // client's probe timer (a fifth of a second): twenty times slower
        // than the script's pace.
        int window = 0;
        socklen_t len = sizeof window;
        ::getsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &window, &len);
        // However small the piece, at least 4096 bytes are asked for: read_piece 100 asks for
        // 4096, read_piece 50000 for 50000.
        const int wanted = std::max(script.read_piece, 4096);
        if (wanted < window) ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
    }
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
    // The relay sizes its buffer by this; with 0, recv() would return 0 and look like the end of
    // the stream.
    m_relay_piece = std::max(1, piece);
    m_relay_pause_ms = pause_ms;
}

std::string ScriptedServer::url(const std::string& path, const std::string& scheme) const {
    return scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
}

// Counts a request once its headers are in, before its body is read or an answer sent, and also
// when its path has no script.
int ScriptedServer::requests(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_requests.find(path);
    return it == m_requests.end() ? 0 : it->second;
}

void ScriptedServer::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Lets the destructor call stop() again after a test has done so: flag set and acceptor
        // joined means the work is done.
        if (m_stopping && !m_acceptor.joinable()) return;
        m_stopping = true;
        // Shutdown wakes threads blocked in a read or write, while the descriptor numbers stay
        // taken until those threads are joined.
        for (int fd : m_open) ::shutdown(fd, SHUT_RDWR);
        m_cv.notify_all();
    }
    // Joined without the lock, which accept_loop() needs to see the flag. After this no thread can
    // be added to m_threads.
    if (m_acceptor.joinable()) m_acceptor.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Moved out so the joins run unlocked; a thread waking in pause() must take the mutex
        // again before it can end.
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
    // wait_for() returns the predicate's value, hence the negation. The predicate is also tested
    // before waiting, so a stop that came earlier is not slept through.
    return !m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

void ScriptedServer::accept_loop() {
    for (;;) {
        pollfd p{m_listen, POLLIN, 0};
        // The 20 ms limit lets the loop notice a stop even when no client connects.
        const int ready = ::poll(&p, 1, 20);
        // The flag check and the push_back below share one lock, so a connection is either seen by
        // stop()'s shutdown pass or not accepted at all.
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
        // Read once per connection: a later change of mode affects new connections only.
        mode = m_mode;
    }
    if (mode == Mode::Silent) {
        // An hour stands for "until the server stops", as stop() ends the wait.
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
    SSL* tls = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Made under the lock, so speak_tls() cannot free the context between the check and the
        // use.
        if (m_tls) tls = SSL_new(static_cast<SSL_CTX*>(m_tls));
    }
    Connection conn(fd, tls);
    if (!conn.handshake()) return;
    // Bytes read beyond the current request stay here: the start of its body, or the next request
    // on a kept connection.
    std::string pending;
    char buf[16384];
    for (;;) {
        // The request's headers.
        size_t end;
        // Searches all that has come so far, so a blank line split between two reads is still
        // found.
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = conn.receive(buf, sizeof buf);
            if (n <= 0) return;
            pending.append(buf, static_cast<size_t>(n));
        }
        const std::string head = pending.substr(0, end + 4);
        pending.erase(0, end + 4);
        // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, which gives "/a?x=1", cut below to
        // "/a".
        const size_t sp1 = head.find(' ');
        const size_t sp2 = head.find(' ', sp1 + 1);
        std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
        path = path.substr(0, path.find('?'));
        size_t length = 0;
        const std::string lhead = lower_ascii(head);
        // The leading line break ties the match to the start of a header line, and 17 is the
        // length of the text searched for. Without the header the body counts as empty.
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
            // A copy, so the script can be played without the lock and on() may replace it
            // meanwhile.
            if (known) script = it->second;
        }
        if (!script.before_body.empty() && !conn.send_all(script.before_body)) return;
        // The body, at the script's pace.
        // The pace is kept by the clock, not by counting pauses: on a loaded
        // machine each pause overshoots, and a pace made of a thousand of them
        // would run many times slower than the script says.
        size_t have = std::min(length, pending.size());
        // Body bytes that came along with the headers count at once; anything past `length` is
        // kept as the next request.
        pending.erase(0, have);
        const auto body_start = std::chrono::steady_clock::now();
        while (have < length) {
            size_t want = length - have;
            if (script.read_piece > 0) {
                const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - body_start)
                                       .count();
                // With read_piece 1000 and read_pause_ms 10, 1000 bytes are allowed at 0 ms and
                // (35 / 10 + 1) * 1000 = 4000 at 35 ms, so a late wake-up is made good. The max()
                // keeps a zero pause from dividing by zero.
                const size_t allowed =
                    static_cast<size_t>(spent / std::max(script.read_pause_ms, 1) + 1) * script.read_piece;
                if (have >= allowed) {
                    if (!pause(script.read_pause_ms)) return;
                    continue;
                }
                want = std::min(want, allowed - have);
            }
            const ssize_t n = conn.receive(buf, std::min(want, sizeof buf));
            if (n <= 0) return;
            have += static_cast<size_t>(n);
        }
        // Answered only after the body is read, so the next request on this connection starts at
        // the right byte.
        if (!known) {
            if (!conn.send_all(answer(404, "no such script"))) return;
            continue;
        }
        for (const Step& step : script.steps) {
            if (!pause(step.pause_ms)) return;
            if (!step.bytes.empty() && !conn.send_all(step.bytes)) return;
        }
        if (script.hold) {
            pause(3600 * 1000);
            return;
        }
        if (!script.keep_alive) return;
    }
}

// This thread carries the answers back at the slow pace while `onward` carries the client's bytes
// up. When the other server ends, both sockets are shut down, which also ends `onward`.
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
        // stop() may have made its shutdown pass while connect() ran. A socket added after that
        // would never be woken, so the check and the push_back share one lock.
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
            // The end of the client's bytes is passed on as a half close, so the other server can
            // still finish its answer.
            if (n <= 0 || !send_all_bytes(up, std::string(b, static_cast<size_t>(n)))) break;
        }
        ::shutdown(up, SHUT_WR);
    });
    std::vector<char> b(static_cast<size_t>(piece));
    for (;;) {
        const ssize_t n = ::recv(up, b.data(), b.size(), 0);
        // The pause follows each read: with piece 1 and pause_ms 20, an answer of 100 bytes takes
        // at least two seconds.
        if (n <= 0 || !pause(pause_ms)) break;
        if (!send_all_bytes(fd, std::string(b.data(), static_cast<size_t>(n)))) break;
    }
    ::shutdown(up, SHUT_RDWR);
    ::shutdown(fd, SHUT_RDWR);
    // Must follow the shutdowns, or `onward` could stay blocked in recv() on a quiet client.
    onward.join();
}

// Adds Content-Length itself, counted in bytes, so the client knows where the answer ends on a
// kept connection: "no such script" gives 14.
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
