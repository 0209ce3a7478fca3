// The listing-details and item-specifics requests against the devserver:
// every sample listing, every failure switch, and the item-specifics
// request that never fails an import.

#include <gtest/gtest.h>

#include <QImage>

#include "imports/listing_details.h"
#include "imports/listing_requests.h"
#include "support/details_shapes.h"
#include "support/fixtures.h"

using namespace qv;
using namespace qv::imports;

namespace {

class ListingRequests : public test::ServerTest {
protected:
    // Read from the running server at each call, so every fetch in these tests is pointed at the
    // fixture's own server.
    api::ServerConfig cfg() {
        api::ServerConfig c;
        c.base_url = server().base_url();
        return c;
    }
};

// Every action goes on only with details that found the listing: a bare
// "not found" (listing 110000000090) is refused by each with the same words,
// never taken for a listing without a title.
TEST_F(ListingRequests, EachActionGoesOnOnlyForAFoundListing) {
    server().sign_in("seller_one");
    struct Case {
        const char* item_id;
        const char* site;
        DetailsUse use;
        bool ok;
        // Matched as a substring of the error, so a row holds only the telling part of a longer
        // message.
        const char* error_part;  // "" when ok
        // This is the site the details hold, not the one passed in: the row asking for "UK"
        // expects "GB", and the row with no site expects "NL". A refused row expects no site at
        // all.
        const char* site_after;  // the details' site afterwards
    };
    // Listing 110000000090 appears once per use, because each use has its own path to a refusal.
    // The last row passes the site in lower case for an id the server does not know.
    const Case cases[] = {
        {"110000000001", "DE", DetailsUse::VariationImport, true, "", "DE"},
        {"110000000003", "", DetailsUse::VariationImport, true, "", "NL"},
        {"110000000002", "UK", DetailsUse::Revise, true, "", "GB"},
        {"110000000004", "NL", DetailsUse::ProfileImport, true, "", "EBAY Netherlands NL"},
        {"110000000090", "NL", DetailsUse::VariationImport, false, "Failed to load listing details.", ""},
        {"110000000090", "NL", DetailsUse::Revise, false, "it may have ended", ""},
        {"110000000090", "NL", DetailsUse::ProfileImport, false, "it may have ended", ""},
        {"110000000091", "NL", DetailsUse::Revise, false, "GetItem timed out", ""},
        {"110000000091", "NL", DetailsUse::ProfileImport, false, "GetItem timed out", ""},
        {"110000000092", "NL", DetailsUse::Revise, false, "does not belong to the signed-in account", ""},
        {"999", "nl", DetailsUse::ProfileImport, false, "Listing 999 was not found", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.item_id) + " " + c.site);
        const ListingFetch f = fetch_listing_for(cfg(), c.item_id, c.site, c.use);
        EXPECT_EQ(f.ok, c.ok);
        EXPECT_TRUE(f.error.contains(QString::fromUtf8(c.error_part))) << f.error.toStdString();
        EXPECT_EQ(text_at(f.details, "site"), c.site_after);
    }
    // The variation import's details become rows with the devserver's own pictures (served over https).
    const ListingFetch f = fetch_listing_for(cfg(), "110000000001", "DE", DetailsUse::VariationImport);
    // The fetched details go in just as they came, so this covers the step from fetch to rows. The
    // picture address is built on pictures_base_url(), not on the base_url() the requests use.
    const MultilistingImport m = build_multilisting_import(f.details, "");
    EXPECT_EQ(m.main_row["thumb_url"], server().pictures_base_url() + "/sample-pics/kleid-front.bmp");
}

