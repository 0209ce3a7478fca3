#include "server/http_pool.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>

namespace qv::api {

// libcurl cannot share one connection cache between threads that run at the
// same time, so each pooled client keeps its own connection and the pool
// hands whole clients around; what can be shared safely (name look-ups, TLS
// sessions) lives here, guarded by one lock per kind of data.
struct HttpPool::Share {
    CURLSH* handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Share*>(self)->locks[static_cast<size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Share*>(self)->locks[static_cast<size_t>(data)].unlock();
    }

    Share() {
        init_http();
        handle = curl_share_init();
        if (!handle) return;
        curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
        curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &Share::lock);
        curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~Share() {
        if (handle) curl_share_cleanup(handle);
    }
};

namespace {

// scheme://host:port of an address, in lower case: the clients kept for it
// hold connections that a request to the same key can reuse.
std::string host_key(const std::string& url) {
    std::string key;
    CURLU* u = curl_url();
    if (!u) return key;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
        curl_url_get(u, CURLUPART_HOST, &host, 0);
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
        if (scheme && host) key = std::string(scheme) + "://" + host + ":" + (port ? port : "");
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(u);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    return key;
}

}  // namespace

HttpPool::HttpPool(int max_idle, int max_hosts)
    : m_share(std::make_unique<Share>()), m_max_idle(std::max(1, max_idle)), m_max_hosts(std::max(1, max_hosts)) {}

HttpPool::~HttpPool() {
    m_idle.clear();  // the clients go before the share they use
}

std::unique_ptr<HttpClient> HttpPool::take(const std::string& host) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& [key, idle] : m_idle) {
            if (key != host || idle.empty()) continue;
            auto c = std::move(idle.back());
            idle.pop_back();
            return c;
        }
    }
    return std::unique_ptr<HttpClient>(new HttpClient(m_share->handle));
}

void HttpPool::give_back(const std::string& host, std::unique_ptr<HttpClient> client, long new_connections) {
    std::unique_ptr<HttpClient> dropped;  // closed outside the lock
    std::list<std::pair<std::string, Idle>> evicted;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connections += new_connections;
    if (!client) return;
    auto it = std::find_if(m_idle.begin(), m_idle.end(), [&](const auto& e) { return e.first == host; });
    if (it == m_idle.end()) {
        m_idle.emplace_front(host, Idle{});
    } else {
        m_idle.splice(m_idle.begin(), m_idle, it);
    }
    Idle& idle = m_idle.front().second;
    if (static_cast<int>(idle.size()) < m_max_idle) {
        idle.push_back(std::move(client));
    } else {
        dropped = std::move(client);
    }
    while (static_cast<int>(m_idle.size()) > m_max_hosts) {
        evicted.splice(evicted.end(), m_idle, std::prev(m_idle.end()));
    }
}

HttpResponse HttpPool::send(const HttpRequest& req) {
    const std::string host = host_key(req.url);
    auto client = take(host);
    try {
        HttpResponse r = client->send(req);
        const long opened = client->last_new_connections();
        give_back(host, std::move(client), opened);
        return r;
    } catch (...) {
        // A failed request drops its client with its connection.
        give_back(host, nullptr, client->last_new_connections());
        throw;
    }
}

int HttpPool::idle_count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto& [key, idle] : m_idle) n += static_cast<int>(idle.size());
    return n;
}

long HttpPool::connections_opened() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections;
}

}  // namespace qv::api
