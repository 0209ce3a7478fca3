#include "guard.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "state.h"

namespace qv::devserver {

bool json_nesting_exceeds(const std::string& text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (in_string) {
            if (ch == '\\') ++i;
            else if (ch == '"') in_string = false;
            continue;
        }
        if (ch == '"') {
            in_string = true;
        } else if (ch == '[' || ch == '{') {
            if (++depth > limit) return true;
        } else if ((ch == ']' || ch == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

namespace {

// The name part of a Host header: "[::1]:7777" -> "[::1]", "localhost:7777" -> "localhost".
std::string host_name(const std::string& header) {
    const std::string h = to_lower(trim(header));
    if (!h.empty() && h[0] == '[') {
        const auto close = h.find(']');
        return close == std::string::npos ? h : h.substr(0, close + 1);
    }
    return h.substr(0, h.find(':'));
}

bool is_own_origin(const std::string& origin, int port) {
    const std::string o = to_lower(trim(origin));
    const std::string p = ":" + std::to_string(port);
    return o == "http://127.0.0.1" + p || o == "http://localhost" + p || o == "http://[::1]" + p;
}

}  // namespace

bool loopback_host(const std::string& host_header, const std::string& bind_host) {
    const std::string name = host_name(host_header);
    if (name.empty()) return false;
    if (name == "localhost" || name == "[::1]" || name == to_lower(bind_host)) return true;
    // 127.0.0.0/8 written as four numbers.
    if (name.rfind("127.", 0) != 0) return false;
    int dots = 0;
    for (char ch : name) {
        if (ch == '.') ++dots;
        else if (ch < '0' || ch > '9') return false;
    }
    return dots == 3;
}

bool cross_origin(const httplib::Request& req, int port) {
    if (req.has_header("Origin") && !is_own_origin(req.get_header_value("Origin"), port)) return true;
    // A page's fetch without an Origin (a picture, a plain link) still says where it came from.
    const std::string site = to_lower(trim(req.get_header_value("Sec-Fetch-Site")));
    return !site.empty() && site != "same-origin" && site != "none";
}

bool refuse_before_routing(const httplib::Request& req, httplib::Response& res, const std::string& bind_host,
                           int port) {
    auto refuse = [&res](const std::string& why) {
        res.status = 403;
        res.set_content(Json{{"detail", why}}.dump(), "application/json");
        return true;
    };
    if (!loopback_host(req.get_header_value("Host"), bind_host)) {
        return refuse("Forbidden: this server answers only requests addressed to this machine's loopback address.");
    }
    if (req.path.rfind("/__stub/", 0) == 0 && cross_origin(req, port)) {
        return refuse("Forbidden: the control API does not take requests from web pages of other origins.");
    }
    return false;
}

int port_of(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return -1;
}

void for_each_socket(const std::function<void(int fd, int local_port)>& fn) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0') continue;
        sockaddr_storage local{};
        socklen_t len = sizeof local;
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &len) != 0) continue;
        fn(static_cast<int>(fd), port_of(local));
    }
    closedir(dir);
}

void widen_listen_queue(int port, int backlog) {
    for_each_socket([&](int fd, int local_port) {
        int listening = 0;
        socklen_t len = sizeof listening;
        if (local_port != port || getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening)
            return;
        // Listening again on a listening socket only changes its queue length.
        ::listen(fd, backlog);
    });
}

// ---- ElasticPool ------------------------------------------------------------

namespace {
// Threads kept waiting even when nothing comes, so a new connection never
// waits for a thread to start.
constexpr std::size_t kSpareThreads = 4;
}  // namespace

ElasticPool::ElasticPool(std::size_t max_threads) : m_max(std::max(max_threads, kSpareThreads)) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::size_t i = 0; i < kSpareThreads; ++i) {
        ++m_threads;
        start_thread();
    }
}

ElasticPool::~ElasticPool() { shutdown(); }

// Called with one more thread already counted.
void ElasticPool::start_thread() {
    try {
        std::thread([this] { work(); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the running ones take the jobs when they are free.
        --m_threads;
    }
}

void ElasticPool::enqueue(std::function<void()> fn) {
    // The accepting thread only queues: starting threads here would let a
    // burst of connections overflow the listen queue.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.push_back(std::move(fn));
    m_cv.notify_one();
}

void ElasticPool::shutdown() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_shutdown = true;
    m_cv.notify_all();
    m_gone.wait(lock, [this] { return m_threads == 0; });
}

void ElasticPool::work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_jobs.empty()) {
            ++m_idle;
            const bool woken =
                m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_shutdown || !m_jobs.empty(); });
            --m_idle;
            if (m_jobs.empty()) {
                if (m_shutdown || (!woken && m_threads > kSpareThreads)) {
                    if (--m_threads == 0) m_gone.notify_all();
                    return;
                }
                continue;
            }
        }
        std::function<void()> fn = std::move(m_jobs.front());
        m_jobs.pop_front();
        // The last waiting thread took this job: start the next one, so the
        // job after it finds a thread even while every other one is held by
        // a slow or idle connection.
        if (m_idle == 0 && m_threads < m_max && !m_shutdown) {
            ++m_threads;
            start_thread();
        }
        lock.unlock();
        fn();
        lock.lock();
    }
}

}  // namespace qv::devserver
