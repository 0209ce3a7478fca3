/*
 * Turns a category's aspects, in whichever form they arrive, into uniform records, and checks item
 * specifics against them. A server reply passes through the row and blob normalisers into the
 * shared aspects cache. Lookups read that cache first and the taxonomy cache second, and fetches
 * fill it. Specifics are cleaned first, then each key is matched to an aspect and its value to an
 * option through the same matching rule that single values use. The rest builds texts for the
 * draft category and reads the variations answer.
 */
#include "manager/aspect_schema.h"
#include "manager/aspects_cache.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include "base/json_file.h"
#include "profiles/condition_options.h"
#include "server/http_pool.h"
#include "specifics/aspects_cache.h"
#include "server/server_client.h"
#include "titlecodes/code_rules.h"

namespace qv::manager {

namespace {

// Either the flag or the mode is enough, so a record whose flag is off but whose mode reads
// "Selection_Only" still counts as selection only.
bool is_selection_only(const Record& aspect) {
    if (const Record* v = find(aspect, "selection_only"); v && is_switch_on(*v)) return true;
    return trimmed_text_at(aspect, "mode").toLower() == QStringLiteral("selection_only");
}

}  // namespace

QString specifics_key(const QString& name) {
    return name.startsWith(QStringLiteral("c:"), Qt::CaseInsensitive) ? name : QStringLiteral("C:") + name;
}

// Repeats are found on the lower-case text, but the text is returned as first written: "Red", "
// red ", "Blue" gives "Red", "Blue". Blank texts never get in, which lets match_in use an empty
// string to mean no match.
QStringList _extract_aspect_options(const Record& values) {
    QStringList out;
    if (!values.is_array()) return out;
    QSet<QString> seen;
    for (const Record& v : values) {
        QString text = v.is_object() ? first_text(v, {"value", "localizedValue", "text"}) : to_text(v);
        text = text.trimmed();
        if (text.isEmpty()) continue;
        const QString folded = text.toLower();
        if (seen.contains(folded)) continue;
        seen.insert(folded);
        out << text;
    }
    return out;
}

// Both sides of a comparison must go through this function. "Black & White" becomes
// "blackandwhite", and both "38½" and "38 1/2" become "3812". Text without a Latin letter or digit
// gives an empty key, which callers must not treat as a match.
QString specific_match_key(const QString& text) {
    QString t = text.simplified().toLower();
    // This has to come before the filter below, which would drop the sign and leave "blackwhite",
    // no longer equal to the key of "Black and White".
    t.replace(u'&', QStringLiteral(" and "));
    QString out;
    out.reserve(t.size());
    for (QChar c : t) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            out += c;
        } else if (c.decompositionTag() == QChar::Fraction) {
            // "38½" is no size 38: the fraction sign keeps its digits, as
            // "38 1/2" does.
            for (QChar d : c.decomposition())
                if (d >= u'0' && d <= u'9') out += d;
        }
    }
    return out;
}

