#pragma once
// The Bulk Review Assistant: a modal window over the listings manager that
// reviews many draft items at once. One card per item; the queue predicts
// categories and builds review suggestions one job at a time while the
// seller records a voice note per card (Record all walks the cards, Space
// moves on); an expanded card shows its detail panel, where title,
// category, condition, price, quantity and item specifics are checked and
// corrected; the primary button finishes what is pending and then applies
// the checked rows to their draft items.
//
// The rules live in core/ai/bulk_review_rules.h and the two jobs in
// core/ai/bulk_review_jobs.h; this file holds the widgets and the timing.
// Everything a worker learns comes back to the UI thread; results for the
// draft items are written by key even after the window closed, everything
// else is dropped then.

#include <QDialog>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ai/bulk_review_jobs.h"
#include "ai/bulk_review_rules.h"
#include "base/record.h"
#include "manager/bucket_door.h"
#include "manager/category_data.h"
#include "manager/draft_items.h"
#include "manager/settings_snapshot.h"

class QButtonGroup;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSlider;
class QTimer;
class QVBoxLayout;

namespace qv::voice {
class Recorder;
}

namespace qv::gui {

class ManageListingsWindow;

class BulkReviewAssistant : public QDialog {
    Q_OBJECT
public:
    // The window's category data gives the aspects, condition options and
    // category list (and where the window stands: site, mode, draft category);
    // results are written into the items of the window's bucket found again
    // by their keys. `items` are the ones reviewed.
    BulkReviewAssistant(ManageListingsWindow& w, manager::CategoryDataService& data, const manager::DraftList& bucket,
                        manager::ItemViews items);
    ~BulkReviewAssistant() override;

    // ---- state shared by the pieces of the window -----------------------------------------
    QString site;
    std::string base;
    bool collection_mode = false;
    std::vector<ai::BulkRow> rows;
    int expanded = -1;
    ai::BulkReviewSettings settings;
    // The settings as the window took them when it opened or last saved
    // them: only what the seller changes here is written. The review keeps
    // its settings while open; a save elsewhere shows at the next opening.
    ai::BulkReviewSettings m_settings_read;
    ai::BulkQueue queue;

    // ---- queue and rows ----------------------------------------------------------------------
    void _kick_off_bulk_review_queue();
    void _queue_prepare_row(int idx, const QString& status);
    void _queue_category_prediction_row(int idx, const QString& status);
    void _pump_bulk_job_queue();
    void _set_row_status(int idx, const QString& text, const QString& colour = QStringLiteral("MUTED"));
    void _refresh_row_feedback(int idx);
    void _update_bulk_queue_status();
    void _update_bulk_action_buttons();
    void _apply_bulk_threshold_to_rows(bool redraw = true);
    void _commit_bulk_threshold();
    void _invalidate_bulk_prepared(int idx, const QString& status = {}, const QString& colour = QStringLiteral("MUTED"));
    QString _bulk_current_instruction_text() const;
    QString _bulk_prompt_text() const;

    // ---- categories and aspects ------------------------------------------------------------------
    // A category's aspects from the window's or the manager's caches: the
    // records (empty when it has none), nothing while unknown.
    std::optional<Record> _get_cached_aspects(const QString& cid);
    void _prefetch_aspects_bg(const QString& cid);
    void _load_aspects_for_row(int idx);
    void _apply_cat_to_row(int idx, const QString& id, const QString& display, bool refresh_aspects = true,
                           bool from_prediction = false);
    void _open_picker_for(int idx);

    // ---- the detail panel ----------------------------------------------------------------------------
    void _expand_row(int idx, bool start_rec = false);
    void _refresh_expand(int idx);
    void _update_sugg_panel(int idx);
    void _scroll_to_row(int idx);
    void _focus_popup_for_hotkeys();

    // ---- voice notes ---------------------------------------------------------------------------------
    bool recording() const;
    std::optional<int> active_idx;
    std::optional<int> next_idx;
    bool loop_mode = false;
    void _toggle_recording(int idx);
    void _start_recording(int idx);
    // `limit_text`: set when the recording reached its time limit.
    void _stop_recording(const QString& limit_text = {});
    void _stop_recording_silent();
    void _advance_loop_after_stop(int idx, int delay_ms = 140);
    void _on_transcribed(int idx, const QString& transcript);
    void _on_space();
    void _toggle_loop();

    // ---- the primary action ------------------------------------------------------------------------
    void _run_bulk_primary_action();
    void _finish_pending_analysis();
    void _do_apply();

