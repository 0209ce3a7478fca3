#pragma once
// Profiles inside the listings manager: the profile in force, the labels and
// categories the bucket shows, the profile and listing-settings controls,
// applying a profile to draft items, the Single items row pickers, the item
// specifics columns, the one-item specifics editor and the target site.
//
// The profile editor, the listing-settings editor and the item-specifics
// editor are the profiles window's and the specifics window's own: the
// manager opens them modally and reads the settings file again afterwards,
// as they write it themselves.
//
// What the window needs from the server (a category's aspects, its condition
// options) is the window's category data, loaded in the background; this part
// listens to it, shows the busy state while requests are out and brings what
// depends on an answer up to date when it arrives, for the items still in the
// bucket of a window that is still open.

#include <QHash>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/record.h"
#include "gui/manager/manager_part.h"
#include "manager/bucket_door.h"
#include "manager/category_data.h"
#include "manager/draft_items.h"
#include "manager/pressed_rows.h"
#include "manager/profile_engine.h"
#include "manager/profile_rules.h"
#include "manager/profile_store.h"
#include "profiles/condition_options.h"

class QWidget;

namespace qv::gui {

class ProfilesPart : public ManagerPart {
public:
    // What the rows' writes below are part of (manager/bucket_door.h).
    using Scope = manager::BucketDoor::Scope;
    explicit ProfilesPart(ManageListingsWindow& window);
    ~ProfilesPart() override;

    // ---- the store (settings objects the caller read) -------------------------------
    std::vector<Record> _profiles_from_cfg(const Record& cfg) const;
    void _write_profiles_to_cfg(Record& cfg, const std::vector<Record>& profiles) const;
    std::vector<Record> _listing_settings_profiles_from_cfg(const Record& cfg) const;
    void _write_listing_settings_profiles_to_cfg(Record& cfg, const std::vector<Record>& profiles) const;
    Record _listing_settings_profile_by_id(const Record& cfg, const QString& sid) const;
    Record _get_profile_by_id(const Record& cfg, const QString& pid) const;
    // The selected profile, or an empty object when none is selected (or stored).
    Record _get_selected_profile(const Record& cfg) const;
    // The rule in force: the selected profile, else an empty object.
    Record _effective_profile_rule(const Record& cfg) const;
    // Labels as the combobox and the rows show them.
    QString _profile_label_for_id(const QString& pid) const;
    QString _listing_settings_profile_label(const QString& sid) const;
    // Creates a profile named `base` (made unique) for the window's site in the
    // settings file and returns its id; cfg becomes the file as saved. "" when
    // it could not be saved (the seller is told).
    QString _create_profile_in_cfg(Record& cfg, const QString& base = QStringLiteral("New profile"));
    // The id of the first listing-settings profile, creating "Default listing
    // settings" from the batch settings when there is none; cfg becomes the
    // file as saved. "" when that could not be saved (the seller is told).
    QString _ensure_legacy_listing_settings_profile(Record& cfg);

    // ---- per-item settings --------------------------------------------------------------
    manager::StoreCategoryMaps _store_category_maps(const Record& cfg) const;
    manager::StoreCategory _resolve_store_category_for_item(const Record& item, const Record& cfg,
                                                            const Record& prof) const;
    Record _resolve_listing_settings_for_item(const Record& item, const Record& cfg, const Record& prof) const;
    // A draft item's category id and display text for the window's site.
    manager::CategoryParts _item_category_parts(const Record& item, const Record& profile) const;
    // Single items: the row's profile, category, listing settings and store
    // category, the profile applied to a row without specifics and the
    // category's data prefetched (cfg: read fresh when null).
    // Without `prefetch` the caller asks for each category's data once itself
    // (a large import: a server that cannot be reached is not asked per row).
    void _ensure_single_item_defaults(const Scope& scope, const manager::ItemView& item, const Record& cfg,
                                      bool prefetch = true);

