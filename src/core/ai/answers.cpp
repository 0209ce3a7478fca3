/*
 * Turns the AI's JSON answers about photos and about a described item into records with a fixed
 * set of members, then stores them on an item or merges them into its facts. Both normalisers own
 * their copy of the answer, clean the category candidates first and pass these on to the search
 * terms. A photo answer must go through normalize_image_analysis before store_image_analysis,
 * which reads the normalised members. item_facts_with_answer later joins the stored picture facts
 * with the specifics of an answer, the picture facts taking precedence. The only state shared
 * between calls is the probe pointer.
 */
#include "ai/answers.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <vector>

#include "ai/ai_text.h"
#include "ai/fact_rules.h"

namespace qv::ai {

namespace {


// Appends a cleaned term when it has 2 or more characters and is new (without case).
void add_term(QStringList& list, QSet<QString>& seen, const Record& raw) {
    const QString t = clean_term(raw);
    if (t.size() < 2) return;
    // The first spelling met is the one kept: "Lamp" followed by "lamp" leaves "Lamp". `seen` must
    // therefore travel with the same `list` through all calls.
    const QString k = t.toLower();
    if (seen.contains(k)) return;
    seen.insert(k);
    list << t;
}

// The member under `key`, else null (no copy of a large member).
const Record& member_or_null(const Record& r, const char* key) {
    // One static null gives the reference something lasting to point at when the key is absent. A
    // reference to a found member is good only while `r` lives and that member is not moved or
    // replaced.
    static const Record null_value;
    const Record* v = find(r, key);
    return v ? *v : null_value;
}

Record to_array(const QStringList& list) {
    Record a = Record::array();
    for (const QString& t : list) a.push_back(to_std(t));
    return a;
}

// `a`, else `b` of a map, the Python way: the first one that is truthy.
const Record* first_truthy(const Record& r, const char* a, const char* b) {
    // A member that is present but falsy does not count, so a "confidence" of 0 lets a "score" of
    // 70 be used.
    if (const Record* v = find(r, a); v && is_truthy(*v)) return v;
    if (const Record* v = find(r, b); v && is_truthy(*v)) return v;
    return nullptr;
}

// Copies up to `n` entries. With `non_blank_texts` each entry is written as text, and blank ones,
// as well as nulls, lists and maps, are passed over without using up a place; otherwise entries
// are copied as they are. Anything but a list gives an empty list.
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

// An answer names a handful of categories. Only the first entries of its
// list are looked at (a list of hundreds of thousands costs no more than
// one of a thousand), and only the best few are built.
constexpr size_t kMaxCandidateEntries = 1000;
constexpr size_t kKeptCandidates = 8;
constexpr qsizetype kMaxSearchTerms = 12;
// A category has at most a few hundred item specifics: the specifics of an
// answer, and their review records, are read no further than this.
constexpr size_t kMaxSpecificEntries = 1000;

// Atomic, so the probe can be set on one thread while a normaliser reads it on another.
std::atomic<void (*)()> g_normaliser_probe{nullptr};

void call_probe() {
    // The pointer is loaded once and that copy is both tested and called; loading it twice could
    // call null if the probe were cleared in between.
    if (void (*p)() = g_normaliser_probe.load()) p();
}

// A missing or null taxonomy_match counts as a match, so an entry is marked as unmatched only when
// its flag is there and not set.
bool match_flag(const Record& entry) {
    const Record* tm = find(entry, "taxonomy_match");
    return (!tm || tm->is_null()) ? true : is_flag_set(*tm);
}

}  // namespace

Record _normalize_category_candidates(const Record& value) {
    const Record* list = &value;
    // The list may come wrapped in a map. The first truthy member of the three decides, even when
    // it is not a list, in which case the result is empty.
    if (value.is_object()) {
        list = nullptr;
        for (const char* k : {"category_candidates", "candidates", "items"}) {
            if (const Record* v = find(value, k); v && is_truthy(*v)) {
                list = v;
                break;
            }
        }
    }
    Record out = Record::array();
    if (!list || !list->is_array()) return out;

    // First the label and confidence of each entry, the first of a label
    // (without case) winning; the rest of a candidate is built only for
    // the few that are kept.
    struct Seen {
        const Record* entry;
        QString label;
        QString order_key;  // the label without case
        int conf;
    };
    std::vector<Seen> seen;
    QSet<QString> labels;
    size_t looked_at = 0;
    for (const Record& e : *list) {
        if (looked_at++ >= kMaxCandidateEntries) break;
        if (!e.is_object()) continue;
        QString label;
        // A blank label does not end the search: with "label" empty and "query" holding "Desk
        // lamps", the candidate is called "Desk lamps".
        for (const char* k : {"label", "query", "name", "predicted_category"}) {
            if (const Record* v = find(e, k)) {
                label = collapsed(*v);
                if (!label.isEmpty()) break;
            }
        }
        // Repeats are dropped before their confidence is read, so "Lamps" at 40 followed by
        // "lamps" at 90 stays at 40.
        if (label.isEmpty() || labels.contains(label.toLower())) continue;
        labels.insert(label.toLower());

        int conf = 0;
        if (const Record* c = first_truthy(e, "confidence", "score")) conf = whole_percent(*c);
        // Keeps a pointer to the entry instead of a copy. That works because `value` is const and
        // outlives `seen`.
        seen.push_back({&e, label, QString::fromStdString(to_std(label)).toLower(), std::clamp(conf, 0, 100)});
    }

    // Best first, ties by the label without case. The labels differ without
    // case, so no two entries tie and the best few come out in the same
    // order as when the whole list is sorted.
    const size_t kept = std::min(seen.size(), kKeptCandidates);
    std::partial_sort(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(kept), seen.end(),
                      [](const Seen& a, const Seen& b) {
                          // Higher confidence comes first, then the label: 90 "Vases", 80 "Bowls",
                          // 80 "Lamps".
                          if (a.conf != b.conf) return a.conf > b.conf;
                          return a.order_key < b.order_key;
                      });

    for (size_t n = 0; n < kept; ++n) {
        const Seen& s = seen[n];
        QStringList reasons;
        QSet<QString> seen_reasons;
        if (const Record* r = first_truthy(*s.entry, "reason", "reasons")) {
            // A single text is wrapped in a one-entry list. `items` has to be a named local, since
            // `from` refers to it for the rest of the block; a real list is referred to in place
            // and not copied.
            const Record items = r->is_array() ? Record() : as_list(*r);
            const Record& from = r->is_array() ? *r : items;
            // The limit is on the entries looked at, not on the reasons kept: a repeated or
            // one-character reason among the first four leaves fewer than four.
            for (size_t i = 0; i < from.size() && i < 4; ++i) add_term(reasons, seen_reasons, from[i]);
        }

        QStringList terms;
        QSet<QString> seen_terms;
        // The label goes in first, so it leads the search terms and a repeat of it in the answer's
        // own terms is dropped. At most six terms are kept, the label included.
        add_term(terms, seen_terms, to_std(s.label));
        if (const Record* t = first_truthy(*s.entry, "search_terms", "terms")) {
            if (t->is_array()) {
                for (const Record& x : *t) {
                    if (terms.size() >= 6) break;
                    add_term(terms, seen_terms, x);
                }
            } else {
                for (const Record& x : as_list(*t)) add_term(terms, seen_terms, x);
            }
        }
        while (terms.size() > 6) terms.removeLast();

        Record c = Record::object();
        c["label"] = to_std(s.label);
        c["confidence"] = s.conf;
        c["reason"] = to_array(reasons);
        c["search_terms"] = to_array(terms);
        out.push_back(std::move(c));
    }
    return out;
}

// Builds one list of up to twelve terms. The answer's own terms come first, then, candidate by
// candidate, the label followed by its search terms. With ten own terms only two places are left,
// and as normalised candidates arrive best first, those go to the most likely categories.
Record _normalize_category_search_terms(const Record& terms, const Record& candidates) {
    QStringList list;
    QSet<QString> seen;
    // Terms are kept in the order met, so the walk ends at the twelfth.
    auto add_all = [&](const Record& raw) {
        // A list gives one term per entry and a plain text is a single term, not split at commas.
        // Other kinds of value add nothing.
        if (raw.is_array()) {
            for (const Record& t : raw) {
                if (list.size() >= kMaxSearchTerms) return;
                add_term(list, seen, t);
            }
        } else if (raw.is_string() && list.size() < kMaxSearchTerms) {
            add_term(list, seen, raw);
        }
    };
    add_all(terms);
    if (candidates.is_array()) {
        for (const Record& c : candidates) {
            if (list.size() >= kMaxSearchTerms) break;
            if (!c.is_object()) continue;
            if (const Record* label = find(c, "label")) add_term(list, seen, *label);
            if (const Record* t = find(c, "search_terms")) add_all(*t);
        }
    }
    while (list.size() > kMaxSearchTerms) list.removeLast();
    return to_array(list);
}

void _remember_analysis_id(Record& item, const Record& answer) {
    if (!item.is_object() || !answer.is_object()) return;
    const QString id = trimmed_text_at(answer, "analysis_id");
    // An answer without an id leaves the id already on the item untouched.
    if (!id.isEmpty()) item["analysis_id"] = to_std(id);
}

void set_normaliser_probe(void (*probe)()) { g_normaliser_probe = probe; }

// Cleans a photo answer in place and returns it; members not handled here stay as the server sent
// them. An answer that is not a map is treated as an empty one, so the result still carries the
// facts, candidates, terms, title and category members, with empty or zero values.
Record normalize_image_analysis(Record answer) {
    call_probe();
    Record copy = answer.is_object() ? std::move(answer) : Record::object();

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
            // If collapsing leaves nothing, as with a list or a map, the text of the value as it
            // stands is judged instead.
            const QString value = v.isEmpty() ? to_text(f.value("value", Record())) : v;
            f["accuracy"] = tune_condition_confidence(value, f.value("accuracy", Record()), boxed, damaged);
        }
    }
    const QString suggestion_text = suggestion.is_string() ? QString::fromStdString(suggestion.get<std::string>())
                                                           : collapsed(suggestion);
    // Runs after the loop, so a box or scratch named in the last fact still counts for the
    // suggested condition.
    const int tuned = tune_condition_confidence(suggestion_text, condition_accuracy, boxed, damaged);
    // The suggestion joins the facts from 50 upwards; at 49 it stays out of them, though the
    // answer keeps its condition_suggestion. It has to be added before the sanitising below, so
    // that it passes the same rules as the other facts.
    if (!suggestion_text.trimmed().isEmpty() && tuned >= 50) {
        facts.push_back(
            {{"key", "Condition"}, {"value", to_std(suggestion_text)}, {"accuracy", tuned}, {"taxonomy_match", false}});
    }
    int left_out = 0;
    const Record image_facts = _sanitize_image_facts(facts, &left_out);

    const Record candidates = _normalize_category_candidates(member_or_null(copy, "category_candidates"));
    const Record terms = _normalize_category_search_terms(member_or_null(copy, "search_terms"), candidates);

    QString top_label = collapsed(copy.value("predicted_category", Record()));
    int top_conf = whole_percent(copy.value("category_confidence", Record()));
    // The best candidate's label replaces the stated category, while the confidence is the higher
    // of the two: a stated 70 with a best candidate at 55 gives that candidate's label at 70.
    if (!candidates.empty()) {
        top_label = QString::fromStdString(candidates[0].value("label", ""));
        top_conf = std::max(top_conf, candidates[0].value("confidence", 0));
    }
    const QString top_id = first_text(copy, {"predicted_category_id", "category_id"});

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

