#include "manager/sites.h"

#include <QHash>

namespace qv::manager {

namespace {

QString upper_trimmed(const QString& s) { return s.trimmed().toUpper(); }

QString gb_as_uk(const QString& s) { return s == u"GB" ? QStringLiteral("UK") : s; }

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

QString site_key(const QString& site) { return gb_as_uk(upper_trimmed(site)); }

QString site_or_nl(const QString& site) {
    const QString s = upper_trimmed(site);
    return s.isEmpty() ? QStringLiteral("NL") : s;
}

QString _clean_site_code(const QString& raw, const QString& def, bool allow_all) {
    const QStringList& valid = allow_all ? SITE_CODES_WITH_ALL() : SITE_CODES();
    QString code = site_key(raw);
    if (code == u"CODE" || code == u"SITE" || code == u"SITE_CODE" || code == u"SITE_LABEL") code.clear();
    if (valid.contains(code)) return code;
    QString fallback = site_key(def);
    if (fallback.isEmpty()) fallback = QStringLiteral("NL");
    if (valid.contains(fallback)) return fallback;
    return allow_all ? QStringLiteral("ALL") : QStringLiteral("NL");
}

QString _clean_site_code(const Record& raw, const QString& def, bool allow_all) {
    return _clean_site_code(raw.is_null() ? QString() : to_text(raw), def, allow_all);
}

QString _read_site_from_config(const Record& cfg) {
    const Record* action = find(cfg, "action_settings");
    const Record* ebay = find(cfg, "ebay");
    const Record* candidates[] = {action ? find(*action, "site") : nullptr, ebay ? find(*ebay, "site") : nullptr,
                                  find(cfg, "site")};
    for (const Record* v : candidates) {
        if (!v || !v->is_string()) continue;
        const QString text = qs(v->get<std::string>());
        if (!text.trimmed().isEmpty()) return _clean_site_code(text, QStringLiteral("NL"), false);
    }
    return QStringLiteral("NL");
}

QString _target_language_for_site(const QString& site) {
    return languages().value(upper_trimmed(site), QStringLiteral("en-GB"));
}

QString default_ebay_domain(const QString& site) { return domains().value(upper_trimmed(site)); }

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
