/*
 * Reads an aspect list out of the cache and requests one from the server. Both return nothing for
 * "not known" and an empty list for "known to have none", and callers depend on that difference.
 * The request goes through the send callable passed in, and the reply is handed back without being
 * stored.
 */
#include "manager/aspects_cache.h"

#include <QSet>

#include "base/site_code.h"
#include "manager/aspect_schema.h"
#include "specifics/aspects_cache.h"
#include "titlecodes/code_rules.h"

namespace qv::manager {

std::optional<Record> cached_aspects(const AspectsCache& cache, const QString& key) {
    std::optional<Record> blob = cache.get(key);
    if (!blob) return std::nullopt;
    // Entries may be a bare list or an object holding one. The move empties only the local blob,
    // which is not used again.
    if (blob->is_array()) return std::move(*blob);
    if (blob->is_object()) {
        auto it = blob->find("aspects");
        if (it != blob->end() && it->is_array()) return std::move(*it);
    }
    return Record::array();
}

std::optional<Record> fetch_category_aspects(const logic::SendRequest& send, const std::string& base,
                                             const QString& site, const QString& category_id, double timeout_s,
                                             QString* error) {
    // Each failure leaves through here, which cuts the reason to 140 characters and skips it when
    // the caller passed no error pointer.
    const auto fail = [error](QString why) -> std::optional<Record> {
        if (error) *error = why.left(140);
        return std::nullopt;
    };
    const QString cid = category_id.trimmed();
    if (cid.isEmpty() || base.empty() || !send) return fail(QStringLiteral("no server"));
    try {
        api::HttpRequest req = api::HttpRequest::get(
            api::_join(base, "/web/aspects"),
            {{"site", to_std(site_key_or_nl(site))}, {"category_id", to_std(cid)}},
            static_cast<long>(timeout_s * 1000));
        const api::HttpResponse r = send(std::move(req));
        const QString body = QString::fromStdString(r.body).trimmed();
        // Status 0 is treated as a failure like 400 and above. This test must precede the
        // empty-body one, or an error without a body would pass as "no aspects"; a bare 503 gives
        // the reason "503".
        if (r.status >= 400 || r.status == 0) return fail(body.isEmpty() ? QString::number(r.status) : body);
        if (body.isEmpty()) return Record{{"aspects", Record::array()}};
        Record j = r.json();
        if (j.is_discarded()) return fail(QStringLiteral("The answer was not JSON."));
        return j;
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    } catch (...) {
        return fail(QStringLiteral("the request failed"));
    }
}

}  // namespace qv::manager
