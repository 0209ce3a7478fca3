#include "manager/listings_sync.h"

#include <cmath>
#include <cstdio>
#include <deque>
#include <future>
#include <unordered_set>

#include "base/json_reader.h"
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
        case ListingsSyncError::Kind::AnswerLimit:
            return QStringLiteral("The listings could not be loaded.\n\n") + QString::fromStdString(e.what());
        case ListingsSyncError::Kind::Auth:
            return QString::fromUtf8(kNotAuthorizedText);
        case ListingsSyncError::Kind::Rejected:
            return QStringLiteral("The server rejected the request. Please try again or contact support.");
        case ListingsSyncError::Kind::Unreadable:
            return QString::fromUtf8(kUnreadableAnswer);
        case ListingsSyncError::Kind::Other:
            break;
    }
    return QStringLiteral("Something went wrong while loading listings:\n") + QString::fromStdString(e.what());
}

namespace {

// Counts the listings while the answer is read: past the limit the reading
// stops, so a page of millions of tiny records never exists in memory, and a
// page within it costs no more than a plain read.
struct ListingCounter {
    size_t limit;
    size_t seen = 0;
    bool too_many = false;
    bool root_list = false;   // the answer is a bare list
    bool in_items = false;    // the member being read is the answer's "items"
    JsonTake on_key(int depth, const std::string& key) {
        if (depth == 1) in_items = key == "items";
        return JsonTake::Keep;
    }
    JsonTake on_entry(int depth) {
        if (depth == 1) root_list = true;
        const bool listing = root_list ? depth == 1 : depth == 2 && in_items;
        if (listing && ++seen > limit) {
            too_many = true;
            return JsonTake::Stop;
        }
        return JsonTake::Keep;
    }
};

}  // namespace

PageBody read_page_body(const std::string& body, int max_per_page) {
    PageBody out;
    ListingCounter counter{static_cast<size_t>(std::max(0, max_per_page))};
    JsonRefusal refusal;
    out.doc = parse_outside_json_with(body, kMaxAnswerDepth, counter, &refusal);
    if (counter.too_many) {
        out.too_many = true;
        return out;
    }
    if (refusal.too_deep) std::fprintf(stderr, "[listings] a page was refused: %s\n", refusal.why.c_str());
    if (out.doc.is_object()) {
        const Record* items = find(out.doc, "items");
        // An object without a list of listings is no page of them (an error
        // page, a proxy's notice): it is not read as an empty one.
        out.shape = items && items->is_array() ? PageBody::Shape::Object : PageBody::Shape::Unreadable;
    } else if (out.doc.is_array()) {
        out.shape = PageBody::Shape::List;
    }
    return out;
}

namespace {

// A page count as the server wrote it: a whole number of pages, read without
// trusting its size (a count beyond any account, or not a number, says
// nothing more than the page itself).
int page_count_of(const Record& doc) {
    const std::optional<double> v = number(doc, "total_pages");
    if (!v || !std::isfinite(*v) || *v < 1) return 0;
    return static_cast<int>(std::min(*v, 1e9));
}

// One page as it came: its records already read and wrapped, so pages are
// read on the threads that fetched them, several at a time.
struct FetchedPage {
    long status = 0;
    std::string error_body;  // for a status of 400 or above
    PageBody::Shape shape = PageBody::Shape::Unreadable;
    bool too_many = false;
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
                                                 setup.timeout_ms);
    req.connect_timeout_ms = 5000;
    api::add_client_identity(req);
    api::HttpResponse r;
    try {
        r = http.send(req);
    } catch (const api::TransportError& e) {
        // A server that answered too much, too slowly or not at all once
        // connected is running: the seller is told which limit it broke.
        throw ListingsSyncError(
            e.answer_refused() ? ListingsSyncError::Kind::AnswerLimit : ListingsSyncError::Kind::Connect, 0, e.what());
    }
    FetchedPage out;
    out.status = r.status;
    if (r.status >= 400) {
        out.error_body = std::move(r.body);
        return out;
    }
    PageBody body = read_page_body(r.body, setup.max_per_page);
    r.body.clear();
    out.shape = body.shape;
    out.too_many = body.too_many;
    Record* list = nullptr;
    if (body.shape == PageBody::Shape::Object) {
        out.total_pages = page_count_of(body.doc);
        list = &body.doc["items"];
    } else if (body.shape == PageBody::Shape::List) {
        list = &body.doc;
    }
    if (list && !out.too_many) {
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
        p.complete = page >= total && !capped;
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
            if (f.too_many)
                throw ListingsSyncError(ListingsSyncError::Kind::Other, f.status,
                                        "The server sent more than " + std::to_string(setup.max_per_page) +
                                            " listings on page " + std::to_string(page) + " (the program asks for " +
                                            std::to_string(kListingsPerPage) + ").");
            // A bare list is the whole answer only to the first page; later
            // it is as unreadable as a cut body.
            if (f.shape == PageBody::Shape::Unreadable || (f.shape == PageBody::Shape::List && page != 1)) {
                std::fprintf(stderr, "[listings] page %d: the answer is not a page of listings\n", page);
                throw ListingsSyncError(ListingsSyncError::Kind::Unreadable, f.status, kUnreadableAnswer);
            }
            out.page = page;
            // Appends a page's records up to the account's limit; false when it was reached.
            auto take = [&](std::vector<std::pair<std::string, Listing>>& entries, bool skip_seen) {
                for (auto& [id, record] : entries) {
                    if (skip_seen && !id.empty() && !seen.insert(id).second) continue;
                    if (items->size() >= setup.max_listings) return false;
                    items->push_back(std::move(record));
                }
                return true;
            };
            if (f.shape == PageBody::Shape::List) {
                const bool whole = take(f.entries, false);
                out.total_pages = page;
                out.capped = !whole;
                hand_on(page, page, out.capped);
                break;
            }
            const int total = f.total_pages > 0 ? f.total_pages : 1;
            out.total_pages = total;
            if (f.brought == 0 && page < total)
                throw ListingsSyncError(ListingsSyncError::Kind::Other, f.status,
                                        "Page " + std::to_string(page) + " of " + std::to_string(total) +
                                            " came back without listings.");
            const bool last = page >= total;
            if (!last) fetch_ahead(std::min(total, kMaxListingPages));
            const bool whole = take(f.entries, true);
            out.capped = !whole || (!last && page == kMaxListingPages);
            hand_on(page, total, out.capped);
            if (last || out.capped) break;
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
