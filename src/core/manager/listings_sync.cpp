#include "manager/listings_sync.h"

#include <deque>
#include <future>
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

namespace {

// One page as it came: its records already read and wrapped, so pages are
// read on the threads that fetched them, several at a time.
struct FetchedPage {
    long status = 0;
    std::string error_body;  // for a status of 400 or above
    bool is_object = false;
    int total_pages = 0;
    qsizetype brought = 0;
    std::vector<std::pair<std::string, Listing>> entries;  // (item_id, record)
};

FetchedPage fetch_page(api::HttpPool& http, const SyncSetup& setup, int page) {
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
    FetchedPage out;
    out.status = r.status;
    if (r.status >= 400) {
        out.error_body = std::move(r.body);
        return out;
    }
    Record body = r.json();
    Record* list = nullptr;
    if (body.is_object()) {
        out.is_object = true;
        out.total_pages = static_cast<int>(number(body, "total_pages").value_or(0));
        if (auto it = body.find("items"); it != body.end() && it->is_array()) list = &*it;
    } else if (body.is_array()) {
        list = &body;
    }
    if (list) {
        out.brought = static_cast<qsizetype>(list->size());
        out.entries.reserve(list->size());
        for (Record& entry : *list) {
            std::string id = entry.is_object() ? to_std_text(entry.value("item_id", Record())) : std::string();
            out.entries.emplace_back(std::move(id), std::make_shared<const Record>(std::move(entry)));
        }
    }
    return out;
}

}  // namespace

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
    auto stopped = [&] { return setup.cancel && setup.cancel->load(); };

    // Once the page count is known, the next few pages are fetched and read
    // on their own threads while this one is handed on; they are still
    // taken in page order. Pages fetched ahead of a run's end are dropped.
    std::deque<std::future<FetchedPage>> ahead;
    const int first = std::max(1, setup.start_page);
    int next = first;
    auto fetch_ahead = [&](int upto) {
        while (static_cast<int>(ahead.size()) < kPagesAhead && next <= upto && !stopped()) {
            ahead.push_back(std::async(std::launch::async, [&http, &setup, page = next] { return fetch_page(http, setup, page); }));
            ++next;
        }
    };
    auto drop_ahead = [&] {
        for (auto& f : ahead) {
            try {
                f.get();
            } catch (const std::exception&) {
            }
        }
        ahead.clear();
    };

    SyncOutcome out;
    try {
        for (int page = first; page <= kMaxListingPages; ++page) {
            if (stopped()) {
                out.cancelled = true;
                break;
            }
            fetch_ahead(page);
            FetchedPage f = ahead.front().get();
            ahead.pop_front();
            if (f.status == 401 || f.status == 403)
                throw ListingsSyncError(ListingsSyncError::Kind::Auth, f.status, f.error_body);
            if (f.status == 400 || f.status == 422)
                throw ListingsSyncError(ListingsSyncError::Kind::Rejected, f.status, f.error_body);
            if (f.status >= 400) throw ListingsSyncError(ListingsSyncError::Kind::Other, f.status, f.error_body);
            out.page = page;
            if (!f.is_object) {
                // A bare list (or anything that is not an object) is the whole answer.
                for (auto& e : f.entries) items->push_back(std::move(e.second));
                out.total_pages = page;
                hand_on(page, page, false);
                break;
            }
            const int total = f.total_pages > 0 ? f.total_pages : 1;
            out.total_pages = total;
            const bool last = page >= total || f.brought == 0;
            if (!last) fetch_ahead(std::min(total, kMaxListingPages));
            for (auto& [id, record] : f.entries) {
                if (!id.empty() && !seen.insert(id).second) continue;
                items->push_back(std::move(record));
            }
            out.capped = !last && page == kMaxListingPages;
            hand_on(page, total, out.capped);
            if (last) break;
        }
    } catch (...) {
        drop_ahead();
        throw;
    }
    drop_ahead();
    out.items = items;
    return out;
}

}  // namespace qv::manager
