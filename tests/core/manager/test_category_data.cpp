// The listings manager's category data without a window: what an answer
// leaves cached, one request however many ask, one entry for GB and UK,
// listeners told once per change, answers nobody asks for any more, the
// condition rules and the shared category list, against the stand-in.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "base/async.h"
#include "manager/category_data.h"
#include "server/http_pool.h"
#include "support/core_event_loop.h"
#include "support/fixtures.h"
#include "support/print_qt.h"
#include "category_data_fixture.h"

namespace qv::manager {
namespace {

// Answers come back through queued calls, which need an event loop.
[[maybe_unused]] const auto* const g_app = ::testing::AddGlobalTestEnvironment(new test::CoreAppEnvironment);
using test::pump_until;

using Service = CategoryDataService;
using State = Service::State;
using Kind = Service::Kind;
using What = Service::Change::What;


// Only an answer is kept: condition options from a 200, and from a 404 as
// none; aspects from any status below 400 (an empty body as none). Every
// other status, a lost connection and an unreadable body leave the entry
// unknown, so the next use asks again.
TEST_F(CategoryData, WhatAnAnswerLeavesCached) {
    struct Case {
        const char* name;
        Kind kind;
        const char* category;
        const char* fault;  // "" for the stand-in's own answer
        Record extra;
        std::optional<size_t> cached;  // how many entries the cached value has; nothing when unknown
    };
    const Record options_body = Record::parse(R"({"conditions": [{"id": "1000", "label": "1000 - New"}]})");
    const Case cases[] = {
        {"options: 200", Kind::ConditionOptions, "100101", "", {}, 3},
        {"options: 200, an empty list", Kind::ConditionOptions, "500100", "", {}, 0},
        {"options: 200, the fault's body", Kind::ConditionOptions, "100102", "status", {{"status", 200}, {"body", options_body}}, 1},
        {"options: 404 is none", Kind::ConditionOptions, "300102", "", {}, 0},
        {"options: 500", Kind::ConditionOptions, "400200", "", {}, std::nullopt},
        {"options: 503", Kind::ConditionOptions, "100103", "status", {{"status", 503}}, std::nullopt},
        {"options: 429", Kind::ConditionOptions, "100104", "429", {}, std::nullopt},
        {"options: lost connection", Kind::ConditionOptions, "100105", "close", {}, std::nullopt},
        {"options: unreadable body", Kind::ConditionOptions, "100106", "malformed_json", {}, std::nullopt},
        {"aspects: 200", Kind::Aspects, "300101", "", {}, 12},
        {"aspects: 200, no aspects", Kind::Aspects, "200104", "", {}, 0},
        {"aspects: 200, empty body", Kind::Aspects, "100101", "status", {{"status", 200}, {"body", ""}}, 0},
        {"aspects: 400 for an unknown category", Kind::Aspects, "999999", "", {}, std::nullopt},
        {"aspects: 404", Kind::Aspects, "100102", "404", {}, std::nullopt},
        {"aspects: 500", Kind::Aspects, "100103", "500", {}, std::nullopt},
        {"aspects: lost connection", Kind::Aspects, "100104", "close", {}, std::nullopt},
        {"aspects: unreadable body", Kind::Aspects, "100105", "malformed_json", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* path = c.kind == Kind::Aspects ? "/web/aspects" : "/web/conditions";
        if (*c.fault) server().fault(path, c.fault, 1, c.extra.is_null() ? Record::object() : c.extra);
        const size_t before = requests(path);
        const Service::Answer got = load(c.kind, "NL", c.category);
        const size_t sent = requests(path);
        EXPECT_GT(sent, before);
        const std::optional<Record> value = c.kind == Kind::Aspects ? data->aspects("NL", c.category)
                                                                    : data->condition_options("NL", c.category);
        ASSERT_EQ(value.has_value(), c.cached.has_value());
        EXPECT_EQ(got.value.has_value(), c.cached.has_value()) << "the asker hears what was kept";
        if (c.cached) {
            EXPECT_EQ(value->size(), *c.cached);
            EXPECT_EQ(data->state(c.kind, "NL", c.category), State::Cached);
            EXPECT_TRUE(got.error.isEmpty());
            continue;
        }
        EXPECT_EQ(data->state(c.kind, "NL", c.category), State::Failed) << "failed is not none";
        EXPECT_FALSE(got.error.isEmpty());
        // Unknown: the next use asks again, and a good answer then is kept.
        load(c.kind, "NL", c.category);
        EXPECT_GT(requests(path), sent);
    }
    // An options answer keeps every key of an option, its label cleaned.
    EXPECT_EQ((*data->condition_options("NL", "100102"))[0], Record::parse(R"({"id": "1000", "label": "New"})"));
}

TEST_F(CategoryData, ManyAskersOneRequestAndGbIsUk) {
    server().fault("/web/conditions", "delay", 1, {{"delay_ms", 300}});
    server().fault("/web/aspects", "delay", 1, {{"delay_ms", 300}});
    EXPECT_EQ(data->state(Kind::ConditionOptions, "GB", "620101"), State::Unknown);
    int options_heard = 0, aspects_heard = 0;
    for (const char* site : {"GB", "UK", "uk", " gb "}) {
        data->load_condition_options(site, "620101", [&](const Service::Answer& a) { options_heard += a.value ? 1 : 0; });
        data->load_aspects(site, " 630101 ", 10, [&](const Service::Answer& a) { aspects_heard += a.value ? 1 : 0; });
    }
    EXPECT_EQ(data->state(Kind::ConditionOptions, "UK", "620101"), State::Loading);
    ASSERT_TRUE(pump_until([&] { return options_heard == 4 && aspects_heard == 4; }))
        << options_heard << " " << aspects_heard << " " << server().journal().dump();
    const Record conditions = server().journal_for("/web/conditions");
    ASSERT_EQ(conditions.size(), 1u);
    EXPECT_EQ(conditions[0]["query"]["site"], "UK");
    EXPECT_EQ(conditions[0]["query"]["category_id"], "620101");
    const Record aspects = server().journal_for("/web/aspects");
    ASSERT_EQ(aspects.size(), 1u);
    EXPECT_EQ(aspects[0]["query"]["site"], "UK");

    // Known under both spellings; asking again sends nothing.
    EXPECT_EQ(data->condition_options("GB", "620101"), data->condition_options("UK", "620101"));
    EXPECT_EQ(data->state(Kind::Aspects, "gb", "630101"), State::Cached);
    EXPECT_EQ(Service::aspects_key("GB", "630101"), Service::aspects_key("UK", "630101"));
    EXPECT_EQ(Service::options_key("gb", "620101"), Service::options_key("UK", "620101"));
    bool at_once = false;
    data->load_condition_options("GB", "620101", [&](const Service::Answer&) { at_once = true; });
    EXPECT_TRUE(at_once) << "a cached entry is handed over without waiting";
    EXPECT_EQ(requests("/web/conditions"), 1u);
}

TEST_F(CategoryData, ListenersAreToldOncePerChange) {
    std::vector<Service::Change> heard;
    const int id = data->listen([&](const Service::Change& c) { heard.push_back(c); });
    int answered = 0;
    for (int i = 0; i < 3; ++i) data->load_condition_options("NL", "100101", [&](const Service::Answer&) { ++answered; });
    ASSERT_TRUE(pump_until([&] { return answered == 3; }));
    ASSERT_EQ(heard.size(), 2u) << "one request out, one answer in";
    EXPECT_EQ(heard[0].what, What::Loading);
    EXPECT_EQ(heard[1].what, What::Cached);
    EXPECT_TRUE(heard[1].answered);
    EXPECT_EQ(heard[1].kind, Kind::ConditionOptions);
    EXPECT_EQ(heard[1].key, "v2|NL|100101");
    EXPECT_EQ(heard[1].category, "100101");

    // A store that changes nothing is no news; one that does is news once.
    heard.clear();
    data->store_condition_options("NL", "100101", *data->condition_options("NL", "100101"));
    EXPECT_TRUE(heard.empty());
    data->store_condition_options("nl", "100101", Record::array());
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].what, What::Cached);
    EXPECT_FALSE(heard[0].answered);
    const Record blob = Record::parse(R"({"aspects": [{"name": "Merk"}]})");
    data->store_aspects("NL", "4711", blob);
    data->store_aspects("NL", "4711", blob);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].kind, Kind::Aspects);
    EXPECT_EQ(heard[1].key, "NL:4711");

    // A failure is told once, and the entry stays as it was.
    heard.clear();
    server().fault("/web/conditions", "500");
    load(Kind::ConditionOptions, "NL", "100102");
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].what, What::Failed);
    EXPECT_TRUE(heard[1].answered);

    // A listener that stopped listening hears nothing more.
    data->unlisten(id);
    heard.clear();
    data->store_condition_options("NL", "100102", Record::array());
    EXPECT_TRUE(heard.empty());
}

