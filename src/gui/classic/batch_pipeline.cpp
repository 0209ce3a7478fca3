/*
 * Takes a picture folder through checks, upload and row building on the UI thread, then sends the
 * rows as drafts and opens the web editor. main_loop hands each payload to run_batch_pass, which
 * gets its rows from upload_and_build_rows and retries only the draft upload when that fails. Slow
 * requests run through wait_in_background and the upload through a worker's message queue, so
 * events keep running in between. Windows may therefore disappear during a wait, which is why
 * several are held in a QPointer. A static flag, shared by all calls, admits one batch at a time.
 */
#include "gui/classic/batch_pipeline.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "base/site_code.h"
#include "server/server_client.h"
#include "gui/base/dialog_compact.h"
#include "gui/classic/precheck_windows.h"
#include "gui/start/start_window.h"
#include "gui/classic/upload_progress.h"
#include "classic/batch_driver.h"
#include "start/first_batch.h"
#include "classic/precheck.h"
#include "classic/rows_builder.h"
#include "classic/uploader.h"
#include "settings/config.h"
#include "settings/shared_settings.h"

namespace qv::gui {

namespace {

const char* const kNoImagesTitle = "No images";
const char* const kNoImagesText = "No images found to upload – Select another folder, or add images to the folder.";
const char* const kLoginTitle = "Login";
const char* const kLoginText = "Please log in to eBay before uploading.";
const char* const kServerTitle = "Server";
const char* const kUploadTitle = "Upload";
const char* const kBatchFailedTitle = "Batch failed";
const char* const kDraftUploadTitle = "Draft upload";
const char* const kDraftRetryHint = "Retry sends the same listings again; their pictures are already uploaded.";
const char* const kWebEditorTitle = "Web editor";

// Rethrows the stored exception to get its type back, so `e` must hold one. Whatever does not
// derive from std::exception has no text to offer and becomes "unknown error".
QString pipeline_error_text(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& err) {
        return QString::fromStdString(err.what());
    } catch (...) {
        return "unknown error";
    }
}

// Asks the server off the UI thread who is signed in; a failure to ask is
// reported as such, never as a missing sign-in.
logic::SignInCheck ask_signed_in() {
    try {
        return wait_in_background([] { return logic::check_signed_in(api::ServerConfig::from_config()); });
    } catch (const std::exception& e) {
        return {logic::SignInCheck::State::Failed, QString::fromStdString(e.what())};
    }
}

// The batch's waiting loops let events run. A second batch started from one
// of them (a second publish clicked mid-batch) would run whole inside the
// first, with its own uploads and questions: one batch at a time.
class OneBatchAtATime {
public:
    OneBatchAtATime() : m_entered(!running()) {
        if (m_entered) running() = true;
    }
    // Only the instance that set the flag clears it. A nested batch that was refused leaves it
    // set, so the outer batch stays protected until its own end.
    ~OneBatchAtATime() {
        if (m_entered) running() = false;
    }
    OneBatchAtATime(const OneBatchAtATime&) = delete;
    OneBatchAtATime& operator=(const OneBatchAtATime&) = delete;
    bool entered() const { return m_entered; }

private:
    static bool& running() {
        static bool flag = false;  // UI thread only
        return flag;
    }
    bool m_entered;
};

// With go_on false, `failed` tells an error from a stop, and the two result lists stay empty. They
// are filled only for an upload that ran to its end.
struct UploadOutcome {
    bool go_on = false;
    bool failed = false;  // an error ended it (already shown), not the seller
    std::map<QString, QString> addresses;
    QStringList failed_paths;
};

// The progress loop: drains the worker's messages every 0.1 s at most and
// processes the windows' events in between, so everything stays responsive
// while the worker uploads.
UploadOutcome run_upload_loop(QWidget* root, const QString& site, const logic::PhotoGroups& groups, int total) {
    UploadOutcome out;
    std::shared_ptr<logic::UploadRun> run = logic::start_uploader(site, groups);
    QPointer<UploadProgressWindow> window = _modal_progress(total, run);
    logic::UploadProgress progress(total);

    // The message is applied first because that is what fills progress.error(), which is
    // dereferenced below. The progress window closes before the box appears, so the two do not
    // stand over each other.
    auto fail = [&](const logic::UploadMessage& m) {
        progress.apply(m);
        if (window) window->close_quietly();
        const logic::UploadError err = *progress.error();
        if (logic::_mark_disconnected_if_auth_error(err)) schedule_signed_out_status();
        QMessageBox::critical(root, kUploadTitle, err.text);
    };

    bool failed = false;
    for (;;) {
        // Looked at before each message, so a stop takes effect without working through what is
        // still queued. After an empty wait of up to 100 ms the loop comes back here as well.
        if (run->stop.load()) {
            // A quota refusal sets the flag itself; its text must still be shown.
            if (auto m = run->queue.take_error()) {
                fail(*m);
                failed = true;
            }
            break;
        }
        std::optional<logic::UploadMessage> m = run->queue.wait_pop(std::chrono::milliseconds(100));
        if (!m) {
            QCoreApplication::processEvents();
            continue;
        }
        if (m->kind == "error") {
            fail(*m);
            failed = true;
            break;
        }
        // The last message is drawn too: the window is updated before the loop ends on `more`
        // being false.
        const bool more = progress.apply(*m);
        if (window) window->show_progress(progress);
        if (!more) break;
        QCoreApplication::processEvents();
    }
    if (window) window->close_quietly();
    // The pointer is null if the window went away while events ran, and deleting null does
    // nothing.
    delete window.data();
    run->wait_finished(std::chrono::milliseconds(2000));
    out.failed = failed;
    // The stop flag is read once more: a stop that arrives together with the last message still
    // counts as a stop, and its addresses are not handed on.
    if (failed || run->stop.load()) return out;
    out.go_on = true;
    out.addresses = progress.addresses();
    out.failed_paths = progress.failed_paths();
    return out;
}

}  // namespace

