#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "base/json_file.h"
#include "server/server_client.h"
#include "settings/config.h"
#include "settings/dotenv.h"
#include "support/fixtures.h"
#include "support/settings_stress.h"

using qv::Record;
namespace cfgs = qv::settings;
namespace utils = qv::utils;

namespace {

// Runs the test inside an empty working directory, so no stray config.json
// of the build folder counts as a legacy file.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_old_cwd = QDir::currentPath();
        QDir::setCurrent(m_cwd.path());
    }
    void TearDown() override {
        utils::reset_file_ops();
        QDir::setCurrent(m_old_cwd);
    }
    QString cwd() const { return m_cwd.path(); }
    void write_cwd_config(const std::string& text) {
        QFile f(cwd() + "/config.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.c_str());
    }

    qv::test::TempSettings settings;

private:
    QTemporaryDir m_cwd;
    QString m_old_cwd;
};

void write_text(const QString& path, const char* text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

std::vector<std::string> keys_of(const Record& r) {
    std::vector<std::string> out;
    for (auto it = r.begin(); it != r.end(); ++it) out.push_back(it.key());
    return out;
}

// A copy of this program started by the stress test below runs as one of its
// writer processes and never reaches the tests.
const bool kStressWorkerChecked = (qv::test::exit_if_stress_worker(), true);

const std::vector<std::string> kDefaultKeys = {
    "listing_type", "condition",       "duration",          "description_html", "location",
    "quantity",     "quantity_source", "schedule_datetime", "images_folder",    "server"};

}  // namespace

TEST_F(SettingsTest, EmptyFolderGivesDefaultsOrNothing) {
    Record merged = utils::load_config();
    EXPECT_EQ(keys_of(merged), kDefaultKeys);
    EXPECT_EQ(merged["server"], (Record{{"base_url", utils::PRODUCTION_SERVER_BASE}}));
    EXPECT_EQ(merged["quantity"], 1);
    EXPECT_EQ(merged["description_html"].get<std::string>(),
              "<span style=\"color:#6294df\"><h1><b>{{title}}</b></h1>\n"
              "    {{description}}\n"
              "    <h2>Pictures</h2>\n"
              "    {{image1}} {{image2}} {{image3}}\n"
              "    <br><br>\n"
              "    <span style=\"font-family:Arial; font-size:12px\">Thank you for shopping<br></span>");
    for (auto pair : {cfgs::Pair::Compact, cfgs::Pair::CategoryMapping, cfgs::Pair::TitleCoding}) {
        EXPECT_EQ(cfgs::load(pair), Record::object());
    }
    EXPECT_FALSE(QFile::exists(settings.config_file())) << "reading must not create the file";
}

TEST_F(SettingsTest, MergedStoreLaysStoredKeysOverDefaults) {
    settings.write_config(Record{{"custom", "x"},
                                 {"server", {{"timeout_seconds", 5}}},
                                 {"location", "Utrecht"},
                                 {"image_upload_base_url", "https://img.example/up"}});
    Record merged = utils::load_config();
    // The stored server object replaces the default one whole.
    EXPECT_EQ(merged["server"], (Record{{"timeout_seconds", 5}}));
    EXPECT_EQ(merged["location"], "Utrecht");
    EXPECT_EQ(merged["image_upload_base_url"], "https://img.example/up/");

    utils::save_config(merged);
    Record saved = settings.read_config();
    std::vector<std::string> expected = kDefaultKeys;
    expected.push_back("custom");
    expected.push_back("image_upload_base_url");
    EXPECT_EQ(keys_of(saved), expected) << "default keys first, then the others in stored order";

    settings.write_config(Record{{"image_upload_base_url", ""}});
    EXPECT_EQ(utils::load_config()["image_upload_base_url"], "");
}

TEST_F(SettingsTest, NonObjectOrBrokenContentReadsEmpty) {
    for (const char* text : {"[1, 2, 3]", "{not json", "\"text\"", "42"}) {
        SCOPED_TRACE(text);
        settings.write_config_text(text);
        EXPECT_EQ(keys_of(utils::load_config()), kDefaultKeys);
        for (auto pair : {cfgs::Pair::Compact, cfgs::Pair::CategoryMapping, cfgs::Pair::TitleCoding}) {
            EXPECT_EQ(cfgs::load(pair), Record::object());
        }
        EXPECT_EQ(settings.read_config_text(), text) << "readers leave the file as it is";
    }
    settings.write_config_text("null");
    EXPECT_EQ(cfgs::load(), Record::object());
}

TEST_F(SettingsTest, LegacyFileIsCopiedOnlyWhenNoSettingsFileExists) {
    write_cwd_config(R"({"site": "DE", "legacy": true})");

    // The profiles window's pair reads it in place and never copies it.
    EXPECT_EQ(cfgs::load(cfgs::Pair::CategoryMapping)["site"], "DE");
    EXPECT_FALSE(QFile::exists(settings.config_file()));

    // The start window's pair copies it into the settings folder once.
    EXPECT_EQ(cfgs::load(cfgs::Pair::Compact)["site"], "DE");
    EXPECT_EQ(settings.read_config()["legacy"], true);

    // A malformed settings file is never replaced by the legacy copy.
    settings.write_config_text("{broken");
    EXPECT_EQ(cfgs::load(cfgs::Pair::Compact), Record::object());
    EXPECT_EQ(settings.read_config_text(), "{broken");

    // The item-specifics editor's pair looks in the same places and copies too.
    QFile::remove(settings.config_file());
    EXPECT_EQ(cfgs::load(cfgs::Pair::ItemSpecifics)["site"], "DE");
    EXPECT_EQ(settings.read_config()["legacy"], true);
}

