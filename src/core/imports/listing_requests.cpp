#include "imports/listing_requests.h"

#include <stdexcept>

#include "base/site_code.h"

namespace qv::imports {

namespace {

constexpr double kDetailsTimeout = 45;
constexpr std::size_t kShownBodyChars = 1000;

api::Params listing_params(const QString& item_id, const QString& site) {
    return {{"item_id", item_id.trimmed().toStdString()}, {"site", to_std(site_or_nl(site))}};
}

}  // namespace

Record _fetch_listing_details(const api::ServerConfig& cfg, const QString& item_id, const QString& site) {
    const api::HttpResponse r =
        api::window_get(cfg, "/web/listing_details", listing_params(item_id, site), kDetailsTimeout);
    if (r.status >= 400) {
        std::string text = QString::fromUtf8(r.body).trimmed().toStdString();
        if (text.size() > kShownBodyChars) text = text.substr(0, kShownBodyChars) + "...";
        throw std::runtime_error(text);
    }
    if (QString::fromUtf8(r.body).trimmed().isEmpty()) return Record::object();
    Record j = r.json();
    if (!j.is_object()) throw std::runtime_error("");
    return j;
}

Record fetch_item_specifics(const api::ServerConfig& cfg, const QString& item_id, const QString& site,
                            double timeout_s) {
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

ListingFetch fetch_listing_for(const api::ServerConfig& cfg, const QString& item_id, const QString& site,
                               DetailsUse use) {
    ListingFetch f;
    try {
        f.details = _fetch_listing_details(cfg, item_id, site);
    } catch (const std::exception& e) {
        f.error = QString::fromUtf8(e.what()).trimmed();
        if (f.error.isEmpty()) f.error = QString::fromLatin1(DETAILS_FAILED_TEXT);
        return f;
    }
    const QString error = first_text(f.details, {"error"});
    if (use == DetailsUse::VariationImport) {
        f.ok = is_truthy(f.details.value("ok", Record()));
    } else {
        f.ok = !f.details.empty() && error.isEmpty();
    }
    if (!f.details.contains("site") && (use != DetailsUse::Revise || !f.details.empty()))
        f.details["site"] = listing_params(item_id, site).back().second;
    if (!f.ok) {
        f.error = error.isEmpty() ? QString::fromLatin1(DETAILS_FAILED_TEXT) : error;
        return f;
    }
    if (use != DetailsUse::Revise) f.specifics_answer = fetch_item_specifics(cfg, item_id, site);
    return f;
}

}  // namespace qv::imports
