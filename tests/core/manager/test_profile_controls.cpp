// The rules behind the manager's profile controls: combobox labels, the site
// switch over Single items rows, the category row's summaries, a category
// chosen for a profile, the row setters, the quick-choice dialog's list and
// placement, and the one-item specifics editor.

#include <gtest/gtest.h>

#include "manager/aspect_schema.h"
#include "manager/profile_controls.h"
#include "manager/single_specifics.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::manager;

namespace {

// Every call parses into its own shared Record, so a function that takes these rows writes into
// the same objects the test reads back afterwards through its list.
DraftItem control_row(const char* json) { return std::make_shared<Record>(Record::parse(json)); }

// The two callbacks put a fixed prefix before the id they are given, so a test can tell a label
// that came through the context from one copied out of a profile. With the defaults the header
// offers no category: both draft texts are empty.
SingleRowContext row_ctx(const QString& site, const QString& draft_id = {}, const QString& draft_display = {}) {
    SingleRowContext ctx;
    ctx.category = {site, true, draft_id, draft_display};
    ctx.profile_label = [](const QString& pid) { return QStringLiteral("label of ") + pid; };
    ctx.settings_label = [](const QString& sid) { return QStringLiteral("settings ") + sid; };
    return ctx;
}

}  // namespace

// Names are counted without case but keep their own spelling: "a", "A" and "a" of p1, p2 and p5
// become "a", "A [2]" and "a [3]". The blank name of p3 falls back to the id, and the profile with
// an empty id gets no entry.
TEST(ProfileLabels, RepeatsNumberedSortedWithoutCaseAndIdsForBlankNames) {
    const std::vector<Record> profiles = {
        Record::parse(R"({"id": "p1", "name": "a"})"),   Record::parse(R"({"id": "p2", "name": "A"})"),
        Record::parse(R"({"id": "p3", "name": " "})"),   Record::parse(R"({"id": "p4", "name": "b"})"),
        Record::parse(R"({"id": "", "name": "no id"})"), Record::parse(R"({"id": "p5", "name": "a"})")};
    const Record labels = profile_label_map(profiles, false, "none");
    EXPECT_EQ(labels, Record::parse(R"({"a": "p1", "A [2]": "p2", "a [3]": "p5", "b": "p4", "p3": "p3"})"));
    // The map's own iteration order is checked here because plain byte order would put "A [2]"
    // before "a".
    QStringList order;
    for (auto it = labels.begin(); it != labels.end(); ++it) order << qs(it.key());
    EXPECT_EQ(order, (QStringList{"a", "A [2]", "a [3]", "b", "p3"}));

    // With the flag set, the third argument becomes the first entry and stands for the empty id,
    // which makes six entries out of five labels. Without the flag that text does not appear at
    // all.
    const Record single = profile_label_map(profiles, true, "No profile (manual per row)");
    EXPECT_EQ(single.begin().key(), "No profile (manual per row)");
    EXPECT_EQ(single.begin().value(), "");
    EXPECT_EQ(single.size(), 6u);

    // A name that looks like a placeholder is shown as the seller wrote it.
    const std::vector<Record> odd = {Record::parse(R"({"id": "q1", "name": "Vazen %1"})"),
                                     Record::parse(R"({"id": "q2", "name": "Vazen %1"})")};
    // The number has to be added without treating the name as a format: a QString::arg() call on a
    // text that already holds the name would fill the seller's own %1.
    EXPECT_EQ(profile_label_map(odd, false, "none"), Record::parse(R"({"Vazen %1": "q1", "Vazen %1 [2]": "q2"})"));
}

