// The one reader of the listing details answer: every shape the answer comes
// in, read whole (an import) and by its judging members alone (a sync), says
// the same; and the site texts it holds an answer's site against.

#include <gtest/gtest.h>

#include <string>

#include "manager/details_answer.h"
#include "manager/sync_ledger.h"
#include "support/details_shapes.h"

using namespace qv;
using namespace qv::manager;

namespace {

const std::string kId = "110000000399";
const std::string kOther = "170000000900";

TEST(DetailsAnswer, EveryShapeReadsAsItSaysWholeOrByItsJudgingMembers) {
    for (const test::DetailsShape& shape : test::details_shapes()) {
        SCOPED_TRACE(shape.name);
        const std::string body = test::details_body(shape, kId, kOther);
        const DetailsAsked asked{QString::fromStdString(kId), QStringLiteral("NL"), {}};
        for (const bool whole : {true, false}) {
            SCOPED_TRACE(whole ? "read whole" : "judging members only");
            const DetailsAnswer a = shape.status == 0 ? details_not_answered({})
                                                      : read_listing_details(asked, shape.status, body, whole);
            EXPECT_EQ(a.kind, shape.kind) << a.reason.toStdString();
            if (a.not_found()) {
                EXPECT_EQ(a.confirmed, shape.confirmed);
            }
            EXPECT_TRUE(a.reason.contains(test::details_told(shape, kId, kOther))) << a.reason.toStdString();
            if (a.failed()) EXPECT_FALSE(a.reason.isEmpty());
            // Only a found answer read whole hands its details on.
            EXPECT_EQ(!a.details.empty(), whole && a.found());
            // What the sync's ledger takes of it: only a bare "not found" is an end.
            const DetailsSaid said = said_of(a);
            const Presence expected = a.found()                   ? Presence::Held
                                      : a.not_found() && a.confirmed ? Presence::Ended
                                      : a.not_found()               ? Presence::Unconfirmed
                                                                    : Presence::Unknown;
            EXPECT_EQ(said.presence, expected);
        }
    }
}

// A site asked is held against the answer's by the site it names; a row's
// own site may stand in for a site the request cleaned to the window's.
TEST(DetailsAnswer, TheSiteAnsweredIsTheSiteAsked) {
    struct Case {
        const char* answered;
        const char* sent;
        const char* own;
        bool same;
    };
    const Case cases[] = {
        {"GB", "UK", "", true},
        {"EBAY Netherlands NL", "NL", "", true},
        {"EBAY_DE", "DE", "", true},
        {"de", "DE", "", true},
        {"IE", "NL", "IE", true},   // an Irish row asked on the window's site
        {"DE", "NL", "", false},
        {"DE", "NL", "FR", false},
        {"Germany", "DE", "", false},  // no site it can place
        {"NL DE", "NL", "", false},    // two sites
        {"DE", "", "", true},          // nothing asked to hold it against
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answered) + " / " + c.sent + " / " + c.own);
        const Record body{{"ok", true}, {"item_id", kId}, {"site", c.answered}};
        const DetailsAnswer a = read_listing_details(
            {QString::fromStdString(kId), QString::fromUtf8(c.sent), QString::fromUtf8(c.own)}, 200, body.dump(), true);
        EXPECT_EQ(a.found(), c.same) << a.reason.toStdString();
    }
    EXPECT_EQ(site_named("EBAY-GB"), QStringLiteral("UK"));
    EXPECT_EQ(site_named("Netherlands"), std::nullopt);
    EXPECT_EQ(site_named("EBAY_NL EBAY_DE"), std::nullopt);
}

// A found listing's answer of megabytes is judged by its few members; what
// the sync does not read is never built.
TEST(DetailsAnswer, ALargeAnswerIsJudgedWithoutItsListing) {
    Record body{{"ok", true}, {"item_id", kId}, {"description", std::string(3 << 20, 'x')}, {"site", "NL"}};
    const std::string text = body.dump();
    const DetailsAnswer by_members = read_listing_details({QString::fromStdString(kId), "NL", {}}, 200, text, false);
    EXPECT_TRUE(by_members.found());
    EXPECT_TRUE(by_members.details.empty());
    // A "not found" that carries a listing's worth of other members is read
    // whole, and what it holds beside `ok` false makes it a failure.
    body["ok"] = false;
    EXPECT_TRUE(read_listing_details({QString::fromStdString(kId), "NL", {}}, 200, body.dump(), false).failed());
    body.erase("description");
    EXPECT_TRUE(read_listing_details({QString::fromStdString(kId), "NL", {}}, 200, body.dump(), false).not_found());
}

}  // namespace
