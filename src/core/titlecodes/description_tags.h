#pragma once
// Tags of a description template: {{title}}, {{description}} (also
// {{beschrijving}}), {{image}} / {{picture}} and their numbered forms
// {{image1}}, {{ Picture 3 }}. Braces, optional blanks, the word in any case,
// for pictures an optional number. Values are always inserted literally: a
// "$1" or "\1" in a title comes out as written.

#include <QString>
#include <QStringList>
#include <optional>

namespace qv::utils {

// &, <, >, " and ' as character references.
QString html_escape(const QString& text);

// <img src="URL" alt="ALT" style="max-width:100%;height:auto;" /> with both
// values escaped.
QString _img_tag(const QString& url, const QString& alt);

// The centred logo <img> element that both template editors insert, for an
// http(s) address only: anything else would point at the seller's own
// computer or run as script in the listing. The address is escaped, so it
// cannot break out of its attribute.
std::optional<QString> logo_image_tag(const QString& url);

// Numbered picture tags take the N-th address (removed when N is 0, beyond the
// list or that address is empty); then the unnumbered ones take the next
// non-empty address from the first on, whatever the numbered tags used.
// An empty template gives an empty text.
QString replace_image_tags(const QString& html_in, const QStringList& urls);

// Every tag whose word is one of `words` (any case, optional blanks inside the
// braces, no number) replaced by `value`, literally.
QString replace_text_tags(const QString& html, const QStringList& words, const QString& value);

// {{title}} -> title, literally (the caller escapes when it must).
QString replace_title_tags(const QString& html, const QString& title);

// {{description}} and {{beschrijving}} -> description, literally.
QString replace_description_tags(const QString& html, const QString& description);

}  // namespace qv::utils