TEST_F(CategoryData, AnAnswerForACategoryNoLongerAskedForIsDropped) {
    // A is answered late; the asker has moved on to B by then.
    server().fault("/web/aspects", "delay", 1, {{"delay_ms", 500}});
    Service::Asker asker(*data);
    QStringList heard;
    asker.load_aspects("NL", "300101", 10, [&](const Service::Answer&) { heard << "300101"; });
    asker.load_aspects("NL", "200104", 10, [&](const Service::Answer&) { heard << "200104"; });
    ASSERT_TRUE(pump_until([&] {
        return data->state(Kind::Aspects, "NL", "300101") == State::Cached &&
               data->state(Kind::Aspects, "NL", "200104") == State::Cached;
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, QStringList{"200104"}) << "A's answer does not reach the asker";
    // The entry is still kept: it is the category's data, for the next asker.
    EXPECT_EQ(data->aspects("NL", "300101")->size(), 12u);

    // Nothing asked any more: the answer reaches nobody.
    heard.clear();
    asker.load_condition_options("NL", "100101", [&](const Service::Answer&) { heard << "options"; });
    asker.drop();
    ASSERT_TRUE(pump_until([&] { return data->state(Kind::ConditionOptions, "NL", "100101") == State::Cached; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(heard.isEmpty());
}

TEST_F(CategoryData, AnAnswerAfterTheContextWentIsDropped) {
    auto ctx = std::make_unique<QObject>();
    std::unique_ptr<Service> own = make(ctx.get());
    server().fault("/web/conditions", "delay", 1, {{"delay_ms", 300}});
    bool heard = false;
    own->load_condition_options("NL", "100101", [&](const Service::Answer&) { heard = true; });
    ctx.reset();  // the window closed with the request out
    ASSERT_TRUE(pump_until([&] { return requests("/web/conditions") == 1 && network_pool()->activeThreadCount() == 0; }));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(heard);
    EXPECT_FALSE(own->condition_options("NL", "100101"));
}

// (Checking a row's condition once its category's options arrive is the
// bucket door's: test_bucket_door.cpp.)
TEST_F(CategoryData, WhichCategoryAnItemsConditionUses) {
    scope.draft_category = " 100101 ";
    const Record own = Record{{"key", "a"}, {"category_id", "300102"}};
    EXPECT_EQ(data->condition_category_of(own), "100101") << "outside Single items: the draft category";
    scope.single_mode = true;
    EXPECT_EQ(data->condition_category_of(own), "300102") << "Single items: the item's own";
    EXPECT_EQ(data->condition_category_of(Record::object()), "100101") << "else the draft category";
    scope.draft_category.clear();
    EXPECT_EQ(data->condition_options_for(Record::object()), Record::array()) << "no category: no options";

}

TEST_F(CategoryData, TheCategoryListIsReadOnceAndShared) {
    std::vector<Service::CategoryList> got;
    EXPECT_FALSE(data->category_list("NL")) << "not read yet";
    // No copy here and no fetch asked for: there is none.
    data->load_category_list("NL", false, [&](Service::CategoryList l) { got.push_back(l); });
    ASSERT_TRUE(pump_until([&] { return got.size() == 1; }));
    EXPECT_EQ(got[0], nullptr);
    EXPECT_EQ(requests("/web/category-tree"), 0u);

    // Two askers that may fetch: one request, the same list for both.
    data->load_category_list("NL", true, [&](Service::CategoryList l) { got.push_back(l); });
    data->load_category_list("nl", true, [&](Service::CategoryList l) { got.push_back(l); });
    ASSERT_TRUE(pump_until([&] { return got.size() == 3; }));
    ASSERT_TRUE(got[1]);
    EXPECT_EQ(got[1], got[2]);
    EXPECT_GT(got[1]->size(), 1000u);
    EXPECT_EQ(requests("/web/category-tree"), 1u);
    // Read now: the next asker has it at once, without a request.
    bool at_once = false;
    data->load_category_list("NL", true, [&](Service::CategoryList l) { at_once = l == got[1]; });
    EXPECT_TRUE(at_once);
    EXPECT_EQ(data->category_list("NL"), got[1]);

    // Another window reads the copy the first one saved.
    auto ctx = std::make_unique<QObject>();
    std::unique_ptr<Service> second = make(ctx.get());
    Service::CategoryList read;
    second->load_category_list("NL", false, [&](Service::CategoryList l) { read = l; });
    ASSERT_TRUE(pump_until([&] { return read != nullptr; }));
    EXPECT_EQ(*read, *got[1]);
    EXPECT_EQ(requests("/web/category-tree"), 1u);
}

}  // namespace
}  // namespace qv::manager
