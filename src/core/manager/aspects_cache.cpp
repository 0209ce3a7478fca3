#include "manager/aspects_cache.h"

#include <QSet>

#include "manager/aspect_schema.h"
#include "specifics/aspects_cache.h"
#include "titlecodes/code_rules.h"

namespace qv::manager {

QString aspects_key(const QString& site, const QString& category_id) {
    return logic::cache_site_code(site) + u':' + category_id.trimmed();
}

namespace {

const Record* present(const Record& r, const char* key) {
    const Record* v = find(r, key);
    return v && !v->is_null() ? v : nullptr;
}

}  // namespace

Record _normalize_aspect_rows(const Record& raw) {
    Record out = Record::array();
    if (!raw.is_array()) return out;
    QSet<QString> seen;
    for (const Record& entry : raw) {
        Record rec = Record::object();
        if (entry.is_object()) {
            const QString name = first_text(entry, {"name", "localizedAspectName", "aspectName"}).trimmed();
            if (name.isEmpty() || seen.contains(name.toLower())) continue;
            seen.insert(name.toLower());
            const Record constraint = object_at(entry, "aspectConstraint");
            const Record* required = present(entry, "required");
            if (!required) required = present(constraint, "aspectRequired");
            QString mode = trimmed_text_at(entry, "mode");
            if (mode.isEmpty()) mode = trimmed_text_at(constraint, "aspectMode");
            mode = mode.toLower();
            const Record* values = present(entry, "values");
            if (!values) values = present(entry, "aspectValues");
            const Record* sel = present(entry, "selection_only");
            if (!sel) sel = present(entry, "selectionOnly");
            rec["name"] = to_std(name);
            rec["required"] = required ? utils::truthy(*required) : false;
            QStringList options = values ? _extract_aspect_options(*values) : QStringList();
            Record list = Record::array();
            for (const QString& o : options) list.push_back(to_std(o));
            rec["values"] = std::move(list);
            rec["mode"] = to_std(mode);
            rec["selection_only"] = sel ? utils::truthy(*sel) : mode == u"selection_only";
        } else {
            const QString name = to_text(entry).trimmed();
            if (name.isEmpty() || seen.contains(name.toLower())) continue;
            seen.insert(name.toLower());
            rec["name"] = to_std(name);
            rec["required"] = false;
            rec["values"] = Record::array();
            rec["mode"] = "";
            rec["selection_only"] = false;
        }
        out.push_back(std::move(rec));
    }
    return out;
}

Record _normalize_aspects_blob(const Record& answer) {
    Record raw = answer.is_object() ? (answer.contains("aspects") ? answer["aspects"] : Record()) : answer;
    if (!raw.is_array()) raw = Record::array();
    bool complete = false;
    for (const Record& e : raw) {
        if (!e.is_object()) continue;
        for (const char* key : {"values", "aspectValues", "required", "mode", "selection_only", "selectionOnly"})
            complete = complete || e.contains(key);
        const Record* c = find(e, "aspectConstraint");
        complete = complete || (c && c->is_object() && !c->empty());
    }
    Record blob = Record::object();
    blob["aspects"] = _normalize_aspect_rows(raw);
    blob["_meta_complete"] = complete;
    return blob;
}

Record _store_aspects_cache(AspectsCache& cache, const QString& key, const Record& answer) {
    Record blob = _normalize_aspects_blob(answer);
    cache.put(key, blob);
    return blob;
}

std::optional<Record> cached_aspects(const AspectsCache& cache, const QString& key) {
    std::optional<Record> blob = cache.get(key);
    if (!blob) return std::nullopt;
    if (blob->is_array()) return std::move(*blob);
    if (blob->is_object()) {
        auto it = blob->find("aspects");
        if (it != blob->end() && it->is_array()) return std::move(*it);
    }
    return Record::array();
}

Record _category_aspects_from_cache(AspectsCache& cache, const QString& category_id, const QString& site) {
    if (category_id.trimmed().isEmpty()) return Record::array();
    try {
        const QString key = aspects_key(site, category_id);
        if (std::optional<Record> list = cached_aspects(cache, key); list && !list->empty()) {
            return *list;
        }
        // The editor keeps the server's marketplace form; put it in the simple one.
        const auto [stored, known] = specifics::taxonomy_cache().get(logic::cache_site_code(site), category_id.trimmed());
        if (!known) return Record::array();
        Record raw = Record::array();
        for (const specifics::Aspect& a : stored) {
            Record values = Record::array();
            for (const QString& v : a.values) values.push_back(to_std(v));
            raw.push_back({{"name", to_std(a.name)},
                           {"required", a.required},
                           {"mode", to_std(a.mode)},
                           {"selection_only", a.selection_only},
                           {"values", std::move(values)}});
        }
        return _store_aspects_cache(cache, key, Record{{"aspects", raw}})["aspects"];
    } catch (...) {
        return Record::array();
    }
}

std::optional<Record> fetch_category_aspects(const logic::SendRequest& send, const std::string& base,
                                             const QString& site, const QString& category_id, double timeout_s) {
    const QString cid = category_id.trimmed();
    if (cid.isEmpty() || base.empty() || !send) return std::nullopt;
    try {
        api::HttpRequest req = api::HttpRequest::get(
            api::_join(base, "/web/aspects"),
            {{"site", to_std(logic::cache_site_code(site))}, {"category_id", to_std(cid)}},
            static_cast<long>(timeout_s * 1000));
        const api::HttpResponse r = send(std::move(req));
        if (r.status >= 400 || r.status == 0) return std::nullopt;
        const QString body = QString::fromStdString(r.body).trimmed();
        if (body.isEmpty()) return Record{{"aspects", Record::array()}};
        Record j = r.json();
        if (j.is_discarded()) return std::nullopt;
        return j;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace qv::manager
