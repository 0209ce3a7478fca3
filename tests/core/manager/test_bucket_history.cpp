// Undo and redo give back exactly what a step took, without a window: a
// specifics edit over a row without that specific or over a profile's value,
// and a condition chosen while the category's options are unknown (a profile
// set over a row's own values: test_bucket_door.cpp).

#include <gtest/gtest.h>

#include "manager/bucket.h"
#include "manager/cell_edits.h"
#include "manager/field_changes.h"
#include "support/bucket_write.h"
#include "support/print_qt.h"

namespace qv::manager {
namespace {

// A bucket of two Collections rows and an editing model over it.
struct Rows {
    OwnEditFields state;
    OwnBucketFields& own = state.bucket;
    Bucket bucket;
    Record options = Record::parse(R"([{"id": "1000", "label": "New"}, {"id": "3000", "label": "Used"}])");
    CellEdits edits;

    explicit Rows(Layout layout, std::vector<Record> items)
        : bucket(own.fields(), layout == Layout::Variation, layout == Layout::SingleItems),
          edits(state.fields(), layout, hooks()) {
        for (Record& r : items) bucket.add(make_draft_item(std::move(r)), test::bucket_write());
    }
    EditHooks hooks() {
        EditHooks h;
        h.item_of = [this](const QString& row) { return own.items.find(row); };
        h.condition_options = [this](const ItemView&) { return options; };
        return h;
    }
    Record& item(const char* key) { return *test::writable(own.items.find(key)); }
};

TEST(FieldChanges, TakingAChangeBackRebuildsTheRecordExactly) {
    // Each pair: a record before and after a change; key order counts.
    const char* cases[][2] = {
        {R"({"a": 1, "b": 2})", R"({"a": 1, "b": 3})"},
        {R"({"a": 1, "price": 2.5, "c": 3})", R"({"a": 1, "c": 3})"},
        {R"({"a": 1, "price": 2.5, "c": 3})", R"({"a": 1, "c": 3, "price": 4})"},
        {R"({"a": 1})", R"({"a": 1, "lock": true, "id": ""})"},
        {R"({"s": {"x": "1", "y": "2"}, "o": {}})", R"({"s": {"y": "2", "z": "3"}, "o": {"z": "3"}})"},
        {R"({"s": {"x": "1"}})", R"({"s": "flat"})"},
        {R"({"s": {"x": "1", "y": "2"}})", R"({"s": {"y": "2", "x": "1"}})"},
        {R"({"k": "a", "images": ["1", "2"], "t": "x"})", R"({"t": "y", "k": "a", "images": ["2"]})"},
    };
    for (const auto& [from, to] : cases) {
        SCOPED_TRACE(std::string(from) + " -> " + to);
        const Record before = Record::parse(from), after = Record::parse(to);
        const FieldChange c = diff_fields(before, after);
        EXPECT_FALSE(c.empty());
        Record r = after;
        restore_fields(r, c.before);
        EXPECT_EQ(r.dump(), before.dump());
        restore_fields(r, c.after);
        EXPECT_EQ(r.dump(), after.dump());
    }
    EXPECT_TRUE(diff_fields(Record{{"a", 1}}, Record{{"a", 1}}).empty());
}

TEST(FieldChanges, MembersTheChangeDidNotTouchStayAsTheyAreNow) {
    const Record before{{"specifics", {{"C:Merk", "Nike"}}}};
    const Record after{{"specifics", {{"C:Merk", "Nike"}, {"C:Kleur", "Rood"}}}};
    const FieldChange c = diff_fields(before, after);
    Record now = after;
    now["specifics"]["C:Merk"] = "Adidas";  // another step changed Merk meanwhile
    const FieldStates at_undo = current_states(now, c.before);
    restore_fields(now, c.before);
    EXPECT_EQ(now, (Record{{"specifics", {{"C:Merk", "Adidas"}}}}));
    restore_fields(now, at_undo);
    EXPECT_EQ(now, (Record{{"specifics", {{"C:Merk", "Adidas"}, {"C:Kleur", "Rood"}}}}));
}

TEST(BucketHistory, UndoOfASpecificsEditLeavesNoOverrideBehind) {
    Rows s(Layout::Collections,
           {Record{{"key", "a"}, {"specifics", Record::object()}},
            Record{{"key", "b"}, {"specifics", {{"C:Colour", "Green"}}}}});
    const Record a = s.item("a"), b = s.item("b");

    // Rows without Colour, and a row whose Colour came from the profile.
    ASSERT_TRUE(s.edits.commit("a", "C:Colour", "Red", {"a", "b"}));
    ASSERT_EQ(s.item("b")["_specifics_overrides"]["C:Colour"], "Red");
    ASSERT_TRUE(s.edits.undo());
    EXPECT_EQ(s.item("a"), a) << "no override of \"\" is left to hide a later profile's Colour";
    EXPECT_EQ(s.item("b"), b) << "the profile's value is not pinned by an override";

    ASSERT_TRUE(s.edits.redo());
    EXPECT_EQ(s.item("a")["specifics"]["C:Colour"], "Red");
    EXPECT_EQ(s.item("b")["_specifics_overrides"]["C:Colour"], "Red");
}

TEST(BucketHistory, UndoOfAConditionGivesBackTheIdItRecorded) {
    Rows s(Layout::Collections,
           {Record{{"key", "a"}, {"condition_label", "Used"}, {"condition_id", "3000"}}});
    const Record before = s.item("a");
    s.options = Record::array();  // the category's options are still loading (or failed)
    ASSERT_TRUE(s.edits.commit("a", "condition", "New", {}));
    ASSERT_EQ(s.item("a")["condition_id"], "");
    ASSERT_TRUE(s.edits.undo());
    EXPECT_EQ(s.item("a"), before);
}

}  // namespace
}  // namespace qv::manager
