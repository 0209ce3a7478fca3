// The rows an action acts on, taken at the press and looked up when it
// lands: which rows a press takes, what is left of them after the bucket
// changed (a row that left is never replaced by a newcomer of its key), what
// the seller is told, and the edits that land on taken rows.

#include <gtest/gtest.h>

#include "manager/bucket.h"
#include "manager/cell_edits.h"
#include "manager/pressed_rows.h"
#include "support/bucket_write.h"
#include "support/print_qt.h"

namespace qv::manager {
namespace {

DraftItem row(const char* key, const char* title = nullptr, const char* item_id = nullptr) {
    Record r{{"key", key}, {"clean_title", title ? title : key}, {"price", 10.0}};
    if (item_id) r["item_id"] = item_id;
    return make_draft_item(r);
}

QStringList rows_of(const PressedRows::Now& now) {
    QStringList out;
    for (const RowItem& r : now.rows) out << r.row;
    return out;
}

TEST(PressedRows, APressTakesTheSelectionAroundThePressedRowElseTheRowAlone) {
    const DraftItem a = row("a"), b = row("b"), c = row("c");
    // Two rows of one shared key: told apart by the item each shows.
    const DraftItem b2 = row("b", "b again");
    const DraftList bucket(DraftItems{a, b, c, b2});
    struct Case {
        const char* name;
        RowItem pressed;
        RowItems selected;
        QStringList taken;
    };
    const Case cases[] = {
        {"pressed inside the selection", {"b", b}, {{"b", b}, {"c", c}}, {"b", "c"}},
        {"pressed outside it", {"a", a}, {{"b", b}, {"c", c}}, {"a"}},
        {"nothing selected", {"c", c}, {}, {"c"}},
        {"a row shown twice is taken once", {"b", b}, {{"b", b}, {"b", b}, {"c", c}}, {"b", "c"}},
        {"the twin of a shared key is another row", {"\x01row1", b2}, {{"b", b}}, {"\x01row1"}},
        {"a row that shows nothing", {"x", nullptr}, {{"b", b}}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const PressedRows taken = PressedRows::around(k.pressed, k.selected);
        EXPECT_EQ(rows_of(taken.now_in(bucket)), k.taken);
        EXPECT_EQ(taken.pressed_row(), k.pressed.row);
    }
    EXPECT_TRUE(PressedRows::of({}).empty());
    EXPECT_EQ(PressedRows::of({{"c", c}, {"a", a}}).pressed_row(), "c");
}

TEST(PressedRows, WithoutASelectionTheRowsHoldingTheListingAreTaken) {
    const DraftItem a = row("a", nullptr, "110000000004"), b = row("b"), c = row("c", nullptr, " 110000000004 ");
    const DraftList bucket(DraftItems{a, b, c});
    EXPECT_EQ(rows_of(PressedRows::holding_listing(bucket, "110000000004").now_in(bucket)), QStringList({"a", "c"}));
    EXPECT_TRUE(PressedRows::holding_listing(bucket, "").empty());
    EXPECT_TRUE(PressedRows::holding_listing(bucket, "999").empty());
}

// What is left of a press once the bucket changed: the rows themselves,
// never another row that has a key of theirs now.
TEST(PressedRows, RowsThatLeftAreSkippedAndNamedNeverReplaced) {
    struct Case {
        const char* name;
        std::function<void(DraftList&, const DraftItem& b)> change;
        QStringList rows;
        QStringList left;
    };
    const Case cases[] = {
        {"nothing changed", [](DraftList&, const DraftItem&) {}, {"b", "c"}, {}},
        {"another row added", [](DraftList& l, const DraftItem&) { l.append(row("d"), test::bucket_write()); },
         {"b", "c"}, {}},
        {"b removed",
         [](DraftList& l, const DraftItem& b) { l.remove({b.get()}, test::bucket_write()); }, {"c"}, {"Blue coat"}},
        {"b removed and a newcomer of its key added",
         [](DraftList& l, const DraftItem& b) {
             l.remove({b.get()}, test::bucket_write());
             l.append(row("b", "Newcomer"), test::bucket_write());
         },
         {"c"}, {"Blue coat"}},
        {"the bucket replaced by copies",
         [](DraftList& l, const DraftItem&) {
             l.exchange(DraftList(DraftItems{row("a"), row("b"), row("c")}), test::bucket_write());
         },
         {}, {"Blue coat", "c"}},
        {"b removed and put back (undo)",
         [](DraftList& l, const DraftItem& b) {
             const auto places = l.places_of({b.get()});
             l.remove({b.get()}, test::bucket_write());
             l.insert(places, test::bucket_write());
         },
         {"b", "c"}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const DraftItem a = row("a"), b = row("b", "Blue coat"), c = row("c");
        DraftList bucket(DraftItems{a, b, c});
        const PressedRows taken = PressedRows::around({"b", b}, {{"b", b}, {"c", c}});
        k.change(bucket, b);
        const PressedRows::Now now = taken.now_in(bucket);
        EXPECT_EQ(rows_of(now), k.rows);
        EXPECT_EQ(now.left, k.left);
        for (const RowItem& r : now.rows) EXPECT_EQ(bucket.holding(r.item), r.item);
    }
    // A taken row does not keep a removed item alive.
    ItemPin gone;
    PressedRows taken;
    {
        DraftItem d = row("d");
        gone = d;
        taken = PressedRows::of({{"d", d}});
    }
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(taken.now_in(DraftList()).all_left());
}

TEST(PressedRows, TheSellerReadsWhichRowsWereSkipped) {
    EXPECT_EQ(left_rows_notice("The category", {}), "");
    EXPECT_EQ(left_rows_notice("The category", {"Blue coat"}),
              "The category was not applied to \"Blue coat\": the row left the bucket meanwhile.");
    EXPECT_EQ(left_rows_notice("The profile", {"a", "b"}),
              "The profile was not applied to 2 rows that left the bucket meanwhile: \"a\", \"b\".");
    EXPECT_EQ(left_rows_notice("The value", {"a", "b", "c", "d", "e"}),
              "The value was not applied to 5 rows that left the bucket meanwhile: \"a\", \"b\", \"c\" and 2 more.");
}

// The edits over taken rows: a commit, a paste and a chooser reach exactly
// the rows given, and a paste over many rows skips a row that leaves the
// bucket while it runs (its progress window lets events happen).
struct Edits {
    OwnEditFields state;
    OwnBucketFields& own = state.bucket;
    Bucket bucket;
    std::function<void(int, int)> on_progress;
    CellEdits edits;
    explicit Edits(Layout layout, int rows)
        : bucket(own.fields(), layout == Layout::Variation, layout == Layout::SingleItems),
          edits(state.fields(), layout, hooks()) {
        for (int i = 1; i <= rows; ++i)
            bucket.add(make_draft_item({{"key", std::to_string(i)}, {"clean_title", "Item " + std::to_string(i)},
                                        {"qty", 1}, {"price", 10.0}}),
                       test::bucket_write());
    }
    EditHooks hooks() {
        EditHooks h;
        h.item_of = [this](const QString& r) { return own.items.find(r); };
        h.progress = [this](int done, int total) {
            if (on_progress) on_progress(done, total);
        };
        return h;
    }
    RowItem at(const char* key) { return {key, own.items.find(key)}; }
    double price(const ItemView& i) const { return (*i)["price"].get<double>(); }
};

TEST(PressedRows, EditsLandOnTheTakenRowsOnly) {
    {
        Edits e(Layout::SingleItems, 3);
        const RowItem one = e.at("1"), three = e.at("3");
        ASSERT_TRUE(e.edits.commit_rows(one, "price", "25", {one, three}));
        EXPECT_EQ(e.price(one.item), 25.0);
        EXPECT_EQ(e.price(e.at("2").item), 10.0);
        EXPECT_EQ(e.price(three.item), 25.0);
        ASSERT_TRUE(e.edits.undo());
        EXPECT_EQ(e.price(three.item), 10.0);
    }
    {
        // A paste over 12 rows; row 7 leaves the bucket after the 3rd row is done.
        Edits e(Layout::SingleItems, 14);
        RowItems taken;
        for (int i = 1; i <= 12; ++i) taken.push_back(e.at(std::to_string(i).c_str()));
        const ItemView seven = taken[6].item;
        e.on_progress = [&](int done, int) {
            if (done == 3) e.bucket.remove({seven.get()}, nullptr, test::bucket_write());
        };
        e.edits.copy("price", "44");
        ASSERT_TRUE(e.edits.paste_rows("1", "price", taken));
        EXPECT_EQ(e.price(seven), 10.0) << "a row that left is not written";
        for (int i = 1; i <= 14; ++i) {
            if (i == 7) continue;
            const ItemView it = e.own.items.find(QString::number(i));
            EXPECT_EQ(e.price(it), i <= 12 ? 44.0 : 10.0) << i;
        }
    }
    {
        Edits e(Layout::SingleItems, 3);
        const RowItem two = e.at("2");
        int set = 0;
        EXPECT_TRUE(e.edits.choose_rows({two}, "price", [&](const DraftItem& i) {
            ++set;
            (*i)["price"] = 99.0;
        }, test::bucket_write()));
        EXPECT_EQ(set, 1);
        EXPECT_EQ(e.price(e.at("1").item), 10.0);
    }
}

}  // namespace
}  // namespace qv::manager
