#include "settings/shared_settings.h"

#include <mutex>

#include "settings/file_stamp.h"

namespace qv::settings {

namespace {

struct Kept {
    QString path;
    FileStamp stamp;
    std::shared_ptr<const Record> cfg;
};

std::mutex g_mu;
Kept g_kept;

std::shared_ptr<const Record> without_left_out(const Record& cfg) {
    if (!cfg.is_object()) return std::make_shared<const Record>(Record::object());
    if (!cfg.contains(SHARED_LEAVES_OUT)) return std::make_shared<const Record>(cfg);
    Record out = Record::object();
    for (auto it = cfg.begin(); it != cfg.end(); ++it)
        if (it.key() != SHARED_LEAVES_OUT) out[it.key()] = it.value();
    return std::make_shared<const Record>(std::move(out));
}

}  // namespace

Shared shared(Pair pair) {
    const QString path = utils::config_path();
    const FileStamp before = file_stamp(path);
    if (before.exists) {
        std::lock_guard lock(g_mu);
        if (g_kept.cfg && g_kept.path == path && g_kept.stamp == before) return {g_kept.cfg, LoadState::Ok, {}};
    }
    Loaded l = load_checked(pair, SHARED_LEAVES_OUT);
    // Settings that could not be read come as an empty object; where there is
    // no file, what the pair found in its place (a legacy file) is what it read.
    Shared out{std::make_shared<const Record>(std::move(l.cfg)), l.state, std::move(l.error)};
    // Kept only when the file stood still while it was read: a save in
    // between leaves another stamp, and the next reader reads again.
    if (before.exists && l.state == LoadState::Ok && file_stamp(path) == before) {
        std::lock_guard lock(g_mu);
        g_kept = {path, before, out.cfg};
    }
    return out;
}

void keep_shared(const QString& path, const Record& saved) {
    const FileStamp now = file_stamp(path);
    if (!now.exists) return;
    std::shared_ptr<const Record> cfg = without_left_out(saved);
    std::lock_guard lock(g_mu);
    g_kept = {path, now, std::move(cfg)};
}

}  // namespace qv::settings
