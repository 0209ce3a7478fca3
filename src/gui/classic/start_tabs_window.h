#pragma once
// The batch settings window opened on a folder before a batch starts: listing
// type, duration, condition, schedule, business policies, store category,
// location, VAT and the description template, with named presets.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "classic/batch_settings.h"
#include "classic/start_payload.h"
#include "base/record.h"
#include "settings/account_writer.h"
#include "settings/followed_value.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace qv::gui {

class SettingsStatus;

class StartTabsWindow : public QWidget {
    Q_OBJECT
public:
    // Builds and shows the window at once; it neither grabs input nor waits.
    StartTabsWindow(QWidget* parent, const QString& initial_folder, bool is_multilisting = false,
                    const QString& category_id = {});
    ~StartTabsWindow() override;

    // "Go!" calls on_go after the batch settings were written; the close
    // button calls on_close. Either may be empty. When "Go!" ends more than
    // this window (the start window's pass), may_go asks first: false keeps
    // the window open and goes nowhere.
    std::function<void(const logic::StartPayload&)> on_go;
    std::function<void()> on_close;
    std::function<bool()> may_go;

    // The outcome: valid batch settings when _submitted and not _cancelled.
    bool _cancelled = false;
    bool _submitted = false;
    std::optional<logic::StartPayload> _payload;

    QPointer<QWidget> _parent;
    bool _is_multilisting = false;
    QString _init_category_id;
    QString duration_var;  // the duration shown: "1".."10", or "GTC" for fixed price
    QString _last_auction_duration;
    Record _cond_list = Record::array();

    // Fields.
    QComboBox* listing_cb = nullptr;
    QComboBox* duration_cb = nullptr;
    QLabel* duration_label = nullptr;
    QLabel* gtc_label = nullptr;
    QComboBox* condition_cb = nullptr;
    QLineEdit* cond_desc = nullptr;
    QLabel* sched_lbl = nullptr;
    QLineEdit* interval_entry = nullptr;
    QLineEdit* loc_entry = nullptr;
    QComboBox* ship_cb = nullptr;
    QComboBox* ret_cb = nullptr;
    QComboBox* pay_cb = nullptr;
    QComboBox* store_cb = nullptr;
    QLineEdit* vat_entry = nullptr;
    QComboBox* preset_cb = nullptr;
    QLineEdit* _folder_entry = nullptr;
    bool _include_var = true;
    QPushButton* go_button = nullptr;

    void _on_go();
    void _back_to_main();
    void _apply_preset(const QString& name);
    void _save_preset();
    void _delete_preset();
    void _sync_listing();
    void _pick_schedule();
    void _clear_schedule();
    void _open_split_editor();
    void show_pane(int index);  // 0 Basic, 1 Policies, 2 Template

    void _load_conditions_async(const QString& category_id);
    void _apply_conditions_to_ui(const Record& conditions);
    bool _condition_allows_description(const QString& label) const;
    void _apply_condition_desc_state();
    void _on_condition_changed();

    // The policy lists: filled from the cache at once, then refreshed.
    void _load_policies_and_defaults();
    void _prefill_policies_from_config();
    void apply_policy_lists(const logic::PolicyLists& lists);
    QComboBox* policy_box(logic::PolicyKind kind) const;

    // The line that says when another account's settings are live, or a
    // location typed here is not saved.
    SettingsStatus* status() const { return m_status; }

signals:
    // The conditions request answered (tests wait for it).
    void conditions_applied();
    void policies_refreshed();

protected:
    void closeEvent(QCloseEvent* ev) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

    // After a save by any window: the preset list, the policy lists and the
    // choices saved in them, and the location the seller is not typing in,
    // as the file holds them now.
    void follow_saved_settings();

private:
    void rebuild_preset_list(const QString& choose);
    void select_saved_choices(const Record& cfg);
    void save_policy_pick(logic::PolicyKind kind, int index);
    // Leaving the location field: a location the seller changed is saved,
    // and a refusal told.
    void save_location();
    // Writes the location when the seller changed it; false when the store
    // refused it (kept in the field and said to be unsaved, nothing told yet).
    bool write_location();
    // Closing: the location written once more, or the seller's word to lose it.
    bool may_close();

    logic::PolicyList m_lists[4];
    QStackedWidget* m_panes = nullptr;
    QPushButton* m_pills[3] = {nullptr, nullptr, nullptr};
    bool m_conditions_loaded = false;
    bool m_finishing = false;
    bool m_closing_anyway = false;  // the seller chose to close with the location unsaved
    bool m_asking_close = false;    // the box that asks before closing is up
    Record m_followed = Record::object();  // what the lists and the location were filled from
    // The location as the window last took it from the file or saved it:
    // leaving the field writes it only when the seller changed it.
    settings::FollowedValue<QString> m_location_read;
    // The account whose settings the window opened on: what the seller sets
    // here goes into them, never into another account's.
    settings::AccountWriter m_writer;
    // That account's settings as last read: the presets and choices offered.
    std::shared_ptr<const Record> m_own;
    SettingsStatus* m_status = nullptr;
};

// Opens the window over `parent` on `initial_folder`. "Go!" writes the batch
// settings and, when may_go (if given) agrees, calls on_go with the start
// payload (then the window closes); the window's close button calls on_close
// instead.
QWidget* open_start_tabs_window(QWidget* parent, const QString& initial_folder,
                                std::function<void(const logic::StartPayload&)> on_go,
                                std::function<void()> on_close, std::function<bool()> may_go = {});

}  // namespace qv::gui