TEST_F(SettingsTest, TitleCodingPairSavesItsLegacyCopy) {
    write_cwd_config(R"({"code_mappings": [{"code": "AB"}]})");
    EXPECT_EQ(cfgs::load(cfgs::Pair::TitleCoding)["code_mappings"][0]["code"], "AB");
    EXPECT_EQ(settings.read_config()["code_mappings"][0]["code"], "AB");
}

TEST_F(SettingsTest, NonAsciiIsWrittenAsItselfWithTwoBlankIndent) {
    ASSERT_TRUE(cfgs::save(Record{{"location", "Düsseldorf"}, {"note", "café"}}));
    std::string text = settings.read_config_text();
    EXPECT_NE(text.find("Düsseldorf"), std::string::npos);
    EXPECT_EQ(text.find("\\u"), std::string::npos);
    EXPECT_EQ(text, "{\n  \"location\": \"Düsseldorf\",\n  \"note\": \"café\"\n}");
}

TEST_F(SettingsTest, FolderAndFilesAreReadableByTheUserOnly) {
    ASSERT_TRUE(cfgs::save(Record{{"api_key", "secret"}}));
    struct stat st {};
    ASSERT_EQ(::stat(settings.config_dir().toStdString().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(settings.config_file().toStdString().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    utils::save_config(Record{{"api_key", "secret"}});
    ASSERT_EQ(::stat(settings.config_file().toStdString().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, BrokenFileIsKeptAsideBeforeASaveReplacesIt) {
    settings.write_config_text("{\"site\": \"NL\", oops");
    // A change cannot be built on a file that did not read: it is refused and
    // the file stays for the seller to repair or for the next start to keep aside.
    EXPECT_FALSE(cfgs::update([](Record& cfg) { cfg["site"] = "DE"; }));
    EXPECT_EQ(settings.read_config_text(), "{\"site\": \"NL\", oops");

    // A whole new object (an account's own settings going live) keeps it aside first.
    EXPECT_TRUE(cfgs::save(Record{{"site", "DE"}}));
    EXPECT_EQ(settings.read_config(), (Record{{"site", "DE"}}));
    QStringList aside = QDir(settings.config_dir()).entryList({"config.json.broken-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(settings.config_dir() + "/" + aside.front());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll().toStdString(), "{\"site\": \"NL\", oops");

    // The merged store keeps a broken file too.
    settings.write_config_text("[\"not an object\"]");
    utils::save_config(Record::object());
    EXPECT_EQ(QDir(settings.config_dir()).entryList({"config.json.broken-*"}).size(), 2);
}

// Injected refusals: every replace is refused for lack of permission.
struct RefusalLog {
    std::vector<double> pauses;
    int writes = 0;
    int replaces = 0;
};

utils::FileOps refusing_replace(RefusalLog& log) {
    utils::FileOps ops = utils::default_file_ops();
    auto real_write = ops.write;
    ops.write = [&log, real_write](const std::string& p, const std::string& b) {
        ++log.writes;
        return real_write(p, b);
    };
    ops.replace = [&log](const std::string&, const std::string&) {
        ++log.replaces;
        return std::make_error_code(std::errc::permission_denied);
    };
    ops.sleep = [&log](double s) { log.pauses.push_back(s); };
    return ops;
}

TEST_F(SettingsTest, PermissionRefusalsRetryThenGiveUpOrWriteDirectly) {
    settings.write_config(Record{{"site", "NL"}});
    RefusalLog raw;
    utils::set_file_ops(refusing_replace(raw));
    EXPECT_FALSE(cfgs::save(Record{{"site", "DE"}}));
    EXPECT_EQ(raw.replaces, 5);
    EXPECT_EQ(raw.pauses, (std::vector<double>{0.05, 0.05, 0.05, 0.05}));
    EXPECT_EQ(settings.read_config(), (Record{{"site", "NL"}})) << "a raw save that gives up changes nothing";

    RefusalLog merged;
    utils::set_file_ops(refusing_replace(merged));
    EXPECT_NO_THROW(utils::save_config(Record{{"site", "DE"}}));
    EXPECT_EQ(merged.replaces, 8);
    double total = 0;
    for (double p : merged.pauses) total += p;
    EXPECT_NEAR(total, 1.08, 1e-9);
    EXPECT_EQ(settings.read_config()["site"], "DE") << "the last resort is a direct write";

    // No temp files are left behind (the lock file stays for the next writer).
    QStringList left = QDir(settings.config_dir()).entryList(QDir::Files);
    EXPECT_EQ(left, (QStringList{"config.json", "config.json.lock"}));
}

TEST_F(SettingsTest, MergedSaveRaisesOtherFailuresAndKeepsTheFile) {
    settings.write_config(Record{{"site", "NL"}});
    utils::FileOps ops = utils::default_file_ops();
    ops.replace = [](const std::string&, const std::string&) { return std::make_error_code(std::errc::io_error); };
    utils::set_file_ops(ops);
    EXPECT_THROW(utils::save_config(Record{{"site", "DE"}}), std::system_error);
    EXPECT_FALSE(cfgs::save(Record{{"site", "DE"}})) << "the raw pair never raises";
    utils::reset_file_ops();
    EXPECT_EQ(settings.read_config(), (Record{{"site", "NL"}}));
}

TEST_F(SettingsTest, ConcurrentWritersNeverLoseEachOthersKeys) {
    constexpr int kThreads = 4, kRounds = 60;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kRounds; ++i) {
                std::string key = "t" + std::to_string(t) + "_" + std::to_string(i);
                if (t % 2 == 0) {
                    cfgs::update([&](Record& cfg) { cfg[key] = i; });
                } else {
                    utils::update_merged([&](Record& cfg) { cfg[key] = i; });
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    Record cfg = cfgs::load();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kRounds; ++i) {
            EXPECT_TRUE(cfg.contains("t" + std::to_string(t) + "_" + std::to_string(i))) << t << "/" << i;
        }
    }
}

// A settings file that is there but cannot be read, for a moment or for good.
struct ReadFault {
    const char* what;
    int times;  // failing reads before the real one; -1 for every read
    std::errc error;
    bool half_file;  // the failing read gives the first bytes of the file instead of an error
    utils::LoadState expected;
};

TEST_F(SettingsTest, FileThatExistsButCannotBeReadIsNeverTakenForMissing) {
    const ReadFault faults[] = {
        {"refused for a moment", 2, std::errc::permission_denied, false, utils::LoadState::Ok},
        {"half a file for a moment", 1, std::errc{}, true, utils::LoadState::Ok},
        {"refused throughout", -1, std::errc::permission_denied, false, utils::LoadState::Unreadable},
        {"disk error throughout", -1, std::errc::io_error, false, utils::LoadState::Unreadable},
        {"half a file throughout", -1, std::errc{}, true, utils::LoadState::Broken},
    };
    write_cwd_config(R"({"site": "DE", "legacy": true})");
    const Record stored{{"site", "NL"}, {"keep", 1}};
    for (const auto& f : faults) {
        SCOPED_TRACE(f.what);
        settings.write_config(stored);
        const std::string text_before = settings.read_config_text();
        auto failures_left = std::make_shared<int>(f.times);
        std::vector<double> pauses;
        utils::FileOps ops = utils::default_file_ops();
        auto real_read = ops.read;
        const std::string target = settings.config_file().toStdString();
        ops.read = [=](const std::string& path, std::string& bytes) -> std::error_code {
            if (path != target || *failures_left == 0) return real_read(path, bytes);
            if (*failures_left > 0) --*failures_left;
            if (!f.half_file) return std::make_error_code(f.error);
            std::error_code ec = real_read(path, bytes);
            bytes.resize(bytes.size() / 2);
            return ec;
        };
        ops.sleep = [&pauses](double s) { pauses.push_back(s); };
        utils::set_file_ops(ops);

        const cfgs::Loaded got = cfgs::load_checked();
        EXPECT_EQ(got.state, f.expected);
        if (f.expected == utils::LoadState::Ok) {
            EXPECT_EQ(got.cfg, stored);
            EXPECT_EQ(pauses.size(), static_cast<size_t>(f.times)) << "read again after a short pause";
            EXPECT_TRUE(cfgs::update([](Record& cfg) { cfg["site"] = "UK"; }));
            EXPECT_EQ(settings.read_config(), (Record{{"site", "UK"}, {"keep", 1}}));
        } else {
            EXPECT_FALSE(got.ok());
            EXPECT_EQ(got.cfg, Record::object());
            EXPECT_FALSE(got.error.empty());
            // No legacy copy, no change saved over it, through any route.
            EXPECT_EQ(cfgs::load(cfgs::Pair::ItemSpecifics), Record::object());
            bool called = false;
            EXPECT_FALSE(cfgs::update([&](Record& cfg) {
                called = true;
                cfg["site"] = "UK";
            }));
            EXPECT_FALSE(called);
            EXPECT_THROW(utils::update_merged([](Record& cfg) { cfg["site"] = "UK"; }), std::system_error);
            EXPECT_EQ(utils::load_config_checked().state, f.expected);
            (void)qv::api::ServerConfig::from_config();
            EXPECT_EQ(settings.read_config_text(), text_before) << "the file is left as it was";
        }
        utils::reset_file_ops();
    }
}

TEST_F(SettingsTest, SettingsFileThatIsAFolderIsLeftDuringTheRunAndKeptAsideAtTheNextStart) {
    // A real file that opens but does not read, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(settings.config_file() + "/inside"));
    write_cwd_config(R"({"site": "DE"})");
    EXPECT_EQ(cfgs::load_checked().state, utils::LoadState::Unreadable);
    EXPECT_EQ(cfgs::load(), Record::object()) << "no legacy copy";
    EXPECT_FALSE(cfgs::update([](Record& cfg) { cfg["site"] = "UK"; }));
    EXPECT_NO_THROW((void)qv::api::ServerConfig::from_config());
    EXPECT_TRUE(QFileInfo(settings.config_file()).isDir());
    EXPECT_TRUE(QDir(settings.config_dir()).entryList({"config.json.broken-*"}, QDir::AllEntries).isEmpty());

    // At the start it is set aside whole, and the seller is told where.
    const utils::StartupReport report = utils::prepare_settings_folder();
    ASSERT_FALSE(report.kept_as.isEmpty());
    EXPECT_TRUE(report.unreadable.isEmpty());
    EXPECT_TRUE(report.notice().contains(report.kept_as)) << report.notice().toStdString();
    EXPECT_TRUE(report.notice().contains("not a regular file")) << report.notice().toStdString();
    EXPECT_TRUE(QFileInfo(report.kept_as + "/inside").isDir());
    EXPECT_FALSE(QFileInfo::exists(settings.config_file()));
    EXPECT_TRUE(cfgs::update([](Record& cfg) { cfg["site"] = "UK"; }));
    EXPECT_EQ(settings.read_config(), (Record{{"site", "UK"}}));
}

// Restores a resource limit and the signal that exceeding it sends.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old);
        old_handler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, old_handler);
    }
    rlimit old{};
    sighandler_t old_handler{};
};

TEST_F(SettingsTest, DirectWriteThatDoesNotFitLeavesTheFileWhole) {
    settings.write_config(Record{{"site", "NL"}});
    const std::string before = settings.read_config_text();
    // The folder refuses new files and every replace; config.json itself is
    // writable, but the disk has room for only 4 KB of it.
    utils::FileOps ops = utils::default_file_ops();
    auto real_write = ops.write;
    const std::string target = settings.config_file().toStdString();
    ops.write = [=](const std::string& path, const std::string& bytes) {
        if (path != target) return std::make_error_code(std::errc::permission_denied);
        return real_write(path, bytes);
    };
    ops.replace = [](const std::string&, const std::string&) { return std::make_error_code(std::errc::permission_denied); };
    ops.sleep = [](double) {};
    utils::set_file_ops(ops);
    {
        FileSizeLimit limit(4096);
        EXPECT_THROW(utils::save_config(Record{{"site", "DE"}, {"notes", std::string(20000, 'x')}}), std::system_error)
            << "a save that did not happen is not reported as done";
    }
    EXPECT_EQ(settings.read_config_text(), before);

    // When it fits, the direct write is the whole new text.
    utils::save_config(Record{{"site", "DE"}});
    EXPECT_EQ(settings.read_config()["site"], "DE");
    EXPECT_EQ(utils::load_config_checked().state, utils::LoadState::Ok);
}

TEST_F(SettingsTest, StartUpTidiesTheSettingsFolder) {
    QDir().mkpath(settings.config_dir());
    ASSERT_EQ(::chmod(settings.config_dir().toStdString().c_str(), 0755), 0);
    const QString dir = settings.config_dir();
    // Process ids beyond any the system hands out: their writers are gone.
    const QStringList leftovers = {"config.999999991.4712.3.tmp",
                                   "config.json.tmp.999999992.4712.0123456789abcdef0123456789abcdef",
                                   "accounts_index.json.tmp.999999993.2.ffffffffffffffffffffffffffffffff"};
    const QString mine = QString::number(::getpid());
    const QStringList kept = {"accounts_index.json", "notes.tmp", "config.json.lock", "config_seller.json",
                              "config.json.broken-20240101-120000",
                              "category_tree_NL.json.tmp." + mine + ".1.0123456789abcdef0123456789abcdef"};
    for (const QString& name : leftovers + kept) {
        QFile f(dir + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    settings.write_config(Record{{"site", "NL"}});

    utils::StartupReport report = utils::prepare_settings_folder();
    struct stat st {};
    ASSERT_EQ(::stat(dir.toStdString().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a looser folder is tightened";
    for (const QString& name : leftovers) EXPECT_FALSE(QFile::exists(dir + "/" + name)) << name.toStdString();
    for (const QString& name : kept) EXPECT_TRUE(QFile::exists(dir + "/" + name)) << name.toStdString();
    EXPECT_TRUE(report.notice().isEmpty());
    EXPECT_EQ(settings.read_config(), (Record{{"site", "NL"}}));

    // A settings file that holds no settings: kept aside once, and the seller is told where.
    settings.write_config_text("{\"site\": \"NL\", \"profiles\": [");
    report = utils::prepare_settings_folder();
    ASSERT_FALSE(report.kept_as.isEmpty());
    EXPECT_TRUE(report.notice().contains(report.kept_as)) << report.notice().toStdString();
    QFile aside(report.kept_as);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll().toStdString(), "{\"site\": \"NL\", \"profiles\": [");
    EXPECT_FALSE(QFile::exists(settings.config_file()));
    EXPECT_TRUE(utils::prepare_settings_folder().notice().isEmpty()) << "told once";
}

TEST_F(SettingsTest, SettingsNestedTooDeepAreKeptAsideLikeAnyBrokenFile) {
    // A taxonomy answer nested 100,000 deep in 200 KB: a recursive parse ends
    // the program at start-up.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string text = "{\"site\": \"DE\", \"taxonomy_cache\": {\"NL:11450\": " + deep + "}}";
    settings.write_config_text(text);
    const utils::Loaded l = cfgs::load_checked();
    EXPECT_EQ(l.state, utils::LoadState::Broken);
    EXPECT_EQ(l.error, "nested deeper than 256 levels");
    EXPECT_EQ(utils::load_config_checked().state, utils::LoadState::Broken);
    const utils::StartupReport report = utils::prepare_settings_folder();
    ASSERT_FALSE(report.kept_as.isEmpty());
    EXPECT_TRUE(report.notice().contains(report.kept_as));
    QFile aside(report.kept_as);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll().toStdString(), text);
    EXPECT_TRUE(cfgs::update([](Record& cfg) { cfg["site"] = "NL"; }));
    EXPECT_EQ(settings.read_config(), (Record{{"site", "NL"}}));

    // What would be set aside at the next start is never written.
    Record deep_value = Record::array();
    for (int i = 0; i < 300; ++i) deep_value = Record::array({std::move(deep_value)});
    EXPECT_FALSE(cfgs::update([&](Record& cfg) { cfg["notes"] = deep_value; }));
    EXPECT_THROW(utils::update_merged([&](Record& cfg) { cfg["notes"] = deep_value; }), std::system_error);
    EXPECT_FALSE(utils::write_plain(cwd() + "/other.json", Record{{"notes", deep_value}}));
    EXPECT_EQ(settings.read_config(), (Record{{"site", "NL"}}));
}

TEST_F(SettingsTest, NoWriterMakesTheFileLargerThanItsReaderAccepts) {
    settings.write_config(Record{{"site", "NL"}});
    const std::string before = settings.read_config_text();
    // Written with its key, a note this long passes the reader's limit.
    const std::string over(std::size_t(utils::kMaxSettingsBytes), 'x');
    const auto thrown = [](const std::function<void()>& write) {
        try {
            write();
            return false;
        } catch (const std::system_error&) {
            return true;
        }
    };
    struct Writer {
        const char* name;
        std::function<bool()> refused;
    };
    const Writer writers[] = {
        {"update", [&] { return !cfgs::update([&](Record& cfg) { cfg["notes"] = over; }); }},
        {"save", [&] { return !cfgs::save(Record{{"site", "NL"}, {"notes", over}}); }},
        {"update_merged", [&] { return thrown([&] { utils::update_merged([&](Record& cfg) { cfg["notes"] = over; }); }); }},
        {"save_config", [&] { return thrown([&] { utils::save_config(Record{{"notes", over}}); }); }},
        {"write_plain", [&] { return !utils::write_plain(settings.config_file(), Record{{"notes", over}}); }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        EXPECT_TRUE(w.refused());
        // The seller's settings stay as they were, readable at the next start.
        EXPECT_EQ(settings.read_config_text(), before);
    }
    // A file of exactly the limit is written and read back.
    const std::size_t room = std::size_t(utils::kMaxSettingsBytes) - qv::json_file_text(Record{{"notes", ""}}).size();
    ASSERT_TRUE(cfgs::save(Record{{"notes", std::string(room, 'x')}}));
    EXPECT_EQ(QFileInfo(settings.config_file()).size(), utils::kMaxSettingsBytes);
    const utils::Loaded l = cfgs::load_checked();
    EXPECT_EQ(l.state, utils::LoadState::Ok);
    EXPECT_EQ(qv::text_at(l.cfg, "notes").size(), qsizetype(room));
}

// Every way a settings file can fail to read as settings.
struct UnreadableSettings {
    const char* name;
    std::function<void(const QString&)> make;
    const char* error;
    utils::LoadState state;
};
const UnreadableSettings kUnreadableSettings[] = {
    {"half a JSON text", [](const QString& p) { write_text(p, "{\"site\": \"NL\", \"profiles\": ["); },
     "not valid JSON", utils::LoadState::Broken},
    {"a byte that is no UTF-8", [](const QString& p) { write_text(p, "{\"location\": \"K\xF6ln\"}"); },
     "not valid JSON", utils::LoadState::Broken},
    {"no object", [](const QString& p) { write_text(p, "[\"not\", \"settings\"]"); }, "not a settings object",
     utils::LoadState::Broken},
    // Opening a FIFO nobody writes to waits forever with a plain open.
    {"FIFO", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
     "not a regular file", utils::LoadState::Unreadable},
    // Read to its end, /dev/zero fills memory until the program is killed.
    {"link to /dev/zero", [](const QString& p) { ASSERT_TRUE(QFile::link("/dev/zero", p)); }, "not a regular file",
     utils::LoadState::Unreadable},
    {"a link to itself", [](const QString& p) { ASSERT_TRUE(QFile::link(p, p)); }, "Too many levels of symbolic links",
     utils::LoadState::Unreadable},
    {"over the size limit, and no JSON",
     [](const QString& p) {
         QFile f(p);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         ASSERT_TRUE(f.resize(utils::kMaxSettingsBytes + 1));  // sparse
     },
     "larger than 64 MB", utils::LoadState::Unreadable},
};

TEST_F(SettingsTest, SettingsFileThatCannotBeReadIsKeptAsideAtStartAndNeverWaitedForNorReadWhole) {
    for (const UnreadableSettings& c : kUnreadableSettings) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(settings.config_dir());
        for (const QString& f : QDir(settings.config_dir()).entryList({"config.json*"}, QDir::AllEntries | QDir::System))
            QFile::remove(settings.config_dir() + "/" + f);
        c.make(settings.config_file());
        const qint64 size = QFileInfo(settings.config_file()).size();
        const utils::Loaded l = cfgs::load_checked();
        EXPECT_EQ(l.state, c.state);
        EXPECT_EQ(l.error, c.error);
        // During a run nothing is built on it.
        EXPECT_FALSE(cfgs::update([](Record& cfg) { cfg["site"] = "UK"; }));

        const utils::StartupReport report = utils::prepare_settings_folder();
        ASSERT_FALSE(report.kept_as.isEmpty());
        EXPECT_FALSE(report.taken_out);
        EXPECT_TRUE(report.notice().contains(c.error)) << report.notice().toStdString();
        EXPECT_TRUE(report.notice().contains(report.kept_as)) << report.notice().toStdString();
        EXPECT_FALSE(QFileInfo::exists(settings.config_file()) || QFileInfo(settings.config_file()).isSymLink());
        const QFileInfo kept(report.kept_as);
        EXPECT_TRUE(kept.exists() || kept.isSymLink());
        if (kept.isFile() && !kept.isSymLink()) EXPECT_EQ(kept.size(), size);
        EXPECT_TRUE(utils::prepare_settings_folder().notice().isEmpty()) << "told once";
        EXPECT_TRUE(cfgs::update([](Record& cfg) { cfg["site"] = "UK"; }));
        EXPECT_EQ(settings.read_config(), (Record{{"site", "UK"}}));
    }
}

TEST_F(SettingsTest, AWholeNewSettingsObjectNeverReplacesAFileThatCannotBeRead) {
    struct Writer {
        const char* name;
        std::function<void()> save;
    };
    const Writer writers[] = {
        {"save", [] { EXPECT_TRUE(cfgs::save(Record{{"site", "DE"}})); }},
        {"save_config", [] { utils::save_config(Record{{"site", "DE"}}); }},
    };
    for (const Writer& w : writers) {
        for (const UnreadableSettings& c : kUnreadableSettings) {
            SCOPED_TRACE(std::string(w.name) + ", " + c.name);
            QDir().mkpath(settings.config_dir());
            for (const QString& f :
                 QDir(settings.config_dir()).entryList({"config.json*"}, QDir::AllEntries | QDir::System))
                QFile::remove(settings.config_dir() + "/" + f);
            c.make(settings.config_file());
            w.save();
            EXPECT_EQ(settings.read_config()["site"], "DE");
            EXPECT_EQ(QDir(settings.config_dir()).entryList({"config.json.broken-*"}, QDir::AllEntries | QDir::System).size(),
                      1);
        }
    }
}

TEST_F(SettingsTest, EveryAccessRouteSharesOneLock) {
    // Three writers, one per way into the file, and a reader that must never
    // see the file without the key written before they started.
    cfgs::update([](Record& cfg) { cfg["before"] = true; });
    constexpr int kCycles = 200;
    std::atomic<bool> writing{true};
    std::atomic<int> bad_reads{0};
    std::thread reader([&] {
        while (writing.load()) {
            if (!utils::load_config().contains("before")) ++bad_reads;
            if (!cfgs::load().contains("before")) ++bad_reads;
        }
    });
    auto count = [](Record& cfg, const char* key) { cfg[key] = cfg.value(key, 0) + 1; };
    std::vector<std::thread> writers;
    writers.emplace_back([&] {
        for (int i = 0; i < kCycles; ++i) utils::update_merged([&](Record& cfg) { count(cfg, "merged"); });
    });
    writers.emplace_back([&] {
        for (int i = 0; i < kCycles; ++i) cfgs::update([&](Record& cfg) { count(cfg, "start"); });
    });
    writers.emplace_back([&] {
        for (int i = 0; i < kCycles; ++i) {
            cfgs::update([&](Record& cfg) { count(cfg, "specifics"); }, cfgs::Pair::ItemSpecifics);
        }
    });
    for (auto& w : writers) w.join();
    writing = false;
    reader.join();
    const Record cfg = cfgs::load();
    for (const char* key : {"merged", "start", "specifics"}) EXPECT_EQ(cfg.value(key, 0), kCycles) << key;
    EXPECT_EQ(bad_reads.load(), 0);
}

TEST_F(SettingsTest, AReaderMayLeaveOutTheAspectsCache) {
    // A window's snapshot never reads the aspects cache from it: it is read
    // past, and everything else is as a full read gives it.
    const Record stored = Record::parse(R"({"site": "NL",
        "taxonomy_cache": {"NL:1": [{"localizedAspectName": "Merk", "aspectValues": [{"localizedValue": "Zara"}]}]},
        "profiles": [{"id": "p1", "taxonomy_cache": "kept: not at the top"}], "last": {"a": [1, 2]}})");
    settings.write_config(stored);
    Record without = stored;
    without.erase("taxonomy_cache");
    EXPECT_EQ(cfgs::load_skipping("taxonomy_cache"), without);
    EXPECT_EQ(cfgs::load(), stored);
    // A broken file reads as nothing either way, and is still told apart from a missing one.
    settings.write_config_text(R"({"site": "NL", "taxonomy_cache": {"NL:1": [)");
    EXPECT_EQ(cfgs::load_checked(cfgs::Pair::Compact, "taxonomy_cache").state, utils::LoadState::Broken);
    EXPECT_EQ(cfgs::load_skipping("taxonomy_cache"), Record::object());
}

TEST_F(SettingsTest, ProcessesAndThreadsKilledMidWriteLoseNothing) {
    const qv::test::StressPlan plan{.processes = 4,
                                    .process_threads = 2,
                                    .local_threads = 2,
                                    .cycles = 24,
                                    .kill = 2,
                                    .seed_keys = 100,
                                    .worker_argv = {QFile::symLinkTarget("/proc/self/exe").toStdString()}};
    const qv::test::StressOutcome out = qv::test::run_settings_stress(plan);
    EXPECT_EQ(out.failed_workers, 0);
    EXPECT_EQ(out.failed_updates, 0);
    EXPECT_EQ(out.lost_keys, 0);
    EXPECT_EQ(out.corrupt_files, 0);
    EXPECT_EQ(out.temp_files_after_restart, 0);
    EXPECT_GT(out.updates, 0);
}

TEST(SettingsPaths, FolderFollowsXdgConfigHome) {
    {
        qv::test::ScopedEnv xdg("XDG_CONFIG_HOME", std::string("/tmp/xdg-here"));
        EXPECT_EQ(utils::user_config_dir(), "/tmp/xdg-here/tavrenor");
        EXPECT_EQ(utils::config_path(), "/tmp/xdg-here/tavrenor/config.json");
    }
    qv::test::ScopedEnv xdg("XDG_CONFIG_HOME", std::string(""));
    EXPECT_EQ(utils::user_config_dir(), QDir::homePath() + "/.config/tavrenor");
}

// A home folder whose path holds "%1" (a seller's "50%1 off" folder name)
// must not bend where the temporary files of a save go.
TEST(SettingsPaths, FolderWithPercentMarkersSavesInBothStores) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.path() + "/50%1 off %2%3";
    ASSERT_TRUE(QDir().mkpath(home));
    qv::test::ScopedEnv xdg("XDG_CONFIG_HOME", home.toStdString());
    ASSERT_TRUE(cfgs::save(Record{{"location", "Delft"}}));
    EXPECT_EQ(cfgs::load()["location"], "Delft");
    ASSERT_NO_THROW(utils::save_config(Record{{"site", "DE"}}));
    EXPECT_EQ(utils::load_config()["site"], "DE");
    // Nothing but the settings and the lock beside them: no stray temporary file.
    const QStringList left = QDir(home + "/tavrenor").entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(left, (QStringList{"config.json", "config.json.lock"}));
}

struct DotenvCase {
    const char* text;
    std::vector<std::pair<const char*, const char*>> pairs;
};

TEST(Dotenv, ReadsEveryLineForm) {
    const DotenvCase cases[] = {
        {"TAVR_ENV=dev", {{"TAVR_ENV", "dev"}}},
        {"# comment\n\nexport TAVR_SERVER_URL = http://127.0.0.1:7777 \n", {{"TAVR_SERVER_URL", "http://127.0.0.1:7777"}}},
        {"A=\"quoted # not a comment\"\nB='single'", {{"A", "quoted # not a comment"}, {"B", "single"}}},
        {"A=value # trailing comment", {{"A", "value"}}},
        {"no equals sign\n=novalue\n1BAD=x", {}},
        {"EMPTY=", {{"EMPTY", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = utils::parse_dotenv(QString::fromUtf8(c.text));
        ASSERT_EQ(got.size(), c.pairs.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, c.pairs[i].first);
            EXPECT_EQ(got[i].second, c.pairs[i].second);
        }
    }
}

TEST(Dotenv, FileValuesOverrideTheEnvironment) {
    QTemporaryDir dir;
    QFile f(dir.path() + "/.env");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("QV_TEST_DOTENV=from_file\n");
    f.close();
    qv::test::ScopedEnv env("QV_TEST_DOTENV", std::string("from_process"));
    EXPECT_EQ(utils::load_dotenv(dir.path() + "/.env").set, 1);
    EXPECT_EQ(qEnvironmentVariable("QV_TEST_DOTENV"), "from_file");
    EXPECT_EQ(utils::load_dotenv(dir.path() + "/missing.env").set, 0);
}

TEST(Dotenv, AFileThatIsNoRegularFileOrTooLargeSetsNothingAndNeverWaits) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/.env";
    const auto write = [&path](const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    };
    // Lines of comment fill it up to its size.
    const auto sized = [](qint64 size) {
        QByteArray b = "QV_TEST_DOTENV_SPECIAL=read\n";
        while (b.size() < size) b += "# " + QByteArray(std::min<qint64>(78, size - b.size() - 3), 'x') + "\n";
        return b.left(size);
    };
    struct Case {
        const char* name;
        std::function<void()> make;
        int set;  // variables the load sets
    };
    const Case cases[] = {
        // Read before the first window: the program would never show one.
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }, 0},
        {"link to /dev/zero", [&] { ASSERT_TRUE(QFile::link("/dev/zero", path)); }, 0},
        {"over the size limit", [&] { write(sized(utils::kMaxDotenvBytes + 1)); }, 0},
        {"at the size limit", [&] { write(sized(utils::kMaxDotenvBytes)); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        c.make();
        qv::test::ScopedEnv env("QV_TEST_DOTENV_SPECIAL", std::nullopt);
        int set = -1;
        EXPECT_TRUE(qv::test::ends_without_a_writer(path, [&] { set = utils::load_dotenv(path).set; }));
        EXPECT_EQ(set, c.set);
        EXPECT_EQ(qEnvironmentVariableIsSet("QV_TEST_DOTENV_SPECIAL"), c.set == 1);
    }
}

// What may stand at the settings lock's name instead of a lock file the
// program can take: each leaves no lock between running copies, so every
// save is refused (and the seller told why) instead of made without it.
struct BrokenLock {
    const char* name;
    std::function<void(const QString& lock)> make;
    const char* why;  // in the message
    bool another_user_for_root = false;  // run as root, it needs a second user
    // The start that ends the run sets it aside as what the seller cannot
    // have put there: another user's file.
    bool set_aside_at_start = false;
};

const BrokenLock kBrokenLocks[] = {
    {"a folder", [](const QString& lock) { ASSERT_TRUE(QDir().mkpath(lock + "/inside")); }, "it is a folder"},
    {"a link to a file",
     [](const QString& lock) {
         write_text(lock + ".target", "");
         ASSERT_TRUE(QFile::link(lock + ".target", lock));
     },
     "it is a link"},
    {"a FIFO", [](const QString& lock) { ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0); },
     "it is no regular file"},
    // Root opens any file: there it is one of another user.
    {"a file without access, or of another user",
     [](const QString& lock) {
         write_text(lock, "");
         ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0), 0);
         if (::geteuid() == 0) ASSERT_EQ(::chown(QFile::encodeName(lock).constData(), 65534, 65534), 0);
     },
     ::geteuid() == 0 ? "it belongs to another user" : "no permission to write there", true, ::geteuid() == 0},
};

// Processes and threads hammering updates while the lock cannot be taken:
// without it they would lose each other's updates; instead none is made,
// nothing already saved is lost, and the message names the lock file.
TEST_F(SettingsTest, ALockFileThatCannotBeTakenRefusesEverySave) {
    for (const BrokenLock& b : kBrokenLocks) {
        SCOPED_TRACE(b.name);
        if (b.another_user_for_root && ::geteuid() == 0 && !qv::test::can_play_another_user()) continue;
        qv::test::TempSettings own;
        const QString lock = own.config_dir() + "/config.json.lock";
        std::string before;
        qv::test::StressPlan plan{.processes = 3,
                                  .process_threads = 2,
                                  .local_threads = 2,
                                  .cycles = 12,
                                  .kill = 0,
                                  .seed_keys = 20,
                                  .worker_argv = {QFile::symLinkTarget("/proc/self/exe").toStdString()}};
        plan.after_seeding = [&] {
            ASSERT_TRUE(QFile::remove(lock));
            b.make(lock);
            before = own.read_config_text();
        };
        qv::test::StressOutcome out;
        EXPECT_TRUE(qv::test::ends_without_a_writer(lock, [&] { out = qv::test::run_settings_stress(plan); }));
        EXPECT_EQ(out.updates, 0) << "no update is made without the lock";
        EXPECT_EQ(out.lost_keys, 0);
        EXPECT_EQ(out.corrupt_files, 0);
        EXPECT_EQ(out.failed_updates, plan.local_threads * plan.cycles);
        EXPECT_EQ(own.read_config_text(), before);
        if (b.set_aside_at_start) {
            // The run ends with a start, which set another user's file aside:
            // a lock file of the seller's own takes its place.
            EXPECT_EQ(QDir(own.config_dir()).entryList({"config.json.lock.untrusted-*"}, QDir::Files).size(), 1);
            EXPECT_TRUE(cfgs::update([](Record& cfg) { cfg["site"] = "DE"; }));
            EXPECT_EQ(own.read_config()["site"], "DE");
            continue;
        }
        // Both stores refuse, the window's save of the whole file as well,
        // and the window that tells it names the lock file and why.
        EXPECT_FALSE(cfgs::update([](Record& cfg) { cfg["site"] = "DE"; }));
        const QString told = cfgs::last_save_failure();
        EXPECT_TRUE(told.contains(b.why)) << told.toStdString();
        EXPECT_TRUE(told.contains(lock)) << told.toStdString();
        EXPECT_THROW(utils::update_merged([](Record& cfg) { cfg["site"] = "DE"; }), std::system_error);
        EXPECT_EQ(cfgs::last_save_failure(), told);
        EXPECT_FALSE(cfgs::save(Record{{"site", "DE"}}));
        EXPECT_EQ(cfgs::last_save_failure(), told);
        EXPECT_EQ(own.read_config_text(), before);
    }
}

// Every way the disk refuses a save reaches the seller's message in words:
// through each store, and gone again once a save works.
TEST_F(SettingsTest, AFailedSaveSaysWhyInTheSellersWords) {
    struct Case {
        const char* name;
        std::error_code error;
        const char* why;
        bool merged_refuses;  // the merged store writes in place after refusals of access
    };
    const Case cases[] = {
        {"a full disk", std::make_error_code(std::errc::no_space_on_device), "the disk is full", true},
        {"a read-only disk", std::make_error_code(std::errc::read_only_file_system), "the disk is read-only", true},
        {"no access", std::make_error_code(std::errc::permission_denied), "no permission to write there", false},
        {"a share of the disk used up", {EDQUOT, std::generic_category()}, "your share of the disk is used up", true},
        {"a disk error", std::make_error_code(std::errc::io_error), "the disk reported an error", true},
        {"something else", std::make_error_code(std::errc::invalid_argument), "invalid argument", true},
    };
    settings.write_config(Record{{"site", "NL"}});
    const std::string before = settings.read_config_text();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        utils::FileOps ops = utils::default_file_ops();
        ops.write = [&c](const std::string&, const std::string&) { return c.error; };
        ops.sleep = [](double) {};
        utils::set_file_ops(ops);
        EXPECT_FALSE(cfgs::update([](Record& cfg) { cfg["site"] = "DE"; }));
        EXPECT_EQ(cfgs::last_save_failure(), c.why);
        EXPECT_TRUE(cfgs::not_saved_text("Not saved.")
                        .startsWith("Not saved.\n\n" + QString(c.why).replace(0, 1, QString(c.why).at(0).toUpper()) + ".\n\n"))
            << cfgs::not_saved_text("Not saved.").toStdString();
        EXPECT_FALSE(cfgs::save(Record{{"site", "DE"}}));
        EXPECT_EQ(cfgs::last_save_failure(), c.why);
        if (c.merged_refuses) {
            EXPECT_THROW(utils::update_merged([](Record& cfg) { cfg["site"] = "DE"; }), std::system_error);
            EXPECT_EQ(cfgs::last_save_failure(), c.why);
        }
        utils::reset_file_ops();
        EXPECT_EQ(settings.read_config_text(), before);
        // A save that works says nothing.
        EXPECT_TRUE(cfgs::update([](Record&) {}));
        EXPECT_EQ(cfgs::last_save_failure(), "");
        EXPECT_EQ(cfgs::not_saved_text("Not saved."), "Not saved.");
    }
}

// On a disk that is really full: nothing changes, and the reason is the full disk.
TEST_F(SettingsTest, OnAFullDiskTheMessageSaysTheDiskIsFull) {
    qv::test::SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "no disk of its own can be mounted here";
    qv::test::ScopedEnv home("XDG_CONFIG_HOME", disk.path().toStdString());
    ASSERT_TRUE(cfgs::update([](Record& cfg) { cfg["site"] = "NL"; }));
    const QByteArray before = [] {
        QFile f(utils::config_path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    disk.fill();
    EXPECT_FALSE(cfgs::update([](Record& cfg) { cfg["big"] = std::string(8192, 'x'); }));
    EXPECT_EQ(cfgs::last_save_failure(), "the disk is full");
    EXPECT_THROW(utils::update_merged([](Record& cfg) { cfg["big"] = std::string(8192, 'x'); }), std::system_error);
    EXPECT_EQ(cfgs::last_save_failure(), "the disk is full");
    QFile f(utils::config_path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}
