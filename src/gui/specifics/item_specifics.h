#pragma once
// The item-specifics editor: the seller picks folder mappings or profiles in
// a tree, sees every aspect of the shown target's category with the value it
// gets and where that value comes from, sets fixed values, maps title codes
// to values, and sets or clears a value over several targets at once. Every
// edit is saved at once; closing saves nothing.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/record.h"
#include "specifics/specifics_editing.h"
#include "settings/account_writer.h"
#include "specifics/specifics_store.h"

class QLabel;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace qv::gui {

class AutoCompleteCombobox;
class SpecTooltip;

struct ItemSpecificsPreselect {
    std::optional<QString> preselect_folder;             // a folder, or "PROFILE:<id>"
    std::optional<QString> preselect_category_id;
    std::optional<QString> preselect_store_category_id;  // accepted, not used
    std::optional<QString> active_site;                  // the site whose category and aspects are shown
};


class SettingsStatus;

class ItemSpecificsWindow : public QWidget {
    Q_OBJECT

public:
    // Shows the window at once; never modal. Destroyed when closed.
    explicit ItemSpecificsWindow(QWidget* parent, const ItemSpecificsPreselect& pre = {});
    ~ItemSpecificsWindow() override;

    // ---- what callers and tests read -------------------------------------------
    // The shown target's folder ("PROFILE:<id>" for a profile), "" for none.
    QString selected_folder() const;
    // The upper-cased site of the shown target.
    QString shown_site() const { return m_shown_site; }
    // True once the caller's preselection has been made.
    bool preselected() const { return m_preselected; }
    QString band_title() const;
    QString band_status() const;
    bool waiting_for_aspects() const { return _current_fetch_token.has_value(); }
    const std::optional<Record>& shown_target() const { return _selected_map; }
    QTreeWidget* target_tree() const { return m_tree; }
    QTreeWidget* aspects_table() const { return m_table; }
    AutoCompleteCombobox* value_box() const { return m_value; }
    SpecTooltip* tooltip() const { return m_tooltip.get(); }
    // The line that says when another account's settings are live.
    SettingsStatus* status() const { return m_status; }

    // ---- the window ------------------------------------------------------------------
    void _rebuild_left_tree();
    // `asked`: the seller chose the target (else the window chose it as it
    // filled itself in, and a failed load is said in the window, not in a box).
    void _on_select_map(bool asked = true);
    void _load_map(const Record& target, bool asked = true);
    void _apply_aspects_to_ui(std::vector<specifics::Aspect> aspects, bool preserve_selection = true,
                              const Record* cfg = nullptr);
    void _clear_aspects_table();
    void _apply_preselection(const std::optional<QString>& folder, const std::optional<QString>& category_id);
    void _open_live_preview();
    void _reload_if_changed();

    // ---- the aspects table and its edits --------------------------------------------------
    void _refresh_aspects_table(bool preserve_selection, const Record* cfg = nullptr);
    void _on_tv_motion(const QPoint& viewport_pos, const QPoint& global_pos);
    QList<QTreeWidgetItem*> _current_rows() const;
    QTreeWidgetItem* _current_row() const;
    QString _current_aspect_name() const;
    void _update_editor_suggestions_from_selection();
    void _editor_set_silent(const QString& text);
    void _on_editor_value_commit();
    QSet<QString> _bulk_targets_from_left_selection() const;
    void _apply_value_to_selected_mappings(const QString& aspect, const QString& value, bool clear_only = false);
    void _clear_current_value();
    void _clear_selected_aspects();
    QMenu* _build_aspects_context_menu();
    void _open_aspects_context_menu(const QPoint& viewport_pos);
    void _open_set_value_dialog();
    void _edit_codes_current();
    // Writes one change of a target into the settings file as it is now: the
    // target as saved, or nothing when it could not be (the seller was told why).
    std::optional<specifics::PersistedTarget> _persist_map(const Record& target, const specifics::TargetChange& change);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_layout();
    // The settings copy and what is derived from it.
    void adopt(Record cfg);
    void set_shown(std::optional<Record> target);
    const specifics::EffectiveMapping& shown_effective();
    // A message each time a change could not be read or written; false then
    // (the window may be gone once the message was answered).
    bool saved(const specifics::Updated& up);
    // Takes in settings whose targets moved: new tree, the shown target again.
    void rebuild_from(Record cfg);
    void select_node(QTreeWidgetItem* item);
    void copy_codes_step(const QString& edited_key, const std::vector<specifics::ChosenTarget>& bulk,
                         const QString& aspect);
    // The targets a change over several goes to: the selected nodes that are
    // targets, or the shown target when no node is selected.
    std::vector<specifics::ChosenTarget> chosen_targets() const;
    // Sets (or clears) the aspect's value on these targets as the file holds
    // them now; those deleted meanwhile are skipped and named.
    void apply_value_to(const std::vector<specifics::ChosenTarget>& targets, const QString& aspect,
                        const QString& value, bool clear_only = false);
    // After a change that found chosen targets deleted: the tree without
    // them, then the seller told which.
    void tell_gone(Record cfg, const QString& what, const QStringList& gone);
    QString node_path(QTreeWidgetItem* item) const;
    QStringList snapshot_open_set() const;
    const Record* target_of(QTreeWidgetItem* item) const;
    const specifics::Aspect* aspect_named(const QString& name) const;

    // The account whose profiles and folders the editor opened on: its
    // changes go into them, never into another account's.
    settings::AccountWriter m_writer;
    ItemSpecificsPreselect m_pre;
    std::optional<QString> _active_site;
    QString _cfg_path;
    double _cfg_mtime = -1.0;
    double m_unreadable_mtime = -2.0;  // the file's time when it last could not be read
    Record _cfg = Record::object();
    std::vector<Record> _mappings;
    Record _profiles_raw;
    std::vector<Record> _profiles;
    Record _ui_state = Record::object();
    std::optional<Record> _selected_map;
    std::vector<specifics::Aspect> _aspects;
    QHash<QString, int> _aspect_by_name;
    std::optional<QString> _current_fetch_token;
    std::vector<std::pair<QTreeWidgetItem*, Record>> _iid_to_map;
    QHash<QTreeWidgetItem*, int> m_node_index;
    QHash<QString, QTreeWidgetItem*> _folder_to_iid;
    QStringList _last_mappings_sig;
    int _editor_guard = 0;
    std::optional<specifics::EffectiveMapping> m_shown_effective;

    QString m_shown_site;
    bool m_tree_built = false;
    bool m_preselected = false;
    quint64 m_window_id = 0;

    QTreeWidget* m_tree = nullptr;
    QTreeWidget* m_table = nullptr;
    AutoCompleteCombobox* m_value = nullptr;
    QLabel* m_band_title = nullptr;
    QLabel* m_band_status = nullptr;
    SettingsStatus* m_status = nullptr;
    std::unique_ptr<SpecTooltip> m_tooltip;
};

// Opens another non-modal "Item specifics" window over parent; the caller does not wait.
QWidget* open_item_specifics_window(QWidget* parent, const ItemSpecificsPreselect& pre = {});

}  // namespace qv::gui
