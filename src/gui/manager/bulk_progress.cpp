/*
 * Shows progress from inside a loop that keeps the UI thread busy. The constructor builds and
 * shows the window, step() updates the bar and the text, and a throttle decides which steps go on
 * to paint(), where waiting events run. m_window is also the sign that the window is live: while
 * it is null, step() and close() return at once.
 */
#include "gui/manager/bulk_progress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "gui/base/dialog_compact.h"

namespace qv::gui {

// Because a close request is refused here, BulkProgress::close() hides and deletes the dialog
// instead of asking it to close.
void HeldDialog::closeEvent(QCloseEvent* e) { e->ignore(); }

void HeldDialog::keyPressEvent(QKeyEvent* e) {
    // QDialog answers Escape by rejecting the dialog, which hides it without a close event, so
    // closeEvent alone would not hold it open.
    if (e->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(e);
}

BulkProgress::BulkProgress(QWidget* manager, const QString& title, const QString& message, long total)
    : m_hold(manager), m_throttle(total) {
    try {
        auto* dlg = new HeldDialog(manager, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
        dlg->setObjectName("qvBulkProgress");
        dlg->setAttribute(Qt::WA_DeleteOnClose, false);
        dlg->setWindowTitle(title);
        dlg->setStyleSheet(QString("QDialog#qvBulkProgress { background: %1; } QLabel { background: transparent; }")
                               .arg(SURFACE));
        apply_app_icon(dlg);
        auto* lay = new QVBoxLayout(dlg);
        lay->setContentsMargins(16, 14, 16, 14);
        lay->setSpacing(0);
        auto* msg = new QLabel(message, dlg);
        msg->setObjectName("qvBulkMessage");
        msg->setStyleSheet(QString("color: %1; font-family: \"Segoe UI Semibold\"; font-size: 10pt;").arg(TEXT));
        msg->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        lay->addWidget(msg);
        lay->addSpacing(8);
        m_bar = new QProgressBar(dlg);
        m_bar->setTextVisible(false);
        m_bar->setFixedWidth(380);
        if (m_throttle.total() > 0) {
            // QProgressBar counts in int, so a larger total is cut to the largest 32-bit value.
            m_bar->setRange(0, static_cast<int>(std::min<long>(m_throttle.total(), INT32_MAX)));
            m_bar->setValue(0);
        } else {
            m_bar->setRange(0, 0);  // runs without a total
        }
        lay->addWidget(m_bar);
        lay->addSpacing(8);
        m_status = new QLabel(dlg);
        m_status->setObjectName("qvBulkStatus");
        m_status->setStyleSheet(QString("color: %1;").arg(MUTED));
        lay->addWidget(m_status);
        dlg->setMinimumWidth(412);
        dlg->adjustSize();
        dlg->setFixedSize(std::max(412, dlg->sizeHint().width()), dlg->sizeHint().height());
        // Over the manager: centred across it, a third of the way down.
        if (manager) {
            const QRect g = manager->frameGeometry();
            const int x = g.x() + (g.width() - dlg->width()) / 2;
            const int y = g.y() + (g.height() - dlg->height()) / 3;
            dlg->move(std::max(0, x), std::max(0, y));
        }
        // The rest of the program ignores input until the run ends.
        dlg->setWindowModality(Qt::ApplicationModal);
        m_window = dlg;
        dlg->show();
        paint();
    } catch (const std::exception&) {
        // Without a window every call does nothing.
        m_window = nullptr;
    }
}

BulkProgress::~BulkProgress() { close(); }

void BulkProgress::step(long done, const QString& text) {
    if (!m_window) return;
    // A step with done 0 leaves the bar where it is and can still change the text.
    if (m_throttle.total() > 0 && done != 0 && m_bar) m_bar->setValue(static_cast<int>(m_throttle.bar_value(done)));
    if (!text.isEmpty() && text != m_last_text && m_status) {
        m_status->setText(text);
        m_last_text = text;
    }
    if (m_throttle.should_paint(done)) paint();
}

void BulkProgress::close() {
    if (!m_window) return;
    QDialog* dlg = m_window;
    // Cleared before the dialog is hidden, so a second close() or a late step() finds nothing to
    // act on.
    m_window = nullptr;
    dlg->hide();
    dlg->deleteLater();
}

void BulkProgress::paint() {
    ++m_paints;
    // Runs whatever is queued, timers and background answers included, so rows and widgets may
    // have changed by the time step() returns.
    QCoreApplication::processEvents();
}

}  // namespace qv::gui
