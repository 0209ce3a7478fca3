// The stand-in's answers to the listings manager: the paged listings of the
// sample accounts, picture lists, item specifics, aspects, the variations
// flag and the listing pictures, with the /__stub/listings switches that
// shape them and the faults that break them.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/http_client.h"
#include "support/fixtures.h"

namespace qv::test {
namespace {

using api::HttpClient;
using api::HttpRequest;
using api::HttpResponse;

const std::string kRoutesToken(64, 'c');

class ListingsStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        server().reset();
        server().control("POST", "/__stub/signin", {{"user", "seller_one"}, {"token", kRoutesToken}});
    }
    DevServer& server() { return DevServer::shared(); }

    HttpResponse get(const std::string& path, api::Params query = {}, long timeout_ms = 10000) {
        HttpRequest req = HttpRequest::get(server().base_url() + path, std::move(query), timeout_ms);
        req.headers.emplace_back("Authorization", "Bearer " + kRoutesToken);
        return http.send(req);
    }
    // One page as the listings manager asks for it.
    Record page(int n, const std::string& site = "") {
        HttpResponse r = get("/web/listings", {{"status", "All"}, {"site", site}, {"sort", "newest"},
                                               {"per_page", "200"}, {"q", ""}, {"page", std::to_string(n)}});
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json();
    }
    void switches(const Record& body) {
        const Record r = server().control("POST", "/__stub/listings", body);
        ASSERT_TRUE(r.is_object()) << r.dump();
    }

    HttpClient http;
};

std::string id_of(const Record& item) {
    for (const char* key : {"item_id", "ItemID"})
        if (item.contains(key)) return item[key].get<std::string>();
    return {};
}

// The ids of a page's listings, in the page's order.
std::vector<std::string> page_ids(const Record& page) {
    std::vector<std::string> out;
    for (const Record& item : page["items"]) out.push_back(id_of(item));
    return out;
}

TEST_F(ListingsStandIn, TwentyThousandListingsInOneHundredPages) {
    std::set<std::string> ids;
    int variations = 0;
    std::set<std::string> sites;
    for (int n = 1; n <= 100; ++n) {
        const Record p = page(n);
        ASSERT_EQ(p["total_pages"], 100);
        ASSERT_EQ(p["items"].size(), 200u) << "page " << n;
        for (const Record& item : p["items"]) {
            ids.insert(id_of(item));
            if (item.value("has_variations", false)) ++variations;
            sites.insert(item.contains("site") ? item["site"].get<std::string>() : item["Site"].get<std::string>());
        }
    }
    EXPECT_EQ(ids.size(), 20000u) << "every listing once";
    EXPECT_GT(variations, 1000);
    EXPECT_EQ(sites, (std::set<std::string>{"NL", "DE", "UK"}));
    EXPECT_EQ(page(1)["items"], page(1)["items"]) << "the same listings every time";

    // One source site only; GB is the British site.
    const Record de = page(1, "DE");
    EXPECT_LT(de["total_entries"].get<int>(), 20000);
    for (const Record& item : de["items"]) EXPECT_EQ(item.value("site", item.value("Site", "")), "DE");
    EXPECT_EQ(page(1, "GB")["total_entries"], page(1, "UK")["total_entries"]);

    // The other accounts are smaller, on their own sites.
    server().control("POST", "/__stub/signin", {{"user", "john doe/shop"}, {"token", kRoutesToken}});
    const Record john = page(1);
    EXPECT_EQ(john["total_pages"], 1);
    EXPECT_EQ(john["items"][0].value("site", ""), "DE");
}