// The remap changes the rows in place and returns what the caller still has to act on: whether
// anything changed, which profiles have no category for the site, and which category ids to
// prefetch. The rows cover no profile (a), a category in the per-site map (b), one for another
// site only (c and f), a deleted profile (d) and only the older single fields (e).
TEST(SiteSwitch, SingleItemsRowsTakeTheNewSitesCategories) {
    const Record cfg = Record::parse(R"({
        "profiles": [
            {"id": "nl", "name": "Vases", "category_ids": {"NL": {"id": "111", "name": "Vazen", "path": "Huis > Vazen"}},
             "store_category_id": "9", "store_category_name": "Glass"},
            {"id": "de", "name": "Mugs", "site": "DE", "ebay_category_id": "222", "category_ids": {"DE": {"id": "222"}}},
            {"id": "old", "name": "Old", "site": "NL", "ebay_category_id": "333", "ebay_category_name": "Oud"}
        ]})");
    const DraftItems items = {
        control_row(R"({"key": "a", "category_id": "500", "category_display": "500 - Hand", "store_category_id": "4",
                "store_category_name": "S"})"),
        control_row(R"({"key": "b", "profile_id": "nl", "category_id": "222"})"),
        control_row(R"({"key": "c", "profile_id": "de", "category_id": "222", "category_site": "DE"})"),
        control_row(R"({"key": "d", "profile_id": "gone", "category_id": "7"})"),
        control_row(R"({"key": "e", "profile_id": "old"})"),
        control_row(R"({"key": "f", "profile_id": "de"})")};
    const SiteRemap r = remap_single_items_for_site(items, cfg, "NL");
    EXPECT_TRUE(r.changed);
    // Without a profile even a hand-picked category and store category go.
    EXPECT_EQ(*items[0], Record::parse(R"({"key": "a", "category_id": "", "category_display": "MISSING category for NL",
        "store_category_id": "", "store_category_name": "", "category_site": ""})"));
    // Row b held 222; the NL entry of its profile replaces it, and the display is built from id
    // and path, "111 - Huis > Vazen".
    EXPECT_EQ((*items[1])["category_id"], "111");
    EXPECT_EQ((*items[1])["category_display"], "111 - Huis > Vazen");
    EXPECT_EQ((*items[1])["category_site"], "NL");
    EXPECT_EQ((*items[1])["store_category_id"], "9");
    // The profile of row c has an older single category too, but its site is DE, so 222 must not
    // be taken for NL. The row is emptied and marked instead.
    EXPECT_EQ((*items[2])["category_display"], "MISSING category for NL");
    EXPECT_EQ((*items[2])["category_id"], "");
    EXPECT_EQ((*items[3])["category_id"], "7") << "a row whose profile is gone is left alone";
    EXPECT_EQ((*items[4])["category_display"], "333 - Oud") << "the older single category of the profile's own site";
    EXPECT_EQ(r.missing, QStringList{"Mugs"}) << "named once however many rows use it";
    // Only ids resolved from a profile for the new site are listed: 111 from row b and 333 from
    // row e. The 7 that row d keeps is not among them.
    EXPECT_EQ(r.prefetch, (QStringList{"111", "333"}));
    EXPECT_EQ(missing_categories_notice("NL", r.missing), "No NL category in profile(s): Mugs");

    // The same switch again changes nothing.
    EXPECT_FALSE(remap_single_items_for_site(items, cfg, "NL").changed);
}

// Five profiles give four names: "two" and "TWO" have different ids but count as one name, shown
// in the spelling met first. The notice lists the first three and puts dots for the fourth.
TEST(SiteSwitch, NoticeNamesThreeProfilesThenDots) {
    Record cfg = Record::parse(R"({"profiles": []})");
    DraftItems items;
    for (const char* name : {"One", "two", "TWO", "Three", "Four"}) {
        const std::string id = std::string("id_") + name;
        // The single category belongs to DE and there is no per-site map, so a switch to NL finds
        // nothing for any of these profiles.
        cfg["profiles"].push_back(Record{{"id", id}, {"name", name}, {"site", "DE"}, {"ebay_category_id", "5"}});
        items.push_back(std::make_shared<Record>(Record{{"key", id}, {"profile_id", id}}));
    }
    const SiteRemap r = remap_single_items_for_site(items, cfg, "NL");
    EXPECT_EQ(r.missing, (QStringList{"One", "two", "Three", "Four"})) << "names compared without case";
    EXPECT_EQ(missing_categories_notice("NL", r.missing), "No NL category in profile(s): One, two, Three...");
    EXPECT_EQ(missing_categories_notice("NL", {}), "");
}

