/*
 * Tests two groups of functions that work on plain Record values: the list of title codes
 * (reading, editing, merging, previewing) and the description templates (placeholders, preview,
 * saved entries). Inputs are small JSON literals, and results are compared as whole lists or
 * strings, so a change in order or wording fails. The tests that edit pass one Record from call to
 * call and let the functions change it in place. Each expectation there describes the state left
 * by the calls before it, so steps cannot be moved on their own.
 */
#include <gtest/gtest.h>

#include "support/print_qt.h"

#include "profiles/template_editor_profiles.h"
#include "titlecodes/title_code_list.h"

using qv::Record;
using namespace qv::logic;
namespace tpl = qv::logic::profile_templates;

namespace {

// One comparison of these lines covers order, code, text and position together. Fields the row
// text does not print stay invisible here, so the check on extra fields compares Records instead.
QStringList rows_of(const Record& list) {
    QStringList out;
    for (const auto& e : list) out << code_mapping_row_text(e);
    return out;
}

}  // namespace

TEST(TitleCodes, AddUpdateAndDelete) {
    // The bare string "junk" is dropped on reading, so NL ends up at index 1. E has no position
    // and is shown as before.
    Record list = read_code_mappings(Record::parse(R"({"code_mappings":[{"code":"E","text":"Extra"},"junk",
                                                                        {"code":"NL","text":"Holland","position":"AFTER"}]})"));
    EXPECT_EQ(rows_of(list), (QStringList{"E -> \"Extra\" (before)", "NL -> \"Holland\" (after)"}));

    struct Step {
        const char* code;
        const char* text;
        const char* position;
        // Index of the entry updated or added, -1 when the input was refused.
        int index;
        // The whole list after this step, with the effect of the earlier steps still in it.
        QStringList rows;
    };
    // Code and text are trimmed first: " e " finds E at index 0, while VE3 is new and is appended
    // at index 2. A blank code or a blank text returns -1 and leaves the three rows as they were.
    const Step steps[] = {
        // Same code in another case: updated in place, typed as now.
        {" e ", "More", "after", 0, {"e -> \"More\" (after)", "NL -> \"Holland\" (after)"}},
        {"VE3", " Delft ", "before", 2,
         {"e -> \"More\" (after)", "NL -> \"Holland\" (after)", "VE3 -> \"Delft\" (before)"}},
        {"  ", "Text", "before", -1,
         {"e -> \"More\" (after)", "NL -> \"Holland\" (after)", "VE3 -> \"Delft\" (before)"}},
        {"X", "   ", "before", -1,
         {"e -> \"More\" (after)", "NL -> \"Holland\" (after)", "VE3 -> \"Delft\" (before)"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.code);
        EXPECT_EQ(add_or_update_code_mapping(list, s.code, s.text, s.position), s.index);
        EXPECT_EQ(rows_of(list), s.rows);
    }

    // An update changes the three fields where they stand; anything else the entry holds stays.
    Record extra = Record::parse(R"([{"code":"E","note":"keep","text":"x"}])");
    EXPECT_EQ(add_or_update_code_mapping(extra, "e", "y", "after"), 0);
    EXPECT_EQ(extra, Record::parse(R"([{"code":"e","note":"keep","text":"y","position":"after"}])"));

    // The result is the row to select next, or -1. Of three rows, deleting index 1 gives 0, and
    // deleting index 0 gives 0 again because VE3 moved up. -1 means either that the index was out
    // of range and nothing went, or that the last row has just gone.
    EXPECT_EQ(delete_code_mapping(list, 1), 0);  // the row before
    EXPECT_EQ(delete_code_mapping(list, 0), 0);  // the new first row
    EXPECT_EQ(delete_code_mapping(list, 5), -1);
    EXPECT_EQ(delete_code_mapping(list, 0), -1);  // empty now
    EXPECT_EQ(list, Record::array());
    // An object where the array belongs is read as an empty list, not converted.
    EXPECT_EQ(read_code_mappings(Record::parse(R"({"code_mappings":{"E":"x"}})")), Record::array());
}