    // ---- the profile in force and folder bindings ------------------------------------------
    // Run by the constructor before any widget exists: sets _selected_profile_id
    // for the mode (in Collections it may create "New profile" and bind the
    // start folder to it).
    void _init_profiles_for_mode();
    // The automatic binding of a folder to a profile. False when it could not
    // be saved.
    bool _ensure_folder_mapping_profile_ref(const QString& folder_abs, const QString& profile_id);
    // "📌 Remember for this folder".
    void _remember_folder_profile();
    // Before publishing: offers to bind the start folder to the selected profile
    // for good when its permanent binding names another.
    void _maybe_prompt_binding_update();

    // ---- controls of the builder panel --------------------------------------------------
    // Reads the settings file, or takes `cfg` when the caller has just read it.
    // Without `apply` the category row follows the profile but the items are
    // left to the caller. What the rows take is part of `scope`.
    void _refresh_profile_combo(const Scope& scope, const QString& select_id = QString(), const Record* cfg = nullptr,
                                bool apply = true);
    // The combobox's labels and the rows' profile and listing-settings labels
    // from `cfg`, the profile in force kept (or `select_id`); nothing else.
    // Outside Single items a window without a profile in force takes the
    // first one, unless `keep_in_force`.
    void refresh_profile_labels(const Scope& scope, const Record& cfg, const QString& select_id = QString(),
                                bool keep_in_force = false);
    void _on_profile_combo_change();
    void _on_profile_condition_change();
    void _refresh_profile_condition_combo(const Record& profile);
    void _create_and_select_new_profile();
    void _edit_profile_window();
    void _edit_listing_settings_window(const QString& sid = QString());
    void _save_imported_profile_as();
    void _pick_category_for_profile();
    void _open_item_specifics_for_profile();
    // Offers to name a profile that has no name yet or a "New profile" one.
    void _prompt_save_profile_name(const QString& pid);
    // The category row's summary of a category's aspects (loaded when missing).
    void _after_category_selected_listings(const QString& category_id);
    // Opens the user guide in the browser.
    void _open_docs_link();
    using QuickChoice = std::pair<QString, QString>;  // (id, label)
    // Modal; `on_edit` opens the editor without a choice, `on_edit_choice`
    // (when given, instead) with the entry chosen in the list.
    void _show_quick_choice_dialog(const QString& title, const std::vector<QuickChoice>& choices,
                                   const QString& current_id,
                                   const std::function<void(const QString&, const QString&)>& on_pick,
                                   const std::function<void()>& on_edit = {}, const QString& edit_caption = {},
                                   const std::optional<QPoint>& anchor = std::nullopt,
                                   const std::function<void(const QString&, const QString&)>& on_edit_choice = {});
    // In Single items the first selected row's listing settings, else the
    // selected profile's; "" for none.
    QString _current_listing_settings_profile_id() const;

    // ---- applying profiles -------------------------------------------------------------------
    // Title, specifics and condition of one item from the rule (default: the
    // item's own profile in Single items, else the selected one); cfg is read
    // fresh when null. Throws what the rule throws; the caller catches.
    void _apply_profile_to_item(const Scope& scope, const manager::ItemView& item, const Record& cfg = Record(),
                                const Record& rule = Record());
    // Every draft item, with the settings read once.
    void _apply_profile_to_draft_items(const Scope& scope);
    QStringList _tokens_from_stem(const QString& stem, const Record& cfg, const QString& folder) const;
    QString _compose_title_from_profile(const QString& base_title, const QStringList& tokens, const Record& rule,
                                        const Record& cfg) const;
    Record _specifics_from_profile(const QStringList& tokens, const Record& profile, const Record& cfg) const;
    // An online listing's specifics in the target category's aspects; {} while
    // those are not loaded (they load in the background and the online items
    // are applied again when they arrive).
    Record _translate_ebay_specifics(const Record& raw);
    // The profile's category into the category row, then (with `apply`)
    // applied to the bucket.
    void _sync_category_ui_from_profile(const Scope& scope, const Record& prof, bool apply = true);
    // The profile's category into the category row, nothing applied (undo,
    // a load, a choice that applies the profile itself). False when the
    // profile has none for the site (the row shows "No category selected.").
    bool show_profile_category(const Record& prof);
    // The same when the profile in force, its category or the site changed
    // since the row last took a profile's category; otherwise the row keeps
    // the category chosen for the bucket since (one category per bucket
    // state: the row shows what is posted).
    void follow_profile_category(const Scope& scope, const Record& prof, bool apply = true);
    // Multi-variations: the listing's specifics from the selected profile.
    void _apply_profile_to_ml_specifics();
    // The listing's specifics into the selected profile's fixed values. False
    // when nothing was saved.
    bool _save_specifics_to_profile();
    // The parent specifics checked against the draft category's aspects.
    Record _get_validated_parent_specifics();
    // The parent specifics checked against the category's aspects as they
    // are known now, and what they were taken as with them: a value the
    // check drops is no change of the seller's.
    void check_parent_specifics();

