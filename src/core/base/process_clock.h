#pragma once
// Time since this process started, as the kernel counts it (for start-up figures).

namespace qv::utils {

// Milliseconds since the process started, or -1 when it cannot be read.
long long ms_since_process_start();

}  // namespace qv::utils
