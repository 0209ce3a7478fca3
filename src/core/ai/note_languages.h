#pragma once
// The words sellers write in their notes, one table per language, each in a
// file of its own under ai/languages/. Every reader of a note takes its words
// from here: the statement reader (statements.cpp), the suggestion reader
// (the price and quantity a note's prose mentions, fact_rules.cpp), the
// negation reader (negation.cpp), the note facts (aspect labels and option
// aliases, note_facts.cpp) and the merge (names of one field, fact_merge.cpp).
// Adding a language is adding its table and naming it in note_languages.cpp.
//
// A language is claimed when notes written in it are read for statements.
// The words of a language that is not claimed only tell that a note is
// written in it: such a note states nothing, since what is known to be right
// cannot be told from it (its prose may name a shipping cost before a bare
// amount, a price paid, a price when new).
//
// Roles (NoteRole) of a table's entries (the field says what they are about: "price",
// "quantity", "condition", "option", a family of aspects such as "brand", or
// "any"):
//   Label        a field's name in "name: value"; price, quantity and condition
//                labels also state their value without the separator ("prijs
//                25"); for an aspect family ("brand", "colour", "material",
//                "size") the names a note may give the aspect ("Merk: Nike");
//                value "within" for a label that also names an aspect whose
//                name holds it as a word: "size" is a waist size too, while
//                "material" is no lining material
//   Name         another name of a field the merge looks a fact up under
//                ("fabrikant" for brand, "land van herkomst")
//   Head, Tail   words before and after a value: "voor £25", "25 € VB", "100% katoen"
//   Each, Bundle a price per piece or for all the pieces: "per stuk", "samen"
//   Asking       words that open an asking price even after prose: "vraagprijs"
//   Replaces     words that make a price replace the ones stated before it ("nu
//                25 euro", "now £30"); value "yields" for a name that is also
//                the price when new ("nieuwe prijs", "new price"): a later
//                price replaces it in turn
//   CostVerb     "kost", "costs", "kostet", "coûte": a price only where its
//                subject is the item or there is none
//   Subject      words that stand for the item before a cost verb ("het", "it")
//   Approx       "ca", "about", "etwa", "environ": before an amount, a price still
//   Unit         a quantity's unit: "2 stuks"
//   Value        a condition phrase and the condition it states (value)
//   LabelValue   a condition word that states one only after a condition label
//   ExtraHead, Extra, ExtraAfter, Remark
//                remarks that state nothing: "met doos", "incl. verzending"; an
//                ExtraHead of value "adds" adds a cost ("zzgl. Versand 4,99 €",
//                "plus postage £3"): the amount after it is that cost
//   Shipping     shipping, whose cost is no price
//   ShippingLink
//                a word between an amount and shipping, which makes the amount
//                shipping's cost: "£5 for postage", "5 € pour la livraison"
//   OtherPrice   another price before its amount: "was £60", "nieuwprijs"; value
//                "near" where it names one only right before the amount ("was"),
//                "shop" for a shop's price ("in de winkel €80", "Retail at John
//                Lewis"), "from" for the start of a range or a bid ("vanaf")
//   OtherAfter   words after an amount that make it another amount: "€ 10 korting",
//                "0.85 fees"
//   CostCompound
//                the last part of a compound word that names another cost after
//                its amount: "kosten" in "0,85 betaalkosten", "Gebühr" in "0,85 €
//                Servicegebühr"; only as part of a longer word
//   Adjective    words that make a price word another price: "original price"
//   RangeTo      the upper end of a range: "20 tot 25 euro"; value "between_numbers"
//                where it is one only between two numbers ("20 à 25 €", not "à 25 €")
//   AskingWord   words that mark the amount after them as asked (suggestions)
//   AskingAfter  words after an amount that mark it as asked (suggestions):
//                "ik wil er 25 euro voor hebben"
//   NumberNoun   words that take a number of their own: "model 2000", "nr 5", "age 7"
//   PickupAt     a word after pickup that names the place: "ophalen in Utrecht"
//   Pickup, Compatible, Joiner, Currency, Abbreviation, ClauseBreak
//                as their names say; an abbreviation's full stop ends no clause
//   LookalikeBefore, LookalikeAfter
//                words that make an option a look-alike: "faux leather",
//                "leather look"; the words after also do so opening a bracket
//                or the next clause ("Leder (Optik)", "Marke: Nike (Stil)")
//   Approximation
//                words that leave a value only near, right after it, opening
//                a bracket after it or the next clause: "nieuw (bijna)", "neu,
//                fast"; a price stays the price asked ("£30 (roughly)")
//   Alternative  words that offer another value beside one: "zwart (eerder
//                donkerblauw)", "rot, eher orange"; in a bracket anywhere
//   Proviso      a condition of a condition: "only with", "unless"; value
//                "denied" for "without", which makes one only after words
//                that deny the item works ("doesn't work without the charger",
//                not "kapot, zonder doos"); For parts beside one is unsure
//   Filler       words that only lead in: "nou ja", "well", "naja", "euh"
//   Wrong        words that say a field's value is wrong, in a clause that
//                names the field: "Kleur klopt niet", "Le prix proposé est trop
//                haut"; the value of the photos or an answer is only shown
//   Negation, NegationSuffix, Or, Free, FreeOf, Idiom
//                what the negation reader reads: "niet", "...n't", "no scratches
//                or dents", "defect-free", "free of damage", "broken in"; a
//                number right after a negation is denied ("3 available not 2")
//   Placeholder  a value that says there is none: "onbekend", "n/a"
//   PointerVerb, PointerTarget, PointerFiller
//                a pointer to elsewhere ("zie foto", "see label", "as pictured")
//                is no value of any field
//   Article      "de", "the", "der", "le": left off a value before it is looked up
//   OptionAlias  another word for an option of an aspect family ("size",
//                "country", "colour", "material"): value is the option's key
//                ("xl", "leer"), text the alias ("extra large", "leder")
//   Looks        a phrase that likens the item to a condition (value): "ziet er
//                nog nieuw uit", "looks new"; it states none
//   Past         a purchase or a time before: a condition beside it is the item
//                as it was ("nieuw gekocht", "damals neu"), an amount after it
//                no asking price ("je l'ai payée 150 euros")
//   Correction   words that take back a value: "nee", "no wait", "ich meine",
//                "pardon"; value "weak" for one that does so only before a
//                value of its own ("no 43", not "no box")
//   Apology      words that excuse a slip: "sorry", "my bad", "oops", "désolé";
//                beside a value given again they take the other one back
//   Slip         words that tell of a slip and state nothing themselves: "bedoel
//                ik", "meant", "typo", "nope", "Tippfehler", "erreur"; they
//                take a value back as an apology does, and after a value they
//                say it is the one meant ("25 bedoel ik")
//   Restate      words between a correction and the value it gives: "it's",
//                "'t is", "c'est du", "es ist"
//   Denial       words that say a value is not real: "nep", "not real",
//                "Fälschung", "contrefaçon"
//   Qualifier    words that leave a value unsure: "denk ik", "I think",
//                "vielleicht", "peut-être"
//   Wanted, Compared
//                what the seller wants in exchange, looks for or compares the
//                item with: the values after them in their clause are not the
//                item's ("ruilen tegen maat 42", "looking for size 42", "bigger
//                than a 42"); value "after" for a word written after the value,
//                which takes what stands before it ("maat 42 gezocht"); value
//                "verb" for a verb of exchange and "for" for the word that
//                opens what it is exchanged for, after the verb in its clause
//                ("ruil mijn 41 tegen een 42", "swap my 41 for a 42")
//   Measure      a unit a number measures in: "30 cm", "2 jaar", "3 keer"; such
//                a number is no later value of a price, count or size
//   Opener       a word that opens a sentence ("ik", "this", "ich", "nous"): a
//                value that begins with one is talk; value "speaker" for the
//                seller speaking of themselves, which is talk wherever it stands
//                ("weet ik niet")
//   Link         a word between a label and its value: "Quantité est 4"
//   Word         a word that only tells the language a note is written in

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

