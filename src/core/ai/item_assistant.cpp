/*
 * Turns a draft item's stored record and the facts collected about it into display texts and table
 * rows, and writes the accepted rows back into a copy of that record. build_spec_table pairs each
 * field's current value with a suggested one, default_tick decides which rows start ticked, and
 * apply_item_assistant takes the ticked rows in table order and returns either the changed copy or
 * the original with a refusal. Condition values pass through offered_condition both when shown and
 * when written, so the two agree. Category texts are split by _parse_category_text before requests
 * use them. Apart from the settings writer, the functions work on their arguments and keep no
 * state between calls.
 */
#include "ai/item_assistant.h"

#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <functional>

#include "ai/ai_text.h"
#include "ai/answers.h"
#include "ai/fact_rules.h"
#include "ai/category_resolution.h"
#include "ai/fact_merge.h"
#include "base/price.h"
#include "manager/aspect_schema.h"
#include "manager/seller_values.h"
#include "profiles/condition_options.h"
#include "settings/config.h"

namespace qv::ai {

namespace {

// The two keys below live inside this map. The readers and the writer share these constants, so
// renaming one makes settings that are already stored unreadable.
constexpr const char* kSettingsMap = "manage_listings";
constexpr const char* kMinAccuracyKey = "item_assistant_min_accuracy";
constexpr const char* kPromptKey = "item_assistant_ai_prompt";
// What the draft header shows while the draft has no category: a label, never a category name.
const QString kNoCategoryPlaceholder = QStringLiteral("No category selected.");

// Anything that is not a map counts as an empty one, so the readers below can look up their key
// without checking the type again.
Record settings_map(const Record& cfg) {
    const Record* m = find(cfg, kSettingsMap);
    return (m && m->is_object()) ? *m : Record::object();
}


// A stored number as text without a trailing ".0"; "" for 0 or nothing.
QString nonzero_text(const Record& item, const char* key) {
    const Record* v = find(item, key);
    if (!v || v->is_null()) return {};
    if (v->is_number()) {
        const double d = v->get<double>();
        if (d == 0) return {};
        // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 reads "0.3" and 12.0
        // reads "12".
        return QString::number(d, 'g', 15);
    }
    const QString t = to_text(*v).trimmed();
    // Text is tested as a number too, so a stored "0.00" counts as nothing, while text that is no
    // number comes back trimmed.
    if (const auto n = number_from_text(t); n && *n == 0) return {};
    return t;
}

// The aspect records with a name, required ones first, otherwise in order.
std::vector<Record> ordered_aspects(const Record& aspects, const QStringList& required_names) {
    // Filling two lists and joining them keeps the original order within each group. A value that
    // is not an array gives an empty list.
    std::vector<Record> req, opt;
    if (!aspects.is_array()) return req;
    for (const Record& a : aspects) {
        const QString name = trimmed_text_at(a, "name");
        if (name.isEmpty()) continue;
        (required_names.contains(name) ? req : opt).push_back(a);
    }
    req.insert(req.end(), opt.begin(), opt.end());
    return req;
}

}  // namespace

// ---- settings -------------------------------------------------------------------------------

int _item_assistant_min_accuracy(const Record& cfg) {
    const Record m = settings_map(cfg);
    const Record* v = find(m, kMinAccuracyKey);
    // Stays empty when the stored value is unusable, so the three accepted forms share one
    // fallback and one clamp: 85, 85.0 and " 85 " all give 85, while 85.5 and "85.5" give the
    // default.
    std::optional<long long> whole;
    if (v && v->is_number_integer()) {
        whole = whole_part(*v);
    } else if (v && v->is_number_float()) {
        const double d = v->get<double>();
        // Infinity equals its own floor, so without the finite test it would pass for a whole
        // number.
        if (std::isfinite(d) && d == std::floor(d)) whole = whole_part(d);
    } else if (v && v->is_string()) {
        bool ok = false;
        const long long n = QString::fromStdString(v->get<std::string>()).trimmed().toLongLong(&ok);
        if (ok) whole = n;
    }
    // 0 means unset and gives the default instead of being raised to 40. A negative number is not
    // special: -5 is clamped to 40.
    if (!whole || *whole == 0) return kDefaultMinAccuracy;
    // The clamp runs on the wide type before the cast, so a huge stored number becomes 100 instead
    // of wrapping to an arbitrary int.
    return static_cast<int>(std::clamp<long long>(*whole, 40, 100));
}

QString _item_assistant_ai_prompt(const Record& cfg) {
    const Record m = settings_map(cfg);
    const Record* v = find(m, kPromptKey);
    return (v && v->is_string()) ? QString::fromStdString(v->get<std::string>()) : QString();
}

bool save_item_assistant_settings(std::optional<int> min_accuracy, std::optional<QString> prompt,
                                  const manager::SettingsWriter& write) {
    // The callback changes the settings record in place and touches just the keys it was given, so
    // the other settings in the map survive.
    return manager::write_with(write, [&](Record& cfg) {
        // A value of another type has to be replaced first, because the lines below index into it
        // by key.
        if (!cfg.contains(kSettingsMap) || !cfg[kSettingsMap].is_object()) cfg[kSettingsMap] = Record::object();
        // Same range as the reader uses. A 0 passed here is stored as 40, so it does not reset the
        // threshold to the default.
        if (min_accuracy) cfg[kSettingsMap][kMinAccuracyKey] = std::clamp(*min_accuracy, 40, 100);
        if (prompt) cfg[kSettingsMap][kPromptKey] = to_std(prompt->trimmed());
    });
}

// ---- the item ------------------------------------------------------------------------------

QString assistant_item_title(const Record& item) { return first_text(item, {"clean_title", "key"}); }

QString _assistant_title_baseline(const Record& item) {
    // value() needs a map, so the type is tested first. The same guard recurs in the functions
    // below that accept any record as the item.
    const QString photo = collapsed(item.is_object() ? item.value("_image_title_suggestion", Record()) : Record());
    return photo.isEmpty() ? assistant_item_title(item) : photo;
}

// Names are matched exactly, in lower case. An unknown name and an empty version both give "", so
// a caller cannot tell them apart from the result.
QString DescriptionVersions::version(const QString& name) const {
    if (name == "raw") return raw;
    if (name == "polished") return polished;
    if (name == "factual") return factual;
    if (name == "seo") return seo;
    return {};
}

DescriptionVersions description_versions_of(const Record& item) {
    const Record result = object_at(item, "ai_result");
    return {trimmed_text_at(item, "description_override"), trimmed_text_at(result, "description_suggestion"),
            trimmed_text_at(result, "factual_description_suggestion"),
            trimmed_text_at(result, "seo_description_suggestion")};
}

QString last_input_text_of(const Record& item) {
    return first_text(object_at(item, "ai_result"), {"input_text", "transcript"});
}

QString image_facts_note(const Record& item) {
    // The facts are sanitised before they are read, so the loop works on the cleaned list and not
    // on whatever the item has stored.
    const Record facts = _sanitize_image_facts(item.is_object() ? item.value("image_facts", Record()) : Record());
    QString out;
    for (const Record& f : facts) {
        const QString key = trimmed_text_at(f, "key");
        const QString value = trimmed_text_at(f, "value");
        // The accuracy is converted to a percentage before the comparison. Exactly 50 is kept, 49
        // is dropped, and a fact without a key or a value is skipped whatever its accuracy.
        if (key.isEmpty() || value.isEmpty() || _ai_confidence_to_percent(f.value("accuracy", Record())) < 50) continue;
        out += "\n" + key + ": " + value;
    }
    // Each entry begins with its own line break, so the heading lands on a line by itself and no
    // break trails at the end.
    return out.isEmpty() ? QString() : "[Image facts]" + out;
}

RequestCategory request_category(const Record& item, const QString& cat_id, const QString& item_category_name) {
    // A non-blank override wins over the window's category. With "1234 - Lamps" the request
    // carries id 1234 and name "Lamps"; with "Lamps" alone it carries the window's id and the name
    // "Lamps".
    const QString override_text = trimmed_text_at(item, "_category_override");
    if (!override_text.isEmpty()) {
        const auto [id, display] = _parse_category_text(override_text);
        // A display without an id names the category; the id stays the window's.
        return {id.isEmpty() ? cat_id.trimmed() : id, display};
    }
    QString name = item_category_name.trimmed();
    // The label is recognised by its exact wording, so the text shown in the draft header and this
    // constant have to change together. Otherwise the label would be sent as a category name.
    if (name == kNoCategoryPlaceholder) name.clear();
    return {cat_id.trimmed(), name};
}

Record assistant_current_values(const Record& item) {
    // The specifics are forced to a map, so whoever reads the result finds one even when the item
    // stores something else under that key.
    Record specs = item.is_object() ? item.value("specifics", Record::object()) : Record::object();
    if (!specs.is_object()) specs = Record::object();
    return Record{{"qty", item.is_object() ? item.value("qty", Record()) : Record()},
                  {"price", item.is_object() ? item.value("price", Record()) : Record()},
                  {"specifics", specs},
                  {"condition_id", to_std(text_at(item, "condition_id"))},
                  {"condition_label", to_std(text_at(item, "condition_label"))}};
}

// ---- the category block ------------------------------------------------------------------

std::pair<QString, QString> _parse_category_text(const QString& text) {
    const QString c = collapsed(text);
    if (c.isEmpty()) return {};
    // The id needs at least three digits, so "12 Lamps" is a plain name, while "1234: Lamps"
    // splits into "1234" and "Lamps". The separator may be missing, as in "1234 Lamps".
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{3,})\\s*(?:[-–—:|]\\s*)?(.*)$"),
                                       QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(c);
    if (!m.hasMatch()) return {QString(), c};
    const QString id = m.captured(1);
    const QString rest = collapsed(m.captured(2));
    // A bare id doubles as its own display, so the second part is empty just when the whole text
    // was blank.
    return {id, rest.isEmpty() ? id : rest};
}