TEST_F(ListingsStandIn, SwitchesShapeThePages) {
    switches({{"pages", 3}});
    EXPECT_EQ(page(1)["total_pages"], 3);
    EXPECT_EQ(page(3)["items"].size(), 200u);
    EXPECT_TRUE(page(4)["items"].empty());

    switches({{"pages", 103}});
    EXPECT_EQ(page(1)["total_pages"], 103) << "more than the 100 pages the program reads";

    switches({{"pages", 2}, {"duplicate_ids", true}});
    const Record first = page(1), second = page(2);
    ASSERT_EQ(second["items"].size(), 203u);
    EXPECT_EQ(id_of(second["items"][0]), id_of(first["items"][197])) << "the last ids of page 1 come again";

    switches({{"duplicate_ids", nullptr}, {"empty_first_page", true}});
    EXPECT_TRUE(page(1)["items"].empty());
    EXPECT_EQ(page(1)["total_pages"], 2);
    EXPECT_EQ(page(2)["items"].size(), 200u);

    switches({{"empty_first_page", nullptr}, {"empty_page", 2}, {"pages", 3}});
    EXPECT_EQ(page(1)["items"].size(), 200u);
    EXPECT_TRUE(page(2)["items"].empty());
    EXPECT_EQ(page(2)["total_pages"], 3);

    // A server that ignores the page size, or sends a page count of its own.
    switches({{"empty_page", nullptr}, {"count", 700}, {"page_size", 300}, {"total_pages", 1e300}});
    const Record big = page(1);
    EXPECT_EQ(big["items"].size(), 300u);
    EXPECT_EQ(big["total_pages"], 1e300);
    EXPECT_EQ(page(3)["items"].size(), 100u);
    switches({{"count", nullptr}, {"page_size", nullptr}, {"total_pages", nullptr}, {"pages", 2}});

    switches({{"bare_list", true}});
    const Record bare = page(1);
    ASSERT_TRUE(bare.is_array());
    EXPECT_EQ(bare.size(), 200u);

    EXPECT_EQ(server().control("GET", "/__stub/listings"), Record::parse(R"({"pages": 2, "bare_list": true})"));
    EXPECT_THROW(server().control("POST", "/__stub/listings", {{"colour", "red"}}), std::runtime_error)
        << "an unknown switch is refused";
    server().control("DELETE", "/__stub/listings");
    EXPECT_EQ(page(1)["total_pages"], 100);
}

// The other answer shapes a listings endpoint may give, and an account that
// changes while its pages are read.
TEST_F(ListingsStandIn, OtherShapesAndAnAccountThatChanges) {
    switches({{"count", 450}});
    const std::vector<std::string> p1 = page_ids(page(1)), p2 = page_ids(page(2)), p3 = page_ids(page(3));
    ASSERT_EQ(p2.size(), 200u);

    switches({{"pages_only", true}});
    const Record bare = page(2);
    EXPECT_EQ(bare, (Record{{"items", bare["items"]}, {"total_pages", 3}})) << "no total, page size or page number";
    EXPECT_EQ(page_ids(bare), p2);

    switches({{"pages_only", nullptr}, {"first_page", 0}});
    EXPECT_EQ(page_ids(page(1)), p2) << "page 1 is the second";
    EXPECT_EQ(page_ids(page(2)), p3);
    EXPECT_TRUE(page(3)["items"].empty());
    EXPECT_EQ(page(3)["total_pages"], 3);

    switches({{"first_page", nullptr}, {"later_page_size", 250}});
    EXPECT_EQ(page(1)["per_page"], 200);
    const Record later = page(2);
    EXPECT_EQ(later["per_page"], 250);
    EXPECT_EQ(later["total_pages"], 2);
    EXPECT_EQ(id_of(later["items"][0]), id_of(page(1)["items"][0]).substr(0, 2) + "0000000250") << "50 passed over";

    switches({{"later_page_size", nullptr}, {"page_error", {{"page", 1}, {"error", "upstream timed out"}}}});
    EXPECT_EQ(page(1), (Record{{"items", Record::array()}, {"error", "upstream timed out"}}));
    EXPECT_EQ(page_ids(page(2)), p2);

    // The account changes after the first page answered, and stays changed.
    struct Change {
        const char* change;
        int total;
        size_t place;  // on page 2
        std::string there;
    };
    const Change changes[] = {
        {"insert_top", 451, 0, p1[199]}, {"swap", 450, 5, p1[5]}, {"leave_read", 449, 0, p2[1]}};
    for (const Change& c : changes) {
        SCOPED_TRACE(c.change);
        server().control("DELETE", "/__stub/listings");
        switches({{"count", 450}, {"change", c.change}});
        EXPECT_EQ(page_ids(page(1)), p1) << "as it was";
        const Record second = page(2);
        EXPECT_EQ(second["total_entries"], c.total);
        EXPECT_EQ(id_of(second["items"][c.place]), c.there);
        EXPECT_EQ(page(1)["total_entries"], c.total) << "changed for good";
    }
    EXPECT_EQ(id_of(page(1)["items"][0]), p1[0]);
    server().control("DELETE", "/__stub/listings");
    switches({{"count", 450}, {"change", "insert_top"}});
    EXPECT_EQ(id_of(page(2)["items"][0]), p2[0]) << "the switches set again: the count starts again";
    EXPECT_EQ(id_of(page(1)["items"][0]), "110000000450") << "the new listing, at the top";
}

