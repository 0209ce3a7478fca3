#include "gui/manager/settings_follower.h"

#include <QScopedValueRollback>
#include <algorithm>
#include <cstdio>
#include <exception>

#include "gui/manager/bucket_table.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/online_tab.h"
#include "gui/manager/profiles_part.h"
#include "manager/draft_items.h"
#include "manager/listings_cache.h"
#include "manager/profile_controls.h"
#include "manager/sites.h"
#include "settings/config.h"
#include "settings/settings_notice.h"
#include "settings/shared_settings.h"
#include "titlecodes/code_rules.h"
#include "titlecodes/local_names.h"

namespace qv::gui {

SettingsFollower::SettingsFollower(ManageListingsWindow& window) : ManagerPart(window) {}

SettingsFollower::~SettingsFollower() {
    if (m_listener) settings::unlisten_saved(m_listener);
}

void SettingsFollower::start(std::uint64_t count) {
    m_followed = st._cfg.get();
    m_count = count;
    m_snapshot_count = count;
    m_started = true;
    m_listener = settings::listen_saved(&w, [this] { follow_now(); });
}

void SettingsFollower::wrote(std::uint64_t count_before, std::uint64_t count_after) {
    // The window's write took the whole file as it saved it, under the
    // settings lock: with no other save in between, that is the file now.
    if (count_after == count_before + 1) m_snapshot_count = m_own_count = count_after;
}

void SettingsFollower::show_stored(const std::function<void()>& show) {
    QScopedValueRollback<bool> guard(m_following, true);
    show();
}

std::shared_ptr<const Record> SettingsFollower::follow_now() {
    if (!m_started || m_following) return st._cfg.get();
    // A save by another running copy that the watch has not told yet counts too.
    const std::uint64_t count = settings::saves_heard_now();
    if (count == m_count) return st._cfg.get();
    if (count != m_snapshot_count) {
        const settings::Shared now = settings::shared();
        // A file that cannot be read now keeps the window on what it had:
        // read as empty it would take every profile off the rows.
        if (now.state != settings::LoadState::Ok) return st._cfg.get();
        st._cfg.set(now.cfg);
        m_snapshot_count = count;
    }
    const std::shared_ptr<const Record> before = m_followed;
    m_followed = st._cfg.get();
    m_count = count;
    // The window's own save, the last one: part of a step the seller took
    // here, whose rows that step wrote (and undo gives back as they were).
    QScopedValueRollback<bool> own(m_own_save, count == m_own_count);
    // The very settings the window already follows (the save was heard
    // twice, or the window wrote them itself): nothing to bring up to date.
    if (m_followed == before) return m_followed;
    try {
        follow(*before, *m_followed);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[manager] following the saved settings failed: %s\n", e.what());
    }
    return st._cfg.get();
}

void SettingsFollower::follow(const Record& before, const Record& after) {
    const manager::SettingsChange c = manager::settings_change(before, after);
    if (!c.anything()) return;
    QScopedValueRollback<bool> guard(m_following, true);
    ProfilesPart& profiles = w.profiles();
    // What the rows take here follows a save elsewhere: outside the seller's steps.
    const manager::BucketDoor::Following saved = w.cells().door().saved_elsewhere();

    if (c.server) w.forget_server_record();
    // Another account: the online tab shows its cache (and goes on with its
    // sync), never the listings of the one signed out of.
    if (c.server && st._initial_load_done &&
        manager::listings_account(before).compare(manager::listings_account(after), Qt::CaseInsensitive) != 0)
        w.online().follow_account();
    if (c.site) {
        const QString site = manager::_read_site_from_config(after);
        // A site switch is a step wherever it was chosen: Ctrl+Z here takes
        // it back whole, and no step of one site is taken back on another.
        if (site != manager::site_or_nl(st._site_code)) profiles.switch_site(w.cells().door().step(), site);
    }
    if (c.title_coding) {
        const bool on = utils::title_coding_enabled(after);
        logic::_set_parse_title_price_enabled(on);
        if (st._title_coding_enabled_var.get() != on) st._title_coding_enabled_var.set(on);
    }
    if (c.filename_translations) logic::_set_filename_translations(object_at(after, "filename_translations"));

    const bool labels = !c.profiles.isEmpty() || !c.listing_settings.isEmpty();
    if (st._single_mode) {
        if (labels) profiles.refresh_profile_labels(saved, after);
        if (follow_single_rows(saved, c, before, after) || labels) w.bucket()._refresh_draft_tree();
        return;
    }
    const QString pid = st._selected_profile_id.trimmed();
    if (c.profile_again(pid)) {
        // As choosing the profile again: the category row, the condition
        // combobox, then every item once. Saves elsewhere never choose a
        // profile for a window that has none in force.
        if (pid.isEmpty()) profiles.refresh_profile_labels(saved, after, {}, true);
        else profiles._refresh_profile_combo(saved, pid, &after, false);
        profiles._apply_profile_to_draft_items(saved);
        if (st._mode == u"varistack" && !st._parent_specifics_dirty && !pid.isEmpty())
            profiles._apply_profile_to_ml_specifics();
        profiles._rebuild_spec_columns();
        mark_history_stale();
        w.bucket()._rebuild_draft_tree();
    } else if (labels) {
        profiles.refresh_profile_labels(saved, after, {}, true);
    }
}

bool SettingsFollower::follow_single_rows(const manager::BucketDoor::Following& saved,
                                          const manager::SettingsChange& c, const Record& before, const Record& after) {
    const manager::BucketDoor::Followed followed = w.cells().door().follow_saved_settings(saved, c, before, after);
    if (followed.again) mark_history_stale();
    return followed.again || followed.changed;
}

void SettingsFollower::mark_history_stale() {
    if (m_own_save) return;
    for (const std::vector<manager::UndoBatch>* stack : {&st.steps.undo(), &st.steps.redo()})
        for (const manager::UndoBatch& b : *stack) m_stale_through = std::max(m_stale_through, b.step);
}

void SettingsFollower::after_history_move(std::uint64_t step) {
    if (step == 0 || step > m_stale_through) return;
    const std::shared_ptr<const Record> now = follow_now();
    QScopedValueRollback<bool> guard(m_following, true);
    ProfilesPart& profiles = w.profiles();
    const Record& cfg = *now;
    profiles.after_applied(w.cells().door().rows_again(cfg));
    if (st._mode == u"varistack" && !st._parent_specifics_dirty && !st._selected_profile_id.isEmpty())
        profiles._apply_profile_to_ml_specifics();
    w.bucket()._rebuild_draft_tree();
}

}  // namespace qv::gui
