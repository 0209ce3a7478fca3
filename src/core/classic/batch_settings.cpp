#include "classic/batch_settings.h"

#include <QHash>
#include <QSet>
#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <cstdio>

#include "base/site_code.h"
#include "profiles/folder_bindings.h"
#include "server/server_client.h"
#include "titlecodes/folder_rules.h"
#include "classic/schedule.h"
#include "settings/config.h"
#include "settings/shared_settings.h"

namespace qv::logic {

namespace {

const Record& empty_list() {
    static const Record e = Record::array();
    return e;
}

Record list_or_empty(const Record& r, const char* key) {
    const Record* v = find(r, key);
    return (v && v->is_array()) ? *v : Record::array();
}

QString stamp_text(const QDateTime& t) { return format_schedule(t); }

// The digits a label starts with ("3000" of "3000-Used").
QString leading_digits(const QString& s) {
    int n = 0;
    while (n < s.size() && s.at(n).isDigit() && s.at(n).unicode() < 128) ++n;
    return s.left(n);
}

}  // namespace

// ---- policy options -------------------------------------------------------------

const char* policy_cache_key(PolicyKind kind) {
    switch (kind) {
        case PolicyKind::Shipping: return "shipping_policy_objects";
        case PolicyKind::Return: return "return_policy_objects";
        case PolicyKind::Payment: return "payment_policy_objects";
        case PolicyKind::Store: return "store_category_objects";
    }
    return "";
}

const char* policy_answer_key(PolicyKind kind) {
    switch (kind) {
        case PolicyKind::Shipping: return "shipping";
        case PolicyKind::Return: return "return";
        case PolicyKind::Payment: return "payment";
        case PolicyKind::Store: return "store_categories";
    }
    return "";
}

const char* policy_choice_key(PolicyKind kind) {
    switch (kind) {
        case PolicyKind::Shipping: return "shipping_profile";
        case PolicyKind::Return: return "return_profile";
        case PolicyKind::Payment: return "payment_profile";
        case PolicyKind::Store: return "store_category_id";
    }
    return "";
}

QString policy_option_id(const Record& option) { return first_text(option, {"id", "category_id", "value"}); }

QString policy_option_name(const Record& option) {
    const Record* name = find(option, "name");
    if (name && !is_blank(*name)) return to_text(*name);
    return text_at(option, "label");
}

QStringList PolicyList::shown() const {
    QStringList out;
    for (const auto& e : entries) out << e.shown;
    return out;
}

int PolicyList::index_of_saved(const QString& saved) const {
    const QString s = saved.trimmed();
    if (s.isEmpty()) return -1;
    for (size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].id.isEmpty() && entries[i].id == s) return static_cast<int>(i);
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].shown == s) return static_cast<int>(i);
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == s) return static_cast<int>(i);
    return -1;
}

QString PolicyList::id_for(const QString& shown_text) const {
    const QString s = shown_text.trimmed();
    if (s.isEmpty()) return {};
    for (const auto& e : entries)
        if (e.shown.trimmed() == s) return e.id;
    for (const auto& e : entries)
        if (e.name.trimmed() == s) return e.id;
    return {};
}

PolicyList build_policy_list(const Record& options) {
    PolicyList out;
    if (!options.is_array()) return out;
    QHash<QString, int> name_count;
    for (const Record& o : options) {
        if (!o.is_object()) continue;
        name_count[policy_option_name(o).trimmed()] += 1;
    }
    for (const Record& o : options) {
        if (!o.is_object()) continue;
        PolicyEntry e;
        e.name = policy_option_name(o);
        e.id = policy_option_id(o);
        e.shown = e.name;
        if (name_count.value(e.name.trimmed()) > 1 && !e.id.isEmpty()) {
            e.shown = e.name.trimmed().isEmpty() ? QStringLiteral("(%1)").arg(e.id)
                                                 : QStringLiteral("%1 (%2)").arg(e.name.trimmed(), e.id);
        }
        out.entries.push_back(e);
    }
    return out;
}

Record cached_policy_options(const Record& cfg, const QString& site, PolicyKind kind) {
    // Store categories belong to the seller's store, not to a site: the
    // per-site entries hold the three business policies only.
    if (kind == PolicyKind::Store) return list_or_empty(cfg, policy_cache_key(kind));
    const Record per_site = site_entry(object_at(cfg, "policies_by_site"), site_key(site));
    return list_or_empty(per_site, policy_cache_key(kind));
}

