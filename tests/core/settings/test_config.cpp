#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "settings/config.h"
#include "settings/dotenv.h"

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

std::vector<std::string> keys_of(const Record& r) {
    std::vector<std::string> out;
    for (auto it = r.begin(); it != r.end(); ++it) out.push_back(it.key());
    return out;
}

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
    EXPECT_TRUE(cfgs::update([](Record& cfg) { cfg["site"] = "DE"; }));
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

    // No temp files are left behind.
    QStringList left = QDir(settings.config_dir()).entryList(QDir::Files);
    EXPECT_EQ(left, QStringList{"config.json"});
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
    const QStringList left = QDir(home + "/tavrenor").entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList{"config.json"});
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
    EXPECT_EQ(utils::load_dotenv(dir.path() + "/.env"), 1);
    EXPECT_EQ(qEnvironmentVariable("QV_TEST_DOTENV"), "from_file");
    EXPECT_EQ(utils::load_dotenv(dir.path() + "/missing.env"), 0);
}