// Both summaries stop after ten names and add dots, so R11 and R12 are cut. "Optional" is left out
// while required aspects exist; when none is required, as in the second list, all names are shown
// under another heading. The two functions differ in wording and in what an empty list gives.
TEST(CategoryRow, SummariesOfCachedAndFetchedAspects) {
    Record twelve = Record::array();
    for (int i = 1; i <= 12; ++i) twelve.push_back(Record{{"name", "R" + std::to_string(i)}, {"required", true}});
    twelve.push_back(Record{{"name", "Optional"}});
    EXPECT_EQ(cached_aspects_summary(twelve), "Required: R1, R2, R3, R4, R5, R6, R7, R8, R9, R10 ...");
    EXPECT_EQ(aspects_summary_text(twelve), "Required item specifics: R1, R2, R3, R4, R5, R6, R7, R8, R9, R10 ...");
    const Record loose = Record::parse(R"([{"name": "Brand"}, {"name": "Colour", "required": false}])");
    EXPECT_EQ(cached_aspects_summary(loose), "Item specifics: Brand, Colour");
    EXPECT_EQ(aspects_summary_text(loose), "Item specifics available: Brand, Colour");
    EXPECT_EQ(cached_aspects_summary(Record::array()), "") << "a cached empty entry leaves the summary empty";
    EXPECT_EQ(aspects_summary_text(Record::array()), "No item specifics found for this category.");
}

TEST(ProfileCategory, PickWrittenForTheSiteAndNamingOffered) {
    const Record before = Record::parse(R"({"id": "p", "name": "Vases", "site": "NL",
        "category_ids": {"NL": {"id": "1", "name": "a", "path": "b"}}})");
    // This pick carries its id as "categoryId" with blanks around it, while the picks further down
    // use "id". Both keys are read, and the id is trimmed before it is stored.
    const Record pick = Record::parse(R"({"categoryId": " 42 ", "name": "Mugs", "path": "Home > Mugs"})");
    EXPECT_EQ(category_pick_id(pick), "42");
    // The choice is written twice: as the DE entry of the per-site map, beside the untouched NL
    // entry, and into the single category fields, whose site moves from NL to DE along with them.
    const Record after = profile_with_category(before, pick, "DE");
    EXPECT_EQ(after["category_ids"], Record::parse(R"({"NL": {"id": "1", "name": "a", "path": "b"},
        "DE": {"id": "42", "name": "Mugs", "path": "Home > Mugs"}})"));
    EXPECT_EQ(after["ebay_category_id"], "42");
    EXPECT_EQ(after["ebay_category_path"], "Home > Mugs");
    EXPECT_EQ(after["site"], "DE");
    EXPECT_EQ(category_pick_text(Record::parse(R"({"id": "7"})")), "7");
    EXPECT_EQ(category_pick_text(Record::parse(R"({"id": "7", "name": "N"})")), "N");

    struct Case { const char* name; bool offered; };
    // A name is offered when the present one is blank or starts with "new profile" in any case.
    // The same words later in the name, as in "My new profile", count as the seller's own.
    for (const Case& c : {Case{"", true}, Case{"  ", true}, Case{"New profile 2", true}, Case{"new PROFILE", true},
                          Case{"Pins default", false}, Case{"My new profile", false}})
        EXPECT_EQ(offers_profile_name(Record{{"name", c.name}}), c.offered) << c.name;
}

