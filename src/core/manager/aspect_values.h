#pragma once
// The allowed options of a category aspect and a value brought to the
// aspect's own spelling of an option. Aspect record: {"name", "required",
// "values" (texts, or records with "value", "localizedValue" or "text"),
// "mode", "selection_only"}.

#include <QString>
#include <QStringList>

#include "base/record.h"

namespace qv::manager {

// The distinct option texts of an aspect's `values`, in order: a record's
// `value`, else `localizedValue`, else `text`; other values as text; trimmed;
// empty ones and repeats without case dropped (the first form stays).
QStringList _extract_aspect_options(const Record& values);

// The key two spellings of one option share: lower case, "&" read as "and",
// only the letters a to z and the digits kept ("T-Shirts & Tops" ->
// "tshirtsandtops").
QString option_match_key(const QString& text);

// The value in the aspect's own form: "" for an empty value; the trimmed
// value when the aspect has no options; the option equal to it without case,
// else the option with the same match key, else "".
QString _canonicalize_specific_value(const QString& value, const Record& aspect);

}  // namespace qv::manager
