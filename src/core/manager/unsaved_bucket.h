#pragma once
// Whether the listings manager ending (its own close, or the program's end)
// would lose the seller's bucket: the draft as it was when a draft file was
// last saved or loaded, kept as one digest, against the draft a save would
// write now, the listing's own fields (title, category, attribute names,
// listing specifics, ...) as much as the items. Ending saves nothing by
// itself, so a draft that changed since is asked about first.

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <optional>

#include "manager/draft_items.h"

namespace qv::manager {

// The bucket's items as the seller has them, in order, as one digest: every
// field of every item, its pictures as the preview strip lists them, where a
// listing picture counts as its address whether it has downloaded yet or not
// (a download landing is no change of the seller's).
QByteArray bucket_digest(const ItemViews& items, const QString& cache_root);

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

// Whether the manager ending now would lose the seller's work: a bucket with
// items whose draft, as a save would write it now (`now`:
// imports::draft_digest, the listing's own fields with the items), is not
// the one last saved or loaded (`saved`; none when the bucket was never
// saved nor loaded). An empty bucket loses nothing.
bool bucket_unsaved(bool bucket_empty, const std::optional<QByteArray>& saved, const QByteArray& now);

// The seller's answer to the question, and whether the way out (a close, the
// program's end) goes on after it: "Discard" lets the bucket go, "Save draft…"
// goes on only once the bucket is saved as it is now (a save dialog cancelled
// keeps everything open), "Cancel" never goes on.
enum class BucketAnswer { SaveDraft, Discard, Cancel };
bool way_out_goes_on(BucketAnswer answer, bool saved_now);

inline constexpr const char* UNSAVED_BUCKET_TITLE = "Unsaved bucket";
inline constexpr const char* SAVE_DRAFT_BUTTON = "Save draft…";
inline constexpr const char* DISCARD_BUTTON = "Discard";
// The question on closing: about a bucket never saved nor loaded, or one
// changed since (`ever_saved`).
QString unsaved_bucket_question(int items, bool ever_saved);

}  // namespace qv::manager
