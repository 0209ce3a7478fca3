// Every clean-up of a folder left behind ends, whatever shape the folder has:
// deep, wide, without access, full of links, with few file descriptors left.
// Each folder in it is listed once; what goes, goes, and what cannot go is
// left with one line in the log. The program's start and end never wait
// for the start's clean-up.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/local_file.h"
#include "classic/bundle_folder.h"
#include "publish/staging.h"
#include "start/start_clean_up.h"
#include "support/fixtures.h"
#include "support/other_copy.h"
#include "support/print_qt.h"

using namespace qv;

namespace {

using test::kind_at;

constexpr uid_t kSecondUser = 65534;
// How long a clean-up in a child process may take before the test calls it
// endless: far beyond what any of these shapes takes on a busy machine.
constexpr int kEndsWithinMs = 120000;

// Who runs the clean-up: the test's own user, or (run as root) a second user
// for whom a folder without access is really closed, as it is for a seller.
struct Seller {
    bool second_user = false;
    uid_t uid() const { return second_user ? kSecondUser : ::geteuid(); }
};
// A seller for whom a folder without access is closed; nothing where the
// test runs as root and cannot play a second user.
std::optional<Seller> closed_seller() {
    if (::geteuid() != 0) return Seller{};
    if (test::can_play_another_user()) return Seller{true};
    return std::nullopt;
}

// Lets the test remove whatever a shape left (folders without access too).
void open_up_all(const QString& root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path top(QFile::encodeName(root).toStdString());
    fs::permissions(top, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
}

// A tree of the seller's built by the test (as root it hands each entry to
// the seller), its accesses taken away last, deepest first.
class Tree {
public:
    Tree(QString root, Seller seller) : m_root(std::move(root)), m_seller(seller) {}
    QString path(const QString& rel) const { return rel.isEmpty() ? m_root : m_root + u'/' + rel; }

    void dir(const QString& rel) {
        ASSERT_EQ(::mkdir(native(rel).constData(), 0700), 0) << rel.toStdString();
        ++m_folders;
        own(rel);
    }
    void file(const QString& rel) {
        test::write_bytes(path(rel), "staged");
        own(rel);
    }
    void link(const QString& rel, const QString& to) {
        ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), native(rel).constData()), 0);
        own(rel);
    }
    // A chain of `depth` folders "d" below `rel` (with a file in each when
    // `files`); the deepest one's path.
    QString chain(const QString& rel, int depth, bool files = false) {
        QString at = rel;
        for (int i = 0; i < depth; ++i) {
            at = at.isEmpty() ? QStringLiteral("d") : at + QStringLiteral("/d");
            dir(at);
            if (files) file(at + QStringLiteral("/photo.jpg"));
        }
        return at;
    }
    // Its mode becomes `mode` once the tree is built.
    void mode(const QString& rel, mode_t mode) { m_modes.push_back({rel, mode}); }
    // Another user's entry (root's, where the seller is the second user).
    void theirs(const QString& rel) { m_theirs.push_back(rel); }

    // Takes the accesses away, deepest first; false when the test cannot
    // hand entries to another user.
    bool finish() {
        for (const QString& rel : m_theirs)
            if (::lchown(native(rel).constData(), 0, 0) != 0) return false;
        for (auto it = m_modes.rbegin(); it != m_modes.rend(); ++it)
            if (::chmod(native(it->first).constData(), it->second) != 0) return false;
        return true;
    }
    int folders() const { return m_folders; }

private:
    QByteArray native(const QString& rel) const { return QFile::encodeName(path(rel)); }
    void own(const QString& rel) {
        if (m_seller.second_user) {
            ASSERT_EQ(::lchown(native(rel).constData(), kSecondUser, kSecondUser), 0);
        }
    }

    QString m_root;
    Seller m_seller;
    int m_folders = 0;
    std::vector<std::pair<QString, mode_t>> m_modes;
    std::vector<QString> m_theirs;
};

// What a clean-up in the child process did.
struct Outcome {
    int removed = 0;
    long long listed = 0;
    long long opened = 0;
};

