// The listings cache (key, file, states, labels, the coalescing writer) and
// the sync against the stand-in: pages, resume, the answer shapes, the page
// limit and the failures.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <optional>
#include <random>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <set>

#include "accounts/accounts.h"
#include "manager/listings_cache.h"
#include "manager/listings_sync.h"
#include "manager/online_rows.h"
#include "server/http_pool.h"
#include "support/fixtures.h"
#include "support/listings_model.h"
#include "support/local_http_server.h"
#include "support/print_qt.h"
#include "support/scripted_server.h"

using namespace qv;
using namespace qv::manager;

namespace {

void write_text(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

ListingsPtr records(std::initializer_list<Record> list) {
    Record a = Record::array();
    for (const Record& r : list) a.push_back(r);
    return listings_from(a);
}

std::vector<std::string> ids_of(const Listings& items) {
    std::vector<std::string> out;
    for (const Listing& r : items) out.push_back(to_std_text(r->value("item_id", r->value("ItemID", Record()))));
    return out;
}

// Each listing once, as first listed.
std::vector<std::string> once_each(const std::vector<std::string>& ids) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const std::string& id : ids)
        if (seen.insert(id).second) out.push_back(id);
    return out;
}

}  // namespace

TEST(ListingsCacheFile, KeyNameAndFolder) {
    test::TempSettings settings;
    EXPECT_EQ(_listings_cache_key("Seller.One", "DE"), "seller_one-af33017ca2__de__any__any");
    EXPECT_EQ(listings_cache_path("Seller.One", "DE"),
              settings.cache_root() + "/quorvex/listings/listings_seller_one-af33017ca2__de__any__any.json");
    struct Case {
        const char* in;
        const char* slug;
    };
    for (const Case& c : {Case{"", "any"}, Case{"  ", "any"}, Case{"ALL", "all"}, Case{"john doe/shop", "john_doe_shop"},
                          Case{"Ünïcode  Näme", "_n_code_n_me"}, Case{"a-b_c", "a-b_c"},
                          Case{"a123456789012345678901234567890123456789", "a1234567890123456789012345678901"}}) {
        EXPECT_EQ(_slug(c.in), c.slug) << c.in;
    }
    EXPECT_EQ(listings_account({{"server", {{"ebay_user", " seller_one "}}}, {"_active_username", "other"}}), "seller_one");
    EXPECT_EQ(listings_account({{"server", {{"ebay_user", ""}}}, {"_active_username", "Seller.Two"}}), "Seller.Two");
    EXPECT_EQ(listings_account(Record::object()), "");
}

// Names that slug alike are other accounts, with files of their own; the
// same name in another case or with blanks around it is the same account.
TEST(ListingsCacheFile, EveryAccountHasAFileOfItsOwn) {
    test::TempSettings settings;
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"my.shop", "my_shop", false},
        {"my shop", "my/shop", false},
        {"john doe/shop", "john_doe_shop", false},
        {"a123456789012345678901234567890123456789", "a1234567890123456789012345678901", false},
        {"", "any", false},
        {"Größe", "größe", true},
        {"Seller.One", " seller.one ", true},
        {"SELLER.ONE", "seller.one", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(_slug(c.a) == _slug(c.b), true) << "names that slug alike";
        EXPECT_EQ(_listings_cache_key(c.a, "NL") == _listings_cache_key(c.b, "NL"), c.same);
        EXPECT_EQ(listings_cache_path(c.a, "NL") == listings_cache_path(c.b, "NL"), c.same);
        EXPECT_NE(listings_cache_path(c.a, "NL"), listings_cache_path(c.a, "ALL"));
    }
}

