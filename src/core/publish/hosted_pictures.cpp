/*
 * Maps the present state of a local photo on disk to the web address it was uploaded to. A photo
 * that is edited or replaced gives a different key, so its old address stays in the map but is no
 * longer found. Empty results stand for "not known" throughout, which lets callers chain a
 * fingerprint straight into a lookup.
 */
#include "publish/hosted_pictures.h"

#include <QDateTime>
#include <QFileInfo>

#include "imports/outside_input.h"
#include "manager/preview_model.h"

namespace qv::publish {

QString HostedPictures::fingerprint(const QString& path) {
    const QString value = path.trimmed();
    if (value.isEmpty() || imports::is_web_address(value)) return {};
    const QFileInfo file(value);
    if (!file.isFile()) return {};
    return QStringLiteral("%1|%2|%3").arg(manager::picture_path_key(value), QString::number(file.size()),
                                          QString::number(file.lastModified().toMSecsSinceEpoch()));
}

QHash<QString, QString> HostedPictures::fingerprints_of(const Record& items) {
    QHash<QString, QString> out;
    if (!items.is_array()) return out;
    for (const Record& item : items) {
        const Record* images = qv::find(item, "images");
        if (!images || !images->is_array()) continue;
        for (const Record& entry : *images) {
            const QString photo = to_text(entry).trimmed();
            // Only photos that gave a fingerprint are in the map, so a repeated entry without one
            // is tried again.
            if (out.contains(photo)) continue;
            if (const QString print = fingerprint(photo); !print.isEmpty()) out.insert(photo, print);
        }
    }
    return out;
}

QString HostedPictures::find(const QString& fingerprint) const {
    if (fingerprint.isEmpty()) return {};
    return m_by_print.value(fingerprint);
}

void HostedPictures::remember(const QString& fingerprint, const QString& address) {
    if (fingerprint.isEmpty() || address.trimmed().isEmpty()) return;
    m_by_print.insert(fingerprint, address.trimmed());
}

void HostedPictures::remember(const HostedPictures& other) {
    // Where both hold the same fingerprint, the address from `other` replaces the one here.
    for (auto it = other.m_by_print.cbegin(); it != other.m_by_print.cend(); ++it) m_by_print.insert(it.key(), it.value());
}

}  // namespace qv::publish