QString category_shown_text(const QString& id, const QString& display) {
    const QString cid = id.trimmed();
    const QString disp = collapsed(display);
    // The prefix test stops an id from being added twice: id "1234" with "1234 - Lamps" stays as
    // it is, while "Lamps" becomes "1234 - Lamps".
    if (!cid.isEmpty() && !disp.isEmpty() && !disp.toLower().startsWith(cid.toLower() + " -"))
        return cid + " - " + disp;
    return disp.isEmpty() ? cid : disp;
}

QString _category_terms_seed(const Record& item, const QString& item_title) {
    const QString predicted = collapsed(item.is_object() ? item.value("_predicted_category", Record()) : Record());
    auto first_words = [](const QString& text, int n) {
        return text.split(' ', Qt::SkipEmptyParts).mid(0, n).join(' ');
    };
    if (!predicted.isEmpty()) {
        // The expansion may come back blank, in which case the prediction itself supplies the
        // words.
        const QString expanded = collapsed(_expand_category_search_text(predicted));
        return first_words(expanded.isEmpty() ? predicted : expanded, 3);
    }
    // Words that say little about the kind of item: English and Dutch filler, and listing terms.
    // They are compared after lower-casing and stripping, so entries must be lower case without
    // punctuation. Words under three letters need no entry, since the length test drops them.
    static const QSet<QString> skip = {"and",  "een",     "for",     "het",     "lot",      "met",     "new",
                                       "set",  "the",     "van",     "ebay",    "from",     "item",    "rare",
                                       "that", "this",    "used",    "voor",    "with",     "single",  "listing",
                                       "trading", "vintage", "category", "original"};
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    QStringList words;
    for (const QString& raw : item_title.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)) {
        const QString w = strip_chars(raw.toLower().trimmed(), ".,;:!?");
        // For "Vintage brass lamp, 1950 for desk" this drops "vintage", "1950" and "for", and the
        // seed becomes "brass lamp desk".
        if (w.size() < 3 || digits.match(w).hasMatch() || skip.contains(w)) continue;
        words << w;
        if (words.size() == 3) break;
    }
    if (!words.isEmpty()) return words.join(' ');
    // Reached when no word survived, for example with a title made of numbers. The title is then
    // used as written, without lower-casing.
    return collapsed(item_title).left(40);
}

