/*
 * Checks how settings are loaded and saved, how the aspects cache keeps category lists in files,
 * how aspect answers are normalised and how a request reports its outcome. The file tests work in
 * a temporary settings folder made by TempSettings, which has to exist before a cache or settings
 * call is made. They store through one AspectsCache and then open a second, which starts from the
 * folder and so shows what reached the disk. Replaced file operations and the shared
 * taxonomy_cache() outlive a test body, so the tests that touch them reset them.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <thread>
#include <vector>

#include "settings/config.h"
#include "specifics/aspects_cache.h"
#include "specifics/specifics_store.h"
#include "support/fixtures.h"
#include "support/print_qt.h"
#include "support/record_text.h"

using qv::Record;
using namespace qv::specifics;
using qv::test::ServerTest;
using qv::test::TempSettings;

namespace {

// Runs the test body from a working directory of its own, where a legacy
// config.json may be put.
class InFolder {
public:
    InFolder() : m_old(QDir::currentPath()) { QDir::setCurrent(m_dir.path()); }
    // Members are destroyed after this body, so QTemporaryDir removes a folder that is no longer
    // the working directory.
    ~InFolder() { QDir::setCurrent(m_old); }
    // The text is flushed when f is destroyed at the end of the function, before load_config()
    // looks for the file.
    void put_config(const Record& cfg) const {
        QFile f(m_dir.path() + "/config.json");
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray::fromStdString(cfg.dump()));
    }

private:
    QTemporaryDir m_dir;
    QString m_old;
};

QStringList leftovers(const QString& dir) {
    // filter() matches a substring, so a name with more text after ".tmp" counts too. A folder
    // that does not exist gives an empty list.
    return QDir(dir).entryList(QDir::Files).filter(".tmp");
}

}  // namespace

// ---- the settings file --------------------------------------------------------------

TEST(SpecificsSettings, AMissingFileIsTakenFromTheWorkingDirectoryOnce) {
    TempSettings settings;
    InFolder here;
    here.put_config(J(R"({"site": "DE", "profiles": []})"));
    // The temporary settings folder holds no file yet, so the load falls back to config.json in
    // the working directory and still reports ok.
    const Loaded loaded = load_config();
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.cfg["site"], "DE");
    EXPECT_EQ(settings.read_config()["site"], "DE");  // copied into the settings folder
}

TEST(SpecificsSettings, AFileThatCannotBeReadIsNeverReplaced) {
    TempSettings settings;
    InFolder here;
    here.put_config(J(R"({"site": "DE"})"));
    // The text stops inside an open list. The legacy file beside it is valid, so the test tells
    // "missing" from "unreadable": the fallback is for a missing file.
    const std::string damaged = R"({"site": "NL", "folder_category_mappings": [)";
    settings.write_config_text(damaged);

    const Loaded loaded = load_config();
    EXPECT_FALSE(loaded.ok);
    // The empty object is a placeholder and not the user's settings; ok is what tells a caller not
    // to save it back.
    EXPECT_EQ(loaded.cfg, Record::object());
    bool called = false;
    // Run on the placeholder, the callback would produce a file with nothing but "x" in it, so
    // update_config() has to stop before calling it.
    const Updated up = update_config([&](Record& cfg) {
        called = true;
        cfg["x"] = 1;
        return true;
    });
    EXPECT_EQ(up.status, SaveStatus::LoadFailed);
    EXPECT_FALSE(called);
    EXPECT_EQ(settings.read_config_text(), damaged);  // no legacy copy, no save

    // The aspects cache has files of its own: it works on, and leaves the settings file alone.
    AspectsCache cache;
    EXPECT_TRUE(cache.set("NL", "5", Record::array()));
    EXPECT_TRUE(AspectsCache().contains("NL", "5"));
    EXPECT_EQ(settings.read_config_text(), damaged);
}

TEST(SpecificsSettings, ASaveThatFailsSaysSoAndKeepsTheFile) {
    TempSettings settings;
    settings.write_config(J(R"({"site": "NL"})"));
    // Raw text is compared instead of parsed settings, so a rewrite with other spacing would show
    // as well.
    const std::string before = settings.read_config_text();
    struct Refusal {
        const char* what;
        bool write_fails;
    };
    // The refusals fall at different points of a save: a refused replace comes when a temporary
    // file may already be there. Both must end with the old file and no leftover.
    for (const Refusal r : {Refusal{"write", true}, Refusal{"replace", false}}) {
        SCOPED_TRACE(r.what);
        // Each round starts from the default operations, so one refusal at a time is in force.
        auto ops = qv::utils::default_file_ops();
        const auto refuse = [](const std::string&, const std::string&) {
            return std::make_error_code(std::errc::permission_denied);
        };
        if (r.write_fails) ops.write = refuse;
        else ops.replace = refuse;
        // A wait between attempts passes at once, so a refusal that is tried again does not slow
        // the test.
        ops.sleep = [](double) {};
        qv::utils::set_file_ops(ops);
        const Updated up = update_config([](Record& cfg) {
            cfg["site"] = "DE";
            return true;
        });
        qv::utils::reset_file_ops();
        EXPECT_EQ(up.status, SaveStatus::SaveFailed);
        EXPECT_FALSE(up.ok());
        EXPECT_EQ(settings.read_config_text(), before);
        EXPECT_TRUE(leftovers(settings.config_dir()).isEmpty());
    }
    // Returning false means there is nothing to save, which is reported as Unchanged and not as a
    // failure. The site is still NL, so neither refused save left DE behind.
    const Updated unchanged = update_config([](Record&) { return false; });
    EXPECT_EQ(unchanged.status, SaveStatus::Unchanged);
    EXPECT_EQ(unchanged.cfg["site"], "NL");
}

TEST(SpecificsSettings, ModificationTime) {
    TempSettings settings;
    // A file that is not there gives -1, which stays below the time of a real file, so the two can
    // be compared as plain numbers.
    EXPECT_EQ(file_mtime(settings.config_file()), -1.0);
    settings.write_config(J("{}"));
    EXPECT_GT(file_mtime(settings.config_file()), 0.0);
}

// ---- the aspects cache ----------------------------------------------------------------

// An aspects answer whose cache file takes about `bytes`: one aspect whose value is that long.
Record aspects_of_size(std::size_t bytes, const std::string& name = "Merk") {
    // Plain letters need no escaping, so the stored text is the value plus a short JSON frame, and
    // a test can work out how many such files fit within the limit.
    return Record::array({{{"localizedAspectName", name}, {"aspectValues", Record::array({std::string(bytes, 'v')})}}});
}

// The cache files on disk, their names and their bytes together.
struct OnDisk {
    QStringList names;
    qint64 bytes = 0;
};
OnDisk files_of_cache() {
    OnDisk out;
    // Names are not filtered, so a leftover temporary file would raise the count too. A missing
    // folder counts as empty.
    for (const QFileInfo& f : QDir(aspects_cache_dir()).entryInfoList(QDir::Files)) {
        out.names << f.fileName();
        out.bytes += f.size();
    }
    return out;
}

TEST(AspectsCacheStore, EachCategoryIsAFileOfItsOwnAndTheSettingsAreNotWritten) {
    TempSettings settings;
    settings.write_config(J(R"({"site": "NL", "profiles": []})"));
    const std::string before = settings.read_config_text();
    AspectsCache cache;
    // The lower case and the leading space are tidied away in the key, so this entry is found
    // below as NL and 5.
    ASSERT_TRUE(cache.set("nl", " 5", Record::array()));
    ASSERT_TRUE(cache.set("DE", "2", J(R"([{"aspectName": "Brand"}])")));
    EXPECT_EQ(aspects_cache_key(" nl ", " 7 "), "NL:7");
    EXPECT_EQ(settings.read_config_text(), before);
    EXPECT_EQ(files_of_cache().names.size(), 2);
    EXPECT_TRUE(aspects_cache_dir().startsWith(settings.cache_root() + "/quorvex/"));
    EXPECT_EQ(QFileInfo(aspects_cache_dir()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // An empty list is an answer: the category has no aspects.
    const auto [records, present] = cache.get("NL", "5");
    EXPECT_TRUE(present);
    EXPECT_TRUE(records.empty());
    // The second member tells "no aspects" from "not stored": it is true for the empty list of
    // NL:5 and false for NL:6.
    EXPECT_FALSE(cache.get("NL", "6").second);

    // Another copy of the program reads what this one stored, and a category
    // it deletes is not brought back by this copy's next store.
    AspectsCache other;
    EXPECT_TRUE(other.names_aspect("de", "2", "Brand"));
    EXPECT_TRUE(other.forget("DE", "2"));
    // This instance stored DE:2 itself, so writing back its whole memory would revive the deleted
    // file. Storing NL:9 must touch that category's file and leave DE:2 gone.
    ASSERT_TRUE(cache.set("NL", "9", Record::array()));
    EXPECT_FALSE(AspectsCache().contains("DE", "2"));
    EXPECT_TRUE(AspectsCache().contains("NL", "9"));
    // The result says whether something was removed, so forgetting the same category twice gives
    // false the second time.
    EXPECT_FALSE(other.forget("DE", "2"));
}

TEST(AspectsCacheStore, CategoryIdsOfAnyTextStayFilesInsideTheFolder) {
    TempSettings settings;
    AspectsCache cache;
    // Separators, dot names, a colon, a space, a letter outside ASCII and text that already looks
    // like an escape. "%3A" is the escaped form of a colon, so the percent sign needs escaping
    // too, or different ids could end on one file name.
    const char* ids[] = {"../../config", "a/b", "%3A", ".", "..", "ü 7", "x:y"};
    for (const char* id : ids) ASSERT_TRUE(cache.set("NL", id, J(R"([{"name": "Maat"}])"))) << id;
    // Seven ids must give seven files; fewer means that two shared a name or that one landed
    // outside the folder.
    EXPECT_EQ(files_of_cache().names.size(), static_cast<qsizetype>(std::size(ids)));
    EXPECT_FALSE(QFile::exists(settings.config_dir() + "/config.json"));
    AspectsCache again;
    for (const char* id : ids) EXPECT_TRUE(again.names_aspect("NL", id, "Maat")) << id;
}

// Sellers whose categories have long aspect lists: the cache keeps the
// newest categories within its bytes, whatever the sizes.
TEST(AspectsCacheStore, StaysWithinItsBytesAndCountDroppingTheOldestCategories) {
    struct Case {
        const char* name;
        int categories;
        std::size_t bytes;  // of each category's list
        int kept;           // the newest categories left
    };
    const std::size_t mb = 1024 * 1024;
    // The 64 bytes allow for the JSON around the long value, so the division gives the number of
    // whole files that fit. In the third case the lists are small and the count limit decides
    // instead.
    const Case cases[] = {
        {"1 MB over 70 categories", 70, mb, int(kMaxAspectsCacheBytes / (mb + 64))},
        {"218 KB over 310 categories", 310, 218 * 1024, int(kMaxAspectsCacheBytes / (218 * 1024 + 64))},
        {"small lists over 340 categories", 340, 2000, int(kMaxCachedCategories)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempSettings settings;
        settings.write_config(J(R"({"site": "NL"})"));
        AspectsCache cache;
        for (int i = 0; i < c.categories; ++i)
            ASSERT_TRUE(cache.set("NL", QString::number(i), aspects_of_size(c.bytes)));
        const OnDisk disk = files_of_cache();
        EXPECT_LE(disk.bytes, kMaxAspectsCacheBytes);
        EXPECT_EQ(disk.names.size(), c.kept);
        AspectsCache fresh;
        // Ids are stored in rising order from 0, so the highest ones stay. If 60 of 70 were kept,
        // 9 would be the last one dropped and 10 the oldest still there.
        EXPECT_FALSE(fresh.contains("NL", QString::number(c.categories - c.kept - 1)));
        EXPECT_TRUE(fresh.contains("NL", QString::number(c.categories - c.kept)));
        EXPECT_TRUE(fresh.names_aspect("NL", QString::number(c.categories - 1), "Merk"));
        // The instance that did the storing must forget the dropped category as well, or it would
        // answer differently from the folder.
        EXPECT_FALSE(cache.contains("NL", "0"));
        // The settings file stays as small as it was, and every change to it is saved.
        EXPECT_LT(QFileInfo(settings.config_file()).size(), 1024);
        EXPECT_TRUE(qv::settings::update([](Record& cfg) { cfg["site"] = "DE"; }));
    }
}

// Categories come in from several workers at once while others are read:
// the limits hold, nothing is left half-written, and what the process says
// it holds is what another copy finds in the folder.
TEST(AspectsCacheStore, StoresFromSeveralThreadsKeepTheFolderAndTheMemoryInStep) {
    TempSettings settings;
    settings.write_config(J(R"({"site": "NL", "taxonomy_cache": {"NL:old": [{"localizedAspectName": "Oud"}]}})"));
    AspectsCache cache;
    constexpr int kThreads = 4;
    constexpr int kEach = 100;  // 400 categories: the oldest go
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop variable changes while the thread runs. cache is shared by
        // reference and outlives the threads, which are joined below.
        workers.emplace_back([&cache, t] {
            for (int i = 0; i < kEach; ++i) {
                // Steps of 1000 keep the threads' ids apart: thread 2 stores 2000 to 2099, so no
                // other thread forgets what this one is about to check.
                const QString id = QString::number(t * 1000 + i);
                cache.set("NL", id, aspects_of_size(100));
                // One asked for again at once, one stored earlier, one of another thread.
                EXPECT_TRUE(cache.names_aspect("NL", id, "Merk"));
                (void)cache.get("NL", QString::number(t * 1000 + i / 2));
                (void)cache.contains("NL", QString::number(((t + 1) % kThreads) * 1000 + i));
                // At i = 9 this forgets the id ending in 8, at i = 99 the one ending in 98. The
                // last id of a thread is not among them, which the final checks rely on.
                if (i % 10 == 9) cache.forget("NL", QString::number(t * 1000 + i - 1));
            }
        });
    }
    for (std::thread& w : workers) w.join();
    const OnDisk disk = files_of_cache();
    EXPECT_LE(disk.names.size(), qsizetype(kMaxCachedCategories));
    EXPECT_TRUE(leftovers(aspects_cache_dir()).isEmpty());
    AspectsCache fresh;
    int held = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            const QString id = QString::number(t * 1000 + i);
            SCOPED_TRACE(id.toStdString());
            // Asked for stored, dropped and forgotten ids alike, so a file unknown to memory and
            // an entry without a file would both show.
            EXPECT_EQ(cache.contains("NL", id), fresh.contains("NL", id));
            if (fresh.contains("NL", id)) {
                ++held;
                EXPECT_TRUE(fresh.names_aspect("NL", id, "Merk"));
            }
        }
    }
    // The loop counted numbered ids. The imported NL:old may or may not have survived the limits,
    // so its file is taken off the total when it is there.
    EXPECT_EQ(held, disk.names.size() - int(fresh.contains("NL", "old")));
    // Every thread's last category is newer than anything a limit dropped.
    for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(fresh.contains("NL", QString::number(t * 1000 + kEach - 1)));
    EXPECT_FALSE(settings.read_config().contains("taxonomy_cache"));
}

// A newer answer that is not written, for whatever reason, never leaves the
// older list behind for the next start to take as current.
TEST(AspectsCacheStore, ANewerListThatIsNotWrittenTakesTheOlderFileAlong) {
    struct Case {
        const char* name;
        Record newer;
        bool refuse_writes;
    };
    // In the first case the value alone has as many bytes as the cache may hold, so with its JSON
    // frame it cannot fit. In the second the list is tiny and the write itself is refused.
    const Case cases[] = {
        {"too large for the cache", aspects_of_size(std::size_t(kMaxAspectsCacheBytes), "Nieuw"), false},
        {"the disk refuses it", J(R"([{"name": "Nieuw"}])"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempSettings settings;
        AspectsCache cache;
        ASSERT_TRUE(cache.set("NL", "1", J(R"([{"name": "Oud"}])")));
        ASSERT_TRUE(cache.set("NL", "2", J(R"([{"name": "Ander"}])")));
        if (c.refuse_writes) {
            qv::utils::FileOps ops = qv::utils::default_file_ops();
            ops.write = [](const std::string&, const std::string&) {
                return std::make_error_code(std::errc::no_space_on_device);
            };
            qv::utils::set_file_ops(ops);
        }
        // The result speaks of the disk: false is returned although the new list is kept in
        // memory, as the check below shows.
        EXPECT_FALSE(cache.set("NL", "1", c.newer));
        qv::utils::reset_file_ops();
        EXPECT_TRUE(cache.names_aspect("NL", "1", "Nieuw"));  // this process uses it
        AspectsCache fresh;
        EXPECT_FALSE(fresh.contains("NL", "1")) << "the server is asked again";
        EXPECT_TRUE(fresh.contains("NL", "2"));  // nothing made room for a file never written
        // The file left is that of NL:2; a second one would be the outdated list of NL:1.
        EXPECT_EQ(files_of_cache().names.size(), 1);
    }
}

TEST(AspectsCacheStore, AFolderOverItsLimitsIsTrimmedAtTheFirstUseAndBrokenFilesAreNotCached) {
    TempSettings settings;
    {
        AspectsCache writer;
        // These stores also create the folder that the files written by hand below need.
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(writer.set("NL", QString::number(i), Record::array()));
    }
    // Files of another copy: more than the cache keeps, oldest first by their times.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QStringList names = files_of_cache().names;
    for (const QString& name : names) {
        QFile f(aspects_cache_dir() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // For NL%3A7.json the first section() gives 7.json and the second gives 7.
        const int n = name.section("%3A", 1).section(".", 0, 0).toInt();
        // Ids become ages: 0 is dated 100 seconds back and 19 is dated 81 seconds back, so a
        // higher number is newer.
        ASSERT_TRUE(f.setFileTime(now.addSecs(n - 100), QFileDevice::FileModificationTime));
    }
    for (int i = 20; i < int(kMaxCachedCategories) + 5; ++i) {
        // arg() fills the lowest-numbered marker, here %1, and leaves the %3 of the escaped colon
        // alone: 20 gives /NL%3A20.json.
        QFile f(aspects_cache_dir() + QStringLiteral("/NL%3A%1.json").arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[]");
        f.close();
        // Closed and opened again so that the text is on disk before the time is set; a later
        // write would change the time once more.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(now.addSecs(i - 100), QFileDevice::FileModificationTime));
    }
    {
        QFile broken(aspects_cache_dir() + "/NL%3A1000.json");
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        // Cut off inside an object. The time of this write makes the file newer than the ids below
        // 100, so trimming leaves it for the read further down.
        broken.write("[{\"name\": ");
    }
    AspectsCache cache;
    // The folder holds six files more than the limit: ids 0 up to the limit plus 4, and the broken
    // one. The first question trims the six oldest, 0 to 5, so 6 is the oldest left.
    EXPECT_FALSE(cache.contains("NL", "5"));
    EXPECT_TRUE(cache.contains("NL", "6"));
    EXPECT_EQ(files_of_cache().names.size(), qsizetype(kMaxCachedCategories));
    EXPECT_FALSE(cache.get("NL", "1000").second);
    EXPECT_FALSE(cache.contains("NL", "1000"));
    // The broken file is kept under a name the cache no longer reads.
    const QStringList kept = QDir(aspects_cache_dir()).entryList({"NL%3A1000.json.broken-*"}, QDir::Files);
    // One file, though the category was asked for twice: once it is set aside, nothing is left
    // under the old name to set aside again.
    ASSERT_EQ(kept.size(), 1);
    QFile f(aspects_cache_dir() + "/" + kept[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "[{\"name\": ");
}

TEST(AspectsCacheStore, OlderSettingsMoveTheirCacheIntoTheFolderOnce) {
    TempSettings settings;
    settings.write_config(J(R"({"site": "NL", "taxonomy_cache": {"GB:1": [{"aspectName": "Brand"}],
        "GB:2": [{"name": "Old"}], "NL:3": [{"name": "Maat"}]}, "profiles": [{"id": "p1"}]})"));
    AspectsCache cache;
    EXPECT_TRUE(cache.names_aspect("NL", "3", "Maat"));
    EXPECT_EQ(settings.read_config(), J(R"({"site": "NL", "profiles": [{"id": "p1"}]})"));
    EXPECT_EQ(files_of_cache().names.size(), 3);
    // Written before the British site had one key: found under either spelling.
    EXPECT_EQ(aspects_cache_key("gb", "1"), "UK:1");
    EXPECT_EQ(aspects_cache_key("", "1"), "NL:1");
    EXPECT_TRUE(cache.contains("UK", "1"));
    EXPECT_TRUE(cache.names_aspect("gb", "1", "Brand"));
    // A fresh answer goes under "UK" and is read before the older "GB" entry.
    ASSERT_TRUE(cache.set("GB", "2", J(R"([{"name": "New"}])")));
    // A new instance is asked, so the fresh list has to win among the files too, not just in the
    // memory of the cache that stored it.
    const auto [records, present] = AspectsCache().get("GB", "2");
    ASSERT_TRUE(present);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "New");

    // An older version running alongside wrote its cache again: the folder's
    // newer lists stay, the settings' copy goes.
    settings.write_config(J(R"({"site": "NL", "taxonomy_cache": {"NL:3": [{"name": "Stale"}], "NL:4": []}})"));
    AspectsCache next;
    // NL:3 keeps Maat because the folder already had that category. NL:4 was not there, so it is
    // taken in, even with an empty list.
    EXPECT_TRUE(next.names_aspect("NL", "3", "Maat"));
    EXPECT_TRUE(next.contains("NL", "4"));
    EXPECT_EQ(settings.read_config(), J(R"({"site": "NL"})"));
}

namespace {

// An older settings file as big as their aspects cache made them: `lists`
// categories of `bytes` each, between the settings.
void write_older_settings(const QString& path, int lists, std::size_t bytes, const std::string& tail = "") {
    // Written piece by piece, so that a text of some 70 MB is not built in memory first. A failed
    // ASSERT here ends the helper, not the test that called it.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(R"({"site": "DE", "profiles": [{"id": "p1", "name": "Shoes"}], "taxonomy_cache": {)");
    for (int i = 0; i < lists; ++i) {
        // The comma goes before an entry: "NL:0" has none and "NL:1" starts with one, so the
        // object ends without a trailing comma.
        const std::string entry = std::string(i ? ", " : "") + "\"NL:" + std::to_string(i) +
                                  "\": " + aspects_of_size(bytes).dump();
        f.write(entry.data(), qint64(entry.size()));
    }
    f.write("}, \"location\": \"Utrecht\"");
    // tail must bring its own leading comma, as it lands between the last member and the closing
    // brace.
    f.write(tail.data(), qint64(tail.size()));
    f.write("}");
}

}  // namespace

TEST(AspectsCacheStore, AnOlderSettingsFileTooLargeToReadGivesUpItsSettingsOnce) {
    TempSettings settings;
    QDir().mkpath(settings.config_dir());
    // Seventy categories of 1 MB: past what the settings reader takes.
    write_older_settings(settings.config_file(), 70, 1024 * 1024);
    const qint64 size = QFileInfo(settings.config_file()).size();
    ASSERT_GT(size, qv::utils::kMaxSettingsBytes);
    // Plain loading has to fail, or the test would not reach the path that takes settings out of
    // an oversized file.
    ASSERT_EQ(qv::settings::load_checked().state, qv::utils::LoadState::Unreadable);

    // The shared cache may still hold what an earlier test's folder gave it, so it starts over
    // before the lists of this file are passed on.
    taxonomy_cache().reset();
    const qv::utils::StartupReport report = qv::utils::prepare_settings_folder(legacy_aspects_sink());
    EXPECT_TRUE(report.taken_out);
    EXPECT_EQ(settings.read_config(),
              J(R"({"site": "DE", "profiles": [{"id": "p1", "name": "Shoes"}], "location": "Utrecht"})"));
    // The old file kept whole, and the seller told where.
    ASSERT_FALSE(report.kept_as.isEmpty());
    EXPECT_EQ(QFileInfo(report.kept_as).size(), size);
    EXPECT_TRUE(report.notice().contains(report.kept_as)) << report.notice().toStdString();
    // The aspects in their folder, within its limits: the newest categories.
    const OnDisk disk = files_of_cache();
    EXPECT_LE(disk.bytes, kMaxAspectsCacheBytes);
    EXPECT_GT(disk.names.size(), 50);
    AspectsCache fresh;
    EXPECT_TRUE(fresh.names_aspect("NL", "69", "Merk"));
    EXPECT_FALSE(fresh.contains("NL", "0"));
    taxonomy_cache().reset();
    // Once: the next start finds settings as usual.
    EXPECT_TRUE(qv::utils::prepare_settings_folder(legacy_aspects_sink()).notice().isEmpty());
    // The location stands behind the cache in the old file, so finding it shows that the
    // extraction went on past the 70 MB of lists.
    EXPECT_EQ(settings.read_config()["location"], "Utrecht");
}

TEST(AspectsCacheStore, ALargeFileWhoseSettingsCannotBeTakenOutIsKeptAsideAsItIs) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
    };
    const Case cases[] = {
        {"cut off in the middle",
         [](const QString& p) {
             write_older_settings(p, 70, 1024 * 1024);
             // The last five characters go, so the location ends at "Utre" with no closing quote
             // or brace. The lists before it are complete, yet the settings are not taken out.
             ASSERT_TRUE(QFile::resize(p, QFileInfo(p).size() - 5));
         }},
        {"no JSON at all",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             ASSERT_TRUE(f.resize(qv::utils::kMaxSettingsBytes + 1));  // sparse
         }},
        {"settings too large without the cache too",
         [](const QString& p) {
             // The cache is one list of 100 letters, while the notes alone fill the limit, so
             // leaving the cache out does not bring the rest under it.
             write_older_settings(p, 1, 100, ", \"notes\": \"" + std::string(std::size_t(qv::utils::kMaxSettingsBytes), 'x') + "\"");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempSettings settings;
        QDir().mkpath(settings.config_dir());
        c.make(settings.config_file());
        const qint64 size = QFileInfo(settings.config_file()).size();
        taxonomy_cache().reset();
        const qv::utils::StartupReport report = qv::utils::prepare_settings_folder(legacy_aspects_sink());
        EXPECT_FALSE(report.taken_out);
        ASSERT_FALSE(report.kept_as.isEmpty());
        EXPECT_EQ(QFileInfo(report.kept_as).size(), size);
        EXPECT_TRUE(report.notice().contains("larger than 64 MB")) << report.notice().toStdString();
        EXPECT_FALSE(QFile::exists(settings.config_file()));
        taxonomy_cache().reset();
    }
}

TEST(AspectsCacheStore, AdoptsTheOlderCacheOfAFreshRead) {
    TempSettings settings;
    settings.write_config(J(R"({"site": "NL", "taxonomy_cache": {"NL:9": [{"name": "Maat"}]}})"));
    AspectsCache cache;
    Record cfg = settings.read_config();
    // Both the caller's copy and the settings file lose the old key, so saving cfg later does not
    // bring it back.
    cache.adopt_from(cfg);
    EXPECT_FALSE(cfg.contains("taxonomy_cache"));
    EXPECT_TRUE(cache.names_aspect("NL", "9", "Maat"));
    EXPECT_FALSE(settings.read_config().contains("taxonomy_cache"));
    EXPECT_TRUE(AspectsCache().contains("NL", "9"));
    Record later = J(R"({"taxonomy_cache": {"NL:10": []}})");
    cache.adopt_from(later);  // already loaded: only taken out of `later`
    EXPECT_FALSE(cache.contains("NL", "10"));
    EXPECT_FALSE(later.contains("taxonomy_cache"));
}

TEST(AspectRecords, NormalisedFromTheServerForm) {
    const Record raw = J(R"([
        {"localizedAspectName": "Brand", "aspectConstraint": {"aspectRequired": true, "aspectMode": "free_text"},
         "aspectValues": [{"localizedValue": "Nike"}, {"value": "Adidas"}, {"localizedValue": ""}, "Puma", "Nike"]},
        {"aspectName": "Size", "aspectConstraint": {"itemToAspectCardinality": "SINGLE", "mode": "SELECTION_ONLY"},
         "aspectValues": [], "values": ["S", "M"]},
        {"name": "Colour", "aspectConstraint": {"required": false}},
        {"localizedAspectName": " ", "aspectValues": ["x"]},
        "junk"
    ])");
    // Five entries give three aspects: the one with a blank name and the bare string are dropped.
    const auto aspects = _normalize_aspects(raw);
    ASSERT_EQ(aspects.size(), 3u);
    EXPECT_EQ(aspects[0].name, "Brand");
    EXPECT_TRUE(aspects[0].required);
    EXPECT_EQ(aspects[0].mode, "FREE_TEXT");
    // A value may come as localizedValue, as value or as a bare string. The empty one is skipped,
    // and the second Nike stays because duplicates are not removed.
    EXPECT_EQ(aspects[0].values, (QStringList{"Nike", "Adidas", "Puma", "Nike"}));
    // Size carries no required flag and still counts as required, whereas Colour says false
    // outright and does not.
    EXPECT_TRUE(aspects[1].required);
    EXPECT_TRUE(aspects[1].selection_only);
    // An empty aspectValues does not settle the matter: the list under "values" is used instead.
    EXPECT_EQ(aspects[1].values, (QStringList{"S", "M"}));
    EXPECT_FALSE(aspects[2].required);
    EXPECT_EQ(aspects[2].mode, "");
    EXPECT_EQ(_normalize_aspects(J(R"({"aspects": [{"name": "A"}]})")).size(), 1u);
}

// ---- the request -------------------------------------------------------------------------

using AspectsRequest = ServerTest;

TEST_F(AspectsRequest, AnswersFailuresAndRejectedCategories) {
    const FetchedAspects ok = _fetch_aspects("nl", " 100101 ");
    // The streamed text is evaluated when the assertion fails, so error is not dereferenced while
    // it is empty.
    ASSERT_FALSE(ok.error) << ok.error->toStdString();
    ASSERT_TRUE(ok.raw);
    EXPECT_TRUE(ok.raw->is_array());
    ASSERT_FALSE(ok.aspects.empty());
    EXPECT_EQ(ok.aspects[0].name, "Merk");
    const Record journal = server().journal_for("/taxonomy/aspects");
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_NE(journal[0]["query"].dump().find("NL"), std::string::npos);

    const FetchedAspects rejected = _fetch_aspects("NL", "999999");
    ASSERT_TRUE(rejected.error);
    EXPECT_TRUE(rejected.error->contains("400"));
    EXPECT_FALSE(rejected.raw);

    server().fault("/taxonomy/aspects", "500");
    const FetchedAspects failed = _fetch_aspects("NL", "100101");
    ASSERT_TRUE(failed.error);
    EXPECT_TRUE(failed.error->contains("500"));
    EXPECT_FALSE(failed.raw);
    EXPECT_TRUE(failed.aspects.empty());

    server().fault("/taxonomy/aspects", "status", 1, Record{{"status", 200}, {"body", {{"categoryId", "1"}}}});
    // A third outcome besides answer and failure: status 200 with no aspects list in the body.
    // Neither error nor raw is set, so a caller has to look at raw before it takes this for an
    // empty list.
    const FetchedAspects nothing = _fetch_aspects("NL", "100101");
    EXPECT_FALSE(nothing.error);
    EXPECT_FALSE(nothing.raw);

    server().fault("/taxonomy/aspects", "status", 1, Record{{"status", 200}, {"body", Record::array({{{"name", "A"}}})}});
    const FetchedAspects bare = _fetch_aspects("NL", "100101");
    ASSERT_TRUE(bare.raw);
    EXPECT_EQ(bare.aspects.size(), 1u);
}
