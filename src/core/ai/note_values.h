#pragma once
// One list per field of what a note gives it, and the one rule that decides
// from that list what is ticked.
//
// The reader (statements.h, note_facts.h) puts into a field's list every
// value the note gives the field, in the note's order: the value it states
// or names after the field's name, the values it gives again after it
// (another number of the field, a later "name: value", words of their own
// after a correction), and each with the words beside it that correct it or
// take it back ("nee", "I mean", "sorry", "typo"), wherever they stand.
// Once the note takes a value of a field back, no value of that field is
// ticked and the later one is only suggested; an answer's value the note
// gave the field is only shown. The one exception is a correction made in
// place: a correction's words right before a value the field knows, right
// after the value it corrects, and nothing after it that takes it back
// ("maat 42, nee 43", "Color black, I mean blue").

#include <QString>
#include <QStringList>
#include <vector>

namespace qv::ai {

// How surely a reading says the value: a "name: value" line, a statement
// form, or only a mention in prose.
enum class Tier { None = 0, Suggestion, Direct, Explicit };

// What the words of a note do to a value beside it (bits).
enum ValueMark : quint16 {
    // The reader leaves it unsure (a hedge, a doubt, a question, another
    // option beside it): at most suggested.
    kUnsure = 1,
    // The reader reads it as a value the note gives the field after another
    // one (a later "name: value", a later number of the field).
    kGivenTwice = 2,
    // A correction stands right before it ("nee 43", "I mean 30", "no wait,
    // £30"); an apology or a slip's word ("sorry, 43", "typo, 25", "nope,
    // it's navy").
    kAfterCorrection = 4,
    kAfterApology = 8,
    // A correction or a slip's word closes its clause right after it ("35 I
    // mean", "25 bedoel ik"); an apology ("35, oops", "25 euro sorry").
    kCorrectedAfter = 16,
    kApologyAfter = 32,
    // None of the field's options (a size the category does not offer, a
    // colour no option names, a brand of free text): never put in place.
    kUnknown = 64,
    // The note takes it back with nothing in its place ("Kleur: zwart, nee
    // toch niet", "Nike" of "Brand: Nike no Adidas").
    kTakenBack = 128,
    // Only its place is read: a number or an option the note names, which
    // counts as a value of the field only where words beside it correct it
    // or take it back; never ticked or suggested otherwise.
    kPlaceOnly = 256,
    // A word of the field stands beside it ("maat 47", "Staat: gebruikt"):
    // a value the note gives the field, one of its options or not, even
    // where only its place is read; two such values give it twice.
    kNamed = 512,
};

inline constexpr quint16 kWordsBefore = kAfterCorrection | kAfterApology;
inline constexpr quint16 kWordsAfter = kCorrectedAfter | kApologyAfter;

struct NoteValue {
    QString value;        // as the field writes it: a price with 2 decimals, an option, words
    qsizetype at = -1;    // where it begins in the note; -1 where the reader gives no place
    Tier tier = Tier::Suggestion;  // Direct or Explicit: the reader would tick it
    quint16 marks = 0;
};
using FieldValues = std::vector<NoteValue>;

// A word that takes a value back or excuses a slip, and the values it may
// stand beside: the one that begins right after it (`next_at`: past words
// that only lead in, in its clause or, when it stands alone in its clause,
// the next one; none where it closes a clause after a value: "navy I
// meant"), and, when it closes its clause, the last one before it (begun at
// `previous_from` or later, before `at`).
struct TakeBackWord {
    enum Kind : quint8 { Correction, Apology, Slip };
    Kind kind = Correction;
    qsizetype at = 0;
    qsizetype next_at = -1;
    bool closes = false;
    qsizetype previous_from = -1;
};

// Marks the values of every field with the words beside them: each word
// marks the value that begins right after it, or where there is none and
// it closes its clause, the last value before it.
void mark_take_backs(const std::vector<FieldValues*>& fields, const std::vector<TakeBackWord>& words);

struct FieldVerdict {
    QString ticked;        // "" for none
    Tier tier = Tier::None;
    QString suggested;     // shown, not ticked ("" for none)
    QStringList doubted;   // the note's values whose same value in an answer is only shown
    bool taken_back = false;
};

// What is ticked of a field. The values are compared without case.
//  - The note takes a value back where two different values of the field
//    stand in the list and words beside one of them correct it or take it
//    back, or the reader gives one again (kGivenTwice), or where words of
//    the field name two values (kNamed: "Size 42, size 47"), or a value is
//    taken back with nothing in its place (kTakenBack). Then nothing is
//    ticked but a correction made in place: exactly two values, the later
//    known, with a correction's words and no others between them, and no
//    apology after it. The later value is suggested; every value the note
//    gave is doubted, the one ticked aside.
//  - Otherwise what the reader makes of the note, which the list opens
//    with, stands: ticked where it is stated (tier Direct or above, not
//    unsure), else suggested.
FieldVerdict decide_field(const FieldValues& values);

}  // namespace qv::ai