// Every shape of the details answer, for every action: only a found listing
// lets it go on (with the listing's details); anything else is told, with
// its reason or the server's words, and asks nothing more.
TEST_F(ListingRequests, EveryShapeOfTheAnswerForEveryAction) {
    server().sign_in("seller_one");
    // The same id goes into the request, the injected body and the expected text, so the three
    // must change together.
    const std::string id = "110000000005";
    for (const test::DetailsShape& shape : test::details_shapes()) {
        for (const DetailsUse use : {DetailsUse::VariationImport, DetailsUse::ProfileImport, DetailsUse::Revise}) {
            SCOPED_TRACE(std::string(shape.name) + " / " + std::to_string(static_cast<int>(use)));
            // Each pair of shape and use needs a fresh journal, or the check at the end of the
            // loop would also count requests of earlier pairs. The sign-in is repeated after the
            // reset for the same reason: each pair starts from the same state.
            server().reset();
            server().sign_in("seller_one");
            // Status 0 marks a shape with no HTTP answer at all, so the connection is closed
            // instead of a status and body being sent.
            if (shape.status == 0) {
                server().fault("/web/listing_details", "close", -1);
            } else {
                server().fault("/web/listing_details", "status", 1,
                               {{"status", shape.status}, {"body", test::details_body(shape, id, "170000000900")}});
            }
            const ListingFetch f = fetch_listing_for(cfg(), QString::fromStdString(id), "NL", use);
            // The expected result depends on the shape alone and not on the use, so all three uses
            // must agree on every shape.
            const bool found = shape.kind == manager::DetailsAnswer::Kind::Found;
            EXPECT_EQ(f.ok, found) << f.error.toStdString();
            if (found) {
                EXPECT_EQ(text_at(f.details, "title"), "Lamp");
                continue;
            }
            EXPECT_TRUE(f.details.empty());
            EXPECT_FALSE(f.error.isEmpty());
            EXPECT_TRUE(f.error.contains(test::details_told(shape, id, "170000000900"))) << f.error.toStdString();
            // A refused fetch has to stop after the details request; a specifics request here
            // would mean it went on with a listing it did not have.
            EXPECT_TRUE(server().journal_for("/web/item_specifics").empty());
        }
    }
}

TEST_F(ListingRequests, SendsItemAndSiteAndAsksForSpecificsOnlyWhenNeeded) {
    server().sign_in("seller_one");
    // The spaces around the id and the lower-case site are deliberate: the journal below must show
    // "110000000001" and "DE".
    fetch_listing_for(cfg(), " 110000000001 ", "de", DetailsUse::VariationImport);
    fetch_listing_for(cfg(), "110000000002", "", DetailsUse::Revise);
    fetch_listing_for(cfg(), "110000000090", "NL", DetailsUse::VariationImport);

    const Record details = server().journal_for("/web/listing_details");
    // An assert and not an expect, since the next lines index into the journal and need its
    // entries to be there.
    ASSERT_EQ(details.size(), 3u);
    // The whole query is compared, so an extra parameter would fail here as well as a wrong value.
    EXPECT_EQ(details[0]["query"], Record({{"item_id", "110000000001"}, {"site", "DE"}}));
    EXPECT_EQ(details[1]["query"]["site"], "NL");
    const Record specifics = server().journal_for("/web/item_specifics");
    // Three fetches leave one specifics request: the second is a Revise, which needs none, and the
    // third found no listing.
    ASSERT_EQ(specifics.size(), 1u);
    EXPECT_EQ(specifics[0]["query"], Record({{"item_id", "110000000001"}, {"site", "DE"}}));
}

TEST_F(ListingRequests, ItemSpecificsFailuresNeverFailTheImport) {
    server().sign_in("seller_one");
    server().fault("/web/item_specifics", "500");
    const ListingFetch f = fetch_listing_for(cfg(), "110000000004", "NL", DetailsUse::ProfileImport);
    EXPECT_TRUE(f.ok);
    EXPECT_TRUE(f.specifics_answer.empty());
    // Shows that the request was really sent and failed; without this, empty specifics could also
    // mean that nobody asked.
    EXPECT_EQ(server().journal_for("/web/item_specifics").at(0)["status"], 500);

    // From here the specifics are fetched directly: a dropped connection and unreadable JSON must
    // both come back as an empty record.
    server().fault("/web/item_specifics", "close");
    EXPECT_TRUE(fetch_item_specifics(cfg(), "110000000004", "NL").empty());
    server().fault("/web/item_specifics", "malformed_json");
    EXPECT_TRUE(fetch_item_specifics(cfg(), "110000000004", "NL").empty());
}

