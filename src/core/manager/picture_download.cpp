#include "manager/picture_download.h"

namespace qv::manager {

// Fetching pictures into the cache comes with the picture cache itself; until
// then every address counts as not fetched, and the preview says so.
std::optional<QString> _download_url_to_cache(const QString&, const std::shared_ptr<api::HttpPool>&) {
    return std::nullopt;
}

}  // namespace qv::manager
