// What the seller set on a row stays when the profile is applied again,
// whichever way the value came: typed in the cell, accepted in the Item
// Assistant or in Bulk Review, or kept in a draft file written without the
// cell editor's marks. Every field the profile writes (title, condition,
// each specific) and those it never writes (price, quantity) are tried; a
// field the seller did not set still follows the profile.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>

#include "ai/bulk_review_rules.h"
#include "ai/fact_merge.h"
#include "ai/item_assistant.h"
#include "imports/draft_file.h"
#include "imports/ready_items.h"
#include "manager/bucket.h"
#include "manager/cell_edits.h"
#include "manager/profile_engine.h"
#include "manager/seller_values.h"
#include "support/bucket_write.h"
#include "support/print_qt.h"

namespace qv::manager {
namespace {

// A profile that rewrites every field it may: a title text, a condition and
// fixed values for two aspects.
const Record& profile() {
    static const Record p = Record::parse(R"({
        "id": "jassen", "name": "Jassen", "site": "NL", "title_text": "Vintage", "position": "before",
        "category_ids": {"NL": {"id": "100101"}},
        "condition_code": "3000", "condition_label": "Used",
        "map_aspect_values": {"Merk": "Acme", "Kleur": "Zwart"}})");
    return p;
}
const Record& settings() {
    static const Record cfg = Record{{"title_coding_enabled", false}, {"profiles", Record::array({profile()})}};
    return cfg;
}
const Record& condition_records() {
    static const Record r = Record::parse(R"([{"id": "1000", "label": "New"}, {"id": "3000", "label": "Used"}])");
    return r;
}
const Record& aspects() {
    static const Record a = Record::parse(R"([
        {"name": "Merk", "values": ["Acme", "Zara"]},
        {"name": "Kleur", "values": ["Zwart", "Blauw"]}])");
    return a;
}

// The profile applied again, as the bucket applies it after each change.
void apply_again(Record& item) {
    static const logic::ConditionIndex options(logic::condition_options_from_records(condition_records()));
    ApplyContext ctx;
    ctx.cfg = &settings();
    ctx.site = "NL";
    ctx.condition_options = [](const Record&) { return &options; };
    apply_profile_rule(item, profile(), ctx);
}

// A local photo's row as the bucket holds it once the profile was applied.
Record fresh_row() {
    Record item{{"key", "b"}, {"source", "local"}, {"qty", 1}, {"price", 5.0}};
    apply_again(item);
    return item;
}

// What the seller sets: one field at a time, or all at once.
struct Values {
    QString title, condition, price, qty, merk;
};

// ---- the ways a value reaches a row ----------------------------------------------------

Record typed(Record item, const Values& v) {
    OwnEditFields state;
    Bucket bucket(state.bucket.fields(), false, false);
    bucket.add(make_draft_item(item), test::bucket_write());
    EditHooks hooks;
    hooks.item_of = [&](const QString& row) { return state.bucket.items.find(row); };
    hooks.condition_options = [](const ItemView&) { return condition_records(); };
    CellEdits edits(state.fields(), Layout::Collections, hooks);
    auto commit = [&](const char* column, const QString& text) {
        if (!text.isEmpty()) edits.commit("b", column, text, {});
    };
    commit("title", v.title);
    commit("condition", v.condition);
    commit("price", v.price);
    commit("qty", v.qty);
    commit("C:Merk", v.merk);
    return *state.bucket.items.find("b");
}

Record item_assistant(const Record& item, const Values& v) {
    ai::ApplyInput in;
    in.aspects = aspects();
    in.condition_options = condition_records();
    auto row = [&](const char* field, const char* kind, const QString& value) {
        if (!value.isEmpty()) in.rows.push_back({field, kind, true, value});
    };
    row("Title", "title", v.title);
    row("Condition", "condition", v.condition);
    row("Price", "price", v.price);
    row("Quantity", "quantity", v.qty);
    row("Merk", "specific", v.merk);
    const ai::ApplyOutcome out = ai::apply_item_assistant(item, in);
    EXPECT_TRUE(out.error.isEmpty()) << out.error.toStdString();
    return out.item;
}

