/*
 * Checks the logic behind the batch window: cached business policies, policy and condition
 * choices, the listing type with its duration, presets, and the record written when a batch is
 * submitted. Much of it works on a settings record passed in, so those tests build a record and
 * compare the result. The refresh and submit tests use temporary settings instead, because that
 * code loads and saves the settings itself. Refreshing asks a fetch callback for the current
 * site's policies when its stamp is too old, then stores lists and stamp under that site. Time is
 * passed in as a parameter, which makes the ages in the tests exact.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <atomic>

#include "base/site_code.h"
#include "classic/batch_settings.h"
#include "profiles/listing_settings_rules.h"
#include "support/fixtures.h"
#include "settings/config.h"

using namespace qv;
using namespace qv::logic;

namespace {

// The one "now" of these tests. Stamps are written relative to it, so an age does not depend on
// when the tests run.
const QDateTime kNow(QDate(2025, 3, 10), QTime(12, 0, 0));

// Writes a stamp in the text form the settings use: 5 gives "2025-03-10 11:55:00". A negative
// number gives a time ahead of kNow, as -30 gives 12:30.
std::string minutes_ago(int m) { return kNow.addSecs(-60 * m).toString("yyyy-MM-dd HH:mm:ss").toStdString(); }

// The id is a Record so that a test can pass a number or a text; the settings may hold either.
Record policy(Record id, const char* name) { return Record{{"id", std::move(id)}, {"name", name}}; }

// The tag ends up in the policy ids, so a test can tell which request a list came from: "NL" gives
// "s-NL", "r-NL" and "p-NL". The store category is 77 whatever the tag.
Record answer_for(const char* tag) {
    return Record{{"shipping", Record::array({policy(std::string("s-") + tag, "Ship")})},
                  {"return", Record::array({policy(std::string("r-") + tag, "Ret")})},
                  {"payment", Record::array({policy(std::string("p-") + tag, "Pay")})},
                  {"store_categories", Record::array({Record{{"category_id", 77}, {"label", "Shop"}}})}};
}

}  // namespace

TEST(PolicyCache, FreshnessIsJudgedPerSite) {
    struct Case { const char* what; Record cfg; const char* site; bool fresh; };
    // The default time to live is 6 minutes, so a stamp 5 minutes old is fresh and one 7 minutes
    // old is not. A setting of 0 falls back to that default, but a text that is no number makes
    // even a 1-minute stamp stale. 4294967302 is 2^32 + 6: cut to 32 bits it would become 6, and
    // the 5-minute stamp would wrongly pass.
    const Case cases[] = {
        {"5 minutes, default ttl", {{"policies_cached_at_by_site", {{"NL", minutes_ago(5)}}}}, "NL", true},
        {"7 minutes, default ttl", {{"policies_cached_at_by_site", {{"NL", minutes_ago(7)}}}}, "NL", false},
        {"ttl 0 counts as 6", {{"policies_cache_ttl_minutes", 0}, {"policies_cached_at_by_site", {{"NL", minutes_ago(5)}}}}, "NL", true},
        {"ttl 0, 7 minutes", {{"policies_cache_ttl_minutes", 0}, {"policies_cached_at_by_site", {{"NL", minutes_ago(7)}}}}, "NL", false},
        {"ttl 10 as text", {{"policies_cache_ttl_minutes", "10"}, {"policies_cached_at_by_site", {{"NL", minutes_ago(7)}}}}, "NL", true},
        {"ttl that is no number", {{"policies_cache_ttl_minutes", "soon"}, {"policies_cached_at_by_site", {{"NL", minutes_ago(1)}}}}, "NL", false},
        // 2^32 + 6 minutes is out of range, not 6.
        {"ttl out of range", {{"policies_cache_ttl_minutes", 4294967302LL}, {"policies_cached_at_by_site", {{"NL", minutes_ago(5)}}}}, "NL", false},
        {"another site's stamp", {{"policies_cached_at_by_site", {{"NL", minutes_ago(1)}}}}, "DE", false},
        {"site in lower case", {{"policies_cached_at_by_site", {{"DE", minutes_ago(1)}}}}, "de", true},
        {"British site stamped as GB", {{"policies_cached_at_by_site", {{"GB", minutes_ago(1)}}}}, "uk", true},
        {"British site asked as GB", {{"policies_cached_at_by_site", {{"UK", minutes_ago(1)}}}}, "GB", true},
        {"only the old global stamp", {{"_policies_cached_at", minutes_ago(1)}}, "NL", false},
        {"stamp in the future", {{"policies_cached_at_by_site", {{"NL", minutes_ago(-30)}}}}, "NL", true},
        {"stamp not a time", {{"policies_cached_at_by_site", {{"NL", "yesterday"}}}}, "NL", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(policies_fresh(c.cfg, c.site, kNow), c.fresh);
    }
}

TEST(PolicyCache, RefreshFetchesOnlyWhenStaleAndKeepsOtherSites) {
    // The refresh code and settings::update work on these same temporary settings, so
    // ts.read_config shows what they wrote.
    test::TempSettings ts;
    std::vector<QString> asked;
    // Notes the site of every request, which lets the test prove that a request was or was not
    // made. An empty optional would mean that the request failed.
    auto fetch = [&](const QString& site) -> std::optional<Record> {
        asked.push_back(site);
        return answer_for(site.toStdString().c_str());
    };

    // Nothing cached: the request goes out for the stored site.
    ts.write_config({{"site", "NL"}});
    auto lists = refresh_policies(fetch, kNow);
    ASSERT_TRUE(lists);
    EXPECT_EQ(asked, std::vector<QString>{"NL"});
    EXPECT_EQ(policy_option_id(lists->shipping[0]), "s-NL");
    Record cfg = ts.read_config();
    EXPECT_EQ(cfg["policies_by_site"]["NL"]["shipping_policy_objects"][0]["id"], "s-NL");
    // The old global stamp is still written beside the one per site, although freshness is not
    // judged by it.
    EXPECT_EQ(cfg["_policies_cached_at"], "2025-03-10 12:00:00");
    // A site's entry holds the three business policies; the store's
    // categories are kept once, at the top.
    std::vector<std::string> entry_keys;
    // Collects the keys in stored order. The comparison below fails on a changed order as well as
    // on an extra key, such as store categories kept per site.
    for (auto it = cfg["policies_by_site"]["NL"].begin(); it != cfg["policies_by_site"]["NL"].end(); ++it)
        entry_keys.push_back(it.key());
    EXPECT_EQ(entry_keys, (std::vector<std::string>{"shipping_policy_objects", "return_policy_objects",
                                                    "payment_policy_objects"}));
    EXPECT_EQ(cfg["store_category_objects"][0]["label"], "Shop");
    EXPECT_EQ(policy_option_id(lists->store[0]), "77");
    EXPECT_EQ(policy_option_id(cached_policy_lists(cfg).store[0]), "77");

    // Within the time to live: no request, the cached lists.
    lists = refresh_policies(fetch, kNow.addSecs(5 * 60));
    ASSERT_TRUE(lists);
    // The stamp is 5 minutes old, under the default of 6, so the count of requests stays at one.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(policy_option_id(lists->payment[0]), "p-NL");

    // The seller switched to DE: NL's policies are never shown for it, and DE
    // is fetched at once although NL's lists are still fresh.
    settings::update([](Record& c) { c["site"] = "DE"; });
    // Read before DE has been fetched: a site without an entry gives empty lists, not those of the
    // site used before.
    EXPECT_TRUE(cached_policy_lists(settings::load()).shipping.empty());
    lists = refresh_policies(fetch, kNow.addSecs(5 * 60));
    ASSERT_TRUE(lists);
    EXPECT_EQ(asked.back(), "DE");
    EXPECT_EQ(policy_option_id(lists->shipping[0]), "s-DE");
    cfg = ts.read_config();
    // Storing DE's answer must add to the entries by site, not replace them, or switching back to
    // NL would lose its lists.
    EXPECT_EQ(cfg["policies_by_site"]["NL"]["shipping_policy_objects"][0]["id"], "s-NL");
    EXPECT_EQ(cfg["policies_by_site"]["DE"]["shipping_policy_objects"][0]["id"], "s-DE");

    // A failed request writes nothing and leaves the window's lists alone.
    const std::string before = ts.read_config_text();
    auto failing = [&](const QString&) -> std::optional<Record> { return std::nullopt; };
    EXPECT_FALSE(refresh_policies(failing, kNow.addSecs(60 * 60)));
    EXPECT_EQ(ts.read_config_text(), before);

    // An empty answer is cached with a fresh stamp and empties the lists.
    auto empty = [&](const QString&) -> std::optional<Record> { return Record::object(); };
    // The failed request left the old stamp in place, so this call at the same moment still finds
    // DE stale and asks again. An empty answer is a success, unlike an empty optional: the old
    // lists are replaced by empty ones.
    lists = refresh_policies(empty, kNow.addSecs(60 * 60));
    ASSERT_TRUE(lists);
    EXPECT_TRUE(lists->shipping.empty());
    EXPECT_TRUE(ts.read_config()["policies_by_site"]["DE"]["shipping_policy_objects"].empty());
}

TEST(PolicyCache, TheBritishSiteHasOneEntryWhicheverWayItIsSpelled) {
    test::TempSettings ts;
    std::vector<QString> asked;
    auto fetch = [&](const QString& site) -> std::optional<Record> {
        asked.push_back(site);
        return answer_for("new");
    };
    // A settings file written when the classic window kept the site as spelled.
    ts.write_config({{"site", "gb"},
                     {"policies_by_site", {{"GB", {{"shipping_policy_objects", Record::array({policy("s-old", "Old")})}}}}},
                     {"policies_cached_at_by_site", {{"GB", minutes_ago(60)}}}});
    // The old entry can be read before any refresh, both for the stored site "gb" and when asked
    // for as "UK".
    EXPECT_EQ(policy_option_id(cached_policy_lists(settings::load()).shipping[0]), "s-old");
    EXPECT_EQ(policy_options(settings::load(), "UK", "shipping").at(0).id, "s-old");

    // Stale: the request names the site as the settings spell it, the answer
    // is kept under "UK", and the old "GB" entry no longer hides it.
    const auto lists = refresh_policies(fetch, kNow);
    ASSERT_TRUE(lists);
    // The request raises "gb" to capitals but does not turn it into "UK"; that spelling is used
    // for the stored entry.
    EXPECT_EQ(asked, std::vector<QString>{"GB"});
    EXPECT_EQ(policy_option_id(lists->shipping[0]), "s-new");
    const Record cfg = ts.read_config();
    EXPECT_EQ(cfg["policies_by_site"]["UK"]["shipping_policy_objects"][0]["id"], "s-new");
    EXPECT_EQ(policy_option_id(cached_policy_lists(cfg).shipping[0]), "s-new");
    // The listings manager, whose site is always "UK", reads the same entry.
    EXPECT_EQ(policy_options(cfg, "UK", "shipping").at(0).id, "s-new");
    // Looking up either spelling finds the entry, and the new stamp counts for "UK" too.
    EXPECT_TRUE(has_site_policies(cfg, "gb"));
    EXPECT_TRUE(policies_fresh(cfg, "UK", kNow));
}

// The callback changes the settings in the middle of the refresh, as another thread could. The
// refresh must therefore add its lists to the settings as they are after the request. Saving a
// copy loaded before it would bring back "Utrecht" and drop the picked shipping profile.
TEST(PolicyCache, APickSavedWhileTheRequestRunsIsKept) {
    test::TempSettings ts;
    ts.write_config({{"site", "NL"}, {"location", "Utrecht"}});
    auto fetch = [&](const QString&) -> std::optional<Record> {
        // The seller picks a policy on the UI thread while the request is out.
        settings::update([](Record& c) {
            c["shipping_profile"] = "s-picked";
            c["location"] = "Delft";
        });
        return answer_for("NL");
    };
    ASSERT_TRUE(refresh_policies(fetch, kNow));
    const Record cfg = ts.read_config();
    EXPECT_EQ(cfg["shipping_profile"], "s-picked");
    EXPECT_EQ(cfg["location"], "Delft");
    // The lists of the current site are also written at the top level of the settings, beside the
    // entries by site.
    EXPECT_EQ(cfg["payment_policy_objects"][0]["id"], "p-NL");
}

TEST(PolicyList, SelectsByIdThenByNameAndTellsTwinsApart) {
    // Ids come as numbers and as texts, and the last entry uses the "category_id" and "label" keys
    // of a store category; the list takes all these forms. Two entries share the name "Standard",
    // so their shown names get the id in brackets, while a name that occurs once stays bare.
    const Record options = Record::array({
        policy(101, "Standard"),
        policy("202", "Standard"),
        policy(303, "Express"),
        Record{{"category_id", "404"}, {"label", "Pickup"}},
    });
    const PolicyList list = build_policy_list(options);
    EXPECT_EQ(list.shown(), (QStringList{"Standard (101)", "Standard (202)", "Express", "Pickup"}));

    struct Case { const char* saved; int index; };
    const Case cases[] = {
        {"101", 0}, {"202", 1}, {" 303 ", 2}, {"404", 3},
        {"Express", 2},          // an older saved name
        {"Standard (202)", 1},   // a preset's shown name
        {"Standard", 0},         // a bare shared name: the first
        {"999", -1}, {"", -1},
    };
    // The saved text is trimmed and tried as an id first, so " 303 " gives index 2. After that it
    // is tried as a name, shown or bare. An unknown or empty text gives -1.
    for (const auto& c : cases) EXPECT_EQ(list.index_of_saved(c.saved), c.index) << c.saved;

    // The way back from shown text to id. It gives text even where the option held the number 101,
    // and an empty text for a name not in the list.
    EXPECT_EQ(list.id_for("Standard (101)"), "101");
    EXPECT_EQ(list.id_for("Standard (202)"), "202");
    EXPECT_EQ(list.id_for("Pickup"), "404");
    EXPECT_EQ(list.id_for("Gone"), "");
}

TEST(Conditions, LabelsDescriptionsAndChoice) {
    // The entries cover the shapes a condition can take. An id is put before the name unless the
    // label already starts with it: 2000 becomes "2000-Refurbished", but "1500 - New other" stays.
    // "Spares" has no id and stands alone, the second 1000 is dropped, and so is the entry with an
    // empty name.
    const Record server = Record::array({
        Record{{"id", 1000}, {"name", "New"}, {"allow_description", false}},
        Record{{"id", "3000"}, {"name", "Used"}, {"allow_description", true}},
        Record{{"id", 1500}, {"label", "1500 - New other"}},
        Record{{"id", 2000}, {"label", "Refurbished"}},
        Record{{"label", "Spares"}},
        Record{{"id", 1000}, {"name", "New"}},  // a repeat
        Record{{"name", ""}},
    });
    EXPECT_EQ(condition_labels(server),
              (QStringList{"1000-New", "3000-Used", "1500 - New other", "2000-Refurbished", "Spares"}));

    struct Allow { const char* label; bool allowed; };
    // A listed condition without the flag, such as 1500 or "Spares", allows no description. A
    // label the list does not know allows one, and so does an empty list, so a missing answer does
    // not block the seller.
    const Allow allows[] = {{"1000-New", false}, {" 3000-Used ", true}, {"1500 - New other", false},
                            {"7000-Broken", true}, {"Spares", false}};
    for (const auto& a : allows) EXPECT_EQ(condition_allows_description(server, a.label), a.allowed) << a.label;
    EXPECT_TRUE(condition_allows_description(Record::array(), "1000-New"));

    const QStringList shown{"1000-Brand new", "3000-Used"};
    // The choice goes from exact to loose: the same label first, then the same id, so "1000-New"
    // finds "1000-Brand new". Failing both, the first shown label is taken. With nothing shown the
    // wanted label is returned unchanged.
    EXPECT_EQ(choose_condition(shown, "3000-Used"), "3000-Used");
    EXPECT_EQ(choose_condition(shown, "1000-New"), "1000-Brand new");
    EXPECT_EQ(choose_condition(shown, "2750-Like New"), "1000-Brand new");
    EXPECT_EQ(choose_condition({}, "2750-Like New"), "2750-Like New");
}

TEST(Conditions, CategoryOfTheBatch) {
    const Record maps = Record::array({
        Record{{"folder", "Shoes"}, {"ebay_category_id", "111"}},
        Record{{"folder", "Toys\\Cars "}, {"category_id", "222"}},
        Record{{"folder", "Books"}, {"profile_ref", "PROFILE:abc"}},
    });
    struct Case { const char* what; Record ticked; Record mappings; const char* category; };
    // Ticked folders are tried in order: "Books" has no category, so "Toys/Cars" decides, matching
    // the stored "Toys\Cars " once slashes and blanks are evened out. When ticks give nothing, a
    // category counts only if it is the sole one mapped. The second case has both 111 and 222 to
    // choose from and gives an empty text.
    const Case cases[] = {
        {"first ticked with a category", Record::array({"Books", "Toys/Cars"}), maps, "222"},
        {"ticked without one: not the only one", Record::array({"Books"}), maps, ""},
        {"only one category mapped", Record::array(), Record::array({maps[0], maps[2]}), "111"},
        {"nothing mapped", Record::array({"Shoes"}), Record::array(), ""},
    };
    // Here the folders get their category through a profile: "PROFILE:shoes" leads to the profile
    // with id "shoes" and its 555. "PROFILE:abc" matches no entry in the profile list, so "Books"
    // adds nothing and 555 is the sole category.
    const Record bound = Record::array({maps[2], Record{{"folder", "Shoes"}, {"profile_ref", "PROFILE:shoes"}}});
    const Case profiles[] = {
        {"a ticked folder bound to a profile with a category", Record::array({"Books", "Shoes"}), bound, "555"},
        {"the only category, through a profile", Record::array(), bound, "555"},
        {"the folder's own category wins over its profile's",
         Record::array({"Shoes"}), Record::array({Record{{"folder", "Shoes"}, {"profile_ref", "PROFILE:shoes"},
                                                         {"ebay_category_id", "111"}}}), "111"},
    };
    const Record profile_list = Record::array({Record{{"id", "shoes"}, {"ebay_category_id", "555"}}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Record cfg{{"folder_category_mappings", c.mappings}, {"_last_checked_categories", c.ticked}};
        EXPECT_EQ(_infer_primary_category_id(cfg), c.category);
    }
    for (const auto& c : profiles) {
        SCOPED_TRACE(c.what);
        Record cfg{{"profiles", profile_list},
                   {"folder_category_mappings", c.mappings},
                   {"_last_checked_categories", c.ticked}};
        EXPECT_EQ(_infer_primary_category_id(cfg), c.category);
    }
    // The site is trimmed and put in capitals. A site under "ebay" wins over the one at the top,
    // and NL is used when neither is present.
    EXPECT_EQ(qv::settings_site(Record{{"site", " de "}}), "DE");
    EXPECT_EQ(qv::settings_site(Record{{"ebay", {{"site", "uk"}}}, {"site", "DE"}}), "UK");
    EXPECT_EQ(qv::settings_site(Record::object()), "NL");
}

TEST(ListingType, AuctionDaysComeBackAfterFixedPrice) {
    // Starts as a fixed-price listing that has had no auction duration yet.
    ListingState s{"FixedPrice", "GTC", "", "0", false};
    s.listing_type = "Auction";
    // The caller changes the type and sync_listing brings the other fields into line with it.
    // "GTC" cannot stay for an auction, and with no earlier duration to bring back, 7 is used.
    s = sync_listing(s);
    EXPECT_EQ(s.duration, "7");
    EXPECT_TRUE(s.interval_enabled);

    // The 5 must be remembered when the type changes, because the duration field itself is
    // overwritten with "GTC". The interval is set back to "0" and disabled, as it applies to
    // auctions.
    s.duration = "5";
    s.interval = "15";
    s.listing_type = "FixedPrice";
    s = sync_listing(s);
    EXPECT_EQ(s.duration, "GTC");
    EXPECT_EQ(s.interval, "0");
    EXPECT_FALSE(s.interval_enabled);

    s.listing_type = "Auction";
    s = sync_listing(s);
    EXPECT_EQ(s.duration, "5");

    struct Init { Record cfg; bool multi; const char* type; const char* duration; const char* last; const char* interval; };
    const Record every_15{{"interval_minutes", 15}};
    // The stored type is read in any case, and numbers become texts. "GTC" is no auction duration,
    // so 7 takes its place. With several variants on (multi), a stored auction opens as fixed
    // price, yet its 3 days stay remembered as the last auction duration. The interval may be
    // stored as the number 15 or the text "30".
    const Init inits[] = {
        {{{"listing_type", "AUCTION"}, {"auction_duration", "GTC"}}, false, "Auction", "7", "7", "0"},
        {{{"listing_type", "auction"}, {"auction_duration", 3}}, false, "Auction", "3", "3", "0"},
        {{{"listing_type", "auction"}, {"auction_duration", 3}}, true, "FixedPrice", "GTC", "3", "0"},
        {Record::object(), false, "FixedPrice", "GTC", "7", "0"},
        // The stored interval of an auction batch comes back as the seller left it.
        {{{"listing_type", "auction"}, {"auction_duration", 5}, {"schedule", every_15}}, false, "Auction", "5", "5", "15"},
        {{{"listing_type", "auction"}, {"schedule", {{"interval_minutes", "30"}}}}, false, "Auction", "7", "7", "30"},
    };
    for (const auto& i : inits) {
        SCOPED_TRACE(i.cfg.dump());
        const BatchInitial b = initial_batch_values(i.cfg, i.multi);
        EXPECT_EQ(b.listing.listing_type, i.type);
        EXPECT_EQ(b.listing.duration, i.duration);
        EXPECT_EQ(b.listing.last_auction_duration, i.last);
        EXPECT_EQ(b.listing.interval, i.interval);
    }
}

TEST(Presets, SavingUnderAnExistingNameMovesItLast) {
    // The third preset has no name and is listed as "?", so it still has a place in the list.
    Record cfg{{"publish_presets", Record::array({Record{{"name", "A"}, {"vat_percent", "21"}},
                                                  Record{{"name", "B"}}, Record{{"vat_percent", "9"}}})}};
    EXPECT_EQ(preset_names(cfg), (QStringList{"A", "B", "?"}));
    // The old "A" is taken out and the new one is added at the end, which turns A, B, ? into B, ?,
    // A. Its VAT is then "0", with no trace of the old "21".
    put_preset(cfg, Record{{"name", "A"}, {"vat_percent", "0"}});
    EXPECT_EQ(preset_names(cfg), (QStringList{"B", "?", "A"}));
    EXPECT_EQ((*find_preset(cfg, "A"))["vat_percent"], "0");
    remove_preset(cfg, "B");
    EXPECT_EQ(preset_names(cfg), (QStringList{"?", "A"}));
    EXPECT_FALSE(find_preset(cfg, "B"));
}

TEST(GoRecord, TextsBecomeTheBatchSettings) {
    struct Case {
        const char* what;
        const char* description;
        const char* vat;
        const char* interval;
        const char* expect_description;
        double expect_vat;
        int expect_interval;
    };
    // Kept in a variable of its own because the table below stores a bare pointer into it; a
    // temporary would be gone before the loop reads it.
    const std::string default_html = QString(utils::DEFAULT_DESCRIPTION_HTML).trimmed().toStdString();
    // In plain text one line break becomes "<br/>" and blank lines start a new paragraph. Blanks
    // at the end of a line go, those at its start stay, hence "<p> b</p>". Text with markup is
    // just trimmed, and a blank one gives the default. VAT takes a comma or a point. An interval
    // must be a whole number, so "abc" and "1.5" give 0.
    const Case cases[] = {
        {"plain text", "a\nb\n\nc", "21,5", "15", "<p>a<br/>b</p>\n<p>c</p>", 21.5, 15},
        {"trailing blanks and blank lines", "a  \n   \n\n b", "21.5", " 30 ", "<p>a</p>\n<p> b</p>", 21.5, 30},
        {"html stays", "  <b>x</b>  ", "", "abc", "<b>x</b>", 0.0, 0},
        {"nothing", "  ", "twenty", "1.5", default_html.c_str(), 0.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GoInputs in;
        in.folder = " /tmp/tavri_bundle_1234abcd ";
        in.listing_type = "Auction";
        in.duration = "5";
        in.interval = c.interval;
        in.vat = c.vat;
        // The description comes from the settings passed as second argument; the window's inputs
        // carry the rest.
        const Record r = batch_settings_record(in, Record{{"description_html", c.description}});
        EXPECT_EQ(r["description_html"], c.expect_description);
        EXPECT_DOUBLE_EQ(r["vat_percent"].get<double>(), c.expect_vat);
        EXPECT_EQ(r["schedule"]["interval_minutes"], c.expect_interval);
        EXPECT_EQ(r["last_folder"], "/tmp/tavri_bundle_1234abcd");

        // The readers of the settings file see the batch settings in one fixed order.
        std::vector<std::string> keys;
        for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
        // The expected order is that of insertion, not the alphabet, so moving an assignment in
        // batch_settings_record breaks this check.
        EXPECT_EQ(keys, (std::vector<std::string>{
                            "last_folder", "description_html", "listing_type", "auction_duration", "schedule",
                            "location", "payment_profile", "shipping_profile", "return_profile", "store_category_id",
                            "condition_code", "condition_description", "vat_percent", "quantity_mode",
                            "quantity_value"}));
        EXPECT_EQ(r["schedule"].begin().key(), "start_datetime");
    }
}

TEST(GoRecord, PoliciesScheduleAndPayload) {
    test::TempSettings ts;
    // Both shipping policies are called "Std" and so are shown as "Std (1)" and "Std (2)". The
    // choice made below is the second, whose id is stored as text.
    Record by_site{{"NL", {{"shipping_policy_objects", Record::array({policy(1, "Std"), policy("2", "Std")})},
                           {"return_policy_objects", Record::array({policy(7, "30 days")})},
                           {"payment_policy_objects", Record::array({policy(8, "PayPal")})}}},
                   {"DE", {{"shipping_policy_objects", Record::array({policy(99, "DHL")})}}}};
    ts.write_config({{"site", "NL"},
                     {"store_category_objects", Record::array({Record{{"value", 55}, {"label", "Shoes"}}})},
                     {"location", "Utrecht"},
                     {"description_html", "Hello"},
                     {"policies_by_site", by_site},
                     {"keep_me", "yes"}});

    GoInputs in;
    in.folder = "/tmp/tavri_bundle_0000abcd";
    in.listing_type = "FixedPrice";
    in.duration = "GTC";
    // Goes through the shown label, so the test also proves that the label turns back into the
    // same stored time.
    in.schedule_text = schedule_label("2025-03-12 09:30:00");
    in.interval = "0";
    // A location of blanks counts as not filled in, and the stored "Utrecht" is kept.
    in.location = "  ";
    in.shipping = "Std (2)";
    in.ret = "30 days";
    // No payment policy has this name, so the profile is saved as empty text and no other policy
    // is picked in its place.
    in.payment = "Gone";
    in.store = "Shoes";
    in.condition = "";
    in.vat = "21,5";
    in.condition_description = " as is ";
    // Merges the inputs into the stored settings, saves them and returns what the batch run needs.
    const auto payload = submit_batch_settings(in);
    ASSERT_TRUE(payload);

    const Record cfg = ts.read_config();
    EXPECT_EQ(cfg["keep_me"], "yes");
    EXPECT_EQ(cfg["listing_type"], "fixedprice");
    EXPECT_EQ(cfg["auction_duration"], "GTC");
    EXPECT_EQ(cfg["schedule"]["start_datetime"], "2025-03-12 09:30:00");
    EXPECT_EQ(cfg["location"], "Utrecht");
    EXPECT_EQ(cfg["shipping_profile"], "2");
    EXPECT_EQ(cfg["return_profile"], "7");
    EXPECT_EQ(cfg["payment_profile"], "");
    EXPECT_EQ(cfg["store_category_id"], "55");
    // An empty choice is saved as the default condition. The condition's description next to it
    // keeps its outer blanks, unlike the folder and the location.
    EXPECT_EQ(cfg["condition_code"], "1000-New");
    EXPECT_EQ(cfg["condition_description"], " as is ");
    EXPECT_DOUBLE_EQ(cfg["vat_percent"].get<double>(), 21.5);
    // The test sets no quantity, so these are the defaults: mode "title" with the value 1.
    EXPECT_EQ(cfg["quantity_mode"], "title");
    EXPECT_EQ(cfg["quantity_value"], 1);
    EXPECT_EQ(cfg["description_html"], "<p>Hello</p>");

    EXPECT_EQ(payload->folder, "/tmp/tavri_bundle_0000abcd");
    EXPECT_TRUE(payload->include_subs);
    // The payload carries the same converted description as the settings, not the raw "Hello" that
    // was stored before.
    EXPECT_EQ(payload->description_html, "<p>Hello</p>");
    EXPECT_EQ(payload->listing_type, "fixedprice");
    EXPECT_EQ(payload->duration, "GTC");
    EXPECT_EQ(payload->shipping_policy_id, "2");

    // A start left as "Publish immediately" is written as empty text.
    EXPECT_EQ(schedule_start_from_label(PUBLISH_IMMEDIATELY), "");
}
