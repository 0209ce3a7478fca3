#pragma once
// Translation tables the manager matches foreign names with: aspect names and
// country names in Dutch, German, French, Italian and Spanish to English, and
// the columns of an inkFrog CSV export that never hold item specifics.
// All keys are lower case, accents as written in their languages.

#include <QHash>
#include <QSet>
#include <QString>

namespace qv::manager {

// Lower-case foreign aspect name -> English aspect name ("kleur" -> "Colour").
const QHash<QString, QString>& ASPECT_NAME_EN();
// Lower-case foreign country name -> English country name ("duitsland" -> "Germany").
const QHash<QString, QString>& COUNTRY_NAMES_EN();
// Lower-case column names of an inkFrog CSV export that are not item specifics.
const QSet<QString>& INKFROG_RESERVED_COLS();

}  // namespace qv::manager
