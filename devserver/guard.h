#pragma once
// What keeps the stand-in answering and its control API in the developer's
// hands: a web page open in the seller's browser may send requests to any
// loopback port, and a test or a faulty client may send hostile bodies or
// hold connections open.

#include <httplib.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace qv::devserver {

// JSON nested deeper than this is refused before it is parsed: parsing,
// copying and printing nested values all recurse.
constexpr int kMaxJsonDepth = 64;

// True when the brackets of `text` (outside strings) nest deeper than `limit`.
bool json_nesting_exceeds(const std::string& text, int limit = kMaxJsonDepth);

// A Host header that names this machine's loopback interface (or `bind_host`),
// with or without a port. Any other name is a page that rebound its own name
// to 127.0.0.1.
bool loopback_host(const std::string& host_header, const std::string& bind_host);

// A browser request from another origin: an Origin other than this server's
// own, or a fetch the browser marks as coming from another site.
bool cross_origin(const httplib::Request& req, int port);

// Refuses, before any handler runs, a request whose Host is not loopback, and
// a cross-origin request to the control API. Returns true when it answered.
bool refuse_before_routing(const httplib::Request& req, httplib::Response& res, const std::string& bind_host,
                           int port);

// cpp-httplib hands out no sockets: these find them among the process's own.
int port_of(const sockaddr_storage& address);
void for_each_socket(const std::function<void(int fd, int local_port)>& fn);

// cpp-httplib listens with a queue of 5 connections; a burst of clients
// beyond that has its connections dropped and retried a second later. Gives
// the listening socket on `port` a longer queue.
void widen_listen_queue(int port, int backlog = 1024);

// A task queue that starts threads as connections come, up to `max_threads`,
// and lets idle ones go: each connection holds a thread for as long as it
// stays open, so a few slow or idle clients must not use up a fixed pool.
class ElasticPool : public httplib::TaskQueue {
public:
    explicit ElasticPool(std::size_t max_threads);
    ~ElasticPool() override;
    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

private:
    void start_thread();  // with m_mutex held
    void work();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::condition_variable m_gone;
    std::deque<std::function<void()>> m_jobs;
    std::size_t m_max;
    std::size_t m_threads = 0;
    std::size_t m_idle = 0;
    bool m_shutdown = false;
};

}  // namespace qv::devserver
