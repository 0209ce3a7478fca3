#pragma once
// Thumbnails of local photos made in the background and handed to the UI
// thread in small portions, so a folder of thousands of photos shows its rows
// at once and their thumbnails follow without the window ever pausing.
//
// Decoding runs on a pool of its own with one core left for the UI thread.
// Every picture made is kept in one process-wide cache keyed by the file's
// path, its modification time, the group's photo count and the size asked
// for: a regrouping or a second look at an item decodes nothing again, and a
// photo changed on disk is decoded afresh.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

namespace qv::manager {

struct ThumbJob {
    QString tag;      // the caller's name for where the picture goes (a row id)
    QString path;     // the photo
    int count = 1;    // photos in the group (group thumbnails)
    QSize size;       // the box the picture must fit
    bool group = false;  // a group thumbnail rather than a plain one
};

struct ThumbDone {
    QString tag;
    QString path;
    QImage image;  // null: no picture could be made of the file
};

// The pool the pictures are decoded on.
QThreadPool* thumb_pool();

class ThumbLoader {
public:
    using Deliver = std::function<void(const std::vector<ThumbDone>&)>;

    // `deliver` runs on the UI thread while `context` exists; jobs of a
    // higher `priority` start before those of other loaders.
    ThumbLoader(QObject* context, Deliver deliver, int priority = 0);
    ~ThumbLoader();
    ThumbLoader(const ThumbLoader&) = delete;
    ThumbLoader& operator=(const ThumbLoader&) = delete;

    void request(ThumbJob job);
    // Jobs asked before this call that have not started are dropped, and
    // results of earlier jobs are no longer delivered.
    void cancel_pending();
    // Jobs asked and not delivered yet.
    int pending() const;

    // The picture already made for the file as it is now (one look at the
    // file's time); nothing when it has not been made yet. A cached null
    // image means the file gave no picture.
    static std::optional<QImage> cached(const ThumbJob& job);
    // The picture made now on the calling thread (and kept), unless made already.
    static QImage make_now(const ThumbJob& job);

private:
    struct Shared;
    // On the UI thread: hands over what has arrived, a few milliseconds'
    // worth per turn of the event loop.
    static void drain(const std::shared_ptr<Shared>& s);
    static void post_drain(const std::shared_ptr<Shared>& s);
    std::shared_ptr<Shared> m;
};

}  // namespace qv::manager
