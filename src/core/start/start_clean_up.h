#pragma once
// The clean-up the program's start begins, of what earlier runs left behind.

#include <QString>

namespace qv::logic {

// Begins clearing the bundle and staging folders earlier runs left in the
// temporary folder (`temp_dir`, the system's when empty) that no running copy
// of the program holds, and what a killed listings-cache write left. It runs
// on a thread of its own, so the start goes on at once; the program's end
// never waits for it: once the application object goes, a removal still
// under way stops at its next entry and the rest is left to the process's
// end. The next start takes on what is left.
void begin_start_clean_up(const QString& temp_dir = {});

}  // namespace qv::logic
