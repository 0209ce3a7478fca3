/*
 * Cleans site codes, looks up per-site entries and finds the site the settings name. Codes are
 * trimmed and put in upper case before they are compared. The British pair is the special case:
 * site_key merges it, site_or_nl keeps the spelling, and site_spellings lists both for site_entry
 * to try.
 */
#include "base/site_code.h"

namespace qv {

QString site_key(const QString& site) {
    const QString s = site.trimmed().toUpper();
    return s == u"GB" ? QStringLiteral("UK") : s;
}

QString site_or_nl(const QString& site) {
    const QString s = site.trimmed().toUpper();
    return s.isEmpty() ? QStringLiteral("NL") : s;
}

QString site_key_or_nl(const QString& site) { return site_key(site_or_nl(site)); }

bool is_site_placeholder(const QString& site) {
    static const QStringList words{"CODE", "SITE", "SITE_CODE", "SITE_LABEL"};
    return words.contains(site.trimmed().toUpper());
}

QStringList site_spellings(const QString& site) {
    const QString s = site.trimmed().toUpper();
    if (s.isEmpty()) return {};
    if (s == u"UK") return {s, QStringLiteral("GB")};
    if (s == u"GB") return {s, QStringLiteral("UK")};
    return {s};
}

Record site_entry(const Record& by_site, const QString& site) {
    for (const QString& s : site_spellings(site)) {
        Record e = object_at(by_site, to_std(s).c_str());
        // An empty entry does not end the search: asked for "GB", {"GB": {}, "UK": {"a": 1}} gives
        // the "UK" entry.
        if (!e.empty()) return e;
    }
    return Record::object();
}

QString configured_site_text(const Record& cfg) {
    const Record* action = find(cfg, "action_settings");
    const Record* ebay = find(cfg, "ebay");
    const Record* candidates[] = {action ? find(*action, "site") : nullptr, ebay ? find(*ebay, "site") : nullptr,
                                  find(cfg, "site")};
    for (const Record* v : candidates) {
        // A candidate that is no text, such as a number, is passed over, and the next place is
        // tried.
        if (!v || !v->is_string()) continue;
        const QString text = qs(v->get<std::string>()).trimmed();
        if (!text.isEmpty()) return text;
    }
    return {};
}

QString settings_site(const Record& cfg) { return site_or_nl(configured_site_text(cfg)); }

}  // namespace qv
