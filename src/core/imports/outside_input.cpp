/*
 * Judges address texts with hand-written scans over string views, so the text is neither copied
 * nor looked up anywhere. One test demands a web scheme and a plausible host; the other looks at
 * the scheme alone.
 */
#include "imports/outside_input.h"

namespace qv::imports {

bool is_web_address(const QString& url) {
    const QStringView t = QStringView(url).trimmed();
    qsizetype rest = 0;
    if (t.startsWith(u"https://", Qt::CaseInsensitive)) rest = 8;
    else if (t.startsWith(u"http://", Qt::CaseInsensitive)) rest = 7;
    else return false;
    // The host: what stands before the path, query or fragment, without the
    // user part and the port. Checked by hand: thousands of addresses come
    // with one import.
    qsizetype end = rest;
    while (end < t.size() && t[end] != u'/' && t[end] != u'?' && t[end] != u'#') ++end;
    QStringView host = t.mid(rest, end - rest);
    // The last @ ends the user part: "u:p@host:80" becomes "host:80", and the port step below
    // leaves "host".
    const qsizetype at = host.lastIndexOf(u'@');
    if (at >= 0) host = host.mid(at + 1);
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        // Below 2 covers both a missing closing bracket (-1) and empty brackets (1).
        if (close < 2) return false;
        const QStringView after = host.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(u':')) return false;
        host = host.mid(1, close - 1);
    } else {
        const qsizetype colon = host.indexOf(u':');
        if (colon >= 0) {
            // A colon with nothing after it passes, as the loop then finds no character to refuse.
            for (QChar c : host.mid(colon + 1))
                if (!c.isDigit()) return false;
            host = host.left(colon);
        }
    }
    if (host.isEmpty()) return false;
    for (QChar c : host)
        if (c.isSpace() || c.unicode() < 0x20 || c == u'\\' || c == u'%' || c == u'@') return false;
    return true;
}

bool has_address_scheme(const QString& text) {
    const QStringView t = QStringView(text).trimmed();
    const qsizetype colon = t.indexOf(u':');
    // A colon at 1 is a drive letter and -1 means there is none; this test also keeps t[0] off an
    // empty text.
    if (colon < 2 || !t[0].isLetter() || t[0].unicode() > 0x7F) return false;
    for (QChar c : t.left(colon))
        if (c.unicode() > 0x7F || !(c.isLetterOrNumber() || c == u'+' || c == u'.' || c == u'-')) return false;
    return true;
}

}  // namespace qv::imports
