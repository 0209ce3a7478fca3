// The listings cache (key, file, states, labels, the coalescing writer) and
// the sync against the stand-in: pages, resume, the answer shapes, the page
// limit and the failures.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// A listings endpoint of its own: `count` listings, 200 a page, answered
// as the stand-in answers (items, page, per_page, total_pages,
// total_entries); `shape` changes any page's answer before it goes out, as
// a server or a proxy in front of it might.
class PagedListings {
public:
    using Shape = std::function<void(int page, Record& answer)>;
    explicit PagedListings(int count, Shape shape = {}) : m_count(count), m_shape(std::move(shape)) {
        m_server.http().Get("/web/listings", [this](const httplib::Request& req, httplib::Response& res) {
            const int page = std::max(1, std::atoi(req.get_param_value("page").c_str()));
            Record answer = page_answer(m_count, page, m_listing);
            {
                std::lock_guard<std::mutex> lock(m_mu);
                m_asked.push_back(page);
            }
            if (m_shape) m_shape(page, answer);
            res.set_content(answer.dump(), test::kJsonAsItIs);
        });
        m_server.start();
    }
    // The listing at a place of the account, newest first; `id_key` names its id.
    static Record listing(int k, const char* id_key = "item_id") {
        char id[16];
        std::snprintf(id, sizeof id, "12%010d", k);
        return {{id_key, id}, {"title", "Listing " + std::to_string(k)}, {"price", "9.95"}};
    }
    // A page of an account of `count` listings.
    static Record page_answer(int count, int page, const std::function<Record(int)>& make = {}) {
        Record items = Record::array();
        for (int k = (page - 1) * 200; k < std::min(count, page * 200); ++k) items.push_back(make ? make(k) : listing(k));
        return {{"items", items},
                {"page", page},
                {"per_page", 200},
                {"total_pages", std::max(1, (count + 199) / 200)},
                {"total_entries", count}};
    }
    // How the listing at a place names its fields (set before the first request).
    void set_listing(std::function<Record(int)> f) { m_listing = std::move(f); }
    std::string url() const { return m_server.url("/web/listings"); }
    std::vector<int> asked() {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_asked;
    }
    void forget() {
        std::lock_guard<std::mutex> lock(m_mu);
        m_asked.clear();
    }

private:
    int m_count;
    Shape m_shape;
    std::function<Record(int)> m_listing;
    std::mutex m_mu;
    std::vector<int> m_asked;
    test::LocalHttpServer m_server;
};

// The pages the last reading of the account handed on: a run that reads
// the account again hands its pages on from page 1 again.
std::vector<SyncPage> last_reading(const std::vector<SyncPage>& handed) {
    auto from = handed.begin();
    for (auto it = handed.begin(); it != handed.end(); ++it)
        if (it->page == 1) from = it;
    return {from, handed.end()};
}

// Each listing once, as first listed.
std::vector<std::string> once_each(const std::vector<std::string>& ids) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const std::string& id : ids)
        if (seen.insert(id).second) out.push_back(id);
    return out;
}

SyncSetup setup_for(const PagedListings& server, int start_page = 1, ListingsPtr seed = no_listings()) {
    SyncSetup s;
    s.url = server.url();
    s.start_page = start_page;
    s.seed = std::move(seed);
    return s;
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
    ASSERT_TRUE(pending_refresh(path).has_value());
    EXPECT_EQ(pending_refresh(path)->page, 1);
    EXPECT_EQ(pending_refresh(path)->total_entries, 450);
    EXPECT_EQ(ids_of(*_load_listings_cache(path)->items), (std::vector<std::string>{"a", "b"}));

    // Its next page waits; the list that completes the run drops it and the file.
    writer.submit(page(2), run, false);
    whole.items = records({{{"item_id", "c"}}});
    whole.drop = beside;
    writer.submit(whole, run, true);
    writer.wait_idle();
    EXPECT_FALSE(QFile::exists(beside));
    EXPECT_FALSE(pending_refresh(path).has_value());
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
            const std::optional<ResumePoint> pending = pending_refresh(path);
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

// Every answer shape the listings endpoint may give, in both the stand-in's
// own fields (a total, the page size, the page number) and the documented
// shape with items and total_pages alone, and every way the account may
// change while it is read. A run ends as complete only when its listings
// account for what the server says there are and no promised page came
// back empty; otherwise it fails at the page that shows it, the pages before
// it handed on as incomplete, to resume from.
TEST_F(ListingsSync, CompleteOnlyWhenTheListingsReadAccountForTheServersStatement) {
    using Kind = ListingsSyncError::Kind;
    struct Outcome {
        int bad_page;       // 0: the run ends complete
        Kind kind;
        const char* message;
        size_t listings;    // what it ends with, or what the pages before the bad one held
    };
    const Outcome whole{0, Kind::Other, nullptr, 1091};
    auto done = [](size_t listings) { return Outcome{0, Kind::Other, nullptr, listings}; };
    auto changed = [](int page, size_t read) {
        return Outcome{page, Kind::Changed, nullptr, read};
    };
    const char* const unreadable = "The server's answer could not be read";
    struct Case {
        const char* name;
        Record switches;  // besides the count and the shape
        int count;
        Outcome stated;   // with a total, the page size and the page number
        Outcome pages_only;
    };
    const Case cases[] = {
        {"every listing in place", Record::object(), 1091, whole, whole},
        {"an account without listings", Record::object(), 0, {0, Kind::Other, nullptr, 0}, {0, Kind::Other, nullptr, 0}},
        {"larger pages than asked for, from the first", {{"page_size", 250}}, 1091, whole, whole},
        {"smaller pages than asked for", {{"page_size", 100}}, 1091, whole, {1, Kind::Unreadable, unreadable, 0}},
        // Pages promised that come back empty, with or without a word why.
        {"an empty last page", {{"empty_page", 6}}, 1091,
         {6, Kind::Other, "Something went wrong while loading listings:\nPage 6 of 6 came back without listings.", 1000},
         {6, Kind::Other, "Something went wrong while loading listings:\nPage 6 of 6 came back without listings.", 1000}},
        {"an empty last page with an error", {{"page_error", {{"page", 6}, {"error", "upstream timed out"}}}}, 1091,
         {6, Kind::Other, "Something went wrong while loading listings:\nPage 6 of 6 came back with an error: upstream timed out", 1000},
         {6, Kind::Other, "Something went wrong while loading listings:\nPage 6 of 6 came back with an error: upstream timed out", 1000}},
        {"page 1 empty with an error", {{"page_error", {{"page", 1}, {"error", {{"message", "token expired"}, {"code", 7}}}}}},
         1091, {1, Kind::Other, "Something went wrong while loading listings:\nPage 1 of 1 came back with an error: token expired", 0},
         {1, Kind::Other, "Something went wrong while loading listings:\nPage 1 of 1 came back with an error: token expired", 0}},
        {"an empty page before the last", {{"empty_page", 3}}, 1091,
         {3, Kind::Other, "Something went wrong while loading listings:\nPage 3 of 6 came back without listings.", 400},
         {3, Kind::Other, "Something went wrong while loading listings:\nPage 3 of 6 came back without listings.", 400}},
        // Pages counted from 0: the first 200 are never asked for, and the last page asked for is empty.
        {"pages counted from 0", {{"first_page", 0}}, 1200,
         {6, Kind::Other, "Something went wrong while loading listings:\nPage 6 of 6 came back without listings.", 1000},
         {6, Kind::Other, "Something went wrong while loading listings:\nPage 6 of 6 came back without listings.", 1000}},
        // The page size changes after page 1: listings between the old and
        // the new cut are passed over (250: 50 of them). Without a page size
        // stated, the page count moves, and the count never adds up however
        // often the account is read.
        {"larger pages after page 1", {{"later_page_size", 250}}, 1091, changed(2, 200), changed(5, 950)},
        {"slightly larger pages after page 1, the page count the same", {{"later_page_size", 210}}, 1091,
         changed(2, 200), changed(6, 1040)},
        {"smaller pages after page 1, the page count the same", {{"later_page_size", 190}}, 1091, changed(2, 200),
         {2, Kind::Unreadable, unreadable, 200}},
        // The account changes once page 1 was read. A listing new at the
        // top pushes one read onto page 2, where it is skipped; page 1 read
        // again at the end brings the new one.
        {"a listing new at the top", {{"change", "insert_top"}}, 1091, done(1092), done(1092)},
        // The 206th, on page 2, now stands 6th, where page 1 was read: page
        // 1 read again shows it, and the run reads the account once more.
        {"two listings swap places", {{"change", "swap"}}, 1091, whole, whole},
        // The 201st moves onto page 1 after it was read; the server's count
        // at the end tells, and the run reads the account once more.
        {"a listing leaves a page read", {{"change", "leave_read"}}, 1001, done(1000), done(1000)},
        // Pages that overlap: a listing read before is skipped, and each page
        // still brings a page's worth of new ones.
        {"pages that start with the last listing of the page before", {{"duplicate_ids", 1}}, 1091, whole, whole},
        {"pages that start with the last 3 listings of the page before", {{"duplicate_ids", true}}, 1091, whole, whole},
        {"pages that overlap, an account of 450", {{"duplicate_ids", 1}}, 450, {0, Kind::Other, nullptr, 450},
         {0, Kind::Other, nullptr, 450}},
        {"pages that overlap, one page", {{"duplicate_ids", 1}}, 200, {0, Kind::Other, nullptr, 200},
         {0, Kind::Other, nullptr, 200}},
        // ...and listings new at the top while they are read: page 2 then
        // starts with more of page 1's listings than by design.
        {"pages that overlap, a listing new at the top", {{"duplicate_ids", 1}, {"change", "insert_top"}}, 1091,
         done(1092), done(1092)},
        {"pages that overlap, five new at the top",
         {{"duplicate_ids", 3}, {"change", Record::array({"insert_top", "insert_top", "insert_top", "insert_top", "insert_top"})}},
         1091, done(1096), done(1096)},
        // One gone from page 1 and one new at the top once page 1 was read:
        // the total, the page count and every later page stay as they were;
        // page 1, read once more at the end, holds the new one and lacks
        // one it held, and the run reads the account once more.
        {"one gone from page 1 and one new at the top", {{"change", Record::array({"leave_read", "insert_top"})}}, 1091,
         whole, whole},
    };
    for (const bool pages_only : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (pages_only ? ", items and total_pages only" : ", the stand-in's fields"));
            const Outcome& want = pages_only ? c.pages_only : c.stated;
            server().control("DELETE", "/__stub/listings");
            Record sw = c.switches;
            sw["count"] = c.count;
            if (pages_only) sw["pages_only"] = true;
            switches(sw);
            std::vector<SyncPage> handed;
            try {
                const SyncOutcome out = _fetch_all_listings(http, setup(), [&](const SyncPage& p) { handed.push_back(p); });
                EXPECT_EQ(want.bad_page, 0) << "stored as complete";
                EXPECT_EQ(out.items->size(), want.listings);
                // What the server holds as the run ends, in its order.
                if (c.count > 0) EXPECT_EQ(ids_of(*out.items), server_ids());
                ASSERT_FALSE(handed.empty());
                EXPECT_TRUE(handed.back().complete);
            } catch (const ListingsSyncError& e) {
                ASSERT_NE(want.bad_page, 0) << e.what();
                EXPECT_EQ(e.kind, want.kind) << e.what();
                const std::string message = sync_failure_message(e).toStdString();
                if (want.kind == Kind::Changed)
                    EXPECT_EQ(message, "Listings changed during the sync — " + std::to_string(want.listings) +
                                           " read; sync again");
                else EXPECT_EQ(message, want.message);
                const std::vector<SyncPage> pages = last_reading(handed);
                ASSERT_EQ(static_cast<int>(pages.size()), want.bad_page - 1);
                for (const SyncPage& p : handed) EXPECT_FALSE(p.complete);
                if (!pages.empty()) EXPECT_EQ(pages.back().items->size(), want.listings);
            }
        }
    }
}

