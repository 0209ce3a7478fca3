#include "ai/fact_merge.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "ai/ai_text.h"
#include "ai/answers.h"
#include "ai/fact_rules.h"
#include "ai/note_languages.h"
#include "ai/negation.h"
#include "ai/note_facts.h"
#include "ai/statements.h"
#include "base/price.h"
#include "manager/aspect_schema.h"

namespace qv::ai {

namespace {


Record fact(const QString& value, const QString& source, int accuracy) {
    return {{"value", to_std(value)}, {"source", to_std(source)}, {"accuracy", accuracy}};
}

const Record* standing(const Record& facts, const QString& name) { return find(facts, to_std(name).c_str()); }

// The value the item already has for a fact's field ("" for none): its
// price and quantity when not 0, its condition, or its item specific.
QString item_value_for_fact(const Record& item, const QString& name) {
    const QString n = name.trimmed().toLower();
    auto nonzero = [&](const char* key) {
        const auto v = read_price(item.value(key, Record()));
        return (v && *v != 0) ? QString::number(*v, 'f', 2) : QString();
    };
    if (n == u"price") return nonzero("price");
    if (n == u"qty" || n == u"quantity") return nonzero("qty");
    if (n == u"condition") return trimmed_text_at(item, "condition_label");
    const Record* specs = find(item, "specifics");
    if (!specs || !specs->is_object()) return {};
    if (const Record* v = find(*specs, to_std(manager::specifics_key(name.trimmed())).c_str()); v && !is_blank(*v))
        return collapsed(*v);
    if (const Record* v = find(*specs, to_std(name.trimmed()).c_str()); v && !is_blank(*v)) return collapsed(*v);
    return {};
}

}  // namespace

QStringList field_synonyms(const QString& field) { return field_family_names(field); }

Record _lookup_fact_entry(const Record& facts, const QString& field) {
    if (!facts.is_object()) return Record::object();
    if (const Record* exact = standing(facts, field); exact && !is_blank(*exact)) return *exact;
    const QString want = field.trimmed().toLower();
    for (auto it = facts.begin(); it != facts.end(); ++it) {
        if (QString::fromStdString(it.key()).trimmed().toLower() == want) return it.value();
    }
    const QStringList mine = field_synonyms(want);
    for (auto it = facts.begin(); it != facts.end(); ++it) {
        const QString name = QString::fromStdString(it.key()).toLower();
        if (mine.contains(name) || field_synonyms(name).contains(want)) return it.value();
    }
    return Record::object();
}

QString _bulk_prep_key(const QString& field_type, const QString& field) {
    return field_type.trimmed().toLower() + "::" + field.trimmed();
}

bool is_suggestion_only(const Record& fact) {
    const Record* flag = find(fact, kSuggestionOnly);
    return flag && is_truthy(*flag);
}

bool same_fact_value(const QString& field, const Record& a, const Record& b) {
    const Record va = a.is_object() ? a.value("value", Record()) : Record();
    const Record vb = b.is_object() ? b.value("value", Record()) : Record();
    const QString f = field.trimmed().toLower();
    if (f == u"price" || f == u"qty" || f == u"quantity") {
        const auto na = read_price(va);
        const auto nb = read_price(vb);
        if (na && nb) return std::fabs(*na - *nb) < 0.005;
    }
    return _fact_value_compare_key(va) == _fact_value_compare_key(vb);
}

namespace {

int accuracy_of(const Record& fact) { return whole_or_zero(fact.value("accuracy", Record())); }

QString source_of(const Record& fact) { return lower_collapsed(collapsed(fact.value("source", Record()))); }

// An AI answer's fact, as the merge orders see it: photo facts and the
// seller's instruction are not answers.
bool from_answer(const Record& fact) {
    const QString source = source_of(fact);
    return source != u"image" && source != u"instruction";
}

bool is_image(const Record& fact) { return source_of(fact) == u"image"; }

}  // namespace

namespace {

// A fact shown beside another, for the seller to pick: never ticked by itself.
Record beside(Record fact) {
    fact.erase(kAlternative);
    fact[kSuggestionOnly] = true;
    return fact;
}

// A value of the photos or an answer (all `facts` hold before the seller's
// words are merged) that the seller's words deny, name with a hedge beside
// it or say is wrong is only shown: "geen Nike hoor, merkloos", "Nike style
// trainers", "Kleur klopt niet" and "nieuw (bijna)" leave the AI's Nike,
// colour and New unticked. `doubts`: what the note reader found (NoteDoubts).
void doubt_denied_guesses(Record& facts, const QString& instruction, const QString& note, const NoteDoubts& doubts) {
    const QString text = negation_reading_text(clause_separated_text(instruction) + QStringLiteral("; ") + clause_separated_text(note));
    QStringList values;
    for (auto it = facts.begin(); it != facts.end(); ++it)
        if (it.value().is_object()) values << collapsed(it.value().value("value", Record()));
    const QSet<QString> hedged = hedged_in_note(instruction, values) + hedged_in_note(note, values);
    for (auto it = facts.begin(); it != facts.end(); ++it) {
        Record& f = it.value();
        if (!f.is_object()) continue;
        const QString written = collapsed(f.value("value", Record()));
        const QString value = written.toLower();
        if (value.isEmpty()) continue;
        const Said said = text_says(text, value);
        if (said == Said::Negated || said == Said::NegatedRightBefore || hedged.contains(written) ||
            doubts.doubts(QString::fromStdString(it.key()), written))
            f[kSuggestionOnly] = true;
    }
}

// Puts `alt` beside `fact` unless a surer value stands there already.
void put_beside(Record& fact, const Record& alt) {
    const Record* have = find(fact, kAlternative);
    if (!have || !have->is_object() || accuracy_of(alt) >= accuracy_of(*have)) fact[kAlternative] = beside(alt);
}

}  // namespace

void merge_stated_facts(Record& facts, const Record& stated) {
    if (!facts.is_object()) facts = Record::object();
    if (!stated.is_object()) return;
    for (auto it = stated.begin(); it != stated.end(); ++it) {
        const Record& s = it.value();
        if (!s.is_object()) continue;
        Record* have = facts.contains(it.key()) ? &facts[it.key()] : nullptr;
        if (!have || !have->is_object() || have->empty()) {
            facts[it.key()] = s;
            continue;
        }
        const bool same = same_fact_value(QString::fromStdString(it.key()), *have, s);
        if (is_suggestion_only(s)) {
            // A mention never takes another fact's place: shown beside it.
            if (!same) put_beside(*have, s);
            continue;
        }
        // What the seller states replaces what the photos or an answer say;
        // the answer's other value stays beside it, for the seller to pick.
        // Between the seller's own instruction and note the surer one
        // stands (the note at equal accuracy).
        const bool guess = from_answer(*have) || is_image(*have);
        if (accuracy_of(s) < accuracy_of(*have) && (same || !guess)) {
            if (!same) put_beside(*have, s);
            continue;
        }
        Record next = s;
        if (!same) {
            next[kAlternative] = beside(*have);
        } else if (const Record* alt = find(*have, kAlternative); alt && !next.contains(kAlternative)) {
            next[kAlternative] = *alt;
        }
        if (const Record* alt = find(next, kAlternative); alt && same_fact_value(QString::fromStdString(it.key()), next, *alt))
            next.erase(kAlternative);
        *have = std::move(next);
    }
}

Record _merged_bulk_facts(const Record& item, const Record& ai_result) {
    const Record result = ai_result.is_object() ? ai_result : Record::object();
    // A new answer is read whole: the item may still hold the one before it.
    const Record stored = item.is_object() ? item.value("ai_result", Record()) : Record();
    Record facts = item_facts_with_answer(item, result.contains("specifics") ? result : stored);
    struct Fixed { const char* field; const char* value_key; const char* conf_key; };
    const Fixed fixed[] = {{"Condition", "condition_suggestion", "condition_confidence"},
                           {"Price", "price_suggestion", "price_confidence"},
                           {"Quantity", "quantity_suggestion", "quantity_confidence"}};
    for (const Fixed& f : fixed) {
        const QString value = _sanitize_ai_field_value(f.field, result.value(f.value_key, Record()));
        const int pct = _confidence_to_percent(result.value(f.conf_key, Record()));
        if (value.isEmpty() || pct < 40) continue;
        const QString source = _resolved_ai_fact_source(standing(facts, f.field), result, f.field, to_std(value));
        facts[f.field] = fact(value, source, pct);
    }
    return facts;
}

Record merged_bulk_review_facts(const Record& item, const Record& ai_result, const Record& aspects,
                                const QString& instruction, const QString& note) {
    Record facts = _merged_bulk_facts(item, ai_result);
    const auto reader = note_fact_reader(aspects);
    NoteDoubts doubts;
    const Record from_instruction = reader->facts(instruction.trimmed(), "instruction", &doubts);
    const Record from_note = reader->facts(note.trimmed(), "text", &doubts);
    doubt_denied_guesses(facts, instruction, note, doubts);
    // At equal accuracy the note wins over the instruction, and both over
    // what the photos and the AI said.
    merge_stated_facts(facts, from_instruction);
    merge_stated_facts(facts, from_note);
    return facts;
}

Record _build_merged_facts(const Record& item, const Record& aspects, const QString& instruction,
                           const QString& note_box) {
    if (!item.is_object()) return Record::object();
    Record facts = image_fact_map(item.value("image_facts", Record()));

    Record result = item.value("ai_result", Record());
    if (!result.is_object()) result = Record::object();
    // An AI value replaces a photo fact of the same exact name whatever the
    // two accuracies are.
    auto put_ai = [&](const QString& name, const Record& raw_value, const Record& raw_conf) {
        if (name.isEmpty()) return;
        const QString value = _sanitize_ai_field_value(name, raw_value);
        if (value.isEmpty()) return;
        const int pct = _ai_confidence_percent_for_field(result, name, raw_conf, to_std(value));
        if (pct < 40) return;
        facts[to_std(name)] = fact(value, _resolved_ai_fact_source(standing(facts, name), result, name, to_std(value)), pct);
    };
    const Record specs = result.value("specifics", Record());
    if (specs.is_object()) {
        for (auto it = specs.begin(); it != specs.end(); ++it)
            put_ai(QString::fromStdString(it.key()).trimmed(), it.value(), Record());
    } else if (specs.is_array()) {
        for (const Record& e : specs) {
            if (e.is_object()) put_ai(trimmed_text_at(e, "name"), e.value("value", Record()), e.value("confidence", Record()));
        }
    }
    put_ai("Condition", result.value("condition_suggestion", Record()), result.value("condition_confidence", Record()));
    put_ai("Price", result.value("price_suggestion", Record()), result.value("price_confidence", Record()));
    put_ai("Quantity", result.value("quantity_suggestion", Record()), result.value("quantity_confidence", Record()));

    // The description the item already has is the listing's own text: read
    // back from the box, or analysed as the AI result's note, it states
    // nothing the seller asked for now.
    const QString description = collapsed(item.value("description_override", Record()));
    QString note = _ai_note_text(result);
    const bool note_of_result = !note.isEmpty();
    if (note.isEmpty()) note = note_box.trimmed();
    const bool own_text = !description.isEmpty() && collapsed(note) == description;
    if (own_text && note_of_result) {
        for (auto it = facts.begin(); it != facts.end(); ++it) {
            Record& f = it.value();
            if (!from_answer(f)) continue;
            const QString name = QString::fromStdString(it.key());
            const QString current = item_value_for_fact(item, name);
            if (!current.isEmpty() && !same_fact_value(name, f, Record{{"value", to_std(current)}}))
                f[kSuggestionOnly] = true;
        }
    }

    const auto reader = note_fact_reader(aspects);
    NoteDoubts doubts;
    const Record from_instruction = reader->facts(instruction.trimmed(), "instruction", &doubts);
    Record from_note = reader->facts(note, "text", own_text ? nullptr : &doubts);
    if (!own_text) doubt_denied_guesses(facts, instruction, note, doubts);
    merge_stated_facts(facts, from_instruction);
    if (own_text)
        for (auto it = from_note.begin(); it != from_note.end(); ++it) it.value()[kSuggestionOnly] = true;
    merge_stated_facts(facts, from_note);
    return facts;
}

int _confidence_to_percent(const Record& raw) { return _ai_confidence_to_percent(raw); }

QString _bulk_conf_color(const Record& fraction) {
    const double f = std::clamp(to_number(fraction).value_or(0.0), 0.0, 1.0);
    if (f >= 0.85) return "#78D857";
    if (f >= 0.70) return "#F2C94C";
    if (f >= 0.55) return "#F39C12";
    return "#E06C75";
}

QString _conf_color(double fraction, const QString& accent) {
    if (fraction >= 0.75) return "#4CAF50";
    if (fraction >= 0.45) return accent;
    return "#E53238";
}

QString _category_full_display(const QString& id, const QString& display) {
    const QString cid = id.trimmed();
    const QString disp = collapsed(display);
    if (!cid.isEmpty() && !disp.isEmpty()) {
        if (disp.startsWith(cid + " -", Qt::CaseInsensitive)) return disp;
        return cid + " - " + disp;
    }
    return disp.isEmpty() ? cid : disp;
}

std::pair<QString, QString> _category_primary_secondary(const QString& display) {
    QString text = collapsed(display);
    if (text.isEmpty()) return {QStringLiteral("No category"), QString()};
    static const QRegularExpression id_prefix(R"(^\d{3,}\s*-\s*(.+)$)",
                                              QRegularExpression::UseUnicodePropertiesOption);
    if (const auto m = id_prefix.match(text); m.hasMatch()) text = m.captured(1);
    QStringList parts;
    for (const QString& p : text.split(u'>')) {
        const QString t = p.trimmed();
        if (!t.isEmpty()) parts << t;
    }
    if (parts.isEmpty()) return {text, QString()};
    const QString leaf = parts.takeLast();
    while (parts.size() > 2) parts.removeFirst();
    return {leaf, parts.join(" > ")};
}

}  // namespace qv::ai
