/*
 * Turns loosely shaped listing records into the fixed rows, specifics maps and picture lists that
 * a multi-variation import, a profile or a revise item needs. Small readers first flatten whatever
 * shape a value has, be it text, a list, an object or name/value records, and the builders further
 * down combine their results. Specifics from several sources are laid over each other from weakest
 * to strongest, so the order of those calls decides which value wins. Most specifics maps have
 * "C:" keys, while the revise item has bare names. No state is kept between calls apart from
 * constant tables built once.
 */
#include "imports/listing_details.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/price.h"
#include "imports/outside_input.h"
#include "manager/sites.h"
#include "titlecodes/local_names.h"

namespace qv::imports {

namespace {

// Members read from a picture object, in this order. An object with both "url" and "image" gives
// two entries, the "url" one first.
constexpr const char* kPictureKeys[] = {"url", "href", "image", "image_url", "picture", "picture_url"};

// Gives a reference either into r or to one shared null record, so lookups can be chained without
// checks. r must outlive the result, so don't bind it to a member of a temporary.
const Record& at_or_null(const Record& r, const char* key) {
    static const Record null_value;
    const Record* v = find(r, key);
    return v ? *v : null_value;
}

// The value under `key`, else under `fallback` when `key` is missing.
const Record& value_or(const Record& r, const char* key, const char* fallback) {
    const Record* v = find(r, key);
    return v ? *v : at_or_null(r, fallback);
}

// Shallow merge: a key in `over` replaces the whole value in `base`, even with an empty one, and
// other keys stay. Anything but an object leaves `base` as it was.
void lay_over(Record& base, const Record& over) {
    if (!over.is_object()) return;
    for (auto it = over.begin(); it != over.end(); ++it) base[it.key()] = it.value();
}

// The name of a name/value record, or "" when the record is not one: it
// needs a name and a value key. Reading such a record's own keys (name,
// value, ...) as aspects would invent specifics named "name" and "value".
QString name_value_name(const Record& r) {
    if (!r.is_object()) return {};
    const QString name = first_text(r, {"name", "Name", "key", "aspect"});
    if (name.isEmpty()) return {};
    // The key's presence is enough, whatever it holds. {"name": "Color", "value": ""} still counts
    // as a pair, which add_spec then drops, instead of being read as two aspects.
    for (const char* k : {"value", "Value", "values", "Values"})
        if (r.contains(k)) return name;
    return {};
}

// The plural keys are read when the singular ones give no text, so an empty "value" beside
// "values": ["", "Red"] yields "Red".
QString name_value_value(const Record& r) {
    QString v = _first_nonempty(value_or(r, "value", "Value"));
    if (v.isEmpty()) v = _first_nonempty(value_or(r, "values", "Values"));
    return v;
}

// First member of a non-empty list, else the value's own text; trimmed.
QString simple_value(const Record& v) {
    // Takes the front member even when it is blank: ["", "Red"] gives "", where _first_nonempty
    // would go on to "Red".
    if (v.is_array()) return v.empty() ? QString() : to_text(v.front()).trimmed();
    return to_text(v).trimmed();
}

// Removes one prefix in either case and the space around it, so "c: Brand" becomes "Brand". A name
// that is nothing but the prefix becomes empty, and the caller has to drop it.
QString without_c_prefix(const QString& name) {
    QString n = name.trimmed();
    if (n.startsWith(u"c:", Qt::CaseInsensitive)) n = n.mid(2).trimmed();
    return n;
}

// One "C:" pair; nothing for an empty name or value.
void add_spec(Record& out, const QString& name, const QString& text) {
    // A repeated key overwrites the earlier value. Keys are compared exactly, and _norm_spec_key
    // leaves an existing prefix as written, so "c:Brand" and "C:Brand" stay two entries.
    const QString key = _norm_spec_key(name);
    if (!key.isEmpty() && !text.isEmpty()) out[to_std(key)] = to_std(text);
}

QStringList web_only(const QStringList& urls) {
    QStringList out;
    for (const QString& u : urls)
        if (is_web_address(u)) out << u;
    return out;
}

// Starts as an array, so a row without pictures holds an empty list and not null.
Record url_list(const QStringList& urls) {
    Record out = Record::array();
    for (const QString& u : urls) out.push_back(to_std(u));
    return out;
}

// Looks the name up exactly as given, without adding "C:", because a variation's own `specifics`
// are read here in their raw form.
QString spec_text(const Record& specifics, const QString& name) {
    if (name.isEmpty()) return {};
    return _first_nonempty(at_or_null(specifics, to_std(name).c_str()));
}

// An attribute value of a variation: its `specifics`, else its
// `item_specifics` in any shape the general reader takes (listings whose
// variations carry their values only there are common).
QString variation_value(const Record& specifics, const Record& item_specifics, const QString& name) {
    const QString own = spec_text(specifics, name);
    if (!own.isEmpty() || name.isEmpty()) return own;
    // `item_specifics` must already have gone through _to_spec_map, since the search is for the
    // prefixed key. The loop is there to ignore case: "Color" finds "C:COLOR", which a direct
    // lookup would miss.
    const QString key = _norm_spec_key(name);
    for (auto it = item_specifics.begin(); it != item_specifics.end(); ++it)
        if (QString::fromStdString(it.key()).compare(key, Qt::CaseInsensitive) == 0)
            return to_text(it.value()).trimmed();
    return {};
}

// The pictures of one variation, in the order the details may keep them.
QStringList variation_pictures(const Record& details, const Record& v, const QString& key, const QString& a1_value,
                               const QString& picture_value) {
    // Order matters, as the first picture left at the end becomes the row's thumbnail. The
    // variation's own pictures come first, then those filed under its SKU, then those under its
    // attribute values.
    QStringList pics;
    for (const char* k : {"picture_urls", "pictures", "images", "image_urls", "photo_urls"})
        pics += _as_url_list(at_or_null(v, k));
    // The single-picture fields are a fallback, read when none of the list fields gave an entry.
    if (pics.isEmpty())
        for (const char* k : {"picture_url", "image_url", "photo_url", "thumb_url"}) pics += _as_url_list(at_or_null(v, k));
    // Appends the pictures that one of the listing's maps files under `entry`. A missing map, or
    // one that is not an object, adds nothing.
    auto under = [&](const char* map_key, const QString& entry) {
        const Record* m = find(details, map_key);
        if (m && m->is_object()) pics += _as_url_list(at_or_null(*m, to_std(entry).c_str()));
    };
    for (const char* m : {"variation_pictures_by_sku", "variation_images_by_sku", "pictures_by_sku", "images_by_sku"})
        under(m, key);
    if (!a1_value.isEmpty())
        for (const char* m : {"variation_pictures", "variation_images"}) under(m, a1_value);
    // Pictures may be filed under an attribute other than the first. When both values are equal,
    // the same entries have just been read above.
    if (!picture_value.isEmpty() && picture_value != a1_value)
        for (const char* m : {"variation_pictures", "variation_images"}) under(m, picture_value);
    return web_only(_uniq_keep_order(pics));
}

// `missing` is returned when no number can be read, while a readable zero or negative number gives
// 0. Fractions are cut, so 2.9 becomes 2, and the cap is applied before the cast because
// converting a double outside int's range is undefined.
int whole_quantity(const Record& v, int missing) {
    const auto n = read_price(v);
    if (!n) return missing;
    return *n <= 0 ? 0 : static_cast<int>(std::min(std::trunc(*n), 1e9));
}

const QStringList& site_codes() {
    static const QStringList codes{"AT", "AU", "BE", "CA", "CH", "DE", "ES", "FR", "GB", "IE", "IT", "NL", "PL", "UK", "US"};
    return codes;
}

}  // namespace

// ---- pictures -------------------------------------------------------------------

QStringList _as_url_list(const Record& value) {
    // Recurses through lists of any depth, but takes just string members from an object. [{"url":
    // "A", "image": "B"}, "C"] gives A, B, C. Duplicates and texts that are not web addresses are
    // still in the result; picture_addresses removes both.
    QStringList out;
    if (value.is_string()) {
        const QString t = QString::fromStdString(value.get<std::string>()).trimmed();
        if (!t.isEmpty()) out << t;
    } else if (value.is_object()) {
        for (const char* k : kPictureKeys) {
            const Record* v = find(value, k);
            if (v && v->is_string()) out += _as_url_list(*v);
        }
    } else if (value.is_array()) {
        for (const Record& m : value) out += _as_url_list(m);
    }
    return out;
}

// Compares trimmed texts with case respected and keeps the first of equal ones, so the leading
// picture stays in front.
QStringList _uniq_keep_order(const QStringList& urls) {
    QStringList out;
    QSet<QString> seen;
    for (const QString& u : urls) {
        const QString t = u.trimmed();
        if (t.isEmpty() || seen.contains(t)) continue;
        seen.insert(t);
        out << t;
    }
    return out;
}

QStringList picture_addresses(const Record& value) { return web_only(_uniq_keep_order(_as_url_list(value))); }

// ---- item specifics --------------------------------------------------------------

QString _norm_spec_key(const QString& name) {
    const QString n = name.trimmed();
    if (n.isEmpty()) return {};
    // An existing prefix is kept in the case it came in: "Brand" becomes "C:Brand", but "c:Brand"
    // stays as it is. Code that compares keys from different sources has to ignore case itself.
    return n.startsWith(u"c:", Qt::CaseInsensitive) ? n : QStringLiteral("C:") + n;
}

QString _first_nonempty(const Record& value) {
    if (value.is_null()) return {};
    if (value.is_array()) {
        for (const Record& m : value) {
            const QString t = _first_nonempty(m);
            if (!t.isEmpty()) return t;
        }
        return {};
    }
    if (value.is_object()) {
        // Tried in this order, so {"name": "Color", "value": "Red"} gives "Red", and the name is
        // used when no value key before it has text.
        for (const char* k : {"value", "Value", "localizedValue", "text", "name", "label"}) {
            const QString t = _first_nonempty(at_or_null(value, k));
            if (!t.isEmpty()) return t;
        }
        // Reached when none of the keys above has text. A record with a name and a "values" list
        // would give its name here, which is why name_value_value reads the list directly.
        const Record& list = value_or(value, "values", "Values");
        return list.is_array() ? _first_nonempty(list) : QString();
    }
    return to_text(value).trimmed();
}

// Accepts an aspect-to-value object, a single name/value record or a list of such records.
// {"Color": ["", "Red"]} and [{"name": "Color", "value": "Red"}] both give {"C:Color": "Red"}. Any
// other shape gives an empty object.
Record _to_spec_map(const Record& value) {
    Record out = Record::object();
    auto add = [&out](const QString& name, const QString& text) { add_spec(out, name, text); };
    if (value.is_object()) {
        const QString name = name_value_name(value);
        if (!name.isEmpty()) {
            add(name, name_value_value(value));
        } else {
            for (auto it = value.begin(); it != value.end(); ++it) add(QString::fromStdString(it.key()), _first_nonempty(it.value()));
        }
    } else if (value.is_array()) {
        for (const Record& m : value) {
            if (!m.is_object()) continue;
            const QString name = first_text(m, {"name", "Name", "key", "aspect"});
            if (!name.isEmpty()) add(name, name_value_value(m));
        }
    }
    return out;
}

// Stricter sibling of _to_spec_map: every member of an object is taken as an aspect, list records
// are named by "name" or "Name" alone, and a list value counts by its first member.
Record _to_spec_map_simple(const Record& value) {
    Record out = Record::object();
    auto add = [&out](const QString& name, const QString& text) { add_spec(out, name, text); };
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) add(QString::fromStdString(it.key()), simple_value(it.value()));
    } else if (value.is_array()) {
        for (const Record& m : value) {
            if (!m.is_object()) continue;
            QString text;
            for (const char* k : {"value", "Value", "values", "Values"}) {
                text = simple_value(at_or_null(m, k));
                if (!text.isEmpty()) break;
            }
            add(first_text(m, {"name", "Name"}), text);
        }
    }
    return out;
}

