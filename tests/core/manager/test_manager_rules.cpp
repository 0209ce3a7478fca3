// The listings manager's window-level rules: modes, sites, the server base,
// the bulk progress paint counter and the layout numbers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "manager/bulk_progress.h"
#include "manager/layout_rules.h"
#include "manager/modes.h"
#include "manager/name_tables.h"
#include "manager/settings_snapshot.h"
#include "manager/sites.h"
#include "settings/config.h"
#include "support/fixtures.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::manager;

TEST(ManagerModes, IncomingModeReduced) {
    struct Case {
        const char* incoming;
        const char* mode;
        bool single;
        const char* title;
        const char* last_mode;  // nullptr: left as it was
        const char* status;
    };
    const Case cases[] = {
        {" Single ", "listings", true, "Quorvex - Single items", "single", "Unsold"},
        {"listings", "listings", false, "Quorvex - Collections", "beginner", "Unsold"},
        {"LISTINGS", "listings", false, "Quorvex - Collections", "beginner", "Unsold"},
        {"varistack", "varistack", false, "Quorvex - Multi-variations", "varistack", "All"},
        {"", "varistack", false, "Quorvex - Multi-variations", "varistack", "All"},
        {"  ", "varistack", false, "Quorvex - Multi-variations", "varistack", "All"},
        {"beginner", "beginner", false, "Quorvex - Multi-variations", nullptr, "All"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.incoming);
        const ModeInfo m = reduce_mode(c.incoming);
        EXPECT_EQ(m.mode, c.mode);
        EXPECT_EQ(m.single_mode, c.single);
        EXPECT_EQ(manager_title(m), c.title);
        EXPECT_EQ(m.last_mode.has_value(), c.last_mode != nullptr);
        if (c.last_mode) {
            EXPECT_EQ(*m.last_mode, c.last_mode);
        }
        EXPECT_EQ(m.initial_status, c.status);
    }
    EXPECT_EQ(reduce_mode("listings").subtitle,
              "Load a folder, pick a profile + category, then build single-listing drafts.");
}