QString saved_policy_choice(const Record& cfg, PolicyKind kind) {
    auto pick = [&](std::initializer_list<const char*> keys) {
        for (const char* k : keys) {
            QString v = text_at(cfg, k).trimmed();
            if (!v.isEmpty()) return v;
        }
        return QString();
    };
    switch (kind) {
        case PolicyKind::Shipping: return pick({"shipping_profile", "shipping_policy"});
        case PolicyKind::Return: return pick({"return_profile", "return_policy"});
        case PolicyKind::Payment: return pick({"payment_profile", "payment_policy"});
        case PolicyKind::Store: return pick({"store_category_id", "shop_id", "store_category"});
    }
    return {};
}

std::optional<int> policies_ttl_minutes(const Record& cfg) {
    const Record* v = find(cfg, "policies_cache_ttl_minutes");
    if (!v || v->is_null()) return 6;
    int ttl = 0;
    if (v->is_number()) {
        const std::optional<long long> n = whole_part(*v);
        if (!n || *n > std::numeric_limits<int>::max() || *n < std::numeric_limits<int>::min()) return std::nullopt;
        ttl = static_cast<int>(*n);
    } else if (v->is_string()) {
        const QString t = qs(v->get<std::string>()).trimmed();
        if (t.isEmpty()) return 6;
        bool ok = false;
        ttl = t.toInt(&ok);
        if (!ok) return std::nullopt;
    } else if (v->is_boolean()) {
        ttl = v->get<bool>() ? 1 : 0;
    } else {
        return std::nullopt;
    }
    return ttl == 0 ? 6 : ttl;
}

std::optional<QDateTime> policies_cached_at(const Record& cfg, const QString& site) {
    const Record stamps = object_at(cfg, "policies_cached_at_by_site");
    const Record* v = nullptr;
    for (const QString& s : site_spellings(site_key(site)))
        if (!v) v = find(stamps, to_std(s).c_str());
    if (!v || !v->is_string()) return std::nullopt;
    return read_schedule_time(qs(v->get<std::string>()));
}

bool policies_fresh(const Record& cfg, const QString& site, const QDateTime& now) {
    const auto ttl = policies_ttl_minutes(cfg);
    const auto stamp = policies_cached_at(cfg, site);
    if (!ttl || !stamp) return false;
    return stamp->secsTo(now) < static_cast<qint64>(*ttl) * 60;
}

const Record& PolicyLists::of(PolicyKind kind) const {
    switch (kind) {
        case PolicyKind::Shipping: return shipping;
        case PolicyKind::Return: return ret;
        case PolicyKind::Payment: return payment;
        case PolicyKind::Store: return store;
    }
    return empty_list();
}

PolicyLists cached_policy_lists(const Record& cfg) {
    PolicyLists out;
    out.site = settings_site(cfg);
    out.shipping = cached_policy_options(cfg, out.site, PolicyKind::Shipping);
    out.ret = cached_policy_options(cfg, out.site, PolicyKind::Return);
    out.payment = cached_policy_options(cfg, out.site, PolicyKind::Payment);
    out.store = cached_policy_options(cfg, out.site, PolicyKind::Store);
    return out;
}

std::optional<Record> fetch_policies_from_server(const QString& site) {
    try {
        const auto server = api::ServerConfig::from_config();
        const auto r = api::window_get(server, "/web/policies",
                                       {{"site", site.toStdString()}, {"prefer_store", "rest"}}, 30.0);
        if (r.status >= 400) return std::nullopt;
        Record j = r.json();
        if (j.is_discarded() || !j.is_object()) return std::nullopt;
        return j;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[policies] refresh failed: %s\n", e.what());
        return std::nullopt;
    }
}

void store_policy_answer(Record& cfg, const QString& site, const Record& answer, const QDateTime& now) {
    const std::string key = to_std(site_key(site));
    const std::string stamp = stamp_text(now).toStdString();
    Record entry = Record::object();
    for (PolicyKind kind : ALL_POLICY_KINDS) {
        Record list = list_or_empty(answer, policy_answer_key(kind));
        cfg[policy_cache_key(kind)] = list;
        if (kind != PolicyKind::Store) entry[policy_cache_key(kind)] = std::move(list);
    }
    cfg["_policies_cached_at"] = stamp;
    if (!cfg.contains("policies_by_site") || !cfg["policies_by_site"].is_object())
        cfg["policies_by_site"] = Record::object();
    cfg["policies_by_site"][key] = std::move(entry);
    if (!cfg.contains("policies_cached_at_by_site") || !cfg["policies_cached_at_by_site"].is_object())
        cfg["policies_cached_at_by_site"] = Record::object();
    cfg["policies_cached_at_by_site"][key] = stamp;
}

