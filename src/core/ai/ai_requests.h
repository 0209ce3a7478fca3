#pragma once
// What every AI action shares: the AI switch in the settings file, the three
// AI endpoints' request bodies, and the one way an AI request is posted (the
// pooled connection, waiting out a rate-limited answer before trying again).
//
//   POST /web/ai/analyze-images       URL-encoded form
//   POST /web/ai/describe-item        multipart form with the recording
//   POST /web/ai/analyze_description  JSON object
//
// Posting runs on a worker, never on the UI thread.

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "server/http_client.h"
#include "server/http_pool.h"

namespace qv::ai {

// ---- posting ------------------------------------------------------------------------

// The wait for a rate-limited answer, 1 to 120 s: the body's retry_after,
// retryAfter, wait_seconds or waitSeconds, else the Retry-After header, else
// `default_s`.
int _retry_after_seconds(const api::HttpResponse& answer, int default_s = 20);

// Called on the posting worker before each wait: the attempt just refused
// (from 1), the number of attempts, the wait in seconds and the refused answer.
using RetryNotice = std::function<void(int attempt, int max_attempts, int wait_s, const api::HttpResponse& refused)>;
// Sleeps `seconds`; false when `cancel` was set meanwhile (it ends the sleep).
using Sleeper = std::function<bool(int seconds, const std::atomic<bool>* cancel)>;
bool cancellable_sleep(double seconds, const std::atomic<bool>* cancel);

struct AiCall {
    std::string url;            // server base + endpoint path
    api::Headers headers;       // further headers; the client's identification is added
    double timeout_s = 60;      // for connecting and for the answer
    int max_attempts = 3;
    RetryNotice on_retry;
    // The body, one of:
    api::Params form;                     // URL-encoded form fields
    std::vector<api::MimePart> parts;     // multipart: fields and file parts
    std::optional<Record> json;           // a JSON object
};

// Posts the call and returns the last answer. A 429 is waited out and posted
// again (a file part is sent again whole) until the attempts are used up; a
// set `cancel` ends the wait and returns the refused answer. A transport
// failure throws api::TransportError at once. Never prints headers.
api::HttpResponse _post_ai_with_retry(api::HttpPool& pool, const AiCall& call,
                                      const std::atomic<bool>* cancel = nullptr, const Sleeper& sleep = {});

// The text a failed answer shows in the Item Assistant: the wait of a 429,
// else the `detail`, else the body, else the status, at most 120 characters.
QString ai_failure_text(const api::HttpResponse& answer);
// The detail of a failed answer as the quick scan keeps it: the JSON
// `detail` (trimmed), else the body text (trimmed), at most 180 characters.
QString ai_failure_detail(const api::HttpResponse& answer);

// ---- request contents ------------------------------------------------------------------

// The pictures of an item to send: the first 6 remote addresses; only when
// there are none, the first 6 local files that decode as pictures.
struct PictureSelection {
    QStringList urls;
    QStringList files;
    bool empty() const { return urls.isEmpty() && files.isEmpty(); }
};
PictureSelection _select_ai_pictures(const Record& item);
// "data:image/jpeg;base64,..." of each file read whole (the label says JPEG
// whatever the picture is); unreadable files are left out.
Record _image_data_urls(const QStringList& files);

// [{name, allowed_values}] of aspect records with a name; blank values dropped.
Record aspects_schema(const Record& aspects);
// [{name, importance "required"|"optional", allowed_values}].
Record item_specifics_schema(const Record& aspects);
// [{name, values, required}] for analyze_description.
Record description_aspects(const Record& aspects);
// {qty, price, specifics, condition_id, condition_label} of an item; with
// `qty_null_when_one` (the bulk voice note) a stored quantity that reads as
// 1 within one billionth is sent as null.
Record ai_current_values(const Record& item, bool qty_null_when_one = false);

struct AnalyzeImagesRequest {
    PictureSelection pictures;
    QString title_hint;
    std::optional<QString> category_hint;   // not sent when unset
    std::optional<Record> aspects_schema;   // not sent when unset
    QString target_site;                    // "NL" when empty
    Record condition_options = Record::array();
    std::optional<QString> user_instruction;  // the whole text (see ai_user_instruction)
};
// The form of an image analysis; local files are read here (call it on a worker).
api::Params analyze_images_form(const AnalyzeImagesRequest& r);

struct AnalyzeDescriptionRequest {
    QString title;
    QString description;
    QString category_id;
    QString category_name;
    Record aspects = Record::array();  // description_aspects(...)
    QString target_site;
    QString target_language;
    Record current_values = Record::object();
    Record condition_options = Record::array();
    QString user_instruction;          // the whole text
};
Record analyze_description_body(const AnalyzeDescriptionRequest& r);

}  // namespace qv::ai