// A file an earlier version named by the slugs alone is taken over once, by
// the account it can only be: while another account this computer knows
// slugs alike, it may be that one's, and no account reads it.
TEST(ListingsCacheFile, AFileUnderTheOldNameIsTakenOverOnlyWhenItCanBeNoOtherAccounts) {
    test::TempSettings settings;
    const QString old_name = _listings_cache_dir() + "/listings_my_shop__nl__any__any.json";
    const ListingsPtr theirs = records({{{"item_id", "1"}}, {{"item_id", "2"}}});
    struct Case {
        const char* name;
        std::vector<const char*> saved;  // the accounts index
        const char* account;             // the one opening its listings
        bool new_file_there;             // a file under the new name already
        bool taken_over;
        bool old_left;
    };
    const Case cases[] = {
        {"the only account", {"my_shop"}, "my_shop", false, true, false},
        {"the only account, in another case", {"My_Shop"}, "my_shop", false, true, false},
        {"no saved accounts", {}, "my.shop", false, true, false},
        {"another saved account slugs alike", {"my.shop", "my_shop"}, "my.shop", false, false, false},
        {"the other one opens it", {"my.shop", "my_shop"}, "my_shop", false, false, false},
        {"the saved accounts slug otherwise", {"my.shop", "other"}, "my.shop", false, true, false},
        {"a file under the new name already", {"my_shop"}, "my_shop", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record index = Record::array();
        for (const char* name : c.saved) index.push_back({{"username", name}, {"site", "NL"}});
        ASSERT_TRUE(logic::_save_accounts_index(index));
        const QString fresh = _listings_cache_dir() + "/listings_" + _listings_cache_key(c.account, "NL") + ".json";
        QFile::remove(fresh);
        ASSERT_TRUE(_save_listings_cache({old_name, "my_shop__nl__any__any", theirs}, 1700000000));
        if (c.new_file_there) ASSERT_TRUE(_save_listings_cache({fresh, "mine", records({{{"item_id", "9"}}})}, 1));

        EXPECT_EQ(listings_cache_path(c.account, "NL"), fresh);
        const std::optional<LoadedCache> opened = _load_listings_cache(fresh);
        if (c.taken_over) {
            ASSERT_TRUE(opened.has_value());
            EXPECT_EQ(ids_of(*opened->items), (std::vector<std::string>{"1", "2"}));
        } else if (c.new_file_there) {
            ASSERT_TRUE(opened.has_value());
            EXPECT_EQ(ids_of(*opened->items), std::vector<std::string>{"9"}) << "its own file, not the old one";
        } else {
            EXPECT_FALSE(opened.has_value()) << "another account's listings are never shown";
        }
        EXPECT_EQ(QFile::exists(old_name), c.old_left);
        // Read once: asked again, the name is the same and nothing else moves.
        EXPECT_EQ(listings_cache_path(c.account, "NL"), fresh);
        EXPECT_EQ(_load_listings_cache(fresh).has_value(), opened.has_value());
        // The other site's file of the account is not touched.
        EXPECT_FALSE(QFile::exists(listings_cache_path(c.account, "DE")));
        QFile::remove(old_name);
    }
}

TEST(ListingsCacheFile, StatesOfWhatIsOnDisk) {
    test::TempSettings settings;
    const QString path = settings.root() + "/listings_test.json";
    struct Case {
        const char* name;
        const char* text;  // nullptr: no file
        CacheState state;
        int page, total;
    };
    const Case cases[] = {
        {"no file", nullptr, CacheState::Missing, 0, 0},
        {"not JSON", "{items: [", CacheState::Missing, 0, 0},
        {"no list", R"({"items": {}})", CacheState::Missing, 0, 0},
        {"empty list", R"({"items": [], "complete": false, "page": 1, "total_pages": 3})", CacheState::Empty, 1, 3},
        {"only items (older versions)", R"({"items": [{"item_id": "1"}]})", CacheState::Complete, 0, 0},
        {"stopped at 3 of 7", R"({"items": [{"item_id": "1"}], "complete": false, "page": 3, "total_pages": 7})",
         CacheState::Incomplete, 3, 7},
        {"incomplete without page numbers", R"({"items": [{"item_id": "1"}], "complete": false, "page": null})",
         CacheState::Complete, 0, 0},
        {"page at the count", R"({"items": [{"item_id": "1"}], "complete": false, "page": 7, "total_pages": 7})",
         CacheState::Complete, 7, 7},
        // Written by hand or by another tool: flags as text, counts out of range.
        {"complete as the text false", R"({"items": [{"item_id": "1"}], "complete": "false", "page": 3, "total_pages": 7})",
         CacheState::Incomplete, 3, 7},
        {"complete as the text true", R"({"items": [{"item_id": "1"}], "complete": "true", "page": 3, "total_pages": 7})",
         CacheState::Complete, 3, 7},
        {"complete as 0", R"({"items": [{"item_id": "1"}], "complete": 0, "page": 3, "total_pages": 7})",
         CacheState::Incomplete, 3, 7},
        {"a page count beyond any int", R"({"items": [{"item_id": "1"}], "complete": false, "page": 3, "total_pages": 1e300})",
         CacheState::Incomplete, 3, 1000000000},
        {"stopped by the page limit",
         R"({"items": [{"item_id": "1"}], "complete": false, "page": 100, "total_pages": 103, "capped": true})",
         CacheState::Capped, 100, 103},
        // Written before the flag was: a run can never resume past the limit.
        {"stopped by the page limit, without the flag",
         R"({"items": [{"item_id": "1"}], "complete": false, "page": 100, "total_pages": 103})", CacheState::Capped, 100,
         103},
        {"past the page limit, without the flag",
         R"({"items": [{"item_id": "1"}], "complete": false, "page": 101, "total_pages": 103})", CacheState::Capped, 101,
         103},
        {"just before the page limit", R"({"items": [{"item_id": "1"}], "complete": false, "page": 99, "total_pages": 103})",
         CacheState::Incomplete, 99, 103},
        // A run that found the listings moved under it: shown, never resumed.
        {"changed under the run",
         R"({"items": [{"item_id": "1"}], "complete": false, "page": 1, "total_pages": 6, "changed": true})",
         CacheState::Outdated, 1, 6},
        {"changed, but complete since", R"({"items": [{"item_id": "1"}], "complete": true, "changed": true})",
         CacheState::Complete, 0, 0},
        {"changed, without listings", R"({"items": [], "complete": false, "page": 1, "total_pages": 6, "changed": true})",
         CacheState::Empty, 1, 6},
        // A run's whole list keeping listings it could not check: no run to resume.
        {"keeping unchecked listings", R"({"items": [{"item_id": "1"}], "complete": false, "page": null, "unchecked": 2})",
         CacheState::Unchecked, 0, 0},
        {"unchecked, but complete since", R"({"items": [{"item_id": "1"}], "complete": true, "unchecked": 2})",
         CacheState::Complete, 0, 0},
        {"unchecked as nothing", R"({"items": [{"item_id": "1"}], "complete": false, "unchecked": 0})",
         CacheState::Complete, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        if (c.text) write_text(path, c.text);
        const std::optional<LoadedCache> loaded = _load_listings_cache(path);
        const CacheInfo info = loaded ? loaded->info() : CacheInfo{};
        EXPECT_EQ(info.state, c.state);
        EXPECT_EQ(info.page, c.page);
        EXPECT_EQ(info.total_pages, c.total);
        EXPECT_EQ(info.unchecked, c.state == CacheState::Unchecked ? 2u : 0u);
        EXPECT_EQ(holds_whole_list(info), c.state == CacheState::Complete || c.state == CacheState::Unchecked ||
                                              c.state == CacheState::Capped);
    }
}

TEST(ListingsCacheFile, SavedWholeWithItsFieldsAndOrder) {
    test::TempSettings settings;
    const QString path = listings_cache_path("me", "NL");
    CacheSave save{path, "me__nl__any__any",
                   records({{{"item_id", "2"}, {"title", "Größe M"}, {"z", 1}, {"a", 2}}, {{"ItemID", "1"}}}), 3, 7,
                   false};
    ASSERT_TRUE(_save_listings_cache(save, 1700000000.5));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("Größe M")) << "non-ASCII characters as they are";
    const Record doc = Record::parse(text.toStdString());
    EXPECT_EQ(doc["saved_at"], 1700000000.5);
    EXPECT_EQ(doc["key"], "me__nl__any__any");
    EXPECT_EQ(doc["page"], 3);
    EXPECT_EQ(doc["total_pages"], 7);
    EXPECT_EQ(doc["complete"], false);
    EXPECT_FALSE(doc.contains("capped"));
    EXPECT_FALSE(doc.contains("total_entries")) << "only what the server stated";
    EXPECT_FALSE(doc.contains("changed"));
    EXPECT_EQ(doc["items"][0].dump(), R"({"item_id":"2","title":"Größe M","z":1,"a":2})") << "records exactly as received";
    // What a resume holds its pages against comes back as it was written,
    // after the fields every version reads.
    save.total_entries = 1091;
    save.per_page = 200;
    ASSERT_TRUE(_save_listings_cache(save, 1700000000.5));
    std::optional<LoadedCache> resumable = _load_listings_cache(path);
    ASSERT_TRUE(resumable.has_value());
    const ResumePoint point = resumable->info().resume_point();
    EXPECT_EQ(point.page, 3);
    EXPECT_EQ(point.total_pages, 7);
    EXPECT_EQ(point.total_entries, 1091);
    EXPECT_EQ(point.per_page, 200);
    EXPECT_EQ(resumable->info().count, 2) << "and the listings read with it";
    {
        QFile again(path);
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        const Record written = Record::parse(again.readAll().toStdString());
        std::vector<std::string> keys;
        for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"saved_at", "key", "items", "page", "total_pages", "complete",
                                                  "total_entries", "per_page"}));
    }
    save.total_entries.reset();
    save.per_page.reset();
    // The final save of a run: no page numbers.
    save.page.reset();
    save.total_pages.reset();
    save.complete = true;
    ASSERT_TRUE(_save_listings_cache(save, 1700000001));
    const std::optional<LoadedCache> back = _load_listings_cache(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->info().state, CacheState::Complete);
    EXPECT_EQ(ids_of(*back->items), (std::vector<std::string>{"2", "1"}));
    EXPECT_TRUE(QDir(QFileInfo(path).absolutePath()).entryList({"*.tmp", "*.part*"}, QDir::Files | QDir::Hidden).isEmpty());
    // A folder that cannot take the file leaves the old one and says so.
    save.path = settings.root() + "/no/such/folder/x.json";
    QFile blocker(settings.root() + "/no");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    EXPECT_FALSE(_save_listings_cache(save, 1));
}

TEST(ListingsCacheFile, WhatIsNoCacheFileIsRefusedAtOnce) {
    test::TempSettings settings;
    const QString path = listings_cache_path("me", "NL");
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* refused;  // why, as the window says it
    };
    const Case cases[] = {
        // 100,000 levels in 200 KB: a recursive parse ends the program as the manager opens.
        {"nested 100,000 deep",
         [&] { write_text(path, "{\"items\": [" + QByteArray(100000, '[') + QByteArray(100000, ']') + "]}"); },
         "nested deeper than 256 levels"},
        // A plain open waits for a writer forever, and the window cannot close.
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }, "not a regular file"},
        // Read to its end, it fills memory until the program is killed.
        {"link to /dev/zero", [&] { ASSERT_TRUE(QFile::link("/dev/zero", path)); }, "not a regular file"},
        {"over the size limit",
         [&] {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             ASSERT_TRUE(f.resize(kMaxListingsCacheBytes + 1));  // sparse
         },
         "larger than 256 MB"},
        {"not JSON", [&] { write_text(path, "{\"items\": [{\"item_id\": "); }, "not valid JSON"},
        {"no list of listings", [&] { write_text(path, R"({"items": {"1": {}}})"); }, "no list of listings"},
        {"no file", [] {}, ""},
    };
    const QDir folder = QFileInfo(path).dir();
    const QString kept_pattern = QFileInfo(path).fileName() + ".broken-*";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        for (const QString& f : folder.entryList({kept_pattern}, QDir::AllEntries | QDir::System))
            QFile::remove(folder.filePath(f));
        c.make();
        QString refused = "not asked";
        EXPECT_FALSE(_load_listings_cache(path, &refused).has_value());
        // Set aside, so the next sync's save does not write over it; the window says where.
        const QStringList kept = folder.entryList({kept_pattern}, QDir::AllEntries | QDir::System);
        if (*c.refused) {
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(refused, QString("%1; kept as %2").arg(c.refused, kept[0]));
            EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
        } else {
            EXPECT_TRUE(kept.isEmpty());
            EXPECT_EQ(refused, "");
        }
    }
    // The next sync's save takes the place of such a file.
    QFile::remove(path);
    ASSERT_TRUE(QFile::link("/dev/zero", path));
    ASSERT_TRUE(_save_listings_cache({path, "me__nl__any__any", records({{{"item_id", "1"}}})}, 1));
    QString refused = "not asked";
    ASSERT_TRUE(_load_listings_cache(path, &refused).has_value());
    EXPECT_EQ(refused, "");
    EXPECT_EQ(_load_listings_cache(path)->items->size(), 1u);
}

