/*
 * Shows the progress of the title and image check and asks the seller whether to go on despite
 * problems. The progress window is opened by _modal_precheck and fed through show_picture, which
 * processes events itself because no event loop runs for the window meanwhile. The seller cannot
 * close it; close_quietly does. The questions are modal and return true for going on, and the two
 * that use a message box return true at once when there is nothing to report.
 */
#include "gui/classic/precheck_windows.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/base/dialog_compact.h"
#include "gui/base/screen_fit.h"
#include "classic/rows_builder.h"

namespace qv::gui {

namespace {

const char* const kCheckingTitle = "Checking items…";
const char* const kCheckingHeading = "Checking titles and images…";
const char* const kLongTitle = "Title length warning";
const char* const kOpenFolder = "Open folder…";
const char* const kContinue = "Continue anyway";
const char* const kCancel = "Cancel";
const char* const kOpenFolderBox = "Open folder";
const char* const kSelectFirst = "Select an item first.";
const char* const kNoOriginal =
    "Original file path not available.\nFix the title by renaming the image in your source folder.";
const char* const kImageWarning = "Image requirements warning";
const char* const kUploadIncomplete = "Upload incomplete";

}  // namespace

// ---- "Checking items…" ------------------------------------------------------------------

PrecheckWindow::PrecheckWindow(int total, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(kCheckingTitle));
    setFixedSize(520, 140);
    apply_theme(this);
    apply_app_icon(this);
    set_style(this, "QVUpload.TFrame");
    setWindowModality(Qt::ApplicationModal);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(12, 12, 12, 12);
    auto* heading = new QLabel(QString::fromUtf8(kCheckingHeading), this);
    set_style(heading, "QVUpload.TLabel");
    lay->addWidget(heading);
    m_bar = new QProgressBar(this);
    // At least 1, because a range of 0 to 0 turns the bar into an endless animation when there is
    // nothing to check.
    m_bar->setRange(0, std::max(1, total));
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    lay->addWidget(m_bar);
    m_status = new QLabel(this);
    set_style(m_status, "QVUpload.TLabel");
    lay->addWidget(m_status);
}

