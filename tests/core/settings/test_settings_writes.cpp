// What a change to the settings writes and who hears of it: a change that
// changes nothing writes nothing and wakes no window of any running copy; a
// window's change goes only into the account whose settings it shows; and
// the file is read once for every holder that follows it.

#include <gtest/gtest.h>

#include <QFile>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json_file.h"
#include "classic/batch_settings.h"
#include "manager/settings_snapshot.h"
#include "settings/account_writer.h"
#include "settings/config.h"
#include "settings/file_stamp.h"
#include "settings/settings_notice.h"
#include "settings/shared_settings.h"
#include "specifics/specifics_store.h"
#include "support/fixtures.h"

using qv::Record;
namespace settings = qv::settings;
namespace utils = qv::utils;

namespace {

const char* const kStored = R"({
    "site": "NL", "n": 3, "flag": true,
    "profiles": [{"id": "p1", "name": "Vases", "map_aspect_values": {"Kleur": ["Blauw"]}}],
    "server": {"base_url": "http://127.0.0.1:1", "ebay_user": "seller_one"}
})";

// Reads of the settings file through the store, counted.
class CountedReads {
public:
    CountedReads() {
        auto ops = utils::default_file_ops();
        auto plain = ops.read;
        ops.read = [this, plain](const std::string& path, std::string& bytes) {
            if (path.size() >= 11 && path.compare(path.size() - 11, 11, "config.json") == 0) ++m_reads;
            return plain(path, bytes);
        };
        utils::set_file_ops(ops);
    }
    ~CountedReads() { utils::reset_file_ops(); }
    int take() { return m_reads.exchange(0); }

private:
    std::atomic<int> m_reads{0};
};

struct Change {
    const char* name;
    std::function<void(Record&)> fn;
    bool writes;
};

}  // namespace

TEST(SettingsWrites, AChangeThatChangesNothingWritesNothingAndTellsNoOne) {
    const Change changes[] = {
        {"nothing at all", [](Record&) {}, false},
        {"a value set to what it is", [](Record& c) { c["site"] = "NL"; }, false},
        {"a number set to what it is", [](Record& c) { c["n"] = 3; }, false},
        {"a key that is not there erased", [](Record& c) { c.erase("absent"); }, false},
        {"a nested value set to what it is", [](Record& c) { c["profiles"][0]["map_aspect_values"]["Kleur"][0] = "Blauw"; }, false},
        {"changed and changed back", [](Record& c) { c["site"] = "DE"; c["site"] = "NL"; }, false},
        {"a profile list rebuilt the same", [](Record& c) { c["profiles"] = Record::parse(c["profiles"].dump()); }, false},
        {"a value changed", [](Record& c) { c["site"] = "DE"; }, true},
        {"a key added", [](Record& c) { c["location"] = "Delft"; }, true},
        {"a nested value added", [](Record& c) { c["profiles"][0]["map_aspect_values"]["Kleur"].push_back("Rood"); }, true},
        {"a key moved to the end (the file keeps its order)", [](Record& c) {
             const Record site = c["site"];
             c.erase("site");
             c["site"] = site;
         }, true},
        {"a key erased", [](Record& c) { c.erase("flag"); }, true},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        qv::test::TempSettings temp;
        temp.write_config(Record::parse(kStored));
        const settings::FileStamp before = settings::file_stamp(temp.config_file());
        const std::string text = temp.read_config_text();
        const std::uint64_t told = settings::saved_count();
        EXPECT_TRUE(settings::update(c.fn));
        EXPECT_EQ(settings::file_stamp(temp.config_file()) != before, c.writes);
        EXPECT_EQ(settings::saved_count() - told, c.writes ? 1u : 0u);
        if (!c.writes) {
            EXPECT_EQ(temp.read_config_text(), text);
        }
    }
}

// A settings file that is not there is not made by a change of nothing.
TEST(SettingsWrites, NoFileIsMadeForAChangeOfNothing) {
    qv::test::TempSettings temp;
    EXPECT_TRUE(settings::update([](Record&) {}));
    EXPECT_FALSE(QFile::exists(temp.config_file()));
    EXPECT_TRUE(settings::update([](Record& c) { c["site"] = "NL"; }));
    EXPECT_EQ(temp.read_config(), (Record{{"site", "NL"}}));
}

