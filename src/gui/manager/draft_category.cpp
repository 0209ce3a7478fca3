/*
 * Takes a category choice through to the redrawn specifics columns. A pick is first saved to the
 * settings, then put in the window's state, and _after_category_selected follows it up: an
 * optional variations check on a worker, then the aspects, the summary and the tables. Each choice
 * raises m_generation, and the background answers compare their captured number with it, so an
 * answer overtaken by a newer choice changes nothing.
 */
#include "gui/manager/draft_category.h"

#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <optional>

#include "base/async.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/profiles_part.h"
#include "gui/profiles/category_pickers.h"
#include "manager/aspect_schema.h"
#include "manager/sites.h"
#include "server/http_pool.h"
#include "server/server_client.h"
#include "settings/config.h"

namespace qv::gui {

namespace {

const char* const kLoading = "Loading item specifics...";
const char* const kCategoryTitle = "Category";
const char* const kRefused = "Variations not available for this category - please select another.";

}  // namespace

DraftCategory::DraftCategory(ManageListingsWindow& window) : ManagerPart(window), m_aspects(w.category_data()) {}

Record DraftCategory::_category_aspects_from_cache(const QString& category_id, const QString& site) {
    return w.category_data()._category_aspects_from_cache(category_id, site.trimmed().isEmpty() ? st._site_code : site);
}

int DraftCategory::_single_item_specifics_count(const Record& item) const {
    return w.category_data()._single_item_specifics_count(item);
}

void DraftCategory::_take_category_choice(const QString& id, const QString& display) {
    // The two texts are independent: a display without an id changes only the shown text and
    // starts no loading.
    if (!id.isEmpty()) st.draft_category_id.set(id);
    if (!display.isEmpty()) st.draft_category_display.set(display);
    if (!id.isEmpty()) _after_category_selected(id, true);
}

void DraftCategory::_pick_category_for_draft() {
    // The QPointer turns null once the picker is destroyed, so a second press raises the open
    // picker and a later one builds a new one.
    if (m_picker) {
        m_picker->raise();
        return;
    }
    const manager::ItemView main = w.bucket().bucket_rules().main_item();
    const Record profile = object_at(st._profile_id_to_obj, to_std(st._selected_profile_id).c_str());
    const QString seed = manager::category_search_seed(st.draft_title.get(), main ? text_at(*main, "clean_title") : QString(),
                                                       trimmed_text_at(profile, "name"));
    // The categories are those of the site the window shows now: a pick lands
    // only while it still shows that site (another window may switch it).
    const manager::OpenedFor opened = w.cells().door().opening(manager::PressedRows());
    const auto on_pick = [this, opened](const logic::CategoryPick& pick) {
        const QString id = pick.id.trimmed();
        if (id.isEmpty()) return;
        const manager::Landed landed = w.cells().door().take_window(opened, [&](const manager::BucketDoor::Scope&) {
            take_pick(pick, opened.site());
        });
        if (landed.refused()) w.bucket().show_status(landed.notice(QStringLiteral("The category")));
    };
    m_picker = _popup_category_picker(&w, opened.site(), on_pick, seed, st._mode != u"listings");
}

void DraftCategory::take_pick(const logic::CategoryPick& pick, const QString& picked_for) {
    const QString id = pick.id.trimmed();
    {
        // The category and the selected profile's category for the window's
        // site are saved together, all or nothing: a profile that is not
        // stored changes nothing. Refused, the window keeps the category the
        // file holds, and the bucket is not redrawn for the refused one.
        const QString pid = st._selected_profile_id;
        // The site the picker was opened for, not read again from the window, so the category is
        // filed under the site it belongs to.
        const QString site = manager::site_key_or_nl(picked_for);
        // Filled inside the settings callback and read after it: it stays empty when no profile
        // carries the selected id, and then the profile list is not written back.
        std::optional<Record> changed;
        const bool saved = w.write_settings([&](Record& cfg) {
            cfg["_active_category_id"] = to_std(id);
            if (pid.isEmpty()) return;
            std::vector<Record> profiles = w.profiles()._profiles_from_cfg(cfg);
            for (Record& p : profiles) {
                if (trimmed_text_at(p, "id") != pid) continue;
                p["ebay_category_id"] = to_std(id);
                p["ebay_category_name"] = to_std(pick.name);
                p["ebay_category_path"] = to_std(pick.path);
                p["site"] = to_std(site);
                if (!p["category_ids"].is_object()) p["category_ids"] = Record::object();
                // One entry per site: a pick replaces the entry of its own site and leaves those
                // of the other sites, while the ebay_category fields above hold the latest pick
                // whatever its site.
                p["category_ids"][to_std(site)] = pick.to_record();
                changed = p;
            }
            if (changed) w.profiles()._write_profiles_to_cfg(cfg, profiles);
        });
        if (!saved) return;
        // The door's step around it is one step of undo: the category row and
        // what the rows take with it.
        st.draft_category_id.set(id);
        // Set before the follow-up call, because its callbacks compare draft_category_id with the
        // id they were started for.
        st.draft_category_display.set(manager::draft_category_display(id, pick.path, pick.name));
        _after_category_selected(id);
        if (pid.isEmpty()) return;
        // The window's own copy of the profile must match what was just saved, as the next
        // picker's search seed and the condition combo are taken from this map.
        if (changed) st._profile_id_to_obj[to_std(pid)] = *changed;
        w.profiles()._refresh_profile_condition_combo(changed ? *changed : object_at(st._profile_id_to_obj, to_std(pid).c_str()));
    }
}

void DraftCategory::_after_category_selected(const QString& category_id, bool skip_variations_check) {
    st.draft_aspects_summary.set(QString());
    const QString id = category_id.trimmed();
    // Raised before the empty check, so clearing the category also outdates answers still on their
    // way.
    const int generation = ++m_generation;
    const bool listings = st._mode == u"listings";
    if (id.isEmpty()) {
        m_aspects.drop();
        if (listings) {
            w.profiles()._rebuild_spec_columns();
            w.bucket()._rebuild_draft_tree();
        }
        return;
    }
    w._set_loading(kLoading);
    const QString site = manager::site_key_or_nl(st._site_code);
    // A pick from the picker comes here with the default and is checked outside listings mode;
    // _take_category_choice passes true and goes straight to the aspects.
    const bool check_variations = !listings && !skip_variations_check;
    // The server base and the session are fetched here on the UI thread; the worker gets copies
    // and touches neither the window nor its state.
    const std::string base = to_std(w._get_server_base());
    const std::shared_ptr<api::HttpPool> http = w._get_http_session();
    // Shown once the category's aspects are known (the category data loads
    // them, one request per category however many parts ask).
    auto show_aspects = [this, generation, id, site](const manager::CategoryDataService::Answer&) {
        // If category A was choice 4 and B is choice 5, A's late answer finds 4 against 5 and
        // returns, leaving the loading banner to B. The id is compared too, since it can be set
        // without a new choice being counted.
        if (generation != m_generation || st.draft_category_id.get().trimmed() != id) return;
        w._set_loading(QString());
        const Record records = w.category_data().normalized_aspects_blob(site, id).value("aspects", Record::array());
        st.draft_aspects_summary.set(manager::aspects_summary_text(records));
        try {
            w.profiles()._rebuild_spec_columns();
            if (st._mode != u"listings") {
                w.profiles().check_parent_specifics();
                // Specifics marked dirty are kept; the profile's are applied only over untouched
                // ones and only when a profile is selected.
                if (!st._parent_specifics_dirty && !st._selected_profile_id.isEmpty())
                    w.profiles()._apply_profile_to_ml_specifics();
            }
            w.bucket()._rebuild_draft_tree();
        } catch (const std::exception& e) {
            // The category and its summary are already set, so a failed redraw is logged and does
            // not escape into the event loop.
            std::fprintf(stderr, "[manager] redrawing after the category failed: %s\n", e.what());
        }
    };
    if (!check_variations) {
        m_aspects.load_aspects(site, id, 30, show_aspects);
        return;
    }
    run_async(
        network_pool(), &w,
        [http, base, id, site] {
            const api::Params query{{"site", to_std(site)}, {"category_id", to_std(id)}};
            try {
                const api::HttpResponse r = api::window_get(*http, base, "/web/category/variations_enabled", query, 20);
                return manager::read_variations_answer(r.status, r.body);
            } catch (const std::exception& e) {
                // A failed request becomes status 0 with the error's text, so failures and real
                // answers are both judged by read_variations_answer and reach the UI thread as the
                // same type.
                return manager::read_variations_answer(0, {}, QString::fromUtf8(e.what()));
            }
        },
        [this, generation, id, site, show_aspects](manager::VariationsCheck check) {
            // Only the category chosen last decides what is shown.
            if (generation != m_generation || st.draft_category_id.get().trimmed() != id) return;
            // A warning alone does not end the follow-up: unless refused or stop is set as well,
            // the aspects are still loaded after the message is closed.
            if (!check.warning.isEmpty()) QMessageBox::warning(&w, kCategoryTitle, check.warning);
            if (check.refused) {
                w._set_loading(QString());
                // The id is emptied while the display line carries the reason, so the refused
                // category is no longer the draft's but the seller still sees why.
                st.draft_category_id.set(QString());
                st.draft_category_display.set(QString::fromUtf8(kRefused));
                st.draft_aspects_summary.set(QString());
                return;
            }
            // Unlike a refusal, this keeps the chosen category and only leaves its aspects
            // unloaded.
            if (check.stop) {
                w._set_loading(QString());
                return;
            }
            m_aspects.load_aspects(site, id, 30, show_aspects);
        });
}

}  // namespace qv::gui
