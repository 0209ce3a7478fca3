#pragma once
// The quick image scan without its window: one item's photo analysis posted
// on a worker, the counters of a run and the texts the bucket's feedback
// line shows while it runs and when it ends.

#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>
#include <string>

#include "ai/ai_requests.h"
#include "base/record.h"
#include "server/http_pool.h"

namespace qv::ai {

// What one item sends, copied on the UI thread when its turn comes.
struct ScanInput {
    QString key;
    Record pictures = Record::object();  // the item's images and images_url
    QString title_hint;                  // clean title, else key
    Record aspects_schema = Record::array();
    Record condition_options = Record::array();
    QString site;                        // "NL" when empty
};

// What came back for one item.
struct ScanOutcome {
    bool skipped = false;        // no pictures: no request, no failure
    std::optional<Record> answer;  // the analysis of a 200, normalised (normalize_image_analysis)
    QString failure;             // otherwise what went wrong (at most 180 characters; may be empty)
};

// The scan's input of an item (fields copied; title hint and site worked out).
ScanInput scan_input(const Record& item, const QString& site, Record aspects_schema, Record condition_options);

// Posts the item's pictures to <base>/web/ai/analyze-images (180 s, three
// attempts, rate limits waited out and told to `on_retry`); picture files are
// read and the answer normalised here, so call it on a worker. Never throws.
ScanOutcome scan_one(api::HttpPool& pool, const std::string& base, const ScanInput& in,
                     const std::atomic<bool>* cancel = nullptr, const RetryNotice& on_retry = {},
                     const Sleeper& sleep = {});

// The counters a run shows.
struct ScanCounts {
    int total = 0;
    int done = 0;          // items processed, successful or not, or left the bucket
    int errors = 0;
    int rate_limits = 0;   // retry notices received
    int retry_wait_s = -1; // wait of the latest notice; -1 before the first
    QString error_detail;  // the first failure's detail
    QStringList left;      // the titles of the chosen items that left the bucket before their analysis was written
    // The titles of those whose photos, description or category changed
    // while their analysis was on its way: it was not written.
    QStringList changed;

    // Counts one processed item (the first failure's detail is kept).
    void count(const ScanOutcome& outcome);
    // Counts a chosen item that left the bucket: processed, but not analysed.
    void count_left(const QString& title);
    // Counts an item whose analysis came for photos (or a description, a
    // category) it no longer holds: processed, but not analysed.
    void count_changed(const QString& title);
    int analyzed() const { return done - static_cast<int>(left.size() + changed.size()); }
};

// "3 / 10", then "  (waiting 20s for rate limit)" and "  (2 errors)".
QString scan_progress_text(const ScanCounts& c);
// "Done — 3 item(s) analyzed.", the items that left the bucket and those
// that changed meanwhile named, then
// " Rate limit hit 1x." and " 3 failed. First error: ...".
QString scan_summary_text(const ScanCounts& c);

}  // namespace qv::ai
