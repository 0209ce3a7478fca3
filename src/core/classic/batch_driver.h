#pragma once
// The end of a batch without windows: the draft batch body and its upload, and
// the web editor address with its repeat guard.

#include <QString>

#include "base/record.h"

namespace qv::api {
struct ServerConfig;
}

namespace qv::logic {

// Whether the server has an eBay account signed in, asked before any picture
// goes out. Only a signed-out answer (no user, or 401/403) means "log in": a
// server that cannot be reached or answers with an error is told as such, so
// a signed-in seller is not sent to log in again.
struct SignInCheck {
    enum class State { SignedIn, SignedOut, Unreachable, Failed };
    State state = State::SignedOut;
    QString error;  // the failure's text (Unreachable, Failed)
};
SignInCheck check_signed_in(const api::ServerConfig& scfg);
// The seller's text for a check that could not tell: "" for SignedIn and SignedOut.
QString sign_in_check_text(const SignInCheck& check);

// Currency of a site by the site table (EUR for NL, BE, DE, FR, IT, ES, IE, AT;
// PLN, CHF, GBP for UK and GB, USD, CAD, AUD); "" for a site not in it.
QString site_currency(const QString& site);
// The same with USD for any other site.
QString currency_for_site(const QString& site);

// How a pipeline run over a folder ended, for a caller that goes on after it
// (publishing from the listings manager): the folder held no pictures; the
// seller stopped at a question or cancelled the upload; no marketplace
// account is signed in; a check or the upload failed (already shown); or the
// rows were built.
enum class PipelineOutcome { NoPictures, Stopped, NotSignedIn, Failed, Done };

// The draft batch {site, currency, rows} for the settings `cfg`: site by the
// site rule, currency = cfg's currency when set, else by the site; upper-cased.
Record draft_body(const Record& rows, const Record& cfg);

// Posts the draft batch built from the settings read afresh and returns the
// server's answer. Failures of the request propagate.
Record upload_draft_to_server(const Record& rows);

// base (trailing slashes dropped) + "/web/editor?" + [view=<view>&] guide=0|1.
QString web_editor_address(const QString& base_url, const QString& view, bool guide);

// The last web editor opening of this process, on a monotonic clock.
struct LastWebEditorOpen {
    QString url;
    double ts = 0;  // seconds
};
LastWebEditorOpen& LAST_WEB_EDITOR_OPEN();

// Seconds of the monotonic clock.
double monotonic_seconds();

// True (and the opening recorded) unless `url` was opened less than 1.5 s ago.
bool claim_web_editor_open(const QString& url, double now = monotonic_seconds());

}  // namespace qv::logic
