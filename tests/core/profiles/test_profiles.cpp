/*
 * Checks the logic for profiles and listing settings on plain records, without a dialog. Both
 * kinds live in one config record, and a profile points to its listing settings by id, so
 * migration, deletion and saving have to keep ids and links in step. The writing functions change
 * the config in place, while the readers return a vector of records whether the container is a
 * list or a map keyed by id. The other tests turn records and server answers into rows, messages
 * and selectable items with an id or code behind them.
 */
#include <gtest/gtest.h>

#include "support/print_qt.h"

#include <QRegularExpression>
#include <functional>

#include "profiles/profiles.h"

using qv::Record;
using namespace qv::logic;

namespace {

// A record without a name gives an empty entry rather than none, so the list stays as long as the
// input.
QStringList names_of(const std::vector<Record>& rs) {
    QStringList out;
    for (const auto& r : rs) out << qv::to_text(r.value("name", Record("")));
    return out;
}

// Keys come in the order the record holds them, which lets the tests below compare field order and
// not just presence.
QStringList keys_of(const Record& r) {
    QStringList out;
    for (auto it = r.begin(); it != r.end(); ++it) out << QString::fromStdString(it.key());
    return out;
}

}  // namespace

TEST(ProfileRecords, MigratesOlderTopLevelListingSettingsOnce) {
    // The values mix padded text, numbers and missing keys on purpose: profile references should
    // come out as trimmed text, vat_percent as the number it was. Of the two profiles only "a"
    // lacks a link.
    Record cfg = Record::parse(R"({
        "listing_type": "FixedPrice", "payment_profile": " 63 ", "shipping_profile": 61,
        "return_profile": "62", "store_category_id": "5", "description_html": " <p>x</p> ",
        "location": " Utrecht ", "vat_percent": 21,
        "profiles": [{"id": "a", "name": "A"}, {"id": "b", "listing_settings_profile_id": "keep"}]
    })");
    bool changed = false;
    const QString id = ensure_legacy_listing_settings_profile(cfg, &changed);
    ASSERT_TRUE(changed);
    ASSERT_EQ(id.size(), 10);

    const auto ls = read_listing_settings_records(cfg);
    ASSERT_EQ(ls.size(), 1u);
    const Record& r = ls.front();
    // All thirteen fields are written even though site, duration and postal_code have no older key
    // here; those get "", "7" and "".
    EXPECT_EQ(keys_of(r), (QStringList{"id", "name", "site", "listing_type", "duration", "payment_profile",
                                       "shipping_profile", "return_profile", "store_category_id",
                                       "description_html", "location", "postal_code", "vat_percent"}));
    EXPECT_EQ(r["name"], "Default listing settings");
    EXPECT_EQ(r["listing_type"], "FixedPrice");  // copied as stored, still counts as fixed price
    EXPECT_EQ(r["payment_profile"], "63");
    EXPECT_EQ(r["shipping_profile"], "61");
    EXPECT_EQ(r["description_html"], "<p>x</p>");
    EXPECT_EQ(r["location"], "Utrecht");
    EXPECT_EQ(r["postal_code"], "");
    EXPECT_EQ(r["vat_percent"], 21);
    EXPECT_EQ(r["site"], "");
    EXPECT_EQ(r["duration"], "7");
    EXPECT_EQ(listing_settings_row_summary(r), "- . Fixed . 7d");
    // Migration links the profiles directly and does not name a default record.
    EXPECT_FALSE(cfg.contains("default_listing_settings_profile_id"));

    ASSERT_TRUE(cfg["profiles"].is_array());
    // Only a missing link is filled in; "keep" stays although no listing settings record has that
    // id.
    EXPECT_EQ(cfg["profiles"][0]["listing_settings_profile_id"], qv::to_std(id));
    EXPECT_EQ(cfg["profiles"][1]["listing_settings_profile_id"], "keep");

    // A second run finds the record and changes nothing.
    const Record before = cfg;
    // The flag is still true from the first run, so the call must set it to false itself, not just
    // leave it alone.
    EXPECT_EQ(ensure_legacy_listing_settings_profile(cfg, &changed), id);
    EXPECT_FALSE(changed);
    EXPECT_EQ(cfg, before);
}