// What the title coding window saves: its own changes since it last took
// the list from the file, over the list as the file holds it now. Another
// copy's codes (added, changed or deleted there) stay as that copy left them.
TEST(TitleCodes, TheWindowSavesItsOwnChangesOverTheListAsStored) {
    struct Case {
        const char* name;
        const char* now;      // the list as the file holds it at the save
        const char* as_read;  // the list as the window took it
        const char* mine;     // the window's list
        const char* saved;
    };
    // An entry equal in as_read and mine is no change of the window, so the file's version wins,
    // even when the file has deleted it. Only a difference between those two is applied to now,
    // with codes matched in any case. A changed entry replaces the stored one whole: the note on E
    // is gone from the saved list.
    const Case cases[] = {
        {"unchanged window: the file as it is", R"([{"code":"E","text":"x"},{"code":"NL","text":"Dutch"}])",
         R"([{"code":"E","text":"x"}])", R"([{"code":"E","text":"x"}])",
         R"([{"code":"E","text":"x"},{"code":"NL","text":"Dutch"}])"},
        {"a code added here goes after the other copy's", R"([{"code":"E","text":"x"},{"code":"NL","text":"Dutch"}])",
         R"([{"code":"E","text":"x"}])", R"([{"code":"E","text":"x"},{"code":"UK","text":"British"}])",
         R"([{"code":"E","text":"x"},{"code":"NL","text":"Dutch"},{"code":"UK","text":"British"}])"},
        {"a code changed here is changed where it stands",
         R"([{"code":"NL","text":"Dutch"},{"code":"E","text":"x","note":"kept"}])", R"([{"code":"E","text":"x"}])",
         R"([{"code":"e","text":"y","position":"after"}])",
         R"([{"code":"NL","text":"Dutch"},{"code":"e","text":"y","position":"after"}])"},
        {"a code deleted here goes, in any case", R"([{"code":"e","text":"x"},{"code":"NL","text":"Dutch"}])",
         R"([{"code":"E","text":"x"},{"code":"S","text":"Silver"}])", R"([{"code":"S","text":"Silver"}])",
         R"([{"code":"NL","text":"Dutch"}])"},
        {"a code the other copy deleted stays deleted", R"([{"code":"NL","text":"Dutch"}])",
         R"([{"code":"E","text":"x"},{"code":"NL","text":"Dutch"}])",
         R"([{"code":"E","text":"x"},{"code":"NL","text":"Dutch"},{"code":"UK","text":"British"}])",
         R"([{"code":"NL","text":"Dutch"},{"code":"UK","text":"British"}])"},
        {"a code the other copy changed keeps that change", R"([{"code":"E","text":"Extra"}])",
         R"([{"code":"E","text":"x"}])", R"([{"code":"E","text":"x"},{"code":"S","text":"Silver"}])",
         R"([{"code":"E","text":"Extra"},{"code":"S","text":"Silver"}])"},
        {"both changed one code: the window's save is the later", R"([{"code":"E","text":"Extra"}])",
         R"([{"code":"E","text":"x"}])", R"([{"code":"E","text":"Mine"}])", R"([{"code":"E","text":"Mine"}])"},
        {"no list stored: the window's own entries", "null", "[]", R"([{"code":"E","text":"x"}])",
         R"([{"code":"E","text":"x"}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(code_mapping_changes_over(Record::parse(c.now), Record::parse(c.as_read), Record::parse(c.mine)),
                  Record::parse(c.saved));
    }
}