// Runs `clean` in a child process as `seller`, with `fds_left` file
// descriptors left to it (0: as many as usual), its log going to `log`.
// Nothing when it did not end.
std::optional<Outcome> run_as(Seller seller, int fds_left, const QString& log, const std::function<int()>& clean) {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int log_fd = ::open(QFile::encodeName(log).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (log_fd < 0 || ::dup2(log_fd, STDERR_FILENO) < 0) ::_exit(90);
        ::close(log_fd);
        if (seller.second_user &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kSecondUser) != 0 || ::setuid(kSecondUser) != 0))
            ::_exit(91);
        if (fds_left > 0) {
            // Descriptors are numbered from the lowest free one up to the
            // limit: the limit leaves `fds_left` free numbers below it.
            rlim_t limit = 0;
            for (int free_below = 0; free_below < fds_left; ++limit)
                if (::fcntl(int(limit), F_GETFD) == -1) ++free_below;
            const rlimit r{limit, limit};
            if (::setrlimit(RLIMIT_NOFILE, &r) != 0) ::_exit(92);
        }
        const RemovalCounts before = removal_counts_for_tests();
        Outcome o;
        o.removed = clean();
        const RemovalCounts after = removal_counts_for_tests();
        o.listed = after.listed - before.listed;
        o.opened = after.opened - before.opened;
        ::_exit(::write(out[1], &o, sizeof o) == sizeof o ? 0 : 93);
    }
    ::close(out[1]);
    std::optional<Outcome> got;
    pollfd ready{out[0], POLLIN, 0};
    if (::poll(&ready, 1, kEndsWithinMs) == 1) {
        Outcome o;
        if (::read(out[0], &o, sizeof o) == sizeof o) got = o;
    }
    ::close(out[0]);
    if (!got) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return got;
}

// The lines the clean-ups wrote to the log.
int clean_up_lines(const QString& log) {
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    int n = 0;
    for (const QByteArray& line : f.readAll().split('\n')) n += line.startsWith("[clean-up]");
    return n;
}

// One shape a folder left behind may have. `build` makes it below the
// folder's own path (""); what it returns must still stand afterwards
// (relative to the test's outside folder, or "" for nothing).
struct Shape {
    const char* name;
    std::function<void(Tree& t, const QString& outside)> build;
    bool gone;            // removed whole; else left with one line in the log
    bool closed = false;  // needs a seller for whom no access means no access
    bool theirs = false;  // has another user's entry
    int fds_left = 0;
    std::vector<const char*> kept = {};  // paths in it that stay (relative to it)
};

void chain_of(Tree& t, int depth) { t.chain({}, depth, true); }

const Shape kShapes[] = {
    {"a chain 8 deep", [](Tree& t, const QString&) { chain_of(t, 8); }, true},
    {"a chain 64 deep", [](Tree& t, const QString&) { chain_of(t, 64); }, true},
    {"a chain 128 deep", [](Tree& t, const QString&) { chain_of(t, 128); }, true},
    {"a chain 300 deep", [](Tree& t, const QString&) { chain_of(t, 300); }, true},
    {"a chain deeper than a removal goes (1,030)", [](Tree& t, const QString&) { t.chain({}, 1030); }, false},
    {"an empty folder without access in it",
     [](Tree& t, const QString&) {
         t.dir("x");
         t.mode("x", 0);
     },
     true, true},
    {"an empty folder without access 3 deep",
     [](Tree& t, const QString&) {
         const QString at = t.chain({}, 3) + "/x";
         t.dir(at);
         t.mode(at, 0);
     },
     true, true},
    {"a full folder without access 3 deep, and 5 and 8 deep in it",
     [](Tree& t, const QString&) {
         const QString a = t.chain({}, 3) + "/x";
         t.dir(a);
         t.file(a + "/photo.jpg");
         const QString b = t.chain(a, 2, true) + "/y";
         t.dir(b);
         t.file(b + "/photo.jpg");
         const QString c = t.chain(b, 2) + "/z";
         t.dir(c);
         for (const QString& f : {a, b, c}) t.mode(f, 0);
     },
     true, true},
    {"a folder without access in every level of a chain 12 deep",
     [](Tree& t, const QString&) {
         QString at;
         for (int i = 0; i < 12; ++i) {
             at = at.isEmpty() ? QStringLiteral("d") : at + QStringLiteral("/d");
             t.dir(at);
             t.dir(at + "/x");
             t.mode(at + "/x", 0);
         }
     },
     true, true},
    {"the folder itself without access, full",
     [](Tree& t, const QString&) {
         t.chain({}, 3, true);
         t.mode({}, 0);
     },
     true, true},
    {"read-only folders (no writing into them) 2 and 4 deep",
     [](Tree& t, const QString&) {
         const QString a = t.chain({}, 2, true);
         const QString b = t.chain(a, 2, true);
         t.mode(a, 0500);
         t.mode(b, 0500);
     },
     true, true},
    {"a file without access",
     [](Tree& t, const QString&) {
         t.chain({}, 2);
         t.file("d/d/photo.jpg");
         t.mode("d/d/photo.jpg", 0);
     },
     true},
    {"a wide folder: 3,000 files and 300 folders of 3",
     [](Tree& t, const QString&) {
         for (int i = 0; i < 3000; ++i) t.file(QStringLiteral("IMG_%1.jpg").arg(i));
         for (int i = 0; i < 300; ++i) {
             const QString sub = QStringLiteral("sub%1").arg(i);
             t.dir(sub);
             for (int j = 0; j < 3; ++j) t.file(sub + QStringLiteral("/p%1.jpg").arg(j));
         }
     },
     true},
    {"links to a folder and a file outside at every depth",
     [](Tree& t, const QString& outside) {
         QString at;
         for (int i = 0; i <= 6; ++i) {
             const QString in = at.isEmpty() ? QString() : at + u'/';
             t.link(in + "to_folder", outside);
             t.link(in + "to_photo", outside + "/photo.jpg");
             at = in + QStringLiteral("d");
             t.dir(at);
         }
     },
     true},
    {"another user's full folder without access in it",
     [](Tree& t, const QString&) {
         t.chain({}, 2, true);
         t.dir("d/theirs");
         t.file("d/theirs/photo.jpg");
         t.theirs("d/theirs");
         t.theirs("d/theirs/photo.jpg");
         t.mode("d/theirs", 0);
     },
     false, true, true, 0, {"d/theirs"}},
    {"a chain 60 deep with 40 descriptors left", [](Tree& t, const QString&) { chain_of(t, 60); }, true, false, false, 40},
    {"a chain 300 deep with folders without access, 12 descriptors left",
     [](Tree& t, const QString&) {
         const QString mid = t.chain({}, 150, true) + "/x";
         t.dir(mid);
         t.chain(mid, 150, true);
         t.mode(mid, 0);
     },
     true, true, false, 12},
    {"two descriptors left", [](Tree& t, const QString&) { chain_of(t, 5); }, false, false, false, 2},
};

