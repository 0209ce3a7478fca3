#pragma once
// The settings writer of a window. A window shows the settings of one
// account, those that were live when it read them; another window or another
// running copy of the program may switch the account while it is open, and
// the live settings file then holds the other account's settings. A change
// the seller makes in the window belongs to the account the window shows:
// written into the other account's settings it would give that seller a
// profile, a template or a policy of someone else's. So the writer carries
// the account, and the store writes nothing once another one is live; the
// window says so before the seller changes anything (live()), and tells every
// change that was not saved, whatever stood in the way (not_saved_text()).
//
// Windows that follow the account by design (the start window, the
// listings manager, the profiles window: everything they show is read anew
// from the file) move along with it (take()); a window that holds what the
// seller is editing never does.

#include <QString>
#include <functional>

#include "base/record.h"
#include "settings/config.h"

namespace qv::settings {

class AccountWriter {
public:
    AccountWriter() = default;
    // For the account whose settings `read` holds.
    explicit AccountWriter(const Record& read) { take(read); }

    // The window shows `read` now: its account is the one it writes into.
    void take(const Record& read);
    const QString& account() const { return m_account; }
    // The account as the seller knows it, for messages.
    const QString& label() const { return m_label; }

    // True when `cfg` (settings as read) are those of this writer's account.
    bool shows(const Record& cfg) const { return account_of(cfg) == m_account; }
    // The same for the settings live now (settings::shared): false once
    // another account's settings are live, until this one's are again
    // (settings that cannot be read now say nothing against it).
    bool live() const;
    // The account whose settings are live now, as the seller knows it.
    static QString live_account_label();

    // Changes the window's own keys in the file as it is now, when it holds
    // this account's settings (update_for).
    Written update(const std::function<void(Record&)>& fn, Pair pair = Pair::Compact);

    // What became of the last change written through this writer.
    Written last() const { return m_last; }
    // After an OtherAccount: whose settings were live.
    const QString& live_label() const { return m_live_label; }
    // What stood in the way of the last change that was not saved.
    const SaveRefusal& refusal() const { return m_refusal; }
    // A change made elsewhere for this writer's window was not saved: `written`
    // (not OtherAccount) with the reason the store left on this thread, or
    // OtherAccount with the label of the account live then.
    void note(Written written, const QString& live_then = {});
    // The message of the last change that was not saved: why, in the seller's
    // words, and what to do about it.
    QString not_saved_text() const;
    // The window's line for a change it keeps unsaved since `why` (the
    // writer's refusal() then); empty when `why` refused nothing.
    QString unsaved_line(const SaveRefusal& why) const;

private:
    QString m_account;
    QString m_label;
    QString m_live_label;
    Written m_last = Written::Unchanged;
    SaveRefusal m_refusal;
};

// What the seller is told when a change was not saved.
inline constexpr const char* OTHER_ACCOUNT_TITLE = "Settings not saved";
inline constexpr const char* NOT_SAVED_TITLE = "Settings not saved";
QString other_account_text(const QString& opened_for, const QString& live);
// The line a window shows while another account's settings are live: that
// changes made there are not saved, and what to do.
QString other_account_line(const QString& opened_for, const QString& live);

}  // namespace qv::settings