// A stopped run resumed after the listings moved reads the account again
// from page 1, in either shape, and ends with every listing.
TEST_F(ListingsSync, AResumeAfterTheListingsMovedStartsOverInEitherShape) {
    for (const bool pages_only : {false, true}) {
        SCOPED_TRACE(pages_only ? "items and total_pages only" : "the stand-in's fields");
        server().control("DELETE", "/__stub/listings");
        Record sw = {{"count", 1091}};
        if (pages_only) sw["pages_only"] = true;
        switches(sw);
        SyncPage second;
        std::atomic<bool> stop{false};
        SyncSetup first = setup();
        first.cancel = &stop;
        _fetch_all_listings(http, first, [&](const SyncPage& p) {
            if (p.page == 2) {
                second = p;
                stop = true;
            }
        });
        ASSERT_EQ(second.items->size(), 400u);
        // Since then a listing was listed, at the top.
        sw["change"] = "insert_top";
        sw["change_after"] = 0;
        switches(sw);
        server().control("DELETE", "/__stub/journal");
        SyncSetup resumed = setup(3, second.items);
        resumed.total_pages = second.total_pages;
        SyncPage last;
        const SyncOutcome out = _fetch_all_listings(http, resumed, [&](const SyncPage& p) { last = p; });
        EXPECT_EQ(out.items->size(), 1092u);
        EXPECT_TRUE(last.complete);
        EXPECT_EQ(ids_of(*out.items).front(), "110000001091") << "the new listing is in";
        EXPECT_EQ(pages_asked().front(), 1) << "read again from page 1";
    }
}

// A stopped run resumed after the listings moved on the server: the resume
// proves the pages it stored before it keeps them, so what it stores as
// complete is exactly what the server holds now, never one missing or one
// ended kept. Every way it may have stopped, in either answer shape (with a
// total, or items and total_pages only) and either page shape (plain pages,
// or pages that start with the last listing of the page before).
TEST_F(ListingsSync, AResumeStoresExactlyWhatTheServerHoldsNow) {
    const Record five_new = Record::array({"insert_top", "insert_top", "insert_top", "insert_top", "insert_top"});
    const Record five_gone = Record::array({"leave_read", "leave_read", "leave_read", "leave_read", "leave_read"});
    struct Change {
        const char* name;
        Record steps;  // the stand-in's `change`; null: nothing changes
        int on_page;   // the page the change is on
        bool total_moves;
    };
    const Change changes[] = {
        {"nothing changed", nullptr, 0, false},
        {"one ended on page 1", "leave_read", 1, true},
        {"five ended on page 1", five_gone, 1, true},
        {"one ended on page 1 and one new at the top", Record::array({"leave_read", "insert_top"}), 1, false},
        {"one new at the top", "insert_top", 1, true},
        {"five new at the top", five_new, 1, true},
        {"one ended on page 2", "leave_page_2", 2, true},
        {"two listings swap places across pages 1 and 2", "swap", 1, false},
    };
    struct Stop {
        const char* name;
        int kept;         // the pages stored when it stopped
        bool page_fails;  // the next page answered 500; else the seller stopped it
    };
    const Stop stops[] = {{"page 3 answered 500", 2, true}, {"stopped after page 1", 1, false}};
    for (const bool pages_only : {false, true}) {
        for (const bool overlap : {false, true}) {
            for (const Change& c : changes) {
                for (const Stop& stop : stops) {
                    SCOPED_TRACE(std::string(c.name) + "; " + stop.name + (pages_only ? "; items and total_pages only" : "; with a total") +
                                 (overlap ? "; pages that overlap" : ""));
                    server().control("DELETE", "/__stub/listings");
                    Record sw = {{"count", 1091}};
                    if (pages_only) sw["pages_only"] = true;
                    if (overlap) sw["duplicate_ids"] = 1;
                    if (stop.page_fails)
                        sw["page_answer"] = {{"page", stop.kept + 1}, {"status", 500}, {"body", {{"detail", "upstream"}}}};
                    switches(sw);
                    SyncPage last;
                    std::atomic<bool> halt{false};
                    SyncSetup first = setup();
                    first.cancel = &halt;
                    try {
                        _fetch_all_listings(http, first, [&](const SyncPage& p) {
                            last = p;
                            if (!stop.page_fails && p.page == stop.kept) halt = true;
                        });
                    } catch (const ListingsSyncError& e) {
                        EXPECT_TRUE(stop.page_fails) << e.what();
                    }
                    ASSERT_EQ(last.page, stop.kept);
                    ASSERT_FALSE(last.complete);

                    // Meanwhile the listings moved; the page answers again.
                    Record now = {{"page_answer", nullptr}, {"change_after", 0}, {"change", c.steps}};
                    switches(now);
                    const std::vector<std::string> held = ids_of(*_fetch_all_listings(http, setup(), {}).items);
                    SyncSetup resumed = setup(last.page + 1, last.items);
                    resumed.total_pages = last.total_pages;
                    resumed.total_entries = last.total_entries;
                    resumed.per_page = last.per_page;
                    SyncPage end;
                    const SyncOutcome out = _fetch_all_listings(http, resumed, [&](const SyncPage& p) { end = p; });
                    EXPECT_TRUE(end.complete);
                    EXPECT_EQ(ids_of(*out.items), held) << "what the server holds now, in its order";
                    // Kept pages that moved are never kept; a total that moved
                    // since the stop (it was stored) is a start over too.
                    const bool must = !c.steps.is_null() && (c.on_page <= stop.kept || (!pages_only && c.total_moves));
                    if (c.steps.is_null() || must) EXPECT_EQ(out.started_over, must);
                }
            }
        }
    }
}

