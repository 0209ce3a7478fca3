// Editing the bucket's cells without a window: the value of a typed text per
// column, which rows a commit or paste reaches in each layout, the main-row
// lock, the copy buffer, and undo and redo in batches.

#include <gtest/gtest.h>

#include "manager/bucket.h"
#include "manager/cell_edits.h"
#include "support/bucket_write.h"
#include "support/print_qt.h"

namespace qv::manager {
namespace {

// A bucket of rows "1".."n" with an editing model over it.
struct Sheet {
    OwnEditFields state;
    OwnBucketFields& own = state.bucket;
    Bucket bucket;
    QStringList status;
    std::vector<std::pair<int, int>> progress;
    Record conditions = Record::parse(R"([{"id": "1000", "label": "New"}, {"id": "3000", "label": "Used"}])");
    CellEdits edits;

    explicit Sheet(Layout layout, int rows = 3)
        : bucket(own.fields(), layout == Layout::Variation, layout == Layout::SingleItems),
          edits(state.fields(), layout, hooks()) {
        for (int i = 1; i <= rows; ++i) {
            bucket.add(make_draft_item({{"key", std::to_string(i)},
                                        {"clean_title", "Item " + std::to_string(i)},
                                        {"qty", 1},
                                        {"price", 10.0 * i}}),
                       test::bucket_write());
        }
    }
    EditHooks hooks() {
        EditHooks h;
        h.item_of = [this](const QString& row) { return own.items.find(row); };
        h.locked = [this](const QString& row, const QString& col) { return bucket.is_main_qty_price_locked(row, col); };
        h.condition_options = [this](const ItemView&) { return conditions; };
        h.status = [this](const QString& s) { status << s; };
        h.progress = [this](int done, int total) { progress.emplace_back(done, total); };
        return h;
    }
    Record& item(const char* key) { return *test::writable(own.items.find(key)); }
};

TEST(CellValues, CoercionPerColumn) {
    struct Case {
        const char* column;
        const char* text;
        Record old;
        Record value;
        bool unreadable;
    };
    const Case cases[] = {
        {"price", "12,50", 3.0, 12.5, false},
        {"price", "\xE2\x82\xAC 9,95", 3.0, 9.95, false},
        {"price", "1,234.50", 3.0, 1234.5, false},
        {"price", "1.234,56", 3.0, 1234.56, false},
        {"price", "abc", 3.0, 3.0, true},
        {"price", "-5", 3.0, 3.0, true},
        {"price", "  ", 3.0, Record(), false},
        {"qty", "2.7", 1, 2, false},
        {"qty", "2,7", 1, 2, false},
        {"qty", "-1", 1, 0, false},
        {"qty", "", 4, 0, false},
        {"qty", "lots", 4, 4, true},
        {"title", "  Blue\t vase ", "", "Blue vase", false},
        {"condition", " Used  ", "", "Used", false},
        {"C:Brand", " Nike  Air ", "", "Nike  Air", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " '" + c.text + "'");
        const Coerced got = coerce_cell_text(c.column, QString::fromUtf8(c.text), c.old);
        EXPECT_EQ(got.value, c.value);
        EXPECT_EQ(got.unreadable, c.unreadable);
    }
    EXPECT_EQ(cell_old_value(Record::object(), "qty"), 1);
    EXPECT_EQ(cell_old_value(Record{{"store_category_id", "55"}}, "storecat"), "55");
    EXPECT_TRUE(is_spec_ref("c:Colour"));
    EXPECT_FALSE(is_spec_ref("sp0"));
}

TEST(CellCommit, PriceTextsAndTheStatusLine) {
    Sheet s(Layout::Collections);
    s.edits.commit("1", "price", "12,50", {});
    EXPECT_EQ(s.item("1")["price"], 12.5);
    s.edits.commit("1", "price", "abc", {});
    EXPECT_EQ(s.item("1")["price"], 12.5) << "a text that is no price keeps the old one";
    ASSERT_EQ(s.status.size(), 1);
    EXPECT_EQ(s.status[0], "\"abc\" is not a price: the price stays as it was.");
    EXPECT_EQ(s.state.steps.undo().size(), 1u) << "the unread text records nothing";
    s.edits.commit("1", "price", "", {});
    EXPECT_FALSE(s.item("1").contains("price")) << "an empty text removes the price";
    s.edits.commit("2", "qty", "-1", {});
    EXPECT_EQ(s.item("2")["qty"], 0);
}

TEST(CellCommit, MultiRowEditsPerLayout) {
    // Single items: a title typed into one of three selected rows reaches all
    // three and locks them; one undo restores the three old titles.
    Sheet single(Layout::SingleItems);
    const QStringList three{"1", "2", "3"};
    single.edits.commit("2", "title", "Same  title", three);
    for (const char* k : {"1", "2", "3"}) {
        EXPECT_EQ(single.item(k)["clean_title"], "Same title");
        EXPECT_EQ(single.item(k)["_title_locked"], true);
    }
    ASSERT_EQ(single.state.steps.undo().size(), 1u);
    EXPECT_EQ(single.state.steps.undo()[0].size(), 3u);
    single.edits.undo();
    EXPECT_EQ(single.item("1")["clean_title"], "Item 1");
    EXPECT_EQ(single.item("3")["clean_title"], "Item 3");
    // A row outside the selection is edited alone.
    single.edits.commit("3", "qty", "7", {"1", "2"});
    EXPECT_EQ(single.item("3")["qty"], 7);
    EXPECT_EQ(single.item("1")["qty"], 1);

    // Collections: the same edit changes only the edited row. An unchanged
    // title still locks it, and that lock is a step of its own: undo takes
    // it off again, so a later profile may set the title as before. Once
    // locked, the same title again is no step.
    Sheet collections(Layout::Collections);
    collections.edits.commit("2", "title", "Other", three);
    EXPECT_EQ(collections.item("2")["clean_title"], "Other");
    EXPECT_EQ(collections.item("1")["clean_title"], "Item 1");
    collections.edits.commit("1", "title", "Item  1", three);
    EXPECT_EQ(collections.item("1")["_title_locked"], true);
    EXPECT_EQ(collections.state.steps.undo().size(), 2u);
    collections.edits.commit("1", "title", "Item 1", three);
    EXPECT_EQ(collections.state.steps.undo().size(), 2u);
    collections.edits.undo();
    EXPECT_FALSE(collections.item("1").contains("_title_locked"));
    EXPECT_EQ(collections.item("1")["clean_title"], "Item 1");
    collections.edits.redo();

    // Condition, every layout: label, id and lock on each selected row; a row
    // that has that label already records nothing.
    collections.item("3")["condition_label"] = "Used";
    collections.edits.commit("1", "condition", "Used", three);
    EXPECT_EQ(collections.item("1")["condition_id"], "3000");
    EXPECT_EQ(collections.item("2")["_condition_locked"], true);
    EXPECT_FALSE(collections.item("3").contains("_condition_locked"));
    EXPECT_EQ(collections.state.steps.undo().back().size(), 2u);
    collections.edits.commit("1", "condition", "Mint", {});
    EXPECT_EQ(collections.item("1")["condition_id"], "") << "a label without option has no id";

    // Specifics columns in Collections: every selected row, recorded even
    // when unchanged; an emptied value stays as an override.
    collections.item("1")["specifics"] = Record{{"C:Brand", "Nike"}};
    collections.edits.commit("1", "C:Brand", " Nike ", {"1", "2"});
    EXPECT_EQ(collections.item("2")["specifics"], (Record{{"C:Brand", "Nike"}}));
    EXPECT_EQ(collections.state.steps.undo().back().size(), 2u);
    collections.edits.commit("2", "C:Brand", "  ", {});
    EXPECT_EQ(collections.item("2")["specifics"], Record::object());
    EXPECT_EQ(collections.item("2")["_specifics_overrides"], (Record{{"C:Brand", ""}}));

    // sku and status are read-only: nothing is written.
    collections.edits.commit("1", "sku", "NEW-SKU", {});
    EXPECT_FALSE(collections.item("1").contains("sku"));
}

TEST(CellCommit, MultiVariationsParentSpecificsAndTheLockedMainRow) {
    Sheet v(Layout::Variation);
    ASSERT_EQ(v.own.main_key, "1");
    v.own.parent_only.set(true);
    // A specifics cell of a variation row writes nothing; the main row writes
    // the parent specifics that every row shows.
    EXPECT_FALSE(v.edits.commit("2", "C:Colour", "Red", {}));
    EXPECT_TRUE(v.state.parent_specifics.empty());
    v.edits.commit("1", "C:Colour", "Red", {"1", "2"});
    EXPECT_EQ(v.state.parent_specifics, (Record{{"C:Colour", "Red"}}));
    EXPECT_TRUE(v.state.parent_specifics_dirty);
    EXPECT_FALSE(v.item("2").contains("specifics"));

    // Parent-only locks the main row's quantity and price against commits and pastes.
    EXPECT_FALSE(v.edits.commit("1", "price", "99", {}));
    EXPECT_EQ(v.item("1")["price"], 10.0);
    v.edits.copy("price", "5.00");
    v.edits.paste("2", "price", {"1", "2", "3"});
    EXPECT_EQ(v.item("1")["price"], 10.0);
    EXPECT_EQ(v.item("2")["price"], 5.0);
    EXPECT_EQ(v.item("3")["price"], 5.0);
    v.own.parent_only.set(false);
    v.edits.commit("1", "price", "99", {});
    EXPECT_EQ(v.item("1")["price"], 99.0);

    // a1 and a2: the edited row alone.
    v.edits.commit("2", "a1", " Red ", {"2", "3"});
    EXPECT_EQ(v.item("2")["a1"], "Red");
    EXPECT_EQ(v.item("3")["a1"], "Item 3");
}

TEST(CellPaste, BufferColumnsProgressAndBatches) {
    Sheet s(Layout::Collections, 12);
    QStringList all;
    for (int i = 1; i <= 12; ++i) all << QString::number(i);

    // A price copied as the cell shows it pastes only into Price.
    s.edits.copy("price", "12.50");
    EXPECT_FALSE(s.edits.can_paste("title"));
    EXPECT_FALSE(s.edits.paste("1", "title", all));
    EXPECT_TRUE(s.edits.paste("1", "price", all.mid(0, 11)));
    EXPECT_EQ(s.item("11")["price"], 12.5);
    EXPECT_EQ(s.item("12")["price"], 120.0);
    ASSERT_FALSE(s.progress.empty()) << "11 rows show the progress";
    EXPECT_EQ(s.progress.front(), std::make_pair(0, 11));
    EXPECT_EQ(s.progress.back(), std::make_pair(-1, 11));
    s.progress.clear();
    EXPECT_FALSE(s.edits.paste("1", "price", all.mid(0, 10))) << "nothing changed: no batch";
    EXPECT_TRUE(s.progress.empty()) << "10 rows show none";
    EXPECT_EQ(s.state.steps.undo().size(), 1u);
    // The row pasted on is edited alone when it is not selected.
    EXPECT_TRUE(s.edits.paste("12", "price", {"1", "2"}));
    EXPECT_EQ(s.item("12")["price"], 12.5);

    // A specifics column is named by its aspect: after the columns were
    // rebuilt, the same column id standing for another aspect takes no paste.
    s.item("1")["specifics"] = Record{{"C:Brand", "Nike"}};
    s.edits.copy("C:Brand", "Nike");
    EXPECT_FALSE(s.edits.paste("2", "C:Colour", {}));
    EXPECT_TRUE(s.edits.paste("2", "C:Brand", {"2", "3"}));
    EXPECT_EQ(s.item("3")["specifics"]["C:Brand"], "Nike");
    EXPECT_EQ(s.state.steps.undo().back()[0].column, "C:Brand");

    // A price text that cannot be read changes nothing and says so once.
    s.edits.copy("price", "n/a");
    EXPECT_FALSE(s.edits.paste("1", "price", all));
    EXPECT_EQ(s.status.size(), 1);
    EXPECT_FALSE(s.edits.can_paste("images"));
}

TEST(CellUndo, BatchesBackAndForth) {
    Sheet s(Layout::SingleItems, 4);
    const QStringList sel{"1", "2", "3"};
    s.edits.commit("1", "price", "5", sel);  // a multi-row edit
    s.edits.copy("title", "Copied");
    s.edits.paste("1", "title", sel);        // a paste
    s.edits.copy("condition", "New");        // a bulk set ("Set value for selected...")
    s.edits.paste("4", "condition", {"2", "4"});
    ASSERT_EQ(s.state.steps.undo().size(), 3u);

    EXPECT_TRUE(s.edits.undo());
    // The rows had no condition: undo gives back exactly that, lock and id included.
    for (const char* k : {"2", "4"})
        for (const char* field : {"condition_label", "condition_id", "_condition_locked"})
            EXPECT_FALSE(s.item(k).contains(field)) << k << " " << field;
    EXPECT_TRUE(s.edits.undo());
    EXPECT_EQ(s.item("3")["clean_title"], "Item 3");
    EXPECT_TRUE(s.edits.undo());
    EXPECT_EQ(s.item("2")["price"], 20.0);
    EXPECT_FALSE(s.edits.undo());
    EXPECT_EQ(s.state.steps.redo().size(), 3u);

    EXPECT_TRUE(s.edits.redo());
    EXPECT_EQ(s.item("2")["price"], 5.0);
    EXPECT_TRUE(s.edits.redo());
    EXPECT_EQ(s.item("3")["clean_title"], "Copied");
    EXPECT_EQ(s.item("3")["_title_locked"], true) << "a title applied by redo is locked";

    // A new edit after an undo empties the redo stack.
    s.edits.undo();
    ASSERT_EQ(s.state.steps.redo().size(), 2u);
    s.edits.commit("4", "qty", "3", {});
    EXPECT_TRUE(s.state.steps.redo().empty());
    EXPECT_FALSE(s.edits.redo());
}

TEST(CellUndo, RowsThatLeftAndKeysThatCameBack) {
    Sheet s(Layout::Collections);
    s.edits.commit("2", "title", "Edited", {});
    // The item leaves and a new item takes its key: the undo must not touch it.
    s.bucket.remove({s.own.items.find("2").get()}, nullptr, test::bucket_write());
    s.bucket.add(make_draft_item({{"key", "2"}, {"clean_title", "Newcomer"}}), test::bucket_write());
    EXPECT_TRUE(s.edits.undo());
    EXPECT_EQ(s.item("2")["clean_title"], "Newcomer");
    EXPECT_EQ(s.state.steps.redo().size(), 1u) << "the batch still moves to the redo stack";
    ASSERT_FALSE(s.status.isEmpty());
    EXPECT_EQ(s.status.last(), "Nothing was undone: the rows of that step are no longer in the bucket.")
        << "never a silent no-op";
    EXPECT_TRUE(s.edits.redo());
    EXPECT_EQ(s.item("2")["clean_title"], "Newcomer");

    // A chooser's pick over rows is one batch of the rows it changed.
    const auto choose = [](const DraftItem& it) { (*it)["profile_label"] = "Chosen"; };
    EXPECT_TRUE(s.edits.choose({"1", "2"}, "profile", choose, test::bucket_write()));
    EXPECT_TRUE(s.state.steps.redo().empty());
    s.edits.undo();
    EXPECT_FALSE(s.item("1").contains("profile_label"));
    EXPECT_FALSE(s.item("2").contains("profile_label"));
    s.edits.redo();
    EXPECT_EQ(s.item("2")["profile_label"], "Chosen");
    const size_t steps = s.state.steps.undo().size();
    EXPECT_FALSE(s.edits.choose({"1"}, "profile", choose, test::bucket_write()));
    EXPECT_EQ(s.state.steps.undo().size(), steps) << "a pick that changes nothing is no step";

    // Replacing the bucket leaves nothing to undo and nothing to paste.
    s.edits.copy("title", "x");
    s.bucket.replace(DraftList(DraftItems{make_draft_item({{"key", "9"}})}), "", test::bucket_write());
    s.edits.clear();
    EXPECT_FALSE(s.edits.undo());
    EXPECT_FALSE(s.edits.redo());
    EXPECT_FALSE(s.edits.can_paste("title"));
}

TEST(CellPaste, SingleItemsChoosersAndLabels) {
    Sheet s(Layout::SingleItems);
    s.item("1")["store_category_name"] = "Vases";
    s.item("1")["store_category_id"] = "55";
    s.edits.copy("storecat", "  Bowls ");
    s.edits.paste("1", "storecat", {"1", "2"});
    EXPECT_EQ(s.item("1")["store_category_name"], "Bowls");
    EXPECT_EQ(s.item("1")["store_category_id"], "55") << "the id stays";
    // Category and Specifics take no paste.
    s.edits.copy("category", "1 - x");
    EXPECT_FALSE(s.edits.paste("1", "category", {}));
}

}  // namespace
}  // namespace qv::manager
