/*
 * Ties a window's edits to the account whose settings it was opened with, so a change is not
 * written into another account's settings after a switch. Taking a record fixes the account and
 * its label; each update then names that account to the shared settings, and the outcome is kept
 * as a refusal from which the message texts are built. A record has to be taken before updates or
 * messages mean anything.
 */
#include "settings/account_writer.h"

#include "settings/shared_settings.h"

namespace qv::settings {

namespace {

QString named(const QString& label) { return label.isEmpty() ? QStringLiteral("no account") : "'" + label + "'"; }

}  // namespace

void AccountWriter::take(const Record& read) {
    m_account = account_of(read);
    m_label = account_label(read);
}

bool AccountWriter::live() const {
    // Settings that cannot be read now name no account: nothing says another one is live.
    const Shared now = shared();
    return !now.ok() || shows(*now.cfg);
}

QString AccountWriter::live_account_label() { return account_label(*shared().cfg); }

Written AccountWriter::update(const std::function<void(Record&)>& fn, Pair pair) {
    QString live;
    // `live` is filled during the write itself, so the refusal names the account found then, not
    // one read later.
    const Written written = update_for(m_account, fn, pair, &live);
    note(written, live);
    return written;
}

void AccountWriter::note(Written written, const QString& live_then) {
    m_last = written;
    if (written_ok(written)) {
        m_refusal = {};
        return;
    }
    if (written == Written::OtherAccount) {
        m_live_label = live_then;
        m_refusal = {Refusal::OtherAccount, other_account_why(live_then)};
        return;
    }
    m_refusal = last_save_refusal();
    // A failed write with no reported reason still has to leave a refusal; the empty why makes
    // not_saved_text say that the reason is not known.
    if (!m_refusal.refused()) m_refusal = {Refusal::Other, {}};
}

QString AccountWriter::not_saved_text() const {
    if (m_refusal.kind == Refusal::OtherAccount) return other_account_text(m_label, m_live_label);
    if (m_refusal.why.isEmpty())
        return not_saved_message({Refusal::Other, QStringLiteral("the reason is not known")});
    return not_saved_message(m_refusal);
}

// Returns an empty line when `why` is no refusal. For OtherAccount the name comes from
// m_live_label, so `why` should stem from this writer's own updates.
QString AccountWriter::unsaved_line(const SaveRefusal& why) const {
    QString line;
    if (why.kind == Refusal::OtherAccount) {
        // Said as it was when the change was made: the account may be live again by now.
        line = QStringLiteral("Your change here is not saved: the settings of %1 were in use when you made it.")
                   .arg(named(m_live_label));
    } else if (why.refused()) {
        QString reason = why.why.isEmpty() ? QStringLiteral("it could not be written to the settings file") : why.why;
        // "disk full" becomes "disk full.", while a reason already ending in a stop is left alone,
        // since another sentence follows.
        if (!reason.endsWith(u'.')) reason += u'.';
        line = QStringLiteral("Your change here is not saved: %1").arg(reason);
    }
    if (!line.isEmpty()) line += QStringLiteral(" It stays here for another try.");
    return line;
}

QString other_account_text(const QString& opened_for, const QString& live) {
    return QString(
               "This window shows the settings of %1, but the settings of %2 are in use now: the account was "
               "switched in this or another running copy of Quorvex. Your change was not saved, so that it does not "
               "end up in the settings of %2.\n\nClose this window and open it again to work on the settings of %2.")
        .arg(named(opened_for), named(live));
}

QString other_account_line(const QString& opened_for, const QString& live) {
    return QString(
               "This window shows the settings of %1, but the settings of %2 are in use now. Changes made here are "
               "not saved. Close this window and open it again to work on the settings of %2.")
        .arg(named(opened_for), named(live));
}

}  // namespace qv::settings