TEST(ListingsCacheFile, FoldersAreTheSellersAloneAndLeftoversGoAtStart) {
    test::TempSettings settings;
    auto mode = [](const QString& p) {
        struct stat st {};
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? st.st_mode & 0777 : 0u;
    };
    const QString app = settings.cache_root() + "/quorvex";
    EXPECT_EQ(clean_listings_cache_folder(), 0);
    EXPECT_FALSE(QFileInfo::exists(app)) << "start-up makes no cache folder";
    const QString dir = _listings_cache_dir();
    EXPECT_EQ(dir, app + "/listings");
    EXPECT_EQ(mode(app), 0700u);
    EXPECT_EQ(mode(dir), 0700u);
    // Folders made by an earlier version are tightened.
    ASSERT_EQ(::chmod(QFile::encodeName(app).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
    (void)_listings_cache_dir();
    EXPECT_EQ(mode(app), 0700u);
    EXPECT_EQ(mode(dir), 0700u);

    // A write killed before its rename leaves its temporary file: gone at the
    // next start, unless its process still runs.
    const QString mine = QString::number(::getpid());
    const QStringList leftovers = {"listings_me__nl__any__any.json.tmp.999999992.4712.0123456789abcdef0123456789abcdef"};
    const QStringList kept = {"listings_me__nl__any__any.json",
                              "listings_me__de__any__any.json.tmp." + mine + ".1.0123456789abcdef0123456789abcdef"};
    for (const QString& name : leftovers + kept) write_text(dir + "/" + name, "{}");
    EXPECT_EQ(clean_listings_cache_folder(), 1);
    for (const QString& name : leftovers) EXPECT_FALSE(QFile::exists(dir + "/" + name)) << name.toStdString();
    for (const QString& name : kept) EXPECT_TRUE(QFile::exists(dir + "/" + name)) << name.toStdString();
}

TEST(ListingsCacheLabels, RelativeTimeAndRefreshButton) {
    const double now = 1'800'000'000;
    struct Ago {
        double saved_at;
        const char* text;
    };
    for (const Ago& c : {Ago{0, "never synced"}, Ago{now + 30, "last synced 0s ago"}, Ago{now - 59, "last synced 59s ago"},
                         Ago{now - 60, "last synced 1m ago"}, Ago{now - 3599, "last synced 59m ago"},
                         Ago{now - 86399, "last synced 23h ago"}, Ago{now - 86400, "last synced 1d ago"},
                         Ago{now - 10 * 86400 - 5, "last synced 10d ago"}}) {
        EXPECT_EQ(_format_relative_time(c.saved_at, now), c.text) << c.saved_at;
    }

    struct Case {
        CacheInfo cache;
        const char* status;
        const char* caption;
        const char* text;
    };
    auto with_pending = [](CacheInfo info) {
        info.pending = ResumePoint{2, 3, 450, 200};
        return info;
    };
    const Case cases[] = {
        {{CacheState::Missing}, "All", "Load all listings (first sync)",
         "Cache empty — first sync will fetch all listings to local"},
        {{CacheState::Empty}, "Unsold", "Load all listings (first sync)",
         "Cache empty — first sync will fetch all listings to local"},
        {{CacheState::Incomplete, 600, 3, 7, now - 5}, "All", "Resume sync (3/7 pages)",
         "Sync incomplete — 600 listings local so far"},
        {{CacheState::Complete, 1400, 0, 0, now - 120}, "all", "Refresh all listings (slow)",
         "1400 listings cached locally — last synced 2m ago"},
        {{CacheState::Complete, 1400, 0, 0, now - 120}, "Unsold", "Refresh Unsold",
         "1400 listings cached locally — last synced 2m ago"},
        {{CacheState::Complete, 12, 0, 0, now}, "", "Refresh Unsold", "12 listings cached locally — last synced 0s ago"},
        {{CacheState::Capped, 20000, 100, 103, now - 7200}, "All", "Refresh all listings (slow)",
         "Only the first 20000 listings were loaded (the account has more) — last synced 2h ago"},
        // A file that is there but was not read is no empty cache: the seller is told why.
        {{CacheState::Missing, 0, 0, 0, 0, "larger than 256 MB"}, "All", "Load all listings (first sync)",
         "Cache could not be read (larger than 256 MB) — first sync will fetch all listings to local"},
        // Pages read while the listings moved: one click reads every page again.
        {{CacheState::Outdated, 200, 1, 6, now - 5}, "All", "Load all listings (first sync)",
         "Listings changed during the sync — 200 read; sync again"},
        // A refresh that stopped waits beside the whole list, which is what the cache holds.
        {with_pending({CacheState::Complete, 450, 0, 0, now - 120}), "All", "Resume sync (2/3 pages)",
         "450 listings cached locally — last synced 2m ago"},
        {with_pending({CacheState::Capped, 20000, 100, 103, now - 7200}), "Unsold", "Resume sync (2/3 pages)",
         "Only the first 20000 listings were loaded (the account has more) — last synced 2h ago"},
    };
    for (const Case& c : cases) {
        const RefreshLabel l = refresh_label(c.cache, c.status, now);
        EXPECT_EQ(l.caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(l.text, QString::fromUtf8(c.text));
    }
}

// The pages of a refresh that stopped beside a whole list: they go once the
// list that completes the refresh is written, and a save of them that still
// waits never brings them back.
TEST(ListingsCacheWriter, PagesBesideAListGoOnlyWithTheListThatReplacesThem) {
    test::TempSettings settings;
    CacheWriter writer;
    const QString path = listings_cache_path("w", "NL");
    const QString beside = resume_cache_path(path);
    EXPECT_EQ(QFileInfo(beside).fileName(), QFileInfo(path).completeBaseName() + ".resume.json");
    CacheSave whole{path, "w__nl__any__any", records({{{"item_id", "a"}}, {{"item_id", "b"}}})};
    ASSERT_TRUE(_save_listings_cache(whole, 1));
    auto page = [&](int n) {
        CacheSave s{beside, "w__nl__any__any", records({{{"item_id", "a"}}}), n, 3, false};
        s.total_entries = 450;
        s.per_page = 200;
        return s;
    };

    // A refresh's pages go beside the list, which stays as it was.
    std::uint64_t run = writer.begin_run(path, beside);
    writer.submit(page(1), run, true);
    writer.wait_idle();
    ASSERT_TRUE(test::pending_beside(path).has_value());
    EXPECT_EQ(test::pending_beside(path)->page, 1);
    EXPECT_EQ(test::pending_beside(path)->total_entries, 450);
    EXPECT_EQ(ids_of(*_load_listings_cache(path)->items), (std::vector<std::string>{"a", "b"}));

    // Its next page waits; the list that completes the run drops it and the file.
    writer.submit(page(2), run, false);
    whole.items = records({{{"item_id", "c"}}});
    whole.drop = beside;
    writer.submit(whole, run, true);
    writer.wait_idle();
    EXPECT_FALSE(QFile::exists(beside));
    EXPECT_FALSE(test::pending_beside(path).has_value());
    EXPECT_EQ(ids_of(*_load_listings_cache(path)->items), std::vector<std::string>{"c"});

    // A run whose listings changed under it: its pages go, the list stays;
    // a late save of an earlier run does not bring them back.
    const std::uint64_t earlier = run;
    run = writer.begin_run(path, beside);
    writer.submit(page(1), run, true);
    writer.wait_idle();
    ASSERT_TRUE(QFile::exists(beside));
    writer.remove(beside, run);
    writer.submit(page(2), earlier, true);
    writer.wait_idle();
    EXPECT_FALSE(QFile::exists(beside));
    EXPECT_EQ(ids_of(*_load_listings_cache(path)->items), std::vector<std::string>{"c"});
}

TEST(ListingsCacheWriter, KeepsTheNewestSaveAndDropsSupersededRuns) {
    test::TempSettings settings;
    CacheWriter writer;
    const QString path = listings_cache_path("w", "NL");
    auto save = [&](std::initializer_list<Record> items, int page, bool complete) {
        return CacheSave{path, "w__nl__any__any", records(items), page, 7, complete};
    };
    const std::uint64_t background = writer.begin_run(path);
    writer.submit(save({{{"item_id", "1"}}}, 1, false), background, false);
    writer.wait_idle();
    ASSERT_TRUE(_load_listings_cache(path).has_value()) << "the first page is written at once";
    EXPECT_EQ(_load_listings_cache(path)->page, 1);

    // A foreground run on the same file: from now on the background run's
    // saves are dropped, even a complete one.
    const std::uint64_t foreground = writer.begin_run(path);
    EXPECT_FALSE(writer.is_current(path, background));
    EXPECT_TRUE(writer.is_current(path, foreground));
    writer.submit(save({{{"item_id", "f"}}}, 1, false), foreground, false);
    writer.submit(save({{{"item_id", "b1"}}, {{"item_id", "b2"}}}, 7, true), background, true);
    writer.wait_idle();
    EXPECT_EQ(ids_of(*_load_listings_cache(path)->items), std::vector<std::string>{"f"});

    // Pages in quick succession are coalesced: only the newest waits.
    for (int page = 2; page <= 4; ++page) writer.submit(save({{{"item_id", "f"}}, {{"item_id", std::to_string(page)}}}, page, false), foreground, false);
    writer.wait_idle();
    EXPECT_EQ(_load_listings_cache(path)->page, 4);
}

// Two running copies of the program sync the same account: this copy's first
// sync completes while the other copy's first sync still writes its pages.
// The other copy's pages, a stopped run's last one and one marked changed
// never replace the whole list this copy stored (each copy has a writer of
// its own); its own pages replace each other, and a whole list of its own
// replaces this copy's.
TEST(ListingsCacheWriter, AnotherCopysPagesNeverReplaceAWholeListThisCopyStored) {
    test::TempSettings settings;
    CacheWriter mine;
    CacheWriter other;
    const QString path = listings_cache_path("w", "NL");
    auto save = [&](std::initializer_list<Record> items, std::optional<int> page, bool complete) {
        return CacheSave{path, "w__nl__any__any", records(items), page, page ? std::optional<int>(6) : std::nullopt, complete};
    };
    const std::uint64_t theirs = other.begin_run(path);
    other.submit(save({{{"item_id", "o1"}}}, 1, false), theirs, true);
    other.wait_idle();
    other.submit(save({{{"item_id", "o1"}}, {{"item_id", "o2"}}}, 2, false), theirs, true);
    other.wait_idle();
    EXPECT_EQ(_load_listings_cache(path)->page, 2) << "its own pages replace each other";

    const std::uint64_t ours = mine.begin_run(path);
    mine.submit(save({{{"item_id", "a"}}, {{"item_id", "b"}}}, std::nullopt, true), ours, true);
    mine.wait_idle();
    ASSERT_EQ(_load_listings_cache(path)->info().state, CacheState::Complete);

    CacheSave stopped = save({{{"item_id", "o1"}}, {{"item_id", "o2"}}, {{"item_id", "o3"}}}, 3, false);
    CacheSave changed = stopped;
    changed.changed = true;
    for (const CacheSave& s : {stopped, changed}) {
        other.submit(s, theirs, true);
        other.flush_all();
        other.wait_idle();
        const std::optional<LoadedCache> file = _load_listings_cache(path);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->info().state, CacheState::Complete);
        EXPECT_EQ(ids_of(*file->items), (std::vector<std::string>{"a", "b"}));
    }
    // A whole list of the other copy's own is newer than this one's.
    other.submit(save({{{"item_id", "o1"}}}, std::nullopt, true), theirs, true);
    other.wait_idle();
    EXPECT_EQ(ids_of(*_load_listings_cache(path)->items), std::vector<std::string>{"o1"});
    // An empty cache is no whole list: a first sync's pages replace it.
    ASSERT_TRUE(_save_listings_cache(save({}, std::nullopt, true), now_seconds()));
    other.submit(save({{{"item_id", "o1"}}}, 1, false), theirs, true);
    other.wait_idle();
    EXPECT_EQ(_load_listings_cache(path)->info().state, CacheState::Incomplete);
}

// Two running copies refresh the same whole list. The other copy's refresh
// began first and read page 1; this copy's completes meanwhile and stores its
// list; then the other copy's refresh reads page 2 and stops, and its pages
// (read beside the older list) land beside this copy's list. They are no
// refresh of that list: nothing waits to be resumed, the button refreshes. A
// refresh that stops with no newer list stored since waits to be resumed.
TEST(ListingsCacheWriter, AnotherCopysStoppedRefreshIsNoResumeOfAListStoredSince) {
    test::TempSettings settings;
    const QString path = listings_cache_path("w", "NL");
    const QString beside = resume_cache_path(path);
    const QString key = "w__nl__any__any";
    auto page = [](int n) {
        SyncPage p;
        p.items = records({{{"item_id", "o1"}}, {{"item_id", "o" + std::to_string(n)}}});
        p.page = n;
        p.total_pages = 6;
        p.total_entries = 1091;
        p.per_page = 200;
        return p;
    };
    for (const bool completed_meanwhile : {true, false}) {
        SCOPED_TRACE(completed_meanwhile ? "this copy completed a refresh meanwhile" : "nothing stored since");
        QFile::remove(beside);
        CacheWriter mine;
        CacheWriter other;
        const std::uint64_t before = mine.begin_run(path, beside);
        mine.submit({path, key, records({{{"item_id", "a"}}, {{"item_id", "b"}}})}, before, true);
        mine.wait_idle();
        // The other copy's refresh begins beside that list and reads page 1.
        std::atomic<bool> cancel{false};
        const std::uint64_t theirs = other.begin_run(path, beside);
        RunSaves their_saves(other, theirs, path, key, true, true, &cancel);
        their_saves.page(page(1));
        other.wait_idle();
        ASSERT_TRUE(test::pending_beside(path).has_value());
        if (completed_meanwhile) {
            // This copy's refresh completes and stores its list (its pages beside go).
            const std::uint64_t ours = mine.begin_run(path, beside);
            RunSaves saves(mine, ours, path, key, true, true, nullptr);
            SyncOutcome o;
            o.items = records({{{"item_id", "c"}}, {{"item_id", "a"}}, {{"item_id", "b"}}});
            saves.end(o);
            mine.wait_idle();
        }
        // The other copy's refresh reads page 2 and fails: its pages are written for a resume.
        their_saves.page(page(2));
        their_saves.failed(ListingsSyncError(ListingsSyncError::Kind::Connect, 0, "gone"), SyncSetup{});
        other.wait_idle();
        ASSERT_TRUE(QFile::exists(beside));
        const std::optional<LoadedCache> cache = _load_listings_cache(path);
        ASSERT_TRUE(cache.has_value());
        CacheInfo info = cache->info();
        info.pending = pending_refresh(path, cache->saved_at);
        const RefreshLabel label = refresh_label(info, "Unsold", now_seconds());
        if (completed_meanwhile) {
            EXPECT_FALSE(info.pending.has_value());
            EXPECT_EQ(label.caption, "Refresh Unsold");
            EXPECT_EQ(refresh_start(info).start_page, 1);
        } else {
            ASSERT_TRUE(info.pending.has_value());
            EXPECT_EQ(label.caption, "Resume sync (2/6 pages)");
            EXPECT_EQ(refresh_start(info).start_page, 3);
        }
    }
}

// Where a run's pages and its end go, for every way a run ends: beside a
// whole list (a refresh; a refresh stopped before left its page 1 there) and
// into the cache (a first sync).
TEST(ListingsRunSaves, EachWayARunEndsLeavesTheFilesItShould) {
    test::TempSettings settings;
    CacheWriter writer;
    const QString path = listings_cache_path("w", "NL");
    const QString beside = resume_cache_path(path);
    const QString key = "w__nl__any__any";
    auto sync_page = [](ListingsPtr items, int page, bool complete = false) {
        SyncPage p;
        p.items = std::move(items);
        p.page = page;
        p.total_pages = 3;
        p.total_entries = 450;
        p.per_page = 200;
        p.complete = complete;
        return p;
    };
    const ListingsPtr whole = records({{{"item_id", "a"}}, {{"item_id", "b"}}});
    const ListingsPtr one = records({{{"item_id", "1"}}});
    const ListingsPtr all = records({{{"item_id", "1"}}, {{"item_id", "2"}}, {{"item_id", "3"}}});
    enum class End { Completes, Capped, Empty, Fails, Changed, Stopped };
    struct Case {
        const char* name;
        End end;
        // What the cache file holds afterwards (beside a whole list: the whole
        // list unless the run completes), its state, and the page a resume
        // beside it starts after (0: no file beside it).
        std::vector<std::string> cache_ids;
        CacheState cache_state;
        int pending_page;
        bool kept_old = false;  // the end keeps the cached listings
    };
    const Case beside_cases[] = {
        {"completes", End::Completes, {"1", "2", "3"}, CacheState::Complete, 0},
        {"stops at the page limit", End::Capped, {"1", "2", "3"}, CacheState::Capped, 0},
        // The stopped refresh's pages are no ground to resume from either.
        {"the server has no listings", End::Empty, {"a", "b"}, CacheState::Complete, 0, true},
        {"fails", End::Fails, {"a", "b"}, CacheState::Complete, 1},
        {"the listings change under it", End::Changed, {"a", "b"}, CacheState::Complete, 0},
        {"is stopped", End::Stopped, {"a", "b"}, CacheState::Complete, 1},
    };
    const Case cache_cases[] = {
        {"completes", End::Completes, {"1", "2", "3"}, CacheState::Complete, 0},
        {"stops at the page limit", End::Capped, {"1", "2", "3"}, CacheState::Capped, 0},
        {"the server has no listings", End::Empty, {}, CacheState::Empty, 0},
        {"fails", End::Fails, {"1"}, CacheState::Incomplete, 0},
        {"the listings change under it", End::Changed, {"1"}, CacheState::Outdated, 0},
        {"is stopped", End::Stopped, {"1"}, CacheState::Incomplete, 0},
    };
    for (const bool is_beside : {true, false}) {
        for (const Case& c : is_beside ? beside_cases : cache_cases) {
            SCOPED_TRACE(std::string(is_beside ? "beside a whole list; " : "into the cache; ") + c.name);
            QFile::remove(path);
            QFile::remove(beside);
            if (is_beside) {
                ASSERT_TRUE(_save_listings_cache({path, key, whole}, 1));
                CacheSave stopped{beside, key, records({{{"item_id", "old"}}}), 1, 3, false};
                ASSERT_TRUE(_save_listings_cache(stopped, 1));
            }
            std::atomic<bool> cancel{false};
            // The window's state of the cache: the run reads the file, and
            // goes as the refresh button would for it.
            auto state = std::make_shared<CacheSync>(path);
            SyncRun run;
            run.id = writer.begin_run(path, beside);
            run.key = key;
            run.path = path;
            ASSERT_TRUE(state->begin(run));
            const RunPlan plan = plan_run_by_file(*state, run.id);
            EXPECT_EQ(plan.beside, is_beside);
            EXPECT_EQ(plan.keep_listings, is_beside);
            EXPECT_EQ(plan.start.start_page, is_beside ? 2 : 1) << "a refresh stopped after page 1 resumes";
            RunSaves saves(writer, run.id, path, key, plan.beside, plan.keep_listings, &cancel, state);
            EXPECT_EQ(saves.pages_path(), is_beside ? beside : path);
            saves.page(sync_page(one, 1));
            writer.wait_idle();
            SyncOutcome o;
            o.items = all;
            o.page = 3;
            o.total_pages = 3;
            switch (c.end) {
                case End::Completes:
                    saves.page(sync_page(all, 3, true));
                    EXPECT_FALSE(saves.end(o));
                    break;
                case End::Capped:
                    o.capped = true;
                    EXPECT_FALSE(saves.end(o));
                    break;
                case End::Empty:
                    o.items = no_listings();
                    o.page = 1;
                    o.total_pages = 1;
                    EXPECT_EQ(saves.end(o), c.kept_old);
                    break;
                case End::Fails:
                    saves.failed(ListingsSyncError(ListingsSyncError::Kind::Rejected, 500, "no"), SyncSetup{});
                    break;
                case End::Changed:
                    saves.failed(ListingsSyncError(ListingsSyncError::Kind::Changed, 0, listings_changed_text(1)),
                                 SyncSetup{});
                    break;
                case End::Stopped:
                    // What comes after the stop is not saved.
                    cancel = true;
                    saves.page(sync_page(records({{{"item_id", "1"}}, {{"item_id", "late"}}}), 2));
                    break;
            }
            writer.wait_idle();
            const std::optional<LoadedCache> cache = _load_listings_cache(path);
            ASSERT_TRUE(cache.has_value());
            EXPECT_EQ(ids_of(*cache->items), c.cache_ids);
            EXPECT_EQ(cache->info().state, c.cache_state);
            if (c.cache_state == CacheState::Capped) EXPECT_EQ(cache->page, 3);
            const std::optional<ResumePoint> pending = test::pending_beside(path);
            EXPECT_EQ(pending ? pending->page : 0, c.pending_page);
            if (c.pending_page) {
                EXPECT_EQ(pending->total_entries, 450);
                EXPECT_EQ(pending->per_page, 200);
                EXPECT_EQ(ids_of(*_load_listings_cache(beside)->items), std::vector<std::string>{"1"});
            } else {
                EXPECT_FALSE(QFile::exists(beside));
            }
            // What the state says the cache holds is what the files hold,
            // without reading them.
            EXPECT_TRUE(state->finish(run.id));
            const std::optional<CacheInfo> told = state->info();
            ASSERT_TRUE(told.has_value());
            const CacheInfo held = cache->info();
            EXPECT_EQ(told->state, held.state);
            EXPECT_EQ(told->count, held.count);
            EXPECT_EQ(told->page, held.page);
            EXPECT_EQ(told->total_pages, held.total_pages);
            EXPECT_EQ(told->pending ? told->pending->page : 0, c.pending_page);
            EXPECT_EQ(refresh_plan(*told).beside, holds_whole_list(held));
        }
    }

    // A resume whose listings changed before its first page: its seed stays
    // to be shown, marked so that the next sync starts over.
    QFile::remove(path);
    RunSaves saves(writer, writer.begin_run(path, beside), path, key, false, true, nullptr);
    SyncSetup resumed;
    resumed.start_page = 3;
    resumed.total_pages = 6;
    resumed.seed = records({{{"item_id", "s1"}}, {{"item_id", "s2"}}});
    saves.failed(ListingsSyncError(ListingsSyncError::Kind::Changed, 0, listings_changed_text(2)), resumed);
    writer.wait_idle();
    const std::optional<LoadedCache> cache = _load_listings_cache(path);
    ASSERT_TRUE(cache.has_value());
    EXPECT_EQ(ids_of(*cache->items), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(cache->info().state, CacheState::Outdated);
    EXPECT_EQ(cache->page, 2);
    EXPECT_EQ(cache->total_pages, 6);
}

// The file read off the window's thread while runs start and end: what it
// held stands unless a run's saves said something newer since the read
// began; a run still going beside the whole list keeps its refresh waiting.
TEST(ListingsCacheState, AReadOfTheFileStandsOnlyWhenNothingNewerWasSaid) {
    CacheInfo whole;
    whole.state = CacheState::Complete;
    whole.count = 450;
    CacheInfo read = whole;  // the file as the read found it
    read.count = 300;
    enum class Run { None, BeganBefore, BeganAfter, EndedSince };
    struct Case {
        const char* name;
        bool known;   // the state knew what the cache holds (a run's page waits beside it)
        Run run;      // the refresh beside the whole list, against the read
        bool stands;
        qsizetype count;  // what the state says after
        bool pending;     // a refresh waits beside the list after
    };
    const Case cases[] = {
        {"the first read", false, Run::None, true, 300, false},
        {"a read again, nothing since (the file says what waits)", true, Run::None, true, 300, false},
        {"a read begun during the refresh still going", true, Run::BeganBefore, true, 300, true},
        {"a read begun before the refresh going now", true, Run::BeganAfter, false, 450, true},
        {"a read begun during a refresh that ended since", true, Run::EndedSince, false, 450, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CacheSync state("/nowhere/listings.json");
        SyncRun run;
        run.id = 7;
        run.path = state.path();
        run.beside = true;
        CacheSave page;  // the run's page 2 of 3, beside the whole list
        page.path = resume_cache_path(state.path());
        page.page = 2;
        page.total_pages = 3;
        page.complete = false;
        if (c.known) {
            ASSERT_TRUE(state.begin(run));
            ASSERT_TRUE(state.read(whole, run.id));
            state.saved(run.id, page);
            if (c.run != Run::BeganBefore) EXPECT_TRUE(state.finish(run.id));
        }
        std::uint64_t during = 0;
        if (c.run == Run::BeganBefore || c.run == Run::EndedSince) during = run.id;
        if (c.run == Run::BeganAfter) {
            run.id = 8;
            ASSERT_TRUE(state.begin(run));
        }
        EXPECT_EQ(state.read(read, during), c.stands);
        const std::optional<CacheInfo> now = state.info();
        ASSERT_TRUE(now.has_value());
        EXPECT_EQ(now->count, c.count);
        EXPECT_EQ(now->pending.has_value(), c.pending);
        // Saves of a run that is not the one going change nothing.
        CacheSave late;
        late.path = state.path();
        late.items = no_listings();
        state.saved(7 + 100, late);
        EXPECT_EQ(state.info()->count, c.count);
    }
}

// The opening's read of the file may be taken in only after a run that
// began while it was read has ended too: what that run said stands, also
// when no run is going any more and none went beside the list.
TEST(ListingsCacheState, AReadBegunBeforeARunThatEndedSinceIsStale) {
    CacheSync state("/nowhere/listings.json");
    const std::uint64_t begun = state.runs_begun();  // the read begins: no file
    SyncRun run;
    run.id = 9;
    run.path = state.path();
    ASSERT_TRUE(state.begin(run));
    CacheSave first;  // the run's first page, in the cache
    first.path = state.path();
    first.items = records({{{"item_id", "1"}}, {{"item_id", "2"}}});
    first.page = 1;
    first.total_pages = 3;
    first.complete = false;
    state.saved(run.id, first);
    EXPECT_TRUE(state.finish(run.id));
    EXPECT_FALSE(state.read(CacheInfo{}, 0, begun)) << "the file as it was before the run";
    EXPECT_EQ(state.info()->state, CacheState::Incomplete);
    EXPECT_EQ(state.info()->count, 2);
    // A read that began after the run is taken in.
    EXPECT_TRUE(state.read(CacheInfo{}, 0, state.runs_begun()));
    EXPECT_EQ(state.info()->state, CacheState::Missing);
}

// A resume reads the stopped run from its file: after its last page, with
// its listings and what the server stated; any other file starts at page 1.
// What the "From eBay" tab does with a run, decided in the core and not
// restated by the tab: how a run goes for what the cache holds, its banner,
// which list it shows, and how a failure is told.
TEST(ListingsRunRules, HowARunGoesAndWhatItShows) {
    CacheInfo whole;
    whole.state = CacheState::Complete;
    whole.count = 450;
    CacheInfo stopped;
    stopped.state = CacheState::Incomplete;
    stopped.count = 400;
    stopped.page = 2;
    stopped.total_pages = 6;
    stopped.total_entries = 1091;
    stopped.per_page = 200;
    CacheInfo empty;
    empty.state = CacheState::Empty;
    const ListingsPtr seed = records({{{"item_id", "1"}}});
    struct Case {
        const char* name;
        std::optional<CacheInfo> info;
        std::optional<RunStart> start;
        ListingsPtr seed;
        bool beside;
        bool keep_listings;
        bool known;  // what the stopped run knew is handed to the resume
    };
    const Case cases[] = {
        {"a whole list: the run goes beside it and keeps its listings", whole, RunStart{}, no_listings(), true, true, false},
        {"a stopped run resumed from the list shown", stopped, RunStart{3, false, false}, seed, false, true, true},
        {"a stopped run resumed from its file", stopped, RunStart{3, true, false}, no_listings(), false, true, false},
        {"an empty cache: whatever the server answers", empty, RunStart{1, false, true}, no_listings(), false, false, false},
        {"a cache not read yet, a resume with a seed", std::nullopt, RunStart{3, false, false}, seed, false, true, false},
        {"a cache not read yet, as the button would", std::nullopt, std::nullopt, no_listings(), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunPlan plan = plan_run(c.info, c.start, c.seed);
        EXPECT_EQ(plan.beside, c.beside);
        EXPECT_EQ(plan.keep_listings, c.keep_listings);
        EXPECT_EQ(plan.known.has_value(), c.known);
        if (c.known) EXPECT_EQ(plan.known->total_entries, 1091);
    }
    // Started before the cache was read: the file decides where the run's
    // pages go, and where it starts unless that was asked.
    RunPlan by_file;
    by_file.start = RunStart{5, true, false};
    by_file.beside = true;
    by_file.keep_listings = true;
    RunPlan asked;
    asked.start = RunStart{3, false, false};
    EXPECT_EQ(plan_after_reading(asked, true, by_file).start.start_page, 3);
    EXPECT_EQ(plan_after_reading(asked, false, by_file).start.start_page, 5);
    EXPECT_TRUE(plan_after_reading(asked, true, by_file).beside);
    EXPECT_TRUE(plan_after_reading(asked, true, by_file).keep_listings);

    EXPECT_TRUE(run_resumes(RunStart{3, true, false}, no_listings()));
    EXPECT_TRUE(run_resumes(RunStart{3, false, false}, seed));
    EXPECT_FALSE(run_resumes(RunStart{3, false, false}, no_listings()));
    EXPECT_FALSE(run_resumes(RunStart{}, seed));
    EXPECT_FALSE(run_resumes(std::nullopt, seed));
    EXPECT_EQ(run_banner(true, true, false), QString::fromUtf8("Resuming local cache sync…"));
    EXPECT_EQ(run_banner(true, false, true), QString::fromUtf8("Fetching latest changes to local cache…"));
    EXPECT_EQ(run_banner(false, true, true), QString::fromUtf8("Resuming sync to local cache…"));
    EXPECT_EQ(run_banner(false, false, true),
              QString::fromUtf8("Fetching all your eBay listings to local cache — first sync can take a moment."));
    EXPECT_EQ(run_banner(false, false, false), QString::fromUtf8("Fetching latest changes to local cache…"));

    EXPECT_TRUE(shown_stands_for(stopped, true, 400));
    EXPECT_FALSE(shown_stands_for(stopped, false, 400)) << "another site's list";
    EXPECT_FALSE(shown_stands_for(stopped, true, 399));
    EXPECT_TRUE(opening_resumes(stopped, false));
    EXPECT_FALSE(opening_resumes(stopped, true)) << "a run goes on it already";
    EXPECT_FALSE(opening_resumes(whole, false));
    // An empty answer never replaces listings shown while the cache keeps its own.
    EXPECT_FALSE(shows_run_list(no_listings(), false, true));
    EXPECT_TRUE(shows_run_list(no_listings(), true, true));
    EXPECT_TRUE(shows_run_list(no_listings(), false, false));
    EXPECT_TRUE(shows_run_list(seed, false, true));

    using Kind = ListingsSyncError::Kind;
    using Way = FailureNotice::Way;
    struct Told {
        Kind kind;
        bool background;
        Way way;
        const char* title;
    };
    const Told told[] = {
        {Kind::Changed, false, Way::Line, "Listings"},  {Kind::Changed, true, Way::Line, "Listings"},
        {Kind::Auth, false, Way::Box, "Not authorized"}, {Kind::Auth, true, Way::Nothing, "Not authorized"},
        {Kind::Other, false, Way::Box, "Listings"},      {Kind::Unreadable, true, Way::Nothing, "Listings"},
    };
    for (const Told& t : told) {
        const ListingsSyncError e(t.kind, 0, t.kind == Kind::Changed ? listings_changed_text(400) : "upstream");
        const FailureNotice n = failure_notice(e, t.background);
        EXPECT_EQ(n.way, t.way);
        if (n.way != Way::Nothing) EXPECT_EQ(n.title, QString::fromUtf8(t.title));
        EXPECT_EQ(n.text, sync_failure_message(e));
    }
}

TEST(ListingsRunSaves, AResumeTakesTheStoppedRunItsFileHolds) {
    test::TempSettings settings;
    const QString path = resume_cache_path(listings_cache_path("w", "NL"));
    const ListingsPtr read = records({{{"item_id", "1"}}, {{"item_id", "2"}}});
    auto stopped = [&](bool complete, bool capped, bool changed) {
        CacheSave s{path, "w__nl__any__any", read, 2, 6, complete, capped};
        s.total_entries = 1091;
        s.per_page = 200;
        s.changed = changed;
        return s;
    };
    struct Case {
        const char* name;
        std::optional<CacheSave> file;  // nothing: no file
        const char* text;               // else this text, when not null
        bool resumes;
    };
    const Case cases[] = {
        {"a stopped run", stopped(false, false, false), nullptr, true},
        {"no file", std::nullopt, nullptr, false},
        {"a complete list", stopped(true, false, false), nullptr, false},
        {"a run stopped at the page limit", stopped(false, true, false), nullptr, false},
        {"a run the listings moved under", stopped(false, false, true), nullptr, false},
        {"no list", std::nullopt, "{\"page\": 2, \"total_pages\": 6}", false},
        {"not JSON", std::nullopt, "{\"items\": [", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        if (c.file) ASSERT_TRUE(_save_listings_cache(*c.file, 1));
        if (c.text) write_text(path, c.text);
        // A setup that held another resume before: nothing of it stays.
        SyncSetup setup;
        setup.start_page = 9;
        setup.seed = records({{{"item_id", "x"}}});
        setup.total_pages = 12;
        setup.total_entries = 2400;
        setup.per_page = 100;
        resume_from_file(setup, path);
        EXPECT_EQ(setup.start_page, c.resumes ? 3 : 1);
        EXPECT_EQ(ids_of(*setup.seed), c.resumes ? (std::vector<std::string>{"1", "2"}) : std::vector<std::string>{});
        EXPECT_EQ(setup.total_pages, c.resumes ? 6 : 0);
        EXPECT_EQ(setup.total_entries, c.resumes ? 1091 : -1);
        EXPECT_EQ(setup.per_page, c.resumes ? 200 : 0);
    }
}

class ListingsSync : public test::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        server().sign_in("seller_one");
    }
    void switches(const Record& s) { server().control("POST", "/__stub/listings", s); }
    SyncSetup setup(int start_page = 1, ListingsPtr seed = no_listings()) {
        SyncSetup s;
        s.url = server().base_url() + "/web/listings";
        s.details_url = server().base_url() + "/web/listing_details";
        s.start_page = start_page;
        s.seed = std::move(seed);
        return s;
    }
    std::vector<int> pages_asked() {
        std::vector<int> out;
        for (const auto& e : server().journal_for("/web/listings")) out.push_back(std::stoi(e["query"].value("page", "0")));
        // A few pages are fetched at once, so they may arrive in any order.
        std::sort(out.begin(), out.end());
        return out;
    }
    // The listings the stand-in holds for "All" at this moment, each once, in its order.
    std::vector<std::string> server_ids() {
        const Record answer = server().control("GET", "/__stub/listings/ids");
        std::vector<std::string> ids;
        for (const Record& id : answer["ids"]) ids.push_back(id.get<std::string>());
        return once_each(ids);
    }
    api::HttpPool http{4};
};

TEST_F(ListingsSync, PageByPageIntoTheCache) {
    switches({{"count", 1400}});
    const QString path = listings_cache_path("seller_one", "ALL");
    CacheWriter writer;
    const std::uint64_t run = writer.begin_run(path);
    std::vector<CacheInfo> after;
    const SyncOutcome out = _fetch_all_listings(http, setup(), [&](const SyncPage& p) {
        // Every page on disk at once here, to see the file after each.
        writer.submit({path, "seller_one__all__any__any", p.items, p.page, p.total_pages, p.complete, p.capped}, run, true);
        writer.wait_idle();
        after.push_back(_load_listings_cache(path)->info());
    });
    ASSERT_EQ(after.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].count, (i + 1) * 200);
        EXPECT_EQ(after[i].page, i + 1);
        EXPECT_EQ(after[i].total_pages, 7);
        EXPECT_EQ(after[i].state, i < 6 ? CacheState::Incomplete : CacheState::Complete);
    }
    EXPECT_EQ(out.items->size(), 1400u);
    EXPECT_FALSE(out.capped);
    // Page 1 is read once more at the end: a listing new at the top meanwhile would stand there.
    EXPECT_EQ(pages_asked(), (std::vector<int>{1, 1, 2, 3, 4, 5, 6, 7}));
    const Record query = server().journal_for("/web/listings")[0]["query"];
    EXPECT_EQ(query, (Record{{"status", "All"}, {"site", ""}, {"sort", "newest"}, {"per_page", "200"}, {"q", ""}, {"page", "1"}}));
}

TEST_F(ListingsSync, AStoppedRunResumesAfterItsLastPage) {
    switches({{"count", 1400}});
    const std::vector<std::string> whole = ids_of(*_fetch_all_listings(http, setup(), {}).items);
    server().control("DELETE", "/__stub/journal");

    // The stand-in goes away after three answers. Pages fetched together may
    // come in any order, so the run stops after page 1, 2 or 3, but always
    // after a whole page and with the pages before it handed on.
    server().fault("/web/listings", "close", -1, {{"after", 3}});
    SyncPage last;
    std::vector<int> handed;
    try {
        _fetch_all_listings(http, setup(), [&](const SyncPage& p) {
            last = p;
            handed.push_back(p.page);
        });
        FAIL() << "the run must fail";
    } catch (const ListingsSyncError& e) {
        // It took the request and closed without a word: said as such.
        EXPECT_EQ(e.kind, ListingsSyncError::Kind::AnswerLimit);
        EXPECT_TRUE(sync_failure_message(e).startsWith("The listings could not be loaded.\n\n"))
            << sync_failure_message(e).toStdString();
    }
    ASSERT_GE(last.page, 1);
    ASSERT_LE(last.page, 3);
    for (size_t i = 0; i < handed.size(); ++i) EXPECT_EQ(handed[i], static_cast<int>(i) + 1) << "in page order";
    EXPECT_FALSE(last.complete);
    server().control("DELETE", "/__stub/faults");
    server().control("DELETE", "/__stub/journal");

    const SyncOutcome resumed = _fetch_all_listings(http, setup(last.page + 1, last.items), {});
    EXPECT_EQ(ids_of(*resumed.items), whole) << "the stored pages first, then the new ones, nothing twice";
    EXPECT_FALSE(resumed.started_over);
    // Page 1 and the last page stored are read again, to see that they
    // stand, and page 1 once more at the end.
    std::vector<int> asked = {1, 1};
    if (last.page > 1) asked.push_back(last.page);
    for (int p = last.page + 1; p <= 7; ++p) asked.push_back(p);
    EXPECT_EQ(pages_asked(), asked);
}

TEST_F(ListingsSync, AnswerShapes) {
    // A bare list is the only page, taken whole.
    switches({{"count", 450}, {"bare_list", true}});
    std::vector<SyncPage> pages;
    SyncOutcome out = _fetch_all_listings(http, setup(), [&](const SyncPage& p) { pages.push_back(p); });
    EXPECT_EQ(out.items->size(), 200u);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].page, 1);
    EXPECT_EQ(pages[0].total_pages, 1);
    EXPECT_TRUE(pages[0].complete);
    // A resume whose stored pages the server now answers as one list finds
    // they no longer stand, and takes the list from page 1 whole.
    const SyncOutcome again = _fetch_all_listings(http, setup(3, records({{{"item_id", "x"}}})), {});
    EXPECT_TRUE(again.started_over);
    EXPECT_EQ(again.items->size(), 200u);

    // Repeated ids across pages are kept once, as first received; records
    // without an id are all kept.
    server().control("DELETE", "/__stub/listings");
    switches({{"count", 1000}, {"duplicate_ids", true}});
    out = _fetch_all_listings(http, setup(), {});
    std::set<std::string> with_id;
    size_t without_id = 0;
    for (const Listing& r : *out.items) {
        const std::string id = to_std_text(r->value("item_id", Record()));
        if (id.empty()) ++without_id;
        else EXPECT_TRUE(with_id.insert(id).second) << id;
    }
    EXPECT_EQ(with_id.size() + without_id, out.items->size());
    EXPECT_EQ(out.items->size(), 1000u) << "records named the marketplace's way (ItemID) are once too";
    const ListingsPtr seed = records({{{"title", "no id"}}, {{"title", "no id either"}}});
    server().control("DELETE", "/__stub/listings");
    switches({{"count", 5}});
    out = _fetch_all_listings(http, setup(1, seed), {});
    EXPECT_EQ(out.items->size(), 7u);

    // An account without listings: its only page is empty, and that is the whole list.
    server().control("DELETE", "/__stub/listings");
    server().control("DELETE", "/__stub/journal");
    switches({{"count", 0}});
    pages.clear();
    out = _fetch_all_listings(http, setup(), [&](const SyncPage& p) { pages.push_back(p); });
    EXPECT_TRUE(out.items->empty());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].total_pages, 1);
    EXPECT_TRUE(pages[0].complete);
    EXPECT_EQ(pages_asked(), std::vector<int>{1});
}

