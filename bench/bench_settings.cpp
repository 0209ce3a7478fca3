// Settings read-modify-write under contention: 4 threads x 1,000 cycles. Each
// cycle counts up the thread's own key, so the file keeps its size; every
// lost update shows as a counter short of 1,000.
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "settings/config.h"

int main() {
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

    std::printf("lost_keys: %d keys\n", lost);
    std::printf("cycle_time: %.3f ms\n", secs * 1000.0 / (kThreads * kCycles));
    return lost == 0 ? 0 : 1;
}
