#include "support/other_copy.h"

#include <spawn.h>
#include <unistd.h>

#include <QFile>
#include <vector>

extern char** environ;

namespace qv::test {

pid_t start_other_copy(const std::string& assignment, std::size_t word_length, std::string& word) {
    word.clear();
    int out[2];
    if (pipe(out) != 0) return 0;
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
    close(out[1]);
    std::string said(word_length + 1, '\0');
    if (pid > 0 && read(out[0], said.data(), said.size()) == static_cast<ssize_t>(said.size()))
        word = said.substr(0, word_length);
    close(out[0]);
    return pid;
}

}  // namespace qv::test
