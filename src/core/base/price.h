#pragma once
// The one price reader of the program. Sellers type and export prices the way
// their country writes them, so "12,50", "1.234,56", "1,234.50", "€ 9,95",
// "EUR 12,-" and "1 299.00 $" all read as the amount they mean. Sorting by
// price uses the same reader, so a column sorts as the seller reads it.

#include <QString>
#include <optional>
#include <vector>

#include "base/record.h"

namespace qv {

// The amount, or nothing when the text holds no readable number (blank, words,
// "12,5,0", ". 0"). A currency sign or code at either end (with the dot of an
// abbreviation: "ca. 25" is 25) and a sign ("-", "+", the minus sign "−") are
// allowed; digits of every script count. One or two dashes after the last
// mark say there are no cents ("25,-", "25,--", "1.250,–", "199:-"): that mark
// is the decimal mark and any mark before it groups thousands ("1.250,-" and
// "1,250.-" are 1250; "1.250.-" is no number). Blanks of
// every width and apostrophes group thousands between digits only: a first
// group of one to three digits, then groups of three ("1 250,00", "1'234.50";
// "12 50" is no number). With both "." and "," the later one is the decimal
// mark; a single mark followed by exactly three digits after a non-zero whole
// part of one to three digits groups thousands ("1.234" is 1234), any other
// single mark is the decimal mark ("12,5" is 12.5). The Arabic separators
// say which they are ("١٢٫٥٠" is 12.5).
std::optional<double> read_price(const QString& text);
// A price a program wrote (a bulk-listing export), where a lone "." is the
// decimal point: "19.999" is 19.999, not 19999; otherwise read as above.
// `ambiguous` (when given) tells whether the text is one that a person's
// typing could mean otherwise: a single "." or "," before exactly three digits.
std::optional<double> read_written_price(const QString& text, bool* ambiguous = nullptr);
// The same for a stored value: numbers as they are, texts through read_price.
std::optional<double> read_price(const Record& value);

// A number written in free text (a note, an answer, a description).
struct TextAmount {
    qsizetype start = 0;  // its sign, leading mark or first digit
    qsizetype end = 0;    // one past its last digit
    // Where a blank first joined two digit groups ("1 250"), -1 for none:
    // callers that know the words around it may read the groups apart
    // ("maat 42 250 euro").
    qsizetype first_gap = -1;
    // Written with an exponent ("5e-7", "1e308"): a number, but no amount.
    bool exponent = false;
    // read_price of the number's text; nothing for an exponent form or a
    // text that reads as no number ("12.03.2024").
    std::optional<double> value;
};
// Every number of the text in order, as read_price reads it. A sign counts
// when it touches the digits or the currency sign before them ("-5", "−€ 5"),
// the minus sign "−" also with a blank between ("− 5"); a hyphen between
// blanks, in a range or in a word is no sign ("Jas - 40", "10-15",
// "t-shirt"). Digits glued to a word after a letter ("mp3", "A4") are no number.
// A lone leading "." belongs to the number (".5"); a lone leading "," only at
// the start or after a blank ("Jas (maat M),25 euro" is 25).
std::vector<TextAmount> find_amounts(const QString& text);

}  // namespace qv
