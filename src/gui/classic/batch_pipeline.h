#pragma once
// The Classic batch on the UI thread: folder to listing rows with the checks,
// the upload progress and the questions on the way, and the web editor opened
// in the browser afterwards.

#include <QCoreApplication>
#include <QString>
#include <functional>
#include <chrono>
#include <exception>
#include <future>
#include <thread>
#include <type_traits>

#include "classic/batch_driver.h"
#include "classic/start_payload.h"
#include "base/async.h"
#include "base/record.h"

class QWidget;

namespace qv::gui {

// The listing rows of `folder` (an absolute folder, one relative to
// category_head_folder, or "MULTI::a|b"), one per photo group. An empty list:
// nothing to do, the seller stopped, a failure was already shown, or another
// batch is still running (one started from inside this one's wait); `outcome`
// (optional) tells which. An unexpected failure (while composing rows)
// propagates. `root` parents the dialogs; the upload loop keeps it responsive.
// `picture_name` (optional) names the pictures in the picture warning as the
// seller knows them (a file name in; "" keeps it).
Record upload_and_build_rows(QWidget* root, const QString& folder, bool include_subs,
                             logic::PipelineOutcome* outcome = nullptr,
                             const std::function<QString(const QString&)>& picture_name = {});

// After a failed draft upload, when every picture is already hosted:
// "Draft upload" / "Upload failed:\n{error}" with Retry and Cancel, saying
// that a retry sends the same listings without their pictures again. True
// for Retry.
bool ask_retry_draft_upload(QWidget* parent, const QString& error);

// Opens the web editor in a new browser tab (once per 1.5 s per address),
// holds `root` minimised for 2.5 s and returns the address. A failure to read
// the connection record propagates; a failing browser is ignored.
QString open_web_editor_minimized(QWidget* root, const QString& view = {});

// Sets root's no-restore flag, minimises it, and clears the flag after `ms` or
// when the window is destroyed, whichever comes first.
void _hold_minimized(QWidget* root, int ms = 2000);

// One pass of the main loop after the start window handed a payload: a
// hidden work window, the rows, the draft batch, the web editor. Failures are
// shown in message boxes; the work window is gone afterwards.
void run_batch_pass(const logic::StartPayload& payload);

// The main loop: start window, batch, start window ... until the start window
// closes without a payload. Returns the program's exit code.
int main_loop();

// Runs fn on a background thread while this (UI) thread keeps every window
// responsive, and returns its result; its exception is rethrown here. For the
// few server requests the batch makes between its windows.
template <class Fn>
auto wait_in_background(Fn fn) -> std::invoke_result_t<Fn> {
    using R = std::invoke_result_t<Fn>;
    std::packaged_task<R()> task(std::move(fn));
    std::future<R> done = task.get_future();
    start_on(long_work_pool(), std::move(task));
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done.get();
}

}  // namespace qv::gui
