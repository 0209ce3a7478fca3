#pragma once
// Photos of the bucket that an earlier press of "Review batch" or "Create
// draft" already put on the server. Every upload counts against the seller's
// monthly picture allowance, so when a publish fails after its pictures went
// up (the draft upload was refused, the seller cancelled the retry), the next
// press sends only the photos that changed or are new.
//
// Each photo is known by its own fingerprint (the file as it is now: path,
// size and modification time), never by the item it sits in: a row takes its
// web addresses from the item as the seller left it, so a picture removed
// with "X" or added with "+" since the last press is what the next row shows.

#include <QHash>
#include <QString>

#include "base/record.h"

namespace qv::publish {

class HostedPictures {
public:
    // The fingerprint of one local photo as it is now; "" when the path names
    // no file (a web address, a photo on a drive that is not there).
    static QString fingerprint(const QString& path);
    // The fingerprint of each local photo in the `images` of these records
    // (the photo as written there, trimmed).
    static QHash<QString, QString> fingerprints_of(const Record& items);

    // The hosted address of the photo with this fingerprint; "" when none.
    QString find(const QString& fingerprint) const;
    // Remembers a hosted address (nothing for an empty fingerprint or address).
    void remember(const QString& fingerprint, const QString& address);
    // Takes over everything `other` knows.
    void remember(const HostedPictures& other);

    bool empty() const { return m_by_print.isEmpty(); }
    qsizetype size() const { return m_by_print.size(); }

private:
    QHash<QString, QString> m_by_print;
};

}  // namespace qv::publish
