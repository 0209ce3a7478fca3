// The notice of a saved settings file, and what the listings manager takes
// from the difference between two saved states: every writer of config.json
// tells (once per save, on the UI thread), nothing else does, and the rows
// of Single items follow a changed profile while keeping the seller's own
// values.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>
#include <memory>
#include <thread>
#include <vector>

#include "accounts/accounts.h"
#include "classic/batch_settings.h"
#include "manager/settings_follow.h"
#include "manager/settings_snapshot.h"
#include "publish/schedule.h"
#include "server/server_client.h"
#include "settings/config.h"
#include "settings/settings_notice.h"
#include "settings/shared_settings.h"
#include "specifics/specifics_store.h"
#include "support/core_event_loop.h"
#include "support/fixtures.h"
#include "support/other_copy.h"
#include "support/print_qt.h"

using namespace qv;
using test::pump_pending;
using test::pump_until;

namespace {

// Counts what a listener hears, on which thread.
struct Heard {
    // The listener is tied to this object. Being a QObject it also makes the struct impossible to
    // copy, which matters because the callback holds a pointer to the struct.
    QObject context;
    int times = 0;
    bool off_thread = false;
    int id = 0;
    Heard() {
        id = settings::listen_saved(&context, [this] {
            ++times;
            // Once set, the flag stays set, so a single delivery on a wrong thread still shows
            // after later correct ones.
            off_thread = off_thread || QThread::currentThread() != QCoreApplication::instance()->thread();
        });
    }
    // Ends the listening before the counters are destroyed, since the callback writes to them
    // through its captured pointer.
    ~Heard() { settings::unlisten_saved(id); }
};

// Gives each test its own settings folder, a known starting file and no notices left over. Tests
// may swap the global file operations, so these are put back afterwards.
class SettingsNotice : public ::testing::Test {
protected:
    void SetUp() override {
        // Deliveries of earlier tests are over before this one counts.
        pump_pending();
        // The values matter to the test of a change of nothing, which writes the site NL and an
        // empty profile list again and expects no save.
        settings.write_config(Record{{"site", "NL"}, {"profiles", Record::array()}});
        // The file the test starts from is written by hand: heard of before anything counts.
        (void)settings::saves_heard_now();
        pump_pending();
    }
    // Also needed for the lifetime of what a test installs: the read-counting operations of one
    // test refer to a local variable of that test and must not stay in place after it.
    void TearDown() override { utils::reset_file_ops(); }
    // A member with the same name as the namespace does not hide it before a double colon, so
    // settings::update still means the namespace while settings.write_config means this folder.
    test::TempSettings settings;
};

// Used for writers that must be heard and, further down, for those that must stay quiet.
struct Writer {
    const char* name;
    std::function<void()> write;
};

}  // namespace