TEST(ProfileRecords, MigrationWithoutOlderKeysUsesDefaults) {
    Record cfg = Record::object();
    // The changed pointer is optional; null means the caller does not need to know.
    ensure_legacy_listing_settings_profile(cfg, nullptr);
    const Record r = read_listing_settings_records(cfg).front();
    EXPECT_EQ(r["listing_type"], "fixedprice");
    EXPECT_EQ(r["vat_percent"], 0.0);
    EXPECT_FALSE(cfg.contains("profiles"));  // no profile changed, nothing written
}

TEST(ProfileRecords, UniqueNames) {
    struct Case {
        const char* base;
        std::vector<const char*> existing;
        const char* expected;
    };
    // Names are compared trimmed and without regard to case. A free base is returned as it is,
    // even when numbered forms of it exist; otherwise counting starts at 2 and takes the first
    // free number, so "SPRING" and "Spring 2" lead to "Spring 3".
    const Case cases[] = {
        {"Spring", {}, "Spring"},
        {"Spring", {"spring"}, "Spring 2"},
        {"Spring", {"  SPRING  ", "Spring 2"}, "Spring 3"},
        {"New profile", {"New profile", "new profile 2"}, "New profile 3"},
        {"New profile", {"New profile 2"}, "New profile"},
        {"Spring", {"Spring 2", "Spring 3"}, "Spring"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        std::vector<Record> recs;
        for (const char* n : c.existing) recs.push_back(Record{{"name", n}});
        EXPECT_EQ(unique_record_name(c.base, recs), c.expected);
    }
}

TEST(ProfileRecords, NewIdsAreTenHexDigitsAndNeverClash) {
    const QString id = new_record_id({});
    EXPECT_EQ(id.size(), 10);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{10}$").match(id).hasMatch()) << id.toStdString();

    // Scripted draws make the clash certain. The first equals a stored id once its blanks are
    // trimmed, the second equals one exactly, and the third is free. A fourth draw would find the
    // list empty.
    QStringList draws{"aaaaaaaaaa", "bbbbbbbbbb", "cccccccccc"};
    auto draw = [&] { return draws.takeFirst(); };
    std::vector<Record> existing{Record{{"id", " aaaaaaaaaa "}}, Record{{"id", "bbbbbbbbbb"}}};
    EXPECT_EQ(new_record_id(existing, draw), "cccccccccc");
}

TEST(ProfileRecords, NewProfileHasItsFieldsInOrder) {
    // The existing record has the default name already, so the new profile is numbered. The second
    // argument becomes its listing settings link.
    const Record p = new_profile_record({Record{{"name", "New profile"}}}, "ls1");
    EXPECT_EQ(keys_of(p), (QStringList{"id", "name", "ebay_category_id", "ebay_category_name", "ebay_category_path",
                                       "listing_settings_profile_id", "condition_code", "condition_label",
                                       "title_text", "position", "map_aspect_values", "map_value_codes",
                                       "map_value_codes_by_aspect", "description_enabled", "description_html"}));
    EXPECT_EQ(p["name"], "New profile 2");
    EXPECT_EQ(p["listing_settings_profile_id"], "ls1");
    EXPECT_EQ(p["position"], "before");
    EXPECT_EQ(p["description_enabled"], false);
}

TEST(ProfileRecords, MapContainersAreReadInOrderAndWrittenBackAsLists) {
    // "p2" stands before "p1" so that sorting by key would show up as a wrong order. The entry
    // "bad" is not a record and is left out.
    const Record cfg = Record::parse(R"({"profiles": {
        "p2": {"name": "Second"}, "p1": {"id": "own", "name": "First"}, "bad": 5}})");
    const auto profiles = read_profile_records(cfg);
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0]["id"], "p2");   // filled from its key
    EXPECT_EQ(profiles[1]["id"], "own");  // an own id stays

    struct Op {
        const char* what;
        std::function<void(Record&)> run;
    };
    // Every operation that writes profiles has to turn the map into a list and carry the key over
    // as the id; otherwise "p2", which has no id field of its own, could no longer be found. The
    // migration rewrites the container here because neither profile has a link yet.
    const Op ops[] = {
        {"delete", [](Record& c) { delete_profiles(c, {"own"}); }},
        {"update", [](Record& c) { update_profile_in_cfg(c, "p2", Record{{"name", "Renamed"}}, Record()); }},
        {"save as new", [](Record& c) { save_profile_as_new(c, read_profile_records(c).front(), Record::object()); }},
        {"migration", [](Record& c) { ensure_legacy_listing_settings_profile(c, nullptr); }},
    };
    for (const auto& op : ops) {
        SCOPED_TRACE(op.what);
        // Each operation gets a fresh copy, since the one before has already turned its map into a
        // list.
        Record c = cfg;
        op.run(c);
        ASSERT_TRUE(c["profiles"].is_array());
        for (const auto& p : c["profiles"]) EXPECT_FALSE(record_id(p).isEmpty());
        // "p2" stays first in all four: deleting "own" leaves it alone, and a profile saved as new
        // goes behind the existing ones.
        EXPECT_EQ(c["profiles"][0]["id"], "p2");
    }
}

