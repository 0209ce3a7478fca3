/*
 * Builds the guide's address from the configured docs host, or from the server's base URL when
 * that is empty, strips trailing slashes and opens it in the browser.
 */
#include "gui/titlecodes/help_guide.h"

#include "server/server_client.h"
#include "accounts/accounts.h"
#include "settings/config.h"
#include "settings/shared_settings.h"

namespace qv::gui {

QString user_guide_url() {
    QString host = first_text(*qv::settings::shared().cfg, {DOCS_BASE_URL_KEY});
    if (host.isEmpty()) host = QString::fromStdString(logic::_sc_config().base_url);
    while (host.endsWith('/')) host.chop(1);
    return host + "/docs/#title-codes-overview";
}

void open_user_guide_html(QWidget*) { api::open_in_browser(user_guide_url().toStdString()); }

}  // namespace qv::gui