TEST_F(SettingsNotice, EveryWriterOfTheSettingsFileTellsTheUiThread) {
    // The entries run in this order on one settings file, so each starts from what the one before
    // it left. For instance, the atomic write leaves a file holding only d, and the server record
    // then works on that file. A new entry has to change something, because a save that leaves the
    // file's settings as they were is not told.
    const std::vector<Writer> writers = {
        {"the one read-modify-write", [] { settings::update([](Record& c) { c["a"] = 1; }); }},
        {"a whole save", [] { settings::save(Record{{"site", "DE"}}); }},
        {"the merged store's save", [] { utils::save_config(Record{{"site", "UK"}}); }},
        {"the merged store's read-modify-write", [] { utils::update_merged([](Record& c) { c["b"] = 2; }); }},
        {"a plain write of the settings file", [] { utils::write_plain(utils::config_path(), Record{{"c", 3}}); }},
        {"an atomic write of the settings file",
         [] { (void)utils::write_file_atomic(utils::config_path(), R"({"d": 4})"); }},
        {"the server record adding its defaults", [] { (void)api::ServerConfig::from_config(); }},
        {"the manager's writer", [] {
             manager::SettingsSnapshot snap;
             manager::write_settings(snap, [](Record& c) { c["last_profile_id"] = "p1"; });
         }},
        {"the item-specifics editor's store", [] {
             specifics::update_config([](Record& c) {
                 c["e"] = 5;
                 return true;
             });
         }},
        {"the batch settings window's Go!", [] {
             logic::GoInputs in;
             in.folder = QDir::tempPath();
             in.listing_type = "FixedPrice";
             in.location = "Delft";
             (void)logic::submit_batch_settings(in);
         }},
        {"the policy lists' refresh", [] {
             (void)logic::refresh_policies([](const QString&) { return Record{{"shipping", Record::array()}}; },
                                           QDateTime::currentDateTime());
         }},
        {"the expired schedule dropped", [] {
             // A start in 2001 is long past, so the call after this update finds an expired
             // schedule to drop.
             settings::update([](Record& c) {
                 c["schedule"] = {{"start_datetime", "2001-01-01 10:00:00"}, {"interval_minutes", 5}};
             });
             (void)publish::_drop_expired_schedule();
         }},
        {"the account switch", [] { (void)logic::_switch_config_for_username("seller_two"); }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        // Delivers what the previous writer left waiting before the new listener exists; otherwise
        // that notice could be counted for this writer.
        pump_pending();
        Heard heard;
        // The count and the notice are checked apart: the count has to have risen by the time the
        // writer returns, while the listener hears of it only when events run.
        const std::uint64_t before = settings::saved_count();
        w.write();
        // Asks for more than before, not exactly one more, because an entry may save several
        // times: the schedule entry makes a save of its own before it calls the code that drops
        // it.
        EXPECT_GT(settings::saved_count(), before);
        EXPECT_TRUE(pump_until([&] { return heard.times > 0; }));
        EXPECT_FALSE(heard.off_thread);
    }
}

TEST_F(SettingsNotice, OtherFilesAndFailedSavesTellNothing) {
    // These write beside the settings file, or fail to change it. Neither may raise the count or
    // reach a listener.
    const std::vector<Writer> quiet = {
        {"a parked account file", [this] { utils::write_plain(settings.config_dir() + "/config_other.json", Record{{"x", 1}}); }},
        {"another file of the settings folder",
         [this] { (void)utils::write_file_atomic(settings.config_dir() + "/accounts_index.json", "[]"); }},
        {"a change of a file that cannot be read", [this] {
             // The broken text is put there by the fixture and not by the program's writers, so
             // what is tested is the update after it, which must not count as a save.
             settings.write_config_text("{ not json");
             settings::update([](Record& c) { c["y"] = 1; });
         }},
        {"a save whose rename fails", [] {
             // Starts from the default operations and replaces just the rename, so the other steps
             // of a save behave as usual.
             utils::FileOps ops = utils::default_file_ops();
             ops.replace = [](const std::string&, const std::string&) { return std::make_error_code(std::errc::io_error); };
             utils::set_file_ops(ops);
             settings::update([](Record& c) { c["z"] = 1; });
             // Put back inside the entry itself, so the checks after it and any entry added later
             // run with working file operations.
             utils::reset_file_ops();
         }},
    };
    for (const Writer& w : quiet) {
        SCOPED_TRACE(w.name);
        pump_pending();
        Heard heard;
        const std::uint64_t before = settings::saved_count();
        w.write();
        EXPECT_EQ(settings::saved_count(), before);
        // Silence can only be judged after events have had a chance to run; without this the zero
        // below would hold even for a notice still waiting.
        pump_pending();
        EXPECT_EQ(heard.times, 0);
    }
}

// Four threads make five saves each, every thread under its own key, while the UI thread waits
// without running events.
TEST_F(SettingsNotice, SavesOnWorkersAreHeardOnTheUiThreadTogether) {
    Heard heard;
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([i] {
            // The thread's number is captured by value because the outer loop moves on while the
            // thread runs. The last value written under each key is 4, which the check on the
            // loaded file looks for.
            for (int n = 0; n < 5; ++n) settings::update([&](Record& c) { c["w" + std::to_string(i)] = n; });
        });
    // Joining runs no events, so the notices of the twenty saves gather up until the pump below.
    for (auto& t : workers) t.join();
    ASSERT_TRUE(pump_until([&] { return heard.times > 0; }));
    // Gives a second notice the chance to arrive before the count is compared with one.
    pump_pending();
    EXPECT_FALSE(heard.off_thread);
    // Twenty saves before the UI thread looked: told once, and the file then holds them all.
    EXPECT_EQ(heard.times, 1);
    const Record cfg = settings::load();
    // A missing or lower value would mean that one thread's read-modify-write had overwritten
    // another's.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cfg["w" + std::to_string(i)], 4);
    // A save after the delivery is told again.
    settings::update([](Record& c) { c["again"] = true; });
    EXPECT_TRUE(pump_until([&] { return heard.times == 2; }));
}

// The id returned by the registration is not kept: destroying the context object is the only thing
// that ends this listener.
TEST_F(SettingsNotice, AListenerEndsWithItsObject) {
    auto context = std::make_unique<QObject>();
    int heard = 0;
    settings::listen_saved(context.get(), [&] { ++heard; });
    settings::update([](Record& c) { c["a"] = 1; });
    // Shows that the listener works while its object lives, so the silence after the reset means
    // something.
    ASSERT_TRUE(pump_until([&] { return heard == 1; }));
    context.reset();
    settings::update([](Record& c) { c["a"] = 2; });
    pump_pending();
    // The second round catches a notice that was only posted while the first one ran.
    pump_pending();
    EXPECT_EQ(heard, 1);
}

// ---- another running copy of the program ------------------------------------------------------

namespace {

// Lets events run for a while (a pause longer than the watch's).
void pump_for(int ms) {
    // The wait ends by time alone, with events being handled until then.
    QDeadlineTimer until(ms);
    (void)pump_until([&] { return until.hasExpired(); });
}

// The function reports whether the change itself succeeded, so a failed change stops the test and
// is not mistaken for a missing notice.
struct Save {
    const char* name;
    std::function<bool()> save;
    int told;  // how many times the listeners hear of it (each save once)
};

}  // namespace

// Each way the settings file changes in another copy (or by hand), in turn:
// a change that leaves settings in the file is told once, on the UI thread,
// as a save of this process is; a file gone or holding no settings is not
// told until it reads again; a save of this process is told once, never a
// second time when the watch sees the file it left.
TEST_F(SettingsNotice, ASaveByAnotherRunningCopyIsHeardLikeOneOfThisProcess) {
    // The order matters, since each entry works on the file the one before it left: the file is
    // deleted before it is made again, and broken before settings return to it. The sites DE, FR,
    // BE and NL differ so that each new file is a real change. The last entry expects two notices,
    // one for this process's save and one for the other copy's.
    const std::vector<Save> saves = {
        {"another copy's read-modify-write", [] { return test::other_copy_sets("/a", 1); }, 1},
        {"this process's own save", [] { return settings::update([](Record& c) { c["b"] = 2; }); }, 1},
        {"the whole file replaced by a rename", [] { return test::other_copy({"file", R"({"site": "DE"})"}); }, 1},
        {"the file written over where it is", [] { return test::other_copy({"in-place", R"({"site": "FR"})"}); }, 1},
        {"the file deleted", [] { return test::other_copy({"remove"}); }, 0},
        {"the file made again", [] { return test::other_copy({"file", R"({"site": "BE"})"}); }, 1},
        {"the file holding no settings", [] { return test::other_copy({"in-place", "{ not json"}); }, 0},
        {"settings in it again", [] { return test::other_copy({"file", R"({"site": "NL"})"}); }, 1},
        {"another copy's save right after one of this process",
         [] { return settings::update([](Record& c) { c["c"] = 3; }) && test::other_copy_sets("/d", 4); }, 2},
    };
    for (const Save& s : saves) {
        SCOPED_TRACE(s.name);
        // Lets the watch finish with the file of the previous entry before a new listener starts
        // counting.
        pump_for(300);
        Heard heard;
        const std::uint64_t before = settings::saved_count();
        ASSERT_TRUE(s.save());
        // Waiting for a notice makes sense only where one is expected; the quiet entries rely on
        // the pause below.
        if (s.told > 0) EXPECT_TRUE(pump_until([&] { return heard.times >= s.told; }));
        // Long enough for a notice too many to show up, such as the watch telling a save this
        // process has already told.
        pump_for(300);
        EXPECT_EQ(heard.times, s.told);
        EXPECT_FALSE(heard.off_thread);
        // Only a lower bound: the exact number is checked on what the listener heard.
        EXPECT_GE(settings::saved_count(), before + std::uint64_t(s.told));
    }
}

// A holder about to use its copy (publishing) asks at once: a save of
// another copy counts before the watch has told it, and is told once.
TEST_F(SettingsNotice, AnotherCopysSaveCountsAtOnceWhenAskedBeforeTheWatchTells) {
    Heard heard;
    pump_for(300);
    // Asking here also takes in any change not yet counted, so the number is a settled starting
    // point.
    const std::uint64_t before = settings::saves_heard_now();
    ASSERT_TRUE(test::other_copy_sets("/site", "DE"));
    // No events are run between the other copy's save and this question, so the rise by one has to
    // come from the asking itself.
    EXPECT_EQ(settings::saves_heard_now(), before + 1);
    EXPECT_EQ(settings::saves_heard_now(), before + 1) << "asked again, the same save";
    // Counting early must not swallow the notice: the listener still hears of the save through the
    // event loop.
    EXPECT_TRUE(pump_until([&] { return heard.times == 1; }));
    pump_for(300);
    EXPECT_EQ(heard.times, 1);
    // The watch later meets the same file, and that must not count it a second time.
    EXPECT_EQ(settings::saved_count(), before + 1);
}

// Two copies saving at the same time, each its own key: neither loses the
// other's, and the listeners end up having read the file as both left it.
TEST_F(SettingsNotice, TwoCopiesSavingAtTheSameTimeAreBothHeard) {
    Record last_read;
    QObject context;
    // Reads the file anew at each notice, as a window following the settings would, so the last
    // record read shows whether the final notice came after the final save.
    settings::listen_saved(&context, [&] { last_read = settings::load(); });
    // Being constexpr, it can be read in the thread's lambda without being captured.
    constexpr int kSaves = 12;
    // Runs beside the loop below so that the two sides really overlap. Each side writes 1 to 12
    // under its own key, and a lost change would leave a key missing or behind.
    std::thread other([] {
        for (int i = 1; i <= kSaves; ++i) EXPECT_TRUE(test::other_copy_sets("/theirs", i));
    });
    for (int i = 1; i <= kSaves; ++i) {
        EXPECT_TRUE(settings::update([&](Record& c) { c["mine"] = i; }));
        // Spreads this side's saves out and lets notices arrive between them, so reads also happen
        // while the other side is still writing.
        pump_for(15);
    }
    // The other side must be done before the final state is judged.
    other.join();
    // Both keys have to reach 12 in one and the same read, which happens only if a notice follows
    // whichever save came last.
    EXPECT_TRUE(pump_until([&] { return last_read.value("theirs", 0) == kSaves && last_read.value("mine", 0) == kSaves; }))
        << last_read.dump();
    EXPECT_EQ(last_read, settings::load());
}

// ---- what changed, as the manager sees it ------------------------------------------------------

namespace {

// The tests reach into this by position: profile 0 is p1, with a category for NL and a link to
// ls1, and profile 1 is p2, which has neither. The second listing-settings profile exists so that
// p1's link has somewhere to move.
const char* const kBase = R"({
    "site": "NL", "title_coding_enabled": true, "location": "Delft", "last_profile_id": "p1",
    "profiles": [{"id": "p1", "name": "Vases", "title_text": "Vintage",
                  "category_ids": {"NL": {"id": "100101", "name": "Jassen", "path": "Kleding > Jassen"}},
                  "listing_settings_profile_id": "ls1"},
                 {"id": "p2", "name": "Bowls"}],
    "listing_settings_profiles": [{"id": "ls1", "name": "Shop", "shipping_profile": "S-1"},
                                  {"id": "ls2", "name": "Other", "shipping_profile": "S-2"}],
    "global_value_codes": {}
})";

}  // namespace

