/*
 * Checks the eBay sign-in, builds and uploads the draft batch, and makes the web editor address.
 * The draft takes its site and currency from the settings, with the site's own currency as
 * fallback. The sign-in check turns exceptions into a state and a text, while the upload lets them
 * through to its caller. The guard against repeated editor openings shares one record for the
 * whole process.
 */
#include "classic/batch_driver.h"

#include <QUrl>
#include <chrono>

#include "base/site_code.h"
#include "server/server_client.h"
#include "classic/rows_builder.h"
#include "settings/config.h"
#include "settings/shared_settings.h"

namespace qv::logic {

QString site_currency(const QString& site) {
    // site_key has already turned "GB" into "UK", so the table needs only "UK".
    const QString s = site_key(site);
    static const QStringList euro = {"NL", "BE", "DE", "FR", "IT", "ES", "IE", "AT"};
    if (euro.contains(s)) return "EUR";
    if (s == "PL") return "PLN";
    if (s == "CH") return "CHF";
    if (s == "UK") return "GBP";
    if (s == "US") return "USD";
    if (s == "CA") return "CAD";
    if (s == "AU") return "AUD";
    return {};
}

QString currency_for_site(const QString& site) {
    const QString c = site_currency(site);
    return c.isEmpty() ? QStringLiteral("USD") : c;
}

SignInCheck check_signed_in(const api::ServerConfig& scfg) {
    SignInCheck out;
    try {
        const Record who = api::_get(scfg, "/account/whoami").json();
        // An answer that arrives but names no user means signed out. A numeric userId counts as a
        // name, a blank one does not.
        const bool named = who.is_object() &&
                           (!first_text(who, {"userId"}).isEmpty() || !first_text(who, {"username"}).isEmpty());
        out.state = named ? SignInCheck::State::SignedIn : SignInCheck::State::SignedOut;
    } catch (const api::ServerError& e) {
        out.state = e.is_auth() ? SignInCheck::State::SignedOut : SignInCheck::State::Failed;
        out.error = QString::fromStdString(e.what());
    } catch (const api::TransportError& e) {
        // A server that took the connection and then broke a limit (too
        // large, too slow, silent) or the answer off is running: its failure
        // is no unreachable one.
        out.state = e.server_reached() ? SignInCheck::State::Failed : SignInCheck::State::Unreachable;
        out.error = QString::fromStdString(e.what());
    } catch (const std::exception& e) {
        // Handlers are tried in order, so this general one stays last; before the others it would
        // also take any error of theirs that derives from std::exception.
        out.state = SignInCheck::State::Failed;
        out.error = QString::fromStdString(e.what());
    }
    return out;
}

QString sign_in_check_text(const SignInCheck& check) {
    switch (check.state) {
        case SignInCheck::State::Unreachable:
            return "The server cannot be reached:\n" + check.error;
        case SignInCheck::State::Failed:
            return "The server could not confirm the eBay sign-in:\n" + check.error;
        default:
            return {};
    }
}

Record draft_body(const Record& rows, const Record& cfg) {
    const QString site = settings_site(cfg);
    QString currency = first_text(cfg, {"currency"});
    // The currency follows the site after its "NL" default: empty settings give "NL" and "EUR". A
    // site "gb" is sent as "GB" with "GBP".
    if (currency.isEmpty()) currency = currency_for_site(site);
    Record body = Record::object();
    body["site"] = site.toStdString();
    body["currency"] = currency.toUpper().toStdString();
    body["rows"] = rows.is_array() ? rows : Record::array();
    return body;
}

Record upload_draft_to_server(const Record& rows) {
    const api::ServerConfig scfg = api::ServerConfig::from_config();
    // This is a copy, so replacing it with an empty object below leaves the shared settings as
    // they are.
    Record cfg = *settings::shared().cfg;
    if (!cfg.is_object()) cfg = Record::object();
    return api::upload_web_draft(scfg, draft_body(rows, cfg));
}

QString web_editor_address(const QString& base_url, const QString& view, bool guide) {
    QString base = base_url;
    while (base.endsWith('/')) base.chop(1);
    QStringList parts;
    if (!view.isEmpty()) {
        // A slash stays readable and the rest is escaped: "a/b c" gives "view=a/b%20c".
        parts << "view=" + QString::fromLatin1(QUrl::toPercentEncoding(view, "/"));
    }
    parts << QString("guide=%1").arg(guide ? 1 : 0);
    return base + "/web/editor?" + parts.join('&');
}

LastWebEditorOpen& LAST_WEB_EDITOR_OPEN() {
    static LastWebEditorOpen last;
    return last;
}

double monotonic_seconds() {
    using clock = std::chrono::steady_clock;
    // The steady clock does not jump when the system time is set. Its start is arbitrary, so only
    // differences between two readings mean anything.
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

bool claim_web_editor_open(const QString& url, double now) {
    LastWebEditorOpen& last = LAST_WEB_EDITOR_OPEN();
    // A double click, or the main loop and the manager reaching the editor in
    // the same moment, would otherwise open two tabs of the same batch.
    if (url == last.url && now - last.ts < 1.5) return false;
    // Only a granted opening is recorded, so refused repeats do not lengthen the wait: opened at
    // 10.0, an address is refused at 11.0 and granted at 11.6. Another address replaces the
    // record, after which the first may open again at once.
    last.url = url;
    last.ts = now;
    return true;
}

}  // namespace qv::logic
