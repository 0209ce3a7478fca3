#pragma once
// Tests set a bucket up, and check its rules, as the bucket's own rules
// change it: they take the right to write its items (manager/draft_items.h),
// which window code cannot.

#include <memory>

#include "base/record.h"
#include "manager/draft_items.h"

namespace qv::manager {

struct BucketWriteForTests {
    static BucketWrite key() { return {}; }
};

}  // namespace qv::manager

namespace qv::test {

inline manager::BucketWrite bucket_write() { return manager::BucketWriteForTests::key(); }

// An item of a bucket, to write in a test's own setup.
inline manager::DraftItem writable(const manager::ItemView& item) { return std::const_pointer_cast<Record>(item); }

}  // namespace qv::test
