// The category a row is listed in, in each mode and for each kind of row:
// the one the row shows is the one publishing posts, whatever category an
// item holds besides (one Bulk Review wrote, one a draft from another mode
// brought), and a category chosen for a row goes where the row reads it.

#include <gtest/gtest.h>

#include "manager/preview_card_texts.h"
#include "manager/row_category.h"
#include "publish/listing_rows.h"
#include "support/print_qt.h"

namespace qv::manager {
namespace {

// Runs one table of rows, each paired with a bucket category and the answer expected for it,
// through three places that must agree: the rule itself, the rows publishing builds, and the texts
// of the preview card. The publishing test takes just the Collections cases that have a category,
// and the card test leaves out Single items, so a new case is picked up wherever its mode is
// handled. The last test turns to writing: it puts a chosen category into a row and compares the
// whole row afterwards.
const BucketCategory kSingle{true, false, "100101", "100101 - Heren > Jassen"};
const BucketCategory kCollections{false, false, "100102", "100102 - Heren > Truien"};
const BucketCategory kVariation{false, true, "100203", "100203 - Dames > Truien"};
const BucketCategory kCollectionsWithout{false, false, "", "No category selected."};

// The key and title are set after parsing, so they win over the same fields in the text, which has
// to be a JSON object.
Record row_with(const char* extra) {
    Record r = Record::parse(extra);
    r["key"] = "b";
    r["clean_title"] = "Jas";
    return r;
}

// The expected answer has two halves: whether the category belongs to the row itself, and which id
// and text are shown. An empty shown value means the row shows none.
struct Case {
    const char* name;
    Record item;
    BucketCategory bucket;
    bool own;
    CategoryParts shown;
};

std::vector<Case> cases() {
    const Record plain = row_with("{}");
    // The same record answers differently by mode: 100101 under Single items, but the window's
    // 100102 in Collections, because nothing marks it as a CSV row or a listing to revise.
    const Record holding = row_with(R"({"category_id": "100101", "category_display": "100101 - Heren > Jassen"})");
    const Record csv = row_with(R"({"_inkfrog_source": "csv", "category_id": "100203", "category_display": "Truien"})");
    const Record csv_without = row_with(R"({"_inkfrog_source": "csv"})");
    // The id has spaces around it and no display text beside it. The Collections case expects
    // 100201 for both, so the id is trimmed and also stands in for the text.
    const Record revise = row_with(R"({"_revise_marked": true, "item_id": "7", "category_id": " 100201 "})");
    return {
        {"Single items, a row without a category", plain, kSingle, true, {}},
        {"Single items, the row's own", holding, kSingle, true, {"100101", "100101 - Heren > Jassen"}},
        {"Single items, a CSV row's own", csv, kSingle, true, {"100203", "Truien"}},
        {"Collections, a plain row", plain, kCollections, false, {"100102", "100102 - Heren > Truien"}},
        {"Collections, an item Bulk Review gave the category before", holding, kCollections, false,
         {"100102", "100102 - Heren > Truien"}},
        {"Collections, a CSV row keeps the listing's", csv, kCollections, true, {"100203", "Truien"}},
        {"Collections, a CSV row without one shows the window's", csv_without, kCollections, false,
         {"100102", "100102 - Heren > Truien"}},
        {"Collections, a listing to revise keeps its own", revise, kCollections, true, {"100201", "100201"}},
        {"Collections without a category", holding, kCollectionsWithout, false, {}},
        {"Multi-variations, an item holding one", holding, kVariation, false, {"100203", "100203 - Dames > Truien"}},
        {"Multi-variations, a CSV row", csv, kVariation, false, {"100203", "100203 - Dames > Truien"}},
        {"Multi-variations, a listing to revise", revise, kVariation, false, {"100203", "100203 - Dames > Truien"}},
    };
}

TEST(RowCategory, EachRowShowsOneCategoryInEachMode) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(row_has_own_category(c.item, c.bucket), c.own);
        EXPECT_EQ(shown_category(c.item, c.bucket), c.shown);
    }
}

