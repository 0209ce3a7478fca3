#include "gui/manager/profiles_part.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstdio>
#include <stdexcept>
#include <exception>

#include "base/async.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/draft_category.h"
#include "gui/manager/imports_part.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/online_tab.h"
#include "gui/profiles/profiles_look.h"
#include "gui/titlecodes/help_guide.h"
#include "manager/aspect_schema.h"
#include "manager/aspects_cache.h"
#include "manager/spec_columns.h"
#include "profiles/profiles.h"
#include "server/http_pool.h"
#include "server/server_client.h"
#include "settings/config.h"

namespace qv::gui {

namespace {

const char* const kRememberTitle = "Remember folder";
const char* const kNoFolder = "No folder is currently open.";
const char* const kNoProfile = "No profile is selected.";
const char* const kAlreadyRememberedTitle = "Already remembered";
const char* const kAlreadyRemembered =
    "'%1' is already permanently linked to a profile.\n\n"
    "You can manage folder-profile links via 'Edit profile...' -> Profiles / Folder Settings.";
const char* const kRememberQuestionTitle = "Remember this folder";
const char* const kRememberQuestion =
    "Always use '%1' when opening '%2'?\n\n"
    "This adds your folder to the permanent folder structure (Collections mode).\n\n"
    "Yes - use this if you work from organized folders and always list\n     items the same way.\n\n"
    "No  - skip this if you selected this folder just once from a\n     random location on your hard drive.";
const char* const kRememberedTitle = "Folder remembered - Collections mode activated";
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

constexpr double kColumnsAspectsTimeout = 10;
constexpr double kTranslationAspectsTimeout = 15;

QString site_or_nl(const QString& site) {
    const QString s = site.trimmed().toUpper();
    return s.isEmpty() ? QStringLiteral("NL") : s;
}

bool truthy_at(const Record& r, const char* key) {
    const Record* v = find(r, key);
    return v && is_truthy(*v);
}

bool is_csv_row(const Record& item) { return trimmed_text_at(item, "_inkfrog_source").toLower() == u"csv"; }

// Sends a request through the window's pooled connection with the client's
// identification; safe on a worker, as the pool outlives the window's part.
logic::SendRequest pooled_sender(std::shared_ptr<api::HttpPool> pool) {
    return [pool = std::move(pool)](api::HttpRequest req) {
        api::add_client_identity(req);
        return pool->send(req);
    };
}

}  // namespace

// ---- the store --------------------------------------------------------------------------

std::vector<Record> ProfilesPart::_profiles_from_cfg(const Record& cfg) const { return manager::_profiles_from_cfg(cfg); }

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

Record ProfilesPart::_get_selected_profile(const Record& cfg) const {
    return manager::_get_profile_by_id(cfg, st._selected_profile_id);
}

Record ProfilesPart::_effective_profile_rule(const Record& cfg) const { return _get_selected_profile(cfg); }

QString ProfilesPart::_profile_label_for_id(const QString& pid) const {
    return manager::_profile_label_for_id(pid, st._profile_label_to_id, st._profile_id_to_obj);
}

QString ProfilesPart::_listing_settings_profile_label(const QString& sid) const {
    return manager::_listing_settings_profile_label(*st._cfg.get(), sid);
}

QString ProfilesPart::_create_profile_in_cfg(Record& cfg, const QString& base) {
    QString id;
    const QString site = st._site_code;
    const auto saved = save_settings([&](Record& fresh) { id = manager::_create_profile_in_cfg(fresh, site, base); });
    if (!saved) return {};
    cfg = *saved;
    return id;
}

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

manager::CategoryParts ProfilesPart::_item_category_parts(const Record& item, const Record& profile) const {
    return manager::_item_category_parts(item, profile,
                                         {st._site_code, st._single_mode, st.draft_category_id.get(),
                                          st.draft_category_display.get()});
}

namespace {

manager::SingleRowContext row_context(const ProfilesPart& part, const ManagerState& st) {
    manager::SingleRowContext ctx;
    ctx.selected_profile_id = st._selected_profile_id;
    ctx.category = {st._site_code, st._single_mode, st.draft_category_id.get(), st.draft_category_display.get()};
    ctx.profile_label = [&part](const QString& pid) { return part._profile_label_for_id(pid); };
    ctx.settings_label = [&part](const QString& sid) { return part._listing_settings_profile_label(sid); };
    return ctx;
}

}  // namespace

void ProfilesPart::_ensure_single_item_identity_defaults(const manager::DraftItem& item, const Record& cfg) {
    if (!item || !st._single_mode) return;
    const auto snapshot = st._cfg.get();
    manager::fill_single_row_identity(*item, cfg.is_null() ? *snapshot : cfg, row_context(*this, st), true);
}

void ProfilesPart::_ensure_single_item_defaults(const manager::DraftItem& item, const Record& cfg) {
    if (!item || !st._single_mode) return;
    const Record fresh = cfg.is_null() ? settings::load() : Record();
    const Record& use = cfg.is_null() ? fresh : cfg;
    const Record profile = manager::fill_single_row_identity(*item, use, row_context(*this, st), false);
    const manager::StoreCategory store = _resolve_store_category_for_item(*item, use, profile);
    (*item)["store_category_id"] = to_std(store.id);
    (*item)["store_category_name"] = to_std(store.name);
    if (!profile.empty() && is_blank(item->value("_specifics_overrides", Record())) &&
        is_blank(item->value("specifics", Record())))
        _apply_profile_to_item(item, use, profile);
    const QString cid = trimmed_text_at(*item, "category_id");
    if (!cid.isEmpty()) _prefetch_single_item_category_data(cid, use);
}

// ---- the profile in force and folder bindings --------------------------------------------------

void ProfilesPart::_init_profiles_for_mode() {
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
    Record saved;
    const QString site = st._site_code;
    const QString folder = st._start_folder;
    const bool ok = settings::update([&](Record& fresh) {
        id = manager::_create_profile_in_cfg(fresh, site);
        manager::_ensure_folder_mapping_profile_ref(fresh, folder, id);
        saved = fresh;
    });
    if (!ok) {
        std::fprintf(stderr, "[manager] the first profile could not be saved\n");
        // The window is still being built: the seller hears of it once it shows.
        QTimer::singleShot(0, &w, [this] { save_failed(); });
        st._selected_profile_id.clear();
        return;
    }
    st._cfg.set(saved);
    st._selected_profile_id = id;
}

bool ProfilesPart::_ensure_folder_mapping_profile_ref(const QString& folder_abs, const QString& profile_id) {
    const QString folder = folder_abs.trimmed();
    const QString pid = profile_id.trimmed();
    if (folder.isEmpty() || pid.isEmpty() || !QFileInfo(folder).isDir()) return true;
    // A permanent binding is the seller's: then nothing changes and nothing is written.
    Record probe = settings::load();
    if (!manager::_ensure_folder_mapping_profile_ref(probe, folder, pid)) return true;
    return save_settings([&](Record& cfg) { manager::_ensure_folder_mapping_profile_ref(cfg, folder, pid); })
        .has_value();
}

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
    const Record cfg = settings::load();
    const Record prof = _get_selected_profile(cfg);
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
        manager::remember_folder_profile(fresh, folder, pid, manager::remember_folder_state(fresh, folder));
    });
    if (!saved) return;
    QMessageBox::information(&w, kRememberedTitle, QString::fromUtf8(kRemembered).arg(folder_name, prof_name));
}

