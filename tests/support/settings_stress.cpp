/*
 * Sets many writers counting in the same settings file and measures what gets lost.
 * run_settings_stress() seeds the file, starts copies of the program that turn into writers in
 * exit_if_stress_worker(), runs writer threads and a reader of its own, kills some copies and then
 * compares stored counters with acknowledged ones. Parent and copies agree through the QV_STRESS_
 * variables and the key names, which also name the acknowledgement files in a temporary folder.
 */
#include "support/settings_stress.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "settings/config.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace qv::test {

namespace {

using Clock = std::chrono::steady_clock;

// The names share a prefix by which the parent strips inherited values, so a new variable needs it
// too.
const char* const kWorkerVar = "QV_STRESS_WORKER";
const char* const kThreadsVar = "QV_STRESS_THREADS";
const char* const kCyclesVar = "QV_STRESS_CYCLES";
const char* const kAcksVar = "QV_STRESS_ACKS";

std::string seed_key(int i) { return "seed_" + std::to_string(i); }
// Gives "w1_0" for process 1, thread 0, against "l0" for a local thread, so no two writers share a
// key.
std::string worker_key(int id, int t) { return "w" + std::to_string(id) + "_" + std::to_string(t); }
std::string local_key(int t) { return "l" + std::to_string(t); }

// One counting update through one of the three ways into the settings file.
bool count_up(const std::string& key, int route) {
    auto bump = [&](Record& cfg) {
        // The count comes from the record handed in, not from memory: if another save put back an
        // older value, counting goes on from there and the counter ends up short. A missing or
        // non-integer value counts as 0, so the first update stores 1.
        const Record* v = cfg.contains(key) ? &cfg[key] : nullptr;
        cfg[key] = (v && v->is_number_integer() ? v->get<long>() : 0) + 1;
    };
    switch (route % 3) {
        case 0:
            return settings::update(bump);
        case 1:
            // An exception becomes false, so callers count failures alike for all three ways.
            try {
                utils::update_merged(bump);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        default:
            return settings::update(bump, settings::Pair::ItemSpecifics);
    }
}

// The acknowledged count of a writer thread, kept in a small file of its own
// so it outlives a killed process. A fixed-width write at offset 0 is never
// seen half done.
void write_ack(int fd, long n) {
    char buf[24];
    // Twenty digits and the line break make 21 characters for every count, so each write covers
    // the one before it completely.
    std::snprintf(buf, sizeof buf, "%020ld\n", n);
    (void)::pwrite(fd, buf, 21, 0);
}

// A missing or empty file reads as 0, the state of a writer with nothing acknowledged yet.
long read_ack(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    // Zeroed and longer than the 21 bytes read, so atol() finds a terminated string.
    char buf[32] = {};
    ssize_t n = ::pread(fd, buf, 21, 0);
    ::close(fd);
    return n > 0 ? std::atol(buf) : 0;
}

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// A whole settings object holding every seed key.
bool whole_settings(const std::string& text, int seed_keys) {
    // Parsed without exceptions: broken or empty text gives a discarded value and so false. With
    // seed_keys 0 only the outer object is checked.
    Record j = Record::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    for (int i = 0; i < seed_keys; ++i) {
        if (!j.contains(seed_key(i))) return false;
    }
    return true;
}

std::string read_text(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty text, which whole_settings() rejects, so the
    // reader counts it as corrupt.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

int count_leftovers(const QString& dir) {
    int n = 0;
    for (const QString& name : QDir(dir).entryList(QDir::Files)) {
        if (name.contains(".tmp")) ++n;
    }
    return n;
}

}  // namespace

void exit_if_stress_worker() {
    const char* id_text = std::getenv(kWorkerVar);
    // Without the variable this is an ordinary start, and the program carries on.
    if (!id_text || !*id_text) return;
    const int id = std::atoi(id_text);
    const int threads = env_int(kThreadsVar, 2);
    const int cycles = env_int(kCyclesVar, 100);
    const std::string acks = std::getenv(kAcksVar) ? std::getenv(kAcksVar) : ".";
    std::atomic<int> failures{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // `t` is copied because the loop moves on; the references hold, as the threads are joined
        // before the function ends.
        pool.emplace_back([&, t] {
            const std::string key = worker_key(id, t);
            int fd = ::open((acks + "/" + key).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            long done = 0;
            for (int i = 0; i < cycles; ++i) {
                // The route id + t spreads the ways: process 0 starts with routes 0 and 1, process
                // 1 with 1 and 2.
                if (count_up(key, id + t)) {
                    // Noted only after the update succeeded. The other way round, a kill between
                    // the two would look like a lost update.
                    write_ack(fd, ++done);
                } else {
                    ++failures;
                }
            }
            ::close(fd);
        });
    }
    for (auto& th : pool) th.join();
    // Ends at once, without exit handlers or static destructors, so the copy never reaches the
    // program's own work. The parent counts any status but 0 as a failed worker.
    std::_Exit(failures.load() == 0 ? 0 : 3);
}

StressOutcome run_settings_stress(const StressPlan& plan) {
    StressOutcome out;
    out.processes = plan.processes;
    out.threads = plan.processes * plan.process_threads + plan.local_threads;
    // Removed with its contents on return, by which time the writers have ended and their counts
    // are read.
    QTemporaryDir acks;
    const std::string acks_dir = acks.path().toStdString();
    const QString config = utils::config_path();

    // Saved before any writer or the reader starts, because the reader expects every seed key in
    // each read.
    settings::update([&](Record& cfg) {
        for (int i = 0; i < plan.seed_keys; ++i) cfg[seed_key(i)] = {{"category_id", i}, {"site", "NL"}};
    });
    if (plan.after_seeding) plan.after_seeding();
    const auto t0 = Clock::now();

    // Writer processes: this program again, told by the environment what to do.
    std::vector<pid_t> pids;
    std::vector<std::string> base_env;
    for (char** e = environ; *e; ++e) {
        // Drops stress variables this process inherited, so each name appears once in the copy's
        // environment; 10 is the length of the prefix.
        if (std::strncmp(*e, "QV_STRESS_", 10) != 0) base_env.emplace_back(*e);
    }
    for (int p = 0; p < plan.processes; ++p) {
        std::vector<std::string> env = base_env;
        env.push_back(std::string(kWorkerVar) + "=" + std::to_string(p));
        env.push_back(std::string(kThreadsVar) + "=" + std::to_string(plan.process_threads));
        env.push_back(std::string(kCyclesVar) + "=" + std::to_string(plan.cycles));
        env.push_back(std::string(kAcksVar) + "=" + acks_dir);
        std::vector<char*> envp, argv;
        // These pointers lead into the strings of `env`, so nothing may be added to it from here
        // until the spawn is done.
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = plan.worker_argv;
        for (auto& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Sends the copy's standard output to /dev/null; its error output still shows.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        // posix_spawn() does not search PATH, so worker_argv must begin with a path that leads to
        // the program.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
            pids.push_back(pid);
        } else {
            ++out.failed_workers;
        }
        posix_spawn_file_actions_destroy(&actions);
    }

    // Writer threads here, and one reader that looks at the file throughout.
    std::atomic<bool> running{true};
    std::atomic<int> corrupt_reads{0};
    std::atomic<int> local_failures{0};
    // Each thread writes only its own element and the sums are read after the joins, so no lock is
    // needed.
    std::vector<long> local_done(static_cast<size_t>(plan.local_threads), 0);
    std::vector<std::thread> local;
    for (int t = 0; t < plan.local_threads; ++t) {
        local.emplace_back([&, t] {
            for (int i = 0; i < plan.cycles; ++i) {
                if (count_up(local_key(t), t)) {
                    ++local_done[static_cast<size_t>(t)];
                } else {
                    ++local_failures;
                }
            }
        });
    }
    std::thread reader([&] {
        while (running.load()) {
            if (!whole_settings(read_text(config), plan.seed_keys)) ++corrupt_reads;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    // Kill the first processes partway: once their first writer has a third
    // of its updates acknowledged, at whatever point of a save they are.
    std::map<pid_t, bool> ended;
    for (int p = 0; p < plan.kill && p < static_cast<int>(pids.size()); ++p) {
        const std::string ack = acks_dir + "/" + worker_key(p, 0);
        for (;;) {
            int status = 0;
            // A process may finish before it reaches the kill mark. It is then reaped here and
            // judged by its exit status, not counted as killed.
            if (::waitpid(pids[static_cast<size_t>(p)], &status, WNOHANG) == pids[static_cast<size_t>(p)]) {
                ended[pids[static_cast<size_t>(p)]] = true;
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++out.failed_workers;
                break;
            }
            // With 100 cycles the kill comes once 33 updates are acknowledged.
            if (read_ack(ack) >= plan.cycles / 3) {
                ::kill(pids[static_cast<size_t>(p)], SIGKILL);
                ::waitpid(pids[static_cast<size_t>(p)], &status, 0);
                // Marks the process as reaped, so the loop below does not wait for it again.
                ended[pids[static_cast<size_t>(p)]] = true;
                ++out.killed;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    for (pid_t pid : pids) {
        if (ended[pid]) continue;
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++out.failed_workers;
    }
    for (auto& th : local) th.join();
    // Cleared only after every writer has ended, so the reader watches the whole run.
    running = false;
    reader.join();
    out.seconds = std::chrono::duration<double>(Clock::now() - t0).count();

    // What the file holds now against what every writer was told.
    out.corrupt_files = corrupt_reads.load();
    const std::string final_text = read_text(config);
    // Asks only for a whole object; missing seed keys are counted one by one below.
    if (!whole_settings(final_text, 0)) ++out.corrupt_files;
    Record cfg = Record::parse(final_text, nullptr, false);
    // An unreadable file becomes an empty object, so every acknowledged update counts as lost.
    if (!cfg.is_object()) cfg = Record::object();
    auto stored = [&](const std::string& key) -> long {
        const Record* v = cfg.contains(key) ? &cfg[key] : nullptr;
        return v && v->is_number_integer() ? v->get<long>() : 0;
    };
    for (int i = 0; i < plan.seed_keys; ++i) {
        if (!cfg.contains(seed_key(i))) ++out.lost_keys;
    }
    for (int p = 0; p < plan.processes; ++p) {
        for (int t = 0; t < plan.process_threads; ++t) {
            const long acked = read_ack(acks_dir + "/" + worker_key(p, t));
            out.updates += acked;
            // Only a shortfall counts: 33 acknowledged and 30 stored adds 3, while 34 stored, from
            // a writer killed before its note, adds 0.
            out.lost_keys += static_cast<int>(std::max(0L, acked - stored(worker_key(p, t))));
        }
    }
    for (int t = 0; t < plan.local_threads; ++t) {
        out.updates += local_done[static_cast<size_t>(t)];
        out.lost_keys += static_cast<int>(std::max(0L, local_done[static_cast<size_t>(t)] - stored(local_key(t))));
    }
    // Covers the local threads only; a failed update in a copy shows through its exit status in
    // failed_workers.
    out.failed_updates = local_failures.load();

    // A killed save leaves its temporary file; the next start clears it.
    const QString dir = utils::user_config_dir();
    // Counted before the folder is prepared, which would otherwise hide what the kills left.
    out.temp_files_left = count_leftovers(dir);
    (void)utils::prepare_settings_folder();
    out.temp_files_after_restart = count_leftovers(dir);
    return out;
}

}  // namespace qv::test
