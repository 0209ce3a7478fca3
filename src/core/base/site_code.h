#pragma once
// Marketplace site codes, cleaned one way everywhere: trimmed and upper case,
// "NL" where none is known. Keys and comparisons read "GB" as "UK", so a cache
// never holds the British site twice and a listing on "GB" is on the UK site;
// a value sent to the server keeps the spelling the seller or the settings
// chose, as the server reads both alike.

#include <QString>
#include <QStringList>

#include "base/record.h"

namespace qv {

// A site code as keys and comparisons use it: trimmed, upper case, "GB" read
// as "UK"; any other text stays as it is. Blank stays blank, so a caller can
// fall back to a site of its own (a listing's site, else the window's).
QString site_key(const QString& site);
// A site code as a request sends it: trimmed, upper case, "NL" when blank.
QString site_or_nl(const QString& site);
// The site part of a cache key: site_key of site_or_nl ("NL" when blank). A
// request that fills such a cache sends this too.
QString site_key_or_nl(const QString& site);

// The words a form or an older file leaves where a site code belongs
// ("CODE", "SITE", "SITE_CODE", "SITE_LABEL"), read as no site; any case.
bool is_site_placeholder(const QString& site);

// The spellings a stored per-site map may hold a site under, the given one
// first: older profiles and settings files keep the British site under "GB"
// as well as "UK". Any other code has one spelling; blank has none.
QStringList site_spellings(const QString& site);
// The object a per-site map ({"DE": {...}, "GB": {...}}) holds for a site
// under the first of its spellings that has a non-empty one; an empty object
// when none. A cache written under site_key passes site_key(site), so its own
// entry is read before an older "GB" one.
Record site_entry(const Record& by_site, const QString& site);

// The site the settings name: the first non-blank text among
// action_settings.site, ebay.site and the top-level site (followed only
// through maps); blank when none.
QString configured_site_text(const Record& cfg);
// That site as a request sends it (site_or_nl).
QString settings_site(const Record& cfg);

}  // namespace qv