// The page shapes every case below is tried in: with the stand-in's total or
// with items and total_pages alone, and pages that overlap by a listing.
struct PageShape {
    const char* name;
    Record switches;
};
const PageShape kPageShapes[] = {
    {"with a total", Record::object()},
    {"items and total_pages only", {{"pages_only", true}}},
    {"pages that overlap, with a total", {{"duplicate_ids", 1}}},
    {"pages that overlap, items and total_pages only", {{"duplicate_ids", 1}, {"pages_only", true}}},
};

// Listings that end while a run reads the pages: a listing read ends and
// pulls an unread one up onto a page already read. The run never stores a
// list as whole that misses that one or keeps the ended one: it stores
// exactly what the server holds as it ends, in its order.
TEST_F(ListingsSync, AListingThatEndsDuringARunIsNeitherKeptNorLeavesAnotherOut) {
    auto ends = [](std::initializer_list<std::pair<int, int>> steps) {
        Record list = Record::array();
        for (const auto& [listing, after_page] : steps) list.push_back({{"listing", listing}, {"after_page", after_page}});
        return list;
    };
    struct Case {
        const char* name;
        Record switches;
    };
    const Case cases[] = {
        {"listing 250 (on page 2) ends once page 2 was read", {{"ends", ends({{250, 2}})}}},
        {"two listings of page 2 end once page 2 was read", {{"ends", ends({{250, 2}, {300, 2}})}}},
        {"a listing of page 1 ends once page 4 was read", {{"ends", ends({{10, 4}})}}},
        {"the first listing of page 3 ends once page 2 was read", {{"ends", ends({{400, 2}})}}},
        {"a listing on a page not read yet ends", {{"ends", ends({{900, 2}})}}},
        {"the last listing ends once the last page was read", {{"ends", ends({{1090, 6}})}}},
        {"one ends on a page read and one comes on top",
         {{"ends", ends({{250, 2}})}, {"change", "insert_top"}, {"change_after", 4}}},
    };
    for (const PageShape& shape : kPageShapes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + "; " + shape.name);
            server().control("DELETE", "/__stub/listings");
            Record sw = c.switches;
            sw.update(shape.switches);
            sw["count"] = 1091;
            switches(sw);
            std::vector<SyncPage> handed;
            try {
                const SyncOutcome out = _fetch_all_listings(http, setup(), [&](const SyncPage& p) { handed.push_back(p); });
                ASSERT_FALSE(handed.empty());
                EXPECT_TRUE(handed.back().complete);
                EXPECT_EQ(ids_of(*out.items), server_ids());
            } catch (const ListingsSyncError& e) {
                ADD_FAILURE() << "not read whole: " << e.what();
            }
        }
    }
}

// A list that holds a listing twice: the repeat is skipped wherever it
// stands and the run goes on; the page size is what a page holds of
// distinct listings.
TEST_F(ListingsSync, AListHoldingAListingTwiceSyncsWhole) {
    struct Case {
        const char* name;
        Record twice;
    };
    const Case cases[] = {
        {"listing 250 again at a place on page 2", {{"listing", 250}, {"at", 300}}},
        {"listing 10 again on page 3", {{"listing", 10}, {"at", 450}}},
        {"the last listing of page 2 again where page 3 begins", {{"listing", 399}, {"at", 400}}},
        {"a listing again on the last page", {{"listing", 700}, {"at", 1050}}},
        {"page 1 shows one listing twice, beyond its size", {{"listing", 10}, {"at", 150}, {"extra", true}}},
        {"page 3 shows a listing of page 1 beyond its size", {{"listing", 10}, {"at", 450}, {"extra", true}}},
        {"two listings each twice",
         Record::array({{{"listing", 250}, {"at", 300}}, {{"listing", 5}, {"at", 900}}})},
    };
    for (const PageShape& shape : kPageShapes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + "; " + shape.name);
            server().control("DELETE", "/__stub/listings");
            Record sw = shape.switches;
            sw["count"] = 1091;
            sw["twice"] = c.twice;
            switches(sw);
            SyncPage last;
            try {
                const SyncOutcome out = _fetch_all_listings(http, setup(), [&](const SyncPage& p) { last = p; });
                EXPECT_TRUE(last.complete);
                EXPECT_EQ(out.items->size(), 1091u);
                EXPECT_EQ(ids_of(*out.items), server_ids());
                EXPECT_FALSE(out.started_over);
            } catch (const ListingsSyncError& e) {
                ADD_FAILURE() << "not read whole: " << e.what();
            }
        }
    }
}

// An account that grows on top while it is read: every run stores a
// complete list, the listings that came on top during it included; what
// the server holds later is that list with newer listings above it.
TEST_F(ListingsSync, ABusyAccountThatGrowsOnTopCompletesEveryRun) {
    for (const PageShape& shape : kPageShapes) {
        SCOPED_TRACE(shape.name);
        server().control("DELETE", "/__stub/listings");
        Record sw = shape.switches;
        sw["count"] = 4000;
        sw["grow_every_later_page"] = 5;  // about four new listings a reading, at the run's pace
        switches(sw);
        size_t taken_in = 0;
        for (int run = 0; run < 5; ++run) {
            SCOPED_TRACE(run);
            SyncPage last;
            SyncOutcome out;
            try {
                out = _fetch_all_listings(http, setup(), [&](const SyncPage& p) { last = p; });
            } catch (const ListingsSyncError& e) {
                ADD_FAILURE() << "not read whole: " << e.what();
                continue;
            }
            EXPECT_TRUE(last.complete);
            const std::vector<std::string> stored = ids_of(*out.items);
            const std::vector<std::string> now = server_ids();
            ASSERT_GE(now.size(), stored.size());
            // The newest listings since the run ended sit above the stored list, and only they.
            const size_t newer = now.size() - stored.size();
            EXPECT_TRUE(std::equal(stored.begin(), stored.end(), now.begin() + static_cast<std::ptrdiff_t>(newer)));
            for (size_t i = 0; i < newer; ++i) EXPECT_GE(now[i], "1109") << now[i];
            for (const std::string& id : stored) taken_in += id >= "1109" ? 1 : 0;
        }
        EXPECT_GT(taken_in, 0u) << "the runs took in listings that came on top while they ran";
    }
}

// The same listings in the same order, but that a listing shown beyond a
// page's size (one of `beyond`) may stand where a page first showed it.
void expect_same_listings(const std::vector<std::string>& stored, const std::vector<std::string>& held,
                          const std::set<std::string>& beyond) {
    EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), std::set<std::string>(held.begin(), held.end()));
    EXPECT_EQ(stored.size(), held.size());
    std::vector<std::string> a, b;
    for (const std::string& id : stored)
        if (!beyond.count(id)) a.push_back(id);
    for (const std::string& id : held)
        if (!beyond.count(id)) b.push_back(id);
    EXPECT_EQ(a, b);
}

// A server that holds still while it shows one listing beyond a page's
// size: on every page but the last (the next page's first, a listing of
// page 1 again, a listing pinned on top of every page), or on page 2 alone
// of three. A listing shown beyond a page's size is skipped where it
// repeats and taken where it is new; every press stores the server's list.
TEST_F(ListingsSync, AServerThatHoldsStillCompletesWhateverItShowsBeyondAPagesSize) {
    const Record every_page = Record::array({1, 2, 3, 4, 5, 6});
    struct Case {
        const char* name;
        int count;
        Record beyond;
        std::vector<int> shown;  // the places of the listings shown beyond a page's size
    };
    const std::vector<int> next_firsts = {200, 400, 600, 800, 1000};
    const Case cases[] = {
        {"the next page's first after every page but the last", 1091, {{"listing", "next"}}, next_firsts},
        {"the next page's first on top of every page but the last", 1091, {{"listing", "next"}, {"at", "top"}},
         next_firsts},
        {"a listing of page 1 again after every page but the last", 1091, {{"listing", 10}}, {10}},
        {"a listing of page 3 pinned on top of every page", 1091,
         {{"listing", 500}, {"at", "top"}, {"pages", every_page}}, {500}},
        {"the first listing pinned on top of every page", 1091, {{"listing", 0}, {"at", "top"}, {"pages", every_page}},
         {0}},
        {"the last listing after every page", 1091, {{"listing", 1090}, {"pages", every_page}}, {1090}},
        {"three pages, page 3's first after page 2", 425, {{"listing", "next"}, {"pages", {2}}}, {400}},
        {"three pages, a listing of page 1 again after page 2", 425, {{"listing", 10}, {"pages", {2}}}, {10}},
        {"three pages, a listing of page 3 on top of page 2", 600, {{"listing", 450}, {"at", "top"}, {"pages", {2}}},
         {450}},
    };
    for (const PageShape& shape : kPageShapes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + "; " + shape.name);
            server().control("DELETE", "/__stub/listings");
            Record sw = shape.switches;
            sw["count"] = c.count;
            sw["beyond"] = c.beyond;
            switches(sw);
            const std::vector<std::string> held = server_ids();
            std::set<std::string> beyond;
            for (int place : c.shown) beyond.insert(held.at(static_cast<size_t>(place)));
            for (int press = 1; press <= 2; ++press) {
                SCOPED_TRACE(press);
                SyncPage last;
                try {
                    const SyncOutcome out = _fetch_all_listings(http, setup(), [&](const SyncPage& p) { last = p; });
                    EXPECT_TRUE(last.complete);
                    expect_same_listings(ids_of(*out.items), held, beyond);
                } catch (const ListingsSyncError& e) {
                    ADD_FAILURE() << "not read whole: " << e.what();
                }
            }
        }
    }
}