bool ask_retry_draft_upload(QWidget* parent, const QString& error) {
    QMessageBox box(QMessageBox::Critical, kDraftUploadTitle, "Upload failed:\n" + error,
                    QMessageBox::Retry | QMessageBox::Cancel, parent);
    box.setInformativeText(kDraftRetryHint);
    box.setDefaultButton(QMessageBox::Retry);
    return box.exec() == QMessageBox::Retry;
}

Record upload_and_build_rows(QWidget* root, const QString& folder, bool include_subs, logic::PipelineOutcome* outcome,
                             const std::function<QString(const QString&)>& picture_name) {
    const Record none = Record::array();
    logic::PipelineOutcome ignored = logic::PipelineOutcome::Failed;
    // Lets each exit below set the outcome without testing whether the caller passed a pointer.
    logic::PipelineOutcome& ended = outcome ? *outcome : ignored;
    ended = logic::PipelineOutcome::Failed;  // also for a failure that propagates
    // Lives until the function returns or throws, so the questions and waits below all fall inside
    // the one batch.
    const OneBatchAtATime one;
    if (!one.entered()) {
        std::fprintf(stderr, "[batch] a batch is still running; the new one was not started\n");
        return none;
    }

    logic::PhotoGroups groups = logic::_collect_items(folder, include_subs);

    const api::ServerConfig scfg = wait_in_background([] { return api::ServerConfig::from_config(); });
    Record cfg = *settings::shared().cfg;
    if (!cfg.is_object()) cfg = Record::object();
    const QString head = first_text(cfg, {"category_head_folder"});
    const QString stage_root = QFileInfo(folder).absoluteFilePath();
    const QString site = settings_site(cfg);

    int total = logic::count_pictures(groups);
    if (total == 0) {
        QMessageBox::information(root, kNoImagesTitle, QString::fromUtf8(kNoImagesText));
        ended = logic::PipelineOutcome::NoPictures;
        return none;
    }

    // Titles and pictures, with the progress of the check.
    logic::PrecheckResult check;
    {
        QPointer<PrecheckWindow> window = _modal_precheck(total, root);
        // The callback tests the window at each picture, so the check carries on without a display
        // if the window is gone.
        check = logic::run_precheck(groups, stage_root, head, cfg, [&](int checked, int all, const QString& file) {
            if (window) window->show_picture(checked, all, file);
        });
        if (window) window->close_quietly();
        delete window.data();
    }
    if (!check.long_titles.empty()) {
        if (!_show_title_length_dialog(root, check.long_titles)) {
            ended = logic::PipelineOutcome::Stopped;
            return none;
        }
        // The seller may have renamed files meanwhile: take the folder again.
        groups = logic::_collect_items(folder, include_subs);
        total = logic::count_pictures(groups);
        if (total == 0) {
            ended = logic::PipelineOutcome::NoPictures;
            return none;
        }
    }
    logic::rename_picture_examples(check.pictures, picture_name);
    if (check.pictures.any() && !ask_image_requirements(root, check.pictures)) {
        ended = logic::PipelineOutcome::Stopped;
        return none;
    }

    // Asked after the local checks and before the upload, so a missing sign-in is found before any
    // picture is sent.
    const logic::SignInCheck who = ask_signed_in();
    if (who.state == logic::SignInCheck::State::SignedOut) {
        QMessageBox::critical(root, kLoginTitle, kLoginText);
        ended = logic::PipelineOutcome::NotSignedIn;
        return none;
    }
    // The sign-in state could not be learned. The outcome keeps the Failed set at the top, unlike
    // the NotSignedIn of the branch above.
    if (who.state != logic::SignInCheck::State::SignedIn) {
        QMessageBox::critical(root, kServerTitle, logic::sign_in_check_text(who));
        return none;
    }

    const UploadOutcome up = run_upload_loop(root, site, groups, total);
    if (!up.go_on) {
        ended = up.failed ? logic::PipelineOutcome::Failed : logic::PipelineOutcome::Stopped;
        return none;
    }
    // Some pictures failed but the upload itself finished: the seller decides whether the rows are
    // built without them, and a no ends the batch as Stopped.
    if (!up.failed_paths.isEmpty() && !ask_failed_pictures(root, up.failed_paths)) {
        ended = logic::PipelineOutcome::Stopped;
        return none;
    }

    Record rows = wait_in_background([groups, site, scfg, addresses = up.addresses] {
        return logic::build_listing_rows(groups, site, scfg, addresses);
    });
    // Set only after the rows exist: an exception from building them leaves the outcome at Failed.
    ended = logic::PipelineOutcome::Done;
    return rows;
}