    // ---- item specifics columns and preview -----------------------------------------------------
    // Recomputes _spec_col_id_to_key, _spec_required_keys and
    // _spec_options_by_key; the caller redraws the table.
    void _rebuild_spec_columns();
    QStringList _profile_specific_keys(const Record& profile) const;
    void _update_specifics_preview(const manager::ItemView& item);

    // ---- Single items rows ---------------------------------------------------------------------
    // The row takes the profile ("": none, its specifics kept) or the
    // listing settings, one step of undo.
    void _set_single_item_profile(const manager::ItemView& item, const QString& pid, bool refresh = true);
    void _set_single_item_listing_settings_profile(const manager::ItemView& item, const QString& sid,
                                                   bool refresh = true);
    void _show_profile_popup(const QString& row_id, const manager::ItemView& item);
    void _apply_profile_from_popup(const QString& row_id, const manager::ItemView& item, const QString& pid,
                                   const QString& label);
    void _show_settings_popup(const QString& row_id, const manager::ItemView& item);
    void _apply_settings_from_popup(const QString& row_id, const manager::ItemView& item, const QString& sid,
                                    const QString& label);
    // The preview card's profile menu for one row, at a screen point.
    void _open_single_item_profile_picker(const manager::ItemView& item, int x, int y);
    void _pick_category_for_single_item(const manager::ItemView& item);
    void _pick_store_category_for_single_item(const manager::ItemView& item);
    void _open_single_item_specifics(const manager::ItemView& item);
    void _prompt_bulk_set_for_selection(const QString& row_id, const QString& column);
    // The same prompt for rows taken when the seller asked for it (the row
    // menu opening); `row_id` is the row it was asked on.
    void prompt_bulk_set(const manager::PressedRows& rows, const QString& row_id, const QString& column);

    // Collections: undo and redo of a profile choice make `pid` the profile
    // in force again: the combobox, the category row and the condition
    // combobox follow; the items are left to the undo entries.
    void show_profile_in_force(const QString& pid);
    // Undo and redo of a step that changed the window's part (the whole
    // part as it is to stand, and the fields the step changed,
    // manager/bucket_history.h): the profile in force ("profile_id") shown
    // again; the category row the profile's category when it was the
    // profile's then ("category_from_profile"), as the profile stands now
    // (it may have been saved elsewhere since), else exactly "category_id"
    // and "category_display". A step that saved the profile's category
    // itself ("profile_category" changed under the same profile: the
    // category row's pick) gives back exactly what the row showed.
    void show_window(const Record& window, const Record& changed);
    // The category of the profile in force for the window's site, as the
    // window knows the profile ("" without one).
    QString category_of_profile_in_force() const;
    // Whether the category row shows the category it took from the profile
    // in force (not one chosen for the bucket since).
    bool category_is_the_profiles() const;
    // Single items: the window's default profile kept per site it left.
    const Record& default_profiles_by_site() const { return m_default_by_site; }
    // What the profile rules read of the window now (manager/profile_rules.h).
    manager::ProfileScope profile_scope() const;

    // What the Single items row rules need of the window.
    manager::SingleRowContext single_row_context() const;

