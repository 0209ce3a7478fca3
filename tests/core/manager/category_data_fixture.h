#pragma once
// A listings manager's category data without a window, against the
// stand-in: the fixture of the tests of the category data and of the
// bucket's door.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <memory>

#include "base/async.h"
#include "manager/category_data.h"
#include "server/http_pool.h"
#include "support/core_event_loop.h"
#include "support/fixtures.h"

namespace qv::manager {

class CategoryData : public test::ServerTest {
protected:
    void SetUp() override {
        test::ServerTest::SetUp();
        context = std::make_unique<QObject>();
        data = make(context.get());
    }
    void TearDown() override {
        data.reset();
        context.reset();
        // What is still out ends before the server and the settings folder go.
        test::pump_until([] { return network_pool()->activeThreadCount() == 0; });
        QCoreApplication::processEvents();
        test::ServerTest::TearDown();
    }

    std::unique_ptr<CategoryDataService> make(QObject* ctx) {
        const std::string base = server().base_url();
        auto send = pooled_sender(http);
        return std::make_unique<CategoryDataService>(ctx, [base, send] { return CategoryDataService::Server{base, send}; },
                                         [this] { return scope; });
    }
    size_t requests(const char* path) { return server().journal_for(path).size(); }

    // Loads and waits for the answer; the answer handed to the asker.
    CategoryDataService::Answer load(CategoryDataService::Kind kind, const QString& site, const QString& cid) {
        bool done = false;
        CategoryDataService::Answer got;
        auto take = [&](const CategoryDataService::Answer& a) {
            got = a;
            done = true;
        };
        if (kind == CategoryDataService::Kind::Aspects) data->load_aspects(site, cid, 10, take);
        else data->load_condition_options(site, cid, take);
        EXPECT_TRUE(test::pump_until([&] { return done; }));
        return got;
    }

    std::shared_ptr<api::HttpPool> http = std::make_shared<api::HttpPool>(4);
    CategoryDataService::Scope scope{"NL", false, {}, {}};
    std::unique_ptr<QObject> context;
    std::unique_ptr<CategoryDataService> data;
};

}  // namespace qv::manager