void _hold_minimized(QWidget* root, int ms) {
    if (!root) return;
    set_no_restore(root, true);
    // The state alone: a hidden work window must stay hidden.
    root->setWindowState((root->windowState() & ~Qt::WindowActive) | Qt::WindowMinimized);
    // A new hold replaces the running one. With holds of 2500 ms begun at 0 and at 1000, the flag
    // clears at 3500, not at 2500. Only direct children are searched, so the timer of a window
    // nested below this one is left alone.
    if (auto* old = root->findChild<QTimer*>("_min_hold_after", Qt::FindDirectChildrenOnly)) delete old;
    auto* release = new QTimer(root);  // dies with the window, which ends the hold too
    release->setObjectName("_min_hold_after");
    release->setSingleShot(true);
    QPointer<QWidget> guard(root);
    QObject::connect(release, &QTimer::timeout, root, [guard, release] {
        if (guard) set_no_restore(guard, false);
        // The timer is still emitting its own signal here, so it is deleted later, from the event
        // loop.
        release->deleteLater();
    });
    release->start(ms);
}

QString open_web_editor_minimized(QWidget* root, const QString& view) {
    const api::ServerConfig scfg = wait_in_background([] { return api::ServerConfig::from_config(); });
    const QString url =
        logic::web_editor_address(QString::fromStdString(scfg.base_url), view, logic::guidance_enabled());
    // A refused claim returns the address without opening a tab or minimising the window.
    if (!logic::claim_web_editor_open(url)) return url;
    _hold_minimized(root, 2500);
    try {
        api::open_in_browser(url.toStdString());
    } catch (...) {
    }
    return url;
}

// The lambda below is called on the spot, so each early return in it still reaches the deletion of
// the work window at the end.
void run_batch_pass(const logic::StartPayload& payload) {
    QWidget* start = start_window();
    auto* work = new QWidget(start, Qt::Window);
    // Qt keeps the window off the screen even if something shows it.
    work->setAttribute(Qt::WA_DontShowOnScreen);
    work->setWindowTitle(QString("Quorvex v%1 - eBay").arg(APP_VERSION()));
    work->hide();
    // The work window is a child of the start window and goes with it if that is deleted during a
    // wait. The guard then turns null and the final deletion does nothing.
    QPointer<QWidget> guard(work);

    // Fetches the start window anew at each call, since it may have changed during a wait. Pass
    // true once it has been hidden, as raising alone would not bring it back.
    auto raise_start = [](bool show) {
        if (QWidget* s = start_window()) {
            if (show) s->show();
            s->raise();
            s->activateWindow();
        }
    };

    [&] {
        Record rows;
        try {
            rows = upload_and_build_rows(work, payload.folder, payload.include_subs);
        } catch (...) {
            const QString e = pipeline_error_text(std::current_exception());
            std::fprintf(stderr, "[batch] failed: %s\n", qPrintable(e));
            QMessageBox::critical(work, kBatchFailedTitle, e);
            return;
        }
        if (!rows.is_array() || rows.empty()) return;
        raise_start(false);

        // Every picture is hosted by now: a failed draft upload keeps the rows,
        // so a retry sends them alone instead of uploading every picture again.
        for (;;) {
            try {
                // The task gets a copy of the rows, so the originals remain for the next try. The
                // loop ends on success or when the seller declines a retry.
                wait_in_background([rows] { return logic::upload_draft_to_server(rows); });
                break;
            } catch (...) {
                if (!ask_retry_draft_upload(work, pipeline_error_text(std::current_exception()))) {
                    raise_start(false);
                    return;
                }
            }
        }

        // Hidden only once the drafts are on the server, so the failure paths before this need
        // only raise it.
        if (QWidget* s = start_window()) s->hide();
        try {
            open_web_editor_minimized(work);
        } catch (...) {
            QMessageBox::critical(work, kWebEditorTitle,
                                  "Open failed:\n" + pipeline_error_text(std::current_exception()));
            raise_start(true);
            return;
        }
    }();

    delete guard.data();
}

// Each pass finishes before the start window is asked for the next payload, so batches started
// here follow one another.
int main_loop() {
    for (;;) {
        std::optional<logic::StartPayload> payload = get_folder_settings();
        if (!payload) return 0;
        run_batch_pass(*payload);
    }
}

}  // namespace qv::gui
