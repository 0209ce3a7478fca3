#pragma once
// The online table's thumbnails, loaded in the background on bounded pools:
// a row with a gallery address has its 140-pixel picture downloaded into the
// picture cache (an answer past kMaxThumbBytes is no thumbnail) and shrunk to
// 60 x 60; a row without one first has its
// listing's first picture looked up by three workers sharing one queue.
// Workers make QImage only; results come back to the UI thread, where the
// caller turns them into pixmaps and puts them on the rows that still show
// that listing. Work for listings the table no longer shows is skipped when
// its turn comes.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "server/server_client.h"

class QThreadPool;

namespace qv::api {
class HttpPool;
}

namespace qv::manager {

inline constexpr int kThumbPx = 60;

struct OnlineThumb {
    QString row_id;
    QString item_id;
    QString url;        // the picture's address ("" when a look-up found none)
    QImage image;       // null when nothing could be made
    bool skipped = false;  // not wanted any more when its turn came
};

class OnlineThumbLoader {
public:
    using Deliver = std::function<void(OnlineThumb)>;
    using HttpSource = std::function<std::shared_ptr<api::HttpPool>()>;

    // `deliver` runs on the UI thread, only while `context` and the loader exist.
    OnlineThumbLoader(QObject* context, HttpSource http, Deliver deliver);
    ~OnlineThumbLoader();
    OnlineThumbLoader(const OnlineThumbLoader&) = delete;
    OnlineThumbLoader& operator=(const OnlineThumbLoader&) = delete;

    // The item ids whose thumbnails are still wanted (the rows shown without one).
    void set_wanted(QSet<QString> item_ids);
    // One row's thumbnail from a picture address.
    void load(const QString& row_id, const QString& url, const QString& item_id);
    // Rows (row id, item id) without an address: their first picture is
    // looked up on the server named by `server` (GET /web/listing_images
    // with item_id and site), then loaded. The caller has the server record
    // at hand: the workers never read the settings file for it.
    void look_up(const std::vector<std::pair<QString, QString>>& rows, const QString& site,
                 const api::ServerConfig& server);

    // The pools: thumbnails (downloads and small decodes) and the look-ups.
    static QThreadPool* thumb_pool();
    static QThreadPool* lookup_pool();
    static constexpr int kLookupWorkers = 3;

    // What the workers share with the loader; it outlives the loader while work runs.
    struct Shared;

private:
    std::shared_ptr<Shared> m;
};

}  // namespace qv::manager
