/*
 * Checks the rules behind a form for listing settings: which policies a site offers, what a saved
 * record contains and how it is put into the config. Policies are read from the config's lists per
 * site, and the save looks at those same lists to decide whether a stored policy id is kept or
 * cleared. The save rules build a record from the stored one, the form and the config; storing
 * that record is a separate step that changes the config.
 */
#include <gtest/gtest.h>

#include "support/print_qt.h"

#include "profiles/listing_settings_rules.h"

using qv::Record;
using namespace qv::logic;

namespace {

// NL has lists of its own, one of them empty, and the top-level list must not leak into other
// sites. The ids mix strings with the number 62, and the payment policy has a label in place of a
// name, so the reader has to accept both forms.
const char* kCfg = R"({
  "shipping_policy_objects": [{"id": "other-site", "name": "Top level"}],
  "policies_by_site": {
    "NL": {"shipping_policy_objects": [{"id": "61", "name": "Pakket"}, {"id": 62, "name": "Pakket"},
                                       {"id": "63", "name": "brief"}],
           "return_policy_objects": [],
           "payment_policy_objects": [{"id": "71", "label": "Direct"}]}
  }
})";

// The text fields are padded with spaces to show that saving trims them. The policy ids are not
// set here, so a case starts with no policy chosen unless it sets one.
ListingSettingsForm form_for(const char* site, const char* type, const char* duration = "7") {
    ListingSettingsForm f;
    f.name = " Main ";
    f.site = site;
    f.listing_type = type;
    f.duration = duration;
    f.location = " Utrecht ";
    f.postal_code = " 3511 ";
    f.vat = "21";
    return f;
}

}  // namespace

TEST(ListingSettingsPolicies, OnlyTheSitesOwnListsAreOffered) {
    const Record cfg = Record::parse(kCfg);
    EXPECT_EQ(policy_options(cfg, "nl", "shipping").size(), 3u);
    EXPECT_TRUE(policy_options(cfg, "DE", "shipping").empty());  // never the top-level list of another site
    EXPECT_FALSE(has_site_policies(cfg, "DE"));
    EXPECT_TRUE(has_site_policies(cfg, " nl "));
    EXPECT_EQ(policy_options(cfg, "NL", "payment").front().name, "Direct");

    // Two policies named alike stay apart by id.
    const auto opts = policy_options(cfg, "NL", "shipping");
    // The stored id "62" matches the number 62 in the config. The name "Pakket" would not be
    // enough, since policy 61 has it too.
    const Choice by_stored = policy_choice(opts, "62", "");
    EXPECT_EQ(by_stored.current_data(), "62");
    EXPECT_EQ(policy_choice(opts, "61", "").current_data(), "61");
    QStringList texts;
    for (const auto& i : by_stored.items) texts << i.text;
    // A blank item comes first, and the names are sorted without regard to case, which puts
    // "brief" before "Pakket".
    EXPECT_EQ(texts, (QStringList{"", "brief", "Pakket", "Pakket"}));
    // The second id is tried when the first is not in the list; if both are missing, the choice
    // falls to index 0, the blank item.
    EXPECT_EQ(policy_choice(opts, "gone", "63").current_data(), "63");
    EXPECT_EQ(policy_choice(opts, "gone", "zz").current, 0);
}

TEST(ListingSettingsPolicies, AnswerListsAreStoredPerSite) {
    Record cfg = Record::parse(kCfg);
    // A null list and a missing one both become an empty array, so the stored site has all three
    // lists. An answer that is not an object is refused with an exception.
    const Record lists = policy_lists_from_answer(Record::parse(R"({"shipping":[{"id":1}],"payment":null})"));
    EXPECT_EQ(lists["shipping_policy_objects"].size(), 1u);
    EXPECT_EQ(lists["return_policy_objects"], Record::array());
    EXPECT_EQ(lists["payment_policy_objects"], Record::array());
    store_site_policies(cfg, "de", lists);
    EXPECT_TRUE(has_site_policies(cfg, "DE"));
    EXPECT_EQ(policy_options(cfg, "NL", "shipping").size(), 3u);
    EXPECT_THROW(policy_lists_from_answer(Record::array()), std::runtime_error);
}

