// The temporary import profile: its record, its name and what keeping,
// discarding and naming it do to the stored profiles.

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "imports/import_profile.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::imports;

namespace {

TEST(ImportProfile, NameKeepsFortyCharactersOfTheTitle) {
    // The one ß matters: it is one character but two bytes in UTF-8, so the size check in code
    // points fails here first if the literal is ever read in another encoding, giving 41 instead
    // of 40.
    const QString forty = QString(39, u'a') + u8("ß");
    ASSERT_EQ(forty.toUcs4().size(), 40);
    struct Case {
        QString title;
        QString name;
    };
    // Exactly forty characters stay whole, and the forty-first brings the cut and "...". A blank
    // title gets the fixed name without the "[Imported] " prefix. The last title is 41 code points
    // but 42 UTF-16 units, so a cut at 40 units would split the emoji's surrogate pair.
    const Case cases[] = {
        {forty, "[Imported] " + forty},
        {forty + "b", "[Imported] " + forty + "..."},
        {"  Lamp  ", "[Imported] Lamp"},
        {"   ", "[Imported listing]"},
        {QString(39, u'x') + u8("😀z"), "[Imported] " + QString(39, u'x') + u8("😀...")},
    };
    for (const auto& c : cases) {
        // All cases share one EXPECT, so the trace is what tells which title failed.
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(import_profile_name(c.title), c.name);
    }
}

TEST(ImportProfile, RecordFilesTheCategoryUnderBothSites) {
    const std::vector<Record> existing = {Record{{"id", "aaaaaaaaaa"}}};
    const Record data = {{"category_id", 710201}, {"title", "Sommerkleid"}};
    // The prefix is dropped from aspect names in either case and with spaces around it. "C:"
    // leaves no name and null leaves no value, so both go, while the number 1990 is kept as text.
    const Record specs = Record::parse(R"({"C:Marke": "Esprit", " c:Stil ": "Midi", "Material": "Baumwolle", "C:": "x",
                                          "Leer": null, "Jahr": 1990})");
    const Record p = import_profile_record(data, specs, "de", "nl", existing);

    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{10}$").match(QString::fromStdString(p["id"])).hasMatch());
    EXPECT_NE(p["id"], "aaaaaaaaaa");
    // The id is checked by its pattern above and taken out here, so the rest can be compared as
    // one text. Comparing dumps also fixes the order of the keys.
    Record rest = p;
    rest.erase("id");
    EXPECT_EQ(rest.dump(), Record::parse(R"({
        "name": "[Imported] Sommerkleid", "_temp": true, "site": "NL", "ebay_category_id": "710201",
        "store_category_id": "",
        "category_ids": {"DE": {"id": "710201", "name": "710201"}, "NL": {"id": "710201", "name": "710201"}},
        "title_text": "", "position": "before",
        "map_aspect_values": {"Marke": "Esprit", "Stil": "Midi", "Material": "Baumwolle", "Jahr": "1990"},
        "map_value_codes": {}, "map_value_codes_by_aspect": {}, "description_enabled": false, "description_html": ""})")
                           .dump());
    EXPECT_FALSE(p.contains("listing_settings_profile_id"));

    // Equal source and target sites give one category entry, two empty sites both fall back to NL,
    // and a missing category leaves the map empty.
    const Record same_site = import_profile_record(data, Record::object(), "NL", "NL", {});
    EXPECT_EQ(same_site["category_ids"].dump(), R"({"NL":{"id":"710201","name":"710201"}})");
    const Record no_site = import_profile_record(data, Record::object(), "", "", {});
    EXPECT_EQ(no_site["site"], "NL");
    EXPECT_EQ(no_site["category_ids"].dump(), R"({"NL":{"id":"710201","name":"710201"}})");
    const Record no_category = import_profile_record(Record::object(), Record::object(), "DE", "NL", {});
    EXPECT_EQ(no_category["category_ids"], Record::object());
    EXPECT_EQ(no_category["ebay_category_id"], "");
    EXPECT_EQ(no_category["name"], "[Imported listing]");
}

TEST(ImportProfile, KeepDiscardAndNameChangeOnlyThatProfile) {
    // The profiles start as a map keyed by id. Adding the import turns them into a list, with the
    // old key "p1" moved into its record as "id" and the new profile at index 1, which the checks
    // below rely on.
    Record cfg = Record::parse(R"({"site": "NL", "profiles": {"p1": {"name": "Mine"}}})");
    const QString id = add_import_profile(cfg, {{"category_id", "100202"}, {"title", "Jurk"}}, Record::object(), "NL", "NL");
    ASSERT_TRUE(cfg["profiles"].is_array());
    ASSERT_EQ(cfg["profiles"].size(), 2u);
    EXPECT_EQ(cfg["profiles"][0]["id"], "p1");
    EXPECT_EQ(cfg["site"], "NL");

    auto stored = stored_temp_profile(cfg, id);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ((*stored)["name"], "[Imported] Jurk");
    // The profile p1 exists but has no "_temp" mark, so it is not found as a temporary one.
    EXPECT_FALSE(stored_temp_profile(cfg, "p1").has_value());
    EXPECT_FALSE(stored_temp_profile(cfg, "").has_value());

    // Keep, discard and name each work on their own copy of cfg, so one outcome can't affect the
    // next. Keeping removes the mark but leaves the "[Imported] " name.
    Record kept = cfg;
    EXPECT_TRUE(keep_imported_profile(kept, id));
    EXPECT_FALSE(stored_temp_profile(kept, id).has_value());
    EXPECT_FALSE(kept["profiles"][1].contains("_temp"));
    EXPECT_EQ(kept["profiles"][1]["name"], "[Imported] Jurk");

    Record discarded = cfg;
    EXPECT_TRUE(discard_imported_profile(discarded, id));
    ASSERT_EQ(discarded["profiles"].size(), 1u);
    EXPECT_EQ(discarded["profiles"][0]["id"], "p1");
    // The first call already removed the profile, so a second one with the same id finds nothing
    // and returns false.
    EXPECT_FALSE(discard_imported_profile(discarded, id));

    Record named = cfg;
    EXPECT_EQ(save_as_initial_name(text_at(named["profiles"][1], "name")), "Jurk");
    // A blank name is refused. The next call on the same record still succeeds, stores the trimmed
    // name and ends the temporary state as keeping does.
    EXPECT_FALSE(name_imported_profile(named, id, "   "));
    EXPECT_TRUE(name_imported_profile(named, id, "  Zomerjurken "));
    EXPECT_EQ(named["profiles"][1]["name"], "Zomerjurken");
    EXPECT_FALSE(named["profiles"][1].contains("_temp"));
    EXPECT_FALSE(name_imported_profile(named, "nope", "x"));
}

TEST(ImportProfile, QuestionAndSaveAsTexts) {
    EXPECT_EQ(save_imported_profile_question("[Imported] Lamp"),
              "The temporary profile \"[Imported] Lamp\" was created from the imported listing.\n\nDo you want to save "
              "it for future use?\n\nYes = keep it (you can rename it via Edit profile...)\nNo  = discard it");
    EXPECT_EQ(save_as_initial_name(" [Imported]  Lamp "), "Lamp");
    // The prefix is removed at the start of the name alone. "[Imported listing]" has no closing
    // bracket right after "Imported", so it doesn't count as the prefix.
    EXPECT_EQ(save_as_initial_name("My [Imported] set"), "My [Imported] set");
    EXPECT_EQ(save_as_initial_name("[Imported listing]"), "[Imported listing]");
}

}  // namespace