TEST(TitleCodes, Preview) {
    struct Case {
        const char* base;
        const char* code;
        const char* text;
        const char* position;
        const char* syntax;
        const char* result;
    };
    // The sample title stands in only for an empty base. A base of three spaces is trimmed to
    // nothing instead, which leaves two spaces before [X] and an empty resulting title.
    const Case cases[] = {
        {"", "", "", "before", "Filename syntax: Sample Title [CODE].jpg", "Resulting Title: Sample Title"},
        {"Vase", "VE3", "Delft", "before", "Filename syntax: Vase [VE3].jpg", "Resulting Title: Delft Vase"},
        {" Vase ", " NL ", " Holland ", "after", "Filename syntax: Vase [NL].jpg", "Resulting Title: Vase Holland"},
        {"   ", "X", "", "after", "Filename syntax:  [X].jpg", "Resulting Title: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(title_code_syntax_line(c.base, c.code), c.syntax);
        EXPECT_EQ(title_code_result_line(c.base, c.text, c.position), c.result);
    }
}

TEST(ProfileTemplates, ImageButtonAndPreview) {
    QString text;
    QStringList inserted;
    // Each tag is chosen from the text built so far, so the tag must be appended before the next
    // call. Ten rounds give image1 to image10; the eleventh finds them all used and gives the
    // unnumbered tag.
    for (int i = 0; i < 11; ++i) {
        const QString tag = tpl::next_image_tag(text);
        inserted << tag;
        text += tag;
    }
    EXPECT_EQ(inserted.front(), "{{image1}}");
    EXPECT_EQ(inserted[9], "{{image10}}");
    EXPECT_EQ(inserted.back(), "{{image}}");
    // Tags already in the text are recognised in any case, unlike {{TITLE}} in the preview below,
    // which is left unreplaced.
    EXPECT_EQ(tpl::next_image_tag("{{IMAGE1}}"), "{{image2}}");

    const QString out = tpl::render_preview("{{title}}|{{TITLE}}|{{description}}|{{image10}}|{{image}}");
    EXPECT_TRUE(out.startsWith("Sample title|{{TITLE}}|<p><em>Listing description goes here.</em></p>|")) << out.toStdString();
    EXPECT_TRUE(out.contains(">image10</div>|")) << out.toStdString();
    EXPECT_TRUE(out.endsWith(">image</div>")) << out.toStdString();
    for (const auto& b : tpl::BUILTINS()) {
        EXPECT_TRUE(b.html.contains("{{title}}") && b.html.contains("{{description}}") &&
                    b.html.contains("{{image3}}"))
            << b.name.toStdString();
    }
}

TEST(ProfileTemplates, SavedTemplates) {
    Record cfg = Record::object();
    EXPECT_EQ(tpl::choice_values(cfg), (QStringList{"Clean Minimal", "Dark Professional", "Card Style"}));
    EXPECT_FALSE(tpl::html_for_choice(cfg, "").has_value());

    // The name is trimmed, so the third call meets the first one's entry. It drops that entry and
    // appends the new one: two entries remain, with Mine behind Other at index 1.
    tpl::save_template(cfg, " Mine ", "<p>1</p>");
    tpl::save_template(cfg, "Other", "<p>o</p>");
    tpl::save_template(cfg, "Mine", "<p>2</p>");
    ASSERT_EQ(cfg["description_templates"].size(), 2u);
    EXPECT_EQ(cfg["description_templates"][1], (Record{{"name", "Mine"}, {"html", "<p>2</p>"}}));
    EXPECT_EQ(tpl::choice_values(cfg), (QStringList{"Clean Minimal", "Dark Professional", "Card Style",
                                                    "----------------", "Other", "Mine"}));
    // The separator line and the empty choice give no value at all, so a caller can tell them from
    // an unknown name, which gives an empty string.
    EXPECT_FALSE(tpl::html_for_choice(cfg, "----------------").has_value());
    EXPECT_EQ(tpl::html_for_choice(cfg, "Mine"), QString("<p>2</p>"));
    EXPECT_EQ(tpl::html_for_choice(cfg, "Card Style"), tpl::BUILTINS()[2].html);
    EXPECT_EQ(tpl::html_for_choice(cfg, "Unknown"), QString());
    EXPECT_TRUE(tpl::is_builtin("Card Style"));
    EXPECT_FALSE(tpl::is_builtin("card style"));

    // With the last saved template gone the separator goes too, leaving the three built-in names.
    tpl::delete_template(cfg, "Other");
    tpl::delete_template(cfg, "Mine");
    EXPECT_EQ(tpl::choice_values(cfg).size(), 3);
}
