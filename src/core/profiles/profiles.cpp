/*
 * Reads, edits and presents the profile and listing-settings records kept in the config. Editing
 * functions take copies of the records out of their container, change those copies and assign a
 * rebuilt list to cfg, so a change counts only once that list is written back. Records refer to
 * one another by trimmed id: a profile names its listing settings in listing_settings_profile_id,
 * which the migration fills and a deletion clears. The remaining functions turn records into rows,
 * labels and messages, or into a Choice whose current is an index into its own items.
 */
#include "profiles/profiles.h"

#include <QSet>
#include <QUuid>
#include <algorithm>

#include "base/site_code.h"

namespace qv::logic {

namespace {

QString lower_name(const Record& r) { return trimmed_text_at(r, "name").toLower(); }

// An empty text gives false, so a caller adds a day unit after "10" but not after a blank or a
// word.
bool digits_only(const QString& s) {
    if (s.isEmpty()) return false;
    for (QChar c : s) {
        if (!c.isDigit()) return false;
    }
    return true;
}

}  // namespace

// ---- containers ---------------------------------------------------------------

std::vector<Record> read_record_container(const Record& cfg, const char* key) {
    std::vector<Record> out;
    const Record* v = find(cfg, key);
    if (!v) return out;
    // Two layouts are read: a list of records, or an object that maps an id to a record. Entries
    // that are not objects are dropped, so reading and then writing back through records_to_list
    // loses them and turns the map layout into a list.
    if (v->is_array()) {
        for (const auto& r : *v) {
            if (r.is_object()) out.push_back(r);
        }
    } else if (v->is_object()) {
        for (auto it = v->begin(); it != v->end(); ++it) {
            if (!it.value().is_object()) continue;
            Record r = it.value();
            // The map key stands in for a missing id field: {"a1": {"name": "X"}} yields a record
            // with id "a1". An id field that is present but blank stays blank.
            if (!r.contains("id")) r["id"] = it.key();
            out.push_back(std::move(r));
        }
    }
    return out;
}

Record records_to_list(const std::vector<Record>& records) {
    // Starting from an explicit array makes an empty vector come out as an empty list, not as
    // null.
    Record list = Record::array();
    for (const auto& r : records) list.push_back(r);
    return list;
}

QString record_id(const Record& r) { return trimmed_text_at(r, "id"); }

Record read_record_by_id(const Record& cfg, const char* key, const QString& id) {
    const QString want = id.trimmed();
    const Record* container = find(cfg, key);
    // A blank id is refused before the search, because it would otherwise equal the blank id of a
    // record that has none. An empty object is the answer for "not found".
    if (want.isEmpty() || !container) return Record::object();
    if (container->is_array()) {
        for (const Record& r : *container)
            if (r.is_object() && record_id(r) == want) return r;
    } else if (container->is_object()) {
        for (auto it = container->begin(); it != container->end(); ++it) {
            if (!it.value().is_object()) continue;
            const bool own = it.value().contains("id");
            // The id field decides when it exists, even if blank; the map key counts only without
            // it. This is the same rule as in read_record_container, so both find a record under
            // the same id.
            if ((own ? record_id(it.value()) : qs(it.key()).trimmed()) != want) continue;
            Record r = it.value();
            if (!own) r["id"] = it.key();
            return r;
        }
    }
    return Record::object();
}

std::optional<Record> find_record_by_id(const std::vector<Record>& records, const QString& id) {
    // Unlike read_record_by_id, this does not refuse a blank id, which matches the first record
    // whose own id is blank. listing_settings_label therefore tests for blank before it calls.
    const QString want = id.trimmed();
    for (const auto& r : records) {
        if (record_id(r) == want) return r;
    }
    return std::nullopt;
}

// ---- ids and names ------------------------------------------------------------

QString new_record_id(const std::vector<Record>& existing, const std::function<QString()>& draw) {
    QSet<QString> taken;
    for (const auto& r : existing) taken.insert(record_id(r));
    // A given draw replaces the random source. Without one, the id is the first 10 hex digits of a
    // UUID written without braces or dashes. The retry loop has no limit, so draw must sooner or
    // later return an id that is not taken.
    auto next = [&] {
        if (draw) return draw();
        return QUuid::createUuid().toString(QUuid::Id128).toLower().left(10);
    };
    QString id = next();
    while (taken.contains(id)) id = next();
    return id;
}

QString unique_record_name(const QString& base, const std::vector<Record>& existing) {
    QSet<QString> taken;
    for (const auto& r : existing) taken.insert(lower_name(r));
    if (!taken.contains(base.toLower())) return base;
    // Counting starts at 2 because the plain name stands for the first. With "Default" and
    // "default 2" taken, base "Default" gives "Default 3", since letter case is ignored. The loop
    // ends because the taken names are finite.
    for (int n = 2;; ++n) {
        QString candidate = base + ' ' + QString::number(n);
        if (!taken.contains(candidate.toLower())) return candidate;
    }
}

// ---- new records --------------------------------------------------------------

Record default_listing_settings_profile(const std::vector<Record>& existing, const QString& base) {
    // The record is returned but not added to anything. Until the caller adds it, a second call
    // with the same existing records proposes the same name again; new_profile_record works the
    // same way.
    Record r = Record::object();
    r["id"] = to_std(new_record_id(existing));
    r["name"] = to_std(unique_record_name(base, existing));
    r["site"] = "";
    r["listing_type"] = "fixedprice";
    r["duration"] = "7";
    r["payment_profile"] = "";
    r["shipping_profile"] = "";
    r["return_profile"] = "";
    r["store_category_id"] = "";
    r["description_html"] = "";
    r["location"] = "";
    r["postal_code"] = "";
    // The rate is a number while the other fields here are text, duration included.
    r["vat_percent"] = 0.0;
    return r;
}

Record new_profile_record(const std::vector<Record>& profiles, const QString& listing_settings_id) {
    Record p = Record::object();
    p["id"] = to_std(new_record_id(profiles));
    p["name"] = to_std(unique_record_name(NEW_PROFILE_NAME, profiles));
    p["ebay_category_id"] = "";
    p["ebay_category_name"] = "";
    p["ebay_category_path"] = "";
    p["listing_settings_profile_id"] = to_std(listing_settings_id.trimmed());
    p["condition_code"] = "";
    p["condition_label"] = "";
    p["title_text"] = "";
    p["position"] = "before";
    p["map_aspect_values"] = Record::object();
    p["map_value_codes"] = Record::object();
    p["map_value_codes_by_aspect"] = Record::object();
    p["description_enabled"] = false;
    p["description_html"] = "";
    return p;
}

// ---- migration ----------------------------------------------------------------

QString ensure_legacy_listing_settings_profile(Record& cfg, bool* changed, bool bare) {
    if (changed) *changed = false;
    if (!cfg.is_object()) cfg = Record::object();
    const auto existing = read_listing_settings_records(cfg);
    // A config that already has such a record stops here, so running the migration again changes
    // nothing. Profiles without a link are then left without one.
    if (!existing.empty()) return record_id(existing.front());

    Record rec = default_listing_settings_profile({}, DEFAULT_LISTING_SETTINGS_NAME);
    const Record* lt = find(cfg, "listing_type");
    // A blank old value is passed over so that the default "fixedprice" stays.
    if (lt && !is_blank(*lt)) {
        rec["listing_type"] = *lt;
    }
    for (const char* key : {"payment_profile", "shipping_profile", "return_profile", "store_category_id",
                            "description_html", "location", "postal_code"}) {
        rec[key] = to_std(trimmed_text_at(cfg, key));
    }
    const Record* vat = find(cfg, "vat_percent");
    // The old value is copied with its own type, text included; a missing or null one becomes 0.0.
    rec["vat_percent"] = (vat && !vat->is_null()) ? *vat : Record(0.0);
    // A bare record lacks both fields altogether. Readers cope with that:
    // listing_settings_row_summary gives "-" for the site and "7d" for the duration, while
    // listing_settings_details gives "-" for both.
    if (bare) {
        rec.erase("site");
        rec.erase("duration");
    }

    const QString id = record_id(rec);
    cfg["listing_settings_profiles"] = Record::array({rec});

    auto profiles = read_profile_records(cfg);
    bool linked = false;
    for (auto& p : profiles) {
        // Profiles that already carry a link keep it, even if no record has that id.
        if (trimmed_text_at(p, "listing_settings_profile_id").isEmpty()) {
            p["listing_settings_profile_id"] = to_std(id);
            linked = true;
        }
    }
    // The profiles are rewritten only if a link was set, so otherwise their container keeps its
    // layout.
    if (linked) cfg["profiles"] = records_to_list(profiles);
    if (changed) *changed = true;
    return id;
}

// ---- labels -------------------------------------------------------------------

QString listing_settings_label(const std::vector<Record>& records, const QString& sid) {
    const QString id = sid.trimmed();
    if (id.isEmpty()) return {};
    auto r = find_record_by_id(records, id);
    // An id whose record is gone is shown as it is, so a broken link remains visible; a blank link
    // gives an empty label.
    if (!r) return id;
    const QString name = trimmed_text_at(*r, "name");
    return name.isEmpty() ? id : name;
}

QString record_display_name(const Record& r) {
    const QString name = trimmed_text_at(r, "name");
    return name.isEmpty() ? record_id(r) : name;
}

// ---- the Listing Profiles list -------------------------------------------------

ListingTypeFilter listing_type_filter_from_text(const QString& text) {
    // The texts are compared exactly, letter case included, and anything else means no filter.
    if (text == "Fixed price") return ListingTypeFilter::FixedPrice;
    if (text == "Auction") return ListingTypeFilter::Auction;
    return ListingTypeFilter::All;
}

std::vector<Record> listing_settings_rows(const std::vector<Record>& records, const QString& search,
                                         ListingTypeFilter filter, const QString& default_id) {
    const QString needle = search.trimmed().toLower();
    const QString def = default_id.trimmed();
    std::vector<Record> out;
    for (const auto& r : records) {
        // An empty needle is contained in every name, so a blank search keeps all records.
        if (!lower_name(r).contains(needle)) continue;
        QString type = trimmed_text_at(r, "listing_type").toLower();
        // A record without a type counts as fixed price. A type that is neither of the two known
        // words passes under All alone.
        if (type.isEmpty()) type = "fixedprice";
        if (filter == ListingTypeFilter::FixedPrice && type != "fixedprice") continue;
        if (filter == ListingTypeFilter::Auction && type != "auction") continue;
        out.push_back(r);
    }
    // The default record comes first, then names in lower-case order; records of equal name keep
    // their stored order because the sort is stable.
    std::stable_sort(out.begin(), out.end(), [&](const Record& a, const Record& b) {
        // Without the test for a blank default, records lacking an id would count as the default
        // and move to the top.
        const bool da = !def.isEmpty() && record_id(a) == def;
        const bool db = !def.isEmpty() && record_id(b) == def;
        if (da != db) return da;
        return lower_name(a) < lower_name(b);
    });
    return out;
}

QString listing_settings_row_name(const Record& r, bool is_default) {
    // The two spaces take the place of "* ", so both prefixes have the same length.
    return (is_default ? QStringLiteral("* ") : QStringLiteral("  ")) + record_display_name(r);
}

QString listing_settings_row_summary(const Record& r) {
    QString site = trimmed_text_at(r, "site").toUpper();
    if (site.isEmpty()) site = "-";
    const QString type = trimmed_text_at(r, "listing_type").toLower() == "auction" ? "Auction" : "Fixed";
    QString duration = trimmed_text_at(r, "duration");
    if (duration.isEmpty()) duration = "7";
    // The unit is added to plain numbers alone. Site "de", type "auction" and duration "10" give
    // "DE . Auction . 10d"; an empty record gives "- . Fixed . 7d".
    if (digits_only(duration)) duration += "d";
    return QStringList{site, type, duration}.join(" . ");
}

QString vat_details_text(const Record& value) {
    auto n = to_number(value);
    if (!n || *n == 0.0) return "-";
    // Up to six significant digits without trailing zeros: 19.0 becomes "19%" and 7.5 becomes
    // "7.5%". Zero and values that are not numbers have already become "-".
    return QString::number(*n, 'g', 6) + "%";
}

ListingSettingsDetails listing_settings_details(const Record* r) {
    ListingSettingsDetails d;
    // The slots are told apart by position alone, so a reader of the result depends on the order
    // used below. Filling them first means a null or non-object record still gives a complete set
    // of dashes.
    d.fill("-");
    if (!r || !r->is_object()) return d;
    auto or_dash = [](const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; };
    d[0] = or_dash(trimmed_text_at(*r, "name"));
    d[1] = or_dash(trimmed_text_at(*r, "site").toUpper());
    d[2] = trimmed_text_at(*r, "listing_type").toLower() == "auction" ? "Auction" : "Fixed price";
    const QString duration = trimmed_text_at(*r, "duration");
    // "10" gives "10 days" and other text stays as it is. A blank shows "-", whereas the row
    // summary takes it as 7.
    d[3] = duration.isEmpty() ? "-" : digits_only(duration) ? duration + " days" : duration;
    d[4] = or_dash(trimmed_text_at(*r, "payment_profile"));
    d[5] = or_dash(trimmed_text_at(*r, "shipping_profile"));
    d[6] = or_dash(trimmed_text_at(*r, "return_profile"));
    d[7] = or_dash(trimmed_text_at(*r, "store_category_id"));
    d[8] = or_dash(trimmed_text_at(*r, "location"));
    d[9] = or_dash(trimmed_text_at(*r, "postal_code"));
    const Record* vat = find(*r, "vat_percent");
    d[10] = vat ? vat_details_text(*vat) : "-";
    return d;
}

std::vector<Record> listing_settings_users(const std::vector<Record>& profiles, const QString& sid) {
    std::vector<Record> users;
    // A blank sid returns the profiles that have no link, because both sides of the comparison are
    // then empty.
    const QString id = sid.trimmed();
    for (const auto& p : profiles) {
        if (trimmed_text_at(p, "listing_settings_profile_id") == id) users.push_back(p);
    }
    return users;
}

QString listing_settings_in_use_message(const QString& name, const std::vector<Record>& users) {
    QStringList names;
    // At most five names are listed and the rest are counted: seven users give five names and " (+
    // 2 more)". A profile with neither name nor id appears as "?".
    for (size_t i = 0; i < users.size() && i < 5; ++i) {
        QString n = record_display_name(users[i]);
        names << (n.isEmpty() ? QStringLiteral("?") : n);
    }
    QString list = names.join(", ");
    if (users.size() > 5) list += QString(" (+ %1 more)").arg(users.size() - 5);
    // The three texts go into one arg call, which fills the places in a single pass. With chained
    // calls, a "%2" inside a profile name would be taken for a place to fill.
    return QString("'%1' is used by %2 profile(s):\n%3\n\nDelete anyway? Those profiles will be unlinked.")
        .arg(name, QString::number(users.size()), list);
}

void delete_listing_settings_profile(Record& cfg, const QString& sid) {
    const QString id = sid.trimmed();
    auto records = read_listing_settings_records(cfg);
    auto it = std::find_if(records.begin(), records.end(), [&](const Record& r) { return record_id(r) == id; });
    // An unknown id leaves the config untouched, including profiles that still link to it.
    if (it == records.end()) return;
    records.erase(it);
    cfg["listing_settings_profiles"] = records_to_list(records);

    auto profiles = read_profile_records(cfg);
    bool unlinked = false;
    // Profiles that used the deleted record lose their link, and so does the default setting
    // further down; otherwise they would go on naming a record that no longer exists.
    for (auto& p : profiles) {
        if (trimmed_text_at(p, "listing_settings_profile_id") == id) {
            p["listing_settings_profile_id"] = "";
            unlinked = true;
        }
    }
    if (unlinked) cfg["profiles"] = records_to_list(profiles);
    if (trimmed_text_at(cfg, "default_listing_settings_profile_id") == id) cfg["default_listing_settings_profile_id"] = "";
}

// ---- the Profiles tree --------------------------------------------------------

std::vector<ProfileRow> profile_tree_rows(const std::vector<Record>& profiles) {
    std::vector<ProfileRow> rows;
    QSet<QString> shown;
    for (const auto& p : profiles) {
        const QString id = record_id(p);
        // Rows carry an id, so a record without one gets no row, and of several records sharing an
        // id the first is shown.
        if (id.isEmpty() || shown.contains(id)) continue;
        shown.insert(id);
        rows.push_back({id, record_display_name(p)});
    }
    return rows;
}

QString delete_profiles_message(const std::vector<Record>& selected) {
    QStringList lines;
    for (const auto& p : selected) lines << "  - " + record_display_name(p);
    return QString("Delete %1 profile(s)?\n").arg(selected.size()) + lines.join("\n");
}

void delete_profiles(Record& cfg, const QStringList& ids) {
    QSet<QString> gone;
    for (const auto& id : ids) gone.insert(id.trimmed());
    auto profiles = read_profile_records(cfg);
    std::vector<Record> kept;
    for (auto& p : profiles) {
        // Every record with a listed id goes, including repeats that profile_tree_rows does not
        // show. A blank among the ids also removes records that have no id.
        if (!gone.contains(record_id(p))) kept.push_back(std::move(p));
    }
    cfg["profiles"] = records_to_list(kept);
}

// ---- the profile editor -----------------------------------------------------------

QStringList profile_editor_sites(const QString& active_site, const QString& profile_site, const Record& profile) {
    QStringList sites;
    auto add = [&](const QString& s) {
        const QString u = s.trimmed().toUpper();
        // Sites are compared in upper case and keep the order in which they are first added.
        // Active "DE", profile site "us" and keys "DE" and "fr" give DE, US, FR.
        if (!u.isEmpty() && !sites.contains(u)) sites << u;
    };
    add(active_site);
    add(profile_site);
    const Record ids = object_at(profile, "category_ids");
    QStringList keys;
    for (auto it = ids.begin(); it != ids.end(); ++it) keys << qs(it.key());
    // The keys are sorted as written, before add changes their case, so a lower-case key comes
    // after the upper-case ones.
    std::sort(keys.begin(), keys.end());
    for (const auto& k : keys) add(k);
    return sites;
}

namespace {

// The entry of a site; a key written in other letter case counts too.
Record entry_for(const Record& ids, const QString& site) {
    // The exact key wins over one in other letter case. A value that is not an object counts as
    // absent in both steps.
    const Record* e = find(ids, to_std(site).c_str());
    if (e && e->is_object()) return *e;
    if (!ids.is_object()) return Record::object();
    for (auto it = ids.begin(); it != ids.end(); ++it) {
        if (qs(it.key()).compare(site, Qt::CaseInsensitive) == 0 && it.value().is_object()) return it.value();
    }
    return Record::object();
}

}  // namespace

Record profile_category_entry(const Record& profile, const QString& site, const QString& profile_site) {
    const Record ids = object_at(profile, "category_ids");
    const QString s = site.trimmed().toUpper();
    Record e = Record::object();
    // The first spelling with a non-empty entry is used, even when that entry has no id.
    for (const QString& spelling : site_spellings(s))
        if (e.empty()) e = entry_for(ids, spelling);
    Record out = Record::object();
    out["id"] = to_std(trimmed_text_at(e, "id"));
    out["name"] = to_std(trimmed_text_at(e, "name"));
    out["path"] = to_std(trimmed_text_at(e, "path"));
    // The flat ebay_category fields belong to the profile's own site, so they fill a blank id or
    // name for that site alone. Without this test another site's row would show a category id that
    // is not its own.
    if (!profile_site.isEmpty() && s == profile_site.trimmed().toUpper()) {
        if (trimmed_text_at(out, "id").isEmpty()) out["id"] = to_std(trimmed_text_at(profile, "ebay_category_id"));
        if (trimmed_text_at(out, "name").isEmpty()) out["name"] = to_std(trimmed_text_at(profile, "ebay_category_name"));
    }
    return out;
}

QString category_entry_text(const Record& entry) {
    QString t = trimmed_text_at(entry, "name");
    if (t.isEmpty()) t = trimmed_text_at(entry, "id");
    return t.isEmpty() ? QStringLiteral("-") : t;
}

QString active_category_id(const Record& profile, const QString& active_site, const QString& profile_site) {
    const Record ids = object_at(profile, "category_ids");
    const QString s = active_site.trimmed().toUpper();
    QString id;
    // The search goes on until a spelling yields an id. An entry that holds just a name is passed
    // over here, while profile_category_entry would settle on it.
    for (const QString& spelling : site_spellings(s))
        if (id.isEmpty()) id = trimmed_text_at(entry_for(ids, spelling), "id");
    // Two blank sites count as equal here, so the flat id is used; profile_category_entry does not
    // fall back for a blank profile site.
    if (id.isEmpty() && s == profile_site.trimmed().toUpper()) id = trimmed_text_at(profile, "ebay_category_id");
    return id;
}

Record apply_category_pick(Record& profile, const QString& row_site, const QString& active_site, const Record& pick) {
    const QString site = row_site.trimmed().toUpper();
    Record entry = Record::object();
    entry["id"] = to_std(trimmed_text_at(pick, "id"));
    entry["name"] = to_std(trimmed_text_at(pick, "name"));
    entry["path"] = to_std(trimmed_text_at(pick, "path"));

    // Collects just the keys this pick changes, with category_ids holding this one site. That is
    // the form lay_profile_keys merges, so saving them leaves the other sites' picks in place.
    Record written = Record::object();
    written["category_ids"] = Record::object();
    written["category_ids"][to_std(site)] = entry;
    if (!profile.contains("category_ids") || !profile["category_ids"].is_object()) {
        profile["category_ids"] = Record::object();
    }
    profile["category_ids"][to_std(site)] = entry;
    // A pick on the active site's row also becomes the profile's own category and site. With "US"
    // active, a pick on the "DE" row writes category_ids.DE and nothing else.
    if (site == active_site.trimmed().toUpper()) {
        for (auto [key, src] : {std::pair{"ebay_category_id", "id"}, std::pair{"ebay_category_name", "name"},
                                std::pair{"ebay_category_path", "path"}}) {
            written[key] = entry[src];
            profile[key] = entry[src];
        }
        written["site"] = to_std(site);
        profile["site"] = to_std(site);
    }
    return written;
}

Choice condition_choice(const std::vector<ConditionOption>& options, const QString& stored_label,
                        const QString& stored_code, const QString& current_text) {
    Choice c;
    c.items.push_back({"", ""});
    // Grows in step with c.items, so that an index found in texts is also the index of the item. A
    // push to one needs a push to the other.
    QStringList texts{""};
    for (const auto& o : options) {
        if (o.label.trimmed().isEmpty()) continue;
        c.items.push_back({o.label, o.id});
        texts << o.label;
    }
    // A stored label the options lack is added with its code. A bare code is shown as text here
    // only while no options are loaded; with options, it is first looked up by id below.
    if (!stored_label.isEmpty() && !texts.contains(stored_label)) {
        c.items.push_back({stored_label, stored_code});
        texts << stored_label;
    } else if (!stored_code.isEmpty() && options.empty() && !texts.contains(stored_code)) {
        c.items.push_back({stored_code, stored_code});
        texts << stored_code;
    }

    QString want = current_text;
    // Order of preference: the current text, the option with the stored code, the stored label,
    // the stored code. With code "5", label "Gebraucht" and an option "Used" of id "5", the choice
    // starts on "Used", though "Gebraucht" is listed too.
    if (want.isEmpty()) {
        for (const auto& o : options) {
            if (!stored_code.isEmpty() && o.id == stored_code) {
                want = o.label;
                break;
            }
        }
        if (want.isEmpty()) want = stored_label.isEmpty() ? stored_code : stored_label;
    }
    // With nothing stored and no current text, want is empty and matches the blank item at 0.
    int at = texts.indexOf(want);
    if (at < 0) {
        // A text the new options no longer hold keeps the stored code only
        // when it is the stored condition itself.
        const bool stored = want == stored_label || want == stored_code;
        c.items.push_back({want, stored ? stored_code : QString()});
        at = int(c.items.size()) - 1;
    }
    c.current = at;
    return c;
}

std::vector<NamedOption> store_category_options(const Record& cfg) {
    std::vector<NamedOption> out;
    for (const char* key : {"store_policy_objects", "store_category_objects"}) {
        const Record* list = find(cfg, key);
        // The first list that has entries is used and the loop ends, so entries of the two lists
        // are not mixed.
        if (!list || !list->is_array() || list->empty()) continue;
        for (const auto& o : *list) {
            if (!o.is_object()) continue;
            out.push_back({first_text(o, {"id", "category_id", "value"}), first_text(o, {"name", "label"})});
        }
        break;
    }
    return out;
}

Choice store_category_choice(const std::vector<NamedOption>& options, const QString& stored_id,
                             const QString& stored_name) {
    std::vector<NamedOption> named;
    for (const auto& o : options) {
        // An option without a name is left out of the list; if it is the stored one, the last step
        // below shows it again by the stored name or id.
        if (!o.name.isEmpty()) named.push_back(o);
    }
    std::stable_sort(named.begin(), named.end(),
                     [](const NamedOption& a, const NamedOption& b) { return less_ignoring_case(a.name, b.name); });
    Choice c;
    c.items.push_back({"", ""});
    for (const auto& o : named) c.items.push_back({o.name, o.id});

    c.current = 0;
    // The id is tried before the name, since several options may share a name. A match by name
    // selects the first such option and so carries that option's id instead of the stored one.
    if (!stored_id.isEmpty()) {
        for (size_t i = 1; i < c.items.size(); ++i) {
            if (c.items[i].data == stored_id) {
                c.current = int(i);
                return c;
            }
        }
    }
    if (!stored_name.isEmpty()) {
        for (size_t i = 1; i < c.items.size(); ++i) {
            if (c.items[i].text == stored_name) {
                c.current = int(i);
                return c;
            }
        }
    }
    // Store categories not loaded yet: show what is stored and keep its id.
    const QString shown = stored_name.isEmpty() ? stored_id : stored_name;
    if (!shown.isEmpty()) {
        c.items.push_back({shown, stored_id});
        c.current = int(c.items.size()) - 1;
    }
    return c;
}

Choice listing_settings_choice(const std::vector<Record>& records, const QString& linked_id) {
    std::vector<ChoiceItem> labelled;
    for (const auto& r : records) {
        const QString id = record_id(r);
        // A record without an id cannot be linked to, and its empty data would look the same as
        // the blank item's.
        if (id.isEmpty()) continue;
        labelled.push_back({record_display_name(r), id});
    }
    std::stable_sort(labelled.begin(), labelled.end(),
                     [](const ChoiceItem& a, const ChoiceItem& b) { return less_ignoring_case(a.text, b.text); });
    Choice c;
    c.items.push_back({"", ""});
    for (auto& l : labelled) c.items.push_back(std::move(l));
    const QString link = linked_id.trimmed();
    c.current = 0;
    if (link.isEmpty()) return c;
    // Starts at 1 to pass over the blank item, which is the result for an empty link.
    for (size_t i = 1; i < c.items.size(); ++i) {
        if (c.items[i].data == link) {
            c.current = int(i);
            return c;
        }
    }
    // A link to a deleted record shows the bare id and is cleared on Save.
    c.items.push_back({link, ""});
    c.current = int(c.items.size()) - 1;
    return c;
}

namespace {

// Keys laid over a profile; category_ids site by site, so a pick made for
// another site in another editor stays.
void lay_profile_keys(Record& profile, const Record& keys) {
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (it.key() == "category_ids" && it.value().is_object()) {
            if (!profile.contains("category_ids") || !profile["category_ids"].is_object()) {
                profile["category_ids"] = Record::object();
            }
            // A site's entry is replaced whole, not merged field by field.
            for (auto s = it.value().begin(); s != it.value().end(); ++s) profile["category_ids"][s.key()] = s.value();
        } else {
            profile[it.key()] = it.value();
        }
    }
}

}  // namespace

