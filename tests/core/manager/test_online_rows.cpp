// The online tab's rules: the row made from a listing record, the filters,
// the column sort and the paging over the synced list, the public address.

#include <gtest/gtest.h>

#include "manager/online_rows.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::manager;

namespace {

// Keeps the conversion in one place, so the tests below can write their lists as plain JSON arrays
// and still hand the index the shared list type it takes.
ListingsPtr listings(const Record& array) { return listings_from(array); }

// Keeps the page's own order, so one comparison checks both which records passed the filter and
// how they were sorted. Names are read through listing_title, which is why a record that has only
// "Title" still comes out by name.
std::vector<std::string> titles(const OnlinePage& p) {
    std::vector<std::string> out;
    for (const Listing& r : p.records) out.push_back(listing_title(*r).toStdString());
    return out;
}

}  // namespace

TEST(OnlineRow, FromAListingRecord) {
    // Mixes marketplace names such as ItemID, GalleryURL and Site with lower-case ones, and pads
    // the values with spaces and a tab. The row has to find each value under either spelling and
    // tidy it.
    const Record full = {{"ItemID", " 110000000004 "},
                         {"Title", "  Vintage   Vase\t#5 "},
                         {"status", "Active"},
                         {"price", "EUR 12,50"},
                         {"GalleryURL", " https://p/x.jpg "},
                         {"has_variations", true},
                         {"Site", "gb"},
                         {"quantity", "3"},
                         {"item_specifics", {{"Brand", "Quorvex"}}},
                         {"sku", " SKU-1 "}};
    // "NL" is only the fallback site. The record names its own, "gb", so the row shows GB.
    const Record row = online_row(full, "NL");
    EXPECT_EQ(row["source"], "ebay");
    EXPECT_EQ(row["item_id"], "110000000004");
    EXPECT_EQ(row["key"], "110000000004");
    EXPECT_EQ(row["clean_title"], "Vintage Vase #5");
    EXPECT_EQ(row["a1"], "Vintage Vase #5");
    EXPECT_EQ(row["a2"], "");
    EXPECT_EQ(row["qty"], 3);
    EXPECT_DOUBLE_EQ(row["price"].get<double>(), 12.5);
    EXPECT_EQ(row["thumb_url"], "https://p/x.jpg");
    // The thumbnail address does not count as a picture: with no picture list in the record, both
    // lists are empty arrays, not null.
    EXPECT_EQ(row["images_url"], Record::array());
    EXPECT_EQ(row["images"], Record::array());
    EXPECT_EQ(row["has_variations"], true);
    EXPECT_EQ(row["site"], "GB");
    EXPECT_EQ(row["item_specifics"], (Record{{"Brand", "Quorvex"}}));
    EXPECT_EQ(row["sku"], "SKU-1");

    // Quantity and price as sellers' records come.
    struct Case {
        Record quantity;  // null: none
        const char* status;
        const char* price;
        long long qty;
        double amount;
    };
    // An absent, blank or unreadable quantity gives 1. A zero stays 0 while the listing is active
    // but becomes 1 once it is sold, unsold or ended, whatever the case or padding of the status.
    // Prices are read in both notations: "1,234.50" gives 1234.5 and "1.234,56" gives 1234.56,
    // while "12,50" gives 12.5. Currency marks are skipped, and text without a number gives 0.
    const Case cases[] = {
        {Record(), "Active", "", 1, 0.0},
        {" ", "Active", "abc", 1, 0.0},
        {"many", "Active", "1,234.50", 1, 1234.5},
        {0, "Active", "12,50", 0, 12.5},
        {0, " Unsold ", "999.00", 1, 999.0},
        {"0", "sold", "1.234,56", 1, 1234.56},
        {0, "ENDED", "€ 9,95", 1, 9.95},
        {7, "Scheduled", "GBP 5.00", 7, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " / " + c.price);
        Record rec = {{"item_id", "1"}, {"status", c.status}, {"price", c.price}};
        // The field is left out altogether instead of being set to null, so the first case covers
        // a record that has no quantity at all.
        if (!c.quantity.is_null()) rec["quantity"] = c.quantity;
        const Record r = online_row(rec, "NL");
        EXPECT_EQ(r["qty"], c.qty);
        EXPECT_DOUBLE_EQ(r["price"].get<double>(), c.amount);
    }

    // A record without a site shows the "Listings from:" site, or the
    // window's when that is "All".
    EXPECT_EQ(online_fallback_site("DE", "UK"), "DE");
    EXPECT_EQ(online_fallback_site("All", "UK"), "UK");
    // With neither a chosen site nor a window site, the last resort is NL.
    EXPECT_EQ(online_fallback_site("All", ""), "NL");
    EXPECT_EQ(online_row({{"item_id", "1"}}, online_fallback_site("All", "UK"))["site"], "UK");

    const OnlineCells cells = online_cells(full, "NL");
    EXPECT_EQ(cells.title, "Vintage Vase #5");
    EXPECT_EQ(cells.var, QString::fromUtf8("✓"));
    EXPECT_EQ(cells.status, "Active");
    EXPECT_EQ(cells.site, "GB");
    EXPECT_EQ(online_cells({{"ListingType", "Chinese"}, {"Status", "Sold"}}, "NL").format, "Chinese");
    EXPECT_EQ(online_cells({{"ListingType", "Chinese"}, {"Status", "Sold"}}, "NL").status, "Sold");
    // A record without the has_variations field shows the dash, the same as one without
    // variations.
    EXPECT_EQ(online_cells(Record::object(), "NL").var, QString::fromUtf8("–"));
}

