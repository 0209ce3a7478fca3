#include "publish/hosted_pictures.h"

#include <QDateTime>
#include <QFileInfo>

#include "imports/outside_input.h"
#include "publish/staging.h"

namespace qv::publish {

QString HostedPictures::fingerprint(const Record& item) {
    const Record* images = qv::find(item, "images");
    if (!images || !images->is_array()) return {};
    QStringList parts;
    bool local = false;
    int seen = 0;
    for (const Record& entry : *images) {
        if (seen++ == MAX_PICTURES_PER_ITEM) break;
        const QString value = to_text(entry).trimmed();
        if (value.isEmpty() || imports::is_web_address(value)) {
            parts << value;
            continue;
        }
        const QFileInfo file(value);
        local = local || file.isFile();
        parts << QStringLiteral("%1|%2|%3").arg(value, QString::number(file.size()),
                                                QString::number(file.lastModified().toMSecsSinceEpoch()));
    }
    return local ? parts.join(u'\n') : QString();
}

std::optional<QStringList> HostedPictures::find(const QString& key, const QString& fingerprint) const {
    if (key.isEmpty() || fingerprint.isEmpty()) return std::nullopt;
    auto it = m_by_key.constFind(key);
    if (it == m_by_key.constEnd() || it->first != fingerprint) return std::nullopt;
    return it->second;
}

void HostedPictures::remember(const QString& key, const QString& fingerprint, const QStringList& addresses) {
    if (key.isEmpty() || fingerprint.isEmpty() || addresses.isEmpty()) return;
    m_by_key.insert(key, {fingerprint, addresses});
}

}  // namespace qv::publish
