#pragma once
// What the program accepts from files and answers it did not write itself
// (draft files, CSV exports, listing details): picture addresses only over
// http or https, local pictures only as regular picture files that read as
// pictures.

#include <QString>

#include "base/record.h"

namespace qv::imports {

// True for an absolute http:// or https:// address with a host (any case).
bool is_web_address(const QString& url);

// True for a text that begins with an address scheme of two letters or more
// ("ftp:", "file:", "data:"): an address, not a local path ("C:\\photos" is a path).
bool has_address_scheme(const QString& text);

}  // namespace qv::imports
