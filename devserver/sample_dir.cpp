// The one file that knows where the sample data lives in the source tree: the
// absolute path stays out of every other compile line, so cached objects are
// shared between checkouts.
#include "sample_dir.h"

namespace qv::devserver {

std::string default_sample_dir() { return QV_DEVSERVER_DATA_DIR; }

}  // namespace qv::devserver
