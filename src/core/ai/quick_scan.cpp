/*
 * Turns a row into one image analysis request, posts it and tallies the results of a run.
 * scan_input copies what the request needs, so scan_one works from that copy instead of the row
 * and gives back an outcome that is skipped, answered or failed. ScanCounts takes in the outcomes,
 * and the two text functions read only its counters. The caller must fill total, rate_limits and
 * retry_wait_s, which nothing here sets.
 */
#include "ai/quick_scan.h"

#include <exception>

#include "ai/ai_text.h"
#include "ai/answers.h"
#include "base/site_code.h"
#include "manager/pressed_rows.h"

namespace qv::ai {

namespace {

constexpr double kScanTimeout = 180;
constexpr int kScanAttempts = 3;
constexpr int kDetailChars = 180;

}  // namespace

ScanInput scan_input(const Record& item, const QString& site, Record aspects_schema, Record condition_options) {
    ScanInput in;
    in.key = trimmed_text_at(item, "key");
    in.pictures = Record::object();
    for (const char* k : {"images", "images_url"}) {
        // A key the row lacks is left out, and an item that is no object leaves pictures an empty
        // object.
        if (item.is_object() && item.contains(k)) in.pictures[k] = item[k];
    }
    in.title_hint = first_text(item, {"clean_title", "key"});
    in.aspects_schema = aspects_schema.is_array() ? std::move(aspects_schema) : Record::array();
    in.condition_options = condition_options.is_array() ? std::move(condition_options) : Record::array();
    in.site = site_or_nl(site);
    return in;
}

ScanOutcome scan_one(api::HttpPool& pool, const std::string& base, const ScanInput& in,
                     const std::atomic<bool>* cancel, const RetryNotice& on_retry, const Sleeper& sleep) {
    ScanOutcome out;
    try {
        AnalyzeImagesRequest req;
        req.pictures = _select_ai_pictures(in.pictures);
        // Checked before the call is built, so an item with no picture selected costs no request.
        if (req.pictures.empty()) {
            out.skipped = true;
            return out;
        }
        req.title_hint = in.title_hint;
        req.aspects_schema = in.aspects_schema;
        req.target_site = in.site;
        req.condition_options = in.condition_options;

        AiCall call;
        call.url = base + "/web/ai/analyze-images";
        call.timeout_s = kScanTimeout;
        call.max_attempts = kScanAttempts;
        call.on_retry = on_retry;
        call.form = analyze_images_form(req);
        const api::HttpResponse answer = _post_ai_with_retry(pool, call, cancel, sleep);
        if (answer.status != 200) {
            out.failure = ai_failure_detail(answer);  // may be empty: a later failure then tells
            return out;
        }
        Record body = answer.json();
        if (!body.is_object()) {
            out.failure = QStringLiteral("The server's answer could not be read.");
            return out;
        }
        // The answer is set nowhere else, so its presence means a 200 whose JSON object was
        // normalised without an exception.
        out.answer = normalize_image_analysis(std::move(body));
    } catch (const std::exception& e) {
        out.failure = first_chars(QString::fromUtf8(e.what()).trimmed(), kDetailChars);
    }
    return out;
}

void ScanCounts::count(const ScanOutcome& outcome) {
    ++done;
    // A skipped item raises done but not errors. As analyzed() subtracts only left and changed,
    // skipped and failed items stay in it: done 5, left 1 and changed 1 give 3.
    if (outcome.skipped || outcome.answer) return;
    ++errors;
    // A failure without text leaves this empty, so the next one that has a text fills it.
    if (error_detail.isEmpty()) error_detail = first_chars(outcome.failure, kDetailChars);
}

void ScanCounts::count_left(const QString& title) {
    ++done;
    left << title;
}

void ScanCounts::count_changed(const QString& title) {
    ++done;
    changed << title;
}

QString scan_progress_text(const ScanCounts& c) {
    QString text = QStringLiteral("%1 / %2").arg(c.done).arg(c.total);
    // The wait starts at -1, so a notice of 0 seconds is still shown.
    if (c.rate_limits > 0 && c.retry_wait_s >= 0)
        text += QStringLiteral("  (waiting %1s for rate limit)").arg(c.retry_wait_s);
    if (c.errors > 0) text += QStringLiteral("  (%1 errors)").arg(c.errors);
    return text;
}

QString scan_summary_text(const ScanCounts& c) {
    QString text = QStringLiteral("Done — %1 item(s) analyzed.").arg(c.analyzed());
    if (!c.left.isEmpty()) text += u' ' + manager::left_rows_notice(QStringLiteral("\"Quick image scan\""), c.left);
    if (!c.changed.isEmpty())
        text += u' ' + manager::changed_rows_notice(QStringLiteral("\"Quick image scan\""), c.changed);
    if (c.rate_limits > 0) text += QStringLiteral(" Rate limit hit %1x.").arg(c.rate_limits);
    if (c.errors > 0) {
        text += QStringLiteral(" %1 failed.").arg(c.errors);
        if (!c.error_detail.isEmpty()) text += QStringLiteral(" First error: ") + c.error_detail;
    }
    return text;
}

}  // namespace qv::ai
