/*
 * Ties the manager window's items to stored profiles, listing settings, categories, conditions and
 * item specifics. Settings edits go through save_settings, whose change works on a record handed
 * in by the window's writer, while row edits go through the bucket door, under a Step or Scope
 * when several of them must be undone together. Choosing a profile sets st._selected_profile_id
 * first, then the category row, then the rows, and in varistack mode the listing's own specifics.
 * Aspects and condition options may arrive later: on_category_data then rebuilds the columns and
 * lands the answers that rows were waiting for. m_category_taken holds the profile category the
 * row last took, which lets a refresh keep a later pick.
 */
#include "gui/manager/profiles_part.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <exception>

#include "base/async.h"
#include "gui/base/dialog_compact.h"
#include "gui/base/field_label.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/bulk_progress.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/draft_category.h"
#include "gui/manager/imports_part.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/online_tab.h"
#include "gui/manager/quick_choice_dialog.h"
#include "gui/manager/settings_follower.h"
#include "gui/manager/single_specifics_dialog.h"
#include "gui/profiles/category_mapping.h"
#include "gui/profiles/category_pickers.h"
#include "gui/profiles/listing_settings_profile_editor.h"
#include "gui/profiles/profiles_look.h"
#include "gui/specifics/item_specifics.h"
#include "gui/titlecodes/help_guide.h"
#include "manager/aspect_schema.h"
#include "manager/aspects_cache.h"
#include "manager/captions.h"
#include "manager/profile_controls.h"
#include "manager/single_specifics.h"
#include "manager/sites.h"
#include "manager/spec_columns.h"
#include "profiles/profiles.h"
#include "server/http_pool.h"
#include "server/server_client.h"
#include "settings/config.h"
#include "settings/shared_settings.h"
#include "specifics/aspects_cache.h"