Record bulk_review(Record item, const Values& v) {
    ai::ReviewApplyRow row;
    row.key = "b";
    row.cat_cid = "100101";
    row.title_value = v.title;
    row.title_checked = !v.title.isEmpty();
    auto field = [&](const char* name, const char* type, const QString& value) {
        if (value.isEmpty()) return;
        const std::string key = ai::_bulk_prep_key(type, name).toStdString();
        row.prep_rows.push_back({{"key", key}, {"field", name}, {"ftype", type}});
        row.prep_values[key] = value.toStdString();
        row.prep_checked[key] = true;
    };
    field("Condition", "condition", v.condition);
    field("Price", "price", v.price);
    field("Quantity", "quantity", v.qty);
    field("Merk", "specific", v.merk);
    ai::write_reviewed_row(item, row, "NL", aspects(), condition_records(), "seo");
    return item;
}

// The row as an older version (or another program) wrote it into a draft
// file: the values alone, without the cell editor's locks and overrides.
Record from_a_draft(Record item, const Values& v) {
    for (const char* mark : {"_title_locked", "_condition_locked", "_specifics_overrides"}) item.erase(mark);
    item["profile_id"] = "jassen";  // the row's profile, as Single items saves it
    if (!v.title.isEmpty()) item["clean_title"] = v.title.toStdString();
    if (!v.condition.isEmpty()) {
        item["condition_label"] = v.condition.toStdString();
        item["condition_id"] = "1000";
    }
    if (!v.price.isEmpty()) item["price"] = 12.5;
    if (!v.qty.isEmpty()) item["qty"] = 3;
    if (!v.merk.isEmpty()) item["specifics"]["C:Merk"] = v.merk.toStdString();
    QTemporaryDir dir;
    const QString path = dir.filePath("older.json");
    imports::DraftFile file;
    file.site = "NL";
    file.items = Record::array({item});
    EXPECT_TRUE(imports::write_draft_file(path, file));
    imports::DraftRead read = imports::read_draft_file(path);
    EXPECT_TRUE(read.ok) << read.error.toStdString();
    imports::LoadScope scope;
    scope.cfg = std::make_shared<const Record>(settings());
    scope.single_mode = true;
    const imports::ReadyDraft ready = imports::ready_for_bucket(std::move(read.file), "NL", dir.path(), scope);
    EXPECT_EQ(ready.items.size(), 1u);
    return ready.items.empty() ? Record::object() : *ready.items[0];
}

struct Way {
    const char* name;
    std::function<Record(const Record&, const Values&)> take;
};
const Way kWays[] = {
    {"typed in the cell", typed},
    {"accepted in the Item Assistant", item_assistant},
    {"accepted in Bulk Review", bulk_review},
    {"kept in a draft file without marks", from_a_draft},
};

TEST(KeptValues, WhatTheSellerSetStaysThroughEveryProfileApplication) {
    const Values all{"Blauwe winterjas", "New", "12,50", "3", "Zara"};
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        Record item = way.take(fresh_row(), all);
        // The redraw after the step applies the profile again, and so does
        // every later change of the profile, a draft load, a late answer.
        for (int again = 0; again < 2; ++again) {
            apply_again(item);
            EXPECT_EQ(item["clean_title"], "Blauwe winterjas");
            EXPECT_EQ(item["condition_label"], "New");
            EXPECT_EQ(item["condition_id"], "1000");
            EXPECT_EQ(item["price"], 12.5);
            EXPECT_EQ(item["qty"], 3);
            EXPECT_EQ(item["specifics"]["C:Merk"], "Zara");
            EXPECT_EQ(item["specifics"]["C:Kleur"], "Zwart") << "the profile's value where the seller set none";
        }
    }
}

