#pragma once
// What the stand-in's draft store finds wrong in a draft batch: the fields
// and types the web editor relies on, row by row. The batch is stored all the
// same; the findings tell a test or a developer what the real server would
// refuse or show wrongly.

#include "state.h"

namespace qv::devserver {

// [{row, field, problem}] with row counted from 1 (0 for the batch itself);
// empty when nothing is wrong.
Json check_draft_batch(const Json& body);

}  // namespace qv::devserver
