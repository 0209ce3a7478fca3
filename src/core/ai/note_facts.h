#pragma once
// Facts the seller states outright in a note or in the AI instruction: a
// price, a quantity, a condition, "Aspect: value", or an aspect's option
// stated in a clause of its own ("100% katoen", "Zwart"). They carry a high
// accuracy, since what the seller says is worth more than what the AI
// guesses. What the note's prose only mentions is a suggestion: shown with
// its value, never ticked by itself (statements.h).

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "ai/statements.h"
#include "base/record.h"

namespace qv::ai {

// The accuracy of a fact of a note: tier "explicit" 100, "direct" 88,
// "suggestion" 30, any other ("loose") 70; +8 (at most 100) from an
// instruction, except for explicit and suggestion.
int _direct_fact_accuracy(const QString& source, const QString& tier = "direct");

// How the seller may name an aspect in a note ("Country/Region of
// Manufacture" -> "... of manufacture", "made in" ...).
QStringList _aspect_label_aliases(const QString& aspect_name);

// The words that stand for one option of an aspect (sizes: "large" for L;
// countries: "usa" for United States).
QStringList _option_aliases(const QString& aspect_name, const QString& option);

// True when the alias is named in the text as whole words: as one phrase, or
// (for an alias with a word of 2 or more characters) word by word.
bool _match_option_in_segment(const QString& alias, const QString& text);

// What a note's words say against the values the photos or an answer give
// a field: values they deny or leave unsure ("geen leder", "nieuw (bijna)",
// "Leder (Optik)"), and the fields whose value they say is
// wrong or none ("Kleur klopt niet", "Le prix proposé est trop haut", "geen
// vaste prijs"). Such a value of the photos or an answer is only shown.
// Names in lower case ("price", "condition", "materiaal"), values as
// comparison keys (prices with 2 decimals).
struct NoteDoubts {
    QHash<QString, QSet<QString>> values;
    QSet<QString> fields;
    // True when the note's words doubt the value of the field `name` (or of
    // a field of the same family: "Brand" for "Merk").
    bool doubts(const QString& name, const QString& value) const;
};

// Reads the facts of notes against one aspect list. The patterns of the
// aspects' names and the aliases of their options are built once, when the
// reader is made, so a reader kept for an aspect list reads note after note
// quickly. `aspects`: aspect records (only `name` and `values` are read).
class NoteFactReader {
public:
    explicit NoteFactReader(const Record& aspects = Record::array());
    ~NoteFactReader();
    NoteFactReader(NoteFactReader&&) noexcept;
    NoteFactReader& operator=(NoteFactReader&&) noexcept;

    // The fact map of a note: "Price", "Quantity", "Condition" and aspect
    // names to facts {value, source, accuracy}. A line "name: value" (or
    // "=", "-") with a field's or an aspect's name in any language states
    // the value explicitly (100); a clause in one of the statement forms
    // states it directly (88); what the prose only mentions is a suggestion
    // (30, marked suggestion_only). A value after a negation is none: "geen
    // blauw" names no Blauw, "Materiaal: geen leer" states nothing. A value
    // with a hedge beside it is at most a suggestion (statements.h: "nieuw
    // (bijna)", "Marke: Nike (Stil)", "Kleur: zwart, eerder donkerblauw").
    // Each field is decided over the list of all the note gives it
    // (decide_field, note_values.h): once the note takes a value of a field
    // back, wherever its words stand ("£30, 35 I mean", "Maat 42, excuseer,
    // 't is 47", "Brand: Coach - my bad - Kate Spade"), nothing of it is
    // ticked but a correction made in place ("maat 42, nee 43"), the later
    // value is suggested, and `doubts` gets every value the note gave it.
    // `source`: "text" for a note, "instruction" for the seller's AI
    // instruction ("text" when empty).
    // `doubts`, when given, gets what the note says against the values of
    // the photos or an answer (NoteDoubts).
    Record facts(const QString& note, const QString& source = "text", NoteDoubts* doubts = nullptr) const;

private:
    struct Option;
    struct Aspect;
    struct Clauses;
    // What the note gives the aspect `ai` (note_values.h), what it labels,
    // states and names; `doubted` gets what it says against an answer's
    // values of it.
    FieldValues aspect_values(size_t ai, Clauses& clauses, QStringList& doubted) const;
    // Gives each value in words of its own after words that take back
    // (NoteStatements::words_given) to the aspect it gives again.
    void give_words(const FieldValues& words, std::vector<FieldValues>& aspects) const;
    bool names_another(size_t ai, int option, Clauses& clauses) const;
    bool names_another_option(const QString& clause, const Aspect& own, const QString& option) const;
    // The fields whose value the note's words say is wrong or none.
    void doubt_fields(const NoteStatements& said, NoteDoubts& doubts) const;
    std::vector<Aspect> m_aspects;
    StatementReader m_statements;
};

// The reader of an aspect list, made once and kept for the notes that
// follow: a review build, a table or an assistant reads many notes against
// one category. The last few lists are kept; a reader is shared between
// threads, which only read it.
std::shared_ptr<const NoteFactReader> note_fact_reader(const Record& aspects);

// The same with the kept reader of the aspect list.
Record _extract_direct_note_facts(const QString& note, const Record& aspects = Record::array(),
                                  const QString& source = "text");

}  // namespace qv::ai
