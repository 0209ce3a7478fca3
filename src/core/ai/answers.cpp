#include "ai/answers.h"

#include <QSet>
#include <algorithm>

#include "ai/ai_text.h"
#include "ai/fact_rules.h"

namespace qv::ai {

namespace {


// Appends a cleaned term when it has 2 or more characters and is new (without case).
void add_term(QStringList& list, QSet<QString>& seen, const Record& raw) {
    const QString t = clean_term(raw);
    if (t.size() < 2) return;
    const QString k = t.toLower();
    if (seen.contains(k)) return;
    seen.insert(k);
    list << t;
}

Record to_array(const QStringList& list) {
    Record a = Record::array();
    for (const QString& t : list) a.push_back(to_std(t));
    return a;
}

// `a`, else `b` of a map, the Python way: the first one that is truthy.
const Record* first_truthy(const Record& r, const char* a, const char* b) {
    if (const Record* v = find(r, a); v && is_truthy(*v)) return v;
    if (const Record* v = find(r, b); v && is_truthy(*v)) return v;
    return nullptr;
}

Record first_items(const Record& list, size_t n, bool non_blank_texts) {
    Record out = Record::array();
    if (!list.is_array()) return out;
    for (const Record& v : list) {
        if (out.size() >= n) break;
        if (non_blank_texts) {
            if (collapsed(v).isEmpty()) continue;
            out.push_back(to_std(to_text(v)));
        } else {
            out.push_back(v);
        }
    }
    return out;
}

bool match_flag(const Record& entry) {
    const Record* tm = find(entry, "taxonomy_match");
    return (!tm || tm->is_null()) ? true : is_flag_set(*tm);
}

}  // namespace

Record _normalize_category_candidates(const Record& value) {
    Record list = value;
    if (value.is_object()) {
        list = Record();
        for (const char* k : {"category_candidates", "candidates", "items"}) {
            if (const Record* v = find(value, k); v && is_truthy(*v)) {
                list = *v;
                break;
            }
        }
    }
    Record out = Record::array();
    if (!list.is_array()) return out;

    QSet<QString> labels;
    for (const Record& e : list) {
        if (!e.is_object()) continue;
        QString label;
        for (const char* k : {"label", "query", "name", "predicted_category"}) {
            if (const Record* v = find(e, k)) {
                label = collapsed(*v);
                if (!label.isEmpty()) break;
            }
        }
        if (label.isEmpty() || labels.contains(label.toLower())) continue;
        labels.insert(label.toLower());

        int conf = 0;
        if (const Record* c = first_truthy(e, "confidence", "score")) conf = whole_percent(*c);
        conf = std::clamp(conf, 0, 100);

        QStringList reasons;
        QSet<QString> seen_reasons;
        if (const Record* r = first_truthy(e, "reason", "reasons")) {
            const Record items = as_list(*r);
            for (size_t i = 0; i < items.size() && i < 4; ++i) add_term(reasons, seen_reasons, items[i]);
        }

        QStringList terms;
        QSet<QString> seen_terms;
        add_term(terms, seen_terms, to_std(label));
        if (const Record* t = first_truthy(e, "search_terms", "terms")) {
            for (const Record& x : as_list(*t)) add_term(terms, seen_terms, x);
        }
        while (terms.size() > 6) terms.removeLast();

        Record c = Record::object();
        c["label"] = to_std(label);
        c["confidence"] = conf;
        c["reason"] = to_array(reasons);
        c["search_terms"] = to_array(terms);
        out.push_back(std::move(c));
    }
    std::stable_sort(out.begin(), out.end(), [](const Record& a, const Record& b) {
        const int ca = a.value("confidence", 0), cb = b.value("confidence", 0);
        if (ca != cb) return ca > cb;
        return QString::fromStdString(a.value("label", "")).toLower() <
               QString::fromStdString(b.value("label", "")).toLower();
    });
    if (out.size() > 8) out.erase(out.begin() + 8, out.end());
    return out;
}

Record _normalize_category_search_terms(const Record& terms, const Record& candidates) {
    QStringList list;
    QSet<QString> seen;
    for (const Record& t : as_list(terms)) add_term(list, seen, t);
    if (candidates.is_array()) {
        for (const Record& c : candidates) {
            if (!c.is_object()) continue;
            add_term(list, seen, c.value("label", Record()));
            for (const Record& t : as_list(c.value("search_terms", Record()))) add_term(list, seen, t);
        }
    }
    while (list.size() > 12) list.removeLast();
    return to_array(list);
}

void _remember_analysis_id(Record& item, const Record& answer) {
    if (!item.is_object() || !answer.is_object()) return;
    const QString id = trimmed_text_at(answer, "analysis_id");
    if (!id.isEmpty()) item["analysis_id"] = to_std(id);
}

Record _apply_image_analysis_payload(Record* item, const Record& answer) {
    Record copy = answer.is_object() ? answer : Record::object();
    if (item) _remember_analysis_id(*item, copy);

    Record facts = copy.value("facts", Record());
    if (!facts.is_array()) facts = Record::array();
    const Record suggestion = copy.value("condition_suggestion", Record());
    const QString title = collapsed(copy.value("title_suggestion", Record()));
    const int condition_accuracy = whole_or_zero(copy.value("condition_accuracy", Record()));
    const int title_pct = _ai_confidence_to_percent(copy.value("title_confidence", Record()));

    // What the photos say about the item tunes how sure a condition can be:
    // a box raises a "new", a scratch caps it. The words are gathered as the
    // facts go by, so an answer with thousands of facts costs no more than
    // reading them once.
    auto [boxed, damaged] = _image_condition_context_flags(title.isEmpty() ? QStringList() : QStringList{title});
    for (Record& f : facts) {
        if (!f.is_object()) continue;
        const QString k = collapsed(f.value("key", Record()));
        const QString v = collapsed(f.value("value", Record()));
        if (!k.isEmpty() && !v.isEmpty()) {
            const auto [b, d] = _image_condition_context_flags({k + ": " + v});
            boxed = boxed || b;
            damaged = damaged || d;
        }
        if (k.toLower() == "condition") {
            const QString value = v.isEmpty() ? to_text(f.value("value", Record())) : v;
            f["accuracy"] = tune_condition_confidence(value, f.value("accuracy", Record()), boxed, damaged);
        }
    }
    const QString suggestion_text = suggestion.is_string() ? QString::fromStdString(suggestion.get<std::string>())
                                                           : collapsed(suggestion);
    const int tuned = tune_condition_confidence(suggestion_text, condition_accuracy, boxed, damaged);
    if (!suggestion_text.trimmed().isEmpty() && tuned >= 50) {
        facts.push_back(
            {{"key", "Condition"}, {"value", to_std(suggestion_text)}, {"accuracy", tuned}, {"taxonomy_match", false}});
    }
    int left_out = 0;
    const Record image_facts = _sanitize_image_facts(facts, &left_out);

    const Record candidates = _normalize_category_candidates(copy.value("category_candidates", Record()));
    const Record terms = _normalize_category_search_terms(copy.value("search_terms", Record()), candidates);

    QString top_label = collapsed(copy.value("predicted_category", Record()));
    int top_conf = whole_percent(copy.value("category_confidence", Record()));
    if (!candidates.empty()) {
        top_label = QString::fromStdString(candidates[0].value("label", ""));
        top_conf = std::max(top_conf, candidates[0].value("confidence", 0));
    }
    const QString top_id = first_text(copy, {"predicted_category_id", "category_id"});

    if (item && item->is_object()) {
        Record& it = *item;
        it["image_facts"] = image_facts;
        it["_predicted_category_candidates"] = candidates;
        it["_predicted_category_search_terms"] = terms;
        if (!title.isEmpty()) {
            it["_image_title_suggestion"] = to_std(title);
            it["_image_title_conf"] = title_pct;
        } else {
            it.erase("_image_title_suggestion");
            it.erase("_image_title_conf");
        }
        if (!top_label.isEmpty() && top_conf >= 60) {
            it["_predicted_category"] = to_std(top_label);
            it["_predicted_category_conf"] = top_conf;
            if (!top_id.isEmpty()) it["_predicted_category_id"] = to_std(top_id);
            else it.erase("_predicted_category_id");
        } else {
            it.erase("_predicted_category");
            it.erase("_predicted_category_conf");
            it.erase("_predicted_category_id");
        }
    }

    copy["facts"] = image_facts;
    copy["facts_left_out"] = left_out;
    copy["category_candidates"] = candidates;
    copy["search_terms"] = terms;
    copy["predicted_category"] = to_std(top_label);
    copy["category_confidence"] = top_conf;
    copy["title_suggestion"] = to_std(title);
    copy["title_confidence"] = title_pct;
    if (!top_id.isEmpty()) copy["predicted_category_id"] = to_std(top_id);
    return copy;
}

namespace {

// A confidence map's entry for a name: the exact key, else the first key
// equal to it without case and surrounding blanks.
Record confidence_entry(const Record& conf, const QString& name) {
    if (!conf.is_object()) return Record();
    if (const Record* v = find(conf, to_std(name).c_str()); v && is_truthy(*v)) return *v;
    const QString want = name.toLower();
    for (auto it = conf.begin(); it != conf.end(); ++it) {
        if (QString::fromStdString(it.key()).trimmed().toLower() == want) return it.value();
    }
    return Record();
}

double fraction_or_fallback(const Record& raw, const QString& name, const QString& value) {
    const int pct = _ai_confidence_to_percent(raw);
    if (pct > 0) return pct / 100.0;
    return _ai_fallback_confidence_percent(name, value) / 100.0;
}

bool differs_without_case(const QString& a, const QString& b) { return a.trimmed().toLower() != b.trimmed().toLower(); }

}  // namespace

Record _normalize_describe_item_result(const Record& answer) {
    const Record src = answer.is_object() ? answer : Record::object();
    const Record candidates = _normalize_category_candidates(src.value("category_candidates", Record()));
    const Record terms = _normalize_category_search_terms(src.value("search_terms", Record()), candidates);

    Record specifics = Record::object();
    Record confidence = Record::object();
    Record review = Record::object();
    const Record raw_specifics = src.value("specifics", Record());
    if (raw_specifics.is_object()) {
        const Record conf_map = src.value("confidence", Record());
        const Record meta = src.value("specifics_meta", Record());
        for (auto it = raw_specifics.begin(); it != raw_specifics.end(); ++it) {
            const QString name = QString::fromStdString(it.key()).trimmed();
            const QString value = _sanitize_ai_field_value(name, it.value());
            if (name.isEmpty() || value.isEmpty()) continue;
            specifics[to_std(name)] = to_std(value);
            confidence[to_std(name)] = fraction_or_fallback(confidence_entry(conf_map, name), name, value);

            const Record* last = nullptr;
            if (meta.is_array()) {
                for (const Record& m : meta) {
                    if (m.is_object() && trimmed_text_at(m, "name").toLower() == name.toLower()) last = &m;
                }
            }
            if (!last) continue;
            QString raw_value = trimmed_text_at(*last, "raw_value");
            if (raw_value.isEmpty()) raw_value = value;
            const Record* tm = find(*last, "taxonomy_match");
            const bool match = !tm ? true : (tm->is_null() ? false : is_flag_set(*tm));
            review[to_std(name)] = {{"raw_value", to_std(raw_value)},
                               {"taxonomy_match", match},
                               {"allowed_sample", first_items(last->value("allowed_sample", Record()), 8, false)},
                               {"needs_review", !match || differs_without_case(raw_value, value)}};
        }
    } else if (raw_specifics.is_array()) {
        for (const Record& e : raw_specifics) {
            if (!e.is_object()) continue;
            const QString name = trimmed_text_at(e, "name");
            if (name.isEmpty()) continue;
            const QString value = _sanitize_ai_field_value(name, e.value("value", Record()));
            const QString raw_value = trimmed_text_at(e, "raw_value");
            const Record sample = first_items(e.value("allowed_sample", Record()), 8, true);
            if (!value.isEmpty()) {
                specifics[to_std(name)] = to_std(value);
                confidence[to_std(name)] = fraction_or_fallback(e.value("confidence", Record()), name, value);
                const QString shown_raw = raw_value.isEmpty() ? value : raw_value;
                const bool match = match_flag(e);
                review[to_std(name)] = {{"raw_value", to_std(shown_raw)},
                                   {"taxonomy_match", match},
                                   {"allowed_sample", sample},
                                   {"needs_review", !match || differs_without_case(shown_raw, value)}};
            } else if (!raw_value.isEmpty()) {
                specifics.erase(to_std(name));
                confidence.erase(to_std(name));
                review[to_std(name)] = {{"raw_value", to_std(raw_value)},
                                   {"taxonomy_match", false},
                                   {"allowed_sample", sample},
                                   {"needs_review", true},
                                   {"value_dropped", true}};
            }
        }
    }

    QString condition = _sanitize_ai_field_value("Condition", src.value("condition_suggestion", Record()));
    QString price = _sanitize_ai_field_value("Price", src.value("price_suggestion", Record()));
    QString quantity = _sanitize_ai_field_value("Quantity", src.value("quantity_suggestion", Record()));
    const QString title = collapsed(src.value("title_suggestion", Record()));
    const QString note = _ai_note_text(src);

    // What the seller said outright fills the gaps the AI left.
    if (condition.isEmpty()) condition = _sanitize_ai_field_value("Condition", to_std(_infer_condition_from_note_text(note)));
    if (price.isEmpty()) {
        if (auto p = _parse_note_price_value(note)) price = QString::number(*p, 'f', 2);
    }
    if (quantity.isEmpty()) {
        if (auto q = _parse_note_quantity_value(note)) quantity = QString::number(*q);
    }

    Record out = src;
    QString mode = collapsed(src.value("source_mode", Record()));
    if (mode.isEmpty()) {
        if (const Record* t = find(src, "transcript"); t && !collapsed(*t).isEmpty()) mode = "voice";
        else if (!note.isEmpty()) mode = "text";
        else mode = "ai";
    }
    out["specifics"] = specifics;
    out["confidence"] = confidence;
    out["specifics_review"] = review;
    out["source_mode"] = to_std(mode);
    out["note_text"] = to_std(note);
    out["condition_suggestion"] = to_std(condition);
    out["price_suggestion"] = to_std(price);
    out["quantity_suggestion"] = to_std(quantity);
    struct Field { const char* name; const char* conf_key; const QString* value; };
    const Field fields[] = {{"Condition", "condition_confidence", &condition},
                            {"Price", "price_confidence", &price},
                            {"Quantity", "quantity_confidence", &quantity}};
    for (const Field& f : fields) {
        out[f.conf_key] = f.value->isEmpty()
                              ? 0.0
                              : _ai_confidence_percent_for_field(src, f.name, src.value(f.conf_key, Record()),
                                                                 to_std(*f.value)) /
                                    100.0;
    }
    out["title_suggestion"] = to_std(title);
    if (title.isEmpty()) {
        out["title_confidence"] = 0.0;
    } else if (const Record* own = find(src, "title_confidence"); own && is_truthy(*own)) {
        out["title_confidence"] = *own;
    } else {
        out["title_confidence"] = _ai_fallback_confidence_percent("Title", title) / 100.0;
    }
    for (const char* k : {"description_suggestion", "factual_description_suggestion", "seo_description_suggestion"}) {
        out[k] = to_std(collapsed(src.value(k, Record())));
    }
    out["category_candidates"] = candidates;
    out["search_terms"] = terms;
    return out;
}

Record image_fact_map(const Record& raw_image_facts) {
    Record facts = Record::object();
    for (const Record& f : _sanitize_image_facts(raw_image_facts)) {
        const QString key = trimmed_text_at(f, "key");
        const QString value = trimmed_text_at(f, "value");
        const int acc = f.value("accuracy", 0);
        if (key.isEmpty() || value.isEmpty() || acc < 40) continue;
        facts[to_std(key)] = {{"value", to_std(value)}, {"source", "image"}, {"accuracy", acc}};
    }
    return facts;
}

std::pair<Record, QString> _category_resolution_context(const Record& item) {
    if (!item.is_object()) return {Record::object(), QString()};
    QString title;
    for (const char* k : {"clean_title", "title", "key"}) {
        if (const Record* v = find(item, k)) {
            title = collapsed(*v);
            if (!title.isEmpty()) break;
        }
    }

    Record facts = image_fact_map(item.value("image_facts", Record()));
    const Record result = item.value("ai_result", Record());
    if (result.is_object()) {
        auto add = [&](const QString& name, const Record& raw_value, const Record& raw_conf) {
            if (name.isEmpty() || facts.contains(to_std(name))) return;
            const QString value = _sanitize_ai_field_value(name, raw_value);
            if (value.isEmpty()) return;
            const int pct = _ai_confidence_percent_for_field(result, name, raw_conf, to_std(value));
            if (pct < 40) return;
            facts[to_std(name)] = {{"value", to_std(value)},
                              {"source", to_std(_resolved_ai_fact_source(nullptr, result, name, to_std(value)))},
                              {"accuracy", pct}};
        };
        const Record specs = result.value("specifics", Record());
        if (specs.is_object()) {
            for (auto it = specs.begin(); it != specs.end(); ++it)
                add(QString::fromStdString(it.key()).trimmed(), it.value(), Record());
        } else if (specs.is_array()) {
            for (const Record& e : specs) {
                if (e.is_object()) add(trimmed_text_at(e, "name"), e.value("value", Record()), e.value("confidence", Record()));
            }
        }
    }
    return {facts, title};
}

}  // namespace qv::ai