TEST(OnlineView, PagesOfTheFilteredList) {
    Record many = Record::array();
    // These records have no end_time, so they all tie in the sort and only the paging arithmetic
    // matters.
    for (int i = 0; i < 250; ++i) many.push_back({{"item_id", std::to_string(i)}, {"title", "T" + std::to_string(i)}});
    ListingIndex index;
    index.assign(listings(many));
    // A default-constructed filter, with its strings empty, lets every record through just as
    // "All" does.
    OnlinePage p = index.view({}, "end_time", true, 1, 100);
    EXPECT_EQ(p.total_pages, 3);
    EXPECT_EQ(p.total_entries, 250);
    EXPECT_EQ(p.records.size(), 100u);
    // Page 7 of 3 falls back to page 3, which holds what is left after two full pages: 250 - 200 =
    // 50.
    p = index.view({}, "end_time", true, 7, 100);
    EXPECT_EQ(p.page, 3) << "clamped to the last page";
    EXPECT_EQ(p.records.size(), 50u);
    EXPECT_EQ(index.view({}, "title", false, 0, 0).records.size(), 1u) << "page size at least 1";
    // An empty list still has one page, so a page number always has somewhere to land. An exact
    // multiple adds no extra page: 200 gives 2, 201 gives 3.
    EXPECT_EQ(page_count(0, 100), 1);
    EXPECT_EQ(page_count(200, 100), 2);
    EXPECT_EQ(page_count(201, 100), 3);

    ListingIndex empty;
    // A null list is accepted and behaves as an empty one.
    empty.assign(nullptr);
    p = empty.view({}, "end_time", true, 1, 100);
    EXPECT_EQ(p.total_entries, 0);
    EXPECT_EQ(p.total_pages, 1);
}

