#include "support/other_copy.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qv::test {

bool other_copy(const QStringList& args) {
    // posix_spawn, as the settings stress test starts its writers: a plain
    // fork of this many-threaded program is refused under ThreadSanitizer.
    std::vector<std::string> words{QV_OTHER_COPY};
    for (const QString& a : args) words.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (const int err = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ); err != 0) {
        std::fprintf(stderr, "[other copy] could not start: %d\n", err);
        return false;
    }
    // A copy that has not saved within half a minute is stopped: the test fails, never hangs.
    int status = 0;
    for (int waited_ms = 0;; waited_ms += 10) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0 && errno != EINTR) return false;
        if (waited_ms >= 30000) {
            std::fprintf(stderr, "[other copy] did not end; stopped\n");
            ::kill(pid, SIGKILL);
            (void)::waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool other_copy_sets(const char* pointer, const Record& value) {
    return other_copy({"set", QString::fromUtf8(pointer), QString::fromStdString(value.dump())});
}

}  // namespace qv::test