// A window writes only into the account whose settings it shows: the account
// live when it read them. Any other live account (switched in another copy,
// signed in for the first time, signed out) and nothing is written, the
// window's change is not even looked at, and the window learns whose
// settings are live.
TEST(SettingsWrites, AWindowWritesOnlyIntoTheAccountItShows) {
    struct Case {
        const char* name;
        Record opened;  // the settings as the window read them
        Record live;    // the settings live at its write
        bool writes;
        const char* live_label;
    };
    const Record none = Record::object();
    const Record one = {{"_active_username", "seller_one"}, {"server", {{"ebay_user", "Seller One"}}}};
    const Record one_padded = {{"_active_username", " seller_one "}};
    const Record two = {{"_active_username", "seller_two"}, {"server", {{"ebay_user", "Seller Two"}}}};
    const Record two_named_alike = {{"_active_username", "seller_one_2"}, {"server", {{"ebay_user", "seller one"}}}};
    const Case cases[] = {
        {"the same account", one, one, true, ""},
        {"the same account, its name written with blanks", one, one_padded, true, ""},
        {"settings of no account both times", none, none, true, ""},
        {"another account switched to", one, two, false, "Seller Two"},
        {"another account whose name reads alike", one, two_named_alike, false, "seller one"},
        {"a first sign-in after the window opened", none, one, false, "Seller One"},
        {"the account signed out (removed)", one, none, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::test::TempSettings temp;
        Record live = c.live;
        live["site"] = "NL";
        temp.write_config(live);
        const std::string text = temp.read_config_text();
        const std::uint64_t told = settings::saved_count();

        settings::AccountWriter writer(c.opened);
        bool called = false;
        const settings::Written written = writer.update([&](Record& cfg) {
            called = true;
            cfg["site"] = "DE";
        });
        EXPECT_EQ(written, c.writes ? settings::Written::Saved : settings::Written::OtherAccount);
        EXPECT_EQ(writer.last(), written);
        EXPECT_EQ(called, c.writes);
        if (c.writes) {
            EXPECT_EQ(temp.read_config()["site"], "DE");
        } else {
            EXPECT_EQ(temp.read_config_text(), text);
            EXPECT_EQ(settings::saved_count(), told);
            EXPECT_EQ(writer.live_label().toStdString(), c.live_label);
        }
    }
}

// Every writer that carries a window's account refuses the same way: the
// store's, the manager's snapshot writer, the item-specifics editor's store,
// the batch settings' Go! and its background refresh of the policy lists.
TEST(SettingsWrites, EveryAccountBoundWriterRefusesAnotherAccount) {
    struct Writer {
        const char* name;
        // Writes "seller_one"'s change; true when it said it wrote.
        std::function<bool()> write;
    };
    const Record one = {{"_active_username", "seller_one"}};
    const std::vector<Writer> writers = {
        {"the store", [] { return settings::written_ok(settings::update_for("seller_one", [](Record& c) { c["x"] = 1; })); }},
        {"the manager's writer", [&] {
             qv::manager::SettingsSnapshot snap;
             snap.set(one);
             return qv::manager::write_settings(snap, [](Record& c) { c["last_profile_id"] = "p1"; });
         }},
        {"the item-specifics editor's store", [] {
             const QString account = "seller_one";
             return qv::specifics::update_config([](Record& c) {
                        c["e"] = 5;
                        return true;
                    }, &account).ok();
         }},
        {"the batch settings' Go!", [&] {
             qv::logic::GoInputs in;
             in.folder = "/tmp";
             in.listing_type = "FixedPrice";
             in.location = "Delft";
             settings::AccountWriter writer(one);
             return qv::logic::submit_batch_settings(in, &writer).has_value();
         }},
        {"the policy lists' refresh", [] {
             return qv::logic::refresh_policies(
                        [](const QString&) { return Record{{"shipping", Record::array()}}; },
                        QDateTime::currentDateTime(), QString("seller_one"))
                 .has_value();
         }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        for (const char* live : {"seller_one", "seller_two"}) {
            SCOPED_TRACE(live);
            qv::test::TempSettings temp;
            temp.write_config({{"_active_username", live}, {"site", "NL"}, {"policies_cache_ttl_minutes", 60}});
            const std::string text = temp.read_config_text();
            const bool wrote = w.write();
            EXPECT_EQ(wrote, std::string(live) == "seller_one");
            if (wrote) {
                EXPECT_NE(temp.read_config_text(), text);
            } else {
                EXPECT_EQ(temp.read_config_text(), text);
            }
        }
    }
}

// ---- the file read once for every holder ------------------------------------------------------

TEST(SharedSettings, TheFileIsReadOnceForEveryStateAndNeverAfterAnOwnSave) {
    qv::test::TempSettings temp;
    Record stored = Record::parse(kStored);
    stored["taxonomy_cache"] = {{"NL:1", {{"aspects", Record::array({{{"name", "Kleur"}}})}}}};
    temp.write_config(stored);
    Record without = stored;
    without.erase("taxonomy_cache");

    CountedReads reads;
    const settings::Shared first = settings::shared();
    EXPECT_EQ(reads.take(), 1);
    EXPECT_EQ(first.state, settings::LoadState::Ok);
    EXPECT_EQ(*first.cfg, without) << "the aspects cache is left out";
    for (int holder = 0; holder < 5; ++holder) EXPECT_EQ(settings::shared().cfg, first.cfg) << holder;
    EXPECT_EQ(reads.take(), 0);

    // An own save leaves what it wrote: the windows it wakes read nothing.
    ASSERT_TRUE(settings::update([](Record& c) { c["site"] = "DE"; }));
    reads.take();
    const settings::Shared saved = settings::shared();
    EXPECT_EQ(reads.take(), 0);
    EXPECT_EQ(saved.cfg->value("site", ""), "DE");
    EXPECT_FALSE(saved.cfg->contains("taxonomy_cache"));
    EXPECT_EQ(*saved.cfg, settings::load_skipping("taxonomy_cache"));

    // Another copy's save (a file put in place by another program) is read once.
    reads.take();
    Record theirs = without;
    theirs["site"] = "FR";
    temp.write_config(theirs);
    EXPECT_EQ(settings::shared().cfg->value("site", ""), "FR");
    EXPECT_EQ(settings::shared().cfg->value("site", ""), "FR");
    EXPECT_EQ(reads.take(), 1);

    // A file that holds no settings is no state to keep: it reads as nothing each time.
    temp.write_config_text("[1, 2]");
    EXPECT_EQ(settings::shared().state, settings::LoadState::Broken);
    EXPECT_EQ(*settings::shared().cfg, Record::object());
    QFile::remove(temp.config_file());
    EXPECT_EQ(settings::shared().state, settings::LoadState::Missing);
    EXPECT_EQ(*settings::shared().cfg, Record::object());
}

// The settings without the aspects cache read as the whole file read and
// the cache taken out, whatever the cache holds and wherever it stands.
TEST(SharedSettings, LeavingTheAspectsCacheOutReadsTheRestAsAWholeRead) {
    const char* const texts[] = {
        R"({"taxonomy_cache": {"NL:1": [{"n": "a"}]}, "site": "NL"})",
        R"({"site": "NL", "taxonomy_cache": {"NL:1": []}, "location": "Delft"})",
        R"({"site": "NL", "taxonomy_cache": {"NL:1": []}})",
        R"({"taxonomy_cache": {}})",
        R"({"site": "NL"})",
        R"(  {  "site" : "NL" , "taxonomy_cache" :  [ 1, [2, [3]], {"}": "{"} ] , "n": 1 }  )",
        R"({"taxonomy_cache": {"k\"}": "v\\", "w": "]]]"}, "site": "NL"})",
        R"({"taxonomy_cache": "a text", "site": "NL"})",
        R"({"taxonomy_cache": 12.5e3, "site": "NL"})",
        R"({"taxonomy_cache": null, "site": "NL"})",
        R"({"taxonomy_cache": {"a": 1}, "site": "NL", "taxonomy_cache": {"b": 2}})",
        R"({"taxonomy\u005fcache": {"a": 1}, "site": "NL"})",
        R"({"site": "taxonomy_cache", "profiles": [{"taxonomy_cache": 1}]})",
        "{\n  \"site\": \"NL\",\n  \"taxonomy_cache\": {\n    \"NL:1\": [\n      {}\n    ]\n  }\n}\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        qv::test::TempSettings temp;
        temp.write_config_text(text);
        Record whole = Record::parse(text);
        whole.erase("taxonomy_cache");
        const settings::Loaded skipped = settings::load_checked(settings::Pair::Compact, "taxonomy_cache");
        EXPECT_EQ(skipped.state, settings::LoadState::Ok);
        EXPECT_EQ(skipped.cfg, whole);
        EXPECT_EQ(*settings::shared().cfg, whole);
    }
    // What is no settings stays no settings, whichever part is broken.
    const char* const broken[] = {
        R"({"taxonomy_cache": {"NL:1": [}, "site": "NL"})",
        R"({"taxonomy_cache": {"NL:1": []}, "site": NL})",
        R"({"taxonomy_cache": {"NL:1": [])",
        R"({"site": "NL", "taxonomy_cache")",
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        qv::test::TempSettings temp;
        temp.write_config_text(text);
        EXPECT_EQ(settings::load_checked(settings::Pair::Compact, "taxonomy_cache").state, settings::LoadState::Broken);
    }
}