namespace {

// Lists and records have no single text form to compare, so they count as blank here and the
// callers return "".
QString plain_value(const Record& value) {
    return (value.is_object() || value.is_array()) ? QString() : to_text(value).trimmed();
}

QStringList options_of(const Record& aspect) {
    const Record* raw = find(aspect, "values");
    return raw ? _extract_aspect_options(*raw) : QStringList();
}

// Position i here belongs to option i. match_in relies on that, so empty keys stay in the list
// instead of being skipped.
QStringList match_keys_of(const QStringList& options) {
    QStringList keys;
    keys.reserve(options.size());
    for (const QString& o : options) keys << specific_match_key(o);
    return keys;
}

// The option equal to the value ignoring case, else the first with its match
// key; "" when none (keys: the options' match keys, in their order).
QString match_in(const QString& v, const QStringList& options, const QStringList& keys) {
    // A full pass over the spellings comes before any key is compared. With options "T Shirt" and
    // "T-Shirt", the value "t-shirt" gets "T-Shirt", although both share the key "tshirt" and the
    // other comes first.
    for (const QString& o : options)
        if (o.compare(v, Qt::CaseInsensitive) == 0) return o;
    const QString key = specific_match_key(v);
    // Without this test a value made only of other scripts or signs would match the first option
    // whose key is empty as well, however different the two texts are.
    if (!key.isEmpty()) {
        for (qsizetype i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return options[i];
    }
    return {};
}

// The one rule: an aspect without options takes any value; a value matching an
// option is written as the option; another value stays unless the aspect
// takes nothing but its options.
QString canonical_in(const QString& v, const QStringList& options, const QStringList& keys, bool selection_only) {
    // Comes before the selection-only test, so a selection-only aspect whose options are not known
    // keeps the value instead of losing it.
    if (options.isEmpty()) return v;
    const QString hit = match_in(v, options, keys);
    if (!hit.isEmpty()) return hit;
    return selection_only ? QString() : v;
}

}  // namespace

// Unlike _canonicalize_specific_value, an empty result here means that no option fits, whatever
// the aspect's mode. The caller can tell a listed value from a free one.
QString matching_option(const Record& value, const Record& aspect) {
    const QString v = plain_value(value);
    if (v.isEmpty()) return {};
    const QStringList options = options_of(aspect);
    return match_in(v, options, match_keys_of(options));
}

QString _canonicalize_specific_value(const Record& value, const Record& aspect) {
    const QString v = plain_value(value);
    if (v.isEmpty()) return {};
    const QStringList options = options_of(aspect);
    return canonical_in(v, options, match_keys_of(options), is_selection_only(aspect));
}

// Each aspect is registered under its lower-case key and its lower-case name, so "Brand" is found
// as "c:brand" and as "brand". When a name comes twice, the later record takes over both lookup
// entries. Anything but an array leaves the object empty.
PreparedAspects::PreparedAspects(const Record& aspects) {
    if (!aspects.is_array()) return;
    for (const Record& a : aspects) {
        const QString name = first_text(a, {"name"});
        if (name.isEmpty()) continue;
        Aspect prepared{specifics_key(name), options_of(a), {}, is_selection_only(a)};
        prepared.match_keys = match_keys_of(prepared.options);
        // The index is taken before the push, so it is the position the new aspect is about to
        // get. Indexes rather than pointers are stored because the vector may move its elements
        // while it grows.
        const int at = int(m_aspects.size());
        m_aspects.push_back(std::move(prepared));
        // Reads the key from the stored element, since prepared has just been moved from.
        m_lookup.insert(m_aspects.back().key.toLower(), at);
        m_lookup.insert(name.toLower(), at);
    }
}

// Expects the output of cleaned_specifics: keys are only lower-cased for the lookup and values are
// not trimmed again. With an aspect "Brand" offering "Nike", the entry "C:BRAND" with "nike" comes
// out as "C:Brand" with "Nike".
Record PreparedAspects::normalize_cleaned(const Record& cleaned, bool keep_unknown) const {
    Record out = Record::object();
    for (auto it = cleaned.begin(); it != cleaned.end(); ++it) {
        auto hit = m_lookup.constFind(QString::fromStdString(it.key()).toLower());
        if (hit == m_lookup.constEnd()) {
            // An unknown entry is copied with its key and value untouched, as there is no aspect
            // to give it another spelling.
            if (keep_unknown) out[it.key()] = *it;
            continue;
        }
        const Aspect& aspect = m_aspects[size_t(*hit)];
        const QString canon = canonical_in(to_text(*it), aspect.options, aspect.match_keys, aspect.selection_only);
        // An empty result means a selection-only aspect refused the value. The entry is dropped
        // even with keep_unknown, because its aspect is known.
        if (canon.isEmpty()) continue;
        out[aspect.key.toStdString()] = canon.toStdString();
    }
    return out;
}

namespace {

// Keys and values trimmed, blanks dropped, "C:" in front (a later duplicate wins).
Record cleaned_specifics(const Record& specifics) {
    Record cleaned = Record::object();
    for (auto it = specifics.begin(); it != specifics.end(); ++it) {
        const QString key = QString::fromStdString(it.key()).trimmed();
        const QString value = (it->is_object() || it->is_array()) ? QString() : to_text(*it).trimmed();
        if (key.isEmpty() || value.isEmpty()) continue;
        // Keys that differ only in the missing prefix, such as "Size" and "C:Size", meet here.
        // Keys that differ in letter case stay apart until normalize_cleaned maps them to one
        // aspect.
        cleaned[specifics_key(key).toStdString()] = value.toStdString();
    }
    return cleaned;
}

}  // namespace

Record PreparedAspects::normalize(const Record& specifics, bool keep_unknown) const {
    if (!specifics.is_object()) return Record::object();
    try {
        return normalize_cleaned(cleaned_specifics(specifics), keep_unknown);
    } catch (...) {
        return Record::object();
    }
}

// Prepares the aspects anew on each call. To check many maps against one category, build a
// PreparedAspects once and call its normalize.
Record _normalize_specifics_against_aspects(const Record& specifics, const Record& aspects, bool keep_unknown,
                                            bool preserve_without_schema) {
    Record cleaned = Record::object();
    if (!specifics.is_object()) return cleaned;
    try {
        cleaned = cleaned_specifics(specifics);
        // Only a missing or empty list counts as having no schema. A list whose entries have no
        // usable name still goes through the check, where keep_unknown alone decides what stays.
        if (!aspects.is_array() || aspects.empty()) return preserve_without_schema ? cleaned : Record::object();
        return PreparedAspects(aspects).normalize_cleaned(cleaned, keep_unknown);
    } catch (...) {
        // If the matching throws, cleaned already holds the finished map and can be given back. If
        // the cleaning itself throws, the assignment never happened and cleaned is still the empty
        // object.
        return preserve_without_schema ? cleaned : Record::object();
    }
}

// ---- aspect records and blobs --------------------------------------------------------

namespace {

// Fills in every field of a record. When such a record is normalised again, the presence of these
// keys makes _normalize_aspects_blob report complete metadata.
Record bare_aspect(const QString& name) {
    return Record{{"name", to_std(name)}, {"required", false}, {"values", Record::array()}, {"mode", ""},
                  {"selection_only", false}};
}

}  // namespace

// Accepts names and records mixed in one list, and one seen set covers both. If the plain name
// "Brand" comes before a full record called "brand", the plain one wins and the options of the
// record are not merged in. Feeding the result back in gives the same rows.
Record _normalize_aspect_rows(const Record& raw) {
    Record out = Record::array();
    if (!raw.is_array()) return out;
    QSet<QString> seen;
    for (const Record& entry : raw) {
        if (!entry.is_object()) {
            const QString name = (entry.is_string() || entry.is_number()) ? to_text(entry).trimmed() : QString();
            if (name.isEmpty() || seen.contains(name.toLower())) continue;
            seen.insert(name.toLower());
            out.push_back(bare_aspect(name));
            continue;
        }
        const QString name = first_text(entry, {"name", "localizedAspectName", "aspectName"});
        if (name.isEmpty() || seen.contains(name.toLower())) continue;
        seen.insert(name.toLower());
        const Record* c = find(entry, "aspectConstraint");
        // An empty object stands in for a missing constraint, so the lookups below need no
        // separate branch for entries in the simple form.
        const Record constraint = (c && c->is_object()) ? *c : Record::object();
        QString mode = trimmed_text_at(entry, "mode");
        // The entry's own mode has priority, and the constraint is asked only when that is blank.
        // "SELECTION_ONLY" from either place is lower-cased next and then sets the selection flag
        // as well.
        if (mode.isEmpty()) mode = trimmed_text_at(constraint, "aspectMode");
        mode = mode.toLower();
        const Record* values = find(entry, "values");
        // Only a missing or null "values" falls back to the marketplace field. An empty list is
        // taken as the answer, and "aspectValues" is then not read.
        if (!values || values->is_null()) values = find(entry, "aspectValues");
        const QStringList options = values ? _extract_aspect_options(*values) : QStringList();
        // The two sources are joined with "or", so a false "required" on the entry does not cancel
        // a true "aspectRequired" in its constraint.
        const bool required = is_truthy(find(entry, "required")) || is_truthy(find(constraint, "aspectRequired"));
        const bool selection_only = is_truthy(find(entry, "selection_only")) ||
                                    is_truthy(find(entry, "selectionOnly")) || mode == u"selection_only";
        Record rec = bare_aspect(name);
        rec["required"] = required;
        for (const QString& o : options) rec["values"].push_back(to_std(o));
        rec["mode"] = to_std(mode);
        rec["selection_only"] = selection_only;
        out.push_back(std::move(rec));
    }
    return out;
}

// Any reply is accepted: one that is neither a list nor an object with a list under "aspects"
// gives no rows and a false flag.
Record _normalize_aspects_blob(const Record& reply) {
    const Record* listed = reply.is_object() ? find(reply, "aspects") : &reply;
    const Record raw = (listed && listed->is_array()) ? *listed : Record::array();
    bool meta = false;
    for (const Record& entry : raw) {
        if (!entry.is_object()) continue;
        // The mere presence of a key counts. {"name": "Brand"} leaves the flag false, while
        // {"name": "Brand", "values": []} sets it, since the sender then did describe the aspect.
        // A constraint must also have content to count.
        for (const char* k : {"values", "aspectValues", "required", "mode", "selection_only", "selectionOnly"})
            meta = meta || entry.contains(k);
        const Record* c = find(entry, "aspectConstraint");
        meta = meta || (c && !is_blank(*c));
        if (meta) break;
    }
    return Record{{"aspects", _normalize_aspect_rows(raw)}, {"_meta_complete", meta}};
}

// A given meta_complete settles the question before any row is looked at. Without it, one row with
// a required flag, a mode, a selection flag or a usable option is enough to keep the whole list.
bool _aspect_schema_needs_refresh(const Record& records, std::optional<bool> meta_complete) {
    if (!records.is_array() || records.empty()) return false;
    if (meta_complete) return !*meta_complete;
    for (const Record& r : records) {
        if (!r.is_object()) return true;
        const Record* values = find(r, "values");
        if (is_truthy(find(r, "required")) || !trimmed_text_at(r, "mode").isEmpty() ||
            is_truthy(find(r, "selection_only")) || (values && !_extract_aspect_options(*values).isEmpty()))
            return false;
    }
    return true;
}

// Returns the blob it stored, so callers can take the rows from it without a second cache lookup
// that another thread's write could change.
Record _store_aspects_cache(AspectsCache& cache, const QString& key, const Record& reply) {
    Record blob = _normalize_aspects_blob(reply);
    cache.put(key, blob);
    return blob;
}

Record _category_aspects_from_cache(AspectsCache& cache, const QString& category_id, const QString& site) {
    return known_category_aspects(cache, category_id, site).value_or(Record::array());
}

// Asks the window's cache, then the taxonomy cache. A held list with rows ends the search at once.
// A held empty list is only remembered in none, because the taxonomy cache may have rows for the
// same category. A held entry without a list counts as not held.
std::optional<Record> known_category_aspects(AspectsCache& cache, const QString& category_id, const QString& site) {
    if (category_id.trimmed().isEmpty()) return std::nullopt;
    try {
        const QString key = aspects_cache_key(site, category_id);
        bool none = false;
        if (const std::optional<Record> held = cache.get(key)) {
            const Record* list = find(*held, "aspects");
            if (list && list->is_array()) {
                Record records = _store_aspects_cache(cache, key, *held)["aspects"];
                if (!records.empty()) return records;
                none = true;
            }
        }
        // The item-specifics editor keeps the server's marketplace form; put it in the simple one.
        const auto [stored, known] = specifics::taxonomy_cache().get(site, category_id.trimmed());
        // With nothing in the taxonomy cache, the remembered empty list becomes the answer.
        // Otherwise the category is unknown and the caller may decide to fetch it.
        if (!known) return none ? std::optional<Record>(Record::array()) : std::nullopt;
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
        // Both caches agree on no aspects and the window's cache already says so, hence no second
        // store. If only the taxonomy cache knew, the empty list is stored below and is found as
        // held next time.
        if (raw.empty() && none) return raw;
        return _store_aspects_cache(cache, key, Record{{"aspects", raw}})["aspects"];
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Folds "no answer" into an empty list and passes on no reason. A caller that must tell a failed
// request from a category without aspects needs fetch_known_category_aspects.
Record _fetch_category_aspects_sync(api::HttpPool& http, const std::string& base, AspectsCache& cache,
                                    const QString& category_id, const QString& site, double timeout_s) {
    return fetch_known_category_aspects(http, base, cache, category_id, site, timeout_s).value_or(Record::array());
}

std::optional<Record> fetch_known_category_aspects(api::HttpPool& http, const std::string& base, AspectsCache& cache,
                                                   const QString& category_id, const QString& site, double timeout_s,
                                                   QString* error) {
    // fetch_category_aspects takes a plain callable, so the pool and the client identity are bound
    // here. The pool is captured by reference, which is enough because the callable is used only
    // during this call.
    const auto send = [&http](api::HttpRequest req) {
        api::add_client_identity(req);
        return http.send(req);
    };
    const std::optional<Record> reply = fetch_category_aspects(send, base, site, category_id, timeout_s, error);
    // Leaves before the store, so a failed request does not replace rows cached earlier.
    if (!reply) return std::nullopt;
    return _store_aspects_cache(cache, aspects_cache_key(site, category_id), *reply)["aspects"];
}

int _single_item_specifics_count(const Record& item, const AspectsCache& cache, const QString& site) {
    const Record* specifics = find(item, "specifics");
    if (!specifics || !specifics->is_object()) return 0;
    // Stays empty when the item has no category, the cache does not hold it or its list has no
    // names. The loop at the end then counts every non-blank entry instead of none.
    QSet<QString> valid;
    const QString category = trimmed_text_at(item, "category_id");
    if (!category.isEmpty()) {
        if (const std::optional<Record> blob = cache.get(aspects_cache_key(site, category))) {
            const Record* list = find(*blob, "aspects");
            if (list && list->is_array()) {
                for (const Record& a : *list) {
                    const QString name = first_text(a, {"name"}).toLower();
                    if (name.isEmpty()) continue;
                    valid.insert(name);
                    // Adds the other form of the name: "brand" also allows "c:brand", and
                    // "c:brand" also allows "brand". mid(2) cuts off exactly the two characters of
                    // the prefix.
                    valid.insert(specifics_key(name) == name ? name.mid(2) : QStringLiteral("c:") + name);
                }
            }
        }
    }
    int n = 0;
    for (auto it = specifics->begin(); it != specifics->end(); ++it) {
        const QString key = QString::fromStdString(it.key()).trimmed();
        if (key.isEmpty() || is_blank(*it)) continue;
        if (!valid.isEmpty() && !valid.contains(key.toLower())) continue;
        ++n;
    }
    return n;
}

// ---- the draft category ----------------------------------------------------------------

QString aspects_summary_text(const Record& records) {
    QStringList required, all;
    if (records.is_array()) {
        for (const Record& r : records) {
            const QString name = first_text(r, {"name"});
            if (name.isEmpty()) continue;
            all << name;
            if (is_truthy(find(r, "required"))) required << name;
        }
    }
    // Ten names are shown without dots. With eleven, the first ten are followed by " ...".
    const auto first_ten = [](const QStringList& names) {
        QString text = names.mid(0, 10).join(QStringLiteral(", "));
        if (names.size() > 10) text += QStringLiteral(" ...");
        return text;
    };
    if (!required.isEmpty()) return QStringLiteral("Required item specifics: ") + first_ten(required);
    if (!all.isEmpty()) return QStringLiteral("Item specifics available: ") + first_ten(all);
    return QStringLiteral("No item specifics found for this category.");
}

namespace {

// Closes the warnings that leave stop false. The 404 branch does not use it, because the user
// cannot go on from there.
const char* const kVariationsGoOn =
    "You can continue -- if posting later fails with a 'variations not supported' error, try again in a few "
    "minutes.";

}  // namespace

// The order of the tests matters: a transport failure comes first because status and body mean
// nothing then, 404 comes before the other error statuses because it alone stops, and the flag is
// read only from an answer that passed them all.
VariationsCheck read_variations_answer(long status, const std::string& body, const QString& failure) {
    VariationsCheck out;
    if (!failure.isEmpty()) {
        // Both texts go into one arg call, which fills the places in a single pass. Chained calls
        // would also replace a "%2" that happened to stand inside the failure text.
        out.warning = QStringLiteral("Couldn't confirm whether this category supports variations (connection "
                                     "problem: %1).\n\n%2")
                          .arg(failure, QString::fromUtf8(kVariationsGoOn));
        return out;
    }
    const QString text = QString::fromStdString(body).trimmed();
    // An empty body becomes an empty object, so it is not reported as broken JSON further down.
    // With a status below 400 it has no flag and ends as refused.
    const Record json = text.isEmpty() ? Record::object() : parse_outside_json(body, kMaxAnswerDepth);
    if (status == 404) {
        out.warning = QStringLiteral(
            "Could not check if variations are allowed for this category.\nServer endpoint missing: "
            "/web/category/variations_enabled.\nUpdate the server app and restart the API.");
        out.stop = true;
        return out;
    }
    if (status >= 400) {
        // The message comes from the "detail" field, else from the raw body, else from a fixed
        // sentence. A body that is not JSON is therefore shown as it came.
        QString detail = json.is_object() ? trimmed_text_at(json, "detail") : QString();
        if (detail.isEmpty()) detail = text;
        if (detail.isEmpty()) detail = QStringLiteral("Couldn't confirm whether this category supports variations right now.");
        out.warning = detail + QStringLiteral("\n\n") + QString::fromUtf8(kVariationsGoOn);
        return out;
    }
    if (json.is_discarded()) {
        out.warning = QStringLiteral("Couldn't confirm whether this category supports variations (connection "
                                     "problem: %1).\n\n%2")
                          .arg(QStringLiteral("the answer was not JSON"), QString::fromUtf8(kVariationsGoOn));
        return out;
    }
    const Record* flag = find(json, "variations_enabled");
    // Only a JSON true lets the category pass. A missing flag, the text "true" or the number 1 all
    // refuse it.
    if (!(flag && flag->is_boolean() && flag->get<bool>())) {
        out.refused = true;
        out.stop = true;
    }
    return out;
}

QString category_search_seed(const QString& draft_title, const QString& main_title, const QString& profile_name) {
    QString seed = draft_title.simplified();
    if (seed.isEmpty()) seed = main_title.simplified();
    // simplified() has left single blanks between the words, so the split yields no empty parts
    // and seven parts are seven words. The profile name below is not shortened.
    if (!seed.isEmpty()) return seed.split(u' ').mid(0, 7).join(u' ');
    return profile_name.trimmed();
}

QString category_text(const QString& id, const QString& text) {
    const QString cid = id.trimmed();
    const QString shown = text.trimmed();
    if (cid.isEmpty()) return shown;
    // The test includes the separator so that a longer number is not mistaken for the id: for id
    // "123", "123 - Shoes" stays as it is, while "1234 - Shoes" becomes "123 - 1234 - Shoes".
    if (shown.isEmpty() || shown == cid || shown.startsWith(cid + QStringLiteral(" - "))) return shown.isEmpty() ? cid : shown;
    return cid + QStringLiteral(" - ") + shown;
}

// A path of blanks counts as missing, so the name gets its turn.
QString draft_category_display(const QString& id, const QString& path, const QString& name) {
    return category_text(id, path.trimmed().isEmpty() ? name : path);
}

}  // namespace qv::manager