QString predicted_category_guess(const Record& item) {
    const QString predicted = collapsed(item.is_object() ? item.value("_predicted_category", Record()) : Record());
    const QString id = trimmed_text_at(item, "_predicted_category_id");
    static const QRegularExpression number(QStringLiteral("^\\d+$"));
    // The id is left off when it is not purely digits or when the prediction already begins with
    // it. So 1234 with "Lamps" gives "1234 - Lamps", and "1234 - Lamps" is not prefixed again.
    if (id.isEmpty() || !number.match(id).hasMatch() || _parse_category_text(predicted).first == id) return predicted;
    return id + " - " + predicted;
}

QString predicted_category_line(const Record& item) {
    const QString predicted = collapsed(item.is_object() ? item.value("_predicted_category", Record()) : Record());
    if (predicted.isEmpty()) return {};
    QString line = "AI suggested: " + predicted;
    // Needs no type guard: a non-empty prediction can only have come from an item that is a map. A
    // confidence of 0 is treated as unknown and not shown.
    const int conf = whole_or_zero(item.value("_predicted_category_conf", Record()));
    if (conf != 0) line += QString(" (%1%)").arg(conf);
    const QString search = collapsed(_expand_category_search_text(predicted));
    // The search text is added just when it differs from the prediction by more than letter case,
    // so the line does not say the same thing twice.
    if (!search.isEmpty() && search.compare(predicted, Qt::CaseInsensitive) != 0) line += " | search: " + search;
    return line;
}

