/*
 * Checks which category folders the classic mode works on and how they are gathered in a temporary
 * bundle folder. Mappings in the settings give the known and mapped folders, ticked folders are
 * reduced to a cover, and the cover is turned into targets. The bundle then holds a link to each
 * target or, with links switched off, a copy of its pictures. Tests on disk use two temporary
 * folders, one for the photos and one that TMPDIR points to. The photos belong to the seller, so
 * several checks make sure that nothing is written to or deleted from them.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <filesystem>

#include "classic/bundle_folder.h"
#include "support/fixtures.h"

using namespace qv;
using namespace qv::logic;
namespace fs = std::filesystem;

namespace {

// Creates a small file along with its missing parent folders. It returns void because the ASSERT
// macros need that; a failed one leaves this helper but does not stop the calling test.
void make_file(const QString& path, const QDateTime& mtime = {}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    if (mtime.isValid()) {
        // The time is set after the write is closed, since writing would move it again. ReadWrite
        // keeps the content, where WriteOnly alone would empty the file.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(mtime, QFileDevice::FileModificationTime));
    }
}

// A null category leaves the key out, while an empty text stores an empty category; the tests use
// both.
Record mapping(const char* folder, const char* category, const char* profile = nullptr, bool auto_mapped = false) {
    Record m{{"folder", folder}};
    if (category) m["ebay_category_id"] = category;
    if (profile) m["profile_ref"] = profile;
    if (auto_mapped) m["auto_mapped"] = true;
    return m;
}

// A head folder of photos and a temporary folder of its own for the bundles.
class BundleTest : public ::testing::Test {
protected:
    QTemporaryDir head;
    QTemporaryDir tmp;
    // Must stay below tmp: members are built in the order they are declared, and this one reads
    // tmp's path.
    test::ScopedEnv tmpdir{"TMPDIR", tmp.path().toStdString()};
    // The switch lives outside the fixture, so a test that turned links off would otherwise leave
    // later tests copying.
    void TearDown() override { set_bundle_links_enabled(true); }
    QString h(const QString& rel) const { return head.path() + "/" + rel; }
};

}  // namespace

TEST(KnownRels, MappedFoldersAndTheirAncestors) {
    const Record cfg{
        {"category_head_folder", "  /photos  "},
        {"profiles", Record::array({Record{{"id", "a1b2c3d4e5"}}})},
        {"folder_category_mappings",
         Record::array({
             mapping("Toys\\Cars\\Red ", "111"),
             mapping("Books", nullptr, "PROFILE:a1b2c3d4e5"),
             mapping("Gone", nullptr, "PROFILE:0000000000"),          // profile no longer exists
             mapping("Auto", nullptr, "PROFILE:a1b2c3d4e5", true),    // made by the listings manager
             mapping("Toys/Dolls", nullptr, "PROFILE:0000000000"),    // below a listed ancestor, still not listed
             mapping("", "222"),
             mapping("art", "333"),
         })}};
    // The mapped list keeps the order of the mappings, with slashes and blanks evened out. The
    // folder list adds the ancestors, so "Toys/Cars/Red" brings in "Toys" and "Toys/Cars", and is
    // sorted without regard to case, which puts "art" before "Books".
    const KnownCategoryRels k = _collect_known_category_rels(cfg);
    EXPECT_EQ(k.head, "/photos");
    EXPECT_EQ(k.mapped, (QStringList{"Toys/Cars/Red", "Books", "art"}));
    EXPECT_EQ(k.folders, (QStringList{"art", "Books", "Toys", "Toys/Cars", "Toys/Cars/Red"}));

    // Profiles kept as a map by id count too, and nothing breaks without any.
    Record by_map = cfg;
    by_map["profiles"] = Record{{"a1b2c3d4e5", {{"name", "x"}}}};
    EXPECT_EQ(_collect_known_category_rels(by_map).mapped, (QStringList{"Toys/Cars/Red", "Books", "art"}));
    EXPECT_TRUE(_collect_known_category_rels(Record::object()).folders.isEmpty());
}

TEST(LastMode, NormalisesTheStoredValue) {
    struct Case { Record raw; bool has_mapped; const char* mode; };
    // Text is trimmed and compared without regard to case. "classic" needs a mapped folder and
    // becomes "single" without one. Unknown words, null and numbers give an empty mode.
    const Case cases[] = {
        {" VariStack ", true, "varistack"}, {"classic", true, "classic"}, {"classic", false, "single"},
        {"CLASSIC", false, "single"},       {"beginner", false, "beginner"}, {"listings", true, ""},
        {Record(), true, ""},               {42, true, ""},                 {"", true, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(_normalize_last_mode(c.raw, c.has_mapped), c.mode) << c.raw.dump();
}

TEST(ClassicTargets, MinimalCoverAndCategoryFolders) {
    struct Case { const char* what; QStringList ticked; QStringList mapped; QStringList cover; QStringList targets; };
    // The cover drops a folder that has a ticked ancestor. A covered folder that is mapped is a
    // target itself, and its mapped subfolders are not added; an unmapped one is replaced by the
    // mapped folders below it. "AB" is not below "A", so comparing bare prefixes would be wrong.
    // In the last case "a" gives "a/deep", which sorts after "B" and "z" because it is deeper.
    const Case cases[] = {
        {"A and A/B: A stands for both", {"A/B", "A"}, {"A", "A/B"}, {"A"}, {"A"}},
        {"A unmapped with mapped A/B and A/B/C", {"A"}, {"A/B", "A/B/C"}, {"A"}, {"A/B", "A/B/C"}},
        {"a sibling is not below", {"A", "AB"}, {"AB", "A/x"}, {"A", "AB"}, {"AB", "A/x"}},
        {"profile-only folder alone", {"P"}, {"Q"}, {"P"}, {}},
        {"depth first, then case-blind name", {"z", "B", "a"}, {"z", "a/deep", "B"}, {"B", "a", "z"},
         {"B", "z", "a/deep"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList cover = minimal_cover(c.ticked);
        EXPECT_EQ(cover, c.cover);
        EXPECT_EQ(classic_targets(cover, c.mapped), c.targets);
    }
    // "C" has an empty category, "P" names a profile that is not in the list and "Plain" one
    // without a category, so none of them counts.
    const Record cfg{{"profiles", Record::array({Record{{"id", "withcat"}, {"ebay_category_id", "300101"}},
                                                 Record{{"id", "nocat"}, {"name", "No category"}}})},
                     {"folder_category_mappings",
                      Record::array({mapping("A\\B", "1"), mapping("P", nullptr, "PROFILE:x"), mapping("C", ""),
                                     mapping("Bound", nullptr, "PROFILE:withcat"),
                                     mapping("Plain", nullptr, "PROFILE:nocat"),
                                     mapping("Auto", nullptr, "PROFILE:withcat", true)})}};
    // A profile binding counts through the profile's category; one without a
    // category (or made automatically by the listings manager) does not.
    EXPECT_EQ(category_mapped_folders(cfg), (QStringList{"A/B", "Bound"}));
}

TEST_F(BundleTest, LinksEachTargetAtItsRelativePath) {
    make_file(h("A/one.jpg"));
    make_file(h("A/B/two.jpg"));
    make_file(h("A/B/C/three.jpg"));
    make_file(h("D/E/four.png"));

    // Besides real targets the list holds a missing folder, an empty one, an absolute path and two
    // that climb out of the head folder. They are skipped without failing the build.
    const QString bundle = _build_bundle_root(head.path(), {"A", "A/B/C", "D/E", "Missing", "../", "/etc", "x/../..", ""});
    const QFileInfo root(bundle);
    EXPECT_EQ(root.absolutePath(), QFileInfo(tmp.path()).absoluteFilePath());
    EXPECT_TRUE(root.fileName().contains(QRegularExpression("^tavri_bundle_[0-9a-f]{8}$")));

    EXPECT_TRUE(fs::is_symlink(fs::path((bundle + "/A").toStdString())));
    EXPECT_EQ(QFileInfo(bundle + "/A").symLinkTarget(), QFileInfo(h("A")).absoluteFilePath());
    EXPECT_TRUE(QFile::exists(bundle + "/A/B/C/three.jpg"));  // reached through A's link, left alone
    // "D" is not a target, so it must be a real folder: a link there would bring in everything
    // else under "D" as well.
    EXPECT_FALSE(fs::is_symlink(fs::path((bundle + "/D").toStdString())));  // a real folder between
    EXPECT_TRUE(fs::is_symlink(fs::path((bundle + "/D/E").toStdString())));
    EXPECT_FALSE(QFile::exists(bundle + "/Missing"));

    // Nothing outside the bundle was linked or created.
    QStringList entries = QDir(bundle).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    entries.sort();
    EXPECT_EQ(entries, (QStringList{"A", "D"}));
    QStringList beside = QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    beside.removeAll(root.fileName());
    // A lock file named after the bundle may lie beside it and is expected.
    beside.removeAll(root.fileName() + ".lock");
    EXPECT_TRUE(beside.isEmpty()) << beside.join(",").toStdString();
}

TEST_F(BundleTest, CopyFallbackTakesOnlyPicturesWithTheirTimes) {
    const QDateTime old(QDate(2021, 6, 1), QTime(12, 0, 0));
    make_file(h("A/one.JPG"), old);
    make_file(h("A/notes.txt"));
    make_file(h("A/online/cached.jpg"));
    make_file(h("A/sub/Online/cached.jpg"));
    make_file(h("A/sub/two.webp"), old);
    QDir().mkpath(h("A/empty"));
    make_file(h("A/B/three.png"));
    set_bundle_links_enabled(false);

    const QString bundle = _build_bundle_root(head.path(), {"A", "A/B"});
    // Copies of the seller's photos: no other user may read them.
    EXPECT_EQ(fs::status(fs::path(bundle.toStdString())).permissions(), fs::perms::owner_all);
    EXPECT_FALSE(fs::is_symlink(fs::path((bundle + "/A").toStdString())));
    struct Case { const char* rel; bool present; };
    // Pictures are known by their ending in any case, so "one.JPG" is copied and "notes.txt" is
    // not. A folder called "online" is left out at any depth and in any case, while an empty
    // folder is still created.
    const Case cases[] = {
        {"A/one.JPG", true},          {"A/notes.txt", false}, {"A/online", false},
        {"A/sub/Online", false},      {"A/sub/two.webp", true}, {"A/empty", true},
        {"A/B/three.png", true},
    };
    for (const auto& c : cases) EXPECT_EQ(QFileInfo::exists(bundle + "/" + c.rel), c.present) << c.rel;
    EXPECT_EQ(QFileInfo(bundle + "/A/one.JPG").lastModified(), old);
    EXPECT_EQ(QFileInfo(bundle + "/A/sub/two.webp").lastModified(), old);
}

// The copy of a seller's deep tree takes every picture, however few file
// descriptors the program has left: each folder is listed and closed before
// the copy goes deeper (a folder held open at every level left every picture
// below the last one that could be opened out, without a word).
TEST_F(BundleTest, CopyFallbackOfADeepTreeTakesEveryPictureWithFewDescriptorsLeft) {
    // Far more levels than the 24 descriptors left below, so a copy that held one open per level
    // would run out.
    constexpr int kDepth = 100;
    QString rel = QStringLiteral("A");
    for (int i = 0; i < kDepth; ++i) {
        rel += QStringLiteral("/d");
        make_file(h(rel + "/photo.jpg"));
    }
    const QString copy = tmp.path() + "/copy";
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    // The copy runs in a child process, so the lowered limit does not touch the test program
    // itself.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(done[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // 24 descriptor numbers left free below the limit.
        rlim_t limit = 0;
        // Counts unused numbers until 24 are found and ends one past the last, as the limit is one
        // above the highest number allowed. With 0 to 4 open, 5 to 28 are free and the limit
        // becomes 29.
        for (int free_below = 0; free_below < 24; ++limit)
            if (::fcntl(int(limit), F_GETFD) == -1) ++free_below;
        const rlimit r{limit, limit};
        if (::setrlimit(RLIMIT_NOFILE, &r) != 0) ::_exit(92);
        // No exception may leave the child, or it would go on running the tests as a second copy.
        // _exit also skips the destructors, which would delete the temporary folders the parent
        // still uses. The codes 92 to 94 tell which step failed.
        try {
            _mirror_folder_fallback(h("A"), copy);
        } catch (...) {
            ::_exit(93);
        }
        ::_exit(::write(done[1], "c", 1) == 1 ? 0 : 94);
    }
    ::close(done[1]);
    // Waits up to two minutes for the child's byte. A child that dies early closes the pipe, which
    // ends the wait too, provided the parent has closed its own writing end first. The exit status
    // then tells success from failure.
    pollfd ready{done[0], POLLIN, 0};
    const bool ended = ::poll(&ready, 1, 120000) == 1;
    ::close(done[0]);
    // A child that hangs must be killed before waitpid, which would otherwise block for good. The
    // checks follow after that, so a failure leaves no process behind.
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(ended) << "the copy never ended";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Counts the pictures level by level, so a failure shows how many of the 100 arrived.
    int copied = 0;
    QString at = copy;
    for (int i = 0; i < kDepth; ++i) {
        at += QStringLiteral("/d");
        copied += QFileInfo::exists(at + "/photo.jpg");
    }
    EXPECT_EQ(copied, kDepth);
}

TEST_F(BundleTest, StaleBundlesGoWithoutTouchingThePhotos) {
    make_file(h("A/keep.jpg"));
    // A bundle left by an earlier run: a real folder holding a link to the photos.
    const QString stale = tmp.path() + "/tavri_bundle_deadbeef";
    QDir().mkpath(stale + "/Toys");
    // Removing the stale bundle must delete this link itself; following it would delete the
    // seller's photos.
    fs::create_directory_symlink(fs::path(h("A").toStdString()), fs::path((stale + "/Toys/A").toStdString()));
    make_file(stale + "/copied.jpg");
    // A bundle that is itself a link.
    fs::create_directory_symlink(fs::path(h("A").toStdString()), fs::path((tmp.path() + "/tavri_bundle_0000feed").toStdString()));
    // This run's own bundle and an unrelated folder stay.
    const QString mine = _build_bundle_root(head.path(), {"A"});
    QDir().mkpath(tmp.path() + "/other_folder");

    // The two stale bundles count, the folder and the link. This run's own bundle has the same
    // kind of name, so the name alone cannot decide what goes.
    EXPECT_EQ(remove_stale_bundles(), 2);
    EXPECT_FALSE(QFileInfo::exists(stale));
    // Looks at the link itself and not at its target, so a link left behind would be noticed even
    // if it led nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path((tmp.path() + "/tavri_bundle_0000feed").toStdString()))));
    EXPECT_TRUE(QFile::exists(h("A/keep.jpg")));
    EXPECT_TRUE(QFileInfo::exists(mine + "/A/keep.jpg"));
    EXPECT_TRUE(QFileInfo::exists(tmp.path() + "/other_folder"));
}
