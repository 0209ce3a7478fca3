#pragma once
// Facts the seller states outright in a note or in the AI instruction: a
// price, a quantity, a condition, "Aspect: value", or the one allowed option
// of an aspect that the text names. They carry a high accuracy, since what the
// seller says is worth more than what the AI guesses.

#include <QString>
#include <QStringList>

#include "base/record.h"

namespace qv::ai {

// The accuracy of a stated fact: tier "explicit" 100, "direct" 88, any other
// ("loose") 70; +8 (at most 100) from an instruction, except for explicit.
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

// The fact map of a note: "Price", "Quantity", "Condition" and aspect names
// to facts {value, source, accuracy}. `aspects`: aspect records (only `name`
// and `values` are read). `source`: "text" for a note, "instruction" for the
// seller's AI instruction ("text" when empty).
Record _extract_direct_note_facts(const QString& note, const Record& aspects = Record::array(),
                                  const QString& source = "text");

}  // namespace qv::ai
