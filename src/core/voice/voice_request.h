#pragma once
// What a voice note sends to the server's describe-item analysis: one
// multipart form with the recording and the values the window took on the UI
// thread when the recording stopped. Pure: the windows build the parts, then
// post them on a worker with the AI request's retries.

#include <QString>
#include <string>
#include <vector>

#include "base/record.h"
#include "server/http_client.h"

namespace qv::voice {

inline constexpr char kDescribeItemPath[] = "/web/ai/describe-item";
// The spoken language, whatever the site: the sellers dictate in Dutch.
inline constexpr char kSpokenLanguage[] = "nl-NL";

// How each window posts a voice note: the time-out and the number of tries
// on a rate-limited answer.
struct VoiceUploadLimits {
    double timeout_s;
    int max_attempts;
};
inline constexpr VoiceUploadLimits kItemVoiceUpload{60, 3};
inline constexpr VoiceUploadLimits kBulkVoiceUpload{60, 2};

struct VoiceNoteFields {
    QString target_site;        // site code; sent in capitals, "NL" when empty
    QString target_language;
    QString title_hint;
    QString category_id;
    QString category_name;
    Record item_specifics_schema = Record::array();  // [{name, importance, allowed_values}]
    Record condition_options = Record::array();
    Record current_values = Record::object();        // {qty, price, specifics, condition_id, condition_label}
    QString user_instruction;   // the whole text: the reasoning guidance and the seller's instruction
};

// The form, in the server's field order: the file part `audio`
// ("recording.wav", "audio/wav") first, then `language`, `target_site`,
// `target_language`, `title_hint`, `category_id`, `category_name`,
// `item_specifics_schema`, `condition_options`, `current_values` (JSON texts)
// and `user_instruction`.
std::vector<api::MimePart> voice_note_parts(std::string wav, const VoiceNoteFields& fields);

}  // namespace qv::voice