// The calls on "item" build on each other: the bare profile first, then the full one, then
// clearing the profile, then clearing the settings. Later expectations rest on what earlier calls
// left behind, so the order matters.
TEST(SingleRows, ProfileSetterTakesHeaderCategoryKeepsSettingsAndEmptiesSpecifics) {
    const Record cfg = Record::parse(R"({"profiles": [
        {"id": "bare", "name": "Bare"},
        {"id": "full", "name": "Full", "category_ids": {"NL": {"id": "11", "path": "P > Q"}},
         "listing_settings_profile_id": "ls2", "store_category_id": "5", "store_category_name": "Shelf"}]})");
    Record item = Record::parse(R"({"key": "k", "listing_settings_profile_id": "ls1", "listing_settings_profile_label": "L1",
        "specifics": {"C:Colour": "Red"}, "_specifics_overrides": {"C:Colour": "Red"}, "category_id": "99"})");
    // The row's own 99 does not survive: the profile names no category, so the header's 77 takes
    // its place.
    give_row_profile(item, cfg["profiles"][0], cfg, row_ctx("NL", "77", "Header cat"));
    EXPECT_EQ(item["profile_id"], "bare");
    EXPECT_EQ(item["profile_label"], "label of bare");
    EXPECT_EQ(item["category_id"], "77") << "a profile without a category for the site takes the header's";
    EXPECT_EQ(item["category_display"], "Header cat");
    EXPECT_EQ(item["category_site"], "NL");
    EXPECT_EQ(item["listing_settings_profile_id"], "ls1") << "no linked settings: the row keeps its own";
    EXPECT_EQ(item["specifics"], Record::object());
    EXPECT_EQ(item["_specifics_overrides"], Record::object());

    // Here the profile brings everything itself. The header has no category, 11 comes from the
    // profile's NL entry, and the settings label is made by the context's callback from the linked
    // id ls2.
    give_row_profile(item, cfg["profiles"][1], cfg, row_ctx("NL"));
    EXPECT_EQ(item["category_id"], "11");
    EXPECT_EQ(item["listing_settings_profile_id"], "ls2");
    EXPECT_EQ(item["listing_settings_profile_label"], "settings ls2");
    EXPECT_EQ(item["store_category_name"], "Shelf");

    Record none = Record::parse(R"({"key": "n"})");
    give_row_profile(none, cfg["profiles"][0], cfg, row_ctx("NL"));
    EXPECT_EQ(none["category_id"], "");
    EXPECT_EQ(none["category_site"], "") << "no category, no site";

    // A listing taken in for revision keeps what the listing says; a profile with a category still sets it.
    Record revise = Record::parse(R"({"key": "REVISE-1", "_revise_marked": true, "item_id": "1", "category_id": "400000",
        "category_display": "Fietsen", "specifics": {"Merk": "Gazelle"}})");
    // The same profile and header that replaced 99 with 77 above leave this row's 400000 alone.
    // The revision mark protects the category from the header and keeps the specifics from being
    // emptied.
    give_row_profile(revise, cfg["profiles"][0], cfg, row_ctx("NL", "77", "Header cat"));
    EXPECT_EQ(revise["profile_id"], "bare");
    EXPECT_EQ(revise["category_id"], "400000");
    EXPECT_EQ(revise["category_display"], "Fietsen");
    EXPECT_EQ(revise["specifics"], Record({{"Merk", "Gazelle"}}));
    // The profile's own category still wins over the listing's, yet the specifics stay, so the two
    // are decided separately.
    give_row_profile(revise, cfg["profiles"][1], cfg, row_ctx("NL"));
    EXPECT_EQ(revise["category_id"], "11");
    EXPECT_EQ(revise["specifics"], Record({{"Merk", "Gazelle"}}));

    clear_row_profile(item, false);
    EXPECT_EQ(item["profile_id"], "");
    EXPECT_EQ(item["category_id"], "11") << "clearing keeps category and settings";
    // A settings id of blanks only counts as none: id and label are both emptied, although the
    // full profile had set them to ls2 before.
    give_row_listing_settings(item, " ", Record::object(), cfg, row_ctx("NL"));
    EXPECT_EQ(item["listing_settings_profile_id"], "");
    EXPECT_EQ(item["listing_settings_profile_label"], "");
}

