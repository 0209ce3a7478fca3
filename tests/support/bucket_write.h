#pragma once
// Tests set a bucket up, and check its rules, as the bucket's own rules
// change it: they take the right to write its items (manager/draft_items.h),
// which window code cannot. The key is opened in the tests' own sources
// (bucket_write.cpp): no header of the program names a way to it.

#include <memory>

#include "base/record.h"
#include "manager/bucket_document.h"
#include "manager/bucket_door.h"
#include "manager/bucket_steps.h"
#include "manager/draft_items.h"

namespace qv::test {

manager::BucketWrite bucket_write();

// The stacks, for what lands late on an item's pictures (merge_pictures).
manager::UndoStacks history_stacks(manager::BucketSteps& steps);

// A document's own fields, for a test that sets its bucket up by hand.
manager::OwnEditFields& document_fields(manager::BucketDocument& document);

// Settings saved elsewhere (another window, the profile editor): what the
// rows take of them is outside the seller's steps.
inline manager::BucketDoor::Following saved_elsewhere(const manager::BucketDoor& door) { return door.saved_elsewhere(); }

// An item of a bucket, to write in a test's own setup.
inline manager::DraftItem writable(const manager::ItemView& item) { return std::const_pointer_cast<Record>(item); }

}  // namespace qv::test
