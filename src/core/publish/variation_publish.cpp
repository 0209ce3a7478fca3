/*
 * Turns the bucket's items and the draft header into the parts of one multi-variation listing. The
 * warning functions return a text to show, or an empty string when nothing stops the publish.
 * variation_entries makes the list that entries_warning then checks, with the same header deciding
 * whether attribute 2 counts. resolve_variation_settings gathers the settings once, and
 * variation_options and variation_batch both read that result, so its revising flag also decides
 * which condition is sent. Nothing is kept between calls: results travel in the return values and,
 * for revised_item_id, an optional output flag.
 */
#include "publish/variation_publish.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/site_code.h"
#include "base/url_cache.h"
#include "classic/uploader.h"
#include "manager/preview_model.h"
#include "publish/category_data.h"
#include "publish/listing_rows.h"
#include "server/server_client.h"
#include "titlecodes/code_rules.h"
#include "titlecodes/local_names.h"

namespace qv::publish {

namespace {

// An item without the field counts as not marked.
bool is_marked(const Record& item) {
    const Record* v = find(item, "_revise_marked");
    return v && is_switch_on(*v);
}

// The name a warning list shows for an entry: the title, else the key, so an entry with neither
// still gets a line.
QString entry_name(const Record& entry) {
    QString name = trimmed_text_at(entry, "title");
    if (name.isEmpty()) name = trimmed_text_at(entry, "key");
    return name.isEmpty() ? QStringLiteral("(untitled)") : name;
}

// Tests that the field is there, not its value: an entry holding parent_only = false would be left
// out as well. variation_entries therefore writes the field only when it is true.
bool is_variation(const Record& entry) { return !find(entry, "parent_only"); }

}  // namespace

bool attr2_in_use(const VariationHeader& h) { return h.use_attr2 && !h.attr2_name.trimmed().isEmpty(); }

// The order of the tests decides which text is shown when several things are missing. Items that
// are not an array count as an empty bucket.
QString header_warning(const Record& items, const VariationHeader& h) {
    if (!items.is_array() || items.empty()) return QString::fromUtf8(NO_ITEMS_IN_MULTILISTING);
    if (h.draft_category_id.trimmed().isEmpty()) return QString::fromUtf8(SELECT_CATEGORY_FIRST);
    if (h.draft_title.trimmed().isEmpty()) return QString::fromUtf8(ENTER_DRAFT_TITLE_FIRST);
    if (h.attr1_name.trimmed().isEmpty()) return QString::fromUtf8(ATTR1_NAME_EMPTY);
    return {};
}

double entry_price(const Record& value) {
    const std::optional<double> d = logic::_to_float(value, 0.0);
    return d && std::isfinite(*d) ? *d : 0.0;
}

// Holds the main item's entry aside, sorts the others and joins the two at the end. When no item
// matches main_key, the list is just the sorted entries and none carries parent_only.
Record variation_entries(const Record& items, const VariationHeader& h) {
    struct Sorted {
        QString title;
        Record entry;
    };
    std::optional<Record> main_entry;
    std::vector<Sorted> others;
    if (!items.is_array()) return Record::array();
    const QString main_key = h.main_key.trimmed();
    for (const Record& item : items) {
        if (!item.is_object()) continue;
        Record e = Record::object();
        const QString key = trimmed_text_at(item, "key");
        // The key is stored as written; the trimmed copy serves only the comparison with main_key.
        e["key"] = text_at(item, "key").toStdString();
        e["title"] = logic::_norm_ws(first_nonblank({text_at(item, "clean_title"), text_at(item, "title")})).toStdString();
        const Record* qty = find(item, "qty");
        // A null qty counts as missing, so quantity is tried next, and 0 stands in when both are
        // missing or null. Otherwise the value is kept unconverted, which lets entries_warning
        // judge it and show it as it was.
        if (!qty || qty->is_null()) qty = find(item, "quantity");
        e["qty"] = (qty && !qty->is_null()) ? *qty : Record(0);
        const Record* price = find(item, "price");
        e["price"] = entry_price(price ? *price : Record());
        e["a1"] = text_at(item, "a1").toStdString();
        e["a2"] = text_at(item, "a2").toStdString();
        // Every picture the item shows, in its order: its photos, then the
        // listing's addresses not downloaded among them yet.
        Record pictures = Record::array();
        for (const manager::ItemPicture& p : manager::item_pictures(item, _cache_root()))
            pictures.push_back((p.path.isEmpty() ? p.url : p.path).toStdString());
        e["images"] = std::move(pictures);
        // A blank main_key matches nothing; without that test an item with a blank key would
        // become the main one. Only the first match is taken: a second item with the same key goes
        // among the others.
        const bool is_main = !main_key.isEmpty() && key == main_key && !main_entry;
        if (is_main) {
            // Has to be set before the entry is moved into main_entry on the next step.
            if (h.main_parent_only) e["parent_only"] = true;
            main_entry = std::move(e);
        } else {
            // The sort key is clean_title alone, without the fallback to title that the entry's
            // own title has. Items without a clean_title thus share an empty key and keep their
            // bucket order among themselves.
            others.push_back({logic::_norm_ws(text_at(item, "clean_title")), std::move(e)});
        }
    }
    // By character codes, so upper-case letters sort first.
    std::stable_sort(others.begin(), others.end(),
                     [](const Sorted& a, const Sorted& b) { return less_by_code_points(a.title, b.title); });
    Record out = Record::array();
    if (main_entry) out.push_back(std::move(*main_entry));
    for (Sorted& s : others) out.push_back(std::move(s.entry));
    return out;
}

QString listed_names(const QStringList& names) {
    QStringList lines;
    for (int i = 0; i < names.size() && i < MAX_LISTED_NAMES; ++i) lines << QStringLiteral("- ") + names[i];
    QString text = lines.join(u'\n');
    // With 17 names, 15 are listed and the last line reads "... and 2 more".
    if (names.size() > MAX_LISTED_NAMES) text += QStringLiteral("\n... and %1 more").arg(names.size() - MAX_LISTED_NAMES);
    return text;
}

// Checks in turn the count, the prices, the quantities and the value pairs, and returns at the
// first kind that fails, naming the entries concerned. The collected pointers refer into
// `entries`, which must stay unchanged while they are used.
QString entries_warning(const Record& entries, const VariationHeader& h) {
    std::vector<const Record*> variations;
    if (entries.is_array())
        for (const Record& e : entries)
            if (e.is_object() && is_variation(e)) variations.push_back(&e);

    const int n = int(variations.size());
    // 250 variations pass and 251 are stopped. The main entry counts as one unless it is
    // parent-only.
    if (n > MAX_VARIATIONS) {
        return QStringLiteral("eBay allows at most %1 variations per listing, this draft has %2.\n\n"
                              "Remove items or split into multiple listings first.")
            .arg(MAX_VARIATIONS)
            .arg(n);
    }

    QStringList without_price;
    for (const Record* v : variations) {
        const Record* price = find(*v, "price");
        // A negative price is reported as missing, the same as 0.
        if (entry_price(price ? *price : Record()) <= 0.0) without_price << entry_name(*v);
    }
    if (!without_price.isEmpty()) {
        return QStringLiteral("%1 variation(s) have no price:\n\n%2\n\nSet a price for every variation before pushing.")
            .arg(without_price.size())
            .arg(listed_names(without_price));
    }

    // A quantity read from a file may be anything; the listing takes only a whole number of 0 or more.
    QStringList bad_quantity;
    for (const Record* v : variations)
        if (!sendable_quantity(find(*v, "qty")))
            bad_quantity << entry_name(*v) + QStringLiteral(": ") + to_text(v->value("qty", Record()));
    if (!bad_quantity.isEmpty()) {
        return QStringLiteral("%1 variation(s) have a quantity that is not a whole number of 0 or more:\n\n%2\n\n"
                              "Correct their quantity before pushing.")
            .arg(bad_quantity.size())
            .arg(listed_names(bad_quantity));
    }

    const bool two = attr2_in_use(h);
    QHash<QString, QString> first_with;  // value pair -> first variation's name
    QStringList repeated;
    for (const Record* v : variations) {
        // Values are compared trimmed and ignoring case, so " Red" and "red" are the same. While
        // attribute 2 is not in use its values are ignored: Red/S and Red/M then clash.
        const QString a1 = text_at(*v, "a1").trimmed().toLower();
        const QString a2 = two ? text_at(*v, "a2").trimmed().toLower() : QString();
        // The separator keeps the two values apart: without it "ab" + "c" and "a" + "bc" would
        // give the same pair.
        const QString pair = a1 + QChar(0x1f) + a2;
        const QString name = entry_name(*v);
        auto hit = first_with.constFind(pair);
        // The first holder of a pair stays in the table, so three variations with one pair give
        // two lines, both naming the first. Both names go in with one arg call, so a "%2" inside a
        // title is not taken for a placeholder.
        if (hit != first_with.constEnd()) repeated << QStringLiteral("%1 (same as %2)").arg(name, *hit);
        else first_with.insert(pair, name);
    }
    if (!repeated.isEmpty()) {
        QString attributes = h.attr1_name.trimmed();
        if (two) attributes += QStringLiteral(" / ") + h.attr2_name.trimmed();
        return QStringLiteral("%1 variation(s) share the same %2 value as another one:\n\n%3\n\n"
                              "eBay requires a unique combination per variation.")
            .arg(repeated.size())
            .arg(attributes, listed_names(repeated));
    }
    return {};
}

// The flag and the id are separate: a marked item without an item_id sets the flag and leaves the
// search for an id going. The result can therefore be revising with an empty id.
QString revised_item_id(const Record& items, bool* revising) {
    bool any = false;
    QString id;
    if (items.is_array()) {
        for (const Record& item : items) {
            if (!item.is_object() || !is_marked(item)) continue;
            any = true;
            if (id.isEmpty()) id = trimmed_text_at(item, "item_id");
        }
    }
    if (revising) *revising = any;
    return id;
}

bool skips_batch_settings(const Record& items, bool listing_settings_profile_exists) {
    bool revising = false;
    // Only the flag counts here, so a marked item without an item_id is enough to skip the window.
    revised_item_id(items, &revising);
    return listing_settings_profile_exists || revising;
}

VariationSettings resolve_variation_settings(const Record& cfg, const QString& site, const Record& items,
                                             const std::optional<Record>& listing_settings_profile,
                                             const Policies& imported_policies) {
    VariationSettings s;
    s.site = site_or_nl(site);
    s.currency = batch_currency(cfg, s.site);
    s.item_id = revised_item_id(items, &s.revising);

    s.condition_id = condition_digits(text_at(cfg, "condition_code"));
    s.condition_description = trimmed_text_at(cfg, "condition_description");

    const Record profile = listing_settings_profile.value_or(Record::object());
    const bool with_profile = listing_settings_profile.has_value();
    // A blank value in the profile counts as a gap and falls through to the settings file, key by
    // key.
    auto pick = [&](const char* key) {
        return first_nonblank({with_profile ? trimmed_text_at(profile, key) : QString(), trimmed_text_at(cfg, key)});
    };
    // Filled by position, so the order must stay that of the members of Policies: shipping,
    // returns, payment.
    s.policies = {pick("shipping_profile"), pick("return_profile"), pick("payment_profile")};
    // The imported listing comes last and fills each policy on its own: a shipping policy already
    // picked stays while an empty payment policy is taken over.
    if (s.revising) {
        if (s.policies.shipping.isEmpty()) s.policies.shipping = imported_policies.shipping.trimmed();
        if (s.policies.returns.isEmpty()) s.policies.returns = imported_policies.returns.trimmed();
        if (s.policies.payment.isEmpty()) s.policies.payment = imported_policies.payment.trimmed();
    }
    // No fallback from one to the other: a profile that says nothing means no VAT.
    const std::optional<double> vat = number(with_profile ? profile : cfg, "vat_percent");
    // A missing or non-finite percentage becomes 0.0.
    s.vat_percent = vat && std::isfinite(*vat) ? *vat : 0.0;
    s.store_category_id = pick("store_category_id");
    s.location = pick("location");
    return s;
}

logic::MultilistingOptions variation_options(const VariationSettings& s, const Record& main_item,
                                             const Record& parent_specifics) {
    logic::MultilistingOptions o;
    o.item_id = s.revising ? s.item_id : QString();
    o.item_specifics = parent_specifics;
    o.default_location = s.location;
    o.default_shipping_profile = s.policies.shipping;
    o.default_return_profile = s.policies.returns;
    o.default_payment_profile = s.policies.payment;
    o.default_store_category_id = s.store_category_id;
    const QString main_id = trimmed_text_at(main_item, "condition_id");
    const QString main_description = trimmed_text_at(main_item, "condition_description");
    // A revision keeps the listing's own condition, never the batch default.
    o.condition_id = s.revising ? main_id : first_nonblank({main_id, s.condition_id});
    o.condition_description = s.revising ? main_description : first_nonblank({main_description, s.condition_description});
    o.schedule_time = QString();
    o.vat_percent = s.vat_percent;
    o.description_override = trimmed_text_at(main_item, "description_override");
    return o;
}

Record variation_batch(const VariationSettings& s, const Record& row) {
    Record body = Record::object();
    body["site"] = s.site.toStdString();
    body["currency"] = s.currency.toStdString();
    body["rows"] = Record::array({row});
    return body;
}

// Rethrows the stored exception to choose the message by its type. The first matching handler
// wins, so the specific types stand before std::exception.
Message variation_failure_message(std::exception_ptr failure) {
    try {
        // Rethrowing a null pointer is undefined, so no failure at all skips to the "unknown
        // error" text at the end, where exceptions of other types also arrive.
        if (failure) std::rethrow_exception(failure);
    } catch (const logic::MultilistingError& e) {
        if (e.quota_refused()) return {QString::fromUtf8(IMAGE_LIMIT_TITLE), e.text()};
        return {QString::fromUtf8(DRAFT_TITLE), QStringLiteral("Failed to build MultiListing row:\n") + e.text()};
    } catch (const api::RateLimitError& e) {
        QString text = logic::_format_eps_quota_msg(e);
        // Falls back to the exception's own text when the formatter gives none, so the message is
        // not left blank for that reason.
        if (text.isEmpty()) text = QString::fromStdString(e.what());
        return {QString::fromUtf8(IMAGE_LIMIT_TITLE), text};
    } catch (const std::exception& e) {
        return {QString::fromUtf8(DRAFT_TITLE), QStringLiteral("Failed to build MultiListing row:\n") +
                                                    QString::fromStdString(e.what())};
    } catch (...) {
    }
    return {QString::fromUtf8(DRAFT_TITLE), QStringLiteral("Failed to build MultiListing row:\nunknown error")};
}

}  // namespace qv::publish