std::optional<PolicyLists> refresh_policies(const PolicyFetcher& fetch, const QDateTime& now,
                                            const std::optional<QString>& account) {
    const Record cfg = *settings::shared().cfg;
    if (account && settings::account_of(cfg) != *account) return std::nullopt;
    const QString site = settings_site(cfg);
    if (!policies_ttl_minutes(cfg)) return std::nullopt;
    if (policies_fresh(cfg, site, now)) return cached_policy_lists(cfg);
    const std::optional<Record> answer = fetch ? fetch(site) : std::nullopt;
    if (!answer || !answer->is_object()) return std::nullopt;
    const auto store = [&](Record& fresh) { store_policy_answer(fresh, site, *answer, now); };
    if (account) {
        if (settings::update_for(*account, store) == settings::Written::OtherAccount) return std::nullopt;
    } else {
        settings::update(store);
    }
    PolicyLists out;
    out.site = site;
    out.shipping = list_or_empty(*answer, "shipping");
    out.ret = list_or_empty(*answer, "return");
    out.payment = list_or_empty(*answer, "payment");
    out.store = list_or_empty(*answer, "store_categories");
    return out;
}

// ---- conditions ---------------------------------------------------------------

QString condition_display_label(const Record& option) {
    if (!option.is_object()) return {};
    const QString id = text_at(option, "id").trimmed();
    const QString name = text_at(option, "name").trimmed();
    const QString label = text_at(option, "label").trimmed();
    if (!id.isEmpty() && !name.isEmpty()) return id + "-" + name;
    if (!id.isEmpty() && !label.isEmpty()) return label.startsWith(id) ? label : id + "-" + label;
    if (!id.isEmpty()) return id;
    return label;
}

QStringList condition_labels(const Record& conditions) {
    QStringList out;
    if (!conditions.is_array()) return out;
    for (const Record& o : conditions) {
        const QString l = condition_display_label(o);
        if (!l.isEmpty() && !out.contains(l)) out << l;
    }
    return out;
}

bool condition_allows_description(const Record& cond_list, const QString& label) {
    if (!cond_list.is_array() || cond_list.empty()) return true;
    const QString l = label.trimmed();
    const QString digits = leading_digits(l);
    for (const Record& o : cond_list) {
        if (!o.is_object()) continue;
        const bool id_match = !digits.isEmpty() && text_at(o, "id").trimmed() == digits;
        const bool label_match = text_at(o, "label") == l;
        if (id_match || label_match) return is_switch_on(o.value("allow_description", Record()));
    }
    return true;
}

QString choose_condition(const QStringList& labels, const QString& current) {
    if (labels.isEmpty()) return current;
    if (labels.contains(current)) return current;
    const QString digits = leading_digits(current);
    if (!digits.isEmpty()) {
        for (const QString& l : labels)
            if (l.startsWith(digits + "-")) return l;
    }
    return labels.first();
}

QString _get_active_category_id(const Record& cfg) { return text_at(cfg, "_active_category_id").trimmed(); }

namespace {

// A folder bound to a profile takes the profile's category, as the Classic
// targets and the batch's rules do; the folder's own category wins.
QString mapping_category(const Record& m, const RuleContext& rules) {
    const QString own = first_text(m, {"ebay_category_id", "category_id"});
    if (!own.isEmpty()) return own;
    QSet<QString> visited;
    return first_text(_effective_mapping(m, rules, visited), {"ebay_category_id", "category_id"});
}

}  // namespace

