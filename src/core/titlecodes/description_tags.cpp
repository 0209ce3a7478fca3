/*
 * Builds image tags and fills the {{...}} tags of an HTML text. Both kinds of replacement walk the
 * matches once from left to right, copying the text between them, so inserted text is not searched
 * for tags in the same call. Image addresses and alt texts pass through html_escape on their way
 * into an attribute, while text tags insert their value exactly as given, markup included. The
 * title and description patterns are kept between calls; replace_text_tags builds its pattern each
 * time.
 */
#include "titlecodes/description_tags.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace qv::utils {

// Covers both kinds of quote, so the result fits an attribute quoted either way. Text that is
// already escaped is escaped again: "&amp;" becomes "&amp;amp;", so call it once per value.
QString html_escape(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        case u'\'': out += u"&#x27;"; break;
        default: out += c;
        }
    }
    return out;
}

QString _img_tag(const QString& url, const QString& alt) {
    return QStringLiteral("<img src=\"") + html_escape(url) + QStringLiteral("\" alt=\"") + html_escape(alt) +
           QStringLiteral("\" style=\"max-width:100%;height:auto;\" />");
}

std::optional<QString> logo_image_tag(const QString& url) {
    const QString u = url.trimmed();
    const QUrl parsed(u, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    // Only an absolute http or https address with a host gets a tag, so "logo.png" gives nothing.
    // Strict parsing refuses a malformed address instead of correcting it.
    if (!parsed.isValid() || (scheme != "http" && scheme != "https") || parsed.host().isEmpty()) return std::nullopt;
    return QStringLiteral("<img src=\"") + html_escape(u) +
           QStringLiteral("\" alt=\"Logo\" style=\"max-width:300px;display:block;margin:0 auto 12px;\" />");
}

QString replace_image_tags(const QString& html_in, const QStringList& urls) {
    if (html_in.isEmpty()) return QString("");
    static const QRegularExpression tag(QStringLiteral(R"(\{\{\s*(?:image|picture)\s*(\d*)\s*\}\})"),
                                        QRegularExpression::CaseInsensitiveOption |
                                            QRegularExpression::UseUnicodePropertiesOption);
    // One pass over the template: numbered tags look up their address, the
    // unnumbered ones walk a cursor of their own. Replaced text is never
    // scanned again, so an address holding "{{image}}" stays as it is.
    QString out;
    out.reserve(html_in.size() + urls.size() * 96);
    // Only unnumbered tags move the cursor. With addresses a and b, "{{image 1}}{{image}}"
    // therefore shows a twice.
    qsizetype cursor = 0;
    qsizetype copied = 0;
    auto it = tag.globalMatch(html_in);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(html_in).mid(copied, m.capturedStart() - copied);
        copied = m.capturedEnd();
        const QString number = m.captured(1);
        if (!number.isEmpty()) {
            // Digits of any script; a number past the list needs no exact value.
            qlonglong n = 0;
            for (const char32_t c : number.toUcs4()) {
                n = n * 10 + std::max(0, QChar::digitValue(c));
                // Stopping as soon as n passes the list keeps it small, so a tag with a very long
                // number cannot overflow it.
                if (n > urls.size()) break;
            }
            // Number 0, a number past the list or an empty address puts nothing in the tag's
            // place, and the tag itself still disappears.
            if (n >= 1 && n <= urls.size() && !urls[n - 1].isEmpty())
                out += _img_tag(urls[n - 1], QStringLiteral("Listing image %1").arg(n));
            continue;
        }
        while (cursor < urls.size() && urls[cursor].isEmpty()) ++cursor;
        if (cursor < urls.size()) {
            // The alt text gives the place in the list, not the count of images shown: if the
            // first address is empty, the first unnumbered tag shows "Listing image 2". Once the
            // addresses run out, further tags are simply removed.
            out += _img_tag(urls[cursor], QStringLiteral("Listing image %1").arg(cursor + 1));
            ++cursor;
        }
    }
    out += QStringView(html_in).mid(copied);
    return out;
}

namespace {

QRegularExpression text_tag_pattern(const QStringList& words) {
    QStringList escaped;
    // Escaping makes a word match literally, so a point or bracket in it does not act as pattern
    // syntax.
    for (const QString& w : words) escaped << QRegularExpression::escape(w);
    return QRegularExpression(QStringLiteral(R"(\{\{\s*(?:%1)\s*\}\})").arg(escaped.join(u'|')),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::UseUnicodePropertiesOption);
}

QString replace_matches(const QString& html, const QRegularExpression& tag, const QString& value) {
    // Most texts a row is built from hold no tag at all.
    if (!html.contains(QLatin1String("{{"))) return html;
    // Spliced by hand: QString::replace would read "\1" in a title as a
    // back-reference.
    QString out;
    qsizetype copied = 0;
    auto it = tag.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(html).mid(copied, m.capturedStart() - copied);
        out += value;
        copied = m.capturedEnd();
    }
    out += QStringView(html).mid(copied);
    return out;
}

}  // namespace

QString replace_text_tags(const QString& html, const QStringList& words, const QString& value) {
    // Without words the alternation would be empty and match a bare "{{}}", so that case returns
    // the text unchanged.
    if (html.isEmpty() || words.isEmpty()) return html;
    return replace_matches(html, text_tag_pattern(words), value);
}

// Compiled once: publishing fills thousands of descriptions in one pass.
QString replace_title_tags(const QString& html, const QString& title) {
    static const QRegularExpression tag = text_tag_pattern({QStringLiteral("title")});
    return replace_matches(html, tag, title);
}

QString replace_description_tags(const QString& html, const QString& description) {
    static const QRegularExpression tag =
        text_tag_pattern({QStringLiteral("description"), QStringLiteral("beschrijving")});
    return replace_matches(html, tag, description);
}

}  // namespace qv::utils
