#include "start/start_clean_up.h"

#include <QCoreApplication>
#include <atomic>
#include <cstdio>
#include <exception>
#include <thread>

#include "base/local_file.h"
#include "classic/bundle_folder.h"
#include "manager/listings_cache.h"
#include "publish/staging.h"

namespace qv::logic {

namespace {

// Set when the application object goes. Never destroyed: the clean-up's
// thread may still look at it while the program's statics go.
std::atomic<bool>& program_ending() {
    static auto* ending = new std::atomic<bool>(false);
    return *ending;
}

void mark_program_ending() { program_ending().store(true); }

}  // namespace

void begin_start_clean_up(const QString& temp_dir) {
    if (QCoreApplication::instance()) qAddPostRoutine(mark_program_ending);
    // Not a pool's: the application object waits for the work of Qt's own
    // pool, and ours for a while, when it goes. Nothing joins this thread.
    std::thread([temp_dir] {
        stop_removals_here_when(&program_ending());
        try {
            remove_stale_bundles(temp_dir);
            publish::remove_stale_stage_folders(temp_dir);
            manager::clean_listings_cache_folder();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[clean-up] stopped: %s\n", e.what());
        }
        stop_removals_here_when(nullptr);
    }).detach();
}

}  // namespace qv::logic
