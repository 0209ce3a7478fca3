/*
 * Checks the tags, the preview and the list of start page templates. The tag functions work on
 * plain text: one picks the next free picture tag, the other fills tags with sample content for a
 * preview. Saved templates live in a Record that the put and remove calls change in place, and the
 * list of choices is built from it after the built-in names.
 */
#include <gtest/gtest.h>

#include "classic/start_template.h"

using namespace qv;
using namespace qv::logic;

// The answer is the lowest number from 1 to 10 that the text does not use yet, so a text with just
// {{image10}} still gets {{image1}}. Case and blanks next to the braces do not matter. With all
// ten in use it falls back to the tag without a number.
TEST(StartTemplate, NextPictureTag) {
    QString all;
    for (int n = 1; n <= 10; ++n) all += QStringLiteral("{{image%1}}").arg(n);
    struct Case { QString text; const char* tag; };
    const Case cases[] = {
        {"", "{{image1}}"},
        {"{{ Image1 }} text", "{{image2}}"},
        {"{{image10}}", "{{image1}}"},
        {"{{IMAGE1}}{{image 2}}", "{{image2}}"},  // a blank inside the word is no tag
        {all, "{{image}}"},
    };
    for (const auto& c : cases) EXPECT_EQ(next_image_tag(c.text), c.tag) << c.text.toStdString();
}

TEST(StartTemplate, PreviewReplacesTagsAndKeepsLeadingStyleRules) {
    const QString base = "<style>body{font-family:Segoe UI,Arial,Helvetica,sans-serif;color:#0E2230}h1,h2,h3{color:#0F6D80}";
    // A style rule at the very start moves into the page's style block, after the base rules so
    // that it can override them. The plain {{image}} tag expands to several sample pictures, and a
    // number above 10 is left as typed.
    const QString page = render_start_preview_unsanitized("  BODY{color:red}<h1>{{ Title }}</h1>{{image}}{{image12}}");
    EXPECT_TRUE(page.startsWith(base + "BODY{color:red}</style><h1>Sample Title</h1>")) << page.toStdString();
    EXPECT_EQ(page.count("Your first item image"), 1);
    EXPECT_EQ(page.count("Your item image 2"), 1);
    EXPECT_EQ(page.count("Your item image 3"), 1);
    EXPECT_TRUE(page.endsWith("{{image12}}"));

    const QString plain = render_start_preview_unsanitized("{{description}} {{image10}} {{IMAGE1}}");
    // The 8 is the length of "</style>": with no leading rule the block closes straight after the
    // base rules.
    EXPECT_EQ(plain.left(base.size() + 8), base + "</style>");
    EXPECT_TRUE(plain.contains("<p><em>Category description will be written here</em></p>"));
    EXPECT_TRUE(plain.contains("Your item image 10"));
    EXPECT_TRUE(plain.contains("Your first item image"));
    EXPECT_EQ(render_start_preview_unsanitized("body{margin:0}"), base + "body{margin:0}</style>");
}

TEST(StartTemplate, BuiltInsAndSavedTemplates) {
    Record cfg = Record::object();
    const QStringList builtins{QString::fromUtf8("\u2726 Clean Minimal"), QString::fromUtf8("\u2726 Dark Professional"),
                               QString::fromUtf8("\u2726 Card Style"), QString::fromUtf8("\u2726 Elegant Gold")};
    EXPECT_EQ(start_template_choices(cfg), builtins);
    EXPECT_TRUE(is_start_builtin_name(QString::fromUtf8(" \u2726 Card Style ")));
    EXPECT_EQ(start_template_separator(), QString(13, QChar(0x2500)));

    put_saved_template(cfg, "Mine", "<p>a</p>");
    put_saved_template(cfg, "Other", "<p>b</p>");
    // Saving under a known name replaces the text and moves the name to the end, hence "Other"
    // before "Mine" below.
    put_saved_template(cfg, "Mine", "<p>c</p>");
    EXPECT_EQ(start_template_choices(cfg), (builtins + QStringList{start_template_separator(), "Other", "Mine"}));
    EXPECT_EQ(saved_template_html(cfg, "Mine"), "<p>c</p>");
    remove_saved_template(cfg, "Other");
    remove_saved_template(cfg, "Mine");
    // The separator goes away with the last saved template.
    EXPECT_EQ(start_template_choices(cfg), builtins);

    // Every built-in is one element per line with its tags and an inline style.
    for (const auto& [name, html] : START_BUILTIN_TEMPLATES()) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(html.contains("{{title}}") && html.contains("{{description}}") &&
                    html.contains("{{image1}} {{image2}} {{image3}}"));
        for (const QString& line : html.split('\n')) {
            const QString t = line.trimmed();
            // Looks at lines that open an element. Closing tags and lines of bare text carry no
            // style.
            if (t.startsWith('<') && !t.startsWith("</")) {
                EXPECT_TRUE(t.contains("style=\"")) << t.toStdString();
            }
        }
    }
    const QString gold = *start_builtin_template(QString::fromUtf8("\u2726 Elegant Gold"));
    // The loop above checks that both tags are present. That matters because indexOf gives -1 for
    // a missing one, which would pass this comparison.
    EXPECT_LT(gold.indexOf("{{image1}}"), gold.indexOf("{{description}}"));  // pictures before the description
}