void ProfilesPart::_maybe_prompt_binding_update() {
    const Record cfg = settings::load();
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

void ProfilesPart::_refresh_profile_combo(const QString&) {}

void ProfilesPart::_on_profile_combo_change() { not_available_yet("Profile", "Choosing a profile here"); }

void ProfilesPart::_on_profile_condition_change() { not_available_yet("Condition", "Choosing a default condition"); }

void ProfilesPart::_refresh_profile_condition_combo(const Record&) {}

void ProfilesPart::_create_and_select_new_profile() { not_available_yet("New profile", "Creating a profile here"); }

void ProfilesPart::_edit_profile_window() { not_available_yet("Edit Profile", "Editing profiles from here"); }

void ProfilesPart::_edit_listing_settings_window(const QString&) {
    not_available_yet("Edit Listing Settings", "Editing listing settings from here");
}

// The temporary import profiles are the imports' own.
void ProfilesPart::_save_imported_profile_as() { w.imports()._save_imported_profile_as(); }

void ProfilesPart::_pick_category_for_profile() { not_available_yet("Category", "Choosing the profile's category"); }

void ProfilesPart::_open_item_specifics_for_profile() {
    not_available_yet("Item Specifics", "Editing the profile's item specifics from here");
}

void ProfilesPart::_open_docs_link() { open_user_guide_html(&w); }

void ProfilesPart::_show_quick_choice_dialog(const QString& title, const std::vector<QuickChoice>&, const QString&,
                                             const std::function<void(const QString&, const QString&)>&,
                                             const std::function<void()>&, const QString&,
                                             const std::optional<QPoint>&) {
    not_available_yet(title, "This choice");
}

// ---- applying profiles --------------------------------------------------------------------------

Record ProfilesPart::default_rule(const Record& item, const Record& cfg) const {
    if (!st._single_mode) return _effective_profile_rule(cfg);
    const QString pid = trimmed_text_at(item, "profile_id");
    if (!pid.isEmpty()) {
        const Record own = _get_profile_by_id(cfg, pid);
        if (!own.empty()) return own;
    } else if (item.contains("profile_id")) {
        // A row the seller set to no profile stays manual.
        return Record::object();
    }
    return _get_selected_profile(cfg);
}

QString ProfilesPart::condition_category_of(const Record& item) const {
    if (st._single_mode) {
        const QString own = trimmed_text_at(item, "category_id");
        if (!own.isEmpty()) return own;
    }
    return st.draft_category_id.get().trimmed();
}

std::optional<Record> ProfilesPart::condition_options_for(const Record& item) {
    const QString cid = condition_category_of(item);
    if (cid.isEmpty()) return Record::array();
    return st._condition_options_cache.get(logic::condition_options_key(st._site_code, cid));
}

QString ProfilesPart::translation_category() const {
    const QString from_profile = manager::_get_category_for_site(_get_selected_profile(*st._cfg.get()), site_or_nl(st._site_code));
    return from_profile.isEmpty() ? st.draft_category_id.get().trimmed() : from_profile;
}

void ProfilesPart::apply_one(const manager::DraftItem& item, const Record* rule, manager::ApplyRun& run) {
    const Record& cfg = run.cfg;
    if (!item || st._apply_profile_guard || is_csv_row(*item)) return;
    st._apply_profile_guard = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{st._apply_profile_guard};

    Record use_rule;
    if (st._single_mode) {
        _ensure_single_item_defaults(item, cfg);
        use_rule = rule ? *rule : default_rule(*item, cfg);
        const QString pid = trimmed_text_at(*item, "profile_id");
        (*item)["profile_label"] = to_std(pid.isEmpty() ? QString() : _profile_label_for_id(pid));
        const manager::CategoryParts parts = _item_category_parts(*item, _get_profile_by_id(cfg, pid));
        (*item)["category_id"] = to_std(parts.id);
        (*item)["category_display"] = to_std(parts.display);
    } else {
        use_rule = rule ? *rule : _effective_profile_rule(cfg);
    }

    manager::ApplyContext ctx;
    ctx.cfg = &cfg;
    ctx.tokens = &run.tokens;
    ctx.site = site_or_nl(st._site_code);
    ctx.single_mode = st._single_mode;
    ctx.start_folder = st._start_folder;
    // The target category matters only to online listings: found when one asks.
    std::optional<QString> target_found;
    auto target_category = [&]() -> const QString& {
        if (!target_found) target_found = translation_category();
        return *target_found;
    };
    ctx.translation_aspects = [&]() -> std::optional<Record> {
        const QString& target = target_category();
        if (target.isEmpty()) return Record::array();
        return manager::cached_aspects(st._draft_aspects_cache, manager::aspects_cache_key(st._site_code, target));
    };
    ctx.row_aspects = [&](const QString& cid) -> const manager::PreparedAspects* {
        auto found = run.aspects.constFind(cid);
        if (found == run.aspects.constEnd())
            found = run.aspects.insert(cid, std::make_shared<const manager::PreparedAspects>(
                                                manager::_category_aspects_from_cache(st._draft_aspects_cache, cid,
                                                                                      st._site_code)));
        return found->get();
    };
    ctx.condition_options = [&](const Record& it) -> const logic::ConditionIndex* {
        const QString options_key = logic::condition_options_key(st._site_code, condition_category_of(it));
        auto found = run.conditions.constFind(options_key);
        if (found == run.conditions.constEnd()) {
            const auto options = condition_options_for(it);
            found = run.conditions.insert(
                options_key, options ? std::make_shared<const logic::ConditionIndex>(
                                           logic::condition_options_from_records(*options))
                                     : nullptr);
        }
        return found->get();
    };
    const manager::ApplyOutcome outcome = manager::apply_profile_rule(*item, use_rule, ctx);

    const QString key = manager::draft_key(*item);
    if (outcome.condition_unknown && !key.isEmpty()) {
        const QString cid = condition_category_of(*item);
        m_pending_conditions[logic::condition_options_key(st._site_code, cid)].insert(key);
        _load_condition_options(cid);
    }
    if (outcome.translation_unknown && !key.isEmpty() && !target_category().isEmpty()) {
        m_pending_translations[manager::aspects_cache_key(st._site_code, target_category())].insert(key);
        _load_category_aspects(target_category(), kTranslationAspectsTimeout);
    }
    if (!key.isEmpty() && st._preview_key == key) {
        try {
            _update_specifics_preview(item);
        } catch (const std::exception&) {
            // The preview catches up with the next selection.
        }
    }
}

void ProfilesPart::_apply_profile_to_item(const manager::DraftItem& item, const Record& cfg, const Record& rule) {
    if (!item || st._apply_profile_guard) return;
    const Record fresh = cfg.is_null() ? settings::load() : Record();
    manager::ApplyRun run(cfg.is_null() ? fresh : cfg);
    apply_one(item, rule.is_null() ? nullptr : &rule, run);
}

void ProfilesPart::_apply_profile_to_draft_items() {
    apply_to_keys(manager::snapshot_keys(st._draft_items));
    st._draft_index = manager::rebuild_draft_index(st._draft_items);
}

void ProfilesPart::apply_to_keys(const QStringList& keys) {
    const Record cfg = settings::load();
    manager::ApplyRun run(cfg);
    // Outside Single items every item takes the selected profile: looked up once.
    const std::optional<Record> rule =
        st._single_mode ? std::nullopt : std::optional<Record>(_effective_profile_rule(cfg));
    for (const QString& key : keys) {
        const manager::DraftItem item = manager::find_draft_item(st._draft_index, key);
        if (!item) continue;
        try {
            apply_one(item, rule ? &*rule : nullptr, run);
        } catch (const std::exception& e) {
            // One item the rule cannot handle keeps what it had; the others still get it.
            std::fprintf(stderr, "[manager] the profile could not be applied to %s: %s\n", qPrintable(key), e.what());
        }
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
    return manager::_specifics_from_profile(tokens, profile, cfg, site_or_nl(st._site_code));
}

Record ProfilesPart::_translate_ebay_specifics(const Record& raw) {
    if (!raw.is_object() || raw.empty()) return Record::object();
    const QString target = translation_category();
    if (target.isEmpty()) return Record::object();
    const auto aspects = manager::cached_aspects(st._draft_aspects_cache, manager::aspects_cache_key(st._site_code, target));
    if (!aspects) {
        _load_category_aspects(target, kTranslationAspectsTimeout);
        return Record::object();
    }
    try {
        return manager::_translate_ebay_specifics(raw, *aspects);
    } catch (const std::exception&) {
        return Record::object();
    }
}

void ProfilesPart::_sync_category_ui_from_profile(const Record& prof) {
    const QString site = site_or_nl(st._site_code);
    QString cid = manager::_get_category_for_site(prof, site);
    if (cid.isEmpty()) {
        const bool own_site = site_or_nl(text_at(prof, "site")) == site;
        cid = trimmed_text_at(prof, own_site ? "ebay_category_id" : "category_id");
        if (cid.isEmpty() && own_site) cid = trimmed_text_at(prof, "category_id");
    }
    if (cid.isEmpty()) {
        st.draft_category_id.set(QString());
        st.draft_category_display.set(QString::fromUtf8(kNoCategory));
        st.draft_aspects_summary.set(QString());
        if (st._mode == u"listings" && !st._single_mode) {
            _rebuild_spec_columns();
            w.bucket()._rebuild_draft_tree();
            w.bucket()._refresh_draft_tree();
        }
        return;
    }
    const Record ids = object_at(prof, "category_ids");
    Record entry = object_at(ids, to_std(site).c_str());
    if (entry.empty() && (site == u"UK" || site == u"GB")) entry = object_at(ids, site == u"UK" ? "GB" : "UK");
    QString disp = trimmed_text_at(entry, "path");
    if (disp.isEmpty()) disp = trimmed_text_at(entry, "name");
    if (disp.isEmpty()) disp = trimmed_text_at(prof, "ebay_category_path");
    if (disp.isEmpty()) disp = trimmed_text_at(prof, "ebay_category_name");
    st.draft_category_id.set(cid);
    st.draft_category_display.set(disp.isEmpty() ? cid : cid + QStringLiteral(" - ") + disp);

    w.category()._after_category_selected(cid, truthy_at(prof, "_temp"));

    if (!st._single_mode) apply_to_keys(manager::snapshot_keys(st._draft_items));
    if (st._mode == u"varistack" && !st._selected_profile_id.isEmpty() && !st._parent_specifics_dirty)
        _apply_profile_to_ml_specifics();
    st._draft_index = manager::rebuild_draft_index(st._draft_items);
    w.bucket()._request_refresh_draft_tree();
}

void ProfilesPart::_apply_profile_to_ml_specifics() {
    if (st._mode != u"varistack") return;
    try {
        const Record cfg = settings::load();
        const Record rule = _get_selected_profile(cfg);
        if (rule.empty()) return;
        const QString site = site_or_nl(st._site_code);
        Record specs = manager::_specifics_from_profile({}, rule, cfg, site);
        const QString main_key = st._draft_main_key.trimmed();
        if (const manager::DraftItem main = main_key.isEmpty() ? nullptr : manager::find_draft_item(st._draft_index, main_key)) {
            QString folder = st._start_folder;
            if (const Record* images = find(*main, "images"); images && images->is_array() && !images->empty()) {
                const QFileInfo first(to_text((*images)[0]).trimmed());
                if (first.isFile()) folder = first.absolutePath();
            }
            const Record coded =
                manager::_specifics_from_profile(manager::_tokens_from_stem(main_key, cfg, folder), rule, cfg, site);
            for (auto it = coded.begin(); it != coded.end(); ++it) specs[it.key()] = it.value();
        }
        const bool temp = truthy_at(rule, "_temp");
        if (!temp) {
            const QString cid = st.draft_category_id.get().trimmed();
            const auto aspects = cid.isEmpty() ? std::nullopt
                                               : manager::cached_aspects(st._draft_aspects_cache,
                                                                         manager::aspects_cache_key(site, cid));
            specs = manager::validated_parent_specifics(specs, false, aspects);
        }
        st._parent_specifics = specs;
        st._parent_specifics_dirty = false;
        st._parent_specifics_from_import = temp;
        w.bucket()._refresh_draft_tree();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[manager] the listing's specifics could not be taken from the profile: %s\n", e.what());
    }
}

bool ProfilesPart::_save_specifics_to_profile() {
    const QString pid = st._selected_profile_id.trimmed();
    if (pid.isEmpty()) return false;
    Record fixed = Record::object();
    if (st._parent_specifics.is_object()) {
        for (auto it = st._parent_specifics.begin(); it != st._parent_specifics.end(); ++it) {
            QString name = qs(it.key());
            if (name.startsWith(QStringLiteral("c:"), Qt::CaseInsensitive)) name = name.mid(2);
            if (name.trimmed().isEmpty() || it.value().is_null()) continue;
            fixed[to_std(name)] = to_std(to_text(it.value()));
        }
    }
    bool found = false;
    const auto saved = save_settings([&](Record& cfg) {
        std::vector<Record> profiles = manager::_profiles_from_cfg(cfg);
        for (Record& p : profiles) {
            if (logic::record_id(p) != pid) continue;
            p["map_aspect_values"] = fixed;
            found = true;
            break;
        }
        if (found) manager::_write_profiles_to_cfg(cfg, profiles);
    });
    if (!saved || !found) return false;
    st._parent_specifics_dirty = false;
    return true;
}

Record ProfilesPart::_get_validated_parent_specifics() {
    const QString cid = st.draft_category_id.get().trimmed();
    const auto aspects = cid.isEmpty() ? std::nullopt
                                       : manager::cached_aspects(st._draft_aspects_cache,
                                                                 manager::aspects_cache_key(site_or_nl(st._site_code), cid));
    return manager::validated_parent_specifics(st._parent_specifics, st._parent_specifics_from_import, aspects);
}

void ProfilesPart::_prefetch_single_item_category_data(const QString&, const Record&) {}

// ---- item specifics columns and preview -----------------------------------------------------------

QStringList ProfilesPart::_profile_specific_keys(const Record& profile) const {
    return manager::_profile_specific_keys(profile, site_or_nl(st._site_code));
}

void ProfilesPart::_rebuild_spec_columns() {
    Record profile = _get_selected_profile(*st._cfg.get());
    if (profile.empty() && !st._selected_profile_id.isEmpty())
        profile = object_at(st._profile_id_to_obj, to_std(st._selected_profile_id).c_str());
    manager::SpecColumnInputs in;
    in.profile_keys = profile.empty() ? QStringList() : _profile_specific_keys(profile);
    const QString cid = st.draft_category_id.get().trimmed();
    if (!cid.isEmpty()) {
        in.aspects = manager::cached_aspects(st._draft_aspects_cache, manager::aspects_cache_key(st._site_code, cid));
        if (!in.aspects) _load_category_aspects(cid, kColumnsAspectsTimeout);
    }
    in.items = &st._draft_items;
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

void ProfilesPart::_update_specifics_preview(const manager::DraftItem& item) {
    if (st._mode != u"listings" || !st._spec_preview_text) return;
    try {
        const QString cid = st.draft_category_id.get().trimmed();
        const auto aspects = cid.isEmpty() ? std::nullopt
                                           : manager::cached_aspects(st._draft_aspects_cache,
                                                                     manager::aspects_cache_key(st._site_code, cid));
        QPlainTextEdit* box = st._spec_preview_text;
        box->setReadOnly(true);
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        box->setPlainText(manager::specifics_preview_text(item ? *item : Record::object(), aspects));
    } catch (const std::exception&) {
        // The preview is only a look; it is written again with the next selection.
    }
}

// ---- condition options --------------------------------------------------------------------------------

std::optional<Record> ProfilesPart::_get_active_condition_options(const manager::DraftItem& item) {
    const Record none = Record::object();
    const Record& it = item ? *item : none;
    const QString cid = condition_category_of(it);
    if (cid.isEmpty()) return Record::array();
    if (auto cached = st._condition_options_cache.get(logic::condition_options_key(st._site_code, cid))) return cached;
    _load_condition_options(cid);
    return std::nullopt;
}

QString ProfilesPart::_normalize_condition_label_for_match(const QString& label) {
    return logic::_normalize_condition_label_for_match(label);
}

std::optional<logic::ConditionChoice> ProfilesPart::_resolve_valid_condition_for_item(
    const manager::DraftItem& item, const QString& category_id, const QStringList& candidate_ids,
    const QStringList& candidate_labels) {
    Record copy = item ? *item : Record::object();
    QString cid = category_id.trimmed();
    if (cid.isEmpty()) cid = trimmed_text_at(copy, "category_id");
    if (!cid.isEmpty()) copy["category_id"] = to_std(cid);
    const QString options_category = condition_category_of(copy);
    if (options_category.isEmpty()) return logic::ConditionChoice{};
    const auto options = st._condition_options_cache.get(logic::condition_options_key(st._site_code, options_category));
    if (!options) {
        _load_condition_options(options_category);
        return std::nullopt;
    }
    return logic::ConditionIndex(logic::condition_options_from_records(*options)).resolve(candidate_ids, candidate_labels);
}

void ProfilesPart::_revalidate_single_item_condition(const manager::DraftItem& item, const QString& category_id) {
    if (!item) return;
    const auto choice = _resolve_valid_condition_for_item(item, category_id, {text_at(*item, "condition_id")},
                                                          {text_at(*item, "condition_label")});
    if (!choice) {
        // Unknown options leave the condition alone; it is checked once they arrive.
        Record copy = *item;
        if (!category_id.trimmed().isEmpty()) copy["category_id"] = to_std(category_id.trimmed());
        const QString key = manager::draft_key(*item);
        _load_condition_options(condition_category_of(copy), [this, key, category_id](const std::optional<Record>& got) {
            if (!got) return;
            if (const manager::DraftItem again = manager::find_draft_item(st._draft_index, key)) {
                _revalidate_single_item_condition(again, category_id);
                w.bucket()._request_refresh_draft_tree();
            }
        });
        return;
    }
    if (!choice->id.isEmpty()) {
        (*item)["condition_id"] = to_std(choice->id);
        (*item)["condition_label"] = to_std(choice->label);
        return;
    }
    (*item)["condition_id"] = "";
    (*item)["condition_label"] = "";
    item->erase("_condition_locked");
}

void ProfilesPart::_load_condition_options(const QString& category_id,
                                           std::function<void(const std::optional<Record>&)> done) {
    const QString cid = category_id.trimmed();
    if (cid.isEmpty()) {
        if (done) done(Record::array());
        return;
    }
    const QString site = site_or_nl(st._site_code);
    const QString key = logic::condition_options_key(site, cid);
    if (auto cached = st._condition_options_cache.get(key)) {
        if (done) done(cached);
        return;
    }
    fetch_once(
        key, QString::fromUtf8(kLoadingConditions),
        [site, cid](const logic::SendRequest& send, const std::string& base) {
            return logic::fetch_condition_option_records(send, base, site, cid);
        },
        [this, key](const std::optional<Record>& options) {
            // Only an answer is kept: after a failure the next use asks again.
            const QSet<QString> pending = m_pending_conditions.take(key);
            if (!options) return;
            st._condition_options_cache.put(key, *options);
            after_condition_options(pending, *options);
        },
        std::move(done));
}

void ProfilesPart::fetch_once(const QString& key, const QString& busy_text, Fetch fetch, Waiter first, Waiter done) {
    const bool in_flight = m_waiters.contains(key);
    auto& waiters = m_waiters[key];
    if (done) waiters.push_back(std::move(done));
    if (in_flight) return;
    begin_busy(busy_text);
    const std::string base = to_std(w._get_server_base());
    auto send = pooled_sender(w._get_http_session());
    run_async(
        &w, [send, base, fetch = std::move(fetch)] { return fetch(send, base); },
        [this, key, first = std::move(first)](std::optional<Record> answer) {
            end_busy();
            first(answer);
            for (auto& waiter : m_waiters.take(key)) waiter(answer);
        });
}

void ProfilesPart::after_condition_options(const QSet<QString>& keys, const Record& options) {
    if (keys.isEmpty()) return;
    const Record cfg = settings::load();
    const logic::ConditionIndex index(logic::condition_options_from_records(options));
    bool changed = false;
    for (const QString& key : keys) {
        const manager::DraftItem item = manager::find_draft_item(st._draft_index, key);
        if (!item || is_csv_row(*item) || truthy_at(*item, "_condition_locked")) continue;
        const logic::ConditionChoice c = manager::rule_condition(default_rule(*item, cfg), index);
        (*item)["condition_id"] = to_std(c.id);
        (*item)["condition_label"] = to_std(c.label);
        changed = true;
    }
    if (changed) w.bucket()._request_refresh_draft_tree();
}

// ---- aspects of a category ------------------------------------------------------------------------------

void ProfilesPart::_load_category_aspects(const QString& category_id, double timeout_s, std::function<void(bool)> done) {
    const QString cid = category_id.trimmed();
    if (cid.isEmpty()) {
        if (done) done(false);
        return;
    }
    const QString site = site_or_nl(st._site_code);
    const QString key = manager::aspects_cache_key(site, cid);
    if (st._draft_aspects_cache.contains(key)) {
        if (done) done(true);
        return;
    }
    fetch_once(
        key, QString::fromUtf8(kLoadingSpecifics),
        [site, cid, timeout_s](const logic::SendRequest& send, const std::string& base) {
            return manager::fetch_category_aspects(send, base, site, cid, timeout_s);
        },
        [this, key](const std::optional<Record>& answer) {
            const QSet<QString> pending = m_pending_translations.take(key);
            if (!answer) return;
            manager::_store_aspects_cache(st._draft_aspects_cache, key, *answer);
            after_aspects(key, pending);
        },
        done ? Waiter([done = std::move(done)](const std::optional<Record>& answer) { done(answer.has_value()); })
             : Waiter());
}

void ProfilesPart::after_aspects(const QString& key, const QSet<QString>& online_keys) {
    const QString cid = st.draft_category_id.get().trimmed();
    if (!cid.isEmpty() && manager::aspects_cache_key(st._site_code, cid) == key) {
        _rebuild_spec_columns();
        w.bucket()._rebuild_draft_tree();
        // The preview lists only the category's aspects, now that they are known.
        if (!st._preview_key.isEmpty())
            _update_specifics_preview(manager::find_draft_item(st._draft_index, st._preview_key));
    }
    if (online_keys.isEmpty()) return;
    apply_to_keys(QStringList(online_keys.begin(), online_keys.end()));
    w.bucket()._request_refresh_draft_tree();
}

// ---- busy state and failures ------------------------------------------------------------------------------

void ProfilesPart::begin_busy(const QString& text) {
    if (m_busy++ > 0) return;
    m_busy_text = text;
    w._set_loading(text);
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

void ProfilesPart::end_busy() {
    if (m_busy == 0 || --m_busy > 0) return;
    QApplication::restoreOverrideCursor();
    // The banner is shared: only the text this part put there is taken away.
    const QLabel* banner = w.online().lbl_loading;
    if (banner && banner->text() == m_busy_text) w._set_loading(QString());
}

ProfilesPart::~ProfilesPart() {
    if (m_busy > 0) QApplication::restoreOverrideCursor();
}

std::optional<Record> ProfilesPart::save_settings(const std::function<void(Record&)>& change) {
    Record saved;
    const bool ok = settings::update([&](Record& cfg) {
        change(cfg);
        saved = cfg;
    });
    if (!ok) {
        save_failed();
        return std::nullopt;
    }
    st._cfg.set(saved);
    return saved;
}

void ProfilesPart::save_failed() {
    if (m_reporting_failure) return;
    m_reporting_failure = true;
    mapper::report_save_failure(&w);
    m_reporting_failure = false;
}

// ---- Single items rows ---------------------------------------------------------------------------

void ProfilesPart::_set_single_item_profile(const manager::DraftItem&, const QString&, bool) {
    not_available_yet("Profile", "Giving an item its own profile");
}

void ProfilesPart::_clear_single_item_profile(const manager::DraftItem&, bool) {
    not_available_yet("Profile", "Clearing an item's profile");
}

void ProfilesPart::_set_single_item_listing_settings_profile(const manager::DraftItem&, const QString&, bool) {
    not_available_yet("Listing settings", "Giving an item its own listing settings");
}

void ProfilesPart::_show_profile_popup(const QString&, const manager::DraftItem&) {
    not_available_yet("Profile", "Choosing a profile for a row");
}

void ProfilesPart::_show_settings_popup(const QString&, const manager::DraftItem&) {
    not_available_yet("Listing settings", "Choosing listing settings for a row");
}

void ProfilesPart::_pick_category_for_single_item(const manager::DraftItem&) {
    not_available_yet("Category", "Choosing an item's category");
}

void ProfilesPart::_pick_store_category_for_single_item(const manager::DraftItem&) {
    not_available_yet("Store category", "Choosing an item's store category");
}

void ProfilesPart::_open_single_item_specifics(const manager::DraftItem&) {
    not_available_yet("Item specifics", "Editing one item's specifics");
}

void ProfilesPart::_prompt_bulk_set_for_selection(const QString&, const QString&) {
    not_available_yet("Bulk edit", "Setting a value for the selected rows");
}

// ---- the target site ----------------------------------------------------------------------------------------

void ProfilesPart::_show_target_site_selector() {
    not_available_yet("Post to", "Choosing another target site here");
}

void ProfilesPart::_set_target_site(const QString&) {
    not_available_yet("Post to", "Switching the target site");
}

}  // namespace qv::gui
