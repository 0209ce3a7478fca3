#pragma once
// The two server requests of taking an online listing into the bucket: its
// details (45 s) and its item specifics (20 s, never failing an import).
// They run on a worker; the window hands the result to the UI thread.

#include <QString>

#include "base/record.h"
#include "server/server_client.h"

namespace qv::imports {

inline constexpr const char* DETAILS_FAILED_TEXT = "Failed to load listing details.";

// GET /web/listing_details?item_id&site (site "NL" when empty), 45 s. An
// error status throws std::runtime_error with the answer's text; otherwise
// the JSON answer ({} for an empty answer). An answer that is not a JSON
// record throws with an empty text.
Record _fetch_listing_details(const api::ServerConfig& cfg, const QString& item_id, const QString& site);

// GET /web/item_specifics?item_id&site, 20 s by default. The answer record
// when the status is below 400; {} for any failure.
Record fetch_item_specifics(const api::ServerConfig& cfg, const QString& item_id, const QString& site,
                            double timeout_s = 20);

// What each import action needs of the details.
enum class DetailsUse {
    VariationImport,  // "Revise existing variation listing": `ok` must be true; item specifics fetched too
    ProfileImport,    // "Use category & specifics in profile": no `error`; item specifics fetched too
    Revise,           // "Revise this listing": no `error`
};

struct ListingFetch {
    bool ok = false;
    QString error;                        // the text for the error box
    Record details = Record::object();    // with `site` set to the asked site when it had none
    Record specifics_answer = Record::object();
};

// The worker's whole job for one action.
ListingFetch fetch_listing_for(const api::ServerConfig& cfg, const QString& item_id, const QString& site,
                               DetailsUse use);

}  // namespace qv::imports
