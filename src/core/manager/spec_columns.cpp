/*
 * Decides which item specifics become table columns, renders an item's specifics as preview text,
 * and compares and merges the parent specifics of a variation listing. The keys from
 * _profile_specific_keys fit the profile_keys input of compute_spec_columns, which matches them to
 * the category's aspects, collects further keys by the display switches and sorts them. The
 * changes found by parent_specifics_changes, with null for a removed aspect, are in the form
 * lay_over_fixed_values writes into a profile. Aspect names are matched ignoring case and the "C:"
 * prefix throughout, and nothing is remembered between calls.
 */
#include "manager/spec_columns.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "manager/aspect_schema.h"
#include "manager/profile_engine.h"
#include "titlecodes/code_rules.h"

namespace qv::manager {

namespace {

QString bare_name(const QString& key) {
    return key.startsWith(QStringLiteral("c:"), Qt::CaseInsensitive) ? key.mid(2) : key;
}

}  // namespace

QStringList _profile_specific_keys(const Record& profile, const QString& site) {
    const Record layer = site_layer(profile, site);
    auto field = [&](const char* key) -> Record {
        // An empty object in the site's layer does not hide the profile's own field; only one with
        // entries replaces it.
        if (const Record* over = find(layer, key); non_empty_object(over)) return *over;
        return object_at(profile, key);
    };
    QStringList keys;
    auto add = [&](const QString& name) {
        const QString n = name.trimmed();
        if (!n.isEmpty()) keys << specifics_key(n);
    };
    Record fixed = field("map_aspect_values");
    // The older-style "aspect_values" field is read from the profile itself, never from the site's
    // layer, and only when neither level gave any map_aspect_values.
    if (fixed.empty()) fixed = object_at(profile, "aspect_values");
    for (auto it = fixed.begin(); it != fixed.end(); ++it) add(qs(it.key()));
    const Record codes = field("map_value_codes");
    for (auto it = codes.begin(); it != codes.end(); ++it) {
        if (!it.value().is_object()) continue;
        // A "specific" entry names the aspect in place of the map key. If it is present but blank,
        // the code map adds no column key, since add drops blank names.
        add(it.value().contains("specific") ? trimmed_text_at(it.value(), "specific") : qs(it.key()));
    }
    const Record by_aspect = field("map_value_codes_by_aspect");
    for (auto it = by_aspect.begin(); it != by_aspect.end(); ++it) add(qs(it.key()));
    return keys;
}

SpecColumns compute_spec_columns(const SpecColumnInputs& in) {
    SpecColumns out;
    QHash<QString, QString> aspect_keys;  // lower-case key -> the key as the category writes it
    QStringList aspect_order;
    QSet<QString> required;
    if (in.aspects && in.aspects->is_array()) {
        for (const Record& a : *in.aspects) {
            const QString name = first_text(a, {"name"});
            if (name.isEmpty()) continue;
            const QString key = specifics_key(name);
            // The first record of an aspect wins; a repeat adds neither its required flag nor its
            // options.
            if (aspect_keys.contains(key.toLower())) continue;
            aspect_keys.insert(key.toLower(), key);
            aspect_order << key;
            if (const Record* r = find(a, "required"); r && is_truthy(*r)) required.insert(key.toLower());
            const Record* values = find(a, "values");
            QStringList options = values ? _extract_aspect_options(*values) : QStringList();
            if (options.isEmpty()) continue;
            std::stable_sort(options.begin(), options.end(), [](const QString& x, const QString& y) {
                return QString::compare(x, y, Qt::CaseInsensitive) < 0;
            });
            Record list = Record::array();
            for (const QString& o : options) list.push_back(to_std(o));
            // Options are recorded for aspects of the category whether or not they end up with a
            // column. An aspect without options has no entry here.
            out.options_by_key[to_std(key)] = std::move(list);
        }
    }

    QStringList keys;
    QSet<QString> taken;
    auto add = [&](const QString& key) {
        if (key.isEmpty() || taken.contains(key.toLower())) return;
        taken.insert(key.toLower());
        keys << key;
    };
    // Adds the key as the category writes it, so a profile's "c:brand" becomes the category's
    // "C:Brand". Names the category doesn't know are dropped.
    auto add_if_aspect = [&](const QString& key) {
        auto it = aspect_keys.constFind(specifics_key(key.trimmed()).toLower());
        if (it != aspect_keys.constEnd()) add(*it);
    };
    if (!aspect_order.isEmpty()) {
        for (const QString& k : in.profile_keys) add_if_aspect(k);
        for (const QString& k : aspect_order)
            if (required.contains(k.toLower())) add(k);
        if (in.items) {
            for (const ItemView& item : *in.items) {
                if (!item) continue;
                const Record* specs = find(*item, "specifics");
                if (!specs || !specs->is_object()) continue;
                for (auto it = specs->begin(); it != specs->end(); ++it) add_if_aspect(qs(it.key()));
            }
        }
        if (in.show_all)
            for (const QString& k : aspect_order) add(k);
    }
    if (in.variation_mode) {
        if (in.show_ml_specs)
            for (const QString& k : aspect_order) add(k);
        // Imported parent specifics need not be aspects of the category, so they go through add
        // directly. This is the one source that still yields columns when no aspects are known. A
        // key already added keeps its earlier spelling.
        if (in.parent_from_import && in.parent_specifics.is_object()) {
            for (auto it = in.parent_specifics.begin(); it != in.parent_specifics.end(); ++it) {
                const QString k = qs(it.key()).trimmed();
                if (!k.isEmpty() && !is_blank(it.value())) add(specifics_key(k));
            }
        }
    }

    // The order in which keys were added has no effect on the result, as this comparison tells all
    // distinct keys apart. A required Size with optional Color and Brand gives Size, Brand, Color.
    std::stable_sort(keys.begin(), keys.end(), [&](const QString& a, const QString& b) {
        const bool ra = required.contains(a.toLower()), rb = required.contains(b.toLower());
        if (ra != rb) return ra;
        const QString na = bare_name(a).toLower(), nb = bare_name(b).toLower();
        if (na != nb) return na < nb;
        return a.toLower() < b.toLower();
    });
    for (int i = 0; i < keys.size(); ++i) {
        // The id is only the position after sorting: "sp1" can stand for another aspect once the
        // set of columns changes, so ids must be resolved through the map of the same result.
        out.col_id_to_key[to_std(QStringLiteral("sp%1").arg(i))] = to_std(keys[i]);
        if (required.contains(keys[i].toLower())) out.required << keys[i];
    }
    return out;
}

QString specifics_preview_text(const Record& item, const std::optional<Record>& aspects) {
    QSet<QString> names;
    if (aspects && aspects->is_array()) {
        for (const Record& a : *aspects) {
            const QString name = first_text(a, {"name"});
            if (!name.isEmpty()) names.insert(specifics_key(name).toLower());
        }
    }
    struct Line {
        QString sort_key;
        QString text;
    };
    std::vector<Line> lines;
    if (const Record* specs = find(item, "specifics"); specs && specs->is_object()) {
        for (auto it = specs->begin(); it != specs->end(); ++it) {
            const QString key = qs(it.key());
            // An empty name set means the aspects are unknown or hold no names, and then each
            // specific is shown.
            if (!names.isEmpty() && !names.contains(specifics_key(key).toLower())) continue;
            const QString name = bare_name(key);
            // A nested object or array has no one-line text, so its line shows the name and a
            // colon, as for a blank value.
            const QString value = (it.value().is_object() || it.value().is_array()) ? QString() : to_text(it.value());
            lines.push_back({name.toLower(), value.trimmed().isEmpty() ? name + u':' : name + QStringLiteral(": ") + value});
        }
    }
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.sort_key < b.sort_key; });
    if (lines.empty()) return QString::fromUtf8(NO_SPECIFICS_PREVIEW);
    QStringList texts;
    for (const Line& l : lines) texts << l.text;
    return texts.join(u'\n');
}