TEST(ManagerSites, CleanSiteCode) {
    struct Case {
        Record raw;
        const char* def;
        bool allow_all;
        const char* want;
    };
    const std::vector<Case> cases = {
        {" gb ", "NL", false, "UK"},
        {"Site", "NL", false, "NL"},
        {"site_label", "DE", false, "DE"},
        {"ALL", "NL", false, "NL"},
        {"ALL", "NL", true, "ALL"},
        {"XX", "gb", false, "UK"},
        {"XX", "XX", false, "NL"},
        {"XX", "XX", true, "ALL"},
        {"XX", "", false, "NL"},
        {"XX", "Site", false, "NL"},  // the placeholder words are only dropped from the code itself
        {nullptr, "DE", false, "DE"},
        {"de", "NL", false, "DE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw.dump() + " / " + c.def);
        EXPECT_EQ(_clean_site_code(c.raw, c.def, c.allow_all), c.want);
    }
}

TEST(ManagerSites, KeysAndDefaultedCodes) {
    struct Case {
        const char* raw;
        const char* key;
        const char* or_nl;
    };
    const Case cases[] = {
        {" gb ", "UK", "GB"},
        {"uk", "UK", "UK"},
        {"de", "DE", "DE"},
        {"xx", "XX", "XX"},  // no check against the known sites
        {"  ", "", "NL"},
        {"", "", "NL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(site_key(c.raw), c.key);
        EXPECT_EQ(site_or_nl(c.raw), c.or_nl);
    }
}

TEST(ManagerSites, SiteFromSettings) {
    struct Case {
        const char* cfg;
        const char* want;
    };
    const Case cases[] = {
        {R"({"action_settings": {"site": "xx"}, "site": "DE"})", "NL"},  // the first non-blank text decides
        {R"({"action_settings": {"site": " "}, "ebay": {"site": "gb"}})", "UK"},
        {R"({"action_settings": "DE", "ebay": ["FR"], "site": "it"})", "IT"},  // paths only through maps
        {R"({"action_settings": {"site": 5}, "site": "FR"})", "FR"},
        {R"({})", "NL"},
        {R"([])", "NL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cfg);
        EXPECT_EQ(_read_site_from_config(Record::parse(c.cfg)), c.want);
    }
}

TEST(ManagerSites, LanguageAndDomain) {
    struct Case {
        const char* site;
        const char* lang;
    };
    for (const Case& c : {Case{"be", "nl-BE"}, Case{" NL ", "nl-NL"}, Case{"ch", "de-CH"}, Case{"US", "en-US"},
                          Case{"PL", "en-GB"}, Case{"GB", "en-GB"}, Case{"", "en-GB"}}) {
        SCOPED_TRACE(c.site);
        EXPECT_EQ(_target_language_for_site(c.site), c.lang);
    }
    for (const QString& site : SITE_CODES()) EXPECT_FALSE(default_ebay_domain(site).isEmpty()) << site.toStdString();
    const Record cfg = {{"ebay_domains", {{"DE", "shop.example.de"}}}};
    EXPECT_EQ(_ebay_domain(cfg, "de"), "shop.example.de");
    EXPECT_EQ(_ebay_domain(cfg, "gb"), "www.ebay.co.uk");
    EXPECT_EQ(_ebay_domain(Record::object(), "PL"), "www.ebay.com");
}

TEST(ManagerSites, TranslationTablesHoldEveryName) {
    EXPECT_EQ(ASPECT_NAME_EN().size(), 31);
    EXPECT_EQ(COUNTRY_NAMES_EN().size(), 61);
    EXPECT_EQ(INKFROG_RESERVED_COLS().size(), 53);
    EXPECT_EQ(ASPECT_NAME_EN().value("matière"), "Material");
    EXPECT_EQ(COUNTRY_NAMES_EN().value("vereinigtes königreich"), "United Kingdom");
    EXPECT_TRUE(INKFROG_RESERVED_COLS().contains("custom label (sku)"));
}

TEST(ManagerServerBase, Precedence) {
    struct Case {
        std::optional<std::string> record;
        const char* cfg;
        const char* want;
    };
    const std::vector<Case> cases = {
        {"http://rec.example//", R"({"server": {"base_url": "http://cfg"}})", "http://rec.example"},
        {" http://rec.example/ ", "{}", "http://rec.example"},
        {std::nullopt, R"({"server": {"base_url": " http://cfg/ "}, "server_base_url": "http://top"})", "http://cfg"},
        {"", R"({"server": {"base_url": ""}, "server_base_url": "http://top//"})", "http://top"},
        {std::nullopt, R"({"server": "http://not-a-map"})", "http://default"},
        {std::nullopt, "{}", "http://default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cfg);
        EXPECT_EQ(server_base_from(c.record, Record::parse(c.cfg), "http://default/"), c.want);
    }
}

// The window's one settings writer: the change is saved and the snapshot is
// the file as saved, without the aspects cache; nothing saved, nothing taken.
TEST(ManagerSettingsWriter, TheSnapshotIsTheFileAsSaved) {
    test::TempSettings settings;
    settings.write_config({{"site", "NL"}, {"taxonomy_cache", {{"NL:1", Record::object()}}}, {"last_mode", "single"}});
    SettingsSnapshot snapshot;
    snapshot.set({{"site", "DE"}, {"stale", true}});
    EXPECT_TRUE(write_settings(snapshot, [](Record& cfg) { cfg["site"] = "UK"; }));
    EXPECT_EQ(*snapshot.get(), (Record{{"site", "UK"}, {"last_mode", "single"}}));
    EXPECT_EQ(settings.read_config()["taxonomy_cache"], (Record{{"NL:1", Record::object()}})) << "the file keeps it";
    EXPECT_EQ(load_snapshot_settings(), *snapshot.get());

    // A file that cannot be read is never written over; the snapshot stays.
    settings.write_config_text("{ broken");
    bool called = false;
    EXPECT_FALSE(write_settings(snapshot, [&](Record& cfg) {
        called = true;
        cfg["site"] = "FR";
    }));
    EXPECT_FALSE(called);
    EXPECT_EQ(*snapshot.get(), (Record{{"site", "UK"}, {"last_mode", "single"}}));

    // A save that fails leaves the snapshot as the file still is.
    settings.write_config({{"site", "UK"}});
    auto ops = utils::default_file_ops();
    ops.write = [](const std::string&, const std::string&) { return std::make_error_code(std::errc::io_error); };
    utils::set_file_ops(ops);
    EXPECT_FALSE(write_settings(snapshot, [](Record& cfg) { cfg["site"] = "IT"; }));
    utils::reset_file_ops();
    EXPECT_EQ(snapshot.get()->value("site", ""), "UK");

    // Without a writer of its own a rule saves through the settings store.
    EXPECT_TRUE(write_with({}, [](Record& cfg) { cfg["site"] = "BE"; }));
    EXPECT_EQ(settings.read_config()["site"], "BE");
    int through = 0;
    EXPECT_TRUE(write_with([&](const std::function<void(Record&)>&) { return ++through > 0; }, [](Record&) {}));
    EXPECT_EQ(through, 1);
}

TEST(ManagerBulkProgress, PaintsAboutFiftyTimes) {
    BulkPaintThrottle t(1000);
    std::vector<long> painted;
    for (long done = 1; done <= 1000; ++done)
        if (t.should_paint(done)) painted.push_back(done);
    std::vector<long> want;
    for (long d = 1; d <= 981; d += 20) want.push_back(d);
    want.push_back(1000);
    EXPECT_EQ(painted, want);
    EXPECT_EQ(t.bar_value(5000), 1000);

    // Without a total every step paints; a step with 0 done paints too.
    BulkPaintThrottle open(0);
    for (long done : {0, 1, 2, 3, 50}) EXPECT_TRUE(open.should_paint(done)) << done;
    BulkPaintThrottle small(10);
    for (long done = 1; done <= 10; ++done) EXPECT_TRUE(small.should_paint(done)) << done;
    BulkPaintThrottle again(1000);
    EXPECT_TRUE(again.should_paint(0));
    EXPECT_FALSE(again.should_paint(5));
}

TEST(ManagerLayout, WheelScrollbarAndSashes) {
    struct Wheel {
        int delta;
        int units;
    };
    for (const Wheel& w : {Wheel{120, -1}, Wheel{-240, 2}, Wheel{60, 0}, Wheel{-119, 0}, Wheel{360, -3}}) {
        SCOPED_TRACE(w.delta);
        EXPECT_EQ(wheel_scroll_units(w.delta), w.units);
    }
    EXPECT_FALSE(right_panel_needs_scrollbar(501, 500));
    EXPECT_FALSE(right_panel_needs_scrollbar(502, 500));
    EXPECT_TRUE(right_panel_needs_scrollbar(503, 500));
    EXPECT_EQ(horizontal_sash(1201), 600);
    EXPECT_EQ(horizontal_sash(100), -1);
}

TEST(ManagerLayout, TheBucketSashGivesBothListsTheirRows) {
    struct Case {
        const char* what;
        int height;
        PaneNeed top, bottom;
        int sash;
    };
    const Case cases[] = {
        // 45 % leaves both lists ten rows: the usual split.
        {"tall screen", 2000, {200, 68, 300}, {300, 34, 300}, 900},
        // 45 % would leave the tabs 6 rows: ten each, the 24 pixels over shared 45 : 55.
        {"1920 x 1080", 1014, {180, 40, 300}, {70, 34, 292}, 590},
        // The tabs' floor (what must stay in sight beside them) and the
        // bucket's floor (its buttons) come first; five rows each fit.
        {"1366 x 768", 702, {180, 40, 390}, {70, 34, 292}, 399},
        {"no room for a row", 300, {180, 40, 150}, {70, 34, 120}, 180},
        // When the floors cannot both fit the bucket keeps its buttons.
        {"too short", 500, {100, 40, 400}, {50, 34, 300}, 200},
        {"nothing laid out yet", 100, {}, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int sash = vertical_sash(c.height, c.top, c.bottom);
        EXPECT_EQ(sash, c.sash);
        if (sash < 0 || std::string(c.what) == "too short") continue;
        EXPECT_GE(sash, c.top.floor);
        EXPECT_GE(c.height - sash, c.bottom.floor);
    }
    // Without floors in the way both lists get as many whole rows, give or
    // take the one the pixels left over may add.
    const PaneNeed top{180, 40, 0}, bottom{70, 34, 0};
    for (int height = 400; height <= 1400; height += 37) {
        SCOPED_TRACE(height);
        const int sash = vertical_sash(height, top, bottom, 99);
        const int upper = (sash - top.fixed) / top.row, lower = (height - sash - bottom.fixed) / bottom.row;
        EXPECT_LE(std::abs(upper - lower), 1);
        EXPECT_GT((upper + 1) * top.row + top.fixed + (lower + 1) * bottom.row + bottom.fixed, height);
    }
}

TEST(ManagerLayout, ShortScreensGetTheCompactArrangement) {
    for (int height : {768, 800, 1024, 1080, 1200, 1399}) EXPECT_TRUE(compact_layout(height)) << height;
    for (int height : {1400, 1440, 2160}) EXPECT_FALSE(compact_layout(height)) << height;
    EXPECT_LT(thumb_icon_size(true), thumb_row_height(true));
    EXPECT_EQ(thumb_row_height(false), 68);
}

TEST(ManagerLayout, ColumnsTheSellerChecksStayInViewAndPricesWhole) {
    // A title that grows, a code, a price whose widest text needs 96 px, a
    // condition, and a column that may run out of view.
    const std::vector<FitColumn> list = {
        {240, 180, 0, true}, {160, 110}, {80, 70, 96}, {130, 110}, {190, 150},
    };
    struct Case {
        const char* what;
        int room;
        std::vector<int> widths;
    };
    const Case cases[] = {
        // Room for all: the title takes what the others leave.
        {"wide", 1000, {424, 160, 96, 130, 190}},
        // Room for the first four only: the fifth runs past the edge, the
        // title keeps its width.
        {"the checked ones fit", 700, {240, 160, 96, 130, 190}},
        // 60 px short: the title gives way first.
        {"title gives way", 566, {180, 160, 96, 130, 190}},
        // 100 px short: the title to its minimum, then the code; the price
        // never below its widest text.
        {"title, then the code", 526, {180, 120, 96, 130, 190}},
        {"all at their minimums", 496, {180, 110, 96, 110, 190}},
        // Narrower than the minimums: the list scrolls, nothing is cut smaller.
        {"too narrow", 300, {180, 110, 96, 110, 190}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fit_columns(list, c.room, 4), c.widths);
    }
    // Below their minimums the columns with a floor give way: the others
    // first, the growing one last; a floor never cuts a whole text.
    std::vector<FitColumn> titled = {{430, 200, 0, true, 120}, {90, 80}, {150, 120, 0, false, 90}};
    struct Narrow {
        int room;
        std::vector<int> widths;
    };
    for (const Narrow& n : {Narrow{420, {200, 80, 140}}, Narrow{380, {200, 80, 100}}, Narrow{360, {190, 80, 90}},
                            Narrow{290, {120, 80, 90}}, Narrow{250, {120, 80, 90}}}) {
        SCOPED_TRACE(n.room);
        EXPECT_EQ(fit_columns(titled, n.room, 3), n.widths);
    }
    titled[0].whole = 140;
    EXPECT_EQ(fit_columns(titled, 290, 3), (std::vector<int>{140, 80, 90}));
    EXPECT_TRUE(fit_columns({}, 500, 3).empty());
}
