/*
 * Cleans marketplace site codes and looks up the language tag and web domain that belong to them.
 * The lookups run their input through site_key first, because the tables hold only upper-case
 * codes and know "UK" but not "GB". The tables and code lists are function-local statics, built on
 * first use and then shared read-only, so the returned references stay valid while the program
 * runs.
 */
#include "manager/sites.h"

#include <QHash>

namespace qv::manager {

namespace {

const QHash<QString, QString>& languages() {
    static const QHash<QString, QString> table{
        {"NL", "nl-NL"}, {"BE", "nl-BE"}, {"DE", "de-DE"}, {"AT", "de-AT"}, {"CH", "de-CH"}, {"FR", "fr-FR"},
        {"IT", "it-IT"}, {"ES", "es-ES"}, {"UK", "en-GB"}, {"US", "en-US"}, {"CA", "en-CA"}, {"AU", "en-AU"},
    };
    return table;
}

const QHash<QString, QString>& domains() {
    static const QHash<QString, QString> table{
        {"AT", "www.ebay.at"},   {"AU", "www.ebay.com.au"}, {"BE", "www.benl.ebay.be"}, {"CA", "www.ebay.ca"},
        {"CH", "www.ebay.ch"},   {"DE", "www.ebay.de"},     {"ES", "www.ebay.es"},      {"FR", "www.ebay.fr"},
        {"IT", "www.ebay.it"},   {"NL", "www.ebay.nl"},     {"UK", "www.ebay.co.uk"},   {"US", "www.ebay.com"},
    };
    return table;
}

}  // namespace

const QStringList& SITE_CODES() {
    static const QStringList codes{"AT", "AU", "BE", "CA", "CH", "DE", "ES", "FR", "IT", "NL", "UK", "US"};
    return codes;
}

const QStringList& SITE_CODES_WITH_ALL() {
    static const QStringList codes = SITE_CODES() + QStringList{"ALL"};
    return codes;
}

QString _clean_site_code(const QString& raw, const QString& def, bool allow_all) {
    const QStringList& valid = allow_all ? SITE_CODES_WITH_ALL() : SITE_CODES();
    // A placeholder becomes empty text, which is in neither list, so it takes the same fallback
    // path as an unknown code.
    const QString code = is_site_placeholder(raw) ? QString() : site_key(raw);
    if (valid.contains(code)) return code;
    QString fallback = site_key(def);
    if (fallback.isEmpty()) fallback = QStringLiteral("NL");
    if (valid.contains(fallback)) return fallback;
    // Reached when the default is no valid code here either: raw "XX" with default "ALL" and
    // allow_all false gives "NL".
    return allow_all ? QStringLiteral("ALL") : QStringLiteral("NL");
}

QString _clean_site_code(const Record& raw, const QString& def, bool allow_all) {
    return _clean_site_code(raw.is_null() ? QString() : to_text(raw), def, allow_all);
}

QString _read_site_from_config(const Record& cfg) {
    const QString text = configured_site_text(cfg);
    return text.isEmpty() ? QStringLiteral("NL") : _clean_site_code(text, QStringLiteral("NL"), false);
}

QString _target_language_for_site(const QString& site) {
    return languages().value(site_key(site), QStringLiteral("en-GB"));
}

QString default_ebay_domain(const QString& site) { return domains().value(site_key(site)); }

// The order matters: for DE without a settings entry the built-in German domain comes before the
// settings' "US" entry. Only a site without a built-in domain, such as "XX", goes on to "US",
// first in the settings and then in the table.
QString _ebay_domain(const Record& cfg, const QString& site) {
    const QString code = site_key(site);
    const Record own = object_at(cfg, EBAY_DOMAINS_KEY);
    QString domain = trimmed_text_at(own, to_std(code).c_str());
    if (domain.isEmpty()) domain = default_ebay_domain(code);
    if (domain.isEmpty()) domain = trimmed_text_at(own, "US");
    if (domain.isEmpty()) domain = default_ebay_domain(QStringLiteral("US"));
    return domain;
}

}  // namespace qv::manager