Record validated_parent_specifics(const Record& parent, bool from_import, const std::optional<Record>& aspects) {
    Record pairs = Record::object();
    if (!parent.is_object()) return pairs;
    for (auto it = parent.begin(); it != parent.end(); ++it) {
        const QString key = qs(it.key());
        const QString value = (it.value().is_object() || it.value().is_array()) ? QString() : to_text(it.value()).trimmed();
        if (key.trimmed().isEmpty() || value.isEmpty()) continue;
        pairs[it.key()] = to_std(value);
    }
    // With an empty aspect list the pairs are returned as they are; checking against no aspects
    // would have nothing to match them with.
    if (from_import || !aspects || !aspects->is_array() || aspects->empty()) return pairs;
    return _normalize_specifics_against_aspects(pairs, *aspects, false, false);
}

namespace {

// Trims before and after the prefix, so " C: Size " gives "Size". bare_name above keeps such
// spaces.
QString bare_aspect_name(const QString& key) {
    const QString name = key.trimmed();
    return name.startsWith(QStringLiteral("c:"), Qt::CaseInsensitive) ? name.mid(2).trimmed() : name;
}

// The map's values by aspect name in lower case, each with the name as written.
QHash<QString, std::pair<QString, QString>> values_by_aspect(const Record& specifics) {
    QHash<QString, std::pair<QString, QString>> out;
    if (!specifics.is_object()) return out;
    for (auto it = specifics.begin(); it != specifics.end(); ++it) {
        const QString name = bare_aspect_name(qs(it.key()));
        // Null and nested values count as not held, while empty text counts as a value. A null in
        // the current specifics is therefore reported as a removal if the aspect was held before.
        if (name.isEmpty() || it.value().is_null() || it.value().is_object() || it.value().is_array()) continue;
        // Two spellings of one aspect share a slot, and the one iterated last sets both the value
        // and the written name.
        out.insert(name.toLower(), {name, to_text(it.value())});
    }
    return out;
}

}  // namespace