std::vector<Record> merge_category_suggestions(const std::vector<RankedCategory>& ranked,
                                               const std::vector<RankedCategory>& local, int limit) {
    std::vector<Record> out;
    QSet<QString> ids;
    // Ranked entries go in even without an id, but their ids are remembered so that a local entry
    // repeating one is dropped. Both lists share the limit: with a limit of 6 and four ranked
    // entries, at most two local ones follow.
    auto add = [&](const Record& cat, bool need_id) {
        if (static_cast<int>(out.size()) >= limit) return;
        const QString id = first_text(cat, {"id", "categoryId"});
        if (need_id && (id.isEmpty() || ids.contains(id))) return;
        if (!id.isEmpty()) ids.insert(id);
        out.push_back(cat);
    };
    for (const auto& r : ranked) add(r.category, false);
    for (const auto& r : local) add(r.category, true);
    return out;
}

QString suggestion_label(const Record& category) {
    const QString name = first_text(category, {"name"});
    const QString path = first_text(category, {"path", "full_path"});
    const QString text = path.isEmpty() ? name : name + "  (" + path + ")";
    // The cut comes after joining, so a long path loses its end, closing parenthesis included,
    // before the name is shortened.
    return text.left(80);
}

AspectLoadStep aspect_load_step(int count, bool fetch_started, bool fetch_done, const QString& fetch_error) {
    AspectLoadStep step;
    // Check 0 gives the cache a chance to answer. The server fetch is requested at check 1, and
    // not again once the caller reports it as started.
    step.start_fetch = count == 1 && !fetch_started;
    // Counts the fetch requested in this very step, so check 1 already says it is syncing with the
    // server.
    const bool started = fetch_started || step.start_fetch;
    // The first phase covers checks 0 to 19 at 900 ms, about 18 seconds. The counter runs from
    // 1/21 to 20/21, and a fetch error does not end this phase early.
    if (count < 20) {
        step.text = QString("Loading category item-specifics... (%1/21, %2)")
                        .arg(count + 1)
                        .arg(started ? "syncing with server..." : "reading cache...");
        step.next_ms = 900;
        return step;
    }
    // A finished fetch without an error is not a failure, so the waiting goes on until check 60.
    // Checks 20 to 59 at 1500 ms add about 60 seconds to the first phase.
    const bool failed = fetch_done && !fetch_error.isEmpty();
    if (count < 60 && !failed) {
        step.text = "Category item-specifics are still loading. The popup will update automatically.";
        step.accent = true;
        step.image_status = "Aspects are still syncing with the server...";
        step.next_ms = 1500;
        return step;
    }
    // Ends the load by leaving next_ms at 0. Check 60 gets here, and so does a failed fetch from
    // check 20 on; the error text is cut to 90 characters to keep the line short.
    step.text = "Category item-specifics are still loading. You can continue and try Analyze images shortly.";
    if (!fetch_error.isEmpty()) step.text += " (" + fetch_error.left(90) + ")";
    step.image_status = "Aspects are still loading — try Analyze images again in a moment.";
    return step;
}

