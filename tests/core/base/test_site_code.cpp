// Site codes: one cleaning everywhere. Keys and comparisons read "GB" as "UK";
// requests keep the spelling; the listings manager's own code is one of its
// twelve sites.

#include <gtest/gtest.h>

#include "base/site_code.h"
#include "manager/sites.h"
#include "support/print_qt.h"

using namespace qv;

namespace {

// One raw input with the result expected from each of four cleaners, so a row shows where they
// part: "gb" becomes UK as a key, in the cache and in the manager, but stays GB in a request. For
// blank input only the key stays empty; the others fall back to NL.
struct SiteCase {
    const char* raw;
    const char* key;       // site_key
    const char* request;   // site_or_nl
    const char* cache;     // site_key_or_nl
    const char* manager;   // manager::_clean_site_code with its defaults
};

TEST(SiteCode, EveryFormOfTheOneRule) {
    const SiteCase cases[] = {
        {"", "", "NL", "NL", "NL"},
        {"   ", "", "NL", "NL", "NL"},
        {" de ", "DE", "DE", "DE", "DE"},
        {"gb", "UK", "GB", "UK", "UK"},
        {" GB ", "UK", "GB", "UK", "UK"},
        {"UK", "UK", "UK", "UK", "UK"},
        {"uk", "UK", "UK", "UK", "UK"},
        {"EBAY-NL", "EBAY-NL", "EBAY-NL", "EBAY-NL", "NL"},
        {"xx", "XX", "XX", "XX", "NL"},
        {"pl", "PL", "PL", "PL", "NL"},  // a classic-flow site the manager does not list
        {"site_code", "SITE_CODE", "SITE_CODE", "SITE_CODE", "NL"},
    };
    for (const SiteCase& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(site_key(c.raw), c.key);
        EXPECT_EQ(site_or_nl(c.raw), c.request);
        EXPECT_EQ(site_key_or_nl(c.raw), c.cache);
        EXPECT_EQ(manager::_clean_site_code(QString(c.raw)), c.manager);
        // Every key form is already clean: cleaning it again changes nothing.
        EXPECT_EQ(site_key(site_key(c.raw)), site_key(c.raw));
        // Going through the request spelling first must end at the same cache key: "gb" becomes
        // GB, then UK, just as it does directly.
        EXPECT_EQ(site_key_or_nl(site_or_nl(c.raw)), site_key_or_nl(c.raw));
    }
}

// Case and outer blanks are ignored, but the whole word must match, so "SITES" fails although
// "site" passes. Cleaning alone does not drop these words: site_key turns "site_code" into
// SITE_CODE.
TEST(SiteCode, PlaceholderWords) {
    for (const char* word : {"CODE", "site", " Site_Code ", "SITE_LABEL"}) EXPECT_TRUE(is_site_placeholder(word)) << word;
    for (const char* word : {"", "NL", "SITES", "LABEL"}) EXPECT_FALSE(is_site_placeholder(word)) << word;
}

TEST(SiteCode, StoredMapsFindTheBritishSiteUnderEitherSpelling) {
    // The order counts: the spelling asked for comes first, the other second. Blank input gives an
    // empty list, not the NL default.
    EXPECT_EQ(site_spellings(" uk "), (QStringList{"UK", "GB"}));
    EXPECT_EQ(site_spellings("gb"), (QStringList{"GB", "UK"}));
    EXPECT_EQ(site_spellings("de"), QStringList{"DE"});
    EXPECT_EQ(site_spellings(" "), QStringList{});

    // Both British spellings are present with different ids, so the id returned tells which entry
    // was chosen.
    const Record by_site = Record::parse(R"({"GB": {"id": "1"}, "DE": {}, "FR": {"id": "3"}, "UK": {"id": "2"}})");
    EXPECT_EQ(site_entry(by_site, "uk"), Record({{"id", "2"}}));
    EXPECT_EQ(site_entry(by_site, "GB"), Record({{"id", "1"}})) << "the given spelling first";
    EXPECT_EQ(site_entry(Record::parse(R"({"GB": {"id": "1"}})"), "UK"), Record({{"id", "1"}}));
    EXPECT_EQ(site_entry(by_site, "DE"), Record::object()) << "an empty entry is none";
    EXPECT_EQ(site_entry(by_site, ""), Record::object());
    EXPECT_EQ(site_entry(Record::array(), "FR"), Record::object());
}

// The first non-blank text wins, in the order action_settings.site, ebay.site, then the top-level
// site. The text is trimmed but keeps its case; the site is upper-cased, keeps GB as GB, and alone
// falls back to NL.
TEST(SiteCode, SiteOfTheSettings) {
    struct Case {
        const char* cfg;
        const char* text;
        const char* site;
    };
    const Case cases[] = {
        {R"({"action_settings": {"site": " de "}, "ebay": {"site": "FR"}, "site": "NL"})", "de", "DE"},
        {R"({"action_settings": {"site": " "}, "ebay": {"site": "gb"}, "site": "NL"})", "gb", "GB"},
        {R"({"action_settings": "DE", "ebay": ["FR"], "site": "it"})", "it", "IT"},  // paths only through maps
        {R"({"action_settings": {"site": 5}, "site": "FR"})", "FR", "FR"},           // texts only
        {R"({})", "", "NL"},
        {R"([])", "", "NL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cfg);
        const Record cfg = Record::parse(c.cfg);
        EXPECT_EQ(configured_site_text(cfg), c.text);
        EXPECT_EQ(settings_site(cfg), c.site);
    }
}

}  // namespace
