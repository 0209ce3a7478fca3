/*
 * Makes thumbnails on a background pool and hands them to the UI thread in small batches. A
 * request becomes a pool task that looks in the process-wide image cache, decodes on a miss and
 * puts the result in the loader's outbox; a drain posted to the UI thread then empties that outbox
 * through the deliver callback. Tasks and drains hold the shared state by shared_ptr, so they can
 * outlive the loader. A generation number marks tasks from before a cancel as stale, and one flag
 * keeps a second drain from being posted while one is on its way.
 */
#include "manager/thumb_loader.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "base/async.h"
#include "manager/thumbs.h"

namespace qv::manager {

namespace {

// Delivery gives the UI thread at most this long per turn of its event loop.
constexpr qint64 kDeliverBudgetNs = 4'000'000;
constexpr qint64 kCacheBytes = 96LL * 1024 * 1024;

// The pictures made so far, least recently used dropped first beyond the cap.
class ImageCache {
public:
    std::optional<QImage> get(const QString& key) {
        std::lock_guard<std::mutex> lock(m_mu);
        auto it = m_index.find(key);
        if (it == m_index.end()) return std::nullopt;
        // Moving the node to the front leaves list iterators valid, so m_index needs no update.
        m_order.splice(m_order.begin(), m_order, *it);
        return (*it)->second;
    }
    void put(const QString& key, const QImage& image) {
        std::lock_guard<std::mutex> lock(m_mu);
        auto it = m_index.find(key);
        // Two workers can miss on the same key and both decode it. The second put takes the old
        // entry and its cost out first, so m_bytes counts the key once.
        if (it != m_index.end()) {
            m_bytes -= cost((*it)->second);
            m_order.erase(*it);
            m_index.erase(it);
        }
        m_order.emplace_front(key, image);
        m_index.insert(key, m_order.begin());
        m_bytes += cost(image);
        // The newest picture stays even if it alone exceeds the cap, since the loop stops at one
        // entry.
        while (m_bytes > kCacheBytes && m_order.size() > 1) {
            m_bytes -= cost(m_order.back().second);
            // The key is read from the list node, so the index entry must go before the node does.
            m_index.remove(m_order.back().first);
            m_order.pop_back();
        }
    }

private:
    // The fixed 128 gives even a null image a cost, so remembered failures also count towards the
    // cap. A 60x60 picture at 4 bytes a pixel costs 14400 + 128 = 14528, so about 6900 of them
    // fit.
    static qint64 cost(const QImage& img) { return img.sizeInBytes() + 128; }
    std::mutex m_mu;
    std::list<std::pair<QString, QImage>> m_order;
    QHash<QString, std::list<std::pair<QString, QImage>>::iterator> m_index;
    qint64 m_bytes = 0;
};

ImageCache& image_cache() {
    static auto* cache = new ImageCache();  // outlives every worker
    return *cache;
}

// A plain thumbnail writes 0 for the count, so a changed count does not cause a new decode. A
// missing file gets time -1, which sets it apart from the same path once the file exists.
QString cache_key(const ThumbJob& job) {
    const QFileInfo info(job.path);
    const qint64 mtime = info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
    return job.path + u'\n' + QString::number(mtime) + u'\n' + QString::number(job.group ? job.count : 0) + u'\n' +
           QString::number(job.size.width()) + u'x' + QString::number(job.size.height());
}

// Decoding gives way to the UI thread, so a window with thousands of
// thumbnails to make still answers every click at once. The pool's thread
// priority does this where the system honours it; Linux ignores it for
// ordinary threads, so there each decoding thread lowers its own nice value.
void lower_this_thread() {
#ifdef __linux__
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
#endif
}

QImage make(const ThumbJob& job) {
    return job.group ? _make_local_group_thumb(job.path, job.count, job.size) : _make_pil_thumb(job.path, job.size);
}

}  // namespace

QThreadPool* thumb_pool() {
    static QThreadPool* pool = [] {
        // With 8 cores this asks for 7 threads; with a single core it still asks for 1.
        QThreadPool* p = process_pool(std::max(1, QThread::idealThreadCount() - 1), 10000);
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return pool;
}

struct ThumbLoader::Shared {
    // Read and written on the UI thread only.
    QPointer<QObject> context;
    Deliver deliver;
    int priority = 0;
    // Shared with the workers.
    std::atomic<quint64> generation{0};
    // Raised once per request and lowered once per job: by a stale worker, by cancel_pending or by
    // drain.
    std::atomic<int> pending{0};
    std::mutex mu;
    std::vector<ThumbDone> outbox;
    bool outbox_flagged = false;  // a drain is on its way (under mu)
};

ThumbLoader::ThumbLoader(QObject* context, Deliver deliver, int priority) : m(std::make_shared<Shared>()) {
    m->context = context;
    m->deliver = std::move(deliver);
    m->priority = priority;
}

ThumbLoader::~ThumbLoader() {
    m->generation.fetch_add(1);
    // A drain already posted still holds the shared state; it finds no callback and drops its
    // batches.
    m->deliver = nullptr;
}

void ThumbLoader::cancel_pending() {
    // The number goes up before the lock is taken. A worker tests it again under the same lock, so
    // its result is either already in the outbox and cleared here, or is dropped by the worker.
    m->generation.fetch_add(1);
    std::lock_guard<std::mutex> lock(m->mu);
    m->pending.fetch_sub(int(m->outbox.size()));
    m->outbox.clear();
}

void ThumbLoader::post_drain(const std::shared_ptr<Shared>& s) {
    post_to_ui([s] { drain(s); });
}

void ThumbLoader::drain(const std::shared_ptr<Shared>& s) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        std::vector<ThumbDone> batch;
        {
            std::lock_guard<std::mutex> lock(s->mu);
            const size_t n = std::min<size_t>(s->outbox.size(), 16);
            if (n == 0) {
                // Cleared under the same lock that found the outbox empty, so a worker adding a
                // result afterwards sees false and posts a new drain.
                s->outbox_flagged = false;
                return;
            }
            batch.assign(std::make_move_iterator(s->outbox.begin()), std::make_move_iterator(s->outbox.begin() + n));
            s->outbox.erase(s->outbox.begin(), s->outbox.begin() + n);
        }
        // Lowered before the delivery, so a callback that asks pending() no longer counts its own
        // batch.
        s->pending.fetch_sub(int(batch.size()));
        // A copy: the delivery may end the loader it came from.
        if (const Deliver deliver = s->context ? s->deliver : Deliver(); deliver) deliver(batch);
        // Tested after a batch, so even a slow delivery moves up to 16 results per turn.
        if (clock.nsecsElapsed() > kDeliverBudgetNs) break;
    }
    // outbox_flagged is still true here, so workers keep adding without posting a drain of their
    // own.
    post_drain(s);
}