// Compares the base with an edited copy and checks which ids and which kinds of setting are
// reported as changed.
TEST(SettingsChange, TellsWhatTheManagerMustFollow) {
    struct Case {
        const char* name;
        std::function<void(Record&)> edit;
        QSet<QString> profiles;
        QSet<QString> listing_settings;
        bool rule_inputs = false;
        bool site = false;
        bool top_level = false;
        // True by default because most entries are real changes; the entries expecting nothing
        // spell out the flags to reach this one.
        bool anything = true;
    };
    // Entries leave off trailing flags, which then keep their defaults. The flags follow in the
    // order rule inputs, site, top level, anything, so an entry ending in false, true expects a
    // change of site alone.
    const std::vector<Case> cases = {
        {"the manager's own bookkeeping", [](Record& c) { c["last_profile_id"] = "p2"; c["_active_category_id"] = "9"; },
         {}, {}, false, false, false, false},
        {"a profile's category", [](Record& c) { c["profiles"][0]["category_ids"]["NL"]["id"] = "2"; }, {"p1"}, {}},
        {"a profile's title text", [](Record& c) { c["profiles"][0]["title_text"] = "Old"; }, {"p1"}, {}},
        {"a profile's link to listing settings", [](Record& c) { c["profiles"][0]["listing_settings_profile_id"] = "ls2"; },
         {"p1"}, {}},
        {"a profile added", [](Record& c) { c["profiles"].push_back(Record{{"id", "p3"}}); }, {"p3"}, {}},
        {"a profile removed", [](Record& c) { c["profiles"].erase(1); }, {"p2"}, {}},
        {"the profiles stored as a map, unchanged",
         [](Record& c) {
             // Stores the same profiles under their ids instead of in a list. Only the shape
             // differs, so no profile may be reported as changed.
             Record map = Record::object();
             for (const Record& p : c["profiles"]) map[p["id"].get<std::string>()] = p;
             c["profiles"] = map;
         },
         {}, {}, false, false, false, false},
        {"a listing-settings profile's shipping", [](Record& c) { c["listing_settings_profiles"][0]["shipping_profile"] = "S-9"; },
         {}, {"ls1"}},
        {"a title code", [](Record& c) { c["global_value_codes"]["X"] = {{"aspect", "Merk"}, {"value", "Acme"}}; }, {}, {},
         true},
        {"the title-coding switch", [](Record& c) { c["title_coding_enabled"] = false; }, {}, {}, true},
        {"the site", [](Record& c) { c["site"] = "DE"; }, {}, {}, false, true},
        {"a batch setting", [](Record& c) { c["location"] = "Leiden"; }, {}, {}, false, false, true},
    };
    const Record base = Record::parse(kBase);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh copy for each entry keeps one edit from showing up in the next comparison.
        Record after = base;
        k.edit(after);
        const manager::SettingsChange c = manager::settings_change(base, after);
        EXPECT_EQ(c.profiles, k.profiles);
        EXPECT_EQ(c.listing_settings, k.listing_settings);
        EXPECT_EQ(c.rule_inputs, k.rule_inputs);
        EXPECT_EQ(c.site, k.site);
        EXPECT_EQ(c.top_level_listing_settings, k.top_level);
        EXPECT_EQ(c.anything(), k.anything);
        // A rule input reaches every row that has a profile; a profile only its own.
        EXPECT_EQ(c.profile_again("p2"), k.rule_inputs || k.profiles.contains("p2"));
        // An empty id stands for a row without a profile; a changed profile leaves such a row
        // alone, and a changed title code or coding switch does not.
        EXPECT_EQ(c.profile_again(""), k.rule_inputs) << "the codes apply without a profile too";
    }
}

