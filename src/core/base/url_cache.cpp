#include "base/url_cache.h"

#include <QCryptographicHash>
#include <QDir>

#include "settings/config.h"

namespace qv {

QString _url_cache_basename(const QString& url) {
    QString t = url.trimmed().toLower();
    if (t.contains(QStringLiteral("://"))) {
        const qsizetype q = t.indexOf(u'?');
        const qsizetype f = t.indexOf(u'#');
        qsizetype cut = t.size();
        if (q >= 0) cut = std::min(cut, q);
        if (f >= 0) cut = std::min(cut, f);
        t.truncate(cut);
    }
    const QByteArray h = QCryptographicHash::hash(t.toUtf8(), QCryptographicHash::Md5).toHex();
    return QStringLiteral("img_") + QString::fromLatin1(h) + QStringLiteral(".jpg");
}

QString _cache_root() {
    const QString root = utils::user_config_dir() + QStringLiteral("/varistack_cache");
    QDir().mkpath(root);
    return root;
}

QString _url_cache_path(const QString& url) { return _cache_root() + u'/' + _url_cache_basename(url); }

}  // namespace qv