int ThumbLoader::pending() const { return std::max(0, m->pending.load()); }

std::optional<QImage> ThumbLoader::cached(const ThumbJob& job) { return image_cache().get(cache_key(job)); }

QImage ThumbLoader::make_now(const ThumbJob& job) {
    const QString key = cache_key(job);
    // A cached null image is returned as well, so an unreadable file is not tried again while its
    // key stays the same.
    if (std::optional<QImage> image = image_cache().get(key)) return *image;
    const QImage image = make(job);
    image_cache().put(key, image);
    return image;
}

void ThumbLoader::request(ThumbJob job) {
    std::shared_ptr<Shared> s = m;
    const quint64 gen = s->generation.load();
    s->pending.fetch_add(1);

    start_on(
        thumb_pool(),
        [s, gen, job = std::move(job)] {
            lower_this_thread();
            // Skips the decoding for a job cancelled while it waited in the queue.
            if (s->generation.load() != gen) {
                s->pending.fetch_sub(1);
                return;
            }
            // The picture enters the cache even if the job is cancelled during decoding, so a
            // later request can reuse it.
            const std::optional<QImage> image = make_now(job);
            bool post = false;
            {
                std::lock_guard<std::mutex> lock(s->mu);
                if (s->generation.load() != gen) {
                    s->pending.fetch_sub(1);
                    return;
                }
                s->outbox.push_back({job.tag, job.path, *image});
                if (!s->outbox_flagged) s->outbox_flagged = post = true;
            }
            if (post) post_drain(s);
        },
        s->priority);
}

}  // namespace qv::manager
