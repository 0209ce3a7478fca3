#pragma once
// The modal progress window of a picture upload ("Uploading images to eBay…").
// The batch pipeline and the variation builder both drive it from their own
// upload loops; "Cancel upload" and the window's close button call on_cancel
// (which sets the worker's stop flag) and close the window.

#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qv::logic {
class UploadProgress;
struct UploadRun;
}  // namespace qv::logic

namespace qv::gui {

class UploadProgressWindow : public QDialog {
    Q_OBJECT
public:
    UploadProgressWindow(int total, std::function<void()> on_cancel, QWidget* parent = nullptr);

    QProgressBar* overall_bar() const { return m_overall; }
    QLabel* current_label() const { return m_current_label; }
    QProgressBar* current_bar() const { return m_current; }
    QLabel* percent_label() const { return m_percent; }
    QPushButton* cancel_button() const { return m_cancel; }

    // Shows the batch loop's state.
    void show_progress(const logic::UploadProgress& p);
    // Closes without counting as a cancel (the loop is done with the window).
    void close_quietly();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void cancel();

    std::function<void()> m_on_cancel;
    bool m_quiet_close = false;
    QProgressBar* m_overall = nullptr;
    QLabel* m_current_label = nullptr;
    QProgressBar* m_current = nullptr;
    QLabel* m_percent = nullptr;
    QPushButton* m_cancel = nullptr;
};

// Builds and shows the modal progress window for `total` pictures; cancelling
// sets run->stop. The caller owns the window (delete it when done).
UploadProgressWindow* _modal_progress(int total, std::shared_ptr<logic::UploadRun> run);

}  // namespace qv::gui