// A profile is dropped only when it names a different category for this very site. Profile q knows
// a category for DE alone, so a pick for NL does not contradict it.
TEST(SingleRows, CategoryPickDropsAConflictingProfile) {
    const Record own = Record::parse(R"({"id": "p", "category_ids": {"NL": {"id": "11"}}})");
    const Record other_site = Record::parse(R"({"id": "q", "category_ids": {"DE": {"id": "22"}}})");
    struct Case {
        const char* name;
        const char* item;
        Record profile;
        bool revalidate, dropped;
    };
    const std::vector<Case> cases = {
        {"same id keeps a matching profile", R"({"category_id": "11", "profile_id": "p"})", own, false, false},
        {"another id drops a profile naming another", R"({"category_id": "11", "profile_id": "p", "specifics": {"C:A": "x"}})",
         own, true, true},
        {"a profile without a category for the site stays", R"({"category_id": "", "profile_id": "q"})", other_site,
         false, false},
    };
    for (const Case& c : cases) {
        Record item = Record::parse(c.item);
        // The picked id hangs on the case's name: one that starts with "same" picks 11, the others
        // pick 33. Renaming the first case would change what it tests.
        const QString id = std::string(c.name).rfind("same", 0) == 0 ? "11" : "33";
        const RowCategoryChange r = give_row_category(item, id, "Path", "NL", c.profile);
        // The condition is to be checked again only where one category replaced another, 11 by 33.
        // Picking the same id, or filling a row that had none, does not ask for it.
        EXPECT_EQ(r.revalidate_condition, c.revalidate) << c.name;
        EXPECT_EQ(r.profile_dropped, c.dropped) << c.name;
        EXPECT_EQ(item["category_display"], to_std(id + " - Path")) << c.name;
        EXPECT_EQ(item["category_site"], "NL") << c.name;
        if (c.dropped) {
            EXPECT_EQ(item["profile_id"], "");
            EXPECT_EQ(item["specifics"], Record::object());
            EXPECT_EQ(item["_specifics_overrides"], Record::object());
        }
    }
}

TEST(QuickChoice, FilterLinesAndEditTarget) {
    const std::vector<Choice> entries = {{"1", "Vases"}, {"2", "Blue vases"}, {"3", "Mugs"}};
    // The typed text is trimmed, compared without case and found anywhere in the label, so "  VAS
    // " also hits "Blue vases".
    EXPECT_EQ(filter_choices(entries, "  VAS "), (std::vector<Choice>{{"1", "Vases"}, {"2", "Blue vases"}}));
    EXPECT_EQ(filter_choices(entries, "").size(), 3u);
    EXPECT_TRUE(filter_choices(entries, "zz").empty());
    // Both prefixes are two characters long, a tick and a blank or two blanks, so the labels start
    // at the same column.
    EXPECT_EQ(choice_line(entries[0], "1"), "✓ Vases");
    EXPECT_EQ(choice_line(entries[2], "1"), "  Mugs");
    // The highlighted entry goes before the current id, here 3 before 1. Without a highlight the
    // current id decides, then the first entry; an empty list gives no target.
    EXPECT_EQ(edit_choice(entries, Choice{"3", "Mugs"}, "1"), (Choice{"3", "Mugs"}));
    EXPECT_EQ(edit_choice(entries, std::nullopt, "2"), (Choice{"2", "Blue vases"}));
    EXPECT_EQ(edit_choice(entries, std::nullopt, ""), (Choice{"1", "Vases"})) << "the first of the whole list";
    EXPECT_FALSE(edit_choice({}, std::nullopt, "").has_value());
}

