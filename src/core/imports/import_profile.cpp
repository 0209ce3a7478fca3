#include "imports/import_profile.h"

#include "base/site_code.h"
#include "profiles/profiles.h"

namespace qv::imports {

namespace {

constexpr int kNameTitleChars = 40;

// Applies `change` to the stored profile of `id`; the profiles are written
// back as a list. False when no profile has that id.
template <class Change>
bool change_profile(Record& cfg, const QString& id, Change change) {
    std::vector<Record> profiles = logic::read_profile_records(cfg);
    const QString want = id.trimmed();
    if (want.isEmpty()) return false;
    for (auto it = profiles.begin(); it != profiles.end(); ++it) {
        if (logic::record_id(*it) != want) continue;
        change(profiles, it);
        cfg["profiles"] = logic::records_to_list(profiles);
        return true;
    }
    return false;
}

}  // namespace

QString import_profile_name(const QString& title) {
    const QString t = title.trimmed();
    if (t.isEmpty()) return QStringLiteral("[Imported listing]");
    const QList<uint> cps = t.toUcs4();
    if (cps.size() <= kNameTitleChars) return QStringLiteral("[Imported] ") + t;
    return QStringLiteral("[Imported] ") +
           QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), kNameTitleChars) +
           QStringLiteral("...");
}

Record import_profile_record(const Record& data, const Record& specifics, const QString& listing_site,
                             const QString& target_site, const std::vector<Record>& existing) {
    const QString target = site_or_nl(target_site);
    const QString site = site_or_nl(listing_site.trimmed().isEmpty() ? target : listing_site);
    const QString category = first_text(data, {"category_id"});

    Record categories = Record::object();
    if (!category.isEmpty()) {
        // The category with the text the listing (or the site's category
        // list) gives it, so the rows show its path and not a bare number.
        QString name = first_text(data, {"category_name", "category_display"});
        if (name.isEmpty()) name = category;
        Record entry = {{"id", to_std(category)}, {"name", to_std(name)}};
        if (const QString path = first_text(data, {"category_path"}); !path.isEmpty()) entry["path"] = to_std(path);
        categories[to_std(site)] = entry;
        if (target != site) categories[to_std(target)] = entry;
    }
    Record values = Record::object();
    if (specifics.is_object()) {
        for (auto it = specifics.begin(); it != specifics.end(); ++it) {
            QString name = QString::fromStdString(it.key()).trimmed();
            if (name.startsWith(u"c:", Qt::CaseInsensitive)) name = name.mid(2).trimmed();
            if (name.isEmpty() || it.value().is_null()) continue;
            values[to_std(name)] = to_std_text(it.value());
        }
    }
    Record p = Record::object();
    p["id"] = to_std(logic::new_record_id(existing));
    p["name"] = to_std(import_profile_name(first_text(data, {"title"})));
    p["_temp"] = true;
    p["site"] = to_std(target);
    p["ebay_category_id"] = to_std(category);
    p["store_category_id"] = "";
    p["category_ids"] = std::move(categories);
    p["title_text"] = "";
    p["position"] = "before";
    p["map_aspect_values"] = std::move(values);
    p["map_value_codes"] = Record::object();
    p["map_value_codes_by_aspect"] = Record::object();
    p["description_enabled"] = false;
    p["description_html"] = "";
    // The listing's condition: without one the profile would empty every
    // row's condition it is applied to.
    if (const QString code = first_text(data, {"condition_id"}); !code.isEmpty()) {
        p["condition_code"] = to_std(code);
        p["condition_label"] = to_std(first_text(data, {"condition_label", "condition_name"}));
    }
    return p;
}

Record listing_category_text(const Record& details, const Record* categories) {
    Record out = Record::object();
    const QString id = first_text(details, {"category_id"});
    if (id.isEmpty()) return out;
    if (categories && categories->is_array())
        for (const Record& c : *categories) {
            if (!c.is_object() || first_text(c, {"id", "categoryId"}) != id) continue;
            if (const QString name = first_text(c, {"name"}); !name.isEmpty()) out["category_name"] = to_std(name);
            if (const QString path = first_text(c, {"path", "full_path"}); !path.isEmpty())
                out["category_path"] = to_std(path);
            break;
        }
    if (!out.contains("category_name"))
        if (const QString shown = first_text(details, {"category_display", "category_name"}); !shown.isEmpty())
            out["category_name"] = to_std(shown);
    return out;
}

QString add_import_profile(Record& cfg, const Record& data, const Record& specifics, const QString& listing_site,
                           const QString& target_site) {
    if (!cfg.is_object()) cfg = Record::object();
    std::vector<Record> profiles = logic::read_profile_records(cfg);
    Record p = import_profile_record(data, specifics, listing_site, target_site, profiles);
    const QString id = logic::record_id(p);
    profiles.push_back(std::move(p));
    cfg["profiles"] = logic::records_to_list(profiles);
    return id;
}

std::optional<Record> stored_temp_profile(const Record& cfg, const QString& id) {
    if (id.trimmed().isEmpty()) return std::nullopt;
    auto p = logic::find_record_by_id(logic::read_profile_records(cfg), id);
    if (!p || !is_truthy(p->value("_temp", Record()))) return std::nullopt;
    return p;
}

QString save_imported_profile_question(const QString& profile_name) {
    return QStringLiteral("The temporary profile \"%1\" was created from the imported listing.\n\n"
                          "Do you want to save it for future use?\n\n"
                          "Yes = keep it (you can rename it via Edit profile...)\nNo  = discard it")
        .arg(profile_name);
}

bool keep_imported_profile(Record& cfg, const QString& id) {
    return change_profile(cfg, id, [](std::vector<Record>&, std::vector<Record>::iterator it) { it->erase("_temp"); });
}

bool discard_imported_profile(Record& cfg, const QString& id) {
    return change_profile(cfg, id, [](std::vector<Record>& all, std::vector<Record>::iterator it) { all.erase(it); });
}

QString save_as_initial_name(const QString& profile_name) {
    QString n = profile_name.trimmed();
    if (n.startsWith(u"[Imported]")) n = n.mid(10);
    return n.trimmed();
}

bool name_imported_profile(Record& cfg, const QString& id, const QString& name) {
    const QString n = name.trimmed();
    if (n.isEmpty()) return false;
    return change_profile(cfg, id, [&n](std::vector<Record>&, std::vector<Record>::iterator it) {
        (*it)["name"] = to_std(n);
        it->erase("_temp");
    });
}

}  // namespace qv::imports