// Writes a normalised answer onto the item. What this answer does not supply is emptied or erased,
// so that a second analysis leaves no title, category or facts of the first behind; the analysis
// id is the exception and survives an answer without one.
void store_image_analysis(Record& it, const Record& normalised) {
    if (!it.is_object()) return;
    _remember_analysis_id(it, normalised);
    const QString title = trimmed_text_at(normalised, "title_suggestion");
    const QString top_label = trimmed_text_at(normalised, "predicted_category");
    const int top_conf = normalised.value("category_confidence", 0);
    const QString top_id = first_text(normalised, {"predicted_category_id", "category_id"});
    it["image_facts"] = normalised.value("facts", Record::array());
    it["_predicted_category_candidates"] = normalised.value("category_candidates", Record::array());
    it["_predicted_category_search_terms"] = normalised.value("search_terms", Record::array());
    if (!title.isEmpty()) {
        it["_image_title_suggestion"] = to_std(title);
        it["_image_title_conf"] = normalised.value("title_confidence", 0);
    } else {
        // Title and confidence are removed together, so a confidence never stands without its
        // title.
        it.erase("_image_title_suggestion");
        it.erase("_image_title_conf");
    }
    // The predicted category is stored from 60 upwards. At 59 its label, confidence and id are all
    // erased, although the candidates stored above remain.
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

// `item` may be null; the answer is then normalised and returned without being stored.
Record _apply_image_analysis_payload(Record* item, const Record& answer) {
    Record normalised = normalize_image_analysis(answer);
    if (item) store_image_analysis(*item, normalised);
    return normalised;
}

namespace {

// A confidence map's entries by name: the exact key, else the first key
// equal to it without case and surrounding blanks. Only the first entries
// of the map are indexed (an answer has no more specifics than that).
class ConfidenceIndex {
public:
    // The index holds pointers into `conf`, not copies, so the map must outlive it and stay
    // unchanged.
    explicit ConfidenceIndex(const Record& conf) {
        if (!conf.is_object()) return;
        size_t looked_at = 0;
        for (auto it = conf.begin(); it != conf.end(); ++it) {
            if (looked_at++ >= kMaxSpecificEntries) break;
            const QString key = QString::fromStdString(it.key());
            m_exact.insert(key, &it.value());
            const QString loose = key.trimmed().toLower();
            // The first key of a loose spelling is kept, whereas the exact index has an entry for
            // every key read.
            if (!m_loose.contains(loose)) m_loose.insert(loose, &it.value());
        }
    }
    Record entry(const QString& name) const {
        // An exact entry that is falsy, such as 0, does not settle the matter: the loose entry is
        // tried next and returned whatever it holds. A null means that neither was found.
        if (const Record* v = m_exact.value(name, nullptr); v && is_truthy(*v)) return *v;
        if (const Record* v = m_loose.value(name.toLower(), nullptr)) return *v;
        return Record();
    }

private:
    QHash<QString, const Record*> m_exact;
    QHash<QString, const Record*> m_loose;
};

double fraction_or_fallback(const Record& raw, const QString& name, const QString& value) {
    // A percent of 0 is taken as not stated, and an estimate from the name and value is used
    // instead. The result is a fraction, so 85 becomes 0.85.
    const int pct = _ai_confidence_to_percent(raw);
    if (pct > 0) return pct / 100.0;
    return _ai_fallback_confidence_percent(name, value) / 100.0;
}

bool differs_without_case(const QString& a, const QString& b) { return a.trimmed().toLower() != b.trimmed().toLower(); }

}  // namespace

// Brings a describe-item answer into one shape. Specifics may arrive as a map of name to value,
// with confidences and review records in members of their own, or as a list whose entries carry
// everything themselves. Both end up as three maps keyed by the trimmed name: values, confidences
// and review notes. An answer that is not a map gives the same members without content.
Record _normalize_describe_item_result(Record answer) {
    call_probe();
    Record src = answer.is_object() ? std::move(answer) : Record::object();
    const Record candidates = _normalize_category_candidates(member_or_null(src, "category_candidates"));
    const Record terms = _normalize_category_search_terms(member_or_null(src, "search_terms"), candidates);

    Record specifics = Record::object();
    Record confidence = Record::object();
    Record review = Record::object();
    const Record& raw_specifics = member_or_null(src, "specifics");
    if (raw_specifics.is_object()) {
        // The index and `meta_of` below point into `src`, so its members may be moved out only
        // after this block has ended.
        const ConfidenceIndex conf_map(member_or_null(src, "confidence"));
        // The last review record of each name (without case).
        QHash<QString, const Record*> meta_of;
        if (const Record& meta = member_or_null(src, "specifics_meta"); meta.is_array()) {
            size_t looked_at = 0;
            for (const Record& m : meta) {
                if (looked_at++ >= kMaxSpecificEntries) break;
                // insert replaces an earlier record of the same name, which is what makes the last
                // one count.
                if (m.is_object()) meta_of.insert(trimmed_text_at(m, "name").toLower(), &m);
            }
        }
        size_t looked_at = 0;
        for (auto it = raw_specifics.begin(); it != raw_specifics.end(); ++it) {
            if (looked_at++ >= kMaxSpecificEntries) break;
            const QString name = QString::fromStdString(it.key()).trimmed();
            const QString value = _sanitize_ai_field_value(name, it.value());
            // A value that the sanitising empties leaves no trace here: no specific, no confidence
            // and no review note.
            if (name.isEmpty() || value.isEmpty()) continue;
            specifics[to_std(name)] = to_std(value);
            confidence[to_std(name)] = fraction_or_fallback(conf_map.entry(name), name, value);

            const Record* last = meta_of.value(name.toLower(), nullptr);
            // In the map form a review note is written only for names that have a review record.
            if (!last) continue;
            QString raw_value = trimmed_text_at(*last, "raw_value");
            if (raw_value.isEmpty()) raw_value = value;
            const Record* tm = find(*last, "taxonomy_match");
            // A missing flag counts as a match, but one sent as null does not.
            const bool match = !tm ? true : (tm->is_null() ? false : is_flag_set(*tm));
            review[to_std(name)] = {{"raw_value", to_std(raw_value)},
                               {"taxonomy_match", match},
                               {"allowed_sample", first_items(last->value("allowed_sample", Record()), 8, false)},
                               {"needs_review", !match || differs_without_case(raw_value, value)}};
        }
    } else if (raw_specifics.is_array()) {
        size_t looked_at = 0;
        for (const Record& e : raw_specifics) {
            if (looked_at++ >= kMaxSpecificEntries) break;
            if (!e.is_object()) continue;
            const QString name = trimmed_text_at(e, "name");
            if (name.isEmpty()) continue;
            const QString value = _sanitize_ai_field_value(name, e.value("value", Record()));
            const QString raw_value = trimmed_text_at(e, "raw_value");
            const Record sample = first_items(e.value("allowed_sample", Record()), 8, true);
            // Names may repeat in the list form. A later entry with a value overwrites the earlier
            // value, confidence and review note.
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
                // The raw text was there but no usable value came of it. An earlier value of the
                // same name is taken back as well, so the specifics cannot contradict the review
                // note, which marks the value as dropped.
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
        // Two decimals are written whatever the note said: 12.5 becomes "12.50".
        if (auto p = _parse_note_price_value(note)) price = QString::number(*p, 'f', 2);
    }
    if (quantity.isEmpty()) {
        if (auto q = _parse_note_quantity_value(note)) quantity = QString::number(*q);
    }

    QString mode = collapsed(src.value("source_mode", Record()));
    // A mode the answer states is kept. Otherwise a transcript that is not blank means "voice",
    // even when there is note text too; note text alone means "text", and "ai" remains when there
    // is neither.
    if (mode.isEmpty()) {
        if (const Record* t = find(src, "transcript"); t && !collapsed(*t).isEmpty()) mode = "voice";
        else if (!note.isEmpty()) mode = "text";
        else mode = "ai";
    }
    Record mine = Record::object();  // what is worked out here, in the order it is written
    mine["specifics"] = std::move(specifics);
    mine["confidence"] = std::move(confidence);
    mine["specifics_review"] = std::move(review);
    mine["source_mode"] = to_std(mode);
    mine["note_text"] = to_std(note);
    mine["condition_suggestion"] = to_std(condition);
    mine["price_suggestion"] = to_std(price);
    mine["quantity_suggestion"] = to_std(quantity);
    struct Field { const char* name; const char* conf_key; const QString* value; };
    const Field fields[] = {{"Condition", "condition_confidence", &condition},
                            {"Price", "price_confidence", &price},
                            {"Quantity", "quantity_confidence", &quantity}};
    // This must follow the filling of the gaps, so that a price read from the note gets a
    // confidence as well. An empty value gets 0.0 even if the answer states a confidence for it;
    // the others are divided from percent to fraction.
    for (const Field& f : fields) {
        mine[f.conf_key] = f.value->isEmpty()
                               ? 0.0
                               : _ai_confidence_percent_for_field(src, f.name, src.value(f.conf_key, Record()),
                                                                  to_std(*f.value)) /
                                     100.0;
    }
    mine["title_suggestion"] = to_std(title);
    if (title.isEmpty()) {
        mine["title_confidence"] = 0.0;
    } else if (const Record* own = find(src, "title_confidence"); own && is_truthy(*own)) {
        // A stated title confidence is passed on exactly as it came, without conversion. Only a
        // missing or falsy one is replaced by the estimate, which is a fraction.
        mine["title_confidence"] = *own;
    } else {
        mine["title_confidence"] = _ai_fallback_confidence_percent("Title", title) / 100.0;
    }
    for (const char* k : {"description_suggestion", "factual_description_suggestion", "seo_description_suggestion"}) {
        mine[k] = to_std(collapsed(src.value(k, Record())));
    }
    mine["category_candidates"] = candidates;
    mine["search_terms"] = terms;

    // The answer's members in their order, each worked-out one in place of
    // the answer's (the raw lists are dropped, not copied), then the rest.
    Record out = Record::object();
    // Appending straight to the underlying storage skips the search for an existing key, so the
    // two loops below must not add a key twice.
    auto& members = out.get_ref<Record::object_t&>();
    for (auto it = src.begin(); it != src.end(); ++it) {
        const auto own = mine.find(it.key());
        if (own == mine.end()) {
            // Values are moved out of `src` here, so nothing may read it afterwards.
            members.emplace_back(it.key(), std::move(it.value()));
        } else {
            members.emplace_back(it.key(), std::move(own.value()));
            // Taking the used member out of `mine` keeps the last loop from appending it a second
            // time.
            mine.erase(own);
        }
    }
    for (auto it = mine.begin(); it != mine.end(); ++it) members.emplace_back(it.key(), std::move(it.value()));
    return out;
}

// Keys the sanitised picture facts by name. Facts without a key or value, or below 40, are left
// out: 39 is dropped and 40 kept. Should a key occur twice, the later fact replaces the earlier.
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

// Gathers what is needed to look for a category: the item's joined facts and the first title that
// is not blank, tried in the order clean_title, title, key. An item that is not a map gives no
// facts and an empty title.
std::pair<Record, QString> _category_resolution_context(const Record& item) {
    if (!item.is_object()) return {Record::object(), QString()};
    QString title;
    for (const char* k : {"clean_title", "title", "key"}) {
        if (const Record* v = find(item, k)) {
            title = collapsed(*v);
            if (!title.isEmpty()) break;
        }
    }
    return {item_facts_with_answer(item, item.value("ai_result", Record())), title};
}

Record item_facts_with_answer(const Record& item, const Record& result) {
    Record facts = image_fact_map(item.is_object() ? item.value("image_facts", Record()) : Record());
    if (result.is_object()) {
        auto add = [&](const QString& name, const Record& raw_value, const Record& raw_conf) {
            // A name already present is left alone, which gives picture facts precedence and,
            // among repeated specifics, the first one accepted. Names are compared exactly here,
            // so "Colour" and "colour" are two facts.
            if (name.isEmpty() || facts.contains(to_std(name))) return;
            const QString value = _sanitize_ai_field_value(name, raw_value);
            if (value.isEmpty()) return;
            const int pct = _ai_confidence_percent_for_field(result, name, raw_conf, to_std(value));
            // The same limit of 40 as for picture facts, so both sources must reach the same
            // level.
            if (pct < 40) return;
            facts[to_std(name)] = {{"value", to_std(value)},
                              {"source", to_std(_resolved_ai_fact_source(nullptr, result, name, to_std(value)))},
                              {"accuracy", pct}};
        };
        const Record specs = result.value("specifics", Record());
        if (specs.is_object()) {
            // The map form has no confidence beside the value, so null is passed and the percent
            // is worked out with the whole `result` at hand; list entries below pass their own.
            for (auto it = specs.begin(); it != specs.end(); ++it)
                add(QString::fromStdString(it.key()).trimmed(), it.value(), Record());
        } else if (specs.is_array()) {
            for (const Record& e : specs) {
                if (e.is_object()) add(trimmed_text_at(e, "name"), e.value("value", Record()), e.value("confidence", Record()));
            }
        }
    }
    return facts;
}

}  // namespace qv::ai
