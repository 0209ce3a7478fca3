/*
 * Starts a second process from a test and waits for its result in one of two ways. The helper
 * program gets its orders as command-line words and is polled until it exits, its exit code
 * becoming a yes or no. The test binary itself is started again with one more environment entry
 * and its standard output on a pipe, from which the caller takes either a word of known length or
 * everything up to the end.
 */
#include "support/other_copy.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

extern char** environ;

namespace qv::test {

bool other_copy(const QStringList& args) {
    // posix_spawn, as the settings stress test starts its writers: a plain
    // fork of this many-threaded program is refused under ThreadSanitizer.
    std::vector<std::string> words{QV_OTHER_COPY};
    for (const QString& a : args) words.push_back(a.toStdString());
    // These pointers lead into the strings of `words`, so that list must not change from here
    // until the spawn.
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
        // With WNOHANG a copy still running gives 0, which falls through to the sleep below.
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

namespace {

// Starts this test program again with `assignment` in its environment and
// its standard output on `out`. 0 when it could not be started.
pid_t spawn_self(const std::string& assignment, int out[2]) {
    const std::string self = QFile::symLinkTarget("/proc/self/exe").toStdString();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(const_cast<char*>(assignment.c_str()));
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(self.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, env.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go, even after a failed start: while it is open, a reader
    // waiting for the end of the output would never see it.
    close(out[1]);
    return pid;
}

}  // namespace

pid_t start_other_copy(const std::string& assignment, std::size_t word_length, std::string& word) {
    word.clear();
    int out[2];
    if (pipe(out) != 0) return 0;
    const pid_t pid = spawn_self(assignment, out);
    // One byte more for the line end: a word of 5 letters needs 6 bytes from a single read. With
    // fewer, `word` stays empty though the pid is still returned.
    std::string said(word_length + 1, '\0');
    if (pid > 0 && read(out[0], said.data(), said.size()) == static_cast<ssize_t>(said.size()))
        word = said.substr(0, word_length);
    close(out[0]);
    // The copy is not waited for here; collecting it is left to the caller.
    return pid;
}

std::string output_of_other_copy(const std::string& assignment) {
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t pid = spawn_self(assignment, out);
    std::string said;
    char buf[4096];
    // Reading to the end comes before the wait, since a copy that fills the pipe would block and
    // never exit.
    for (ssize_t n; pid > 0 && (n = read(out[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        said.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    if (pid > 0) (void)::waitpid(pid, &status, 0);
    return said;
}

}  // namespace qv::test
