#pragma once
// The Item Assistant: the listings manager's modal window for one draft item.
// The seller sets the item's category, has its photos analysed, dictates or
// types a note that the server turns into description versions and
// suggestions, reviews the collected facts and the category's item specifics
// with their accuracies, and writes what is ticked into the item with
// "Apply & close".
//
// The window keeps nothing beyond its life: what lasts goes into the draft
// item, the settings file and the manager's caches. Requests run on the
// network pool; an AI answer that arrives after the window closed still
// reaches the item (the manager window is the context of those answers),
// every other late result is dropped. The rules live in ai/item_assistant.h.

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ai/ai_requests.h"
#include "ai/assistant_writes.h"
#include "ai/item_assistant.h"
#include "ai/session_findings.h"
#include "base/record.h"
#include "manager/category_data.h"
#include "manager/draft_items.h"
#include "manager/field_changes.h"
#include "manager/row_category.h"
#include "manager/settings_snapshot.h"
#include "settings/followed_value.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSlider;
class QTextEdit;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace qv::voice {
class Recorder;
}
namespace qv::ai {
class CategoryResolver;
}

namespace qv::gui {

class ManageListingsWindow;

class ItemAssistant : public QDialog {
    Q_OBJECT
public:
    // Built and shown by AiPart::_open_desc_popup; deletes itself when closed.
    // The window's category data gives the aspects, condition options and
    // category list (and where the window stands: site, mode, draft category).
    ItemAssistant(ManageListingsWindow& w, manager::CategoryDataService& data, manager::ItemView item,
                  bool autostart);
    ~ItemAssistant() override;

    const manager::ItemView& item() const { return m_item; }

    // ---- the voice and notes section ----------------------------------------------------
    void _set_ai_busy(bool active, const QString& text = {});
    void _use_variant(const QString& name);
    QString _current_note_text() const;
    bool _needs_note_analysis() const;
    void _run_ai(bool auto_apply_after = false);
    bool _ensure_popup_ai_enabled(const QString& action_label, bool automatic = false);
    void _refresh_popup_ai_state();

    // ---- voice notes -------------------------------------------------------------------------
    void _toggle_mic();
    void _start_recording();
    void _stop_recording(const QString& limit_text = {});
    bool is_recording() const;

    // ---- image analysis, facts, specifics and apply --------------------------------------
    void _run_image_analysis(bool automatic = false, bool queue_if_running = false);
    void _set_specs_loading(bool active, const QString& text = {}, const QString& fg = {});
    void _rebuild_facts_blocks();
    void _update_threshold_checkboxes();
    void _build_results(const Record& result);
    void _apply();

    // ---- the category block -------------------------------------------------------------------
    void _show_cat_suggestions();
    void _ensure_tree_and_suggest();
    void _apply_predicted_category_direct();
    void _open_category_picker(const QString& seed);
    void _apply_category_choice(const QString& id, const QString& display);
    void _refresh_popup_aspects_for_category(const QString& id);
    void _ensure_popup_rich_aspects(const QString& id, bool interactive = false);
    bool _popup_aspects_need_option_refresh(const QString& id = {}) const;
    QStringList _current_popup_aspect_options(const QString& field) const;
    bool _has_selected_popup_category() const;
    void _set_cat_suggestions_visible(bool visible);

    // ---- for tests and the hooks -----------------------------------------------------------
    // The item as this window shows it (view()); the bucket's row is written with Apply & close.
    Record item_as_shown() const { return view(); }
    QTextEdit* note_box() const { return m_note; }
    QLineEdit* instruction_field() const { return m_instruction; }
    QLabel* ai_status() const { return lbl_ai_status; }
    QLabel* img_status() const { return lbl_img_status; }
    QLabel* cat_current() const { return lbl_cat_current; }
    QLabel* cat_found() const { return lbl_cat_found; }
    QLabel* specs_loading() const { return m_specs_loading; }
    QSlider* threshold_slider() const { return m_slider; }
    QPushButton* mic_button() const { return m_mic; }
    QFrame* suggestions_frame() const { return m_suggest_frame; }
    const Record& aspects() const { return m_aspects; }
    int threshold() const { return m_threshold; }
    bool image_analysis_running() const { return m_img_running; }
    // The specifics rows as shown: field, tick and value.
    struct ShownRow {
        QString field;
        QString kind;
        bool ticked = false;
        QString value;
        QWidget* editor = nullptr;
        QCheckBox* check = nullptr;
    };
    std::vector<ShownRow> spec_rows() const;
    std::vector<ShownRow> fact_rows() const;

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SpecWidgets;
    struct FactWidgets;
    struct AspectLoad;

