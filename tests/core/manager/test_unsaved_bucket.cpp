// Whether closing would lose the bucket: its digest changes with what the
// seller changed, not with a picture download landing.

#include <gtest/gtest.h>

#include "base/url_cache.h"
#include "manager/unsaved_bucket.h"

namespace qv::manager {
namespace {

// Builds the bucket under test by passing each record through make_draft_item in the order given,
// so the order of the argument list is the row order that the digest sees.
ItemViews unsaved_bucket_of(std::initializer_list<Record> records) {
    ItemViews out;
    for (const Record& r : records) out.push_back(make_draft_item(r));
    return out;
}

TEST(UnsavedBucket, TheDigestFollowsWhatTheSellerChanged) {
    const QString root = "/cache";
    const std::string url = "https://i.ebayimg.test/1.jpg", other = "https://i.ebayimg.test/2.jpg";
    // The copy's path uses the same root that is passed to bucket_digest and the cache's own file
    // name for url, which is what lets the digest tell this picture from the seller's /p/own.jpg.
    const std::string copy = (root + u'/' + _url_cache_basename(QString::fromStdString(url))).toStdString();
    const Record vase{{"key", "Vase"}, {"clean_title", "Vase"}, {"images", {"/p/own.jpg"}}, {"images_url", {url, other}}};
    const Record bowl{{"key", "Bowl"}, {"clean_title", "Bowl"}, {"price", 12}};
    const QByteArray saved = bucket_digest(unsaved_bucket_of({vase, bowl}), root);

    // Each variant is a copy of vase or bowl with a single field changed, so a digest that differs
    // can be put down to that field alone.
    Record downloaded = vase;
    downloaded["images"] = {"/p/own.jpg", copy};
    Record renamed = vase;
    renamed["clean_title"] = "Blue vase";
    Record removed = vase;
    removed["images_url"] = {url};
    Record priced = bowl;
    priced["price"] = 13;
    struct Case {
        const char* name;
        ItemViews items;
        bool same;
    };
    const Case cases[] = {
        {"the same bucket", unsaved_bucket_of({vase, bowl}), true},
        {"a listing picture downloaded", unsaved_bucket_of({downloaded, bowl}), true},
        {"a title typed", unsaved_bucket_of({renamed, bowl}), false},
        {"a picture removed", unsaved_bucket_of({removed, bowl}), false},
        {"a price changed", unsaved_bucket_of({vase, priced}), false},
        {"the rows reordered", unsaved_bucket_of({bowl, vase}), false},
        {"a row removed", unsaved_bucket_of({vase}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing against the flag tests both directions: a digest that ignored its input would
        // pass the first two rows and fail the other five.
        EXPECT_EQ(bucket_digest(c.items, root) == saved, c.same);
        // Taken item by item (a large load reads it in turns), it is the same digest.
        BucketDigest in_turns(root);
        // The items must be added in bucket order, since swapping vase and bowl has to give
        // another digest.
        for (const ItemView& item : c.items) in_turns.add(*item);
        EXPECT_EQ(in_turns.result(), bucket_digest(c.items, root));
    }
}

TEST(UnsavedBucket, AWayOutGoesOnOnlyWhenNothingIsLost) {
    const QString root = "/cache";
    const ItemViews bucket = unsaved_bucket_of({Record{{"key", "Vase"}}, Record{{"key", "Bowl"}}});
    const QByteArray as_saved = bucket_digest(bucket, root);
    // The digest of a bucket holding only Vase serves as an earlier save that no longer matches
    // the two items in bucket.
    const QByteArray before = bucket_digest(unsaved_bucket_of({Record{{"key", "Vase"}}}), root);
    struct Unsaved {
        const char* name;
        ItemViews items;
        // No value means that nothing was saved or loaded yet, in which case a bucket with items
        // counts as unsaved.
        std::optional<QByteArray> saved;
        bool unsaved;
    };
    const Unsaved buckets[] = {
        {"an empty bucket, never saved", {}, std::nullopt, false},
        {"an empty bucket after a save", {}, before, false},
        {"items never saved nor loaded", bucket, std::nullopt, true},
        {"items as last saved", bucket, as_saved, false},
        {"items changed since", bucket, before, true},
    };
    for (const Unsaved& c : buckets) {
        SCOPED_TRACE(c.name);
        // Emptiness is passed apart from the digests because an empty bucket has nothing to lose,
        // even when the last save held an item.
        EXPECT_EQ(bucket_unsaved(c.items.empty(), c.saved, bucket_digest(c.items, root)), c.unsaved);
    }

    struct Answer {
        BucketAnswer answer;
        // The result of the save decides only for SaveDraft; Cancel stays put with either value.
        bool saved_now;
        bool goes_on;
    };
    const Answer answers[] = {
        {BucketAnswer::Discard, false, true},
        {BucketAnswer::SaveDraft, true, true},
        {BucketAnswer::SaveDraft, false, false},  // the save dialog was cancelled, or the write failed
        {BucketAnswer::Cancel, false, false},
        {BucketAnswer::Cancel, true, false},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(static_cast<int>(a.answer));
        // The flag is printed on failure because the trace names only the answer, and SaveDraft
        // and Cancel each occur twice.
        EXPECT_EQ(way_out_goes_on(a.answer, a.saved_now), a.goes_on) << a.saved_now;
    }
}

}  // namespace
}  // namespace qv::manager
