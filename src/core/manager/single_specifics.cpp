/*
 * Turns a draft item and its category's aspect records into the rows of an edit form, and the
 * typed values back into specifics. specifics_rows builds the rows in aspect order, with each
 * value looked up in the item's specifics. specifics_result takes those rows and pairs them with
 * the typed values by index, so both lists must keep the same order in between. The list, filter
 * and height helpers depend on their arguments alone, and no state is kept between calls.
 */
#include "manager/single_specifics.h"

#include <QSet>
#include <algorithm>

#include "manager/aspect_schema.h"

namespace qv::manager {

namespace {

QString without_prefix(const QString& name) {
    const QString n = name.trimmed();
    return n.startsWith(QStringLiteral("c:"), Qt::CaseInsensitive) ? n.mid(2).trimmed() : n;
}

}  // namespace

Record fallback_aspects(const Record& item, const Record& profile_specifics) {
    Record out = Record::array();
    QSet<QString> seen;
    auto take = [&](const Record& map) {
        if (!map.is_object()) return;
        for (auto it = map.begin(); it != map.end(); ++it) {
            // A blank value is skipped before its name is marked as seen, so a later map that has
            // a value for the same name can still supply it.
            if (to_text(it.value()).trimmed().isEmpty()) continue;
            const QString name = without_prefix(qs(it.key()));
            if (name.isEmpty() || seen.contains(name.toLower())) continue;
            seen.insert(name.toLower());
            out.push_back(Record{{"name", to_std(name)}, {"required", false}, {"values", Record::array()}});
        }
    };
    take(object_at(item, "specifics"));
    take(object_at(item, "_specifics_overrides"));
    take(profile_specifics);
    return out;
}

std::vector<SpecificsRow> specifics_rows(const Record& item, const Record& aspects) {
    // The stored values under their own keys and their twins ("C:" added or taken away).
    Record stored = Record::object();
    const Record specs = object_at(item, "specifics");
    for (auto it = specs.begin(); it != specs.end(); ++it) {
        const QString key = qs(it.key()).trimmed();
        if (key.isEmpty()) continue;
        const std::string value = to_std(to_text(it.value()));
        stored[to_std(key)] = value;
        const bool prefixed = key.startsWith(QStringLiteral("c:"), Qt::CaseInsensitive);
        // "Color" is also stored as "C:Color", and "C:Color" as "Color", so either spelling of an
        // aspect finds the value. When an item holds both, the one iterated last overwrites both
        // entries.
        stored[to_std(prefixed ? key.mid(2) : QStringLiteral("C:") + key)] = value;
    }
    const Record normalized = _normalize_specifics_against_aspects(stored, aspects, true, true);
    std::vector<SpecificsRow> rows;
    if (!aspects.is_array()) return rows;
    for (const Record& a : aspects) {
        if (!a.is_object()) continue;
        const QString raw = trimmed_text_at(a, "name");
        if (raw.isEmpty()) continue;
        SpecificsRow row;
        row.key = specifics_key(raw);
        row.name = without_prefix(raw);
        row.required = is_truthy(find(a, "required"));
        row.options = _extract_aspect_options(a.value("values", Record::array()));
        row.aspect = a;
        row.value = text_at(normalized, to_std(row.key).c_str());
        // The normalized map gave nothing for this aspect, so the stored text is tried under the
        // full key, the bare name and a lower-case "c:" key. The first that isn't blank wins,
        // which keeps a value visible even when it matches no option.
        if (row.value.trimmed().isEmpty()) {
            for (const QString& k : {row.key, row.name, QStringLiteral("c:") + row.name.toLower()}) {
                const QString v = text_at(stored, to_std(k).c_str());
                if (!v.trimmed().isEmpty()) {
                    row.value = v;
                    break;
                }
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

QStringList options_list(const QStringList& options, const QString& typed, bool trim, const QString& current) {
    const QString needle = (trim ? typed.trimmed() : typed).toLower();
    QStringList hits;
    if (!needle.isEmpty())
        for (const QString& o : options) {
            if (hits.size() >= SPECIFICS_OPTIONS_CAP) break;
            if (o.toLower().contains(needle)) hits << o;
        }
    // Reached for an empty needle and also when nothing matched, so typing a text that is no
    // option brings back the head of the full list.
    if (hits.isEmpty()) hits = options.mid(0, SPECIFICS_OPTIONS_CAP);
    const QString cur = current.trimmed();
    // The comparison is exact: a current "red" is put in front even when "Red" is listed. With the
    // blank entry the list can thus reach 252 entries, two over the cap.
    if (!cur.isEmpty() && !hits.contains(cur)) hits.prepend(cur);
    hits.prepend(QString());
    return hits;
}

bool row_matches_filter(const QString& name, const QString& filter) {
    const QString f = filter.trimmed().toLower();
    return f.isEmpty() || name.toLower().contains(f);
}

int specifics_dialog_height(int screen_height, int aspect_count) {
    // With a screen of 1080 and 10 aspects, usable is 960, 82% of it 787, and wanted 490, so the
    // result is 490. With a screen of 600, usable is raised to 520, 82% gives 426, and the floor
    // makes it 460.
    const int usable = std::max(screen_height - 120, 520);
    const int wanted = std::max(420, 210 + 28 * std::min(std::max(aspect_count, 0), 16));
    return std::max(460, std::min(static_cast<int>(usable * 0.82), wanted));
}

SpecificsResult specifics_result(const std::vector<SpecificsRow>& rows, const QStringList& values,
                                 const Record& aspects) {
    SpecificsResult out;
    Record fresh = Record::object();
    for (size_t i = 0; i < rows.size(); ++i) {
        const SpecificsRow& row = rows[i];
        // A values list shorter than the rows leaves the remaining rows at the value they opened
        // with.
        const QString typed = i < static_cast<size_t>(values.size()) ? values[static_cast<int>(i)] : row.value;
        // A free-text aspect keeps the seller's value; only a selection-only one needs an option.
        const QString value = _canonicalize_specific_value(to_std(typed), row.aspect);
        if (value.isEmpty() && !typed.trimmed().isEmpty()) out.dropped << row.name;
        // The override is written even when empty, whereas fresh takes only filled values.
        out.overrides[to_std(row.key)] = to_std(value);
        if (!value.isEmpty()) fresh[to_std(row.key)] = to_std(value);
    }
    // Built from the rows alone: a specific of the item that had no row is not carried over.
    out.specifics = _normalize_specifics_against_aspects(fresh, aspects, false, true);
    return out;
}

}  // namespace qv::manager
