/*
 * Asks the server for one listing's details and, where the action needs them, its item specifics,
 * and folds both into one ListingFetch. Both requests are built from the same trimmed id and
 * defaulted site. Failed details end the job with a text for the error box, while failed specifics
 * only leave an empty record, so ok depends on the details alone.
 */
#include "imports/listing_requests.h"

#include "base/site_code.h"

namespace qv::imports {

namespace {

constexpr double kDetailsTimeout = 45;

api::Params listing_params(const QString& item_id, const QString& site) {
    // The site must stay last: two callers read it back with back().second.
    return {{"item_id", item_id.trimmed().toStdString()}, {"site", to_std(site_or_nl(site))}};
}

}  // namespace

manager::DetailsAnswer _fetch_listing_details(const api::ServerConfig& cfg, const QString& item_id,
                                              const QString& site, const QString& own_site) {
    const api::Params params = listing_params(item_id, site);
    api::HttpResponse r;
    try {
        r = api::window_get(cfg, "/web/listing_details", params, kDetailsTimeout);
    } catch (const std::exception& e) {
        return manager::details_not_answered(QString::fromUtf8(e.what()));
    }
    const manager::DetailsAsked asked{item_id.trimmed(), QString::fromStdString(params.back().second), own_site};
    return manager::read_listing_details(asked, r.status, r.body, true);
}

Record fetch_item_specifics(const api::ServerConfig& cfg, const QString& item_id, const QString& site,
                            double timeout_s) {
    // json() stands inside the try, so a body it throws on gives {} just as a failed request does.
    try {
        const api::HttpResponse r =
            api::window_get(cfg, "/web/item_specifics", listing_params(item_id, site), timeout_s);
        if (r.status >= 400) return Record::object();
        Record j = r.json();
        return j.is_object() ? j : Record::object();
    } catch (const std::exception&) {
        return Record::object();
    }
}

QString details_failure_text(const manager::DetailsAnswer& answer) {
    const QString failed = QString::fromLatin1(DETAILS_FAILED_TEXT);
    if (answer.not_found()) {
        // The server's own words where it gave some.
        if (!answer.reason.isEmpty()) return answer.reason;
        return failed + QStringLiteral("\n\nThe server has no such listing: it may have ended.");
    }
    // With servers_words the reason stands alone; otherwise it follows the general sentence after
    // a blank line.
    if (answer.servers_words) return answer.reason;
    return answer.reason.isEmpty() ? failed : failed + QStringLiteral("\n\n") + answer.reason;
}

ListingFetch fetch_listing_for(const api::ServerConfig& cfg, const QString& item_id, const QString& site,
                               DetailsUse use, const QString& own_site) {
    ListingFetch f;
    manager::DetailsAnswer answer = _fetch_listing_details(cfg, item_id, site, own_site);
    if (!answer.found()) {
        f.error = details_failure_text(answer);
        return f;
    }
    f.ok = true;
    f.details = std::move(answer.details);
    // An answer without a site takes the one that was sent, so an empty `site` leaves "NL" in the
    // details.
    if (!f.details.contains("site")) f.details["site"] = listing_params(item_id, site).back().second;
    if (use != DetailsUse::Revise) f.specifics_answer = fetch_item_specifics(cfg, item_id, site);
    return f;
}

}  // namespace qv::imports
