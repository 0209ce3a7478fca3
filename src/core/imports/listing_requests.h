#pragma once
// The two server requests of taking an online listing into the bucket: its
// details (45 s) and its item specifics (20 s, never failing an import).
// They run on a worker; the window hands the result to the UI thread.

#include <QString>

#include "base/record.h"
#include "manager/details_answer.h"
#include "server/server_client.h"

namespace qv::imports {

inline constexpr const char* DETAILS_FAILED_TEXT = "Failed to load listing details.";

// GET /web/listing_details?item_id&site (site "NL" when empty), 45 s, read
// whole by the one reader of the details (manager/details_answer.h); a
// request that brought no answer is a failure with its reason. `own_site`:
// the row's own site text, which the answer may name where the site sent is
// another.
manager::DetailsAnswer _fetch_listing_details(const api::ServerConfig& cfg, const QString& item_id,
                                              const QString& site, const QString& own_site = {});

// GET /web/item_specifics?item_id&site, 20 s by default. The answer record
// when the status is below 400; {} for any failure.
Record fetch_item_specifics(const api::ServerConfig& cfg, const QString& item_id, const QString& site,
                            double timeout_s = 20);

// What each import action needs beside the details. Each goes on only
// where the details say the listing was found.
enum class DetailsUse {
    VariationImport,  // "Revise existing variation listing": item specifics fetched too
    ProfileImport,    // "Use category & specifics in profile": item specifics fetched too
    Revise,           // "Revise this listing"
};

struct ListingFetch {
    bool ok = false;                      // the details say the listing was found
    QString error;                        // else the text for the error box
    Record details = Record::object();    // with `site` set to the asked site when it had none
    Record specifics_answer = Record::object();
};

// The text of the error box for details that did not find the listing: the
// reason of a failure, the server's own text of a listing it has not, and
// for a bare "not found" that the listing may have ended.
QString details_failure_text(const manager::DetailsAnswer& answer);

// The worker's whole job for one action.
ListingFetch fetch_listing_for(const api::ServerConfig& cfg, const QString& item_id, const QString& site,
                               DetailsUse use, const QString& own_site = {});

}  // namespace qv::imports
