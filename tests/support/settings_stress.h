#pragma once
// Several processes and threads updating one settings file while some of the
// processes are killed partway: the settings test runs it small, bench_settings
// at full size. The program that runs it is started again as each writer
// process, so it calls exit_if_stress_worker() before anything else.
//
// Every writer thread counts up a key of its own, one update per cycle, and
// notes each acknowledged update beside the settings. Afterwards no counter may
// be short of its acknowledged updates (a killed writer may be one ahead), no
// key written before the run may be missing, and every read of the file during
// the run must have found a whole settings object.

#include <functional>
#include <string>
#include <vector>

namespace qv::test {

struct StressPlan {
    int processes = 4;        // writer processes
    int process_threads = 2;  // writer threads in each of them
    int local_threads = 4;    // writer threads in the calling process
    int cycles = 100;         // updates per writer thread
    int kill = 2;             // processes killed partway through (SIGKILL)
    int seed_keys = 300;      // keys nobody touches during the run
    // How to start the calling program again; it becomes a writer through
    // exit_if_stress_worker().
    std::vector<std::string> worker_argv;
    // Runs once the seed keys are saved, before any writer starts.
    std::function<void()> after_seeding;
};

struct StressOutcome {
    int processes = 0;
    int threads = 0;         // writer threads in all
    int killed = 0;          // processes actually killed before they finished
    int failed_workers = 0;  // writer processes that ended badly without being killed
    long updates = 0;        // acknowledged updates
    int failed_updates = 0;  // updates that reported failure
    int lost_keys = 0;       // seed keys missing plus acknowledged updates missing
    int corrupt_files = 0;   // reads during or after the run that found no whole settings object
    int temp_files_left = 0; // temporary files of killed saves, before the start-up clean-up
    int temp_files_after_restart = 0;  // the same after it: must be none
    double seconds = 0;
};

// In a writer copy (started by run_settings_stress) runs the writer and ends
// the process; otherwise returns at once.
void exit_if_stress_worker();

// Runs the plan against the settings folder of XDG_CONFIG_HOME.
StressOutcome run_settings_stress(const StressPlan& plan);

}  // namespace qv::test