// The records a run keeps fit the cache file its reader takes: the run stops
// as capped where the next record would pass the limit, and the file written
// from them is within it.
TEST(ListingsSyncCompleteness, ARunKeepsNoMoreThanItsCacheFileHolds) {
    static_assert(kMaxListingsCacheItemBytes < kMaxListingsCacheBytes);
    EXPECT_EQ(SyncSetup().max_bytes, kMaxListingsCacheItemBytes) << "a run keeps what the reader takes";
    test::TempSettings settings;
    const qint64 one = cached_record_bytes(test::ListingsModel::record(0));
    for (const qint64 limit : {one * 50, one * 250 + 7, one * 1091 - 1}) {
        SCOPED_TRACE(limit);
        test::ListingsModel server(1091);
        SyncSetup s;
        s.max_bytes = limit;
        SyncPage last;
        const SyncOutcome out = test::sync_over(server, s, [&](const SyncPage& p) { last = p; });
        EXPECT_TRUE(out.capped);
        EXPECT_TRUE(last.capped);
        EXPECT_FALSE(last.complete);
        qint64 kept = 0;
        for (const Listing& r : *out.items) kept += cached_record_bytes(*r);
        EXPECT_LE(kept, limit);
        EXPECT_GT(kept + one + 8, limit) << "it stops only at the limit";
        // The file around them: the records as counted, and the fields within
        // the room the limit leaves, whatever the key.
        const QString key = _listings_cache_key(QString(40, 'x'), "ALL");
        const QString path = listings_cache_path(QString(40, 'x'), "ALL");
        ASSERT_TRUE(_save_listings_cache({path, key, out.items, out.page, out.total_pages, false, true}, now_seconds()));
        EXPECT_LE(QFileInfo(path).size(), kept + (kMaxListingsCacheBytes - kMaxListingsCacheItemBytes));
        ASSERT_TRUE(_load_listings_cache(path).has_value());
    }
}

