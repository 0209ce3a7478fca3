#pragma once
// What a seller's note states outright, as opposed to what its words merely
// mention. A price, a quantity, a condition or an aspect's option counts as
// stated only when a clause of the note is written in one of the forms
// sellers use to state the value of the listing ("Prijs: € 25", "25 € VB",
// "£40 ono", "2 beschikbaar", "zo goed als nieuw", "100% katoen"); every
// other mention ("bought for £80", "new battery fitted", "leather look") is
// at most a suggestion. The forms are data, listed once in statements.cpp.
//
// A clause ends at a line break, a comma or semicolon (not one between two
// digits), a sentence's full stop, "!", "?", a bracket, a list bullet, and a
// word such as "but", "maar", "aber" or "mais"; a line that ends in ":" goes
// on on the next line. Inside a clause the words must all belong to
// statements, joiners ("en", "and", "&", "-", "/") or remarks that state
// nothing ("met doos", "free shipping", "was £60"); a clause with any other
// word states nothing, except an asking price at its end ("... vraagprijs 45
// euro"). What stands in brackets and a question state nothing. Two
// different values of a field state none; a price per piece beside another
// offer ("$10 each, 3 for $25") is none.

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace qv::ai {

// How surely a reading says the value: a "name: value" line, a statement
// form, or only a mention in prose.
enum class Tier { None = 0, Suggestion, Direct, Explicit };

struct Reading {
    QString value;  // a price with 2 decimals, a whole quantity, a condition label, an option
    Tier tier = Tier::None;
    bool stated() const { return tier >= Tier::Direct; }
};

// One entry of the list of statement forms.
struct StatementForm {
    const char* lang;   // "nl", "en", "de", "fr", or "*" for all
    const char* field;  // "price", "quantity", "condition", "option", "brand", "colour", "material", "size", "any"
    const char* role;   // see statements.cpp
    const char* text;   // the words, as a seller types them; "#" stands for a number
    const char* value;  // the condition a "value" form states; "" otherwise
};
const std::vector<StatementForm>& statement_forms();

// The labels of an aspect family ("brand", "colour", "material", "size") in
// every language, lower case; empty for a name that is none of them. The
// family is found by the aspect's own name ("Merk", "Farbe", "Matière").
QStringList aspect_family_labels(const QString& aspect_name);

// The clauses of a note, as written (case kept), trimmed, empty ones left
// out; what a bracket adds stays with its clause.
QStringList note_clauses(const QString& note);

struct NoteStatements {
    Reading price;      // stated only
    Reading quantity;   // stated only
    Reading condition;  // stated only: "New", "Like New", "Used", "For parts or not working", "Seller refurbished"
    // Per aspect, the option the note states; -1 where it states none or two.
    std::vector<int> options;
    // Only suggestions: the condition the note's words mention outside
    // statements ("" for none; negations, like-new phrases and words that
    // qualify a part taken into account), and per aspect the options its
    // words name where they are not denied and not a look-alike ("leather
    // look", "simili cuir" and "pas en cuir" name no leather).
    QString condition_mentioned;
    std::vector<std::vector<int>> mentioned;
    // The note's clauses as written (note_clauses).
    QStringList clauses;
};

// Reads notes against one list of aspect options; the option phrases are
// built once, when the reader is made.
class StatementReader {
public:
    // option_aliases[a][o]: the words that stand for option o of aspect a.
    explicit StatementReader(const std::vector<std::vector<QStringList>>& option_aliases = {});
    ~StatementReader();
    StatementReader(StatementReader&&) noexcept;
    StatementReader& operator=(StatementReader&&) noexcept;

    NoteStatements read(const QString& note) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// The note's statements without aspects (one reader shared by all callers).
NoteStatements read_note_statements(const QString& note);

// True when a value begins by naming what the item fits ("compatible with
// Philips", "fits Samsung", "passend für Bosch"): such a name is no brand of
// the item's own.
bool names_what_it_fits(const QString& value);

// The note with each clause on a line of its own, the clause ends written as
// "; ": for readers that look at words around a number or a word and must
// not look past the end of its clause.
QString clause_separated_text(const QString& note);

}  // namespace qv::ai