QString _infer_primary_category_id(const Record& cfg) {
    const Record mappings = list_or_empty(cfg, "folder_category_mappings");
    const Record ticked = list_or_empty(cfg, "_last_checked_categories");
    const RuleContext rules(cfg);
    QStringList categories;  // per mapping, in order
    for (const Record& m : mappings) categories << (m.is_object() ? mapping_category(m, rules) : QString());
    for (const Record& t : ticked) {
        const QString folder = folder_identity(to_text(t));
        if (folder.isEmpty()) continue;
        for (size_t i = 0; i < mappings.size(); ++i) {
            const QString& cat = categories[static_cast<int>(i)];
            if (!cat.isEmpty() && folder_identity(text_at(mappings[i], "folder")) == folder) return cat;
        }
    }
    QStringList distinct;
    for (const QString& cat : categories)
        if (!cat.isEmpty() && !distinct.contains(cat)) distinct << cat;
    return distinct.size() == 1 ? distinct.first() : QString();
}

Record fetch_conditions(const QString& site, const QString& category_id) {
    try {
        const auto server = api::ServerConfig::from_config();
        const auto r = api::window_get(
            server, "/web/conditions",
            {{"site", site.toStdString()}, {"category_id", category_id.toStdString()}}, 25.0);
        if (r.status >= 400) return Record::array();
        const Record j = r.json();
        if (j.is_discarded()) return Record::array();
        return list_or_empty(j, "conditions");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[conditions] request failed: %s\n", e.what());
        return Record::array();
    }
}

// ---- listing type -----------------------------------------------------------

bool is_auction_duration(const QString& duration) {
    static const QStringList days{"1", "3", "5", "7", "10"};
    return days.contains(duration.trimmed());
}

ListingState sync_listing(ListingState s) {
    if (s.listing_type.trimmed().toLower().startsWith("auction")) {
        if (s.duration.trimmed().compare("GTC", Qt::CaseInsensitive) == 0 || !is_auction_duration(s.duration))
            s.duration = s.last_auction_duration.isEmpty() ? QStringLiteral("7") : s.last_auction_duration;
        s.interval_enabled = true;
    } else {
        if (is_auction_duration(s.duration)) s.last_auction_duration = s.duration.trimmed();
        s.duration = QStringLiteral("GTC");
        s.interval = QStringLiteral("0");
        s.interval_enabled = false;
    }
    return s;
}

BatchInitial initial_batch_values(const Record& cfg, bool is_multilisting) {
    BatchInitial out;
    const QString type = text_at(cfg, "listing_type").trimmed().toLower();
    out.listing.listing_type =
        (!is_multilisting && type == "auction") ? QStringLiteral("Auction") : QStringLiteral("FixedPrice");
    QString duration = first_text(cfg, {"auction_duration"});
    if (duration.isEmpty()) duration = QStringLiteral("7");
    out.listing.duration = duration;
    out.listing.last_auction_duration = is_auction_duration(duration) ? duration.trimmed() : QStringLiteral("7");
    const Record schedule = object_at(cfg, "schedule");
    const Record* interval = find(schedule, "interval_minutes");
    out.listing.interval = (interval && !interval->is_null()) ? to_text(*interval) : QStringLiteral("0");
    out.listing = sync_listing(out.listing);
    out.condition = first_text(cfg, {"condition_code"});
    if (out.condition.isEmpty()) out.condition = QStringLiteral("1000-New");
    out.condition_description = text_at(cfg, "condition_description");
    const Record* vat = find(cfg, "vat_percent");
    out.vat = (vat && !vat->is_null()) ? to_text(*vat) : QStringLiteral("0");
    out.location = text_at(cfg, "location");
    return out;
}

// ---- presets ------------------------------------------------------------------

namespace {
QString preset_name(const Record& p) { return text_at(p, "name"); }
}  // namespace

QStringList preset_names(const Record& cfg) {
    QStringList out;
    for (const Record& p : list_or_empty(cfg, "publish_presets")) {
        const QString n = preset_name(p);
        out << (n.isEmpty() ? QStringLiteral("?") : n);
    }
    return out;
}

std::optional<Record> find_preset(const Record& cfg, const QString& name) {
    for (const Record& p : list_or_empty(cfg, "publish_presets"))
        if (p.is_object() && preset_name(p) == name) return p;
    return std::nullopt;
}

void remove_preset(Record& cfg, const QString& name) {
    Record kept = Record::array();
    for (const Record& p : list_or_empty(cfg, "publish_presets"))
        if (!(p.is_object() && preset_name(p) == name)) kept.push_back(p);
    cfg["publish_presets"] = std::move(kept);
}

void put_preset(Record& cfg, const Record& preset) {
    remove_preset(cfg, preset_name(preset));
    cfg["publish_presets"].push_back(preset);
}