TEST(ListingProfilesList, RowsAndDetails) {
    struct Case {
        const char* record;
        const char* summary;
        ListingSettingsDetails details;
    };
    // The summary and the details treat a missing duration differently: "7d" in the one, "-" in
    // the other. A VAT of 0 or one that is no number shows as "-", a decimal comma is accepted
    // ("12,5" gives 12.5%), and 0.33333333 is cut to 0.333333%. A missing listing type counts as
    // fixed price.
    const Case cases[] = {
        {R"({"name":"Auction ten","site":"nl","listing_type":"AUCTION","duration":"10","vat_percent":21.5,
             "payment_profile":" 63 ","store_category_id":"5"})",
         "NL . Auction . 10d",
         {"Auction ten", "NL", "Auction", "10 days", "63", "-", "-", "5", "-", "-", "21.5%"}},
        {R"({"name":"Fixed","listing_type":"fixedprice","duration":"GTC","vat_percent":0})",
         "- . Fixed . GTC",
         {"Fixed", "-", "Fixed price", "GTC", "-", "-", "-", "-", "-", "-", "-"}},
        {R"({"id":"x1","vat_percent":"12,5","location":" Delft ","postal_code":"2611"})",
         "- . Fixed . 7d",
         {"-", "-", "Fixed price", "-", "-", "-", "-", "-", "Delft", "2611", "12.5%"}},
        {R"({"name":"Odd","vat_percent":"abc","listing_type":"FixedPrice"})",
         "- . Fixed . 7d",
         {"Odd", "-", "Fixed price", "-", "-", "-", "-", "-", "-", "-", "-"}},
        {R"({"name":"Third","vat_percent":0.33333333})",
         "- . Fixed . 7d",
         {"Third", "-", "Fixed price", "-", "-", "-", "-", "-", "-", "-", "0.333333%"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const Record r = Record::parse(c.record);
        EXPECT_EQ(listing_settings_row_summary(r), c.summary);
        EXPECT_EQ(listing_settings_details(&r), c.details);
    }
    ListingSettingsDetails none;
    none.fill("-");
    // A null record means there is nothing to describe, and each detail then shows a dash.
    EXPECT_EQ(listing_settings_details(nullptr), none);

    const Record unnamed{{"id", "x1"}};
    // Two blanks take the place of the "* " that marks the default, so names line up. A record
    // without a name shows its id.
    EXPECT_EQ(listing_settings_row_name(unnamed, false), "  x1");
    EXPECT_EQ(listing_settings_row_name(Record{{"name", "Main"}}, true), "* Main");
}

