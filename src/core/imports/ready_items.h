#pragma once
// A read draft file or CSV import made ready for the bucket on the worker
// that read it: the window then only puts finished draft items in place,
// in steps short enough that it keeps painting (a bucket of 50,000 items
// took seconds in one go).

#include <QByteArray>
#include <QSet>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

#include "imports/draft_file.h"
#include "manager/draft_items.h"

namespace qv::imports {

struct ReadyDraft {
    DraftFile file;             // the header fields; its items are in `items`
    DraftHeader header;         // on the window's target site when it was read
    manager::DraftList items;   // as the bucket holds them, indexed
    // The picture cache files the items hold (manager::cache_pictures_held_by).
    QSet<QString> held_pictures;
    // Photos the file holds in more than one item, each with its first holder:
    // the seller is asked before the bucket is replaced.
    std::vector<std::pair<QString, manager::ItemView>> photo_clashes;
    // manager::bucket_digest of `items` as readied, taken on the worker: the
    // bucket "as loaded" without reading 50,000 items again on the UI thread.
    QByteArray digest;
};

// What the window holds that tells which profile each row was saved under,
// copied on the UI thread for the worker.
struct LoadScope {
    std::shared_ptr<const Record> cfg;  // the window's settings snapshot; none: no profile is known
    bool single_mode = false;
    QString selected_profile_id;  // Single items: the profile of a row without a profile_id
    QString start_folder;
};

// The file's items as the bucket takes them: the description template on
// the main item that has none (apply_description_template), each row with
// its own locks and overrides as saved and the values its profile would not
// give it kept as the seller's (manager::keep_saved_values: a Single items
// row's own profile, else the file's profile), and the photos held twice.
// Runs on any thread; `target_site` and `cache_root` (the picture cache the
// digest reads) are the window's, copied on the UI thread.
ReadyDraft ready_for_bucket(DraftFile file, const QString& target_site, const QString& cache_root,
                            const LoadScope& scope = {});

}  // namespace qv::imports