namespace {

// The site is fixed to NL, the one site p1 has a category for. Both label functions capture their
// own copy of the settings, so the context stays usable after the caller's record is gone.
manager::SingleRowContext row_context(const Record& cfg) {
    manager::SingleRowContext ctx;
    ctx.category.site = "NL";
    ctx.category.single_mode = true;
    ctx.profile_label = [cfg](const QString& pid) {
        return trimmed_text_at(manager::_get_profile_by_id(cfg, pid), "name");
    };
    ctx.settings_label = [cfg](const QString& sid) { return manager::_listing_settings_profile_label(cfg, sid); };
    return ctx;
}

}  // namespace

// A row value is replaced only where it still equals what the old profile gave. With p1 moving
// from 100101 to 200, a row holding 100101 becomes 200, while a row holding 555 keeps it.
TEST(FollowRowProfile, TakesTheChangedProfileAndKeepsTheRowsOwnValues) {
    struct Case {
        const char* name;
        Record row;                  // the row's fields laid over a row that took p1 under kBase
        std::function<void(Record&)> edit;  // the change made elsewhere
        const char* category;
        const char* settings;
        const char* store;
    };
    const std::vector<Case> cases = {
        {"category from the profile follows", Record::object(),
         [](Record& c) { c["profiles"][0]["category_ids"]["NL"] = {{"id", "200"}, {"name", "Vazen"}, {"path", "Huis > Vazen"}}; },
         "200", "ls1", ""},
        {"a category the seller picked stays", Record{{"category_id", "555"}, {"category_display", "555 - Mine"}},
         [](Record& c) { c["profiles"][0]["category_ids"]["NL"]["id"] = "200"; }, "555", "ls1", ""},
        {"the profile's new link to listing settings", Record::object(),
         [](Record& c) { c["profiles"][0]["listing_settings_profile_id"] = "ls2"; }, "100101", "ls2", ""},
        {"listing settings the seller chose for the row stay", Record{{"listing_settings_profile_id", "own"}},
         [](Record& c) { c["profiles"][0]["listing_settings_profile_id"] = "ls2"; }, "100101", "own", ""},
        {"a store category the profile gives follows", Record::object(),
         [](Record& c) { c["profiles"][0]["store_category_id"] = "77"; }, "100101", "ls1", "77"},
        {"a store category the seller picked stays", Record{{"store_category_id", "5"}, {"store_category_name", "Mine"}},
         [](Record& c) { c["profiles"][0]["store_category_id"] = "77"; }, "100101", "ls1", "5"},
    };
    const Record before = Record::parse(kBase);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Matches what p1 gives under the base settings, including the empty store category, since
        // p1 has none. If the base changes, these values must change with it, or the row would
        // look as if the seller had edited it.
        Record row{{"key", "Vase"},
                   {"profile_id", "p1"},
                   {"profile_label", "Vases"},
                   {"category_id", "100101"},
                   {"category_display", "100101 - Kleding > Jassen"},
                   {"category_site", "NL"},
                   {"listing_settings_profile_id", "ls1"},
                   {"store_category_id", ""},
                   {"store_category_name", ""},
                   {"_specifics_overrides", {{"C:Kleur", "Rood"}}}};
        // Fields named by the entry overwrite the defaults above, which is how a value picked by
        // the seller is set up.
        for (auto it = k.row.begin(); it != k.row.end(); ++it) row[it.key()] = it.value();
        Record after = before;
        k.edit(after);
        // Takes both states of the profile and of the settings, because the old one is needed to
        // tell a value that came from the profile from one the seller chose. The labels come from
        // the new state.
        manager::follow_row_profile(row, manager::_get_profile_by_id(before, "p1"), manager::_get_profile_by_id(after, "p1"),
                                    before, after, row_context(after));
        EXPECT_EQ(text_at(row, "category_id"), k.category);
        EXPECT_EQ(text_at(row, "listing_settings_profile_id"), k.settings);
        EXPECT_EQ(text_at(row, "store_category_id"), k.store);
        EXPECT_EQ(row["_specifics_overrides"], (Record{{"C:Kleur", "Rood"}})) << "the seller's own specifics stay";
        EXPECT_EQ(text_at(row, "profile_label"), "Vases");
    }
}

