#pragma once
// What a seller's note states outright, as opposed to what its words merely
// mention. A price, a quantity, a condition or an aspect's option counts as
// stated only when a clause of the note is written in one of the forms
// sellers use to state the value of the listing ("Prijs: € 25", "25 € VB",
// "£40 ono", "2 beschikbaar", "zo goed als nieuw", "100% katoen"); every
// other mention ("bought for £80", "new battery fitted", "leather look") is
// at most a suggestion. The forms are data, one table per language
// (note_languages.h); a note is read with the forms of its own languages,
// and one written in a language that is not claimed states nothing.
//
// A clause ends at a line break, a comma or semicolon (not one between two
// digits), a full stop followed by a blank (not one that ends a known
// abbreviation such as "ca." or "z.g.a.n."), "!", "?", a bracket, a list
// bullet, and a word such as "but", "maar", "aber" or "mais"; a line that
// ends in ":" goes on on the next line. Inside a clause the words must all
// belong to statements, joiners ("en", "and", "&", "-", "/") or remarks that
// state nothing ("met doos", "free shipping", "was £60"); a clause with any
// other word states nothing, except an asking price at its end ("...
// vraagprijs 45 euro"). What stands in brackets and a question state
// nothing. An amount alone in its clause is what the clause before names
// when that clause names shipping or another price without an amount
// ("Verzenden via PostNL, € 6,95"), and an amount right before a shipping
// word is its cost ("only £3.50 postage"). Two different values of a field
// state none, labelled or not, unless a word says the later replaces the
// earlier ("nu", "now", "jetzt", "maintenant"; a number without a currency
// after such a word only in the place of another price: "was 40 nu 30", not
// "prijs 30 euro, nu nog 2"); a price per piece beside
// another offer ("$10 each, 3 for $25") is none. An option that is a number
// ("42") is stated only alone in its clause or after the aspect's name.
//
// A statement stands only where the whole note agrees with it: nothing else
// in it reads as another value of the field (an amount the prose may ask,
// "nu nog 2" after a price in euros, a count, a condition word, an option),
// and nothing after it takes it back, denies it or leaves it unsure (in the
// next clause or a bracket after it: "nee 30 euro", "not real", "(denk
// ik)"), nor a hedge beside it leaves it unsure (Hedge: "nieuw (bijna)",
// "leather (look)", "zwart, eerder donkerblauw", "doesn't work without the
// charger"). A correction puts its own value in place ("maat 42, nee 43"). A
// condition beside a purchase or an earlier price is the item as it was ("was
// £60 new", "nieuw gekocht"). A day and a month with their full stop
// ("24.12.") are a date; a fraction sign stays with its number ("40⅔"); a
// currency sign glued to the number after it is that number's ("1965 €12").
//
// A price, a count or a size that is a number stands only where the note
// gives no other value of its field after it, whatever words stand between
// ("Prijs 30 euro, sorry, ik bedoel 25", "Maat 42, excuseer, 't is 43", "3
// available, sorry meant 2"): a later number with no role of its own
// (LooseNumber) is such a value; where the note gives two, neither stands
// and the later is kept to suggest. A number is of the field its words or
// its clause give it (a size's or a count's word, an age, another cost; a
// negation denies it), and where they give none, of the field of the number
// before it that it is near: "Price £30. Size 42, also fits 43" gives the
// size again, not the price; a far number with no word of a field is no
// price given again ("prijs 12, 1965"), nor is what the item fits ("£25,
// fits 43"). A correction takes back only what the clause before it
// states of its own value's field ("£30. Oops, 3 available"). What the
// seller wants in exchange, looks for or compares with ("Ruilen tegen maat
// 42", "looking for size 42", "bigger than a 42") is no value of the item
// at all. In a clause without punctuation a field's name opens a statement
// as a comma would ("Kleur zwart maat 42 prijs 35 euro").
//
// The reader also places every value it finds of each field, what the note
// takes back included, and the words that take back (NoteStatements'
// placed values): what is ticked at last is decided field by field over
// those lists (note_values.h), whichever side of a value the words stand.

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "ai/note_languages.h"
#include "ai/note_values.h"

