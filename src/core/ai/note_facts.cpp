#include "ai/note_facts.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <list>
#include <optional>
#include <mutex>

#include "ai/ai_text.h"
#include "ai/fact_rules.h"
#include "ai/fact_merge.h"
#include "ai/negation.h"
#include "base/price.h"
#include "manager/aspect_schema.h"

namespace qv::ai {

namespace {


void add_once(QStringList& list, const QString& text, int min_len = 1) {
    if (text.size() < min_len || list.contains(text)) return;
    list << text;
}

// Runs of a-z and 0-9 of the lower-case text.
QStringList ascii_words(const QString& text) {
    static const QRegularExpression run("[a-z0-9]+");
    QStringList out;
    for (auto it = run.globalMatch(text.toLower()); it.hasNext();) out << it.next().captured(0);
    return out;
}

// The option aliases of the tables by family ("size", "country", "colour"):
// an option's key -> the words that stand for it.
const QHash<QString, QStringList>& option_alias_table(const QString& family) {
    static const QHash<QString, QHash<QString, QStringList>> tables = [] {
        QHash<QString, QHash<QString, QStringList>> out;
        for (const NoteEntry* e : note_words().entries(QString(), NoteRole::OptionAlias))
            out[e->field][e->value] << e->text;
        return out;
    }();
    static const QHash<QString, QStringList> kNone;
    const auto it = tables.constFind(family);
    return it == tables.constEnd() ? kNone : *it;
}

void put(Record& facts, const QString& name, const QString& value, const QString& source, int accuracy) {
    if (name.isEmpty()) return;
    const QString v = _sanitize_ai_field_value(name, to_std(value));
    if (v.isEmpty()) return;
    facts[to_std(name)] = {{"value", to_std(v)}, {"source", to_std(source)}, {"accuracy", accuracy}};
}

// An option alias as the note is searched for it: its comparison key and its
// words of a-z and 0-9.
struct AliasKey {
    QString key;
    QStringList words;
    bool has_long_word = false;
};

AliasKey alias_key(const QString& alias) {
    AliasKey a{_fact_value_compare_key(to_std(alias)), {}, false};
    a.words = ascii_words(a.key);
    a.has_long_word = std::any_of(a.words.begin(), a.words.end(), [](const QString& w) { return w.size() >= 2; });
    return a;
}

// True when the alias is named in the note (given by its comparison key).
bool alias_named(const AliasKey& alias, const QString& note_key) {
    if (alias.key.isEmpty() || note_key.isEmpty()) return false;
    // Whole words only: "uk" is no country in "2 stuks", "m" no size in "maat".
    if (contains_words(note_key, alias.key)) return true;
    if (!alias.has_long_word) return false;
    return std::all_of(alias.words.begin(), alias.words.end(), [&](const QString& w) { return contains_words(note_key, w); });
}

// The value after an aspect's name denies rather than states: "Materiaal:
// geen leer", "colour: not blue".
bool starts_with_negation(const QString& candidate) {
    const QString t = negation_reading_text(candidate);
    qsizetype e = 0;
    while (e < t.size() && (t[e].isLetterOrNumber() || t[e] == u'\'')) ++e;
    return is_negation_word(t.left(e));
}

// The value after an aspect's name in a clause: the label as whole words,
// optional blanks, optionally a link word of the tables ("is", "ist", "est"),
// "=", ":" or "-" (a hyphen only beside a blank: "Merk - Nike", not
// "merk-onafhankelijk"), and at least one more character. `sep` gets the
// separator ("" for none).
std::optional<QString> labelled_value(const QString& seg, const QString& label, QString* sep) {
    auto word_char = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
    for (qsizetype at = seg.indexOf(label, 0, Qt::CaseInsensitive); at >= 0;
         at = seg.indexOf(label, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + label.size();
        if ((at > 0 && word_char(seg[at - 1])) || (end < seg.size() && word_char(seg[end]))) continue;
        qsizetype p = end;
        while (p < seg.size() && seg[p].isSpace()) ++p;
        const bool blank_before = p > end;
        sep->clear();
        qsizetype word_end = p;
        while (word_end < seg.size() && word_char(seg[word_end])) ++word_end;
        const QString word = fold_note_word(seg.mid(p, word_end - p));
        if (!word.isEmpty() && is_note_word(QStringLiteral("price"), NoteRole::Link, word)) {
            *sep = word;
            p = word_end;
        } else if (p < seg.size() && (seg[p] == u'=' || seg[p] == u':')) {
            *sep = seg[p];
            ++p;
        } else if (p < seg.size() && seg[p] == u'-' && (blank_before || (p + 1 < seg.size() && seg[p + 1].isSpace()))) {
            *sep = QStringLiteral("-");
            ++p;
        }
        while (p < seg.size() && seg[p].isSpace()) ++p;
        if (p < seg.size()) return seg.mid(p);
    }
    return std::nullopt;
}

// A value with what it holds in brackets left out.
struct Bracketed {
    QString text;            // without the brackets
    QString whole;           // as written
    bool qualified = false;  // a bracket makes it a look-alike or denies it
    bool hedged = false;     // a bracket opens with a hedge: "(Stil)", "(bijna)", "(eerder donkerblauw)"
};

Bracketed without_brackets(const QString& value) {
    Bracketed out{value, value, false};
    const qsizetype open = value.indexOf(u'(');
    if (open < 0) return out;
    const qsizetype close = value.indexOf(u')', open);
    const QString inside = value.mid(open + 1, close < 0 ? -1 : close - open - 1);
    out.text = collapsed(value.left(open) + u' ' + (close < 0 ? QString() : value.mid(close + 1)));
    // "Merk: Nike (namaak)", "Kleur: zwart (denk ik)", "Maat: 42 (nee, 43)",
    // "Marke: Nike (Stil)", "Kleur: zwart (eerder donkerblauw)".
    const Doubt doubt = doubt_in(inside);
    out.hedged = doubt.hedges() || (doubt.hedge_inside & kOffersOther);
    out.qualified = doubt.any() || out.hedged;
    const NoteWords& words = note_words();
    static const QRegularExpression kNoLetter(QStringLiteral("[^\\p{L}']+"), QRegularExpression::UseUnicodePropertiesOption);
    for (const QString& w : negation_reading_text(inside).split(kNoLetter, Qt::SkipEmptyParts)) {
        const QString f = fold_note_word(w);
        const bool lookalike = words.words(QStringLiteral("option"), NoteRole::LookalikeBefore).contains(f) ||
                               words.words(QStringLiteral("option"), NoteRole::LookalikeAfter).contains(f);
        if (is_negation_word(f) || lookalike) out.qualified = true;
        if (lookalike) out.hedged = true;
    }
    return out;
}

// The value without an article before it: "the U.S.A.", "de Bijenkorf".
QString without_article(const QString& value) {
    const qsizetype blank = value.indexOf(u' ');
    if (blank <= 0) return value;
    return is_note_word(QString(), NoteRole::Article, fold_note_word(value.left(blank))) ? value.mid(blank + 1) : value;
}

}  // namespace

int _direct_fact_accuracy(const QString& source, const QString& tier) {
    const QString t = tier.trimmed().toLower();
    const bool instruction = source.trimmed().toLower() == "instruction";
    if (t == "explicit") return 100;
    // Below every threshold the seller can set in the Item Assistant.
    if (t == "suggestion") return 30;
    const int base = t == "direct" ? 88 : 70;
    return instruction ? std::min(100, base + 8) : base;
}

QStringList _aspect_label_aliases(const QString& aspect_name) {
    const QString name = lower_collapsed(aspect_name);
    QStringList out;
    add_once(out, name, 2);
    add_once(out, collapsed(QString(name).replace(u'/', u' ')), 2);
    // "Merk", "Brand", "Marke" and "Marque" name the same aspect in the
    // languages sellers write in; "made in" and "hergestellt in" the country
    // of manufacture; "size" a waist size too.
    for (const QString& label : aspect_family_labels(name)) add_once(out, label, 2);
    for (const QString& label : labels_within_aspect_name(name)) add_once(out, label, 2);
    return out;
}

QStringList _option_aliases(const QString& aspect_name, const QString& option) {
    QStringList out;
    const QString opt = collapsed(option);
    add_once(out, opt);
    add_once(out, opt.toLower());
    const QString key = _fact_value_compare_key(to_std(option)).remove(u' ');
    const QString name = aspect_name.toLower();
    auto add_from = [&](const char* family) {
        for (const QString& a : option_alias_table(QString::fromLatin1(family)).value(key)) add_once(out, a);
    };
    const QStringList family = aspect_family_labels(name);
    if (name.contains("size") || family.contains("size")) add_from("size");
    if (name.contains("country") || name.contains("origin") || name.contains("manufacture")) add_from("country");
    if (name.contains("colo") || family.contains("colour")) add_from("colour");
    if (family.contains("material")) add_from("material");
    out.removeAll(QString());
    return out;
}

bool _match_option_in_segment(const QString& alias, const QString& text) {
    return alias_named(alias_key(alias), _fact_value_compare_key(to_std(text)));
}

// ---- the patterns of one aspect list ---------------------------------------------------------

struct NoteFactReader::Option {
    QString text;                  // as the aspect writes it
    std::vector<AliasKey> aliases;  // the option itself first
};

struct NoteFactReader::Aspect {
    QString name;
    bool free_text = false;  // the marketplace takes any value besides the options
    bool numbers = false;    // every option is a number (EU shoe sizes)
    QStringList labels;  // the label aliases, in order
    std::vector<Option> options;
    QStringList option_texts;
    QHash<QString, int> by_lower;      // option text in lower case -> option
    QHash<QString, int> by_match_key;  // specific_match_key -> option
    QHash<QString, int> by_alias_key;  // comparison key of an alias -> option
};

NoteFactReader::NoteFactReader(const Record& aspects) {
    if (!aspects.is_array()) return;
    std::vector<std::vector<QStringList>> aliases;  // per aspect, per option
    for (const Record& record : aspects) {
        if (!record.is_object()) continue;
        Aspect a;
        a.name = trimmed_text_at(record, "name");
        if (a.name.isEmpty()) continue;
        a.free_text = trimmed_text_at(record, "mode").toLower() == u"free_text" && !is_truthy(find(record, "selection_only"));
        a.labels = _aspect_label_aliases(a.name);
        std::vector<QStringList> per_option;
        for (const QString& o : manager::_extract_aspect_options(record.value("values", Record()))) {
            const int at = static_cast<int>(a.options.size());
            Option option{o, {}};
            per_option.push_back(_option_aliases(a.name, o));
            for (const QString& alias : per_option.back()) {
                option.aliases.push_back(alias_key(alias));
                if (!a.by_alias_key.contains(option.aliases.back().key)) a.by_alias_key.insert(option.aliases.back().key, at);
            }
            if (!a.by_lower.contains(o.toLower())) a.by_lower.insert(o.toLower(), at);
            const QString mk = manager::specific_match_key(o);
            if (!mk.isEmpty() && !a.by_match_key.contains(mk)) a.by_match_key.insert(mk, at);
            a.options.push_back(std::move(option));
            a.option_texts << o;
        }
        a.numbers = !a.option_texts.isEmpty() && !a.free_text &&
                    std::all_of(a.option_texts.begin(), a.option_texts.end(), [](const QString& o) {
                        bool number = false;
                        o.toDouble(&number);
                        return number;
                    });
        m_aspects.push_back(std::move(a));
        aliases.push_back(std::move(per_option));
    }
    m_statements = StatementReader(aliases);
}

NoteFactReader::~NoteFactReader() = default;
NoteFactReader::NoteFactReader(NoteFactReader&&) noexcept = default;
NoteFactReader& NoteFactReader::operator=(NoteFactReader&&) noexcept = default;

namespace {

// The option a value names: equal ignoring case, else the same match key
// (as the aspect's own canonical form), else one of the option's aliases
// ("large" for L); "" when none.
QString option_named(const QHash<QString, int>& by_lower, const QHash<QString, int>& by_match_key,
                     const QHash<QString, int>& by_alias_key, const QStringList& texts, const QString& value) {
    const QString v = value.trimmed();
    if (v.isEmpty()) return {};
    if (auto it = by_lower.find(v.toLower()); it != by_lower.end()) return texts[*it];
    if (auto it = by_match_key.find(manager::specific_match_key(v)); it != by_match_key.end()) return texts[*it];
    if (auto it = by_alias_key.find(_fact_value_compare_key(to_std(v))); it != by_alias_key.end()) return texts[*it];
    return {};
}

// The labels of a statement field in every language, folded ("prijs",
// "price", "preis", "prix").
const QStringList& field_labels(const char* field) {
    static const QHash<QString, QStringList> labels = [] {
        QHash<QString, QStringList> out;
        for (const char* f : {"price", "quantity", "condition"})
            for (const NoteEntry* e : note_words().entries(QString::fromLatin1(f), NoteRole::Label))
                if (!out[f].contains(fold_note_word(e->text))) out[f] << fold_note_word(e->text);
        return out;
    }();
    static const QStringList kNone;
    const auto it = labels.constFind(QString::fromLatin1(field));
    return it == labels.constEnd() ? kNone : *it;
}

// True when a clause (folded, as the negation reader reads it) says the
// value of the field a label names is wrong or none: the label under a
// negation ("geen vaste prijs", "no fixed price"), the label with only a
// negation after it ("Preis nicht: ..."), or a word that says a value is
// wrong in its clause ("Kleur klopt niet", "Le prix proposé est trop haut").
bool says_field_wrong(const QString& clause, const QString& label, bool wrong_word) {
    if (label.isEmpty() || !contains_words(clause, label)) return false;
    if (wrong_word) return true;
    const Said said = text_says(clause, label);
    if (said == Said::Negated || said == Said::NegatedRightBefore) return true;
    for (qsizetype at = clause.indexOf(label); at >= 0; at = clause.indexOf(label, at + 1)) {
        static const QRegularExpression kAfter(QStringLiteral("^\\s+([\\p{L}']+)\\s*(:|$)"), QRegularExpression::UseUnicodePropertiesOption);
        const auto m = kAfter.match(clause.mid(at + label.size()));
        if (m.hasMatch() && is_negation_word(m.captured(1))) return true;
    }
    return false;
}

bool says_a_value_is_wrong(const QString& clause) {
    static const QStringList phrases = [] {
        QStringList out;
        for (const NoteEntry* e : note_words().entries(QString(), NoteRole::Wrong))
            if (e->languages & note_words().claimed()) out << fold_note_word(e->text);
        return out;
    }();
    return std::any_of(phrases.begin(), phrases.end(), [&](const QString& p) { return contains_words(clause, p); });
}

}  // namespace

bool NoteDoubts::doubts(const QString& name, const QString& value) const {
    const QString n = name.trimmed().toLower();
    QString key = _fact_value_compare_key(to_std(value));
    if (n == u"price")
        if (const auto v = read_price(to_std(value))) key = QString::number(*v, 'f', 2);
    if (key.isEmpty()) return false;
    QStringList names{n};
    names += field_family_names(n);
    return std::any_of(names.begin(), names.end(), [&](const QString& m) {
        const auto it = values.constFind(m);
        return fields.contains(m) || (it != values.constEnd() && it->contains(key));
    });
}

namespace {

// A reading of the statement reader as the first value of a field's list.
NoteValue reading_of(const Reading& r) { return NoteValue{r.value, -1, r.stated() ? r.tier : Tier::Suggestion}; }
// A value only shown.
NoteValue shown_value(const QString& value) { return NoteValue{value, -1, Tier::Suggestion}; }
// A value the note gives and then another one after it.
void add_twice(FieldValues& values, const QString& earlier, const QString& later) {
    if (later.isEmpty()) return;
    values.push_back({earlier, -1, Tier::Suggestion});
    values.push_back({later, -1, Tier::Suggestion, kGivenTwice});
}
FieldValues with_places(FieldValues values, const FieldValues& placed) {
    values.insert(values.end(), placed.begin(), placed.end());
    return values;
}

// The lists of the price, the quantity and the condition: what the reader
// makes of the note first (the value it states, else the one it shows),
// then the values the note gives again, then every value it gives with its
// place. Where the note gives a field two values, the later one is shown.
std::vector<std::pair<QString, FieldValues>> statement_fields(const NoteStatements& said) {
    const QString clause_text = said.clauses.join(QStringLiteral("; "));
    FieldValues price;
    if (said.price.stated()) price.push_back(reading_of(said.price));
    else if (said.price_twice.any()) price.push_back(shown_value(said.price_twice.later));
    else if (const auto p = price_mention_in(clause_text, said.price_list))
        price.push_back(shown_value(QString::number(*p, 'f', 2)));
    add_twice(price, said.price_twice.earlier, said.price_twice.later);
    FieldValues quantity;
    if (said.quantity.stated()) quantity.push_back(reading_of(said.quantity));
    else if (said.quantity_twice.any()) quantity.push_back(shown_value(said.quantity_twice.later));
    else if (const auto q = quantity_mention_in(clause_text)) quantity.push_back(shown_value(QString::number(*q)));
    else if (!said.count_mentioned.isEmpty()) quantity.push_back(shown_value(said.count_mentioned));
    add_twice(quantity, said.quantity_twice.earlier, said.quantity_twice.later);
    FieldValues condition;
    if (said.condition.stated()) condition.push_back(reading_of(said.condition));
    else if (!said.condition_mentioned.isEmpty()) condition.push_back(shown_value(said.condition_mentioned));
    // "doesn't work without the charger": the words name no condition of
    // the item outright, only under a condition of their own.
    else if (said.conditions_hedged.size() == 1) condition.push_back(shown_value(*said.conditions_hedged.begin()));
    return {{QStringLiteral("Price"), with_places(price, said.price_values)},
            {QStringLiteral("Quantity"), with_places(quantity, said.quantity_values)},
            {QStringLiteral("Condition"), with_places(condition, said.condition_values)}};
}

}  // namespace

// The note's clauses as the labelled values are read from them.
struct NoteFactReader::Clauses {
    const NoteStatements& said;
    QStringList text;        // trimmed of blanks, "-", ":" and ";"
    QList<qsizetype> at;     // where each begins in the note
    QList<bool> asks;        // a question: "Iemand maat 42?"
    // The note without the clauses that label another aspect, read again
    // where needed (names_another).
    std::optional<NoteStatements> without_other_labels;
};

void NoteFactReader::doubt_fields(const NoteStatements& said, NoteDoubts& doubts) const {
    for (const QString& c : said.clauses) {
        const QString text = fold_note_word(negation_reading_text(c));
        const bool wrong = says_a_value_is_wrong(text);
        auto check = [&](const QString& name, const QStringList& labels) {
            for (const QString& label : labels)
                if (says_field_wrong(text, fold_note_word(label), wrong)) {
                    doubts.fields.insert(name.toLower());
                    return;
                }
        };
        check(QStringLiteral("Price"), field_labels("price"));
        check(QStringLiteral("Quantity"), field_labels("quantity"));
        check(QStringLiteral("Condition"), field_labels("condition"));
        for (const Aspect& a : m_aspects) check(a.name, a.labels);
    }
}

bool NoteFactReader::names_another_option(const QString& clause, const Aspect& own, const QString& option) const {
    const QString key = _fact_value_compare_key(to_std(clause));
    for (const Aspect& a : m_aspects)
        for (const Option& o : a.options)
            if (!(&a == &own && o.text == option))
                for (const AliasKey& alias : o.aliases)
                    if (alias_named(alias, key)) return true;
    return false;
}

// The options the note names for an aspect outside the labelled values of
// the others: "Marke: Braun" names no brown ("Farbe: schwarz"). Read again
// only where the note names another option at all.
bool NoteFactReader::names_another(size_t ai, int option, Clauses& clauses) const {
    auto other = [&](const std::vector<int>& named) {
        return std::any_of(named.begin(), named.end(), [option](int m) { return m != option; });
    };
    if (!other(clauses.said.mentioned[ai])) return false;
    if (!clauses.without_other_labels) {
        QStringList kept;
        for (const QString& clause : clauses.text) {
            int labelled_for = -1;  // the aspect a label in the clause gives a value
            for (size_t bi = 0; bi < m_aspects.size() && labelled_for < 0; ++bi)
                for (const QString& label : m_aspects[bi].labels) {
                    QString sep;
                    if (labelled_value(clause, label, &sep) && (sep == u":" || sep == u"=")) {
                        labelled_for = static_cast<int>(bi);
                        break;
                    }
                }
            if (labelled_for < 0 || labelled_for == static_cast<int>(ai)) kept << clause;
        }
        clauses.without_other_labels =
            kept.size() == clauses.text.size() ? clauses.said : m_statements.read(kept.join(u'\n'));
    }
    return other(clauses.without_other_labels->mentioned[ai]);
}

FieldValues NoteFactReader::aspect_values(size_t ai, Clauses& clauses, QStringList& doubted) const {
    const Aspect& a = m_aspects[ai];
    const NoteStatements& said = clauses.said;
    FieldValues list;
    // What the seller wants in exchange, looks for or compares with is
    // not the item's: "Ruilen tegen maat 42" leaves an answer's 42 only shown.
    for (const QSet<int>* set : {&said.options_hedged[ai], &said.options_denied[ai], &said.options_wanted[ai]})
        for (const int o : *set) doubted.push_back(a.option_texts[o]);
    if (said.options_twice[ai].first >= 0) doubted.push_back(a.option_texts[said.options_twice[ai].first]);
    auto named = [&](const QString& value) {
        return option_named(a.by_lower, a.by_match_key, a.by_alias_key, a.option_texts, value);
    };

    // The value after the aspect's name in clause k.
    struct Labelled {
        bool found = false;    // the clause gives the aspect a value, or points elsewhere for it
        bool pointer = false;  // "Brand: see label": no value
        QString option;        // the option it names, "" for none
        QString shown;         // what is shown
        bool sure = false;     // ticked, not only shown
        bool hedged = false;   // a hedge beside it leaves it unsure ("Nike (Stil)", "Nike style")
        QString taken_back;    // words the value takes back ("Nike" of "Nike no Adidas")
    };
    auto labelled = [&](qsizetype k) {
        Labelled out;
        for (const QString& label : a.labels) {
            QString sep;
            const std::optional<QString> rest = labelled_value(clauses.text[k], label, &sep);
            if (!rest) continue;
            // "Merk: Levi's (vintage)": the bracket is a remark, dropped
            // whole; one that makes the value a look-alike, denies it or
            // leaves it unsure ("Materiaal: leer (imitatie)") leaves it
            // unticked.
            const Bracketed value = without_brackets(strip_chars(collapsed(*rest), QStringLiteral(" -:;")));
            const QString cand = value.text;
            // "Brand: Levi's" states a value; without ":", "=" or "-" the
            // words after a name state one only when they are one of its
            // options ("size M"), never in "brand new".
            const bool stated = sep == u":" || sep == u"=" || sep == u"-";
            // "Brand: see label", "Merk: zie foto": a pointer to elsewhere
            // is no value.
            if (points_elsewhere(cand)) {
                out.found = out.pointer = stated;
                break;
            }
            QString option = named(cand);
            if (option.isEmpty()) option = named(without_article(cand));
            // "Material: genuine leather", "Shoe size: 42 worn twice": the
            // value states one option in a statement form of its own.
            // "size - like new", "maat als nieuw": a condition is no size.
            if (option.isEmpty() && !cand.isEmpty()) {
                const NoteStatements in_value = m_statements.read(cand, static_cast<int>(ai));
                if (!a.options.empty() && !value.qualified && in_value.options[ai] >= 0)
                    option = a.option_texts[in_value.options[ai]];
                if (option.isEmpty() && in_value.condition.stated()) break;
            }
            if (!cand.isEmpty() && (stated || !option.isEmpty()) && !starts_with_negation(cand) &&
                !names_what_it_fits(cand)) {
                // A value the category does not list ("Materiaal:
                // kunststof" where plastic is no option) is shown, not
                // ticked, unless the aspect takes free text; so is a
                // sentence ("Marke: wir haben sie geerbt") and a value
                // the seller denies or is unsure of ("Merk: Nike denk ik").
                // Another option listed after it ("Kleur: rood, blauw",
                // "Materiaal: katoen, polyester") makes two values: none
                // is ticked.
                const QString next = k + 1 < clauses.text.size() ? named(clauses.text[k + 1]) : QString();
                const bool two = !option.isEmpty() && !next.isEmpty() && next != option;
                const Doubt doubt = doubt_in(cand);
                const bool talk = option.isEmpty() && (reads_as_sentence(cand) || doubt.any());
                // "Brand: Nike style", "Marke: Nike-Stil", "Kleur: zwart eerder
                // blauw"; an option the value names whole is read with its
                // own words ("Material: faux leather").
                out.hedged = value.hedged || (option.isEmpty() && ((doubt.hedge | doubt.hedge_inside) & kHedgesAValue));
                out.found = true;
                out.option = option;
                out.shown = option.isEmpty() ? (value.qualified ? value.whole : cand) : option;
                // "Brand: Nike no Adidas": the words after the correction
                // are shown, and an answer's words before it only shown.
                if (option.isEmpty() && !doubt.given.isEmpty()) {
                    out.taken_back = doubt.taken_back;
                    const QString given = named(doubt.given);
                    out.option = given;
                    out.shown = given.isEmpty() ? doubt.given : given;
                }
                // "Iemand maat 42?": a question states nothing.
                out.sure = !((option.isEmpty() && !a.options.empty() && !a.free_text) || two || value.qualified || talk ||
                             out.hedged || clauses.asks.value(k));
            }
            break;  // the first label found in a segment decides for that segment
        }
        return out;
    };

    // The last option written as a number after the start of clause k
    // other than `option`, and where it stands ("" for none).
    auto later_number_option = [&](qsizetype k, const QString& option) {
        std::pair<QString, qsizetype> later;
        if (option.isEmpty() || k >= clauses.at.size()) return later;
        for (const LooseNumber& n : said.loose_numbers) {
            if (n.at < clauses.at[k] || n.taken_back || n.price_word || n.currency || n.count_word ||
                n.follows == LooseNumber::Field::Count)
                continue;
            const auto it = a.by_lower.constFind(n.text.toLower());
            if (it != a.by_lower.constEnd() && a.option_texts[*it] != option) later = {a.option_texts[*it], n.at};
        }
        return later;
    };

    qsizetype at = -1;
    Labelled value;
    QString later_label;  // a later value under the aspect's name
    for (qsizetype k = 0; k < clauses.text.size(); ++k) {
        const Labelled v = labelled(k);
        if (!v.found) continue;
        if (at < 0) {
            at = k;
            value = v;
            if (v.pointer) continue;
            // The value as the note gives it, and what its words take back ("Nike" of "Nike no Adidas").
            const QString taken = named(v.taken_back).isEmpty() ? v.taken_back : named(v.taken_back);
            if (!taken.isEmpty()) list.push_back({taken, clauses.at[k], Tier::Suggestion, kTakenBack});
            list.push_back({v.option.isEmpty() ? v.shown : v.option, clauses.at[k], v.sure ? Tier::Explicit : Tier::Suggestion,
                            quint16((v.sure ? 0 : kUnsure) | (v.option.isEmpty() && !a.free_text ? kUnknown : 0))});
        } else if (!v.pointer && (value.pointer || v.shown.compare(value.shown, Qt::CaseInsensitive) != 0)) {
            // "kleur: zwart" and "kleur: wit" on two lines: two values.
            value.sure = false;
            if (!value.pointer) {
                later_label = v.shown;
                list.push_back({v.option.isEmpty() ? v.shown : v.option, clauses.at[k], Tier::Suggestion, kGivenTwice});
            }
        }
    }
    // A later value takes the place of the first: neither is ticked, the
    // later is shown, and an answer's first value only shown.
    auto replace_by = [&](const QString& later) {
        const QString option = named(later);
        if ((option.isEmpty() ? later : option).compare(value.option.isEmpty() ? value.shown : value.option,
                                                        Qt::CaseInsensitive) == 0)
            return;
        doubted.push_back(value.option.isEmpty() ? value.shown : value.option);
        value.option = option;
        value.shown = option.isEmpty() ? later : option;
        value.sure = false;
        value.hedged = false;
    };
    const bool done = at >= 0;
    if (done && !value.pointer) {
        // What follows the value: a correction puts its own option in its
        // place ("maat 42, nee 43", "Kleur zwart, nee blauw") or takes
        // it back; a denial or a doubt with no value of its own leaves it
        // unsure ("Merk: Gucci, nep", "Materiaal: leer, denk ik").
        if (at + 1 < clauses.text.size()) {
            const qsizetype next = at + 1;
            const Doubt after = doubt_in(clauses.text[next]);
            if (after.corrects) {
                const QString rest =
                    after.corrected.isEmpty() && next + 1 < clauses.text.size() ? clauses.text[next + 1] : after.corrected;
                const QString corrected = named(rest);
                if (!corrected.isEmpty()) {
                    value.option = value.shown = corrected;
                    list.push_back({corrected, clauses.at[next], Tier::Suggestion});
                } else if (after.corrects == 2 || (after.hedge & kOffersOther)) {
                    // "Kleur: zwart, eigenlijk donkerblauw": a value no option names.
                    value.sure = false;
                    value.hedged = true;
                }
            } else if ((after.denies || after.qualifies || (after.hedges() && after.hedge_alone)) &&
                       !names_another_option(clauses.text[next], a, value.option)) {
                // "Merk: Gucci, nep", "suede, not real suede though"; not
                // "Kleur: zwart, nep leer", which denies its own leather.
                // "Brand: Nike, style", "Kleur: zwart, bijna".
                value.sure = false;
                value.hedged = value.hedged || after.hedges();
            } else if (after.hedge & kOffersOther) {
                // "Kleur: zwart, eerder donkerblauw": another value offered.
                value.sure = false;
                value.hedged = true;
            }
        }
        if (value.hedged) doubted.push_back(value.option.isEmpty() ? value.shown : value.option);
        if (!value.taken_back.isEmpty())
            doubted.push_back(named(value.taken_back).isEmpty() ? value.taken_back : named(value.taken_back));
        // A later value of the aspect, whatever words stand between: under
        // its name again ("Brand: Nike. Sorry, brand: Adidas") or a number
        // that is another option ("Maat 42, excuseer, 't is 43"). Words
        // of their own after words that take back ("Kleur: zwart, sorry,
        // donkerblauw") are its later values too (below).
        if (const auto later = later_number_option(at, value.option); !later.first.isEmpty()) {
            replace_by(later.first);
            list.push_back({later.first, later.second, Tier::Suggestion, kGivenTwice});
        }
        if (!later_label.isEmpty()) replace_by(later_label);
        // Another option the note names: "Kleur: zwart. Ook in wit".
        if (!value.option.isEmpty() && names_another(ai, static_cast<int>(a.option_texts.indexOf(value.option)), clauses))
            value.sure = false;
        // What the reader makes of it comes first.
        list.insert(list.begin(), {value.shown, -1, value.sure ? Tier::Explicit : Tier::Suggestion});
    }
    if (!done && !a.options.empty()) {
        const int o = said.options[ai];
        // An option stated beside another the prose names is one of a list
        // ("Available in black, white"): only shown.
        const bool listed = names_another(ai, o, clauses);
        if (o >= 0 && !listed) {
            list.push_back({a.option_texts[o], -1, Tier::Direct});
        } else if (said.options_twice[ai].second >= 0) {
            list.push_back(shown_value(a.option_texts[said.options_twice[ai].second]));
        } else if (said.mentioned[ai].size() == 1) {
            // Options are distinct ignoring case, so one hit is one option.
            list.push_back(shown_value(a.option_texts[said.mentioned[ai].front()]));
        }
        if (const auto [earlier, later] = said.options_twice[ai]; later >= 0)
            add_twice(list, a.option_texts[earlier], a.option_texts[later]);
    }
    // The options and numbers the note names, with their places.
    for (NoteValue v : said.option_values[ai]) {
        if (const QString option = named(v.value); !option.isEmpty()) v.value = option;
        list.push_back(v);
    }
    return list;
}

void NoteFactReader::give_words(const FieldValues& words, std::vector<FieldValues>& aspects) const {
    // Words of their own after words that take back ("nope, it's navy",
    // "sorry, Adidas", "my bad - Kate Spade") are a later value of the
    // aspect given in words before them: the nearest that takes free text,
    // else the nearest whose options are words ("Merk: Nike. Kleur: zwart.
    // Sorry, Adidas" gives the brand again, "Colour: black. Nope, it's navy"
    // the colour). Words that name an option are that option's.
    for (const NoteValue& g : words) {
        bool option = false;
        for (const Aspect& a : m_aspects)
            option = option || !option_named(a.by_lower, a.by_match_key, a.by_alias_key, a.option_texts, g.value).isEmpty();
        if (option) continue;
        int nearest = -1, nearest_free = -1;
        qsizetype nearest_at = -1, nearest_free_at = -1;
        for (size_t ai = 0; ai < m_aspects.size(); ++ai) {
            if (m_aspects[ai].numbers) continue;
            for (const NoteValue& v : aspects[ai]) {
                if (v.at < 0 || v.at >= g.at) continue;
                if (v.at > nearest_at) {
                    nearest_at = v.at;
                    nearest = static_cast<int>(ai);
                }
                if (m_aspects[ai].options.empty() && v.at > nearest_free_at) {
                    nearest_free_at = v.at;
                    nearest_free = static_cast<int>(ai);
                }
            }
        }
        const int to = nearest_free >= 0 ? nearest_free : nearest;
        if (to >= 0) aspects[static_cast<size_t>(to)].push_back({g.value, g.at, Tier::Suggestion, quint16(g.marks | kUnknown)});
    }
}

Record NoteFactReader::facts(const QString& note, const QString& source_in, NoteDoubts* doubts) const {
    Record facts = Record::object();
    if (collapsed(note).isEmpty()) return facts;
    const QString source = source_in.trimmed().isEmpty() ? QStringLiteral("text") : source_in.trimmed();

    const NoteStatements said = m_statements.read(note);
    // Each field's list (note_values.h); all are decided together, once the
    // words that take back have marked them.
    std::vector<std::pair<QString, FieldValues>> fields = statement_fields(said);
    std::vector<QStringList> doubted(m_aspects.size());
    if (!m_aspects.empty()) {
        Clauses clauses{said, {}, {}, {}, std::nullopt};
        for (qsizetype k = 0; k < said.clauses.size(); ++k) {
            const QString seg = strip_chars(collapsed(said.clauses[k]), QStringLiteral(" -:;"));
            if (seg.isEmpty()) continue;
            clauses.text << seg;
            clauses.at << said.clause_starts.value(k);
            clauses.asks << said.clause_asks.value(k);
        }
        std::vector<FieldValues> aspects;
        for (size_t ai = 0; ai < m_aspects.size(); ++ai) aspects.push_back(aspect_values(ai, clauses, doubted[ai]));
        give_words(said.words_given, aspects);
        for (size_t ai = 0; ai < m_aspects.size(); ++ai) fields.emplace_back(m_aspects[ai].name, std::move(aspects[ai]));
    }
    std::vector<FieldValues*> all;
    for (auto& f : fields) all.push_back(&f.second);
    mark_take_backs(all, said.take_backs);

    // What the note's words say against the values of the photos or an answer.
    auto doubt = [&](const QString& name, const QString& value) {
        if (doubts && !value.isEmpty()) doubts->values[name.toLower()].insert(_fact_value_compare_key(to_std(value)));
    };
    if (doubts) {
        for (const QString& c : said.conditions_hedged + said.conditions_denied) doubt(QStringLiteral("Condition"), c);
        // A value the note gives and then another one after it: "Prijs 30
        // euro, sorry bedoel 25" leaves an answer's 30 only shown.
        if (said.price_twice.replaces) doubt(QStringLiteral("Price"), said.price_twice.earlier);
        if (said.quantity_twice.replaces) doubt(QStringLiteral("Quantity"), said.quantity_twice.earlier);
        doubt_fields(said, *doubts);
        for (size_t ai = 0; ai < m_aspects.size(); ++ai)
            for (const QString& v : doubted[ai]) doubt(m_aspects[ai].name, v);
    }
    const int explicit_acc = _direct_fact_accuracy(source, "explicit");
    const int direct = _direct_fact_accuracy(source, "direct");
    const int mention = _direct_fact_accuracy(source, "suggestion");
    for (const auto& [name, values] : fields) {
        const FieldVerdict v = decide_field(values);
        if (!v.ticked.isEmpty()) {
            put(facts, name, v.ticked, source, v.tier == Tier::Explicit ? explicit_acc : direct);
        } else if (!v.suggested.isEmpty()) {
            // What the prose only mentions is shown, never ticked, and never
            // takes the place of an answer.
            put(facts, name, v.suggested, source, mention);
            if (facts.contains(to_std(name))) facts[to_std(name)][kSuggestionOnly] = true;
        }
        for (const QString& d : v.doubted) doubt(name, d);
    }
    return facts;
}

std::shared_ptr<const NoteFactReader> note_fact_reader(const Record& aspects) {
    // Most recently used first; each list as a whole, so a changed option
    // is another list.
    static std::mutex lock;
    static std::list<std::pair<Record, std::shared_ptr<const NoteFactReader>>> kept;
    constexpr size_t kKept = 16;
    const Record& key = aspects;
    {
        const std::lock_guard<std::mutex> hold(lock);
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (it->first != key) continue;
            kept.splice(kept.begin(), kept, it);
            return kept.front().second;
        }
    }
    // Made outside the lock: a second thread that wants the same list meanwhile
    // makes one of its own, and the last one kept serves from then on.
    auto reader = std::make_shared<const NoteFactReader>(aspects);
    const std::lock_guard<std::mutex> hold(lock);
    kept.emplace_front(key, reader);
    if (kept.size() > kKept) kept.pop_back();
    return reader;
}

Record _extract_direct_note_facts(const QString& note, const Record& aspects, const QString& source) {
    return note_fact_reader(aspects)->facts(note, source);
}

}  // namespace qv::ai