TEST_F(ListingsSync, PagesAndAccountsHaveLimits) {
    // A server that ignores the page size: the page past the limit is
    // refused, and what it held is never kept.
    switches({{"count", 6000}, {"page_size", 5001}});
    try {
        _fetch_all_listings(http, setup(), {});
        ADD_FAILURE() << "a page of 5001 listings was read";
    } catch (const ListingsSyncError& e) {
        EXPECT_EQ(sync_failure_message(e),
                  "Something went wrong while loading listings:\n"
                  "The server sent more than 5000 listings on page 1 (the program asks for 200).");
    }
    const PageBody at_limit = read_page_body(R"({"items": [{"a": 1}, {"b": 2}, 3], "total_pages": 1})", 3);
    EXPECT_EQ(at_limit.shape, PageBody::Shape::Object);
    EXPECT_FALSE(at_limit.too_many);
    EXPECT_EQ(at_limit.doc["items"].size(), 3u);
    EXPECT_TRUE(read_page_body(R"([{"a": 1}, [2], {"c": {"d": [4]}}, 5, {}])", 3).too_many);
    EXPECT_FALSE(read_page_body(R"([{"a": 1}, [2], {"c": {"d": [4, 5, 6, 7]}}])", 3).too_many);
    EXPECT_EQ(read_page_body(R"({"meta": {"a": 1, "b": 2, "c": 3, "d": 4}, "items": []})", 3).too_many, false)
        << "only the listings count";
    EXPECT_EQ(read_page_body("{\"items\": [", 3).shape, PageBody::Shape::Unreadable);
    EXPECT_EQ(read_page_body("42", 3).shape, PageBody::Shape::Unreadable);

    // An account past its limit: the run stops there, as capped, never complete.
    server().control("DELETE", "/__stub/listings");
    switches({{"count", 1400}});
    SyncSetup small = setup();
    small.max_listings = 500;
    SyncPage last;
    const SyncOutcome out = _fetch_all_listings(http, small, [&](const SyncPage& p) { last = p; });
    EXPECT_EQ(out.items->size(), 500u);
    EXPECT_TRUE(out.capped);
    EXPECT_TRUE(last.capped);
    EXPECT_FALSE(last.complete);
    EXPECT_EQ(last.page, 3);
}