// Servers that do not keep their list newest first nor to their pages: a
// listing new below the top, a listing shown beyond a page's size, pages
// answered in a given order; and the details of a listing held or ended.
TEST_F(ListingsStandIn, ListingsBelowTheTopBeyondAPageAndInTheirTurn) {
    switches({{"count", 450}});
    const std::vector<std::string> p1 = page_ids(page(1)), p2 = page_ids(page(2)), p3 = page_ids(page(3));

    // A new listing at place 300 once page 1 was answered; listing 250 ends then.
    switches({{"inserts", {{"at", 300}, {"after_page", 1}}}, {"ends", {{"listing", 250}, {"after_page", 1}}}});
    EXPECT_EQ(page_ids(page(1)), p1);
    const Record second = page(2);
    EXPECT_EQ(second["total_entries"], 450) << "one gone, one new";
    EXPECT_EQ(id_of(second["items"][50]), p2[51]);
    EXPECT_EQ(id_of(second["items"][100]), "110800000000") << "the new one, at place 300 of the list as it is then";
    EXPECT_EQ(page_ids(page(3)), p3);

    // The next page's first after every page but the last, beyond its size.
    server().control("DELETE", "/__stub/listings");
    switches({{"count", 450}, {"beyond", {{"listing", "next"}}}});
    Record first = page(1);
    EXPECT_EQ(first["items"].size(), 201u);
    EXPECT_EQ(id_of(first["items"][200]), p2[0]);
    EXPECT_EQ(first["total_entries"], 450) << "it takes no place";
    EXPECT_EQ(id_of(page(2)["items"][200]), p3[0]);
    EXPECT_EQ(page_ids(page(3)), p3) << "the last page shows none";
    // A listing pinned on top of every page.
    switches({{"beyond", {{"listing", 10}, {"at", "top"}, {"pages", {1, 2, 3}}}}});
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(id_of(page(n)["items"][0]), p1[10]) << "page " << n;

    // Pages answered in the order given: page 3 waits until page 2 was.
    server().control("DELETE", "/__stub/listings");
    switches({{"count", 450}, {"answer_order", {2, 3}}, {"change", "insert_top"}, {"change_after", 1}});
    std::vector<std::string> third;
    std::thread later([&] {
        HttpClient own;  // a client of its own on this thread
        HttpRequest req = HttpRequest::get(server().base_url() + "/web/listings",
                                           {{"per_page", "200"}, {"page", "3"}}, 20000);
        req.headers.emplace_back("Authorization", "Bearer " + kRoutesToken);
        third = page_ids(own.send(req).json());
    });
    EXPECT_EQ(page_ids(page(2)), p2) << "answered first, before the change";
    later.join();
    EXPECT_EQ(third.front(), p2[199]) << "answered after it, the change in it";

    // The details of a listing the account holds now, and of one that ended.
    server().control("DELETE", "/__stub/listings");
    switches({{"count", 450}, {"ends", {{"listing", 7}}}});
    const Record held = get("/web/listing_details", {{"item_id", p1[6]}, {"site", ""}}).json();
    EXPECT_EQ(held["ok"], true);
    EXPECT_EQ(held["item_id"], p1[6]);
    // An ended listing answers `ok` false and nothing else: what the sync
    // takes for ended. An id that was never the account's answers an error.
    const Record ended = get("/web/listing_details", {{"item_id", p1[7]}, {"site", ""}}).json();
    EXPECT_EQ(ended, Record({{"ok", false}}));
    EXPECT_EQ(get("/web/listing_details", {{"item_id", "110000099999"}, {"site", ""}}).json(), Record({{"ok", false}}));
    const Record never = get("/web/listing_details", {{"item_id", "999"}, {"site", ""}}).json();
    EXPECT_EQ(never["ok"], false);
    EXPECT_TRUE(never.contains("error"));
    // A fault for one listing's details hits that listing alone.
    server().fault("/web/listing_details", "500", -1, {{"query", {{"item_id", p1[6]}}}});
    EXPECT_EQ(get("/web/listing_details", {{"item_id", p1[6]}, {"site", ""}}).status, 500);
    EXPECT_EQ(get("/web/listing_details", {{"item_id", p1[8]}, {"site", ""}}).json()["ok"], true);
    EXPECT_EQ(get("/web/listing_details", {{"item_id", p1[6]}, {"site", ""}}).status, 500);
    server().control("DELETE", "/__stub/faults");
}