// ---- the tables ----------------------------------------------------------------------------

std::pair<QString, QString> image_analysis_done_texts(const Record& normalised) {
    const Record* facts = find(normalised, "facts");
    const int n = (facts && facts->is_array()) ? static_cast<int>(facts->size()) : 0;
    const QString cat = trimmed_text_at(normalised, "predicted_category");
    const QString id = first_text(normalised, {"predicted_category_id", "category_id"});
    const int cc = whole_or_zero(normalised.is_object() ? normalised.value("category_confidence", Record()) : Record());
    QString status = QString("%1 facts extracted").arg(n);
    const Record* left_out = find(normalised, "facts_left_out");
    if (left_out && whole_or_zero(*left_out) > 0) status += QString(" (%1 more left out)").arg(whole_or_zero(*left_out));
    QString suggested;
    if (!cat.isEmpty()) {
        const QString hint =
            QString("%1 (%2%%3)").arg(cat, QString::number(cc), id.isEmpty() ? QString() : ", id " + id);
        status += " · Category hint: " + hint;
        suggested = "AI suggested: " + hint;
    }
    return {status, suggested};
}

std::vector<FactRow> fact_rows(const Record& facts) {
    std::vector<FactRow> rows;
    if (!facts.is_object()) return rows;
    auto row_of = [](const QString& name, const Record& f, bool alternative) {
        // An alternative counts as a suggestion only, whatever its own record says, so it does not
        // start out ticked beside the answer it contradicts.
        return FactRow{name, text_at(f, "value"), text_at(f, "source"), whole_or_zero(f.value("accuracy", Record())),
                       alternative || is_suggestion_only(f), alternative};
    };
    for (auto it = facts.begin(); it != facts.end(); ++it) {
        const QString name = QString::fromStdString(it.key());
        rows.push_back(row_of(name, it.value(), false));
        if (const Record* alt = find(it.value(), kAlternative); alt && alt->is_object())
            rows.push_back(row_of(name, *alt, true));
    }
    return rows;
}

