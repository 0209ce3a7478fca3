/*
 * Reads the head folder from the settings; the bundle builder throws on each call, so callers must
 * catch std::runtime_error.
 */
#include "logic/bundle_folder.h"

#include <stdexcept>

namespace qv::logic {

KnownCategoryRels _collect_known_category_rels(const Record& cfg) {
    KnownCategoryRels out;
    out.head = first_text(cfg, {"category_head_folder"});
    return out;
}

QString _build_bundle_root(const QString&, const QStringList&) {
    throw std::runtime_error("not available yet");
}

}  // namespace qv::logic