// Publishing in Collections posts each row in the category it shows: the
// rows of a bucket with every kind of row, checked against the rule.
TEST(RowCategory, CollectionsPostsTheCategoryEachRowShows) {
    publish::PublishInput in;
    in.site = "NL";
    in.currency = "EUR";
    in.category = kCollections.id;
    in.rows_take_shown_category = true;
    QStringList shown;
    for (const Case& c : cases()) {
        // One publish input carries one bucket category, here 100102, so cases of other buckets
        // cannot join. Five rows remain, showing 100102, 100102, 100203, 100102 and 100201.
        if (c.bucket.single_mode || c.bucket.variation || c.bucket.id.isEmpty()) continue;
        in.items.push_back({c.item, Record::object(), Record::object()});
        shown << c.shown.id;
    }
    // The profile has a category of its own: it is not what the rows show.
    for (publish::PublishItem& p : in.items) p.profile = Record::parse(R"({"site": "NL", "category_ids": {"NL": {"id": "100101"}}})");
    const publish::BuiltRows built = publish::build_bucket_rows(in, [](const QString&) { return QString(); });
    // The loop indexes both lists by position, so a differing count has to stop the test here.
    ASSERT_EQ(built.rows.size(), static_cast<size_t>(shown.size()));
    for (size_t i = 0; i < built.rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(text_at(built.rows[i], "category_id"), shown[int(i)]);
        EXPECT_EQ(publish::row_category(in.items[i], in.site, in.category, true), shown[int(i)]);
    }
    // A needed category is expected once, in order of first appearance: 100102, 100203, 100201.
    QStringList distinct;
    for (const QString& c : shown)
        if (!distinct.contains(c)) distinct << c;
    EXPECT_EQ(publish::needed_categories(in), distinct);
}

// The preview card names the category the focused row is posted in.
TEST(RowCategory, TheCardShowsTheRowsCategory) {
    for (const Case& c : cases()) {
        if (c.bucket.single_mode) continue;
        SCOPED_TRACE(c.name);
        CardInput in;
        in.layout = c.bucket.variation ? CardLayout::Variations : CardLayout::Collections;
        in.item = c.item;
        in.draft_category_id = c.bucket.id;
        in.draft_category_display = c.bucket.display;
        const CardTexts texts = preview_card_texts(in);
        // With no category shown, the card falls back to the bucket's own text.
        EXPECT_EQ(texts.category, c.shown.id.isEmpty() ? c.bucket.display : category_text(c.shown.id, c.shown.display));
        EXPECT_EQ(texts.chips.value(0), c.shown.id.isEmpty() ? "Missing category" : "Category set");
    }
}

TEST(RowCategory, AChosenCategoryIsWrittenAsRowsReadIt) {
    struct Put {
        const char* name;
        Record item;
        const char* display;
        const char* site;
        bool replaced;
        Record want;
    };
    // The expected return is true only where a different id was replaced: 100102 gives way to
    // 100101, and the text and site change with it. The same id with empty text and site keeps the
    // text Jassen and gains no site field.
    const Put puts[] = {
        {"a row without one", Record::object(), "100101 - Jassen", "NL", false,
         Record::parse(R"({"category_id": "100101", "category_display": "100101 - Jassen", "category_site": "NL"})")},
        {"a row with another", Record::parse(R"({"category_id": "100102", "category_display": "x", "category_site": "DE"})"),
         "100101 - Jassen", "NL", true,
         Record::parse(R"({"category_id": "100101", "category_display": "100101 - Jassen", "category_site": "NL"})")},
        {"the same again, no text", Record::parse(R"({"category_id": "100101", "category_display": "Jassen"})"), "", "",
         false, Record::parse(R"({"category_id": "100101", "category_display": "Jassen"})")},
    };
    for (const Put& p : puts) {
        SCOPED_TRACE(p.name);
        // The call edits its argument in place, and the table is const.
        Record item = p.item;
        // The id is passed with spaces around it, while the wanted rows hold it trimmed.
        EXPECT_EQ(put_row_category(item, " 100101 ", p.display, p.site), p.replaced);
        EXPECT_EQ(item, p.want);
    }
}

}  // namespace
}  // namespace qv::manager