SpecTable build_spec_table(const Record& item, const Record& facts, const Record& aspects,
                           const QStringList& required_names, const QString& item_category_name, bool aspects_known) {
    SpecTable table;
    const TitleChoice title = _choose_title_suggestion(item);

    // A row's suggestion from a fact, and the row of the fact's alternative
    // (an empty field when there is none or it says the same).
    auto suggest = [](SpecRow& row, const Record& fact, const std::function<QString(const Record&)>& value_of) {
        row.suggestion = value_of(fact);
        if (!row.suggestion.isEmpty()) {
            row.source = text_at(fact, "source");
            row.accuracy = whole_or_zero(fact.value("accuracy", Record()));
            row.suggestion_only = is_suggestion_only(fact);
        }
        // The copy carries over kind, required, current value and has_options, so these must be
        // set on the row before suggest is called. The cleared field is the sign for "no
        // alternative" that the callers test.
        SpecRow alt = row;
        alt.field.clear();
        const Record* beside = find(fact, kAlternative);
        if (!beside || !beside->is_object()) return alt;
        const QString value = value_of(*beside);
        // Compared after value_of, so two spellings that come out as the same aspect value produce
        // no second row.
        if (value.isEmpty() || value == row.suggestion) return alt;
        alt.field = row.field;
        alt.suggestion = value;
        alt.source = text_at(*beside, "source");
        alt.accuracy = whole_or_zero(beside->value("accuracy", Record()));
        alt.suggestion_only = true;
        alt.alternative = true;
        return alt;
    };
    auto plain_value = [](const Record& f) { return text_at(f, "value").trimmed(); };
    // The general rows are collected before any is added to the table, because the check for an
    // empty table needs to see all three.
    std::vector<std::pair<SpecRow, SpecRow>> generals;
    auto general = [&](const QString& field, const QString& kind, const QString& current) {
        SpecRow row{field, kind, true, current};
        SpecRow alt = suggest(row, _lookup_fact_entry(facts, field), plain_value);
        generals.emplace_back(row, alt);
    };
    general("Condition", "condition", trimmed_text_at(item, "condition_label"));
    general("Price", "price", nonzero_text(item, "price"));
    general("Quantity", "quantity", nonzero_text(item, "qty"));

    const bool no_aspects = !aspects.is_array() || aspects.empty();
    // Without aspects and without a category name the seller has to choose a category first. A
    // known category whose aspects are absent is reported by the two flags at the end instead.
    table.pick_needed = no_aspects && item_category_name.trimmed().isEmpty();
    if (table.pick_needed) {
        bool anything = !title.title.isEmpty();
        // A value the item already has is enough to keep the table, even when nothing is
        // suggested.
        for (const auto& [g, alt] : generals) anything = anything || !g.current.isEmpty() || !g.suggestion.isEmpty();
        if (!anything) {
            table.block_a_hint_only = true;
            // The hint replaces the whole table, so the line above the rows is switched off and no
            // row is returned.
            table.pick_needed = false;
            return table;
        }
    }

    if (!title.title.isEmpty()) {
        SpecRow row{"Title", "title", true, assistant_item_title(item), title.title, title.source, title.percent};
        table.rows.push_back(row);
    }
    for (const auto& [g, alt] : generals) {
        // Before a category is chosen, blank general rows are hidden. Once there is a category or
        // an aspect list they are shown, so the seller can fill them in.
        if (table.pick_needed && g.current.isEmpty() && g.suggestion.isEmpty()) continue;
        table.rows.push_back(g);
        if (!alt.field.isEmpty()) table.rows.push_back(alt);
    }

    const Record specs = object_at(item, "specifics");
    for (const Record& aspect : ordered_aspects(aspects, required_names)) {
        const QString name = trimmed_text_at(aspect, "name");
        SpecRow row{name, "specific", required_names.contains(name)};
        Record raw = Record();
        // The normalised key is tried first. The aspect's plain name is the fallback when that
        // entry is missing or blank.
        if (const Record* v = find(specs, to_std(manager::specifics_key(name)).c_str()); v && !is_blank(*v)) raw = *v;
        else if (const Record* b = find(specs, to_std(name).c_str())) raw = *b;
        // The stored value goes through the same canonical form as the suggestions below, so the
        // two columns can be compared directly.
        row.current = manager::_canonicalize_specific_value(Record(to_std(to_text(raw).trimmed())), aspect);
        // Set before suggest runs, which copies it into the alternative row; otherwise that row
        // would lose its dropdown.
        row.has_options = !manager::_extract_aspect_options(aspect.value("values", Record())).isEmpty();
        const SpecRow alt = suggest(row, _lookup_fact_entry(facts, name), [&aspect](const Record& f) {
            return manager::_canonicalize_specific_value(f.value("value", Record("")), aspect);
        });
        table.rows.push_back(row);
        if (!alt.field.isEmpty()) table.rows.push_back(alt);
    }
    const bool has_category = !item_category_name.trimmed().isEmpty();
    // At most one of these two flags is set, and neither is when there are aspects or no category:
    // aspects_known alone decides between still waiting and having none.
    table.no_aspects_yet = no_aspects && has_category && !aspects_known;
    table.category_has_none = no_aspects && has_category && aspects_known;
    return table;
}

bool default_tick(const QString& value, int accuracy, int threshold, bool suggestion_only) {
    // The threshold itself counts: 70 against 70 is ticked, 69 is not.
    return !suggestion_only && !value.trimmed().isEmpty() && accuracy >= threshold;
}

QString row_edit_key(const QString& name, bool alternative) {
    // The line break keeps this key from matching any field name written on one line.
    return alternative ? name + QStringLiteral("\n(alternative)") : name;
}

