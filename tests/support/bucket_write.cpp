#include "support/bucket_write.h"

#include <vector>

namespace qv::test {

namespace {

// An explicit instantiation may name what is private: this is the one place
// where the tests open the bucket's write key and its stacks for
// themselves. The program has no such way.
template <manager::BucketWrite (*Make)()>
struct KeyOpener {
    friend manager::BucketWrite opened_key() { return Make(); }
};
manager::BucketWrite opened_key();
template struct KeyOpener<&manager::BucketWrite::make>;

using Stack = std::vector<manager::UndoBatch> manager::BucketSteps::*;
template <Stack Undo, Stack Redo>
struct StacksOpener {
    friend manager::UndoStacks opened_stacks(manager::BucketSteps& steps) { return {&(steps.*Undo), &(steps.*Redo)}; }
};
manager::UndoStacks opened_stacks(manager::BucketSteps& steps);
template struct StacksOpener<&manager::BucketSteps::m_undo, &manager::BucketSteps::m_redo>;

template <manager::OwnEditFields manager::BucketDocument::*Fields>
struct FieldsOpener {
    friend manager::OwnEditFields& opened_fields(manager::BucketDocument& document) { return document.*Fields; }
};
manager::OwnEditFields& opened_fields(manager::BucketDocument& document);
template struct FieldsOpener<&manager::BucketDocument::m_state>;

}  // namespace

manager::BucketWrite bucket_write() { return opened_key(); }

manager::OwnEditFields& document_fields(manager::BucketDocument& document) { return opened_fields(document); }

manager::UndoStacks history_stacks(manager::BucketSteps& steps) { return opened_stacks(steps); }

}  // namespace qv::test