namespace qv::ai {

enum class NoteRole : quint8 {
    Label, Name, Head, Tail, Each, Bundle, Asking, Replaces, CostVerb, Subject, Approx, Unit, Value, LabelValue,
    ExtraHead, Extra, ExtraAfter, Remark, Shipping, ShippingLink, OtherPrice, OtherAfter, CostCompound, Adjective,
    RangeTo, AskingWord, AskingAfter, NumberNoun, PickupAt, Pickup, Compatible, Joiner, Currency, Abbreviation,
    ClauseBreak, LookalikeBefore, LookalikeAfter, Approximation, Alternative, Proviso, Filler, Apology, Wrong,
    Negation, NegationSuffix, Or, Free, FreeOf, Idiom, Placeholder, PointerVerb, PointerTarget, PointerFiller,
    Article, OptionAlias, Looks, Past, Correction, Denial, Qualifier, Wanted, Compared, Measure, Opener, Link, Slip,
    Restate, Word,
};
inline constexpr int kNoteRoles = static_cast<int>(NoteRole::Word) + 1;

struct NoteWord {
    const char* field;
    NoteRole role;
    const char* text;  // as a seller types it; "#" stands for a number
    const char* value = "";
};

struct NoteLanguage {
    const char* code;  // "nl", "en", ...; "*" for signs and words every language shares
    bool claimed;
    std::vector<NoteWord> words;
};

// Every table; the shared one ("*") first, then the claimed languages.
const std::vector<const NoteLanguage*>& note_languages();

// The marks sellers type for an apostrophe: "d'occasion", "d’occasion", "don`t".
bool is_note_apostrophe(QChar c);

// Lower case, accents taken off, apostrophes made plain: "État" -> "etat",
// "d’occasion" -> "d'occasion". Sellers type French and German with and
// without their accents.
QString fold_note_word(const QString& word);

// Bit i stands for note_languages()[i].
using LanguageSet = quint32;
inline constexpr LanguageSet kEveryLanguage = ~LanguageSet(0);

// One entry of the tables, with every language that lists it.
struct NoteEntry {
    QString field;
    NoteRole role;
    QString text;  // as the table writes it
    QString value;
    LanguageSet languages = 0;
};

// The tables compiled once.
class NoteWords {
public:
    NoteWords();

