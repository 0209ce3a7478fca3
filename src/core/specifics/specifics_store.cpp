#include "specifics/specifics_store.h"

#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "settings/config.h"

namespace qv::specifics {

namespace {

// A file that exists but reads as broken is most often one being replaced by
// another writer at this very moment: a few short waits let that finish.
constexpr int kReadAttempts = 5;
constexpr auto kReadPause = std::chrono::milliseconds(40);

Loaded load_locked() {
    const QString path = utils::config_path();
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        int state = 0;
        Record stored = utils::read_stored(path, &state);
        if (state == 1) return {std::move(stored), true};
        if (state == 0) return {settings::load(settings::Pair::Compact), true};
        if (attempt + 1 < kReadAttempts) std::this_thread::sleep_for(kReadPause);
    }
    std::fprintf(stderr, "[item specifics] %s exists but could not be read\n", qPrintable(path));
    return {Record::object(), false};
}

}  // namespace

Loaded load_config() {
    std::lock_guard<std::recursive_mutex> lock(utils::settings_mutex());
    return load_locked();
}

Updated update_config(const std::function<bool(Record&)>& fn) {
    std::lock_guard<std::recursive_mutex> lock(utils::settings_mutex());
    Loaded loaded = load_locked();
    if (!loaded.ok) return {SaveStatus::LoadFailed, Record::object()};
    if (!fn(loaded.cfg)) return {SaveStatus::Unchanged, std::move(loaded.cfg)};
    if (!settings::save(loaded.cfg)) return {SaveStatus::SaveFailed, Record::object()};
    return {SaveStatus::Saved, std::move(loaded.cfg)};
}

double file_mtime(const QString& path) {
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0) return -1.0;
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
}

}  // namespace qv::specifics