    void build_layout();
    QWidget* build_header();
    QWidget* build_category_section();
    QWidget* build_image_section();
    QWidget* build_voice_section();
    void take_snapshot();
    QString current_category_id() const;
    // The item as this window sees it: the bucket's row with what the
    // session found or chose laid over it (nothing is written before Apply).
    Record view() const;
    // The window's category row, with the category chosen here when the
    // rows show the window's (not written before Apply either).
    manager::BucketCategory session_bucket() const;
    // A finding or choice of the session, kept until Apply & close.
    void session_write(const std::function<void(Record&)>& write);
    QString site_upper() const;
    Record common_current_values() const;
    QString user_instruction() const;
    void schedule_settings_save();
    void save_settings_now();
    void close_window();
    void finish_ai_error(const QString& text);
    // The text analysis of `note` failed: said in the status, and Apply &
    // close writes that note without analysing it again.
    void analysis_failed(const QString& note, const QString& text);
    // The retry notice of a request: the image status or the AI status shows the wait.
    ai::RetryNotice retry_notice(bool image_status);
    void take_text_result(const Record& normalised, const QString& input_text);
    void _on_voice_result(const ai::VoiceNoteResult& taken);
    void rebuild_facts_table();
    // Condition rows the seller has not edited show what applying them writes.
    void show_offered_conditions();
    void rebuild_specs_table();
    void add_spec_row(const ai::SpecRow& row);
    void refill_dropdown(QComboBox* box, const QString& field);
    void _refresh_popup_spec_dropdown_values(const QString& field = {});
    // The suggestion buttons: the search's ranking topped up from the local list.
    void show_suggestions(const std::vector<ai::RankedCategory>& ranked, const std::vector<ai::RankedCategory>& local);
    void load_from_cache(std::shared_ptr<AspectLoad> load, int count);
    void start_direct_fetch(std::shared_ptr<AspectLoad> load);
    // The category's aspects as its answer (an empty list: it has none).
    void take_aspects(const Record& records, const QString& category_id);
    // The category's aspects are not known yet: asked for, the tables
    // rebuilt once they are.
    void load_unknown_aspects(const QString& category_id);
    void refresh_condition_options(const QString& category_id);
    Record cached_blob(const QString& id) const;
    void after_category_selected_block(const QString& id, bool load_aspects);

    ManageListingsWindow& w;
    manager::CategoryDataService& m_data;
    manager::CategoryDataService::Asker m_options_ask;
    manager::CategoryDataService::Asker m_aspects_ask;
    manager::ItemView m_item;
    // The row and the site the assistant was opened for: Apply & close lands
    // only while the window shows that site.
    std::optional<manager::OpenedFor> m_opened;
    // What the session found or chose about the item, written with Apply & close.
    ai::SessionFindings m_found;
    // The category chosen here: the row's own (Single items), or the
    // window's category row (id and text) in the other modes.
    std::optional<ai::RowCategoryChoice> m_row_category;
    std::optional<std::pair<QString, QString>> m_header_category;
    bool m_applied = false;  // Apply & close wrote the session
    bool m_autostart = false;
    bool m_closed = false;

    // snapshot
    QString m_site;            // as stored, "NL" when empty
    QString m_cat_id;
    QString m_item_category_name;
    QString m_item_title;
    QString m_title_baseline;
    Record m_aspects = Record::array();
    QString m_aspects_of;  // the category whose answer m_aspects is ("" while none is known)
    QStringList m_required_names;
    QStringList m_aspect_names;
    // The current category's condition options; nothing while they are not
    // known (loading after a category change, or failed).
    std::optional<Record> m_condition_options = Record::array();

    // window state
    ai::DescriptionVersions m_versions;
    QString m_last_input_text;
    bool m_auto_apply_after = false;
    QString m_failed_note;  // the note whose text analysis failed last
    bool m_ai_busy = false;
    bool m_img_running = false;
    bool m_img_pending_rerun = false;
    int m_threshold = ai::kDefaultMinAccuracy;
    // The two settings as the window took them when it opened (or last saved
    // them): only what the seller changes here is written. The review keeps
    // them while open; a save elsewhere shows at the next opening.
    settings::FollowedValue<int> m_threshold_read;
    settings::FollowedValue<QString> m_prompt_read;
    std::vector<SpecWidgets> m_spec_rows;
    std::vector<FactWidgets> m_fact_rows;
    QHash<QString, QPointer<QComboBox>> m_dropdowns;  // field -> combobox
    // What the seller changed by hand, kept when the tables are rebuilt.
    QHash<QString, ai::RowEdit> m_spec_edits;
    QHash<QString, ai::RowEdit> m_fact_edits;
    bool m_filling = false;  // the tables are being filled: changes are not the seller's
    std::shared_ptr<AspectLoad> m_load;
    QString m_refresh_cid;
    bool m_refresh_running = false;
    int m_suggest_generation = 0;
    std::shared_ptr<ai::CategoryResolver> m_resolver;
    // The assistant's settings go into the account the window opened on.
    manager::SettingsWriter m_settings_write;
    std::unique_ptr<voice::Recorder> m_recorder;

    // widgets
    QPushButton* m_ai_toggle = nullptr;
    QLabel* m_mode_label = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* lbl_cat_current = nullptr;
    QLabel* lbl_cat_predicted = nullptr;
    QLabel* lbl_cat_found = nullptr;
    QFrame* m_suggest_frame = nullptr;
    QVBoxLayout* m_suggest_layout = nullptr;
    QLabel* lbl_img_status = nullptr;
    QProgressBar* m_img_progress = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_slider_value = nullptr;
    QTextEdit* m_note = nullptr;
    QPushButton* m_mic = nullptr;
    QLineEdit* m_instruction = nullptr;
    QLabel* lbl_ai_status = nullptr;
    QProgressBar* m_ai_progress = nullptr;
    QWidget* m_facts_box = nullptr;
    QWidget* m_specs_box = nullptr;
    QLabel* m_specs_loading = nullptr;
    QProgressBar* m_specs_progress = nullptr;
    QTimer* m_save_timer = nullptr;
};

}  // namespace qv::gui
