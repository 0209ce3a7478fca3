#pragma once
// Pictures of the bucket that an earlier press of "Review batch" already put
// on the server. Every upload counts against the seller's monthly picture
// allowance, so when a publish fails after its pictures went up (the draft
// upload was refused, the seller cancelled the retry), the next press sends
// the same photos only if they changed.
//
// An item's pictures are known by its key and a fingerprint of its local
// photos as they are now (path, size and modification time, in order); an
// item whose photos changed, or that has none, finds nothing.

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

#include "base/record.h"

namespace qv::publish {

class HostedPictures {
public:
    // The fingerprint of the item's local photos (its first 24 `images`
    // entries that are not web addresses); "" when it has none.
    static QString fingerprint(const Record& item);

    // The addresses remembered for the item while its photos are as
    // `fingerprint` says; nothing otherwise.
    std::optional<QStringList> find(const QString& key, const QString& fingerprint) const;
    // Remembers the item's hosted addresses (nothing for an empty
    // fingerprint or an empty list).
    void remember(const QString& key, const QString& fingerprint, const QStringList& addresses);

private:
    QHash<QString, std::pair<QString, QStringList>> m_by_key;
};

}  // namespace qv::publish