namespace qv::gui {

namespace {

const char* const kRememberTitle = "Remember folder";
const char* const kNoFolder = "No folder is currently open.";
const char* const kNoProfile = "No profile is selected.";
const char* const kAlreadyRememberedTitle = "Already remembered";
// %1 is the folder's display name.
const char* const kAlreadyRemembered =
    "'%1' is already permanently linked to a profile.\n\n"
    "You can manage folder-profile links via 'Edit profile...' -> Profiles / Folder Settings.";
const char* const kRememberQuestionTitle = "Remember this folder";
// %1 is the profile's name and %2 the folder's. The success text kRemembered takes the same two
// the other way round, so the arg() calls in _remember_folder_profile differ in order on purpose.
const char* const kRememberQuestion =
    "Always use '%1' when opening '%2'?\n\n"
    "This adds your folder to the permanent folder structure (Collections mode).\n\n"
    "Yes - use this if you work from organized folders and always list\n     items the same way.\n\n"
    "No  - skip this if you selected this folder just once from a\n     random location on your hard drive.";
const char* const kRememberedTitle = "Folder remembered - Collections mode activated";
// %1 is the folder and %2 the profile, the reverse of kRememberQuestion.
const char* const kRemembered =
    "'%1' is now permanently linked to '%2'.\n\n"
    "Collections mode is now active. Here is what that means:\n\n"
    "  - On the start screen you can now select folders by clicking them.\n"
    "  - Each folder you add here will be remembered with its own profile.\n"
    "  - All you need to do is put images in your folders - correctly named\n"
    "    with your title codes (e.g. [E]G395.jpg).\n"
    "  - Quorvex will automatically read them and send them to the\n"
    "    bulk editor, ready to list on eBay.\n\n"
    "You can manage all folder-profile links via\n'Edit profile...' -> Profiles / Folder Settings.";
const char* const kBindingTitle = "Changed settings for a bound folder";
const char* const kNoCategory = "No category selected.";
const char* const kLoadingSpecifics = "Loading item specifics...";
const char* const kLoadingConditions = "Loading conditions...";

// Limits passed along when aspects are loaded. The one for the specifics form is the smallest of
// the three: that form opens only after its load has answered, while the columns are drawn at once
// and rebuilt when the aspects arrive.
constexpr double kColumnsAspectsTimeout = 10;
constexpr double kTranslationAspectsTimeout = 15;
constexpr double kSpecificsAspectsTimeout = 5;
// Longer lists than this open the searchable quick-choice dialog instead of a menu.
constexpr int kPopupMenuLimit = 18;

}  // namespace

// ---- the store --------------------------------------------------------------------------

std::vector<Record> ProfilesPart::_profiles_from_cfg(const Record& cfg) const { return manager::_profiles_from_cfg(cfg); }

// Changes the record it is given and nothing else. To reach the stored settings the write has to
// happen inside a save_settings change, on the record that change receives.
void ProfilesPart::_write_profiles_to_cfg(Record& cfg, const std::vector<Record>& profiles) const {
    manager::_write_profiles_to_cfg(cfg, profiles);
}

std::vector<Record> ProfilesPart::_listing_settings_profiles_from_cfg(const Record& cfg) const {
    return manager::_listing_settings_profiles_from_cfg(cfg);
}

void ProfilesPart::_write_listing_settings_profiles_to_cfg(Record& cfg, const std::vector<Record>& profiles) const {
    manager::_write_listing_settings_profiles_to_cfg(cfg, profiles);
}

Record ProfilesPart::_listing_settings_profile_by_id(const Record& cfg, const QString& sid) const {
    return manager::_listing_settings_profile_by_id(cfg, sid);
}

Record ProfilesPart::_get_profile_by_id(const Record& cfg, const QString& pid) const {
    return manager::_get_profile_by_id(cfg, pid);
}

// Looks the selected id up in the record passed in, so the answer is as recent as that record:
// pass settings_now() for the current settings, *st._cfg.get() for the window's snapshot. Callers
// test the result with empty() to see whether the profile exists.
Record ProfilesPart::_get_selected_profile(const Record& cfg) const {
    return manager::_get_profile_by_id(cfg, st._selected_profile_id);
}

Record ProfilesPart::_effective_profile_rule(const Record& cfg) const { return _get_selected_profile(cfg); }

// Reads the two maps that refresh_profile_labels fills, not the settings. A profile stored since
// the last refresh is therefore not known here until the labels are built again.
QString ProfilesPart::_profile_label_for_id(const QString& pid) const {
    return manager::_profile_label_for_id(pid, st._profile_label_to_id, st._profile_id_to_obj);
}

// Reads the window's snapshot, unlike _profile_label_for_id, which depends on the label maps.
QString ProfilesPart::_listing_settings_profile_label(const QString& sid) const {
    return manager::_listing_settings_profile_label(*st._cfg.get(), sid);
}

// The id is made inside the change, on the record that gets stored, and carried out through the
// captured variable. On success cfg is replaced by the stored settings, new profile included. When
// the save is refused an empty id comes back and cfg stays as it was, so callers must test the id
// before they select it.
QString ProfilesPart::_create_profile_in_cfg(Record& cfg, const QString& base) {
    QString id;
    const QString site = st._site_code;
    const auto saved = save_settings([&](Record& fresh) { id = manager::_create_profile_in_cfg(fresh, site, base); });
    if (!saved) return {};
    cfg = *saved;
    return id;
}

// Gives back the first listing settings profile when there is one, without writing. Otherwise one
// is made and saved, and cfg is replaced by the stored settings. An empty id means that the save
// was refused.
QString ProfilesPart::_ensure_legacy_listing_settings_profile(Record& cfg) {
    const auto stored = manager::_listing_settings_profiles_from_cfg(cfg);
    if (!stored.empty()) return logic::record_id(stored.front());
    QString id;
    const auto saved = save_settings([&](Record& fresh) {
        bool changed = false;
        id = manager::_ensure_legacy_listing_settings_profile(fresh, &changed);
    });
    if (!saved) return {};
    cfg = *saved;
    return id;
}

// ---- per-item settings ----------------------------------------------------------------------

manager::StoreCategoryMaps ProfilesPart::_store_category_maps(const Record& cfg) const {
    return manager::_store_category_maps(cfg);
}

manager::StoreCategory ProfilesPart::_resolve_store_category_for_item(const Record& item, const Record& cfg,
                                                                      const Record& prof) const {
    return manager::_resolve_store_category_for_item(item, cfg, prof, st._site_code, st._single_mode);
}

Record ProfilesPart::_resolve_listing_settings_for_item(const Record& item, const Record& cfg,
                                                        const Record& prof) const {
    return manager::_resolve_listing_settings_for_item(item, cfg, prof);
}

// The window's own category row goes in with the item and the profile, so the same item can give
// other parts once that row, the site or the mode has changed.
manager::CategoryParts ProfilesPart::_item_category_parts(const Record& item, const Record& profile) const {
    return manager::_item_category_parts(item, profile,
                                         {st._site_code, st._single_mode, st.draft_category_id.get(),
                                          st.draft_category_display.get()});
}

namespace {

// Both label functions hold a reference to the part and look the name up when they are called. The
// context must therefore not outlive the part, and a label asked for after a refresh is the new
// one.
manager::SingleRowContext row_context(const ProfilesPart& part, const ManagerState& st) {
    manager::SingleRowContext ctx;
    ctx.selected_profile_id = st._selected_profile_id;
    ctx.category = {st._site_code, st._single_mode, st.draft_category_id.get(), st.draft_category_display.get()};
    ctx.profile_label = [&part](const QString& pid) { return part._profile_label_for_id(pid); };
    ctx.settings_label = [&part](const QString& sid) { return part._listing_settings_profile_label(sid); };
    return ctx;
}

}  // namespace

// Does nothing outside Single items. A null cfg stands for the current settings. While
// st._apply_profile_guard is set the last argument turns false, so the door is told of the guard
// instead of the call being dropped.
void ProfilesPart::_ensure_single_item_defaults(const Scope& scope, const manager::ItemView& item, const Record& cfg,
                                                bool prefetch) {
    if (!item || !st._single_mode) return;
    w.cells().door().fill_defaults(scope, {item}, cfg.is_null() ? settings_now() : cfg, prefetch,
                                   !st._apply_profile_guard);
}

// ---- the profile in force and folder bindings --------------------------------------------------

void ProfilesPart::_init_profiles_for_mode() {
    // Decides which profile the window starts on, and switch_site runs it again after the site has
    // changed. Most of the choice lies in manager::start_profile; what remains here is the one
    // case that has to write.
    const auto cfg = st._cfg.get();
    const manager::StartProfile start =
        manager::start_profile(*cfg, st._mode, st._single_mode, st._start_folder, st._selected_profile_id);
    if (!start.create_first) {
        st._selected_profile_id = start.id;
        return;
    }
    // A Collections window without any profile starts one and remembers it
    // for its folder, so the next opening of that folder finds it again.
    QString id;
    const QString site = st._site_code;
    const QString folder = st._start_folder;
    // The new profile and the folder's link to it go into one change. Either both are stored or
    // neither is, so no profile is left behind without the folder that should find it again.
    const bool ok = w.write_settings([&](Record& fresh) {
        id = manager::_create_profile_in_cfg(fresh, site);
        manager::_ensure_folder_mapping_profile_ref(fresh, folder, id);
    });
    if (!ok) {
        // The window's settings writer tells the seller once the window shows.
        std::fprintf(stderr, "[manager] the first profile could not be saved\n");
        // Without a stored profile the window goes on with none selected, since an id that exists
        // nowhere in the settings could not be looked up later.
        st._selected_profile_id.clear();
        return;
    }
    st._selected_profile_id = id;
}

// False means one thing only: the save was refused. An empty folder or id, a path that is no
// directory and a link that needs no change all count as done and return true.
bool ProfilesPart::_ensure_folder_mapping_profile_ref(const QString& folder_abs, const QString& profile_id) {
    const QString folder = folder_abs.trimmed();
    const QString pid = profile_id.trimmed();
    if (folder.isEmpty() || pid.isEmpty() || !QFileInfo(folder).isDir()) return true;
    // A permanent binding is the seller's: then nothing changes and nothing is written.
    Record probe = *settings::shared().cfg;
    // A dry run on a copy: the manager function reports whether it would change anything, and the
    // real write is made only then.
    if (!manager::_ensure_folder_mapping_profile_ref(probe, folder, pid)) return true;
    return save_settings([&](Record& cfg) { manager::_ensure_folder_mapping_profile_ref(cfg, folder, pid); })
        .has_value();
}

// Links the open folder to the selected profile for good, after a question. It reports and stops
// when no folder is open, no profile is selected or the folder is linked permanently already. A
// refused save ends without the success message.
void ProfilesPart::_remember_folder_profile() {
    const QString folder = st._start_folder.trimmed();
    const QString pid = st._selected_profile_id.trimmed();
    if (folder.isEmpty()) {
        QMessageBox::warning(&w, kRememberTitle, kNoFolder);
        return;
    }
    if (pid.isEmpty()) {
        QMessageBox::warning(&w, kRememberTitle, kNoProfile);
        return;
    }
    const Record cfg = *settings::shared().cfg;
    const Record prof = _get_selected_profile(cfg);
    // A profile without a name is shown by its id, so the question still says which one is meant.
    QString prof_name = trimmed_text_at(prof, "name");
    if (prof_name.isEmpty()) prof_name = pid;
    const QString folder_name = manager::folder_display_name(folder);
    if (manager::remember_folder_state(cfg, folder).permanent) {
        QMessageBox::information(&w, kAlreadyRememberedTitle, QString::fromUtf8(kAlreadyRemembered).arg(folder_name));
        return;
    }
    const auto answer = QMessageBox::question(&w, kRememberQuestionTitle,
                                              QString::fromUtf8(kRememberQuestion).arg(prof_name, folder_name),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    const auto saved = save_settings([&](Record& fresh) {
        // The folder's state is worked out again from the record being saved. The question may
        // have stood open for a while, and the state read before it could be out of date.
        manager::remember_folder_profile(fresh, folder, pid, manager::remember_folder_state(fresh, folder));
    });
    if (!saved) return;
    QMessageBox::information(&w, kRememberedTitle, QString::fromUtf8(kRemembered).arg(folder_name, prof_name));
}

// Asks only when manager::binding_question finds something to ask for this folder and the selected
// profile. The answer is stored in the folder's link; the rows and the profile in force are not
// touched here.
void ProfilesPart::_maybe_prompt_binding_update() {
    const Record cfg = *settings::shared().cfg;
    const auto q = manager::binding_question(cfg, st._start_folder, st._selected_profile_id, st._selected_profile_label);
    if (!q) return;
    const auto answer = QMessageBox::question(&w, kBindingTitle, manager::binding_question_text(*q),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    const QString folder = st._start_folder.trimmed();
    const QString pid = st._selected_profile_id.trimmed();
    save_settings([&](Record& fresh) { manager::update_bound_folder_profile(fresh, folder, pid); });
}

// ---- controls of the builder panel ------------------------------------------------------------

namespace {

// The builder panel's widgets, found by the names it gives them.
QComboBox* profile_combo(QWidget& w) { return w.findChild<QComboBox*>(QStringLiteral("qvProfileCombo")); }
QComboBox* condition_combo(QWidget& w) { return w.findChild<QComboBox*>(QStringLiteral("qvConditionCombo")); }
// The button is found by its caption, so both texts must match the ones refresh_profile_labels
// sets. If a caption changes in one place only, this returns null and the button is no longer
// restyled, shown or hidden.
QPushButton* save_as_button(QWidget& w) {
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->text() == u"Save as..." || b->text() == u"Save profile as...") return b;
    return nullptr;
}

// Signals are blocked while the list is refilled; otherwise clearing and filling would look like
// choices by the seller and run the change handlers. A text that is not in the list is still shown
// in an editable box, and leaves a fixed one with nothing selected.
void set_combo_values(QComboBox* box, const QStringList& values, const QString& text) {
    if (!box) return;
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(values);
    const int at = box->findText(text);
    if (at >= 0) box->setCurrentIndex(at);
    else if (box->isEditable()) box->setEditText(text);
    else box->setCurrentIndex(-1);
}

// Opens the editor `make` builds over the manager, modal, and runs the event
// loop until it is gone (each editor deletes itself on close). When it cannot
// be built the seller is told and false comes back; false too when the
// manager went away meanwhile.
bool hand_off(QWidget& manager, const std::function<QWidget*()>& make, const char* title, const char* unavailable) {
    // The nested event loop below can run anything, the closing of the manager included. The
    // guarded pointer turns null in that case, which the return value passes on.
    QPointer<QWidget> alive(&manager);
    QWidget* win = nullptr;
    try {
        win = make();
    } catch (const std::exception&) {
        win = nullptr;
    }
    if (!win) {
        QMessageBox::warning(&manager, title, unavailable);
        return false;
    }
    win->setAttribute(Qt::WA_DeleteOnClose, true);
    // Qt applies a change of modality only when the window is shown anew, so an editor that showed
    // itself while it was built is hidden first.
    if (win->isVisible()) win->hide();
    win->setWindowModality(Qt::ApplicationModal);
    win->show();
    win->raise();
    QEventLoop loop;
    // The loop waits for the editor to be destroyed, not just closed. That is why WA_DeleteOnClose
    // is set above: an editor that closed without being deleted would keep this loop running.
    QObject::connect(win, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    // After false the caller must return at once without touching its members, as the window that
    // owns them may be gone.
    return bool(alive);
}

QStringList record_labels(const Record& label_to_id) {
    QStringList out;
    for (auto it = label_to_id.begin(); it != label_to_id.end(); ++it) out << qs(it.key());
    return out;
}

}  // namespace

manager::SingleRowContext ProfilesPart::single_row_context() const { return row_context(*this, st); }

// Shows a text for ms milliseconds. It is cleared only if the banner still reads the same, so a
// message set in the meantime stays. The timer is bound to the window and does not fire once that
// is destroyed.
void ProfilesPart::flash_banner(const QString& text, int ms) {
    w._set_loading(text);
    QPointer<QLabel> banner = w.online().lbl_loading;
    QTimer::singleShot(ms, &w, [this, banner, text] {
        if (banner && banner->text() == text) w._set_loading(QString());
    });
}

void ProfilesPart::_refresh_profile_combo(const Scope& scope, const QString& select_id, const Record* given, bool apply) {
    // A copy, because making the first listing settings profile replaces the record with the
    // stored one. The caller's record is left alone.
    Record cfg = given ? *given : settings_now();
    _ensure_legacy_listing_settings_profile(cfg);
    // This has to come before the profile is read below: it settles st._selected_profile_id, which
    // _get_selected_profile uses.
    refresh_profile_labels(scope, cfg, select_id);

    // A failure here costs only the category row or the condition box. It is logged and the draft
    // tree is still rebuilt, so the rows do not keep showing the old labels.
    try {
        const Record prof = _get_selected_profile(cfg);
        follow_profile_category(scope, prof, apply);
        _refresh_profile_condition_combo(prof);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[manager] the profile's category could not be shown: %s\n", e.what());
    }

    if (st._mode == u"listings") w.bucket()._rebuild_draft_tree();
}

// Rebuilds the label and id maps from cfg, settles the selected id and redraws the combobox. In
// Single items an id that no longer exists is dropped, as no profile is a valid state there. In
// the other modes an unknown id is kept, and the first profile is taken only when no id was asked
// for or selected. With keep_in_force those modes keep their id whatever select_id says.
void ProfilesPart::refresh_profile_labels(const Scope& scope, const Record& cfg, const QString& select_id,
                                          bool keep_in_force) {
    const std::vector<Record> profiles = manager::_profiles_from_cfg(cfg);
    st._profile_label_to_id = manager::profile_label_map(profiles, st._single_mode, st._no_profile_label);
    st._profile_id_to_obj = Record::object();
    for (const Record& p : profiles)
        if (const QString id = logic::record_id(p); !id.isEmpty()) st._profile_id_to_obj[to_std(id)] = p;

    // The id asked for wins over the one in force. With select_id empty and p2 selected, wanted
    // becomes p2, so a plain refresh keeps the choice.
    QString wanted = select_id.trimmed();
    if (wanted.isEmpty()) wanted = st._selected_profile_id.trimmed();
    const bool known = !wanted.isEmpty() && st._profile_id_to_obj.contains(to_std(wanted));
    if (st._single_mode) {
        st._selected_profile_id = known ? wanted : QString();
    } else if (!keep_in_force) {
        // Nothing asked for and nothing selected: the first entry of the label map is taken,
        // provided its id belongs to a stored profile.
        if (wanted.isEmpty() && !st._profile_label_to_id.empty()) {
            wanted = to_text(st._profile_label_to_id.begin().value());
            if (st._profile_id_to_obj.contains(to_std(wanted))) st._selected_profile_id = wanted;
        } else if (known) {
            st._selected_profile_id = wanted;
        }
    }
    const QString pid = st._selected_profile_id;
    QString label = pid.isEmpty() ? QString() : _profile_label_for_id(pid);
    if (st._single_mode && pid.isEmpty()) label = st._no_profile_label;
    st._selected_profile_label = label;
    set_combo_values(profile_combo(w), record_labels(st._profile_label_to_id), label);
    st.var_profile_choice.set(label);

    if (st._mode == u"listings" && st._single_mode) w.cells().door().relabel_rows(scope);
    // Comes after the id has been settled, since the selected profile may just have changed.
    w.hold_profiles_in_use();
    if (QPushButton* save_as = save_as_button(w)) {
        // Only a temporary profile can be saved under a name of its own, so the button is shown
        // for a profile marked _temp and hidden for the others.
        const Record shown = object_at(st._profile_id_to_obj, to_std(pid).c_str());
        const bool temp = is_truthy(find(shown, "_temp"));
        save_as->setText(temp ? QStringLiteral("Save profile as...") : QStringLiteral("Save as..."));
        set_style(save_as, temp ? "Blue.TButton" : "Ghost.TButton");
        save_as->setVisible(temp);
    }
}

// Handles a pick in the profile combobox. The order matters: save the old profile's specifics if
// wanted, store the choice, open the undo step, switch the profile in force, then let the category
// row and the rows follow. Nothing in the window has changed yet when the store refuses.
void ProfilesPart::_on_profile_combo_change() {
    if (QComboBox* box = profile_combo(w)) {
        if (box->currentText() != st.var_profile_choice.get()) st.var_profile_choice.set(box->currentText());
    }
    const QString text = st.var_profile_choice.get();
    // An empty id is let through only in Single items, for an empty text or the no-profile label.
    // A text that matches no label, such as a half-typed name, ends the handler without a change.
    QString pid;
    if (const Record* id = find(st._profile_label_to_id, to_std(text).c_str()); id && !text.isEmpty()) {
        pid = to_text(*id).trimmed();
    } else if (!st._single_mode || (!text.trimmed().isEmpty() && text != st._no_profile_label)) {
        return;
    }
    // Must happen before the switch, because _save_specifics_to_profile writes to the profile
    // still in force. After No the edits stay on the listing with the dirty flag set, and as long
    // as it is set neither apply_after_category nor the end of this handler lays the new profile's
    // specifics over them.
    if (st._mode == u"varistack" && st._parent_specifics_dirty && !st._selected_profile_id.isEmpty()) {
        const auto answer = QMessageBox::question(
            &w, "Save item specifics?",
            "You have unsaved item specifics changes for the current profile.\n\n"
            "Do you want to save them to the profile before switching?",
            QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes) _save_specifics_to_profile();
    }
    if (!w.write_settings([&](Record& cfg) { cfg["last_profile_id"] = to_std(pid); })) {
        // Refused: the combobox shows the profile in force again, and no row
        // takes the chosen one.
        set_combo_values(profile_combo(w), record_labels(st._profile_label_to_id), st._selected_profile_label);
        st.var_profile_choice.set(st._selected_profile_label);
        return;
    }
    const bool collections = st._mode == u"listings" && !st._single_mode;
    // In Collections and Multi-variations the choice is one step of undo:
    // the profile in force, the category row, the rows and the listing's
    // specifics it gives, all taken back by one Ctrl+Z.
    std::optional<manager::BucketDoor::Step> step;
    // Left empty in Single items, where the choice sets the default for new rows. The optional
    // also lets the step be ended by hand before the tree is redrawn.
    if (!st._single_mode) step.emplace(w.cells().door().step());
    st._selected_profile_id = pid;
    st._selected_profile_label = text.isEmpty() ? st._no_profile_label : text;
    w.hold_profiles_in_use();
    if (collections) _ensure_folder_mapping_profile_ref(st._start_folder, pid);

    // Read again after the write, so the profile applied below is the stored one and not the copy
    // in the label maps.
    const Record prof = _get_profile_by_id(settings_now(), pid);
    try {
        // Collections applies the profile below, as one step of undo; in
        // Single items the profile is the one new rows take, and no row changes.
        if (step && !collections) _sync_category_ui_from_profile(*step, prof, true);
        else show_profile_category(prof);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[manager] the profile's category could not be shown: %s\n", e.what());
    }
    _refresh_profile_condition_combo(prof);
    if (collections) {
        apply_profile_choice(*step);
        // The step ends before the redraw, which is no part of what Ctrl+Z takes back.
        step.reset();
        w.bucket()._rebuild_draft_tree();
        return;
    }
    if (st._single_mode) {
        if (pid.isEmpty()) {
            st.var_profile_choice.set(st._no_profile_label);
            if (QComboBox* box = profile_combo(w)) set_combo_values(box, record_labels(st._profile_label_to_id), st._no_profile_label);
            flash_banner("Default profile cleared (manual per row)", 2000);
        } else {
            flash_banner("Default profile for new items: " + st._selected_profile_label, 2000);
        }
        return;
    }
    // With a category the sync has applied the profile already; without one it still applies.
    if (st.draft_category_id.get().trimmed().isEmpty() && !st._parent_specifics_dirty && !pid.isEmpty())
        _apply_profile_to_ml_specifics();
    step.reset();
    w.bucket()._rebuild_draft_tree();
}

// Hands the profile in force to the door as the rule for all items. _apply_profile_to_draft_items
// passes no rule, so use this one when the seller has chosen a profile for the whole bucket and
// the other when rows only have to catch up.
void ProfilesPart::apply_profile_choice(const Scope& scope) {
    if (st._apply_profile_guard) return;
    // Part of the step the caller opened: the rows and the profile in force go back together.
    const Record cfg = settings_now();
    const Record rule = _effective_profile_rule(cfg);
    after_applied(w.cells().door().apply_profiles(scope, all_items(), cfg, &rule));
}

// Puts a profile in force for display: id, label, combobox, category row and condition. It stores
// no last_profile_id and gives the rows nothing, which makes it fit for show_window, where the
// rows are handled elsewhere.
void ProfilesPart::show_profile_in_force(const QString& pid) {
    st._selected_profile_id = pid;
    w.hold_profiles_in_use();
    QString label = pid.isEmpty() ? QString() : _profile_label_for_id(pid);
    // Single items names "no profile" as its combobox does everywhere else.
    if (st._single_mode && pid.isEmpty()) label = st._no_profile_label;
    st._selected_profile_label = label;
    set_combo_values(profile_combo(w), record_labels(st._profile_label_to_id), label);
    st.var_profile_choice.set(label);
    // The profile as the combobox knows it: undo reads no file.
    const Record prof = pid.isEmpty() ? Record::object() : object_at(st._profile_id_to_obj, to_std(pid).c_str());
    try {
        show_profile_category(prof);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[manager] the profile's category could not be shown: %s\n", e.what());
    }
    _refresh_profile_condition_combo(prof);
}

// Reads the map built by refresh_profile_labels, so no settings are loaded. Without a profile the
// answer is empty, the same as for a profile that has no category on this site.
QString ProfilesPart::category_of_profile_in_force() const {
    const QString pid = st._selected_profile_id.trimmed();
    return pid.isEmpty() ? QString() : profile_category(object_at(st._profile_id_to_obj, to_std(pid).c_str())).id;
}

// Brings the window's part back to a recorded state. A key missing from window means that part is
// left as it is. The profile comes before the category, because whether the category row belongs
// to the profile is judged against the profile in force.
void ProfilesPart::show_window(const Record& window, const Record& changed) {
    if (const Record* kept = find(window, "defaults_by_site"); kept && kept->is_object()) m_default_by_site = *kept;
    const QString pid = text_at(window, "profile_id");
    if (window.contains("profile_id") && pid != st._selected_profile_id) show_profile_in_force(pid);
    if (!window.contains("category_id")) return;
    const Record prof = st._selected_profile_id.isEmpty()
                            ? Record::object()
                            : object_at(st._profile_id_to_obj, to_std(st._selected_profile_id).c_str());
    const QString id = text_at(window, "category_id");
    const QString display = text_at(window, "category_display");
    // True when the recorded step changed the profile's category but not which profile is in
    // force. The row then shows the recorded category; in the other case it shows what the profile
    // gives today.
    const bool saved_by_the_step = changed.contains("profile_category") && !changed.contains("profile_id");
    if (is_truthy(find(window, "category_from_profile"))) {
        if (!saved_by_the_step) {
            // The profile's category, as the profile stands now (it may have
            // been saved elsewhere since).
            if (!category_is_the_profiles()) {
                try {
                    show_profile_category(prof);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "[manager] the profile's category could not be shown: %s\n", e.what());
                }
            }
            return;
        }
        // The row shows the profile's category as it was then.
        m_category_taken = st._selected_profile_id.trimmed() + u'\n' + manager::site_or_nl(st._site_code) + u'\n' +
                           id.trimmed() + u'\n' + (id.trimmed().isEmpty() ? QString() : display);
    }
    // Nothing differs, so the reload of aspects and columns that a category change brings is
    // spared.
    if (id == st.draft_category_id.get() && display == st.draft_category_display.get()) return;
    st.draft_category_id.set(id);
    st.draft_category_display.set(display);
    try {
        // Its aspects and columns follow; a category given back is no new choice to check.
        w.category()._after_category_selected(id, true);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[manager] the category row could not be shown: %s\n", e.what());
    }
    _refresh_profile_condition_combo(prof);
}

// Tells whether the category row still shows what it took from the profile in force.
// m_category_taken must split into exactly four parts and agree on profile, site and category. An
// empty one splits into a single part and answers false.
bool ProfilesPart::category_is_the_profiles() const {
    const QStringList taken = m_category_taken.split(u'\n');
    if (taken.size() != 4 || taken[0] != st._selected_profile_id.trimmed() ||
        taken[1] != manager::site_or_nl(st._site_code) || taken[2] != st.draft_category_id.get().trimmed())
        return false;
    // A row that shows what the profile gave once, but no longer gives (a
    // pick saved into the profile and taken back on the row), is no longer
    // the profile's: a later Ctrl+Z gives it back as it stood.
    if (taken[2] != category_of_profile_in_force()) return false;
    // Without a category the row shows its placeholder.
    return taken[2].isEmpty() || taken[3] == st.draft_category_display.get();
}

// Gathers the window's state as it is at this call for manager::ProfileRules. Later changes of the
// selection or the category row are not reflected, so build a new one for each use instead of
// keeping it.
manager::ProfileScope ProfilesPart::profile_scope() const {
    manager::ProfileScope s;
    s.site = st._site_code;
    s.single_mode = st._single_mode;
    s.start_folder = st._start_folder;
    s.selected_profile_id = st._selected_profile_id;
    s.draft_category_id = st.draft_category_id.get();
    s.draft_category_display = st.draft_category_display.get();
    s.profile_label_to_id = st._profile_label_to_id;
    s.profile_id_to_obj = st._profile_id_to_obj;
    s.snapshot = st._cfg.get();
    return s;
}

// Makes a profile, selects it and lets the window follow. Nothing changes when the save is refused
// and the id comes back empty.
void ProfilesPart::_create_and_select_new_profile() {
    Record cfg;
    const QString id = _create_profile_in_cfg(cfg);
    if (id.isEmpty()) return;
    const bool collections = st._mode == u"listings" && !st._single_mode;
    // Choosing the new profile is a step of undo, as any profile choice.
    manager::BucketDoor::Step step = w.cells().door().step();
    st._selected_profile_id = id;
    // For Collections the refresh is told not to apply the profile. apply_profile_choice does that
    // below with the new profile as the rule for all rows, and doing both would go over the rows
    // twice.
    _refresh_profile_combo(step, id, nullptr, !collections);
    if (collections) {
        _ensure_folder_mapping_profile_ref(st._start_folder, id);
        apply_profile_choice(step);
        step.close();
        w.bucket()._refresh_draft_tree();
    }
}

void ProfilesPart::after_profile_edit(const Scope& scope) { _refresh_profile_combo(scope, st._selected_profile_id); }

// Asks the settings follower and returns a copy, so editing the result stores nothing. Code that
// only needs the state the window already shows reads st._cfg instead.
Record ProfilesPart::settings_now() const { return *w.follower().follow_now(); }

// A false from hand_off covers an editor that could not be built and a window that went away, and
// in neither case may anything below run. Afterwards the labels are refreshed first and the rows
// of Collections take the profiles as they are now stored.
void ProfilesPart::_edit_profile_window() {
    if (!hand_off(w, [this] { return new CategoryMapperWindow(&w); }, "Edit Profile",
                  "Profile editor not available in this build."))
        return;
    // The editor saved the settings itself: the rows follow them as they
    // follow any save elsewhere (settings_follower.h).
    const manager::BucketDoor::Following saved = w.cells().door().saved_elsewhere();
    after_profile_edit(saved);
    if (st._mode == u"listings" && !st._single_mode) {
        _apply_profile_to_draft_items(saved);
        w.bucket()._refresh_draft_tree();
    }
}

// In Single items the first selected row with listing settings of its own decides. If none has
// any, and in the other modes, the selected profile's settings count. The result may be empty,
// which _edit_listing_settings_window then resolves.
QString ProfilesPart::_current_listing_settings_profile_id() const {
    if (st._single_mode) {
        for (const QString& key : w.bucket().selected_keys()) {
            const manager::ItemView item = st._draft_items.find(key);
            if (!item) continue;
            const QString sid = trimmed_text_at(*item, "listing_settings_profile_id");
            if (!sid.isEmpty()) return sid;
        }
    }
    return trimmed_text_at(_get_selected_profile(*st._cfg.get()), "listing_settings_profile_id");
}

// The id to edit is looked for in three steps: the one passed in, the one in use for the
// selection, and at last the first stored profile, which is made if there is none. If the id found
// leads to no record, a new default record is stored and edited.
void ProfilesPart::_edit_listing_settings_window(const QString& sid_in) {
    const char* const title = "Edit Listing Settings";
    Record cfg = settings_now();
    QString sid = sid_in.trimmed();
    if (sid.isEmpty()) sid = _current_listing_settings_profile_id();
    if (sid.isEmpty()) sid = _ensure_legacy_listing_settings_profile(cfg);
    Record rec = manager::_listing_settings_profile_by_id(cfg, sid);
    if (rec.empty()) {
        // A new record is stored before the editor opens, so it stays even when the editor is cancelled.
        Record made;
        const auto saved = save_settings([&](Record& fresh) {
            // The list is read from the record being saved, so the default is built against the
            // profiles that exist at that moment and none added elsewhere is lost.
            std::vector<Record> list = manager::_listing_settings_profiles_from_cfg(fresh);
            made = logic::default_listing_settings_profile(list, logic::DEFAULT_LISTING_SETTINGS_NAME);
            list.push_back(made);
            manager::_write_listing_settings_profiles_to_cfg(fresh, list);
        });
        if (saved) rec = made;
    }
    if (rec.empty()) {
        QMessageBox::warning(&w, title, "No listing settings profile is available to edit.");
        return;
    }
    const auto make = [this, rec]() -> QWidget* {
        auto* dlg = new ListingSettingsProfileEditor(nullptr, rec, {});
        // The editor is built without a parent and attached afterwards. The flags are passed along
        // because setParent with a parent alone would turn it into a child drawn inside the
        // manager instead of a window of its own.
        dlg->setParent(&w, dlg->windowFlags() | Qt::Dialog);
        return dlg;
    };
    if (!hand_off(w, make, title, "Could not open the listing settings editor.")) return;
    after_profile_edit(w.cells().door().saved_elsewhere());
    if (st._single_mode) w.bucket()._refresh_draft_tree();
}

// The temporary import profiles are the imports' own.
void ProfilesPart::_save_imported_profile_as() { w.imports()._save_imported_profile_as(); }

// Offers to name a profile after its specifics have been edited. It stays silent when the profile
// is gone or manager::offers_profile_name says no. Declining, cancelling or leaving the name blank
// keeps the old name.
void ProfilesPart::_prompt_save_profile_name(const QString& pid) {
    const Record prof = _get_profile_by_id(settings_now(), pid);
    if (prof.empty() || !manager::offers_profile_name(prof)) return;
    const auto answer = QMessageBox::question(
        &w, "Save profile", "Do you want to save this profile for later use?\n\nTip: give it a name (e.g. 'Pins default').",
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    const QString current = trimmed_text_at(prof, "name");
    const auto name = _qv_askstring(&w, "Profile name", "Profile name:", {},
                                    current.isEmpty() ? QStringLiteral("My profile") : current, "Save");
    if (!name || name->trimmed().isEmpty()) return;
    const QString chosen = name->trimmed();
    save_settings([&](Record& cfg) {
        // The profile is found again by id in the list being saved, so only its name changes and
        // other edits made while the question was open survive.
        std::vector<Record> profiles = manager::_profiles_from_cfg(cfg);
        for (Record& p : profiles)
            if (logic::record_id(p) == pid.trimmed()) p["name"] = to_std(chosen);
        manager::_write_profiles_to_cfg(cfg, profiles);
    });
}

void ProfilesPart::_pick_category_for_profile() {
    const QString pid = st._selected_profile_id.trimmed();
    if (pid.isEmpty()) {
        QMessageBox::warning(&w, "Category", "Select a profile first.");
        return;
    }
    // The search text the picker starts with: the draft title, else the first item's title, else
    // the profile's name. It may stay empty.
    QString seed = logic::_norm_ws(st.draft_title.get());
    if (seed.isEmpty() && !st._draft_items.empty() && st._draft_items.front())
        seed = trimmed_text_at(*st._draft_items.front(), "clean_title");
    if (seed.isEmpty()) seed = trimmed_text_at(_get_profile_by_id(*st._cfg.get(), pid), "name");
    // The categories are those of the site the window shows now: a pick
    // lands only while it still shows that site (another window may switch it).
    const manager::OpenedFor opened = w.cells().door().opening(manager::PressedRows());
    const QString site = opened.site();
    QPointer<QWidget> alive(&w);
    // Runs later, when the seller picks, so what it needs is captured by value. The selection may
    // have moved on by then; the category still goes to the profile whose id was taken when the
    // picker opened.
    auto on_pick = [this, alive, pid, site, opened](const logic::CategoryPick& pick) {
        if (!alive) return;
        const Record rec{{"id", to_std(pick.id)}, {"name", to_std(pick.name)}, {"path", to_std(pick.path)}};
        const QString cid = manager::category_pick_id(rec);
        if (cid.isEmpty()) return;
        bool taken = false;
        // One step of undo: the category row and what the rows take with it.
        const manager::Landed landed = w.cells().door().take_window(opened, [&](const Scope& step) {
            // The profile that was selected when the picker opened, if it still exists.
            Record updated;
            const auto saved = save_settings([&](Record& cfg) {
                std::vector<Record> profiles = manager::_profiles_from_cfg(cfg);
                for (Record& p : profiles) {
                    if (logic::record_id(p) != pid) continue;
                    p = manager::profile_with_category(p, rec, site);
                    updated = p;
                }
                // When the profile was deleted while the picker was open, updated stays empty and
                // the settings are left as they are. The test after the save then ends the change
                // before the category row is touched.
                if (!updated.empty()) {
                    manager::_write_profiles_to_cfg(cfg, profiles);
                    cfg["_active_category_id"] = to_std(cid);
                }
            });
            if (!saved || updated.empty()) return;
            taken = true;
            // The id map is brought up to date by hand, because the labels are not refreshed on
            // this path and other methods read the profile from the map.
            st._profile_id_to_obj[to_std(pid)] = updated;
            st.draft_category_id.set(cid);
            st.draft_category_display.set(manager::draft_category_display(cid, pick.path, pick.name));
            _after_category_selected_listings(cid);
            _refresh_profile_condition_combo(updated);
            // Comes last, after the profile is stored and the category row is set, since the rows
            // are given the settings as they are now.
            if (st._mode == u"listings") _apply_profile_to_draft_items(step);
        });
        if (landed.refused()) w.bucket().show_status(landed.notice(QStringLiteral("The category")));
        if (taken && st._mode == u"listings") w.bucket()._rebuild_draft_tree();
    };
    const bool listings = st._mode == u"listings";
    if (!_popup_category_picker(&w, site, on_pick, seed, !listings))
        QMessageBox::warning(&w, "Category", "Category picker not available in this build.");
}

// Fills the one-line summary of the category's aspects. It is cleared first, so the old category's
// text does not stand there while a load runs. Without a category or a server address it stays
// empty.
void ProfilesPart::_after_category_selected_listings(const QString& category_id) {
    st.draft_aspects_summary.set(QString());
    const QString cid = category_id.trimmed();
    if (cid.isEmpty() || w._get_server_base().isEmpty()) return;
    if (const auto cached = data().aspects(st._site_code, cid)) {
        st.draft_aspects_summary.set(manager::cached_aspects_summary(*cached));
        return;
    }
    QPointer<QWidget> alive(&w);
    data()._load_category_aspects(cid, 30, [this, alive, cid](bool loaded) {
        // The seller may have chosen another category while this one was loading. The late answer
        // is then dropped, or it would describe the wrong category.
        if (!alive || st.draft_category_id.get().trimmed() != cid) return;
        // A failed load is shown like a category without aspects, through an empty list.
        const auto got = loaded ? data().aspects(st._site_code, cid) : std::nullopt;
        st.draft_aspects_summary.set(manager::aspects_summary_text(got.value_or(Record::array())));
    });
}

// Opens the specifics editor on the selected profile and its category. Afterwards the labels, the
// category row, the listing's specifics, the rows, the columns and the tree follow in that order,
// each building on the one before.
void ProfilesPart::_open_item_specifics_for_profile() {
    const QString pid = st._selected_profile_id.trimmed();
    if (pid.isEmpty()) {
        QMessageBox::warning(&w, "Profile", "No profile selected.");
        return;
    }
    const Record cfg = settings_now();
    const QString site = manager::site_or_nl(st._site_code);
    const Record prof = _get_profile_by_id(cfg, pid);
    QString cid = manager::_get_category_for_site(prof, site);
    const QString row_cid = st.draft_category_id.get().trimmed();
    // The profile's own category for this site comes first. The category row is used instead when
    // the profile has none, or when the profile is temporary and the row is filled. Example: a
    // temporary profile with 111 and a row showing 222 opens the editor on 222; a stored profile
    // would open it on 111.
    if ((is_truthy(find(prof, "_temp")) && !row_cid.isEmpty()) || cid.isEmpty()) cid = row_cid;
    if (cid.isEmpty()) {
        QMessageBox::warning(&w, "Item Specifics",
                             QStringLiteral("No category set for eBay %1 in this profile.\n\n"
                                            "Click 'Edit profile...' to set a category for %1.")
                                 .arg(site));
        return;
    }
    ItemSpecificsPreselect pre;
    pre.preselect_folder = QStringLiteral("PROFILE:") + pid;
    pre.preselect_category_id = cid;
    pre.active_site = site;
    if (!hand_off(w, [this, pre] { return new ItemSpecificsWindow(&w, pre); }, "Item specifics",
                  "Item specifics window not available in this build."))
        return;

    _prompt_save_profile_name(pid);
    // The editor saved the settings itself: the rows follow them as they
    // follow any save elsewhere (settings_follower.h).
    const manager::BucketDoor::Following saved = w.cells().door().saved_elsewhere();
    // Kept because the refresh below empties the category row when the profile has no category for
    // this site. The category the seller was working with is put back afterwards, with its id as
    // the text if no display was known.
    const QString kept_id = st.draft_category_id.get().trimmed();
    const QString kept_display = st.draft_category_display.get();
    _refresh_profile_combo(saved, pid);
    if (!kept_id.isEmpty() && st.draft_category_id.get().trimmed().isEmpty()) {
        st.draft_category_id.set(kept_id);
        st.draft_category_display.set(kept_display.trimmed().isEmpty() ? kept_id : kept_display);
    }
    // Listing-level specifics the seller had not saved give way to the profile's.
    st._parent_specifics_dirty = false;
    // Both flags are reset before the profile is applied. _apply_profile_to_ml_specifics sets them
    // again from the profile, but returns early outside varistack mode or when the profile is
    // gone.
    st._parent_specifics_from_import = false;
    try {
        _apply_profile_to_ml_specifics();
    } catch (const std::exception&) {
    }
    _apply_profile_to_draft_items(saved);
    try {
        _rebuild_spec_columns();
    } catch (const std::exception&) {
    }
    w.bucket()._rebuild_draft_tree();
}

void ProfilesPart::_open_docs_link() {
    // The guide opener falls back to the local guide itself; nothing more to try here.
    open_user_guide_html(&w);
}

void ProfilesPart::_show_quick_choice_dialog(const QString& title, const std::vector<QuickChoice>& choices,
                                             const QString& current_id,
                                             const std::function<void(const QString&, const QString&)>& on_pick,
                                             const std::function<void()>& on_edit, const QString& edit_caption,
                                             const std::optional<QPoint>& anchor,
                                             const std::function<void(const QString&, const QString&)>& on_edit_choice) {
    // The dialog is modal and lives on the stack, so the call returns once it has closed. The
    // callbacks are needed for the length of this call only.
    QuickChoiceDialog dlg(&w, title, choices, current_id, on_pick, on_edit_choice, on_edit, edit_caption, anchor);
    dlg.exec();
}

// ---- the default condition of the profile ---------------------------------------------------------

void ProfilesPart::_refresh_profile_condition_combo(const Record& profile) {
    // Fills the condition box from the options of the active category. When they are not known yet
    // the box shows just the profile's stored label, and the method runs again once the options
    // have arrived.
    const auto options = data()._get_active_condition_options();
    if (!options) {
        // Shown again once the draft category's options are known.
        QPointer<QWidget> alive(&w);
        const QString pid = logic::record_id(profile);
        data()._load_condition_options(st.draft_category_id.get(), [this, alive, pid](const std::optional<Record>& got) {
            // The answer counts only while the same profile is still selected; otherwise it would
            // put one profile's condition into another's box.
            if (!alive || !got || pid != st._selected_profile_id.trimmed()) return;
            _refresh_profile_condition_combo(_get_profile_by_id(settings_now(), pid));
        });
    }
    m_condition_options = options.value_or(Record::array());
    // The leading blank entry lets the seller choose to have no default condition.
    QStringList values{QString()};
    QString shown;
    // condition_code goes before condition_id, which is read only when the first is blank.
    const QString code = [&] {
        const QString c = trimmed_text_at(profile, "condition_code");
        return c.isEmpty() ? trimmed_text_at(profile, "condition_id") : c;
    }();
    for (const logic::ConditionOption& o : logic::condition_options_from_records(m_condition_options)) {
        const QString label = logic::clean_condition_label(o.label);
        if (label.isEmpty()) continue;
        values << label;
        if (shown.isEmpty() && !code.isEmpty() && logic::condition_digits(o.id) == logic::condition_digits(code))
            shown = label;
    }
    // A stored condition that this category does not offer is still shown by its label, so
    // switching category does not look as if the profile had lost it. A box that cannot be edited
    // shows nothing selected in that case.
    if (shown.isEmpty() && !profile.empty()) shown = trimmed_text_at(profile, "condition_label");
    set_combo_values(condition_combo(w), values, shown);
    st.var_profile_condition.set(shown);
}

// Stores the chosen condition in the selected profile and then lets the rows take it. Without a
// selected profile, or when it no longer exists, nothing is stored.
void ProfilesPart::_on_profile_condition_change() {
    if (QComboBox* box = condition_combo(w)) {
        if (box->currentText() != st.var_profile_condition.get()) st.var_profile_condition.set(box->currentText());
    }
    const QString pid = st._selected_profile_id.trimmed();
    if (pid.isEmpty() || _get_profile_by_id(settings_now(), pid).empty()) return;
    const QString label = st.var_profile_condition.get().trimmed();
    // Stays empty when the text is blank or matches no option. Label and code are written together
    // below, so a code from an earlier choice cannot stay beside a new label.
    QString code;
    if (!label.isEmpty())
        for (const logic::ConditionOption& o : logic::condition_options_from_records(m_condition_options))
            if (logic::clean_condition_label(o.label) == label) {
                code = o.id;
                break;
            }
    const auto saved = save_settings([&](Record& cfg) {
        std::vector<Record> profiles = manager::_profiles_from_cfg(cfg);
        for (Record& p : profiles)
            if (logic::record_id(p) == pid) {
                p["condition_label"] = to_std(label);
                p["condition_code"] = to_std(code);
            }
        manager::_write_profiles_to_cfg(cfg, profiles);
    });
    if (!saved) {
        // Refused: the combobox shows the profile's stored condition again,
        // and the rows keep theirs.
        _refresh_profile_condition_combo(_get_profile_by_id(*st._cfg.get(), pid));
        return;
    }
    if (st._single_mode) {
        flash_banner("Profile default condition updated", 1600);
    } else if (st._mode == u"listings") {
        // The rows take the new default condition as one step of undo.
        _apply_profile_to_draft_items(w.cells().door().step());
        w.bucket()._refresh_draft_tree();
    }
}
// ---- applying profiles --------------------------------------------------------------------------

QString ProfilesPart::translation_category() const {
    // The category the rows are posted in: the one the window shows.
    const QString shown = st.draft_category_id.get().trimmed();
    if (!shown.isEmpty()) return shown;
    // With no category on the row, the selected profile's category for this site is used. The
    // result is empty when that is missing too.
    return manager::_get_category_for_site(_get_selected_profile(*st._cfg.get()), manager::site_or_nl(st._site_code));
}

// Null records are placeholders: a null cfg means the current settings, and a null rule means that
// the door gets no rule to go by. The guard blocks the call while a profile is already being
// applied.
void ProfilesPart::_apply_profile_to_item(const Scope& scope, const manager::ItemView& item, const Record& cfg,
                                          const Record& rule) {
    if (!item || st._apply_profile_guard) return;
    const Record use = cfg.is_null() ? settings_now() : cfg;
    after_applied(w.cells().door().apply_profiles(scope, {item}, use, rule.is_null() ? nullptr : &rule));
}

// Lets all rows catch up with the stored profiles, with no profile forced on them;
// apply_profile_choice is the call that passes one.
void ProfilesPart::_apply_profile_to_draft_items(const Scope& scope) {
    if (st._apply_profile_guard) return;
    after_applied(w.cells().door().apply_profiles(scope, all_items(), settings_now()));
}

// A list of its own, so the loop that works on it does not depend on the bucket's container
// staying unchanged.
manager::ItemViews ProfilesPart::all_items() const {
    return manager::ItemViews(st._draft_items.begin(), st._draft_items.end());
}

// Only the item in the specifics preview matters here. If it is among the changed ones its text is
// written again, and the loop ends at the first match.
void ProfilesPart::after_applied(const manager::ItemViews& changed) {
    if (st._preview_key.isEmpty()) return;
    for (const manager::ItemView& item : changed)
        if (item && manager::draft_key(*item) == st._preview_key) {
            try {
                _update_specifics_preview(item);
            } catch (const std::exception&) {
                // The preview catches up with the next selection.
            }
            return;
        }
}

QStringList ProfilesPart::_tokens_from_stem(const QString& stem, const Record& cfg, const QString& folder) const {
    return manager::_tokens_from_stem(stem, cfg, folder);
}

QString ProfilesPart::_compose_title_from_profile(const QString& base_title, const QStringList& tokens,
                                                  const Record& rule, const Record& cfg) const {
    return manager::_compose_title_from_profile(base_title, tokens, rule, cfg);
}

Record ProfilesPart::_specifics_from_profile(const QStringList& tokens, const Record& profile, const Record& cfg) const {
    return manager::_specifics_from_profile(tokens, profile, cfg, manager::site_or_nl(st._site_code));
}

// Gives an empty object when there is nothing to translate, no category is known or the aspects
// are not cached. In the last case a load is started, so the caller gets nothing this time but can
// succeed on a later call.
Record ProfilesPart::_translate_ebay_specifics(const Record& raw) {
    if (!raw.is_object() || raw.empty()) return Record::object();
    const QString target = translation_category();
    if (target.isEmpty()) return Record::object();
    const auto aspects = data().aspects(st._site_code, target);
    if (!aspects) {
        data()._load_category_aspects(target, kTranslationAspectsTimeout);
        return Record::object();
    }
    try {
        return manager::_translate_ebay_specifics(raw, *aspects);
    } catch (const std::exception&) {
        return Record::object();
    }
}

// Both id and display come from the same rule, while source is the mark compared later. Profile p1
// on NL with category 123 shown as Pins gives p1, NL, 123 and Pins joined by line breaks. Renaming
// the display in the profile therefore counts as a change as well.
ProfilesPart::ProfileCategory ProfilesPart::profile_category(const Record& prof) const {
    ProfileCategory out;
    const QString site = manager::site_or_nl(st._site_code);
    // The rows' own rule, so the category row shows what the rows show and post.
    const manager::CategoryParts parts = manager::profile_category_parts(prof, site);
    out.id = parts.id;
    out.display = parts.display;
    // Which profile gave it, on which site: another profile in force, or
    // another site, is a new category for the row even when the ids agree.
    out.source = logic::record_id(prof) + u'\n' + site + u'\n' + out.id + u'\n' + out.display;
    return out;
}

// For refreshes. Example: the profile gives 123, the row took it, and the seller then picked 456.
// As long as the profile still gives 123 the marks are equal and the row keeps 456. Once the
// profile gives something else, or another profile or site is in force, the row takes the
// profile's category again.
void ProfilesPart::follow_profile_category(const Scope& scope, const Record& prof, bool apply) {
    if (profile_category(prof).source != m_category_taken) return _sync_category_ui_from_profile(scope, prof, apply);
    // The profile's category is the one the row took from it last: what was
    // chosen for the bucket since (the Item Assistant, a draft, an import)
    // stays, and stays what is posted.
    apply_after_category(scope, apply);
}

// Overwrites the category row whatever was picked there, where follow_profile_category may keep
// it. If the profile has no category nothing is applied here, which is why
// _on_profile_combo_change applies the listing's specifics itself in that case.
void ProfilesPart::_sync_category_ui_from_profile(const Scope& scope, const Record& prof, bool apply) {
    if (show_profile_category(prof)) apply_after_category(scope, apply);
}

bool ProfilesPart::show_profile_category(const Record& prof) {
    const ProfileCategory taken = profile_category(prof);
    // Remembered for a profile without a category too. The row is then emptied once, and a
    // category picked afterwards survives the next refresh.
    m_category_taken = taken.source;
    const QString cid = taken.id;
    if (cid.isEmpty()) {
        st.draft_category_id.set(QString());
        st.draft_category_display.set(QString::fromUtf8(kNoCategory));
        st.draft_aspects_summary.set(QString());
        // The path for a filled category reaches the columns through _after_category_selected.
        // That call is not made here, so Collections has its columns and tree redrawn directly.
        if (st._mode == u"listings" && !st._single_mode) {
            _rebuild_spec_columns();
            w.bucket()._rebuild_draft_tree();
            w.bucket()._refresh_draft_tree();
        }
        return false;
    }
    st.draft_category_id.set(cid);
    st.draft_category_display.set(taken.display);

    w.category()._after_category_selected(cid, is_truthy(find(prof, "_temp")));
    w.bucket()._request_refresh_draft_tree();
    return true;
}

// Rows take the profile in all modes but Single items, where each row has its own. The listing's
// specifics are replaced only in varistack mode, with a profile selected and no unsaved edits. The
// redraw is requested even when nothing is applied.
void ProfilesPart::apply_after_category(const Scope& scope, bool apply) {
    if (apply && !st._single_mode) _apply_profile_to_draft_items(scope);
    if (apply && st._mode == u"varistack" && !st._selected_profile_id.isEmpty() && !st._parent_specifics_dirty)
        _apply_profile_to_ml_specifics();
    w.bucket()._request_refresh_draft_tree();
}

// Builds the specifics of the whole listing from the profile, in two layers: first what the
// profile gives without any codes, then what the codes in the main item's key add. A missing main
// item leaves the first layer alone. An exception leaves the listing's specifics unassigned or as
// just set, and is logged.
void ProfilesPart::_apply_profile_to_ml_specifics() {
    if (st._mode != u"varistack") return;
    try {
        const Record cfg = settings_now();
        const Record rule = _get_selected_profile(cfg);
        if (rule.empty()) return;
        const QString site = manager::site_or_nl(st._site_code);
        Record specs = manager::_specifics_from_profile({}, rule, cfg, site);
        const QString main_key = st._draft_main_key.trimmed();
        if (const manager::ItemView main = main_key.isEmpty() ? nullptr : st._draft_items.find(main_key)) {
            // Tokens are read with a folder as context. The folder of the item's first picture is
            // the closest one; the start folder serves when the item has no picture or the file is
            // gone.
            QString folder = st._start_folder;
            if (const Record* images = find(*main, "images"); images && images->is_array() && !images->empty()) {
                const QFileInfo first(to_text((*images)[0]).trimmed());
                if (first.isFile()) folder = first.absolutePath();
            }
            const Record coded =
                manager::_specifics_from_profile(manager::_tokens_from_stem(main_key, cfg, folder), rule, cfg, site);
            // The second layer wins. If the profile gives Colour as Red and a code in the key
            // gives Blue, the listing gets Blue.
            for (auto it = coded.begin(); it != coded.end(); ++it) specs[it.key()] = it.value();
        }
        const bool temp = is_truthy(find(rule, "_temp"));
        // Values of a temporary profile are not checked here. They are marked as coming from an
        // import instead, and that mark goes along to the later checks.
        if (!temp) {
            const QString cid = st.draft_category_id.get().trimmed();
            const auto aspects = cid.isEmpty() ? std::nullopt : data().aspects(site, cid);
            specs = manager::validated_parent_specifics(specs, false, aspects);
        }
        st._parent_specifics = specs;
        // The same values are kept as the baseline. _save_specifics_to_profile compares with it to
        // find what the seller changed since.
        st._parent_specifics_taken = specs;
        st._parent_specifics_dirty = false;
        st._parent_specifics_from_import = temp;
        w.bucket()._refresh_draft_tree();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[manager] the listing's specifics could not be taken from the profile: %s\n", e.what());
    }
}

// Example: the listing took Brand A and Size M, and Size is now L. Size alone is laid over the
// stored profile, so a Brand changed there in the meantime stays. False comes back without a
// profile, when the profile is gone or when the save is refused, and the dirty flag then stays
// set.
bool ProfilesPart::_save_specifics_to_profile() {
    const QString pid = st._selected_profile_id.trimmed();
    if (pid.isEmpty()) return false;
    // Only what the seller changed goes over the profile as it is stored now.
    const Record changes = manager::parent_specifics_changes(st._parent_specifics_taken, st._parent_specifics);
    bool found = false;
    const auto saved = save_settings([&](Record& cfg) {
        std::vector<Record> profiles = manager::_profiles_from_cfg(cfg);
        for (Record& p : profiles) {
            if (logic::record_id(p) != pid) continue;
            manager::lay_over_fixed_values(p, changes);
            found = true;
            break;
        }
        if (found) manager::_write_profiles_to_cfg(cfg, profiles);
    });
    if (!saved || !found) return false;
    // What was just saved becomes the new baseline, or the same changes would be laid over the
    // profile again at the next save.
    st._parent_specifics_taken = st._parent_specifics;
    st._parent_specifics_dirty = false;
    return true;
}

// Returns the checked values and leaves the stored ones alone; check_parent_specifics is the one
// that replaces them.
Record ProfilesPart::_get_validated_parent_specifics() {
    const QString cid = st.draft_category_id.get().trimmed();
    const auto aspects = cid.isEmpty() ? std::nullopt : data().aspects(st._site_code, cid);
    return manager::validated_parent_specifics(st._parent_specifics, st._parent_specifics_from_import, aspects);
}

// The baseline goes through the same check as the current values. If only one were checked, a
// value it changed would differ from the other and be saved to the profile as if the seller had
// edited it.
void ProfilesPart::check_parent_specifics() {
    const QString cid = st.draft_category_id.get().trimmed();
    const auto aspects = cid.isEmpty() ? std::nullopt : data().aspects(st._site_code, cid);
    const bool from_import = st._parent_specifics_from_import;
    st._parent_specifics = manager::validated_parent_specifics(st._parent_specifics, from_import, aspects);
    st._parent_specifics_taken = manager::validated_parent_specifics(st._parent_specifics_taken, from_import, aspects);
}

// ---- item specifics columns and preview -----------------------------------------------------------

QStringList ProfilesPart::_profile_specific_keys(const Record& profile) const {
    return manager::_profile_specific_keys(profile, manager::site_or_nl(st._site_code));
}

// Works out the item specifics columns anew and puts them into the state; drawing the tree is left
// to the caller. The profile comes from the snapshot, or from the id map if the snapshot does not
// have it.
void ProfilesPart::_rebuild_spec_columns() {
    Record profile = _get_selected_profile(*st._cfg.get());
    if (profile.empty() && !st._selected_profile_id.isEmpty())
        profile = object_at(st._profile_id_to_obj, to_std(st._selected_profile_id).c_str());
    manager::SpecColumnInputs in;
    in.profile_keys = profile.empty() ? QStringList() : _profile_specific_keys(profile);
    const QString cid = st.draft_category_id.get().trimmed();
    if (!cid.isEmpty()) {
        in.aspects = data().aspects(st._site_code, cid);
        // The columns are computed right away without the aspects. When the load has come in,
        // after_aspects calls this method again for the same category.
        if (!in.aspects) data()._load_category_aspects(cid, kColumnsAspectsTimeout);
    }
    // A pointer to the bucket's items rather than a copy, so the inputs must not be kept beyond
    // the computation below.
    in.items = &st._draft_items.items();
    in.show_all = st.var_show_all_specs.get();
    in.variation_mode = st._mode == u"varistack";
    in.show_ml_specs = st._show_ml_specs.get();
    in.parent_specifics = st._parent_specifics;
    in.parent_from_import = st._parent_specifics_from_import;
    manager::SpecColumns cols = manager::compute_spec_columns(in);
    st._spec_col_id_to_key = std::move(cols.col_id_to_key);
    st._spec_required_keys = cols.required;
    st._spec_options_by_key = std::move(cols.options_by_key);
}

// Does nothing outside listings mode or before the preview box exists. A null item is shown as an
// empty record, which clears out the previous item's values.
void ProfilesPart::_update_specifics_preview(const manager::ItemView& item) {
    if (st._mode != u"listings" || !st._spec_preview_text) return;
    try {
        const QString cid = st.draft_category_id.get().trimmed();
        const auto aspects = cid.isEmpty() ? std::nullopt : data().aspects(st._site_code, cid);
        QPlainTextEdit* box = st._spec_preview_text;
        box->setReadOnly(true);
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        box->setPlainText(manager::specifics_preview_text(item ? *item : Record::object(), aspects));
    } catch (const std::exception&) {
        // The preview is only a look; it is written again with the next selection.
    }
}

// ---- what the category data tells --------------------------------------------------------------------

manager::CategoryDataService& ProfilesPart::data() const { return w.category_data(); }

// Keeps the busy state balanced with the loads. Loading raises the count, Failed lowers it, and
// Cached lowers it only when the change is marked as answered; data that was cached without that
// mark must not end the busy state of another load.
void ProfilesPart::on_category_data(const manager::CategoryDataService::Change& change) {
    using What = manager::CategoryDataService::Change::What;
    using Kind = manager::CategoryDataService::Kind;
    const bool conditions = change.kind == Kind::ConditionOptions;
    switch (change.what) {
    case What::Loading:
        begin_busy(QString::fromUtf8(conditions ? kLoadingConditions : kLoadingSpecifics));
        return;
    case What::Failed:
        end_busy();
        // The items that waited keep what they have and go on waiting: the
        // next use asks again, and its answer reaches them too.
        return;
    case What::Cached:
        if (change.answered) end_busy();
        if (conditions) {
            if (const auto options = data().condition_options(change.site, change.category))
                after_condition_options(change.key, *options);
        } else {
            after_aspects(change.key);
        }
        return;
    }
}

// Nothing is done unless some step waits for this key. The tree is redrawn only when at least one
// row took the options.
void ProfilesPart::after_condition_options(const QString& key, const Record& options) {
    if (!st.steps.late_answers().waits(key)) return;
    // The rows that waited for these options, each within its step, while it
    // still shows the category they are of.
    if (!w.cells().door().land_condition_options(key, options).empty()) w.bucket()._request_refresh_draft_tree();
}

// ---- aspects of a category ------------------------------------------------------------------------------

void ProfilesPart::after_aspects(const QString& key) {
    // Two separate uses of the same answer. The columns and the preview follow only if the key is
    // that of the window's category on its present site; rows that wait for the key are served
    // either way.
    const QString cid = st.draft_category_id.get().trimmed();
    if (!cid.isEmpty() && data().aspects_key(st._site_code, cid) == key) {
        _rebuild_spec_columns();
        w.bucket()._rebuild_draft_tree();
        // The preview lists only the category's aspects, now that they are known.
        if (!st._preview_key.isEmpty())
            _update_specifics_preview(st._draft_items.find(st._preview_key));
    }
    // Online listings whose specifics waited for these aspects take the profile again.
    if (!st.steps.late_answers().waits(key)) return;
    if (!w.cells().door().land_aspects(key).empty()) w.bucket()._request_refresh_draft_tree();
}

// ---- busy state and failures ------------------------------------------------------------------------------

void ProfilesPart::begin_busy(const QString& text) {
    // Loads may overlap, so they are counted and only the first sets the text and the cursor. With
    // two running the count goes 1, 2, 1, 0, and the cursor is restored at the last step. Qt
    // stacks override cursors, so there must be exactly one restore for the one set here.
    if (m_busy++ > 0) return;
    m_busy_text = text;
    w._set_loading(text);
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

void ProfilesPart::end_busy() {
    // An end without a matching begin is ignored, which keeps the count from dropping below zero.
    if (m_busy == 0 || --m_busy > 0) return;
    QApplication::restoreOverrideCursor();
    // The banner is shared: only the text this part put there is taken away.
    const QLabel* banner = w.online().lbl_loading;
    if (banner && banner->text() == m_busy_text) w._set_loading(QString());
}

// The listener captures this part, so it is registered under a handle that the destructor gives
// back. The window's category data has to exist before this part is built and until it is
// destroyed.
ProfilesPart::ProfilesPart(ManageListingsWindow& window) : ManagerPart(window) {
    m_listener = data().listen([this](const manager::CategoryDataService::Change& c) { on_category_data(c); });
}

ProfilesPart::~ProfilesPart() {
    data().unlisten(m_listener);
    // Loads still running will not reach end_busy any more. The override cursor belongs to the
    // whole application and would outlast the window.
    if (m_busy > 0) QApplication::restoreOverrideCursor();
}

// The single way in which this part stores settings. The change works on the record it is given,
// not on one read earlier, so it should look its profile up again there. The result is the
// window's snapshot after the write, or nothing when the write was refused, and then the caller
// must leave its own state as it was.
std::optional<Record> ProfilesPart::save_settings(const std::function<void(Record&)>& change) {
    // A change that was not saved is told by the window's settings writer,
    // why and what to do, every time.
    if (!w.write_settings(change)) return std::nullopt;
    return *st._cfg.get();
}

// ---- Single items rows ---------------------------------------------------------------------------

manager::PressedRows ProfilesPart::popup_targets(const QString& row_id, const manager::ItemView& item) const {
    // A missing item is looked up by its row id. The result is fixed at this moment, so callers
    // take it before they open a menu or picker.
    return manager::PressedRows::around({row_id, item ? item : w.bucket().item_for_row(row_id)},
                                        w.bucket().selected_rows());
}

// The point under the cell's lower left corner, in screen coordinates. The mouse position serves
// when the cell has no valid rectangle or there is no tree.
QPoint ProfilesPart::cell_anchor(const QString& row_id, const QString& column) const {
    const QRect rect = w.bucket().cell_rect(row_id, column);
    if (rect.isValid() && w.bucket().tree_draft) return w.bucket().tree_draft->viewport()->mapToGlobal(rect.bottomLeft());
    return QCursor::pos();
}

// Changes exactly this item, whatever is selected in the bucket. With refresh false the redraw is
// left to the caller, which suits a change of several items in a row.
void ProfilesPart::_set_single_item_profile(const manager::ItemView& item, const QString& pid, bool refresh) {
    if (!item || !st._single_mode) return;
    w.cells().door().take(manager::PressedRows::of({{manager::draft_key(*item), item}}),
                          manager::RowChanges::profile(pid.trimmed()));
    if (refresh) w.bucket()._refresh_draft_tree();
}

// Not limited to Single items, unlike the profile setter above.
void ProfilesPart::_set_single_item_listing_settings_profile(const manager::ItemView& item, const QString& sid,
                                                             bool refresh) {
    if (!item) return;
    w.cells().door().take(manager::PressedRows::of({{manager::draft_key(*item), item}}),
                          manager::RowChanges::listing_settings(sid));
    if (refresh) w.bucket()._refresh_draft_tree();
}

namespace {

// A menu entry naming a profile or listing settings: their names are the
// seller's own ("Coats & Jackets") and read as written.
QString checked(bool on, const QString& label) {
    return (on ? QStringLiteral("✓  ") : QStringLiteral("    ")) + as_caption(label);
}

}  // namespace

void ProfilesPart::_show_profile_popup(const QString& row_id, const manager::ItemView& item) {
    if (!item) return;
    // The rows the choice goes to, as they are while the menu opens: a redraw
    // before the seller picks moves nothing.
    const manager::PressedRows rows = popup_targets(row_id, item);
    // The tick follows the pressed row. The other rows the choice goes to may have different
    // profiles.
    const QString current = trimmed_text_at(*item, "profile_id");
    std::vector<QuickChoice> entries;
    for (auto it = st._profile_label_to_id.begin(); it != st._profile_label_to_id.end(); ++it)
        if (const QString id = to_text(it.value()).trimmed(); !id.isEmpty()) entries.emplace_back(id, qs(it.key()));
    // Eighteen labels still open a menu, nineteen open the searchable dialog. The count is taken
    // from the label map, before entries without an id are left out.
    if (st._profile_label_to_id.size() > kPopupMenuLimit) {
        _show_quick_choice_dialog(
            "Select profile", entries, current,
            [this, rows](const QString& id, const QString& label) { apply_profile_choice_to(rows, id, label); },
            [this] { _edit_profile_window(); }, QString::fromUtf8(manager::EDIT_PROFILE_CAPTION),
            cell_anchor(row_id, "profile"));
        return;
    }
    QMenu menu(&w);
    menu.setTearOffEnabled(false);
    menu.addAction(checked(current.isEmpty(), QString::fromUtf8("— No profile —")), &w,
                   [this, rows] { apply_profile_choice_to(rows, QString(), QString()); });
    menu.addSeparator();
    for (const auto& [id, label] : entries)
        menu.addAction(checked(id == current, label), &w,
                       [this, rows, id, label] { apply_profile_choice_to(rows, id, label); });
    menu.addSeparator();
    menu.addAction(QString::fromUtf8(manager::EDIT_PROFILE_CAPTION), &w, [this] { _edit_profile_window(); });
    menu.exec(cell_anchor(row_id, "profile"));
}

// Shared end of the profile and settings choices. Rows that took the change are counted in the
// banner, for instance Profile: Pins (3 items), and a single row gets no count. Rows that could
// not be reached are named in the status, so a partly applied choice shows both messages.
void ProfilesPart::apply_popup_choice(const manager::PressedRows& rows, const manager::RowChange& change,
                                      QString banner, const QString& what) {
    // One choice over many rows is one step of undo, which gives back every
    // field the choice changed (the rows' own specifics among them).
    const manager::Landed landed = w.cells().door().take(rows, change);
    if (landed.reached > 0) {
        w.bucket()._refresh_draft_tree();
        if (landed.reached > 1) banner += QStringLiteral(" (%1 items)").arg(landed.reached);
        flash_banner(banner, 2000);
    }
    if (!landed.left.isEmpty()) w.bucket().show_status(landed.notice(what));
}

void ProfilesPart::_apply_profile_from_popup(const QString& row_id, const manager::ItemView& item, const QString& pid,
                                             const QString& label) {
    apply_profile_choice_to(popup_targets(row_id, item), pid, label);
}

// A blank id stands for no profile. The label passed in is then ignored in favour of a fixed text.
void ProfilesPart::apply_profile_choice_to(const manager::PressedRows& rows, const QString& pid, const QString& label) {
    const bool none = pid.trimmed().isEmpty();
    apply_popup_choice(rows, manager::RowChanges::profile(none ? QString() : pid),
                       QStringLiteral("Profile: ") + (none ? QStringLiteral("No profile") : label),
                       QStringLiteral("The profile"));
}

void ProfilesPart::_show_settings_popup(const QString& row_id, const manager::ItemView& item) {
    if (!item) return;
    const auto cfg = st._cfg.get();
    std::vector<Record> records = manager::_listing_settings_profiles_from_cfg(*cfg);
    auto shown_name = [](const Record& r) {
        const QString n = trimmed_text_at(r, "name");
        return n.isEmpty() ? logic::record_id(r) : n;
    };
    // Sorted by name without regard to case, and by id where the name is missing. The sort is
    // stable, so profiles with equal names keep their stored order.
    std::stable_sort(records.begin(), records.end(), [&](const Record& a, const Record& b) {
        return shown_name(a).compare(shown_name(b), Qt::CaseInsensitive) < 0;
    });
    std::vector<QuickChoice> entries;
    for (const Record& r : records)
        if (const QString id = logic::record_id(r); !id.isEmpty())
            entries.emplace_back(id, manager::_listing_settings_profile_label(*cfg, id));
    const QString current = trimmed_text_at(*item, "listing_settings_profile_id");
    const QPoint at = cell_anchor(row_id, "settings");
    const manager::PressedRows rows = popup_targets(row_id, item);
    QMenu menu(&w);
    menu.setTearOffEnabled(false);
    // With nothing to choose, the one entry opens the editor without an id. The editor then stores
    // a first profile and opens on it.
    if (entries.empty()) {
        menu.addAction(QString::fromUtf8("No listing profiles yet — create one..."), &w,
                       [this] { _edit_listing_settings_window(); });
        menu.exec(at);
        return;
    }
    if (static_cast<int>(entries.size()) > kPopupMenuLimit) {
        _show_quick_choice_dialog(
            "Select listing settings", entries, current,
            [this, rows](const QString& id, const QString& label) { apply_settings_choice_to(rows, id, label); },
            {}, "Edit selected settings...", at,
            [this](const QString& id, const QString&) { _edit_listing_settings_window(id); });
        return;
    }
    for (const auto& [id, label] : entries)
        menu.addAction(checked(id == current, label), &w,
                       [this, rows, id, label] { apply_settings_choice_to(rows, id, label); });
    menu.addSeparator();
    // current may be empty when the item has no settings of its own. _edit_listing_settings_window
    // then finds the ones in use.
    menu.addAction(QString::fromUtf8(manager::EDIT_LISTING_SETTINGS_CAPTION), &w,
                   [this, current] { _edit_listing_settings_window(current); });
    menu.exec(at);
}

void ProfilesPart::_apply_settings_from_popup(const QString& row_id, const manager::ItemView& item, const QString& sid,
                                              const QString& label) {
    apply_settings_choice_to(popup_targets(row_id, item), sid, label);
}

void ProfilesPart::apply_settings_choice_to(const manager::PressedRows& rows, const QString& sid, const QString& label) {
    apply_popup_choice(rows, manager::RowChanges::listing_settings(sid), QStringLiteral("Settings: ") + label,
                       QStringLiteral("The listing settings"));
}

// The profile menu at a given screen position for one item only; rows selected beside it are not
// changed, unlike with _show_profile_popup.
void ProfilesPart::_open_single_item_profile_picker(const manager::ItemView& item, int x, int y) {
    if (!item || !st._single_mode) return;
    const QString current = trimmed_text_at(*item, "profile_id");
    QMenu menu(&w);
    menu.setTearOffEnabled(false);
    // The menu's row, while the bucket still holds it when the seller picks.
    const manager::PressedRows row = manager::PressedRows::of({{manager::draft_key(*item), item}});
    auto pick = [this, row](const QString& id) {
        // The card's choice is a step like the cell's: Ctrl+Z gives the row back.
        const manager::Landed landed = w.cells().door().take(row, manager::RowChanges::profile(id));
        if (landed.reached > 0) w.bucket()._refresh_draft_tree();
        else w.bucket().show_status(landed.notice(QStringLiteral("The profile")));
    };
    menu.addAction(checked(current.isEmpty(), QString::fromUtf8("— No profile —")), &w, [pick] { pick(QString()); });
    menu.addSeparator();
    for (auto it = st._profile_label_to_id.begin(); it != st._profile_label_to_id.end(); ++it) {
        const QString id = to_text(it.value()).trimmed();
        if (id.isEmpty()) continue;
        menu.addAction(checked(id == current, qs(it.key())), &w, [pick, id] { pick(id); });
    }
    menu.exec(QPoint(x, y));
}

// Opens the category picker for the pressed item and the rows that go with it. The busy flag keeps
// a second picker from opening, and it is cleared when the picker is destroyed, so cancelling
// frees it just as a pick does.
void ProfilesPart::_pick_category_for_single_item(const manager::ItemView& item) {
    if (!item || !st._single_mode || st._single_item_category_busy) return;
    st._single_item_category_busy = true;
    const QString row_key = manager::draft_key(*item);
    QString seed = logic::_norm_ws(text_at(*item, "clean_title"));
    if (seed.isEmpty()) seed = logic::_norm_ws(row_key);
    // The rows the category goes to are those chosen now, while the picker
    // opens, on the site the window shows now: the seller may select other
    // rows while it is up, and another window may switch the site.
    const manager::OpenedFor opened = w.cells().door().opening(popup_targets(row_key, item));
    const QString site = opened.site();
    QPointer<QWidget> alive(&w);
    auto on_pick = [this, alive, opened, site](const logic::CategoryPick& pick) {
        if (!alive) return;
        const Record rec = pick.to_record();
        const QString cid = manager::category_pick_id(rec);
        if (cid.isEmpty()) return;
        const QString text = manager::category_pick_text(rec);
        // Rows may have left the bucket while the picker was open, so those still there are
        // counted now.
        const long n = static_cast<long>(opened.rows().now_in(st._draft_items).rows.size());
        // When the category's condition options are not cached, setting it can take a while even
        // for one item. The progress window is therefore shown for a single row as well, not just
        // for two or more.
        const bool cold = !data().condition_options(site, cid).has_value();
        std::unique_ptr<BulkProgress> progress;
        if (n > 1 || cold) {
            progress = w._open_bulk_progress(
                "Applying category",
                n > 1 ? QString::fromUtf8("Setting the category on %1 items…").arg(n) : QString::fromUtf8("Setting the category…"),
                n);
            progress->step(0, QString::fromUtf8("Loading the condition options for this category…"));
        }
        manager::Landed landed;
        try {
            // One step of undo over the rows of the press, whatever the
            // category takes with it (their profile, specifics, condition).
            landed = w.cells().door().take(opened, manager::RowChanges::category(cid, text), [&](int k, int total) {
                // Step 0 is skipped, or it would overwrite the message about the condition options
                // before the first row is done.
                if (progress && k > 0) progress->step(k, QStringLiteral("%1 / %2 items").arg(k).arg(total));
            });
            if (progress) progress->step(n, QString::fromUtf8("Updating the list…"));
            if (!landed.refused()) data()._prefetch_single_item_category_data(cid, *st._cfg.get());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[manager] the category could not be set on every row: %s\n", e.what());
        }
        // Reached after an exception too, since the catch above only logs. The progress window is
        // closed and the tree shows whatever the rows hold now.
        if (progress) progress->close();
        w.bucket()._refresh_draft_tree();
        if (landed.refused() || !landed.left.isEmpty()) w.bucket().show_status(landed.notice(QStringLiteral("The category")));
    };
    QWidget* picker = _popup_category_picker(&w, site, on_pick, seed, false);
    if (!picker) {
        st._single_item_category_busy = false;
        QMessageBox::warning(&w, "Category", "Category picker not available in this build.");
        return;
    }
    // Tied to the picker's destruction and not to the pick: as long as the picker exists the flag
    // stays set.
    QObject::connect(picker, &QObject::destroyed, &w, [this] { st._single_item_category_busy = false; });
}

// Works as the category pick does, with a busy flag of its own, so the two pickers do not block
// each other. The rows and the site are fixed before the picker opens.
void ProfilesPart::_pick_store_category_for_single_item(const manager::ItemView& item) {
    if (!item || !st._single_mode || st._single_item_store_busy) return;
    st._single_item_store_busy = true;
    // The store categories are the site's: the pick lands only while the window still shows it.
    const manager::OpenedFor opened = w.cells().door().opening(popup_targets(manager::draft_key(*item), item));
    QPointer<QWidget> alive(&w);
    auto on_pick = [this, alive, opened](const logic::CategoryPick& pick) {
        if (!alive) return;
        const manager::Landed landed =
            w.cells().door().take(opened, manager::RowChanges::store_category(pick.id, pick.name));
        if (landed.reached > 0) w.bucket()._refresh_draft_tree();
        if (landed.refused() || !landed.left.isEmpty())
            w.bucket().show_status(landed.notice(QStringLiteral("The store category")));
    };
    QWidget* picker = _popup_store_picker(&w, manager::_clean_site_code(opened.site()), on_pick);
    if (!picker) {
        st._single_item_store_busy = false;
        QMessageBox::warning(&w, "Store category", "Store category picker not available in this build.");
        return;
    }
    QObject::connect(picker, &QObject::destroyed, &w, [this] { st._single_item_store_busy = false; });
}

// Takes the rows before the prompt opens, so the value goes to what was selected at the press.
void ProfilesPart::_prompt_bulk_set_for_selection(const QString& row_id, const QString& column) {
    if (row_id.isEmpty()) return;
    prompt_bulk_set(w.bucket().pressed_rows(row_id), row_id, column);
}

void ProfilesPart::prompt_bulk_set(const manager::PressedRows& rows, const QString& row_id, const QString& column) {
    if (row_id.isEmpty() || column.isEmpty() || !w.bucket().tree_draft) return;
    QString prompt = QStringLiteral("Enter a value for selected rows (%1):").arg(column);
    if (column == u"condition") {
        // The options are those of the pressed row's category. Other selected rows may have
        // another category, for which the hint need not fit.
        const auto options = data()._get_active_condition_options(w.bucket().item_for_row(row_id));
        QStringList labels;
        for (const logic::ConditionOption& o : logic::condition_options_from_records(options.value_or(Record::array())))
            if (const QString l = logic::clean_condition_label(o.label); !l.isEmpty()) labels << l;
        // Only the first eight labels are listed, to keep the prompt short. It is a hint; the text
        // typed is passed on as it is.
        if (!labels.isEmpty()) prompt += QStringLiteral("\n\nOptions: ") + labels.mid(0, 8).join(QStringLiteral(", "));
    }
    const auto answer = _qv_askstring(&w, "Bulk edit", prompt, {}, {}, "Apply");
    // Cancel ends here, while an empty text that was confirmed goes on as a value.
    if (!answer) return;
    w.cells().set_value_for(rows, column, *answer);
}

// ---- the one-item specifics editor --------------------------------------------------------------------

void ProfilesPart::_open_single_item_specifics(const manager::ItemView& item) {
    if (!item || !st._single_mode || st._single_item_specifics_busy) return;
    open_specifics_form(item, true);
}

// Opens the specifics form for one item. The aspects come from the cache, then from the settings,
// then from the names the item and its profile already have. An incomplete schema is fetched once
// first: the method then returns, and the answer calls it again with may_refresh false, which
// keeps it from fetching without end.
void ProfilesPart::open_specifics_form(const manager::ItemView& pinned, bool may_refresh) {
    // The row as the form shows it, with the defaults it would take; the row
    // itself changes only when the form saves, as one step.
    const auto item = std::make_shared<const Record>([&] {
        Record shown = *pinned;
        manager::ProfileRules(profile_scope(), data()).fill_identity(shown, *st._cfg.get());
        return shown;
    }());
    const QString cid = trimmed_text_at(*item, "category_id");
    if (cid.isEmpty()) {
        QMessageBox::warning(&w, "Item specifics", "Select a category for this item first.");
        return;
    }
    const QString site = manager::site_or_nl(st._site_code);
    bool had_schema = false;
    Record aspects = Record::array();
    std::optional<bool> meta;
    // had_schema records that an answer was stored at all, even one with an empty list. That
    // separates a category without aspects, which gets a final message, from one that is not
    // loaded yet, where trying again makes sense.
    auto take = [&](const Record& stored) {
        had_schema = true;
        aspects = stored.value("aspects", Record::array());
        if (const Record* m = find(stored, "_meta_complete"); m && m->is_boolean()) meta = m->get<bool>();
    };
    if (const Record stored = data().normalized_aspects_blob(site, cid); stored.contains("aspects")) take(stored);
    // The settings are asked only if the cache gave no rows. A stored answer found there replaces
    // the empty one.
    if (aspects.empty()) {
        if (const auto stored = data().aspects_from_settings(site, cid)) take(*stored);
    }
    aspects = manager::_normalize_aspect_rows(aspects);
    if (may_refresh && !aspects.empty() && manager::_aspect_schema_needs_refresh(aspects, meta)) {
        // The fuller schema is fetched in the background; the form opens when
        // it is there (or the fetch gave up), for an item still in the bucket.
        st._single_item_specifics_busy = true;
        // A failed refresh keeps the aspects that were cached. The form opens
        // for the very item it was asked for, never for a newcomer of its key.
        const manager::ItemPin asked_for = pinned;
        const QString title = logic::_norm_ws(text_at(*item, "clean_title"));
        data().load_aspects(
            site, cid, kSpecificsAspectsTimeout,
            [this, asked_for, title](const manager::CategoryDataService::Answer&) {
                st._single_item_specifics_busy = false;
                if (const manager::ItemView again = st._draft_items.holding(asked_for))
                    open_specifics_form(again, false);
                else
                    w.bucket().show_status(
                        manager::left_rows_notice(QStringLiteral("The item specifics editor"), {title}));
            },
            true);
        return;
    }
    if (aspects.empty()) {
        // Names the item already has stand in for the schema, for this form
        // only: kept out of the shared cache, where they would pass for the
        // category's real aspects and cut other items' specifics.
        const Record cfg = *st._cfg.get();
        const QString pid = trimmed_text_at(*item, "profile_id");
        // The snapshot first, and the current settings only if the snapshot does not have the
        // profile, as for one that was saved elsewhere a moment ago.
        Record prof = _get_profile_by_id(cfg, pid);
        if (prof.empty() && !pid.isEmpty()) prof = _get_profile_by_id(settings_now(), pid);
        const Record from_profile = prof.empty() ? Record::object() : _specifics_from_profile({}, prof, cfg);
        aspects = manager::fallback_aspects(*item, from_profile);
    }
    if (aspects.empty()) {
        if (had_schema) {
            QMessageBox::information(&w, "Item specifics", "No item specifics are available for this category.");
            return;
        }
        // Starts the load that the message speaks of, so that a second try can find the aspects.
        data()._prefetch_single_item_category_data(cid, *st._cfg.get());
        flash_banner(QString::fromUtf8(kLoadingSpecifics), 1800);
        QMessageBox::information(&w, "Item specifics",
                                 "Category specifics are loading in the background.\nPlease try again in a moment.");
        return;
    }

    QString title = logic::_norm_ws(text_at(*item, "clean_title"));
    if (title.isEmpty()) title = logic::_norm_ws(text_at(*item, "key"));
    if (title.isEmpty()) title = QStringLiteral("Item");
    QString category_text = trimmed_text_at(*item, "category_display");
    if (category_text.isEmpty()) category_text = cid;
    const std::vector<manager::SpecificsRow> rows = manager::specifics_rows(*item, aspects);
    // What the form saves goes to this very item while the bucket holds it,
    // and while the window shows the site of the category's aspects.
    const manager::OpenedFor edited =
        w.cells().door().opening(manager::PressedRows::of({{manager::draft_key(*pinned), pinned}}));

    st._single_item_specifics_busy = true;
    // Clears the busy flag on all ways out of the method, an exception in the dialog included. It
    // has to be declared before the dialog, so that the flag stays set for as long as the dialog
    // exists.
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{st._single_item_specifics_busy};
    QPointer<QWidget> alive(&w);
    // False means that the seller refused to have unlisted values removed, and nothing has been
    // saved. All other ways out answer true, also when the item could not be reached, which is
    // told in a message of its own.
    auto apply = [this, alive, rows, aspects, edited](const QStringList& values) {
        if (!alive) return true;
        const manager::SpecificsResult result = manager::specifics_result(rows, values, aspects);
        if (!result.dropped.isEmpty()) {
            // The form itself is modal, so a question opened over the main window could end up
            // behind it.
            QWidget* parent = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &w;
            const auto answer = QMessageBox::question(
                parent, "Item specifics",
                "These aspects take only their listed values, and what is typed there is none of them:\n\n" +
                    result.dropped.join(QStringLiteral(", ")) + "\n\nRemove those values and save the rest?",
                QMessageBox::Yes | QMessageBox::No);
            if (answer != QMessageBox::Yes) return false;
        }
        const manager::Landed landed =
            w.cells().door().take(edited, manager::RowChanges::specifics(result.specifics, result.overrides));
        if (landed.reached == 0 || landed.refused()) {
            // Said over the form, where the seller looks: nothing was saved.
            QWidget* parent = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &w;
            QMessageBox::information(parent, "Item specifics", landed.notice(QStringLiteral("The item specifics")));
            return true;
        }
        w.bucket()._refresh_draft_tree();
        return true;
    };
    try {
        SingleSpecificsDialog dlg(&w, title, category_text, rows, apply);
        dlg.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[manager] the item specifics editor failed: %s\n", e.what());
    }
}

// ---- the target site ----------------------------------------------------------------------------------------

void ProfilesPart::_refresh_site_badge() { w._update_site_badge(); }

void ProfilesPart::_show_target_site_selector() {
    static const QStringList order{"NL", "DE", "UK", "US", "FR", "IT", "ES", "BE", "AT", "CH", "AU", "CA"};
    const QString current = manager::site_or_nl(st._site_code);
    QMenu menu(&w);
    menu.setTearOffEnabled(false);
    for (const QString& s : order)
        menu.addAction((s == current ? QStringLiteral("✓  ") : QStringLiteral("    ")) + s, &w,
                       [this, s] { _set_target_site(s); });
    menu.addSeparator();
    menu.addAction(QString::fromUtf8("Open eBay website…"), &w, [this] {
        // Worked out when the entry is chosen, from the site the window shows then.
        const QString domain = manager::_ebay_domain(*st._cfg.get(), manager::site_or_nl(st._site_code));
        QDesktopServices::openUrl(QUrl(QStringLiteral("https://") + domain + QStringLiteral("/")));
    });
    QPoint at = QCursor::pos();
    // The menu opens right under the badge, or at the mouse when there is none.
    if (w._lbl_site_badge) at = w._lbl_site_badge->mapToGlobal(QPoint(0, w._lbl_site_badge->height()));
    menu.exec(at);
}

// Choosing the site already shown opens no step, so no empty step lands in the undo history.
void ProfilesPart::_set_target_site(const QString& site) {
    if (manager::_clean_site_code(site) == manager::site_or_nl(st._site_code)) return;
    // One step of undo: the site, the window's part and every row the switch changes.
    manager::BucketDoor::Step step = w.cells().door().step();
    switch_site(step, site);
}

// Stores the new site, then moves the window over in order: site code and empty category row,
// profile, row categories, and last the category row from the profile. The later stages catch
// their own exceptions, so one failing does not hold up the next. False means the store refused
// and nothing changed; true is returned even if a stage failed, as the site is stored by then.
bool ProfilesPart::switch_site(const Scope& scope, const QString& site) {
    const QString old_site = manager::site_or_nl(st._site_code);
    const QString new_site = manager::_clean_site_code(site);
    if (old_site == new_site) return true;
    // Refused, the window stays on the stored site: its badge, category and
    // rows never show a site the next window would not open on.
    if (!save_settings([&](Record& cfg) { cfg["site"] = to_std(new_site); })) return false;
    auto status = [this](const QString& text) {
        w._set_loading(text);
        // The work that follows keeps the event loop waiting, so the text is painted at once
        // instead of with the next paint event.
        if (QLabel* banner = w.online().lbl_loading) banner->repaint();
    };
    QString notice;
    try {
        status(QStringLiteral("Switching from eBay %1 to eBay %2...").arg(old_site, new_site));
        st._site_code = new_site;
        st.draft_category_id.set(QString());
        st.draft_category_display.set(QString::fromUtf8(kNoCategory));
        st.draft_aspects_summary.set(QString());
        _refresh_site_badge();
        status(QStringLiteral("Converting item specifics to the language for eBay %1...").arg(new_site));
        try {
            // Single items: the default profile for new rows is the one the
            // window had on this site when it left it, while it is stored.
            const QString left_with = st._selected_profile_id;
            _init_profiles_for_mode();
            if (st._single_mode) {
                // Example: leaving NL with p1 as default notes p1 under NL. On a later return to
                // NL it is selected again if it is still stored; if not, the choice of
                // _init_profiles_for_mode stands.
                m_default_by_site[to_std(old_site)] = to_std(left_with);
                const QString back = text_at(m_default_by_site, to_std(new_site).c_str());
                if (!back.isEmpty() && !_get_profile_by_id(*st._cfg.get(), back).empty()) st._selected_profile_id = back;
            }
            _refresh_profile_combo(scope, st._selected_profile_id);
        } catch (const std::exception&) {
        }
        try {
            notice = _remap_single_item_categories_for_current_site(scope, old_site);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[manager] the rows could not be given the new site's categories: %s\n", e.what());
        }
        try {
            // The category row was emptied above, so it takes the profile's category for the new
            // site outright, with no regard to an earlier pick.
            _sync_category_ui_from_profile(scope, st._selected_profile_id.isEmpty()
                                                      ? Record::object()
                                                      : _get_selected_profile(settings_now()));
        } catch (const std::exception&) {
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[manager] switching the site: %s\n", e.what());
    }
    // Cleared before the notice is shown, or the notice would be wiped at once.
    w._set_loading(QString());
    if (!notice.isEmpty()) flash_banner(notice, 3000);
    return true;
}

// Stores and shows another site but leaves profile, category row and rows alone, unlike
// switch_site. False means the store refused and the window stays on its site.
bool ProfilesPart::take_site(const QString& site) {
    const QString code = manager::_clean_site_code(site);
    if (code == manager::site_or_nl(st._site_code)) return true;
    // The rows and the window's part come back from the step itself; the
    // site is what the next window opens on, so it is saved first.
    if (!save_settings([&](Record& cfg) { cfg["site"] = to_std(code); })) return false;
    st._site_code = code;
    _refresh_site_badge();
    return true;
}

QString ProfilesPart::_remap_single_item_categories_for_current_site(const Scope& scope, const QString& from) {
    if (!st._single_mode) return {};
    Record cfg = settings_now();
    if (cfg.empty()) cfg = *st._cfg.get();
    const QString site = manager::site_or_nl(st._site_code);
    const manager::SiteRemap remap = w.cells().door().remap_for_site(scope, cfg, from, site);
    // Asked for before the redraw and whether or not a row changed, so that the data of the new
    // categories is on its way early.
    for (const QString& cid : remap.prefetch) data()._prefetch_single_item_category_data(cid, cfg);
    if (remap.changed) {
        w.bucket()._refresh_draft_tree();
    }
    return manager::missing_categories_notice(site, remap.missing);
}

}  // namespace qv::gui
