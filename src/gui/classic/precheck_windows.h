#pragma once
// The windows of the checks before an upload: "Checking items…" with its
// progress, "Title length warning" with "Open folder…", the picture question
// "Image requirements warning", and the question about pictures whose upload
// failed.

#include <QDialog>
#include <QStringList>
#include <vector>

#include "classic/precheck.h"

class QLabel;
class QProgressBar;
class QTreeWidget;

namespace qv::gui {

// "Checking items…": modal, its close button does nothing.
class PrecheckWindow : public QDialog {
    Q_OBJECT
public:
    PrecheckWindow(int total, QWidget* parent);
    QProgressBar* bar() const { return m_bar; }
    QLabel* status_label() const { return m_status; }
    // Bar and status for the picture about to be tested; redraws at once.
    void show_picture(int checked, int total, const QString& file);
    void close_quietly();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    bool m_quiet_close = false;
    QProgressBar* m_bar = nullptr;
    QLabel* m_status = nullptr;
};

PrecheckWindow* _modal_precheck(int total, QWidget* root);

// "Title length warning": true for "Continue anyway", false for "Cancel" or
// the close button. Returns when the window has closed.
bool _show_title_length_dialog(QWidget* root, const std::vector<logic::LongTitle>& items);

// "Open folder…" for one entry (nullptr: nothing selected).
void _open_selected_folder(QWidget* parent, const logic::LongTitle* entry);

// "Image requirements warning" (yes/no): true to go on.
bool ask_image_requirements(QWidget* root, const logic::PictureProblems& problems);

// The question about pictures whose upload failed: true to build the listings
// without them.
bool ask_failed_pictures(QWidget* root, const QStringList& failed_paths);

}  // namespace qv::gui