// Returns bare names, unlike the spec maps. If "C:Brand" and "Brand" both occur they fall on one
// key, and the one iterated later wins.
Record revise_specifics(const Record& details) {
    Record out = Record::object();
    const Record& specs = at_or_null(details, "item_specifics");
    if (!specs.is_object()) return out;
    for (auto it = specs.begin(); it != specs.end(); ++it) {
        const QString name = without_c_prefix(QString::fromStdString(it.key()));
        const QString text = simple_value(it.value());
        if (!name.isEmpty() && !text.isEmpty()) out[to_std(name)] = to_std(text);
    }
    return out;
}

// ---- the listing's site ------------------------------------------------------------

QString _norm_site_code(const QString& raw, const QString& target_site) {
    const QString fallback = manager::site_or_nl(target_site);
    const QString s = raw.trimmed().toUpper();
    if (s.isEmpty()) return fallback;
    // A bare code is settled before the word search; both "GB" and "UK" are accepted and passed on
    // to site_key.
    if (site_codes().contains(s)) return site_key(s);
    // Tried in this order: a text naming two sites takes the first of them here.
    static const std::vector<std::pair<QString, QRegularExpression>> words = [] {
        std::vector<std::pair<QString, QRegularExpression>> out;
        for (const char* code : {"NL", "BE", "DE", "FR", "IT", "ES", "IE", "AT", "PL", "CH", "UK", "GB", "US", "CA", "AU"})
            out.emplace_back(QString::fromLatin1(code),
                             QRegularExpression(QStringLiteral("\\b%1\\b").arg(QLatin1String(code)),
                                                QRegularExpression::UseUnicodePropertiesOption));
        return out;
    }();
    // The text is already upper-case, so the patterns can be case-sensitive. Whole words are
    // required: "ebay.de" gives DE, while "Deutschland" matches nothing and ends at the target
    // site.
    for (const auto& [code, word] : words)
        if (word.match(s).hasMatch()) return site_key(code);
    if (s.startsWith(u"EBAY ")) {
        const QString last = s.split(u' ', Qt::SkipEmptyParts).constLast();
        if (site_codes().contains(last)) return site_key(last);
    }
    return fallback;
}

