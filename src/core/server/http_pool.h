#pragma once
// A pool of HTTP connections shared by many threads: the listings manager's
// requests (listings pages, picture lists, item specifics, thumbnails) borrow
// a client for one request and give it back, so connections to a server are
// reused across threads without two requests ever sharing one handle. Name
// look-ups and TLS sessions are shared by all clients of the pool. Requests
// are never repeated by the pool.

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "server/http_client.h"

namespace qv::api {

class HttpPool {
public:
    // Idle connections are kept for up to `max_hosts` hosts, at most
    // `max_idle` per host; more requests than that at once each get a fresh
    // client that is dropped afterwards.
    explicit HttpPool(int max_idle = 8, int max_hosts = 8);
    // Every request sent through the pool must have ended.
    ~HttpPool();
    HttpPool(const HttpPool&) = delete;
    HttpPool& operator=(const HttpPool&) = delete;

    // Thread-safe. Throws TransportError as HttpClient::send does.
    HttpResponse send(const HttpRequest& req);

    // Clients kept for later requests, over all hosts.
    int idle_count() const;
    // Connections opened by the pool's requests so far.
    long connections_opened() const;

private:
    using Idle = std::vector<std::unique_ptr<HttpClient>>;

    std::unique_ptr<HttpClient> take(const std::string& host);
    void give_back(const std::string& host, std::unique_ptr<HttpClient> client, long new_connections);

    struct Share;
    std::unique_ptr<Share> m_share;  // declared first: it outlives the clients
    mutable std::mutex m_mutex;
    std::list<std::pair<std::string, Idle>> m_idle;  // most recently used host first
    int m_max_idle;
    int m_max_hosts;
    long m_connections = 0;
};

}  // namespace qv::api
