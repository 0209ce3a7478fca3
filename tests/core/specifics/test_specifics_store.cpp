#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
    ~InFolder() { QDir::setCurrent(m_old); }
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
    return QDir(dir).entryList(QDir::Files).filter(".tmp");
}

}  // namespace

// ---- the settings file --------------------------------------------------------------

TEST(SpecificsSettings, AMissingFileIsTakenFromTheWorkingDirectoryOnce) {
    TempSettings settings;
    InFolder here;
    here.put_config(J(R"({"site": "DE", "profiles": []})"));
    const Loaded loaded = load_config();
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.cfg["site"], "DE");
    EXPECT_EQ(settings.read_config()["site"], "DE");  // copied into the settings folder
}

TEST(SpecificsSettings, AFileThatCannotBeReadIsNeverReplaced) {
    TempSettings settings;
    InFolder here;
    here.put_config(J(R"({"site": "DE"})"));
    const std::string damaged = R"({"site": "NL", "folder_category_mappings": [)";
    settings.write_config_text(damaged);

    const Loaded loaded = load_config();
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.cfg, Record::object());
    bool called = false;
    const Updated up = update_config([&](Record& cfg) {
        called = true;
        cfg["x"] = 1;
        return true;
    });
    EXPECT_EQ(up.status, SaveStatus::LoadFailed);
    EXPECT_FALSE(called);
    EXPECT_EQ(settings.read_config_text(), damaged);  // no legacy copy, no save

    AspectsCache cache;
    EXPECT_FALSE(cache.set("NL", "5", Record::array()));
    EXPECT_TRUE(cache.contains("NL", "5"));  // kept in memory
    EXPECT_EQ(settings.read_config_text(), damaged);
}

TEST(SpecificsSettings, ASaveThatFailsSaysSoAndKeepsTheFile) {
    TempSettings settings;
    settings.write_config(J(R"({"site": "NL"})"));
    const std::string before = settings.read_config_text();
    struct Refusal {
        const char* what;
        bool write_fails;
    };
    for (const Refusal r : {Refusal{"write", true}, Refusal{"replace", false}}) {
        SCOPED_TRACE(r.what);
        auto ops = qv::utils::default_file_ops();
        const auto refuse = [](const std::string&, const std::string&) {
            return std::make_error_code(std::errc::permission_denied);
        };
        if (r.write_fails) ops.write = refuse;
        else ops.replace = refuse;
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
    const Updated unchanged = update_config([](Record&) { return false; });
    EXPECT_EQ(unchanged.status, SaveStatus::Unchanged);
    EXPECT_EQ(unchanged.cfg["site"], "NL");
}

TEST(SpecificsSettings, ModificationTime) {
    TempSettings settings;
    EXPECT_EQ(file_mtime(settings.config_file()), -1.0);
    settings.write_config(J("{}"));
    EXPECT_GT(file_mtime(settings.config_file()), 0.0);
}

// ---- the aspects cache ----------------------------------------------------------------

TEST(AspectsCacheStore, OneKeyFunctionAndOnlyItsOwnKeyWritten) {
    TempSettings settings;
    settings.write_config(J(R"({"site": "NL", "taxonomy_cache": {"NL:1": [{"aspectName": "Brand"}], "DE:2": []}})"));
    AspectsCache cache;
    EXPECT_TRUE(cache.contains(" nl ", "1 "));
    EXPECT_EQ(aspects_cache_key(" nl ", " 7 "), "NL:7");

    // Another window deletes an entry; this store must not bring it back.
    Record cfg = settings.read_config();
    cfg["taxonomy_cache"].erase("NL:1");
    cfg["folder_category_mappings"] = Record::array();
    settings.write_config(cfg);
    ASSERT_TRUE(cache.set("nl", " 5", Record::array()));
    const Record stored = settings.read_config();
    EXPECT_EQ(stored["taxonomy_cache"], J(R"({"DE:2": [], "NL:5": []})"));
    EXPECT_TRUE(stored.contains("folder_category_mappings"));

    // An empty list is an answer: the category has no aspects.
    const auto [records, present] = cache.get("NL", "5");
    EXPECT_TRUE(present);
    EXPECT_TRUE(records.empty());
    EXPECT_FALSE(cache.get("NL", "6").second);
    EXPECT_TRUE(cache.contains("NL", "1"));  // still present in this process
}

TEST(AspectsCacheStore, KeepsTheNewestCategoriesInTheLayoutOlderVersionsRead) {
    TempSettings settings;
    // A file as a seller with many categories has it, oldest first.
    Record many = Record::object();
    for (size_t i = 0; i < kMaxCachedCategories + 40; ++i) many["NL:" + std::to_string(i)] = Record::array();
    settings.write_config(Record{{"site", "NL"}, {"taxonomy_cache", many}});
    AspectsCache cache;
    // A category fetched again becomes the newest; a new one too.
    ASSERT_TRUE(cache.set("NL", "45", J(R"([{"localizedAspectName": "Merk"}])")));
    ASSERT_TRUE(cache.set("DE", "7", Record::array()));
    const Record stored = settings.read_config()["taxonomy_cache"];
    ASSERT_TRUE(stored.is_object());
    ASSERT_EQ(stored.size(), kMaxCachedCategories);
    std::vector<std::string> keys;
    for (auto it = stored.begin(); it != stored.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys.front(), "NL:41") << "the oldest went first";
    EXPECT_EQ(keys[keys.size() - 2], "NL:45");
    EXPECT_EQ(keys.back(), "DE:7");
    EXPECT_EQ(stored["NL:45"], J(R"([{"localizedAspectName": "Merk"}])")) << "each entry the server's list, as before";
    EXPECT_FALSE(cache.contains("NL", "40"));
    EXPECT_TRUE(cache.contains("NL", "45"));
}

TEST(AspectsCacheStore, TheBritishSiteIsOneKeyAndOlderGbKeysAreStillFound) {
    TempSettings settings;
    settings.write_config(J(R"({"taxonomy_cache": {"GB:1": [{"aspectName": "Brand"}], "GB:2": [{"name": "Old"}]}})"));
    AspectsCache cache;
    EXPECT_EQ(aspects_cache_key("gb", "1"), "UK:1");
    EXPECT_EQ(aspects_cache_key("", "1"), "NL:1");
    // Written before the British site had one key: found under either spelling.
    EXPECT_TRUE(cache.contains("UK", "1"));
    EXPECT_TRUE(cache.names_aspect("gb", "1", "Brand"));
    // A fresh answer goes under "UK" and is read before the older "GB" entry.
    ASSERT_TRUE(cache.set("GB", "2", J(R"([{"name": "New"}])")));
    EXPECT_EQ(settings.read_config()["taxonomy_cache"]["UK:2"], J(R"([{"name": "New"}])"));
    const auto [records, present] = cache.get("GB", "2");
    ASSERT_TRUE(present);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "New");
}

