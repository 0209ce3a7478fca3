#include "manager/bucket_door.h"

#include <cstdio>
#include <exception>

#include "manager/category_data.h"
#include "manager/late_answers.h"
#include "manager/profile_controls.h"
#include "manager/row_category.h"

namespace qv::manager {

// ---- the rules' changes -----------------------------------------------------------------------------

RowChange RowChanges::category(const QString& id, const QString& text, const QString& site) {
    return RowChange(QStringLiteral("category"), [id, text, site](const DraftItem& item, BucketDoor& door) {
        const Record cfg = door.rules().scope().snapshot ? *door.rules().scope().snapshot : Record::object();
        const Record prof = _get_profile_by_id(cfg, trimmed_text_at(*item, "profile_id"));
        const RowCategoryChange change = give_row_category(*item, id, text, site, prof);
        if (change.revalidate_condition) door.revalidate_condition(item, id);
    });
}

RowChange RowChanges::store_category(const QString& id, const QString& name) {
    return RowChange(QStringLiteral("storecat"), [id, name](const DraftItem& item, BucketDoor&) {
        (*item)["store_category_id"] = to_std(id.trimmed());
        (*item)["store_category_name"] = to_std(name.trimmed());
    });
}

RowChange RowChanges::specifics(const Record& specifics, const Record& overrides) {
    return RowChange(QStringLiteral("specifics"), [specifics, overrides](const DraftItem& item, BucketDoor& door) {
        const Record cfg = door.rules().scope().snapshot ? *door.rules().scope().snapshot : Record::object();
        door.rules().fill_identity(*item, cfg);
        (*item)["specifics"] = specifics;
        (*item)["_specifics_overrides"] = overrides;
    });
}

RowChange RowChanges::profile(const QString& pid) {
    return RowChange(QStringLiteral("profile"), [pid](const DraftItem& item, BucketDoor& door) {
        if (pid.trimmed().isEmpty()) {
            clear_row_profile(*item, false);
            return;
        }
        door.rules().give_profile(item, pid.trimmed(), door.settings_now());
    });
}

RowChange RowChanges::listing_settings(const QString& sid) {
    return RowChange(QStringLiteral("settings"), [sid](const DraftItem& item, BucketDoor& door) {
        door.rules().give_listing_settings(*item, sid);
    });
}

RowChange RowChanges::clear_description() {
    return RowChange(QStringLiteral("desc"), [](const DraftItem& item, BucketDoor&) {
        (*item)["description_override"] = "";
        item->erase("description_source");
        item->erase("ai_result_pending");
    });
}

// ---- the door ---------------------------------------------------------------------------------------------

BucketDoor::BucketDoor(EditFields fields, Layout layout, EditHooks hooks, CategoryDataService& data)
    : f(fields), m_hooks(hooks), m_edits(fields, layout, hooks), m_data(data) {}

Record BucketDoor::settings_now() const {
    if (m_hooks.settings_now) return m_hooks.settings_now();
    return rules().scope().snapshot ? *rules().scope().snapshot : Record::object();
}

DraftItem BucketDoor::writable(const ItemView& item) const {
    if (!item) return nullptr;
    return f.items.holding(std::const_pointer_cast<Record>(item));
}

BucketDoor::Step::Step(BucketDoor& door) : m_door(door) {
    if (door.m_hooks.late_answers) m_asks.emplace(*door.m_hooks.late_answers, door.f.undo);
    door.m_edits.open_step();
}

BucketDoor::Step::~Step() { close(); }

std::uint64_t BucketDoor::Step::close() {
    if (!m_open) return 0;
    m_open = false;
    const std::uint64_t pushed = m_door.m_edits.close_step();
    // What was asked meanwhile belongs to the batch the step pushed.
    m_asks.reset();
    return pushed;
}

Landed BucketDoor::take(const PressedRows& rows, const RowChange& change,
                        const std::function<void(int, int)>& progress) {
    Landed out;
    const PressedRows::Now now = rows.now_in(f.items);
    out.left = now.left;
    if (!change) return out;
    Step step(*this);
    UndoBatch batch;
    const int n = static_cast<int>(now.rows.size());
    if (progress && n > 0) progress(0, n);
    int k = 0;
    for (const RowItem& row : now.rows) {
        // Looked up again: a long run lets events happen between rows.
        take_row(row, change, batch, out);
        if (progress) progress(++k, n);
    }
    m_edits.push(std::move(batch));
    out.step = step.close();
    return out;
}

void BucketDoor::take_row(const RowItem& row, const RowChange& change, UndoBatch& batch, Landed& out) {
    const DraftItem item = writable(row.item);
    if (!item) {
        out.left << PressedRows::title_of(row);
        return;
    }
    if (!change) return;
    ++out.reached;
    UndoEntry e = record_item_change(item, row.row, change.column(), [&](Record&) { change.m_write(item, *this); });
    f.items.photos_changed(item);
    if (!changes_anything(e)) return;
    ++out.changed;
    batch.push_back(std::move(e));
}

DraftItems BucketDoor::follow_up(const ItemViews& items, const QString& column,
                                 const std::function<void(const DraftItem&)>& write) {
    DraftItems changed;
    UndoBatch batch;
    const bool record = step_open();
    for (const ItemView& view : items) {
        const DraftItem item = writable(view);
        if (!item) continue;
        if (record) {
            UndoEntry e = record_item_change(item, draft_key(*item), column, [&](Record&) { write(item); });
            if (changes_anything(e)) {
                changed.push_back(item);
                batch.push_back(std::move(e));
            }
        } else {
            const Record before = *item;
            write(item);
            if (*item != before) changed.push_back(item);
        }
        f.items.photos_changed(item);
    }
    if (record) m_edits.push(std::move(batch));
    return changed;
}

DraftItems BucketDoor::apply_profiles(const ItemViews& items, const Record& cfg, const Record* rule) {
    ApplyRun run(cfg);
    // Outside Single items every row takes the profile in force: looked up once.
    std::optional<Record> in_force;
    if (!rule && !rules().scope().single_mode) in_force = rules().selected_profile(cfg);
    const Record* use = rule ? rule : (in_force ? &*in_force : nullptr);
    return follow_up(items, QStringLiteral("profile"), [&](const DraftItem& item) {
        try {
            rules().apply(item, use, run);
        } catch (const std::exception& e) {
            // One item the rule cannot handle keeps what it had; the others still get it.
            std::fprintf(stderr, "[manager] the profile could not be applied to %s: %s\n",
                         qPrintable(draft_key(*item)), e.what());
        }
    });
}

DraftItems BucketDoor::fill_defaults(const ItemViews& items, const Record& cfg, bool prefetch, bool apply) {
    if (!rules().scope().single_mode) return {};
    return follow_up(items, QStringLiteral("profile"),
                     [&](const DraftItem& item) { rules().fill_defaults(item, cfg, prefetch, apply); });
}

void BucketDoor::prepare_added(const DraftItem& row, const Record& cfg, bool apply) {
    if (!row) return;
    if (rules().scope().single_mode) rules().fill_defaults(row, cfg, true, apply);
    if (apply) rules().apply(row, cfg);
    if (rules().scope().single_mode)
        m_data._prefetch_single_item_category_data(trimmed_text_at(*row, "category_id"), cfg);
}

Landed BucketDoor::take_each(const std::vector<std::pair<RowItem, RowChange>>& rows) {
    Landed out;
    Step step(*this);
    UndoBatch batch;
    for (const auto& [row, change] : rows) take_row(row, change, batch, out);
    m_edits.push(std::move(batch));
    out.step = step.close();
    return out;
}

void BucketDoor::revalidate_condition(const DraftItem& item, const QString& category_id) {
    if (!item) return;
    const auto choice = m_data._resolve_valid_condition_for_item(item, category_id, {text_at(*item, "condition_id")},
                                                                 {text_at(*item, "condition_label")});
    if (!choice) {
        // Unknown options leave the condition alone; it is checked once they
        // arrive, while the row still shows this category.
        Record copy = *item;
        if (!category_id.trimmed().isEmpty()) copy["category_id"] = to_std(category_id.trimmed());
        const QString category = m_data.condition_category_of(copy);
        if (m_hooks.late_answers)
            m_hooks.late_answers->revalidates(item, m_data.options_key(rules().scope().site, category));
        m_data._load_condition_options(category);
        return;
    }
    take_checked_condition(*item, *choice);
}

FieldStates BucketDoor::asked_of(const Record& row, std::initializer_list<const char*> fields) {
    FieldStates like;
    for (const char* f : fields) like.push_back({f, std::string(), std::nullopt, -1});
    return current_states(row, like);
}

bool BucketDoor::land(const ItemView& row, const RowChange& change, const FieldStates& asked) {
    if (!change || !row) return false;
    // The answer is about the row as it was asked: a row that holds other
    // pictures (or another category) now takes nothing from it.
    if (!asked.empty()) {
        FieldStates now = current_states(*row, asked);
        for (size_t i = 0; i < now.size(); ++i)
            if (now[i].value != asked[i].value) return false;
    }
    return !follow_up({row}, change.column(), [&](const DraftItem& item) { change.m_write(item, *this); }).empty();
}

DraftItems BucketDoor::land_condition_options(const QString& key, const Record& options) {
    if (!m_hooks.late_answers || !m_hooks.late_answers->waits(key)) return {};
    const Record cfg = settings_now();
    const logic::ConditionIndex index(logic::condition_options_from_records(options));
    return m_hooks.late_answers->land(
        key, m_edits, QStringLiteral("condition"),
        [&](const DraftItem& item, LateAnswers::Kind kind) {
            if (kind == LateAnswers::Kind::Revalidation) {
                take_checked_condition(*item, index.resolve({text_at(*item, "condition_id")},
                                                            {text_at(*item, "condition_label")}));
                return;
            }
            if (kept_from_profiles(*item) || is_truthy(find(*item, "_condition_locked"))) return;
            const logic::ConditionChoice c = rule_condition(rules().default_rule(*item, cfg), index);
            (*item)["condition_id"] = to_std(c.id);
            (*item)["condition_label"] = to_std(c.label);
        },
        [&](const DraftItem& item) { return writable(item) && rules().options_key_of(*item) == key; });
}

DraftItems BucketDoor::land_aspects(const QString& key) {
    if (!m_hooks.late_answers || !m_hooks.late_answers->waits(key)) return {};
    const Record cfg = settings_now();
    ApplyRun run(cfg);
    const std::optional<Record> rule =
        rules().scope().single_mode ? std::nullopt : std::optional<Record>(rules().selected_profile(cfg));
    return m_hooks.late_answers->land(
        key, m_edits, QStringLiteral("profile"),
        [&](const DraftItem& item, LateAnswers::Kind) {
            try {
                rules().apply(item, rule ? &*rule : nullptr, run);
            } catch (const std::exception&) {
                // One item the rule cannot handle keeps what it had; the others still get it.
            }
        },
        [&](const DraftItem& item) { return writable(item) && rules().translation_key() == key; });
}

}  // namespace qv::manager