TEST_F(ListingRequests, ServerFailuresBecomeTheirText) {
    // There is no sign-in in this test. The injected answers are served all the same, and each is
    // used up by the fetch after it, so the order of the steps matters: the later fetch with no
    // fault set meets the server's own refusal.
    server().fault("/web/listing_details", "status", 1, {{"status", 502}, {"body", "upstream down"}});
    const ListingFetch bad_gateway = fetch_listing_for(cfg(), "110000000001", "DE", DetailsUse::Revise);
    EXPECT_FALSE(bad_gateway.ok);
    // Compared in full: the body is shown as it is, with no heading in front, unlike the two cases
    // below.
    EXPECT_EQ(bad_gateway.error, "upstream down");

    // Answers with no words of the server's: the box says the details
    // failed, and why.
    server().fault("/web/listing_details", "malformed_json");
    EXPECT_EQ(fetch_listing_for(cfg(), "110000000001", "DE", DetailsUse::Revise).error,
              QString::fromLatin1(DETAILS_FAILED_TEXT) + "\n\nThe server's answer could not be read.");

    // A success status is not enough: a 200 with an empty body is still a failed fetch with empty
    // details.
    server().fault("/web/listing_details", "status", 1, {{"status", 200}, {"body", ""}});
    const ListingFetch empty = fetch_listing_for(cfg(), "110000000001", "DE", DetailsUse::Revise);
    EXPECT_FALSE(empty.ok);
    EXPECT_TRUE(empty.details.empty());
    EXPECT_EQ(empty.error, QString::fromLatin1(DETAILS_FAILED_TEXT) + "\n\nThe server's answer was empty.");

    // Signed out: the server refuses, and its answer is the text.
    const ListingFetch refused = fetch_listing_for(cfg(), "110000000001", "DE", DetailsUse::Revise);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.contains("Unauthorized")) << refused.error.toStdString();

    // Nothing is expected to listen on this port, so the request fails without any HTTP answer.
    // Only the presence of a text is checked, not its wording.
    api::ServerConfig nowhere;
    nowhere.base_url = "http://127.0.0.1:1";
    EXPECT_FALSE(fetch_listing_for(nowhere, "1", "NL", DetailsUse::Revise).error.isEmpty());
}

TEST_F(ListingRequests, SamplePicturesArePictures) {
    api::HttpClient http;
    const api::HttpResponse a = http.send(api::HttpRequest::get(server().base_url() + "/sample-pics/kleid-rot.bmp"));
    const api::HttpResponse b = http.send(api::HttpRequest::get(server().base_url() + "/sample-pics/kleid-blau.bmp"));
    ASSERT_EQ(a.status, 200);
    QImage red, blue;
    // The body is binary, and fromStdString keeps its full length, zero bytes included. Decoding
    // is asserted because the size and pixel checks below need a loaded image.
    ASSERT_TRUE(red.loadFromData(QByteArray::fromStdString(a.body)));
    ASSERT_TRUE(blue.loadFromData(QByteArray::fromStdString(b.body)));
    EXPECT_EQ(red.size(), QSize(640, 480));
    // One differing corner pixel is enough to show that the two names do not serve the same
    // picture.
    EXPECT_NE(red.pixel(0, 0), blue.pixel(0, 0));
    // A path that steps up out of the sample folder must be answered with 404.
    EXPECT_EQ(http.send(api::HttpRequest::get(server().base_url() + "/sample-pics/../x.bmp")).status, 404);
}

}  // namespace