TEST_F(ListingsStandIn, FaultsOfTheListingsEndpointAndTheJournal) {
    server().fault("/web/listings", "status", 1, {{"status", 500}, {"body", "upstream answered 400 Bad Request"}});
    HttpResponse r = get("/web/listings", {{"page", "1"}});
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.body.find("400"), std::string::npos);
    server().fault("/web/listings", "403");
    EXPECT_EQ(get("/web/listings", {{"page", "1"}}).status, 403);
    // The second page refused after the first went through.
    server().fault("/web/listings", "401", 1, {{"after", 1}});
    EXPECT_EQ(get("/web/listings", {{"page", "1"}}).status, 200);
    EXPECT_EQ(get("/web/listings", {{"page", "2"}}).status, 401);

    const Record journal = server().journal_for("/web/listings");
    ASSERT_EQ(journal.size(), 4u);
    EXPECT_EQ(journal[3]["query"]["page"], "2");
    EXPECT_EQ(journal[3]["status"], 401);
    // A delay on every page until reset: the pages still come, each in turn.
    server().fault("/web/listings", "delay", -1, {{"delay_ms", 20}});
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(get("/web/listings", {{"page", std::to_string(n)}}).status, 200);
    EXPECT_EQ(server().journal_for("/web/listings").size(), 7u);

    server().control("POST", "/__stub/signout", {{"token", kRoutesToken}});
    EXPECT_EQ(get("/web/listing_images", {{"item_id", "110000000001"}, {"site", "NL"}}).status, 401);
}

TEST_F(ListingsStandIn, PicturesAndItemSpecificsOfAListing) {
    auto images = [&](const std::string& id) {
        return get("/web/listing_images", {{"item_id", id}, {"site", "NL"}});
    };
    const Record seven = images("110000000007").json();
    EXPECT_EQ(seven["images"].size(), 10u) << "a variation listing has many pictures";
    EXPECT_EQ(seven["images"][0], server().pictures_base_url() + "/images/g/110000000007-0/s-l1600.jpg");
    for (int n : {0, 30}) {
        switches({{"pictures", n}});
        EXPECT_EQ(images("110000000001").json()["images"].size(), size_t(n));
    }
    EXPECT_EQ(images("110000020000").status, 404) << "past the account's last listing";
    EXPECT_EQ(images("nonsense").status, 404);

    const Record specifics = get("/web/item_specifics", {{"item_id", "110000000001"}, {"site", "NL"}}).json();
    EXPECT_EQ(specifics["item_specifics"]["Kleur"], "Red");
    EXPECT_EQ(get("/web/item_specifics", {{"item_id", "110000000002"}}).json()["item_specifics"]["Land van herkomst"],
              "Duitsland");
    EXPECT_TRUE(get("/web/item_specifics", {{"item_id", "110000000005"}}).json()["item_specifics"].empty());
}