TEST(ListingSettingsSave, Rules) {
    const Record cfg = Record::parse(kCfg);
    // The stored record holds values that a save must keep, such as extra, next to three keys that
    // it must remove.
    const Record stored = Record::parse(R"({"id":"ls1","name":"Old","site":"NL","listing_type":"fixedprice",
        "duration":"GTC","shipping_profile":"61","return_profile":"81","payment_profile":"71",
        "store_category_id":"5","condition_code":"1000","condition_description":"x",
        "description_html":"  <p>d</p> ","extra":"kept"})");
    struct Case {
        const char* what;
        ListingSettingsForm form;
        std::map<std::string, Record> expect;
    };
    // The form is taken by value, so each case changes its own copy.
    auto with = [](ListingSettingsForm f, auto change) {
        change(f);
        return f;
    };
    // A blank policy in the form is saved as blank when the site's lists are loaded, even if that
    // list is empty: the return id 81 is cleared that way. Changing from NL to DE clears the ids
    // as well, because they belong to the old site. VAT text that is not a plain number with a
    // decimal point is saved as 0, so "1,000" gives neither 1 nor 1000.
    const Case cases[] = {
        {"fixed price is GTC whatever the hidden duration",
         with(form_for("NL", "fixedprice", "5"), [](auto& f) { f.shipping_id = "63"; }),
         {{"duration", "GTC"}, {"shipping_profile", "63"}, {"name", "Main"}, {"location", "Utrecht"},
          {"postal_code", "3511"}, {"vat_percent", 21.0}, {"description_html", "<p>d</p>"}, {"extra", "kept"}}},
        {"auction keeps its duration", form_for("nl", "Auction", "10"),
         {{"duration", "10"}, {"site", "NL"}, {"listing_type", "Auction"}}},
        {"blank name and type", with(form_for("NL", " "), [](auto& f) { f.name = "  "; }),
         {{"name", "Unnamed listing settings"}, {"listing_type", "fixedprice"}}},
        {"a loaded list without the stored id shows blank and saves blank", form_for("NL", "fixedprice"),
         {{"return_profile", ""}, {"shipping_profile", ""}, {"payment_profile", ""}}},
        {"another site drops the stored ids", form_for("DE", "fixedprice"),
         {{"return_profile", ""}, {"shipping_profile", ""}, {"payment_profile", ""}}},
        {"decimal comma saves 0", with(form_for("NL", "fixedprice"), [](auto& f) { f.vat = "19,5"; }),
         {{"vat_percent", 0.0}}},
        {"blank VAT saves 0", with(form_for("NL", "fixedprice"), [](auto& f) { f.vat = " "; }), {{"vat_percent", 0.0}}},
        {"decimal point", with(form_for("NL", "fixedprice"), [](auto& f) { f.vat = " 9.5 "; }), {{"vat_percent", 9.5}}},
        {"group separator is not a number", with(form_for("NL", "fixedprice"), [](auto& f) { f.vat = "1,000"; }),
         {{"vat_percent", 0.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Record r = listing_settings_record_to_save(stored, c.form, cfg);
        for (const auto& [key, value] : c.expect) EXPECT_EQ(r[key], value) << key;
        for (const char* gone : {"store_category_id", "condition_code", "condition_description"}) {
            EXPECT_FALSE(r.contains(gone)) << gone;
        }
    }
}

TEST(ListingSettingsSave, StoredPoliciesSurviveListsThatAreNotLoaded) {
    const Record cfg = Record::parse(kCfg);
    const Record stored = Record::parse(R"({"id":"ls1","site":"FR","shipping_profile":"91","payment_profile":"92"})");
    // The config has no lists for FR, so a blank field can't mean that the seller cleared it. The
    // stored 91 is kept, the chosen 93 replaces 92, and the return profile had no stored id to
    // keep.
    auto form = form_for("fr", "fixedprice");
    form.payment_id = "93";
    const Record r = listing_settings_record_to_save(stored, form, cfg);
    EXPECT_EQ(r["shipping_profile"], "91");
    EXPECT_EQ(r["payment_profile"], "93");
    EXPECT_EQ(r["return_profile"], "");
}

TEST(ListingSettingsSave, SaveReplacesSaveAsNewAppendsACopy) {
    // The profiles start as an object keyed by id, and storing turns them into an array, so the
    // later checks go by index.
    Record cfg = Record::parse(R"({"listing_settings_profiles":{"ls1":{"name":"Old"},"ls2":{"name":"Two"}}})");
    Record rec = Record::parse(R"({"id":" ls1 ","name":"Main"})");
    // With false the record replaces the one with the same id, and the spaces in " ls1 " don't
    // prevent the match.
    store_listing_settings_record(cfg, rec, false);
    ASSERT_TRUE(cfg["listing_settings_profiles"].is_array());
    EXPECT_EQ(cfg["listing_settings_profiles"][0]["name"], "Main");

    // With true a record is appended under a new id of ten characters, and the original stays as
    // it was. The returned copy is the one that was stored, so the caller can select it by its id.
    const Record copy = store_listing_settings_record(cfg, rec, true);
    EXPECT_EQ(copy["name"], "Main (copy)");
    EXPECT_EQ(record_id(copy).size(), 10);
    EXPECT_EQ(cfg["listing_settings_profiles"].size(), 3u);
    EXPECT_EQ(cfg["listing_settings_profiles"][0]["name"], "Main");
    EXPECT_EQ(cfg["listing_settings_profiles"][2], copy);

    // An id that isn't in the list is appended even with false, so a first save needs no special
    // call.
    store_listing_settings_record(cfg, Record{{"id", "new"}, {"name", "N"}}, false);
    EXPECT_EQ(cfg["listing_settings_profiles"].size(), 4u);
}

TEST(ListingSettingsSave, DurationFieldFollowsTheType) {
    // An auction can't show GTC, so GTC or a blank falls back to 7. The type is recognized in
    // capitals and with a suffix, but the suffix doesn't set the duration: AUCTION_7 keeps its 10.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"auction", "GTC", "7"}, {"AUCTION_7", "10", "10"}, {"auction", "", "7"}, {"fixedprice", "GTC", "GTC"},
    };
    for (const auto& [type, duration, shown] : cases) {
        EXPECT_EQ(duration_for_type(type, duration), shown) << type << " " << duration;
    }
}