bool update_profile_in_cfg(Record& cfg, const QString& id, const Record& keys, const Record& whole) {
    const QString pid = id.trimmed();
    if (pid.isEmpty()) return false;
    auto profiles = read_profile_records(cfg);
    bool found = false;
    for (auto& p : profiles) {
        if (record_id(p) != pid) continue;
        // The keys go over the record as cfg holds it now, so fields changed elsewhere and not
        // among the keys survive. The whole record serves only when the id is no longer, or not
        // yet, in the list.
        lay_profile_keys(p, keys);
        found = true;
        break;
    }
    if (!found) profiles.push_back(whole);
    cfg["profiles"] = records_to_list(profiles);
    return true;
}

Record save_profile_as_new(Record& cfg, const Record& working, const Record& keys) {
    auto profiles = read_profile_records(cfg);
    // The copy starts from the record in cfg when there is one, so it includes what was saved
    // there since the editor opened; otherwise it starts from the working copy.
    Record copy = find_record_by_id(profiles, record_id(working)).value_or(working);
    lay_profile_keys(copy, keys);
    // Id and name are set after the keys are laid over, because the keys may contain both and
    // would overwrite them.
    copy["id"] = to_std(new_record_id(profiles));
    // A name among the keys wins over the working copy's, even if blank. The result is not made
    // unique: saving "Shoes" twice gives two records named "Shoes (copy)" with different ids.
    copy["name"] = to_std(trimmed_text_at(keys.contains("name") ? keys : working, "name") + " (copy)");
    profiles.push_back(copy);
    cfg["profiles"] = records_to_list(profiles);
    return copy;
}

}  // namespace qv::logic
