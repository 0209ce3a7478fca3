#include "gui/base/settings_account.h"

#include <QMessageBox>

namespace qv::gui {

bool saved_or_told(QWidget* parent, settings::AccountWriter& writer, settings::Written written) {
    if (settings::written_ok(written)) return true;
    if (written == settings::Written::OtherAccount && writer.tell_once())
        tell_other_account(parent, writer.label(), writer.live_label());
    return false;
}

void tell_other_account(QWidget* parent, const QString& opened_for, const QString& live) {
    QMessageBox::warning(parent, settings::OTHER_ACCOUNT_TITLE, settings::other_account_text(opened_for, live));
}

}  // namespace qv::gui