    // ---- settings and closing ----------------------------------------------------------------------
    void _flush_bulk_review_settings();
    void _close_bulk_popup();
    // Escape closes the window as Cancel does.
    void reject() override { _close_bulk_popup(); }

    // ---- widgets (tests look at them) ---------------------------------------------------------------
    struct Card {
        QFrame* frame = nullptr;
        QWidget* line = nullptr;
        QLabel* arrow = nullptr;
        QCheckBox* check = nullptr;
        QLabel* thumb = nullptr;
        QLabel* title = nullptr;
        QLabel* cat_line = nullptr;
        QLabel* status = nullptr;
        QPushButton* mic = nullptr;
        QProgressBar* busy = nullptr;
        QFrame* detail = nullptr;
        QWidget* sugg_panel = nullptr;
        QWidget* panel = nullptr;  // the redrawn part of the detail frame
        QPointer<QLabel> detail_status;
        QPointer<QLabel> aspects_status;
        QPointer<QLineEdit> note_edit;
        QPixmap thumb_pix;
    };
    std::vector<Card> cards;
    QLineEdit* prompt_edit = nullptr;
    QRadioButton* style_seo = nullptr;
    QRadioButton* style_factual = nullptr;
    QRadioButton* style_raw = nullptr;
    QPushButton* record_all_btn = nullptr;
    QSlider* slider = nullptr;
    QLabel* threshold_lbl = nullptr;
    QLabel* strip_lbl = nullptr;
    QProgressBar* strip_bar = nullptr;
    QPushButton* primary_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    QProgressBar* apply_bar = nullptr;
    QLabel* apply_lbl = nullptr;
    QScrollArea* list = nullptr;
    int thumbs_shown = 0;

signals:
    // Every thumbnail that will come has arrived (or failed).
    void thumbnails_done();

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_header(QVBoxLayout* root);
    void build_controls(QVBoxLayout* root);
    void build_button_bar(QVBoxLayout* root);
    void _build_card(int idx, const manager::ItemView& item, QVBoxLayout* into);
    void ensure_detail(int idx);
    void _load_thumbs_bg();
    void _bg_fetch_tree();
    void _set_popup_prepare_state(bool active, const QString& text = {});
    void _save_bulk_prompt_later();
    void _save_bulk_threshold_later();
    void save_settings(int keys);
    // Keeps a category's fetched aspects (an answer, also none) in the
    // window's and the manager's caches.
    void remember_aspects(const QString& cid, const Record& aspects);
    // done(records, or nothing when the server gave no answer; the reason).
    void fetch_aspects_bg(const QString& cid, std::function<void(const std::optional<Record>&, const QString&)> done);
    void set_row_category_line(int idx, const QString& full);
    // A finding of the review about row `idx`'s item, kept until Apply.
    void hold_found(int idx, const std::function<void(Record&)>& write);
    void set_mic_look(int idx, bool recording);
    void draw_specs_inline(int idx, QVBoxLayout* into);
    void start_picture_load(int idx, QWidget* holder);
    void upload_note(int idx, std::string wav);
    // The queue is free again; false (after moving on) when the row is gone.
    bool job_finished(int idx);
    void finish_predict(int idx, ai::PredictResult r);
    void finish_prepare(int idx, ai::PrepareResult r, const QString& note, const QString& instruction);
    void poll_finishing();
    ai::BulkJobContext job_context();
    std::optional<Record> cached_condition_options(const QString& cid) const;
    QString colour_of(const QString& token) const;
    bool valid_row(int idx) const { return idx >= 0 && idx < static_cast<int>(rows.size()); }

    ManageListingsWindow& w;
    manager::CategoryDataService& m_data;
    const manager::DraftList& m_bucket;
    manager::ItemViews m_items;
    // The rows and the site the review was opened for: its Apply lands only
    // while the window shows that site (its categories and specifics are
    // that site's).
    std::optional<manager::OpenedFor> m_opened;
    QHash<QString, Record> m_aspects;  // "<SITE>:<id>" -> aspect records, known (an empty list: none)
    std::shared_ptr<const Record> m_local_tree;
    bool m_tree_read = false;
    std::shared_ptr<ai::CategoryResolver> m_resolver;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    // The assistant's settings go into the account the window opened on.
    manager::SettingsWriter m_settings_write;
    std::unique_ptr<voice::Recorder> m_recorder;
    QTimer* m_prompt_save = nullptr;
    QTimer* m_threshold_save = nullptr;
    QTimer* m_poll = nullptr;
    bool m_closing = false;
    bool m_applying = false;
    bool m_space_down = false;  // Space pressed and not yet released
};

}  // namespace qv::gui
