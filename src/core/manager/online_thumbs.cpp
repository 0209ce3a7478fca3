/*
 * Fetches small pictures for table rows on worker threads and hands each result to the UI thread.
 * A row with an address goes straight to the thumbnail pool; a row without one passes through a
 * shared queue first, and the address found there takes the same path. Loader and tasks share one
 * state block through a shared pointer, so a task may finish after the loader is gone. The wanted
 * set must be in place before rows are queued, since a worker may check it at once.
 */
#include "manager/online_thumbs.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>

#include "base/async.h"
#include "manager/picture_cache.h"
#include "manager/thumbs.h"
#include "server/http_pool.h"
#include "server/server_client.h"

namespace qv::manager {

struct OnlineThumbLoader::Shared {
    QPointer<QObject> context;  // read on the UI thread only
    Deliver deliver;            // called on the UI thread only
    HttpSource http;
    std::atomic<bool> stopped{false};

    std::mutex mu;  // guards what follows
    QSet<QString> wanted;
    std::deque<std::pair<QString, QString>> queue;  // (row id, item id) to look up
    QString site;
    api::ServerConfig server;
    int lookup_workers = 0;

    // Takes the mutex itself, so it must not be called with mu held. A row without an item id
    // can't be matched against the set and counts as wanted.
    bool is_wanted(const QString& item_id) {
        if (item_id.isEmpty()) return true;
        std::lock_guard<std::mutex> lock(mu);
        return wanted.contains(item_id);
    }
};

namespace {

void post(const std::shared_ptr<OnlineThumbLoader::Shared>& s, OnlineThumb result) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || s->stopped) return;
    post_to_ui([s, result = std::move(result)]() mutable {
        // Checked again because the loader or the context may have gone while the call waited in
        // the UI thread's queue.
        if (!s->stopped && s->context && s->deliver) s->deliver(std::move(result));
    });
}

void start_thumb(const std::shared_ptr<OnlineThumbLoader::Shared>& s, const QString& row_id, const QString& url,
                 const QString& item_id) {
    start_on(OnlineThumbLoader::thumb_pool(), [s, row_id, url, item_id] {
        // Carries the address as given, not the reduced one that is downloaded. The image stays
        // null if there is no pool, the download fails or the file can't be decoded.
        OnlineThumb r{row_id, item_id, url, {}, false};
        if (s->stopped) return;
        if (!s->is_wanted(item_id)) {
            r.skipped = true;
        } else if (const std::shared_ptr<api::HttpPool> http = s->http ? s->http() : nullptr) {
            if (const std::optional<QString> file =
                    _download_url_to_cache(_to_thumb_url(url), *http, 20000, kMaxThumbBytes))
                r.image = _make_pil_thumb(*file, QSize(kThumbPx, kThumbPx));
        }
        post(s, std::move(r));
    });
}

void lookup_worker(const std::shared_ptr<OnlineThumbLoader::Shared>& s) {
    for (;;) {
        std::pair<QString, QString> next;
        QString site;
        api::ServerConfig cfg;
        bool wanted = false;
        {
            std::lock_guard<std::mutex> lock(s->mu);
            if (s->queue.empty() || s->stopped) {
                // Whatever is left waits for the next worker a later table starts.
                --s->lookup_workers;
                return;
            }
            next = s->queue.front();
            s->queue.pop_front();
            // Copied so that the request below runs without the lock.
            site = s->site;
            cfg = s->server;
            wanted = s->wanted.contains(next.second);
        }
        const auto& [row_id, item_id] = next;
        if (!wanted) {
            post(s, OnlineThumb{row_id, item_id, {}, {}, true});
            continue;
        }
        QString first;
        try {
            const api::HttpResponse r = api::_get(
                cfg, "/web/listing_images", {{"item_id", item_id.toStdString()}, {"site", site.toStdString()}});
            const Record body = r.json();
            if (const Record* images = find(body, "images"); images && images->is_array() && !images->empty())
                first = to_text((*images)[0]).trimmed();
        } catch (const std::exception&) {
            // A failed look-up ends like a listing without pictures. An exception that left the
            // loop would also leave lookup_workers one too high for good.
            first.clear();
        }
        // An empty address with skipped false tells the caller that the look-up ran and gave
        // nothing.
        if (first.isEmpty()) post(s, OnlineThumb{row_id, item_id, {}, {}, false});
        else start_thumb(s, row_id, first, item_id);
    }
}

}  // namespace

OnlineThumbLoader::OnlineThumbLoader(QObject* context, HttpSource http, Deliver deliver) : m(std::make_shared<Shared>()) {
    m->context = context;
    m->http = std::move(http);
    m->deliver = std::move(deliver);
}

OnlineThumbLoader::~OnlineThumbLoader() {
    // Doesn't wait for running tasks: they see the flag at their next check and drop their
    // results.
    m->stopped = true;
    std::lock_guard<std::mutex> lock(m->mu);
    m->queue.clear();
}

void OnlineThumbLoader::set_wanted(QSet<QString> item_ids) {
    std::lock_guard<std::mutex> lock(m->mu);
    m->wanted = std::move(item_ids);
}

void OnlineThumbLoader::load(const QString& row_id, const QString& url, const QString& item_id) {
    if (url.trimmed().isEmpty()) return;
    start_thumb(m, row_id, url.trimmed(), item_id);
}

void OnlineThumbLoader::look_up(const std::vector<std::pair<QString, QString>>& rows, const QString& site,
                                const api::ServerConfig& server) {
    int start = 0;
    {
        std::lock_guard<std::mutex> lock(m->mu);
        for (const auto& row : rows) m->queue.push_back(row);
        m->site = site;
        m->server = server;
        // Tops the workers up to the limit, with no more than there are queued rows: with one
        // running and five rows queued, min(3 - 1, 5) starts two. They are counted here, before
        // they run, so a second call can't start too many.
        start = std::min<int>(kLookupWorkers - m->lookup_workers, static_cast<int>(m->queue.size()));
        m->lookup_workers += std::max(0, start);
    }
    for (int i = 0; i < start; ++i) start_on(lookup_pool(), [s = m] { lookup_worker(s); });
}

QThreadPool* OnlineThumbLoader::thumb_pool() {
    static QThreadPool* pool = process_pool(4, 30000);
    return pool;
}

QThreadPool* OnlineThumbLoader::lookup_pool() {
    // One pool serves all loaders, while lookup_workers is counted for each loader.
    static QThreadPool* pool = process_pool(kLookupWorkers, 30000);
    return pool;
}

}  // namespace qv::manager