TEST(ListingProfilesList, FilterAndOrder) {
    const std::vector<Record> recs{
        Record::parse(R"({"id":"1","name":"zeta","listing_type":"auction"})"),
        Record::parse(R"({"id":"2","name":"Alpha","listing_type":"FixedPrice"})"),
        Record::parse(R"({"id":"3","name":"beta"})"),
        Record::parse(R"({"id":"4","name":"Gamma","listing_type":"classified"})"),
    };
    struct Case {
        const char* search;
        ListingTypeFilter filter;
        const char* default_id;
        QStringList names;
    };
    // Names sort without regard to case, and the default record goes first whatever its name. The
    // fixed price filter also takes "beta", which has no type, but not "classified", which shows
    // only under All. The search is trimmed and matches inside names: "ET" finds beta and zeta.
    const Case cases[] = {
        {"", ListingTypeFilter::All, "", {"Alpha", "beta", "Gamma", "zeta"}},
        {"", ListingTypeFilter::All, "1", {"zeta", "Alpha", "beta", "Gamma"}},
        {"", ListingTypeFilter::FixedPrice, "", {"Alpha", "beta"}},
        {"", ListingTypeFilter::Auction, "", {"zeta"}},
        {"  ET ", ListingTypeFilter::All, "", {"beta", "zeta"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        EXPECT_EQ(names_of(listing_settings_rows(recs, c.search, c.filter, c.default_id)), c.names);
    }
    EXPECT_EQ(listing_type_filter_from_text("Fixed price"), ListingTypeFilter::FixedPrice);
}

TEST(ListingProfilesList, InUseMessage) {
    std::vector<Record> users;
    for (const char* n : {"One", "Two", "", "Four", "Five", "Six", "Seven"}) {
        users.push_back(Record{{"id", std::string("id-") + n}, {"name", n}});
    }
    // As built above, this record has the id "id-", which would be shown in place of its empty
    // name; an empty object is needed to reach the "?".
    users[2] = Record::object();  // neither name nor id
    // Five users are listed and the rest counted: seven users give five names and "+ 2 more". With
    // one user, as below, that part is left out.
    EXPECT_EQ(listing_settings_in_use_message("Main", users).toStdString(),
              "'Main' is used by 7 profile(s):\nOne, Two, ?, Four, Five (+ 2 more)\n\n"
              "Delete anyway? Those profiles will be unlinked.");
    EXPECT_EQ(listing_settings_in_use_message("Main", {Record{{"id", "p9"}}}).toStdString(),
              "'Main' is used by 1 profile(s):\np9\n\nDelete anyway? Those profiles will be unlinked.");
}

TEST(ListingProfilesList, DeleteUnlinksUsersAndClearsTheDefault) {
    // The link of p1 is padded, so finding and unlinking its users has to compare trimmed ids.
    Record cfg = Record::parse(R"({
        "listing_settings_profiles": [{"id":"ls1","name":"A"},{"id":"ls2","name":"B"}],
        "default_listing_settings_profile_id": "ls1",
        "profiles": {"p1": {"listing_settings_profile_id": " ls1 "}, "p2": {"listing_settings_profile_id": "ls2"}}
    })");
    EXPECT_EQ(listing_settings_users(read_profile_records(cfg), "ls1").size(), 1u);
    delete_listing_settings_profile(cfg, "ls1");
    EXPECT_EQ(names_of(read_listing_settings_records(cfg)), QStringList{"B"});
    // The default is set to an empty text; the key itself stays.
    EXPECT_EQ(cfg["default_listing_settings_profile_id"], "");
    // The map of profiles has become a list by now, so p1 is at index 0 and p2 at index 1.
    EXPECT_EQ(cfg["profiles"][0]["listing_settings_profile_id"], "");
    EXPECT_EQ(cfg["profiles"][1]["listing_settings_profile_id"], "ls2");

    // Deleting the last one: the next migration makes the default record again
    // and links every profile without a link to it.
    delete_listing_settings_profile(cfg, "ls2");
    const QString id = ensure_legacy_listing_settings_profile(cfg, nullptr);
    EXPECT_EQ(cfg["profiles"][0]["listing_settings_profile_id"], qv::to_std(id));
    EXPECT_EQ(cfg["profiles"][1]["listing_settings_profile_id"], qv::to_std(id));
}

TEST(ProfilesTree, DuplicateIdsAreSkippedAndTheRestShown) {
    // Ids are compared trimmed, so " a " clashes with "a" and the first record keeps its place.
    // The record without an id is skipped too, leaving two of four; "b" has no name and shows its
    // id.
    const auto rows = profile_tree_rows({Record{{"id", "a"}, {"name", "First"}}, Record{{"name", "No id"}},
                                         Record{{"id", " a "}, {"name", "Clash"}}, Record{{"id", "b"}}});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "First");
    EXPECT_EQ(rows[1].id, "b");
    EXPECT_EQ(rows[1].name, "b");
    EXPECT_EQ(delete_profiles_message({Record{{"name", "First"}}, Record{{"id", "b"}}}).toStdString(),
              "Delete 2 profile(s)?\n  - First\n  - b");
}

