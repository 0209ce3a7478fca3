/*
 * Reduces a bucket's items to one digest and decides from it whether closing has to ask about
 * unsaved work. Items are hashed one after another with their pictures rewritten to a stable form,
 * so the order of items matters. The remaining functions compare digests, turn the answer into go
 * on or stay, and word the question.
 */
#include "manager/unsaved_bucket.h"

#include <QCryptographicHash>
#include <QHash>

#include "base/url_cache.h"
#include "manager/preview_model.h"

namespace qv::manager {

BucketDigest::BucketDigest(QString cache_root) : m_cache_root(std::move(cache_root)) {}

void BucketDigest::add(const Record& item) {
    Record r = item;
    QHash<QString, QString> address_of;  // cache file -> the address it is a copy of
    if (const Record* urls = find(r, "images_url"); urls && urls->is_array())
        for (const Record& u : *urls)
            if (const QString url = to_text(u).trimmed(); !url.isEmpty())
                address_of.insert(picture_path_key(m_cache_root + u'/' + _url_cache_basename(url)), url);
    Record pictures = Record::array();
    // Must run before the picture fields of r are rewritten below. A picture whose path matches
    // the cache file of a listed address is written as that address, another local file as its own
    // path, and one without a path as its url.
    for (const ItemPicture& p : item_pictures(r, m_cache_root))
        pictures.push_back(to_std(p.path.isEmpty() ? p.url : address_of.value(picture_path_key(p.path), p.path)));
    r["images"] = std::move(pictures);
    r.erase("images_url");
    const std::string text = r.dump();
    m_hash.addData(QByteArrayView(text.data(), qsizetype(text.size())));
    // The line break marks where one item ends and the next begins.
    m_hash.addData(QByteArrayView("\n", 1));
}

QByteArray bucket_digest(const ItemViews& items, const QString& cache_root) {
    BucketDigest digest(cache_root);
    for (const ItemView& item : items)
        if (item) digest.add(*item);
    return digest.result();
}

bool bucket_unsaved(bool bucket_empty, const std::optional<QByteArray>& saved, const QByteArray& now) {
    if (bucket_empty) return false;
    // A bucket with items but no saved digest counts as unsaved.
    return !saved || *saved != now;
}

bool way_out_goes_on(BucketAnswer answer, bool saved_now) {
    switch (answer) {
        case BucketAnswer::Discard:
            return true;
        case BucketAnswer::SaveDraft:
            return saved_now;
        case BucketAnswer::Cancel:
            return false;
    }
    // A value outside the enum keeps the manager open.
    return false;
}

QString unsaved_bucket_question(int items, bool ever_saved) {
    if (!ever_saved)
        return QStringLiteral("The bucket holds %1 item(s) that are not saved in a draft file. Closing the manager "
                              "discards them.\n\nSave them as a draft first?")
            .arg(items);
    return QStringLiteral("The bucket of %1 item(s) has changed since it was last saved or loaded. Closing the manager "
                          "discards those changes.\n\nSave the bucket as a draft first?")
        .arg(items);
}

}  // namespace qv::manager
