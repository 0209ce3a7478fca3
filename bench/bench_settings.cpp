// Settings read-modify-write under contention.
//
// 1. Four threads x 1,000 cycles in this process. Each cycle counts up the
//    thread's own key, so the file keeps its size; every lost update shows as
//    a counter short of 1,000.
// 2. Four writer processes (two threads each) and four threads here against
//    the same file, two of the processes killed partway through a save; a
//    reader checks every version of the file it sees.
//
//   cycle_time: ms            one update with four threads contending
//   processes: 4              writer processes of part 2
//   lost_keys: 0 keys         updates or untouched keys missing, both parts
//   corrupt_files: 0 files    reads that found no whole settings object
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "settings/config.h"
#include "support/settings_stress.h"

int main() {
    qv::test::exit_if_stress_worker();
    QTemporaryDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.path().toStdString().c_str(), 1);
    constexpr int kThreads = 4, kCycles = 1000;

    // A settings file of realistic size: a few hundred keys of folder data.
    qv::settings::update([](qv::Record& cfg) {
        for (int i = 0; i < 300; ++i) cfg["folder_" + std::to_string(i)] = {{"category_id", i}, {"site", "NL"}};
    });

    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kCycles; ++i) {
                qv::settings::update([&](qv::Record& cfg) {
                    std::string key = "k" + std::to_string(t);
                    int seen = cfg.value(key, 0);
                    cfg[key] = seen + 1;
                });
            }
        });
    }
    for (auto& th : threads) th.join();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    qv::Record cfg = qv::settings::load();
    int lost = 0;
    for (int t = 0; t < kThreads; ++t) lost += kCycles - cfg.value("k" + std::to_string(t), 0);
    std::printf("cycle_time: %.3f ms\n", secs * 1000.0 / (kThreads * kCycles));

    // Part 2 on a fresh settings folder.
    QTemporaryDir dir2;
    ::setenv("XDG_CONFIG_HOME", dir2.path().toStdString().c_str(), 1);
    const qv::test::StressPlan plan{.processes = 4,
                                    .process_threads = 2,
                                    .local_threads = 4,
                                    .cycles = 200,
                                    .kill = 2,
                                    .seed_keys = 300,
                                    .worker_argv = {QFile::symLinkTarget("/proc/self/exe").toStdString()}};
    const qv::test::StressOutcome out = qv::test::run_settings_stress(plan);

    std::printf("stress_time: %.2f s\n", out.seconds);
    std::printf("stress_updates: %ld updates\n", out.updates);
    std::printf("killed: %d processes\n", out.killed);
    std::printf("failed_writers: %d\n", out.failed_workers + out.failed_updates);
    std::printf("temp_files_left: %d files\n", out.temp_files_left);
    std::printf("temp_files_after_restart: %d files\n", out.temp_files_after_restart);
    std::printf("threads: %d\n", kThreads);
    std::printf("processes: %d\n", out.processes);
    std::printf("lost_keys: %d keys\n", lost + out.lost_keys);
    std::printf("corrupt_files: %d files\n", out.corrupt_files);
    const bool ok = lost + out.lost_keys == 0 && out.corrupt_files == 0 && out.failed_workers == 0 &&
                    out.failed_updates == 0 && out.temp_files_after_restart == 0;
    return ok ? 0 : 1;
}
