// A temporary import profile goes only when no open manager uses it: the
// managers of this copy hold theirs, and so do those of another running copy
// of the program (this test program started again), until that copy ends,
// also when it is killed.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "manager/profile_holds.h"
#include "manager/profile_store.h"
#include "settings/config.h"
#include "support/fixtures.h"
#include "support/other_copy.h"

namespace qv::manager {
namespace {

constexpr const char* kOtherManagerVar = "QV_TEST_OTHER_MANAGER";

// Another copy of the program: "hold:<id>" is a manager there that uses the
// temporary profile <id> and stays open until the copy is killed; "open" is
// a manager opening there, which drops the temporary profiles nobody uses.
// Each says "ready" once it has done its part.
void run_if_other_manager() {
    const char* what = std::getenv(kOtherManagerVar);
    if (!what || !*what) return;
    const std::string job = what;
    static int manager = 0;
    if (job.rfind("hold:", 0) == 0) {
        if (!hold_profiles(&manager, {QString::fromStdString(job.substr(5))})) std::_Exit(3);
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;) pause();
    }
    const bool saved =
        settings::update([](Record& cfg) { drop_unheld_temp_profiles(cfg, profiles_held()); });
    std::printf(saved ? "ready\n" : "failed\n");
    std::fflush(stdout);
    std::_Exit(0);
}
const bool kOtherManagerChecked = (run_if_other_manager(), true);

// That copy, started with `job`; killed (as a crash would end it) by kill().
class OtherManager {
public:
    explicit OtherManager(const std::string& job) {
        std::string said;
        m_pid = test::start_other_copy(std::string(kOtherManagerVar) + "=" + job, 5, said);
        m_ready = m_pid > 0 && said == "ready";
        if (job == "open") wait();
    }
    ~OtherManager() { kill(); }
    bool ready() const { return m_ready; }
    void kill() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        wait();
    }

private:
    void wait() {
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }
    pid_t m_pid = 0;
    bool m_ready = false;
};

// Three temporary profiles (one edited by the seller) and an ordinary one.
Record three_imported() {
    return Record::parse(R"({"profiles": [
        {"id": "aaaaaaaaaa", "name": "[Imported] Jas", "_temp": true, "title_text": "Winter"},
        {"id": "bbbbbbbbbb", "name": "[Imported] Trui", "_temp": true},
        {"id": "cccccccccc", "name": "[Imported] Muts", "_temp": true},
        {"id": "dddddddddd", "name": "Vases"}]})");
}

QStringList stored_ids(const test::TempSettings& settings) {
    QStringList out;
    for (const Record& p : _profiles_from_cfg(settings.read_config())) out << QString::fromStdString(p["id"]);
    return out;
}

// A manager opening here drops what nobody holds: this copy's managers, and
// another running copy's, keep theirs (the seller's edit with it), until
// they close or the copy is killed.
TEST(ProfileHolds, AManagerOpeningDropsOnlyTheTemporaryProfilesNoOpenManagerUses) {
    test::TempSettings settings;
    settings.write_config(three_imported());
    int here = 0;
    ASSERT_TRUE(hold_profiles(&here, {"aaaaaaaaaa"}));
    OtherManager other("hold:bbbbbbbbbb");
    ASSERT_TRUE(other.ready()) << "the other copy did not start";

    const auto open_here = [] { return settings::update([](Record& cfg) { drop_unheld_temp_profiles(cfg, profiles_held()); }); };
    ASSERT_TRUE(open_here());
    EXPECT_EQ(stored_ids(settings), (QStringList{"aaaaaaaaaa", "bbbbbbbbbb", "dddddddddd"}));
    EXPECT_EQ(settings.read_config()["profiles"][0]["title_text"], "Winter") << "the seller's edit stays";

    // A manager opening in another copy sees this copy's hold the same way.
    settings.write_config(three_imported());
    {
        OtherManager opening("open");
        ASSERT_TRUE(opening.ready());
    }
    EXPECT_EQ(stored_ids(settings), (QStringList{"aaaaaaaaaa", "bbbbbbbbbb", "dddddddddd"}));

    // The other copy killed: its hold counts for nothing any more.
    other.kill();
    ASSERT_TRUE(open_here());
    EXPECT_EQ(stored_ids(settings), (QStringList{"aaaaaaaaaa", "dddddddddd"}));

    // This copy's manager closed: the next opening anywhere drops its profile.
    release_profiles(&here);
    {
        OtherManager opening("open");
        ASSERT_TRUE(opening.ready());
    }
    EXPECT_EQ(stored_ids(settings), (QStringList{"dddddddddd"}));
}

TEST(ProfileHolds, HoldsAddUpPerManagerAndOneLetGoStaysHeldByTheOther) {
    test::TempSettings settings;
    int first = 0, second = 0;
    ASSERT_TRUE(hold_profiles(&first, {"aaaaaaaaaa", "", " "}));
    ASSERT_TRUE(hold_profiles(&second, {"aaaaaaaaaa", "bbbbbbbbbb"}));
    EXPECT_EQ(profiles_held().ids, (QSet<QString>{"aaaaaaaaaa", "bbbbbbbbbb"}));
    release_profile(&second, "aaaaaaaaaa");
    release_profiles(&second);
    EXPECT_EQ(profiles_held().ids, QSet<QString>{"aaaaaaaaaa"}) << "still the first manager's";
    release_profiles(&first);
    EXPECT_TRUE(profiles_held().ids.isEmpty());

    Record cfg = three_imported();
    EXPECT_EQ(drop_unheld_temp_profiles(cfg, {{"cccccccccc"}, false}), QStringList{}) << "a record unread keeps all";
    EXPECT_EQ(drop_unheld_temp_profiles(cfg, {{"cccccccccc"}, true}), (QStringList{"aaaaaaaaaa", "bbbbbbbbbb"}));
    EXPECT_EQ(cfg["profiles"].size(), 2u);
}

}  // namespace
}  // namespace qv::manager