// Here no earlier state is given, so the row's category 9 cannot be compared with what the profile
// once gave. The profile's 100101 replaces it, and 9 stays only when the profile has no category
// for the site.
TEST(RowProfileAgain, TakesTheProfileAsStoredNowWhereTheRowHasNothingOfItsOwn) {
    const Record cfg = Record::parse(kBase);
    struct Case {
        const char* name;
        Record row;
        std::function<void(Record&)> edit;  // on the stored p1
        const char* category;
        const char* settings;
    };
    const std::vector<Case> cases = {
        {"the category of an older state goes", Record{{"category_id", "9"}}, [](Record&) {}, "100101", "ls1"},
        {"a profile without a category for the site keeps the row's", Record{{"category_id", "9"}},
         [](Record& p) { p.erase("category_ids"); }, "9", "ls1"},
        {"listing settings of the row's own stay", Record{{"listing_settings_profile_id", "ls2"}}, [](Record&) {},
         "100101", "ls2"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Record now = cfg;
        k.edit(now["profiles"][0]);
        // The row starts without listing settings and without a label, so the expected ls1 and
        // Vases have to be filled in from the profile.
        Record row{{"key", "Vase"}, {"profile_id", "p1"}};
        for (auto it = k.row.begin(); it != k.row.end(); ++it) row[it.key()] = it.value();
        manager::row_profile_again(row, manager::_get_profile_by_id(now, "p1"), now, row_context(now));
        EXPECT_EQ(text_at(row, "category_id"), k.category);
        EXPECT_EQ(text_at(row, "listing_settings_profile_id"), k.settings);
        EXPECT_EQ(text_at(row, "profile_label"), "Vases");
    }
}

// Windows that follow the settings file hear of another copy's save and
// take the shared read: the file is read once for all of them, not once each.
TEST_F(SettingsNotice, ANoticeIsReadOnceForAllTheWindowsThatFollowIt) {
    (void)settings::shared();
    QObject context;
    // Holding the shared pointers keeps each record alive, so equal addresses below really mean
    // one shared read and not memory used again.
    std::vector<std::shared_ptr<const Record>> taken;
    for (int i = 0; i < 8; ++i) settings::listen_saved(&context, [&] { taken.push_back(settings::shared().cfg); });
    int reads = 0;
    auto ops = utils::default_file_ops();
    const auto plain = ops.read;
    // Counts reads of paths ending in the eleven characters of config.json. The length is tested
    // first because subtracting 11 from a shorter size would wrap around. The real read still
    // happens through the saved default.
    ops.read = [&reads, plain](const std::string& path, std::string& bytes) {
        if (path.size() >= 11 && path.compare(path.size() - 11, 11, "config.json") == 0) ++reads;
        return plain(path, bytes);
    };
    // Installed after the first shared read and the registrations, so the counter starts with the
    // other copy's save.
    utils::set_file_ops(ops);
    ASSERT_TRUE(test::other_copy_sets("/site", "FR"));
    (void)settings::saves_heard_now();
    EXPECT_TRUE(pump_until([&] { return taken.size() >= 8; }));
    // Stops here on a wrong number, since the lines below take the first element.
    ASSERT_EQ(taken.size(), 8u);
    // Compares pointers, not contents: eight separate reads of the same file would fail here.
    for (const auto& t : taken) EXPECT_EQ(t, taken.front());
    EXPECT_EQ(taken.front()->value("site", ""), "FR");
    EXPECT_EQ(reads, 1);
}

// A change that changes nothing is no save: no window of this or another
// running copy hears of it.
TEST_F(SettingsNotice, AChangeOfNothingTellsNoWindow) {
    Heard heard;
    const std::uint64_t before = settings::saved_count();
    // The file already says NL, so the update reports success although there is nothing to save.
    ASSERT_TRUE(settings::update([](Record& c) { c["site"] = "NL"; }));
    {
        manager::SettingsSnapshot snap;
        // The snapshot is filled from the current file, and the empty profile list written next
        // equals the one already there.
        snap.set(settings.read_config());
        ASSERT_TRUE(manager::write_settings(snap, [](Record& c) { c["profiles"] = Record::array(); }));
    }
    pump_for(300);  // past the watch's pause: a save it saw would be told by then
    EXPECT_EQ(settings::saved_count(), before);
    EXPECT_EQ(heard.times, 0);
    // A real change closes the test and has to be heard exactly once, which shows that the
    // listener was working during the silence before it.
    ASSERT_TRUE(settings::update([](Record& c) { c["site"] = "DE"; }));
    EXPECT_TRUE(pump_until([&] { return heard.times == 1; }));
}
