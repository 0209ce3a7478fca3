#pragma once
// The two assistants' apply paths as a seller runs them with the default
// ticks: the Item Assistant's "Apply & close" and the Bulk Review's apply,
// each with every row as the window builds and ticks it.

#include <gtest/gtest.h>

#include "ai/bulk_review_rules.h"
#include "ai/fact_merge.h"
#include "ai/item_assistant.h"
#include "manager/draft_items.h"

namespace qv::test {

// The threshold both windows start with.
inline constexpr int kDefaultThreshold = 70;

// The item after "Apply & close". Without an AI result the note is the note
// box's (AI off); with one, the note is the result's.
inline Record through_item_assistant(const Record& item, const QString& note, const Record& aspects,
                                     const Record& condition_options, int threshold = kDefaultThreshold) {
    using namespace qv::ai;
    const QString box = item.contains("ai_result") ? QString() : note;
    const Record facts = _build_merged_facts(item, aspects, "", box);
    const SpecTable table = build_spec_table(item, facts, aspects, {}, "Category");
    ApplyInput in;
    in.note = note;
    in.aspects = aspects;
    in.condition_options = condition_options;
    for (const SpecRow& r : table.rows)
        in.rows.push_back({r.field, r.kind, default_tick(r.suggestion, r.accuracy, threshold, r.suggestion_only),
                           r.suggestion});
    for (const FactRow& f : fact_rows(facts))
        if (f.name == "Condition" && default_tick(f.value, f.accuracy, threshold, f.suggestion_only))
            in.condition_fact = f.value;
    const ApplyOutcome out = apply_item_assistant(item, in);
    EXPECT_TRUE(out.error.isEmpty()) << out.error.toStdString();
    return out.item;
}

// The item after the Bulk Review applies its row with every field as built.
inline Record through_bulk_review(const Record& item, const QString& note, const Record& aspects,
                                  const Record& condition_options, int threshold = kDefaultThreshold) {
    using namespace qv::ai;
    BulkRow row = make_bulk_row(qv::manager::make_draft_item(item), 0, false, {}, {});
    row.cat_cid = "57988";
    row.voice_note = note;
    row.ai_result = item.value("ai_result", Record::object());
    row.aspects = aspects;
    const Record facts = merged_bulk_review_facts(item, row.ai_result, aspects, "", note);
    const Record fields = bulk_review_fields(row, facts, aspects, [&condition_options](const QString& s) {
        const auto o = offered_condition(condition_options, s);
        return o ? qv::logic::clean_condition_label(o->label) : QString();
    });
    store_bulk_review(row, fields, item, threshold, "seo", note, "");
    Record out = item;
    write_reviewed_row(out, apply_snapshot(row), "NL", aspects, condition_options, "seo");
    return out;
}

}  // namespace qv::test
