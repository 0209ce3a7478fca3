#include "settings/settings_notice.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "base/async.h"
#include "settings/config.h"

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

}  // namespace

std::uint64_t saved_count() { return g_saved.load(); }

void notice_saved() {
    g_saved.fetch_add(1);
    // Without an application there is no UI thread to tell (a tool, a test of the store).
    if (!QCoreApplication::instance() || g_pending.exchange(true)) return;
    post_to_ui([] { deliver(); });
}

bool is_settings_file(const QString& path) {
    if (path.isEmpty()) return false;
    return QFileInfo(path).absoluteFilePath() == QFileInfo(utils::config_path()).absoluteFilePath();
}

int listen_saved(QObject* context, std::function<void()> fn) {
    listeners().push_back({++g_next_id, QPointer<QObject>(context), std::move(fn)});
    return g_next_id;
}

void unlisten_saved(int id) {
    for (SavedListener& l : listeners())
        if (l.id == id) l.fn = nullptr;
}

}  // namespace qv::settings