QStringList first_dropdown_list(const QStringList& options, const QString& suggestion, const QString& current) {
    // The blank first entry lets the seller choose nothing. Since it is already listed, a blank
    // option is skipped as well.
    QStringList out{QString()};
    // Case matters here: "Red" and "red" are separate entries, so a stored spelling stays
    // selectable next to the category's own.
    auto listed = [&](const QString& t) { return out.contains(t, Qt::CaseSensitive); };
    for (const QString& t : {suggestion.trimmed(), current.trimmed()})
        if (!t.isEmpty() && !listed(t)) out << t;
    int added = 0;
    for (const QString& o : options) {
        // Counts options alone, so the list can reach 253 entries: the blank, the suggestion, the
        // current value and 250 options.
        if (added >= kDropdownOptionCap) break;
        if (listed(o)) continue;
        out << o;
        ++added;
    }
    return out;
}

QStringList refilled_dropdown_list(const QStringList& options, const QString& typed) {
    const QString t = typed.trimmed();
    QStringList list;
    for (const QString& o : options) {
        if (list.size() >= kDropdownOptionCap) break;
        if (t.isEmpty() || o.contains(t, Qt::CaseInsensitive)) list << o;
    }
    // The filter ignores case but this test does not: typing "red" where the option is "Red" lists
    // both. It also keeps typed text that matches an option beyond the cap.
    if (!t.isEmpty() && !list.contains(t)) list.prepend(t);
    list.prepend(QString());
    return list;
}

// ---- Apply ------------------------------------------------------------------------------

namespace {

// The marketplace's id of the Used condition.
constexpr char kUsedConditionId[] = "3000";

}  // namespace

// Works in two passes. The exact match has to run through every option first, so that a category
// with its own Like New wins even when Used stands earlier in its list.
std::optional<logic::ConditionOption> offered_condition(const Record& options, const QString& value) {
    const QString key = logic::_normalize_condition_label_for_match(value);
    if (key.isEmpty()) return std::nullopt;
    const auto all = logic::condition_options_from_records(options);
    for (const auto& o : all) {
        if (!o.label.trimmed().isEmpty() && logic::_normalize_condition_label_for_match(o.label) == key) return o;
    }
    // A like-new item is a used one: where the category has no Like New,
    // it is listed as Used, never as New.
    if (key != u"like new" && key != u"as new") return std::nullopt;
    for (const auto& o : all) {
        const QString k = logic::_normalize_condition_label_for_match(o.label);
        // Used is recognised by its id or by its label, so an option with an unfamiliar label or
        // without that id can still be found. The first fit in list order is taken.
        if (logic::condition_digits(o.id) == QLatin1String(kUsedConditionId) || k == u"used" || k == u"pre-owned")
            return o;
    }
    return std::nullopt;
}

QString offered_condition_text(const std::optional<Record>& options, const QString& value) {
    // Unknown options and a value that fits none both return the text unchanged, so the row still
    // shows what was suggested even though applying it would write nothing.
    if (!options) return value;
    const auto hit = offered_condition(*options, value);
    if (!hit) return value;
    // The seller's own words stay where they name the option itself.
    if (logic::_normalize_condition_label_for_match(hit->label) == logic::_normalize_condition_label_for_match(value))
        return value;
    return logic::clean_condition_label(hit->label);
}

bool write_chosen_condition(Record& item, const std::optional<Record>& options, const QString& value) {
    // Options not known yet (not loaded, or the server failed) tell nothing:
    // the item keeps the condition it has.
    if (!options) return false;
    const auto hit = offered_condition(*options, value);
    // A label the category does not offer is left out: stored without an id
    // and locked it would survive every profile and fail at publishing.
    if (!hit) return false;
    // The keys differ just in the Like New fallback, where the category's Used label replaces the
    // seller's words. On a direct match the seller's own spelling is stored with the option's id.
    const bool same = logic::_normalize_condition_label_for_match(hit->label) ==
                      logic::_normalize_condition_label_for_match(value);
    manager::take_condition(item, same ? value : logic::clean_condition_label(hit->label), hit->id);
    return true;
}