// The clean-ups that remove such a folder: the start's, of staging and of
// bundle folders, and a publish's removal of its own staging folder.
struct Remover {
    const char* name;
    const char* prefix;
    bool whole_temp;  // lists the temporary folder first
    std::function<int(const QString& temp, const QString& folder)> run;
};
const Remover kRemovers[] = {
    {"the start's clean-up of staging folders", publish::STAGE_FOLDER_PREFIX, true,
     [](const QString& temp, const QString&) { return publish::remove_stale_stage_folders(temp); }},
    {"the start's clean-up of bundle folders", "tavri_bundle_", true,
     [](const QString& temp, const QString&) { return logic::remove_stale_bundles(temp); }},
    {"a publish removing its staging folder", publish::STAGE_FOLDER_PREFIX, false,
     [](const QString&, const QString& folder) { return publish::remove_stage_folder(folder) ? 1 : 0; }},
};

}  // namespace

// Each shape, by each clean-up, ends: a folder that can go goes whole, with
// nothing in the log; one that cannot is left with one line. Either way each
// folder in it is listed once (a removal that went again over what it could
// not remove took ages to end, or never ended), links are removed
// themselves and what they lead to stays.
TEST(StartCleanUp, EveryShapeOfALeftFolderEndsAndEachFolderInItIsListedOnce) {
    for (const Remover& r : kRemovers) {
        for (const Shape& s : kShapes) {
            SCOPED_TRACE(std::string(r.name) + ": " + s.name);
            std::optional<Seller> seller = s.closed ? closed_seller() : std::optional<Seller>(Seller{});
            if (s.theirs && !(seller && seller->second_user)) seller.reset();
            if (!seller) continue;  // needs a second user: run as root to play both
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
            // The sanitizers' own checks need descriptors (a pipe to probe
            // memory) and take running out of them for a fault of the program.
            if (s.fds_left > 0 && s.fds_left < 8) continue;
#endif
            QTemporaryDir temp, outside, logs;
            ASSERT_EQ(::chmod(QFile::encodeName(temp.path()).constData(), 01777), 0);
            test::write_bytes(outside.filePath("photo.jpg"), "the seller's photo");
            const QString folder = temp.filePath(QString::fromLatin1(r.prefix) + "0c1ea40e");
            Tree tree(folder, *seller);
            tree.dir({});
            s.build(tree, outside.path());
            ASSERT_TRUE(tree.finish());
            const QString log = logs.filePath("log");
            const std::optional<Outcome> o =
                run_as(*seller, s.fds_left, log, [&] { return r.run(temp.path(), folder); });
            if (!o) {
                QFile said(log);
                ADD_FAILURE() << "the clean-up never ended; its log:\n"
                              << (said.open(QIODevice::ReadOnly) ? said.readAll().toStdString() : std::string());
                open_up_all(temp.path());
                continue;
            }
            const long long listed = o->listed - (r.whole_temp ? 1 : 0);
            if (s.gone) {
                EXPECT_EQ(o->removed, 1);
                EXPECT_EQ(kind_at(folder), '-');
                EXPECT_EQ(listed, tree.folders()) << "each folder listed once";
                EXPECT_EQ(clean_up_lines(log), 0);
            } else {
                EXPECT_EQ(o->removed, 0);
                EXPECT_EQ(kind_at(folder), 'd');
                EXPECT_LE(listed, tree.folders()) << "no folder listed twice";
                EXPECT_EQ(clean_up_lines(log), 1) << "one line for the folder left";
            }
            for (const char* k : s.kept) EXPECT_NE(kind_at(folder + '/' + k), '-') << k;
            // A folder let go of while the removal was deeper is opened
            // again once, on the way back up.
            EXPECT_LE(o->opened, 2LL * tree.folders());
            EXPECT_EQ(kind_at(outside.filePath("photo.jpg")), 'f') << "what a link leads to stays";
            open_up_all(temp.path());
        }
    }
}

