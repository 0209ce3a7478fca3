#pragma once
// The category a bucket row is listed in, decided once for everything that
// reads it (the table and the preview card, the assistants, the condition
// options, publishing) and for everything that chooses one (a profile, the
// Item Assistant, Bulk Review, a picker, a draft, an import), so that the
// category posted for a row is the one the row shows, in every mode:
//  - Single items: every row is a listing of its own, in its own category
//    (the Category column).
//  - Collections: the rows are listed in the category the window's category
//    row shows. A row no profile rewrites (read from a CSV export, or a
//    listing taken in for revision) that came with a category of its own
//    keeps it: that is the live listing's category, beside its title,
//    condition and specifics.
//  - Multi-variations: the rows are one listing, in the category row's
//    category.
// A category that an item holds while its row shows another (Bulk Review's
// in Collections, a draft saved in Single items and loaded into Collections)
// is never posted.

#include <QString>

#include "base/record.h"
#include "manager/profile_store.h"

namespace qv::manager {

// What the rule needs of the window.
struct BucketCategory {
    bool single_mode = false;
    bool variation = false;  // Multi-variations
    QString id;              // the window's category row
    QString display;         // its text
};

// Whether a category chosen for this row is the row's own; otherwise it is
// the window's category row, which the row shows.
bool row_has_own_category(const Record& item, const BucketCategory& bucket);

// The category the row shows and is posted in, with its text (the id when it
// has none); {} when it has none.
CategoryParts shown_category(const Record& item, const BucketCategory& bucket);

// Writes a category chosen for a row into the row, as every reader finds it:
// the id, its text ("" leaves the text the row has) and the site it was
// chosen for ("" leaves that too). Only for a row that has its own category
// (row_has_own_category); the others show the window's category row, which
// the caller sets instead. Returns whether the row had another category
// before (its condition is then checked against the new one).
bool put_row_category(Record& item, const QString& id, const QString& display, const QString& site);

}  // namespace qv::manager