    const std::vector<NoteEntry>& entries() const { return m_entries; }
    // The entries of a role; an empty field stands for every field.
    std::vector<const NoteEntry*> entries(const QString& field, NoteRole role) const;
    // The one-word entries of a role, folded, with their languages ("" field: every field).
    const QHash<QString, LanguageSet>& words(const QString& field, NoteRole role) const;

    // The words whose full stop ends no clause, folded, without the full
    // stop: those listed as abbreviations, and every word the tables write
    // with one ("ca.", "z.g.a.n.", "nieuwpr.", "p.p.").
    const QSet<QString>& abbreviations() const { return m_abbreviations; }

    // The languages every note is read in: the shared table and the claimed languages.
    LanguageSet claimed() const { return m_claimed; }
    // The languages a note whose words (folded) are these is read in: the
    // claimed languages whose own words it holds (all of them when it holds
    // none), or 0 when at least two of its words, and more than of the
    // claimed languages, belong only to languages that are not claimed.
    // Words shorter than three letters tell no language.
    LanguageSet reading_languages(const QStringList& folded_words) const;
    // The languages whose own tables hold a folded word (the shared table and
    // option aliases aside).
    LanguageSet languages_of_word(const QString& folded_word) const { return m_language_of.value(folded_word, 0); }

private:
    std::vector<NoteEntry> m_entries;
    std::vector<QHash<QString, QHash<QString, LanguageSet>>> m_words;  // by role: field ("" for every field) -> word -> languages
    QHash<QString, LanguageSet> m_language_of;                    // a word of a language's table -> the languages
    QSet<QString> m_abbreviations;
    LanguageSet m_claimed = 0;
    LanguageSet m_shared = 0;
};

const NoteWords& note_words();

// The names a note may give an aspect of a family ("brand", "colour",
// "material", "size", "country of origin", "country of manufacture") in
// every language, lower case; empty for a name that is none of them. The
// family is found by the aspect's own name ("Merk", "Farbe", "Matière"), or
// by a label of several words whose every word the name holds
// ("Country/Region of Manufacture", "US Shoe Size").
QStringList aspect_family_labels(const QString& aspect_name);

// The labels of one word marked "within" that an aspect's name holds as words
// of its own, lower case: "size" in "Waist Size". They name that aspect too,
// though it is no member of their family.
QStringList labels_within_aspect_name(const QString& aspect_name);

// Every other name of the fields a field's name belongs to, lower case:
// "merk", "marke", "brand name" for "brand".
QStringList field_family_names(const QString& field);

// True for the fields whose entries are read as statements ("price",
// "quantity", "condition", "option" and "any"); the others name an aspect's
// family ("brand", "colour", ...).
bool is_statement_role_field(const QString& field);

// True when the folded word is a one-word entry of the role in one of the languages.
bool is_note_word(const QString& field, NoteRole role, const QString& folded_word,
                  LanguageSet languages = kEveryLanguage);

}  // namespace qv::ai