// ---- "Go!" ----------------------------------------------------------------------

QString schedule_label(const QString& when) { return QString::fromLatin1(SCHEDULE_PREFIX) + "\n" + when; }

QString schedule_start_from_label(const QString& label) {
    if (!label.contains(QLatin1String(SCHEDULE_PREFIX))) return {};
    const int colon = label.indexOf(':');
    return label.mid(colon + 1).trimmed();
}

QString description_to_html(const QString& text) {
    const QString t = text.trimmed();
    if (!t.isEmpty() && t.contains('<') && t.contains('>')) return t;
    QStringList paragraphs;
    QStringList current;
    auto flush = [&] {
        if (!current.isEmpty()) paragraphs << "<p>" + current.join("<br/>") + "</p>";
        current.clear();
    };
    QString normalized = t;
    normalized.replace("\r\n", "\n");
    normalized.replace('\r', '\n');
    for (QString line : normalized.split('\n')) {
        while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
        if (line.isEmpty()) flush();
        else current << line;
    }
    flush();
    if (!paragraphs.isEmpty()) return paragraphs.join("\n");
    const QString def = QString::fromUtf8(utils::DEFAULT_DESCRIPTION_HTML).trimmed();
    return def.isEmpty() ? QStringLiteral("<p>{{Title}}</p>") : def;
}

int read_interval(const QString& text) {
    static const QRegularExpression whole(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]{1,9}")));
    const QString t = text.trimmed();
    return whole.match(t).hasMatch() ? t.toInt() : 0;
}

Record batch_settings_record(const GoInputs& in, const Record& cfg) {
    Record r = Record::object();
    r["last_folder"] = in.folder.trimmed().toStdString();
    r["description_html"] = description_to_html(text_at(cfg, "description_html")).toStdString();
    r["listing_type"] = in.listing_type.trimmed().toLower().startsWith("auction") ? "auction" : "fixedprice";
    r["auction_duration"] = in.duration.toStdString();
    Record schedule = Record::object();
    schedule["start_datetime"] = schedule_start_from_label(in.schedule_text).toStdString();
    schedule["interval_minutes"] = read_interval(in.interval);
    r["schedule"] = std::move(schedule);
    const QString loc = in.location.trimmed();
    r["location"] = (loc.isEmpty() ? text_at(cfg, "location") : loc).toStdString();

    const QString site = settings_site(cfg);
    auto id_of = [&](PolicyKind kind, const QString& shown) {
        return build_policy_list(cached_policy_options(cfg, site, kind)).id_for(shown).toStdString();
    };
    r["payment_profile"] = id_of(PolicyKind::Payment, in.payment);
    r["shipping_profile"] = id_of(PolicyKind::Shipping, in.shipping);
    r["return_profile"] = id_of(PolicyKind::Return, in.ret);
    r["store_category_id"] = id_of(PolicyKind::Store, in.store);

    const QString cond = in.condition.trimmed();
    r["condition_code"] = cond.isEmpty() ? std::string("1000-New") : in.condition.toStdString();
    r["condition_description"] = in.condition_description.toStdString();
    r["vat_percent"] = number_from_text(in.vat).value_or(0.0);
    r["quantity_mode"] = "title";
    r["quantity_value"] = 1;
    return r;
}

StartPayload start_payload_from(const GoInputs&, const Record& record) {
    StartPayload p;
    p.folder = text_at(record, "last_folder");
    p.include_subs = true;  // a bundle holds its folders below it
    p.description_html = text_at(record, "description_html");
    p.listing_type = text_at(record, "listing_type");
    p.duration = text_at(record, "auction_duration");
    p.shipping_policy_id = text_at(record, "shipping_profile");
    return p;
}

std::optional<StartPayload> submit_batch_settings(const GoInputs& in, settings::AccountWriter* writer,
                                                  settings::Written* written) {
    Record record;
    const auto change = [&](Record& cfg) {
        record = batch_settings_record(in, cfg);
        for (auto it = record.begin(); it != record.end(); ++it) cfg[it.key()] = it.value();
    };
    settings::Written w = settings::Written::Failed;
    if (writer) w = writer->update(change);
    else if (settings::update(change)) w = settings::Written::Saved;
    if (written) *written = w;
    if (!settings::written_ok(w)) return std::nullopt;
    return start_payload_from(in, record);
}

}  // namespace qv::logic