TEST(OnlineView, FiltersAndSort) {
    // Green Bowl and Jug share both price and end time, to show how ties fall. Green Bowl has
    // "blue" only in its SKU, and Aliased Lamp has capitalised field names and an empty price,
    // which sorts as 0.
    const Record list = Record::array({
        {{"title", "Blue Vase"}, {"status", "Active"}, {"sku", "A-1"}, {"price", "999.00"}, {"end_time", "2026-01-03"}},
        {{"title", "Red Mug"}, {"status", "SOLD"}, {"price", "1,234.50"}, {"has_variations", true}, {"end_time", "2026-01-01"}},
        {{"title", "Green Bowl"}, {"status", " unsold"}, {"sku", "blue-7"}, {"price", "12,50"}, {"end_time", "2026-01-02"}},
        {{"Title", "Aliased Lamp"}, {"Status", "Active"}, {"price", ""}, {"end_time", "2026-01-04"}},
        {{"title", "Jug"}, {"status", "Scheduled"}, {"price", "12,50"}, {"has_variations", true}, {"end_time", "2026-01-02"}},
    });
    ListingIndex index;
    index.assign(listings(list));
    struct Case {
        OnlineFilter filter;
        const char* col;
        bool desc;
        std::vector<std::string> titles;
    };
    // Each filter lists status, search text and variations choice, in that order. Sorting by price
    // downwards gives 1234.5, 999, 12.5, 12.5, 0; compared as text, "999.00" would come before
    // "1,234.50". Green Bowl stays ahead of Jug in both directions, so a descending order is not
    // simply the ascending one reversed.
    const Case cases[] = {
        // Newest end first, the default.
        {{"All", "", "All"}, "end_time", true, {"Aliased Lamp", "Blue Vase", "Green Bowl", "Jug", "Red Mug"}},
        // "Ended" is sold and unsold in any case; other choices compare exactly.
        {{"Ended", "", "All"}, "end_time", true, {"Green Bowl", "Red Mug"}},
        // A record named the marketplace's way is filtered, searched and
        // sorted by what its row shows.
        {{"active", "", "All"}, "end_time", true, {"Aliased Lamp", "Blue Vase"}},
        {{"", "", "All"}, "title", false, {"Aliased Lamp", "Blue Vase", "Green Bowl", "Jug", "Red Mug"}},
        {{"All", "lamp", "All"}, "title", false, {"Aliased Lamp"}},
        {{"Active", "aliased", "All"}, "status", false, {"Aliased Lamp"}},
        // The search looks at title and SKU, in any case.
        {{"All", " BLUE ", "All"}, "title", false, {"Blue Vase", "Green Bowl"}},
        {{"All", "", "Variations only"}, "title", false, {"Jug", "Red Mug"}},
        {{"All", "", "No variations"}, "title", false, {"Aliased Lamp", "Blue Vase", "Green Bowl"}},
        // Prices sort by the amount they mean; equal amounts keep the list's order.
        {{"All", "", "All"}, "price", true, {"Red Mug", "Blue Vase", "Green Bowl", "Jug", "Aliased Lamp"}},
        {{"All", "", "All"}, "price", false, {"Aliased Lamp", "Green Bowl", "Jug", "Blue Vase", "Red Mug"}},
        {{"All", "", "All"}, "var", true, {"Red Mug", "Jug", "Blue Vase", "Green Bowl", "Aliased Lamp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.col) + (c.desc ? " desc " : " asc ") + c.filter.status.toStdString() + "/" +
                     c.filter.query.toStdString() + "/" + c.filter.variations.toStdString());
        // One index serves all the cases, so an order or filter left over from an earlier view
        // would show up here. A page size of 100 keeps all five records on one page.
        EXPECT_EQ(titles(index.view(c.filter, c.col, c.desc, 1, 100)), c.titles);
    }
}

TEST(OnlineView, ANewPageOfASyncKeepsTheIndex) {
    Record first = Record::array();
    for (int i = 0; i < 3; ++i) first.push_back({{"title", "old " + std::to_string(i)}, {"end_time", std::to_string(i)}});
    ListingsPtr a = listings(first);
    ListingIndex index;
    index.assign(a);
    // Viewing by end time and by title before the list grows matters: it gives the index two
    // existing orders for the longer list to be merged into.
    EXPECT_EQ(titles(index.view({"All", "", "All"}, "end_time", true, 1, 10)),
              (std::vector<std::string>{"old 2", "old 1", "old 0"}));
    EXPECT_EQ(titles(index.view({"All", "", "All"}, "title", false, 1, 10)),
              (std::vector<std::string>{"old 0", "old 1", "old 2"}));
    // The next page merges into the orders made so far; equal keys keep the list's order.
    auto grown = std::make_shared<Listings>(*a);
    grown->push_back(std::make_shared<const Record>(Record{{"title", "new"}, {"end_time", "9"}}));
    // Has the same title and end time as an earlier record, so it ties in both orders. Only its
    // SKU tells the two apart.
    grown->push_back(std::make_shared<const Record>(Record{{"title", "old 1"}, {"end_time", "1"}, {"sku", "later"}}));
    index.assign(grown);
    EXPECT_EQ(titles(index.view({"All", "", "All"}, "end_time", true, 1, 10)),
              (std::vector<std::string>{"new", "old 2", "old 1", "old 1", "old 0"}));
    const OnlinePage by_title = index.view({"All", "", "All"}, "title", false, 1, 10);
    EXPECT_EQ(titles(by_title), (std::vector<std::string>{"new", "old 0", "old 1", "old 1", "old 2"}));
    // Position 2 follows "new" and "old 0", so it is the first of the two "old 1" records. The one
    // with a SKU was appended later and must come second.
    EXPECT_FALSE(by_title.records[2]->contains("sku")) << "the earlier of two equal keys first";
    // Price was not viewed before the list grew, so this order is first asked for over all five
    // records. None has a price, so only the count is checked.
    EXPECT_EQ(titles(index.view({"All", "", "All"}, "price", true, 1, 10)).size(), 5u);
    EXPECT_EQ(titles(index.view({"All", "NEW", "All"}, "end_time", true, 1, 10)), std::vector<std::string>{"new"});
    // The search must also reach records added by the second assign, here through the SKU alone.
    EXPECT_EQ(titles(index.view({"All", "later", "All"}, "end_time", true, 1, 10)), std::vector<std::string>{"old 1"});
    // Another list in its place starts afresh.
    index.assign(listings(Record::array({{{"title", "other"}}})));
    EXPECT_EQ(titles(index.view({"All", "", "All"}, "end_time", true, 1, 10)), std::vector<std::string>{"other"});
}

TEST(OnlineRowHelpers, PublicAddressAndVariationsChoice) {
    EXPECT_EQ(item_page_url("www.ebay.nl", " 110000000004 "), "https://www.ebay.nl/itm/110000000004");
    // Slashes and the question mark are escaped, so an odd id stays a single path segment and
    // cannot change the address's path or start a query.
    EXPECT_EQ(item_page_url("www.ebay.nl", "12/../x?y"), "https://www.ebay.nl/itm/12%2F..%2Fx%3Fy");
    EXPECT_EQ(item_page_url("www.ebay.nl", "١٢"), "https://www.ebay.nl/itm/%D9%A1%D9%A2") << "only ASCII digits pass as they are";
    EXPECT_TRUE(passes_variations({{"has_variations", true}}, "Variations only"));
    EXPECT_FALSE(passes_variations({{"has_variations", false}}, "Variations only"));
    // A missing flag counts as having no variations.
    EXPECT_TRUE(passes_variations(Record::object(), "No variations"));
    EXPECT_TRUE(passes_variations({{"has_variations", true}}, "All"));
    // When both spellings are present, gallery_url wins over GalleryURL, and its value is trimmed.
    EXPECT_EQ(listing_thumb_url({{"gallery_url", " a "}, {"GalleryURL", "b"}}), "a");
    // The id may also come under "id" and as a number; it is returned as text.
    EXPECT_EQ(listing_item_id({{"id", 42}}), "42");
}
