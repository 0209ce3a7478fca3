/*
 * Runs the server work behind a bulk review row: guessing its category, and gathering all that its
 * review is built from. Both jobs own a copy of the item, let the photo analysis write into that
 * copy and hand it back in the result, also when they fail. Prediction ranks categories from the
 * photo findings and falls back to resolving the predicted name. Preparation needs a category and
 * its aspects first, then analyses the photos, then the text, and merges the facts last, since
 * each step reads what the earlier ones stored. Failures travel as exceptions inside a job and
 * leave it as message texts.
 */
#include "ai/bulk_review_jobs.h"

#include <stdexcept>

#include "ai/ai_text.h"
#include "ai/answers.h"
#include "ai/category_tree.h"
#include "ai/fact_merge.h"
#include "ai/fact_rules.h"
#include "manager/aspect_schema.h"
#include "manager/sites.h"

namespace qv::ai {

namespace {


// A failure whose text the row status shows as it is.
struct JobFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The key stands in when the title is empty or only spaces, so a row without a title still gives
// the server a hint.
QString clean_title_or_key(const Record& item) {
    QString t = trimmed_text_at(item, "clean_title");
    if (t.isEmpty()) t = trimmed_text_at(item, "key");
    return t;
}

// Sends one AI call with the retries it asks for. A null notice, or a context without a callback,
// leaves the waits unannounced.
api::HttpResponse post(const BulkJobContext& ctx, AiCall call, const char* notice) {
    if (ctx.on_retry_notice && notice) {
        const QString text = QString::fromUtf8(notice);
        // The callback and the text are copied into the lambda, so it does not depend on this
        // function's locals or on the context.
        auto tell = ctx.on_retry_notice;
        // The wait replaces %1 in the notice: with 5 seconds, "Waiting %1s for AI image retry..."
        // becomes "Waiting 5s for AI image retry...".
        call.on_retry = [tell, text](int, int, int wait_s, const api::HttpResponse&) { tell(text.arg(wait_s)); };
    }
    return _post_ai_with_retry(*ctx.http, call, ctx.cancel.get());
}

// The image analysis of either pass; writes the photo analysis into `item`.
void image_pass(const BulkJobContext& ctx, Record& item, const AnalyzeImagesRequest& req, double timeout_s,
                const char* notice) {
    AiCall call;
    call.url = ctx.base + "/web/ai/analyze-images";
    call.timeout_s = timeout_s;
    call.max_attempts = 3;
    call.form = analyze_images_form(req);
    const api::HttpResponse answer = post(ctx, std::move(call), notice);
    // Thrown rather than returned, so the item is still untouched here. Prediction puts the text
    // in the row's message, while preparation ignores it and goes on.
    if (answer.status != 200) throw JobFailure(QStringLiteral("Image analysis failed (%1)").arg(answer.status).toStdString());
    Record body = answer.json();
    // The normaliser and the writer work on an object, so a list or a bare value is refused here
    // as well.
    if (!body.is_object()) throw JobFailure("Image analysis failed: the answer is not JSON");
    // The body is moved because it is not needed again, which lets its lists be dropped instead of
    // copied.
    store_image_analysis(item, normalize_image_analysis(std::move(body)));
}

void initial_image_pass(const BulkJobContext& ctx, Record& item) {
    AnalyzeImagesRequest req;
    req.pictures = _select_ai_pictures(item);
    // Without pictures a first prediction has nothing to work from, so this is a failure.
    // final_image_pass just returns in the same case.
    if (req.pictures.empty()) throw JobFailure("No images found");
    req.title_hint = clean_title_or_key(item);
    req.category_hint = QString();
    req.target_site = ctx.site;
    req.user_instruction = ai_user_instruction(ctx.seller_instruction);
    image_pass(ctx, item, req, 60, "Waiting %1s for category prediction retry...");
}

// Looks at the photos again with the chosen category's aspects as a schema, so that the facts can
// fit the fields the review will show. It replaces the photo findings in the item copy.
void final_image_pass(const BulkJobContext& ctx, Record& item, const QString& cat_disp, const Record& aspects) {
    AnalyzeImagesRequest req;
    req.pictures = _select_ai_pictures(item);
    if (req.pictures.empty()) return;
    req.title_hint = clean_title_or_key(item);
    QString hint = cat_disp.trimmed();
    // The first text found wins: the category shown in the row, then the item's own category, the
    // predicted one, the title and last the key. Once the hint is filled the remaining keys are
    // passed over.
    for (const char* k : {"category_display", "_predicted_category", "clean_title", "key"})
        if (hint.isEmpty()) hint = trimmed_text_at(item, k);
    req.category_hint = hint;
    req.aspects_schema = aspects_schema(aspects);
    req.target_site = ctx.site;
    image_pass(ctx, item, req, 180, "Waiting %1s for AI image retry...");
}

}  // namespace

// The list is the contract between a job and the code that copies its findings back. A photo
// finding that is not named here stays behind in the job's copy.
const std::vector<const char*>& bulk_photo_analysis_keys() {
    static const std::vector<const char*> keys{"image_facts",
                                               "_predicted_category_candidates",
                                               "_predicted_category_search_terms",
                                               "_image_title_suggestion",
                                               "_image_title_conf",
                                               "_predicted_category",
                                               "_predicted_category_conf",
                                               "_predicted_category_id",
                                               "analysis_id"};
    return keys;
}

void copy_photo_analysis_keys(const Record& from, Record& to) {
    for (const char* k : bulk_photo_analysis_keys()) {
        // A key the source lacks is erased from the target too. Otherwise a value from an earlier
        // analysis would stay beside the new findings.
        if (from.contains(k)) to[k] = from[k];
        else to.erase(k);
    }
}

// Joins up to four labelled blocks, one below the other. An item titled "Blue jacket" with the
// fact Colour = Blue at 80 and no note gives "[Current title] Blue jacket", then "[Image facts]"
// and "Colour: Blue". With nothing to say the result is empty, which the caller takes as a reason
// to send no request.
QString _build_bulk_review_source_text(const Record& item, const QString& note) {
    QStringList blocks;
    const QString title = collapsed(item.value("clean_title", Record())).isEmpty()
                              ? collapsed(item.value("key", Record()))
                              : collapsed(item.value("clean_title", Record()));
    if (!title.isEmpty()) blocks << QStringLiteral("[Current title] ") + title;
    const QString photo = collapsed(item.value("_image_title_suggestion", Record()));
    // A photo title equal to the current one would add nothing, so it is left out.
    if (!photo.isEmpty() && photo != title) blocks << QStringLiteral("[Image title baseline] ") + photo;
    QStringList lines;
    for (const Record& f : _sanitize_image_facts(item.value("image_facts", Record::array()))) {
        const QString k = trimmed_text_at(f, "key");
        const QString v = collapsed(f.value("value", Record()));
        // An accuracy that cannot be read counts as 0 and drops the fact. 39 is dropped and 40 is
        // kept.
        if (k.isEmpty() || v.isEmpty() || to_number(f.value("accuracy", Record())).value_or(0) < 40) continue;
        lines << k + ": " + v;
    }
    if (!lines.isEmpty()) blocks << QStringLiteral("[Image facts]\n") + lines.join('\n');
    if (!note.trimmed().isEmpty()) blocks << QStringLiteral("[Voice note / correction] ") + note.trimmed();
    return blocks.join('\n');
}

// Asks the taxonomy search first and scores the local category list when that gives nothing. Both
// get the same facts and title and return at most 8 entries. Failures of either are swallowed, so
// an empty result can mean no match or no answer.
std::vector<RankedCategory> bulk_ranked_categories(const BulkJobContext& ctx, const Record& item) {
    const Record facts = _category_resolution_context(item).first;
    // The first term becomes the hint and the next nine go along as extra terms. When there are no
    // terms, the predicted category is the hint.
    QStringList terms = _collect_category_signal_terms(item).mid(0, 12);
    QString hint = terms.isEmpty() ? trimmed_text_at(item, "_predicted_category") : terms.first();
    const QString title = clean_title_or_key(item);
    // The title is searched for only when there is no hint at all.
    const QString seed = hint.isEmpty() ? title : hint;
    std::vector<RankedCategory> ranked;
    try {
        ranked = _taxonomy_search_ranked_candidates(seed, ctx.site, facts, title, terms.mid(1, 9), 8);
    } catch (const std::exception&) {
        ranked.clear();  // the local list below is the fallback
    }
    // Reached both when the search threw and when it found nothing. The local list is optional and
    // has to be a filled array.
    if (ranked.empty() && ctx.local_tree && ctx.local_tree->is_array() && !ctx.local_tree->empty()) {
        try {
            QString expanded = _expand_category_search_text(hint);
            // An expansion that comes back empty must not wipe out the hint.
            if (expanded.isEmpty()) expanded = hint;
            ranked = score_categories(*ctx.local_tree, facts, expanded, title, 8);
        } catch (const std::exception&) {
            ranked.clear();
        }
    }
    return ranked;
}

// Suggestions without an id are dropped on the way, so even a filled ranking can end up with none.
// The result then has no message either, and the caller goes on to its next source.
PredictResult prediction_from_ranking(const std::vector<RankedCategory>& ranked) {
    PredictResult out;
    out.suggestions = suggestions_from_ranking(ranked);
    if (out.suggestions.empty()) return out;
    const CategorySuggestion& top = out.suggestions.front();
    // Only a ranking sure enough by the resolution's own rule becomes the
    // row's category; a weak one stays a suggestion for the seller to pick.
    const bool sure = _pick_category_candidate(ranked).confident;
    out.msg = prediction_status_text(top, sure);
    if (sure) {
        out.cid = top.id;
        out.disp = top.display();
        out.ok = true;
    } else {
        // A weak ranking leaves ok false and the category id empty. The colour is set because the
        // default for a result that is not ok would be red, though there are suggestions to pick
        // from.
        out.colour = kBulkAmber;
    }
    return out;
}

// Predicts in three stages: a photo pass when the item has no findings yet, a ranking, and last
// the resolver on the predicted name. The item is taken by value, so the job can write into it
// freely.
PredictResult _predict_bulk_row_category_sync(const BulkJobContext& ctx, Record item) {
    PredictResult out;
    try {
        const Record candidates = _normalize_category_candidates(item.value("_predicted_category_candidates", Record()));
        const QString predicted = trimmed_text_at(item, "_predicted_category");
        const bool has_facts = !_sanitize_image_facts(item.value("image_facts", Record::array())).empty();
        // Any one earlier finding is enough to skip the photo pass, which saves a server call.
        // When the pass does run, the ranking below reads its findings from the item.
        if (candidates.empty() && predicted.isEmpty() && !has_facts) initial_image_pass(ctx, item);

        const std::vector<RankedCategory> ranked = bulk_ranked_categories(ctx, item);
        if (!ranked.empty()) out = prediction_from_ranking(ranked);
        // Tests the suggestions and not ok, so a ranking that is merely unsure still counts as the
        // answer and the resolver is not asked.
        if (!out.suggestions.empty()) {
            // The ranking decided.
        } else if (!predicted.isEmpty() && ctx.resolver) {
            const Resolution r = ctx.resolver->_resolve_ai_category_guess(predicted, ctx.site, &item, ctx.local_tree);
            QString leaf = _category_primary_secondary(r.display.isEmpty() ? predicted : r.display).first;
            // Only an id makes a category usable. A resolution without one still names the guess
            // in the message but leaves the row without a category.
            out.ok = !r.id.isEmpty();
            out.cid = r.id;
            out.disp = r.display.isEmpty() ? r.id : r.display;
            out.msg = (out.ok ? QStringLiteral("Category suggestion ready: ") : QStringLiteral("Prediction found: ")) + leaf;
        } else {
            out.msg = QStringLiteral("No category suggestion found");
        }
    } catch (const std::exception& e) {
        // Starts from a fresh result, so that no half-filled suggestion or category goes out with
        // the error text.
        out = PredictResult{};
        out.msg = QStringLiteral("Analyze failed: ") + QString::fromUtf8(e.what());
    }
    // Done after the try block, so a photo analysis that succeeded is handed back even when a
    // later step failed.
    out.item = std::move(item);
    return out;
}

// A missing category or unknown aspects end the build early. A failed photo pass or text analysis
// does not: the facts are then merged from what is already there.
PrepareResult _prepare_bulk_row_sync(const BulkJobContext& ctx, PrepareInput in) {
    PrepareResult out;
    // Begins with the earlier result, so it is still what the facts are merged from when no new
    // analysis is made or the new one fails.
    out.ai_result = in.ai_result.is_object() ? in.ai_result : Record::object();
    try {
        const QString cid = in.cat_cid.trimmed();
        const QString disp = in.cat_disp.trimmed();
        if (cid.isEmpty()) {
            out.msg = QStringLiteral("No category selected");
            out.item = std::move(in.item);
            return out;
        }
        // A category without aspects is known too: its review has the
        // condition, price and quantity. Only a category whose aspects the
        // server could not tell stops the build.
        std::optional<Record> known = in.aspects;
        // An empty array counts as known and causes no request. A missing value or one that is not
        // an array is fetched.
        if (!known || !known->is_array()) {
            // A cache of this call's own keeps the job's thread away from the shared ones. The
            // aspects go back in the result, with aspects_fetched telling the receiver that they
            // are new.
            manager::AspectsCache scratch;
            QString why;
            known = manager::fetch_known_category_aspects(*ctx.http, ctx.base, scratch, cid, ctx.site, 20, &why);
            if (!known) {
                out.aspects_unknown = true;
                out.msg = QStringLiteral("No category specifics found");
                // The reason is cut to 120 characters so that a long server text cannot flood the
                // row's status.
                if (!why.trimmed().isEmpty()) out.msg += QStringLiteral(" (%1)").arg(why.trimmed().left(120));
                out.item = std::move(in.item);
                return out;
            }
            out.aspects_fetched = true;
        }
        const Record aspects = *known;
        out.aspects = aspects;
        try {
            // Has to come before the text analysis, because the source text and the request's
            // title are taken from the photo findings this call writes.
            final_image_pass(ctx, in.item, disp, aspects);
        } catch (const std::exception&) {
            // The build goes on with the item's earlier photo facts.
        }

        try {
            // A result made from the same note and instruction that already has texts and values
            // is kept, which saves the second AI call.
            if (!bulk_ai_result_reusable(out.ai_result, in.note, in.instruction)) {
                const QString source = _build_bulk_review_source_text(in.item, in.note);
                if (!source.isEmpty()) {
                    AnalyzeDescriptionRequest req;
                    // The photo title is preferred for the request. The row's current title is in
                    // the source text in either case.
                    req.title = collapsed(in.item.value("_image_title_suggestion", Record()));
                    if (req.title.isEmpty()) req.title = bulk_current_title(in.item);
                    req.description = source;
                    req.category_id = cid;
                    req.category_name = disp;
                    req.aspects = description_aspects(aspects);
                    req.target_site = ctx.site;
                    req.target_language = manager::_target_language_for_site(ctx.site);
                    req.current_values = ai_current_values(in.item);
                    req.condition_options = in.condition_options;
                    req.user_instruction = ai_user_instruction(ctx.seller_instruction);
                    AiCall call;
                    call.url = ctx.base + "/web/ai/analyze_description";
                    call.timeout_s = 45;
                    call.max_attempts = 3;
                    call.json = analyze_description_body(req);
                    const api::HttpResponse answer = post(ctx, std::move(call), nullptr);
                    if (answer.status != 200)
                        throw JobFailure(QStringLiteral("Review analysis failed (%1)").arg(answer.status).toStdString());
                    Record body = answer.json();
                    if (!body.is_object()) throw JobFailure("Review analysis failed: the answer is not JSON");
                    // Reads the id while the body is whole, since the normaliser takes the body by
                    // move two lines down.
                    _remember_analysis_id(in.item, body);
                    Record result = _normalize_describe_item_result(std::move(body));
                    result["source_mode"] = in.note.isEmpty() ? "ai" : "text";
                    result["note_text"] = to_std(in.note);
                    // Stores the instruction as given to the job, without the guidance, because
                    // bulk_ai_result_reusable compares this very field with the next build's
                    // instruction.
                    result["instruction_text"] = to_std(in.instruction);
                    result["input_text"] = to_std(source);
                    out.ai_result = result;
                    out.new_ai_result = result;
                }
            }
        } catch (const std::exception& e) {
            // The build goes on with ok true at the end, and the error text beside it lets the
            // status say that the AI part is missing.
            out.ai_error = QString::fromUtf8(e.what());
            // bulk_build_status takes an empty text as success, so an exception without words
            // needs some text of its own.
            if (out.ai_error.isEmpty()) out.ai_error = QStringLiteral("bulk review AI failed");
        }
        out.facts = merged_bulk_review_facts(in.item, out.ai_result, aspects, ctx.seller_instruction, in.note);
        out.ok = true;
    } catch (const std::exception& e) {
        out.ok = false;
        out.msg = QStringLiteral("Analyze failed: ") + QString::fromUtf8(e.what());
    }
    // The item is needed up to the merging of the facts, so it is moved out last. The early
    // returns above move it themselves.
    out.item = std::move(in.item);
    return out;
}

}  // namespace qv::ai
