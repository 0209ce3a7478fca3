#pragma once
// The two background jobs of the Bulk Review Assistant, one at a time from
// its queue: predicting a row's category from its photos, and building a
// row's review (aspects, a photo analysis with the category's aspects, a
// text analysis over title, photo facts and note, and the merged facts).
//
// A job works on copies taken on the UI thread and only talks to the server;
// what it learned comes back in its result, and the UI thread writes it into
// the draft item (found again by key) and the row.

#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai_requests.h"
#include "ai/bulk_review_rules.h"
#include "ai/category_resolution.h"
#include "base/record.h"
#include "server/http_pool.h"

namespace qv::ai {

// What every job of one popup shares.
struct BulkJobContext {
    std::shared_ptr<api::HttpPool> http;
    std::string base;                      // server base URL, no trailing "/"
    QString site;                          // upper case, "NL" when empty
    QString seller_instruction;            // the AI instruction as typed, trimmed
    std::shared_ptr<const Record> local_tree;  // the site's category list, or null
    std::shared_ptr<CategoryResolver> resolver;
    std::shared_ptr<std::atomic<bool>> cancel;  // set when the popup closes
    // Called on the job's thread before a rate-limited request waits.
    std::function<void(const QString& notice)> on_retry_notice;
};

// The photo-analysis keys a job may have written into its copy of the item;
// the UI thread copies exactly these back into the bucket's item.
const std::vector<const char*>& bulk_photo_analysis_keys();
void copy_photo_analysis_keys(const Record& from, Record& to);

struct PredictResult {
    bool ok = false;
    QString msg;
    QString colour;  // "" means green when ok, red otherwise
    std::vector<CategorySuggestion> suggestions;
    QString cid;
    QString disp;
    Record item;  // the item copy, with the photo analysis of the job's image pass
};
PredictResult _predict_bulk_row_category_sync(const BulkJobContext& ctx, Record item);
// What a prediction makes of a ranking: the suggestions, and the top one as
// the row's category only when the ranking is sure of it.
PredictResult prediction_from_ranking(const std::vector<RankedCategory>& ranked);

struct PrepareInput {
    Record item;
    QString cat_cid;
    QString cat_disp;
    // From the caches (an empty list: the category has none); nothing: fetched.
    std::optional<Record> aspects;
    QString note;                      // collapsed
    QString instruction;               // collapsed, without the guidance
    Record ai_result = Record::object();
    Record condition_options = Record::array();
};
struct PrepareResult {
    bool ok = false;
    QString msg;
    Record item;                          // the item copy after the final image pass
    Record aspects = Record::array();     // the category's (empty when it has none)
    bool aspects_fetched = false;         // an answer worth storing in the caches
    bool aspects_unknown = false;         // the server gave no answer for them: nothing built
    std::optional<Record> new_ai_result;  // a fresh review analysis
    QString ai_error;                     // the review analysis failed
    Record facts = Record::object();      // the merged facts
    Record ai_result = Record::object();  // the result the facts came from
};
PrepareResult _prepare_bulk_row_sync(const BulkJobContext& ctx, PrepareInput in);

// The text the review analysis reads: current title, photo title, photo
// facts of 40 % or more and the note, each block only with content.
QString _build_bulk_review_source_text(const Record& item, const QString& note);

// The ranking of an item's category suggestions (taxonomy search, else the
// local list), best first.
std::vector<RankedCategory> bulk_ranked_categories(const BulkJobContext& ctx, const Record& item);

}  // namespace qv::ai
