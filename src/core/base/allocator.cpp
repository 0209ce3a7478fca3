/*
 * Sets glibc's fast-bin size limit to zero; elsewhere does nothing.
 */
#include "base/allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qv {

void tune_allocator() {
#if defined(__GLIBC__)
    mallopt(M_MXFAST, 0);
#endif
}

}  // namespace qv