// A refresh holds its reading against the whole list it replaces: each
// listing it would drop is asked for (one request each) and must be shown
// ended; where one is not (the details say it is there, or cannot be read),
// or where more are dropped than reading the account again costs, the
// account is read again and the list stored once two readings agree. The
// listing that ends during the reading and the one that comes below the top
// at once, which the reading alone cannot see, so never cost a listing of
// the whole list. In both answer shapes.
TEST_F(ListingsSync, ARefreshShowsEachListingItDropsEnded) {
    auto ended = [](std::initializer_list<int> places) {
        Record list = Record::array();
        for (int p : places) list.push_back({{"listing", p}});
        return list;
    };
    Record many = Record::array();
    for (int k = 0; k < 20; ++k) many.push_back({{"listing", 500 + k}});
    struct Case {
        const char* name;
        Record switches;        // besides the count and the shape
        const char* details_fault;  // a fault of /web/listing_details, or nothing
        int asked;              // listing details asked for
        int readings;           // of the account
    };
    const Case cases[] = {
        {"nothing ended", Record::object(), nullptr, 0, 1},
        {"two listings ended before the refresh", {{"ends", ended({300, 700})}}, nullptr, 2, 1},
        {"the details cannot be read", {{"ends", ended({300})}}, "500", 1, 2},
        // Listing 3's details are a sample the stand-in always finds.
        {"the details find a listing the pages no longer list", {{"ends", ended({3})}}, nullptr, 1, 2},
        {"more ended than reading again costs", {{"ends", many}}, nullptr, 0, 2},
        {"listing 250 ends once page 2 was read and a new listing comes at place 900",
         {{"ends", {{"listing", 250}, {"after_page", 2}}}, {"inserts", {{"at", 900}, {"after_page", 2}}}}, nullptr, -1,
         -1},
        {"listing 250 ends once page 2 was read and listing 700 stands again at place 900",
         {{"ends", {{"listing", 250}, {"after_page", 2}}}, {"twice", {{"listing", 700}, {"at", 900}, {"after_page", 2}}}},
         nullptr, -1, -1},
    };
    for (const bool pages_only : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (pages_only ? "; items and total_pages only" : "; with a total"));
            server().control("DELETE", "/__stub/listings");
            server().control("DELETE", "/__stub/faults");
            Record sw = {{"count", 1091}};
            if (pages_only) sw["pages_only"] = true;
            switches(sw);
            const ListingsPtr whole = _fetch_all_listings(http, setup(), {}).items;
            ASSERT_EQ(whole->size(), 1091u);
            Record change = c.switches;
            // The first reading's pages in page order, so what happens once
            // page 2 was read lands before page 3 is.
            change["answer_order"] = pages_only ? Record::array({1, 6, 1, 2, 3, 4, 5, 6}) : Record::array({1, 2, 3, 4, 5, 6});
            switches(change);
            if (c.details_fault) server().fault("/web/listing_details", c.details_fault, -1);
            server().control("DELETE", "/__stub/journal");
            SyncSetup refresh = setup();
            refresh.whole = whole;
            refresh.details_url = server().base_url() + "/web/listing_details";
            SyncPage last;
            try {
                const SyncOutcome out = _fetch_all_listings(http, refresh, [&](const SyncPage& p) { last = p; });
                EXPECT_TRUE(last.complete);
                EXPECT_EQ(ids_of(*out.items), server_ids()) << "what the server holds, in its order";
            } catch (const ListingsSyncError& e) {
                ADD_FAILURE() << "not read whole: " << e.what();
            }
            if (c.asked >= 0)
                EXPECT_EQ(server().journal_for("/web/listing_details").size(), static_cast<size_t>(c.asked));
            if (c.readings >= 0) {
                const std::vector<int> pages = pages_asked();
                EXPECT_EQ(std::count(pages.begin(), pages.end(), 2), c.readings) << "page 2 once a reading";
            }
        }
    }
}