// ---- a variation listing -------------------------------------------------------------

MultilistingImport build_multilisting_import(const Record& details, const QString& current_attr1) {
    MultilistingImport m;
    QStringList names;
    const Record& name_list = at_or_null(details, "variation_names");
    if (name_list.is_array())
        for (const Record& n : name_list) names << to_text(n).trimmed();
    // The first two names become the attributes and further ones are not used. value() gives an
    // empty string past the end, so a listing without names falls back to `current_attr1` and then
    // to "Type", while attr2 may stay empty.
    m.attr1 = names.value(0);
    if (m.attr1.isEmpty()) m.attr1 = current_attr1.trimmed();
    if (m.attr1.isEmpty()) m.attr1 = QStringLiteral("Type");
    m.attr2 = names.value(1);
    m.picture_attr = first_text(details, {"variation_picture_name"});
    m.title = first_text(details, {"title"});
    m.category_id = first_text(details, {"category_id"});
    for (const char* k : {"shipping_profile", "payment_profile", "return_profile"})
        m.policies[k] = to_std(first_text(details, {k}));

    const QString item_id = first_text(details, {"item_id"});
    QStringList parent = picture_addresses(at_or_null(details, "parent_pictures"));
    // Tested after filtering, so "parent_images" also steps in when "parent_pictures" holds
    // entries but no web address among them.
    if (parent.isEmpty()) parent = picture_addresses(at_or_null(details, "parent_images"));
    const QString main_title = m.title.isEmpty() ? QStringLiteral("Main item") : m.title;

    // A reference into the result, so filling it fills m. The row carries what belongs to the
    // whole listing; its quantity and price stay 0 because those come from the variation rows.
    Record& main = m.main_row;
    main["source"] = "import";
    main["item_id"] = to_std(item_id);
    main["key"] = to_std(item_id.isEmpty() ? QStringLiteral("IMPORTED-MAIN") : item_id + QStringLiteral("-MAIN"));
    main["clean_title"] = to_std(main_title);
    main["qty"] = 0;
    main["price"] = 0.0;
    main["a1"] = to_std(main_title);
    main["a2"] = "";
    main["thumb_url"] = to_std(parent.value(0));
    main["images_url"] = url_list(parent);
    main["parent_only"] = true;
    main["_revise_marked"] = true;
    main["description_override"] = to_std(first_text(details, {"description_html", "description"}));
    main["condition_id"] = to_std(first_text(details, {"condition_id"}));
    main["condition_label"] = to_std(first_text(details, {"condition_label", "condition_name"}));
    main["condition_description"] = to_std(first_text(details, {"condition_description"}));
    main["store_category_id"] = to_std(first_text(details, {"store_category_id", "store_category"}));

    // Seeded with the main row's key, so a variation whose SKU is, say, "123-MAIN" cannot produce
    // a second row with that key.
    QSet<QString> keys{text_at(main, "key")};
    const Record& variations = at_or_null(details, "variations");
    if (!variations.is_array()) return m;
    const QString id_part = item_id.isEmpty() ? QStringLiteral("IMPORTED") : item_id;
    for (std::size_t i = 0; i < variations.size(); ++i) {
        const Record& v = variations[i];
        if (!v.is_object()) continue;
        QString key = first_text(v, {"sku"});
        // The number is the position in the source list, counting entries that are skipped. For
        // item 123, a third variation without a SKU becomes "123-VAR3" whatever happened to the
        // first two.
        if (key.isEmpty()) key = QStringLiteral("%1-VAR%2").arg(id_part, QString::number(i + 1));
        // The first row with a key wins and later ones are left out, which keeps row keys unique.
        if (keys.contains(key)) continue;
        keys.insert(key);
        const Record& specs = at_or_null(v, "specifics");
        // Normalized once per variation, as the three lookups below search for prefixed keys.
        const Record general = _to_spec_map(at_or_null(v, "item_specifics"));
        const QString a1 = variation_value(specs, general, m.attr1);
        const QString a2 = variation_value(specs, general, m.attr2);
        const QString pic_value = variation_value(specs, general, m.picture_attr);
        QStringList parts;
        for (const QString& p : {a1, a2})
            if (!p.isEmpty()) parts << p;
        // "Red" and "L" give "Red / L", one value alone gives just that value, and a variation
        // with neither is titled by its key.
        const QString title = parts.isEmpty() ? key : parts.join(QStringLiteral(" / "));
        const QStringList pics = variation_pictures(details, v, key, a1, pic_value);

        Record row = Record::object();
        row["source"] = "import";
        row["item_id"] = to_std(item_id);
        row["key"] = to_std(key);
        row["clean_title"] = to_std(title);
        row["qty"] = whole_quantity(at_or_null(v, "quantity"), 0);
        row["price"] = read_price(at_or_null(v, "start_price")).value_or(0.0);
        // The row needs a visible first value, so the title fills in for a missing one. The raw
        // value, possibly empty, is kept in "_imported_a1_value", so the two cases can still be
        // told apart.
        row["a1"] = to_std(a1.isEmpty() ? title : a1);
        row["a2"] = to_std(a2);
        row["thumb_url"] = to_std(pics.value(0));
        row["images_url"] = url_list(pics);
        row["_revise_marked"] = true;
        row["_imported_a1_value"] = to_std(a1);
        row["_imported_a2_value"] = to_std(a2);
        m.variation_rows.push_back(std::move(row));
    }
    return m;
}

