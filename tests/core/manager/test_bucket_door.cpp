// The bucket's door without a window, against the stand-in: a step over the
// rows of a press is one step of undo whatever it writes (a category with
// its condition checked, a profile, a store category), and a late answer
// lands only on a row that still holds what it was asked for, within the
// step that asked for it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <memory>

#include "base/async.h"
#include "ai/assistant_writes.h"
#include "manager/bucket_document.h"
#include "manager/bucket_door.h"
#include "manager/category_data.h"
#include "manager/late_answers.h"
#include "manager/profile_rules.h"
#include "server/http_pool.h"
#include "support/bucket_write.h"
#include "support/core_event_loop.h"
#include "support/fixtures.h"
#include "support/print_qt.h"
#include "category_data_fixture.h"

namespace qv::manager {
namespace {

[[maybe_unused]] const auto* const g_door_app = ::testing::AddGlobalTestEnvironment(new test::CoreAppEnvironment);
using test::pump_until;

class Door : public CategoryData {
protected:
    void SetUp() override {
        CategoryData::SetUp();
        scope.single_mode = true;
        // The window lands what waited for a category's options once they are stored.
        data->listen([this](const CategoryDataService::Change& c) {
            if (c.what != CategoryDataService::Change::What::Cached ||
                c.kind != CategoryDataService::Kind::ConditionOptions)
                return;
            if (const auto options = data->condition_options(c.site, c.category))
                door().land_condition_options(c.key, *options);
        });
    }

