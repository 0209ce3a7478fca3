#pragma once
// One picture address fetched into the picture cache (varistack_cache), for
// the preview's remote pictures. Blocks: background threads only.

#include <QString>
#include <memory>
#include <optional>

namespace qv::api {
class HttpPool;
}

namespace qv::manager {

// The cache file of the address once it holds a valid picture; nothing when
// the picture could not be fetched.
std::optional<QString> _download_url_to_cache(const QString& url, const std::shared_ptr<api::HttpPool>& http);

}  // namespace qv::manager
