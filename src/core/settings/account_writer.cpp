#include "settings/account_writer.h"

namespace qv::settings {

namespace {

QString named(const QString& label) { return label.isEmpty() ? QStringLiteral("no account") : "'" + label + "'"; }

}  // namespace

void AccountWriter::take(const Record& read) {
    m_account = account_of(read);
    m_label = account_label(read);
    m_told = false;
}

Written AccountWriter::update(const std::function<void(Record&)>& fn, Pair pair) {
    m_last = update_for(m_account, fn, pair, &m_live_label);
    return m_last;
}

bool AccountWriter::tell_once() {
    if (m_told) return false;
    m_told = true;
    return true;
}

QString other_account_text(const QString& opened_for, const QString& live) {
    return QString(
               "This window shows the settings of %1, but the settings of %2 are in use now: the account was "
               "switched in this or another running copy of Quorvex. Your change was not saved, so that it does not "
               "end up in the settings of %2.\n\nClose this window and open it again to work on the settings of %2.")
        .arg(named(opened_for), named(live));
}

}  // namespace qv::settings
