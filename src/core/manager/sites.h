#pragma once
// Marketplace sites as the listings manager knows them: the twelve site
// codes, cleaning a code the seller or a settings file gave, the target site
// of the settings, the language texts for a site are written in, and the
// public web domain of each site.

#include <QString>
#include <QStringList>

#include "base/record.h"
#include "base/site_code.h"

namespace qv::manager {

// AT, AU, BE, CA, CH, DE, ES, FR, IT, NL, UK, US.
const QStringList& SITE_CODES();
// The same and "ALL" (all sites), valid only where a caller allows it.
const QStringList& SITE_CODES_WITH_ALL();

// The one cleaning rule of base/site_code.h, under the names the manager's code uses.
using qv::site_key;
using qv::site_key_or_nl;
using qv::site_or_nl;

// A site code: trimmed, upper case, "GB" read as "UK", the placeholder words
// CODE, SITE, SITE_CODE and SITE_LABEL read as nothing. An unknown code falls
// back to `def` cleaned the same way (without the placeholder rule; blank
// gives "NL"), then to "NL" ("ALL" when allowed).
QString _clean_site_code(const QString& raw, const QString& def = QStringLiteral("NL"), bool allow_all = false);
// The same for a stored value: null reads as nothing, numbers as their text.
QString _clean_site_code(const Record& raw, const QString& def = QStringLiteral("NL"), bool allow_all = false);

// The target site of a settings object: the first non-blank text among
// action_settings.site, ebay.site and site decides, cleaned; "NL" when none.
QString _read_site_from_config(const Record& cfg);

// The language tag of a site's texts ("nl-BE" for BE); "en-GB" for anything else.
QString _target_language_for_site(const QString& site);

// Settings key of the per-site web domains ({"DE": "www.ebay.de", ...}); a
// site missing there takes the built-in domain.
inline constexpr const char* EBAY_DOMAINS_KEY = "ebay_domains";
// The built-in marketplace web domain of a site, empty for an unknown site.
QString default_ebay_domain(const QString& site);
// The web domain of a site: the settings' entry, else the built-in one; an
// unknown site gets the United States domain.
QString _ebay_domain(const Record& cfg, const QString& site);

}  // namespace qv::manager