void PrecheckWindow::show_picture(int checked, int total, const QString& file) {
    // QProgressBar ignores a value above its maximum, so a count past the total is cut to the
    // maximum instead of leaving the bar where it was.
    m_bar->setValue(std::min(checked, m_bar->maximum()));
    // One arg call with three values fills the markers in a single pass, so a file name that
    // contains "%1" is shown as it is.
    m_status->setText(QString("%1/%2 - %3").arg(QString::number(checked), QString::number(total), file));
    // Only a redraw: the seller's clicks wait until the check is over.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Ends the window from code: with the flag set, closeEvent accepts instead of ignoring. The window
// is only hidden, as delete-on-close is not set here; the object stays until its parent or the
// caller deletes it.
void PrecheckWindow::close_quietly() {
    m_quiet_close = true;
    close();
}

void PrecheckWindow::closeEvent(QCloseEvent* e) {
    // The check cannot be stopped halfway; its close button does nothing.
    if (m_quiet_close) e->accept();
    else e->ignore();
}

// Escape in a QDialog calls reject() without going through closeEvent, so it needs its own block.
void PrecheckWindow::reject() {}

// Uses show() and not exec(), so the caller gets the window back at once and can run the check
// while the window, being application-modal, blocks the others. The events processed here let it
// appear before the first picture.
PrecheckWindow* _modal_precheck(int total, QWidget* root) {
    auto* w = new PrecheckWindow(total, root);
    w->show();
    w->raise();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return w;
}

// ---- "Title length warning" ----------------------------------------------------------------

bool _show_title_length_dialog(QWidget* root, const std::vector<logic::LongTitle>& items) {
    // Lives on the stack until exec() below returns, which is why the button handlers may capture
    // it and items by reference. Escape or the close button rejects it and counts as Cancel.
    QDialog dlg(root);
    dlg.setWindowTitle(kLongTitle);
    clamp_to_screen(&dlg, {840, 380}, {720, 320});
    apply_theme(&dlg);
    apply_app_icon(&dlg);
    dlg.setWindowModality(Qt::ApplicationModal);

    auto* lay = new QVBoxLayout(&dlg);
    lay->setContentsMargins(12, 12, 12, 12);
    auto* top = new QLabel(logic::title_warning_text(static_cast<int>(items.size())), &dlg);
    top->setObjectName("title_warning_text");
    lay->addWidget(top);

    auto* table = new QTreeWidget(&dlg);
    table->setObjectName("long_titles");
    table->setRootIsDecorated(false);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setHeaderLabels({"Len", "Title", "Folder"});
    table->setColumnWidth(0, 50);
    table->setColumnWidth(1, 420);
    table->setColumnWidth(2, 280);
    table->headerItem()->setTextAlignment(0, Qt::AlignCenter);
    table->setStyleSheet("QTreeWidget { background: #FFFFFF; color: #1F2A32; }");
    // Rows stand in the order of items and sorting is not switched on, so a row's index is also
    // the index into items that the "Open folder…" button uses.
    for (const logic::LongTitle& e : items) {
        auto* it = new QTreeWidgetItem(table, {QString::number(e.length), e.title, e.folder});
        it->setTextAlignment(0, Qt::AlignCenter);
    }
    lay->addWidget(table, 1);

    auto* bottom = new QHBoxLayout();
    auto* open = new QPushButton(QString::fromUtf8(kOpenFolder), &dlg);
    bottom->addWidget(open);
    bottom->addStretch(1);
    auto* cancel = new QPushButton(kCancel, &dlg);
    bottom->addWidget(cancel);
    auto* go_on = new QPushButton(kContinue, &dlg);
    set_style(go_on, "Accent.TButton");
    bottom->addWidget(go_on);
    lay->addLayout(bottom);

    // The current item need not be selected, so both are asked for. Otherwise row is -1, and the
    // null entry makes _open_selected_folder ask for a selection. The dialog stays open either
    // way.
    QObject::connect(open, &QPushButton::clicked, &dlg, [&dlg, table, &items] {
        const int row = table->currentItem() && table->currentItem()->isSelected()
                            ? table->indexOfTopLevelItem(table->currentItem())
                            : -1;
        _open_selected_folder(&dlg, row >= 0 && row < static_cast<int>(items.size()) ? &items[row] : nullptr);
    });
    QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    QObject::connect(go_on, &QPushButton::clicked, &dlg, &QDialog::accept);
    return dlg.exec() == QDialog::Accepted;
}

// Goes by the file if it still exists, otherwise by the entry's folder; the seller is told if
// neither is on disk.
void _open_selected_folder(QWidget* parent, const logic::LongTitle* entry) {
    if (!entry) {
        QMessageBox::information(parent, kOpenFolderBox, kSelectFirst);
        return;
    }
    const bool file_exists = !entry->file.isEmpty() && QFileInfo(entry->file).isFile();
    if (!file_exists && !(!entry->folder.isEmpty() && QFileInfo(entry->folder).isDir())) {
        QMessageBox::warning(parent, kOpenFolderBox, kNoOriginal);
        return;
    }
    QString error;
#if defined(Q_OS_WIN)
    // Program and arguments go separately: no command shell reads the path.
    bool ok = file_exists ? QProcess::startDetached("explorer.exe",
                                                    {"/select,", QDir::toNativeSeparators(entry->file)})
                          : QDesktopServices::openUrl(QUrl::fromLocalFile(entry->folder));
#elif defined(Q_OS_MACOS)
    bool ok = file_exists ? QProcess::startDetached("open", {"-R", entry->file})
                          : QDesktopServices::openUrl(QUrl::fromLocalFile(entry->folder));
#else
    const QString folder = file_exists ? QFileInfo(entry->file).absolutePath() : entry->folder;
    bool ok = QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
#endif
    if (!ok) {
        error = "No application could open " + (file_exists ? QFileInfo(entry->file).absolutePath() : entry->folder);
        QMessageBox::critical(parent, kOpenFolderBox, "Could not open folder:\n" + error);
    }
}

// ---- questions ---------------------------------------------------------------------------------

bool ask_image_requirements(QWidget* root, const logic::PictureProblems& problems) {
    const QString text = logic::image_warning_text(problems);
    // No text means no problems, so the answer is yes without a box.
    if (text.isEmpty()) return true;
    // Yes is the default for Enter; Escape gives No, which returns false.
    return QMessageBox::question(root, kImageWarning, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

bool ask_failed_pictures(QWidget* root, const QStringList& failed_paths) {
    if (failed_paths.isEmpty()) return true;
    return QMessageBox::question(root, kUploadIncomplete, logic::failed_pictures_text(failed_paths),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

}  // namespace qv::gui