// A lock file at a folder's lock's name that another user made holds none of
// the seller's folders: only the seller's own running copy can hold one, by
// a lock file of the seller's. The other user's lock stays where it is.
TEST(StartCleanUp, ALockOfAnotherUserHoldsNoFolderOfTheSellers) {
    if (!test::can_play_another_user()) GTEST_SKIP() << "needs a second user: run as root to play both";
    for (const Remover& r : kRemovers) {
        if (!r.whole_temp) continue;
        SCOPED_TRACE(r.name);
        QTemporaryDir temp, logs;
        ASSERT_EQ(::chmod(QFile::encodeName(temp.path()).constData(), 01777), 0);
        const QString folder = temp.filePath(QString::fromLatin1(r.prefix) + "10c4ed00");
        Tree tree(folder, Seller{true});
        tree.dir({});
        tree.chain({}, 3, true);
        ASSERT_TRUE(tree.finish());
        // Made by root, which is the other user where the seller is the second one.
        test::write_bytes(folder + ".lock", "");
        const std::optional<Outcome> o = run_as(Seller{true}, 0, logs.filePath("log"), [&] { return r.run(temp.path(), folder); });
        ASSERT_TRUE(o.has_value()) << "the clean-up never ended";
        EXPECT_EQ(o->removed, 1);
        EXPECT_EQ(kind_at(folder), '-');
        EXPECT_EQ(kind_at(folder + ".lock"), 'f') << "another user's lock is not the seller's to remove";
    }
}

namespace {

constexpr const char* kStartAndEndVar = "QV_TEST_START_AND_END_IN";

// The program's start and end, in this test program started again: the
// start's clean-up is begun and held on a folder (the removal step waits for
// good there, as on a huge tree or a disk that no longer answers), then the
// application object goes and the process ends as main's return ends it. The
// copy says "sh" once the start went on and the clean-up is held.
void start_and_end_if_asked() {
    const char* temp = std::getenv(kStartAndEndVar);
    if (!temp || !*temp) return;
    int held[2];
    if (::pipe(held) != 0) std::_Exit(90);
    {
        int argc = 1;
        char name[] = "quorvex";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        set_removal_step_hook_for_tests([held](const QString&) {
            (void)!::write(held[1], "h", 1);
            for (;;) ::pause();
        });
        logic::begin_start_clean_up(QString::fromLocal8Bit(temp));
        // The start went on; the seller closes the program once the
        // clean-up is held. (One write: the test reads the word at once.)
        char c = 0;
        if (::read(held[0], &c, 1) != 1) std::_Exit(91);
        std::printf("sh\n");
        std::fflush(stdout);
    }
    std::exit(0);
}
const bool kStartAndEndChecked = (start_and_end_if_asked(), true);

}  // namespace

// The start goes on while the start's clean-up works, and the program ends
// when the seller closes it even while the clean-up is held on a folder:
// nothing waits for it, and nothing joins its thread.
TEST(StartCleanUp, TheStartAndTheEndNeverWaitForTheCleanUp) {
    ASSERT_TRUE(kStartAndEndChecked);
    QTemporaryDir temp;
    const QString folder = temp.filePath(QString::fromLatin1(publish::STAGE_FOLDER_PREFIX) + "5ea1ed00");
    ASSERT_TRUE(QDir().mkpath(folder + "/d/d"));
    std::string said;
    const pid_t pid = test::start_other_copy(std::string(kStartAndEndVar) + "=" + temp.path().toStdString(), 2, said);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(said, "sh") << "the start went on, and the clean-up was held";
    int status = 0;
    pid_t ended = 0;
    for (int waited_ms = 0; ended == 0 && waited_ms < kEndsWithinMs; waited_ms += 10) {
        ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == 0) ::usleep(10000);
    }
    if (ended != pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the program did not end while its clean-up was held";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(kind_at(folder + "/d/d"), 'd') << "the clean-up was held before it removed anything";
}
