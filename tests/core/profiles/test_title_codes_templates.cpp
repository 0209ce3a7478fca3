#include <gtest/gtest.h>

#include "support/print_qt.h"

#include "profiles/specifics_targets.h"
#include "profiles/template_editor_profiles.h"
#include "titlecodes/title_code_list.h"

using qv::Record;
using namespace qv::logic;
namespace tpl = qv::logic::profile_templates;

namespace {

QStringList rows_of(const Record& list) {
    QStringList out;
    for (const auto& e : list) out << code_mapping_row_text(e);
    return out;
}

}  // namespace

TEST(TitleCodes, AddUpdateAndDelete) {
    Record list = read_code_mappings(Record::parse(R"({"code_mappings":[{"code":"E","text":"Extra"},"junk",
                                                                        {"code":"NL","text":"Holland","position":"AFTER"}]})"));
    EXPECT_EQ(rows_of(list), (QStringList{"E -> \"Extra\" (before)", "NL -> \"Holland\" (after)"}));

    struct Step {
        const char* code;
        const char* text;
        const char* position;
        int index;
        QStringList rows;
    };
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

    EXPECT_EQ(delete_code_mapping(list, 1), 0);  // the row before
    EXPECT_EQ(delete_code_mapping(list, 0), 0);  // the new first row
    EXPECT_EQ(delete_code_mapping(list, 5), -1);
    EXPECT_EQ(delete_code_mapping(list, 0), -1);  // empty now
    EXPECT_EQ(list, Record::array());
    EXPECT_EQ(read_code_mappings(Record::parse(R"({"code_mappings":{"E":"x"}})")), Record::array());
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
    for (int i = 0; i < 11; ++i) {
        const QString tag = tpl::next_image_tag(text);
        inserted << tag;
        text += tag;
    }
    EXPECT_EQ(inserted.front(), "{{image1}}");
    EXPECT_EQ(inserted[9], "{{image10}}");
    EXPECT_EQ(inserted.back(), "{{image}}");
    EXPECT_EQ(tpl::next_image_tag("{{IMAGE1}}"), "{{image2}}");

    const QString out = tpl::render_preview("{{title}}|{{TITLE}}|{{description}}|{{image10}}|{{image}}");
    EXPECT_TRUE(out.startsWith("Sample title|{{TITLE}}|<p><em>Listing description goes here.</em></p>|")) << out.toStdString();
    EXPECT_TRUE(out.contains(">image10</div>|")) << out.toStdString();
    EXPECT_TRUE(out.endsWith(">image</div>")) << out.toStdString();
    EXPECT_EQ(tpl::logo_image_element(" https://x/logo.png "),
              "<img src=\"https://x/logo.png\" alt=\"Logo\" style=\"max-width:300px;display:block;margin:0 auto 12px;\" />");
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

    tpl::save_template(cfg, " Mine ", "<p>1</p>");
    tpl::save_template(cfg, "Other", "<p>o</p>");
    tpl::save_template(cfg, "Mine", "<p>2</p>");
    ASSERT_EQ(cfg["description_templates"].size(), 2u);
    EXPECT_EQ(cfg["description_templates"][1], (Record{{"name", "Mine"}, {"html", "<p>2</p>"}}));
    EXPECT_EQ(tpl::choice_values(cfg), (QStringList{"Clean Minimal", "Dark Professional", "Card Style",
                                                    "----------------", "Other", "Mine"}));
    EXPECT_FALSE(tpl::html_for_choice(cfg, "----------------").has_value());
    EXPECT_EQ(tpl::html_for_choice(cfg, "Mine"), QString("<p>2</p>"));
    EXPECT_EQ(tpl::html_for_choice(cfg, "Card Style"), tpl::BUILTINS()[2].html);
    EXPECT_EQ(tpl::html_for_choice(cfg, "Unknown"), QString());
    EXPECT_TRUE(tpl::is_builtin("Card Style"));
    EXPECT_FALSE(tpl::is_builtin("card style"));

    tpl::delete_template(cfg, "Other");
    tpl::delete_template(cfg, "Mine");
    EXPECT_EQ(tpl::choice_values(cfg).size(), 3);
}

TEST(ItemSpecificsTargets, Preselection) {
    const Record cfg = Record::parse(R"({"site":"de",
        "folder_category_mappings":[{"folder":"Clubs\\Ajax","ebay_category_id":"5"},{"folder":"Vases","site":"fr"}],
        "profiles":[{"id":"p1","name":"Vases","ebay_category_id":"9"},{"id":"p2"}]})");
    const auto targets = specifics_targets(cfg);
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[2].folder, "PROFILE:p1");
    struct Case {
        std::optional<QString> folder;
        std::optional<QString> category;
        int index;
    };
    const Case cases[] = {
        {QString("clubs/AJAX "), std::nullopt, 0},
        {QString("PROFILE:p1"), std::nullopt, 2},
        {QString("nowhere"), QString(" 9 "), 2},
        {std::nullopt, QString("5"), 0},
        {std::nullopt, std::nullopt, 3},
        {QString("  "), QString("9"), 2},  // an empty folder asks for no folder
    };
    for (const auto& c : cases) EXPECT_EQ(preselected_target(targets, c.folder, c.category), c.index);
    EXPECT_EQ(preselected_target({}, std::nullopt, std::nullopt), -1);

    EXPECT_EQ(specifics_active_site(QString("uk"), &targets[1], cfg), "UK");
    EXPECT_EQ(specifics_active_site(std::nullopt, &targets[1], cfg), "FR");
    EXPECT_EQ(specifics_active_site(QString(""), &targets[0], cfg), "DE");
    EXPECT_EQ(specifics_active_site(std::nullopt, nullptr, Record::object()), "NL");
}