// Taken {"C:Color": "Red", "C:Size": "M"} and now {"C:Color": "Blue", "C:Brand": "X"} give Color
// "Blue", Brand "X" and Size null. The keys of the result carry no "C:".
Record parent_specifics_changes(const Record& taken, const Record& now) {
    const auto before = values_by_aspect(taken);
    const auto after = values_by_aspect(now);
    Record changes = Record::object();
    // In the order the listing holds them, each aspect once.
    auto each = [](const Record& specifics, const std::function<void(const QString& lower)>& take) {
        if (!specifics.is_object()) return;
        QSet<QString> seen;
        for (auto it = specifics.begin(); it != specifics.end(); ++it) {
            const QString lower = bare_aspect_name(qs(it.key())).toLower();
            if (lower.isEmpty() || seen.contains(lower)) continue;
            seen.insert(lower);
            take(lower);
        }
    };
    each(now, [&](const QString& lower) {
        const auto is = after.constFind(lower);
        if (is == after.cend()) return;
        const auto was = before.constFind(lower);
        // Values are compared exactly, so "red" to "Red" is a change; a different spelling of the
        // name alone is not.
        if (was == before.cend() || was->second != is->second) changes[to_std(is->first)] = to_std(is->second);
    });
    each(taken, [&](const QString& lower) {
        const auto was = before.constFind(lower);
        if (was != before.cend() && !after.contains(lower)) changes[to_std(was->first)] = nullptr;
    });
    return changes;
}

void lay_over_fixed_values(Record& profile, const Record& changes) {
    if (!profile.is_object() || !changes.is_object()) return;
    // A reference into the profile: the writes and erases below change the caller's record
    // directly.
    Record& fixed = object_slot(profile, "map_aspect_values");
    for (auto change = changes.begin(); change != changes.end(); ++change) {
        const QString name = bare_aspect_name(qs(change.key()));
        if (name.isEmpty()) continue;
        // Matching keys are collected first, because erasing from the map while iterating over it
        // would invalidate the iterator.
        std::vector<std::string> same;
        for (auto it = fixed.begin(); it != fixed.end(); ++it)
            if (bare_aspect_name(qs(it.key())).compare(name, Qt::CaseInsensitive) == 0) same.push_back(it.key());
        if (change.value().is_null()) {
            // A null removes the aspect under each spelling the profile has; if it has none,
            // nothing happens.
            for (const std::string& k : same) fixed.erase(k);
            continue;
        }
        const std::string value = to_std(to_text(change.value()));
        if (same.empty()) {
            fixed[to_std(name)] = value;
            continue;
        }
        // The profile's own spelling is kept. With "C:Color" first and "color" second, a change of
        // Color to "Blue" sets "C:Color" and the loop below erases "color".
        fixed[same.front()] = value;
        // One name for the aspect: a second spelling would fill it again.
        for (size_t i = 1; i < same.size(); ++i) fixed.erase(same[i]);
    }
}

}  // namespace qv::manager
