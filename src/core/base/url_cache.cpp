/*
 * Turns a picture address into its cache file path: canonical address, MD5, file name, then
 * folder. Any change to the canonical form changes the hash, and files stored under the old name
 * are no longer found.
 */
#include "base/url_cache.h"

#include <QCryptographicHash>
#include <QDir>

#include "settings/config.h"

namespace qv {

QString _url_cache_canonical(const QString& url) {
    const QString t = url.trimmed();
    const qsizetype sep = t.indexOf(QStringLiteral("://"));
    if (sep <= 0) return t;
    QString scheme = t.left(sep).toLower();
    for (QChar c : scheme)
        if (!(c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.')) return t;
    if (scheme == QStringLiteral("http")) scheme = QStringLiteral("https");
    QString rest = t.mid(sep + 3);
    // The fragment goes first, so that a "/" or "?" inside it cannot be taken for the end of the
    // host.
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) rest.truncate(hash);
    // The host may end at a query without a path: "Host.EU?Id=A" becomes "host.eu?Id=A".
    qsizetype host_end = rest.size();
    for (QChar stop : {u'/', u'?'}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0) host_end = std::min(host_end, at);
    }
    return scheme + QStringLiteral("://") + rest.left(host_end).toLower() + rest.mid(host_end);
}

QString _url_cache_basename(const QString& url) {
    const QByteArray h =
        QCryptographicHash::hash(_url_cache_canonical(url).toUtf8(), QCryptographicHash::Md5).toHex();
    return QStringLiteral("img_") + QString::fromLatin1(h) + QStringLiteral(".jpg");
}

QString _cache_root() {
    const QString root = utils::user_config_dir() + QStringLiteral("/varistack_cache");
    QDir().mkpath(root);
    return root;
}

QString _url_cache_path(const QString& url) { return _cache_root() + u'/' + _url_cache_basename(url); }

}  // namespace qv