// The answer overrides the online row, and its "specifics" override its "item_specifics". Keys are
// copied as they come; multilisting_parent_specifics adds the prefix when it reads a seed.
Record multilisting_seed_specifics(const Record& online_row, const Record& specifics_answer) {
    Record seed = Record::object();
    lay_over(seed, at_or_null(online_row, "item_specifics"));
    lay_over(seed, at_or_null(specifics_answer, "item_specifics"));
    lay_over(seed, at_or_null(specifics_answer, "specifics"));
    return seed;
}

// Keeps the aspects that every variation has with the same value. Brand X with Size S and Brand X
// with Size M leave {"C:Brand": "X"}. One variation without specifics empties the result, while
// list entries that are not objects are passed over.
Record common_variation_specifics(const Record& variations, const QStringList& left_out_names) {
    Record common = Record::object();
    if (!variations.is_array()) return common;
    QSet<QString> skip;
    for (const QString& n : left_out_names)
        if (!n.trimmed().isEmpty()) skip.insert(_norm_spec_key(n).toLower());
    // A flag is needed because an empty `common` can also mean that nothing is shared any more;
    // testing for emptiness would start over with the next variation.
    bool first = true;
    for (const Record& v : variations) {
        if (!v.is_object()) continue;
        const Record& own = at_or_null(v, "specifics");
        const Record specs = _to_spec_map(is_blank(own) ? at_or_null(v, "item_specifics") : own);
        if (first) {
            // Filtering the names here is enough, since later variations can only remove entries
            // from `common`.
            for (auto it = specs.begin(); it != specs.end(); ++it)
                if (!skip.contains(QString::fromStdString(it.key()).toLower())) common[it.key()] = it.value();
            first = false;
            continue;
        }
        Record kept = Record::object();
        for (auto it = common.begin(); it != common.end(); ++it) {
            auto there = specs.find(it.key());
            if (there != specs.end() && *there == it.value()) kept[it.key()] = it.value();
        }
        common = std::move(kept);
    }
    return common;
}