// Pages read at once come back in any order. Page 3 is answered before
// page 2, listings come on top between the two answers, and page 2 shows
// page 3's first listing beyond its size: what was page 3's first when page
// 3 was read has moved onto page 2, and page 2 shows the listing after it
// twice. Such a run stores the server's list only once its pages, read
// again, agree; in both answer shapes.
TEST_F(ListingsSync, AListingBeyondAPagesSizeAmidPagesAnsweredOutOfOrderIsNoProof) {
    struct Case {
        const char* name;
        Record switches;
    };
    const Record two_on_top = Record::array({"insert_top", "insert_top"});
    const Case cases[] = {
        // Page 1, then pages 2 and 3 at once: page 3 answered first.
        {"with a total", {{"answer_order", {1, 3, 2}}, {"change_after", 2}}},
        // Page 1, the last page and page 1 again for the count, then pages 2
        // and 3 at once: page 3 answered first.
        {"items and total_pages only", {{"pages_only", true}, {"answer_order", {1, 3, 1, 3, 2}}, {"change_after", 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server().control("DELETE", "/__stub/listings");
        Record sw = c.switches;
        sw["count"] = 425;
        sw["beyond"] = {{"listing", "next"}, {"pages", {2}}};
        sw["change"] = two_on_top;
        switches(sw);
        SyncPage last;
        try {
            const SyncOutcome out = _fetch_all_listings(http, setup(), [&](const SyncPage& p) { last = p; });
            EXPECT_TRUE(last.complete);
            const std::vector<std::string> held = server_ids();
            EXPECT_EQ(ids_of(*out.items), held);
            EXPECT_EQ(std::count(held.begin(), held.end(), "110000000399"), 1);
        } catch (const ListingsSyncError& e) {
            ADD_FAILURE() << "not read whole: " << e.what();
        }
    }
}

// More listings new on top than a page holds, once page 2 was read: page 3
// then holds only listings read before. That is no answer that could not be
// read: the account moved, so it is read again, and stored whole when it
// holds still; while it keeps moving the run says the listings changed.
TEST_F(ListingsSync, MoreThanAPageNewOnTopIsReadAgainNotCalledUnreadable) {
    Record many = Record::array();
    for (int i = 0; i < 250; ++i) many.push_back("insert_top");
    for (const bool pages_only : {false, true}) {
        for (const bool keeps_moving : {false, true}) {
            SCOPED_TRACE(std::string(pages_only ? "items and total_pages only" : "with a total") +
                         (keeps_moving ? "; it keeps moving" : "; once"));
            server().control("DELETE", "/__stub/listings");
            Record sw = {{"count", 1091}, {"change", many}};
            if (pages_only) {
                sw["pages_only"] = true;
                sw["answer_order"] = {1, 6, 1, 2, 3};
                sw["change_after"] = 4;
            } else {
                sw["answer_order"] = {1, 2, 3};
                sw["change_after"] = 2;
            }
            if (keeps_moving) sw["change_every"] = 3;
            switches(sw);
            std::vector<SyncPage> handed;
            try {
                const SyncOutcome out = _fetch_all_listings(http, setup(), [&](const SyncPage& p) { handed.push_back(p); });
                EXPECT_FALSE(keeps_moving) << "stored whole while the account kept moving";
                ASSERT_FALSE(handed.empty());
                EXPECT_TRUE(handed.back().complete);
                EXPECT_EQ(ids_of(*out.items), server_ids());
            } catch (const ListingsSyncError& e) {
                EXPECT_TRUE(keeps_moving) << e.what();
                EXPECT_EQ(e.kind, ListingsSyncError::Kind::Changed) << e.what();
                EXPECT_TRUE(sync_failure_message(e).startsWith(QString::fromUtf8("Listings changed during the sync — ")))
                    << sync_failure_message(e).toStdString();
                for (const SyncPage& p : handed) EXPECT_FALSE(p.complete);
            }
        }
    }
}

TEST_F(ListingsSync, ARunIsWholeOnlyWhenEveryPageWasRead) {
    // 1,091 listings: six pages, the last of 91. Each answer below spoils
    // one page; the run must fail on it, after handing on the pages before
    // it as incomplete, so the cache resumes there.
    struct Case {
        const char* name;
        Record switches;  // listings switches besides the count
        int bad_page;
        ListingsSyncError::Kind kind;
        const char* message;
    };
    auto answer = [](int page, const Record& body) { return Record{{"page_answer", {{"page", page}, {"body", body}}}}; };
    const char* const unreadable = "The server's answer could not be read";
    const Case cases[] = {
        {"a cut body on page 3", answer(3, R"({"items": [{"item_id": "110000000401", "title": "Spel)"), 3,
         ListingsSyncError::Kind::Unreadable, unreadable},
        {"a proxy's page on page 2", answer(2, "<html><body>502 Bad Gateway</body></html>"), 2,
         ListingsSyncError::Kind::Unreadable, unreadable},
        {"an object without listings on page 4", answer(4, {{"detail", "maintenance"}, {"total_pages", 6}}), 4,
         ListingsSyncError::Kind::Unreadable, unreadable},
        {"a bare list after the first page", answer(3, Record::array({{{"item_id", "x"}}})), 3,
         ListingsSyncError::Kind::Unreadable, unreadable},
        {"an empty page before the last", {{"empty_page", 4}}, 4, ListingsSyncError::Kind::Other,
         "Something went wrong while loading listings:\nPage 4 of 6 came back without listings."},
        {"an empty first page with more to come", {{"empty_first_page", true}}, 1, ListingsSyncError::Kind::Other,
         "Something went wrong while loading listings:\nPage 1 of 6 came back without listings."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server().control("DELETE", "/__stub/listings");
        Record sw = c.switches;
        sw["count"] = 1091;
        switches(sw);
        std::vector<SyncPage> handed;
        try {
            _fetch_all_listings(http, setup(), [&](const SyncPage& p) { handed.push_back(p); });
            ADD_FAILURE() << "the run ended as if every page was read";
        } catch (const ListingsSyncError& e) {
            EXPECT_EQ(e.kind, c.kind);
            EXPECT_EQ(sync_failure_message(e), c.message);
        }
        ASSERT_EQ(static_cast<int>(handed.size()), c.bad_page - 1);
        for (const SyncPage& p : handed) {
            EXPECT_FALSE(p.complete);
            EXPECT_EQ(p.total_pages, 6);
        }
        if (!handed.empty()) EXPECT_EQ(handed.back().items->size(), static_cast<size_t>(200 * (c.bad_page - 1)));
    }
}

// What "complete" means: a run ends well only when every page was read
// whole and the list holds as many listings as the server counts. 1,091
// listings in six pages (the last of 91); each case changes the answers.
TEST(ListingsSyncCompleteness, AListingMissedIsNeverStoredAsComplete) {
    const char* const unreadable = "The server's answer could not be read";
    auto drop = [](const char* key) { return [key](Record& a) { a.erase(key); }; };
    auto set = [](const char* key, Record v) { return [key, v](Record& a) { a[key] = v; }; };
    struct Case {
        const char* name;
        int page;                             // the page whose answer changes (0: every page)
        std::function<void(Record&)> change;  // how
        int bad_page;                         // 0: the run ends well
        size_t listings;                      // what it ends with, or what the pages before the bad one held
        const char* message;
    };
    const Case cases[] = {
        // The page count page 1 stated stands when a later page states none.
        {"page 3 without total_pages", 3, drop("total_pages"), 0, 1091, nullptr},
        {"page 3 with total_pages 0", 3, set("total_pages", 0), 0, 1091, nullptr},
        {"page 3 with total_pages null", 3, set("total_pages", nullptr), 0, 1091, nullptr},
        {"page 3 with total_pages as empty text", 3, set("total_pages", ""), 0, 1091, nullptr},
        {"no page states a count, page 1 states the total", 0, drop("total_pages"), 0, 1091, nullptr},
        {"no page states a count nor a total", 0, [](Record& a) { a.erase("total_pages"); a.erase("total_entries"); }, 0,
         200, nullptr},
        // A later page that states other counts: the account changed under the run.
        {"the account shrank to 600 while page 3 was asked for", 3,
         [](Record& a) { a["total_pages"] = 3; a["total_entries"] = 600; }, 3, 400,
         "Listings changed during the sync — 400 read; sync again"},
        // Pages that leave listings out.
        {"page 3 is an empty object", 3, [](Record& a) { a = {{"items", Record::array()}}; }, 3, 400,
         "Something went wrong while loading listings:\nPage 3 of 6 came back without listings."},
        {"page 3 cut to one listing", 3, [](Record& a) { a["items"] = Record::array({a["items"][0]}); }, 3, 400,
         unreadable},
        {"page 3 cut to 199 listings, without a count", 3,
         [](Record& a) { a["items"].erase(a["items"].size() - 1); a.erase("total_pages"); }, 3, 400, unreadable},
        {"page 3 says it is the last", 3, set("total_pages", 3), 3, 400,
         "Listings changed during the sync — 400 read; sync again"},
        {"the last page cut to 50", 6, [](Record& a) { a["items"].erase(a["items"].begin() + 50, a["items"].end()); }, 6,
         1000, "Listings changed during the sync — 1000 read; sync again"},
        // Entries that are no records.
        {"page 2 of 1, \"x\" and null", 2, [](Record& a) { a["items"] = Record::array({1, "x", nullptr}); }, 2, 200,
         unreadable},
        {"page 2 with one number among its records", 2, [](Record& a) { a["items"][17] = 5; }, 2, 200, unreadable},
        // Answers to another page than the one asked for.
        {"a server that answers page 1 every time", 0, [](Record& a) { a = PagedListings::page_answer(1091, 1); }, 2,
         200, unreadable},
        {"a proxy that answers page 4 with page 3", 4, [](Record& a) { a = PagedListings::page_answer(1091, 3); }, 4, 600,
         unreadable},
        // Listings read before, anywhere on a page, are skipped; what counts
        // is that each page but the last brings a page's worth of new ones.
        {"page 3 carries a listing of page 1 amid its own", 3,
         [](Record& a) { a["items"].insert(a["items"].begin() + 100, PagedListings::listing(17)); }, 0, 1091, nullptr},
        {"page 3 carries one of its listings twice", 3, [](Record& a) { a["items"].push_back(a["items"][42]); }, 0, 1091,
         nullptr},
        // A listing of page 2 in place of one of page 3's, on every read: the
        // server's list holds it twice, and the one it replaced is not there.
        {"page 3 holds a listing of page 2 in place of one of its own", 3,
         [](Record& a) { a["items"][150] = PagedListings::listing(399); }, 0, 1090, nullptr},
        // Beyond its size, so it takes no place: page 4 shows it again at its own.
        {"page 3 also holds the first listing of page 4", 3,
         [](Record& a) { a["items"].push_back(PagedListings::listing(600)); }, 0, 1091, nullptr},
        // In place of its last: as if the list held it twice where the pages
        // meet (both pages read again still show it), and never held 599.
        {"page 3 holds the first listing of page 4 in place of its last", 3,
         [](Record& a) { a["items"][199] = PagedListings::listing(600); }, 0, 1090, nullptr},
        // A total that moves and comes back: listings came and went while the
        // pages were read, and the same every time the account is read.
        {"the total grows by one at page 3", 3, set("total_entries", 1092), 6, 1000,
         "Listings changed during the sync — 1000 read; sync again"},
        {"the last page holds a listing more than the total", 6,
         [](Record& a) { a["items"].push_back(PagedListings::listing(5000)); }, 6, 1000,
         "Listings changed during the sync — 1000 read; sync again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PagedListings server(1091, [&c](int page, Record& answer) {
            if (c.page == 0 || c.page == page) c.change(answer);
        });
        api::HttpPool http{4};
        std::vector<SyncPage> handed;
        try {
            const SyncOutcome out = _fetch_all_listings(http, setup_for(server), [&](const SyncPage& p) { handed.push_back(p); });
            EXPECT_EQ(c.bad_page, 0) << "the run ended as if every page was read";
            EXPECT_EQ(out.items->size(), c.listings);
            ASSERT_FALSE(handed.empty());
            EXPECT_TRUE(handed.back().complete);
            const std::vector<std::string> read = ids_of(*out.items);
            const std::set<std::string> ids(read.begin(), read.end());
            EXPECT_EQ(ids.size(), out.items->size()) << "each listing once";
        } catch (const ListingsSyncError& e) {
            ASSERT_NE(c.bad_page, 0) << e.what();
            EXPECT_EQ(sync_failure_message(e).toStdString(), c.message);
            // The pages before the bad one stay, to resume from, and none says complete.
            const std::vector<SyncPage> pages = last_reading(handed);
            ASSERT_EQ(static_cast<int>(pages.size()), c.bad_page - 1);
            for (const SyncPage& p : handed) EXPECT_FALSE(p.complete);
            if (!pages.empty()) EXPECT_EQ(pages.back().items->size(), c.listings);
        }
    }
}

// Ids are read as the table reads them (item_id, else ItemID, else id), so
// pages that overlap list every listing once however it names its id, and
// the list then holds as many as the server counts.
TEST(ListingsSyncCompleteness, ListingsAreOnceByTheIdTheTableReads) {
    PagedListings server(1091, [](int page, Record& answer) {
        // Every page after the first starts again with the last 3 of the page before.
        if (page == 1) return;
        Record items = Record::array();
        for (int k = (page - 1) * 200 - 3; k < (page - 1) * 200; ++k) {
            Record r = PagedListings::listing(k, k % 3 == 0 ? "ItemID" : k % 3 == 1 ? "id" : "item_id");
            items.push_back(r);
        }
        for (Record& r : answer["items"]) items.push_back(r);
        answer["items"] = items;
    });
    server.set_listing([](int k) { return PagedListings::listing(k, k % 3 == 0 ? "ItemID" : k % 3 == 1 ? "id" : "item_id"); });
    api::HttpPool http{4};
    const SyncOutcome out = _fetch_all_listings(http, setup_for(server), {});
    ASSERT_EQ(out.items->size(), 1091u);
    std::set<QString> ids;
    for (const Listing& r : *out.items) EXPECT_TRUE(ids.insert(listing_item_id(*r)).second) << listing_item_id(*r).toStdString();

    // A seed from an older run that kept such records twice holds them once.
    Record twice = Record::array();
    for (int k = 0; k < 200; ++k) twice.push_back(PagedListings::listing(k, "ItemID"));
    for (int k = 197; k < 200; ++k) twice.push_back(PagedListings::listing(k, "ItemID"));
    for (int k = 200; k < 400; ++k) twice.push_back(PagedListings::listing(k, "ItemID"));
    server.forget();
    SyncSetup resumed = setup_for(server, 3, listings_from(twice));
    resumed.total_pages = 6;
    const SyncOutcome again = _fetch_all_listings(http, resumed, {});
    EXPECT_EQ(again.items->size(), 1091u);
    std::vector<int> asked = server.asked();
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<int>{1, 1, 2, 3, 4, 5, 6})) << "the stored pages stand, overlap and all";
}

// A resumed run whose pages disagree with its seed (the listings moved on
// the server since the run stopped) reads the account again from page 1.
TEST(ListingsSyncCompleteness, AResumeThatNoLongerFitsItsSeedStartsOver) {
    // The stopped run read pages 1 and 2 of 1,091; since then 5 listings
    // were listed, and sort first: page 3 now starts with what was the end
    // of page 2, and the 5 new ones are on page 1.
    Record seed = Record::array();
    for (int k = 5; k < 405; ++k) seed.push_back(PagedListings::listing(k));
    PagedListings grown(1096);
    api::HttpPool http{4};
    std::vector<SyncPage> handed;
    const SyncOutcome out =
        _fetch_all_listings(http, setup_for(grown, 3, listings_from(seed)), [&](const SyncPage& p) { handed.push_back(p); });
    EXPECT_EQ(out.items->size(), 1096u);
    EXPECT_FALSE(out.capped);
    ASSERT_FALSE(handed.empty());
    EXPECT_TRUE(handed.back().complete);
    EXPECT_EQ(ids_of(*out.items).front(), "120000000000") << "the new listings are in";
    std::vector<int> asked = grown.asked();
    std::sort(asked.begin(), asked.end());
    // Page 1 is read again first; it no longer holds what it held, and the
    // run reads from page 1 on (page 1 as it was just read), and page 1 once
    // more at the end.
    EXPECT_EQ(asked, (std::vector<int>{1, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(out.started_over);

    // A server that answers page 1 to every page: the resume finds nothing
    // new, the run from page 1 neither, and the run fails as unreadable.
    PagedListings stuck(1091, [](int, Record& answer) { answer = PagedListings::page_answer(1091, 1); });
    Record first = Record::array();
    for (int k = 0; k < 400; ++k) first.push_back(PagedListings::listing(k));
    try {
        _fetch_all_listings(http, setup_for(stuck, 3, listings_from(first)), {});
        ADD_FAILURE() << "a server that answers one page was read as whole";
    } catch (const ListingsSyncError& e) {
        EXPECT_EQ(e.kind, ListingsSyncError::Kind::Unreadable);
    }
}

// The records a run keeps fit the cache file its reader takes: the run stops
// as capped where the next record would pass the limit, and the file written
// from them is within it.
TEST(ListingsSyncCompleteness, ARunKeepsNoMoreThanItsCacheFileHolds) {
    static_assert(kMaxListingsCacheItemBytes < kMaxListingsCacheBytes);
    EXPECT_EQ(SyncSetup().max_bytes, kMaxListingsCacheItemBytes) << "a run keeps what the reader takes";
    test::TempSettings settings;
    PagedListings server(1091);
    const qint64 one = cached_record_bytes(PagedListings::listing(0));
    api::HttpPool http{4};
    for (const qint64 limit : {one * 50, one * 250 + 7, one * 1091 - 1}) {
        SCOPED_TRACE(limit);
        SyncSetup s = setup_for(server);
        s.max_bytes = limit;
        SyncPage last;
        const SyncOutcome out = _fetch_all_listings(http, s, [&](const SyncPage& p) { last = p; });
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

// A run stopped at the page limit is never resumed past it, also when its
// file was written before the capped flag was.
TEST(ListingsSyncCompleteness, NothingIsResumedPastThePageLimit) {
    PagedListings server(20600);
    api::HttpPool http{4};
    Record seed = Record::array();
    for (int k = 0; k < 300; ++k) seed.push_back(PagedListings::listing(k));
    SyncSetup s = setup_for(server, kMaxListingPages + 1, listings_from(seed));
    s.total_pages = 103;
    int handed = 0;
    const SyncOutcome out = _fetch_all_listings(http, s, [&](const SyncPage&) { ++handed; });
    EXPECT_TRUE(out.capped) << "never complete";
    EXPECT_EQ(out.page, kMaxListingPages);
    EXPECT_EQ(out.total_pages, 103);
    EXPECT_EQ(out.items->size(), 300u);
    EXPECT_EQ(handed, 0);
    EXPECT_TRUE(server.asked().empty());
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

TEST_F(ListingsSync, APageCountIsReadWithoutTrustingItsSize) {
    struct Case {
        Record total;
        size_t listings;  // what a run over 450 listings keeps before it ends or fails
        bool fails;
    };
    const Case cases[] = {
        {"3", 450, false},      // a count as text
        {-4, 450, false},       // no usable count: the one the stated total fills
        {"many", 450, false},
        {1e300, 400, true},     // the third page is short of the page size before the "last"
        {2.5e9, 400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total.dump());
        server().control("DELETE", "/__stub/listings");
        switches({{"count", 450}, {"total_pages", c.total}});
        SyncPage last;
        try {
            const SyncOutcome out = _fetch_all_listings(http, setup(), [&](const SyncPage& p) { last = p; });
            EXPECT_FALSE(c.fails);
            EXPECT_EQ(out.items->size(), c.listings);
            EXPECT_TRUE(last.complete);
        } catch (const ListingsSyncError& e) {
            EXPECT_TRUE(c.fails) << e.what();
            EXPECT_EQ(last.items->size(), c.listings);
            EXPECT_FALSE(last.complete);
            EXPECT_GT(last.total_pages, 3);
        }
    }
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

TEST_F(ListingsSync, StopsAtTheHundredthPageAndSaysSo) {
    switches({{"pages", 103}});
    int seen = 0;
    SyncPage last;
    const SyncOutcome out = _fetch_all_listings(http, setup(), [&](const SyncPage& p) {
        ++seen;
        last = p;
    });
    EXPECT_EQ(seen, 100);
    EXPECT_EQ(out.items->size(), 20000u);
    EXPECT_TRUE(out.capped);
    EXPECT_TRUE(last.capped);
    EXPECT_FALSE(last.complete);
    EXPECT_EQ(last.total_pages, 103);
    EXPECT_EQ(pages_asked().back(), 100) << "no page past the hundredth is asked for";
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

namespace {

// A listings endpoint whose account lives on while it is read. It starts
// with a few listings held twice, at places of their own or shown once more
// beyond a page's size; before it answers a page, it may change the account
// by one step picked at random: a listing ends, listings come on top, a
// listing held twice is held once again. It keeps the list as each answer
// saw it, to hold the run's result against.
class LivingListings {
public:
    struct Options {
        bool with_total = true;  // the stand-in's fields, else items and total_pages alone
        int overlap = 0;         // pages after the first start with the last listings of the page before
        double change = 0.15;    // the chance that the account changes before an answer
        // The pages in the order they are answered (pages asked for at once
        // wait their turn); past its end, or for a page not asked for a
        // while, answers go as they come.
        std::vector<int> order = {};
        // Every page but the last shows a listing beyond its size: the next
        // page's first after its own, or one listing pinned on top of every
        // page (picked at random).
        bool beyond = false;
        // Each answer waits a moment picked at random, so pages asked for at
        // once come back in any order.
        bool shuffle = false;
        // The account does not keep its list newest first: a change puts a
        // new listing at a place below the top, or on top; no listing ends
        // while the pages are read (a listing that ends and one that comes
        // below it at once are what no reading can see).
        bool below = false;
        // The run is a refresh of the whole list the account held before a
        // few of its listings ended; the listing details tell which.
        bool refresh = false;
    };
    LivingListings(unsigned seed, int count, Options options) : m_rng(seed), m_options(options) {
        for (int k = 0; k < count; ++k) m_list.push_back(k);
        m_next = count;
        for (int n = std::uniform_int_distribution<int>(0, 2)(m_rng); n > 0; --n) repeat_at_a_place();
        for (int n = std::uniform_int_distribution<int>(0, 2)(m_rng); n > 0; --n) show_beyond_a_page();
        if (m_options.beyond) {
            m_pinned = std::uniform_int_distribution<int>(0, 1)(m_rng) ? std::optional<int>(m_list[place(m_list.size())])
                                                                       : std::nullopt;
            m_story += m_pinned ? "listing " + std::to_string(*m_pinned) + " pinned on top of every page; "
                                : std::string("the next page's first after every page; ");
            if (m_pinned) m_ever_beyond.insert(id_of(*m_pinned));
        }
        for (int k : m_list) m_before.push_back(id_of(k));
        if (m_options.refresh) {
            // Listings that ended since the whole list was synced.
            for (int n = std::uniform_int_distribution<int>(0, 3)(m_rng); n > 0; --n) {
                const size_t at = place(m_list.size());
                m_story += "listing " + std::to_string(m_list[at]) + " ended before the refresh; ";
                m_list.erase(m_list.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
        if (!m_story.empty()) m_story = "at the start: " + m_story;
        m_server.http().Get("/web/listing_details", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string id = req.get_param_value("item_id");
            std::lock_guard<std::mutex> lock(m_mu);
            const bool held = std::any_of(m_list.begin(), m_list.end(), [&](int k) { return id_of(k) == id; });
            res.set_content(Record{{"ok", held}}.dump(), test::kJsonAsItIs);
        });
        m_server.http().Get("/web/listings", [this](const httplib::Request& req, httplib::Response& res) {
            const int page = std::max(1, std::atoi(req.get_param_value("page").c_str()));
            if (m_options.shuffle) {
                int wait_ms = 0;
                {
                    std::lock_guard<std::mutex> lock(m_mu);
                    wait_ms = std::uniform_int_distribution<int>(0, 15)(m_rng);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
            }
            Record answer;
            {
                std::unique_lock<std::mutex> lock(m_mu);
                m_turn.wait_for(lock, std::chrono::seconds(20), [&] {
                    return m_seen.size() >= m_options.order.size() || m_options.order[m_seen.size()] == page;
                });
                maybe_change();
                answer = answer_for(page);
                if (m_options.beyond && !m_pinned)
                    for (size_t at = kPage; at < m_list.size(); at += kPage) m_ever_beyond.insert(id_of(m_list[at]));
                m_seen.push_back({page, once_each_listing(), shown_beyond()});
            }
            m_turn.notify_all();
            res.set_content(answer.dump(), test::kJsonAsItIs);
        });
        m_server.start();
    }
    std::string url() const { return m_server.url("/web/listings"); }
    std::string details_url() const { return m_server.url("/web/listing_details"); }
    // The whole list as it stood before the listings that ended before a refresh.
    ListingsPtr before() const {
        Record list = Record::array();
        for (const std::string& id : m_before) list.push_back({{"item_id", id}, {"title", "Listing"}});
        return listings_from(list);
    }
    // The account as each answer saw it, in the order they were given, with the page asked.
    struct Seen {
        int page;
        std::vector<std::string> ids;  // each once, in the order of their places
        std::set<std::string> extra;   // the listings a page showed beyond its size, up to then
    };
    std::vector<Seen> seen() {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_seen;
    }
    int changes() {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_changes;
    }
    // What changed, before which answer, for a failure's message.
    std::string story() {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_story;
    }
    static std::string id_of(int k) {
        char id[16];
        std::snprintf(id, sizeof id, "14%010d", k);
        return id;
    }

private:
    static constexpr int kPage = 200;

    void maybe_change() {
        std::uniform_real_distribution<double> chance(0, 1);
        if (m_list.empty() || chance(m_rng) >= m_options.change) return;
        ++m_changes;
        m_story += "before answer " + std::to_string(m_seen.size()) + ": ";
        if (m_options.below) {
            // A new listing at a place below the top, or on top.
            const size_t at = std::uniform_int_distribution<int>(0, 2)(m_rng) ? 1 + place(m_list.size()) : 0;
            m_story += "a new listing at " + std::to_string(at) + "; ";
            m_list.insert(m_list.begin() + static_cast<std::ptrdiff_t>(at), m_next++);
            return;
        }
        switch (std::uniform_int_distribution<int>(0, 3)(m_rng)) {
            case 0:
            case 1: {  // a listing ends (a sale, an end)
                const size_t at = place(m_list.size());
                m_story += "listing " + std::to_string(m_list[at]) + " at " + std::to_string(at) + " ends; ";
                m_list.erase(m_list.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            }
            case 2: {  // listings come on top
                const int n = std::uniform_int_distribution<int>(1, 3)(m_rng);
                m_story += std::to_string(n) + " on top; ";
                for (int k = 0; k < n; ++k) m_list.insert(m_list.begin(), m_next++);
                break;
            }
            case 3: {  // a listing held twice is held once again
                m_story += "a repeat goes; ";
                std::set<int> held;
                for (size_t i = 0; i < m_list.size(); ++i)
                    if (!held.insert(m_list[i]).second) {
                        m_list.erase(m_list.begin() + static_cast<std::ptrdiff_t>(i));
                        break;
                    }
                if (!m_extras.empty()) m_extras.pop_back();
                break;
            }
        }
    }

    size_t place(size_t size) { return std::uniform_int_distribution<size_t>(0, size - 1)(m_rng); }
    // The list holds a listing a second time, at a place of its own.
    void repeat_at_a_place() {
        const size_t at = place(m_list.size() + 1);
        const int k = m_list[place(m_list.size())];
        m_story += "listing " + std::to_string(k) + " again at " + std::to_string(at) + "; ";
        m_list.insert(m_list.begin() + static_cast<std::ptrdiff_t>(at), k);
    }
    // A page shows a listing once more, beyond its size.
    void show_beyond_a_page() {
        const int k = m_list[place(m_list.size())];
        const size_t after = place(m_list.size());
        m_story += "listing " + std::to_string(k) + " shown again after " + std::to_string(after) + "; ";
        m_extras.push_back({k, after});
        m_ever_beyond.insert(id_of(k));
    }

    Record record(int k) const { return {{"item_id", id_of(k)}, {"title", "Listing " + std::to_string(k)}}; }

    Record answer_for(int page) const {
        const size_t total = m_list.size();
        const size_t from = static_cast<size_t>(page - 1) * kPage;
        Record items = Record::array();
        const size_t start = page > 1 ? from - std::min<size_t>(from, static_cast<size_t>(m_options.overlap)) : from;
        if (m_pinned) items.push_back(record(*m_pinned));
        for (size_t i = start; i < std::min(total, from + kPage); ++i) {
            items.push_back(record(m_list[i]));
            for (const auto& [k, after] : m_extras)
                if (after == i) items.push_back(record(k));
        }
        if (m_options.beyond && !m_pinned && from + kPage < total) items.push_back(record(m_list[from + kPage]));
        const int pages = std::max<int>(1, static_cast<int>((total + kPage - 1) / kPage));
        if (!m_options.with_total) return {{"items", items}, {"total_pages", pages}};
        return {{"items", items}, {"page", page}, {"per_page", kPage}, {"total_pages", pages}, {"total_entries", total}};
    }

    std::vector<std::string> once_each_listing() const {
        std::vector<std::string> ids;
        for (int k : m_list) ids.push_back(id_of(k));
        return once_each(ids);
    }
    std::set<std::string> shown_beyond() const { return m_ever_beyond; }

    std::mutex m_mu;
    std::condition_variable m_turn;
    std::mt19937 m_rng;
    Options m_options;
    std::vector<int> m_list;
    std::vector<std::pair<int, size_t>> m_extras;
    std::optional<int> m_pinned;
    std::vector<std::string> m_before;
    std::set<std::string> m_ever_beyond;
    int m_next = 0;
    int m_changes = 0;
    std::string m_story;
    std::vector<Seen> m_seen;
    test::LocalHttpServer m_server;
};

}  // namespace

// One run of the sync over a living account of `seed`'s size and changes:
// a run that stores its list as whole stores the server's list as its final
// reads saw it (each listing once, in the server's order); a run that cannot
// show that hands on no page as whole.
struct RunAgainstLiving {
    bool whole = false;
    int changes = 0;
};
RunAgainstLiving run_against_living(unsigned seed, const LivingListings::Options& options) {
    RunAgainstLiving result;
    std::mt19937 pick(seed * 7919u);
    const int count = std::uniform_int_distribution<int>(150, 1100)(pick);
    LivingListings server(seed, count, options);
    api::HttpPool http{4};  // its connections close before the server stops
    std::vector<SyncPage> handed;
    SyncSetup s;
    s.url = server.url();
    if (options.refresh) {
        s.whole = server.before();
        s.details_url = server.details_url();
    }
    try {
        const SyncOutcome out = _fetch_all_listings(http, s, [&](const SyncPage& p) { handed.push_back(p); });
        if (handed.empty() || !handed.back().complete) {
            ADD_FAILURE() << "a run that ended well handed on no whole list";
            return result;
        }
        for (size_t i = 0; i + 1 < handed.size(); ++i) EXPECT_FALSE(handed[i].complete);
        result.whole = true;
        // The list as one of the run's final reads saw it: the pages
        // it reads again at the end are read at once, each once, so
        // the answers after the last page of its pages.
        const std::vector<LivingListings::Seen> seen = server.seen();
        std::set<int> final_pages;
        size_t last_top = seen.size();
        while (last_top > 0 && final_pages.insert(seen[last_top - 1].page).second) --last_top;
        const std::vector<std::string> stored = ids_of(*out.items);
        // The same listings, in the order of their places; one a
        // page showed beyond its size may stand where that page
        // showed it.
        auto same = [&](const LivingListings::Seen& s) {
            if (std::set<std::string>(stored.begin(), stored.end()) != std::set<std::string>(s.ids.begin(), s.ids.end()) ||
                stored.size() != s.ids.size())
                return false;
            std::vector<std::string> a, b;
            for (const std::string& id : stored)
                if (!s.extra.count(id)) a.push_back(id);
            for (const std::string& id : s.ids)
                if (!s.extra.count(id)) b.push_back(id);
            return a == b;
        };
        bool matches = false;
        for (size_t i = last_top; i < seen.size() && !matches; ++i) matches = same(seen[i]);
        size_t differ = 0;
        const std::vector<std::string>& end = seen.back().ids;
        while (differ < stored.size() && differ < end.size() && stored[differ] == end[differ]) ++differ;
        EXPECT_TRUE(matches) << "stored " << stored.size() << " listings, the server held " << end.size()
                             << " at the end, the first difference at " << differ << " ("
                             << (differ < stored.size() ? stored[differ] : "-") << " stored, "
                             << (differ < end.size() ? end[differ] : "-") << " held); " << server.story()
                             << "; pages answered: " << [&] {
                                    std::string out;
                                    for (const auto& a : seen) out += std::to_string(a.page) + "(" + std::to_string(a.ids.size()) + ") ";
                                    return out;
                                }();
    } catch (const ListingsSyncError& e) {
        EXPECT_EQ(e.kind, ListingsSyncError::Kind::Changed) << e.what();
        EXPECT_GT(server.changes(), 0) << "a run over an account that did not change failed: " << e.what() << "; "
                                    << server.story();
        for (const SyncPage& p : handed) EXPECT_FALSE(p.complete);
    }
    result.changes = server.changes();
    return result;
}

// Runs over an account that changes at random while it is read, in both
// answer shapes, with plain and overlapping pages: a run that stores its
// list as whole stores the server's list as its final reads saw it (each
// listing once, in the server's order); a run that cannot show that hands
// on no page as whole; a run during which nothing changed always ends whole.
TEST(ListingsSyncModel, RandomChangesDuringRunsNeverStoreAnotherListThanTheServers) {
    struct Shape {
        const char* name;
        LivingListings::Options options;
    };
    const Shape shapes[] = {
        {"with a total", {true, 0, 0.15}},
        {"items and total_pages only", {false, 0, 0.15}},
        {"pages that overlap, with a total", {true, 1, 0.15}},
        {"pages that overlap, items and total_pages only", {false, 3, 0.15}},
    };
    for (const Shape& shape : shapes) {
        int whole = 0, quiet = 0, runs = 0;
        for (unsigned seed = 1; seed <= 50; ++seed) {
            SCOPED_TRACE(std::string(shape.name) + ", seed " + std::to_string(seed));
            const RunAgainstLiving run = run_against_living(seed, shape.options);
            ++runs;
            if (run.whole) ++whole;
            if (run.changes == 0) ++quiet;
        }
        std::printf("%s: %d of %d runs whole, %d without a change\n", shape.name, whole, runs, quiet);
        EXPECT_GE(whole, runs / 2) << shape.name;
    }
}

// Servers that do not keep to their pages: every page but the last shows a
// listing beyond its size (the next page's first, or one pinned on top of
// every page), answers come back in any order, and the account changes
// while it is read: listings end and come on top; or, on a server that does
// not keep its list newest first, new listings come below the top during a
// refresh of a whole list some of whose listings ended before. In both
// answer shapes, with plain and overlapping pages: a run that stores its
// list as whole stores the server's list as its final reads saw it; a run
// during which nothing changed always ends whole.
TEST(ListingsSyncModel, ServersThatDoNotKeepToTheirPagesNeverStoreAnotherListThanTheirs) {
    struct Shape {
        const char* name;
        LivingListings::Options options;
    };
    const Shape shapes[] = {
        {"with a total", {true, 0, 0.08}},
        {"items and total_pages only", {false, 0, 0.08}},
        {"pages that overlap, with a total", {true, 1, 0.08}},
        {"pages that overlap, items and total_pages only", {false, 3, 0.08}},
    };
    for (const Shape& shape : shapes) {
        for (const bool below : {false, true}) {
            LivingListings::Options options = shape.options;
            options.beyond = true;
            options.shuffle = true;
            options.below = below;
            options.refresh = below;
            const std::string name =
                std::string(shape.name) + (below ? ", new listings below the top, a refresh" : ", a first sync");
            int whole = 0, quiet = 0, runs = 0;
            for (unsigned seed = 1; seed <= 12; ++seed) {
                SCOPED_TRACE(name + ", seed " + std::to_string(seed));
                const RunAgainstLiving run = run_against_living(seed, options);
                ++runs;
                if (run.whole) ++whole;
                if (run.changes == 0) ++quiet;
            }
            std::printf("%s: %d of %d runs whole, %d without a change\n", name.c_str(), whole, runs, quiet);
            EXPECT_GE(whole, quiet) << name;
        }
    }
}

// Pages read at once may be answered in any order, and the account may
// change between any two answers: runs whose answers came in an order that
// once let a list short of a listing pass as whole, each replayed.
TEST(ListingsSyncModel, PagesAnsweredInAnyOrderAmidChangesStoreTheServersList) {
    struct Case {
        const char* name;
        unsigned seed;
        LivingListings::Options options;
    };
    const Case cases[] = {
        {"overlapping pages with a total, page 3 answered before page 2 after listings came on top",
         4,
         {true, 1, 0.15, {1, 2, 3, 1, 2, 3, 1, 1, 3, 2, 2, 3, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_against_living(c.seed, c.options);
    }
}