    // ---- the target site ------------------------------------------------------------------------------
    void _show_target_site_selector();
    // The seller makes `site` the target site: one step of undo, which
    // Ctrl+Z takes back whole (the site, every row's category, store
    // category, condition and profile, the window's profile and category
    // row, as they were on the site before) and Ctrl+Y gives again.
    void _set_target_site(const QString& site);
    // The same as part of `scope`: a load (a listing import switches to its
    // listing's site), settings saved elsewhere, or a step the caller opened.
    // False when the site could not be saved (nothing changed).
    bool switch_site(const Scope& scope, const QString& site);
    void _refresh_site_badge();
    // Single items: every row's category and store category for the window's
    // site, coming from `from` (what rows held there is kept for the way
    // back). The notice naming profiles without a category there ("" for none).
    QString _remap_single_item_categories_for_current_site(const Scope& scope, const QString& from);
    // Undo or redo of a site switch: the window targets `site` again (saved,
    // the badge shown); the rows and the window's part come from the undo
    // entries. False when the save was refused.
    bool take_site(const QString& site);

    // After an application: the preview follows the previewed row.
    void after_applied(const manager::ItemViews& changed);

private:
    // The bucket's rows, to read.
    manager::ItemViews all_items() const;
    // The category an online listing's specifics are translated into.
    QString translation_category() const;
    manager::CategoryDataService& data() const;
    // What the category data tells: the busy state, and what waited for an answer.
    void on_category_data(const manager::CategoryDataService::Change& change);
    // When a category's options arrive: the items whose condition waited for
    // them, each within the step that applied its profile.
    void after_condition_options(const QString& key, const Record& options);
    // When a category's aspects arrive: the columns of the draft category and
    // the online items whose specifics waited for them.
    void after_aspects(const QString& key);
    // Collections: the selected profile applied to every item, within the
    // step the caller opened (which gives back the profile in force too).
    void apply_profile_choice(const Scope& scope);
    // The busy state around background loads (banner text and cursor).
    void begin_busy(const QString& text);
    void end_busy();
    // One change of the settings file (read, changed, saved under the settings
    // lock); the window's snapshot becomes the saved file. Nothing when it
    // could not be saved, and the seller is told.
    std::optional<Record> save_settings(const std::function<void(Record&)>& change);
    // The banner text for a while, then cleared unless replaced meanwhile.
    void flash_banner(const QString& text, int ms);
    // The rows a popup, picker or prompt on a row acts on, taken when it
    // opens: the selection when it holds the row, else the row alone.
    manager::PressedRows popup_targets(const QString& row_id, const manager::ItemView& item) const;
    // A popup's choice over the rows it was opened for: `set` on each still
    // in the bucket, one undo batch of the rows it changed, the table redrawn
    // and the banner shown; rows that left meanwhile are told.
    void apply_popup_choice(const manager::PressedRows& rows, const manager::RowChange& change, QString banner,
                            const QString& what);
    void apply_profile_choice_to(const manager::PressedRows& rows, const QString& pid, const QString& label);
    void apply_settings_choice_to(const manager::PressedRows& rows, const QString& sid, const QString& label);
    // Where a popup for a row's cell opens: under the cell, else at the pointer.
    QPoint cell_anchor(const QString& row_id, const QString& column) const;
    // After the modal editors: the settings read again, the combobox refreshed.
    void after_profile_edit(const Scope& scope);
    // The settings as saved now, which the window follows first
    // (settings_follower.h): what is applied and what is shown are one state.
    Record settings_now() const;
    // The one-item editor once its schema is known (fetched first at most once).
    void open_specifics_form(const manager::ItemView& item, bool may_refresh);

    // A profile's category for the window's site, as the row shows it.
    struct ProfileCategory {
        QString id, display;
        QString source;  // profile, site, id and display: what the row took
    };
    ProfileCategory profile_category(const Record& prof) const;
    // After the row took a category: the profile applied (with `apply`), the table redrawn.
    void apply_after_category(const Scope& scope, bool apply);
    // The profile category the row took last (ProfileCategory::source).
    QString m_category_taken;
    // Single items: the default profile for new rows the window had on each
    // site it left (site -> profile id), given back on the way back to that
    // site. Part of the window's part that every step records, so undo and
    // redo give it back with the switch.
    Record m_default_by_site = Record::object();

    // The condition combobox: the option labels by id of the draft category.
    Record m_condition_options = Record::array();
    int m_listener = 0;
    int m_busy = 0;
    QString m_busy_text;
};

}  // namespace qv::gui
