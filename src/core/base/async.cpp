#include "base/async.h"

namespace qv {

QThreadPool* network_pool() {
    // Requests mostly wait; 16 threads keep many small look-ups moving while
    // a few slow ones hang on a poor connection.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(16);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

}  // namespace qv