TEST(AspectsCacheStore, AdoptsTheCacheOfAFreshRead) {
    TempSettings settings;
    AspectsCache cache;
    Record cfg = J(R"({"site": "NL", "taxonomy_cache": {"NL:9": [{"name": "Maat"}]}})");
    cache.adopt_from(cfg);
    EXPECT_FALSE(cfg.contains("taxonomy_cache"));
    EXPECT_TRUE(cache.names_aspect("NL", "9", "Maat"));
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
    const auto aspects = _normalize_aspects(raw);
    ASSERT_EQ(aspects.size(), 3u);
    EXPECT_EQ(aspects[0].name, "Brand");
    EXPECT_TRUE(aspects[0].required);
    EXPECT_EQ(aspects[0].mode, "FREE_TEXT");
    EXPECT_EQ(aspects[0].values, (QStringList{"Nike", "Adidas", "Puma", "Nike"}));
    EXPECT_TRUE(aspects[1].required);
    EXPECT_TRUE(aspects[1].selection_only);
    EXPECT_EQ(aspects[1].values, (QStringList{"S", "M"}));
    EXPECT_FALSE(aspects[2].required);
    EXPECT_EQ(aspects[2].mode, "");
    EXPECT_EQ(_normalize_aspects(J(R"({"aspects": [{"name": "A"}]})")).size(), 1u);
}

// ---- the request -------------------------------------------------------------------------

using AspectsRequest = ServerTest;

TEST_F(AspectsRequest, AnswersFailuresAndRejectedCategories) {
    const FetchedAspects ok = _fetch_aspects("nl", " 100101 ");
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
    const FetchedAspects nothing = _fetch_aspects("NL", "100101");
    EXPECT_FALSE(nothing.error);
    EXPECT_FALSE(nothing.raw);

    server().fault("/taxonomy/aspects", "status", 1, Record{{"status", 200}, {"body", Record::array({{{"name", "A"}}})}});
    const FetchedAspects bare = _fetch_aspects("NL", "100101");
    ASSERT_TRUE(bare.raw);
    EXPECT_EQ(bare.aspects.size(), 1u);
}
