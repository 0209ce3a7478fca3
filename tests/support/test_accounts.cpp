/*
 * Makes sure a fixed set of users and groups exists in the system's account database and reports
 * their ids to the tests. Each ensure step looks a name up first and runs groupadd, useradd or
 * usermod only when it is missing, so a second run changes nothing. The steps run under a file
 * lock, then the ids are read back and checked. A failure on the way leaves available false with
 * the reason in why, and the result is kept for the life of the process.
 */
#include "support/test_accounts.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qv::test {

namespace {

constexpr const char* kSeller = "qvtest-seller";
constexpr const char* kOther = "qvtest-other";
constexpr const char* kShop = "qvtest-shop";
constexpr const char* kListed = "qvtest-listed";
constexpr const char* kEmpty = "qvtest-empty";

// Runs a tool of the account database; true when it ended well. The
// database is locked while another program changes it: tried a few times.
bool run_tool(std::vector<std::string> words) {
    // The pointers lead into the strings of words, taken by value so they are writable and outlive
    // every attempt. The list must end in a null pointer.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (int attempt = 0; attempt < 10; ++attempt) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (err != 0) return false;
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return false;
        // Any other ending, whatever its cause, is tried again after 200 ms, so a tool that keeps
        // failing costs about two seconds before false. A failed spawn is not retried.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

std::optional<gid_t> group_id(const char* name) {
    const struct group* g = ::getgrnam(name);
    return g ? std::optional<gid_t>(g->gr_gid) : std::nullopt;
}

// Sees only the group's explicit member list. A user who has the group as primary group is
// normally not on it.
bool lists(const char* group, const char* member) {
    const struct group* g = ::getgrnam(group);
    if (!g) return false;
    for (char** m = g->gr_mem; m && *m; ++m)
        if (std::strcmp(*m, member) == 0) return true;
    return false;
}

bool ensure_group(const char* name) {
    return group_id(name) || run_tool({"/usr/sbin/groupadd", name});
}

bool ensure_user(const char* name, const char* group) {
    if (::getpwnam(name)) return true;
    // -N stops useradd from making a group of its own, as -g names one that must already exist.
    return run_tool({"/usr/sbin/useradd", "-M", "-N", "-g", group, "-d", "/nonexistent", "-s", "/usr/sbin/nologin", name});
}

bool ensure_listed(const char* user, const char* group) {
    return lists(group, user) || run_tool({"/usr/sbin/usermod", "-a", "-G", group, user});
}

TestAccounts make_accounts() {
    TestAccounts a;
    if (::geteuid() != 0) {
        a.why = "needs root to make accounts of its own";
        return a;
    }
    if (::access("/usr/sbin/useradd", X_OK) != 0) {
        a.why = "no useradd here";
        return a;
    }
    // One test program at a time changes the database; the others wait and find it done.
    const int lock = ::open("/tmp/qvtest-accounts.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        a.why = "the accounts' lock cannot be taken";
        if (lock >= 0) ::close(lock);
        return a;
    }
    // The order matters: a group comes before the user or membership that names it, and the first
    // failure skips the rest.
    const bool made = ensure_group(kSeller) && ensure_user(kSeller, kSeller) && ensure_group(kOther) &&
                      ensure_user(kOther, kOther) && ensure_group(kShop) && ensure_group(kListed) &&
                      ensure_group(kEmpty) && ensure_listed(kSeller, kShop) && ensure_listed(kOther, kShop) &&
                      ensure_listed(kSeller, kListed);
    ::close(lock);
    if (!made) {
        a.why = "the accounts could not be made";
        return a;
    }
    // Each look-up overwrites the last one's answer: taken one at a time.
    const struct passwd* seller = ::getpwnam(kSeller);
    if (!seller) {
        a.why = "the accounts made cannot be found";
        return a;
    }
    a.seller = seller->pw_uid;
    a.seller_group = seller->pw_gid;
    const struct passwd* other = ::getpwnam(kOther);
    if (!other) {
        a.why = "the accounts made cannot be found";
        return a;
    }
    a.other = other->pw_uid;
    a.other_group = other->pw_gid;
    // 0 stands for a group not found, which the final check turns into unavailable.
    a.shop = group_id(kShop).value_or(0);
    a.listed = group_id(kListed).value_or(0);
    a.empty = group_id(kEmpty).value_or(0);
    // Takes the first free id from 4242420 to 4242519; if all hundred are taken, unknown stays 0
    // and the check below fails.
    for (gid_t g = 4242420; g < 4242520; ++g) {
        if (!::getgrgid(g)) {
            a.unknown = g;
            break;
        }
    }
    // ensure_user accepts an existing account whatever its primary group, so that is compared
    // here. An empty optional never equals an id, so a missing group fails too.
    a.available = a.seller_group == group_id(kSeller) && a.other_group == group_id(kOther) && a.shop && a.listed &&
                  a.empty && a.unknown;
    if (!a.available) a.why = "the accounts are not as the tests need them";
    return a;
}

}  // namespace

const TestAccounts& test_accounts() {
    static const TestAccounts accounts = make_accounts();
    return accounts;
}

}  // namespace qv::test
