#pragma once
// The "Profiles / Folder Settings" window: listing-settings profiles
// ("Listing Profiles"), profiles and folder bindings in three stacked panes,
// and the record operations the listings manager also uses as a service.
//
// Every lookup reads the settings file afresh through the profiles window's
// settings pair; every change reads it again, replaces only its own keys and
// saves at once. Nothing is held back for a later save.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "gui/profiles/profiles_look.h"
#include "base/record.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace qv::gui {

class FoldersPane;

class CategoryMapperWindow : public QWidget {
public:
    // Builds the complete window as a top-level child of `parent`, with the
    // settings work of opening (folder_abs refresh, migration), but does not
    // show it: a caller using it as a service keeps it hidden, the others
    // show it (open_category_mapping_window does). Closing it destroys it.
    explicit CategoryMapperWindow(QWidget* parent);
    ~CategoryMapperWindow() override;

    // ---- record operations (each reads the settings file afresh) -------------
    std::vector<Record> _read_profiles_from_cfg(const Record& cfg) const;
    std::optional<Record> _profile_by_id(const QString& pid) const;
    std::vector<Record> _read_listing_settings_profiles_from_cfg(const Record& cfg) const;
    // Replaces listing_settings_profiles with the list; false when the write failed.
    bool _write_listing_settings_profiles_to_cfg(const std::vector<Record>& profiles);
    std::optional<Record> _listing_settings_profile_by_id(const QString& sid) const;
    QString _listing_settings_profile_label(const QString& sid) const;
    Record _default_listing_settings_profile(const QString& base_name = "New listing settings") const;
    QString _ensure_legacy_listing_settings_profile();
    QString _get_default_listing_settings_id() const;
    bool _set_default_listing_settings_id(const QString& sid);
    // Re-reads everything and refreshes the three panes.
    void _reload();
    // After a save by any window: the panes refreshed when what they list
    // changed (selections kept), and the site of editors opened from now on.
    void follow_saved_settings();
    static bool _widget_alive(const QWidget* w) { return w != nullptr; }

    // ---- editors ---------------------------------------------------------------
    // The profile editor on a profile record (non-modal); returns the dialog.
    QWidget* _edit_profile_dialog(const Record& profile);
    // The listing-settings profile editor on a copy of the record; returns the
    // dialog at once. On a save it writes the list, calls on_saved with the
    // stored record, closes and reloads this window.
    QWidget* _open_listing_settings_profile_dialog(const Record& settings_profile,
                                                   std::function<void(const Record&)> on_saved = {});
    // The description template editor; waits (the event loop running) and
    // gives the text on "Use template", nothing otherwise.
    std::optional<QString> _open_template_editor_dialog(QWidget* parent, const QString& initial_html = {});
    // Sets `keys` on the stored profile of that id (appends `whole` when there
    // is none); false when there is no id or the write failed.
    bool _update_profile_in_cfg(const QString& id, const Record& keys, const Record& whole);
    // The same into the settings of `writer`'s account (an editor's): false,
    // with nothing written, once another account's settings are live.
    bool _update_profile_in_cfg(settings::AccountWriter& writer, const QString& id, const Record& keys,
                                const Record& whole);
    // The item-specifics editor on a profile, for `site` (the window's site
    // when empty).
    void _open_aspects(const Record& m, QWidget* parent_win = nullptr, const QString& site = {});

    // ---- state ---------------------------------------------------------------
    Record _cfg;       // the settings as last read
    QString _site;     // `site` upper-cased at construction, "NL" when absent
    QString _head;     // category_head_folder
    Record _mappings;  // folder_category_mappings

    FoldersPane* folders_pane() const { return m_folders; }
    // The account whose settings the panes list: what is done in the window
    // goes into them. An editor opened from here keeps the one of its opening.
    settings::AccountWriter& writer() { return m_writer; }

private:
    void build_listing_pane(QWidget* pane);
    void build_profiles_pane(QWidget* pane);
    void _refresh_listing_settings_list();
    void _on_listing_settings_select();
    void _add_listing_settings();
    void _edit_selected_listing_settings();
    void _delete_selected_listing_settings();
    void _toggle_default_listing_settings();
    void _add_profile();
    void _reload_profiles_tree();
    void _delete_profile();
    void open_profile_by_id(const QString& pid);
    QString selected_listing_settings_id() const;

    QLineEdit* m_ls_search = nullptr;
    QComboBox* m_ls_type = nullptr;
    QTreeWidget* m_ls_list = nullptr;
    std::vector<QLabel*> m_details;
    QTreeWidget* m_profiles = nullptr;
    FoldersPane* m_folders = nullptr;
    QString m_select_ls_after_save;
    Record m_shown = Record::object();  // what the panes were last filled from
    settings::AccountWriter m_writer;
};

// Opens the window over `parent` and returns it, shown.
QWidget* open_category_mapping_window(QWidget* parent);

}  // namespace qv::gui
