#pragma once
// The one price reader of the program. Sellers type and export prices the way
// their country writes them, so "12,50", "1.234,56", "1,234.50", "€ 9,95",
// "EUR 12,-" and "1 299.00 $" all read as the amount they mean. Sorting by
// price uses the same reader, so a column sorts as the seller reads it.

#include <QString>
#include <optional>

#include "base/record.h"

namespace qv {

// The amount, or nothing when the text holds no readable number (blank, words,
// "12,5,0"). A currency sign or code at either end, blanks, apostrophes and
// thin spaces between digit groups and a trailing ",-" / ".-" are allowed.
// With both "." and "," the later one is the decimal mark; a single mark
// followed by exactly three digits after a non-zero whole part of one to
// three digits groups thousands ("1.234" is 1234), any other single mark is
// the decimal mark ("12,5" is 12.5).
std::optional<double> read_price(const QString& text);
// A price a program wrote (a bulk-listing export), where a lone "." is the
// decimal point: "19.999" is 19.999, not 19999; otherwise read as above.
// `ambiguous` (when given) tells whether the text is one that a person's
// typing could mean otherwise: a single "." or "," before exactly three digits.
std::optional<double> read_written_price(const QString& text, bool* ambiguous = nullptr);
// The same for a stored value: numbers as they are, texts through read_price.
std::optional<double> read_price(const Record& value);

}  // namespace qv
