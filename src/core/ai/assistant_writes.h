#pragma once
// What the assistants write into the bucket's rows, as changes the bucket's
// door (manager/bucket_door.h) applies: the Item Assistant's Apply with
// everything its session gathered (the analyses' findings, the category the
// seller chose), an AI answer or an image analysis that arrives for a row
// after its window has closed, and the quick image scan's findings.

#include <QString>
#include <optional>

#include "ai/bulk_review_rules.h"
#include "ai/item_assistant.h"
#include "manager/bucket_door.h"
#include "manager/field_changes.h"

namespace qv::ai {

// The fields an analysis finds about a row (the AI result, the image facts,
// the predicted category, the category text shown to the AI) and the
// description source an AI answer gives: an assistant's session may gather
// these, and nothing else, before its Apply writes them.
bool is_analysis_field(const std::string& key);

// A category the seller chose in the Item Assistant for a row with a
// category of its own (Single items): its id, its shown text and the site.
struct RowCategoryChoice {
    QString id;
    QString shown;
    QString site;
};

struct AssistantWrites {
    // "Apply & close": the analysis fields the session found (`session`, as
    // field states, absence included), the row's category when the seller
    // chose one (its condition checked against it), then the accepted rows
    // (apply_item_assistant). One step of the door, on the site the
    // assistant was opened on (its category and specifics are that site's).
    static manager::SiteChange item_assistant(const manager::FieldStates& session,
                                              const std::optional<RowCategoryChoice>& category, const ApplyInput& in);
    // An AI answer (text or voice) that arrived after its window closed:
    // the row's AI result, with "ai" as its description source.
    static manager::RowChange ai_answer(const Record& result);
    // An image analysis for the row (normalised): its findings.
    static manager::RowChange image_analysis(const Record& normalised);
    // Findings of a window that has closed since it asked (analysis fields only).
    static manager::RowChange findings(const manager::FieldStates& found);
    // The Bulk Review's Apply on one row (write_reviewed_row), on the site
    // the review was opened on.
    static manager::SiteChange reviewed_row(const ReviewApplyRow& row, const std::optional<Record>& aspects,
                                            const std::optional<Record>& condition_options, const QString& desc_style);
};

}  // namespace qv::ai
