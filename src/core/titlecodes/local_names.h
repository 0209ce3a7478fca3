#pragma once
// Photo file names as the listings manager reads them: the title before the
// first "[", price and quantity from the last word, codes after the last "]",
// groups of local photos across folders.
//
// Two process-wide switches, refreshed by the manager from the settings:
// the bare-price switch (reads "Red Vase 995" as 9.95) and the active
// file-name translation table. Both are safe to read from any thread.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

#include "titlecodes/filename_translate.h"
#include "base/record.h"

namespace qv::logic {

// The manager's picture extensions, lower-case with the dot.
const QStringList& MANAGER_IMAGE_EXTS();

// The bare-price switch (false at start).
void _set_parse_title_price_enabled(bool value);
bool _parse_title_price_enabled();

// The active translation table (empty at start; nothing or {} empties it).
void _set_filename_translations(const Record& table);
Record FILENAME_TRANSLATIONS();

// Every trailing picture extension removed while something stays before it
// ("Tatra 195x2.jpg.jpg" -> "Tatra 195x2", ".jpg" stays), then the active (or
// given) translation table applied.
QString _image_stem(const QString& file_name);
QString _image_stem(const QString& file_name, const utils::TranslationTable& table);

// Runs of whitespace as one blank, ends trimmed.
QString _norm_ws(const QString& text);

// True when the extension, lower-cased, is one of MANAGER_IMAGE_EXTS.
bool _is_image_path(const QString& path);

// Upper-case codes found after the last "]" (price form removed), in the
// order of `known_codes` (callers pass them longest first), each once.
QStringList _tokens_after_last_bracket_before_price(const QString& stem, const QStringList& known_codes);

// Price (or nothing) and quantity (at least 1) of a stem.
struct StemPrice {
    std::optional<double> price;
    int quantity = 1;
};
StemPrice _parse_price_qty_from_stem(const QString& stem);
StemPrice _parse_price_qty_from_stem(const QString& stem, bool bare_price_enabled);

// The title of a stem.
QString _clean_title_from_stem(const QString& stem);
QString _clean_title_from_stem(const QString& stem, bool bare_price_enabled);

// Main name -> that group's paths sorted as text; groups in the order their
// first stem was met. The main-name rule counts ASCII letters only, and a
// shorter stem is looked up among all the stems of the call.
using LocalGroups = QList<QPair<QString, QStringList>>;
LocalGroups _group_local_images(const QStringList& paths);
LocalGroups _group_local_images(const QStringList& paths, const utils::TranslationTable& table);

}  // namespace qv::logic
