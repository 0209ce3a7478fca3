#pragma once
// What a window that writes settings tells the seller about them:
//  - every change the store did not save, each time, with why and what to
//    do (saved_or_told, tell_not_saved): a change told once and then dropped
//    in silence would look saved;
//  - in a window that holds one account's settings, a line (SettingsStatus)
//    that says so before the seller changes anything once another account's
//    settings are live, and while a change of the seller's is kept in the
//    window unsaved.

#include <QLabel>
#include <QString>

#include "settings/account_writer.h"

class QWidget;

namespace qv::gui {

// True when the change is in the file (or changed nothing). Otherwise the
// seller is told, every time, in a box over `parent`: why it was not saved
// and what to do. The box returns after the seller answers it; `parent`
// may be gone by then.
bool saved_or_told(QWidget* parent, settings::AccountWriter& writer, settings::Written written);

// The box itself: "Settings not saved" with `text`, over `parent`.
void tell_not_saved(QWidget* parent, const QString& text);
// A window closing with a change the store refused: `text` (why it is not
// saved and what to do) and whether to close anyway, losing the change.
// True to close; false keeps the window open for another try. `parent` may
// be gone once it returns.
bool close_anyway(QWidget* parent, const QString& text);
// The same for a change that another account's live settings refused.
void tell_other_account(QWidget* parent, const QString& opened_for, const QString& live);

// The line at the top of a window that holds the settings of the account of
// `writer`: hidden while all is well. It follows the live settings by itself
// (every save heard, of this or another running copy), and a screen reader
// hears it change.
class SettingsStatus : public QLabel {
    Q_OBJECT
public:
    SettingsStatus(const settings::AccountWriter& writer, QWidget* parent);

    // Looks at whose settings are live now.
    void refresh();
    // A change of the seller's is kept in the window but not saved, because
    // of `why` (what the store refused it for); none once nothing unsaved is left.
    void set_unsaved(const settings::SaveRefusal& why);

    // What the line says now (tests and the window's own checks).
    bool says_other_account() const { return m_other_account; }
    bool says_unsaved() const { return !m_unsaved.isEmpty(); }

private:
    void show_text();

    const settings::AccountWriter& m_writer;
    bool m_other_account = false;
    QString m_live;
    QString m_unsaved;
};

}  // namespace qv::gui
