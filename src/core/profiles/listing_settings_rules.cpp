/*
 * Turns policy lists and form input into what the settings record stores for listing settings.
 * fetch_site_policies gets a site's lists, store_site_policies files them under policies_by_site,
 * and policy_options with policy_choice makes a selection list of them. On saving,
 * listing_settings_record_to_save builds the record from the form and
 * store_listing_settings_record puts it in the settings. Whether a site's lists are stored matters
 * on saving too: it decides if an empty policy choice clears the stored policy or keeps it.
 */
#include "profiles/listing_settings_rules.h"

#include <algorithm>
#include <stdexcept>

#include "base/site_code.h"

namespace qv::logic {

namespace {

// "shipping" gives "shipping_policy_objects". Storing and reading both build the key here, so they
// cannot drift apart.
std::string lists_key(const char* kind) { return std::string(kind) + "_policy_objects"; }

}  // namespace

const QStringList& LISTING_SETTINGS_SITES() {
    static const QStringList sites{"NL", "UK", "DE", "FR", "IT", "ES", "BE", "AT", "AU", "CA", "PL", "CH", "US", "IE"};
    return sites;
}

const QStringList& LISTING_TYPES() {
    static const QStringList types{"fixedprice", "auction"};
    return types;
}

const QStringList& AUCTION_DURATIONS() {
    static const QStringList d{"1", "3", "5", "7", "10"};
    return d;
}

// Tests the beginning only, in any case, so longer types such as "Auction house" count as well.
bool is_auction_type(const QString& listing_type) {
    return listing_type.trimmed().startsWith("auction", Qt::CaseInsensitive);
}

// An auction with "GTC" or "30" gets "7"; an allowed value, or any value of another type, comes
// back as given, blanks included.
QString duration_for_type(const QString& listing_type, const QString& duration) {
    if (is_auction_type(listing_type) && !AUCTION_DURATIONS().contains(duration.trimmed())) return "7";
    return duration;
}

// Options without a name are still returned here; policy_choice is what leaves them out.
std::vector<NamedOption> policy_options(const Record& cfg, const QString& site, const char* kind) {
    std::vector<NamedOption> out;
    const Record entry = site_entry(object_at(cfg, "policies_by_site"), site_key(site));
    const Record* list = find(entry, lists_key(kind).c_str());
    if (!list || !list->is_array()) return out;
    for (const auto& o : *list) {
        if (!o.is_object()) continue;
        out.push_back({first_text(o, {"id", "category_id", "value"}), first_text(o, {"name", "label"})});
    }
    return out;
}

// An entry counts even if its lists are empty: the question is whether the site's policies were
// stored, not whether there are any.
bool has_site_policies(const Record& cfg, const QString& site) {
    const Record by_site = object_at(cfg, "policies_by_site");
    for (const QString& s : site_spellings(site_key(site)))
        if (find(by_site, to_std(s).c_str())) return true;
    return false;
}

Choice policy_choice(const std::vector<NamedOption>& options, const QString& stored_id, const QString& current_id) {
    std::vector<NamedOption> named;
    for (const auto& o : options) {
        if (!o.name.isEmpty()) named.push_back(o);
    }
    std::stable_sort(named.begin(), named.end(), [](const NamedOption& a, const NamedOption& b) {
        return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
    });
    Choice c;
    // Item 0 is the blank choice, meaning no policy. It is the result when no id matches.
    c.items.push_back({"", ""});
    for (const auto& o : named) c.items.push_back({o.name, o.id});
    auto index_of = [&](const QString& id) {
        if (id.isEmpty()) return -1;
        // Searches from the end, so the last of several items with one id wins, and stops before
        // the blank item.
        for (int i = int(c.items.size()) - 1; i > 0; --i) {
            if (c.items[i].data == id) return i;
        }
        return -1;
    };
    int at = index_of(stored_id.trimmed());
    // The stored id goes first, then the current one. With items blank, Express (7) and Standard
    // (9), stored "9" gives 2; stored "5" with current "7" gives 1.
    if (at < 0) at = index_of(current_id);
    c.current = std::max(at, 0);
    return c;
}

// A kind that is missing or not a list becomes an empty array, so the result has a key for each
// kind.
Record policy_lists_from_answer(const Record& answer) {
    if (!answer.is_object()) throw std::runtime_error("the policies answer is not an object");
    Record lists = Record::object();
    for (const char* kind : POLICY_KINDS) {
        const Record* l = find(answer, kind);
        lists[lists_key(kind)] = (l && l->is_array()) ? *l : Record::array();
    }
    return lists;
}

// Throws on an error status, on text that is not JSON and on JSON that is not an object, so a
// caller never gets empty lists in place of a failure.
Record fetch_site_policies(const api::ServerConfig& cfg, const QString& site) {
    auto r = api::window_get(cfg, "/web/policies", {{"site", to_std(site.trimmed().toUpper())}, {"prefer_store", "rest"}},
                             30.0);
    api::raise_for_status(r);
    Record j = r.json();
    if (j.is_discarded()) throw std::runtime_error("the policies answer is not JSON");
    return policy_lists_from_answer(j);
}

// Replaces the site's whole entry. A policies_by_site that is not an object is discarded first, as
// it could not take a site key.
void store_site_policies(Record& cfg, const QString& site, const Record& lists) {
    if (!cfg.contains("policies_by_site") || !cfg["policies_by_site"].is_object()) {
        cfg["policies_by_site"] = Record::object();
    }
    cfg["policies_by_site"][to_std(site_key(site))] = lists;
}

Record listing_settings_record_to_save(const Record& working, const ListingSettingsForm& form, const Record& cfg) {
    // Starts from the working record so that keys the form does not know survive the save.
    Record r = working.is_object() ? working : Record::object();
    QString name = form.name.trimmed();
    r["name"] = to_std(name.isEmpty() ? QStringLiteral("Unnamed listing settings") : name);
    const QString site = form.site.trimmed().toUpper();
    r["site"] = to_std(site);
    QString type = form.listing_type.trimmed();
    if (type.isEmpty()) type = "fixedprice";
    r["listing_type"] = to_std(type);
    // Only auctions keep the form's duration; any other type, including a blank one that became
    // "fixedprice", is stored as "GTC".
    r["duration"] = to_std(is_auction_type(type) ? form.duration.trimmed() : QStringLiteral("GTC"));

    // Read from working, because r already carries the form's site.
    const QString stored_site = trimmed_text_at(working, "site").toUpper();
    auto policy = [&](const char* kind, const QString& chosen) {
        const std::string key = std::string(kind) + "_profile";
        if (!chosen.isEmpty()) return chosen;
        // Lists not loaded for the record's own site: the choice could not
        // show the stored policy, so it is kept rather than lost.
        const QString stored = trimmed_text_at(working, key.c_str());
        // An empty choice clears the policy if the site's lists are stored or the site was
        // changed. A record for DE with policy "12" and no DE lists keeps "12"; switched to FR, it
        // loses it.
        if (stored.isEmpty() || site != stored_site || has_site_policies(cfg, site)) return QString();
        return stored;
    };
    r["shipping_profile"] = to_std(policy("shipping", form.shipping_id));
    r["return_profile"] = to_std(policy("return", form.return_id));
    r["payment_profile"] = to_std(policy("payment", form.payment_id));
    for (const char* gone : {"store_category_id", "condition_code", "condition_description"}) r.erase(gone);
    // Taken from the working record, since the form's value is not used for it; a missing
    // description is stored as empty text.
    r["description_html"] = to_std(trimmed_text_at(working, "description_html"));
    r["location"] = to_std(form.location.trimmed());
    r["postal_code"] = to_std(form.postal_code.trimmed());
    // The batch settings window reads its VAT field the same way.
    r["vat_percent"] = number_from_text(form.vat).value_or(0.0);
    return r;
}

// Returns the record as stored, so after saving as new the caller can go on with the new id and
// name; its own copy is not changed.
Record store_listing_settings_record(Record& cfg, Record record, bool as_new) {
    auto records = read_listing_settings_records(cfg);
    if (as_new) {
        record["id"] = default_listing_settings_profile(records)["id"];
        record["name"] = to_std(trimmed_text_at(record, "name") + " (copy)");
        records.push_back(record);
    } else {
        const QString id = record_id(record);
        auto it = std::find_if(records.begin(), records.end(), [&](const Record& r) { return record_id(r) == id; });
        // Replacing in place keeps the record's position in the list; an id that is not found is
        // appended.
        if (it != records.end()) {
            *it = record;
        } else {
            records.push_back(record);
        }
    }
    cfg["listing_settings_profiles"] = records_to_list(records);
    return record;
}

}  // namespace qv::logic
