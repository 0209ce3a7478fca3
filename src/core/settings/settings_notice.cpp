#include "settings/settings_notice.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "base/async.h"
#include "settings/config.h"
#include "settings/file_stamp.h"
#include "settings/shared_settings.h"

namespace qv::settings {

namespace {

std::atomic<std::uint64_t> g_saved{0};
// A delivery is on its way to the UI thread: later saves ride on it.
std::atomic<bool> g_pending{false};

struct SavedListener {
    int id = 0;
    QPointer<QObject> context;
    std::function<void()> fn;
};

// Only touched on the UI thread.
std::vector<SavedListener>& listeners() {
    static std::vector<SavedListener> all;
    return all;
}
int g_next_id = 0;

void deliver() {
    // Cleared first: a save made by a listener (or on a worker meanwhile)
    // posts a delivery of its own.
    g_pending.store(false);
    // A listener may listen, unlisten or close another listener's window.
    std::vector<int> ids;
    for (const SavedListener& l : listeners()) ids.push_back(l.id);
    for (int id : ids) {
        const auto it = std::find_if(listeners().begin(), listeners().end(),
                                     [id](const SavedListener& l) { return l.id == id; });
        if (it == listeners().end() || !it->fn || !it->context) continue;
        const std::function<void()> fn = it->fn;
        fn();
    }
    std::erase_if(listeners(), [](const SavedListener& l) { return !l.fn || !l.context; });
}

void count_and_tell() {
    g_saved.fetch_add(1);
    // Without an application there is no UI thread to tell (a tool, a test of the store).
    if (!QCoreApplication::instance() || g_pending.exchange(true)) return;
    post_to_ui([] { deliver(); });
}

// ---- the file as last heard of ----------------------------------------------------------------

std::mutex g_heard_mu;
QString g_heard_path;            // the settings file g_heard is of
FileStamp g_heard;       // the file as this process last saved or heard of it

// Right after an own save: the file as it stands is no news to anyone.
void remember_own_save() {
    const QString path = utils::config_path();
    // Every writer holds the settings lock while it saves and tells; taken
    // here too, no other copy can replace the file before it is looked at.
    std::shared_lock hold(utils::settings_mutex());
    const FileStamp now = file_stamp(path);
    std::lock_guard lock(g_heard_mu);
    g_heard_path = path;
    g_heard = now;
}

// True when the file changed since this process last saved or heard of it
// and now holds settings: another copy (or something else) saved it.
bool another_copy_saved() {
    const QString path = utils::config_path();
    // No settings lock: the UI thread asks, and must not wait for a save of
    // a worker or another copy. A save of this process seen before it has
    // told is told twice, which costs a listener one more look.
    const FileStamp now = file_stamp(path);
    {
        std::lock_guard lock(g_heard_mu);
        // The first look at a settings folder (a new one, in tests) only notes it:
        // whoever holds settings read them from the file as it is.
        if (g_heard_path != path) {
            g_heard_path = path;
            g_heard = now;
            return false;
        }
        if (now == g_heard) return false;
        g_heard = now;
    }
    // Gone, or no settings in it (being replaced by hand, damaged): told once it reads again.
    if (!now.exists) return false;
    // Read once here for every window that follows: they get this same read.
    return shared().state == LoadState::Ok;
}

// ---- the watch ------------------------------------------------------------------------------

// Events close together are looked at once, a moment later: a save by
// another copy comes as a temporary file created, renamed and the old file
// dropped. The first event starts the wait; later ones ride on it, so a
// copy saving all the time is still heard.
constexpr int kSettleMs = 100;

class SettingsWatch : public QObject {
public:
    SettingsWatch() : QObject(QCoreApplication::instance()) {
        m_settle.setSingleShot(true);
        m_settle.setInterval(kSettleMs);
        auto later = [this] {
            if (!m_settle.isActive()) m_settle.start();
        };
        connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, later);
        connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, later);
        connect(&m_settle, &QTimer::timeout, this, [this] {
            aim();
            if (another_copy_saved()) count_and_tell();
        });
    }

    // Watches the settings file of now and its folder. The file is watched
    // anew each time: after a save by rename the old watch is on a file
    // that is gone, and a file deleted and made again is another file.
    void aim() {
        const QString file = utils::config_path();
        const QString dir = QFileInfo(file).absolutePath();
        if (dir != m_dir && m_watcher.directories().contains(m_dir)) m_watcher.removePath(m_dir);
        m_dir = dir;
        if (!m_watcher.directories().contains(m_dir) && QFileInfo(m_dir).isDir()) m_watcher.addPath(m_dir);
        if (m_watcher.files().contains(m_file)) m_watcher.removePath(m_file);
        m_file = file;
        if (QFileInfo::exists(m_file)) m_watcher.addPath(m_file);
    }

private:
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QString m_file;
    QString m_dir;
};

// Only touched on the UI thread; goes with the application.
QPointer<SettingsWatch> g_watch;

void watch_other_copies() {
    if (!QCoreApplication::instance()) return;
    if (!g_watch) g_watch = new SettingsWatch();
    g_watch->aim();
    // Where the settings folder changed since the last look, the file as it is now is the start.
    if (another_copy_saved()) count_and_tell();
}

}  // namespace

std::uint64_t saved_count() { return g_saved.load(); }

std::uint64_t saves_heard_now() {
    if (another_copy_saved()) count_and_tell();
    return g_saved.load();
}

void notice_saved() {
    remember_own_save();
    count_and_tell();
}

bool is_settings_file(const QString& path) {
    if (path.isEmpty()) return false;
    return QFileInfo(path).absoluteFilePath() == QFileInfo(utils::config_path()).absoluteFilePath();
}

int listen_saved(QObject* context, std::function<void()> fn) {
    listeners().push_back({++g_next_id, QPointer<QObject>(context), std::move(fn)});
    watch_other_copies();
    return g_next_id;
}

void unlisten_saved(int id) {
    for (SavedListener& l : listeners())
        if (l.id == id) l.fn = nullptr;
}

}  // namespace qv::settings