    // The fixture's one document, opened on first use: the hooks read the
    // fixture's settings, site and refusal as they stand at each call.
    BucketDoor& door() {
        if (!doc.is_open()) {
            EditHooks h;
            h.item_of = [this](const QString& row) { return state.bucket.items.find(row); };
            h.profile_scope = [this] {
                ProfileScope ps;
                ps.site = "NL";
                ps.single_mode = true;
                ps.snapshot = std::make_shared<const Record>(cfg);
                for (const Record& p : cfg.value("profiles", Record::array()))
                    ps.profile_label_to_id[p.value("name", "")] = p.value("id", "");
                return ps;
            };
            h.settings_now = [this] { return cfg; };
            h.status = [this](const QString& text) { told = text; };
            h.window_now = [this] { return site.isEmpty() ? Record::object() : Record{{"site", to_std(site)}}; };
            h.take_site = [this](const QString& s) {
                if (refuse_site) return false;
                site = s;
                return true;
            };
            doc.open(Layout::SingleItems, *data, h);
        }
        return doc.door();
    }
    // A value picked for these rows on the site the window shows.
    Landed pick_for(std::initializer_list<DraftItem> items, const SiteChange& change) {
        return door().take(door().opening(rows_of(items)), change);
    }
    DraftItem add(const Record& row) {
        const DraftItem item = make_draft_item(row);
        state.bucket.items.append(item, test::bucket_write());
        return item;
    }
    static PressedRows rows_of(std::initializer_list<DraftItem> items) {
        RowItems rows;
        for (const DraftItem& i : items) rows.push_back({draft_key(*i), i});
        return PressedRows::of(rows);
    }
    BucketDocument doc;
    OwnEditFields& state = test::document_fields(doc);
    LateAnswers& late = state.steps.late_answers();
    Record cfg = Record::object();  // the settings as saved
    QString site;                   // the window's site ("": the door keeps none)
    bool refuse_site = false;       // switching the window's site back is refused
    QString told;                   // the status line
};

// A category picked for four rows while its condition options are unknown:
// when they arrive, each row that still shows that category has its
// condition checked (one the category refuses goes, with its lock), as part
// of the pick's step; a row picked into another category meanwhile, a row
// that left the bucket and a newcomer with its key take nothing. Undo of the
// pick takes the late part back with it. Answered at once, the same.
TEST_F(Door, ALateConditionAnswerLandsOnlyWhereTheRowStillShowsItsCategory) {
    for (const bool late_answer : {true, false}) {
        SCOPED_TRACE(late_answer ? "answered late" : "answered at once");
        state.bucket.items.clear(test::bucket_write());
        door().edits().clear();
        late.clear();
        const DraftItem a = add({{"key", "a"}, {"category_id", "100101"}, {"condition_id", "1500"},
                                 {"condition_label", "New other"}, {"_condition_locked", true}});
        const DraftItem b = add({{"key", "b"}, {"category_id", "100101"}, {"condition_id", "3000-USED"},
                                 {"condition_label", "x"}});
        const DraftItem c = add({{"key", "c"}, {"category_id", "100101"}, {"condition_id", "1000"},
                                 {"condition_label", "New"}});
        const DraftItem d = add({{"key", "d"}, {"category_id", "100101"}, {"condition_id", "1000"}});
        const Record a_was = *a, b_was = *b;
        // The options of 100102 are known; those of 200101 are asked for (or known already).
        data->store_condition_options("NL", "100102", Record::parse(R"([{"id": "1000", "label": "New"}])"));
        if (!late_answer)
            data->store_condition_options(
                "NL", "200101",
                Record::parse(R"([{"id": "1000", "label": "New"}, {"id": "3000", "label": "Used"}])"));
        const size_t asked = requests("/web/conditions");

        const Landed picked = pick_for({a, b, c, d}, RowChanges::category("200101", "Dames"));
        EXPECT_EQ(picked.reached, 4);
        EXPECT_EQ(state.steps.undo().size(), 1u) << "one step";
        const std::uint64_t pick = state.steps.undo().back().step;
        if (late_answer) {
            EXPECT_EQ((*a)["condition_id"], "1500") << "left alone while the options are unknown";
            // Meanwhile: c picked into another category, d removed, a newcomer under d's key.
            pick_for({c}, RowChanges::category("100102", "Heren"));
            door().remove(rows_of({d}));
            const ItemView newcomer = door().append_row({{"key", "d"}, {"category_id", "200101"}, {"condition_id", "1500"}});
            ASSERT_TRUE(pump_until([&] { return (*a)["condition_id"] == ""; }));
            EXPECT_EQ(requests("/web/conditions"), asked + 1) << "one request";
            EXPECT_EQ((*c)["category_id"], "100102");
            EXPECT_EQ((*c)["condition_id"], "1000") << "a row that shows another category takes nothing";
            EXPECT_EQ((*d)["condition_id"], "1000") << "a row that left takes nothing";
            EXPECT_EQ((*newcomer)["condition_id"], "1500") << "the answer was not asked for the newcomer";
            // Back to the pick: the later steps undone first.
            for (int i = 0; i < 3; ++i) door().edits().undo();
        }
        EXPECT_EQ((*a)["condition_id"], "");
        EXPECT_EQ((*a)["condition_label"], "");
        EXPECT_FALSE(a->contains("_condition_locked")) << "a condition the category refuses goes with its lock";
        EXPECT_EQ((*b)["condition_id"], "3000");
        EXPECT_EQ((*b)["condition_label"], "Used");
        ASSERT_EQ(state.steps.undo().back().step, pick);
        door().edits().undo();
        EXPECT_EQ(*a, a_was) << "undo of the pick takes its late part back too";
        EXPECT_EQ(*b, b_was);
    }
}

// Once the step that asked was undone, its answer changes nothing.
TEST_F(Door, AnAnswerForAStepTakenBackChangesNothing) {
    const DraftItem a = add({{"key", "a"}, {"category_id", "100101"}, {"condition_id", "1500"},
                             {"condition_label", "New other"}, {"_condition_locked", true}});
    server().fault("/web/conditions", "hold");
    pick_for({a}, RowChanges::category("200101", "Dames"));
    ASSERT_TRUE(pump_until([&] { return server().held() == 1; }));
    door().edits().undo();
    const Record was = *a;
    server().release_held();
    ASSERT_TRUE(pump_until([&] { return data->condition_options("NL", "200101").has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(*a, was);
    door().edits().redo();
    EXPECT_EQ((*a)["category_id"], "200101") << "redo gives the pick again";
}

// A row without a condition takes a profile while its category's condition
// options are on their way; the seller takes another step before they
// arrive. The answer belongs to the profile's step: Ctrl+Z of the later step
// keeps the condition it brought, Ctrl+Z of the profile gives back the row
// without one (the fields absent, not emptied), and redo brings both again.
TEST_F(Door, AnAnswerThatArrivesAfterALaterStepBelongsToTheStepThatAskedForIt) {
    // One profile (and category) per case, so that each case's options are still unknown.
    cfg = Record::parse(R"({"site": "NL", "profiles": [
        {"id": "jassen", "name": "Jassen", "site": "NL", "condition_label": "Used",
         "category_ids": {"NL": {"id": "100101", "name": "Jassen", "path": "Kleding > Jassen"}}},
        {"id": "truien", "name": "Truien", "site": "NL", "condition_label": "Used",
         "category_ids": {"NL": {"id": "100102", "name": "Truien", "path": "Kleding > Truien"}}},
        {"id": "dames", "name": "Dames", "site": "NL", "condition_label": "Used",
         "category_ids": {"NL": {"id": "200101", "name": "Dames", "path": "Kleding > Dames"}}}]})");
    struct Later {
        const char* name;
        const char* profile;
        std::function<void(const DraftItem&)> take;
    };
    const Later laters[] = {
        {"the store-category picker", "jassen",
         [this](const DraftItem& r) { pick_for({r}, RowChanges::store_category("20", "Kleding")); }},
        {"Save in the one-item specifics form", "truien",
         [this](const DraftItem& r) { pick_for({r}, RowChanges::specifics({{"C:Merk", "Acme"}}, {{"C:Merk", "Acme"}})); }},
        {"a picture taken off", "dames",
         [this](const DraftItem& r) { door().take(rows_of({r}), RowChanges::remove_picture(0, QString())); }},
    };
    for (const Later& later : laters) {
        SCOPED_TRACE(later.name);
        state.bucket.items.clear(test::bucket_write());
        door().edits().clear();
        late.clear();
        const DraftItem r = add({{"key", "r"}, {"images", {"/tmp/r.jpg"}}});
        const Record was = *r;
        server().fault("/web/conditions", "hold");
        door().take(rows_of({r}), RowChanges::profile(later.profile));
        ASSERT_EQ(state.steps.undo().size(), 1u);
        ASSERT_TRUE(pump_until([&] { return server().held() == 1; }));
        EXPECT_FALSE(r->contains("condition_id")) << "left alone while the options are unknown";
        const Record profiled = *r;
        later.take(r);
        ASSERT_EQ(state.steps.undo().size(), 2u) << "one step each";
        const Record both = *r;
        server().release_held();
        ASSERT_TRUE(pump_until([&] { return r->contains("condition_id"); }));
        EXPECT_EQ((*r)["condition_id"], "3000");
        EXPECT_EQ(state.steps.undo().size(), 2u) << "the answer joins a step, it is none";
        const auto with_answer = [](Record r) {
            r["condition_id"] = "3000";
            r["condition_label"] = "Used";
            return r;
        };
        ASSERT_TRUE(door().edits().undo());
        EXPECT_EQ(*r, with_answer(profiled)) << "the later step's undo keeps what the profile's answer brought";
        ASSERT_TRUE(door().edits().undo());
        EXPECT_EQ(*r, was) << "the profile's undo gives back the row without a condition";
        ASSERT_TRUE(door().edits().redo());
        ASSERT_TRUE(door().edits().redo());
        EXPECT_EQ(*r, with_answer(both));
    }
}

// A profile pasted over a row's own values, taken back: every field the
// profile changed comes back as it was (its own specifics and overrides, a
// locked condition, the store category); redo gives the profile again.
TEST_F(Door, UndoOfAPastedProfileGivesBackTheRowsOwnValues) {
    cfg = Record::parse(R"({"site": "NL", "profiles": [
        {"id": "jassen", "name": "Jassen", "site": "NL", "map_aspect_values": {"Merk": "Nike"},
         "category_ids": {"NL": {"id": "100101", "name": "Jassen", "path": "Kleding > Jassen"}}},
        {"id": "truien", "name": "Truien", "site": "NL", "map_aspect_values": {"Merk": "Adidas"},
         "category_ids": {"NL": {"id": "100102", "name": "Truien", "path": "Kleding > Truien"}}}]})");
    const DraftItem r = add({{"key", "r"},
                             {"profile_label", "Jassen"},
                             {"profile_id", "jassen"},
                             {"category_id", "100101"},
                             {"store_category_id", "7"},
                             {"specifics", {{"C:Merk", "Nike"}, {"C:Kleur", "Blauw"}, {"C:Maat", "L"}}},
                             {"_specifics_overrides", {{"C:Kleur", "Blauw"}, {"C:Maat", "L"}}},
                             {"condition_id", "3000"},
                             {"condition_label", "Used"},
                             {"_condition_locked", true}});
    const Record before = *r;
    BucketDoor& d = door();
    d.edits().copy("profile", "Truien");
    ASSERT_TRUE(d.edits().paste("r", "profile", {"r"}));
    ASSERT_EQ((*r)["profile_id"], "truien");
    ASSERT_EQ((*r)["category_id"], "100102");
    EXPECT_EQ(state.steps.undo().size(), 1u) << "one step";
    ASSERT_TRUE(d.edits().undo());
    EXPECT_EQ(*r, before);
    ASSERT_TRUE(d.edits().redo());
    EXPECT_EQ((*r)["profile_id"], "truien");
    EXPECT_EQ((*r)["category_id"], "100102");
}

// A late answer lands only where the row still holds what it was asked
// for, and is a fact of that: every state undo and redo keep in which the
// row holds those photos has it, and no other.
TEST_F(Door, ALateAnswerIsAFactOfThePhotosItWasAskedAbout) {
    const DraftItem a = add({{"key", "a"}, {"images", {"/tmp/a1.jpg", "/tmp/a2.jpg"}}, {"price", 5}});
    const Record answer{{"title", "Jas"}};
    // Asked before the photos moved: the answer finds other photos and lands nowhere.
    const Asked early = door().asking(a);
    door().take(rows_of({a}), RowChanges::move_photo(0, 1));
    const Record moved = *a;
    const LateLanding refused = door().land(early, ai::AssistantWrites::ai_answer(answer));
    EXPECT_EQ(refused.outcome, LateLanding::Outcome::RowChanged);
    EXPECT_EQ(refused.notice("The AI answer"),
              "The AI answer was not applied to \"a\": its photos, description or category changed meanwhile.");
    EXPECT_EQ(*a, moved);
    // Asked now, then a step of another field: the answer lands, outside undo.
    const Asked now = door().asking(a);
    ASSERT_TRUE(door().edits().commit("a", "price", "9", {}));
    const size_t steps = state.steps.undo().size();
    EXPECT_EQ(door().land(now, ai::AssistantWrites::ai_answer(answer)).outcome, LateLanding::Outcome::Landed);
    EXPECT_EQ(state.steps.undo().size(), steps) << "an answer is no step";
    EXPECT_EQ((*a)["ai_result"], answer);
    ASSERT_TRUE(door().edits().undo());
    EXPECT_EQ((*a)["ai_result"], answer) << "the price's undo keeps it: the photos are the same";
    ASSERT_TRUE(door().edits().undo());
    EXPECT_FALSE(a->contains("ai_result")) << "with the photos before the move, no answer";
    EXPECT_FALSE(a->contains("description_source"));
    ASSERT_TRUE(door().edits().redo());
    EXPECT_EQ((*a)["ai_result"], answer) << "with them again, the answer is back";
    ASSERT_TRUE(door().edits().redo());
    EXPECT_EQ((*a)["price"], 9);
    // An answer for a row that left lands nowhere either.
    const Asked gone = door().asking(a);
    door().remove(rows_of({a}));
    EXPECT_EQ(door().land(gone, ai::AssistantWrites::ai_answer({{"title", "Later"}})).outcome, LateLanding::Outcome::Left);
}

// A step is taken back only on the site it left the bucket on, and a step
// that switched the site only once the window can go back to that site.
TEST_F(Door, AStepIsTakenBackOnlyOnItsOwnSite) {
    site = "NL";
    const DraftItem a = add({{"key", "a"}, {"price", 5}});
    ASSERT_TRUE(door().edits().commit("a", "price", "9", {}));
    site = "DE";  // the window went to another site outside the history
    EXPECT_FALSE(door().edits().undo());
    EXPECT_EQ((*a)["price"], 9);
    EXPECT_EQ(told, "Nothing was undone: that step was taken on eBay NL. Switch to eBay NL to undo it.");
    site = "NL";
    // A switch as a step: the price typed on DE goes with it.
    {
        BucketDoor& d = door();
        const BucketDoor::Step step = d.step();
        site = "DE";
        ASSERT_TRUE(d.edits().commit("a", "price", "12", {}));
    }
    refuse_site = true;
    EXPECT_FALSE(door().edits().undo());
    EXPECT_EQ(site, "DE");
    EXPECT_EQ((*a)["price"], 12);
    EXPECT_EQ(told, "Nothing was undone: the window could not be switched to eBay NL.");
    refuse_site = false;
    ASSERT_TRUE(door().edits().undo());
    EXPECT_EQ(site, "NL");
    EXPECT_EQ((*a)["price"], 9);
    ASSERT_TRUE(door().edits().redo());
    EXPECT_EQ(site, "DE");
    EXPECT_EQ((*a)["price"], 12);
}

// The door by type: the compiler takes only the safe form.
template <class D>
concept LandsWithoutWhatItAsked = requires(D& d, ItemView row, RowChange change) { d.land(row, change); };
template <class D>
concept LandsWithSomeFields = requires(D& d, ItemView row, RowChange change, FieldStates asked) {
    d.land(row, change, asked);
};
template <class D>
concept AppliesOutsideAnyScope = requires(D& d, ItemViews rows, Record cfg) { d.apply_profiles(rows, cfg); };
template <class D>
concept FillsOutsideAnyScope = requires(D& d, ItemViews rows, Record cfg) { d.fill_defaults(rows, cfg, true, true); };
template <class D>
concept RemapsOutsideAnyScope = requires(D& d, Record cfg, QString s) { d.remap_for_site(cfg, s, s); };
template <class D>
concept RelabelsOutsideAnyScope = requires(D& d) { d.relabel_rows(); };
template <class D>
concept RevalidatesFromOutside = requires(D& d, DraftItem item, QString id) { d.revalidate_condition(item, id); };
template <class S>
concept StacksTakeEntries = requires(S& s, UndoBatch b) {
    s.undo().push_back(b);
} || requires(S& s, UndoBatch b) { s.redo().push_back(b); } || requires(S& s) { s.m_undo; };
static_assert(!LandsWithoutWhatItAsked<BucketDoor>);
static_assert(!LandsWithSomeFields<BucketDoor>);
static_assert(!std::is_default_constructible_v<Asked>);
static_assert(!AppliesOutsideAnyScope<BucketDoor>);
static_assert(!FillsOutsideAnyScope<BucketDoor>);
static_assert(!RemapsOutsideAnyScope<BucketDoor>);
static_assert(!RelabelsOutsideAnyScope<BucketDoor>);
static_assert(!RevalidatesFromOutside<BucketDoor>);
static_assert(!StacksTakeEntries<BucketSteps>);
static_assert(!std::is_constructible_v<BucketDoor::Load, BucketSteps&>);
static_assert(!std::is_constructible_v<BucketHistory, HistoryFields>);
// What a write runs in is the door's alone: no scope is made or derived
// elsewhere, and no reason to follow is claimed outside it.
struct OwnScope : BucketDoor::Scope {
    using Scope::Scope;
};
static_assert(!std::is_constructible_v<OwnScope, BucketSteps&>);
static_assert(std::is_final_v<BucketDoor::Step> && std::is_final_v<BucketDoor::Load> &&
              std::is_final_v<BucketDoor::Following>);
static_assert(!std::is_constructible_v<BucketDoor::Step, BucketDoor&>);
static_assert(!std::is_constructible_v<BucketDoor::Following, const BucketDoor&, BucketDoor::Following::Why>);
static_assert(!std::is_constructible_v<BucketDoor::Following, BucketSteps&, BucketDoor::Following::Why>);
// One door per document: none is made or copied beside it.
static_assert(!std::is_constructible_v<BucketDoor, EditFields, Layout, EditHooks, CategoryDataService&>);
static_assert(!std::is_copy_constructible_v<BucketDoor>);
// The document's history is there to read: its stacks, its waiting answers.
template <class D>
concept HandsOutItsHistory = requires(D& d) { d.steps().late_answers().clear(); };
static_assert(!HandsOutItsHistory<BucketDocument>);
static_assert(requires(const BucketDocument& d) { d.steps().late_answers().waits(QString()); });
// The write key has no friend left open to define.
static_assert(!std::is_default_constructible_v<BucketWrite>);
// A value of a site lands only with what its picker was opened for.
template <class D>
concept TakesASiteValueWithoutItsPicker = requires(D& d, PressedRows rows, SiteChange change) { d.take(rows, change); };
static_assert(!TakesASiteValueWithoutItsPicker<BucketDoor>);
static_assert(!std::is_default_constructible_v<OpenedFor>);
// (The safe forms themselves compile.)
static_assert(requires(BucketDoor& d, const Asked& asked, RowChange change) { d.land(asked, change); });
static_assert(requires(BucketDoor& d, const BucketDoor::Scope& scope, ItemViews rows, Record cfg) {
    d.apply_profiles(scope, rows, cfg);
    d.fill_defaults(scope, rows, cfg, true, true);
    d.relabel_rows(scope);
});
static_assert(requires(const BucketSteps& s) { s.undo().size(); });

}  // namespace
}  // namespace qv::manager