Record multilisting_parent_specifics(const Record& details, const Record& seed, const Record& fresh_answer,
                                     const MultilistingImport& rows) {
    // Layers run from weakest to strongest: the seed, the listing's own fields with later names in
    // the list winning, then the fresh answer. Each one is normalized before merging so that its
    // keys line up with the others.
    Record out = _to_spec_map(seed);
    for (const char* k : {"parent_specifics", "item_specifics", "itemSpecifics", "listing_specifics", "aspects"})
        lay_over(out, _to_spec_map(at_or_null(details, k)));
    const Record& fresh = at_or_null(fresh_answer, "item_specifics");
    lay_over(out, _to_spec_map(is_blank(fresh) ? at_or_null(fresh_answer, "specifics") : fresh));
    // Last resort when no source gave an aspect. The attributes that tell the variations apart are
    // left out, as their values belong to the rows and not to the parent.
    if (out.empty() && is_truthy(at_or_null(details, "has_variations")))
        out = common_variation_specifics(at_or_null(details, "variations"), {rows.attr1, rows.attr2, rows.picture_attr});
    return out;
}

// ---- a listing for the profile ---------------------------------------------------------

Record single_listing_specifics(const Record& details, const Record& specifics_answer) {
    Record out = Record::object();
    for (const char* k : {"parent_specifics", "item_specifics", "itemSpecifics", "listing_specifics", "aspects", "specifics"})
        lay_over(out, _to_spec_map_simple(at_or_null(details, k)));
    // The answer goes over the listing's own fields, so its value wins for an aspect both have.
    for (const char* k : {"item_specifics", "specifics"}) lay_over(out, _to_spec_map_simple(at_or_null(specifics_answer, k)));
    // Some answers may be the aspect map itself, without a wrapping key: {"Brand": "X"} then gives
    // {"C:Brand": "X"}. This is tried when nothing was found above, so wrapper keys don't turn
    // into aspects beside real ones.
    if (out.empty() && specifics_answer.is_object() && !specifics_answer.empty())
        out = _to_spec_map_simple(specifics_answer);
    return out;
}

