#include "manager/listings_sync.h"

#include <unordered_set>

#include "server/http_client.h"
#include "server/http_pool.h"
#include "server/server_client.h"

namespace qv::manager {

const char* const kNotAuthorizedText =
    "The server did not authorize this request.\n\nPlease sign in to your eBay account again.";

QString sync_failure_message(const ListingsSyncError& e) {
    switch (e.kind) {
        case ListingsSyncError::Kind::Connect:
            return QStringLiteral("Cannot connect to the server.\n\nMake sure the server is running and you are logged in.");
        case ListingsSyncError::Kind::Auth:
            return QString::fromUtf8(kNotAuthorizedText);
        case ListingsSyncError::Kind::Rejected:
            return QStringLiteral("The server rejected the request. Please try again or contact support.");
        case ListingsSyncError::Kind::Other:
            break;
    }
    return QStringLiteral("Something went wrong while loading listings:\n") + QString::fromStdString(e.what());
}

SyncOutcome _fetch_all_listings(api::HttpPool& http, const SyncSetup& setup,
                                const std::function<void(const SyncPage&)>& on_page) {
    auto items = std::make_shared<Listings>(setup.seed ? *setup.seed : Listings());
    std::unordered_set<std::string> seen;
    for (const Listing& r : *items) {
        const std::string id = r ? to_std_text(r->value("item_id", Record())) : std::string();
        if (!id.empty()) seen.insert(id);
    }
    auto hand_on = [&](int page, int total, bool capped) {
        SyncPage p;
        p.items = std::make_shared<const Listings>(*items);
        p.page = page;
        p.total_pages = total;
        p.complete = page >= total;
        p.capped = capped;
        if (on_page) {
            try {
                on_page(p);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "[listings] a page could not be shown: %s\n", e.what());
            }
        }
    };

    SyncOutcome out;
    for (int page = std::max(1, setup.start_page); page <= kMaxListingPages; ++page) {
        if (setup.cancel && setup.cancel->load()) {
            out.cancelled = true;
            break;
        }
        api::HttpRequest req = api::HttpRequest::get(setup.url,
                                                     {{"status", "All"},
                                                      {"site", setup.site},
                                                      {"sort", "newest"},
                                                      {"per_page", std::to_string(kListingsPerPage)},
                                                      {"q", ""},
                                                      {"page", std::to_string(page)}},
                                                     60000);
        req.connect_timeout_ms = 5000;
        api::add_client_identity(req);
        api::HttpResponse r;
        try {
            r = http.send(req);
        } catch (const api::TransportError& e) {
            throw ListingsSyncError(ListingsSyncError::Kind::Connect, 0, e.what());
        }
        if (r.status == 401 || r.status == 403)
            throw ListingsSyncError(ListingsSyncError::Kind::Auth, r.status, r.body);
        if (r.status == 400 || r.status == 422)
            throw ListingsSyncError(ListingsSyncError::Kind::Rejected, r.status, r.body);
        if (r.status >= 400) throw ListingsSyncError(ListingsSyncError::Kind::Other, r.status, r.body);

        Record body = r.json();
        out.page = page;
        if (!body.is_object()) {
            // A bare list (or anything that is not an object) is the whole answer.
            if (body.is_array())
                for (Record& entry : body) items->push_back(std::make_shared<const Record>(std::move(entry)));
            out.total_pages = page;
            hand_on(page, page, false);
            break;
        }
        int total = static_cast<int>(number(body, "total_pages").value_or(0));
        if (total <= 0) total = 1;
        out.total_pages = total;
        qsizetype brought = 0;
        if (auto list = body.find("items"); list != body.end() && list->is_array()) {
            brought = static_cast<qsizetype>(list->size());
            for (Record& entry : *list) {
                const std::string id = entry.is_object() ? to_std_text(entry.value("item_id", Record())) : std::string();
                if (!id.empty() && !seen.insert(id).second) continue;
                items->push_back(std::make_shared<const Record>(std::move(entry)));
            }
        }
        const bool last = page >= total || brought == 0;
        out.capped = !last && page == kMaxListingPages;
        hand_on(page, total, out.capped);
        if (last) break;
    }
    out.items = items;
    return out;
}

}  // namespace qv::manager