namespace qv::ai {

struct Reading {
    QString value;  // a price with 2 decimals, a whole quantity, a condition label, an option
    Tier tier = Tier::None;
    bool stated() const { return tier >= Tier::Direct; }
};

// The clauses of a note, as written (case kept), trimmed, empty ones left
// out; what a bracket adds stays with its clause, the bracket whole.
QStringList note_clauses(const QString& note);

// A number the note gives with no word that makes it something else: no
// unit after it ("30 cm", "2 jaar", "0,85 betaalkosten"), no noun that
// takes a number before it ("model 2000", "age 7"), no name it belongs to
// ("Air Max 90"), no shipping, other price or purchase around it
// ("verzending 5", "gekocht in 2019"), no date, time or measure ("24.12.",
// "18:00", "40 x 60"), no negation that denies it ("3 available not 2"),
// and not one the seller wants or compares with. The field its clause gives
// it is noted: a price's, a count's or a size's word beside it, a count's
// word that opens it or follows it further on in its clause ("il n'en reste
// plus que 2"), and otherwise the field of the number before it where it is
// near that one (`follows`: "Size 42, also fits 43", "3 left. Sorry, 4").
// A later one of the same field than a stated price, count or size that is
// a number is another value of it, whatever words stand between ("Prijs 30
// euro, sorry, ik bedoel 25", "3 available, sorry meant 2", "Maat 42,
// excuseer, 't is 43"); one of another field is not.
struct LooseNumber {
    enum class Field : quint8 { None, Price, Count, Size };
    QString text;            // as written, with cents a currency keeps ("12 € 50": "12.50")
    qsizetype at = 0;        // where it stands in the note
    bool price_word = false; // a price's word stands right before it or its tail after it ("für 3,50", "25 ono")
    bool price_label = false; // that word is a price's label or asking word ("prijs 25", "vraagprijs 25"), no head ("only 2")
    bool size_word = false;  // a size's label stands right before it ("maat 43")
    bool count_word = false; // a count's label before it or its unit after it ("aantal 2", "2 stuks", "3 left")
    bool pieces = false;     // only a count's unit marks it ("2 stuks", "3 pairs"): a set's pieces as well as a count
    bool currency = false;   // written with a currency ("€ 7")
    bool range = false;      // an end of a range ("£10 and £15", "20 tot 25 euro"): a later value, never an earlier one
    bool fits = false;       // what the item fits stands before it in its clause ("fits 43"): never a price
    // Where no word gives it a field: the field of the number before it,
    // when it is near that one (a fourth to four times it).
    Field follows = Field::None;
    // The field its words give it, else the one it follows.
    Field field() const {
        if (size_word) return Field::Size;
        if (count_word) return Field::Count;
        if (price_word || currency) return Field::Price;
        return follows;
    }
    // In a clause a correction or a doubt takes back ("Prijs 30 euro.
    // Pardon, 25"): no later value of a field, but an earlier one.
    bool taken_back = false;
};

// A value the note gives a field and then another one after it: neither is
// ticked, and the later may be suggested. An answer's earlier one is only
// shown where the later one reads as taking its place (`replaces`): a
// price's word or a currency marks it, or it is near the earlier one (a
// fourth to four times it: "Prijs 30 euro, bedoel 25"), not a count after a
// price ("10 € pièce, il n'en reste plus que 2").
struct GivenTwice {
    QString earlier, later;
    bool replaces = false;
    bool any() const { return !later.isEmpty(); }
};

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
    // The note's clauses as written (note_clauses), without what the seller
    // wants in exchange, looks for or compares with ("Ruilen tegen maat 42":
    // "Ruilen tegen"), where each begins in the note, and which ask
    // ("Iemand maat 42?"): a question states nothing.
    QStringList clauses;
    QList<qsizetype> clause_starts;
    QList<bool> clause_asks;
    // Numbers with no role of their own, in the note's order.
    std::vector<LooseNumber> loose_numbers;
    // A price, count or option that is a number followed by another value
    // of its field: the one stated, or where none is, the first number a
    // word of the field marks ("Prijs 30 euro bedoel 25"). The price, count
    // or option is then none. Per aspect the options (-1 for none).
    GivenTwice price_twice, quantity_twice;
    std::vector<std::pair<int, int>> options_twice;
    // Per aspect the options the note names as wanted in exchange, looked for
    // or compared with: not the item's, and an answer's same value is only shown.
    std::vector<QSet<int>> options_wanted;
    // The one count the note's numbers give with a count's word where it
    // states none ("£25, only 2 left", "il n'en reste plus que 2"): a
    // suggestion ("" for none or several).
    QString count_mentioned;
    // False when the note is written in a language that is not claimed.
    bool claimed = true;
    // The note lists prices (a price per piece beside another offer: "$10
    // each, 3 for $25"): it states none.
    bool price_list = false;
    // What the note gives each field, with places, for the take-back rule
    // (note_values.h), all kPlaceOnly: every price, count and condition its
    // clauses state or its numbers give, what a correction takes back
    // included ("Prijs 30 euro, sorry, 25, oops"); per aspect the options its
    // clauses state or name and the numbers a size's words give, options or
    // not ("Maat 42, excuseer, 't is 47"); the words of their own after words
    // that take back ("nope, it's navy", "sorry, Adidas"), which are no
    // field's until the fact reader gives them one; and the words that take
    // back.
    FieldValues price_values, quantity_values, condition_values, words_given;
    std::vector<FieldValues> option_values;  // an option as the category writes it, a number as written
    std::vector<TakeBackWord> take_backs;
    // The conditions and per aspect the options the note names with a hedge
    // beside them ("nieuw (bijna)", "leather (look)"): at most suggested,
    // and an AI's same value is only shown; and those it names only under a
    // negation ("geen leder", "not broken"), which an AI's value is not either.
    QSet<QString> conditions_hedged, conditions_denied;
    std::vector<QSet<int>> options_hedged, options_denied;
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

