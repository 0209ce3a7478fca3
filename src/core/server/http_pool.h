#pragma once
// A pool of HTTP connections shared by many threads: the listings manager's
// requests (listings pages, picture lists, item specifics, thumbnails) borrow
// a client for one request and give it back, so connections to the server
// are reused across threads without two requests ever sharing one handle.

#include <memory>
#include <mutex>
#include <vector>

#include "server/http_client.h"

namespace qv::api {

class HttpPool {
public:
    // At most `max_idle` clients are kept between requests; more requests
    // than that at once each get a fresh client that is dropped afterwards.
    explicit HttpPool(int max_idle = 8);
    ~HttpPool();
    HttpPool(const HttpPool&) = delete;
    HttpPool& operator=(const HttpPool&) = delete;

    // Thread-safe. Throws TransportError as HttpClient::send does.
    HttpResponse send(const HttpRequest& req);

    int idle_count() const;

private:
    std::unique_ptr<HttpClient> take();
    void give_back(std::unique_ptr<HttpClient> client);

    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<HttpClient>> m_idle;
    int m_max_idle;
};

}  // namespace qv::api
