#include "imports/outside_input.h"

#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

#include "titlecodes/local_names.h"

namespace qv::imports {

bool is_web_address(const QString& url) {
    const QString t = url.trimmed();
    if (!t.startsWith(u"http://", Qt::CaseInsensitive) && !t.startsWith(u"https://", Qt::CaseInsensitive))
        return false;
    const QUrl u(t, QUrl::TolerantMode);
    return u.isValid() && !u.host().isEmpty();
}

bool is_local_picture_file(const QString& path) {
    if (path.trimmed().isEmpty() || !logic::_is_image_path(path)) return false;
    const QFileInfo fi(path);
    if (!fi.isFile()) return false;
    QImageReader reader(path);
    const QSize size = reader.size();
    return reader.canRead() && size.isValid() && size.width() > 0 && size.height() > 0;
}

}  // namespace qv::imports