// One field at a time: the one set stays, every other field still follows
// the profile, so a value is kept only where the seller set it.
TEST(KeptValues, OnlyTheFieldTheSellerSetIsKept) {
    struct Field {
        const char* name;
        Values set;
    };
    const Field fields[] = {
        {"title", {"Blauwe winterjas", "", "", "", ""}},
        {"condition", {"", "New", "", "", ""}},
        {"price", {"", "", "12,50", "", ""}},
        {"quantity", {"", "", "", "3", ""}},
        {"a specific", {"", "", "", "", "Zara"}},
    };
    for (const Way& way : kWays) {
        for (const Field& f : fields) {
            SCOPED_TRACE(std::string(way.name) + ", " + f.name);
            Record item = way.take(fresh_row(), f.set);
            apply_again(item);
            const bool draft = std::string(way.name).starts_with("kept in a draft");
            // A draft row's title and condition are the ones it was saved with.
            EXPECT_EQ(item["clean_title"], !f.set.title.isEmpty() ? "Blauwe winterjas" : "Vintage b");
            EXPECT_EQ(item["condition_id"], !f.set.condition.isEmpty() ? "1000" : "3000");
            EXPECT_EQ(item["price"], !f.set.price.isEmpty() ? 12.5 : 5.0);
            EXPECT_EQ(item["qty"], !f.set.qty.isEmpty() ? 3 : 1);
            EXPECT_EQ(item["specifics"]["C:Merk"], !f.set.merk.isEmpty() ? "Zara" : "Acme");
            if (!draft) continue;
            // The saved row held the profile's values: they stay as saved.
            EXPECT_EQ(item["specifics"]["C:Kleur"], "Zwart");
        }
    }
}

// A row of a draft file: what its profile would not give it is the seller's;
// what the profile gives stays the profile's; without the profile every value
// is the seller's; what it lacks the profile fills in; a row no profile
// rewrites is left as it is.
TEST(KeptValues, ADraftRowsOwnValuesBecomeTheSellers) {
    struct Case {
        const char* name;
        bool saved_under_the_profile;
        Record row;
        Record marks;  // what loading adds to the row
    };
    const Case cases[] = {
        {"the profile's own values", true,
         Record::parse(R"({"key": "b", "clean_title": "Vintage b", "condition_id": "3000", "condition_label": "Used",
                           "specifics": {"C:Merk": "Acme", "C:Kleur": "zwart"}})"),
         Record::object()},
        {"values the profile does not give", true,
         Record::parse(R"({"key": "b", "clean_title": "Nieuwe jas", "condition_id": "1000", "condition_label": "New",
                           "specifics": {"C:Merk": "Zara", "C:Kleur": "Zwart", "C:Maat": ""}})"),
         Record::parse(R"({"_title_locked": true, "_condition_locked": true, "_specifics_overrides": {"C:Merk": "Zara"}})")},
        {"the profile's condition by its label alone", true,
         Record::parse(R"({"key": "b", "clean_title": "Vintage b", "condition_label": "used"})"), Record::object()},
        {"an override of its own stays the override", true,
         Record::parse(R"({"key": "b", "clean_title": "Vintage b", "specifics": {"C:Merk": "Zara"},
                           "_specifics_overrides": {"c:merk": "", "C:Maat": "M"}})"),
         Record::object()},
        {"no profile to tell", false,
         Record::parse(R"({"key": "b", "clean_title": "Vintage b", "condition_id": "3000",
                           "specifics": {"C:Merk": "Acme", "C:Kleur": ""}})"),
         Record::parse(R"({"_title_locked": true, "_condition_locked": true, "_specifics_overrides": {"C:Merk": "Acme"}})")},
        {"nothing to keep", false, Record::parse(R"({"key": "b", "clean_title": "  "})"), Record::object()},
        {"a CSV row", false,
         Record::parse(R"({"key": "b", "clean_title": "Jas", "_inkfrog_source": "csv", "specifics": {"C:Merk": "Zara"}})"),
         Record::object()},
        {"a listing to revise", true,
         Record::parse(R"({"key": "REVISE-1", "clean_title": "Jas", "_revise_marked": true, "condition_id": "1000"})"),
         Record::object()},
    };
    const TokenSource tokens(settings());
    ApplyContext ctx;
    ctx.cfg = &settings();
    ctx.tokens = &tokens;
    ctx.site = "NL";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record row = c.row;
        keep_saved_values(row, c.saved_under_the_profile ? &profile() : nullptr, ctx);
        Record want = c.row;
        for (auto it = c.marks.begin(); it != c.marks.end(); ++it) want[it.key()] = it.value();
        EXPECT_EQ(row, want);
    }
}

}  // namespace
}  // namespace qv::manager