ApplyOutcome apply_item_assistant(const Record& original, const ApplyInput& in) {
    Record item = original.is_object() ? original : Record::object();
    // The description.
    const QString note = in.note.trimmed();
    // The note replaces the description even when it is empty, so clearing the box clears the
    // stored text.
    item["description_override"] = to_std(note);
    if (trimmed_text_at(item, "description_source").isEmpty()) item["description_source"] = note.isEmpty() ? "none" : "manual";
    item.erase("ai_result_pending");

    const Record* result = find(item, "ai_result");
    // Reduced to a yes or no before any row is written, so nothing later reads through a pointer
    // into the record being changed.
    const bool has_ai_result = result && result->is_object() && !result->empty();
    bool condition_written = false;
    for (const ApplyRow& row : in.rows) {
        const QString value = row.value.trimmed();
        // A ticked row with a blank value is skipped, so emptying a cell does not erase what the
        // item has stored. Rows are taken in table order, and for the same field the later ticked
        // one wins.
        if (!row.ticked || value.isEmpty()) continue;
        if (row.kind == "price") {
            const AcceptedAmount price = accept_price(value);
            // Returning the original drops what earlier rows already wrote into the copy, so a
            // refused apply changes nothing.
            if (!price.refusal.isEmpty()) return {original, price.refusal};
            // A price read back from the item's own description is the one it has.
            if (price.value && !same_amount(read_price(item.value("price", Record())), *price.value))
                item["price"] = *price.value;
        } else if (row.kind == "quantity") {
            const AcceptedAmount qty = accept_quantity(value);
            // Refused in the same way as a price. A result with neither a refusal nor a value
            // leaves the stored quantity alone.
            if (!qty.refusal.isEmpty()) return {original, qty.refusal};
            if (qty.value && !same_amount(read_price(item.value("qty", Record())), *qty.value))
                item["qty"] = static_cast<int>(*qty.value);
        } else if (row.kind == "title") {
            // An accepted title is the seller's, as one typed in the cell.
            manager::take_title(item, value);
        } else if (row.kind == "condition") {
            write_chosen_condition(item, in.condition_options, value);
            condition_written = true;
        } else if (row.kind == "specific") {
            // Each row is checked on its own, so specifics the seller did not tick are neither
            // validated nor rewritten. The check may leave nothing of the pair, and the row is
            // then skipped.
            const Record pair = manager::_normalize_specifics_against_aspects(Record{{to_std(row.field), to_std(value)}}, in.aspects);
            if (!pair.is_object() || pair.empty()) continue;
            // Kept through every later profile application, as a typed value.
            for (auto it = pair.begin(); it != pair.end(); ++it) manager::take_specific(item, qs(it.key()), to_text(it.value()));
            // Replaces any source already stored, unlike the assignment near the top, which fills
            // in a blank one only.
            item["description_source"] = has_ai_result ? "ai" : "manual";
        }
    }
    // The condition the seller kept in the specifics table wins; the facts
    // row only fills in when that row writes none.
    if (!condition_written && in.condition_fact && !in.condition_fact->trimmed().isEmpty())
        write_chosen_condition(item, in.condition_options, in.condition_fact->trimmed());
    return {item, {}};
}

VoiceNoteResult voice_note_result(Record answer) {
    VoiceNoteResult out;
    // The texts are read before the answer is moved into the normaliser, because it must not be
    // read afterwards.
    out.transcript = trimmed_text_at(answer, "transcript");
    out.polished = trimmed_text_at(answer, "description_suggestion");
    out.factual = trimmed_text_at(answer, "factual_description_suggestion");
    out.seo = trimmed_text_at(answer, "seo_description_suggestion");
    out.marked = _normalize_describe_item_result(std::move(answer));
    out.marked["source_mode"] = "voice";
    // Written after normalising, so these values override whatever the normaliser left under the
    // same keys. The three versions below are put back for the same reason, with their line breaks
    // intact.
    for (const char* k : {"transcript", "input_text", "note_text"}) out.marked[k] = to_std(out.transcript);
    out.marked["description_suggestion"] = to_std(out.polished);
    out.marked["factual_description_suggestion"] = to_std(out.factual);
    out.marked["seo_description_suggestion"] = to_std(out.seo);
    return out;
}

}  // namespace qv::ai