// ---- a revise item -----------------------------------------------------------------------

Record revise_item_from_details(const Record& details, const QString& item_id) {
    const QString id = item_id.trimmed();
    QString sku = first_text(details, {"sku", "custom_label"});
    if (sku.isEmpty()) sku = id;
    const QString category_id = first_text(details, {"category_id"});
    QString category_display = first_text(details, {"category_display", "category_name"});
    if (category_display.isEmpty()) category_display = category_id;
    QString format = first_text(details, {"listing_type", "format"});
    if (format.isEmpty()) format = QStringLiteral("FixedPrice");
    QString description;
    // Takes the first non-empty string and keeps it untrimmed, so the markup reaches the item
    // unchanged. A value of another type is passed over.
    for (const char* k : {"description_html", "description"}) {
        const Record& d = at_or_null(details, k);
        if (d.is_string() && !d.get<std::string>().empty()) {
            description = QString::fromStdString(d.get<std::string>());
            break;
        }
    }
    const Record* pics = find(details, "picture_urls");
    // "images" replaces a missing or blank "picture_urls"; the two are not merged.
    if (!pics || is_blank(*pics)) pics = find(details, "images");
    Record urls = Record::array();
    if (pics && pics->is_array())
        for (const Record& u : *pics) {
            const QString t = to_text(u).trimmed();
            // Unlike picture_addresses, this takes plain entries only and keeps repeats, so
            // picture objects inside the list are left out.
            if (!u.is_object() && !u.is_array() && is_web_address(t)) urls.push_back(to_std(t));
        }
    // A listing without a price (or with 0) leaves the item's price empty,
    // so a revision never sets the listing's price to 0.
    const Record& price_value = at_or_null(details, "price");
    // "start_price" is consulted when "price" is blank, not when "price" has text that cannot be
    // read as a number.
    const auto price = read_price(is_blank(price_value) ? at_or_null(details, "start_price") : price_value);

    Record item = Record::object();
    item["key"] = to_std(QStringLiteral("REVISE-") + id);
    item["sku"] = to_std(sku);
    item["custom_label"] = to_std(sku);
    item["clean_title"] = to_std(logic::_norm_ws(first_text(details, {"title"})));
    // A listing that states no readable quantity counts as 1 here, where a variation row gets 0. A
    // stated 0 stays 0.
    item["qty"] = whole_quantity(at_or_null(details, "quantity"), 1);
    item["price"] = price && *price != 0 ? Record(*price) : Record();
    item["description_override"] = to_std(description);
    item["images"] = Record::array();
    item["images_url"] = std::move(urls);
    item["specifics"] = revise_specifics(details);
    item["category_id"] = to_std(category_id);
    item["category_display"] = to_std(category_display);
    item["condition_id"] = to_std(first_text(details, {"condition_id"}));
    item["condition_label"] = to_std(first_text(details, {"condition_label", "condition_name"}));
    item["listing_format"] = to_std(format);
    item["item_id"] = to_std(id);
    item["_title_locked"] = true;
    item["_revise_marked"] = true;
    item["_inkfrog_source"] = "revise";
    item["source"] = "ebay";
    return item;
}

// An empty id matches nothing, so items that carry no id are not mistaken for the listing being
// looked up.
bool bucket_has_item_id(const Record& items, const QString& item_id) {
    const QString id = item_id.trimmed();
    if (id.isEmpty() || !items.is_array()) return false;
    for (const Record& it : items)
        if (trimmed_text_at(it, "item_id") == id) return true;
    return false;
}

// A blank title is replaced by the item id. Both texts go into one arg() call, which fills them in
// a single pass, so a title containing "%2" is shown as written.
QString revise_added_message(const QString& title, const QString& item_id) {
    return QStringLiteral("Added to bucket in REVISE MODE.\n\nItem: %1\nItem ID: %2\n\nYou can revise more listings "
                          "(right-click → Revise this listing) and send them all to the web editor together. The web "
                          "editor will open in revise mode and ReviseFixedPriceItem will be used to update each one.")
        .arg(title.trimmed().isEmpty() ? item_id : title, item_id);
}

}  // namespace qv::imports