// The expected points assume a dialog of 430 by 420 that keeps 8 pixels from the left, top and
// right edges and 40 from the bottom. An anchor at 1900, 1070 is pulled back to 1482, 620. An
// empty screen size is replaced by 1400 by 900, and without an anchor the dialog is centred over
// the parent, here at 485, 240.
TEST(QuickChoice, PlacementStaysOnScreen) {
    const QSize screen(1920, 1080);
    const QRect parent(100, 50, 1200, 800);
    struct Case { std::optional<QPoint> anchor; QSize screen; QPoint at; };
    for (const Case& c : {
             Case{QPoint(300, 200), screen, QPoint(300, 200)},
             Case{QPoint(1900, 1070), screen, QPoint(1920 - 430 - 8, 1080 - 420 - 40)},
             Case{QPoint(-50, 2), screen, QPoint(8, 8)},
             Case{QPoint(1900, 1070), QSize(0, 0), QPoint(1400 - 430 - 8, 900 - 420 - 40)},
             Case{std::nullopt, screen, QPoint(100 + (1200 - 430) / 2, 50 + (800 - 420) / 2)},
             Case{std::nullopt, screen, QPoint(8, 8)},
         }) {
        // Only the case with no anchor that expects 8, 8 gets a parent lying partly off screen.
        // Centring over it gives -365, -310, which is then moved in to the margin.
        const QRect over = c.at == QPoint(8, 8) && !c.anchor ? QRect(-400, -300, 500, 400) : parent;
        EXPECT_EQ(quick_choice_position(c.anchor, c.screen, over), c.at) << (c.anchor ? c.anchor->x() : -1);
    }
}

TEST(OneItemEditor, FallbackNamesCurrentValuesAndApply) {
    // Without a schema the item's own names stand in, each once, specifics first.
    const Record item = Record::parse(R"({"specifics": {"C:Brand": "Acme", "c:colour": " "},
        "_specifics_overrides": {"C:Colour": "Red", "Brand": "Other"}})");
    // Names are compared without the "C:" prefix and without case. "C:Brand", "Brand" and "brand"
    // from the three sources therefore make one row, and the extra map only adds Material.
    const Record fallback = fallback_aspects(item, Record::parse(R"({"C:Material": "Glass", "brand": "x"})"));
    ASSERT_EQ(fallback.size(), 3u);
    EXPECT_EQ(fallback[0]["name"], "Brand");
    EXPECT_EQ(fallback[1]["name"], "Colour");
    EXPECT_EQ(fallback[2]["name"], "Material");
    const auto free_rows = specifics_rows(item, fallback);
    // Brand shows "Acme" from the specifics, not "Other" from the overrides. Likewise the override
    // "Red" does not fill in for the blank colour.
    EXPECT_EQ(free_rows[0].value, "Acme");
    EXPECT_EQ(free_rows[1].value, "") << "only specifics fill the form";
    EXPECT_TRUE(free_rows[0].options.isEmpty());

    // The three aspects stand for the three kinds of field: a closed choice, free text with
    // suggestions, and free text with no options.
    const Record aspects = Record::parse(R"([
        {"name": "Colour", "values": ["Blue", "Red"], "selection_only": true, "required": true},
        {"name": "Brand", "values": ["Acme", "Zeta"]},
        {"name": "Size"}])");
    const Record stored = Record::parse(R"({"specifics": {"C:Colour": "blue", "Brand": "Own brand", "C:Old": "x"}})");
    const auto rows = specifics_rows(stored, aspects);
    // The stored "C:Old" gets no row, because the schema and not the item decides which rows the
    // form has.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].value, "Blue") << "'blue' shown as the option writes it";
    EXPECT_TRUE(rows[0].required);
    EXPECT_EQ(rows[1].value, "Own brand") << "the plain name's value, also one that is no option";
    EXPECT_EQ(rows[2].key, "C:Size");

    // Save: a free-text aspect keeps a value outside its suggestions; a
    // selection-only one loses it, and the caller is told which.
    const SpecificsResult r = specifics_result(rows, {"Navy", "Own brand", " 12 "}, aspects);
    // Typed values are matched to the rows by position. "Navy" is no option of the closed Colour
    // and falls out, " 12 " is trimmed, and the brand stored under its plain name is now written
    // under "C:Brand".
    EXPECT_EQ(r.specifics, Record::parse(R"({"C:Brand": "Own brand", "C:Size": "12"})"));
    // The overrides hold an entry for each aspect of the form, empty ones too, while the specifics
    // hold only those with a value.
    EXPECT_EQ(r.overrides, Record::parse(R"({"C:Colour": "", "C:Brand": "Own brand", "C:Size": "12"})"));
    EXPECT_EQ(r.dropped, QStringList{"Colour"});

    // Clear all then Save: every aspect of the form gets an empty override.
    const SpecificsResult cleared = specifics_result(rows, {"", "", ""}, aspects);
    EXPECT_EQ(cleared.specifics, Record::object());
    EXPECT_EQ(cleared.overrides, Record::parse(R"({"C:Colour": "", "C:Brand": "", "C:Size": ""})"));
    // An emptied field is not a rejected one, so even the closed and required Colour is not
    // reported as dropped.
    EXPECT_TRUE(cleared.dropped.isEmpty());
}

