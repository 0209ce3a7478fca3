#pragma once
// Whether closing the listings manager would lose the seller's bucket: the
// bucket as it was when a draft file was last saved or loaded, kept as one
// digest, against the bucket now. Closing saves nothing by itself, so a
// bucket that changed since is asked about first.

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include "manager/draft_items.h"

namespace qv::manager {

// The bucket's items as the seller has them, in order, as one digest: every
// field of every item, its pictures as the preview strip lists them, where a
// listing picture counts as its address whether it has downloaded yet or not
// (a download landing is no change of the seller's).
QByteArray bucket_digest(const DraftItems& items, const QString& cache_root);

// The same digest taken item by item, so a large bucket can be read in turns
// or on the worker that readied it: adding the items in bucket order gives
// what bucket_digest gives.
class BucketDigest {
public:
    explicit BucketDigest(QString cache_root);
    void add(const Record& item);
    QByteArray result() const { return m_hash.result(); }

private:
    QString m_cache_root;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
};

inline constexpr const char* UNSAVED_BUCKET_TITLE = "Unsaved bucket";
inline constexpr const char* SAVE_DRAFT_BUTTON = "Save draft…";
inline constexpr const char* DISCARD_BUTTON = "Discard";
// The question on closing: about a bucket never saved nor loaded, or one
// changed since (`ever_saved`).
QString unsaved_bucket_question(int items, bool ever_saved);

}  // namespace qv::manager
