/*
 * Escapes text for HTML through Qt; the tag replacers return their HTML unchanged whatever values
 * they are given, and _img_tag returns an empty string.
 */
#include "utils/description_tags.h"

namespace qv::utils {
QString html_escape(const QString& t) { return t.toHtmlEscaped(); }
QString _img_tag(const QString&, const QString&) { return {}; }
QString replace_image_tags(const QString& html_in, const QStringList&) { return html_in; }
QString replace_text_tags(const QString& html, const QStringList&, const QString&) { return html; }
QString replace_title_tags(const QString& html, const QString&) { return html; }
QString replace_description_tags(const QString& html, const QString&) { return html; }
}  // namespace qv::utils