TEST(OneItemEditor, OptionListsFilterAndHeight) {
    QStringList many;
    // Odd numbers end in "re", which gives 300 of the 600 options a hit for "RE": still more than
    // the cap of 250, so the cap is tested on a filtered list too.
    for (int i = 0; i < 600; ++i) many << QStringLiteral("Opt%1").arg(i) + (i % 2 ? "re" : "");
    const QStringList all = options_list(many, "", true);
    EXPECT_EQ(all.size(), 251) << "250 options and the empty entry";
    EXPECT_EQ(all.first(), "");
    const QStringList typed = options_list(many, "RE", false);
    EXPECT_EQ(typed.size(), 251);
    // Entry 0 is the empty one, and Opt0 has no "re", so the first hit is Opt1re.
    EXPECT_EQ(typed[1], "Opt1re");
    EXPECT_EQ(options_list(many, "zz", true).size(), 251) << "no hit shows all (capped)";
    // The current value is no option here, but it is put right after the empty entry so that it
    // can still be chosen.
    const QStringList with_current = options_list({"Blue", "Red"}, "", true, "Navy");
    EXPECT_EQ(with_current, (QStringList{"", "Navy", "Blue", "Red"}));
    EXPECT_EQ(options_list({"Blue", "Red"}, " re ", true), (QStringList{"", "Red"}));
    // The third argument decides whether the typed text is trimmed. With the blanks kept, " re "
    // hits nothing, and a filter without a hit falls back to the whole list.
    EXPECT_EQ(options_list({"Blue", "Red"}, " re ", false), (QStringList{"", "Blue", "Red"})) << "untrimmed: no hit";

    // The filter is trimmed and compared without case, and a blank one lets each row through.
    EXPECT_TRUE(row_matches_filter("Colour", " col"));
    EXPECT_TRUE(row_matches_filter("Collar Style", "COL"));
    EXPECT_FALSE(row_matches_filter("Brand", "col"));
    EXPECT_TRUE(row_matches_filter("Brand", " "));

    // On the same screen height 40 rows get 658 and 3 rows get the minimum of 460, so the height
    // follows both the screen and the number of rows.
    EXPECT_EQ(specifics_dialog_height(1080, 40), 658);
    EXPECT_EQ(specifics_dialog_height(1080, 3), 460);
    EXPECT_EQ(specifics_dialog_height(600, 40), 460) << "82% of 520 is below the minimum";
    // The product is 639.6, and the cast cuts it to 639 rather than rounding up to 640.
    EXPECT_EQ(specifics_dialog_height(900, 16), static_cast<int>(780 * 0.82));
}
