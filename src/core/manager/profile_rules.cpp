/*
 * Joins the rule engine to the rows of a window: it settles which profile and category count for a
 * row, then gives apply_profile_rule the callbacks that look up aspects and condition options.
 * give_profile and fill_defaults lead into apply, while apply in Single items first calls
 * fill_defaults; m_applying breaks that circle. What an application could not know is noted with
 * LateAnswers under its cache keys, and then requested from the category data service. Window
 * values come from m_scope, so they stay the same until rescope is called.
 */
#include "manager/profile_rules.h"

#include <optional>

#include "manager/category_data.h"
#include "manager/late_answers.h"
#include "manager/profile_controls.h"
#include "manager/sites.h"

namespace qv::manager {

namespace {

// Seconds an online listing's target aspects may take.
constexpr double kTranslationAspectsTimeout = 15;

}  // namespace

ProfileRules::ProfileRules(ProfileScope scope, CategoryDataService& data, LateAnswers* late)
    : m_scope(std::move(scope)), m_data(data), m_late(late) {}

QString ProfileRules::profile_label(const QString& pid) const {
    return _profile_label_for_id(pid, m_scope.profile_label_to_id, m_scope.profile_id_to_obj);
}

QString ProfileRules::settings_label(const QString& sid) const {
    static const Record none = Record::object();
    return _listing_settings_profile_label(m_scope.snapshot ? *m_scope.snapshot : none, sid);
}

CategoryContext ProfileRules::category_context() const {
    return {m_scope.site, m_scope.single_mode, m_scope.draft_category_id, m_scope.draft_category_display};
}

SingleRowContext ProfileRules::row_context() const {
    SingleRowContext ctx;
    ctx.selected_profile_id = m_scope.selected_profile_id;
    ctx.category = category_context();
    // Both label callbacks capture this object, so the context must not outlive it.
    ctx.profile_label = [this](const QString& pid) { return profile_label(pid); };
    ctx.settings_label = [this](const QString& sid) { return settings_label(sid); };
    return ctx;
}

Record ProfileRules::selected_profile(const Record& cfg) const {
    return _get_profile_by_id(cfg, m_scope.selected_profile_id);
}

// Three cases in Single items: a profile id that resolves gives that profile, an id that no longer
// resolves falls back to the profile in force, and a blank id under an existing key gives an empty
// rule. A row without the key follows the profile in force.
Record ProfileRules::default_rule(const Record& item, const Record& cfg) const {
    if (!m_scope.single_mode) return selected_profile(cfg);
    const QString pid = trimmed_text_at(item, "profile_id");
    if (!pid.isEmpty()) {
        const Record own = _get_profile_by_id(cfg, pid);
        if (!own.empty()) return own;
    } else if (item.contains("profile_id")) {
        // A row the seller set to no profile stays manual.
        return Record::object();
    }
    return selected_profile(cfg);
}

QString ProfileRules::translation_category() const {
    // The category the rows are posted in: the one the window shows.
    const QString shown = m_scope.draft_category_id.trimmed();
    if (!shown.isEmpty()) return shown;
    static const Record none = Record::object();
    const Record& cfg = m_scope.snapshot ? *m_scope.snapshot : none;
    return _get_category_for_site(selected_profile(cfg), site_or_nl(m_scope.site));
}

QString ProfileRules::options_key_of(const Record& item) const {
    const QString category = m_data.condition_category_of(item);
    return category.isEmpty() ? QString() : m_data.options_key(m_scope.site, category);
}

QString ProfileRules::translation_key() const {
    const QString target = translation_category();
    return target.isEmpty() ? QString() : m_data.aspects_key(m_scope.site, target);
}

void ProfileRules::fill_identity(Record& item, const Record& cfg) const {
    if (!m_scope.single_mode) return;
    fill_single_row_identity(item, cfg, row_context(), true);
}

void ProfileRules::fill_defaults(const DraftItem& item, const Record& cfg, bool prefetch, bool apply_profile) {
    if (!item || !m_scope.single_mode) return;
    const Record profile = fill_single_row_identity(*item, cfg, row_context(), false);
    const StoreCategory store =
        _resolve_store_category_for_item(*item, cfg, profile, m_scope.site, m_scope.single_mode);
    put_text(*item, "store_category_id", store.id);
    put_text(*item, "store_category_name", store.name);
    // Specifics or overrides already on the row block the application, as it derives specifics
    // afresh. When apply itself is the caller, m_applying is set and this step is skipped.
    if (apply_profile && !profile.empty() && !m_applying && is_blank(item->value("_specifics_overrides", Record())) &&
        is_blank(item->value("specifics", Record())))
        this->apply(item, cfg, &profile);
    // Read after the application above, which may have changed the row's category.
    const QString cid = trimmed_text_at(*item, "category_id");
    if (prefetch && !cid.isEmpty()) m_data._prefetch_single_item_category_data(cid, cfg);
}

void ProfileRules::apply(const DraftItem& item, const Record& cfg, const Record* rule) {
    // A run for one row. Callers with many rows pass one shared run, so title codes, aspects and
    // options are looked up once for all of them.
    ApplyRun run(cfg);
    apply(item, rule, run);
}

void ProfileRules::apply(const DraftItem& item, const Record* rule, ApplyRun& run) {
    if (!item || m_applying || kept_from_profiles(*item)) return;
    const Record& cfg = run.cfg;
    m_applying = true;
    // Clears the flag on every way out, including a throw from the rule. Left set, it would make
    // each later apply return at once.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_applying};

    Record use_rule;
    if (m_scope.single_mode) {
        // Runs before the rule is chosen because the defaults can settle the row's profile, which
        // default_rule then reads.
        fill_defaults(item, cfg);
        use_rule = rule ? *rule : default_rule(*item, cfg);
        const QString pid = trimmed_text_at(*item, "profile_id");
        (*item)["profile_label"] = to_std(pid.isEmpty() ? QString() : profile_label(pid));
        // The category comes from the row's own profile, even when a different `rule` was passed
        // in.
        const CategoryParts parts = _item_category_parts(*item, _get_profile_by_id(cfg, pid), category_context());
        (*item)["category_id"] = to_std(parts.id);
        // A row without a category keeps its note (the site switch's "MISSING category for ...").
        if (!parts.id.isEmpty()) (*item)["category_display"] = to_std(parts.display);
    } else {
        use_rule = rule ? *rule : selected_profile(cfg);
    }

    ApplyContext ctx;
    ctx.cfg = &cfg;
    ctx.tokens = &run.tokens;
    ctx.site = site_or_nl(m_scope.site);
    ctx.single_mode = m_scope.single_mode;
    ctx.start_folder = m_scope.start_folder;
    // The target category matters only to online listings: found when one asks.
    std::optional<QString> target_found;
    auto target_category = [&]() -> const QString& {
        // The optional tells "not asked yet" from "asked and empty", so an empty category is not
        // looked up again either.
        if (!target_found) target_found = translation_category();
        return *target_found;
    };
    ctx.translation_aspects = [&]() -> std::optional<Record> {
        const QString& target = target_category();
        if (target.isEmpty()) return Record::array();
        return m_data.aspects(m_scope.site, target);
    };
    ctx.row_aspects = [&](const QString& cid) -> const PreparedAspects* {
        auto found = run.aspects.constFind(cid);
        // Kept by category id without the site, so a run must stay with one site. What the cache
        // gives first, even if empty, stands for the whole run. The returned pointer is owned by
        // the run's shared pointer and stays valid when the hash grows.
        if (found == run.aspects.constEnd())
            found = run.aspects.insert(cid, std::make_shared<const PreparedAspects>(
                                                m_data._category_aspects_from_cache(cid, m_scope.site)));
        return found->get();
    };
    ctx.condition_options = [&](const Record& it) -> const logic::ConditionIndex* {
        const QString key = m_data.options_key(m_scope.site, m_data.condition_category_of(it));
        auto found = run.conditions.constFind(key);
        if (found == run.conditions.constEnd()) {
            const auto options = m_data.condition_options_for(it);
            // Unknown options are stored as a null pointer, so later rows with the same key get
            // the same answer without another lookup, and each of them still notes its own wait.
            found = run.conditions.insert(
                key, options ? std::make_shared<const logic::ConditionIndex>(logic::condition_options_from_records(*options))
                             : nullptr);
        }
        return found->get();
    };
    const ApplyOutcome outcome = apply_profile_rule(*item, use_rule, ctx);

    // What the application could not know yet arrives later, for this very
    // item and the step that applied the profile.
    const QString condition_category = m_data.condition_category_of(*item);
    QStringList waits;
    // With both answers missing, `waits` holds two keys: the condition options first, then the
    // aspects. With nothing missing it is empty, and LateAnswers is still told. The waits are
    // noted before the loads below start, so an answer that comes quickly finds the row already
    // waiting.
    if (outcome.condition_unknown) waits << m_data.options_key(m_scope.site, condition_category);
    if (outcome.translation_unknown && !target_category().isEmpty())
        waits << m_data.aspects_key(m_scope.site, target_category());
    if (m_late) m_late->applied(item, waits);
    if (outcome.condition_unknown) m_data._load_condition_options(condition_category);
    if (outcome.translation_unknown && !target_category().isEmpty())
        m_data._load_category_aspects(target_category(), kTranslationAspectsTimeout);
}

bool ProfileRules::give_profile(const DraftItem& item, const QString& pid, const Record& cfg) {
    if (!item || !m_scope.single_mode) return false;
    const Record prof = _get_profile_by_id(cfg, pid);
    if (prof.empty()) return false;
    // Must come before apply, which reads the profile id back from the row for its label and
    // category.
    give_row_profile(*item, prof, cfg, row_context());
    apply(item, cfg, &prof);
    // Asked here as well because apply settles the category after its own defaults have run, and
    // returns before them for rows kept from profiles. The true below therefore says that the
    // profile exists, not that the rule ran.
    m_data._prefetch_single_item_category_data(trimmed_text_at(*item, "category_id"), cfg);
    return true;
}

void ProfileRules::give_listing_settings(Record& item, const QString& sid) const {
    static const Record none = Record::object();
    const Record& cfg = m_scope.snapshot ? *m_scope.snapshot : none;
    const Record prof = _get_profile_by_id(cfg, trimmed_text_at(item, "profile_id"));
    // A row without listing settings of its own shows its profile's, as its
    // defaults give them: choosing none there is choosing the profile's.
    const QString linked = trimmed_text_at(prof, "listing_settings_profile_id");
    // With a linked id of "L2", a blank `sid` passes "L2" on; without a link the blank goes
    // through and the row has no listing settings chosen.
    give_row_listing_settings(item, sid.trimmed().isEmpty() ? linked : sid, prof, cfg, row_context());
}

void ProfileRules::relabel(Record& item) const {
    const QString rp = trimmed_text_at(item, "profile_id");
    // A row without an id keeps the label it has.
    if (!rp.isEmpty()) item["profile_label"] = to_std(profile_label(rp));
    const QString rs = trimmed_text_at(item, "listing_settings_profile_id");
    if (!rs.isEmpty()) item["listing_settings_profile_label"] = to_std(settings_label(rs));
}

}  // namespace qv::manager