    // `named_aspect`: the aspect whose name the text follows (the value of
    // "Shoe size: 42 worn twice"), whose options that are numbers may open it.
    NoteStatements read(const QString& note, int named_aspect = -1) const;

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

// Words beside a value that leave it unsure, wherever they stand: right
// after it in its clause, opening a bracket after it, or opening the next
// clause. Each is a role of the language tables.
enum Hedge : quint8 {
    kApproximates = 1,   // "nieuw (bijna)", "neu, fast", "neuf (presque)": only near the value
    kLikens = 2,         // "Nike (Stil)", "leather (look)", "Zara (similar)": a look-alike
    kOffersOther = 4,    // "zwart (eerder donkerblauw)", "rot, eher orange": another value offered
    kProviso = 8,        // "only with", "unless": a condition of a condition ("not working, only with the charger")
    kProvisoAfterDenial = 16,  // "without", only after words that deny the item works ("doesn't work without the charger")
    // A later clause gives an option or a name again in words of its own,
    // after clauses that say nothing: "Zwart, sorry, donkerblauw", "Nike,
    // sorry, Adidas". No condition is ever given so.
    kGivenAgain = 32,
};
// The hedges that leave an aspect's option or a brand unsure.
inline constexpr quint8 kHedgesAValue = kApproximates | kLikens | kOffersOther | kGivenAgain;

// What a piece of a note (a clause, a bracket, a value) says of the value
// before it.
struct Doubt {
    // It opens with a correction: 2 for one that takes the value back ("nee",
    // "no wait", "ich meine", "pardon"), 1 for one that does so only before a
    // value of its own ("no 43", not "no box").
    int corrects = 0;
    QString corrected;       // what follows the correction's words, as written
    bool denies = false;     // "nep", "not real", "Fälschung", "contrefaçon"
    bool qualifies = false;  // "denk ik", "I think", "vielleicht", "peut-être"
    bool past = false;       // "gekocht", "damals", "was £60": the item as it was
    // It opens with a hedge (after words that only lead in: "well", "nou
    // ja", "actually"): Hedge bits; `hedge_alone` when nothing but fillers
    // follows it ("almost", "Stil", not "almost never used").
    quint8 hedge = 0;
    bool hedge_alone = false;
    // A hedge after its first word ("Nike style", "zwart eerder blauw").
    quint8 hedge_inside = 0;
    // A correction after words of their own that gives words of its own
    // ("Nike no Adidas", "Nike non Puma"), or a slip's or an apology's words
    // between two values ("Nike nope Adidas"): the words before it, taken
    // back, and the ones after it, as written; both empty for none.
    QString taken_back, given;
    // The opening hedge leaves the value before it unsure: an approximation
    // or a look-alike alone ("(Stil)", ", bijna"), an alternative with its
    // own words ("(eerder donkerblauw)").
    bool hedges() const { return (hedge & kOffersOther) || ((hedge & kHedgesAValue) && hedge_alone); }
    bool any() const { return corrects == 2 || denies || qualifies || past || hedges(); }
};
Doubt doubt_in(const QString& text);

// The values (of `values`, as given) the note names, as written in any case,
// with a hedge beside them that leaves them unsure, an approximation, a
// look-alike or an alternative offered ("Nike style trainers", "Nike
// (Stil)", "black (more like navy)"), or a look-alike word before them
// ("faux leather").
QSet<QString> hedged_in_note(const QString& note, const QStringList& values);

// The note with each clause on a line of its own, the clause ends written as
// "; ": for readers that look at words around a number or a word and must
// not look past the end of its clause.
QString clause_separated_text(const QString& note);

}  // namespace qv::ai
