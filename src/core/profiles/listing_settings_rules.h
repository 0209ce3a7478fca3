#pragma once
// The listing-settings profile editor without its dialog: the sites, types
// and durations offered, the business policy options of one site, the policy
// request with the store of its lists in policies_by_site, and the Save rules.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "server/server_client.h"
#include "profiles/profiles.h"
#include "base/record.h"

namespace qv::logic {

// NL, UK, DE, FR, IT, ES, BE, AT, AU, CA, PL, CH, US, IE.
const QStringList& LISTING_SETTINGS_SITES();
// "fixedprice", "auction".
const QStringList& LISTING_TYPES();
// "1", "3", "5", "7", "10".
const QStringList& AUCTION_DURATIONS();

bool is_auction_type(const QString& listing_type);  // begins with "auction", any case
// The Duration field for a type: an auction keeps a value among the auction
// durations and otherwise shows "7"; other types keep what they had.
QString duration_for_type(const QString& listing_type, const QString& duration);

inline constexpr const char* POLICY_KINDS[] = {"shipping", "return", "payment"};

// The options of one kind ("shipping", "return", "payment") for a site: only
// the site's own lists in policies_by_site. A site whose lists are not
// loaded yet offers nothing, so no other site's policy id can be chosen.
std::vector<NamedOption> policy_options(const Record& cfg, const QString& site, const char* kind);
// True when policies_by_site holds lists for the site.
bool has_site_policies(const Record& cfg, const QString& site);

// The choice for one kind: blank, then the non-empty names sorted ignoring
// case (each with its own id, so two policies of one name stay apart). It
// starts on the stored id when the options have it, else on the current id
// when the options have it, else blank.
Choice policy_choice(const std::vector<NamedOption>& options, const QString& stored_id, const QString& current_id);

// The lists of a /web/policies answer: {shipping_policy_objects,
// return_policy_objects, payment_policy_objects}. Throws std::runtime_error
// when the answer is not an object.
Record policy_lists_from_answer(const Record& answer);
// GET /web/policies for the site (prefer_store=rest), once, 30 s. Throws on a
// failure or an error status.
Record fetch_site_policies(const api::ServerConfig& cfg, const QString& site);
// Puts the lists under policies_by_site[site], keeping the other sites.
void store_site_policies(Record& cfg, const QString& site, const Record& lists);

// What the form holds when Save is pressed.
struct ListingSettingsForm {
    QString name;
    QString site;
    QString listing_type;
    QString duration;
    // The ids the three policy choices stand for (empty for blank).
    QString shipping_id;
    QString return_id;
    QString payment_id;
    QString location;
    QString postal_code;
    QString vat;
};

// The record Save stores: the working copy with the form laid over it. A
// blank policy choice keeps the stored id while the site is the stored one and
// its lists are not loaded (the choice could not show it); otherwise it
// clears the policy. store_category_id, condition_code and
// condition_description are removed.
Record listing_settings_record_to_save(const Record& working, const ListingSettingsForm& form, const Record& cfg);

// Stores the record: "Save" replaces the first record of its id (appends when
// there is none); "Save as new" appends a copy with a fresh id and
// "<name> (copy)". Returns the stored record.
Record store_listing_settings_record(Record& cfg, Record record, bool as_new);

}  // namespace qv::logic
