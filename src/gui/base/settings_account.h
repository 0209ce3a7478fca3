#pragma once
// A window's change that was not saved because the settings of another
// account are live now (settings/account_writer.h): the seller hears it once
// per window, from the window itself.

#include "settings/account_writer.h"

class QWidget;

namespace qv::gui {

// True when the change is in the file (or changed nothing). After an
// OtherAccount the seller is told, the first time for this writer; a failed
// write is left to the window's own message.
bool saved_or_told(QWidget* parent, settings::AccountWriter& writer, settings::Written written);

// The message itself.
void tell_other_account(QWidget* parent, const QString& opened_for, const QString& live);

}  // namespace qv::gui
