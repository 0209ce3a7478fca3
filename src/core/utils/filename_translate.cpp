/*
 * Returns text unchanged; the Record passed to either form has no influence.
 */
#include "utils/filename_translate.h"

namespace qv::utils {
TranslationTable::TranslationTable(const Record&) {}
QString TranslationTable::apply(const QString& text) const { return text; }
QString apply_translations(const QString& text, const Record&) { return text; }
}  // namespace qv::utils
