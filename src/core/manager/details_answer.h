#pragma once
// The listing details answer (GET /web/listing_details), read in one place
// for every caller: the listings sync that proves a listing ended, the
// variation import, "Revise this listing" and "Use category & specifics in
// profile". The answer says one of three things of the listing asked:
//
//   found      `ok` true, nothing in it that tells a failure, about the
//              listing asked: the details go on to the import
//   not found  `ok` false, about the listing asked, nothing else in it but
//              an `error` text; with such a text it is "unconfirmed": the
//              server's own words, which prove nothing at once (a sync
//              leaves the listing out only once a later refresh hears the
//              same of it)
//   failed     anything else, with the reason: a status of 400 or more, no
//              answer, an answer that is not a JSON object or that does not
//              say `ok`, one about another listing or another site, an `ok`
//              true beside an `error` text, an `ok` false beside members the
//              reader cannot place (`detail`, `message`, `status`, `errors`
//              or any other)
//
// A failure never counts as an answer about the listing: it ends nothing and
// lets no import go on.

#include <QString>
#include <optional>
#include <string_view>

#include "base/record.h"

namespace qv::manager {

// What a details request asked: the listing's id and the site sent with it,
// and the listing's own site text where the site sent is another (a row's
// site that the request cleaned to the window's), which the answer may name
// instead.
struct DetailsAsked {
    QString item_id;
    QString site;
    QString own_site;
};

struct DetailsAnswer {
    enum class Kind { Found, NotFound, Failed };
    Kind kind = Kind::Failed;
    // Not found without a text of the server's beside it.
    bool confirmed = true;
    // Failed: why, as the seller reads it. Not found: the server's text
    // (empty for a bare `ok` false).
    QString reason;
    // The reason is the server's own text (an error status's body, its
    // `error` or another member that tells a failure), not the reader's.
    bool servers_words = false;
    // The answer's own `ok`, where it states one (a route that answers so is there).
    std::optional<bool> ok;
    // Found, read whole: the answer as it came.
    Record details = Record::object();

    bool found() const { return kind == Kind::Found; }
    bool not_found() const { return kind == Kind::NotFound; }
    bool failed() const { return kind == Kind::Failed; }
};

// The answer with that status and body. `whole`: a found answer's details
// are kept (an import); otherwise only the members that judge it are read,
// however large the answer (a sync asking many listings).
DetailsAnswer read_listing_details(const DetailsAsked& asked, long status, std::string_view body, bool whole);
// A request that brought no answer to read (it did not connect, timed out,
// broke a limit of its own): failed, for that reason.
DetailsAnswer details_not_answered(const QString& why);

// The site code a site text names (an eBay site code, "GB" read as "UK", or
// one standing as a word in the text: "EBAY_DE", "EBAY Netherlands NL");
// nothing when the text names no site or more than one.
std::optional<QString> site_named(const QString& text);

}  // namespace qv::manager
