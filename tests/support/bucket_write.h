#pragma once
// Tests set a bucket up, and check its rules, as the bucket's own rules
// change it: they take the right to write its items (manager/draft_items.h),
// which window code cannot.

#include <memory>

#include "base/record.h"
#include "manager/bucket_door.h"
#include "manager/bucket_steps.h"
#include "manager/draft_items.h"

namespace qv::manager {

struct BucketWriteForTests {
    static BucketWrite key() { return {}; }
    // The stacks, for what lands late on an item's pictures (merge_pictures).
    static UndoStacks stacks(BucketSteps& steps) { return {&steps.m_undo, &steps.m_redo}; }
};

}  // namespace qv::manager

namespace qv::test {

inline manager::BucketWrite bucket_write() { return manager::BucketWriteForTests::key(); }

inline manager::UndoStacks history_stacks(manager::BucketSteps& steps) {
    return manager::BucketWriteForTests::stacks(steps);
}

// Settings saved elsewhere (another window, the profile editor): what the
// rows take of them is outside the seller's steps.
inline manager::BucketDoor::Following saved_elsewhere(const manager::BucketDoor& door) {
    return manager::BucketDoor::Following(door, manager::BucketDoor::Following::Why::SavedElsewhere);
}

// An item of a bucket, to write in a test's own setup.
inline manager::DraftItem writable(const manager::ItemView& item) { return std::const_pointer_cast<Record>(item); }

}  // namespace qv::test
