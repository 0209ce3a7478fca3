/*
 * Gives fixed answers about picture names: stems and titles come back as they went in, and groups
 * and token lists come back empty. The setters store nothing, so no call changes a later one.
 */
#include "logic/local_names.h"

namespace qv::logic {
// One list is built on the first call and shared by every caller, so the reference stays valid
// until the program exits.
const QStringList& MANAGER_IMAGE_EXTS() { static const QStringList l; return l; }
void _set_parse_title_price_enabled(bool) {}
bool _parse_title_price_enabled() { return false; }
void _set_filename_translations(const Record&) {}
Record FILENAME_TRANSLATIONS() { return Record::object(); }
QString _image_stem(const QString& f) { return f; }
QString _image_stem(const QString& f, const utils::TranslationTable&) { return f; }
// Inner runs of whitespace shrink to one space too: " a  b " gives "a b".
QString _norm_ws(const QString& t) { return t.simplified(); }
bool _is_image_path(const QString&) { return false; }
QStringList _tokens_after_last_bracket_before_price(const QString&, const QStringList&) { return {}; }
StemPrice _parse_price_qty_from_stem(const QString&) { return {}; }
StemPrice _parse_price_qty_from_stem(const QString&, bool) { return {}; }
QString _clean_title_from_stem(const QString& s) { return s; }
QString _clean_title_from_stem(const QString& s, bool) { return s; }
LocalGroups _group_local_images(const QStringList&) { return {}; }
LocalGroups _group_local_images(const QStringList&, const utils::TranslationTable&) { return {}; }
}  // namespace qv::logic