TEST_F(ListingsStandIn, AspectsInEachShapeAndTheVariationsFlag) {
    auto aspects = [&] { return get("/web/aspects", {{"site", "NL"}, {"category_id", "300101"}}); };
    const Record simple = aspects().json()["aspects"];
    ASSERT_FALSE(simple.empty());
    EXPECT_TRUE(simple[0].contains("name"));
    EXPECT_TRUE(simple[1]["selection_only"].get<bool>());
    switches({{"aspects_shape", "marketplace"}});
    EXPECT_TRUE(aspects().json()["aspects"][0].contains("localizedAspectName"));
    switches({{"aspects_shape", "empty"}});
    EXPECT_TRUE(aspects().json()["aspects"].empty());
    EXPECT_EQ(get("/web/aspects", {{"site", "NL"}, {"category_id", "999"}}).status, 400);
    server().fault("/taxonomy/aspects", "400");
    EXPECT_EQ(get("/taxonomy/aspects", {{"site", "NL"}, {"category_id", "300101"}}).status, 400);

    auto flag = [&] { return get("/web/category/variations_enabled", {{"site", "NL"}, {"category_id", "200104"}}); };
    EXPECT_EQ(flag().json()["variations_enabled"], false) << "the sample category's own flag";
    switches({{"variations", true}});
    EXPECT_EQ(flag().json()["variations_enabled"], true);
    switches({{"variations", 404}});
    EXPECT_EQ(flag().status, 404);
    switches({{"variations", 500}, {"variations_detail", "Taxonomy is down"}});
    const HttpResponse down = flag();
    EXPECT_EQ(down.status, 500);
    EXPECT_EQ(down.json()["detail"], "Taxonomy is down");
}

TEST_F(ListingsStandIn, PicturesInEveryFormTheySometimesCome) {
    const std::string path = "/images/g/110000000042-1/s-l300.jpg";
    auto fetch = [&](long timeout_ms = 10000) {
        return http.send(HttpRequest::get(server().base_url() + path, {}, timeout_ms));
    };
    struct Case {
        const char* format;
        const char* type;
        const char* signature;
        bool decodes;
    };
    const Case cases[] = {
        {"jpeg", "image/jpeg", "\xFF\xD8\xFF", true},
        {"png", "image/png", "\x89PNG", true},
        {"webp", "image/webp", "RIFF", true},
        {"html", "text/html; charset=utf-8", "<!doctype", false},
        {"none", "", "\xFF\xD8\xFF", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        switches({{"picture_format", c.format}});
        const HttpResponse r = fetch();
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.header("Content-Type"), c.type);
        EXPECT_EQ(r.body.rfind(c.signature, 0), 0u);
        if (c.decodes) {
            EXPECT_GT(r.body.size(), 100u);
        }
        const QImage img = QImage::fromData(QByteArray::fromStdString(r.body));
        EXPECT_EQ(!img.isNull(), c.decodes);
    }
    switches({{"picture_format", "jpeg"}});
    EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(fetch().body)).size(), QSize(300, 300));
    // The same picture over https, as listings name it, verified against the
    // stand-in's own certificate (TAVR_CA_FILE).
    const HttpResponse secure = http.send(HttpRequest::get(server().pictures_base_url() + path, {}, 10000));
    EXPECT_EQ(secure.status, 200);
    EXPECT_EQ(secure.body, fetch().body);

    switches({{"picture_format", "tiny"}});
    EXPECT_LT(fetch().body.size(), 100u);

    // A slow body: headers at once, the bytes in ten pieces over the delay. A
    // reader's time-out bounds each silence, not the whole transfer: three
    // seconds of pieces 300 ms apart arrive whole for a reader that waits
    // 1.5 s, while pieces a second apart are too slow for a half-second one.
    switches({{"picture_format", "jpeg"}, {"picture_delay_ms", 3000}});
    EXPECT_FALSE(QImage::fromData(QByteArray::fromStdString(fetch(1500).body)).isNull());
    switches({{"picture_format", "jpeg"}, {"picture_delay_ms", 10000}});
    EXPECT_THROW(fetch(500), api::TransportError);
}

}  // namespace
}  // namespace qv::test