TEST_F(ListingsSync, APageNestedTooDeepIsRefusedNotFollowedIntoTheStack) {
    switches({{"count", 450}});
    // 100,000 levels in 200 KB: a recursive parse ends the program.
    const std::string deep = "{\"items\": [" + std::string(100000, '[') + std::string(100000, ']') + "], \"total_pages\": 3}";
    server().fault("/web/listings", "malformed_json", 1, {{"body", deep}});
    std::optional<SyncOutcome> out;
    try {
        out = _fetch_all_listings(http, setup(), {});
    } catch (const ListingsSyncError&) {
        // A refused page may end the run as a failure.
    }
    if (out) EXPECT_TRUE(out->items->empty()) << "nothing of the refused page is taken";
}

TEST_F(ListingsSync, FailuresAreToldByTheirStatus) {
    struct Case {
        const char* name;
        Record fault;
        ListingsSyncError::Kind kind;
        const char* message;
    };
    const Case cases[] = {
        {"401", {{"kind", "401"}}, ListingsSyncError::Kind::Auth,
         "The server did not authorize this request.\n\nPlease sign in to your eBay account again."},
        {"403", {{"kind", "403"}}, ListingsSyncError::Kind::Auth,
         "The server did not authorize this request.\n\nPlease sign in to your eBay account again."},
        {"422", {{"kind", "status"}, {"status", 422}, {"body", "bad"}}, ListingsSyncError::Kind::Rejected,
         "The server rejected the request. Please try again or contact support."},
        {"a 500 whose text holds 400", {{"kind", "status"}, {"status", 500}, {"body", "upstream answered 400"}},
         ListingsSyncError::Kind::Other, "Something went wrong while loading listings:\nupstream answered 400"},
        {"a 503 naming 401", {{"kind", "status"}, {"status", 503}, {"body", "retry: 401 seconds"}},
         ListingsSyncError::Kind::Other, "Something went wrong while loading listings:\nretry: 401 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server().control("DELETE", "/__stub/faults");
        Record extra = c.fault;
        const std::string kind = extra["kind"];
        extra.erase("kind");
        server().fault("/web/listings", kind, 1, extra);
        try {
            _fetch_all_listings(http, setup(), {});
            ADD_FAILURE() << "no failure";
        } catch (const ListingsSyncError& e) {
            EXPECT_EQ(e.kind, c.kind);
            EXPECT_EQ(sync_failure_message(e), c.message);
        }
    }
    // Signed out: the server's own 401.
    server().sign_out();
    try {
        _fetch_all_listings(http, setup(), {});
        ADD_FAILURE() << "no failure";
    } catch (const ListingsSyncError& e) {
        EXPECT_EQ(e.kind, ListingsSyncError::Kind::Auth);
    }
    // Nobody listening.
    SyncSetup nowhere = setup();
    nowhere.url = "http://127.0.0.1:1/web/listings";
    EXPECT_THROW(_fetch_all_listings(http, nowhere, {}), ListingsSyncError);
    // A run told to stop asks for no further page.
    std::atomic<bool> stop{true};
    SyncSetup stopped = setup();
    stopped.cancel = &stop;
    server().sign_in("seller_one");
    server().control("DELETE", "/__stub/journal");
    EXPECT_TRUE(_fetch_all_listings(http, stopped, {}).cancelled);
    EXPECT_TRUE(pages_asked().empty());
}

TEST(ListingsSyncLimits, AnAnswerPastALimitIsToldAsSuchNotAsNoConnection) {
    // A server that is running but answers too much, nothing or half once
    // connected: the seller reads what broke off, not that nothing connects.
    test::LocalHttpServer server;
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    server.http().Get("/big/web/listings", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(size_t(40) << 20, "application/json",
                                 [](size_t, size_t length, httplib::DataSink& sink) {
                                     static const std::string spaces(65536, ' ');
                                     return sink.write(spaces.data(), std::min(length, spaces.size()));
                                 });
    });
    server.http().Get("/silent/web/listings", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock<std::mutex> lock(mu);
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
        res.set_content("{}", test::kJsonAsItIs);
    });
    server.start();
    // Raw answers no HTTP library gives: the connection closed by the server
    // halfway through the headers, or before any byte of an answer.
    test::ScriptedServer scripted;
    using Script = test::ScriptedServer::Script;
    scripted.on("/half/web/listings",
                Script{test::ScriptedServer::trickled_headers("HTTP/1.1 200 OK", 2, 50, false)});
    scripted.on("/closed/web/listings", Script{});

    struct Case {
        const char* name;
        std::string url;
        ListingsSyncError::Kind kind;
        std::string message;
    };
    const std::string connect =
        "Cannot connect to the server.\n\nMake sure the server is running and you are logged in.";
    const Case cases[] = {
        {"a page over 32 MB", server.url("/big/web/listings"), ListingsSyncError::Kind::AnswerLimit,
         "The listings could not be loaded.\n\nThe answer from " + server.url("/big/web/listings") +
             " is larger than 32 MB; it was not read."},
        {"no answer within the time-out", server.url("/silent/web/listings"), ListingsSyncError::Kind::AnswerLimit,
         "The listings could not be loaded.\n\nNo answer from " + server.url("/silent/web/listings") +
             " for 1 s (timed out)."},
        {"headers cut off", scripted.url("/half/web/listings"), ListingsSyncError::Kind::AnswerLimit,
         "The listings could not be loaded.\n\nThe answer from " + scripted.url("/half/web/listings")},
        {"closed before a byte", scripted.url("/closed/web/listings"), ListingsSyncError::Kind::AnswerLimit,
         "The listings could not be loaded.\n\n"},
        {"nobody listening", "http://127.0.0.1:1/web/listings", ListingsSyncError::Kind::Connect, connect},
    };
    api::HttpPool http{2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncSetup setup;
        setup.url = c.url;
        setup.timeout_ms = 1000;
        try {
            _fetch_all_listings(http, setup, {});
            ADD_FAILURE() << "no failure";
        } catch (const ListingsSyncError& e) {
            EXPECT_EQ(e.kind, c.kind);
            // The message begins as given (the cut ones go on with the address asked).
            const std::string message = sync_failure_message(e).toStdString();
            EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mu);
        released = true;
    }
    cv.notify_all();
}
