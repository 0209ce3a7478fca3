// Picture, title and description tags of a description template.

#include <gtest/gtest.h>

#include "titlecodes/description_tags.h"

using namespace qv::utils;

namespace {

// Expected elements are built through _img_tag itself, so the table further down checks which
// address and number get picked, while PictureElementShape pins the exact markup. n is the 1-based
// place in the address list and ends up in the alt text.
QString img(const char* url, int n) {
    return _img_tag(QString::fromUtf8(url), QStringLiteral("Listing image %1").arg(n));
}

}  // namespace

TEST(ImageTags, PictureElementShape) {
    EXPECT_EQ(_img_tag("https://i.example/a.jpg", "Listing image 1"),
              "<img src=\"https://i.example/a.jpg\" alt=\"Listing image 1\" style=\"max-width:100%;height:auto;\" />");
    // Both the address and the alt text are escaped, including the two quote characters that would
    // otherwise end the attribute early.
    EXPECT_EQ(_img_tag("https://x/?a=1&b=\"2\"&c='3'<>", "A & B"),
              "<img src=\"https://x/?a=1&amp;b=&quot;2&quot;&amp;c=&#x27;3&#x27;&lt;&gt;\" alt=\"A &amp; B\" "
              "style=\"max-width:100%;height:auto;\" />");
}

TEST(ImageTags, EdgeCases) {
    struct Case {
        const char* name;
        QString html;
        QStringList urls;
        QString want;
    };
    // The first row shows the cursor: {{image1}} gives a without moving it, then three unnumbered
    // tags give a, b and nothing, because the list is used up. Empty addresses still count in the
    // numbering, so skipping one yields image 3 for c, not image 2. A number that is zero, too
    // large for the list or too large for an integer removes the tag, while text that is not a
    // picture tag stays untouched.
    const Case cases[] = {
        {"numbered tags do not move the cursor", "{{image1}}{{image}}{{image}}{{image}}", {"a", "b"},
         img("a", 1) + img("a", 1) + img("b", 2)},
        {"numbered tag on an empty address", "{{image2}}", {"a", "", "c"}, ""},
        {"cursor skips empty addresses", "{{image}}{{image}}", {"a", "", "c"}, img("a", 1) + img("c", 3)},
        {"zero and beyond the list", "x{{image0}}y{{image12}}z", {"a", "b", "c"}, "xyz"},
        {"escaped address", "{{image1}}", {"https://x/a.jpg?s=1&t=\"q\""},
         "<img src=\"https://x/a.jpg?s=1&amp;t=&quot;q&quot;\" alt=\"Listing image 1\" "
         "style=\"max-width:100%;height:auto;\" />"},
        {"no picture tags", "<p>{{title}} and {{other}}</p>", {"a"}, "<p>{{title}} and {{other}}</p>"},
        {"empty template", "", {"a"}, ""},
        {"picture word, blanks and a number", "{{ Picture 3 }}", {"a", "b", "c"}, img("c", 3)},
        {"a number in another script's digits", QString::fromUtf8("{{image\xD9\xA2}}"), {"a", "b"}, img("b", 2)},
        {"IMAGE in capitals, unnumbered picture", "{{IMAGE}}-{{ picture }}", {"a", "b"}, img("a", 1) + "-" + img("b", 2)},
        {"no addresses at all", "{{image}}{{image1}}", {}, ""},
        {"huge number", "{{image99999999999999999999}}", {"a"}, ""},
        {"an address holding a tag is not read again", "{{image1}}{{image}}", {"u{{image}}", "b"},
         img("u{{image}}", 1) + img("u{{image}}", 1)},
        {"not a tag", "{image1} {{image 1 x}} {{images}}", {"a"}, "{image1} {{image 1 x}} {{images}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replace_image_tags(c.html, c.urls), c.want);
    }
}

// Both template editors insert the logo through this one element.
TEST(LogoTag, TakesOnlyWebAddressesAndEscapesThem) {
    struct Case { const char* url; std::optional<QString> tag; };
    // Starts with the quote that closes src, so each expected value below reads as the escaped
    // address followed by this constant.
    const QString tail = "\" alt=\"Logo\" style=\"max-width:300px;display:block;margin:0 auto 12px;\" />";
    const Case cases[] = {
        {" https://shop.example/logo.png ", "<img src=\"https://shop.example/logo.png" + tail},
        {" https://x/logo.png ", "<img src=\"https://x/logo.png" + tail},
        {"HTTP://shop.example/a.png?x=1&y=2", "<img src=\"HTTP://shop.example/a.png?x=1&amp;y=2" + tail},
        {"https://shop.example/it's.png", "<img src=\"https://shop.example/it&#x27;s.png" + tail},
        {"https://shop.example/a.png\"onerror=\"alert(1)", std::nullopt},  // not a valid address
        {"x\" onerror=\"alert(1)", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"file:///home/seller/logo.png", std::nullopt},
        {"data:image/png;base64,AAAA", std::nullopt},
        {"logo.png", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(logo_image_tag(c.url), c.tag) << c.url;
}

TEST(TextTags, ValuesAreInsertedLiterally) {
    struct Case {
        const char* html;
        const char* title;
        const char* want;
    };
    // The title goes in as it is: $1 and \1 are not back-references, & is not escaped and the
    // {{image}} it brings along remains text.
    const Case cases[] = {
        {"<h1>{{title}}</h1>", "Vase $1 \\1 {{image}} & more", "<h1>Vase $1 \\1 {{image}} & more</h1>"},
        {"{{ Title }}|{{TITLE}}", "A", "A|A"},
        {"{{title2}} {{titles}}", "A", "{{title2}} {{titles}}"},
        {"", "A", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(replace_title_tags(QString::fromUtf8(c.html), QString::fromUtf8(c.title)), QString::fromUtf8(c.want));
    }
    // Each function handles its own tag, so {{title}} survives here.
    EXPECT_EQ(replace_description_tags("{{description}}/{{ Beschrijving }}/{{title}}", "$0\\0"),
              "$0\\0/$0\\0/{{title}}");
}

// An ampersand must be escaped before, or in the same pass as, the other characters; otherwise
// &lt; would turn into &amp;lt;.
TEST(TextTags, HtmlEscapeQuotesIncluded) {
    EXPECT_EQ(html_escape("<a href=\"x\">Tom's & Jerry</a>"),
              "&lt;a href=&quot;x&quot;&gt;Tom&#x27;s &amp; Jerry&lt;/a&gt;");
}
