/*
 * Turns what the assistants found or the seller accepted into change objects that write it to a
 * draft row later. Each function captures copies of its inputs in a lambda, so nothing touches the
 * item until the change is run with it. Findings that come as field states are first cut down to
 * one fixed set of analysis keys. The Item Assistant's change has a fixed order of findings,
 * category, accepted rows, so that each step sees what the one before wrote.
 */
#include "ai/assistant_writes.h"

#include <set>
#include <string>

#include "ai/answers.h"
#include "manager/row_category.h"

namespace qv::ai {

// The match is exact and case-sensitive. A new analysis field has to be added to this set, or
// item_assistant, findings and write_reviewed_row drop it without a message.
bool is_analysis_field(const std::string& key) {
    static const std::set<std::string> fields{
        "ai_result",          "description_source",       "image_facts",
        "analysis_id",        "_image_title_suggestion",  "_image_title_conf",
        "_predicted_category", "_predicted_category_id",  "_predicted_category_conf",
        "_predicted_category_display", "_predicted_category_candidates", "_predicted_category_search_terms",
        "_category_override"};
    return fields.count(key) > 0;
}

manager::SiteChange AssistantWrites::item_assistant(const manager::FieldStates& session,
                                                    const std::optional<RowCategoryChoice>& category,
                                                    const ApplyInput& in) {
    manager::FieldStates found;
    // The filter runs while the change is built, so the lambda carries just the permitted states.
    for (const manager::FieldState& s : session)
        if (is_analysis_field(s.key)) found.push_back(s);
    return manager::SiteChange(QStringLiteral("assistant"), [found, category, in](const manager::DraftItem& item,
                                                                                 manager::BucketDoor& door,
                                                                                 const QString& site) {
                                  // The findings go in first because apply_item_assistant below
                                  // works from the item as it then stands.
                                  manager::restore_fields(*item, found);
                                  // An empty id counts as no choice. The condition is checked
                                  // against the new category only when put_row_category returns
                                  // true.
                                  if (category && !category->id.isEmpty() &&
                                      manager::put_row_category(*item, category->id, category->shown, site))
                                      door.revalidate_condition(item, category->id);
                                  const ApplyOutcome out = apply_item_assistant(*item, in);
                                  // The outcome carries a whole item, which replaces the row's
                                  // contents. With an error text it is not taken, and the item
                                  // stays as the two steps above left it.
                                  if (out.error.isEmpty()) *item = out.item;
                              });
}

manager::RowChange AssistantWrites::ai_answer(const Record& result) {
    return manager::RowChange(QStringLiteral("ai"), [result](const manager::DraftItem& item, manager::BucketDoor&) {
        (*item)["ai_result"] = result;
        (*item)["description_source"] = "ai";
    });
}

manager::RowChange AssistantWrites::image_analysis(const Record& normalised) {
    return manager::RowChange(QStringLiteral("ai"), [normalised](const manager::DraftItem& item, manager::BucketDoor&) {
        store_image_analysis(*item, normalised);
    });
}

// Works like the first step of item_assistant, without a category or accepted rows.
manager::RowChange AssistantWrites::findings(const manager::FieldStates& found) {
    manager::FieldStates kept;
    for (const manager::FieldState& f : found)
        if (is_analysis_field(f.key)) kept.push_back(f);
    return manager::RowChange(QStringLiteral("ai"), [kept](const manager::DraftItem& item, manager::BucketDoor&) {
        manager::restore_fields(*item, kept);
    });
}

manager::SiteChange AssistantWrites::reviewed_row(const ReviewApplyRow& row, const std::optional<Record>& aspects,
                                                  const std::optional<Record>& condition_options,
                                                  const QString& desc_style) {
    // Captures by value, so the change keeps its own row snapshot, aspects, options and style
    // after the caller's have gone.
    return manager::SiteChange(QStringLiteral("review"), [=](const manager::DraftItem& item, manager::BucketDoor&,
                                                            const QString& site) {
        write_reviewed_row(*item, row, site, aspects, condition_options, desc_style);
    });
}

}  // namespace qv::ai
