#include "server/http_pool.h"

namespace qv::api {

HttpPool::HttpPool(int max_idle) : m_max_idle(max_idle < 1 ? 1 : max_idle) {}

HttpPool::~HttpPool() = default;

std::unique_ptr<HttpClient> HttpPool::take() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_idle.empty()) {
            auto c = std::move(m_idle.back());
            m_idle.pop_back();
            return c;
        }
    }
    return std::make_unique<HttpClient>();
}

void HttpPool::give_back(std::unique_ptr<HttpClient> client) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (static_cast<int>(m_idle.size()) < m_max_idle) m_idle.push_back(std::move(client));
}

HttpResponse HttpPool::send(const HttpRequest& req) {
    auto client = take();
    HttpResponse r = client->send(req);  // a failed request drops its client with its connection
    give_back(std::move(client));
    return r;
}

int HttpPool::idle_count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_idle.size());
}

}  // namespace qv::api
