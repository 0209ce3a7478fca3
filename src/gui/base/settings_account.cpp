#include "gui/base/settings_account.h"

#include <QAccessible>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QAbstractButton>
#include <QTimer>

#include "settings/settings_notice.h"

namespace qv::gui {

namespace {

// The boxes up now: a refusal made while the very same message stands over
// the same window (a step of the window's own, run while the seller reads
// it) is told by that box, not by a second one stacked on it.
struct Showing {
    QPointer<QWidget> parent;
    bool had_parent;
    QString text;
};
QList<Showing>& showing() {
    static QList<Showing> up;
    return up;
}

void tell_not_saved_now(QWidget* parent, const QString& text) {
    QList<Showing>& up = showing();
    up.removeIf([](const Showing& s) { return s.had_parent && !s.parent; });
    for (const Showing& s : up)
        if (s.parent == parent && s.text == text) return;
    up.append({parent, parent != nullptr, text});
    // On the heap and watched: a window closed while its box is up takes the
    // box along, and nothing is left to be freed twice.
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Warning, settings::NOT_SAVED_TITLE, text, QMessageBox::Ok, parent);
    box->exec();
    delete box.data();
    // Nested boxes end in the reverse order they came up: this one is the last.
    QList<Showing>& now = showing();
    for (qsizetype i = now.size() - 1; i >= 0; --i)
        if (now[i].text == text && (now[i].parent == parent || (now[i].had_parent && !now[i].parent))) {
            now.removeAt(i);
            break;
        }
}

}  // namespace

bool saved_or_told(QWidget* parent, settings::AccountWriter& writer, settings::Written written) {
    if (settings::written_ok(written)) return true;
    // A result that did not come through the writer itself.
    if (written != writer.last()) writer.note(written, writer.live_label());
    tell_not_saved(parent, writer.not_saved_text());
    return false;
}

void tell_not_saved(QWidget* parent, const QString& text) {
    // A window still being built (a change it writes as it opens) tells it
    // once it is up, not in the middle of its constructor.
    if (parent && !parent->window()->isVisible()) {
        QTimer::singleShot(0, parent, [parent, text] { tell_not_saved_now(parent, text); });
        return;
    }
    tell_not_saved_now(parent, text);
}

bool close_anyway(QWidget* parent, const QString& text) {
    QPointer<QMessageBox> box = new QMessageBox(
        QMessageBox::Warning, settings::NOT_SAVED_TITLE,
        text + QStringLiteral("\n\nClose the window anyway? What you changed here is lost."),
        QMessageBox::Discard | QMessageBox::Cancel, parent);
    box->button(QMessageBox::Discard)->setText(QStringLiteral("Close anyway"));
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("Keep editing"));
    box->setDefaultButton(QMessageBox::Cancel);
    const int answer = box->exec();
    const bool closing = box && answer == QMessageBox::Discard;
    delete box.data();
    return closing;
}

void tell_other_account(QWidget* parent, const QString& opened_for, const QString& live) {
    tell_not_saved(parent, settings::other_account_text(opened_for, live));
}

SettingsStatus::SettingsStatus(const settings::AccountWriter& writer, QWidget* parent)
    : QLabel(parent), m_writer(writer) {
    setObjectName("qvSettingsStatus");
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    // Reached with the keyboard, so a screen reader can read it out again.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::TabFocus);
    setStyleSheet(QStringLiteral("QLabel#qvSettingsStatus { background: #FFF4CE; color: #4A3200;"
                                 " border: 1px solid #D9A520; padding: 6px; }"));
    hide();
    settings::listen_saved(this, [this] { refresh(); });
    refresh();
}

void SettingsStatus::refresh() {
    const bool other = !m_writer.live();
    const QString live = other ? settings::AccountWriter::live_account_label() : QString();
    if (other == m_other_account && live == m_live) return;
    m_other_account = other;
    m_live = live;
    show_text();
}

void SettingsStatus::set_unsaved(const settings::SaveRefusal& why) {
    const QString line = m_writer.unsaved_line(why);
    if (line == m_unsaved) return;
    m_unsaved = line;
    show_text();
}

void SettingsStatus::show_text() {
    QStringList lines;
    if (m_other_account) lines << settings::other_account_line(m_writer.label(), m_live);
    if (!m_unsaved.isEmpty()) lines << m_unsaved;
    setText(lines.join(QStringLiteral("\n")));
    // A screen reader reads the line's words, after what the line is about.
    setAccessibleName(lines.isEmpty() ? QString()
                                      : QStringLiteral("Settings status: ") + lines.join(QStringLiteral(" ")));
    setVisible(!lines.isEmpty());
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

}  // namespace qv::gui
