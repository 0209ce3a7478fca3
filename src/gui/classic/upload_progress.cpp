/*
 * Shows the two-bar dialog of an upload and turns a user's wish to stop into one call of the
 * callback it was given. The upload loop pushes its state in through show_progress, and nothing
 * flows back except that callback. The Cancel button, Escape and the close button all end in
 * closeEvent, where m_quiet_close decides whether the callback still has to run. Once set, the
 * flag stays set, so a later close never reports a cancel.
 */
#include "gui/classic/upload_progress.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/base/dialog_compact.h"
#include "classic/uploader.h"

namespace qv::gui {

namespace {
const char* const kTitle = "Uploading images to eBay…";
const char* const kUploadHeading = "Uploading images…";
const char* const kCancelUpload = "Cancel upload";
}  // namespace

UploadProgressWindow::UploadProgressWindow(int total, std::function<void()> on_cancel, QWidget* parent)
    : QDialog(parent), m_on_cancel(std::move(on_cancel)) {
    setWindowTitle(QString::fromUtf8(kTitle));
    setFixedSize(520, 190);
    apply_theme(this);
    apply_app_icon(this);
    // Must be set before the window is shown, since Qt does not apply a change of modality to a
    // visible window.
    setWindowModality(Qt::ApplicationModal);
    set_style(this, "QVUpload.TFrame");

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(12, 12, 12, 12);
    auto* heading = new QLabel(QString::fromUtf8(kUploadHeading), this);
    set_style(heading, "QVUpload.TLabel");
    lay->addWidget(heading);
    m_overall = new QProgressBar(this);
    // A range of 0 to 0 would turn the bar into a busy indicator, so a total of 0 gives an empty
    // bar from 0 to 1.
    m_overall->setRange(0, std::max(1, total));
    m_overall->setValue(0);
    m_overall->setTextVisible(false);
    lay->addWidget(m_overall);
    m_current_label = new QLabel(this);
    set_style(m_current_label, "QVUpload.TLabel");
    lay->addWidget(m_current_label);
    m_current = new QProgressBar(this);
    m_current->setRange(0, 100);
    m_current->setValue(0);
    m_current->setTextVisible(false);
    lay->addWidget(m_current);
    m_percent = new QLabel("0%", this);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    set_style(m_percent, "QVUpload.TLabel");
    lay->addWidget(m_percent);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    m_cancel = new QPushButton(kCancelUpload, this);
    // The window takes the focus the moment it opens, often while the seller
    // is still typing elsewhere (a sign-in page in the browser): a Return or
    // a Space meant for that page must not end the batch. The button answers
    // the mouse only; Escape and the close button still cancel.
    m_cancel->setAutoDefault(false);
    m_cancel->setDefault(false);
    m_cancel->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_cancel);
    lay->addLayout(row);
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
}

void UploadProgressWindow::show_progress(const logic::UploadProgress& p) {
    // The maximum goes first because setValue ignores a value outside the range. For the same
    // reason a value of 12 with a maximum of 10 is cut to 10 instead of being dropped.
    m_overall->setMaximum(p.overall_max());
    m_overall->setValue(std::min(p.overall_value(), p.overall_max()));
    m_current_label->setText(p.current_label());
    m_current->setValue(std::clamp(p.current_value(), 0, 100));
    m_percent->setText(p.percent_text());
}

void UploadProgressWindow::close_quietly() {
    m_quiet_close = true;
    close();
}

void UploadProgressWindow::cancel() {
    // The flag is set before close(), or closeEvent would run the callback a second time.
    if (m_on_cancel) m_on_cancel();
    m_quiet_close = true;
    close();
}

void UploadProgressWindow::closeEvent(QCloseEvent* e) {
    if (!m_quiet_close && m_on_cancel) m_on_cancel();
    m_quiet_close = true;
    e->accept();
}

// QDialog's own reject hides the dialog without a close event, so Escape would skip the callback.
void UploadProgressWindow::reject() { close(); }

UploadProgressWindow* _modal_progress(int total, std::shared_ptr<logic::UploadRun> run) {
    // The lambda holds its own share of run, so the stop flag outlives the caller's pointer for as
    // long as the window exists.
    auto* w = new UploadProgressWindow(total, [run] { run->stop.store(true); });
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

}  // namespace qv::gui
