#pragma once
// Small text helpers the AI rules share: collapsing white space, whole-word
// search, whole numbers the way the AI answers send them.

#include <QString>
#include <QStringList>
#include <optional>

#include "base/record.h"

namespace qv::ai {

// Runs of white space (line breaks included) as one blank, ends trimmed.
QString collapsed(const QString& text);
QString collapsed(const Record& value);  // the value's text, collapsed
// Each line collapsed, blank lines left out, the lines joined by "\n".
QString collapsed_lines(const QString& text);
QString collapsed_lines(const Record& value);  // the value's text
// collapsed(...).toLower()
QString lower_collapsed(const QString& text);

// Strips the given characters from both ends.
QString strip_chars(const QString& text, const QString& chars);

// True when `phrase` occurs in `text` where its ends are not glued to a
// letter or digit of the text ("uk" is not found in "stuks", "new" is not
// found in "renewed"). Both are compared as given (callers lower-case).
bool contains_words(const QString& text, const QString& phrase);
// True when any of the phrases occurs as whole words.
bool contains_any_words(const QString& text, std::initializer_list<const char*> phrases);

// to_number cut towards zero (int(float(x))); unreadable gives 0.
int whole_or_zero(const Record& value);

// A percent the server states, cut to a whole number within 0..100 (an
// answer of 1e308 is no surer than 100); unreadable gives 0.
int whole_percent(const Record& value);

// A list value, or a one-entry list for a text; anything else is empty.
Record as_list(const Record& value);

// Blanks, "-", ",", ":" and ";" off both ends, after collapsing.
QString clean_term(const Record& value);

// The first n characters of the text (counted in code points, so a picture
// character is never cut in half).
QString first_chars(const QString& text, int n);

// The first 12 hexadecimal digits of the SHA-1 of the text's UTF-8.
QString sha1_12(const QString& text);

}  // namespace qv::ai