TEST(ProfileEditor, CategoryRowsPerSite) {
    struct Case {
        const char* profile;
        const char* active;
        QStringList sites;
        QStringList shown;
    };
    // The active site comes first, then the profile's own site and those in category_ids,
    // upper-cased and without repeats. In the last row "us" and "FR" come out as FR, US, so they
    // are sorted and not in stored order. An entry shows its name, failing that its id, and "-"
    // when there is none.
    const Case cases[] = {
        // Older single-category fields show on the profile's own site.
        {R"({"site":"de","ebay_category_id":"77","ebay_category_name":"Vasen"})", "NL", {"NL", "DE"}, {"-", "Vasen"}},
        {R"({"site":"DE","ebay_category_id":"77"})", "NL", {"NL", "DE"}, {"-", "77"}},
        // UK and GB read as each other.
        {R"({"category_ids":{"GB":{"id":"9","name":"Vases"}}})", "UK", {"UK", "GB"}, {"Vases", "Vases"}},
        {R"({"site":"NL","category_ids":{"us":{"id":"5"},"FR":{"name":"Vases FR"}}})", "NL",
         {"NL", "FR", "US"}, {"-", "Vases FR", "5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        const Record p = Record::parse(c.profile);
        // This is empty for the profile without a site, and an empty own site must not add a row.
        const QString own = qv::first_text(p, {"site"}).toUpper();
        const QStringList sites = profile_editor_sites(c.active, own, p);
        EXPECT_EQ(sites, c.sites);
        QStringList shown;
        for (const auto& s : sites) shown << category_entry_text(profile_category_entry(p, s, own));
        EXPECT_EQ(shown, c.shown);
    }
    EXPECT_EQ(active_category_id(Record::parse(R"({"site":"NL","ebay_category_id":"12"})"), "NL", "NL"), "12");
    // The older id belongs to the profile's own site DE, so it is not offered as the category for
    // the active site NL.
    EXPECT_EQ(active_category_id(Record::parse(R"({"site":"DE","ebay_category_id":"12"})"), "NL", "DE"), "");
}

TEST(ProfileEditor, PickForTheActiveSiteSetsTheOlderFieldsToo) {
    Record p = Record::parse(R"({"id":"p1","name":"Vases","map_aspect_values":{"Colour":"Blue"}})");
    const Record pick{{"id", "123"}, {"name", "Vases"}, {"path", "Home > Vases"}};
    // The function changes p and also returns just the keys it wrote. The returned part is what
    // can be saved over a stored profile without touching its other fields, such as the aspect
    // map.
    const Record written = apply_category_pick(p, "nl", "NL", pick);
    EXPECT_EQ(written["category_ids"]["NL"], pick);
    EXPECT_EQ(written["ebay_category_id"], "123");
    EXPECT_EQ(written["ebay_category_path"], "Home > Vases");
    EXPECT_EQ(written["site"], "NL");
    EXPECT_FALSE(written.contains("map_aspect_values"));
    EXPECT_EQ(p["ebay_category_name"], "Vases");

    // DE is not the active site, so the pick goes only into category_ids; the older
    // single-category fields still describe the NL pick.
    const Record other = apply_category_pick(p, "DE", "NL", Record{{"id", "9"}});
    EXPECT_EQ(keys_of(other), QStringList{"category_ids"});
    EXPECT_EQ(p["ebay_category_id"], "123");
    EXPECT_EQ(p["category_ids"]["DE"]["id"], "9");
}

TEST(ProfileEditor, ConditionLabelsLoseTheirLeadingNumber) {
    // The number goes only when a dash or colon follows it and text follows that. "1000 New" has
    // no separator and "1000 -" would be left empty, so both stay as they are.
    const std::pair<const char*, const char*> cases[] = {
        {"1000 - New", "New"}, {"1500: New other", "New other"}, {"  3000-Used", "Used"},
        {"Used", "Used"},     {"1000 New", "1000 New"},         {"1000 -", "1000 -"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(clean_condition_label(in), out) << in;
}

TEST(ProfileEditor, ConditionChoice) {
    const std::vector<ConditionOption> opts{{"1000", "New"}, {"3000", "Used"}};
    struct Case {
        const char* what;
        std::vector<ConditionOption> options;
        const char* label;
        const char* code;
        const char* current;
        QStringList texts;
        const char* shown;
        const char* data;
    };
    // A blank item always leads the list. A label that the options lack is added at the end with
    // its stored code, as "Refurbished" with 2500, so opening and saving a profile does not lose
    // it. Without a label the code finds its option, or stands as the text itself when there are
    // no options. "Like new" comes from the current choice alone and so has no code.
    const Case cases[] = {
        {"stored label among options", opts, "Used", "3000", "Used", {"", "New", "Used"}, "Used", "3000"},
        {"no label: the code's option", opts, "", "1000", "", {"", "New", "Used"}, "New", "1000"},
        {"stored label kept at the end", opts, "Refurbished", "2500", "Refurbished",
         {"", "New", "Used", "Refurbished"}, "Refurbished", "2500"},
        {"server unreachable: label and code kept", {}, "Used", "3000", "Used", {"", "Used"}, "Used", "3000"},
        {"server unreachable, code only", {}, "", "3000", "", {"", "3000"}, "3000", "3000"},
        {"a choice the new options lack", opts, "", "", "Like new", {"", "New", "Used", "Like new"}, "Like new", ""},
        {"blank", opts, "", "", "", {"", "New", "Used"}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Choice ch = condition_choice(c.options, c.label, c.code, c.current);
        QStringList texts;
        for (const auto& i : ch.items) texts << i.text;
        EXPECT_EQ(texts, c.texts);
        // This has to stop the test, because the index is used on the items right below.
        ASSERT_GE(ch.current, 0);
        EXPECT_EQ(ch.items[ch.current].text, c.shown);
        EXPECT_EQ(ch.current_data(), c.data);
    }
    // A numeric id becomes text, the label loses its leading number, and the entry that is no
    // object is skipped.
    const auto parsed = condition_options_from_answer(
        Record::parse(R"({"conditions":[{"id":1000,"label":"1000 - New"},"junk",{"id":"3000","label":"Used"}]})"));
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].id, "1000");
    EXPECT_EQ(parsed[0].label, "New");
}

TEST(ProfileEditor, StoreCategoryChoice) {
    // Ids are read from category_id, id or value, and names from label or name. "Alpha" and
    // "alpha" differ only in case, so the lookup by id 3 below shows that the id decides between
    // them.
    const Record cfg = Record::parse(R"({"store_policy_objects": [],
        "store_category_objects": [{"category_id": 2, "label": " beta "}, {"id": "1", "name": "Alpha"}, "x",
                                   {"value": "3", "name": "alpha"}]})");
    const auto opts = store_category_options(cfg);
    ASSERT_EQ(opts.size(), 3u);
    struct Case {
        const char* what;
        std::vector<NamedOption> options;
        const char* id;
        const char* name;
        const char* shown;
        const char* data;
    };
    // The id is enough to find an option, and so is the name when no id is stored. With no options
    // loaded, the stored pair becomes an item of its own, with the id as text if the name is
    // empty.
    const Case cases[] = {
        {"by id", opts, "3", "", "alpha", "3"},
        {"by name", opts, "", "beta", "beta", "2"},
        {"nothing stored", opts, "", "", "", ""},
        {"not loaded: the stored name keeps its id", {}, "9", "Old", "Old", "9"},
        {"not loaded: the id alone", {}, "9", "", "9", "9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Choice ch = store_category_choice(c.options, c.id, c.name);
        EXPECT_EQ(ch.items[ch.current].text, c.shown);
        EXPECT_EQ(ch.current_data(), c.data);
        EXPECT_EQ(ch.items.front().text, "");
    }
}

TEST(ProfileEditor, ListingSettingsChoiceTellsSameNamesApartById) {
    const std::vector<Record> recs{Record{{"id", "b"}, {"name", "Same"}}, Record{{"id", "a"}, {"name", "Same"}},
                                   Record{{"id", "c"}}, Record{{"name", "no id"}}};
    // Both records are called "Same", so a match by name would stop at the first one, "b".
    Choice ch = listing_settings_choice(recs, "a");
    ASSERT_EQ(ch.items.size(), 4u);
    EXPECT_EQ(ch.current_data(), "a");
    EXPECT_EQ(listing_settings_choice(recs, "b").current_data(), "b");
    // A deleted link shows its bare id and stands for nothing.
    ch = listing_settings_choice(recs, "gone");
    EXPECT_EQ(ch.items[ch.current].text, "gone");
    EXPECT_EQ(ch.current_data(), "");
    // The label falls back to the id, both for a record without a name and for an id that no
    // record has; a blank id gives an empty label.
    EXPECT_EQ(listing_settings_label(recs, "c"), "c");
    EXPECT_EQ(listing_settings_label(recs, "zz"), "zz");
    EXPECT_EQ(listing_settings_label(recs, " "), "");
}

TEST(ProfileEditor, SaveKeepsWhatOtherWindowsWroteMeanwhile) {
    // The item-specifics editor saved a map and another editor picked a DE
    // category after this dialog opened.
    Record cfg = Record::parse(R"({"profiles":[{"id":"p1","name":"Old","title_text":"Vintage",
        "map_aspect_values":{"Colour":"Red"},"category_ids":{"DE":{"id":"9"}}}]})");
    // This is the dialog's own copy: its aspect map is empty and it has no title_text. Writing it
    // whole would wipe both from the stored profile.
    const Record working = Record::parse(R"({"id":"p1","name":"Old","map_aspect_values":{}})");
    Record keys = Record::parse(R"({"name":"New","condition_code":"1000","category_ids":{"NL":{"id":"5"}}})");
    // Only the fields in keys go over the stored profile. category_ids is merged site by site
    // instead of replaced, so the NL pick joins the stored DE entry.
    ASSERT_TRUE(update_profile_in_cfg(cfg, "p1", keys, working));
    // The reference points into the list inside cfg. Saving as new adds an element there and may
    // move the others, so p must not be read after that; the last checks go through cfg again.
    const Record& p = cfg["profiles"][0];
    EXPECT_EQ(p["name"], "New");
    EXPECT_EQ(p["map_aspect_values"]["Colour"], "Red");
    EXPECT_EQ(p["title_text"], "Vintage");
    EXPECT_EQ(p["category_ids"]["DE"]["id"], "9");
    EXPECT_EQ(p["category_ids"]["NL"]["id"], "5");

    // Save as new copies the stored profile with the collected keys over it.
    const Record copy = save_profile_as_new(cfg, working, Record{{"name", "Vases"}});
    // The name comes from the collected keys and gets the suffix, while the aspect map comes from
    // the stored profile, not from the emptied copy in working.
    EXPECT_EQ(copy["name"], "Vases (copy)");
    EXPECT_EQ(copy["map_aspect_values"]["Colour"], "Red");
    EXPECT_NE(copy["id"], "p1");
    EXPECT_EQ(cfg["profiles"].size(), 2u);
    EXPECT_EQ(cfg["profiles"][0]["name"], "New");

    // A profile deleted meanwhile comes back whole; no id, no write.
    Record empty = Record::object();
    EXPECT_TRUE(update_profile_in_cfg(empty, "p1", keys, working));
    // What is written is working as it stands, so the name is still "Old"; keys are not laid over
    // it in this case.
    EXPECT_EQ(empty["profiles"][0], working);
    // An id of blanks counts as no id, and the false result tells the caller that nothing was
    // saved.
    EXPECT_FALSE(update_profile_in_cfg(empty, " ", keys, working));
}
