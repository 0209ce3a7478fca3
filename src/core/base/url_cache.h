#pragma once
// The picture cache's file names: one file per picture address in the
// varistack_cache folder of the settings folder, named "img_<md5>.jpg" after
// the address. The listings manager's picture cache stores the files; the
// bucket, the preview and the variation row builder compute the same name to
// find a cached copy, so the name is one shared rule.

#include <QString>

namespace qv {

// The address as the cache names it: trimmed; scheme and host in lower case
// and "http" read as "https" (downloads always go over https); path and query
// kept exactly, since picture ids are case-sensitive and two pictures must
// never share a file; the fragment dropped (it never reaches the server).
// Text that is no address (no "scheme://") is only trimmed.
QString _url_cache_canonical(const QString& url);

// "img_" + MD5 (32 lower-case hex digits) of the canonical address + ".jpg",
// whatever the picture format inside.
QString _url_cache_basename(const QString& url);

// The cache folder (created with its parents when missing).
QString _cache_root();

// The cache file of an address (it need not exist).
QString _url_cache_path(const QString& url);

}  // namespace qv
