#pragma once
// The one reader of negations in a seller's free text, shared by every rule
// that looks for a word there (a condition, an aspect's option): "niet
// kapot", "isn’t broken", "geen echt leer" and "defect-free" do not state
// what they name. Notes come in Dutch, English, German and French, typed,
// spoken or pasted from a phone, so apostrophes come in every shape.

#include <QString>
#include <initializer_list>

namespace qv::ai {

// The text as the readers search it: collapsed, lower case, every
// apostrophe (’ ‘ ʼ) a plain one.
QString negation_reading_text(const QString& text);

// True for a word that turns what follows it around: niet, geen, niks,
// niets, nooit, zonder, not, no, nothing, none, never, without, kein...,
// nicht, nichts, nie, ohne, pas, sans, aucun, jamais, rien; also "isn't",
// "wasnt" and every "...n't". `word` is in lower case.
bool is_negation_word(const QString& word);

// How a text names a phrase. A negation reaches forward over at most four
// words and never past the end of its clause (a punctuation mark, a dash
// between blanks, or "but", "and" and their Dutch, German and French words,
// each ending only a negation of its own language: the French "pas en cuir"
// is no Dutch "and"; an "or" keeps it going: "no scratches or dents"). A
// phrase followed by "-free", "-vrij" or "-frei" (or the word "free") is
// negated too; one that is part of an idiom ("broken in", "new price") is
// not named at all.
enum class Said {
    No,                  // not named
    Yes,                 // named, somewhere without a negation
    Negated,             // named only under a negation a few words back
    NegatedRightBefore,  // named under a negation right before it ("not used")
};

// `text` as negation_reading_text gives it; the phrase in lower case, found
// as whole words (its ends are not glued to a letter or digit of the text).
Said text_says(const QString& text, const QString& phrase);
Said text_says(const QString& text, std::initializer_list<const char*> phrases);

}  // namespace qv::ai
